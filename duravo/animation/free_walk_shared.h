#pragma once

// Small pieces the walking animation's update and its steering share.
#include "core/maths.h"

#include <cmath>

namespace free_walk_detail {

// The largest slope the target height takes (beyond it the height would
// leave for infinity).
constexpr float kMaxSlope = 0.99f;

// t reduced by whole cycles of `len` (t itself when below one cycle).
inline float ReduceCycles(float t, float len)
{
    if (t >= len)
        t = std::fmod(t, len);
    return t;
}

inline quat_t HeadingRotation(float degrees)
{
    quat_t q;
    q.QuatSetEulerDeg(0.0f, 0.0f, degrees);
    return q;
}

// An angle difference brought into -180..180 by one turn at most.
inline float WrapOnce(float d)
{
    if (d > 180.0f)
        d -= 360.0f;
    else if (d < -180.0f)
        d += 360.0f;
    return d;
}

} // namespace free_walk_detail
