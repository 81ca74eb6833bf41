// The path finder against a plain model of its rules, written for clarity
// rather than speed: a sorted linked list for the open set (an entry goes in
// front of the first one with a strictly greater key), a closed set of 1024
// buckets of 64 records zeroed whole for every pass (a record that finds its
// bucket full is logged and kept aside), and the fixed neighbour order. Over many seeded queries the grid must give the same return value,
// the same parent chain, the same "PF: " lines and (for the dynamic search)
// the same flags. Against a textbook A* only validity and existence are
// checked: its paths differ by design. The existence check holds where the
// textbook search needs at most half the depth limit: the 10 x Manhattan
// estimate is greedier and, around concave obstacles, occasionally closes
// more than 750 cells where an admissible estimate closes fewer.
#include "core/cp1251.h"
#include "game/path/path_grid.h"
#include "game/path/tests/path_test_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

using namespace path_test;

namespace {

class ReferenceModel {
public:
    // Copies what the searches read of the grid: size, rectangle, clearance,
    // flags and escape links.
    explicit ReferenceModel(const CZPathGrid& grid)
        : w(grid.Width()), h(grid.Height()), origin(grid.Origin()), extent(grid.Extent())
    {
        const int n = w * h;
        clearance.resize(size_t(n));
        flag.resize(size_t(n));
        nearLink.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            clearance[size_t(i)] = grid.Cells()[i].clearance;
            flag[size_t(i)] = grid.Cells()[i].flag;
            nearLink[size_t(i)] = grid.Cells()[i].m_near;
        }
        f.assign(size_t(n), 0);
        g.assign(size_t(n), 0);
        hh.assign(size_t(n), 0);
        parent.assign(size_t(n), -1);
        visited.assign(size_t(2 * n), 0);
        buckets.resize(1024);
    }

    // Takes the grid's flags again (the agents moved).
    void SyncFlags(const CZPathGrid& grid)
    {
        for (int i = 0; i < w * h; ++i)
            flag[size_t(i)] = grid.Cells()[i].flag;
        log.clear();
    }

    int w, h;
    vec3_t origin, extent;
    std::vector<int> clearance, nearLink, f, g, hh, parent, visited;
    std::vector<uint8_t> flag;
    std::vector<std::string> log;

    int FindStatic(vec3_t start, vec3_t finish, int required)
    {
        req = required;
        // The fractional part is dropped before Cell maps the point. For example, with w 256,
        // origin.x 0 and extent.x 2560, x 137.6 becomes 137, and 256*137/2560 = 13.7 truncates to
        // column 13.
        Cell(float(int(start.x)), float(int(start.y)), sx, sy);
        Cell(float(int(finish.x)), float(int(finish.y)), fx, fy);
        if (!In(sx, sy) || !In(fx, fy)) {
            log.push_back("PF: OUT OF RANGE!");
            return -1;
        }
        const int fcell = fy * w + fx, scell = sy * w + sx;
        // The finish is tested before the start, so a query where both are unwalkable logs only
        // the finish line, as the grid must.
        if (clearance[size_t(fcell)] < req) {
            log.push_back("PF: UNWALKABLE FINISH POINT!");
            return -1;
        }
        if (clearance[size_t(scell)] < req) {
            log.push_back("PF: UNWALKABLE START POINT!");
            return -1;
        }
        Begin(scell);
        // The front of the open list has the lowest key. Equal keys come out in the order they
        // went in, because Insert places a new entry after every entry with the same key.
        while (!open.empty()) {
            const int c = open.front().first;
            open.pop_front();
            // The open record must go before Close adds a closed record for the same cell.
            // Otherwise Find would return the stale open one first.
            RemoveRecord(c);
            // The goal is tested when it is popped, not when it is relaxed. The returned cell's
            // parent chain, read through parent, leads back to the start cell, whose parent Begin
            // set to -1.
            if (c == fcell) {
                log.push_back("PF: STATIC PATH FOUND!");
                return c;
            }
            Relax(c, false);
            Close(c);
            // The check comes after Close, so the 751st closed cell ends the search. A closed cell
            // reopened by Relax lowers visitedCount again, so the count is of cells closed now,
            // not of pops.
            if (visitedCount > 750) {
                log.push_back("PF: LIMIT OF DEPTH!");
                log.push_back("PF: PATH NOT FOUND!");
                return -1;
            }
        }
        log.push_back("PF: PATH NOT FOUND!");
        return -1;
    }

