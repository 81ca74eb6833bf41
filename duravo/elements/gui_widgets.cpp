/*
 * Turns interface objects into buttons, progress bars, sliders, check boxes and text fields. Every
 * message enters through CZGuiWidget::HandleMessage, which records the notify target and otherwise
 * forwards to the widget's OnMessage. At EM_CREATE each widget walks its owner's child chain to
 * find its parts, stores them as handles, and then shows or hides them in answer to pointer, focus
 * and command messages. Pointer coordinates arrive as float bit patterns in lparam and rparam.
 * Results are posted to the notify target, and the slider and text field also exchange values with
 * scripts through the script arena. The text field drives itself by posting EM_TIME to its own
 * object after creation and after every tick.
 */
#include "duravo/elements/gui_widgets.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "duravo/scvr/src/arena.h"
#include "sound/sound_system.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void DefaultSound(const char* name)
{
    // The interface click: no owner, the ambient group, flags 20, played
    // once at the origin at full volume.
    if (g_SoundSystem)
        g_SoundSystem->CreateSource(0, name, 2, 20, 0, vec3_t(0.0f, 0.0f, 0.0f), 1.0f);
}

// When set, this replaces DefaultSound for every widget sound; SetGuiSoundHook(nullptr) brings the
// default back.
GuiSoundHook g_soundHook = nullptr;

void PlaySound(const char* name)
{
    if (g_soundHook)
        g_soundHook(name);
    else
        DefaultSound(name);
}

// Message parameters carry floats as raw 32-bit patterns. memcpy is the defined way in C++ to
// reinterpret them, where a pointer cast would break aliasing rules.
float BitsToFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

CZInterfacePlane* AsPlane(CZLink* link)
{
    return LinkAs<CZInterfacePlane>(link, OBJ_INTERFACE_PLANE);
}

CZTextWindow* AsTextWindow(CZLink* link)
{
    return LinkAs<CZTextWindow>(link, OBJ_TEXT_WINDOW);
}

// A part that no longer resolves from its handle (for example, deleted) is silently ignored.
void Show(handle_t part, bool visible)
{
    if (CZLink* l = ResolveLink(part))
        l->LinkSetVisible(visible ? 1 : 0);
}

// Pressed this frame: down now, up in the previous frame.
bool PressedNow(int code) { return keys[code] && !prevkeys[code]; }

// Maps key codes to the characters the text field types: 26 letters, space and ten digits, 37
// entries in all. Each CZGuiTextEdit copies the table into its own key_table.
const CZGuiTextEdit::Key kKeyTable[CZGuiTextEdit::kKeyCount] = {
    {16, 'q'}, {17, 'w'}, {18, 'e'}, {19, 'r'}, {20, 't'}, {21, 'y'}, {22, 'u'}, {23, 'i'}, {24, 'o'}, {25, 'p'},
    {30, 'a'}, {31, 's'}, {32, 'd'}, {33, 'f'}, {34, 'g'}, {35, 'h'}, {36, 'j'}, {37, 'k'}, {38, 'l'}, {44, 'z'},
    {45, 'x'}, {46, 'c'}, {47, 'v'}, {48, 'b'}, {49, 'n'}, {50, 'm'}, {57, ' '}, {11, '0'}, {2, '1'},  {3, '2'},
    {4, '3'},  {5, '4'},  {6, '5'},  {7, '6'},  {8, '7'},  {9, '8'},  {10, '9'},
};

constexpr int kKeyBackspace = 14;
constexpr int kKeyEnter = 28;

} // namespace

void SetGuiSoundHook(GuiSoundHook hook) { g_soundHook = hook; }

// ---------------------------------------------------------------------------
// Shared
// ---------------------------------------------------------------------------

void CZGuiWidget::HandleMessage(message* m)
{
    if (!m)
        return;
    // The target is stored even while the widget is skipped, so a script can always aim it.
    if (m->message_id == EM_COMMAND && m->lparam == GUI_SET_TARGET) {
        notify_target = handle_t(m->rparam);
        return;
    }
    // EM_CREATE is let through even when unusable so that the part search can run. Because usable
    // starts at 1, only a failed EM_CREATE (through Skip) shuts the widget off.
    if (m->message_id != EM_CREATE && !usable)
        return;
    OnMessage(m);
}

