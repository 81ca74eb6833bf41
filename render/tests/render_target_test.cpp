// Render targets as framebuffer objects: creation by kind and sample count,
// copy mode, binding and copying, loss and re-creation (through the recording
// fakes), and on the real GL the state each target keeps apart from the
// window's, rendering into a target and reading it back as a texture.
#include "platform/gl_window.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using fakegl::Call;

class RenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every flag the code under test checks is switched on here, so a test only needs to
        // switch off what its case lacks; the table-driven creation test sets the three
        // render-texture flags again for each case.
        gl.SetExtensions(fakegl::kRequiredGL, fakegl::kRequiredWGL);
        // Only entries still unset are taken from the fake's wglGetProcAddress, so an entry point
        // that is already set is kept.
        for (int i = 0; i < kGLEntryCount; ++i)
            if (!GetGLEntry(g_GL, kGLEntryNames[i]))
                SetGLEntry(g_GL, kGLEntryNames[i], g_GL.wglGetProcAddress(kGLEntryNames[i]));
        g_GLExt.glExtensions = gl.glExtensions;
        GLExtensions& has = g_GLExt.has;
        has.WGL_ARB_render_texture = true;
        has.WGL_NV_render_texture_rectangle = true;
        has.framebufferObject = true;
        has.framebufferMultisample = true;
        has.SGIS_generate_mipmap = true;
        g_RenderState.contextLive = true;
        g_RenderState.postProcessAvailable = true;
        // Reset before the call log is cleared, so any call the reset itself records is not seen
        // by the test body.
        ResetRenderTargetTracking();
        gl.ClearCalls();
    }
    // The target is destroyed before tracking is reset, because destroying the current target
    // returns to the window, as DestroyingTheCurrentTargetReturnsToTheWindow checks.
    void TearDown() override
    {
        target.reset();
        ResetRenderTargetTracking();
    }

    // Each call replaces the held target and destroys the previous one, so a reference returned by
    // an earlier call must not be used afterwards. The default 64 by 32 is the size the creation
    // test expects in storage and viewport calls.
    CZRenderTarget& Make(const char* name, int32_t width = 64, int32_t height = 32)
    {
        target = std::make_unique<CZRenderTarget>(name);
        target->width = width;
        target->height = height;
        return *target;
    }

    FakeGL gl;
    rendertest::RendererEnvironment env;
    std::unique_ptr<CZRenderTarget> target;
};

