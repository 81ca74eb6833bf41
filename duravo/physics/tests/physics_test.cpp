// The physics world's fixed step, the point integrator, constraints, sleep,
// the bone couplings and the collision of point bodies with triangles.
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"
#include "duravo/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// An owner with a chain of bones: bone 0 at `root`, each later bone
// `offset` from its parent.
std::unique_ptr<CZGameObject> Chain(int bones, const vec3_t& root, const vec3_t& offset)
{
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(bones);
    for (int i = 0; i < bones; ++i) {
        o->bones[i].parent_bone = i - 1;
        o->bones[i].position = i == 0 ? root : offset;
        o->bones[i].radius = 20.0f;
    }
    for (int i = 0; i < bones; ++i)
        o->UpdateBoneMatrix(i);
    return o;
}

// A floor square of 2000 x 2000 at height z, wound so its normal points down
// into the ground.
void AddFloor(CZPointBody& b, float z)
{
    const vec3_t a(-1000, -1000, z), c(1000, -1000, z), d(1000, 1000, z), e(-1000, 1000, z);
    b.OfferTriangle(a, c, d, "floor");
    b.OfferTriangle(d, e, a, "floor");
}

struct WorldReset {
    WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
    ~WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
};

} // namespace

TEST(PhysicsStep, FixedStepTable)
{
    struct Case {
        int32_t start, frame, steps, left;
    } cases[] = {
        {0, 70, 2, 4},     // t = 33 and 66; 70 - 66 left
        {0, 33, 0, 33},    // no step yet
        {33, 33, 1, 33},   // t = 33 < 66: one step, 66 - 33 left
        {0, 1000, 0, 0},   // a frame of a second or more adds nothing
        {10, 2000, 0, 10},
    };
    for (const Case& c : cases) {
        int32_t acc = c.start;
        EXPECT_EQ(TakePhysicsSteps(acc, c.frame), c.steps) << c.start << " + " << c.frame;
        EXPECT_EQ(acc, c.left) << c.start << " + " << c.frame;
    }
    int32_t acc = 0;
    TakePhysicsSteps(acc, 33);
    SetPhysicsFrameTime(float(double(acc) / 33.0));
    EXPECT_FLOAT_EQ(g_PhysicsFraction, 1.0f);
    SetPhysicsFrameTime(4.0f / 33.0f);
    EXPECT_FLOAT_EQ(g_PhysicsFraction, 4.0f / 33.0f);
    SetPhysicsFrameTime(std::nanf(""));
    EXPECT_FLOAT_EQ(g_PhysicsFraction, 1.0f);
}

TEST(PhysicsPoint, FallsFromRestByTheFirstStepValue)
{
    CZPhysPoint p(vec3_t(1, 2, 3), 1.0f);
    p.acceleration.z = -9.8f;
    IntegratePoint(p);
    EXPECT_NEAR(p.position.z - 3.0f, -0.71442f, 1e-5f);
    EXPECT_FLOAT_EQ(p.previous.z, 3.0f);
    EXPECT_NEAR(p.speed, 0.71442f, 1e-5f);
    IntegratePoint(p); // the velocity carries over
    EXPECT_NEAR(p.position.z - 3.0f, -3.0f * 0.71442f, 1e-4f);

    CZPhysPoint fixed(vec3_t(0, 0, 10), 1.0f);
    fixed.fixed = 1;
    fixed.position = vec3_t(5, 5, 5);
    fixed.acceleration.z = -9.8f;
    IntegratePoint(fixed);
    EXPECT_FLOAT_EQ(fixed.position.z, 10.0f);
    EXPECT_FLOAT_EQ(fixed.position.x, 0.0f);
}

