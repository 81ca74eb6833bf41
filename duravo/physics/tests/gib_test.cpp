// Gib bodies: life and death, the spin as the gib ages, the bounce, the
// lifetime floor and their slots; the character body's motion.
#include "duravo/game_object.h"
#include "duravo/physics/character_body.h"
#include "duravo/physics/gib_body.h"
#include "duravo/physics/physics_world.h"
#include "duravo/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct WorldReset {
    WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
    ~WorldReset()
    {
        for (int i = 0; i < kGibSlots; ++i)
            RemoveGibBody(i);
        g_PhysicsWorld = PhysicsWorld();
    }
};

} // namespace

TEST(GibBody, LivesUntilItsExpiryTime)
{
    g_Gravity = -9.8f;
    GibBody gib(vec3_t(0, 0, 100), 500, 1000);
    EXPECT_EQ(gib.expiry_time, 1500);
    EXPECT_FALSE(gib.Move(1500)); // alive, but without an object
    EXPECT_NEAR(gib.point.position.z, 100.0f - 9.8f * 0.0729f, 1e-4f);
    const vec3_t at = gib.point.position;
    EXPECT_FALSE(gib.Move(1501));
    EXPECT_EQ(gib.point.position.z, at.z); // dead: no motion
}

TEST(GibBody, LifetimeBelowOneMillisecondIsOne)
{
    for (int life : {0, -5, -2147483647}) {
        GibBody gib(vec3_t(), life, 100);
        EXPECT_EQ(gib.lifetime, 1) << life;
        EXPECT_EQ(gib.expiry_time, 101) << life;
        EXPECT_TRUE(std::isfinite(gib.LifeLeft(100)));
    }
}

TEST(GibBody, SpinSlowsWithAge)
{
    GibBody gib(vec3_t(5, 6, 7), 1000, 0);
    gib.spin_angles = vec3_t(0, 0, 0.5f);
    CZGameObject obj;
    obj.SetBoneCount(1);
    gib.PlaceObject(&obj, 500); // half its life: times 75
    EXPECT_NEAR(obj.bones[0].GetRotationDegrees().z, 37.5f, 1e-3f);
    EXPECT_NEAR(obj.bones[0].position.x, 5.0f, 1e-6f);
    gib.PlaceObject(&obj, 0); // at creation: times 300
    EXPECT_NEAR(obj.bones[0].GetRotationDegrees().z, 150.0f, 1e-3f);
    gib.PlaceObject(nullptr, 0);
}

TEST(GibBody, BouncesOffAFloorAndFliesOnWithout)
{
    GibBody gib(vec3_t(0, 0, 10), 1000, 0);
    gib.gather_position = gib.point.position;
    const vec3_t a(-1000, -1000, 0), c(1000, -1000, 0), d(1000, 1000, 0), e(-1000, 1000, 0);
    gib.OfferTriangle(a, c, d, -1);
    gib.OfferTriangle(d, e, a, -1);
    gib.count_bounces = 1;
    // Falling through the floor in one step.
    gib.point.previous = vec3_t(0, 0, 10);
    gib.point.position = vec3_t(0, 0, -10);
    gib.point.speed = 20.0f;
    gib.Bounce(500);
    EXPECT_EQ(gib.bounce_counter, 1);
    EXPECT_NEAR(gib.point.position.z, 10.0f + 0.5f * 20.0f, 1e-4f);
    EXPECT_NEAR(gib.contact_normal.z, 1.0f, 1e-6f);
    // Above the floor nothing happens.
    gib.point.previous = vec3_t(0, 0, 50);
    gib.point.position = vec3_t(0, 0, 40);
    gib.point.speed = 10.0f;
    gib.Bounce(500);
    EXPECT_EQ(gib.point.position.z, 40.0f);
    EXPECT_EQ(gib.bounce_counter, 1);
}

TEST(GibBody, WorldExpiresAGibOnceAndKeepsItsSlot)
{
    WorldReset reset;
    auto* gib = new GibBody(vec3_t(), 100, 0);
    const int32_t slot = AddGibBody(gib);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GibInSlot(slot), gib);
    RemoveGibBody(slot);
    EXPECT_EQ(g_PhysicsWorld.gibs[slot], nullptr);
    // Ends at the expiry step of the world: expired once.
    auto* second = new GibBody(vec3_t(), 100, 0);
    const int32_t s2 = AddGibBody(second);
    g_GameTime = 50;
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_FALSE(second->expired);
    g_GameTime = 101;
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_TRUE(second->expired);
    EXPECT_EQ(g_PhysicsWorld.gibs[s2], second);
    g_GameTime = 0;
}

// ---- the character body ------------------------------------------------------------------

TEST(CharacterBody, JumpAndFallValues)
{
    CZCharacterBody body(vec3_t(0, 0, 0));
    body.grounded = 1;
    body.jump_requested = 1;
    body.Move();
    EXPECT_NEAR(body.point.position.z, 200.0f * 0.0729f, 1e-4f); // 14.58
    EXPECT_EQ(body.grounded, 0);
    EXPECT_EQ(body.point.acceleration.z, 0.0f);
    EXPECT_NEAR(body.head.z, body.point.position.z + 80.0f, 1e-4f);
    // Airborne: each step adds -24 x 0.0729 to the vertical speed.
    body.jump_requested = 0;
    const float before = body.point.position.z - body.point.previous.z;
    body.Move();
    EXPECT_NEAR(body.point.position.z - body.point.previous.z - before, -1.7496f, 1e-4f);
    // Crouched and unsupported on the ground beats the jump.
    CZCharacterBody c(vec3_t(0, 0, 0));
    c.grounded = c.jump_requested = c.crouched = c.unsupported = 1;
    c.Move();
    EXPECT_NEAR(c.point.position.z, -40.0f * 0.0729f, 1e-4f);
}

TEST(CharacterBody, StepDampsHorizontalMotionAndClearsTheJump)
{
    g_PhysicsWorld = PhysicsWorld();
    CZCharacterBody body(vec3_t(0, 0, 0));
    body.point.previous = vec3_t(-12, 0, 0);
    body.grounded = 1;
    g_PhysicsWorld.character = &body;
    g_PhysicsFraction = 1.0f;
    StepPhysicsWorld(g_PhysicsWorld, false);
    // 12 forward, / 1.2 in the character step, / 1.1 after the solver.
    EXPECT_NEAR(body.point.position.x, 10.0f / 1.1f, 1e-4f);
    EXPECT_EQ(body.jump_requested, 0);
    EXPECT_NEAR(body.interpolated.x, body.point.position.x, 1e-5f);
    g_PhysicsWorld = PhysicsWorld();
}
