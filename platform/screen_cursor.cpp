#include "platform/screen_cursor.h"

#include <SDL2/SDL.h>

bool GetScreenCursorPos(int32_t& x, int32_t& y)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    int gx = 0, gy = 0;
    // While the pointer is over one of our windows, its last motion event
    // gives the position: X11's global query may answer from a cache that
    // pointer moves made by other programs (XTest) never refresh.
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&gx, &gy);
        SDL_GetWindowPosition(focus, &wx, &wy);
        x = wx + gx;
        y = wy + gy;
        return true;
    }
    SDL_GetGlobalMouseState(&gx, &gy);
    x = gx;
    y = gy;
    return true;
}

bool GetScreenSize(int32_t& width, int32_t& height)
{
    width = height = 0;
    SDL_DisplayMode m;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return false;
    width = m.w;
    height = m.h;
    return true;
}
