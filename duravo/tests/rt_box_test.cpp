// The render-target box on the recording fakes: the reflection matrix and
// the mirror plane from the owner's placement, reading the element (target,
// sub-view, names, their cap and a target that cannot be made), writing it
// back and the round trip, the names resolved in the scene, and the part
// reader of the scene's object reader.
#include "duravo/rt_box.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/object_reader.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace viewtest;
using fakegl::Call;

namespace {

// Applies the matrix to a point, so each case reads as "where the mirror sends this point".
vec3_t Reflect(const mat4_t& m, const vec3_t& p) { return p.Transform(m); }

// Checks each coordinate to within 1e-4, loose enough for the float rounding of a reflection built
// from a unit normal.
void ExpectVec(const vec3_t& got, const vec3_t& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST(RenderTargetBoxMathTest, ReflectionAboutAPlane)
{
    const float s = std::sqrt(0.5f);
    // Each plane is (a, b, c, d) with a*x + b*y + c*z + d = 0. For example, {0, 0, 1, -5} is z =
    // 5, so the point (1, 2, 7), 2 above it, maps to (1, 2, 3), 2 below it.
    const struct {
        plane_t plane;
        vec3_t point, image;
    } cases[] = {
        {{0, 0, 1, 0}, {1, 2, 3}, {1, 2, -3}},        // the ground plane
        {{0, 0, 1, -5}, {1, 2, 7}, {1, 2, 3}},        // z = 5
        {{1, 0, 0, 2}, {0, 4, 1}, {-4, 4, 1}},        // x = -2
        {{s, s, 0, 0}, {1, 0, 9}, {0, -1, 9}},        // the diagonal x = -y
        {{0, -1, 0, 3}, {5, 3, 5}, {5, 3, 5}},        // a point on the plane y = 3
    };
    for (const auto& c : cases) {
        mat4_t m;
        MultiplyByReflection(m, c.plane);
        ExpectVec(Reflect(m, c.point), c.image, "image");
        // Reflecting twice gives the point back.
        mat4_t twice = m;
        // Multiplying by the same reflection a second time gives R * R, the identity, so the point
        // must come back unchanged.
        MultiplyByReflection(twice, c.plane);
        ExpectVec(Reflect(twice, c.point), c.point, "twice");
    }
    // The product is matrix x R: a translation applied after the reflection.
    mat4_t m;
    m.MatrixSetTranslation(vec3_t(10, 0, 0));
    // The product is T * R, so (1, 2, 3) is first reflected to (1, 2, -3) and then moved 10 along
    // x, giving (11, 2, -3).
    MultiplyByReflection(m, plane_t{0, 0, 1, 0});
    ExpectVec(Reflect(m, vec3_t(1, 2, 3)), vec3_t(11, 2, -3), "translated");
}

// Boxes on objects of the fakes' scene.
class RenderTargetBoxTest : public ViewFixture {
protected:
    void TearDown() override
    {
        // Destroys the test's objects before the base fixture tears down its own state.
        objects.clear();
        ViewFixture::TearDown();
    }

    // An object `name` at `at`, rotated by Euler angles, with a box; the
    // object is kept by the test.
    CZRenderTargetBox* Box(const char* name, const vec3_t& at, const vec3_t& angles = vec3_t())
    {
        CZGameObject* o = MakeObject(name, at, vec3_t(1, 1, 1));
        o->bones[0].SetRotationDegrees(angles);
        o->bones[0].UpdateMatrix(1, mat4_t());
        // The box takes the object as its owner and is attached to it, so the box's placement
        // comes from this object's bone matrix.
        auto* box = new CZRenderTargetBox(o);
        o->Attach(box);
        objects.emplace_back(o);
        return box;
    }
    // Reads an element's text into the box.
    bool Read(CZRenderTargetBox* box, const std::string& xml)
    {
        // The text is kept as a member so that the buffer given to Parse lives as long as the
        // tree.
        text = xml;
        tree.Free();
        // If parsing fails, the expectation below reports it, and the box reader is still called
        // with a null root.
        CZXmlNode* root = tree.Parse(text.data()) ? tree.GetRoot() : nullptr;
        EXPECT_NE(root, nullptr);
        return ReadRenderTargetBox(box, root);
    }

    std::string text;
    CZXmlTree tree;
    std::vector<std::unique_ptr<CZGameObject>> objects;
};

TEST_F(RenderTargetBoxTest, ThePlaneIsTheOwnersXYPlaneAndFollowsIt)
{
    CZRenderTargetBox* box = Box("mirror", vec3_t(0, 0, 5));
    // A new box: no plane yet, the identity.
    EXPECT_EQ(box->plane.c, 0.0f);
    EXPECT_EQ(box->mirror_matrix.m[10], 1.0f);
    // The plane appears only on Update. With the owner at z = 5 it is z = 5 (c = 1, d = -5), so
    // (3, 4, 8), 3 above, reflects to (3, 4, 2).
    box->Update(1);
    EXPECT_NEAR(box->plane.c, 1.0f, 1e-6f);
    EXPECT_NEAR(box->plane.d, -5.0f, 1e-5f);
    ExpectVec(Reflect(box->mirror_matrix, vec3_t(3, 4, 8)), vec3_t(3, 4, 2), "above the mirror");

    // Turning the owner moves the plane on the next update: tilted 90 degrees
    // about x the mirror's normal is the owner's z axis, now -y.
    CZGameObject* owner = objects.back().get();
    owner->bones[0].SetRotationDegrees(vec3_t(90, 0, 0));
    owner->bones[0].position = vec3_t(0, 2, 0);
    owner->bones[0].UpdateMatrix(1, mat4_t());
    // The owner's z axis after the turn is ±y, and the test allows either sign. The plane goes
    // through (0, 2, 0), so (1, 5, 1), 3 from y = 2, reflects to (1, -1, 1).
    const vec3_t z = owner->bones[0].matrix.Mat4RotateVector(0, 0, 1);
    box->Update(2);
    EXPECT_NEAR(box->plane.a, z.x, 1e-5f);
    EXPECT_NEAR(box->plane.b, z.y, 1e-5f);
    EXPECT_NEAR(box->plane.c, z.z, 1e-5f);
    EXPECT_NEAR(std::fabs(box->plane.b), 1.0f, 1e-5f);
    ExpectVec(Reflect(box->mirror_matrix, vec3_t(1, 5, 1)), vec3_t(1, -1, 1), "in front of the turned mirror");
}

TEST_F(RenderTargetBoxTest, ADefaultElementMakesA256TargetAndItsSubView)
{
    CZRenderTargetBox* box = Box("pool", vec3_t(0, 0, 1));
    // An empty element gives size 256 and clip 0. The target is named after the owner with
    // "_render_target", and the object list flag stays 0 because no names were read.
    ASSERT_TRUE(Read(box, "<rt_box/>"));
    EXPECT_EQ(box->size, 256);
    EXPECT_EQ(box->clip, 0);
    ASSERT_NE(box->sub_view, nullptr);
    EXPECT_EQ(box->sub_view->renderTarget->name, "pool_render_target");
    EXPECT_EQ(box->sub_view->renderTarget->width, 256);
    EXPECT_EQ(box->sub_view->renderTarget->height, 256);
    EXPECT_TRUE(box->sub_view->renderTarget->IsReady());
    EXPECT_EQ(box->sub_view->ownerBox, box);
    EXPECT_EQ(box->sub_view->ownObjectList, 0);
    // The recording fake saw a glFrontFace(GL_CW) call while the element was read.
    EXPECT_TRUE(gl.Has(Call("glFrontFace", GL_CW)));
    // The plane is there at once, and drawing is back in the window.
    EXPECT_NEAR(box->plane.d, -1.0f, 1e-5f);
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    // A clip of 0 and an empty name list are left out of the written text, and every written line
    // ends in "\n\r".
    EXPECT_EQ(box->WriteXml(), "<rt_box size=\"256\"/>\n\r");
}

TEST_F(RenderTargetBoxTest, ReadingGoesBackToTheTargetThatWasCurrent)
{
    View().renderTarget->MakeCurrent();
    ASSERT_EQ(CurrentRenderTarget(), View().renderTarget);
    CZRenderTargetBox* box = Box("pool", vec3_t());
    ASSERT_TRUE(Read(box, "<rt_box size=\"64\" clip=\"1\"/>"));
    EXPECT_EQ(box->sub_view->renderTarget->width, 64);
    // After reading, the current target is again the one that was current before, not the box's
    // new target.
    EXPECT_EQ(CurrentRenderTarget(), View().renderTarget);
}

TEST_F(RenderTargetBoxTest, ElementsWrittenBack)
{
    const struct {
        const char* in;
        int32_t size;
        bool subView;
        const char* out;
    } cases[] = {
        {"<rt_box clip=\"0\"/>", 256, true, "<rt_box size=\"256\"/>\n\r"},
        {"<rt_box size=\"128\" clip=\"3\"/>", 128, true, "<rt_box size=\"128\" clip=\"1\"/>\n\r"},
        {"<rt_box size=\"32\" clip=\"-2\"><objects></objects></rt_box>", 32, true, "<rt_box size=\"32\"/>\n\r"},
        {"<rt_box size=\"0\"><objects><object name=\"a\"/></objects></rt_box>", 0, false,
         "<rt_box size=\"0\">\n\r<objects>\n\r<object name=\"a\"/>\n\r</objects>\n\r</rt_box>\n\r"},
        {"<rt_box size=\"-5\" clip=\"1\"/>", -5, false, "<rt_box size=\"-5\" clip=\"1\"/>\n\r"},
    };
    for (const auto& c : cases) {
        CZRenderTargetBox* box = Box("m", vec3_t());
        EXPECT_TRUE(Read(box, c.in)) << c.in;
        EXPECT_EQ(box->size, c.size) << c.in;
        EXPECT_EQ(box->sub_view != nullptr, c.subView) << c.in;
        EXPECT_EQ(box->WriteXml(), c.out) << c.in;
    }
}

TEST_F(RenderTargetBoxTest, NamesRoundTripEscapedInOrder)
{
    CZRenderTargetBox* box = Box("mirror", vec3_t());
    const std::string xml = "<rt_box size=\"16\" clip=\"1\">\n\r<objects>\n\r"
                            "<object name=\"hero\"/>\n\r<object/>\n\r<object name=\"a&quot;b &amp; &lt;c&gt;\"/>\n\r"
                            "<ignored name=\"x\"/>\n\r<object name=\"tree\"/>\n\r</objects>\n\r</rt_box>\n\r";
    // The object with no name and the element that is not an object are both skipped, so three
    // names remain. The entities are decoded on reading and escaped again on writing.
    ASSERT_TRUE(Read(box, xml));
    ASSERT_EQ(box->object_count, 3u);
    EXPECT_EQ(box->names, (std::vector<std::string>{"hero", "a\"b & <c>", "tree"}));
    // The flag becomes 1 once the box has names of its own.
    EXPECT_EQ(box->sub_view->ownObjectList, 1);
    const std::string written = box->WriteXml();
    EXPECT_EQ(written, "<rt_box size=\"16\" clip=\"1\">\n\r<objects>\n\r<object name=\"hero\"/>\n\r"
                       "<object name=\"a&quot;b &amp; &lt;c&gt;\"/>\n\r<object name=\"tree\"/>\n\r"
                       "</objects>\n\r</rt_box>\n\r");
    // Read again, written again: the same text and names.
    CZRenderTargetBox* again = Box("mirror2", vec3_t());
    ASSERT_TRUE(Read(again, written));
    EXPECT_EQ(again->names, box->names);
    EXPECT_EQ(again->clip, 1);
    EXPECT_EQ(again->WriteXml(), written);
}

TEST_F(RenderTargetBoxTest, TheNameListStopsAt128WithALogLine)
{
    std::string xml = "<rt_box size=\"0\"><objects>";
    for (int i = 0; i < 130; ++i)
        xml += "<object name=\"o" + std::to_string(i) + "\"/>";
    xml += "</objects></rt_box>";
    CZRenderTargetBox* box = Box("hall", vec3_t());
    testing::internal::CaptureStderr();
    // Echo is turned on so that the log line reaches the captured stderr.
    SetLogEcho(true);
    EXPECT_TRUE(Read(box, xml));
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    // Of 130 names only the first 128 are kept, so the last kept name is o127.
    EXPECT_EQ(box->object_count, 128u);
    ASSERT_EQ(box->names.size(), 128u);
    EXPECT_EQ(box->names.back(), "o127");
    EXPECT_NE(log.find("rt_box of hall: more than 128 objects, the rest are skipped"), std::string::npos) << log;
    // A second "more than" after the first would mean the cap was reported more than once.
    EXPECT_EQ(log.find("more than", log.find("more than") + 1), std::string::npos) << "reported once";
}

TEST_F(RenderTargetBoxTest, ATargetThatCannotBeMadeLeavesNoSubViewButKeepsTheNames)
{
    // The fake reports an incomplete framebuffer, so the target cannot be made. The status is
    // restored after reading so that later steps see a complete framebuffer again.
    gl.framebufferStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    CZRenderTargetBox* box = Box("glass", vec3_t());
    testing::internal::CaptureStderr();
    SetLogEcho(true);
    // A failed target makes the read return false, yet the names are still kept and written back,
    // and no target is left current.
    EXPECT_FALSE(Read(box, "<rt_box size=\"64\"><objects><object name=\"x\"/></objects></rt_box>"));
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    gl.framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    EXPECT_EQ(box->sub_view, nullptr);
    // The log echo shows the line in UTF-8.
    EXPECT_NE(log.find("Ошибка при создании динамической текстуры"), std::string::npos) << log;
    EXPECT_EQ(box->names, std::vector<std::string>{"x"});
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    EXPECT_EQ(box->WriteXml(), "<rt_box size=\"64\">\n\r<objects>\n\r<object name=\"x\"/>\n\r</objects>\n\r</rt_box>\n\r");
}

TEST_F(RenderTargetBoxTest, NamesResolveOnceAndADeletedObjectReadsAsNull)
{
    CZGameObject* hero = scene->AddDynamic(MakeObject("hero", vec3_t(0, 0, 20), vec3_t(1, 1, 1)));
    CZGameObject* rock = scene->AddDynamic(MakeObject("rock", vec3_t(0, 0, 20), vec3_t(1, 1, 1)));
    CZRenderTargetBox* box = Box("mirror", vec3_t());
    ASSERT_TRUE(Read(box, "<rt_box size=\"0\"><objects><object name=\"hero\"/><object name=\"ghost\"/>"
                          "<object name=\"rock\"/></objects></rt_box>"));
    // Names are not resolved while reading. The first Update looks them up once and sets resolved.
    EXPECT_EQ(box->objects[0], nullptr);
    box->Update(1);
    EXPECT_EQ(box->resolved, 1);
    EXPECT_EQ(box->objects[0], hero);
    // "ghost" is not in the scene at that first Update, so its slot stays null.
    EXPECT_EQ(box->objects[1], nullptr);
    EXPECT_EQ(box->objects[2], rock);
    // A "ghost" appearing later is not looked up again.
    scene->AddDynamic(MakeObject("ghost", vec3_t(), vec3_t(1, 1, 1)));
    // Adding "ghost" now does not fill its slot, because the names are not looked up again.
    // Deleting "rock" makes its slot read as null on the next Update.
    rock->LinkDelete();
    box->Update(2);
    EXPECT_EQ(box->objects[0], hero);
    EXPECT_EQ(box->objects[1], nullptr);
    EXPECT_EQ(box->objects[2], nullptr);
}

TEST_F(RenderTargetBoxTest, TheObjectReaderMakesABoxForTheElement)
{
    // Registers the box as the part reader for "rt_box" elements in the scene's object reader.
    RegisterRenderTargetBoxReader();
    std::string xml = "<object name=\"lake\"><position><bones><bone><position x=\"0\" y=\"0\" z=\"3\"/></bone>"
                      "</bones></position><rt_box size=\"32\" clip=\"2\"><objects><object name=\"hero\"/>"
                      "</objects></rt_box></object>";
    CZXmlTree t;
    ASSERT_NE(t.Parse(xml.data()), nullptr);
    CZGameObject* lake = ReadObject(scene->scene, t.GetRoot(), OBJLIST_STATIC);
    // The "rt_box" reader is reset to an empty one before the assertions, so it stays reset even
    // when an assertion fails and returns early.
    RegisterPartReader("rt_box", PartReader{});
    ASSERT_NE(lake, nullptr);
    // The box is found by walking the object's chain of attached links for the render-target
    // class.
    CZLink* part = lake->next;
    while (part && part->GetObjectClass() != OBJ_RT_BOX)
        part = part->next;
    ASSERT_NE(part, nullptr);
    auto* box = static_cast<CZRenderTargetBox*>(part);
    EXPECT_EQ(box->parent, lake);
    ASSERT_NE(box->sub_view, nullptr);
    EXPECT_EQ(box->sub_view->renderTarget->name, "lake_render_target");
    // A clip of 2 in the element is kept as 1.
    EXPECT_EQ(box->clip, 1);
    EXPECT_EQ(box->names, std::vector<std::string>{"hero"});
}

} // namespace
