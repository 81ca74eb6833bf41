/*
 * Computes the objects a view sees by walking rooms through portals. VisitRoomsThroughPortals
 * resets the walk's counters and log-once flags, then hands the start room to VisitRoom. VisitRoom
 * takes the dynamic objects and the room's static objects that meet the frustum. It then recurses
 * into the room behind each portal that faces the eye, using a frustum that BuildPortalFrustum
 * narrows to the opening. Every appended object gets its collected flag set, so no room or run
 * appends it twice, and the flags stay set until ClearCollectedFlags. The output is a caller-owned
 * array filled front to back, each recursion writing after the objects already there.
 */
#include "duravo/portal_visibility.h"

#include "core/log.h"
#include "duravo/room_set.h"

#include <algorithm>
#include <cmath>

namespace {

vec3_t Cross(const vec3_t& a, const vec3_t& b)
{
    return vec3_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const vec3_t& a, const vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector is returned unchanged rather than divided by zero, so callers get a zero direction
// instead of NaNs.
vec3_t Normalized(vec3_t v)
{
    const float len = std::sqrt(Dot(v, v));
    if (len == 0.0f)
        return v;
    return vec3_t(v.x / len, v.y / len, v.z / len);
}

vec3_t Sub(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x - b.x, a.y - b.y, a.z - b.z); }

vec3_t PlaneNormal(const plane_t& p) { return vec3_t(p.a, p.b, p.c); }

bool HasBones(const CZGameObject* o) { return o && o->bone_count > 0 && o->bones; }

} // namespace

int32_t ClassifyBoxFrustum(const CZFrustum& f, const vec3_t& c, const vec3_t& h)
{
    // Float arithmetic is monotonic, so the corner picked by the signs of a
    // plane's normal gives the largest (and the opposite one the smallest) of
    // the eight corner distances exactly as computing all eight would.
    const float lo[3] = {c.x - h.x, c.y - h.y, c.z - h.z};
    const float hi[3] = {c.x + h.x, c.y + h.y, c.z + h.z};
    bool cut = false;
    for (const plane_t& p : f.planes) {
        const float far = p.a * (p.a >= 0.0f ? hi[0] : lo[0]) + p.b * (p.b >= 0.0f ? hi[1] : lo[1]) +
                          p.c * (p.c >= 0.0f ? hi[2] : lo[2]) + p.d;
        // Written as !(far > 0) so that a NaN distance also counts as outside. When even the far
        // corner is behind a plane the whole box is, so the first such plane ends the test.
        if (!(far > 0.0f))
            return CLASSIFY_OUTSIDE;
        const float near = p.a * (p.a >= 0.0f ? lo[0] : hi[0]) + p.b * (p.b >= 0.0f ? lo[1] : hi[1]) +
                           p.c * (p.c >= 0.0f ? lo[2] : hi[2]) + p.d;
        // The near corner behind this plane while the far one is in front means the plane cuts the
        // box; later planes can still put the box outside.
        if (!(near > 0.0f))
            cut = true;
    }
    return cut ? CLASSIFY_INTERSECTS : CLASSIFY_INSIDE;
}

int32_t ClipPolygonByPlane(const vec3_t& n, float d, vec3_t* out, int32_t outCapacity, const vec3_t* in,
                           int32_t inCount)
{
    int32_t count = 0;
    bool overflow = false;
    // Points beyond outCapacity are dropped and only set the overflow flag, so the result is a
    // truncated polygon and one log line.
    auto emit = [&](const vec3_t& v) {
        if (count < outCapacity)
            out[count++] = v;
        else
            overflow = true;
    };
    for (int32_t i = 0; i < inCount; ++i) {
        // Each edge runs from vertex i to the next, the last one closing back to vertex 0; with
        // inCount 0 the loop does not run and the result is 0.
        const int32_t j = (i + 1) % inCount;
        const vec3_t& vi = in[i];
        const vec3_t& vj = in[j];
        const float di = Dot(n, vi) + d;
        const float dj = Dot(n, vj) + d;
        // Points exactly on the plane (distance 0) are kept, so a polygon touching the plane keeps
        // its touching vertices.
        if (di >= 0.0f)
            emit(vi);
        // Only a strict sign change adds a crossing point; an edge that ends exactly on the plane
        // adds none, because its end vertex is emitted on its own step.
        if (di * dj < 0.0f) {
            // a and b weight vi and vj at the zero of the interpolated distance and sum to 1: di =
            // 2, dj = -2 gives 0.5 each, the midpoint; di = 3, dj = -1 gives a = 0.25, b = 0.75.
            const float a = dj / (dj - di);
            const float b = -di / (dj - di);
            emit(vec3_t(vi.x * a + vj.x * b, vi.y * a + vj.y * b, vi.z * a + vj.z * b));
        }
    }
    if (overflow)
        WriteLogParams("Portal clipping: polygon needs more than %d points, cut there", outCapacity);
    return count;
}

