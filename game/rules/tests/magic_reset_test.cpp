// The magic tables' reset: after loads that fill every part of the records
// (effects and tolerances to their capacities, texts cut to their fields),
// a reset leaves each record byte for byte as a fresh Reset does, and a
// small file read after a bigger one gives the tables it gives alone.
#include "game/rules/magic_defs.h"
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a text, its log lines (the cut texts') left out.
void Load(const std::string& text) { rules_test::LoadRulesText(text); }

// Every record reset by its own Reset (all of its bytes), both counts 0.
void ResetEveryByte()
{
    for (MagicDef& d : g_MagicDefs)
        d.Reset();
    for (MagicButton& b : g_MagicButtons)
        b.Reset();
    g_MagicDefCount = 0;
    g_MagicButtonCount = 0;
}

using Tables = rules_test::MagicTables;

// The first record whose bytes differ, -1 when none does.
int FirstDifferent(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, size_t recordSize)
{
    for (size_t i = 0; i * recordSize < a.size(); ++i)
        if (std::memcmp(a.data() + i * recordSize, b.data() + i * recordSize, recordSize) != 0)
            return int(i);
    return -1;
}

// `sets` standard sets, `magics` single definitions with `parts` effects and
// tolerances each (more than the capacities hold when parts is large) and
// `buttons` buttons whose descriptions are `descLength` letters long.
std::string Rules(int sets, int magics, int parts, int buttons, size_t descLength)
{
    std::string s = "<root>\n";
    for (int i = 0; i < sets; ++i)
        s += "<standart_magic_set name=\"set_" + std::to_string(i) +
             "\" cost=\"20\" useful=\"1\" brood=\"all\"><time prepare=\"800\" action=\"3000\"/>"
             "<state begin=\"1\" name=\"life\" target=\"selected\" permanent=\"0\" radius=\"0\" factor=\"*1.2\"/>"
             "<state begin=\"0\" name=\"wound\" target=\"all\" permanent=\"1\" radius=\"3\" factor=\"-5\"/>"
             "<fx_name prepare=\"p\" prepare_sound=\"ps\" fly=\"f\" fly_sound=\"fs\" action=\"a\" "
             "action_sound=\"as\" loop=\"0\"/></standart_magic_set>\n";
    for (int i = 0; i < magics; ++i) {
        s += "<magic name=\"magic_" + std::to_string(i) + std::string(80, 'n') +
             "\" delay=\"10\" time=\"20\" cost=\"3\" fx_name=\"" + std::string(90, 'f') + "\" after=\"set_0\">";
        s += "<brood name=\"wolfs\"/>";
        for (int k = 0; k < parts; ++k)
            s += "<state name=\"speed\" target=\"magician\" permanent=\"1\" radius=\"5\" factor=\"=2\"/>"
                 "<tolerance action=\"kill\" magic_name=\"set_0" +
                 std::string(70, 't') + "\"/>";
        s += "</magic>\n";
    }
    std::string desc;
    for (size_t k = 0; k < descLength; ++k)
        desc += "ж";
    for (int i = 0; i < buttons; ++i)
        s += "<magic_buttons name=\"" + std::string(70, 'b') + "\" game_name=\"" + std::string(70, 'g') +
             "\" desc=\"" + desc + "\" cost=\"20\" brood=\"bears\"><position x=\"" + std::to_string(i) +
             "\" y=\"700\"/></magic_buttons>\n";
    return s + "</root>\n";
}

} // namespace

TEST(MagicResetTest, AResetAfterFullTablesLeavesEveryByteAsReset)
{
    ResetMagicTables();
    // Every definition and button used, the effects, tolerances and texts
    // past their capacities.
    Load(Rules(8, kMagicDefCapacity, kMagicToleranceCapacity + 2, kMagicButtonCapacity, 2000));
    ASSERT_EQ(g_MagicDefCount, kMagicDefCapacity);
    ASSERT_EQ(g_MagicButtonCount, kMagicButtonCapacity);
    ASSERT_EQ(g_MagicDefs[40].tolerance_count, kMagicToleranceCapacity);
    ASSERT_EQ(g_MagicDefs[40].effect_count, kMagicEffectCapacity);
    ASSERT_EQ(std::strlen(g_MagicButtons[5].description), sizeof g_MagicButtons[5].description - 1);

    ResetMagicTables();
    const Tables after = Tables::Now();
    ResetEveryByte();
    const Tables fresh = Tables::Now();
    EXPECT_EQ(FirstDifferent(after.defs, fresh.defs, sizeof(MagicDef)), -1);
    EXPECT_EQ(FirstDifferent(after.buttons, fresh.buttons, sizeof(MagicButton)), -1);
    EXPECT_EQ(after.defCount, 0);
    EXPECT_EQ(after.buttonCount, 0);
}

TEST(MagicResetTest, ASmallFileAfterABigOneGivesTheTablesItGivesAlone)
{
    // (big, small) pairs: fewer records, fewer effects and tolerances,
    // shorter descriptions than the file before.
    struct Case {
        std::string big, small;
    };
    const Case cases[] = {
        {Rules(32, 0, 0, kMagicButtonCapacity, 600), Rules(2, 0, 0, 3, 10)},
        {Rules(4, 100, 20, 50, 100), Rules(1, 3, 2, 2, 20)},
        {Rules(4, 100, 5, 50, 40), Rules(0, 1, 1, 1, 0)},
        {Rules(4, 100, 5, 50, 40), "<root/>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ResetEveryByte();
        Load(cases[i].small);
        const Tables alone = Tables::Now();

        ResetMagicTables();
        Load(cases[i].big);
        Load(cases[i].small);
        const Tables after = Tables::Now();
        EXPECT_EQ(after.defCount, alone.defCount) << i;
        EXPECT_EQ(after.buttonCount, alone.buttonCount) << i;
        EXPECT_EQ(FirstDifferent(after.defs, alone.defs, sizeof(MagicDef)), -1) << i;
        EXPECT_EQ(FirstDifferent(after.buttons, alone.buttons, sizeof(MagicButton)), -1) << i;
    }
    ResetMagicTables();
}
