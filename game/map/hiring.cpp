#include "game/map/hiring.h"

#include "core/log.h"
#include "core/maths.h"
#include "game/map/map_strips.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <algorithm>

namespace {

// Effective parameter of each stock's price (meat, fish, berries, roots).
constexpr int32_t kPriceParam[4] = {PARAM_EFFECTIVE_LIFE, PARAM_EFFECTIVE_MIND, PARAM_EFFECTIVE_DEXTERITY,
                                    PARAM_EFFECTIVE_STAMINA};
// The order in which stocks are compared with a price.
constexpr int32_t kCheckOrder[4] = {STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS, STOCK_FISH};

bool InPool(const QEL_PERS& p) { return !p.IsFree() && p.cell_x == -1 && p.cell_y == -1; }

QEL_PERS* PersonOf(CZGameState& gs, int32_t index) { return gs.Person(index); }

// The entry (offset + row) of a list, -1 outside it.
int32_t Entry(const int32_t* list, int32_t count, int32_t offset, int32_t row)
{
    const int32_t i = offset + row;
    if (row < 0 || i < 0 || i >= count || i >= kHireListCapacity)
        return -1;
    return list[i];
}

// Removes entry i: the later entries move down, the last becomes -1.
void RemoveEntry(int32_t* list, int32_t& count, int32_t i)
{
    if (i < 0 || i >= count)
        return;
    RemoveListEntry(list, count, i);
    --count;
}

// When the sixth row shown is empty and the list holds more than five
// entries, the view steps back by one so it stays full.
void KeepViewFull(const int32_t* list, int32_t count, int32_t& offset)
{
    if (offset > 0 && count > 5 && (offset + 5 >= kHireListCapacity || list[offset + 5] == -1))
        --offset;
}

} // namespace

// A price below nothing (a base price of the rules below zero), or one that
// is not a number (of a person's absurd parameters, shown as 0), is none:
// hiring never adds to the stocks. One past what a stock holds stays, so
// that no stock covers it.
StockAmounts HireRefund(const QEL_PERS& p)
{
    StockAmounts a{};
    const float base = float(RuleCharacter(p.type).base_price);
    for (int32_t s = 0; s < 4; ++s)
        a.v[s] = NoneBelowZero(base + p.GetPersParam(kPriceParam[s]));
    return a;
}

StockAmounts HirePrice(const QEL_PERS& p, float tribeStrength)
{
    StockAmounts a = HireRefund(p);
    for (float& v : a.v)
        v = NoneBelowZero(v + 15.0f * tribeStrength);
    return a;
}

bool StocksCover(const float stocks[4], const StockAmounts& price, int32_t* shortStock)
{
    for (int32_t s : kCheckOrder)
        if (price.v[s] > stocks[s]) {
            if (shortStock)
                *shortStock = s;
            return false;
        }
    if (shortStock)
        *shortStock = -1;
    return true;
}

void HireLists::Clear()
{
    for (int32_t k = 0; k < kHireListCapacity; ++k)
        pool[k] = chosen[k] = -1;
    pool_count = pool_offset = chosen_count = chosen_offset = 0;
}

int32_t HireLists::PoolPerson(int32_t row) const { return Entry(pool, pool_count, pool_offset, row); }
int32_t HireLists::ChosenPerson(int32_t row) const { return Entry(chosen, chosen_count, chosen_offset, row); }

void CollectHirePool(const CZGameState&, HireLists& lists)
{
    for (int32_t& e : lists.pool)
        e = -1;
    const int32_t n = CollectPersons(lists.pool, kHireListCapacity, 0, 1);
    lists.pool_count = n;
    if (lists.pool_offset > (n > 6 ? n - 6 : 0))
        lists.pool_offset = n > 6 ? n - 6 : 0;
}

