#pragma once
// Shared by the path finder's tests and benchmarks: a deterministic map with
// clustered obstacles, loading it into a grid, and a textbook A* (binary
// heap, octile estimate, the grid's step costs) to compare with.

#include "game/path/path_grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <vector>

namespace path_test {

// A small generator of its own, so the maps never change with the engine's.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return int(Next() % uint32_t(n)); }
};

// MAP bytes in cell index order (row 0 first): walkable cells hold 1 to
// `maxValue`, obstacles 0, gathered into clusters of round blobs.
inline std::vector<uint8_t> ClusteredMap(int width, int height, uint32_t seed, int clusters = 60,
                                         int maxValue = 1)
{
    Lcg rng(seed);
    std::vector<uint8_t> map(size_t(width) * size_t(height));
    for (uint8_t& b : map)
        b = uint8_t(1 + rng.Below(maxValue));
    for (int c = 0; c < clusters; ++c) {
        const int cx = rng.Below(width), cy = rng.Below(height);
        const int blobs = 3 + rng.Below(8);
        for (int b = 0; b < blobs; ++b) {
            const int bx = cx + rng.Below(21) - 10, by = cy + rng.Below(21) - 10;
            const int r = 1 + rng.Below(6);
            for (int y = by - r; y <= by + r; ++y)
                for (int x = bx - r; x <= bx + r; ++x)
                    if (x >= 0 && x < width && y >= 0 && y < height && (x - bx) * (x - bx) + (y - by) * (y - by) <= r * r)
                        map[size_t(y) * size_t(width) + size_t(x)] = 0;
        }
    }
    return map;
}

// A grid of the given size over the world rectangle (0, 0)..(width * 10,
// height * 10): each cell is 10 x 10 units. The cells' clearance is the
// map's byte.
inline void FillGrid(CZPathGrid& grid, int width, int height, const std::vector<uint8_t>& map, bool withAgents)
{
    grid.Resize(width, height, vec3_t(0, 0, 1), vec3_t(float(width) * 10.0f, float(height) * 10.0f, 1), withAgents);
    for (size_t i = 0; i < map.size(); ++i)
        grid.Cells()[i].clearance = map[i];
}

// The world point at the centre of a cell of such a grid.
inline vec3_t CellCentre(int column, int row) { return vec3_t(float(column) * 10.0f + 5.0f, float(row) * 10.0f + 5.0f, 0); }

// A textbook A*: binary heap, octile estimate (admissible for steps of 10 and
// 14), diagonal steps everywhere, cells walkable when their value is at
// least the required one. Reuses its arrays between searches.
class TextbookAStar {
public:
    TextbookAStar(int width, int height, const int32_t* values)
        : m_w(width), m_h(height), m_values(values), m_g(size_t(width) * size_t(height)),
          m_parent(m_g.size()), m_stamp(m_g.size(), 0), m_closed(m_g.size(), 0)
    {
    }

    // The path's cost, or -1 when none was found before `closedLimit` cells
    // were closed (0: no limit). `closedCount` tells how many were closed.
    int Search(int start, int goal, int32_t required, int closedLimit = 0)
    {
        ++m_round;
        m_closedCount = 0;
        m_heap.clear();
        const int gx = goal % m_w, gy = goal / m_w;
        auto estimate = [&](int cell) {
            const int dx = std::abs(cell % m_w - gx), dy = std::abs(cell / m_w - gy);
            return 10 * std::max(dx, dy) + 4 * std::min(dx, dy);
        };
        Touch(start);
        m_g[size_t(start)] = 0;
        m_parent[size_t(start)] = -1;
        Push(estimate(start), start);
        while (!m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
            const auto [f, c] = m_heap.back();
            m_heap.pop_back();
            if (m_closed[size_t(c)] == m_round)
                continue;
            if (c == goal)
                return m_g[size_t(c)];
            m_closed[size_t(c)] = m_round;
            if (closedLimit && ++m_closedCount > closedLimit)
                return -1;
            const int x = c % m_w, y = c / m_w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy)
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= m_w || ny >= m_h)
                        continue;
                    const int n = ny * m_w + nx;
                    if (m_values[n] < required || m_closed[size_t(n)] == m_round)
                        continue;
                    const int ng = m_g[size_t(c)] + (dx && dy ? 14 : 10);
                    Touch(n);
                    if (ng < m_g[size_t(n)]) {
                        m_g[size_t(n)] = ng;
                        m_parent[size_t(n)] = c;
                        Push(ng + estimate(n), n);
                    }
                }
            }
        }
        return -1;
    }
    int ClosedCount() const { return m_closedCount; }
    int Parent(int cell) const { return m_parent[size_t(cell)]; }

private:
    void Touch(int cell)
    {
        if (m_stamp[size_t(cell)] != m_round) {
            m_stamp[size_t(cell)] = m_round;
            m_g[size_t(cell)] = INT32_MAX;
        }
    }
    void Push(int f, int cell)
    {
        m_heap.emplace_back(f, cell);
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    }

    int m_w, m_h;
    const int32_t* m_values;
    std::vector<int> m_g, m_parent;
    std::vector<uint32_t> m_stamp, m_closed;
    std::vector<std::pair<int, int>> m_heap;
    uint32_t m_round = 0;
    int m_closedCount = 0;
};

} // namespace path_test
