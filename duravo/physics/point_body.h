#pragma once
// Point masses, the constraints between them and the point body: a set of
// points joined by constraints, moved by the Verlet step and relaxed towards
// the constraints' rules. A ragdoll's body stands for the bones of its owner
// (point i for bone i); while the ragdoll is animated the points follow the
// bones, while it is physical the bones follow the points.
//
// Positions are moved directly; a point's velocity is its position minus its
// previous position. Collision triangles carry unit normals that point into
// the solid (a floor's normal has z of -0.999 or less).

#include "core/maths.h"
#include "duravo/handles.h"

#include <array>
#include <cstdint>
#include <memory>

struct CZBone;
class CZCharacterBody;
class CZLink;
class CZRigidBody;
class CZPosition;

// ---- points ------------------------------------------------------------------------

struct CZPhysPoint {
    vec3_t position;
    vec3_t previous;
    vec3_t acceleration; // x and y stay 0; z is the gravity of the step
    vec3_t velocity;     // position - previous after the last step
    uint8_t fixed = 0;         // not integrated (a bone_fixator)
    uint8_t keep_rotation = 0; // the bone drive writes the position only
    uint8_t no_drive = 0;      // the bone drive and the sleep test ignore it
    float mass = 0.0f;         // share of a link's correction: larger moves more
    float speed = 0.0f;
    int32_t bone_id = -1;
    CZBone* bone = nullptr;

    CZPhysPoint() = default;
    CZPhysPoint(const vec3_t& at, float m) : position(at), previous(at), mass(m) {}
};

// The Verlet step: p' = p + (p - previous) + acceleration x 0.0729; a fixed
// point goes back to its previous position.
void IntegratePoint(CZPhysPoint& p);

// ---- constraints -------------------------------------------------------------------

enum : int32_t {
    CONSTRAINT_LINK = 0,     // distance to rest length, mass-weighted
    CONSTRAINT_RANGE = 1,    // distance kept within [min, max]
    CONSTRAINT_SUPPORT = 2,  // as a link, but no collision and no bone drive
    CONSTRAINT_EQUALIZE = 3, // a-b no shorter than c-d
    CONSTRAINT_PUSH = 4,     // a and b pushed apart by force each pass
};

struct CZPhysConstraint {
    int32_t a = 0, b = 0;
    int32_t c = 0, d = 0; // equalize: the second pair
    int32_t kind = CONSTRAINT_LINK;
    float rest = 0.0f;
    float radius = 0.0f; // collision radius of a link's segment
    float force = 0.0f;
    float min = 0.0f, max = 0.0f;
    vec3_t midpoint;
    uint8_t edge = 0;

    // A link between two points at their present distance.
    static CZPhysConstraint Between(const CZPhysPoint* points, int32_t a, int32_t b, uint8_t edge);
};

// One relaxation of one constraint over `count` points. Constraints shorter
// than 1e-5 and indices outside the points change nothing.
void SatisfyConstraint(CZPhysConstraint& c, CZPhysPoint* points, int32_t count);

// Axis hints of one bone for the bone drive: point pairs (p, q) whose
// difference gives a bone axis.
struct BoneAxisPair {
    int32_t p = 0, q = 0;
    uint8_t present = 0;
};
struct BoneAxes {
    BoneAxisPair second; // bone_axis_x: the y axis
    BoneAxisPair third;  // bone_axis_y: the z axis
    BoneAxisPair first;  // bone_axis_z: replaces the link direction (x axis)
};

// ---- the collision cache ---------------------------------------------------------------

constexpr int32_t kPhysCacheSize = 2000;
constexpr int32_t kMaxGatheredObjects = 512;
// Beyond this many gathered objects the old triangles are kept.
constexpr int32_t kMaxTriangleObjects = 255;

struct PointBodyCache {
    // Gathered objects by handle: one deleted since is passed over.
    handle_t objects[kMaxGatheredObjects] = {};
    int32_t object_count = 0;
    int32_t processed = 0;
    vec3_t normals[kPhysCacheSize];
    vec3_t vertices[kPhysCacheSize][3];
    // A sphere round each triangle (its centroid and farthest corner): the
    // link tests pass over the triangles far from a link at once.
    vec3_t centres[kPhysCacheSize];
    float radii[kPhysCacheSize];
    // The triangles near the whole body, picked at the start of each
    // collision pass.
    int32_t near[kPhysCacheSize];
    // -1 until the body has gathered once.
    int32_t triangle_count = -1;
};

