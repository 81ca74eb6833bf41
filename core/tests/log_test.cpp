#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/log_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Console.Construct();
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-log-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        g_Console.FindVar("base_dir")->string = folder_.string();
        SetLogEcho(false);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        SetLogEcho(true);
    }
    std::filesystem::path folder_;
};

} // namespace

TEST_F(LogTest, LinesHaveTheMillisecondPrefixAndTextVerbatim)
{
    OpenLog();
    WriteLog("100% done %s %d");
    WriteLogParams("value %d and %s", 42, "text");
    const std::string log = ReadAll(folder_ / "log.out");
    const std::regex shape("Program started\\.\n-?\\d+:100% done %s %d\n-?\\d+:value 42 and text\n");
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

TEST_F(LogTest, OpeningAgainTruncatesTheEarlierRun)
{
    OpenLog();
    WriteLog("first run");
    OpenLog();
    WriteLog("second run");
    const std::string log = ReadAll(folder_ / "log.out");
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_NE(log.find("second run"), std::string::npos);
}

TEST_F(LogTest, LongFormattedLinesAreKeptWhole)
{
    OpenLog();
    const std::string big(5000, 'x');
    WriteLogParams("<%s>", big.c_str());
    const std::string log = ReadAll(folder_ / "log.out");
    EXPECT_NE(log.find("<" + big + ">\n"), std::string::npos);
}

TEST_F(LogTest, MissingFolderLogsNowhereAndDoesNotFail)
{
    g_Console.FindVar("base_dir")->string = (folder_ / "missing").string();
    SetLogEcho(false);
    testing::internal::CaptureStderr();
    OpenLog();
    WriteLog("dropped");
    const std::string err = testing::internal::GetCapturedStderr();
    SetLogEcho(true);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing" / "log.out"));
    // Said once on stderr, even with the echo off.
    EXPECT_EQ(err, "Cannot create the log " + (folder_ / "missing" / "log.out").string() +
                       ": No such file or directory\n");
}

TEST_F(LogTest, OnlyARegularFileTakesTheLogAndAnythingElseIsSaidOnce)
{
    // What a player or a prank may leave in the log's place: the program
    // neither waits on it nor writes into it, says so once on stderr, and
    // goes on. A link to a regular file is followed, as the reads follow it.
    namespace fs = std::filesystem;
    enum Kind { Fifo, FifoWithReader, LinkToDevice, Folder, LinkToFile };
    const struct {
        const char* name;
        Kind kind;
        const char* cause; // "" when the log is written
    } cases[] = {
        {"fifo", Fifo, "it is not a regular file"},
        {"fifo_read", FifoWithReader, "it is not a regular file"},
        {"dev_zero", LinkToDevice, "it is not a regular file"},
        {"folder", Folder, "it is a folder"},
        {"link", LinkToFile, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = folder_ / c.name;
        fs::create_directories(base);
        const fs::path log = base / "log.out";
        int reader = -1;
        switch (c.kind) {
        case Fifo:
        case FifoWithReader:
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0) << std::strerror(errno);
            if (c.kind == FifoWithReader) {
                reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0) << std::strerror(errno);
            }
            break;
        case LinkToDevice:
            fs::create_symlink("/dev/zero", log);
            break;
        case Folder:
            fs::create_directories(log);
            break;
        case LinkToFile: {
            std::ofstream(base / "chosen.txt") << "an earlier run\n";
            fs::create_symlink("chosen.txt", log);
            break;
        }
        }
        g_Console.FindVar("base_dir")->string = base.string();
        testing::internal::CaptureStderr();
        OpenLog();
        WriteLog("first line");
        WriteLog("second line");
        const std::string err = testing::internal::GetCapturedStderr();

        if (*c.cause) {
            EXPECT_EQ(err, "Cannot create the log " + log.string() + ": " + c.cause + "\n");
        } else {
            EXPECT_EQ(err, "");
            const std::string text = ReadAll(base / "chosen.txt");
            const std::regex shape("Program started\\.\n-?\\d+:first line\n-?\\d+:second line\n");
            EXPECT_TRUE(std::regex_match(text, shape)) << text;
        }
        if (reader >= 0) {
            char byte;
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
            ::close(reader);
        }
        // What was there stays as it was.
        struct stat st {};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.kind == Fifo || c.kind == FifoWithReader);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.kind == LinkToDevice || c.kind == LinkToFile);
        if (c.kind == Folder) {
            EXPECT_TRUE(fs::is_empty(log));
        }
    }
}

