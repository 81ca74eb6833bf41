/*
 * Flies one arrow or spear object from a shooter creature to a target creature. On EM_CREATE,
 * Launch fixes the start point, aim distance and arc. Each Step then moves bone 0 along a
 * parabola, or, for a shot that will hit, homes on a random bone of the target once past the arc
 * share. It then casts a ray along the frame's movement, and on reaching the target's object calls
 * Hit, which spawns effects, posts EM_DAMAGE and destroys the missile. Finish clears owner before
 * destroying it, and HandleMessage and Step both check owner, so nothing runs on a destroyed
 * object.
 */
#include "game/battle/missile_controller.h"

#include "core/log.h"
#include "core/random.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/battle_types.h"
#include "game/battle/human_controller.h"

#include <cmath>
#include <cstring>

namespace {

int32_t FloatBits(float f)
{
    int32_t i;
    // This copies the float's bit pattern into an integer so it can travel in the message's
    // integer slots.
    std::memcpy(&i, &f, 4);
    return i;
}

// Object class ids of persons and of every creature (the ranges decide the
// impact effect and whether a lying copy stays).
bool BloodClass(int32_t id) { return id >= 204 && id <= 214; }
// Classes 204-214 get blood particles and the rest get sand. A hit on any class outside 204-224
// leaves a lying copy of the missile.
bool CreatureClass(int32_t id) { return id >= 204 && id <= 224; }

// The rotation of a world matrix's 3x3 part.
quat_t MatrixRotation(const mat4_t& m)
{
    quat_t q;
    q.QuatFromMatrix(m);
    return q;
}

// The turn that points the model's nose (its -y axis) along d.
quat_t NoseAlong(vec3_t d)
{
    quat_t q;
    // A zero-length direction returns the default-constructed quaternion.
    if (d.Len() <= 0.0f)
        return q;
    d.normalize();
    q.QuatRotationArc(vec3_t(0.0f, -1.0f, 0.0f), d);
    return q;
}

} // namespace

float MissileAimDistance(float distance, float maxDist)
{
    float d = distance;
    if (d < kMissileNearDistance)
        d = kMissileNearDistance;
    // The upper clamp applies only when maxDist exceeds kMissileNearDistance. Otherwise the result
    // is just the distance raised to at least kMissileNearDistance.
    if (maxDist > kMissileNearDistance && d > maxDist)
        d = maxDist;
    return d;
}

float MissileArcFactor(float dist, float maxDist)
{
    if (!(maxDist > kMissileNearDistance)) {
        WriteLogParams("Missile: maximum distance %f is 100 or less, the shot flies flat", double(maxDist));
        return 0.0f;
    }
    // t runs from 0 at kMissileNearDistance to 1 at maxDist, and the factor is -1.2 t. For
    // example, a shot at maximum range gives -1.2 and one halfway gives -0.6.
    const float t = (dist - kMissileNearDistance) / (maxDist - kMissileNearDistance);
    return -(t * 0.3f) * 4.0f;
}

vec3_t MissileArcPoint(const vec3_t& start, const vec3_t& dir, float travel, float dist, float arc)
{
    // This gives the vertical direction perpendicular to dir: for dir (1,0,0) it is (0,0,1). For a
    // vertical dir it is zero, so the path has no arc.
    const vec3_t up = dir.Cross(vec3_t(0.0f, 0.0f, 1.0f)).Cross(dir);
    const float s = dist > 0.0f ? travel / dist : 0.0f;
    // s(s-1) is 0 at both ends and -0.25 at s = 0.5. With arc -1.2 the peak is 0.3 x dist above
    // the straight line, and for s > 1 the point drops below it.
    return start + dir * travel + up * (s * arc * (s - 1.0f) * dist);
}

vec3_t MissileHomingStep(vec3_t& dir, const vec3_t& pos, const vec3_t& from, const vec3_t& aim)
{
    vec3_t v = aim - pos;
    const float len = v.Len();
    // Within kMissileNearDistance of the aim the direction turns fully toward it; farther away it
    // blends 20% toward it per step.
    const float k = len < kMissileNearDistance ? 1.0f : 0.2f;
    if (len > 1.0f)
        v /= len;
    dir = dir * (1.0f - k) + v * k;
    dir.normalize();
    return from + dir * kMissileHomingStep;
}

