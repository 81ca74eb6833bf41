#pragma once
// Where the creatures of an arena stand, bucketed on a uniform grid over the
// ground plane, so that a search for the nearest creature, or for the ones
// within a reach, looks at the buckets round a point ring by ring instead of
// at every creature.
//
// CreatureGrid holds up to kCreatureCapacity slots (a creature index, or a
// place in a caller's own list). The cells are laid over the points given to
// Build, about one point a cell, with a margin of a cell; a point that leaves
// the cells later (or a point that is not finite) goes to the outside list,
// which every search walks whole. Distances are horizontal: height never
// brings a point nearer.
//
// The creature index keeps such a grid for each group of the creature
// table. It follows each move made through SetCreaturePosition (a record's
// position written otherwise is seen from the next game time on), and it is
// laid out afresh when the table's count, the group count or the game time
// changes, when a group or a hear/view multiplier changes
// (CreatureIndexChanged), or when too many creatures have walked off the
// cells.

#include "core/maths.h"
#include "game/battle/battle_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class CreatureGrid {
public:
    // Empties the grid: no slots.
    void Clear();
    // Lays cells over the points of slots 0 .. count-1 (points[k] for slot k,
    // count clamped to the capacity) and buckets them.
    void Build(const vec3_t* points, int32_t count);
    // Buckets slot k (below the count of the last Build) at p.
    void Move(int32_t k, vec3_t p);

    int32_t OutsideCount() const { return m_outside; }

    // Calls visit(k, limit) for every slot that may lie within `limit` of
    // `here` on the ground plane: the outside list first, then the cells ring
    // by ring outwards. A visit may lower `limit` (to the best distance found
    // so far) and so end the walk sooner; it may be handed slots beyond the
    // limit and must judge each by its own distance. A point that is not
    // finite is within no distance of anything: only the outside list is
    // walked for it.
    template <class Visit> void Near(vec3_t here, float& limit, Visit&& visit) const;

private:
    static constexpr int32_t kOutside = -1;
    int32_t CellOf(vec3_t p) const;
    void Link(int32_t k, int32_t cell);
    void Unlink(int32_t k);
    template <class Visit> void VisitBucket(int32_t head, float& limit, Visit& visit) const;

    double m_minX = 0.0, m_minY = 0.0, m_cell = 1.0;
    int32_t m_nx = 1, m_ny = 1;
    int32_t m_count = 0;
    int32_t m_outside = 0;
    // Per cell the first slot, and the outside list's first slot.
    std::vector<int32_t> m_head;
    int32_t m_outsideHead = -1;
    int32_t m_next[kCreatureCapacity] = {}, m_prev[kCreatureCapacity] = {};
    int32_t m_cellOf[kCreatureCapacity] = {};
    vec3_t m_points[kCreatureCapacity];
};

// ---- the creature index -----------------------------------------------------------

// One grid per group of the arena and one of the creatures in none.
class CreatureTableIndex {
public:
    // The grid of the creatures in no group (or a group beyond the count).
    static constexpr int32_t kNoGroup = kCreatureGroupCapacity;

    // Whether the table has changed in a way that needs a new layout.
    bool Due() const;
    // Lays the grids out over the creature table as it stands.
    void Lay();
    void Forget() { m_laid = false; }
    // Creature i is now at p.
    void Move(int32_t i, vec3_t p);
    // No creature's hear/view factor, as perception reads it, is larger in
    // size than this; infinity when one is not a number.
    float FactorBound() const { return m_factor; }
    // The creatures of the no-group grid, in index order.
    const std::vector<int32_t>& WithoutGroup() const { return m_loners; }

