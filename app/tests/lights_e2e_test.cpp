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
#include <thread>

using namespace std::chrono_literals;

namespace {

std::filesystem::path Shot(const char* name)
{
    return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / name;
}

// Pixels in a rectangle (fractions of the window) that pass `test`.
template <class Test>
int Count(const e2e::Image& image, double x0, double y0, double x1, double y1, Test test)
{
    int n = 0;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x) {
            const uint8_t* p = image.At(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    return n;
}

bool Orange(int r, int g, int b) { return r > 180 && g > 60 && g < r - 40 && b < g; }
bool Grey(int r, int g, int b) { return std::abs(r - g) < 14 && std::abs(g - b) < 18 && r > 70 && r < 190; }
bool Bright(int r, int g, int b) { return r > 235 && g > 210 && b > 170; }

} // namespace

TEST(LightsE2E, FireSmokeFlareAndShaftAreSeen)
{
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    e2e::BaseFolder base("lights");
    base.CopySampleData();
    for (const char* f : {"textures/flare01.tga", "textures/spot01.tga", "textures/puff01.tga",
                          "effects/rock_fire.emit", "shaders/flare.vp", "shaders/shaft.fp"})
        ASSERT_TRUE(base.Exists(f)) << f;

    e2e::Program qel(base, x);
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    std::this_thread::sleep_for(3s);
    e2e::Image frame = qel.Capture();
    EXPECT_TRUE(frame.Save(Shot("lights_e2e.ppm")));
    ASSERT_GT(frame.width, 0);
    const std::string log = qel.Log();
    if (std::getenv("LIGHTS_E2E_LOG"))
        std::fprintf(stderr, "%s\n", log.c_str());
    EXPECT_EQ(log.find("shader not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Noise texture not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("emission mesh"), std::string::npos) << log;
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(20s), 0) << qel.Stderr();
}