// The step count is ceil(dt / kMissileHomingStepMs), clamped to 1..1000. A dt of zero, a negative
// dt or NaN gives 1.
int32_t MissileHomingSteps(float dt)
{
    if (!(dt > 0.0f))
        return 1;
    const float steps = std::ceil(dt / kMissileHomingStepMs);
    return steps < 1.0f ? 1 : steps > 1000.0f ? 1000 : int32_t(steps);
}

// ---- the controller ---------------------------------------------------------------

void CZArrowController::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    if (m->message_id == EM_CREATE) {
        Launch();
        // Launch itself does not clear owner; this check guards the immediate first step.
        if (owner)
            Step(g_FrameDelta);
    } else if (m->message_id == EM_TIME) {
        Step(g_FrameDelta);
    }
}

void CZArrowController::Launch()
{
    WriteLog("Arrow create!");
    CZGameObject* launch = nullptr;
    // The shooter's position is the fallback start. If no shooter resolves, both the start and the
    // target point keep the values they already had.
    if (const CreatureRecord* shooter = CreatureAt(m_shooter)) {
        m_start = shooter->pos;
        // The missile leaves from the weapon in a human shooter's hand.
        if (const auto* human = dynamic_cast<const CZHumanController*>(shooter->controller))
            launch = human->WeaponModel(0);
    }
    if (launch && launch->bone_count > 0)
        m_start = launch->bones[0].matrix.Matrix4GetTranslation();
    if (const CreatureRecord* target = CreatureAt(m_target))
        m_targetPoint = target->pos;
    const vec3_t d = m_targetPoint - m_start;
    // The clamp keeps m_dist at or above kMissileNearDistance, and Step divides by m_dist.
    m_dist = MissileAimDistance(d.Len(), m_maxDist);
    m_arc = MissileArcFactor(m_dist, m_maxDist);
    m_travel = 0.0f;
    m_prevPos = m_pos = m_start;
    if (owner->bone_count > 0) {
        owner->SetBonePosition(0, m_start);
        if (launch && launch->bone_count > 0)
            owner->bones[0].rotation = MatrixRotation(launch->bones[0].matrix);
    }
}

bool CZArrowController::HomingAimPoint(CZGameObject* target, vec3_t& out)
{
    if (!target || target->bone_count < 1)
        return false;
    // The aim point is a random bone from 1 to 3, lowered to the target's last bone when the
    // target has fewer. With a single bone, the aim is bone 0.
    int32_t bone = 1 + EngineRand() % 3;
    if (bone >= target->bone_count) {
        const int32_t have = target->bone_count - 1;
        WriteLogParams("Missile: the target has no bone %d, aimed at bone %d", bone, have);
        bone = have;
    }
    // The bone's box centre is mapped into world space by bone 0's matrix.
    out = target->bones[bone].center.Transform(target->bones[0].matrix);
    return true;
}

void CZArrowController::Finish()
{
    CZGameObject* self = owner;
    owner = nullptr; // nothing of the object is touched after this
    if (g_Scene && self)
        g_Scene->DestroySceneObject(self);
}

