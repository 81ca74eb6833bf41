#include "core/log.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// A plain buffer, never destroyed: objects torn down at exit may still log.
char g_LogPath[4096];
bool g_Echo = true;
} // namespace

const char* LogPath() { return g_LogPath; }

void SetLogEcho(bool enabled) { g_Echo = enabled; }

void OpenLog()
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    const CZConsoleVar* baseDir = g_Console.FindVar("base_dir");
    const std::string folder = baseDir ? baseDir->string : std::string(".");
    const int n = std::snprintf(g_LogPath, sizeof g_LogPath, "%s/log.out", folder.c_str());
    if (n < 0 || n >= int(sizeof g_LogPath)) {
        // A path that does not fit names no file we could open.
        g_LogPath[0] = 0;
        return;
    }
    if (FILE* f = std::fopen(g_LogPath, "w")) {
        std::fputs("Program started.\n", f);
        std::fclose(f);
    } else {
        // Nothing will reach the file (a read-only folder, say): tell the
        // person at the terminal once, whatever the echo setting.
        std::fprintf(stderr, "Cannot create the log %s: %s\n", g_LogPath, std::strerror(errno));
    }
}

void WriteLog(const char* text)
{
    if (!text)
        text = "";
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    if (g_LogPath[0]) {
        if (FILE* f = std::fopen(g_LogPath, "a+")) {
            // The unsigned millisecond count is printed as a signed number, so
            // it reads negative after about 24.8 days of uptime.
            std::fprintf(f, "%d:", static_cast<int>(timeGetTime()));
            std::fputs(text, f);
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
    if (g_Echo) {
        const std::string utf8 = Win1251ToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fputc('\n', stderr);
    }
}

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
