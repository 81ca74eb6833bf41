// The rules of human fighters that need no scene: the state chosen for an
// order, the pace of a follow order, the stamina limits, the hit rolls of
// shots and blows, critical hits, the weapon for a distance and the flight
// of missiles (arc and homing steps).

#include "duravo/tests/script_test_fixture.h"

#include "core/random.h"
#include "game/battle/human_combat.h"
#include "game/battle/missile_controller.h"
#include "game/state/pers.h"
#include "game/state/rules.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using script_test::LogCapture;

// Passed as the roll source wherever a state is chosen, so any choice that draws a strike variant
// always gets the same value and the expected states stay fixed.
int32_t FixedRoll() { return 4; } // rand() % 3 = 1: the second strike

// Each row fills one HumanStateInput and checks only the chosen state; fields the row does not set
// keep HumanStateInput's own defaults, heading among them, so "ahead", "left" and "right" are
// judged against heading 0.
TEST(HumanState, ChoiceTable)
{
    // facing at heading 0 is (0, -1, 0): a target straight ahead lies at -y.
    const vec3_t ahead(0, -80, 0), left(80, 0, 0), right(-80, 0, 0);
    // The fields follow the order of the row initializers; toTarget is the offset from the fighter
    // to its target, and shown and slot0 are the weapon in hand and the weapon in slot 0.
    struct Case {
        const char* what;
        int32_t action, kind, mode, pathPos;
        vec3_t toTarget;
        bool ranged;
        float range;
        bool alive, hold, found;
        int32_t shown, slot0;
        int32_t expect;
    } cases[] = {
        {"crouched, ordered to walk: get up first", 2, 1, 0, 3, {}, false, 0, true, false, true, 3, 3, 4},
        {"stand order, standing", 0, 0, 0, 1, {}, false, 0, true, false, true, 3, 3, 0},
        {"stand order crouched, crouched", 6, 0, 3, 1, {}, false, 0, true, false, true, 3, 3, 2},
        {"stand order crouched, standing: go down", 0, 0, 3, 1, {}, false, 0, true, false, true, 3, 3, 3},
        {"move, walking there", 0, 1, 0, 9, {}, false, 0, true, false, true, 3, 3, 5},
        {"move, running there", 0, 1, 1, 9, {}, false, 0, true, false, true, 3, 3, 7},
        {"move, running the last points: walk", 0, 1, 1, 4, {}, false, 0, true, false, true, 3, 3, 5},
        {"move crouched on the way", 2, 1, 3, 9, {}, false, 0, true, false, true, 3, 3, 6},
        {"move, at the goal", 5, 1, 0, 1, {}, false, 0, true, false, true, 3, 3, 0},
        {"move, held in place", 0, 1, 0, 9, {}, false, 0, true, true, true, 3, 3, 0},
        {"move, no path: sneak becomes crouch", 2, 1, 3, 9, {}, false, 0, true, false, false, 3, 3, 2},
        {"attack, on the way", 0, 3, 1, 9, ahead, false, 0, true, false, true, 3, 3, 7},
        {"attack, reached, ahead: strike", 0, 3, 1, 1, ahead, false, 0, true, false, true, 3, 3, 11},
        {"attack, reached, on the left: turn left", 0, 3, 1, 1, left, false, 0, true, false, true, 3, 3, 8},
        {"attack, reached, on the right: turn right", 0, 3, 1, 1, right, false, 0, true, false, true, 3, 3, 9},
        {"attack, reached, on its own spot behind: strike", 0, 3, 1, 1, {2, 25, 400}, false, 0, true, false, true, 3, 3, 11},
        {"attack, reached, on its own spot aside: strike", 0, 3, 1, 1, {-20, 0, 0}, false, 0, true, false, true, 3, 3, 11},
        {"attack, dead target: stand", 0, 3, 1, 1, ahead, false, 0, false, false, true, 3, 3, 0},
        {"ranged attack within range counts as reached", 7, 3, 1, 9, ahead, true, 100, true, false, true, 8, 8, 11},
        {"ranged attack beyond range runs", 7, 3, 1, 9, ahead, true, 50, true, false, true, 8, 8, 7},
        {"melee attack within reach, free to walk: runs on", 7, 3, 1, 9, ahead, false, 100, true, false, true, 3, 3, 7},
        {"melee attack within reach, held in place: strike", 0, 3, 1, 2, ahead, false, 100, true, true, true, 3, 3, 11},
        {"melee attack within reach, no path: strike", 0, 3, 1, 2, ahead, false, 100, true, false, false, 3, 3, 11},
        {"melee attack beyond reach runs", 7, 3, 1, 9, ahead, false, 50, true, false, true, 3, 3, 7},
        {"follow within its range goes on", 0, 2, 1, 9, ahead, false, 100, true, false, true, 3, 3, 7},
        {"follow, reached: stand", 0, 2, 0, 1, ahead, false, 0, true, false, true, 3, 3, 0},
        {"weapon to change first: stand", 0, 1, 1, 9, {}, false, 0, true, false, true, 3, 8, 0},
    };
    // Copy the row into a fresh input each time so nothing carries over from the row before.
    for (const Case& c : cases) {
        HumanStateInput in;
        in.action = c.action;
        in.kind = c.kind;
        in.mode = c.mode;
        in.pathPos = c.pathPos;
        in.toTarget = c.toTarget;
        in.ranged = c.ranged;
        in.range = c.range;
        in.targetAlive = c.alive;
        in.hold = c.hold;
        in.pathFound = c.found;
        in.shownWeapon = c.shown;
        in.slot0Weapon = c.slot0;
        const HumanStateChoice out = ChooseHumanState(in, &FixedRoll);
        EXPECT_EQ(out.state, c.expect) << c.what;
    }
}

