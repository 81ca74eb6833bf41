#include "render/render_view.h"

#include "render/gl_dispatch.h"
#include "render/render_target.h"
#include "render/renderer.h"

CZRenderView::CZRenderView(const char* name) : renderTarget(new CZRenderTarget(name)) {}

CZRenderView::~CZRenderView() { delete renderTarget; }

void CZRenderView::BeginFrame(uint32_t)
{
    renderTarget->MakeCurrent();
    const bool window = renderTarget->IsWindow();
    const int32_t w = window ? g_Renderer.windowWidth : renderTarget->width;
    const int32_t h = window ? g_Renderer.windowHeight : renderTarget->height;
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    g_GL.glClearStencil(0);
    g_GL.glViewport(0, 0, w, h);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(modelView);
}

void CZRenderView::Render() {}
