/*
 * Tracks which framebuffer drawing goes to and makes each switch behave like a context switch by
 * saving the state of the place left and loading the state of the place entered. CZRenderTarget
 * builds a framebuffer object around images from the texture manager. The colour image is either
 * attached directly, or drawn into renderbuffers and copied in later by CopyToTexture. A target
 * may wait, binding a blank image, until it is first drawn into. A lost target is rebuilt on its
 * next MakeCurrent, and the grass and decal buffers are rebuilt after it.
 * ResetRenderTargetTracking starts the tracking over for a new context.
 */
#include "render/render_target.h"

#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/render_services.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <string>

namespace {

// The target drawing goes to (null: the window) and the window's own state,
// saved when drawing last left it.
CZRenderTarget* g_Current = nullptr;
// Not valid until drawing first leaves the window, so the first switch back to the window keeps
// whatever GL state is current then.
RenderTargetState g_WindowState;
// The largest target side the GL takes (0 until known).
int32_t g_MaxTargetSide = 0;

// No GL call is made without a live context: the destructor and DestroyObjects then only clear the
// tracking and the handles.
bool HaveContext() { return g_RenderState.contextLive; }

// Reads back each field of RenderTargetState from the GL, then marks it valid so a later LoadState
// restores it.
void SaveState(RenderTargetState& s)
{
    GLint value = 0;
    g_GL.glGetIntegerv(GL_MATRIX_MODE, &value);
    s.matrixMode = value;
    g_GL.glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    g_GL.glGetFloatv(GL_MODELVIEW_MATRIX, s.modelView);
    g_GL.glGetIntegerv(GL_VIEWPORT, s.viewport);
    g_GL.glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
    s.cullFace = g_GL.glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    g_GL.glGetIntegerv(GL_CULL_FACE_MODE, &value);
    s.cullFaceMode = value;
    g_GL.glGetIntegerv(GL_FRONT_FACE, &value);
    s.frontFace = value;
    s.alphaTest = g_GL.glIsEnabled(GL_ALPHA_TEST) != GL_FALSE;
    g_GL.glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    s.alphaFunc = value;
    g_GL.glGetFloatv(GL_ALPHA_TEST_REF, &s.alphaRef);
    s.clipPlane0 = g_GL.glIsEnabled(GL_CLIP_PLANE0) != GL_FALSE;
    s.valid = true;
}

void Enable(GLenum cap, bool on)
{
    if (on)
        g_GL.glEnable(cap);
    else
        g_GL.glDisable(cap);
}

// Each matrix is loaded under its own mode, and the saved mode is selected last so that it is the
// active one afterwards.
void LoadState(const RenderTargetState& s)
{
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadMatrixf(s.projection);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(s.modelView);
    g_GL.glMatrixMode(GLenum(s.matrixMode));
    g_GL.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    g_GL.glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
    Enable(GL_CULL_FACE, s.cullFace);
    g_GL.glCullFace(GLenum(s.cullFaceMode));
    g_GL.glFrontFace(GLenum(s.frontFace));
    Enable(GL_ALPHA_TEST, s.alphaTest);
    g_GL.glAlphaFunc(GLenum(s.alphaFunc), s.alphaRef);
    Enable(GL_CLIP_PLANE0, s.clipPlane0);
}

// Moves drawing to `to` (null: the window) as a context switch did: the
// state of the place left is kept, the state of the place entered comes back.
void SwitchTo(CZRenderTarget* to)
{
    // Entering the place already current saves and reloads nothing, so state changed since
    // entering it stays.
    if (to == g_Current)
        return;
    // The place being left records its state before the binding changes.
    SaveState(g_Current ? g_Current->state : g_WindowState);
    // Without the framebuffer entry point only the tracking and the saved state move.
    if (g_GL.glBindFramebuffer)
        g_GL.glBindFramebuffer(GL_FRAMEBUFFER, to ? to->framebuffer : 0);
    g_Current = to;
    const RenderTargetState& next = to ? to->state : g_WindowState;
    // A place never left before has no valid state, so the current GL state carries over into it.
    if (next.valid)
        LoadState(next);
}

// The framebuffer currently bound by the tracking.
GLuint BoundFramebuffer() { return g_Current ? g_Current->framebuffer : 0; }

// Either extension provides the packed GL_DEPTH24_STENCIL8 format used for a depth renderbuffer
// that also holds stencil.
bool PackedDepthStencil()
{
    return HasExtension("GL_ARB_framebuffer_object", ExtensionString::GL) ||
           HasExtension("GL_EXT_packed_depth_stencil", ExtensionString::GL);
}

// The query runs once and its answer is cached; a result of 0 or less is queried again on the next
// call, and ResetRenderTargetTracking clears the cache.
int32_t MaxTargetSide()
{
    if (g_MaxTargetSide <= 0) {
        GLint side = 0;
        g_GL.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &side);
        g_MaxTargetSide = side;
    }
    return g_MaxTargetSide;
}

} // namespace

