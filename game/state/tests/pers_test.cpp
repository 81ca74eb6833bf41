/*
 * Exercises the person record QEL_PERS: its constructed defaults, parameters derived on read
 * through GetPersParam, raw accessors, weapon choice by distance, stamina cost, damage and death,
 * feeding from the shared stocks, and the clock's daylight. The fixture keeps a heap copy of
 * g_GameRules and writes it back in TearDown. It also resets GameServices and zeroes the stocks,
 * so each test may change global rules, callbacks and stocks without affecting the next. Most
 * tests work on slot 100 of the game state's persons, constructed as PERS_WARRIOR_1 at noon with
 * known feeding factors, view and hearing.
 */
#include "core/random.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class PersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Owned copy of the rules as they were before the test; SetUp overwrites entries of the
        // global, and TearDown copies this back and frees it.
        rules_ = new GameRules(g_GameRules);
        CZGameState& gs = GameState();
        gs.m_playable_brood = 0;
        gs.ClearState();
        // Slot 100 gets index 100 to match its place in m_pers;
        // AStarvingPersonIsFreedAndLeavesItsWeapons puts that index into a party.
        p_ = &gs.m_pers[100];
        p_->Construct();
        p_->type = PERS_WARRIOR_1;
        p_->index = 100;
        gs.m_dates[CLOCK_NOW].hour = 12; // noon: daylight 1
        gs.m_dates[CLOCK_NOW].minute = 0;
        // A constructed record has feeding level 2, as AFreshRecord checks, so these factors enter
        // the derived parameters: 2 in force, 3 in dexterity, 4 in stamina and 5 in mind, as
        // DerivedParameters' cases show.
        g_GameRules.feeding[2] = FeedingLevel{"", "", 50.0f, 2.0f, 3.0f, 4.0f, 5.0f};
        // These are the values PARAM_VIEW and PARAM_HEAR report at noon; at midnight
        // DerivedParameters expects 0.7 times and 2 times them.
        g_GameRules.characters[PERS_WARRIOR_1].view_range = 1000;
        g_GameRules.characters[PERS_WARRIOR_1].hearing_range = 300;
    }
    void TearDown() override
    {
        g_GameRules = *rules_;
        delete rules_;
        // Drops callbacks a test installed, such as arenaDropFactor or checkGameOutcome, the
        // latter capturing a test local by reference.
        GameServices() = GameStateServices{};
        // FeedingFromTheStocks and AMealTakesWhatTheStockHolds fill the stocks; zeroing them keeps
        // FeedingWithEmptyStocksStarvesSlowly's premise of empty stocks.
        for (float& s : GameState().m_stocks)
            s = 0.0f;
    }
    GameRules* rules_ = nullptr;
    // Points into GameState().m_pers, not at anything the fixture allocates.
    QEL_PERS* p_ = nullptr;
};

} // namespace

TEST_F(PersTest, AFreshRecord)
{
    QEL_PERS r;
    r.Construct();
    EXPECT_EQ(r.type, -1);
    EXPECT_EQ(r.brood, -1);
    EXPECT_EQ(r.feeding_level, 2);
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.params[PARAM_SATIETY], 100.0f);
    EXPECT_EQ(r.weapons[2].type, -1);
    r.params[PARAM_LIFE] = 40.0f;
    // A fresh wound of 1 leaves effective life equal to life, 40 × 1 = 40; ids 33 and -1 read as
    // 0.
    EXPECT_EQ(r.GetPersParam(PARAM_WOUND), 1.0f);
    EXPECT_EQ(r.GetPersParam(PARAM_EFFECTIVE_LIFE), 40.0f);
    EXPECT_EQ(r.GetPersParam(33), 0.0f);
    EXPECT_EQ(r.GetPersParam(-1), 0.0f);
}

