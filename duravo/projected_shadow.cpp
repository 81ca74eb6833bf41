/*
 * Draws the sun's shadow for the main view in two passes. DrawProjectedShadow gathers, as handles,
 * the in-view static objects named "ground…" and the in-view objects whose first model part casts
 * shadows. It then builds an orthographic projection and a look-at from the sun around the
 * camera's point of interest, reading both back from the GL model-view stack. Grounds, then
 * casters, are rendered into the shadow view's target. The grounds are drawn again in the main
 * view with eye-linear texture generation that maps world positions into that image, and the same
 * matrix is left in the texture matrix for the grass.
 */
#include "duravo/projected_shadow.h"

#include "duravo/game_object.h"
#include "duravo/mesh_draw.h"
#include "duravo/portal_visibility.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"
#include "render/lights.h"
#include "render/material_pass_gl.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace viewgl;

namespace {

// An object is usable only with a non-null array of at least one bone, since bone 0 gives the
// sphere and centre used below.
bool HasBones(const CZGameObject* o) { return o && o->bone_count > 0 && o->bones; }

bool SphereInView(const CZFrustum& f, const CZGameObject* o)
{
    // The bone-0 radius is scaled by 1.2 before the frustum test, so objects just past the view's
    // edge still count; only a fully outside result rejects.
    return ClassifySphereFrustum(f, ObjectWorldCenter(o), o->bones[0].radius * 1.2f) != CLASSIFY_OUTSIDE;
}

// The first model part of an object's chain.
CZRenderLod* FirstLod(CZGameObject* o)
{
    // The walk starts at o->next, so the object itself is never returned. Only the first OBJ_LOD3
    // link after it is considered; later model parts are ignored.
    for (CZLink* l = o->next; l; l = l->next)
        if (l->GetObjectClass() == OBJ_LOD3)
            return AsRenderLod(l);
    return nullptr;
}

// Sets cast_shadow on every render part in each ground's chain; handles that no longer resolve are
// skipped.
void SetGroundCastShadow(const std::vector<handle_t>& grounds, uint8_t value)
{
    for (handle_t h : grounds)
        if (CZGameObject* g = ResolveGameObject(h))
            for (CZLink* l = g->next; l; l = l->next)
                if (CZRenderLod* lod = AsRenderLod(l))
                    lod->cast_shadow = value;
}

// Copies the current matrix of the given GL stack into out, capturing what glOrtho and gluLookAt
// built.
void ReadMatrix(GLenum which, mat4_t& out) { g_GL.glGetFloatv(which, out.m); }

} // namespace

