#pragma once
// Tutorials: numbered lessons, short texts in a framed window with an OK
// button that halt the game while they are shown. Texts, widths, positions,
// the repeat rule and prerequisites come from "Tutorials.xml", read the first
// time a lesson is asked for; each lesson's progress lives in the lessons
// table of game/state/lessons_file.h (stored per profile in "ini.zlf").
// Record 128 is the ad hoc lesson shown for a name the file does not know.
//
// The window is built from the scene's pool objects "tutorial_obj" (an
// interface plane in its chain, the `_tutorial` controller), "tutorial_text"
// (a text window first) and "tutorial_btn" (a `_guiButton`), cloned into the
// interface list for each showing and deleted when the lesson closes. They
// are held by handle.
//
// One lesson shows at a time: a lesson asked for while another shows is
// queued and opens when that one closes, so the saved active state and game
// speed are never overwritten and the game never stays halted.

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"
#include "game/tutorial/hint_window.h"
#include "game/state/lessons_file.h"

#include <cstdint>
#include <bitset>
#include <deque>

class CZGameObject;
class CZInterfacePlane;
class CZTextWindow;

constexpr int32_t kLessonRecordCount = kLessonCount + 1;
constexpr int32_t kAdHocLesson = kLessonCount; // record 128
constexpr int32_t kLessonTextSize = 1024;
constexpr int32_t kLessonNameSize = 64;
// The active state of the game while a lesson shows.
constexpr int32_t kLessonActiveState = 6;
// At most this many lessons wait behind the one shown.
constexpr size_t kLessonQueueSize = 16;

struct LessonRecord {
    char text[kLessonTextSize];
    char name[kLessonNameSize];
    int32_t length;
    uint32_t dependence[kLessonCount];
    int32_t multy_show;
    // Top-left corner in interface pixels; (-10, -10, -10) unset (centred).
    vec3_t position;
};

struct TutorialService : HintWindow {
    LessonRecord records[kLessonRecordCount];
    // The state of record 128 (lessons 0..127 keep theirs in g_LessonStates).
    int32_t adhoc_state = -1;
    uint8_t xml_loaded = 0;
    handle_t button = kNullHandle;
    int32_t saved_active_state = 0;
    float saved_game_speed = 1.0f;
    // The lesson on screen, -1 none.
    int32_t showing = -1;
    // The lessons refused for want of their pool objects since the last one
    // shown (their lines are written once, however the callers take turns).
    std::bitset<kLessonRecordCount> unshowable;
    std::deque<int32_t> queue;

    CZGameObject* Button() const;
};
TutorialService& Lessons();

// Every record empty with its position unset, record 128 "no such lesson",
// nothing shown or queued, the file not read (tests). The states of lessons
// 0..127 are the lessons file's and stay.
void ResetTutorialService();

// The state of lesson n (0..128); null outside.
int32_t* LessonState(int32_t n);

// Reads the lessons of a "Tutorials.xml" text (parsed in place). Lesson
// numbers and prerequisites outside 0..127 are skipped, over-long texts and
// names cut, each with a log line.
void ReadTutorialsText(char* text);
// Reads "Tutorials.xml" once.
void EnsureTutorialsLoaded();

// Script "bool Tutorial(int n)": shows lesson n; false when it is not shown
// (also when it was queued behind the lesson on screen).
bool Tutorial(int32_t n);
// Script "void MakeAvailTutorial(int n)": lesson n becomes available.
void MakeAvailTutorial(int32_t n);
bool ShowTutorialByName(const char* name);
int32_t FindLessonByName(const char* name);
// Closes the lesson on screen: deletes its objects, marks it done (available
// again when it may repeat), restores the active state and game speed, then
// opens the next queued lesson.
void CloseTutorial();
// The lesson on screen lost its window: its other objects go, the lesson
// stays available, the active state and game speed come back and the
// lessons that waited are dropped.
void AbandonTutorial();

// The `_tutorial` controller of "tutorial_obj".
class CZTutorial : public CZController {
public:
    CZTutorial();
    // The window on screen going without CloseTutorial (a scene unload, a
    // loaded game) gives the game its state and speed back and leaves the
    // lesson available.
    ~CZTutorial() override;
    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZTutorial; }
    void Serialize(SerialStream*) override {}

    uint32_t lesson = 0;
};
CZController* MakeTutorialController(CZGameObject* owner, const char* scriptName);
