/*
 * Checks the weapon trade between a shop store and a home store. A purchase or a sale moves the
 * global stocks at once and parks the weapon in a trade basket. A take-back or a return undoes one
 * basket entry. SettleBaskets then either commits the baskets into the stores or undoes them. The
 * fixture uses the process-wide game state, so SetUp saves its four stocks and TearDown puts them
 * back, and each test starts with empty stores and baskets and 100 of each stock. Further tests
 * cover how price slots map to stocks, record removal, the table of which person types may hold
 * which weapon kinds, and moving weapons between a person's slots and a store.
 */
#include "game/map/weapon_trade.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// price order: meat, fish, roots, berries
WeaponItem Weapon(int32_t type, int32_t meat, int32_t fish, int32_t roots, int32_t berries)
{
    // Reset blanks the whole record first, so any field not set below keeps the blank value Reset
    // gives it.
    WeaponItem w;
    w.Reset();
    w.type = type;
    w.material = 1;
    w.skill = 0;
    w.damage = 5.0f;
    w.hit_count = 30.0f;
    // Price slots run meat, fish, roots, berries, while SetStocks takes meat, fish, berries,
    // roots; StockOfPriceSlot is what links a slot to its stock.
    w.price[0] = meat;
    w.price[1] = fish;
    w.price[2] = roots;
    w.price[3] = berries;
    return w;
}

class WeaponTradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GameState() hands back the shared state, so changes to its stocks would outlive the test
        // unless TearDown restores them.
        gs_ = &GameState();
        for (int32_t k = 0; k < 4; ++k)
            saved_[k] = gs_->m_stocks[k];
        // Each test gets fresh stores and baskets with no records, so every count starts at 0.
        shop_ = std::make_unique<ItemStore>();
        home_ = std::make_unique<ItemStore>();
        shop_->Construct();
        home_->Construct();
        baskets_ = std::make_unique<TradeBaskets>();
        baskets_->Empty();
        // Every test starts from 100 of each stock unless it sets its own.
        SetStocks(100, 100, 100, 100);
    }
    void TearDown() override
    {
        for (int32_t k = 0; k < 4; ++k)
            gs_->m_stocks[k] = saved_[k];
    }
    // Arguments follow the stock order (meat, fish, berries, roots), not the price slot order.
    void SetStocks(float meat, float fish, float berries, float roots)
    {
        gs_->m_stocks[STOCK_MEAT] = meat;
        gs_->m_stocks[STOCK_FISH] = fish;
        gs_->m_stocks[STOCK_BERRIES] = berries;
        gs_->m_stocks[STOCK_ROOTS] = roots;
    }
    void ExpectStocks(float meat, float fish, float berries, float roots)
    {
        EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], meat);
        EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_FISH], fish);
        EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_BERRIES], berries);
        EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_ROOTS], roots);
    }
    // Points at the shared game state; the fixture does not own it.
    CZGameState* gs_ = nullptr;
    // Stocks as they were before the test, written back in TearDown.
    float saved_[4];
    std::unique_ptr<ItemStore> shop_, home_;
    std::unique_ptr<TradeBaskets> baskets_;
};

TEST_F(WeaponTradeTest, PriceSlotsPayTheirOwnStocks)
{
    // Slot 2 pays from roots and slot 3 from berries, so a price slot cannot be used as a stock
    // index directly; a slot past 3 has no stock.
    EXPECT_EQ(StockOfPriceSlot(0), STOCK_MEAT);
    EXPECT_EQ(StockOfPriceSlot(1), STOCK_FISH);
    EXPECT_EQ(StockOfPriceSlot(2), STOCK_ROOTS);
    EXPECT_EQ(StockOfPriceSlot(3), STOCK_BERRIES);
    EXPECT_EQ(StockOfPriceSlot(4), -1);
}

