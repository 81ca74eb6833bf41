// Cost of post-processing passes on the display's GL (Mesa llvmpipe under
// Xvfb in the project's runs), as a ratio to one full-screen textured quad
// drawn from the main image into the window (BM_FullScreenQuad, the unit).
//
// Each chain is drawn whole (CZPostProcess::Render, then glFinish). Chains of
// one pass give that pass's cost directly (counter "quads"); chains of a
// reduced pass followed by the plain copy give the reduced pass's cost as the
// difference to the copy chain (counter "pass_quads"), and the glow chain's
// final mix likewise against the chain without it.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_post_process_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/post_process.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// The window's size; with r_mode set to 2 the main image the chains read has this size too.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Written to post_proc.xml. _half and _quarter share the reduced bright pass and end with the same
// copy as _default, so subtracting _default's time leaves the reduced pass. _glow differs from
// _half only in its final pass, mix instead of copy, which is why _half is its base.
const char* const kChains = R"(<shaders_setup>
  <postprocess name="_default"><arb num_passes="1">
    <pass0 vp="pp" fp="copy" tex0="main" /></arb></postprocess>
  <postprocess name="_sepia"><arb num_passes="1">
    <pass0 vp="pp" fp="sepia" tex0="main" tex1="sepia" /></arb></postprocess>
  <postprocess name="_blur"><arb num_passes="1">
    <pass0 vp="pp" fp="blur" tex0="main" /></arb></postprocess>
  <postprocess name="_half"><arb num_passes="2">
    <pass0 vp="pp" fp="bright" tex0="main" size="half" />
    <pass1 vp="pp" fp="copy" tex0="main" /></arb></postprocess>
  <postprocess name="_quarter"><arb num_passes="2">
    <pass0 vp="pp" fp="bright" tex0="main" size="quarter" />
    <pass1 vp="pp" fp="copy" tex0="main" /></arb></postprocess>
  <postprocess name="_glow"><arb num_passes="2">
    <pass0 vp="pp" fp="bright" tex0="main" size="half" />
    <pass1 vp="pp" fp="mix" tex0="main" tex1="prev" /></arb></postprocess>
</shaders_setup>
)";

// Each key becomes a file in the shaders folder. The vertex program passes position, colour and
// four texture coordinate sets through unchanged; the RECT samples take texel coordinates, not 0
// to 1.
const std::map<std::string, std::string> kPrograms = {
    {"pp.vp", "!!ARBvp1.0\n"
              "MOV result.position, vertex.position;\n"
              "MOV result.texcoord[0], vertex.texcoord[0];\n"
              "MOV result.texcoord[1], vertex.texcoord[1];\n"
              "MOV result.texcoord[2], vertex.texcoord[2];\n"
              "MOV result.texcoord[3], vertex.texcoord[3];\n"
              "MOV result.color, vertex.color;\n"
              "END\n"},
    {"copy.fp", "!!ARBfp1.0\nTEX result.color, fragment.texcoord[1], texture[0], RECT;\nEND\n"},
    {"sepia.fp", "!!ARBfp1.0\n"
                 "TEMP c, l;\n"
                 "TEX c, fragment.texcoord[1], texture[0], RECT;\n"
                 "DP3 l.x, c, {0.3, 0.59, 0.11, 0};\n"
                 "TEX result.color, l, texture[1], 1D;\n"
                 "END\n"},
    {"blur.fp", "!!ARBfp1.0\n"
                "TEMP a, b, c, d;\n"
                "TEX a, fragment.texcoord[1], texture[0], RECT;\n"
                "TEX b, fragment.texcoord[2], texture[0], RECT;\n"
                "TEX c, fragment.texcoord[3], texture[0], RECT;\n"
                "ADD d, fragment.texcoord[1], {3, 3, 0, 0};\n"
                "TEX d, d, texture[0], RECT;\n"
                "ADD a, a, b;\n"
                "ADD a, a, c;\n"
                "ADD a, a, d;\n"
                "MUL result.color, a, 0.25;\n"
                "END\n"},
    {"bright.fp", "!!ARBfp1.0\n"
                  "TEMP c;\n"
                  "TEX c, fragment.texcoord[1], texture[0], RECT;\n"
                  "SUB c, c, 0.5;\n"
                  "MAX result.color, c, 0;\n"
                  "END\n"},
    {"mix.fp", "!!ARBfp1.0\n"
               "TEMP a, b;\n"
               "TEX a, fragment.texcoord[1], texture[0], RECT;\n"
               "TEX b, fragment.texcoord[0], texture[1], 2D;\n"
               "ADD result.color, a, b;\n"
               "END\n"},
};

