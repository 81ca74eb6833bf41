// The renderer on the real GL of the test's display (Mesa llvmpipe under
// Xvfb in the test runs): start-up, buffer objects, blending and a cleared
// frame read back from the framebuffer.
#include "platform/gl_window.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The window size is also used for the viewport and for choosing the pixels that are read back.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class RealGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The renderer needs an X display; without DISPLAY the test is skipped before any window
        // is opened.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        window_ = rendertest::OpenTestWindow("QelRenderTest", "render test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        // The start-up fills the table from the platform.
        g_GL = GLDispatch{};
    }
    void TearDown() override { rendertest::CloseTestWindow(window_, dc_); }

    // The renderer starts on the window's device context, with a rectangle covering the whole
    // window.
    bool Start() { return InitRenderer(&g_Renderer, dc_, RECT{0, 0, kWidth, kHeight}); }

    // RGB of a pixel of the back buffer.
    std::vector<int> Pixel(int x, int y)
    {
        // The buffer is zeroed, so a failed read gives black; only red, green and blue are
        // returned.
        uint8_t rgba[4] = {};
        g_GL.glReadBuffer(GL_BACK);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    // A tolerance of 1 per component allows for the float colours being rounded to 8 bits.
    static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1) << "component " << i;
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

TEST_F(RealGLTest, StartsWithTheArbPathAndNoGLError)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
    const std::string log = env_.Log();
    EXPECT_NE(log.find("Render: vendor - "), std::string::npos) << log;
    if (rendertest::IsLlvmpipe()) {
        // On llvmpipe the ARB path is chosen with 16 texture units, of which 8 are fixed-function
        // units.
        EXPECT_NE(log.find("Render: set path 4 (ARB), max HW bones 78"), std::string::npos) << log;
        EXPECT_EQ(g_Renderer.textureUnits, 16);
        EXPECT_EQ(g_Renderer.fixedTextureUnits, 8);
    } else {
        EXPECT_NE(log.find("Render: set path "), std::string::npos) << log;
    }
    EXPECT_NE(log.find("Render: set mode 2 (1024x768), copy: hw"), std::string::npos) << log;
    EXPECT_NE(log.find("Render: set filtering quality trilinear, aniso disabled, msaa none"), std::string::npos)
        << log;

    // The platform's window-system string stands for what it really has.
    EXPECT_TRUE(g_GLExt.has.WGL_ARB_pixel_format);
    EXPECT_TRUE(g_GLExt.has.WGL_ARB_pbuffer);
    EXPECT_TRUE(g_GLExt.has.WGL_ARB_render_texture);
    EXPECT_TRUE(g_GLExt.has.framebufferObject);
    EXPECT_NE(g_GL.glGenFramebuffers, nullptr);
    // Post-processing is available once a render path with programs has been set.
    EXPECT_TRUE(g_RenderState.postProcessAvailable);
    ASSERT_NE(g_Renderer.shadowView, nullptr);

    // The built-in textures are real textures; "_invalid" reads back as its
    // checkerboard.
    EXPECT_TRUE(g_GL.glIsTexture(g_RenderState.normalizationTexture));
    EXPECT_TRUE(g_GL.glIsTexture(g_RenderState.specularTexture));
    EXPECT_TRUE(g_GL.glIsTexture(g_RenderState.sepiaTexture));
    ASSERT_TRUE(g_GL.glIsTexture(g_RenderState.invalidTexture));
    // The checkerboard is 16 by 16 RGB texels, which is 768 bytes.
    std::vector<uint8_t> texels(16 * 16 * 3);
    g_GL.glBindTexture(GL_TEXTURE_2D, g_RenderState.invalidTexture);
    g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_GL.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(texels[2], 255);
    EXPECT_EQ(texels[8 * 3], 0);
    // Texel 0 is (255, 0, 255) and texel 8 of row 0 has red 0, so squares are 8 texels wide. Texel
    // (8, 8), at byte (8 * 16 + 8) * 3 = 408, has red 255 again.
    EXPECT_EQ(texels[(8 * 16 + 8) * 3], 255);
    // Its mipmaps were made: level 4 (1 x 1) exists.
    GLint width = 0;
    // The mipmap chain from 16 halves to 8, 4, 2 and 1, so level 4 is the 1 by 1 level.
    g_GL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RealGLTest, RequestedAtiPathHasItsOwnLimits)
{
    // The path is requested through the console variable before the renderer starts.
    rendertest::SetVar("r_renderpath", 3);
    ASSERT_TRUE(Start());
    // The skip comes after Start, so Start is checked on every driver.
    if (!rendertest::IsLlvmpipe())
        GTEST_SKIP() << "the limits below are llvmpipe's";
    EXPECT_EQ(g_Renderer.renderPath, 3);
    EXPECT_EQ(g_Renderer.textureUnits, 6);
    EXPECT_EQ(g_Renderer.fixedTextureUnits, 6);
    EXPECT_NE(env_.Log().find("Render: set path 3 (R200), max HW bones 58"), std::string::npos) << env_.Log();
}

