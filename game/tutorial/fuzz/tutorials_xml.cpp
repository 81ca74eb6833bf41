// Fuzz target: a "Tutorials.xml" as a player may hand it over. The lessons
// are read, then each is asked for by number and by name (no scene: the
// windows are absent, so none may halt the game).
#include "core/log.h"
#include "game/state/lessons_file.h"
#include "game/tutorial/tutorials.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    ResetTutorialService();
    ResetLessons();
    g_LessonsFileLoaded = 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    ReadTutorialsText(text.data());
    Lessons().xml_loaded = 1;
    for (int32_t n = 0; n <= kAdHocLesson; ++n) {
        MakeAvailTutorial(n);
        if (Tutorial(n) || Lessons().showing != -1)
            std::abort(); // without its window a lesson never shows
        ShowTutorialByName(Lessons().records[n].name);
        FindLessonByName(Lessons().records[n].name);
    }
    return 0;
}
