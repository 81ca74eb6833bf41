// Frame cost floor of the renderer on the display's GL (Mesa llvmpipe under
// Xvfb in the project's runs): frames per second of a clear plus a buffer
// swap, and of the same with one full-screen quad drawn from a buffer object.
// Later renderer work states its frame cost as a ratio to these.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_render_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelRenderBench", "render bench", kWidth, kHeight, true);
        return b;
    }();
    return w;
}

void ClearFrame()
{
    const float* c = g_Renderer.mainView->clearColor;
    g_GL.glClearColor(c[0], c[1], c[2], c[3]);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_ClearAndSwap(benchmark::State& state)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    g_GL.glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        ClearFrame();
        SwapBuffers(w.dc);
    }
    g_GL.glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullScreenQuad(benchmark::State& state)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    g_GL.glViewport(0, 0, kWidth, kHeight);
    SetClipSpaceDrawing();

    static const float kQuad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    VertexBufferDesc quad{0, 1, 0, sizeof kQuad};
    g_Renderer.CreateBuffer(quad);
    g_Renderer.UploadBuffer(quad, kQuad);

    for (auto _ : state) {
        ClearFrame();
        g_Renderer.BindBuffer(quad);
        g_GL.glVertexPointer(2, GL_FLOAT, 0, nullptr);
        g_Renderer.SetBlendMode(3);
        g_GL.glColor4f(0.8f, 0.6f, 0.4f, 0.5f);
        g_GL.glDrawArrays(GL_QUADS, 0, 4);
        g_Renderer.SetBlendMode(0);
        g_Renderer.UnbindBuffer(1);
        SwapBuffers(w.dc);
    }
    g_GL.glFinish();
    g_Renderer.DeleteBuffer(quad);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glEnable(GL_CULL_FACE);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!RunBenchmarks(argc, argv))
        return 1;
    if (g_WindowMade)
        CloseBenchWindow(Window());
    return 0;
}
