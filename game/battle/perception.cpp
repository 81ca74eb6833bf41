#include "game/battle/perception.h"

#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/creature_grid.h"
#include "game/path/path_grids.h"
#include "game/rules/name_tables.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

bool IsPlayable(const QEL_PERS* p)
{
    const CZGameState* gs = GameStatePtr();
    return p && gs && p->brood == gs->m_playable_brood;
}

// How loud a movement state is.
float HearingFactor(int32_t mode)
{
    if (mode == 5)
        return 1.0f;
    if (mode == 7 || mode >= 10)
        return 2.0f;
    return 0.0f;
}

bool Living(int32_t index)
{
    const CreatureRecord* r = CreatureAt(index);
    const CZCreatureController* c = CreatureController(index);
    return r && c && r->alive == 1 && c->PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
}

} // namespace

void SetObjectPartsVisible(CZGameObject* object, bool visible)
{
    if (!object)
        return;
    for (CZLink* l = object->GetChild(); l; l = l->GetChild())
        l->LinkSetVisible(visible ? 1 : 0);
}

PerceptionEye ObserverEye(int32_t observer)
{
    PerceptionEye e;
    const CreatureRecord* r = CreatureAt(observer);
    const CZCreatureController* c = CreatureController(observer);
    if (!r || !c)
        return e;
    e.valid = true;
    e.playable = IsPlayable(c->Person());
    e.eye = r->pos + vec3_t(0.0f, 0.0f, kEyeHeight);
    e.hear = c->PersParam(PARAM_HEAR);
    e.view = c->PersParam(PARAM_VIEW);
    if (const CZFreeWalkAnimation* walk = c->WalkAnimation()) {
        const float a = (walk->GetHeading() - 90.0f) * kPi / 180.0f;
        e.facing = vec3_t(std::cos(a), std::sin(a), 0.0f);
        e.faces = true;
    }
    return e;
}

int32_t PerceiveCreature(const PerceptionEye& e, vec3_t point, int32_t target, int32_t mode, CZGameObject* ignore)
{
    if (!e.valid)
        return 0;
    vec3_t d = point - e.eye;
    const float dist = d.Len();
    if (e.playable && mode != 2 && mode != 3 && mode != 6 && dist < 400.0f)
        return 2;
    if (dist > 0.1f)
        d = d * (1.0f / dist);
    // Only the player's own see behind them.
    bool inSight = true;
    if (e.faces && !e.playable) {
        vec3_t n = d;
        n.normalize();
        inSight = e.facing.Dot(n) > 0.25f;
    }
    const float loudness = HearingFactor(mode);
    // Neither heard (a silent mode) nor in sight: the target's parameters
    // and the ray cannot change that.
    if (loudness == 0.0f && !inSight)
        return 0;

    float k = 1.0f;
    if (target >= 0) {
        const CZCreatureController* t = CreatureController(target);
        k = t ? t->PersParam(PARAM_HEAR_VIEW_FACTOR) : 1.0f;
    }
    int32_t result = 0;
    const float hear = e.hear * k * loudness;
    if (dist < hear)
        result = 1;

    float view = e.view * k;
    if (!inSight || !g_Scene)
        return result;
    // The visibility map scales the sight by 0.7 .. 1 (a hair above 1 at its
    // top value); a point beyond even that needs no look-up.
    if (view >= 0.0f && dist > view * 1.001f)
        return result;
    const float v = ArenaPathGrid().CellCount() > 0 ? ArenaPathGrid().GetVMapValueAt(point) : -1.0f;
    if (v >= 0.0f)
        view *= 0.7f + 0.3f * v;
    if (dist > view)
        return result;
    vec3_t hit;
    int32_t bone = 0, tri = 0;
    if (!SceneGetRayCollision(*g_Scene, e.eye, d, hit, bone, tri, ignore, dist, true, 0))
        result = 2;
    return result;
}

float PerceivedFactorBound(int32_t target)
{
    const CZCreatureController* t = CreatureController(target);
    if (!t)
        return 1.0f;
    const QEL_PERS* p = t->Person();
    if (!p)
        return 0.0f;
    // The factor before its multiplier is 1 / (2 max(0.3, m)): 1 / 0.6 at most.
    return std::fabs(p->multipliers[PARAM_HEAR_VIEW_FACTOR]) * (1.0f / 0.6f) * 1.0001f;
}

float PerceptionReach(const PerceptionEye& e, float factor)
{
    if (!e.valid)
        return 0.0f;
    // Heard at most twice as far as the hearing range, seen at most as far
    // as the sight range with the visibility map's top scale (a hair above
    // 1), the player's own notice whatever moves within 400.
    const float hear = std::fabs(e.hear) * factor * 2.0f;
    const float view = std::fabs(e.view) * factor * 1.001f;
    if (!std::isfinite(hear) || !std::isfinite(view))
        return INFINITY;
    const float reach = std::max({e.playable ? 400.0f : 0.0f, hear, view});
    return reach * 1.001f + 1.0f;
}

