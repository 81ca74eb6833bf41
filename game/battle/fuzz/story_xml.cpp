// Fuzz target: a story file as a player may hand it over. The text is read
// into the arena state, then the arena is built from it the way a level's
// script has it built (on an empty scene over a small arena grid: every
// clone fails and is logged, the persons are made, placed on the grid and
// grouped, the relations looked up) and the rewards of a win and an escape
// are handed out. Nothing may crash or touch memory outside a table.
#include "core/log.h"
#include "core/random.h"
#include "duravo/scene.h"
#include "game/battle/arena_build.h"
#include "game/battle/battle_types.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    static std::unique_ptr<CZArenaState> arena = std::make_unique<CZArenaState>();
    static CZScene scene;
    static bool grid = [] {
        CZPathGrid& g = ArenaPathGrid();
        if (!g.Resize(32, 32, vec3_t(0, 0, 0), vec3_t(320, 320, 1), true))
            return false;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
                g.Cells()[y * 32 + x].clearance = (x == 0 || y == 0 || x == 31 || y == 31) ? 0 : 3;
        return true;
    }();
    (void)grid;
    g_Scene = &scene;
    GameState().ClearState();
    GameState().m_playable_brood = 2;
    arena->m_arena_pers_count = 0;
    EngineRandSeed(1);

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    LoadStoryFromText(text.data());
    SetArenaPers();
    GrantArenaRewards();
    GrantEscapeRewards();

    scene.DeleteAllObjects();
    ResetCreatureTables();
    g_Scene = nullptr;
    return 0;
}
