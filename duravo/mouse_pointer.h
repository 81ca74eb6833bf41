#pragma once
// The interface mouse pointer: turns the window's mouse and the game
// controller's direction pad into scene messages for the interface.
//
// Once per frame, before the scene tick, UpdateMousePointer moves the cursor
// by the controller directions, casts the pick ray under the cursor
// (g_PickOrigin through g_PickPoint, world space), finds the object under the
// cursor (selectable interface objects first, then the scene along the pick
// ray) and posts EM_MOUSEOVER to it with the cursor position, plus the focus
// messages when the hovered object changes. The window procedure feeds it the
// mouse position, the buttons (SendPointerEvent) and the keys (OnPointerKey).
//
// The interface works in a virtual screen of 1024 x 768 units, x to the
// right and y downward from the top-left corner.

#include "core/maths.h"
#include "platform/winapi.h"

#include <cstdint>

struct CZMousePointer {
    // timeGetTime of the frame in which the last button message was sent.
    uint32_t last_event_time = 0;
    // The window's client area: left, top, right, bottom in pixels.
    RECT extent{0, 0, 0, 0};
    // The cursor in window pixels, y counted upward from the bottom edge.
    int x = 0;
    int y = 0;
    // The planes of the last pick projection.
    CZFrustum pick_frustum;
    // The window whose system cursor follows controller moves (none in tests).
    HWND window = nullptr;
    // Controller moves of the system cursor so far, and the last target
    // (client pixels, y down).
    int32_t warp_count = 0;
    int32_t warp_x = 0;
    int32_t warp_y = 0;
    // True while the window has no area (the pick is skipped).
    bool empty_window = false;
};

extern CZMousePointer g_MousePointer;

// The world-space pick ray under the cursor, recomputed once per frame: from
// g_PickOrigin (the eye) through g_PickPoint.
extern vec3_t g_PickPoint;
extern vec3_t g_PickOrigin;

// Once per frame before the scene tick: controller moves, the pick ray and,
// unless the cursor is switched off, the hover test; then the controller's
// first button as the left mouse button.
void UpdateMousePointer();
// Posts a message with the code to the hovered object (none: nothing posted)
// and records the time; nothing at all while the cursor is switched off.
void SendPointerEvent(int code);
// Key hook of the pointer: Escape (27) sends EM_NOTIFY with lparam 0 to the
// object named "mainmenu".
void OnPointerKey(uint32_t virtualKey);

// The two steps of the frame update. PickRay places the cursor object and
// sets g_PickPoint and g_PickOrigin for the cursor at (x, y); HoverTest finds
// the hovered object and posts EM_MOUSEOVER and the focus messages.
void PickRay(int x, int y);
void HoverTest();
