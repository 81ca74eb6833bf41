// The whole frame on the real GL of the test's display (Mesa llvmpipe under
// Xvfb): a scene of meshes made in code, with materials and textures read
// from files, drawn by the main view and presented through the sample's
// post-processing copy chain; the window's image is compared with what the
// scene must look like, within a tolerance. Frames are also written as PNG
// files into the build folder ("test-frames") for a look.
#include "duravo/tests/scene_gl_fixture.h"
#include "render/image_tga.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace viewtest;

namespace {

const char* const kShaders = R"(<shaders_setup>
  <shader name="default" />
  <shader name="glass" sort="1" no_light="1" two_side="1" />
  <shader name="ground" shadow_receive="1" />
</shaders_setup>
)";

// A texture of w x h texels from a function giving BGRA.
template <typename F>
std::string TgaOf(uint32_t w, uint32_t h, F texel)
{
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> c = texel(x, y);
            std::memcpy(&bgra[(size_t(y) * w + x) * 4], c.data(), 4);
        }
    const std::vector<uint8_t> file = EncodeTgaBgra(w, h, bgra.data());
    return std::string(file.begin(), file.end());
}

class FrameGLTest : public SceneGLFixture {
protected:
    void SetUp() override
    {
        SceneGLFixture::SetUp();
        if (!Ready())
            return;
        env_.WriteFile("shaders/shader_setup.xml", kShaders);
        WriteAssets();
        rendertest::SetVar("r_shadows", 1);
    }

    void WriteAssets()
    {
        // Four quadrants: red, green, blue, yellow.
        env_.WriteFile("quadrants.tga", TgaOf(2, 2, [](uint32_t x, uint32_t y) {
                           static const std::array<uint8_t, 4> c[4] = {
                               {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 255, 255}};
                           return c[y * 2 + x];
                       }));
        env_.WriteFile("white.tga", TgaOf(4, 4, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{255, 255, 255, 255}; }));
        env_.WriteFile("red_half.tga", TgaOf(4, 4, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{0, 0, 255, 128}; }));
        env_.WriteFile("blue_half.tga", TgaOf(4, 4, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{255, 0, 0, 128}; }));
        env_.WriteFile("m_tex.MAT.TXT", "diffuse_map quadrants\nshader default\ntiling_u 3\ntiling_v 3\n");
        env_.WriteFile("m_lit.MAT.TXT", "diffuse_map white\nshader default\n");
        env_.WriteFile("m_unlit.MAT.TXT", "diffuse_map white\nlight_map white\nshader default\n");
        env_.WriteFile("m_red_glass.MAT.TXT", "diffuse_map red_half\nshader glass\n");
        env_.WriteFile("m_blue_glass.MAT.TXT", "diffuse_map blue_half\nshader glass\n");
        env_.WriteFile("m_ground.MAT.TXT", "diffuse_map white\nshader ground\n");
    }

    // A quad object: static or dynamic, named, at height z.
    TestLod* Quad(const char* name, bool dynamic, float x0, float y0, float x1, float y1, float z, int32_t material)
    {
        CZGameObject* o = MakeObject(name, vec3_t((x0 + x1) / 2, (y0 + y1) / 2, z),
                                     vec3_t(std::fabs(x1 - x0) / 2, std::fabs(y1 - y0) / 2, 1.0f));
        TestLod* lod = AddQuad(o, x0, y0, x1, y1, z, material);
        if (dynamic)
            scene_->AddDynamic(o);
        else
            scene_->AddStatic(o);
        return lod;
    }

    // A dynamic object carrying a light.
    TestLight* Light(TestLight* light, const vec3_t& at)
    {
        scene_->AddDynamic(WithPart(MakeObject("light", at, vec3_t(1, 1, 1)), light));
        return light;
    }

    static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* what)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << what << ", component " << i;
    }
};

const std::vector<int> kSky = {120, 175, 242}; // the main view's clear colour