    // The start is read as cell coordinates as they stand, and only the finish is mapped through
    // Cell. Returns -2 when both name one cell, and -1 on failure. On success it returns the
    // finish cell of the last pass, with parent leading back to S in either direction. At most 20
    // passes run; pass 1 searches S to T, and each later pass searches T to S.
    int FindDynamic(vec3_t start, vec3_t finish, int required)
    {
        req = required;
        sx = int(start.x);
        sy = int(start.y);
        Cell(finish.x, finish.y, fx, fy);
        // Equal cells are tested before the range check, so two identical out-of-range cells still
        // give -2.
        if (sx == fx && sy == fy) {
            log.push_back("PF: TARGET POINT IS CURRENT POSITION!");
            return -2;
        }
        if (!In(sx, sy) || !In(fx, fy)) {
            log.push_back("PF: OUT OF RANGE!");
            return -1;
        }
        const int S = sy * w + sx;
        int T = fy * w + fx;
        // Only the start's flag matters here; its clearance is never checked in the dynamic
        // search.
        if (flag[size_t(S)]) {
            log.push_back("PF: DYNAMIC UNWALKABLE START POINT!");
            return -1;
        }
        bool reversed = false;
        for (int pass = 1; pass <= 20; ++pass) {
            log.push_back("PF: PATH_FIND ITERATION(" + std::to_string(pass) + ")...");
            if (clearance[size_t(T)] < req) {
                log.push_back("PF: UNWALKABLE FINISH POINT!");
                int c = T, steps = 0;
                // The near links are followed until a cell has enough clearance. The step bound of
                // w*h+1 stops a cycle of links from looping forever. For example, with req 2, a T
                // of clearance 0 whose link points to a cell of clearance 2 moves there in one
                // step.
                while (c != -1 && clearance[size_t(c)] < req && steps++ <= w * h)
                    c = nearLink[size_t(c)];
                if (c == -1 || clearance[size_t(c)] < req) {
                    log.push_back("PF: NEAREST POINT NOT FIND!");
                    return -1;
                }
                T = c;
            }
            if (flag[size_t(T)]) {
                log.push_back("PF: DYNAMIC UNWALKABLE FINISH POINT!");
                // The replacement is the free cell nearest to the start in the rings around the
                // old finish, not the one nearest to the old finish.
                T = NearestFree(T % w, T / w, sx, sy);
                if (T == -1) {
                    log.push_back("PF: NEAREST DYNAMIC POINT NOT FIND!");
                    return -1;
                }
            }
            // The estimate aims at the goal of the pass.
            const int from = reversed ? T : S, goal = reversed ? S : T;
            // fx and fy are overwritten so that Begin and Relax estimate toward this pass's goal.
            // The mapped finish is not read again after the first pass.
            fx = goal % w;
            fy = goal / w;
            Begin(from);
            // Begin runs before this test, so even a -2 here leaves the model's state reset as the
            // grid's would be. A relocated T can land on S.
            if (from == goal) {
                log.push_back("PF: TARGET POINT IS CURRENT POSITION!");
                return -2;
            }
            bool limit = false;
            while (!open.empty()) {
                const int c = open.front().first;
                open.pop_front();
                RemoveRecord(c);
                if (c == goal) {
                    log.push_back("PF: DYNAMIC PATH FOUND!");
                    if (!reversed)
                        return c;
                    // Turn the chain around: the far end comes back, leading to S.
                    std::vector<int> chain;
                    for (int x = c; x != -1; x = parent[size_t(x)])
                        chain.push_back(x);
                    // chain[0] is S, the goal of the reversed pass, and chain.back() is T. After
                    // the loop each cell's parent is the one nearer S, so the returned T leads to
                    // S, just as a forward result does. For example, a chain T,a,b,S gives parents
                    // a→T, b→a, S→b... read from T: T→a→b→S, with S's parent -1.
                    parent[size_t(chain[0])] = -1;
                    for (size_t i = 1; i < chain.size(); ++i)
                        parent[size_t(chain[i])] = chain[i - 1];
                    return chain.back();
                }
                Relax(c, true);
                Close(c);
                if (visitedCount > 2500) {
                    log.push_back("PF: LIMIT OF DEPTH!");
                    limit = true;
                    break;
                }
            }
            // A forward pass that empties its open list without the limit means no path exists,
            // and nothing is flagged.
            if (!reversed && !limit)
                break;
            if (reversed && limit)
                break;
            // Either the forward pass hit its limit or a reversed pass emptied its list. The
            // finish is flagged so the next pass's flag check moves T to a new free cell.
            flag[size_t(T)] = 1;
            if (!reversed) {
                // Only the first pass flags its closed cells. These flags stay in the model's flag
                // array, which the dynamic test compares with the grid's after each query.
                for (int i = 0; i < visitedCount; ++i)
                    flag[size_t(visited[size_t(i)])] = 1;
                reversed = true;
            }
        }
        log.push_back("PF: PATH NOT FOUND!");
        return -1;
    }

private:
    // A closed record's value is its cell's index in visited, which Relax needs to take the cell
    // out again. An open record's value is 0.
    struct Record {
        int value, cell;
        uint8_t closed;
    };
    struct Bucket {
        int count;
        Record r[64];
    };