TEST_F(LogTest, RussianTextStaysWindows1251InTheFile)
{
    OpenLog();
    WriteLog(Ru("Ошибка"));
    const std::string log = ReadAll(folder_ / "log.out");
    EXPECT_NE(log.find("\xCE\xF8\xE8\xE1\xEA\xE0\n"), std::string::npos);
}

TEST_F(LogTest, LinesPastTheSizeLimitAreLeftOutAfterOneNote)
{
    // A runaway loop of log lines: the file and the echo stop at the limit,
    // each with one note, and a new run starts both afresh.
    const unsigned long long old = SetLogSizeLimit(400);
    const std::string note = "The log is full (400 bytes): later lines are left out";
    OpenLog();
    SetLogEcho(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i)
        WriteLogParams("line %04d of a loop that never ends", i);
    const std::string err = testing::internal::GetCapturedStderr();
    SetLogEcho(false);
    std::string log = ReadAll(folder_ / "log.out");
    EXPECT_LE(log.size(), 400u + 20u + note.size()) << log;
    EXPECT_NE(log.find("line 0000 of"), std::string::npos);
    EXPECT_EQ(log.find("line 0999 of"), std::string::npos);
    EXPECT_TRUE(log.size() > note.size() && log.compare(log.size() - note.size() - 1, std::string::npos,
                                                        note + "\n") == 0)
        << log;
    EXPECT_LE(err.size(), 400u + note.size() + 1u) << err;
    EXPECT_NE(err.find("line 0000 of"), std::string::npos);
    EXPECT_EQ(err.find("line 0999 of"), std::string::npos);
    EXPECT_EQ(err.substr(err.size() - note.size() - 1), note + "\n") << err;

    OpenLog();
    WriteLog("next run");
    log = ReadAll(folder_ / "log.out");
    EXPECT_NE(log.find("next run"), std::string::npos);
    EXPECT_EQ(log.find("is full"), std::string::npos);
    SetLogSizeLimit(old);
}

TEST_F(LogTest, AFullLogStaysWithinItsLimitAndStillTakesTheClosingLines)
{
    // A log filled by a runaway loop: the note fits under the limit, and the
    // lines of the program's end still go in after it.
    const unsigned long long limit = 64 * 1024;
    const unsigned long long old = SetLogSizeLimit(limit);
    OpenLog();
    // Lines shorter than the note: the note must still fit.
    for (int i = 0; i < 10000; ++i)
        WriteLogParams("line %04d", i);
    WriteLogClosing("Shutdown: renderer released");
    WriteLog("an ordinary line after the note");
    WriteLogClosing("Shutdown: done");
    const std::string log = ReadAll(folder_ / "log.out");
    SetLogSizeLimit(old);
    EXPECT_LE(log.size(), limit);
    // The last three lines, without their time prefixes.
    std::vector<std::string> last;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        last.push_back(line.substr(line.find(':') + 1));
    ASSERT_GE(last.size(), 3u);
    last.erase(last.begin(), last.end() - 3);
    EXPECT_EQ(last, (std::vector<std::string>{"The log is full (65536 bytes): later lines are left out",
                                              "Shutdown: renderer released", "Shutdown: done"}));
    EXPECT_NE(log.find(":line 0000\n"), std::string::npos);
    EXPECT_EQ(log.find(":line 9999\n"), std::string::npos);
    EXPECT_EQ(log.find("an ordinary line after"), std::string::npos);
}
