#pragma once
// Display-mode state shared with the shell, and the start-up settings dialog.
#include <cstdint>

extern int32_t g_DisplayModeNumber;
extern uint32_t g_ScreenWidth;
extern uint32_t g_ScreenHeight;

// Runs the settings dialog (shown when forced or when
// `s_showconfigonstartup` is set; otherwise it runs invisibly and accepts).
// Returns IDOK when the game should start.
int RunSettingsDialog(const char* title, bool forceShow);

// Switches to the chosen full-screen mode (none when it is the desktop mode).
bool ApplyDisplayMode();
// Gives the desktop its own mode back.
void RestoreDisplayMode();