TEST_F(RenderTargetTest, CreationFollowsKindSamplesAndExtensions)
{
    // One row per configuration: kind, samples, the three render-texture flags, doubleBuffer,
    // wantDepth and wrap are inputs; created, copyMode and textureTarget are what Create must
    // give.
    struct Case {
        const char* what;
        int32_t kind, samples;
        bool renderTexture, nvRect, atiRect;
        uint8_t doubleBuffer, wantDepth;
        int32_t wrap;
        bool created;
        uint8_t copyMode;
        GLenum textureTarget;
    };
    // For example, kind 4 with render textures but neither rectangle flag is still made as a
    // rectangle texture, only in copy mode 1. Any sample count forces copy mode. Kind 2 fails with
    // render-to-texture but is made, copied, without it.
    const Case cases[] = {
        {"2D", 1, 0, true, false, false, 0, 0, 2, true, 0, GL_TEXTURE_2D},
        {"rectangle", 4, 0, true, true, false, 0, 0, 2, true, 0, GL_TEXTURE_RECTANGLE_NV},
        {"rectangle (ATI)", 4, 0, true, false, true, 0, 0, 2, true, 0, GL_TEXTURE_RECTANGLE_NV},
        {"rectangle without rectangle render textures", 4, 0, true, false, false, 0, 0, 2, true, 1,
         GL_TEXTURE_RECTANGLE_NV},
        {"cube", 3, 0, true, true, false, 0, 0, 0, true, 0, GL_TEXTURE_CUBE_MAP_ARB},
        {"no render-to-texture", 1, 0, false, false, false, 0, 0, 2, true, 1, GL_TEXTURE_2D},
        {"multisampled", 1, 4, true, true, false, 0, 0, 2, true, 1, GL_TEXTURE_2D},
        {"multisampled, double-buffered", 4, 4, true, true, false, 1, 0, 2, true, 1, GL_TEXTURE_RECTANGLE_NV},
        {"depth image", 1, 0, true, true, false, 0, 1, 0, true, 0, GL_TEXTURE_2D},
        {"kind 2 with render-to-texture", 2, 0, true, true, false, 0, 0, 2, false, 0, GL_TEXTURE_2D},
        {"kind 2 copied", 2, 0, false, false, false, 0, 0, 2, true, 1, GL_TEXTURE_2D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLExtensions& has = g_GLExt.has;
        has.WGL_ARB_render_texture = c.renderTexture;
        has.WGL_NV_render_texture_rectangle = c.nvRect;
        has.WGL_ATI_render_texture_rectangle = c.atiRect;
        // The previous case's target is destroyed here, so its deletion calls precede the
        // ClearCalls below and never reach the expectations.
        CZRenderTarget& t = Make("target", 64, 32);
        t.textureKind = c.kind;
        t.samples = c.samples;
        t.doubleBuffer = c.doubleBuffer;
        t.wantDepth = c.wantDepth;
        t.wrap = c.wrap;
        // Cleared after the fields are set, so Has and Count below see only what Create records.
        gl.ClearCalls();
        ASSERT_EQ(t.Create(), c.created);
        if (!c.created) {
            EXPECT_EQ(t.framebuffer, 0u);
            EXPECT_EQ(t.colorImage, 0u);
            EXPECT_EQ(gl.Count("glGenFramebuffers"), 0u);
            continue;
        }
        EXPECT_EQ(t.copyMode, c.copyMode);
        EXPECT_EQ(t.textureTarget, c.textureTarget);
        EXPECT_NE(t.framebuffer, 0u);
        EXPECT_NE(t.colorImage, 0u);
        // A back image exists only when the target is both multisampled and double-buffered; a
        // resolve framebuffer exists whenever samples is non-zero.
        EXPECT_EQ(t.backImage != 0, c.samples != 0 && c.doubleBuffer != 0);
        EXPECT_EQ(t.depthImage != 0, c.wantDepth != 0);
        EXPECT_EQ(t.resolveFramebuffer != 0, c.samples != 0);
        EXPECT_TRUE(t.IsReady());
        EXPECT_FALSE(t.IsWindow());
        // A cube target attaches its positive X face rather than the cube map target itself; every
        // other kind attaches its texture target.
        const GLenum image = c.kind == 3 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB : c.textureTarget;
        const std::string attachColour = Call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image,
                                              t.colorImage, 0);
        // In copy mode the colour is drawn into a renderbuffer of the full 64 by 32 size, with the
        // case's sample count when multisampled, and the colour texture is attached only to the
        // resolve framebuffer.
        if (c.copyMode) {
            // Drawn into a renderbuffer of its own and copied afterwards.
            EXPECT_EQ(gl.Has(attachColour), c.samples != 0); // only the resolve target holds the image
            EXPECT_TRUE(c.samples ? gl.Has(Call("glRenderbufferStorageMultisample", GL_RENDERBUFFER, c.samples,
                                                GL_RGBA8, 64, 32))
                                  : gl.Has(Call("glRenderbufferStorage", GL_RENDERBUFFER, GL_RGBA8, 64, 32)));
        } else {
            EXPECT_TRUE(gl.Has(attachColour));
            // Counted by the leading part of the call text, the name and its first two arguments,
            // so colour storage of any size would be caught.
            EXPECT_EQ(gl.Count("glRenderbufferStorage(" + std::to_string(GL_RENDERBUFFER) + "," +
                               std::to_string(GL_RGBA8)),
                      0u);
        }
        // A depth texture is attached only when depth is wanted and the target renders straight
        // into its textures; otherwise the depth-stencil renderbuffer is attached as the stencil
        // attachment.
        if (c.wantDepth && !c.copyMode)
            EXPECT_TRUE(gl.Has(Call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, image,
                                    t.depthImage, 0)));
        else
            EXPECT_TRUE(gl.Has(Call("glFramebufferRenderbuffer", GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                    GL_RENDERBUFFER, t.depthStencilBuffer)));
        // Wrap 2 maps to clamp to edge and any other value to clamp to border; the cube and
        // depth-image cases use 0 and so expect the border mode.
        const GLint wrap = c.wrap == 2 ? GL_CLAMP_TO_EDGE : GL_CLAMP_TO_BORDER_ARB;
        EXPECT_TRUE(gl.Has(Call("glTexParameteri", c.textureTarget, GL_TEXTURE_WRAP_S, wrap)));
        // The R wrap mode is set only for cube maps, the only kind with a third texture
        // coordinate.
        EXPECT_EQ(gl.Has(Call("glTexParameteri", c.textureTarget, GL_TEXTURE_WRAP_R, wrap)), c.kind == 3);
        // Each cube face is its own texture target, so exactly one image upload names the positive
        // X face.
        EXPECT_EQ(gl.Count("glTexImage2D(" + std::to_string(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB)),
                  c.kind == 3 ? 1u : 0u);
        // The new target is current with the defaults of a fresh context.
        EXPECT_EQ(CurrentRenderTarget(), &t);
        EXPECT_TRUE(gl.Has(Call("glBindFramebuffer", GL_FRAMEBUFFER, t.framebuffer)));
        EXPECT_TRUE(gl.Has(Call("glDrawBuffer", GL_COLOR_ATTACHMENT0)));
        EXPECT_TRUE(gl.Has(Call("glViewport", 0, 0, 64, 32)));
        EXPECT_TRUE(gl.Has(Call("glCullFace", GL_BACK)));
        EXPECT_TRUE(gl.Has(Call("glAlphaFunc", GL_GREATER, 0.0f)));
        // Multisampling is enabled only on targets that have samples.
        EXPECT_EQ(gl.Has(Call("glEnable", GL_MULTISAMPLE_ARB)), c.samples != 0);
    }
}

