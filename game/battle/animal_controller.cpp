/*
 * Drives an arena animal in two layers. On every EM_TIME the base layer's Decide scans the
 * creatures in view, may turn a neutral group relation hostile, and issues an attack, flee or
 * wander order, with m_aiTimer keeping the same kind of order from being reissued every tick. The
 * derived controller then sorts EM_TIME by timer handle: the ground timer fits the walk animation
 * to the terrain, the pulse timer fades layer 0, and any other timer runs AiTick, which follows
 * the path and picks the animation state from the order. EM_DAMAGE and animation events resolve
 * blows taken and dealt. OnCreate must run first, because it finds the walk animation and creates
 * the timers that the dispatch compares against.
 */
#include "game/battle/animal_controller.h"

#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_grid.h"
#include "game/battle/perception.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Converts the walk animation's heading from degrees to radians in AiTick.
constexpr float kPi = 3.1415927f;

// What an animal's decision weighs.
constexpr float kAiTimerStep = 0.005f;     // the decision timer runs down by this every tick
// With a view of 2000, a neutral creature closer than 100 provokes the group.
constexpr float kProvokedShare = 0.05f;    // a neutral creature closer than this share of the view turns enemy
constexpr float kAttackReach = 300.0f;     // an enemy this close (less the own radius) is attacked
// Range sent with Decide's attack order. AiTick compares the ground distance to the target against
// it to treat a stuck animal as in reach, and OnAnimation requires the same for a blow to land.
constexpr float kAttackOrderRange = 1000.0f;
constexpr float kMoveOrderRange = 100.0f;
// An attack returns before any flight. The next Decide can still send a pack flight (threshold 18)
// at once. A lone flight (below 4) is possible only after (11-4)/0.005 = 1400 decisions, and
// wandering (below 2) after 1800.
constexpr float kTimerAfterAttack = 11.0f;
// Fleeing, by what threatens: the timer below which the animal flees again
// and the value it then takes.
constexpr int32_t kPanicThreats = 2;       // more non-hostile threats than this (predators of a herbivore)
// Each flight sets the timer 2 above its own threshold, so the same flight repeats at the earliest
// after 2/0.005 = 400 decisions.
constexpr float kPanicBelow = 8.0f, kPanicTimer = 10.0f;
constexpr int32_t kPackThreats = 2;        // hostile threats from this many on: it runs
// Threshold 18 is above every other reset value, so a pack flight can follow any earlier order.
constexpr float kPackBelow = 18.0f, kPackTimer = 20.0f;
// A single hostile out of reach leads to a flight only once the timer has fallen below 4.
constexpr float kLoneBelow = 4.0f, kLoneTimer = 6.0f;
// Wandering when nothing else was decided.
constexpr float kWanderBelow = 2.0f, kWanderTimer = 8.0f;

