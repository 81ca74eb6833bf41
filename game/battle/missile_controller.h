#pragma once
// Missiles: arrows, sling stones and thrown spears, each a scene object of its
// own cloned from a pool object with the "_qel_arrow" controller. The shooter
// fills the controller's fields right after cloning; EM_CREATE launches it and
// the self-posted EM_TIME flies it: along an arc toward the target's position
// at launch, and, for a missile whose hit roll succeeded, homing in on one of
// the target's bones for the last 40 % of the way. A hit on the target spawns
// an impact effect and a lying copy, sends EM_DAMAGE and ends the missile; a
// missile that is to miss only meets the room geometry and ends after 10,000
// units of travel.

#include "core/maths.h"
#include "duravo/controller.h"

#include <cstdint>

class CZGameObject;

// Missile kinds (what the shooter's weapon throws).
enum : int32_t { MISSILE_ARROW = 1, MISSILE_STONE = 2, MISSILE_SPEAR = 3 };

// Flight constants: speed along the line in units per millisecond, the
// travel after which a missile ends, the share of the aim distance flown on
// the arc by a missile that is to hit, the homing step length and time.
constexpr float kMissileSpeed = 1.5f;
constexpr float kMissileMaxTravel = 10000.0f;
constexpr float kMissileArcShare = 0.6f;
constexpr float kMissileHomingStep = 52.5f;
constexpr float kMissileHomingStepMs = 75.0f;
constexpr float kMissileNearDistance = 100.0f;

// The aim distance of a shot: raised to 100 and lowered to the weapon's
// maximum distance; a maximum of 100 or less does not lower it (the distance
// never falls below 100, so nothing divides by it at zero).
float MissileAimDistance(float distance, float maxDist);
// The arc factor for an aim distance: -(t x 0.3) x 4 with t = (dist - 100) /
// (maxDist - 100), 0 for a near shot, -1.2 at the weapon's limit. A maximum of
// 100 or less gives a flat shot (0), logged.
float MissileArcFactor(float dist, float maxDist);
// A point of the arc: start + dir x travel + up x (s x arc x (s - 1) x dist),
// s = travel / dist, up the vertical square to the flight line.
vec3_t MissileArcPoint(const vec3_t& start, const vec3_t& dir, float travel, float dist, float arc);
// One homing step from `from` (the missile's position at the frame's start):
// the direction turns toward the aim point seen from `pos` (fully within 100,
// by a fifth otherwise) and the new position is from + dir x 52.5.
vec3_t MissileHomingStep(vec3_t& dir, const vec3_t& pos, const vec3_t& from, const vec3_t& aim);
// The number of homing steps in a frame of dt ms: one per 75 ms begun, at
// least one.
int32_t MissileHomingSteps(float dt);

class CZArrowController : public CZController {
public:
    CZArrowController() = default;

    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZArrowController(); }
    void Serialize(SerialStream*) override {}

    // Launch (EM_CREATE) and one flight step (EM_TIME) of `dt` game ms.
    void Launch();
    void Step(int32_t dt);

    float m_damage = 0.0f;
    int32_t m_shooter = 0;
    vec3_t m_start;
    vec3_t m_targetPoint;
    vec3_t m_dir;
    float m_travel = 0.0f;
    vec3_t m_prevPos;
    vec3_t m_pos;
    float m_maxDist = 0.0f;
    float m_dist = 0.0f;
    float m_arc = 0.0f;
    uint8_t m_willHit = 0;
    int32_t m_target = 0;
    int32_t m_kind = 0;

private:
    // Ends the flight: the object is destroyed (its messages go with it).
    void Finish();
    void Hit(CZGameObject* hit, const vec3_t& point, int32_t bone);
    // The world aim point on one of the target's bones 1..3 (one it has).
    bool HomingAimPoint(CZGameObject* target, vec3_t& out);
};

// The maker registered for "_qel_arrow".
CZController* MakeArrowController(CZGameObject* owner, const char* scriptName);
