/*
 * Tests of the global-map parties: cell geometry and owner lookup, assembling a party, routes over
 * the path grid, movement tick by tick, and what is queued on arrival, in battle, on sighting an
 * enemy or on retreat, plus a person's food balance. Each test runs on MapWorldTest, whose SetUp
 * saves the arena table and resets the world and whose TearDown restores it. Tests set owners,
 * events and levels directly; after a level changes they call RebuildGrid so the path grid agrees.
 * Movement comes from calling UpdatePartyOnMap, mostly through RunUntilQueued, and results are
 * read from the event queue and from party and person fields.
 */
#include "game/map/tests/map_test_world.h"

#include "core/log.h"
#include "duravo/scene.h"
#include "game/map/global_map.h"

#include <gtest/gtest.h>

#include <cmath>

using PartiesTest = MapWorldTest;

// Cell centres are 389 units apart: (15, 15) is (-2978 + 15·389, -2992 + 15·389) = (2857, 2843).
// Cell 8's centre is (134, 120), so its span of ±194.5 holds the point (0, 0).
TEST_F(PartiesTest, MapGeometry)
{
    const MapCell origin = MapCellOfPoint(0.0f, 0.0f);
    EXPECT_EQ(origin.x, 8);
    EXPECT_EQ(origin.y, 8);
    const vec3_t c00 = MapCellCentre(0, 0);
    EXPECT_FLOAT_EQ(c00.x, -2978.0f);
    EXPECT_FLOAT_EQ(c00.y, -2992.0f);
    const vec3_t c15 = MapCellCentre(15, 15);
    EXPECT_FLOAT_EQ(c15.x, 2857.0f);
    EXPECT_FLOAT_EQ(c15.y, 2843.0f);
    // Walks the anti-diagonal, so that centre-to-cell round trips are checked on every column and
    // row.
    for (int32_t x = 0; x < 16; ++x) {
        const vec3_t c = MapCellCentre(x, 15 - x);
        const MapCell back = MapCellOfPoint(c.x, c.y);
        EXPECT_EQ(back.x, x);
        EXPECT_EQ(back.y, 15 - x);
    }
    EXPECT_EQ(MapCellOfPoint(NAN, 0.0f).x, -1);
    // x = 16 lies one past the last column, so no owner is found there.
    EXPECT_EQ(MapCellOwner(16, 0), -1);
    EXPECT_EQ(MapCellOwnerEntry(-1, 3), nullptr);
    // Owner entries are laid out x-major (x·16 + y), unlike the path grid's cells, which
    // RebuildGrid indexes as y·16 + x.
    EXPECT_EQ(MapCellOwnerEntry(3, 5), &g_CellOwners[3 * 16 + 5]);
}

