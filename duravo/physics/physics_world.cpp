#include "duravo/physics/physics_world.h"

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/physics/character_body.h"
#include "duravo/physics/gib_body.h"
#include "duravo/physics/physics_animation.h"
#include "duravo/physics/point_body.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/physics/ragdoll_animation.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "render/material_library.h"

#include <algorithm>
#include <cmath>

PhysicsWorld g_PhysicsWorld;
float g_PhysicsFraction = 1.0f;

int32_t PhysicsWorld::AddRigidBody(CZRigidBody* body)
{
    for (int32_t i = 0; i < kRigidSlots; ++i)
        if (!rigid[i]) {
            rigid[i] = body;
            rigid_count = std::max(rigid_count, i + 1);
            return i;
        }
    WriteLogParams("Physics: all %d rigid body slots are taken; the body is not simulated", kRigidSlots);
    return -1;
}

int32_t PhysicsWorld::AddRagdollBody(CZPointBody* body)
{
    for (int32_t i = 0; i < kRagdollSlots; ++i)
        if (!ragdolls[i]) {
            ragdolls[i] = body;
            ragdoll_count = std::max(ragdoll_count, i + 1);
            return i;
        }
    WriteLogParams("Physics: all %d ragdoll slots are taken; the ragdoll runs without a body", kRagdollSlots);
    return -1;
}

void PhysicsWorld::RemoveRagdollBody(int32_t index, const CZPointBody* body)
{
    if (index >= 0 && index < kRagdollSlots && ragdolls[index] == body)
        ragdolls[index] = nullptr;
}

void PhysicsWorld::Clear()
{
    // Gib bodies and the character body are owned by the world: they arrive
    // with their kinds. Ragdoll and rigid bodies belong to their animations.
    rigid_count = 0;
    for (int32_t i = 0; i < kRigidSlots; ++i)
        if (rigid[i])
            rigid_count = i + 1;
    ragdoll_count = 0;
    for (int32_t i = 0; i < kRagdollSlots; ++i)
        if (ragdolls[i])
            ragdoll_count = i + 1;
}

void SetPhysicsFrameTime(float fraction)
{
    g_PhysicsFraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 1.0f;
}

bool PhysicsFirstFrames() { return g_FrameCounter <= 5; }

namespace {

// The objects near a ragdoll: the rooms' contact candidates and the dynamic
// objects of class 8 and superclass 1, then their triangles.
void GatherRagdoll(CZPointBody& body, bool firstFrames)
{
    if (!firstFrames && body.cache->triangle_count >= 0 && (body.position - body.gather_position).Len() <= 300.0f)
        return;
    body.gather_position = body.position;
    CZGameObject* found[kMaxGatheredObjects];
    const float r = body.radius + 300.0f;
    int32_t n = g_Rooms.CollectRoomContactsInSphere(body.gather_position, r, found, kMaxGatheredObjects);
    if (g_Scene)
        n = g_Scene->FindDynamicObjectsInSphere(body.gather_position, r, found, 1, 8, n, kMaxGatheredObjects);
    CZLink* links[kMaxGatheredObjects];
    for (int32_t i = 0; i < n; ++i)
        links[i] = found[i];
    body.SetGathered(links, n);
    body.GatherObjectTriangles();
}

// The objects near an awake rigid body: the rooms' contact candidates within
// its radius + 100 + its first point's speed (at most 300 of it) and the
// dynamic objects of class 8 within its radius + 300; its own object is left
// out.
void GatherRigid(CZRigidBody& body)
{
    body.centre = body.Centre();
    CZGameObject* found[kMaxGatheredObjects];
    const float R = body.Radius();
    int32_t n = g_Rooms.CollectRoomContactsInSphere(body.centre, R + 100.0f + std::min(body.points[0].speed, 300.0f),
                                                    found, kMaxGatheredObjects);
    if (g_Scene)
        n = g_Scene->FindDynamicObjectsInSphere(body.centre, R + 300.0f, found, 1, 8, n, kMaxGatheredObjects);
    CZLink* links[kMaxGatheredObjects];
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (HandleOf(found[i]) != body.owner_object)
            links[kept++] = found[i];
    body.SetGathered(links, kept);
    body.GatherTriangles();
}

bool Simulated(const CZRigidBody* b) { return b && b->registered && b->simulated; }

} // namespace