// Create must undo its partial work: the one framebuffer and the one renderbuffer it made are
// deleted, every handle is zeroed, and the target is neither current nor ready.
TEST_F(RenderTargetTest, AnIncompleteFramebufferLeavesNothingBehind)
{
    CZRenderTarget& t = Make("broken");
    gl.framebufferStatus = GL_FRAMEBUFFER_UNSUPPORTED;
    EXPECT_FALSE(t.Create());
    EXPECT_EQ(t.framebuffer, 0u);
    EXPECT_EQ(t.depthStencilBuffer, 0u);
    EXPECT_EQ(t.colorImage, 0u);
    EXPECT_EQ(gl.Count("glDeleteFramebuffers"), 1u);
    EXPECT_EQ(gl.Count("glDeleteRenderbuffers"), 1u);
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    EXPECT_FALSE(t.IsReady());
    // Making it current does nothing.
    gl.ClearCalls();
    t.MakeCurrent();
    EXPECT_EQ(gl.Count("glBindFramebuffer"), 0u);
}

// The log is not cleared between the two refusals, so the zero count covers both: without
// framebuffer objects, and with samples but no multisample support.
TEST_F(RenderTargetTest, WithoutFramebufferObjectsNothingIsCreated)
{
    g_GLExt.has.framebufferObject = false;
    EXPECT_FALSE(Make("t").Create());
    g_GLExt.has.framebufferObject = true;
    g_GLExt.has.framebufferMultisample = false;
    CZRenderTarget& m = Make("t");
    m.samples = 2;
    EXPECT_FALSE(m.Create());
    EXPECT_EQ(gl.Count("glGenFramebuffers"), 0u);
}

// Each side is clamped to between 1 and GL_MAX_RENDERBUFFER_SIZE: 0 becomes 1, 4096 becomes 512,
// -8 becomes 1 and 100 stays.
TEST_F(RenderTargetTest, SidesAreKeptWithinWhatTheGLTakes)
{
    gl.integers[GL_MAX_RENDERBUFFER_SIZE] = 512;
    CZRenderTarget& t = Make("t", 0, 4096);
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.height, 512);
    CZRenderTarget& n = Make("n", -8, 100);
    ASSERT_TRUE(n.Create());
    EXPECT_EQ(n.width, 1);
    EXPECT_EQ(n.height, 100);
}

// Without post-processing, a target of this name shares the renderer's device context and GL
// context instead of making a framebuffer. The two handle values are only compared with what the
// target keeps and what wglMakeCurrent records.
TEST_F(RenderTargetTest, MainTargetWithoutPostProcessingIsTheWindow)
{
    g_RenderState.postProcessAvailable = false;
    g_Renderer.dc = reinterpret_cast<HDC>(0x40);
    g_Renderer.context = reinterpret_cast<HGLRC>(0x80);
    CZRenderTarget& t = Make("main_render_target");
    ASSERT_TRUE(t.Create());
    EXPECT_TRUE(t.IsWindow());
    EXPECT_EQ(t.hdc, g_Renderer.dc);
    EXPECT_EQ(t.context, g_Renderer.context);
    EXPECT_EQ(gl.Count("glGenFramebuffers"), 0u);
    gl.ClearCalls();
    // On the window target the three texture calls record nothing at all.
    t.BindTexture(0);
    t.CopyToTexture(0);
    t.ReleaseTexture(0);
    EXPECT_TRUE(gl.calls.empty());
    // Making the window target current selects the window's context and the back buffer for both
    // drawing and reading.
    t.MakeCurrent();
    EXPECT_TRUE(gl.Has(Call("wglMakeCurrent", g_Renderer.dc, g_Renderer.context)));
    EXPECT_TRUE(gl.Has(Call("glDrawBuffer", GL_BACK)));
    EXPECT_TRUE(gl.Has(Call("glReadBuffer", GL_BACK)));
    // Another target of the same name with post-processing is a real one.
    g_RenderState.postProcessAvailable = true;
    // Passes only if Create fails or the result is not a window target.
    EXPECT_FALSE(Make("main_render_target").Create() && target->IsWindow());
}