// An attack order at its goal with the target 50 units ahead is reached, faces the target and
// draws the strike variant; with the target moved to the left a turn is chosen instead and no roll
// is drawn.
TEST(HumanState, StrikeDrawsItsVariantOnlyWhenStriking)
{
    HumanStateInput in;
    in.kind = 3;
    in.mode = 1;
    in.pathPos = 1;
    in.toTarget = vec3_t(0, -50, 0);
    const HumanStateChoice strike = ChooseHumanState(in, &FixedRoll);
    EXPECT_TRUE(strike.usedRoll);
    EXPECT_TRUE(strike.reached);
    EXPECT_TRUE(strike.faceTarget);
    in.toTarget = vec3_t(50, 0, 0);
    EXPECT_FALSE(ChooseHumanState(in, &FixedRoll).usedRoll);
}

// The arguments are the distance, the near and far bounds and the current action. Between the
// bounds the pace depends on that action, so the same distance of 200 gives 0, 1 or 3.
TEST(HumanState, FollowPaceTable)
{
    // near 100, far 300
    EXPECT_EQ(FollowPaceMode(200, 100, 300, 0), 0);
    EXPECT_EQ(FollowPaceMode(200, 100, 300, 7), 1);
    EXPECT_EQ(FollowPaceMode(200, 100, 300, 6), 3);
    // Beyond far, an action 6 no longer gives 3 but 1.
    EXPECT_EQ(FollowPaceMode(400, 100, 300, 6), 1);
    EXPECT_EQ(FollowPaceMode(50, 100, 300, 7), 0);
    EXPECT_EQ(FollowPaceMode(50, 100, 300, 2), 3);
}

// The arguments are the state asked for, the stamina share left, the weapon type, the strike cost
// and the maximum stamina; a running state over an empty share falls back to walking.
TEST(HumanState, StaminaLimits)
{
    EXPECT_EQ(LimitHumanState(7, 0.0f, 3, 5.0f, 50.0f), 5); // too tired to run
    EXPECT_EQ(LimitHumanState(7, 0.5f, 3, 5.0f, 50.0f), 7);
    EXPECT_EQ(LimitHumanState(10, 0.05f, 3, 5.0f, 50.0f), 0); // 5 / 50 = 0.1 > 0.05
    EXPECT_EQ(LimitHumanState(11, 0.2f, 3, 5.0f, 50.0f), 11);
    EXPECT_EQ(LimitHumanState(10, 0.0f, 0, 5.0f, 50.0f), 10); // weapon type 0 costs nothing
    LogCapture log;
    // A maximum of zero refuses the strike and logs it rather than dividing by it.
    EXPECT_EQ(LimitHumanState(12, 5.0f, 3, 5.0f, 0.0f), 0); // no stamina at all
    EXPECT_NE(log.Text().find("too tired to strike"), std::string::npos);
    // The cost is 5 / 50 = 0.1 of the maximum; with a maximum of zero the third argument, 0.4,
    // comes back as it is.
    EXPECT_FLOAT_EQ(StrikeCost(5.0f, 50.0f, 1.0f), 0.1f);
    EXPECT_FLOAT_EQ(StrikeCost(5.0f, 0.0f, 0.4f), 0.4f);
}

