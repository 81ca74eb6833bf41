/*
 * Publishes the game-state block to scripts as the `gamestate` variable plus five host functions,
 * four of which forward to GameState(); InstallGameStateBindings hooks RegisterGameStateBindings
 * into the script host's binding registration.
 */
#include "game/state/game_state_bindings.h"

#include "duravo/script_bindings.h"
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/scapi.h"
#include "game/state/game_state.h"

namespace {

void GS_ClearState(scAddr) { GameState().ClearState(); }
bool GS_NewGame(scAddr) { return GameState().NewGame(); }
void GS_SetActiveState(scAddr, int32_t n) { GameState().SetActiveState(n); }
int32_t GS_GetActiveState(scAddr) { return GameState().GetActiveState(); }

// The face codes are the first field of the record the script holds.
scAddr PERS_GetFaceCode(scAddr self)
{
    // The address is accepted only when the arena holds all kFaceCodeCount 32-bit codes from it;
    // the record's own address then serves as the codes' address.
    if (!scArenaPtr(self.address, uint32_t(sizeof(int32_t) * kFaceCodeCount))) {
        ScriptHostError("Invalid object in call of host function `QEL_PERS.GetFaceCode'!\n");
        return {};
    }
    return self;
}

} // namespace

void InstallGameStateBindings() { AddScriptBindingsHook(&RegisterGameStateBindings); }

void RegisterGameStateBindings()
{
    const uint32_t address = GameStateAddress();
    // With a zero address only the variable is left out; the functions are still registered.
    if (address)
        scAdd_External_Variable("gamestate", address);
    scAdd_External_Symbol("GAMESTATE.ClearState", &GS_ClearState);
    scAdd_External_Symbol("GAMESTATE.NewGame", &GS_NewGame);
    scAdd_External_Symbol("GAMESTATE.SetActiveState", &GS_SetActiveState);
    scAdd_External_Symbol("GAMESTATE.GetActiveState", &GS_GetActiveState);
    scAdd_External_Symbol("QEL_PERS.GetFaceCode", &PERS_GetFaceCode);
}
