/*
 * Runs one view's frame in two calls, which must come in order after the caller has set modelView.
 * BeginFrame makes the view current and its target active, clears by the r_field and sky settings,
 * loads projection and model-view, reads the projection back to derive the frustum, and asks the
 * scene for the visible roots. Render then sets fog, draws the roots (which submit lights and draw
 * items), the sky, the main view's extra passes and the draw items farthest first, and resets the
 * material state. The file-level scene and current-view pointers are shared with the view's other
 * members.
 */
#include "render/render_view.h"

#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/material_pass.h"
#include "render/material_pass_gl.h"
#include "render/render_mesh.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace viewgl;

// Optional callbacks for the grow field and flare visibility; each is checked for null before it
// is called.
CZViewServices g_ViewServices;

namespace {

// Null until SetRenderScene is called. With no scene, BeginFrame stops after the frustum, Render
// draws no roots, items or projected shadow, and the sky texture reads as 0, so no sky is drawn.
CZRenderScene* g_RenderScene = nullptr;
// Set by BeginFrame through SetCurrent. A view's destructor clears it when it names that view, so
// Current does not go on pointing at a deleted view.
CZRenderView* g_CurrentView = nullptr;

// The same near and far planes serve BeginFrame and DrawSky, so the sky's projection matches the
// scene's.
constexpr double kNear = 1.0;
constexpr double kFar = 220000.0;

// The aspect of a view: 1 with its own field of view, else 4:3 stretched by
// the field (the part of the target's height left to the view). A field of 1
// or more would leave no height; the stretch stops short of it.
double ViewAspect(float ownFov, float field)
{
    if (ownFov != 0.0f)
        return 1.0;
    // Example: field 0 gives 1.3333 (4:3); field 0.25 gives 1.3333 / 0.75 = 1.778; field 1 or more
    // clamps rest to 1/1024, giving about 1365.
    const float rest = std::max(1.0f - field, 1.0f / 1024.0f);
    return double(1.3333334f / rest);
}

// An ownFov of 0 means the view uses the camera's field of view.
double ViewFov(float ownFov) { return ownFov != 0.0f ? double(ownFov) : double(g_Renderer.camera.fov); }

// The sky texture: the scene's fog element's cloud texture.
uint32_t SkyTexture()
{
    // Returns 0 when no scene is set, which DrawSky and BeginFrame's clear both treat as no sky.
    CZRenderScene* scene = RenderScene();
    return scene ? scene->SkyTexture() : 0;
}

vec3_t EyePosition()
{
    // The renderer's eye, used to measure draw-item distances; cameraPosition is derived
    // separately from the model-view.
    return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
}

} // namespace

CZRenderScene* RenderScene() { return g_RenderScene; }

void SetRenderScene(CZRenderScene* scene) { g_RenderScene = scene; }

// ---- The box base -------------------------------------------------------------------------

CZRenderBox::~CZRenderBox()
{
    // The sub-view is owned by the box, and deleting it also deletes its render target.
    delete sub_view;
    sub_view = nullptr;
}

// ---- Construction ----------------------------------------------------------------------

CZRenderView::CZRenderView(const char* name) : renderTarget(new CZRenderTarget(name)) {}

CZRenderView::~CZRenderView()
{
    // Clears the current-view pointer before the target goes, so Current never returns this
    // deleted view.
    if (g_CurrentView == this)
        g_CurrentView = nullptr;
    delete renderTarget;
}

CZRenderView* CZRenderView::Current() { return g_CurrentView; }

void CZRenderView::SetCurrent(CZRenderView* view) { g_CurrentView = view; }

bool CZRenderView::IsMain() const { return this == g_Renderer.mainView; }

handle_t CZRenderView::DrawItemHandle(int32_t i) const
{
    // Negative indices and indices at or past drawItemCount give kNullHandle instead of reading
    // the array.
    return i >= 0 && i < drawItemCount ? drawItems[i] : kNullHandle;
}

handle_t CZRenderView::RootHandle(int32_t i) const
{
    // rootCount is unsigned, so it is cast to compare with the signed index; negative i falls to
    // kNullHandle.
    return i >= 0 && i < int32_t(rootCount) ? roots[i] : kNullHandle;
}

void CZRenderView::ClearDrawItems() { drawItemCount = 0; }

