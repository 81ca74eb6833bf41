/*
 * Draws the light glows of a view and keeps track of how much each flare can be seen.
 * RenderFlaresAndShafts handles a light: a spot light with a shaft gets slices through its cone,
 * and any light with a flare inside the frustum gets a flare quad. Both are drawn with the
 * programs of a named shader setup, through BindPassPrograms and then EnablePassPrograms.
 * DrawFlareSprite draws a flare element as an eye-space quad faded by its visibility.
 * UpdateFlareVisibility updates that visibility each frame by reading back the depth buffer at
 * each flare's window position, so the fade depends on what has already been drawn.
 */
#include "render/flares.h"

#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/lights.h"
#include "render/material_pass.h"
#include "render/material_pass_gl.h"
#include "render/render_scene.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/shader_setup.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>

using namespace viewgl;

namespace {

// The noise of the shafts: loaded once, scrolled once a frame.
uint32_t g_noiseTexture = 0;
// Only x and y scroll. All four values go to vertex program environment parameter 15.
float g_noiseScroll[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Starts at -1 so that the first shaft drawn advances the scroll, unless the frame number is
// itself -1.
int32_t g_noiseFrame = -1;

vec3_t EyePosition()
{
    return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
}

// Row r of the camera matrix's 3x3 part, with the matrix taken as column-major, as in Project.
vec3_t CameraRow(int r)
{
    const float* m = g_Renderer.camera.matrix;
    return vec3_t(m[r], m[4 + r], m[8 + r]);
}

// Row 2 of the view's camera matrix (world to eye).
vec3_t ViewThirdRow(const CZRenderView* view)
{
    const float* m = view->modelView;
    return vec3_t(m[2], m[6], m[10]);
}

// M x (p, 1) with all four components.
void Project(const mat4_t& M, const vec3_t& p, float out[4])
{
    // The sums are done in double, and out[3] is the clip w that the callers divide by.
    const float* m = M.m;
    for (int r = 0; r < 4; ++r)
        out[r] = float(double(m[r]) * p.x + double(m[4 + r]) * p.y + double(m[8 + r]) * p.z + double(m[12 + r]));
}

// The GL state the three glows share.
void GlowState()
{
    // Depth testing uses LEQUAL but is not switched on here. Depth and alpha are not written, and
    // both faces are drawn.
    g_GL.glDepthMask(GL_FALSE);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    g_GL.glDisable(GL_CULL_FACE);
}

void Corner(const vec3_t& v) { g_GL.glVertex3f(v.x, v.y, v.z); }

} // namespace

// The flare follows its owner's bone when it has one. Otherwise position is already in world
// space.
vec3_t CZRenderFlare::WorldPosition() const
{
    const mat4_t* m = OwnerBoneMatrix();
    return m ? position.Transform(*m) : position;
}

// For example, visibility 0.9 with a step of 0.2 rises to 1.1 and is clamped to 1.0. Out of sight
// it would drop to 0.7.
float StepFlareVisibility(float visibility, bool visible, float frameMs)
{
    const float step = frameMs * kFlareFadePerMs;
    const float v = visible ? visibility + step : visibility - step;
    return std::clamp(v, 0.0f, 1.0f);
}

// Normalised device z in -1..1 is mapped to window depth 0..1 and then biased towards the eye. For
// example, ndcZ 0.8 at distance 10 gives 0.9 - 0.005 = 0.895. Nearer flares get a larger bias.
float FlareWindowDepth(float ndcZ, float distance)
{
    // Half the clip-space pull of 0.1 / distance towards the eye.
    return (ndcZ * 0.5f + 0.5f) - 0.05f / distance;
}

// Without a scene the frame time is 0, so visibilities stay as they are and the noise does not
// scroll.
float FlareFrameMilliseconds()
{
    CZRenderScene* scene = RenderScene();
    return scene ? scene->FrameMilliseconds() : 0.0f;
}

// ---- Program stages ----------------------------------------------------------------------

void BindPassPrograms(CZRenderView* view, int32_t setup)
{
    // An out-of-range setup or a null view binds nothing. The view's inner pass is clamped into
    // the setup's pass array.
    if (setup < 0 || setup >= g_ShaderSetupCount || !view)
        return;
    const int32_t index = std::clamp(view->innerPass, 0, kMaxSetupPasses - 1);
    const ShaderPass& pass = g_ShaderSetups[setup].passes[index];
    // The vertex program is bound on every path. The fragment stage depends on the render path.
    g_GL.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pass.vertex_program);
    switch (g_Renderer.renderPath) {
    case kPathNV20:
    case kPathNV30x:
        // On these paths texture units 0 to 3 get their texture shader operations, and
        // fragment_program is run as a display list.
        for (int unit = 0; unit < 4; ++unit) {
            ActiveUnit(unit);
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, pass.ts_operation[unit]);
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, pass.ts_previous_input[unit]);
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, pass.ts_dot_mapping[unit]);
        }
        ActiveUnit(0);
        g_GL.glCallList(pass.fragment_program);
        break;
    case kPathNV30:
    case kPathARB:
    case kPathNV40: g_GL.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pass.fragment_program); break;
    case kPathR200: g_GL.glBindFragmentShaderATI(pass.fragment_program); break;
    default: break;
    }
}

