/*
 * Draws a LOD mesh from its vertex and index buffers, pass by pass, and chooses the lights for the
 * object that owns it. RenderLod3Mesh first rejects meshes the current view kind does not draw,
 * then, for a mirror, finds its render-target box through FindBox and lets PrepareBox render the
 * reflection once per frame and project it on unit 1. It binds the arrays, then lets the view's
 * material passes drive an outer and inner loop of range draws, or queues the LOD as a draw item
 * in sorted views. Afterwards it restores texture units, texture generation and depth range for
 * the next draw. SelectLights fills the view's selected and exclusive light tables that the normal
 * pass reads.
 */
#include "duravo/mesh_draw.h"

#include "duravo/game_object.h"
#include "duravo/portal_visibility.h"
#include "duravo/render_links.h"
#include "duravo/rt_box.h"
#include "duravo/scene.h"
#include "duravo/scene_drawing.h"
#include "render/gl_dispatch.h"
#include "render/lights.h"
#include "render/material_library.h"
#include "render/material_pass.h"
#include "render/material_pass_gl.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shader_setup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace viewgl;

// Both LOD classes are drawn through the same CZRenderLod type.
CZRenderLod* AsRenderLod(CZLink* link)
{
    if (!link)
        return nullptr;
    const int32_t cls = link->GetObjectClass();
    return cls == OBJ_LOD3 || cls == OBJ_INTERFACE_LOD ? static_cast<CZRenderLod*>(link) : nullptr;
}

// A non-negative shadow_receiver decides alone; a negative one defers to the shaders of the mesh's
// materials.
bool IsShadowReceiver(CZRenderLod* lod)
{
    if (!lod)
        return false;
    if (lod->shadow_receiver >= 0)
        return lod->shadow_receiver != 0;
    const CZRenderMesh* mesh = lod->RenderMesh();
    if (!mesh)
        return false;
    for (const MeshMaterialRange& range : mesh->ranges) {
        const CZMaterial* m = g_MaterialLibrary.GetMaterial(range.material);
        // Shader indices outside 0..kMaxShaders-1 are skipped.
        if (m && m->shaderIndex >= 0 && m->shaderIndex < kMaxShaders && g_Shaders[m->shaderIndex].shadow_receive)
            return true;
    }
    return false;
}

