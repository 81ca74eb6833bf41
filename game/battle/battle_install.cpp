/*
 * Hooks the battle into the engine. InstallBattle registers the controller makers under the names
 * scenes use and installs the arena input. Script symbols are not registered here: they are handed
 * over as a hook, so AddBattleLogMessage and the arena build's bindings are added only when the
 * script bindings themselves are registered.
 */
#include "duravo/controller.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "game/battle/animal_controller.h"
#include "game/battle/arena_build.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_input.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/creature_upkeep.h"
#include "game/battle/magic.h"
#include "game/battle/human_controller.h"
#include "game/battle/missile_controller.h"
#include "game/battle/perception.h"

namespace {

// AddBattleLogMessage (kind, first person, second person, value) on the
// current arena interface: 0 written, 1 dropped or no interface.
int32_t ScriptAddBattleLogMessage(int32_t kind, int32_t first, int32_t second, float value)
{
    // Returns AddBattleLog's result unchanged, so scripts see the same 0 or 1.
    return AddBattleLog(kind, first, second, value);
}

} // namespace

void RegisterBattleControllers()
{
    RegisterControllerMaker("_qel_arena_interface", &MakeArenaInterface);
    RegisterMagicControllers();
    RegisterControllerMaker("_qel_arrow", &MakeArrowController);
    RegisterHumanControllers();
    RegisterControllerMaker("_qel_animal", &MakeAnimalController);
}

void RegisterBattleBindings()
{
    scAdd_External_Symbol("AddBattleLogMessage", &ScriptAddBattleLogMessage);
    RegisterArenaBuildBindings();
}

void InstallBattle()
{
    RegisterBattleControllers();
    RegisterArenaInput();
    // Only the hook is stored here; RegisterBattleBindings runs later, with the rest of the script
    // bindings.
    AddScriptBindingsHook(&RegisterBattleBindings);
}
