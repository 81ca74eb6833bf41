#pragma once
// Shared set-up of the scene tests on the real GL of the test's display
// (Mesa llvmpipe under Xvfb): a 640 x 480 window with the sample's
// post-processing copy chain, the renderer started on a path of the test's
// choice with the camera looking straight down, a scene of the test's own
// made of quads, and frames read back from the window and written as PNG
// files into the build folder ("test-frames") for a look.
#include "core/vfs.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "duravo/tests/render_view_test_util.h"
#include "platform/gl_window.h"
#include "render/material_library.h"
#include "render/render_target.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewtest {

constexpr int kGLWidth = 640;
constexpr int kGLHeight = 480;

// An RGB image of the window, bottom row first.
struct Image {
    std::vector<uint8_t> rgb;
    std::vector<int> At(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * kGLWidth + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

// A PNG of the image (8-bit RGB, top row first as PNG wants).
inline void WritePng(const std::filesystem::path& path, const Image& image)
{
    std::vector<uint8_t> raw;
    raw.reserve(size_t(kGLHeight) * (size_t(kGLWidth) * 3 + 1));
    for (int y = kGLHeight - 1; y >= 0; --y) {
        raw.push_back(0);
        const uint8_t* row = &image.rgb[size_t(y) * kGLWidth * 3];
        raw.insert(raw.end(), row, row + size_t(kGLWidth) * 3);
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
    be32(header, kGLWidth);
    be32(header, kGLHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Where a frame named `name` is written for a look.
inline std::filesystem::path FramePath(const std::string& name)
{
    return std::filesystem::path(QEL_BINARY_DIR) / "test-frames" / (name + ".png");
}

class SceneGLFixture : public ::testing::Test {
protected:
    // The window and the copy chain; a test's own SetUp returns when this
    // skipped (no display) or failed, and then writes its shaders and assets.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        window_ = rendertest::OpenTestWindow("QelSceneGLTest", "scene test", kGLWidth, kGLHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        env_.CopySampleShaders({"post_proc.xml", "pp_copy.vp", "pp_copy.fp", "pp_copy.fs", "pp_copy.ts"});
        rendertest::SetVar("r_mode", 0); // a 640 x 480 main target
        rendertest::SetVar("r_field", 0);
    }
    void TearDown() override
    {
        ScenePorts().Reset();
        Stop();
        rendertest::CloseTestWindow(window_, dc_);
    }
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

    // The renderer on `path` with the camera eye_ above the origin, the
    // base folder as a file source and an empty scene.
    bool Start(int path)
    {
        rendertest::SetVar("r_renderpath", float(path));
        LookDownFrom(eye_);
        if (!InitRenderer(&g_Renderer, dc_, RECT{0, 0, kGLWidth, kGLHeight}))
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

    // A material of the library, read from its file.
    int32_t Material(const char* name)
    {
        const int32_t m = g_MaterialLibrary.LoadMaterial(name, 255, 1);
        EXPECT_GT(m, 0) << name;
        return m;
    }

    // A quad part x0..x1 by y0..y1 in the plane z on the object.
    TestLod* AddQuad(CZGameObject* o, float x0, float y0, float x1, float y1, float z, int32_t material)
    {
        meshes_.push_back(MakeQuad(x0, y0, x1, y1, z, material));
        auto* lod = new TestLod(meshes_.back().get());
        WithPart(o, lod);
        return lod;
    }

    // The next frame through the scene's render port (the views, then the
    // copy chain into the window), read back from the window.
    Image Frame()
    {
        ScenePorts().Render().RenderFrame(scene_->scene, ++stamp_);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(CurrentRenderTarget(), nullptr);
        Image image;
        image.rgb.resize(size_t(kGLWidth) * kGLHeight * 3);
        g_GL.glReadBuffer(GL_BACK);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(0, 0, kGLWidth, kGLHeight, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
        return image;
    }

    // The window pixel of a point of the plane z seen from the camera (field
    // of view 55 degrees, aspect 4:3).
    std::pair<int, int> Pixel(float x, float y, float z = 0.0f) const
    {
        const float halfHeight = (eye_ - z) * std::tan(27.5f * 3.14159265f / 180.0f);
        const float halfWidth = halfHeight * 4.0f / 3.0f;
        return {int(std::lround(kGLWidth / 2.0f + x / halfWidth * kGLWidth / 2.0f)),
                int(std::lround(kGLHeight / 2.0f + y / halfHeight * kGLHeight / 2.0f))};
    }
    std::vector<int> At(const Image& image, float x, float y, float z = 0.0f) const
    {
        const auto [px, py] = Pixel(x, y, z);
        return image.At(px, py);
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    std::unique_ptr<TestScene> scene_;
    std::vector<std::unique_ptr<TestMesh>> meshes_;
    uint32_t stamp_ = 1; // of the last frame
    float eye_ = 100.0f; // the camera's height above the plane z = 0
};

} // namespace viewtest
