#pragma once
// The check of a game-state block read from a save, made before it replaces
// the running game's block: every count lies within its table, every cell on
// the map, the playable brood is a tribe, the active state one the game
// sets, the clocks real dates. A save the game wrote always passes; a
// damaged one names its first bad field.

#include <string>

struct CZGameState;

// The first field, in block order, that holds a value no game writes, as a
// phrase for the log ("playable brood is -1, not in 0..4"); empty when the
// block is sound.
std::string FirstBadSaveField(const CZGameState& block);
