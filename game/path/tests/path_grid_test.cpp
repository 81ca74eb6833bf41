// The grid path finder's rules case by case: the open list's order, the
// searches' outcomes and limits, the relocations of the dynamic search, the
// agent table, the point queries and the clearance map.
#include "core/cp1251.h"
#include "core/log.h"
#include "game/path/path_grid.h"
#include "game/path/tests/path_test_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace path_test;

namespace {

// A grid drawn as text, top row first: '#' blocked (0), '.' 1, digits their
// value. Cells are 10 x 10 world units from the origin (0, 0).
struct Drawn {
    CZPathGrid grid;
    std::vector<std::string> log;

    explicit Drawn(const std::vector<std::string>& rows, bool withAgents = true)
    {
        const int h = int(rows.size()), w = int(rows[0].size());
        std::vector<uint8_t> map(size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const char c = rows[size_t(h - 1 - y)][size_t(x)];
                map[size_t(y * w + x)] = uint8_t(c == '#' ? 0 : c == '.' ? 1 : c - '0');
            }
        FillGrid(grid, w, h, map, withAgents);
        grid.SetLogSink([this](const char* text) { log.emplace_back(text); });
    }
    Drawn(int w, int h, uint8_t value, bool withAgents = true)
    {
        FillGrid(grid, w, h, std::vector<uint8_t>(size_t(w * h), value), withAgents);
        grid.SetLogSink([this](const char* text) { log.emplace_back(text); });
    }
    int Index(int x, int y) const { return y * grid.Width() + x; }
    void Set(int x, int y, int value) { grid.Cells()[Index(x, y)].clearance = value; }
};

// The cells of a found path, from its start to its finish.
std::vector<int> PathOf(const CZPathGrid& grid, int finish)
{
    std::vector<int> cells;
    for (int c = finish; c != -1 && int(cells.size()) <= grid.CellCount(); c = grid.GetPathCellParent(c))
        cells.push_back(c);
    std::reverse(cells.begin(), cells.end());
    return cells;
}

bool Contains(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

using Lines = std::vector<std::string>;

} // namespace

// ---- open list -------------------------------------------------------------------------------

TEST(PathOpenList, YieldsTheLowestKeyAndAmongEqualKeysTheFirstInserted)
{
    PathOpenList list;
    const int entries[][2] = {{1, 5}, {2, 3}, {3, 5}, {4, 3}, {5, 4}, {6, 3}};
    for (const auto& e : entries)
        list.Insert(e[0], e[1]);
    std::vector<int> order;
    while (!list.Empty())
        order.push_back(list.PopFront());
    EXPECT_EQ(order, (std::vector<int>{2, 4, 6, 5, 1, 3}));
}

// ---- static search -----------------------------------------------------------------------------

TEST(PathStaticSearch, StartOnTheFinishGivesThatCellWithoutParent)
{
    Drawn d(3, 3, 1);
    const int got = d.grid.FindStaticPath(CellCentre(1, 1), CellCentre(1, 1), 1);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(d.grid.GetPathCellParent(got), -1);
    EXPECT_EQ(d.log, Lines{"PF: STATIC PATH FOUND!"});
}

TEST(PathStaticSearch, RefusesPointsOffTheGridAndUnwalkableEnds)
{
    const struct {
        vec3_t start, finish;
        const char* line;
    } cases[] = {
        {vec3_t(-15, 5, 0), CellCentre(1, 1), "PF: OUT OF RANGE!"},
        {CellCentre(0, 0), vec3_t(5, 45, 0), "PF: OUT OF RANGE!"},
        {CellCentre(0, 0), CellCentre(2, 2), "PF: UNWALKABLE FINISH POINT!"},
        {CellCentre(2, 2), CellCentre(0, 0), "PF: UNWALKABLE START POINT!"},
        // Both ends blocked: the finish is tested first.
        {CellCentre(2, 2), CellCentre(1, 3), "PF: UNWALKABLE FINISH POINT!"},
    };
    for (const auto& c : cases) {
        Drawn d({".#..", "..#.", "....", "...."});
        EXPECT_EQ(d.grid.FindStaticPath(c.start, c.finish, 1), -1) << c.line;
        EXPECT_EQ(d.log, Lines{c.line});
    }
}

TEST(PathStaticSearch, GoesAroundAWallAndWalksDiagonallyPastCorners)
{
    Drawn d({"......",
             "..#...",
             "..#...",
             "..#...",
             "......"});
    const int got = d.grid.FindStaticPath(CellCentre(0, 2), CellCentre(5, 2), 1);
    ASSERT_EQ(got, d.Index(5, 2));
    const std::vector<int> path = PathOf(d.grid, got);
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path.front(), d.Index(0, 2));
    for (size_t i = 1; i < path.size(); ++i) {
        EXPECT_LE(std::abs(path[i] % 6 - path[i - 1] % 6), 1);
        EXPECT_LE(std::abs(path[i] / 6 - path[i - 1] / 6), 1);
        EXPECT_GE(d.grid.Cells()[path[i]].clearance, 1);
    }
    EXPECT_EQ(d.log, Lines{"PF: STATIC PATH FOUND!"});

