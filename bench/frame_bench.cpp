// Cost of a whole frame of the renderer on the display's GL (Mesa llvmpipe
// under Xvfb in the project's runs), as a ratio to the frame floor of
// bench/render_bench.cpp: a clear plus a buffer swap (counter "floors").
//
// The scene: 200 textured boxes (four materials) spread over a field seen
// from above, a sun and seven point lights, drawn by the main view and
// presented through one post-processing pass (a copy into the window). A
// second run adds a ground under the boxes and the projected shadow.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_frame_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "duravo/game_object.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "duravo/render_links.h"
#include "render/material_library.h"
#include "duravo/mesh_draw.h"
#include "render/post_process.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kMeshes = 200;
constexpr int kPointLights = 7;

// Written into shaders/shader_setup.xml of the temporary base folder before the renderer starts.
// Of the two shaders, only "ground" receives the projected shadow, and only the ground's material
// uses it.
const char* const kShaders = R"(<shaders_setup>
  <shader name="default" />
  <shader name="ground" shadow_receive="1" />
</shaders_setup>
)";

// One post-processing pass: the main image copied into the window.
const char* const kChain = R"(<shaders_setup>
  <postprocess name="_default"><arb num_passes="1">
    <pass0 vp="pp" fp="copy" tex0="main" /></arb></postprocess>
</shaders_setup>
)";
// Passes the position and the second texture coordinate through unchanged. The copy pass's quad is
// therefore given in clip space.
const char* const kCopyVp = "!!ARBvp1.0\n"
                            "MOV result.position, vertex.position;\n"
                            "MOV result.texcoord[1], vertex.texcoord[1];\n"
                            "END\n";
// Reads texture 0 as a rectangle texture at the second texture coordinate, so the main image is
// sampled in pixels rather than 0 to 1.
const char* const kCopyFp = "!!ARBfp1.0\nTEX result.color, fragment.texcoord[1], texture[0], RECT;\nEND\n";

// ---- The scene's parts ------------------------------------------------------------------------

class BenchMesh : public CZRenderMesh {
public:
    // Takes ownership of the interleaved points and indices and uploads both to the renderer's
    // buffers. The whole index list is given to `material` as one range.
    BenchMesh(std::vector<float> points, std::vector<uint16_t> indices, int32_t material)
        : data_(std::move(points)), index_(std::move(indices))
    {
        buffer_kind = 0;
        attrib3_count = 1;
        attrib2_count = 1;
        // Eight floats per point, as Box and Ground write them: position, normal, then texture
        // coordinate.
        stride = 8;
        point_count = int32_t(data_.size() / 8);
        index_count = int32_t(index_.size());
        MeshMaterialRange r;
        r.material = material;
        r.index_count = index_count;
        r.min_vertex = 0;
        r.max_vertex = point_count - 1;
        ranges.push_back(r);
        // Buffer sizes are in bytes: 4 per float and 2 per 16-bit index.
        vertex_buffer = VertexBufferDesc{0, 1, 0, uint32_t(data_.size() * 4)};
        index_buffer = VertexBufferDesc{0, 0, 0, uint32_t(index_.size() * 2)};
        g_Renderer.CreateBuffer(vertex_buffer);
        g_Renderer.UploadBuffer(vertex_buffer, data_.data());
        g_Renderer.CreateBuffer(index_buffer);
        g_Renderer.UploadBuffer(index_buffer, index_.data());
    }

private:
    // Kept for the mesh's lifetime alongside the uploaded copies.
    std::vector<float> data_;
    std::vector<uint16_t> index_;
};

class BenchLod : public CZRenderLod {
public:
    // Does not own the mesh; FrameWindow::meshes does, so the meshes must outlive every object
    // holding a BenchLod.
    explicit BenchLod(CZRenderMesh* m) : mesh_(m) {}
    CZRenderMesh* RenderMesh() override { return mesh_; }
    void Render(CZRenderView* view) override { RenderLod3Mesh(view, this); }

private:
    CZRenderMesh* mesh_;
};

class BenchLight : public CZLightLink {
public:
    // Adds the light to the view being drawn, if any. A light outside a view's update lights
    // nothing.
    void Update(uint32_t) override
    {
        if (CZRenderView* view = CZRenderView::Current())
            view->AddLight(this);
    }
};