void CZRenderView::AddDrawItem(handle_t link)
{
    // Null handles are ignored; past 256 items new ones are silently dropped; shadow and receiver
    // passes collect no items at all.
    if (link == kNullHandle || drawItemCount >= kMaxDrawItems || passKind != VIEW_NORMAL)
        return;
    drawItems[drawItemCount++] = link;
}

// ---- The frame start -------------------------------------------------------------------

void CZRenderView::SetFieldViewport(int32_t w, int32_t h, float f)
{
    // The band is centred vertically. Example: h = 768, f = 0.25 gives y = 96 and height 576,
    // leaving 96 rows above and below.
    g_GL.glViewport(0, int32_t(f / 2.0f * float(h)), w, int32_t((1.0f - f) * float(h)));
}

void CZRenderView::BeginFrame(uint32_t frameStamp)
{
    // Kept so the grow-field update can be told which frame it is.
    stamp = frameStamp;
    SetCurrent(this);
    // The target must be current before any clear, or the clear would land in another view's
    // target.
    renderTarget->MakeCurrent();

    // glClear honours the write masks, so colour and depth writes are reopened in case an earlier
    // pass left them off.
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    g_GL.glClearStencil(0);

    // Viewport and clear.
    const bool main = IsMain();
    // Read every frame; a change is picked up on the next BeginFrame.
    const float rField = Setting("r_field", 0.0f);
    constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    int32_t w = renderTarget->width;
    int32_t h = renderTarget->height;
    // Without post-processing the main view renders at the window's size: the whole area is
    // cleared first, then the new field takes effect at once and its band becomes the viewport.
    if (!g_RenderState.postProcessAvailable) {
        if (main) {
            w = g_Renderer.windowWidth;
            h = g_Renderer.windowHeight;
        }
        g_GL.glViewport(0, 0, w, h);
        g_GL.glClear(kAll);
        if (main) {
            field = rField;
            SetFieldViewport(w, h, field);
        }
    } else if (main && rField != field) {
        // The old field's area is cleared once, then the new one is used.
        SetFieldViewport(w, h, field);
        g_GL.glClear(kAll);
        field = rField;
        SetFieldViewport(w, h, field);
    } else {
        // With post-processing the main view keeps its field band while other views fill their
        // whole target.
        if (main)
            SetFieldViewport(w, h, field);
        else
            g_GL.glViewport(0, 0, w, h);
        // The sky covers every pixel the scene leaves, so the colour need not
        // be cleared under it.
        const bool skyCovers = passKind == VIEW_NORMAL && Setting("r_draw_sky", 1.0f) != 0.0f &&
                               Setting("r_clear_bb", 1.0f) == 0.0f && SkyTexture() != 0 &&
                               Setting("r_wireframe", 0.0f) == 0.0f;
        g_GL.glClear(skyCovers ? GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : kAll);
    }

    // Projection and model-view.
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    // The aspect follows the field, so a narrower band gets a wider aspect and the image is not
    // squashed.
    g_GL.gluPerspective(ViewFov(ownFov), ViewAspect(ownFov, field), kNear, kFar);
    g_GL.glMatrixMode(GL_MODELVIEW);
    // The caller's modelView is loaded as is; BeginFrame does not compute it.
    g_GL.glLoadMatrixf(modelView);

    // Fixed state.
    g_GL.glShadeModel(GL_SMOOTH);
    g_GL.glClearDepth(1.0);
    g_GL.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glEnable(GL_CULL_FACE);
    // Front faces are culled. Render switches the front face to clockwise for mirror views, so the
    // same faces stay culled after the reflection reverses the winding.
    g_GL.glCullFace(GL_FRONT);
    g_GL.glFrontFace(GL_CCW);
    g_GL.glAlphaFunc(GL_GREATER, 0.5f);
    g_GL.glPolygonOffset(0.0f, 10.0f);
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_CLIP_PLANE0);

    // Both lists are refilled during Render as the roots draw, so they are emptied here, before
    // the scene collects roots.
    ClearDrawItems();
    ClearLights();

    // Frustum.
    g_GL.glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
    mat4_t mv;
    std::copy(modelView, modelView + 16, mv.m);
    // viewProjection = projection × model-view, and the frustum planes are extracted from this
    // product.
    projection.Mat4Multiply(viewProjection, mv);
    ExtractFrustumPlanes(frustum, viewProjection);

    // The roots: the scene's part.
    rootCount = 0;
    CZRenderScene* scene = RenderScene();
    if (!scene || !scene->CollectRoots(*this))
        return;

    // Only the main, normal view updates the grow field, and only with grass on and a registered
    // callback.
    if (main && passKind == VIEW_NORMAL && g_GrowField && Setting("r_grass", 1.0f) != 0.0f &&
        g_ViewServices.updateGrowField)
        g_ViewServices.updateGrowField(g_GrowField, stamp);
}

