// The sample campaign's rules ("data/params.xml") give a fighter's energy
// (the yellow bar, base parameter 11) back at rest and spend it in motion, as
// the arena's upkeep runs it frame by frame: a fighter who stands still after
// emptying the bar by its blows strikes again within seconds, and one who
// runs tires only after a long run. Every person type is tried at the least
// stamina its rules allow (the slowest to recover, the quickest to tire).
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_upkeep.h"
#include "game/map/tests/play_on.h"
#include "game/map/tests/sample_rules.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SampleEnergy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadSampleRules());
        if (!ArenaState())
            arena = std::make_unique<CZArenaState>();
        if (!g_Console.FindVar("m_gamespeed"))
            g_Console.AddFloatVar("m_gamespeed", 1.0f, nullptr);
        GameSpeed(1.0f);
        GameState().ClearState();
    }
    void TearDown() override
    {
        play_on::EndBattle();
        g_FrameDelta = 0;
        GameState().Construct();
        ResetGameParams();
        arena.reset();
    }

    // One fighter of the type on the field, in the movement state given, at
    // the least stamina of its type and with the energy given; the seconds
    // of game time (frames of 100 ms) until its energy reaches `until`
    // (up or down), or -1 within a minute.
    static double SecondsUntil(int32_t type, int32_t action, float from, float until)
    {
        play_on::EndBattle();
        CZGameState& gs = GameState();
        const int32_t p = gs.CreatePers(type, 0, 0);
        QEL_PERS* pers = gs.Person(p);
        if (!pers || !ArenaState()->AddArenaPers(p))
            return -2;
        pers->params[PARAM_STAMINA] = RuleCharacter(type).base_stamina_min;
        pers->params[PARAM_WEARINESS] = from;
        CreatureRecord& c = g_Creatures[0];
        c.alive = 1;
        c.category = CREATURE_HUMAN;
        c.action = action;
        g_CreatureCount = 1;
        for (int32_t frame = 1; frame <= 600; ++frame) {
            g_FrameDelta = 100;
            ApplyMovementStaminaCosts();
            const float e = pers->params[PARAM_WEARINESS];
            if (until > from ? e >= until : e <= until)
                return frame / 10.0;
        }
        return -1;
    }

    std::unique_ptr<CZArenaState> arena;
};

} // namespace

TEST_F(SampleEnergy, RestGivesEnergyBackAndMotionSpendsIt)
{
    for (int32_t type = PERS_SHAMAN_1; type < PERS_DEER; ++type) {
        SCOPED_TRACE(RuleCharacter(type).name);
        // Standing or crouching still, an empty bar is full within ten
        // seconds.
        for (int32_t still : {0, 1, 2}) {
            const double s = SecondsUntil(type, still, 0.0f, 1.0f);
            EXPECT_GT(s, 0.0) << "state " << still;
            EXPECT_LE(s, 10.0) << "state " << still;
        }
        // Running empties a full bar, but only after a quarter of a minute.
        const double run = SecondsUntil(type, 7, 1.0f, 0.0f);
        EXPECT_GT(run, 0.0);
        EXPECT_GE(run, 15.0);
        // Walking, plain or crouched, spends it slowly: a minute leaves most.
        for (int32_t walk : {5, 6}) {
            EXPECT_EQ(SecondsUntil(type, walk, 1.0f, 0.5f), -1) << "state " << walk;
            EXPECT_GT(SecondsUntil(type, walk, 1.0f, 0.99f), 0.0) << "state " << walk;
        }
    }
}
