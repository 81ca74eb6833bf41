// The animals' AI on an arena: one AI tick of 64 wolves in two packs that
// hunt each other (each tick decides, plans its path round the other
// creatures on the arena grid and follows it) against 64 path searches
// alone between the same places on the same grid (each as the creatures
// plan it: the others flagged as obstacles, then the dynamic search). Both
// on a 256 x 256 grid of 10-unit cells with a ring of rock in the middle.
// The ratio is printed at the end (a report; no goal). And a battle frame
// of 40 human fighters in two tribes at war against the same 40 persons of
// one tribe standing idle (goal 1.25 or less).
//
//   ./bench/bench_battle_bench

#include "bench/bench_util.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "game/battle/animal_controller.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/human_controller.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kGrid = 256;
constexpr float kCell = 10.0f;
constexpr int32_t kAnimals = 64;
constexpr int32_t kHumans = 40;

// A ring of rock round the middle with a gap, the border blocked; the
// clearance of open cells is 5.
void MakeGrid()
{
    CZPathGrid& grid = ArenaPathGrid();
    grid.Resize(kGrid, kGrid, vec3_t(0, 0, 0), vec3_t(kGrid * kCell, kGrid * kCell, 1), true);
    for (int32_t y = 0; y < kGrid; ++y)
        for (int32_t x = 0; x < kGrid; ++x) {
            const float dx = float(x) - kGrid / 2.0f, dy = float(y) - kGrid / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r > 60.0f && r < 70.0f && !(dy < 0 && std::fabs(dx) < 12.0f);
            const bool border = x == 0 || y == 0 || x == kGrid - 1 || y == kGrid - 1;
            grid.Cells()[y * kGrid + x].clearance = ring || border ? 0 : 5;
        }
}

// Where animal i stands: the two packs on either side of the ring.
vec3_t Place(int32_t i)
{
    const int32_t pack = i % 2, k = i / 2;
    const float x = pack ? 400.0f + float(k % 8) * 60.0f : 2100.0f + float(k % 8) * 40.0f;
    const float y = 500.0f + float(k / 8) * 220.0f;
    return vec3_t(x, y, 0.0f);
}

struct Arena {
    // `humans`: 40 persons with the human controller instead of the wolves,
    // in two tribes at war (`fighting`) or all of one tribe (idle).
    explicit Arena(bool humans = false, bool fighting = true)
    {
        SetLogEcho(false);
        g_Scene = &scene;
        ResetCreatureTables();
        GameState().ClearState();
        GameState().SetActiveState(2);
        MakeGrid();
        const int32_t count = humans ? kHumans : kAnimals;
        for (int32_t i = 0; i < count; ++i) {
            auto* o = new CZGameObject;
            o->SetName(humans ? "05Warrior" : "04Wolf");
            o->SetBoneCount(1);
            o->bones[0].position = Place(i);
            o->bones[0].radius = 12.0f;
            CZCreatureController* c = humans ? static_cast<CZCreatureController*>(new CZHumanController)
                                             : static_cast<CZCreatureController*>(new CZAnimalController);
            c->SetOwner(o);
            o->controller = c;
            const int32_t p = GameState().CreatePers(humans ? PERS_WARRIOR_3 : PERS_WOLF, 0, 0);
            if (QEL_PERS* pers = GameState().Person(p)) {
                pers->SetPersParam(PARAM_SIZE, 2.0f);
                pers->SetPersParam(PARAM_LIFE, 1.0e6f);
                pers->SetPersParam(PARAM_VIEW, 3000.0f);
                if (humans)
                    pers->SetPersBrood(fighting ? i % 2 : 0);
                else
                    pers->SetPersBrood(i % 2 ? 14 : 13);
            }
            c->m_person = p;
            scene.Add(o, ADD_DYNAMIC);
            message m = MakeMessage(o->Handle(), EM_CREATE);
            c->HandleMessage(&m);
            if (c->m_index >= 0)
                ArenaPathGrid().SetAgentPosition(c->m_index, Place(i), 2);
            creatures.push_back(c);
        }
        // Two packs, each the enemy of the other.
        for (int32_t g = 0; g < 2; ++g) {
            CreatureGroup& group = g_CreatureGroups[g];
            group.count = 0;
            for (int32_t i = g; i < count; i += 2)
                group.members[group.count++] = i;
        }
        g_CreatureGroupCount = 2;
        const int32_t between = fighting ? -1 : 1;
        g_GroupRelation[0][1] = g_GroupRelation[1][0] = between;
        g_GroupRelation[0][0] = g_GroupRelation[1][1] = 1;
    }
    ~Arena()
    {
        scene.DeleteAllObjects();
        ResetCreatureTables();
        ArenaPathGrid().FreePathArrays();
        GameState().ClearState();
        g_Scene = nullptr;
    }
    CZScene scene;
    std::vector<CZCreatureController*> creatures;
};

// One tick of every creature: the EM_TIME of its AI and controller.
void Tick(Arena& arena, int32_t tick)
{
    for (CZCreatureController* c : arena.creatures) {
        message m = MakeMessage(c->owner->Handle(), EM_TIME, 0, 1000000 + tick);
        c->HandleMessage(&m);
    }
}

void BM_AnimalAiTick64(benchmark::State& state)
{
    Arena arena;
    EngineRandSeed(7);
    int32_t tick = 0;
    for (auto _ : state) {
        Tick(arena, tick++);
        benchmark::DoNotOptimize(g_Creatures[0].pos);
    }
}
BENCHMARK(BM_AnimalAiTick64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The reference: a path search of every animal to an animal of the other
// pack, each as a creature plans it.
void BM_PathSearch64(benchmark::State& state)
{
    Arena arena;
    CZPathGrid& grid = ArenaPathGrid();
    for (auto _ : state) {
        for (int32_t i = 0; i < kAnimals; ++i) {
            grid.FlagAgentAreas(i);
            benchmark::DoNotOptimize(grid.FindDynamicPath(Place(i), Place((i + 17) % kAnimals), 2));
        }
    }
}
BENCHMARK(BM_PathSearch64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A battle frame of 40 fighters (the AI, the controller's tick and its
// order) in two tribes at war, against the same 40 persons of one tribe
// standing idle. Headless: no drawing, no animation.
void BM_Frame40Fighters(benchmark::State& state)
{
    Arena arena(true, true);
    EngineRandSeed(7);
    int32_t tick = 0;
    for (auto _ : state)
        Tick(arena, tick++);
}
BENCHMARK(BM_Frame40Fighters)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_Frame40Idle(benchmark::State& state)
{
    Arena arena(true, false);
    EngineRandSeed(7);
    int32_t tick = 0;
    for (auto _ : state)
        Tick(arena, tick++);
}
BENCHMARK(BM_Frame40Idle)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_AnimalAiTick64/min_time:1.000", "BM_PathSearch64/min_time:1.000", 32);
        PrintRatio("BM_Frame40Fighters/min_time:1.000", "BM_Frame40Idle/min_time:1.000", 32);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
