/*
 * Holds the raw key and mouse state, the key-name and action-name tables, and the table that binds
 * key codes to action codes, and answers queries over them. A binding is looked up by key code,
 * and its value is an action code or -1. KeyPressed scans every key bound to an action in the
 * current or the previous state array. The bind, unbind and bindlist console commands translate
 * between names and codes through the two name tables, and SetDefaultBindings writes a fixed set
 * through SetKeyBinding.
 */
#include "core/keys.h"

#include "core/console.h"

#include <cctype>
#include <cstring>
#include <strings.h>

// Key state indexed by key code, nonzero while the key is down; prevkeys is the array KeyPressed
// reads when asked for the previous state.
uint8_t keys[256];
uint8_t prevkeys[256];
int32_t mousex = 0;
int32_t mousey = 0;

// Code and upper-case name of every nameable key, searched linearly. A code missing here (0x3A,
// for one) has no name, so a key with that code cannot be bound by name, and bindlist skips any
// binding it has.
const KeyName g_KeyNames[kKeyNameCount] = {
    {0x01, "ESCAPE"},
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0A, "9"},
    {0x0B, "0"},
    {0x0C, "-"},
    {0x0D, "="},
    {0x0E, "BACKSPACE"},
    {0x0F, "TAB"},
    {0x10, "Q"},
    {0x11, "W"},
    {0x12, "E"},
    {0x13, "R"},
    {0x14, "T"},
    {0x15, "Y"},
    {0x16, "U"},
    {0x17, "I"},
    {0x18, "O"},
    {0x19, "P"},
    {0x1A, "["},
    {0x1B, "]"},
    {0x1C, "ENTER"},
    {0x1D, "LEFT_CTRL"},
    {0x1E, "A"},
    {0x1F, "S"},
    {0x20, "D"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x27, ";"},
    {0x28, "'"},
    {0x29, "`"},
    {0x2A, "LEFT_SHIFT"},
    {0x2B, "\\"},
    {0x2C, "Z"},
    {0x2D, "X"},
    {0x2E, "C"},
    {0x2F, "V"},
    {0x30, "B"},
    {0x31, "N"},
    {0x32, "M"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x36, "RIGHT_SHIFT"},
    {0x37, "KP_STAR"},
    {0x38, "LEFT_MENU"},
    {0x39, "SPACE"},
    {0x3B, "F1"},
    {0x3C, "F2"},
    {0x3D, "F3"},
    {0x3E, "F4"},
    {0x3F, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x47, "KP_HOME"},
    {0x48, "KP_UPARROW"},
    {0x49, "KP_PGUP"},
    {0x4A, "KP_MINUS"},
    {0x4B, "KP_LEFTARROW"},
    {0x4C, "KP_5"},
    {0x4D, "KP_RIGHTARROW"},
    {0x4E, "KP_PLUS"},
    {0x4F, "KP_END"},
    {0x50, "KP_DOWNARROW"},
    {0x51, "KP_PGDN"},
    {0x52, "KP_INS"},
    {0x53, "KP_DEL"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x60, "CONTROLLER_UP"},
    {0x61, "CONTROLLER_DOWN"},
    {0x62, "CONTROLLER_LEFT"},
    {0x63, "CONTROLLER_RIGHT"},
    {0x64, "F13"},
    {0x65, "F14"},
    {0x66, "F15"},
    {0x9C, "KP_ENTER"},
    {0x9D, "RIGHT_CTRL"},
    {0xB5, "KP_SLASH"},
    {0xB7, "PRINTSCR"},
    {0xC5, "PAUSE"},
    {0xC7, "HOME"},
    {0xC8, "UPARROW"},
    {0xC9, "PGUP"},
    {0xCB, "LEFTARROW"},
    {0xCD, "RIGHTARROW"},
    {0xCF, "END"},
    {0xD0, "DOWNARROW"},
    {0xD1, "PGDN"},
    {0xD2, "INS"},
    {0xD3, "DEL"},
    {0xF0, "MOUSE0"},
    {0xF1, "MOUSE1"},
    {0xF2, "MOUSE2"},
    {0xF3, "MWHEELUP"},
    {0xF4, "MWHEELDOWN"},
    {0xF5, "MOUSE3"},
    {0xF6, "MOUSE4"},
    {0xF7, "MOUSE5"},
    {0xF8, "MOUSE6"},
    {0xF9, "MOUSE7"},
    {0xFA, "CONTROLLER1"},
    {0xFB, "CONTROLLER2"},
    {0xFC, "CONTROLLER3"},
    {0xFD, "CONTROLLER4"},
    {0xFE, "CONTROLLER5"},
    {0xFF, "CONTROLLER6"},
};