// A box of side 2h centred at c, faces turning clockwise seen from outside.
std::unique_ptr<BenchMesh> Box(const vec3_t& c, float h, int32_t material)
{
    std::vector<float> p;
    std::vector<uint16_t> idx;
    const vec3_t normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Four corners and two triangles per face: 24 points and 36 indices per box, so 16-bit indices
    // never overflow.
    for (const vec3_t& n : normals) {
        // Two axes across the face.
        const vec3_t u = std::abs(n.z) > 0.5f ? vec3_t(1, 0, 0) : vec3_t(0, 0, 1);
        // For the +x face, u is (0,0,1) and v = n × u = (0,-1,0). The corner (-1,-1) then lands at
        // c + (1,1,-1)·h.
        const vec3_t v = n.Cross(u);
        const uint16_t base = uint16_t(p.size() / 8);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : corners) {
            const vec3_t q = c + (n + u * k[0] + v * k[1]) * h;
            // The texture coordinate maps the corner's -1..1 to 0..1.
            p.insert(p.end(), {q.x, q.y, q.z, n.x, n.y, n.z, (k[0] + 1) / 2, (k[1] + 1) / 2});
        }
        // Triangles (0,2,1) and (0,3,2) of the face's four corners, wound as the comment above Box
        // says.
        idx.insert(idx.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base, uint16_t(base + 3),
                               uint16_t(base + 2)});
    }
    return std::make_unique<BenchMesh>(std::move(p), std::move(idx), material);
}

std::unique_ptr<BenchMesh> Ground(float h, int32_t material)
{
    // A square of side 2h at z = 0, facing +z, with the same point layout and winding as a box
    // face.
    std::vector<float> p = {-h, -h, 0, 0, 0, 1, 0, 0, h, -h, 0, 0, 0, 1, 1, 0,
                            h,  h,  0, 0, 0, 1, 1, 1, -h, h, 0, 0, 0, 1, 0, 1};
    return std::make_unique<BenchMesh>(std::move(p), std::vector<uint16_t>{0, 2, 1, 0, 3, 2}, material);
}

CZGameObject* Object(const char* name, const vec3_t& at, float half)
{
    auto* o = new CZGameObject;
    o->SetName(name);
    o->SetBoneCount(1);
    o->bones[0].position = at;
    o->bones[0].bbox = vec3_t(half, half, half);
    o->bones[0].UpdateMatrix(1, mat4_t());
    // The bounding radius is the corner distance. For half = 6 that is 6·√3 ≈ 10.39.
    o->bones[0].radius = o->bones[0].bbox.Len();
    return o;
}

// A material of the default shader with a texture of its own colour.
int32_t Material(const char* name, const char* shader, uint8_t r, uint8_t g, uint8_t b)
{
    const int32_t index = g_MaterialLibrary.AddMaterial(name, 1);
    CZMaterial* m = g_MaterialLibrary.GetMaterial(index);
    std::snprintf(m->shader, sizeof m->shader, "%s", shader);
    m->shaderIndex = FindShader(shader);
    // The texture is made empty at 64×64, 24 bits, then filled below. It must be bound first for
    // glTexSubImage2D to reach it.
    m->textures[0] = g_TextureManager.CreateTextureFromPixels(name, 1, 64, 64, 24);
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (int i = 0; i < 64 * 64; ++i) {
        // Checks of 8×8 pixels. Pixel 8 (column 8, row 0) lies in cell 1 and gets the full colour;
        // pixel 0 gets half.
        const bool check = ((i % 64) / 8 + (i / 64) / 8) % 2;
        pixels[size_t(i) * 3] = check ? r : uint8_t(r / 2);
        pixels[size_t(i) * 3 + 1] = check ? g : uint8_t(g / 2);
        pixels[size_t(i) * 3 + 2] = check ? b : uint8_t(b / 2);
    }
    g_GL.glBindTexture(GL_TEXTURE_2D, m->textures[0]);
    g_GL.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    m->texturesLoaded = 1;
    return index;
}

// ---- The window, the renderer and the scene ---------------------------------------------------

struct FrameWindow : BenchWindow {
    // A folder named with the process id, so concurrent runs do not share files. main removes it.
    std::filesystem::path folder;
    std::unique_ptr<CZScene> scene;
    // Owns every mesh the lods point to. main clears it only after the objects are deleted.
    std::vector<std::unique_ptr<BenchMesh>> meshes;
    // Held outside the scene until the shadow run lists it, so main must delete it itself when it
    // was never added.
    CZGameObject* ground = nullptr;
    // Incremented before each frame, so every frame has a new stamp.
    uint32_t stamp = 1;
};

bool g_WindowMade = false;

