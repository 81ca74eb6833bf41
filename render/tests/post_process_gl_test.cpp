// Post-processing on the real GL of the test's display (Mesa llvmpipe under
// Xvfb): a known image drawn into the main target goes through the chains of
// "post_proc.xml" into the window, on the ARB and on the ATI path.
#include "platform/gl_window.h"
#include "render/post_process.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs post-processing chains on a real GL window and checks the pixels that reach it. SetUp opens
// the window and copies the sample shaders. Start brings the renderer up on one render path,
// DrawScene begins a frame and draws a known pattern into the main target, and Render runs the
// chain. ReadWindow then reads the back buffer, which At and ExpectNear probe. A test calls Stop
// before it starts another path, and TearDown closes the window. kWidth and kHeight give the
// default window, half of the 640 x 480 main target.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A glow-like chain: pass 0 inverts the main image into a half-size target,
// the last pass mixes a quarter of the main image with three quarters of it.
const char* const kGlowChain = R"(<shaders_setup>
  <postprocess name="_glow">
    <arb num_passes="2">
      <pass0 vp="pp_copy" fp="test_invert" tex0="main" size="half" />
      <pass1 vp="pp_copy" fp="test_mix" tex0="main" tex1="prev" />
    </arb>
    <r200 num_passes="2">
      <pass0 vp="pp_copy" fp="test_invert" tex0="main" size="half" />
      <pass1 vp="pp_copy" fp="test_mix" tex0="main" tex1="prev" />
    </r200>
  </postprocess>
</shaders_setup>
)";

// Inverts the main image: it reads the rectangle texture on unit 0 at the pixel coordinates of set
// 1 and writes 1 minus the colour.
const char* const kInvertFp = "!!ARBfp1.0\n"
                              "TEMP c;\n"
                              "TEX c, fragment.texcoord[1], texture[0], RECT;\n"
                              "SUB result.color, {1, 1, 1, 1}, c;\n"
                              "END\n";
// Reads the main image on unit 0 at pixel coordinates and the previous pass's image on unit 1 at
// normalised coordinates, then writes 0.25 x main + 0.75 x previous.
const char* const kMixFp = "!!ARBfp1.0\n"
                           "TEMP a, b;\n"
                           "TEX a, fragment.texcoord[1], texture[0], RECT;\n"
                           "TEX b, fragment.texcoord[0], texture[1], 2D;\n"
                           "MUL b, b, 0.75;\n"
                           "MAD result.color, a, 0.25, b;\n"
                           "END\n";
// The ATI text form of the inversion, so both paths can be compared.
const char* const kInvertFs = "!!ATIfs1.0\r\n"
                              "StartOutputPass;\r\n"
                              "SampleMap r0, t1.str;\r\n"
                              "MOV r0, r0.comp;\r\n"
                              "EndPass;\r\n";
// The ATI text form of the mix: LERP with c0 = 0.25 weights the sample of unit 0 (main) by a
// quarter and the sample of unit 1 (previous) by three quarters.
const char* const kMixFs = "!!ATIfs1.0\r\n"
                           "StartConstants;\r\n"
                           "CONSTANT c0 = 0.25;\r\n"
                           "EndConstants;\r\n"
                           "StartOutputPass;\r\n"
                           "SampleMap r0, t1.str;\r\n"
                           "SampleMap r1, t0.str;\r\n"
                           "LERP r0, c0, r0, r1;\r\n"
                           "EndPass;\r\n";

