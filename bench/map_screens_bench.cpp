// The global map's screens: one scroll of a six-row portrait strip (the six
// portraits and the six photo frames deleted, cloned again from the pool
// with their face codes and placed, and the scene's dispatch that deletes
// the old ones and starts the new buttons) against a 16.7 ms frame (a
// sleep of that length, measured in the same run). The goal is a ratio of
// 0.1 or less.
//
//   ./bench/bench_map_screens_bench
#include "bench/bench_util.h"
#include "core/random.h"
#include "duravo/controller.h"
#include "duravo/elements/elements.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/gui_widgets.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/map/global_map.h"
#include "game/map/person_screens.h"
#include "game/state/game_state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

CZGameObject* PoolObject(CZScene& scene, const char* name, const char* script, int planes, bool face)
{
    auto* o = new CZGameObject;
    o->SetName(name);
    o->SetBoneCount(1);
    for (int i = 0; i < planes; ++i) {
        auto* p = new CZInterfacePlane(o);
        p->Fields().size = vec3_t(120, 120, 0);
        p->Fields().uvsize = vec3_t(1, 1, 0);
        o->Attach(p);
    }
    if (face)
        o->Attach(new CZFotorobot(o));
    if (script)
        CreateController(o, script, nullptr);
    scene.Add(o, ADD_POOL);
    return o;
}

struct StripScene {
    CZScene scene;
    CZGameObject* owner = nullptr;
    map_screens::RowStrip strip{};
    int32_t persons[32];

    StripScene()
    {
        g_Scene = &scene;
        RegisterSceneElements();
        RegisterGuiWidgets();
        char name[64];
        for (int r = 1; r <= 5; ++r) {
            std::snprintf(name, sizeof name, "fotoplane%d_big_button", r);
            PoolObject(scene, name, "_guiButton", 4, false);
        }
        PoolObject(scene, "fotorobot_male", nullptr, 0, true);
        PoolObject(scene, "fotorobot_female", nullptr, 0, true);
        owner = new CZGameObject;
        owner->SetName("Ground_Map");
        owner->SetBoneCount(1);
        scene.Add(owner, ADD_DYNAMIC);
        // The map's controller on its object: the strip's buttons report to it.
        owner->controller = MakeGlobalMapController(owner, "_qel_global_map");
        CZGameState& gs = GameState();
        for (int32_t i = 0; i < 32; ++i) {
            QEL_PERS& p = gs.m_pers[i];
            p.Reset();
            p.type = PERS_WARRIOR_1 + i % 2;
            for (int32_t k = 0; k < kFaceCodeCount; ++k)
                p.face_codes[k] = (i + k) % 3;
            p.SetPersWomanFlag(i % 3 == 0);
            persons[i] = i;
        }
        strip.Forget();
        Scroll();
        scene.DispatchMessages();
    }
    ~StripScene()
    {
        strip.Delete(true);
        scene.DispatchMessages();
        scene.DeleteAllObjects();
        g_Scene = nullptr;
        for (QEL_PERS& p : GameState().m_pers)
            p.Reset();
    }
    // One scroll: new frames, new faces from the next offset, and the
    // frame's dispatch of the deletions and the buttons' creation.
    void Scroll()
    {
        strip.offset = (strip.offset + 1) % 20;
        map_screens::BuildFrames(strip, true, false, 128, 0, 1);
        map_screens::BuildFaces(strip, persons, 32, true, 138, -10, 0);
        scene.DispatchMessages();
    }
};

void BM_StripScroll(benchmark::State& state)
{
    StripScene s;
    int built = 0;
    for (int i = 0; i < map_screens::kRows; ++i)
        built += (ResolveGameObject(s.strip.rows[i]) ? 1 : 0) + (ResolveGameObject(s.strip.buttons[i]) ? 1 : 0);
    if (built != 2 * map_screens::kRows) {
        state.SkipWithError("the strip was not built");
        return;
    }
    for (auto _ : state)
        s.Scroll();
}
BENCHMARK(BM_StripScroll)->Unit(benchmark::kMicrosecond);

// The frame a 60 Hz display gives: 16.7 ms, measured as slept.
void BM_Frame60Hz(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(16700));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_Frame60Hz)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(30);

// The ratio by wall time: the frame is a sleep, so its CPU time says
// nothing.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto a = times_.find("BM_StripScroll");
        const auto b = times_.find("BM_Frame60Hz/iterations:30/manual_time");
        if (a != times_.end() && b != times_.end() && b->second > 0)
            std::printf("ratio strip scroll / 16.7 ms frame = %.4f\n", a->second / b->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
