/*
 * Tests the virtual file system. Sources are registered in the global rcList as folders, pack
 * files or single disk files. CZFile looks a request up among them, asking the three sources in
 * g_rcListMru first, and opens it in PATH, PACKED or DISKFILE mode to read and seek. Host path
 * resolution finds names on disk whatever their letter case. Each test works in its own temporary
 * folder, which becomes the working folder, with an empty source list and host path cache; all of
 * these are globals shared across tests, so teardown restores them. Pack files are built with
 * PackFolder or WritePackFile and checked against the folder's bytes.
 */
#include "core/cp1251.h"
#include "core/pack_writer.h"
#include "core/path_resolve.h"
#include "core/vfs.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(std::string_view s)
{
    // Copies the characters as raw bytes, with no terminator.
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    // The same seed gives the same bytes: about one byte in seven is arbitrary and the rest are
    // 'a' to 'd', so the data compresses without being uniform.
    for (auto& b : out)
        b = uint8_t(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return out;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    // Parent folders are made first, so tests can write nested paths directly.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             std::streamsize(bytes.size()));
}

void ResetSources()
{
    rcList.clear();
    // -1 marks an MRU slot that holds no source.
    g_rcListMru[0] = g_rcListMru[1] = g_rcListMru[2] = -1;
}

std::array<int32_t, 3> Mru()
{
    return {g_rcListMru[0], g_rcListMru[1], g_rcListMru[2]};
}

// Reads a whole file through an open handle in uneven chunks.
std::vector<uint8_t> ReadAll(CZFile& f)
{
    std::vector<uint8_t> out;
    uint8_t chunk[1000];
    // The request sizes run 1, 4, 13, 40, 121, 364, 97, … and never exceed 997, so they fit the
    // chunk. The loop stops at the first short read; an empty file stops it at once, because the
    // first read returns 0 < 1.
    for (size_t want = 1;; want = want * 3 % 997 + 1) {
        const size_t got = f.Read(chunk, want);
        out.insert(out.end(), chunk, chunk + got);
        if (got < want)
            break;
    }
    return out;
}

// Working folder and source list of one test; both are restored afterwards.
class VfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldCwd_ = fs::current_path();
        // The process id and the test name keep parallel runs and separate tests out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("qel-vfs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        // Relative folder sources and disk-file opens resolve against the working folder, so it
        // must be the test folder.
        fs::current_path(root_);
        // Cleared so that host paths resolved in an earlier test's folder are not reused.
        ClearHostPathCache();
        ResetSources();
    }
    void TearDown() override
    {
        ResetSources();
        // The working folder goes back first, because the folder about to be removed is the
        // current one.
        fs::current_path(oldCwd_);
        fs::remove_all(root_);
    }
    // Absolute host path below the test folder.
    std::string Host(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path oldCwd_;
    fs::path root_;
};

} // namespace

