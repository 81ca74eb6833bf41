#pragma once
// Input devices: the keyboard as DIK scan codes, the buffered mouse and the
// first game controller, read once per frame into one flat array of key
// states (`keys`, `prevkeys`, `mousex`, `mousey`, declared in core/keys.h).
//
// The devices themselves sit behind InputDevices (input_devices.h): SDL in
// the program, a scripted fake in tests.

#include "core/keys.h"
#include "platform/winapi.h"

#include <cstdint>

// Creates and acquires the devices for the window; false (and nothing read
// until the next success) on failure. Devices held from an earlier
// initialisation are released first.
bool InitDirectInput(HWND window);
// Releases the devices; the poll reads nothing until the next
// initialisation.
void ShutdownDirectInput();
// Acquires the devices again after they were lost (only while initialised).
void ReacquireInput();
// Reads every device once: `prevkeys` takes the old `keys`, then keyboard,
// mouse buttons and wheel, controller and the filtered mouse motion are
// written. Does nothing while not initialised.
void PollInput();

// True between a successful InitDirectInput and ShutdownDirectInput.
bool InputReady();

// Game-controller capability bits, only ever added to: the axes, the slider
// and the point-of-view hat the controller has shown.
enum ControllerCaps : uint32_t {
    CAPS_X_AXIS = 1,
    CAPS_Y_AXIS = 2,
    CAPS_Z_AXIS = 4,
    CAPS_X_ROTATION = 8,
    CAPS_Y_ROTATION = 16,
    CAPS_Z_ROTATION = 32,
    CAPS_SLIDER = 64,
    CAPS_POV = 128,
};

// Mouse buttons as the poll's buffered events saw them (0 left, 1 right,
// 2 middle): a double-click flag, set for the frame in which the second
// press of a quick pair arrived (read by the interface pointer), and the
// button state.
enum MouseButtonIndex { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };
extern uint8_t g_MouseDoubleClick[3];
extern uint8_t g_MouseButtonDown[3];
// Forgets the pending double clicks: the three flags are cleared and the
// last press times set to 10000, so that the next press never completes a
// pair with an earlier one.
void ResetMouseDoubleClicks();
