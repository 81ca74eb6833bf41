// The path map files: the MAP file's rows from the top down, the computed
// PRE_MAP written once and read from then on, the V_MAP's rows from the
// bottom up, the grid's rectangle, the log lines of every outcome, and the
// mends: short files count as missing, bad links are refused, the PRE_MAP is
// replaced whole.
#include "core/cp1251.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"
#include "game/path/path_grid.h"
#include "game/path/path_grids.h"
#include "game/path/tests/path_test_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

class PathMapFiles : public testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("qel_pathmap_" + std::to_string(getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        ClearHostPathCache();
        grid.SetLogSink([this](const char* text) { log.emplace_back(text); });
    }
    void TearDown() override
    {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(folder, ec);
        ClearHostPathCache();
    }

    static void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories(fs::path(name).parent_path().empty() ? fs::path(".") : fs::path(name).parent_path());
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    // No file of the game's temporary name is left in the folder.
    static bool NoTemporaryLeft()
    {
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().find(kTemporaryMark) != std::string::npos)
                return false;
        return true;
    }
    static std::vector<uint8_t> Read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Load(const char* name, int w, int h, int flags)
    {
        log.clear();
        grid.LoadPathMapFiles(vec3_t(0, 0, 0), vec3_t(float(w) * 5, float(h) * 5, 0), name,
                              vec3_t(float(w), float(h), 0), flags);
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    fs::path previous, folder;
    CZPathGrid grid;
    Lines log;
};

int32_t I32At(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

} // namespace

