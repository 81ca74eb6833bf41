/*
 * Drives the global map's per-tick world update and the helpers it calls: the clock and its
 * timers, feeding, regrowth and gathering, event placement with map signs, the queue of lessons
 * and battles, cave reveals and cell owners. WorldTest layers the tutorial fixture with MapWorld's
 * test world and saves the feeding levels and event count of the global rules, which TearDown
 * restores. Each test starts from zeroed dates, empty stocks and totals, only dolmen 0 set, and
 * the global map active. The light watch counts the lighting settings each tick makes and keeps
 * the last hour set. Tests call UpdateGameWorld or one helper, then read the shared state, the
 * queue's names and the captured log.
 */
#include "game/map/game_events.h"
#include "game/map/map_refresh.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/map/tests/map_test_world.h"
#include "game/map/world_tick.h"
#include "game/rules/arena_state.h"
#include "game/tutorial/tests/tutorial_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tutorial_test::LogCapture;

// Both bases work on the same global game state, so the tutorial fixture's SetUp runs first and
// its TearDown last.
class WorldTest : public tutorial_test::TutorialTest, public MapWorld {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        // Save runs before the rules and state are changed below, and Restore runs only after
        // TearDown has undone those changes.
        Save();
        std::memcpy(savedFeeding_, g_GameRules.feeding, sizeof savedFeeding_);
        savedFeedingCount_ = g_GameRules.feeding_count;
        savedEvents_ = g_GameRules.event_count;
        // Satiety levels: below 5 starved, below 70 hungry, fed from 70.
        const float levels[3] = {0.0f, 5.0f, 70.0f};
        for (int32_t k = 0; k < 3; ++k)
            g_GameRules.feeding[k].value = levels[k];
        // Only three levels are used; whatever the rules held before comes back in TearDown.
        g_GameRules.feeding_count = 3;
        CZGameState& gs = GameState();
        // Zeroed dates put the clock and every timer at the start, so the first tick finds each
        // timer due.
        for (GameDate& d : gs.m_dates)
            d = GameDate{};
        // Empty stocks are why the first tick queues the four *_less_zero lessons.
        std::memset(gs.m_stocks, 0, sizeof gs.m_stocks);
        std::memset(gs.m_won_totals, 0, sizeof gs.m_won_totals);
        std::memset(gs.m_dolmens, 0, sizeof gs.m_dolmens);
        // Only dolmen 0 is set; ASeenCaveIsReportedOnce expects a reveal to set dolmen 1.
        gs.m_dolmens[0] = 1;
        gs.m_game_over = 0;
        // The tick does nothing in other states (see NothingMovesOutsideTheMap).
        gs.SetActiveState(STATE_GLOBAL_MAP);
        light.Start();
    }
    void TearDown() override
    {
        light.Stop();
        std::memcpy(g_GameRules.feeding, savedFeeding_, sizeof savedFeeding_);
        g_GameRules.feeding_count = savedFeedingCount_;
        g_GameRules.event_count = savedEvents_;
        // Event() grows the state's own event table, so its count is cleared here as well as the
        // rules' count being restored.
        GameState().m_event_count = 0;
        Restore();
        // The world's records are left as new ones (not the fixture's 0xFF
        // fill) for the tests that follow.
        for (QEL_PERS& p : GameState().m_pers)
            p.Construct();
        GameState().m_char_count = 0;
        std::memset(GameState().m_dolmens, 0, sizeof GameState().m_dolmens);
        std::memset(GameState().m_tribe_flags, 0, sizeof GameState().m_tribe_flags);
        std::memset(GameState().m_attack_flags, 0, sizeof GameState().m_attack_flags);
        TutorialTest::TearDown();
    }
    // A map event of the playable brood's neighbourhood.
    int32_t Event(const char* name, const char* marker, float probability, std::vector<int32_t> territory)
    {
        CZGameState& gs = GameState();
        // The returned index is the event's slot, which tests use with m_events and the cell event
        // table.
        const int32_t i = gs.m_event_count++;
        GameEvent& e = gs.m_events[i];
        e.Construct();
        std::strncpy(e.name, name, sizeof e.name - 1);
        std::strncpy(e.marker, marker, sizeof e.marker - 1);
        e.probability = probability;
        // Every event lasts 24 hours from its placement; the seeded test checks this through an
        // end day of 1.
        e.time = 24;
        // Territory values are cell levels as set by SetLevel; in the seeded test an event with
        // territory 3 lands only on level 3 cells.
        for (int32_t t : territory)
            e.territory[e.territory_count++] = t;
        return i;
    }
    std::vector<std::string> Queue()
    {
        std::vector<std::string> out;
        const GameEventQueue& q = GameState().m_queue;
        // Reads only the queue's valid records, in queue order.
        for (int32_t k = 0; k < q.ValidCount(); ++k)
            out.push_back(q.records[k].name);
        return out;
    }
    // A person of the world fixture who is alive (life 50, no wound).
    int32_t Alive(int32_t type, int32_t brood, int32_t x, int32_t y)
    {
        // Life 50 with wound 1 gives a positive effective life, which is checked here because a
        // plain Person need not be alive.
        const int32_t p = Person(type, brood, x, y);
        QEL_PERS& r = GameState().m_pers[p];
        r.SetPersParam(PARAM_LIFE, 50.0f);
        r.SetPersParam(PARAM_WOUND, 1.0f);
        EXPECT_GT(r.GetPersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
        return p;
    }
    int32_t Fed(int32_t x, int32_t y, float meal)
    {
        // Type 2 in brood 0, the tribe that eats from the stocks; all four meals are set alike, so
        // each stock loses the same amount.
        const int32_t p = Person(2, 0, x, y);
        QEL_PERS& r = GameState().m_pers[p];
        for (int32_t id : {PARAM_FISH_MEAL, PARAM_BERRY_MEAL, PARAM_MEAT_MEAL, PARAM_ROOT_MEAL})
            r.SetPersParam(id, meal);
        // Satiety starts at 0, so after FeedTribe it holds only what this meal gave.
        r.params[PARAM_SATIETY] = 0.0f;
        return p;
    }

    // Counts the lighting settings the tick makes and keeps the last hour set.
    HourWatch light;
    FeedingLevel savedFeeding_[kFeedingLevelCapacity];
    int32_t savedFeedingCount_ = 0;
    int32_t savedEvents_ = 0;
};