TEST(PhysicsConstraint, KindsFollowTheirRules)
{
    CZPhysPoint pts[4] = {CZPhysPoint(vec3_t(0, 0, 0), 1.0f), CZPhysPoint(vec3_t(10, 0, 0), 1.0f),
                          CZPhysPoint(vec3_t(0, 5, 0), 1.0f), CZPhysPoint(vec3_t(20, 5, 0), 1.0f)};
    // A range at exactly its bound does nothing; outside it half the
    // violation goes to each point.
    CZPhysConstraint range = CZPhysConstraint::Between(pts, 0, 1, 0);
    range.kind = CONSTRAINT_RANGE;
    range.min = 10.0f;
    range.max = 12.0f;
    SatisfyConstraint(range, pts, 4);
    EXPECT_FLOAT_EQ(pts[1].position.x, 10.0f);
    range.min = 14.0f;
    SatisfyConstraint(range, pts, 4);
    EXPECT_FLOAT_EQ(pts[0].position.x, -2.0f);
    EXPECT_FLOAT_EQ(pts[1].position.x, 12.0f);

    // Push: longer by force on every pass.
    CZPhysConstraint push = range;
    push.kind = CONSTRAINT_PUSH;
    push.force = 3.0f;
    SatisfyConstraint(push, pts, 4);
    EXPECT_FLOAT_EQ(pts[1].position.x - pts[0].position.x, 17.0f);

    // Equalize: only when the first pair is the shorter one.
    CZPhysConstraint eq = CZPhysConstraint::Between(pts, 0, 1, 0);
    eq.kind = CONSTRAINT_EQUALIZE;
    eq.c = 2;
    eq.d = 3; // 20 long against 17
    SatisfyConstraint(eq, pts, 4);
    EXPECT_NEAR((pts[1].position - pts[0].position).Len(), 18.5f, 1e-4f);
    EXPECT_NEAR((pts[3].position - pts[2].position).Len(), 18.5f, 1e-4f);
    const vec3_t before = pts[3].position;
    eq.c = 0, eq.d = 1, eq.a = 2, eq.b = 3; // now equal: nothing
    SatisfyConstraint(eq, pts, 4);
    EXPECT_FLOAT_EQ(pts[3].position.x, before.x);

    // Coincident points and indices outside the points change nothing.
    CZPhysPoint same[2] = {CZPhysPoint(vec3_t(1, 1, 1), 1.0f), CZPhysPoint(vec3_t(1, 1, 1), 1.0f)};
    CZPhysConstraint link = CZPhysConstraint::Between(same, 0, 1, 0);
    link.rest = 5.0f;
    SatisfyConstraint(link, same, 2);
    EXPECT_FLOAT_EQ(same[0].position.x, 1.0f);
    link.b = 7;
    SatisfyConstraint(link, same, 2);
}

TEST(PhysicsConstraint, LinkFlipsWhenItsEndsCrossed)
{
    CZPhysPoint pts[2] = {CZPhysPoint(vec3_t(0, 0, 0), 1.0f), CZPhysPoint(vec3_t(10, 0, 0), 1.0f)};
    CZPhysConstraint link = CZPhysConstraint::Between(pts, 0, 1, 0);
    // Between two steps the ends passed each other.
    pts[0].position = vec3_t(8, 0, 0);
    pts[1].position = vec3_t(2, 0, 0);
    SatisfyConstraint(link, pts, 2);
    EXPECT_LT(pts[0].position.x, pts[1].position.x);
    EXPECT_NEAR((pts[0].position - pts[1].position).Len(), 10.0f, 1e-4f);
}

TEST(PhysicsBody, TwoPointLinkKeepsItsLength)
{
    WorldReset reset;
    auto owner = Chain(2, vec3_t(0, 0, 100), vec3_t(30, 0, 0));
    CZPointBody body(64, 256);
    ASSERT_EQ(body.AddBoneLink(owner.get(), 0, 1, 2.0f), 0);
    ASSERT_EQ(body.point_count, 2);
    EXPECT_FLOAT_EQ(body.constraints()[0].rest, 30.0f);
    body.TakeFromBones(owner.get());
    body.asleep = 0;
    body.applied = 1;
    // Spin one end.
    body.points()[1].previous = body.points()[1].position - vec3_t(0, 4, 0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(body.Integrate());
        body.Step();
        const float len = (body.points()[0].position - body.points()[1].position).Len();
        EXPECT_NEAR(len, 30.0f, 0.6f) << "step " << i;
        ASSERT_TRUE(std::isfinite(len));
    }
}

