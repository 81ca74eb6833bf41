// The rules reader: each table of a small rules file read back, the magic
// pass, the attitude tables and events, the capacities and cut texts, a
// missing file, and the sample rules of the base folder.
#include "core/cp1251.h"
#include "core/vfs.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGameParams(); }
    void TearDown() override { ResetGameParams(); }

    std::string Load(const std::string& text) { return rules_test::LoadRulesText(text); }
};

const char* const kSmallRules = R"(<root>
  <constants speed_coeff="0.25"/>
  <weapons name="Копьё" texture="t_spear" model="spear" max_damage="14" protection_factor="0.1" opt_dist="150" max_dist="220" price="40" sex="1" hit_cost="6"><strike_sound name="s1"/><strike_sound name="s2"/></weapons>
  <weapons name="bare" price="7"/>
  <materials name="flint" texture="m" damage_factor="1.5" hit_count="100" price_factor="2" text="кремень"><hit_flash_sound name="f1"/></materials>
  <assemble_skills name="fine" hit_count_factor="1.5" damage_factor="1.25" price_factor="1.8" text1="а" text2="б" text3="в"/>
  <arenas name="Луг" attack="3" pass="1" fish_population="4" root_population="5" berry_population="6" meat_population="7"><animals name="deer" count="3"/><animals name="wolf" count="2"/></arenas>
  <characters name="warrior_1" model="03Youngman" name_im="юноша" name_rod="юноши" name_dat="юноше" size="100" hearing_range="900" view_range="1500" base_life_min="50" base_life_max="70" base_stamina_min="51" base_stamina_max="71" base_mind_min="20" base_mind_max="40" base_dexterity_min="41" base_dexterity_max="61" meat_gathering="1.5" fish_gathering="1" root_gathering="0.5" berry_gathering="0.25" spd_up_life="0.3" spd_up_stamina="0.31" spd_up_dexterity="0.32" spd_up_mind="0.1" cost_run="0.4" cost_static="-0.3" cost_static_down="-0.5" cost_walk="0.1" cost_walk_down="-0.1" base_price="80"><war_cry name="w1"/><hit_cry name="h1"/><hit_cry name="h2"/><step_sound name="st"/></characters>
  <feeding name="fed" text="сытость" value="40" force="1.1" dexterity="1.2" stamina="1.3" mind="1.4"/>
  <unknown_table name="x"/>
  <events name="wolf_pack" marker="sign" text="Волки" probability="0.2" walkable="1" disponsable="2" time="24" availible="1"><territory type="1"/><territory type="3"/></events>
  <attitude_tables name="war"><table ATT="b_wolfs" b_deers="-" b_wolfs="+" deers="x" nobody="+"/><table ATT="nobody" b_deers="+"/></attitude_tables>
</root>)";

} // namespace