// Fixture that owns one test window and its device context. The renderer lives in globals, so the
// fixture starts and stops it around each path.
class PostProcessGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GL needs an X display, so the whole test is skipped without one.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        window_ = rendertest::OpenTestWindow("QelPostProcessTest", "post-process test", width_, height_);
        ASSERT_NE(window_, nullptr);
        // A fresh dispatch table, so no entry points stay from an earlier test.
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        // The sample's own shader files.
        env_.CopySampleShaders({"shader_setup.xml", "post_proc.xml", "pp_copy.vp", "pp_copy.fp", "pp_copy.fs",
                                "grow.vp", "grow.fp", "grow.fs", "grow_shadow.vp", "grow_shadow.fp", "grow_shadow.fs",
                                "flare.vp", "flare.fp", "flare.fs", "shaft.vp", "shaft.fp", "shaft.fs"});
        // Mode 0 gives a main target larger than the default window, so the default chain has to
        // scale the image.
        rendertest::SetVar("r_mode", 0); // a 640 x 480 main target
    }
    void TearDown() override { rendertest::CloseTestWindow(window_, dc_); }

    // Picks the path through the console variable before initialising, because InitRenderer reads
    // it during start-up; returns false if start-up fails.
    bool Start(int path)
    {
        rendertest::SetVar("r_renderpath", float(path));
        return InitRenderer(&g_Renderer, dc_, RECT{0, 0, width_, height_});
    }
    void Stop()
    {
        // Shuts down only if something was brought up, so Stop is harmless after a failed Start.
        if (g_Renderer.context || g_Renderer.mainView)
            ShutdownRenderer(&g_Renderer, dc_);
        // Textures and materials are global, so they are cleared to keep them from reaching the
        // next path's start-up.
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
    }

    // Begins a frame of `effect` and draws four coloured quadrants and a grey
    // band into the main target, as the scene would.
    void DrawScene(const char* effect)
    {
        // BeginFrame has to leave the main target bound; the assertion checks this so the quads
        // land there and not in the window.
        g_PostProcess.BeginFrame(effect);
        ASSERT_EQ(CurrentRenderTarget(), g_Renderer.mainView->renderTarget);
        rendertest::SetClipSpaceDrawing();
        struct Quad {
            float x0, y0, x1, y1, r, g, b;
        };
        // Clip-space rectangles: the four quadrants fill the target, and the band covers the
        // centre probe.
        const Quad quads[] = {
            {-1, 0, 0, 1, 1.0f, 0.0f, 0.0f},   // top left: red
            {0, 0, 1, 1, 0.0f, 1.0f, 0.0f},    // top right: green
            {-1, -1, 0, 0, 0.0f, 0.0f, 1.0f},  // bottom left: blue
            {0, -1, 1, 0, 1.0f, 1.0f, 1.0f},   // bottom right: white
            {-0.25f, -0.1f, 0.25f, 0.1f, 0.5f, 0.5f, 0.5f}, // grey band in the middle
        };
        g_GL.glBegin(GL_QUADS);
        for (const Quad& q : quads) {
            g_GL.glColor4f(q.r, q.g, q.b, 1.0f);
            g_GL.glVertex2f(q.x0, q.y0);
            g_GL.glVertex2f(q.x1, q.y0);
            g_GL.glVertex2f(q.x1, q.y1);
            g_GL.glVertex2f(q.x0, q.y1);
        }
        g_GL.glEnd();
    }

    // The window's back buffer as RGB bytes, bottom row first.
    std::vector<uint8_t> ReadWindow()
    {
        // Three bytes per pixel and no row padding, which the index in At assumes.
        std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 3);
        // After Render the last pass has returned drawing to the window, so no render target may
        // be current.
        EXPECT_EQ(CurrentRenderTarget(), nullptr);
        g_GL.glReadBuffer(GL_BACK);
        // Alignment 1 packs the rows tightly, matching the buffer's size.
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Returns the RGB of pixel (x, y), with y counted from the bottom row, as glReadPixels
    // delivers it.
    std::vector<int> At(const std::vector<uint8_t>& image, int x, int y) const
    {
        const uint8_t* p = &image[(size_t(y) * size_t(width_) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }

    // Compares each of the three components within the tolerance and names the probe and component
    // on failure.
    static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* where)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << where << ", component " << i;
    }

    // Runs the default chain on `path` and returns the window's image.
    std::vector<uint8_t> CopyChainImage(int path)
    {
        // On failure the renderer log is attached and an empty image is returned; the caller's
        // size assertions then stop the test.
        if (!Start(path)) {
            ADD_FAILURE() << "start-up failed on path " << path << "\n" << env_.Log();
            return {};
        }
        EXPECT_EQ(g_Renderer.renderPath, path);
        // The sample's "_default" chain has to be the first setup.
        EXPECT_EQ(g_PostProcess.Find("_default"), 0);
        DrawScene("_default");
        // The blit counter is sampled before Render so that only this frame's blits are counted.
        const uint32_t blits = g_PostProcess.framesCopiedByBlit;
        g_PostProcess.Render();
        // A main image larger than the window is scaled by the pass.
        EXPECT_EQ(g_PostProcess.framesCopiedByBlit, blits);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> image = ReadWindow();
        Stop();
        return image;
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    int width_ = kWidth, height_ = kHeight;
};