// ---- Fog -------------------------------------------------------------------------------------

void CZRenderView::BeginFog()
{
    // Linear fog from the renderer's settings. fogOn records the choice so EndFog and DrawSky know
    // whether to turn fog back off or on.
    if (g_Renderer.fogEnabled) {
        g_GL.glEnable(GL_FOG);
        g_GL.glFogi(GL_FOG_MODE, GL_LINEAR);
        g_GL.glFogf(GL_FOG_START, g_Renderer.fogStart);
        g_GL.glFogf(GL_FOG_END, g_Renderer.fogEnd);
        g_GL.glFogfv(GL_FOG_COLOR, g_Renderer.fogColor);
        fogOn = 1;
    } else {
        g_GL.glDisable(GL_FOG);
        fogOn = 0;
    }
}

void CZRenderView::EndFog()
{
    // Fog is disabled only if BeginFog enabled it.
    if (fogOn) {
        g_GL.glDisable(GL_FOG);
        fogOn = 0;
    }
}

// ---- The passes ------------------------------------------------------------------------------

void CZRenderView::Render()
{
    BeginFog();
    // A mirror's reflection reverses triangle winding, so clockwise becomes the front face for
    // views owned by a box.
    if (ownerBox)
        g_GL.glFrontFace(GL_CW);

    // Roots, nearest first; they submit lights and draw items as they draw.
    CZRenderScene* scene = RenderScene();
    // Roots are drawn in the order the scene stored them (nearest first); drawing them is what
    // fills this view's lights and draw items.
    for (uint32_t i = 0; i < rootCount && scene; ++i)
        scene->DrawTree(roots[i], *this);

    // The sky comes after the roots so that, drawn at the far depth, it only fills pixels the
    // roots left empty.
    DrawSky();

    if (passKind == VIEW_NORMAL) {
        if (IsMain()) {
            DrawBloodDecals();
            if (Setting("r_grass", 1.0f) != 0.0f) {
                innerPass = 0;
                if (g_GrowField && g_ViewServices.drawGrowField)
                    g_ViewServices.drawGrowField(g_GrowField, this);
            }
            // shadowView is null when the renderer had no render-texture support, and then no
            // projected shadow is drawn.
            if (g_Renderer.shadowView && Setting("r_shadows", 1.0f) != 0.0f && scene)
                scene->DrawProjectedShadow(*this);
        }
        // Draw items are drawn for every normal view, not only the main one.
        DrawItems();
    }

    EndFog();
    // Material -1 resets the material pass's GL state at the end of the frame.
    ApplyMaterialPass(-1);
}