TEST(WorldSteps, EighteenMillisecondsMakeAStepOnlyOnceExceeded)
{
    struct Case {
        int32_t before, frame, steps, after;
    } cases[] = {
        {0, 18, 0, 18}, {0, 37, 2, 1}, {18, 1, 1, 1}, {0, 0, 0, 0}, {5, -40, 0, 5}, {0, 19, 1, 1}, {0, 180, 9, 18},
    };
    // A step is taken for each whole 18 ms the accumulator exceeds. For example, 0 + 37 gives two
    // steps and leaves 1; 0 + 18 gives none and keeps 18; 0 + 180 gives nine and keeps 18; a frame
    // of -40 leaves 5 as it was.
    for (const Case& c : cases) {
        int32_t acc = c.before;
        EXPECT_EQ(TakeWorldSteps(acc, c.frame), c.steps) << c.before << " + " << c.frame;
        EXPECT_EQ(acc, c.after) << c.before << " + " << c.frame;
    }
}

TEST(WorldGeometry, CellsOfWorldPointsAndTheirCentres)
{
    struct Case {
        float wx, wy;
        int32_t x, y;
    } cases[] = {
        {-2978.0f, -2992.0f, 0, 0}, {-3173.0f, -3187.0f, 0, 0}, {-2785.0f, -2799.0f, 0, 0},
        {-2784.0f, -2798.0f, 1, 1}, {1690.0f, 509.0f, 12, 9},   {3000.0f, 3000.0f, 15, 15},
    };
    // Cells are 389 units wide, with centres at 389 x - 2978 and 389 y - 2992. Point (1690, 509)
    // is the exact centre of (12, 9); -2785 still lies in cell 0 while -2784 lies in cell 1; -3173
    // and 3000, past the first and last centres, still give cells 0 and 15.
    for (const Case& c : cases) {
        const MapCell k = MapCellOfPoint(c.wx, c.wy);
        EXPECT_EQ(k.x, c.x) << c.wx;
        EXPECT_EQ(k.y, c.y) << c.wy;
    }
    // Round trip: each centre maps back to its own cell.
    for (int32_t x : {0, 7, 15})
        for (int32_t y : {0, 3, 15}) {
            const vec3_t centre = MapCellCentre(x, y);
            EXPECT_FLOAT_EQ(centre.x, 389.0f * float(x) - 2978.0f);
            EXPECT_FLOAT_EQ(centre.y, 389.0f * float(y) - 2992.0f);
            const MapCell back = MapCellOfPoint(centre.x, centre.y);
            EXPECT_EQ(back.x, x);
            EXPECT_EQ(back.y, y);
        }
}

