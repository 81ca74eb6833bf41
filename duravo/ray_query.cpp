/*
 * Implements the room ray and sphere queries and the geometric tests beneath them. RayCollideRooms
 * starts in the room that holds the segment's start. RayRoom walks that room's object table, where
 * an entry's run_length lets a missed cell skip the whole run, and tests the object's bone-0 box
 * or occluders and, unless coarse, the triangles of its smallest mesh through RayTestRoomObjects.
 * When nothing in a room is hit, the walk recurses through each facing portal the segment crosses,
 * with m_onRayPath marking rooms already on the path. Meshes come through the installed
 * CZRayMeshPort, or through a default port that has none.
 */
#include "duravo/ray_query.h"

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/portal_visibility.h"
#include "duravo/room_set.h"

#include <algorithm>
#include <cmath>

namespace {

// Returned by RayMeshPort while no port is installed; its GetRayMesh returns false, so no triangle
// test finds a mesh.
CZRayMeshPort g_DefaultMeshPort;
// Stored as given; nothing here deletes it.
CZRayMeshPort* g_MeshPort = nullptr;

vec3_t Sub(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x - b.x, a.y - b.y, a.z - b.z); }
vec3_t Add(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x + b.x, a.y + b.y, a.z + b.z); }
vec3_t Scale(const vec3_t& a, float s) { return vec3_t(a.x * s, a.y * s, a.z * s); }
float Dot(const vec3_t& a, const vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3_t Cross(const vec3_t& a, const vec3_t& b)
{
    return vec3_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const vec3_t& a) { return std::sqrt(Dot(a, a)); }
vec3_t Normalized(const vec3_t& v)
{
    const float len = Length(v);
    // A zero vector comes back unchanged rather than being divided by zero, so a zero-length
    // segment keeps a zero direction.
    return len == 0.0f ? v : Scale(v, 1.0f / len);
}
// Picks x, y or z by 0, 1 or 2; any other value gives z.
float Axis(const vec3_t& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

bool HasBones(const CZGameObject* o) { return o && o->bone_count > 0 && o->bones; }

vec3_t MeshPoint(const RayMesh& m, uint16_t index)
{
    // Point `index` starts stride floats into the array, with x, y, z first. Multiplying in size_t
    // keeps the offset from overflowing int.
    const float* p = m.points + size_t(index) * size_t(m.stride);
    return vec3_t(p[0], p[1], p[2]);
}

} // namespace

void SetRayMeshPort(CZRayMeshPort* port) { g_MeshPort = port; }
CZRayMeshPort& RayMeshPort() { return g_MeshPort ? *g_MeshPort : g_DefaultMeshPort; }

int32_t ClipSegmentToBox(const vec3_t& center, const vec3_t& half, const vec3_t& start, const vec3_t& end,
                         vec3_t* entry)
{
    vec3_t A = start;
    vec3_t B = end;
    // Slab clipping one axis at a time, with each axis working on the segment left by the previous
    // ones. Example: box centre 0, half 1, A=(-3,0,0), B=(1,0,0): A is below -1 on x, so it moves
    // by (−1+3)/(1+3)=0.5 of the way to (−1,0,0).
    for (int a = 0; a < 3; ++a) {
        const float lo = Axis(center, a) - Axis(half, a);
        const float hi = Axis(center, a) + Axis(half, a);
        // Low side.
        if (Axis(A, a) < lo) {
            // Both ends beyond the same face means no part reaches the box. Otherwise B lies at or
            // past that face, so the divisor B−A on that axis is nonzero.
            if (Axis(B, a) < lo)
                return 0;
            A = Add(A, Scale(Sub(B, A), (lo - Axis(A, a)) / (Axis(B, a) - Axis(A, a))));
        } else if (Axis(B, a) < lo) {
            B = Add(A, Scale(Sub(B, A), (lo - Axis(A, a)) / (Axis(B, a) - Axis(A, a))));
        }
        // High side.
        if (Axis(A, a) > hi) {
            if (Axis(B, a) > hi)
                return 0;
            A = Add(A, Scale(Sub(B, A), (hi - Axis(A, a)) / (Axis(B, a) - Axis(A, a))));
        } else if (Axis(B, a) > hi) {
            B = Add(A, Scale(Sub(B, A), (hi - Axis(A, a)) / (Axis(B, a) - Axis(A, a))));
        }
    }
    // A is now where the segment first enters the box, or the original start when it began inside.
    if (entry)
        *entry = A;
    return 1;
}

bool RayTriangle(const vec3_t& origin, const vec3_t& dir, const vec3_t& A, const vec3_t& B, const vec3_t& C, float* t)
{
    const vec3_t e1 = Sub(B, A);
    const vec3_t e2 = Sub(C, A);
    const vec3_t p = Cross(dir, e2);
    const float det = Dot(e1, p);
    // A determinant near zero means the ray runs parallel to the plane or the triangle is
    // degenerate. The bound applies to the unscaled determinant, which grows with edge length.
    if (det > -0.001f && det < 0.001f)
        return false;
    const float inv = 1.0f / det;
    const vec3_t s = Sub(origin, A);
    const float u = Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const vec3_t q = Cross(s, e1);
    const float dist = Dot(e2, q) * inv;
    // Hits behind the origin are rejected. dist is in units of dir, which equals distance only for
    // a unit dir.
    if (dist < 0.0f)
        return false;
    const float v = Dot(dir, q) * inv;
    // u and v weight B and C; both non-negative with a sum of at most 1 keeps the point inside the
    // triangle, edges included.
    if (v < 0.0f || u + v > 1.0f)
        return false;
    if (t)
        *t = dist;
    return true;
}

int32_t RayTestRoomObjects(CZGameObject* object, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point)
{
    // Returns -1 with *distance untouched when the object or the distance is missing.
    if (!object || !distance)
        return -1;
    RayMesh mesh;
    bool found = false;
    // The chain is walked from the object itself. Among the model and interface level-of-detail
    // parts, the mesh with the fewest points is kept, and the first found wins ties.
    for (const CZLink* l = object; l; l = l->next) {
        const int32_t cls = l->GetObjectClass();
        if (cls != OBJ_LOD3 && cls != OBJ_INTERFACE_LOD)
            continue;
        RayMesh m;
        if (!RayMeshPort().GetRayMesh(l, m) || m.point_count >= 1000000)
            continue;
        if (!found || m.point_count < mesh.point_count) {
            mesh = m;
            found = true;
        }
    }
    // Missing arrays, a stride shorter than a position, or fewer than three indices leave nothing
    // to test.
    if (!found || !mesh.points || !mesh.indices || mesh.stride < 3 || mesh.point_count <= 0 || mesh.index_count < 3)
        return -1;

    vec3_t origin = S;
    vec3_t dir = Normalized(Sub(E, S));
    // The segment moves into the mesh's frame by a rigid inverse that keeps lengths, so hit
    // distances compare directly with world ones; the hit point, though, stays in the model frame.
    if (mesh.in_model_frame) {
        origin = mesh.model_matrix.Mat4InverseTransformPoint(S);
        dir = mesh.model_matrix.Mat4InverseRotateVector(dir);
    }
    int32_t result = -1;
    bool badIndex = false;
    // Indices beyond a multiple of three are ignored.
    const int32_t triangles = mesh.index_count / 3;
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t* idx = mesh.indices + 3 * t;
        // An index past point_count would read outside the points, so that triangle is skipped and
        // the mesh is reported once after the loop.
        if (idx[0] >= mesh.point_count || idx[1] >= mesh.point_count || idx[2] >= mesh.point_count) {
            badIndex = true;
            continue;
        }
        float hit;
        // Only strictly nearer hits replace the result, so of equally distant triangles the
        // earlier one stays.
        if (RayTriangle(origin, dir, MeshPoint(mesh, idx[0]), MeshPoint(mesh, idx[1]), MeshPoint(mesh, idx[2]),
                        &hit) &&
            hit < *distance) {
            *distance = hit;
            if (point)
                *point = Add(origin, Scale(dir, hit));
            result = t;
        }
    }
    if (badIndex)
        WriteLogParams("Ray test: mesh of %s has indices past its %d points; those triangles are skipped",
                       object->name, mesh.point_count);
    return result;
}

