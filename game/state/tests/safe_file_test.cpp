// Files written through a temporary file: what a write that died left is
// cleared first, and a failure says why.
#include "duravo/tests/script_test_fixture.h"
#include "game/state/safe_file.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using script_test::LogCapture;

namespace {

// Each test works in an empty folder named after it under gtest's temporary directory, removed
// again in TearDown.
class SafeFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A folder of each test's own: ctest runs the tests side by side.
        folder = fs::path(testing::TempDir()) /
                 (std::string("safe_file_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Writes the text without its terminator, replacing any earlier content.
    static void Put(const fs::path& p, const char* text) { std::ofstream(p) << text; }

    fs::path folder;
};

} // namespace

// Temporaries are the target's name plus a dot and a suffix; the six-character ones of ini.zlf go,
// while the four-character keep and a temporary of another target stay.
TEST_F(SafeFileTest, TemporariesAnEarlierWriteLeftAreRemovedFirst)
{
    Put(folder / "ini.zlf.Ab3xYz", "part of a profile");
    Put(folder / "ini.zlf.Q1w2E3", "another part");
    Put(folder / "ini.zlf.keep", "not a temporary (its name is too short)");
    Put(folder / "savegame_001.sav.Ab3xYz", "another file's temporary");
    LogCapture log;
    const char data[] = "profile";
    // sizeof data counts the terminator, so the file is 8 bytes.
    ASSERT_TRUE(WriteFileSafely((folder / "ini.zlf").string(), {{data, sizeof data}}));
    const std::string text = log.Text();
    EXPECT_FALSE(fs::exists(folder / "ini.zlf.Ab3xYz"));
    EXPECT_FALSE(fs::exists(folder / "ini.zlf.Q1w2E3"));
    EXPECT_TRUE(fs::exists(folder / "ini.zlf.keep"));
    EXPECT_TRUE(fs::exists(folder / "savegame_001.sav.Ab3xYz"));
    EXPECT_EQ(fs::file_size(folder / "ini.zlf"), sizeof data);
    EXPECT_NE(text.find("Files: removed ini.zlf.Ab3xYz left by an unfinished write"), std::string::npos) << text;
}

TEST_F(SafeFileTest, AFailureSaysWhy)
{
    std::string error;
    const char data[] = "x";
    // A missing parent folder fails the write and reports strerror(ENOENT).
    EXPECT_FALSE(WriteFileSafely((folder / "no such folder" / "file").string(), {{data, 1}}, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));

    // Memory that cannot be read makes the write fail part-way.
    void* hole = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(hole, MAP_FAILED);
    Put(folder / "file", "earlier");
    error.clear();
    // The second buffer lies in memory mapped PROT_NONE, so the write fails with EFAULT.
    EXPECT_FALSE(WriteFileSafely((folder / "file").string(), {{data, 1}, {hole, 1 << 20}}, &error));
    munmap(hole, 1 << 20);
    EXPECT_EQ(error, std::strerror(EFAULT));
    // Only file remains afterwards: the failed write leaves no temporary beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1);
}
