/*
 * Advances the campaign by one game minute while the global map is active, and holds the steps
 * that this tick calls. UpdateGameWorld checks the active state, lets a queued event record take
 * the whole tick, then moves the clock and the scene light. It runs the two-day and half-day work
 * whenever their timers fall behind the clock, and each timer is pushed forward before its work
 * runs. The half-day work runs in a fixed order: cell rates from cell amounts, gathering into the
 * shared stocks, meals when their own timer is also due, then regrowth of the cell amounts. Person
 * scans stop at the clamped character count.
 */
#include "game/map/world_tick.h"

#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "game/map/game_events.h"
#include "game/map/parties.h"
#include "game/state/fixed_indexes.h"
#include "game/state/game_state.h"
#include "game/state/queued_names.h"
#include "game/state/rules.h"
#include "game/tutorial/tutorials.h"
#include "duravo/day_night.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using fixed_indexes::kShopMaterials;
using fixed_indexes::kShopSkills;
using fixed_indexes::kShopWeaponTypes;

// Which materials (columns) each weapon type (rows) of the shop may be made
// of.
constexpr uint8_t kRestockPermissions[kShopWeaponTypes][kShopMaterials] = {
    {1, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
};

// Clamping keeps a bad stored count from indexing past m_pers: a count of -3 scans nothing.
int32_t PersonCount(const CZGameState& gs) { return std::clamp(gs.m_char_count, 0, CHARACTERS_MAX); }

bool Living(const QEL_PERS& p) { return p.type != -1 && p.GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f; }

// The clock's hour with its minutes, for the scene lighting.
float ClockHours(const GameDate& d) { return float(d.hour) + float(d.minute) / 60.0f; }

// A timer is due when it is earlier than the clock.
bool Due(const GameDate& timer, const GameDate& clock) { return timer.GameDateLess(clock); }

} // namespace

// The bounds are tested before the table is read, so an out-of-range type or material gives false
// instead of a read past the array.
bool RestockAllows(int32_t type, int32_t material)
{
    return type >= 0 && type < kShopWeaponTypes && material >= 0 && material < kShopMaterials &&
           kRestockPermissions[type][material] != 0;
}

// Example: two living playable persons, one holding two weapons and one holding none, give 1 + 2 x
// 0.05 + 1 = 2.1. Slots of type -1, other broods and persons without effective life add nothing.
float GetTribeStrength()
{
    const CZGameState& gs = GameState();
    float strength = 0.0f;
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        if (p.brood != gs.m_playable_brood || !Living(p))
            continue;
        strength += 1.0f;
        for (const WeaponItem& w : p.weapons)
            if (w.type != -1)
                strength += 0.05f;
    }
    return strength;
}

void RefreshHirePool()
{
    CZGameState& gs = GameState();
    const int32_t n = PersonCount(gs);
    int32_t freed = 0;
    for (int32_t i = 0; i < n; ++i) {
        QEL_PERS& p = gs.m_pers[i];
        // A record with both cell coordinates -1 is set to type -1, the same test the other scans
        // use to skip a record.
        if (p.type != -1 && p.cell_x == -1 && p.cell_y == -1) {
            p.type = -1;
            ++freed;
        }
    }
    int32_t made = 0;
    // Seven creations of a random type in 0..kHireTypes-1; a negative return from CreatePers is
    // not counted as made.
    for (int32_t k = 0; k < 7; ++k)
        if (gs.CreatePers(EngineRand() % fixed_indexes::kHireTypes, 1, -1, -1) >= 0)
            ++made;
    WriteLogParams("World: the hire pool renewed (%d left, %d new)", freed, made);
}

void RestockWeapons()
{
    CZGameState& gs = GameState();
    ItemStore& shop = gs.m_player_store;
    // Only the first ten records are filled with 0xFF bytes and the count restarts at 0, so every
    // record the loop below does not fill stays outside the count.
    std::memset(static_cast<void*>(shop.items), 0xFF, 10 * sizeof(WeaponItem));
    shop.count = 0;
    for (int32_t k = 0; k < 10; ++k) {
        int32_t type = 0, material = 0, skill = 0;
        // Type, material and skill are drawn again until the table allows the pair; every row of
        // the table has at least one allowed material, so the loop ends.
        do {
            type = EngineRand() % kShopWeaponTypes;
            material = EngineRand() % kShopMaterials;
            skill = EngineRand() % kShopSkills;
        } while (!RestockAllows(type, material));
        // A weapon the rules cannot make (their tables not read) is not
        // counted: the shop never offers an empty record.
        if (gs.GenerateWeapon(&shop.items[shop.count], type, material, skill))
            ++shop.count;
    }
    WriteLogParams("World: the shop restocked with %d weapons", shop.count);
}

