/*
 * Keeps a global stack of at most kCamStackSize camera set-ups, top last, and applies the top one
 * to the scene's camera object. On every EM_TIME each CZCamController tests the hero against its
 * box: fully inside pushes it, fully outside removes it, and straddling changes nothing, so a
 * set-up holds while the hero's sphere crosses the box's edge. EM_NOTIFY pushes or removes
 * directly and sets or clears g_CamForce, and while that flag is set every volume test is skipped.
 * SetupCam and RemoveCam re-apply the top set-up, but the destructor leaves the stack without
 * re-applying.
 */
#include "duravo/cam_controller.h"

#include "core/log.h"
#include "core/serial_stream.h"
#include "duravo/ray_query.h"
#include "duravo/scene.h"
#include "duravo/watch_camera.h"

#include <cmath>
#include <cstring>

// While this is nonzero, EM_TIME performs no volume tests at all, so a forced set-up stays on the
// stack until 201 or ClearCamStack.
int32_t g_CamForce = 0;

namespace {

// Entries are unique because SetupCam ignores a set-up already present, and only the first
// g_camCount slots are used.
CZCamController* g_camStack[kCamStackSize] = {};
int32_t g_camCount = 0;

int32_t StackIndex(const CZCamController* cam)
{
    for (int32_t i = 0; i < g_camCount; ++i)
        if (g_camStack[i] == cam)
            return i;
    return -1;
}

// Shifts the later entries down by one so the remaining set-ups keep their order, then nulls the
// freed last slot; i must be a valid index.
void TakeOut(int32_t i)
{
    for (int32_t j = i; j + 1 < g_camCount; ++j)
        g_camStack[j] = g_camStack[j + 1];
    g_camStack[--g_camCount] = nullptr;
}

// An empty name stands in for a missing set-up or owner, so the log calls always get a string.
const char* OwnerName(const CZCamController* cam) { return cam && cam->owner ? cam->owner->name : ""; }

} // namespace

int32_t CamStackCount() { return g_camCount; }

CZCamController* CamStackEntry(int32_t i) { return i >= 0 && i < g_camCount ? g_camStack[i] : nullptr; }

void ClearCamStack()
{
    for (auto& e : g_camStack)
        e = nullptr;
    g_camCount = 0;
    // A forced set-up went with its scene; the next scene switches again.
    g_CamForce = 0;
}

void SetupCam(CZCamController* cam)
{
    // A set-up that is already on the stack is left where it is, so re-entering a box whose set-up
    // lies below another does not bring it back to the top.
    if (!cam || StackIndex(cam) >= 0)
        return;
    if (g_camCount >= kCamStackSize) {
        WriteLogParams("Camera stack full (%d set-ups): cam %s refused", kCamStackSize, OwnerName(cam));
        return;
    }
    g_camStack[g_camCount++] = cam;
    WriteLogParams("Setup new cam %s", OwnerName(cam));
    ApplyTopCam();
}

void RemoveCam(CZCamController* cam)
{
    const int32_t i = StackIndex(cam);
    if (i < 0)
        return;
    WriteLogParams("Remove cam %s", OwnerName(cam));
    TakeOut(i);
    ApplyTopCam();
}

void ApplyTopCam()
{
    CZGameObject* camObj = g_Scene ? g_Scene->CamObject() : nullptr;
    if (!camObj)
        return;
    // A null wc means the camera object's controller is not a watch camera, in which case only the
    // fov and the bone poses are changed.
    auto* wc = dynamic_cast<CZWatchCameraController*>(camObj->controller);
    if (g_camCount > 0) {
        const CZCamController* top = g_camStack[g_camCount - 1];
        g_Renderer.camera.fov = top->fov;
        if (wc) {
            wc->mode = top->mode;
            wc->snap = 1;
            wc->distance = top->distance;
        }
        const vec3_t zero(0.0f, 0.0f, 0.0f);
        // Each mode sets only its own bones. Free and fixed-rotation modes place bone 1 at 200 or
        // 400 along z; fixed view zeroes bone 1 so that bone 0 alone carries the set-up's position
        // and rotation.
        switch (top->mode) {
        case WATCH_FREE:
            camObj->SetBonePosition(1, vec3_t(0.0f, 0.0f, 200.0f));
            break;
        case WATCH_FIXED_POSITION:
            camObj->SetBonePosition(0, top->cam_position);
            break;
        case WATCH_FIXED_ROTATION:
            camObj->SetBoneRotation(1, zero);
            camObj->SetBoneRotation(0, top->cam_rotation);
            camObj->SetBonePosition(1, vec3_t(0.0f, 0.0f, 400.0f));
            break;
        case WATCH_FIXED_VIEW:
            camObj->SetBonePosition(1, zero);
            camObj->SetBoneRotation(1, zero);
            camObj->SetBoneRotation(0, top->cam_rotation);
            camObj->SetBonePosition(0, top->cam_position);
            break;
        default:
            break;
        }
    } else {
        WriteLog("return to no cam");
        if (wc) {
            wc->mode = WATCH_FREE;
            wc->snap = 1;
        }
        camObj->SetBonePosition(1, vec3_t(0.0f, 0.0f, 200.0f));
    }
    // The camera settles in this very frame.
    if (wc) {
        // The message is zero-filled, so every field except the id is 0 when the watch camera
        // handles it.
        message m{};
        m.message_id = EM_TIME;
        wc->HandleMessage(&m);
    }
}

