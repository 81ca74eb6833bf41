// Pack extraction speed beside bare zlib `uncompress` on the same entries.
// A pack of 32 compressed entries of 256 KB each is written to a temporary
// folder; the reference inflates the same packed bytes from memory into a
// ready buffer, while the pack reopens its file, reads and checks the entry
// and allocates its block for every extraction. The virtual file system line
// adds the lookup and the handle. Ratios are printed at the end.

#include "bench/bench_util.h"
#include "core/log.h"
#include "core/pack.h"
#include "core/pack_writer.h"
#include "core/vfs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 32;
// 32 entries of 262144 bytes each, so each benchmark iteration covers 8388608 unpacked bytes.
constexpr size_t kEntrySize = 256 << 10;

// Text-like data that deflates to roughly a third.
std::vector<uint8_t> EntryBytes(uint32_t seed)
{
    static const char* words[] = {"vertex ", "normal ", "0.125 ", "texture ", "-17.5 ", "bone ", "\n", "1024 "};
    // Seeded by entry number, so each entry differs but every run writes the same bytes.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(kEntrySize);
    while (out.size() < kEntrySize) {
        const char* w = words[rng() % 8];
        // Both inner checks stop at exactly kEntrySize, even mid-word; a random byte follows about
        // one word in five.
        while (*w && out.size() < kEntrySize)
            out.push_back(uint8_t(*w++));
        if (rng() % 5 == 0 && out.size() < kEntrySize)
            out.push_back(uint8_t(rng()));
    }
    return out;
}

struct Fixture {
    fs::path folder;
    std::string packPath;
    std::vector<std::vector<uint8_t>> packed; // the entries' zlib streams
    uint64_t totalUnpacked = 0;

    Fixture()
    {
        SetLogEcho(false);
        folder = fs::temp_directory_path() / ("qel-pack-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        packPath = (folder / "bench.ezd").string();
        std::vector<PackWriterFile> files;
        for (int i = 0; i < kEntries; ++i) {
            files.push_back({"entry" + std::to_string(i) + ".bin", "data", EntryBytes(uint32_t(i))});
            totalUnpacked += kEntrySize;
        }
        // A failed write is only reported, and the fixture goes on.
        if (!WritePackFile(packPath, files, PackCompression::Deflate))
            std::fprintf(stderr, "cannot write %s\n", packPath.c_str());
        CZPackFile pack(packPath.c_str());
        std::FILE* f = std::fopen(packPath.c_str(), "rb");
        // Reads each entry's compressed bytes straight from the file at its offset and packed
        // length, so the reference inflates exactly what Extract inflates.
        for (const CZPackEntry& e : pack.entries) {
            std::vector<uint8_t> bytes(e.packed);
            std::fseek(f, long(e.offset), SEEK_SET);
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
                std::fprintf(stderr, "short read\n");
            packed.push_back(std::move(bytes));
        }
        std::fclose(f);
    }
    // The shared fixture is destroyed at program exit, which removes the folder.
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& Data()
{
    // Built on first use by whichever benchmark runs first, then shared by all three.
    static Fixture fixture;
    return fixture;
}

void BM_ZlibUncompress(benchmark::State& state)
{
    Fixture& d = Data();
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const auto& p : d.packed) {
            // Reset on each call because uncompress takes the buffer size in n and leaves the
            // inflated length there.
            uLongf n = kEntrySize;
            uncompress(out.data(), &n, p.data(), uLong(p.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    // All three benchmarks count unpacked bytes, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.totalUnpacked));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_PackExtract(benchmark::State& state)
{
    Fixture& d = Data();
    // Constructed once outside the loop, so only the extractions are timed.
    CZPackFile pack(d.packPath.c_str());
    for (auto _ : state) {
        for (int i = 0; i < pack.GetCount(); ++i) {
            auto block = pack.Extract(i);
            benchmark::DoNotOptimize(block.get());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.totalUnpacked));
}
BENCHMARK(BM_PackExtract)->Unit(benchmark::kMillisecond);

void BM_VfsOpenRead(benchmark::State& state)
{
    Fixture& d = Data();
    // Cleared first, so only the three sources added here are searched; it is cleared again at the
    // end so none of them reach other benchmarks.
    rcList.clear();
    AddPathSource(d.folder.string().c_str());
    AddPathSource(".\\data\\");
    AddPackFileSource(d.packPath.c_str());
    std::vector<std::string> names;
    // The names are built before the loop, so only lookup, open and read are timed.
    for (int i = 0; i < kEntries; ++i)
        names.push_back("Data\\Entry" + std::to_string(i) + ".bin");
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const std::string& name : names) {
            CZFile file;
            file.Open(name.c_str());
            // Reads GetSize bytes into a buffer of kEntrySize, which holds because every entry is
            // exactly that size.
            file.Read(out.data(), file.GetSize());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.totalUnpacked));
    rcList.clear();
}
BENCHMARK(BM_VfsOpenRead)->Unit(benchmark::kMillisecond);

class PackRatios : public RatioReporter {
    void PrintRatios() override
    {
        std::printf("\n%d entries of %zu bytes\n", kEntries, kEntrySize);
        // Both lines are compared against the same bare-zlib benchmark.
        PrintRatio("BM_PackExtract", "BM_ZlibUncompress", 18);
        PrintRatio("BM_VfsOpenRead", "BM_ZlibUncompress", 18);
    }
};

} // namespace

int main(int argc, char** argv)
{
    PackRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