TEST(PhysicsBody, SleepsOnThe31stQuietTest)
{
    CZPointBody body(4, 4);
    body.points()[0] = CZPhysPoint(vec3_t(0, 0, 0), 1.0f);
    body.point_count = 1;
    body.asleep = 0;
    for (int i = 0; i < 30; ++i) {
        body.UpdateSleep(nullptr);
        EXPECT_EQ(body.asleep, 0) << i;
    }
    body.points()[0].previous = vec3_t(0, 0, 1); // kept velocity is dropped
    body.UpdateSleep(nullptr);
    EXPECT_EQ(body.asleep, 1);
    EXPECT_FLOAT_EQ(body.points()[0].previous.z, 0.0f);

    // A faster step starts the count again; a far camera raises the bar.
    body.asleep = 0;
    body.still_frames = 12;
    body.points()[0].speed = 3.0f;
    body.UpdateSleep(nullptr);
    EXPECT_EQ(body.still_frames, 0);
    const vec3_t camera(2000, 0, 0);
    body.UpdateSleep(&camera); // threshold 4.0: 3.0 is quiet
    EXPECT_EQ(body.still_frames, 1);
    body.points()[0].speed = 4.0f;
    body.UpdateSleep(&camera);
    EXPECT_EQ(body.still_frames, 0);
}

TEST(PhysicsCollision, LinkComesToRestOnAFloorTriangle)
{
    auto owner = Chain(2, vec3_t(0, 0, 50), vec3_t(40, 0, 0));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 5.0f), 0);
    body.TakeFromBones(owner.get());
    body.TakeFromBones(owner.get());
    body.RefreshRadiusAndPosition();
    AddFloor(body, 0.0f);
    ASSERT_EQ(body.cache->triangle_count, 2);
    EXPECT_LE(body.cache->normals[0].z, -0.999f);
    body.asleep = 0;
    body.applied = 1;
    for (int i = 0; i < 200 && !body.asleep; ++i) {
        body.Integrate();
        for (int pass = 0; pass < 5 && !body.asleep; ++pass) {
            body.CollideTriangles();
            body.Step();
            body.UpdateSleep(nullptr);
        }
    }
    EXPECT_EQ(body.asleep, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(body.points()[i].position.z, 5.0f, 0.8f) << i;
        ASSERT_TRUE(std::isfinite(body.points()[i].position.x));
    }
    EXPECT_NEAR((body.points()[0].position - body.points()[1].position).Len(), 40.0f, 0.5f);
}

TEST(PhysicsCollision, FloorLiftRaisesASunkBodyByATenth)
{
    auto owner = Chain(2, vec3_t(0, 0, -10), vec3_t(0, 0, 40));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 0.0f), 0);
    AddFloor(body, 0.0f);
    body.constraints()[0].kind = CONSTRAINT_SUPPORT; // only the lift acts
    body.CollideTriangles();
    EXPECT_FLOAT_EQ(body.points()[0].position.z, -9.0f);
    EXPECT_FLOAT_EQ(body.points()[0].previous.z, -9.0f);
    EXPECT_FLOAT_EQ(body.points()[1].position.z, 31.0f);
}

TEST(PhysicsCollision, BoxOccluderGivesTwelveTrianglesAndADeletedObjectNone)
{
    auto owner = Chain(1, vec3_t(0, 0, 0), vec3_t());
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 0, 0.0f), 0);
    body.RefreshRadiusAndPosition();

    auto* box = new CZGameObject;
    box->SetBoneCount(1);
    box->bones[0].position = vec3_t(100, 0, 0);
    box->UpdateBoneMatrix(0);
    std::string text = "<occluder><box bone_id=\"0\"><center x=\"0\" y=\"0\" z=\"0\"/><bbox x=\"50\" y=\"50\" "
                       "z=\"50\"/><rotation x=\"0\" y=\"0\" z=\"0\"/></box></occluder>";
    CZXmlTree tree;
    tree.Parse(text.data());
    ASSERT_NE(ReadOccluderPart(box, tree.GetRoot()), nullptr);

    CZLink* list[] = {box};
    body.SetGathered(list, 1);
    body.GatherObjectTriangles();
    EXPECT_EQ(body.cache->triangle_count, 12);
    EXPECT_EQ(body.cache->processed, 1);
    // Every normal points into the box.
    for (int t = 0; t < 12; ++t) {
        const vec3_t centre = (body.cache->vertices[t][0] + body.cache->vertices[t][1] + body.cache->vertices[t][2]) *
                              (1.0f / 3.0f);
        EXPECT_GT(body.cache->normals[t].Dot(vec3_t(100, 0, 0) - centre), 0.0f) << t;
    }

    // Far away, only part of it is within radius + 300.
    box->bones[0].position = vec3_t(340, 0, 0);
    box->UpdateBoneMatrix(0);
    body.GatherObjectTriangles();
    EXPECT_GT(body.cache->triangle_count, 0);
    EXPECT_LT(body.cache->triangle_count, 12);

    // Deleted since it was gathered: passed over.
    delete box;
    body.GatherObjectTriangles();
    EXPECT_EQ(body.cache->triangle_count, 0);
    EXPECT_EQ(body.cache->processed, 0);

    // More than 255 gathered objects keep the old triangles.
    AddFloor(body, -5.0f);
    std::vector<CZLink*> many(256, owner.get());
    body.SetGathered(many.data(), 256);
    body.GatherObjectTriangles();
    EXPECT_EQ(body.cache->triangle_count, 2);
}

