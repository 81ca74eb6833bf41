#pragma once
// The game's own steps on a block as it stands, for the tests and the fuzz
// targets that hold the save check to the game's play: a battle's ticks of
// every person of the block, a visit to the market (hiring and trade), and
// the world's steps of the map, each as the game runs them. None needs a
// scene of its own.

#include "core/console.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_upkeep.h"
#include "game/battle/magic.h"
#include "game/map/hiring.h"
#include "game/map/map_refresh.h"
#include "game/map/weapon_trade.h"
#include "game/map/world_tick.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/state/game_state.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace play_on {

// Ends a battle of BattleTicks: no magic, creature or fighter left.
inline void EndBattle()
{
    ResetMagics();
    ResetCreatureTables();
    ResetCreatureUpkeep();
    if (CZArenaState* arena = ArenaState())
        arena->m_arena_pers_count = 0;
}

// A battle of `seconds` seconds of game time, in frames of 100 ms, of every
// person of the block (up to the creature table's size), as the arena
// interface runs its creatures: each trains by the state it is in (fighting,
// running, striking) and tires by moving; every magic of the rules is cast
// by one fighter at the next every three seconds and runs to its end; each
// fighter strikes the next once a second, and a blow may kill. The game
// runs at speed 1 meanwhile. Returns the number of fighters.
inline int32_t BattleTicks(CZGameState& gs, int32_t seconds)
{
    EndBattle();
    CZArenaState* arena = ArenaState();
    if (!arena)
        return 0;
    if (!g_Console.FindVar("m_gamespeed"))
        g_Console.AddFloatVar("m_gamespeed", 1.0f, nullptr);
    const float speed = GetGameSpeed();
    GameSpeed(1.0f);
    std::vector<int32_t> fighters;
    const int32_t taken = std::min(gs.m_char_count, CHARACTERS_MAX);
    for (int32_t i = 0; i < taken && int32_t(fighters.size()) < kCreatureCapacity; ++i)
        if (!gs.m_pers[i].IsFree() && arena->AddArenaPers(i))
            fighters.push_back(i);
    const int32_t n = int32_t(fighters.size());
    if (n == 0)
        return 0;
    static constexpr int32_t kStates[] = {3, 7, 10, 5, 0};
    for (int32_t k = 0; k < n; ++k) {
        CreatureRecord& c = g_Creatures[k];
        c.alive = 1;
        c.category = gs.m_pers[fighters[size_t(k)]].type < PERS_DEER ? CREATURE_HUMAN : CREATURE_PREDATOR;
        c.action = kStates[size_t(k) % std::size(kStates)];
        c.pos = vec3_t(10.0f * float(k), 0.0f, 0.0f);
    }
    g_CreatureCount = n;
    g_GameTime = 1000;
    for (int32_t frame = 0; frame <= seconds * 10; ++frame) {
        if (frame % 30 == 0)
            for (int32_t m = 0; m < g_MagicDefCount; ++m)
                CreateMagic(fighters[size_t(m % n)], m, fighters[size_t((m + 1) % n)]);
        if (frame % 10 == 5)
            for (int32_t k = 0; k < n; ++k) {
                const QEL_PERS& attacker = gs.m_pers[fighters[size_t(k)]];
                QEL_PERS& victim = gs.m_pers[fighters[size_t((k + 1) % n)]];
                if (!victim.IsFree())
                    victim.ApplyDamage(attacker.GetPersParam(PARAM_DAMAGE));
            }
        g_GameTime += 100;
        g_FrameDelta = 100;
        TrainArenaParams();
        ApplyMovementStaminaCosts();
        UpdateMagicsAt(uint32_t(g_GameTime));
    }
    g_FrameDelta = 0;
    GameSpeed(speed);
    EndBattle();
    return n;
}

// A visit to the hiring screen and the equipment screen, as a player makes
// it: each person of the hire pool is hired while the stocks cover the
// price, the first one given back, the rest confirmed into the tribe at the
// home cave; then every shop weapon is bought and every home weapon sold,
// and the baskets settled.
inline void Market(CZGameState& gs)
{
    HireLists lists;
    lists.Clear();
    CollectHirePool(gs, lists);
    while (lists.pool_count > 0 && HireFromPool(gs, lists, 0, GetTribeStrength()) == HireResult::Done) {
    }
    if (lists.chosen_count > 0)
        GiveBack(gs, lists, 0, GetTribeStrength());
    ConfirmChosen(gs, lists, g_PlayerHomeCell.x, g_PlayerHomeCell.y);
    ItemStore* home = gs.CellWeapons(g_PlayerHomeCell.x, g_PlayerHomeCell.y);
    if (!home)
        return;
    auto baskets = std::make_unique<TradeBaskets>();
    baskets->Empty();
    while (gs.m_player_store.count > 0 &&
           BuyWeapon(gs, gs.m_player_store, *home, *baskets, 0) == TradeResult::Done) {
    }
    while (home->count > 0 && SellWeapon(gs, gs.m_player_store, *home, *baskets, 0) == TradeResult::Done) {
    }
    SettleBaskets(gs, gs.m_player_store, *home, *baskets, true);
}

// One world step as the map's refresh takes it; a lesson the step shows is
// closed at once.
inline void WorldStep(CZGameState& gs)
{
    UpdateCellOwners();
    UpdateGameWorld();
    if (gs.GetActiveState() != STATE_GLOBAL_MAP && !gs.m_game_over)
        gs.SetActiveState(STATE_GLOBAL_MAP);
}

} // namespace play_on