    // This is per-query state shared by every helper. fx and fy hold the current pass's goal, not
    // always the requested finish.
    int req = 0, sx = 0, sy = 0, fx = 0, fy = 0, visitedCount = 0;
    std::vector<Bucket> buckets;
    std::vector<Record> overflow;
    // The model never removes an entry from the middle of the list. A cell improved while already
    // open keeps its old key and place.
    std::list<std::pair<int, int>> open; // (cell, key)

    bool In(int x, int y) const { return x >= 0 && x < w && y >= 0 && y < h; }
    // int() truncates toward zero, so a point less than one cell before the origin also lands in
    // row or column 0.
    void Cell(float x, float y, int& cx, int& cy) const
    {
        cx = int(float(w) * (x - origin.x) / extent.x);
        cy = int(float(h) * (y - origin.y) / extent.y);
    }

    // This is a linear scan for the first strictly greater key. For example, inserting key 30 into
    // 20,30,30,40 puts it between the second 30 and 40.
    void Insert(int cell, int key)
    {
        auto it = open.begin();
        while (it != open.end() && it->second <= key)
            ++it;
        open.insert(it, {cell, key});
    }
    // The bucket is searched before the overflow list. The pointer is only good until the next
    // AddRecord or RemoveRecord, since a memmove or a vector growth can move the record.
    Record* Find(int cell)
    {
        Bucket& b = buckets[size_t(cell % 1024)];
        for (int i = 0; i < b.count; ++i)
            if (b.r[i].cell == cell)
                return &b.r[i];
        for (Record& r : overflow)
            if (r.cell == cell)
                return &r;
        return nullptr;
    }
    // Cells equal modulo 1024 share a bucket, such as 5, 1029 and 2053. The 65th live record in
    // one bucket goes to the overflow list along with the full-bucket log line.
    void AddRecord(int cell, int value, uint8_t closed)
    {
        Bucket& b = buckets[size_t(cell % 1024)];
        if (b.count == 64) {
            // Logged, and kept aside rather than forgotten.
            log.push_back(Ru("Превышено кол-во коллизий!!!"));
            overflow.push_back({value, cell, closed});
            return;
        }
        b.r[b.count++] = {value, cell, closed};
    }
    // The records after the match shift down by one, b.count-i-1 of them. A cell with no record
    // leaves everything unchanged.
    void RemoveRecord(int cell)
    {
        // Keeps the bucket's order (the grid does not need to).
        Bucket& b = buckets[size_t(cell % 1024)];
        for (int i = 0; i < b.count; ++i) {
            if (b.r[i].cell == cell) {
                std::memmove(&b.r[i], &b.r[i + 1], sizeof(Record) * size_t(b.count - i - 1));
                --b.count;
                return;
            }
        }
        for (size_t i = 0; i < overflow.size(); ++i)
            if (overflow[i].cell == cell) {
                overflow.erase(overflow.begin() + long(i));
                return;
            }
    }