void BuildScene(FrameWindow& w)
{
    w.scene = std::make_unique<CZScene>();
    g_Scene = w.scene.get();
    g_Rooms.Clear();
    g_Rooms.MakeDefaultRoom();
    const int32_t materials[4] = {Material("bench_red", "default", 220, 80, 60),
                                  Material("bench_green", "default", 70, 200, 90),
                                  Material("bench_blue", "default", 60, 110, 230),
                                  Material("bench_sand", "default", 210, 190, 120)};
    for (int i = 0; i < kMeshes; ++i) {
        // A 20 × 10 grid with 25 units between centres. x runs from -237.5 to 237.5 and y from
        // -112.5 to 112.5. At z = 6 with half-side 6, each box rests on z = 0, where the ground
        // lies.
        const vec3_t at(float(i % 20) * 25.0f - 237.5f, float(i / 20) * 25.0f - 112.5f, 6.0f);
        w.meshes.push_back(Box(at, 6.0f, materials[i % 4]));
        CZGameObject* o = Object("box", at, 6.0f);
        auto* lod = new BenchLod(w.meshes.back().get());
        lod->cast_shadow = 1;
        o->Attach(lod);
        w.scene->Add(o, ADD_STATIC);
        // Objects are registered with the rooms before BuildObjectIndices runs at the end.
        g_Rooms.RegisterObject(o, nullptr);
    }
    // The sun and seven lamps over the field.
    auto* sun = new BenchLight;
    sun->light_type = LIGHT_DIRECTIONAL;
    // A unit-length vector (0.25 + 0.75 ≈ 1).
    sun->light_matrix.m[4] = 0.5f;
    sun->light_matrix.m[5] = 0.0f;
    sun->light_matrix.m[6] = 0.866f;
    sun->color[0] = sun->color[1] = sun->color[2] = 0.5f;
    CZGameObject* sunObject = Object("sun", vec3_t(0, 0, 300), 1.0f);
    sunObject->Attach(sun);
    w.scene->Add(sunObject, ADD_DYNAMIC);
    for (int i = 0; i < kPointLights; ++i) {
        auto* lamp = new BenchLight;
        lamp->radius = 120.0f;
        // Red cycles through 0.4, 0.5 and 0.6, and blue alternates between 0.3 and 0.4.
        lamp->color[0] = 0.4f + 0.1f * float(i % 3);
        lamp->color[1] = 0.5f;
        lamp->color[2] = 0.3f + 0.1f * float(i % 2);
        // x steps from -210 to 210 in 70s, and y alternates between -50 and 50, 40 units above the
        // boxes.
        CZGameObject* o = Object("lamp", vec3_t(float(i) * 70.0f - 210.0f, float(i % 2) * 100.0f - 50.0f, 40.0f), 1.0f);
        o->Attach(lamp);
        w.scene->Add(o, ADD_DYNAMIC);
    }
    // The ground, listed only by the shadow run.
    w.meshes.push_back(Ground(400.0f, Material("bench_ground", "ground", 200, 200, 200)));
    w.ground = Object("ground", vec3_t(0, 0, 0), 400.0f);
    w.ground->Attach(new BenchLod(w.meshes.back().get()));
    // Link trees are updated before the room indices are built from the registered objects.
    for (int32_t i = 0; i < w.scene->static_objects.Count(); ++i)
        UpdateLinkTree(w.scene->static_objects[i], 1);
    g_Rooms.BuildObjectIndices(-1);

    // The camera 400 units above the field, looking down.
    g_Renderer.camera = CZCamera{};
    // The camera's translation and eyePosition both place it 400 units from the field.
    g_Renderer.camera.matrix[14] = -400.0f;
    g_Renderer.eyePosition[2] = 400.0f;
}