// Reads a float stored bit for bit in a message integer slot. OnDamage uses it for the damage in
// m->i[4]. memcpy copies the four bytes without breaking aliasing rules.
float FloatOf(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// The inverse of FloatOf. OnAnimation packs the damage and the range of an outgoing EM_DAMAGE with
// it.
int32_t BitsOf(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

// A random point of the grid: y drawn before x for wandering, x first
// otherwise. False (nothing drawn) without a grid of some size.
bool RandomGridPoint(bool yFirst, vec3_t* out)
{
    const CZPathGrid& grid = ArenaPathGrid();
    const int32_t ex = int32_t(grid.Extent().x), ey = int32_t(grid.Extent().y);
    // Checked before the modulo, because % by a zero extent is undefined.
    if (!grid.Loaded() || ex <= 0 || ey <= 0)
        return false;
    // The draw order decides which random number lands on which axis, so the same seed gives
    // wandering and fleeing different points.
    if (yFirst) {
        out->y = float(EngineRand() % ey) + grid.Origin().y;
        out->x = float(EngineRand() % ex) + grid.Origin().x;
    } else {
        out->x = float(EngineRand() % ex) + grid.Origin().x;
        out->y = float(EngineRand() % ey) + grid.Origin().y;
    }
    out->z = 0.0f;
    return true;
}

// A flee point away from the threats' mean: up to five tries on cells of
// value 240 or more, then anywhere on the grid.
bool FleePoint(vec3_t me, vec3_t away, vec3_t* out)
{
    const CZPathGrid& grid = ArenaPathGrid();
    if (!grid.Loaded())
        return false;
    const vec3_t o = grid.Origin(), e = grid.Extent();
    // Moves from the current coordinate towards the side the flee direction points to, by a
    // uniform offset no larger than the distance to the grid edge. For example, with me.x 300,
    // origin 0, extent 1000 and away.x > 0: n = 700, so x lies in 300..1000. A direction of
    // exactly 0 counts as the low side. A start outside the grid clamps n to 0 and returns the
    // start itself.
    auto draw = [](float from, float dir, float lo, float hi) {
        if (dir > 0.0f) {
            const int32_t n = std::max(0, int32_t(hi - from));
            return from + float(EngineRand() % (n + 1));
        }
        const int32_t n = std::max(0, int32_t(from - lo));
        return from - float(EngineRand() % (n + 1));
    };
    // Each try draws both axes again, and the first cell that qualifies is taken.
    for (int32_t t = 0; t < 5; ++t) {
        vec3_t p;
        p.x = draw(me.x, away.x, o.x, o.x + e.x);
        p.y = draw(me.y, away.y, o.y, o.y + e.y);
        p.z = 0.0f;
        if (grid.GetCellValueAt(p.x, p.y, p.z) >= 240) {
            *out = p;
            return true;
        }
    }
    // After five failures the point is a uniform grid point, which may lie towards the threats.
    return RandomGridPoint(false, out);
}

// False for a null person or a missing game state, so callers need no checks of their own.
bool IsPlayerBrood(const QEL_PERS* p)
{
    const CZGameState* gs = GameStatePtr();
    return p && gs && p->brood == gs->m_playable_brood;
}

} // namespace

// ---- the decision layer ------------------------------------------------------------------

CZAnimalControllerBase::CZAnimalControllerBase() : CZCreatureController(0)
{
    // A timer of 0 is already below the wander threshold of 2, so the first Decide that finds
    // nothing to attack or flee sends the animal wandering.
    m_aiTimer = 0.0f;
    m_mode = 3;
}

// Overridable so that Decide can be run against another view.
float CZAnimalControllerBase::ViewRange() const { return PersParam(PARAM_VIEW); }

void CZAnimalControllerBase::HandleEvent(message* m)
{
    // Base handling comes first. Decide then runs on every EM_TIME, whichever timer sent it, so in
    // CZAnimalController it also runs on ground and pulse ticks.
    CZCreatureController::HandleEvent(m);
    if (m && m->message_id == EM_TIME)
        Decide();
}

void CZAnimalControllerBase::Decide()
{
    CreatureRecord* rec = Record();
    // A dead or lifeless animal decides nothing, and its timer stops running down.
    if (!rec || !rec->alive || !(PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))
        return;
    m_aiTimer -= kAiTimerStep;
    const vec3_t me = rec->pos;
    const float view = ViewRange();
    // A negative group means the animal belongs to none. Then no relation is read or written, and
    // only predators can count as threats.
    const int32_t myGroup = GetCreatureGroup(m_index);
    vec3_t sum;
    int32_t threats = 0;
    bool hostile = false;
    int32_t target = -1;
    // Only the creatures within sight count: the index hands those (and
    // some beyond), and they are weighed in index order.
    int32_t nearby[kCreatureCapacity];
    // Every group bucket, including the no-group one, is queried with a fresh copy of the view as
    // its limit. Hits beyond kCreatureCapacity are dropped.
    int32_t nearbyCount = 0;
    const CreatureTableIndex& index = CreatureIndex();
    for (int32_t g = 0; g <= CreatureTableIndex::kNoGroup; ++g) {
        float limit = view;
        index.Near(g, me, limit, [&](int32_t i, float&) {
            if (nearbyCount < kCreatureCapacity)
                nearby[nearbyCount++] = i;
        });
    }
    // Sorting makes the scan run in creature index order, whatever the index's bucket order, so
    // the lowest-indexed hostile in reach becomes the target.
    std::sort(nearby, nearby + nearbyCount);
    for (int32_t k = 0; k < nearbyCount; ++k) {
        const int32_t i = nearby[k];
        if (i == m_index || i >= CreatureCount())
            continue;
        const CreatureRecord& o = g_Creatures[i];
        const CZCreatureController* oc = CreatureController(i);
        // Dead creatures, creatures without a controller, and creatures at exactly zero effective
        // life are skipped.
        if (!o.alive || !oc || oc->PersParam(PARAM_EFFECTIVE_LIFE) == 0.0f)
            continue;
        const vec3_t d = me - o.pos;
        const float dist = d.Len();
        // The index may return creatures beyond the view, so the full 3D distance is checked again
        // here.
        if (!(dist < view))
            continue;
        const int32_t g = GetCreatureGroup(i);
        // Points into the shared g_GroupRelation table. A write here changes how every member of
        // this group sees that group, and only in this direction.
        int32_t* relation = myGroup >= 0 && g >= 0 ? &g_GroupRelation[myGroup][g] : nullptr;
        // Provocation: a neutral relation (0) turns hostile (-1) when the other creature comes
        // within 5% of the view, and it stays hostile afterwards.
        if (relation && dist < view * kProvokedShare && *relation == 0)
            *relation = -1;
        if (relation && *relation == -1) {
            // The first hostile restarts the sum and the count, so predator threats gathered
            // earlier are dropped. From then on only hostiles add.
            if (!hostile) {
                hostile = true;
                sum = o.pos;
                threats = 1;
            } else {
                sum = sum + o.pos;
                ++threats;
            }
            // Reach is the ground distance less the animal's own radius. With a radius 40, a
            // hostile within 340 units horizontally is attacked. The break means later creatures
            // are never weighed.
            if (std::sqrt(d.x * d.x + d.y * d.y) - rec->radius < kAttackReach) {
                target = i;
                break;
            }
        } else if (o.category == CREATURE_PREDATOR && rec->category == CREATURE_HERBIVORE && !hostile) {
            sum = sum + o.pos;
            ++threats;
        }
    }

    CreatureOrder o;
    // An attack wins over flight and wandering, and the return skips both.
    if (target >= 0) {
        o.Set(ORDER_ATTACK, 1, target, 0, kAttackOrderRange, vec3_t(0.0f, 0.0f, 0.0f));
        IssueOrder(o);
        m_aiTimer = kTimerAfterAttack;
        return;
    }
    if (threats > 0) {
        // Fleeing points away from the mean threat position. With threats at (0,0) and (200,0) and
        // the animal at (100,300), away is (0,300).
        const vec3_t mean = sum * (1.0f / float(threats));
        const vec3_t away = me - mean;
        vec3_t flee;
        if (FleePoint(me, away, &flee)) {
            if (!hostile) {
                // Non-hostile threats need more than two predators, so three or more, before a
                // panic flight starts.
                if (threats > kPanicThreats && m_aiTimer < kPanicBelow) {
                    o.Set(ORDER_MOVE, 0, 0, 0, kMoveOrderRange, flee);
                    IssueOrder(o);
                    m_aiTimer = kPanicTimer;
                }
            } else if (threats >= kPackThreats) {
                if (m_aiTimer < kPackBelow) {
                    o.Set(ORDER_MOVE, 1, 0, 0, kMoveOrderRange, flee);
                    IssueOrder(o);
                    m_aiTimer = kPackTimer;
                }
            } else if (m_aiTimer < kLoneBelow) {
                o.Set(ORDER_MOVE, 0, 0, 0, kMoveOrderRange, flee);
                IssueOrder(o);
                m_aiTimer = kLoneTimer;
            }
        }
    }
    // Also reached after a flight, but every flight sets the timer above 2, so wandering only
    // follows a decision that issued nothing.
    if (m_aiTimer < kWanderBelow) {
        vec3_t p;
        if (RandomGridPoint(true, &p)) {
            o.Set(ORDER_MOVE, 0, 0, 0, kMoveOrderRange, p);
            IssueOrder(o);
            m_aiTimer = kWanderTimer;
        }
    }
}

// ---- the _qel_animal controller --------------------------------------------------------

CZAnimalController::CZAnimalController() { m_attackRange = 150.0f; }

// The factory ignores its owner and script name. The owner is set on the controller elsewhere, and
// OnCreate reads it.
CZController* MakeAnimalController(CZGameObject*, const char*) { return new CZAnimalController(); }

void CZAnimalController::FindWalkAnimation()
{
    m_walk = nullptr;
    // Every free-walk link on the owner's chain gets the notify object and the time scale, but
    // only the last one stays in m_walk.
    for (CZAniLink* a = owner ? owner->GetAniLink() : nullptr; a; a = a->GetChild()) {
        CZFreeWalkAnimation* f = CZFreeWalkAnimation::From(a);
        if (!f)
            continue;
        m_walk = f;
        f->SetNotifyObj(owner->Handle());
        f->SetLayerTimeScale(0, 1.0f);
    }
}

void CZAnimalController::RequestAll(int32_t state)
{
    if (!m_walk)
        return;
    for (int32_t l = 0; l < int32_t(m_walk->layers.size()); ++l)
        m_walk->RequestState(l, state);
}

void CZAnimalController::PlayFrom(const RuleSoundList* list)
{
    if (!list || list->count <= 0 || !g_SoundSystem || !owner)
        return;
    // Only the first five names are ever drawn. A list of 8 names draws an index from 0..4.
    const int32_t n = std::min(list->count, 5);
    const char* name = list->names[EngineRand() % n];
    // An empty name plays nothing.
    if (name[0])
        g_SoundSystem->CreateSource(owner->Handle(), name, SND_GRP_PLAYER, 16, 0, vec3_t(0.0f, 0.0f, 0.0f), 1.0f);
}

void CZAnimalController::HandleEvent(message* m)
{
    // The base runs first, so on EM_TIME Decide runs before the dispatch below.
    CZAnimalControllerBase::HandleEvent(m);
    if (!m)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        OnCreate();
        break;
    case EM_TIME:
        // rparam is compared with the handles stored in OnCreate. Any other timer, such as the one
        // whose handle OnCreate does not keep, runs AiTick.
        if (m->rparam == m_groundTimer)
            GroundTick();
        else if (m->rparam == m_pulseTimer)
            PulseTick();
        else
            AiTick();
        break;
    case EM_DAMAGE:
        OnDamage(m);
        break;
    case EN_ANIMATION:
        OnAnimation(m);
        break;
    default:
        break;
    }
}

