// The global map's world step against its time budget. One world step runs
// per 18 ms of game time while the map is shown: the cell owners are
// recounted from every person and the world tick runs (the clock, the event
// signs, the half-day gathering, meals and regrowth when due, the parties).
// The benchmark fills all 1,024 person records (a third of them the
// player's, spread over the map, the rest the other tribes'), with the
// half-day and two-day work falling due as the clock runs, and compares one
// step with 18 ms of busy CPU time measured in the same run. The goal is a
// ratio of 0.05 or less.

#include "bench/bench_util.h"
#include "core/log.h"
#include "core/random.h"
#include "game/map/map_refresh.h"
#include "game/map/parties.h"
#include "game/map/world_tick.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Setup()
{
    SetLogEcho(false);
    EngineRandSeed(7);
    for (int32_t l = 0; l < 11; ++l) {
        ArenaKind& a = g_GameRules.arenas[l];
        a.pass = l == 7 ? 0 : 1;
        a.fish_population = a.root_population = a.berry_population = a.meat_population = 2000;
    }
    const float levels[4] = {0.0f, 20.0f, 40.0f, 70.0f};
    for (int32_t k = 0; k < 4; ++k)
        g_GameRules.feeding[k].value = levels[k];
    g_GameRules.feeding_count = 4;
    for (int32_t t = 0; t < 8; ++t) {
        CharacterType& c = g_GameRules.characters[t];
        c.meat_gathering = c.fish_gathering = c.berry_gathering = c.root_gathering = 0.5f;
    }

    CZGameState& gs = GameState();
    gs.m_playable_brood = 0;
    std::memset(static_cast<void*>(gs.m_pers), 0xFF, sizeof gs.m_pers);
    gs.m_char_count = 0;
    for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 0; y < 16; ++y) {
            ItemStore& s = *gs.CellResources(x, y);
            s.level_id = (x == 0 || y == 0 || x == 15 || y == 15) ? 7 : (x + y) % 7;
            s.fish_population = s.root_population = s.berry_population = s.meat_population = 1000;
        }
    for (int32_t& e : gs.m_cell_events)
        e = -1;
    gs.m_event_count = 0;
    gs.m_queue.ClearGameEventQueue();
    gs.m_parties.ConstructPartyArray();
    for (GameDate& d : gs.m_dates)
        d = GameDate{};
    for (float& s : gs.m_stocks)
        s = 1.0e7f;
    std::memset(gs.m_tribe_flags, 0, sizeof gs.m_tribe_flags);
    ResetCellOwners();
    for (int32_t i = 0; i < CHARACTERS_MAX; ++i) {
        const int32_t brood = i % 3 == 0 ? 0 : 1 + i % 4;
        const int32_t p = gs.CreatePers(i % 8, 1 + i % 14, 1 + (i / 14) % 14);
        if (p < 0)
            break;
        gs.m_pers[p].brood = brood;
        gs.m_pers[p].map_state = 2;
        gs.m_pers[p].SetPersParam(PARAM_LIFE, 50.0f);
    }
    // No cave is taken: the other tribes keep their persons.
    for (int32_t& f : gs.m_tribe_flags)
        f = 1;
    gs.SetActiveState(STATE_GLOBAL_MAP);
    CZPathGrid& grid = GlobalMapPathGrid();
    grid.Resize(16, 16, vec3_t(7.0f - 3181.0f, -6.0f - 3181.0f, 1.0f), vec3_t(6362.0f, 6362.0f, 1.0f), false);
    for (int32_t c = 0; c < 256; ++c)
        grid.Cell(c)->clearance = 1;
}

void BM_WorldStep1024(benchmark::State& state)
{
    Setup();
    CZGameState& gs = GameState();
    for (auto _ : state) {
        WorldStep();
        // What the tick queued (lessons the map would show) is taken away.
        gs.m_queue.ClearGameEventQueue();
        gs.SetActiveState(STATE_GLOBAL_MAP);
    }
    int32_t living = 0;
    for (const QEL_PERS& p : gs.m_pers)
        living += p.type != -1;
    state.counters["persons"] = living;
    state.counters["month"] = gs.m_dates[CLOCK_NOW].month;
}
BENCHMARK(BM_WorldStep1024);

// 18 ms of busy CPU time: the world step's budget.
void BM_WorldStepBudget(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(18))
            benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WorldStepBudget);

// The ratio is far below two decimals: printed with six.
class WorldRatios : public RatioReporter {
protected:
    void PrintRatios() override { PrintRatio("BM_WorldStep1024", "BM_WorldStepBudget", 20, 6); }
};

} // namespace

int main(int argc, char** argv)
{
    WorldRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
