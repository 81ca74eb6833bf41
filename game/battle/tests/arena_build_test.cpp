// The story file and the arena build: the reader's forms and fallbacks, the
// rewards, and a seeded build that places the same creatures every run.

#include "game/battle/tests/creature_fixture.h"

#include "core/cp1251.h"
#include "core/random.h"
#include "core/vfs.h"
#include "game/battle/animal_controller.h"
#include "game/battle/arena_build.h"
#include "game/battle/arena_interface.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace creature_test;

class ArenaBuildTest : public CreatureTest {
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        RegisterBattleControllers();
        arena = ArenaState();
        ASSERT_NE(arena, nullptr);
        arena->m_arena_pers_count = 0;
        arena->m_att_table_count = 1;
        std::memset(&arena->m_att_tables[0], 0, sizeof arena->m_att_tables[0]);
        std::strcpy(arena->m_att_tables[0].name, "hunt");
        GameState().m_playable_brood = 2;
        wolfs = BroodIndexByName("wolfs");
        arena->m_att_tables[0].att[2][wolfs] = -1;
        arena->m_att_tables[0].att[wolfs][2] = -1;
        // The two character types' models (the rules are not read here).
        saved = g_GameRules;
        std::strcpy(g_GameRules.characters[PERS_WOLF].model, "04Wolf");
        std::strcpy(g_GameRules.characters[PERS_WARRIOR_3].model, "05Warrior");
        g_GameRules.character_count = std::max<int32_t>(g_GameRules.character_count, int32_t(PERS_TYPE_COUNT));
        for (const char* model : {"04Wolf", "05Warrior"}) {
            auto* o = new CZGameObject;
            o->SetName(model);
            o->SetBoneCount(1);
            o->bones[0].radius = 30.0f;
            EXPECT_TRUE(CreateController(o, "_qel_animal", nullptr));
            scene.Add(o, ADD_POOL);
        }
    }
    void TearDown() override
    {
        arena->m_arena_pers_count = 0;
        arena->m_character_count = 0;
        arena->m_spawn_place_count = 0;
        arena->m_att_table_count = 0;
        arena->SetStoryFile(nullptr);
        g_GameRules = saved;
        CreatureTest::TearDown();
    }
    bool Read(std::string text) { return LoadStoryFromText(text.data()); }

    CZArenaState* arena = nullptr;
    int32_t wolfs = -1;
    GameRules saved;
};

const char* const kStory = R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <main att_table="hunt" entrance_message="" drop_factor="50"/>
  <spawn_places name="player_place" x="0.25" y="0.5" radius="60"/>
  <spawn_places name="enemy_place" x="0.75" y="0.5" radius="80"/>
  <characters name="warrior_3" brood="playable" place="player_place"/>
  <characters name="warrior_3" brood="playable" place="player_place"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack"/>
  <characters name="wolf" brood="wolfs" place="enemy_place"/>
  <characters name="wolf" brood="wolfs" place="enemy_place"/>
  <reward name="meat" count="4"/>
  <reward name="warrior_1" count="3"/>
  <reward name="nothing" count="9"/>
  <esc_reward name="warrior_1" count="3"/>
</root>
)";

