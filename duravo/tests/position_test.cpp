// Bones, bone-owning objects and the game object's bone functions.

#include "duravo/bone.h"
#include "duravo/game_object.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Compares each component separately within eps, so a failure names the wrong axis and the test
// goes on checking the others.
void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

} // namespace

// A fresh bone is a root (parent -1) with an identity rotation quaternion, unit scale and an
// identity matrix whose translation entry m[12] is zero.
TEST(Bone, Defaults)
{
    CZBone b;
    EXPECT_EQ(b.bone_id, 0);
    EXPECT_EQ(b.parent_bone, -1);
    EXPECT_EQ(b.rotation.w, 1.0f);
    ExpectVec(b.scale, 1, 1, 1);
    EXPECT_EQ(b.radius, 0.0f);
    EXPECT_EQ(b.matrix.m[0], 1.0f);
    EXPECT_EQ(b.matrix.m[12], 0.0f);
}

TEST(Bone, ScaleAppliesAfterRotation)
{
    CZBone b;
    b.scale = vec3_t(2, 1, 1);
    // Rotating 90 degrees about z turns the bone's y axis onto the parent's x axis, where the
    // scale of 2 then applies.
    b.SetRotationDegrees(0, 0, 90);
    b.position = vec3_t(10, 0, 0);
    mat4_t identity;
    // A flag of 1 rebuilds the matrix from position, rotation and scale; the next test shows that
    // other flags leave it alone.
    b.UpdateMatrix(1, identity);
    // The bone's own y axis lies along the parent's x axis and is doubled;
    // its own x axis keeps unit length.
    const vec3_t ownY = b.matrix.Mat4RotateVector(0, 1, 0);
    const vec3_t ownX = b.matrix.Mat4RotateVector(1, 0, 0);
    ExpectVec(ownY, -2, 0, 0);
    EXPECT_NEAR(ownX.Len(), 1.0f, 1e-5f);
    ExpectVec(b.matrix.Matrix4GetTranslation(), 10, 0, 0);
    // The world extents come from the turned box.
    b.bbox = vec3_t(1, 2, 3);
    // Worked extents: bbox y 2 turns onto world x and is doubled to 4, bbox x 1 turns onto world y
    // unscaled, and z 3 is untouched.
    b.UpdateMatrix(1, identity);
    ExpectVec(b.world_extents, 4, 1, 3);
}

// The position is set, but flags 0 and 2 both leave the matrix at identity, so its translation
// stays zero.
TEST(Bone, FlagOtherThanOneChangesNothing)
{
    CZBone b;
    b.position = vec3_t(5, 5, 5);
    mat4_t identity;
    b.UpdateMatrix(0, identity);
    b.UpdateMatrix(2, identity);
    EXPECT_EQ(b.matrix.m[12], 0.0f);
}

// The parent's translation (0,5,0) is combined with the bone's own (1,0,0), so the result is
// (1,5,0).
TEST(Bone, ParentMatrixComesFirst)
{
    CZBone b;
    b.position = vec3_t(1, 0, 0);
    mat4_t parent;
    parent.Mat4Translate(0, 5, 0);
    b.UpdateMatrix(1, parent);
    ExpectVec(b.matrix.Matrix4GetTranslation(), 1, 5, 0);
}

TEST(Bone, EulerRoundTripAndPoles)
{
    const struct {
        vec3_t in, out;
    } cases[] = {
        {{10, 20, 30}, {10, 20, 30}},
        {{-45, 0, 0}, {-45, 0, 0}},
        {{0, 0, 170}, {0, 0, 170}},
        // At a pole z folds into x and the pitch is -+90.
        {{0, 90, 0}, {0, 90, 0}},
        {{0, -90, 0}, {0, -90, 0}},
        {{0, 90, 30}, {-30, 90, 0}},
    };
    // A fresh bone each time, so no rotation carries over between cases; angles must match within
    // 0.05 degrees.
    for (const auto& c : cases) {
        CZBone b;
        b.SetRotationDegrees(c.in);
        const vec3_t r = b.GetRotationDegrees();
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
        ExpectVec(r, c.out.x, c.out.y, c.out.z, 0.05f);
    }
    mat4_t m;
    // An m[2] of 0.998 is treated as a pole: the call returns false, sets z to 0 and y to -pi/2,
    // while the identity matrix returns true.
    m.m[2] = 0.998f;
    vec3_t a;
    EXPECT_FALSE(MatrixToEuler(m, a));
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_NEAR(a.y, -1.5707964f, 1e-6f);
    mat4_t id;
    EXPECT_TRUE(MatrixToEuler(id, a));
}