namespace {

const CZPosition* WithBones(CZLink* link)
{
    CZPosition* p = link ? link->AsPosition() : nullptr;
    return p && p->bone_count > 0 && p->bones ? p : nullptr;
}

// The box the part names: the first render-target box on the named object,
// looked up once.
CZRenderTargetBox* FindBox(CZRenderLod* lod)
{
    // The lookup runs once; later calls only resolve the stored handle, so a box deleted since
    // then yields null.
    if (!lod->render_target_resolved) {
        lod->render_target_resolved = 1;
        lod->render_target_link = kNullHandle;
        // rt_box may fill its array with no terminator, so it is copied into a buffer one byte
        // longer and zero-filled.
        char name[sizeof lod->rt_box + 1] = {};
        std::copy(lod->rt_box, lod->rt_box + sizeof lod->rt_box, name);
        CZGameObject* object = g_Scene ? g_Scene->FindObjectByName(name) : nullptr;
        // Only the links after the named object in its chain, its parts, are searched.
        for (CZLink* l = object ? object->next : nullptr; l; l = l->next)
            if (l->GetObjectClass() == OBJ_RT_BOX) {
                lod->render_target_link = l->Handle();
                break;
            }
    }
    CZLink* link = ResolveLink(lod->render_target_link);
    return LinkAs<CZRenderTargetBox>(link, OBJ_RT_BOX);
}

// Renders the box's image once per frame and sets up unit 1's projection of
// it. False when the mesh is not to be drawn (seen from behind the mirror).
bool PrepareBox(CZRenderView* view, CZRenderTargetBox* box)
{
    const vec3_t eye(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
    // An eye behind the mirror plane means the mesh is not drawn.
    if (PlaneDistance(box->plane, eye) < 0.0f)
        return false;
    CZRenderView* sub = box->sub_view;
    // Without a sub view the mesh draws plainly, with no reflection set up.
    if (!sub)
        return true;
    // The reflection renders once per frame stamp, however many meshes share the box.
    if (box->last_frame != view->stamp) {
        box->Update(view->stamp);
        box->last_frame = view->stamp;
        mat4_t mv;
        std::copy(view->modelView, view->modelView + 16, mv.m);
        if (const CZPosition* owner = WithBones(box->parent))
            mv.MatrixTranslate(owner->bones[0].center);
        mv.Mat4MultiplyAssign(box->mirror_matrix);
        std::copy(mv.m, mv.m + 16, sub->modelView);
        sub->passKind = VIEW_NORMAL;
        sub->field = view->field;
        sub->BeginFrame(view->stamp);
        if (g_Scene)
            g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, g_Scene->ambient_color);
        sub->Render();
        if (sub->renderTarget->copyMode)
            sub->renderTarget->CopyToTexture(CZRenderTarget::kColor);
        // Rendering the sub view switched view and target; both are restored before the main view
        // draws on.
        CZRenderView::SetCurrent(view);
        view->renderTarget->MakeCurrent();
    }
    view->mirrorTexture = sub->renderTarget;

    // Unit 1's coordinates: the world positions through the box view's
    // camera and projection into 0..1. The planes are given while the
    // view's own model-view is loaded, so they act on world positions.
    ActiveUnit(1);
    g_GL.glMatrixMode(GL_TEXTURE);
    g_GL.glLoadIdentity();
    // Translate and scale by 0.5 map projected -1..1 to texture 0..1, with z scaled to 0.
    g_GL.glTranslatef(0.5f, 0.5f, 0.0f);
    g_GL.glScalef(0.5f, 0.5f, 0.0f);
    // Keeps the divisor positive: field 0.25 gives an aspect of 1.3333334 / 0.75, about 1.778;
    // field 1 or more falls back to 1/1024.
    const float rest = std::max(1.0f - view->field, 1.0f / 1024.0f);
    g_GL.gluPerspective(double(g_Renderer.camera.fov), double(1.3333334f / rest), 1.0, 220000.0);
    g_GL.glMultMatrixf(sub->modelView);
    float t[16] = {};
    // The composed matrix is read back and the texture matrix reset, so the projection only
    // reaches unit 1 through the eye planes below.
    g_GL.glGetFloatv(GL_TEXTURE_MATRIX, t);
    g_GL.glLoadIdentity();
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadMatrixf(view->modelView);
    static const GLenum kCoords[4] = {GL_S, GL_T, GL_R, GL_Q};
    for (int r = 0; r < 4; ++r) {
        float row[4];
        MatrixRow(t, r, row);
        g_GL.glTexGenfv(kCoords[r], GL_EYE_PLANE, row);
    }
    ActiveUnit(0);
    return true;
}

// The object being drawn, for the material pass.
void SetCurrentObject(CZRenderView* view, CZLink* owner)
{
    // Without bones the object position is the origin.
    view->currentObject = HandleOf(owner);
    view->objectFade = 1000.0f;
    view->objectHasColor = 0;
    const CZPosition* p = WithBones(owner);
    view->objectPosition = p ? Translation(p->bones[0].matrix) : vec3_t();
}

// Whether the mesh's layout and the range lie inside its buffers.
bool RangeFits(const CZRenderMesh& mesh, const MeshMaterialRange& r)
{
    // Example: first_index 90 with index_count 12 against a mesh of 100 indices fails, as 102 >
    // 100; the 64-bit sum cannot overflow.
    if (r.index_count <= 0 || r.first_index < 0 || r.min_vertex < 0 || r.max_vertex < r.min_vertex)
        return false;
    if (int64_t(r.first_index) + r.index_count > int64_t(mesh.index_count))
        return false;
    // A mesh that gives no point count skips the vertex bound check.
    return mesh.point_count <= 0 || r.max_vertex < mesh.point_count;
}

// With a buffer bound, GL reads array pointers as byte offsets into it.
const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(uintptr_t(bytes)); }

} // namespace

