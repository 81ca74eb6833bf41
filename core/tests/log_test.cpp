#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/log_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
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

namespace {

// A pipe the test holds both ends of, non-blocking, with "log.out" leading
// to it through its writing end's name (as a link to /dev/stdout does when
// the program's output is piped on).
class LogPipe {
public:
    explicit LogPipe(const std::filesystem::path& log)
    {
        int ends[2];
        ok_ = ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0;
        if (!ok_)
            return;
        reader_ = ends[0];
        writer_ = ends[1];
        std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(writer_), log);
    }
    ~LogPipe()
    {
        if (ok_) {
            ::close(reader_);
            ::close(writer_);
        }
    }
    LogPipe(const LogPipe&) = delete;
    LogPipe& operator=(const LogPipe&) = delete;

    bool ok() const { return ok_; }
    int writer() const { return writer_; }

    // Everything in the pipe, up to `most` bytes.
    std::string Read(size_t most = size_t(-1))
    {
        std::string got;
        char chunk[65536];
        while (got.size() < most) {
            const ssize_t n = ::read(reader_, chunk, std::min(sizeof chunk, most - got.size()));
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
        }
        return got;
    }

private:
    bool ok_ = false;
    int reader_ = -1;
    int writer_ = -1;
};

// The lines in `got`, told by their texts: a line with its time prefix and
// line feed is its text, and a line of `kLongText` is "<long>" when whole and
// "<long, cut to 4096>" when it is 4096 bytes long with its prefix and line
// feed; anything else (a piece without a line feed, a line without a prefix,
// one cut elsewhere) is named as broken.
const std::string kLongText(10000, 'x');
std::vector<std::string> Lines(const std::string& got)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < got.size();) {
        size_t end = got.find('\n', at);
        end = end == std::string::npos ? got.size() : end + 1;
        const std::string line = got.substr(at, end - at);
        at = end;
        const size_t digits = line.find_first_not_of("0123456789", line.starts_with('-') ? 1 : 0);
        if (line.back() != '\n' || digits == 0 || digits == std::string::npos || line[digits] != ':') {
            lines.push_back("broken: " + line.substr(0, 40));
            continue;
        }
        const std::string text = line.substr(digits + 1, line.size() - digits - 2);
        if (text.size() < 100)
            lines.push_back(text);
        else if (text == kLongText)
            lines.push_back("<long>");
        else if (line.size() == 4096 && kLongText.starts_with(text))
            lines.push_back("<long, cut to 4096>");
        else
            lines.push_back("broken: " + std::to_string(line.size()) + " bytes");
    }
    return lines;
}

} // namespace

