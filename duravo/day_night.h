#pragma once
// The time of day. The samples of the `day_night_setup` element of
// "shader_setup.xml" (g_DayNightSamples, read with the shader setups) give
// the sky, ambient, sun and fog colours and the sun's direction at some hours
// of the day; setting the hour blends the two samples around it (wrapping
// past midnight) and applies the result to the current view, the scene and
// the renderer.

#include "render/shader_setup.h"

#include <cstdint>

class CZRenderer;

// What the samples give at one hour.
struct DayNightBlend {
    float sky_color[4];
    float ambient_color[4];
    float sun_color[4];
    float fog_color[4];
    float sun_direction[3]; // Euler angles in degrees
};

// out[i] = a[i] * w + b[i] * (1 - w), four components.
void Lerp4(const float* a, float w, const float* b, float* out);

// The hour reduced modulo 24 with a resolution of 1/1024 hour; the result
// keeps the sign of the hour (-1 stays -1, which the blend treats as 23). A
// hour that is not a finite number gives 0.
float ReduceHour(float hour);

// Blends the samples around `hour` (already reduced) into `out`: the previous
// sample is the nearest at or before the hour going backwards, the next the
// nearest at or after it going forwards, both around the 24-hour circle; of
// equally near samples the first in the table wins. False (out untouched)
// without samples.
bool BlendDayNight(float hour, const DayNightSample* samples, int32_t count, DayNightBlend& out);

// CAMERA.SetHour: blends the day-night samples at the hour and applies them:
// the colour and direction of the current view's global light (the sun) when
// it has one, the view's clear colour (the sky), the scene's ambient colour
// (also given to GL) and the renderer's fog colour.
void CAMERA_SetHour(CZRenderer* renderer, float hour);
