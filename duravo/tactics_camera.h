#pragma once
// `_tactics_camera`: the strategy camera of the global map and the arenas.
// A two-bone rig (bone 0 the pivot on the ground, bone 1 the eye behind and
// above it) that the player scrolls with the arrow keys or the screen edges,
// zooms with the wheel and turns with MOUSE2 held. Game code flies it to a
// point with SCENE.SetCameraFocusPoint. It stays inside the walkable area of
// the arena grid and the script box `camera_box_center` / `camera_box_size`,
// and its height follows the "ground" objects under the eye.

#include "core/maths.h"
#include "duravo/controller.h"

// The per-frame EM_TIME of the tactics camera carries this rparam.
constexpr int32_t kTacticsLoopId = 194356;

// Set whenever the player scrolls the tactics camera (read and cleared by
// game code), and whether the previous frame scrolled.
extern uint8_t g_TacticsCameraMoved;
extern uint8_t g_TacticsCameraScrolled;

// The zoom and tilt limits of one active state.
struct TacticsLimits {
    float zoomMin;
    float zoomMax;
    float tiltBase;
    float tiltDivisor;
    float tiltFloor;
};
TacticsLimits TacticsCameraLimits(int32_t activeState);
// Whether the player may scroll in this active state (not 0, 3, 4, 5, 6, 7).
bool TacticsScrollEnabled(int32_t activeState);
// The ground-follow blend: the pivot's new height from its height, the
// ground height g (hit + 300) and the eye's height h before the step.
float TacticsGroundHeight(float pivotZ, float groundZ, float eyeZ);

class CZTacticsCameraController : public CZController {
public:
    // Takes the screen size and resets the script's camera box.
    CZTacticsCameraController();

    void HandleMessage(message* m) override;
    CZController* Clone() const override { return nullptr; }
    void Serialize(SerialStream*) override {}

    // One frame of the camera (the handler of its own EM_TIME).
    void FrameUpdate();

    int32_t loop_id = kTacticsLoopId;
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    float zoom = 3000.0f;
    float zoom_copy = 3000.0f;
    vec3_t velocity;

private:
    void RefreshRig();
};

// The factory's maker; an object without bones 0 and 1 is refused (logged).
CZController* MakeTacticsCameraController(CZGameObject* owner, const char* scriptName);
// The check every camera controller makes of its object.
bool CameraObjectHasRig(const CZGameObject* owner, const char* scriptName);
