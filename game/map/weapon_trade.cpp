#include "game/map/weapon_trade.h"

#include "core/log.h"
#include "core/maths.h"
#include "game/map/map_strips.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kStockOfSlot[4] = {STOCK_MEAT, STOCK_FISH, STOCK_ROOTS, STOCK_BERRIES};
// The order in which a purchase compares stocks with prices (price slots).
constexpr int32_t kBuyCheckOrder[4] = {0, 3, 1, 2}; // meat, berries, fish, roots

bool HasItem(const WeaponItem* items, int32_t count, int32_t index)
{
    return index >= 0 && index < count && !items[index].IsEmpty();
}

// What price slot k asks, divided by the divisor (integer division). A
// negative price counts as 0: it neither passes a test that 0 would fail
// nor pays anything into the stocks.
float SlotPrice(const WeaponItem& w, int32_t k, int32_t divisor) { return float(std::max(w.price[k], 0) / divisor); }

// Adds sign x (price or price / 3) of every price slot to its stock, kept
// within +-kLargestKeptNumber: a sale or a refund never lifts a stock past
// what a save keeps. (A payment never takes one below 0: the trades test
// the stocks first.)
void Pay(CZGameState& gs, const WeaponItem& w, int32_t divisor, float sign)
{
    for (int32_t k = 0; k < 4; ++k) {
        float& stock = gs.m_stocks[kStockOfSlot[k]];
        stock = KeptNumber(stock + sign * SlotPrice(w, k, divisor));
    }
}

bool Append(WeaponList& l, const WeaponItem& w)
{
    if (l.count < 0 || l.count >= kBasketCapacity) {
        WriteLogParams("Weapon trade: a basket is full (%d weapons)", kBasketCapacity);
        return false;
    }
    l.items[l.count++] = w;
    return true;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < 3; }

} // namespace

void WeaponList::Empty()
{
    std::memset(items, 0xFF, sizeof items);
    count = 0;
}

bool RemoveWeaponAt(WeaponItem* items, int32_t& count, int32_t index)
{
    if (!items || index < 0 || index >= count)
        return false;
    RemoveItemEntry(items, count, index);
    --count;
    return true;
}

int32_t StockOfPriceSlot(int32_t slot) { return slot >= 0 && slot < 4 ? kStockOfSlot[slot] : -1; }

TradeResult BuyWeapon(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, int32_t index)
{
    shop.count = shop.ValidCount();
    if (!HasItem(shop.items, shop.count, index))
        return TradeResult::NoItem;
    const WeaponItem w = shop.items[index];
    for (int32_t k : kBuyCheckOrder)
        if (gs.m_stocks[kStockOfSlot[k]] < SlotPrice(w, k, 1))
            return TradeResult::Short;
    // A bought weapon must find room in the home store when the trade is
    // settled.
    if (b.buy.count >= kBasketCapacity || home.ValidCount() + b.buy.count >= kStoreCapacity) {
        WriteLog("Weapon trade: no room for one more bought weapon");
        return TradeResult::Full;
    }
    Append(b.buy, w);
    RemoveWeaponAt(shop.items, shop.count, index);
    Pay(gs, w, 1, -1.0f);
    return TradeResult::Done;
}

TradeResult SellWeapon(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, int32_t index)
{
    home.count = home.ValidCount();
    if (!HasItem(home.items, home.count, index))
        return TradeResult::NoItem;
    if (b.sell.count >= kBasketCapacity || shop.ValidCount() + b.sell.count >= kStoreCapacity) {
        WriteLog("Weapon trade: no room for one more sold weapon");
        return TradeResult::Full;
    }
    const WeaponItem w = home.items[index];
    Pay(gs, w, 3, 1.0f);
    Append(b.sell, w);
    RemoveWeaponAt(home.items, home.count, index);
    return TradeResult::Done;
}

TradeResult ReturnWeapon(CZGameState& gs, ItemStore& shop, TradeBaskets& b, int32_t index)
{
    if (!HasItem(b.buy.items, b.buy.count, index))
        return TradeResult::NoItem;
    const WeaponItem w = b.buy.items[index];
    if (!shop.AddItem(w))
        return TradeResult::Full;
    Pay(gs, w, 1, 1.0f);
    RemoveWeaponAt(b.buy.items, b.buy.count, index);
    return TradeResult::Done;
}