// A window of the main target's size (640 x 480 with `r_mode` 0).
class PostProcessFullSizeGLTest : public PostProcessGLTest {
protected:
    PostProcessFullSizeGLTest()
    {
        width_ = 640;
        height_ = 480;
    }
};

// Compares the default copy chain on path 4 (ARB) and path 3 (ATI).
TEST_F(PostProcessGLTest, CopyChainGivesTheSameImageOnTheArbAndAtiPaths)
{
    const std::vector<uint8_t> arb = CopyChainImage(4);
    // The ARB image is taken first, so the ATI check is skipped only after the ARB run has already
    // been checked for errors.
    if (!g_GLExt.has.ATI_fragment_shader)
        GTEST_SKIP() << "no ATI fragment shaders on this GL";
    const std::vector<uint8_t> ati = CopyChainImage(3);
    // A failed run returns an empty vector, so the sizes show whether both paths produced an
    // image.
    ASSERT_EQ(arb.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(ati.size(), arb.size());

    // The quadrants arrive in the window as drawn.
    const struct {
        int x, y;
        std::vector<int> rgb;
        const char* where;
    } probes[] = {
        {kWidth / 4, 3 * kHeight / 4, {255, 0, 0}, "top left"},
        {3 * kWidth / 4, 3 * kHeight / 4, {0, 255, 0}, "top right"},
        {kWidth / 4, kHeight / 4, {0, 0, 255}, "bottom left"},
        {3 * kWidth / 4, kHeight / 4, {255, 255, 255}, "bottom right"},
        {kWidth / 2, kHeight / 2, {128, 128, 128}, "middle"},
    };
    for (const auto& p : probes) {
        ExpectNear(At(arb, p.x, p.y), p.rgb, 2, p.where);
        ExpectNear(At(ati, p.x, p.y), p.rgb, 2, p.where);
    }
    // The two paths agree everywhere, edges included.
    int worst = 0;
    // Largest difference of any byte between the two images, so a mismatch at the quadrant edges
    // also counts.
    for (size_t i = 0; i < arb.size(); ++i)
        worst = std::max(worst, std::abs(int(arb[i]) - int(ati[i])));
    EXPECT_LE(worst, 3);
}

// Replaces the sample chain with the two-pass glow chain and its own programs, then runs it on
// both paths.
TEST_F(PostProcessGLTest, ReducedGlowPassReachesTheLastPass)
{
    env_.WriteFile("shaders/post_proc.xml", kGlowChain);
    env_.WriteFile("shaders/test_invert.fp", kInvertFp);
    env_.WriteFile("shaders/test_mix.fp", kMixFp);
    env_.WriteFile("shaders/test_invert.fs", kInvertFs);
    env_.WriteFile("shaders/test_mix.fs", kMixFs);
    // With 512 as the target side, the "half" target of pass 0 is 256 x 256.
    rendertest::SetVar("r_target_size", 512);
    for (int path : {4, 3}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Start(path)) << env_.Log();
        const int32_t glow = g_PostProcess.Find("_glow");
        ASSERT_EQ(glow, 0);
        const ShaderSetup& setup = g_PostProcess.setups[glow];
        ASSERT_EQ(setup.num_passes, 2);
        // Only pass 0 renders into its own target; the last pass has no view because it draws into
        // the window.
        ASSERT_NE(setup.passes[0].view, nullptr);
        EXPECT_EQ(setup.passes[1].view, nullptr);
        const CZRenderTarget* half = setup.passes[0].view->renderTarget;
        EXPECT_EQ(half->name, "_glow_0");
        EXPECT_EQ(half->width, 256);
        EXPECT_EQ(half->height, 256);

        DrawScene("_glow");
        g_PostProcess.Render();
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<uint8_t> image = ReadWindow();
        // 0.25 x main + 0.75 x (1 - main).
        ExpectNear(At(image, kWidth / 4, 3 * kHeight / 4), {64, 191, 191}, 3, "top left");
        // White inverts to black, so only the quarter of the main image is left: 0.25 x 255 is
        // about 64.
        ExpectNear(At(image, 3 * kWidth / 4, kHeight / 4), {64, 64, 64}, 3, "bottom right");
        // Blue (0, 0, 1) inverts to (1, 1, 0), which gives (0.75, 0.75, 0.25), about (191, 191,
        // 64).
        ExpectNear(At(image, kWidth / 4, kHeight / 4), {191, 191, 64}, 3, "bottom left");
        Stop();
    }
}

