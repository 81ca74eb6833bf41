#pragma once
// A temporary base folder with sound files made by the sample-sound encoder,
// registered with the file system; the log is captured; the console exists.
// Sound systems made by the tests run on OpenAL Soft's loopback device (time
// passes only as the test renders samples).

#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "sound/sound_system.h"
#include "tools/soundgen/ogg_encode.h"
#include "tools/soundgen/sound_synth.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sound_test {

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Console.Construct();
        static int serial = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("qel-sound-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(m_folder);
        if (CZConsoleVar* v = g_Console.FindVar("base_dir"))
            v->string = m_folder.string();
        SetLogEcho(false);
        OpenLog();
        m_sources = int(rcList.size());
        AddPathSource((m_folder.string() + "\\").c_str());
    }
    void TearDown() override
    {
        TruncateFileSources(m_sources);
        SetLogEcho(true);
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // Writes <name>.ogg with the tone of the given length.
    void WriteTone(const std::string& name, double seconds, int channels = 1, int rate = 22050)
    {
        const SynthSound s = MakeTone(seconds, channels, rate);
        WriteBytes(name + ".ogg", EncodeOggVorbis(s.pcm, s.channels, s.rate, s.quality));
    }
    void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(m_folder / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string Log() const
    {
        std::ifstream in(m_folder / "log.out", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Logged(const std::string& fragment) const { return Log().find(fragment) != std::string::npos; }

    std::filesystem::path m_folder;
    int m_sources = 0;
};

// A loopback system without watchdog, with the listener at the origin.
inline std::unique_ptr<CZSoundSystem> LoopbackSystem(int monoSources = 0)
{
    auto sys = std::make_unique<CZSoundSystem>(false);
    EXPECT_TRUE(sys->InitLoopback(44100, monoSources));
    sys->SetListenerPosition(0, 0, 0);
    return sys;
}

// Renders `ms` milliseconds and returns the peak sample.
inline int RenderMs(CZSoundSystem& sys, int ms)
{
    std::vector<int16_t> out(size_t(44100 * ms / 1000) * 2);
    sys.RenderLoopback(out.data(), int(out.size() / 2));
    int peak = 0;
    for (int16_t v : out)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

} // namespace sound_test
