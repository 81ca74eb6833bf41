// The script host end to end: the real program under an X server of its own
// runs objects whose scripts log timer ticks; one of them ends the program
// through CloseApp, the sample level's object logs its own ticks.
#include "testing/e2e_harness.h"
#include "testing/scene_object_xml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace std::chrono_literals;

namespace {

// Logs its creation and three ticks of a 200 ms timer, then ends the program.
const char* const kTickerScript = R"(#include duravo
int ticks = 0;
void ON_CREATE()
{
    WriteLogParams("ticker: created as %s", self->GetName());
    self->CreateTimer(200, -1);
}
void ON_TIME(int id)
{
    ticks = ticks + 1;
    WriteLogParams("ticker: tick %d", ticks);
    if (ticks == 3)
        CloseApp();
}
export ON_CREATE;
export ON_TIME;
)";

size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log;
    return p;
}

} // namespace

TEST(ScriptE2E, ScriptLogsTimerTicksAndEndsTheProgram)
{
    e2e::Game game("script");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("Start.XML", e2e::SceneXml(e2e::SceneObjectXml("ticker", 9001, "ticker.scv")));
    base.Write("ticker.scv", kTickerScript);

    ASSERT_TRUE(qel.Start());
    // The program ends by itself after the third tick.
    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();

    const std::string log = qel.Log();
    const size_t created = Pos(log, "ticker: created as ticker");
    const size_t one = Pos(log, "ticker: tick 1");
    const size_t two = Pos(log, "ticker: tick 2");
    const size_t three = Pos(log, "ticker: tick 3");
    const size_t done = Pos(log, "Shutdown: done");
    EXPECT_LT(created, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, done);
    EXPECT_EQ(log.find("ticker: tick 4"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR: Exception in script"), std::string::npos) << log;
}

TEST(ScriptE2E, SampleLevelObjectLogsItsTicks)
{
    e2e::Game game("script_sample");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("start_level_script.xml"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    // "map script" on the console loads the level with the sample object.
    ASSERT_TRUE(qel.Keys({"grave"}));
    ASSERT_TRUE(qel.Type("map script"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    ASSERT_TRUE(qel.WaitForLog("timer_sample: created")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("timer_sample: timer tick 2")) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    EXPECT_EQ(qel.Log().find("ERROR: Exception in script"), std::string::npos) << qel.Log();
}
