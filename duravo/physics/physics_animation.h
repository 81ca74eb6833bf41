#pragma once
// The physics animation (animation class 3): ties a bone-owning object to a
// rigid body in a rigid slot of the physics world. State 0: the body follows
// the bones and sleeps; 1: the body is simulated and drives bone 0; 2: the
// body follows the bones while staying awake, so it pushes others and
// reports hits. Hits are reported with EM_COLLISION to the owner and to what
// was hit.
//
// Scene-file form: <physics_animation> with one child <rigid_body
// model_file="%s" model_mass="%.2f" [model_big=...] [state="%d"]/>. A mass of
// zero or less (or not a finite number) means the default mass value 1.0.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>

class CZRigidBody;
class CZXmlNode;

class CZPhysicsAnimation : public CZAniLink {
public:
    explicit CZPhysicsAnimation(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    // Destroys the body and empties its slot.
    ~CZPhysicsAnimation() override;

    std::string WriteXml() const override { return xml; }
    // A bare animation whose body is a copy of this body in a slot of its own.
    CZAniLink* Clone() const override;
    void Apply(uint32_t stamp) override;
    int32_t GetAnimationClass() const override { return 3; }

    void ReadXml(CZXmlNode* element);
    // A blow: pushes point `point` of the body along `direction`.
    void ApplyPhysicsImpulse(const vec3_t& direction, int32_t point, float force, bool upwardOnly);

    CZRigidBody* Body() const { return m_body; }
    static CZPhysicsAnimation* From(CZAniLink* a);

    int32_t state = 1;
    int32_t time_accumulator = 0;
    uint8_t no_notify = 0;
    int32_t drive_countdown = 2;
    int32_t body_index = -1;
    float mass_value = 1.0f;
    int32_t model_mass = 100;
    std::string model_file;
    std::string xml;

private:
    void ReportHit();
    // The bone-0 pose taken again for every 33 ms of the accumulator.
    int32_t ResetSteps(bool everyStep);

    CZRigidBody* m_body = nullptr;
};

// Registers the `physics_animation` reader and the physics port's impulse.
void InstallPhysicsAnimation();
// The reader's work for tests and fuzz targets.
CZPhysicsAnimation* ReadPhysicsAnimation(CZLink* owner, CZXmlNode* element);
// The mass value of a model_mass attribute text (1.0 when unusable, logged).
float PhysicsMassValue(const char* text);
