#include "sound/tests/sound_fixture.h"

#include "core/cp1251.h"

#include <AL/al.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace sound_test;

namespace {

class SoundBufferTest : public SoundTest {};

TEST_F(SoundBufferTest, DecodesAGeneratedFileToItsSampleCount)
{
    struct Case {
        double seconds;
        int channels;
        int rate;
    } cases[] = {{0.5, 1, 22050}, {1.25, 2, 44100}, {0.01, 1, 8000}};
    for (const Case& c : cases) {
        WriteTone("tone", c.seconds, c.channels, c.rate);
        CZSoundBuffer b;
        ASSERT_TRUE(b.Load("tone", false)) << Log();
        const uint32_t frames = uint32_t(c.seconds * c.rate);
        EXPECT_EQ(b.size, frames * 2u * uint32_t(c.channels));
        EXPECT_EQ(b.decoder->rate, uint32_t(c.rate));
        EXPECT_EQ(b.decoder->format, uint32_t(c.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16));
        EXPECT_EQ(b.alCount, 1u);
        EXPECT_STREQ(b.name, "tone");
        // Decoding the whole file gives exactly that many bytes, and audio.
        std::vector<uint8_t> pcm(b.size + 64, 0xAB);
        EXPECT_EQ(b.decoder->ReadPcm(pcm.data(), uint32_t(pcm.size())), b.size);
        EXPECT_EQ(pcm.back(), 0); // the rest is zero-filled
        int peak = 0;
        for (uint32_t i = 0; i + 1 < b.size; i += 2)
            peak = std::max(peak, std::abs(int(int16_t(pcm[i] | (pcm[i + 1] << 8)))));
        EXPECT_GT(peak, 8000);
        EXPECT_TRUE(b.Unload(false));
        EXPECT_TRUE(b.IsFree());
    }
}

TEST_F(SoundBufferTest, TheSampleHasTheClicksOfButtonsAndMapCells)
{
    // "button_down" for buttons and lessons, "button_down_2" for a click on
    // a global-map cell; the sample writes every name it lists.
    const std::vector<std::string>& names = SampleSoundNames();
    for (const char* name : {"button_down", "button_down_2"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(std::find(names.begin(), names.end(), name), names.end());
        const SynthSound s = MakeSampleSound(name);
        WriteBytes(std::string(name) + ".ogg", EncodeOggVorbis(s.pcm, s.channels, s.rate, s.quality));
        CZSoundBuffer b;
        ASSERT_TRUE(b.Load(name, false)) << Log();
        EXPECT_GT(b.size, 0u);
        EXPECT_TRUE(b.Unload(false));
    }
}

TEST_F(SoundBufferTest, AStreamingBufferIsOneChunkOfThree)
{
    WriteTone("long", 3.0, 2, 44100);
    CZSoundBuffer b;
    ASSERT_TRUE(b.Load("long", true));
    EXPECT_EQ(b.size, kStreamChunkBytes);
    EXPECT_EQ(b.alCount, 3u);
    EXPECT_EQ(b.streaming, 1);
}

TEST_F(SoundBufferTest, BadFilesAreRefusedWithTheirLogLines)
{
    CZSoundBuffer b;
    EXPECT_FALSE(b.Load("missing", false));
    EXPECT_TRUE(Logged(Ru("Звук не найден: missing.ogg"))) << Log();
    EXPECT_TRUE(b.IsFree());

    WriteBytes("garbage.ogg", std::vector<uint8_t>(4000, 0x5A));
    EXPECT_FALSE(b.Load("garbage", false));
    EXPECT_TRUE(Logged(Ru("Ошибка открытия звука: garbage.ogg"))) << Log();

    // Three channels cannot be played as mono or stereo.
    const SynthSound tone = MakeTone(0.2, 1, 22050);
    std::vector<int16_t> three;
    for (int16_t v : tone.pcm)
        three.insert(three.end(), {v, v, v});
    WriteBytes("three.ogg", EncodeOggVorbis(three, 3, 22050, 0.0f));
    EXPECT_FALSE(b.Load("three", false));
    EXPECT_TRUE(Logged(Ru("Ошибка формата файла звука: three.ogg"))) << Log();
    EXPECT_TRUE(b.IsFree());
}

TEST_F(SoundBufferTest, ABufferInUseIsNotUnloaded)
{
    WriteTone("tone", 0.2);
    CZSoundBuffer b;
    ASSERT_TRUE(b.Load("tone", false));
    b.useCount = 1;
    EXPECT_FALSE(b.Unload(false));
    EXPECT_TRUE(Logged(Ru("Удаление используемого звукового буфера")));
    EXPECT_STREQ(b.name, "tone");
    EXPECT_FALSE(b.Load("other", false)); // loading over it is refused as well
    EXPECT_STREQ(b.name, "tone");
    EXPECT_TRUE(b.Unload(true));
}

} // namespace

namespace {

TEST_F(SoundBufferTest, WithoutADeviceUploadFailsQuietly)
{
    // No sound system was made, so no context is current: a play asks the
    // buffer every frame, and the missing device is no news each time.
    WriteTone("quiet", 0.25);
    CZSoundBuffer b;
    ASSERT_TRUE(b.Load("quiet", false));
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(b.Upload());
    EXPECT_EQ(b.al[0], 0u);
    EXPECT_FALSE(Logged("Failed to create buffer handle")) << Log();
    EXPECT_TRUE(b.Unload(false));
}

} // namespace
