#pragma once
// The check of a game-state block read from a save, made before it replaces
// the running game's block, and of the running block before it is written.
// It bounds a field only by what loading it safely needs, and by what the
// game may write under the loaded rules: every count lies within its table,
// every cell on the map, every index of a rules table (weapon type,
// material, assemble skill, person type, feeding level) within the loaded
// rules' records or the range the game writes whatever the rules hold
// (fixed_indexes.h), whichever reaches further, never beyond the table's
// capacity; every person record is free or a person the game could have
// made; the stocks, the persons' and the weapons' numbers are finite and
// within what the game keeps (kLargestKeptNumber), a number of the rules
// finite; the events are the rules' events (whose names the rules reader
// keeps within the base folder), each marker (only looked up as an object's
// name) a plain name or one of the rules', each territory (only compared
// with level ids) a level of the map or one the rules name; the queue holds
// only names the game queues (the rules' events, their "_lost" names and the
// fixed names of queued_names.h); the parties hold persons; a campaign is
// won or lost only as the game ends one (won once nobody of another tribe is
// left; lost once nobody of the player's tribe is left or its home cave is
// taken); and the profile is the one whose folder holds the save. A save the
// game wrote always passes, whatever rules the reader took; a damaged one
// names its first bad field. A name that is neither the game's nor plain is
// named as "not a plain name".

#include <string>
#include <string_view>

struct CZGameState;

// The first field that holds a value no game writes, as a phrase for the
// log ("playable brood is -1, not in 0..4"); empty when the block is sound.
// Fields are taken in block order, but the person table after the person
// count that bounds it. `profile` is the profile whose folder the block was
// found in (or is to be written to).
std::string FirstBadSaveField(const CZGameState& block, std::string_view profile);
