#pragma once
// Plugs the tooltip and tutorial services into the engine: the `_tooltips`
// and `_tutorial` controllers with the controller factory, and the script
// functions `Tutorial` and `MakeAvailTutorial` (with `FindTooltip`,
// `ShowTooltipAt` and `HideTooltip`, which the sample menu imports itself)
// through the script host's registration hook.
void RegisterTutorialControllers();
void RegisterTutorialBindings();
void InstallTutorials();
