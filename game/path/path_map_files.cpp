// The path map files: the MAP file (one byte per cell, rows from the top
// down), its "%s_pre" companion (clearance and m_near link per cell, 8 bytes
// each, computed and written when missing) and its "%s_v" companion (one
// byte per cell, rows from the bottom up). None has a header: the caller's map
// size says how long each must be. They are plain files named relative to the
// current folder, matched case-insensitively; pack files are not searched.
#include "game/path/path_grid.h"

#include "core/cp1251.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads `expected` bytes of an open file and closes it (bytes past that size
// are not read). Returns 1 on success, -1 on a read error and -2 when the
// file is shorter than expected.
int ReadOpenFile(FILE* f, std::vector<uint8_t>& bytes, size_t expected)
{
    bytes.assign(expected, 0);
    const size_t got = expected ? std::fread(bytes.data(), 1, expected, f) : 0;
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error)
        return -1;
    return got < expected ? -2 : 1;
}

// The same for a file by name; 0 when it does not open.
int ReadPlainFile(const std::string& name, std::vector<uint8_t>& bytes, size_t expected)
{
    FILE* f = OpenHostFileForRead(name);
    return f ? ReadOpenFile(f, bytes, expected) : 0;
}

int32_t ReadI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PutI32(uint8_t* p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

} // namespace

bool CZPathGrid::ReadPreMap(const std::string& name)
{
    const size_t n = m_cells.size();
    std::vector<uint8_t> bytes;
    const int r = ReadPlainFile(name, bytes, 8 * n);
    if (r == 0)
        return false;
    if (r == -2) {
        // A short file cannot be the map's clearance table: computed anew.
        Log("PF: PRE_MAP IS TOO SHORT!");
        return false;
    }
    Log(r < 0 ? "PF: ERROR OF READING PRE_MAP!" : "PF: PRE_MAP LOADED!");
    for (size_t i = 0; i < n; ++i) {
        m_cells[i].clearance = ReadI32(&bytes[8 * i]);
        m_cells[i].m_near = ReadI32(&bytes[8 * i + 4]);
    }
    return true;
}

void CZPathGrid::WritePreMap(const std::string& name)
{
    const size_t n = m_cells.size();
    std::vector<uint8_t> bytes(8 * n);
    for (size_t i = 0; i < n; ++i) {
        PutI32(&bytes[8 * i], m_cells[i].clearance);
        PutI32(&bytes[8 * i + 4], m_cells[i].m_near);
    }
    // Written beside the target under a new name of the game's own and
    // renamed over it, so a reader never finds half a file and no file of
    // the player's is overwritten or removed.
    const std::string path = HostPathForWrite(name);
    // What an earlier write killed part-way left goes first, as with the
    // other files the game writes.
    RemoveUnfinishedWrites(path);
    std::string temp = path + kTemporaryMark + "XXXXXX";
    const int fd = mkstemp(temp.data());
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        if (fd >= 0) {
            close(fd);
            std::remove(temp.c_str());
        }
        return; // cannot be created: the load goes on without it
    }
    fchmod(fd, 0644);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(temp.c_str());
        Log("PF: ERROR OF WRITING PRE_MAP!");
        return;
    }
    ClearHostPathCache();
    Log("PF: PRE_MAP WROTE!");
}

bool CZPathGrid::ReadMap(const std::string& name)
{
    const size_t n = m_cells.size();
    FILE* f = OpenHostFileForRead(name);
    if (!f) {
        Log("PF: I CAN'T OPEN MAP!");
        return false;
    }
    Log("PF: MAP...!");
    std::vector<uint8_t> bytes;
    const int r = ReadOpenFile(f, bytes, n);
    if (r == -2) {
        // Shorter than the map: counts as no map at all.
        Log("PF: MAP IS TOO SHORT!");
        return false;
    }
    Log(r < 0 ? "PF: ERROR OF READING MAP!" : "PF: MAP LOADED!");
    // The file holds the rows from the top down.
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x)
            m_cells[size_t(y) * size_t(m_width) + size_t(x)].clearance =
                bytes[size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)];
    return true;
}

void CZPathGrid::ReadVMap(const std::string& name, bool wanted)
{
    const size_t n = m_cells.size();
    if (wanted) {
        std::vector<uint8_t> bytes;
        const int r = ReadPlainFile(name, bytes, n);
        if (r == -2)
            Log("PF: V_MAP IS TOO SHORT!");
        if (r == 1 || r == -1) {
            Log(r < 0 ? "PF: ERROR OF READING V_MAP!" : "PF: V_MAP LOADED!");
            for (size_t i = 0; i < n; ++i)
                m_cells[i].vmap = bytes[i];
            return;
        }
    }
    Log("PF: V_MAP NOT FOUND!");
    for (PathCell& c : m_cells)
        c.vmap = 255;
}

void CZPathGrid::LoadPathMapFiles(vec3_t center, vec3_t size, const char* fileName, vec3_t mapSize, int32_t flags)
{
    vec3_t origin = center - size;
    origin.z = 1.0f;
    vec3_t extent = size * 2.0f;
    extent.z = 1.0f;
    const bool agents = (flags & kLoadAgentsAndPreMap) != 0;
    const int32_t width = PathTrunc(mapSize.x);
    const int32_t height = PathTrunc(mapSize.y);
    if (!Resize(width, height, origin, extent, agents)) {
        LogF("PF: BAD MAP SIZE (%d x %d)!", width, height);
        return;
    }
    const std::string name = fileName ? fileName : "";
    // Cells that no file fills stay blocked.
    bool haveMap = false;
    if (agents && ReadPreMap(name + "_pre")) {
        haveMap = true;
    } else if (ReadMap(name)) {
        haveMap = true;
        if (agents) {
            ComputePreMap();
            WritePreMap(name + "_pre");
        }
    }
    ReadVMap(name + "_v", (flags & kLoadVMap) != 0);
    if (agents) {
        if (haveMap) {
            const int32_t refused = RefuseBadNearLinks();
            if (refused > 0)
                LogF("PF: %d BAD m_near LINKS REFUSED!", refused);
        }
        int32_t walkable = 0, blocked = 0;
        if (CountInvalidNear(&walkable, &blocked))
            LogF(Ru("%d (w) и %d (unw) Клеток имеют невалидный m_near"), walkable, blocked);
        else
            Log(Ru("Все клетки имеют валидный m_near"));
    }
}
