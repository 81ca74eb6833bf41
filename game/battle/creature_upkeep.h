#pragma once
// The arena's per-frame work over all creatures of the battle: the movement
// driver with the reservation of path destinations, the stamina cost of
// moving, and the training of fighters by activity (each gain of a whole
// point is told in the battle log). The arena interface runs them every
// frame, with perception, through CreatureUpkeep.

#include <cstdint>

class CZArenaInterface;

// Moves every living creature along its path and reserves the destinations
// in the arena grid's agent table (nothing while the game speed is 0).
void UpdateCreatureMovement();
// Weariness from the movement state, kept within 0 .. 1 (nothing while the
// game speed is 0).
void ApplyMovementStaminaCosts();
// Training by the second of game time; returns 0.
int32_t TrainArenaParams();

// The whole per-frame upkeep in its order: training, perception, hidden
// targets, movement, stamina (the interface steps the magics after it).
void CreatureUpkeep(CZArenaInterface& iface);

// Forgets the training clock (a new battle, tests).
void ResetCreatureUpkeep();