CZRenderTarget* CurrentRenderTarget() { return g_Current; }

void SwitchToWindowTarget()
{
    // Nothing is saved or rebound when the window is already current.
    if (g_Current)
        SwitchTo(nullptr);
}

// Nothing is saved into the old context: the next switch saves the new window state into a fresh
// record.
void ResetRenderTargetTracking()
{
    g_Current = nullptr;
    g_WindowState = RenderTargetState{};
    g_MaxTargetSide = 0;
}

// A null name becomes the empty string, so later name comparisons and texture names stay valid.
CZRenderTarget::CZRenderTarget(const char* targetName) : name(targetName ? targetName : "") {}

CZRenderTarget::~CZRenderTarget()
{
    // A current target hands drawing back to the window before it dies, so the tracking never
    // points at a destroyed target. Without a context the pointer is only cleared.
    if (g_Current == this) {
        if (HaveContext())
            SwitchTo(nullptr);
        else
            g_Current = nullptr;
    }
    // Images are released before the GL objects, and the blank image of a waiting target is
    // released too.
    ReleaseImages();
    DestroyObjects();
}

void CZRenderTarget::ReleaseImages()
{
    // blankImage_ is in the list, so a waiting target drops its blank image here as well.
    for (uint32_t* image : {&colorImage, &backImage, &depthImage, &blankImage_}) {
        if (*image) {
            g_TextureManager.ReleaseTexture(*image, false);
            // An image nobody else holds is freed at once: its storage is
            // large, and a later target of the same name may need another
            // texture target for it.
            const TextureRecord* record = g_TextureManager.FindTexture(*image);
            // The record must still name this GL texture and have no holders left; only then is
            // the storage freed.
            if (record && record->glName == *image && record->refCount == 0)
                g_TextureManager.ReleaseTexture(*image, true);
        }
        *image = 0;
    }
    // The bound flags are cleared because no image is left to be bound.
    boundBuffer = 0;
    depthBound = 0;
}

void CZRenderTarget::DestroyObjects()
{
    if (HaveContext()) {
        if (framebuffer && g_GL.glDeleteFramebuffers)
            g_GL.glDeleteFramebuffers(1, &framebuffer);
        if (resolveFramebuffer && g_GL.glDeleteFramebuffers)
            g_GL.glDeleteFramebuffers(1, &resolveFramebuffer);
        if (colorBuffer && g_GL.glDeleteRenderbuffers)
            g_GL.glDeleteRenderbuffers(1, &colorBuffer);
        if (depthStencilBuffer && g_GL.glDeleteRenderbuffers)
            g_GL.glDeleteRenderbuffers(1, &depthStencilBuffer);
    }
    // Zeroed even without a context, so IsReady reports false and MakeCurrent returns early until
    // Create succeeds.
    framebuffer = resolveFramebuffer = colorBuffer = depthStencilBuffer = 0;
}