// The arguments are the distance, the best distance and the maximum. The expected factors rise
// from 0 to 1 up to the best distance (450 of 900 gives 0.5), then fall to 0 at the maximum (1200
// lies half way from 900 to 1500, giving 0.5).
TEST(HumanCombat, ShotDistanceFactorAndHitChance)
{
    EXPECT_FLOAT_EQ(ShotDistanceFactor(450, 900, 1500), 0.5f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(900, 900, 1500), 1.0f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(1200, 900, 1500), 0.5f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(1500, 900, 1500), 0.0f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(1600, 900, 1500), 0.0f);
    // At the best distance the chance is the dexterity share itself.
    int32_t hits = 0;
    // With a factor of 1, rolls 0 to 99 hit exactly 42 times for a share of 0.42, so each roll
    // counts as one percent.
    for (int32_t roll = 0; roll < 100; ++roll)
        hits += ShotHits(roll, 900, 1500, 0.42f, ShotDistanceFactor(900, 900, 1500)) ? 1 : 0;
    EXPECT_EQ(hits, 42);
    for (int32_t roll = 0; roll < 100; ++roll)
        EXPECT_FALSE(ShotHits(roll, 1500, 1500, 0.9f, ShotDistanceFactor(1500, 900, 1500)));
    // One unit beyond the maximum misses even with roll 0 and full chance.
    EXPECT_FALSE(ShotHits(0, 1501, 1500, 1.0f, 1.0f));

    // A best distance of 0 or equal to the maximum leaves no slope: inside the range the factor is
    // 1, beyond it 0, and the log line is expected once for each of these five calls.
    LogCapture log;
    EXPECT_FLOAT_EQ(ShotDistanceFactor(0, 0, 800), 1.0f);   // best distance 0
    EXPECT_FLOAT_EQ(ShotDistanceFactor(500, 0, 800), 1.0f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(900, 0, 800), 0.0f);
    EXPECT_FLOAT_EQ(ShotDistanceFactor(700, 800, 800), 1.0f); // best = maximum
    EXPECT_FLOAT_EQ(ShotDistanceFactor(800, 800, 800), 1.0f);
    EXPECT_EQ(LogCapture::Count(log.Text(), "full chance inside the range"), 5u);
}

// Over rolls 0 to 99 the two shares 0.3 and 0.1 are expected to give 75 hits; with both shares
// zero the blow is a logged miss.
TEST(HumanCombat, BlowHitChance)
{
    int32_t hits = 0;
    for (int32_t roll = 0; roll < 100; ++roll)
        hits += BlowHits(roll, 0.3f, 0.1f) ? 1 : 0;
    EXPECT_EQ(hits, 75);
    LogCapture log;
    EXPECT_FALSE(BlowHits(0, 0.0f, 0.0f));
    EXPECT_NE(log.Text().find("taken as a miss"), std::string::npos);
}

// The arguments are the victim's heading, the victim's and the attacker's positions, and the
// victim's action. Height does not matter (z 50 still counts as behind), action 5 never gives a
// critical hit, and heading 90 faces +x, so an attacker at -x stands behind.
TEST(HumanCombat, CriticalHitFromBehindOnAStandingVictim)
{
    // Heading 0 faces -y; an attacker at +y stands behind.
    const vec3_t victim(100, 100, 0);
    EXPECT_TRUE(IsCriticalHit(0.0f, victim, vec3_t(100, 300, 0), 0));
    EXPECT_TRUE(IsCriticalHit(0.0f, victim, vec3_t(100, 300, 50), 1));
    EXPECT_FALSE(IsCriticalHit(0.0f, victim, vec3_t(100, 300, 0), 5)); // walking
    EXPECT_FALSE(IsCriticalHit(0.0f, victim, vec3_t(100, -100, 0), 0)); // in front
    EXPECT_FALSE(IsCriticalHit(0.0f, victim, vec3_t(300, 100, 0), 0));  // at the side
    EXPECT_TRUE(IsCriticalHit(90.0f, victim, vec3_t(-100, 100, 0), 0)); // heading 90 faces +x
}