void CZAnimalController::OnCreate()
{
    // The walk starts with every layer weight at 0 and layer 1 as the main layer at weight 1.
    // PulseTick drives layer 0 afterwards.
    FindWalkAnimation();
    if (!m_walk)
        WriteLogParams("Animal %s has no walking animation: it stands still", owner ? owner->GetName() : "?");
    if (m_walk) {
        for (int32_t l = 0; l < int32_t(m_walk->layers.size()); ++l)
            m_walk->SetLayerWeight(l, 0.0f);
        m_walk->SwitchMainLayer(1);
        m_walk->SetLayerWeight(1, 1.0f);
    }
    if (owner) {
        // Three timers are created. Only the first and third handles are stored, so the middle
        // one, whose first argument is drawn from 90..109, reaches AiTick.
        m_groundTimer = owner->CreateTimer(1, -1);
        owner->CreateTimer(90 + EngineRand() % 20, -1);
        m_pulseTimer = owner->CreateTimer(1, -1);
    }
    // Records the body centre in the creature table before the first decision reads rec->pos.
    if (Record())
        SetCreaturePosition(m_index, GetBodyCenter(1.0f));
    SetObjectPartsVisible(owner, false);
    if (const QEL_PERS* p = Person()) {
        const int32_t type = p->weapons[0].type;
        // An unknown weapon type keeps the 150 set in the constructor.
        if (type >= 0 && type < g_GameRules.weapon_count)
            m_attackRange = RuleWeapon(type).opt_dist;
    }
}

