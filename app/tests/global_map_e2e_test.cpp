// The global map end to end: a campaign saved from the sample campaign scene
// ("map game", F5) is given three persons of the player's tribe in its home
// cave, full stocks, an early morning clock and a berry season that is sure
// to come, and loaded again (F9), which goes to the global map
// ("Start_Global.xml"). The real program shows the map with its resource
// panel and counters, the tribe's campfire and the other tribes' totems; the
// light follows the game clock; at the half day the stocks fall at the meal
// and the "hungry" lesson opens; the event's sign appears on the map; Escape
// opens the escape menu.
#include "app/tests/map_e2e.h"
#include "app/tests/save_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace save_file;
using map_e2e::ShotPath;

namespace {

void PutDate(std::vector<uint8_t>& b, int clock, int day, int hour, int minute)
{
    const int32_t d[5] = {0, 0, day, hour, minute};
    std::memcpy(b.data() + kHeader + kDates + size_t(clock) * 20, d, sizeof d);
}

} // namespace

TEST(GlobalMapE2E, TheMapLivesByTheClock)
{
    e2e::Game game("global_map");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    // Every numbered lesson done: only the campaign's own events show.
    base.InstallProfileFixture();
    for (const char* f : {"Start_Global.xml", "meshes/ground_map.meat3", "textures/ground_map.tga",
                          "meshes/campfire.meat3", "meshes/totem_small_1.meat3", "meshes/event_sign.meat3"})
        ASSERT_TRUE(base.Exists(f)) << f;

    // A campaign to begin with, saved quickly.
    std::vector<uint8_t> save;
    map_e2e::StartAndQuickSave(qel, base, save);
    if (HasFatalFailure())
        return;
    const fs::path file = map_e2e::QuickSavePath(base);

    // The campaign as the test wants it.
    const int32_t brood = Get<int32_t>(save, kBrood);
    ASSERT_GE(brood, 0);
    ASSERT_LT(brood, 5);
    static const int32_t kHome[5][2] = {{12, 9}, {12, 5}, {6, 13}, {2, 8}, {4, 5}};
    const int32_t hx = kHome[brood][0], hy = kHome[brood][1];
    const int32_t persons = Get<int32_t>(save, kCharCount);
    int moved = 0;
    for (int32_t i = 0; i < persons && moved < 3; ++i) {
        const size_t p = kPersons + size_t(i) * kPersSize;
        if (Get<int32_t>(save, p + 40) == -1)
            continue;
        Put<int32_t>(save, p + 120, brood); // brood
        Put<int32_t>(save, p + 124, hx);    // cell
        Put<int32_t>(save, p + 128, hy);
        Put<int32_t>(save, p + 252, 2);       // staying in the cell
        Put<float>(save, p + 256 + 17 * 4, 0.0f); // nothing eaten yet
        ++moved;
    }
    ASSERT_EQ(moved, 3);
    Put<int32_t>(save, kSelX, hx);
    Put<int32_t>(save, kSelY, hy);
    for (int k = 0; k < 4; ++k)
        Put<float>(save, kStocks + size_t(k) * 4, 200.0f);
    PutDate(save, 0, 0, 5, 30); // the clock: 05:30 of day 0
    PutDate(save, 1, 0, 7, 30); // the half days at 07:30
    PutDate(save, 2, 0, 7, 30);
    PutDate(save, 3, 2, 0, 0);  // the hire pool on day 2
    const int32_t events = Get<int32_t>(save, kEventCount);
    int berries = -1;
    for (int32_t e = 0; e < events && e < 128; ++e) {
        const size_t at = kEvents + size_t(e) * kEventSize;
        const std::string name(reinterpret_cast<const char*>(save.data() + kHeader + at));
        Put<float>(save, at + 68, name == "berry_season" ? 1.0f : 0.0f);
        if (name == "berry_season") {
            berries = e;
            save[kHeader + at + 129] = 1; // available
            save[kHeader + at + 332] = 1; // announced when its sign comes
        }
    }
    ASSERT_GE(berries, 0) << "the sample rules have a berry season";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(save.data()), std::streamsize(save.size()));
    }
    // The save wrote the program's own lessons file beside it: the fixture's
    // goes back, so the load reads every numbered lesson as done.
    base.InstallProfileFixture();

    // The enemy's camps show too; then the load goes to the global map.
    // The sample configuration binds no keys: Escape is bound to the menu.
    ASSERT_TRUE(qel.Console({"m_showenemy 1", "bind ESCAPE MENU"}));
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("World: 06:00 of day 0", 60s)) << qel.Log();
    qel.RunFor(200ms);
    const e2e::Image six = qel.Capture();
    six.Save(ShotPath("global_map_0600.ppm"));
    ASSERT_TRUE(qel.WaitForLog("World: 07:00 of day 0", 60s)) << qel.Log();
    qel.RunFor(200ms);
    const e2e::Image seven = qel.Capture();
    seven.Save(ShotPath("global_map_0700.ppm"));

    std::string log = qel.Log();
    // The tribe's campfire in its cave, the other tribes' camps with totems.
    EXPECT_NE(log.find("Global map: a campfire on cell (" + std::to_string(hx) + ", " + std::to_string(hy) +
                       ") of tribe " + std::to_string(brood)),
              std::string::npos)
        << log;
    EXPECT_GE(e2e::Count(log, "Global map: a campfire and a totem on cell"), 3u) << log;
    EXPECT_NE(log.find("the fence around the tribe's land"), std::string::npos) << log;
    // The top panel and its counters ("200") over the map.
    EXPECT_GT(e2e::MeanBrightness(seven, 0, 80, 1024, 600), 30.0);
    EXPECT_GT(e2e::CountColour(seven, 46, 36, 28, 18, 290, 4, 880, 60), 10000) << "the top panel";
    EXPECT_GT(e2e::CountColour(seven, 255, 242, 204, 40, 340, 10, 440, 50), 20) << "the meat counter's digits";
    // The light follows the clock: the map is brighter an hour after dawn.
    const double b6 = e2e::MeanBrightness(six, 0, 120, 1024, 600), b7 = e2e::MeanBrightness(seven, 0, 120, 1024, 600);
    EXPECT_GT(std::abs(b7 - b6), 4.0) << b6 << " " << b7;

    // The half day: gathering, the meal, the lesson.
    ASSERT_TRUE(qel.WaitForLog("World: half day at day 0 07:31", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("World: event \"hungry\"", 60s)) << qel.Log();
    qel.RunFor(500ms);
    const e2e::Image hungry = qel.Capture();
    hungry.Save(ShotPath("global_map_hungry.ppm"));
    log = qel.Log();
    const size_t half = log.find("World: half day at day 0 07:31, stocks meat ");
    ASSERT_NE(half, std::string::npos);
    const int meat = std::atoi(log.c_str() + half + std::strlen("World: half day at day 0 07:31, stocks meat "));
    // The stocks moved from their 200 at the start: gathering came in and the
    // meal went out.
    EXPECT_NE(meat, 200) << log.substr(half, 120);
    // Return over the lesson's window closes it and the world goes on: the
    // berry season's sign comes on the map, then its lesson.
    ASSERT_TRUE(qel.MoveMouse(560, 340));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.HoldKeyUntil("Return", "World: event \"berry_season\" shows its sign \"sign_berries\""))
        << qel.Log();
    qel.RunFor(500ms);
    const e2e::Image sign = qel.Capture();
    sign.Save(ShotPath("global_map_sign.ppm"));
    ASSERT_TRUE(qel.WaitForLog("World: event \"berry_season\" at cell", 60s)) << qel.Log();
    ASSERT_TRUE(qel.HoldKeyUntil("Return", "World: 08:00 of day 0")) << qel.Log();

    // Escape: the escape menu.
    qel.RunFor(500ms);
    ASSERT_TRUE(qel.HoldKeyUntil("Escape", "Global map: the escape menu")) << qel.Log();
    qel.RunFor(500ms);
    const e2e::Image menu = qel.Capture();
    menu.Save(ShotPath("global_map_escape.ppm"));
    EXPECT_GT(e2e::CountColour(menu, 57, 40, 27, 12, 340, 260, 680, 520), 50000) << "the escape menu";

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    log = qel.Log();
    EXPECT_EQ(log.find("no pool object"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}
