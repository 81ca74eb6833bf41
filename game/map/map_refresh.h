#pragma once
// The global map's per-frame refresh: cursor and keyboard shortcuts, the
// hover hints of the screens, the world steps (one per 18 ms of game time:
// cell owners, the world tick, the dolmens), the stock counters, and the
// campfires, totems and fences of owned cells.

#include "core/maths.h"

#include <cstdint>

class CZGameObject;
class CZGlobalMap;

constexpr int32_t kWorldStepMs = 18;

// Adds the frame's milliseconds to the accumulator and takes the steps due:
// while it holds more than 18, 18 are spent on a step. Returns the number.
int32_t TakeWorldSteps(int32_t& accumulator, int32_t frameMs);

// One world step: cell owners, the world tick, the dolmens shown by their
// flags.
void WorldStep();

// The cell owner table of this step and the capture of the other tribes'
// caves.
void UpdateCellOwners();
// The fence around the player's land: "zabor*" objects rebuilt.
void BuildTerritoryFences();
// Five fence pieces "zabor_00".."zabor_04" from the ground under `start`,
// `step` apart; relative to the parent when there is one.
void PlaceFenceRow(const vec3_t& start, const vec3_t& step, CZGameObject* parent);

// The refresh of one EM_TIME.
void RefreshGlobalMap(CZGlobalMap& map);

// The interface cursor position the hover tests read.
struct MapCursor {
    float x = 0.0f;
    float y = 0.0f;
};
MapCursor& MapCursorPosition();