TEST_F(VfsTest, PackAndMixedCaseFolderGiveTheSameBytes)
{
    struct File {
        const char* disk;    // as stored on disk, mixed case
        const char* request; // as a loader asks for it
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files = {
        {"Data/Textures/Grass.DDS", "TEXTURES\\grass.dds", RandomBytes(300000, 1)},
        {"Data/Levels/Forest/Start.XML", "levels\\FOREST\\start.xml", Bytes("<scene screen=\"1\"/>")},
        {"Data/ReadMe.TXT", "readme.txt", RandomBytes(10, 2)},
        {"Data/Sounds/Empty.ogg", "Sounds\\EMPTY.OGG", {}},
    };
    for (const File& f : files)
        WriteFile(root_ / f.disk, f.bytes);
    std::string error;
    // PackFolder packs the whole Data tree into data.ezd with the Smaller setting.
    ASSERT_TRUE(PackFolder(Host("Data"), Host("data.ezd"), PackCompression::Smaller, &error)) << error;

    // The folder, named in another case than on disk.
    AddPathSource(Host("DATA").c_str());
    std::vector<std::vector<uint8_t>> fromFolder;
    for (const File& f : files) {
        CZFile file;
        ASSERT_EQ(file.FindSource(f.request), 1) << f.request;
        file.Open(f.request);
        ASSERT_TRUE(file.IsOpen()) << f.request;
        EXPECT_EQ(file.GetMode(), CZFile::PATH);
        EXPECT_EQ(file.GetSize(), f.bytes.size());
        // GetName returns the request exactly as given, not the on-disk spelling.
        EXPECT_EQ(file.GetName(), f.request);
        fromFolder.push_back(ReadAll(file));
        EXPECT_EQ(fromFolder.back(), f.bytes) << f.request;
    }

    // The pack alone.
    ResetSources();
    // The pack is also named in another case than on disk.
    AddPackFileSource(Host("DATA.EZD").c_str());
    for (size_t i = 0; i < files.size(); ++i) {
        CZFile file;
        file.Open(files[i].request);
        ASSERT_TRUE(file.IsOpen()) << files[i].request;
        EXPECT_EQ(file.GetMode(), CZFile::PACKED);
        EXPECT_EQ(file.GetSize(), files[i].bytes.size());
        // Packed entries must give exactly the bytes the folder gave.
        EXPECT_EQ(ReadAll(file), fromFolder[i]) << files[i].request;
    }
    // The loader pattern in one call.
    std::vector<char> text;
    // The result is read as a terminated string, and a miss leaves the vector empty.
    ASSERT_TRUE(ReadWholeFile("Levels\\Forest\\START.XML", text));
    EXPECT_STREQ(text.data(), "<scene screen=\"1\"/>");
    EXPECT_FALSE(ReadWholeFile("levels\\missing.xml", text));
    EXPECT_TRUE(text.empty());
}

TEST_F(VfsTest, PackStandsInForAFolderOnlyThroughARelativeFolderSource)
{
    ASSERT_TRUE(WritePackFile(Host("tex.ezd"),
                              {{"grass.dds", "textures", RandomBytes(1234, 3)}, {"sky.dds", "sky", Bytes("s")}},
                              PackCompression::Deflate));
    fs::create_directories(root_ / "textures");

    // The sources get indices 0, 1 and 2 in the order they are added.
    EXPECT_EQ(AddPathSource(Host("").c_str()), 0);
    EXPECT_EQ(AddPathSource(".\\textures\\"), 1);
    EXPECT_EQ(AddPackFileSource(Host("tex.ezd").c_str()), 2);
    CZFile file;
    // grass.dds is in the pack under folder "textures". The relative folder source ".\textures\"
    // stands for that folder, so the pack (source 2) answers and takes MRU slot 0.
    EXPECT_EQ(file.FindSource("grass.dds"), 1);
    EXPECT_EQ(file.GetSource(), 2);
    EXPECT_EQ(g_rcListMru[0], 2);
    file.Open("grass.dds");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 1234u);
    EXPECT_EQ(file.GetName(), "grass.dds");
    file.Close();
    // "sky\" has no folder source standing for it.
    EXPECT_EQ(file.FindSource("sky.dds"), 0);
    // The exact request needs no folder source.
    EXPECT_EQ(file.FindSource("Sky\\Sky.DDS"), 1);
    // A request that spells out the entry's folder matches whatever its case.
    EXPECT_EQ(file.FindSource("Textures\\Grass.DDS"), 1);

    // Folders whose first backslash is further in never qualify.
    ResetSources();
    AddPathSource("c:\\game\\textures\\");
    AddPathSource((Host("") + "\\textures\\").c_str());
    AddPackFileSource(Host("tex.ezd").c_str());
    EXPECT_EQ(file.FindSource("grass.dds"), 0);
    file.Open("grass.dds");
    EXPECT_FALSE(file.IsOpen());
    // A failed open leaves the size at 0.
    EXPECT_EQ(file.GetSize(), 0u);

    // "\textures\" qualifies too (first backslash at position 0).
    AddPathSource("\\textures");
    EXPECT_EQ(file.FindSource("grass.dds"), 1);
}

TEST_F(VfsTest, DiskFileSourceAllowsSubstringsAndOpensFromTheWorkingFolder)
{
    WriteFile(root_ / "a.xml", Bytes("top"));
    WriteFile(root_ / "levels" / "a.xml", Bytes("level"));
    // AddDiskFileSource returns the new index and stores the path lower-cased.
    EXPECT_EQ(AddDiskFileSource("Levels\\A.xml"), 0);
    EXPECT_EQ(AddDiskFileSource("Levels\\A.xml"), 1); // duplicates allowed
    EXPECT_EQ(rcList[0].path, "levels\\a.xml");

    CZFile file;
    // Requests are matched as substrings of the stored lower-cased path, case-sensitively.
    EXPECT_EQ(file.FindSource("A.XML"), 0); // the name is not lower-cased
    EXPECT_EQ(file.FindSource("a.xml"), 1);
    EXPECT_EQ(file.FindSource("els\\a"), 1);
    // The disk source only decides the match: the open uses the request itself relative to the
    // working folder, so it gets the top-level a.xml, not levels\a.xml.
    file.Open("a.xml");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), CZFile::DISKFILE);
    EXPECT_EQ(ReadAll(file), Bytes("top"));
    // For disk files a successful Seek returns 0.
    EXPECT_EQ(file.Seek(1, 0), 0);
    EXPECT_EQ(file.Tell(), 1);
}

