// The game rules end to end: a start scene whose script makes, selects and
// lists a profile and starts a new game (the cave arena loads), and a base
// folder without "params.xml", where the message is logged and the game goes
// on.
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log;
    return p;
}

} // namespace

TEST(RulesE2E, AStartScriptMakesAProfileAndStartsANewGame)
{
    e2e::Game game("rules");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("params.xml"));
    ASSERT_TRUE(base.Exists("saves"));
    std::filesystem::remove_all(base.path() / "saves" / "Hunter");
    base.Write("Start.XML", base.Read("start_profiles.xml"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Scene level_10_cave.xml:", 60s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    // A few frames of the arena after its load.
    qel.RunFor(2s);
    const e2e::Image shot = qel.Capture();
    EXPECT_GT(shot.width, 0);
    shot.Save(std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / "rules_e2e.ppm");
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();

    const std::string log = qel.Log();
    const size_t made = Pos(log, "profiles: created 1, found 1, chosen 1");
    const size_t listed = Pos(log, "profiles: listed Hunter");
    const size_t start = Pos(log, "profiles: new game");
    const size_t load = Pos(log, "Loading: level_10_cave.xml");
    EXPECT_LT(made, listed);
    EXPECT_LT(listed, start);
    EXPECT_LT(start, load);
    EXPECT_EQ(log.find("Failed to find QEL constants"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    EXPECT_EQ(log.find("params.xml:"), std::string::npos) << log;
    const std::filesystem::path lessons = base.path() / "saves" / "Hunter" / "ini.zlf";
    ASSERT_TRUE(std::filesystem::exists(lessons));
    EXPECT_EQ(std::filesystem::file_size(lessons), 0u);
}

TEST(RulesE2E, WithoutTheRulesFileTheMessageIsLoggedAndTheGameGoesOn)
{
    e2e::Game game("norules");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    std::filesystem::remove(base.path() / "params.xml");

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Scene Start.XML:", 60s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_LT(Pos(log, "Failed to find QEL constants"), Pos(log, "Scene Start.XML:"));
    EXPECT_NE(qel.Stderr().find("Failed to find QEL constants"), std::string::npos);
}

// An arena level of the level table shown as the program's first scene: the
// meadow with its rocks and trees under the arena's interface, with no
// missing model or material (screenshot rules_arena_e2e.ppm).
TEST(RulesE2E, AnArenaLevelShowsItsGround)
{
    e2e::Game game("arena_level");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("level_04_lug.xml"));
    base.Write("Start.XML", base.Read("level_04_lug.xml"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Scene Start.XML:", 60s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    // The level's script loads its path map (the first load computes the
    // map's "_pre" file) and builds the arena.
    ASSERT_TRUE(qel.WaitForLog("PF: V_MAP LOADED!", 60s)) << qel.Log();
    qel.RunFor(2s);
    const e2e::Image shot = qel.Capture();
    shot.Save(std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / "rules_arena_e2e.ppm");
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    ASSERT_GT(shot.width, 0);
    // The tactics camera looks down on the green meadow (drawn only inside
    // the level's room); the arena's interface covers the bottom of the
    // screen with its wooden panel.
    const uint8_t* ground = shot.At(shot.width * 2 / 5, shot.height * 2 / 5);
    const uint8_t* panel = shot.At(shot.width / 2, shot.height * 7 / 8);
    EXPECT_GT(ground[1], ground[0]);
    EXPECT_GT(ground[1], ground[2]);
    EXPECT_GT(panel[0], panel[1]);
    EXPECT_GT(panel[1], panel[2]);
    const std::string log = qel.Log();
    EXPECT_EQ(log.find(Ru("Объект не найден")), std::string::npos) << log;
    EXPECT_EQ(log.find(Ru("Материал не найден")), std::string::npos) << log;
}