TEST_F(RealGLTest, AnySampleCountStartsAndAnUnusableOneFallsBackToNone)
{
    // Every value the settings dialog or "qel.cfg" may hold, -1 ("automatic")
    // and nonsense included: the renderer starts with a working main target.
    struct Case {
        float setting;
        int32_t requested; // what the main target asks for first
    };
    // -1, 0 and NaN ask for no samples. Values from 2 to 64 pass through unchanged, 6 included.
    // 1e38 is capped at 64.
    const Case cases[] = {{-1.0f, 0}, {0.0f, 0}, {2.0f, 2}, {4.0f, 4}, {6.0f, 6},
                          {8.0f, 8},  {64.0f, 64}, {1e38f, 64}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        rendertest::SetVar("r_samples", c.setting);
        // Only the log lines written by this start are inspected.
        const size_t before = env_.Log().size();
        ASSERT_TRUE(Start()) << env_.Log();
        ASSERT_NE(g_Renderer.mainView, nullptr);
        const int32_t used = g_Renderer.mainView->renderTarget->samples;
        const std::string log = env_.Log().substr(before);
        const bool fellBack = log.find("multisampling not created, using none") != std::string::npos;
        // Without WGL_ARB_multisample nothing is requested, whatever the setting.
        const int32_t requested = g_GLExt.has.WGL_ARB_multisample ? c.requested : 0;
        // Either the requested count is used, or the renderer falls back to 0 samples and logs
        // that it did.
        if (requested > 0)
            EXPECT_TRUE(used == requested || (used == 0 && fellBack)) << log;
        else
            EXPECT_TRUE(used == 0 && !fellBack) << log;
        if (used == 0) {
            EXPECT_NE(log.find("msaa none"), std::string::npos) << log;
        }
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        // The renderer is shut down so the next case starts afresh.
        ShutdownRenderer(&g_Renderer, g_Renderer.dc);
    }
}

