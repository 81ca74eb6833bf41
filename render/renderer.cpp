#include "render/renderer.h"

#include "core/log.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

CZRenderer g_Renderer;

void CZCamera::Reset()
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        matrix[i] = kIdentity[i];
    scale = 1.0f;
    fov = 55.0f;
}

void CZRenderer::MakeWindowCurrent()
{
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_FRONT);
}

bool InitRenderer(CZRenderer* renderer, HDC dc, const RECT& rect)
{
    SDL_Window* window = SdlWindowOf(WindowFromDC(dc));
    if (!renderer || !window)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        WriteLogParams("OpenGL context creation failed: %s", SDL_GetError());
        return false;
    }
    renderer->glContext = context;
    renderer->dc = dc;
    renderer->viewportWidth = rect.right - rect.left;
    renderer->viewportHeight = rect.bottom - rect.top;
    WriteLogParams("OpenGL: %s, %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                   reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glClearColor(0, 0, 0, 1);
    return true;
}

void ShutdownRenderer(CZRenderer* renderer, HDC)
{
    if (!renderer || !renderer->glContext)
        return;
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(renderer->glContext));
    renderer->glContext = nullptr;
    renderer->dc = nullptr;
}