TEST_F(ParamsTest, EachTableOfASmallFileIsReadBack)
{
    // Nothing said of the file itself; only which of the records the game
    // uses whatever the rules hold it lacks.
    const std::string log = Load(kSmallRules);
    EXPECT_EQ(log, "params.xml: the game uses weapon types 2..13, person types 1..12, materials 1..6, assemble "
                   "skills 1..3, feeding levels 1..4, which the rules lack: weapon types and person types stay empty; "
                   "materials and assemble skills get factors of 1; feeding levels get factors of 1 and satiety 20, "
                   "40, 60, 80, and no meal picks them: meals go by the rules' level 0\n");
    const GameRules& r = g_GameRules;
    EXPECT_FLOAT_EQ(r.speed_coeff, 0.25f);

    ASSERT_EQ(r.weapon_count, 2);
    const WeaponKind& w = r.weapons[0];
    EXPECT_STREQ(w.name, Ru("Копьё"));
    EXPECT_STREQ(w.texture, "t_spear");
    EXPECT_STREQ(w.model, "spear");
    EXPECT_FLOAT_EQ(w.max_damage, 14.0f);
    EXPECT_FLOAT_EQ(w.protection_factor, 0.1f);
    EXPECT_FLOAT_EQ(w.opt_dist, 150.0f);
    EXPECT_FLOAT_EQ(w.max_dist, 220.0f);
    EXPECT_FLOAT_EQ(w.price, 40.0f);
    EXPECT_EQ(w.sex, 1);
    EXPECT_FLOAT_EQ(w.hit_cost, 6.0f);
    ASSERT_EQ(w.strike_sounds.count, 2);
    EXPECT_STREQ(w.strike_sounds.names[1], "s2");
    // No strike sounds: count 0; missing attributes stay zero.
    EXPECT_EQ(r.weapons[1].strike_sounds.count, 0);
    EXPECT_FLOAT_EQ(r.weapons[1].price, 7.0f);
    EXPECT_FLOAT_EQ(r.weapons[1].max_damage, 0.0f);

    ASSERT_EQ(r.material_count, 1);
    EXPECT_STREQ(r.materials[0].name, "flint");
    EXPECT_FLOAT_EQ(r.materials[0].damage_factor, 1.5f);
    EXPECT_FLOAT_EQ(r.materials[0].hit_count, 100.0f);
    EXPECT_FLOAT_EQ(r.materials[0].price_factor, 2.0f);
    EXPECT_STREQ(r.materials[0].text, Ru("кремень"));
    EXPECT_EQ(r.materials[0].hit_flash_sounds.count, 1);

    ASSERT_EQ(r.skill_count, 1);
    EXPECT_FLOAT_EQ(r.skills[0].hit_count_factor, 1.5f);
    EXPECT_FLOAT_EQ(r.skills[0].damage_factor, 1.25f);
    EXPECT_FLOAT_EQ(r.skills[0].price_factor, 1.8f);
    EXPECT_STREQ(r.skills[0].text3, Ru("в"));

    ASSERT_EQ(r.arena_count, 1);
    const ArenaKind& a = r.arenas[0];
    EXPECT_STREQ(a.name, Ru("Луг"));
    EXPECT_EQ(a.attack, 3);
    EXPECT_EQ(a.pass, 1);
    EXPECT_EQ(a.fish_population, 4);
    EXPECT_EQ(a.root_population, 5);
    EXPECT_EQ(a.berry_population, 6);
    EXPECT_EQ(a.meat_population, 7);
    ASSERT_EQ(a.animals.count, 2);
    EXPECT_STREQ(a.animals.entries[1].name, "wolf");
    EXPECT_EQ(a.animals.entries[1].count, 2);

    ASSERT_EQ(r.character_count, 1);
    const CharacterType& c = r.characters[0];
    EXPECT_STREQ(c.name, "warrior_1");
    EXPECT_STREQ(c.model, "03Youngman");
    EXPECT_STREQ(c.name_rod, Ru("юноши"));
    EXPECT_EQ(c.size, 100);
    EXPECT_EQ(c.hearing_range, 900);
    EXPECT_EQ(c.base_stamina_min, 51);
    EXPECT_EQ(c.base_dexterity_max, 61);
    EXPECT_FLOAT_EQ(c.berry_gathering, 0.25f);
    EXPECT_FLOAT_EQ(c.spd_up_dexterity, 0.32f);
    EXPECT_FLOAT_EQ(c.cost_static_down, -0.5f);
    EXPECT_EQ(c.base_price, 80);
    EXPECT_EQ(c.war_cries.count, 1);
    EXPECT_EQ(c.hit_cries.count, 2);
    EXPECT_STREQ(c.step_sounds.names[0], "st");

    ASSERT_EQ(r.feeding_count, 1);
    EXPECT_STREQ(r.feeding[0].text, Ru("сытость"));
    EXPECT_FLOAT_EQ(r.feeding[0].value, 40.0f);
    EXPECT_FLOAT_EQ(r.feeding[0].mind, 1.4f);

    ASSERT_EQ(r.event_count, 1);
    const GameEvent& e = r.events[0];
    EXPECT_STREQ(e.name, "wolf_pack");
    EXPECT_STREQ(e.marker, "sign");
    EXPECT_STREQ(e.text, Ru("Волки"));
    EXPECT_FLOAT_EQ(e.probability, 0.2f);
    EXPECT_EQ(e.walkable, 1);
    EXPECT_EQ(e.disponsable, 0); // only "1" sets a flag
    EXPECT_EQ(e.availible, 1);
    EXPECT_EQ(e.time, 24);
    ASSERT_EQ(e.territory_count, 2);
    EXPECT_EQ(e.territory[1], 3);
    // A read event starts as a new one: announced when placed, the territory
    // slots it does not name empty, idle and without a sign.
    EXPECT_EQ(e.announce, 1);
    EXPECT_EQ(e.territory[2], -1);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.sign, 0u);

    // The attitude table: row b_wolfs (2), column b_deers (0) is -1; unknown
    // brood names are skipped.
    const CZArenaState* arena = ArenaState();
    ASSERT_NE(arena, nullptr);
    ASSERT_EQ(arena->m_att_table_count, 1);
    EXPECT_EQ(arena->FindAttTable("war"), 0);
    const AttitudeTable& t = arena->m_att_tables[0];
    EXPECT_EQ(t.att[2][0], -1);
    EXPECT_EQ(t.att[2][2], 1);
    EXPECT_EQ(t.att[2][11], 0);
    int nonZero = 0;
    for (const auto& row : t.att)
        for (int32_t v : row)
            nonZero += v != 0;
    EXPECT_EQ(nonZero, 2);
}