bool BuildPortalFrustum(const CZFrustum& f, CZFrustum& g, const vec3_t corners[4])
{
    vec3_t bufA[kPortalClipPoints];
    vec3_t bufB[kPortalClipPoints];
    for (int i = 0; i < 4; ++i)
        bufA[i] = corners[i];
    vec3_t* cur = bufA;
    vec3_t* next = bufB;
    int32_t n = 4;
    // The opening is clipped by the first five planes in turn, alternating between the two
    // buffers; after each pass cur holds the result, and an empty result means the opening is not
    // seen.
    for (int k = 0; k < 5; ++k) {
        n = ClipPolygonByPlane(PlaneNormal(f.planes[k]), f.planes[k].d, next, kPortalClipPoints, cur, n);
        std::swap(cur, next);
        if (n == 0)
            return false;
    }
    // u is perpendicular to the normals of planes 0 and 1, and w to those of planes 2 and 3; each
    // new plane of a pair is built to contain that shared direction.
    const vec3_t u = Cross(PlaneNormal(f.planes[1]), PlaneNormal(f.planes[0]));
    const vec3_t w = Cross(PlaneNormal(f.planes[3]), PlaneNormal(f.planes[2]));
    CZFrustum out;
    for (int k = 0; k < 4; ++k) {
        const vec3_t nk = PlaneNormal(f.planes[k]);
        float best = 0.0f;
        int32_t bestIndex = -1;
        vec3_t bestDir;
        // Picks the clipped point whose direction from the eye has the smallest dot product with
        // plane k's normal, i.e. the point leaning furthest toward that plane; n is above 0 here,
        // so one is always found.
        for (int32_t i = 0; i < n; ++i) {
            const vec3_t dir = Normalized(Sub(cur[i], f.eye));
            const float dot = Dot(dir, nk);
            if (bestIndex < 0 || dot < best) {
                best = dot;
                bestIndex = i;
                bestDir = dir;
            }
        }
        vec3_t normal;
        // The new normal is perpendicular to bestDir and the chosen point lies on the eye's ray
        // along bestDir, so the plane passes through both the eye and that point; the
        // cross-product order of each case sets the normal's sign.
        switch (k) {
        case 0: normal = Cross(u, bestDir); break;
        case 1: normal = Cross(bestDir, u); break;
        case 2: normal = Cross(w, bestDir); break;
        default: normal = Cross(bestDir, w); break;
        }
        normal = Normalized(normal);
        const vec3_t& p = cur[bestIndex];
        out.planes[k] = plane_t{normal.x, normal.y, normal.z, -Dot(normal, p)};
    }
    // Planes 4 and 5 are carried over unchanged, as is the eye, which the next narrowing and the
    // facing test read.
    out.planes[4] = f.planes[4];
    out.planes[5] = f.planes[5];
    out.eye = f.eye;
    // g is written only on success, so a false return leaves the caller's frustum as it was.
    g = out;
    return true;
}

// The matrix is read column-major: elements 12 to 14 are the translation added after rotating the
// centre offset.
vec3_t ObjectWorldCenter(const CZGameObject* o)
{
    const CZBone& b = o->bones[0];
    const float* m = b.matrix.m;
    const vec3_t& c = b.center;
    return vec3_t(m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12], m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13],
                  m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14]);
}

void ClearCollectedFlags(CZGameObject* const* objects, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (objects[i])
            SetCollected(objects[i], false);
}

