#pragma once
// Helpers of the view, material, light, mesh and shadow tests: meshes made
// in code with buffers of their own, a level-of-detail part that draws them
// through RenderLod3Mesh, light sources that submit themselves to the current
// view, and scene objects that carry them.

#include "duravo/game_object.h"
#include "duravo/mesh_draw.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/render_links.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/decals.h"
#include "render/material_library.h"
#include "render/material_pass.h"
#include "render/render_target.h"
#include "render/tests/shader_setup_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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
class TestLight : public CZLightLink {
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

// ---- On the recording fakes ---------------------------------------------------------------

// The shaders of the fake-GL tests, one per feature.
constexpr const char* kViewShaders = R"(<shaders_setup>
  <shader name="default" />
  <shader name="sorted" sort="1" />
  <shader name="fade" flags="2" alpha_test="1" />
  <shader name="terrain" flags="1" />
  <shader name="env" flags="4" />
  <shader name="projector" flags="8" />
  <shader name="alpha2" alpha_test="2" />
  <shader name="additive" alpha_test="4" />
  <shader name="receiver" shadow_receive="1" />
  <shader name="two_side" two_side="1" />
  <shader name="offset" poly_offset="1" write_z="0" />
  <shader name="no_light" no_light="1" />
</shaders_setup>
)";

// The perspective of the views (field of view 55, aspect 4:3, near 1, far
// 220000) that the fakes hand back for GL_PROJECTION_MATRIX.
inline void PerspectiveMatrix(float* m)
{
    const double f = 1.0 / std::tan(55.0 / 2.0 * 3.14159265358979 / 180.0);
    const double n = 1.0, fa = 220000.0, aspect = 4.0 / 3.0;
    std::fill(m, m + 16, 0.0f);
    m[0] = float(f / aspect);
    m[5] = float(f);
    m[10] = float((fa + n) / (n - fa));
    m[11] = -1.0f;
    m[14] = float(2.0 * fa * n / (n - fa));
}

inline void FakeGetFloatv(GLenum name, GLfloat* out)
{
    if (FakeGL::active)
        FakeGL::active->calls.push_back(fakegl::Call("glGetFloatv", name, out));
    if (name == GL_PROJECTION_MATRIX) {
        PerspectiveMatrix(out);
        return;
    }
    if (name == GL_MODELVIEW_MATRIX || name == GL_TEXTURE_MATRIX) {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(kIdentity, kIdentity + 16, out);
        return;
    }
    float value = 0.0f;
    if (FakeGL::active) {
        const auto it = FakeGL::active->floats.find(name);
        if (it != FakeGL::active->floats.end())
            value = it->second;
    }
    *out = value;
}

// The renderer's main view on the recording fakes with the view shaders, a
// scene with one room and the camera 100 units above the origin looking down.
class ViewFixture : public shadertest::MainViewFixture {
protected:
    void SetUp() override
    {
        MainViewFixture::SetUp();
        ASSERT_TRUE(LoadSetups(kViewShaders));
        g_GL.glGetFloatv = &FakeGetFloatv;
        scene = std::make_unique<TestScene>();
        LookDownFrom(100.0f);
        std::copy(g_Renderer.camera.matrix, g_Renderer.camera.matrix + 16, View().modelView);
        gl.ClearCalls();
    }
    void TearDown() override
    {
        scene.reset();
        meshes.clear();
        MainViewFixture::TearDown();
        g_ViewServices = CZViewServices{};
        g_MeshDrawServices = CZMeshDrawServices{};
        g_UpdateBloodDecals = nullptr;
        g_Renderer.camera = CZCamera{};
        g_TerrainInThreeUnits = false;
    }

    CZRenderView& View() { return *g_Renderer.mainView; }

    // A shadow view as the start-up makes it.
    CZRenderView& MakeShadowView()
    {
        g_Renderer.shadowView = new CZRenderView("main_shadow_target");
        CZRenderTarget* t = g_Renderer.shadowView->renderTarget;
        t->width = 1024;
        t->height = 1024;
        t->wrap = 0;
        EXPECT_TRUE(t->Create());
        g_Renderer.shadowView->passKind = VIEW_SHADOW;
        g_Renderer.MakeWindowCurrent();
        return *g_Renderer.shadowView;
    }

    // A material of the given shader with a diffuse texture of `bits`.
    int32_t Material(const char* name, const char* shader, int32_t bits = 24)
    {
        const int32_t index = g_MaterialLibrary.AddMaterial(name, 1);
        EXPECT_GT(index, 0) << name;
        CZMaterial* m = g_MaterialLibrary.GetMaterial(index);
        std::snprintf(m->shader, sizeof m->shader, "%s", shader);
        m->shaderIndex = FindShader(shader);
        const std::string texture = std::string(name) + "_diffuse";
        m->textures[0] = g_TextureManager.CreateTextureFromPixels(texture.c_str(), 0, 4, 4, bits);
        m->texturesLoaded = 1;
        return index;
    }

    // A quad part on a new object (listed dynamic or static; not listed with
    // list -1).
    TestLod* QuadObject(const char* name, int list, float z, int32_t material, float half = 10.0f)
    {
        meshes.push_back(MakeQuad(-half, -half, half, half, z, material));
        auto* lod = new TestLod(meshes.back().get());
        CZGameObject* o = WithPart(MakeObject(name, vec3_t(0, 0, z), vec3_t(half, half, 1)), lod);
        if (list == LIST_DYNAMIC)
            scene->AddDynamic(o);
        else if (list == LIST_STATIC)
            scene->AddStatic(o);
        else
            loose.emplace_back(o);
        return lod;
    }

    std::unique_ptr<TestScene> scene;
    std::vector<std::unique_ptr<TestMesh>> meshes;
    std::vector<std::unique_ptr<CZGameObject>> loose;
};

} // namespace viewtest
