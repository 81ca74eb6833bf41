#pragma once
// The AI of the persons on an arena that the player does not steer: enemies
// and the player's own persons whose npc flag is set. Every EM_TIME it looks
// for the nearest enemy (everyone hostile counts as perceived once the
// creature's awareness time has passed, before that only the ones it sees or
// hears), puts the weapon for that distance in hand, and decides in one of
// three modes: 1 fight (attack the nearest enemy, wander when there is none),
// 2 cautious (look for a shelter cell), 3 home (wander within 2,500 of where
// it started). Shamans cast a spell on a friend near them (or themselves)
// before they attack. Every decision is an order given through IssueOrder.
//
// m_aiTimer counts in tens of seconds of game time: each tick lowers it by
// the elapsed milliseconds x 0.0001, and a decision is taken only below 1.0.

#include "core/maths.h"
#include "game/battle/creature_controller.h"

#include <cstdint>

// Behaviour modes of the human AI.
enum : int32_t { HUMAN_MODE_FIGHT = 1, HUMAN_MODE_CAUTIOUS = 2, HUMAN_MODE_HOME = 3 };

class CZHumanControllerBase : public CZCreatureController {
public:
    CZHumanControllerBase();

    void HandleEvent(message* m) override;
    CZController* Clone() const override { return nullptr; }

    // Shows the weapon of a type; the human controller implements it.
    virtual int32_t PickWeapon(int32_t type) = 0;

    // The nearest living hostile creature (perceived, unless omniscient) and
    // its distance through `dist` (100,000 when none); -1 when none.
    int32_t FindNearestEnemy(float* dist);
    // The nearest living friendly creature that is perceived, its distance
    // through `dist` (10,000 when none); -1 when none.
    int32_t FindNearestFriend(float* dist);

    // The AI's tick (EM_TIME) and its creation step (EM_CREATE).
    void AiCreate();
    void AiTick();

    float m_lastTime = 0.0f;
    vec3_t m_home;

private:
    int32_t FindNearest(int32_t relation, float start, bool omniscient, float* dist);
    // A random point over the arena grid (y drawn first).
    vec3_t RandomGridPoint();
    void Wander(float timer);
};
