// The gate that lets a driver hand the game its frames one by one.
#include "app/frame_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Driver {
    int fds[2] = {-1, -1}; // [0] the driver's end, [1] the game's
    Driver() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~Driver()
    {
        if (fds[0] >= 0)
            close(fds[0]);
    }
    void Grant(int frames)
    {
        const std::string bytes(size_t(frames), '\1');
        EXPECT_EQ(write(fds[0], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The frames reported done so far (without waiting).
    int DoneFrames()
    {
        int n = 0;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(fds[0], &c, 1) == 1)
            ++n;
        return n;
    }
};

} // namespace

TEST(FrameGate, WithoutADriverEveryFrameRunsAtOnce)
{
    unsetenv("QEL_E2E_STEP_FD");
    FrameGate gate = FrameGate::FromEnvironment([] {});
    EXPECT_TRUE(gate.Open());
    EXPECT_TRUE(gate.Ready(0));
    EXPECT_TRUE(gate.Ready(0));
    gate.Done();
}

TEST(FrameGate, AFrameRunsOnlyWhenGrantedAfterTheRoundTripAndIsReportedDone)
{
    Driver driver;
    int syncs = 0;
    FrameGate gate(driver.fds[1], [&] { ++syncs; });
    EXPECT_FALSE(gate.Ready(0)) << "no grant yet";
    EXPECT_EQ(syncs, 0);

    driver.Grant(2);
    // Taking a grant makes the round trip and lets the caller dispatch what
    // it brought in before the frame runs.
    EXPECT_FALSE(gate.Ready(0));
    EXPECT_EQ(syncs, 1);
    EXPECT_TRUE(gate.Ready(0));
    EXPECT_EQ(driver.DoneFrames(), 0);
    // The frame done: a round trip puts its picture in the window first.
    gate.Done();
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(driver.DoneFrames(), 1);

    EXPECT_FALSE(gate.Ready(0));
    EXPECT_EQ(syncs, 3);
    EXPECT_TRUE(gate.Ready(0));
    gate.Done();
    EXPECT_EQ(driver.DoneFrames(), 1);
    EXPECT_FALSE(gate.Ready(0)) << "both grants are spent";
    EXPECT_EQ(syncs, 4);
}

TEST(FrameGate, WhenTheDriverGoesAwayTheGameRunsOnByItself)
{
    Driver driver;
    FrameGate gate(driver.fds[1], [] {});
    driver.Grant(1);
    EXPECT_FALSE(gate.Ready(0));
    EXPECT_TRUE(gate.Ready(0));
    close(driver.fds[0]);
    driver.fds[0] = -1;
    gate.Done(); // no signal for the closed stream
    EXPECT_TRUE(gate.Open());
    EXPECT_TRUE(gate.Ready(0));

    Driver other;
    FrameGate waiting(other.fds[1], [] {});
    close(other.fds[0]);
    other.fds[0] = -1;
    EXPECT_FALSE(waiting.Ready(0)); // the end of the stream opens the gate
    EXPECT_TRUE(waiting.Open());
    EXPECT_TRUE(waiting.Ready(0));
}

TEST(FrameGate, TheEnvironmentNamesTheDescriptorAndIsCleared)
{
    Driver driver;
    setenv("QEL_E2E_STEP_FD", std::to_string(driver.fds[1]).c_str(), 1);
    FrameGate gate = FrameGate::FromEnvironment([] {});
    EXPECT_EQ(std::getenv("QEL_E2E_STEP_FD"), nullptr);
    EXPECT_FALSE(gate.Open());
    EXPECT_NE(fcntl(driver.fds[1], F_GETFD) & FD_CLOEXEC, 0) << "kept from programs the game starts";
    EXPECT_FALSE(gate.Ready(0));

    for (const char* bad : {"", "x", "12x", "-1", "999999"}) {
        setenv("QEL_E2E_STEP_FD", bad, 1);
        EXPECT_TRUE(FrameGate::FromEnvironment([] {}).Open()) << '"' << bad << '"';
    }
}

TEST(FrameGate, OnlyAStreamSocketIsTakenAndAnyOtherDescriptorIsLeftAlone)
{
    // The variable naming the standard input, a pipe or a datagram socket:
    // the game runs by itself, and the descriptor stays open and inheritable
    // after a frame whose answer could not have gone out on it.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int datagram[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    for (const int fd : {0, pipeEnds[0], pipeEnds[1], datagram[1]}) {
        SCOPED_TRACE(fd);
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1)
            continue; // no standard input here
        setenv("QEL_E2E_STEP_FD", std::to_string(fd).c_str(), 1);
        {
            FrameGate gate = FrameGate::FromEnvironment([] {});
            EXPECT_TRUE(gate.Open());
            EXPECT_TRUE(gate.Ready(0));
            gate.Done();
        }
        EXPECT_EQ(fcntl(fd, F_GETFD), flags) << "still open, its flags untouched";
    }
    for (const int fd : {pipeEnds[0], pipeEnds[1], datagram[0], datagram[1]})
        close(fd);
}
