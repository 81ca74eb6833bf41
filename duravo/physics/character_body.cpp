#include "duravo/physics/character_body.h"

#include "duravo/physics/physics_world.h"

void CZCharacterBody::Move()
{
    CZPhysPoint& p = point;
    if (grounded) {
        if (jump_requested)
            p.acceleration.z = 200.0f;
        // Tested after the jump, so it wins.
        if (crouched && unsupported)
            p.acceleration.z = -40.0f;
        p.previous.z = p.position.z;
    } else if (jump_requested) {
        p.acceleration.z = 230.0f;
        p.previous.z = p.position.z;
    } else {
        p.acceleration.z -= 24.0f;
    }
    IntegratePoint(p);
    p.acceleration = vec3_t();
    head = p.position + vec3_t(0, 0, 80);
    floor_contact = grounded = wall_contact = 0;
}

void CZCharacterBody::Step()
{
    unsupported = 1;
    Move();
    CZPhysPoint& p = point;
    const float z = p.position.z;
    p.position = p.previous + (p.position - p.previous) * (1.0f / 1.2f);
    p.position.z = z;
    RefreshInterpolated();
    landing = 0;
}

void CZCharacterBody::RefreshInterpolated()
{
    const float f = g_PhysicsFraction;
    interpolated = point.position * f + point.previous * (1.0f - f);
}

void CZCharacterBody::EndStep()
{
    CZPhysPoint& p = point;
    const float z = p.position.z;
    p.position = p.previous + (p.position - p.previous) * (1.0f / 1.1f);
    p.position.z = z;
    RefreshInterpolated();
    jump_requested = 0;
}