void CZGuiWidget::SendToTarget(int32_t code, int32_t lparam, int32_t rparam)
{
    // Both a target and a scene are needed; otherwise the notification is dropped without a log
    // line.
    if (notify_target == kNullHandle || !g_Scene)
        return;
    g_Scene->PostMessage(notify_target, code, lparam, rparam);
}

bool CZGuiWidget::HitTest(float x, float y) const
{
    // The rectangle is bone 0's position plus centre, extended by the box half-size in x and y. An
    // owner without bones is never hit.
    if (!owner || owner->bone_count < 1)
        return false;
    const CZBone& b = owner->bones[0];
    const float cx = b.position.x + b.center.x, cy = b.position.y + b.center.y;
    return cx - b.bbox.x <= x && x <= cx + b.bbox.x && cy - b.bbox.y <= y && y <= cy + b.bbox.y;
}

CZLink* CZGuiWidget::Part(int n) const
{
    // Part(0) is the owner itself. Each step takes the next link's child, and the walk stops early
    // at a null, so a short chain yields null.
    CZLink* l = owner;
    for (int i = 0; l && i < n; ++i)
        l = l->GetChild();
    return l;
}

bool CZGuiWidget::Skip(const char* widget, const char* what)
{
    WriteLogParams("%s: the object '%s' has no %s; the widget is skipped", widget, owner ? owner->GetName() : "",
                   what);
    usable = 0;
    return false;
}

void CZGuiWidget::SetUpRectangle(const CZInterfacePlane* plane, bool withOrigin)
{
    if (!plane || !owner || owner->bone_count < 1)
        return;
    CZBone& b = owner->bones[0];
    // A box that is already authored (any non-zero half-size) is kept. Only an all-zero box is
    // derived from the plane.
    if (b.bbox.x != 0.0f || b.bbox.y != 0.0f || b.bbox.z != 0.0f)
        return;
    const IFPlaneRecord& r = plane->Fields();
    // Example: a plane of size (100, 40) gives half extents (50, 20) and centre (50, 20); with
    // origin (5, 5) and withOrigin set, the centre becomes (55, 25).
    b.bbox = r.size * 0.5f;
    b.center = r.size * 0.5f;
    if (withOrigin)
        b.center = b.center + r.origin;
}

int32_t CZGuiWidget::OwnerValue() const { return int32_t(ScriptValueOf(owner)); }

CZGuiWidget& CZGuiWidget::operator=(const CZGuiWidget& other)
{
    owner = other.owner;
    kind = other.kind;
    std::memcpy(name, other.name, sizeof name);
    notify_target = other.notify_target;
    enabled = other.enabled;
    usable = other.usable;
    return *this;
}

// ---------------------------------------------------------------------------
// Button
// ---------------------------------------------------------------------------

CZController* CZGuiButton::Clone() const { return new CZGuiButton(*this); }

void CZGuiButton::SetState(int32_t s)
{
    // All four parts are hidden first, so at most one look is visible. HIDDEN (-1) fails the range
    // test and leaves everything hidden, and the state is recorded either way.
    for (handle_t p : parts)
        Show(p, false);
    if (s >= NORMAL && s <= DISABLED)
        Show(parts[s], true);
    state = s;
}

