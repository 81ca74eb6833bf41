#include "game/state/lessons_file.h"

#include "core/log.h"
#include "game/state/safe_file.h"

#include <cstdio>
#include <cstring>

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
    // A short file keeps the states it holds; the lessons it lacks (and a
    // state cut in the middle) are locked. Bytes past the 512 are ignored.
    const size_t got = size < kLessonsFileSize ? size : kLessonsFileSize;
    const int32_t whole = int32_t(got / 4);
    if (whole < kLessonCount)
        WriteLogParams("Lessons file %s is short (%u bytes): lessons %d to 127 are locked", name ? name : "",
                       unsigned(got), int(whole));
    for (int32_t k = 0; k < kLessonCount; ++k) {
        g_LessonStates[k] = k >= whole ? 0
                                       : int32_t(uint32_t(bytes[4 * k]) | uint32_t(bytes[4 * k + 1]) << 8 |
                                                 uint32_t(bytes[4 * k + 2]) << 16 | uint32_t(bytes[4 * k + 3]) << 24);
        // A lesson saved while it was on screen has no window after a load:
        // it is available again (showing, it could never open).
        if (g_LessonStates[k] == 3)
            g_LessonStates[k] = 1;
    }
    g_LessonsFileLoaded = 1;
}

void LoadLessons(const std::string& path)
{
    uint8_t bytes[kLessonsFileSize];
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        WriteLog("ERROR: Can't Open Lessons File.");
        ResetLessons();
        return;
    }
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    ReadLessonsBytes(bytes, got, path.c_str());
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
