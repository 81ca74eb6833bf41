/*
 * Sets the fixed-function OpenGL state for drawing with one material in one pass of a view.
 * CZRenderView::ApplyMaterialPass resets that state when given -1; when outerPass is -1 it begins
 * a material: it looks up the record, loads its textures on first use, resolves the shader record,
 * sets the view's outerCount and innerCount and hands off to the shadow-target, shadow-receiver or
 * normal setup. Later calls with an innerPass run the terrain layers or the environment pass of a
 * normal view. Texture environments come from EnvRow tables, picked by which combine extensions
 * exist. The same file holds the programmable-stage switch-off, the UV matrix, polygon clipping
 * and the particle batch, which resets material state before it draws.
 */
#include "render/material_pass.h"

#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/lightmap.h"
#include "render/lights.h"
#include "render/material_library.h"
#include "render/material_pass_gl.h"
#include "render/render_scene.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shader_setup.h"
#include "render/texture_manager.h"

#include <algorithm>

using namespace viewgl;

// This file only ever sets it to true, in BeginNormal, when a terrain shader finds the three-unit
// form available.
bool g_TerrainInThreeUnits = false;
// Incremented at the top of every ApplyMaterialPass call, the -1 reset included; as an unsigned
// 32-bit counter it wraps rather than overflowing.
uint32_t g_MaterialPassCalls = 0;

namespace {

// ---- Texture-environment rows ----------------------------------------------------------

constexpr GLenum kConstant = GL_CONSTANT_ARB;
// Short aliases for the combiner sources used by the rows below.
constexpr GLenum kPrevious = GL_PREVIOUS_ARB;
constexpr GLenum kTexture = GL_TEXTURE;
constexpr GLenum kPrimary = GL_PRIMARY_COLOR_ARB;
constexpr GLenum kZero = GL_ZERO;

// One row of the environment table: the mode, the RGB function with its
// sources and operands (operands are GL_SRC_COLOR unless given), and an
// optional alpha function with one source (operand GL_SRC_ALPHA).
struct EnvRow {
    GLenum mode;
    GLenum rgbFunction;
    // How many sources and operands ApplyEnvRow sets, 1 to 4; entries past it are never read.
    int sourceCount;
    // Index 3 is only filled by GL_COMBINE4_NV rows, the only ones with a fourth source.
    GLenum sources[4];
    GLenum operands[4];
    GLenum alphaFunction; // 0: the alpha is left alone
    GLenum alphaSource;
};

// ATI MODULATE_ADD computes Arg0 x Arg2 + Arg1, so this gives constant x texture + previous: the
// environment map scaled by the specular colour and added to the lit result.
constexpr EnvRow kRowE3 = {GL_COMBINE_ARB, GL_MODULATE_ADD_ATI, 3, {kConstant, kPrevious, kTexture, 0},
                           {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR, 0}, 0, 0};
// Combine4 ADD computes Arg0 x Arg1 + Arg2 x Arg3; the zero source read as one-minus-colour is 1,
// so this is constant x texture + previous, the same sum as kRowE3.
constexpr EnvRow kRowE4 = {GL_COMBINE4_NV, GL_ADD, 4, {kConstant, kTexture, kPrevious, kZero},
                           {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR}, 0, 0};
// INTERPOLATE computes Arg0 x Arg2 + Arg1 x (1 - Arg2), so the result is constant x texture +
// previous x (1 - texture), a blend rather than the sum the other two rows give.
constexpr EnvRow kRowE1 = {GL_COMBINE_ARB, GL_INTERPOLATE_ARB, 3, {kConstant, kPrevious, kTexture, 0},
                           {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR, 0}, 0, 0};
// Unit 0 of an unlit material: texture times the incoming colour, alpha taken from the texture.
constexpr EnvRow kRowB0 = {GL_COMBINE_ARB, GL_MODULATE, 2, {kTexture, kPrevious, 0, 0},
                           {GL_SRC_COLOR, GL_SRC_COLOR, 0, 0}, GL_REPLACE, kTexture};
// Unit 1 of an unlit material: the light map times the unit-0 result, with the unit-0 alpha passed
// through.
constexpr EnvRow kRowB1 = {GL_COMBINE_ARB, GL_MODULATE, 2, {kTexture, kPrevious, 0, 0},
                           {GL_SRC_COLOR, GL_SRC_COLOR, 0, 0}, GL_REPLACE, kPrevious};
// First unit of a three-unit terrain layer: colour and alpha both taken from the layer texture.
constexpr EnvRow kRowL0 = {GL_COMBINE_ARB, GL_REPLACE, 1, {kTexture, 0, 0, 0}, {GL_SRC_COLOR, 0, 0, 0}, GL_REPLACE,
                           kTexture};
// Arg0 x Arg1 + Arg2 x Arg3 = environment x layer alpha + layer colour x primary colour;
// TerrainLayer sets the primary colour to white, so this equals the kRowL1Combine3 sum.
constexpr EnvRow kRowL1Combine4 = {GL_COMBINE4_NV, GL_ADD, 4, {kTexture, kPrevious, kPrevious, kPrimary},
                                   {GL_SRC_COLOR, GL_SRC_ALPHA, GL_SRC_COLOR, GL_SRC_COLOR}, GL_REPLACE, kPrevious};
// MODULATE_ADD gives Arg0 x Arg2 + Arg1 = environment x layer alpha + layer colour, with the layer
// alpha kept.
constexpr EnvRow kRowL1Combine3 = {GL_COMBINE_ARB, GL_MODULATE_ADD_ATI, 3, {kTexture, kPrevious, kPrevious, 0},
                                   {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, 0}, GL_REPLACE, kPrevious};
// Third unit: the colour passes through and the alpha becomes the intensity texture's alpha.
constexpr EnvRow kRowL2 = {GL_COMBINE_ARB, GL_REPLACE, 1, {kPrevious, 0, 0, 0}, {GL_SRC_COLOR, 0, 0, 0}, GL_REPLACE,
                           kTexture};

// Writes one row into the currently active texture unit only, so callers select the unit first.
// Source and operand slots past sourceCount keep whatever values that unit held before.
void ApplyEnvRow(const EnvRow& row)
{
    // Slot 3 uses the NV combine4 names and is reached only by rows with four sources.
    static const GLenum kSource[4] = {GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB, GL_SOURCE3_RGB_NV};
    static const GLenum kOperand[4] = {GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB,
                                       GL_OPERAND3_RGB_NV};
    TexEnvMode(GLint(row.mode));
    g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GLint(row.rgbFunction));
    for (int i = 0; i < row.sourceCount; ++i) {
        g_GL.glTexEnvi(GL_TEXTURE_ENV, kSource[i], GLint(row.sources[i]));
        g_GL.glTexEnvi(GL_TEXTURE_ENV, kOperand[i], GLint(row.operands[i]));
    }
    // With no alpha function the unit's alpha combine is not touched and keeps the setting from
    // its previous use.
    if (row.alphaFunction) {
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GLint(row.alphaFunction));
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GLint(row.alphaSource));
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    }
}

