// The magic sets and buttons read the same whatever the layout of their tags:
// the usual one (attributes in the data tools' order, one blank apart) and
// others (another order, other blanks, an attribute more or less, an end tag)
// give the same records.
#include "game/rules/magic_defs.h"
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Records = rules_test::MagicTables;

// Clears the magic tables so no record from an earlier load survives into the snapshot, then wraps
// the body in <root> and returns a copy of the tables.
Records Load(const std::string& body)
{
    ResetMagicTables();
    rules_test::LoadRulesText("<root>\n" + body + "\n</root>\n");
    return Records::Now();
}

// The reference layout: attributes in the usual order, one blank apart, every child closed with
// "/>". Its values differ from the empty fields, so a dropped attribute changes the snapshot.
const char* const kUsualSet =
    R"(<standart_magic_set name="heal" cost="20" useful="1" brood="wolfs">)"
    R"(<time prepare="800" action="3000"/>)"
    R"(<state begin="1" name="life" target="selected" permanent="0" radius="2.5" factor="*1.2"/>)"
    R"(<state begin="0" name="priziv_bear" target="all" permanent="1" radius="0" factor="-5"/>)"
    R"(<fx_name prepare="p" prepare_sound="ps" fly="f" fly_sound="fs" action="a" action_sound="as" loop="0"/>)"
    R"(</standart_magic_set>)";

// A non-ASCII description and a fractional, negative position also put text copying and number
// parsing under the comparison.
const char* const kUsualButton =
    R"(<magic_buttons name="heal" game_name="Healing" desc="Шаман лечит раны." cost="20" brood="bears">)"
    R"(<position x="300.5" y="-7"/></magic_buttons>)";

} // namespace

TEST(MagicLayoutTest, EveryLayoutOfASetOrButtonGivesTheSameRecords)
{
    const Records usual = Load(std::string(kUsualSet) + kUsualButton);
    // One set and one button give four def records and one button record.
    ASSERT_EQ(usual.defCount, 4);
    ASSERT_EQ(usual.buttonCount, 1);
    EXPECT_STREQ(g_MagicDefs[0].name, "heal");
    // These spot checks pin the reference itself, so the equality tests below compare against
    // known values and not two equally empty tables.
    EXPECT_EQ(g_MagicDefs[2].effect_count, 1);
    EXPECT_FLOAT_EQ(g_MagicDefs[2].effects[0].radius, 2.5f);
    EXPECT_EQ(g_MagicDefs[3].effects[0].param, 112);
    EXPECT_EQ(g_MagicDefs[2].loop, 0);
    EXPECT_FLOAT_EQ(g_MagicButtons[0].position.x, 300.5f);

    // Each variant holds the same values as the usual layout and differs only in attribute order,
    // blanks and line breaks, end tags, or extra attributes.
    const char* const others[] = {
        // Another order.
        R"(<standart_magic_set brood="wolfs" useful="1" cost="20" name="heal">)"
        R"(<time action="3000" prepare="800"/>)"
        R"(<state factor="*1.2" radius="2.5" permanent="0" target="selected" name="life" begin="1"/>)"
        R"(<state name="priziv_bear" begin="0" target="all" permanent="1" radius="0" factor="-5"/>)"
        R"(<fx_name loop="0" prepare="p" prepare_sound="ps" fly="f" fly_sound="fs" action="a" action_sound="as"/>)"
        R"(</standart_magic_set>)"
        R"(<magic_buttons brood="bears" cost="20" desc="Шаман лечит раны." game_name="Healing" name="heal">)"
        R"(<position y="-7" x="300.5"/></magic_buttons>)",
        // Other blanks, end tags instead of "/>".
        "<standart_magic_set\n name=\"heal\"  cost=\"20\"\r\n useful=\"1\" brood=\"wolfs\" >"
        "<time  prepare=\"800\" action=\"3000\"></time>"
        "<state begin=\"1\" name=\"life\" target=\"selected\" permanent=\"0\" radius=\"2.5\" factor=\"*1.2\" />"
        "<state\nbegin=\"0\" name=\"priziv_bear\" target=\"all\" permanent=\"1\" radius=\"0\" factor=\"-5\"/>"
        "<fx_name prepare=\"p\" prepare_sound=\"ps\" fly=\"f\" fly_sound=\"fs\" action=\"a\" action_sound=\"as\" "
        "loop=\"0\"></fx_name>"
        "</standart_magic_set>"
        "<magic_buttons\r\nname=\"heal\" game_name=\"Healing\" desc=\"Шаман лечит раны.\" cost=\"20\" brood=\"bears\" >"
        "<position x=\"300.5\"\ny=\"-7\"></position></magic_buttons>",
        // An attribute no reader asks for.
        R"(<standart_magic_set name="heal" cost="20" useful="1" brood="wolfs" note="x">)"
        R"(<time prepare="800" action="3000" note="x"/>)"
        R"(<state begin="1" name="life" target="selected" note="x" permanent="0" radius="2.5" factor="*1.2"/>)"
        R"(<state begin="0" name="priziv_bear" target="all" permanent="1" radius="0" factor="-5"/>)"
        R"(<fx_name prepare="p" prepare_sound="ps" fly="f" fly_sound="fs" action="a" action_sound="as" loop="0" z="1"/>)"
        R"(</standart_magic_set>)"
        R"(<magic_buttons name="heal" game_name="Healing" desc="Шаман лечит раны." cost="20" brood="bears" x="1">)"
        R"(<position x="300.5" y="-7" z="9"/></magic_buttons>)",
    };
    // Load resets the tables, so each snapshot holds only that variant; the streamed index names
    // the variant that failed.
    for (size_t i = 0; i < std::size(others); ++i) {
        const Records other = Load(others[i]);
        EXPECT_EQ(other.defCount, usual.defCount) << i;
        EXPECT_EQ(other.buttonCount, usual.buttonCount) << i;
        // Whole tables are compared, so every field, not only the spot-checked ones, must match.
        EXPECT_TRUE(other.defs == usual.defs) << i;
        EXPECT_TRUE(other.buttons == usual.buttons) << i;
    }

    // A missing attribute leaves its field as it is in every layout.
    const Records without = Load(R"(<standart_magic_set name="heal" cost="20" brood="wolfs">)"
                                 R"(<state begin="1" name="life" target="selected" factor="*1.2"/>)"
                                 R"(</standart_magic_set>)"
                                 R"(<magic_buttons name="heal" desc="Шаман лечит раны." brood="bears">)"
                                 R"(<position y="-7"/></magic_buttons>)");
    // With attributes left out, the same four records still appear.
    ASSERT_EQ(without.defCount, 4);
    // Each missing field keeps its default: 0 for the numbers checked, "no_game_name" for the
    // button's game name.
    EXPECT_EQ(g_MagicDefs[0].useful, 0);
    EXPECT_FLOAT_EQ(g_MagicDefs[2].effects[0].radius, 0.0f);
    EXPECT_EQ(g_MagicDefs[2].effects[0].permanent, 0);
    EXPECT_STREQ(g_MagicButtons[0].game_name, "no_game_name");
    EXPECT_EQ(g_MagicButtons[0].cost, 0);
    EXPECT_FLOAT_EQ(g_MagicButtons[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(g_MagicButtons[0].position.y, -7.0f);
    // The last reset leaves the global tables empty for later tests.
    ResetMagicTables();
}
