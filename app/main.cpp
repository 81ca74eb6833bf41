// Process entry: builds the engine's long-lived objects in the order the
// engine depends on, runs the shell, and tears them down in reverse.

#include "app/leak_check.h"
#include "app/shell.h"
#include "core/console.h"
#include "duravo/native_controllers.h"
#include "duravo/scene.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/map/map_install.h"
#include "game/path/path_grids.h"
#include "game/rules/rules_bindings.h"
#include "game/state/game_state.h"
#include "game/state/game_state_bindings.h"
#include "game/state/save_game.h"
#include "game/tutorial/tutorial_install.h"
#include "sound/sound_system.h"

#include <string>

int main(int argc, char** argv)
{
    // The command line as one text, without the program name.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    // 1. The console with every command and variable.
    g_Console.Construct();
    // 2. The scene: reads "qel.cfg" and moves into `base_dir`.
    ConstructScene();
    // 3. The game state, inside `base_dir` (it loads the global map's path
    // grid), and the save games it feeds.
    GameServices().loadGlobalPathGrid = LoadGlobalMapPathGrid;
    ConstructGameState();
    InstallSaveGames();
    InstallGameStateBindings();
    // Tooltips and lessons: their controllers and script functions.
    InstallTutorials();
    // The rules (read at the renderer's start-up), the arena start, the
    // profiles and their script functions.
    InstallGameRules();
    // The arena interface and the battle log's script function.
    InstallBattle();
    // No save while a battle runs: its state is in the arena, not the block.
    SetBattleRunningTest([] { return g_arena_interface != nullptr; });
    // The global map screen, its world tick and its screens.
    InstallGlobalMap();
    // The camera controllers read the game's active state and the arena
    // grid's walkable area.
    ControllerServices().activeState = [] { return GameState().GetActiveState(); };
    ControllerServices().walkableArea = [](vec3_t& origin, vec3_t& size) {
        const CZPathGrid& grid = ArenaPathGrid();
        if (grid.CellCount() == 0)
            return false;
        origin = grid.Origin();
        size = grid.Extent();
        return true;
    };

    const int exitCode = WinMain(commandLine.c_str());

    // Reverse order. The sound system goes with the scene; the console's
    // teardown writes "qel.cfg" back last, on every way out.
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
    DestructScene();
    g_Console.Destruct(ShouldWriteConfigAtExit());
    FinishShutdown();
    return CheckLeaksAtEnd(exitCode);
}
