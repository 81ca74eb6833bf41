#pragma once
// The controller of every person on an arena (script name "_qel_human"). Its
// handler runs the human AI first (which runs the creature base), then
// carries the current order out tick by tick on its own timer: the animation
// state of the body's walking animation (stand, walk, run, crouch, sneak,
// turn, strike), the held weapon's models and animation in step with it, the
// animation events (strike sounds, the moment a blow lands, missiles,
// footprints), damage with critical hits and blood, and death as a ragdoll
// with a blood pool.
//
// The animations, the ragdoll and the weapon models are held by handle: an
// animation or a model that something else deleted is simply gone.

#include "duravo/handles.h"
#include "game/battle/human_ai.h"

#include <cstdint>

class CZAniLink;
class CZFreeWalkAnimation;
class CZGameObject;

class CZHumanController : public CZHumanControllerBase {
public:
    CZHumanController() = default;

    void HandleEvent(message* m) override;
    CZController* Clone() const override { return new CZHumanController(); }

    int32_t PickWeapon(int32_t type) override;
    void SetHumanAnimationState(int32_t state);
    // The second weapon model's part (an arrow on the string) is shown while
    // a strike is drawn and the creature is visible.
    void UpdateWeaponPartVisibility();
    void FindHumanAnimations();

    void OnCreate();
    void OnTime();
    void OnDamage(const message& m);
    void OnAnimation(const message& m);

    // The walking animation of the body, the ragdoll, a weapon model and its
    // animation (null when absent or gone).
    CZFreeWalkAnimation* Anima() const;
    CZAniLink* Ragdoll() const;
    CZGameObject* WeaponModel(int32_t i) const;
    CZFreeWalkAnimation* WeaponAnimation(int32_t i) const;

    handle_t m_anima = kNullHandle;
    handle_t m_ragdoll = kNullHandle;
    uint8_t m_strike = 0;
    handle_t m_weaponModels[2] = {kNullHandle, kNullHandle};
    handle_t m_weaponAni[2] = {kNullHandle, kNullHandle};
    float m_speed = 1.0f;
    int32_t m_lastAttacker = -1;
    float m_lastDamage = 0.0f;
    int32_t m_shownWeapon = -1;
    int32_t m_weaponLayer = 1;
    uint8_t m_weaponAnimates = 0;
    // Whether the weapon's part was last shown (-1 before the first frame):
    // the log tells each change once.
    int8_t m_weaponPartShown = -1;

private:
    void Die();
    void DeadTick();
    void ReleaseWeaponModels();
    void Launch(int32_t weaponType);
    void Footprints(const message& m);
    void PlaySound(const char* name);
    void Alert(const vec3_t& focus);
    // The weapon type in slot 0 of the person (-1 without a person).
    int32_t Slot0Weapon() const;
};

// Every human's UpdateWeaponPartVisibility: the arena interface's frame step
// after perception has shown or hidden the creatures.
void UpdateWeaponParts();

// The maker registered for "_qel_human".
CZController* MakeHumanController(CZGameObject* owner, const char* scriptName);
// Registers the controller and fills the missile and AI hooks it serves.
void RegisterHumanControllers();
