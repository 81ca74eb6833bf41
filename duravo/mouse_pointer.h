#pragma once
// The interface mouse pointer as the shell feeds it: the window extent, the
// pointer position (y measured from the bottom of the window) and events.

#include "platform/winapi.h"

struct CZMousePointer {
    RECT extent;
    int x = 0;
    int y = 0;
};

extern CZMousePointer g_MousePointer;

// Once per frame before the scene tick.
void UpdateMousePointer();
// Posts a scene message with the code to the interface object under the
// pointer, when there is one.
void SendPointerEvent(int code);
// Key hook of the pointer: Escape notifies the main menu.
void OnPointerKey(uint32_t virtualKey);
