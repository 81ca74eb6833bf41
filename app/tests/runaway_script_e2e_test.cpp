// Scripts that never end, end to end: an object whose timer handler loops
// forever writing log lines is cut short by the time bound, three times, and
// then no longer called, so the game's frames go on as before and the log
// stays small; a second handler that starts looping later is running when
// the termination request comes, and the program still ends in order. Many
// objects whose handlers run away at once share each frame's time, so all
// are cut short (by either limit) and silenced within a few frames, and at
// the termination request they share one grace.
#include "testing/e2e_harness.h"
#include "testing/scene_object_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    e2e::Game game("runaway_script", {.fixedStep = false});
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
    ASSERT_TRUE(qel.WaitForLog(silenced, 180s)) << qel.Log().substr(0, 4000);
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
    ASSERT_TRUE(qel.WaitForLog("sleeper: looping from tick", 180s)) << qel.Log().substr(0, 4000);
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

namespace {

// Loops from its first tick on, calling the host; each tick's line tells how
// many host calls the object's earlier loops made, which is how much of the
// processor they had. The loops themselves write nothing, so that what they
// ran is told apart from how long the disk kept the log's lines.
const char* const kBusyRunawayScript = R"(#include duravo
int ticks = 0;
int calls = 0;
void ON_CREATE() { self->CreateTimer(100, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    WriteLogParams("busy: tick %d after %d calls", ticks, calls);
    while (1) {
        self->GetName();
        calls = calls + 1;
    }
}
export ON_CREATE;
export ON_TIME;
)";

// Ticks quietly (its calls stay short while the others run away) until its
// 60th tick, then loops as the busy ones do.
const char* const kLateRunawayScript = R"(#include duravo
int ticks = 0;
int calls = 0;
void ON_CREATE() { self->CreateTimer(100, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    if (ticks < 60)
        return;
    WriteLogParams("late: looping from tick %d", ticks);
    while (1) {
        self->GetName();
        calls = calls + 1;
        if (calls % 1024 == 0)
            WriteLog("late: 1024 more calls");
    }
}
export ON_CREATE;
export ON_TIME;
)";

constexpr int kRunaways = 25;

std::string ObjectName(const char* group, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s_%02d", group, i);
    return name;
}

// The frame clock of the last frame line before `at` in the log, -1 when none.
long FrameClockBefore(const std::string& log, size_t at)
{
    const std::string mark = ": frame clock ";
    const size_t line = log.rfind(mark, at);
    return line == std::string::npos ? -1 : std::strtol(log.c_str() + line + mark.size(), nullptr, 10);
}

// Where the n-th (from 1) occurrence of `what` begins; npos when fewer.
size_t NthPlace(const std::string& text, const std::string& what, size_t n)
{
    size_t at = std::string::npos;
    for (size_t from = 0; n > 0; --n, from = at + what.size())
        if ((at = text.find(what, from)) == std::string::npos)
            break;
    return at;
}

// The two limits that cut a call short, as the script's run-time error
// names them: its time, or its instructions (which a fast build may run
// up before the time when the loop calls nothing slow).
const char* const kCutShortReasons[] = {"Time limit (1000 ms) exceeded in the script at",
                                        "Instruction limit (300000000) exceeded in the script at"};

// How many calls of the object's handler `text` reports cut short by either
// limit: the object's failure line, then at once the script's run-time
// error naming a limit (each log line begins with its time stamp, "N:").
size_t CutShortReports(const std::string& text, const std::string& object, const std::string& script)
{
    const std::string failure = "ERROR: Exception in script attached to the object: '" + object + "'\n";
    const std::string error = "Runtime error  in `" + script + "':";
    size_t n = 0;
    for (size_t at = text.find(failure); at != std::string::npos; at = text.find(failure, at + failure.size())) {
        const size_t next = text.find(':', at + failure.size());
        if (next == std::string::npos || text.compare(next + 1, error.size(), error) != 0)
            continue;
        for (const char* reason : kCutShortReasons)
            n += text.compare(next + 1 + error.size(), std::strlen(reason), reason) == 0 ? 1 : 0;
    }
    return n;
}

// How many lines of `text` report a call of `script` cut short by either limit.
size_t CutShortLines(const std::string& text, const std::string& script)
{
    size_t n = 0;
    for (const char* reason : kCutShortReasons)
        n += e2e::Count(text, "Runtime error  in `" + script + "':" + reason);
    return n;
}

// The host calls the busy objects' tick lines numbered `tick` report: the
// largest and the sum.
struct Calls {
    long most = -1;
    long sum = 0;
    size_t lines = 0;
};
Calls CallsAtTick(const std::string& text, int tick)
{
    const std::string mark = "busy: tick " + std::to_string(tick) + " after ";
    Calls calls;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size())) {
        const long n = std::strtol(text.c_str() + at + mark.size(), nullptr, 10);
        calls.most = std::max(calls.most, n);
        calls.sum += n;
        ++calls.lines;
    }
    return calls;
}

} // namespace

