#pragma once
// An off-screen place to render into that can afterwards be used as a
// texture (the main scene image, the shadow map, post-processing images, the
// images of render-target boxes). On this platform targets are framebuffer
// objects; without post-processing the main target is the window itself.
//
// Stand-in until render targets are built: creation records the size and
// works out the copy mode; no framebuffer object is made yet, so drawing goes
// to the window.

#include "platform/gl_window.h"

#include <cstdint>
#include <string>

class CZRenderTarget {
public:
    explicit CZRenderTarget(const char* name);
    ~CZRenderTarget();
    CZRenderTarget(const CZRenderTarget&) = delete;
    CZRenderTarget& operator=(const CZRenderTarget&) = delete;

    std::string name;
    HDC hdc = nullptr;
    HGLRC context = nullptr; // the window's context when the target is the window
    int32_t width = 256, height = 256;
    int32_t colorBits = 32, depthBits = 24, stencilBits = 8;
    uint8_t doubleBuffer = 0;
    uint8_t mipmaps = 0;
    int32_t textureKind = 1; // 1 2D, 3 cube map, 4 rectangle
    uint8_t wantDepth = 0;
    int32_t auxBuffers = 0;
    int32_t samples = 0;
    int32_t wrap = 2;        // 2 clamp to edge, anything else clamp to border
    uint32_t textureTarget = 0;
    uint8_t copyMode = 0;    // 1 = the image is copied into its texture after rendering
    uint32_t colorImage = 0, backImage = 0, depthImage = 0;

    // Builds the target; false on failure (the caller reports it).
    bool Create();
    // Makes the target the place drawing goes to.
    void MakeCurrent();
    // Whether the target is the window itself.
    bool IsWindow() const { return isWindow_; }

private:
    bool isWindow_ = false;
};
