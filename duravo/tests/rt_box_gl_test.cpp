// A floor mirror on the real GL of the test's display (Mesa llvmpipe under
// Xvfb): a render-target box read from its element renders the listed object
// reflected about the mirror's plane into its target, and the mirror's mesh
// shows that image. The camera looks straight down on the mirror, so the
// reflection of an object hanging above it lies on the same side as the
// object, nearer the centre of the image (it is farther away). The frame is
// written as a PNG into the build folder ("test-frames") for a look.
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "platform/gl_window.h"
#include "render/image_tga.h"
#include "render/material_library.h"
#include "render/render_target.h"
#include "duravo/rt_box.h"
#include "render/tests/render_test_util.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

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
constexpr float kEye = 100.0f; // the camera's height above the mirror

LRESULT MirrorWindowProc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// A binary PPM of the image (top row first), for a look at the frame.
void WritePpm(const std::filesystem::path& path, const std::vector<uint8_t>& rgb)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int y = kHeight - 1; y >= 0; --y)
        out.write(reinterpret_cast<const char*>(&rgb[size_t(y) * kWidth * 3]), kWidth * 3);
}

class RenderTargetBoxGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        static const bool registered = RegisterWindowClass("QelMirrorTest", MirrorWindowProc);
        ASSERT_TRUE(registered);
        window_ = CreateAppWindow("QelMirrorTest", "mirror test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        for (const char* file : {"post_proc.xml", "pp_copy.vp", "pp_copy.fp", "pp_copy.fs", "pp_copy.ts"})
            env_.WriteFile(std::string("shaders/") + file, ReadSource(std::string("data/shaders/") + file));
        env_.WriteFile("shaders/shader_setup.xml", kShaders);
        env_.WriteFile("white.tga", PlainTga(255, 255, 255));
        env_.WriteFile("red.tga", PlainTga(0, 0, 255));
        env_.WriteFile("m_mirror.MAT.TXT", "diffuse_map white\nshader mirror\n");
        env_.WriteFile("m_red.MAT.TXT", "diffuse_map red\nshader flat\n");
        rendertest::SetVar("r_mode", 0); // a 640 x 480 main target
        rendertest::SetVar("r_field", 0);
        rendertest::SetVar("r_renderpath", 4);
        LookDownFrom(kEye);
    }
    void TearDown() override
    {
        ScenePorts().Reset();
        scene_.reset();
        meshes_.clear();
        if (g_Renderer.context || g_Renderer.mainView)
            ShutdownRenderer(&g_Renderer, dc_);
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
        if (window_)
            DestroyWindow(window_);
        g_GL = GLDispatch{};
    }

    TestLod* AddQuad(CZGameObject* o, float x0, float y0, float x1, float y1, float z, const char* material)
    {
        const int32_t m = g_MaterialLibrary.LoadMaterial(material, 255, 1);
        EXPECT_GT(m, 0) << material;
        meshes_.push_back(MakeQuad(x0, y0, x1, y1, z, m));
        auto* lod = new TestLod(meshes_.back().get());
        WithPart(o, lod);
        return lod;
    }

    // The window pixel of a point of the plane z seen from the camera (field
    // of view 55 degrees, aspect 4:3).
    static std::pair<int, int> Pixel(float x, float y, float z)
    {
        const float halfHeight = (kEye - z) * std::tan(27.5f * 3.14159265f / 180.0f);
        const float halfWidth = halfHeight * 4.0f / 3.0f;
        return {int(std::lround(kWidth / 2.0f + x / halfWidth * kWidth / 2.0f)),
                int(std::lround(kHeight / 2.0f + y / halfHeight * kHeight / 2.0f))};
    }
    std::vector<int> At(float x, float y, float z) const
    {
        const auto [px, py] = Pixel(x, y, z);
        const uint8_t* p = &rgb_[(size_t(py) * kWidth + size_t(px)) * 3];
        return {p[0], p[1], p[2]};
    }
    void Frame(uint32_t stamp)
    {
        ScenePorts().Render().RenderFrame(scene_->scene, stamp);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        rgb_.assign(size_t(kWidth) * kHeight * 3, 0);
        g_GL.glReadBuffer(GL_BACK);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb_.data());
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    std::unique_ptr<TestScene> scene_;
    std::vector<std::unique_ptr<TestMesh>> meshes_;
    std::vector<uint8_t> rgb_;
};

TEST_F(RenderTargetBoxGLTest, TheMirrorShowsTheObjectReflectedOnItsSide)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, dc_, RECT{0, 0, kWidth, kHeight})) << env_.Log();
    AddPathSource(env_.folder().string().c_str());
    scene_ = std::make_unique<TestScene>();
    InstallSceneServices();

    // A red square hanging 20 above the mirror, left of the centre.
    CZGameObject* red = MakeObject("red", vec3_t(-25, 0, 20), vec3_t(5, 5, 1));
    AddQuad(red, -30, -5, -20, 5, 20, "m_red");
    scene_->AddDynamic(red);

    // The mirror: 100 x 100 on the plane z = 0, facing up; its box lists the
    // red square, and its mesh shows the box's image.
    CZGameObject* mirror = MakeObject("mirror", vec3_t(0, 0, 0), vec3_t(50, 50, 1));
    mirror->bones[0].scale = vec3_t(50, 50, 1);
    mirror->bones[0].UpdateMatrix(1, mat4_t());
    TestLod* glass = AddQuad(mirror, -50, -50, 50, 50, 0, "m_mirror");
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

    Frame(2);
    Frame(3);
    WritePpm(std::filesystem::path(QEL_BINARY_DIR) / "test-frames" / "rt_box_mirror.ppm", rgb_);
    EXPECT_EQ(box->objects[0], red);
    EXPECT_EQ(box->last_frame, 3u);

    // Unlit materials show half their texture: the red square is (128, 0, 0)
    // seen directly.
    const std::vector<int> direct = At(-25, 0, 20);
    EXPECT_GT(direct[0], 100);
    EXPECT_LT(direct[1], 30);
    // Its reflection, 20 below the mirror: on the left as well, red, and
    // nearer the centre than the square itself.
    for (float x : {-29.0f, -25.0f, -21.0f}) {
        const std::vector<int> image = At(x, 0, -20);
        EXPECT_GT(image[0], 100) << "reflection at " << x << ": " << image[0] << "," << image[1] << "," << image[2];
        EXPECT_LT(image[1], 30);
    }
    // Nothing on the right side of the mirror, nor above or below the
    // reflection, nor at the centre: the sub-view's black.
    for (auto [x, y] : {std::pair{25.0f, 0.0f}, {-25.0f, 12.0f}, {-25.0f, -12.0f}, {0.0f, 0.0f}, {40.0f, 40.0f}}) {
        const std::vector<int> other = At(x, y, -20);
        EXPECT_LT(other[0], 30) << "at " << x << "," << y << ": " << other[0] << "," << other[1] << "," << other[2];
        EXPECT_LT(other[1], 30);
    }
    // Outside the mirror: the main view's sky, so nothing of the sub-view's
    // clip plane leaked into the rest of the frame.
    EXPECT_GT(At(-62, 0, 0)[2], 200);
    EXPECT_GT(At(62, 0, 0)[2], 200);
    ScenePorts().Reset();
}

} // namespace
