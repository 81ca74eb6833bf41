/*
 * Checks the pack reader against packs from two sources: the pack writer, and byte images that
 * RawPack builds field by field so that each header and table field can be set wrong. The writer
 * tests read files back after every compression mode. The hand-built packs test how Find applies
 * folder and case rules, how a bad header or table is refused with a log line on stderr, and how
 * Extract checks each entry. Each test works in its own temporary folder, named after the process
 * and the test, created in SetUp and removed in TearDown.
 */
#include "core/cp1251.h"
#include "core/pack.h"
#include "core/pack_writer.h"
#include "core/path_resolve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Compressible output draws every byte from eight letters, so zlib shrinks it; otherwise each byte
// is a full random value that deflate cannot shrink. A fixed seed makes every call repeatable.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, bool compressible)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = compressible ? uint8_t("abcdefgh"[rng() % 8]) : uint8_t(rng());
    return out;
}

// compress writes a zlib-format stream (header, deflate data, checksum); the buffer is sized by
// compressBound and then trimmed to the length compress reports.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& in)
{
    uLongf size = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, in.data(), uLong(in.size()));
    out.resize(size);
    return out;
}

// Appends v least significant byte first.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A pack assembled by hand, so that every field can be made wrong.
struct RawEntry {
    std::string name, folder;
    uint32_t flags = 0;
    std::vector<uint8_t> stored; // the bytes written at the entry's offset
    // Declared unpacked size; for a stored entry the tests expect an oversized value here to put
    // the entry outside the file.
    uint32_t unpacked = 0;
    // Overrides of the computed fields.
    int64_t offset = -1;
    // -1 keeps the computed value; for packed that is the stored length when flags is nonzero and
    // 0 otherwise.
    int64_t packed = -1;
};

struct RawPack {
    std::vector<RawEntry> entries;
    // As with the entry overrides, -1 takes the computed value: the entry count, and the table
    // size plus 12 for extent.
    int64_t count = -1;
    int64_t extent = -1;
    int64_t total = -1;    // -1: the real length
    // Added to the real length when total is -1, which makes the total one byte short or long.
    int64_t totalDelta = 0;

    // Lays out a 16-byte header of four 32-bit words (signature, count, extent, total), then one
    // record per entry, then each entry's stored bytes in table order. The table size is summed
    // first because the first data offset is 16 plus that size.
    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> table;
        size_t tableSize = 0;
        for (const RawEntry& e : entries)
            tableSize += e.name.size() + e.folder.size() + 2 + 16;
        uint32_t offset = uint32_t(16 + tableSize);
        for (const RawEntry& e : entries) {
            table.insert(table.end(), e.name.begin(), e.name.end());
            table.push_back(0);
            table.insert(table.end(), e.folder.begin(), e.folder.end());
            table.push_back(0);
            PutU32(table, e.flags);
            PutU32(table, e.offset >= 0 ? uint32_t(e.offset) : offset);
            PutU32(table, e.unpacked);
            PutU32(table, e.packed >= 0 ? uint32_t(e.packed) : (e.flags ? uint32_t(e.stored.size()) : 0));
            // The running offset advances by the stored length even when an entry overrides its
            // own offset, so later entries keep their real positions.
            offset += uint32_t(e.stored.size());
        }
        std::vector<uint8_t> out;
        PutU32(out, kPackSignature);
        PutU32(out, count >= 0 ? uint32_t(count) : uint32_t(entries.size()));
        PutU32(out, extent >= 0 ? uint32_t(extent) : uint32_t(tableSize + 12));
        // The total is not known until the data is appended; this word is patched below.
        PutU32(out, 0);
        out.insert(out.end(), table.begin(), table.end());
        for (const RawEntry& e : entries)
            out.insert(out.end(), e.stored.begin(), e.stored.end());
        // By default the total is the finished image's length plus totalDelta, so it can only be
        // written last.
        const uint32_t t = total >= 0 ? uint32_t(total) : uint32_t(int64_t(out.size()) + totalDelta);
        std::memcpy(out.data() + 12, &t, 4);
        return out;
    }
};

// A stored entry has flags 0, so Build writes 0 as its packed size; its unpacked size is the data
// length.
RawEntry Stored(std::string name, std::string folder, std::string_view data)
{
    RawEntry e;
    e.name = std::move(name);
    e.folder = std::move(folder);
    e.stored = Bytes(data);
    e.unpacked = uint32_t(data.size());
    return e;
}

