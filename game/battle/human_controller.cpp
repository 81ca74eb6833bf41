/*
 * Drives one human creature in the arena scene. It finds the creature's walking and ragdoll
 * animations and keeps a weapon model attached and animated. On each timer tick it follows its
 * path, chooses an animation state through the combat rules and writes the action that results
 * back into the creature record. HandleEvent lets the base AI handle a message first, then
 * dispatches creation, timer, damage and animation reports. A kind 10 animation report is the
 * strike moment: it spends stamina and either launches a missile or rolls a blow, which reaches
 * the victim as an EM_DAMAGE message that the victim's OnDamage handles. Death hands the body to
 * the ragdoll and counts down to a blood pool.
 */
#include "game/battle/human_controller.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/physics/ragdoll_animation.h"
#include "game/battle/arena_interface.h"
#include "game/battle/creature_grid.h"
#include "game/battle/human_combat.h"
#include "game/battle/magic.h"
#include "game/battle/missile_controller.h"
#include "game/battle/perception.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/rules/name_tables.h"
#include "game/state/fixed_indexes.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"
#include "sound/sound_system.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSoundGroup = 3;
constexpr int32_t kSoundFlags = 16;
// Timer ticks from Die until DeadTick lays the blood pool.
constexpr int32_t kDeathCountdown = 36;

// Reinterprets the four bytes of an int as a float. Damage messages and the follow order's spare
// field carry floats bit for bit in int slots.
float FloatOf(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Maps an arena creature index to its person; null when GetArenaPers gives a negative index.
QEL_PERS* CreaturePerson(int32_t index)
{
    const int32_t p = GetArenaPers(index);
    return p < 0 ? nullptr : GameState().Person(p);
}

bool PlayableBrood(const QEL_PERS* p) { return p && p->brood == GameState().m_playable_brood; }

// A random name of a sound list; null for an empty list. One rand() is drawn
// only when the list has names.
const char* RandomSound(const RuleSoundList& list)
{
    // The count is clamped to 0..5 before the modulo, so a negative or oversized count never picks
    // past the fifth name.
    const int32_t n = list.count < 0 ? 0 : list.count > 5 ? 5 : list.count;
    if (n == 0)
        return nullptr;
    return list.names[EngineRand() % n];
}

// Brings every layer of a walking animation from `first` up to a state.
void LayersToState(CZFreeWalkAnimation* a, int32_t first, int32_t state, int32_t blend)
{
    if (!a)
        return;
    for (int32_t l = first; l < int32_t(a->layers.size()); ++l)
        a->RequestStateAtFrame(l, state, 0, blend);
}

// The alert pause is the game's own pause: its caption shows, and P or the
// pause button goes on at the speed the game had.
void AlertPause()
{
    // The flag is raised even when the game is already paused. The speed is saved only when it is
    // above 0, so resuming never restores a standstill.
    g_AlertPause = 1;
    if (g_paused)
        return;
    g_paused = 1;
    if (g_arena_interface && GetGameSpeed() > 0.0f)
        g_arena_interface->m_game_speed = GetGameSpeed();
    GameSpeed(0.0f);
}

} // namespace

CZController* MakeHumanController(CZGameObject*, const char*) { return new CZHumanController(); }

void RegisterHumanControllers()
{
    // The scene builds this controller for objects that name "_qel_human".
    RegisterControllerMaker("_qel_human", &MakeHumanController);
}

// ---- accessors ----------------------------------------------------------------------

CZFreeWalkAnimation* CZHumanController::Anima() const { return CZFreeWalkAnimation::From(ResolveAnimation(m_anima)); }
CZAniLink* CZHumanController::Ragdoll() const { return ResolveAnimation(m_ragdoll); }
CZGameObject* CZHumanController::WeaponModel(int32_t i) const
{
    // Only slots 0 and 1 exist; any other index gives null.
    return i >= 0 && i < 2 ? ResolveGameObject(m_weaponModels[i]) : nullptr;
}
CZFreeWalkAnimation* CZHumanController::WeaponAnimation(int32_t i) const
{
    return i >= 0 && i < 2 ? CZFreeWalkAnimation::From(ResolveAnimation(m_weaponAni[i])) : nullptr;
}

int32_t CZHumanController::Slot0Weapon() const
{
    const QEL_PERS* p = Person();
    // -1 without a person, the same value as an empty slot.
    return p ? p->weapons[0].type : -1;
}

void CZHumanController::PlaySound(const char* name)
{
    if (!name || !g_SoundSystem || !owner)
        return;
    g_SoundSystem->CreateSource(owner->Handle(), name, kSoundGroup, kSoundFlags, 0, vec3_t(), 1.0f);
}

