// Sound system speed. The per-frame update with 1,023 live sources (256 of
// them playing, three of those streams) beside a 1 ms busy wait; and loading
// plus uploading a 60-second Ogg Vorbis file beside a bare vorbisfile decode
// loop of the same file. Sounds play on OpenAL Soft's loopback device; the
// mixing between two updates is not timed.

#include "bench/bench_util.h"
#include "core/log.h"
#include "core/vfs.h"
#include "sound/sound_system.h"
#include "tools/soundgen/ogg_encode.h"
#include "tools/soundgen/sound_synth.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Builds the temporary folder once, on the first call. It encodes a 60-second stereo tone and a
// 2-second mono tone at 44100 Hz to Ogg Vorbis, writes them there and adds the folder as a file
// source, so the sound system finds them as "minute" and "short".
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        SetLogEcho(false);
        // The process id in the name keeps two runs at once from writing into the same folder.
        auto f = std::filesystem::temp_directory_path() / ("qel-bench-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        auto write = [&](const char* name, double seconds, int channels) {
            const SynthSound s = MakeTone(seconds, channels, 44100);
            const std::vector<uint8_t> ogg = EncodeOggVorbis(s.pcm, s.channels, s.rate, 0.1f);
            std::ofstream(f / name, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()),
                                                            std::streamsize(ogg.size()));
        };
        write("minute.ogg", 60.0, 2);
        write("short.ogg", 2.0, 1);
        AddPathSource((f.string() + "\\").c_str());
        return f;
    }();
    return folder;
}

void BM_OneMillisecond(benchmark::State& state)
{
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
}
BENCHMARK(BM_OneMillisecond);

void BM_Update(benchmark::State& state)
{
    Folder();
    CZSoundSystem sys(false);
    sys.InitLoopback(44100);
    // Creates 1020 looping sources on a grid 40 wide with 20 units between them, so i = 41 sits at
    // (20, 20); only the first 253 are started here.
    for (int i = 0; i < 1020; ++i) {
        const int s = sys.CreateSource(0, "short", 3, SND_PERSISTENT | SND_LOOPING | SND_FULL_FADE, 0,
                                       vec3_t(float(i % 40) * 20.0f, float(i / 40) * 20.0f, 0.0f));
        if (i < 253)
            sys.PlaySource(s, false);
    }
    // Creates three streaming sources of the 60-second file, placed relative to the listener; they
    // are not passed to PlaySource here.
    for (int i = 0; i < 3; ++i) {
        const int s = sys.CreateSource(0, "minute", 0, SND_STREAMING | SND_RELATIVE | SND_LOOPING, 0, vec3_t());
        (void)s;
    }
    // 441 * 2 * 2 samples hold 882 stereo frames, which is 20 ms at 44100 Hz and matches the clock
    // step below.
    std::vector<int16_t> mix(size_t(441) * 2 * 2);
    uint32_t now = 0;
    for (auto _ : state) {
        // Mixing stays out of the measurement; only the Update at a time 20 ms after the last one
        // is timed.
        state.PauseTiming();
        sys.RenderLoopback(mix.data(), 882); // 20 ms of playing
        state.ResumeTiming();
        now += 20;
        sys.Update(now);
    }
    int playing = 0;
    // After the run, counts the sources from index 1 up whose state is 0x1012.
    for (int i = 1; i < kSoundSources; ++i)
        playing += sys.Source(i).state == 0x1012;
    state.counters["playing"] = playing;
}
BENCHMARK(BM_Update);

void BM_LoadAndUpload60s(benchmark::State& state)
{
    Folder();
    CZSoundSystem sys(false);
    sys.InitLoopback(44100);
    for (auto _ : state) {
        CZSoundBuffer b;
        // Each pass loads the file, uploads it and unloads it again.
        b.Load("minute", false);
        b.Upload();
        benchmark::DoNotOptimize(b.al[0]);
        b.Unload(true);
    }
}
BENCHMARK(BM_LoadAndUpload60s)->Unit(benchmark::kMillisecond);

void BM_BareOvRead60s(benchmark::State& state)
{
    const std::string path = (Folder() / "minute.ogg").string();
    // Room for 60 s of 16-bit stereo at 44100 Hz (10,584,000 bytes) plus 65,536 to spare,
    // 10,649,536 bytes in all.
    std::vector<char> pcm(size_t(60) * 44100 * 4 + 65536);
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(path.c_str(), &vf) != 0)
            break;
        size_t total = 0;
        int section = 0;
        long got;
        // Asks for little-endian, 16-bit, signed samples; the loop ends when ov_read returns 0 at
        // the end of the file or a negative value on error.
        while ((got = ov_read(&vf, pcm.data() + total, int(pcm.size() - total), 0, 2, 1, &section)) > 0)
            total += size_t(got);
        benchmark::DoNotOptimize(total);
        ov_clear(&vf);
    }
}
BENCHMARK(BM_BareOvRead60s)->Unit(benchmark::kMillisecond);

class SoundRatios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_Update", "BM_OneMillisecond", 22);
        PrintRatio("BM_LoadAndUpload60s", "BM_BareOvRead60s", 22);
    }
};

} // namespace

int main(int argc, char** argv)
{
    SoundRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
