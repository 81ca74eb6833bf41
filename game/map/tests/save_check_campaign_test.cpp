// The save check against the sample campaign as the world plays it: every
// index a save holds is bounded by the sample's rules, the queue by the names
// the game queues, and the end of a campaign by the outcome the game decides,
// so a damaged save is refused by its field; and a campaign the game ends
// (won with its last persons starving in the same tick, lost by starvation,
// lost with its cave taken) passes at every world step up to its final
// screen, and is written and read back as a save. Rules with fewer records
// than the ranges the game writes from whatever the rules hold (start and
// natural weapons, the shop, the hire pool, the feeding level of a new
// person) make campaigns whose every save loads back as well.
#include "core/random.h"
#include "game/battle/arena_build.h"
#include "game/map/campaign_outcome.h"
#include "game/map/map_refresh.h"
#include "game/map/parties.h"
#include "game/map/tests/sample_campaign_test.h"
#include "game/map/world_tick.h"
#include "game/rules/arena_state.h"
#include "game/rules/name_tables.h"
#include "game/state/save_check.h"
#include "game/state/save_game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kProfile = "Hunter";

class SaveCheckCampaign : public SampleCampaignTest {
protected:
    void SetUp() override
    {
        SampleCampaignTest::SetUp();
        // A person's death by hunger asks the map for the campaign's outcome.
        savedOutcome = GameServices().checkGameOutcome;
        GameServices().checkGameOutcome = &CheckGameOutcome;
    }
    void TearDown() override
    {
        GameServices().checkGameOutcome = savedOutcome;
        if (CZArenaState* arena = ArenaState()) {
            arena->m_arena_pers_count = arena->m_character_count = arena->m_spawn_place_count = 0;
            arena->m_reward_count = arena->m_esc_reward_count = 0;
            arena->SetStoryFile(nullptr);
        }
        SampleCampaignTest::TearDown();
    }

    // A new game of the bears (home cave (12, 5)) whose first hunt brought
    // three people home: persons 24, 25 and 26.
    static void BearsCampaign(CZGameState& gs)
    {
        std::strcpy(gs.m_profile, kProfile);
        gs.m_playable_brood = 1;
        EngineRandSeed(7);
        gs.NewGame();
        gs.SetActiveState(STATE_GLOBAL_MAP); // the first hunt is over
        for (int32_t type : {PERS_WARRIOR_3, PERS_WARRIOR_1, PERS_WOMAN_1}) {
            const int32_t p = gs.CreatePers(type, 12, 5);
            ASSERT_EQ(p, 24 + (type == PERS_WARRIOR_1) + 2 * (type == PERS_WOMAN_1));
            gs.m_pers[p].brood = 1;
        }
        for (float& s : gs.m_stocks)
            s = 300.0f;
    }

    // One world step as the map's refresh takes it; a lesson the step shows
    // is closed at once.
    static void WorldStep(CZGameState& gs)
    {
        UpdateCellOwners();
        UpdateGameWorld();
        if (gs.GetActiveState() != STATE_GLOBAL_MAP && !gs.m_game_over)
            gs.SetActiveState(STATE_GLOBAL_MAP);
    }

    // The meal falls due at the next step, and the tribe has nothing to eat:
    // the stores are empty, the land is eaten bare, and those of `starving`
    // have eaten nothing for days.
    static void MealOfHunger(CZGameState& gs, const std::vector<int32_t>& starving)
    {
        for (float& s : gs.m_stocks)
            s = 0.0f;
        for (ItemStore& c : gs.m_cells)
            c.fish_population = c.root_population = c.berry_population = c.meat_population = 0;
        gs.m_dates[CLOCK_NEXT_EVENT] = gs.m_dates[CLOCK_NOW];
        gs.m_dates[CLOCK_NEXT_MEAL] = gs.m_dates[CLOCK_NOW];
        for (int32_t p : starving)
            gs.m_pers[p].params[PARAM_SATIETY] = 0.0f;
    }

