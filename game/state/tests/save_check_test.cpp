// The save check on a block of the sample campaign under way: each field a
// damaged block may hold out of its range is named, and what the game
// itself writes, under these rules or others, passes.
#include "game/state/tests/save_game_fixture.h"

#include <climits>

using namespace save_game_test;

namespace {

// A suite of its own, run beside the save-game tests.
class SaveCheckTest : public SaveGameTest {};

} // namespace

// Each field a damaged block may hold out of its range, one at a time: the
// check names it (in block order, the first one).
TEST_F(SaveCheckTest, TheSaveCheckNamesTheFirstBadField)
{
    CZGameState& gs = GameState();
    // Every clock field sits at the top of the range the check allows (day 0..27, hour 0..23,
    // minute up to 59), so the sound block already lies on the edges that the cases below step one
    // past.
    gs.m_dates[CLOCK_NOW] = GameDate{3, 1, 27, 23, 59}; // 28 February
    // With two events counted, event 1 lies inside the count, so its territory count of 16 here is
    // checked and passes at the top of 0..16, while the case that sets 17 is refused.
    gs.m_event_count = 2;
    gs.m_events[1].territory_count = 16;
    // A heap block is used for the sound copy; each case is restored from it, so the block is
    // copied whole, byte for byte.
    const auto sound = std::make_unique<CZGameState>();
    std::memcpy(static_cast<void*>(sound.get()), &gs, sizeof gs);
    // The undamaged copy must name nothing; otherwise each case below could report a field it
    // never touched, and the prefix match would then test the wrong thing.
    ASSERT_EQ(FirstBadSaveField(*sound, "Default"), "");
    using Damage = std::function<void(CZGameState&)>;
    // Each case pairs one damage with the text the check's answer must begin with.
    struct Case {
        Damage damage;
        // This is a prefix only: several texts stop before the ", not in a..b" part, so they pass
        // whatever range the check reports.
        const char* named;
    } cases[] = {
        {[](CZGameState& b) { b.m_player_store.count = 1025; }, "item count of the player's store is 1025, not in 0..1024"},
        {[](CZGameState& b) { b.m_cells[200].count = -3; }, "item count of cell store 200 is -3"},
        {[](CZGameState& b) { b.m_cells[17].level_id = 11; }, "level of cell store 17 is 11, not in 0..10"},
        {[](CZGameState& b) { b.m_char_count = 1025; }, "person count is 1025, not in 0..1024"},
        {[](CZGameState& b) { b.m_active_state = 0; }, "active state is 0, not in 1..6"},
        {[](CZGameState& b) { b.m_active_state = 7; }, "active state is 7"},
        {[](CZGameState& b) { b.m_sel_y = -1; }, "selected cell y is -1, not in 0..15"},
        {[](CZGameState& b) { b.m_sel_x = 16; }, "selected cell x is 16"},
        {[](CZGameState& b) { b.m_sel_pers = 1024; }, "selected person is 1024, not in -1..26"},
        {[](CZGameState& b) { b.m_sel_pers = 27; }, "selected person is 27, not in -1..26"},
        {[](CZGameState& b) { b.m_playable_brood = 5; }, "playable brood is 5, not in 0..4"},
        {[](CZGameState& b) { b.m_dates[1].month = 12; }, "clock 1 month is 12, not in 0..11"},
        {[](CZGameState& b) { b.m_dates[0].day = 28; }, "clock 0 day is 28, not in 0..27"},
        {[](CZGameState& b) { b.m_dates[2].hour = 24; }, "clock 2 hour is 24, not in 0..23"},
        {[](CZGameState& b) { b.m_dates[3].minute = 60; }, "clock 3 minute is 60"},
        {[](CZGameState& b) { b.m_cell_events[3 * 16 + 4] = 128; }, "event of cell (3, 4) is 128, not in -1..127"},
        {[](CZGameState& b) { b.m_event_count = 129; }, "event count is 129, not in 0..128"},
        {[](CZGameState& b) { b.m_event_count = -1; }, "event count is -1, not in 0..128"},
        {[](CZGameState& b) { b.m_events[1].territory_count = 17; }, "territory count of event 1 is 17, not in 0..16"},
        {[](CZGameState& b) { b.m_map_states[2].parties.parties[3].member_count = 65; },
         "member count of party 3 of map state 2 is 65, not in 0..64"},
        {[](CZGameState& b) { b.m_map_states[4].tribe = 7; }, "tribe of map state 4 is 7, not in 0..4"},
        {[](CZGameState& b) { b.m_start_x = -2; }, "player start cell x is -2, not in -1..15"},
        {[](CZGameState& b) { b.m_parties.m_current_party = 64; }, "current party of the player is 64, not in -1..63"},
        {[](CZGameState& b) { b.m_parties.parties[0].route_count = 257; },
         "route length of party 0 of the player is 257, not in 0..256"},
        {[](CZGameState& b) { b.m_queue.count = 33; }, "event queue count is 33, not in 0..32"},
        // Two at once: the first in the block is named.
        {[](CZGameState& b) {
             // Both fields are out of range, and the check names the playable brood, so that field
             // lies earlier in the block than the event queue count.
             b.m_queue.count = -1;
             b.m_playable_brood = -1;
         },
         "playable brood is -1"},
    };
    // One scratch block is reused by every case.
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        // The block is refreshed from the sound copy before each damage, so exactly one case's
        // changes are present when the check runs.
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof gs);
        c.damage(*block);
        // "Default" is the profile whose folder the block is taken to come from; it matches
        // m_profile as SetUp wrote it.
        const std::string named = FirstBadSaveField(*block, "Default");
        // rfind with position 0 only matches at the start, so this holds exactly when the answer
        // begins with the expected text. On failure, both the answer and the expectation are
        // printed.
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
    // Leaves the shared state cleared after the clock and event edits above.
    gs.ClearState();
}

