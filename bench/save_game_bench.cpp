// Save game speed beside a plain write and read of the same bytes. A save
// writes the 272-byte header and the whole game-state block to a temporary
// file, flushes it to the disk and renames it over the old save; a load
// checks the header, clears the block, reads it and makes its counts and
// handles safe. The references write the same 11,388,744 bytes with one
// fwrite (once without and once with the flush to the disk) and read them
// back with one fread. Times are wall-clock (the disk's time counts); ratios
// are printed at the end.

#include "bench/bench_util.h"
#include "core/log.h"
#include "game/rules/params_reader.h"
#include "game/state/game_state.h"
#include "game/state/save_game.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path folder;
    std::string savePath;
    std::string plainPath;
    std::vector<uint8_t> bytes; // the same bytes a save holds

    Fixture()
    {
        SetLogEcho(false);
        folder = fs::temp_directory_path() / ("qel-save-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        savePath = (folder / "quicksave.sav").string();
        plainPath = (folder / "plain.sav").string();
        // The campaign of the staged base folder's rules: a load checks the
        // persons' numbers and the events' names against them.
        std::error_code ec;
        std::ifstream in(fs::read_symlink("/proc/self/exe", ec).parent_path() / ".." / "base" / "params.xml",
                         std::ios::binary);
        std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!rules.empty())
            LoadGameParamsFromText(rules.data());
        CZGameState& gs = GameState();
        gs.m_playable_brood = 2;
        gs.ClearState();
        const SaveHeader h = MakeSaveHeader(gs, LocalSaveTime());
        bytes.resize(kSaveFileSize);
        std::memcpy(bytes.data(), &h, sizeof h);
        std::memcpy(bytes.data() + sizeof h, &gs, sizeof gs);
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& TheFixture()
{
    static Fixture f;
    return f;
}

void BM_SaveAndLoad(benchmark::State& state)
{
    Fixture& f = TheFixture();
    CZGameState& gs = GameState();
    for (auto _ : state) {
        const SaveHeader h = MakeSaveHeader(gs, LocalSaveTime());
        if (!WriteSaveFile(f.savePath, gs, h))
            state.SkipWithError("the save could not be written");
        FILE* in = std::fopen(f.savePath.c_str(), "rb");
        if (!in || !ReadSaveStream(in, gs, "bench"))
            state.SkipWithError("the save could not be read");
        if (in)
            std::fclose(in);
        benchmark::DoNotOptimize(gs.m_active_state);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSaveFileSize) * 2);
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void PlainWriteRead(benchmark::State& state, bool flush)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> back(f.bytes.size());
    for (auto _ : state) {
        FILE* out = std::fopen(f.plainPath.c_str(), "wb");
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size())
            state.SkipWithError("the plain file could not be written");
        if (out) {
            if (flush) {
                std::fflush(out);
                fsync(fileno(out));
            }
            std::fclose(out);
        }
        FILE* in = std::fopen(f.plainPath.c_str(), "rb");
        if (!in || std::fread(back.data(), 1, back.size(), in) != back.size())
            state.SkipWithError("the plain file could not be read");
        if (in)
            std::fclose(in);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSaveFileSize) * 2);
}

void BM_PlainWriteRead(benchmark::State& state) { PlainWriteRead(state, false); }
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PlainFlushedWriteRead(benchmark::State& state) { PlainWriteRead(state, true); }
BENCHMARK(BM_PlainFlushedWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Ratios of wall-clock times.
class SaveRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        Ratio("BM_SaveAndLoad/min_time:2.000/real_time", "BM_PlainWriteRead/min_time:2.000/real_time");
        Ratio("BM_SaveAndLoad/min_time:2.000/real_time", "BM_PlainFlushedWriteRead/min_time:2.000/real_time");
    }

private:
    void Ratio(const std::string& a, const std::string& b)
    {
        if (times_.count(a) && times_.count(b) && times_[b] > 0)
            std::printf("ratio %s / %s = %6.2f\n", a.substr(0, a.find('/')).c_str(), b.substr(0, b.find('/')).c_str(),
                        times_[a] / times_[b]);
    }
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    SaveRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
