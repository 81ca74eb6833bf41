#pragma once
// The character body: the one point mass with which the player's mover walks,
// jumps and falls. The physics world steps it first in each physics step and
// runs its collision with the level once in the step and once in each solver
// pass; it publishes an interpolated position for drawing.
//
// Its collision works on a cache of the triangles near it, rebuilt when its
// head moves more than 100 units from where it last gathered: vertical probes
// find floors and ceilings (and the landing value of a fall), rings round the
// head and the top push it off walls, and a swept test catches fast motion.
// Triangles carry unit normals that point into the solid (a floor's normal
// has z of -0.999 or less), as for every other body.

#include "core/maths.h"
#include "duravo/handles.h"
#include "duravo/physics/point_body.h"

#include <cstdint>
#include <memory>

class CZGameObject;

struct CharacterBodyCache {
    // Gathered objects by handle: one deleted since is passed over.
    handle_t objects[kMaxGatheredObjects] = {};
    int32_t object_count = 0;
    // Corners in the order the segment and sphere tests want them
    // (counter-clockwise about the normal).
    vec3_t corners[kPhysCacheSize][3];
    vec3_t normals[kPhysCacheSize];
    vec3_t flat[kPhysCacheSize]; // the normal with z := 0, made unit
    uint8_t flags[kPhysCacheSize] = {}; // 1: from an object of superclass 1, class 7
    int32_t count = 0;
};

class CZCharacterBody {
public:
    explicit CZCharacterBody(const vec3_t& at, int32_t radiusUnits = 30)
        : point(at, 1.0f), radius(radiusUnits), cache(std::make_unique<CharacterBodyCache>())
    {
        head = at + vec3_t(0, 0, 80);
        gather_point = head;
        interpolated = at;
    }

    // The vertical control and the Verlet step of one physics step.
    void Move();
    // One physics step: unsupported, Move, the surroundings gathered when the
    // head is more than 100 units from the gather point (always in the first
    // frames and before the first gathering), horizontal damping by 1.2, the
    // interpolated position, the landing value cleared, the collision.
    void Step(bool firstFrames = false);
    // position x f + previous x (1 - f), f the world's fraction.
    void RefreshInterpolated();
    // The world's damping after the solver passes (by 1.1), then the
    // interpolated position; the jump request is cleared.
    void EndStep();

    // ---- the surroundings ----
    // The rooms' contact objects and the dynamic objects of class 8 and 9
    // within radius + 100 of the head, then their triangles.
    void Gather();
    void SetGathered(CZGameObject* const* objects, int32_t count);
    // The triangle cache from the gathered objects (superclass 1, class 5 is
    // left out).
    void BuildCache();
    // Offers one triangle (t0, t1, t2, normal (t2 - t0) x (t1 - t0), as the
    // other bodies' caches take them); kept when it touches the sphere of
    // radius + 200 round the head.
    void OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, uint8_t flag = 0);
    // The collision with the cached triangles.
    void Collide();

    CZPhysPoint point;
    int32_t radius = 30;
    // The vertical step (truncated) of a landing from more than 30 units a
    // step; 0 otherwise.
    int32_t landing = 0;
    // The hardest landing any collision of this step saw (the later solver
    // passes measure the step after the first pass's push); logged.
    int32_t hardest_landing = 0;
    vec3_t interpolated;
    uint8_t floor_contact = 0;
    uint8_t grounded = 0;
    uint8_t wall_contact = 0;
    uint8_t jump_requested = 0;
    uint8_t crouched = 0;
    uint8_t crouched_before = 0;
    uint8_t unsupported = 0;
    // Set by a rigid body the mover stands on.
    uint8_t on_body = 0;
    uint8_t gathered = 0; // has gathered once
    vec3_t head;
    vec3_t gather_point;
    vec3_t before_collision;
    float speed = 0.0f;
    std::unique_ptr<CharacterBodyCache> cache;
};

// The player's mover and the world's character body. The body stands where
// the mover's object stands (the object's walk moves it); what the body's
// collisions do to it (rigid bodies and ragdolls pushing back, floors
// under it) moves the object back. While the body falls (no floor under
// it), the object's height is the body's.
class CharacterMover {
public:
    CharacterMover() = default;
    // Deletes the world's character body when it is still the one made here.
    ~CharacterMover();
    CharacterMover(const CharacterMover&) = delete;
    CharacterMover& operator=(const CharacterMover&) = delete;

    // Once per frame, before the physics steps: makes the world's character
    // body at the object's root bone when the world has none, gives the
    // object the body's pushes since the last call and puts the body at the
    // object's place. The body, or null without an object.
    CZCharacterBody* Follow(CZGameObject* object);
    // The world's body when it is the one this mover made.
    CZCharacterBody* Body() const;
    // Neither grounded nor standing on a floor after the last step.
    static bool Falling(const CZCharacterBody& body) { return !body.grounded && !body.floor_contact && !body.on_body; }

private:
    CZCharacterBody* m_body = nullptr;
    vec3_t m_placed; // where the body was last put
};
