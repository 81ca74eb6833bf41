/*
 * Maps level ids to arena scene files and starts an arena, switching the game state first, then
 * the global arena state, then the scene.
 */
#include "game/rules/levels.h"

#include "core/log.h"
#include "duravo/scene.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"

namespace {

// Indexed by level id, not by the number in each file name; entry 7 is not a scene file, and
// IsArenaLevel excludes it.
const char* const kLevelFiles[kLevelCount] = {
    "level_01_savan.xml",   "level_07_hills.xml",  "level_03_list.xml", "level_06_smesh.xml",
    "level_02_hvoyniy.xml", "level_05_boloto.xml", "level_09_mount.xml", "unwalk",
    "level_08_desert.xml",  "level_04_lug.xml",    "level_10_cave.xml",
};

} // namespace

const char* LevelFileName(int32_t id) { return (id >= 0 && id < kLevelCount) ? kLevelFiles[id] : nullptr; }

bool IsArenaLevel(int32_t id) { return id >= 0 && id < kLevelCount && id != kUnwalkableLevel; }

bool StartArena(int32_t id, int32_t x, int32_t y, int32_t)
{
    // The id is checked before anything changes: a bad id used to leave the
    // game in the arena state with the old scene still running.
    if (!IsArenaLevel(id)) {
        WriteLog("arena_id IS NOT VALID!");
        return false;
    }
    GameState().SetActiveState(STATE_ARENA);
    // Without an arena state the start point and level id are skipped, but the scene still loads.
    if (CZArenaState* arena = ArenaState()) {
        arena->SetStartPoint(x, y);
        arena->m_arena_id = id;
    }
    if (!g_Scene) {
        WriteLogParams("StartArena: no scene to load %s into", kLevelFiles[id]);
        return false;
    }
    g_Scene->Delete(0xFF);
    g_Scene->Load(kLevelFiles[id]);
    return true;
}

void PrepareNewGameArena()
{
    if (CZArenaState* arena = ArenaState()) {
        // The count is reset directly; the old person entries stay in the array, but GetPers and
        // FindLocalId no longer reach them.
        arena->m_arena_pers_count = 0;
        arena->SetStoryFile("story_tutorial.xml");
    }
}
