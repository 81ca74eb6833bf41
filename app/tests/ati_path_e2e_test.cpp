// The ATI render path (path 3, "R200", which llvmpipe runs) end to end on
// the sample's start scene: the lamp's flare, the spot light's shaft and
// the meadow's grass are drawn through their shader setups' ATI fragment
// shaders, and the log holds no missing setup, parse error or GL error.
// Screenshot ati_path_e2e.png beside the build folder.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

// The lamp's flare left of the right tree, about (643, 295).
int Flare(const e2e::Image& image)
{
    return e2e::CountPixels(image, 0.596, 0.352, 0.664, 0.417, [](int r, int g, int b) { return r > 230 && g > 200 && b > 150; });
}

// The spot light's pale beam over the hills behind the human.
int Shaft(const e2e::Image& image)
{
    return e2e::CountPixels(image, 0.39, 0.31, 0.43, 0.42, [](int r, int g, int b) { return r > 120 && g > 110 && r > b + 20 && g > b; });
}

// Green blades near the camera at the bottom of the view.
int Grass(const e2e::Image& image)
{
    return e2e::CountPixels(image, 0.0, 0.75, 1.0, 1.0, [](int r, int g, int b) {
        const bool bright = g > 80 && g > r + 35 && g > b + 50;
        const bool shaded = g >= 24 && g < 64 && g >= r + 8 && g >= b + 16;
        return bright || shaded;
    });
}

} // namespace

TEST(AtiPathE2E, FlaresShaftsAndGrassAreDrawnWithoutMissingSetups)
{
    e2e::Game game("ati_path");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("qel.cfg", base.Read("qel.cfg") + "r_renderpath 3\n");

    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("Render: set path 3 (R200)", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("lamp: ready", 120s)) << qel.Log();
    // The first frames can take seconds on a loaded machine whose shader
    // cache is cold: frames are taken until the lights and the grass show.
    e2e::Image frame = qel.Capture();
    e2e::Deadline drawn(qel, 90s);
    while (!drawn.Passed() && (Flare(frame) <= 10 || Shaft(frame) <= 40 || Grass(frame) <= 500)) {
        frame = qel.Capture();
    }
    // Some more frames, for any line a frame would write.
    qel.RunFor(2s);
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    EXPECT_TRUE(frame.Save(out / "ati_path_e2e.ppm"));
    ASSERT_GT(frame.width, 0);
    std::fprintf(stderr, "ati path: flare %d shaft %d grass %d\n", Flare(frame), Shaft(frame), Grass(frame));
    EXPECT_GT(Flare(frame), 10);
    EXPECT_GT(Shaft(frame), 40);
    EXPECT_GT(Grass(frame), 500);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("shader not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Parse error"), std::string::npos) << log;
    EXPECT_EQ(log.find("gl error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid shader setup file"), std::string::npos) << log;
}
