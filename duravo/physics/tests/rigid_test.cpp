// Rigid bodies: hulls, sleep, the bone drive, contacts with the level and
// with each other; the physics animation's element, impulses, states and
// collision reports.
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/physics/physics_animation.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/scene.h"
#include "duravo/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Resets the global g_PhysicsWorld both on construction and on destruction. Each animation test
// therefore starts with an empty world, and no rigid-slot entries leak into the next test.
struct WorldReset {
    WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
    ~WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
};

CZBone BoxBone(const vec3_t& half, const vec3_t& at, float radius)
{
    // Sets bbox (half-extents), radius and position, then calls UpdateMatrix so the matrix matches
    // the values just set before a CZRigidBody is built from the bone.
    CZBone b;
    b.bbox = half;
    b.radius = radius;
    b.position = at;
    b.UpdateMatrix(1, mat4_t());
    return b;
}

// A floor square at height z (normal into the ground).
void AddFloor(CZRigidBody& b, float z)
{
    // The four corners of a 2000-unit square at height z. The two triangles (a,c,d) and (d,e,a)
    // share the diagonal a–d and together cover the square.
    const vec3_t a(-1000, -1000, z), c(1000, -1000, z), d(1000, 1000, z), e(-1000, 1000, z);
    b.OfferTriangle(a, c, d, -1, "floor");
    b.OfferTriangle(d, e, a, -1, "floor");
}

// One physics step of a few bodies over a floor: integration, five passes
// of body and level contacts with relaxation, then the sleep tests.
void Step(std::initializer_list<CZRigidBody*> bodies)
{
    // Only awake bodies advance. A sleeping body keeps its positions until a contact or impulse
    // wakes it.
    for (CZRigidBody* b : bodies)
        if (!b->asleep)
            b->Integrate();
    // Five relaxation passes. In each pass, every body first meets the bodies after it, then
    // resolves its level contacts and relaxes its constraints.
    for (int pass = 0; pass < 5; ++pass) {
        int i = 0;
        for (CZRigidBody* b : bodies) {
            int j = 0;
            for (CZRigidBody* o : bodies) {
                // The j++ > i test visits each unordered pair once (i < j). With two bodies only
                // the pair (0,1) runs. Pairs in which both bodies sleep are skipped, and each
                // remaining pair gets three BodyContact calls per pass.
                if (j++ > i && !(b->asleep && o->asleep))
                    for (int k = 0; k < 3; ++k)
                        b->BodyContact(*o);
            }
            ++i;
            if (!b->asleep) {
                b->LevelContacts();
                b->Relax();
            }
        }
    }
    // Sleep tests run once per step, after every pass, so they see the settled positions rather
    // than an intermediate pass.
    for (CZRigidBody* b : bodies)
        if (!b->asleep)
            b->UpdateSleep(nullptr);
}

} // namespace

