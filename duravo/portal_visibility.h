#pragma once
// Frustum tests and the portal walk that gives a view its visible objects
// (CZRoomSet::VisitRoomsThroughPortals, declared with the room set).
//
// Planes have inward normals: a point is inside when a x + b y + c z + d > 0.
// Classification results: 0 outside, 1 intersecting, 2 inside.

#include "core/maths.h"
#include "duravo/game_object.h"

#include <cstdint>

enum : int32_t { CLASSIFY_OUTSIDE = 0, CLASSIFY_INTERSECTS = 1, CLASSIFY_INSIDE = 2 };

// Points the portal clipping keeps per polygon: a four-point opening clipped
// by five planes can reach nine, so this leaves room to spare.
constexpr int32_t kPortalClipPoints = 16;

inline float PlaneDistance(const plane_t& p, const vec3_t& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Sphere against the six planes: 0 as soon as a plane has the centre at
// -radius or further out, 1 when some plane cuts it, else 2.
// Inline: culling loops call it once per object.
inline int32_t ClassifySphereFrustum(const CZFrustum& frustum, const vec3_t& center, float radius)
{
    int32_t result = CLASSIFY_INSIDE;
    for (const plane_t& p : frustum.planes) {
        const float d = PlaneDistance(p, center);
        if (d <= -radius)
            return CLASSIFY_OUTSIDE;
        if (d < radius)
            result = CLASSIFY_INTERSECTS;
    }
    return result;
}
// Axis-aligned box against the six planes: 0 when all eight corners of one
// plane are at or behind it, 1 when any corner is, else 2.
int32_t ClassifyBoxFrustum(const CZFrustum& frustum, const vec3_t& center, const vec3_t& half);

// One Sutherland-Hodgman pass: keeps the part of the polygon in front of (or
// on) the plane n . p + d = 0. Writes at most outCapacity points (a polygon
// that would need more is cut there, with a log line) and returns the count.
int32_t ClipPolygonByPlane(const vec3_t& normal, float d, vec3_t* out, int32_t outCapacity, const vec3_t* in,
                           int32_t inCount);

// The frustum narrowed to the part of a four-corner opening that F sees:
// false when nothing of it is inside F's side and far planes.
bool BuildPortalFrustum(const CZFrustum& frustum, CZFrustum& out, const vec3_t corners[4]);

// For a view that draws a fixed list instead of the rooms: appends to out the
// listed objects whose bone-0 sphere and box meet the frustum, at most `limit`
// (the capacity of out). Returns the number appended.
int32_t CullIndicesByFrustum(const CZFrustum& frustum, CZGameObject** out, int32_t limit, CZGameObject* const* list,
                             int32_t count);

// The collected flag of the visibility walk: the object's word after its room
// slots. 1 while the object is in the output of the current walk.
inline bool IsCollected(const CZGameObject* object) { return object->extra_word != 0; }
inline void SetCollected(CZGameObject* object, bool collected) { object->extra_word = collected ? 1u : 0u; }
// The renderer's reset after a walk.
void ClearCollectedFlags(CZGameObject* const* objects, int32_t count);

// Bone 0's bounding sphere centre in the world (its centre offset through its
// world matrix); the object must have bones.
vec3_t ObjectWorldCenter(const CZGameObject* object);
