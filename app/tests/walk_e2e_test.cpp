// The walking demo end to end ("map walk"): the real program loads the
// landscape with a scripted animal and human whose walking animations move
// them by root motion. The animal walks and runs a square, turning at each
// corner (a screenshot at each), strikes (its scripts log the blow's event
// 10) and dies; its logged bone-0 positions advance as fast as the walk
// sequence's root (110 units a second).
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Sample {
    double x = 0, y = 0;
    int time = 0;
};

// "walk_demo: animal at X Y Z time T" lines in order, up to the first
// occurrence of `until` in the log.
std::vector<Sample> Positions(const std::string& log, const std::string& until)
{
    std::vector<Sample> out;
    const size_t end = log.find(until);
    std::istringstream lines(log.substr(0, end));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("walk_demo: animal at ");
        if (at == std::string::npos)
            continue;
        Sample s;
        int z = 0;
        if (std::sscanf(line.c_str() + at, "walk_demo: animal at %lf %lf %d time %d", &s.x, &s.y, &z, &s.time) == 4)
            out.push_back(s);
    }
    return out;
}

} // namespace

TEST(WalkE2E, TheAnimalWalksItsSquareStrikesAndDies)
{
    e2e::Game game("walk");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"start_level_walk.xml", "models_walking.xml", "scripts/walk_animal.scv",
                          "scripts/walk_human.scv", "anims/animal_walk.eza", "anims/animal_dead.eza"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_TRUE(qel.Console({"map walk"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_walk.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("walk_demo: animal ready")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("walk_demo: human ready")) << qel.Log();

    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    std::vector<e2e::Image> corners;
    for (int k = 0; k < 4; ++k) {
        const std::string corner = "walk_demo: corner " + std::to_string(k);
        ASSERT_TRUE(qel.WaitForLog(corner, 120s)) << qel.Log();
        corners.push_back(qel.Capture());
        EXPECT_TRUE(corners.back().Save(out / ("walk_e2e_corner" + std::to_string(k) + ".ppm")));
    }
    // The animal stands somewhere else in each shot.
    for (int k = 1; k < 4; ++k)
        EXPECT_GT(e2e::WholeShotDifference(corners[size_t(k - 1)], corners[size_t(k)]), 0.05) << k;

    ASSERT_TRUE(qel.WaitForLog("walk_demo: animal strikes", 60s)) << qel.Log();
    EXPECT_TRUE(qel.WaitForLog("walk_demo: animal event 10 state 7", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("walk_demo: animal dies", 60s)) << qel.Log();
    EXPECT_TRUE(qel.WaitForLog("walk_demo: animal event 1 state 10", 60s)) << qel.Log();
    EXPECT_TRUE(qel.WaitForLog("walk_demo: human event 10 state 10", 60s)) << qel.Log();
    qel.RunFor(1500ms);
    e2e::Image dead = qel.Capture();
    EXPECT_TRUE(dead.Save(out / "walk_e2e_dead.ppm"));

    const std::string log = qel.Log();
    std::ofstream(out / "walk_e2e.log", std::ios::binary) << log;
    // Steps of the walk and the run, and the walk reached from the stand.
    EXPECT_NE(log.find("walk_demo: animal event 4 state 3"), std::string::npos);
    EXPECT_NE(log.find("walk_demo: animal event 5 state 4"), std::string::npos);
    EXPECT_NE(log.find("walk_demo: animal event 1 state 3"), std::string::npos);
    EXPECT_NE(log.find("walk_demo: human event 12 state 5"), std::string::npos);
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;

    // The first side is walked straight ahead: its speed is the walk
    // sequence's 110 units a second (the first sample includes the start).
    const std::vector<Sample> leg = Positions(log, "walk_demo: corner 0");
    ASSERT_GE(leg.size(), 4u) << log;
    const Sample& a = leg[1];
    const Sample& b = leg.back();
    ASSERT_GT(b.time, a.time);
    const double speed = std::hypot(b.x - a.x, b.y - a.y) / ((b.time - a.time) / 1000.0);
    EXPECT_NEAR(speed, 110.0, 110.0 * 0.15) << log;
    EXPECT_NEAR(b.x, 240.0, 3.0);
    EXPECT_LT(b.y, a.y);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
