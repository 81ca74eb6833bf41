#pragma once
#include <string>

// The process-wide log: "log.out" in the base folder, reopened for every line
// so that it survives a crash and can be read while the program runs, and an
// echo of every line on stderr (converted to UTF-8).

// Truncates "log.out" in the folder named by `base_dir` and writes
// "Program started.". Whatever the name leads to takes the log, links
// followed: a regular file (made when missing), or what a player put in its
// place to send the lines elsewhere (a link to /dev/stdout or /dev/null, a
// FIFO or pipe a tool reads). Nothing is waited for: a reader that cannot
// take a line at once loses it. A pipe or FIFO takes each line whole or not
// at all, one longer than the pipe's atomic size (4096 bytes) cut to it,
// still ending with its line feed. What cannot take lines without waiting or
// at all (a FIFO that nothing reads, a folder, a read-only folder) is
// reported on stderr once, and the program goes on; later lines try again,
// silently.
void OpenLog();

// Appends "<ms>:<text>\n". The text is written as it stands, never as a format.
void WriteLog(const char* text);

// printf-style twin of WriteLog. Longer results than the classic 1024-byte
// buffer are kept whole rather than overflowing.
void WriteLogParams(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests and the harness may silence the stderr echo.
void SetLogEcho(bool enabled);
