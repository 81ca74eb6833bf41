#pragma once
// The check of a game-state block read from a save, made before it replaces
// the running game's block, and of the running block before it is written.
// It bounds a field only by what loading and playing it safely needs,
// whatever rules are loaded, so a save made under one params.xml loads under
// any other: every count and index lies within the table it indexes (a rules
// table's capacity, not the loaded rules' count: a record the rules lack
// reads as an empty or stand-in one), every cell on the map, every event's
// name (its story file's) inside the game's folder, every number finite and
// within +-kLargestKeptNumber (the bound every write of the game keeps
// through KeptNumber, rules.h: it keeps each number the screens show
// meaningful, and lets a write saturate where a sum or a product of finite
// numbers could be infinite), every date of the calendar; and the parties
// hold persons, a campaign is won or lost only as the game ends one, and the
// profile is the one whose folder holds the save. Beside each bound the
// code says why it is needed. A save the game wrote always passes; a
// damaged one names its first bad field.

#include <string>
#include <string_view>

struct CZGameState;

// The first field that holds a value no game writes, as a phrase for the
// log ("playable brood is -1, not in 0..4"); empty when the block is sound.
// Fields are taken in block order, but the person table after the person
// count that bounds it. `profile` is the profile whose folder the block was
// found in (or is to be written to).
std::string FirstBadSaveField(const CZGameState& block, std::string_view profile);

// The check's phrase for a block that names the profile `own` but was found
// in (or is to go to) the folder of `folder`; empty when they are one.
std::string OtherProfileField(std::string_view own, std::string_view folder);
