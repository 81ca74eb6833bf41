#pragma once
// The fixture of tests that play the sample campaign as the map does,
// through its hunts and its end: a person's death by hunger asks the map
// for the campaign's outcome, and the arena's story, persons and rewards
// the hunts leave are put back afterwards.

#include "game/map/campaign_outcome.h"
#include "game/map/tests/sample_campaign_test.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"

#include <functional>

class PlayedCampaignTest : public SampleCampaignTest {
protected:
    void SetUp() override
    {
        SampleCampaignTest::SetUp();
        savedOutcome = GameServices().checkGameOutcome;
        GameServices().checkGameOutcome = &CheckGameOutcome;
    }
    void TearDown() override
    {
        GameServices().checkGameOutcome = savedOutcome;
        if (CZArenaState* arena = ArenaState()) {
            arena->m_arena_pers_count = arena->m_character_count = arena->m_spawn_place_count = 0;
            arena->m_reward_count = arena->m_esc_reward_count = 0;
            arena->SetStoryFile(nullptr);
        }
        SampleCampaignTest::TearDown();
    }

    std::function<void()> savedOutcome;
};
