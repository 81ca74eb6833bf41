#include "game/state/lessons_file.h"

#include "core/log.h"
#include "core/regular_file.h"
#include "core/safe_file.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int32_t g_LessonStates[kLessonCount] = {
#define M1 -1, -1, -1, -1, -1, -1, -1, -1
#define M8 M1, M1, M1, M1, M1, M1, M1, M1
    M8, M8
#undef M8
#undef M1
};
uint8_t g_LessonsFileLoaded = 0;

void ResetLessons()
{
    for (int32_t& s : g_LessonStates)
        s = 0;
}

void ReadLessonsBytes(const uint8_t* bytes, size_t size, const char* name)
{
    name = name ? name : "";
    // A short file keeps the states it holds; the lessons it lacks (and a
    // state cut in the middle) are locked. Bytes past the 512 are ignored.
    const size_t got = size < kLessonsFileSize ? size : kLessonsFileSize;
    const int32_t whole = int32_t(got / 4);
    if (whole < kLessonCount)
        WriteLogParams("Lessons file %s is short (%u bytes): lessons %d to 127 are locked", name, unsigned(got),
                       int(whole));
    else if (size > kLessonsFileSize)
        WriteLogParams("Lessons file %s is %llu bytes, longer than %u: the bytes past them are ignored", name,
                       static_cast<unsigned long long>(size), unsigned(kLessonsFileSize));
    int32_t badCount = 0, firstBad = -1, firstBadState = 0;
    for (int32_t k = 0; k < kLessonCount; ++k) {
        int32_t state = k >= whole ? 0
                                   : int32_t(uint32_t(bytes[4 * k]) | uint32_t(bytes[4 * k + 1]) << 8 |
                                             uint32_t(bytes[4 * k + 2]) << 16 | uint32_t(bytes[4 * k + 3]) << 24);
        // A state no game writes (the file is damaged): the lesson is locked,
        // as in a new profile.
        if (state < -1 || state > 3) {
            if (badCount++ == 0) {
                firstBad = k;
                firstBadState = state;
            }
            state = 0;
        }
        // A lesson saved while it was on screen has no window after a load:
        // it is available again (showing, it could never open).
        g_LessonStates[k] = state == 3 ? 1 : state;
    }
    if (badCount > 0)
        WriteLogParams("Lessons file %s holds %d states that no game writes (lesson %d: %d): those lessons are locked",
                       name, int(badCount), int(firstBad), int(firstBadState));
    g_LessonsFileLoaded = 1;
}

size_t ReadLessonsFile(FILE* f, uint8_t (&bytes)[kLessonsFileSize])
{
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    if (got < sizeof bytes)
        return got;
    // The whole length, to tell a file that is too long, as the system keeps
    // it: a huge (sparse) file is not read through to learn it.
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || st.st_size <= off_t(got))
        return got;
    return size_t(st.st_size);
}

void LoadLessons(const std::string& path)
{
    uint8_t bytes[kLessonsFileSize];
    const RegularFile file(path);
    if (!file) {
        WriteLog("ERROR: Can't Open Lessons File.");
        ResetLessons();
        return;
    }
    const size_t size = ReadLessonsFile(file.get(), bytes);
    ReadLessonsBytes(bytes, size, path.c_str());
}

bool SaveLessons(const std::string& path)
{
    uint8_t bytes[kLessonsFileSize];
    for (int32_t k = 0; k < kLessonCount; ++k) {
        const uint32_t v = uint32_t(g_LessonStates[k]);
        bytes[4 * k] = uint8_t(v);
        bytes[4 * k + 1] = uint8_t(v >> 8);
        bytes[4 * k + 2] = uint8_t(v >> 16);
        bytes[4 * k + 3] = uint8_t(v >> 24);
    }
    if (!WriteFileSafely(path, {{bytes, sizeof bytes}})) {
        WriteLog("ERROR: Can't Open Lessons File.");
        return false;
    }
    return true;
}
