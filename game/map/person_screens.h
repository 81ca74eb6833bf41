#pragma once
// The modal screens of the global map that replace its interface: the
// hiring screen (hiring_screen.h), the person-info screen (a person of the
// selected cell with its card, meal sizes and weapon slots) and the
// equipment screen (the weapon trade between the shop and the home store).
//
// The map's screen controller owns the buttons of the map interface and the
// message loop; it calls the entry points below. Everything a screen builds
// (clones of the scene's pool objects, strips, baskets, selections) is kept
// here, so the controller only forwards its widget events.
//
// What the screens need of the controller comes through MapScreenHost; an
// unset member does nothing (or gives the neutral value).

#include "duravo/handles.h"
#include "duravo/message.h"

#include <cstdint>
#include <functional>

class CZGameObject;

// The controller's flags that the map's refresh reads and clears.
enum class MapScreenFlag { PersonInfo, Tooltip, Selector, MapHover };

struct MapScreenHost {
    // The controller's own object: widgets of the screens report to it.
    std::function<CZGameObject*()> controllerObject;
    // OpenMapInterface (which sets the active state back to 1) and
    // CloseMapInterface of the map interface.
    std::function<void()> openMapInterface;
    std::function<void()> closeMapInterface;
    // Cancels the current party (the one being put together on the map).
    std::function<void()> cancelCurrentParty;
    // Sets or clears one of the controller's flags.
    std::function<void(MapScreenFlag, bool)> setFlag;
    // The cell strip's scroll offset (the person the `equip` button opens).
    std::function<int32_t()> cellStripOffset;
    // The tribe strength of the playable brood (hire prices); 0 without it.
    std::function<float()> tribeStrength;
};
MapScreenHost& MapScreens();

// ---- Opening and closing (the map interface's buttons and shortcuts) ----

// The `equip` button: the person-info screen for the selected cell's
// persons, then lesson 8. Ctrl+E opens the screen alone
// (OpenPersonInfoFromCell).
void OnEquipButton();
void OpenPersonInfoFromCell();
// "info_ok": the person-info screen closes and the map interface returns.
void ClosePersonInfo();

// The `shop` button: the equipment screen, then lesson 2. Ctrl+W opens the
// screen alone (OpenEquipment).
void OnShopButton();
void OpenEquipment();
// `equip_yes` (commit true) and `equip_no`: the baskets are settled or
// undone and the screen closes (the map interface is not rebuilt here).
void CloseEquipment(bool commit);

// Which screen is open: 0 none, else the game state's active state of it
// (3 hiring, 4 equipment, 5 person info).
int32_t OpenMapScreen();

// ---- Widget events ----

// An EM_COMMAND from a widget owned by the controller (lparam the event:
// 2 click, 7 double click, 8 enter, 9 leave; rparam the widget's object).
// True when the widget belongs to one of these screens (then it is handled
// here); false leaves it to the controller.
bool HandleMapScreenCommand(const message& m);
// Message 16 of a meal-size selector (lparam the value 0..500, rparam the
// selector): the selected person's meal size. False when the object is not
// one of the selectors.
bool HandleMealSelector(int32_t value, handle_t selector);

// ---- Tooltips shared with the map ----

// Record 59 at the pointer after 2 s: "%s %s" with the person's name and
// the character type's name.
void ShowPersonTooltip(int32_t person);
// Record 59 at the pointer after 1 s: the weapon's text.
void ShowItemTooltip(int32_t kind, int32_t material, int32_t skill);
// Records 61..65 by the meal size (boundaries show nothing), while the
// selector flag is set.
void ShowMealSizeTooltip(float value);

// Deletes whatever a screen left (the scene unloads); no objects touched.
void ForgetMapScreens();