TEST(PhysicsCollision, CacheOverflowIsClampedAndLogged)
{
    auto owner = Chain(1, vec3_t(0, 0, 0), vec3_t());
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 0, 0.0f), 0);
    body.RefreshRadiusAndPosition();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2002; ++i)
        body.OfferTriangle(vec3_t(-10, -10, float(i) * 0.01f), vec3_t(10, -10, 0), vec3_t(0, 10, 0), "heap");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(body.cache->triangle_count, 1999);
    size_t lines = 0;
    for (size_t at = err.find("Too complex geometry for collision in heap (my radius is 20.0)"); at != std::string::npos;
         at = err.find("Too complex geometry", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST(PhysicsWorldSlots, AddsScanForAFreeSlot)
{
    WorldReset reset;
    std::vector<std::unique_ptr<CZPointBody>> bodies;
    for (int i = 0; i < kRagdollSlots; ++i) {
        bodies.push_back(std::make_unique<CZPointBody>(1, 1));
        ASSERT_EQ(g_PhysicsWorld.AddRagdollBody(bodies.back().get()), i);
    }
    CZPointBody extra(1, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g_PhysicsWorld.AddRagdollBody(&extra), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("all 128 ragdoll slots are taken"), std::string::npos);

    // An unload keeps the bodies of slots 0 and 5: a new body never lands on
    // them, and a freed slot below the count is used first.
    for (int i = 0; i < kRagdollSlots; ++i)
        if (i != 0 && i != 5)
            g_PhysicsWorld.RemoveRagdollBody(i, bodies[size_t(i)].get());
    g_PhysicsWorld.Clear();
    EXPECT_EQ(g_PhysicsWorld.ragdoll_count, 6);
    EXPECT_EQ(g_PhysicsWorld.AddRagdollBody(&extra), 1);
    EXPECT_EQ(g_PhysicsWorld.ragdolls[0], bodies[0].get());
    EXPECT_EQ(g_PhysicsWorld.ragdolls[5], bodies[5].get());
    // Removing with the wrong body changes nothing.
    g_PhysicsWorld.RemoveRagdollBody(5, &extra);
    EXPECT_EQ(g_PhysicsWorld.ragdolls[5], bodies[5].get());
}

namespace {

class FakeGib : public CZGibBody {
public:
    bool Step(bool) override
    {
        ++steps;
        return alive;
    }
    void Expire() override { ++expiries; }
    bool alive = true;
    int steps = 0;
    int expiries = 0;
};

} // namespace

TEST(PhysicsWorldSlots, ADeadGibIsExpiredOnce)
{
    WorldReset reset;
    FakeGib gib;
    g_PhysicsWorld.gibs[3] = &gib;
    g_PhysicsWorld.character = nullptr;
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(gib.steps, 1);
    gib.alive = false;
    for (int i = 0; i < 5; ++i)
        StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(gib.expiries, 1);
    EXPECT_EQ(gib.steps, 2);
    EXPECT_EQ(g_PhysicsWorld.gibs[3], &gib); // the body stays in its slot
    g_PhysicsWorld.gibs[3] = nullptr;
}

TEST(PhysicsWorldSlots, EverySixtyFirstStepIsSkippedWithoutACharacter)
{
    WorldReset reset;
    FakeGib gib;
    g_PhysicsWorld.gibs[0] = &gib;
    for (int i = 0; i < 61; ++i)
        StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(gib.steps, 60);
    g_PhysicsWorld.gibs[0] = nullptr;
}

TEST(PhysicsWorldSlots, ARagdollGathersAgainOnlyPast300Units)
{
    WorldReset reset;
    auto owner = Chain(2, vec3_t(0, 0, 0), vec3_t(0, 0, 40));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 2.0f), 0);
    body.active = 1;
    ASSERT_EQ(g_PhysicsWorld.AddRagdollBody(&body), 0);
    // A cache marked so that a new gathering (which finds nothing here)
    // shows as an empty one.
    body.cache->triangle_count = 7;
    body.gather_position = vec3_t(300, 0, 0);
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(body.cache->triangle_count, 7);
    body.gather_position = vec3_t(300.01f, 0, 0);
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(body.cache->triangle_count, 0);
    EXPECT_FLOAT_EQ(body.gather_position.x, 0.0f);
    // The first frames after a load gather every step.
    body.cache->triangle_count = 7;
    StepPhysicsWorld(g_PhysicsWorld, true);
    EXPECT_EQ(body.cache->triangle_count, 0);
    // A body that never gathered does so at once.
    CZPointBody fresh(64, 256);
    ASSERT_GE(fresh.AddBoneLink(owner.get(), 0, 1, 2.0f), 0);
    fresh.active = 1;
    ASSERT_EQ(g_PhysicsWorld.AddRagdollBody(&fresh), 1);
    EXPECT_EQ(fresh.cache->triangle_count, -1);
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(fresh.cache->triangle_count, 0);
}

