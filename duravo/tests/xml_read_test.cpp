// Reading bones, positions and vectors from scene-file elements.

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/position.h"
#include "core/xml_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A parsed document that keeps its text alive.
struct Doc {
    // The parser is handed the buffer's data, and buffer is declared before tree, so the text is
    // destroyed only after the tree that was parsed from it.
    explicit Doc(const std::string& text) : buffer(text.begin(), text.end())
    {
        // The characters are copied without a terminator, so one is appended before the buffer is
        // passed to the parser as a C string.
        buffer.push_back('\0');
        tree.Parse(buffer.data());
    }
    CZXmlNode* Root() { return tree.GetRoot(); }

    std::vector<char> buffer;
    CZXmlTree tree;
};

// Compares each component within eps; the rotation checks pass a looser 1e-3 because those angles
// come back through GetRotationDegrees.
void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = 1e-4f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// An animation made by a registered reader; it remembers its element's name.
class TaggedAnimation : public CZAniLink {
public:
    explicit TaggedAnimation(std::string t) : tag(std::move(t)) {}
    std::string tag;
};

} // namespace

// ReadXmlVector is read from the root element itself, and the scaled attributes override the plain
// ones: in the third case x=7 gives way to ix=512, which is 512/1024 = 0.5, and z=4 gives way to
// iz=-1024, which is -1.
TEST(XmlVector, ReadsPlainAndScaledAttributes)
{
    const struct {
        const char* text;
        vec3_t v;
    } cases[] = {
        {"<p x=\"1.5\" y=\"-2\" z=\"3\"/>", {1.5f, -2, 3}},
        {"<p ix=\"512\" y=\"1\"/>", {0.5f, 1, 0}},
        {"<p x=\"7\" ix=\"512\" iz=\"-1024\" z=\"4\"/>", {0.5f, 0, -1}},
        {"<p/>", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Doc doc(c.text);
        ExpectVec(ReadXmlVector(doc.Root()), c.v.x, c.v.y, c.v.z);
    }
    // ReadXmlVectorNamed checks the element's own name, not a child's; on a mismatch out keeps its
    // 9, 9, 9, and on a match it is filled with missing components left at 0.
    Doc doc("<center x=\"1\"/>");
    vec3_t out(9, 9, 9);
    EXPECT_FALSE(ReadXmlVectorNamed(out, doc.Root(), "position"));
    ExpectVec(out, 9, 9, 9);
    EXPECT_TRUE(ReadXmlVectorNamed(out, doc.Root(), "center"));
    ExpectVec(out, 1, 0, 0);
    EXPECT_EQ(WriteXmlVector("size", vec3_t(1, 0.5f, -2)), "<size x=\"1.0000\" y=\"0.5000\" z=\"-2.0000\" />\n\r");
}

TEST(BoneXml, ReadsAttributesAndChildren)
{
    // Scalars come from the bone element's attributes and vectors from named children; the
    // unrecognised <other> child must leave the checked fields alone.
    Doc doc("<bone bone_id=\"2\" parent_bone_id=\"1\" radius=\"3.5\">"
            "<position x=\"1\" y=\"2\" z=\"3\"/><center x=\"0.5\"/><bbox x=\"1\" y=\"1\" z=\"2\"/>"
            "<rotation x=\"0\" y=\"0\" z=\"90\"/><scale x=\"2\" y=\"2\" z=\"2\"/><other x=\"5\"/></bone>");
    CZBone b;
    b.ReadXml(doc.Root());
    EXPECT_EQ(b.bone_id, 2);
    EXPECT_EQ(b.parent_bone, 1);
    EXPECT_EQ(b.radius, 3.5f);
    ExpectVec(b.position, 1, 2, 3);
    ExpectVec(b.center, 0.5f, 0, 0);
    ExpectVec(b.bbox, 1, 1, 2);
    ExpectVec(b.scale, 2, 2, 2);
    ExpectVec(b.GetRotationDegrees(), 0, 0, 90, 1e-3f);
    // Written and read back, the bone is the same.
    std::string text;
    // WriteXml appends the bone's text; parsing it again must give back the id, parent, position
    // and the 90 degree turn.
    b.WriteXml(text);
    Doc again(text);
    CZBone c;
    c.ReadXml(again.Root());
    EXPECT_EQ(c.bone_id, 2);
    EXPECT_EQ(c.parent_bone, 1);
    ExpectVec(c.position, 1, 2, 3);
    ExpectVec(c.GetRotationDegrees(), 0, 0, 90, 1e-3f);

    // With no attributes or children the bone keeps its defaults: no parent (-1), unit scale and a
    // rotation with w = 1.
    Doc empty("<bone/>");
    CZBone d;
    d.ReadXml(empty.Root());
    EXPECT_EQ(d.parent_bone, -1);
    ExpectVec(d.scale, 1, 1, 1);
    EXPECT_EQ(d.rotation.w, 1.0f);
}

class PositionXml : public ::testing::Test {
protected:
    // Each reader returns a TaggedAnimation for its tag and checks that it is called with an
    // element of that name; log echo is off for the test.
    void SetUp() override
    {
        SetLogEcho(false);
        for (const char* tag : {"simple_ani", "manual_control", "uv_animation"})
            RegisterAnimationReader(tag, [tag](CZPosition* owner, CZXmlNode* element) {
                EXPECT_TRUE(element->GetName() == tag);
                return new TaggedAnimation(tag);
            });
    }
    // Passing nullptr removes each reader, so later tests start with none of these tags
    // registered.
    void TearDown() override
    {
        for (const char* tag : {"simple_ani", "manual_control", "uv_animation"})
            RegisterAnimationReader(tag, nullptr);
        SetLogEcho(true);
    }
};

TEST_F(PositionXml, ReadsBonesAndAnimationsInOrder)
{
    // Bones go to the slot named by bone_id, not by document order: with a count of 3, only ids 0
    // to 2 are kept, so id 2 fills slot 2 (x=5), id 0 fills slot 0 (y=4) and slot 1 stays a
    // default bone.
    Doc doc("<position owner_bone_id=\"1\" bonecount=\"3\">"
            "<bones><bone bone_id=\"2\" parent_bone_id=\"0\"><position x=\"5\"/></bone>"
            "<bone bone_id=\"3\"><position x=\"9\"/></bone>"   // equal to the count: dropped
            "<bone bone_id=\"-1\"><position x=\"9\"/></bone>"  // negative: dropped
            "<bone bone_id=\"0\"><position y=\"4\"/></bone></bones>"
            "<animations><uv_animation/><splineanimation/><simple_ani speed=\"1\"/>"
            "<unknown_kind/><manual_control/></animations></position>");
    CZGameObject obj;
    obj.ReadXml(doc.Root());
    EXPECT_EQ(obj.owner_bone_id, 1);
    ASSERT_EQ(obj.bone_count, 3);
    ExpectVec(obj.bones[0].position, 0, 4, 0);
    ExpectVec(obj.bones[1].position, 0, 0, 0); // no element: default bone
    EXPECT_EQ(obj.bones[1].parent_bone, -1);
    ExpectVec(obj.bones[2].position, 5, 0, 0);
    EXPECT_EQ(obj.bones[2].parent_bone, 0);
    std::vector<std::string> tags;
    // Animations are expected in document order, each owned by the object; only TaggedAnimation
    // readers are registered here, so the cast holds for each link.
    for (CZAniLink* a = obj.animations; a; a = a->next) {
        tags.push_back(static_cast<TaggedAnimation*>(a)->tag);
        EXPECT_EQ(a->owner, &obj);
    }
    // splineanimation has no reader registered here: skipped.
    EXPECT_EQ(tags, (std::vector<std::string>{"uv_animation", "simple_ani", "manual_control"}));
    // Clearing a tag that was never registered is reported as false.
    EXPECT_FALSE(RegisterAnimationReader("not_an_animation", nullptr));
}

TEST_F(PositionXml, NoBonesMeansNoAnimations)
{
    // A zero, missing, negative or very large bonecount each leaves no bones and no bone array,
    // and the animations block is then not read at all.
    for (const char* text : {"<position bonecount=\"0\"><animations><simple_ani/></animations></position>",
                             "<position><animations><simple_ani/></animations></position>",
                             "<position bonecount=\"-4\"><animations><simple_ani/></animations></position>",
                             "<position bonecount=\"99999999\"><animations><simple_ani/></animations></position>"}) {
        SCOPED_TRACE(text);
        Doc doc(text);
        CZPosition p;
        p.ReadXml(doc.Root());
        EXPECT_EQ(p.bone_count, 0);
        EXPECT_EQ(p.bones, nullptr);
        EXPECT_EQ(p.animations, nullptr);
    }
}

TEST_F(PositionXml, WrittenPositionReadsBack)
{
    CZPosition src;
    src.owner_bone_id = 2;
    // SetBoneCount(2) allocates both bones; only bone 1 is filled in, with its rotation given in
    // degrees.
    src.SetBoneCount(2);
    src.bones[1].bone_id = 1;
    src.bones[1].parent_bone = 0;
    src.bones[1].position = vec3_t(1, 2, 3);
    src.bones[1].radius = 0.25f;
    src.bones[1].SetRotationDegrees(10, 20, 30);
    // WriteXml returns the whole element as text, which is parsed and read into a fresh position.
    Doc doc(src.WriteXml());
    CZPosition copy;
    copy.ReadXml(doc.Root());
    EXPECT_EQ(copy.owner_bone_id, 2);
    ASSERT_EQ(copy.bone_count, 2);
    ExpectVec(copy.bones[1].position, 1, 2, 3);
    EXPECT_EQ(copy.bones[1].radius, 0.25f);
    ExpectVec(copy.bones[1].GetRotationDegrees(), 10, 20, 30, 1e-3f);
}
