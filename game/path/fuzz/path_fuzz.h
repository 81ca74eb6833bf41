#pragma once
// The shared body of the path map fuzz targets. The input's first bytes
// choose the map (width 1 + b0 % 24, height 1 + b1 % 24), the load flags
// (b2 % 4) and the clearance the searches ask for (b3 % 5 - 1); the rest is
// the file under test. The grid that loads is then searched and queried all
// over, so damaged clearance values and links meet every walk that reads
// them.

#include "core/log.h"
#include "game/path/path_grid.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace path_fuzz {

enum class File { Map, PreMap, VMap };

inline void WriteBytes(const char* name, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(name, "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

inline int Run(File file, const uint8_t* data, size_t size)
{
    // A folder of the process's own, removed at exit.
    static char folder[] = "/tmp/qel_path_fuzz_XXXXXX";
    static const bool ready = [] {
        SetLogEcho(false);
        if (!mkdtemp(folder) || chdir(folder) != 0)
            return false;
        std::atexit([] {
            for (const char* name : {"f.map", "f.map_pre", "f.map_v", "f.map_pre.tmp"})
                std::remove(name);
            if (chdir("/") == 0)
                rmdir(folder);
        });
        return true;
    }();
    if (!ready || size < 4)
        return 0;
    const int w = 1 + data[0] % 24, h = 1 + data[1] % 24;
    const int flags = data[2] % 4;
    const int required = data[3] % 5 - 1;
    data += 4;
    size -= 4;
    std::remove("f.map");
    std::remove("f.map_pre");
    std::remove("f.map_v");
    if (file == File::Map) {
        WriteBytes("f.map", data, size);
    } else {
        // A walkable map beside the file under test (the fall-back when it
        // is refused).
        const std::string open(size_t(w * h), '\1');
        WriteBytes("f.map", reinterpret_cast<const uint8_t*>(open.data()), open.size());
        WriteBytes(file == File::PreMap ? "f.map_pre" : "f.map_v", data, size);
    }

    CZPathGrid grid;
    grid.SetLogSink([](const char*) {});
    grid.LoadPathMapFiles(vec3_t(0, 0, 0), vec3_t(float(w) * 5, float(h) * 5, 0), "f.map",
                          vec3_t(float(w), float(h), 0), flags);
    int32_t walkable = 0, blocked = 0;
    grid.CountInvalidNear(&walkable, &blocked);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (void)grid.FollowNearChain(x, y, required);
    const vec3_t low(-float(w) * 5 + 1, -float(h) * 5 + 1, 0), high(float(w) * 5 - 1, float(h) * 5 - 1, 0);
    (void)grid.FindStaticPath(low, high, required);
    (void)grid.FindStaticPath(high, low, required);
    if (grid.AgentCount() > 0) {
        grid.SetAgentPosition(0, low, 0);
        grid.SetAgentPosition(1, vec3_t(0, 0, 0), 1);
        grid.SetAgentPosition(2, high, 2);
        grid.FlagAgentAreas(0);
        (void)grid.FindDynamicPath(grid.Agent(0)->cell, high, required);
        (void)grid.FindDynamicPath(grid.Agent(0)->cell, vec3_t(0, 0, 0), required);
        std::vector<int32_t> overlapping;
        (void)grid.FindOverlappingAgents(1, &overlapping);
    }
    (void)grid.FindNearestFreeCell(w / 2, h / 2, required, 0, 0);
    (void)grid.FindNearestExit(vec3_t(0, 0, 0));
    (void)grid.FindShelter(vec3_t(0, 0, 0), required, vec3_t(1, 0, 0));
    (void)grid.GetCellValueAt(1, 1, 0);
    (void)grid.GetVMapValueAt(low);
    (void)grid.GetVMapValueAt(high);
    return 0;
}

} // namespace path_fuzz
