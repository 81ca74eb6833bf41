// The ragdoll animation: its element read and written, the reader's checks,
// clones, the script state, impulses and the bone drive.
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"
#include "duravo/physics/ragdoll_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A small figure: 0 root, 1 hip (above the root), 2 and 3 a leg below the
// hip, 4 and 5 an arm beside it.
std::unique_ptr<CZGameObject> Figure()
{
    // Builds the figure that every test below reads a ragdoll against: six bones, each placed
    // relative to its parent, so the hip sits at z = 100 + 90 = 190, the leg at (10, 0, 150) and
    // (10, 0, 110), and the arm at (-20, 0, 210) and (-50, 0, 210).
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(6);
    // Each parent index is lower than its child's index, so the index-order loop below reaches a
    // parent before any of its children.
    const int parents[] = {-1, 0, 1, 2, 1, 4};
    const vec3_t offsets[] = {vec3_t(0, 0, 100), vec3_t(0, 0, 90), vec3_t(10, 0, -40),
                              vec3_t(0, 0, -40), vec3_t(-20, 0, 20), vec3_t(-30, 0, 0)};
    for (int i = 0; i < 6; ++i) {
        o->bones[i].parent_bone = parents[i];
        o->bones[i].position = offsets[i];
        // The same radius on every bone; the element's own bone_constraint radii are the ones the
        // links carry.
        o->bones[i].radius = 10.0f;
    }
    for (int i = 0; i < 6; ++i)
        o->UpdateBoneMatrix(i);
    return o;
}

// The text is taken by value, so Parse works on this function's own buffer, never on the caller's
// string or a literal.
CZRagdollAnimation* Read(CZGameObject* owner, std::string text)
{
    CZXmlTree tree;
    tree.Parse(text.data());
    return ReadRagdollAnimation(owner, tree.GetRoot());
}

// Nine constraint children and six points. It also holds a player attribute and an unknown_tag,
// and the expected written text further down has neither.
const char* const kFigure = "<ragdoll_animation vertex_count=\"6\" constraint_count=\"9\" player=\"1\">"
                            "<bone_constraint bone_id=\"1\" radius=\"4.5\"/>"
                            "<bone_constraint bone_id=\"2\" radius=\"3\"/>"
                            "<bone_constraint bone_id=\"3\" radius=\"3\"/>"
                            "<bone_constraint bone_id=\"4\" radius=\"2\"/>"
                            "<bone_constraint bone_id=\"5\" radius=\"2\"/>"
                            "<unknown_tag bone_id=\"1\"/>"
                            "<support_sphere bone_id=\"1\" radius=\"15\"/>"
                            "<support_constraint bone_id1=\"2\" bone_id2=\"4\"/>"
                            "<angle_constraint bone_id1=\"2\" bone_id2=\"3\" min=\"20\" max=\"40\"/>"
                            "<eval_constraint bone_id1=\"1\" bone_id2=\"3\" bone_id3=\"1\" bone_id4=\"5\"/>"
                            "<bone_mass bone_id=\"1\" value=\"50\"/>"
                            "<bone_fixator bone_id=\"0\"/>"
                            "<bone_skip2 bone_id=\"5\"/>"
                            "<bone_dummy bone_id=\"0\"/>"
                            "<bone_axis_x bone_id_main=\"1\" bone_id1=\"2\" bone_id2=\"4\"/>"
                            "<bone_axis_y bone_id_main=\"2\" bone_id1=\"2\" bone_id2=\"3\"/>"
                            "<bone_axis_z bone_id_main=\"4\" bone_id1=\"4\" bone_id2=\"1\"/>"
                            "<delta_constraint bone_id1=\"1\" bone_id2=\"5\" delta=\"2.5\"/>"
                            "<max_constraint bone_id1=\"3\" bone_id2=\"5\" force=\"0.25\"/>"
                            "</ragdoll_animation>";

// Empties every world slot before and after each test, so the first ragdoll read in a test lands
// in slot 0 and a second one in slot 1.
struct WorldReset {
    WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
    ~WorldReset() { g_PhysicsWorld = PhysicsWorld(); }
};

} // namespace

