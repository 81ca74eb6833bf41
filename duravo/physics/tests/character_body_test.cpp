// The character body's collision: landing on a floor with the landing value
// of a fast fall, walls that stop it, the cache kept near its gather point,
// and the contacts with rigid bodies and ragdolls in the world's passes.
#include "core/maths.h"
#include "duravo/game_object.h"
#include "duravo/physics/character_body.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/scene.h"
#include "duravo/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct WorldReset {
    WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
    ~WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
};

// A triangle offered so that its normal ((t2 - t0) x (t1 - t0)) points along
// `into` (into the solid).
void Offer(CZCharacterBody& b, const vec3_t& p, const vec3_t& q, const vec3_t& r, const vec3_t& into)
{
    if ((r - p).Cross(q - p).Dot(into) >= 0.0f)
        b.OfferTriangle(p, q, r);
    else
        b.OfferTriangle(p, r, q);
}

// A floor square at height z and, when wallX is given, a wall at that x
// facing -x.
void Surroundings(CZCharacterBody& b, float z, float wallX = NAN)
{
    const vec3_t a(-2000, -2000, z), c(2000, -2000, z), d(2000, 2000, z), e(-2000, 2000, z);
    Offer(b, a, c, d, vec3_t(0, 0, -1));
    Offer(b, d, e, a, vec3_t(0, 0, -1));
    if (!std::isnan(wallX)) {
        const vec3_t w0(wallX, -2000, z - 100), w1(wallX, 2000, z - 100), w2(wallX, 2000, z + 500),
            w3(wallX, -2000, z + 500);
        Offer(b, w0, w1, w2, vec3_t(1, 0, 0));
        Offer(b, w2, w3, w0, vec3_t(1, 0, 0));
    }
    // Gathered already: the step keeps these triangles while the head stays
    // near.
    b.gathered = 1;
    b.gather_point = b.head;
}

} // namespace

TEST(CharacterBody, FallsOntoAFloorAndReportsAFastLanding)
{
    WorldReset reset;
    g_PhysicsFraction = 1.0f;
    struct Case {
        float height;
        float speed; // downwards at the start, units a step
        bool fast;   // more than 30 units in the landing step
    } cases[] = {{100.0f, 0.0f, false}, {140.0f, 60.0f, true}};
    for (const Case& c : cases) {
        CZCharacterBody body(vec3_t(0, 0, c.height));
        body.point.previous.z = c.height + c.speed;
        Surroundings(body, 0.0f);
        // Half way: the head stays within 100 units of it all the fall.
        body.gather_point = vec3_t(0, 0, 125.0f);
        g_PhysicsWorld.character = &body;
        int32_t landing = 0;
        bool floor = false;
        for (int i = 0; i < 60; ++i) {
            StepPhysicsWorld(g_PhysicsWorld, false);
            landing = std::min(landing, body.landing);
            floor = floor || body.floor_contact;
            ASSERT_GT(body.point.position.z, -1.0f) << c.height << " step " << i;
        }
        EXPECT_EQ(body.cache->count, 2) << c.height; // never gathered again
        EXPECT_TRUE(floor) << c.height;
        EXPECT_EQ(body.unsupported, 0) << c.height;
        EXPECT_NEAR(body.point.position.z, 0.0f, 2.0f) << c.height;
        if (c.fast)
            EXPECT_LT(landing, -30) << c.height;
        else
            EXPECT_EQ(landing, 0) << c.height;
        g_PhysicsWorld.character = nullptr;
    }
}

TEST(CharacterBody, AWallStopsTheBody)
{
    WorldReset reset;
    g_PhysicsFraction = 1.0f;
    CZCharacterBody body(vec3_t(0, 0, 0));
    Surroundings(body, 0.0f, 100.0f);
    g_PhysicsWorld.character = &body;
    for (int i = 0; i < 60; ++i) {
        // Driven towards the wall at 20 units a step.
        body.point.previous.x = body.point.position.x - 20.0f;
        body.gather_point = body.head;
        StepPhysicsWorld(g_PhysicsWorld, false);
        ASSERT_LT(body.point.position.x, 100.0f) << "step " << i;
    }
    EXPECT_GT(body.point.position.x, 60.0f); // it did walk up to the wall
    // Without the wall the same drive goes through.
    CZCharacterBody free(vec3_t(0, 0, 0));
    Surroundings(free, 0.0f);
    g_PhysicsWorld.character = &free;
    for (int i = 0; i < 60; ++i) {
        free.point.previous.x = free.point.position.x - 20.0f;
        free.gather_point = free.head;
        StepPhysicsWorld(g_PhysicsWorld, false);
    }
    EXPECT_GT(free.point.position.x, 200.0f);
    g_PhysicsWorld.character = nullptr;
}

TEST(CharacterBody, CollisionNeverReversesNorLengthensTheMotion)
{
    CZCharacterBody body(vec3_t(0, 0, 0));
    Surroundings(body, 0.0f, 100.0f);
    for (float dx : {5.0f, 40.0f, 90.0f}) {
        body.point.position = vec3_t(95.0f, 0, 0.5f);
        body.point.previous = vec3_t(95.0f - dx, 0, 0.5f);
        const vec3_t before = body.point.position - body.point.previous;
        body.Collide();
        const vec3_t after = body.point.position - body.point.previous;
        EXPECT_GE(after.Dot(before), 0.0f) << dx;
        EXPECT_LE(after.Len(), before.Len() + 1e-3f) << dx;
    }
}