void CZAnimalController::GroundTick()
{
    if (!(PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f) || !m_walk || !g_Scene)
        return;
    // Casts a ray straight down from 2000 above the body centre (at the given scale), up to 4000
    // long, skipping the owner. It counts only when the object hit has a name starting with
    // "ground", in any case.
    auto groundAt = [this](float scale, vec3_t* hit) {
        const vec3_t start = GetBodyCenter(scale) + vec3_t(0.0f, 0.0f, 2000.0f);
        int32_t bone = 0, tri = 0;
        CZGameObject* o =
            SceneGetRayCollision(*g_Scene, start, vec3_t(0.0f, 0.0f, -1.0f), *hit, bone, tri, owner, 4000.0f, true, 0);
        return o && strncasecmp(o->GetName(), "ground", 6) == 0;
    };
    vec3_t p1, p2;
    // The first probe at scale 0 sets the walk's target height. If it misses, the slope is left as
    // it was.
    if (!groundAt(0.0f, &p1))
        return;
    m_walk->SetTargetHeight(p1.z, kNullHandle);
    if (!groundAt(2.0f, &p2))
        return;
    // The two probes give the slope direction a. Up is (a×z)×a, which is perpendicular to a in the
    // vertical plane through it. On flat ground a=(1,0,0): a×z=(0,-1,0), and (0,-1,0)×a=(0,0,1).
    vec3_t a = p2 - p1;
    // Equal hits give no direction, and normalizing a zero vector would divide by zero, so up is
    // left unchanged.
    if (a.Len() <= 0.0f)
        return;
    a.normalize();
    const vec3_t s = a.Cross(vec3_t(0.0f, 0.0f, 1.0f));
    m_walk->up = s.Cross(a);
}