TEST_F(VfsTest, RegistrationNormalisesFoldersAndTruncationPadsOrCuts)
{
    // Folder paths are lower-cased and given a trailing backslash, so "data" repeats source 0
    // instead of adding one.
    EXPECT_EQ(AddPathSource("Data\\"), 0);
    EXPECT_EQ(AddPathSource("data"), 0);
    EXPECT_EQ(rcList[0].path, "data\\");
    // A missing pack is still registered and holds no entries; the same path in another case
    // returns the same index.
    EXPECT_EQ(AddPackFileSource("Packs\\A.EZD"), 1); // missing: registered, empty
    EXPECT_EQ(AddPackFileSource("packs\\a.ezd"), 1);
    EXPECT_EQ(rcList[1].path, "packs\\a.ezd");
    EXPECT_EQ(AddPathSource(Ru("Папка")), 2);
    EXPECT_EQ(rcList[2].path, Ru("папка\\"));

    // Truncating to a smaller count cuts entries off; a larger count pads with EMPTY sources and
    // logs the remaining paths.
    TruncateFileSources(2);
    ASSERT_EQ(rcList.size(), 2u);
    ::testing::internal::CaptureStderr();
    TruncateFileSources(4);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rcList.size(), 4u);
    EXPECT_EQ(rcList[3].kind, CZFileSource::EMPTY);
    EXPECT_EQ(rcList[3].path, "");
    EXPECT_NE(log.find("data\\\n"), std::string::npos) << log;
    EXPECT_NE(log.find("packs\\a.ezd\n"), std::string::npos) << log;

    CZFile file;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(file.ProbeSource(3, ""), 0); // an empty source never matches
    // An index past the end logs an error, and a negative one simply fails; neither sets a source,
    // so GetSource stays -1.
    EXPECT_EQ(file.ProbeSource(9, "x.txt"), 0);
    EXPECT_EQ(file.ProbeSource(-1, "x.txt"), 0);
    const std::string probeLog = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(probeLog.find("ERROR: 9 >= size of rcList(x.txt)"), std::string::npos) << probeLog;
    EXPECT_EQ(file.GetSource(), -1);

    // A negative count empties the list.
    TruncateFileSources(-3);
    EXPECT_TRUE(rcList.empty());
}