TEST_F(PathMapFiles, TwoByTwoMapWithoutFlagsHoldsItsBytesRowsFromTheTop)
{
    Write("tiny.map", {1, 2, 3, 4});
    Load("tiny.map", 2, 2, 0);
    EXPECT_EQ(grid.Cells()[2].clearance, 1); // (0, 1)
    EXPECT_EQ(grid.Cells()[3].clearance, 2); // (1, 1)
    EXPECT_EQ(grid.Cells()[0].clearance, 3); // (0, 0)
    EXPECT_EQ(grid.Cells()[1].clearance, 4); // (1, 0)
    EXPECT_EQ(log, (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: V_MAP NOT FOUND!"}));
    EXPECT_EQ(grid.AgentCount(), 0);
    EXPECT_EQ(grid.Agent(0), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid.Cells()[i].vmap, 255);
    EXPECT_FALSE(fs::exists("tiny.map_pre"));
}

TEST_F(PathMapFiles, CentreAndSizeGiveTheRectangle)
{
    Write("Global_Map.raw", std::vector<uint8_t>(256, 1));
    grid.LoadPathMapFiles(vec3_t(7, -6, 0), vec3_t(3181, 3181, 0), "Global_Map.raw", vec3_t(16.9f, 16.2f, 3), 0);
    EXPECT_EQ(grid.Width(), 16);
    EXPECT_EQ(grid.Height(), 16);
    EXPECT_EQ(grid.Origin().x, -3174.0f);
    EXPECT_EQ(grid.Origin().y, -3187.0f);
    EXPECT_EQ(grid.Origin().z, 1.0f);
    EXPECT_EQ(grid.Extent().x, 6362.0f);
    EXPECT_EQ(grid.Extent().y, 6362.0f);
    EXPECT_EQ(grid.Extent().z, 1.0f);
}

TEST_F(PathMapFiles, VMapRowsRunFromTheBottomAndMapRowsFromTheTop)
{
    Write("rows.map", {10, 11, 12, 20, 21, 22});
    Write("rows.map_v", {30, 31, 32, 40, 41, 42});
    Load("rows.map", 3, 2, CZPathGrid::kLoadVMap);
    EXPECT_EQ(grid.Cells()[0].vmap, 30);  // the V_MAP's first byte: cell (0, 0)
    EXPECT_EQ(grid.Cells()[3].clearance, 10); // the MAP's first byte: cell (0, height - 1)
    EXPECT_EQ(grid.Cells()[0].clearance, 20);
    EXPECT_EQ(grid.Cells()[5].vmap, 42);
    EXPECT_EQ(log, (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: V_MAP LOADED!"}));
    EXPECT_FLOAT_EQ(grid.GetVMapValueAt(vec3_t(-14, -9, 0)), 30 * 0.003921569f);
}

TEST_F(PathMapFiles, ThePreMapIsComputedAndWrittenOnceThenRead)
{
    const int w = 40, h = 30;
    std::vector<uint8_t> rowsFromTop = path_test::ClusteredMap(w, h, 8, 6);
    Write("cave.map", rowsFromTop);
    Write("cave.map_v", std::vector<uint8_t>(size_t(w * h), 77));
    Write("cave.map_pre.tmp", {7, 7}); // a file of the player's, not the game's
    Write("cave.map_pre.qel-writing-Ab3xYz", {1, 2, 3}); // what a killed write left
    Load("cave.map", w, h, CZPathGrid::kLoadAgentsAndPreMap | CZPathGrid::kLoadVMap);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
              (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: PRE_MAP WROTE!", "PF: V_MAP LOADED!"}));
    int32_t walkable = 0, blocked = 0;
    ASSERT_TRUE(grid.CountInvalidNear(&walkable, &blocked));
    char expected[128];
    std::snprintf(expected, sizeof expected, Ru("%d (w) и %d (unw) Клеток имеют невалидный m_near"), walkable, blocked);
    EXPECT_EQ(log[4], expected);
    EXPECT_EQ(grid.AgentCount(), 256);

    // The file: 8 bytes per cell in index order, nothing left beside it.
    const std::vector<uint8_t> pre = Read("cave.map_pre");
    ASSERT_EQ(pre.size(), size_t(8 * w * h));
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(I32At(pre, size_t(8 * i)), grid.Cells()[i].clearance) << i;
        ASSERT_EQ(I32At(pre, size_t(8 * i + 4)), grid.Cells()[i].m_near) << i;
    }
    EXPECT_TRUE(NoTemporaryLeft());
    EXPECT_EQ(Read("cave.map_pre.tmp"), (std::vector<uint8_t>{7, 7}));
    // The same as computing it in memory.
    CZPathGrid direct;
    path_test::FillGrid(direct, w, h, {}, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            direct.Cells()[y * w + x].clearance = rowsFromTop[size_t((h - 1 - y) * w + x)];
    direct.ComputePreMap();
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(direct.Cells()[i].clearance, grid.Cells()[i].clearance) << i;
        ASSERT_EQ(direct.Cells()[i].m_near, grid.Cells()[i].m_near) << i;
    }

    // A second load reads it and never opens the MAP file.
    fs::remove("cave.map");
    CZPathGrid again;
    again.SetLogSink([this](const char* text) { log.emplace_back(text); });
    log.clear();
    again.LoadPathMapFiles(vec3_t(0, 0, 0), vec3_t(float(w) * 5, float(h) * 5, 0), "cave.map",
                           vec3_t(float(w), float(h), 0), 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2), (Lines{"PF: PRE_MAP LOADED!", "PF: V_MAP LOADED!"}));
    EXPECT_FALSE(Logged("PF: MAP...!"));
    EXPECT_FALSE(Logged("PF: I CAN'T OPEN MAP!"));
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(again.Cells()[i].clearance, grid.Cells()[i].clearance) << i;
        ASSERT_EQ(again.Cells()[i].m_near, grid.Cells()[i].m_near) << i;
        ASSERT_EQ(again.Cells()[i].vmap, 77) << i;
    }
}

TEST_F(PathMapFiles, NamesResolveWithoutRegardToCaseAndSlashes)
{
    Write("Maps/Cave.MAP", std::vector<uint8_t>(25, 1));
    Load("maps\\CAVE.map", 5, 5, 1);
    EXPECT_TRUE(Logged("PF: MAP LOADED!"));
    EXPECT_TRUE(Logged("PF: PRE_MAP WROTE!"));
    EXPECT_TRUE(fs::exists("Maps/CAVE.map_pre"));
    Load("MAPS/cave.MAP", 5, 5, 1);
    EXPECT_TRUE(Logged("PF: PRE_MAP LOADED!"));
}

TEST_F(PathMapFiles, MissingFilesAreLoggedAndLeaveBlockedCells)
{
    Load("nothing.map", 4, 3, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2), (Lines{"PF: I CAN'T OPEN MAP!", "PF: V_MAP NOT FOUND!"}));
    EXPECT_EQ(grid.CellCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(grid.Cells()[i].clearance, 0);
        EXPECT_EQ(grid.Cells()[i].m_near, -1);
        EXPECT_EQ(grid.Cells()[i].vmap, 255);
    }
    EXPECT_FALSE(fs::exists("nothing.map_pre"));
    EXPECT_EQ(grid.FindStaticPath(vec3_t(-15, -10, 0), vec3_t(5, 5, 0), 1), -1);
}

TEST_F(PathMapFiles, ShortFilesCountAsMissing)
{
    // A short MAP: no cells from it, no PRE_MAP computed from it.
    Write("short.map", std::vector<uint8_t>(11, 1));
    Load("short.map", 4, 3, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
              (Lines{"PF: MAP...!", "PF: MAP IS TOO SHORT!", "PF: V_MAP NOT FOUND!",
                     Ru("0 (w) и 12 (unw) Клеток имеют невалидный m_near")}));
    EXPECT_FALSE(fs::exists("short.map_pre"));
    EXPECT_EQ(grid.Cells()[0].clearance, 0);

    // A short PRE_MAP: computed again from the MAP and replaced whole.
    Write("short.map", std::vector<uint8_t>(12, 1));
    Write("short.map_pre", std::vector<uint8_t>(95, 0));
    Write("short.map_v", std::vector<uint8_t>(11, 9));
    Load("short.map", 4, 3, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 6),
              (Lines{"PF: PRE_MAP IS TOO SHORT!", "PF: MAP...!", "PF: MAP LOADED!", "PF: PRE_MAP WROTE!",
                     "PF: V_MAP IS TOO SHORT!", "PF: V_MAP NOT FOUND!"}));
    EXPECT_EQ(Read("short.map_pre").size(), 96u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(grid.Cells()[i].vmap, 255);
    EXPECT_EQ(grid.Cells()[5].clearance, 1);

    // Longer files are read as far as the map goes.
    Write("short.map_v", std::vector<uint8_t>(20, 9));
    Load("short.map", 4, 3, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2), (Lines{"PF: PRE_MAP LOADED!", "PF: V_MAP LOADED!"}));
    EXPECT_EQ(grid.Cells()[11].vmap, 9);
}