int32_t ClassifySphereBox(const vec3_t& c, float r, const vec3_t& bc, const vec3_t& bh)
{
    // The separation test treats the sphere as its bounding cube, so near box corners a sphere can
    // count as touching. Containment uses |d|+|half| as a bound on the farthest corner: offset
    // (1,0,0), half (1,1,1) and r 3 give 1+1.732<3, so 2.
    const vec3_t d(std::fabs(c.x - bc.x), std::fabs(c.y - bc.y), std::fabs(c.z - bc.z));
    if (d.x > bh.x + r || d.y > bh.y + r || d.z > bh.z + r)
        return 0;
    return Length(d) + Length(bh) < r ? 2 : 1;
}

int32_t ClassifySphereSphere(const vec3_t& c, float r, const vec3_t& oc, float orad)
{
    const float dist = Length(Sub(c, oc));
    if (dist > r + orad)
        return 0;
    // Inside when the far side of the object's sphere, dist+orad, is within r: dist 2, orad 1, r 3
    // gives 2.
    return dist + orad <= r ? 2 : 1;
}

int32_t ClassifySphereInBox(const vec3_t& c, float r, const vec3_t& bc, const vec3_t& bh)
{
    const vec3_t d(std::fabs(c.x - bc.x), std::fabs(c.y - bc.y), std::fabs(c.z - bc.z));
    if (d.x > bh.x + r || d.y > bh.y + r || d.z > bh.z + r)
        return 0;
    // Touching or crossing any face gives 1; only a sphere clear of all six faces gives 2.
    if (d.x + r >= bh.x || d.y + r >= bh.y || d.z + r >= bh.z)
        return 1;
    return 2;
}

