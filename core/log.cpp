#include "core/log.h"
#include "core/log_limit.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/regular_file.h"
#include "core/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// A plain buffer, never destroyed: objects torn down at exit may still log.
char g_LogPath[4096];
bool g_Echo = true;
unsigned long long g_SizeLimit = kLogSizeLimit;
unsigned long long g_FileBytes = 0; // written to the file since OpenLog
unsigned long long g_EchoBytes = 0; // echoed on stderr since OpenLog
bool g_FileFull = false;
bool g_EchoFull = false;

// "log.out" opened for one line: its descriptor (-1 with `error` set to
// open's errno on failure) and what it leads to (st_mode's type bits).
struct LogFile {
    int fd = -1;
    int error = 0;
    mode_t type = 0;
};

// Opens the log for writing wherever "log.out" leads, links followed: a
// regular file (made when missing), or what a player put in its place to
// take the lines elsewhere (a link to /dev/stdout or /dev/null, a FIFO or a
// pipe a tool reads from). The open never waits: a FIFO that nothing reads
// fails at once with ENXIO, a folder with EISDIR. Anything but a regular
// file stays non-blocking, so that a line its reader cannot take at once is
// dropped instead of holding the program up. A pipe whose reader has gone
// (the program's output piped on) takes the open and fails the write with
// EPIPE: the program ignores SIGPIPE (app/main.cpp).
LogFile OpenLogFile(int flags)
{
    LogFile file;
    file.fd = ::open(g_LogPath, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, 0666);
    if (file.fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) == 0)
        file.type = st.st_mode & S_IFMT;
    if (S_ISREG(file.type)) {
        const int status = ::fcntl(file.fd, F_GETFL);
        if (status != -1)
            ::fcntl(file.fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return file;
}

// Writes one line, its line feed included, to what the log leads to. A pipe
// or FIFO takes it in a single write of at most PIPE_BUF bytes, which the
// system makes whole or nothing: a reader that lags loses whole lines, and
// a longer line is cut to PIPE_BUF bytes, still ending with its line feed.
// Anything else takes the whole line (a full disk takes less).
void WriteLogLine(const LogFile& file, std::string line)
{
    if (!S_ISFIFO(file.type)) {
        WriteAll(file.fd, line.data(), line.size());
        return;
    }
    if (line.size() > PIPE_BUF) {
        line.resize(PIPE_BUF);
        line.back() = '\n';
    }
    while (::write(file.fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

// Words for why the log cannot be opened, in the note on stderr.
std::string DescribeLogOpenError(int error)
{
    return error == ENXIO ? "nothing reads from it" : DescribeOpenError(error);
}

// The note that replaces the first line past the limit.
std::string FullNote()
{
    return "The log is full (" + std::to_string(g_SizeLimit) + " bytes): later lines are left out";
}
} // namespace


void SetLogEcho(bool enabled)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // An echo turned on again (a test capturing it) has its limit afresh.
    if (enabled && !g_Echo) {
        g_EchoBytes = 0;
        g_EchoFull = false;
    }
    g_Echo = enabled;
}

unsigned long long SetLogSizeLimit(unsigned long long bytes)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    const unsigned long long previous = g_SizeLimit;
    g_SizeLimit = bytes;
    return previous;
}

void OpenLog()
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    const CZConsoleVar* baseDir = g_Console.FindVar("base_dir");
    const std::string folder = baseDir ? baseDir->string : std::string(".");
    g_FileBytes = g_EchoBytes = 0;
    g_FileFull = g_EchoFull = false;
    const int n = std::snprintf(g_LogPath, sizeof g_LogPath, "%s/log.out", folder.c_str());
    if (n < 0 || n >= int(sizeof g_LogPath)) {
        // A path that does not fit names no file we could open.
        g_LogPath[0] = 0;
        return;
    }
    const LogFile file = OpenLogFile(O_TRUNC);
    if (file.fd >= 0) {
        const std::string first = "Program started.\n";
        WriteLogLine(file, first);
        if (S_ISREG(file.type))
            g_FileBytes = first.size();
        ::close(file.fd);
    } else {
        // Nothing will reach the file (a read-only folder, a FIFO that
        // nothing reads or a folder in its place): tell the person at the
        // terminal once, whatever the echo setting. The game goes on
        // without the file; later lines try it again, silently.
        std::fprintf(stderr, "Cannot create the log %s: %s\n", g_LogPath, DescribeLogOpenError(file.error).c_str());
    }
}

namespace {

// The room kept at the end of the log for the note and the closing lines:
// a quarter of the limit at most.
unsigned long long ClosingRoom() { return std::min<unsigned long long>(kLogClosingRoom, g_SizeLimit / 4); }

// Puts a line of one of the two outputs (`line`, its prefix and line feed
// included) through that output's limit, and counts what stays: the line
// itself, the note in its place (after the same `prefix`), or nothing (an
// empty `line`). Ordinary lines stop where the room for the end begins; the
// note takes their place once and always fits in that room; a closing line
// may use the room up to the limit itself.
void LimitLine(std::string& line, const char* prefix, unsigned long long& written, bool& full, bool closing)
{
    if (closing) {
        if (written + line.size() > g_SizeLimit)
            line.clear();
    } else if (full) {
        line.clear();
    } else if (written + line.size() > g_SizeLimit - ClosingRoom()) {
        full = true;
        line = prefix + FullNote() + '\n';
    }
    written += line.size();
}

void WriteLine(const char* text, bool closing)
{
    if (!text)
        text = "";
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    if (g_LogPath[0] && (closing || !g_FileFull)) {
        const LogFile file = OpenLogFile(O_APPEND);
        if (file.fd >= 0) {
            // The unsigned millisecond count is printed as a signed number,
            // so it reads negative after about 24.8 days of uptime.
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%d:", static_cast<int>(timeGetTime()));
            std::string line = prefix + std::string(text) + '\n';
            // Only a regular file fills a disk: a pipe, a FIFO or a device
            // (/dev/null, a terminal) takes the lines of however long a game.
            if (S_ISREG(file.type))
                LimitLine(line, prefix, g_FileBytes, g_FileFull, closing);
            // One write per line: lines stay whole beside another writer.
            if (!line.empty())
                WriteLogLine(file, std::move(line));
            ::close(file.fd);
        }
    }
    if (g_Echo && (closing || !g_EchoFull)) {
        std::string utf8 = Win1251ToUtf8(text) + '\n';
        // The echo stops at the limit in a regular file, which it would
        // fill the disk with, and in a terminal, which it would flood; a
        // pipe a tool reads the program's output from takes every line.
        struct stat st {};
        if (::fstat(STDERR_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || ::isatty(STDERR_FILENO)))
            LimitLine(utf8, "", g_EchoBytes, g_EchoFull, closing);
        // In one piece, so that no other writer's output comes between the
        // text and its line feed.
        if (!utf8.empty())
            std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
}

} // namespace

void WriteLog(const char* text) { WriteLine(text, false); }

void WriteLogClosing(const char* text) { WriteLine(text, true); }

void WriteLogParams(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (needed >= int(sizeof buffer)) {
        std::vector<char> big(size_t(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        va_end(copy);
        WriteLog(big.data());
        return;
    }
    va_end(copy);
    WriteLog(needed < 0 ? "" : buffer);
}