TEST(PhysicsCollision, TwoTrianglesPushTwiceAndLeaveASixteenthOfTheSlide)
{
    auto owner = Chain(2, vec3_t(0, 0, 2), vec3_t(40, 0, 0));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 5.0f), 0);
    // Two copies of one floor under the link: both are in contact.
    body.OfferTriangle(vec3_t(-100, -100, 0), vec3_t(100, -100, 0), vec3_t(100, 100, 0), "a");
    body.OfferTriangle(vec3_t(-100, -100, 0), vec3_t(100, -100, 0), vec3_t(100, 100, 0), "b");
    ASSERT_EQ(body.cache->triangle_count, 2);
    ASSERT_LE(body.cache->normals[0].z, -0.999f);
    CZPhysPoint* p = body.points();
    // Moving 16 units along x since the previous step, 2 units over the floor.
    for (int i = 0; i < 2; ++i) {
        p[i].previous = p[i].position - vec3_t(16, 0, 0);
    }
    const float x0 = p[0].position.x;
    body.CollideTriangles();
    EXPECT_FLOAT_EQ(p[0].position.z, 5.0f);
    EXPECT_FLOAT_EQ(p[1].position.z, 5.0f);
    EXPECT_NEAR(p[0].position.x - p[0].previous.x, 1.0f, 1e-4f); // 16 / 16
    EXPECT_NEAR(p[0].position.x, x0 - 15.0f, 1e-4f);
}

TEST(PhysicsCollision, AnUnappliedRootIsProbedOutOfAWall)
{
    auto owner = Chain(2, vec3_t(0, 0, 50), vec3_t(0, 0, 40));
    owner->bones[0].radius = 80.0f; // probes reach 20 units
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 2.0f), 0);
    // A wall at x = 10 facing the body (its normal points into the wall, +x).
    body.OfferTriangle(vec3_t(10, -100, -100), vec3_t(10, 0, 200), vec3_t(10, 100, -100), "wall");
    ASSERT_EQ(body.cache->triangle_count, 1);
    ASSERT_GT(body.cache->normals[0].x, 0.99f);
    EXPECT_TRUE(body.ProbeRootAgainstWalls());
    // The mean of the points is at x = 0; the probe to x = 20 crosses at 10.
    EXPECT_NEAR(body.points()[0].position.x, -10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, body.points()[0].position.x);
    // A fixed root is never probed.
    body.points()[0].fixed = 1;
    EXPECT_FALSE(body.ProbeRootAgainstWalls());
}