TEST_F(ParamsTest, MagicSetsMakeFourDefinitionsAndSingleMagicFollows)
{
    const std::string log = Load(R"(<root>
  <magic name="fly_stone" delay="5" time="2000" cost="10" fx_name="fx_stone" after="stone_hit"><brood name="bears"/><brood name="wolfs"/>
    <tolerance magic_name="fly_stone" action="suicide_before_create"/><tolerance magic_name="ghost" action="kill"/><tolerance magic_name="x" action="dance"/></magic>
  <magic name="stone_hit" time="100" after=""><state name="wound" target="selected" permanent="1" radius="5" factor="+8"/><state name="defence" factor="*2"/></magic>
  <magic_buttons name="healing" game_name="Healing" desc="Лечит." cost="20" brood="all"><position x="300" y="700"/></magic_buttons>
  <magic_buttons name="nameless"/>
  <standart_magic_set name="healing" cost="20" useful="1" brood="mamonts">
    <time prepare="800" action="3000"/>
    <state begin="1" name="life" target="selected" permanent="0" factor="*1.2"/>
    <state begin="0" name="evasion" target="magician" factor="-0.5"/>
    <fx_name prepare="p" prepare_sound="ps" fly="f" fly_sound="fs" action="a" action_sound="as" loop="0"/>
  </standart_magic_set>
</root>)");
    // The set comes first whatever the file order.
    ASSERT_EQ(g_MagicDefCount, 6);
    const char* const names[6] = {"healing", "fly_healing", "action_healing", "after_healing", "fly_stone", "stone_hit"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(g_MagicDefs[i].name, names[i]) << i;
    const MagicDef* d = g_MagicDefs;
    EXPECT_EQ(d[0].cost, 20);
    EXPECT_EQ(d[0].useful, 1);
    EXPECT_EQ(d[1].cost, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d[i].brood, 16) << i;
        EXPECT_EQ(d[i].fly, i == 1 ? 1 : 0) << i;
        EXPECT_EQ(d[i].after, i < 3 ? i + 1 : -1) << i;
    }
    EXPECT_EQ(d[0].delay, 0);
    EXPECT_EQ(d[0].time, 800);
    EXPECT_EQ(d[1].delay, 800);
    EXPECT_EQ(d[1].time, 100000);
    EXPECT_EQ(d[2].delay, 0);
    EXPECT_EQ(d[2].time, 3000);
    EXPECT_EQ(d[3].delay, 3000);
    EXPECT_EQ(d[3].time, 3000);
    ASSERT_EQ(d[2].effect_count, 1);
    EXPECT_EQ(d[2].effects[0].param, 24);
    EXPECT_EQ(d[2].effects[0].target, 2);
    EXPECT_EQ(d[2].effects[0].op, MAGIC_OP_MUL);
    EXPECT_FLOAT_EQ(d[2].effects[0].value, 1.2f);
    ASSERT_EQ(d[3].effect_count, 1);
    EXPECT_EQ(d[3].effects[0].param, 32);
    EXPECT_EQ(d[3].effects[0].op, MAGIC_OP_SUB);
    EXPECT_STREQ(d[0].fx_name, "p");
    EXPECT_STREQ(d[0].sound, "ps");
    EXPECT_STREQ(d[1].sound, "fs");
    EXPECT_STREQ(d[2].fx_name, "a");
    EXPECT_STREQ(d[3].fx_name, "");
    EXPECT_EQ(d[0].loop, 0);
    EXPECT_EQ(d[1].loop, 1);
    EXPECT_EQ(d[2].loop, 0); // loop="0"

    const MagicDef& fly = d[4];
    EXPECT_EQ(fly.fly, 1);
    EXPECT_EQ(fly.delay, 5);
    EXPECT_EQ(fly.brood, 4 | 8);
    EXPECT_STREQ(fly.fx_name, "fx_stone");
    EXPECT_EQ(fly.after, 5);
    ASSERT_EQ(fly.tolerance_count, 2); // the unknown action is not kept
    EXPECT_EQ(fly.tolerance[0].magic, 4);
    EXPECT_EQ(fly.tolerance[0].action, MAGIC_TOL_SUICIDE_BEFORE_CREATE);
    EXPECT_EQ(fly.tolerance[1].magic, -1);
    EXPECT_NE(log.find("Неизвестный тип толерантности \"dance\""), std::string::npos) << log;
    EXPECT_NE(log.find("Толерантная магия не найдена \"ghost\""), std::string::npos) << log;

    const MagicDef& hit = d[5];
    EXPECT_EQ(hit.fly, 0);
    EXPECT_EQ(hit.after, -1);
    ASSERT_EQ(hit.effect_count, 2);
    EXPECT_EQ(hit.effects[0].param, 10);
    EXPECT_EQ(hit.effects[0].permanent, 1);
    EXPECT_FLOAT_EQ(hit.effects[0].radius, 5.0f);
    EXPECT_EQ(hit.effects[0].op, MAGIC_OP_ADD);
    EXPECT_FLOAT_EQ(hit.effects[0].value, 8.0f);
    // "defence" is a name of the standard sets only.
    EXPECT_EQ(hit.effects[1].param, -1);

    ASSERT_EQ(g_MagicButtonCount, 2);
    EXPECT_STREQ(g_MagicButtons[0].game_name, "Healing"); // copied as it stands
    EXPECT_STREQ(g_MagicButtons[0].description, Ru("Лечит."));
    EXPECT_EQ(g_MagicButtons[0].brood, kMagicButtonAllBroods);
    EXPECT_EQ(g_MagicButtons[0].cost, 20);
    EXPECT_FLOAT_EQ(g_MagicButtons[0].position.x, 300.0f);
    EXPECT_FLOAT_EQ(g_MagicButtons[0].position.y, 700.0f);
    EXPECT_STREQ(g_MagicButtons[1].game_name, "no_game_name");
    EXPECT_STREQ(g_MagicButtons[1].description, "no_description");
    EXPECT_EQ(FindMagicDef("stone_hit"), 5);
    EXPECT_EQ(FindMagicDef("nothing"), -1);
    EXPECT_EQ(FindMagicDef(nullptr), -1);
}

