/*
 * Registers the global map's controller maker and its console variable. It then points the battle
 * ports and game services hooks at the map's event, outcome and strip-reset functions.
 */
#include "game/map/map_install.h"

#include "core/console.h"
#include "duravo/controller.h"
#include "game/battle/map_ports.h"
#include "game/map/campaign_outcome.h"
#include "game/map/game_events.h"
#include "game/map/global_map.h"
#include "game/map/parties.h"
#include "game/state/game_state.h"

void InstallGlobalMap()
{
    RegisterControllerMaker("_qel_global_map", &MakeGlobalMapController);
    // The variable is added only when it is absent, so installing twice keeps its value.
    if (!g_Console.FindVar("m_showenemy"))
        g_Console.AddFloatVar("m_showenemy", 0.0f, "show the enemy's camps on the global map");
    MapPorts().placeGameEvent = &PlaceGameEvent;
    GameServices().checkGameOutcome = &CheckGameOutcome;
    GameServices().clearCellStripShown = [] { MapScreenGlobals().strip_shown = 0; };
}