TEST_F(PathMapFiles, PreMapLinksOutOfTheGridOrInCyclesAreRefused)
{
    std::vector<uint8_t> pre(8 * 9, 0);
    auto put = [&](int cell, int32_t clearance, int32_t link) {
        for (int b = 0; b < 4; ++b) {
            pre[size_t(8 * cell + b)] = uint8_t(uint32_t(clearance) >> (8 * b));
            pre[size_t(8 * cell + 4 + b)] = uint8_t(uint32_t(link) >> (8 * b));
        }
    };
    for (int i = 0; i < 9; ++i)
        put(i, 0, 4);
    put(4, 1, -1);
    put(0, 0, 123456); // out of the grid
    put(1, 0, 2);      // 1 -> 2 -> 1: a cycle of blocked cells
    put(2, 0, 1);
    Write("bad.map_pre", pre);
    Load("bad.map", 3, 3, 1);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
              (Lines{"PF: PRE_MAP LOADED!", "PF: V_MAP NOT FOUND!", "PF: 2 BAD m_near LINKS REFUSED!"}));
    EXPECT_EQ(grid.Cells()[0].m_near, -1);
    EXPECT_EQ(int(grid.Cells()[1].m_near == -1) + int(grid.Cells()[2].m_near == -1), 1);
    EXPECT_EQ(grid.Cells()[3].m_near, 4);
    // Every chain now ends.
    for (int i = 0; i < 9; ++i)
        EXPECT_LE(grid.FollowNearChain(i % 3, i / 3, 5), 8);
    EXPECT_EQ(grid.FollowNearChain(1, 2, 1), 4);
}

TEST_F(PathMapFiles, AnUnusableMapSizeLeavesAnEmptyGrid)
{
    Write("tiny.map", {1, 2, 3, 4});
    for (const vec3_t size : {vec3_t(0, 2, 0), vec3_t(2, -3, 0), vec3_t(1e9f, 1e9f, 0), vec3_t(NAN, 2, 0)}) {
        Load("tiny.map", 2, 2, 0);
        ASSERT_EQ(grid.CellCount(), 4);
        log.clear();
        grid.LoadPathMapFiles(vec3_t(0, 0, 0), vec3_t(10, 10, 0), "tiny.map", size, 3);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("PF: BAD MAP SIZE (", 0), 0u) << log[0];
        EXPECT_EQ(grid.CellCount(), 0);
        EXPECT_EQ(grid.AgentCount(), 0);
        EXPECT_EQ(grid.FindStaticPath(vec3_t(1, 1, 0), vec3_t(2, 2, 0), 1), -1);
        EXPECT_EQ(grid.FindDynamicPath(vec3_t(1, 1, 0), vec3_t(2, 2, 0), 1), -1);
        EXPECT_EQ(grid.GetCellValueAt(1, 1, 0), -1);
        EXPECT_EQ(grid.GetVMapValueAt(vec3_t(1, 1, 0)), -1.0f);
        EXPECT_EQ(grid.SetAgentPosition(0, vec3_t(1, 1, 0), 1), -1);
        EXPECT_EQ(grid.FindNearestFreeCell(0, 0, 1, 0, 0), -1);
        EXPECT_EQ(grid.FindNearestExit(vec3_t(3, 4, 5)).y, 4.0f);
        EXPECT_EQ(grid.FindShelter(vec3_t(3, 4, 5), 1, vec3_t(1, 0, 0)).x, 3.0f);
    }
}

