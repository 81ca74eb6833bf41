#include "render/render_view.h"

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/portal_visibility.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_loader.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/material_pass.h"
#include "render/material_pass_gl.h"
#include "render/mesh_draw.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace viewgl;

CZViewServices g_ViewServices;

namespace {

CZRenderView* g_CurrentView = nullptr;

constexpr double kNear = 1.0;
constexpr double kFar = 220000.0;

// The aspect of a view: 1 with its own field of view, else 4:3 stretched by
// the field (the part of the target's height left to the view). A field of 1
// or more would leave no height; the stretch stops short of it.
double ViewAspect(float ownFov, float field)
{
    if (ownFov != 0.0f)
        return 1.0;
    const float rest = std::max(1.0f - field, 1.0f / 1024.0f);
    return double(1.3333334f / rest);
}

double ViewFov(float ownFov) { return ownFov != 0.0f ? double(ownFov) : double(g_Renderer.camera.fov); }

// The sky texture: the scene's fog element's cloud texture.
uint32_t SkyTexture() { return g_CloudTexture; }

bool HasBones(const CZGameObject* o) { return o && o->bone_count > 0 && o->bones; }

// The owner whose first bone places a draw item: its parent, else itself.
const CZPosition* ItemOwner(CZLink* item)
{
    CZLink* owner = item->parent ? item->parent : item;
    CZPosition* p = owner->AsPosition();
    return p && p->bone_count > 0 && p->bones ? p : nullptr;
}

vec3_t EyePosition()
{
    return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
}

} // namespace

// ---- The box base -------------------------------------------------------------------------

CZRenderBox::~CZRenderBox()
{
    delete sub_view;
    sub_view = nullptr;
}

// ---- Construction ----------------------------------------------------------------------

CZRenderView::CZRenderView(const char* name) : renderTarget(new CZRenderTarget(name)) {}

CZRenderView::~CZRenderView()
{
    if (g_CurrentView == this)
        g_CurrentView = nullptr;
    delete renderTarget;
}

CZRenderView* CZRenderView::Current() { return g_CurrentView; }

void CZRenderView::SetCurrent(CZRenderView* view) { g_CurrentView = view; }

bool CZRenderView::IsMain() const { return this == g_Renderer.mainView; }

CZLink* CZRenderView::DrawItem(int32_t i) const
{
    return i >= 0 && i < drawItemCount ? ResolveLink(drawItems[i]) : nullptr;
}

CZGameObject* CZRenderView::Root(int32_t i) const
{
    return i >= 0 && i < int32_t(rootCount) ? ResolveGameObject(m_roots[i]) : nullptr;
}

void CZRenderView::ClearDrawItems() { drawItemCount = 0; }

void CZRenderView::AddDrawItem(CZLink* link)
{
    if (!link || drawItemCount >= kMaxDrawItems || passKind != VIEW_NORMAL)
        return;
    drawItems[drawItemCount++] = link->Handle();
}

// ---- The frame start -------------------------------------------------------------------

void CZRenderView::SetFieldViewport(int32_t w, int32_t h, float f)
{
    g_GL.glViewport(0, int32_t(f / 2.0f * float(h)), w, int32_t((1.0f - f) * float(h)));
}