namespace {

// The image target that attachments and copies name: the first face of a
// cube map, else the texture target itself.
GLenum ImageTarget(GLenum textureTarget)
{
    // For example, a cube-map target attaches and copies only its positive-X face.
    return textureTarget == GL_TEXTURE_CUBE_MAP_ARB ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB : textureTarget;
}

// Allocates level 0 with no pixel data, using linear filtering and the given wrap, then binds 0 to
// the target, so the caller's binding of that target is left at 0.
void SetUpImage(uint32_t texture, GLenum target, GLenum wrapEnum, GLint internalFormat, GLenum format, GLenum type,
                int32_t width, int32_t height)
{
    g_GL.glBindTexture(target, texture);
    g_GL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrapEnum));
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrapEnum));
    if (target == GL_TEXTURE_CUBE_MAP_ARB) {
        g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(wrapEnum));
        // The six face enums are consecutive from positive X, so face 0..5 covers every face.
        for (GLenum face = 0; face < 6; ++face)
            g_GL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, internalFormat, width, height, 0, format,
                              type, nullptr);
    } else {
        g_GL.glTexImage2D(target, 0, internalFormat, width, height, 0, format, type, nullptr);
    }
    g_GL.glBindTexture(target, 0);
}

} // namespace

// Only a plain 2D target waits: one with no multisampling, no depth image and no mipmaps. The main
// target without post-processing is the window and is set up at once. For example, textureKind 3
// or samples 4 calls Create now.
bool CZRenderTarget::CreateOnFirstUse()
{
    if (textureKind != 1 || samples != 0 || wantDepth || mipmaps ||
        (!g_RenderState.postProcessAvailable && name == "main_render_target"))
        return Create();
    waiting_ = true;
    // Made now: an upload while drawing would disturb the GL state.
    if (!blankImage_)
        blankImage_ = g_TextureManager.CreateTextureFromPixels("_blank_target", 0, 1, 1, 32);
    return true;
}

void CZRenderTarget::CreateWaiting()
{
    // Waiting ends even if creation fails. MakeCurrent then returns early, and BindTexture binds
    // texture 0.
    waiting_ = false;
    ReleaseImages(); // the blank image
    // Creation makes the target current with the state of a fresh context;
    // the GL state and the target of the moment come back after it.
    CZRenderTarget* previous = g_Current;
    // The attributes are pushed only when all four entry points exist. Otherwise the defaults that
    // Create sets stay in force after it.
    const bool saveAttribs = g_GL.glPushAttrib && g_GL.glPopAttrib && g_GL.glPushClientAttrib && g_GL.glPopClientAttrib;
    if (saveAttribs) {
        g_GL.glPushAttrib(GL_ALL_ATTRIB_BITS);
        g_GL.glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    }
    const bool created = Create();
    // Create left this target current, so switching back saves its fresh defaults into its state
    // record and restores the previous place. After a failure the tracking never moved.
    if (created)
        SwitchTo(previous);
    // The pop comes after the switch, so the target's saved state holds its defaults rather than
    // the caller's state, and the caller's GL state is restored last.
    if (saveAttribs) {
        g_GL.glPopClientAttrib();
        g_GL.glPopAttrib();
    }
    if (!created)
        WriteLogParams("Pbuffer not created: %s", name.c_str());
}