TEST_F(PersTest, DerivedParameters)
{
    QEL_PERS& p = *p_;
    p.params[PARAM_LIFE] = 40.0f;
    p.params[PARAM_STAMINA] = 20.0f;
    p.params[PARAM_MIND] = 30.0f;
    p.params[PARAM_DEXTERITY] = 60.0f;
    // Wound 0.5 halves effective life: 60 × 0.5 = 30.
    p.params[PARAM_WOUND] = 0.5f;
    p.params[PARAM_DEFENCE] = 2.0f;
    p.multipliers[PARAM_LIFE] = 1.5f; // effective life 60
    // Weapon type 3's protection factor enters evasion: defence 2 × dexterity share 1.8 × 0.25 =
    // 0.9.
    g_GameRules.weapons[3].protection_factor = 0.25f;
    p.weapons[0] = WeaponItem{3, 0, 0, 25.0f, 10.0f, {0, 0, 0, 0}};
    // Slot 0 holds the type-3 weapon whose 25 enters damage: 90 / 50 × 25 = 45.
    p.SetParamInt(PARAM_WEAPON_SLOT, 0);

    // Satisfactions 1: force = (1 + 3) x (60 + 30) x 2 / 8.
    struct Case {
        int32_t id;
        float value;
    } cases[] = {
        {PARAM_LIFE, 60.0f},
        {PARAM_EFFECTIVE_LIFE, 30.0f},
        {PARAM_FORCE, 90.0f},
        {PARAM_DAMAGE, 90.0f / 50.0f * 25.0f},
        {PARAM_EFFECTIVE_STAMINA, 4.0f * 20.0f * 4.0f / 4.0f},
        {PARAM_EFFECTIVE_MIND, 4.0f * 30.0f * 5.0f / 4.0f},
        {PARAM_EFFECTIVE_DEXTERITY, 4.0f * 60.0f * 3.0f / 4.0f},
        {PARAM_VIEW, 1000.0f},
        {PARAM_HEAR, 300.0f},
        {PARAM_HEAR_VIEW_FACTOR, float(1.0 / (2.0 * ((150.0 + 100.0) * 180.0 * 0.0001)))},
        {PARAM_DEXTERITY_SHARE, 1.8f},
        {PARAM_EVASION, 2.0f * 1.8f * 0.25f},
    };
    // Each case is checked on its own, with its id in the failure message.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(p.GetPersParam(c.id), c.value) << "parameter " << c.id;

    // The attack interval's divisor never falls below 0.3.
    p.params[PARAM_MIND] = 0.0f;
    p.params[PARAM_DEXTERITY] = 1.0f;
    // Floored at 0.3 the factor is 1 / (2 × 0.3) = 1 / 0.6, about 1.667; at noon with mind 30 and
    // dexterity 60 it was 1 / (2 × 4.5).
    EXPECT_FLOAT_EQ(p.GetPersParam(PARAM_HEAR_VIEW_FACTOR), float(1.0 / 0.6));
    // At midnight the view shrinks and the hearing grows.
    GameState().m_dates[CLOCK_NOW].hour = 0;
    // At hour 0 the view is 1000 × 0.7 = 700 and the hearing 300 × 2 = 600.
    EXPECT_FLOAT_EQ(p.GetPersParam(PARAM_VIEW), 700.0f);
    EXPECT_FLOAT_EQ(p.GetPersParam(PARAM_HEAR), 600.0f);
    // A multiplier applies to derived values too.
    p.multipliers[PARAM_VIEW] = 2.0f;
    // The multiplier applies after the night scaling: 700 × 2 = 1400.
    EXPECT_FLOAT_EQ(p.GetPersParam(PARAM_VIEW), 1400.0f);
}