TEST(RunawayScriptE2E, ManyRunawayHandlersShareAFramesTimeAndAreAllSilencedWithinFewFrames)
{
    e2e::Game game("runaway_scripts_many", {.fixedStep = false});
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    // On the real clock, with the fixed step's frame lines (the frames the
    // silencing took are counted in them).
    base.Write("qel.cfg", base.Read("qel.cfg") + "n_fixedstep 50\n");
    std::string objects;
    for (int i = 1; i <= kRunaways; ++i)
        objects += e2e::SceneObjectXml(ObjectName("busy", i), 9200 + i, "busy.scv") +
                   e2e::SceneObjectXml(ObjectName("late", i), 9300 + i, "late.scv");
    base.Write("Start.XML", e2e::SceneXml(objects));
    base.Write("busy.scv", kBusyRunawayScript);
    base.Write("late.scv", kLateRunawayScript);

    ASSERT_TRUE(qel.Start());
    // The busy handlers' own silencing lines, told by their script's name:
    // the part of the log they end holds every call of those handlers.
    const std::string silenced = "ERROR: ON_TIME of the script 'busy.scv' ran past its limit 3 times: it is not "
                                 "called again for the object '";
    ASSERT_TRUE(qel.WaitForCount(silenced, kRunaways, 180s)) << e2e::RecentLines(qel.Log(), 60);
    std::string log = qel.Log();
    const size_t allSilenced = NthPlace(log, silenced, kRunaways);
    ASSERT_NE(allSilenced, std::string::npos) << e2e::RecentLines(log, 60);
    const std::string untilSilenced = log.substr(0, allSilenced);
    // Each handler was silenced once, after its three calls, each reported
    // cut short under its object's name, by either limit.
    for (int i = 1; i <= kRunaways; ++i) {
        const std::string name = ObjectName("busy", i);
        EXPECT_EQ(e2e::Count(log, silenced + name + "'"), 1u) << name;
        const std::string untilItsSilencing = log.substr(0, log.find(silenced + name + "'"));
        EXPECT_EQ(CutShortReports(untilItsSilencing, name, "busy.scv"), 3u)
            << name << "\n" << e2e::RecentLines(untilItsSilencing, 20);
    }
    // Every handler was called three times, each cut short, within a few
    // frames: the game's frames went on while they were silenced.
    EXPECT_EQ(e2e::Count(untilSilenced, "busy: tick "), 3u * kRunaways);
    EXPECT_EQ(CutShortLines(untilSilenced, "busy.scv"), 3u * kRunaways);
    const size_t firstTick = log.find("busy: tick ");
    ASSERT_NE(firstTick, std::string::npos);
    const long frameAtFirstTick = FrameClockBefore(log, firstTick);
    const long frameAtSilenced = FrameClockBefore(log, allSilenced);
    ASSERT_GE(frameAtFirstTick, 0) << log.substr(0, 4000);
    EXPECT_LE(frameAtSilenced - frameAtFirstTick, 1000);
    // The calls of one frame shared one limit: the first two calls of all
    // the handlers (told at their third ticks) made a few times the host
    // calls of the one that ran first, up to its limit (a whole limit of
    // each call would have been 50 times as much).
    const Calls oneCall = CallsAtTick(untilSilenced, 2);
    const Calls twoCalls = CallsAtTick(untilSilenced, 3);
    ASSERT_EQ(oneCall.lines, size_t(kRunaways));
    ASSERT_EQ(twoCalls.lines, size_t(kRunaways));
    EXPECT_GE(oneCall.most, 10240) << "the first loop ran its whole limit";
    EXPECT_LT(twoCalls.sum, 10 * oneCall.most) << oneCall.most << " host calls in the first call's limit";

    // The late ones start looping all in one frame; the termination request
    // comes at once. Once the first of them is stopped no later call runs
    // on for a grace of its own: each is stopped at its first reading of the
    // clock, before it writes a line.
    ASSERT_TRUE(qel.WaitForLog("late: looping from tick", 180s)) << qel.Log().substr(0, 4000);
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(60s), 0) << qel.Stderr().substr(0, 4000);
    log = qel.Log();
    EXPECT_EQ(e2e::Count(log, "busy: tick "), 3u * kRunaways);
    const size_t firstStop = log.find("`late.scv':Stopped in the script at");
    ASSERT_NE(firstStop, std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(e2e::Count(log.substr(firstStop), "late: 1024 more calls"), 0u);
    EXPECT_NE(log.find("Shutdown: done"), std::string::npos);
    EXPECT_EQ(qel.Stderr().find("did not answer the termination request"), std::string::npos);
}