    // Only the open list, visited count, buckets and overflow are reset. g, f, hh and parent of
    // other cells keep stale values, which are read only for cells that got a record in this pass.
    // For example, a start of (3,4) with goal (7,1) gets hh = 10*(4+3) = 70.
    void Begin(int cell)
    {
        visitedCount = 0;
        open.clear();
        // Zeroing whole buckets sets every count to 0. This is the per-pass clearing the model
        // copies from the grid.
        std::memset(buckets.data(), 0, buckets.size() * sizeof(Bucket));
        overflow.clear();
        const int x = cell % w, y = cell / w;
        g[size_t(cell)] = 0;
        hh[size_t(cell)] = 10 * (std::abs(x - fx) + std::abs(y - fy));
        f[size_t(cell)] = hh[size_t(cell)];
        parent[size_t(cell)] = -1;
        // The start goes in with key 0 rather than its f. It is the only entry, so it is popped
        // first either way.
        Insert(cell, 0);
        AddRecord(cell, 0, 0);
    }

    // Each neighbour is tried in the fixed order of the table, at cost 10 straight or 14 diagonal.
    // Cells off the grid, below the required clearance, or flagged (in the dynamic search only)
    // are skipped.
    void Relax(int p, bool dynamic)
    {
        static const int order[8][3] = {{-1, 1, 14}, {0, 1, 10}, {1, 1, 14}, {-1, 0, 10},
                                        {1, 0, 10},  {-1, -1, 14}, {0, -1, 10}, {1, -1, 14}};
        const int x = p % w, y = p / w;
        for (const auto& o : order) {
            const int nx = x + o[0], ny = y + o[1];
            if (!In(nx, ny))
                continue;
            const int n = ny * w + nx;
            if (clearance[size_t(n)] < req || (dynamic && flag[size_t(n)]))
                continue;
            const int ng = g[size_t(p)] + o[2];
            Record* rec = Find(n);
            // A cell with a record is updated only when strictly cheaper, so on a tie the first
            // parent found stays. A cell without a record is new this pass, and its stale g is not
            // compared.
            if (rec && ng >= g[size_t(n)])
                continue;
            parent[size_t(n)] = p;
            g[size_t(n)] = ng;
            hh[size_t(n)] = 10 * (std::abs(fx - nx) + std::abs(fy - ny));
            f[size_t(n)] = g[size_t(n)] + hh[size_t(n)];
            const bool wasOpen = rec && !rec->closed;
            // A closed cell is reopened by a swap-remove from visited. For example, visited
            // a,b,c,d with count 4 and b reopened (value 1) becomes a,d,c with count 3, and d's
            // record value becomes 1.
            if (rec && rec->closed) {
                const int pos = rec->value;
                const int moved = visited[size_t(visitedCount - 1)];
                visited[size_t(pos)] = moved;
                --visitedCount;
                if (Record* m = Find(moved))
                    m->value = pos;
                RemoveRecord(n);
            }
            // A cell already open keeps its list entry and old key; only its parent, g and f
            // change. New and reopened cells go in with their new f.
            if (!wasOpen) {
                Insert(n, f[size_t(n)]);
                AddRecord(n, 0, 0);
            }
        }
    }

    // The record's value is the cell's index in visited, so Relax can find and swap it out.
    void Close(int c)
    {
        AddRecord(c, visitedCount, 1);
        visited[size_t(visitedCount++)] = c;
    }

    // Searches square rings of radius 1, 2, ... around (column,row), starting each at the ring's
    // corner and stepping +x, +y, -x, -y, 2r cells per side. Border rows and columns are never
    // chosen. The lowest Manhattan distance to (rx,ry) wins, and the first found wins ties. Rings
    // 1 to 9 hold 360 positions, so the 401st position, the 41st of ring 10, returns -1 even if
    // ring 10 already has a candidate.
    int NearestFree(int column, int row, int rx, int ry) const
    {
        int count = 0;
        for (int r = 1;; ++r) {
            int best = -1, bestD = 0;
            int x = column - r, y = row - r;
            const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            for (const auto& d : dirs) {
                for (int i = 0; i < 2 * r; ++i) {
                    if (count++ == 400)
                        return -1;
                    if (x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2) {
                        const int c = y * w + x;
                        const int dist = std::abs(x - rx) + std::abs(y - ry);
                        if (clearance[size_t(c)] >= req && !flag[size_t(c)] && (best < 0 || dist < bestD)) {
                            best = c;
                            bestD = dist;
                        }
                    }
                    x += d[0];
                    y += d[1];
                }
            }
            if (best >= 0)
                return best;
        }
    }
};

// The grid's log lines, caught.
struct Caught {
    std::vector<std::string> lines;
    void Attach(CZPathGrid& grid)
    {
        grid.SetLogSink([this](const char* text) { lines.emplace_back(text); });
    }
};