// Constructed slots hold type -1, so slot 1 carries no weapon and both damage and evasion are 0;
// slot 7 and a type of 5000 give 0 as well.
TEST_F(PersTest, AnEmptySlotGivesNoDamageAndNoProtection)
{
    QEL_PERS& p = *p_;
    p.params[PARAM_LIFE] = 40.0f;
    p.SetParamInt(PARAM_WEAPON_SLOT, 1);
    EXPECT_EQ(p.GetPersParam(PARAM_DAMAGE), 0.0f);
    EXPECT_EQ(p.GetPersParam(PARAM_EVASION), 0.0f);
    p.SetParamInt(PARAM_WEAPON_SLOT, 7);
    EXPECT_EQ(p.GetPersParam(PARAM_DAMAGE), 0.0f);
    p.weapons[1].type = 5000;
    p.SetParamInt(PARAM_WEAPON_SLOT, 1);
    EXPECT_EQ(p.GetPersParam(PARAM_EVASION), 0.0f);
}

TEST_F(PersTest, ParameterAccessors)
{
    QEL_PERS& p = *p_;
    p.SetPersParam(PARAM_SPEED, 2.5f);
    EXPECT_EQ(p.GetPersParamRaw(PARAM_SPEED), 2.5f);
    p.SetPersParam(22, 9.0f); // derived: ignored
    EXPECT_EQ(p.GetPersParamRaw(22), 0.0f);
    *p.HAGetParamL(PARAM_DEFENCE) = 4.0f;
    EXPECT_EQ(p.params[PARAM_DEFENCE], 4.0f);
    // Id 40 still yields a non-null writable pointer rather than null.
    float* spare = p.HAGetParamL(40);
    ASSERT_NE(spare, nullptr);
    *spare = 1.0f; // goes nowhere
    *p.GetMyltiplierLink(32) = 3.0f;
    EXPECT_EQ(p.multipliers[32], 3.0f);
    EXPECT_NE(p.GetMyltiplierLink(33), nullptr);
    // Resetting returns 0 and puts the multipliers back to 1, as multipliers[32] shows.
    EXPECT_EQ(p.ResetPersMultipliers(), 0);
    EXPECT_EQ(p.multipliers[32], 1.0f);
    p.SetPersWomanFlag(1);
    EXPECT_EQ(p.IsPersWoman(), 1);
    p.SetPersName("a name that is much longer than the sixty-seven bytes the record keeps for it, surely");
    // The name is cut to 66 characters, the record's 67 bytes less the terminator.
    EXPECT_EQ(std::strlen(p.GetPersName()), 66u);
}

TEST_F(PersTest, PickWeaponForDistance)
{
    QEL_PERS& p = *p_;
    // With every slot empty there is no weapon to choose, so the result is -1.
    EXPECT_EQ(p.PickWeaponForDistance(100.0f), -1);
    g_GameRules.weapons[1].opt_dist = 50.0f;
    g_GameRules.weapons[2].opt_dist = 150.0f;
    g_GameRules.weapons[3].opt_dist = 400.0f;
    p.weapons[0].type = 2;
    p.weapons[1].type = 1;
    p.weapons[2].type = 3;
    // 100 lies 50 from slot 0's 150 and 50 from slot 1's 50.
    EXPECT_EQ(p.PickWeaponForDistance(100.0f), 0); // a tie keeps the lower slot
    // 60 is 10 from slot 1's 50 and 90 from slot 0's 150.
    EXPECT_EQ(p.PickWeaponForDistance(60.0f), 1);
    // 1000 is nearest 400, the optimum of slot 2's weapon type 3.
    EXPECT_EQ(p.PickWeaponForDistance(1000.0f), 2);
}

TEST_F(PersTest, StaminaCostNeedsStamina)
{
    QEL_PERS& p = *p_;
    p.params[PARAM_STAMINA] = 25.0f; // effective (1 + 3) x 25 x 4 / 4 = 100
    // With effective stamina 100 a cost of 3 at factor 2 takes weariness to 7.
    p.ApplyStaminaCost(3, 2.0f);
    EXPECT_FLOAT_EQ(p.params[PARAM_WEARINESS], 1.0f + 6.0f);
    p.params[PARAM_STAMINA] = 0.0f;
    // With no stamina the same cost is not applied, and weariness stays 7.
    p.ApplyStaminaCost(3, 2.0f);
    EXPECT_FLOAT_EQ(p.params[PARAM_WEARINESS], 7.0f);
}

