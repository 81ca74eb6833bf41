/*
 * Pure fighter rules that take plain numbers and positions and return a state, a factor or a
 * yes/no. ChooseHumanState works in a fixed order: it first picks a state from the order kind and
 * mode, then stops walking when held or pathless, turns a short run into a walk, and keeps the
 * creature standing while a weapon change is pending; each later step overrides the earlier ones.
 * Random rolls come in as arguments, or through rollSource, so a test can fix them. Stamina,
 * distance or chance inputs of zero or less are logged and given a defined result, with no
 * division by zero.
 */
#include "game/battle/human_combat.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "game/battle/battle_types.h"

#include <cmath>

namespace {


// True only when the body is already fully low, crouched still or sneaking; HUMAN_GO_DOWN, still
// on its way down, does not count.
bool StandingOrCrouchedDown(int32_t a) { return a == HUMAN_CROUCHED || a == HUMAN_SNEAK; }

} // namespace

vec3_t HeadingFacing(float headingDeg)
{
    // The heading is shifted by 90 degrees, so heading 0 gives (0, -1, 0) and heading 90 gives (1,
    // 0, 0).
    const float r = (headingDeg - 90.0f) * kDegToRad;
    return vec3_t(std::cos(r), std::sin(r), 0.0f);
}

HumanStateChoice ChooseHumanState(const HumanStateInput& in, int32_t (*rollSource)())
{
    HumanStateChoice out;
    int32_t a = in.action;
    const bool crouched = IsCrouchedState(a);
    // Outside mode 3, any low state must get up before anything else, whatever the order kind.
    if (in.mode != 3 && crouched) {
        a = HUMAN_GET_UP;
    } else if (in.kind == 0) {
        if (in.mode == 3)
            a = StandingOrCrouchedDown(a) ? HUMAN_CROUCHED : HUMAN_GO_DOWN;
        else
            a = StandingOrCrouchedDown(a) ? HUMAN_GET_UP : HUMAN_STAND;
    } else if (in.kind == 1) {
        // At the goal the creature stops: standing, or low in mode 3.
        if (in.pathPos == 1) {
            a = in.mode == 3 ? (crouched ? HUMAN_CROUCHED : HUMAN_GO_DOWN) : HUMAN_STAND;
        } else if (in.mode == 1) {
            a = HUMAN_RUN;
        } else if (in.mode == 0) {
            a = HUMAN_WALK;
        } else if (in.mode == 3) {
            a = crouched ? HUMAN_SNEAK : HUMAN_GO_DOWN;
        }
    } else if (in.kind == 2 || in.kind == 3) {
        const vec3_t v = in.toTarget;
        // An attacker that cannot walk on (held by a creature in the way, or
        // without a path, as when every search finds the target in its own
        // cell) strikes when its target is within reach, instead of
        // standing beside it for ever.
        const bool stuck = in.hold || !in.pathFound;
        // The target counts as reached at the goal, or when a shooter (or an attacker that cannot
        // move) is within range by ground distance. With range 150, a bow and a target 120 away,
        // it is reached even though path steps remain.
        out.reached = in.pathPos < 2 || ((in.ranged || (in.kind == 3 && stuck)) && GroundLength(v) < in.range);
        if (out.reached) {
            if (in.kind == 3 && in.targetAlive) {
                if (StandingOrCrouchedDown(a)) {
                    a = HUMAN_GET_UP;
                } else {
                    const vec3_t f = HeadingFacing(in.heading);
                    vec3_t d(v.x, v.y, 0.0f);
                    d.normalize();
                    // A dot product below 0.7 means the target is more than about 45 degrees off
                    // the facing. The sign of the cross product's z picks the side: positive puts
                    // the target counter-clockwise, so the creature turns left.
                    if (f.Dot(d) < 0.7f) {
                        a = f.x * d.y - f.y * d.x > 0.0f ? HUMAN_TURN_LEFT : HUMAN_TURN_RIGHT;
                    } else {
                        // The roll is drawn only here, and usedRoll records it; r % 3 spreads
                        // strikes over states 10 to 12.
                        const int32_t r = rollSource ? rollSource() : EngineRand();
                        out.usedRoll = true;
                        a = HUMAN_STRIKE_1 + r % 3;
                    }
                }
            } else {
                a = in.mode == 3 ? (crouched ? HUMAN_CROUCHED : HUMAN_GO_DOWN) : HUMAN_STAND;
            }
            out.faceTarget = true;
        } else if (in.mode == 1) {
            a = HUMAN_RUN;
        } else if (in.mode == 0) {
            a = HUMAN_WALK;
        } else if (in.mode == 3) {
            a = crouched ? HUMAN_SNEAK : HUMAN_GO_DOWN;
        }
    }

    // Held in place, or no way there: no walking.
    if (in.hold || !in.pathFound) {
        if (a == HUMAN_WALK || a == HUMAN_RUN)
            a = HUMAN_STAND;
        else if (a == HUMAN_SNEAK)
            a = HUMAN_CROUCHED;
    }
    // With fewer than 5 path steps left, a run becomes a walk, except for an attack order, which
    // keeps running all the way in.
    if (a == HUMAN_RUN && in.pathPos < 5 && in.kind != 3)
        a = HUMAN_WALK;
    // A weapon still to be put in hand: stand (or stay down) first.
    if (a != HUMAN_STAND && in.shownWeapon != in.slot0Weapon)
        a = StandingOrCrouchedDown(a) ? HUMAN_CROUCHED : HUMAN_STAND;
    out.state = a;
    return out;
}