TEST_F(ArenaBuildTest, StoryForms)
{
    EXPECT_TRUE(Read("<other/>"));
    EXPECT_EQ(arena->m_character_count, 0);

    // Both "_0" forms of one reading name the same tribe, and N = 0..3 cover
    // the four tribes other than the playable one.
    EngineRandSeed(11);
    arena->m_character_count = 0;
    arena->m_spawn_place_count = 0;
    ASSERT_TRUE(Read(R"(<root><spawn_places name="p" x="0" y="0" radius="40"/>
        <characters name="totem_animal_0" brood="not_playable_0" place="p"/>
        <characters name="totem_animal_1" brood="not_playable_1" place="p" radius="0.5"/>
        <characters name="totem_animal_2" brood="not_playable_2" place="nowhere"/>
        <characters name="totem_animal_3" brood="not_playable_3" place="p" radius="7"/>
        <characters name="totem_animal" brood="playable" place="p"/>
        <characters name="totem_animal_x" brood="not_playable_-1" place="p"/></root>)"));
    ASSERT_EQ(arena->m_character_count, 6);
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 4; ++i) {
        const StoryCharacter& c = arena->m_characters[i];
        EXPECT_STREQ(c.name, AnimalNameByBrood(c.brood)) << i;
        EXPECT_NE(c.brood, 2);
        seen.push_back(c.brood);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(arena->m_characters[0].radius, 40.0f); // the place's
    EXPECT_EQ(arena->m_characters[1].radius, 1.0f);  // 0.5 raised to 1
    EXPECT_EQ(arena->m_characters[2].place, 0);      // unknown place: place 0
    EXPECT_EQ(arena->m_characters[3].radius, 7.0f);
    EXPECT_STREQ(arena->m_characters[4].name, AnimalNameByBrood(2));
    EXPECT_EQ(arena->m_characters[4].brood, 2);
    // Unreadable numbers leave name and brood as they were.
    EXPECT_STREQ(arena->m_characters[5].name, "");
    EXPECT_EQ(arena->m_characters[5].brood, 0);
}

// The story file is UTF-8 and the rules hold weapon names in the program's
// encoding: a Cyrillic weapon name finds its weapon; unknown or absent names
// leave the slot empty.
// A story cut short is read as far as it goes, and the log says so, as it
// does for a text without a root; an empty story file counts as missing.
TEST_F(ArenaBuildTest, DamagedStoriesAreLogged)
{
    {
        LogCapture log;
        std::string cut = kStory;
        cut.resize(cut.find("<characters name=\"wolf\" brood=\"wolfs\" place=\"enemy_place\"/>"));
        EXPECT_TRUE(LoadStoryFromText(cut.data(), "cut.xml"));
        EXPECT_EQ(arena->m_character_count, 3);
        std::string other = "<other/>";
        EXPECT_TRUE(LoadStoryFromText(other.data(), "other.xml"));
        const std::string text = log.Text();
        EXPECT_NE(text.find("Story file cut.xml ended early: only its first part is read"), std::string::npos) << text;
        EXPECT_NE(text.find("Story file other.xml holds no <root> element: it places nothing"), std::string::npos)
            << text;
    }
    const std::string folder = testing::TempDir() + "story_empty";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/empty_story.xml").close();
    AddPathSource((folder + "/").c_str());
    LogCapture log;
    EXPECT_FALSE(LoadStory("empty_story.xml"));
    EXPECT_NE(log.Text().find("Failed to find QEL STORY"), std::string::npos) << log.Text();
}

TEST_F(ArenaBuildTest, WeaponNamesOfTheStoryFindTheRulesWeapons)
{
    std::strcpy(g_GameRules.weapons[0].name, Ru("Копьё"));
    std::strcpy(g_GameRules.weapons[1].name, Ru("Лук"));
    g_GameRules.weapon_count = 2;
    ASSERT_TRUE(Read(R"(<root><spawn_places name="p" x="0" y="0" radius="40"/>
        <characters name="warrior_3" brood="playable" place="p">
          <weapons name="Лук"/><weapons name="Копьё"/><weapons name="Праща"/><weapons name="Лук"/>
        </characters>
        <characters name="warrior_3" brood="playable" place="p"><weapons skill="x"/></characters></root>)"));
    ASSERT_EQ(arena->m_character_count, 2);
    EXPECT_EQ(arena->m_characters[0].weapons[0].type, 1);
    EXPECT_EQ(arena->m_characters[0].weapons[1].type, 0);
    EXPECT_EQ(arena->m_characters[0].weapons[2].type, -1); // not in the rules; a fourth is not read
    EXPECT_EQ(arena->m_characters[1].weapons[0].type, -1);
}

TEST_F(ArenaBuildTest, Rewards)
{
    ASSERT_TRUE(Read(kStory));
    EXPECT_EQ(arena->m_story.drop_factor, 50);
    const int32_t persons = GameState().m_char_count;
    const float meat = GameState().m_stocks[0];
    GrantEscapeRewards();
    EXPECT_EQ(GameState().m_char_count, persons + 1);
    GrantArenaRewards();
    EXPECT_EQ(GameState().m_char_count, persons + 4);
    EXPECT_EQ(GameState().m_stocks[0], meat + 4.0f);
    EXPECT_EQ(GameState().Person(persons + 3)->brood, 2);
}

// The joined counter and the won totals stop at the int range's end, the
// stocks at what the screens show.
TEST_F(ArenaBuildTest, RewardsStopTheCountersAtTheRangesEnd)
{
    ASSERT_TRUE(Read(kStory));
    CZGameState& gs = GameState();
    const int32_t joined = gs.m_counters[0], won = gs.m_won_totals[0];
    gs.m_counters[0] = INT32_MAX - 1;
    gs.m_won_totals[0] = INT32_MAX - 2;
    const float meat = gs.m_stocks[0];
    gs.m_stocks[0] = kLargestKeptNumber;
    GrantArenaRewards(); // three warriors and 4 meat
    EXPECT_EQ(gs.m_counters[0], INT32_MAX);
    EXPECT_EQ(gs.m_won_totals[0], INT32_MAX);
    EXPECT_EQ(gs.m_stocks[0], kLargestKeptNumber) << "beyond what the screens show";
    gs.m_stocks[0] = meat;
    gs.m_counters[0] = joined;
    gs.m_won_totals[0] = won;
}

TEST_F(ArenaBuildTest, ASeededBuildPlacesTheSameCreaturesEveryRun)
{
    Write("story_test.xml", kStory);
    std::vector<vec3_t> runs[2];
    for (int run = 0; run < 2; ++run) {
        // A fresh arena each time: grid agents, persons and objects.
        ArenaPathGrid().Resize(40, 40, vec3_t(0, 0, 0), vec3_t(400, 400, 1), true);
        for (int32_t k = 0; k < 40 * 40; ++k)
            ArenaPathGrid().Cells()[k].clearance = 5;
        GameState().ClearState();
        GameState().m_playable_brood = 2;
        arena->m_arena_pers_count = 0;
        arena->SetStoryFile("story_test.xml");
        LogCapture log;
        EngineRandSeed(1234);
        ASSERT_TRUE(SetArenaPers());
        scene.DispatchMessages();
        const std::string text = log.Text();
        EXPECT_NE(text.find("SetArenaPers::m_arena_pers_count = 0"), std::string::npos);
        EXPECT_NE(text.find("load_story: story_test.xml"), std::string::npos);
        EXPECT_NE(text.find("Поставили"), std::string::npos);
        EXPECT_EQ(text.find("nonvalid m_current_att_table!"), std::string::npos);
        ASSERT_EQ(arena->ArenaPersCount(), 5);
        ASSERT_EQ(g_CreatureCount, 5);
        for (int32_t i = 0; i < 5; ++i) {
            const CZCreatureController* c = CreatureController(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->m_person, arena->m_arena_pers[i]);
            const vec3_t p = c->Object()->bones[0].position;
            runs[run].push_back(p);
            // Warriors around (100, 200) within 30, wolves around (300, 200)
            // within 40.
            const vec3_t centre = i < 2 ? vec3_t(100, 200, 0) : vec3_t(300, 200, 0);
            const float half = i < 2 ? 30.0f : 40.0f;
            EXPECT_LE(std::fabs(p.x - centre.x), half) << i;
            EXPECT_LE(std::fabs(p.y - centre.y), half) << i;
        }
        EXPECT_EQ(CreatureController(2)->m_mode, 1); // mood "attack"
        EXPECT_EQ(g_CreatureGroupCount, 2);
        EXPECT_EQ(g_CreatureGroups[0].player, 1);
        EXPECT_EQ(g_CreatureGroups[0].count, 2);
        EXPECT_EQ(g_CreatureGroups[1].count, 3);
        EXPECT_EQ(g_GroupRelation[0][1], -1);
        EXPECT_EQ(g_GroupRelation[0][0], 0);
        scene.Delete(1);
        scene.DispatchMessages();
        ResetCreatureTables();
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].x, runs[1][i].x) << i;
        EXPECT_EQ(runs[0][i].y, runs[1][i].y) << i;
    }
}

