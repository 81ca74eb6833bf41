#pragma once
// The player's selection in a battle and the orders given over the ground.
//
// The selection is the list of creature indices in battle_types.h
// (g_SelectedCreatures, g_SelectedCount), in selection order: the first
// entry is the creature the arena interface shows as its focus. Creatures
// are addressed by their index in the creature table or by their
// controller; a controller that is in no record of the table stands for no
// creature.
//
// GroundMouseOver is the script function the arena ground's script calls
// while the cursor is over the ground: a fresh ALT_ACTION press (or ACTION
// in point mode) sends every selected creature to the point with a move
// order of range 100; a point outside the arena grid sends each of them to
// its own nearest exit and, when all of them stand near the edge, asks the
// player whether to leave the arena.
//
// Robustness: the selection list has kSelectionCapacity entries; adding or
// toggling past it is refused with a log line (the table holds more
// creatures than that).

#include "core/maths.h"
#include "game/battle/battle_types.h"

#include <cstdint>

class CZController;
class CZCreatureController;

// Range of the move orders given over the ground.
constexpr float kGroundOrderRange = 100.0f;

// The removal of an index (the last entry takes its place); appended when
// not selected. 1, or -1 when the list is full (logged).
int32_t ToggleCreatureSelection(int32_t creature);
// Removes the controller's creature and moves the interface's focus to the
// new first entry (null when none is left); the position it had, -1 for
// null or a creature that is not selected.
int32_t RemoveCreatureFromSelection(CZController* creature);
// The selection becomes that creature alone and it becomes the focus; 0,
// -1 for null or a controller of no creature.
int32_t SelectSingleCreature(CZController* creature);
// Appends the creature (a second copy when it is already selected) and
// makes it the focus; 0, -1 for null, a controller of no creature or a full
// list (logged).
int32_t AddCreatureToSelection(CZController* creature);
// Position of the controller's creature in the selection; -1 when absent.
int32_t FindSelectedCreatureObject(const CZController* creature);
// Position of the creature index in the selection; -1 when absent.
int32_t FindSelectedCreature(int32_t creature);
// The mode of the first selected creature's current order when every
// selected creature's order has that mode; -1 otherwise or when empty.
int32_t GetSelectionOrderMode();
// 0 when the selected creatures share one order (same kind; move orders
// the same point; follow and attack orders the same target), -1 when they
// do not or nothing is selected.
int32_t SelectionHasCommonOrder();
// Writes, in table order, every creature of a player's group, playable and
// living, whose screen position lies in xmin..xmax, ymin..ymax (inclusive);
// at most `capacity` of them. The count; 0 for a null output.
int32_t CollectCreaturesInScreenRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* out,
                                     int32_t capacity = kCreatureCapacity);
// Every living creature of the player's groups that follows or attacks a
// creature nobody of the player notices any more stops.
void CancelOrdersOnHiddenTargets();
// The ground point under the cursor (see above).
void GroundMouseOver(vec3_t position);

// The selection's helpers.
// Whether the creature is on the field and its person's life is above 0.
bool IsCreatureLiving(int32_t creature);
// The creature controller of a selected entry; null when it has none.
CZCreatureController* SelectedController(int32_t position);
// The interface's focus becomes the first selected creature (null when the
// selection is empty); no interface: nothing.
void FocusFirstSelected();
// The selection count kept within the list.
int32_t SelectionCount();

// Forgets the remembered key states of GroundMouseOver (tests).
void ResetGroundInput();