TEST_F(WorldTest, TheFirstTickMovesTheClockAMinuteAndFiresEveryTimer)
{
    // Every timer starts due, so this tick moves each one forward: the next event and the next
    // meal to hour 12, the renewal to day 2.
    UpdateGameWorld();
    const CZGameState& gs = GameState();
    EXPECT_EQ(gs.m_dates[CLOCK_NOW], (GameDate{0, 0, 0, 0, 1}));
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_EVENT], (GameDate{0, 0, 0, 12, 0}));
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_MEAL], (GameDate{0, 0, 0, 12, 0}));
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_RENEWAL], (GameDate{0, 0, 2, 0, 0}));
    // The tick sets the lighting once, to the new time of one minute, which is 1/60 of an hour.
    ASSERT_EQ(light.Settings(), 1u);
    EXPECT_NEAR(light.Hour(), 1.0f / 60.0f, 1.0f / 1024.0f);
    // Seven are in the hire pool after the timers fire; the second tick must add none.
    EXPECT_EQ(CountHirePool(), 7);
    // Empty stocks were reported; the next tick would run those lessons.
    EXPECT_EQ(Queue(), (std::vector<std::string>{"meat_less_zero", "fish_less_zero", "root_less_zero",
                                                 "berry_less_zero"}));
    GameState().m_queue.ClearGameEventQueue();
    // The next tick fires nothing.
    UpdateGameWorld();
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_EVENT], (GameDate{0, 0, 0, 12, 0}));
    EXPECT_EQ(CountHirePool(), 7);
    ASSERT_EQ(light.Settings(), 2u);
    EXPECT_NEAR(light.Hour(), 2.0f / 60.0f, 1.0f / 1024.0f);
}

TEST_F(WorldTest, NothingMovesOutsideTheMap)
{
    // Arena, hiring and halted states leave the clock at zero and set no light.
    for (int32_t state : {STATE_ARENA, STATE_HIRING, STATE_HALTED}) {
        GameState().SetActiveState(state);
        UpdateGameWorld();
        EXPECT_EQ(GameState().m_dates[CLOCK_NOW], GameDate{}) << state;
    }
    EXPECT_EQ(light.Settings(), 0u);
}

TEST_F(WorldTest, MealsTakeFromTheStocksAndQueueTheirLessons)
{
    CZGameState& gs = GameState();
    // meat, fish, berries, roots; balances meat, fish, roots, berries.
    const float stocks[4] = {60.0f, 0.0f, 112.5f, 100.0f};
    std::memcpy(gs.m_stocks, stocks, sizeof stocks);
    const int32_t balance[4] = {-1, -1, -1, 0};
    std::memcpy(gs.m_balance, balance, sizeof balance);
    Fed(5, 5, 1.0f); // 12.5 of each: meat 47.5, fish 0, berries 100, roots 87.5
    // Berries end at exactly 100 and raise no lesson. Meat at 47.5 and roots at 87.5 queue
    // *_less_100, fish at 0 queues fish_less_zero, and hungry comes first.
    FeedTribe(gs);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_MEAT], 47.5f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_FISH], 0.0f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_BERRIES], 100.0f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_ROOTS], 87.5f);
    // Satiety 25 is below the fed level: hungry, once.
    EXPECT_EQ(Queue(), (std::vector<std::string>{"hungry", "meat_less_100", "root_less_100", "fish_less_zero"}));
}

TEST_F(WorldTest, HungryIsQueuedOnceForTheWholeTribe)
{
    CZGameState& gs = GameState();
    const float stocks[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
    std::memcpy(gs.m_stocks, stocks, sizeof stocks);
    for (int32_t k = 0; k < 3; ++k)
        Fed(5, 5, 0.2f); // 2.5 of each: satiety 6.7, hungry
    const int32_t other = Person(2, 1, 6, 6); // another tribe does not eat here
    const float before = gs.m_pers[other].params[PARAM_SATIETY];
    FeedTribe(gs);
    // Three hungry persons queue a single hungry lesson, and meat drops by each one's 2.5.
    EXPECT_EQ(Queue(), (std::vector<std::string>{"hungry"}));
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_MEAT], 1000.0f - 3 * 2.5f);
    EXPECT_EQ(gs.m_pers[other].params[PARAM_SATIETY], before);
}