TEST_F(PartiesTest, TotemNameFollowsTheMostNumerousKind)
{
    struct Case {
        std::vector<int32_t> types;
        int32_t brood;
        const char* name;
    } cases[] = {
        {{0, 1, 0, 2, 3, 4}, 0, "deers_totem_shaman"},
        {{2, 3, 6, 7}, 1, "bears_totem_warrior"},
        {{2, 6, 7}, 2, "wolfs_totem_women"},
        {{8, 9}, 3, "mamonts_totem_shaman"},
        {{6}, 4, "leopards_totem_women"},
        {{2}, 12, ""},
    };
    CZPartyList& list = GameState().m_parties;
    for (const Case& c : cases) {
        // Only the party array is rebuilt between cases; the persons made by earlier cases stay in
        // the game state.
        list.ConstructPartyArray();
        for (int32_t t : c.types) {
            const int32_t p = Person(t, c.brood, 3, 3);
            if (!HasCurrentParty(list))
                CreateParty(list, p, 3, 3);
            else
                AddPartyMember(list, p);
        }
        char name[64];
        GetPartyTotemName(list, list.m_current_party, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(PartiesTest, AssemblingAndCancellingTheCurrentParty)
{
    CZPartyList& list = GameState().m_parties;
    // All three are brood 0, the player's tribe, standing in cell (12, 9).
    const int32_t a = Person(2, 0, 12, 9), b = Person(6, 0, 12, 9), c = Person(0, 0, 12, 9);
    // With no current party, adding a member fails.
    EXPECT_FALSE(AddPartyMember(list, a));
    list.parties[0].active = 1; // a slot in use is skipped
    // CreateParty takes the first inactive slot, so the slot marked busy above pushes it to index
    // 1.
    CreateParty(list, a, 12, 9);
    ASSERT_EQ(list.m_current_party, 1);
    const CZParty& p = list.parties[1];
    EXPECT_EQ(p.active, 1);
    // A new party's position and destination both start at its cell's centre.
    EXPECT_FLOAT_EQ(p.position.x, MapCellCentre(12, 9).x);
    EXPECT_FLOAT_EQ(p.destination.y, MapCellCentre(12, 9).y);
    EXPECT_TRUE(AddPartyMember(list, b));
    EXPECT_TRUE(AddPartyMember(list, c));
    EXPECT_EQ(p.member_count, 3);

    // An id that is not a member is refused, and the count stays as it was.
    EXPECT_FALSE(RemovePartyMember(list, 999));
    EXPECT_EQ(p.member_count, 3);
    EXPECT_TRUE(RemovePartyMember(list, a)); // order kept
    EXPECT_EQ(p.members[0], b);
    EXPECT_EQ(p.members[1], c);
    EXPECT_EQ(p.members[2], -1);
    EXPECT_TRUE(RemovePartyMember(list, b));
    EXPECT_TRUE(RemovePartyMember(list, c)); // the last one cancels
    EXPECT_FALSE(HasCurrentParty(list));
    EXPECT_EQ(p.active, 0);

    // A full party refuses the 65th member.
    CreateParty(list, a, 12, 9);
    // One member from CreateParty plus 63 adds makes 64. The same person is added each time, so
    // duplicates are not refused.
    for (int32_t k = 1; k < 64; ++k)
        EXPECT_TRUE(AddPartyMember(list, a));
    // The refusal is written to stderr, which is captured here to check its text.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AddPartyMember(list, b));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is full"), std::string::npos);
}

TEST_F(PartiesTest, DestinationWithoutCurrentPartyIsLogged)
{
    // With no current party there is nothing to set, so the call only logs.
    testing::internal::CaptureStderr();
    SetPartyDestination(GameState().m_parties, vec3_t(0, 0, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: m_current_party not set"), std::string::npos);
}

TEST_F(PartiesTest, RoutesRunFromTheDestinationBackToTheStart)
{
    CZPartyList& list = GameState().m_parties;
    const int32_t a = Person(2, 0, 2, 2);
    CreateParty(list, a, 2, 2);
    // From (2, 2) to (5, 2) the route holds one point per cell, and the destination comes first:
    // route[0] is in column 5 and route[3] in column 2.
    ASSERT_TRUE(MakePartyRoute(list, 0, MapCellCentre(2, 2), MapCellCentre(5, 2)));
    const CZParty& p = list.parties[0];
    ASSERT_EQ(p.route_count, 4);
    for (int32_t k = 0; k < 4; ++k) {
        const MapCell c = MapCellOfRoutePoint(p.route[k]);
        EXPECT_EQ(c.x, 5 - k);
        EXPECT_EQ(c.y, 2);
        // Stored without truncation: the grid cell's centre in map cells.
        EXPECT_GT(p.route[k].x - float(c.x), 0.3f);
    }

    // A wall of impassable cells is walked round.
    for (int32_t y = 0; y < 15; ++y)
        SetLevel(8, y, 7);
    // Reset makes arena 7 impassable, so level 7 closes a whole column at x = 8, except the cell
    // at y = 15.
    RebuildGrid();
    ASSERT_TRUE(MakePartyRoute(list, 0, MapCellCentre(6, 2), MapCellCentre(10, 2)));
    bool sawGap = false;
    for (int32_t k = 0; k < p.route_count; ++k) {
        const MapCell c = MapCellOfRoutePoint(p.route[k]);
        EXPECT_TRUE(MapCellPassable(c.x, c.y)) << c.x << "," << c.y;
        sawGap = sawGap || (c.x == 8 && c.y == 15);
    }
    // The only way across the wall is through (8, 15), so a route that skipped it would have to
    // cross a closed cell.
    EXPECT_TRUE(sawGap);

    // Fully closed: no route, the party stays current and unmoved.
    SetLevel(8, 15, 7);
    RebuildGrid();
    const int32_t before = p.route_count;
    SetPartyDestination(list, MapCellCentre(10, 2));
    // The route is built from where the party stands, so it is moved to the west side of the now
    // closed wall.
    list.parties[0].position = MapCellCentre(6, 2);
    SendCurrentParty(list);
    EXPECT_EQ(list.m_current_party, 0);
    EXPECT_EQ(p.moving, 0);
    // A failed send leaves the route from the last successful search untouched.
    EXPECT_EQ(p.route_count, before);
}

TEST_F(PartiesTest, APartyWalksOneUnitPerTickAndArrives)
{
    CZGameState& gs = GameState();
    // Both the start and the goal belong to the player, so no enemy cell is seen along the way.
    g_CellOwners[5 * 16 + 5].owner = 0;
    g_CellOwners[6 * 16 + 5].owner = 0;
    const int32_t a = Person(2, 0, 5, 5), b = Person(6, 0, 5, 5);
    const int32_t party = Send({a, b}, 5, 5, 6, 5);
    const CZParty& p = gs.m_parties.parties[party];
    ASSERT_EQ(p.moving, 1);
    // Sending clears the current party and marks each member as travelling (map_state 1).
    EXPECT_FALSE(HasCurrentParty(gs.m_parties));
    EXPECT_EQ(gs.m_pers[a].map_state, 1);
    ASSERT_EQ(p.route_count, 2);

    UpdatePartyOnMap();
    // One tick moves one unit toward the next route point, here along +x.
    EXPECT_NEAR(p.position.x, MapCellCentre(5, 5).x + 1.0f, 1e-3);
    EXPECT_NEAR(p.position.y, MapCellCentre(5, 5).y, 1e-3);
    EXPECT_EQ(PartyStep().height_counter, 1);

    // Set so the test can check that arriving on the player's own land clears it.
    MapScreenGlobals().strip_shown = 1;
    const int32_t ticks = RunUntilQueued(party);
    // 389 units to go, reached within 10 units: the 380th tick in all.
    EXPECT_EQ(ticks + 1, 380);
    ASSERT_EQ(gs.m_queue.count, 1);
    EXPECT_EQ(QueuedName(0), "arrive");
    EXPECT_EQ(gs.m_queue.records[0].x, 6);
    EXPECT_EQ(gs.m_queue.records[0].y, 5);
    EXPECT_EQ(p.stopped, 1);
    EXPECT_EQ(p.moving, 0);
    EXPECT_EQ(p.active, 0);
    // On arrival the members stand in the goal cell again (map_state 2) with that cell's
    // coordinates.
    EXPECT_EQ(gs.m_pers[b].map_state, 2);
    EXPECT_EQ(gs.m_pers[b].cell_x, 6);
    EXPECT_EQ(MapScreenGlobals().strip_shown, 0); // the player's own land
}

TEST_F(PartiesTest, ArrivingOnAnEventStartsItsBattle)
{
    CZGameState& gs = GameState();
    g_CellOwners[4 * 16 + 4].owner = 0;
    gs.m_event_count = 2;
    gs.m_events[1].Construct();
    std::strcpy(gs.m_events[1].name, "wolves");
    // Cell events are indexed x-major too, so this puts event 1, "wolves", on cell (6, 4).
    gs.m_cell_events[6 * 16 + 4] = 1;
    const int32_t a = Person(2, 0, 4, 4);
    const int32_t party = Send({a}, 4, 4, 6, 4);
    RunUntilQueued(party);
    // The queue fills on the arriving tick, so ticking goes on until the party stops moving.
    for (int32_t t = 0; t < 1000 && gs.m_parties.parties[party].moving; ++t)
        UpdatePartyOnMap();
    ASSERT_EQ(gs.m_queue.count, 2);
    EXPECT_EQ(QueuedName(0), "arrive_on_battle");
    const GameEventRecord& battle = gs.m_queue.records[1];
    EXPECT_EQ(battle.kind, GAME_EVENT_BATTLE);
    EXPECT_EQ(battle.x, 6);
    EXPECT_EQ(battle.y, 4);
    EXPECT_EQ(battle.x2, 5); // the cell it came from
    EXPECT_EQ(battle.y2, 4);
    // State 2 marks the event as fought. The placed-event test uses state 1 for an event that
    // stands on the map.
    EXPECT_EQ(gs.m_events[1].state, 2);
}

TEST_F(PartiesTest, AnotherTribesPartyCancelsTheEventItReaches)
{
    CZGameState& gs = GameState();
    gs.m_event_count = 1;
    gs.m_events[0].Construct();
    gs.m_events[0].state = 1;
    gs.m_cell_events[9 * 16 + 9] = 0;
    // Brood 3 is not the player's tribe, so no battle is queued for the player when this party
    // arrives.
    const int32_t a = Person(2, 3, 8, 9);
    const int32_t party = Send({a}, 8, 9, 9, 9);
    EXPECT_EQ(gs.m_parties.parties[party].enemy_reported, 0);
    RunUntilQueued(party);
    EXPECT_EQ(gs.m_queue.count, 0);
    EXPECT_EQ(gs.m_events[0].state, 0);
    // The event's cell is cleared as well as its state, so nothing is left standing on (9, 9).
    EXPECT_EQ(gs.m_cell_events[9 * 16 + 9], -1);
}

TEST_F(PartiesTest, ThePlayersPartyEnteringAnEnemyCellFights)
{
    CZGameState& gs = GameState();
    g_CellOwners[3 * 16 + 3].owner = 0;
    // Owned by tribe 2 and already reported, so entering the cell starts a battle, not a sighting.
    g_CellOwners[4 * 16 + 3].owner = 2;
    g_CellOwners[4 * 16 + 3].unreported = 0;
    const int32_t a = Person(2, 0, 3, 3);
    const int32_t party = Send({a}, 3, 3, 5, 3);
    RunUntilQueued(party);
    ASSERT_EQ(gs.m_queue.count, 2);
    EXPECT_EQ(QueuedName(0), "arrive_on_battle");
    // The battle is in the cell entered, (4, 3). x2 and y2 hold the cell the party came from, (3,
    // 3).
    EXPECT_EQ(gs.m_queue.records[1].x, 4);
    EXPECT_EQ(gs.m_queue.records[1].x2, 3);
    EXPECT_EQ(gs.m_queue.records[1].y2, 3);
    EXPECT_EQ(gs.m_parties.parties[party].active, 0);
    // The person is back in a cell (map_state 2), and its party field holds the game time of the
    // battle.
    EXPECT_EQ(gs.m_pers[a].map_state, 2);
    EXPECT_EQ(gs.m_pers[a].party, g_GameTime);
}

TEST_F(PartiesTest, PartiesMovingInTheBattleCellJoinTheBattle)
{
    CZGameState& gs = GameState();
    g_CellOwners[3 * 16 + 3].owner = 0;
    g_CellOwners[4 * 16 + 3].owner = 2;
    g_CellOwners[4 * 16 + 3].unreported = 0;
    const int32_t a = Person(2, 0, 3, 3);
    const int32_t player = Send({a}, 3, 3, 5, 3);
    // A wolf party walking through the cell the player's party enters (its
    // own tribe's cell: no battle of its own), and one walking elsewhere.
    const int32_t w = Person(2, 2, 4, 2);
    // Its route runs north to south through (4, 3), the cell the player's party will fight in.
    const int32_t inside = Send({w}, 4, 2, 4, 6);
    const int32_t far = Person(2, 2, 10, 10);
    const int32_t outside = Send({far}, 10, 10, 10, 14);
    int32_t ticks = 0;
    for (; ticks < 2000 && gs.m_queue.count == 0; ++ticks) {
        // Kept inside cell (4, 3), short of its next route point, until the
        // battle starts.
        gs.m_parties.parties[inside].position = MapCellCentre(4, 3) - vec3_t(0.0f, 150.0f, 0.0f);
        UpdatePartyOnMap();
    }
    ASSERT_EQ(gs.m_queue.count, 2) << ticks;
    EXPECT_EQ(QueuedName(0), "arrive_on_battle");
    EXPECT_EQ(gs.m_parties.parties[player].active, 0);
    EXPECT_EQ(gs.m_parties.parties[inside].active, 0);
    EXPECT_EQ(gs.m_parties.parties[inside].moving, 0);
    EXPECT_EQ(gs.m_pers[w].map_state, 2);
    EXPECT_EQ(gs.m_pers[w].party, g_GameTime);
    // The party outside the battle cell keeps moving, and its member is still travelling.
    EXPECT_EQ(gs.m_parties.parties[outside].moving, 1);
    EXPECT_EQ(gs.m_pers[far].map_state, 1);
}

TEST_F(PartiesTest, AnEnemyCellBesideTheRouteIsReportedOnce)
{
    CZGameState& gs = GameState();
    // The cell (4, 4) lies beside (4, 3), the player's route cell, and is never entered.
    g_CellOwners[4 * 16 + 4].owner = 1; // beside cell (4, 3)
    const int32_t a = Person(2, 0, 3, 3);
    const int32_t party = Send({a}, 3, 3, 4, 3);
    RunUntilQueued(party);
    ASSERT_GE(gs.m_queue.count, 1);
    EXPECT_EQ(QueuedName(0), "see_enemy");
    EXPECT_EQ(gs.m_queue.records[0].x, 4);
    // The cell's unreported flag is cleared, which is what keeps it from being reported a second
    // time.
    EXPECT_EQ(g_CellOwners[4 * 16 + 4].unreported, 0);
    // The sighting halts the party where it is, and its member stands in a cell again.
    EXPECT_EQ(gs.m_parties.parties[party].moving, 0);
    EXPECT_EQ(gs.m_pers[a].map_state, 2);
}

TEST_F(PartiesTest, AnEnemyPartyAttackingThePlayersCellGetsARealRetreatCell)
{
    CZGameState& gs = GameState();
    struct Case {
        // The enemy walks from (6, 7) into (7, 7), so "beyond" is (8, 7), one more step the same
        // way.
        int32_t beyondLevel; // level of the cell beyond (7, 7)
        int32_t beyondOwner;
        int32_t sideOwner; // owner of (7, 8)
        MapCell expected;
    } cases[] = {
        {0, -1, -1, {8, 7}},  // beyond is free and passable
        {7, -1, 0, {7, 8}},   // impassable: the player's passable neighbour
        {0, 3, -1, {7, 7}},   // held by another tribe, no neighbour: the cell itself
    };
    for (const Case& c : cases) {
        // Each case needs a fresh world, because the one before it left parties, events and owners
        // behind.
        Reset();
        // Clears visited around the battle cell, so that the neighbours' visited flags cannot
        // affect the retreat choice.
        for (int32_t x = 5; x <= 9; ++x)
            for (int32_t y = 5; y <= 9; ++y)
                g_CellOwners[x * 16 + y].visited = 0;
        g_CellOwners[7 * 16 + 7].owner = 0;
        g_CellOwners[7 * 16 + 8].owner = c.sideOwner;
        g_CellOwners[8 * 16 + 7].owner = c.beyondOwner;
        SetLevel(8, 7, c.beyondLevel);
        RebuildGrid();
        const int32_t enemy = Person(2, 3, 6, 7);
        const int32_t party = Send({enemy}, 6, 7, 7, 7);
        testing::internal::CaptureStderr();
        RunUntilQueued(party);
        const std::string log = testing::internal::GetCapturedStderr();
        // Only the search that finds no cell of the player's beside it says so.
        const bool itself = c.expected.x == 7 && c.expected.y == 7;
        // The log line must appear exactly when the retreat falls back to the cell itself.
        EXPECT_EQ(log.find("Retreat cell of (7, 7): no passable cell of the tribe beside it") != std::string::npos,
                  itself)
            << log;
        ASSERT_EQ(gs.m_queue.count, 2);
        EXPECT_EQ(QueuedName(0), "under_attack");
        const GameEventRecord& battle = gs.m_queue.records[1];
        EXPECT_EQ(battle.x, 7);
        // The retreat cell is carried in the battle record's x2 and y2.
        EXPECT_EQ(battle.x2, c.expected.x);
        EXPECT_EQ(battle.y2, c.expected.y);
    }
}

TEST_F(PartiesTest, RetreatCellIsNeverOffTheMap)
{
    // In the corner with no owned neighbour, the cell itself is returned, never a cell at -1.
    const MapCell alone = FindRetreatCell(0, 0);
    EXPECT_EQ(alone.x, 0);
    EXPECT_EQ(alone.y, 0);
    // Two cells beside (0, 0) are made the player's, to see which one the search settles on.
    g_CellOwners[1 * 16 + 1].owner = 0;
    g_CellOwners[1 * 16 + 0].owner = 0;
    const MapCell both = FindRetreatCell(0, 0); // the last in the search order
    EXPECT_EQ(both.x, 1);
    EXPECT_EQ(both.y, 1);
}

TEST_F(PartiesTest, AnEnemyPartyIsShownAndReportedOnlyInVisitedCells)
{
    CZGameState& gs = GameState();
    // Only (11, 11) is marked visited; the start (10, 11) and the goal (12, 11) are not.
    g_CellOwners[11 * 16 + 11].visited = 1;
    const int32_t a = Person(2, 4, 10, 11);
    const int32_t party = Send({a}, 10, 11, 12, 11);
    const CZParty& p = gs.m_parties.parties[party];
    for (int32_t t = 0; t < 150; ++t)
        UpdatePartyOnMap();
    // After 150 one-unit ticks the party is still inside its start cell, since 150 is less than
    // the 194.5 half-width.
    EXPECT_EQ(gs.m_queue.count, 0); // still in (10, 11)
    EXPECT_EQ(p.enemy_reported, 0);
    for (int32_t t = 0; t < 100; ++t)
        UpdatePartyOnMap();
    // After 250 ticks it is past 194.5, so it is in (11, 11), the visited cell, where it is shown
    // and reported.
    ASSERT_EQ(gs.m_queue.count, 1); // in (11, 11) now
    EXPECT_EQ(QueuedName(0), "enemy");
    EXPECT_EQ(p.enemy_reported, 1);
}

TEST_F(PartiesTest, ARouteOfFewerThanTwoPointsCountsAsArrived)
{
    CZGameState& gs = GameState();
    g_CellOwners[2 * 16 + 2].owner = 0;
    const int32_t a = Person(2, 0, 2, 2);
    // Each round clears the queue and the party array and reuses the same person, so the two route
    // counts are checked apart.
    for (int32_t count : {1, 0}) {
        gs.m_queue.ClearGameEventQueue();
        gs.m_parties.ConstructPartyArray();
        CreateParty(gs.m_parties, a, 2, 2);
        CZParty& p = gs.m_parties.parties[0];
        p.moving = 1;
        p.route_count = count;
        // The one point sits at cell (2, 2)'s centre, given in map cells, in the form a route
        // stores.
        p.route[0] = vec3_t(2.5f, 2.5f, 0.0f);
        testing::internal::CaptureStderr();
        UpdatePartyOnMap();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("counted as arrived"), std::string::npos);
        EXPECT_EQ(p.stopped, 1);
        EXPECT_EQ(p.moving, 0);
        ASSERT_EQ(gs.m_queue.count, 1);
        EXPECT_EQ(QueuedName(0), "arrive");
    }
}

TEST_F(PartiesTest, AnEmptyMovingPartyIsDisbanded)
{
    CZGameState& gs = GameState();
    CreateParty(gs.m_parties, Person(2, 0, 2, 2), 2, 2);
    CZParty& p = gs.m_parties.parties[0];
    p.moving = 1;
    // No members while moving: the party is dropped without queuing anything, not even an arrival.
    p.member_count = 0;
    UpdatePartyOnMap();
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.moving, 0);
    EXPECT_EQ(gs.m_queue.count, 0);
}

TEST_F(PartiesTest, AWalkableEventStopsThePartyOnItsWay)
{
    CZGameState& gs = GameState();
    g_CellOwners[2 * 16 + 2].owner = 0;
    gs.m_event_count = 2;
    gs.m_events[0].Construct();
    // Event 0 has probability 1 but is not available, so it must never fire. It would be first in
    // order if availability were ignored.
    gs.m_events[0].walkable = 1; // not available
    gs.m_events[0].probability = 1.0f;
    gs.m_events[1].Construct();
    std::strcpy(gs.m_events[1].name, "ambush");
    gs.m_events[1].walkable = 1;
    gs.m_events[1].availible = 1;
    // A probability above 1 is used so the event fires on any roll.
    gs.m_events[1].probability = 1.5f;
    const int32_t a = Person(2, 0, 2, 2);
    const int32_t party = Send({a}, 2, 2, 5, 2);
    RunUntilQueued(party);
    ASSERT_EQ(gs.m_queue.count, 2);
    EXPECT_EQ(QueuedName(0), "ambush");
    // The ambush fires at (3, 2), the first cell entered, well short of the goal (5, 2).
    EXPECT_EQ(gs.m_queue.records[0].x, 3);
    EXPECT_EQ(gs.m_queue.records[1].x, 3);
    EXPECT_EQ(gs.m_queue.records[1].x2, 2);
    // The battle record that follows the ambush comes from (2, 2), and it marks event 1 as fought.
    EXPECT_EQ(gs.m_events[1].state, 2);
    EXPECT_EQ(gs.m_parties.parties[party].stopped, 1);
}

TEST_F(PartiesTest, FoodBalanceOfAPerson)
{
    CZGameState& gs = GameState();
    // The type's rates are copied so they can be put back at the end; the rules are shared by
    // every test.
    CharacterType saved = g_GameRules.characters[2];
    g_GameRules.characters[2].meat_gathering = 10.0f;
    g_GameRules.characters[2].fish_gathering = 1.0f;
    g_GameRules.characters[2].berry_gathering = 0.0f;
    g_GameRules.characters[2].root_gathering = 2.0f;
    ItemStore* cell = gs.CellResources(4, 4);
    cell->meat = 3.0f;  // 30 -> 25
    cell->fish = 7.5f;  // 7.5
    cell->berries = 9.0f;
    cell->roots = 1.25f; // 2.5
    const int32_t a = Person(2, 0, 4, 4);
    QEL_PERS& p = gs.m_pers[a];
    // The meals are read from the person before the balance is added, because the expected values
    // are derived from them.
    const float meat = p.GetPersParam(PARAM_MEAT_MEAL), fish = p.GetPersParam(PARAM_FISH_MEAL);
    const float berries = p.GetPersParam(PARAM_BERRY_MEAL), roots = p.GetPersParam(PARAM_ROOT_MEAL);
    AddPersonFoodBalance(p);
    // Each balance is the gathered amount, truncated to an int, minus 12.5 meals. Meat is 3·10 =
    // 30, which the existing note shows as 25.
    EXPECT_EQ(gs.m_balance[0], int32_t(float(int32_t(25.0f)) - 12.5f * meat));
    EXPECT_EQ(gs.m_balance[1], int32_t(float(int32_t(7.5f)) - 12.5f * fish));
    // With a berry rate of 0, nothing is gathered, and only the meal comes off index 3.
    EXPECT_EQ(gs.m_balance[3], int32_t(0.0f - 12.5f * berries));
    EXPECT_EQ(gs.m_balance[2], int32_t(float(int32_t(2.5f)) - 12.5f * roots));

    // Travelling: meals only.
    std::memset(gs.m_balance, 0, sizeof gs.m_balance);
    p.map_state = 1;
    AddPersonFoodBalance(p);
    // With the person travelling, nothing is gathered, so meat is only the meal taken off.
    EXPECT_EQ(gs.m_balance[0], int32_t(-12.5f * meat));
    // The saved type is copied back by hand: TearDown puts back the arena table only.
    g_GameRules.characters[2] = saved;
}

// A balance past the int range stops at the range's nearer end: a meal of
// 1e18 takes it to the bottom, and a full balance that nothing is taken
// from stays full.
TEST_F(PartiesTest, AFoodBalancePastTheIntRangeStopsAtItsEnds)
{
    CZGameState& gs = GameState();
    const int32_t a = Person(2, 0, 4, 4);
    QEL_PERS& p = gs.m_pers[a];
    p.map_state = 1; // travelling: meals only
    p.params[PARAM_MEAT_MEAL] = 1e9f;
    p.multipliers[PARAM_MEAT_MEAL] = 1e9f;
    p.params[PARAM_FISH_MEAL] = 0.0f;
    std::memset(gs.m_balance, 0, sizeof gs.m_balance);
    gs.m_balance[1] = INT32_MAX;
    // A second round starts from the ends already reached, to show they stay put and do not wrap
    // round.
    for (int round = 0; round < 2; ++round) {
        AddPersonFoodBalance(p);
        EXPECT_EQ(gs.m_balance[0], INT32_MIN) << round;
        EXPECT_EQ(gs.m_balance[1], INT32_MAX) << round;
    }
}

TEST_F(PartiesTest, TribeCanAttackIsLoggedOnce)
{
    // Uses tribe 1's map state, with the flag cleared first so that the first call sets it.
    CZGlobalMapState& s = GameState().m_map_states[1];
    s.can_attack = 0;
    testing::internal::CaptureStderr();
    SetTribeCanAttack(s);
    SetTribeCanAttack(s);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.can_attack, 1);
    const size_t first = log.find("Now i Can Attack You");
    ASSERT_NE(first, std::string::npos);
    // The second call finds the flag already set and logs nothing.
    EXPECT_EQ(log.find("Now i Can Attack You", first + 1), std::string::npos);
}