void DrawProjectedShadow(CZRenderView* view)
{
    CZRenderView* shadow = g_Renderer.shadowView;
    CZScene* scene = g_Scene;
    // Only the main view's normal pass runs this; the shadow view itself, a missing scene or
    // r_shadows at 0 stop it before any state is touched.
    if (!view->IsMain() || view->passKind != VIEW_NORMAL || !shadow || shadow == view || !scene ||
        Setting("r_shadows", 1.0f) == 0.0f)
        return;
    // The sun: without one there is nothing to cast from.
    vec3_t travel = Vec3Negate(view->globalLight.position);
    // A zero-length light vector cannot be normalized, so it is treated like having no sun.
    if (!view->globalLight.light || travel.Len() == 0.0f)
        return;
    travel.normalize();

    // Grounds and casters in view.
    std::vector<handle_t> grounds;
    // At most kMaxShadowGrounds grounds are taken, in static-list order; later matches are
    // dropped.
    for (int32_t i = 0; i < scene->static_objects.Count() && int32_t(grounds.size()) < kMaxShadowGrounds; ++i) {
        CZGameObject* o = scene->static_objects[i];
        if (HasBones(o) && std::strncmp(o->name, "ground", 6) == 0 && SphereInView(view->frustum, o))
            grounds.push_back(o->Handle());
    }
    // Without a ground nothing can receive a shadow, so casters are not even gathered.
    if (grounds.empty())
        return;
    std::vector<handle_t> casters;
    // Dynamic objects are scanned before static ones. A ground can also be a caster when its first
    // model part has cast_shadow set.
    for (const SceneObjectList* list : {&scene->dynamic_objects, &scene->static_objects})
        for (int32_t i = 0; i < list->Count(); ++i) {
            CZGameObject* o = (*list)[i];
            if (!HasBones(o) || !SphereInView(view->frustum, o))
                continue;
            const CZRenderLod* lod = FirstLod(o);
            if (lod && lod->cast_shadow)
                casters.push_back(o->Handle());
        }
    if (casters.empty())
        return;

    // The main view is marked as the receivers pass and given the sun as its shadow light;
    // passKind returns to VIEW_NORMAL after the grounds are redrawn.
    view->passKind = VIEW_SHADOW_RECEIVERS;
    view->shadowLight = view->globalLight;

    // The light's frame around the camera's point of interest.
    vec3_t centre;
    if (const CZGameObject* cam = scene->CamObject(); cam && cam->bone_count >= 2 && cam->bones) {
        const vec3_t p0 = cam->bones[0].position;
        const vec3_t p1 = cam->bones[1].center.Transform(cam->bones[1].matrix);
        // The point of interest lies 0.8 of the way from bone 0's position to bone 1's world
        // centre: with p0 at (0,0,0) and p1 at (10,0,0) it is (8,0,0).
        centre = p0 + (p1 - p0) * 0.8f;
    }
    const float s = kShadowBoxSize;
    // The eye sits kShadowBoxSize back along the light, so the depth range 1..2s runs from just
    // past the eye to s beyond the centre.
    const vec3_t eye = centre + travel * s;
    const vec3_t up = ShadowUpVector(travel);
    mat4_t ortho, lookAt;
    // The matrices are built on the pushed model-view stack, which is popped afterwards. glOrtho
    // is applied to the identity, so its readback is the projection alone.
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    g_GL.glLoadIdentity();
    g_GL.glOrtho(-s, s, -s, s, 1.0, 2.0 * s);
    ReadMatrix(GL_MODELVIEW_MATRIX, ortho);
    g_GL.glLoadIdentity();
    g_GL.gluLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    ReadMatrix(GL_MODELVIEW_MATRIX, lookAt);
    g_GL.glPopMatrix();

    // The casters into the shadow target.
    CZRenderTarget* target = shadow->renderTarget;
    target->ReleaseTexture(CZRenderTarget::kColor);
    target->MakeCurrent();
    CZRenderView::SetCurrent(shadow);
    shadow->stamp = view->stamp;
    shadow->itemsPass = 0;
    // The shadow view's model-view becomes the light's look-at, so drawing through that view uses
    // the light's frame.
    std::copy(lookAt.m, lookAt.m + 16, shadow->modelView);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glViewport(0, 0, target->width, target->height);
    // Cleared to zero alpha, so the image stays clear wherever no caster marks it.
    g_GL.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadMatrixf(ortho.m);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(lookAt.m);
    g_GL.glEnable(GL_DEPTH_TEST);
    shadow->passKind = VIEW_SHADOW;

    // The grounds leave their depth (colour writes off), then the casters
    // mark where they stand above them.
    shadow->groundPass = 1;
    // During the ground pass the grounds' parts have cast_shadow 1; it is then set to 0, whatever
    // it was before, before the casters are drawn.
    SetGroundCastShadow(grounds, 1);
    for (handle_t h : grounds)
        if (CZLink* g = ResolveLink(h))
            RenderLinkTree(g, shadow);
    shadow->groundPass = 0;
    SetGroundCastShadow(grounds, 0);
    for (handle_t h : casters)
        if (CZLink* c = ResolveLink(h))
            RenderLinkTree(c, shadow);
    shadow->ApplyMaterialPass(-1);
    // A target that works by copy gets its colour copied into the texture once drawing is
    // complete.
    if (target->copyMode)
        target->CopyToTexture(CZRenderTarget::kColor);

    view->renderTarget->MakeCurrent();
    CZRenderView::SetCurrent(view);

    // World positions into the shadow image: eye-linear planes given while
    // this view's model-view is loaded act on world positions.
    const mat4_t t = ShadowTextureMatrix(ortho, lookAt);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(view->modelView);
    ActiveUnit(0);
    // Each row of t becomes the eye plane of S, T, R and Q in turn, so the generated coordinates
    // equal t applied to the world position.
    static const GLenum kCoords[4] = {GL_S, GL_T, GL_R, GL_Q};
    for (int r = 0; r < 4; ++r) {
        float row[4];
        MatrixRow(t.m, r, row);
        g_GL.glTexGeni(kCoords[r], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        g_GL.glTexGenfv(kCoords[r], GL_EYE_PLANE, row);
    }
    // Generation of all four coordinates stays on only while the grounds are redrawn in the main
    // view.
    TexGen(true, true, true, true);

    for (handle_t h : grounds)
        if (CZLink* g = ResolveLink(h))
            RenderLinkTree(g, view);

    ActiveUnit(0);
    TexGen(false, false, false, false);
    g_GL.glMatrixMode(GL_PROJECTION);
    // The shadow pass replaced the projection, so the main view's projection and model-view are
    // reloaded.
    g_GL.glLoadMatrixf(view->projection.m);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(view->modelView);
    view->passKind = VIEW_NORMAL;
    // The grass reads the shadow through the texture matrix.
    LoadTextureMatrix(t.m);
    // The grass is drawn only when r_grass is set and both a grow field and its drawing service
    // exist; innerPass is reset first.
    if (Setting("r_grass", 1.0f) != 0.0f) {
        view->innerPass = 0;
        if (g_GrowField && g_ViewServices.drawGrowField)
            g_ViewServices.drawGrowField(g_GrowField, view);
    }
    ActiveUnit(0);
    // The texture matrix goes back to identity and the material pass is reset, so later drawing
    // does not inherit the shadow projection.
    target->ReleaseTexture(CZRenderTarget::kLastBound);
    IdentityTextureMatrix();
    view->ApplyMaterialPass(-1);
}