    // World steps until the campaign has ended and its final screen halted
    // the map; the block passes the check at every step. Then it is written
    // as a save and read back.
    static void PlayToTheEnd(CZGameState& gs)
    {
        int32_t steps = 0;
        for (; steps < 200 && !(gs.m_game_over && gs.GetActiveState() == STATE_HALTED); ++steps) {
            WorldStep(gs);
            ASSERT_EQ(FirstBadSaveField(gs, kProfile), "") << "step " << steps;
        }
        ASSERT_TRUE(gs.m_game_over);
        ASSERT_EQ(gs.GetActiveState(), STATE_HALTED);
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("qel_save_check_" + std::to_string(::getpid()) + ".sav");
        ASSERT_TRUE(WriteSaveFile(file.string(), gs, MakeSaveHeader(gs, LocalSaveTime())));
        FILE* f = std::fopen(file.string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const auto block = std::make_unique<CZGameState>();
        EXPECT_TRUE(ReadCheckedSave(f, *block, "the end"));
        std::fclose(f);
        std::filesystem::remove(file);
    }

    static int32_t Living(const CZGameState& gs, int32_t brood)
    {
        int32_t n = 0;
        for (const QEL_PERS& p : gs.m_pers)
            n += !p.IsFree() && p.brood == brood;
        return n;
    }

    // The block written as a save and loaded back over the running game as
    // a load does: empty, or why the save was refused or did not load.
    static std::string SavedAndLoaded(CZGameState& gs)
    {
        const std::string bad = FirstBadSaveField(gs, kProfile);
        if (!bad.empty())
            return "not saved: " + bad;
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("qel_small_rules_" + std::to_string(::getpid()) + ".sav");
        std::string error;
        if (!WriteSaveFile(file.string(), gs, MakeSaveHeader(gs, LocalSaveTime()), &error))
            return "not written: " + error;
        FILE* f = std::fopen(file.string().c_str(), "rb");
        const bool loaded = f && ReadSaveStream(f, gs, "small rules");
        if (f)
            std::fclose(f);
        std::filesystem::remove(file);
        return loaded ? "" : "not loaded back";
    }

    std::function<void()> savedOutcome;
};

// Cuts a table of the rules to its first `n` records, the rest zero as the
// reader leaves records it did not read; n < 0 keeps the table.
template <typename Record, size_t N>
void CutTable(Record (&table)[N], int32_t& count, int32_t n)
{
    if (n < 0)
        return;
    count = n;
    std::memset(static_cast<void*>(table + n), 0, (N - size_t(n)) * sizeof(Record));
}

} // namespace

// A day of the sample campaign, then each field damaged as a copy may damage
// it, one at a time: refused, the field named.
TEST_F(SaveCheckCampaign, ADamagedSaveOfTheSampleCampaignIsRefusedByItsField)
{
    CZGameState& gs = GameState();
    BearsCampaign(gs);
    if (HasFatalFailure())
        return;
    for (int32_t step = 0; step < 24 * 60; ++step)
        WorldStep(gs);
    ASSERT_FALSE(gs.m_game_over);
    ASSERT_EQ(Living(gs, 1), 3);
    ASSERT_EQ(gs.m_event_count, 4);
    const auto sound = std::make_unique<CZGameState>();
    std::memcpy(static_cast<void*>(sound.get()), &gs, sizeof gs);
    ASSERT_EQ(FirstBadSaveField(*sound, kProfile), "");
    const std::string queued = "name of queued record " + std::to_string(sound->m_queue.count) + " is ";

    using Damage = std::function<void(CZGameState&)>;
    struct Case {
        Damage damage;
        std::string named;
    } cases[] = {
        // The sample's rules have 15 weapons, 7 materials, 4 assemble
        // skills, 5 feeding levels and 4 events.
        {[](CZGameState& b) { b.m_pers[24].weapons[0].type = 20; },
         "weapon type of weapon slot 0 of person 24 is 20, not in 0..14"},
        {[](CZGameState& b) { b.m_pers[25].weapons[0].material = 7; },
         "material of weapon slot 0 of person 25 is 7, not in -1..6"},
        {[](CZGameState& b) { b.m_pers[26].weapons[0].skill = 4; },
         "skill of weapon slot 0 of person 26 is 4, not in -1..3"},
        {[](CZGameState& b) {
             b.m_player_store.items[2].type = 15;
             b.m_player_store.count = std::max(b.m_player_store.count, 3);
         },
         "weapon type of item 2 of the player's store is 15, not in 0..14"},
        {[](CZGameState& b) { b.m_pers[3].feeding_level = 5; }, "feeding level of person 3 is 5, not in 0..4"},
        {[](CZGameState& b) { b.m_event_count = 5; }, "event count is 5, not in 0..4"},
        {[&](CZGameState& b) { b.m_sel_pers = b.m_char_count; }, "selected person is "},
        // A campaign under way, won or lost.
        {[](CZGameState& b) { b.m_game_over = b.m_game_won = 1; },
         "game-won flag is 1, but person 0 of tribe 0 is left"},
        {[](CZGameState& b) { b.m_game_over = 1; },
         "game-over flag is 1 and the game-won flag 0, but the player's tribe 1 has persons left and nobody took its "
         "home cave (12, 5)"},
        // Names no rule and no map code queues.
        {[](CZGameState& b) { b.m_queue.PushGameEventText("no_such_event", -1, -1); },
         queued + "\"no_such_event\", no name the game queues"},
        {[](CZGameState& b) { b.m_queue.PushGameEventText("story_tutorial_lost_lost", -1, -1); },
         queued + "\"story_tutorial_lost_lost\""},
        {[](CZGameState& b) { b.m_queue.PushGameEventText("take_bear_base", 12, 5); }, queued + "\"take_bear_base\""},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.damage(*block);
        const std::string named = FirstBadSaveField(*block, kProfile);
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
    // The names the rules' events give the queue pass.
    for (const char* name : {"wolf_pack", "mamont_herd_lost", "berry_season", "story_tutorial_lost"}) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        ASSERT_TRUE(block->m_queue.PushGameEventText(name, 3, 4));
        EXPECT_EQ(FirstBadSaveField(*block, kProfile), "") << name;
    }
}