    // Diagonal steps are allowed whatever the cells beside them hold.
    Drawn corner({"#.", ".#"});
    const int diagonal = corner.grid.FindStaticPath(CellCentre(0, 0), CellCentre(1, 1), 1);
    EXPECT_EQ(diagonal, 3);
    EXPECT_EQ(corner.grid.GetPathCellParent(diagonal), 0);
}

TEST(PathStaticSearch, RequiredClearanceDecidesWhichCellsAreWalkable)
{
    Drawn d({"222", "212", "222"});
    EXPECT_EQ(d.grid.FindStaticPath(CellCentre(0, 1), CellCentre(2, 1), 2), d.Index(2, 1));
    EXPECT_NE(d.grid.GetPathCellParent(d.Index(2, 1)), d.Index(1, 1));
    EXPECT_EQ(d.grid.FindStaticPath(CellCentre(0, 1), CellCentre(1, 1), 2), -1);
    EXPECT_EQ(d.log.back(), "PF: UNWALKABLE FINISH POINT!");
}

TEST(PathStaticSearch, ClosesAtMostSevenHundredFiftyCells)
{
    // A corridor: reaching column x closes exactly x cells first.
    Drawn d(760, 3, 0);
    for (int x = 0; x < 760; ++x)
        d.Set(x, 1, 1);
    EXPECT_EQ(d.grid.FindStaticPath(CellCentre(0, 1), CellCentre(750, 1), 1), d.Index(750, 1));
    EXPECT_EQ(d.grid.VisitedCount(), 750);
    EXPECT_EQ(PathOf(d.grid, d.Index(750, 1)).size(), 751u);
    d.log.clear();
    EXPECT_EQ(d.grid.FindStaticPath(CellCentre(0, 1), CellCentre(751, 1), 1), -1);
    EXPECT_EQ(d.grid.VisitedCount(), 751);
    EXPECT_EQ(d.log, (Lines{"PF: LIMIT OF DEPTH!", "PF: PATH NOT FOUND!"}));
}

TEST(PathStaticSearch, AnEnclosedFinishEmptiesTheOpenList)
{
    Drawn d({".....", ".###.", ".#.#.", ".###.", "....."});
    EXPECT_EQ(d.grid.FindStaticPath(CellCentre(0, 0), CellCentre(2, 2), 1), -1);
    EXPECT_EQ(d.log, Lines{"PF: PATH NOT FOUND!"});
}

TEST(PathStaticSearch, AFullBucketLeavesCellsWithoutRecordAndTheSearchGoesOn)
{
    // On a grid 1024 cells wide a column shares one bucket: a corridor down
    // it fills the bucket's 64 records.
    Drawn d(1024, 80, 0, false);
    for (int y = 0; y < 80; ++y)
        d.Set(5, y, 1);
    const int got = d.grid.FindStaticPath(CellCentre(5, 0), CellCentre(5, 79), 1);
    ASSERT_EQ(got, d.Index(5, 79));
    EXPECT_EQ(PathOf(d.grid, got).size(), 80u);
    EXPECT_TRUE(Contains(d.log, Ru("Превышено кол-во коллизий!!!")));
    EXPECT_EQ(d.log.back(), "PF: STATIC PATH FOUND!");
}

