#pragma once
// The settings dialog's window: draws a CSettingsDlg with Dear ImGui in an
// SDL2 window of its own and feeds it the person's input until it ends.

class CSettingsDlg;

// Runs the window modally. `title` is Windows-1251. Returns the dialog's
// result (IDOK or IDCANCEL), or 0 when the window could not be opened (the
// reason is logged).
int RunSettingsWindow(CSettingsDlg& dialog, const char* title);
