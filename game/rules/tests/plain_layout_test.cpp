// The plain tables (weapons, materials, skills, arenas with their animals,
// characters with their name lists, feeding levels) read the same whatever
// the layout of their tags: the data tools' one (every field's attribute once,
// in order, one blank apart) and any other give the same records and the same
// log lines.
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Result {
    std::vector<unsigned char> rules;
    std::string log;
};

Result Load(const std::string& body)
{
    ResetGameParams();
    const std::string text = "<root>\n" + body + "\n</root>\n";
    Result r;
    r.log = rules_test::LoadRulesText(text);
    const auto* p = reinterpret_cast<const unsigned char*>(&g_GameRules);
    r.rules.assign(p, p + sizeof g_GameRules);
    return r;
}

// The usual layout; `name` is the weapon's name, `text1` the first skill text.
std::string Usual(const std::string& name = "Лук", const std::string& text1 = "хорошая")
{
    return "<weapons name=\"" + name +
           "\" texture=\"w\" model=\"m\" max_damage=\"14.5\" protection_factor=\"0.1\" opt_dist=\"150\" "
           "max_dist=\"220\" price=\"12\" sex=\"1\" hit_cost=\"-6\"><strike_sound name=\"s1\"/></weapons>\n"
           "<materials name=\"stone\" texture=\"t\" damage_factor=\"1.5\" hit_count=\"100\" price_factor=\"2\" "
           "text=\"кремень\"/>\n"
           "<assemble_skills name=\"sk\" hit_count_factor=\"1.2\" damage_factor=\"1.1\" price_factor=\"1.3\" text1=\"" +
           text1 +
           "\" text2=\"работа\" text3=\"мастера\"/>\n"
           "<arenas name=\"Арена\" pass=\"1\" fish_population=\"2\" root_population=\"6\" berry_population=\"4\" "
           "meat_population=\"8\" attack=\"1\"><animals name=\"deer\" count=\"3\"/></arenas>\n"
           "<characters name=\"type\" model=\"01Shaman\" name_im=\"шаман\" name_rod=\"шамана\" name_dat=\"шаману\" "
           "size=\"100\" hearing_range=\"900\" view_range=\"1400\" base_life_min=\"40\" base_life_max=\"60\" "
           "base_stamina_min=\"40\" base_stamina_max=\"60\" base_mind_min=\"60\" base_mind_max=\"90\" "
           "base_dexterity_min=\"30\" base_dexterity_max=\"50\" meat_gathering=\"0.5\" fish_gathering=\"0.5\" "
           "root_gathering=\"1.5\" berry_gathering=\"1.5\" spd_up_life=\"0.1\" spd_up_stamina=\"0.1\" "
           "spd_up_dexterity=\"0.1\" spd_up_mind=\"0.5\" cost_run=\"0.5\" cost_static=\"-0.3\" "
           "cost_static_down=\"-0.5\" cost_walk=\"0.1\" cost_walk_down=\"-0.1\" base_price=\"120\">"
           "<war_cry name=\"w1\"/><hit_cry name=\"h1\"/><step_sound name=\"st1\"/><war_cry name=\"w2\"/></characters>\n"
           "<feeding name=\"f\" text=\"сытость\" value=\"20\" force=\"1\" dexterity=\"1\" stamina=\"1\" mind=\"1\"/>";
}

} // namespace

TEST(PlainLayoutTest, EveryLayoutOfTheTablesGivesTheSameRecords)
{
    const Result usual = Load(Usual());
    EXPECT_EQ(rules_test::WithoutGamesOwnRecords(usual.log), "");
    const GameRules& r = g_GameRules;
    ASSERT_EQ(r.weapon_count, 1);
    EXPECT_FLOAT_EQ(r.weapons[0].max_damage, 14.5f);
    EXPECT_FLOAT_EQ(r.weapons[0].hit_cost, -6.0f);
    EXPECT_EQ(r.weapons[0].sex, 1);
    ASSERT_EQ(r.arena_count, 1);
    ASSERT_EQ(r.arenas[0].animals.count, 1);
    EXPECT_EQ(r.arenas[0].animals.entries[0].count, 3);
    ASSERT_EQ(r.character_count, 1);
    EXPECT_EQ(r.characters[0].base_dexterity_max, 50);
    EXPECT_FLOAT_EQ(r.characters[0].cost_static, -0.3f);
    EXPECT_EQ(r.characters[0].war_cries.count, 2);
    EXPECT_EQ(r.feeding_count, 1);

    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string others[] = {
        // Another order.
        replace(replace(Usual(), "name=\"Лук\" texture=\"w\"", "texture=\"w\" name=\"Лук\""),
                "size=\"100\" hearing_range=\"900\"", "hearing_range=\"900\" size=\"100\""),
        // Other blanks, an end tag instead of "/>".
        replace(replace(replace(Usual(), "<materials name", "<materials\r\n  name"), "mind=\"1\"/>",
                        "mind=\"1\" ></feeding>"),
                "<animals name=\"deer\" count=\"3\"/>", "<animals name=\"deer\"  count=\"3\"></animals>"),
        // Attributes no reader asks for.
        replace(replace(Usual(), "hit_cost=\"-6\"", "hit_cost=\"-6\" note=\"x\""), "<feeding name",
                "<feeding x=\"1\" name"),
        // Two blanks before an attribute.
        replace(Usual(), "<assemble_skills name", "<assemble_skills  name"),
    };
    for (size_t i = 0; i < std::size(others); ++i) {
        const Result other = Load(others[i]);
        EXPECT_EQ(other.log, usual.log) << i;
        EXPECT_TRUE(other.rules == usual.rules) << i;
    }

    // A missing attribute leaves its field as it was.
    Load(replace(replace(Usual(), " price=\"12\"", ""), " base_price=\"120\"", ""));
    EXPECT_FLOAT_EQ(g_GameRules.weapons[0].price, 0.0f);
    EXPECT_EQ(g_GameRules.characters[0].base_price, 0);
    EXPECT_EQ(g_GameRules.characters[0].base_dexterity_max, 50);

    // Texts too long for their fields are cut and logged alike, in the
    // fields' order, in every layout.
    const std::string longName(100, 'n'), longText(70, 'x');
    const Result cutUsual = Load(Usual(longName, longText));
    EXPECT_NE(cutUsual.log.find("<weapons name> is 100 bytes long"), std::string::npos) << cutUsual.log;
    EXPECT_NE(cutUsual.log.find("<assemble_skills text1> is 70 bytes long"), std::string::npos) << cutUsual.log;
    const Result cutOther = Load(replace(Usual(longName, longText), "texture=\"w\"", "texture=\"w\"  "));
    EXPECT_EQ(cutOther.log, cutUsual.log);
    EXPECT_TRUE(cutOther.rules == cutUsual.rules);
    ResetGameParams();
}