// Weapon types 6, 7 and 8 have a missile entry with a pool name and a kind; types 5 and 9 have
// none.
TEST(HumanCombat, MissilesOfRangedWeapons)
{
    EXPECT_EQ(MissileForWeapon(5), nullptr);
    EXPECT_EQ(MissileForWeapon(9), nullptr);
    ASSERT_NE(MissileForWeapon(6), nullptr);
    EXPECT_STREQ(MissileForWeapon(6)->pool, "spear_fly");
    EXPECT_EQ(MissileForWeapon(6)->kind, 3);
    EXPECT_STREQ(MissileForWeapon(7)->pool, "09prasha_ammo");
    EXPECT_EQ(MissileForWeapon(7)->kind, 2);
    EXPECT_STREQ(MissileForWeapon(8)->pool, "08arrow_fly");
    EXPECT_EQ(MissileForWeapon(8)->kind, 1);
}

TEST(HumanCombat, PickWeaponForDistanceTable)
{
    // The global rules are copied before their opt_dist values change and put back at the end so
    // later tests see them unchanged.
    const auto saved = std::make_unique<GameRules>(g_GameRules);
    g_GameRules.weapons[2].opt_dist = 60;   // knife
    g_GameRules.weapons[3].opt_dist = 90;   // club
    g_GameRules.weapons[8].opt_dist = 900;  // bow
    g_GameRules.weapons[6].opt_dist = 500;  // spear to throw
    QEL_PERS p;
    p.Construct();
    const struct {
        int32_t slots[3];
        float d;
        int32_t slot;
    } cases[] = {
        {{3, 8, -1}, 100, 0},  {{3, 8, -1}, 700, 1}, {{3, 8, 6}, 600, 2}, {{-1, -1, -1}, 100, -1},
        {{-1, 8, 2}, 10, 2},   {{3, 3, -1}, 90, 0},  // ties keep the lower slot
        {{8, 3, 6}, 480, 2},   {{8, 2, 3}, 2000, 0},
    };
    // In every row the expected slot holds the weapon whose opt_dist lies nearest to d, and -1
    // marks an empty slot: at 600 the spear (500, 100 off) beats the bow (900, 300 off), and at
    // 2000 the bow in slot 0 is nearest.
    for (const auto& c : cases) {
        for (int32_t k = 0; k < 3; ++k)
            p.weapons[k].type = c.slots[k];
        EXPECT_EQ(p.PickWeaponForDistance(c.d), c.slot) << c.d;
    }
    g_GameRules = *saved;
}

// With every weapon reset and slot 0 chosen, damage and evasion are expected to be zero even with
// a dexterity of 50.
TEST(HumanCombat, DamageOfAnEmptyHandIsZero)
{
    QEL_PERS p;
    p.Construct();
    p.type = PERS_WARRIOR_1;
    p.params[PARAM_DEXTERITY] = 50;
    p.SetParamInt(PARAM_WEAPON_SLOT, 0);
    for (WeaponItem& w : p.weapons)
        w.Reset();
    EXPECT_EQ(p.GetPersParam(PARAM_DAMAGE), 0.0f);
    EXPECT_EQ(p.GetPersParam(PARAM_EVASION), 0.0f);
}

// ---- missile flight ------------------------------------------------------------------