bool CZRenderTarget::Create()
{
    lost_ = false;
    waiting_ = false;
    // No GL objects are made: isWindow_ makes BindTexture, ReleaseTexture and CopyToTexture do
    // nothing, and MakeCurrent binds the window.
    if (!g_RenderState.postProcessAvailable && name == "main_render_target") {
        // Without post-processing the scene is drawn straight into the window.
        hdc = g_Renderer.dc;
        context = g_Renderer.context;
        isWindow_ = true;
        copyMode = 0;
        return true;
    }
    isWindow_ = false;
    const GLExtensions& has = g_GLExt.has;
    // A wrap of 2 clamps to the edge; any other value clamps to the border.
    const GLenum wrapEnum = wrap == 2 ? GL_CLAMP_TO_EDGE : GL_CLAMP_TO_BORDER_ARB;
    switch (textureKind) {
    case 3: textureTarget = GL_TEXTURE_CUBE_MAP_ARB; break;
    case 4: textureTarget = GL_TEXTURE_RECTANGLE_NV; break;
    default: textureTarget = GL_TEXTURE_2D; break;
    }
    // Decides whether the colour image is attached directly. Multisampling, or a rectangle target
    // without a rectangle render-texture extension, forces copy mode. For example, samples 4 gives
    // copyMode 1.
    const bool renderToTexture =
        samples == 0 && has.WGL_ARB_render_texture &&
        (textureKind != 4 || has.WGL_NV_render_texture_rectangle || has.WGL_ATI_render_texture_rectangle);
    // With render-to-texture, any kind but 1, 3 or 4 (for example 2) is refused before any object
    // is made.
    if (renderToTexture && textureKind != 1 && textureKind != 3 && textureKind != 4)
        return false;
    // A missing entry point fails before anything is allocated, so there is nothing to clean up.
    if (!has.framebufferObject || !g_GL.glGenFramebuffers || !g_GL.glBindFramebuffer ||
        !g_GL.glFramebufferTexture2D || !g_GL.glGenRenderbuffers || !g_GL.glRenderbufferStorage ||
        !g_GL.glFramebufferRenderbuffer || !g_GL.glCheckFramebufferStatus)
        return false;
    if (samples > 0 &&
        (!has.framebufferMultisample || !g_GL.glRenderbufferStorageMultisample || !g_GL.glBlitFramebuffer))
        return false;

    // A side the GL cannot take would leave the framebuffer incomplete.
    const int32_t maxSide = MaxTargetSide();
    // The result is written back into width and height. For example, a request of 0 by 8192 with a
    // limit of 4096 becomes 1 by 4096.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (maxSide > 0) {
        width = std::min(width, maxSide);
        height = std::min(height, maxSide);
    }
    copyMode = renderToTexture ? 0 : 1;

    colorImage = g_TextureManager.CreateTexture(name.c_str());
    SetUpImage(colorImage, textureTarget, wrapEnum, GL_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE, width, height);
    // The back image exists only for multisampled, double-buffered targets; elsewhere it stays 0.
    if (samples != 0 && doubleBuffer) {
        backImage = g_TextureManager.CreateTexture((name + "_back").c_str());
        SetUpImage(backImage, textureTarget, wrapEnum, GL_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE, width, height);
    }
    // The depth image gets depth-component storage of the same size, so it can be attached or
    // filled by a copy.
    if (wantDepth) {
        depthImage = g_TextureManager.CreateTexture((name + "_depth").c_str());
        SetUpImage(depthImage, textureTarget, wrapEnum, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE,
                   width, height);
    }

    const GLenum image = ImageTarget(GLenum(textureTarget));
    // This binding bypasses the tracking; the tracked framebuffer is bound again once the checks
    // are done.
    g_GL.glGenFramebuffers(1, &framebuffer);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (!copyMode) {
        g_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, colorImage, 0);
    } else {
        // In copy mode drawing goes to a renderbuffer with the target's sample count, and
        // CopyToTexture later moves it into the colour image.
        g_GL.glGenRenderbuffers(1, &colorBuffer);
        g_GL.glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
        if (samples > 0)
            g_GL.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        else
            g_GL.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        g_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    }
    // In copy mode a wanted depth image is not attached. Depth then goes to the renderbuffer, when
    // depth or stencil bits are set, and the depth image is filled only by CopyToTexture.
    if (wantDepth && !copyMode) {
        // Depth rendered straight into the depth image (no stencil then).
        g_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, image, depthImage, 0);
    } else if (depthBits > 0 || stencilBits > 0) {
        // Stencil is kept only in the packed format. For example, stencilBits 8 without either
        // extension gives a 24-bit depth buffer and no stencil.
        const bool packed = stencilBits > 0 && PackedDepthStencil();
        g_GL.glGenRenderbuffers(1, &depthStencilBuffer);
        g_GL.glBindRenderbuffer(GL_RENDERBUFFER, depthStencilBuffer);
        const GLenum format = packed ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
        if (samples > 0)
            g_GL.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
        else
            g_GL.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        g_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencilBuffer);
        if (packed)
            g_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           depthStencilBuffer);
    }
    if (g_GL.glBindRenderbuffer)
        g_GL.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The drawing framebuffer is checked before any resolve framebuffer is made.
    bool complete = g_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The resolve framebuffer holds the colour image; it is checked too, and a failure in either
    // one fails the target.
    if (complete && samples > 0) {
        // The copy of a multisampled image resolves into the colour image.
        g_GL.glGenFramebuffers(1, &resolveFramebuffer);
        g_GL.glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer);
        g_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, colorImage, 0);
        complete = g_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Restores the framebuffer that the tracking says is current, so the bindings above do not
    // leak out.
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, BoundFramebuffer());
    // On failure the textures are released and the GL objects deleted, leaving the target not
    // ready.
    if (!complete) {
        ReleaseImages();
        DestroyObjects();
        return false;
    }

    // A new target starts with the state of a fresh context.
    state = RenderTargetState{};
    state.viewport[2] = width;
    state.viewport[3] = height;
    state.valid = true;
    // MakeCurrent saves the state of the place left and loads this record, and the defaults are
    // then applied on top. The target stays current afterwards.
    MakeCurrent();
    SetDefaultState();
    return true;
}

