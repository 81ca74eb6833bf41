/*
 * Drives a two-bone camera object from its own EM_TIME loop: EM_CREATE makes the owner the scene
 * camera and posts the first EM_TIME tagged with loop_id, and each EM_TIME posts the next one.
 * Only an EM_TIME carrying loop_id runs FrameUpdate. A frame reads input and moves bone 0 (the
 * pivot), applies the scene's focus-point flight and clamps the pivot to the walkable area and the
 * script box. It then sets bone 1 (the eye) from the zoom and lifts or lowers the pivot toward the
 * ground found by a ray below the eye. Bone matrices are refreshed between steps that read them.
 */
#include "duravo/tactics_camera.h"

#include "core/console.h"
#include "core/keys.h"
#include "core/log.h"
#include "duravo/native_controllers.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/script_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Set to 1 on every push of the camera here and never cleared by this code.
uint8_t g_TacticsCameraMoved = 0;
uint8_t g_TacticsCameraScrolled = 0;

namespace {

// Indices into the `keys` array.
constexpr int kLeftArrow = 0xCB;
constexpr int kRightArrow = 0xCD;
constexpr int kUpArrow = 0xC8;
constexpr int kDownArrow = 0xD0;
constexpr int kMouse2 = 0xF2;
constexpr int kWheelUp = 0xF3;
constexpr int kWheelDown = 0xF4;

// The degrees-to-radians factor, pi / 180.
constexpr float kCamDegToRad = 0.017453292f;

// The translation lies in elements 12-14 of the matrix.
vec3_t Translation(const mat4_t& m) { return vec3_t(m.m[12], m.m[13], m.m[14]); }

} // namespace

// Tilt is tiltBase - zoom / tiltDivisor, floored: in state 0 at zoom 3000 it is 65 - 37.5 = 27.5,
// and in state 1 at zoom 4500 it is 60 - 45 = 15, raised to 20.
TacticsLimits TacticsCameraLimits(int32_t activeState)
{
    if (activeState == 1)
        return {2000.0f, 4500.0f, 60.0f, 100.0f, 20.0f};
    return {400.0f, 3000.0f, 65.0f, 80.0f, 20.0f};
}

// Any other value, including negative ones, 1, 2 and 8 and above, allows scrolling.
bool TacticsScrollEnabled(int32_t activeState)
{
    switch (activeState) {
    case 0:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return false;
    default:
        return true;
    }
}

float TacticsGroundHeight(float pivotZ, float groundZ, float eyeZ)
{
    // 85% pivot, 15% ground; it snaps to the ground only when both the eye and the blend are below
    // it. Pivot 100, ground 500, eye 400: the blend is 160, so it becomes 500. With a pivot of
    // 1000 the result is 925.
    float z = 0.85f * pivotZ + 0.15f * groundZ;
    if (eyeZ < groundZ && z < groundZ)
        z = groundZ;
    return z;
}

bool CameraObjectHasRig(const CZGameObject* owner, const char* scriptName)
{
    if (owner && owner->bone_count >= 2)
        return true;
    WriteLogParams("%s: camera controller %s needs an object with bones 0 and 1, refused",
                   owner ? owner->name : "(null)", scriptName ? scriptName : "");
    return false;
}

// Without a screen-size service the size stays 0, which later disables edge scrolling. The script
// box gets a half-extent of 100000 on each axis.
CZTacticsCameraController::CZTacticsCameraController()
{
    int32_t w = 0, h = 0;
    if (ControllerServices().screenSize)
        ControllerServices().screenSize(w, h);
    screen_width = w;
    screen_height = h;
    cursor_x = w / 2;
    cursor_y = h / 2;
    ScriptCameraBoxCenter() = vec3_t(0.0f, 0.0f, 0.0f);
    ScriptCameraBoxSize() = vec3_t(100000.0f, 100000.0f, 100000.0f);
}

void CZTacticsCameraController::HandleMessage(message* m)
{
    if (!m || !owner || !g_Scene)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        g_Scene->SetCamObject(owner);
        GameSpeed(1.0f);
        loop_id = kTacticsLoopId;
        g_Scene->PostMessage(owner->Handle(), EM_TIME, 0, loop_id);
        break;
    case EM_DESTROY:
        // Only clears the scene camera if it is still this object.
        if (g_Scene->CamObject() == owner)
            g_Scene->SetCamObject(nullptr);
        break;
    case EM_TIME: {
        const handle_t self = owner->Handle();
        if (m->rparam == loop_id)
            FrameUpdate();
        // Reposted whether or not the rparam matched, so the loop never stops while the controller
        // lives.
        g_Scene->PostMessage(self, EM_TIME, 0, loop_id);
        break;
    }
    default:
        break;
    }
}

