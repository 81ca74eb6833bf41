/*
 * Tests of the hiring rules. The fixture resets every person record, fills the four stocks to
 * 1000, sets the playable brood to 3 and gives the first warrior type a base price of 40. Each
 * test makes pool persons with PoolPerson, gathers them into a HireLists with CollectHirePool,
 * then moves them between the pool and chosen lists with HireFromPool, GiveBack, CancelChosen and
 * ConfirmChosen. The checks follow prices from HirePrice, at a given strength, into the stocks.
 */
#include "game/map/hiring.h"
#include "game/map/map_strips.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

namespace {

// SetUp changes the global rules, so the changed rule row is saved first and put back in TearDown;
// without that, later tests would see a base price of 40.
class HiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_GameRules.characters[PERS_WARRIOR_1];
        g_GameRules.characters[PERS_WARRIOR_1].base_price = 40;
        gs_ = &GameState();
        // Every record is reset so the only persons CollectHirePool finds are the ones a test
        // makes with PoolPerson.
        for (QEL_PERS& p : gs_->m_pers)
            p.Reset();
        // Brood 3 is what ConfirmChosen writes into confirmed persons, as checked in
        // ConfirmMakesTribeMembersAndCountsThem.
        gs_->m_playable_brood = 3;
        gs_->m_counters[0] = 0;
        gs_->m_sel_pers = -1;
        // 1000 of each covers every price these tests use unless a test lowers the stocks.
        SetStocks(1000, 1000, 1000, 1000);
        lists_.Clear();
    }
    void TearDown() override
    {
        g_GameRules.characters[PERS_WARRIOR_1] = saved_;
        for (QEL_PERS& p : gs_->m_pers)
            p.Reset();
    }
    void SetStocks(float meat, float fish, float berries, float roots)
    {
        gs_->m_stocks[STOCK_MEAT] = meat;
        gs_->m_stocks[STOCK_FISH] = fish;
        gs_->m_stocks[STOCK_BERRIES] = berries;
        gs_->m_stocks[STOCK_ROOTS] = roots;
    }
    // A warrior in the hire pool whose effective life (the meat price's
    // parameter) is `life`.
    int32_t PoolPerson(int32_t index, float life)
    {
        // A cell of -1, -1 keeps the person in the pool; a hire sets cell_y to 0, and a give-back
        // or cancel sets it to -1 again. The index is returned so a call can be used as an index
        // into m_pers.
        QEL_PERS& p = gs_->m_pers[index];
        p.Reset();
        p.type = PERS_WARRIOR_1;
        p.cell_x = p.cell_y = -1;
        p.params[PARAM_LIFE] = life;
        p.params[PARAM_WOUND] = 1.0f;
        return index;
    }
    CharacterType saved_;
    CZGameState* gs_ = nullptr;
    HireLists lists_;
};

// Each stock's price is 40 plus one effective parameter plus 15 times the strength. With life 12
// and strength 3, meat is 40 + 12 + 45 = 97; the refund drops the strength share, so 40 + 12 = 52.
TEST_F(HiringTest, PriceIsBasePlusParameterPlusFifteenTimesStrength)
{
    const QEL_PERS& p = gs_->m_pers[PoolPerson(4, 12.0f)];
    const StockAmounts price = HirePrice(p, 3.0f);
    EXPECT_FLOAT_EQ(price.v[STOCK_MEAT], 40.0f + 12.0f + 45.0f);
    EXPECT_FLOAT_EQ(price.v[STOCK_FISH], 40.0f + p.GetPersParam(PARAM_EFFECTIVE_MIND) + 45.0f);
    EXPECT_FLOAT_EQ(price.v[STOCK_BERRIES], 40.0f + p.GetPersParam(PARAM_EFFECTIVE_DEXTERITY) + 45.0f);
    EXPECT_FLOAT_EQ(price.v[STOCK_ROOTS], 40.0f + p.GetPersParam(PARAM_EFFECTIVE_STAMINA) + 45.0f);
    const StockAmounts refund = HireRefund(p);
    EXPECT_FLOAT_EQ(refund.v[STOCK_MEAT], 52.0f);
}

