#include "sound/tests/sound_fixture.h"

#include "core/clock.h"

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace sound_test;

namespace {

// OpenAL Soft is kept to its null driver (chosen before the library first
// starts): no test here touches the machine's own sound.
const int kNullDriver = (setenv("ALSOFT_DRIVERS", "null", 1), 0);

class SoundWatchdogTest : public SoundTest {};

uint32_t g_fakeNow = 0;

// Waits until `done` holds, polling. False only after a minute: a hundred
// watchdog periods, which however busy the machine only a hang reaches.
template <class Done>
bool Eventually(Done done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(SoundWatchdogTest, RunsAnUpdateOnlyAfterMoreThan500ms)
{
    CZSoundSystem sys(false);
    sys.clock = [] { return g_fakeNow; };
    sys.Update(1000);
    const uint64_t before = sys.UpdateCount();
    g_fakeNow = 1500;
    EXPECT_FALSE(sys.WatchdogTick());
    EXPECT_EQ(sys.UpdateCount(), before);
    g_fakeNow = 1501;
    EXPECT_TRUE(sys.WatchdogTick());
    EXPECT_EQ(sys.UpdateCount(), before + 1);
    EXPECT_EQ(sys.lastUpdate.load(), 1501u);
    EXPECT_FALSE(sys.WatchdogTick()); // it counts as the last update
    // The clock wraps like timeGetTime.
    sys.Update(0xFFFFFF00u);
    g_fakeNow = 0xFFFFFF00u + 400;
    EXPECT_FALSE(sys.WatchdogTick());
    g_fakeNow = 0xFFFFFF00u + 501;
    EXPECT_TRUE(sys.WatchdogTick());
}

TEST_F(SoundWatchdogTest, NeverRunsInsideAnotherOperation)
{
    CZSoundSystem sys(false);
    sys.clock = [] { return 100000u; };
    sys.Update(0);
    {
        auto held = sys.Lock(); // the window's thread is in a sound operation
        std::atomic<bool> ran{true};
        std::thread t([&] { ran = sys.WatchdogTick(); });
        t.join();
        EXPECT_FALSE(ran.load());
    }
    EXPECT_TRUE(sys.WatchdogTick());
}

TEST_F(SoundWatchdogTest, TwoUpdatesNeverRunAtOnce)
{
    WriteTone("tone", 0.5);
    auto sys = LoopbackSystem();
    sys->clock = [] { return 0u; };
    for (int i = 0; i < 20; ++i)
        sys->CreateSource(0, "tone", 1, SND_RELATIVE | SND_PERSISTENT | SND_LOOPING, 0, vec3_t());
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> now{0};
    std::atomic<uint64_t> watchdogRuns{0};
    sys->clock = [&] { return now.load() + 10000; };
    std::thread watchdog([&] {
        while (!stop)
            if (sys->WatchdogTick())
                ++watchdogRuns;
    });
    // The main loop updates 3000 times, and on until the watchdog has got in
    // between its updates a few times (on a busy machine the watchdog's
    // thread may not even have started by the 3000th), giving way to it
    // once past 3000 should the two share a core.
    constexpr uint64_t kWatchdogRunsWanted = 10;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    uint32_t i = 0;
    for (; i < 3000 || watchdogRuns < kWatchdogRunsWanted; ++i) {
        now = i;
        sys->Update(i);
        if (i % 100 == 0) {
            const int s = sys->CreateSource(0, "tone", 1, SND_RELATIVE, 0, vec3_t());
            sys->StopSource(s);
        }
        if (i >= 3000) {
            if (std::chrono::steady_clock::now() > giveUp)
                break;
            std::this_thread::yield();
        }
    }
    stop = true;
    watchdog.join();
    EXPECT_GE(watchdogRuns.load(), kWatchdogRunsWanted) << "the watchdog never got in after " << i << " updates";
    EXPECT_EQ(sys->MaxConcurrentUpdates(), 1);
    EXPECT_GT(sys->UpdateCount(), 3000u);
}

// The main loop stops updating: only the watchdog's thread, on the real
// clock, refills a stream whose three queued chunks hold about three seconds.
// The loopback device plays only what the test renders; after each 600 ms of
// output the test waits for the watchdog's next update, so a busy machine
// makes the test slower, never the stream shorter.
TEST_F(SoundWatchdogTest, AStreamKeepsPlayingWhileTheMainLoopStalls)
{
    (void)kNullDriver;
    WriteTone("music", 12.0, 2, 44100);
    CZSoundSystem sys; // with its watchdog thread
    ASSERT_TRUE(sys.InitLoopback(44100));
    sys.SetListenerPosition(0, 0, 0);
    const int s = sys.CreateSource(0, "music", 0, SND_STREAMING | SND_RELATIVE, 0, vec3_t());
    ASSERT_GT(s, 0);
    sys.Update(timeGetTime()); // the main loop's last update
    // Six seconds of output, twice what the chunks queued at the stall hold.
    for (int step = 1; step <= 10; ++step) {
        ASSERT_GT(RenderMs(sys, int(kWatchdogPeriodMs)), 1000)
            << "silent in the output up to " << step * kWatchdogPeriodMs << " ms";
        const uint64_t played = sys.UpdateCount();
        ASSERT_TRUE(Eventually([&] { return sys.UpdateCount() > played; }))
            << "no watchdog update after " << step * kWatchdogPeriodMs << " ms of the stall";
    }
    auto lock = sys.Lock();
    EXPECT_TRUE(sys.Source(s).live);
    EXPECT_EQ(sys.Source(s).state, uint32_t(AL_PLAYING));
    ALint state = 0;
    alGetSourcei(sys.Source(s).al, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

} // namespace