// ---- dynamic search ---------------------------------------------------------------------------------

TEST(PathDynamicSearch, ATargetInTheStartCellGivesMinusTwo)
{
    Drawn d(5, 5, 1);
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(2, 3, 0), CellCentre(2, 3), 1), -2);
    EXPECT_EQ(d.log, Lines{"PF: TARGET POINT IS CURRENT POSITION!"});
}

TEST(PathDynamicSearch, TakesTheStartInCellUnitsAndFindsAPath)
{
    Drawn d(8, 8, 1);
    const int got = d.grid.FindDynamicPath(vec3_t(1.9f, 1.2f, 0), CellCentre(6, 5), 1);
    ASSERT_EQ(got, d.Index(6, 5));
    EXPECT_EQ(PathOf(d.grid, got).front(), d.Index(1, 1));
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: DYNAMIC PATH FOUND!"}));
}

TEST(PathDynamicSearch, RefusesAFlaggedStartAndPointsOffTheGrid)
{
    Drawn d(6, 6, 1);
    d.grid.FlagCellSquare(1, 1, 0);
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(1, 1, 0), CellCentre(4, 4), 1), -1);
    EXPECT_EQ(d.log, Lines{"PF: DYNAMIC UNWALKABLE START POINT!"});
    d.log.clear();
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(-1, 1, 0), CellCentre(4, 4), 1), -1);
    EXPECT_EQ(d.log, Lines{"PF: OUT OF RANGE!"});
}

// Creatures search again and again: the program's log holds a search's lines
// when they differ from those of the search before (all of them then), and
// the first search on a new map whatever came before.
TEST(PathDynamicSearch, TheProgramsLogTellsASearchWhenItSaysOtherThanTheOneBefore)
{
    Drawn d({"......", ".##...", ".##...", "......"});
    d.grid.SetLogSink(nullptr);
    const Lines found{"PF: PATH_FIND ITERATION(1)...", "PF: DYNAMIC PATH FOUND!"};
    const Lines here{"PF: TARGET POINT IS CURRENT POSITION!"};
    const Lines nowhere{"PF: PATH_FIND ITERATION(1)...", "PF: UNWALKABLE FINISH POINT!",
                        "PF: NEAREST POINT NOT FIND!"};
    const struct Search {
        vec3_t start, target;
        Lines written;
    } searches[] = {
        {vec3_t(4, 0, 0), CellCentre(5, 3), found},
        {vec3_t(4, 0, 0), CellCentre(5, 3), {}},
        {vec3_t(0, 3, 0), CellCentre(5, 0), {}}, // another path, the same lines
        {vec3_t(4, 0, 0), CellCentre(4, 0), here},
        {vec3_t(4, 0, 0), CellCentre(4, 0), {}},
        {vec3_t(4, 0, 0), CellCentre(5, 3), found},
        // Its first line is the last search's: written with the rest.
        {vec3_t(4, 0, 0), CellCentre(1, 1), nowhere},
        {vec3_t(4, 0, 0), CellCentre(1, 2), {}},
        {vec3_t(-1, 1, 0), CellCentre(5, 3), {"PF: OUT OF RANGE!"}},
    };
    auto written = [](const std::string& text) {
        Lines lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    };
    for (const Search& s : searches) {
        SCOPED_TRACE(::testing::Message() << s.start.x << "," << s.start.y << " to " << s.target.x << ","
                                          << s.target.y);
        SetLogEcho(true);
        ::testing::internal::CaptureStderr();
        d.grid.FindDynamicPath(s.start, s.target, 1);
        const std::string text = ::testing::internal::GetCapturedStderr();
        SetLogEcho(false);
        EXPECT_EQ(written(text), s.written);
    }

    // The same search on a new map is written.
    FillGrid(d.grid, 6, 4, std::vector<uint8_t>(24, 1), true);
    SetLogEcho(true);
    ::testing::internal::CaptureStderr();
    d.grid.FindDynamicPath(vec3_t(-1, 1, 0), CellCentre(5, 3), 1);
    const std::string text = ::testing::internal::GetCapturedStderr();
    SetLogEcho(false);
    EXPECT_EQ(written(text), Lines{"PF: OUT OF RANGE!"});
}