void CZHumanController::Alert(const vec3_t& focus)
{
    if (g_Scene)
        g_Scene->SetCameraFocusPoint(focus);
    AlertPause();
}

// ---- messages -------------------------------------------------------------------------

void CZHumanController::HandleEvent(message* m)
{
    // The base AI runs first, so any order it gives on this message is in place before the human's
    // own handling. A creature with no arena index (m_index < 0) gets no human handling at all.
    CZHumanControllerBase::HandleEvent(m);
    if (!m || !owner || m_index < 0)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        OnCreate();
        break;
    case EM_TIME:
        OnTime();
        break;
    case EM_DAMAGE:
        OnDamage(*m);
        break;
    case EN_ANIMATION:
        OnAnimation(*m);
        break;
    default:
        break;
    }
}

void CZHumanController::FindHumanAnimations()
{
    // Walks the animation chain: class 2 is the walking animation and class 4 the ragdoll. When
    // there are several, the last match wins. The ragdoll's physics stays off (state 0) until Die
    // turns it on.
    for (CZAniLink* a = owner ? owner->GetAniLink() : nullptr; a; a = a->GetChild()) {
        if (a->GetAnimationClass() == 2) {
            CZFreeWalkAnimation* walk = CZFreeWalkAnimation::From(a);
            if (!walk)
                continue;
            m_anima = walk->Handle();
            m_walk = walk;
            walk->SetNotifyObj(owner->Handle());
            walk->SetLayerTimeScale(0, 1.0f);
        } else if (a->GetAnimationClass() == 4) {
            m_ragdoll = a->Handle();
            if (CZRagdollAnimation* r = CZRagdollAnimation::From(a))
                r->SetPhysicsState(0);
        }
    }
}

void CZHumanController::OnCreate()
{
    m_lastAttacker = -1;
    // A default of 10 gives a death impulse of 0.3 x 10 + 15 = 18 when the creature dies without a
    // recorded hit.
    m_lastDamage = 10.0f;
    FindHumanAnimations();
    CZFreeWalkAnimation* anima = Anima();
    if (anima)
        anima->SwitchMainLayer(1);
    // rand() % 30 gives a speed factor from 0.85 to 1.14. All layers start at weight 0 until
    // PickWeapon weights the weapon's layer.
    m_speed = float(EngineRand() % 30) / 100.0f + 0.85f;
    if (CreatureRecord* r = Record())
        r->speed = 1.0f;
    if (anima)
        for (int32_t l = 0; l < int32_t(anima->layers.size()); ++l) {
            anima->SetLayerWeight(l, 0.0f);
            anima->SetLayerTimeScale(l, m_speed);
        }
    // A timer period of 90 to 109 spreads the ticks of creatures created together.
    owner->CreateTimer(90 + EngineRand() % 20, -1);

    // A weapon in hand: slot 0, else one the person may hold from slot 1 or
    // 2, else the default club.
    if (QEL_PERS* p = Person()) {
        // The weapon is moved, not shared: its source slot is emptied. A person with nothing
        // usable gets the club with damage 1 and one hit.
        if (p->weapons[0].type == -1) {
            int32_t from = -1;
            if (p->weapons[1].type != -1 && MayHoldWeapon(p->type, p->weapons[1].type))
                from = 1;
            else if (p->weapons[2].type != -1 && MayHoldWeapon(p->type, p->weapons[2].type))
                from = 2;
            if (from != -1) {
                p->weapons[0] = p->weapons[from];
                p->weapons[from].type = -1;
            } else {
                WeaponItem& w = p->weapons[0];
                w.type = fixed_indexes::kClubType;
                w.material = fixed_indexes::kClubMaterial;
                w.skill = fixed_indexes::kClubSkill;
                w.damage = 1.0f;
                w.hit_count = 1.0f;
            }
        }
    }
    PickWeapon(Slot0Weapon());
    // Hidden until the arena's perception shows what the player sees.
    SetObjectPartsVisible(owner, false);
}

void CZHumanController::ReleaseWeaponModels()
{
    // Model 1 hangs on model 0, so it is released first. Both handles are cleared even when
    // nothing resolved.
    for (int32_t i = 1; i >= 0; --i) {
        if (CZGameObject* model = WeaponModel(i)) {
            if (g_Scene)
                g_Scene->DestroySceneObject(model);
            else
                model->LinkDelete();
        }
        m_weaponModels[i] = kNullHandle;
        m_weaponAni[i] = kNullHandle;
    }
}

