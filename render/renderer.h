#pragma once
// The renderer object: the GL context of the game window, the camera record,
// the render path with its limits, the two long-lived render views, start-up
// and shutdown, gamma, blend modes and GL buffer objects.

#include "platform/gl_window.h"
#include "platform/winapi.h"

#include <cstdint>

class CZRenderView;
struct TextureUpload;

// The camera record: the view matrix (world to eye, column-major, as GL loads
// it), the uniform scale applied when it is loaded and the field of view in
// degrees. The camera operations are in duravo/camera.h.
struct CZCamera {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scale = 1.0f;
    float fov = 55.0f;

    void Reset();
};

// One GL buffer object, owned by its user (a mesh, a grass cell, ...).
struct VertexBufferDesc {
    uint32_t name = 0;       // GL buffer name; 0 = no buffer
    uint32_t vertexData = 0; // non-zero: array buffer; zero: element array buffer
    uint32_t dynamic = 0;    // non-zero: stream draw; zero: static draw
    uint32_t size = 0;       // bytes
};
static_assert(sizeof(VertexBufferDesc) == 16);

class CZRenderer {
public:
    HGLRC context = nullptr; // the game window's GL context
    HDC dc = nullptr;        // the game window's device context
    uint8_t fogEnabled = 0;
    float fogStart = 220000.0f;
    float fogEnd = 220000.0f;
    float fogColor[4] = {0, 0, 0, 0};
    uint8_t fogType = 0;
    CZCamera camera;
    float cameraTranslation[3] = {0, 0, 0};
    float eyePosition[3] = {0, 0, 0};
    int32_t renderPath = 0;
    int32_t maxHWBones = 0;
    int32_t textureUnits = 0;     // usable units of the path, at most 16
    uint8_t fragmentPrograms = 0; // 1 on the paths that use ARB fragment programs
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    CZRenderView* mainView = nullptr;
    CZRenderView* shadowView = nullptr; // null without render-to-texture
    // Units that fixed-function state may be set on: the path's units, but no
    // more than GL_MAX_TEXTURE_UNITS_ARB (fragment-program paths can sample
    // more units than the fixed-function pipeline has). Loops that enable,
    // disable or set environment state per unit stop here.
    int32_t fixedTextureUnits = 0;

    // Makes the game window the render target again: its context, drawing into
    // the back buffer and reading from the front.
    void MakeWindowCurrent();

    // Blend modes 0..7; 8 and above change nothing.
    void SetBlendMode(uint32_t mode);

    // GL buffer objects; target and usage follow the descriptor's flags.
    void CreateBuffer(VertexBufferDesc& buffer);
    void DeleteBuffer(VertexBufferDesc& buffer);
    void BindBuffer(const VertexBufferDesc& buffer);
    void UnbindBuffer(uint32_t vertexData);
    void* MapBuffer(const VertexBufferDesc& buffer);
    void UnmapBuffer(const VertexBufferDesc& buffer);
    // Replaces the whole store (size from the descriptor) with `data`.
    void UploadBuffer(const VertexBufferDesc& buffer, const void* data);

    // The one texture upload (texture_manager.cpp): true when GL reports no
    // error afterwards.
    bool UploadTexture(const TextureUpload* upload);
};

extern CZRenderer g_Renderer;

// Renderer state beside the object.
struct CZRenderState {
    bool postProcessAvailable = false; // draw into the main target and post-process
    uint32_t normalizationTexture = 0; // cube map
    uint32_t specularTexture = 0;      // 1D ramp
    uint32_t sepiaTexture = 0;         // 1D ramp
    uint32_t invalidTexture = 0;       // "_invalid", 2D
    int32_t invalidMaterial = 0;       // material "invalid"
    uint32_t envMapTexture = 0;        // "env_map"
    int32_t skyMesh = -1;              // resource id of "sky.MEAT3"; -1 = no sky
    int32_t anisotropyLevel = 0;       // used by the texture upload
    int32_t fpsTextY = 0;              // frame-rate text position: 22 in mode 0
    bool contextLive = false;          // the window's context exists
};
extern CZRenderState g_RenderState;

// Start-up: returns false after a fatal failure, for which a message box has
// been shown. Only the width and height of `viewport` are read.
bool InitRenderer(CZRenderer* renderer, HDC dc, const RECT& viewport);
// Releases what InitRenderer made (also after a failed start-up).
void ShutdownRenderer(CZRenderer* renderer, HDC dc);

// Applies `r_gamma` when it was modified (once per frame).
void UpdateGamma();
// Stores the window size and sets the default GL state.
void SetGLDefaults(int width, int height);

// The two ways of choosing the pixel format and creating the context.
bool CreateContextExtended();
bool CreateContextClassic(HDC dc);

// The built-in textures and material, and the sky.
void CreateBuiltinTextures();
void LoadSky();

// The main view's render-target size for video mode `r_mode`.
struct VideoMode {
    int32_t mode = 0;
    int32_t width = 0;
    int32_t height = 0;
};
VideoMode VideoModeOf(float rMode);

// Prints a renderer line on the console; the line also goes to the log.
void RenderConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
