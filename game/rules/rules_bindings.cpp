/*
 * Connects the game rules to the script host and the game state. RegisterGameRulesBindings
 * publishes the GAMESTATE script functions, each a thin wrapper over a rules or profile function
 * that ignores its leading scAddr. InstallGameRules installs the params reader, fills the game
 * state's service hooks and defers script registration to AddScriptBindingsHook. Profile names
 * reach scripts through one reused buffer in script memory.
 */
#include "game/rules/rules_bindings.h"

#include "core/log.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/scapi.h"
#include "game/rules/arena_state.h"
#include "game/rules/levels.h"
#include "game/rules/params_reader.h"
#include "game/rules/profiles.h"
#include "game/state/game_state.h"

#include <cstddef>
#include <cstring>

namespace {

// Forwards the four numbers unchanged.
bool GS_StartArena(scAddr, int32_t id, int32_t x, int32_t y, int32_t unused) { return StartArena(id, x, y, unused); }

// The address of a person record inside the block; null (logged) outside
// the table.
scAddr GS_Character(scAddr, int32_t index)
{
    const uint32_t block = GameStateAddress();
    // The address is the block base plus the offset of m_pers plus index times the record size, so
    // index 2 gives offsetof(m_pers) + 2 * sizeof(QEL_PERS). An unmapped block (address 0) is
    // refused and logged with the same message.
    if (index < 0 || index >= CHARACTERS_MAX || !block) {
        WriteLogParams("GAMESTATE.Character: no person record %d", index);
        return {};
    }
    return {block + uint32_t(offsetof(CZGameState, m_pers) + size_t(index) * sizeof(QEL_PERS))};
}

void GS_SetPlayableBrood(scAddr, int32_t brood) { GameState().m_playable_brood = brood; }

// The listing's name handed to the script in a buffer of script memory of
// its own (a script may keep the pointer until the next call).
scAddr GS_GetNextProfileName(scAddr)
{
    // The buffer persists across calls; it is allocated once and again only when scArenaPtr no
    // longer maps kProfileNameSize bytes at it.
    static uint32_t buffer = 0;
    const char* name = GetNextProfileName();
    // The end of the listing returns a null address and leaves the buffer untouched; the next call
    // starts the listing again.
    if (!name)
        return {};
    if (!buffer || !scArenaPtr(buffer, kProfileNameSize))
        buffer = scArenaAlloc(kProfileNameSize);
    uint8_t* p = buffer ? scArenaPtr(buffer, kProfileNameSize) : nullptr;
    if (!p)
        return {};
    // Zeroing and then copying at most kProfileNameSize - 1 bytes keeps the script's copy
    // terminated.
    std::memset(p, 0, kProfileNameSize);
    std::memcpy(p, name, strnlen(name, kProfileNameSize - 1));
    return {buffer};
}

bool GS_FindProfile(scAddr, const char* name) { return FindProfile(name); }
void GS_SetCurrentProfile(scAddr, const char* name) { SetCurrentProfile(name); }
bool GS_IsCurrentProfile(scAddr) { return IsCurrentProfile(); }
void GS_DeleteProfile(scAddr, const char* name) { DeleteProfile(name); }
bool GS_CreateNewProfile(scAddr, const char* name) { return CreateNewProfile(name); }

} // namespace

void RegisterGameRulesBindings()
{
    scAdd_External_Symbol("GAMESTATE.StartArena", &GS_StartArena);
    scAdd_External_Symbol("GAMESTATE.Character", &GS_Character);
    scAdd_External_Symbol("GAMESTATE.SetPlayableBrood", &GS_SetPlayableBrood);
    scAdd_External_Symbol("GAMESTATE.GetNextProfileName", &GS_GetNextProfileName);
    scAdd_External_Symbol("GAMESTATE.FindProfile", &GS_FindProfile);
    scAdd_External_Symbol("GAMESTATE.SetCurrentProfile", &GS_SetCurrentProfile);
    scAdd_External_Symbol("GAMESTATE.IsCurrentProfile", &GS_IsCurrentProfile);
    scAdd_External_Symbol("GAMESTATE.DeleteProfile", &GS_DeleteProfile);
    scAdd_External_Symbol("GAMESTATE.CreateNewProfile", &GS_CreateNewProfile);
}

void InstallGameRules()
{
    InstallGameParamsReader();
    GameStateServices& services = GameServices();
    services.startArena = [](int32_t id, int32_t x, int32_t y, int32_t unused) { return StartArena(id, x, y, unused); };
    services.prepareNewGameArena = &PrepareNewGameArena;
    // Without an arena state the drop factor is 100.
    services.arenaDropFactor = [] {
        const CZArenaState* arena = ArenaState();
        return arena ? arena->m_story.drop_factor : 100;
    };
    // Registration runs later through the hook; InstallGameRules itself registers nothing.
    AddScriptBindingsHook(&RegisterGameRulesBindings);
}
