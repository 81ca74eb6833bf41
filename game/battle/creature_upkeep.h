#pragma once
// The arena's per-frame work over all creatures of the battle: the movement
// driver with the reservation of path destinations, the stamina cost of
// moving, and the training of fighters by activity (each gain of a whole
// point is told in the battle log). The arena interface runs them every
// frame, with perception, through CreatureUpkeep.

#include <cstdint>
#include <functional>

class CZArenaInterface;
class CZController;
struct vec3_t;

// What the upkeep needs of code that lives beside it. Each hook is optional:
// without it that step does nothing.
struct CreatureUpkeepServices {
    // Perception of enemies, and orders on targets that went out of sight.
    std::function<void()> updateEnemyVisibility;
    std::function<void()> cancelOrdersOnHiddenTargets;
    // A creature controller's path-following step and position step.
    std::function<void(CZController*)> followPath;
    std::function<void(CZController*)> stepPosition;
    // The last point of a controller's path; false when it has none.
    std::function<bool(CZController*, vec3_t&)> pathDestination;
};
CreatureUpkeepServices& CreatureUpkeepHooks();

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

// Plugs CreatureUpkeep into the arena interface.
void RegisterCreatureUpkeep();