// A base price of the rules below zero makes no price below nothing: a
// hire takes nothing from the stocks, and adds nothing to them.
TEST_F(HiringTest, APriceBelowNothingIsNone)
{
    // 40 is replaced by a base far below zero, so every sum is negative and each stock's price
    // must come out as 0.
    g_GameRules.characters[PERS_WARRIOR_1].base_price = -1000000;
    PoolPerson(5, 20.0f);
    CollectHirePool(*gs_, lists_);
    for (float v : HirePrice(gs_->m_pers[5], 0.0f).v)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
    for (float s : gs_->m_stocks)
        EXPECT_FLOAT_EQ(s, 1000.0f);
}

// A stock equal to the price covers it, and one a tenth short does not. The short stock is
// reported in the order meat, berries, roots, fish, and -1 when all cover.
TEST_F(HiringTest, StocksCoverAPriceEqualToThemButNotOneShort)
{
    StockAmounts price{{97, 85, 85, 85}};
    struct Case {
        float stocks[4];
        bool covers;
        int32_t shortStock;
    } cases[] = {
        {{97, 85, 85, 85}, true, -1},
        {{96.9f, 85, 85, 85}, false, STOCK_MEAT},
        {{97, 84, 85, 85}, false, STOCK_FISH},
        {{97, 85, 84, 85}, false, STOCK_BERRIES},
        {{97, 85, 85, 84}, false, STOCK_ROOTS},
        {{0, 0, 0, 0}, false, STOCK_MEAT}, // meat is tested first
        {{97, 0, 0, 85}, false, STOCK_BERRIES}, // then berries, roots, fish
    };
    for (const Case& c : cases) {
        // 99 is neither -1 nor a stock index, so each case shows that StocksCover wrote the out
        // value.
        int32_t s = 99;
        EXPECT_EQ(StocksCover(c.stocks, price, &s), c.covers);
        EXPECT_EQ(s, c.shortStock);
    }
}

TEST_F(HiringTest, HireMovesThePersonAndPaysThePrice)
{
    PoolPerson(2, 12.0f);
    PoolPerson(5, 20.0f);
    CollectHirePool(*gs_, lists_);
    ASSERT_EQ(lists_.pool_count, 2);
    EXPECT_EQ(CountHirePool(), 2);
    const StockAmounts price = HirePrice(gs_->m_pers[5], 2.0f);
    // The stocks equal the price, so after the hire each of them must be exactly 0.
    SetStocks(price.v[0], price.v[1], price.v[2], price.v[3]); // exactly enough
    // Pool rows follow person index, so row 1 is person 5.
    EXPECT_EQ(HireFromPool(*gs_, lists_, 1, 2.0f), HireResult::Done);
    EXPECT_EQ(gs_->m_pers[5].cell_y, 0);
    EXPECT_EQ(lists_.chosen_count, 1);
    EXPECT_EQ(lists_.chosen[0], 5);
    EXPECT_EQ(lists_.pool_count, 1);
    EXPECT_EQ(lists_.pool[0], 2);
    // The slot freed at the end of the pool list is set back to -1.
    EXPECT_EQ(lists_.pool[1], -1);
    for (float s : gs_->m_stocks)
        EXPECT_FLOAT_EQ(s, 0.0f);
    EXPECT_EQ(gs_->m_sel_pers, -1);
}