// Action code 14 appears twice, as HELP and as MENU. Both names bind code 14, but
// ActionIndexByCode returns the first match, so bindlist prints such a binding as HELP.
const KeyName g_KeyActions[kKeyActionCount] = {
    {0, "ACTION"},
    {5, "ALT_ACTION"},
    {11, "SELECT_TARGET"},
    {1, "MULTIPLY_SELECTION"},
    {9, "ACCEPT"},
    {29, "CANCEL"},
    {7, "FOLLOW"},
    {8, "POINT"},
    {12, "STOP"},
    {2, "WALK"},
    {3, "RUN"},
    {10, "CAST_MAGIC"},
    {13, "SWITCH_WEAPON"},
    {14, "HELP"},
    {21, "MAGIC_1"},
    {22, "MAGIC_2"},
    {23, "MAGIC_3"},
    {24, "MAGIC_4"},
    {25, "MAGIC_5"},
    {26, "MAGIC_6"},
    {15, "PAUSE"},
    {30, "SCREENSHOT"},
    {4, "DOWN"},
    {33, "RELOAD_HM"},
    {14, "MENU"},
};

// Indexed by key code; each entry holds an action code or -1 for unbound.
int32_t g_KeyBindings[kKeyBindingCount];

namespace {
// Every key starts unbound until the configuration is read (or the defaults
// are set).
const bool kBindingsCleared = [] {
    for (int32_t& binding : g_KeyBindings)
        binding = -1;
    return true;
}();
} // namespace

void SetKeyBinding(int32_t key, int32_t action)
{
    // Keys outside the table are ignored, and every negative action is stored as -1, so -7 also
    // ends up as -1 and unbound has only one value.
    if (key < 0 || key >= kKeyBindingCount)
        return;
    g_KeyBindings[key] = action < 0 ? -1 : action;
}

// Codes 96 to 99 (controller directions) and 240 upward (mouse buttons, wheel, controller buttons)
// are not keyboard keys: 0x61 is 97 and is no keyboard key, while 0x9C (156) is.
bool IsKeyboardCode(int key) { return key < 96 || (key > 99 && key < 240); }

bool ConsoleTakesKeys()
{
    // A console sliding away takes no more text, so its keys are the game's
    // again.
    return g_Console.Constructed() && g_Console.Visible() && g_Console.SlideState() >= 0;
}

bool KeyPressed(int32_t action, bool previous)
{
    // Unbound entries hold -1, so without this early return asking for action -1 would match every
    // unbound key that is down.
    if (action < 0)
        return false;
    const uint8_t* state = previous ? prevkeys : keys;
    // Keys typed into the open console are text, not the game's actions; the
    // mouse, the stick and the controller's buttons still are.
    const bool typing = ConsoleTakesKeys();
    for (int key = 0; key < kKeyBindingCount; ++key)
        if (g_KeyBindings[key] == action && state[key] != 0 && !(typing && IsKeyboardCode(key)))
            return true;
    return false;
}

// Scans keys in code order and keeps the first two bound to the action; a slot with no key gets
// -1, and either out pointer may be null.
void FindKeysByAction(int32_t action, int32_t* first, int32_t* second)
{
    int32_t found[2] = {-1, -1};
    int n = 0;
    if (action >= 0)
        for (int key = 0; key < kKeyBindingCount && n < 2; ++key)
            if (g_KeyBindings[key] == action)
                found[n++] = key;
    if (first)
        *first = found[0];
    if (second)
        *second = found[1];
}

// Returns an index into g_KeyNames, not a code, or -1 when the code has no entry.
int KeyIndexByCode(int32_t code)
{
    for (int i = 0; i < kKeyNameCount; ++i)
        if (int64_t(g_KeyNames[i].code) == code)
            return i;
    return -1;
}

// Compares case-insensitively; a null name gives -1.
int KeyIndexByName(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kKeyNameCount; ++i)
        if (strcasecmp(g_KeyNames[i].name, name) == 0)
            return i;
    return -1;
}

int ActionIndexByCode(int32_t code)
{
    for (int i = 0; i < kKeyActionCount; ++i)
        if (int64_t(g_KeyActions[i].code) == code)
            return i;
    return -1;
}