void CZArrowController::Step(int32_t dt)
{
    if (!owner || !g_Scene)
        return;
    // The missile queues the EM_TIME that drives its own next step. A zero dt still queues it but
    // moves nothing.
    g_Scene->PostMessage(owner->Handle(), EM_TIME);
    if (dt == 0)
        return;
    m_travel += float(dt) * kMissileSpeed;
    // The travel limit ends a missile that never met its target.
    if (m_travel > kMissileMaxTravel) {
        Finish();
        return;
    }
    if (owner->bone_count < 1) {
        Finish();
        return;
    }
    vec3_t here;
    owner->GetBonePosition(0, here);
    // A shot that will miss stays on the arc the whole way. One that will hit stays on it only
    // until it is kMissileArcShare of m_dist from the start.
    const bool onArc = !m_willHit || (m_pos - m_start).Len() < kMissileArcShare * m_dist;
    if (onArc) {
        m_dir = (m_targetPoint - m_start) / m_dist;
        m_prevPos = here;
        m_pos = MissileArcPoint(m_start, m_dir, m_travel, m_dist, m_arc);
    } else {
        const CreatureRecord* target = CreatureAt(m_target);
        // Homing stops and the missile is removed once the target is gone or dead.
        if (!target || !target->alive) {
            Finish();
            return;
        }
        const int32_t steps = MissileHomingSteps(float(dt));
        for (int32_t i = 0; i < steps; ++i) {
            if (!HomingAimPoint(target->object, m_targetPoint)) {
                Finish();
                return;
            }
            m_prevPos = here;
            // Each iteration starts from the bone's position at the start of this step, and only
            // the direction accumulates across iterations.
            m_pos = MissileHomingStep(m_dir, m_pos, here, m_targetPoint);
        }
    }

    // Place and turn the missile.
    owner->SetBonePosition(0, m_pos);
    const quat_t toward = NoseAlong(m_pos - m_prevPos);
    // The turn is blended toward the flight direction rather than set at once.
    owner->bones[0].rotation = QuatSlerp(0.7f, toward, owner->bones[0].rotation);
    UpdateLinkTree(owner, CZScene::UpdateStamp());

    // The frame's movement against the scene.
    vec3_t move = m_pos - m_prevPos;
    const float len = move.Len();
    if (!(len > 0.0f))
        return;
    move /= len;
    vec3_t point;
    int32_t bone = 0, triangle = -1;
    CZGameObject* hit =
        SceneGetRayCollision(*g_Scene, m_prevPos, move, point, bone, triangle, owner, len, m_willHit == 0);
    if (!hit)
        return;
    const CreatureRecord* shooter = CreatureAt(m_shooter);
    // The ray ignores the shooter's own object and any object other than the target's, so the
    // missile flies on after such hits.
    if (shooter && hit == shooter->object)
        return;
    const CreatureRecord* target = CreatureAt(m_target);
    if (!target || hit != target->object)
        return;
    // A shot marked to miss that still reaches the target only logs and does no damage.
    if (!m_willHit) {
        WriteLog("Invalid arrow attack");
        return;
    }
    Hit(hit, point, bone);
}

void CZArrowController::Hit(CZGameObject* hit, const vec3_t& point, int32_t bone)
{
    const vec3_t move = m_pos - m_prevPos;
    const quat_t turn = NoseAlong(move);
    const int32_t cls = hit->class_id;
    // The particles sit at the hit point, turned along the flight, and are tied to the bone that
    // was hit.
    if (CZGameObject* fx = g_Scene->CloneObject(BloodClass(cls) ? "particles_blood" : "particles_sand", ADD_DYNAMIC)) {
        fx->owner_bone_id = bone;
        if (fx->bone_count > 0) {
            fx->SetBonePosition(0, point);
            fx->bones[0].rotation = turn;
        }
    }
    if (!CreatureClass(cls)) {
        // Only arrows and spears have a lying copy; other missile kinds leave nothing behind.
        const char* copy = m_kind == MISSILE_ARROW   ? "08arrow_static_lifetime"
                           : m_kind == MISSILE_SPEAR ? "spear_static_lifetime"
                                                     : nullptr;
        if (copy)
            if (CZGameObject* lying = g_Scene->CloneObject(copy, ADD_DYNAMIC); lying && lying->bone_count > 0) {
                lying->SetBonePosition(0, point);
                lying->bones[0].rotation = turn;
            }
    }
    // Damage is sent from the shooter. The two float values go bit-for-bit into slots 4 and 5, and
    // the second is always 100000.
    message m = MakeMessage(hit->Handle(), EM_DAMAGE, 0, m_shooter);
    m.i[4] = FloatBits(m_damage);
    m.i[5] = FloatBits(100000.0f);
    g_Scene->PostMessage(m);
    Finish();
}

// The factory ignores the owner and the script name; the new controller is given its owner and
// shot data later.
CZController* MakeArrowController(CZGameObject*, const char*) { return new CZArrowController(); }
