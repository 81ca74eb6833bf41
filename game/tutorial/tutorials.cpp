/*
 * Runs numbered lessons, one at a time, in a cloned window that halts the game. Lessons() holds
 * the records, which EnsureTutorialsLoaded reads once. Tutorial checks a lesson's state and
 * prerequisites, then either queues it behind the lesson on screen or clones the three pool
 * objects, saves and halts the active state and speed, and lays the window out. The controller
 * closes the lesson on Enter or on the button's command, and CloseTutorial then restores the game
 * and opens the next queued lesson. States used: 0 opens once prerequisites are done, 1 available,
 * 2 done, 3 on screen.
 */
#include "game/tutorial/tutorials.h"

#include "core/keys.h"
#include "core/log.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/state/game_state.h"
#include "game/state/save_game.h"
#include "game/tutorial/tooltips.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kEnterKey = 0x1C;
// IsUnset compares against these exact values, so the marker and that check must change together.
const vec3_t kUnsetPosition(-10.0f, -10.0f, -10.0f);

// Copies at most size-1 bytes and always terminates; it returns true when the text was cut. For
// example, size 64 with a 70-byte text copies 63 bytes and returns true. size must be at least 1
// and text non-null.
bool CopyField(char* out, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    const size_t take = n < size ? n : size - 1;
    std::memcpy(out, text, take);
    out[take] = '\0';
    return take < n;
}

bool IsUnset(const vec3_t& p) { return p.x == -10.0f && p.y == -10.0f && p.z == -10.0f; }

// The memset zeroes texts, names, widths, prerequisites and repeat flags; positions then get the
// unset marker, because (0,0,0) would pass IsUnset as a real corner.
void ClearRecords(TutorialService& s)
{
    std::memset(static_cast<void*>(s.records), 0, sizeof s.records);
    for (LessonRecord& r : s.records)
        r.position = kUnsetPosition;
}

// Returns null when there is no scene or the pool lacks the name; report only decides whether that
// is logged.
CZGameObject* CloneToInterface(const char* name, bool report)
{
    if (!g_Scene)
        return nullptr;
    CZGameObject* obj = g_Scene->CloneObject(name, ADD_INTERFACE);
    if (!obj && report)
        WriteLogParams("Tutorial: the scene has no pool object \"%s\"", name);
    return obj;
}

// The first link of a kind in the object's chain after the object itself.
CZLink* FirstOfClass(CZGameObject* obj, int32_t objectClass)
{
    // The walk starts at the first child, so the object itself is never matched.
    for (CZLink* l = obj ? obj->GetChild() : nullptr; l; l = l->next)
        if (l->GetObjectClass() == objectClass)
            return l;
    return nullptr;
}

void SetRootXY(CZGameObject* obj, float x, float y)
{
    // Only bone 0 moves, and its z is kept; an object without bones is left alone.
    if (!obj || obj->bone_count < 1)
        return;
    vec3_t p = obj->bones[0].position;
    p.x = x;
    p.y = y;
    obj->SetBonePosition(0, p);
}

// Deletes only when the handle still resolves and a scene exists, and clears the handle either
// way, so a second call does nothing.
void DeleteHeld(handle_t& h)
{
    if (CZGameObject* obj = ResolveGameObject(h); obj && g_Scene)
        g_Scene->DeleteObject(obj);
    h = kNullHandle;
}

void PlayClick()
{
    // The interface click: no owner, group 2, flags 20, played once.
    if (g_SoundSystem)
        g_SoundSystem->CreateSource(0, "button_down", 2, 20, 0, vec3_t(0.0f, 0.0f, 0.0f), 1.0f);
}

} // namespace

TutorialService& Lessons()
{
    // Created on first use and never freed; this is the only place the records get their unset
    // positions.
    static auto* service = [] {
        auto* s = new TutorialService();
        ClearRecords(*s);
        return s;
    }();
    return *service;
}

CZGameObject* TutorialService::Button() const { return ResolveGameObject(button); }

void ResetTutorialService()
{
    TutorialService& s = Lessons();
    ClearRecords(s);
    s.adhoc_state = -1;
    s.xml_loaded = 0;
    s.ForgetWindow();
    s.button = kNullHandle;
    s.saved_active_state = 0;
    s.saved_game_speed = 1.0f;
    s.showing = -1;
    s.unshowable.reset();
    s.queue.clear();
}

