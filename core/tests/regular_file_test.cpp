// Files read by names the program builds: only regular files are opened,
// never waiting on a FIFO, and no more is read than the file held when it was
// opened (a huge sparse file, a file that grows meanwhile). The settings file
// and the file system's real files are opened that way.
#include "console_test_util.h"

#include "core/config_file.h"
#include "core/path_resolve.h"
#include "core/regular_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 20 GB that take no disk: a hole.
constexpr uint64_t kHugeSize = uint64_t(20) << 30;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("qel-regular-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const char* name) const { return (folder_ / name).string(); }

    // A FIFO that no one writes to: opening it for reading the usual way
    // waits for good.
    std::string Fifo(const char* name) const
    {
        const std::string path = Path(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        return path;
    }

    std::string Sparse(const char* name, uint64_t size) const
    {
        const std::string path = Path(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "head", 4), 4);
        EXPECT_EQ(::ftruncate(fd, off_t(size)), 0) << std::strerror(errno);
        ::close(fd);
        return path;
    }

    void Write(const char* name, const std::string& text) const { console_test::WriteFile(folder_ / name, text); }

    fs::path folder_;
};

TEST_F(RegularFileTest, OnlyRegularFilesOpenAndNothingElseWaits)
{
    Write("plain.txt", "some text");
    fs::create_directories(folder_ / "folder");
    const struct {
        std::string path;
        int error; // 0: opens
    } cases[] = {
        {Path("plain.txt"), 0},
        {Path("missing.txt"), ENOENT},
        {Path("folder"), EISDIR},
        {Fifo("fifo"), ENODEV},
        {"/dev/zero", ENODEV},
    };
    for (const auto& c : cases) {
        const RegularFile file(c.path);
        EXPECT_EQ(bool(file), c.error == 0) << c.path;
        EXPECT_EQ(file.Error(), c.error) << c.path;
    }
    RegularFile plain(Path("plain.txt"));
    EXPECT_EQ(plain.Size(), 9u);
    std::string text;
    EXPECT_TRUE(plain.ReadAll(text, 1000));
    EXPECT_EQ(text, "some text");
}

TEST_F(RegularFileTest, AHugeSparseFileIsReadNoFurtherThanTheLimit)
{
    RegularFile file(Sparse("huge", kHugeSize));
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Size(), kHugeSize);
    std::string bytes;
    EXPECT_TRUE(file.ReadAll(bytes, 4096));
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes[4095], '\0');
}

TEST_F(RegularFileTest, AFileThatGrowsIsReadAsItWasWhenOpened)
{
    Write("growing", "0123456789");
    RegularFile file(Path("growing"));
    ASSERT_TRUE(file);
    {
        std::FILE* more = std::fopen(Path("growing").c_str(), "ab");
        ASSERT_NE(more, nullptr);
        std::fputs(std::string(100000, 'x').c_str(), more);
        std::fclose(more);
    }
    std::string bytes;
    EXPECT_TRUE(file.ReadAll(bytes, size_t(1) << 20));
    EXPECT_EQ(bytes, "0123456789");
    // From where the stream is: the rest of what was there at opening.
    RegularFile again(Path("growing"));
    ASSERT_EQ(std::fgetc(again.get()), '0');
    EXPECT_TRUE(again.ReadAll(bytes, 5));
    EXPECT_EQ(bytes, "12345");
}

TEST_F(RegularFileTest, TheFileSystemOpensNoFifoAndNoFolder)
{
    Write("real.txt", "x");
    Fifo("pipe.txt");
    fs::create_directories(folder_ / "dir.txt");
    std::FILE* f = OpenHostFileForRead(Path("REAL.TXT"));
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(OpenHostFileForRead(Path("pipe.txt")), nullptr);
    EXPECT_EQ(OpenHostFileForRead(Path("dir.txt")), nullptr);
}

using SettingsFileTest = console_test::ConsoleTest;

TEST_F(SettingsFileTest, AFifoInPlaceOfTheSettingsGivesTheDefaults)
{
    const std::string path = (folder_ / "qel.cfg").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    g_Console.LoadConfig();
    int bound = 0;
    for (const int32_t b : g_KeyBindings)
        bound += b >= 0;
    EXPECT_GT(bound, 0) << "the default key bindings";
    // Written back, the settings replace the FIFO with a file.
    ASSERT_TRUE(g_Console.SaveConfig());
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(SettingsFileTest, AHugeSettingsFileIsReadOnlyToItsFirst64Mebibytes)
{
    const std::string path = (folder_ / "qel.cfg").string();
    console_test::WriteFile(path, "p_player_speed 3\n");
    ASSERT_EQ(::truncate(path.c_str(), off_t(kHugeSize)), 0);
    g_Console.LoadConfig();
    const CZConsoleVar* v = g_Console.FindVar("p_player_speed");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value, 3.0f);
    const std::vector<std::string> notes = TakeConfigNotes();
    bool said = false;
    for (const std::string& note : notes)
        said = said || note == "qel.cfg is 21474836480 bytes: only its first 67108864 are read";
    EXPECT_TRUE(said);
}

} // namespace