void CZAnimalController::PulseTick()
{
    // The pulse counts down to 0 and stays there. The weight is 3·(1-|p-4|/4): p=4 gives 3, p=2 or
    // 6 gives 1.5, and p=0 or 8 gives 0.
    m_pulse = std::max(0, m_pulse - 1);
    if (m_walk)
        m_walk->SetLayerWeight(0, 3.0f * (1.0f - std::fabs(float(m_pulse) - 4.0f) / 4.0f));
}

void CZAnimalController::AiTick()
{
    CreatureRecord* rec = Record();
    if (!rec)
        return;
    // The table position is refreshed every AI tick, so Decide and other creatures see the current
    // body centre.
    SetCreaturePosition(m_index, GetBodyCenter(1.0f));
    CZPathGrid& grid = ArenaPathGrid();

    // m_dead guards this block, so the death animation is requested only once. The countdown of 52
    // times the blood pool.
    if (!(PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f) && !m_dead) {
        if (owner)
            owner->Selectable(false);
        m_dead = 1;
        m_countdown = 52;
        rec->action = ANIMAL_DEATH;
        if (m_walk)
            for (int32_t l = 0; l < int32_t(m_walk->layers.size()); ++l)
                m_walk->RequestStateAtFrame(l, ANIMAL_DEATH, 0, 4);
    }
    if (m_dead) {
        // The pool is laid when the countdown reaches exactly 0. It keeps falling afterwards, so
        // no second pool is laid.
        if (--m_countdown == 0) {
            const CZBone* b = owner && owner->bone_count > 0 ? &owner->bones[0] : nullptr;
            const vec3_t at = b ? b->center.Transform(b->matrix) : rec->pos;
            LayBloodPoolUnder(at, 200.0f);
        }
        // Every tick after death parks the path agent at the origin with value 0.
        grid.SetAgentPosition(m_index, vec3_t(0.0f, 0.0f, 0.0f), 0);
        return;
    }

    // Counts down to the next path search. A replan request sets -1 so the target block below
    // searches again at once.
    --m_countdown;
    int32_t turn = 0;
    // A move order searches again towards its own point, an attack towards the last goal taken
    // from the target.
    if (rec->flags & CREATURE_REPLAN) {
        m_countdown = -1;
        if (m_order.kind == ORDER_MOVE)
            FindPath(m_order.point, rec->size);
        else if (m_order.kind == ORDER_ATTACK)
            FindPath(m_goal, rec->size);
    }
    const CreatureRecord* target = nullptr;
    const CZCreatureController* targetCtl = nullptr;
    if (m_order.kind == ORDER_FOLLOW || m_order.kind == ORDER_ATTACK) {
        target = CreatureAt(m_order.target);
        targetCtl = CreatureController(m_order.target);
    }
    const bool targetLives =
        target && target->alive == 1 && targetCtl && targetCtl->PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
    if (targetLives) {
        // A new search comes when the target has drifted more than 50 from the goal, or when the
        // countdown has run out. A steady target is therefore searched for again every 15 ticks.
        if ((m_goal - target->pos).Len() > 50.0f || m_countdown < 0) {
            m_countdown = 15;
            m_goal = target->pos;
            FindPath(m_goal, rec->size);
        }
        // The segment is set before FollowPath, aimed straight at the target on the ground plane.
        m_segment = target->pos - GetBodyCenter(1.0f);
        m_segment.z = 0.0f;
    }
    FollowPath();

    if (m_walk) {
        // A heading of 90 gives h=0, so f=(1,0,0).
        const float h = (m_walk->GetHeading() - 90.0f) * kPi / 180.0f;
        const vec3_t f(std::cos(h), std::sin(h), 0.0f);
        vec3_t mv = m_segment;
        mv.normalize();
        // A target on the animal's own spot gives no direction to turn to.
        const bool pointBlank = targetLives && GroundDistance(target->pos, rec->pos) < kPointBlank;
        // The animal turns only when the way lies behind it (f·mv < 0). The side comes from
        // f·(mv×z): facing (-0.6,-0.8) with the way along +y, mv×z=(1,0,0) and f·(1,0,0)=-0.6, so
        // turn is 1.
        if (f.x * mv.x + f.y * mv.y < 0.0f && !pointBlank)
            turn = f.Dot(mv.Cross(vec3_t(0.0f, 0.0f, 1.0f))) < 0.0f ? 1 : 2;
    }

    int32_t state = rec->action;
    // At the end of its path, or attacking a living target within reach
    // while it cannot walk on (held by a creature in the way, or without a
    // path, as when every search finds the target in its own cell): the blow
    // comes instead of standing beside the target for ever.
    const bool stuck = (rec->flags & CREATURE_HOLD) || m_pathFound == 0;
    const bool inReach =
        m_order.kind == ORDER_ATTACK && targetLives && stuck && GroundDistance(target->pos, rec->pos) < m_order.range;
    // The attack or follow counts as finished at path position 0 or 1, or when a stuck attacker
    // already has its target in reach.
    const bool lastNode = m_pathPos <= 1 || inReach;
    switch (m_order.kind) {
    case ORDER_NONE:
        state = ANIMAL_STAND;
        break;
    case ORDER_MOVE:
        // A move order at path position 1 has arrived, so the animal stands.
        if (m_pathPos == 1) {
            state = ANIMAL_STAND;
            break;
        }
        if (turn == 1)
            state = ANIMAL_TURN_RIGHT;
        else if (turn == 2)
            state = ANIMAL_TURN_LEFT;
        else if (m_order.mode == 1)
            state = ANIMAL_RUN;
        else if (m_order.mode == 0)
            state = ANIMAL_WALK;
        if (m_walk)
            m_walk->SetTargetForward(m_segment);
        break;
    case ORDER_FOLLOW:
    case ORDER_ATTACK:
        if (turn == 1) {
            state = ANIMAL_TURN_RIGHT;
        } else if (turn == 2) {
            state = ANIMAL_TURN_LEFT;
        } else if (lastNode) {
            if (m_order.kind == ORDER_FOLLOW) {
                state = ANIMAL_STAND;
            } else if (targetLives) {
                state = ANIMAL_BLOW_1;
            } else {
                // A dead target at the end of the path ends the attack.
                m_order.kind = ORDER_NONE;
                state = ANIMAL_STAND;
            }
            if (target) {
                // Faces the target from the record positions, so a blow or a standing follower
                // turns towards it.
                m_segment = target->pos - rec->pos;
                m_segment.z = 0.0f;
            }
        } else if (m_order.mode == 1) {
            state = ANIMAL_RUN;
        } else if (m_order.mode == 0) {
            state = ANIMAL_WALK;
        }
        if (m_walk)
            m_walk->SetTargetForward(m_segment);
        break;
    default:
        break;
    }
    // A held or pathless animal never walks or runs, but turns and blows still go through.
    if (((rec->flags & CREATURE_HOLD) || m_pathFound == 0) && (state == ANIMAL_WALK || state == ANIMAL_RUN))
        state = ANIMAL_STAND;
    if (state == ANIMAL_BLOW_1) {
        static const int32_t kBlows[3] = {ANIMAL_BLOW_1, ANIMAL_BLOW_2, ANIMAL_BLOW_3};
        // One of three blow variants is drawn at random each tick that asks for a blow.
        state = kBlows[EngineRand() % 3];
    }
    // A run becomes a walk when CountStraightAhead gives less than 2.
    if (state == ANIMAL_RUN && CountStraightAhead() < 2)
        state = ANIMAL_WALK;
    if (m_walk) {
        for (int32_t l = 0; l < int32_t(m_walk->layers.size()); ++l)
            m_walk->RequestState(l, state);
        // The action is read back from the main layer, which may not have switched yet. Blow
        // variants are folded into ANIMAL_BLOW_1 so the rest of the game sees a single blow state.
        const int32_t now = m_walk->GetCurrentState(m_walk->main_layer);
        rec->action = (now == ANIMAL_BLOW_2 || now == ANIMAL_BLOW_3) ? ANIMAL_BLOW_1 : now;
    } else {
        rec->action = state == ANIMAL_BLOW_2 || state == ANIMAL_BLOW_3 ? ANIMAL_BLOW_1 : state;
    }
}

