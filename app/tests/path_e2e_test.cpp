// The path map of the cave arena end to end: the real program starts the
// sample level, whose script calls LoadPathMap; the first start reads the MAP
// file, computes the clearance map and writes it beside the MAP ("_pre", 8
// bytes per cell); the second start reads that file instead. Both starts
// load the global map's grid first, as the game state is built.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log;
    return p;
}

} // namespace

TEST(PathE2E, CaveLevelLoadsItsPathMapAndKeepsThePreMap)
{
    e2e::Game game("path");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("level_10_cave.xml"));
    ASSERT_TRUE(base.Exists("maps/level_10_cave.map"));
    ASSERT_TRUE(base.Exists("maps/level_10_cave.map_v"));
    std::filesystem::remove(base.path() / "maps" / "level_10_cave.map_pre");
    // The cave level is the scene the program starts with.
    base.Write("Start.XML", base.Read("level_10_cave.xml"));

    {
        ASSERT_TRUE(qel.Start());
        ASSERT_TRUE(qel.WaitForLog(" m_near", 60s)) << qel.Log();
        ASSERT_NE(qel.FindWindow(), 0u);
        const e2e::Image shot = qel.Capture();
        EXPECT_GT(shot.width, 0);
        shot.Save(std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / "path_e2e.ppm");
        EXPECT_EQ(game.Stop(), 0) << qel.Stderr();

        const std::string log = qel.Log();
        const size_t map = Pos(log, "PF: MAP...!");
        const size_t loaded = Pos(log, "PF: MAP LOADED!");
        const size_t wrote = Pos(log, "PF: PRE_MAP WROTE!");
        const size_t vmap = Pos(log, "PF: V_MAP LOADED!");
        EXPECT_LT(map, loaded);
        EXPECT_LT(loaded, wrote);
        EXPECT_LT(wrote, vmap);
        EXPECT_EQ(log.find("PF: PRE_MAP LOADED!"), std::string::npos) << log;
        EXPECT_EQ(log.find("LoadPathMap: not available yet"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR: Exception in script"), std::string::npos) << log;
    }
    const std::filesystem::path pre = base.path() / "maps" / "level_10_cave.map_pre";
    ASSERT_TRUE(std::filesystem::exists(pre));
    EXPECT_EQ(std::filesystem::file_size(pre), 8u * 128u * 128u);
    EXPECT_FALSE(std::filesystem::exists(base.path() / "maps" / "level_10_cave.map_pre.tmp"));

    // The second start: its log must not be confused with the first one's.
    std::filesystem::remove(base.path() / "log.out");
    {
        ASSERT_TRUE(qel.Start());
        ASSERT_TRUE(qel.WaitForLog(" m_near", 60s)) << qel.Log();
        EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
        const std::string log = qel.Log();
        EXPECT_LT(Pos(log, "PF: PRE_MAP LOADED!"), Pos(log, "PF: V_MAP LOADED!"));
        EXPECT_EQ(log.find("PF: MAP...!"), std::string::npos) << log;
        EXPECT_EQ(log.find("PF: PRE_MAP WROTE!"), std::string::npos) << log;
        // Before the log opens, the game state has loaded the global map's
        // grid ("Global_Map.raw", no PRE_MAP or V_MAP): its lines are on
        // stderr only.
        const std::string err = qel.Stderr();
        const size_t global = Pos(err, "PF: MAP LOADED!");
        EXPECT_LT(global, Pos(err, "PF: V_MAP NOT FOUND!"));
        EXPECT_LT(Pos(err, "PF: V_MAP NOT FOUND!"), Pos(err, "PF: PRE_MAP LOADED!"));
        EXPECT_EQ(err.find("PF: I CAN'T OPEN MAP!"), std::string::npos) << err;
    }
}
