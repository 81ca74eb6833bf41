#pragma once
// The global map's screen controller `_qel_global_map`: it sits on the map
// object ("Ground_Map") of the global-map scene, builds the screen on
// EM_CREATE, refreshes it on every EM_TIME (map_refresh.h) and turns the
// player's work with the mouse on the map and on the interface buttons into
// changes of the game state. The map interface (the resource panel with its
// buttons and counters, the cell strip) is built and taken down here; the
// modal screens, the cell clicks and the strips have their own files.
//
// Every scene object the controller keeps is held by handle: one that a
// scene unload deleted is simply gone.

#include "duravo/controller.h"
#include "duravo/handles.h"
#include "game/map/map_cells.h"
#include "game/state/map_records.h"

#include <cstdint>

class CZGameObject;

constexpr int32_t kFigureSlots = 256;

class CZGlobalMap : public CZController {
public:
    CZGlobalMap();
    ~CZGlobalMap() override;
    void HandleMessage(message* m) override;
    CZController* Clone() const override { return nullptr; }
    void Serialize(SerialStream*) override {}

    // The screen's build-up (EM_CREATE).
    void Create();
    // EM_COMMAND from a widget owned by the controller.
    void Command(const message& m);

    // The map interface: the four buttons, the resource and balance icons,
    // the count and balance texts (fish, meat, root, berry order for the
    // icons; the texts as named below), and the cell strip.
    void OpenMapInterface();
    void CloseMapInterface();
    // The escape menu ("menu" button, the menu key): opened once; while one
    // is open (or closing) a further request only logs its name.
    void OpenEscapeMenu();

    // The map interface's objects.
    handle_t menu = kNullHandle, naem = kNullHandle, equip = kNullHandle, shop = kNullHandle;
    handle_t icons[4] = {};          // "fish", "meat", "root", "berry"
    handle_t balance_icons[4] = {};  // "fish_dyn", "meat_dyn", "root_dyn", "berry_dyn"
    handle_t counts[4] = {};         // "fish_count", "meat_count", "berry_count", "root_count"
    handle_t balance_texts[4] = {};  // "meat_dyn_count", "berry_dyn_count", "fish_dyn_count", "root_dyn_count"
    handle_t grass = kNullHandle;
    // The hover marker and the player's totem on the selected cell.
    handle_t hover_marker = kNullHandle;
    handle_t totem = kNullHandle;
    // The tooltip objects under the cursor.
    handle_t cursor = kNullHandle;
    handle_t tip_fone = kNullHandle, common_tip_fone = kNullHandle, tip_text = kNullHandle;
    // Figures of owned cells: campfire and totem slot per cell (-1 none).
    int32_t campfire_index[kMapSize][kMapSize];
    int32_t totem_index[kMapSize][kMapSize];
    handle_t campfires[kFigureSlots] = {};
    handle_t totems[kFigureSlots] = {};
    int32_t last_campfire = 0;
    int32_t last_totem = 0;
    // Flags the refresh reads and clears.
    uint8_t person_info_flag = 0;
    uint8_t tooltip_flag = 0;
    uint8_t selector_flag = 0;
    uint8_t map_hover_flag = 0;
    // Frame milliseconds not yet spent on world steps.
    int32_t step_accumulator = 0;
    // What the cell clicks work on.
    MapCellsHost cells;
};

// The controller of the loaded map scene (the one made last), null without
// one. The map's screens (person_screens.h) report to it.
CZGlobalMap* CurrentGlobalMap();
CZController* MakeGlobalMapController(CZGameObject* owner, const char* scriptName);

// Screen globals (not saved): the cell of the last left click, the
// cell-strip-shown byte, the list that holds the highlighted row and that
// row.
struct GlobalMapScreen {
    MapCell last_click = {-1, -1};
    uint8_t strip_shown = 0;
    int32_t highlight_kind = 0;
    int32_t highlighted_row = -1;
};
GlobalMapScreen& MapScreenGlobals();

// The weapon materials the controller names: {id, name}.
struct WeaponMaterialName {
    int32_t id;
    char name[32];
};
extern WeaponMaterialName g_WeaponMaterialNames[7];