TEST(CharacterBody, CacheIsKeptWithinAHundredUnitsOfItsGatherPoint)
{
    CZCharacterBody body(vec3_t(0, 0, 0));
    Surroundings(body, 0.0f);
    const int32_t cached = body.cache->count;
    ASSERT_EQ(cached, 2);
    body.point.position = body.point.previous = vec3_t(99.0f, 0, 0);
    body.gather_point = vec3_t(0, 0, 80.0f);
    body.Step(false);
    EXPECT_EQ(body.cache->count, cached);
    EXPECT_EQ(body.gather_point.x, 0.0f);
    // Farther: the body gathers again (nothing here: no rooms, no scene).
    body.point.position = body.point.previous = vec3_t(120.0f, 0, 0);
    body.Step(false);
    EXPECT_EQ(body.cache->count, 0);
    EXPECT_NEAR(body.gather_point.x, 120.0f, 1e-3f);
}

class CharacterContacts : public scene_test::SceneTest {};

TEST_F(CharacterContacts, LightPointsPushTheMoverBackHeavyOnesHardlyDo)
{
    WorldReset reset;
    CZGameObject* hero = MakeObject("hero", ADD_DYNAMIC, 0.0f);
    float moved[2] = {};
    int k = 0;
    for (float mass : {1.0f, 30.0f}) {
        CZBone bone;
        bone.bbox = vec3_t(20, 20, 20);
        bone.radius = 34.0f;
        bone.position = vec3_t(40, 0, 20);
        bone.UpdateMatrix(1, mat4_t());
        CZRigidBody crate("crate", &bone);
        crate.SetOwnerBone(&bone);
        for (int32_t i = 0; i < crate.point_count; ++i)
            crate.points[i].mass = mass;
        crate.asleep = 1;
        CZCharacterBody mover(vec3_t(15, 0, 0));
        const vec3_t was = mover.point.position;
        const vec3_t crateWas = crate.Centre();
        crate.MoverContact(mover);
        EXPECT_EQ(crate.asleep, 0) << mass;
        EXPECT_EQ(crate.touched, 1) << mass;
        EXPECT_EQ(crate.last_hit_object, hero->Handle()) << mass;
        EXPECT_GT(crate.Centre().x, crateWas.x) << mass; // the crate gives way
        EXPECT_LE(mover.point.position.x, was.x) << mass;
        moved[k++] = was.x - mover.point.position.x;
    }
    // Light points push the mover back point by point; heavy ones only by
    // the last push once.
    EXPECT_GT(moved[0], 5.0f * moved[1]);
    EXPECT_LT(moved[1], 1.0f);
}

TEST_F(CharacterContacts, AMoverFarFromTheBodyTouchesNothing)
{
    CZBone bone;
    bone.bbox = vec3_t(20, 20, 20);
    bone.radius = 34.0f;
    bone.position = vec3_t(400, 0, 20);
    bone.UpdateMatrix(1, mat4_t());
    CZRigidBody crate("crate", &bone);
    crate.SetOwnerBone(&bone);
    crate.asleep = 1;
    CZCharacterBody mover(vec3_t(0, 0, 0));
    crate.MoverContact(mover);
    EXPECT_EQ(crate.touched, 0);
    EXPECT_EQ(crate.asleep, 1);
    EXPECT_EQ(mover.point.position.x, 0.0f);
}

TEST_F(CharacterContacts, ARagdollNotYetAppliedKeepsOutOfARigidBody)
{
    for (bool applied : {false, true}) {
        CZGameObject* figure = MakeObject("figure", ADD_DYNAMIC, 0.0f, false);
        figure->bones[0].position = vec3_t(0, 0, 20);
        figure->bones[0].radius = 20.0f;
        figure->UpdateBoneMatrix(0);
        CZPointBody body(8, 8);
        ASSERT_GE(body.AddBoneLink(figure, 0, 0, 0.0f), 0);
        body.RefreshRadiusAndPosition();
        body.radius = 40.0f;
        body.applied = applied ? 1 : 0;

        CZBone bone;
        bone.bbox = vec3_t(20, 20, 20);
        bone.radius = 34.0f;
        bone.position = vec3_t(35, 0, 20);
        bone.UpdateMatrix(1, mat4_t());
        CZRigidBody crate("crate", &bone);
        crate.SetOwnerBone(&bone);
        crate.asleep = 1;
        const vec3_t crateWas = crate.Centre();
        body.CollideWithRigidBody(crate);
        if (applied) {
            EXPECT_EQ(crate.touched, 0);
            EXPECT_EQ(crate.asleep, 1);
        } else {
            EXPECT_EQ(crate.touched, 1);
            EXPECT_EQ(crate.asleep, 0);
            EXPECT_EQ(crate.last_hit_object, figure->Handle());
            EXPECT_GT(crate.Centre().x, crateWas.x);     // the crate is pushed away
            EXPECT_LT(figure->bones[0].position.x, 0.0f); // and the figure the other way
        }
        scene.DeleteObject(figure);
    }
}