TEST_F(PersTest, DamageKillsAtZeroAndDropsWeaponsAtHome)
{
    QEL_PERS& p = *p_;
    CZGameState& gs = GameState();
    p.params[PARAM_LIFE] = 10.0f;
    p.params[PARAM_DEFENCE] = 2.0f;
    p.weapons[0] = WeaponItem{3, 1, 0, 5.0f, 9.0f, {1, 2, 3, 4}};
    // The store watched for dropped weapons is that of cell (12, 9); its count is noted because
    // the store persists in the game state.
    ItemStore* home = gs.CellWeapons(12, 9);
    ASSERT_NE(home, nullptr);
    const int32_t before = home->count;

    // Wound falls by damage / (life × defence): 19.998 / (10 × 2) = 0.9999, leaving about 0.0001.
    p.ApplyDamage(19.998f); // 1 - 0.9999: alive
    EXPECT_GT(p.params[PARAM_WOUND], 0.0f);
    EXPECT_EQ(home->count, before);
    p.params[PARAM_WOUND] = 1.0f;
    p.ApplyDamage(20.0f); // exactly 0: dead, the weapon dropped (factor 100)
    EXPECT_EQ(p.params[PARAM_WOUND], 0.0f);
    ASSERT_EQ(home->count, before + 1);
    EXPECT_EQ(home->items[before].material, 1);
    // Dropping copies the weapon into the store; the person's slot 0 still holds type 3.
    EXPECT_EQ(p.weapons[0].type, 3); // the slot keeps it

    // A drop factor of 0 keeps every weapon off the ground.
    GameServices().arenaDropFactor = [] { return 0; };
    p.params[PARAM_WOUND] = 1.0f;
    // Another full wound at 100 damage kills again but adds nothing to the store.
    p.ApplyDamage(100.0f);
    EXPECT_EQ(home->count, before + 1);
    // Animals drop nothing.
    GameServices().arenaDropFactor = nullptr;
    // With the drop factor callback cleared, a PERS_BEAR death still leaves the store unchanged.
    p.type = PERS_BEAR;
    p.params[PARAM_WOUND] = 1.0f;
    p.ApplyDamage(100.0f);
    EXPECT_EQ(home->count, before + 1);
}

TEST_F(PersTest, ADivisorOfZeroIsFloored)
{
    QEL_PERS& p = *p_;
    p.params[PARAM_LIFE] = 0.0f;
    p.params[PARAM_DEFENCE] = 0.0f;
    // Life × defence is 0 here; the divisor is floored, so 0 damage leaves wound 1 rather than 0 /
    // 0.
    p.ApplyDamage(0.0f);
    EXPECT_EQ(p.params[PARAM_WOUND], 1.0f);
    EXPECT_FALSE(std::isnan(p.params[PARAM_WOUND]));
    // A tiny damage over the floored divisor still gives a finite wound.
    p.ApplyDamage(1e-12f);
    EXPECT_TRUE(std::isfinite(p.params[PARAM_WOUND]));
}

TEST_F(PersTest, AFullStoreRefusesTheDroppedWeapon)
{
    QEL_PERS& p = *p_;
    ItemStore* home = GameState().CellWeapons(12, 9);
    // The store is marked full, and its last item is copied to check it is not overwritten.
    home->count = kStoreCapacity;
    const WeaponItem last = home->items[kStoreCapacity - 1];
    p.params[PARAM_LIFE] = 1.0f;
    p.weapons[0] = WeaponItem{3, 1, 0, 5.0f, 9.0f, {1, 2, 3, 4}};
    // 10 damage kills the person, and the weapon it would drop finds no room.
    p.ApplyDamage(10.0f);
    EXPECT_EQ(home->count, kStoreCapacity);
    EXPECT_EQ(std::memcmp(&home->items[kStoreCapacity - 1], &last, sizeof last), 0);
    // The store lives in the shared game state, so its count is reset for later tests.
    home->count = 0;
}