void CZAnimalController::OnDamage(message* m)
{
    QEL_PERS* me = Person();
    CreatureRecord* rec = Record();
    if (!me || !rec)
        return;
    // rparam carries the striker's creature index, as OnAnimation posts it.
    const int32_t striker = m->rparam;
    const CZCreatureController* sc = CreatureController(striker);
    if (!sc) {
        WriteLogParams("Animal %d: a blow from no creature (%d) ignored", m_index, striker);
        return;
    }
    // The damage is the float that the striker packed into i[4].
    const float damage = FloatOf(m->i[4]);
    // The flash is shown only while the animal was alive before this blow.
    if (PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f)
        if (CreatureBars* bars = CreatureBarsAt(m_index))
            if (CZInterfacePlane* flash = HudPlane(bars->flash))
                flash->Fields().transparency = 1.0f;
    me->ApplyDamage(damage);
    WriteLogParams("Animal (%d) Get Damage (%f)!", m_index, double(damage));
    QEL_PERS* sp = sc->Person();
    if (sp && sp->weapons[0].material >= 0 && sp->weapons[0].material < g_GameRules.material_count)
        PlayFrom(&RuleMaterial(sp->weapons[0].material).hit_flash_sounds);
    if (EngineRand() % 100 < 40)
        PlayFrom(&RuleCharacter(me->type).hit_cries);
    AddBattleLog(BLOG_DAMAGE, sc->m_person, m_person, damage);

    // Life is checked after the damage is applied, so the killing blow itself reports the death.
    if (!(PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f)) {
        // The death is reported once: later blows on the carcass count for
        // nothing.
        if (!m_deathReported) {
            m_deathReported = true;
            if (IsPlayerBrood(sp)) {
                if (g_Scene)
                    g_Scene->SetCameraFocusPoint(g_Creatures[striker].pos);
                // A kill by the player's brood focuses the camera on the striker and pauses the
                // game.
                g_paused = 1;
                GameSpeed(0.0f);
            }
            AddBattleLog(BLOG_DEATH, m_person, sc->m_person, 0.0f);
            // The counter is indexed from the species: PERS_DEER increments counter 3, and each
            // later type up to PERS_MAMONT the next one.
            if (IsPlayerBrood(sp) && me->type >= PERS_DEER && me->type <= PERS_MAMONT)
                AddSaturated(GameState().m_counters[3 + me->type - PERS_DEER], 1);
        }
    } else if (m_order.kind != ORDER_ATTACK && !IsPlayerBrood(me)) {
        // A surviving non-player animal that is not already attacking runs at its striker. A timer
        // of 1.2 is below every flight and wander threshold (4, 8, 18 and 2), so the next Decide
        // may replace this order.
        CreatureOrder o;
        o.Set(ORDER_ATTACK, 1, striker, 0, 100.0f, vec3_t(0.0f, 0.0f, 0.0f));
        IssueOrder(o);
        m_aiTimer = 1.2f;
        m_mode = 1;
    }
    const int32_t mine = GetCreatureGroup(m_index), theirs = GetCreatureGroup(striker);
    // Only this group's view of the striker's group turns hostile. The same group, or no group,
    // changes nothing.
    if (mine >= 0 && theirs >= 0 && mine != theirs)
        g_GroupRelation[mine][theirs] = -1;
}

