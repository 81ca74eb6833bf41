/*
 * Draws the blood decals of the main view. Once per draw it asks the installed callback to update
 * them, which yields a batch naming a vertex buffer, a quad count, a texture and a blend kind. The
 * quads are drawn straight from that buffer with depth testing but no depth writes, no alpha
 * writes, a polygon offset towards the eye and only texture unit 0. The state they touched is then
 * put back for the passes that follow.
 */
#include "render/decals.h"

#include "render/gl_dispatch.h"
#include "render/material_pass_gl.h"
#include "render/render_view.h"

#include <algorithm>

using namespace viewgl;

std::function<BloodDecalBatch()> g_UpdateBloodDecals;

void CZRenderView::DrawBloodDecals()
{
    // Only the main view's normal pass draws decals, and only when a callback is installed.
    if (!IsMain() || passKind != VIEW_NORMAL || !g_UpdateBloodDecals)
        return;
    const BloodDecalBatch batch = g_UpdateBloodDecals();
    int32_t count = batch.count;
    // No more quads than the buffer holds.
    if (batch.buffer.size > 0)
        count = int32_t(std::min<int64_t>(count, int64_t(batch.buffer.size / (kDecalVertexBytes * 4u))));
    if (count <= 0 || batch.buffer.name == 0)
        return;

    g_GL.glDisable(GL_LIGHTING);
    const bool twoUnits = g_Renderer.fixedTextureUnits > 1;
    if (twoUnits) {
        ActiveUnit(1);
        IdentityTextureMatrix();
    }
    ActiveUnit(0);
    IdentityTextureMatrix();
    // Unit 1 is switched off, both as a texture stage and as a coordinate array, so that only unit
    // 0 textures the decals.
    if (twoUnits) {
        ActiveUnit(1);
        g_GL.glDisable(GL_TEXTURE_2D);
        ClientUnit(1);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    ActiveUnit(0);
    ClientUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthMask(GL_FALSE);
    g_GL.glDepthFunc(GL_LEQUAL);
    // Alpha is not written, so the decals leave destination alpha unchanged.
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // A decal's corners run counter-clockwise about its surface normal, which
    // is the face the views cull: decals lie flat on their surface and are
    // drawn from both sides.
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glEnable(GL_POLYGON_OFFSET_FILL);
    // The offset of -10 units pulls the quads towards the eye so that they win the depth test
    // against the surface they lie on.
    g_GL.glPolygonOffset(0.0f, -10.0f);
    g_GL.glDisableClientState(GL_NORMAL_ARRAY);
    g_GL.glDisableClientState(GL_COLOR_ARRAY);
    g_Renderer.UnbindBuffer(0);
    g_Renderer.BindBuffer(batch.buffer);
    // Blend kind 2 selects blend mode 2. Any other kind selects mode 3.
    g_Renderer.SetBlendMode(batch.blendKind == 2 ? 2 : 3);
    g_GL.glBindTexture(GL_TEXTURE_2D, batch.texture);
    TexEnvMode(GL_MODULATE);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    // The null pointer and the texture coordinate offset are byte offsets into the buffer bound
    // just above.
    g_GL.glVertexPointer(3, GL_FLOAT, kDecalVertexBytes, nullptr);
    g_GL.glTexCoordPointer(2, GL_FLOAT, kDecalVertexBytes,
                           reinterpret_cast<const void*>(uintptr_t(kDecalTexCoordOffset)));
    g_GL.glDrawArrays(GL_QUADS, 0, count * 4);

    // Depth writes, colour writes and blending go back to their normal settings, and the buffer is
    // unbound for the later passes.
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    g_GL.glDisable(GL_STENCIL_TEST);
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_Renderer.SetBlendMode(0);
    g_Renderer.UnbindBuffer(1);
}
