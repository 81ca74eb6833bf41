// pathmapgen: makes the path-finder maps of the sample content.
//
//   pathmapgen cave   <out.map>   the cave arena: 128 x 128 cells, writes
//                                 <out.map> and its V_MAP <out.map>_v
//   pathmapgen global <out.raw>   the global map: 16 x 16 cells
//   pathmapgen pre <file.map> <width> <height>
//                                 the PRE_MAP <file.map>_pre of a MAP file,
//                                 computed by the game's own path grid
//
// A MAP file holds one byte per cell, the rows from the top down (its first
// bytes are the top row), 0 for blocked and 1 for walkable. A V_MAP file holds
// one byte per cell, the rows from the bottom up: the light of the cell, 255
// in the open. The PRE_MAP is what a level's load would compute and keep
// beside the MAP file; shipping it lets a read-only base folder skip that.
//
// The output depends on nothing but the arguments: the same bytes every run.

#include "core/path_resolve.h"
#include "game/path/path_grid.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "pathmapgen: cannot create %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The cave arena: open ground around a ring of rock whose only opening faces
// south; inside the ring, the dim cave floor with a few boulders.
constexpr int kCaveSize = 128;
constexpr double kRingInner = 34.0, kRingOuter = 41.0;
constexpr double kOpeningHalfWidth = 6.0; // cells either side of the ring's south axis

enum class Ground { Open, Rock, Cave };

Ground CaveGround(int x, int y)
{
    const double dx = x + 0.5 - kCaveSize / 2.0, dy = y + 0.5 - kCaveSize / 2.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r >= kRingInner && r < kRingOuter)
        return dy < 0 && std::fabs(dx) < kOpeningHalfWidth ? Ground::Cave : Ground::Rock;
    if (r < kRingInner) {
        // Three boulders on the cave floor.
        const double boulders[3][3] = {{-14, 9, 4}, {12, 14, 3}, {8, -12, 3.5}};
        for (const auto& b : boulders)
            if ((dx - b[0]) * (dx - b[0]) + (dy - b[1]) * (dy - b[1]) < b[2] * b[2])
                return Ground::Rock;
        return Ground::Cave;
    }
    return Ground::Open;
}

bool MakeCave(const std::string& out)
{
    const int n = kCaveSize;
    std::vector<uint8_t> map(size_t(n * n)), light(size_t(n * n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Ground g = CaveGround(x, y);
            // MAP rows from the top down, V_MAP rows from the bottom up.
            map[size_t((n - 1 - y) * n + x)] = g == Ground::Rock ? 0 : 1;
            light[size_t(y * n + x)] = g == Ground::Open ? 255 : g == Ground::Cave ? 96 : 48;
        }
    }
    return WriteFile(out, map) && WriteFile(out + "_v", light);
}

// The global map: walkable cells inside an impassable border of one cell.
bool MakeGlobal(const std::string& out)
{
    const int n = 16;
    std::vector<uint8_t> map(size_t(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            map[size_t(y * n + x)] = x == 0 || y == 0 || x == n - 1 || y == n - 1 ? 0 : 1;
    return WriteFile(out, map);
}

// Loads the MAP file as a level does, without an existing PRE_MAP, so the
// grid computes it and writes it beside the MAP file.
bool MakePreMap(const std::string& mapPath, const char* widthText, const char* heightText)
{
    const int width = std::atoi(widthText), height = std::atoi(heightText);
    const std::filesystem::path path(mapPath);
    std::error_code ec;
    std::filesystem::remove(path.string() + "_pre", ec);
    if (!path.parent_path().empty())
        std::filesystem::current_path(path.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "pathmapgen: no folder %s\n", path.parent_path().c_str());
        return false;
    }
    ClearHostPathCache();
    bool wrote = false, read = false;
    CZPathGrid grid;
    grid.SetLogSink([&](const char* text) {
        read = read || std::strcmp(text, "PF: MAP LOADED!") == 0;
        wrote = wrote || std::strcmp(text, "PF: PRE_MAP WROTE!") == 0;
    });
    const vec3_t half(float(width) * 5.0f, float(height) * 5.0f, 0.0f);
    grid.LoadPathMapFiles(vec3_t(), half, path.filename().c_str(), vec3_t(float(width), float(height), 0.0f),
                          CZPathGrid::kLoadAgentsAndPreMap);
    if (!read || !wrote) {
        std::fprintf(stderr, "pathmapgen: no PRE_MAP made from %s (%d x %d)\n", mapPath.c_str(), width, height);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "cave") == 0)
        return MakeCave(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "global") == 0)
        return MakeGlobal(argv[2]) ? 0 : 1;
    if (argc == 5 && std::strcmp(argv[1], "pre") == 0)
        return MakePreMap(argv[2], argv[3], argv[4]) ? 0 : 1;
    std::fprintf(stderr, "usage: pathmapgen cave <out.map> | pathmapgen global <out.raw> |\n"
                         "       pathmapgen pre <file.map> <width> <height>\n");
    return 2;
}