int32_t CullIndicesByFrustum(const CZFrustum& f, CZGameObject** out, int32_t limit, CZGameObject* const* list,
                             int32_t count)
{
    // A missing output or list returns 0; the log line is written only when there were objects to
    // cull.
    if (!out || limit <= 0 || !list) {
        if (count > 0)
            WriteLog("CullIndicesByFrustum: no output capacity");
        return 0;
    }
    int32_t n = 0;
    bool dropped = false;
    for (int32_t i = 0; i < count; ++i) {
        CZGameObject* o = list[i];
        if (!HasBones(o))
            continue;
        const vec3_t c = ObjectWorldCenter(o);
        // The cheap sphere test runs first; the box test, with bone 0's bbox as half-extents, only
        // has to confirm objects the sphere did not reject.
        if (ClassifySphereFrustum(f, c, o->bones[0].radius) == CLASSIFY_OUTSIDE)
            continue;
        if (ClassifyBoxFrustum(f, c, o->bones[0].bbox) == CLASSIFY_OUTSIDE)
            continue;
        // The limit is checked only when another visible object turns up, so exactly limit visible
        // objects fill the output without a log line.
        if (n >= limit) {
            dropped = true;
            break;
        }
        out[n++] = o;
    }
    if (dropped)
        WriteLogParams("CullIndicesByFrustum: more than %d visible objects, the rest are not drawn", limit);
    return n;
}

// ---------------------------------------------------------------------------
// The portal walk