// Must follow BindPassPrograms and the parameter uploads. Without ARB_vertex_program nothing is
// enabled, not even the fragment stage.
void EnablePassPrograms()
{
    if (!g_GLExt.has.ARB_vertex_program)
        return;
    g_GL.glEnable(GL_VERTEX_PROGRAM_ARB);
    switch (g_Renderer.renderPath) {
    case kPathNV20:
    case kPathNV30x:
        g_GL.glEnable(GL_REGISTER_COMBINERS_NV);
        g_GL.glEnable(GL_TEXTURE_SHADER_NV);
        break;
    case kPathNV30:
    case kPathARB:
    case kPathNV40: g_GL.glEnable(GL_FRAGMENT_PROGRAM_ARB); break;
    case kPathR200: g_GL.glEnable(GL_FRAGMENT_SHADER_ATI); break;
    default: break;
    }
}

// ---- Light sources: shaft and flare --------------------------------------------------------

namespace {

void DrawShaft(CZRenderView* view, CZRenderLight* light, const vec3_t& P, const vec3_t& S)
{
    GlowState();
    g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    // If the setup is missing, the function returns with GlowState already applied.
    const int32_t setup = FindShaderSetupLogged("_shaft", "Shaft shader not found!");
    if (setup < 0)
        return;
    view->innerPass = 0;
    // The noise texture is loaded on first use. While it stays 0 the load is retried on every
    // call.
    if (g_noiseTexture == 0)
        g_noiseTexture = g_TextureManager.LoadTexture("noise01", 7);
    if (g_noiseTexture == 0) {
        WriteLog("Noise texture not found!");
        return;
    }
    BindPassPrograms(view, setup);
    g_Renderer.SetBlendMode(uint32_t(g_ShaderSetups[setup].passes[0].blend));

    const float* m = light->light_matrix.m;
    // A zero radius passes 0 instead of dividing by zero.
    const float inverseRadius = light->radius != 0.0f ? 1.0f / light->radius : 0.0f;
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, P.x, P.y, P.z, inverseRadius);
    // The 3x3 part of light_matrix goes to local parameters 1 to 3, three entries each.
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, m[0], m[1], m[2], 0.0f);
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 2, m[4], m[5], m[6], 0.0f);
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, m[8], m[9], m[10], 0.0f);
    g_GL.glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 15, g_noiseScroll[0], g_noiseScroll[1], g_noiseScroll[2],
                                    g_noiseScroll[3]);
    const int32_t frame = RenderScene() ? RenderScene()->FrameNumber() : 0;
    // The noise scrolls once per frame however many shafts are drawn, by frameMs * 0.0002 (0.004
    // at 20 ms). This call has already uploaded the value from before the step.
    if (g_noiseFrame != frame) {
        const float step = FlareFrameMilliseconds() * 0.0002f;
        g_noiseScroll[0] += step;
        g_noiseScroll[1] += step;
        g_noiseFrame = frame;
    }
    EnablePassPrograms();

    // Unit 1 carries the noise and unit 0 the light's cube map texture.
    ActiveUnit(1);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, g_noiseTexture);
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    g_GL.glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, light->texture);

    const vec3_t R = CameraRow(0), U = CameraRow(1), V = CameraRow(2);
    // For a unit S, k runs from 0.5 to 1. A shaft across the view spans P ± 0.5r along the view
    // axis, and one pointing along it spans P ± r.
    const float k = std::fabs(S.Dot(ViewThirdRow(view))) * 0.5f + 0.5f;
    const float r = light->radius;
    const vec3_t A = P + V * (r * k);
    const vec3_t B = P - V * (r * k);
    // Each slice is a square of side 2r in the camera plane, centred on Q. Its corners are visited
    // in order around it.
    const vec3_t RU = (R + U) * r, RmU = (R - U) * r;
    for (int i = 0; i < 100; ++i) {
        // The 100 slices run from A (t = 0) to B (t = 1) inclusive.
        const float t = float(i) / 99.0f;
        const vec3_t Q = A * (1.0f - t) + B * t;
        const vec3_t quad[4] = {Q - RU, Q - RmU, Q + RU, Q + RmU};
        vec3_t clipped[kClipQuadPoints];
        // Each slice is clipped to the spot's frustum. Fewer than 3 points means the slice lies
        // outside the cone and is skipped.
        const int32_t n = ClipPolygonByPlanes(light->spot_frustum.planes, quad, clipped);
        if (n < 3)
            continue;
        g_GL.glColor4f(light->shaft_color[0], light->shaft_color[1], light->shaft_color[2], 0.05f);
        g_GL.glBegin(GL_TRIANGLE_FAN);
        for (int32_t j = 0; j < n; ++j)
            Corner(clipped[j]);
        g_GL.glEnd();
    }
    ActiveUnit(1);
    g_GL.glDisable(GL_TEXTURE_2D);
    ActiveUnit(0);
    g_GL.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    DisableShaderPrograms();
}

