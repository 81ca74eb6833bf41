#include "game/battle/creature_upkeep.h"

#include "core/log.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/perception.h"
#include "game/battle/selection.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kTrainingCap = 100.0f;
constexpr float kStaminaCostScale = 0.0002f;

// The training clock: game milliseconds not yet trained, and the game time
// of the previous call.
struct TrainingClock {
    float accumulator = 0.0f;
    int32_t previous = 0;
    bool started = false;
    // The interface of the battle the clock belongs to: a new battle starts
    // it again, so the time spent between battles trains nobody.
    const CZArenaInterface* battle = nullptr;
};
TrainingClock g_training;

QEL_PERS* CreaturePersonRecord(int32_t creature)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(CreaturePerson(creature)) : nullptr;
}

// A creature on the field whose person lives.
bool IsActiveCreature(int32_t creature)
{
    return g_Creatures[creature].alive != 0 && IsPersonLiving(CreaturePerson(creature));
}

bool IsMoving(const CreatureRecord& c)
{
    if (c.category == CREATURE_HUMAN)
        return c.action == 7 || c.action == 5 || c.action == 6;
    return c.action == 4 || c.action == 3;
}

// Raises a stored parameter by `by`, capped at 100 (and kept, for a rate of
// the rules below zero); logs a line of `kind` when its whole part grew.
void Train(QEL_PERS& p, int32_t person, int32_t param, float by, int32_t kind)
{
    float* value = p.HAGetParamL(param);
    const float before = *value;
    *value = KeptNumber(std::min(before + by * 1.0f, kTrainingCap));
    if (std::trunc(*value) - std::trunc(before) >= 1.0f)
        AddBattleLog(kind, person, -1, 0.0f);
}

} // namespace

void ResetCreatureUpkeep() { g_training = TrainingClock(); }

void UpdateCreatureMovement()
{
    if (GetGameSpeed() == 0.0f)
        return;
    const int32_t n = CreatureCount();
    for (int32_t i = 0; i < n; ++i) {
        if (!IsActiveCreature(i))
            continue;
        CreatureRecord& c = g_Creatures[i];
        c.flags = 0;
        if (auto* creature = dynamic_cast<CZCreatureController*>(c.controller)) {
            creature->FollowPath();
            creature->ApplySmoothOffset();
        }
    }

    // Destinations: each creature that does not yield tries its path's last
    // point in the agent table; taken by another agent, it stays where it is,
    // and when it is moving the others yield and its own path is contested.
    CZPathGrid& grid = ArenaPathGrid();
    std::vector<int32_t> overlapping;
    for (int32_t i = 0; i < n; ++i) {
        if (!IsActiveCreature(i))
            continue;
        CreatureRecord& c = g_Creatures[i];
        if (c.flags & CREATURE_HOLD)
            continue;
        PathAgent* agent = grid.Agent(i);
        if (!agent)
            continue;
        const PathAgent saved = *agent;
        // A path is stored goal first.
        const auto* creature = dynamic_cast<const CZCreatureController*>(c.controller);
        if (creature && creature->m_pathPos >= 1 && creature->PathSize() >= 1)
            grid.SetAgentPosition(i, creature->PathAt(0).point, -1);
        overlapping.clear();
        if (grid.FindOverlappingAgents(i, &overlapping) == 0)
            continue;
        *agent = saved;
        if (!IsMoving(c))
            continue;
        for (int32_t other : overlapping)
            if (CreatureRecord* o = CreatureAt(other))
                o->flags |= CREATURE_HOLD;
        c.flags |= CREATURE_REPLAN;
    }
}

void ApplyMovementStaminaCosts()
{
    if (GetGameSpeed() == 0.0f)
        return;
    const int32_t n = CreatureCount();
    for (int32_t i = 0; i < n; ++i) {
        if (!IsActiveCreature(i))
            continue;
        QEL_PERS* p = CreaturePersonRecord(i);
        if (!p)
            continue;
        const CharacterType& t = RuleCharacter(p->type);
        float cost = 0.0f;
        switch (g_Creatures[i].action) {
        case 7:
            cost = t.cost_run;
            break;
        case 5:
            cost = t.cost_walk;
            break;
        case 6:
            cost = t.cost_walk_down;
            break;
        case 2:
            cost = t.cost_static_down;
            break;
        case 0:
        case 1:
            cost = t.cost_static;
            break;
        default:
            break;
        }
        p->ApplyStaminaCost(g_FrameDelta, cost * kStaminaCostScale);
        float* weariness = p->HAGetParamL(PARAM_WEARINESS);
        *weariness = std::clamp(*weariness, 0.0f, 1.0f);
    }
}

int32_t TrainArenaParams()
{
    if (!g_training.started || g_training.battle != g_arena_interface) {
        g_training = TrainingClock();
        g_training.started = true;
        g_training.battle = g_arena_interface;
        g_training.previous = g_GameTime;
    }
    g_training.accumulator += float(g_GameTime - g_training.previous);
    g_training.previous = g_GameTime;
    const int32_t n = CreatureCount();
    while (g_training.accumulator > 1000.0f) {
        g_training.accumulator -= 1000.0f;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t person = CreaturePerson(i);
            QEL_PERS* p = CreaturePersonRecord(i);
            if (!p || p->brood < 0 || p->brood > 4)
                continue;
            const CharacterType& t = RuleCharacter(p->type);
            switch (g_Creatures[i].action) {
            case 3:
                Train(*p, person, PARAM_DEXTERITY, t.spd_up_dexterity, BLOG_AGILITY);
                break;
            case 7:
                Train(*p, person, PARAM_STAMINA, t.spd_up_stamina, BLOG_STAMINA);
                break;
            case 10:
            case 11:
            case 12:
                Train(*p, person, PARAM_DEXTERITY, t.spd_up_dexterity, BLOG_AGILITY);
                Train(*p, person, PARAM_LIFE, t.spd_up_life, BLOG_HEALTH);
                break;
            default:
                break;
            }
        }
    }
    return 0;
}

void CreatureUpkeep(CZArenaInterface&)
{
    TrainArenaParams();
    UpdateEnemyVisibility(g_arena_interface ? g_arena_interface->owner : nullptr);
    CancelOrdersOnHiddenTargets();
    UpdateCreatureMovement();
    ApplyMovementStaminaCosts();
}