// Campaigns the game ends, each by a meal of hunger, as the world plays them
// up to their final screen: won when the other tribes' last cave is taken
// (the first death of the meal wins it, and the tribe's last persons starve
// in the same meal); lost when the tribe's last person starves; lost with
// someone of another tribe in the home cave (the first death loses it while
// the tribe still has persons).
TEST_F(SaveCheckCampaign, EveryEndTheGameDecidesPassesUpToTheFinalScreen)
{
    struct Case {
        const char* what;
        std::function<void(CZGameState&)> before;
        std::vector<int32_t> starving;
        int32_t won;
        int32_t left;
    } cases[] = {
        {"won, the last persons starved",
         [](CZGameState& gs) {
             // Battles have left one leopard (person 12), away from its
             // cave (4, 5), where the warrior now stands.
             ASSERT_EQ(gs.m_pers[12].brood, 4);
             for (int32_t i = 0; i < 24; ++i)
                 if (i != 12)
                     gs.m_pers[i].type = -1;
             gs.m_pers[12].cell_x = 6;
             gs.m_pers[24].cell_x = 4;
         },
         {24, 25, 26}, 1, 0},
        {"lost, starved", [](CZGameState&) {}, {24, 25, 26}, 0, 0},
        {"lost, the cave taken",
         [](CZGameState& gs) {
             // A deer who came with a party of the tribe stays in its cave.
             gs.m_pers[0].cell_x = 12;
             gs.m_pers[0].cell_y = 5;
         },
         {24}, 0, 2},
    };
    CZGameState& gs = GameState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BearsCampaign(gs);
        c.before(gs);
        if (HasFatalFailure())
            return;
        MealOfHunger(gs, c.starving);
        // A cave taken is news the next step shows; the meal comes after.
        for (int32_t step = 0; step < 3 && !gs.m_game_over; ++step) {
            WorldStep(gs);
            ASSERT_EQ(FirstBadSaveField(gs, kProfile), "");
        }
        EXPECT_EQ(gs.m_game_over, 1);
        EXPECT_EQ(gs.m_game_won, c.won);
        EXPECT_EQ(Living(gs, 1), c.left);
        if (c.won) {
            EXPECT_EQ(gs.m_tribe_flags[4], 1) << "the leopards' cave taken";
        }
        PlayToTheEnd(gs);
        if (HasFatalFailure())
            return;
    }
}

