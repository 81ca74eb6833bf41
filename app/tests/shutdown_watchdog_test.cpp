// The watchdog on the way out: a termination request that finds the message
// loop stuck still ends the process; one that the loop answers is left to
// the orderly shutdown.
#include "app/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Forks a child that runs `body` with the handlers and the watchdog
// installed, sends it SIGTERM once it is ready, and returns its exit code
// (128 + the signal when killed; -1 when it did not end within `limit`).
template <typename Body>
int RunAndTerminate(Body body, std::chrono::seconds limit)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -2;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        InstallTerminationHandlers();
        StartShutdownWatchdog();
        [[maybe_unused]] const ssize_t n = write(ready[1], "r", 1);
        body();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    [[maybe_unused]] const ssize_t n = read(ready[0], &c, 1);
    close(ready[0]);
    kill(child, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

} // namespace

TEST(ShutdownWatchdog, ALoopThatNeverComesRoundIsEndedWithTheSignalsCode)
{
    // The frame under way never ends (a spinning driver, say).
    const int code = RunAndTerminate(
        [] {
            for (;;)
                pause();
        },
        60s);
    EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(ShutdownWatchdog, ALoopThatAnswersShutsDownInItsOwnTime)
{
    // The loop comes round and takes the request; its shutdown is slow but
    // ends by itself, with its own code.
    const int code = RunAndTerminate(
        [] {
            while (TakePendingTerminationSignals() == 0) {
                CountMessageLoopRound();
                std::this_thread::sleep_for(20ms);
            }
            for (int i = 0; i < 100; ++i) { // 20 s of rounds: longer than the stuck limit
                CountMessageLoopRound();
                std::this_thread::sleep_for(200ms);
            }
            _exit(7);
        },
        90s);
    EXPECT_EQ(code, 7);
}
