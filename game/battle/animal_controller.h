#pragma once
// The animals of an arena: the decision layer shared by every animal
// (CZAnimalControllerBase: whom to attack, where to flee or wander) and the
// `_qel_animal` controller (CZAnimalController) that carries the orders out
// with the animal's layered walking animation: it keeps the body on the
// ground, picks the animation state from the order and the path, resolves
// blows, reacts to being struck, dies in state 10 and leaves a blood pool.
//
// Robustness: without a loaded arena grid no flee or wander point is drawn;
// the striking creature of EM_DAMAGE and every order target are checked
// against the creature table; an animal's kill is logged and counted once,
// when it dies; an animal object without a walking animation stays still
// (logged once) instead of failing.

#include "game/battle/creature_controller.h"

#include <cstdint>

// Animation states of an animal's walking animation.
enum : int32_t {
    ANIMAL_STAND = 0,
    ANIMAL_STAND_VARIANT = 1, // drawn with ANIMAL_STAND at the end of a standing cycle
    ANIMAL_WALK = 3,
    ANIMAL_RUN = 4,
    ANIMAL_TURN_RIGHT = 5, // the way lies behind, on the right
    ANIMAL_TURN_LEFT = 6,
    ANIMAL_BLOW_1 = 7, // three variants of a blow, all reported as the first
    ANIMAL_BLOW_2 = 8,
    ANIMAL_BLOW_3 = 9,
    ANIMAL_DEATH = 10,
};

struct RuleSoundList;

class CZAnimalControllerBase : public CZCreatureController {
public:
    CZAnimalControllerBase();
    void HandleEvent(message* m) override;
    CZController* Clone() const override { return nullptr; }

    // The decision of one EM_TIME (public for tests).
    void Decide();

protected:
    // The animal's view range: its person's effective view.
    virtual float ViewRange() const;
};

class CZAnimalController : public CZAnimalControllerBase {
public:
    CZAnimalController();
    void HandleEvent(message* m) override;
    CZController* Clone() const override { return new CZAnimalController(); }

    // Takes the owner's (last) walking animation, makes the owner its
    // notify object and sets layer 0's time scale to 1.
    void FindWalkAnimation();

    int32_t m_groundTimer = -1;
    int32_t m_pulseTimer = -1;
    int32_t m_pulse = 0;
    // The kill was logged and counted (the animal's death is reported once).
    bool m_deathReported = false;

private:
    void OnCreate();
    void GroundTick();
    void PulseTick();
    void AiTick();
    void OnDamage(message* m);
    void OnAnimation(message* m);
    // A sound of the list, drawn at random; nothing for an empty list.
    void PlayFrom(const RuleSoundList* list);
    void RequestAll(int32_t state);
};

// Makes the `_qel_animal` controller.
CZController* MakeAnimalController(CZGameObject* owner, const char* scriptName);
