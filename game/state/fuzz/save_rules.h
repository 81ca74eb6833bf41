#pragma once
// The game a fuzz target loads a save into. A save loads under any rules, so
// the rules' counts are taken from the input (the first bytes of the
// header's description, which a load only shows): from none to each table's
// capacity, the records themselves empty, as records the rules lack read.
// The save check bounds the profile by the running one, and a fuzz target
// has no profile folder: it takes the save's profile as the running one, so
// that what a save holds past that field is fuzzed too.
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/state/save_game.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void SetUpTheSavesGame(const uint8_t* data, size_t size)
{
    GameRules& r = g_GameRules;
    auto count = [&](size_t at, int32_t capacity) {
        return size > 4 + at ? int32_t(data[4 + at] % (capacity + 1)) : 0;
    };
    r.weapon_count = count(0, kRuleTableCapacity);
    r.material_count = count(1, kRuleTableCapacity);
    r.skill_count = count(2, kRuleTableCapacity);
    r.character_count = count(3, kRuleTableCapacity);
    r.feeding_count = count(4, kFeedingLevelCapacity);
    r.event_count = count(5, kGameEventCapacity);
    const size_t block = kSaveHeaderSize;
    if (size < block + sizeof(CZGameState))
        return;
    CZGameState& running = GameState();
    std::memcpy(running.m_profile, data + block + offsetof(CZGameState, m_profile), sizeof running.m_profile);
}
