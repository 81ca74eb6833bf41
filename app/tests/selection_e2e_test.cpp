// Selecting and ordering the fighters of the arena sample ("map arena") end
// to end: the team panel shows the three fighters' plates with their names;
// a frame dragged over the field is drawn and selects them (their plates
// light up); a right click on the ground sends them walking (the orders are
// logged and the picture changes as they go); a click on the shaman's plate
// selects him alone, shows his portrait and the magic buttons, and a click
// arms one (it turns red); a right click beyond the arena grid asks
// "Уйти с арены?".
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Mean of one channel minus the mean of the other two inside a rectangle.
double Redness(const e2e::Image& a, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < std::min(y1, a.height); ++y)
        for (int x = x0; x < std::min(x1, a.width); ++x, ++n)
            sum += a.At(x, y)[0] - (a.At(x, y)[1] + a.At(x, y)[2]) / 2.0;
    return n ? sum / n : 0;
}

using e2e::Count;

} // namespace

TEST(SelectionE2E, PlatesFrameOrdersMagicAndLeaving)
{
    e2e::Game game("selection");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"start_level_arena.xml", "battle_creatures.xml", "story_arena.xml", "scripts/arena_demo.scv",
                          "maps/level_10_cave.map"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_TRUE(qel.Console({"map arena"}));
    ASSERT_TRUE(qel.WaitForLog("arena_demo: 3 fighters")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("arena_demo: line 1 added")) << qel.Log(); // the level runs
    // The sample configuration binds no keys: the mouse buttons become
    // ACTION and ALT_ACTION.
    // Lower case: the arena sees the keys typed on the console, and Shift+A
    // would select the fighters.
    ASSERT_TRUE(qel.Console({"bind mouse0 action", "bind mouse1 alt_action"}));
    ASSERT_TRUE(qel.MoveMouse(600, 120));
    qel.RunFor(2000ms);

    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    // A click the game sees: held over a few frames.
    auto click = [&](int button) {
        bool ok = qel.MouseDown(button);
        qel.RunFor(250ms);
        ok = qel.MouseUp(button) && ok;
        qel.RunFor(250ms);
        return ok;
    };
    auto saveLog = [&] { std::ofstream(out / "selection_e2e.log", std::ios::binary) << qel.Log(); };
    const std::string early = qel.Log();
    EXPECT_EQ(Count(early, "Team panel: slot "), 3u) << early;
    // Every plate carries its fighter's name (the sample names end in "*").
    const std::regex named("Team panel: slot [0-2] for [^ ]+\\* \\(person [0-9]+, creature [0-2]\\)");
    EXPECT_EQ(std::distance(std::sregex_iterator(early.begin(), early.end(), named), std::sregex_iterator()), 3);
    const e2e::Image start = qel.Capture();
    EXPECT_TRUE(start.Save(out / "selection_e2e_start.ppm"));

    // A frame over the field.
    ASSERT_TRUE(qel.MoveMouse(150, 80));
    ASSERT_TRUE(qel.MouseDown(1));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.MoveMouse(500, 400));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.MoveMouse(1000, 640));
    qel.RunFor(800ms);
    const e2e::Image framing = qel.Capture();
    EXPECT_TRUE(framing.Save(out / "selection_e2e_frame.ppm"));
    ASSERT_TRUE(qel.MouseUp(1));
    qel.RunFor(800ms);
    const e2e::Image selected = qel.Capture();
    EXPECT_TRUE(selected.Save(out / "selection_e2e_selected.ppm"));
    EXPECT_TRUE(qel.WaitForLog("Selection frame (150, 80)-(1000, 640): 3 creatures", 5s));
    // The frame's top edge is drawn while dragging; the plates light up and
    // the magic buttons of the shaman show once they are selected.
    EXPECT_GT(e2e::ShotDifference(start, framing, 160, 79, 990, 82), 20.0);
    EXPECT_GT(e2e::ShotDifference(start, selected, 10, 455, 130, 530), 20.0);
    EXPECT_GT(e2e::ShotDifference(start, selected, 960, 497, 1014, 550), 20.0);
    // The first plate and the first magic button stand over the bottom
    // panel, in front of it.
    EXPECT_GT(e2e::ShotDifference(start, selected, 10, 560, 130, 590), 20.0);
    EXPECT_GT(e2e::ShotDifference(start, selected, 960, 562, 1014, 614), 20.0);

    // A right click on the ground: the fighters walk.
    ASSERT_TRUE(qel.MoveMouse(700, 300));
    qel.RunFor(300ms);
    ASSERT_TRUE(click(3));
    saveLog();
    ASSERT_TRUE(qel.WaitForLog("Ground order: creature", 10s));
    qel.RunFor(3000ms);
    const e2e::Image walked = qel.Capture();
    EXPECT_TRUE(walked.Save(out / "selection_e2e_walked.ppm"));
    EXPECT_EQ(Count(qel.Log(), "Ground order: creature"), 3u);
    EXPECT_GT(e2e::ShotDifference(selected, walked, 380, 200, 720, 380), 1.0); // they walk

    // The shaman's plate: him alone, his portrait, the magic buttons.
    ASSERT_TRUE(qel.MoveMouse(60, 515));
    qel.RunFor(300ms);
    ASSERT_TRUE(click(1));
    qel.RunFor(1500ms);
    const e2e::Image shaman = qel.Capture();
    EXPECT_TRUE(shaman.Save(out / "selection_e2e_shaman.ppm"));
    EXPECT_TRUE(qel.WaitForLog("Team panel: creature 1 clicked, 1 selected", 5s));
    EXPECT_GT(e2e::ShotDifference(walked, shaman, 60, 600, 180, 740), 10.0); // his portrait
    EXPECT_GT(e2e::ShotDifference(walked, shaman, 10, 455, 130, 490), 20.0); // the others' plates go dark
    ASSERT_TRUE(qel.MoveMouse(985, 524)); // the second button
    qel.RunFor(300ms);
    ASSERT_TRUE(click(1));
    saveLog();
    ASSERT_TRUE(qel.WaitForLog("Magic button 1 armed", 10s));
    qel.RunFor(800ms);
    const e2e::Image armed = qel.Capture();
    EXPECT_TRUE(armed.Save(out / "selection_e2e_armed.ppm"));
    EXPECT_GT(Redness(armed, 960, 497, 1014, 550), Redness(shaman, 960, 497, 1014, 550) + 20.0);

    // Beyond the grid (the far ground near the horizon): the first right
    // click drops the armed magic, the second sends the shaman to the
    // nearest exit and asks the question.
    ASSERT_TRUE(qel.MoveMouse(512, 262));
    qel.RunFor(300ms);
    ASSERT_TRUE(click(3));
    ASSERT_TRUE(qel.WaitForLog("Ground click: the armed mode or magic is dropped", 10s));
    // The band of far ground beyond the grid is thin: a few tries upward.
    bool outside = false;
    for (int y = 256; y >= 240 && !outside; y -= 4) {
        ASSERT_TRUE(qel.MoveMouse(512, y));
        qel.RunFor(300ms);
        ASSERT_TRUE(click(3));
        outside = qel.WaitForLog("lies outside the arena, leave request", 2s);
    }
    saveLog();
    ASSERT_TRUE(outside);
    ASSERT_TRUE(qel.WaitForLog("Leave dialog: ", 10s));
    qel.RunFor(1500ms);
    const e2e::Image leaving = qel.Capture();
    EXPECT_TRUE(leaving.Save(out / "selection_e2e_leave.ppm"));
    EXPECT_TRUE(qel.WaitForLog("the nearest exit", 1s));
    EXPECT_GT(e2e::ShotDifference(armed, leaving, 380, 180, 700, 260), 5.0); // the dialog

    saveLog();
    const std::string log = qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