TEST_F(VfsTest, RecentSourcesAreAskedFirst)
{
    // Source i is a folder holding f<i>.txt; "all.txt" is in every folder.
    for (int i = 0; i < 9; ++i) {
        const std::string dir = "src" + std::to_string(i);
        WriteFile(root_ / dir / ("f" + std::to_string(i) + ".txt"), Bytes(dir));
        WriteFile(root_ / dir / "all.txt", Bytes(dir));
        ASSERT_EQ(AddPathSource(dir.c_str()), i);
    }
    struct Step {
        const char* request;
        int found; // 1 or 0
        int source;
        std::array<int32_t, 3> mru;
    } steps[] = {
        {"f5.txt", 1, 5, {5, -1, -1}},
        {"f6.txt", 1, 6, {6, 5, -1}},
        {"f7.txt", 1, 7, {7, 6, 5}},
        {"f5.txt", 1, 5, {5, 6, 7}},  // a hit in slot 2 swaps it with slot 0
        {"f6.txt", 1, 6, {6, 5, 7}},  // slot 1 with slot 0
        {"all.txt", 1, 6, {6, 5, 7}}, // the most recent source answers first
        {"f0.txt", 1, 0, {0, 6, 5}},  // full pass: the others shift down
        {"f8.txt", 1, 8, {8, 0, 6}},
        {"none.txt", 0, 8, {8, 0, 6}}, // a miss changes nothing
    };
    CZFile file;
    for (const Step& s : steps) {
        EXPECT_EQ(file.FindSource(s.request), s.found) << s.request;
        EXPECT_EQ(file.GetSource(), s.source) << s.request;
        EXPECT_EQ(Mru(), s.mru) << s.request;
    }
    // Slots past the list's end are skipped, not probed.
    TruncateFileSources(7);
    ::testing::internal::CaptureStderr();
    // Slot 0 holds source 8, which is now past the end and is skipped without a log. Source 0 in
    // slot 1 answers, and a slot-1 hit swaps with slot 0, giving {0, 8, 6}.
    EXPECT_EQ(file.FindSource("all.txt"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("ERROR"), std::string::npos);
    EXPECT_EQ(file.GetSource(), 0);
    EXPECT_EQ(Mru(), (std::array<int32_t, 3>{0, 8, 6}));
}

TEST_F(VfsTest, SeekTellAndReadOnPackEntries)
{
    ASSERT_TRUE(WritePackFile(Host("s.ezd"), {{"ten.bin", "", Bytes("0123456789")}, {"zero.bin", "", {}}},
                              PackCompression::Deflate));
    AddPackFileSource(Host("s.ezd").c_str());
    CZFile file;
    file.Open("ten.bin");
    ASSERT_EQ(file.GetMode(), CZFile::PACKED);

    // Pack Seek returns 1 when the new position lies inside the entry, 0 when it lands at or past
    // the end, and -1 for an unknown whence.
    struct Op {
        char kind; // 's' seek, 'r' read
        long offset;
        int whence;
        int seekResult;
        std::string read; // bytes a read of 3 gives
        long tell;        // position afterwards
    } ops[] = {
        {'s', 0, 2, 0, "", 10},  {'r', 0, 0, 0, "", 10},     {'s', 5, 0, 1, "", 5},
        {'r', 0, 0, 0, "567", 8}, {'s', -2, 1, 1, "", 6},    {'r', 0, 0, 0, "678", 9},
        {'r', 0, 0, 0, "9", 10}, {'s', 9, 0, 1, "", 9},      {'s', 10, 0, 0, "", 10},
        {'s', 11, 0, 0, "", 11}, {'r', 0, 0, 0, "", 11},     {'s', 0, 0, 1, "", 0},
        {'s', -1, 1, 0, "", 4294967295L},                    {'r', 0, 0, 0, "", 4294967295L},
        {'s', -3, 2, 1, "", 7},  {'r', 0, 0, 0, "789", 10},  {'s', 0, 7, -1, "", 10},
    };
    // Seeking 1 back from position 0 wraps the position to 2^32 - 1, where reads return nothing.
    for (size_t i = 0; i < std::size(ops); ++i) {
        const Op& op = ops[i];
        if (op.kind == 's') {
            EXPECT_EQ(file.Seek(op.offset, op.whence), op.seekResult) << "step " << i;
        } else {
            char buffer[4] = {};
            const size_t got = file.Read(buffer, 3);
            EXPECT_EQ(std::string(buffer, got), op.read) << "step " << i;
        }
        EXPECT_EQ(file.Tell(), op.tell) << "step " << i;
    }

    // An empty entry reads nothing and cannot seek.
    file.Open("zero.bin");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 0u);
    char b;
    EXPECT_EQ(file.Read(&b, 1), 0u);
    // An empty entry refuses even a seek to 0.
    EXPECT_EQ(file.Seek(0, 0), -1);

    // A closed handle.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(&b, 1), 0u);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.Tell(), 0);
    // A second Close on a closed handle is accepted.
    file.Close();
}

TEST_F(VfsTest, SeekAndTellOnFolderFiles)
{
    WriteFile(root_ / "Dir" / "F.bin", Bytes("abcdef"));
    AddPathSource("dir");
    CZFile file;
    file.Open("f.bin");
    ASSERT_EQ(file.GetMode(), CZFile::PATH);
    // On folder files Seek returns 0 on success and -1 on failure, such as a position before the
    // start.
    EXPECT_EQ(file.Seek(0, 2), 0);
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_EQ(file.Seek(2, 0), 0);
    char buffer[8] = {};
    // Only 4 bytes remain after offset 2, so a read of 8 returns 4.
    EXPECT_EQ(file.Read(buffer, 8), 4u);
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_EQ(file.Seek(-10, 1), -1);

    // Opening again on the same handle closes the first file.
    WriteFile(root_ / "Dir" / "Empty.bin", {});
    // The request in another case still finds Empty.bin, and opening it replaces the file the
    // handle held.
    file.Open("EMPTY.BIN");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.Seek(0, 0), -1);
    // A folder is not a file.
    fs::create_directories(root_ / "Dir" / "Sub");
    EXPECT_EQ(file.FindSource("sub"), 0);
}

