// The player demo end to end ("map player"): the real program loads the
// landscape with the player's character and a follow camera, and the keys
// walk it as a person would: the up arrow walks it towards the rock in front
// of it, which stops it; turned round with the left arrow, it walks and then
// runs with the right shift key (logged "Walk 2 run") up into the hills, its
// height following the ground. Its footsteps are heard in the recording of
// what the program plays; the screenshots change as it goes.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Sets environment variables for the program started next, and takes them
// away again.
struct Sample {
    int x = 0, y = 0, z = 0, time = 0;
};

// The "player_demo: hero at X Y Z time T" lines of the log, in order.
std::vector<Sample> Positions(const std::string& log)
{
    std::vector<Sample> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("player_demo: hero at ");
        Sample s;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "player_demo: hero at %d %d %d time %d", &s.x, &s.y, &s.z, &s.time) == 4)
            out.push_back(s);
    }
    return out;
}

// The last reported position once a new report has come in.
Sample Latest(e2e::Program& qel)
{
    const size_t before = Positions(qel.Log()).size();
    qel.WaitUntil([&] { return Positions(qel.Log()).size() >= before + 2; }, 5s);
    const std::vector<Sample> all = Positions(qel.Log());
    return all.empty() ? Sample{} : all.back();
}

// The height of the sample ground (tools/meshgen: flat within 700 units of
// the middle, hills beyond) at a corner of its 100-unit grid, and over the
// grid's triangles as the ground mesh lies; its object stands at z = -500.
double GroundCorner(double x, double y)
{
    const double r = std::hypot(x, y);
    const double rise = r < 700 ? 0.0 : std::min(1.0, (r - 700) / 600);
    return rise * (90 * std::sin(x * 0.004 + 1.3) * std::cos(y * 0.005) + 60 * std::sin((x + y) * 0.009) + 90);
}
double GroundZ(double x, double y)
{
    const double s = 100.0;
    const double x0 = -2400 + std::floor((x + 2400) / s) * s, y0 = -2400 + std::floor((y + 2400) / s) * s;
    const double fx = (x - x0) / s, fy = (y - y0) / s;
    const double a = GroundCorner(x0, y0), b = GroundCorner(x0 + s, y0), c = GroundCorner(x0 + s, y0 + s),
                 d = GroundCorner(x0, y0 + s);
    const double h = fx >= fy ? a + (b - a) * fx + (c - b) * fy : a + (c - d) * fx + (d - a) * fy;
    return h - 500.0;
}

bool Down(const e2e::Xvfb& x, const char* key) { return e2e::RunCommand({"xdotool", "keydown", key}, x.display()) == 0; }
bool Up(const e2e::Xvfb& x, const char* key) { return e2e::RunCommand({"xdotool", "keyup", key}, x.display()) == 0; }

} // namespace