void RenderLod3Mesh(CZRenderView* view, CZRenderLod* lod)
{
    // Reset on every call, including early returns, so no state of an earlier mesh carries over.
    g_TerrainInThreeUnits = false;
    if (view)
        view->mirrorTexture = nullptr;
    if (!view || !lod)
        return;
    CZRenderMesh* mesh = lod->RenderMesh();
    if (!mesh)
        return;
    if (view->passKind == VIEW_SHADOW && !lod->cast_shadow)
        return;
    if (view->passKind == VIEW_SHADOW_RECEIVERS && !IsShadowReceiver(lod))
        return;
    if (view->staticOnly && mesh->buffer_kind != 0)
        return;
    const int32_t a3 = std::max(mesh->attrib3_count, 0);
    const int32_t a2 = std::max(mesh->attrib2_count, 0);
    // The stride counts floats: 3 of position, 3 per a3 set, 2 per a2 set; a3 1 and a2 2 need at
    // least 10.
    if (mesh->stride < 3 + 3 * a3 + 2 * a2 || (mesh->vertex_buffer.name == 0 && lod->vertex_buffer.name == 0) ||
        mesh->index_buffer.name == 0)
        return;

    // A mirror: only the main view's normal pass draws it, after the box's
    // own view has rendered the reflection.
    if (view->passKind != VIEW_SHADOW_RECEIVERS && lod->rt_box[0]) {
        // Shadow, secondary and box views skip mirror meshes entirely; a mirror whose box is not
        // found draws without reflection.
        if (view->passKind != VIEW_NORMAL || !view->IsMain())
            return;
        if (CZRenderTargetBox* box = FindBox(lod))
            if (!PrepareBox(view, box))
                return;
    }

    CZLink* owner = lod->parent;
    SetCurrentObject(view, owner);
    if (view->passKind == VIEW_NORMAL)
        SelectLights(view, lod);

    const bool nearCamera = UnderCameraObject(lod);
    // Drawing into the front tenth of the depth range keeps such a mesh in front of the rest of
    // the scene; 1005 restores it.
    if (nearCamera)
        g_GL.glDepthRange(0.0, 0.1);

    // Skinning refreshes the LOD's own vertex buffer, which is preferred over the mesh's when
    // bound below.
    if (lod->needs_skin)
        lod->Skin(false);

    // Buffers and arrays.
    g_Renderer.UnbindBuffer(0);
    g_Renderer.UnbindBuffer(1);
    g_Renderer.BindBuffer(mesh->index_buffer);
    g_Renderer.BindBuffer(lod->vertex_buffer.name ? lod->vertex_buffer : mesh->vertex_buffer);
    const GLsizei stride = GLsizei(mesh->stride) * 4;
    // Byte offset of the first texture coordinate set: 12 of position plus 12 per a3 set, so 24
    // when a3 is 1, and unit 1's set follows at 32.
    const size_t coordinates = size_t(12 + 12 * a3);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, stride, nullptr);
    g_GL.glDisableClientState(GL_COLOR_ARRAY);
    if (a3 > 0) {
        g_GL.glEnableClientState(GL_NORMAL_ARRAY);
        g_GL.glNormalPointer(GL_FLOAT, stride, Offset(12));
    } else {
        g_GL.glDisableClientState(GL_NORMAL_ARRAY);
    }
    // At most two fixed units take coordinate arrays, at least one; units past a2 have theirs
    // disabled.
    const int32_t arrayUnits = std::min(2, std::max(g_Renderer.fixedTextureUnits, 1));
    for (int32_t u = 0; u < arrayUnits; ++u) {
        ClientUnit(u);
        if (u < a2) {
            g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            g_GL.glTexCoordPointer(2, GL_FLOAT, stride, Offset(coordinates + 8 * size_t(u)));
        } else {
            g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    ClientUnit(0);
    ActiveUnit(0);

    bool unit2Coordinates = false;
    bool addedAsItem = false;
    for (const MeshMaterialRange& range : mesh->ranges) {
        if (range.index_count == 0 || !RangeFits(*mesh, range))
            continue;
        // Both passes at -1 apply the material once before outerCount and innerCount are read.
        view->outerPass = -1;
        view->innerPass = -1;
        view->ApplyMaterialPass(range.material);
        // Set up at most once per call, the first time g_TerrainInThreeUnits is true after a
        // material pass.
        if (g_TerrainInThreeUnits && !unit2Coordinates && g_Renderer.fixedTextureUnits > 2) {
            // The intensity layers use the second coordinate set (the first
            // when the mesh has only one).
            ClientUnit(2);
            g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            g_GL.glTexCoordPointer(2, GL_FLOAT, stride, Offset(coordinates + (a2 >= 2 ? 8 : 0)));
            ClientUnit(0);
            unit2Coordinates = true;
        }
        // A sorted view outside its items pass draws nothing now and queues the LOD at most once;
        // an unsorted view's items pass draws nothing.
        if (view->sorted && !view->itemsPass) {
            if (!addedAsItem) {
                view->AddDrawItem(lod->Handle());
                addedAsItem = true;
            }
            continue;
        }
        if (!view->sorted && view->itemsPass)
            continue;
        const int32_t outer = view->outerCount;
        for (int32_t p = 0; p < outer; ++p) {
            view->outerPass = p;
            view->innerPass = -1;
            view->ApplyMaterialPass(range.material);
            // innerCount is read after each outer pass is applied, so each outer pass can have its
            // own count.
            const int32_t inner = view->innerCount;
            for (int32_t l = 0; l < inner; ++l) {
                view->innerPass = l;
                view->ApplyMaterialPass(range.material);
                // Indices are 16-bit, so the range starts 2 bytes per index into the buffer.
                g_GL.glDrawRangeElementsEXT(GL_TRIANGLES, GLuint(range.min_vertex), GLuint(range.max_vertex),
                                            range.index_count, GL_UNSIGNED_SHORT,
                                            Offset(2 * size_t(range.first_index)));
            }
        }
    }

    // mirrorTexture is set only when PrepareBox ran, so unit 1's texture and texture generation
    // are undone only then.
    if (view->mirrorTexture) {
        ActiveUnit(1);
        view->mirrorTexture->ReleaseTexture(CZRenderTarget::kLastBound);
        TexGen(false, false, false, false);
        ActiveUnit(0);
    }
    IdentityTextureMatrix();
    if (unit2Coordinates) {
        ClientUnit(2);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        ClientUnit(0);
    }
    g_GL.glDepthRange(0.0, 1.0);
    ActiveUnit(0);
}

void SelectLights(CZRenderView* view, CZRenderLod* lod)
{
    // The global light always holds slot 0 and counts as selected even when no other light
    // qualifies.
    view->selected[0] = &view->globalLight;
    view->selectedCount = 1;
    view->exclusiveCount = 0;
    CZPosition* owner = lod && lod->parent ? lod->parent->AsPosition() : nullptr;
    if (!owner || owner->bone_count <= 0 || !owner->bones)
        return;
    const CZBone& bone = owner->bones[0];
    // The length of the first bone's box serves as the object's reach.
    const float reach = bone.bbox.Len();

    for (int32_t i = 0; i < view->lightCount; ++i) {
        LightEntry& e = view->lights[i];
        const auto* light = static_cast<const CZLightLink*>(e.light);
        if (!light)
            continue;
        // The light position is taken into bone space and measured from the bone's center.
        const vec3_t v = bone.matrix.Mat4InverseTransformPoint(e.position) - bone.center;
        const float d = v.Len();
        // The negated test also drops a distance that is not a number.
        if (!(d <= reach + light->radius * light->color[0]))
            continue;
        const float brightness = std::fabs(light->color[0] + light->color[1] + light->color[2]);
        const float scaled = d * e.inverseRadius;
        // Example: d 50 with inverseRadius 0.01 gives 0.5, squared 0.25, over brightness 2 is
        // 0.125; zero brightness gives FLT_MAX.
        e.weight = brightness > 0.0f ? scaled * scaled / brightness : FLT_MAX;

        // Exclusive lists hold point lights only; other lights kept for other objects are simply
        // skipped.
        if (light->lit_object_count > 0 && lod->skin_mode == 0 && !light->LightsObject(owner)) {
            // A light kept for other objects: only this light is left out.
            if (light->light_type == LIGHT_POINT) {
                if (view->exclusiveCount < kMaxExclusiveLights) {
                    view->exclusive[view->exclusiveCount++] = &e;
                } else {
                    // When full, the largest-weight entry is replaced, unless it is the first, in
                    // which case the new light is dropped.
                    int32_t worst = 0;
                    for (int32_t k = 1; k < view->exclusiveCount; ++k)
                        if (view->exclusive[k]->weight > view->exclusive[worst]->weight)
                            worst = k;
                    if (worst != 0)
                        view->exclusive[worst] = &e;
                }
            }
            continue;
        }

        if (view->selectedCount < kMaxSelectedLights) {
            view->selected[view->selectedCount++] = &e;
            continue;
        }
        // Full: the held light of largest weight makes room (never the
        // global light), whatever the new light's own weight.
        int32_t worst = 1;
        for (int32_t k = 2; k < kMaxSelectedLights; ++k)
            if (view->selected[k]->weight > view->selected[worst]->weight)
                worst = k;
        view->selected[worst] = &e;
    }
}