TEST(MissileFlight, AimDistanceAndArc)
{
    // The aim distance is held between 100 and the maximum; the arc factor grows linearly from 0
    // at 100 to -1.2 at the maximum, so 800 is half way (700 of 1400) and gives -0.6.
    EXPECT_EQ(MissileAimDistance(40, 1500), 100.0f);
    EXPECT_EQ(MissileAimDistance(700, 1500), 700.0f);
    EXPECT_EQ(MissileAimDistance(2000, 1500), 1500.0f);
    EXPECT_FLOAT_EQ(MissileArcFactor(100, 1500), 0.0f);   // near: no rise
    EXPECT_FLOAT_EQ(MissileArcFactor(1500, 1500), -1.2f); // at the limit
    EXPECT_FLOAT_EQ(MissileArcFactor(800, 1500), -0.6f);

    // With a maximum of 100 or less the distance is not cut to the maximum, only raised to 100,
    // and the arc is 0; the flat-shot message is expected three times over these five calls.
    LogCapture log;
    // A maximum of 100 or less: a flat shot at a distance of at least 100.
    EXPECT_EQ(MissileAimDistance(300, 80), 300.0f);
    EXPECT_EQ(MissileAimDistance(0, 0), 100.0f);
    EXPECT_EQ(MissileArcFactor(100, 100), 0.0f);
    EXPECT_EQ(MissileArcFactor(300, 80), 0.0f);
    EXPECT_EQ(MissileArcFactor(100, 0), 0.0f);
    EXPECT_EQ(LogCapture::Count(log.Text(), "the shot flies flat"), 3u);
}

// With the limit arc of -1.2 over 1500 units, the top half way along is 0.3 × 1500 = 450 above the
// start, and the path is back at the start height at the aim point.
TEST(MissileFlight, ArcRisesToItsTopHalfWayAndCrossesTheLineAtTheAimPoint)
{
    const vec3_t start(0, 0, 100), dir(1, 0, 0);
    const float dist = 1500.0f, arc = MissileArcFactor(dist, 1500.0f);
    const vec3_t mid = MissileArcPoint(start, dir, dist * 0.5f, dist, arc);
    EXPECT_NEAR(mid.x, 750.0f, 1e-3f);
    EXPECT_NEAR(mid.z - 100.0f, 0.3f * 1.0f * dist, 1e-2f);
    const vec3_t end = MissileArcPoint(start, dir, dist, dist, arc);
    EXPECT_NEAR(end.z, 100.0f, 1e-3f);
    const vec3_t beyond = MissileArcPoint(start, dir, dist * 1.2f, dist, arc);
    EXPECT_LT(beyond.z, 100.0f); // and keeps falling
    // A flat shot stays on the line.
    const vec3_t flat = MissileArcPoint(start, dir, 50.0f, 100.0f, 0.0f);
    EXPECT_NEAR(flat.z, 100.0f, 1e-6f);
}

// The expected counts match one step for each 75 units, rounded up and never fewer than one: 150
// gives 2, 151 gives 3, 0 gives 1.
TEST(MissileFlight, HomingSteps)
{
    EXPECT_EQ(MissileHomingSteps(40), 1);
    EXPECT_EQ(MissileHomingSteps(75), 1);
    EXPECT_EQ(MissileHomingSteps(150), 2);
    EXPECT_EQ(MissileHomingSteps(151), 3);
    EXPECT_EQ(MissileHomingSteps(0), 1);

    // Far from the aim: a fifth of the way round; near it: all the way.
    vec3_t dir(1, 0, 0);
    const vec3_t from(0, 0, 0);
    vec3_t p = MissileHomingStep(dir, from, from, vec3_t(0, 1000, 0));
    EXPECT_NEAR(dir.Len(), 1.0f, 1e-5f);
    EXPECT_NEAR(dir.x, 0.8f / std::sqrt(0.68f), 1e-5f);
    EXPECT_NEAR((p - from).Len(), kMissileHomingStep, 1e-3f);
    dir = vec3_t(1, 0, 0);
    p = MissileHomingStep(dir, from, from, vec3_t(0, 60, 0));
    EXPECT_NEAR(dir.y, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, kMissileHomingStep, 1e-3f);
    // Two steps of a long frame turn twice but move one step from the start.
    dir = vec3_t(1, 0, 0);
    vec3_t pos = from;
    for (int i = 0; i < 2; ++i)
        pos = MissileHomingStep(dir, pos, from, vec3_t(0, 1000, 0));
    EXPECT_NEAR((pos - from).Len(), kMissileHomingStep, 1e-3f);
    // Standing on the aim point leaves a usable direction.
    dir = vec3_t(0, 1, 0);
    p = MissileHomingStep(dir, vec3_t(5, 5, 5), vec3_t(5, 5, 5), vec3_t(5, 5, 5));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(dir.y));
}

} // namespace
