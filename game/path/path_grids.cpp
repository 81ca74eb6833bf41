/*
 * Keeps the arena and global-map grids as function-local statics, built on first use; the loaders
 * fill them through LoadPathMapFiles, and scripts reach the arena loader.
 */
#include "game/path/path_grids.h"

#include "core/log.h"
#include "duravo/scvr/src/native.h"

CZPathGrid& ArenaPathGrid()
{
    static CZPathGrid grid;
    return grid;
}

CZPathGrid& GlobalMapPathGrid()
{
    static CZPathGrid grid;
    return grid;
}

void LoadGlobalMapPathGrid()
{
    // Flags 0 means no agent table and no PRE_MAP, and the V_MAP read is skipped, so every cell's
    // vmap is set to 255.
    GlobalMapPathGrid().LoadPathMapFiles(vec3_t(7.0f, -6.0f, 0.0f), vec3_t(3181.0f, 3181.0f, 0.0f), "Global_Map.raw",
                                         vec3_t(16.0f, 16.0f, 0.0f), 0);
}

void LoadPathMap(vec3_t center, vec3_t size, const char* fileName, vec3_t mapSize)
{
    if (!fileName) {
        WriteLog("LoadPathMap: no map file name");
        return;
    }
    ArenaPathGrid().LoadPathMapFiles(center, size, fileName, mapSize,
                                     CZPathGrid::kLoadAgentsAndPreMap | CZPathGrid::kLoadVMap);
}

void RegisterPathScriptBindings() { scAdd_External_Symbol("LoadPathMap", &LoadPathMap); }
