#pragma once
// The program's two path grids and the script function that loads one.
//
// - The arena grid: loaded by the arena scripts through `LoadPathMap`, with
//   the agent table, the PRE_MAP and the V_MAP; the creatures, the arena
//   interface and the arena builder use it.
// - The global-map grid: 16 x 16 cells over the strategic map, loaded once
//   from "Global_Map.raw" without agents, PRE_MAP or V_MAP; the parties route
//   over it with the static search.

#include "game/path/path_grid.h"

CZPathGrid& ArenaPathGrid();
CZPathGrid& GlobalMapPathGrid();

// Loads the global-map grid: "Global_Map.raw", centre (7, -6, 0), size
// (3181, 3181, 0), 16 x 16 cells, flags 0. The game state calls it while it
// is built, once the program runs in its base folder.
void LoadGlobalMapPathGrid();

// The script function `LoadPathMap` (centre, size, MAP file name, map size):
// loads the arena grid with the agent table, the PRE_MAP and the V_MAP.
void LoadPathMap(vec3_t center, vec3_t size, const char* fileName, vec3_t mapSize);

// Registers the script functions of the path finder. The program calls it
// after the script host's standard bindings.
void RegisterPathScriptBindings();
