#include "platform/screen_cursor.h"

#include <SDL2/SDL.h>

bool GetScreenCursorPos(int32_t& x, int32_t& y)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    int gx = 0, gy = 0;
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