void UpdateResourceRates(CZGameState& gs)
{
    // Each rate overwrites the last one and is 0.95 % of the current amount: 1000 fish give a fish
    // rate of 9.5. GatherResources reads these rates, so this must run first.
    for (ItemStore& c : gs.m_cells) {
        c.fish = float(c.fish_population) * 0.0095f;
        c.roots = float(c.root_population) * 0.0095f;
        c.berries = float(c.berry_population) * 0.0095f;
        c.meat = float(c.meat_population) * 0.0095f;
    }
}

void GatherResources(CZGameState& gs)
{
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        // Only records of the playable brood with map_state 2 gather; a cell position that gives
        // no resource record is skipped below.
        if (p.type == -1 || p.brood != gs.m_playable_brood || p.map_state != 2)
            continue;
        ItemStore* cell = gs.CellResources(p.cell_x, p.cell_y);
        if (!cell)
            continue;
        const CharacterType& t = RuleCharacter(p.type);
        struct Take {
            float rate;
            float factor;
            int32_t* amount;
            int32_t stock; // also the totals' index
        };
        // The rates are copied before any take, so lowering an amount during this person's pass
        // does not change the rate used. The stock index also picks the entry in m_won_totals.
        const Take takes[4] = {
            {cell->meat, t.meat_gathering, &cell->meat_population, STOCK_MEAT},
            {cell->fish, t.fish_gathering, &cell->fish_population, STOCK_FISH},
            {cell->berries, t.berry_gathering, &cell->berry_population, STOCK_BERRIES},
            {cell->roots, t.root_gathering, &cell->root_population, STOCK_ROOTS},
        };
        for (const Take& k : takes) {
            const float g = GatheredShare(k.rate, k.factor);
            // The stock keeps the fraction, but the cell loses only the whole part: a share of 3.7
            // adds 3.7 to the stock and removes 3 from the amount.
            gs.m_stocks[k.stock] = KeptNumber(gs.m_stocks[k.stock] + g);
            gs.m_won_totals[k.stock] = FloatToIntSaturated(float(gs.m_won_totals[k.stock]) + g);
            AddSaturated(*k.amount, -FloatToIntSaturated(g));
        }
    }
}

void FeedTribe(CZGameState& gs)
{
    // The flag is reset once and read after each meal, so "hungry" is queued at most once per call
    // even when several persons go hungry.
    g_HungerFlag = 0;
    bool hungryQueued = false;
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        QEL_PERS& p = gs.m_pers[i];
        if (p.type == -1 || p.brood != gs.m_playable_brood)
            continue;
        p.FeedPerson();
        if (g_HungerFlag && !hungryQueued) {
            gs.m_queue.PushGameEventText(queued_names::kHungry, -1, -1);
            hungryQueued = true;
        }
        // Negative stocks are cut to 0 after each person, so the next person never eats from a
        // negative stock and the tests below see exactly 0.
        for (float& s : gs.m_stocks)
            if (s < 0.0f)
                s = 0.0f;
    }
    // Meat, fish, roots, berries: the order of the balances and the names.
    static constexpr int32_t kStocks[4] = {STOCK_MEAT, STOCK_FISH, STOCK_ROOTS, STOCK_BERRIES};
    for (int32_t k = 0; k < 4; ++k) {
        const float v = gs.m_stocks[kStocks[k]];
        // A low warning needs a stock below 100 that is not zero and a negative balance at the
        // same index k. A zero stock gets only the empty text, so one resource never gets both
        // texts.
        if (v < 100.0f && v != 0.0f && gs.m_balance[k] < 0)
            gs.m_queue.PushGameEventText(queued_names::kStockLow[k], -1, -1);
    }
    for (int32_t k = 0; k < 4; ++k)
        if (gs.m_stocks[kStocks[k]] == 0.0f)
            gs.m_queue.PushGameEventText(queued_names::kStockEmpty[k], -1, -1);
}

int32_t RegrowAmount(int32_t amount, int32_t population)
{
    const float a = float(amount);
    // Without a population there is no room to scale by: the fixed part
    // alone grows (the formula would divide by zero).
    const float grown = population > 0 ? a + 0.024f * a * (1.0f - a / float(population)) + 10.0f : a + 10.0f;
    return FloatToIntSaturated(grown);
}