void CZGuiButton::OnMessage(message* m)
{
    switch (m->message_id) {
    case EM_CREATE: {
        CZLink* normal = Part(1);
        if (!normal) {
            Skip("_guiButton", "part");
            return;
        }
        usable = 1;
        // Each missing look falls back on the one before it (the disabled
        // look on the normal one).
        CZLink* hover = normal->GetChild() ? normal->GetChild() : normal;
        // The hover != normal test stops a missing hover look from taking the normal part's child
        // as the pressed look. Example: with only normal and hover parts, press is hover and
        // disabled is normal. With normal alone, all four looks are the normal part.
        CZLink* press = hover != normal && hover->GetChild() ? hover->GetChild() : hover;
        CZLink* disabled = press != hover && press->GetChild() ? press->GetChild() : normal;
        parts[NORMAL] = HandleOf(normal);
        parts[HOVER] = HandleOf(hover);
        parts[PRESSED] = HandleOf(press);
        parts[DISABLED] = HandleOf(disabled);
        SetUpRectangle(AsPlane(normal), false);
        SetState(NORMAL);
        enabled = 1;
        break;
    }
    case EM_MOUSEOVER:
        // Only while the button is held does the pointer's position switch between the pressed and
        // hover looks and update inside, which decides whether the release counts as a click. The
        // mouse-over notification is sent in every case.
        if (pressed) {
            inside = HitTest(BitsToFloat(m->lparam), BitsToFloat(m->rparam)) ? 1 : 0;
            SetState(inside ? PRESSED : HOVER);
        }
        SendToTarget(EM_COMMAND, GUI_MOUSE_OVER, OwnerValue());
        break;
    case EM_LBUTTONDOWN:
        if (enabled) {
            pressed = 1;
            SetState(PRESSED);
            PlaySound("button_down");
        }
        break;
    case EM_LBUTTONUP:
        if (enabled) {
            // A click needs the press to have started on the button and the pointer to be inside
            // at release. Dragging off and releasing gives no GUI_CLICKED.
            if (inside && pressed)
                SendToTarget(EM_COMMAND, GUI_CLICKED, OwnerValue());
            pressed = 0;
            SetState(HOVER);
        }
        break;
    case EM_SETFOCUS:
        // Gaining focus counts as the pointer being inside, so a release after focus can click.
        inside = 1;
        SendToTarget(EM_COMMAND, GUI_FOCUS, OwnerValue());
        if (enabled)
            SetState(pressed ? PRESSED : HOVER);
        break;
    case EM_KILLFOCUS:
        SendToTarget(EM_COMMAND, GUI_FOCUS_LOST, OwnerValue());
        pressed = 0;
        inside = 0;
        if (enabled)
            SetState(NORMAL);
        break;
    case EM_LBUTTONDBL:
        SendToTarget(EM_COMMAND, GUI_DOUBLE_CLICK, OwnerValue());
        break;
    case EM_COMMAND:
        if (m->lparam == GUI_ENABLE) {
            enabled = m->rparam > 0 ? 1 : 0;
            // rparam below 0 hides the button, 0 shows the disabled look, and above 0 enables it
            // with the normal look. Only the positive case sets enabled.
            SetState(m->rparam < 0 ? HIDDEN : (m->rparam == 0 ? DISABLED : NORMAL));
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Progress bar
// ---------------------------------------------------------------------------

CZController* CZGuiProgress::Clone() const { return new CZGuiProgress(*this); }

void CZGuiProgress::SetValue(float v)
{
    if (v > 1.0f)
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    if (!owner || owner->bone_count < 2)
        return;
    // Example: GUI_SET_VALUE with rparam 750 gives v = 0.75, and bone 1's x scale becomes 0.25.
    // Values outside 0..1 are clamped first.
    owner->bones[1].scale.x = 1.0f - v;
    owner->update_stamp = 0;
}

void CZGuiProgress::OnMessage(message* m)
{
    if (m->message_id == EM_CREATE) {
        // The bar needs a second bone. Creation starts it at scale 0.5, which SetValue reads as v
        // = 0.5.
        if (!owner || owner->bone_count < 2) {
            Skip("_guiProgress", "second bone");
            return;
        }
        usable = 1;
        owner->bones[1].scale.x = 0.5f;
        owner->update_stamp = 0;
    } else if (m->message_id == EM_COMMAND && m->lparam == GUI_SET_VALUE) {
        SetValue(float(m->rparam) * 0.001f);
    }
}

// ---------------------------------------------------------------------------
// Slider
// ---------------------------------------------------------------------------

CZController* CZGuiSlider::Clone() const { return new CZGuiSlider(*this); }

void CZGuiSlider::SetValue(float v)
{
    if (v > 1.0f)
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    value = v;
    CZInterfacePlane* b = AsPlane(ResolveLink(bar));
    CZInterfacePlane* t = AsPlane(ResolveLink(track));
    if (b) {
        // Widths scale from the sizes captured at EM_CREATE, not from the current ones. Example:
        // full width 120 and v 0.25 give a bar 30 wide.
        b->Fields().uvsize.x = full_texture_width * v;
        b->Fields().size.x = full_width * v;
    }
    if (CZInterfacePlane* th = AsPlane(ResolveLink(thumb)); th && t)
        th->Fields().origin.x = t->Fields().size.x * v + t->Fields().origin.x - th->Fields().size.x / 2.0f;
    // The report goes out on every change, including the one at creation.
    SendToTarget(EM_SLIDER_VALUE, int32_t(value * 1000.0f), OwnerValue());
}

void CZGuiSlider::OnMessage(message* m)
{
    switch (m->message_id) {
    case EM_CREATE: {
        CZInterfacePlane* t = AsPlane(Part(1));
        CZInterfacePlane* b = AsPlane(Part(2));
        if (!t || !b) {
            Skip("_guiSlider", "track and bar planes");
            return;
        }
        usable = 1;
        track = HandleOf(t);
        bar = HandleOf(b);
        t->LinkSetVisible(1);
        b->LinkSetVisible(1);
        // The bar's width and texture width at creation are taken as the full-value extents.
        full_width = b->Fields().size.x;
        full_texture_width = b->Fields().uvsize.x;
        // The thumb is optional: it is the bar's child when that child is an interface plane, and
        // it is aligned vertically with the track.
        CZInterfacePlane* th = AsPlane(b->GetChild());
        thumb = HandleOf(th);
        if (th) {
            th->LinkSetVisible(1);
            th->Fields().origin.y = t->Fields().origin.y;
        }
        SetUpRectangle(t, false);
        // The value starts at 1.0 unless a clone carried another value, so the bar begins full.
        SetValue(value);
        break;
    }
    case EM_LBUTTONDOWN:
        dragging = 1;
        if (g_Scene) {
            // The pointer keeps addressing the slider while the button is held.
            g_Scene->hover_active = 1;
            g_Scene->SetHoverObject(owner);
        }
        break;
    case EM_LBUTTONUP:
        if (g_Scene)
            g_Scene->hover_active = 0;
        dragging = 0;
        break;
    case EM_MOUSEOVER:
        if (dragging && owner && owner->bone_count > 0) {
            // The pointer position (x, y, and z from i[0]) is mapped into bone 0's local space,
            // where x runs along the track from its start.
            const vec3_t q = owner->bones[0].matrix.Mat4InverseTransformPoint(
                BitsToFloat(m->lparam), BitsToFloat(m->rparam), BitsToFloat(m->i[0]));
            const CZInterfacePlane* t = AsPlane(ResolveLink(track));
            // Example: a track 200 wide and a local x of 50 give 0.25. A zero-width track is
            // skipped to avoid dividing by zero.
            if (t && t->Fields().size.x != 0.0f)
                SetValue(q.x / t->Fields().size.x);
        }
        break;
    case EM_SETFOCUS:
        SendToTarget(EM_COMMAND, GUI_FOCUS, OwnerValue());
        break;
    case EM_KILLFOCUS:
        SendToTarget(EM_COMMAND, GUI_FOCUS_LOST, OwnerValue());
        break;
    case EM_COMMAND:
        if (m->lparam == GUI_SET_VALUE) {
            SetValue(float(m->rparam) / 1000.0f);
        } else if (m->lparam == GUI_GET_VALUE) {
            // The answer goes to a script variable, by its script address.
            if (uint8_t* p = scArenaPtr(uint32_t(m->rparam), sizeof(int32_t))) {
                // The value is truncated when scaled: 0.4567 reports 456.
                const int32_t v = int32_t(value * 1000.0f);
                std::memcpy(p, &v, sizeof v);
            } else {
                WriteLogParams("_guiSlider: the object '%s' was asked for its value at the bad address %u",
                               owner ? owner->GetName() : "", uint32_t(m->rparam));
            }
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Check box
// ---------------------------------------------------------------------------

CZController* CZGuiCheckBox::Clone() const { return new CZGuiCheckBox(*this); }

void CZGuiCheckBox::SetChecked(bool b)
{
    checked = b ? 1 : 0;
    Show(check, b);
}

void CZGuiCheckBox::OnMessage(message* m)
{
    switch (m->message_id) {
    case EM_CREATE: {
        CZLink* first = Part(1);
        CZLink* second = first ? first->GetChild() : nullptr;
        if (!first || !second) {
            Skip("_guiCheckBox", "second part");
            return;
        }
        usable = 1;
        CZLink* third = second->GetChild();
        normal = HandleOf(first);
        // With three parts, the second is the pressed look and the third the check mark. With two,
        // the second is the check mark and the pressed look is the first part itself, so pressing
        // changes nothing visible.
        if (third) {
            pressed_part = HandleOf(second);
            check = HandleOf(third);
        } else {
            check = HandleOf(second);
            pressed_part = HandleOf(first);
        }
        SetUpRectangle(AsPlane(first), false);
        Show(normal, true);
        Show(pressed_part, false);
        SetChecked(checked != 0);
        break;
    }
    case EM_MOUSEOVER:
        // The pressed look shows only while the button is held with the pointer inside; otherwise
        // the normal look shows.
        if (HitTest(BitsToFloat(m->lparam), BitsToFloat(m->rparam)) && pressed) {
            Show(normal, false);
            Show(pressed_part, true);
        } else {
            Show(pressed_part, false);
            Show(normal, true);
        }
        SendToTarget(EM_COMMAND, GUI_MOUSE_OVER, OwnerValue());
        break;
    case EM_LBUTTONDOWN:
        if (enabled) {
            pressed = 1;
            Show(pressed_part, true);
            Show(normal, false);
        }
        break;
    case EM_LBUTTONUP:
        // Release toggles the check and reports a click wherever the pointer is.
        if (enabled) {
            pressed = 0;
            Show(pressed_part, false);
            Show(normal, true);
            SetChecked(!checked);
            SendToTarget(EM_COMMAND, GUI_CLICKED, OwnerValue());
        }
        break;
    case EM_SETFOCUS:
        SendToTarget(EM_COMMAND, GUI_FOCUS, OwnerValue());
        break;
    case EM_KILLFOCUS:
        SendToTarget(EM_COMMAND, GUI_FOCUS_LOST, OwnerValue());
        break;
    case EM_LBUTTONDBL:
        if (enabled)
            SendToTarget(EM_COMMAND, GUI_DOUBLE_CLICK, OwnerValue());
        break;
    case EM_COMMAND:
        if (m->lparam == GUI_SET_CHECKED) {
            SetChecked(m->rparam != 0);
        } else if (m->lparam == GUI_GET_CHECKED) {
            // The state is answered by a message to the target with checked in rparam, unlike the
            // slider's write to script memory.
            SendToTarget(EM_COMMAND, GUI_GET_CHECKED, checked);
        } else if (m->lparam == GUI_ENABLE) {
            enabled = m->rparam != 0 ? 1 : 0;
            // Changing the enabled state also clears the check.
            SetChecked(false);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Text field
// ---------------------------------------------------------------------------

CZGuiTextEdit::CZGuiTextEdit()
{
    std::memcpy(key_table, kKeyTable, sizeof key_table);
    // The text lives in script memory so that scripts can read it at the address sent with
    // GUI_TEXT. If no arena memory is available, the member buffer is used and the address stays
    // 0.
    m_textAddress = scArenaAlloc(kTextSize);
    m_text = m_textAddress ? reinterpret_cast<char*>(scArenaPtr(m_textAddress, kTextSize)) : nullptr;
    if (!m_text) {
        WriteLog("_guiTextEdit: no script memory for the text; scripts cannot read it");
        m_textAddress = 0;
        m_text = m_fallback;
    }
    m_text[0] = 0;
}

CZGuiTextEdit::~CZGuiTextEdit()
{
    // Only an arena allocation is freed; the fallback buffer belongs to the object.
    if (m_textAddress)
        scArenaFree(m_textAddress);
}

CZController* CZGuiTextEdit::Clone() const
{
    // The new instance allocates its own buffer in its constructor, and the text is copied into it
    // rather than shared.
    auto* c = new CZGuiTextEdit;
    c->CZGuiWidget::operator=(*this);
    c->text_part = text_part;
    c->display_part = display_part;
    c->editing = editing;
    std::memcpy(c->key_table, key_table, sizeof key_table);
    std::memcpy(c->m_text, m_text, kTextSize);
    c->m_text[kTextSize - 1] = 0;
    return c;
}

void CZGuiTextEdit::ShowText(bool cursor)
{
    CZTextWindow* w = AsTextWindow(ResolveLink(display_part));
    if (!w)
        return;
    std::string s(m_text);
    if (cursor)
        s += '_';
    w->SetText(s.c_str());
}

void CZGuiTextEdit::StartEditing()
{
    editing = 1;
    Show(display_part, true);
    ShowText(true);
}

void CZGuiTextEdit::Tick()
{
    // Forcing the last byte to zero bounds the strlen calls even if a script has overwritten the
    // whole buffer.
    m_text[kTextSize - 1] = 0;
    const size_t n = std::strlen(m_text);
    if (editing) {
        if (PressedNow(kKeyBackspace)) {
            // Backspace on empty text ends this tick early, but the EM_TIME repost keeps the
            // polling alive.
            if (n == 0) {
                if (g_Scene && owner)
                    g_Scene->PostMessage(owner->Handle(), EM_TIME);
                return;
            }
            m_text[std::strlen(m_text) - 1] = 0;
            ShowText(true);
        }
        if (PressedNow(kKeyEnter)) {
            ShowText(false);
            SendToTarget(EM_COMMAND, GUI_TEXT_DONE, OwnerValue());
            editing = 0;
        }
        for (const Key& k : key_table) {
            if (!PressedNow(k.code))
                continue;
            // n is the length before this tick, so typing stops once the text has reached
            // kMaxTyped characters.
            if (n >= size_t(kMaxTyped))
                break;
            const size_t len = std::strlen(m_text);
            if (len + 1 < size_t(kTextSize)) {
                m_text[len] = char(k.character);
                m_text[len + 1] = 0;
            }
            ShowText(true);
        }
    }
    // Each tick posts the next EM_TIME, so the keyboard is polled once per message round for as
    // long as the object exists, whether or not it is editing.
    if (g_Scene && owner)
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
}

void CZGuiTextEdit::OnMessage(message* m)
{
    switch (m->message_id) {
    case EM_CREATE: {
        CZLink* t = Part(1);
        CZLink* d = t ? t->GetChild() : nullptr;
        // Needs a first part followed by a text window. The window shows the text while editing
        // and stays hidden until then.
        if (!t || !AsTextWindow(d)) {
            Skip("_guiTextEdit", "text window after its first part");
            return;
        }
        usable = 1;
        text_part = HandleOf(t);
        display_part = HandleOf(d);
        // The first part's origin is added to the derived centre here, unlike the other widgets.
        SetUpRectangle(AsPlane(t), true);
        t->LinkSetVisible(1);
        d->LinkSetVisible(0);
        if (g_Scene && owner)
            g_Scene->PostMessage(owner->Handle(), EM_TIME);
        break;
    }
    case EM_TIME:
        Tick();
        break;
    case EM_LBUTTONDOWN:
        StartEditing();
        break;
    case EM_COMMAND:
        if (m->lparam == GUI_GET_TEXT)
            SendToTarget(EM_COMMAND, GUI_TEXT, int32_t(m_textAddress));
        else if (m->lparam == GUI_START_EDIT)
            StartEditing();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Factory
// ---------------------------------------------------------------------------

CZController* CreateGuiWidget(const char* scriptName)
{
    if (!scriptName)
        return nullptr;
    // Names must match exactly; any other name, including another "_gui" prefix, gives null.
    if (std::strcmp(scriptName, "_guiButton") == 0)
        return new CZGuiButton;
    if (std::strcmp(scriptName, "_guiProgress") == 0)
        return new CZGuiProgress;
    if (std::strcmp(scriptName, "_guiSlider") == 0)
        return new CZGuiSlider;
    if (std::strcmp(scriptName, "_guiCheckBox") == 0)
        return new CZGuiCheckBox;
    if (std::strcmp(scriptName, "_guiTextEdit") == 0)
        return new CZGuiTextEdit;
    return nullptr;
}

void RegisterGuiWidgets()
{
    // The maker ignores the game object and chooses the widget by script name alone.
    RegisterControllerMaker("_gui", [](CZGameObject*, const char* name) { return CreateGuiWidget(name); });
}