void DrawLightFlare(CZRenderView* view, CZRenderLight* light, const vec3_t& P, float alpha)
{
    GlowState();
    const int32_t setup = FindShaderSetupLogged("_flare", "Flare shader not found!");
    if (setup < 0)
        return;
    view->innerPass = 0;
    BindPassPrograms(view, setup);
    g_Renderer.SetBlendMode(uint32_t(g_ShaderSetups[setup].passes[0].blend));
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, light->flare_texture);

    float E[4];
    // The rotation angle comes from the sum of the light's clip x and y, so the flare turns as the
    // light moves across the screen.
    Project(view->viewProjection, P, E);
    mat4_t Rz;
    Rz.MatrixFromAxisAngle(E[0] + E[1], 0.0f, 0.0f, 1.0f);
    const float* z = Rz.m;
    // The rows of Rz are loaded as local parameters 0 to 2 for the vertex program.
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, z[0], z[4], z[8], z[12]);
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, z[1], z[5], z[9], z[13]);
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 2, z[2], z[6], z[10], z[14]);
    EnablePassPrograms();

    // Every corner is emitted at P. The corner direction and flare_size are carried in texture
    // coordinate set 0 for the vertex program to use.
    static const float kCorners[4][2] = {{-0.7071f, -0.7071f}, {0.7071f, -0.7071f}, {0.7071f, 0.7071f},
                                         {-0.7071f, 0.7071f}};
    g_GL.glColor4f(light->color[0], light->color[1], light->color[2], alpha);
    g_GL.glBegin(GL_QUADS);
    for (const auto& c : kCorners) {
        g_GL.glMultiTexCoord3fARB(GL_TEXTURE0_ARB, light->flare_size, c[0], c[1]);
        Corner(P);
    }
    g_GL.glEnd();
    g_GL.glDisable(GL_TEXTURE_2D);
    DisableShaderPrograms();
}

} // namespace