// ---- Helpers ---------------------------------------------------------------------------

int32_t FixedUnits() { return std::clamp(g_Renderer.fixedTextureUnits, 0, 32); }

bool HasCombine() { return g_GLExt.has.ARB_texture_env_combine; }
bool HasCombine3() { return g_GLExt.has.ATI_texture_env_combine3; }
bool HasCombine4() { return g_GLExt.has.NV_texture_env_combine4; }

// Terrain layers in three units: a combiner that can add the environment
// layer and a third unit for the intensity.
bool TerrainThreeUnitForm() { return (HasCombine3() || HasCombine4()) && FixedUnits() > 2; }

// The sky's environment map, when it was loaded (a failed load hands out
// the invalid texture).
bool EnvironmentMapExists()
{
    // 0 stands for no map at all; the invalid texture is checked too, so a failed load also counts
    // as missing.
    return g_RenderState.envMapTexture != 0 && g_RenderState.envMapTexture != g_RenderState.invalidTexture;
}

// The shader record of a material; null (with the log line) when its shader
// was not found.
const ShaderRecord* MaterialShader(const CZMaterial& material)
{
    // The header's -1 ("not resolved yet") fails here as well as any index at or past kMaxShaders,
    // and the line is logged on every such call.
    if (material.shaderIndex < 0 || material.shaderIndex >= kMaxShaders) {
        WriteLogParams("Shader %s not found", material.shader);
        return nullptr;
    }
    return &g_Shaders[material.shaderIndex];
}

bool Is32BitTexture(uint32_t texture)
{
    // Texture 0 is not looked up and counts as not 32-bit, which leaves mode-2 alpha testing off
    // for it.
    const TextureRecord* record = texture ? g_TextureManager.FindTexture(texture) : nullptr;
    return record && record->bits == 32;
}

void BindTexture2D(uint32_t texture) { g_GL.glBindTexture(GL_TEXTURE_2D, texture); }

const float* GlobalAmbient()
{
    // Mid-grey, fully opaque, used when there is no scene or the scene gives no ambient colour;
    // callers read four floats from either pointer.
    static const float kDefault[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    CZRenderScene* scene = RenderScene();
    const float* ambient = scene ? scene->AmbientColor() : nullptr;
    return ambient ? ambient : kDefault;
}

// Sphere-mapped coordinates on S and T (R takes no sphere map in GL; it is
// generated with its default plane, which a 2D texture does not read).
void SphereMapGeneration()
{
    TexGen(true, true, true, false);
    g_GL.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    g_GL.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}

} // namespace

// ---- Shared routines -----------------------------------------------------------------