// The window, and the base folder that holds the chains' files.
struct ChainWindow : BenchWindow {
    // A per-process temporary folder; main removes it after the run.
    std::filesystem::path folder;
};

// Set inside Window's initializer, so main can tell whether a window exists without calling
// Window() and opening one only to close it.
bool g_WindowMade = false;

ChainWindow& Window()
{
    // Built once, on the first benchmark that asks; every benchmark after it shares this window
    // and GL context.
    static ChainWindow w = [] {
        g_WindowMade = true;
        ChainWindow b;
        // Without a display, the window is returned unopened and no files are written.
        if (!std::getenv("DISPLAY"))
            return b;
        g_Console.Construct();
        SetLogEcho(false);
        // The process id in the name keeps runs started at the same time from sharing files.
        b.folder = std::filesystem::temp_directory_path() / ("qel-pp-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(b.folder / "shaders");
        std::ofstream(b.folder / "shaders" / "shader_setup.xml") << "<shaders_setup/>\n";
        std::ofstream(b.folder / "shaders" / "post_proc.xml") << kChains;
        for (const auto& [file, text] : kPrograms)
            std::ofstream(b.folder / "shaders" / file) << text;
        // The files and console variables are all in place before InitRenderer runs.
        g_Console.FindVar("base_dir")->string = b.folder.string();
        g_Console.FindVar("r_mode")->value = 2; // a main image of the window's size
        if (!OpenBenchWindow(b, "QelPostProcessBench", "post-process bench", kWidth, kHeight))
            return b;
        ShowWindow(b.window, SW_SHOW);
        // Ready only if the renderer starts, post-processing is available and the ARB path is
        // chosen, since every chain is made of ARB programs.
        b.ready = InitRenderer(&g_Renderer, b.dc, RECT{0, 0, kWidth, kHeight}) &&
                  g_RenderState.postProcessAvailable && g_Renderer.renderPath == kPathARB;
        return b;
    }();
    return w;
}

// Seconds per iteration of the benchmarks run so far, by name.
std::map<std::string, double> g_Seconds;

// A picture in the main image: the chains read real pixels.
void FillMainImage(const char* effect)
{
    // Selects the chain by name for this frame; RunChain checks afterwards that it really became
    // current.
    g_PostProcess.BeginFrame(effect);
    // Four corners of different colours in clip space, so the whole image is covered with a
    // gradient.
    SetClipSpaceDrawing();
    g_GL.glBegin(GL_QUADS);
    g_GL.glColor3f(1.0f, 0.2f, 0.1f);
    g_GL.glVertex2f(-1, -1);
    g_GL.glColor3f(0.1f, 0.9f, 0.3f);
    g_GL.glVertex2f(1, -1);
    g_GL.glColor3f(0.2f, 0.3f, 1.0f);
    g_GL.glVertex2f(1, 1);
    g_GL.glColor3f(0.9f, 0.9f, 0.9f);
    g_GL.glVertex2f(-1, 1);
    g_GL.glEnd();
}

// The timer stops only after glFinish, so the time covers the GL work itself, not just issuing the
// commands.
template <typename F>
void Measure(benchmark::State& state, const std::string& name, F&& draw)
{
    using Clock = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        draw();
        g_GL.glFinish();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Zero iterations give 0 instead of a division by zero.
    const double perIteration = state.iterations() ? total / double(state.iterations()) : 0.0;
    // Later benchmarks look their base up here by name, so they depend on the base having run
    // earlier in the same process.
    g_Seconds[name] = perIteration;
    const auto quad = g_Seconds.find("quad");
    // Quad time 2 ms and this run 5 ms give quads = 2.5; the quad run skips itself, whose ratio
    // would be 1.
    if (quad != g_Seconds.end() && quad->second > 0.0 && name != "quad")
        state.counters["quads"] = perIteration / quad->second;
}

void BM_FullScreenQuad(benchmark::State& state)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window with post-processing on the ARB path (is DISPLAY set?)");
        return;
    }
    // Fills the main image through the copy chain, so the quad below samples real pixels.
    FillMainImage("_default");
    CZRenderTarget* main = g_Renderer.mainView->renderTarget;
    g_Renderer.MakeWindowCurrent();
    g_GL.glViewport(0, 0, kWidth, kHeight);
    SetClipSpaceDrawing();
    // Rectangle textures take texel coordinates, hence mw and mh at the far corners rather than 1.
    g_GL.glEnable(GL_TEXTURE_RECTANGLE_NV);
    g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    main->BindTexture(CZRenderTarget::kColor);
    const float mw = float(main->width), mh = float(main->height);
    // Only the quad is timed; binding and state changes are done once before.
    Measure(state, "quad", [&] {
        g_GL.glBegin(GL_TRIANGLE_STRIP);
        g_GL.glTexCoord2f(0, 0);
        g_GL.glVertex3f(-1, -1, 0);
        g_GL.glTexCoord2f(0, mh);
        g_GL.glVertex3f(-1, 1, 0);
        g_GL.glTexCoord2f(mw, 0);
        g_GL.glVertex3f(1, -1, 0);
        g_GL.glTexCoord2f(mw, mh);
        g_GL.glVertex3f(1, 1, 0);
        g_GL.glEnd();
    });
    main->ReleaseTexture(CZRenderTarget::kLastBound);
    g_GL.glDisable(GL_TEXTURE_RECTANGLE_NV);
}
// Manual time: the reported time is what Measure passes to SetIterationTime.
BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMillisecond)->UseManualTime();