TEST_F(WorldTest, RegrowthIsLogisticPlusTenAndSafeWithoutAPopulation)
{
    struct Case {
        int32_t amount, population, after;
    } cases[] = {
        {1000, 1000, 1010}, // at its population only the 10 is added
        {0, 1000, 10},
        {500, 1000, 516},   // 500 + 0.024 x 500 x 0.5 + 10 = 516
        {2000, 1000, 1962}, // above it shrinks: 2000 - 48 + 10
        {300, 0, 310},      // no population: the fixed 10 alone
        {300, -5, 310},
    };
    // RegrowAmount adds 0.024 × amount × (1 − amount / population) and then 10, truncated to an
    // integer; a population of 0 or below skips the first term, so 300 becomes 310.
    for (const Case& c : cases)
        EXPECT_EQ(RegrowAmount(c.amount, c.population), c.after) << c.amount << " / " << c.population;

    CZGameState& gs = GameState();
    // Every cell starts at 100 of each resource.
    for (ItemStore& s : gs.m_cells)
        s.fish_population = s.root_population = s.berry_population = s.meat_population = 100;
    g_GameRules.arenas[0].fish_population = 1000;
    g_GameRules.arenas[0].root_population = 0; // the level has no roots
    g_GameRules.arenas[0].berry_population = 1000;
    g_GameRules.arenas[0].meat_population = 1000;
    LogCapture log;
    // With a roots population of 0, each of the 256 cells (16 × 16) has one resource without a
    // population; that total is both returned and logged.
    EXPECT_EQ(RegrowCells(gs), 256);
    EXPECT_NE(log.Text().find("256 cell resources have no population"), std::string::npos);
    const ItemStore& c = *gs.CellResources(3, 4);
    // Roots grow only by the fixed 10, while fish follow the logistic term with population 1000:
    // 100 + 0.024 × 100 × 0.9 + 10.
    EXPECT_EQ(c.root_population, 110);
    EXPECT_EQ(c.fish_population, int32_t(100.0f + 0.024f * 100.0f * 0.9f + 10.0f));
}

TEST_F(WorldTest, GatheringTakesTheHalfDayRateCappedAtTwentyFive)
{
    CZGameState& gs = GameState();
    // The type 2 gathering rates are put back right after GatherResources and before the checks,
    // so a failing check cannot leave them changed.
    const CharacterType saved = g_GameRules.characters[2];
    g_GameRules.characters[2].meat_gathering = 1.0f;
    g_GameRules.characters[2].fish_gathering = 0.5f;
    g_GameRules.characters[2].berry_gathering = 0.0f;
    g_GameRules.characters[2].root_gathering = 1.0f;
    // All cells are emptied so that only cell (5, 5) can yield anything.
    for (ItemStore& s : gs.m_cells)
        s.fish_population = s.root_population = s.berry_population = s.meat_population = 0;
    ItemStore& cell = *gs.CellResources(5, 5);
    cell.meat_population = 4000;   // rate 38: a yield of 38 taken as 25
    cell.fish_population = 2000;   // rate 19 x 0.5 = 9.5
    cell.berry_population = 1000;
    cell.root_population = 100;    // rate 0.95
    const int32_t p = Person(2, 0, 5, 5);
    Person(2, 0, 6, 5);                 // an empty cell
    const int32_t travelling = Person(2, 0, 5, 5);
    gs.m_pers[travelling].map_state = 1; // on its way: gathers nothing
    // The rates come from the cell populations before GatherResources uses them.
    UpdateResourceRates(gs);
    GatherResources(gs);
    g_GameRules.characters[2] = saved;
    ASSERT_GE(p, 0);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_MEAT], 25.0f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_FISH], 9.5f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_BERRIES], 0.0f);
    EXPECT_NEAR(gs.m_stocks[STOCK_ROOTS], 0.95f, 1e-5f);
    // Won totals and cell populations move by whole units: 25 meat leaves 3975, 9.5 fish counts as
    // 9 and leaves 1991, and 0.95 roots takes nothing, leaving 100.
    EXPECT_EQ(gs.m_won_totals[STOCK_MEAT], 25);
    EXPECT_EQ(gs.m_won_totals[STOCK_FISH], 9);
    EXPECT_EQ(cell.meat_population, 3975);
    EXPECT_EQ(cell.fish_population, 1991);
    EXPECT_EQ(cell.root_population, 100);
}

TEST_F(WorldTest, ASeededRandomEventIsPlacedNearThePlayersLand)
{
    CZGameState& gs = GameState();
    // The tribe holds (8, 8); level 3 cells around it.
    for (int32_t x = 6; x <= 10; ++x)
        for (int32_t y = 6; y <= 10; ++y)
            SetLevel(x, y, (x + y) % 2 ? 3 : 4);
    // Level 3 cells are those where x + y is odd. The wolf pack has probability 0 and the bear den
    // 1.0; only the den's placement is checked.
    Event("wolf_pack", "sign_wolf", 0.0f, {3});
    const int32_t taken = Event("bear_den", "sign_bear", 1.0f, {3, 3});
    Person(2, 0, 8, 8);
    // Owners are updated after the person is added, so (8, 8) counts as the tribe's land.
    UpdateCellOwners();
    // Each call resets every event to unplaced and available, clears the cell event table and
    // reseeds with 77, so repeated calls must draw the same cell.
    auto place = [&] {
        for (int32_t k = 0; k < gs.m_event_count; ++k) {
            gs.m_events[k].state = 0;
            gs.m_events[k].availible = 1;
        }
        for (int32_t& e : gs.m_cell_events)
            e = -1;
        EngineRandSeed(77);
        SpawnRandomGameEvent();
        const GameEvent& e = gs.m_events[taken];
        return std::vector<int32_t>{e.state, e.cell_x, e.cell_y, e.availible};
    };
    const std::vector<int32_t> first = place();
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ((first[1] + first[2]) % 2, 1) << "a level 3 cell";
    EXPECT_LE(std::abs(first[1] - 8), 2);
    EXPECT_LE(std::abs(first[2] - 8), 2);
    // The cell event table is indexed x × 16 + y and names the event placed there.
    EXPECT_EQ(gs.m_cell_events[first[1] * 16 + first[2]], taken);
    EXPECT_EQ(gs.m_events[taken].end.day, 1) << "24 hours from the clock";
    EXPECT_EQ(place(), first) << "the same seed, the same cell";
    // Nothing fits: nothing placed.
    for (int32_t x = 6; x <= 10; ++x)
        for (int32_t y = 6; y <= 10; ++y)
            SetLevel(x, y, 4);
    // With every nearby cell at level 4 no level 3 cell is left, so the state stays 0.
    EXPECT_EQ(place()[0], 0);
}