// Follows parents until -1 or until limit+1 cells have been taken, so a cycle cannot hang a test.
std::vector<int> Chain(int cell, const std::vector<int>& parents, int limit)
{
    std::vector<int> out;
    while (cell >= 0 && int(out.size()) <= limit) {
        out.push_back(cell);
        cell = parents[size_t(cell)];
    }
    return out;
}

std::vector<int> GridParents(const CZPathGrid& grid)
{
    std::vector<int> p(size_t(grid.CellCount()));
    for (int i = 0; i < grid.CellCount(); ++i)
        p[size_t(i)] = grid.Cells()[i].parent;
    return p;
}

std::vector<uint8_t> Flags(const CZPathGrid& grid)
{
    std::vector<uint8_t> f(size_t(grid.CellCount()));
    for (int i = 0; i < grid.CellCount(); ++i)
        f[size_t(i)] = grid.Cells()[i].flag;
    return f;
}

constexpr int kSize = 256;

} // namespace

TEST(PathReference, StaticSearchMatchesTheModelOnAThousandQueries)
{
    // Walkable cells hold 1 to 3, so required clearances 1 to 3 shape
    // different maps over the same cells.
    std::vector<uint8_t> map = ClusteredMap(kSize, kSize, 1234, 70);
    // Among walkable cells, about 10% get 1, 0.9 × 1/8 ≈ 11% get 2, and the remaining ~79% get 3.
    Lcg values(5);
    for (uint8_t& b : map)
        if (b)
            b = uint8_t(values.Below(10) == 0 ? 1 : values.Below(8) == 0 ? 2 : 3);
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, map, false);
    Caught caught;
    caught.Attach(grid);
    // The model is built after FillGrid, so it copies the filled cells.
    ReferenceModel model(grid);
    Lcg rng(99);
    int found = 0, limits = 0;
    std::map<std::string, int> outcomes;
    for (int q = 0; q < 1000; ++q) {
        // Mostly near pairs on cells walkable at clearance 1, some far ones
        // (the depth limit), some anywhere and a few off the grid; the
        // points lie anywhere inside their cells.
        const int span = q % 8 == 0 ? kSize : 40;
        int sx, sy, fx, fy;
        // After 20 failed tries the last pair is kept whatever it holds. Every tenth query
        // (q%10==1) takes its first pair unchecked, which reaches the unwalkable lines.
        for (int tries = 0;; ++tries) {
            sx = rng.Below(kSize);
            sy = rng.Below(kSize);
            fx = std::clamp(sx + rng.Below(2 * span + 1) - span, 0, kSize - 1);
            fy = std::clamp(sy + rng.Below(2 * span + 1) - span, 0, kSize - 1);
            if (q % 10 == 1 || tries == 20 || (map[size_t(sy * kSize + sx)] && map[size_t(fy * kSize + fx)]))
                break;
        }
        // For queries 0, 97, 194 and so on, the finish column lies past the grid, which gives the
        // out-of-range line.
        if (q % 97 == 0)
            fx = kSize + 3;
        const vec3_t start(float(sx * 10 + rng.Below(10)), float(sy * 10 + rng.Below(10)), 0);
        const vec3_t finish(float(fx * 10 + rng.Below(10)), float(fy * 10 + rng.Below(10)), 0);
        const int required = 1 + rng.Below(3);

        model.log.clear();
        caught.lines.clear();
        const int got = grid.FindStaticPath(start, finish, required);
        const int want = model.FindStatic(start, finish, required);
        ASSERT_EQ(got, want) << "query " << q;
        ASSERT_EQ(caught.lines, model.log) << "query " << q;
        if (got >= 0) {
            ++found;
            ASSERT_EQ(Chain(got, GridParents(grid), kSize * kSize), Chain(want, model.parent, kSize * kSize))
                << "query " << q;
        }
        // The static search pushes nothing before the depth line, so a limit shows as the first
        // line.
        if (!model.log.empty() && model.log[0] == "PF: LIMIT OF DEPTH!")
            ++limits;
        outcomes[model.log.empty() ? "" : model.log[0]]++;
    }
    // The queries exercise both outcomes.
    EXPECT_GT(found, 500);
    // found stays under 1000 because out-of-range and unwalkable queries always fail.
    EXPECT_LT(found, 1000);
    EXPECT_GT(limits, 0);
    for (const char* line : {"PF: OUT OF RANGE!", "PF: UNWALKABLE FINISH POINT!", "PF: UNWALKABLE START POINT!"})
        EXPECT_GT(outcomes[line], 0) << line;
}