void RenderFlaresAndShafts(CZRenderView* view, CZRenderLight* light)
{
    if (!view || !light || view->passKind != VIEW_NORMAL)
        return;
    const mat4_t* bone = light->OwnerBoneMatrix();
    const vec3_t P = light->WorldPosition();
    // The spot direction is local -Y turned by the owner bone, or world -Y when there is no bone.
    vec3_t S = bone ? bone->Mat4RotateVector(0.0f, -1.0f, 0.0f) : vec3_t(0.0f, -1.0f, 0.0f);
    // A zero vector is left as it is rather than normalised.
    if (S.Len() > 0.0f)
        S.normalize();
    float alpha = 1.0f;
    // The glows choose pass 0 of their setups; the draw items after this one
    // find the view's material cursor as it was.
    const int32_t innerPass = view->innerPass;

    if (light->light_type == LIGHT_SPOT && light->draw_shaft)
        DrawShaft(view, light, P, S);

    // A flare is drawn only when the light's position is inside the view frustum.
    if (light->flare_size > 0.0f && PointInsidePlanes(P, view->frustum.planes)) {
        if (light->light_type == LIGHT_SPOT)
            alpha = S.Dot(ViewThirdRow(view));
        if (alpha > 0.0f)
            DrawLightFlare(view, light, P, alpha);
    }
    view->innerPass = innerPass;
}

// ---- Flare elements ---------------------------------------------------------------------------

void DrawFlareSprite(CZRenderView* view, CZRenderFlare* flare)
{
    if (!view || !flare || view->passKind != VIEW_NORMAL)
        return;
    const bool main = view->IsMain();
    const vec3_t P = flare->WorldPosition();
    // Only the main view uses the stored visibility. Other views draw the flare at full strength.
    float v = main ? flare->visibility : 1.0f;
    if (v == 0.0f)
        return;
    const vec3_t eye = EyePosition();
    const float d = (P - eye).Len();
    // The size falls off slowly with distance: at d = 1000, f = 1000^-0.1 ≈ 0.50.
    const float f = float(1.0 / std::pow(double(d), 0.1));

    GlowState();
    TexEnvMode(GL_MODULATE);
    ActiveUnit(1);
    g_GL.glDisable(GL_TEXTURE_2D);
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glDisable(GL_LIGHTING);
    g_Renderer.SetBlendMode(4);
    IdentityTextureMatrix();
    g_GL.glBindTexture(GL_TEXTURE_2D, flare->texture);

    mat4_t camera;
    std::copy(view->modelView, view->modelView + 16, camera.m);
    mat4_t Rz;
    // A rotating flare turns with its eye-space x + y. A flare that does not rotate is instead
    // faded by min(1, d/1000 - 0.1), e.g. 0.4 at d = 500 and 1 beyond 1100.
    if (!flare->no_rotate) {
        const vec3_t E = P.Transform(camera);
        Rz.MatrixFromAxisAngle((E.x + E.y) * f / 2.0f, 0.0f, 0.0f, 1.0f);
    } else {
        v *= std::min(1.0f, d / 1000.0f - 0.1f);
    }
    // Half the quad's extent. It is doubled outside the main view.
    const float h = f * flare->size * 10.0f * (main ? 1.0f : 2.0f);

    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    // With an identity modelview the corners are given directly in eye space.
    g_GL.glLoadIdentity();
    vec3_t toEye = eye - P;
    if (toEye.Len() > 0.0f)
        toEye.normalize();
    // The centre is pulled 0.1 towards the eye before going to eye space, so the sprite sits in
    // front of the surface it marks.
    const vec3_t Pe = (P + toEye * 0.1f).Transform(camera);

    static const float kCorners[4][2] = {{-0.7071f, -0.7071f}, {0.7071f, -0.7071f}, {0.7071f, 0.7071f},
                                         {-0.7071f, 0.7071f}};
    static const float kTex[4][2] = {{-0.2171f, -0.2171f}, {1.1971f, -0.2171f}, {1.1971f, 1.1971f},
                                     {-0.2171f, 1.1971f}};
    g_GL.glColor4f(flare->color[0], flare->color[1], flare->color[2], v);
    g_GL.glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        // The z offset is dropped, so the quad stays in a plane facing the viewer.
        vec3_t offset = Rz.Mat4RotateVector(kCorners[i][0], kCorners[i][1], 1.0f) * h;
        offset.z = 0.0f;
        g_GL.glTexCoord2f(kTex[i][0], kTex[i][1]);
        Corner(Pe + offset);
    }
    g_GL.glEnd();
    g_GL.glDisable(GL_TEXTURE_2D);
    // The caller's modelview matrix is restored.
    g_GL.glPopMatrix();
}