// Two frames with the same unknown name must select "_default" and log the fallback only once.
TEST_F(PostProcessGLTest, UnknownEffectFallsBackToTheDefaultOnce)
{
    ASSERT_TRUE(Start(4)) << env_.Log();
    DrawScene("_nothing_like_it");
    g_PostProcess.Render();
    DrawScene("_nothing_like_it");
    g_PostProcess.Render();
    EXPECT_EQ(g_PostProcess.current, g_PostProcess.Find("_default"));
    const std::string log = env_.Log();
    const std::string line = "Post process shader _nothing_like_it not found, using default";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // A second search that starts after the first hit has to come up empty.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    // The fallback chain still shows the drawn scene unchanged.
    ExpectNear(At(ReadWindow(), kWidth / 4, 3 * kHeight / 4), {255, 0, 0}, 2, "top left");
}

// Which programs make a pass that only brings the main image to the window.
TEST(PostProcessPlainCopy, TellsTheCopyProgramsFromOthers)
{
    // Reads a shader as shipped from the source tree; the file is opened in binary mode so its
    // line ends stay as they are.
    auto shipped = [](const char* file) {
        std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / "data" / "shaders" / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string vp = shipped("pp_copy.vp");
    const std::string fp = shipped("pp_copy.fp");
    ASSERT_FALSE(vp.empty());
    ASSERT_FALSE(fp.empty());
    // The minimal copy: position and texture set 1 passed through, then one rectangle fetch of
    // unit 0 at those coordinates.
    const char* const kVp = "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                            "MOV result.texcoord[1], vertex.texcoord[1];\nEND\n";
    const char* const kFp = "!!ARBfp1.0\nTEX result.color, fragment.texcoord[1], texture[0], RECT;\nEND\n";
    // Each case pairs a vertex and a fragment program text with whether IsPlainCopyPass has to
    // accept them.
    const struct {
        std::string vp, fp;
        bool copy;
        const char* what;
    } cases[] = {
        {vp, fp, true, "the sample's copy"},
        {kVp, kFp, true, "the copy without comments"},
        {"  !!ARBvp1.0\r\n# in\r\nMOV   result.position ,vertex.position ; MOV result.texcoord[1],vertex.texcoord[1];"
         "\r\nMOV result.color, vertex.color; # colour\r\nEND",
         "!!ARBfp1.0 # one fetch\r\n  TEX result.color,fragment.texcoord[1] , texture[0],RECT;END\r\n", true,
         "spacing, line ends and comments"},
        {kVp, "!!ARBfp1.0\nTEMP c;\nTEX c, fragment.texcoord[1], texture[0], RECT;\nMUL result.color, c, 0.5;\nEND\n",
         false, "a fragment program that darkens"},
        {kVp, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n", false,
         "a fetch at the other coordinates"},
        {kVp, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[1], texture[1], RECT;\nEND\n", false,
         "a fetch of another unit"},
        {kVp, "!!ARBvp1.0\nTEX result.color, fragment.texcoord[1], texture[0], RECT;\nEND\n", false,
         "a fragment program under the vertex header"},
        {kVp, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[1], texture[0], RECT;\n", false,
         "a fragment program without its end"},
        {"!!ARBvp1.0\nDP4 result.position.x, vertex.position, {1, 0, 0, 0};\n"
         "MOV result.texcoord[1], vertex.texcoord[1];\nEND\n",
         kFp, false, "a vertex program that moves the quad"},
        {"!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.texcoord[1], vertex.texcoord[0];\nEND\n", kFp,
         false, "coordinates from another set"},
        {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n", kFp, false, "no pixel coordinates"},
        {"!!ARBvp1.0\nMOV result.texcoord[1], vertex.texcoord[1];\nEND\n", kFp, false, "no position"},
        {"", kFp, false, "an empty vertex program"},
    };
    // Each case runs through IsPlainCopyPass and is compared with its expected verdict.
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainCopyPass(c.vp.c_str(), c.fp.c_str()), c.copy) << c.what;
    // A missing text on either side is never treated as a copy.
    EXPECT_FALSE(IsPlainCopyPass(nullptr, kFp));
    EXPECT_FALSE(IsPlainCopyPass(kVp, nullptr));
}

// With a main image of the window's size the default chain is a framebuffer
// copy, and the window shows what a full-screen pass of the same copy shows,
// pixel for pixel; a chain of one pass that computes anything is drawn.
TEST_F(PostProcessFullSizeGLTest, PlainCopyIsAFramebufferCopyOfTheSameImage)
{
    // Two one-pass chains that both fetch the main image, but only "_default" has the plain copy's
    // text.
    env_.WriteFile("shaders/post_proc.xml", R"(<shaders_setup>
  <postprocess name="_default"><arb num_passes="1"><pass0 vp="pp_copy" fp="pp_copy" tex0="main" /></arb></postprocess>
  <postprocess name="_fetch"><arb num_passes="1"><pass0 vp="pp_copy" fp="test_fetch" tex0="main" /></arb></postprocess>
</shaders_setup>
)");
    // The same fetch through a temporary: not the plain copy's text.
    env_.WriteFile("shaders/test_fetch.fp", "!!ARBfp1.0\nTEMP c;\nTEX c, fragment.texcoord[1], texture[0], RECT;\n"
                                            "MOV result.color, c;\nEND\n");
    ASSERT_TRUE(Start(4)) << env_.Log();
    // The window matches the main target, which is the condition for copying the image instead of
    // drawing a pass.
    ASSERT_EQ(g_Renderer.mainView->renderTarget->width, width_);
    ASSERT_EQ(g_Renderer.mainView->renderTarget->height, height_);

    const uint32_t blits = g_PostProcess.framesCopiedByBlit;
    DrawScene("_fetch");
    g_PostProcess.Render();
    // The fetch chain is drawn as a pass, so the blit counter does not move.
    EXPECT_EQ(g_PostProcess.framesCopiedByBlit, blits);
    const std::vector<uint8_t> drawn = ReadWindow();

    DrawScene("_default");
    g_PostProcess.Render();
    // The plain copy goes through one framebuffer blit.
    EXPECT_EQ(g_PostProcess.framesCopiedByBlit, blits + 1);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    const std::vector<uint8_t> copied = ReadWindow();

    ExpectNear(At(copied, width_ / 4, 3 * height_ / 4), {255, 0, 0}, 0, "top left");
    ExpectNear(At(copied, 3 * width_ / 4, height_ / 4), {255, 255, 255}, 0, "bottom right");
    ExpectNear(At(copied, width_ / 2, height_ / 2), {128, 128, 128}, 1, "middle");
    ASSERT_EQ(copied.size(), drawn.size());
    // The blit and the drawn pass have to match exactly, byte for byte.
    EXPECT_TRUE(copied == drawn);

    // What is drawn next finds the state the pass leaves: no depth test, no
    // blending, no culling, no depth writes.
    EXPECT_FALSE(g_GL.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(g_GL.glIsEnabled(GL_BLEND));
    EXPECT_FALSE(g_GL.glIsEnabled(GL_CULL_FACE));
    // Starts at 1 so that a query which writes nothing fails the check.
    GLint depthWrites = 1;
    g_GL.glGetIntegerv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, 0);
    Stop();
}

} // namespace
