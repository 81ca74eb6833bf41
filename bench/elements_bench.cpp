// Scene elements: laying out a 2 KB text in a text window against copying
// the text (the layout runs once per text change), and a frame of the
// interface pass with 200 text windows and 200 interface planes against a
// frame of the empty interface pass (a clear, the pass and a buffer swap
// each), on the display's GL (Mesa llvmpipe under Xvfb in the project's runs),
// compared by frame (real) time.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_elements_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "duravo/elements/elements.h"
#include "duravo/elements/font.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kElements = 200;

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelElementsBench", "elements bench", kWidth, kHeight, true);
        RegisterSceneElements(); // as the program does: the interface pass batches
        return b;
    }();
    return w;
}

// About 2 KB of words of different lengths, with a few line breaks.
std::string Text2K()
{
    static const char* const kWords[] = {"stone", "fire", "mammoth", "the", "hunters", "of", "a",
                                         "long", "winter", "brought", "meat", "and", "fish", "home"};
    std::string text;
    for (int i = 0; text.size() < 2048; ++i) {
        text += kWords[(i * 7) % 14];
        text += (i % 37 == 36) ? '\n' : ' ';
    }
    text.resize(2048);
    return text;
}

void BM_CopyText2K(benchmark::State& state)
{
    const std::string text = Text2K();
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyText2K);

void BM_LayoutText2K(benchmark::State& state)
{
    Window(); // the font's texture needs the renderer when there is one
    const std::string text = Text2K();
    CZTextWindow w;
    if (Window().ready)
        w.SetFont("lettera", 1);
    w.charsize = 16.0f;
    w.length = 600.0f;
    w.height = 400.0f;
    for (auto _ : state) {
        w.text = text;
        w.Rebuild();
        benchmark::DoNotOptimize(w.GlyphCount());
    }
    state.counters["glyphs"] = double(w.GlyphCount());
    state.counters["lines"] = double(w.line_count);
}
BENCHMARK(BM_LayoutText2K);

// A scene whose interface list holds `count` objects, each with a plane, a
// text window or both, on a grid over the screen.
struct InterfaceScene {
    InterfaceScene(int count, bool planes, bool texts)
    {
        g_Scene = &scene;
        for (int i = 0; i < count; ++i) {
            auto* obj = new CZGameObject;
            obj->SetBoneCount(1);
            CZBone& b = obj->bones[0];
            b.position = vec3_t(float(20 + (i % 10) * 100), float(20 + (i / 10) * 36), float(i % 7));
            b.center = vec3_t(45, 15, 0);
            b.bbox = vec3_t(45, 15, 0);
            if (planes)
                obj->Attach(CreateIFPlane(vec3_t(0, 0, 0), vec3_t(90, 30, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0),
                                          "panel", 0.9f));
            if (texts)
                obj->Attach(TextWindowCreateTransp("Button text", "lettera", vec3_t(4, 6, 0), vec3_t(82, 20, 0), 14,
                                                   TEXT_CENTER, vec3_t(1, 1, 1), 1.0f));
            scene.Add(obj, ADD_INTERFACE);
        }
    }
    ~InterfaceScene()
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
    }
    CZScene scene;
};

void InterfaceFrames(benchmark::State& state, int count, bool planes = true, bool texts = true)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    InterfaceScene s(count, planes, texts);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    uint32_t frame = 1;
    for (auto _ : state) {
        const float* c = g_Renderer.mainView->clearColor;
        g_GL.glClearColor(c[0], c[1], c[2], c[3]);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // A new stamp each frame, as the scene's frames have.
        g_GameTime = int32_t(++frame * 40);
        s.scene.DrawInterface();
        SwapBuffers(w.dc);
    }
    g_GL.glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyInterfacePass(benchmark::State& state) { InterfaceFrames(state, 0); }
BENCHMARK(BM_EmptyInterfacePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InterfacePass200Each(benchmark::State& state) { InterfaceFrames(state, kElements); }
BENCHMARK(BM_InterfacePass200Each)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two kinds apart, for comparison.
void BM_InterfacePass200Planes(benchmark::State& state) { InterfaceFrames(state, kElements, true, false); }
BENCHMARK(BM_InterfacePass200Planes)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_InterfacePass200Texts(benchmark::State& state) { InterfaceFrames(state, kElements, false, true); }
BENCHMARK(BM_InterfacePass200Texts)->Unit(benchmark::kMillisecond)->UseRealTime();

class Ratios : public RatioReporter {
protected:
    // The passes are measured by frame time: the rasteriser's threads do most
    // of the drawing, so the benchmark thread's CPU time would leave it out.
    double TimeOf(const Run& run) const override
    {
        return run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
    }
    void PrintRatios() override
    {
        PrintRatio("BM_LayoutText2K", "BM_CopyText2K", 24);
        // Single runs are named with the time kind, medians of repetitions
        // without it.
        for (const char* b : {"BM_InterfacePass200Each/real_time", "BM_InterfacePass200Planes/real_time",
                              "BM_InterfacePass200Texts/real_time"})
            PrintRatio(b, "BM_EmptyInterfacePass/real_time", 35);
        for (const char* b : {"BM_InterfacePass200Each", "BM_InterfacePass200Planes", "BM_InterfacePass200Texts"})
            PrintRatio(b, "BM_EmptyInterfacePass", 35);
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