HireResult HireFromPool(CZGameState& gs, HireLists& lists, int32_t row, float tribeStrength)
{
    // The row's person is checked before its price is read: an empty row
    // has no person to price.
    const int32_t person = lists.PoolPerson(row);
    gs.m_sel_pers = person;
    QEL_PERS* p = PersonOf(gs, person);
    if (!p || !InPool(*p)) {
        WriteLogParams("Hiring: row %d of the pool holds no person", row);
        return HireResult::NoPerson;
    }
    int32_t shortStock = -1;
    if (!StocksCover(gs.m_stocks, HirePrice(*p, tribeStrength), &shortStock))
        return HireResult::Short;
    if (lists.chosen_count >= kHireListCapacity) {
        WriteLogParams("Hiring: the chosen list is full (%d persons)", kHireListCapacity);
        return HireResult::ListFull;
    }
    p->cell_y = 0;
    lists.chosen[lists.chosen_count++] = person;
    CollectHirePool(gs, lists);
    const StockAmounts price = HirePrice(*p, tribeStrength);
    for (int32_t s = 0; s < 4; ++s)
        gs.m_stocks[s] = KeptNumber(gs.m_stocks[s] - price.v[s]);
    KeepViewFull(lists.pool, lists.pool_count, lists.pool_offset);
    gs.m_sel_pers = -1;
    return HireResult::Done;
}

HireResult GiveBack(CZGameState& gs, HireLists& lists, int32_t row, float tribeStrength)
{
    const int32_t i = lists.chosen_offset + row;
    const int32_t person = lists.ChosenPerson(row);
    QEL_PERS* p = PersonOf(gs, person);
    if (!p) {
        WriteLogParams("Hiring: row %d of the chosen list holds no person", row);
        return HireResult::NoPerson;
    }
    // The refund is the row's own person's price (the click before the
    // double click selected it; a selection changed meanwhile does not
    // move another person's price).
    const StockAmounts price = HirePrice(*p, tribeStrength);
    for (int32_t s = 0; s < 4; ++s)
        gs.m_stocks[s] = KeptNumber(gs.m_stocks[s] + price.v[s]);
    gs.m_sel_pers = -1;
    p->cell_y = -1;
    RemoveEntry(lists.chosen, lists.chosen_count, i);
    KeepViewFull(lists.chosen, lists.chosen_count, lists.chosen_offset);
    CollectHirePool(gs, lists);
    return HireResult::Done;
}

int32_t ConfirmChosen(CZGameState& gs, HireLists& lists, int32_t homeX, int32_t homeY)
{
    int32_t n = 0;
    for (int32_t k = 0; k < lists.chosen_count && k < kHireListCapacity; ++k) {
        QEL_PERS* p = PersonOf(gs, lists.chosen[k]);
        if (!p)
            continue;
        p->cell_x = homeX;
        p->cell_y = homeY;
        p->brood = gs.m_playable_brood;
        ++n;
    }
    // Every way of confirming (the button, Return, Space) counts the new
    // members as joined.
    AddSaturated(gs.m_counters[0], n);
    if (n > 0)
        WriteLogParams("Hiring: %d persons joined the tribe, %d joined in all", n, gs.m_counters[0]);
    for (int32_t& e : lists.chosen)
        e = -1;
    lists.chosen_count = lists.chosen_offset = 0;
    return n;
}

int32_t CancelChosen(CZGameState& gs, HireLists& lists)
{
    int32_t n = 0;
    for (int32_t k = 0; k < lists.chosen_count && k < kHireListCapacity; ++k) {
        QEL_PERS* p = PersonOf(gs, lists.chosen[k]);
        if (!p)
            continue;
        p->cell_y = -1;
        const StockAmounts refund = HireRefund(*p);
        for (int32_t s = 0; s < 4; ++s)
            gs.m_stocks[s] = KeptNumber(gs.m_stocks[s] + refund.v[s]);
        ++n;
    }
    for (int32_t& e : lists.chosen)
        e = -1;
    lists.chosen_count = lists.chosen_offset = 0;
    return n;
}