TEST_F(PersTest, FeedingWithEmptyStocksStarvesSlowly)
{
    QEL_PERS& p = *p_;
    g_GameRules.feeding_count = 3;
    // Level thresholds are 0, 40 and 70 in satiety, and the level follows the satiety left after
    // the meal.
    g_GameRules.feeding[0] = FeedingLevel{"", "", 0.0f, 1, 1, 1, 1};
    g_GameRules.feeding[1] = FeedingLevel{"", "", 40.0f, 1, 1, 1, 1};
    g_GameRules.feeding[2] = FeedingLevel{"", "", 70.0f, 1, 1, 1, 1};
    g_HungerFlag = 0;
    p.params[PARAM_SATIETY] = 90.0f;
    // With all stocks zero no food is taken: satiety drops 30, from 90 to 60, past 40 but short of
    // 70, hence level 1, and g_HungerFlag is set.
    p.FeedPerson();
    for (int id : {4, 5, 6, 7})
        EXPECT_EQ(p.params[id], 0.0f);
    EXPECT_FLOAT_EQ(p.params[PARAM_SATIETY], 60.0f);
    EXPECT_EQ(p.feeding_level, 1);
    EXPECT_EQ(g_HungerFlag, 1);
    EXPECT_EQ(p.type, PERS_WARRIOR_1);
}

TEST_F(PersTest, FeedingFromTheStocks)
{
    QEL_PERS& p = *p_;
    CZGameState& gs = GameState();
    g_GameRules.feeding_count = 2;
    g_GameRules.feeding[0] = FeedingLevel{"", "", 0.0f, 1, 1, 1, 1};
    g_GameRules.feeding[1] = FeedingLevel{"", "", 80.0f, 1, 1, 1, 1};
    // Each food asks 12.5: meat gives all of it (satisfaction 1), fish only its 5 (5 / 12.5 =
    // 0.4).
    gs.m_stocks[STOCK_MEAT] = 100.0f;
    gs.m_stocks[STOCK_FISH] = 5.0f;
    gs.m_stocks[STOCK_BERRIES] = 12.5f;
    gs.m_stocks[STOCK_ROOTS] = 50.0f;
    g_HungerFlag = 0;
    p.params[PARAM_SATIETY] = 92.5f;
    p.FeedPerson();
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_MEAT], 87.5f);
    EXPECT_FLOAT_EQ(gs.m_stocks[STOCK_FISH], 0.0f);
    EXPECT_FLOAT_EQ(p.params[PARAM_FISH_SATISFACTION], 0.4f);
    EXPECT_FLOAT_EQ(p.params[PARAM_MEAT_SATISFACTION], 1.0f);
    // (12.5 + 12.5 + 12.5 + 5 + 92.5) x 2 / 3 = 90: not yet 95.
    EXPECT_FLOAT_EQ(p.params[PARAM_SATIETY], 90.0f);
    // 90 reaches level 1's threshold of 80.
    EXPECT_EQ(p.feeding_level, 1);
    // Food was eaten, so the hunger flag stays 0.
    EXPECT_EQ(g_HungerFlag, 0);

    // 95 or more becomes 100.
    gs.m_stocks[STOCK_FISH] = 100.0f;
    gs.m_stocks[STOCK_BERRIES] = 100.0f;
    p.params[PARAM_SATIETY] = 92.5f;
    // With full meals the sum is (4 × 12.5 + 92.5) × 2 / 3 = 95, which becomes 100.
    p.FeedPerson();
    EXPECT_EQ(p.params[PARAM_SATIETY], 100.0f);
    // Stock id 7 yields nothing for a meal of 1.
    EXPECT_EQ(TakeFromStock(7, 1.0f), 0.0f);
}