// Returns 1 when nothing changes or no model loads, 2 without a walking animation, 3 without a
// matching layer, and 0 once shown. An attack order's range includes the shown weapon's opt_dist:
// the old one is taken off and the new one added, so 400 with opt 300 becomes 100 and then 250 for
// opt 150.
int32_t CZHumanController::PickWeapon(int32_t type)
{
    if (type == m_shownWeapon)
        return 1;
    m_shownWeapon = type;
    WriteLog("PickWeapon");
    // OnTime passes this as in.ranged.
    m_humanByte = IsRangedWeapon(type) ? 1 : 0;
    ReleaseWeaponModels();
    if (m_order.kind == ORDER_ATTACK)
        m_order.range -= m_attackRange;

    m_weaponLayer = 1;
    m_weaponAnimates = 0;
    const WeaponKind& weapon = RuleWeapon(type);
    char persModel[40] = {};
    GetPersModelName(Person(), persModel, sizeof persModel);
    char name[160];
    // Tries "<model>_<pers model>_<i>" first, then "<model>_<i>". Cloning stops at the first name
    // that fails, so model 0 can exist without model 1.
    auto cloneModels = [&](bool withPerson) {
        for (int32_t i = 0; i < 2; ++i) {
            if (withPerson)
                std::snprintf(name, sizeof name, "%s_%s_%d", weapon.model, persModel, i);
            else
                std::snprintf(name, sizeof name, "%s_%d", weapon.model, i);
            CZGameObject* model = g_Scene ? g_Scene->CloneObject(name, 0) : nullptr;
            if (!model) {
                WriteLogParams(Ru("Не удалось загрузить модель оружия: \"%s\""), name);
                return;
            }
            m_weaponModels[i] = model->Handle();
        }
    };
    cloneModels(true);
    if (!WeaponModel(0)) {
        ReleaseWeaponModels();
        cloneModels(false);
    }
    if (!WeaponModel(0)) {
        ReleaseWeaponModels();
        return 1;
    }

    // Only types 5 to 8 animate their models along with the body.
    m_weaponAnimates = (type >= 5 && type <= 8) ? 1 : 0;
    m_attackRange = weapon.opt_dist;
    if (m_order.kind == ORDER_ATTACK)
        m_order.range += m_attackRange;

    CZFreeWalkAnimation* anima = Anima();
    // A weapon that cannot be shown is not left behind unlisted.
    if (!anima) {
        ReleaseWeaponModels();
        return 2;
    }
    int32_t layer = -1;
    for (int32_t l = 1; l < int32_t(anima->layers.size()); ++l)
        if (std::strncmp(anima->layers[size_t(l)].name, weapon.model, sizeof weapon.model) == 0) {
            layer = l;
            break;
        }
    if (layer < 0) {
        WriteLogParams(Ru("Не найден подходящий слой \"%s\""), weapon.model);
        ReleaseWeaponModels();
        return 3;
    }
    m_weaponLayer = layer;
    // Only the weapon's layer keeps weight, and layer 0 stops stepping.
    for (int32_t l = 1; l < int32_t(anima->layers.size()); ++l)
        anima->SetLayerWeight(l, 0.0f);
    anima->SetLayerWeight(layer, 1.0f);
    anima->SwitchMainLayer(layer);
    anima->SetLayerTimeScale(0, 0.0f);

    for (int32_t i = 0; i < 2; ++i) {
        CZGameObject* model = WeaponModel(i);
        if (!model)
            continue;
        // Each model's first walking animation is frozen here. It steps only if m_weaponAnimates
        // lets SetHumanAnimationState give it a speed.
        for (CZAniLink* a = model->GetAniLink(); a; a = a->GetChild())
            if (CZFreeWalkAnimation* w = CZFreeWalkAnimation::From(a)) {
                m_weaponAni[i] = w->Handle();
                for (int32_t l = 0; l < int32_t(w->layers.size()); ++l)
                    w->SetLayerTimeScale(l, 0.0f);
                break;
            }
    }
    // The chain runs owner, then model 0, then model 1. UpdateWeaponPartVisibility depends on
    // model 1's child being its own part.
    if (CZGameObject* m0 = WeaponModel(0)) {
        owner->Attach(m0);
        if (CZGameObject* m1 = WeaponModel(1))
            m0->Attach(m1);
    }

    CreatureRecord* r = Record();
    if (r)
        r->weapon_type = type;
    const int32_t action = r ? r->action : 0;
    // The new layers and weapon animations jump to the current action with no blend.
    LayersToState(anima, 1, action, 0);
    if (m_weaponAnimates)
        for (int32_t i = 0; i < 2; ++i)
            LayersToState(WeaponAnimation(i), 0, action, 0);
    return 0;
}

