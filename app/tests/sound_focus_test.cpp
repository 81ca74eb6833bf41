// Losing and regaining the focus mutes the sound and gives back the gain
// that was in force, also after `snd_volume` was changed on the console
// (the update applies that variable doubled).
#include "app/shell.h"
#include "core/console.h"
#include "sound/sound_system.h"

#include <gtest/gtest.h>

TEST(SoundFocus, ARoundTripGivesBackTheGainInForce)
{
    g_Console.Construct();
    CZSoundSystem sys(false);
    ASSERT_TRUE(sys.InitLoopback(44100));
    g_SoundSystem = &sys;
    struct Case {
        const char* line;
        float gain;
    } cases[] = {{"snd_volume 0.5", 1.0f}, {"snd_volume 0.25", 0.5f}, {"snd_volume 1", 2.0f}};
    for (const Case& c : cases) {
        g_Console.Execute(c.line);
        sys.Update(1);
        ASSERT_EQ(sys.masterVolume, c.gain) << c.line;
        MuteSoundForFocusLoss();
        EXPECT_EQ(sys.masterVolume, 0.0f);
        RestoreSoundAfterFocus();
        EXPECT_EQ(sys.masterVolume, c.gain) << c.line;
    }
    g_SoundSystem = nullptr;
    g_Console.Execute("snd_volume 2");
}
