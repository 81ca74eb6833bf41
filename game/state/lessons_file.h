#pragma once
// The lessons file "ini.zlf" of a profile: the states of lessons 0..127, one
// 32-bit little-endian integer each, 512 bytes and no header. The tutorial
// service keeps its lessons' states here; the save games write and read the
// file beside every save.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t kLessonCount = 128;
constexpr uint32_t kLessonsFileSize = kLessonCount * 4;

// -1 no such lesson, 0 locked, 1 available, 2 done, 3 showing.
extern int32_t g_LessonStates[kLessonCount];
// Set once a lessons file has been read.
extern uint8_t g_LessonsFileLoaded;

// States 0..127 = 0.
void ResetLessons();
// Reads the file (a host path; only a regular file is opened, without
// waiting: see regular_file.h); one that cannot be opened logs
// "ERROR: Can't Open Lessons File." and resets the states. A short file
// gives its states and 0 (locked) for the lessons it lacks, with a line.
void LoadLessons(const std::string& path);
// The states from the bytes of a lessons file (its name for the log): as
// LoadLessons once the file is open. `size` is the file's length; `bytes`
// holds its first min(size, 512) bytes. A lesson stored as showing (3) comes
// back available (1): no lesson window survives a load. A file longer than
// 512 bytes, and states that no game writes (outside -1 to 3; those lessons
// are locked), are said in a log line.
void ReadLessonsBytes(const uint8_t* bytes, size_t size, const char* name);
// Reads the first 512 bytes of an open lessons file into `bytes` and returns
// the file's whole length (its size as the system keeps it: the rest is not
// read).
size_t ReadLessonsFile(FILE* f, uint8_t (&bytes)[kLessonsFileSize]);
// Writes the 512 bytes to a temporary file beside it, flushes it and
// renames it over the old one (WriteFileSafely); logs "ERROR: Can't Open
// Lessons File." and returns false when that fails (the old file is then
// untouched).
bool SaveLessons(const std::string& path);
