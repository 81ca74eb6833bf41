#pragma once
// The fixture of tests that play the sample campaign's world: the sample's
// rules read, the hour's light watched, and everything the campaign touched
// (rules, game state, cell owners, the party step) put back afterwards.

#include "game/map/parties.h"
#include "game/map/tests/map_test_world.h"
#include "game/map/tests/sample_rules.h"
#include "game/state/game_state.h"
#include "game/tutorial/tests/tutorial_fixture.h"

#include <gtest/gtest.h>

class SampleCampaignTest : public tutorial_test::TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        ASSERT_TRUE(LoadSampleRules());
        light.Start();
    }
    void TearDown() override
    {
        light.Stop();
        ResetGameParams();
        GameState().Construct();
        ResetCellOwners();
        PartyStep() = PartyStepState{};
        TutorialTest::TearDown();
    }

    HourWatch light;
};
