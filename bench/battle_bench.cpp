// The animals' AI on an arena: one AI tick of 64 wolves in two packs that
// hunt each other (each tick decides, plans its path round the other
// creatures on the arena grid and follows it) against 64 path searches
// alone between the same places on the same grid (each as the creatures
// plan it: the others flagged as obstacles, then the dynamic search). Both
// on a 256 x 256 grid of 10-unit cells with a ring of rock in the middle.
// The ratio is printed at the end (a report; no goal). And a battle frame
// of 40 human fighters in two tribes at war against the same 40 persons of
// one tribe standing idle (goal 1.25 or less). And the arena build: loading
// an arena level (the sample's creature pool from "battle_creatures.xml",
// the cave floor and a 256 x 256 path grid) and building a 64-character
// story on it with SPrepare, against loading the same level alone (goal 1.5
// or less). The level and story are written to a temporary folder; the pool
// models come from the staged base folder (build/base, next to bench/), on
// the display's GL (the models' textures).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_battle_bench

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "core/vfs.h"
#include "duravo/animation/animation.h"
#include "duravo/models/models.h"
#include "duravo/room_set.h"
#include "duravo/scene_loader.h"
#include "game/battle/animal_controller.h"
#include "game/battle/arena_build.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/human_controller.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/rules/params_reader.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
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

// Where fighter i stands in a melee: the two tribes mixed on a lattice of
// 50 units, eight a row, each fighter's neighbours of the other tribe.
vec3_t MeleePlace(int32_t i)
{
    const int32_t row = i / 8, column = i % 8;
    return vec3_t(400.0f + float(column) * 50.0f + float(row % 2) * 25.0f, 500.0f + float(row) * 50.0f, 0.0f);
}