// Exact component equality for EXPECT_EQ on vec3_t. It is only used where positions are copied or
// built from exact values, never where they come from simulation.
static bool operator==(const vec3_t& a, const vec3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A plain name gives the 8-point box hull. Point 6 is the +half corner and point 0 the −half
// corner. Only the first 12 of the 32 constraints are flagged as edges. Face outwardness is
// checked by normal·vertex > 0, which works because the hull is centred at the origin.
// ContainsPoint counts the corner (1,2,3) itself as inside.
TEST(RigidBody, BoxHullFromTheBoneBox)
{
    CZBone bone = BoxBone(vec3_t(1, 2, 3), vec3_t(), 4.0f);
    CZRigidBody body("crate", &bone);
    ASSERT_EQ(body.point_count, 8);
    EXPECT_EQ(body.constraint_count, 32);
    EXPECT_EQ(body.face_count, 12);
    EXPECT_EQ(body.points[6].position, vec3_t(1, 2, 3));
    EXPECT_EQ(body.points[0].position, vec3_t(-1, -2, -3));
    // Edges along x, y and z: (1,2), (0,1), (0,4).
    EXPECT_FLOAT_EQ(body.constraints[1].rest, 2.0f);
    EXPECT_FLOAT_EQ(body.constraints[0].rest, 4.0f);
    EXPECT_FLOAT_EQ(body.constraints[8].rest, 6.0f);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(body.constraints[k].edge, k < 12 ? 1 : 0) << k;
    // Every face looks out of the hull; the centre is inside, a far point not.
    for (int f = 0; f < body.face_count; ++f)
        EXPECT_GT(body.FaceNormal(f).Dot(body.points[body.faces[f][0]].position), 0.0f) << f;
    EXPECT_TRUE(body.ContainsPoint(vec3_t(0.5f, 1, 2)));
    EXPECT_TRUE(body.ContainsPoint(vec3_t(1, 2, 3)));
    EXPECT_FALSE(body.ContainsPoint(vec3_t(1.5f, 0, 0)));
    EXPECT_EQ(body.collides_with_mover, 1);
    EXPECT_EQ(body.asleep, 0);
    EXPECT_EQ(body.enabled, 0);
}

// Name rules as the table shows them. A '#' in either of the first two characters gives the
// 16-point prism (112 constraints, 24 faces), but "ab#" does not. A leading '_' clears
// collides_with_mover and a leading '*' clears star_flag, while "a*" keeps both. An empty name is
// a plain box with both flags set.
TEST(RigidBody, NameChoosesShapeAndMoverFlag)
{
    CZBone bone = BoxBone(vec3_t(4, 2, 3), vec3_t(), 6.0f);
    struct Case {
        const char* name;
        int points, constraints, faces;
        uint8_t mover, star;
    } cases[] = {{"#log", 16, 112, 24, 1, 1},  {"a#log", 16, 112, 24, 1, 1}, {"ab#", 8, 32, 12, 1, 1},
                 {"_crate", 8, 32, 12, 0, 1},  {"_#", 16, 112, 24, 0, 1},    {"", 8, 32, 12, 1, 1},
                 {"*crate", 8, 32, 12, 1, 0},  {"*#", 16, 112, 24, 1, 0},    {"a*", 8, 32, 12, 1, 1}};
    for (const Case& c : cases) {
        CZRigidBody body(c.name, &bone);
        EXPECT_EQ(body.point_count, c.points) << c.name;
        EXPECT_EQ(body.constraint_count, c.constraints) << c.name;
        EXPECT_EQ(body.face_count, c.faces) << c.name;
        EXPECT_EQ(body.collides_with_mover, c.mover) << c.name;
        EXPECT_EQ(body.star_flag, c.star) << c.name;
    }
    CZRigidBody prism("#log", &bone);
    // For half-size (4,2,3) the prism's second ring has points such as (2,4,3) and (−2,−4,−3). Its
    // last eight constraints, 104 to 111, are flagged as edges.
    EXPECT_EQ(prism.points[14].position, vec3_t(2, 4, 3));
    EXPECT_EQ(prism.points[8].position, vec3_t(-2, -4, -3));
    for (int f = 0; f < prism.face_count; ++f)
        EXPECT_GT(prism.FaceNormal(f).Dot(prism.points[prism.faces[f][0]].position), 0.0f) << f;
    for (int k = 104; k < 112; ++k)
        EXPECT_EQ(prism.constraints[k].edge, 1);
}

TEST(RigidBody, ZeroBoxGetsTheMinimumHalfSize)
{
    // A zero box and zero radius must not produce degenerate rest lengths. Corners are pushed out
    // to kRigidMinHalfSize, and Radius() is at least 1.
    CZBone bone = BoxBone(vec3_t(0, 0, 0), vec3_t(), 0.0f);
    CZRigidBody body("crate", &bone);
    EXPECT_EQ(body.points[6].position, vec3_t(kRigidMinHalfSize, kRigidMinHalfSize, kRigidMinHalfSize));
    for (int k = 0; k < body.constraint_count; ++k)
        EXPECT_GT(body.constraints[k].rest, 1e-5f);
    EXPECT_GE(body.Radius(), 1.0f);
}

TEST(RigidBody, SleepsOnTheEleventhQuietTest)
{
    CZBone bone = BoxBone(vec3_t(1, 1, 1), vec3_t(), 2.0f);
    CZRigidBody body("crate", &bone);
    // Every point moves 0.05 along x per step, a speed the tests treat as quiet. Ten UpdateSleep
    // calls leave the body awake and the eleventh puts it to sleep.
    for (int i = 0; i < 8; ++i)
        body.points[i].previous = body.points[i].position - vec3_t(0.05f, 0, 0);
    for (int test = 1; test <= 10; ++test) {
        body.UpdateSleep(nullptr);
        EXPECT_EQ(body.asleep, 0) << test;
    }
    body.UpdateSleep(nullptr);
    EXPECT_EQ(body.asleep, 1);
    EXPECT_EQ(body.AverageSpeed(), 0.0f);
    // A faster step starts the count again.
    body.asleep = 0;
    // Moving one point by 10 is enough to break the quiet streak, so still_frames drops back to 0.
    body.points[0].previous = body.points[0].position - vec3_t(10, 0, 0);
    body.UpdateSleep(nullptr);
    EXPECT_EQ(body.still_frames, 0);
    // Far from the camera the threshold grows: 4000 units -> 2.0.
    const vec3_t camera(4000, 0, 0);
    // A step of 1.5 would not be quiet near the origin. With the camera 4000 units away it counts
    // as quiet, so still_frames goes from 0 to 1.
    for (int i = 0; i < 8; ++i)
        body.points[i].previous = body.points[i].position - vec3_t(1.5f, 0, 0);
    body.UpdateSleep(&camera);
    EXPECT_EQ(body.still_frames, 1);
}

TEST(RigidBody, CloneKeepsItsMassesAfterTheSourceDies)
{
    CZBone bone = BoxBone(vec3_t(1, 1, 1), vec3_t(), 2.0f);
    // Each point gets a distinct mass (2 to 9). The source is then destroyed before the copy
    // integrates, so the copy's masses must not depend on the source's storage.
    auto source = std::make_unique<CZRigidBody>("crate", &bone);
    for (int i = 0; i < 8; ++i)
        source->points[i].mass = 2.0f + float(i);
    std::unique_ptr<CZRigidBody> copy(source->Clone());
    source.reset();
    copy->Integrate();
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(copy->points[i].mass, 2.0f + float(i));
    EXPECT_TRUE(copy->cloned);
}

TEST(RigidBody, GoingPhysicalDoesNotMoveTheBone)
{
    // A box whose centre lies off the bone's origin, turned about z.
    CZBone bone;
    bone.bbox = vec3_t(10, 5, 3);
    bone.center = vec3_t(2, 0, 5);
    bone.radius = 12.0f;
    bone.position = vec3_t(100, 50, 20);
    bone.rotation.QuatSetEulerDeg(0, 0, 30);
    bone.UpdateMatrix(1, mat4_t());
    const vec3_t before = bone.position;
    const quat_t turn = bone.rotation;
    CZRigidBody body("crate", &bone);
    body.SetOwnerBone(&bone);
    // A fraction of 1 makes DriveBone use the current step fully.
    g_PhysicsFraction = 1.0f;
    body.DriveBone(true);
    EXPECT_NEAR((bone.position - before).Len(), 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(bone.rotation.x * turn.x + bone.rotation.y * turn.y + bone.rotation.z * turn.z +
                          bone.rotation.w * turn.w),
                1.0f, 1e-4f);
    // A sleeping body leaves the bone alone unless forced.
    body.asleep = 1;
    bone.position = vec3_t();
    body.DriveBone(false);
    EXPECT_EQ(bone.position, vec3_t());
}

// At most 600 steps for the box to fall from z 100 and fall asleep. For half 20 the centre must
// end between 19.5 and 21. For half 3 (bone radius 5.1) the upper bound is max(3, Radius()) + 1,
// leaving room to rest on the radius sphere.
TEST(RigidBody, DroppedBoxComesToRestOnTheFloor)
{
    g_Gravity = -9.8f;
    for (float half : {3.0f, 20.0f}) { // a small body and a large one
        CZBone bone = BoxBone(vec3_t(half, half, half), vec3_t(300, -100, 100), half * 1.7f);
        CZRigidBody body("crate", &bone);
        body.SetOwnerBone(&bone);
        body.gather_centre = body.Centre();
        AddFloor(body, 0.0f);
        int steps = 0;
        for (; steps < 600 && !body.asleep; ++steps) {
            Step({&body});
        }
        EXPECT_TRUE(body.asleep) << half;
        EXPECT_TRUE(body.touched) << half;
        for (int i = 0; i < body.point_count; ++i)
            EXPECT_GT(body.points[i].position.z, -0.5f) << half << " point " << i;
        // A large body stands on its hull; a small one on the sphere of its
        // bone radius.
        EXPECT_GT(body.Centre().z, half - 0.5f) << half;
        EXPECT_LT(body.Centre().z, std::max(half, half < 10.0f ? body.Radius() : 0.0f) + 1.0f) << half;
    }
}

TEST(RigidBody, TwoBoxesNeverEndInsideEachOther)
{
    g_Gravity = -9.8f;
    // The lower box sits on the floor with its top at z 41. The upper box starts with its bottom
    // at z 70, offset (8,4), so it lands partly on the lower one.
    CZBone lower = BoxBone(vec3_t(20, 20, 20), vec3_t(0, 0, 21), 34.0f);
    CZBone upper = BoxBone(vec3_t(20, 20, 20), vec3_t(8, 4, 90), 34.0f);
    CZRigidBody a("crate", &lower), b("crate", &upper);
    a.SetOwnerBone(&lower);
    b.SetOwnerBone(&upper);
    for (CZRigidBody* x : {&a, &b}) {
        x->gather_centre = x->Centre();
        AddFloor(*x, 0.0f);
    }
    for (int steps = 0; steps < 600 && !(a.asleep && b.asleep); ++steps) {
        Step({&a, &b});
        // The centre fields are refreshed after every step because BodyContact reads them; the
        // tests set them before each contact call.
        a.centre = a.Centre();
        b.centre = b.Centre();
    }
    // Each corner, pulled 5% toward its own centre, must lie outside the other hull. A touching
    // surface passes, but any deeper overlap fails.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(a.ContainsPoint(b.points[i].position - (b.points[i].position - b.Centre()) * 0.05f)) << i;
        EXPECT_FALSE(b.ContainsPoint(a.points[i].position - (a.points[i].position - a.Centre()) * 0.05f)) << i;
    }
    EXPECT_GT(b.Centre().z, a.Centre().z);
}