void CZHumanController::SetHumanAnimationState(int32_t s)
{
    CZFreeWalkAnimation* anima = Anima();
    const QEL_PERS* p = Person();
    if (!anima || !p)
        return;
    const float speed = p->GetPersParam(PARAM_SPEED);
    m_speed = speed;
    const int32_t slot0 = p->weapons[0].type;
    // Stamina can downgrade the requested state first: a run becomes a walk, and an unaffordable
    // strike becomes standing.
    s = LimitHumanState(s, p->GetPersParamRaw(PARAM_WEARINESS), slot0, RuleWeapon(slot0).hit_cost,
                        p->GetPersParam(PARAM_EFFECTIVE_STAMINA));

    const int32_t al = anima->driven_layer;
    const int32_t bodyState = anima->GetCurrentState(al);
    // A weapon animation whose layer 0 has drifted from the body's driven layer is snapped back
    // before the new state is requested.
    for (int32_t i = 0; i < 2; ++i) {
        CZFreeWalkAnimation* w = WeaponAnimation(i);
        if (!w || w->GetCurrentState(0) == bodyState)
            continue;
        WriteLogParams("p_weapons_ani[%d]->GetActiveState(0) != anima->GetActiveState(al))", i);
        w->RequestStateAtFrame(0, bodyState, 0, 0);
    }
    for (int32_t l = 1; l < int32_t(anima->layers.size()); ++l) {
        anima->RequestState(l, s);
        anima->SetLayerTimeScale(l, speed);
    }
    if (m_weaponAnimates)
        for (int32_t i = 0; i < 2; ++i)
            if (CZFreeWalkAnimation* w = WeaponAnimation(i))
                for (int32_t l = 0; l < int32_t(w->layers.size()); ++l) {
                    w->RequestState(l, s);
                    w->SetLayerTimeScale(l, speed);
                }
}

void CZHumanController::UpdateWeaponPartVisibility()
{
    CZGameObject* m1 = WeaponModel(1);
    // The model's own part: the chain goes on past it to whatever was
    // attached to the creature later (an order's checker), which is not
    // the weapon's to hide.
    CZLink* part = m1 ? m1->GetChild() : nullptr;
    if (!part || part->parent != m1)
        return;
    // The model itself follows the body: perception hides an enemy that is
    // not seen with every part, and a drawn arrow must not show him.
    const bool show = m_strike && owner && owner->visible == 1 && m1->visible == 1;
    const int8_t now = show ? 1 : 0;
    // Changes are logged, except the first hidden state after the initial -1.
    if (now != m_weaponPartShown && (m_weaponPartShown != -1 || show))
        WriteLogParams("Human (%d): the weapon's part %s", m_index, show ? "shown" : "hidden");
    m_weaponPartShown = now;
    part->LinkSetVisible(now);
}

void UpdateWeaponParts()
{
    const int32_t n = CreatureCount();
    // Creatures without a human controller fail the cast and are skipped.
    for (int32_t i = 0; i < n; ++i)
        if (auto* human = dynamic_cast<CZHumanController*>(g_Creatures[i].controller))
            human->UpdateWeaponPartVisibility();
}

void CZHumanController::Die()
{
    if (owner)
        owner->Selectable(false);
    for (int32_t i = 0; i < 2; ++i) {
        if (CZAniLink* w = ResolveAnimation(m_weaponAni[i]))
            w->Delete();
        m_weaponAni[i] = kNullHandle;
    }
    if (CZAniLink* a = ResolveAnimation(m_anima))
        a->Delete();
    m_anima = kNullHandle;
    m_walk = nullptr;
    m_countdown = kDeathCountdown;
    m_dead = 1;
    if (CZAniLink* ragdoll = Ragdoll()) {
        // The fall's impulse grows with the last blow: 20 damage gives 0.3 x 20 + 15 = 21.
        ApplyRagdollImpulse(ragdoll, vec3_t(), 0, 0.3f * m_lastDamage + 15.0f);
        if (CZRagdollAnimation* r = CZRagdollAnimation::From(ragdoll))
            r->SetPhysicsState(1);
    }
}