void CZAnimalController::OnAnimation(message* m)
{
    CreatureRecord* rec = Record();
    if (!rec || !rec->alive)
        return;
    const int32_t event = m->lparam, state = m->rparam;
    // At path position 1, the body is snapped onto the first path node.
    if (event == 1 && m_pathPos == 1) {
        PlaceBodyCenter(PathAt(0).point, true);
    } else if (event == 2) {
        // States 0 and 1 are followed by one of the two standing states, each with even chance.
        if (state <= ANIMAL_STAND_VARIANT) {
            const int32_t s = EngineRand() % 2 == 0 ? ANIMAL_STAND_VARIANT : ANIMAL_STAND;
            RequestAll(s);
        }
        if (m_pathPos == 1)
            PlaceBodyCenter(PathAt(0).point, true);
    } else if (event == 10 && state >= ANIMAL_BLOW_1 && state <= ANIMAL_BLOW_3) {
        const QEL_PERS* me = Person();
        if (me && me->weapons[0].type >= 0 && me->weapons[0].type < g_GameRules.weapon_count)
            PlayFrom(&RuleWeapon(me->weapons[0].type).strike_sounds);
        if (EngineRand() % 100 < 40 && me)
            PlayFrom(&RuleCharacter(me->type).war_cries);
        // Sounds play for any blow animation, but damage is dealt only under an attack order.
        if (m_order.kind != ORDER_ATTACK)
            return;
        const CreatureRecord* t = CreatureAt(m_order.target);
        CZCreatureController* tc = CreatureController(m_order.target);
        if (!t || !tc || !me)
            return;
        const QEL_PERS* tp = tc->Person();
        // When the target is of the player's brood and idle or moving, the camera turns to it. The
        // game is paused only if it is not paused already, and the current speed is saved in the
        // interface before it is set to 0.
        if (IsPlayerBrood(tp) && (tc->m_order.kind == ORDER_NONE || tc->m_order.kind == ORDER_MOVE)) {
            if (g_Scene)
                g_Scene->SetCameraFocusPoint(t->pos);
            if (!g_paused) {
                g_paused = 1;
                if (g_arena_interface)
                    g_arena_interface->m_game_speed = GetGameSpeed();
                GameSpeed(0.0f);
            }
        }
        const vec3_t d = t->pos - rec->pos;
        const float p31 = PersParam(PARAM_DEXTERITY_SHARE), q32 = tc->PersParam(PARAM_EVASION);
        // Chance = dexterity/(dexterity+evasion): 30 and 10 give 0.75, and a roll from 0.00..0.99
        // must fall below it. Both at zero give 0, so the blow never lands. The ground distance
        // must also be within the order range.
        const float chance = p31 + q32 != 0.0f ? p31 / (p31 + q32) : 0.0f;
        const bool lands = float(EngineRand() % 100) * 0.01f < chance && GroundLength(d) < m_order.range;
        WriteLogParams("Animal %d strikes creature %d: %s", m_index, m_order.target, lands ? "a hit" : "a miss");
        if (lands) {
            if (g_Scene && t->object) {
                message hit = MakeMessage(t->object->Handle(), EM_DAMAGE, 0, m_index);
                // Damage and range travel as float bits in i[4] and i[5], and the target's
                // OnDamage reads i[4].
                hit.i[4] = BitsOf(PersParam(PARAM_DAMAGE));
                hit.i[5] = BitsOf(m_order.range);
                g_Scene->PostMessage(hit);
            }
            // Each landed blow takes one from the first weapon's hit count.
            if (QEL_PERS* mine = Person())
                mine->weapons[0].hit_count -= 1.0f;
        } else {
            AddBattleLog(BLOG_MISS, m_person, tc->m_person, 0.0f);
        }
    } else if (event == 4 || event == 5) {
        if (const QEL_PERS* me = Person())
            PlayFrom(&RuleCharacter(me->type).step_sounds);
    }
}