TEST_F(PathMapFiles, APreMapThatCannotBeWrittenLeavesNothingBehind)
{
    // The temporary file cannot be created (its name would be longer than
    // a name may be, while the map's own still fits): the load goes on
    // without a word.
    const std::string locked(240, 'l');
    Write(locked + ".map", std::vector<uint8_t>(16, 1));
    Load((locked + ".map").c_str(), 4, 4, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3), (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: V_MAP NOT FOUND!"}));
    EXPECT_FALSE(fs::exists(locked + ".map_pre"));
    EXPECT_EQ(grid.Cells()[5].clearance, 1);

    // It cannot replace what stands at the name (a folder with a file in
    // it): logged, the folder untouched, no temporary file left.
    Write("held.map", std::vector<uint8_t>(16, 1));
    Write("held.map_pre/keep", {1});
    Load("held.map", 4, 4, 3);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
              (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: ERROR OF WRITING PRE_MAP!"}));
    EXPECT_TRUE(fs::exists("held.map_pre/keep"));
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(PathMapFiles, TheGlobalMapGridRoutesPartiesBetweenCellCentres)
{
    // The sample's global map: walkable inside a blocked border.
    std::vector<uint8_t> raw(256, 1);
    for (int i = 0; i < 16; ++i)
        raw[size_t(i)] = raw[size_t(240 + i)] = raw[size_t(16 * i)] = raw[size_t(16 * i + 15)] = 0;
    Write("Global_Map.raw", raw);
    CZPathGrid& grid = GlobalMapPathGrid();
    grid.SetLogSink([this](const char* text) { log.emplace_back(text); });
    LoadGlobalMapPathGrid();
    EXPECT_EQ(log, (Lines{"PF: MAP...!", "PF: MAP LOADED!", "PF: V_MAP NOT FOUND!"}));
    EXPECT_EQ(grid.Width(), 16);
    EXPECT_EQ(grid.AgentCount(), 0);
    // From the mamonts' cave (2, 8) to the deers' (12, 9): cell centres at
    // (389 x - 2978, 389 y - 2992) lie in their grid cells.
    const int got = grid.FindStaticPath(vec3_t(389 * 2 - 2978, 389 * 8 - 2992, 0),
                                        vec3_t(389 * 12 - 2978, 389 * 9 - 2992, 0), 1);
    EXPECT_EQ(got, 9 * 16 + 12);
    int steps = 0, cell = got;
    while (grid.GetPathCellParent(cell) != -1 && steps < 256) {
        cell = grid.GetPathCellParent(cell);
        ++steps;
    }
    EXPECT_EQ(cell, 8 * 16 + 2);
    EXPECT_EQ(steps, 10);
    grid.SetLogSink(nullptr);
}

// Every level's shipped "_pre" file holds what the game computes from the
// level's MAP file, so a load from a read-only base folder reads it and
// computes nothing.
TEST_F(PathMapFiles, ShippedPreMapsAreWhatTheGameComputes)
{
    const fs::path maps = fs::path(QEL_BINARY_DIR) / "base" / "maps";
    std::vector<fs::path> levels;
    for (const fs::directory_entry& e : fs::directory_iterator(maps))
        if (e.path().extension() == ".map")
            levels.push_back(e.path());
    ASSERT_GE(levels.size(), 10u) << maps;
    for (const fs::path& level : levels) {
        SCOPED_TRACE(level.filename().string());
        const std::vector<uint8_t> map = Read(level.string());
        const int side = int(std::lround(std::sqrt(double(map.size()))));
        ASSERT_EQ(size_t(side * side), map.size());
        const std::vector<uint8_t> shipped = Read(level.string() + "_pre");
        ASSERT_EQ(shipped.size(), 8u * map.size());

        // Computed anew, as on a first load without the file.
        fs::remove("level.map_pre");
        Write("level.map", map);
        Load("level.map", side, side, CZPathGrid::kLoadAgentsAndPreMap);
        ASSERT_TRUE(Logged("PF: PRE_MAP WROTE!"));
        EXPECT_TRUE(Read("level.map_pre") == shipped);

        // Read as shipped: no computation, no link refused.
        Write("level.map_pre", shipped);
        Load("level.map", side, side, CZPathGrid::kLoadAgentsAndPreMap);
        EXPECT_TRUE(Logged("PF: PRE_MAP LOADED!"));
        EXPECT_FALSE(Logged("PF: MAP...!"));
        EXPECT_FALSE(Logged("PF: PRE_MAP WROTE!"));
        for (const std::string& line : log)
            EXPECT_EQ(line.find("REFUSED"), std::string::npos) << line;
    }
}
