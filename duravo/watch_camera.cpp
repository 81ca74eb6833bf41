/*
 * Runs the follow camera. EM_CREATE starts an every-stamp timer, looks up "hero" and makes the
 * owner the scene's camera object. Each EM_TIME then calls FrameUpdate, unless the hero is gone,
 * the console is showing, the interface is hidden or the game speed is 0. FrameUpdate reads the
 * hero's walk state, works out a fading shake offset and then, depending on the mode, places bone
 * 0 (the pivot) through FollowPoint and bone 1 (the eye). In free mode a ray from the pivot pulls
 * the eye in front of walls, and in fixed-position mode LookAtAngles turns the pivot towards the
 * hero.
 */
#include "duravo/watch_camera.h"

#include "core/console.h"
#include "core/keys.h"
#include "duravo/native_controllers.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/tactics_camera.h"

#include <algorithm>
#include <cmath>

namespace {

vec3_t Translation(const mat4_t& m) { return vec3_t(m.m[12], m.m[13], m.m[14]); }

// What the hero's walking animation tells the camera.
struct WalkInfo {
    bool present = false;
    bool settled = false; // false while it turns in place
    float heading = 0.0f;
    float height = 0.0f;
};

// present is set whenever a walk animation exists; settled, heading and height are only filled in
// when the walkState service is set, otherwise settled stays false.
WalkInfo ReadWalk(CZAniLink* walk)
{
    WalkInfo w;
    w.present = walk != nullptr;
    if (walk && ControllerServices().walkState)
        w.settled = ControllerServices().walkState(walk, w.heading, w.height);
    return w;
}

} // namespace

// Walks the object's link chain and, for each link, its chain of child animations, returning the
// first animation whose class is 2.
CZAniLink* FindWalkAnimation(CZGameObject* object)
{
    for (CZLink* l = object; l; l = l->next)
        for (CZAniLink* a = l->GetAniLink(); a; a = a->GetChild())
            if (a->GetAnimationClass() == 2)
                return a;
    return nullptr;
}

// Example: eye (0, -100, 0) and target at the origin give z = (0, -1, 0), x = (1, 0, 0) and y =
// (0, 0, 1); then e8 = 0 so b = 0 and c = 1, e9 = 1 and e10 = 0 give -pi/2, and the result is
// (-pi/2, 0, 0). When eye equals target, z stays zero.
vec3_t LookAtAngles(const vec3_t& eye, const vec3_t& target)
{
    vec3_t z = eye - target;
    const float zl = z.Len();
    if (zl > 0.0f)
        z *= 1.0f / zl;
    const vec3_t up(0.0f, 0.0f, 1.0f);
    // up x z, made unit so the angles below are those of a rotation.
    vec3_t x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
    const float xl = x.Len();
    if (xl > 0.0f)
        x *= 1.0f / xl;
    const vec3_t y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
    // As a view matrix: elements 0, 4, 8 = x; 1, 5, 9 = y; 2, 6, 10 = z.
    const float e0 = x.x, e4 = x.y, e8 = x.z;
    const float e1 = y.x, e5 = y.y, e9 = y.z;
    const float e10 = z.z;
    const float b = std::asin(std::clamp(e8, -1.0f, 1.0f));
    const float c = std::cos(b);
    // When cos b is near zero (the x axis almost vertical), the first angle is fixed at 0 and the
    // third is taken from e1 and e5 instead.
    if (std::fabs(c) <= 0.005f)
        return vec3_t(0.0f, b, std::atan2(e1, e5));
    return vec3_t(std::atan2(-e9 / c, e10 / c), b, std::atan2(-e4 / c, e0 / c));
}

CZWatchCameraController::CZWatchCameraController()
{
    // The shake fades over one second: a start two seconds back is none.
    shake_start = int32_t(uint32_t(g_GameTime) - 2000u);
}

void CZWatchCameraController::HandleMessage(message* m)
{
    if (!m || !owner || !g_Scene)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        // An interval of 0 with a repeat count of -1 fires on every new game-time stamp, for good.
        owner->CreateTimer(0, -1);
        // The hero is looked up by name only here, at creation.
        hero = HandleOf(g_Scene->FindObjectByName("hero"));
        g_Scene->SetCamObject(owner);
        break;
    case EM_TIME:
        if (ResolveGameObject(hero) && !g_Console.Visible() && g_Scene->draw_interface &&
            g_Console.GetFloat("m_gamespeed") != 0.0f)
            FrameUpdate();
        break;
    default:
        break;
    }
}

// First call, or a jump of over 1000 units, snaps to p; within 10 units the point stays put.
// Otherwise it moves 0.012 * frameMs of the gap: at 40 ms that is 0.48 of the way, and at 100 ms
// the step (1.2 of the gap) would overshoot, so the point lands on p.
void CZWatchCameraController::FollowPoint(const vec3_t& p, float frameMs)
{
    if (snap) {
        snap = 0;
        follow_point = p;
    }
    const vec3_t d = p - follow_point;
    const float len = d.Len();
    if (len > 1000.0f) {
        follow_point = p;
        return;
    }
    if (len <= 10.0f)
        return;
    const vec3_t step = d * (0.012f * frameMs);
    if (step.Len() > len)
        follow_point = p;
    else
        follow_point += step;
}

