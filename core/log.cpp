#include "core/log.h"
#include "core/log_limit.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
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
    if (FILE* f = std::fopen(g_LogPath, "w")) {
        std::fputs("Program started.\n", f);
        g_FileBytes = sizeof "Program started.\n" - 1;
        std::fclose(f);
    } else {
        // Nothing will reach the file (a read-only folder, say): tell the
        // person at the terminal once, whatever the echo setting.
        std::fprintf(stderr, "Cannot create the log %s: %s\n", g_LogPath, std::strerror(errno));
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
        if (line) {
            if (FILE* f = std::fopen(g_LogPath, "a+")) {
                std::fputs(prefix, f);
                std::fputs(line, f);
                std::fputc('\n', f);
                std::fclose(f);
                g_FileBytes += size_t(head) + std::strlen(line) + 1;
            }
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