// Each story character's record names the person made for it, placed or
// not (a model that cannot be cloned); one that made nobody names no one. A
// build that places nobody marks the arena empty, for the end check.
TEST_F(ArenaBuildTest, StoryRecordsNameTheirPersonsAndAnEmptyBuildIsMarked)
{
    Write("story_unplaced.xml", R"(<root>
  <spawn_places name="player_place" x="0.25" y="0.5" radius="60"/>
  <spawn_places name="enemy_place" x="0.75" y="0.5" radius="80"/>
  <characters name="warrior_3" brood="playable" place="player_place"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" condition_to_win="dead"/>
  <characters name="no_such_type" brood="wolfs" place="enemy_place"/>
</root>)");
    std::strcpy(g_GameRules.characters[PERS_WOLF].model, "no_such_model");
    arena->SetStoryFile("story_unplaced.xml");
    SetArenaPers();
    scene.DispatchMessages();
    ASSERT_EQ(arena->ArenaPersCount(), 2);
    EXPECT_EQ(arena->m_characters[0].person, arena->m_arena_pers[0]);
    EXPECT_EQ(arena->m_characters[1].person, arena->m_arena_pers[1]); // the wolf, never placed
    EXPECT_EQ(arena->m_characters[2].person, -1);
    EXPECT_EQ(g_CreatureCount, 1);
    EXPECT_EQ(g_ArenaBuiltEmpty, 0);
    scene.Delete(1);
    scene.DispatchMessages();

    Write("story_empty.xml", "<other/>");
    arena->m_arena_pers_count = 0;
    arena->SetStoryFile("story_empty.xml");
    LogCapture log;
    SetArenaPers();
    scene.DispatchMessages();
    EXPECT_EQ(g_CreatureCount, 0);
    EXPECT_EQ(g_ArenaBuiltEmpty, 1);
    EXPECT_NE(log.Text().find("Arena: nobody was placed on the field"), std::string::npos) << log.Text();
    ResetArenaCreatures();
    EXPECT_EQ(g_ArenaBuiltEmpty, 0);
}

