#pragma once
// The physics world: one registry of every simulated body, stepped by the
// scene tick in fixed steps of 33 ms (1000 / 30 ms of game time each), with
// the fraction of a step not yet simulated published for the bodies that
// place bones between two steps.
//
// Slots: 0..255 rigid bodies, 256..383 gib bodies (gib index 0..127),
// 384..511 ragdoll point bodies (ragdoll index 0..127), 512..639 unused; and
// the character body of the player's mover. Adds take the first free slot
// of their range, so a body never takes the slot of a live one; the counts
// are one past the highest slot in use.

#include "core/maths.h"

#include <cstdint>

class CZPointBody;
class CZRigidBody;     // the rigid bodies of physics animations
class CZCharacterBody; // the player's mover

constexpr int32_t kRigidSlots = 256;
constexpr int32_t kGibSlots = 128;
constexpr int32_t kRagdollSlots = 128;

// A gib body as the world steps it.
class CZGibBody {
public:
    virtual ~CZGibBody() = default;
    // One step: motion, gathering and collision; false once the gib is dead.
    virtual bool Step(bool firstFrames) = 0;
    // Removes the dead gib's object (and starts its fountain).
    virtual void Expire() = 0;
    // Set when the gib has been expired: the world expires a gib once.
    bool expired = false;
};

struct PhysicsWorld {
    CZRigidBody* rigid[kRigidSlots] = {};
    CZGibBody* gibs[kGibSlots] = {};
    CZPointBody* ragdolls[kRagdollSlots] = {};
    CZCharacterBody* character = nullptr;
    int32_t rigid_count = 0;
    int32_t ragdoll_count = 0;
    int32_t step_counter = 0;
    // The material "_decal", looked up at the first step after a scene
    // load (-1 when none is loaded then); the lookup allocates, so it is
    // not repeated every step.
    int32_t decal_material = -1;
    bool decal_looked_up = false;

    // The first free slot of the range (the count grows past it); -1, logged,
    // when every slot is taken.
    int32_t AddRigidBody(CZRigidBody* body);
    int32_t AddRagdollBody(CZPointBody* body);
    // Empties the slot when it holds that body; the count stays.
    void RemoveRagdollBody(int32_t index, const CZPointBody* body);
    // Scene unload: the counts shrink to the bodies still held (the bodies
    // of objects the unload keeps stay where they are).
    void Clear();
};

extern PhysicsWorld g_PhysicsWorld;
// The part of a physics step not yet simulated (0..1): bodies place bones at
// previous x (1 - fraction) + position x fraction.
extern float g_PhysicsFraction;

// One fixed step of every body; firstFrames while the scene has just loaded
// (bodies then gather their surroundings every step).
void StepPhysicsWorld(PhysicsWorld& world, bool firstFrames);
// Stores the interpolation fraction (at most 1.0).
void SetPhysicsFrameTime(float fraction);
// Whether the scene is in the first frames after a load.
bool PhysicsFirstFrames();

// Plugs the world into the scene's physics port and registers the ragdoll
// animation's reader and script function. Calling it again changes nothing.
void InstallPhysics();
