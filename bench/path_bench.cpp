// The grid path finder against a textbook A* (binary heap, octile estimate,
// steps of 10 and 14, the same depth limit) on a 256 x 256 map with clustered
// obstacles: 1,000 static searches; 1,000 dynamic searches among 100 agents
// (the textbook search gets the same agent squares as obstacles, marked the
// same way for every query); and the clearance map of the whole grid, against
// a plain two-pass chamfer distance transform for scale. And a replan of a
// whole crowd (each agent flags the others' squares and searches), 64 agents
// against 8: linear would be 8x the searches plus the flagging, which grows
// with the square of the crowd.
#include "bench/bench_util.h"
#include "game/path/path_grid.h"
#include "game/path/tests/path_test_maps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace path_test;

namespace {

constexpr int kSize = 256;
constexpr int kQueries = 1000;
constexpr int kAgents = 100;

const std::vector<uint8_t>& Map()
{
    static const std::vector<uint8_t> map = ClusteredMap(kSize, kSize, 77, 90);
    return map;
}

struct Query {
    int start, goal;
};

// Pairs of walkable cells at most 40 cells apart in x and y.
const std::vector<Query>& Queries()
{
    static const std::vector<Query> queries = [] {
        std::vector<Query> q;
        Lcg rng(3);
        while (int(q.size()) < kQueries) {
            const int sx = rng.Below(kSize), sy = rng.Below(kSize);
            const int fx = std::clamp(sx + rng.Below(81) - 40, 0, kSize - 1);
            const int fy = std::clamp(sy + rng.Below(81) - 40, 0, kSize - 1);
            const int s = sy * kSize + sx, g = fy * kSize + fx;
            if (Map()[size_t(s)] && Map()[size_t(g)] && s != g)
                q.push_back({s, g});
        }
        return q;
    }();
    return queries;
}

vec3_t Centre(int cell) { return CellCentre(cell % kSize, cell / kSize); }

// For each dynamic query: the other agents' cells and radii.
struct Crowd {
    int cell[kAgents];
    int radius[kAgents];
};

const std::vector<Crowd>& Crowds()
{
    static const std::vector<Crowd> crowds = [] {
        std::vector<Crowd> c(static_cast<size_t>(kQueries));
        Lcg rng(5);
        for (int q = 0; q < kQueries; ++q) {
            c[size_t(q)].cell[0] = Queries()[size_t(q)].start;
            c[size_t(q)].radius[0] = 0;
            for (int a = 1; a < kAgents; ++a) {
                c[size_t(q)].cell[a] = rng.Below(kSize * kSize);
                c[size_t(q)].radius[a] = 1 + rng.Below(2);
            }
        }
        return c;
    }();
    return crowds;
}

void BM_FindStaticPath(benchmark::State& state)
{
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, Map(), false);
    grid.SetLogSink([](const char*) {});
    int found = 0;
    for (auto _ : state)
        for (const Query& q : Queries())
            found += grid.FindStaticPath(Centre(q.start), Centre(q.goal), 1) >= 0;
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_TextbookAStar(benchmark::State& state)
{
    std::vector<int32_t> values(Map().begin(), Map().end());
    TextbookAStar search(kSize, kSize, values.data());
    int found = 0;
    for (auto _ : state)
        for (const Query& q : Queries())
            found += search.Search(q.start, q.goal, 1, CZPathGrid::kStaticDepthLimit) >= 0;
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_FindDynamicPath100Agents(benchmark::State& state)
{
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, Map(), true);
    grid.SetLogSink([](const char*) {});
    int found = 0;
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            const Crowd& c = Crowds()[size_t(q)];
            for (int a = 0; a < kAgents; ++a)
                grid.SetAgentPosition(a, Centre(c.cell[a]), c.radius[a]);
            grid.FlagAgentAreas(0);
            found += grid.FindDynamicPath(grid.Agent(0)->cell, Centre(Queries()[size_t(q)].goal), 1) >= 0;
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_TextbookAStar100Agents(benchmark::State& state)
{
    std::vector<int32_t> values(Map().size());
    TextbookAStar search(kSize, kSize, values.data());
    int found = 0;
    for (auto _ : state) {
        for (int q = 0; q < kQueries; ++q) {
            const Crowd& c = Crowds()[size_t(q)];
            std::copy(Map().begin(), Map().end(), values.begin());
            for (int a = 1; a < kAgents; ++a) {
                const int cx = c.cell[a] % kSize, cy = c.cell[a] / kSize, r = c.radius[a];
                for (int y = std::max(0, cy - r); y <= std::min(kSize - 1, cy + r); ++y)
                    for (int x = std::max(0, cx - r); x <= std::min(kSize - 1, cx + r); ++x)
                        values[size_t(y * kSize + x)] = 0;
            }
            const int start = c.cell[0], goal = Queries()[size_t(q)].goal;
            if (values[size_t(start)] && values[size_t(goal)])
                found += search.Search(start, goal, 1, CZPathGrid::kDynamicDepthLimit) >= 0;
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

// Every agent of a crowd of `state.range(0)` replans once, in turn: it
// flags the others' squares (radii 2 and 3 around its own 2) and searches
// to a goal 40 cells away at most.
void BM_CrowdReplan(benchmark::State& state)
{
    const int agents = int(state.range(0));
    CZPathGrid grid;
    FillGrid(grid, kSize, kSize, Map(), true);
    grid.ComputePreMap();
    grid.SetLogSink([](const char*) {});
    Lcg rng(11);
    std::vector<int> goals;
    for (int a = 0; a < agents; ++a) {
        const Query& q = Queries()[size_t(a)];
        grid.SetAgentPosition(a, Centre(q.start), 2 + rng.Below(2));
        goals.push_back(q.goal);
    }
    int found = 0;
    for (auto _ : state)
        for (int a = 0; a < agents; ++a) {
            grid.FlagAgentAreas(a);
            found += grid.FindDynamicPath(grid.Agent(a)->cell, Centre(goals[size_t(a)]), 1) >= 0;
        }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_ComputePreMap(benchmark::State& state)
{
    CZPathGrid grid;
    for (auto _ : state) {
        state.PauseTiming();
        FillGrid(grid, kSize, kSize, Map(), true);
        state.ResumeTiming();
        grid.ComputePreMap();
        benchmark::DoNotOptimize(grid.Cells());
    }
}

void BM_ChamferDistance(benchmark::State& state)
{
    std::vector<int32_t> d(Map().size());
    for (auto _ : state) {
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = Map()[i] ? 10000 : 0;
        auto relax = [&](int x, int y, int nx, int ny) {
            if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize)
                d[size_t(y * kSize + x)] = std::min(d[size_t(y * kSize + x)], d[size_t(ny * kSize + nx)] + 1);
        };
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                relax(x, y, x - 1, y);
                relax(x, y, x, y - 1);
                relax(x, y, x - 1, y - 1);
                relax(x, y, x + 1, y - 1);
            }
        for (int y = kSize - 1; y >= 0; --y)
            for (int x = kSize - 1; x >= 0; --x) {
                relax(x, y, x + 1, y);
                relax(x, y, x, y + 1);
                relax(x, y, x + 1, y + 1);
                relax(x, y, x - 1, y + 1);
            }
        benchmark::DoNotOptimize(d.data());
    }
}

BENCHMARK(BM_FindStaticPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookAStar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDynamicPath100Agents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookAStar100Agents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdReplan)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputePreMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChamferDistance)->Unit(benchmark::kMillisecond);

class PathRatios : public RatioReporter {
    void PrintRatios() override
    {
        std::printf("\n");
        PrintRatio("BM_FindStaticPath", "BM_TextbookAStar", 27);
        PrintRatio("BM_FindDynamicPath100Agents", "BM_TextbookAStar100Agents", 27);
        PrintRatio("BM_CrowdReplan/64", "BM_CrowdReplan/8", 27);
        PrintRatio("BM_ComputePreMap", "BM_ChamferDistance", 27);
    }
};

} // namespace

int main(int argc, char** argv)
{
    PathRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
