#pragma once
// Ray and sphere queries over the objects registered in rooms: which object a
// segment meets first (CZRoomSet::RayCollideRooms) and which objects lie near
// a sphere (CZRoomSet::CollectRoomContactsInSphere). Both walk a room's sorted
// table cell by cell; the ray descends from cell to object box (or occluder
// shapes) to the triangles of the object's lowest-detail mesh, and passes
// through the portal it crosses into the next room when its room gives no
// hit.
//
// Meshes are reached through a port (CZRayMeshPort) that the models
// subsystem installs: for a model or interface level-of-detail part it
// describes the vertex and 16-bit index arrays the triangle test reads.

#include "core/maths.h"

#include <cstdint>

class CZGameObject;
class CZLink;

// Query flags.
enum : uint32_t {
    // An object counts as hit when its box or occluder is hit, without the
    // triangle test (objects of class 6 are still tested to the triangle).
    RAY_COARSE = 2,
    // Only selectable objects.
    RAY_SELECTABLE = 4,
    // Skip the room walk altogether (handled by the scene's ray call).
    RAY_NO_ROOMS = 8,
    // Objects with occluders: push the start point out of their boxes
    // instead of the ray test.
    RAY_PUSH_OUT = 32,
};

// The triangles of one mesh as the ray test reads them.
struct RayMesh {
    int32_t point_count = 0;        // points in `points`; the test picks the part with the fewest
    int32_t index_count = 0;        // 16-bit indices, three per triangle
    int32_t stride = 3;             // floats per point, the position first
    const float* points = nullptr;  // the skinned copy when there is one, else the mesh's points
    const uint16_t* indices = nullptr;
    // The mesh lies in the model's own frame (not yet placed in the world):
    // the segment is taken into that frame by the rigid inverse of
    // model_matrix, and the hit point is reported there.
    bool in_model_frame = false;
    mat4_t model_matrix;
};

class CZRayMeshPort {
public:
    virtual ~CZRayMeshPort() = default;
    // Describes the mesh of a part of class 11 (model level of detail) or 10
    // (interface level of detail); false when the part has none.
    virtual bool GetRayMesh(const CZLink* part, RayMesh& out) { return false; }
};
// Installs the port (null restores the default, which knows no mesh).
void SetRayMeshPort(CZRayMeshPort* port);
CZRayMeshPort& RayMeshPort();

// Clips the segment A-B to the axis-aligned box: 0 when it misses, else 1
// with the clipped segment's start in *entry (A itself when A is inside).
int32_t ClipSegmentToBox(const vec3_t& center, const vec3_t& half, const vec3_t& A, const vec3_t& B, vec3_t* entry);

// Moller-Trumbore: true, with the distance along the unit direction in *t,
// when the ray hits the triangle (|det| below 0.001 never hits; a hit on an
// edge counts).
bool RayTriangle(const vec3_t& origin, const vec3_t& dir, const vec3_t& a, const vec3_t& b, const vec3_t& c, float* t);

// The triangle test of one object: among the model and interface
// level-of-detail parts of its chain, the mesh with the fewest points (below
// 1000000) is tested; a triangle nearer than *distance becomes the result
// (its index), with *distance and *point updated. -1 when none.
int32_t RayTestRoomObjects(CZGameObject* object, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point);

// Sphere against an axis-aligned box: 0 apart, 2 when the box lies inside the
// sphere, else 1.
int32_t ClassifySphereBox(const vec3_t& c, float r, const vec3_t& boxCenter, const vec3_t& boxHalf);
// Query sphere against an object's sphere: 0 apart, 2 when the object's
// sphere lies within the query sphere, else 1.
int32_t ClassifySphereSphere(const vec3_t& c, float r, const vec3_t& objectCenter, float objectRadius);
// Sphere against a box it may lie in: 0 apart, 2 strictly inside, else 1.
int32_t ClassifySphereInBox(const vec3_t& c, float r, const vec3_t& boxCenter, const vec3_t& boxHalf);
