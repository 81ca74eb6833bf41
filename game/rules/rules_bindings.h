#pragma once
// The game rules' part of the program: the reader of "params.xml" as the
// renderer's start-up step, the arena start and new-game preparation for the
// game state, and the script functions GAMESTATE.StartArena, Character,
// SetPlayableBrood and the profile functions (they replace the script host's
// stand-ins of the same names).

void RegisterGameRulesBindings();
// Installs all of the above; called in main before the window opens.
void InstallGameRules();
