#include "platform/input.h"

namespace {
HWND g_InputWindow = nullptr;
}

bool InitDirectInput(HWND window)
{
    ShutdownDirectInput();
    g_InputWindow = window;
    return window != nullptr;
}

void ShutdownDirectInput() { g_InputWindow = nullptr; }

void PollInput() {}
