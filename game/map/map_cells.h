#pragma once
// The mouse over the global map: the hover marker that follows the pointer,
// the left click that selects a cell and shows what it holds, the right
// click that sends the current party there, and the cell strip's photo
// buttons and arrows through which the player puts a party together.
//
// The map's screen controller owns the objects and flags these work on and
// lends them through MapCellsHost; the parties are the game state's.

#include "core/handles.h"
#include "duravo/message.h"
#include "game/state/map_records.h"

#include <cstdint>
#include <string>

class CZGameObject;

struct MapCellsHost {
    // The controller's object: widgets cloned here report to it.
    CZGameObject* owner = nullptr;
    // "Quick_Selector" (two children: passable, impassable) and the player's
    // totem on the selected cell.
    handle_t* hoverMarker = nullptr;
    handle_t* totem = nullptr;
    // The map interface's `equip` button (cloned and deleted here).
    handle_t* equip = nullptr;
    uint8_t* personInfoFlag = nullptr;
    uint8_t* mapHoverFlag = nullptr;
    // Screen globals: the cell of the last left click, the cell-strip-shown
    // byte, the kind of list holding the highlighted row and that row.
    MapCell* lastClick = nullptr;
    uint8_t* stripShown = nullptr;
    int32_t* highlightKind = nullptr;
    int32_t* highlightedRow = nullptr;
};

// Whether a cell centre lies inside the map's bounds (-3173..3189 in x,
// -3187..3174 in y).
bool MapPointInBounds(float x, float y);

// EM_MOUSEOVER over the map at hit point (px, py, pz): marker, flags, and the
// right and left button released in this frame (keys / prevkeys 0xF1, 0xF0).
void MapMouseOver(MapCellsHost& host, float px, float py, float pz);
// The two clicks on cell (x, y) (MapMouseOver calls them; tests call them
// directly). pz is the hit point's height.
void MapRightClick(MapCellsHost& host, int32_t x, int32_t y);
void MapLeftClick(MapCellsHost& host, int32_t x, int32_t y, float pz);

// The cell strip rebuilt for the selected cell after an order; a cell left
// empty gets its equipment flag (entry x x 16 + y).
void RebuildStripAfterOrder(MapCellsHost& host);

// The text a left click shows for cell (x, y) (Windows-1251).
std::string CellInfoText(int32_t x, int32_t y);
// The expected half-day catch of a resource (0 fish, 1 meat, 2 berries,
// 3 roots) by the playable brood's persons standing in the cell, each
// person's share capped at 25.
int32_t ExpectedCatch(int32_t x, int32_t y, int32_t resource);

// An EM_COMMAND of the cell strip (a photo button clicked, an arrow): true
// when the widget is one of the strip's.
bool HandleCellStripCommand(MapCellsHost& host, const message& m);
