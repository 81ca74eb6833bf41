#pragma once
// Full-screen display modes of the default display, over SDL2: the system's
// own enumeration of modes, the desktop's mode, and switching the game window
// into a mode and back to the desktop.

#include <vector>

struct SDL_Window;

struct DisplayMode {
    int width = 0;
    int height = 0;
    // Storage size of a pixel in bits: 32 for the 8-bit-per-channel modes
    // (the X server calls them depth 24), 16 for the 5/6-bit modes.
    int bitsPerPixel = 0;
    // Hertz; 0 when the system does not tell (a virtual X server, for one).
    int refreshRate = 0;

    bool operator==(const DisplayMode&) const = default;
};

// Starts the video subsystem for mode queries and the settings dialog (once;
// later calls return the first answer). A failure is logged.
bool StartDisplayVideo();

// Mode number `index` of the system's enumeration for the default display;
// false past the end or without video.
bool GetSystemDisplayMode(int index, DisplayMode* mode);
// Every mode of that enumeration, in its order (index = position).
std::vector<DisplayMode> GetSystemDisplayModes();
// The desktop's own mode. False (logged) without video.
bool GetDesktopDisplayMode(DisplayMode* mode);

// Puts the window into full screen in the given mode. False, with a log line,
// when the system refuses the mode or the switch.
bool EnterFullscreenMode(SDL_Window* window, const DisplayMode& mode);
// Takes the window out of full screen; the desktop gets its own mode back.
// False, with a log line, on failure.
bool LeaveFullscreenMode(SDL_Window* window);