void UpdateFlareVisibility(CZRenderView* view)
{
    if (!view)
        return;
    const float ms = FlareFrameMilliseconds();
    const vec3_t eye = EyePosition();
    // r_field pulls the screen y towards the middle of the target. With 0 it has no effect; with 1
    // every flare is read at height / 2.
    const float g = Setting("r_field", 0.0f);
    const float width = view->renderTarget ? float(view->renderTarget->width) : float(g_Renderer.windowWidth);
    const float height = view->renderTarget ? float(view->renderTarget->height) : float(g_Renderer.windowHeight);
    CZRenderScene* scene = RenderScene();
    // Draw items are walked from last to first. Items that are not flares are skipped, and nothing
    // is done without a scene.
    for (int32_t i = view->drawItemCount - 1; i >= 0 && scene; --i) {
        CZRenderFlare* flare = scene->FlareOf(view->DrawItemHandle(i));
        if (!flare)
            continue;
        const vec3_t P = flare->WorldPosition();
        const float d = (P - eye).Len();
        // Within 1 unit of the eye a flare is hidden at once, with no fade.
        if (d < 1.0f) {
            flare->visibility = 0.0f;
            continue;
        }
        if (!PointInsidePlanes(P, view->frustum.planes)) {
            flare->visibility = StepFlareVisibility(flare->visibility, false, ms);
            continue;
        }
        float c[4];
        Project(view->viewProjection, P, c);
        // With w of 0 or less, or NaN, the point is not in front of the eye and the flare fades
        // out.
        if (!(c[3] > 0.0f)) {
            flare->visibility = StepFlareVisibility(flare->visibility, false, ms);
            continue;
        }
        // The point in window coordinates. The depth buffer holds window
        // depths (0..1), so the point's depth is taken to that range before
        // the two are compared; a clip-space depth compared with it would
        // let flares shine through the geometry in front of them.
        const float q = 1.0f / c[3];
        // For example, with width 800 an NDC x of 0.5 gives (1.5) * 400 = 600.
        const float sx = (c[0] * q + 1.0f) * width * 0.5f;
        const float sy = height * g * 0.5f + (1.0f - g) * (c[1] * q + 1.0f) * height * 0.5f;
        const float z = FlareWindowDepth(c[2] * q, d);
        float depth = 1.0f;
        g_GL.glReadPixels(GLint(sx), GLint(sy), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // The flare counts as seen when its biased depth is no further than the depth already
        // stored at that pixel.
        flare->visibility = StepFlareVisibility(flare->visibility, z <= depth, ms);
    }
}