void CZRenderView::DrawSky()
{
    // The same switches as BeginFrame's decision to skip the colour clear, apart from r_clear_bb
    // and wireframe.
    if (passKind != VIEW_NORMAL || Setting("r_draw_sky", 1.0f) == 0.0f || SkyTexture() == 0)
        return;
    const CZRenderMesh* sky = MeshById(g_RenderState.skyMesh);
    // Nothing is drawn if the mesh is missing or has no ranges or buffers.
    if (!sky || sky->ranges.empty() || sky->vertex_buffer.name == 0 || sky->index_buffer.name == 0)
        return;

    ActiveUnit(1);
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_FOG);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glDepthMask(GL_FALSE);
    // Depth range 1,1 puts every sky fragment at the far plane; with LEQUAL and depth writes off
    // it passes only where the depth is still the cleared 1, and it writes no depth.
    g_GL.glDepthRange(1.0, 1.0);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    IdentityTextureMatrix();

    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glPushMatrix();
    g_GL.glLoadIdentity();
    // The same projection as BeginFrame's, pushed so the pop below restores the caller's matrix.
    g_GL.gluPerspective(ViewFov(ownFov), ViewAspect(ownFov, field), kNear, kFar);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    // The sky turns with the camera but does not move with it, except that
    // it sinks as the eye rises.
    float rotation[16];
    std::copy(modelView, modelView + 16, rotation);
    // Zeroing the translation keeps only the camera's rotation.
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    g_GL.glLoadMatrixf(rotation);
    // The offset scales with eye height and its sign flips for views other than the main view.
    // Example: eye height 870 in the main view gives s = -1.
    const float s = -g_Renderer.eyePosition[2] / 870.0f * (IsMain() ? 1.0f : -1.0f);
    g_GL.glTranslatef(rotation[8] * s, rotation[9] * s, rotation[10] * s);

    g_Renderer.BindBuffer(sky->index_buffer);
    g_Renderer.BindBuffer(sky->vertex_buffer);
    // The mesh stride counts floats; GL wants bytes.
    const GLsizei stride = GLsizei(sky->stride) * 4;
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, stride, nullptr);
    g_GL.glDisableClientState(GL_NORMAL_ARRAY);
    g_GL.glDisableClientState(GL_COLOR_ARRAY);
    ClientUnit(1);
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    ClientUnit(0);
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glTexCoordPointer(2, GL_FLOAT, stride,
                           reinterpret_cast<const void*>(uintptr_t(12 + 12 * std::max(sky->attrib3_count, 0))));
    ActiveUnit(0);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, SkyTexture());
    TexEnvMode(GL_MODULATE);
    // Only the first range is drawn, its count clamped into 0..index_count.
    const int32_t count = std::clamp(sky->ranges[0].index_count, 0, std::max(sky->index_count, 0));
    g_GL.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);

    // Unbinds the buffers and restores the matrices, texture units, depth range and depth writes.
    // Fog comes back only if BeginFog had turned it on, since the sky disabled it.
    g_Renderer.UnbindBuffer(0);
    g_Renderer.UnbindBuffer(1);
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glPopMatrix();
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPopMatrix();
    ClientUnit(1);
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    ActiveUnit(1);
    g_GL.glDisable(GL_TEXTURE_2D);
    ClientUnit(0);
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    ActiveUnit(0);
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glDepthRange(0.0, 1.0);
    g_GL.glDepthMask(GL_TRUE);
    if (fogOn)
        g_GL.glEnable(GL_FOG);
}

void CZRenderView::DrawItems()
{
    if (drawItemCount == 0)
        return;
    // The eye in the world: the inverse of the model-view's translation.
    mat4_t mv;
    std::copy(modelView, modelView + 16, mv.m);
    // For a rigid model-view with rotation R and translation t, the eye is -Rᵀt. Example: identity
    // rotation with t = (0, 0, -5) gives (0, 0, 5).
    cameraPosition = mv.Mat4InverseRotateVector(Vec3Negate(Translation(mv)));

    // A clipping mirror's view reloads its own projection and model-view before the items; other
    // views let the flare callback update flare visibility instead.
    if (ownerBox && ownerBox->clip) {
        g_GL.glMatrixMode(GL_PROJECTION);
        g_GL.glLoadMatrixf(projection.m);
        g_GL.glMatrixMode(GL_MODELVIEW);
        g_GL.glLoadMatrixf(modelView);
    } else if (g_ViewServices.updateFlareVisibility) {
        g_ViewServices.updateFlareVisibility(this);
    }

    // Marks the sorted phase for the material pass while the items draw.
    itemsPass = 1;
    // Farthest first. Items whose link died are dropped.
    const vec3_t eye = EyePosition();
    std::vector<std::pair<float, handle_t>> order;
    order.reserve(size_t(drawItemCount));
    CZRenderScene* scene = RenderScene();
    for (int32_t i = 0; i < drawItemCount && scene; ++i) {
        float d = 0.0f;
        // An item whose distance cannot be found is dropped from this frame's drawing.
        if (scene->ItemDistance(drawItems[i], eye, d))
            order.emplace_back(d, drawItems[i]);
    }
    // Descending distance puts the farthest first; the stable sort keeps submission order among
    // ties. Example: distances 5, 20, 5 draw as 20, then the first 5, then the second.
    if (order.size() >= 2)
        std::stable_sort(order.begin(), order.end(),
                         [](const std::pair<float, handle_t>& a, const std::pair<float, handle_t>& b) {
                             return a.first > b.first;
                         });
    for (const auto& entry : order)
        scene->DrawItem(entry.second, *this);
    itemsPass = 0;
    // The current colour is left white with alpha 0 after the items.
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
}
