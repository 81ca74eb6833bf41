// Lights and particles end to end: the sample landscape lit by its sun, the
// fire and smoke rising over the left rock, the lamp's flare fading out when
// the lamp sinks behind the hill and vanishing at once when a script
// switches it off, and the spot light's shaft.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::filesystem::path Shot(const char* name)
{
    return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / name;
}

bool Orange(int r, int g, int b) { return r > 180 && g > 60 && g < r - 40 && b < g; }
bool Grey(int r, int g, int b) { return std::abs(r - g) < 14 && std::abs(g - b) < 18 && r > 70 && r < 190; }

// Bright pixels around the lamp's flare (the lamp hangs left of the right
// tree in front of the hills, about (643, 295) in a 1024 x 768 window).
int FlarePixels(const e2e::Image& image)
{
    return e2e::CountPixels(image, 0.596, 0.352, 0.664, 0.417, [](int r, int g, int b) { return r > 230 && g > 200 && b > 150; });
}

} // namespace

TEST(LightsE2E, FireSmokeFlareAndShaftAreSeen)
{
    e2e::Game game("lights");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"textures/flare01.tga", "textures/spot01.tga", "textures/puff01.tga",
                          "effects/rock_fire.emit", "shaders/flare.vp", "shaders/shaft.fp", "scripts/lamp.scv"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("lamp: ready")) << qel.Log();

    // The fire over the left rock (about (270, 365)), the smoke above it;
    // the spot light's shaft behind the human: a pale beam over the hills.
    // The first frames can take seconds on a loaded machine whose shader
    // cache is cold, so frames are taken until the lights show.
    const auto orangeOf = [](const e2e::Image& image) { return e2e::CountPixels(image, 0.20, 0.30, 0.32, 0.47, Orange); };
    const auto shaftOf = [](const e2e::Image& image) {
        return e2e::CountPixels(image, 0.39, 0.31, 0.43, 0.42,
                     [](int r, int g, int b) { return r > 120 && g > 110 && r > b + 20 && g > b; });
    };
    qel.RunFor(3s);
    e2e::Image frame = qel.Capture();
    for (int i = 0; i < 40 && (orangeOf(frame) <= 40 || shaftOf(frame) <= 40 || FlarePixels(frame) <= 10); ++i) {
        qel.RunFor(500ms);
        frame = qel.Capture();
    }
    EXPECT_TRUE(frame.Save(Shot("lights_e2e.ppm")));
    ASSERT_GT(frame.width, 0);

    const int orange = orangeOf(frame);
    // The smoke comes in puffs that rise away: the most seen over a few
    // frames.
    int grey = e2e::CountPixels(frame, 0.20, 0.26, 0.32, 0.42, Grey);
    for (int i = 0; i < 16 && grey <= 20; ++i) {
        qel.RunFor(250ms);
        grey = std::max(grey, e2e::CountPixels(qel.Capture(), 0.20, 0.26, 0.32, 0.42, Grey));
    }
    const int shaft = shaftOf(frame);
    const int flare = FlarePixels(frame);
    std::fprintf(stderr, "lights: orange %d grey %d shaft %d flare %d\n", orange, grey, shaft, flare);
    EXPECT_GT(orange, 40);
    EXPECT_GT(grey, 20);
    EXPECT_GT(shaft, 40);
    EXPECT_GT(flare, 10);

    // F6 sinks the lamp into the hill: the flare fades out (0.0033 a
    // millisecond, about 300 ms) rather than vanishing at once.
    ASSERT_TRUE(qel.HoldKeyUntil("F6", "lamp: sunk", 1, 30s)) << qel.Log();
    std::vector<int> fading;
    e2e::Deadline faded(qel, 1200ms);
    while (!faded.Passed())
        fading.push_back(FlarePixels(qel.Capture()));
    std::string series;
    for (int n : fading)
        series += std::to_string(n) + " ";
    std::fprintf(stderr, "lights: fading %s\n", series.c_str());
    EXPECT_EQ(fading.back(), 0) << series;
    e2e::Image sunk = qel.Capture();
    sunk.Save(Shot("lights_e2e_sunk.ppm"));

    // Raised again it fades back in; F7 switches it off at once.
    ASSERT_TRUE(qel.HoldKeyUntil("F6", "lamp: raised", 1, 30s)) << qel.Log();
    qel.RunFor(1500ms);
    EXPECT_GT(FlarePixels(qel.Capture()), 10);
    ASSERT_TRUE(qel.HoldKeyUntil("F7", "lamp: flare off", 1, 30s)) << qel.Log();
    // At once: within a few frames, where a fade would take 300 ms of game
    // time (frames come slowly on a loaded machine, so a few are waited for).
    int left = -1;
    for (int i = 0; i < 10 && left != 0; ++i) {
        qel.RunFor(150ms);
        left = FlarePixels(qel.Capture());
    }
    EXPECT_EQ(left, 0);

    const std::string log = qel.Log();
    if (std::getenv("LIGHTS_E2E_LOG"))
        std::fprintf(stderr, "%s\n", log.c_str());
    EXPECT_EQ(log.find("shader not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Noise texture not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("emission mesh"), std::string::npos) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