// A meal takes what a stock holds: a meal below zero (or not a number) takes
// nothing, and a stock below zero gives that much below nothing, raised to 0.
TEST_F(PersTest, AMealTakesWhatTheStockHolds)
{
    const float nan = std::nanf("");
    const struct {
        float stock, meal, taken, left;
    } cases[] = {
        {100.0f, 12.5f, 12.5f, 87.5f}, {5.0f, 12.5f, 5.0f, 0.0f},  {0.0f, 12.5f, 0.0f, 0.0f},
        {-5.0f, 12.5f, -5.0f, 0.0f},   {50.0f, -3.0f, 0.0f, 50.0f}, {50.0f, nan, 0.0f, 50.0f},
        {-5.0f, -3.0f, -5.0f, 0.0f},
    };
    // A reference into the shared stocks, set anew for each case.
    float& stock = GameState().m_stocks[STOCK_MEAT];
    for (const auto& c : cases) {
        stock = c.stock;
        EXPECT_EQ(TakeFromStock(STOCK_MEAT, c.meal), c.taken) << c.stock << " less " << c.meal;
        EXPECT_EQ(stock, c.left) << c.stock << " less " << c.meal;
    }
}

TEST_F(PersTest, AStarvingPersonIsFreedAndLeavesItsWeapons)
{
    QEL_PERS& p = *p_;
    CZGameState& gs = GameState();
    g_GameRules.feeding_count = 1;
    g_GameRules.feeding[0] = FeedingLevel{"", "", 0.0f, 1, 1, 1, 1};
    bool outcome = false;
    // The callback captures a local by reference; TearDown clears GameServices before the local
    // goes out of scope.
    GameServices().checkGameOutcome = [&] { outcome = true; };
    const int32_t before = gs.m_char_count;
    // Count 101 puts index 100 inside the live range; freeing the record leaves the count at 101.
    gs.m_char_count = 101;
    p.cell_x = 4;
    p.cell_y = 5;
    p.weapons[0] = WeaponItem{2, 1, 0, 5.0f, 9.0f, {1, 2, 3, 4}};
    gs.m_parties.ConstructPartyArray();
    gs.m_parties.parties[0].active = 1;
    // Party 0 holds only this person, so the death should empty it.
    gs.m_parties.parties[0].members[0] = 100;
    gs.m_parties.parties[0].member_count = 1;
    // An empty queue makes the death's event the only record.
    gs.m_queue.ClearGameEventQueue();
    ItemStore* cell = gs.CellWeapons(4, 5);
    const int32_t items = cell->count;

    // With a single level at threshold 0 the person starves: the record is freed (type -1), its
    // weapon goes to its own cell (4, 5), one hungry_dead event with x -1 is queued, it leaves
    // party 0 and the outcome check runs.
    p.FeedPerson();
    EXPECT_EQ(p.type, -1);
    EXPECT_EQ(gs.m_char_count, 101);
    EXPECT_EQ(cell->count, items + 1);
    ASSERT_EQ(gs.m_queue.count, 1);
    EXPECT_STREQ(gs.m_queue.records[0].name, "hungry_dead");
    EXPECT_EQ(gs.m_queue.records[0].x, -1);
    EXPECT_EQ(gs.m_parties.parties[0].member_count, 0);
    EXPECT_TRUE(outcome);
    // Restores the count noted before, since the game state is shared.
    gs.m_char_count = before;
}

TEST_F(PersTest, DaylightFollowsTheClock)
{
    CZGameState& gs = GameState();
    gs.m_dates[CLOCK_NOW].hour = 6;
    gs.m_dates[CLOCK_NOW].minute = 30;
    // 6 h 30 min gives 6.5 hours.
    EXPECT_DOUBLE_EQ(GetDayTimeHours(), 6.5);
    gs.m_dates[CLOCK_NOW].hour = 0;
    gs.m_dates[CLOCK_NOW].minute = 0;
    // Daylight is 0 at midnight and 1 at noon.
    EXPECT_DOUBLE_EQ(GetDaylight(), 0.0);
    gs.m_dates[CLOCK_NOW].hour = 12;
    EXPECT_DOUBLE_EQ(GetDaylight(), 1.0);
}