TEST_F(ParamsTest, FactorsGiveOperatorAndValue)
{
    struct Case {
        const char* factor;
        int32_t op;
        float value;
    };
    const Case cases[] = {
        {"+0.5", MAGIC_OP_ADD, 0.5f}, {"2.5", MAGIC_OP_NONE, 0.5f}, {"*3", MAGIC_OP_MUL, 3.0f},
        {"/4", MAGIC_OP_DIV, 4.0f},   {"-1", MAGIC_OP_SUB, 1.0f},   {"=7", MAGIC_OP_SET, 7.0f},
        {"", MAGIC_OP_NONE, 0.0f},    {"=x", MAGIC_OP_SET, 0.0f},
    };
    for (const Case& c : cases) {
        Load(std::string("<root><magic name=\"m\"><state name=\"life\" factor=\"") + c.factor + "\"/></magic></root>");
        ASSERT_EQ(g_MagicDefs[0].effect_count, 1) << c.factor;
        EXPECT_EQ(g_MagicDefs[0].effects[0].op, c.op) << c.factor;
        EXPECT_FLOAT_EQ(g_MagicDefs[0].effects[0].value, c.value) << c.factor;
    }
}

TEST_F(ParamsTest, TablesStopAtTheirCapacityAndTextsAreCut)
{
    std::ostringstream text;
    text << "<root>\n";
    for (int i = 0; i < 34; ++i)
        text << "<weapons name=\"w" << i << "\" price=\"" << i << "\"/>\n";
    for (int i = 0; i < 7; ++i)
        text << "<feeding name=\"f" << i << "\"/>\n";
    text << "<materials name=\"" << std::string(100, 'm') << "\" text=\"" << std::string(40, 'x') << "\">";
    for (int i = 0; i < 7; ++i)
        text << "<hit_flash_sound name=\"s" << i << "\"/>";
    text << "</materials>\n<events name=\"e\">";
    for (int i = 0; i < 20; ++i)
        text << "<territory type=\"" << i << "\"/>";
    text << "</events>\n<magic name=\"many\">";
    for (int i = 0; i < 10; ++i)
        text << "<state name=\"life\" factor=\"+1\"/>";
    text << "</magic>\n";
    for (int i = 0; i < 33; ++i)
        text << "<standart_magic_set name=\"set" << i << "\"/>\n";
    for (int i = 0; i < 130; ++i)
        text << "<attitude_tables name=\"t" << i << "\"/>\n";
    text << "</root>\n";
    const std::string log = Load(text.str());

    EXPECT_EQ(g_GameRules.weapon_count, 32);
    EXPECT_FLOAT_EQ(g_GameRules.weapons[31].price, 31.0f);
    EXPECT_NE(log.find("params.xml: more than 32 <weapons> records"), std::string::npos) << log;
    EXPECT_EQ(g_GameRules.feeding_count, 5);
    EXPECT_EQ(g_GameRules.material_count, 1);
    EXPECT_EQ(std::strlen(g_GameRules.materials[0].name), 63u);
    EXPECT_EQ(std::strlen(g_GameRules.materials[0].text), 31u);
    EXPECT_NE(log.find("params.xml: <materials name> is 100 bytes long, cut to 63"), std::string::npos) << log;
    EXPECT_EQ(g_GameRules.materials[0].hit_flash_sounds.count, 5);
    EXPECT_EQ(g_GameRules.events[0].territory_count, kEventTerritoryCapacity);
    // The 32 sets take definitions 0..127; the 33rd set and then the single
    // magic find no room.
    EXPECT_EQ(g_MagicDefCount, kMagicDefCapacity);
    EXPECT_STREQ(g_MagicDefs[127].name, "after_set31");
    EXPECT_NE(log.find("<standart_magic_set> skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("more than 128 <magic> records"), std::string::npos) << log;
    EXPECT_EQ(ArenaState()->m_att_table_count, kAttitudeTableCapacity);
    EXPECT_EQ(ArenaState()->FindAttTable("t127"), 127);
    EXPECT_EQ(ArenaState()->FindAttTable("t128"), -1);
}

TEST_F(ParamsTest, AStateBeyondEightEffectsIsSkipped)
{
    std::string text = "<root><magic name=\"many\">";
    for (int i = 0; i < 10; ++i)
        text += "<state name=\"life\" factor=\"+" + std::to_string(i) + "\"/>";
    text += "</magic></root>";
    const std::string log = Load(text);
    EXPECT_EQ(g_MagicDefs[0].effect_count, kMagicEffectCapacity);
    EXPECT_FLOAT_EQ(g_MagicDefs[0].effects[7].value, 7.0f);
    EXPECT_NE(log.find("magic \"many\" has more than 8 states"), std::string::npos) << log;
}

TEST_F(ParamsTest, AFileWithoutRootReadsNothing)
{
    const std::string log = Load("<rules><weapons name=\"w\"/></rules>");
    EXPECT_EQ(g_GameRules.weapon_count, 0);
    EXPECT_NE(log.find("no <root> element"), std::string::npos) << log;
}

TEST_F(ParamsTest, AMissingFileShowsTheMessageAndLeavesTheTables)
{
    Load("<root><weapons name=\"kept\"/></root>");
    // No file source holds "params.xml".
    std::vector<CZFileSource> saved = std::move(rcList);
    rcList.clear();
    script_test::LogCapture log;
    LoadGameParams();
    const std::string text = log.Text();
    rcList = std::move(saved);
    EXPECT_NE(text.find("Failed to find QEL constants"), std::string::npos) << text;
    EXPECT_EQ(g_GameRules.weapon_count, 1);
    EXPECT_STREQ(g_GameRules.weapons[0].name, "kept");
}

// Attitude rows read the same whatever their layout: the columns in brood
// order (as the sample writes them) or not, other blanks, another end of the
// tag, a column named twice (the last one counts), values other than "+" and
// "-" (0), an unknown row brood (the row is skipped).
TEST_F(ParamsTest, AttitudeRowsReadTheSameInEveryLayout)
{
    const std::string inOrder = "b_deers=\"+\" b_bears=\"-\" b_wolfs=\"+\" b_mamonts=\"-\" b_leopards=\"x\" "
                                "deers=\"-\" leopards=\"+\" bears=\"--\" wolfs=\"-\" mamonts=\"+\"";
    const std::string shuffled = "mamonts=\"+\" b_bears=\"-\" b_wolfs=\"+\" b_mamonts=\"-\" b_leopards=\"x\" "
                                 "deers=\"-\" leopards=\"+\" bears=\"--\" wolfs=\"-\" b_deers=\"+\"";
    const std::string rows[] = {
        "<table ATT=\"b_bears\" " + inOrder + "/>",
        "<table ATT=\"b_bears\" " + inOrder + "></table>",
        "<table ATT=\"b_bears\" " + shuffled + "/>",
        "<table\r\n  ATT=\"b_bears\"\n" + inOrder + "  />",
        "<table " + inOrder + " ATT=\"b_bears\"/>",
        "<table ATT=\"b_bears\" b_deers=\"-\" " + inOrder + "/>",
        "<table ATT=\"b_bears\" " + inOrder + " wolfs=\"+\" wolfs=\"-\"/>",
    };
    for (const std::string& row : rows) {
        const std::string log =
            Load("<root><attitude_tables name=\"t\">" + row + "<table ATT=\"nobody\" " + inOrder +
                 "/></attitude_tables></root>");
        EXPECT_EQ(rules_test::WithoutGamesOwnRecords(log), "") << row;
        const AttitudeTable& t = ArenaState()->m_att_tables[0];
        const int32_t expected[20] = {1, -1, 1, -1, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, -1, 1, 0, 0, 0, 0};
        for (int column = 0; column < 20; ++column)
            EXPECT_EQ(t.att[1][column], expected[column]) << row << " column " << column;
        int nonZero = 0;
        for (const auto& cells : t.att)
            for (int32_t v : cells)
                nonZero += v != 0;
        EXPECT_EQ(nonZero, 8) << row;
    }
}

// A record naming an attribute twice reads the first of them, as every
// other attribute lookup of the engine does.
TEST_F(ParamsTest, AnAttributeNamedTwiceReadsTheFirst)
{
    Load("<root><weapons texture=\"t1\" name=\"n\" texture=\"t2\" price=\"3\" price=\"4\"/></root>");
    EXPECT_STREQ(g_GameRules.weapons[0].name, "n");
    EXPECT_STREQ(g_GameRules.weapons[0].texture, "t1");
    EXPECT_FLOAT_EQ(g_GameRules.weapons[0].price, 3.0f);
}

// A territory or a sound reads the same in every form of its tag: alone in
// it, beside other attributes, with other blanks or quotes, or with a body.
TEST_F(ParamsTest, ChildrenWithOneAttributeReadTheSameInEveryForm)
{
    const char* const forms[] = {
        "<territory type=\"7\"/><strike_sound name=\"s\"/>",
        "<territory type=\"7\"></territory><strike_sound name=\"s\"></strike_sound>",
        "<territory  type=\"7\" /><strike_sound\nname=\"s\"/>",
        "<territory type='7'/><strike_sound name='s'/>",
        "<territory x=\"1\" type=\"7\"/><strike_sound name=\"s\" x=\"1\"/>",
    };
    for (const char* form : forms) {
        const std::string text = std::string("<root><events name=\"e\">") + form + "</events><weapons name=\"w\">" +
                                 form + "</weapons></root>";
        EXPECT_EQ(rules_test::WithoutGamesOwnRecords(Load(text)), "") << form;
        ASSERT_EQ(g_GameRules.events[0].territory_count, 1) << form;
        EXPECT_EQ(g_GameRules.events[0].territory[0], 7) << form;
        ASSERT_EQ(g_GameRules.weapons[0].strike_sounds.count, 1) << form;
        EXPECT_STREQ(g_GameRules.weapons[0].strike_sounds.names[0], "s") << form;
    }
}

// The sample base folder's rules: every table the code indexes is filled,
// every character type names a model the model-name table knows, every
// button names a definition, and nothing is logged.
TEST_F(ParamsTest, TheSampleRulesAreComplete)
{
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/params.xml", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string log = Load(text);
    EXPECT_EQ(log, "");
    const GameRules& r = g_GameRules;
    EXPECT_GE(r.weapon_count, 14);
    EXPECT_EQ(r.material_count, 7);
    EXPECT_EQ(r.skill_count, 4);
    EXPECT_EQ(r.arena_count, 11);
    EXPECT_EQ(r.character_count, 13);
    EXPECT_EQ(r.feeding_count, 5);
    EXPECT_GE(r.event_count, 1);
    EXPECT_GE(ArenaState()->m_att_table_count, 1);
    EXPECT_GE(g_MagicDefCount, 4);
    EXPECT_GE(g_MagicButtonCount, 1);
    for (int i = 0; i < r.character_count; ++i) {
        EXPECT_EQ(PersTypeByName(r.characters[i].name), i) << r.characters[i].name;
        char out[64] = "unchanged";
        EXPECT_EQ(MapModelName(r.characters[i].model, out, sizeof out), 1) << r.characters[i].model;
        EXPECT_GT(r.characters[i].base_life_max, 0) << i;
    }
    for (int i = 0; i < g_MagicButtonCount; ++i)
        EXPECT_GE(FindMagicDef(g_MagicButtons[i].name), 0) << g_MagicButtons[i].name;
    // The weapons the new persons get (types up to 13, materials up to 6,
    // skills up to 3) have a price or are an animal's own.
    for (int t = 0; t < 9; ++t)
        EXPECT_GT(r.weapons[t].price, 0.0f) << t;
    for (int m = 0; m < 7; ++m)
        EXPECT_GT(r.materials[m].price_factor, 0.0f) << m;
}

// A cut-off rules file is read as far as it goes, and the log says so; a
// number of many digits is converted like any other.
TEST_F(ParamsTest, ACutFileIsLoggedAndLongNumbersAreRead)
{
    const std::string log =
        Load("<root><weapons name=\"a\" protection_factor=\"0.1000000000000000000001\" price=\"12345678901234567890\"/>"
             "<weapons name=\"b\"/><characters name=\"c\" si");
    EXPECT_NE(log.find("params.xml ended early: only its first part is read"), std::string::npos) << log;
    ASSERT_EQ(g_GameRules.weapon_count, 2);
    EXPECT_FLOAT_EQ(g_GameRules.weapons[0].protection_factor, 0.1f);
    EXPECT_FLOAT_EQ(g_GameRules.weapons[0].price, 12345678901234567890.0f);
    EXPECT_STREQ(g_GameRules.weapons[1].name, "b");
}

// A number the game cannot carry is logged, naming the record and the
// attribute, and the nearest carried value (0 for a float that is not a
// number or beyond the float's range) is taken; what it can carry (numbers
// below zero among them) is taken as it stands; an event's name that would
// lead its story file out of the base folder is not taken.
TEST_F(ParamsTest, WhatTheGameCannotCarryIsLoggedAndANeutralValueTaken)
{
    struct Case {
        const char* record;
        std::function<double()> field;
        double taken;
        const char* line; // empty: nothing logged
    } cases[] = {
        // Numbers below zero are the rules' own.
        {R"(<characters name="c" base_life_min="-20" base_life_max="-10"/>)",
         [] { return g_GameRules.characters[0].base_life_min; }, -20, ""},
        {R"(<characters name="c" base_mind_max="2147483647"/>)", [] { return g_GameRules.characters[0].base_mind_max; },
         1e9, R"(params.xml: <characters name="c"> base_mind_max="2147483647" is beyond what the game carries (-1000000000..1000000000), 1000000000 taken)"},
        {R"(<characters name="c" base_life_min="-2147483648"/>)", [] { return g_GameRules.characters[0].base_life_min; },
         -1e9, R"(base_life_min="-2147483648" is beyond what the game carries (-1000000000..1000000000), -1000000000 taken)"},
        {R"(<characters name="c" berry_gathering="-0.5"/>)", [] { return g_GameRules.characters[0].berry_gathering; },
         -0.5f, ""},
        // A training rate is added to a person's numbers every second of a
        // battle.
        {R"(<characters name="c" spd_up_dexterity="-3.4e38"/>)",
         [] { return g_GameRules.characters[0].spd_up_dexterity; }, -1e9,
         R"(params.xml: <characters name="c"> spd_up_dexterity="-3.4e38" is beyond what the game carries (-1000000000..1000000000), -1000000000 taken)"},
        {R"(<characters name="c" spd_up_mind="nan" spd_up_life="-0.25"/>)",
         [] { return g_GameRules.characters[0].spd_up_mind + double(g_GameRules.characters[0].spd_up_life); }, -0.25,
         R"(<characters name="c"> spd_up_mind="nan" is beyond what the game carries)"},
        {R"(<weapons name="w" max_damage="nan"/>)", [] { return g_GameRules.weapons[0].max_damage; }, 0,
         R"(params.xml: <weapons name="w"> max_damage="nan" is beyond what the game carries)"},
        {R"(<materials damage_factor="1e40"/>)", [] { return g_GameRules.materials[0].damage_factor; }, 0,
         R"(params.xml: <materials> damage_factor="1e40" is beyond what the game carries)"},
        {R"(<weapons name="w" max_damage="3.4e38"/>)", [] { return g_GameRules.weapons[0].max_damage; }, 3.4e38f, ""},
        {R"(<arenas meat_population="-5" fish_population="2147483647"/>)",
         [] { return g_GameRules.arenas[0].meat_population + double(g_GameRules.arenas[0].fish_population); },
         double(INT32_MAX) - 5, ""},
        {R"(<events name="e" time="2147483647"/>)", [] { return g_GameRules.events[0].time; }, kLongestEventHours,
         R"(<events name="e"> time="2147483647" is beyond what the game carries (0..8784000), 8784000 taken)"},
        {R"(<events name="e" time="-3"/>)", [] { return g_GameRules.events[0].time; }, 0, R"(time="-3" is beyond)"},
        {R"(<events name="../../story"/>)", [] { return double(g_GameRules.events[0].name[0]); }, 0,
         R"(params.xml: <events name="../../story"> names a story file outside the game's folder, the event is left without a name)"},
        {R"(<events name="\story"/>)", [] { return double(g_GameRules.events[0].name[0]); }, 0, "outside the game's folder"},
        {R"(<events name="stories/..\..\x"/>)", [] { return double(g_GameRules.events[0].name[0]); }, 0,
         "outside the game's folder"},
        {R"(<events name="stories/berries..."/>)", [] { return double(g_GameRules.events[0].name[0]); }, 's', ""},
    };
    for (const Case& c : cases) {
        ResetGameParams();
        const std::string log = rules_test::WithoutGamesOwnRecords(Load(std::string("<root>") + c.record + "</root>"));
        EXPECT_EQ(c.field(), c.taken) << c.record;
        if (*c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << c.record << "\n" << log;
        else
            EXPECT_EQ(log, "") << c.record;
    }
}

// The records the game uses whatever the rules hold and the rules lack are
// named once; the feeding levels from the rules' count on (a new person's
// level, and any a save made under other rules holds) and the materials and
// assemble skills of its own weapons get factors of 1, so a person is as
// strong and a weapon as sharp as the rules' records make them; the weapon
// types and person types stay empty. Rules that hold them all say nothing.
TEST_F(ParamsTest, TheGamesOwnRecordsTheRulesLackAreNamedAndNeutral)
{
    const std::string log =
        Load(R"(<root><feeding name="starving" value="0" force="0.5"/><feeding name="fed" value="40" force="1.2"/>
                <materials name="wood" damage_factor="2" hit_count="60" price_factor="3"/></root>)");
    EXPECT_EQ(log, "params.xml: the game uses weapon types 0..13, person types 0..12, materials 1..6, assemble skills "
                   "0..3, feeding levels 2..4, which the rules lack: weapon types and person types stay empty; "
                   "materials and assemble skills get factors of 1; feeding levels get factors of 1 and satiety 40, "
                   "60, 80, and no meal picks them: meals go by the rules' levels 0..1\n");
    const GameRules& r = g_GameRules;
    EXPECT_EQ(r.feeding_count, 2);
    EXPECT_FLOAT_EQ(r.feeding[1].force, 1.2f);
    // A new person's level and those a campaign saved under other rules
    // may hold.
    for (int k = 2; k < kFeedingLevelCapacity; ++k)
        for (float f : {r.feeding[k].force, r.feeding[k].dexterity, r.feeding[k].stamina, r.feeding[k].mind})
            EXPECT_EQ(f, 1.0f) << k;
    EXPECT_EQ(r.material_count, 1);
    EXPECT_EQ(r.materials[0].damage_factor, 2.0f);
    for (int m = 1; m <= 6; ++m) {
        EXPECT_EQ(r.materials[m].damage_factor, 1.0f) << m;
        EXPECT_EQ(r.materials[m].price_factor, 1.0f) << m;
    }
    EXPECT_EQ(r.materials[7].damage_factor, 0.0f);
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(r.skills[k].hit_count_factor + r.skills[k].damage_factor + r.skills[k].price_factor, 3.0f) << k;
    EXPECT_EQ(r.weapons[3].max_damage, 0.0f);
}