// Numbers below kLessonCount use the shared lessons table, kAdHocLesson uses the service's own
// field, and anything else, negatives included, gives null, which callers treat as no such lesson.
int32_t* LessonState(int32_t n)
{
    if (n >= 0 && n < kLessonCount)
        return &g_LessonStates[n];
    if (n == kAdHocLesson)
        return &Lessons().adhoc_state;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Loading

void ReadTutorialsText(char* text)
{
    TutorialService& s = Lessons();
    // running counts every tutorial element, so an element with no id takes its place in the file;
    // for example, the third element without an id becomes lesson 2.
    int running = -1;
    ForEachXmlElement(text, "tutorials", "tutorial", [&](CZXmlNode* n) {
        ++running;
        CZXmlAttributes attrs(n);
        int id = -1;
        GetXmlAttrInt(attrs.get(), "id", &id);
        if (id == -1)
            id = running;
        if (id < 0 || id >= kLessonCount) {
            WriteLogParams("Tutorial: lesson %d is outside 0..%d, skipped", id, kLessonCount - 1);
            return;
        }
        // The lesson's own number becomes known (locked), not the element's
        // place in the file: a lesson numbered out of file order could
        // otherwise never be found, while an empty number opened instead.
        if (!g_LessonsFileLoaded)
            g_LessonStates[id] = 0;
        // A repeated id writes into the same record. The name is cleared before reading, while the
        // text is replaced only when the element has one.
        LessonRecord& r = s.records[id];
        GetXmlAttrInt(attrs.get(), "length", &r.length);
        GetXmlAttrInt(attrs.get(), "multy_show", &r.multy_show);
        if (const char* t = FindXmlAttrValue(attrs.get(), "text")) {
            // Conversion happens before the size check, so the cut counts converted bytes.
            const std::string converted = Utf8ToCp1251KeepLead(t);
            if (CopyField(r.text, sizeof r.text, converted.c_str()))
                WriteLogParams("Tutorial: the text of lesson %d is cut to %d bytes", id, kLessonTextSize - 1);
        }
        r.name[0] = '\0';
        if (const char* name = FindXmlAttrValue(attrs.get(), "name")) {
            if (CopyField(r.name, sizeof r.name, name))
                WriteLogParams("Tutorial: the name of lesson %d is cut to %d characters", id, kLessonNameSize - 1);
        }
        // Other children are ignored, and each dependence child sets one prerequisite flag, so
        // several add up.
        for (CZXmlNode* c = n->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetName() == "position") {
                r.position = ReadXmlVec3(c);
            } else if (c->GetName() == "dependence") {
                CZXmlAttributes dep(c);
                int lesson = -1;
                GetXmlAttrInt(dep.get(), "lesson", &lesson);
                if (lesson >= 0 && lesson < kLessonCount)
                    r.dependence[lesson] = 1;
                else
                    WriteLogParams("Tutorial: lesson %d depends on lesson %d, which cannot be: skipped", id, lesson);
            }
        }
    });
}

void EnsureTutorialsLoaded()
{
    TutorialService& s = Lessons();
    if (s.xml_loaded)
        return;
    std::vector<char> buffer;
    if (ReadWholeFile("Tutorials.xml", buffer))
        ReadTutorialsText(buffer.data());
    // Set even when the file cannot be read, so a missing file is not tried again until
    // ResetTutorialService.
    s.xml_loaded = 1;
}

// ---------------------------------------------------------------------------
// Showing and closing