TEST(PathReference, DynamicSearchMatchesTheModelOnAThousandQueries)
{
    const std::vector<uint8_t> map = ClusteredMap(kSize, kSize, 4321, 90);
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, map, true);
    grid.ComputePreMap();
    Caught caught;
    caught.Attach(grid);
    // The model is built after ComputePreMap, so it copies the near links that the relocation
    // reads.
    ReferenceModel model(grid);
    Lcg rng(7);
    int found = 0, reversedPasses = 0, relocated = 0;
    for (int q = 0; q < 1000; ++q) {
        // A crowd of agents, re-placed for every query; agent 0 searches.
        const int agents = 20 + rng.Below(60);
        const int sx = 2 + rng.Below(kSize - 4), sy = 2 + rng.Below(kSize - 4);
        for (int a = 0; a < agents; ++a) {
            const int ax = a == 0 ? sx : rng.Below(kSize), ay = a == 0 ? sy : rng.Below(kSize);
            grid.SetAgentPosition(a, CellCentre(ax, ay), a == 0 ? 0 : rng.Below(3));
        }
        // The remaining slots up to 100 are set too, so agents left by an earlier, larger crowd
        // are overwritten.
        for (int a = agents; a < 100; ++a)
            grid.SetAgentPosition(a, vec3_t(), 0);
        grid.FlagAgentAreas(0);
        const int span = q % 5 == 0 ? kSize : 60;
        const int fx = std::clamp(sx + rng.Below(2 * span + 1) - span, 0, kSize - 1);
        const int fy = std::clamp(sy + rng.Below(2 * span + 1) - span, 0, kSize - 1);
        // The start is given in cell coordinates, as FindDynamic reads it, while the finish is in
        // world coordinates.
        const vec3_t start(float(sx), float(sy), 0);
        const vec3_t finish(float(fx * 10 + rng.Below(10)), float(fy * 10 + rng.Below(10)), 0);
        const int required = 1 + rng.Below(2);

        // Flags are synced after FlagAgentAreas and before the search, because both searches then
        // write flags of their own.
        model.SyncFlags(grid);
        caught.lines.clear();
        const int got = grid.FindDynamicPath(start, finish, required);
        const int want = model.FindDynamic(start, finish, required);
        ASSERT_EQ(got, want) << "query " << q;
        ASSERT_EQ(caught.lines, model.log) << "query " << q;
        if (got >= 0) {
            ++found;
            ASSERT_EQ(Chain(got, GridParents(grid), kSize * kSize), Chain(want, model.parent, kSize * kSize))
                << "query " << q;
        }
        std::vector<uint8_t> flags(size_t(kSize * kSize));
        for (int i = 0; i < kSize * kSize; ++i)
            flags[size_t(i)] = grid.Cells()[i].flag;
        ASSERT_TRUE(flags == model.flag) << "query " << q << ": the flags differ";
        for (const std::string& line : model.log) {
            // A second iteration line means the first pass hit the depth limit and a reversed pass
            // ran.
            reversedPasses += line == "PF: PATH_FIND ITERATION(2)...";
            relocated += line == "PF: DYNAMIC UNWALKABLE FINISH POINT!" || line == "PF: UNWALKABLE FINISH POINT!";
        }
    }
    EXPECT_GT(found, 500);
    EXPECT_GT(reversedPasses, 0);
    EXPECT_GT(relocated, 0);
}

