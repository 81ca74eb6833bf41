/*
 * Tests CZSoundSystem on the loopback device. Most tests build a system with LoopbackSystem,
 * create sources with CreateSource, move audio time with RenderMs and game time with explicit
 * Update(now) calls, then read the tables through Source, Buffer and Group. A peak above 1000
 * counts as heard and one below 50 as silent. Owner tests install this file's plain-function
 * hooks, which share one global notice list. The last test never calls Init, to show that every
 * operation still returns.
 */
#include "sound/tests/sound_fixture.h"

#include "core/cp1251.h"

#include <AL/al.h>

#include <cmath>

using namespace sound_test;

namespace {

class SoundSystemTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // "tone" lasts one second, so a one-shot ends within a test's renders; "long" lasts thirty
        // seconds, longer than any test here renders.
        WriteTone("tone", 1.0);
        WriteTone("long", 30.0, 1, 22050);
    }
};

TEST_F(SoundSystemTest, InitReportsProviderAndStartsInTheCityEnvironment)
{
    auto sys = LoopbackSystem();
    bool provider = false;
    // rfind at position 0 is a prefix test: some console line must begin with the provider text.
    for (int i = 0; i < g_Console.LineCount(); ++i)
        if (std::string(g_Console.GetLine(i)).rfind("Sound: provider - ", 0) == 0)
            provider = true;
    EXPECT_TRUE(provider);
    ASSERT_TRUE(sys->HasEnvironments());
    EXPECT_EQ(sys->masterVolume, 2.0f); // snd_volume as it stands
    EXPECT_FLOAT_EQ(sys->Group(SND_GRP_MUSIC).volume, 0.8f);
    sys->SetDefaultEnvironment(16);
    EXPECT_FLOAT_EQ(sys->EnvironmentDecayTime(), 1.49f); // CITY
    sys->SetEnvironment(8);
    EXPECT_FLOAT_EQ(sys->EnvironmentDecayTime(), 2.91f); // CAVE
    // The default is stored, but the active CAVE preset stays until
    // SetEnvironment(SND_ENV_DEFAULT) below applies the default, which is now 3.
    sys->SetDefaultEnvironment(3); // a room's preset waits while one is set
    EXPECT_FLOAT_EQ(sys->EnvironmentDecayTime(), 2.91f);
    sys->SetEnvironment(SND_ENV_DEFAULT);
    EXPECT_FLOAT_EQ(sys->EnvironmentDecayTime(), 1.49f); // BATHROOM
}

TEST_F(SoundSystemTest, AOneShotPlaysAndFreesItsSlotWhenItEnds)
{
    auto sys = LoopbackSystem();
    // Slot 0 is never handed out, so the first source of a fresh system is 1.
    const int s = sys->CreateSource(0, "tone", SND_GRP_INTERFACE, SND_RELATIVE, 0, vec3_t());
    ASSERT_EQ(s, 1);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_PLAYING));
    EXPECT_GT(RenderMs(*sys, 200), 1000);
    // Only 200 ms of the one-second tone have rendered, so the source is still playing and keeps
    // its slot.
    sys->Update(100);
    EXPECT_TRUE(sys->Source(s).live);
    RenderMs(*sys, 1000);
    // 1.2 s have rendered, past the tone's end, so this update finds it stopped and frees the
    // one-shot's slot.
    sys->Update(1200);
    EXPECT_FALSE(sys->Source(s).live);
    RenderMs(*sys, 2000); // the reverb's tail
    EXPECT_LT(RenderMs(*sys, 100), 50);
}

TEST_F(SoundSystemTest, APersistentSourceWaitsForPlaySource)
{
    auto sys = LoopbackSystem();
    // A persistent source is created in AL_INITIAL and makes no sound until PlaySource.
    const int s = sys->CreateSource(0, "tone", 1, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
    ASSERT_GT(s, 0);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_INITIAL));
    EXPECT_LT(RenderMs(*sys, 100), 50);
    sys->PlaySource(s, false);
    EXPECT_GT(RenderMs(*sys, 100), 1000);
    sys->StopSource(s);
    EXPECT_TRUE(sys->Source(s).live); // persistent: stopped, not deleted
    sys->DeleteSource(s);
    EXPECT_FALSE(sys->Source(s).live);
}