// A person whose type has no model (a type the loaded rules lack) is left
// off the field, logged; the persons after it are placed.
TEST_F(ArenaBuildTest, APersonWithoutAModelLeavesTheLaterOnesPlaced)
{
    Write("story_no_model.xml", R"(<root>
  <spawn_places name="player_place" x="0.25" y="0.5" radius="60"/>
  <spawn_places name="enemy_place" x="0.75" y="0.5" radius="80"/>
  <characters name="wolf" brood="wolfs" place="enemy_place"/>
  <characters name="warrior_3" brood="playable" place="player_place"/>
  <characters name="warrior_3" brood="playable" place="player_place"/>
</root>)");
    g_GameRules.characters[PERS_WOLF].model[0] = 0;
    arena->SetStoryFile("story_no_model.xml");
    LogCapture log;
    SetArenaPers();
    scene.DispatchMessages();
    ASSERT_EQ(arena->ArenaPersCount(), 3);
    const std::string text = log.Text();
    EXPECT_NE(text.find("pers[0, " + std::to_string(arena->m_arena_pers[0]) + "]: no model, not placed"),
              std::string::npos)
        << text;
    ASSERT_EQ(g_CreatureCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const CZCreatureController* c = CreatureController(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_person, arena->m_arena_pers[i + 1]);
        const vec3_t p = c->Object()->bones[0].position;
        EXPECT_LE(std::fabs(p.x - 100.0f), 30.0f) << i;
        EXPECT_LE(std::fabs(p.y - 200.0f), 30.0f) << i;
    }
    scene.Delete(1);
    scene.DispatchMessages();
}

TEST_F(ArenaBuildTest, MissingPlacesAndAFullGridFallBack)
{
    // No spawn places at all: logged, and the persons stand somewhere on the
    // grid all the same. A grid where nothing fits: the search ends at the
    // centre, logged.
    Write("story_none.xml", R"(<root><characters name="wolf" brood="wolfs" place="x"/></root>)");
    for (int32_t k = 0; k < 40 * 40; ++k)
        ArenaPathGrid().Cells()[k].clearance = -5;
    arena->SetStoryFile("story_none.xml");
    LogCapture log;
    SetArenaPers();
    const std::string text = log.Text();
    EXPECT_NE(text.find("ОШИБКА: Неопределены \"player_place\" или \"enemy_place\""), std::string::npos);
    EXPECT_NE(text.find("FindFreePlace: no free place for agent 0"), std::string::npos) << text;
    EXPECT_EQ(arena->ArenaPersCount(), 1);

    // No grid: no draws at all, the centre again.
    ArenaPathGrid().FreePathArrays();
    vec3_t at;
    EXPECT_TRUE(FindFreePlace(3, vec3_t(50, 60, 0), 20000.0f, 1, &at));
    EXPECT_EQ(at.x, 50.0f);
    EXPECT_EQ(at.y, 60.0f);
}

} // namespace
