#pragma once
// The renderer object as the shell and the scene see it. This is the narrow
// start-up interface: the GL context on the window, the camera record and the
// viewport size. The full renderer grows behind it.

#include "platform/winapi.h"

#include <cstdint>

// The camera record: the view matrix (world to eye, column-major), scale and
// field of view in degrees.
struct CZCamera {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scale = 1.0f;
    float fov = 55.0f;

    void Reset();
};

class CZRenderer {
public:
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    CZCamera camera;
    uint32_t frameCounter = 0;

    // Makes the game window the render target again.
    void MakeWindowCurrent();

    void* glContext = nullptr;
    HDC dc = nullptr;
};

extern CZRenderer g_Renderer;

// Creates the GL context on the window's device context and everything the
// renderer needs; false on failure (the caller reports it).
bool InitRenderer(CZRenderer* renderer, HDC dc, const RECT& rect);
void ShutdownRenderer(CZRenderer* renderer, HDC dc);