TEST_F(SoundSystemTest, StreamsAreRefilledUntilTheirEnd)
{
    WriteTone("stream", 5.0, 2, 44100); // five chunks of 176,800 bytes
    auto sys = LoopbackSystem();
    const int s = sys->CreateSource(0, "stream", 0, SND_STREAMING | SND_RELATIVE, 0, vec3_t());
    ASSERT_GT(s, 0);
    CZSoundBuffer* b = sys->Source(s).buffer;
    ASSERT_NE(b, nullptr);
    // A stream starts with three chunks queued, as a streaming buffer holds three AL buffers.
    EXPECT_EQ(sys->Source(s).queued, 3);
    uint32_t t = 0;
    int audible = 0;
    // Sixty 100-ms steps (6 s) bound the loop in case the five-second stream never frees itself.
    for (int step = 0; step < 60 && sys->Source(s).live; ++step) {
        if (RenderMs(*sys, 100) > 1000)
            ++audible;
        t += 100;
        sys->Update(t);
    }
    EXPECT_FALSE(sys->Source(s).live); // a one-shot stream frees itself at its end
    // Five seconds in 100-ms steps is about 50 audible steps; 48 to 52 allows for the first and
    // last partial steps.
    EXPECT_GE(audible, 48);            // heard for (almost) its whole five seconds
    EXPECT_LE(audible, 52);
    EXPECT_EQ(b->useCount, 0u);
}

TEST_F(SoundSystemTest, ALoopingStreamStartsAgainFromTheBeginning)
{
    WriteTone("stream", 2.0, 2, 44100);
    auto sys = LoopbackSystem();
    const int s = sys->CreateSource(0, "stream", 0, SND_STREAMING | SND_RELATIVE | SND_LOOPING, 0, vec3_t());
    ASSERT_GT(s, 0);
    uint32_t t = 0;
    bool stopped = false;
    // Fifty steps are 5 s over a 2-s stream, so it must reach its end and start again at least
    // twice.
    for (int step = 0; step < 50; ++step) {
        RenderMs(*sys, 100);
        t += 100;
        sys->Update(t);
        // Records whether any update left the source in AL_STOPPED between its end and its
        // restart.
        stopped = stopped || sys->Source(s).state == AL_STOPPED;
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(sys->Source(s).live);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_PLAYING));
    EXPECT_GT(RenderMs(*sys, 100), 1000);
}

TEST_F(SoundSystemTest, SourcesFadeAtTheirDistances)
{
    struct Case {
        float volume;
        float distance;
        float fade; // -1: stopped
    } cases[] = {{1, 400, 1.0f},   {1, 500, 1.0f},  {1, 1500, 0.5f}, {1, 2500, 0.0f},
                 {1, 2501, -1.0f}, {2, 1000, 1.0f}, {2, 3000, 0.5f}, {2, 5001, -1.0f}};
    for (const Case& c : cases) {
        auto sys = LoopbackSystem();
        const int s = sys->CreateSource(0, "long", 2, SND_PERSISTENT | SND_LOOPING | SND_FULL_FADE, 0,
                                        vec3_t(0, 0, 0), c.volume);
        ASSERT_GT(s, 0);
        sys->PlaySource(s, false);
        ASSERT_EQ(sys->Source(s).state, uint32_t(AL_PLAYING));
        sys->SetListenerPosition(c.distance, 0, 0);
        sys->Update(10);
        if (c.fade < 0) {
            EXPECT_EQ(sys->Source(s).state, uint32_t(AL_STOPPED)) << c.distance;
            // A source stopped for distance also gives back its AL handle.
            EXPECT_EQ(sys->Source(s).al, 0u);
        } else {
            EXPECT_FLOAT_EQ(sys->Source(s).fade, c.fade) << c.volume << " " << c.distance;
        }
    }
}

TEST_F(SoundSystemTest, ALoopingSourceOutOfRangeStartsWhenTheListenerComes)
{
    auto sys = LoopbackSystem();
    sys->SetListenerPosition(10000, 0, 0);
    // Without SND_PERSISTENT the source is played at creation, and 10000 is past the deaf distance
    // of 2500, so the play is refused.
    const int s = sys->CreateSource(0, "long", 2, SND_LOOPING, 0, vec3_t());
    ASSERT_GT(s, 0);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_STOPPED));
    EXPECT_TRUE(Logged("Info in CZSoundSource::Play: distance > DEAF_DISTANCE * volume"));
    // Created without flag 16: silent at fade 0 until the fade is computed.
    EXPECT_EQ(sys->Source(s).fade, 0.0f);
    sys->SetListenerPosition(1500, 0, 0);
    // At 1500 the update starts the looping source and fades it to 1 - (1500 - 500) / 2000 = 0.5.
    sys->Update(20);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_PLAYING));
    EXPECT_FLOAT_EQ(sys->Source(s).fade, 0.5f);

    // A one-shot started too far away frees its slot at once.
    sys->SetListenerPosition(10000, 0, 0);
    const int far = sys->CreateSource(0, "tone", 2, 0, 0, vec3_t());
    EXPECT_GT(far, 0);
    EXPECT_FALSE(sys->Source(far).live);
}

