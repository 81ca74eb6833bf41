#pragma once
// Small GL helpers shared by the view, material, light, mesh, shadow and
// decal code of the renderer (not for use outside render/).

#include "core/console.h"
#include "core/maths.h"
#include "render/gl_dispatch.h"

#include <cstdint>

namespace viewgl {

inline void Enable(GLenum cap, bool on)
{
    if (on)
        g_GL.glEnable(cap);
    else
        g_GL.glDisable(cap);
}

inline void ActiveUnit(int32_t unit) { g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit)); }
inline void ClientUnit(int32_t unit) { g_GL.glClientActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit)); }

inline void TexEnvMode(GLint mode) { g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode); }

// The texture matrix of the active unit := identity; the matrix mode goes
// back to the model-view.
inline void IdentityTextureMatrix()
{
    g_GL.glMatrixMode(GL_TEXTURE);
    g_GL.glLoadIdentity();
    g_GL.glMatrixMode(GL_MODELVIEW);
}

inline void LoadTextureMatrix(const float* m)
{
    g_GL.glMatrixMode(GL_TEXTURE);
    g_GL.glLoadMatrixf(m);
    g_GL.glMatrixMode(GL_MODELVIEW);
}

// Texture-coordinate generation of S, T, R and Q on the active unit.
inline void TexGen(bool s, bool t, bool r, bool q)
{
    Enable(GL_TEXTURE_GEN_S, s);
    Enable(GL_TEXTURE_GEN_T, t);
    Enable(GL_TEXTURE_GEN_R, r);
    Enable(GL_TEXTURE_GEN_Q, q);
}

// A float setting of the console; `fallback` when it is not registered.
inline float Setting(const char* name, float fallback)
{
    const CZConsoleVar* v = g_Console.FindVar(name);
    return v && v->kind == CZConsoleVar::Float ? v->value : fallback;
}

// Row r of a column-major matrix (elements r, 4 + r, 8 + r, 12 + r).
inline void MatrixRow(const float* m, int r, float out[4])
{
    out[0] = m[r];
    out[1] = m[4 + r];
    out[2] = m[8 + r];
    out[3] = m[12 + r];
}

inline vec3_t Translation(const mat4_t& m) { return vec3_t(m.m[12], m.m[13], m.m[14]); }

} // namespace viewgl