// ---- the point body ----------------------------------------------------------------------

constexpr int32_t kMaxBodyBones = 64;

class CZPointBody {
public:
    CZPointBody(int32_t pointCapacity, int32_t constraintCapacity);
    CZPointBody(const CZPointBody&) = delete;
    CZPointBody& operator=(const CZPointBody&) = delete;

    // A copy of the points, constraints and bone axis hints with ten more of
    // each as capacity; everything else as after construction.
    CZPointBody* Clone() const;

    // The link between the points of bones ia and ib of the owner (made at
    // the bones' world positions with mass 1.0 when absent). -1, logged, when
    // a bone is not the owner's or the body has no room left.
    int32_t AddBoneLink(CZPosition* owner, int32_t ia, int32_t ib, float radius);
    // Every leaf bone of the owner at least `radius` from the support bone.
    // Returns the number of ranges made.
    int32_t AddSupportSphere(CZPosition* owner, int32_t supportBone, float radius);
    // The point standing for a bone (the last such), or -1.
    int32_t PointOfBone(int32_t boneId) const;

    void RelaxOnce();
    // The radius and position refresh, then the Verlet step of every point
    // with the scene's gravity; false when asleep, not applied or without
    // owner.
    bool Integrate();
    // The radius and position refresh, then two relaxation passes.
    void Step();
    // Sleep by the largest point speed against a threshold that grows with
    // the distance to the camera object's root (null: no camera object).
    void UpdateSleep(const vec3_t* cameraRoot);
    // The radius from point 0's bone (while it is 0) and the position from
    // that bone's position field.
    void RefreshRadiusAndPosition();

    // The bone couplings.
    void TakeFromBones(CZPosition* owner);
    void ApplyToBones(CZPosition* owner);
    void DriveBone(CZPosition* owner, int32_t bone);

    // ---- collision (the triangles of the cache) ----
    // The objects near the body by handle, then the triangles.
    void SetGathered(CZLink* const* objects, int32_t count);
    void GatherObjectTriangles();
    // Points and link segments pushed out of the cached triangles.
    void CollideTriangles();
    // A body not yet applied: its root moved out of walls; true when moved.
    bool ProbeRootAgainstWalls();
    // A body not yet applied kept out of a rigid body's hull points (the
    // rigid body is woken and touched) and away from the character mover;
    // an applied body is left alone.
    void CollideWithRigidBody(CZRigidBody& rigid);
    void CollideWithMover(CZCharacterBody& mover);
    // Offers one triangle to the cache (tests and gathering).
    void OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, const char* objectName);

    CZPhysPoint* points() { return m_points.get(); }
    CZPhysConstraint* constraints() { return m_constraints.get(); }
    int32_t point_capacity() const { return m_pointCapacity; }
    int32_t constraint_capacity() const { return m_constraintCapacity; }
    // Axis hints by bone id (0..63).
    std::array<BoneAxes, kMaxBodyBones> axes{};

    float radius = 0.0f;
    vec3_t position;
    vec3_t gather_position;
    uint8_t asleep = 1;
    uint8_t applied = 0;
    uint8_t active = 0;
    uint8_t player = 0;
    int32_t still_frames = 0;
    int32_t point_count = 0;
    int32_t constraint_count = 0;
    std::unique_ptr<PointBodyCache> cache;
    CZPosition* owner = nullptr;

private:
    // The object whose bones the points hold, by handle: once it is gone
    // the body forgets it and its bones.
    void ForgetDeadOwner();
    handle_t m_bonesOwner = kNullHandle;

    std::unique_ptr<CZPhysPoint[]> m_points;
    std::unique_ptr<CZPhysConstraint[]> m_constraints;
    int32_t m_pointCapacity = 0;
    int32_t m_constraintCapacity = 0;
};