TEST(Ragdoll, ElementIsReadAndItsTextWritten)
{
    WorldReset reset;
    auto owner = Figure();
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), kFigure));
    EXPECT_EQ(r->GetAnimationClass(), 4);
    // Slot 0 because WorldReset left the world empty.
    EXPECT_EQ(r->body_index, 0);
    CZPointBody* b = r->Body();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->player, 1);
    // The capacities are 64 and 256 although the element asks for only 6 vertices.
    EXPECT_EQ(b->point_capacity(), 64);
    EXPECT_EQ(b->constraint_capacity(), 256);
    ASSERT_EQ(b->point_count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b->points()[i].bone_id, i); // point i stands for bone i
    // The stored mass is 2, not the 50 given in bone_mass.
    EXPECT_FLOAT_EQ(b->points()[1].mass, 2.0f);
    // bone_fixator sets fixed and bone_dummy sets no_drive on point 0, and bone_skip2 sets
    // keep_rotation on point 5.
    EXPECT_EQ(b->points()[0].fixed, 1);
    EXPECT_EQ(b->points()[0].no_drive, 1);
    EXPECT_EQ(b->points()[5].keep_rotation, 1);
    // bone_axis_x, _y and _z fill first, second and third of the axes entry indexed by
    // bone_id_main.
    EXPECT_TRUE(b->axes[1].second.present && b->axes[2].third.present && b->axes[4].first.present);
    // 5 links, 2 leaf ranges (bones 3 and 5), support, range, equalize,
    // delta range, push.
    ASSERT_EQ(b->constraint_count, 12);
    // Constraint 0 is the link built for bone 1 and carries that bone_constraint's radius.
    EXPECT_FLOAT_EQ(b->constraints()[0].radius, 4.5f);
    // Index 5 is the first leaf range. Its min of 15 equals the support_sphere radius, and its max
    // is 10000.
    EXPECT_EQ(b->constraints()[5].kind, CONSTRAINT_RANGE);
    EXPECT_FLOAT_EQ(b->constraints()[5].min, 15.0f);
    EXPECT_FLOAT_EQ(b->constraints()[5].max, 10000.0f);
    EXPECT_EQ(b->constraints()[7].kind, CONSTRAINT_SUPPORT);
    EXPECT_EQ(b->constraints()[9].kind, CONSTRAINT_EQUALIZE);
    // d is 5 because bone_id4 is 5 and point i stands for bone i.
    EXPECT_EQ(b->constraints()[9].d, 5);
    const CZPhysConstraint& delta = b->constraints()[10];
    // The delta of 2.5 lowers the min below rest by that much and is also stored as the force.
    EXPECT_FLOAT_EQ(delta.min, delta.rest - 2.5f);
    EXPECT_FLOAT_EQ(delta.force, 2.5f);
    // max_constraint becomes a push, although its force in the text is 0.25.
    EXPECT_EQ(b->constraints()[11].kind, CONSTRAINT_PUSH);

    // The written counts are the element's own 6 and 9, not the body's 12 constraints. Floats come
    // out with six decimals, every line ends in "\n\r", and player and unknown_tag are left out.
    const std::string expected =
        "<ragdoll_animation vertex_count=\"6\" constraint_count=\"9\">\n\r"
        "<bone_constraint bone_id=\"1\" radius=\"4.500000\"/>\n\r"
        "<bone_constraint bone_id=\"2\" radius=\"3.000000\"/>\n\r"
        "<bone_constraint bone_id=\"3\" radius=\"3.000000\"/>\n\r"
        "<bone_constraint bone_id=\"4\" radius=\"2.000000\"/>\n\r"
        "<bone_constraint bone_id=\"5\" radius=\"2.000000\"/>\n\r"
        "<support_sphere bone_id=\"1\" radius=\"15.000000\"/>\n\r"
        "<support_constraint bone_id1=\"2\" bone_id2=\"4\"/>\n\r"
        "<angle_constraint bone_id1=\"2\" bone_id2=\"3\" min=\"20.000000\" max=\"40.000000\"/>\n\r"
        "<eval_constraint bone_id1=\"1\" bone_id2=\"3\" bone_id3=\"1\" bone_id4=\"5\"/>\n\r"
        "<bone_mass bone_id=\"1\" value=\"50.000000\"/>\n\r"
        "<bone_fixator bone_id=\"0\"/>\n\r"
        "<bone_skip2 bone_id=\"5\"/>\n\r"
        "<bone_dummy bone_id=\"0\"/>\n\r"
        "<bone_axis_x bone_id_main=\"1\" bone_id1=\"2\" bone_id2=\"4\"/>\n\r"
        "<bone_axis_y bone_id_main=\"2\" bone_id1=\"2\" bone_id2=\"3\"/>\n\r"
        "<bone_axis_z bone_id_main=\"4\" bone_id1=\"4\" bone_id2=\"1\"/>\n\r"
        "<delta_constraint bone_id1=\"1\" bone_id2=\"5\" delta=\"2.500000\"/>\n\r"
        "<max_constraint bone_id1=\"3\" bone_id2=\"5\" force=\"0.250000\"/>\n\r"
        "</ragdoll_animation>\n\r";
    EXPECT_EQ(r->WriteXml(), expected);

    // Read again, the text builds the same body.
    std::unique_ptr<CZRagdollAnimation> again(Read(owner.get(), r->WriteXml()));
    EXPECT_EQ(again->WriteXml(), expected);
    // The second read builds a body with the same counts as the first.
    ASSERT_EQ(again->Body()->constraint_count, b->constraint_count);
    ASSERT_EQ(again->Body()->point_count, b->point_count);
    // The player is 0 here because the written text carries no player attribute.
    EXPECT_EQ(again->Body()->player, 0);
    // Slot 1 because the first animation still holds slot 0.
    EXPECT_EQ(again->body_index, 1);
}

