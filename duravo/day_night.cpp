/*
 * Blends the day-night samples at a given hour and pushes the result into the sun light, the
 * view's clear colour, the scene's ambient colour and the renderer's fog colour. The hour is first
 * reduced to the 24-hour circle; BlendDayNight then finds the nearest samples behind and ahead of
 * it and weights them by distance.
 */
#include "duravo/day_night.h"

#include "duravo/position.h"
#include "duravo/render_links.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"
#include "render/lights.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <cmath>

void Lerp4(const float* a, float w, const float* b, float* out)
{
    // The weight w goes to a and 1 - w to b, so w = 1 gives a exactly.
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] * w + b[i] * (1.0f - w);
}

float ReduceHour(float hour)
{
    // Whole 1/1024ths of an hour, reduced modulo 24 hours. Computed in double
    // so that a huge hour cannot overflow an integer.
    const double ticks = std::trunc(double(hour) * 1024.0);
    if (!std::isfinite(ticks))
        return 0.0f;
    // Hour 25.5 gives 26112 ticks, fmod leaves 1536, and the result is 1.5. Hour -1 gives -1024
    // ticks and stays -1.
    return float(std::fmod(ticks, 24576.0) / 1024.0);
}

bool BlendDayNight(float hour, const DayNightSample* samples, int32_t count, DayNightBlend& out)
{
    if (!samples || count <= 0)
        return false;
    int32_t prev = 0, next = 0;
    // 10000 exceeds any distance on the circle, so the first sample always takes both slots.
    float prevBack = 10000.0f, nextAhead = 10000.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float t = samples[i].time;
        float back, ahead;
        // For hour 9, a sample at 6 is 3 back and 21 ahead, and a sample at 18 is 15 back and 9
        // ahead. A sample exactly at the hour is 0 ahead and 24 back.
        if (t < hour) {
            back = hour - t;
            ahead = 24.0f - back;
        } else {
            ahead = t - hour;
            back = 24.0f - ahead;
        }
        // The comparisons are strict, so among equally near samples the earlier one in the table
        // stays.
        if (back < prevBack) {
            prevBack = back;
            prev = i;
        }
        if (ahead < nextAhead) {
            nextAhead = ahead;
            next = i;
        }
    }
    // Both distances 0 can only come from sample times outside 0..24; the
    // next sample is then taken as it is rather than dividing by zero.
    const float span = prevBack + nextAhead;
    // Continuing the example, the span is 3 + 9 = 12 and w = 9/12 = 0.75, so the 6 o'clock sample
    // weighs three times as much. When the hour lands exactly on a sample, w is 0 and that sample
    // is used alone.
    const float w = span > 0.0f ? nextAhead / span : 0.0f;
    const DayNightSample& a = samples[prev];
    const DayNightSample& b = samples[next];
    Lerp4(a.sky_color, w, b.sky_color, out.sky_color);
    Lerp4(a.ambient_color, w, b.ambient_color, out.ambient_color);
    Lerp4(a.sun_color, w, b.sun_color, out.sun_color);
    Lerp4(a.fog_color, w, b.fog_color, out.fog_color);
    for (int i = 0; i < 3; ++i)
        out.sun_direction[i] = a.sun_direction[i] * w + b.sun_direction[i] * (1.0f - w);
    return true;
}

void CAMERA_SetHour(CZRenderer* renderer, float hour)
{
    DayNightBlend blend;
    if (!BlendDayNight(ReduceHour(hour), g_DayNightSamples, g_DayNightSampleCount, blend))
        return;

    CZRenderView* view = CZRenderView::Current();
    CZLightLink* sun = view && view->globalLight.light ? AsLightLink(ResolveLink(view->globalLight.handle)) : nullptr;
    // The handle is resolved again and compared with the view's pointer, so a light that has been
    // freed or replaced is not written.
    if (sun && static_cast<CZRenderLight*>(sun) == view->globalLight.light) {
        for (int i = 0; i < 4; ++i)
            sun->color[i] = blend.sun_color[i];
        CZPosition* owner = sun->parent ? sun->parent->AsPosition() : nullptr;
        if (owner && owner->bone_count > 0 && owner->bones)
            owner->bones[0].rotation.QuatFromEulerDeg(blend.sun_direction[0], blend.sun_direction[1],
                                                      blend.sun_direction[2]);
    }
    if (view)
        for (int i = 0; i < 4; ++i)
            view->clearColor[i] = blend.sky_color[i];
    if (g_Scene) {
        for (int i = 0; i < 4; ++i)
            g_Scene->ambient_color[i] = blend.ambient_color[i];
        // GL gets the scene's own array when a scene exists, and the blend's values otherwise.
        g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, g_Scene->ambient_color);
    } else {
        g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, blend.ambient_color);
    }
    if (renderer)
        for (int i = 0; i < 4; ++i)
            renderer->fogColor[i] = blend.fog_color[i];
}
