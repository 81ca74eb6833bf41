#pragma once
// An off-screen place to render into that can afterwards be used as a
// texture: the main scene image that post-processing reads, the shadow map,
// the reduced-size images of post-processing passes, the images of
// render-target boxes. Targets are framebuffer objects in the window's one GL
// context; without post-processing the main target is the window itself.
//
// Each target used to have a GL context of its own. The state such a context
// kept apart from the window's (both matrices, the viewport, the clear
// colour, culling and the alpha test) is saved when drawing leaves a target
// (or the window) and restored when it comes back, so the switch behaves as a
// context switch did.
//
// A target is in copy mode when its image cannot be rendered straight into
// its texture (multisampled targets, rectangle targets without rectangle
// render textures, drivers without render-to-texture): it is then drawn into
// buffers of its own and copied into the texture after rendering
// (CopyToTexture).

#include "platform/gl_window.h"

#include <cstdint>
#include <string>

// The GL state a separate context kept per target.
struct RenderTargetState {
    bool valid = false;
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t matrixMode = 0x1700; // GL_MODELVIEW
    int32_t viewport[4] = {0, 0, 0, 0};
    float clearColor[4] = {0, 0, 0, 0};
    bool cullFace = false;
    int32_t cullFaceMode = 0x0405; // GL_BACK
    int32_t frontFace = 0x0901;    // GL_CCW
    bool alphaTest = false;
    int32_t alphaFunc = 0x0207; // GL_ALWAYS
    float alphaRef = 0.0f;
    bool clipPlane0 = false; // a mirror view's clip plane
};

class CZRenderTarget {
public:
    explicit CZRenderTarget(const char* name);
    ~CZRenderTarget();
    CZRenderTarget(const CZRenderTarget&) = delete;
    CZRenderTarget& operator=(const CZRenderTarget&) = delete;

    // Buffer numbers of the binding operations.
    enum : int32_t { kColor = 0, kBack = 1, kDepth = 4, kLastBound = -1 };

    std::string name;          // also the name of its colour texture
    HDC hdc = nullptr;         // the window's, for a target that is the window
    HGLRC context = nullptr;   // the window's, for a target that is the window
    int32_t boundBuffer = 0;   // buffer last bound as texture: 0 colour, 1 back
    uint8_t depthBound = 0;    // 1 while the depth image is bound
    int32_t width = 256, height = 256; // requested size; after creation the actual size
    int32_t colorBits = 32, depthBits = 24, stencilBits = 8;
    uint8_t doubleBuffer = 0;
    uint8_t mipmaps = 0;       // keep mipmaps of the colour image
    int32_t textureKind = 1;   // 1 2D, 3 cube map, 4 rectangle
    uint8_t wantDepth = 0;     // keep a depth image that can be bound
    int32_t auxBuffers = 0;
    int32_t samples = 0;       // multisample count; 0 = none
    int32_t wrap = 2;          // 2 clamp to edge, anything else clamp to border
    uint32_t textureTarget = 0x0DE1; // GL_TEXTURE_2D; set by Create from the kind
    uint8_t copyMode = 0;      // 1 = the image is copied into its texture after rendering
    uint32_t colorImage = 0, backImage = 0, depthImage = 0; // textures of the texture manager

    // GL objects of the target (0 = none).
    uint32_t framebuffer = 0;        // where drawing goes
    uint32_t colorBuffer = 0;        // copy mode: the renderbuffer drawn into
    uint32_t depthStencilBuffer = 0; // depth (and stencil) renderbuffer
    uint32_t resolveFramebuffer = 0; // multisampled targets: the copy's destination

    // Builds the target; false on failure (the caller reports it). A failed
    // creation leaves no GL object behind.
    bool Create();
    // Builds a 2D target when drawing first goes into it instead of now: its
    // images take memory that a run which never draws into it (the menu, a
    // scene without shadows) need not pay for. Until then binding its colour
    // image binds a blank one (zero colour and alpha, what a new target's
    // image holds). The creation keeps the GL state and the drawing target
    // of the moment. False when the target cannot wait (it is made at once).
    bool CreateOnFirstUse();
    // Whether the target waits for its first drawing.
    bool Waiting() const { return waiting_; }
    // Makes the target the place drawing goes to, re-creating it first when
    // it was lost. A target whose re-creation fails is not made current.
    void MakeCurrent();
    // Binds one of the images (buffer 0 colour, 1 back, 4 depth) to
    // `textureTarget` on the current texture unit.
    void BindTexture(int32_t buffer);
    // Undoes BindTexture: texture 0 is bound to `textureTarget`.
    void ReleaseTexture(int32_t buffer);
    // In copy mode copies what was drawn into the buffer's texture (the whole
    // image, level 0); nothing otherwise.
    void CopyToTexture(int32_t buffer);

    // Whether the target is the window itself.
    bool IsWindow() const { return isWindow_; }
    // Whether the target has its GL objects (or is the window).
    bool IsReady() const { return isWindow_ || framebuffer != 0; }
    // Test hook: marks the target lost as a display change once lost
    // pbuffers; the next MakeCurrent re-creates it.
    void SimulateLoss() { lost_ = true; }
    bool IsLost() const { return lost_; }

    // The state kept for this target while drawing is elsewhere.
    RenderTargetState state;

private:
    void DestroyObjects();
    void ReleaseImages();
    void SetDefaultState();
    // Builds a waiting target, leaving the GL state as it was.
    void CreateWaiting();

    bool isWindow_ = false;
    bool lost_ = false;
    bool waiting_ = false;
    uint32_t blankImage_ = 0; // the blank image bound while waiting
};

// The target drawing goes to; null for the window.
CZRenderTarget* CurrentRenderTarget();
// Leaves the current target for the window: its state is saved, the window's
// framebuffer bound and the window's state restored. Called by
// CZRenderer::MakeWindowCurrent.
void SwitchToWindowTarget();
// Forgets the target tracking and the window's saved state (a new GL context).
void ResetRenderTargetTracking();
