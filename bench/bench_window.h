#pragma once
// The window of the benchmarks that draw on the display's GL (Mesa llvmpipe
// under Xvfb in the project's runs). Each program opens it on first use and
// closes it at the end of main.

#include "core/console.h"
#include "core/log.h"
#include "platform/winapi.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>

#include <cstdlib>

struct BenchWindow {
    HWND window = nullptr;
    HDC dc = nullptr;
    bool ready = false; // the program's own start-up on it succeeded
};

// The benchmarks' windows handle no messages.
inline LRESULT BenchWindowProc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

// Registers the window class `className` and opens a window of it with its
// device context. False when either fails (`window` stays null when the
// window was not made).
inline bool OpenBenchWindow(BenchWindow& b, const char* className, const char* title, int width, int height)
{
    if (!RegisterWindowClass(className, BenchWindowProc))
        return false;
    b.window = CreateAppWindow(className, title, width, height);
    if (!b.window)
        return false;
    b.dc = GetDC(b.window);
    return true;
}

// Shuts the renderer down and destroys the window, when one was made.
inline void CloseBenchWindow(BenchWindow& b)
{
    if (!b.window)
        return;
    ShutdownRenderer(&g_Renderer, b.dc);
    DestroyWindow(b.window);
}

// Identity projection and model-view (vertices in clip space, -1 to 1), no
// depth test and no culling: the state the benchmarks draw full-window quads
// in.
inline void SetClipSpaceDrawing()
{
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glDisable(GL_DEPTH_TEST);
    g_GL.glDisable(GL_CULL_FACE);
}

// Opens a window reading the staged sample folder ("../base" beside the
// program) and starts the renderer on it, with the display's refresh off so
// drawing is measured. Without a display nothing is opened; `ready` tells
// whether the start-up succeeded.
inline BenchWindow OpenRendererBenchWindow(const char* className, const char* title, int width, int height,
                                           bool show)
{
    BenchWindow b;
    if (!std::getenv("DISPLAY"))
        return b;
    g_Console.Construct();
    g_Console.FindVar("base_dir")->string = g_Console.ProgramFolder() + "/../base";
    SetLogEcho(false);
    if (!OpenBenchWindow(b, className, title, width, height))
        return b;
    if (show)
        ShowWindow(b.window, SW_SHOW);
    b.ready = InitRenderer(&g_Renderer, b.dc, RECT{0, 0, width, height});
    SDL_GL_SetSwapInterval(0);
    return b;
}