void CZRenderView::BeginFrame(uint32_t frameStamp)
{
    stamp = frameStamp;
    SetCurrent(this);
    renderTarget->MakeCurrent();

    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    g_GL.glClearStencil(0);

    // Viewport and clear.
    const bool main = IsMain();
    const float rField = Setting("r_field", 0.0f);
    constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    int32_t w = renderTarget->width;
    int32_t h = renderTarget->height;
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
    g_GL.gluPerspective(ViewFov(ownFov), ViewAspect(ownFov, field), kNear, kFar);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(modelView);

    // Fixed state.
    g_GL.glShadeModel(GL_SMOOTH);
    g_GL.glClearDepth(1.0);
    g_GL.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glEnable(GL_CULL_FACE);
    g_GL.glCullFace(GL_FRONT);
    g_GL.glFrontFace(GL_CCW);
    g_GL.glAlphaFunc(GL_GREATER, 0.5f);
    g_GL.glPolygonOffset(0.0f, 10.0f);
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glDisable(GL_CLIP_PLANE0);

    ClearDrawItems();
    ClearLights();

    // Frustum.
    g_GL.glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
    mat4_t mv;
    std::copy(modelView, modelView + 16, mv.m);
    projection.Mat4Multiply(viewProjection, mv);
    ExtractFrustumPlanes(frustum, viewProjection);

    m_nothingVisible = false;
    CZPosition* boxOwner = ownerBox && ownerBox->parent ? ownerBox->parent->AsPosition() : nullptr;
    if (boxOwner && boxOwner->bone_count > 0 && boxOwner->bones) {
        // A mirror: the frustum starts at the mirror plane and sees through
        // the mirror's rectangle only; the user clip plane keeps what lies
        // behind the mirror out of the image.
        const mat4_t& m = boxOwner->bones[0].matrix;
        static const vec3_t kCorners[4] = {{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}};
        vec3_t corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = kCorners[i].Transform(m);
        const plane_t& p = ownerBox->plane;
        float* vp = viewProjection.m;
        vp[2] = p.a - vp[3];
        vp[6] = p.b - vp[7];
        vp[10] = p.c - vp[11];
        vp[14] = p.d - vp[15];
        const vec3_t a = vec3_t(-1, -1, 0).Transform(m);
        const vec3_t b = vec3_t(1, -1, 0).Transform(m);
        const vec3_t c = vec3_t(1, 1, 0).Transform(m);
        vec3_t n = (b - a).Cross(c - a);
        n.normalize();
        const GLdouble clip[4] = {n.x, n.y, n.z, -double(n.Dot(a))};
        g_GL.glClipPlane(GL_CLIP_PLANE0, clip);
        g_GL.glEnable(GL_CLIP_PLANE0);
        ExtractFrustumPlanes(frustum, viewProjection);
        CZFrustum narrowed;
        if (BuildPortalFrustum(frustum, narrowed, corners))
            frustum = narrowed;
        else
            m_nothingVisible = true;
    }

    // Candidates: the dynamic objects with bones, updated for this frame.
    rootCount = 0;
    CZScene* scene = g_Scene;
    if (!scene)
        return;
    CZGameObject* camera = scene->CamObject();
    std::vector<handle_t> taken;
    taken.reserve(size_t(scene->dynamic_objects.Count()));
    for (int32_t i = 0; i < scene->dynamic_objects.Count(); ++i) {
        CZGameObject* o = scene->dynamic_objects[i];
        if (!HasBones(o))
            continue;
        if (ownerBox) {
            if (o == camera)
                continue;
            if (ownObjectList) {
                bool listed = false;
                for (uint32_t k = 0; k < ownerBox->object_count && k < uint32_t(kMaxBoxObjects) && !listed; ++k)
                    listed = ownerBox->objects[k] == o;
                if (!listed)
                    continue;
            }
        }
        taken.push_back(o->Handle());
    }
    for (handle_t h : taken)
        if (CZLink* l = ResolveLink(h))
            UpdateLinkTree(l, stamp);
    m_candidates.clear();
    for (handle_t h : taken)
        if (CZGameObject* o = ResolveGameObject(h); HasBones(o))
            m_candidates.push_back(o);

    // Roots.
    m_found.assign(size_t(kMaxViewRoots), nullptr);
    int32_t found = 0;
    if (m_nothingVisible) {
        found = 0;
    } else if (ownerBox && ownObjectList) {
        std::vector<CZGameObject*> listed;
        for (uint32_t k = 0; k < ownerBox->object_count && k < uint32_t(kMaxBoxObjects); ++k)
            if (HasBones(ownerBox->objects[k]) && ownerBox->objects[k] != camera)
                listed.push_back(ownerBox->objects[k]);
        found = CullIndicesByFrustum(frustum, m_found.data(), kMaxViewRoots, listed.data(), int32_t(listed.size()));
    } else if (g_Rooms.count == 1) {
        found = g_Rooms.VisitRoomsThroughPortals(frustum, m_found.data(), kMaxViewRoots, 0,
                                                 int32_t(m_candidates.size()), m_candidates.data());
    } else if (g_Rooms.count > 1) {
        const int32_t room = g_Rooms.FindRoomAtPoint(frustum.eye);
        if (g_Rooms.IsRoom(room))
            found = g_Rooms.VisitRoomsThroughPortals(frustum, m_found.data(), kMaxViewRoots, room,
                                                     int32_t(m_candidates.size()), m_candidates.data());
    }
    found = std::clamp(found, 0, kMaxViewRoots);
    for (int32_t i = 0; i < found; ++i) {
        if (!m_found[size_t(i)])
            continue;
        SetCollected(m_found[size_t(i)], false);
        m_roots[rootCount++] = m_found[size_t(i)]->Handle();
    }
    for (uint32_t i = 0; i < rootCount; ++i)
        if (CZLink* l = ResolveLink(m_roots[i]))
            UpdateLinkTree(l, stamp);

    // Every root's view distance (its model parts are drawn within a range
    // of it), then nearest first.
    {
        const vec3_t eye = EyePosition();
        std::vector<std::pair<float, handle_t>> order;
        order.reserve(rootCount);
        for (uint32_t i = 0; i < rootCount; ++i) {
            float d = 0.0f;
            if (CZGameObject* o = ResolveGameObject(m_roots[i])) {
                const CZPosition* p = o->parent ? o->parent->AsPosition() : nullptr;
                if (!(p && p->bone_count > 0 && p->bones))
                    p = o;
                if (p->bone_count > 0 && p->bones)
                    d = (eye - (p->bones[0].position + p->bones[0].center)).Len();
                o->view_distance = d;
            }
            order.emplace_back(d, m_roots[i]);
        }
        if (!ownerBox && rootCount > 1) {
            std::sort(order.begin(), order.end(),
                      [](const std::pair<float, handle_t>& a, const std::pair<float, handle_t>& b) {
                          return a.first < b.first;
                      });
            for (uint32_t i = 0; i < rootCount; ++i)
                m_roots[i] = order[i].second;
        }
    }

    if (main && passKind == VIEW_NORMAL && g_GrowField && Setting("r_grass", 1.0f) != 0.0f &&
        g_ViewServices.updateGrowField)
        g_ViewServices.updateGrowField(g_GrowField, stamp);
}