TEST_F(LogTest, ALineToAPipeArrivesWholeOrNotAtAll)
{
    // A reader that lags: the pipe is full but for two pages when a line of
    // 10,000 bytes comes, between short ones. Each line goes in whole or not
    // at all, the long one cut to the pipe's atomic size (4096 bytes) and
    // ending with its line feed; no piece of a line is left for the next one
    // to be glued onto.
    LogPipe pipe(folder_ / "log.out");
    ASSERT_TRUE(pipe.ok()) << std::strerror(errno);
    OpenLog();
    ASSERT_EQ(pipe.Read(), "Program started.\n");

    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const std::string filler(page, 'f');
    size_t filled = 0;
    while (::write(pipe.writer(), filler.data(), filler.size()) == ssize_t(page))
        filled += page;
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_GE(filled, 4 * page);
    ASSERT_EQ(pipe.Read(2 * page), std::string(2 * page, 'f'));

    WriteLog("short 1");
    WriteLog(kLongText.c_str());
    WriteLog("short 2");
    WriteLog("short 3");
    // The reader catches up: what is left of the filler, then whole lines in
    // their order, the long one among them (the two pages had room for it),
    // the later ones as many as had room.
    const std::string got = pipe.Read();
    const size_t leftOfFiller = filled - 2 * page;
    ASSERT_GE(got.size(), leftOfFiller);
    EXPECT_EQ(got.substr(0, leftOfFiller), std::string(leftOfFiller, 'f'));
    const std::vector<std::string> lines = Lines(got.substr(leftOfFiller));
    const std::vector<std::string> written{"short 1", "<long, cut to 4096>", "short 2", "short 3"};
    ASSERT_GE(lines.size(), 2u) << got.substr(leftOfFiller, 200);
    ASSERT_LE(lines.size(), written.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines, std::vector<std::string>(written.begin(), written.begin() + long(lines.size())));

    // With the reader keeping up, every line arrives, the long one cut
    // alike, and the next line starts a line of its own.
    WriteLog("short 4");
    WriteLog(kLongText.c_str());
    WriteLog("short 5");
    EXPECT_EQ(Lines(pipe.Read()), (std::vector<std::string>{"short 4", "<long, cut to 4096>", "short 5"}));

    // A regular file takes the long line whole.
    std::filesystem::remove(folder_ / "log.out");
    OpenLog();
    WriteLog(kLongText.c_str());
    const std::string log = ReadAll(folder_ / "log.out");
    ASSERT_TRUE(log.starts_with("Program started.\n")) << log.substr(0, 40);
    EXPECT_EQ(Lines(log.substr(17)), std::vector<std::string>{"<long>"});
}

