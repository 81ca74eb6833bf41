#include "app/settings.h"

#include "core/console.h"
#include "platform/winapi.h"

int32_t g_DisplayModeNumber = 0;
uint32_t g_ScreenWidth = 1024;
uint32_t g_ScreenHeight = 768;

namespace {
struct Size {
    uint32_t width, height;
};
const Size kSizes[8] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                        {1280, 960},  {1600, 1200}, {1920, 1440}, {1280, 1024}};
} // namespace

int RunSettingsDialog(const char*, bool)
{
    const int index = int(g_Console.GetFloat("r_mode"));
    if (index >= 0 && index < 8) {
        g_ScreenWidth = kSizes[index].width;
        g_ScreenHeight = kSizes[index].height;
    }
    return IDOK;
}

bool ApplyDisplayMode() { return true; }

void RestoreDisplayMode() {}
