#pragma once
// The character body: the one point mass with which the player's mover walks,
// jumps and falls. The physics world steps it first in each physics step; it
// publishes an interpolated position for drawing.
//
// This holds its vertical control, integration and damping; its collision
// with the level's triangles is not built yet (the world then runs it as a
// free point).

#include "core/maths.h"
#include "duravo/physics/point_body.h"

#include <cstdint>

class CZCharacterBody {
public:
    explicit CZCharacterBody(const vec3_t& at, int32_t radiusUnits = 30) : point(at, 1.0f), radius(radiusUnits)
    {
        head = at + vec3_t(0, 0, 80);
        interpolated = at;
    }

    // The vertical control and the Verlet step of one physics step.
    void Move();
    // One physics step: unsupported, Move, horizontal damping by 1.2, the
    // interpolated position, the landing value cleared.
    void Step();
    // position x f + previous x (1 - f), f the world's fraction.
    void RefreshInterpolated();
    // The world's damping after the solver passes (by 1.1), then the
    // interpolated position; the jump request is cleared.
    void EndStep();

    CZPhysPoint point;
    int32_t radius = 30;
    int32_t landing = 0;
    vec3_t interpolated;
    uint8_t floor_contact = 0;
    uint8_t grounded = 0;
    uint8_t wall_contact = 0;
    uint8_t jump_requested = 0;
    uint8_t crouched = 0;
    uint8_t crouched_before = 0;
    uint8_t unsupported = 0;
    vec3_t head;
    vec3_t gather_point;
};
