// The real program under an X server of its own.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log;
    return p;
}

} // namespace

TEST(ShellE2E, StartsShowsItsWindowAndShutsDownInOrderOnSigterm)
{
    e2e::Game game("shell");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Program started.")) << qel.Stderr();
    EXPECT_NE(qel.FindWindow(), 0u) << "no window of class OpenGL";
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();

    const std::string log = qel.Log();
    EXPECT_EQ(log.rfind("Program started.\n", 0), 0u) << log;
    const size_t scene = Pos(log, "Shutdown: deleting scene objects");
    const size_t renderer = Pos(log, "Shutdown: renderer released");
    const size_t window = Pos(log, "Shutdown: window destroyed");
    const size_t done = Pos(log, "Shutdown: done");
    EXPECT_LT(scene, renderer);
    EXPECT_LT(renderer, window);
    EXPECT_LT(window, done);
}

TEST(ShellE2E, SecondCopyExitsAtOnceAndLeavesTheFirstLogAlone)
{
    e2e::Game game("single");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    e2e::Program first(base, x);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitForLog("Start.XML")) << first.Stderr();
    ASSERT_NE(first.FindWindow(), 0u);
    const std::string before = first.Log();

    // The settings are the first copy's: the second leaves them alone (a
    // line it would not write back stays).
    const std::string settings = base.Read("qel.cfg") + "// kept as it is\n";
    base.Write("qel.cfg", settings);

    e2e::Program second(base, x);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(base.Read("qel.cfg"), settings);
    EXPECT_NE(second.Stderr().find("Another copy of the game runs on this display"), std::string::npos)
        << second.Stderr();
    // The first copy's log still starts with its own first line and holds
    // everything it had written.
    const std::string after = first.Log();
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << after;

    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(), 0);
}

TEST(ShellE2E, WithoutOpenGLTheProgramSaysSoOnceAndEndsWithCodeTwo)
{
    e2e::Game game("noglx", {.glx = false});
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    EXPECT_EQ(qel.Wait(), 2) << qel.Stderr();

    const std::string err = qel.Stderr();
    const std::string message = "Видеокарта не поддерживается приложением";
    const size_t first = err.find(message);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(message, first + 1), std::string::npos) << err;
    // The window is torn down once: no complaint about the window class.
    EXPECT_EQ(err.find("SHUTDOWN ERROR"), std::string::npos) << err;
    EXPECT_EQ(err.find("Could Not Unregister Class."), std::string::npos) << err;
}

// With the harness's fixed step every frame lasts kFrameStepMs of the frame
// clock, however long the machine takes for it: the game logs its frame
// clock every 4 frames, and the harness's waits count it.
TEST(ShellE2E, AFixedStepAdvancesTheFrameClockByFrames)
{
    e2e::Game game("fixed_step");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("Frame 60: frame clock ", 120s)) << qel.Log();
    const std::string log = qel.Log();
    long clock[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        const std::string mark = "Frame " + std::to_string(20 * (i + 1)) + ": frame clock ";
        const size_t at = log.find(mark);
        ASSERT_NE(at, std::string::npos) << log;
        clock[i] = std::strtol(log.c_str() + at + mark.size(), nullptr, 10);
    }
    EXPECT_EQ(clock[1] - clock[0], 20 * e2e::kFrameStepMs) << log;
    EXPECT_EQ(clock[2] - clock[1], 20 * e2e::kFrameStepMs) << log;
    EXPECT_GE(qel.FrameClock(), clock[2]);
    // A wait's limit counts the frame clock: a line that never comes ends
    // the wait once the clock has run on by the limit.
    const long before = qel.FrameClock();
    EXPECT_FALSE(qel.WaitForLog("a line the game never writes", 2s));
    EXPECT_GE(qel.FrameClock() - before, 2000);
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    // The step is a setting of the running game only: not written back.
    EXPECT_EQ(base.Read("qel.cfg").find("n_fixedstep"), std::string::npos) << base.Read("qel.cfg");
}

// The game takes a frame only when the test grants it: a wait ends on the
// frame that wrote its line, the game stands still while the test looks
// away, and it still ends on request while it waits for a grant.
TEST(ShellE2E, TheGameRunsTheFramesTheTestGrantsAndNoMore)
{
    e2e::Game game("in_step");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    if (!qel.FixedStep())
        GTEST_SKIP() << "on the real clock (QEL_E2E_REAL_CLOCK)";
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("Frame 40: frame clock ", 120s)) << qel.Log();
    const long granted = qel.Frames();
    EXPECT_EQ(qel.FrameClock(), 40 * e2e::kFrameStepMs);
    const std::string seen = qel.Log();
    std::this_thread::sleep_for(500ms); // a free-running game would draw on
    EXPECT_EQ(qel.FrameClock(), 40 * e2e::kFrameStepMs);
    EXPECT_EQ(e2e::Count(qel.Log(), ": frame clock "), e2e::Count(seen, ": frame clock "));

    ASSERT_TRUE(qel.RunFor(1s));
    EXPECT_EQ(qel.Frames(), granted + 20);
    EXPECT_EQ(qel.FrameClock(), 60 * e2e::kFrameStepMs);
    ASSERT_TRUE(qel.Step(3));
    EXPECT_EQ(qel.Frames(), granted + 23);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    EXPECT_NE(qel.Log().find("Shutdown: done"), std::string::npos);
    EXPECT_EQ(qel.FrameClock(), 60 * e2e::kFrameStepMs) << "no frame ran after the last grant";
}

// The end of the log is "Shutdown: done", whatever is torn down before it:
// a lesson on screen loses its window in the teardown, and says so first.
TEST(ShellE2E, NothingIsLoggedAfterShutdownDone)
{
    e2e::Game game("last_line");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);
    // "Обучение" spans (412, 560) to (612, 600).
    ASSERT_TRUE(qel.MoveMouse(512, 585));
    qel.RunFor(1s);
    ASSERT_TRUE(qel.Click());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: lesson 0 shown", 20s)) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    const size_t lost = Pos(log, "Tutorial: lesson 0 lost its window, the game goes on");
    const size_t done = Pos(log, "Shutdown: done");
    EXPECT_LT(lost, done);
    EXPECT_EQ(log.substr(log.size() - std::string("Shutdown: done\n").size()), "Shutdown: done\n")
        << log.substr(done);
}