TEST_F(WorldTest, AnEventShowsItsSignInsideItsWindowAndIsLostAfterIt)
{
    CZGameState& gs = GameState();
    // Makes the marker sign_bear available; without one no sign can be made (see
    // AMissingMarkerIsLoggedOnceAndTheEventStays).
    Pool("sign_bear", nullptr, 0, 0);
    const int32_t e = Event("bear_den", "sign_bear", 0.0f, {0});
    gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 0, 8, 0};
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0}; // no timer due
    PlaceGameEvent(e, 4, 4, 0, 0, 24, true);
    ASSERT_EQ(gs.m_events[e].state, 1);
    UpdateGameWorld(); // 08:00 is not inside the window yet: the clock moves to 08:01
    EXPECT_EQ(gs.m_events[e].sign, 0u);
    // The sign appears on the second tick, at the centre of cell (4, 4), and the event's own name
    // is queued then.
    UpdateGameWorld();
    CZGameObject* sign = ResolveGameObject(gs.m_events[e].sign);
    ASSERT_NE(sign, nullptr);
    vec3_t at;
    sign->GetBonePosition(0, at);
    EXPECT_FLOAT_EQ(at.x, MapCellCentre(4, 4).x);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"bear_den"}));
    gs.m_queue.ClearGameEventQueue();
    gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 1, 8, 0};
    UpdateGameWorld(); // the end is not passed at 08:00 of the next day
    EXPECT_EQ(gs.m_events[e].state, 1);
    // One minute later the end has passed: the event returns to state 0, frees its cell, queues
    // its name with _lost and sets announce.
    UpdateGameWorld();
    EXPECT_EQ(gs.m_events[e].state, 0);
    EXPECT_EQ(gs.m_cell_events[4 * 16 + 4], -1);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"bear_den_lost"}));
    EXPECT_EQ(gs.m_events[e].announce, 1);
}

// A battle's end places its follow-up event on a cell of its own drawing;
// an event already on the map keeps its cell and its sign, and the log says
// where it is, not where it was asked to go.
TEST_F(WorldTest, AnEventAlreadyOnTheMapStaysOnItsCellWithItsSign)
{
    CZGameState& gs = GameState();
    Pool("sign_berries", nullptr, 0, 0);
    const int32_t e = Event("berry_season", "sign_berries", 0.0f, {0});
    gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 0, 8, 0};
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0}; // no timer due
    PlaceGameEvent(e, 4, 4, 0, 0, 24, true);
    UpdateGameWorld();
    UpdateGameWorld();
    ASSERT_NE(ResolveGameObject(gs.m_events[e].sign), nullptr);

    LogCapture log;
    PlaceGameEvent(e, 6, 5, 0, 48, 72, true); // as the arena end calls it
    // The new placement is handled on the tick; the log reports the cell the event keeps, and the
    // cell asked for stays empty.
    UpdateGameWorld();
    const std::string text = log.Text();
    EXPECT_NE(text.find("World: event \"berry_season\" stays on cell (4, 4); cell (6, 5) not taken"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("placed on cell (6, 5)"), std::string::npos) << text;
    EXPECT_EQ(gs.m_events[e].cell_x, 4);
    EXPECT_EQ(gs.m_events[e].cell_y, 4);
    // CellIndexXY gives the cell event table index; (6, 5) was never taken.
    EXPECT_EQ(gs.m_cell_events[CellIndexXY(4, 4)], e);
    EXPECT_EQ(gs.m_cell_events[CellIndexXY(6, 5)], -1);
    CZGameObject* sign = ResolveGameObject(gs.m_events[e].sign);
    ASSERT_NE(sign, nullptr);
    vec3_t at;
    sign->GetBonePosition(0, at);
    EXPECT_FLOAT_EQ(at.x, MapCellCentre(4, 4).x);
    EXPECT_FLOAT_EQ(at.y, MapCellCentre(4, 4).y);
}

