// Lights and particles: one update of a 16,384-particle emitter with the CPU
// part of its drawing (quads built in view space and sorted far to near)
// against std::sort of 16,384 floats (goal: at most 4 times); and a frame
// with 64 visible flares (their depth test and sprites) against the frame
// floor (clear and finish), on the display's GL (Mesa llvmpipe under Xvfb in
// the project's runs).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_lights_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/flare.h"
#include "duravo/elements/particle_emitter.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelLightsBench", "lights bench", 640, 480, false);
        return b;
    }();
    return w;
}

// The particle count and the number of floats sorted are the same, so the two benchmarks compare
// equal sizes.
constexpr int kCount = 16384;

void BM_SortFloats(benchmark::State& state)
{
    // A fixed seed gives the same unsorted input on every run.
    EngineRandSeed(3);
    std::vector<float> source(kCount);
    for (float& f : source)
        f = float(EngineRand()) * 0.37f;
    std::vector<float> work(kCount);
    for (auto _ : state) {
        // The copy restores unsorted data before each sort, and its cost stays in the timing.
        work = source;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortFloats)->Unit(benchmark::kMicrosecond);

void BM_EmitterUpdateAndQuads(benchmark::State& state)
{
    CZGameObject owner;
    owner.SetBoneCount(1);
    auto* e = new CZParticleEmitter(&owner);
    owner.Attach(e);
    e->SetParticleCount(kCount);
    // A long lifetime and a high emission rate keep the whole pool alive; the check after the loop
    // requires every particle to be drawn.
    e->lifetime = 1000000;
    e->particle_per_second = 1.0e6f;
    e->spread_by_time = 1.0f;
    e->initial_state.a = 1.0f;
    e->initial_state.size = 4.0f;
    e->initial_state.dz = 0.02f;
    e->initial_state.rotation_speed = 0.001f;
    e->variations.x = e->variations.y = e->variations.z = 200.0f;
    e->variations.dx = e->variations.dy = 0.01f;
    e->gravity = vec3_t(0.0f, 0.0f, -0.00001f);
    mat4_t view;
    view.Mat4Translate(0.0f, 0.0f, -600.0f);
    uint32_t t = 16;
    // The first update happens before timing, so the loop measures a running emitter.
    e->Update(t);
    for (auto _ : state) {
        // Each timed step advances 16 ms, one frame at about 60 Hz.
        t += 16;
        e->Update(t);
        benchmark::DoNotOptimize(e->BuildQuads(view));
    }
    if (e->visible_count != kCount)
        state.SkipWithError("not every particle was drawn");
}
BENCHMARK(BM_EmitterUpdateAndQuads)->Unit(benchmark::kMicrosecond);

// ---- flares -----------------------------------------------------------------------------------

void LookAtFlares(CZRenderView& view)
{
    view.passKind = VIEW_NORMAL;
    mat4_t proj;
    // Column-major perspective with near 1 and far 1000: m[10] = (1000 + 1) / (1 - 1000) and m[14]
    // = 2 * 1000 * 1 / (1 - 1000), while m[11] = -1 and m[15] = 0 divide by -z.
    proj.m[0] = 0.75f;
    proj.m[10] = -1001.0f / 999.0f;
    proj.m[11] = -1.0f;
    proj.m[14] = -2000.0f / 999.0f;
    proj.m[15] = 0.0f;
    view.projection = proj;
    // With an identity model-view, the view-projection equals the projection.
    view.viewProjection = proj;
    // Frustum planes come from the same matrix, so culling agrees with what is drawn.
    ExtractFrustumPlanes(view.frustum, proj);
    std::fill(view.modelView, view.modelView + 16, 0.0f);
    view.modelView[0] = view.modelView[5] = view.modelView[10] = view.modelView[15] = 1.0f;
    // The fixed-function matrices are loaded to match the view's matrices for the sprite drawing.
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadMatrixf(proj.m);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
}

void BM_FrameFloor(benchmark::State& state)
{
    if (!Window().ready) {
        state.SkipWithError("no GL window");
        return;
    }
    g_Renderer.MakeWindowCurrent();
    for (auto _ : state) {
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // glFinish waits for the rasteriser, so the floor and the flare frame both time finished
        // work.
        g_GL.glFinish();
    }
}
BENCHMARK(BM_FrameFloor)->Unit(benchmark::kMicrosecond);

void BM_Frame64Flares(benchmark::State& state)
{
    if (!Window().ready || !g_Renderer.mainView) {
        state.SkipWithError("no GL window");
        return;
    }
    g_Renderer.MakeWindowCurrent();
    CZRenderView& view = *g_Renderer.mainView;
    LookAtFlares(view);
    std::vector<std::unique_ptr<CZFlare>> flares;
    for (int i = 0; i < 64; ++i) {
        auto f = std::make_unique<CZFlare>();
        // An 8 by 8 grid, x from -140 to 140 in steps of 40 and y from -105 to 105 in steps of 30,
        // all at depth 400, between the near and far planes.
        f->position = vec3_t(float(i % 8) * 40.0f - 140.0f, float(i / 8) * 30.0f - 105.0f, -400.0f);
        f->visibility = 0.5f;
        flares.push_back(std::move(f));
    }
    g_LastFrameTime = 1000;
    // The frame times are 16 ms apart, so every visibility update sees the same step.
    g_FrameTime = 1016;
    for (auto _ : state) {
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.ClearDrawItems();
        // Draw items are rebuilt each frame, as a real frame would gather them before the flare
        // visibility pass.
        for (auto& f : flares)
            view.AddDrawItem(f->Handle());
        UpdateFlareVisibility(&view);
        for (auto& f : flares)
            DrawFlareSprite(&view, f.get());
        g_GL.glFinish();
    }
    // The view is emptied before the flares are destroyed, so it keeps no handles to them.
    view.ClearDrawItems();
}
BENCHMARK(BM_Frame64Flares)->Unit(benchmark::kMicrosecond);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        // After the run, the flare frame is compared with the frame floor, and the emitter work
        // with the plain sort.
        PrintRatio("BM_EmitterUpdateAndQuads", "BM_SortFloats", 24);
        PrintRatio("BM_Frame64Flares", "BM_FrameFloor", 24);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    if (g_WindowMade)
        CloseBenchWindow(Window());
    return 0;
}
