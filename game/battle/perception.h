#pragma once
// Perception on an arena: whether one creature hears or sees another (the
// arena interface's enemy visibility and the human AI ask), and the
// per-frame visibility of the creatures outside the player's side: every
// enemy gets a state (0 unnoticed, 1 heard, 2 seen), its model is shown or
// hidden by it, and newly seen or heard enemies are written to the battle
// log.

#include "core/maths.h"

#include <cstdint>

class CZGameObject;

// The eye of a creature stands this high above its position.
constexpr float kEyeHeight = 160.0f;

// What an observer brings to every look, taken once for a run of looks: its
// eye, whether it is the player's, its hearing and sight ranges before the
// target's factor, and the way it faces (when it walks).
struct PerceptionEye {
    bool valid = false; // a registered creature with a controller
    bool playable = false;
    vec3_t eye;
    float hear = 0.0f, view = 0.0f;
    bool faces = false;
    vec3_t facing;
};
PerceptionEye ObserverEye(int32_t observer);
// 0 not perceived, 1 heard, 2 seen: the observer whose eye (ObserverEye)
// is given looks at and listens to `point`, where creature `target` (-1
// none) is in movement state `mode`. The line-of-sight ray ignores `ignore`.
int32_t PerceiveCreature(const PerceptionEye& eye, vec3_t point, int32_t target, int32_t mode,
                         CZGameObject* ignore);

// The largest size creature `target`'s hear/view factor can take as PerceiveCreature
// reads it (its multiplier decides; not a number when that is not one).
float PerceivedFactorBound(int32_t target);
// How far (on the ground plane) the eye can perceive a target whose hear/view
// factor is at most `factor` in size: PerceiveCreature gives 0 for every point
// farther than this from the eye. Infinity when its ranges set no bound.
float PerceptionReach(const PerceptionEye& eye, float factor);

// Once per frame of a battle (the arena interface's object is `ignore` of
// the sight rays).
void UpdateEnemyVisibility(CZGameObject* ignore);

// The visible flag of every part in the object's chain (not the object's
// own); a null object does nothing.
void SetObjectPartsVisible(CZGameObject* object, bool visible);
