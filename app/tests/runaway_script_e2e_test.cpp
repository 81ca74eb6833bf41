// Scripts that never end, end to end: an object whose timer handler loops
// forever writing log lines is cut short by the time bound, three times, and
// then no longer called, so the game's frames go on as before and the log
// stays small; a second handler that starts looping later is running when
// the termination request comes, and the program still ends in order.
#include "testing/e2e_harness.h"
#include "testing/scene_object_xml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

// Loops from its first tick on, writing a log line each round.
const char* const kRunawayScript = R"(#include duravo
int ticks = 0;
void ON_CREATE() { self->CreateTimer(100, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    WriteLogParams("runaway: tick %d", ticks);
    while (1)
        WriteLog("runaway: still looping");
}
export ON_CREATE;
export ON_TIME;
)";

// Ticks quietly until it is told to loop (its 60th tick, well after the
// other object has been silenced), then loops calling the host without a word.
const char* const kSleeperScript = R"(#include duravo
int ticks = 0;
void ON_CREATE() { self->CreateTimer(100, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    if (ticks < 60)
        return;
    WriteLogParams("sleeper: looping from tick %d", ticks);
    while (1)
        self->GetName();
}
export ON_CREATE;
export ON_TIME;
)";

} // namespace

TEST(RunawayScriptE2E, EndlessHandlersAreSilencedAndTheProgramStillEndsOnRequest)
{
    e2e::Game game("runaway_script");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("Start.XML", e2e::SceneXml(e2e::SceneObjectXml("runaway", 9101, "runaway.scv") +
                                          e2e::SceneObjectXml("sleeper", 9102, "sleeper.scv")));
    base.Write("runaway.scv", kRunawayScript);
    base.Write("sleeper.scv", kSleeperScript);

    ASSERT_TRUE(qel.Start());
    const std::string silenced = "ERROR: ON_TIME of the script 'runaway.scv' ran past its limit 3 times: it is not "
                                 "called again for the object 'runaway'";
    ASSERT_TRUE(qel.WaitForLog(silenced, 60s)) << qel.Log().substr(0, 4000);
    std::string log = qel.Log();
    EXPECT_EQ(e2e::Count(log, "runaway: tick "), 3u);
    EXPECT_EQ(e2e::Count(log, "Runtime error  in `runaway.scv':Time limit (1000 ms) exceeded in the script at"), 3u);

    // The frames go on and the handler is not called again (no frame pays
    // for it any more) until the other handler starts looping, some seconds
    // of game time later; the termination request comes at once, while it
    // runs away: the call is stopped and the program shuts down in order,
    // well before the watchdog would end it. The counts are read in the log
    // before that handler's first loop: on a loaded machine the game's
    // frames (and that handler's loops) can run on while this test waits for
    // the processor.
    ASSERT_TRUE(qel.WaitForLog("sleeper: looping from tick", 60s)) << qel.Log().substr(0, 4000);
    qel.Signal(SIGTERM);
    log = qel.Log();
    const std::string beforeSleeper = log.substr(0, log.find("sleeper: looping from tick"));
    EXPECT_EQ(e2e::Count(beforeSleeper, "runaway: tick "), 3u);
    EXPECT_EQ(e2e::Count(beforeSleeper, "`runaway.scv':Time limit"), 3u);
    EXPECT_EQ(e2e::Count(beforeSleeper, "ran past its limit"), 1u);
    EXPECT_EQ(qel.Wait(60s), 0) << qel.Stderr().substr(0, 4000);
    log = qel.Log();
    EXPECT_NE(log.find("Runtime error  in `sleeper.scv':Stopped in the script at"), std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find("Shutdown: done"), std::string::npos);
    EXPECT_EQ(qel.Stderr().find("did not answer the termination request"), std::string::npos);
    // The log stays small: the loop wrote for three seconds at most.
    EXPECT_LT(std::filesystem::file_size(base.path() / "log.out"), 16u << 20);
}
