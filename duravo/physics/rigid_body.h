#pragma once
// Rigid bodies: a closed hull of 8 points (a box) or 16 points (an octagonal
// prism, for model names with '#' in their first two characters) built from
// the owner bone's bounding box, joined by stiff links, moved by the Verlet
// step and turned back into a position and rotation of the bone each frame.
//
// Contacts: with the triangles gathered near the body (normals point into
// the solid, as for point bodies), with other rigid bodies (hull against
// points and edges) and with the character mover. A contact sets `touched`
// and records what was hit; the physics animation reports it.

#include "core/maths.h"
#include "duravo/handles.h"
#include "duravo/physics/object_triangles.h"
#include "duravo/physics/point_body.h"

#include <cstdint>
#include <memory>
#include <string>

struct CZBone;
class CZLink;

constexpr int32_t kRigidMaxPoints = 16;
constexpr int32_t kRigidMaxConstraints = 112;
constexpr int32_t kRigidMaxFaces = 24;
// The smallest half-size of a hull along each axis: a bone with a zero box
// would give a hull whose links are all skipped.
constexpr float kRigidMinHalfSize = 1.0f;

class CZCharacterBody;

class CZRigidBody {
public:
    // The hull from the bone's box; `name` chooses the shape and the flags.
    CZRigidBody(const char* modelName, CZBone* bone);
    CZRigidBody(const CZRigidBody&) = delete;
    CZRigidBody& operator=(const CZRigidBody&) = delete;

    // A new body of the same name and bone with this body's masses (copied:
    // the clone does not depend on this body staying alive).
    CZRigidBody* Clone() const;
    // The points land in the world at rest: bone matrix x (point + centre).
    void SetOwnerBone(CZBone* bone);
    // The hull taken again from the bone at rest (the same shape and masses).
    void ResetToBone(CZBone* bone);
    // The Verlet step of every point with the scene's gravity; true.
    bool Integrate();
    // Sleep by the mean point speed (null: no camera object).
    void UpdateSleep(const vec3_t* cameraRoot);
    void Relax();
    // Writes the owner bone's position and rotation from the hull.
    void DriveBone(bool force);

    vec3_t Centre() const;
    float AverageSpeed() const;
    vec3_t FaceNormal(int32_t face) const;
    bool ContainsPoint(const vec3_t& p) const;
    float FaceRayParameter(int32_t face, const vec3_t& p, const vec3_t& d) const;
    // The owner bone's radius (the size used by contacts), at least 1.
    float Radius() const;

    // ---- contacts ----
    void SetGathered(CZLink* const* objects, int32_t count);
    // The triangles of the gathered objects near the body.
    void GatherTriangles();
    // Offers one triangle of gathered object `object` (tests and gathering).
    void OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, int32_t object, const char* name);
    // How far from the gather centre a triangle may lie: the radius, 300 and
    // point 0's speed.
    float GatherReach() const;
    bool LevelContacts();
    void BodyContact(CZRigidBody& other, bool secondPass = false);
    // The character mover against the hull's points and its centre: light
    // points push the mover back, points of mass 25 or more do not; the body
    // records "hero" as its last-hit object.
    void MoverContact(CZCharacterBody& mover);
    // Wakes a sleeping body.
    void Wake()
    {
        asleep = 0;
        still_frames = 0;
    }

    CZPhysPoint points[kRigidMaxPoints];
    CZPhysConstraint constraints[kRigidMaxConstraints];
    int32_t faces[kRigidMaxFaces][4] = {};
    vec3_t centre;
    vec3_t gather_centre;
    float average_speed = 0.0f;
    int32_t point_count = 0;
    int32_t constraint_count = 0;
    int32_t face_count = 0;
    int32_t iterations = 1;
    uint8_t asleep = 0;
    uint8_t applied = 0;
    uint8_t enabled = 0;
    uint8_t collides_with_mover = 1;
    // Cleared by a model name beginning with '*'; nothing else reads it yet.
    uint8_t star_flag = 1;
    uint8_t touched = 0;
    // Set by the physics animation: the world steps only registered bodies,
    // and simulates only simulated ones.
    uint8_t registered = 0;
    uint8_t simulated = 0;
    int32_t still_frames = 0;
    std::string model_name;
    vec3_t contact_normal;
    vec3_t contact_point;
    int32_t last_hit_index = -1;
    // The object last touched and the physics animation's object, by handle.
    handle_t last_hit_object = kNullHandle;
    handle_t owner_object = kNullHandle;
    bool cloned = false;
    CZBone* owner_bone = nullptr;
    CZBone* owner = nullptr;
    std::unique_ptr<GatheredTriangles> cache;

private:
    void BuildHull(const vec3_t& halfSize, bool prism);
    bool m_prism = false;
    bool m_warnedSmall = false;
    void PointPush(CZPhysPoint& P, const vec3_t& origin, float size, float bounce);
    void HitBy(CZRigidBody& other);
};

// Pushes two points' edge away from a crossing (exposed for tests).
void RigidEdgePush(CZPhysPoint& A, CZPhysPoint& B, const vec3_t& N, const vec3_t& X, const vec3_t& v, float s,
                   float bounce);
