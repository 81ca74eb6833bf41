// Scripts whose handlers loop on a host function that blocks (writing the
// settings to disk): the time they wait counts as their own, so the calls
// are cut short and silenced as busy loops are, the frames go on, and a
// termination request that comes while they loop ends the program in order.
#include "testing/e2e_harness.h"
#include "testing/scene_object_xml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace {

// Ticks quietly until its 20th tick, then writes the settings over and over.
const char* const kSaverScript = R"(#include duravo
int ticks = 0;
void ON_CREATE() { self->CreateTimer(100, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    if (ticks < 20)
        return;
    WriteLogParams("saver: looping from tick %d", ticks);
    while (1)
        SaveConfig();
}
export ON_CREATE;
export ON_TIME;
)";

constexpr int kSavers = 25;

std::string SaverName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "saver_%02d", i);
    return name;
}

// The frame clock of the last frame line before `at` in the log, -1 when none.
long FrameClockBefore(const std::string& log, size_t at)
{
    const std::string mark = ": frame clock ";
    const size_t line = log.rfind(mark, at);
    return line == std::string::npos ? -1 : std::strtol(log.c_str() + line + mark.size(), nullptr, 10);
}

} // namespace

TEST(BlockingScriptE2E, HandlersThatLoopOnABlockingHostCallAreCutAndSilenced)
{
    e2e::Game game("blocking_scripts");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    std::string objects;
    for (int i = 1; i <= kSavers; ++i)
        objects += e2e::SceneObjectXml(SaverName(i), 9400 + i, "saver.scv");
    base.Write("Start.XML", e2e::SceneXml(objects));
    base.Write("saver.scv", kSaverScript);

    ASSERT_TRUE(qel.Start());
    const std::string silenced = "ran past its limit 3 times";
    ASSERT_TRUE(qel.WaitForCount(silenced, kSavers, 120s)) << qel.Log().substr(0, 4000);
    const std::string log = qel.Log();
    for (int i = 1; i <= kSavers; ++i)
        EXPECT_EQ(e2e::Count(log, "ERROR: ON_TIME of the script 'saver.scv' ran past its limit 3 times: it is not "
                                  "called again for the object '" + SaverName(i) + "'"),
                  1u)
            << SaverName(i);
    EXPECT_EQ(e2e::Count(log, "`saver.scv':Time limit (1000 ms) exceeded in the script at"), 3u * kSavers);
    // All within a few frames: the frames went on while the loops were cut.
    const size_t firstLoop = log.find("saver: looping from tick");
    ASSERT_NE(firstLoop, std::string::npos);
    size_t lastSilenced = log.rfind(silenced);
    const long from = FrameClockBefore(log, firstLoop);
    ASSERT_GE(from, 0) << log.substr(0, 4000);
    EXPECT_LE(FrameClockBefore(log, lastSilenced) - from, 1000);

    // The settings file the loops wrote is whole, and the program still ends
    // in order on request.
    EXPECT_NE(base.Read("qel.cfg").find("base_dir \".\""), std::string::npos);
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(60s), 0) << qel.Stderr().substr(0, 4000);
    EXPECT_NE(qel.Log().find("Shutdown: done"), std::string::npos);
    EXPECT_EQ(qel.Stderr().find("did not answer the termination request"), std::string::npos);
}
