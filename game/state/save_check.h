#pragma once
// The check of a game-state block read from a save, made before it replaces
// the running game's block, and of the running block before it is written:
// every count lies within its table, every cell on the map, every person
// record is free or a person the game could have made, the stocks and the
// persons' numbers are finite and within their bounds, the events and the
// queue name what the game knows by plain names (never a path), the parties
// hold persons, only an ended campaign is won and only with persons of the
// player's tribe left, and the profile is the one whose folder holds the
// save. A save the game wrote always passes; a damaged one names its first
// bad field.

#include <string>
#include <string_view>

struct CZGameState;

// The first field that holds a value no game writes, as a phrase for the
// log ("playable brood is -1, not in 0..4"); empty when the block is sound.
// Fields are taken in block order, but the person table after the person
// count that bounds it. `profile` is the profile whose folder the block was
// found in (or is to be written to).
std::string FirstBadSaveField(const CZGameState& block, std::string_view profile);