TEST_F(SoundSystemTest, AListenerOutsideTheClipBoxStopsTheSource)
{
    auto sys = LoopbackSystem();
    const int s = sys->CreateSource(0, "long", 2, SND_PERSISTENT | SND_LOOPING | SND_FULL_FADE, 0, vec3_t());
    ASSERT_GT(s, 0);
    quat_t turn;
    turn.QuatFromEulerDeg(0, 0, 90); // the box's x axis along the world's y
    // The generation is read just before the call, so the clip box reaches this binding of the
    // slot.
    sys->SetSourceClipBox(s, sys->SourceGeneration(s), vec3_t(100, 0, 0), turn, vec3_t(50, 10, 10));
    // The offset of 100 along the box's x axis lands at world (0, 100, 0), so the listener at y
    // 120 is inside the box's span of 50.
    sys->SetListenerPosition(0, 120, 0); // inside: the offset turned onto y
    sys->PlaySource(s, false);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_PLAYING));
    sys->SetListenerPosition(120, 0, 0); // outside
    sys->Update(10);
    EXPECT_EQ(sys->Source(s).state, uint32_t(AL_STOPPED));
}

TEST_F(SoundSystemTest, AllHandlesInUseAreTakenFromHigherGroups)
{
    // OpenAL Soft makes 256 sources: the 300 here run it out.
    auto sys = LoopbackSystem();
    std::vector<int> low;
    for (int i = 0; i < 300; ++i) {
        // Each of these 300 sources is in group 4 and is played, to exhaust the implementation's
        // handles.
        const int s = sys->CreateSource(0, "long", SND_GRP_MONSTERS, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
        ASSERT_GT(s, 0);
        sys->PlaySource(s, false);
        low.push_back(s);
    }
    int holding = 0;
    for (int s : low)
        holding += sys->Source(s).al != 0;
    ASSERT_EQ(holding, 256); // the implementation ran out of sources
    // A group-0 source takes the handle of exactly one group-4 source, so the holder count drops
    // by one.
    const int music = sys->CreateSource(0, "long", SND_GRP_MUSIC, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
    sys->PlaySource(music, false);
    EXPECT_NE(sys->Source(music).al, 0u);
    EXPECT_EQ(sys->Source(music).state, uint32_t(AL_PLAYING));
    int after = 0;
    for (int s : low)
        after += sys->Source(s).al != 0;
    EXPECT_EQ(after, holding - 1);
    // Nothing of a lower group is taken for a higher one.
    const int monster = sys->CreateSource(0, "long", 7, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
    sys->PlaySource(monster, false);
    EXPECT_EQ(sys->Source(monster).al, 0u);
    EXPECT_NE(sys->Source(music).al, 0u);
}

TEST_F(SoundSystemTest, StaticSourcesShareTheirBufferRecord)
{
    auto sys = LoopbackSystem();
    const int a = sys->CreateSource(0, "long", 1, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
    const int b = sys->CreateSource(0, "long", 1, SND_RELATIVE | SND_PERSISTENT, 0, vec3_t());
    // Two static sources of one file share a single buffer record, counted in useCount.
    ASSERT_EQ(sys->Source(a).buffer, sys->Source(b).buffer);
    CZSoundBuffer* buf = sys->Source(a).buffer;
    EXPECT_EQ(buf->useCount, 2u);
    sys->PlaySource(a, false);
    sys->PlaySource(b, false);
    sys->StopSource(a);
    EXPECT_NE(buf->al[0], 0u); // still held for b
    sys->DeleteSource(a);
    sys->StopSource(b);
    // Once no source plays the shared buffer, its AL buffer is released; the record keeps its
    // name.
    EXPECT_EQ(buf->al[0], 0u);
    EXPECT_STREQ(buf->name, "long"); // the record stays loaded for re-use

    const int s1 = sys->CreateSource(0, "long", 1, SND_STREAMING | SND_PERSISTENT, 0, vec3_t());
    const int s2 = sys->CreateSource(0, "long", 1, SND_STREAMING | SND_PERSISTENT, 0, vec3_t());
    // Each streaming source gets its own buffer record even for the same file.
    EXPECT_NE(sys->Source(s1).buffer, sys->Source(s2).buffer);
}

TEST_F(SoundSystemTest, GroupsSoloAndVolume)
{
    auto sys = LoopbackSystem();
    sys->GroupSolo(1);
    // While group 1 is solo, group 0 stays at volume 0 and the requested 0.5 waits in savedVolume
    // until GroupUnsolo restores it.
    sys->GroupVolume(0, 0.5f);
    EXPECT_EQ(sys->Group(0).volume, 0.0f);
    EXPECT_EQ(sys->Group(0).savedVolume, 0.5f);
    sys->GroupUnsolo();
    EXPECT_EQ(sys->Group(0).volume, 0.5f);
    EXPECT_EQ(sys->solo, -1);
}

TEST_F(SoundSystemTest, ConsoleVolumesAreClampedAndApplied)
{
    auto sys = LoopbackSystem();
    g_Console.Execute("snd_volume 0.5");
    // Each console change is read at the next update. The expectations show the master gain at
    // twice the console value: 0.5 gives 1.0, and 3 is clamped to 1 and gives 2.0.
    sys->Update(1);
    EXPECT_EQ(sys->masterVolume, 1.0f);
    g_Console.Execute("snd_volume 3");
    sys->Update(2);
    EXPECT_EQ(g_Console.GetFloat("snd_volume"), 1.0f);
    EXPECT_EQ(sys->masterVolume, 2.0f);
    // A muted group keeps the change waiting.
    sys->GroupSolo(1);
    g_Console.Execute("snd_music 0.3");
    sys->Update(3);
    EXPECT_EQ(sys->Group(0).volume, 0.0f);
    sys->GroupUnsolo();
    sys->Update(4);
    EXPECT_FLOAT_EQ(sys->Group(0).volume, 0.3f);
    g_Console.Execute("snd_volume 2");
    g_Console.Execute("snd_music 0.8");
}

TEST_F(SoundSystemTest, BadIndicesAndGroupsAreIgnoredWithALogLine)
{
    auto sys = LoopbackSystem();
    // Index 0 is logged as SND_INVALID_SOURCE when played.
    sys->PlaySource(0, true);
    EXPECT_TRUE(Logged("Error in Tonkit-1272: source == SND_INVALID_SOURCE"));
    // -1, 1024 and 70000 fall outside 0..1023, and play, stop and delete each log them.
    for (int bad : {-1, 1024, 70000}) {
        sys->PlaySource(bad, true);
        sys->StopSource(bad);
        sys->DeleteSource(bad);
        EXPECT_TRUE(Logged("Sound: source " + std::to_string(bad) + " ignored")) << bad;
    }
    sys->StopSource(0); // 0 and free slots: quietly nothing
    sys->DeleteSource(5);
    // Groups outside 0..7 are logged, CreateSource returns 0 for them, and GroupSolo leaves solo
    // at -1.
    for (int bad : {-1, 8, 99}) {
        EXPECT_EQ(sys->CreateSource(0, "tone", bad, 0, 0, vec3_t()), 0);
        sys->GroupVolume(bad, 0.3f);
        sys->GroupSolo(bad);
        EXPECT_TRUE(Logged("Sound: group " + std::to_string(bad) + " ignored")) << bad;
    }
    EXPECT_EQ(sys->solo, -1);
    // A file that cannot be loaded makes CreateSource return 0 with a log line.
    EXPECT_EQ(sys->CreateSource(0, "nothing", 1, 0, 0, vec3_t()), 0);
    EXPECT_TRUE(Logged(Ru("Не могу загрузить звуковой файл!")));
}

TEST_F(SoundSystemTest, TheTableRunsOutAtSlot1023)
{
    auto sys = LoopbackSystem();
    // Slots are handed out in order from 1 to 1023; the next request returns 0 and logs that the
    // limit is reached.
    for (int i = 1; i < kSoundSources; ++i)
        ASSERT_EQ(sys->CreateSource(0, "tone", 1, SND_PERSISTENT, 0, vec3_t()), i);
    EXPECT_EQ(sys->CreateSource(0, "tone", 1, SND_PERSISTENT, 0, vec3_t()), 0);
    EXPECT_TRUE(Logged(Ru("Достигнуто максимальное количество источников звука")));
    // DeleteAllSounds frees every slot and the "tone" record in buffer 0, so numbering starts
    // again at slot 1.
    sys->DeleteAllSounds();
    EXPECT_TRUE(sys->Buffer(0).IsFree());
    EXPECT_EQ(sys->CreateSource(0, "tone", 1, SND_PERSISTENT, 0, vec3_t()), 1);
}

// The owner hooks of a test: one owner at a fixed place, every notice kept.
struct Notice {
    uint32_t owner;
    vec3_t position;
    uint32_t index;
};
// Shared by every test through plain function pointers that carry no context, so each test clears
// it before use.
std::vector<Notice> g_notices;
// Knows only owner 0x12345, placed at (10, 20, 30) with identity rotation; any other handle
// reports no placement.
bool TestPlacement(uint32_t owner, vec3_t& p, quat_t& r)
{
    if (owner != 0x12345)
        return false;
    p = vec3_t(10, 20, 30);
    r = quat_t();
    return true;
}
void TestNotify(uint32_t owner, const vec3_t& p, uint32_t index) { g_notices.push_back({owner, p, index}); }

TEST_F(SoundSystemTest, AnEndingSourceNotifiesItsOwner)
{
    auto sys = LoopbackSystem();
    sys->hooks.ownerPlacement = &TestPlacement;
    sys->hooks.notifyOwner = &TestNotify;
    g_notices.clear();
    // The creation position (500, 0, 0) is replaced by the owner's placement.
    const int s = sys->CreateSource(0x12345, "tone", 3, SND_PERSISTENT, 0, vec3_t(500, 0, 0));
    EXPECT_TRUE(Vec3Equal(sys->Source(s).position, vec3_t(10, 20, 30))); // the owner's place wins
    const int lone = sys->CreateSource(0, "tone", 3, SND_PERSISTENT, 0, vec3_t());
    sys->PlaySource(s, true);
    sys->PlaySource(lone, true);
    // 1.1 s of rendering passes the one-second tone's end, so the update polls both sources as
    // stopped; only the owned one posts a notice.
    RenderMs(*sys, 1100);
    sys->Update(1100);
    ASSERT_EQ(g_notices.size(), 1u); // the source without owner posts nothing
    EXPECT_EQ(g_notices[0].owner, 0x12345u);
    EXPECT_EQ(g_notices[0].index, uint32_t(s));
    EXPECT_TRUE(Vec3Equal(g_notices[0].position, vec3_t(10, 20, 30)));
    EXPECT_TRUE(sys->Source(s).live); // persistent
}

TEST_F(SoundSystemTest, AHandleOfAFreedSlotNeverReachesItsNextSource)
{
    auto sys = LoopbackSystem();
    const int s = sys->CreateSource(0, "long", 1, SND_PERSISTENT | SND_RELATIVE, 0, vec3_t());
    const uint32_t generation = sys->SourceGeneration(s);
    // DeleteAllSounds frees slot s, and the next create binds the same slot with a new generation.
    sys->DeleteAllSounds();
    const int again = sys->CreateSource(0, "tone", 1, SND_PERSISTENT | SND_RELATIVE, 0, vec3_t());
    ASSERT_EQ(again, s); // the same slot, bound again
    EXPECT_NE(sys->SourceGeneration(s), generation);
    char name[64] = {};
    // The old generation is refused and leaves the output untouched; the current one returns the
    // new file's name.
    EXPECT_FALSE(sys->SourceSoundName(s, generation, name, sizeof name));
    EXPECT_TRUE(sys->SourceSoundName(s, sys->SourceGeneration(s), name, sizeof name));
    EXPECT_STREQ(name, "tone");
}

TEST(SoundSystemNoDevice, EveryOperationStaysCallable)
{
    // Without Init there is no device, so operations return quietly and CreateSource returns 0.
    CZSoundSystem sys(false);
    sys.MasterVolume(0.5f);
    EXPECT_EQ(sys.CreateSource(0, "nothing", 0, 0, 0, vec3_t()), 0);
    sys.SetEnvironment(3);
    sys.SetDefaultEnvironment(16);
    sys.Update(5);
    sys.DeleteAllSounds();
    EXPECT_FALSE(sys.HasDevice());
}

} // namespace