int32_t RegrowCells(CZGameState& gs)
{
    int32_t unpopulated = 0;
    for (ItemStore& c : gs.m_cells) {
        const ArenaKind& a = RuleArena(c.level_id);
        // Both arrays list fish, roots, berries, meat in that order, so pops[k] limits the amount
        // at amounts[k].
        const int32_t pops[4] = {a.fish_population, a.root_population, a.berry_population, a.meat_population};
        int32_t* amounts[4] = {&c.fish_population, &c.root_population, &c.berry_population, &c.meat_population};
        for (int32_t k = 0; k < 4; ++k) {
            // The count goes up once per resource, not once per cell, so one cell can add up to
            // four.
            if (pops[k] <= 0)
                ++unpopulated;
            *amounts[k] = RegrowAmount(*amounts[k], pops[k]);
        }
    }
    if (unpopulated > 0)
        WriteLogParams("World: %d cell resources have no population in their level; they grow by 10 alone",
                       unpopulated);
    return unpopulated;
}

void RevealCaves(CZGameState& gs)
{
    // Bears, deers, leopards, mamonts, wolfs.
    static constexpr int32_t kCaveOrder[5] = {1, 0, 4, 3, 2};
    for (const int32_t tribe : kCaveOrder) {
        const MapCell cell = kTribeHomeCells[tribe];
        const CellOwner* owner = MapCellOwnerEntry(cell.x, cell.y);
        // Setting the dolmen flag below makes each tribe's reveal happen once. A cave stays hidden
        // until its owner entry exists and is marked visited.
        if (gs.m_dolmens[tribe] != 0 || !owner || !owner->visited)
            continue;
        Tutorial(15);
        gs.m_dolmens[tribe] = 1;
        gs.m_queue.PushGameEventText(queued_names::kSeeCave[tribe], cell.x, cell.y);
        WriteLogParams("World: the cave of tribe %d came into view", tribe);
    }
}

void UpdateGameWorld()
{
    CZGameState& gs = GameState();
    // 1. Only while the map runs.
    if (gs.GetActiveState() != STATE_GLOBAL_MAP)
        return;

    // 2. A queued record decides the tick.
    if (GameEventRecord* front = gs.m_queue.Front()) {
        // A record that is already running still blocks the tick, so the clock waits until the
        // record leaves the queue.
        if (front->running == 0)
            RunGameEvent(*front);
        return;
    }

    // 3. The end of the campaign.
    if (gs.m_game_over) {
        gs.SetActiveState(STATE_HALTED);
        ShowFinalScreen();
    }

    // 4. The events' signs; an event waiting for its battle stops the clock.
    if (!UpdateEventSigns())
        return;

    // 5. The clock and the light.
    GameDate& clock = gs.m_dates[CLOCK_NOW];
    // The minute is added first, so the light and the hourly log follow the new time.
    clock.AddGameMinutes(1);
    CAMERA_SetHour(&g_Renderer, ClockHours(clock));
    if (clock.minute == 0)
        WriteLogParams("World: %02d:00 of day %d", clock.hour, clock.day);

    // 6. Every two days: the hire pool and the shop.
    if (Due(gs.m_dates[CLOCK_NEXT_RENEWAL], clock)) {
        // The timer steps from its own old value, not from the clock, so a timer that is several
        // periods behind fires on each tick until it passes the clock.
        gs.m_dates[CLOCK_NEXT_RENEWAL].AddGameDays(2);
        RefreshHirePool();
        RestockWeapons();
    }

    // 7. Every half day: a random event, gathering, meals, regrowth.
    if (Due(gs.m_dates[CLOCK_NEXT_EVENT], clock)) {
        gs.m_dates[CLOCK_NEXT_EVENT].AddGameHours(12);
        SpawnRandomGameEvent();
        UpdateResourceRates(gs);
        GatherResources(gs);
        // The meal timer is tested only inside the half-day branch, so meals happen at most once
        // per half-day step, and only after this half day's gathering.
        if (Due(gs.m_dates[CLOCK_NEXT_MEAL], clock)) {
            gs.m_dates[CLOCK_NEXT_MEAL].AddGameHours(12);
            FeedTribe(gs);
        }
        RegrowCells(gs);
        WriteLogParams("World: half day at day %d %02d:%02d, stocks meat %d, fish %d, berries %d, roots %d",
                       clock.day, clock.hour, clock.minute, FloatToIntSaturated(gs.m_stocks[0]),
                       FloatToIntSaturated(gs.m_stocks[1]), FloatToIntSaturated(gs.m_stocks[2]),
                       FloatToIntSaturated(gs.m_stocks[3]));
    }

    // 8. The parties.
    UpdatePartyOnMap(gs.m_parties);

    // 9. The caves.
    RevealCaves(gs);
}
