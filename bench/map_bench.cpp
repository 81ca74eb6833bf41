// The global map's party step against its time budget. One world step runs
// per 18 ms of frame time while the map is shown; the benchmark moves 64
// parties of the player one tick along long routes over an open 16 x 16
// grid (no figures, owners or events, so every party walks) and compares
// that with 18 ms of busy CPU time measured in the same run. The goal is a
// ratio of 0.01 or less.

#include "bench/bench_util.h"
#include "core/log.h"
#include "game/map/parties.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <cstring>

namespace {

void SendAll()
{
    CZGameState& gs = GameState();
    gs.m_parties.ConstructPartyArray();
    gs.m_queue.ClearGameEventQueue();
    for (int32_t i = 0; i < kPartyCapacity; ++i) {
        const int32_t row = i % 16;
        const int32_t person = i;
        CreateParty(gs.m_parties, person, 1, row);
        SetPartyDestination(gs.m_parties, MapCellCentre(14, (row + 5) % 16));
        SendCurrentParty(gs.m_parties);
    }
}

void Setup()
{
    SetLogEcho(false);
    for (int32_t l = 0; l < 11; ++l)
        g_GameRules.arenas[l].pass = 1;
    CZGameState& gs = GameState();
    gs.m_playable_brood = 0;
    std::memset(static_cast<void*>(gs.m_pers), 0xFF, sizeof gs.m_pers);
    gs.m_char_count = 0;
    for (ItemStore& s : gs.m_cells)
        s.level_id = 0;
    for (int32_t& e : gs.m_cell_events)
        e = -1;
    gs.m_event_count = 0;
    ResetCellOwners();
    for (int32_t i = 0; i < kPartyCapacity; ++i) {
        const int32_t p = gs.CreatePers(2, 1, i % 16);
        gs.m_pers[p].brood = 0;
    }
    CZPathGrid& grid = GlobalMapPathGrid();
    grid.Resize(16, 16, vec3_t(7.0f - 3181.0f, -6.0f - 3181.0f, 1.0f), vec3_t(6362.0f, 6362.0f, 1.0f), false);
    for (int32_t c = 0; c < 256; ++c)
        grid.Cell(c)->clearance = 1;
    SendAll();
}

void BM_PartyStep64(benchmark::State& state)
{
    Setup();
    int32_t ticks = 0;
    for (auto _ : state) {
        UpdatePartyOnMap();
        if (++ticks == 4000) { // well before any party arrives
            state.PauseTiming();
            SendAll();
            ticks = 0;
            state.ResumeTiming();
        }
    }
    int32_t moving = 0;
    for (const CZParty& p : GameState().m_parties.parties)
        moving += p.moving;
    state.counters["moving"] = moving;
}
BENCHMARK(BM_PartyStep64);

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
class MapRatios : public RatioReporter {
protected:
    void PrintRatios() override { PrintRatio("BM_PartyStep64", "BM_WorldStepBudget", 20, 6); }
};

} // namespace

int main(int argc, char** argv)
{
    MapRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