void CZHumanController::DeadTick()
{
    --m_countdown;
    // The blood pool is laid once, when the countdown hits exactly 0 (36 ticks after Die); later
    // ticks run negative.
    if (m_countdown == 0 && owner && owner->bone_count > 1) {
        const vec3_t at = owner->bones[1].matrix.Matrix4GetTranslation();
        LayBloodPoolUnder(at, 200.0f);
    }
    ArenaPathGrid().SetAgentPosition(m_index, vec3_t(), 0);
}

void CZHumanController::OnTime()
{
    CreatureRecord* r = Record();
    QEL_PERS* p = Person();
    if (!r || !p || !owner || owner->bone_count < 1)
        return;
    CZFreeWalkAnimation* anima = Anima();

    // Ground under the creature.
    if (anima && g_Scene) {
        vec3_t root, point;
        owner->GetBonePosition(0, root);
        int32_t bone = 0, triangle = -1;
        // A vertical ray from z -10000 upward over 20000, ignoring the creature itself. Only a hit
        // object whose name starts with "ground" sets the walking height.
        CZGameObject* ground = SceneGetRayCollision(*g_Scene, vec3_t(root.x, root.y, -10000.0f),
                                                    vec3_t(0.0f, 0.0f, 1.0f), point, bone, triangle, owner, 20000.0f);
        if (ground && std::strncmp(ground->GetName(), "ground", 6) == 0)
            anima->SetTargetHeight(point.z, kNullHandle);
    }
    m_speed = r->speed;

    // The life check comes before any movement; from then on a dead creature only runs DeadTick.
    if (!(p->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f) && !m_dead)
        Die();
    if (m_dead) {
        DeadTick();
        return;
    }

    vec3_t at = r->pos;
    // The root bone's position overrides the record's position.
    owner->GetBonePosition(0, at);
    SetCreaturePosition(m_index, at);
    --m_countdown;
    if (r->flags & CREATURE_REPLAN) {
        // A replan flag searches toward the move point or the chase goal, and sets -1 so the chase
        // refresh below may also run this tick.
        m_countdown = -1;
        FindPath(m_order.kind == ORDER_MOVE ? m_order.point : m_goal, r->size);
    }
    const bool chasing = m_order.kind == ORDER_FOLLOW || m_order.kind == ORDER_ATTACK;
    const CreatureRecord* target = chasing ? CreatureAt(m_order.target) : nullptr;
    const QEL_PERS* targetPerson = target ? CreaturePerson(m_order.target) : nullptr;
    const bool targetLives =
        target && target->alive && targetPerson && targetPerson->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
    // While chasing a living target more than 50 away, the path is searched again every fifth
    // tick: the countdown goes 4, 3, 2, 1, 0, -1. The goal is the target's path agent position
    // unless that agent's radius is -1000.
    if (chasing && target && m_countdown < 0 && GroundDistance(target->pos, r->pos) > 50.0f && targetLives) {
        m_countdown = 4;
        const PathAgent* agent = ArenaPathGrid().Agent(m_order.target);
        m_goal = agent && agent->radius != -1000 ? agent->world : target->pos;
        FindPath(m_goal, r->size);
    }
    FollowPath();
    if (anima)
        anima->SetTargetForward(m_segment);
    // The order is dropped when the target is gone or dead, so ChooseHumanState sees kind 0.
    if (chasing && (!target || !target->alive))
        m_order.kind = ORDER_NONE;

    const int32_t savedMode = m_order.mode;
    // Pace mode 2 becomes a concrete mode for this tick only and is restored after the choice. The
    // far distance is stored as float bits in spare.
    if (m_order.kind == ORDER_FOLLOW && m_order.mode == 2 && target) {
        int32_t farBits = m_order.spare;
        m_order.mode = FollowPaceMode(GroundDistance(target->pos, r->pos), m_order.range, FloatOf(farBits), target->action);
    }

    HumanStateInput in;
    in.action = r->action;
    in.kind = m_order.kind;
    in.mode = m_order.mode;
    in.pathPos = m_pathPos;
    in.pathFound = m_pathFound != 0;
    in.hold = (r->flags & CREATURE_HOLD) != 0;
    in.ranged = m_humanByte != 0;
    in.range = m_order.range;
    in.toTarget = target ? target->pos - r->pos : vec3_t();
    in.targetAlive = targetLives;
    in.heading = anima ? anima->GetHeading() : 0.0f;
    in.shownWeapon = m_shownWeapon;
    in.slot0Weapon = p->weapons[0].type;
    const HumanStateChoice choice = ChooseHumanState(in);
    if (choice.faceTarget)
        m_segment = vec3_t(in.toTarget.x, in.toTarget.y, 0.0f);
    // When the target must be faced, the target direction replaces the path segment as the forward
    // direction.
    if (anima && (m_order.kind == ORDER_MOVE || choice.faceTarget || m_order.kind >= ORDER_FOLLOW))
        anima->SetTargetForward(m_segment);
    if (m_order.kind == ORDER_FOLLOW && savedMode == 2)
        m_order.mode = 2;

    SetHumanAnimationState(choice.state);
    if (anima) {
        int32_t action = anima->GetCurrentState(anima->driven_layer);
        // The variant stand is folded into HUMAN_STAND in the record.
        r->action = action == HUMAN_STAND_VARIANT ? HUMAN_STAND : action;
    }
    // The weapon change happens only in a standing or crouched state; ChooseHumanState holds the
    // creature there until the shown weapon matches slot 0.
    if (r->action == HUMAN_STAND || r->action == HUMAN_CROUCHED)
        PickWeapon(p->weapons[0].type);
    // At the goal and not striking, the body is centred on path point 0.
    if (r->action < HUMAN_STRIKE_1 && m_pathPos == 1)
        PlaceBodyCenter(PathAt(0).point, true);
    m_segment.z = 0.0f;
}

