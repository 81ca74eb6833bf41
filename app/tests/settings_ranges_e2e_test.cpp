// Settings out of their range in "qel.cfg", through the real start-up: the
// renderer bounds the video mode, the texture level and the gamma itself as
// it uses them (with its own lines, and the file keeps what the player
// wrote, but the gamma it writes back); values no reader could use are put
// right when the file is read, with a line each. Judged by the log and by
// the "qel.cfg" written at the exit.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct RangeCase {
    const char* name;
    const char* lines;                // added to the sample's "qel.cfg"
    std::vector<std::string> logged;  // lines the log holds
    std::vector<std::string> absent;  // texts the log never holds
    std::vector<std::string> written; // lines of "qel.cfg" after the exit
};

const RangeCase kCases[] = {
    {"ModeAboveTheTable",
     "r_mode 9\nr_texture_lod 2.7\nr_gamma 0.2\n",
     {"Render: set mode 7 (1280x1024), copy: ", "Min gamma 0.4"},
     {"qel.cfg: r_"},
     {"r_mode 9.0000", "r_texture_lod 2.7000", "r_gamma 0.4000"}},
    {"ModeBelowTheTable",
     "r_mode -3\nr_texture_lod 20\nr_gamma 5.0\n",
     {"Render: set mode 0 (640x480), copy: ", "Max gamma 4.0"},
     {"qel.cfg: r_"},
     {"r_mode -3.0000", "r_texture_lod 20.0000", "r_gamma 4.0000"}},
    {"FractionalModeAndGammaThatIsNoNumber",
     "r_mode 2.9\nr_gamma nan\n",
     {"Render: set mode 2 (1024x768), copy: ", "qel.cfg: r_gamma nan is no number, 1 is used"},
     {"Min gamma", "Max gamma", "qel.cfg: r_mode"},
     {"r_mode 2.9000", "r_gamma 1.0000"}},
    {"MouseConsoleAndGameSpeedBeyondAnyUse",
     "m_yaw 1e30\nm_pitch -1e30\ncon_speed -1e30\nm_gamespeed -3\n",
     {"qel.cfg: m_yaw 1e+30 is out of its range, 0.2 is used",
      "qel.cfg: m_pitch -1e+30 is out of its range, 0.2 is used",
      "qel.cfg: con_speed -1e+30 is out of its range, 1 is used",
      "qel.cfg: m_gamespeed -3 is out of its range, 1 is used"},
     {},
     {"m_yaw 0.2000", "m_pitch 0.2000", "con_speed 1.0000"}},
    {"GameSpeedFarAbove",
     "m_gamespeed 1e30\n",
     {"qel.cfg: m_gamespeed 1e+30 is out of its range, 1 is used"},
     {},
     {}},
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

// The frame lines' (frame clock, game time) pairs, in order (a log line
// starts with the milliseconds it was written at).
std::vector<std::pair<long, long>> FrameTimes(const std::string& log)
{
    std::vector<std::pair<long, long>> times;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned frame = 0;
        long clock = 0, game = 0;
        if (std::sscanf(line.c_str(), "%*d:Frame %u: frame clock %ld ms, game time %ld ms", &frame, &clock, &game) ==
            3)
            times.emplace_back(clock, game);
    }
    return times;
}

class SettingsRangesE2E : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SettingsRangesE2E, StartUpUsesAndWritesBackTheValues)
{
    const RangeCase& c = GetParam();
    e2e::Game game(std::string("settings-ranges-") + c.name);
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("qel.cfg", base.Read("qel.cfg") + c.lines);

    ASSERT_TRUE(qel.Start());
    for (const std::string& line : c.logged)
        EXPECT_TRUE(qel.WaitForLog(line)) << line << e2e::RecentLines(qel.Log(), 40);
    // Some frames of the first scene: the game time has run a while.
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << e2e::RecentLines(qel.Log(), 40);
    ASSERT_TRUE(qel.WaitForCount(": frame clock ", 4)) << e2e::RecentLines(qel.Log(), 40);
    ASSERT_EQ(game.Stop(), 0) << qel.Stderr();

    const std::string log = qel.Log();
    for (const std::string& text : c.absent)
        EXPECT_EQ(log.find(text), std::string::npos) << text << e2e::RecentLines(log, 40);
    // The game time never runs backwards nor faster than the frame clock
    // (the game speed is at most 1 on the first screen).
    const auto times = FrameTimes(log);
    ASSERT_GE(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i) {
        const long clock = times[i].first - times[i - 1].first;
        const long game = times[i].second - times[i - 1].second;
        EXPECT_GE(game, 0) << "frame line " << i << e2e::RecentLines(log, 40);
        EXPECT_LE(game, clock) << "frame line " << i << e2e::RecentLines(log, 40);
    }
    EXPECT_GT(times.back().second, times.front().second);

    const std::string config = base.Read("qel.cfg");
    for (const std::string& line : c.written)
        EXPECT_NE(config.find("\n" + line + "\n"), std::string::npos) << line << "\n" << config;
    EXPECT_EQ(config.find("nan"), std::string::npos) << config;
    // No value is written back as a number no reader could use.
    EXPECT_EQ(config.find("000000000000"), std::string::npos) << config;
    // The game speed is the program's own, never kept in the file.
    EXPECT_EQ(config.find("m_gamespeed"), std::string::npos) << config;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsRangesE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

} // namespace