bool Tutorial(int32_t n)
{
    // Unknown numbers are rejected before the file is read.
    int32_t* state = LessonState(n);
    if (!state) {
        WriteLogParams("Tutorial: there is no lesson %d", n);
        return false;
    }
    EnsureTutorialsLoaded();
    TutorialService& s = Lessons();
    LessonRecord& r = s.records[n];
    // State 0 opens only when every prerequisite has state 2; for example, lesson 5 depending on
    // lesson 3 stays at 0 while lesson 3 is at 1 or 3.
    if (*state == 0) {
        for (int32_t k = 0; k < kLessonCount; ++k)
            if (k != n && r.dependence[k] && g_LessonStates[k] != 2)
                return false;
        *state = 1;
    }
    // States 0, 2 and 3 refuse; any other value goes on.
    if (*state == 0 || *state == 2 || *state == 3)
        return false;
    // A lesson already waiting is not queued twice. Beyond kLessonQueueSize the request is only
    // logged and lost.
    if (s.showing != -1) {
        // One lesson at a time: the saved state and speed belong to the one
        // on screen.
        if (std::find(s.queue.begin(), s.queue.end(), n) == s.queue.end()) {
            if (s.queue.size() >= kLessonQueueSize) {
                WriteLogParams("Tutorial: lesson %d refused, %d lessons already wait", n, int(kLessonQueueSize));
            } else {
                s.queue.push_back(n);
                WriteLogParams("Tutorial: lesson %d waits for lesson %d", n, s.showing);
            }
        }
        return false;
    }

    // The tooltip goes even when the lesson then fails to show.
    HideTooltip();
    // A caller asking every frame for a lesson the scene cannot show gets
    // its lines once, not once a frame.
    const bool report = !s.unshowable.test(size_t(n));
    CZGameObject* obj = CloneToInterface("tutorial_obj", report);
    auto* controller = obj ? dynamic_cast<CZTutorial*>(obj->controller) : nullptr;
    // Without its window the text and the button are not cloned: taken back
    // only by the next message dispatch, they would be drawn alone on the
    // screen each frame the lesson is asked for.
    CZGameObject* textObj = controller ? CloneToInterface("tutorial_text", report) : nullptr;
    CZGameObject* button = controller ? CloneToInterface("tutorial_btn", report) : nullptr;
    // All handles are stored before the check below, so the failure path can delete whatever was
    // cloned. The text window counts only when it is the text object's first child.
    s.object = HandleOf(obj);
    s.text_object = HandleOf(textObj);
    s.button = HandleOf(button);
    s.plane = HandleOf(FirstOfClass(obj, OBJ_INTERFACE_PLANE));
    CZLink* window = textObj ? textObj->GetChild() : nullptr;
    s.text_window = window && window->GetObjectClass() == OBJ_TEXT_WINDOW ? window->Handle() : kNullHandle;
    CZInterfacePlane* plane = s.Plane();
    CZTextWindow* text = s.TextWindow();
    if (!controller || !button || !plane || !text) {
        // Without its window and button a lesson could never be closed: the
        // game is not halted for it.
        if (report)
            WriteLogParams("Tutorial: lesson %d cannot be shown without its window, text and button", n);
        // The refusal is remembered so later calls stay silent; a successful showing clears every
        // mark, so each refused lesson logs once more after that.
        s.unshowable.set(size_t(n));
        DeleteHeld(s.object);
        DeleteHeld(s.text_object);
        DeleteHeld(s.button);
        s.plane = s.text_window = kNullHandle;
        return false;
    }

    s.unshowable.reset();
    // Saved here and restored by CloseTutorial or AbandonTutorial. Because of the queue these
    // saves are only made while nothing shows.
    s.saved_active_state = GameState().GetActiveState();
    GameState().SetActiveState(kLessonActiveState);
    s.saved_game_speed = GetGameSpeed();
    GameSpeed(0.0f);
    s.showing = n;

    controller->lesson = uint32_t(n);
    plane->Fields().transparency = 0.0f;
    if (g_Scene) {
        // The post reaches the button at a later dispatch, with the window's handle in rparam; the
        // window closes on a command with lparam 2 whose rparam is the button.
        message m{};
        m.p_target = button->Handle();
        m.message_id = EM_COMMAND;
        m.lparam = 1;
        m.rparam = int32_t(obj->Handle());
        g_Scene->PostMessage(m);
    }

    *state = 1;
    text->transparency = 1.0f;
    plane->Fields().transparency = 1.0f;
    text->length = float(r.length);
    text->SetText(r.text);
    // The text must be set before this line, because the plane's height grows with its wrapped
    // lines: 4 lines at charsize 20 give 80 + 175 = 255.
    plane->Fields().size.y = float(text->line_count) * text->charsize + 175.0f;
    // An unset position is centred on a 1024x768 interface and stored in the record, so later
    // showings reuse it. For example, length 500 and height 255 give x = 262 and y = 256 with
    // integer division.
    if (IsUnset(r.position)) {
        r.position.x = float((1024 - r.length) / 2);
        r.position.y = float((768 - int32_t(plane->Fields().size.y)) / 2);
    }
    plane->Fields().origin.x = r.position.x;
    plane->Fields().origin.y = r.position.y;
    // The text sits 50 in from the corner, and the plane is 100 wider than the text, leaving 50 on
    // each side.
    SetRootXY(textObj, r.position.x + 50.0f, r.position.y + 50.0f);
    plane->Fields().size.x = float(r.length + 100);

    float buttonWidth = 0.0f;
    // The button is centred on the plane, 100 above its bottom edge. Its width comes from its
    // first child when that is a plane, otherwise 0.
    if (CZLink* first = button->GetChild(); first && first->GetObjectClass() == OBJ_INTERFACE_PLANE)
        buttonWidth = static_cast<CZInterfacePlane*>(first)->Fields().size.x;
    SetRootXY(button, (plane->Fields().size.x - buttonWidth) / 2.0f + plane->Fields().origin.x,
              plane->Fields().origin.y + plane->Fields().size.y - 100.0f);
    text->SetText(r.text);
    *state = 3;
    return true;
}

