// The layered walking animation's steering: the state requests and the
// setters with which controllers and scripts steer it.
#include "duravo/animation/free_walk_animation.h"
#include "duravo/animation/free_walk_shared.h"

#include "core/log.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/message.h"
#include "duravo/position.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace free_walk_detail;

// ---- state requests -------------------------------------------------------------------

int32_t CZFreeWalkAnimation::LayerRequest(FreeWalkLayer& l, int32_t s)
{
    // The current state is checked before the state's existence, so asking for the running state
    // answers 2 even when no transition leads to it.
    if (s == l.current)
        return 2;
    const FreeWalkState* target = l.State(s);
    if (!target)
        return 0;
    // The first transition in table order that fits both ends wins; -1 on either end is a
    // wildcard, so a wildcard entry listed early hides later specific ones.
    const FreeWalkTransition* tr = nullptr;
    for (const FreeWalkTransition& t : l.transitions)
        if ((t.from_id == l.current || t.from_id == -1) && (t.to_id == s || t.to_id == -1)) {
            tr = &t;
            break;
        }
    if (!tr)
        return 0;
    // A repeated request for the pending target answers 1 without recomputing the blend window.
    if (s == l.Pending())
        return 1;
    // While the layer's time lies strictly inside the scheduled blend window, the request is
    // refused with 3.
    if (l.time > l.blend_start && l.time < l.blend_end)
        return 3;
    l.running.from_id = l.current;
    l.running.inplace = tr->inplace;
    // An in-place change records the target in from_id and leaves to_id untouched, so this layer
    // schedules no blend. The heading at this moment is kept in inplace_heading.
    if (tr->inplace) {
        // The owner's controller carries out an in-place change.
        l.running.duration = tr->duration;
        l.running.from_id = s;
        inplace_heading = heading;
        return 1;
    }
    l.running.to_id = s;

    // c is the position in the current cycle in frames, F its whole frame and L the cycle in whole
    // frames. For example, a 1 s cycle at 0.5 s gives c = 15, F = 15 and L = 30.
    const float len = StateLength(l.State(l.current));
    float c = ReduceCycles(l.time + l.current_offset, len) * kFreeWalkFrameRate;
    if (c < 0.0f || !std::isfinite(c))
        c = 0.0f;
    const int64_t F = int64_t(c);
    const int64_t L = std::max<int64_t>(1, int64_t(std::floor(len * kFreeWalkFrameRate)));
    int64_t best = 100000000;
    const FreeWalkAllowedFrames* chosen = nullptr;
    // With F = 15 and L = 30, an entry at 20 waits 5, one at 10 waits 10 + 30 - 15 = 25, and -1
    // waits 0. The entry with the smallest wait is chosen, and the earlier entry wins a tie.
    for (const FreeWalkAllowedFrames& e : tr->allowed) {
        const int64_t f = e.from;
        int64_t wait;
        if (f == -1) {
            wait = 0;
        } else if (f == 10000) {
            // The end-of-cycle entry starts early enough to finish the blend by the last frame.
            // With duration 6 and F = 15 this is 30 - 15 - 7 = 8. With F = 28 it is -5, which
            // becomes 25 after one whole cycle is added.
            wait = L - F - tr->duration - 1;
            if (wait < 0)
                wait += L * ((-wait + L - 1) / L);
        } else if (f <= F) {
            wait = f + L - F;
        } else {
            wait = f - F;
        }
        if (wait < best) {
            best = wait;
            chosen = &e;
        }
    }
    if (!chosen)
        return 0; // the pending target stays: the next layer step completes it
    l.chosen = chosen;
    // The blend start rewinds to the start of frame F and then moves forward by the chosen wait.
    // For example, time 0.5 with wait 5 gives 0.5 + 5/30.
    l.blend_start = l.time - (c - float(F)) / kFreeWalkFrameRate + float(best) / kFreeWalkFrameRate;
    l.blend_end = l.blend_start + float(tr->duration) / kFreeWalkFrameRate;
    const float slen = StateLength(target);
    // The offset makes the target state reach frame `to` at blend_start, and whole target cycles
    // keep it non-negative. For example, `to` = 6 (0.2 s) against a reduced start of 0.5 in a 1 s
    // cycle gives -0.3 + 1 = 0.7.
    float offset = float(chosen->to) / kFreeWalkFrameRate - ReduceCycles(l.blend_start, slen);
    if (offset < 0.0f)
        offset += slen * std::ceil(-offset / slen);
    l.pending_offset = offset;
    return 1;
}

int32_t CZFreeWalkAnimation::RequestState(int32_t layer, int32_t state)
{
    FreeWalkLayer* l = GetLayer(layer);
    return l ? LayerRequest(*l, state) : -1;
}

int32_t CZFreeWalkAnimation::RequestStateAtFrame(int32_t layer, int32_t state, int32_t frame, int32_t blendFrames)
{
    FreeWalkLayer* l = GetLayer(layer);
    if (!l)
        return -1;
    if (state == l->current)
        return 2;
    const FreeWalkState* s = l->State(state);
    if (!s)
        return 0;
    const float len = StateLength(s);
    // A frame equal to the cycle's length is accepted. The blend starts at once, and this path
    // consults no transition table and no allowed frames.
    if (frame < 0 || float(frame) / kFreeWalkFrameRate > len)
        return 4;
    l->blend_start = l->time;
    // A negative blend length counts as 0 frames.
    l->blend_end = l->blend_start + float(std::max(0, blendFrames)) / kFreeWalkFrameRate;
    l->running.from_id = l->current;
    l->running.to_id = state;
    l->pending_offset = float(frame) / kFreeWalkFrameRate - ReduceCycles(l->blend_start, len);
    return 1;
}