// The sample campaign under rules with fewer records than the game's own
// ranges: a new game of the bears, its first hunt (the tutorial story's
// persons and wolves made as the arena build makes them, won, its rewards
// handed out, a tamed wolf among them) and two days on the map, with the
// shop restocked and the hire pool renewed twice and four meals. The block
// passes the check at every game hour, and the new game, the won hunt and
// each day are saved and loaded back, the campaign going on from the save
// it loaded. Under such rules an index beyond the game's own ranges is
// still refused.
TEST_F(SaveCheckCampaign, EverySaveOfACampaignUnderSmallerRulesLoadsBack)
{
    struct Case {
        const char* what;
        int32_t weapons, materials, skills, characters, feeding; // -1: the sample's
    } cases[] = {
        // The sample has 15 weapons, 7 materials, 4 skills, 13 character
        // records and 5 feeding levels.
        {"5 materials", -1, 5, -1, -1, -1},
        {"7 character records", -1, -1, -1, 7, -1},
        {"2 feeding levels", -1, -1, -1, -1, 2},
        {"8 weapons", 8, -1, -1, -1, -1},
        {"3 assemble skills", -1, -1, 3, -1, -1},
        {"one record of each, 2 feeding levels", 1, 1, 1, 1, 2},
        {"no weapons, materials, skills or characters, 2 feeding levels", 0, 0, 0, 0, 2},
    };
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/story_tutorial.xml", std::ios::binary);
    std::string story((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = story.rfind("</root>");
    ASSERT_NE(end, std::string::npos);
    story.insert(end, "<reward name=\"wolf\" count=\"1\"/>\n");
    const auto sample = std::make_unique<GameRules>(g_GameRules);
    CZArenaState* arena = ArenaState();
    ASSERT_NE(arena, nullptr);
    CZGameState& gs = GameState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_GameRules = *sample;
        GameRules& r = g_GameRules;
        CutTable(r.weapons, r.weapon_count, c.weapons);
        CutTable(r.materials, r.material_count, c.materials);
        CutTable(r.skills, r.skill_count, c.skills);
        CutTable(r.characters, r.character_count, c.characters);
        CutTable(r.feeding, r.feeding_count, c.feeding);

        // The first thing refused on the way, with where it happened.
        std::string refused;
        auto save = [&](const std::string& when) {
            const std::string why = refused.empty() ? SavedAndLoaded(gs) : "";
            if (!why.empty())
                refused = when + ": " + why;
        };

        std::strcpy(gs.m_profile, kProfile);
        gs.m_playable_brood = 1;
        EngineRandSeed(7);
        gs.NewGame();
        save("the new game");

        // The first hunt (its story read as LoadStory reads the file), won:
        // the rewards, a tamed wolf among them, join the tribe, and the
        // battle's own persons are gone.
        arena->m_arena_pers_count = 0;
        arena->m_spawn_place_count = arena->m_character_count = 0;
        arena->m_reward_count = arena->m_esc_reward_count = 0;
        std::string text = story;
        ASSERT_TRUE(LoadStoryFromText(text.data(), "story_tutorial.xml"));
        ASSERT_EQ(arena->m_character_count, 6);
        gs.SetActiveState(STATE_ARENA);
        for (int32_t i = 0; i < arena->m_character_count; ++i) {
            StoryCharacter& character = arena->m_characters[i];
            EXPECT_GE(AddStoryPers(PersTypeByName(character.name), character.brood, &character), 0);
        }
        GrantArenaRewards();
        for (QEL_PERS& p : gs.m_pers)
            if (p.from_story == 1)
                p.type = -1;
        gs.SetActiveState(STATE_GLOBAL_MAP);
        ASSERT_EQ(Living(gs, 1), 4);
        save("the hunt won");

        // Two days on the map, checked every game hour (what a step writes
        // stays longer: the shop and the hire pool two days, a feeding level
        // until the next meal).
        for (int32_t day = 1; day <= 2 && refused.empty(); ++day) {
            for (int32_t step = 0; step < 24 * 60 && refused.empty(); ++step) {
                WorldStep(gs);
                const std::string bad = step % 60 == 0 ? FirstBadSaveField(gs, kProfile) : std::string();
                if (!bad.empty())
                    refused = "day " + std::to_string(day) + ", minute " + std::to_string(step) + ": " + bad;
            }
            save("day " + std::to_string(day));
        }
        EXPECT_EQ(refused, "");
        if (!refused.empty())
            continue;
        EXPECT_EQ(gs.m_dates[CLOCK_NOW].day, 2);
        EXPECT_EQ(gs.m_game_over, 0);
        EXPECT_GT(Living(gs, 1), 0);
    }

    // Under the last rules the game's own ranges bound each index: one
    // beyond them is refused, the field named.
    int32_t armed = 0;
    while (armed < CHARACTERS_MAX && (gs.m_pers[armed].IsFree() || gs.m_pers[armed].weapons[0].IsEmpty()))
        ++armed;
    ASSERT_LT(armed, CHARACTERS_MAX);
    const std::string person = "person " + std::to_string(armed);
    struct Damage {
        std::function<void(QEL_PERS&)> damage;
        std::string named;
    } damages[] = {
        {[](QEL_PERS& p) { p.weapons[0].type = 14; },
         "weapon type of weapon slot 0 of " + person + " is 14, not in 0..13"},
        {[](QEL_PERS& p) { p.weapons[0].material = 7; },
         "material of weapon slot 0 of " + person + " is 7, not in -1..6"},
        {[](QEL_PERS& p) { p.weapons[0].skill = 4; }, "skill of weapon slot 0 of " + person + " is 4, not in -1..3"},
        {[](QEL_PERS& p) { p.type = 13; }, "type of " + person + " is 13, not in -1..12"},
        {[](QEL_PERS& p) { p.feeding_level = 3; }, "feeding level of " + person + " is 3, not in 0..2"},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Damage& d : damages) {
        std::memcpy(static_cast<void*>(block.get()), &gs, sizeof gs);
        d.damage(block->m_pers[armed]);
        EXPECT_EQ(FirstBadSaveField(*block, kProfile), d.named);
    }
}
