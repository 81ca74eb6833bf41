// A new game begun in a program that has played a campaign starts as a new
// game in a program just started does: the sample's campaign played on for
// days (meals, gathering, the hire pool, the weapons on offer, events placed
// near the tribe's land, a party made, battles' kills and spoils counted),
// then a new game of another tribe, leaves the game-state block byte for
// byte as a fresh block's new game of that tribe, in the same profile.
#include "core/random.h"
#include "game/map/game_events.h"
#include "game/map/map_refresh.h"
#include "game/map/parties.h"
#include "game/map/world_tick.h"
#include "game/map/tests/sample_campaign_test.h"
#include "game/state/save_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class NewCampaign : public SampleCampaignTest {
protected:

    // A new game in the profile (no arena to start here).
    static void NewGame(CZGameState& gs, int32_t brood, uint32_t seed)
    {
        std::strcpy(gs.m_profile, "Hunter");
        gs.m_playable_brood = brood;
        EngineRandSeed(seed);
        gs.NewGame();
    }
};

// Offset of the first byte where two blocks differ, -1 when none.
long FirstDifference(const CZGameState& a, const CZGameState& b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(CZGameState); ++i)
        if (x[i] != y[i])
            return long(i);
    return -1;
}

} // namespace

TEST_F(NewCampaign, StartsAsInAFreshProgramWhateverTheLastCampaignDid)
{
    CZGameState& gs = GameState();
    NewGame(gs, 1, 3);
    // The first hunt brings three people home with its spoils.
    for (int32_t type : {PERS_WARRIOR_3, PERS_WARRIOR_1, PERS_WOMAN_1}) {
        const int32_t p = gs.CreatePers(type, 12, 5);
        ASSERT_GE(p, 0);
        gs.m_pers[p].brood = 1;
        gs.m_counters[0] += 1;
    }
    for (int32_t k = 0; k < 4; ++k) {
        gs.m_stocks[k] = 400.0f;
        gs.m_won_totals[k] = 991;
    }
    gs.m_counters[2] = 2;
    gs.m_counters[6] = 3; // wolves
    gs.m_attack_flags[0] = 1;
    gs.m_map_states[1].can_attack = 1;
    CreateParty(gs.m_parties, gs.m_char_count - 1, 12, 5);
    Pool("sign_berries", nullptr, 0, 0);
    const int32_t berries = gs.FindGameEvent("berry_season");
    ASSERT_GE(berries, 0);
    PlaceGameEvent(berries, 11, 6, 0, 0, 200, true);
    ASSERT_EQ(gs.m_events[berries].state, 1);
    // Six days on the map, as its refresh runs them.
    int32_t steps = 0;
    while (gs.m_dates[CLOCK_NOW].day < 6 && steps++ < 20000) {
        UpdateCellOwners();
        UpdateGameWorld();
        if (gs.GetActiveState() != STATE_GLOBAL_MAP)
            gs.SetActiveState(STATE_GLOBAL_MAP); // a lesson closed
    }
    ASSERT_EQ(gs.m_dates[CLOCK_NOW].day, 6);
    ASSERT_NE(ResolveGameObject(gs.m_events[berries].sign), nullptr) << "the berries' sign stands";
    const handle_t sign = gs.m_events[berries].sign;
    gs.m_game_over = 1;

    // "Главное меню", "Новая игра", another tribe (or "Начать заново", the
    // same one).
    for (int32_t brood : {3, 1}) {
        SCOPED_TRACE("brood " + std::to_string(brood));
        NewGame(gs, brood, 11);
        auto fresh = std::make_unique<CZGameState>();
        fresh->Construct();
        NewGame(*fresh, brood, 11);
        EXPECT_EQ(FirstDifference(gs, *fresh), -1);
        EXPECT_EQ(gs.m_dates[CLOCK_NOW], (GameDate{0, 0, 0, 8, 0}));
        EXPECT_STREQ(gs.m_profile, "Hunter");
        EXPECT_EQ(gs.m_char_count, 24);
        scene.DispatchMessages();
        EXPECT_EQ(ResolveGameObject(sign), nullptr) << "the last campaign's sign stays on the map";
        // Back to a campaign played on for the second case.
        gs.m_dates[CLOCK_NOW].AddGameHours(150);
        gs.m_counters[6] = 3;
        gs.m_stocks[0] = 991.0f;
    }
}

// The sample campaign as the world plays it (meals, gathering, the hire
// pool, the weapons on offer, events placed and passing, a party on its way)
// is at every moment a block the save check lets through: no save the game
// writes of it is refused, by the write or by the load.
TEST_F(NewCampaign, EveryHourOfTheSampleCampaignWouldLoadBack)
{
    CZGameState& gs = GameState();
    NewGame(gs, 1, 7);
    // The first hunt brings three people home; one of them sets out.
    for (int32_t type : {PERS_WARRIOR_3, PERS_WARRIOR_1, PERS_WOMAN_1}) {
        const int32_t p = gs.CreatePers(type, 12, 5);
        ASSERT_GE(p, 0);
        gs.m_pers[p].brood = 1;
    }
    for (int32_t k = 0; k < 4; ++k)
        gs.m_stocks[k] = 60.0f;
    CreateParty(gs.m_parties, gs.m_char_count - 1, 12, 5);
    Pool("sign_berries", nullptr, 0, 0);
    const int32_t berries = gs.FindGameEvent("berry_season");
    ASSERT_GE(berries, 0);
    PlaceGameEvent(berries, 11, 6, 0, 0, 30, true);
    ASSERT_EQ(FirstBadSaveField(gs, "Hunter"), "");

    // Six days on the map, as its refresh runs them; the block is checked
    // at every game hour.
    int32_t steps = 0;
    int32_t hours = 0;
    int32_t lastHour = -1;
    while (gs.m_dates[CLOCK_NOW].day < 6 && steps++ < 20000) {
        UpdateCellOwners();
        UpdateGameWorld();
        if (gs.GetActiveState() != STATE_GLOBAL_MAP && gs.GetActiveState() != STATE_HALTED)
            gs.SetActiveState(STATE_GLOBAL_MAP); // a lesson closed
        if (gs.m_dates[CLOCK_NOW].hour != lastHour) {
            lastHour = gs.m_dates[CLOCK_NOW].hour;
            ++hours;
            const std::string bad = FirstBadSaveField(gs, "Hunter");
            ASSERT_EQ(bad, "") << "day " << gs.m_dates[CLOCK_NOW].day << ", " << lastHour << ":00";
        }
        if (gs.m_game_over)
            break;
    }
    EXPECT_GE(hours, 100);
    EXPECT_EQ(FirstBadSaveField(gs, "Hunter"), "");
    // Another profile's folder holds no save of this one.
    EXPECT_NE(FirstBadSaveField(gs, "Default"), "");
}
