// The arena sample end to end ("map arena"): the real program shows the
// battle panel with its bar frames, order and pause buttons and the small
// battle log; the demo script's lines appear in the log; P pauses (the
// caption shows) and resumes; the log button switches to the big log and
// back; the menu button opens the escape menu.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(ArenaE2E, PanelLogPauseMenu)
{
    e2e::Game game("arena");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"start_level_arena.xml", "scripts/arena_demo.scv", "scripts/arena_ground.scv",
                          "textures/interface.tga"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_TRUE(qel.Console({"map arena"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_arena.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("arena_demo: ready")) << qel.Log();
    // The sample configuration binds no keys: P becomes PAUSE.
    ASSERT_TRUE(qel.Console({"bind P PAUSE"}));
    ASSERT_TRUE(qel.WaitForLog("arena_demo: line 4 added (0)", 60s)) << qel.Log();
    // Every line is about the player's fighter, so none is dropped.
    const std::string early = qel.Log();
    EXPECT_NE(early.find("arena_demo: line 1 added (0)"), std::string::npos) << early;
    EXPECT_NE(early.find("arena_demo: line 3 added (0)"), std::string::npos) << early;
    ASSERT_TRUE(qel.MoveMouse(600, 300));
    qel.RunFor(1500ms);

    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    const e2e::Image shown = qel.Capture();
    EXPECT_TRUE(shown.Save(out / "arena_e2e_panel.ppm"));
    // The panel at the bottom and the log's background at the top are lit;
    // the sky between is not that bright everywhere.
    EXPECT_GT(e2e::MeanBrightness(shown, 300, 600, 800, 760), 60.0);
    EXPECT_GT(e2e::MeanBrightness(shown, 20, 5, 400, 50), 60.0);

    // Pause: the caption shows.
    ASSERT_TRUE(qel.HoldKey("p"));
    qel.RunFor(1000ms);
    const e2e::Image paused = qel.Capture();
    EXPECT_TRUE(paused.Save(out / "arena_e2e_paused.ppm"));
    EXPECT_GT(e2e::ShotDifference(shown, paused, 312, 200, 712, 300), 2.0);
    ASSERT_TRUE(qel.HoldKey("p"));
    qel.RunFor(1000ms);
    const e2e::Image resumed = qel.Capture();
    EXPECT_TRUE(resumed.Save(out / "arena_e2e_resumed.ppm"));
    EXPECT_LT(e2e::ShotDifference(shown, resumed, 312, 200, 712, 300), 1.0);

    // The log button: the big log's background reaches further down.
    ASSERT_TRUE(qel.MoveMouse(844, 19));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.Click());
    qel.RunFor(1000ms);
    const e2e::Image big = qel.Capture();
    EXPECT_TRUE(big.Save(out / "arena_e2e_big_log.ppm"));
    EXPECT_GT(e2e::ShotDifference(shown, big, 20, 70, 400, 150), 5.0);
    ASSERT_TRUE(qel.Click());
    qel.RunFor(1000ms);
    const e2e::Image small = qel.Capture();
    EXPECT_LT(e2e::ShotDifference(shown, small, 20, 70, 400, 150), 2.0);

    // The menu button opens the escape menu.
    ASSERT_TRUE(qel.MoveMouse(980, 50));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.Click());
    qel.RunFor(1000ms);
    const e2e::Image menu = qel.Capture();
    EXPECT_TRUE(menu.Save(out / "arena_e2e_menu.ppm"));
    EXPECT_GT(e2e::ShotDifference(shown, menu, 330, 250, 700, 500), 5.0);

    const std::string log = qel.Log();
    std::ofstream(out / "arena_e2e.log", std::ios::binary) << log;
    EXPECT_EQ(log.find("Arena interface: the scene has no pool object"), std::string::npos) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