// There is no ApplyTopCam here, so the camera keeps the deleted set-up's pose until the next
// SetupCam or RemoveCam.
CZCamController::~CZCamController()
{
    const int32_t i = StackIndex(this);
    if (i >= 0)
        TakeOut(i);
}

// Only the set-up's configuration is copied; hero and inside start at their defaults in the copy.
CZController* CZCamController::Clone() const
{
    auto* c = new CZCamController;
    c->cam_position = cam_position;
    c->cam_rotation = cam_rotation;
    c->mode = mode;
    c->fov = fov;
    c->distance = distance;
    return c;
}

// The nine values are transferred in a fixed order with no count or tag, so reordering them breaks
// data already written.
void CZCamController::Serialize(SerialStream* stream)
{
    if (!stream)
        return;
    stream->TransferDword(&cam_position.x);
    stream->TransferDword(&cam_position.y);
    stream->TransferDword(&cam_position.z);
    stream->TransferDword(&cam_rotation.x);
    stream->TransferDword(&cam_rotation.y);
    stream->TransferDword(&cam_rotation.z);
    stream->TransferDword(&mode);
    stream->TransferDword(&fov);
    stream->TransferDword(&distance);
}

int32_t CZCamController::VolumeTest() const
{
    // Returns 1, the straddling result, when the hero or the owner has no bone, so EM_TIME then
    // neither pushes nor removes the set-up.
    const CZGameObject* h = ResolveGameObject(hero);
    if (!h || h->bone_count < 1 || !owner || owner->bone_count < 1)
        return 1;
    const CZBone& hb = h->bones[0];
    // p is the centre of the hero's box in world space, its rotated centre plus the translation. q
    // moves it into the owner's bone-0 space, so the sphere test is made against the unrotated box
    // given by center and bbox.
    const vec3_t p = hb.matrix.Mat4RotateVector(hb.center) + vec3_t(hb.matrix.m[12], hb.matrix.m[13], hb.matrix.m[14]);
    const CZBone& b = owner->bones[0];
    const vec3_t q = b.matrix.Mat4InverseTransformPoint(p);
    return ClassifySphereInBox(q, kCamSwitchHeroRadius, b.center, b.bbox);
}

void CZCamController::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        owner->CreateTimer(0, -1);
        // The hero is looked up by name only once, at creation. If it is gone later,
        // ResolveGameObject fails and EM_TIME does nothing.
        hero = HandleOf(g_Scene ? g_Scene->FindObjectByName("hero") : nullptr);
        break;
    case EM_TIME: {
        if (!g_Scene || g_CamForce)
            break;
        const CZGameObject* cam = g_Scene->CamObject();
        // Switching happens only while the scene's camera object is named "camera" and the hero
        // still resolves.
        if (!cam || std::strcmp(cam->name, "camera") != 0 || !ResolveGameObject(hero))
            break;
        const int32_t r = VolumeTest();
        if (r == 2) {
            SetupCam(this);
            inside = 1;
        } else if (r == 0) {
            RemoveCam(this);
            inside = 0;
        }
        break;
    }
    case EM_NOTIFY:
        if (m->lparam == CAM_NOTIFY_SETUP) {
            SetupCam(this);
            // The force flag is set even when SetupCam does nothing because the set-up is already
            // on the stack.
            g_CamForce = 1;
        } else if (m->lparam == CAM_NOTIFY_REMOVE) {
            RemoveCam(this);
            g_CamForce = 0;
        }
        break;
    default:
        break;
    }
}

CZController* MakeCamController(CZGameObject* owner, const char* scriptName)
{
    // The check refuses objects without bone 0 because VolumeTest reads owner->bones[0].
    if (!owner || owner->bone_count < 1) {
        WriteLogParams("%s: camera controller %s needs an object with bone 0, refused",
                       owner ? owner->name : "(null)", scriptName ? scriptName : "");
        return nullptr;
    }
    return new CZCamController;
}