// Replans on one grid, each clearing what the one before flagged, against
// the same replans each on a fresh grid (nothing flagged, nothing searched
// before): the same answers, log lines, parent chains, visited lists and
// flags, on many maps, with crowds that flag from a few cells to most of
// the grid.
TEST(PathReference, ReplansOnAUsedGridMatchReplansOnAFreshOne)
{
    constexpr int kSide = 64;
    int heavy = 0, found = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        CZPathGrid used;
        FillGrid(used, kSide, kSide, ClusteredMap(kSide, kSide, seed, 8), true);
        used.ComputePreMap();
        Caught usedLog;
        usedLog.Attach(used);
        Lcg rng(seed * 31u);
        for (int q = 0; q < 30; ++q) {
            CZPathGrid fresh;
            // The fresh grid gets only clearance and near links, so the crowd's flags are the only
            // flags it holds.
            fresh.Resize(kSide, kSide, used.Origin(), used.Extent(), true);
            for (int i = 0; i < used.CellCount(); ++i) {
                fresh.Cells()[i].clearance = used.Cells()[i].clearance;
                fresh.Cells()[i].m_near = used.Cells()[i].m_near;
            }
            Caught freshLog;
            freshLog.Attach(fresh);
            const int agents = 2 + rng.Below(q % 3 == 0 ? 200 : 30);
            const int radius = 1 + rng.Below(q % 3 == 0 ? 5 : 2);
            const int sx = rng.Below(kSide), sy = rng.Below(kSide);
            // Every slot is set on both grids with the same draws. Slots past the crowd still draw
            // a position, which keeps the random sequence the same for any crowd size.
            for (int a = 0; a < CZPathGrid::kAgentTableSize; ++a) {
                const vec3_t at = a == 0 ? CellCentre(sx, sy) : CellCentre(rng.Below(kSide), rng.Below(kSide));
                const int r = a == 0 ? 0 : a < agents ? rng.Below(radius + 1) : 0;
                used.SetAgentPosition(a, at, r);
                fresh.SetAgentPosition(a, at, r);
            }
            used.FlagAgentAreas(0);
            fresh.FlagAgentAreas(0);
            const std::vector<uint8_t> shut = Flags(fresh);
            const int flagged = int(std::count(shut.begin(), shut.end(), uint8_t(1)));
            // On the 4096-cell grid, a crowd counts as heavy above 512 + 64 = 576 flagged cells.
            heavy += flagged > fresh.CellCount() / 8 + 64;
            const vec3_t finish(float(rng.Below(kSide * 10)), float(rng.Below(kSide * 10)), 0);
            const int required = 1 + rng.Below(2);
            // freshLog starts empty because each replan builds a new grid.
            usedLog.lines.clear();
            const int got = used.FindDynamicPath(used.Agent(0)->cell, finish, required);
            const int want = fresh.FindDynamicPath(fresh.Agent(0)->cell, finish, required);
            SCOPED_TRACE("map " + std::to_string(seed) + ", replan " + std::to_string(q));
            ASSERT_EQ(got, want);
            ASSERT_EQ(usedLog.lines, freshLog.lines);
            if (got >= 0) {
                ++found;
                ASSERT_EQ(Chain(got, GridParents(used), kSide * kSide), Chain(want, GridParents(fresh), kSide * kSide));
            }
            ASSERT_EQ(used.VisitedCount(), fresh.VisitedCount());
            ASSERT_TRUE(std::equal(used.VisitedList(), used.VisitedList() + used.VisitedCount(), fresh.VisitedList()));
            ASSERT_TRUE(Flags(used) == Flags(fresh)) << "the flags differ";
        }
    }
    // Both kinds of crowd came, and paths were found.
    EXPECT_GT(heavy, 20);
    // The bound is 8 × 30 − 100 = 140, so light crowds must make up more than 100 of the 240
    // replans.
    EXPECT_LT(heavy, 8 * 30 - 100);
    EXPECT_GT(found, 60);
}

