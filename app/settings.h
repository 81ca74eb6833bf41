#pragma once
// Display-mode state shared with the shell, the start-up settings dialog and
// switching between the chosen full-screen mode and the desktop's.
#include <cstdint>
#include <string>

// Number of the chosen mode in the system's enumeration of display modes;
// -1 when no mode is chosen, so the desktop keeps its own mode.
extern int32_t g_DisplayModeNumber;
extern uint32_t g_ScreenWidth;
extern uint32_t g_ScreenHeight;

// The dialog that carries the title for the task bar and owns the settings
// dialog.
class CSettingsHostDlg {
public:
    std::string title; // Windows-1251
    bool forceShow = false;

    // Runs the settings dialog: shown when forced, or when
    // `s_showconfigonstartup` is set in an interactive session; otherwise it
    // runs unseen and accepts. Returns IDOK or IDCANCEL.
    int DoModal();
};

// Runs the host dialog with the title; `forceShow` comes from the command
// line "/s". Returns IDOK when the game should start.
int RunSettingsDialog(const char* title, bool forceShow);

// Switches to the chosen full-screen mode; no switch when it is the desktop
// mode or none is chosen. Sets g_ScreenWidth and g_ScreenHeight. Failures are
// logged; the answer is always true.
bool ApplyDisplayMode();
// Gives the desktop its own mode back.
void RestoreDisplayMode();