int ActionIndexByName(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kKeyActionCount; ++i)
        if (strcasecmp(g_KeyActions[i].name, name) == 0)
            return i;
    return -1;
}

const char* GetKeyName(int32_t code)
{
    const int i = KeyIndexByCode(code);
    // Null for a code without a name.
    return i < 0 ? nullptr : g_KeyNames[i].name;
}

namespace {

void UpperAscii(char* text)
{
    for (; *text; ++text)
        *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

} // namespace

void Cmd_Bind()
{
    if (g_Console.ArgumentCount() != 2) {
        g_Console.Print("bind: 2 params expected");
        return;
    }
    char keyName[CZConsole::kTokenSize];
    char actionName[CZConsole::kTokenSize];
    // Copies the tokens so that upper-casing them leaves the console's own tokens unchanged; the
    // forced NUL below keeps a full-length token terminated.
    std::memcpy(keyName, g_Console.Token(1), sizeof keyName);
    std::memcpy(actionName, g_Console.Token(2), sizeof actionName);
    keyName[sizeof keyName - 1] = 0;
    actionName[sizeof actionName - 1] = 0;
    UpperAscii(keyName);
    UpperAscii(actionName);
    const int key = KeyIndexByName(keyName);
    if (key < 0) {
        g_Console.Print("bind: invalid key");
        return;
    }
    const int action = ActionIndexByName(actionName);
    if (action < 0) {
        g_Console.Print("bind: invalid action");
        return;
    }
    // Converts the table indices back to codes: "bind w point" finds W (code 0x11) and POINT (code
    // 8), so it stores g_KeyBindings[0x11] = 8.
    SetKeyBinding(int32_t(g_KeyNames[key].code), int32_t(g_KeyActions[action].code));
}

void Cmd_Unbind()
{
    if (g_Console.ArgumentCount() != 1) {
        g_Console.Print("unbind: 1 param expected");
        return;
    }
    // The lookup is case-insensitive, so the raw token can be used without copying it. A bad key
    // is reported with the same message bind uses.
    const int key = KeyIndexByName(g_Console.Token(1));
    if (key < 0) {
        g_Console.Print("bind: invalid key");
        return;
    }
    SetKeyBinding(int32_t(g_KeyNames[key].code), -1);
}

void Cmd_BindList()
{
    // Prints in key-code order, in the same syntax bind reads, so the output can be executed
    // again.
    for (int key = 0; key < kKeyBindingCount; ++key) {
        if (g_KeyBindings[key] < 0)
            continue;
        const int k = KeyIndexByCode(key);
        const int a = ActionIndexByCode(g_KeyBindings[key]);
        if (k >= 0 && a >= 0)
            g_Console.Print("bind %s %s", g_KeyNames[k].name, g_KeyActions[a].name);
    }
}

void CZConsole::SetDefaultBindings()
{
    // Only the listed keys are written, and every other key keeps its binding. P (0x19) and SPACE
    // (0x39) both pause, and keys 1 to 6 (codes 0x02 to 0x07) get MAGIC_1 and the five actions
    // after it.
    static const struct {
        int32_t key;
        int32_t action;
    } kDefaults[] = {
        {0xF0, ACTION_ACTION},       {0xF1, ACTION_ALT_ACTION},    {0x1D, ACTION_MULTIPLY_SELECTION},
        {0x1C, ACTION_ACCEPT},       {0x01, ACTION_MENU},          {0x20, ACTION_FOLLOW},
        {0x11, ACTION_POINT},        {0x21, ACTION_WALK},          {0x13, ACTION_RUN},
        {0x2E, ACTION_DOWN},         {0x19, ACTION_PAUSE},         {0x39, ACTION_PAUSE},
        {0x1E, ACTION_SELECT_TARGET}, {0x1F, ACTION_STOP},         {0x10, ACTION_SWITCH_WEAPON},
        {0x02, ACTION_MAGIC_1},      {0x03, ACTION_MAGIC_1 + 1},   {0x04, ACTION_MAGIC_1 + 2},
        {0x05, ACTION_MAGIC_1 + 3},  {0x06, ACTION_MAGIC_1 + 4},   {0x07, ACTION_MAGIC_1 + 5},
        {0xB7, ACTION_SCREENSHOT},   {0x3B, ACTION_RELOAD_HM},
    };
    for (const auto& d : kDefaults)
        SetKeyBinding(d.key, d.action);
}
