// Display modes of a real (virtual) X screen: enumeration, the unseen dialog
// run, applying the desktop's own mode without a switch, and refused modes.
#include "app/settings.h"
#include "core/console.h"
#include "platform/display_modes.h"
#include "platform/winapi.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

namespace {
LRESULT IgnoreMessages(HWND, uint32_t, WPARAM, LPARAM) { return 0; }
} // namespace

TEST(SettingsDisplay, VirtualScreenModesAreWorkedOutAndAppliedWithoutASwitch)
{
    // The GL driver is loaded with the window's context and unloaded with it,
    // so the leak checker would find the driver's own allocations with no
    // library name to suppress them by: keep it loaded.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    e2e::Xvfb x(1280, 1024);
    ASSERT_TRUE(x.ok());
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QEL_UNATTENDED", "1", 1);
    ASSERT_TRUE(StartDisplayVideo());

    const DisplayMode screen{1280, 1024, 32, 0};
    const std::vector<DisplayMode> modes = GetSystemDisplayModes();
    EXPECT_NE(std::find(modes.begin(), modes.end(), screen), modes.end());
    DisplayMode desktop;
    ASSERT_TRUE(GetDesktopDisplayMode(&desktop));
    EXPECT_EQ(desktop, screen);

    // Unattended and not forced: the dialog accepts unseen. The saved size
    // 1024x768 is not offered, so the first offered size is taken.
    g_Console.Construct();
    g_Console.SetFloat("s_showconfigonstartup", 1);
    g_Console.SetFloat("r_mode", 2);
    EXPECT_EQ(RunSettingsDialog("Qel", false), IDOK);
    EXPECT_GE(g_DisplayModeNumber, 0);
    EXPECT_EQ(g_ScreenWidth, 1280u);
    EXPECT_EQ(g_ScreenHeight, 1024u);
    EXPECT_EQ(g_Console.GetFloat("r_mode"), 2.0f); // left as it was

    // Before the game window exists only the size is worked out.
    g_ScreenWidth = g_ScreenHeight = 0;
    EXPECT_TRUE(ApplyDisplayMode());
    EXPECT_EQ(g_ScreenWidth, 1280u);
    EXPECT_EQ(g_ScreenHeight, 1024u);

    ASSERT_TRUE(RegisterWindowClass("OpenGL", IgnoreMessages));
    HWND window = CreateAppWindow("OpenGL", "Qel", 1280, 1024);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);

    // The desktop's own mode: no full-screen switch.
    EXPECT_TRUE(ApplyDisplayMode());
    EXPECT_FALSE(SDL_GetWindowFlags(SdlWindowOf(window)) & SDL_WINDOW_FULLSCREEN);
    RestoreDisplayMode();

    // A mode number the system no longer has: the desktop mode and its size.
    g_DisplayModeNumber = 999;
    g_ScreenWidth = 640;
    EXPECT_TRUE(ApplyDisplayMode());
    EXPECT_EQ(g_ScreenWidth, 1280u);
    EXPECT_FALSE(SDL_GetWindowFlags(SdlWindowOf(window)) & SDL_WINDOW_FULLSCREEN);

    // Switching itself: a mode the screen does not offer is refused; its own
    // mode can be entered and left.
    EXPECT_FALSE(EnterFullscreenMode(SdlWindowOf(window), DisplayMode{800, 600, 32, 0}));
    EXPECT_TRUE(EnterFullscreenMode(SdlWindowOf(window), screen));
    EXPECT_TRUE(SDL_GetWindowFlags(SdlWindowOf(window)) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(LeaveFullscreenMode(SdlWindowOf(window)));
    EXPECT_FALSE(SDL_GetWindowFlags(SdlWindowOf(window)) & SDL_WINDOW_FULLSCREEN);

    DestroyWindow(window);
    UnregisterWindowClass("OpenGL");
    // Let go of the X server before it goes away.
    while (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
