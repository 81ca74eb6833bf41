// Process entry: builds the engine's long-lived objects in the order the
// engine depends on, runs the shell, and tears them down in reverse.

#include "core/leak_check.h"
#include "app/shell.h"
#include "core/config_file.h"
#include "core/console.h"
#include "duravo/animation/animation.h"
#include "duravo/elements/ground_effects.h"
#include "duravo/models/models.h"
#include "duravo/native_controllers.h"
#include "duravo/physics/physics_world.h"
#include "duravo/player/tps_player.h"
#include "duravo/scene.h"
#include "duravo/scvr/src/vcpu.h"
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

#include <csignal>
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

    // 0. A reader of the game's output that goes away (a pipe into a pager
    // or `head`, a log tool that quits, "log.out" linked to /dev/stdout)
    // ends no more than that reader's lines: writes to it fail with EPIPE,
    // rather than SIGPIPE ending the game. Programs the game starts get the
    // signal's default back (platform/desktop.cpp).
    std::signal(SIGPIPE, SIG_IGN);

    // 1. The console with every command and variable, and its way to close
    // the window.
    g_Console.Construct();
    g_Console.closeApp = CloseApp;
    // 2. "qel.cfg": the settings, and `base_dir` as the working folder and
    // the file system's first place.
    ReadConfigFile();
    // 3. The scene, and what the engine's own libraries plug into it: the
    // sound system, renderer, rooms, scene file loader and console commands.
    // (What the renderer asks of the scene is installed before main, by
    // duravo/link.cpp, so that tests which draw links have it too.)
    ConstructScene();
    InstallSceneServices();
    // The mesh cache and model parts: the renderer's start-up loads the sky
    // through them.
    InstallModels();
    // Key sequences, splines and the key-frame animation kinds.
    InstallAnimation();
    // The physics world behind the scene's physics port, and ragdolls.
    InstallPhysics();
    // The third-person player controller `_tps_player`.
    InstallTpsPlayer();
    // Blood lakes, grow places and the grass field: the renderer's start-up
    // makes the mark buffer and the field.
    InstallGroundEffects();
    // A termination request ends a script call that runs away, so that the
    // message loop comes round to answer it.
    vcpu_SetStopCheck([] { return TerminationSignalsReceived() > 0; });
    // 4. The game state, inside `base_dir` (it loads the global map's path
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

    // 5. The shell: settings dialog, log, window, renderer, sound system,
    // script host and the message loop.
    const int exitCode = WinMain(commandLine.c_str());

    // Reverse order. The sound system goes with the scene; the console's
    // teardown writes "qel.cfg" back last, on every way out.
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
    DestructScene();
    ForgetFailedBaseFolder();
    g_Console.Destruct(ShouldWriteConfigAtExit());
    FinishShutdown();
    return CheckLeaksAtEnd(exitCode);
}
