/*
 * Implements the console's drawing calls in GL for the game window. Each call is a thin wrapper
 * over the dispatch table, the texture manager or the file system. Begin2D must run before a
 * frame's console drawing: it makes the window current, clears whatever state earlier rendering
 * passes left through ResetDrawingState, and sets up a 1024x768 orthographic space with texturing
 * on and depth off. SetTranslation, BindTexture, SetColor and SetBlending then set the state that
 * the following DrawQuads call uses.
 */
#include "render/console_renderer.h"

#include "core/vfs.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <algorithm>

namespace {

// The texture targets a unit may have switched on besides GL_TEXTURE_2D.
void DisableOtherTextureTargets()
{
    // GL_TEXTURE_1D is core and is always disabled. The other targets are disabled only when their
    // extension is present.
    g_GL.glDisable(GL_TEXTURE_1D);
    if (g_GLExt.has.EXT_texture3D)
        g_GL.glDisable(GL_TEXTURE_3D_EXT);
    if (g_GLExt.has.ARB_texture_cube_map)
        g_GL.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    if (g_GLExt.has.ARB_texture_rectangle)
        g_GL.glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

void DisableTexGen()
{
    for (GLenum coord : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        g_GL.glDisable(coord);
}

} // namespace

void ResetDrawingState()
{
    // Program stages of every path.
    if (g_GLExt.has.ARB_vertex_program)
        g_GL.glDisable(GL_VERTEX_PROGRAM_ARB);
    if (g_GLExt.has.ARB_fragment_program)
        g_GL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    if (g_GLExt.has.ATI_fragment_shader)
        g_GL.glDisable(GL_FRAGMENT_SHADER_ATI);
    if (g_GLExt.has.NV_register_combiners)
        g_GL.glDisable(GL_REGISTER_COMBINERS_NV);
    if (g_GLExt.has.NV_texture_shader)
        g_GL.glDisable(GL_TEXTURE_SHADER_NV);

    // Every unit above 0 off; unit 0 left active with plain modulation.
    if (g_GL.glActiveTextureARB) {
        // For example, a count of 0 clamps to 1, so the loop never runs and only unit 0 is reset.
        const int32_t units = std::clamp(g_Renderer.fixedTextureUnits, 1, 32);
        for (int32_t u = units - 1; u >= 1; --u) {
            g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(u));
            g_GL.glDisable(GL_TEXTURE_2D);
            DisableOtherTextureTargets();
            DisableTexGen();
        }
        // Unit 0 is left active so that the texture calls after this one reach it. Its
        // GL_TEXTURE_2D switch is not changed here.
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    DisableOtherTextureTargets();
    DisableTexGen();
    g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The texture matrix reset applies only to unit 0, the active unit.
    g_GL.glMatrixMode(GL_TEXTURE);
    g_GL.glLoadIdentity();
    // The matrix mode is put back to modelview so that callers' matrix calls land there.
    g_GL.glMatrixMode(GL_MODELVIEW);

    // Fixed-function fragment and geometry state.
    for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_FOG), GLenum(GL_ALPHA_TEST), GLenum(GL_STENCIL_TEST),
                       GLenum(GL_SCISSOR_TEST), GLenum(GL_COLOR_MATERIAL), GLenum(GL_POLYGON_OFFSET_FILL)})
        g_GL.glDisable(cap);
    for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane)
        g_GL.glDisable(plane);
    g_GL.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void CZConsoleGLRenderer::Begin2D()
{
    // The window's context must be current before any of the GL calls below.
    g_Renderer.MakeWindowCurrent();
    // The material state goes back to its defaults here. The materials' own
    // reset (material -1) is not available yet, so the state a material pass
    // may leave behind is switched off directly.
    ResetDrawingState();

    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    // The console works in a fixed 1024x768 space, independent of the window size, with its origin
    // at the lower left and y pointing up.
    g_GL.glOrtho(0.0, 1024.0, 0.0, 768.0, -1.0, 1.0);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glDisable(GL_DEPTH_TEST);
    g_GL.glDepthMask(GL_FALSE);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    g_GL.glDisable(GL_CULL_FACE);
}

// The texture is loaded through the texture manager with flag 0. The GL name it returns is what
// BindTexture takes.
uint32_t CZConsoleGLRenderer::LoadTexture(const char* name) { return g_TextureManager.LoadTexture(name, 0); }

// Returns -1 for a null name, a file that cannot be found, or one that fails to open. A null
// buffer or zero size only checks that the file exists and returns 0. Otherwise it returns the
// count Read gives back.
long CZConsoleGLRenderer::ReadFile(const char* name, uint8_t* out, size_t size)
{
    CZFile file;
    if (!name || !file.FindSource(name))
        return -1;
    file.Open(name);
    if (!file.IsOpen())
        return -1;
    if (!out || size == 0)
        return 0;
    return long(file.Read(out, size));
}

void CZConsoleGLRenderer::BindTexture(uint32_t texture) { g_GL.glBindTexture(GL_TEXTURE_2D, texture); }

void CZConsoleGLRenderer::SetBlending(bool enabled)
{
    if (enabled) {
        g_GL.glEnable(GL_BLEND);
        g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        g_GL.glDisable(GL_BLEND);
    }
}

void CZConsoleGLRenderer::SetColor(float r, float g, float b) { g_GL.glColor4f(r, g, b, 1.0f); }

// The modelview matrix is replaced each time, so successive translations do not add up.
void CZConsoleGLRenderer::SetTranslation(float x, float y, float z)
{
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glTranslatef(x, y, z);
}

// All quads share one glBegin/glEnd. Each quad takes (u0,v0) at (x0,y0) and (u1,v1) at (x1,y1).
void CZConsoleGLRenderer::DrawQuads(const ConsoleQuad* quads, size_t count)
{
    if (!quads || count == 0)
        return;
    // Counter-clockwise from the lower left corner.
    g_GL.glBegin(GL_QUADS);
    for (const ConsoleQuad* q = quads; q != quads + count; ++q) {
        g_GL.glTexCoord2f(q->u0, q->v0);
        g_GL.glVertex2f(q->x0, q->y0);
        g_GL.glTexCoord2f(q->u1, q->v0);
        g_GL.glVertex2f(q->x1, q->y0);
        g_GL.glTexCoord2f(q->u1, q->v1);
        g_GL.glVertex2f(q->x1, q->y1);
        g_GL.glTexCoord2f(q->u0, q->v1);
        g_GL.glVertex2f(q->x0, q->y1);
    }
    g_GL.glEnd();
}

// A function-local static, built on the first call and shared by every later one.
CZConsoleGLRenderer& ConsoleGLRenderer()
{
    static CZConsoleGLRenderer renderer;
    return renderer;
}
