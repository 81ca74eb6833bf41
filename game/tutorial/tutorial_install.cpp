/*
 * Connects the tutorial and tooltip services to the engine. InstallTutorials registers both
 * controller makers at once and gives RegisterTutorialBindings to the script host's hook, which
 * adds five script functions that pass straight through to the service calls.
 */
#include "game/tutorial/tutorial_install.h"

#include "duravo/controller.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"

namespace {

bool ScriptTutorial(int32_t n) { return Tutorial(n); }
void ScriptMakeAvailTutorial(int32_t n) { MakeAvailTutorial(n); }
int32_t ScriptFindTooltip(const char* name) { return FindTooltip(name); }
void ScriptShowTooltipAt(int32_t index, int32_t x, int32_t y, int32_t delay)
{
    // A negative script delay is clamped to 0 so it cannot wrap to a huge unsigned wait; for
    // example -5 becomes 0 and 300 stays 300.
    ShowTooltipAt(index, x, y, delay < 0 ? 0u : uint32_t(delay));
}
void ScriptHideTooltip() { HideTooltip(); }

} // namespace

void RegisterTutorialControllers()
{
    RegisterControllerMaker("_tutorial", &MakeTutorialController);
    RegisterControllerMaker("_tooltips", &MakeTooltipsController);
}

void RegisterTutorialBindings()
{
    scAdd_External_Symbol("Tutorial", &ScriptTutorial);
    scAdd_External_Symbol("MakeAvailTutorial", &ScriptMakeAvailTutorial);
    scAdd_External_Symbol("FindTooltip", &ScriptFindTooltip);
    scAdd_External_Symbol("ShowTooltipAt", &ScriptShowTooltipAt);
    scAdd_External_Symbol("HideTooltip", &ScriptHideTooltip);
}

void InstallTutorials()
{
    RegisterTutorialControllers();
    AddScriptBindingsHook(&RegisterTutorialBindings);
}
