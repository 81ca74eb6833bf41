#pragma once
// The global map's portrait strips and person lists: rows of photo frames
// (with scroll arrows), composed faces and weapon icons cloned from the
// scene's pool into the interface list, the queries that list persons of a
// cell, the hire pool or the tribe, and the widget commands the screens post
// (enable, highlight, owner). Every screen of the map builds its rows with
// these; the cell strip of the map interface (the persons staying in the
// selected cell) is kept here too.
//
// Strip objects are held as handles: a row deleted by a scene unload is
// simply gone, never touched again.

#include "core/handles.h"
#include "core/maths.h"
#include "game/state/weapon_item.h"

#include <cstdint>

class CZGameObject;

// ---- widget commands ---------------------------------------------------------------

// EM_COMMAND lparam 17, rparam the flag: the widget enables or disables itself.
void SetWidgetEnabled(CZGameObject* widget, int32_t flag);
void SetWidgetEnabled(handle_t widget, int32_t flag);
// EM_COMMAND lparam 1 with the owner object: the widget reports its events to
// the owner's controller.
void SetWidgetOwner(CZGameObject* widget, CZGameObject* owner);
// EM_COMMAND lparam 5 to `count` buttons (six on the screens' lists, eight
// on the cell strip): rparam 1 for the one at `index`, 0 for the others.
void HighlightStripButton(const handle_t* buttons, int32_t index, int32_t count = 6);

// ---- strips ---------------------------------------------------------------------

// `count` photo frames from `position` (128 apart when big, else 96), each a
// clone of "fotoplane%d[_big][_button]" with a random style 1..5, owned by
// `owner`; with arrows also "l_arrow[_big]" one step to the left and
// "r_arrow[_big]" one step right of the last frame. What the arrays held is
// deleted first. Arrow handles may be null when arrows is false.
void BuildPhotoStrip(int32_t count, handle_t* objects, bool big, bool button, bool arrows, handle_t* leftArrow,
                     handle_t* rightArrow, const vec3_t& position, CZGameObject* owner);
// Faces of persons[first .. first + count) (entries of -1 skipped): clones of
// "fotorobot_female" or "fotorobot_male" with the person's face code, 107 or
// 75 units square, (size + 21) apart from position + (4, 16).
void BuildFaceStrip(int32_t count, int32_t first, handle_t* faces, const int32_t* persons, bool big,
                    const vec3_t& position);
// Icons of items[first ..] up to the first empty item (type -1): windows
// with the texture "%s_%s" (weapon kind, material), not selectable; an item
// without a material (-1) gets a window without a texture. Returns the
// number built.
int32_t BuildItemStrip(const WeaponItem* items, int32_t count, int32_t first, handle_t* objects, bool big,
                       const vec3_t& position);
// Deletes each object held (and the arrows) and clears the handles.
void DeleteStripWithArrows(int32_t count, handle_t* objects, handle_t* leftArrow, handle_t* rightArrow);
void DeleteObjectList(int32_t count, handle_t* objects);

// ---- person lists ---------------------------------------------------------------

// Used person records in cell (x, y) that are not travelling.
int32_t CountPersonsInCell(int32_t x, int32_t y);
// Appends person indices from list[start], in index order, up to `capacity`
// entries in all: mode 0 the persons staying in the selected cell, 1 the hire
// pool (cell (-1, -1)), 2 the persons chosen for hire (cell (-1, 0)), 3 the
// playable brood. Returns the new end.
int32_t CollectPersons(int32_t* list, int32_t capacity, int32_t start, int32_t mode);
// Persons in cell (-1, -1).
int32_t CountHirePool();
// Moves the later entries down one place; entry count - 1 becomes -1.
void RemoveListEntry(int32_t* list, int32_t count, int32_t index);
// The same on weapon items, the last one filled with 0xFF bytes.
void RemoveItemEntry(WeaponItem* items, int32_t count, int32_t index);

// ---- the cell strip of the map interface -------------------------------------------

constexpr int32_t kCellStripCapacity = 32;
constexpr int32_t kCellStripShown = 8;

struct CellStrip {
    int32_t count = 0;                     // persons staying in the selected cell
    int32_t persons[kCellStripCapacity];   // -1 filled
    uint8_t selected[kCellStripCapacity] = {};
    handle_t buttons[kCellStripShown] = {};
    handle_t faces[kCellStripShown] = {};
    handle_t left = kNullHandle, right = kNullHandle;
    int32_t offset = 0; // first person shown
    int32_t shown = 0;  // at most 8

    CellStrip();
};
CellStrip& MapCellStrip();

// Left x of a strip of n frames of 96 units centred on the screen.
int32_t CellStripLeft(int32_t n);
// The strip of the persons staying in the selected cell (the callers pass
// the selected cell): faces at (x0 + 7, 658, 0), photo buttons at (x0, 668, 1)
// owned by `owner`, arrows when more than 8 stay there.
void ShowCellPersons(int32_t x, int32_t y, CZGameObject* owner);
// Rebuilds the n faces of the cell strip from its offset.
void RebuildCellStripFaces();
