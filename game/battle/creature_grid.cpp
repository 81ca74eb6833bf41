/*
 * Buckets creature positions into per-cell doubly linked lists over a uniform grid sized from the
 * points' bounding box, with one such grid per creature group in the table-wide index. Build sizes
 * the cells and links every slot, and Move relinks a slot only when its cell changes. Points off
 * the cells, or not finite, sit on an outside list. SetCreaturePosition moves a creature on the
 * single shared index, CreatureIndexChanged forces a new layout, and CreatureIndex lays the index
 * out again whenever Due reports a change.
 */
#include "game/battle/creature_grid.h"

#include "duravo/scene_functions.h"
#include "game/battle/perception.h"

#include <algorithm>
#include <cmath>

namespace {

// Cells along a side at most (a spread-out arena keeps some creatures per cell).
constexpr int32_t kMaxCellsPerSide = 64;

// Only x and y are checked, since every distance here is horizontal.
bool Finite(vec3_t p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

void CreatureGrid::Clear()
{
    m_count = 0;
    m_outside = 0;
    m_outsideHead = -1;
    m_head.assign(1, -1);
    m_nx = m_ny = 1;
    m_minX = m_minY = 0.0;
    m_cell = 1.0;
}

int32_t CreatureGrid::CellOf(vec3_t p) const
{
    if (!Finite(p))
        return kOutside;
    // Example: with m_minX -10 and m_cell 5, x 7 gives floor(17/5) = 3; cells are numbered row by
    // row as y * m_nx + x.
    const double fx = std::floor((double(p.x) - m_minX) / m_cell), fy = std::floor((double(p.y) - m_minY) / m_cell);
    // The negated test also sends a NaN coordinate outside.
    if (!(fx >= 0.0 && fx < double(m_nx) && fy >= 0.0 && fy < double(m_ny)))
        return kOutside;
    return int32_t(fy) * m_nx + int32_t(fx);
}

void CreatureGrid::Link(int32_t k, int32_t cell)
{
    // Link pushes k onto the front of its bucket, either a cell's list or the outside list.
    int32_t& head = cell == kOutside ? m_outsideHead : m_head[size_t(cell)];
    m_cellOf[k] = cell;
    m_prev[k] = -1;
    m_next[k] = head;
    if (head >= 0)
        m_prev[head] = k;
    head = k;
    if (cell == kOutside)
        ++m_outside;
}

void CreatureGrid::Unlink(int32_t k)
{
    // m_cellOf[k] is left stale, so every caller links k again right after.
    const int32_t cell = m_cellOf[k];
    int32_t& head = cell == kOutside ? m_outsideHead : m_head[size_t(cell)];
    if (m_prev[k] >= 0)
        m_next[m_prev[k]] = m_next[k];
    else
        head = m_next[k];
    if (m_next[k] >= 0)
        m_prev[m_next[k]] = m_prev[k];
    if (cell == kOutside)
        --m_outside;
}

void CreatureGrid::Build(const vec3_t* points, int32_t count)
{
    Clear();
    count = std::clamp(count, 0, kCreatureCapacity);
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    int32_t finite = 0;
    for (int32_t k = 0; k < count; ++k) {
        const vec3_t p = points[k];
        if (!Finite(p))
            continue;
        if (finite++ == 0) {
            minX = maxX = p.x;
            minY = maxY = p.y;
        } else {
            minX = std::min(minX, double(p.x));
            maxX = std::max(maxX, double(p.x));
            minY = std::min(minY, double(p.y));
            maxY = std::max(maxY, double(p.y));
        }
    }
    // About one point a cell over the points' box, no cell finer than a unit.
    const double w = maxX - minX, h = maxY - minY;
    // Example: four finite points in a 100 x 100 box give a cell of sqrt(10000 / 4) = 50; points
    // on a line have zero area and fall back to the longer side over the count.
    double cell = finite > 0 ? std::sqrt(w * h / double(finite)) : 1.0;
    if (!(cell > 0.0))
        cell = std::max(w, h) / double(std::max(finite, 1));
    // The floor caps a side near kMaxCellsPerSide - 2 cells before the margin, and no cell is
    // smaller than one unit.
    cell = std::max({cell, std::max(w, h) / double(kMaxCellsPerSide - 2), 1.0});
    m_cell = cell;
    // A cell of margin round the box, so that small moves stay on the grid.
    m_minX = minX - cell;
    m_minY = minY - cell;
    // The +3 covers a margin cell on each side plus the cell lost when the quotient is truncated.
    m_nx = std::clamp(int32_t(w / cell) + 3, 1, kMaxCellsPerSide);
    m_ny = std::clamp(int32_t(h / cell) + 3, 1, kMaxCellsPerSide);
    m_head.assign(size_t(m_nx) * size_t(m_ny), -1);
    m_count = count;
    // Linked from the last slot down, so each bucket lists its slots in order.
    for (int32_t k = count - 1; k >= 0; --k) {
        m_points[k] = points[k];
        Link(k, CellOf(points[k]));
    }
}

void CreatureGrid::Move(int32_t k, vec3_t p)
{
    if (k < 0 || k >= m_count)
        return;
    m_points[k] = p;
    const int32_t cell = CellOf(p);
    // When the cell is unchanged, only the stored point moves.
    if (cell == m_cellOf[k])
        return;
    Unlink(k);
    Link(k, cell);
}

// ---- the creature index -----------------------------------------------------------

int32_t CreatureTableIndex::GridOf(int32_t i) const
{
    const int32_t g = g_Creatures[i].group;
    // A group outside 0 .. count (with the count clamped to capacity) falls into the kNoGroup
    // grid.
    return g >= 0 && g < std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity) ? g : kNoGroup;
}

bool CreatureTableIndex::Due() const
{
    if (!m_laid || m_count != CreatureCount() || m_groups != g_CreatureGroupCount || m_time != SceneGetTime())
        return true;
    // Too many have walked off the cells: every search walks them all.
    int32_t outside = 0;
    for (const CreatureGrid& grid : m_grids)
        outside += grid.OutsideCount();
    // Example: 80 creatures allow up to 14 outside before a new layout.
    return outside > 4 + m_count / 8;
}

void CreatureTableIndex::Lay()
{
    const int32_t n = CreatureCount();
    int32_t sizes[kNoGroup + 1] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t g = GridOf(i);
        m_gridOf[i] = g;
        // A creature's slot is its position within its grid's row of m_ids, filled in index order.
        m_slotOf[i] = sizes[g];
        m_ids[g][sizes[g]++] = i;
    }
    vec3_t points[kCreatureCapacity];
    for (int32_t g = 0; g <= kNoGroup; ++g) {
        for (int32_t k = 0; k < sizes[g]; ++k)
            points[k] = g_Creatures[m_ids[g][k]].pos;
        m_grids[g].Build(points, sizes[g]);
    }
    m_count = n;
    m_groups = g_CreatureGroupCount;
    m_time = SceneGetTime();
    m_loners.assign(m_ids[kNoGroup], m_ids[kNoGroup] + sizes[kNoGroup]);
    m_factor = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float f = PerceivedFactorBound(i);
        // A NaN factor makes the bound infinite, so perception reach is never cut short.
        if (std::isnan(f)) {
            m_factor = INFINITY;
            break;
        }
        m_factor = std::max(m_factor, f);
    }
    m_laid = true;
}

void CreatureTableIndex::Move(int32_t i, vec3_t p)
{
    if (m_laid && i >= 0 && i < m_count)
        m_grids[m_gridOf[i]].Move(m_slotOf[i], p);
}

namespace {

CreatureTableIndex& Index()
{
    static CreatureTableIndex index;
    return index;
}

} // namespace

void SetCreaturePosition(int32_t index, vec3_t pos)
{
    if (index < 0 || index >= kCreatureCapacity)
        return;
    g_Creatures[index].pos = pos;
    // Before the first layout, or for an index beyond the laid count, only the record changes; Due
    // catches it at the next game time.
    Index().Move(index, pos);
}

void CreatureIndexChanged() { Index().Forget(); }

const CreatureTableIndex& CreatureIndex()
{
    CreatureTableIndex& index = Index();
    // Due is checked on every call, so any search may trigger a full layout.
    if (index.Due())
        index.Lay();
    return index;
}