TradeResult TakeBackWeapon(CZGameState& gs, ItemStore& home, TradeBaskets& b, int32_t index)
{
    if (!HasItem(b.sell.items, b.sell.count, index))
        return TradeResult::NoItem;
    const WeaponItem w = b.sell.items[index];
    // The credit of the sale is paid back; stocks spent since cannot go
    // below zero for it.
    for (int32_t k = 0; k < 4; ++k)
        if (gs.m_stocks[kStockOfSlot[k]] < SlotPrice(w, k, 3)) {
            WriteLogParams("Weapon trade: taking back a sold weapon needs %d of stock %d, there is %d", w.price[k] / 3,
                           kStockOfSlot[k], FloatToIntSaturated(gs.m_stocks[kStockOfSlot[k]]));
            return TradeResult::Short;
        }
    if (!home.AddItem(w))
        return TradeResult::Full;
    Pay(gs, w, 3, -1.0f);
    RemoveWeaponAt(b.sell.items, b.sell.count, index);
    return TradeResult::Done;
}

void SettleBaskets(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, bool commit)
{
    const int32_t nb = b.buy.count < 0 ? 0 : (b.buy.count > kBasketCapacity ? kBasketCapacity : b.buy.count);
    const int32_t ns = b.sell.count < 0 ? 0 : (b.sell.count > kBasketCapacity ? kBasketCapacity : b.sell.count);
    for (int32_t k = 0; k < nb; ++k) {
        const WeaponItem& w = b.buy.items[k];
        if (commit) {
            home.AddItem(w);
        } else {
            // Undone: the weapon back in the shop, what it cost back in the
            // stocks.
            shop.AddItem(w);
            Pay(gs, w, 1, 1.0f);
        }
    }
    for (int32_t k = 0; k < ns; ++k) {
        const WeaponItem& w = b.sell.items[k];
        if (commit) {
            shop.AddItem(w);
        } else {
            home.AddItem(w);
            Pay(gs, w, 3, -1.0f);
        }
    }
    if (!commit && (nb || ns))
        WriteLogParams("Weapon trade: %d purchases and %d sales undone, the stocks as before", nb, ns);
    b.Empty();
}

bool PersonMayHold(const QEL_PERS& p, const WeaponItem& w) { return !w.IsEmpty() && MayHoldWeapon(p.type, w.type); }

bool ExchangeSlotWithStore(QEL_PERS& p, int32_t slot, ItemStore& home, int32_t index)
{
    home.count = home.ValidCount();
    if (!ValidSlot(slot) || !HasItem(home.items, home.count, index))
        return false;
    if (!PersonMayHold(p, home.items[index])) {
        WriteLogParams("Weapons: a person of type %d may not hold a weapon of kind %d", p.type, home.items[index].type);
        return false;
    }
    if (p.weapons[slot].IsEmpty()) {
        // An empty slot takes the weapon; no empty record enters the store.
        p.weapons[slot] = home.items[index];
        RemoveWeaponAt(home.items, home.count, index);
    } else {
        const WeaponItem held = p.weapons[slot];
        p.weapons[slot] = home.items[index];
        home.items[index] = held;
    }
    return true;
}

int32_t ArmFromStore(QEL_PERS& p, ItemStore& home, int32_t index)
{
    home.count = home.ValidCount();
    if (!HasItem(home.items, home.count, index))
        return -1;
    if (!PersonMayHold(p, home.items[index]))
        return -1;
    for (int32_t s = 0; s < 3; ++s)
        if (p.weapons[s].IsEmpty()) {
            p.weapons[s] = home.items[index];
            RemoveWeaponAt(home.items, home.count, index);
            return s;
        }
    return -1;
}

bool DisarmToStore(QEL_PERS& p, int32_t slot, ItemStore& home)
{
    if (!ValidSlot(slot) || p.weapons[slot].IsEmpty())
        return false;
    if (!home.AddItem(p.weapons[slot]))
        return false;
    std::memset(&p.weapons[slot], 0xFF, sizeof(WeaponItem));
    return true;
}