FrameWindow& Window()
{
    // Built once, on the first benchmark that asks. g_WindowMade is set even when there is no
    // display, so main always finds out whether there is something to close.
    static FrameWindow w = [] {
        g_WindowMade = true;
        FrameWindow b;
        if (!std::getenv("DISPLAY"))
            return b;
        g_Console.Construct();
        SetLogEcho(false);
        b.folder = std::filesystem::temp_directory_path() / ("qel-frame-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(b.folder / "shaders");
        std::ofstream(b.folder / "shaders" / "shader_setup.xml") << kShaders;
        std::ofstream(b.folder / "shaders" / "post_proc.xml") << kChain;
        std::ofstream(b.folder / "shaders" / "pp.vp") << kCopyVp;
        std::ofstream(b.folder / "shaders" / "copy.fp") << kCopyFp;
        // base_dir must point at the written folder before InitRenderer reads the shader files.
        g_Console.FindVar("base_dir")->string = b.folder.string();
        g_Console.FindVar("r_mode")->value = 2; // a main image of the window's size
        if (!OpenBenchWindow(b, "QelFrameBench", "frame bench", kWidth, kHeight))
            return b;
        ShowWindow(b.window, SW_SHOW);
        // A window that renders but lacks post-processing, the ARB path, or the "_default" chain
        // as the first chain is not ready. Every benchmark then skips.
        b.ready = InitRenderer(&g_Renderer, b.dc, RECT{0, 0, kWidth, kHeight}) &&
                  g_RenderState.postProcessAvailable && g_Renderer.renderPath == kPathARB &&
                  g_PostProcess.Find("_default") == 0;
        // Measure drawing, not the display's refresh.
        SDL_GL_SetSwapInterval(0);
        if (b.ready)
            BuildScene(b);
        return b;
    }();
    return w;
}

// Set by BM_ClearAndSwap, which is registered first and so runs before the frame benchmarks. If it
// is filtered out, this stays 0 and no "floors" counter is written.
double g_FloorSeconds = 0.0;

template <typename F>
void Measure(benchmark::State& state, bool floor, F&& frame)
{
    using Clock = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        frame();
        // Inside the timed span, so work the rasteriser still has queued counts toward this frame.
        g_GL.glFinish();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Manual time, since the benchmarks register UseManualTime.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Zero iterations give a per-frame time of 0, so no division by zero. fps is then 0.
    const double perFrame = state.iterations() ? total / double(state.iterations()) : 0.0;
    if (floor)
        g_FloorSeconds = perFrame;
    else if (g_FloorSeconds > 0.0)
        state.counters["floors"] = perFrame / g_FloorSeconds;
    state.counters["fps"] = perFrame > 0.0 ? 1.0 / perFrame : 0.0;
}

void BM_ClearAndSwap(benchmark::State& state)
{
    FrameWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window with post-processing on the ARB path (is DISPLAY set?)");
        return;
    }
    g_Renderer.MakeWindowCurrent();
    g_GL.glViewport(0, 0, kWidth, kHeight);
    Measure(state, true, [&] {
        const float* c = g_Renderer.mainView->clearColor;
        g_GL.glClearColor(c[0], c[1], c[2], c[3]);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers(w.dc);
    });
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMillisecond)->UseManualTime();

// One frame as the scene tick draws it, then the swap.
void SceneFrame(FrameWindow& w)
{
    ScenePorts().Render().RenderFrame(*w.scene, ++w.stamp);
    SwapBuffers(w.dc);
}

void BM_Frame(benchmark::State& state)
{
    FrameWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window with post-processing on the ARB path (is DISPLAY set?)");
        return;
    }
    InstallSceneServices();
    g_Console.FindVar("r_shadows")->value = 0;
    // Kept outside Measure so first-frame set-up does not count.
    SceneFrame(w); // lights and textures settle in the first frame
    Measure(state, false, [&] { SceneFrame(w); });
    state.counters["roots"] = double(g_Renderer.mainView->RootCount());
    // Runs after measuring, so the next benchmark sees the ports as they were.
    ScenePorts().Reset();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FrameWithShadow(benchmark::State& state)
{
    FrameWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window with post-processing on the ARB path (is DISPLAY set?)");
        return;
    }
    InstallSceneServices();
    // Repetitions call this again. The check lists the ground and rebuilds the room indices only
    // once.
    if (!w.scene->static_objects.Contains(w.ground)) {
        w.scene->Add(w.ground, ADD_STATIC);
        g_Rooms.RegisterObject(w.ground, nullptr);
        g_Rooms.BuildObjectIndices(-1);
    }
    g_Console.FindVar("r_shadows")->value = 1;
    SceneFrame(w);
    Measure(state, false, [&] { SceneFrame(w); });
    ScenePorts().Reset();
}
BENCHMARK(BM_FrameWithShadow)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (!RunBenchmarks(argc, argv))
        return 1;
    if (!g_WindowMade)
        return 0;
    FrameWindow& w = Window();
    if (w.scene) {
        // Read before DeleteAllObjects, which deletes the ground with the other objects only when
        // it was listed.
        const bool groundListed = w.scene->static_objects.Contains(w.ground);
        // The rooms are cleared before the objects they registered are deleted.
        g_Rooms.Clear();
        w.scene->DeleteAllObjects();
        if (!groundListed)
            delete w.ground;
        w.scene.reset();
        g_Scene = nullptr;
    }
    // Meshes are released after the objects whose lods point to them, and before the renderer
    // shuts down in CloseBenchWindow.
    w.meshes.clear();
    CloseBenchWindow(w);
    if (!w.folder.empty()) {
        // Removal errors are ignored rather than thrown.
        std::error_code ignored;
        std::filesystem::remove_all(w.folder, ignored);
    }
    return 0;
}
