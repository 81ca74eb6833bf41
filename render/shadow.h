#pragma once
// The geometry of the sun's projected shadow (drawn by the scene when the
// main view asks for it, see render/render_scene.h): the shadow casters in
// view are drawn from the sun into the shadow view's target, where they
// leave alpha above the grounds; the grounds are then drawn again in the
// main view with that image projected onto them, darkening them.

#include "core/maths.h"

#include <cstdint>

// At most this many grounds take the shadow.
constexpr int32_t kMaxShadowGrounds = 16;
// Half the side of the square the shadow covers around its centre.
constexpr float kShadowBoxSize = 4000.0f;

// The shadow image is taken along the sunlight from below the grounds: the
// eye stands kShadowBoxSize beyond the centre in the direction the light
// travels and looks back at it, so that casters above a ground lie behind
// it in depth. The up vector of that look-at: the direction turned 90
// degrees about the y axis, or another axis when that is parallel to it.
vec3_t ShadowUpVector(const vec3_t& lightTravel);

// The texture matrix that takes world positions into the shadow image:
// bias (0.5 scale and offset) x ortho x look-at.
mat4_t ShadowTextureMatrix(const mat4_t& ortho, const mat4_t& lookAt);
