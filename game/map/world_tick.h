#pragma once
// The world tick: one game minute of the campaign while the global map is
// shown. It runs the front record of the event queue (a lesson or a battle),
// keeps the scheduled game events on and off the map, advances the clock and
// the time of day, renews the hire pool and the weapons on offer every two
// days, gathers, feeds and regrows resources every twelve hours, moves the
// player's parties and reports the caves that have come into view. The new
// minute's hour goes to the scene's light (CAMERA_SetHour).
//
// The steps are also callable one by one (the tests and the benchmark do).

#include <cstdint>

struct CZGameState;

// One tick (a game minute). Nothing happens outside active state 1.
void UpdateGameWorld();

// The half-day work, in the tick's order.
// Each cell's half-day rate of every resource = amount x 0.0095.
void UpdateResourceRates(CZGameState& gs);
// The playable brood's persons staying in their cells gather: each resource
// min(rate x the type's factor, 25) into the stock and the total; the cell
// loses the whole part of it.
void GatherResources(CZGameState& gs);
// The playable brood eats; "hungry" and the stock lessons are queued.
void FeedTribe(CZGameState& gs);
// Logistic regrowth of every cell's resources (2.4 % of the amount scaled by
// what the level still has room for, plus 10). A resource whose level has
// no population grows by the 10 alone. Returns the number of such resources.
int32_t RegrowCells(CZGameState& gs);
// One regrowth of one amount against its population (the formula above).
int32_t RegrowAmount(int32_t amount, int32_t population);
// The caves of the other tribes that came into view: lesson 15 and
// "see_cave_*" once per cave.
void RevealCaves(CZGameState& gs);

// The persons without a cell are replaced by seven new ones (types 0..7).
void RefreshHirePool();
// The first ten weapons of the shop are replaced by ten random ones that
// the permission table allows.
void RestockWeapons();
// 1.0 per living person of the playable brood plus 0.05 per weapon it holds.
float GetTribeStrength();
// Whether the restock may make a weapon of that type and material.
bool RestockAllows(int32_t type, int32_t material);