TEST_F(HiringTest, HireWithOneStockShortChangesNothing)
{
    PoolPerson(2, 12.0f);
    CollectHirePool(*gs_, lists_);
    const StockAmounts price = HirePrice(gs_->m_pers[2], 1.0f);
    // Each pass lowers one stock at a time by 1 below the price; the hire must then leave the
    // person, the lists and the stocks as they were.
    for (int32_t s = 0; s < 4; ++s) {
        float stocks[4] = {price.v[0], price.v[1], price.v[2], price.v[3]};
        stocks[s] -= 1.0f;
        SetStocks(stocks[0], stocks[1], stocks[2], stocks[3]);
        EXPECT_EQ(HireFromPool(*gs_, lists_, 0, 1.0f), HireResult::Short) << s;
        EXPECT_EQ(gs_->m_pers[2].cell_y, -1);
        EXPECT_EQ(lists_.chosen_count, 0);
        EXPECT_EQ(lists_.pool_count, 1);
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(gs_->m_stocks[k], stocks[k]);
    }
}

TEST_F(HiringTest, AnEmptyRowIsRefusedBeforeAnyPriceIsRead)
{
    PoolPerson(2, 12.0f);
    CollectHirePool(*gs_, lists_);
    // The pool holds one person, so row 1 and every row past it, and any negative row, must be
    // refused without touching the stocks.
    for (int32_t row : {1, 5, -1, 40}) {
        EXPECT_EQ(HireFromPool(*gs_, lists_, row, 1.0f), HireResult::NoPerson) << row;
        EXPECT_EQ(gs_->m_sel_pers, -1);
    }
    // Nobody is chosen yet, so row 0 of the chosen list is empty.
    EXPECT_EQ(GiveBack(*gs_, lists_, 0, 1.0f), HireResult::NoPerson);
    for (float s : gs_->m_stocks)
        EXPECT_FLOAT_EQ(s, 1000.0f);
}

TEST_F(HiringTest, GiveBackRefundsTheWholePriceAtTodaysStrength)
{
    PoolPerson(2, 12.0f);
    CollectHirePool(*gs_, lists_);
    ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 3.0f), HireResult::Done);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - 97.0f);
    // The tribe grew meanwhile: the refund is today's price.
    EXPECT_EQ(GiveBack(*gs_, lists_, 0, 4.0f), HireResult::Done);
    // The refund is taken at strength 4: 40 + 12 + 60 = 112, which is more than the 97 paid.
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - 97.0f + 112.0f);
    EXPECT_EQ(gs_->m_pers[2].cell_y, -1);
    EXPECT_EQ(lists_.chosen_count, 0);
    EXPECT_EQ(lists_.pool_count, 1);
}

TEST_F(HiringTest, GiveBackOfAScrolledListRemovesThatRowsOwnPerson)
{
    for (int32_t i = 0; i < 10; ++i)
        PoolPerson(i, 1.0f);
    CollectHirePool(*gs_, lists_);
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
    ASSERT_EQ(lists_.chosen_count, 10);
    // With an offset of 3, row 0 stands for chosen[3], which is person 3, since the hires went in
    // pool order.
    lists_.chosen_offset = 3;
    // Row 0 is the fourth entry: person 3.
    gs_->m_sel_pers = 7; // a stale selection does not matter
    ASSERT_EQ(GiveBack(*gs_, lists_, 0, 0.0f), HireResult::Done);
    EXPECT_EQ(gs_->m_pers[3].cell_y, -1);
    EXPECT_EQ(gs_->m_pers[7].cell_y, 0);
    EXPECT_EQ(lists_.chosen_count, 9);
    const int32_t expect[9] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
    for (int32_t k = 0; k < 9; ++k)
        EXPECT_EQ(lists_.chosen[k], expect[k]);
    EXPECT_EQ(lists_.chosen[9], -1);
}

TEST_F(HiringTest, HiringFromAScrolledPoolKeepsTheSixRowsFull)
{
    for (int32_t i = 0; i < 8; ++i)
        PoolPerson(i, 1.0f);
    CollectHirePool(*gs_, lists_);
    // Row 5 is entry 7, which is person 7. After the hire, 7 entries remain, so the offset falls
    // to 1 and rows 0 to 5 show entries 1 to 6; row 5 is then person 6.
    lists_.pool_offset = 2; // rows show entries 2..7
    ASSERT_EQ(HireFromPool(*gs_, lists_, 5, 0.0f), HireResult::Done);
    EXPECT_EQ(lists_.pool_count, 7);
    EXPECT_EQ(lists_.pool_offset, 1);
    EXPECT_EQ(lists_.PoolPerson(5), 6);
}