// ---- Fog -------------------------------------------------------------------------------------

void CZRenderView::BeginFog()
{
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
    if (fogOn) {
        g_GL.glDisable(GL_FOG);
        fogOn = 0;
    }
}

// ---- The passes ------------------------------------------------------------------------------

void CZRenderView::Render()
{
    BeginFog();
    if (ownerBox)
        g_GL.glFrontFace(GL_CW);

    // Roots, nearest first; they submit lights and draw items as they draw.
    for (uint32_t i = 0; i < rootCount; ++i)
        if (CZLink* root = ResolveLink(m_roots[i]))
            RenderLinkTree(root, this);

    DrawSky();

    if (passKind == VIEW_NORMAL) {
        if (IsMain()) {
            DrawBloodDecals();
            if (Setting("r_grass", 1.0f) != 0.0f) {
                innerPass = 0;
                if (g_GrowField && g_ViewServices.drawGrowField)
                    g_ViewServices.drawGrowField(g_GrowField, this);
            }
            if (g_Renderer.shadowView && Setting("r_shadows", 1.0f) != 0.0f)
                DrawProjectedShadow();
        }
        DrawItems();
    }

    EndFog();
    ApplyMaterialPass(-1);
}

void CZRenderView::DrawSky()
{
    if (passKind != VIEW_NORMAL || Setting("r_draw_sky", 1.0f) == 0.0f || SkyTexture() == 0)
        return;
    const CZRenderMesh* sky = MeshById(g_RenderState.skyMesh);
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
    g_GL.glDepthRange(1.0, 1.0);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    IdentityTextureMatrix();

    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glPushMatrix();
    g_GL.glLoadIdentity();
    g_GL.gluPerspective(ViewFov(ownFov), ViewAspect(ownFov, field), kNear, kFar);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    // The sky turns with the camera but does not move with it, except that
    // it sinks as the eye rises.
    float rotation[16];
    std::copy(modelView, modelView + 16, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    g_GL.glLoadMatrixf(rotation);
    const float s = -g_Renderer.eyePosition[2] / 870.0f * (IsMain() ? 1.0f : -1.0f);
    g_GL.glTranslatef(rotation[8] * s, rotation[9] * s, rotation[10] * s);

    g_Renderer.BindBuffer(sky->index_buffer);
    g_Renderer.BindBuffer(sky->vertex_buffer);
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
    const int32_t count = std::clamp(sky->ranges[0].index_count, 0, std::max(sky->index_count, 0));
    g_GL.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);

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
    cameraPosition = mv.Mat4InverseRotateVector(Vec3Negate(Translation(mv)));

    if (ownerBox && ownerBox->clip) {
        g_GL.glMatrixMode(GL_PROJECTION);
        g_GL.glLoadMatrixf(projection.m);
        g_GL.glMatrixMode(GL_MODELVIEW);
        g_GL.glLoadMatrixf(modelView);
    } else if (g_ViewServices.updateFlareVisibility) {
        g_ViewServices.updateFlareVisibility(this);
    }

    itemsPass = 1;
    // Farthest first. Items whose link died are dropped.
    const vec3_t eye = EyePosition();
    std::vector<std::pair<float, handle_t>> order;
    order.reserve(size_t(drawItemCount));
    for (int32_t i = 0; i < drawItemCount; ++i) {
        CZLink* item = ResolveLink(drawItems[i]);
        if (!item)
            continue;
        const CZPosition* owner = ItemOwner(item);
        const float d = owner ? (eye - Translation(owner->bones[0].matrix)).Len() : 0.0f;
        order.emplace_back(d, drawItems[i]);
    }
    if (order.size() >= 2)
        std::stable_sort(order.begin(), order.end(),
                         [](const std::pair<float, handle_t>& a, const std::pair<float, handle_t>& b) {
                             return a.first > b.first;
                         });
    for (const auto& entry : order)
        if (CZLink* item = ResolveLink(entry.second))
            item->Render(this);
    itemsPass = 0;
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
}
