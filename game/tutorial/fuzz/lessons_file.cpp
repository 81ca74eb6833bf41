// Fuzz target: a lessons file "ini.zlf" of any length. Its states are read
// and every lesson is asked for with them (no scene).
#include "core/log.h"
#include "game/state/lessons_file.h"
#include "game/tutorial/tutorials.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    ResetTutorialService();
    Lessons().xml_loaded = 1;
    ReadLessonsBytes(data, size, "fuzz");
    for (int32_t n = 0; n < kLessonCount; ++n)
        Tutorial(n);
    return 0;
}
