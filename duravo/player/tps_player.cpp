/*
 * Drives a third-person player character by requesting states on the owner's free-walk animation,
 * using keys, the mouse and rays into the scene. HandleMessage dispatches the work: EM_CREATE
 * stores the animation handle and makes the footstep sources, and each EM_TIME runs FrameUpdate.
 * FrameUpdate posts EM_TIME to the owner again, so one update follows another. It then casts a
 * look ray, notifies or is blocked by the object in front, picks a movement state, turns the
 * heading and sets the ground height. Animation notifications end use states and play footsteps by
 * surface kind. Scene queries go through the PlayerWorld function table, which ResetPlayerWorld
 * sets back to the scene-backed functions.
 */
#include "duravo/player/tps_player.h"

#include "core/console.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/mouse_pointer.h"
#include "duravo/physics/ragdoll_animation.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "sound/sound_system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Game time of the last use: set when a use is sent and when an EM_NOTIFY carrying NOTIFY_USE
// arrives; FrameUpdate refuses another use within 300 ms of it.
int32_t g_PlayerLastUseTime = 0;
// Set when an EM_SOUND arrives whose i[2] equals the touched value.
int32_t g_PlayerLastSoundTime = 0;

namespace {

// Key actions the player is driven with.
constexpr int32_t kForward = 0;
constexpr int32_t kBack = 1;
constexpr int32_t kTurnLeft = 2;
constexpr int32_t kTurnRight = 3;
constexpr int32_t kJump = 4;
constexpr int32_t kDuck = 5;
constexpr int32_t kUse = 7;
constexpr int32_t kRun = 9;
// The game controller's up direction (a key code).
constexpr int kControllerUp = 0x60;

// EN_ANIMATION notification kinds.
constexpr int32_t kNotifyStateDone = 1;
constexpr int32_t kNotifyFootstep = 12;
constexpr int32_t kNotifyTouchPoint = 19;

// Turning by the turn actions, degrees per frame millisecond.
constexpr float kKeyTurnPerMs = 0.15f;
// The look ray: its reach, the distance within which the object in front is
// seen, used and blocks, and the one within which the player is pushed off.
constexpr float kLookReach = 200.0f;
constexpr float kNearDistance = 60.0f;
constexpr float kPushOffDistance = 20.0f;
// The look ray starts this far above the feet (bone 0 stands on the ground):
// low enough to meet a rock, clear of the ground under the player.
constexpr float kLookStartHeight = 20.0f;
constexpr float kGroundReach = 5000.0f;
// A falling character body this far above the ground carries the player.
constexpr float kFallClearance = 20.0f;
// Mouse-only mode: the picked point nearer than this is walked to, farther
// run to.
constexpr float kMouseWalkDistance = 250.0f;

// One suffix per surface kind, indexed by the kind read from the ground triangle; Create builds
// the step sound names from it, and row 0 is the fallback row for footsteps.
const char* const kSurfaceSuffixes[kPlayerSurfaceKinds] = {
    "",      "_stone", "_asphalt", "_wood",    "_metal", "_glass", "_tin",  "_grass",    "_ground",
    "_sand", "_water", "_plaster", "_concrete", "_brick", "_tile",  "_linoleum", "_rubber",
};

// Use states are 6 to 14 inclusive: the upper-body layer is silenced in them, and their state-done
// notification sends the touch end.
bool IsUseState(int32_t s) { return s > 5 && s < 15; }

// World position of the root bone's centre, its local centre moved by the bone matrix.
vec3_t BoneCentre(const CZGameObject* o)
{
    const CZBone& b = o->bones[0];
    return b.center.Transform(b.matrix);
}

// Casts against occluders only, skipping the player; with no scene the hit is empty, and the bone
// index found is dropped.
PlayerRayHit SceneLook(CZGameObject* player, const vec3_t& start, const vec3_t& dir, float maxDistance)
{
    PlayerRayHit h;
    if (!g_Scene)
        return h;
    int32_t bone = 0;
    h.object = SceneGetRayCollision(*g_Scene, start, dir, h.point, bone, h.triangle, player, maxDistance, false,
                                    RAYMASK_OCCLUDERS);
    return h;
}

// Casts straight down. The triangle starts at -1, so Ground, which reads a surface only for an
// index of 0 or more, skips it unless the call writes one.
PlayerRayHit SceneGround(CZGameObject* player, const vec3_t& start, float maxDistance)
{
    PlayerRayHit h;
    if (!g_Scene)
        return h;
    int32_t bone = 0;
    h.triangle = -1;
    h.object = SceneGetRayCollision(*g_Scene, start, vec3_t(0.0f, 0.0f, -1.0f), h.point, bone, h.triangle, player,
                                    maxDistance, true, 0);
    return h;
}

// Walks the link chain from the object, and the first LOD3 link answers; with none the plain kind
// 0 is returned.
int32_t ModelSurfaceKind(CZGameObject* object, int32_t triangle)
{
    for (CZLink* l = object; l; l = l->next)
        if (l->GetObjectClass() == OBJ_LOD3)
            return static_cast<CZLod3*>(l)->GetTriangleSurfaceKind(triangle);
    return 0;
}

// Casts from the pick origin through the pick point, up to 20000 units. A zero or NaN length fails
// the negated test and returns an empty hit; otherwise the hit, null included, becomes the scene's
// hover object.
PlayerRayHit ScenePick(CZGameObject* player)
{
    PlayerRayHit h;
    if (!g_Scene)
        return h;
    vec3_t dir = g_PickPoint - g_PickOrigin;
    const float len = dir.Len();
    if (!(len > 0.0f))
        return h;
    dir *= 1.0f / len;
    int32_t bone = 0;
    h.object = SceneGetRayCollision(*g_Scene, g_PickOrigin, dir, h.point, bone, h.triangle, player, 20000.0f);
    g_Scene->SetHoverObject(h.object);
    return h;
}

// Distance in the ground plane, ignoring height.
float Horizontal(const vec3_t& a, const vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

const char* PlayerSurfaceSuffix(int32_t kind)
{
    return kind >= 0 && kind < kPlayerSurfaceKinds ? kSurfaceSuffixes[kind] : "";
}

// Tries the surface row, then the plain row. For each row it draws a slot 0 to 2, and redraws
// among 0 and 1 if that slot is empty; the first non-zero source wins, otherwise 0. Example: row
// {0,5,0} draws 2 (empty), then redraws 1 and gives 5; a redraw of 0 falls through to the plain
// row.
int32_t ChooseFootstep(const int32_t (&row)[kPlayerStepVariants], const int32_t (&plain)[kPlayerStepVariants],
                       const std::function<int()>& random)
{
    for (const int32_t* r : {row, plain}) {
        int v = random() % 3;
        if (!r[v])
            v = random() % 2;
        if (r[v])
            return r[v];
    }
    return 0;
}

// The table is built with the scene functions on the first call, and its members can be replaced
// later; callers test each member for null before calling it.
PlayerWorld& ThePlayerWorld()
{
    static PlayerWorld world = [] {
        PlayerWorld w;
        w.look = &SceneLook;
        w.ground = &SceneGround;
        w.surfaceKind = &ModelSurfaceKind;
        w.pick = &ScenePick;
        return w;
    }();
    return world;
}

void ResetPlayerWorld()
{
    PlayerWorld& w = ThePlayerWorld();
    w.look = &SceneLook;
    w.ground = &SceneGround;
    w.surfaceKind = &ModelSurfaceKind;
    w.pick = &ScenePick;
}

// ---- the controller ---------------------------------------------------------------------

CZTpsPlayerController::~CZTpsPlayerController()
{
    // Each non-zero footstep source is deleted and zeroed; with no sound system nothing is
    // released.
    if (!g_SoundSystem)
        return;
    for (auto& row : step_sounds)
        for (int32_t& s : row)
            if (s) {
                g_SoundSystem->DeleteSource(s);
                s = 0;
            }
}

CZFreeWalkAnimation* CZTpsPlayerController::Walk() const
{
    // Resolved from the stored handle on every call; callers treat null as having no animation to
    // drive.
    return CZFreeWalkAnimation::From(ResolveAnimation(m_walk));
}

// A result of 1 is read as accepted (Start, RequestIdle), and 2 as standing in that state (the
// pending checks); 0 comes back when there is no walk animation.
int32_t CZTpsPlayerController::RequestState(int32_t s)
{
    CZFreeWalkAnimation* walk = Walk();
    if (!walk)
        return 0;
    if (s < 1000)
        return walk->RequestState(0, s);
    // The state query: whether the layer stands in that state.
    return walk->GetCurrentState(0) == s - 1000 ? 2 : 0;
}

void CZTpsPlayerController::HandleMessage(message* m)
{
    // EM_TIME and EN_ANIMATION are ignored once Create has refused the owner.
    if (!m || !owner)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        Create();
        break;
    case EM_DESTROY:
        if (g_Scene)
            g_Scene->SetCamObject(nullptr);
        break;
    case EM_TIME:
        if (!m_refused)
            FrameUpdate();
        break;
    case EM_NOTIFY:
        if (m->lparam == NOTIFY_USE)
            g_PlayerLastUseTime = g_GameTime;
        break;
    case EM_SOUND:
        // Only the first sound matching touched counts, since touched is cleared.
        if (m->i[2] == touched) {
            g_PlayerLastSoundTime = g_GameTime;
            touched = 0;
        }
        break;
    case EN_ANIMATION:
        if (!m_refused)
            Animation(*m);
        break;
    default:
        break;
    }
}

void CZTpsPlayerController::Create()
{
    // The first animation link must be a free-walk animation. The EM_TIME posted here starts the
    // chain of updates that FrameUpdate keeps going.
    CZAniLink* first = owner->GetAniLink();
    CZFreeWalkAnimation* walk = CZFreeWalkAnimation::From(first);
    if (!walk) {
        WriteLogParams("TpsPlayer: \"%s\" has no FreeWalkAnimation as its first animation: it is not moved",
                       owner->name);
        m_refused = true;
        return;
    }
    m_refused = false;
    if (g_Scene)
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
    last_time = g_GameTime;
    m_walk = walk->Handle();
    if (CZRagdollAnimation* ragdoll = CZRagdollAnimation::From(first->GetChild()))
        ragdoll->SetPhysicsState(0);
    // Setting hold stops the push-off until a free frame has recorded a safe position.
    hold = 1;
    height = 0.0f;
    if (!g_SoundSystem)
        return;
    for (int s = 0; s < kPlayerSurfaceKinds; ++s)
        for (int v = 1; v <= kPlayerStepVariants; ++v) {
            char file[64];
            std::snprintf(file, sizeof file, "step_%s_%i", kSurfaceSuffixes[s], v);
            // A repeated EM_CREATE replaces the earlier sources; variants are 1-based in the file
            // name and 0-based in the array.
            if (step_sounds[s][v - 1])
                g_SoundSystem->DeleteSource(step_sounds[s][v - 1]);
            step_sounds[s][v - 1] = g_SoundSystem->CreateSource(owner->Handle(), file, SND_GRP_PLAYER,
                                                                SND_PERSISTENT, 0, vec3_t());
        }
}

void CZTpsPlayerController::Animation(const message& m)
{
    CZGameObject* looked = ResolveGameObject(looked_at);
    switch (m.lparam) {
    case kNotifyTouchPoint:
        if (looked && g_Scene)
            g_Scene->PostMessage(looked->Handle(), EM_NOTIFY, NOTIFY_TOUCH);
        WriteLog("Touching object");
        break;
    case kNotifyStateDone:
        // Only layers below 6 end a state here.
        if (m.rparam >= 6)
            break;
        if (IsUseState(state)) {
            if (looked && g_Scene)
                g_Scene->PostMessage(looked->Handle(), EM_NOTIFY, NOTIFY_TOUCH_END);
            const char* prop = state == 12 ? "korvin_wand" : state == 14 ? "korvin_titbit" : nullptr;
            if (prop && g_Scene)
                g_Scene->DeleteObject(CZScene::FindSubObjectByName(owner, prop));
            // A pending state of 0 makes MovementStates request idle state 0 until the layer
            // answers 2; then state becomes 0, and the next frame clears the pending state.
            pending_state = 0;
            can_turn = 1;
            WriteLog("Return to static");
        } else {
            can_turn = 1;
            pending_state = -1;
        }
        break;
    case kNotifyFootstep:
        Footstep();
        break;
    default:
        break;
    }
}

void CZTpsPlayerController::Footstep()
{
    // A surface out of range plays the plain row.
    const int32_t kind = surface >= 0 && surface < kPlayerSurfaceKinds ? surface : 0;
    const int32_t source = ChooseFootstep(step_sounds[kind], step_sounds[0], [] { return EngineRand(); });
    if (source && g_SoundSystem)
        g_SoundSystem->PlaySource(source, true);
}

void CZTpsPlayerController::RequestIdle()
{
    // While idle the same variant is asked for again (a request lost to a
    // running blend is made once more); otherwise a variant is drawn.
    const int32_t s = state >= 0 && state <= PLAYER_IDLE_LAST ? state : EngineRand() % 3;
    const int32_t r = RequestState(s);
    state = s;
    // An accepted request stays pending, so the pending checks wait until the layer stands in it.
    pending_state = r == 1 ? s : -1;
}

void CZTpsPlayerController::Start(int32_t s)
{
    const int32_t before = state;
    // State and pending state are set before the request; if it is refused, the previous state
    // comes back and idle is requested with nothing pending.
    state = pending_state = s;
    if (RequestState(s) != 1) {
        state = before;
        RequestIdle();
        pending_state = -1;
    }
}

void CZTpsPlayerController::FrameUpdate()
{
    CZScene* scene = g_Scene;
    if (!owner || !scene || owner->bone_count < 1)
        return;
    // 1. One update per frame.
    scene->PostMessage(owner->Handle(), EM_TIME);
    CZFreeWalkAnimation* walk = Walk();
    if (!walk)
        return;

    // 2. Paused: the first frame after a pause does nothing else.
    if (!scene->player_move || g_Console.Visible() || !scene->draw_interface ||
        g_Console.GetFloat("m_gamespeed") == 0.0f) {
        enabled_last_frame = 0;
        return;
    }
    // After a pause one more frame is skipped before movement starts again.
    if (!enabled_last_frame) {
        enabled_last_frame = 1;
        return;
    }

    // 3. The upper-body layer rests during the use animations.
    walk->SetLayerWeight(1, IsUseState(state) ? 0.0f : 100.0f);

    // 4.
    last_time = g_GameTime;
    // With no life left the updates continue, but nothing moves.
    if (life == 0)
        return;
    const float frameMs = float(g_FrameDelta);
    // The character body gives back its pushes and takes the player's place;
    // the jump and duck actions are its requests (a jump on a fresh press).
    if (CZCharacterBody* body = m_mover.Follow(owner)) {
        if (KeyPressed(kJump) && !KeyPressed(kJump, true))
            body->jump_requested = 1;
        body->crouched = KeyPressed(kDuck) ? 1 : 0;
    }

    // 5. The look ray, along the way the player goes.
    const vec3_t pos = owner->bones[0].position;
    // With both keys held the player keeps walking back only while already in the walk-back state.
    const bool backing = KeyPressed(kBack) && (!KeyPressed(kForward) || state == PLAYER_WALK_BACK);
    vec3_t facing = owner->bones[0].matrix.Mat4RotateVector(0.0f, backing ? 1.0f : -1.0f, 0.0f);
    facing.z = 0.0f;
    if (facing.Len() > 0.0f)
        facing.normalize();
    // The flattened facing gets z = 1 and is normalised again, so the ray rises at 45 degrees; a
    // zero facing becomes a ray straight up.
    facing.z = 1.0f;
    facing.normalize();
    const vec3_t start = pos + vec3_t(0.0f, 0.0f, kLookStartHeight);
    Look(start, facing);

    // 6. Seeing and using; 7. blocking.
    CZGameObject* looked = ResolveGameObject(looked_at);
    // A huge distance when nothing is seen makes every distance test below fail.
    const float near = looked ? (look_point - start).Len() : 1e30f;
    bool blockedForward = false, blockedBack = false;
    if (looked && looked->selectable && !KeyPressed(kBack) && near < kNearDistance) {
        const bool mayUse = state < PLAYER_USE_FIRST || state == PLAYER_FREE;
        // A use needs a permitting state, a fresh press and 300 ms since the last use; every other
        // frame in range sends a see.
        if (mayUse && KeyPressed(kUse) && !KeyPressed(kUse, true) && g_GameTime - g_PlayerLastUseTime > 300) {
            WriteLogParams("Notify!!!!!!!!!!!!!!!!! state=%d", state);
            g_PlayerLastUseTime = g_GameTime;
            scene->PostMessage(looked->Handle(), EM_NOTIFY, NOTIFY_USE);
        } else {
            scene->PostMessage(looked->Handle(), EM_NOTIFY, NOTIFY_SEE);
        }
    }
    // An unselectable object, or one of class 8, within 60 units blocks the pressed direction and
    // returns the player to idle unless free.
    if (looked && (!looked->selectable || looked->class_id == 8) && near < kNearDistance) {
        if (state != PLAYER_FREE)
            RequestIdle();
        if (KeyPressed(kBack))
            blockedBack = true;
        else
            blockedForward = true;
        if (near < kPushOffDistance && !hold) {
            // Moves the root 80% of the way to the safe position: at (0,0,0) with the safe
            // position at (10,0,0), it lands at (8,0,0).
            const vec3_t back = owner->bones[0].position * 0.2f + safe_position * 0.8f;
            owner->SetBonePosition(0, back);
            WriteLog("Get off the object");
        }
    } else {
        // A free frame: the place to return to.
        hold = 0;
        safe_position = pos;
    }

    // 8. Movement states.
    if (g_Console.GetFloat("m_mouse_only") == 0.0f)
        MovementStates(blockedForward, blockedBack);
    else
        MouseOnlyStates();

    // 9. Turning; 10. the ground.
    Turn(frameMs);
    Ground(frameMs);
}

void CZTpsPlayerController::Look(const vec3_t& start, const vec3_t& facing)
{
    // The look ray is cast only outside use states (or in the free state); during a use the object
    // seen before is kept while it is still in the scene.
    if (state < PLAYER_USE_FIRST || state == PLAYER_FREE) {
        const PlayerRayHit hit = ThePlayerWorld().look ? ThePlayerWorld().look(owner, start, facing, kLookReach)
                                                       : PlayerRayHit{};
        looked_at = HandleOf(hit.object);
        look_point = hit.point;
    } else if (!g_Scene->IsSceneObject(ResolveGameObject(looked_at))) {
        looked_at = kNullHandle;
    }
    if (!ResolveGameObject(looked_at) && state == PLAYER_FREE)
        RequestIdle();
}

void CZTpsPlayerController::MovementStates(bool blockedForward, bool blockedBack)
{
    const bool run = KeyPressed(kRun) || keys[kControllerUp] > 1;
    const bool forward = KeyPressed(kForward);
    const bool back = KeyPressed(kBack);
    // While a state is pending, keys are not read: the pending state clears once state matches,
    // and otherwise the request is repeated until it answers 2 (never in the free state).
    if (pending_state != -1) {
        if (state == pending_state) {
            pending_state = -1;
        } else if (state != PLAYER_FREE) {
            if (RequestState(pending_state) == 2)
                state = pending_state;
        }
        return;
    }
    // Idle variants, the free state and rest start moving; otherwise the free state stays and the
    // rest go idle.
    if (state <= PLAYER_IDLE_LAST || state == PLAYER_FREE || state == PLAYER_REST) {
        if (forward && !blockedForward)
            Start(run ? PLAYER_RUN : PLAYER_WALK);
        else if (back && !blockedBack)
            Start(PLAYER_WALK_BACK);
        else if (state != PLAYER_FREE)
            RequestIdle();
        return;
    }
    if (state == PLAYER_WALK || state == PLAYER_RUN || state == PLAYER_WALK_BACK) {
        if (!forward || blockedForward) {
            if (back && !blockedBack) {
                if (state != PLAYER_WALK_BACK)
                    Start(PLAYER_WALK_BACK);
                else
                    RequestState(state);
            } else {
                RequestIdle();
            }
            return;
        }
        // Moving forward, run and walk swap by the run key, and walk-back turns forward; the
        // request is then repeated each frame.
        if (!run && state == PLAYER_RUN) {
            state = PLAYER_WALK;
        } else if (run && state == PLAYER_WALK) {
            WriteLog("Walk 2 run");
            state = PLAYER_RUN;
        } else if (state == PLAYER_WALK_BACK) {
            state = run ? PLAYER_RUN : PLAYER_WALK;
        }
        RequestState(state);
    }
}

void CZTpsPlayerController::MouseOnlyStates()
{
    const PlayerRayHit hit = ThePlayerWorld().pick ? ThePlayerWorld().pick(owner) : PlayerRayHit{};
    if (!hit.object)
        return;
    int32_t answer = 0;
    // A held use key walks to a point nearer than 250 units and runs to one farther: at 300 units
    // it runs. With no hit, nothing changes this frame.
    if (KeyPressed(kUse))
        answer = Horizontal(hit.point, owner->bones[0].position) < kMouseWalkDistance ? 2 : 1;
    if (pending_state != -1) {
        if (state == pending_state)
            pending_state = -1;
        else if (state != PLAYER_FREE && RequestState(pending_state) == 2)
            state = pending_state;
        return;
    }
    if (answer == 0) {
        if (state != PLAYER_FREE)
            RequestIdle();
        return;
    }
    const int32_t target = answer == 2 ? PLAYER_WALK : PLAYER_RUN;
    if (state == target)
        RequestState(state);
    else
        Start(target);
    if (can_turn)
        if (CZFreeWalkAnimation* walk = Walk()) {
            walk->SetTargetForward(hit.point - owner->bones[0].position);
            // The turning step sets the target from the heading: it starts
            // from the new one, or the turn towards the point is undone.
            (alt_heading ? alt_heading_value : heading) = walk->target_heading;
        }
}

void CZTpsPlayerController::Turn(float frameMs)
{
    // Turning is locked in states that cleared can_turn, except the free state.
    if (!can_turn && state != PLAYER_FREE)
        return;
    float d = float(mousex) * g_Console.GetFloat("m_yaw");
    if (KeyPressed(kTurnLeft))
        d -= kKeyTurnPerMs * frameMs;
    if (KeyPressed(kTurnRight))
        d += kKeyTurnPerMs * frameMs;
    // Example: a 16 ms frame with only the left key held gives d = -2.4, and the heading grows by
    // 2.4 degrees.
    float& h = alt_heading ? alt_heading_value : heading;
    h -= d;
    // Kept within a turn so that a long walk in circles loses no precision.
    h = std::remainder(h, 360.0f);
    if (CZFreeWalkAnimation* walk = Walk())
        walk->SetTargetHeading(h);
}

void CZTpsPlayerController::Ground(float frameMs)
{
    CZFreeWalkAnimation* walk = Walk();
    if (!walk)
        return;
    if (!airborne) {
        // From the middle of the body: the feet may lie a little under a
        // rising ground, where a ray from them would miss it.
        const PlayerRayHit hit =
            ThePlayerWorld().ground ? ThePlayerWorld().ground(owner, BoneCentre(owner), kGroundReach) : PlayerRayHit{};
        // With no ground found, the height and target stay as they were.
        if (!hit.object)
            return;
        height = hit.point.z;
        // Dropped or jumping, clear of the ground, the player moves with its
        // body.
        if (const CZCharacterBody* body = m_mover.Body();
            body && CharacterMover::Falling(*body) && body->interpolated.z > height + kFallClearance)
            height = body->interpolated.z;
        walk->SetTargetHeight(height, kNullHandle);
        if (hit.triangle >= 0 && ThePlayerWorld().surfaceKind) {
            const int32_t kind = ThePlayerWorld().surfaceKind(hit.object, hit.triangle);
            surface = kind >= 0 && kind < kPlayerSurfaceKinds ? kind : 0;
        }
        return;
    }
    // While airborne, velocity is in units per 150 ms: a 30 ms frame gives k = 0.2. Position and
    // height move first, then gravity is added to the vertical velocity.
    const float k = frameMs / 150.0f;
    owner->SetBonePosition(0, owner->bones[0].position + velocity * k);
    height += k * velocity.z;
    walk->SetTargetHeight(height, kNullHandle);
    velocity.z += k * gravity;
}

CZController* MakeTpsPlayerController(CZGameObject* owner, const char* scriptName)
{
    // These are the same checks Create makes, made here so that no controller is built for an
    // unusable owner.
    if (!owner || !CZFreeWalkAnimation::From(owner->GetAniLink())) {
        WriteLogParams("TpsPlayer: \"%s\" (%s) has no FreeWalkAnimation as its first animation: no player controller",
                       owner ? owner->name : "", scriptName ? scriptName : "");
        return nullptr;
    }
    if (owner->bone_count < 1) {
        WriteLogParams("TpsPlayer: \"%s\" has no bones: no player controller", owner->name);
        return nullptr;
    }
    return new CZTpsPlayerController;
}

// Controllers are made under the script name "_tps_player".
void InstallTpsPlayer() { RegisterControllerMaker("_tps_player", &MakeTpsPlayerController); }
