// The whole frame on the real GL of the test's display (Mesa llvmpipe under
// Xvfb): a scene of meshes made in code, with materials and textures read
// from files, drawn by the main view and presented through the sample's
// post-processing copy chain; the window's image is compared with what the
// scene must look like, within a tolerance. Frames are also written as PNG
// files into the build folder ("test-frames") for a look.
#include "core/vfs.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "platform/gl_window.h"
#include "render/image_tga.h"
#include "render/material_library.h"
#include "render/post_process.h"
#include "render/render_target.h"
#include "render/tests/render_test_util.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace viewtest;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

LRESULT TestWindowProc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const kShaders = R"(<shaders_setup>
  <shader name="default" />
  <shader name="glass" sort="1" no_light="1" two_side="1" />
  <shader name="ground" shadow_receive="1" />
</shaders_setup>
)";

// An RGB image, bottom row first.
struct Image {
    std::vector<uint8_t> rgb;
    std::vector<int> At(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

// A PNG of the image (8-bit RGB, top row first as PNG wants).
void WritePng(const std::filesystem::path& path, const Image& image)
{
    std::vector<uint8_t> raw;
    raw.reserve(size_t(kHeight) * (size_t(kWidth) * 3 + 1));
    for (int y = kHeight - 1; y >= 0; --y) {
        raw.push_back(0);
        const uint8_t* row = &image.rgb[size_t(y) * kWidth * 3];
        raw.insert(raw.end(), row, row + size_t(kWidth) * 3);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6), Z_OK);
    packed.resize(packedSize);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(v >> s));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(file, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        file.insert(file.end(), body.begin(), body.end());
        be32(file, uint32_t(crc32(0L, body.data(), uInt(body.size()))));
    };
    std::vector<uint8_t> header;
    be32(header, kWidth);
    be32(header, kHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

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

class FrameGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        static const bool registered = RegisterWindowClass("QelFrameTest", TestWindowProc);
        ASSERT_TRUE(registered);
        window_ = CreateAppWindow("QelFrameTest", "frame test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        for (const char* file : {"post_proc.xml", "pp_copy.vp", "pp_copy.fp", "pp_copy.fs", "pp_copy.ts"})
            env_.WriteFile(std::string("shaders/") + file, ReadSource(std::string("data/shaders/") + file));
        env_.WriteFile("shaders/shader_setup.xml", kShaders);
        WriteAssets();
        rendertest::SetVar("r_mode", 0); // a 640 x 480 main target
        rendertest::SetVar("r_shadows", 1);
        rendertest::SetVar("r_field", 0);
    }
    void TearDown() override
    {
        ScenePorts().Reset();
        scene_.reset();
        meshes_.clear();
        Stop();
        if (window_)
            DestroyWindow(window_);
        g_GL = GLDispatch{};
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

    bool Start(int path)
    {
        rendertest::SetVar("r_renderpath", float(path));
        LookDownFrom(eye_);
        if (!InitRenderer(&g_Renderer, dc_, RECT{0, 0, kWidth, kHeight}))
            return false;
        AddPathSource(env_.folder().string().c_str());
        scene_ = std::make_unique<TestScene>();
        stamp_ = 1;
        return true;
    }
    void Stop()
    {
        scene_.reset();
        meshes_.clear();
        if (g_Renderer.context || g_Renderer.mainView)
            ShutdownRenderer(&g_Renderer, dc_);
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
    }

    int32_t Material(const char* name)
    {
        const int32_t m = g_MaterialLibrary.LoadMaterial(name, 255, 1);
        EXPECT_GT(m, 0) << name;
        return m;
    }

    // A quad object: static or dynamic, named, at height z.
    TestLod* Quad(const char* name, bool dynamic, float x0, float y0, float x1, float y1, float z, int32_t material)
    {
        meshes_.push_back(MakeQuad(x0, y0, x1, y1, z, material));
        auto* lod = new TestLod(meshes_.back().get());
        CZGameObject* o = MakeObject(name, vec3_t((x0 + x1) / 2, (y0 + y1) / 2, z),
                                     vec3_t(std::fabs(x1 - x0) / 2, std::fabs(y1 - y0) / 2, 1.0f));
        WithPart(o, lod);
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

    // One frame through the scene's render port (the main view, then the
    // copy chain into the window).
    Image Frame()
    {
        ScenePorts().Render().RenderFrame(scene_->scene, ++stamp_);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        Image image;
        image.rgb.resize(size_t(kWidth) * kHeight * 3);
        EXPECT_EQ(CurrentRenderTarget(), nullptr);
        g_GL.glReadBuffer(GL_BACK);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
        return image;
    }

    // The window pixel of a point of the plane z seen from the test camera
    // (field of view 55 degrees, aspect 4:3).
    std::pair<int, int> Pixel(float x, float y, float z = 0.0f) const
    {
        const float halfHeight = (eye_ - z) * std::tan(27.5f * 3.14159265f / 180.0f);
        const float halfWidth = halfHeight * 4.0f / 3.0f;
        return {int(std::lround(kWidth / 2.0f + x / halfWidth * kWidth / 2.0f)),
                int(std::lround(kHeight / 2.0f + y / halfHeight * kHeight / 2.0f))};
    }
    std::vector<int> At(const Image& image, float x, float y, float z = 0.0f) const
    {
        const auto [px, py] = Pixel(x, y, z);
        return image.At(px, py);
    }
    static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* what)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << what << ", component " << i;
    }
    static std::filesystem::path FramePath(const std::string& name)
    {
        return std::filesystem::path(QEL_BINARY_DIR) / "test-frames" / (name + ".png");
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    std::unique_ptr<TestScene> scene_;
    std::vector<std::unique_ptr<TestMesh>> meshes_;
    uint32_t stamp_ = 1;
    float eye_ = 100.0f; // the camera's height above the ground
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