int32_t CZFreeWalkAnimation::GetCurrentState(int32_t layer) const
{
    return layer >= 0 && size_t(layer) < layers.size() ? layers[size_t(layer)].current : -1;
}

FreeWalkLayer* CZFreeWalkAnimation::GetLayer(int32_t layer)
{
    return layer >= 0 && size_t(layer) < layers.size() ? &layers[size_t(layer)] : nullptr;
}

// ---- setters ----------------------------------------------------------------------------

void CZFreeWalkAnimation::SetTargetForward(const vec3_t& dir)
{
    vec3_t d = dir;
    if (!std::isfinite(d.x) || !std::isfinite(d.y))
        return;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // No direction: the target stays.
    if (len == 0.0f) {
        if (!(m_forwardLogged & 1))
            WriteLog("FreeWalkAnimation: a direction without x and y keeps the target heading");
        m_forwardLogged |= 1;
        return;
    }
    // Controllers hand in raw move vectors; asin wants a unit one.
    if (len > 1.0f) {
        if (!(m_forwardLogged & 2))
            WriteLogParams("FreeWalkAnimation: a direction of length %f is made unit", double(len));
        m_forwardLogged |= 2;
        d.x /= len;
        d.y /= len;
    }
    // asin of x, in degrees, with a positive y mirrored to 180 minus that angle. So (1,0) gives
    // 90, (0,1) gives 180 and (0,-1) gives 0. A direction shorter than 1 is used as it stands.
    float target = std::asin(std::clamp(d.x, -1.0f, 1.0f)) * 57.295776f;
    if (d.y > 0.0f)
        target = 180.0f - target;
    target_heading = WrapOnce(target);
    // Before the first Apply the heading jumps straight to the target, so no turn is played at the
    // start.
    if (last_stamp == -1) {
        heading = target_heading;
        heading_rotation = HeadingRotation(heading);
    }
}

void CZFreeWalkAnimation::SetTargetHeading(float degrees)
{
    if (!std::isfinite(degrees))
        return;
    // fmod shrinks very large angles so the wrapping loops below take only a few turns. The result
    // lies in -180..180.
    if (std::fabs(degrees) > 1e6f)
        degrees = std::fmod(degrees, 360.0f);
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees < -180.0f)
        degrees += 360.0f;
    target_heading = degrees;
    if (last_stamp == -1) {
        heading = target_heading;
        heading_rotation = HeadingRotation(heading);
    }
}

void CZFreeWalkAnimation::SetTargetHeight(float h, handle_t eventObject)
{
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    const float z = pos && pos->bone_count > 0 ? pos->bones[0].position.z : 0.0f;
    float s = slope;
    // The negated test also catches NaN. A NaN slope is taken as 0, and any other slope steeper
    // than kMaxSlope is clamped with its sign kept.
    if (!(std::fabs(s) <= kMaxSlope)) {
        if (!m_slopeClampLogged) {
            WriteLogParams("FreeWalkAnimation: slope %f taken as %f for the target height", double(s),
                           double(std::isfinite(s) ? std::copysign(kMaxSlope, s) : 0.0f));
            m_slopeClampLogged = true;
        }
        s = std::isfinite(s) ? std::copysign(kMaxSlope, s) : 0.0f;
    }
    if (std::isfinite(h)) {
        const float d = std::fabs(z - h);
        // The gap between the first bone and the ground is stretched by 1/sqrt(1 - s²). For
        // example, z = 10, h = 0 and s = 0.6 give 10/0.8 - 10 = 2.5, while a flat slope gives h.
        target_height = d / std::sqrt(1.0f - s * s) + h - d;
    }
    // The event objects are replaced even when h is not finite and the target height stays.
    for (FreeWalkLayer& l : layers)
        l.event_object = eventObject;
}

void CZFreeWalkAnimation::SetLayerTimeScale(int32_t layer, float scale)
{
    if (FreeWalkLayer* l = GetLayer(layer))
        l->time_scale = scale;
}

void CZFreeWalkAnimation::SetLayerWeight(int32_t layer, float weight)
{
    if (FreeWalkLayer* l = GetLayer(layer))
        l->weight = weight;
}

void CZFreeWalkAnimation::SetNotifyObj(handle_t object)
{
    for (FreeWalkLayer& l : layers)
        l.notify = object;
}

void CZFreeWalkAnimation::SwitchMainLayer(int32_t layer)
{
    FreeWalkLayer* to = GetLayer(layer);
    if (!to)
        return;
    if (const FreeWalkLayer* from = GetLayer(main_layer); from && from != to) {
        // The new main layer takes over the old one's time and running transition, so the cycle
        // and any pending change carry on.
        to->time = from->time;
        to->running = from->running;
        // An allowed-frames entry belongs to its own layer's table.
        to->chosen = nullptr;
    }
    main_layer = layer;
    // The driven layer follows the main layer only when a driven layer is set.
    if (driven_layer != -1)
        driven_layer = layer;
}
