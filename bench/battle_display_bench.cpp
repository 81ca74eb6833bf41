// The arena's frame display: a frame that places the bars of 64 seen
// creatures, turns the crystals under eight selected ones and colours the
// cursor, then draws the interface, against a frame of the empty interface
// pass (a clear, the pass and a buffer swap each), on the display's GL (Mesa
// llvmpipe under Xvfb in the project's runs). Goal: at most 2.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_battle_display_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Used both to open the window and to set the viewport each frame, so the viewport always covers
// the whole window.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The creatures fill person, arena and creature slots 0 to 63; the selected ones are the first
// eight even indices.
constexpr int kCreatures = 64;
constexpr int kSelected = 8;

// Set only inside Window's initializer, so main closes a window only when some benchmark opened
// one.
bool g_WindowMade = false;

BenchWindow& Window()
{
    // A function-local static opens the window once, on first use, and both benchmarks share it.
    static BenchWindow w = [] {
        g_WindowMade = true;
        return OpenRendererBenchWindow("QelBattleDisplayBench", "battle display bench", kWidth, kHeight, true);
    }();
    return w;
}

// A scene with a built arena interface and 64 creatures in two groups, seen,
// spread over the view at 1000 to 3000 units.
struct DisplayScene {
    explicit DisplayScene(bool withCreatures)
    {
        g_Scene = &scene;
        // The reference frame stops here: g_Scene points at an empty scene and s.iface stays null.
        if (!withCreatures)
            return;
        RegisterBattleControllers();
        GameState().SetActiveState(2);
        GameState().m_playable_brood = 0;
        arena = std::make_unique<CZArenaState>();
        // The reset camera and a 55 degree field of view fix the projection the creatures' bars
        // are placed with.
        g_Renderer.camera.Reset();
        g_Renderer.camera.fov = 55.0f;
        cursor = new CZGameObject;
        cursor->SetName("cursor");
        cursor->SetBoneCount(1);
        scene.Add(cursor, ADD_INTERFACE);
        // Registered as the scene's cursor object so CursorDisplay has an object to colour.
        scene.SetCursorObject(cursor);
        auto* crystal = new CZGameObject;
        crystal->SetName("cristall");
        crystal->SetBoneCount(1);
        scene.Add(crystal, ADD_POOL);
        obj = new CZGameObject;
        obj->SetName("arena_interface");
        obj->SetBoneCount(1);
        scene.Add(obj, ADD_INTERFACE);
        // The controller is made by its registered name and EM_CREATE then builds the HUD; the
        // cast relies on that controller being the arena interface.
        CreateController(obj, "_qel_arena_interface", nullptr);
        message m{};
        m.message_id = EM_CREATE;
        obj->controller->HandleMessage(&m);
        iface = static_cast<CZArenaInterface*>(obj->controller);
        ResetCreatureTables();
        for (int i = 0; i < kCreatures; ++i) {
            QEL_PERS& p = GameState().m_pers[i];
            p.Reset();
            // Even indices get type 2, brood 0 (the playable brood) and group 0; odd ones get type
            // 11, brood 11 and group 1.
            p.type = i % 2 ? 11 : 2;
            p.brood = i % 2 ? 11 : 0;
            p.params[PARAM_LIFE] = 50.0f;
            // The wound grows by 0.01 an index, from 0.3 at i = 0 to 0.93 at i = 63, so the bars
            // differ.
            p.params[PARAM_WOUND] = 0.3f + 0.01f * float(i);
            arena->AddArenaPers(i);
            auto* c = new CZGameObject;
            char name[32];
            std::snprintf(name, sizeof name, "creature_%d", i);
            c->SetName(name);
            c->SetBoneCount(1);
            // Eight a row, 200 apart; for example i = 0 stands at (-700, -400, -1000) and i = 63
            // at (700, 440, -2890). The matrix carries the same translation.
            const vec3_t at(float(i % 8) * 200.0f - 700.0f, float(i / 8) * 120.0f - 400.0f, -1000.0f - 30.0f * float(i));
            c->bones[0].position = at;
            c->bones[0].matrix.Mat4SetIdentity();
            c->bones[0].matrix.MatrixSetTranslation(at);
            scene.Add(c, ADD_DYNAMIC);
            CreatureRecord& r = g_Creatures[i];
            r.object = c;
            r.pos = at;
            r.alive = 1;
            r.visibility = VISIBILITY_SEEN;
            AddCreatureToGroup(i % 2, i);
        }
        g_CreatureCount = kCreatures;
        g_CreatureGroupCount = 2;
        // Group 0 is the player's and friendly to itself; group 1 is hostile towards it.
        g_CreatureGroups[0].player = 1;
        g_GroupRelation[0][0] = 1;
        g_GroupRelation[1][0] = -1;
        // Selects 0, 2, ..., 14, all in the player's group.
        for (int n = 0; n < kSelected; ++n)
            g_SelectedCreatures[n] = 2 * n;
        g_SelectedCount = kSelected;
    }
    ~DisplayScene()
    {
        // The creature tables are reset before the objects are deleted, since each record holds a
        // pointer to a scene object.
        ResetCreatureTables();
        scene.DeleteAllObjects();
        g_Scene = nullptr;
    }
    CZScene scene;
    std::unique_ptr<CZArenaState> arena;
    CZGameObject* obj = nullptr;
    CZGameObject* cursor = nullptr;
    CZArenaInterface* iface = nullptr;
};

void Frames(benchmark::State& state, bool withCreatures)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    DisplayScene s(withCreatures);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    uint32_t frame = 1;
    for (auto _ : state) {
        const float* c = g_Renderer.mainView->clearColor;
        g_GL.glClearColor(c[0], c[1], c[2], c[3]);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ++frame;
        g_LastFrameTime = g_FrameTime;
        // The clocks advance 40 a frame, so the first frame sets them to 80 and g_LastFrameTime
        // trails by one frame.
        g_FrameTime = frame * 40;
        g_GameTime = int32_t(frame * 40);
        g_FrameDelta = 40;
        // Null in the reference scene, leaving only the clear, the interface pass and the swap.
        if (s.iface) {
            CreatureDisplay(*s.iface);
            CursorDisplay(*s.iface);
        }
        s.scene.DrawInterface();
        SwapBuffers(w.dc);
    }
    // Runs after the timed loop, so its wait for queued GL work is not timed.
    g_GL.glFinish();
    // kIsRate divides the iteration count by the elapsed time, giving frames a second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["objects"] = double(s.scene.interface_objects.Count());
}

void BM_EmptyInterfaceFrame(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_EmptyInterfaceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Display64Creatures(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_Display64Creatures)->Unit(benchmark::kMillisecond)->UseRealTime();

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_Display64Creatures/real_time", "BM_EmptyInterfaceFrame/real_time", 32);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    // Calling Window() without a prior use would open a window just to close it.
    if (g_WindowMade)
        CloseBenchWindow(Window());
    return 0;
}
