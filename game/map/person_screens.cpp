#include "game/map/person_screens.h"

#include "core/log.h"

namespace {
void NotYet(const char* what)
{
    WriteLogParams("%s: the map's screens are not built yet", what);
}
} // namespace

MapScreenHost& MapScreens()
{
    static MapScreenHost host;
    return host;
}

void OnEquipButton() { NotYet("equip"); }
void OpenPersonInfoFromCell() { NotYet("OpenPersonInfoFromCell"); }
void ClosePersonInfo() {}
void OnShopButton() { NotYet("shop"); }
void OpenEquipment() { NotYet("OpenEquipment"); }
void CloseEquipment(bool) {}
int32_t OpenMapScreen() { return 0; }
bool HandleMapScreenCommand(const message&) { return false; }
bool HandleMealSelector(int32_t, handle_t) { return false; }
void ShowPersonTooltip(int32_t) {}
void ShowItemTooltip(int32_t, int32_t, int32_t) {}
void ShowMealSizeTooltip(float) {}
void ForgetMapScreens() {}
