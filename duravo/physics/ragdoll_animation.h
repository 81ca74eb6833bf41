#pragma once
// The ragdoll animation (animation class 4): couples an object's bones to a
// point body in a ragdoll slot of the physics world. In state 0 the body
// follows the animated bones and sleeps; in state 1 (RAGDOLL_ANI.
// SetPhysicsState, when a creature dies) it falls under gravity and collision
// and the bones follow it.
//
// Scene-file form: <ragdoll_animation vertex_count="%d" constraint_count="%d"
// [player="%d"]> with the children bone_constraint, support_sphere,
// support_constraint, angle_constraint, eval_constraint, bone_mass,
// bone_fixator, bone_skip2, bone_dummy, bone_axis_x / _y / _z,
// delta_constraint and max_constraint. The text written back is the one
// rebuilt while reading (lines end with "\n\r", floats "%f").
//
// Bone ids must name a bone of the owner below 64; a bone_constraint needs a
// bone with a parent; masses must be positive. Children that break these
// rules are logged, have no effect and are not written back.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>

class CZPointBody;
class CZXmlNode;

class CZRagdollAnimation : public CZAniLink {
public:
    explicit CZRagdollAnimation(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    // Destroys the body and empties its slot.
    ~CZRagdollAnimation() override;

    std::string WriteXml() const override { return xml; }
    // A new animation without owner whose body is a copy of this body in a
    // slot of its own; state 0.
    CZAniLink* Clone() const override;
    void Apply(uint32_t stamp) override;
    int32_t GetAnimationClass() const override { return 4; }

    void ReadXml(CZXmlNode* element);
    // RAGDOLL_ANI.SetPhysicsState: state 1 wakes the body and relaxes it once.
    void SetPhysicsState(int32_t newState);
    // A hit pushes point `point` of the body (never downwards).
    void ApplyRagdollImpulse(const vec3_t& direction, int32_t point, float force);

    // The body in the world's slot, null without one.
    CZPointBody* Body() const;
    // Whether a live animation is a ragdoll.
    static CZRagdollAnimation* From(CZAniLink* a);

    int32_t body_index = -1;
    int32_t state = 0;
    uint8_t player_treatment = 0;
    std::string xml;

private:
    CZPointBody* m_body = nullptr;
};

// Registers the `ragdoll_animation` reader and RAGDOLL_ANI.SetPhysicsState.
void InstallRagdollAnimation();
// The reader's work for tests and fuzz targets: a ragdoll for the owner.
CZRagdollAnimation* ReadRagdollAnimation(CZLink* owner, CZXmlNode* element);
// The impulse of a hit on a ragdoll animation (the creature code calls it).
void ApplyRagdollImpulse(CZAniLink* ragdoll, const vec3_t& direction, int32_t point, float force);