TEST(Bone, WriteXml)
{
    CZBone b;
    b.bone_id = 2;
    b.parent_bone = 0;
    b.radius = 1.5f;
    b.position = vec3_t(1, 2, 3);
    std::string out;
    // Numbers are written with four decimals, and each line ends in "\n\r".
    b.WriteXml(out);
    // A zero angle may come out as -0.
    for (size_t at; (at = out.find("\"-0.0000\"")) != std::string::npos;)
        out.erase(at + 1, 1);
    EXPECT_EQ(out, "<bone bone_id=\"2\" parent_bone_id=\"0\" radius=\"1.5000\" >\n\r"
                   "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                   "<center x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                   "<bbox x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                   "<rotation x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                   "<scale x=\"1.0000\" y=\"1.0000\" z=\"1.0000\" />\n\r"
                   "</bone>\n\r");
}

TEST(Position, BoneZeroBoxEnclosesTheOtherBones)
{
    // Chain 0 <- 1 <- 2; bone 0's own bbox (9,9,9) is overwritten by the box that encloses its
    // children.
    CZPosition p;
    p.SetBoneCount(3);
    p.bones[0].position = vec3_t(100, 0, 0);
    p.bones[0].bbox = vec3_t(9, 9, 9);
    p.bones[1].parent_bone = 0;
    p.bones[1].position = vec3_t(2, 0, 0);
    p.bones[1].radius = 1.0f;
    p.bones[2].parent_bone = 1;
    p.bones[2].position = vec3_t(0, 3, 0);
    p.bones[2].center = vec3_t(0, 0, 1);
    p.bones[2].radius = 0.5f;
    p.Update(1);
    EXPECT_EQ(p.scale_factor, 1.0f);
    // Translations add along the chain: x 100+2+0 = 102, y 0+0+3 = 3.
    ExpectVec(p.bones[2].matrix.Matrix4GetTranslation(), 102, 3, 0);
    // Bone 1 at (2,0,0) r 1; bone 2's centre at (2,3,1) r 0.5 in bone 0's
    // frame: x from 1 to 3, y from -1 to 3.5, z from -1 to 1.5.
    ExpectVec(p.bones[0].bbox, 1.0f, 2.25f, 1.25f);
    ExpectVec(p.bones[0].center, 2.0f, 1.25f, 0.25f);
    // The new radius is the length of the half-extent vector (1, 2.25, 1.25).
    EXPECT_NEAR(p.bones[0].radius, std::sqrt(1.0f + 2.25f * 2.25f + 1.25f * 1.25f), 1e-5f);
}

// A lone bone has no children to enclose, so its bbox and radius stay as set; a position with no
// bones ends with scale_factor 0.
TEST(Position, OneBoneKeepsItsBox)
{
    CZPosition p;
    p.SetBoneCount(1);
    p.bones[0].bbox = vec3_t(1, 2, 3);
    p.bones[0].radius = 7.0f;
    p.Update(1);
    ExpectVec(p.bones[0].bbox, 1, 2, 3);
    EXPECT_EQ(p.bones[0].radius, 7.0f);
    CZPosition none;
    none.Update(1);
    EXPECT_EQ(none.scale_factor, 0.0f);
}

// A parent index past the count (7) and a bone naming itself (2) both fall back to the identity,
// so only each bone's own position shows.
TEST(Position, BadParentIndicesUseTheIdentity)
{
    CZPosition p;
    p.SetBoneCount(3);
    p.bones[1].parent_bone = 7;
    p.bones[1].position = vec3_t(1, 0, 0);
    p.bones[2].parent_bone = 2; // itself
    p.bones[2].position = vec3_t(0, 1, 0);
    p.Update(1);
    p.Update(2);
    ExpectVec(p.bones[1].matrix.Matrix4GetTranslation(), 1, 0, 0);
    ExpectVec(p.bones[2].matrix.Matrix4GetTranslation(), 0, 1, 0);
}