TEST_F(RealGLTest, BufferUploadReadsBack)
{
    ASSERT_TRUE(Start());
    // 1 selects an array buffer and 0 an element-array buffer.
    for (uint32_t vertexData : {1u, 0u}) {
        SCOPED_TRACE(vertexData);
        const GLenum target = vertexData ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB;
        // The name starts at 0 and is filled in by CreateBuffer; the last field is the size of 64
        // bytes.
        VertexBufferDesc buffer{0, vertexData, 0, 64};
        g_Renderer.CreateBuffer(buffer);
        ASSERT_NE(buffer.name, 0u);
        // The buffer is unbound so that the upload has to bind it on its own.
        g_Renderer.UnbindBuffer(vertexData);

        std::vector<uint8_t> data(64);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 3 + 1);
        g_Renderer.UploadBuffer(buffer, data.data());
        std::vector<uint8_t> back(64);
        g_Renderer.BindBuffer(buffer);
        // The data is read back straight through GL while the buffer is bound to its target.
        g_GL.glGetBufferSubDataARB(target, 0, 64, back.data());
        g_Renderer.UnbindBuffer(vertexData);
        EXPECT_EQ(back, data);

        auto* mapped = static_cast<uint8_t*>(g_Renderer.MapBuffer(buffer));
        ASSERT_NE(mapped, nullptr);
        // The bytes now run from 200 down to 137, so they differ from the upload at both ends.
        for (size_t i = 0; i < 64; ++i)
            mapped[i] = uint8_t(200 - i);
        g_Renderer.UnmapBuffer(buffer);
        g_Renderer.BindBuffer(buffer);
        g_GL.glGetBufferSubDataARB(target, 0, 64, back.data());
        g_Renderer.UnbindBuffer(vertexData);
        EXPECT_EQ(back[0], 200);
        EXPECT_EQ(back[63], 200 - 63);

        g_Renderer.DeleteBuffer(buffer);
        // Deleting the buffer resets its name to 0.
        EXPECT_EQ(buffer.name, 0u);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(RealGLTest, FrameIsClearedToTheClearColourAndBlended)
{
    ASSERT_TRUE(Start());
    const float* clear = g_Renderer.mainView->clearColor;
    g_GL.glViewport(0, 0, kWidth, kHeight);
    g_GL.glClearColor(clear[0], clear[1], clear[2], clear[3]);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The main view's clear colour is (120, 174, 242) in 8-bit terms, in the centre and at the
    // corner.
    ExpectNear(Pixel(kWidth / 2, kHeight / 2), {120, 174, 242});
    ExpectNear(Pixel(0, 0), {120, 174, 242});

    // An additive quad over the left half.
    rendertest::SetClipSpaceDrawing();
    // Blend mode 1 is additive: 0.25 * 255 is about 64 and 0.125 * 255 about 32, which are added
    // to red and green, while blue gets 0.
    g_Renderer.SetBlendMode(1);
    g_GL.glColor4f(0.25f, 0.125f, 0.0f, 1.0f);
    g_GL.glBegin(GL_QUADS);
    g_GL.glVertex2f(-1.0f, -1.0f);
    g_GL.glVertex2f(0.0f, -1.0f);
    g_GL.glVertex2f(0.0f, 1.0f);
    g_GL.glVertex2f(-1.0f, 1.0f);
    g_GL.glEnd();
    // Mode 0 leaves blending disabled, which the glIsEnabled check below confirms.
    g_Renderer.SetBlendMode(0);
    ExpectNear(Pixel(kWidth / 4, kHeight / 2), {120 + 64, 174 + 32, 242});
    // The right half is outside the quad and keeps the clear colour.
    ExpectNear(Pixel(3 * kWidth / 4, kHeight / 2), {120, 174, 242});
    EXPECT_EQ(g_GL.glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(SwapBuffers(dc_));
}

TEST_F(RealGLTest, GammaChangesAreAppliedOrLogged)
{
    ASSERT_TRUE(Start());
    // The value is set with its modified flag raised; UpdateGamma applies it and clears the flag.
    rendertest::SetVar("r_gamma", 1.5f, true);
    UpdateGamma();
    EXPECT_FALSE(g_Console.FindVar("r_gamma")->modified);
    EXPECT_EQ(g_Console.FindVar("r_gamma")->value, 1.5f);
}

TEST(WindowSystemExtensions, StandForWhatTheGLProvides)
{
    struct Case {
        const char* gl;
        const char* wgl;
    };
    // Without a framebuffer object extension, only the two base names are given, even with
    // GL_ARB_multisample present. Either framebuffer object extension adds pbuffer and render
    // texture. WGL_ARB_multisample comes from GL_ARB_multisample together with framebuffer
    // objects. The rectangle extension is given for ARB or NV texture rectangles.
    const Case cases[] = {
        {"", "WGL_ARB_extensions_string WGL_ARB_pixel_format"},
        {"GL_ARB_multisample", "WGL_ARB_extensions_string WGL_ARB_pixel_format"},
        {"GL_EXT_framebuffer_object",
         "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffer WGL_ARB_render_texture"},
        {"GL_ARB_multisample GL_ARB_framebuffer_object GL_ARB_texture_rectangle",
         "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample WGL_ARB_pbuffer "
         "WGL_ARB_render_texture WGL_NV_render_texture_rectangle"},
        {"GL_ARB_multisample GL_EXT_framebuffer_object GL_EXT_framebuffer_multisample GL_NV_texture_rectangle",
         "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample WGL_ARB_pbuffer "
         "WGL_ARB_render_texture WGL_NV_render_texture_rectangle"},
        // Whole names only.
        {"GL_EXT_framebuffer_objectX GL_ARB_texture_rectangle", "WGL_ARB_extensions_string WGL_ARB_pixel_format"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowSystemExtensions(c.gl), c.wgl) << c.gl;
    // A null GL string gives the same result as an empty one.
    EXPECT_EQ(WindowSystemExtensions(nullptr), "WGL_ARB_extensions_string WGL_ARB_pixel_format");
}

} // namespace
