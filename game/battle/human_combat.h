#pragma once
// The rules of a human fighter that need no scene: the animation state chosen
// for an order, the pace of a follow order, the stamina limits on running and
// striking, the hit rolls of shots and blows, critical hits from behind and
// the missile each ranged weapon throws. The human controller calls these;
// tests call them with made-up inputs.

#include "core/maths.h"

#include <cstdint>

// Animation states of the human walking animation.
enum : int32_t {
    HUMAN_STAND = 0,
    HUMAN_STAND_VARIANT = 1,
    HUMAN_CROUCHED = 2,
    HUMAN_GO_DOWN = 3,
    HUMAN_GET_UP = 4,
    HUMAN_WALK = 5,
    HUMAN_SNEAK = 6,
    HUMAN_RUN = 7,
    HUMAN_TURN_LEFT = 8,
    HUMAN_TURN_RIGHT = 9,
    HUMAN_STRIKE_1 = 10,
    HUMAN_STRIKE_3 = 12,
};

// Weapon types that are thrown or shot.
enum : int32_t { WEAPON_THROWN_SPEAR = 6, WEAPON_SLING = 7, WEAPON_BOW = 8 };

inline bool IsCrouchedState(int32_t a) { return a == HUMAN_CROUCHED || a == HUMAN_GO_DOWN || a == HUMAN_SNEAK; }
inline bool IsRangedWeapon(int32_t type) { return type == WEAPON_THROWN_SPEAR || type == WEAPON_SLING || type == WEAPON_BOW; }
inline bool IsStrikeState(int32_t a) { return a >= HUMAN_STRIKE_1 && a <= HUMAN_STRIKE_3; }

// The facing of a heading in degrees: (cos(h - 90), sin(h - 90), 0).
vec3_t HeadingFacing(float headingDeg);

// What the state choice of a tick looks at.
struct HumanStateInput {
    int32_t action = 0;      // the record's action
    int32_t kind = 0;        // order kind 0..3
    int32_t mode = 0;        // order mode (0 walk, 1 run, 3 crouched)
    int32_t pathPos = 0;     // 1 at the goal
    bool pathFound = true;   // the last search found a path
    bool hold = false;       // the record's hold flag (value 1)
    bool ranged = false;     // the shown weapon is thrown or shot
    float range = 0.0f;      // the order's range
    vec3_t toTarget;         // target position - own position (kinds 2, 3)
    bool targetAlive = true; // the target's record is alive and its life above 0
    bool hasFacing = true;   // a walking animation gives the heading
    float heading = 0.0f;    // its heading in degrees
    int32_t strikeRoll = 0;  // rand() for the strike variant (drawn only when used)
    int32_t shownWeapon = 0; // the weapon type shown
    int32_t slot0Weapon = 0; // the weapon type in slot 0
};

struct HumanStateChoice {
    int32_t state = 0;
    bool reached = false;   // kinds 2 and 3: the target counts as reached
    bool faceTarget = false; // the segment becomes the target direction (z 0)
    bool usedRoll = false;  // a strike variant was drawn
};

// The state a human takes this tick for its order (the steps from "get up
// first" to the weapon check). `rollSource`, when given, is called for the
// strike variant (rand() % 3 is taken of it) at the moment the rule draws it.
HumanStateChoice ChooseHumanState(const HumanStateInput& in, int32_t (*rollSource)() = nullptr);

// The mode a follow order in pace mode 2 takes for this tick at distance d
// from its target: near distance `range`, far distance `farDist`.
int32_t FollowPaceMode(float d, float range, float farDist, int32_t targetAction);

// The state after the stamina limits: a run with nothing left (stamina
// parameter 11 at or below 0) becomes a walk; a strike whose cost exceeds
// what is left, or any strike with an effective stamina of 0 or less (too
// tired, logged), becomes standing. Weapon types 0 and below cost nothing.
int32_t LimitHumanState(int32_t state, float staminaLeft, int32_t slot0Weapon, float hitCost, float effectiveStamina);
// What a landed blow costs of parameter 11: hit_cost / effective stamina;
// with an effective stamina of 0 or less, everything that is left.
float StrikeCost(float hitCost, float effectiveStamina, float staminaLeft);

// The distance factor of a shot: d / opt for d <= opt, falling to 0 at the
// maximum distance, 0 beyond it. An optimal distance of 0 or less, or not
// below the maximum, gives 1 inside the range (logged), never a division by
// zero.
float ShotDistanceFactor(float d, float optDist, float maxDist);
// A shot hits when d <= max and (roll % 100) x 0.01 < share x k.
bool ShotHits(int32_t roll, float d, float maxDist, float dexterityShare, float k);
// A blow hits when (roll % 100) x 0.01 < P31 / (P32 + P31); with both at 0
// (or a sum of 0 or less) it misses (logged).
bool BlowHits(int32_t roll, float attackerShare, float targetEvasion);

// A critical hit: the attacker stands behind the victim (facing . the unit
// vector to the attacker, z 0, below -0.87) and the victim stands (action 0
// or 1).
bool IsCriticalHit(float victimHeading, const vec3_t& victimPos, const vec3_t& attackerPos, int32_t victimAction);
constexpr float kCriticalFactor = 3.0f;

// The missile of a ranged weapon: its pool object, its kind (1 arrow, 2 stone,
// 3 spear) and the line logged when it cannot be cloned; null for other
// types.
struct MissileKind {
    const char* pool;
    int32_t kind;
    const char* cloneFailure; // UTF-8 source text
};
const MissileKind* MissileForWeapon(int32_t weaponType);