void UpdateEnemyVisibility(CZGameObject* ignore)
{
    const int32_t n = CreatureCount();
    std::vector<uint8_t> remembered(size_t(n), 0);
    std::vector<int32_t> observer(size_t(n), -1);
    for (int32_t i = 0; i < n; ++i)
        remembered[size_t(i)] = g_Creatures[i].visibility;

    std::vector<int32_t> mine, others;
    const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
    for (int32_t g = 0; g < groups; ++g) {
        const CreatureGroup& group = g_CreatureGroups[g];
        for (int32_t m = 0; m < std::clamp(group.count, 0, kGroupMemberCapacity); ++m) {
            const int32_t i = group.members[m];
            if (!Living(i))
                continue;
            (group.player ? mine : others).push_back(i);
        }
    }

    for (int32_t i : mine) {
        CreatureRecord& r = g_Creatures[i];
        SetObjectPartsVisible(r.object, true);
        r.visibility = VISIBILITY_SEEN;
        if (r.object)
            r.object->Selectable(true);
    }

    // Each fighter of the player looks at every enemy from where it stands.
    // Only the fighters within the farthest any of them perceives that
    // enemy can notice it; a grid of their eyes finds those, and they look
    // in the order of the fighters.
    std::vector<PerceptionEye> eyes;
    eyes.reserve(mine.size());
    std::vector<vec3_t> eyePoints;
    eyePoints.reserve(mine.size());
    PerceptionEye widest;
    widest.valid = true;
    for (int32_t p : mine) {
        eyes.push_back(ObserverEye(p));
        const PerceptionEye& e = eyes.back();
        eyePoints.push_back(e.eye);
        if (!e.valid)
            continue;
        widest.playable = widest.playable || e.playable;
        const float hear = std::fabs(e.hear), view = std::fabs(e.view);
        widest.hear = std::isnan(hear) ? INFINITY : std::max(widest.hear, hear);
        widest.view = std::isnan(view) ? INFINITY : std::max(widest.view, view);
    }
    CreatureGrid grid;
    grid.Build(eyePoints.data(), int32_t(eyePoints.size()));
    std::vector<int32_t> lookers;
    lookers.reserve(mine.size());
    for (int32_t e : others) {
        CreatureRecord& r = g_Creatures[e];
        const CZCreatureController* ec = CreatureController(e);
        r.visibility = VISIBILITY_UNNOTICED;
        const int32_t mode = ec && IsBroodMember(ec->Person()) ? r.action : 7;
        // The eye looks at the enemy's head: its position raised by the eye
        // height (on z only; the horizontal position stays the enemy's).
        const vec3_t point = r.pos + vec3_t(0.0f, 0.0f, kEyeHeight);
        float reach = PerceptionReach(widest, PerceivedFactorBound(e));
        lookers.clear();
        // A point that is not finite is at no distance the grid can bound.
        const bool bounded = std::isfinite(reach) && std::isfinite(point.x) && std::isfinite(point.y) &&
                             mine.size() <= size_t(kCreatureCapacity);
        if (bounded) {
            grid.Near(point, reach, [&](int32_t m, float&) {
                const vec3_t d = eyePoints[size_t(m)] - point;
                if (!(std::sqrt(d.x * d.x + d.y * d.y) > reach))
                    lookers.push_back(m);
            });
            std::sort(lookers.begin(), lookers.end());
        } else {
            for (size_t m = 0; m < mine.size(); ++m)
                lookers.push_back(int32_t(m));
        }
        for (const int32_t m : lookers) {
            const int32_t p = mine[size_t(m)];
            const int32_t res = PerceiveCreature(eyes[size_t(m)], point, e, mode, ignore);
            // The observer named in the log is the one that noticed most.
            if (res > r.visibility) {
                r.visibility = uint8_t(res);
                observer[size_t(e)] = p;
            }
            if (res == 2)
                break;
        }
    }

    std::vector<uint8_t> changed(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        CreatureRecord& r = g_Creatures[i];
        if (r.visibility != remembered[size_t(i)]) {
            r.visibility_prev2 = r.visibility_prev;
            r.visibility_prev = remembered[size_t(i)];
            changed[size_t(i)] = 1;
        }
    }

    for (int32_t e : others) {
        CreatureRecord& r = g_Creatures[e];
        if (!changed[size_t(e)])
            continue;
        if (r.visibility == VISIBILITY_SEEN || (r.visibility == VISIBILITY_HEARD && r.visibility_prev == 2)) {
            SetObjectPartsVisible(r.object, true);
        } else if (r.visibility == VISIBILITY_HEARD && r.visibility_prev == 0) {
            SetObjectPartsVisible(r.object, false);
        } else if (r.visibility_prev == 2 || (r.visibility_prev == 1 && r.visibility_prev2 == 2)) {
            SetObjectPartsVisible(r.object, false);
        }
        const CZCreatureController* seer = CreatureController(observer[size_t(e)]);
        const CZCreatureController* enemy = CreatureController(e);
        const int32_t actor = seer ? seer->m_person : -1;
        const int32_t target = enemy ? enemy->m_person : -1;
        if (r.visibility == VISIBILITY_SEEN && r.visibility_prev < 2)
            AddBattleLog(BLOG_SAW, actor, target, 0.0f);
        else if (r.visibility == VISIBILITY_HEARD && r.visibility_prev == 0)
            AddBattleLog(BLOG_HEARD, actor, target, 0.0f);
    }
}