// ---------------------------------------------------------------------------
// Walks over the rooms

CZGameObject* CZRoomSet::RayCollideRooms(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                                         int32_t* bone, int32_t* triangle, uint32_t flags)
{
    (void)bone;
    // The bone argument is unused. The walk starts in the room FindRoomAtPoint gives for S, and
    // RayCollideRoom returns null when that index is no room.
    if (!rooms || count <= 0)
        return nullptr;
    return RayCollideRoom(S, E, distance, point, triangle, FindRoomAtPoint(S), flags);
}

CZGameObject* CZRoomSet::RayCollideRoom(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                                        int32_t* triangle, int32_t room, uint32_t flags)
{
    if (!IsRoom(room))
        return nullptr;
    // Null out-parameters are replaced by locals so RayRoom can always write through them, with
    // 1e30 as a missing distance bound. The cycle flag is reset so each query logs a loop at most
    // once.
    float localDistance = 1e30f;
    vec3_t localPoint;
    int32_t localTriangle = -1;
    m_rayCycleLogged = false;
    return RayRoom(S, E, distance ? distance : &localDistance, point ? point : &localPoint,
                   triangle ? triangle : &localTriangle, room, flags);
}

CZGameObject* CZRoomSet::RayRoom(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point, int32_t* triangle,
                                 int32_t r, uint32_t flags)
{
    CZRoom& room = rooms[r];
    // A room already on the current walk is not entered again, so portals that lead back cannot
    // recurse without end.
    if (room.m_onRayPath) {
        if (!m_rayCycleLogged) {
            WriteLogParams("Ray walk: the portals lead back into room %d, not entered again", r + 1);
            m_rayCycleLogged = true;
        }
        return nullptr;
    }
    // best starts from the caller's distance, so only hits nearer than any earlier one count.
    float best = *distance;
    CZGameObject* hit = nullptr;
    vec3_t hitPoint;
    int32_t hitTriangle = -1;

    // The triangle test, kept when it beats the best distance so far.
    auto triangleTest = [&](CZGameObject* o) {
        float d = best;
        vec3_t p;
        const int32_t t = RayTestRoomObjects(o, S, E, &d, &p);
        if (t >= 0 && d < best) {
            hit = o;
            best = d;
            hitPoint = p;
            hitTriangle = t;
        }
    };

    const int32_t total = room.object_count;
    int32_t i = 0;
    while (i < total) {
        const RoomObjectEntry& e = room.objects[i];
        // A run_length of 0 counts as 1, and runs are clamped to the table's end. A missed cell
        // skips the whole run; a hit cell handles only this entry, and the next entry's cell is
        // tested on its own.
        const int32_t run = std::min<int32_t>(std::max<uint32_t>(e.run_length, 1u), total - i);
        vec3_t entry;
        if (!ClipSegmentToBox(e.cell_center, e.cell_half, S, E, &entry)) {
            i += run;
            continue;
        }
        CZGameObject* o = e.object;
        i += 1;
        // Objects with superclass 1 and class 5 are never hit, and RAY_SELECTABLE also skips
        // unselectable ones.
        if (!HasBones(o) || (o->superclass_id == 1 && o->class_id == 5) ||
            ((flags & RAY_SELECTABLE) && !o->selectable))
            continue;
        if (!(o->object_flags & OBJFLAG_OCCLUDER)) {
            const CZBone& b = o->bones[0];
            // The segment goes into bone 0's frame, where the bone's box is axis-aligned.
            const vec3_t ls = b.matrix.Mat4InverseTransformPoint(S);
            const vec3_t le = b.matrix.Mat4InverseTransformPoint(E);
            vec3_t boxEntry;
            if (!ClipSegmentToBox(b.center, b.bbox, ls, le, &boxEntry))
                continue;
            // When the box begins farther from the start than the best hit, the object cannot give
            // a nearer one.
            if (Length(Sub(boxEntry, ls)) > best)
                continue;
            // Without RAY_COARSE, and for class 6 even with it, the triangle test decides.
            if (!(flags & RAY_COARSE) || o->class_id == 6) {
                triangleTest(o);
            } else {
                // Coarse: the box entry is the hit. The nearest box wins (the
                // bound moves to it), so the answer does not depend on the
                // order of the table.
                const vec3_t world = boxEntry.Transform(b.matrix);
                const float d = Length(Sub(world, S));
                if (d <= best) {
                    hit = o;
                    best = d;
                    hitPoint = world;
                    hitTriangle = -1;
                }
            }
        } else {
            float d = best;
            vec3_t p;
            int32_t occluder = -1;
            // RAY_PUSH_OUT chooses the push-out call over the occluder ray test; either way d and
            // p come from the occluder step.
            const bool touched = (flags & RAY_PUSH_OUT) ? PushPointOutOfOccluders(o, S, E, &d, &p, &occluder)
                                                        : OccluderBoxesRayTest(o, S, E, &d, &p, &occluder);
            if (!touched)
                continue;
            if (!(flags & RAY_COARSE)) {
                triangleTest(o);
            } else {
                hit = o;
                best = d;
                hitPoint = p;
                hitTriangle = -1;
            }
        }
    }
    // A hit in this room ends the walk, since portals are followed only from rooms with no hit.
    if (hit) {
        *distance = best;
        *point = hitPoint;
        *triangle = hitTriangle;
        return hit;
    }

    // No hit here: on through the portal the segment crosses.
    const vec3_t dir = Normalized(Sub(E, S));
    const float length = Length(Sub(E, S));
    CZGameObject* result = nullptr;
    // The mark stays while this room's portals are followed and is cleared afterwards, so another
    // branch of the walk may still pass through the room.
    room.m_onRayPath = 1;
    for (int32_t p = 0; p < room.portal_count; ++p) {
        const CZPortal& portal = room.portals[p];
        // Only portals facing S are tried, each as the two triangles point0-1-2 and point2-3-0.
        if (!PortalFacesPoint(r, p, S))
            continue;
        float t = 0.0f;
        if (!RayTriangle(S, dir, portal.point0, portal.point1, portal.point2, &t) &&
            !RayTriangle(S, dir, portal.point2, portal.point3, portal.point0, &t))
            continue;
        // A portal beyond the segment's end leads nowhere the segment goes.
        if (t > length || !IsRoom(portal.linkto - 1))
            continue;
        // linkto is 1-based. The next room works on the caller's distance, point and triangle
        // directly.
        result = RayRoom(S, E, distance, point, triangle, portal.linkto - 1, flags);
    }
    room.m_onRayPath = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Sphere queries

int32_t CZRoomSet::CollectRoomContactsInSphere(const vec3_t& c, float r, CZGameObject** out, int32_t max)
{
    if (!rooms || count <= 0 || !out || max <= 0)
        return 0;
    int32_t n = 0;
    for (int32_t k = 0; k < count && n < max; ++k) {
        // Rooms whose frustum lies wholly outside the sphere are skipped, except a lone room,
        // which is always searched. Each room appends after what earlier rooms gave, within the
        // space still left in out.
        if (ClassifySphereFrustum(rooms[k].frustum, c, r) == CLASSIFY_OUTSIDE && count != 1)
            continue;
        n += CollectRoomObjectsInSphere(c, r, out + n, k, max - n);
    }
    return n;
}

int32_t CZRoomSet::CollectRoomObjectsInSphere(const vec3_t& c, float r, CZGameObject** out, int32_t room,
                                              int32_t max)
{
    if (!IsRoom(room) || !out || max <= 0)
        return 0;
    const CZRoom& rm = rooms[room];
    int32_t n = 0;
    const int32_t total = rm.object_count;
    int32_t i = 0;
    while (i < total && n < max) {
        const RoomObjectEntry& e = rm.objects[i];
        const int32_t run = std::min<int32_t>(std::max<uint32_t>(e.run_length, 1u), total - i);
        // 0 skips the run. 2 means the cell lies inside the sphere, so every non-null object of
        // the run is taken untested. 1 tests only the entry at i.
        const int32_t cell = ClassifySphereBox(c, r, e.cell_center, e.cell_half);
        if (cell == 0) {
            i += run;
        } else if (cell == 2) {
            for (int32_t j = i; j < i + run && n < max; ++j)
                if (rm.objects[j].object)
                    out[n++] = rm.objects[j].object;
            i += run;
        } else {
            CZGameObject* o = e.object;
            if (HasBones(o)) {
                const int32_t s = ClassifySphereSphere(c, r, e.box_center, o->bones[0].radius);
                // A sphere enclosing the object's sphere is enough on its own; a sphere that only
                // touches it must also touch the entry's box.
                if (s == 2 || (s == 1 && ClassifySphereBox(c, r, e.box_center, e.box_half) != 0))
                    out[n++] = o;
            }
            i += 1;
        }
    }
    return n;
}