// A party sent to a herd is stopped on the herd's cell by a walking event.
// The walking event's battle lets the cell keep the herd: the arena end's
// follow-up (the herd itself, drawn onto another cell, or another event
// drawn onto the herd's cell) leaves it there, and the next party that
// arrives on the cell starts the hunt, whose battle frees the cell.
TEST_F(WorldTest, AnEventWaitingOnACellOutlivesAWalkingEventsBattleThere)
{
    CZGameState& gs = GameState();
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0}; // no timer due
    // Only the wolf pack is walkable and available, at probability 1.5, and it is the event that
    // stops the party on its way.
    const int32_t herd = Event("mamont_herd", "sign_mamonts", 0.0f, {0});
    const int32_t wolves = Event("wolf_pack", "sign_wolves", 1.5f, {0});
    gs.m_events[wolves].walkable = 1;
    gs.m_events[wolves].availible = 1;
    const int32_t berries = Event("berry_season", "sign_berries", 0.0f, {0});
    PlaceGameEvent(herd, 6, 4, 0, 0, 48, true);
    ASSERT_EQ(gs.m_events[herd].state, 1);
    const int32_t hunter = Alive(2, 0, 5, 4);
    // Sends the hunter from (5, 4) toward the herd's cell (6, 4); RunUntilQueued is positive once
    // something is queued.
    const int32_t party = MapWorld::Send({hunter}, 5, 4, 6, 4);
    ASSERT_GT(RunUntilQueued(party), 0);
    // Two records: the wolves' lesson and a battle at x 6, with the wolves in state 2 while their
    // battle is queued.
    ASSERT_EQ(gs.m_queue.count, 2);
    EXPECT_EQ(QueuedName(0), "wolf_pack");
    ASSERT_EQ(gs.m_queue.records[1].kind, GAME_EVENT_BATTLE);
    ASSERT_EQ(gs.m_queue.records[1].x, 6);
    ASSERT_EQ(gs.m_events[wolves].state, 2);

    // The wolves' battle.
    gs.m_queue.PopGameEvent(); // its lesson
    LogCapture log;
    // This tick starts the wolves' battle from wolf_pack.xml; the wolves go back to state 0 while
    // the herd stays placed on (6, 4).
    UpdateGameWorld();
    ASSERT_EQ(gs.GetActiveState(), STATE_ARENA);
    if (CZArenaState* arena = ArenaState())
        EXPECT_STREQ(arena->m_story_file, "wolf_pack.xml");
    EXPECT_EQ(gs.m_events[wolves].state, 0);
    EXPECT_EQ(gs.m_events[herd].state, 1);
    EXPECT_EQ(MapCellEvent(6, 4), herd);
    EXPECT_NE(log.Text().find("World: event \"mamont_herd\" keeps waiting on cell (6, 4)"), std::string::npos)
        << log.Text();

    // The arena end, as it places a follow-up: the herd drawn onto another
    // cell stays; another event drawn onto the herd's cell is not placed.
    LogCapture end;
    PlaceGameEvent(herd, 9, 12, 0, 12, 48, true);
    PlaceGameEvent(berries, 6, 4, 0, 24, 72, true);
    // The battle record is popped and the map state is set back by hand, as the arena end would
    // leave them.
    gs.m_queue.PopGameEvent();
    gs.SetActiveState(STATE_GLOBAL_MAP);
    EXPECT_NE(end.Text().find("World: event \"mamont_herd\" stays on cell (6, 4); cell (9, 12) not taken"),
              std::string::npos)
        << end.Text();
    EXPECT_NE(end.Text().find("World: event \"berry_season\" not placed: cell (6, 4) holds event \"mamont_herd\""),
              std::string::npos)
        << end.Text();
    EXPECT_EQ(gs.m_events[berries].state, 0);
    EXPECT_EQ(MapCellEvent(6, 4), herd);
    EXPECT_EQ(MapCellEvent(9, 12), -1);
    EXPECT_EQ(gs.m_events[herd].cell_x, 6);
    EXPECT_EQ(gs.m_events[herd].cell_y, 4);

    // A party of the tribe arrives on the herd's cell: the hunt.
    gs.m_events[wolves].availible = 0;
    const int32_t second = Alive(2, 0, 7, 4);
    const int32_t next = MapWorld::Send({second}, 7, 4, 6, 4);
    ASSERT_GT(RunUntilQueued(next), 0);
    ASSERT_EQ(gs.m_queue.count, 2);
    // Arriving on an occupied event cell queues arrive_on_battle and a battle, and the herd moves
    // to state 2.
    EXPECT_EQ(QueuedName(0), "arrive_on_battle");
    ASSERT_EQ(gs.m_queue.records[1].kind, GAME_EVENT_BATTLE);
    EXPECT_EQ(gs.m_events[herd].state, 2);
    gs.m_queue.PopGameEvent();
    UpdateGameWorld();
    ASSERT_EQ(gs.GetActiveState(), STATE_ARENA);
    if (CZArenaState* arena = ArenaState())
        EXPECT_STREQ(arena->m_story_file, "mamont_herd.xml");
    // Once the hunt's battle starts, the herd is cleared from its cell.
    EXPECT_EQ(gs.m_events[herd].state, 0);
    EXPECT_EQ(MapCellEvent(6, 4), -1);
    // Queue and state are reset so TearDown starts from the map.
    gs.m_queue.ClearGameEventQueue();
    gs.SetActiveState(STATE_GLOBAL_MAP);
}