namespace {

// Stderr, and with it the log's echo, going to `fd` for the object's life.
class StderrTo {
public:
    explicit StderrTo(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrTo()
    {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    int saved_;
};

} // namespace

TEST_F(LogTest, OnlyARegularFileStopsAtTheSizeLimit)
{
    // More lines than the limit (16 MiB): a regular file stops at it as
    // ever, with one note and the later ordinary lines left out, and so does
    // the echo in a regular file. A pipe a tool reads, or /dev/null, fills no
    // disk: the log and the echo there take every line of however long a
    // game.
    namespace fs = std::filesystem;
    enum Kind { File, Pipe, DevNull };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"file", File}, {"pipe", Pipe}, {"dev_null", DevNull}};
    const std::string text(4000, 'y');
    const unsigned long long lines = kLogSizeLimit / text.size() + 100;
    const std::string note = "The log is full (16777216 bytes): later lines are left out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = folder_ / c.name;
        fs::create_directories(base);
        const fs::path log = base / "log.out";
        std::optional<LogPipe> logPipe, echoPipe;
        int echo = -1; // where stderr goes meanwhile
        switch (c.kind) {
        case File:
            echo = ::open((base / "echo.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            break;
        case Pipe:
            logPipe.emplace(log);
            echoPipe.emplace(base / "echo"); // its link goes unused
            ASSERT_TRUE(logPipe->ok() && echoPipe->ok()) << std::strerror(errno);
            echo = ::dup(echoPipe->writer());
            break;
        case DevNull:
            fs::create_symlink("/dev/null", log);
            echo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            break;
        }
        ASSERT_GE(echo, 0) << std::strerror(errno);
        g_Console.FindVar("base_dir")->string = base.string();
        unsigned long long piped = 0, echoed = 0;
        {
            StderrTo redirect(echo);
            OpenLog();
            SetLogEcho(true);
            for (unsigned long long i = 0; i < lines; ++i) {
                WriteLog(text.c_str());
                if (c.kind != Pipe)
                    continue;
                // Read as the lines come: each arrives, whole.
                const std::string logged = logPipe->Read(), said = echoPipe->Read();
                ASSERT_TRUE(logged.size() > text.size() + 2 && logged.ends_with(":" + text + "\n"))
                    << i << ": " << logged.size() << " bytes";
                ASSERT_EQ(said, text + "\n") << i;
                piped += logged.size();
                echoed += said.size();
            }
            WriteLog("a line past the limit");
        }
        ::close(echo);

        switch (c.kind) {
        case File:
            for (const char* name : {"log.out", "echo.txt"}) {
                SCOPED_TRACE(name);
                const std::string written = ReadAll(base / name);
                EXPECT_LE(written.size(), kLogSizeLimit);
                EXPECT_GT(written.size(), kLogSizeLimit - 2 * kLogClosingRoom);
                EXPECT_TRUE(written.ends_with(note + "\n")) << written.size() << " bytes";
                EXPECT_EQ(written.find("a line past the limit"), std::string::npos);
            }
            break;
        case Pipe:
            EXPECT_GT(piped, kLogSizeLimit);
            EXPECT_GT(echoed, kLogSizeLimit);
            EXPECT_EQ(Lines(logPipe->Read()), std::vector<std::string>{"a line past the limit"});
            EXPECT_EQ(echoPipe->Read(), "a line past the limit\n");
            break;
        case DevNull: {
            // /dev/null took it all; a pipe in its place takes the next lines.
            fs::remove(log);
            LogPipe after(log), afterEcho(base / "echo"); // the latter's link goes unused
            ASSERT_TRUE(after.ok() && afterEcho.ok()) << std::strerror(errno);
            {
                StderrTo redirect(afterEcho.writer());
                WriteLog("a line after /dev/null");
            }
            EXPECT_EQ(Lines(after.Read()), std::vector<std::string>{"a line after /dev/null"});
            EXPECT_EQ(afterEcho.Read(), "a line after /dev/null\n");
            break;
        }
        }
        SetLogEcho(false);
    }
}

TEST_F(LogTest, TheEchoStopsAtTheLimitInATerminalButNotInAPipe)
{
    // The echo in a terminal stops at the limit, with its note, so that a
    // runaway loop does not flood it; in a pipe a tool reads the program's
    // output from, it takes every line.
    const unsigned long long old = SetLogSizeLimit(400);
    const std::string note = "The log is full (400 bytes): later lines are left out";
    OpenLog();
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        // What stderr is, and the end the test reads it from.
        int echo = -1, reader = -1;
        if (terminal) {
            reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(reader, 0) << std::strerror(errno);
            ASSERT_EQ(::grantpt(reader), 0);
            ASSERT_EQ(::unlockpt(reader), 0);
            echo = ::open(::ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
            struct termios mode {};
            ASSERT_EQ(::tcgetattr(echo, &mode), 0);
            mode.c_oflag &= ~tcflag_t(OPOST); // "\n" as it stands
            ASSERT_EQ(::tcsetattr(echo, TCSANOW, &mode), 0);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            reader = ends[0];
            echo = ends[1];
        }
        ASSERT_GE(echo, 0) << std::strerror(errno);
        {
            StderrTo redirect(echo);
            SetLogEcho(true);
            for (int i = 0; i < 40; ++i)
                WriteLogParams("line %02d of a loop that never ends", i);
            SetLogEcho(false);
        }
        // The test's own last line says where the echo ends: read up to it.
        const std::string end = "(end)\n";
        ASSERT_EQ(::write(echo, end.data(), end.size()), ssize_t(end.size()));
        std::string said;
        char chunk[4096];
        for (ssize_t n; !said.ends_with(end) && (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            said.append(chunk, size_t(n));
        ::close(echo);
        ::close(reader);
        said.resize(said.size() - end.size());

        EXPECT_NE(said.find("line 00 of"), std::string::npos) << said;
        if (terminal) {
            EXPECT_LE(said.size(), 400u) << said;
            EXPECT_EQ(said.find("line 39 of"), std::string::npos) << said;
            EXPECT_TRUE(said.ends_with(note + "\n")) << said;
        } else {
            EXPECT_NE(said.find("line 39 of a loop that never ends\n"), std::string::npos) << said;
            EXPECT_EQ(said.find(note), std::string::npos) << said;
        }
    }
    SetLogSizeLimit(old);
}
