// The save check against the sample campaign as the world plays it: every
// index a save holds is bounded by the table it indexes and every name that
// becomes a path by the game's folder, whatever rules are loaded, so a
// damaged save is refused by its field; and a campaign the game ends (won
// with its last persons starving in the same tick, lost by starvation, lost
// with its cave taken) passes at every world step up to its final screen,
// and is written and read back as a save. Campaigns under any rules the
// reader takes save and load back, and a save made under one set of rules
// loads and plays under another.
#include "core/random.h"
#include "game/battle/arena_build.h"
#include "game/map/campaign_outcome.h"
#include "game/map/map_refresh.h"
#include "game/map/parties.h"
#include "game/map/tests/first_days.h"
#include "game/map/tests/played_campaign_test.h"
#include "game/map/tests/rules_variants.h"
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using first_days::kProfile;
using first_days::Living;
using first_days::WorldStep;

class SaveCheckCampaign : public PlayedCampaignTest {
protected:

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

    using Damage = std::function<void(CZGameState&)>;
    struct Case {
        Damage damage;
        std::string named;
    } cases[] = {
        // Indexes beyond their tables, whatever rules are loaded.
        {[](CZGameState& b) { b.m_pers[24].weapons[0].type = 32; },
         "weapon type of weapon slot 0 of person 24 is 32, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[25].weapons[0].material = -2; },
         "material of weapon slot 0 of person 25 is -2, not in -1..31"},
        {[](CZGameState& b) { b.m_pers[26].weapons[0].skill = 32; },
         "skill of weapon slot 0 of person 26 is 32, not in -1..31"},
        {[](CZGameState& b) {
             b.m_player_store.items[2].type = -5;
             b.m_player_store.count = std::max(b.m_player_store.count, 3);
         },
         "weapon type of item 2 of the player's store is -5, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[3].feeding_level = 5; }, "feeding level of person 3 is 5, not in 0..4"},
        {[](CZGameState& b) { b.m_event_count = 129; }, "event count is 129, not in 0..128"},
        {[](CZGameState& b) { b.m_cell_events[7] = 4; }, "event of cell (0, 7) is 4, not in -1..3"},
        {[&](CZGameState& b) { b.m_sel_pers = b.m_char_count; }, "selected person is "},
        // A campaign under way, won or lost.
        {[](CZGameState& b) { b.m_game_over = b.m_game_won = 1; },
         "game-won flag is 1, but person 0 of tribe 0 is left"},
        {[](CZGameState& b) { b.m_game_over = 1; },
         "game-over flag is 1 and the game-won flag 0, but the player's tribe 1 has persons left and nobody took its "
         "home cave (12, 5)"},
        // A story file outside the game's folder.
        {[](CZGameState& b) { std::strcpy(b.m_events[3].name, "../berry_season"); },
         "name of event 3 is \"../berry_season\", a story file outside the game's folder"},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.damage(*block);
        const std::string named = FirstBadSaveField(*block, kProfile);
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
    // The names any rules' events give the queue pass.
    for (const char* name : {"wolf_pack", "mamont_herd_lost", "berry_season", "story_tutorial_lost", "no_such_event",
                             "take_bear_base"}) {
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
// it loaded.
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
    const std::string story = first_days::TutorialStoryWithAWolf();
    const auto sample = std::make_unique<GameRules>(g_GameRules);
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
        const std::string refused = first_days::Play(story, 2);
        EXPECT_EQ(refused, "");
        if (!refused.empty())
            continue;
        EXPECT_EQ(gs.m_dates[CLOCK_NOW].day, 2);
        EXPECT_EQ(gs.m_game_over, 0);
        EXPECT_GT(Living(gs, 1), 0);
    }

    // Under the last rules an index beyond the rules' records passes (it
    // reads an empty record); one beyond its table is refused, the field
    // named.
    int32_t armed = 0;
    while (armed < CHARACTERS_MAX && (gs.m_pers[armed].IsFree() || gs.m_pers[armed].weapons[0].IsEmpty()))
        ++armed;
    ASSERT_LT(armed, CHARACTERS_MAX);
    const std::string person = "person " + std::to_string(armed);
    struct Damage {
        std::function<void(QEL_PERS&)> damage;
        std::string named;
    } damages[] = {
        {[](QEL_PERS& p) { p.weapons[0].type = 14; }, ""},
        {[](QEL_PERS& p) { p.weapons[0].type = 32; },
         "weapon type of weapon slot 0 of " + person + " is 32, not in 0..31"},
        {[](QEL_PERS& p) { p.weapons[0].material = 7; }, ""},
        {[](QEL_PERS& p) { p.weapons[0].material = 32; },
         "material of weapon slot 0 of " + person + " is 32, not in -1..31"},
        {[](QEL_PERS& p) { p.weapons[0].skill = 4; }, ""},
        {[](QEL_PERS& p) { p.type = 13; }, "type of " + person + " is 13, not in -1..12"},
        {[](QEL_PERS& p) { p.feeding_level = 4; }, ""},
        {[](QEL_PERS& p) { p.feeding_level = 5; }, "feeding level of " + person + " is 5, not in 0..4"},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Damage& d : damages) {
        std::memcpy(static_cast<void*>(block.get()), &gs, sizeof gs);
        d.damage(block->m_pers[armed]);
        EXPECT_EQ(FirstBadSaveField(*block, kProfile), d.named);
    }
}

using rules_variants::RulesText;
using rules_variants::RulesVariant;
using rules_variants::ReadRules;
using rules_variants::RulesVariants;

// For every params.xml the rules reader takes, every block the game makes
// passes the save check and loads back: each variant of the sample's rules
// (RulesVariants) read by the reader, then a new campaign played through
// its first hunt and two days on the map (first_days.h: two meals, four
// half days of events and gathering, the shop and the hire pool renewed
// twice), checked every game hour and saved and loaded back every day.
TEST_F(SaveCheckCampaign, EveryCampaignUnderAnyRulesTheReaderTakesSavesAndLoadsBack)
{
    const std::string story = first_days::TutorialStoryWithAWolf();
    for (const RulesVariant& v : RulesVariants()) {
        ResetGameParams();
        std::string text = v.text;
        ASSERT_TRUE(LoadGameParamsFromText(text.data())) << v.what;
        EXPECT_EQ(first_days::Play(story, 2, first_days::Saves::EveryDay), "") << "rules: " << v.what;
    }
}

namespace {

// Loads a save made under other rules and plays a day under the loaded ones
// (first_days::PlayDays): empty, or where it was refused.
std::string LoadAndPlayADay(const std::filesystem::path& save)
{
    const std::string why = first_days::LoadSave(GameState(), save);
    return why.empty() ? first_days::PlayDays(1) : "the save under the new rules: " + why;
}

// Suites of their own, so that the two directions run side by side.
class SampleSaveUnderOtherRules : public SaveCheckCampaign {};
class VariantSavesUnderTheSampleRules : public SaveCheckCampaign {};

} // namespace

// A campaign of the sample's rules, its first hunt won and a day played
// (a person of the tribe at feeding level 4, as the sample's best meal
// leaves him, and one of its events queued by name), saved; then each variant of the rules (RulesVariants) read
// in their place, as a modder's edit between a save and a load makes them:
// the save loads and the campaign plays a day under them, checked as the
// generator checks.
TEST_F(SampleSaveUnderOtherRules, LoadsAndPlaysADayUnderEveryVariant)
{
    const std::string story = first_days::TutorialStoryWithAWolf();
    const std::string sample = RulesText().Text();
    ASSERT_EQ(ReadRules(sample), "");
    ASSERT_EQ(first_days::Play(story, 1, first_days::Saves::EveryDay), "");
    CZGameState& gs = GameState();
    int32_t fed = 0;
    while (fed < CHARACTERS_MAX && (gs.m_pers[fed].IsFree() || gs.m_pers[fed].brood != gs.m_playable_brood))
        ++fed;
    ASSERT_LT(fed, CHARACTERS_MAX);
    gs.m_pers[fed].feeding_level = 4;
    // The save is made while the queue holds the sample's event by name, as
    // the world queues an event it places: rules that lack the event (or
    // every event) still load it.
    gs.m_queue.ClearGameEventQueue();
    ASSERT_TRUE(gs.m_queue.PushGameEventText("berry_season", 3, 4));
    ASSERT_TRUE(first_days::HoldsNamedRecord(gs));
    const std::filesystem::path save = first_days::SaveFilePath("sample");
    ASSERT_EQ(first_days::WriteSave(gs, save), "");
    for (const RulesVariant& v : RulesVariants()) {
        ASSERT_EQ(ReadRules(v.text), "") << v.what;
        EXPECT_EQ(LoadAndPlayADay(save), "") << "saved under the sample's rules, loaded under: " << v.what;
    }
    std::filesystem::remove(save);
}

// Each variant of the rules to the sample's: a campaign begun under the
// variant, its first hunt won and a day played, saved; then the sample's
// rules read in their place: the save loads and plays a day under them.
TEST_F(VariantSavesUnderTheSampleRules, EachLoadsAndPlaysADay)
{
    const std::string story = first_days::TutorialStoryWithAWolf();
    const std::string sample = RulesText().Text();
    const std::filesystem::path save = first_days::SaveFilePath("variant");
    for (const RulesVariant& v : RulesVariants()) {
        ASSERT_EQ(ReadRules(v.text), "") << v.what;
        const std::string made = first_days::Play(story, 1, first_days::Saves::EveryDay);
        EXPECT_EQ(made, "") << "rules: " << v.what;
        if (!made.empty())
            continue;
        ASSERT_EQ(first_days::WriteSave(GameState(), save), "") << v.what;
        ASSERT_EQ(ReadRules(sample), "");
        EXPECT_EQ(LoadAndPlayADay(save), "") << "saved under: " << v.what << ", loaded under the sample's rules";
    }
    std::filesystem::remove(save);
}

// A save of the sample campaign (its first hunt won and a day played, the
// stocks full) loaded under the sample's rules with every <feeding> record
// deleted: the tribe eats by the reader's five stand-in levels and lives
// through the next day's two meals, every person fed at the top level;
// under the same rules a tribe with nothing to eat still starves.
TEST_F(SampleSaveUnderOtherRules, ATribeUnderRulesWithoutFeedingLevelsEatsAndLives)
{
    const std::string story = first_days::TutorialStoryWithAWolf();
    ASSERT_EQ(ReadRules(RulesText().Text()), "");
    ASSERT_EQ(first_days::Play(story, 1, first_days::Saves::EveryDay), "");
    const std::filesystem::path save = first_days::SaveFilePath("no_feeding");
    ASSERT_EQ(first_days::WriteSave(GameState(), save), "");

    ASSERT_EQ(ReadRules(RulesText().Keep("feeding", 0).Text()), "");
    ASSERT_EQ(g_GameRules.feeding_count, 0);
    CZGameState& gs = GameState();
    ASSERT_EQ(first_days::LoadSave(gs, save), "");
    std::filesystem::remove(save);
    const int32_t brood = gs.m_playable_brood;
    const int32_t tribe = Living(gs, brood);
    ASSERT_GT(tribe, 0);
    for (float s : gs.m_stocks)
        EXPECT_GT(s, 200.0f);
    const GameDate meal = gs.m_dates[CLOCK_NEXT_MEAL];
    EXPECT_EQ(first_days::PlayDays(1), "");
    EXPECT_FALSE(gs.m_dates[CLOCK_NEXT_MEAL] == meal) << "no meal was eaten";
    EXPECT_EQ(gs.m_game_over, 0);
    EXPECT_EQ(Living(gs, brood), tribe);
    for (const QEL_PERS& p : gs.m_pers) {
        if (!p.IsFree() && p.brood == brood) {
            EXPECT_EQ(p.feeding_level, 4) << p.index;
        }
    }

    // Nothing left to eat, and a satiety of 25: the next meal leaves 16.7,
    // below the stand-ins' level 1 (20), and the tribe starves.
    MealOfHunger(gs, {});
    for (QEL_PERS& p : gs.m_pers)
        if (!p.IsFree() && p.brood == brood)
            p.params[PARAM_SATIETY] = 25.0f;
    PlayToTheEnd(gs);
    EXPECT_EQ(Living(gs, brood), 0);
    EXPECT_EQ(gs.m_game_won, 0);
}