TEST(PlayerE2E, TheKeysWalkThePlayerAcrossTheGroundUntilARockStopsIt)
{
    e2e::Game game("player");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"start_level_player.xml", "models_player.xml", "scripts/player_demo.scv",
                          "anims/human_walk_back.eza", "sounds/step__ground_1.ogg", "sounds/step__1.ogg"})
        ASSERT_TRUE(base.Exists(f)) << f;
    const std::filesystem::path wav = base.path() / "heard.wav";
    base.Write("alsoft.conf", "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                              "[wave]\nfile = " + wav.string() + "\n");
    // No music: the recording holds the footsteps alone.
    base.Write("qel.cfg", base.Read("qel.cfg") + "snd_music 0\n");
    e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (base.path() / "alsoft.conf").string()}};

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_TRUE(qel.Console({"map player"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_player.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("player_demo: hero at", 60s)) << qel.Log() << qel.Stderr();
    qel.RunFor(1500ms);
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    const e2e::Image still = qel.Capture();
    EXPECT_TRUE(still.Save(out / "player_e2e_start.ppm"));
    const Sample start = Latest(qel);
    EXPECT_NEAR(start.x, 60, 3);
    EXPECT_NEAR(start.y, 640, 3);
    EXPECT_NEAR(start.z, -500, 3);
    const size_t quietFrom = e2e::WaveLoudness(wav).size();
    qel.RunFor(1500ms);
    const size_t quietTo = e2e::WaveLoudness(wav).size();

    // Forward (-y): the rock in front at y = 380 stops the walk.
    const size_t walkFrom = e2e::WaveLoudness(wav).size();
    ASSERT_TRUE(Down(x, "Up"));
    qel.RunFor(1500ms);
    const Sample walking = Latest(qel);
    const e2e::Image walked = qel.Capture();
    qel.RunFor(3500ms);
    const Sample atRock = Latest(qel);
    qel.RunFor(1000ms);
    const Sample stillAtRock = Latest(qel);
    ASSERT_TRUE(Up(x, "Up"));
    const size_t walkTo = e2e::WaveLoudness(wav).size();
    EXPECT_TRUE(walked.Save(out / "player_e2e_walked.ppm"));
    EXPECT_LT(walking.y, start.y - 40) << qel.Log();
    EXPECT_NEAR(walking.x, start.x, 20);
    EXPECT_GT(e2e::WholeShotDifference(still, walked), 1.0);
    // Stopped in front of the rock, not in it.
    EXPECT_GT(atRock.y, 420) << qel.Log();
    EXPECT_LE(atRock.y, walking.y);
    EXPECT_NEAR(stillAtRock.y, atRock.y, 6) << qel.Log();
    const e2e::Image rock = qel.Capture();
    EXPECT_TRUE(rock.Save(out / "player_e2e_rock.ppm"));

    // Turned round (150 degrees a second) and off to the hills: a walk, then
    // a run.
    ASSERT_TRUE(qel.HoldKey("Left", 1200ms));
    qel.RunFor(500ms);
    ASSERT_TRUE(Down(x, "Up"));
    qel.RunFor(800ms);
    ASSERT_TRUE(Down(x, "Shift_R"));
    EXPECT_TRUE(qel.WaitForLog("Walk 2 run", 10s)) << qel.Log();
    qel.RunFor(3500ms);
    ASSERT_TRUE(Up(x, "Shift_R"));
    ASSERT_TRUE(Up(x, "Up"));
    qel.RunFor(1000ms);
    const Sample hills = Latest(qel);
    const e2e::Image far = qel.Capture();
    EXPECT_TRUE(far.Save(out / "player_e2e_hills.ppm"));
    EXPECT_GT(hills.y, 900) << qel.Log();
    // Beyond 700 units from the middle the ground rises and falls: the feet
    // went up and down with it, and stand on it where the run ended.
    int highest = -100000, lowest = 100000;
    for (const Sample& p : Positions(qel.Log()))
        if (p.y > 800) {
            highest = std::max(highest, p.z);
            lowest = std::min(lowest, p.z);
        }
    EXPECT_GT(highest - lowest, 40) << qel.Log();
    EXPECT_NEAR(hills.z, GroundZ(hills.x, hills.y), 8.0) << qel.Log();
    EXPECT_GT(e2e::WholeShotDifference(rock, far), 1.0);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    std::ofstream(out / "player_e2e.log", std::ios::binary) << log;
    EXPECT_EQ(log.find("has no FreeWalkAnimation"), std::string::npos);

    // Footsteps: loud steps while walking, none while standing.
    const std::vector<int> steps = e2e::WaveLoudness(wav);
    ASSERT_GT(steps.size(), walkTo) << "no recording";
    int quietPeak = 0, loudSteps = 0;
    for (size_t i = quietFrom; i < quietTo; ++i)
        quietPeak = std::max(quietPeak, steps[i]);
    for (size_t i = walkFrom; i < walkTo; ++i)
        loudSteps += steps[i] > 2000;
    EXPECT_LT(quietPeak, 500);
    EXPECT_GE(loudSteps, 3) << "footsteps heard in " << loudSteps << " of " << (walkTo - walkFrom) << " steps";
}