void DisableShaderPrograms()
{
    if (!g_GLExt.has.ARB_vertex_program)
        return;
    g_GL.glDisable(GL_VERTEX_PROGRAM_ARB);
    // Which fragment stage exists depends on the render path: NV20 and NV30x use register
    // combiners and texture shaders, NV30, ARB and NV40 the ARB fragment program, R200 the ATI
    // fragment shader; any other path only loses the vertex program.
    switch (g_Renderer.renderPath) {
    case kPathNV20:
    case kPathNV30x:
        g_GL.glDisable(GL_REGISTER_COMBINERS_NV);
        g_GL.glDisable(GL_TEXTURE_SHADER_NV);
        break;
    case kPathNV30:
    case kPathARB:
    case kPathNV40: g_GL.glDisable(GL_FRAGMENT_PROGRAM_ARB); break;
    case kPathR200: g_GL.glDisable(GL_FRAGMENT_SHADER_ATI); break;
    default: break;
    }
}

mat4_t MaterialUVMatrix(const CZMaterial& material)
{
    const vec3_t& angles = material.uvAnimA;
    const vec3_t& centre = material.uvAnimB;
    mat4_t m;
    // Following the header's formula, with all three angles zero only the two translations remain,
    // centre + shift and then -centre, which leaves a plain shift of the coordinates by uvShift.
    m.MatrixTranslate(centre + material.uvShift);
    m.MatrixFromAxisAngle(angles.x, 1.0f, 0.0f, 0.0f);
    m.MatrixFromAxisAngle(angles.y, 0.0f, 1.0f, 0.0f);
    m.MatrixFromAxisAngle(angles.z, 0.0f, 0.0f, 1.0f);
    m.Mat4TranslateNeg(centre);
    return m;
}

int32_t ClipPolygonByPlane(const plane_t& plane, int32_t count, const vec3_t* in, vec3_t* out, int32_t outCapacity)
{
    if (!in || !out || count <= 0 || outCapacity <= 0)
        return 0;
    // An unnormalised signed distance; only its sign and the ratio of two distances are used, so
    // the plane need not be unit length.
    auto distance = [&plane](const vec3_t& v) { return plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d; };
    int32_t n = 0;
    // Output stops once outCapacity points are written, so a polygon that would need more is
    // truncated rather than overflowing `out`.
    for (int32_t i = 0; i < count && n < outCapacity; ++i) {
        const vec3_t& v0 = in[i];
        const vec3_t& v1 = in[(i + 1) % count];
        const float d0 = distance(v0);
        const float d1 = distance(v1);
        // A vertex on the plane (distance exactly 0) counts as inside and is kept.
        if (d0 >= 0.0f)
            out[n++] = v0;
        // An edge crosses when exactly one end is negative. Example: d0 = 2, d1 = -6 gives t = 2 /
        // 8 = 0.25, a point a quarter of the way from v0 to v1; the signs differ, so d0 - d1 is
        // never 0.
        if (((d0 < 0.0f) != (d1 < 0.0f)) && n < outCapacity) {
            const float t = d0 / (d0 - d1);
            out[n++] = v0 * (1.0f - t) + v1 * t;
        }
    }
    return n;
}

int32_t ClipPolygonByPlanes(const plane_t planes[4], const vec3_t corners[4], vec3_t out[kClipQuadPoints])
{
    vec3_t a[kClipQuadPoints];
    vec3_t b[kClipQuadPoints];
    std::copy(corners, corners + 4, a);
    int32_t n = 4;
    vec3_t* cur = a;
    vec3_t* next = b;
    // The two buffers alternate: after each swap `cur` holds the latest result. When fewer than 3
    // points remain the loop ends and that remainder, 0 to 2 points, is still copied out and
    // returned.
    for (int p = 0; p < 4 && n >= 3; ++p) {
        n = ClipPolygonByPlane(planes[p], n, cur, next, kClipQuadPoints);
        std::swap(cur, next);
    }
    std::copy(cur, cur + n, out);
    return n;
}

bool PointInsidePlanes(const vec3_t& p, const plane_t planes[6])
{
    // The negated comparison makes a distance of 0, and also a NaN distance, count as outside.
    for (int i = 0; i < 6; ++i)
        if (!(planes[i].a * p.x + planes[i].b * p.y + planes[i].c * p.z + planes[i].d > 0.0f))
            return false;
    return true;
}

// ---- The material pass -----------------------------------------------------------------

