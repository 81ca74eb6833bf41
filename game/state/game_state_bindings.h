#pragma once
// The game state's script functions: the `gamestate` variable (the block's
// own address), GAMESTATE.ClearState, NewGame, SetActiveState and
// GetActiveState, and QEL_PERS.GetFaceCode. They replace the script host's
// stand-ins of the same names (a later registration of a name wins).
void RegisterGameStateBindings();
// Makes every registration of the script host's bindings end with these.
void InstallGameStateBindings();