// The part's root bone is placed under the owner's bone 1, giving world (10,0,0) + (0,0,5) +
// (1,0,0) = (11,0,5).
TEST(Position, PartFollowsItsOwnerBone)
{
    auto* obj = new CZGameObject;
    obj->SetBoneCount(2);
    obj->bones[0].position = vec3_t(10, 0, 0);
    obj->bones[1].parent_bone = 0;
    obj->bones[1].position = vec3_t(0, 0, 5);
    auto* part = new CZGameObject;
    part->SetBoneCount(1);
    part->bones[0].position = vec3_t(1, 0, 0);
    part->owner_bone_id = 1;
    obj->Attach(part);
    UpdateLinkTree(obj, 1);
    ExpectVec(part->bones[0].matrix.Matrix4GetTranslation(), 11, 0, 5);
    // Moving obj's root bone moves the part too on the next UpdateLinkTree, to (21,0,5).
    obj->bones[0].position = vec3_t(20, 0, 0);
    UpdateLinkTree(obj, 2);
    ExpectVec(part->bones[0].matrix.Matrix4GetTranslation(), 21, 0, 5);
    part->owner_bone_id = 9; // no such bone: the identity
    UpdateLinkTree(obj, 3);
    ExpectVec(part->bones[0].matrix.Matrix4GetTranslation(), 1, 0, 0);
    delete obj;
}

TEST(Position, WriteXml)
{
    CZPosition p;
    p.owner_bone_id = 1;
    p.SetBoneCount(1);
    const std::string out = p.WriteXml();
    // rfind with start 0 only matches at the very beginning, so this checks the exact prefix of
    // the output.
    EXPECT_EQ(out.rfind("<position owner_bone_id=\"1\" bonecount=\"1\" >\n\r<bones>\n\r<bone ", 0), 0u) << out;
    EXPECT_NE(out.find("</bone>\n\r</bones>\n\r</position>\n\r"), std::string::npos);
    EXPECT_EQ(out.find("<animations>"), std::string::npos); // none without animations
    // The local subclass overrides WriteXml, so the expected text shows where animation output
    // goes: between </bones> and </position>, wrapped in <animations>.
    class Written : public CZAniLink {
        std::string WriteXml() const override { return "<simple_ani />\n\r"; }
    };
    p.AttachAnimation(new Written);
    EXPECT_NE(p.WriteXml().find("</bones>\n\r<animations>\n\r<simple_ani />\n\r</animations>\n\r</position>"),
              std::string::npos);
}

TEST(Position, NamesAndBoneCountsAreBounded)
{
    // The log echo is turned off while bad input is logged, then turned back on at the end.
    SetLogEcho(false);
    CZPosition p;
    p.SetName("a name that is much longer than thirty-one characters");
    EXPECT_EQ(std::string(p.name).size(), 31u);
    // A count above kMaxBones or below zero leaves the position with no bones and a null array.
    p.SetBoneCount(kMaxBones + 1);
    EXPECT_EQ(p.bone_count, 0);
    EXPECT_EQ(p.bones, nullptr);
    p.SetBoneCount(-3);
    EXPECT_EQ(p.bone_count, 0);
    SetLogEcho(true);
}

TEST(GameObject, BoneFunctionsCheckTheIndex)
{
    CZGameObject obj;
    obj.SetBoneCount(2);
    vec3_t v(9, 9, 9);
    float r = 0;
    // With two bones, -1 and 2 lie just outside the valid range 0..1 on each side.
    for (int bad : {-1, 2}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(obj.SetBonePosition(bad, v));
        EXPECT_FALSE(obj.SetBoneRotation(bad, v));
        EXPECT_FALSE(obj.SetBoneScale(bad, v));
        EXPECT_FALSE(obj.SetBoneCenter(bad, v));
        EXPECT_FALSE(obj.GetBonePosition(bad, v));
        EXPECT_FALSE(obj.GetBoneRotation(bad, v));
        EXPECT_FALSE(obj.GetBoneScale(bad, v));
        EXPECT_FALSE(obj.GetBoneBBox(bad, r, v));
        EXPECT_FALSE(obj.SetBoneBBox(bad, 1.0f, v));
        // These two return nothing, so the check is that res and both bone positions are left
        // unchanged.
        obj.MoveBoneLocal(bad, v);
        vec3_t res(7, 7, 7);
        obj.GetBoneVector(bad, 0, res);
        ExpectVec(res, 7, 7, 7);
    }
    ExpectVec(v, 9, 9, 9);
    ExpectVec(obj.bones[0].position, 0, 0, 0);
    ExpectVec(obj.bones[1].position, 0, 0, 0);

    EXPECT_TRUE(obj.SetBonePosition(1, vec3_t(1, 2, 3)));
    EXPECT_TRUE(obj.GetBonePosition(1, v));
    ExpectVec(v, 1, 2, 3);
    EXPECT_TRUE(obj.SetBoneBBox(1, 2.5f, vec3_t(1, 1, 1)));
    EXPECT_TRUE(obj.GetBoneBBox(1, r, v));
    EXPECT_EQ(r, 2.5f);
    EXPECT_TRUE(obj.SetBoneRotation(0, vec3_t(0, 0, 90)));
    EXPECT_TRUE(obj.GetBoneRotation(0, v));
    ExpectVec(v, 0, 0, 90, 1e-3f);
}