void CZHumanController::OnDamage(const message& m)
{
    CreatureRecord* r = Record();
    QEL_PERS* victim = Person();
    // A victim that is already dead ignores further blows.
    if (!r || !r->alive || !victim || victim->GetPersParam(PARAM_EFFECTIVE_LIFE) == 0.0f)
        return;
    const int32_t attacker = m.rparam;
    const CreatureRecord* ar = CreatureAt(attacker);
    if (!ar)
        return;
    // The damage and reach are float bits in i[4] and i[5]. An attacker who is now farther on the
    // ground than the reach does no damage.
    float damage = FloatOf(m.i[4]);
    const float reach = FloatOf(m.i[5]);
    const vec3_t v = ar->pos - r->pos;
    if (!(GroundLength(v) < reach))
        return;
    QEL_PERS* attackerPerson = CreaturePerson(attacker);

    if (attackerPerson && attackerPerson->weapons[0].type >= 0)
        PlaySound(RandomSound(RuleMaterial(attackerPerson->weapons[0].material).hit_flash_sounds));
    if (EngineRand() % 100 < 40)
        PlaySound(RandomSound(RuleCharacter(victim->type).hit_cries));

    const int32_t myGroup = GetCreatureGroup(m_index), theirGroup = GetCreatureGroup(attacker);
    // Being hit makes the victim's group hostile (-1) towards the attacker's group; the reverse
    // entry is not touched.
    if (myGroup != theirGroup && myGroup >= 0 && theirGroup >= 0 && myGroup < kCreatureGroupCapacity &&
        theirGroup < kCreatureGroupCapacity)
        g_GroupRelation[myGroup][theirGroup] = -1;

    WriteLogParams("Human (%d) Get Damage (%f)!", m_index, double(damage));
    m_lastDamage = damage;
    m_lastAttacker = attacker;

    if (CZFreeWalkAnimation* anima = Anima())
        if (IsCriticalHit(anima->GetHeading(), r->pos, ar->pos, r->action)) {
            WriteLog(Ru("Нанесено критическое повреждение!"));
            damage *= kCriticalFactor;
        }

    const float before = victim->GetPersParam(PARAM_EFFECTIVE_LIFE);
    victim->ApplyDamage(damage);
    const float after = victim->GetPersParam(PARAM_EFFECTIVE_LIFE);
    const int32_t attackerIndex = GetArenaPers(attacker), victimIndex = m_person;
    AddBattleLog(BLOG_DAMAGE, attackerIndex, victimIndex, damage);
    // The hit marker is set only when the victim was alive before the blow.
    if (before > 0.0f && m_index >= 0 && m_index < kCreatureCapacity)
        g_CreatureHit[m_index] = 1.0f;

    if (!(after > 0.0f)) {
        RemoveCreatureFromSelection(m_index);
        if (PlayableBrood(attackerPerson))
            Alert(ar->pos);
        AddBattleLog(BLOG_DEATH, victimIndex, attackerIndex, 0.0f);
        // Counter 2 rises when the playable brood kills someone who is not of it.
        if (PlayableBrood(attackerPerson) && !PlayableBrood(victim))
            AddSaturated(GameState().m_counters[2], 1);
    } else {
        const float third = 0.3f * victim->GetPersParam(PARAM_LIFE);
        if (PlayableBrood(victim)) {
            // A playable victim triggers an alert only when it crosses 30% of its life: with life
            // 100, going from 40 to 25 alerts, and going from 25 to 20 does not.
            if (before > third && after <= third)
                Alert(r->pos);
        } else if (m_order.kind != ORDER_ATTACK) {
            CreatureOrder o;
            o.Set(ORDER_ATTACK, 1, attacker, 0, 100.0f, vec3_t());
            IssueOrder(o);
            // The AI decides only below 1.0 and loses 0.0001 per millisecond, so 1.2 keeps this
            // counterattack order for 2000 ms of game time.
            m_aiTimer = 1.2f;
            m_mode = HUMAN_MODE_FIGHT;
        }
    }
    if (IsPlayerGroupCreature(m_index) == 1 && !(after > 0.0f)) {
        Alert(r->pos);
        g_ArenaPlayerLeft = 1;
    }

    if (g_Scene)
        if (CZGameObject* blood = g_Scene->CloneObject("particles_blood", ADD_DYNAMIC); blood && blood->bone_count > 0) {
            vec3_t at;
            owner->GetBonePosition(0, at);
            blood->SetBonePosition(0, at);
            vec3_t dir = v;
            dir.normalize();
            // The blood spray's +z axis is turned toward the attacker, since v points from the
            // victim to the attacker.
            blood->bones[0].rotation.QuatRotationArc(vec3_t(0.0f, 0.0f, 1.0f), dir);
        }
}

