#pragma once
#include "platform/winapi.h"

// Input devices: keyboard, buffered mouse and game controller. Initialising
// again releases the devices held from the previous initialisation first.
bool InitDirectInput(HWND window);
void ShutdownDirectInput();
// Reads the devices once per frame (nothing while the window lacks focus).
void PollInput();
