#include "sound/tests/sound_fixture.h"

#include "core/clock.h"

#include <AL/al.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace sound_test;

namespace {

// The real-time test plays on OpenAL Soft's null driver (chosen before the
// library first starts).
const int kNullDriver = (setenv("ALSOFT_DRIVERS", "null", 1), 0);

class SoundWatchdogTest : public SoundTest {};

uint32_t g_fakeNow = 0;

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
    sys->clock = [&] { return now.load() + 10000; };
    std::thread watchdog([&] {
        while (!stop)
            sys->WatchdogTick();
    });
    for (uint32_t i = 0; i < 3000; ++i) {
        now = i;
        sys->Update(i);
        if (i % 100 == 0) {
            const int s = sys->CreateSource(0, "tone", 1, SND_RELATIVE, 0, vec3_t());
            sys->StopSource(s);
        }
    }
    stop = true;
    watchdog.join();
    EXPECT_EQ(sys->MaxConcurrentUpdates(), 1);
    EXPECT_GT(sys->UpdateCount(), 3000u);
}

TEST_F(SoundWatchdogTest, AStreamKeepsPlayingWhileTheMainLoopStalls)
{
    (void)kNullDriver;
    WriteTone("music", 12.0, 2, 44100);
    CZSoundSystem sys; // with its watchdog thread
    ASSERT_TRUE(sys.Init());
    const int s = sys.CreateSource(0, "music", 0, SND_STREAMING | SND_RELATIVE, 0, vec3_t());
    ASSERT_GT(s, 0);
    sys.Update(timeGetTime());
    const uint64_t before = sys.UpdateCount();
    // The main thread stops updating for six seconds: three chunks hold
    // about three seconds, so only the watchdog's refills keep it going.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    {
        auto lock = sys.Lock();
        EXPECT_TRUE(sys.Source(s).live);
        EXPECT_EQ(sys.Source(s).state, uint32_t(AL_PLAYING));
        ALint state = 0;
        alGetSourcei(sys.Source(s).al, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);
    }
    EXPECT_GE(sys.UpdateCount() - before, 8u); // every 600 ms
}

} // namespace
