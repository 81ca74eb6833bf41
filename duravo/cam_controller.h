#pragma once
// `_cam_...`: fixed camera set-ups placed in a level as box volumes. When
// the hero is fully inside a box its set-up goes on top of the global camera
// stack and is applied to the scene's camera object (the `_watch_camera`
// rig); when the hero is fully outside, it is taken off and the set-up
// below it, or the free follow camera, takes over. EM_NOTIFY 200 forces a
// set-up, 201 releases it.

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"

enum : int32_t {
    CAM_NOTIFY_SETUP = 200,
    CAM_NOTIFY_REMOVE = 201,
};

constexpr int kCamStackSize = 10;

class CZCamController : public CZController {
public:
    // Leaves the camera stack, so the stack never holds a deleted set-up.
    ~CZCamController() override;

    void HandleMessage(message* m) override;
    CZController* Clone() const override;
    // cam_position x y z, cam_rotation x y z, mode, fov, distance: nine
    // 4-byte values.
    void Serialize(SerialStream* stream) override;

    // The hero against the box: 0 fully outside, 1 straddling, 2 inside.
    int32_t VolumeTest() const;

    vec3_t cam_position;
    vec3_t cam_rotation;
    handle_t hero = kNullHandle;
    uint8_t inside = 0;
    int32_t mode = 1;
    float fov = 55.0f; // the camera record's default until the level sets one
    float distance = 200.0f;
};

// The radius of the sphere round the hero that a camera-switch box tests
// (ClassifySphereInBox: 0 outside, 1 touching, 2 inside).
constexpr float kCamSwitchHeroRadius = 15.0f;

// The global camera stack.
void SetupCam(CZCamController* cam);
void RemoveCam(CZCamController* cam);
void ApplyTopCam();
int32_t CamStackCount();
CZCamController* CamStackEntry(int32_t i);
extern int32_t g_CamForce;
// Empties the stack (the scene's unload) and clears the force flag.
void ClearCamStack();

// The factory's maker; an object without bone 0 is refused (logged).
CZController* MakeCamController(CZGameObject* owner, const char* scriptName);
