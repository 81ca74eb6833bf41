#include "app/settings.h"

#include "app/settings_dialog.h"
#include "app/settings_model.h"
#include "core/log.h"
#include "platform/display_modes.h"
#include "platform/winapi.h"

int32_t g_DisplayModeNumber = 0;
uint32_t g_ScreenWidth = 1024;
uint32_t g_ScreenHeight = 768;

namespace {
// The game window is in a full-screen mode of ours (not the desktop's).
bool s_Switched = false;
DisplayMode s_SwitchedMode;
} // namespace

int CSettingsHostDlg::DoModal()
{
    // Without video there are no modes: the lists stay empty and the desktop
    // mode is kept (the window creation reports the real trouble later).
    std::vector<DisplayMode> modes;
    if (StartDisplayVideo())
        modes = GetSystemDisplayModes();

    CSettingsDlg dialog(forceShow, IsInteractiveSession(), DisplayChoice{g_DisplayModeNumber, g_ScreenWidth, g_ScreenHeight});
    int result = IDOK;
    if (dialog.OnInitDialog(modes)) {
        result = RunSettingsWindow(dialog, title.c_str());
        if (result == 0) {
            WriteLog("Settings dialog could not be shown; the game starts with the saved settings");
            result = IDOK;
        }
    } else {
        result = dialog.Result();
    }
    const DisplayChoice& display = dialog.Display();
    g_DisplayModeNumber = display.modeNumber;
    g_ScreenWidth = display.width;
    g_ScreenHeight = display.height;
    return result;
}

int RunSettingsDialog(const char* title, bool forceShow)
{
    CSettingsHostDlg host;
    host.title = title ? title : "";
    host.forceShow = forceShow;
    return host.DoModal();
}

bool ApplyDisplayMode()
{
    if (!StartDisplayVideo())
        return true;
    DisplayMode desktop;
    const bool haveDesktop = GetDesktopDisplayMode(&desktop);
    DisplayMode chosen;
    bool haveChosen = false;
    if (g_DisplayModeNumber >= 0) {
        haveChosen = GetSystemDisplayMode(g_DisplayModeNumber, &chosen);
        if (!haveChosen)
            WriteLogParams("Display mode %d is no longer offered; keeping the desktop mode", int(g_DisplayModeNumber));
    }
    const DisplayPlan plan = PlanDisplayMode(haveChosen ? &chosen : nullptr, haveDesktop ? &desktop : nullptr);
    if (plan.known) {
        g_ScreenWidth = uint32_t(plan.mode.width);
        g_ScreenHeight = uint32_t(plan.mode.height);
    }

    // Before the game window exists only the size is worked out; the switch
    // happens when the window first gets the focus.
    SDL_Window* window = SdlWindowOf(MainWindow());
    if (!window)
        return true;
    if (plan.fullscreenSwitch) {
        if (!s_Switched || !(s_SwitchedMode == plan.mode)) {
            if (EnterFullscreenMode(window, plan.mode)) {
                s_Switched = true;
                s_SwitchedMode = plan.mode;
            } else {
                WriteLog("Display mode not changed; the game runs in the desktop mode");
            }
        }
    } else if (s_Switched) {
        LeaveFullscreenMode(window);
        s_Switched = false;
    }
    return true;
}

void RestoreDisplayMode()
{
    if (!s_Switched)
        return;
    s_Switched = false;
    if (SDL_Window* window = SdlWindowOf(MainWindow()))
        LeaveFullscreenMode(window);
}