// Called after bone changes so later steps read matrices that include them.
void CZTacticsCameraController::RefreshRig()
{
    owner->update_stamp = 0;
    UpdateLinkTree(owner, 1);
}

void CZTacticsCameraController::FrameUpdate()
{
    // The whole frame is skipped while the console is visible.
    if (g_Console.Visible() || !owner || owner->bone_count < 2 || !g_Scene)
        return;
    CZScene& scene = *g_Scene;

    // 1. The cursor and whether the player may scroll.
    int32_t cx = cursor_x, cy = cursor_y;
    // The query starts from the last cursor; without the service haveCursor is false and the
    // stored cursor stays.
    const bool haveCursor = ControllerServices().cursorPosition && ControllerServices().cursorPosition(cx, cy);
    const int32_t state = ActiveGameState();
    const bool scroll = TacticsScrollEnabled(state);

    // 2. Real milliseconds of the frame, as speed.
    owner->update_stamp = 0;
    const float frameMs = float(g_FrameTime - g_LastFrameTime);
    // speed = frameMs * 3 / 8, so a 16 ms frame gives 6.
    const float speed = frameMs / 8.0f * 3.0f;

    // 3. Limits of the state.
    const TacticsLimits lim = TacticsCameraLimits(state);

    // 4. Input.
    if (!scroll) {
        velocity = vec3_t(0.0f, 0.0f, 0.0f);
    } else {
        // Each wheel notch changes the zoom by 100, clamped to the state's range; zoom_copy
        // mirrors it.
        if (keys[kWheelDown]) {
            zoom = std::min(zoom + 100.0f, lim.zoomMax);
            zoom_copy = zoom;
        }
        if (keys[kWheelUp]) {
            zoom = std::max(zoom - 100.0f, lim.zoomMin);
            zoom_copy = zoom;
        }
        vec3_t rot;
        owner->GetBoneRotation(0, rot);
        rot.x = std::max(lim.tiltBase - zoom / lim.tiltDivisor, lim.tiltFloor);
        owner->SetBoneRotation(0, rot);

        bool scrolled = false;
        // While MOUSE2 is held (outside state 1) the camera only turns, by mousex times the m_yaw
        // console value, clamped to 5 degrees a frame, and no scrolling happens.
        if (keys[kMouse2] && state != 1) {
            const float d = std::clamp(float(mousex) * g_Console.GetFloat("m_yaw"), -5.0f, 5.0f);
            rot.z -= d;
            owner->SetBoneRotation(0, rot);
        } else {
            if (haveCursor) {
                cursor_x = cx;
                cursor_y = cy;
            }
            // Edges count only while the cursor and the screen are known.
            const bool edges = haveCursor && screen_width > 0 && screen_height > 0;
            // Up and down move along the tilted view slope, (0, cos t, -sin t), rather than level
            // on the ground.
            const float t = rot.x * kCamDegToRad;
            auto push = [&](const vec3_t& v) {
                velocity += v;
                g_TacticsCameraMoved = 1;
                scrolled = true;
            };
            if (keys[kLeftArrow] || (edges && cursor_x <= 0))
                push(vec3_t(-1.0f, 0.0f, 0.0f));
            if (keys[kRightArrow] || (edges && cursor_x >= screen_width - 1))
                push(vec3_t(1.0f, 0.0f, 0.0f));
            if (keys[kUpArrow] || (edges && cursor_y <= 0))
                push(vec3_t(0.0f, std::cos(t), -std::sin(t)));
            if (keys[kDownArrow] || (edges && cursor_y >= screen_height - 1))
                push(vec3_t(0.0f, -std::cos(t), std::sin(t)));
        }
        // The player takes over from a flight to the focus point.
        if (scrolled && !g_TacticsCameraScrolled)
            scene.camera_focus_set = 0;
        // Records this frame's scroll so that only the first frame of a scroll cancels the focus
        // flight.
        g_TacticsCameraScrolled = scrolled ? 1 : 0;
    }

    // 5. Damping, the speed limit and the move in the pivot's frame.
    velocity *= 0.8f;
    // A key held every frame converges where v = (v + 1) * 0.8, i.e. a velocity of 4; the length
    // cap of 50 applies after damping.
    if (velocity.Len() > 50.0f)
        velocity *= 50.0f / velocity.Len();
    const vec3_t step = velocity * speed;
    if (step.Len() > 0.0f)
        owner->MoveBoneLocal(0, step);

    // 6. The flight to the focus point.
    if (scene.camera_focus_set) {
        vec3_t p = owner->bones[0].position;
        // An x above 100000 asks for a jump: 200000 is taken off once (200500 becomes 500), the
        // pivot snaps there, and the closeness check below then ends the flight.
        if (scene.camera_focus.x > 100000.0f) {
            scene.camera_focus.x -= 200000.0f;
            p.x = scene.camera_focus.x;
            p.y = scene.camera_focus.y;
        } else {
            // Each frame covers 0.0015 * frameMs of the remaining distance, about 2.4% at 16 ms.
            p.x += (scene.camera_focus.x - p.x) * 0.05f * frameMs * 0.03f;
            p.y += (scene.camera_focus.y - p.y) * 0.05f * frameMs * 0.03f;
        }
        owner->SetBonePosition(0, p);
        if (std::fabs(scene.camera_focus.x - p.x) < 10.0f && std::fabs(scene.camera_focus.y - p.y) < 10.0f)
            scene.camera_focus_set = 0;
    }

    // 7. The walkable area of the arena grid.
    vec3_t origin, size;
    if (ControllerServices().walkableArea && ControllerServices().walkableArea(origin, size) && size.x > 0.0f) {
        vec3_t p = owner->bones[0].position;
        // State 2 uses the whole area; other states keep 120 units off the low-x and high-y sides.
        // The max() keeps each upper bound no lower than the lower one, which std::clamp requires
        // when the area is narrower than the margin.
        if (state == 2) {
            p.x = std::clamp(p.x, origin.x, std::max(origin.x, origin.x + size.x));
            p.y = std::clamp(p.y, origin.y, std::max(origin.y, origin.y + size.y));
        } else {
            p.x = std::clamp(p.x, origin.x + 120.0f, std::max(origin.x + 120.0f, origin.x + size.x));
            p.y = std::clamp(p.y, origin.y, std::max(origin.y, origin.y + size.y - 120.0f));
        }
        owner->SetBonePosition(0, p);
    }

    // 8. Current bone matrices.
    RefreshRig();

    // 9. The eye stays 600 units inside the script's camera box.
    const vec3_t bc = ScriptCameraBoxCenter();
    const vec3_t bs = ScriptCameraBoxSize();
    // bs is a half-extent; the pivot shifts by the eye's overshoot past 600 inside the box edge:
    // with bc.x 0, bs.x 1000 and e.x 500 the limit is 400, so p.x drops by 100.
    if (bs.x > 0.0f && bs.y > 0.0f) {
        const vec3_t e = Translation(owner->bones[1].matrix);
        vec3_t p = Translation(owner->bones[0].matrix);
        if (e.x > bc.x + bs.x - 600.0f)
            p.x -= e.x - bc.x - bs.x + 600.0f;
        if (e.x < bc.x - bs.x + 600.0f)
            p.x -= e.x - bc.x + bs.x - 600.0f;
        if (e.y > bc.y + bs.y - 600.0f)
            p.y -= e.y - bc.y - bs.y + 600.0f;
        if (e.y < bc.y - bs.y + 600.0f)
            p.y -= e.y - bc.y + bs.y - 600.0f;
        owner->SetBonePosition(0, p);
    }

    // 10. The eye behind and above the pivot.
    owner->SetBonePosition(1, vec3_t(0.0f, -200.0f, zoom));
    RefreshRig();

    // 11. The pivot's height follows the ground under the eye. The ray passes
    // over the camera's own object: its box may reach under the eye, and
    // a hit on it is no ground (the pivot would stop following the ground).
    const vec3_t eye = Translation(owner->bones[1].matrix);
    vec3_t hit;
    int32_t bone = 0, tri = 0;
    // A straight-down ray of at most 8000 units from the eye, skipping the owner.
    CZGameObject* ground =
        SceneGetRayCollision(scene, eye, vec3_t(0.0f, 0.0f, -1.0f), hit, bone, tri, owner, 8000.0f, false, 0);
    if (ground && std::strncmp(ground->name, "ground", 6) == 0) {
        vec3_t p = Translation(owner->bones[0].matrix);
        // The target ground height is 300 above the hit.
        p.z = TacticsGroundHeight(p.z, hit.z + 300.0f, eye.z);
        owner->SetBonePosition(0, p);
        RefreshRig();
    }
}

// Returns a new controller only for an object with at least two bones.
CZController* MakeTacticsCameraController(CZGameObject* owner, const char* scriptName)
{
    if (!CameraObjectHasRig(owner, scriptName))
        return nullptr;
    return new CZTacticsCameraController;
}