int32_t FollowPaceMode(float d, float range, float farDist, int32_t targetAction)
{
    const bool crouched = IsCrouchedState(targetAction);
    // Between the near and far distance, the follower copies the target's pace: crouched gives 3,
    // running gives 1, anything else gives 0. With range 200 and far 800, d 1000 gives 1 (catch up
    // by running), and d 100 gives a walk.
    if (d >= range && d <= farDist)
        return crouched ? 3 : targetAction == HUMAN_RUN ? 1 : 0;
    if (d > farDist)
        return 1;
    return crouched ? 3 : 0;
}

int32_t LimitHumanState(int32_t state, float staminaLeft, int32_t slot0Weapon, float hitCost, float effectiveStamina)
{
    // Running needs stamina left. A strike with a real weapon (type above 0) needs hitCost /
    // effectiveStamina at or below what is left: cost 6 and effective stamina 3 cost 2, so 1.5
    // left turns the strike into standing.
    if (staminaLeft <= 0.0f && state == HUMAN_RUN)
        state = HUMAN_WALK;
    if (state >= HUMAN_STRIKE_1 && slot0Weapon > 0) {
        if (!(effectiveStamina > 0.0f)) {
            WriteLogParams("Human: effective stamina %f, too tired to strike", double(effectiveStamina));
            return HUMAN_STAND;
        }
        if (hitCost / effectiveStamina > staminaLeft)
            state = HUMAN_STAND;
    }
    return state;
}

float StrikeCost(float hitCost, float effectiveStamina, float staminaLeft)
{
    // The same ratio as LimitHumanState. When effective stamina is gone, the cost is all that is
    // left, never a negative amount.
    if (!(effectiveStamina > 0.0f))
        return staminaLeft > 0.0f ? staminaLeft : 0.0f;
    return hitCost / effectiveStamina;
}

float ShotDistanceFactor(float d, float optDist, float maxDist)
{
    if (!(optDist > 0.0f) || !(optDist < maxDist)) {
        WriteLogParams("Shot: best distance %f against maximum %f, full chance inside the range", double(optDist),
                       double(maxDist));
        return d <= maxDist ? 1.0f : 0.0f;
    }
    // With opt 300 and max 900: d 150 gives 0.5, d 600 gives 0.5, and d 1000 gives 0.
    if (d <= optDist)
        return d / optDist;
    if (d <= maxDist)
        return 1.0f - (d - optDist) / (maxDist - optDist);
    return 0.0f;
}

bool ShotHits(int32_t roll, float d, float maxDist, float dexterityShare, float k)
{
    // roll % 100 x 0.01 runs from 0 to 0.99. A share of 0.8 with k 0.5 gives 0.4, so rolls ending
    // in 0 to 39 hit.
    return d <= maxDist && float(roll % 100) * 0.01f < dexterityShare * k;
}

bool BlowHits(int32_t roll, float attackerShare, float targetEvasion)
{
    const float sum = targetEvasion + attackerShare;
    if (!(sum > 0.0f)) {
        WriteLogParams("Blow: hit chance %f / %f, taken as a miss", double(attackerShare), double(sum));
        return false;
    }
    // Share 0.6 against evasion 0.2 gives 0.75, so rolls ending in 0 to 74 land.
    return float(roll % 100) * 0.01f < attackerShare / sum;
}

bool IsCriticalHit(float victimHeading, const vec3_t& victimPos, const vec3_t& attackerPos, int32_t victimAction)
{
    const vec3_t f = HeadingFacing(victimHeading);
    vec3_t u = attackerPos - victimPos;
    u.z = 0.0f;
    u.normalize();
    // -0.87 is about cos 150 degrees, so the attacker must be within about 30 degrees of straight
    // behind. Only a standing victim takes the critical.
    return f.Dot(u) < -0.87f && (victimAction == HUMAN_STAND || victimAction == HUMAN_STAND_VARIANT);
}

const MissileKind* MissileForWeapon(int32_t weaponType)
{
    static const MissileKind kinds[3] = {
        {"spear_fly", 3, "Не могу склонировать spear_fly!"},
        {"09prasha_ammo", 2, "Не могу склонировать 09prasha_ammo!"},
        {"08arrow_fly", 1, "Не могу склонировать 08arrow_fly!"},
    };
    if (!IsRangedWeapon(weaponType))
        return nullptr;
    // Indexed by weaponType - WEAPON_THROWN_SPEAR, so the table rows must stay in the enum's
    // order: spear, sling, bow.
    return &kinds[weaponType - WEAPON_THROWN_SPEAR];
}