namespace {

// Levels a cell code uses (a prefix of its nibbles) and levels two codes
// share, as the index build counts them.
int CodeLevels(uint32_t code)
{
    // Counts the leading nibbles whose high bit is set, from the top of the word: for 0xA9000000,
    // nibbles A and 9 have it and 0 does not, so the code uses 2 levels.
    int d = 0;
    while (d < kCellCodeLevels && ((code >> (28 - 4 * d)) & 0x8u))
        ++d;
    return d;
}

int SharedLevels(uint32_t a, uint32_t b)
{
    // Counts equal leading nibbles: 0xA9000000 and 0xAB000000 first differ in bit 25, clz gives 6,
    // and 6 / 4 = 1 shared level; identical codes share all levels.
    const uint32_t x = a ^ b;
    return x == 0 ? kCellCodeLevels : __builtin_clz(x) / 4;
}

// One step down the octree into the octant of the code's nibble at `level`,
// with the arithmetic of the index build (so that the cell of an entry's own
// level comes out exactly as the build stored it).
void DescendCell(uint32_t code, int level, float c[3], float h[3])
{
    static const int kUpper[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // The low three bits of the level's nibble pick the octant, and kUpper says per axis whether
    // it is the upper half: with centre 0 and half 8, octant 1 moves x to 4 and y to -4, both
    // halves becoming 4.
    const int oct = int((code >> (28 - 4 * level)) & 0x7u);
    for (int a = 0; a < 3; ++a) {
        const float quarter = h[a] * 0.5f;
        c[a] = kUpper[oct][a] ? c[a] + quarter : c[a] - quarter;
        h[a] = h[a] * 0.5f;
    }
}

} // namespace

// The walk of the indexed table by cells: at each entry, the cells that
// begin there are tested from the largest down; a cell outside is skipped
// and a cell inside taken whole, each in one step; an entry whose every cell
// is cut by the view is tested alone. The same objects in the same order as
// testing each entry's own cell.
template <class Append>
void CZRoom::VisitIndexedObjects(const CZFrustum& f, Append&& append, const bool& full)
{
    const int32_t total = object_count;
    int32_t i = 0;
    // full is the append lambda's flag, seen by reference, so the walk stops as soon as the output
    // fills.
    while (i < total && !full) {
        const RoomObjectEntry& e = objects[i];
        const uint32_t code = e.cell_code;
        const int depth = CodeLevels(code);
        // Levels shared with the previous entry belong to cells that began earlier and were
        // already found cut, so testing starts one level below them. An entry with the same code
        // as its predecessor gets first = depth + 1 and no cell test.
        const int first = i == 0 ? 0 : std::min(SharedLevels(objects[i - 1].cell_code, code), depth) + 1;
        float c[3] = {box_center.x, box_center.y, box_center.z};
        float h[3] = {box_half.x, box_half.y, box_half.z};
        // Descends to the cell at level first without testing the levels above it.
        for (int t = 0; t < first && t < depth; ++t)
            DescendCell(code, t, c, h);
        bool decided = false;
        for (int t = first; t <= depth; ++t) {
            if (t > first)
                DescendCell(code, t - 1, c, h);
            const int32_t cell = ClassifyBoxFrustum(f, vec3_t(c[0], c[1], c[2]), vec3_t(h[0], h[1], h[2]));
            if (cell == CLASSIFY_INTERSECTS)
                continue;
            // m_levelEnds gives, per entry and level, the index of the last entry in that level's
            // cell, so an outside or inside cell is handled by one jump past its run.
            const int32_t last = m_levelEnds[size_t(i)].last[t];
            if (cell == CLASSIFY_INSIDE)
                for (int32_t j = i; j <= last && !full; ++j) {
                    CZGameObject* o = objects[j].object;
                    if (o && !IsCollected(o))
                        append(o);
                }
            i = last + 1;
            decided = true;
            break;
        }
        if (decided)
            continue;
        // Every cell was cut, so the entry's own sphere, centred on its box centre, and then its
        // box decide.
        CZGameObject* o = e.object;
        if (HasBones(o) && !IsCollected(o)) {
            const int32_t s = ClassifySphereFrustum(f, e.box_center, o->bones[0].radius);
            if (s == CLASSIFY_INSIDE ||
                (s == CLASSIFY_INTERSECTS && ClassifyBoxFrustum(f, e.box_center, e.box_half) != CLASSIFY_OUTSIDE))
                append(o);
        }
        i += 1;
    }
}

bool CZRoomSet::PortalFacesPoint(int32_t room, int32_t portal, const vec3_t& e) const
{
    if (!IsRoom(room) || portal < 0 || portal >= rooms[room].portal_count)
        return false;
    const CZPortal& p = rooms[room].portals[portal];
    const vec3_t n = Cross(Sub(p.point1, p.point0), Sub(p.point2, p.point1));
    // The normal follows the winding of the first three corners; the portal faces e when e lies on
    // the side the normal points to.
    return Dot(Sub(p.point1, e), n) < 0.0f;
}

int32_t CZRoomSet::VisitRoomsThroughPortals(const CZFrustum& frustum, CZGameObject** out, int32_t capacity,
                                            int32_t room, int32_t dynamicCount, CZGameObject** dynamicList)
{
    // An empty room set returns 0 without a log line; the other refusals are logged.
    if (count <= 0)
        return 0;
    if (!out || capacity <= 0) {
        WriteLog("VisitRoomsThroughPortals: no output capacity");
        return 0;
    }
    if (!IsRoom(room)) {
        WriteLogParams("VisitRoomsThroughPortals: room %d does not exist", room);
        return 0;
    }
    if (!dynamicList)
        dynamicCount = 0;
    // The visit budget and the log-once flags are per walk, so each call can log each problem once
    // again.
    m_walkVisits = 0;
    m_walkOverflowLogged = false;
    m_walkBudgetLogged = false;
    m_walkCycleLogged = false;
    return VisitRoom(frustum, out, capacity, room, dynamicCount, dynamicList);
}

int32_t CZRoomSet::VisitRoom(const CZFrustum& f, CZGameObject** out, int32_t capacity, int32_t r,
                             int32_t dynamicCount, CZGameObject** dynamicList)
{
    CZRoom& room = rooms[r];
    // m_onVisiblePath is set only while this room's portals are being walked. It stops recursion
    // back into a room on the current path, while another path may still visit that room later.
    if (room.m_onVisiblePath) {
        if (!m_walkCycleLogged) {
            WriteLogParams("Portal walk: the portals lead back into room %d, not entered again", r + 1);
            m_walkCycleLogged = true;
        }
        return 0;
    }
    // The budget counts every room entered in the whole walk, including rooms reached again by
    // other paths; past it, rooms add nothing.
    if (m_walkVisits >= kMaxPortalRoomVisits) {
        if (!m_walkBudgetLogged) {
            WriteLogParams("Portal walk: more than %d room visits, the walk stops", kMaxPortalRoomVisits);
            m_walkBudgetLogged = true;
        }
        return 0;
    }
    ++m_walkVisits;

    int32_t n = 0;
    bool full = false;
    // append returns false and raises full once n reaches capacity; setting the collected flag
    // keeps later rooms and runs from appending the same object again.
    auto append = [&](CZGameObject* o) {
        if (n >= capacity) {
            if (!m_walkOverflowLogged) {
                WriteLogParams("Portal walk: more than the output's %d objects are visible", capacity);
                m_walkOverflowLogged = true;
            }
            full = true;
            return false;
        }
        out[n++] = o;
        SetCollected(o, true);
        return true;
    };

    // Dynamic objects: the first visited room their sphere meets takes them.
    for (int32_t k = 0; k < dynamicCount && !full; ++k) {
        CZGameObject* o = dynamicList[k];
        if (!HasBones(o) || IsCollected(o))
            continue;
        const CZBone& b = o->bones[0];
        const vec3_t c = ObjectWorldCenter(o);
        int32_t cls = ClassifySphereFrustum(room.frustum, c, b.radius);
        if (cls == CLASSIFY_OUTSIDE)
            continue;
        if (cls == CLASSIFY_INTERSECTS && ClassifyBoxFrustum(f, c, b.world_extents) == CLASSIFY_OUTSIDE)
            continue;
        cls = ClassifySphereFrustum(f, c, b.radius);
        if (cls == CLASSIFY_OUTSIDE)
            continue;
        if (cls == CLASSIFY_INTERSECTS && ClassifyBoxFrustum(f, c, b.world_extents) == CLASSIFY_OUTSIDE)
            continue;
        // A taken dynamic object is nulled in the caller's list, so the walk changes that list and
        // later rooms skip the slot.
        if (append(o))
            dynamicList[k] = nullptr;
    }

    // Static objects through the room's octree: whole cells are taken or
    // skipped with their runs.
    if (room.LevelEndsValid()) {
        room.VisitIndexedObjects(f, append, full);
    } else {
    const int32_t total = room.object_count;
    int32_t i = 0;
    while (i < total && !full) {
        const RoomObjectEntry& e = room.objects[i];
        // An entry added after the last index build has run 0: step over it
        // alone rather than stand still.
        const int32_t run = std::min<int32_t>(std::max<uint32_t>(e.run_length, 1u), total - i);
        const int32_t cell = ClassifyBoxFrustum(f, e.cell_center, e.cell_half);
        if (cell == CLASSIFY_OUTSIDE) {
            i += run;
        } else if (cell == CLASSIFY_INSIDE) {
            for (int32_t j = i; j < i + run && !full; ++j) {
                CZGameObject* o = room.objects[j].object;
                if (o && !IsCollected(o))
                    append(o);
            }
            i += run;
        } else {
            CZGameObject* o = e.object;
            if (HasBones(o) && !IsCollected(o)) {
                const int32_t s = ClassifySphereFrustum(f, e.box_center, o->bones[0].radius);
                if (s == CLASSIFY_INSIDE ||
                    (s == CLASSIFY_INTERSECTS &&
                     ClassifyBoxFrustum(f, e.box_center, e.box_half) != CLASSIFY_OUTSIDE))
                    append(o);
            }
            i += 1;
        }
    }
    }

    // Through the portals that face the eye, with the frustum narrowed.
    room.m_onVisiblePath = 1;
    for (int32_t p = 0; p < room.portal_count && !full; ++p) {
        const CZPortal& portal = room.portals[p];
        if (!PortalFacesPoint(r, p, f.eye))
            continue;
        const vec3_t corners[4] = {portal.point0, portal.point1, portal.point2, portal.point3};
        CZFrustum g;
        if (!BuildPortalFrustum(f, g, corners))
            continue;
        // linkto is one-based; a value naming no room, such as 0, leaves the portal unused.
        if (!IsRoom(portal.linkto - 1))
            continue;
        // The recursion writes after the n objects already here, using the remaining capacity, and
        // its count is added to n.
        n += VisitRoom(g, out + n, capacity - n, portal.linkto - 1, dynamicCount, dynamicList);
        if (n >= capacity)
            full = true;
    }
    // Cleared on the way out, so sibling paths may enter this room again.
    room.m_onVisiblePath = 0;
    return n;
}
