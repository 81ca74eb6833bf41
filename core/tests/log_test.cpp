#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/log_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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

TEST_F(LogTest, WhateverTakesLinesAtOnceTakesTheLogAndAnythingElseIsSaidOnce)
{
    // What a player may put in the log's place: a file of their choosing, a
    // link to /dev/null for no log, a FIFO or a pipe a tool reads the log
    // from. Whatever can take lines takes them; what cannot take them
    // without waiting (a FIFO nothing reads) or at all (a folder) is said
    // once on stderr, and the program goes on. A reader that stops reading
    // loses lines but never holds the program up.
    namespace fs = std::filesystem;
    enum Kind { File, LinkToFile, LinkToNull, FifoWithReader, Fifo, Folder, StalledPipe };
    const struct {
        const char* name;
        Kind kind;
        const char* cause; // "" when the log is taken
    } cases[] = {
        {"file", File, ""},
        {"link", LinkToFile, ""},
        {"dev_null", LinkToNull, ""},
        {"fifo_read", FifoWithReader, ""},
        {"fifo", Fifo, "nothing reads from it"},
        {"folder", Folder, "it is a folder"},
        {"stalled_pipe", StalledPipe, ""},
    };
    const std::regex twoLines("Program started\\.\n-?\\d+:first line\n-?\\d+:second line\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = folder_ / c.name;
        fs::create_directories(base);
        const fs::path log = base / "log.out";
        int reader = -1, writer = -1;
        switch (c.kind) {
        case File:
            std::ofstream(log) << "an earlier run\n";
            break;
        case LinkToFile:
            std::ofstream(base / "chosen.txt") << "an earlier run\n";
            fs::create_symlink("chosen.txt", log);
            break;
        case LinkToNull:
            fs::create_symlink("/dev/null", log);
            break;
        case Fifo:
        case FifoWithReader:
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0) << std::strerror(errno);
            if (c.kind == FifoWithReader) {
                reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0) << std::strerror(errno);
            }
            break;
        case Folder:
            fs::create_directories(log);
            break;
        case StalledPipe: {
            // The program's output piped on ("log.out" a link to
            // /dev/stdout), to a reader that has stopped reading: a pipe
            // reached through its descriptor's name, one page deep.
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            reader = ends[0];
            writer = ends[1];
            ASSERT_GT(::fcntl(writer, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
            fs::create_symlink("/proc/self/fd/" + std::to_string(writer), log);
            break;
        }
        }
        g_Console.FindVar("base_dir")->string = base.string();
        testing::internal::CaptureStderr();
        OpenLog();
        WriteLog("first line");
        WriteLog("second line");
        if (c.kind == StalledPipe) {
            // Far more than the pipe holds: every write returns at once, and
            // what does not fit is lost, a whole line at a time.
            const std::string filler(500, 'x');
            for (int i = 0; i < 40; ++i)
                WriteLogParams("line %d %s", i, filler.c_str());
        }
        const std::string err = testing::internal::GetCapturedStderr();

        if (*c.cause) {
            EXPECT_EQ(err, "Cannot create the log " + log.string() + ": " + c.cause + "\n");
        } else {
            EXPECT_EQ(err, "");
        }
        switch (c.kind) {
        case File:
            EXPECT_TRUE(std::regex_match(ReadAll(log), twoLines)) << ReadAll(log);
            break;
        case LinkToFile:
            EXPECT_TRUE(std::regex_match(ReadAll(base / "chosen.txt"), twoLines)) << ReadAll(base / "chosen.txt");
            break;
        case FifoWithReader:
        case StalledPipe: {
            std::string got(1 << 20, '\0');
            const ssize_t n = ::read(reader, got.data(), got.size());
            ASSERT_GT(n, 0) << std::strerror(errno);
            got.resize(size_t(n));
            if (c.kind == FifoWithReader) {
                EXPECT_TRUE(std::regex_match(got, twoLines)) << got;
                break;
            }
            // Whole lines in order, as many as the pipe took, the rest lost.
            const std::regex someLines("Program started\\.\n-?\\d+:first line\n-?\\d+:second line\n"
                                       "(-?\\d+:line \\d+ x{500}\n)+");
            EXPECT_TRUE(std::regex_match(got, someLines)) << got.substr(0, 2000);
            EXPECT_EQ(got.find("line 39 "), std::string::npos) << "the pipe cannot hold them all";
            // The reader reads again: the next line goes through.
            WriteLog("after the stall");
            std::string more(4096, '\0');
            const ssize_t m = ::read(reader, more.data(), more.size());
            ASSERT_GT(m, 0) << std::strerror(errno);
            more.resize(size_t(m));
            EXPECT_TRUE(std::regex_match(more, std::regex("-?\\d+:after the stall\n"))) << more;
            break;
        }
        default:
            break;
        }
        if (reader >= 0) {
            // A reader that goes away: later lines are dropped, silently.
            // A pipe without a reader takes the open and fails the write
            // with EPIPE; the program ignores SIGPIPE (app/main.cpp), and so
            // does the test meanwhile.
            const auto previous = std::signal(SIGPIPE, SIG_IGN);
            ::close(reader);
            testing::internal::CaptureStderr();
            WriteLog("after the reader left");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            std::signal(SIGPIPE, previous);
        }
        if (writer >= 0)
            ::close(writer);
        // What was there stays what it was.
        struct stat st {};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.kind == Fifo || c.kind == FifoWithReader);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.kind == LinkToNull || c.kind == LinkToFile || c.kind == StalledPipe);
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