void StepPhysicsWorld(PhysicsWorld& world, bool firstFrames)
{
    if (world.decal_material == -1 && !world.decal_looked_up) {
        world.decal_material = g_MaterialLibrary.FindByName("_decal");
        world.decal_looked_up = true;
    }
    if (++world.step_counter > 60) {
        world.step_counter = 0;
        if (!world.character)
            return;
    }

    // The character body's step comes first, with the player's mover.
    if (world.character)
        world.character->Step(firstFrames);

    // Gibs: a dead gib is expired once; its body stays in its slot.
    for (int32_t i = 0; i < kGibSlots; ++i) {
        CZGibBody* gib = world.gibs[i];
        if (!gib || gib->expired)
            continue;
        if (!gib->Step(firstFrames)) {
            gib->expired = true;
            gib->Expire();
        }
    }

    // Ragdolls: integration, then their surroundings when they moved far.
    for (int32_t i = 0; i < world.ragdoll_count && i < kRagdollSlots; ++i) {
        CZPointBody* body = world.ragdolls[i];
        if (!body || !body->active)
            continue;
        if (!body->Integrate())
            body->RefreshRadiusAndPosition();
        GatherRagdoll(*body, firstFrames);
    }

    // Rigid bodies: the awake ones integrate and gather (in the first
    // frames after a load the sleeping ones too).
    for (int32_t i = 0; i < world.rigid_count && i < kRigidSlots; ++i) {
        CZRigidBody* body = world.rigid[i];
        if (!Simulated(body) || (!firstFrames && body->asleep))
            continue;
        if (body->Integrate())
            GatherRigid(*body);
    }

    const CZGameObject* cam = g_Scene ? g_Scene->CamObject() : nullptr;
    vec3_t camRoot;
    if (cam && cam->bone_count > 0)
        camRoot = cam->bones[0].position;
    const vec3_t* camera = cam && cam->bone_count > 0 ? &camRoot : nullptr;

    for (int pass = 0; pass < 5; ++pass) {
        // Rigid bodies against each other and the level come first in each
        // pass.
        for (int32_t i = 0; i < world.rigid_count && i < kRigidSlots; ++i) {
            CZRigidBody* body = world.rigid[i];
            if (!Simulated(body))
                continue;
            for (int32_t j = i + 1; j < world.rigid_count && j < kRigidSlots; ++j) {
                CZRigidBody* other = world.rigid[j];
                if (!other || !other->registered || (body->asleep && other->asleep))
                    continue;
                for (int k = 0; k < 3; ++k)
                    body->BodyContact(*other);
            }
            // Ragdolls not yet applied are kept out of the body.
            if (body->owner)
                for (int32_t r = 0; r < world.ragdoll_count && r < kRagdollSlots; ++r)
                    if (CZPointBody* ragdoll = world.ragdolls[r]; ragdoll && ragdoll->active)
                        ragdoll->CollideWithRigidBody(*body);
            if (!body->asleep) {
                body->LevelContacts();
                body->Relax();
            }
        }
        for (int32_t i = 0; i < world.ragdoll_count && i < kRagdollSlots; ++i) {
            CZPointBody* body = world.ragdolls[i];
            if (!body || !body->active || (pass >= 2 && !body->applied))
                continue;
            if (!body->asleep) {
                body->CollideTriangles();
                body->Step();
                body->UpdateSleep(camera);
            } else if (!body->applied) {
                body->ProbeRootAgainstWalls();
            }
        }
        // The character body's collision closes each pass, with the rigid
        // bodies that meet the mover and the ragdolls.
        if (CZCharacterBody* mover = world.character) {
            mover->Collide();
            for (int32_t i = 0; i < world.rigid_count && i < kRigidSlots; ++i)
                if (CZRigidBody* body = world.rigid[i]; Simulated(body) && body->collides_with_mover)
                    body->MoverContact(*mover);
            for (int32_t i = 0; i < world.ragdoll_count && i < kRagdollSlots; ++i)
                if (CZPointBody* body = world.ragdolls[i]; body && body->active)
                    body->CollideWithMover(*mover);
        }
    }

    for (int32_t i = 0; i < world.rigid_count && i < kRigidSlots; ++i) {
        CZRigidBody* body = world.rigid[i];
        if (Simulated(body) && !body->asleep)
            body->UpdateSleep(camera);
    }
    if (world.character)
        world.character->EndStep();
}

namespace {

class PhysicsPort : public CZScenePhysicsPort {
public:
    // The unload: the gib bodies with their objects and the character body
    // go; the counts shrink to the bodies still held.
    void ClearWorld() override
    {
        for (int32_t i = 0; i < kGibSlots; ++i)
            RemoveGibBody(i);
        delete g_PhysicsWorld.character;
        g_PhysicsWorld.character = nullptr;
        g_PhysicsWorld.decal_material = -1;
        g_PhysicsWorld.decal_looked_up = false;
        g_PhysicsWorld.Clear();
    }
    void StepWorld() override { StepPhysicsWorld(g_PhysicsWorld, PhysicsFirstFrames()); }
    void SetFrameTime(float fraction) override { SetPhysicsFrameTime(fraction); }
    int32_t ThrowGibs(const vec3_t& at, int32_t kind, const char* fountain) override
    {
        return ::ThrowGibs(at, kind, fountain);
    }
    void ApplyPhysicsImpulse(CZAniLink* a, const vec3_t& direction, int point, float force, bool upOnly) override
    {
        if (CZPhysicsAnimation* p = CZPhysicsAnimation::From(a))
            p->ApplyPhysicsImpulse(direction, point, force, upOnly);
    }
};

} // namespace

void InstallPhysics()
{
    static PhysicsPort port;
    ScenePorts().SetPhysics(&port);
    InstallRagdollAnimation();
    InstallPhysicsAnimation();
}
