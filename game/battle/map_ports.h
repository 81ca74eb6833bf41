#pragma once
// What the battle asks of the campaign map above it. The map library is
// built on the battle library, so the battle reaches it only through these
// ports; the map fills them when it is installed (InstallGlobalMap). An
// empty port is logged once where it is needed and skipped.

#include <cstdint>
#include <functional>

struct BattleMapPorts {
    // Binds a game event to a map cell (event, x, y, mode, delay hours,
    // duration hours, force): the follow-up event of a finished battle.
    std::function<void(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool)> placeGameEvent;
};
BattleMapPorts& MapPorts();