TEST(Ragdoll, EmptyElementMakesAnEmptyBody)
{
    WorldReset reset;
    auto owner = Figure();
    // An element with no children still gets a body, with zero points.
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), "<ragdoll_animation/>"));
    ASSERT_NE(r->Body(), nullptr);
    EXPECT_EQ(r->Body()->point_count, 0);
    EXPECT_EQ(r->WriteXml(), "<ragdoll_animation vertex_count=\"0\" constraint_count=\"0\">\n\r</ragdoll_animation>\n\r");
    // Bone 3's pose is kept so the test can show that driving an empty body moves nothing.
    const vec3_t before = owner->bones[3].position;
    r->owner = owner.get();
    // The empty body is switched on, applied, stepped and applied again, and none of these calls
    // may touch the bones.
    r->SetPhysicsState(1);
    r->Apply(1);
    StepPhysicsWorld(g_PhysicsWorld, false);
    r->Apply(2);
    EXPECT_FLOAT_EQ(owner->bones[3].position.z, before.z);
    r->owner = nullptr;
}

TEST(Ragdoll, ReaderRefusesWhatItCannotBuild)
{
    WorldReset reset;
    auto owner = Figure();
    struct Case {
        const char* child;
        const char* log;
    } cases[] = {
        {"<bone_constraint bone_id=\"6\" radius=\"1\"/>", "names bone 6, which the owner (6 bones)"},
        {"<bone_constraint bone_id=\"-3\" radius=\"1\"/>", "names bone -3"},
        {"<bone_constraint bone_id=\"0\" radius=\"1\"/>", "bone_constraint on bone 0, which has no parent, refused"},
        {"<angle_constraint bone_id1=\"1\" bone_id2=\"70\" min=\"1\" max=\"2\"/>", "names bone 70"},
        {"<bone_mass bone_id=\"1\" value=\"0\"/>", "bone_mass 0.000000 of bone 1 refused"},
        {"<bone_mass bone_id=\"1\" value=\"-2\"/>", "bone_mass -2.000000 of bone 1 refused"},
        {"<bone_mass bone_id=\"1\" value=\"1e-42\"/>", "of bone 1 refused"},
        {"<bone_mass bone_id=\"5\" value=\"1\"/>", "bone_mass names bone 5, which no link has named yet"},
        {"<bone_mass bone_id=\"1\"/>", "bone_mass 0.000000 of bone 1 refused"},
    };
    // Each bad child follows a valid bone_constraint on bone 1, which makes points 0 and 1 and one
    // link. So after the refusal the body still has 2 points, 1 constraint and the default mass of
    // 1.
    for (const Case& c : cases) {
        const std::string text = std::string("<ragdoll_animation vertex_count=\"2\" constraint_count=\"1\">") +
                                  "<bone_constraint bone_id=\"1\" radius=\"2\"/>" + c.child + "</ragdoll_animation>";
        testing::internal::CaptureStderr();
        std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), text));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << c.child << "\n" << err;
        ASSERT_NE(r->Body(), nullptr);
        EXPECT_EQ(r->Body()->point_count, 2) << c.child;
        EXPECT_EQ(r->Body()->constraint_count, 1) << c.child;
        EXPECT_FLOAT_EQ(r->Body()->points()[1].mass, 1.0f) << c.child;
        // The refused child is not written back.
        EXPECT_EQ(r->WriteXml().find(c.child), std::string::npos) << c.child;
    }
}

