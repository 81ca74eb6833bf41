// Fuzz target: a rules file "params.xml" as a player may hand it over. The
// text is read into the tables, and then the tables are used the way the game
// uses them: persons of every type are made (draws within the ranges read,
// weapons of the kinds and materials read, names), weapons of every kind,
// material and skill are priced, the name tables are asked for the names
// read, the magic follow-ups and tolerances are followed and the attitude
// tables are looked up. Nothing may crash or touch memory outside a table.
//
// And the save check's property: under whatever rules the reader takes, the
// blocks the game makes pass the check. A new campaign's block passes, and
// so does the block after a few world ticks, each with every timer due (a
// random event placed, gathering, a meal, the shop and the hire pool
// renewed), with persons of every type in the player's tribe as a hunt's
// rewards bring them, and after a battle of them (training, the stamina of
// moving, every magic of the rules cast, blows). A refusal is a crash, with
// the field on stderr. (The world tick is the global map's: the target
// lives with the map's targets.)
#include "core/log.h"
#include "core/random.h"
#include "game/map/tests/play_on.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/rules/params_reader.h"
#include "game/map/map_refresh.h"
#include "game/map/world_tick.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/state/save_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void MustPassTheSaveCheck(const CZGameState& gs, const char* when)
{
    const std::string bad = FirstBadSaveField(gs, gs.m_profile);
    if (bad.empty())
        return;
    std::fprintf(stderr, "The save check refuses the block %s: its %s\n", when, bad.c_str());
    std::abort();
}

// A new campaign of the bears played for a few world ticks, every timer due
// at each.
void PlayANewCampaign(CZGameState& gs)
{
    std::strcpy(gs.m_profile, "Fuzz");
    gs.m_playable_brood = 1;
    gs.ClearState();
    MustPassTheSaveCheck(gs, "of a new campaign");
    for (int32_t type = 0; type < PERS_TYPE_COUNT; ++type) {
        const int32_t p = gs.CreatePers(type, 12, 5);
        if (p >= 0)
            gs.m_pers[p].brood = 1;
    }
    for (int32_t tick = 0; tick < 4; ++tick) {
        for (int32_t clock : {CLOCK_NEXT_EVENT, CLOCK_NEXT_MEAL, CLOCK_NEXT_RENEWAL})
            gs.m_dates[clock] = gs.m_dates[CLOCK_NOW];
        UpdateCellOwners();
        UpdateGameWorld();
        MustPassTheSaveCheck(gs, "after a world tick");
        // The map shows what the tick queued; the next tick goes on.
        gs.m_queue.ClearGameEventQueue();
        if (gs.GetActiveState() != STATE_GLOBAL_MAP && !gs.m_game_over)
            gs.SetActiveState(STATE_GLOBAL_MAP);
    }
    // A battle of its persons: training, tiring, the rules' magics, blows.
    play_on::BattleTicks(gs, 5);
    MustPassTheSaveCheck(gs, "after a battle");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    ResetGameParams();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    LoadGameParamsFromText(text.data());

    CZGameState& gs = GameState();
    EngineRandSeed(1);
    for (int32_t type = -1; type <= PERS_TYPE_COUNT; ++type) {
        const int32_t p = gs.CreatePers(type, 1, 2);
        if (p >= 0) {
            char out[64];
            GetPersModelName(&gs.m_pers[p], out, sizeof out);
            MapModelName(out, out, sizeof out);
            GetBroodTotemModelName(&gs.m_pers[p], out, sizeof out);
            gs.m_pers[p].GetPersParam(PARAM_FORCE);
            gs.m_pers[p].type = -1;
        }
    }
    gs.m_char_count = 0;
    WeaponItem item;
    item.Reset();
    for (int32_t t = 0; t < kRuleTableCapacity; t += 3)
        for (int32_t m = 0; m < kRuleTableCapacity; m += 5)
            gs.GenerateWeapon(&item, t, m, (t + m) % kRuleTableCapacity);
    for (int32_t i = 0; i < kRuleTableCapacity; ++i) {
        PersTypeByName(g_GameRules.characters[i].name);
        BroodIndexByName(g_GameRules.arenas[i].animals.entries[i % 5].name);
    }
    for (int32_t i = 0; i < MagicDefCount(); ++i) {
        const MagicDef& d = g_MagicDefs[i];
        if (d.after >= 0 && d.after < kMagicDefCapacity)
            FindMagicDef(g_MagicDefs[d.after].name);
        for (int32_t k = 0; k < d.tolerance_count && k < kMagicToleranceCapacity; ++k)
            FindMagicDef(d.tolerance[k].magic_name);
    }
    for (int32_t i = 0; i < MagicButtonCount(); ++i)
        FindMagicDef(g_MagicButtons[i].name);
    if (CZArenaState* arena = ArenaState())
        for (int32_t i = 0; i < arena->AttTableCount(); ++i)
            arena->FindAttTable(arena->m_att_tables[i].name);

    PlayANewCampaign(gs);
    for (QEL_PERS& p : gs.m_pers)
        p.type = -1;
    gs.m_char_count = 0;
    return 0;
}
