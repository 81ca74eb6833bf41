// The sample campaign's rules ("data/params.xml") give a new tribe a fair
// start: the three people the tutorial hunt brings home, with the hunt's
// stores, live through the first season (three months of half days:
// gathering, meals and regrowth as the world tick runs them) when the player
// spreads them over the home cell and the land next to it, whichever tribe
// the player leads. (A cell's land feeds the one or two people who work it;
// a meal takes from the stores in the tribe's order, so the last ones go
// hungry first.)
#include "game/map/world_tick.h"
#include "game/map/tests/sample_rules.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class SampleSeason : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadSampleRules());
    }
    void TearDown() override
    {
        ResetGameParams();
        CZGameState& gs = GameState();
        for (QEL_PERS& p : gs.m_pers)
            p.Construct();
        gs.m_char_count = 0;
        gs.m_queue.ClearGameEventQueue();
    }
};

int32_t Living(const CZGameState& gs)
{
    int32_t n = 0;
    for (int32_t i = 0; i < gs.m_char_count; ++i)
        if (gs.m_pers[i].type != -1 && gs.m_pers[i].brood == gs.m_playable_brood)
            ++n;
    return n;
}

} // namespace

TEST_F(SampleSeason, TheTutorialsTribeSpreadOverItsLandOutlivesTheFirstSeason)
{
    // The hunt's people (a warrior, a youth and a girl) and its stores of
    // 400 of each food.
    const int32_t people[3] = {PERS_WARRIOR_3, PERS_WARRIOR_1, PERS_WOMAN_1};
    constexpr int32_t kHalfDays = 2 * 92;
    for (int32_t brood = 0; brood < 5; ++brood) {
        CZGameState& gs = GameState();
        gs.m_playable_brood = brood;
        gs.ClearState();
        const int32_t hx = gs.m_sel_x, hy = gs.m_sel_y;
        ASSERT_GE(hx, 0);
        // The home cell and the first passable free cells round it, one
        // person each.
        std::vector<std::pair<int32_t, int32_t>> cells = {{hx, hy}};
        for (int32_t dy = -1; dy <= 1 && cells.size() < 3; ++dy)
            for (int32_t dx = -1; dx <= 1 && cells.size() < 3; ++dx) {
                const ItemStore* c = gs.CellResources(hx + dx, hy + dy);
                if ((dx || dy) && c && RuleArena(c->level_id).pass == 1)
                    cells.push_back({hx + dx, hy + dy});
            }
        ASSERT_EQ(cells.size(), 3u) << "brood " << brood;
        for (size_t k = 0; k < 3; ++k) {
            const int32_t p = gs.CreatePers(people[k], cells[k].first, cells[k].second);
            ASSERT_GE(p, 0);
            gs.m_pers[p].brood = brood;
        }
        for (float& s : gs.m_stocks)
            s = 400.0f;
        int32_t halfDay = 0;
        for (; halfDay < kHalfDays && Living(gs) == 3; ++halfDay) {
            UpdateResourceRates(gs);
            GatherResources(gs);
            FeedTribe(gs);
            RegrowCells(gs);
            gs.m_queue.ClearGameEventQueue();
        }
        EXPECT_EQ(Living(gs), 3) << "brood " << brood << ": someone starved after " << halfDay / 2 << " days";
        // Not on the last crumbs either: the stores hold at least a few
        // days' meals of some food.
        float most = 0.0f;
        for (float s : gs.m_stocks)
            most = std::max(most, s);
        EXPECT_GT(most, 3 * 12.5f * 6) << "brood " << brood;
    }
}