TEST(Ragdoll, ConstraintsBeyondTheCapacityAreRefused)
{
    WorldReset reset;
    auto owner = Figure();
    // 300 supports against a body that holds 256 constraints.
    std::string text = "<ragdoll_animation vertex_count=\"2\" constraint_count=\"300\">";
    for (int i = 0; i < 300; ++i)
        text += "<support_constraint bone_id1=\"1\" bone_id2=\"2\"/>";
    text += "</ragdoll_animation>";
    testing::internal::CaptureStderr();
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), text));
    const std::string err = testing::internal::GetCapturedStderr();
    // Filling stops at the capacity of 256, and the remaining supports are logged rather than
    // stored.
    EXPECT_EQ(r->Body()->constraint_count, 256);
    EXPECT_NE(err.find("the body holds at most 64 points and 256 constraints"), std::string::npos);
}

TEST(Ragdoll, WithoutASlotTheAnimationRunsWithoutABody)
{
    WorldReset reset;
    // One local body fills every slot, and the count is set to the slot total, so the reader's
    // request for a slot fails.
    CZPointBody filler(1, 1);
    for (int i = 0; i < kRagdollSlots; ++i)
        g_PhysicsWorld.ragdolls[i] = &filler;
    g_PhysicsWorld.ragdoll_count = kRagdollSlots;
    auto owner = Figure();
    testing::internal::CaptureStderr();
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), kFigure));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the ragdoll runs without a body"), std::string::npos);
    EXPECT_EQ(r->body_index, -1);
    EXPECT_EQ(r->Body(), nullptr);
    // The element's text is kept apart from the body, so it is written in full even with no body.
    EXPECT_NE(r->WriteXml().find("<bone_mass bone_id=\"1\" value=\"50.000000\"/>"), std::string::npos);
    // Each call here runs with no body; the test only requires that they return.
    r->owner = owner.get();
    r->SetPhysicsState(1);
    r->Apply(1);
    r->ApplyRagdollImpulse(vec3_t(0, 0, 1), 0, 1.0f);
    std::unique_ptr<CZAniLink> copy(r->Clone());
    r->owner = nullptr;
    // The slots are emptied while filler, a local, still exists.
    for (auto& s : g_PhysicsWorld.ragdolls)
        s = nullptr;
}

TEST(Ragdoll, ClonesGetTheirOwnSlotAndKeepTheAxisHints)
{
    WorldReset reset;
    auto owner = Figure();
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), kFigure));
    // A clone starts with no owner and state 0, and takes the next free slot, 1.
    std::unique_ptr<CZRagdollAnimation> copy(static_cast<CZRagdollAnimation*>(r->Clone()));
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->body_index, 1);
    EXPECT_EQ(copy->state, 0);
    EXPECT_EQ(copy->WriteXml(), r->WriteXml());
    CZPointBody* b = copy->Body();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, r->Body());
    // The clone's body holds 16 points, not the 64 of the body that was read, yet it gets the same
    // constraints and axis hints.
    EXPECT_EQ(b->point_capacity(), 16);
    EXPECT_EQ(b->constraint_count, r->Body()->constraint_count);
    EXPECT_TRUE(b->axes[1].second.present);
    EXPECT_EQ(b->axes[4].first.p, r->Body()->axes[4].first.p);
    // Destroying either empties only its own slot.
    r.reset();
    EXPECT_EQ(g_PhysicsWorld.ragdolls[0], nullptr);
    EXPECT_EQ(g_PhysicsWorld.ragdolls[1], b);
}

TEST(Ragdoll, ImpulseNeverPointsDown)
{
    WorldReset reset;
    auto owner = Figure();
    const char* text = "<ragdoll_animation><bone_constraint bone_id=\"1\" radius=\"1\"/>"
                       "<support_constraint bone_id1=\"4\" bone_id2=\"5\"/></ragdoll_animation>";
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), text));
    CZPointBody* b = r->Body();
    // bone_constraint on bone 1 makes points 0 and 1, and support_constraint on bones 4 and 5
    // makes points 2 and 3.
    ASSERT_EQ(b->point_count, 4);
    // Point 3 (bone 5) is alone with point 2 in a support: it moves by
    // f / 3 x 50 along +z before the relaxation shares the move.
    const vec3_t p3 = b->points()[3].position, p2 = b->points()[2].position;
    // Adding the moves of points 2 and 3 cancels whatever the relaxation shifts between them, so
    // the sum should be 0.3 / 3 x 50 = 5 along z.
    r->ApplyRagdollImpulse(vec3_t(0, 0, 2), 3, 0.3f);
    // An impulse wakes the body.
    EXPECT_EQ(b->asleep, 0);
    const vec3_t moved = (b->points()[3].position - p3) + (b->points()[2].position - p2);
    EXPECT_NEAR(moved.z, 0.3f / 3.0f * 50.0f, 1e-3f);
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    // Straight down: nothing left.
    const vec3_t before = b->points()[3].position;
    // A purely downward impulse has no part left that is allowed to act, so point 3 stays where it
    // was.
    r->ApplyRagdollImpulse(vec3_t(0, 0, -1), 3, 5.0f);
    EXPECT_NEAR(b->points()[3].position.z, before.z, 1e-3f);
    // Bad point indices are ignored.
    r->ApplyRagdollImpulse(vec3_t(1, 0, 0), 4, 5.0f);
    // Index 4 equals the point count, and -1 is below zero; both calls must do nothing.
    r->ApplyRagdollImpulse(vec3_t(1, 0, 0), -1, 5.0f);
}