TEST_F(WorldTest, AMissingMarkerIsLoggedOnceAndTheEventStays)
{
    CZGameState& gs = GameState();
    const int32_t e = Event("ghost", "no_such_marker", 0.0f, {0});
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0};
    PlaceGameEvent(e, 4, 4, 0, 0, 24, true);
    LogCapture log;
    // Five ticks run with the queue cleared each time. The message is counted both in the form Ru
    // gives and as written, and must appear once in total. The event stays placed without a sign,
    // and the clock still moves five minutes.
    for (int32_t k = 0; k < 5; ++k) {
        UpdateGameWorld();
        gs.m_queue.ClearGameEventQueue();
    }
    const std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, Ru("Нет маркера для события!")) + LogCapture::Count(text, "Нет маркера для события!"), 1u) << text;
    EXPECT_EQ(gs.m_events[e].state, 1);
    EXPECT_EQ(gs.m_events[e].sign, 0u);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 5);
}

TEST_F(WorldTest, ALessonAndABattleQueuedInOneTickRunOneAfterTheOther)
{
    TutorialPool();
    CZGameState& gs = GameState();
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0};
    const int32_t mine = Alive(2, 0, 5, 5);
    const int32_t theirs = Alive(2, 1, 5, 5);
    // A lesson, then a battle at (5, 5), are queued before the first tick.
    gs.m_queue.PushGameEventText("hungry", -1, -1);
    gs.m_queue.PushGameEventInts(5, 5, 5, 6);

    UpdateGameWorld(); // the lesson shows and halts the game
    EXPECT_EQ(gs.GetActiveState(), kLessonActiveState);
    EXPECT_EQ(gs.m_queue.count, 1);
    // The halted lesson state makes this tick do nothing, and the battle record is not yet marked
    // running.
    UpdateGameWorld(); // halted: nothing
    EXPECT_EQ(gs.m_queue.records[0].running, 0);
    // Closing the lesson returns to the global map, so the next tick can start the battle.
    CloseTutorial();
    EXPECT_EQ(gs.GetActiveState(), STATE_GLOBAL_MAP);
    UpdateGameWorld(); // the battle starts
    EXPECT_EQ(gs.GetActiveState(), STATE_ARENA);
    EXPECT_EQ(gs.m_queue.records[0].running, 1);
    EXPECT_EQ(gs.m_start_x, 5);
    if (CZArenaState* arena = ArenaState()) {
        EXPECT_EQ(arena->ArenaPersCount(), 2);
        EXPECT_EQ(arena->FindLocalId(mine), 0);
        EXPECT_EQ(arena->FindLocalId(theirs), 1);
        EXPECT_EQ(arena->m_enemy_brood, 1);
    }
}

TEST_F(WorldTest, ABattleThatCannotStartIsDroppedAndTheMapGoesOn)
{
    CZGameState& gs = GameState();
    for (int32_t k = 1; k < 4; ++k)
        gs.m_dates[k] = GameDate{9, 0, 0, 0, 0};
    SetLevel(3, 3, 7); // the border: no arena
    gs.m_queue.PushGameEventInts(3, 3, 3, 3);
    LogCapture log;
    // A battle that cannot start on the border cell is logged and removed from the queue, and the
    // map stays active.
    UpdateGameWorld();
    EXPECT_NE(log.Text().find("cannot start; dropped"), std::string::npos);
    EXPECT_EQ(gs.m_queue.count, 0);
    EXPECT_EQ(gs.GetActiveState(), STATE_GLOBAL_MAP);
    UpdateGameWorld();
    // Only one minute has passed, so the tick that dropped the battle did not move the clock.
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 1);
}