TEST(PathDynamicSearch, ABlockedTargetMovesAlongItsEscapeLinks)
{
    Drawn d({".........", ".........", ".........", "...###...", "...###...", "...###...", ".........",
             ".........", "........."});
    d.grid.ComputePreMap();
    const int moved = d.grid.FollowNearChain(4, 4, 1);
    ASSERT_GE(moved, 0);
    EXPECT_GE(d.grid.Cells()[moved].clearance, 1);
    const int got = d.grid.FindDynamicPath(vec3_t(1, 1, 0), CellCentre(4, 4), 1);
    EXPECT_EQ(got, moved);
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: UNWALKABLE FINISH POINT!",
                            "PF: DYNAMIC PATH FOUND!"}));
    EXPECT_EQ(PathOf(d.grid, got).front(), d.Index(1, 1));
}

TEST(PathDynamicSearch, ABlockedTargetWithoutEscapeEndsTheSearch)
{
    Drawn d({"......", ".##...", ".##...", "......"});
    // Without a computed clearance map no cell has an escape link.
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(4, 0, 0), CellCentre(1, 1), 1), -1);
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: UNWALKABLE FINISH POINT!",
                            "PF: NEAREST POINT NOT FIND!"}));
}

TEST(PathDynamicSearch, AnOccupiedTargetMovesToTheFreeCellNearestTheStart)
{
    Drawn d(11, 11, 1);
    d.grid.SetAgentPosition(0, CellCentre(2, 5), 0);
    d.grid.SetAgentPosition(1, CellCentre(7, 5), 1);
    d.grid.FlagAgentAreas(0);
    const int got = d.grid.FindDynamicPath(d.grid.Agent(0)->cell, CellCentre(7, 5), 1);
    // Ring 1 around the target is the other agent's square; on ring 2 the
    // cell nearest the start is (5, 5).
    EXPECT_EQ(got, d.Index(5, 5));
    EXPECT_EQ(PathOf(d.grid, got).front(), d.Index(2, 5));
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: DYNAMIC UNWALKABLE FINISH POINT!",
                            "PF: DYNAMIC PATH FOUND!"}));
}

TEST(PathDynamicSearch, AForwardPassThatEmptiesItsOpenListEndsAtOnce)
{
    Drawn d({"......", ".###..", ".#.#..", ".###..", "......"});
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(2, 2, 0), CellCentre(5, 0), 1), -1);
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: PATH NOT FOUND!"}));
    EXPECT_EQ(d.grid.Cells()[d.Index(5, 0)].flag, 0);
}

TEST(PathDynamicSearch, APassClosesAtMostTwoThousandFiveHundredCellsThenTurnsAround)
{
    Drawn d(2504, 3, 0);
    for (int x = 0; x < 2504; ++x)
        d.Set(x, 1, 1);
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(0, 1, 0), CellCentre(2500, 1), 1), d.Index(2500, 1));
    EXPECT_EQ(d.grid.VisitedCount(), 2500);
    d.log.clear();

    // One cell further: the forward pass closes 2,501 cells, flags them and
    // the target, and turns around from the target's side. The target moves
    // to the next free cell, whose dead end empties the reversed pass; then
    // no free cell is left near it.
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(0, 1, 0), CellCentre(2501, 1), 1), -1);
    EXPECT_EQ(d.log, (Lines{"PF: PATH_FIND ITERATION(1)...", "PF: LIMIT OF DEPTH!", "PF: PATH_FIND ITERATION(2)...",
                            "PF: DYNAMIC UNWALKABLE FINISH POINT!", "PF: PATH_FIND ITERATION(3)...",
                            "PF: DYNAMIC UNWALKABLE FINISH POINT!", "PF: NEAREST DYNAMIC POINT NOT FIND!"}));
    for (int x = 0; x <= 2502; ++x)
        ASSERT_EQ(d.grid.Cells()[d.Index(x, 1)].flag, 1) << x;
    EXPECT_EQ(d.grid.Cells()[d.Index(2503, 1)].flag, 0);
}

