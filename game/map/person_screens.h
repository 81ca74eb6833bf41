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
// What the screens need of the controller (its object, its flags, the map
// interface, the cell strip's offset) they take from the map's controller
// of the loaded scene (CurrentGlobalMap); without one, the flags read false,
// the widgets have no owner and closing a screen only sets the active state
// back to the map.

#include "duravo/handles.h"
#include "duravo/message.h"

#include <cstddef>
#include <cstdint>

class CZGameObject;

// The controller's flags that the map's refresh reads and clears.
enum class MapScreenFlag { PersonInfo, Tooltip, Selector, MapHover };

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

// Forgets whatever a screen held (the scene unloads: its objects are gone
// with it); no object is touched.
void ForgetMapScreens();

// ---- Building blocks shared by the screens ----

struct QEL_PERS;
struct WeaponItem;
struct vec3_t;

namespace map_screens {

constexpr int32_t kRows = 6;

// A list shown six rows at a time: the row objects (portraits or weapon
// icons), the photo buttons over them, the two arrows and the offset of the
// first entry shown.
struct RowStrip {
    handle_t rows[kRows];
    handle_t buttons[kRows];
    handle_t left;
    handle_t right;
    int32_t offset;
    // The row of a photo button, -1 when it is none of them.
    int32_t RowOf(handle_t button) const;
    // Deletes the rows (DeleteObjectList); buttons and arrows too when
    // `frames`.
    void Delete(bool frames);
    void Forget();
};

// A clone of the scene's pool object into the interface list (a line when
// the scene has none); the object reports to the controller when `owned`.
CZGameObject* Clone(const char* name, bool owned = false);
handle_t CloneHandle(const char* name, bool owned = false);
// Deletes the object (when it still exists) and clears the handle.
void Remove(handle_t& h);
void Place(handle_t h, float x, float y, float z);
// The first text window of the object: text, colour.
void SetText(handle_t h, const char* text);
void SetTextColour(handle_t h, float r, float g, float b);
// The widget reports to the controller's object.
void SetWidgetOwner(handle_t widget);
void HighlightRow(RowStrip& strip, int32_t row); // -1 takes every highlight off
void Unhighlight(handle_t widget);

// The map's strip builders (map_strips.h) over a RowStrip: six photo
// buttons with arrows owned by the controller; the portraits of
// persons[offset ..] of a list of `count`; the icons of items[offset ..] of
// `count` records. Rows are deleted first.
void BuildFrames(RowStrip& s, bool big, bool arrows, float x, float y, float z);
void BuildFaces(RowStrip& s, const int32_t* persons, int32_t count, bool big, float x, float y, float z);
void BuildIcons(RowStrip& s, const WeaponItem* items, int32_t count, bool big, float x, float y, float z);
// Each photo button enabled exactly when its row has an object.
void EnableButtonsByRows(RowStrip& s);
// The arrow rule of a six-row list over `entries`: true when the offset
// moved (the rows are then rebuilt by the caller); `highlight` moves the
// other way when given.
bool StepStrip(RowStrip& s, bool next, int32_t entries, int32_t* highlight);
// The weapon's icon texture "%s_%s" (kind, material), empty for a blank.
void WeaponTexture(const WeaponItem& w, char* out, size_t size);
// "%s %s (%s)": the skill's word for the kind's gender, the kind, the
// material.
void WeaponText(const WeaponItem& w, char* out, size_t size);

// The person card: feeding text, portrait, name; and the four price texts
// "%d - %d" / "%d + %d" when they exist (the hiring screen).
struct PersonCard {
    handle_t feed;
    handle_t portrait;
    handle_t name;
    handle_t prices[4]; // fish, meat, berries, roots
    handle_t bars[4];   // life, stamina, dexterity, mind
    handle_t skills[4]; // hunting, fishing, berrying, rooting
    void Forget();
};
void ShowPersonCard(PersonCard& card, int32_t person, bool subtract, float tribeStrength);
// The four gathering lines of the person; blank without one.
void ShowGatheringSkills(PersonCard& card, int32_t person);
// Bars of (param, second param) at x, y: the "red_line" clone's two planes
// cut to min(v / 100, 1).
void PlaceStatBar(handle_t& bar, int32_t person, float x, float y, int32_t first, int32_t second);
void DeleteCard(PersonCard& card);

// The map controller's object (the owner of the screens' widgets), null
// without a map controller.
CZGameObject* ControllerObject();
void SetFlag(MapScreenFlag f, bool on);
bool GetFlag(MapScreenFlag f);
// The map interface comes back (the controller's OpenMapInterface, which
// sets the active state back to 1; without a controller only the state is
// set) or goes.
void OpenMap();
void CloseMap();

} // namespace map_screens
