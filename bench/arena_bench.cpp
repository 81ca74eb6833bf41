// The arena interface: one arena frame (the interface's EM_TIME work and the
// interface pass over its HUD, the 128 creature bar triples and a battle log
// of ten written lines) against a frame of the empty interface pass (a
// clear, the pass and a buffer swap each), on the display's GL (Mesa
// llvmpipe under Xvfb in the project's runs).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_arena_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/battle/arena_interface.h"
#include "game/state/game_state.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelArenaBench", "arena bench", kWidth, kHeight, true);
        return b;
    }();
    return w;
}

// A scene with an arena interface object whose HUD is built, and a player's
// fighter for the log's lines.
struct ArenaScene {
    explicit ArenaScene(bool withInterface)
    {
        g_Scene = &scene;
        if (!withInterface)
            return;
        RegisterBattleControllers();
        GameState().SetActiveState(2);
        GameState().m_playable_brood = 0;
        QEL_PERS& p = GameState().m_pers[0];
        std::strcpy(p.name, "Ugo");
        p.type = 0;
        p.brood = 0;
        obj = new CZGameObject;
        obj->SetName("arena_interface");
        obj->SetBoneCount(1);
        scene.Add(obj, ADD_INTERFACE);
        CreateController(obj, "_qel_arena_interface", nullptr);
        message m{};
        m.message_id = EM_CREATE;
        obj->controller->HandleMessage(&m);
        iface = static_cast<CZArenaInterface*>(obj->controller);
        for (int i = 0; i < 10; ++i)
            iface->AddBattleLogMessage(9 + i % 4, 0, -1, 0.0f);
    }
    ~ArenaScene()
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
    }
    CZScene scene;
    CZGameObject* obj = nullptr;
    CZArenaInterface* iface = nullptr;
};

void Frames(benchmark::State& state, bool withInterface)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    ArenaScene s(withInterface);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    uint32_t frame = 1;
    for (auto _ : state) {
        const float* c = g_Renderer.mainView->clearColor;
        g_GL.glClearColor(c[0], c[1], c[2], c[3]);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g_GameTime = int32_t(++frame * 40);
        // The interface's self-posted EM_TIME runs its frame and posts the
        // next one, as in the scene's tick.
        s.scene.DispatchMessages();
        s.scene.DrawInterface();
        SwapBuffers(w.dc);
    }
    g_GL.glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["objects"] = double(s.scene.interface_objects.Count());
    state.counters["log"] = s.iface ? double(s.iface->m_log_count) : 0.0;
}

void BM_EmptyInterfaceFrame(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_EmptyInterfaceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArenaFrame(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_ArenaFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override { PrintRatio("BM_ArenaFrame/real_time", "BM_EmptyInterfaceFrame/real_time", 24); }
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