TEST(PathDynamicSearch, RunsAtMostTwentyPasses)
{
    // The start's field is larger than a pass can close; the target stands
    // in a closed room of 25 cells far behind a wall. Every reversed pass
    // empties inside the room and the target moves on within it.
    Drawn d(120, 60, 0);
    for (int y = 1; y < 59; ++y)
        for (int x = 1; x < 70; ++x)
            d.Set(x, y, 1);
    for (int y = 28; y <= 32; ++y)
        for (int x = 95; x <= 99; ++x)
            d.Set(x, y, 1);
    EXPECT_EQ(d.grid.FindDynamicPath(vec3_t(10, 30, 0), CellCentre(97, 30), 1), -1);
    const int passes = int(std::count_if(d.log.begin(), d.log.end(), [](const std::string& l) {
        return l.rfind("PF: PATH_FIND ITERATION(", 0) == 0;
    }));
    EXPECT_EQ(passes, 20);
    ASSERT_GE(d.log.size(), 2u);
    EXPECT_EQ(d.log[d.log.size() - 2], "PF: DYNAMIC UNWALKABLE FINISH POINT!");
    EXPECT_EQ(d.log.back(), "PF: PATH NOT FOUND!");
    EXPECT_TRUE(Contains(d.log, "PF: PATH_FIND ITERATION(20)..."));
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "PF: LIMIT OF DEPTH!"), 1);
    // The first pass's field and 20 cells of the room are shut.
    int roomFlags = 0;
    for (int y = 28; y <= 32; ++y)
        for (int x = 95; x <= 99; ++x)
            roomFlags += d.grid.Cells()[d.Index(x, y)].flag;
    EXPECT_EQ(roomFlags, 20);
}

// ---- relocations --------------------------------------------------------------------------------------

TEST(PathRelocation, NearestFreeCellSearchesNineRingsAndPrefersTheCellNearestTheReference)
{
    Drawn d(30, 30, 1);
    d.grid.FlagCellSquare(15, 15, 8);
    // Ring 9: four cells at distance 9 from the centre; the walk meets the
    // one below it first.
    EXPECT_EQ(d.grid.FindNearestFreeCell(15, 15, 1, 15, 15), d.Index(15, 6));
    EXPECT_EQ(d.grid.FindNearestFreeCell(15, 15, 1, 29, 15), d.Index(24, 15));
    // Only ring 10 has candidates: none is returned.
    d.grid.FlagCellSquare(15, 15, 9);
    EXPECT_EQ(d.grid.FindNearestFreeCell(15, 15, 1, 15, 15), -1);
    // The border rows and columns are never candidates; on ties the first
    // cell of the walk wins ((2, 1) before (1, 2)).
    Drawn edge(5, 5, 1);
    edge.grid.FlagCellSquare(1, 1, 0);
    EXPECT_EQ(edge.grid.FindNearestFreeCell(1, 1, 1, 0, 0), edge.Index(2, 1));
}

TEST(PathRelocation, FollowNearChainStopsAtTheFirstCellClearEnough)
{
    Drawn d(4, 1, 0);
    d.Set(3, 0, 2);
    d.Set(2, 0, 1);
    PathCell* c = d.grid.Cells();
    c[0].m_near = 1;
    c[1].m_near = 2;
    c[2].m_near = 3;
    c[3].m_near = -1;
    EXPECT_EQ(d.grid.FollowNearChain(0, 0, 1), 2);
    EXPECT_EQ(d.grid.FollowNearChain(0, 0, 2), 3);
    EXPECT_EQ(d.grid.FollowNearChain(0, 0, 3), -1);
    // A cycle or a link out of the grid ends the walk.
    c[3].m_near = 0;
    EXPECT_EQ(d.grid.FollowNearChain(0, 0, 3), -1);
    c[3].m_near = 4000;
    EXPECT_EQ(d.grid.FollowNearChain(0, 0, 3), -1);
    EXPECT_EQ(d.grid.FollowNearChain(7, 0, 0), -1);
}

// ---- agents ---------------------------------------------------------------------------------------------