void CZWatchCameraController::FrameUpdate()
{
    CZGameObject* h = ResolveGameObject(hero);
    if (!h || !owner || owner->bone_count < 2 || !g_Scene)
        return;
    const WalkInfo walk = ReadWalk(FindWalkAnimation(h));
    const float frameMs = float(g_FrameDelta);

    // 1. The shake, fading over a second from its start.
    float a = 1.0f - float(uint32_t(g_GameTime) - uint32_t(shake_start)) * 0.001f;
    if (!(a > 0.0f))
        a = 0.0f;
    const float sx = std::trunc(std::sin(float(g_GameTime) / 170.0f + 100.0f) * 20.0f * a);
    const float sy = std::trunc(std::fabs(std::sin(float(g_GameTime) / 70.0f)) * 20.0f * a);

    // Updates the rig so that the bones' matrices read below reflect the positions and rotations
    // just set.
    auto refresh = [&] {
        UpdateLinkTree(owner, uint32_t(g_GameTime));
        // The frame's own walk updates the rig once more.
        owner->update_stamp -= 1;
    };
    // Takes the hero's bone 0 translation, uses the walk's height when the walk is settled (or
    // always, when asked) and adds 160 above that.
    auto heroPoint = [&](bool groundWhenTurning) {
        vec3_t p = h->bone_count > 0 ? Translation(h->bones[0].matrix) : vec3_t(0.0f, 0.0f, 0.0f);
        if (walk.present && (groundWhenTurning || walk.settled))
            p.z = walk.height;
        p.z += 160.0f;
        return p;
    };

    switch (mode) {
    case WATCH_FREE:
    case WATCH_FIXED_ROTATION: {
        // The target is clamped to the range 50 to 1400 and the eye jumps to it, but both free and
        // fixed-rotation modes then reset the target to distance.
        target_distance = std::clamp(target_distance, 50.0f, 1400.0f);
        current_distance = target_distance;
        if (mode == WATCH_FIXED_ROTATION)
            target_distance = distance;
        if (mode == WATCH_FREE) {
            vec3_t rot;
            owner->GetBoneRotation(0, rot);
            // The pitch follows the mouse's y, scaled by m_pitch and held within 25 to 95 degrees.
            // The heading comes from the walk when it is settled, otherwise from the hero's own
            // turn minus 180, so rot.z then equals the hero's z rotation.
            rot.x = std::clamp(rot.x - float(mousey) * g_Console.GetFloat("m_pitch"), 25.0f, 95.0f);
            float heading;
            if (walk.settled) {
                heading = walk.heading;
            } else {
                vec3_t hr(0.0f, 0.0f, 0.0f);
                h->GetBoneRotation(0, hr);
                heading = hr.z - 180.0f;
            }
            rot.z = heading + 180.0f;
            owner->SetBoneRotation(0, rot);
            owner->SetBoneRotation(1, vec3_t(0.0f, 0.0f, 0.0f));
            target_distance = distance;
        }
        refresh();
        if (mode == WATCH_FIXED_ROTATION) {
            owner->SetBonePosition(1, vec3_t(sx, sy, distance));
        } else {
            // The ray runs along the eye's z axis from the pivot, up to 500 units. A nearer hit
            // pulls the eye 5 units in front of it; with no hit the eye eases out at 0.5 units per
            // ms up to the target; a hit at or beyond the target leaves the distance unchanged.
            const vec3_t pivot = Translation(owner->bones[0].matrix);
            const mat4_t& eye = owner->bones[1].matrix;
            vec3_t dir(eye.m[8], eye.m[9], eye.m[10]);
            if (dir.Len() > 0.0f)
                dir *= 1.0f / dir.Len();
            vec3_t hit;
            int32_t bone = 0, tri = 0;
            CZGameObject* wall = SceneGetRayCollision(*g_Scene, pivot, dir, hit, bone, tri, nullptr, 500.0f, true, 2);
            const float wallDistance = wall ? (hit - pivot).Len() - 5.0f : 0.0f;
            if (wall && wallDistance < target_distance) {
                current_distance = wallDistance;
            } else if (!wall) {
                if (current_distance < target_distance)
                    current_distance += 0.5f * frameMs;
                if (current_distance > target_distance)
                    current_distance = target_distance;
            }
            owner->SetBonePosition(1, vec3_t(sx, sy, current_distance));
        }
        FollowPoint(heroPoint(false), frameMs);
        owner->SetBonePosition(0, follow_point);
        break;
    }
    case WATCH_FIXED_POSITION: {
        owner->SetBonePosition(1, vec3_t(sx, sy, 0.0f));
        owner->SetBoneRotation(1, vec3_t(0.0f, 0.0f, 0.0f));
        refresh();
        FollowPoint(heroPoint(true), frameMs);
        const vec3_t ang = LookAtAngles(owner->bones[0].position, follow_point);
        // The pivot's rotation is set from the look-at angles, with -57.29578 turning radians into
        // degrees and flipping the sign.
        owner->SetBoneRotation(0, ang * -57.29578f);
        break;
    }
    // Only the shake is applied; the rig is otherwise left as it is.
    case WATCH_FIXED_VIEW:
        owner->SetBonePosition(1, vec3_t(sx, sy, 0.0f));
        break;
    default:
        break;
    }
}

CZController* MakeWatchCameraController(CZGameObject* owner, const char* scriptName)
{
    // Returns nullptr, creating no controller, for an object that CameraObjectHasRig rejects.
    if (!CameraObjectHasRig(owner, scriptName))
        return nullptr;
    return new CZWatchCameraController;
}
