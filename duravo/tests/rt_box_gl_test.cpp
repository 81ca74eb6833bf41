// A floor mirror on the real GL of the test's display (Mesa llvmpipe under
// Xvfb): a render-target box read from its element renders the listed object
// reflected about the mirror's plane into its target, and the mirror's mesh
// shows that image. The camera looks straight down on the mirror, so the
// reflection of an object hanging above it lies on the same side as the
// object, nearer the centre of the image (it is farther away). The frame is
// written as a PNG into the build folder ("test-frames") for a look.
#include "core/xml.h"
#include "duravo/rt_box.h"
#include "duravo/tests/scene_gl_fixture.h"
#include "render/image_tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace viewtest;

namespace {

const char* const kShaders = R"(<shaders_setup>
  <shader name="flat" no_light="1" two_side="1" />
  <shader name="mirror" flags="8" no_light="1" />
</shaders_setup>
)";

std::string PlainTga(uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 16; ++i)
        bgra.insert(bgra.end(), {b, g, r, 255});
    const std::vector<uint8_t> file = EncodeTgaBgra(4, 4, bgra.data());
    return std::string(file.begin(), file.end());
}

class RenderTargetBoxGLTest : public SceneGLFixture {
protected:
    void SetUp() override
    {
        SceneGLFixture::SetUp();
        if (!Ready())
            return;
        env_.WriteFile("shaders/shader_setup.xml", kShaders);
        env_.WriteFile("white.tga", PlainTga(255, 255, 255));
        env_.WriteFile("red.tga", PlainTga(0, 0, 255));
        env_.WriteFile("m_mirror.MAT.TXT", "diffuse_map white\nshader mirror\n");
        env_.WriteFile("m_red.MAT.TXT", "diffuse_map red\nshader flat\n");
    }
};

TEST_F(RenderTargetBoxGLTest, TheMirrorShowsTheObjectReflectedOnItsSide)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    InstallSceneServices();

    // A red square hanging 20 above the mirror, left of the centre.
    CZGameObject* red = MakeObject("red", vec3_t(-25, 0, 20), vec3_t(5, 5, 1));
    AddQuad(red, -30, -5, -20, 5, 20, Material("m_red"));
    scene_->AddDynamic(red);

    // The mirror: 100 x 100 on the plane z = 0, facing up; its box lists the
    // red square, and its mesh shows the box's image.
    CZGameObject* mirror = MakeObject("mirror", vec3_t(0, 0, 0), vec3_t(50, 50, 1));
    mirror->bones[0].scale = vec3_t(50, 50, 1);
    mirror->bones[0].UpdateMatrix(1, mat4_t());
    TestLod* glass = AddQuad(mirror, -50, -50, 50, 50, 0, Material("m_mirror"));
    std::strcpy(glass->rt_box, "mirror");
    auto* box = new CZRenderTargetBox(mirror);
    mirror->Attach(box);
    std::string xml = "<rt_box size=\"256\" clip=\"1\"><objects><object name=\"red\"/></objects></rt_box>";
    CZXmlTree tree;
    ASSERT_NE(tree.Parse(xml.data()), nullptr);
    ASSERT_TRUE(ReadRenderTargetBox(box, tree.GetRoot())) << env_.Log();
    ASSERT_NE(box->sub_view, nullptr);
    box->sub_view->clearColor[0] = 0.0f; // a black background in the mirror
    box->sub_view->clearColor[1] = 0.0f;
    box->sub_view->clearColor[2] = 0.0f;
    scene_->AddStatic(mirror);

    Frame();
    const Image image = Frame();
    WritePng(FramePath("rt_box_mirror"), image);
    EXPECT_EQ(box->objects[0], red);
    EXPECT_EQ(box->last_frame, 3u);

    // Unlit materials show half their texture: the red square is (128, 0, 0)
    // seen directly.
    const std::vector<int> direct = At(image, -25, 0, 20);
    EXPECT_GT(direct[0], 100);
    EXPECT_LT(direct[1], 30);
    // Its reflection, 20 below the mirror: on the left as well, red, and
    // nearer the centre than the square itself.
    for (float x : {-29.0f, -25.0f, -21.0f}) {
        const std::vector<int> reflected = At(image, x, 0, -20);
        EXPECT_GT(reflected[0], 100) << "reflection at " << x << ": " << reflected[0] << "," << reflected[1] << ","
                                     << reflected[2];
        EXPECT_LT(reflected[1], 30);
    }
    // Nothing on the right side of the mirror, nor above or below the
    // reflection, nor at the centre: the sub-view's black.
    for (auto [x, y] : {std::pair{25.0f, 0.0f}, {-25.0f, 12.0f}, {-25.0f, -12.0f}, {0.0f, 0.0f}, {40.0f, 40.0f}}) {
        const std::vector<int> other = At(image, x, y, -20);
        EXPECT_LT(other[0], 30) << "at " << x << "," << y << ": " << other[0] << "," << other[1] << "," << other[2];
        EXPECT_LT(other[1], 30);
    }
    // Outside the mirror: the main view's sky, so nothing of the sub-view's
    // clip plane leaked into the rest of the frame.
    EXPECT_GT(At(image, -62, 0, 0)[2], 200);
    EXPECT_GT(At(image, 62, 0, 0)[2], 200);
    ScenePorts().Reset();
}

} // namespace