TEST_F(HiringTest, CancelRefundsWithoutTheStrengthShare)
{
    PoolPerson(2, 12.0f);
    CollectHirePool(*gs_, lists_);
    ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 3.0f), HireResult::Done);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - 97.0f);
    EXPECT_EQ(CancelChosen(*gs_, lists_), 1);
    // The cancel gives back 52, without the 45 strength share that the hire took.
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - 97.0f + 52.0f);
    EXPECT_EQ(gs_->m_pers[2].cell_x, -1);
    EXPECT_EQ(gs_->m_pers[2].cell_y, -1);
    EXPECT_EQ(lists_.chosen_count, 0);
    EXPECT_EQ(lists_.chosen[0], -1);
    EXPECT_EQ(gs_->m_counters[0], 0);
}

TEST_F(HiringTest, ConfirmMakesTribeMembersAndCountsThem)
{
    PoolPerson(2, 1.0f);
    PoolPerson(3, 1.0f);
    CollectHirePool(*gs_, lists_);
    ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
    ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
    // Both chosen persons go to cell (2, 8) and join brood 3, and the return value is the number
    // confirmed.
    EXPECT_EQ(ConfirmChosen(*gs_, lists_, 2, 8), 2);
    for (int32_t i : {2, 3}) {
        EXPECT_EQ(gs_->m_pers[i].cell_x, 2);
        EXPECT_EQ(gs_->m_pers[i].cell_y, 8);
        EXPECT_EQ(gs_->m_pers[i].brood, 3);
    }
    EXPECT_EQ(gs_->m_counters[0], 2);
    EXPECT_EQ(lists_.chosen_count, 0);
    // Confirming with nobody chosen changes nothing.
    EXPECT_EQ(ConfirmChosen(*gs_, lists_, 2, 8), 0);
    EXPECT_EQ(gs_->m_counters[0], 2);
    EXPECT_EQ(CountHirePool(), 0);
}

// The joined counter stops at the int range's end: two more members take
// a counter one short of it to the end, and it stays there.
TEST_F(HiringTest, TheJoinedCounterStaysAtTheRangesEnd)
{
    // Starting one short of the maximum, the first confirm of two members would overflow, so the
    // counter must stop at INT32_MAX and stay there in the second round.
    gs_->m_counters[0] = INT32_MAX - 1;
    for (int32_t round = 0; round < 2; ++round) {
        // Each round makes two new pool persons, since the earlier ones are now placed on cell (2,
        // 8) and are no longer in the pool.
        PoolPerson(2 + 2 * round, 1.0f);
        PoolPerson(3 + 2 * round, 1.0f);
        CollectHirePool(*gs_, lists_);
        ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
        ASSERT_EQ(HireFromPool(*gs_, lists_, 0, 0.0f), HireResult::Done);
        EXPECT_EQ(ConfirmChosen(*gs_, lists_, 2, 8), 2);
        EXPECT_EQ(gs_->m_counters[0], INT32_MAX) << round;
    }
}

TEST_F(HiringTest, APoolLargerThanTheListIsListedToItsCapacity)
{
    // CountHirePool counts all 40 persons, while the list fills only to its capacity, in person
    // index order.
    for (int32_t i = 0; i < 40; ++i)
        PoolPerson(i, 1.0f);
    CollectHirePool(*gs_, lists_);
    EXPECT_EQ(CountHirePool(), 40);
    EXPECT_EQ(lists_.pool_count, kHireListCapacity);
    EXPECT_EQ(lists_.pool[kHireListCapacity - 1], kHireListCapacity - 1);
}

} // namespace
