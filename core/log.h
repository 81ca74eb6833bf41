#pragma once
#include <string>

// The process-wide log: "log.out" in the base folder, reopened for every line
// so that it survives a crash and can be read while the program runs, and an
// echo of every line on stderr (converted to UTF-8).

// Truncates "log.out" in the folder named by `base_dir` and writes
// "Program started.". The file is opened as the program's reads open theirs
// (regular_file.h): only a regular file, reached through a link or not, or a
// new one, and never waiting. One that cannot be (a read-only folder, a FIFO,
// a device or a folder in its place) is reported on stderr once, and the
// program goes on; later lines try the file again, silently.
void OpenLog();

// Appends "<ms>:<text>\n". The text is written as it stands, never as a format.
void WriteLog(const char* text);

// printf-style twin of WriteLog. Longer results than the classic 1024-byte
// buffer are kept whole rather than overflowing.
void WriteLogParams(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests and the harness may silence the stderr echo.
void SetLogEcho(bool enabled);