// A save the game wrote of a campaign under way, then each field a damaged
// file may hold with a value no game writes, one at a time: the check
// refuses it and names the field.
TEST_F(SaveCheckTest, TheSaveCheckRefusesWhatNoGameWritesInAnyField)
{
    // Fills the state with a moving party, event 1 on cell (5, 6), two queued records and some
    // stocks, so the fields the cases damage hold real values.
    CampaignUnderWay();
    scene.save_slot = 4;
    // The block is written by the game's own save and read back through the load's checks, so the
    // baseline is exactly what the game writes, not a hand-made block.
    ASSERT_EQ(SaveGame(scene), SaveOutcome::kWritten);
    const auto sound = std::make_unique<CZGameState>();
    ASSERT_TRUE(LoadsBack(profile / "savegame_004.sav", *sound));
    // If the game's own save failed the check, every case below would report that field instead of
    // its own.
    ASSERT_EQ(FirstBadSaveField(*sound, "Default"), "");
    // This is the count of person records ever taken at save time. The case that copies person 0
    // into record 900, past this count, is refused with this number in its text.
    const int32_t taken = sound->m_char_count;
    // The nan and inf values reach the float cases through lambdas that capture by reference.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Damage = std::function<void(CZGameState&)>;
    struct Case {
        Damage damage;
        // This is a std::string here, not a const char*, because one expected text is built at run
        // time with std::to_string.
        std::string named;
    } cases[] = {
        // Persons.
        {[](CZGameState& b) { std::memset(static_cast<void*>(b.m_pers), 0, sizeof b.m_pers); },
         "own index of person 1 is 0, not in 1..1"},
        {[](CZGameState& b) { b.m_pers[4].params[PARAM_LIFE] = -2e9f; },
         "parameter 0 of person 4 is -2e+09, not in -1e+09..1e+09"},
        {[](CZGameState& b) { b.m_pers[2].type = 13; }, "type of person 2 is 13, not in -1..12"},
        {[&](CZGameState& b) { b.m_pers[900] = b.m_pers[0]; },
         "person 900 is taken, but only " + std::to_string(taken) + " records were ever taken"},
        {[](CZGameState& b) { b.m_pers[5].index = 7; }, "own index of person 5 is 7, not in 5..5"},
        {[](CZGameState& b) { b.m_pers[5].brood = 7; }, "brood of person 5 is 7, not a tribe 0..4"},
        {[](CZGameState& b) { b.m_pers[5].cell_x = 16; }, "cell x of person 5 is 16, not in -1..15"},
        {[](CZGameState& b) { b.m_pers[5].cell_y = -1073741824; }, "cell y of person 5 is -1073741824"},
        {[](CZGameState& b) { b.m_pers[5].feeding_level = 9; }, "feeding level of person 5 is 9, not in 0..4"},
        {[](CZGameState& b) { b.m_pers[5].SetParamInt(PARAM_WEAPON_SLOT, 3); },
         "weapon slot of person 5 is 3, not in 0..2"},
        {[&](CZGameState& b) { b.m_pers[5].params[PARAM_WOUND] = nan; }, "parameter 10 of person 5 is nan"},
        {[](CZGameState& b) { b.m_pers[5].params[PARAM_SATIETY] = 3e9f; },
         "parameter 17 of person 5 is 3e+09, not in -1e+09..1e+09"},
        {[&](CZGameState& b) { b.m_pers[5].params[PARAM_MEAT_SATISFACTION] = -inf; },
         "parameter 6 of person 5 is -inf"},
        {[&](CZGameState& b) { b.m_pers[5].multipliers[3] = inf; }, "multiplier 3 of person 5 is inf"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].type = 40; },
         "weapon type of weapon slot 0 of person 5 is 40, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].type = 32; },
         "weapon type of weapon slot 0 of person 5 is 32, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].skill = 32; },
         "skill of weapon slot 0 of person 5 is 32, not in -1..31"},
        // Stores.
        {[](CZGameState& b) {
             // The type and count are set so that item 0 lies within the store's count; only then
             // is its material of 99 checked and refused.
             b.m_cells[30].items[0].type = 1;
             b.m_cells[30].items[0].material = 99;
             b.m_cells[30].count = 1;
         },
         "material of item 0 of cell store 30 is 99, not in -1..31"},
        {[&](CZGameState& b) { b.m_cells[31].fish = nan; }, "fish of cell store 31 is nan"},
        // The end of the campaign against the persons left: won with other
        // tribes on the map, lost with the tribe at home in its cave.
        {[](CZGameState& b) {
             // The won flag is set while tribe 0 still has person 0 on the map, so the check
             // refuses the win and names that person.
             b.m_game_over = 1;
             b.m_game_won = 1;
         },
         "game-won flag is 1, but person 0 of tribe 0 is left"},
        {[](CZGameState& b) {
             // Every person of a brood other than 1 (the player's tribe from SetUp) and 3 is
             // freed. The win is still refused, now naming person 18 of tribe 3.
             for (QEL_PERS& p : b.m_pers)
                 if (p.brood != 1 && p.brood != 3)
                     p.type = -1;
             // The flags are set only after the persons are cleared, so the check sees the final
             // census.
             b.m_game_over = 1;
             b.m_game_won = 1;
         },
         "game-won flag is 1, but person 18 of tribe 3 is left"},
        {[](CZGameState& b) { b.m_game_over = 1; },
         "game-over flag is 1 and the game-won flag 0, but the player's tribe 1 has persons left and nobody took its "
         "home cave (12, 5)"},
        {[](CZGameState& b) {
             // The start cell is put on the home cave (12, 5), where SetUp placed the tribe. Only
             // the message's opening is required, which the previous case's longer text shares.
             b.m_start_x = 12, b.m_start_y = 5; // as a new game starts
             b.m_game_over = 1;
         },
         "game-over flag is 1 and the game-won flag 0"},
        {[](CZGameState& b) { b.m_game_won = 1; }, "game-won flag is 1, not in 0..0"},
        {[](CZGameState& b) { b.m_game_over = 2; }, "game-over flag is 2, not in 0..1"},
        // Events.
        {[](CZGameState& b) {
             // Both coordinates are out of range; x comes first and is the one named.
             b.m_events[1].cell_x = 1073741824;
             b.m_events[1].cell_y = -1073741824;
         },
         "cell x of event 1 is 1073741824, not in -1..15"},
        {[](CZGameState& b) { std::strcpy(b.m_events[1].name, "../../../../../../etc/passwd"); },
         "name of event 1 is \"../../../../../../etc/passwd\", a story file outside the game's folder"},
        {[](CZGameState& b) { std::strcpy(b.m_events[0].name, "/etc/passwd"); },
         "name of event 0 is \"/etc/passwd\", a story file outside"},
        {[](CZGameState& b) { std::strcpy(b.m_events[0].name, "stories\\..\\..\\x"); },
         "name of event 0 is \"stories\\..\\..\\x\", a story file outside"},
        {[](CZGameState& b) { std::memset(b.m_events[0].name, 'w', sizeof b.m_events[0].name); },
         "name of event 0 runs past its field"},
        {[](CZGameState& b) { std::memset(b.m_events[1].marker, 's', sizeof b.m_events[1].marker); },
         "marker of event 1 runs past its field"},
        {[](CZGameState& b) { b.m_events[1].state = 5; }, "state of event 1 is 5, not in 0..2"},
        {[](CZGameState& b) { b.m_events[0].time = -1; }, "time of event 0 is -1, not in 0..8784000"},
        {[](CZGameState& b) {
             // 2147483647 is the largest int32 value, far past the ±1000000000 the check allows
             // for a price.
             b.m_pers[5].weapons[0].price[2] = 2147483647;
         },
         "price 2 of weapon slot 0 of person 5 is 2147483647, not in -1000000000..1000000000"},
        {[&](CZGameState& b) { b.m_events[1].probability = nan; }, "probability of event 1 is nan"},
        {[](CZGameState& b) { b.m_events[1].end.month = 12; }, "end of event 1 month is 12"},
        {[](CZGameState& b) { b.m_cell_events[3 * 16 + 4] = 2; }, "event of cell (3, 4) is 2, not in -1..1"},
        // The profile the save was found in.
        {[](CZGameState& b) { std::strcpy(b.m_profile, "Evil"); },
         "profile is \"Evil\", not \"Default\" whose folder holds it"},
        {[](CZGameState& b) { std::strcpy(b.m_profile, "../../x"); }, "profile is \"../../x\""},
        // Stocks.
        {[&](CZGameState& b) { b.m_stocks[STOCK_MEAT] = nan; }, "stock of meat is nan, not in -1e+09..1e+09"},
        {[](CZGameState& b) { b.m_stocks[STOCK_FISH] = -5e9f; }, "stock of fish is -5e+09"},
        {[](CZGameState& b) { b.m_stocks[STOCK_ROOTS] = 3e9f; }, "stock of roots is 3e+09"},
        // Parties.
        {[](CZGameState& b) { b.m_parties.parties[0].members[1] = 5000; },
         "member 1 of party 0 of the player is 5000, not in 0..1023"},
        {[](CZGameState& b) {
             // The member count is raised to 1 so that member 0 is counted and its -3 is checked.
             b.m_map_states[3].parties.parties[2].member_count = 1;
             b.m_map_states[3].parties.parties[2].members[0] = -3;
         },
         "member 0 of party 2 of map state 3 is -3"},
        {[](CZGameState& b) { b.m_parties.parties[0].active = 7; }, "active flag of party 0 of the player is 7"},
        {[&](CZGameState& b) { b.m_parties.parties[0].position.y = nan; },
         "position of party 0 of the player is (1500, nan, 0), not a place in the world"},
        {[&](CZGameState& b) { b.m_parties.parties[0].route[0].x = -inf; },
         "route step 0 of party 0 of the player is (-inf, 5, 0)"},
        {[](CZGameState& b) { std::strcpy(b.m_parties.parties[0].totem_name, "../totem"); },
         "totem of party 0 of the player is \"../totem\", not a plain name"},
        {[](CZGameState& b) { b.m_map_states[1].dates[2].hour = 30; }, "map state 1 date 2 hour is 30"},
        // The queue.
        {[](CZGameState& b) { b.m_queue.records[0].kind = 9; }, "kind of queued record 0 is 9, not in 1..2"},
        {[](CZGameState& b) { std::memset(b.m_queue.records[0].name, 'a', kEventQueueNameSize); },
         "name of queued record 0 runs past its field"},
        {[](CZGameState& b) { b.m_queue.records[1].x = -1; }, "cell x of queued record 1 is -1, not in 0..15"},
        {[](CZGameState& b) { b.m_queue.records[1].x2 = 99; }, "second cell x of queued record 1 is 99"},
        {[](CZGameState& b) { b.m_queue.records[1].running = 2; }, "running flag of queued record 1 is 2"},
    };
    // The loop is the same as in the first test: restore, damage one thing, and compare the
    // answer's prefix.
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.damage(*block);
        const std::string named = FirstBadSaveField(*block, "Default");
        // A case whose text is longer than the answer, or that matches later in it, fails here.
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
}