TEST(RigidBody, FarBodiesNeverTouch)
{
    // The hulls overlap between x 5 and 20. However, the radii add to 20, less than the 25 units
    // between the centres, and the test expects no point to move and no touch.
    CZBone one = BoxBone(vec3_t(20, 20, 20), vec3_t(0, 0, 0), 10.0f);
    CZBone two = BoxBone(vec3_t(20, 20, 20), vec3_t(25, 0, 0), 10.0f);
    CZRigidBody a("crate", &one), b("crate", &two);
    a.SetOwnerBone(&one);
    b.SetOwnerBone(&two);
    a.centre = a.Centre();
    b.centre = b.Centre();
    const vec3_t p = b.points[0].position;
    a.BodyContact(b);
    EXPECT_EQ(b.points[0].position, p);
    EXPECT_EQ(a.touched, 0);
}

TEST(RigidBody, FastBodyWakesASleepingOne)
{
    // The radii add to 68, well over the 35-unit gap. Body b's previous positions are 3 units
    // further along +x, so it moves toward a at 3 per step.
    CZBone one = BoxBone(vec3_t(20, 20, 20), vec3_t(0, 0, 0), 34.0f);
    CZBone two = BoxBone(vec3_t(20, 20, 20), vec3_t(35, 0, 0), 34.0f);
    CZRigidBody a("crate", &one), b("crate", &two);
    a.SetOwnerBone(&one);
    b.SetOwnerBone(&two);
    a.asleep = 1;
    for (int i = 0; i < 8; ++i)
        b.points[i].previous = b.points[i].position + vec3_t(3, 0, 0);
    a.centre = a.Centre();
    b.centre = b.Centre();
    // The sleeping body records the other body's owner_object (77) as its hit, with index −1.
    b.owner_object = 77;
    a.BodyContact(b);
    EXPECT_EQ(a.asleep, 0);
    EXPECT_EQ(a.touched, 1);
    EXPECT_EQ(b.touched, 1);
    EXPECT_EQ(a.last_hit_object, 77u);
    EXPECT_EQ(a.last_hit_index, -1);
}