TEST(PathAgents, SetAgentPositionChecksTheIndexAndKeepsTheRadiusForMinusOne)
{
    Drawn d(10, 10, 1);
    EXPECT_EQ(d.grid.AgentCount(), 256);
    EXPECT_EQ(d.grid.Agent(0)->radius, -1000);
    EXPECT_EQ(d.grid.SetAgentPosition(3, vec3_t(47, 61, 5), 2), 0);
    const PathAgent* a = d.grid.Agent(3);
    EXPECT_EQ(a->cell.x, 4.0f);
    EXPECT_EQ(a->cell.y, 6.0f);
    EXPECT_EQ(a->cell.z, 0.0f);
    EXPECT_EQ(a->world.z, 5.0f);
    EXPECT_EQ(a->radius, 2);
    EXPECT_EQ(d.grid.SetAgentPosition(3, vec3_t(12, 12, 0), -1), 0);
    EXPECT_EQ(a->radius, 2);
    EXPECT_EQ(a->cell.x, 1.0f);
    EXPECT_EQ(d.grid.SetAgentPosition(256, vec3_t(1, 1, 0), 1), -1);
    EXPECT_EQ(d.grid.SetAgentPosition(-1, vec3_t(1, 1, 0), 1), -1);

    Drawn bare(10, 10, 1, false);
    EXPECT_EQ(bare.grid.AgentCount(), 0);
    EXPECT_EQ(bare.grid.SetAgentPosition(0, vec3_t(1, 1, 0), 1), -1);
}

TEST(PathAgents, OverlapsUseBothRadiiAroundTheOtherAgentsCell)
{
    Drawn d(20, 20, 1);
    d.grid.SetAgentPosition(0, CellCentre(5, 5), 1);
    d.grid.SetAgentPosition(1, CellCentre(7, 5), 1);  // 2 columns off, s = 2: overlaps
    d.grid.SetAgentPosition(2, CellCentre(8, 7), 1);  // 3 columns off: no
    d.grid.SetAgentPosition(3, CellCentre(5, 5), 0);  // radius 0: never counts
    d.grid.SetAgentPosition(4, CellCentre(3, 3), 1);  // both bounds included
    std::vector<int32_t> list;
    EXPECT_EQ(d.grid.FindOverlappingAgents(0, &list), 2);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(d.grid.FindOverlappingAgents(0, nullptr), 2);
    // The agent's own radius enters unchanged, also when not above 0.
    d.grid.SetAgentPosition(0, CellCentre(5, 5), -2);
    EXPECT_EQ(d.grid.FindOverlappingAgents(0, nullptr), 0);
}

TEST(PathAgents, FlagAgentAreasShutsTheOtherAgentsSquares)
{
    Drawn d(12, 12, 1);
    d.grid.FlagCellSquare(0, 11, 0); // cleared by the next call
    d.grid.SetAgentPosition(0, CellCentre(2, 2), 1);
    d.grid.SetAgentPosition(1, CellCentre(8, 8), 1);
    d.grid.SetAgentPosition(2, CellCentre(0, 0), 0);
    d.grid.SetAgentPosition(3, CellCentre(11, 0), 1);
    d.grid.FlagAgentAreas(0);
    int flagged = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inOne = std::abs(x - 8) <= 2 && std::abs(y - 8) <= 2;
            const bool inThree = x >= 9 && y <= 2; // clipped at the grid's edge
            EXPECT_EQ(d.grid.Cells()[d.Index(x, y)].flag, inOne || inThree ? 1 : 0) << x << "," << y;
            flagged += d.grid.Cells()[d.Index(x, y)].flag;
        }
    EXPECT_EQ(flagged, 25 + 9);
    d.grid.FlagCellSquare(5, 5, -1);
    EXPECT_EQ(d.grid.Cells()[d.Index(5, 5)].flag, 0);
    d.grid.ClearCellFlags();
    EXPECT_EQ(d.grid.Cells()[d.Index(8, 8)].flag, 0);
}

// ---- point queries ------------------------------------------------------------------------------------------