void MakeAvailTutorial(int32_t n)
{
    // Overwrites any state with 1, including done or on screen.
    int32_t* state = LessonState(n);
    if (!state) {
        WriteLogParams("Tutorial: there is no lesson %d", n);
        return;
    }
    *state = 1;
}

int32_t FindLessonByName(const char* name)
{
    if (!name)
        return -1;
    const TutorialService& s = Lessons();
    // Skips lessons at -1 and records without a name; the lowest matching number wins.
    for (int32_t k = 0; k < kLessonCount; ++k)
        if (g_LessonStates[k] != -1 && s.records[k].name[0] && std::strcmp(s.records[k].name, name) == 0)
            return k;
    return -1;
}

bool ShowTutorialByName(const char* name)
{
    HideTooltip();
    EnsureTutorialsLoaded();
    TutorialService& s = Lessons();
    int32_t k = FindLessonByName(name);
    if (k == -1) {
        if (s.showing != -1) {
            // Record 128 may be the one on screen: its text stays.
            WriteLogParams("Tutorial: \"%s\" refused while lesson %d shows", name ? name : "", s.showing);
            return false;
        }
        // An unknown name becomes record 128's text with width 500; a null or empty name shows
        // "=NULL=".
        LessonRecord& r = s.records[kAdHocLesson];
        CopyField(r.text, sizeof r.text, name && *name ? name : "=NULL=");
        r.length = 500;
        s.adhoc_state = 1;
        k = kAdHocLesson;
    }
    return Tutorial(k);
}

void CloseTutorial()
{
    TutorialService& s = Lessons();
    if (s.showing == -1)
        return;
    DeleteHeld(s.object);
    DeleteHeld(s.text_object);
    DeleteHeld(s.button);
    s.plane = s.text_window = kNullHandle;
    // Repeatable lessons return to 1 and others to 2, which is what lessons depending on them wait
    // for.
    if (int32_t* state = LessonState(s.showing))
        *state = s.records[s.showing].multy_show ? 1 : 2;
    // The profile keeps what it has seen, whether or not a save follows.
    if (s.showing < kLessonCount)
        SaveProfileLessons();
    GameState().SetActiveState(s.saved_active_state);
    GameSpeed(s.saved_game_speed);
    s.showing = -1;
    // Lessons are taken from the queue until one actually shows. Ones refused now are dropped,
    // since showing is -1 and they cannot queue again.
    while (!s.queue.empty()) {
        const int32_t next = s.queue.front();
        s.queue.pop_front();
        if (Tutorial(next))
            break;
    }
}

void AbandonTutorial()
{
    TutorialService& s = Lessons();
    if (s.showing == -1)
        return;
    WriteLogParams("Tutorial: lesson %d lost its window, the game goes on", s.showing);
    // The window's handle is only cleared: the window is the one going away. The other objects are
    // deleted, the lesson returns to 1 and waiting lessons are dropped.
    s.object = kNullHandle;
    DeleteHeld(s.text_object);
    DeleteHeld(s.button);
    s.plane = s.text_window = kNullHandle;
    if (int32_t* state = LessonState(s.showing))
        *state = 1;
    GameState().SetActiveState(s.saved_active_state);
    GameSpeed(s.saved_game_speed);
    s.showing = -1;
    s.queue.clear();
}

// ---------------------------------------------------------------------------
// The controller

// The records' positions start unset once, with the service; a controller
// made for each showing leaves them alone, so that positions read from the
// file and computed centres stay.
CZTutorial::CZTutorial() = default;

CZTutorial::~CZTutorial()
{
    const TutorialService& s = Lessons();
    // Acts only when this controller's owner is the window on screen; clones of the pool template
    // pass through.
    if (s.showing != -1 && owner && owner->Handle() == s.object)
        AbandonTutorial();
}

void CZTutorial::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    const TutorialService& s = Lessons();
    // Only the window on screen answers (not the pool's template).
    if (s.showing == -1 || owner->Handle() != s.object)
        return;
    switch (m->message_id) {
    case EM_MOUSEOVER:
        // Enter counts only on the frame it goes down, pressed now and not on the previous frame.
        if (keys[kEnterKey] && !prevkeys[kEnterKey]) {
            PlayClick();
            CloseTutorial();
        }
        break;
    case EM_COMMAND:
        // Only a command with lparam 2 whose rparam is the held button closes the lesson.
        if (m->lparam == 2 && s.button != kNullHandle && uint32_t(m->rparam) == s.button)
            CloseTutorial();
        break;
    default:
        break;
    }
}

CZController* MakeTutorialController(CZGameObject*, const char*) { return new CZTutorial; }
