#pragma once
// Helpers of the view, material, light, mesh and shadow tests: meshes made
// in code with buffers of their own, a level-of-detail part that draws them
// through RenderLod3Mesh, light sources that submit themselves to the current
// view, and scene objects that carry them.

#include "duravo/game_object.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "render/lights.h"
#include "render/mesh_draw.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace viewtest {

// A mesh from arrays: points of 3 + 3 * a3 + 2 * a2 floats, 16-bit indices and
// material ranges given as (material, index count) in index order.
class TestMesh : public CZRenderMesh {
public:
    TestMesh(std::vector<float> points, int32_t a3, int32_t a2, std::vector<uint16_t> indices,
             const std::vector<std::pair<int32_t, int32_t>>& materialRanges)
        : data(std::move(points)), index(std::move(indices))
    {
        buffer_kind = 0;
        attrib3_count = a3;
        attrib2_count = a2;
        stride = 3 + 3 * a3 + 2 * a2;
        point_count = int32_t(data.size()) / stride;
        index_count = int32_t(index.size());
        int32_t first = 0;
        for (const auto& [material, count] : materialRanges) {
            MeshMaterialRange r;
            r.material = material;
            r.index_count = count;
            r.first_index = first;
            r.min_vertex = 65535;
            r.max_vertex = 0;
            for (int32_t i = first; i < first + count && i < index_count; ++i) {
                r.min_vertex = std::min<int32_t>(r.min_vertex, index[size_t(i)]);
                r.max_vertex = std::max<int32_t>(r.max_vertex, index[size_t(i)]);
            }
            ranges.push_back(r);
            first += count;
        }
        vertex_buffer = VertexBufferDesc{0, 1, 0, uint32_t(data.size() * sizeof(float))};
        index_buffer = VertexBufferDesc{0, 0, 0, uint32_t(index.size() * sizeof(uint16_t))};
        g_Renderer.CreateBuffer(vertex_buffer);
        g_Renderer.UploadBuffer(vertex_buffer, data.data());
        g_Renderer.CreateBuffer(index_buffer);
        g_Renderer.UploadBuffer(index_buffer, index.data());
    }
    ~TestMesh()
    {
        if (g_RenderState.contextLive && g_GL.glDeleteBuffersARB) {
            g_Renderer.DeleteBuffer(vertex_buffer);
            g_Renderer.DeleteBuffer(index_buffer);
        }
    }

    std::vector<float> data;
    std::vector<uint16_t> index;
};

// A rectangle x0..x1 by y0..y1 in the plane z, normal +z, texture
// coordinates 0..1, one material. Its triangles turn clockwise seen from +z:
// the views cull the counter-clockwise (GL front) faces.
inline std::unique_ptr<TestMesh> MakeQuad(float x0, float y0, float x1, float y1, float z, int32_t material)
{
    std::vector<float> p = {
        x0, y0, z, 0, 0, 1, 0, 0, //
        x1, y0, z, 0, 0, 1, 1, 0, //
        x1, y1, z, 0, 0, 1, 1, 1, //
        x0, y1, z, 0, 0, 1, 0, 1,
    };
    return std::make_unique<TestMesh>(std::move(p), 1, 1, std::vector<uint16_t>{0, 2, 1, 0, 3, 2},
                                      std::vector<std::pair<int32_t, int32_t>>{{material, 6}});
}

// A level-of-detail part that draws a test mesh and counts what happens.
class TestLod : public CZRenderLod {
public:
    explicit TestLod(CZRenderMesh* m = nullptr) : mesh(m) {}
    CZRenderMesh* RenderMesh() override { return mesh; }
    void Skin(bool positionsOnly) override
    {
        ++skins;
        needs_skin = 0;
    }
    void Render(CZRenderView* view) override
    {
        ++renders;
        RenderLod3Mesh(view, this);
    }

    CZRenderMesh* mesh;
    int skins = 0;
    int renders = 0;
};

// A light source: its update hands it to the current view (directional
// lights always, others with a radius), as the scene's light source does.
class TestLight : public CZRenderLight {
public:
    void Update(uint32_t stamp) override
    {
        if (CZRenderView* view = CZRenderView::Current())
            if (light_type == LIGHT_DIRECTIONAL || radius > 0.0f)
                view->AddLight(this);
    }
};

// A directional light whose direction towards the light is `toLight`.
inline TestLight* MakeSun(const vec3_t& toLight, float r, float g, float b)
{
    auto* sun = new TestLight;
    sun->light_type = LIGHT_DIRECTIONAL;
    vec3_t d = toLight;
    d.normalize();
    sun->light_matrix.m[4] = d.x;
    sun->light_matrix.m[5] = d.y;
    sun->light_matrix.m[6] = d.z;
    sun->color[0] = r;
    sun->color[1] = g;
    sun->color[2] = b;
    return sun;
}

// An object with one bone at `position` (box half-size `half`, radius of the
// box), its matrix updated, optionally listed in the scene.
inline CZGameObject* MakeObject(const char* name, const vec3_t& position, const vec3_t& half)
{
    auto* o = new CZGameObject;
    o->SetName(name);
    o->SetBoneCount(1);
    CZBone& b = o->bones[0];
    b.position = position;
    b.bbox = half;
    b.UpdateMatrix(1, mat4_t());
    b.radius = half.Len();
    return o;
}

// The object with a part attached (the object owns it).
inline CZGameObject* WithPart(CZGameObject* o, CZLink* part)
{
    o->Attach(part);
    return o;
}

// A scene of the test's own as g_Scene, with one default room; static
// objects are registered in the room when the index is built.
class TestScene {
public:
    TestScene()
    {
        previous_ = g_Scene;
        g_Scene = &scene;
        g_Rooms.Clear();
        g_Rooms.MakeDefaultRoom();
    }
    ~TestScene()
    {
        g_Rooms.Clear();
        scene.DeleteAllObjects();
        g_Scene = previous_;
    }
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    CZGameObject* AddStatic(CZGameObject* o)
    {
        scene.Add(o, ADD_STATIC);
        g_Rooms.RegisterObject(o, nullptr);
        g_Rooms.BuildObjectIndices(-1);
        return o;
    }
    CZGameObject* AddDynamic(CZGameObject* o)
    {
        scene.Add(o, ADD_DYNAMIC);
        return o;
    }

    CZScene scene;

private:
    CZScene* previous_ = nullptr;
};

// A camera looking down -z from (0, 0, height) with y up: the renderer's
// camera matrix and eye position.
inline void LookDownFrom(float height)
{
    CZCamera& c = g_Renderer.camera;
    c = CZCamera{};
    c.matrix[14] = -height;
    g_Renderer.eyePosition[0] = 0.0f;
    g_Renderer.eyePosition[1] = 0.0f;
    g_Renderer.eyePosition[2] = height;
    g_Renderer.cameraTranslation[2] = -height;
}

} // namespace viewtest