TEST(PhysicsBody, DummyAndKeepRotationPointsLimitTheDrive)
{
    auto owner = Chain(3, vec3_t(0, 0, 0), vec3_t(0, 0, 30));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 1.0f), 0);
    ASSERT_GE(body.AddBoneLink(owner.get(), 1, 2, 1.0f), 0);
    body.TakeFromBones(owner.get());
    body.applied = 1;
    // Bend the chain: the middle point moves sideways.
    body.points()[1].position = vec3_t(10, 0, 30);
    body.points()[1].previous = body.points()[1].position;
    SetPhysicsFrameTime(1.0f);

    body.points()[1].no_drive = 1;
    const quat_t before = owner->bones[1].rotation;
    body.ApplyToBones(owner.get());
    EXPECT_FLOAT_EQ(owner->bones[1].position.x, 0.0f); // left alone
    EXPECT_FLOAT_EQ(owner->bones[1].position.z, 30.0f);
    EXPECT_FLOAT_EQ(owner->bones[1].rotation.w, before.w);

    body.points()[1].no_drive = 0;
    body.points()[1].keep_rotation = 1;
    body.ApplyToBones(owner.get());
    owner->UpdateBoneMatrix(1);
    EXPECT_NEAR(owner->bones[1].matrix.m[12], 10.0f, 1e-3f); // follows the point
    EXPECT_NEAR(owner->bones[1].matrix.m[14], 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(owner->bones[1].rotation.w, before.w); // but keeps turning as it was

    body.points()[1].keep_rotation = 0;
    body.ApplyToBones(owner.get());
    EXPECT_LT(std::fabs(owner->bones[1].rotation.w), 0.999f); // now turned towards the next point
}

TEST(PhysicsBody, ABoneAlongItsOwnLinkStillFollowsItsPoint)
{
    // The link from bone 0 to bone 1 runs along bone 0's own z axis: the
    // frame built from it has no second axis.
    auto owner = Chain(2, vec3_t(0, 0, 0), vec3_t(0, 0, 30));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 1.0f), 0);
    body.TakeFromBones(owner.get());
    body.applied = 1;
    SetPhysicsFrameTime(1.0f);
    const quat_t before = owner->bones[0].rotation;
    // The body falls and drifts as a whole.
    for (int i = 0; i < 2; ++i) {
        body.points()[i].position += vec3_t(5, 0, -20);
        body.points()[i].previous = body.points()[i].position;
    }
    body.ApplyToBones(owner.get());
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, 5.0f);
    EXPECT_FLOAT_EQ(owner->bones[0].position.z, -20.0f);
    EXPECT_FLOAT_EQ(owner->bones[0].rotation.w, before.w);
    EXPECT_FLOAT_EQ(owner->bones[0].rotation.x, before.x);
    owner->UpdateBoneMatrix(1);
    EXPECT_NEAR(owner->bones[1].matrix.m[12], 5.0f, 1e-3f);
    EXPECT_NEAR(owner->bones[1].matrix.m[14], 10.0f, 1e-3f);
}

TEST(PhysicsBody, ABodyForgetsTheBonesOfADeletedOwner)
{
    WorldReset reset;
    auto owner = Chain(2, vec3_t(0, 0, 10), vec3_t(0, 0, 40));
    CZPointBody body(64, 256);
    ASSERT_GE(body.AddBoneLink(owner.get(), 0, 1, 2.0f), 0);
    body.TakeFromBones(owner.get());
    body.active = 1;
    body.applied = 1;
    body.asleep = 0;
    std::unique_ptr<CZPointBody> copy(body.Clone());
    EXPECT_EQ(copy->points()[0].bone, nullptr); // a clone takes its bones later
    ASSERT_EQ(g_PhysicsWorld.AddRagdollBody(&body), 0);
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_FLOAT_EQ(body.radius, 20.0f);
    owner.reset();
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(body.owner, nullptr);
    EXPECT_EQ(body.points()[0].bone, nullptr);
    EXPECT_FALSE(body.Integrate());
}
