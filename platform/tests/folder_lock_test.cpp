// The lock one copy of the game holds on its folder ("qel.lock"): a second
// taker is refused, and a copy that cannot have the lock at all runs on
// with a note saying why, for the log.
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("qel-lock-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

} // namespace

TEST_F(FolderLockTest, OneCopyHoldsTheLockAndASecondIsRefusedInSilence)
{
    const fs::path folder = root_ / "game";
    fs::create_directories(folder);
    std::string note = "left from before";
    EXPECT_TRUE(LockProgramFolder(folder.c_str(), note));
    EXPECT_EQ(note, "");
    EXPECT_TRUE(fs::is_regular_file(folder / "qel.lock"));
    // The lock is held by the descriptor the first call keeps: another open
    // of the file is refused it, as another process would be.
    EXPECT_FALSE(LockProgramFolder(folder.c_str(), note));
    EXPECT_EQ(note, "");
}

TEST_F(FolderLockTest, ACopyThatCannotHaveTheLockRunsOnAndSaysWhy)
{
    const struct {
        const char* name;
        const char* cause;
    } cases[] = {
        {"link", "it is a symbolic link"},
        {"folder", "it is a folder"},
        {"fifo", "it is not a regular file"},
        {"missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / c.name;
        const fs::path lock = folder / "qel.lock";
        const std::string name = c.name;
        if (name != "missing")
            fs::create_directories(folder);
        if (name == "link") {
            std::ofstream(root_ / "elsewhere") << "not the game's\n";
            fs::create_symlink(root_ / "elsewhere", lock);
        } else if (name == "folder") {
            fs::create_directories(lock);
        } else if (name == "fifo") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        std::string note;
        EXPECT_TRUE(LockProgramFolder(folder.c_str(), note));
        EXPECT_EQ(note, lock.string() + " cannot be used (" + c.cause +
                            "): this copy runs without the lock that keeps a second copy out of the folder");
    }
    // The link's target is not touched, nor locked.
    EXPECT_EQ(fs::file_size(root_ / "elsewhere"), std::string("not the game's\n").size());
    const int fd = ::open((root_ / "elsewhere").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}