TEST_F(WeaponTradeTest, RemovingARecordMovesTheLaterOnesUpAndBlanksTheLast)
{
    WeaponItem items[3] = {Weapon(1, 1, 1, 1, 1), Weapon(2, 2, 2, 2, 2), Weapon(3, 3, 3, 3, 3)};
    int32_t count = 3;
    // An index equal to the count is out of range and leaves the array as it was; removing index 0
    // of 3 shifts types 2 and 3 down and blanks the freed last record.
    EXPECT_FALSE(RemoveWeaponAt(items, count, 3));
    EXPECT_TRUE(RemoveWeaponAt(items, count, 0));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(items[0].type, 2);
    EXPECT_EQ(items[1].type, 3);
    EXPECT_EQ(items[2].type, -1);
    EXPECT_EQ(items[2].price[3], -1); // every byte 0xFF
}

TEST_F(WeaponTradeTest, BuyingPaysEachStockAndExactlyEqualStocksSuffice)
{
    shop_->AddItem(Weapon(1, 10, 20, 30, 40));
    shop_->AddItem(Weapon(2, 1, 1, 1, 1));
    SetStocks(10, 20, 40, 30); // meat, fish, berries, roots: exactly the price
    // Each stock loses exactly the price in the slot mapped to it and ends at 0, so a stock equal
    // to its price is enough.
    EXPECT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(0, 0, 0, 0);
    // The shop closes the gap left by record 0, and the bought weapon sits in the buy basket;
    // committing the baskets is what moves it home (see CommitMovesBasketsIntoTheStores).
    EXPECT_EQ(shop_->count, 1);
    EXPECT_EQ(shop_->items[0].type, 2);
    EXPECT_EQ(shop_->items[1].type, -1);
    EXPECT_EQ(baskets_->buy.count, 1);
    EXPECT_EQ(baskets_->buy.items[0].type, 1);
}

TEST_F(WeaponTradeTest, BuyingWithAnyStockShortChangesNothing)
{
    shop_->AddItem(Weapon(1, 10, 20, 30, 40));
    const float full[4] = {10, 20, 40, 30};
    for (int32_t s = 0; s < 4; ++s) {
        float st[4] = {full[0], full[1], full[2], full[3]};
        // Each pass takes 1 from a single stock, so each of the four is checked on its own; a
        // Short result must change no stock, keep the weapon in the shop and add nothing to the
        // basket.
        st[s] -= 1;
        SetStocks(st[0], st[1], st[2], st[3]);
        EXPECT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Short) << s;
        ExpectStocks(st[0], st[1], st[2], st[3]);
        EXPECT_EQ(shop_->count, 1);
        EXPECT_EQ(baskets_->buy.count, 0);
    }
    // Index 1 is past the shop's only record, so the result is NoItem rather than Short.
    EXPECT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 1), TradeResult::NoItem);
}