namespace {

void ResetMaterialState(CZRenderView& view)
{
    const bool twoUnits = FixedUnits() > 1;
    // Without vertex programs only lighting, the textures of units 0 and 1, the environment mode
    // and the texture matrix are reset; the view's counts are left untouched.
    if (!g_GLExt.has.ARB_vertex_program) {
        g_GL.glDisable(GL_LIGHTING);
        if (twoUnits) {
            ActiveUnit(1);
            g_GL.glDisable(GL_TEXTURE_2D);
            ActiveUnit(0);
        }
        g_GL.glDisable(GL_TEXTURE_2D);
        TexEnvMode(GL_MODULATE);
        IdentityTextureMatrix();
        return;
    }
    // With vertex programs the view's pass counts are zeroed before the state is reset.
    view.outerCount = 0;
    view.innerCount = 0;
    DisableShaderPrograms();
    if (g_Renderer.renderPath == kPathR200) {
        // On the R200 path every fixed unit (at most 32) loses its 1D, 2D and cube textures and
        // its texture matrix.
        for (int32_t u = 0; u < FixedUnits(); ++u) {
            ActiveUnit(u);
            g_GL.glDisable(GL_TEXTURE_1D);
            g_GL.glDisable(GL_TEXTURE_2D);
            g_GL.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            IdentityTextureMatrix();
        }
        ActiveUnit(0);
    }
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glDisable(GL_SCISSOR_TEST);
    g_GL.glDisable(GL_LIGHTING);
    if (twoUnits) {
        ActiveUnit(1);
        g_GL.glDisable(GL_TEXTURE_2D);
        ActiveUnit(0);
    }
    g_GL.glDisable(GL_TEXTURE_2D);
    TexEnvMode(GL_MODULATE);
    IdentityTextureMatrix();
}

// Shadow target: casters leave alpha 1 where they stand above the grounds.
void BeginShadowTarget(CZRenderView& view, const CZMaterial& material, const ShaderRecord& shader)
{
    // Additive blending with black at alpha 1 leaves the colour as it is and adds 1 to the
    // target's alpha wherever a caster fragment passes.
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_ONE, GL_ONE);
    g_GL.glDisable(GL_LIGHTING);
    // Outside the ground pass casters only test depth, with GREATER, against what the ground pass
    // wrote; the ground pass itself writes depth everywhere, since ALWAYS always passes.
    if (!view.groundPass) {
        g_GL.glDepthMask(GL_FALSE);
        g_GL.glDepthFunc(GL_GREATER);
    } else {
        g_GL.glDepthMask(GL_TRUE);
        g_GL.glDepthFunc(GL_ALWAYS);
    }
    if (FixedUnits() > 1) {
        ActiveUnit(1);
        g_GL.glDisable(GL_TEXTURE_2D);
    }
    ActiveUnit(0);
    g_GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // Alpha test is on for mode 1, and for mode 2 only when the diffuse texture is 32-bit; it then
    // needs the diffuse texture and its UV matrix bound so the test reads the right texels.
    const bool alphaTest =
        shader.alpha_test == 1 || (shader.alpha_test == 2 && Is32BitTexture(material.textures[0]));
    if (!alphaTest) {
        g_GL.glDisable(GL_ALPHA_TEST);
        g_GL.glDisable(GL_TEXTURE_2D);
    } else {
        g_GL.glEnable(GL_ALPHA_TEST);
        g_GL.glEnable(GL_TEXTURE_2D);
        BindTexture2D(material.textures[0]);
        const mat4_t uv = MaterialUVMatrix(material);
        LoadTextureMatrix(uv.m);
    }
}

// Shadow receivers: the shadow image darkens the ground by 30% of the ambient.
void BeginShadowReceiver(CZRenderView& view, const ShaderRecord& shader)
{
    // A shader that does not receive shadows gets zero counts and no state is set for it.
    if (!shader.shadow_receive) {
        view.outerCount = 0;
        view.innerCount = 0;
        return;
    }
    IdentityTextureMatrix();
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glEnable(GL_CULL_FACE);
    g_GL.glDepthMask(GL_FALSE);
    g_GL.glDepthFunc(GL_LEQUAL);
    if (FixedUnits() > 1) {
        ActiveUnit(1);
        g_GL.glDisable(GL_TEXTURE_2D);
    }
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    if (g_Renderer.shadowView)
        g_Renderer.shadowView->renderTarget->BindTexture(CZRenderTarget::kColor);
    TexEnvMode(GL_MODULATE);
    const float* ambient = GlobalAmbient();
    // Example: with the default ambient 0.5 and alpha 1 the colour is (0.5, 0.5, 0.5, 0.3); with
    // MODULATE and this blend the result is 0.3 x (shadow texel x 0.5) + 0.7 x the ground already
    // drawn.
    g_GL.glColor4f(ambient[0], ambient[1], ambient[2], ambient[3] * 0.3f);
    g_GL.glEnable(GL_POLYGON_OFFSET_FILL);
    // A negative offset pulls the receiver toward the viewer so it wins the LEQUAL test against
    // the same surface drawn before it.
    g_GL.glPolygonOffset(0.0f, -10.0f);
}