// Applied to whatever is bound now. Apart from the clear colour, culling and the alpha function,
// these settings are not in RenderTargetState, so they stay in force after drawing leaves the
// target.
void CZRenderTarget::SetDefaultState()
{
    if (samples)
        g_GL.glEnable(GL_MULTISAMPLE_ARB);
    g_GL.glShadeModel(GL_SMOOTH);
    g_GL.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    g_GL.glClearDepth(1.0);
    g_GL.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glEnable(GL_CULL_FACE);
    g_GL.glCullFace(GL_BACK);
    g_GL.glFrontFace(GL_CCW);
    g_GL.glAlphaFunc(GL_GREATER, 0.0f);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glPolygonOffset(0.0f, 10.0f);
    g_GL.glReadBuffer(GL_COLOR_ATTACHMENT0);
}

void CZRenderTarget::MakeCurrent()
{
    // The window's context is made current and the tracking moves to the window, which draws to
    // and reads from its back buffer.
    if (isWindow_) {
        g_GL.wglMakeCurrent(hdc, context);
        SwitchToWindowTarget();
        g_GL.glDrawBuffer(GL_BACK);
        g_GL.glReadBuffer(GL_BACK);
        return;
    }
    // The target is rebuilt from nothing: images released, drawing moved to the window so the
    // tracking leaves this target, then its objects deleted.
    if (lost_) {
        WriteLogParams("Pbuffer lost: %s", name.c_str());
        ReleaseImages();
        g_Renderer.MakeWindowCurrent();
        DestroyObjects();
        // Handles are cleared before the attempt, so a failed re-creation
        // leaves nothing stale behind; the next make-current tries again.
        if (!Create()) {
            // Create cleared lost_, so it is set again so that the next MakeCurrent retries.
            lost_ = true;
            WriteLog("Cant init Pbuffer");
            return;
        }
        WriteLog("Pbuffer re-created");
        // The grass and decal buffers are rebuilt only after a successful re-creation, and the
        // grass only when a field exists.
        if (g_GrowField && g_RenderServices.recreateGrowBuffers)
            g_RenderServices.recreateGrowBuffers(g_GrowField);
        if (g_RenderServices.recreateMarkBuffers)
            g_RenderServices.recreateMarkBuffers();
        return; // Create made the target current
    }
    // A waiting target is built now; CreateWaiting keeps the previous target, and the switch below
    // then enters this one.
    if (waiting_)
        CreateWaiting();
    if (!framebuffer)
        return; // never created, or its creation failed
    // Does nothing when this target is already current.
    SwitchTo(this);
    g_GL.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    g_GL.glReadBuffer(GL_COLOR_ATTACHMENT0);
}

