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
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

// Opens the log for writing wherever "log.out" leads, links followed: a
// regular file (made when missing), or what a player put in its place to
// take the lines elsewhere (a link to /dev/stdout or /dev/null, a FIFO or a
// pipe a tool reads from). The open never waits: a FIFO that nothing reads
// fails at once with ENXIO, a folder with EISDIR. Anything but a regular
// file stays non-blocking, so that a write its reader cannot take at once
// drops the (rest of the) line instead of holding the program up. A pipe
// whose reader has gone (the program's output piped on) takes the open and
// fails the write with EPIPE: the program ignores SIGPIPE (app/main.cpp).
// -1 with `error` set to open's errno on failure.
int OpenLogFile(int flags, int& error)
{
    error = 0;
    const int fd = ::open(g_LogPath, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, 0666);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status != -1)
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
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
    int error = 0;
    const int fd = OpenLogFile(O_TRUNC, error);
    if (fd >= 0) {
        const std::string first = "Program started.\n";
        WriteAll(fd, first.data(), first.size()); // a full disk takes less
        g_FileBytes = first.size();
        ::close(fd);
    } else {
        // Nothing will reach the file (a read-only folder, a FIFO that
        // nothing reads or a folder in its place): tell the person at the
        // terminal once, whatever the echo setting. The game goes on
        // without the file; later lines try it again, silently.
        std::fprintf(stderr, "Cannot create the log %s: %s\n", g_LogPath, DescribeLogOpenError(error).c_str());
    }
}

namespace {

// The room kept at the end of the log for the note and the closing lines:
// a quarter of the limit at most.
unsigned long long ClosingRoom() { return std::min<unsigned long long>(kLogClosingRoom, g_SizeLimit / 4); }

// What goes to one of the two outputs for a line of `size` bytes (its
// prefix and line feed included): the line, the note in its place, or
// nothing. Ordinary lines stop where the room for the end begins; the note
// takes its place once and always fits in that room; a closing line may use
// the room up to the limit itself.
enum class Admit { Line, Note, Nothing };
Admit AdmitLine(unsigned long long written, unsigned long long size, bool& full, bool closing)
{
    if (closing)
        return written + size <= g_SizeLimit ? Admit::Line : Admit::Nothing;
    if (full)
        return Admit::Nothing;
    if (written + size <= g_SizeLimit - ClosingRoom())
        return Admit::Line;
    full = true;
    return Admit::Note;
}

void WriteLine(const char* text, bool closing)
{
    if (!text)
        text = "";
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    const size_t length = std::strlen(text);
    if (g_LogPath[0] && (closing || !g_FileFull)) {
        // The unsigned millisecond count is printed as a signed number, so
        // it reads negative after about 24.8 days of uptime.
        char prefix[16];
        const int head = std::max(std::snprintf(prefix, sizeof prefix, "%d:", static_cast<int>(timeGetTime())), 0);
        std::string note;
        const char* line = text;
        switch (AdmitLine(g_FileBytes, size_t(head) + length + 1, g_FileFull, closing)) {
        case Admit::Line:
            break;
        case Admit::Note:
            note = FullNote();
            line = note.c_str();
            break;
        case Admit::Nothing:
            line = nullptr;
            break;
        }
        int error = 0;
        const int fd = line ? OpenLogFile(O_APPEND, error) : -1;
        if (fd >= 0) {
            // One write per line: lines stay whole beside another writer
            // (in a pipe, up to its atomic size). A reader that cannot take
            // the line at once loses it, or the rest of it.
            const std::string whole = std::string(prefix) + line + '\n';
            WriteAll(fd, whole.data(), whole.size());
            g_FileBytes += whole.size();
            ::close(fd);
        }
    }
    if (g_Echo && (closing || !g_EchoFull)) {
        std::string utf8 = Win1251ToUtf8(text);
        switch (AdmitLine(g_EchoBytes, utf8.size() + 1, g_EchoFull, closing)) {
        case Admit::Line:
            break;
        case Admit::Note:
            utf8 = FullNote();
            break;
        case Admit::Nothing:
            return;
        }
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fputc('\n', stderr);
        g_EchoBytes += utf8.size() + 1;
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