TEST(Ragdoll, StateOneWakesTheBodyAndTheBonesFollowIt)
{
    WorldReset reset;
    auto owner = Figure();
    // Axis hints that give every driven bone its rest frame back.
    const char* text = "<ragdoll_animation>"
                       "<bone_constraint bone_id=\"1\" radius=\"1\"/><bone_constraint bone_id=\"2\" radius=\"1\"/>"
                       "<bone_constraint bone_id=\"3\" radius=\"1\"/><bone_constraint bone_id=\"4\" radius=\"1\"/>"
                       "<bone_constraint bone_id=\"5\" radius=\"1\"/>"
                       "<bone_dummy bone_id=\"0\"/>"
                       "<bone_axis_z bone_id_main=\"1\" bone_id1=\"4\" bone_id2=\"5\"/>"
                       "<bone_axis_y bone_id_main=\"1\" bone_id1=\"1\" bone_id2=\"0\"/>"
                       "<bone_axis_z bone_id_main=\"2\" bone_id1=\"4\" bone_id2=\"5\"/>"
                       "<bone_axis_y bone_id_main=\"2\" bone_id1=\"2\" bone_id2=\"3\"/>"
                       "<bone_axis_z bone_id_main=\"4\" bone_id1=\"4\" bone_id2=\"5\"/>"
                       "<bone_axis_y bone_id_main=\"4\" bone_id1=\"1\" bone_id2=\"0\"/>"
                       "</ragdoll_animation>";
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), text));
    r->owner = owner.get();
    CZPointBody* b = r->Body();
    // Apply(1) activates the body and marks it applied, but leaves it asleep.
    r->Apply(1);
    EXPECT_EQ(b->active, 1);
    EXPECT_EQ(b->asleep, 1);
    EXPECT_EQ(b->applied, 1);

    // Driven at rest, every bone keeps its pose.
    const vec3_t hip = owner->bones[1].position;
    // The body is woken only for this one ApplyToBones call, with the frame fraction at 1.
    b->asleep = 0;
    SetPhysicsFrameTime(1.0f);
    b->ApplyToBones(owner.get());
    for (int i = 1; i < 6; ++i) {
        owner->UpdateBoneMatrix(i);
        // m[0] and m[10] near 1 mean each bone's x and z axes are unturned, which the axis hints
        // give back at rest.
        EXPECT_NEAR(owner->bones[i].matrix.m[0], 1.0f, 1e-4f) << i;
        EXPECT_NEAR(owner->bones[i].matrix.m[10], 1.0f, 1e-4f) << i;
    }
    EXPECT_NEAR(owner->bones[1].position.z, hip.z, 1e-3f);
    b->asleep = 1;

    // State 1 wakes the body and clears its count of still frames.
    r->SetPhysicsState(1);
    EXPECT_EQ(b->asleep, 0);
    EXPECT_EQ(b->still_frames, 0);
    // Each world step is followed by an Apply with a rising frame number, as a running game would
    // do.
    for (int i = 0; i < 3; ++i) {
        StepPhysicsWorld(g_PhysicsWorld, false);
        r->Apply(uint32_t(2 + i));
    }
    owner->UpdateBoneMatrix(1);
    // The hip's world z starts at 190, the root's 100 plus the hip's 90.
    EXPECT_LT(owner->bones[1].matrix.m[14], 190.0f); // the hip falls
    // bone_dummy on bone 0 keeps the root from being driven, so it stays at 100.
    EXPECT_FLOAT_EQ(owner->bones[0].position.z, 100.0f); // the dummy root stays
    r->owner = nullptr;
}