void CZHumanController::Launch(int32_t weaponType)
{
    // The flag is cleared first, so the drawn missile part hides even when no missile can be made.
    m_strike = 0;
    const MissileKind* kind = MissileForWeapon(weaponType);
    CZGameObject* missile = (kind && g_Scene) ? g_Scene->CloneObject(kind->pool, ADD_DYNAMIC) : nullptr;
    if (!missile) {
        if (kind)
            WriteLog(Ru(kind->cloneFailure));
        return;
    }
    QEL_PERS* p = Person();
    const CreatureRecord* me = Record();
    const CreatureRecord* target = CreatureAt(m_order.target);
    auto* arrow = dynamic_cast<CZArrowController*>(missile->controller);
    if (!arrow || !p || !me || !target) {
        WriteLogParams("Missile %s without a flight controller or target, removed", kind->pool);
        g_Scene->DestroySceneObject(missile);
        return;
    }
    const WeaponKind& weapon = RuleWeapon(weaponType);
    const float d = GroundDistance(target->pos, me->pos);
    const float k = ShotDistanceFactor(d, weapon.opt_dist, weapon.max_dist);
    arrow->m_kind = kind->kind;
    // Whether the missile hits is decided now, at launch, from the shooter's distance to the
    // target; each missile spends one hit.
    arrow->m_willHit = ShotHits(EngineRand(), d, weapon.max_dist, p->GetPersParam(PARAM_DEXTERITY_SHARE), k) ? 1 : 0;
    arrow->m_target = m_order.target;
    arrow->m_shooter = m_index;
    arrow->m_damage = p->GetPersParam(PARAM_DAMAGE);
    arrow->m_maxDist = weapon.max_dist;
    p->weapons[0].hit_count -= 1.0f;
}