// One chain per run; `base` names the chain whose cost is taken off to give
// the cost of the pass that this chain adds.
void RunChain(benchmark::State& state, const char* effect, const char* base)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window with post-processing on the ARB path (is DISPLAY set?)");
        return;
    }
    // Set to 1 for the blur chain and 0 for every other one, before FillMainImage selects the
    // chain.
    g_Console.FindVar("e_effect_used")->value = std::string(effect) == "_blur" ? 1.0f : 0.0f;
    FillMainImage(effect);
    // A chain that failed to load or select would otherwise time some other chain under this name.
    if (g_PostProcess.current != g_PostProcess.Find(effect)) {
        state.SkipWithError("chain not loaded");
        return;
    }
    Measure(state, effect, [] { g_PostProcess.Render(); });
    const auto quad = g_Seconds.find("quad");
    // Without a base the whole chain counts; with one, the difference does: _half at 4 ms,
    // _default at 3 ms and the quad at 2 ms give 0.5. No counter appears when the quad or the base
    // did not run first.
    if (quad != g_Seconds.end() && quad->second > 0.0) {
        if (!base)
            state.counters["pass_quads"] = g_Seconds[effect] / quad->second;
        else if (const auto before = g_Seconds.find(base); before != g_Seconds.end())
            state.counters["pass_quads"] = (g_Seconds[effect] - before->second) / quad->second;
    }
    // The label shows how many passes the selected chain has, from its setup.
    state.SetLabel(std::to_string(g_PostProcess.setups[g_PostProcess.current].num_passes) + " passes");
}

void BM_CopyPass(benchmark::State& state) { RunChain(state, "_default", nullptr); }
void BM_SepiaPass(benchmark::State& state) { RunChain(state, "_sepia", nullptr); }
void BM_BlurPass(benchmark::State& state) { RunChain(state, "_blur", nullptr); }
// The base names must match the effect names used as keys in g_Seconds.
void BM_HalfSizePassThenCopy(benchmark::State& state) { RunChain(state, "_half", "_default"); }
void BM_QuarterSizePassThenCopy(benchmark::State& state) { RunChain(state, "_quarter", "_default"); }
// The same reduced pass, then a final pass that adds its image to the main one.
void BM_GlowChain(benchmark::State& state) { RunChain(state, "_glow", "_half"); }

// Registration order is run order, which puts _default before _half and _half before _glow, as the
// base lookups need.
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SepiaPass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BlurPass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HalfSizePassThenCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QuarterSizePassThenCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GlowChain)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // A failed run returns at once, leaving the window and the folder in place.
    if (!RunBenchmarks(argc, argv))
        return 1;
    // No benchmark ran, so there is neither a window nor a folder to clean up.
    if (!g_WindowMade)
        return 0;
    ChainWindow& w = Window();
    CloseBenchWindow(w);
    // The folder stays empty when no display was set, and then nothing was written.
    if (!w.folder.empty()) {
        // Errors from the removal are ignored and do not change the exit code.
        std::error_code ignored;
        std::filesystem::remove_all(w.folder, ignored);
    }
    return 0;
}
