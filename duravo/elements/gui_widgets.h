#pragma once
// GUI widget controllers: a push button, a progress bar, a slider, a check
// box and a one-line text field, made by the controller factory for script
// names beginning with "_gui". A widget turns an interface object (whose
// parts are interface planes and text windows) into a control: it answers the
// pointer's messages by showing and hiding its own parts, and reports to its
// notify target with EM_COMMAND messages (the slider's value with message
// 16). Parts are the links after the object in its chain, in order; they are
// held as handles, so a part deleted later is simply not touched.
//
// A widget whose object lacks a part it needs is skipped (one log line at
// its EM_CREATE): it then ignores every message.

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"

#include <cstdint>

class CZInterfacePlane;
class CZLink;
class CZTextWindow;

// Notifications sent to the notify target (EM_COMMAND lparam values).
enum : int32_t {
    GUI_SET_TARGET = 1,
    GUI_CLICKED = 2,
    GUI_SET_VALUE = 3,
    GUI_GET_VALUE = 4,
    GUI_SET_CHECKED = 5,
    GUI_GET_CHECKED = 6,
    GUI_DOUBLE_CLICK = 7,
    GUI_FOCUS = 8,
    GUI_FOCUS_LOST = 9,
    GUI_ENABLE = 17,
    GUI_MOUSE_OVER = 18,
    GUI_TEXT_DONE = 19,
    GUI_GET_TEXT = 20,
    GUI_TEXT = 21,
    GUI_START_EDIT = 22,
};
// The slider's message to its target: lparam the value x 1000.
constexpr int32_t EM_SLIDER_VALUE = 16;

class CZGuiWidget : public CZController {
public:
    // EM_COMMAND 1 stores the notify target; everything else goes to
    // OnMessage (nothing while the widget is skipped).
    void HandleMessage(message* m) override;
    void Serialize(SerialStream*) override {}
    virtual void OnMessage(message* m) = 0;

    // Posts (code, lparam, rparam) to the notify target; nothing without one.
    void SendToTarget(int32_t code, int32_t lparam, int32_t rparam);
    // The widget rectangle (bone 0 position + centre, half extents = box
    // half-size, x and y) holds the point, edges included.
    bool HitTest(float x, float y) const;

    handle_t notify_target = kNullHandle;
    uint8_t enabled = 1;
    // Cleared when the object lacks a part the widget needs.
    uint8_t usable = 1;

protected:
    CZGuiWidget() = default;
    // A copy holds the base fields (owner, kind, script name, notify target,
    // enabled, usable): a widget's Clone is its copy.
    CZGuiWidget(const CZGuiWidget& other) : CZController() { *this = other; }
    CZGuiWidget& operator=(const CZGuiWidget& other);

    // The n-th part (1 = the link after the object), null when absent.
    CZLink* Part(int n) const;
    // Logs the skip and marks the widget unusable; returns false.
    bool Skip(const char* widget, const char* what);
    // The rectangle set-up from a plane part: when bone 0's box half-size is
    // exactly zero it becomes half the plane's size and so does the centre
    // (plus the plane's origin when withOrigin).
    void SetUpRectangle(const CZInterfacePlane* plane, bool withOrigin);
    // The value scripts hold for the widget's object.
    int32_t OwnerValue() const;
};

class CZGuiButton : public CZGuiWidget {
public:
    enum : int32_t { HIDDEN = -1, NORMAL = 0, HOVER = 1, PRESSED = 2, DISABLED = 3 };
    CZController* Clone() const override;
    void OnMessage(message* m) override;
    // Hides the four state parts, then shows part s unless s is -1.
    void SetState(int32_t s);

    int32_t state = NORMAL;
    uint8_t inside = 0;
    uint8_t pressed = 0;
    handle_t parts[4] = {};
};

class CZGuiProgress : public CZGuiWidget {
public:
    CZController* Clone() const override;
    void OnMessage(message* m) override;
    // Clamped to 0..1; the second bone's x scale becomes 1 - v.
    void SetValue(float v);
};

class CZGuiSlider : public CZGuiWidget {
public:
    CZController* Clone() const override;
    void OnMessage(message* m) override;
    // Clamped to 0..1: the bar's width and texture width follow, the thumb
    // moves, and message 16 reports the value x 1000.
    void SetValue(float v);

    float full_width = 0.0f;
    float full_texture_width = 0.0f;
    handle_t track = kNullHandle;
    handle_t bar = kNullHandle;
    handle_t thumb = kNullHandle;
    uint8_t dragging = 0;
    float value = 1.0f;
};

class CZGuiCheckBox : public CZGuiWidget {
public:
    CZController* Clone() const override;
    void OnMessage(message* m) override;
    // checked := b; the check part is shown exactly when checked.
    void SetChecked(bool b);

    handle_t normal = kNullHandle;
    handle_t check = kNullHandle;
    handle_t pressed_part = kNullHandle;
    uint8_t pressed = 0;
    uint8_t checked = 0;
};

class CZGuiTextEdit : public CZGuiWidget {
public:
    static constexpr int kTextSize = 1024;
    static constexpr int kMaxTyped = 16;
    struct Key {
        int32_t code;
        int32_t character;
    };
    static constexpr int kKeyCount = 37;

    CZGuiTextEdit();
    ~CZGuiTextEdit() override;
    // The text lives in script memory of its own: Clone makes a new buffer.
    CZGuiTextEdit(const CZGuiTextEdit&) = delete;
    CZGuiTextEdit& operator=(const CZGuiTextEdit&) = delete;
    CZController* Clone() const override;
    void OnMessage(message* m) override;

    // The text buffer (in script memory when it could be had there, so that
    // scripts can read it through the address of message 21).
    char* Text() { return m_text; }

    handle_t text_part = kNullHandle;
    handle_t display_part = kNullHandle;
    uint8_t editing = 0;
    Key key_table[kKeyCount];

private:
    void Tick();
    void StartEditing();
    void ShowText(bool cursor);

    uint32_t m_textAddress = 0;
    char* m_text = nullptr;
    char m_fallback[kTextSize] = {};
};

// The factory for "_gui" names: "_guiButton", "_guiProgress", "_guiSlider",
// "_guiCheckBox", "_guiTextEdit" (exact names); null for any other.
CZController* CreateGuiWidget(const char* scriptName);

// Registers CreateGuiWidget as the maker of the "_gui" controllers.
void RegisterGuiWidgets();

// The button's click: "button_down" through the sound system (interface
// sound, played once). Tests may replace it; null restores the default.
using GuiSoundHook = void (*)(const char* name);
void SetGuiSoundHook(GuiSoundHook hook);