TEST(PathQueries, CellValuesInsideTheRectangleOnly)
{
    Drawn d({"1234", "5678", "1111", "2222"});
    EXPECT_EQ(d.grid.GetCellValueAt(5, 5, 0), 2);
    EXPECT_EQ(d.grid.GetCellValueAt(35, 35, 99), 4);
    EXPECT_EQ(d.grid.GetCellValueAt(0, 5, 0), -1);
    EXPECT_EQ(d.grid.GetCellValueAt(5, 0, 0), -1);
    EXPECT_EQ(d.grid.GetCellValueAt(40, 5, 0), -1);
    EXPECT_EQ(d.grid.GetCellValueAt(5, 40, 0), -1);
    EXPECT_TRUE(d.grid.IsPointNearGrid(vec3_t(0, 0, 0), 0));
    EXPECT_TRUE(d.grid.IsPointNearGrid(vec3_t(40, 40, 0), 0));
    EXPECT_FALSE(d.grid.IsPointNearGrid(vec3_t(40.5f, 0, 0), 0));
    EXPECT_TRUE(d.grid.IsPointNearGrid(vec3_t(40.5f, 0, 0), 1));
    EXPECT_TRUE(d.grid.IsPointNearGrid(vec3_t(-1, -1, 0), 1));
}

TEST(PathQueries, VMapValuesRoundToTheNearestCellCorner)
{
    Drawn d(4, 4, 1);
    for (int i = 0; i < 16; ++i)
        d.grid.Cells()[i].vmap = uint8_t(i * 10);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(14, 4, 0)), 10 * 0.003921569f);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(15, 4, 0)), 20 * 0.003921569f);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(4, 15, 0)), 80 * 0.003921569f);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(14, 5, 0)), 50 * 0.003921569f);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(-30, 4, 0)), -1.0f);
    EXPECT_FLOAT_EQ(d.grid.GetVMapValueAt(vec3_t(36, 36, 0)), -1.0f);
}

TEST(PathQueries, NearestExitIsTheClosestCellOfClearanceOneJustInsideTheBorder)
{
    Drawn d(10, 10, 0);
    d.Set(1, 5, 1);
    d.Set(8, 7, 1);
    d.Set(4, 4, 1); // not next to the border
    d.Set(8, 8, 2); // not clearance 1
    const vec3_t exit = d.grid.FindNearestExit(CellCentre(6, 7));
    EXPECT_EQ(exit.x, 85.0f);
    EXPECT_EQ(exit.y, 75.0f);
    EXPECT_EQ(exit.z, 1.0f);
    EXPECT_EQ(d.grid.FindNearestExit(CellCentre(2, 3)).x, 15.0f);
    EXPECT_TRUE(d.log.empty());

    // No exit at all: the point itself comes back.
    Drawn closed(6, 6, 0);
    const vec3_t p(23, 31, 7);
    const vec3_t got = closed.grid.FindNearestExit(p);
    EXPECT_EQ(got.x, p.x);
    EXPECT_EQ(got.y, p.y);
    EXPECT_EQ(got.z, p.z);
    EXPECT_EQ(closed.log, Lines{Ru("Точки ближайшего выхода не найдено!!!")});
}

TEST(PathQueries, ShelterGateOpensOnTheLegFacingTheDirection)
{
    Drawn d(20, 20, 0);
    d.Set(10, 14, 5); // ring 4, upper side
    d.Set(10, 15, 5); // ring 5, upper side
    // Facing +y the gate opens on ring 4's +y leg, before its upper side.
    vec3_t s = d.grid.FindShelter(CellCentre(10, 10), 5, vec3_t(0.1f, 3, 0));
    EXPECT_EQ(s.x, 105.0f);
    EXPECT_EQ(s.y, 145.0f);
    // Facing +x the first leg opens the gate only when it is entered again,
    // on ring 5.
    s = d.grid.FindShelter(CellCentre(10, 10), 5, vec3_t(2, 1, 0));
    EXPECT_EQ(s.x, 105.0f);
    EXPECT_EQ(s.y, 155.0f);
    EXPECT_TRUE(d.log.empty());

    const vec3_t p(101, 99, 3);
    s = d.grid.FindShelter(p, 7, vec3_t(0, -1, 0));
    EXPECT_EQ(s.x, p.x);
    EXPECT_EQ(s.y, p.y);
    EXPECT_EQ(s.z, p.z);
    EXPECT_EQ(d.log, Lines{Ru("Убежище не найдено ..")});
}