TEST_F(WorldTest, ABattleRecordBlocksTheTickWhileItRuns)
{
    CZGameState& gs = GameState();
    gs.m_queue.PushGameEventInts(5, 5, 5, 5);
    // A battle record marked running holds the tick: three calls leave the clock at zero and the
    // record still queued.
    gs.m_queue.records[0].running = 1;
    for (int32_t k = 0; k < 3; ++k)
        UpdateGameWorld();
    EXPECT_EQ(gs.m_dates[CLOCK_NOW], GameDate{});
    EXPECT_EQ(gs.m_queue.count, 1);
}

TEST_F(WorldTest, ASeenCaveIsReportedOnce)
{
    CZGameState& gs = GameState();
    Person(2, 0, 11, 5); // next to the bears' cave (12, 5)
    UpdateCellOwners();
    // Revealing twice queues one lesson; dolmen 1 is set, and the record's x is the cave's 12.
    RevealCaves(gs);
    RevealCaves(gs);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"see_cave_bears"}));
    EXPECT_EQ(gs.m_dolmens[1], 1);
    EXPECT_EQ(gs.m_queue.records[0].x, 12);
}

TEST_F(WorldTest, TribeStrengthCountsTheLivingAndTheirWeapons)
{
    CZGameState& gs = GameState();
    const int32_t a = Alive(2, 0, 5, 5);
    Alive(2, 0, 5, 5);
    Alive(2, 1, 5, 5);
    Person(2, 0, 5, 5); // no life
    // Every weapon slot is blanked so that only the two set below count.
    for (int32_t i = 0; i < gs.m_char_count; ++i)
        for (WeaponItem& w : gs.m_pers[i].weapons)
            w.Reset();
    gs.m_pers[a].weapons[0].type = 1;
    gs.m_pers[a].weapons[2].type = 3;
    // Two living persons of brood 0 and two weapons give 2.1; the other brood's person and the
    // lifeless one add nothing.
    EXPECT_NEAR(GetTribeStrength(), 2.1f, 1e-5f);
}

TEST_F(WorldTest, TheRestockOnlyDrawsAllowedPairs)
{
    int32_t allowed = 0;
    for (int32_t t = 0; t < 9; ++t)
        for (int32_t m = 0; m < 7; ++m)
            allowed += RestockAllows(t, m) ? 1 : 0;
    // Allowed materials for kinds 0 to 8 number 2, 5, 3, 7, 7, 3, 7, 3 and 7 out of 7. Kind 0
    // excludes material 2, and kinds outside 0 to 8 are refused.
    EXPECT_EQ(allowed, 2 + 5 + 3 + 7 + 7 + 3 + 7 + 3 + 7);
    EXPECT_FALSE(RestockAllows(0, 2));
    EXPECT_FALSE(RestockAllows(9, 0));
    EXPECT_FALSE(RestockAllows(-1, 0));
}

// ---- cell owners ----

TEST_F(WorldTest, TwoBroodsInACellMakeItContested)
{
    Person(2, 0, 4, 5); // sees (4, 4)
    Person(2, 1, 4, 4);
    Person(2, 0, 4, 4);
    // Brood 0 and brood 1 in the same cell make its owner -2, a contested cell.
    UpdateCellOwners();
    EXPECT_EQ(MapCellOwner(4, 4), -2);
    EXPECT_EQ(MapCellOwnerEntry(4, 4)->visited, 1);
    EXPECT_EQ(GameState().m_attack_flags[2], 1) << "the bears were met";
}

TEST_F(WorldTest, APersonAtTheEdgeMarksOnlyCellsOnTheMap)
{
    // At the corner (0, 15) only the corner cell and its three neighbours on the map are marked
    // visited, and the person's own cell goes to brood 0.
    Person(2, 0, 0, 15);
    UpdateCellOwners();
    int32_t visited = 0;
    for (const CellOwner& c : g_CellOwners)
        visited += c.visited;
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(MapCellOwner(0, 15), 0);
}

TEST_F(WorldTest, TakingACaveRetiresItsTribeOnce)
{
    CZGameState& gs = GameState();
    gs.m_tribe_flags[2] = 0;
    const int32_t wolf = Person(2, 2, 1, 1);
    Person(2, 0, 6, 13); // in the wolves' cave
    // A brood 0 person in the wolves' cave at (6, 13) takes it. Over two updates the brood 2
    // person is removed (type -1), take_wolfs_base is queued only once and tribe flag 2 is set.
    UpdateCellOwners();
    UpdateCellOwners();
    EXPECT_EQ(gs.m_pers[wolf].type, -1);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"take_wolfs_base"}));
    EXPECT_EQ(gs.m_tribe_flags[2], 1);
    gs.m_tribe_flags[2] = 0;
}

} // namespace