TEST(GameObject, MoveBoneLocalAndBoneVectors)
{
    CZGameObject obj;
    obj.SetBoneCount(1);
    obj.SetBoneRotation(0, vec3_t(0, 0, 90));
    obj.bones[0].scale = vec3_t(3, 3, 3);
    obj.Update(1);
    // The offset is rotated by the bone's 90 degree turn about z but not multiplied by its scale
    // of 3: (2,0,0) becomes (0,2,0).
    obj.MoveBoneLocal(0, vec3_t(2, 0, 0)); // turned, not scaled
    ExpectVec(obj.bones[0].position, 0, 2, 0);
    vec3_t res;
    // Axis indices 0 to 2 read columns of the bone matrix as noted, so the scale of 3 shows in
    // their lengths.
    obj.GetBoneVector(0, 1, res);
    ExpectVec(res, 0, -3, 0); // (m0, m4, m8)
    obj.GetBoneVector(0, 2, res);
    ExpectVec(res, 3, 0, 0); // (m1, m5, m9)
    obj.GetBoneVector(0, 0, res);
    ExpectVec(res, 0, 0, 3); // (m2, m6, m10)
    res = vec3_t(5, 5, 5);
    // An axis index of 3 is out of range and leaves res untouched.
    obj.GetBoneVector(0, 3, res);
    ExpectVec(res, 5, 5, 5);
}

TEST(GameObject, AlignCopiesBoneZero)
{
    CZGameObject a, b, none;
    a.SetBoneCount(1);
    b.SetBoneCount(2);
    b.bones[0].position = vec3_t(4, 5, 6);
    b.SetBoneRotation(0, vec3_t(0, 30, 0));
    // Align copies b's bone 0 position and rotation onto a's bone 0, and ignores b's second bone.
    a.Align(&b);
    ExpectVec(a.bones[0].position, 4, 5, 6);
    EXPECT_EQ(a.bones[0].rotation.y, b.bones[0].rotation.y);
    // An object with no bones or a null pointer, on either side, leaves everything as it was.
    a.Align(&none); // no bones: nothing
    a.Align(nullptr);
    none.Align(&b);
    ExpectVec(a.bones[0].position, 4, 5, 6);
}

TEST(GameObject, CloneCopiesFieldsNotParts)
{
    CZGameObject src;
    src.SetName("orc");
    src.SetBoneCount(2);
    src.bones[1].radius = 3.0f;
    src.class_id = 204;
    src.superclass_id = 2;
    src.object_flags = OBJFLAG_OCCLUDER;
    src.room_ids[3] = 8;
    src.extra_word = 42;
    src.selectable = 1;
    src.group = 4;
    src.owner_bone_id = 1;
    src.scale_factor = 0.5f;
    src.Attach(new CZLink);
    src.AttachAnimation(new CZAniLink);
    // The clone is owned through the CZLink base and must be turned back with AsGameObject.
    std::unique_ptr<CZLink> copy(src.Clone());
    CZGameObject* c = copy->AsGameObject();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "orc");
    EXPECT_EQ(c->bone_count, 2);
    EXPECT_EQ(c->bones[1].radius, 3.0f);
    // The bones are copied into a new array, not shared with src.
    EXPECT_NE(c->bones, src.bones);
    EXPECT_EQ(c->class_id, 204);
    EXPECT_EQ(c->superclass_id, 2);
    EXPECT_EQ(c->object_flags, OBJFLAG_OCCLUDER);
    EXPECT_EQ(c->room_ids[3], 8);
    // Only room_ids[3] was set on src, so slot 0 keeps the value -1.
    EXPECT_EQ(c->room_ids[0], -1);
    EXPECT_EQ(c->extra_word, 42u);
    EXPECT_EQ(c->selectable, 1);
    EXPECT_EQ(c->group, 4);
    EXPECT_EQ(c->owner_bone_id, 1);
    EXPECT_EQ(c->scale_factor, 0.5f);
    // The attached link, animation list and controller are not copied, and the clone gets its own
    // object_id.
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->animations, nullptr);
    EXPECT_EQ(c->controller, nullptr);
    EXPECT_NE(c->object_id, src.object_id);
}