// ---- clearance map -------------------------------------------------------------------------------------------

TEST(PathPreMap, DistancesToTheNearestBlockedOrBorderCell)
{
    Drawn d(7, 7, 1);
    d.grid.ComputePreMap();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ring = std::min(std::min(x, 6 - x), std::min(y, 6 - y));
            EXPECT_EQ(d.grid.Cells()[d.Index(x, y)].clearance, ring) << x << "," << y;
        }
    // Border cells end up linked to the last walkable neighbour that took
    // them as its least open neighbour; the centre is the local maximum.
    EXPECT_EQ(d.grid.Cells()[d.Index(3, 6)].m_near, d.Index(4, 5));
    EXPECT_EQ(d.grid.Cells()[d.Index(6, 2)].m_near, d.Index(5, 3));
    EXPECT_EQ(d.grid.Cells()[d.Index(0, 0)].m_near, d.Index(1, 1));
    EXPECT_EQ(d.grid.Cells()[d.Index(3, 3)].m_near, -1);
    EXPECT_EQ(d.grid.Cells()[d.Index(2, 2)].m_near, d.Index(3, 3));
}

TEST(PathPreMap, AllBlockedInnerCellsKeepNoLinks)
{
    Drawn d(6, 5, 0);
    d.grid.ComputePreMap();
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x) {
            EXPECT_EQ(d.grid.Cells()[d.Index(x, y)].clearance, -10000);
            EXPECT_EQ(d.grid.Cells()[d.Index(x, y)].m_near, -1);
        }
    int32_t walkable = -1, blocked = -1;
    EXPECT_TRUE(d.grid.CountInvalidNear(&walkable, &blocked));
    EXPECT_EQ(walkable, 0);
    EXPECT_EQ(blocked, 12);
}

TEST(PathPreMap, LinksLeadBlockedCellsOutAndWalkableCellsToMoreOpenGround)
{
    const int w = 120, h = 90;
    const std::vector<uint8_t> map = ClusteredMap(w, h, 31, 40);
    CZPathGrid grid;
    FillGrid(grid, w, h, map, true);
    grid.ComputePreMap();
    EXPECT_EQ(grid.RefuseBadNearLinks(), 0);
    for (int i = 0; i < w * h; ++i) {
        const PathCell& c = grid.Cells()[i];
        const int x = i % w, y = i / w;
        if (c.m_near >= 0) {
            EXPECT_LE(std::abs(c.m_near % w - x), 1) << i;
            EXPECT_LE(std::abs(c.m_near / w - y), 1) << i;
        }
        if (c.clearance < 1) {
            EXPECT_GE(grid.FollowNearChain(x, y, 1), 0) << i;
        } else if (c.m_near == -1) {
            // A walkable cell without a link is a local maximum.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (grid.InGrid(x + dx, y + dy)) {
                        EXPECT_LE(grid.Cell((y + dy) * w + x + dx)->clearance, c.clearance) << i;
                    }
        }
    }
}

TEST(PathPreMap, BadLinksAreRefused)
{
    Drawn d(3, 3, 1);
    PathCell* c = d.grid.Cells();
    for (int i = 0; i < 9; ++i)
        c[i].m_near = -1;
    c[0].m_near = 1;
    c[1].m_near = 2;
    c[2].m_near = 0; // closes a cycle
    c[4].m_near = 9; // out of the grid
    c[5].m_near = -7;
    c[6].m_near = 6; // links to itself
    c[7].m_near = 0;
    EXPECT_EQ(d.grid.RefuseBadNearLinks(), 4);
    EXPECT_EQ(c[4].m_near, -1);
    EXPECT_EQ(c[5].m_near, -1);
    EXPECT_EQ(c[6].m_near, -1);
    EXPECT_EQ(c[7].m_near, 0);
    // Exactly one link of the cycle is cut.
    EXPECT_EQ(int(c[0].m_near == -1) + int(c[1].m_near == -1) + int(c[2].m_near == -1), 1);
}
