// The tactics camera demo end to end ("map tactics"): the real program shows
// the sample landscape through a tactics camera. The mouse at the screen's
// right edge scrolls the view, the wheel zooms it, a crate removes itself
// after its lifetime and a spawner brings a living stone back each time it
// goes.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Pivot {
    int x = 0, y = 0, z = 0;
    bool ok = false;
};

// The last "tactics_demo: pivot X Y Z" line of the log.
Pivot LastPivot(const std::string& log)
{
    Pivot p;
    const size_t at = log.rfind("tactics_demo: pivot ");
    if (at != std::string::npos)
        p.ok = std::sscanf(log.c_str() + at, "tactics_demo: pivot %d %d %d", &p.x, &p.y, &p.z) == 3;
    return p;
}

using e2e::Count;

} // namespace

TEST(TacticsE2E, EdgeScrollZoomLifetimeAndRespawn)
{
    e2e::Game game("tactics");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("start_level_tactics.xml"));
    ASSERT_TRUE(base.Exists("scripts/tactics_demo.scv"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_TRUE(qel.Keys({"grave"}));
    qel.RunFor(1000ms); // the console slides open (in the game's frames)
    ASSERT_TRUE(qel.Type("map tactics"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_tactics.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("tactics_demo: ready")) << qel.Log();
    // Loading a level closes the opened console; the camera stands still
    // while it is open.
    // The pointer rests in the middle: the view stays.
    ASSERT_TRUE(qel.MoveMouse(512, 384));
    ASSERT_TRUE(qel.WaitForLog("tactics_demo: pivot")) << qel.Log();
    qel.RunFor(1000ms);

    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    const e2e::Image before = qel.Capture();
    EXPECT_TRUE(before.Save(out / "tactics_e2e_before.ppm"));
    const Pivot start = LastPivot(qel.Log());
    ASSERT_TRUE(start.ok) << qel.Log();

    // The pointer at the right edge scrolls the pivot to +x.
    ASSERT_TRUE(qel.MoveMouse(1023, 384));
    qel.RunFor(400ms); // of the game's clock, however slow its frames
    ASSERT_TRUE(qel.MoveMouse(512, 384));
    qel.RunFor(1200ms);
    const e2e::Image scrolled = qel.Capture();
    EXPECT_TRUE(scrolled.Save(out / "tactics_e2e_scrolled.ppm"));
    const Pivot moved = LastPivot(qel.Log());
    ASSERT_TRUE(moved.ok);
    EXPECT_GT(moved.x, start.x + 100) << qel.Log();
    EXPECT_NEAR(moved.y, start.y, 20);
    EXPECT_GT(e2e::WholeShotDifference(before, scrolled), 1.0);

    // The wheel zooms in: the view changes while the pivot keeps its place.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(qel.Click(4));
        qel.RunFor(60ms);
    }
    qel.RunFor(800ms);
    const e2e::Image zoomed = qel.Capture();
    EXPECT_TRUE(zoomed.Save(out / "tactics_e2e_zoomed.ppm"));
    EXPECT_GT(e2e::WholeShotDifference(scrolled, zoomed), 1.0);

    // The crate lives four seconds; the spawner brings the stone back after
    // each of its three-second lives, three times, and then the stone is
    // gone for good.
    ASSERT_TRUE(qel.WaitForLog("tactics_demo: doomed_crate gone", 30s)) << qel.Log();
    std::string log;
    for (int i = 0; i < 200; ++i) {
        log = qel.Log();
        const size_t here = log.rfind("tactics_demo: stone here"), gone = log.rfind("tactics_demo: stone gone");
        if (Count(log, "spawner spawn stone at") == 3 && gone != std::string::npos &&
            (here == std::string::npos || gone > here))
            break;
        qel.RunFor(250ms);
    }
    qel.RunFor(1500ms);
    log = qel.Log();
    std::ofstream(out / "tactics_e2e.log", std::ios::binary) << log;
    EXPECT_EQ(Count(log, "spawner spawn stone at -160.00,-40.00,-518.00"), 3u) << log;
    EXPECT_GE(Count(log, "tactics_demo: stone here"), 1u) << log;
    EXPECT_GT(log.rfind("tactics_demo: stone gone"), log.rfind("tactics_demo: stone here")) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
}
