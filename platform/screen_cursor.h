#pragma once
// The pointer in screen coordinates and the screen's size, as the camera
// controllers read them for edge scrolling.

#include <cstdint>

// The pointer's position on the whole screen; false while video is not up.
bool GetScreenCursorPos(int32_t& x, int32_t& y);
// The size of the first display; false (and 0 x 0) while video is not up.
bool GetScreenSize(int32_t& width, int32_t& height);