struct Arena {
    // `humans`: `count` persons with the human controller instead of the
    // wolves, in two tribes at war (`fighting`) or all of one tribe (idle).
    // Each person is in the arena's list under its creature index. `melee`:
    // the fighters stand mixed (MeleePlace).
    explicit Arena(bool humans = false, bool fighting = true, int32_t count = 0, bool melee = false)
    {
        auto place = [melee](int32_t i) { return melee ? MeleePlace(i) : Place(i); };
        SetLogEcho(false);
        g_Scene = &scene;
        ResetCreatureTables();
        GameState().ClearState();
        GameState().SetActiveState(2);
        MakeGrid();
        if (CZArenaState* a = ArenaState())
            a->m_arena_pers_count = 0;
        if (count <= 0)
            count = humans ? kHumans : kAnimals;
        for (int32_t i = 0; i < count; ++i) {
            auto* o = new CZGameObject;
            o->SetName(humans ? "05Warrior" : "04Wolf");
            o->SetBoneCount(1);
            o->bones[0].position = place(i);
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
            if (CZArenaState* a = ArenaState())
                a->AddArenaPers(p);
            scene.Add(o, ADD_DYNAMIC);
            message m = MakeMessage(o->Handle(), EM_CREATE);
            c->HandleMessage(&m);
            if (c->m_index >= 0)
                ArenaPathGrid().SetAgentPosition(c->m_index, place(i), 2);
            creatures.push_back(c);
        }
        // Two packs, each the enemy of the other.
        for (int32_t g = 0; g < 2; ++g) {
            CreatureGroup& group = g_CreatureGroups[g];
            group.count = 0;
            for (int32_t i = g; i < count; i += 2)
                AddCreatureToGroup(g, i);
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

// How a battle frame grows with the fighters: 8 against 64, in two tribes at
// war (linear growth would make the larger 8 times the smaller). The game
// time stands still, so no fighter's awareness time (a minute or two after
// its creation) passes: each tick every fighter looks for the nearest enemy
// it sees or hears, and looks at every enemy while it perceives none.
void BM_FrameFighters(benchmark::State& state)
{
    Arena arena(true, true, int32_t(state.range(0)));
    EngineRandSeed(7);
    int32_t tick = 0;
    for (auto _ : state)
        Tick(arena, tick++);
}
BENCHMARK(BM_FrameFighters)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same in a melee: the tribes mixed (MeleePlace). The fighters of the
// player's tribe notice the enemies next to them and attack; the others
// notice none and look over every enemy within their reach, which at this
// density holds most of a 64-fighter melee (a report; no goal).
void BM_FrameMelee(benchmark::State& state)
{
    Arena arena(true, true, int32_t(state.range(0)), true);
    EngineRandSeed(7);
    int32_t tick = 0;
    for (auto _ : state)
        Tick(arena, tick++);
}
BENCHMARK(BM_FrameMelee)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The arena build. The level, as the sample's arena levels: the magic
// effects, the battle pool, the creature pool and the tribe marks, one room
// and the cave floor (for the fences' and persons' ground rays), then a path
// grid of 256 x 256 cells of 10 units over the floor, all open but the
// border (as a level's script loads its path map). The story: 32 people of the player's tribe, four of
// each of the eight human types, against 32 animals, six or seven of each of
// the five animal types, each side round its place.
constexpr int32_t kStoryCharacters = 64;
constexpr float kArenaOrigin = -1280.0f;

std::string LevelText()
{
    return R"(<scene>
  <includes>
    <include name="magic_fx.xml"/>
    <include name="battle_pool.xml"/>
    <include name="battle_creatures.xml"/>
    <include name="tribe_marks.xml"/>
  </includes>
  <resources><PATH path=".\\sounds\\"/></resources>
  <area_objects>
    <room id="1" snd_env="0"><frustum>
      <plane1 a="1" b="0" c="0" d="4000"/><plane2 a="-1" b="0" c="0" d="4000"/>
      <plane3 a="0" b="1" c="0" d="4000"/><plane4 a="0" b="-1" c="0" d="4000"/>
      <plane5 a="0" b="0" c="1" d="4000"/><plane6 a="0" b="0" c="-1" d="4000"/>
    </frustum></room>
  </area_objects>
  <static_objects>
    <object name="ground_cave" UID="10001" superclass="geometry" class="undestructible" room="1" selectable="1">
      <position owner_bone_id="0" bonecount="1"><bones>
        <bone bone_id="0" parent_bone_id="-1" radius="2600"><position x="0" y="0" z="0"/>
          <center x="0" y="0" z="100"/><bbox x="1800" y="1800" z="130"/></bone>
      </bones></position>
      <lod3 meatname="meshes\cave_floor.meat3" fardistance="20000"/>
    </object>
  </static_objects>
</scene>
)";
}

std::string StoryText()
{
    static const char* const kPeople[8] = {"shaman_1", "shaman_2", "warrior_1", "warrior_2",
                                           "warrior_3", "warrior_4", "woman_1", "woman_2"};
    static const char* const kAnimals[5][2] = {
        {"deer", "deers"}, {"leopard", "leopards"}, {"bear", "bears"}, {"wolf", "wolfs"}, {"mamont", "mamonts"}};
    std::string s = R"(<root>
  <main att_table="hunt" drop_factor="100"/>
  <spawn_places name="player_place" x="0.3" y="0.5" radius="500"/>
  <spawn_places name="enemy_place" x="0.7" y="0.5" radius="500"/>
)";
    for (int32_t i = 0; i < kStoryCharacters / 2; ++i)
        s += std::string("  <characters name=\"") + kPeople[i % 8] +
             "\" brood=\"playable\" place=\"player_place\" mood=\"attack\"><weapons name=\"Дубина\" skill=\"good\" "
             "material=\"wood\"/></characters>\n";
    for (int32_t i = 0; i < kStoryCharacters / 2; ++i)
        s += std::string("  <characters name=\"") + kAnimals[i % 5][0] + "\" brood=\"" + kAnimals[i % 5][1] +
             "\" place=\"enemy_place\" mood=\"attack\" condition_to_win=\"dead\"/>\n";
    return s + "</root>\n";
}

void MakeArenaGrid()
{
    CZPathGrid& grid = ArenaPathGrid();
    grid.Resize(kGrid, kGrid, vec3_t(kArenaOrigin, kArenaOrigin, 0), vec3_t(kGrid * kCell, kGrid * kCell, 1), true);
    for (int32_t y = 0; y < kGrid; ++y)
        for (int32_t x = 0; x < kGrid; ++x) {
            const bool border = x == 0 || y == 0 || x == kGrid - 1 || y == kGrid - 1;
            grid.Cells()[y * kGrid + x].clearance = border ? 0 : 5;
        }
}

// The process's set-up, once: the renderer's window on the staged sample
// folder (the models' textures need GL), the model, animation, loader and
// battle services, the rules, and a temporary folder with the story as a
// file source.
struct ArenaBuildWorld {
    ArenaBuildWorld()
    {
        InstallModels();
        InstallAnimation();
        window = OpenRendererBenchWindow("QelBattleBench", "battle bench", 640, 480, false);
        if (!window.ready)
            return;
        // The scene files' resource paths are relative, as the game's, to
        // the base folder.
        std::error_code ec;
        std::filesystem::current_path(g_Console.ProgramFolder() + "/../base", ec);
        InstallRoomScenePorts();
        InstallSceneLoader();
        RegisterBattleControllers();
        LoadGameParams();
        folder = std::filesystem::temp_directory_path() / ("qel_b2bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "b2_story.xml", std::ios::binary) << StoryText();
        AddPathSource((folder.string() + "/").c_str());
        level = LevelText();
    }
    ~ArenaBuildWorld()
    {
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    BenchWindow window;
    std::filesystem::path folder;
    std::string level;
};

bool g_WorldMade = false;

ArenaBuildWorld& BuildWorld()
{
    static ArenaBuildWorld* world = [] {
        g_WorldMade = true;
        return new ArenaBuildWorld;
    }();
    return *world;
}

// Empties what a load and a build leave: the scene, the creatures, the grid,
// the persons and the arena's list.
void ClearArena(CZScene& scene)
{
    scene.DeleteAllObjects();
    ResetCreatureTables();
    ArenaPathGrid().FreePathArrays();
    GameState().ClearState();
    if (CZArenaState* a = ArenaState()) {
        a->m_arena_pers_count = 0;
        a->m_character_count = 0;
        a->m_spawn_place_count = 0;
    }
}

void LoadArena(benchmark::State& state, bool build)
{
    ArenaBuildWorld& world = BuildWorld();
    if (!world.window.ready) {
        state.SkipWithError("no renderer (is DISPLAY set, is the sample data built?)");
        return;
    }
    CZScene scene;
    g_Scene = &scene;
    int64_t persons = 0, objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearArena(scene);
        g_GameTime = 1000;
        state.ResumeTiming();
        g_InitialLoad = 0;
        SceneLoadLevelText(scene, "b2_level.xml", world.level);
        MakeArenaGrid();
        if (build)
            SPrepare("b2_story.xml");
        state.PauseTiming();
        persons = ArenaState() ? ArenaState()->ArenaPersCount() : 0;
        objects = scene.dynamic_objects.Count();
        state.ResumeTiming();
    }
    state.counters["persons"] = double(persons);
    state.counters["dynamic"] = double(objects);
    ClearArena(scene);
    g_Scene = nullptr;
}

void BM_LoadArenaLevel(benchmark::State& state) { LoadArena(state, false); }
BENCHMARK(BM_LoadArenaLevel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadArenaLevelAndSPrepare64(benchmark::State& state) { LoadArena(state, true); }
BENCHMARK(BM_LoadArenaLevelAndSPrepare64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_AnimalAiTick64/min_time:1.000", "BM_PathSearch64/min_time:1.000", 32);
        PrintRatio("BM_Frame40Fighters/min_time:1.000", "BM_Frame40Idle/min_time:1.000", 32);
        PrintRatio("BM_FrameFighters/64/min_time:1.000", "BM_FrameFighters/8/min_time:1.000", 32);
        PrintRatio("BM_FrameMelee/64/min_time:1.000", "BM_FrameMelee/8/min_time:1.000", 32);
        PrintRatio("BM_LoadArenaLevelAndSPrepare64/min_time:2.000", "BM_LoadArenaLevel/min_time:2.000", 32);
        // The medians of repeated runs (--benchmark_repetitions).
        PrintRatio("BM_LoadArenaLevelAndSPrepare64", "BM_LoadArenaLevel", 32);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    if (g_WorldMade) {
        CloseBenchWindow(BuildWorld().window);
        delete &BuildWorld();
    }
    return 0;
}