// Binding by buffer kind: kDepth marks depthBound and binds the depth image; kColor binds the
// colour image and, because mipmaps is set, regenerates its mipmaps on each bind.
TEST_F(RenderTargetTest, BindingReleasingAndCopying)
{
    CZRenderTarget& t = Make("t");
    t.wantDepth = 1;
    t.mipmaps = 1;
    ASSERT_TRUE(t.Create());
    gl.ClearCalls();
    t.BindTexture(CZRenderTarget::kDepth);
    EXPECT_EQ(t.depthBound, 1);
    EXPECT_TRUE(gl.Has(Call("glBindTexture", GL_TEXTURE_2D, t.depthImage)));
    t.BindTexture(CZRenderTarget::kColor);
    EXPECT_EQ(t.boundBuffer, 0);
    EXPECT_TRUE(gl.Has(Call("glBindTexture", GL_TEXTURE_2D, t.colorImage)));
    EXPECT_TRUE(gl.Has(Call("glGenerateMipmap", GL_TEXTURE_2D)));
    // Releasing the last bound buffer leaves the depth image bound.
    t.ReleaseTexture(CZRenderTarget::kLastBound);
    EXPECT_EQ(t.depthBound, 1);
    t.ReleaseTexture(CZRenderTarget::kDepth);
    EXPECT_EQ(t.depthBound, 0);
    // Releasing depth ends with texture 0 bound to GL_TEXTURE_2D.
    EXPECT_EQ(gl.CallsOf("glBindTexture").back(), Call("glBindTexture", GL_TEXTURE_2D, 0));
    // Rendered straight into its texture: nothing to copy.
    gl.ClearCalls();
    // This target renders straight into its texture, so the copy makes no call.
    t.CopyToTexture(0);
    EXPECT_TRUE(gl.calls.empty());

    // With render textures off the next target is created in copy mode, and the copy reads the
    // whole 16 by 8 image from the origin into level 0.
    g_GLExt.has.WGL_ARB_render_texture = false;
    CZRenderTarget& copied = Make("copied", 16, 8);
    ASSERT_TRUE(copied.Create());
    ASSERT_EQ(copied.copyMode, 1);
    gl.ClearCalls();
    copied.CopyToTexture(0);
    EXPECT_TRUE(gl.Has(Call("glBindTexture", GL_TEXTURE_2D, copied.colorImage)));
    EXPECT_TRUE(gl.Has(Call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 8)));

    // WGL_ARB_render_texture is still off here, but the sample count alone would force copy mode.
    CZRenderTarget& multi = Make("multi", 16, 8);
    multi.samples = 4;
    ASSERT_TRUE(multi.Create());
    gl.ClearCalls();
    // A multisampled copy resolves by blitting colour only, full size with nearest filtering, from
    // the drawn framebuffer into the resolve framebuffer.
    multi.CopyToTexture(0);
    EXPECT_TRUE(gl.Has(Call("glBindFramebuffer", GL_READ_FRAMEBUFFER, multi.framebuffer)));
    EXPECT_TRUE(gl.Has(Call("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, multi.resolveFramebuffer)));
    EXPECT_TRUE(gl.Has(Call("glBlitFramebuffer", 0, 0, 16, 8, 0, 0, 16, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST)));
    // The copy leaves the target bound for drawing.
    EXPECT_EQ(gl.CallsOf("glBindFramebuffer").back(), Call("glBindFramebuffer", GL_FRAMEBUFFER, multi.framebuffer));
}

// The loss is simulated while the window is current; the next MakeCurrent deletes the old
// framebuffer, makes a new one under a different name and leaves the target current.
TEST_F(RenderTargetTest, ALostTargetIsRecreatedOnTheNextMakeCurrent)
{
    CZRenderTarget& t = Make("lost_one");
    ASSERT_TRUE(t.Create());
    const uint32_t oldFramebuffer = t.framebuffer;
    g_Renderer.MakeWindowCurrent();
    EXPECT_EQ(CurrentRenderTarget(), nullptr);

    t.SimulateLoss();
    EXPECT_TRUE(t.IsLost());
    gl.ClearCalls();
    t.MakeCurrent();
    EXPECT_FALSE(t.IsLost());
    EXPECT_TRUE(gl.Has(Call("glDeleteFramebuffers", 1, &oldFramebuffer)));
    EXPECT_NE(t.framebuffer, 0u);
    EXPECT_NE(t.framebuffer, oldFramebuffer);
    EXPECT_EQ(CurrentRenderTarget(), &t);
    // The old colour texture was freed; the new one has one reference.
    EXPECT_EQ(g_TextureManager.FindTexture(t.colorImage)->refCount, 1u);
    EXPECT_EQ(gl.Count("glDeleteTextures"), 1u);
    std::string log = env.Log();
    const size_t lost = log.find("Pbuffer lost: lost_one");
    const size_t recreated = log.find("Pbuffer re-created");
    ASSERT_NE(lost, std::string::npos) << log;
    ASSERT_NE(recreated, std::string::npos) << log;
    // The loss message must be logged before the re-creation message.
    EXPECT_LT(lost, recreated);

    // A re-creation that fails keeps no stale handles and is tried again.
    g_Renderer.MakeWindowCurrent();
    t.SimulateLoss();
    // Any incomplete status makes the re-creation fail.
    gl.framebufferStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    t.MakeCurrent();
    EXPECT_TRUE(t.IsLost());
    EXPECT_EQ(t.framebuffer, 0u);
    EXPECT_EQ(t.colorImage, 0u);
    EXPECT_EQ(t.depthStencilBuffer, 0u);
    EXPECT_FALSE(t.IsReady());
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    EXPECT_NE(env.Log().find("Cant init Pbuffer"), std::string::npos);
    gl.ClearCalls();
    // A target whose re-creation failed binds texture 0 instead of a stale name.
    t.BindTexture(0);
    EXPECT_TRUE(gl.Has(Call("glBindTexture", GL_TEXTURE_2D, 0)));
    gl.framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    // With a complete status the next MakeCurrent tries again and succeeds.
    t.MakeCurrent();
    EXPECT_FALSE(t.IsLost());
    EXPECT_NE(t.framebuffer, 0u);
    EXPECT_EQ(CurrentRenderTarget(), &t);
}

// The GPU buffers that die with a lost target are rebuilt once it is made
// again: the grass field's (when there is a field) and the blood decals'.
static std::vector<std::string> g_rebuilt;

// The hooks capture nothing and record into g_rebuilt; both the services and g_GrowField are saved
// first and restored at the end.
TEST_F(RenderTargetTest, ARecreatedTargetRebuildsTheGrassAndDecalBuffers)
{
    const CZRenderServices saved = g_RenderServices;
    void* const savedField = g_GrowField;
    int field = 0;
    g_rebuilt.clear();
    // Records "grass" only when it is called with the current, non-null g_GrowField, so the
    // expectations also check which field is passed.
    g_RenderServices.recreateGrowBuffers = [](void* f) {
        g_rebuilt.push_back(f == g_GrowField && f ? "grass" : "grass of another field");
    };
    g_RenderServices.recreateMarkBuffers = [] { g_rebuilt.push_back("decals"); };

    CZRenderTarget& t = Make("lost_with_buffers");
    ASSERT_TRUE(t.Create());
    t.MakeCurrent();
    // MakeCurrent on a target that was never lost rebuilds nothing.
    EXPECT_TRUE(g_rebuilt.empty()); // nothing was lost

    struct Case {
        void* field;
        bool fails;
        std::vector<std::string> rebuilt;
    };
    // With a field, the grass buffers are rebuilt before the decals; without one, only the decals
    // are; after a failed re-creation, nothing is.
    const Case cases[] = {
        {&field, false, {"grass", "decals"}},
        {nullptr, false, {"decals"}}, // no grass field
        {&field, true, {}},           // not made again: nothing to rebuild into
    };
    for (const Case& c : cases) {
        // The three expected lists have sizes 2, 1 and 0, so the size alone identifies the case.
        SCOPED_TRACE(c.rebuilt.size());
        g_GrowField = c.field;
        g_rebuilt.clear();
        g_Renderer.MakeWindowCurrent();
        t.SimulateLoss();
        gl.framebufferStatus = c.fails ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT : GL_FRAMEBUFFER_COMPLETE;
        t.MakeCurrent();
        EXPECT_EQ(t.IsLost(), c.fails);
        EXPECT_EQ(g_rebuilt, c.rebuilt);
    }
    // The last case leaves the target lost. It is re-created here while the test hooks are still
    // installed, and before the saved services are restored, so TearDown destroys a made target.
    gl.framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    t.MakeCurrent();
    g_RenderServices = saved;
    g_GrowField = savedField;
}

// Destroying the current target binds framebuffer 0 and deletes the framebuffer. The texture
// manager still finds the colour image's entry, but with glName 0 after the GL texture is deleted.
TEST_F(RenderTargetTest, DestroyingTheCurrentTargetReturnsToTheWindow)
{
    CZRenderTarget& t = Make("t");
    ASSERT_TRUE(t.Create());
    ASSERT_EQ(CurrentRenderTarget(), &t);
    const uint32_t framebuffer = t.framebuffer;
    const uint32_t colour = t.colorImage;
    gl.ClearCalls();
    target.reset();
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
    EXPECT_TRUE(gl.Has(Call("glBindFramebuffer", GL_FRAMEBUFFER, 0)));
    EXPECT_TRUE(gl.Has(Call("glDeleteFramebuffers", 1, &framebuffer)));
    // Its image, held by nobody else, is freed with it.
    EXPECT_EQ(g_TextureManager.FindTexture(colour)->glName, 0u);
    EXPECT_TRUE(gl.Has(Call("glDeleteTextures", 1, &colour)));
}

// ---- On the real GL ----------------------------------------------------------

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Runs against the real GL in a 200 by 150 test window and is skipped without a DISPLAY variable.
// g_GL is cleared before InitRenderer, so no entry point set by the fake-GL tests survives. Each
// test starts with post-processing available and no current target.
class RenderTargetGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        window_ = rendertest::OpenTestWindow("QelRenderTargetTest", "render target test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        ASSERT_TRUE(InitRenderer(&g_Renderer, dc_, RECT{0, 0, kWidth, kHeight})) << env_.Log();
        ASSERT_TRUE(g_RenderState.postProcessAvailable);
        ASSERT_EQ(CurrentRenderTarget(), nullptr);
    }
    void TearDown() override
    {
        target_.reset();
        rendertest::CloseTestWindow(window_, dc_);
    }

    // Values are prefilled with -1 so that one the query leaves unwritten stands out. count must
    // be at least the number of values the query writes.
    std::vector<GLint> Ints(GLenum name, int count)
    {
        std::vector<GLint> v(size_t(count), -1);
        g_GL.glGetIntegerv(name, v.data());
        return v;
    }
    std::vector<GLfloat> Floats(GLenum name, int count)
    {
        std::vector<GLfloat> v(size_t(count), -1.0f);
        g_GL.glGetFloatv(name, v.data());
        return v;
    }
    // Reads one pixel of the current read buffer as 0 to 255 per channel; pack alignment 1 lets a
    // 4-byte read need no padding.
    std::vector<int> Pixel(int x, int y)
    {
        uint8_t rgba[4] = {};
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    rendertest::RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    std::unique_ptr<CZRenderTarget> target_;
};

// State set on the window must survive a target's creation and use. The new target instead starts
// with its own state: a full-size viewport, a zero clear colour, back-face culling on,
// counter-clockwise front faces, alpha test off with GREATER, and identity matrices.
TEST_F(RenderTargetGLTest, EachTargetKeepsTheStateItsContextKept)
{
    // The window's state.
    g_GL.glViewport(1, 2, 100, 50);
    g_GL.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glFrontFace(GL_CW);
    g_GL.glEnable(GL_ALPHA_TEST);
    g_GL.glAlphaFunc(GL_LESS, 0.25f);
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    g_GL.glOrtho(0, 10, 0, 20, -1, 1);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glTranslatef(3.0f, 4.0f, 5.0f);

    target_ = std::make_unique<CZRenderTarget>("state_target");
    target_->width = 64;
    target_->height = 32;
    ASSERT_TRUE(target_->Create());
    EXPECT_EQ(Ints(GL_FRAMEBUFFER_BINDING, 1)[0], GLint(target_->framebuffer));
    // A fresh context's state.
    EXPECT_EQ(Ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 64, 32}));
    EXPECT_EQ(Floats(GL_COLOR_CLEAR_VALUE, 4), (std::vector<GLfloat>{0, 0, 0, 0}));
    EXPECT_TRUE(g_GL.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Ints(GL_CULL_FACE_MODE, 1)[0], GL_BACK);
    EXPECT_EQ(Ints(GL_FRONT_FACE, 1)[0], GL_CCW);
    EXPECT_FALSE(g_GL.glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(Ints(GL_ALPHA_TEST_FUNC, 1)[0], GL_GREATER);
    // Element 12 of the column-major matrix is the X translation: 0 on the target, 3 on the
    // window, and -1 on the target after its own translate.
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16)[12], 0.0f);
    EXPECT_EQ(Floats(GL_PROJECTION_MATRIX, 16)[0], 1.0f);

    // The target's own changes.
    g_GL.glViewport(0, 0, 32, 16);
    g_GL.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glTranslatef(-1.0f, 0.0f, 0.0f);

    // Back on the window, glOrtho(0, 10, ...) gives a projection element 0 of 2 / (10 - 0) = 0.2,
    // and every other window value comes back as set.
    g_Renderer.MakeWindowCurrent();
    EXPECT_EQ(Ints(GL_FRAMEBUFFER_BINDING, 1)[0], 0);
    EXPECT_EQ(Ints(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 100, 50}));
    EXPECT_EQ(Floats(GL_COLOR_CLEAR_VALUE, 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(g_GL.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Ints(GL_FRONT_FACE, 1)[0], GL_CW);
    EXPECT_TRUE(g_GL.glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(Ints(GL_ALPHA_TEST_FUNC, 1)[0], GL_LESS);
    EXPECT_EQ(Floats(GL_ALPHA_TEST_REF, 1)[0], 0.25f);
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16)[12], 3.0f);
    EXPECT_FLOAT_EQ(Floats(GL_PROJECTION_MATRIX, 16)[0], 0.2f);

    // Returning to the target brings back its own changes, not the window's nor fresh defaults.
    target_->MakeCurrent();
    EXPECT_EQ(Ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 32, 16}));
    EXPECT_EQ(Floats(GL_COLOR_CLEAR_VALUE, 4), (std::vector<GLfloat>{1, 0, 0, 1}));
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16)[12], -1.0f);
    EXPECT_TRUE(g_GL.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

// Runs for kind 1 (2D) and kind 4 (rectangle), neither of which may be made in copy mode. The
// target is cleared to 0, 0.5, 1, which reads back as 0, 128, 255, because 0.5 times 255 rounds to
// 128.
TEST_F(RenderTargetGLTest, WhatIsDrawnIntoATargetIsItsTexture)
{
    for (int kind : {1, 4}) {
        SCOPED_TRACE(kind);
        target_ = std::make_unique<CZRenderTarget>("drawn_target");
        target_->width = 64;
        target_->height = 64;
        target_->textureKind = kind;
        ASSERT_TRUE(target_->Create());
        EXPECT_EQ(target_->copyMode, 0);
        g_GL.glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(Pixel(10, 10), (std::vector<int>{0, 128, 255, 255}));

        g_Renderer.MakeWindowCurrent();
        g_GL.glViewport(0, 0, kWidth, kHeight);
        g_GL.glClearColor(0, 0, 0, 1);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendertest::SetClipSpaceDrawing();
        const GLenum textureTarget = GLenum(target_->textureTarget);
        // Rectangle textures are addressed in texels, so s is the side of 64; the 2D texture uses
        // 1.
        const float s = kind == 4 ? 64.0f : 1.0f;
        g_GL.glEnable(textureTarget);
        target_->BindTexture(CZRenderTarget::kColor);
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        rendertest::DrawTexturedQuad(s, -1, -1, 0, 0); // the lower left quarter
        target_->ReleaseTexture(CZRenderTarget::kLastBound);
        g_GL.glDisable(textureTarget);
        g_GL.glReadBuffer(GL_BACK);
        // The middle of the lower-left quarter shows the target's colour; the upper-right quarter
        // keeps the window's black clear, with a blue of 0.
        EXPECT_EQ(Pixel(kWidth / 4, kHeight / 4), (std::vector<int>{0, 128, 255, 255}));
        EXPECT_EQ(Pixel(3 * kWidth / 4, 3 * kHeight / 4)[2], 0);
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
        target_.reset();
    }
}

// CreateOnFirstUse succeeds without making anything: the target waits, with no framebuffer and no
// colour image.
TEST_F(RenderTargetGLTest, ATargetMadeAtFirstUseWaitsAndKeepsTheStateOfTheMoment)
{
    target_ = std::make_unique<CZRenderTarget>("waiting_target");
    target_->width = 64;
    target_->height = 64;
    ASSERT_TRUE(target_->CreateOnFirstUse());
    EXPECT_TRUE(target_->Waiting());
    EXPECT_EQ(target_->framebuffer, 0u);
    EXPECT_EQ(target_->colorImage, 0u);

    // Drawn with before anything is drawn into it, its colour image reads as
    // a new target's: zero colour and zero alpha (not an unbound texture's
    // opaque black).
    g_GL.glViewport(0, 0, kWidth, kHeight);
    g_GL.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rendertest::SetClipSpaceDrawing();
    g_GL.glEnable(GL_TEXTURE_2D);
    target_->BindTexture(CZRenderTarget::kColor);
    EXPECT_TRUE(target_->Waiting());
    g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    g_GL.glEnable(GL_BLEND);
    // With this blend function the window's green survives only if the texture's alpha is 0: green
    // times (1 - 0) plus 0 gives 0, 255, 0. An opaque black texel would give black.
    g_GL.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    rendertest::DrawTexturedQuad();
    target_->ReleaseTexture(CZRenderTarget::kColor);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glReadBuffer(GL_BACK);
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (std::vector<int>{0, 255, 0, 255}));

    // Drawing into it makes it; the state of the moment, beyond what each
    // target keeps, is what it was (no fresh context's defaults).
    g_GL.glDisable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_ALWAYS);
    g_GL.glDepthMask(GL_FALSE);
    g_GL.glPolygonOffset(1.0f, 2.0f);
    g_GL.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    g_GL.glDisableClientState(GL_VERTEX_ARRAY);
    // The probe is bound on texture unit 1 to show that both the active unit and its binding
    // survive the target's creation.
    const uint32_t probe = g_TextureManager.CreateTextureFromPixels("waiting_probe", 0, 4, 4, 32);
    g_GL.glActiveTextureARB(GL_TEXTURE1_ARB);
    g_GL.glBindTexture(GL_TEXTURE_2D, probe);
    target_->MakeCurrent();
    EXPECT_FALSE(target_->Waiting());
    ASSERT_NE(target_->framebuffer, 0u);
    EXPECT_NE(target_->colorImage, 0u);
    EXPECT_EQ(CurrentRenderTarget(), target_.get());
    EXPECT_EQ(Ints(GL_FRAMEBUFFER_BINDING, 1)[0], GLint(target_->framebuffer));
    EXPECT_EQ(Ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 64, 64}));
    EXPECT_FALSE(g_GL.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(Ints(GL_DEPTH_FUNC, 1)[0], GL_ALWAYS);
    EXPECT_EQ(Ints(GL_DEPTH_WRITEMASK, 1)[0], GL_FALSE);
    EXPECT_EQ(Floats(GL_POLYGON_OFFSET_FACTOR, 1)[0], 1.0f);
    EXPECT_EQ(Ints(GL_COLOR_WRITEMASK, 4), (std::vector<GLint>{GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}));
    EXPECT_FALSE(g_GL.glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(Ints(GL_ACTIVE_TEXTURE_ARB, 1)[0], GL_TEXTURE1_ARB);
    EXPECT_EQ(Ints(GL_TEXTURE_BINDING_2D, 1)[0], GLint(probe));
    // The active unit and colour mask are restored so the red clear below writes every channel.
    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // What is drawn into it is its texture from then on.
    g_GL.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    g_GL.glClear(GL_COLOR_BUFFER_BIT);
    // Reads back as red, so drawing now goes into the newly made framebuffer.
    EXPECT_EQ(Pixel(10, 10), (std::vector<int>{255, 0, 0, 255}));
    g_Renderer.MakeWindowCurrent();
    target_->BindTexture(CZRenderTarget::kColor);
    EXPECT_EQ(Ints(GL_TEXTURE_BINDING_2D, 1)[0], GLint(target_->colorImage));
    target_->ReleaseTexture(CZRenderTarget::kColor);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

// On the real GL the re-created framebuffer must be complete, and a yellow clear must read back as
// yellow.
TEST_F(RenderTargetGLTest, ALostTargetComesBackAndDrawsAgain)
{
    target_ = std::make_unique<CZRenderTarget>("lost_target");
    target_->width = 32;
    target_->height = 32;
    ASSERT_TRUE(target_->Create());
    g_Renderer.MakeWindowCurrent();
    target_->SimulateLoss();
    target_->MakeCurrent();
    ASSERT_FALSE(target_->IsLost());
    ASSERT_TRUE(target_->IsReady());
    EXPECT_EQ(CurrentRenderTarget(), target_.get());
    EXPECT_EQ(g_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    g_GL.glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
    g_GL.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Pixel(5, 5), (std::vector<int>{255, 255, 0, 255}));
    EXPECT_NE(env_.Log().find("Pbuffer re-created"), std::string::npos);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

// A 16 by 8 target with 4 samples is always made in copy mode; after the copy, the framebuffer
// binding must be the target's own again.
TEST_F(RenderTargetGLTest, MultisampledTargetIsCopiedIntoItsTexture)
{
    if (!g_GLExt.has.framebufferMultisample)
        GTEST_SKIP() << "no multisampled framebuffers";
    target_ = std::make_unique<CZRenderTarget>("msaa_target");
    target_->width = 16;
    target_->height = 8;
    target_->samples = 4;
    ASSERT_TRUE(target_->Create());
    EXPECT_EQ(target_->copyMode, 1);
    g_GL.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    g_GL.glClear(GL_COLOR_BUFFER_BIT);
    target_->CopyToTexture(CZRenderTarget::kColor);
    EXPECT_EQ(Ints(GL_FRAMEBUFFER_BINDING, 1)[0], GLint(target_->framebuffer));
    std::vector<uint8_t> texels(16 * 8 * 4);
    g_GL.glBindTexture(GL_TEXTURE_2D, target_->colorImage);
    g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the resolved colour texture itself, 16 times 8 texels at 4 bytes each.
    g_GL.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    g_GL.glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[1], 255);
    // Index (16 * 8 - 1) * 4 + 1 = 509 is the green byte of the last texel, so the resolve covered
    // the whole image.
    EXPECT_EQ(texels[size_t(16 * 8 - 1) * 4 + 1], 255);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
