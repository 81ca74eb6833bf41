/*
 * Reads the default display's modes through SDL's video subsystem and moves a window into and out
 * of exclusive full screen. StartDisplayVideo brings the subsystem up once. Every query first
 * checks that video is running and answers false otherwise, and all of them use display 0. Modes
 * pass in and out as DisplayMode, built by FromSdl, so a mode taken from GetSystemDisplayModes can
 * be handed back to EnterFullscreenMode, which matches it field by field against SDL's own list.
 */
#include "platform/display_modes.h"

#include "core/log.h"

#include <SDL2/SDL.h>

namespace {

DisplayMode FromSdl(const SDL_DisplayMode& m)
{
    DisplayMode mode;
    mode.width = m.w;
    mode.height = m.h;
    // SDL reports the format's bytes per pixel, so a 4-byte format gives 32 and a 2-byte format
    // gives 16.
    mode.bitsPerPixel = int(SDL_BYTESPERPIXEL(m.format)) * 8;
    mode.refreshRate = m.refresh_rate;
    return mode;
}

bool VideoReady()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

bool StartDisplayVideo()
{
    // The answer is cached, so a failed start is never retried. Video already started elsewhere
    // counts as running and is not initialised a second time.
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0) {
        if (VideoReady()) {
            state = 1;
        } else {
            // The engine answers SIGINT and SIGTERM itself (see the window
            // layer); SDL must not install handlers of its own first.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
                WriteLogParams("Display modes: video start failed: %s", SDL_GetError());
                state = -1;
            } else {
                state = 1;
            }
        }
    }
    return state == 1;
}

bool GetSystemDisplayMode(int index, DisplayMode* mode)
{
    if (!mode || index < 0 || !VideoReady())
        return false;
    if (index >= SDL_GetNumDisplayModes(0))
        return false;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0)
        return false;
    *mode = FromSdl(m);
    return true;
}

std::vector<DisplayMode> GetSystemDisplayModes()
{
    std::vector<DisplayMode> modes;
    DisplayMode mode;
    // The loop stops at the first index that yields nothing, so a lookup that fails in the middle
    // of the enumeration ends the list there.
    for (int i = 0; GetSystemDisplayMode(i, &mode); ++i)
        modes.push_back(mode);
    return modes;
}

bool GetDesktopDisplayMode(DisplayMode* mode)
{
    if (!mode)
        return false;
    SDL_DisplayMode m;
    if (!VideoReady() || SDL_GetDesktopDisplayMode(0, &m) != 0) {
        WriteLogParams("Display modes: the desktop mode is unknown: %s", VideoReady() ? SDL_GetError() : "no video");
        return false;
    }
    *mode = FromSdl(m);
    return true;
}

bool EnterFullscreenMode(SDL_Window* window, const DisplayMode& mode)
{
    if (!window)
        return false;
    // The system's own record of the mode: same size, pixel size and rate.
    SDL_DisplayMode target{};
    bool found = false;
    const int count = SDL_GetNumDisplayModes(0);
    // All four fields are compared, so a request for 1920x1080 at 60 Hz finds nothing when only 59
    // Hz is offered at that size.
    for (int i = 0; i < count && !found; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0 && FromSdl(m) == mode) {
            target = m;
            found = true;
        }
    }
    if (!found) {
        WriteLogParams("Display modes: %dx%d, %d bits, %d Hz is not offered", mode.width, mode.height,
                       mode.bitsPerPixel, mode.refreshRate);
        return false;
    }
    // The mode is set first so that the full-screen switch that follows uses it rather than the
    // desktop's mode.
    if (SDL_SetWindowDisplayMode(window, &target) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        WriteLogParams("Display modes: switching to %dx%d, %d Hz failed: %s", mode.width, mode.height,
                       mode.refreshRate, SDL_GetError());
        return false;
    }
    return true;
}

bool LeaveFullscreenMode(SDL_Window* window)
{
    if (!window)
        return false;
    if (SDL_SetWindowFullscreen(window, 0) != 0) {
        WriteLogParams("Display modes: restoring the desktop mode failed: %s", SDL_GetError());
        return false;
    }
    return true;
}