void BeginNormal(CZRenderView& view, const CZMaterial& material, const ShaderRecord& shader, bool isSorted,
                 bool fading)
{
    const bool twoUnits = FixedUnits() > 1;
    // A terrain shader gets 5 inner passes; a shader with the environment flag as well ends with
    // 2, as the next test overwrites the count.
    if (shader.flags & SHADER_TERRAIN) {
        view.innerCount = kTerrainPasses;
        if (TerrainThreeUnitForm())
            g_TerrainInThreeUnits = true;
    }
    if (shader.flags & SHADER_ENV_PASS)
        view.innerCount = 2;

    // Lighting starts from the shader's no_light setting; the choice for unit 1 below may override
    // it.
    bool lighting = shader.no_light == 0;
    bool unit1On = true;
    bool sphere = false;
    bool projector = false;

    // Depth is written only for shaders with write_z, and never while the object fades.
    g_GL.glDepthMask(shader.write_z != 0 && !fading ? GL_TRUE : GL_FALSE);
    if (view.itemsPass || shader.write_z == 0)
        g_Renderer.SetBlendMode(3);

    // Unit 1: the box's image, the light map or the specular environment.
    if (twoUnits)
        ActiveUnit(1);
    // Unit 1 is chosen in this order: the mirror image for projector shaders, then a light map in
    // textures[1] (which turns lighting off), then for unsorted materials lighting plus an
    // optional sphere-mapped specular layer, and for sorted ones unit 1 off. With one unit the
    // flags are still decided but nothing is bound.
    if (view.mirrorTexture && (shader.flags & SHADER_PROJECTOR)) {
        if (twoUnits)
            view.mirrorTexture->BindTexture(CZRenderTarget::kColor);
        projector = true;
    } else if (material.textures[1] != 0) {
        if (twoUnits)
            BindTexture2D(material.textures[1]);
        lighting = false;
    } else if (!isSorted) {
        lighting = true;
        if (!(shader.flags & SHADER_ENV_PASS)) {
            // Example: a specular colour of (0, 0, 0) adds no environment layer even when the map
            // exists; (0.2, 0, 0) sums to 0.2 and turns it on.
            const float specular = material.specularColor[0] + material.specularColor[1] + material.specularColor[2];
            unit1On = sphere = EnvironmentMapExists() && specular != 0.0f;
        } else {
            unit1On = sphere = false;
        }
    } else {
        if (shader.flags & SHADER_FADE)
            lighting = true;
        unit1On = false;
    }

    if (twoUnits) {
        Enable(GL_TEXTURE_2D, unit1On);
        if (!sphere && !projector) {
            TexGen(false, false, false, false);
            TexEnvMode(GL_MODULATE);
        } else if (projector) {
            TexGen(true, true, true, true);
            for (GLenum coord : {GL_S, GL_T, GL_R, GL_Q})
                g_GL.glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            TexEnvMode(GL_MODULATE);
        } else {
            SphereMapGeneration();
            BindTexture2D(g_RenderState.envMapTexture);
            // Without ARB combine, GL_ADD adds the environment unscaled; the combine rows scale it
            // by the specular colour, set as the environment colour below. Combine3 is preferred,
            // then combine4, then plain combine.
            if (!HasCombine()) {
                TexEnvMode(GL_ADD);
            } else {
                if (HasCombine3())
                    ApplyEnvRow(kRowE3);
                else if (HasCombine4())
                    ApplyEnvRow(kRowE4);
                else
                    ApplyEnvRow(kRowE1);
                g_GL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, material.specularColor);
            }
        }
        IdentityTextureMatrix();
    }

    // Unit 0: the diffuse texture through the material's UV matrix.
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    const mat4_t uv = MaterialUVMatrix(material);
    LoadTextureMatrix(uv.m);
    TexGen(false, false, false, false);

    vec3_t factor(1.0f, 1.0f, 1.0f);
    if (!lighting) {
        // Without combine, an unlit material shows the texture alone (REPLACE), but while fading
        // MODULATE keeps the fade alpha from the colour. With combine, both units take the kRowB
        // rows, whose alpha comes from the textures.
        if (!HasCombine()) {
            TexEnvMode(fading ? GL_MODULATE : GL_REPLACE);
        } else {
            ApplyEnvRow(kRowB0);
            if (twoUnits) {
                ActiveUnit(1);
                ApplyEnvRow(kRowB1);
                ActiveUnit(0);
            }
        }
    } else {
        TexEnvMode(GL_MODULATE);
        if (shader.no_light == 0)
            factor = SampleLevelLightmap(view.objectPosition);
    }

    BindTexture2D(material.textures[0]);

    if (!lighting) {
        g_GL.glDisable(GL_LIGHTING);
    } else {
        g_GL.glEnable(GL_LIGHTING);
        const float* ambient = GlobalAmbient();
        g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        static const float kZeroF = 0.0f;
        static const float kOneF = 1.0f;
        // Every light slot past selectedCount, or one with a null entry, is disabled so that
        // lights from an earlier object do not stay on.
        for (int32_t i = 0; i < kMaxSelectedLights; ++i) {
            const GLenum light = GL_LIGHT0 + GLenum(i);
            const LightEntry* e = i < view.selectedCount ? view.selected[i] : nullptr;
            if (!e) {
                g_GL.glDisable(light);
                continue;
            }
            g_GL.glEnable(light);
            g_GL.glLightfv(light, GL_LINEAR_ATTENUATION, &kZeroF);
            if (i == 0) {
                const float diffuse[4] = {view.globalLightColor.x * factor.x, view.globalLightColor.y * factor.y,
                                          view.globalLightColor.z * factor.z, 1.0f};
                g_GL.glLightfv(light, GL_DIFFUSE, diffuse);
                const float lit[4] = {ambient[0] * factor.x, ambient[1] * factor.y, ambient[2] * factor.z, 1.0f};
                g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, lit);
                // The global light is directional; without a sun it points
                // down the z axis and has no colour.
                vec3_t dir = e->position;
                if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)
                    dir = vec3_t(0.0f, 0.0f, 1.0f);
                const float position[4] = {dir.x, dir.y, dir.z, 0.0f};
                g_GL.glLightfv(light, GL_CONSTANT_ATTENUATION, &kOneF);
                g_GL.glLightfv(light, GL_QUADRATIC_ATTENUATION, &kZeroF);
                // w = 0 makes the light directional; GL transforms the position by the modelview
                // matrix current at this call.
                g_GL.glLightfv(light, GL_POSITION, position);
            } else {
                const float* c = e->light ? e->light->color : nullptr;
                // An entry without a light record gets black diffuse with alpha 1.
                const float diffuse[4] = {c ? c[0] : 0.0f, c ? c[1] : 0.0f, c ? c[2] : 0.0f, c ? c[3] : 1.0f};
                g_GL.glLightfv(light, GL_DIFFUSE, diffuse);
                const float quadratic = 5.0f * e->inverseRadius * e->inverseRadius;
                const float position[4] = {e->position.x, e->position.y, e->position.z, 1.0f};
                g_GL.glLightfv(light, GL_CONSTANT_ATTENUATION, &kZeroF);
                g_GL.glLightfv(light, GL_QUADRATIC_ATTENUATION, &quadratic);
                g_GL.glLightfv(light, GL_POSITION, position);
            }
        }
    }

    // The object's colour record; an object without one is drawn in white
    // rather than in whatever colour the previous drawing left (after the
    // projected shadow that was its darkened ambient).
    const float* colour = view.objectHasColor ? view.objectColor : nullptr;
    // Fading alpha is objectFade / 1000; for example 500 draws the object at alpha 0.5.
    g_GL.glColor4f(colour ? colour[0] : 1.0f, colour ? colour[1] : 1.0f, colour ? colour[2] : 1.0f,
                   fading ? view.objectFade / 1000.0f : 1.0f);

    bool alphaTest = false;
    // Mode 1 always tests, mode 2 only with a 32-bit diffuse texture, and mode 4 only sets blend
    // mode 1 without an alpha test.
    if (shader.alpha_test == 1) {
        alphaTest = true;
    } else if (shader.alpha_test == 2) {
        alphaTest = Is32BitTexture(material.textures[0]);
    } else if (shader.alpha_test == 4) {
        g_Renderer.SetBlendMode(1);
    }
    // Alpha-tested and two-sided shaders draw both faces; while fading the alpha test is left off.
    Enable(GL_CULL_FACE, !alphaTest && shader.two_side == 0);
    Enable(GL_ALPHA_TEST, alphaTest && !fading);

    if (shader.poly_offset) {
        g_GL.glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative factor and units pull the surface toward the viewer, in front of the coplanar
        // geometry beneath it.
        g_GL.glPolygonOffset(-2.0f, -1.0f);
    } else {
        g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void TerrainLayer(CZRenderView& view, const CZMaterial& material, int32_t layer)
{
    const bool twoUnits = FixedUnits() > 1;
    // The same test as in BeginNormal, so the form used here matches the one g_TerrainInThreeUnits
    // reported.
    const bool threeUnits = TerrainThreeUnitForm();
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Layer 0 takes blend mode 0, the final pass (layer 4) mode 2, and layers 1 to 3 mode 3.
    g_Renderer.SetBlendMode(layer == 0 ? 0u : layer == 4 ? 2u : 3u);
    if (twoUnits) {
        ActiveUnit(1);
        IdentityTextureMatrix();
    }
    ActiveUnit(0);
    IdentityTextureMatrix();

    if (layer < 4) {
        // Two-unit form: unit 1 takes the layer's intensity map and unit 0 the layer texture, both
        // in REPLACE; with one unit only the layer texture is drawn.
        if (!threeUnits) {
            if (twoUnits) {
                ActiveUnit(1);
                g_GL.glEnable(GL_TEXTURE_2D);
                BindTexture2D(material.intensityTextures[layer]);
                TexEnvMode(GL_REPLACE);
            }
            ActiveUnit(0);
            g_GL.glEnable(GL_TEXTURE_2D);
            BindTexture2D(material.terrainTextures[layer]);
            TexEnvMode(GL_REPLACE);
        } else {
            // Three-unit form: the layer texture on unit 0, the sphere-mapped environment added on
            // unit 1 scaled by the layer alpha, and the intensity alpha on unit 2.
            ActiveUnit(0);
            g_GL.glEnable(GL_TEXTURE_2D);
            BindTexture2D(material.terrainTextures[layer]);
            ApplyEnvRow(kRowL0);
            ActiveUnit(1);
            g_GL.glEnable(GL_TEXTURE_2D);
            BindTexture2D(g_RenderState.envMapTexture);
            SphereMapGeneration();
            ApplyEnvRow(HasCombine3() ? kRowL1Combine3 : kRowL1Combine4);
            ActiveUnit(2);
            g_GL.glEnable(GL_TEXTURE_2D);
            BindTexture2D(material.intensityTextures[layer]);
            ApplyEnvRow(kRowL2);
            ActiveUnit(0);
        }
        return;
    }

    // The final pass multiplies the layers by the colour map.
    if (threeUnits) {
        // Unit 2 and the sphere-map generation of unit 1 stay on after the layers and have to be
        // turned off before the colour pass.
        ActiveUnit(2);
        g_GL.glDisable(GL_TEXTURE_2D);
        ActiveUnit(1);
        TexGen(false, false, false, false);
    }
    if (view.objectHasColor)
        g_GL.glColor4fv(view.objectColor);
    if (twoUnits) {
        ActiveUnit(1);
        g_GL.glEnable(GL_TEXTURE_2D);
        BindTexture2D(material.textures[0]);
        TexEnvMode(GL_MODULATE);
    }
    // With texturing off on unit 0 the incoming colour passes on, so unit 1 gives the diffuse map
    // times the object colour, or times white; with a single unit only that colour is drawn.
    ActiveUnit(0);
    g_GL.glDisable(GL_TEXTURE_2D);
    TexEnvMode(GL_REPLACE);
}

void EnvironmentPass(const CZMaterial& material)
{
    g_GL.glEnable(GL_BLEND);
    // Adds the environment in proportion to the alpha already in the framebuffer and leaves the
    // colours there otherwise unchanged.
    g_GL.glBlendFunc(GL_DST_ALPHA, GL_ONE);
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_ALPHA_TEST);
    if (FixedUnits() > 1) {
        ActiveUnit(1);
        g_GL.glEnable(GL_TEXTURE_2D);
        SphereMapGeneration();
        BindTexture2D(g_RenderState.envMapTexture);
    }
    ActiveUnit(0);
    g_GL.glDisable(GL_TEXTURE_2D);
    // The specular colour is the vertex colour, so with one unit this pass adds just that flat
    // colour.
    g_GL.glColor4fv(material.specularColor);
}

} // namespace