void CZHumanController::OnAnimation(const message& m)
{
    CreatureRecord* r = Record();
    QEL_PERS* p = Person();
    if (!r || !r->alive || !p)
        return;
    // Only layers with weight step and report (the weapon's layer in play),
    // so a report is taken from whichever layer sends it.
    const int32_t kind = m.lparam;
    if (kind == 2) {
        if (m.rparam < 2)
            SetHumanAnimationState(EngineRand() % 2 == 0 ? HUMAN_STAND_VARIANT : HUMAN_STAND);
        if (m_pathPos == 1)
            PlaceBodyCenter(PathAt(0).point, true);
    }
    if (kind == 1) {
        // A strike reached raises the flag as well as one left: the first
        // draw of a bow has its arrow on the string like every later one
        // (the flag falls only when a missile leaves).
        if (IsStrikeState(m.i[3]) || IsStrikeState(m.rparam))
            m_strike = 1;
        if (m_pathPos == 1)
            PlaceBodyCenter(PathAt(0).point, true);
    }
    if (kind == 2 && IsStrikeState(m.rparam)) {
        PlaySound(RandomSound(RuleWeapon(p->weapons[0].type).strike_sounds));
        if (EngineRand() % 100 < 40)
            PlaySound(RandomSound(RuleCharacter(p->type).war_cries));
    }
    if (kind == 10) {
        const int32_t slot0 = p->weapons[0].type;
        if (slot0 > 0) {
            // A strike moment with a real weapon spends stamina, which is floored at 0.
            float& left = p->params[PARAM_WEARINESS];
            const float cost = StrikeCost(RuleWeapon(slot0).hit_cost, p->GetPersParam(PARAM_EFFECTIVE_STAMINA), left);
            left = KeptNumber(left - cost);
            if (left < 0.0f)
                left = 0.0f;
        }
        // Without an attack order, the body and weapon animations blend back to state 0.
        if (m_order.kind != ORDER_ATTACK) {
            CZFreeWalkAnimation* anima = Anima();
            LayersToState(anima, 1, 0, 2);
            for (int32_t i = 0; i < 2; ++i)
                if (CZFreeWalkAnimation* w = WeaponAnimation(i)) {
                    LayersToState(w, 0, 0, 2);
                    for (int32_t l = 0; l < int32_t(w->layers.size()); ++l)
                        w->SetLayerTimeScale(l, m_speed);
                }
        } else {
            const CreatureRecord* target = CreatureAt(m_order.target);
            QEL_PERS* targetPerson = CreaturePerson(m_order.target);
            CZCreatureController* targetCtl = CreatureController(m_order.target);
            // A strike at an idle playable creature centres the camera on it and pauses, unless an
            // alert pause is already raised.
            if (target && PlayableBrood(targetPerson) && targetCtl && targetCtl->m_order.kind == ORDER_NONE) {
                if (g_Scene)
                    g_Scene->SetCameraFocusPoint(target->pos);
                if (!g_AlertPause)
                    AlertPause();
            }
            // A ranged weapon launches a missile and rolls no blow; it still leaves footprints
            // before returning.
            if (IsRangedWeapon(r->weapon_type)) {
                Launch(r->weapon_type);
                Footprints(m);
                return;
            }
            if (target && targetPerson) {
                const bool hits = BlowHits(EngineRand(), p->GetPersParam(PARAM_DEXTERITY_SHARE),
                                           targetPerson->GetPersParam(PARAM_EVASION));
                if (hits) {
                    message dm = MakeMessage(target->object ? target->object->Handle() : kNullHandle, EM_DAMAGE, 0,
                                             m_index);
                    const float damage = p->GetPersParam(PARAM_DAMAGE);
                    // The reach sent is the weapon's max_dist; the victim's OnDamage checks the
                    // ground distance against it. A hit is spent only when the blow lands.
                    const float reach = RuleWeapon(slot0).max_dist;
                    std::memcpy(&dm.i[4], &damage, 4);
                    std::memcpy(&dm.i[5], &reach, 4);
                    if (g_Scene && dm.p_target != kNullHandle)
                        g_Scene->PostMessage(dm);
                    p->weapons[0].hit_count -= 1.0f;
                } else {
                    AddBattleLog(BLOG_MISS, m_person, GetArenaPers(m_order.target), 0.0f);
                }
            }
        }
    }
    Footprints(m);
}

void CZHumanController::Footprints(const message& m)
{
    const CreatureRecord* r = Record();
    if (!r || !owner || !g_Scene)
        return;
    const uint8_t b = r->visibility;
    // Visibility 0 leaves no prints. Value 2 leaves visible prints; any other value leaves the
    // invisible kind, raised 30.
    if (b == 0)
        return;
    const char* name = nullptr;
    // Only walk and run reports leave prints.
    if (m.rparam == HUMAN_RUN)
        name = b == 2 ? "run_steps" : "run_steps_invisible";
    else if (m.rparam == HUMAN_WALK)
        name = b == 2 ? "walk_steps" : "walk_steps_invisible";
    if (!name)
        return;
    CZGameObject* step = g_Scene->CloneObject(name, ADD_DYNAMIC);
    if (!step)
        return;
    int32_t lowest = 0;
    float lowestZ = 0.0f;
    // The print goes under the lowest bone by z.
    for (int32_t i = 0; i < owner->bone_count; ++i) {
        const float z = owner->bones[i].matrix.Matrix4GetTranslation().z;
        if (i == 0 || z < lowestZ) {
            lowestZ = z;
            lowest = i;
        }
    }
    const vec3_t offset = b == 2 ? vec3_t() : vec3_t(0.0f, 0.0f, 30.0f);
    if (step->bone_count > 0)
        step->SetBonePosition(0, owner->bones[lowest].matrix.Matrix4GetTranslation() + offset);
    const QEL_PERS* p = Person();
    if (p)
        PlaySound(RandomSound(RuleCharacter(p->type).step_sounds));
}