// What the game itself leaves in the fields the check bounds by the end of a
// campaign passes, and so does what a campaign made under other rules holds:
// every name it queues (the game's own and any event's), events, weapons,
// persons and feeding levels the loaded rules lack, and each way a campaign
// ends as the game ends one.
TEST_F(SaveCheckTest, TheSaveCheckLetsThroughWhatTheGameQueuesAndEveryEndItDecides)
{
    CampaignUnderWay();
    scene.save_slot = 4;
    ASSERT_EQ(SaveGame(scene), SaveOutcome::kWritten);
    // The baseline is read back through the load's checks, as in the previous test.
    const auto sound = std::make_unique<CZGameState>();
    ASSERT_TRUE(LoadsBack(profile / "savegame_004.sav", *sound));
    // This frees the persons the case does not want: those of brood 1 unless mine is true, and
    // every other brood's unless others is true. Records already free are left alone.
    auto leave = [](CZGameState& b, bool mine, bool others) {
        // IsFree records are skipped, so only persons already on the map change.
        for (QEL_PERS& p : b.m_pers)
            if (!p.IsFree() && (p.brood == 1 ? !mine : !others))
                p.type = -1;
    };
    using Change = std::function<void(CZGameState&)>;
    // Here what is only a label for the failure message; the expected answer is always the empty
    // string.
    struct Case {
        const char* what;
        Change change;
    } cases[] = {
        {"every name the game queues",
         [](CZGameState& b) {
             // The queue is emptied first. The 29 names plus one integer record make 30 entries,
             // within the 0..32 the check allows for the queue count.
             b.m_queue.ClearGameEventQueue();
             for (const char* name :
                  {"hungry_dead", "hungry", "meat_less_100", "fish_less_100", "root_less_100", "berry_less_100",
                   "meat_less_zero", "fish_less_zero", "root_less_zero", "berry_less_zero", "arrive",
                   "arrive_on_battle", "under_attack", "see_enemy", "enemy", "see_cave_deers", "see_cave_bears",
                   "see_cave_wolfs", "see_cave_mamonts", "see_cave_leopards", "take_deers_base", "take_bears_base",
                   "take_wolfs_base", "take_mam_base", "take_leo_base", "congrat", "loser", "wolf_pack",
                   "berry_season_lost"})
                 ASSERT_TRUE(b.m_queue.PushGameEventText(name, -1, -1)) << name;
             // Cells (0, 15) sit at both ends of 0..15; the second cell is -1, as in the text
             // records above.
             ASSERT_TRUE(b.m_queue.PushGameEventInts(0, 15, -1, -1));
         }},
        {"names other rules' events give the queue",
         [](CZGameState& b) {
             b.m_queue.ClearGameEventQueue();
             // Queued names are accepted whatever they hold: empty, Cyrillic, or path-like. This
             // differs from event names, where a path leading outside the game's folder is
             // refused.
             for (const char* name : {"mammoth_feast", "mammoth_feast_lost", "wolf_pack_lost_lost", "", Ru("ягоды"),
                                      "events/berry_season", "../../../../etc/passwd_lost"})
                 ASSERT_TRUE(b.m_queue.PushGameEventText(name, -1, -1)) << name;
         }},
        {"events of other rules: more of them, names, markers and territories the loaded rules lack",
         [](CZGameState& b) {
             // Fills every event record; from 2 on, records alternate as copies of events 0 and 1.
             b.m_event_count = kGameEventCapacity;
             for (int32_t k = 2; k < kGameEventCapacity; ++k)
                 b.m_events[k] = b.m_events[k % 2];
             std::strcpy(b.m_events[0].name, "mammoth_feast");
             std::strcpy(b.m_events[2].name, "events/berry_season");
             // Event 3 gets an empty name, which also passes.
             b.m_events[3].name[0] = '\0';
             std::strcpy(b.m_events[0].marker, "..\\sign");
             b.m_events[0].territory[0] = 11;
             b.m_events[1].territory[0] = -7;
             // Event 1's territory count is put at the capacity, the top of its range.
             b.m_events[1].territory_count = kEventTerritoryCapacity;
             // The allowed event index of a cell follows the event count: with 2 events it was
             // -1..1, so with the full capacity the last index, capacity - 1, is in range.
             b.m_cell_events[CellIndexXY(9, 9)] = kGameEventCapacity - 1;
         }},
        {"weapons, persons and feeding levels of larger rules",
         [](CZGameState& b) {
             // The values are bounded by the block's capacities, not by the loaded rules:
             // SampleRules sets 15 weapons and 5 feeding levels, and type 31 and skill 31 still
             // pass.
             QEL_PERS& p = b.m_pers[5];
             p.weapons[0].type = 31;
             p.weapons[1] = p.weapons[0];
             p.weapons[1].material = 31;
             p.weapons[1].skill = 31;
             p.feeding_level = kFeedingLevelCapacity - 1;
             b.m_pers[6].type = PERS_TYPE_COUNT - 1;
             // The same weapon is placed in the player's store, and its count is raised to at
             // least 1 so item 0 is counted.
             b.m_player_store.items[0] = p.weapons[1];
             b.m_player_store.count = std::max(b.m_player_store.count, 1);
         }},
        {"numbers of other rules: below zero, and as large as the screens show",
         [](CZGameState& b) {
             // Negative values and large values pass as long as they stay within the ±1e9 the
             // check allows for parameters and stocks.
             b.m_pers[5].params[PARAM_LIFE] = -20.0f;
             b.m_pers[5].params[PARAM_SATIETY] = 250.0f;
             b.m_pers[5].params[PARAM_MEAT_SATISFACTION] = -1.0f;
             b.m_pers[6].params[PARAM_STAMINA] = 1e9f;
             b.m_stocks[STOCK_FISH] = -5.0f;
             b.m_cells[30].meat = -1e9f;
         }},
        {"years at the int range's ends (a clock that ran past the last goes on from the first)",
         [](CZGameState& b) {
             // Years take any int value, from INT_MAX to INT_MIN, with no bound.
             b.m_dates[0].year = INT_MAX;
             b.m_dates[1].year = INT_MIN;
             // Day 28 of month 1 passes here although the first test refused day 28 on clock 0.
             // That refusal was a day of 28 with the month left at 0; here the month is 1 in a
             // leap year.
             b.m_dates[2] = GameDate{-4, 1, 28, 23, 59}; // 29 February of a leap year below zero
             b.m_map_states[3].dates[0].year = -7;
         }},
        {"won, the other tribes gone (the hire pool and a herd are no tribe)",
         [&](CZGameState& b) {
             // Only the player's tribe is left. Then person 0 becomes a brood -1 warrior off the
             // map and person 1 a wolf of brood 14; neither brood is a tribe 0..4, so the win
             // stands.
             leave(b, true, false);
             b.m_pers[0].type = PERS_WARRIOR_1, b.m_pers[0].brood = -1, b.m_pers[0].cell_x = b.m_pers[0].cell_y = -1;
             b.m_pers[1].type = PERS_WOLF, b.m_pers[1].brood = 14;
             b.m_game_over = b.m_game_won = 1;
         }},
        {"won, and the tribe's last persons starved in the same tick",
         [&](CZGameState& b) {
             // Nobody is left at all, and the win is still accepted.
             leave(b, false, false);
             b.m_game_over = b.m_game_won = 1;
         }},
        {"lost, nobody of the tribe left",
         [&](CZGameState& b) {
             // Only other tribes are left, so a loss with the won flag 0 is consistent.
             leave(b, false, true);
             b.m_game_over = 1;
         }},
        {"lost, someone of another tribe in the home cave",
         [](CZGameState& b) {
             // Person 7 is moved onto the home cave (12, 5), so the cave counts as taken and the
             // loss is accepted.
             b.m_pers[7].cell_x = 12, b.m_pers[7].cell_y = 5;
             b.m_game_over = 1;
         }},
        {"lost, a battle fought in the home cave since the cave was judged, its attackers killed",
         [](CZGameState& b) {
             // This is the start cell and game-over flag that the earlier test refuses; the only
             // other change is m_counters[2], and with it the block passes.
             b.m_start_x = 12, b.m_start_y = 5;
             b.m_counters[2] = 2;
             b.m_game_over = 1;
         }},
    };
    // One scratch block serves every case, refreshed from the read-back save each time.
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.change(*block);
        // Any text at all is a failure, reported with the case's label.
        EXPECT_EQ(FirstBadSaveField(*block, "Default"), "") << c.what;
    }
}
