#include "render/render_target.h"

#include "render/gl_extensions.h"
#include "render/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

CZRenderTarget::CZRenderTarget(const char* targetName) : name(targetName ? targetName : "") {}

CZRenderTarget::~CZRenderTarget() = default;

bool CZRenderTarget::Create()
{
    if (!g_RenderState.postProcessAvailable && name == "main_render_target") {
        // Without post-processing the scene is drawn straight into the window.
        hdc = g_Renderer.dc;
        context = g_Renderer.context;
        isWindow_ = true;
        return true;
    }
    switch (textureKind) {
    case 3: textureTarget = GL_TEXTURE_CUBE_MAP_ARB; break;
    case 4: textureTarget = GL_TEXTURE_RECTANGLE_NV; break;
    default: textureTarget = GL_TEXTURE_2D; break;
    }
    const GLExtensions& has = g_GLExt.has;
    const bool renderToTexture =
        samples == 0 && has.WGL_ARB_render_texture &&
        (textureKind != 4 || has.WGL_NV_render_texture_rectangle || has.WGL_ATI_render_texture_rectangle);
    copyMode = renderToTexture ? 0 : 1;
    return true;
}

void CZRenderTarget::MakeCurrent()
{
    if (isWindow_)
        g_Renderer.MakeWindowCurrent();
}