TEST_F(VfsTest, AnEntryThatFailsToExtractLeavesTheHandleClosed)
{
    // The table of the pack stays readable, so the entry is still found, but extracting it fails.
    ASSERT_TRUE(WritePackFile(Host("b.ezd"), {{"bad.txt", "", RandomBytes(5000, 4)}}, PackCompression::Deflate));
    // Damage the compressed bytes after the table.
    {
        std::fstream f(Host("b.ezd"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(16 + 8 + 2 + 16 + 40);
        const char junk[64] = {};
        f.write(junk, sizeof junk);
    }
    AddPackFileSource(Host("b.ezd").c_str());
    CZFile file;
    EXPECT_EQ(file.FindSource("bad.txt"), 1);
    ::testing::internal::CaptureStderr();
    // The captured stderr is discarded, keeping the expected extraction errors out of the test
    // log.
    file.Open("bad.txt");
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 0u);
    std::vector<char> text;
    ::testing::internal::CaptureStderr();
    // ReadWholeFile fails the same way as Open.
    EXPECT_FALSE(ReadWholeFile("bad.txt", text));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(VfsTest, HostPathsAreFoundWhateverTheCase)
{
    WriteFile(root_ / "Data" / "Textures" / "Grass.DDS", Bytes("g"));
    WriteFile(root_ / "Data" / "foo.txt", Bytes("lower"));
    WriteFile(root_ / "Data" / "FOO.txt", Bytes("upper"));
    const std::string cyrillic = Ru("Трава.dds");
    WriteFile(root_ / "Data" / cyrillic, Bytes("c"));

    std::string host;
    struct Case {
        std::string name;
        std::string expected; // below root_, "" when not found
    } cases[] = {
        {"data\\textures\\grass.dds", "Data/Textures/Grass.DDS"},
        {"DATA/TEXTURES/GRASS.DDS", "Data/Textures/Grass.DDS"},
        {".\\data\\\\textures\\.\\grass.dds", "Data/Textures/Grass.DDS"},
        {"data\\textures\\..\\foo.txt", "Data/foo.txt"},
        {"data\\FOO.txt", "Data/FOO.txt"}, // the exact case wins
        {"data\\foo.txt", "Data/foo.txt"},
        {"data\\Foo.TXT", "Data/FOO.txt"}, // otherwise the first in byte order
        {std::string("data\\") + Ru("ТРАВА.DDS"), "Data/" + cyrillic},
        {"data\\missing.txt", ""},
        {"data\\grass.dds\\x", ""},
    };
    // Separators of either kind, "." and ".." parts and doubled backslashes are all normalised. An
    // exact-case match is preferred; otherwise the first name in byte order wins. Cyrillic names
    // match regardless of case too, and a file used as a folder fails.
    for (const Case& c : cases) {
        const bool found = ResolveHostPath(c.name, host);
        EXPECT_EQ(found, !c.expected.empty()) << c.name;
        if (found) {
            EXPECT_EQ(host, (root_ / c.expected).string()) << c.name;
        }
    }
    // Absolute paths are resolved the same way.
    EXPECT_TRUE(ResolveHostPath(Host("DATA"), host));
    EXPECT_EQ(host, Host("Data"));

    // Files made after a folder was listed are found; removed ones are not.
    EXPECT_EQ(OpenHostFileForRead("data\\new.txt"), nullptr);
    WriteFile(root_ / "Data" / "New.txt", Bytes("n"));
    FILE* f = OpenHostFileForRead("data\\new.txt");
    EXPECT_NE(f, nullptr);
    if (f)
        std::fclose(f);
    fs::remove(root_ / "Data" / "New.txt");
    WriteFile(root_ / "Data" / "NEW.TXT", Bytes("N"));
    f = OpenHostFileForRead("data\\new.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'N');
    std::fclose(f);
    EXPECT_EQ(OpenHostFileForRead("data\\textures"), nullptr); // a folder

    // Existing parts take their on-disk case, while missing parts such as Saves\Slot1.sav keep the
    // requested spelling.
    EXPECT_EQ(HostPathForWrite("DATA\\Saves\\Slot1.sav"), Host("Data/Saves/Slot1.sav"));
    EXPECT_EQ(HostPathForWrite("data\\FOO.TXT"), Host("Data/FOO.txt"));
}