TEST(PathReference, StaticPathsAreValidAndExistWhenATextbookSearchFindsOneWithinTheLimit)
{
    const std::vector<uint8_t> map = ClusteredMap(kSize, kSize, 555, 80);
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, map, false);
    grid.SetLogSink([](const char*) {});
    // The map is widened to int32_t cells for TextbookAStar.
    std::vector<int32_t> values(map.begin(), map.end());
    TextbookAStar textbook(kSize, kSize, values.data());
    Lcg rng(2024);
    int compared = 0, nearLimitMisses = 0;
    for (int q = 0; q < 1000; ++q) {
        const int sx = rng.Below(kSize), sy = rng.Below(kSize);
        const int fx = std::clamp(sx + rng.Below(81) - 40, 0, kSize - 1);
        const int fy = std::clamp(sy + rng.Below(81) - 40, 0, kSize - 1);
        const int start = sy * kSize + sx, goal = fy * kSize + fx;
        if (!map[size_t(start)] || !map[size_t(goal)])
            continue;
        const int cost = textbook.Search(start, goal, 1, CZPathGrid::kStaticDepthLimit);
        const int got = grid.FindStaticPath(CellCentre(sx, sy), CellCentre(fx, fy), 1);
        if (cost >= 0) {
            ++compared;
            // Existence is asserted only when the textbook search closed at most half the depth
            // limit. Misses above that are counted, not failed.
            if (textbook.ClosedCount() <= CZPathGrid::kStaticDepthLimit / 2)
                ASSERT_GE(got, 0) << "query " << q << ": the textbook search found a path of cost " << cost
                                  << " closing " << textbook.ClosedCount() << " cells";
            else if (got < 0)
                ++nearLimitMisses;
        }
        if (got < 0)
            continue;
        // A valid path: walkable cells, each one step from the next, from the
        // finish back to the start, no shorter than the optimum.
        ASSERT_EQ(got, goal);
        int length = 0, cell = got, steps = 0;
        while (grid.GetPathCellParent(cell) != -1) {
            const int p = grid.GetPathCellParent(cell);
            const int dx = std::abs(p % kSize - cell % kSize), dy = std::abs(p / kSize - cell / kSize);
            ASSERT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0) << "query " << q;
            ASSERT_GE(map[size_t(p)], 1) << "query " << q;
            length += dx && dy ? 14 : 10;
            cell = p;
            // This bounds the walk in case a parent chain loops.
            ASSERT_LT(++steps, kSize * kSize);
        }
        ASSERT_EQ(cell, start) << "query " << q;
        // This search runs without the depth limit to get the optimum the path is compared
        // against.
        const int optimum = textbook.Search(start, goal, 1);
        ASSERT_GE(length, optimum) << "query " << q;
    }
    EXPECT_GT(compared, 500);
    // The greedy estimate can use up the depth limit where an admissible one
    // would not, but only near the limit and rarely.
    EXPECT_LE(nearLimitMisses * 100, compared);
}

TEST(PathReference, FullBucketsBehaveAlikeOnAWideGrid)
{
    // 1024 columns: each column's cells share one bucket, so a strip of a
    // few columns walked from end to end fills buckets.
    const int w = 1024, h = 140;
    std::vector<uint8_t> map(size_t(w * h), 0);
    Lcg rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 6; ++x)
            map[size_t(y * w + x)] = rng.Below(9) == 0 ? 0 : 1;
    CZPathGrid grid;
    FillGrid(grid, w, h, map, true);
    Caught caught;
    caught.Attach(grid);
    ReferenceModel model(grid);
    int full = 0;
    for (int q = 0; q < 60; ++q) {
        // Starts lie in the top 20 rows and finishes in the bottom 20, so each search walks the
        // strip from end to end.
        const int sx = rng.Below(6), sy = rng.Below(20), fx = rng.Below(6), fy = h - 1 - rng.Below(20);
        model.log.clear();
        caught.lines.clear();
        int got, want;
        if (q % 2) {
            got = grid.FindStaticPath(CellCentre(sx, sy), CellCentre(fx, fy), 1);
            want = model.FindStatic(CellCentre(sx, sy), CellCentre(fx, fy), 1);
        } else {
            // Even queries run the dynamic search on cleared flags, so flags written by the last
            // dynamic query do not carry over. SyncFlags copies them to the model.
            grid.ClearCellFlags();
            model.SyncFlags(grid);
            got = grid.FindDynamicPath(vec3_t(float(sx), float(sy), 0), CellCentre(fx, fy), 1);
            want = model.FindDynamic(vec3_t(float(sx), float(sy), 0), CellCentre(fx, fy), 1);
        }
        ASSERT_EQ(got, want) << "query " << q;
        ASSERT_EQ(caught.lines, model.log) << "query " << q;
        if (got >= 0) {
            const std::vector<int> chain = Chain(got, GridParents(grid), w * h);
            ASSERT_EQ(chain, Chain(want, model.parent, w * h)) << "query " << q;
            // A sound chain: it ends at the start.
            ASSERT_EQ(chain.back(), sy * w + sx) << "query " << q;
        }
        // This counts the full-bucket lines that the grid logged, which the model's log already
        // matched.
        full += std::count(caught.lines.begin(), caught.lines.end(), std::string(Ru("Превышено кол-во коллизий!!!")));
    }
    EXPECT_GT(full, 0);
}
