#pragma once
// The game a fuzz target loads a save into. The save check bounds a save's
// indexes by the loaded rules, its events by the rules' events and its
// profile by the running one, and a fuzz target has no "params.xml" to read
// nor a profile folder: it takes every rules table at its capacity, the
// save's own events (as a campaign of those rules would hold them) and the
// save's profile as the running one, so that what a save holds past those
// fields is fuzzed too.
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/state/save_game.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void SetUpTheSavesGame(const uint8_t* data, size_t size)
{
    GameRules& r = g_GameRules;
    r.weapon_count = r.material_count = r.skill_count = kRuleTableCapacity;
    r.character_count = PERS_TYPE_COUNT;
    r.feeding_count = kFeedingLevelCapacity;
    r.event_count = 0;
    const size_t block = kSaveHeaderSize;
    if (size < block + sizeof(CZGameState))
        return;
    int32_t count = 0;
    std::memcpy(&count, data + block + offsetof(CZGameState, m_event_count), sizeof count);
    r.event_count = std::clamp(count, 0, kGameEventCapacity);
    std::memcpy(static_cast<void*>(r.events), data + block + offsetof(CZGameState, m_events),
                sizeof(GameEvent) * size_t(r.event_count));
    CZGameState& running = GameState();
    std::memcpy(running.m_profile, data + block + offsetof(CZGameState, m_profile), sizeof running.m_profile);
}
