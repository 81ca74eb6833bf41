#pragma once
// Key codes, key names, actions and the binding table.
//
// Every physical input shares one 8-bit code space: keyboard keys are
// DirectInput-style scan codes (DIK), 96..99 the controller stick directions,
// 240..249 the mouse buttons and wheel, 250..255 the first six controller
// buttons. The game never asks for a key, only whether an action is down: the
// binding table maps each key code to one action code.

#include <cstdint>

// Key states written by the input poll once per frame (platform/input.h):
// the current state per key code (0 = up), the previous frame's copy, and
// this frame's (optionally filtered) mouse motion in device counts.
extern uint8_t keys[256];
extern uint8_t prevkeys[256];
extern int32_t mousex;
extern int32_t mousey;

struct KeyName {
    uint32_t code;
    const char* name;
};

// The named keys, in ascending code order.
constexpr int kKeyNameCount = 120;
extern const KeyName g_KeyNames[kKeyNameCount];

// The named actions. A code that stands twice (14: HELP and MENU) is written
// with its first name.
constexpr int kKeyActionCount = 25;
extern const KeyName g_KeyActions[kKeyActionCount];

// One action code per key code, -1 for unbound. Every key code 0..255 has a
// slot, so the last controller button can be bound too.
constexpr int kKeyBindingCount = 256;
extern int32_t g_KeyBindings[kKeyBindingCount];

// Action codes used by the engine itself.
enum KeyAction : int32_t {
    ACTION_ACTION = 0,
    ACTION_MULTIPLY_SELECTION = 1,
    ACTION_WALK = 2,
    ACTION_RUN = 3,
    ACTION_DOWN = 4,
    ACTION_ALT_ACTION = 5,
    ACTION_FOLLOW = 7,
    ACTION_POINT = 8,
    ACTION_ACCEPT = 9,
    ACTION_CAST_MAGIC = 10,
    ACTION_SELECT_TARGET = 11,
    ACTION_STOP = 12,
    ACTION_SWITCH_WEAPON = 13,
    ACTION_MENU = 14,
    ACTION_PAUSE = 15,
    ACTION_MAGIC_1 = 21,
    ACTION_CANCEL = 29,
    ACTION_SCREENSHOT = 30,
    ACTION_QUICKSAVE = 31,
    ACTION_QUICKLOAD = 32,
    ACTION_RELOAD_HM = 33,
};

// Stores the action (or -1) for a key code; codes outside the table are
// ignored.
void SetKeyBinding(int32_t key, int32_t action);

// True when any key bound to the action is down now (previous false) or was
// down in the previous frame (previous true). A negative action is never down.
// While the console is open for typing, keyboard keys count as up (they are
// typed text).
bool KeyPressed(int32_t action, bool previous = false);

// Keyboard scan codes: everything but the stick directions (96..99), the
// mouse (240..249) and the controller's buttons (250..255).
bool IsKeyboardCode(int key);
// True while the console is open for typing (not while it slides away).
bool ConsoleTakesKeys();

// The two lowest key codes bound to the action, -1 for each that does not
// exist.
void FindKeysByAction(int32_t action, int32_t* first, int32_t* second);

// The key's name, or nullptr when the code has none.
const char* GetKeyName(int32_t code);

// Rows of the name tables, -1 when absent. Names are matched without regard
// to case; lookups by code give the first row with that code.
int KeyIndexByCode(int32_t code);
int KeyIndexByName(const char* name);
int ActionIndexByCode(int32_t code);
int ActionIndexByName(const char* name);

// Console commands "bind", "unbind" and "bindlist": they read their
// arguments from g_Console.
void Cmd_Bind();
void Cmd_Unbind();
void Cmd_BindList();