void CZRenderView::ApplyMaterialPass(int32_t material)
{
    ++g_MaterialPassCalls;
    // Cleared on every call; only the begin step sets it again.
    sorted = 0;
    if (material == -1) {
        ResetMaterialState(*this);
        return;
    }

    // outerPass -1 marks the begin step; any other value is a later pass of the material already
    // begun.
    if (outerPass == -1) {
        // Begin the material.
        if (passKind == VIEW_NORMAL && !itemsPass)
            g_GL.glDisable(GL_BLEND);
        g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
        // The ground pass masks out all colour channels.
        const GLboolean colour = groundPass ? GL_FALSE : GL_TRUE;
        g_GL.glColorMask(colour, colour, colour, colour);
        g_GL.glDepthFunc(GL_LEQUAL);
        g_GL.glFrontFace(ownerBox ? GL_CW : GL_CCW);
        outerCount = 0;
        innerCount = 0;

        CZMaterial* m = g_MaterialLibrary.GetMaterial(material);
        currentMaterial = m;
        // A missing material leaves both counts 0 and currentMaterial null, so the later steps
        // look it up again.
        if (!m)
            return;
        // A material's textures (and its shader) are loaded when it is first drawn.
        if (!m->texturesLoaded)
            LoadMaterialTextures(*m);
        const ShaderRecord* shader = MaterialShader(*m);
        if (!shader)
            return;

        bool isSorted = shader->sort != 0;
        bool fading = false;
        // Example: a FADE shader with objectFade 999 in a normal view becomes sorted and fading;
        // at 1000 or above, or in a shadow view, it stays unsorted.
        if (!isSorted && (shader->flags & SHADER_FADE) && passKind != VIEW_SHADOW && objectFade < 1000.0f) {
            isSorted = true;
            fading = true;
        }
        sorted = isSorted ? 1 : 0;
        // Sorted materials are set up only in the items pass and unsorted ones only outside it; a
        // mismatch returns with both counts still 0.
        if (isSorted != (itemsPass != 0))
            return;
        // The default of one pass each; BeginNormal can raise innerCount to 5 or 2 and
        // BeginShadowReceiver can zero both.
        outerCount = 1;
        innerCount = 1;
        switch (passKind) {
        case VIEW_SHADOW: BeginShadowTarget(*this, *m, *shader); break;
        case VIEW_SHADOW_RECEIVERS: BeginShadowReceiver(*this, *shader); break;
        default: BeginNormal(*this, *m, *shader, isSorted, fading); break;
        }
        return;
    }

    // Later steps: the passes of a normal view.
    CZMaterial* m = currentMaterial;
    // The material from the begin step is reused when its index matches; otherwise the library is
    // asked.
    if (!m || m->index != uint32_t(material))
        m = g_MaterialLibrary.GetMaterial(material);
    if (!m)
        return;
    const ShaderRecord* shader = MaterialShader(*m);
    if (!shader || passKind != VIEW_NORMAL)
        return;
    // Terrain inner passes 0 to 4 draw the layers and the colour pass, and higher values are
    // ignored. The environment pass runs only at innerPass 1, the base pass having been set up
    // when the material began.
    if ((shader->flags & SHADER_TERRAIN) && innerPass >= 0) {
        if (innerPass < kTerrainPasses)
            TerrainLayer(*this, *m, innerPass);
    } else if (innerPass == 1 && (shader->flags & SHADER_ENV_PASS)) {
        EnvironmentPass(*m);
    }
}