TEST(RigidBody, TunnellingStepIsUndone)
{
    CZBone bone = BoxBone(vec3_t(20, 20, 20), vec3_t(0, 0, 30), 34.0f);
    CZRigidBody body("crate", &bone);
    body.SetOwnerBone(&bone);
    body.gather_centre = body.Centre();
    AddFloor(body, 0.0f);
    // Both cache object entries are set to −1 before the level test.
    body.cache->object[0] = body.cache->object[1] = -1;
    // Dropping all points by 60 takes the centre from z 30 to −30, across the floor in one step.
    // The expected outcome is that LevelContacts returns false, marks the body touched, and
    // restores every point to its previous position.
    for (int i = 0; i < 8; ++i)
        body.points[i].position.z -= 60.0f; // the centre passes through the floor
    EXPECT_FALSE(body.LevelContacts());
    EXPECT_EQ(body.touched, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(body.points[i].position, body.points[i].previous);
}

// ---- the physics animation -------------------------------------------------------------------

namespace {

// The text is taken by value, so the null-terminated buffer handed to Parse is a local copy. The
// returned animation belongs to the caller, which wraps it in unique_ptr, deletes it, or attaches
// it to an object.
CZPhysicsAnimation* Read(CZGameObject* owner, std::string text)
{
    CZXmlTree tree;
    tree.Parse(text.data());
    return ReadPhysicsAnimation(owner, tree.GetRoot());
}

// A one-bone object matching the crate bones used above: half-size 20, radius 34, and the bone
// matrix updated at the given position.
std::unique_ptr<CZGameObject> Crate(const vec3_t& at)
{
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(1);
    o->bones[0].bbox = vec3_t(20, 20, 20);
    o->bones[0].radius = 34.0f;
    o->bones[0].position = at;
    o->UpdateBoneMatrix(0);
    return o;
}

} // namespace

TEST(PhysicsAnimation, ElementReadAndWritten)
{
    WorldReset reset;
    auto crate = Crate(vec3_t(0, 0, 20));
    struct Case {
        const char* element;
        float mass;
        const char* text;
        const char* model_file;
    } cases[] = {
        {"<physics_animation><rigid_body model_file=\"crate\" model_mass=\"50\" model_big=\"1\"/></physics_animation>",
         2.0f, "<physics_animation>\n\r<rigid_body model_file=\"crate\" model_mass=\"50.00\"/>\n\r</physics_animation>\n\r",
         "crate"},
        {"<physics_animation><rigid_body model_file=\"#log\"/></physics_animation>", 1.0f,
         "<physics_animation>\n\r<rigid_body model_file=\"#log\" model_mass=\"100.00\"/>\n\r</physics_animation>\n\r",
         "#log"},
        {"<physics_animation><rigid_body model_file=\"a&amp;b\" model_mass=\"0\"/></physics_animation>", 1.0f,
         "<physics_animation>\n\r<rigid_body model_file=\"a&amp;b\" model_mass=\"100.00\"/>\n\r</physics_animation>\n\r",
         "a&b"},
        {"<physics_animation><rigid_body model_file='x\"' model_mass=\"-5\"/></physics_animation>", 1.0f,
         "<physics_animation>\n\r<rigid_body model_file=\"x&quot;\" model_mass=\"100.00\"/>\n\r</physics_animation>\n\r",
         "x\""},
        // A '>' would end the tag when read back (a fuzz find).
        {"<physics_animation><rigid_body model_mass=\"5\" model_file='a>b'/></physics_animation>", 20.0f,
         "<physics_animation>\n\r<rigid_body model_file=\"a&gt;b\" model_mass=\"5.00\"/>\n\r</physics_animation>\n\r",
         "a>b"},
        // Every character that needs an entity, and a single quote that does not.
        {"<physics_animation><rigid_body model_file=\"&lt;a&amp;b&gt; &quot;c&quot; 'd'\" model_mass=\"100\"/>"
         "</physics_animation>",
         1.0f,
         "<physics_animation>\n\r<rigid_body model_file=\"&lt;a&amp;b&gt; &quot;c&quot; 'd'\" model_mass=\"100.00\"/>"
         "\n\r</physics_animation>\n\r",
         "<a&b> \"c\" 'd'"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CZPhysicsAnimation> a(Read(crate.get(), c.element));
        ASSERT_NE(a->Body(), nullptr) << c.element;
        EXPECT_FLOAT_EQ(a->Body()->points[3].mass, c.mass) << c.element;
        EXPECT_EQ(a->WriteXml(), c.text);
        EXPECT_EQ(a->model_file, c.model_file);
        EXPECT_EQ(a->GetAnimationClass(), 3);
        // The body is registered in the world's rigid table at body_index.
        EXPECT_EQ(g_PhysicsWorld.rigid[a->body_index], a->Body());
        // What was written reads back to the same body file and text.
        std::unique_ptr<CZPhysicsAnimation> back(Read(crate.get(), c.text));
        EXPECT_EQ(back->model_file, c.model_file);
        EXPECT_EQ(back->WriteXml(), c.text);
    }
    // An element without rigid_body yields no body. Impulses and Apply must still be callable on
    // it.
    std::unique_ptr<CZPhysicsAnimation> none(Read(crate.get(), "<physics_animation/>"));
    EXPECT_EQ(none->Body(), nullptr);
    EXPECT_EQ(none->WriteXml(), "<physics_animation>\n\r</physics_animation>\n\r");
    none->ApplyPhysicsImpulse(vec3_t(1, 0, 0), 0, 1.0f, false);
    none->Apply(1);
    std::unique_ptr<CZPhysicsAnimation> state(
        Read(crate.get(), "<physics_animation><rigid_body model_file=\"c\" state=\"2\"/></physics_animation>"));
    EXPECT_EQ(state->state, 2);
}

TEST(PhysicsAnimation, DestroyingEmptiesTheSlotAndClonesGetTheirOwn)
{
    WorldReset reset;
    auto crate = Crate(vec3_t(0, 0, 20));
    // Here the animation is held by a raw pointer so that it can be deleted while the clone lives
    // on.
    auto* a = Read(crate.get(), "<physics_animation><rigid_body model_file=\"crate\" model_mass=\"50\"/></physics_animation>");
    std::unique_ptr<CZAniLink> copy(a->Clone());
    auto* c = CZPhysicsAnimation::From(copy.get());
    ASSERT_NE(c->Body(), nullptr);
    // The clone takes its own world slot. Deleting the source clears only the source's slot, and
    // the clone keeps mass 2 (100 / 50).
    EXPECT_NE(c->body_index, a->body_index);
    EXPECT_EQ(c->WriteXml(), a->WriteXml());
    const int32_t slot = a->body_index;
    delete a;
    EXPECT_EQ(g_PhysicsWorld.rigid[slot], nullptr);
    EXPECT_FLOAT_EQ(c->Body()->points[0].mass, 2.0f);
}

TEST(PhysicsAnimation, Impulses)
{
    WorldReset reset;
    auto crate = Crate(vec3_t(0, 0, 500));
    std::unique_ptr<CZPhysicsAnimation> a(
        Read(crate.get(), "<physics_animation><rigid_body model_file=\"crate\"/></physics_animation>"));
    CZRigidBody* body = a->Body();
    body->asleep = 1;
    const vec3_t before = body->Centre();
    // Index point_count is one past the last point; the expected result is no movement and no
    // wake-up.
    a->ApplyPhysicsImpulse(vec3_t(1, 0, 0), body->point_count, 100.0f, false);
    EXPECT_EQ(body->Centre(), before);
    EXPECT_EQ(body->asleep, 1);
    // Down-left, upward only: only the horizontal part moves it.
    a->ApplyPhysicsImpulse(vec3_t(-1, 0, -1), 0, 17.0f, true);
    EXPECT_EQ(body->asleep, 0);
    const vec3_t moved = body->Centre() - before;
    EXPECT_LT(moved.x, -1.0f);
    EXPECT_NEAR(moved.z, 0.0f, 1e-3f);
    // A sleeping neighbour in reach wakes, and one beyond it through the chain.
    auto near = Crate(vec3_t(50, 0, 500));
    auto far = Crate(vec3_t(100, 0, 500));
    auto alone = Crate(vec3_t(1000, 0, 500));
    std::unique_ptr<CZPhysicsAnimation> n(Read(near.get(), "<physics_animation><rigid_body model_file=\"c\"/></physics_animation>"));
    std::unique_ptr<CZPhysicsAnimation> f(Read(far.get(), "<physics_animation><rigid_body model_file=\"c\"/></physics_animation>"));
    std::unique_ptr<CZPhysicsAnimation> l(Read(alone.get(), "<physics_animation><rigid_body model_file=\"c\"/></physics_animation>"));
    n->Body()->asleep = f->Body()->asleep = l->Body()->asleep = 1;
    a->ApplyPhysicsImpulse(vec3_t(1, 0, 0), 0, 1.0f, false);
    EXPECT_EQ(n->Body()->asleep, 0);
    EXPECT_EQ(f->Body()->asleep, 0);
    EXPECT_EQ(l->Body()->asleep, 1);
}

TEST(PhysicsAnimation, StateZeroResetsTwiceInSeventyMilliseconds)
{
    WorldReset reset;
    auto crate = Crate(vec3_t(0, 0, 100));
    std::unique_ptr<CZPhysicsAnimation> a(
        Read(crate.get(), "<physics_animation><rigid_body model_file=\"crate\" state=\"0\"/></physics_animation>"));
    CZRigidBody* body = a->Body();
    // The points are displaced 50 down before Apply. State 0 is expected to return the centre to z
    // 100, leave the body asleep and unsimulated, and leave time_accumulator at 4 after a 70 ms
    // frame.
    for (int i = 0; i < 8; ++i)
        body->points[i].position.z -= 50.0f;
    g_FrameDelta = 70;
    a->Apply(1);
    EXPECT_EQ(a->time_accumulator, 4);
    EXPECT_EQ(body->asleep, 1);
    EXPECT_EQ(body->simulated, 0);
    EXPECT_NEAR(body->Centre().z, 100.0f, 1e-3f);
    // Restored because g_FrameDelta is global and read by later tests.
    g_FrameDelta = 0;
}

class PhysicsReport : public scene_test::SceneTest {};

TEST_F(PhysicsReport, CollisionGoesToOwnerAndHitButNeverToADeletedObject)
{
    WorldReset reset;
    CZGameObject* crate = MakeObject("crate", ADD_DYNAMIC, 100.0f);
    CZGameObject* wall = MakeObject("wall", ADD_DYNAMIC, 0.0f);
    crate->bones[0].bbox = vec3_t(20, 20, 20);
    crate->bones[0].radius = 34.0f;
    auto* a = Read(crate, "<physics_animation><rigid_body model_file=\"crate\"/></physics_animation>");
    // The animation is attached to the crate rather than held in a unique_ptr.
    crate->animations = a;
    CZRigidBody* body = a->Body();
    ASSERT_NE(body, nullptr);
    // A pending touch with a live hit object makes Apply clear touched. After Frame delivers, both
    // the crate and the wall receive one EM_COLLISION.
    body->touched = 1;
    body->last_hit_object = wall->Handle();
    a->Apply(1);
    EXPECT_EQ(body->touched, 0);
    Frame();
    EXPECT_EQ(CountDelivered("crate", EM_COLLISION), 1);
    EXPECT_EQ(CountDelivered("wall", EM_COLLISION), 1);
    // The hit object is gone: the owner still hears of the hit (its handle
    // names nothing now), the deleted object gets nothing.
    const handle_t gone = wall->Handle();
    scene.DeleteObject(wall);
    Frame();
    // Deliveries are cleared after the deletion's own frame, so only messages caused by the next
    // Apply are counted.
    scene_test::Deliveries().clear();
    body->touched = 1;
    body->last_hit_object = gone;
    SetLogEcho(true);
    testing::internal::CaptureStderr();
    a->Apply(2);
    Frame();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountDelivered("crate", EM_COLLISION), 1);
    EXPECT_EQ(scene_test::Deliveries().size(), 1u);
    EXPECT_EQ(log.find("object_hit field not set"), std::string::npos) << log;
    // No hit object at all: the line is logged and nothing is posted.
    scene_test::Deliveries().clear();
    body->touched = 1;
    // With kNullHandle as the hit, the report is abandoned: the error line must appear in the
    // captured log and nothing is delivered.
    body->last_hit_object = kNullHandle;
    testing::internal::CaptureStderr();
    a->Apply(3);
    Frame();
    log = testing::internal::GetCapturedStderr();
    SetLogEcho(false);
    EXPECT_NE(log.find("Error: object_hit field not set !!! Failed to send notify."), std::string::npos) << log;
    EXPECT_EQ(scene_test::Deliveries().size(), 0u);
}
