// One arena frame of magic: UpdateMagics advancing a full pool of 128
// running magics (each with four effects on its caster's and its target's
// parameters) by 20 ms of game time, two 10-ms steps, against a reference of
// one millisecond of wall time spun out in the same run. The ratio is printed
// at the end (goal 0.2 or less).

#include "bench/bench_util.h"
#include "core/log.h"
#include "game/battle/battle_types.h"
#include "game/battle/magic.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<CZArenaState> g_arena;

void Prepare()
{
    SetLogEcho(false);
    ResetMagics();
    ResetMagicTables();
    ResetCreatureTables();
    if (!g_arena)
        g_arena = std::make_unique<CZArenaState>();
    g_arena->m_arena_pers_count = 0;
    g_GameRules.feeding[2].mind = 1.0f;
    for (int32_t i = 0; i < 64; ++i) {
        QEL_PERS& p = GameState().m_pers[i];
        p.Construct();
        p.type = 0;
        p.brood = i % 5;
        p.feeding_level = 2;
        p.params[PARAM_LIFE] = 50.0f;
        p.params[PARAM_MIND] = 40.0f;
        p.params[4] = 1.0f;
        p.params[PARAM_WOUND] = 1.0f;
        p.params[PARAM_WEARINESS] = 1.0f;
        g_arena->AddArenaPers(i);
        g_Creatures[i].pos = vec3_t(float(i) * 10.0f, 0.0f, 0.0f);
        g_Creatures[i].alive = 1;
    }
    g_CreatureCount = 64;
    // Four definitions of four effects each: multipliers and base values,
    // every operator.
    for (int32_t d = 0; d < 4; ++d) {
        MagicDef& m = g_MagicDefs[d];
        m.Reset();
        std::snprintf(m.name, sizeof m.name, "bench_%d", d);
        m.delay = 0;
        m.time = 1 << 30;
        m.effects[0] = {PARAM_SPEED, MAGIC_TARGET_SELECTED, 0.0f, 1.001f, MAGIC_OP_MUL, 0};
        m.effects[1] = {PARAM_WOUND, MAGIC_TARGET_MAGICIAN, 0.0f, 0.0001f, MAGIC_OP_ADD, 1};
        m.effects[2] = {PARAM_DEFENCE, MAGIC_TARGET_SELECTED, 0.0f, 0.999f, MAGIC_OP_DIV, 0};
        m.effects[3] = {PARAM_WEARINESS, MAGIC_TARGET_MAGICIAN, 0.0f, 0.0001f, MAGIC_OP_SUB, 1};
        m.effect_count = 4;
    }
    g_MagicDefCount = 4;
    for (int32_t s = 0; s < kActiveMagicCapacity; ++s) {
        ActiveMagic& a = g_ActiveMagics[s];
        a.caster = s % 64;
        a.target = (s + 1) % 64;
        a.magic = s % 4;
        a.start = 0;
        // Effect objects stand aside here: the step's own work is measured.
        a.state = MAGIC_STATE_FX;
        a.fx = kNullHandle;
    }
    g_ActiveMagicCount = kActiveMagicCapacity;
}

void BM_UpdateMagics128(benchmark::State& state)
{
    Prepare();
    uint32_t now = 1000;
    UpdateMagicsAt(now);
    for (auto _ : state) {
        now += 20;
        UpdateMagicsAt(now);
        benchmark::DoNotOptimize(g_ActiveMagics[0].state);
    }
    if (g_ActiveMagicCount != kActiveMagicCapacity)
        state.SkipWithError("the pool did not stay full");
}
BENCHMARK(BM_UpdateMagics128)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The reference: one millisecond of wall time, spun.
void BM_OneMillisecond(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto end = Clock::now() + std::chrono::milliseconds(1);
        while (Clock::now() < end)
            benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OneMillisecond)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_UpdateMagics128/min_time:1.000", "BM_OneMillisecond/min_time:1.000", 34);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
