#pragma once
// A gib body: one flying point with a limited life, carrying the scene object
// that shows it (a piece thrown off by a hit). The physics world keeps gib
// bodies in its gib slots; each step integrates them, gathers the triangles
// near them and bounces them off the first triangle in their path. The gib
// animation of the carried object places it at the point with a spin that
// slows as the gib ages.

#include "core/maths.h"
#include "duravo/handles.h"
#include "duravo/link.h"
#include "duravo/physics/object_triangles.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"

#include <cstdint>
#include <memory>
#include <string>

class CZGameObject;
class CZLink;


class GibBody : public CZGibBody {
public:
    // A lifetime below 1 ms is 1 ms (logged). `now` is the scene time.
    GibBody(const vec3_t& at, int32_t lifetimeMs, int32_t now);

    // The world's step: motion, gathering (when it moved 100 units or more
    // since it last gathered) and the bounce; false once dead.
    bool Step(bool firstFrames) override;
    // Deletes the carried object (with its fountain for the fountain kinds).
    void Expire() override;

    // The motion of one step at scene time `now`: false when dead, else true
    // when the gib carries an object.
    bool Move(int32_t now);
    // Puts the object's bone 0 at the point, turned by the spin angles times
    // 300 x t x t degrees (t the remaining fraction of life).
    void PlaceObject(CZGameObject* object, int32_t now) const;
    void SetGathered(CZLink* const* objects, int32_t count);
    void GatherTriangles();
    void OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, int32_t object);
    void Bounce(int32_t now);
    // The remaining fraction of life at `now`.
    float LifeLeft(int32_t now) const;

    CZPhysPoint point;
    std::unique_ptr<GatheredTriangles> cache;
    vec3_t gather_position;
    float radius = 10.0f;
    int32_t lifetime = 1;
    int32_t expiry_time = 0;
    int32_t bounce_counter = 0;
    uint8_t count_bounces = 0;
    // Kind 136/137 (blood) and 144 (green) leave a fountain when they expire
    // with fountains on.
    uint8_t fountains = 0;
    int32_t kind = 0;
    vec3_t contact_normal;
    vec3_t contact_point;
    vec3_t spin_speed;
    vec3_t spin_angles;
    int32_t hit_tag = 0;
    handle_t hit_object = kNullHandle;
    // The object that shows the gib, by handle.
    handle_t object = kNullHandle;
};

// The gib body in gib slot `index`, null when none.
GibBody* GibInSlot(int32_t index);
// Puts a gib body in the first free gib slot: its index, or -1 (logged).
int32_t AddGibBody(GibBody* gib);
// Deletes the gib of a slot (and its carried object when the scene still
// holds it) and empties the slot.
void RemoveGibBody(int32_t index);

// Ties its object to one gib body of the physics world (slots 0..127) and
// removes the object when the gib has lived long enough. Without a valid
// gib it logs and removes its object at its first step.
class CZGibAnimation : public CZAniLink {
public:
    explicit CZGibAnimation(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    ~CZGibAnimation() override;
    std::string WriteXml() const override { return "<gib_animation/>\n\r"; }
    CZAniLink* Clone() const override { return new CZGibAnimation; }
    void Apply(uint32_t stamp) override;
    int32_t GetAnimationClass() const override { return 5; }

    uint32_t word = 0;
    int32_t gib_index = -1;
};

// How a gib fountain throws its pieces.
struct GibThrow {
    int32_t lifetime = 2500;   // ms
    float speed = 9.0f;        // units per physics step, outwards and up
    float radius = 10.0f;
};

// A gib fountain throws its pieces from `at` (world space): every pool
// object carrying a gib animation whose name is the fountain's followed by
// "_" is cloned into the scene and flies off on a gib body of its own, of
// the given kind (136 and 137 blood, 144 green), which leaves a fountain
// where it expires. Returns the gibs thrown; none when the gib slots are
// full (logged) or the pool holds no piece of that fountain.
int32_t ThrowGibs(const vec3_t& at, int32_t kind, const char* fountain, const GibThrow& how = GibThrow());