    // Calls visit(i, limit) for every creature of group g (kNoGroup: of
    // none) that may lie within `limit` of `here`, as CreatureGrid::Near.
    template <class Visit> void Near(int32_t g, vec3_t here, float& limit, Visit&& visit) const
    {
        if (g < 0 || g > kNoGroup)
            return;
        const int32_t* ids = m_ids[g];
        m_grids[g].Near(here, limit, [&](int32_t k, float& l) { visit(ids[k], l); });
    }

private:
    int32_t GridOf(int32_t i) const;

    bool m_laid = false;
    int32_t m_count = -1, m_groups = -1, m_time = 0;
    float m_factor = 0.0f;
    std::vector<int32_t> m_loners;
    CreatureGrid m_grids[kNoGroup + 1];
    // Per grid its creatures by slot; per creature its grid and slot.
    int32_t m_ids[kNoGroup + 1][kCreatureCapacity] = {};
    int32_t m_gridOf[kCreatureCapacity] = {}, m_slotOf[kCreatureCapacity] = {};
};

// Writes a creature's position to its record and moves it on the index.
void SetCreaturePosition(int32_t index, vec3_t pos);
// The groups, a creature's group or a hear/view multiplier changed: the
// index is laid out afresh before its next search.
void CreatureIndexChanged();
// The index of the creature table, laid out afresh first when it is due.
const CreatureTableIndex& CreatureIndex();

// ---- the walk ------------------------------------------------------------------------

template <class Visit> void CreatureGrid::VisitBucket(int32_t head, float& limit, Visit& visit) const
{
    for (int32_t k = head; k >= 0;) {
        const int32_t next = m_next[size_t(k)];
        visit(k, limit);
        k = next;
    }
}

template <class Visit> void CreatureGrid::Near(vec3_t here, float& limit, Visit&& visit) const
{
    VisitBucket(m_outsideHead, limit, visit);
    if (m_count <= 0 || !std::isfinite(here.x) || !std::isfinite(here.y))
        return;
    // The cell of `here` (possibly off the grid), kept within reach of
    // int64 arithmetic: far off the grid, a nearer stand-in on the same side
    // sees every cell at no greater distance.
    auto cellCoord = [this](double v, double min, int32_t n) {
        const double c = std::floor((v - min) / m_cell);
        return int64_t(std::clamp(c, -1.0e9, double(n) + 1.0e9));
    };
    const int64_t qx = cellCoord(here.x, m_minX, m_nx), qy = cellCoord(here.y, m_minY, m_ny);
    const int64_t lastX = m_nx - 1, lastY = m_ny - 1;
    const int64_t offX = std::max<int64_t>({0, -qx, qx - lastX}), offY = std::max<int64_t>({0, -qy, qy - lastY});
    const int64_t first = std::max(offX, offY);
    const int64_t last = std::max({qx, lastX - qx, qy, lastY - qy});
    // Rounding in the cell coordinates is covered by a little slack.
    const double slack =
        1.0e-3 * m_cell + 1.0e-4 * (std::fabs(double(here.x)) + std::fabs(double(here.y)) + std::fabs(m_minX) +
                                    std::fabs(m_minY)) + 1.0e-3;
    for (int64_t r = first; r <= last; ++r) {
        // Every point of ring r lies at least r - 1 cells away.
        const double near = r == 0 ? 0.0 : double(r - 1) * m_cell - slack;
        if (near > double(limit))
            return;
        auto cell = [&](int64_t x, int64_t y) {
            if (x >= 0 && x <= lastX && y >= 0 && y <= lastY)
                VisitBucket(m_head[size_t(y * m_nx + x)], limit, visit);
        };
        if (r == 0) {
            cell(qx, qy);
            continue;
        }
        for (int64_t x = std::max(qx - r, int64_t(0)); x <= std::min(qx + r, lastX); ++x) {
            cell(x, qy - r);
            cell(x, qy + r);
        }
        for (int64_t y = std::max(qy - r + 1, int64_t(0)); y <= std::min(qy + r - 1, lastY); ++y) {
            cell(qx - r, y);
            cell(qx + r, y);
        }
    }
}
