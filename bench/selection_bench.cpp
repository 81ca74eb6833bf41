// The box selection of the arena: collecting the creatures whose screen
// position lies in a dragged rectangle (with the player's group, playable
// and living tests of each creature inside) over 1,016 creatures (eight
// passes over a full creature table of 127, half of them the player's,
// spread over the 1024 x 768 screen; the rectangle holds about a quarter of
// them), against a plain scan of 1,016 creature records (the same records,
// eight times) that only tests the screen position. Goal: at most 2.
//
//   ./bench/bench_selection_bench
#include "bench/bench_util.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/selection.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int32_t kPasses = 8;
constexpr int32_t kRecords = kCreatureCapacity * kPasses; // 1,016
// The dragged rectangle: half the screen's width and height.
constexpr int32_t kX0 = 256, kX1 = 768, kY0 = 192, kY1 = 576;

struct Table {
    Table()
    {
        arena = std::make_unique<CZArenaState>();
        ResetCreatureTables();
        GameState().m_playable_brood = 0;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> sx(0, 1023), sy(0, 767);
        g_CreatureGroupCount = 4;
        g_CreatureGroups[0].player = 1;
        g_CreatureGroups[2].player = 1;
        for (int32_t i = 0; i < kCreatureCapacity; ++i) {
            QEL_PERS& p = GameState().m_pers[i];
            p.Reset();
            p.type = 4;
            p.brood = i % 2 ? 11 : 0;
            p.params[PARAM_LIFE] = 50.0f;
            p.params[PARAM_WOUND] = 1.0f;
            arena->AddArenaPers(i);
            auto c = std::make_unique<CZCreatureController>(0);
            c->m_person = i;
            CreatureRecord& r = g_Creatures[i];
            r.controller = c.get();
            r.alive = 1;
            r.screen_x = sx(rng);
            r.screen_y = sy(rng);
            controllers.push_back(std::move(c));
            // Four groups of at most 32: 0 and 2 the player's, 1 and 3 not.
            AddCreatureToGroup((i % 2) + 2 * (i / 64), i);
        }
        g_CreatureCount = kCreatureCapacity;

    }
    ~Table()
    {
        ResetCreatureTables();
        for (int32_t i = 0; i < kCreatureCapacity; ++i)
            GameState().m_pers[i].Reset();
    }
    std::unique_ptr<CZArenaState> arena;
    std::vector<std::unique_ptr<CZCreatureController>> controllers;
};

Table& Shared()
{
    static Table t;
    return t;
}

void BM_CollectInScreenRect(benchmark::State& state)
{
    Shared();
    int32_t out[kCreatureCapacity];
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < kPasses; ++k) {
            const int32_t n = CollectCreaturesInScreenRect(kX0, kX1, kY0, kY1, out);
            benchmark::DoNotOptimize(out);
            found += n;
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_CollectInScreenRect);

void BM_PlainScreenScan(benchmark::State& state)
{
    Shared();
    std::vector<int32_t> out(static_cast<size_t>(kRecords));
    int64_t found = 0;
    for (auto _ : state) {
        int32_t n = 0;
        for (int32_t k = 0; k < kPasses; ++k)
            for (int32_t i = 0; i < kCreatureCapacity; ++i) {
                const CreatureRecord& r = g_Creatures[i];
                if (r.screen_x >= kX0 && r.screen_x <= kX1 && r.screen_y >= kY0 && r.screen_y <= kY1)
                    out[size_t(n++)] = i;
            }
        benchmark::DoNotOptimize(out.data());
        found += n;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_PlainScreenScan);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override { PrintRatio("BM_CollectInScreenRect", "BM_PlainScreenScan", 24); }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
