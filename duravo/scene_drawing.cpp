/*
 * Answers the renderer's questions about the scene through one SceneDrawing instance that
 * InstallSceneDrawing registers. For each view, CollectRoots picks the dynamic objects that have
 * bones and that the rooms and portals reveal. A mirror box's view instead goes through its plane
 * and rectangle, and may also be limited to the box's own object list. CollectRoots then updates
 * those objects' link trees with the view's stamp, stores each root's view distance and, for main
 * views, orders the roots nearest first. The other overrides turn handles back into links to draw,
 * measure, or use as lights and flares.
 */
#include "duravo/scene_drawing.h"

#include "duravo/game_object.h"
#include "duravo/portal_visibility.h"
#include "duravo/projected_shadow.h"
#include "duravo/render_links.h"
#include "duravo/room_set.h"
#include "duravo/rt_box.h"
#include "duravo/scene.h"
#include "duravo/scene_loader.h"
#include "render/gl_dispatch.h"
#include "render/material_pass_gl.h"
#include "render/render_scene.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace viewgl;

namespace {

// True only for a non-null object whose bone count is positive and whose bone array is set; every
// later bone access relies on this test.
bool HasBones(const CZGameObject* o) { return o && o->bone_count > 0 && o->bones; }

vec3_t EyePosition()
{
    // Read from the renderer's eye position, which CZScene::TickCameraAndListener fills each
    // frame.
    return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
}

// The owner whose first bone places a draw item: its parent, else itself.
const CZPosition* ItemOwner(CZLink* item)
{
    CZLink* owner = item->parent ? item->parent : item;
    CZPosition* p = owner->AsPosition();
    return p && p->bone_count > 0 && p->bones ? p : nullptr;
}

class SceneDrawing final : public CZRenderScene {
public:
    bool CollectRoots(CZRenderView& view) override;
    void DrawTree(handle_t root, CZRenderView& view) override
    {
        if (CZLink* l = ResolveLink(root))
            RenderLinkTree(l, &view);
    }
    bool ItemDistance(handle_t item, const vec3_t& eye, float& distance) override
    {
        CZLink* link = ResolveLink(item);
        if (!link)
            return false;
        const CZPosition* owner = ItemOwner(link);
        // An item with no boned owner still reports success, with distance 0; false means only
        // that the handle no longer resolves.
        distance = owner ? (eye - Translation(owner->bones[0].matrix)).Len() : 0.0f;
        return true;
    }
    void DrawItem(handle_t item, CZRenderView& view) override
    {
        if (CZLink* link = ResolveLink(item))
            link->Render(&view);
    }
    void DrawProjectedShadow(CZRenderView& view) override { ::DrawProjectedShadow(&view); }
    CZRenderLight* LightOf(handle_t link) override { return AsLightLink(ResolveLink(link)); }
    CZRenderFlare* FlareOf(handle_t link) override { return AsFlareLink(ResolveLink(link)); }
    uint32_t SkyTexture() override { return g_CloudTexture; }
    const float* AmbientColor() override { return g_Scene ? g_Scene->ambient_color : nullptr; }
    float FrameMilliseconds() override { return float(g_FrameTime - g_LastFrameTime); }
    int32_t FrameNumber() override { return g_FrameCounter; }
};

bool SceneDrawing::CollectRoots(CZRenderView& view)
{
    // Null when the view's owner box is not a render-target box, in which case the mirror setup is
    // skipped.
    CZRenderTargetBox* box = dynamic_cast<CZRenderTargetBox*>(view.ownerBox);
    bool nothingVisible = false;
    CZPosition* boxOwner = box && box->parent ? box->parent->AsPosition() : nullptr;
    if (boxOwner && boxOwner->bone_count > 0 && boxOwner->bones) {
        // A mirror: the frustum starts at the mirror plane and sees through
        // the mirror's rectangle only; the user clip plane keeps what lies
        // behind the mirror out of the image.
        const mat4_t& m = boxOwner->bones[0].matrix;
        static const vec3_t kCorners[4] = {{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}};
        vec3_t corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = kCorners[i].Transform(m);
        const plane_t& p = box->plane;
        float* vp = view.viewProjection.m;
        // The third row of the view-projection becomes the box plane minus the w row. A point's z
        // + w then equals its plane value, so the near clip plane becomes the mirror plane.
        vp[2] = p.a - vp[3];
        vp[6] = p.b - vp[7];
        vp[10] = p.c - vp[11];
        vp[14] = p.d - vp[15];
        const vec3_t a = vec3_t(-1, -1, 0).Transform(m);
        const vec3_t b = vec3_t(1, -1, 0).Transform(m);
        const vec3_t c = vec3_t(1, 1, 0).Transform(m);
        // The normal comes from three corners of the mirror's unit square, and the clip plane
        // passes through corner a. GL keeps only the points on the side the normal points to.
        vec3_t n = (b - a).Cross(c - a);
        n.normalize();
        const GLdouble clip[4] = {n.x, n.y, n.z, -double(n.Dot(a))};
        g_GL.glClipPlane(GL_CLIP_PLANE0, clip);
        g_GL.glEnable(GL_CLIP_PLANE0);
        // The planes are extracted again after the projection change, so the portal narrowing
        // starts from the new near plane.
        ExtractFrustumPlanes(view.frustum, view.viewProjection);
        CZFrustum narrowed;
        // When no frustum passes the mirror's corners, collection still goes on so that candidates
        // get updated, but no roots are found.
        if (BuildPortalFrustum(view.frustum, narrowed, corners))
            view.frustum = narrowed;
        else
            nothingVisible = true;
    }

    // Candidates: the dynamic objects with bones, updated for this frame.
    CZScene* scene = g_Scene;
    if (!scene)
        return false;
    CZGameObject* camera = scene->CamObject();
    // Handles are kept so that each object is resolved again after UpdateLinkTree; an object the
    // updates removed drops out.
    std::vector<handle_t> taken;
    taken.reserve(size_t(scene->dynamic_objects.Count()));
    for (int32_t i = 0; i < scene->dynamic_objects.Count(); ++i) {
        CZGameObject* o = scene->dynamic_objects[i];
        if (!HasBones(o))
            continue;
        // In a box's view the camera object never counts. With ownObjectList, only objects among
        // the box's first kMaxBoxObjects entries count.
        if (view.ownerBox) {
            if (o == camera)
                continue;
            if (view.ownObjectList) {
                bool listed = false;
                for (uint32_t k = 0; box && k < box->object_count && k < uint32_t(kMaxBoxObjects) && !listed; ++k)
                    listed = box->objects[k] == o;
                if (!listed)
                    continue;
            }
        }
        taken.push_back(o->Handle());
    }
    for (handle_t h : taken)
        if (CZLink* l = ResolveLink(h))
            UpdateLinkTree(l, view.stamp);
    std::vector<CZGameObject*> candidates;
    for (handle_t h : taken)
        if (CZGameObject* o = ResolveGameObject(h); HasBones(o))
            candidates.push_back(o);

    // Roots.
    std::vector<CZGameObject*> visible(size_t(kMaxViewRoots), nullptr);
    int32_t found = 0;
    if (nothingVisible) {
        found = 0;
    } else if (view.ownerBox && view.ownObjectList) {
        std::vector<CZGameObject*> listed;
        for (uint32_t k = 0; box && k < box->object_count && k < uint32_t(kMaxBoxObjects); ++k)
            if (HasBones(box->objects[k]) && box->objects[k] != camera)
                listed.push_back(box->objects[k]);
        found = CullIndicesByFrustum(view.frustum, visible.data(), kMaxViewRoots, listed.data(), int32_t(listed.size()));
    } else if (g_Rooms.count == 1) {
        found = g_Rooms.VisitRoomsThroughPortals(view.frustum, visible.data(), kMaxViewRoots, 0,
                                                 int32_t(candidates.size()), candidates.data());
    } else if (g_Rooms.count > 1) {
        const int32_t room = g_Rooms.FindRoomAtPoint(view.frustum.eye);
        if (g_Rooms.IsRoom(room))
            found = g_Rooms.VisitRoomsThroughPortals(view.frustum, visible.data(), kMaxViewRoots, room,
                                                     int32_t(candidates.size()), candidates.data());
    }
    // Keeps found within the bounds of the visible array before it is read.
    found = std::clamp(found, 0, kMaxViewRoots);
    ClearCollectedFlags(visible.data(), found);
    // Null entries are skipped, so rootCount can end up lower than found.
    for (int32_t i = 0; i < found; ++i)
        if (visible[size_t(i)])
            view.roots[view.rootCount++] = visible[size_t(i)]->Handle();
    for (uint32_t i = 0; i < view.rootCount; ++i)
        if (CZLink* l = ResolveLink(view.roots[i]))
            UpdateLinkTree(l, view.stamp);

    // Every root's view distance (its model parts are drawn within a range
    // of it), then nearest first.
    {
        const vec3_t eye = EyePosition();
        std::vector<std::pair<float, handle_t>> order;
        order.reserve(view.rootCount);
        for (uint32_t i = 0; i < view.rootCount; ++i) {
            float d = 0.0f;
            if (CZGameObject* o = ResolveGameObject(view.roots[i])) {
                // The distance is measured to the parent when the parent has bones, otherwise to
                // the object itself. For example, a bone at position (0,0,10) with center (0,1,0)
                // seen from the origin gives a distance of sqrt(101), about 10.05.
                const CZPosition* p = o->parent ? o->parent->AsPosition() : nullptr;
                if (!(p && p->bone_count > 0 && p->bones))
                    p = o;
                if (p->bone_count > 0 && p->bones)
                    d = (eye - (p->bones[0].position + p->bones[0].center)).Len();
                o->view_distance = d;
            }
            order.emplace_back(d, view.roots[i]);
        }
        // Only main views are sorted, and std::sort may swap roots at equal distances. Box views
        // keep the order in which roots were collected.
        if (!view.ownerBox && view.rootCount > 1) {
            std::sort(order.begin(), order.end(),
                      [](const std::pair<float, handle_t>& a, const std::pair<float, handle_t>& b) {
                          return a.first < b.first;
                      });
            for (uint32_t i = 0; i < view.rootCount; ++i)
                view.roots[i] = order[i].second;
        }
    }
    return true;
}

} // namespace

void InstallSceneDrawing()
{
    // A single instance lives for the whole program, and the renderer holds its address.
    static SceneDrawing drawing;
    SetRenderScene(&drawing);
}

bool UnderCameraObject(CZLink* link)
{
    // The guard stops the walk after 4096 steps, so a cycle in the parent links still ends.
    for (int guard = 0; link && link->parent && guard < 4096; ++guard)
        link = link->parent;
    const CZLink* camera = g_Scene ? g_Scene->CamObject() : nullptr;
    // Also false when there is no scene or no camera object.
    return link && camera && link == camera;
}
