#pragma once
// `_watch_camera`: the third-person follow camera. The object becomes the
// scene's camera object and its two-bone rig (bone 0 the pivot, bone 1 the
// eye along the pivot's z axis) follows the object named "hero" every game
// tick. The mode, set by the `_cam_` set-ups, chooses free following (1),
// a fixed place turning towards the hero (2), a fixed turn at a set distance
// (16) or a fixed view (32).

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"

class CZAniLink;

enum : int32_t {
    WATCH_FREE = 1,
    WATCH_FIXED_POSITION = 2,
    WATCH_FIXED_ROTATION = 16,
    WATCH_FIXED_VIEW = 32,
};

class CZWatchCameraController : public CZController {
public:
    CZWatchCameraController();

    void HandleMessage(message* m) override;
    // A fresh controller with the initial values; nothing is copied.
    CZController* Clone() const override { return new CZWatchCameraController; }
    void Serialize(SerialStream*) override {}

    // One game tick of the rig (what EM_TIME does when it may run).
    void FrameUpdate();
    // The pivot's smoothed approach to p over `frameMs` milliseconds.
    void FollowPoint(const vec3_t& p, float frameMs);

    int32_t mode = WATCH_FREE;
    // The hero is held by handle; its walking animation is looked up again
    // each tick, so neither can dangle.
    handle_t hero = kNullHandle;
    float target_distance = 200.0f;
    float current_distance = 200.0f;
    float distance = 200.0f;
    uint8_t snap = 1;
    vec3_t follow_point;
    // Far enough in the past that no shake runs until one is started.
    int32_t shake_start = 0;

private:
};

// The first animation of class 2 (the free walk) in the object's chain.
CZAniLink* FindWalkAnimation(CZGameObject* object);
// Euler angles in radians of the look-at frame from eye towards target with
// up (0, 0, 1), written as a view matrix.
vec3_t LookAtAngles(const vec3_t& eye, const vec3_t& target);

// The factory's maker; an object without bones 0 and 1 is refused (logged).
CZController* MakeWatchCameraController(CZGameObject* owner, const char* scriptName);