TEST_F(FrameGLTest, AnEmptySceneIsTheClearColour)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    InstallSceneServices();
    const Image image = Frame();
    for (auto [x, y] : {std::pair{5, 5}, {320, 240}, {630, 470}})
        ExpectNear(image.At(x, y), kSky, 1, "clear colour");
    EXPECT_EQ(g_Renderer.mainView->RootCount(), 0);
    ScenePorts().Reset();
}

TEST_F(FrameGLTest, TexturedQuadShowsItsTexture)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    InstallSceneServices();
    Light(MakeSun(vec3_t(0, 0, 1), 0.5f, 0.5f, 0.5f), vec3_t(0, 0, 50));
    Quad("quad", false, -40, -30, 40, 30, 0, Material("m_tex"));
    Image image = Frame();
    image = Frame(); // the second frame has the sun from the first
    WritePng(FramePath("textured_quad"), image);
    EXPECT_EQ(g_Renderer.mainView->RootCount(), 2);
    // Ambient 0.5 and a sun of 0.5 straight above: the texture as it is.
    ExpectNear(At(image, -20, -15), {255, 0, 0}, 6, "bottom left: red");
    ExpectNear(At(image, 20, -15), {0, 255, 0}, 6, "bottom right: green");
    ExpectNear(At(image, -20, 15), {0, 0, 255}, 6, "top left: blue");
    ExpectNear(At(image, 20, 15), {255, 255, 0}, 6, "top right: yellow");
    ExpectNear(At(image, -60, 0), kSky, 1, "outside");
    ScenePorts().Reset();
}

TEST_F(FrameGLTest, LitAndUnlitMaterials)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    InstallSceneServices();
    Light(MakeSun(vec3_t(0, 0, 1), 0.3f, 0.3f, 0.3f), vec3_t(0, 0, 50));
    Quad("lit", false, -50, -20, -10, 20, 0, Material("m_lit"));
    Quad("unlit", false, 10, -20, 50, 20, 0, Material("m_unlit"));
    Frame();
    const Image image = Frame();
    WritePng(FramePath("lit_unlit"), image);
    // Lit: ambient 0.5 plus the sun 0.3 head on. Unlit (light-mapped): the
    // texture times the white light map.
    ExpectNear(At(image, -30, 0), {204, 204, 204}, 4, "lit");
    ExpectNear(At(image, 30, 0), {255, 255, 255}, 2, "unlit");

    // A point light over the lit quad brightens it; the unlit one stays.
    auto* lamp = new TestLight;
    lamp->radius = 200.0f;
    lamp->color[0] = lamp->color[1] = lamp->color[2] = 0.5f;
    Light(lamp, vec3_t(-30, 0, 30));
    Frame();
    const Image lamped = Frame();
    WritePng(FramePath("lit_unlit_lamp"), lamped);
    EXPECT_GT(At(lamped, -30, 0)[0], 230);
    ExpectNear(At(lamped, 30, 0), {255, 255, 255}, 2, "unlit under the lamp");
    ScenePorts().Reset();
}

TEST_F(FrameGLTest, TransparentQuadsAreDrawnBackToFront)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    InstallSceneServices();
    // Listed near first, so the order must come from the sorting.
    Quad("red_near", true, -30, -20, 10, 20, 20, Material("m_red_glass"));
    Quad("blue_far", true, -10, -20, 30, 20, 5, Material("m_blue_glass"));
    const Image image = Frame();
    WritePng(FramePath("transparent"), image);
    EXPECT_EQ(g_Renderer.mainView->DrawItemCount(), 2);
    // Half red over (half blue over the sky) where they overlap.
    const std::vector<int> sky = kSky;
    const std::vector<int> overlap = {int(std::lround(0.5 * 255 + 0.25 * sky[0])), int(std::lround(0.25 * sky[1])),
                                      int(std::lround(0.25 * 255 + 0.25 * sky[2]))};
    ExpectNear(At(image, 0, 0, 12), overlap, 3, "overlap");
    ExpectNear(At(image, -25, 0, 20), {int(std::lround(0.5 * 255 + 0.5 * sky[0])), int(std::lround(0.5 * sky[1])),
                                      int(std::lround(0.5 * sky[2]))},
               3, "red alone");
    ScenePorts().Reset();
}