TEST_F(WeaponTradeTest, SellingCreditsAThirdAndTakingBackPaysItBack)
{
    home_->AddItem(Weapon(1, 10, 31, 2, 9));
    // A sale credits each stock a third of its matching price, rounded down by integer division,
    // and moves the weapon from home into the sell basket.
    EXPECT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(103, 110, 103, 100); // 10/3, 31/3, 9/3 (berries), 2/3 (roots)
    EXPECT_EQ(home_->count, 0);
    EXPECT_EQ(baskets_->sell.count, 1);
    // Taking back subtracts the same rounded credits, so every stock returns exactly to 100 and
    // the weapon goes back home.
    EXPECT_EQ(TakeBackWeapon(*gs_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(100, 100, 100, 100);
    EXPECT_EQ(home_->count, 1);
    EXPECT_EQ(baskets_->sell.count, 0);
}

TEST_F(WeaponTradeTest, TakingBackIsRefusedWhenTheStocksCannotPay)
{
    home_->AddItem(Weapon(1, 30, 0, 0, 0));
    shop_->AddItem(Weapon(2, 105, 0, 0, 0));
    ASSERT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    // The meat price of 30 credits 10.
    ExpectStocks(110, 100, 100, 100);
    // The credit is spent on a purchase.
    ASSERT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    // The 105 purchase leaves 5 meat, less than the 10 that the take-back has to subtract.
    ExpectStocks(5, 100, 100, 100);
    testing::internal::CaptureStderr();
    // A refused take-back writes its reason to stderr and leaves the stocks, the sell basket and
    // home as they were.
    EXPECT_EQ(TakeBackWeapon(*gs_, *home_, *baskets_, 0), TradeResult::Short);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Weapon trade: taking back a sold weapon needs 10 of stock"), std::string::npos) << log;
    ExpectStocks(5, 100, 100, 100);
    EXPECT_EQ(baskets_->sell.count, 1);
    EXPECT_EQ(home_->count, 0);
}

TEST_F(WeaponTradeTest, ReturningABoughtWeaponRefundsItsFullPrice)
{
    shop_->AddItem(Weapon(1, 10, 20, 30, 40));
    shop_->AddItem(Weapon(2, 1, 2, 3, 4));
    ASSERT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    // A return refunds the full price paid, not a third, and appends the weapon after the shop's
    // remaining record.
    EXPECT_EQ(ReturnWeapon(*gs_, *shop_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(100, 100, 100, 100);
    EXPECT_EQ(shop_->count, 2);
    EXPECT_EQ(shop_->items[1].type, 1); // back at the end
    // The buy basket is empty now, so index 0 no longer names an entry.
    EXPECT_EQ(ReturnWeapon(*gs_, *shop_, *baskets_, 0), TradeResult::NoItem);
}

TEST_F(WeaponTradeTest, CommitMovesBasketsIntoTheStores)
{
    shop_->AddItem(Weapon(1, 10, 10, 10, 10));
    home_->AddItem(Weapon(2, 30, 30, 30, 30));
    ASSERT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ASSERT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    // Commit moves the buy basket into home and the sell basket into the shop and empties both; it
    // moves no stock, since buying and selling already did.
    SettleBaskets(*gs_, *shop_, *home_, *baskets_, true);
    ExpectStocks(100, 100, 100, 100); // -10 + 10 each
    ASSERT_EQ(home_->count, 1);
    EXPECT_EQ(home_->items[0].type, 1);
    ASSERT_EQ(shop_->count, 1);
    EXPECT_EQ(shop_->items[0].type, 2);
    EXPECT_EQ(baskets_->buy.count, 0);
    EXPECT_EQ(baskets_->sell.count, 0);
}

TEST_F(WeaponTradeTest, DiscardRestoresStoresAndStocksExactly)
{
    shop_->AddItem(Weapon(1, 10, 20, 30, 40));
    shop_->AddItem(Weapon(2, 7, 8, 9, 11));
    shop_->AddItem(Weapon(3, 1, 1, 1, 1));
    home_->AddItem(Weapon(4, 31, 32, 33, 34));
    home_->AddItem(Weapon(5, 3, 4, 5, 6));
    SetStocks(123.5f, 77, 64, 58);
    // Types 1 and 2 are bought, then types 5 and 4 are sold (home is left empty), then buy basket
    // entry 1 (type 2) goes back to the shop, leaving one purchase and two sales in the baskets.
    ASSERT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ASSERT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ASSERT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 1), TradeResult::Done);
    ASSERT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ASSERT_EQ(ReturnWeapon(*gs_, *shop_, *baskets_, 1), TradeResult::Done);
    testing::internal::CaptureStderr();
    // Discard undoes what is left in the baskets: a purchase goes back to the shop with its price
    // refunded, a sale goes back home with its credit taken back, and every stock, the 123.5 meat
    // included, ends exactly where it began.
    SettleBaskets(*gs_, *shop_, *home_, *baskets_, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Weapon trade: 1 purchases and 2 sales undone, the stocks as before"), std::string::npos)
        << log;
    ExpectStocks(123.5f, 77, 64, 58);
    EXPECT_EQ(shop_->count, 3);
    EXPECT_EQ(home_->count, 2);
    EXPECT_EQ(baskets_->buy.count, 0);
    EXPECT_EQ(baskets_->sell.count, 0);
}

// A negative price counts as 0: a stock of 0 covers it, and it moves no
// stock either way.
TEST_F(WeaponTradeTest, ANegativePriceCountsAsZero)
{
    shop_->AddItem(Weapon(1, -50, 10, INT32_MIN, 0));
    home_->AddItem(Weapon(2, -90, -3, 30, INT32_MIN));
    SetStocks(0, 10, 5, 5);
    // Only fish costs anything here; meat -50, roots INT32_MIN and berries 0 all pay 0, so a meat
    // stock of 0 is enough.
    EXPECT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(0, 0, 5, 5);
    EXPECT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(0, 0, 5, 15); // only the roots' 30 / 3
    EXPECT_EQ(TakeBackWeapon(*gs_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(0, 0, 5, 5);
    // The return refunds only the 10 fish, since the negative prices were never paid.
    EXPECT_EQ(ReturnWeapon(*gs_, *shop_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(0, 10, 5, 5);
}

// A trade never lifts a stock past what a save keeps.
TEST_F(WeaponTradeTest, StocksStayWithinWhatASaveKeeps)
{
    home_->AddItem(Weapon(1, INT32_MAX, 30, 0, INT32_MAX));
    // Meat starts at the cap and berries at 5e8, so both INT32_MAX / 3 credits would overshoot the
    // cap and are cut to it; fish gets 30 / 3 = 10.
    SetStocks(kLargestKeptNumber, 0, 5e8f, 0);
    EXPECT_EQ(SellWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Done);
    ExpectStocks(kLargestKeptNumber, 10, kLargestKeptNumber, 0);
    // The credit (INT32_MAX / 3) is paid back from the stock as it is.
    EXPECT_EQ(TakeBackWeapon(*gs_, *home_, *baskets_, 0), TradeResult::Done);
    // Meat ends below where it began: the sale added nothing past the cap, but the take-back still
    // subtracts the whole credit.
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], kLargestKeptNumber - float(INT32_MAX / 3));
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_FISH], 0.0f);
}

TEST_F(WeaponTradeTest, PermissionTableDecidesWhatEntersASlot)
{
    // Shamans hold kind 5 and not kind 0 (the table of the game state).
    struct Case {
        int32_t pers;
        int32_t weapon;
        bool may;
    } cases[] = {{PERS_SHAMAN_1, 5, true},   {PERS_SHAMAN_1, 0, false}, {PERS_WARRIOR_1, 3, true},
                 {PERS_WOMAN_1, 7, false},   {PERS_WOMAN_2, 4, true},   {PERS_DEER, 1, false},
                 {-1, 1, false},             {PERS_WARRIOR_2, 8, false}, {PERS_WARRIOR_4, 8, true}};
    // For each case, the three entry points must agree with PersonMayHold; a refused weapon stays
    // in the store and the slot stays blank.
    for (const Case& c : cases) {
        QEL_PERS p;
        p.Construct();
        p.type = c.pers;
        // The store is refilled before each call because an allowed move empties it.
        home_->Empty();
        home_->AddItem(Weapon(c.weapon, 1, 1, 1, 1));
        const bool may = c.may;
        EXPECT_EQ(PersonMayHold(p, home_->items[0]), may) << c.pers << "/" << c.weapon;
        EXPECT_EQ(ExchangeSlotWithStore(p, 1, *home_, 0), may);
        EXPECT_EQ(p.weapons[1].type, may ? c.weapon : -1);
        EXPECT_EQ(home_->count, may ? 0 : 1);
        // Slot 1 is blanked so that ArmFromStore sees every slot empty and, when it is allowed,
        // fills slot 0.
        p.weapons[1].Reset();
        home_->Empty();
        home_->AddItem(Weapon(c.weapon, 1, 1, 1, 1));
        EXPECT_EQ(ArmFromStore(p, *home_, 0), may ? 0 : -1);
        EXPECT_EQ(home_->count, may ? 0 : 1);
    }
}

TEST_F(WeaponTradeTest, ExchangeArmAndDisarm)
{
    QEL_PERS p;
    p.Construct();
    p.type = PERS_WARRIOR_1;
    int32_t kind = -1;
    // Uses the first kind from 0 to 8 that this warrior may hold, so the test does not depend on
    // one particular table entry.
    for (int32_t k = 0; k < 9 && kind < 0; ++k)
        if (MayHoldWeapon(PERS_WARRIOR_1, k))
            kind = k;
    ASSERT_GE(kind, 0);
    p.weapons[0] = Weapon(kind, 1, 1, 1, 1);
    home_->AddItem(Weapon(kind, 2, 2, 2, 2));
    home_->AddItem(Weapon(kind, 3, 3, 3, 3));
    // An occupied slot trades places with the store's weapon.
    EXPECT_TRUE(ExchangeSlotWithStore(p, 0, *home_, 1));
    // The prices tell the records apart: 3 was the store's second weapon and 1 was the slot's.
    EXPECT_EQ(p.weapons[0].price[0], 3);
    EXPECT_EQ(home_->items[1].price[0], 1);
    EXPECT_EQ(home_->count, 2);
    // Arming fills the first empty slot.
    EXPECT_EQ(ArmFromStore(p, *home_, 0), 1);
    EXPECT_EQ(p.weapons[1].price[0], 2);
    EXPECT_EQ(home_->count, 1);
    EXPECT_EQ(ArmFromStore(p, *home_, 0), 2);
    EXPECT_EQ(home_->count, 0);
    // With the store empty there is nothing to arm, so the result is -1.
    EXPECT_EQ(ArmFromStore(p, *home_, 0), -1);
    // Disarming appends to the store and blanks the slot.
    EXPECT_TRUE(DisarmToStore(p, 1, *home_));
    EXPECT_EQ(home_->count, 1);
    EXPECT_EQ(home_->items[0].price[0], 2);
    EXPECT_EQ(p.weapons[1].type, -1);
    EXPECT_EQ(p.weapons[1].material, -1);
    EXPECT_FALSE(DisarmToStore(p, 1, *home_)); // empty now
    EXPECT_FALSE(DisarmToStore(p, 3, *home_));
    // All slots full: a double click only leaves the store as it was.
    home_->AddItem(Weapon(kind, 9, 9, 9, 9));
    p.weapons[1] = Weapon(kind, 4, 4, 4, 4);
    EXPECT_EQ(ArmFromStore(p, *home_, 1), -1);
    EXPECT_EQ(home_->count, 2);
}

TEST_F(WeaponTradeTest, AFullStoreRefusesWhatCouldNotBeSettled)
{
    // Home holds kStoreCapacity records, so a bought weapon could never be committed into it.
    for (int32_t k = 0; k < kStoreCapacity; ++k)
        home_->AddItem(Weapon(1, 0, 0, 0, 0));
    shop_->AddItem(Weapon(1, 1, 1, 1, 1));
    // The Full check comes before any payment, so the shop and the stocks are unchanged.
    EXPECT_EQ(BuyWeapon(*gs_, *shop_, *home_, *baskets_, 0), TradeResult::Full);
    EXPECT_EQ(shop_->count, 1);
    ExpectStocks(100, 100, 100, 100);
    QEL_PERS p;
    p.Construct();
    p.type = PERS_WARRIOR_1;
    p.weapons[2] = Weapon(1, 0, 0, 0, 0);
    // Disarming into a full store is refused, and the weapon stays in slot 2.
    EXPECT_FALSE(DisarmToStore(p, 2, *home_));
    EXPECT_EQ(p.weapons[2].type, 1);
}

} // namespace