// A packed entry has flags 1 and holds the zlib stream of data; Build writes the stream length as
// the packed size.
RawEntry Packed(std::string name, std::string folder, const std::vector<uint8_t>& data)
{
    RawEntry e;
    e.name = std::move(name);
    e.folder = std::move(folder);
    e.flags = 1;
    e.stored = Deflated(data);
    e.unpacked = uint32_t(data.size());
    return e;
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("qel-pack-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        ClearHostPathCache();
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path p = folder_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));
        return p.string();
    }

    fs::path folder_;
};

// A failed extraction gives an empty vector, the same as an empty entry does, so tests that must
// tell the two apart call Extract directly.
std::vector<uint8_t> Block(const CZPackFile& pack, int index)
{
    auto block = pack.Extract(index);
    if (!block)
        return {};
    return std::vector<uint8_t>(block.get(), block.get() + pack.GetSize(index));
}

} // namespace

TEST_F(PackTest, WriterOutputReadsBackInEveryCompressionMode)
{
    std::vector<PackWriterFile> files = {
        {"Start.XML", "Levels", Bytes("<scene screen=\"1\"/>")},
        {"noise.bin", "", RandomBytes(5000, 1, false)},
        {"text.txt", "Docs\\Deep\\", RandomBytes(70000, 2, true)},
        {"empty.dat", "", {}},
    };
    // Each mode rewrites the same path, so each pass reads only the pack that was just written.
    for (PackCompression mode : {PackCompression::Store, PackCompression::Deflate, PackCompression::Smaller}) {
        const std::string path = (folder_ / "out.ezd").string();
        std::string error;
        ASSERT_TRUE(WritePackFile(path, files, mode, &error)) << error;
        CZPackFile pack(path.c_str());
        ASSERT_EQ(pack.GetCount(), 4);
        EXPECT_EQ(pack.signature, kPackSignature);
        // The header total must equal the file length, which the reader also checks on load.
        EXPECT_EQ(pack.total, fs::file_size(path));
        // Names and folders come back lower-cased, and a folder without a trailing backslash gets
        // one.
        EXPECT_EQ(pack.GetName(0), "start.xml");
        EXPECT_EQ(pack.GetFolder(0), "levels\\");
        EXPECT_EQ(pack.GetFolder(2), "docs\\deep\\");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pack.GetSize(i), files[size_t(i)].data.size());
            EXPECT_EQ(Block(pack, i), files[size_t(i)].data) << "entry " << i << " mode " << int(mode);
        }
        // Stored noise stays stored when compression would not help.
        const uint32_t noiseFlags = pack.entries[1].flags;
        EXPECT_EQ(noiseFlags, mode == PackCompression::Deflate ? 1u : 0u);
        EXPECT_EQ(pack.entries[2].flags, mode == PackCompression::Store ? 0u : 1u);
    }
}

TEST_F(PackTest, FindFollowsTheFolderAndOrderRules)
{
    RawPack raw;
    // The duplicate names in several folders show which index Find reports; entry 7 differs from
    // entry 4 only in case, so after lower-casing both are textures\grass.dds.
    raw.entries = {
        Stored("readme.txt", "", "0"),     // 0
        Stored("x.dat", "sky\\", "1"),     // 1
        Stored("y.dat", "", "2"),          // 2
        Stored("grass.dds", "sky\\", "3"), // 3
        Stored("grass.dds", "textures\\", "4"),
        Stored("z.dat", "", "5"),
        Stored("w.dat", "", "6"),
        Stored("GRASS.DDS", "Textures\\", "7"), // 7: lower-cased on load
        Stored(Ru("Трава.dds"), Ru("Текстуры\\"), "8"),
    };
    CZPackFile pack(Write("find.ezd", raw.Build()).c_str());
    ASSERT_EQ(pack.GetCount(), 9);
    EXPECT_EQ(pack.GetName(7), "grass.dds");
    EXPECT_EQ(pack.GetFolder(7), "textures\\");

    // An exact folder-and-name match returns its index, a name found only in other folders returns
    // -2, and a name not found returns -1 and leaves out alone.
    struct Case {
        std::string request;
        int result;
        int outIndex; // 99: untouched
    } cases[] = {
        {"Textures\\Grass.DDS", 7, 7}, // exact; the last of two equal entries wins
        {"sky\\grass.dds", 3, 3},
        {"grass.dds", -2, 3},          // only in folders: the first in the table
        {"a\\grass.dds", -2, 3},
        {"readme.txt", 0, 0}, // every name match writes the index
        {"README.TXT", 0, 0},
        {"sub\\readme.txt", -2, 0},
        {"missing.txt", -1, 99},
        {"", -1, 99},
        {"textures\\", -1, 99},
        {Ru("ТЕКСТУРЫ\\ТРАВА.DDS"), 8, 8},
    };
    for (const Case& c : cases) {
        int out = 99;
        EXPECT_EQ(pack.Find(c.request.c_str(), &out), c.result) << c.request;
        EXPECT_EQ(out, c.outIndex) << c.request;
    }
    int out = 99;
    // A null request is not found, and a null out pointer still lets a match on the name only
    // return -2.
    EXPECT_EQ(pack.Find(nullptr, &out), -1);
    EXPECT_EQ(pack.Find("grass.dds", nullptr), -2);
}