TEST_F(FrameGLTest, ProjectedShadowDarkensTheGround)
{
    // The shadow image covers 8000 units in 1024 texels: a large scene.
    eye_ = 400.0f;
    ASSERT_TRUE(Start(4)) << env_.Log();
    ASSERT_NE(g_Renderer.shadowView, nullptr);
    InstallSceneServices();
    // The sun up and to +x: the caster's shadow falls 80 units towards -x.
    Light(MakeSun(vec3_t(1, 0, 1), 0.4f, 0.4f, 0.4f), vec3_t(0, 0, 200));
    TestLod* ground = Quad("ground", false, -400, -300, 400, 300, 0, Material("m_ground"));
    TestLod* caster = Quad("caster", true, -50, -50, 50, 50, 80, Material("m_lit"));
    caster->cast_shadow = 1;
    ground->cast_shadow = 1;
    Frame();
    const Image image = Frame();
    WritePng(FramePath("projected_shadow"), image);
    const std::vector<int> shadowed = At(image, -100, 0);
    const std::vector<int> open = At(image, 100, 0);
    // 30% of the ambient alpha darkens the ground: 0.7 of its colour.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(shadowed[size_t(i)], 0.7 * open[size_t(i)], 4) << i;
        EXPECT_GT(open[size_t(i)], 150) << i;
    }
    // Away from the shadow both sides look alike.
    ExpectNear(At(image, -150, 150), At(image, 150, 150), 2, "no shadow");
    // The grounds do not cast, whatever they were.
    EXPECT_EQ(ground->cast_shadow, 0);

    // Without the setting the ground is not darkened.
    rendertest::SetVar("r_shadows", 0);
    const Image off = Frame();
    ExpectNear(At(off, -100, 0), open, 2, "shadows off");
    ScenePorts().Reset();
}

// The same scene on the ARB path and on the ATI path gives the same image.
TEST_F(FrameGLTest, ArbAndAtiPathsDrawTheSameFrame)
{
    std::vector<Image> images;
    for (int path : {4, 3}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Start(path)) << env_.Log();
        if (path == 3 && g_Renderer.renderPath != 3)
            GTEST_SKIP() << "no ATI fragment shaders on this GL";
        InstallSceneServices();
        Light(MakeSun(vec3_t(1, 0, 1), 0.4f, 0.4f, 0.4f), vec3_t(0, 0, 60));
        Quad("ground", false, -100, -80, 100, 80, 0, Material("m_ground"));
        Quad("quad", false, 20, 10, 60, 40, 2, Material("m_tex"));
        Quad("red_near", true, -30, -20, 10, 20, 20, Material("m_red_glass"))->cast_shadow = 1;
        Quad("blue_far", true, -10, -20, 30, 20, 5, Material("m_blue_glass"));
        Frame();
        images.push_back(Frame());
        WritePng(FramePath(path == 4 ? "scene_arb" : "scene_ati"), images.back());
        ScenePorts().Reset();
        Stop();
    }
    ASSERT_EQ(images.size(), 2u);
    // The glass over the lit ground (0.5 + 0.4 x cos 45 of white), drawn after
    // the projected shadow pass, is not tinted by what that pass left.
    const int lit = int(std::lround(255 * (0.5 + 0.4 * std::sqrt(0.5))));
    ExpectNear(At(images[0], -25, 0, 20), {int(std::lround(0.5 * 255 + 0.5 * lit)), int(std::lround(0.5 * lit)),
                                           int(std::lround(0.5 * lit))},
               4, "red glass over the ground");
    int worst = 0;
    for (size_t i = 0; i < images[0].rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(images[0].rgb[i]) - int(images[1].rgb[i])));
    EXPECT_LE(worst, 3);
}

} // namespace