void CZRenderTarget::BindTexture(int32_t buffer)
{
    if (isWindow_)
        return;
    // While waiting, only the colour image is faked without creating the target. Any other buffer
    // forces creation: for example kDepth then binds depthImage, which is 0 because a target with
    // a depth image never waits.
    if (waiting_ && buffer == kColor) {
        boundBuffer = buffer;
        g_GL.glBindTexture(GLenum(textureTarget), blankImage_);
        return;
    }
    if (waiting_)
        CreateWaiting();
    uint32_t texture = 0;
    // Depth binding is tracked on its own flag, so boundBuffer keeps the last colour or back
    // binding.
    if (buffer == kDepth) {
        depthBound = 1;
        texture = depthImage;
    } else {
        boundBuffer = buffer;
        // Any number other than kColor and kDepth, kBack included, picks the back image, which is
        // 0 unless the target is multisampled and double-buffered.
        texture = buffer == kColor ? colorImage : backImage;
    }
    g_GL.glBindTexture(GLenum(textureTarget), texture);
    // With mipmaps on and supported, every bind of the colour or back image regenerates its chain
    // from what was last drawn.
    if (mipmaps && texture && buffer != kDepth && g_GLExt.has.SGIS_generate_mipmap && g_GL.glGenerateMipmap)
        g_GL.glGenerateMipmap(GLenum(textureTarget));
}

void CZRenderTarget::ReleaseTexture(int32_t buffer)
{
    if (isWindow_)
        return;
    // Texture 0 is bound whichever buffer is named, and boundBuffer keeps its value.
    if (buffer == kDepth)
        depthBound = 0;
    g_GL.glBindTexture(GLenum(textureTarget), 0);
}

void CZRenderTarget::CopyToTexture(int32_t buffer)
{
    // Targets drawn straight into their textures, the window, and targets never built have nothing
    // to copy.
    if (isWindow_ || !copyMode || !framebuffer)
        return;
    const uint32_t texture = buffer == kDepth ? depthImage : buffer == kColor ? colorImage : backImage;
    if (!texture)
        return;
    const GLenum image = ImageTarget(GLenum(textureTarget));
    // The multisampled buffer is resolved by a blit into the resolve framebuffer, with the chosen
    // texture attached for the blit.
    if (samples > 0) {
        // A multisampled image is resolved into the texture.
        const bool depth = buffer == kDepth;
        // Reads come from the target's multisampled framebuffer and writes go to the resolve
        // framebuffer.
        g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer);
        g_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, image,
                                    texture, 0);
        g_GL.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height,
                               depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The resolve framebuffer is put back to the colour image alone, as Create left it, so the
        // next copy starts from the same attachments.
        if (depth)
            g_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, image, 0, 0);
        else if (texture != colorImage)
            g_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, colorImage, 0);
        // Both read and draw bindings return to the tracked framebuffer.
        g_GL.glBindFramebuffer(GL_FRAMEBUFFER, BoundFramebuffer());
        return;
    }
    // The copy reads the framebuffer bound for reading, so this target must be current when it
    // runs.
    g_GL.glBindTexture(GLenum(textureTarget), texture);
    g_GL.glCopyTexSubImage2D(image, 0, 0, 0, 0, 0, width, height);
    g_GL.glBindTexture(GLenum(textureTarget), 0);
}