TEST_F(PackTest, BrokenHeadersAndTablesAreRefusedWithALogLine)
{
    RawPack good;
    good.entries = {Stored("a.txt", "", "hello"), Stored("b.txt", "dir\\", "world")};
    const std::vector<uint8_t> valid = good.Build();

    // Copies the valid pack, changes one field and rebuilds, so each case differs from the valid
    // pack in that field only.
    auto with = [&](auto change) {
        RawPack p = good;
        change(p);
        return p.Build();
    };
    std::vector<uint8_t> badSignature = valid;
    // Byte 3 is the last byte of the signature word.
    badSignature[3] = 0xFE;
    // Count 1, extent 12 + 18 and total 16 + 18, which is the file's real length, so only the
    // table is wrong: its 18 name bytes hold no NUL.
    std::vector<uint8_t> unterminated = Bytes("\x65\x7A\x64\xFF");
    PutU32(unterminated, 1);
    PutU32(unterminated, 12 + 18);
    PutU32(unterminated, 16 + 18);
    unterminated.insert(unterminated.end(), 18, 'n'); // a name without its NUL

    // For "records past the table", extent 52 leaves 52 - 12 = 40 table bytes, while the records
    // of a.txt and dir\b.txt need 23 + 27 = 50.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* log;
    } cases[] = {
        {"empty file", {}, "file corrupt !!!"},
        {"signature wrong", badSignature, "file corrupt !!!"},
        {"signature only", Bytes("\x65\x7A\x64\xFF\x01\x00"), "file corrupt !!!"},
        {"total one short", with([](RawPack& p) { p.totalDelta = -1; }), "Wrong data size !!!"},
        {"total one long", with([](RawPack& p) { p.totalDelta = 1; }), "Wrong data size !!!"},
        {"extent below 12", with([](RawPack& p) { p.extent = 11; }), "does not fit the file"},
        {"extent past the file", with([](RawPack& p) { p.extent = 0xFFFFFFF0; }), "does not fit the file"},
        {"count past the table", with([](RawPack& p) { p.count = 0x10000000; }), "entries do not fit"},
        {"records past the table", with([](RawPack& p) { p.extent = 12 + 40; }), "runs past the table"},
        {"name without end", unterminated, "runs past the table"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("bad.ezd", c.bytes);
        // Every case rewrites the same bad.ezd, so the host path cache is cleared before each
        // open.
        ClearHostPathCache();
        ::testing::internal::CaptureStderr();
        CZPackFile pack(path.c_str());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(pack.GetCount(), 0) << c.what;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        int out = 99;
        EXPECT_EQ(pack.Find("a.txt", &out), -1) << c.what;
    }

    // A pack that does not open is silent and empty.
    ::testing::internal::CaptureStderr();
    CZPackFile missing((folder_ / "missing.ezd").string().c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(missing.GetCount(), 0);
    EXPECT_FALSE(missing.ReadIndex((folder_ / "missing.ezd").string().c_str()));

    // The valid pack itself reads.
    CZPackFile ok(Write("good.ezd", valid).c_str());
    EXPECT_EQ(ok.GetCount(), 2);
}

TEST_F(PackTest, TableExtentMayAlsoBeTheDataOffset)
{
    RawPack raw;
    raw.entries = {Stored("a.txt", "", "abcd"), Stored("b.txt", "", "efgh")};
    raw.extent = 16 + (6 + 16) * 2; // loads four bytes of data after the table
    CZPackFile pack(Write("e.ezd", raw.Build()).c_str());
    ASSERT_EQ(pack.GetCount(), 2);
    // Entry 1 is still read from its own offset, so a larger extent does not move the data.
    EXPECT_EQ(Block(pack, 1), Bytes("efgh"));
}

TEST_F(PackTest, BadEntriesAreNotServed)
{
    // 4000 compressible bytes, so each packed entry below holds a short zlib stream that is
    // spoiled in one field.
    const std::vector<uint8_t> text = RandomBytes(4000, 3, true);
    RawEntry outside = Stored("outside.txt", "", "abc");
    outside.offset = 1 << 20;
    RawEntry tooLong = Stored("toolong.txt", "", "abc");
    tooLong.unpacked = 0xFFFFFFFF;
    RawEntry packedOutside = Packed("packedoutside.txt", "", text);
    packedOutside.packed = 0x7FFFFFFF;
    RawEntry unbelievable = Packed("unbelievable.txt", "", text);
    unbelievable.unpacked = 0xFFFFFFFF;
    RawEntry shortStream = Packed("short.txt", "", text);
    shortStream.unpacked = uint32_t(text.size() + 10);
    RawEntry longStream = Packed("long.txt", "", text);
    // The buffer is one byte short of the 4000 inflated bytes, which zlib reports as lacking
    // output room.
    longStream.unpacked = uint32_t(text.size() - 1);
    RawEntry corrupted = Packed("corrupted.txt", "", text);
    // Bytes 2 and 3 lie just past the two-byte zlib header, inside the deflate data.
    corrupted.stored[2] ^= 0xFF;
    corrupted.stored[3] ^= 0x55;
    RawEntry truncated = Packed("truncated.txt", "", text);
    truncated.packed = int64_t(truncated.stored.size() / 2);

    RawPack raw;
    raw.entries = {Stored("good.txt", "", "fine"), outside, tooLong, packedOutside, unbelievable,
                   shortStream, longStream, corrupted, truncated, Stored("empty.txt", "", ""),
                   Packed("emptypacked.txt", "", {})};
    const std::string path = Write("entries.ezd", raw.Build());
    CZPackFile pack(path.c_str());
    ASSERT_EQ(pack.GetCount(), 11);

    // Index 11 equals the count and -1 is negative; both are refused as out of range.
    struct Case {
        int index;
        const char* log;
    } cases[] = {
        {1, "lies outside the file"},
        {2, "lies outside the file"},
        {3, "lies outside the file"},
        {4, "cannot unpack to 4294967295 bytes"},
        {5, "unpacked to 4000 bytes instead of 4010"},
        {6, "enough room in the output buffer"},
        {7, "input data was corrupted"},
        {8, "input data was corrupted"},
        {11, "number too big !!!"},
        {-1, "number too big !!!"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        auto block = pack.Extract(c.index);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(block, nullptr) << c.index;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.index << ": " << log;
    }
    EXPECT_EQ(Block(pack, 0), Bytes("fine"));
    for (int empty : {9, 10}) {
        auto block = pack.Extract(empty);
        EXPECT_NE(block, nullptr) << empty;
        EXPECT_EQ(pack.GetSize(empty), 0u);
    }
    // Out-of-range indexes give an empty name, an empty folder and size 0 rather than failing.
    EXPECT_EQ(pack.GetName(11), "");
    EXPECT_EQ(pack.GetFolder(-1), "");
    EXPECT_EQ(pack.GetSize(99), 0u);

    // The pack shrinks after its table was read: the entry now lies outside.
    fs::resize_file(path, fs::file_size(path) - 1);
    ::testing::internal::CaptureStderr();
    // Entry 10 is last in the file, and its zlib stream of no data still has bytes, so cutting one
    // byte puts its end past the file.
    EXPECT_EQ(pack.Extract(10), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("lies outside the file"), std::string::npos);
    // And when it is gone, extraction fails quietly.
    fs::remove(path);
    EXPECT_EQ(pack.Extract(0), nullptr);
}

TEST_F(PackTest, PackingAFolderLeavesThePackItselfOut)
{
    fs::create_directories(folder_ / "src" / "Sub");
    Write("src/a.txt", Bytes("a"));
    Write("src/Sub/B.txt", Bytes("bb"));
    // The output sits inside the folder being packed; the second run finds the first run's
    // self.ezd there and must still pack only the two text files.
    const std::string out = (folder_ / "src" / "self.ezd").string();
    for (int run = 0; run < 2; ++run) {
        std::string error;
        ASSERT_TRUE(PackFolder((folder_ / "src").string(), out, PackCompression::Store, &error)) << error;
        CZPackFile pack(out.c_str());
        ASSERT_EQ(pack.GetCount(), 2) << "run " << run;
        EXPECT_EQ(pack.GetName(0), "b.txt");
        EXPECT_EQ(pack.GetFolder(0), "sub\\");
        EXPECT_EQ(pack.GetName(1), "a.txt");
        EXPECT_EQ(pack.GetFolder(1), "");
    }
    std::string error;
    EXPECT_FALSE(PackFolder((folder_ / "none").string(), out, PackCompression::Store, &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos);
    // The writer refuses a name that holds a backslash.
    std::vector<PackWriterFile> bad = {{"a\\b", "", {}}};
    EXPECT_FALSE(WritePackFile(out, bad, PackCompression::Store, &error));
}