// ---- Particles -----------------------------------------------------------------------------

void CZRenderView::DrawParticleBatch(const ParticleBatch& batch)
{
    if (passKind != VIEW_NORMAL || batch.count <= 0)
        return;
    // Quads of 16-bit indices: at most 16384 particles, and no more than
    // the vertex buffer holds.
    int32_t count = std::min(batch.count, 16384);
    // 16384 particles x 4 vertices = 65536, the full 16-bit index range. The buffer's byte size
    // divided by 4 x 48 caps the count as well: 96000 bytes gives 500 particles.
    if (batch.buffer.size > 0)
        count = int32_t(std::min<int64_t>(count, int64_t(batch.buffer.size / (48u * 4u))));
    if (count <= 0)
        return;
    // Runs a full reset through ApplyMaterialPass, which also increments g_MaterialPassCalls.
    ApplyMaterialPass(-1);
    const bool additive = (batch.flags & 1) != 0;
    // Additive batches draw their vertices in order and need no indices; other batches are skipped
    // without them.
    if (!additive && !batch.indices)
        return;

    g_GL.glDepthMask(GL_FALSE);
    g_GL.glDepthFunc(GL_LEQUAL);
    // The alpha channel is masked, so particles leave the framebuffer alpha as it was.
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glCullFace(GL_FRONT);
    g_Renderer.SetBlendMode(additive ? 4 : 3);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    // An identity modelview: vertex positions are used as eye-space coordinates.
    g_GL.glLoadIdentity();

    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    BindTexture2D(batch.texture);
    g_Renderer.UnbindBuffer(0);
    g_Renderer.BindBuffer(batch.buffer);
    g_GL.glDisableClientState(GL_NORMAL_ARRAY);
    g_GL.glDisableClientState(GL_INDEX_ARRAY);
    g_GL.glDisableClientState(GL_FOG_COORDINATE_ARRAY);
    g_GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    if (FixedUnits() > 1) {
        ClientUnit(1);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        ClientUnit(0);
    }
    // 48-byte vertices: 3 position floats at byte 0, 4 colour floats at 12 and 2 texture
    // coordinates at 40; bytes 28 to 39 are not read here. With a buffer object bound, the
    // pointers below are offsets into it.
    constexpr GLsizei kStride = 48;
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, kStride, nullptr);
    g_GL.glEnableClientState(GL_COLOR_ARRAY);
    g_GL.glColorPointer(4, GL_FLOAT, kStride, reinterpret_cast<const void*>(uintptr_t(12)));
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glTexCoordPointer(2, GL_FLOAT, kStride, reinterpret_cast<const void*>(uintptr_t(40)));

    const bool nearCamera = batch.nearCamera != 0;
    // The narrow range 0 to 0.1 puts these particles in front of all scene depth in the default
    // range; the full range is restored after the draw.
    if (nearCamera)
        g_GL.glDepthRange(0.0, 0.1);
    const GLsizei vertices = GLsizei(count) * 4;
    if (additive)
        g_GL.glDrawArrays(GL_QUADS, 0, vertices);
    else
        g_GL.glDrawRangeElementsEXT(GL_QUADS, 0, GLuint(vertices), vertices, GL_UNSIGNED_SHORT, batch.indices);
    if (nearCamera)
        g_GL.glDepthRange(0.0, 1.0);

    g_GL.glPopMatrix();
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glDisableClientState(GL_COLOR_ARRAY);
    g_GL.glDisable(GL_TEXTURE_2D);
    // Back to the views' culling of front faces (leaving back-face culling
    // here turned the meshes drawn after a particle batch inside out).
    g_GL.glCullFace(GL_FRONT);
    g_Renderer.UnbindBuffer(1);
}
