// The clearance map against the relaxation it settles: every inner cell
// relaxed against its eight neighbours, column by column, pass after pass,
// until a pass changes nothing or 200 passes have run (the map's first
// implementation, kept here as its reference). Over many maps of every size
// and density the grid must give the same clearances and the same escape
// links, but for the links the relaxation made in an early pass and never
// took back: the grid gives each cell the link of the settled clearances, so
// a walkable cell always links one step up or to nothing.
#include "game/path/path_grid.h"
#include "game/path/tests/path_test_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace path_test;

namespace {

constexpr int kDx[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
constexpr int kDy[8] = {0, 0, 1, -1, 1, 1, -1, -1};

struct Cell {
    int32_t clearance;
    int32_t link;
};

// The MAP bytes' clearance map by plain relaxation.
std::vector<Cell> Relaxed(int w, int h, const std::vector<uint8_t>& map)
{
    std::vector<Cell> cells(map.size());
    auto at = [&](int x, int y) -> Cell& { return cells[size_t(y * w + x)]; };
    auto index = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h ? y * w + x : -1; };
    for (int i = 0; i < w * h; ++i)
        cells[size_t(i)] = {map[size_t(i)] > 0 ? 1 : -10000, -1};
    for (int x = 0; x < w; ++x) {
        at(x, 0) = {-10000, index(x, 1)};
        at(x, h - 1) = {-10000, index(x, h - 2)};
    }
    for (int y = 0; y < h; ++y) {
        at(0, y) = {-10000, index(1, y)};
        at(w - 1, y) = {-10000, index(w - 2, y)};
    }
    for (int pass = 0; pass < 200; ++pass) {
        bool changed = false;
        for (int x = 1; x < w - 1; ++x)
            for (int y = 1; y < h - 1; ++y) {
                Cell& c = at(x, y);
                if (c.clearance > 0)
                    continue;
                int k = 0;
                int32_t best = at(x + kDx[0], y + kDy[0]).clearance;
                for (int i = 1; i < 8; ++i)
                    if (at(x + kDx[i], y + kDy[i]).clearance > best)
                        best = at(x + kDx[i], y + kDy[i]).clearance, k = i;
                if (c.clearance <= best - 1) {
                    const int32_t link = (y + kDy[k]) * w + x + kDx[k];
                    changed |= c.clearance != best - 1 || c.link != link;
                    c = {best - 1, link};
                }
            }
        if (!changed)
            break;
    }
    for (int x = 0; x < w; ++x)
        at(x, 0).clearance = at(x, h - 1).clearance = 0;
    for (int y = 0; y < h; ++y)
        at(0, y).clearance = at(w - 1, y).clearance = 0;
    for (int x = 1; x < w - 1; ++x)
        for (int y = 1; y < h - 1; ++y)
            if (at(x, y).clearance > 0)
                at(x, y).clearance = 10000;
    // Where two cells claim one neighbour its link changes hands on every
    // pass, so these passes run to their limit.
    for (int pass = 0; pass < 200; ++pass) {
        bool changed = false;
        for (int x = 1; x < w - 1; ++x)
            for (int y = 1; y < h - 1; ++y) {
                Cell& c = at(x, y);
                if (c.clearance <= 0)
                    continue;
                int32_t smallest = at(x + kDx[0], y + kDy[0]).clearance;
                for (int i = 1; i < 8; ++i)
                    smallest = std::min(smallest, at(x + kDx[i], y + kDy[i]).clearance);
                if (c.clearance < smallest + 1)
                    continue;
                const int32_t self = y * w + x, previous = c.link;
                changed |= c.clearance != smallest + 1;
                c.clearance = smallest + 1;
                bool linkedBack = false;
                for (int i = 0; i < 8; ++i) {
                    Cell& n = at(x + kDx[i], y + kDy[i]);
                    if (n.clearance != smallest)
                        continue;
                    changed |= n.link != self;
                    n.link = self;
                    linkedBack |= previous == (y + kDy[i]) * w + x + kDx[i];
                }
                if (linkedBack) {
                    changed |= c.link != -1;
                    c.link = -1;
                }
            }
        if (!changed)
            break;
    }
    return cells;
}

// Whether cell `from`'s link to `to` is one the settled map makes: a
// walkable `to` whose least open neighbours include `from`.
bool SettledClaim(int w, int h, const std::vector<Cell>& cells, int from, int to)
{
    if (to < 0 || cells[size_t(to)].clearance <= 0)
        return false;
    const int x = to % w, y = to / w;
    if (x < 1 || y < 1 || x >= w - 1 || y >= h - 1)
        return false;
    int32_t smallest = INT32_MAX;
    for (int i = 0; i < 8; ++i)
        smallest = std::min(smallest, cells[size_t((y + kDy[i]) * w + x + kDx[i])].clearance);
    return cells[size_t(from)].clearance == smallest;
}

// The same clearances everywhere, and the same links but where the
// relaxation left a link made in an early pass that the settled map no
// longer makes (`stale` counts them); a walkable cell's link always leads one
// step up.
void ExpectSameMap(int w, int h, const std::vector<uint8_t>& map, int* stale)
{
    CZPathGrid grid;
    FillGrid(grid, w, h, map, false);
    grid.ComputePreMap();
    const std::vector<Cell> expected = Relaxed(w, h, map);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(grid.Cells()[i].clearance, expected[size_t(i)].clearance) << w << "x" << h << " cell " << i;
        const int32_t link = grid.Cells()[i].m_near, old = expected[size_t(i)].link;
        if (link >= 0 && grid.Cells()[i].clearance > 0) {
            EXPECT_EQ(grid.Cells()[link].clearance, grid.Cells()[i].clearance + 1) << w << "x" << h << " cell " << i;
        }
        if (link == old)
            continue;
        ++*stale;
        EXPECT_FALSE(SettledClaim(w, h, expected, i, old)) << w << "x" << h << " cell " << i << " old " << old << " new " << link;
    }
}

} // namespace

TEST(PreMap, MatchesTheRelaxationOnManyMaps)
{
    Lcg rng(7);
    int stale = 0;
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + rng.Below(40), h = 1 + rng.Below(40);
        std::vector<uint8_t> map(size_t(w * h));
        const int density = rng.Below(101); // percent of blocked cells
        for (uint8_t& b : map)
            b = rng.Below(100) < density ? 0 : uint8_t(1 + rng.Below(3));
        ExpectSameMap(w, h, map, &stale);
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const int w = 40 + int(seed) * 7, h = 30 + int(seed) * 5;
        ExpectSameMap(w, h, ClusteredMap(w, h, seed, int(seed) * 6), &stale);
    }
    EXPECT_GT(stale, 0); // the maps do hold such links
}

// Open ground, a single wall, one walkable cell, and a ring: shapes where
// several cells claim one neighbour and the links go round.
TEST(PreMap, MatchesTheRelaxationOnRegularShapes)
{
    int stale = 0;
    for (int w : {3, 4, 9, 16})
        for (int h : {3, 5, 12}) {
            std::vector<uint8_t> open(size_t(w * h), 1), lone(size_t(w * h), 0), wall(size_t(w * h), 1),
                ring(size_t(w * h), 1);
            lone[size_t((h / 2) * w + w / 2)] = 1;
            for (int y = 0; y < h; ++y)
                wall[size_t(y * w + w / 2)] = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (std::max(std::abs(x - w / 2), std::abs(y - h / 2)) == 2)
                        ring[size_t(y * w + x)] = 0;
            for (const auto* map : {&open, &lone, &wall, &ring})
                ExpectSameMap(w, h, *map, &stale);
        }
}
