#pragma once
// The level table (level id -> arena scene file) and the start of an arena.

#include <cstdint>

constexpr int32_t kLevelCount = 11;
constexpr int32_t kUnwalkableLevel = 7;
constexpr int32_t kCaveLevel = 10;

// The scene file of a level id 0..10 ("unwalk" for 7); null outside.
const char* LevelFileName(int32_t id);
// Whether a level id names an arena scene (0..10 but 7).
bool IsArenaLevel(int32_t id);

// GAMESTATE.StartArena: a level id outside the arenas logs "arena_id IS NOT
// VALID!" and returns false with nothing changed. Otherwise the active state
// becomes 2, the arena state takes (x, y) as its start point and the level id,
// every object of the scene is deleted and the level file is loaded (on the
// next frame). The fourth argument is not used.
bool StartArena(int32_t id, int32_t x, int32_t y, int32_t unused = 0);

// A new game's arena: no persons in it, the tutorial's story.
void PrepareNewGameArena();
