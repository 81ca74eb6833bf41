#include "render/shadow.h"

#include <algorithm>
#include <cmath>

vec3_t ShadowUpVector(const vec3_t& d)
{
    vec3_t up(d.z, d.y, -d.x);
    vec3_t side = up.Cross(d);
    if (side.Len() < 1e-3f * std::max(d.Len(), 1e-6f)) {
        // Light along the y axis: the turn leaves it where it was.
        up = std::fabs(d.x) < 0.9f ? vec3_t(1.0f, 0.0f, 0.0f) : vec3_t(0.0f, 0.0f, 1.0f);
    }
    return up;
}

mat4_t ShadowTextureMatrix(const mat4_t& ortho, const mat4_t& lookAt)
{
    mat4_t t;
    t.Mat4Translate(0.5f, 0.5f, 0.5f);
    t.MatrixSetScale(0.5f, 0.5f, 0.5f);
    t.Mat4MultiplyAssign(ortho);
    t.Mat4MultiplyAssign(lookAt);
    return t;
}
