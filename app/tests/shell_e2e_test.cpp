// The real program under an X server of its own.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <csignal>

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
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    e2e::BaseFolder base("shell");
    base.CopySampleData();
    e2e::Program qel(base, x);
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Program started.")) << qel.Stderr();
    EXPECT_NE(qel.FindWindow(), 0u) << "no window of class OpenGL";
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Log();

    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(20s), 0) << qel.Stderr();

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
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    e2e::BaseFolder base("single");
    base.CopySampleData();
    e2e::Program first(base, x);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitForLog("Start.XML")) << first.Stderr();
    ASSERT_NE(first.FindWindow(), 0u);
    const std::string before = first.Log();

    e2e::Program second(base, x);
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Wait(20s), 0);
    EXPECT_TRUE(first.Running());
    // The first copy's log still starts with its own first line and holds
    // everything it had written.
    const std::string after = first.Log();
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << after;

    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(20s), 0);
}

TEST(ShellE2E, WithoutOpenGLTheProgramSaysSoOnceAndEndsWithCodeTwo)
{
    e2e::Xvfb x(1024, 768, /*glx=*/false);
    ASSERT_TRUE(x.ok());
    e2e::BaseFolder base("noglx");
    base.CopySampleData();
    e2e::Program qel(base, x);
    ASSERT_TRUE(qel.Start());
    EXPECT_EQ(qel.Wait(30s), 2) << qel.Stderr();

    const std::string err = qel.Stderr();
    const std::string message = "Видеокарта не поддерживается приложением";
    const size_t first = err.find(message);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(message, first + 1), std::string::npos) << err;
    // The window is torn down once: no complaint about the window class.
    EXPECT_EQ(err.find("SHUTDOWN ERROR"), std::string::npos) << err;
    EXPECT_EQ(err.find("Could Not Unregister Class."), std::string::npos) << err;
}
