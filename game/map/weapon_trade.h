#pragma once
// Weapons moving on the global map's screens. The equipment screen trades
// between the shop (the game state's own store) and the home store (the
// store of the home cave's cell) through a buy basket and a sell basket:
// buying pays the full prices, selling credits a third of them (integer
// division; a negative price counts as 0; a stock never rises past
// kLargestKeptNumber), and closing the screen either settles the baskets or
// undoes every trade. The person-info screen moves weapons between a
// person's three slots and the home store under the weapon permission
// table.
//
// A WeaponItem's prices are in the order meat, fish, roots, berries; the
// game state's stocks in the order meat, fish, berries, roots.

#include "game/state/weapon_item.h"

#include <cstdint>

struct CZGameState;
struct QEL_PERS;

constexpr int32_t kBasketCapacity = 256;

// A plain list of weapons packed from index 0 (a basket).
struct WeaponList {
    WeaponItem items[kBasketCapacity];
    int32_t count;

    // Every record's bytes 0xFF, count 0.
    void Empty();
};

// Removes record `index` of `count` records: the later ones move up and
// the freed last record is filled with 0xFF bytes; the count drops by one.
// False (nothing changed) for an index outside the records.
bool RemoveWeaponAt(WeaponItem* items, int32_t& count, int32_t index);

// The stock that a weapon's price slot pays (price order meat, fish, roots,
// berries to stock order meat, fish, berries, roots).
int32_t StockOfPriceSlot(int32_t slot);

enum class TradeResult { Done, NoItem, Short, Full };

struct TradeBaskets {
    WeaponList buy;
    WeaponList sell;

    void Empty()
    {
        buy.Empty();
        sell.Empty();
    }
};

// Double click on shop item i: when every stock covers its price (tested
// meat, berries, fish, roots) the weapon moves into the buy basket and its
// prices are paid.
TradeResult BuyWeapon(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, int32_t index);
// Double click on home store item i: the weapon moves into the sell basket
// and each stock gets the price / 3.
TradeResult SellWeapon(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, int32_t index);
// Double click on buy basket item i: the weapon goes back to the shop and
// its full prices come back.
TradeResult ReturnWeapon(CZGameState& gs, ItemStore& shop, TradeBaskets& b, int32_t index);
// Double click on sell basket item i: the weapon goes back to the home
// store and the credit (price / 3) is paid back; refused when a stock
// cannot pay it.
TradeResult TakeBackWeapon(CZGameState& gs, ItemStore& home, TradeBaskets& b, int32_t index);
// Closing the equipment screen. commit: bought weapons go to the home
// store, sold ones to the shop. Otherwise every basket record goes back
// where it came from and the stocks are paid back exactly what the trades
// moved. Both baskets end empty.
void SettleBaskets(CZGameState& gs, ItemStore& shop, ItemStore& home, TradeBaskets& b, bool commit);

// The weapon permission table for a person and a weapon record.
bool PersonMayHold(const QEL_PERS& p, const WeaponItem& w);

// Exchange of slot `slot` (0..2) with home store item `index`: refused
// (false) when the person's type may not hold the store weapon. An empty
// slot takes the weapon out of the store; an occupied one trades places
// with it.
bool ExchangeSlotWithStore(QEL_PERS& p, int32_t slot, ItemStore& home, int32_t index);
// Double click on home store item `index`: the weapon goes into the first
// empty slot (0, 1, 2) that the person may use it in; the slot, or -1 when
// none takes it (the store unchanged).
int32_t ArmFromStore(QEL_PERS& p, ItemStore& home, int32_t index);
// Double click on slot `slot`: its weapon is appended to the home store and
// the slot emptied. False when the slot is empty or the store is full.
bool DisarmToStore(QEL_PERS& p, int32_t slot, ItemStore& home);
