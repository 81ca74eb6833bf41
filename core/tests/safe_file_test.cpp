// Files written through a temporary file of the game's own name: what a
// write that died left is cleared first, or by a sweep of a folder of the
// game's files (and nothing else, and nothing at all by a copy without the
// folder's lock), the new file takes the old one's place with its
// permissions, and a failure says why and leaves nothing behind.
#include "core/log.h"
#include "core/safe_file.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A folder of each test's own: ctest runs the tests side by side.
        folder = fs::temp_directory_path() / ("qel-safe-file-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string Get(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in the folder that are not `except`.
    std::vector<std::string> Others(const std::string& except) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != except)
                names.push_back(e.path().filename().string());
        return names;
    }
    static bool Write(const fs::path& p, const std::string& text, std::string* error = nullptr)
    {
        return WriteFileSafely(p.string(), {{text.data(), text.size()}}, error);
    }

    fs::path folder;
};

// The log lines written while it lives.
class LogLines {
public:
    LogLines()
    {
        testing::internal::CaptureStderr();
        SetLogEcho(true);
    }
    std::string Text()
    {
        SetLogEcho(false);
        return testing::internal::GetCapturedStderr();
    }
};

} // namespace

// A write clears the temporaries an earlier write of the same file left
// (regular files of the game's temporary name only) and nothing else: the
// player's copies beside the file, whatever their names, stay.
TEST_F(SafeFileTest, AWriteClearsOnlyItsOwnFilesLeftovers)
{
    struct Entry {
        const char* name;
        bool removed;
    };
    const Entry entries[] = {
        {"ini.zlf.qel-writing-Ab3xYz", true},  // what a killed write left
        {"ini.zlf.qel-writing-Q1w2E3", true},
        {"ini.zlf.backup", false},             // the player's copies
        {"ini.zlf.before", false},
        {"ini.zlf.Ab3xYz", false},
        {"ini.zlf.qel-writing-Ab3xY", false},  // not six letters or digits
        {"ini.zlf.qel-writing-Ab3xYz1", false},
        {"ini.zlf.qel-writing-Ab-xYz", false},
        {"savegame_001.sav.mine01", false},
        {"savegame_001.sav.qel-writing-Ab3xYz", false}, // another file's
    };
    for (const Entry& e : entries)
        Put(folder / e.name, "half written");
    // Neither a folder nor a link of the temporary name is taken for one,
    // nor is the file the link points to touched.
    fs::create_directories(folder / "ini.zlf.qel-writing-dir123");
    fs::create_symlink(folder / "ini.zlf.backup", folder / "ini.zlf.qel-writing-lnk123");

    LogLines log;
    ASSERT_TRUE(Write(folder / "ini.zlf", "profile"));
    const std::string text = log.Text();
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(folder / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::is_directory(folder / "ini.zlf.qel-writing-dir123"));
    EXPECT_TRUE(fs::is_symlink(folder / "ini.zlf.qel-writing-lnk123"));
    EXPECT_EQ(Get(folder / "ini.zlf.backup"), "half written");
    EXPECT_EQ(Get(folder / "ini.zlf"), "profile");
    EXPECT_NE(text.find("Files: removed ini.zlf.qel-writing-Ab3xYz left by an unfinished write"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("backup"), std::string::npos) << text;
}

// A sweep of a folder for the files it names clears every leftover of those
// files in one pass, whichever of them a killed write left, and nothing of
// the player's nor of a file it does not name; a copy without the folder's
// lock clears nothing.
TEST_F(SafeFileTest, AFolderSweepClearsTheLeftoversOfTheNamedFilesOnly)
{
    struct Entry {
        const char* name;
        bool removed;
    };
    const Entry entries[] = {
        {"quicksave.sav.qel-writing-Ab3xYz", true}, // what killed writes left
        {"savegame_042.sav.qel-writing-Q1w2E3", true},
        {"savegame_042.sav.qel-writing-S0a9zx", true},
        {"ini.zlf.qel-writing-Zz9yX8", true},
        {"quicksave.sav.bak", false}, // the player's
        {"my copy.sav", false},
        {"savegame_042.sav.qel-writing-Q1w2E3.bak", false},
        {"savegame_042.sav.qel-writing-Q1w2", false},
        {".qel-writing-Ab3xYz", false},
        {"savegame_100.sav.qel-writing-Ab3xYz", false}, // a file not named
        {"notes.txt.qel-writing-Ab3xYz", false},
    };
    for (const Entry& e : entries)
        Put(folder / e.name, "half written");
    fs::create_directories(folder / "savegame_001.sav.qel-writing-dir123");
    const std::vector<std::string> names = {"ini.zlf", "quicksave.sav", "savegame_001.sav", "savegame_042.sav"};

    SetRemovesLeftovers(false);
    EXPECT_EQ(RemoveUnfinishedWritesIn(folder.string(), names), 0);
    SetRemovesLeftovers(true);
    for (const Entry& e : entries)
        EXPECT_TRUE(fs::exists(folder / e.name)) << e.name;

    LogLines log;
    EXPECT_EQ(RemoveUnfinishedWritesIn(folder.string(), names), 4);
    const std::string text = log.Text();
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(folder / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::is_directory(folder / "savegame_001.sav.qel-writing-dir123"));
    EXPECT_NE(text.find("Files: removed savegame_042.sav.qel-writing-S0a9zx left by an unfinished write"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("copy"), std::string::npos) << text;
    EXPECT_EQ(RemoveUnfinishedWritesIn((folder / "no such folder").string(), names), 0);
}

TEST_F(SafeFileTest, AWriteTakesTheTargetsPlaceWithItsPermissions)
{
    const fs::path target = folder / "savegame_001.sav";
    Put(target, "earlier");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileSafely(target.string(), {{"new", 3}, {" save", 5}}));
    EXPECT_EQ(Get(target), "new save");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the permissions of the file it replaced
    EXPECT_TRUE(Others("savegame_001.sav").empty());

    const fs::path fresh = folder / "ini.zlf";
    ASSERT_TRUE(Write(fresh, "lessons"));
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A copy of the game that runs without the folder's lock may find another
// copy's write under way: it leaves every temporary but its own alone, at
// its start and before its writes, and its own writes still work.
TEST_F(SafeFileTest, ACopyWithoutTheFolderLockLeavesOtherTemporariesAlone)
{
    const fs::path target = folder / "qel.cfg";
    const fs::path other = folder / "qel.cfg.qel-writing-Ab3xYz"; // the other copy's
    Put(other, "half written");
    SetRemovesLeftovers(false);
    LogLines log;
    const int atStart = RemoveStaleTemporaryFiles(target.string());
    const int beforeWrite = RemoveUnfinishedWrites(target.string());
    const bool written = Write(target, "bind Q WALK\n");
    const std::string text = log.Text();
    SetRemovesLeftovers(true);
    EXPECT_EQ(atStart, 0);
    EXPECT_EQ(beforeWrite, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(Get(target), "bind Q WALK\n");
    EXPECT_EQ(Get(other), "half written");
    EXPECT_EQ(Others("qel.cfg"), std::vector<std::string>{other.filename().string()});
    EXPECT_EQ(text.find("removed"), std::string::npos) << text;

    // The copy that holds the folder takes it for a leftover.
    EXPECT_EQ(RemoveUnfinishedWrites(target.string()), 1);
    EXPECT_TRUE(Others("qel.cfg").empty());
}

TEST_F(SafeFileTest, AFailureSaysWhyAndLeavesNothingBehind)
{
    std::string error;
    EXPECT_FALSE(Write(folder / "no such folder" / "file", "x", &error));
    EXPECT_EQ(error, std::strerror(ENOENT));

    // Memory that cannot be read makes the write fail part-way.
    void* hole = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(hole, MAP_FAILED);
    Put(folder / "file", "earlier");
    error.clear();
    EXPECT_FALSE(WriteFileSafely((folder / "file").string(), {{"x", 1}, {hole, 1 << 20}}, &error));
    munmap(hole, 1 << 20);
    EXPECT_EQ(error, std::strerror(EFAULT));
    EXPECT_EQ(Get(folder / "file"), "earlier");
    EXPECT_TRUE(Others("file").empty());

    // A target that cannot be replaced (a folder) keeps what it had.
    fs::create_directories(folder / "blocked" / "inner");
    error.clear();
    EXPECT_FALSE(Write(folder / "blocked", "x", &error));
    EXPECT_EQ(error, std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(folder / "blocked" / "inner"));
    EXPECT_EQ(Others("file"), std::vector<std::string>{"blocked"});
}

// The settings written from a signal handler go through a temporary of the
// game's own name, which the start-up clears if the program died there.
TEST_F(SafeFileTest, TheSignalWriteUsesATemporaryTheStartUpClears)
{
    const fs::path target = folder / "qel.cfg";
    SignalWriteTarget t;
    ASSERT_TRUE(PrepareSignalWrite(target.string(), t));
    const fs::path temp = t.temp;
    EXPECT_EQ(temp.parent_path(), folder);
    EXPECT_TRUE(IsTemporaryName(temp.filename().string(), "qel.cfg")) << temp;
    ASSERT_TRUE(WriteFileFromSignal(t, "bind Q WALK\n", 12));
    EXPECT_EQ(Get(target), "bind Q WALK\n");
    EXPECT_FALSE(fs::exists(temp));

    Put(temp, "half written");
    Put(folder / "qel.cfg.before", "the player's");
    EXPECT_EQ(RemoveStaleTemporaryFiles(target.string()), 1);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(folder / "qel.cfg.before"));

    std::string tooLong(5000, 'x');
    EXPECT_FALSE(PrepareSignalWrite(tooLong, t));
}
