// The layered walking animation's per-frame update: layer steps, events,
// transition completion, the layer mix into the bones, root motion in fixed
// sub-steps, turning, height and slope bias, and the events it posts. The
// state requests and setters are in free_walk_requests.cpp.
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

using namespace free_walk_detail;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kFrame = 1.0f / kFreeWalkFrameRate;
// Root motion sub-steps one frame may take; beyond them the integrator
// catches up with the layer at once.
constexpr int kMaxIntegratorSteps = 10000;
// Cycles one event scan may cover.
constexpr float kMaxScanCycles = 1000.0f;

// The parts of a record its flags name, into its bone.
void WriteBone(CZBone& b, const FreeWalkChannel& c)
{
    if (c.flags & 1)
        b.position = c.translation;
    if (c.flags & 2)
        b.rotation = c.rotation;
    if (c.flags & 4)
        b.scale = c.scale;
}

} // namespace

void FreeWalkMix(FreeWalkChannel& a, const FreeWalkChannel& b)
{
    const float total = a.weight + b.weight;
    const float k = total != 0.0f ? a.weight / total : 1.0f;
    a.weight = total;
    if (b.flags & 1)
        a.translation = (a.flags & 1) ? a.translation * k + b.translation * (1.0f - k) : b.translation;
    if (b.flags & 2)
        a.rotation = (a.flags & 2) ? QuatSlerp(k, a.rotation, b.rotation) : b.rotation;
    if (b.flags & 4)
        a.scale = (a.flags & 4) ? a.scale * k + b.scale * (1.0f - k) : b.scale;
}

// ---- sampling -----------------------------------------------------------------------

float CZFreeWalkAnimation::StateLength(const FreeWalkState* s) const
{
    const BCZAniSequence* seq =
        s && !s->animations.empty() ? g_SequenceCache.Get(s->animations.front().sequence) : nullptr;
    // Without a sequence, or with one shorter than a frame, a state lasts a
    // frame: the cycle arithmetic never divides by nothing.
    if (!seq || !(seq->length >= kFrame) || !std::isfinite(seq->length))
        return kFrame;
    return seq->length;
}

void CZFreeWalkAnimation::SampleState(const FreeWalkState* s, int32_t id, float t, FreeWalkChannel& out) const
{
    out.flags = 0;
    if (!s)
        return;
    bool first = true;
    for (const FreeWalkStateAnimation& a : s->animations) {
        // Further animations of a state take part by their weight (0 as
        // read); the first always does.
        if (!first && !(a.weight > 0.0f))
            continue;
        const BCZAniSequence* seq = g_SequenceCache.Get(a.sequence);
        if (!seq) {
            first = false;
            continue;
        }
        // The channel id is the sequence's channel index (a sequence's
        // channel i animates bone i); one the sequence lacks is logged and
        // samples nothing.
        AniSample sample;
        sample.flags = 0;
        seq->Sample(id, t, sample, true);
        FreeWalkChannel b;
        b.flags = sample.flags;
        b.translation = sample.translation;
        b.rotation = sample.rotation;
        b.scale = sample.scale;
        b.weight = a.weight;
        if (first) {
            out.flags = b.flags;
            out.translation = b.translation;
            out.rotation = b.rotation;
            out.scale = b.scale;
            out.weight = b.weight;
            first = false;
        } else {
            FreeWalkMix(out, b);
        }
    }
}

vec3_t CZFreeWalkAnimation::StateDelta(const FreeWalkState* s, float tNew, float tOld) const
{
    vec3_t d;
    if (!s || s->animations.empty())
        return d;
    if (const BCZAniSequence* seq = g_SequenceCache.Get(s->animations.front().sequence))
        seq->GetTranslationDelta(driven_chanel, tNew, tOld, d);
    return d;
}

// ---- messages -------------------------------------------------------------------------

void CZFreeWalkAnimation::Post(const FreeWalkLayer& layer, handle_t target, int32_t lparam, int32_t left)
{
    if (!g_Scene || target == kNullHandle)
        return;
    message m = MakeMessage(target, EN_ANIMATION, lparam, layer.current);
    m.i[1] = layer.index;
    m.i[2] = int32_t(Handle());
    m.i[3] = left;
    g_Scene->PostMessage(m);
}

void CZFreeWalkAnimation::FireEvents(FreeWalkLayer& layer, float a, float b)
{
    // A scan that ends where it starts or before (in a blend, the current
    // state's events stop at the blend's start) fires nothing: every time
    // it could fire lies before its end and at or after its start.
    if (!(b > a))
        return;
    const FreeWalkState* s = layer.State(layer.current);
    if (!s)
        return;
    const float len = StateLength(s);
    // Whole cycles before the scan's start (none for a start within the
    // first cycle, where the quotient is below 1 and no division is needed).
    const float x = a + layer.current_offset;
    const float k = x >= 0.0f && x < len ? 0.0f : std::trunc(x / len);
    float a1 = x - k * len;
    float b1 = b + layer.current_offset - k * len;
    if (!std::isfinite(a1) || !std::isfinite(b1))
        return;
    if (b1 - a1 > 1.0f) {
        WriteLogParams("startframetime %f", double(a1));
        WriteLogParams("endframetime %f", double(b1));
    }
    // A scan of more cycles than this (a clock that jumped hours) fires the
    // last of them only. (A scan within one cycle length is not.)
    if (b1 - a1 > len && (b1 - a1) / len > kMaxScanCycles) {
        const float skip = std::floor((b1 - a1) / len - kMaxScanCycles) * len;
        a1 += skip;
    }
    const float first = a1 > len ? std::floor(a1 / len - 1.0f) * len : 0.0f;
    for (const FreeWalkEvent& e : s->events) {
        // Ids of 100 and more go to the event object, the others to the
        // notify object.
        const handle_t target = e.event_id >= 100 ? layer.event_object : layer.notify;
        for (float c = first; c + e.time < b1; c += len)
            if (c + e.time >= a1)
                Post(layer, target, e.event_id, 0);
    }
    for (float c = first; c < b1; c += len)
        if (c > a1)
            Post(layer, layer.notify, 2, 0);
}

// ---- the update ----------------------------------------------------------------------------

bool CZFreeWalkAnimation::AdvanceLayer(FreeWalkLayer& l, float frameMs)
{
    if (l.states.empty())
        return false;
    float dt = frameMs * l.time_scale / 1000.0f;
    if (!std::isfinite(dt))
        dt = 0.0f;
    l.blend_factor = 1.0f;
    if (l.time == -1.0f) {
        l.time = 0.0f;
        dt = 0.0f;
    } else {
        l.time += dt;
    }
    if (l.Pending() == -1 || l.time < l.blend_start)
        FireEvents(l, l.time - dt, l.time);
    else if (l.time > l.blend_start)
        FireEvents(l, l.time - dt, l.blend_start);

    if (l.Pending() != -1 && l.time > l.blend_start) {
        if (l.time < l.blend_end) {
            l.blend_factor = (l.blend_end - l.time) / (l.blend_end - l.blend_start);
        } else {
            const int32_t left = l.current;
            l.current = l.Pending();
            l.current_offset = l.pending_offset;
            l.pending_offset = 0.0f;
            l.running.to_id = -1;
            l.running.inplace = 0;
            l.chosen = nullptr;
            FireEvents(l, l.blend_end, l.time);
            l.blend_start = l.blend_end = 0.0f;
            Post(l, l.notify, 1, left);
            if (const FreeWalkState* s = l.State(l.current); s && s->force_transaction != -1)
                LayerRequest(l, s->force_transaction);
        }
    }
    return true;
}

void CZFreeWalkAnimation::SampleLayer(FreeWalkLayer& l)
{
    // Each channel takes the current state's sample; during a blend the
    // pending state's sample is mixed in by the blend factor.
    const float w = l.blend_factor;
    const FreeWalkState* cur = l.State(l.current);
    const FreeWalkState* pend = l.State(l.Pending());
    const float t1 = l.time + l.current_offset, t2 = l.time + l.pending_offset;
    for (FreeWalkChannel& ch : l.channels) {
        FreeWalkChannel a;
        SampleState(cur, ch.id, t1, a);
        ch.flags = a.flags;
        ch.translation = a.translation;
        ch.rotation = a.rotation;
        ch.scale = a.scale;
        if (w == 1.0f)
            continue;
        FreeWalkChannel b;
        SampleState(pend, ch.id, t2, b);
        ch.weight = w;
        b.weight = 1.0f - w;
        FreeWalkMix(ch, b);
    }
}

void CZFreeWalkAnimation::Apply(uint32_t stamp)
{
    if (int64_t(stamp) == last_stamp)
        return;
    last_stamp = int64_t(stamp);
    Step(float(g_FrameDelta));
}

void CZFreeWalkAnimation::Integrate(FreeWalkLayer& dl, float step)
{
    previous_root = root;
    const float now = integrator_time + dl.current_offset;
    vec3_t d = StateDelta(dl.State(dl.current), now, now - step);
    root_delta = d;
    mat4_t m;
    heading_rotation.QuatToMatrix(m);
    d = m.Mat4RotateVector(d);
    if (dl.Pending() != -1 && dl.blend_start < integrator_time && integrator_time < dl.blend_end) {
        const float pnow = integrator_time + dl.pending_offset;
        vec3_t d2 = StateDelta(dl.State(dl.Pending()), pnow, pnow - step);
        root_delta2 = d2;
        transition_heading_rotation.QuatToMatrix(m);
        d2 = m.Mat4RotateVector(d2);
        const float f = (dl.blend_end - integrator_time) / (dl.blend_end - dl.blend_start);
        d = d2 * (1.0f - f) + d * f;
    }
    // A wrap of the sequence is no motion.
    if (!(d.Len() <= 1000.0f))
        d = vec3_t();
    root.translation += vec3_t(d.x * root_scale.x, d.y * root_scale.y, d.z * root_scale.z);
}

void CZFreeWalkAnimation::Step(float frameMs)
{
    FreeWalkLayer* dl = GetLayer(driven_layer);
    int32_t P = -1;
    float H = heading;
    if (dl) {
        P = dl->current;
        const FreeWalkState* ps = dl->State(P);
        H = dl->running.inplace == 0 ? heading + (ps ? ps->delta_forward : 0.0f) : inplace_heading;
    }

    // The layers in order into the accumulator, a record per bone: the
    // first record of a bone is copied, every later one mixed in.
    FreeWalkChannel acc[kFreeWalkChannels];
    bool filled[kFreeWalkChannels] = {};
    for (FreeWalkLayer& l : layers) {
        if (l.weight == 0.0f)
            continue;
        if (AdvanceLayer(l, frameMs))
            SampleLayer(l);
        for (FreeWalkChannel& ch : l.channels) {
            ch.weight = l.weight;
            const int32_t id = ch.id;
            if (id < 0 || id >= kFreeWalkChannels)
                continue;
            if (!filled[id]) {
                acc[id] = ch;
                filled[id] = true;
            } else {
                FreeWalkMix(acc[id], ch);
            }
        }
    }

    CZPosition* const pos = owner ? owner->AsPosition() : nullptr;
    if (!pos)
        return;
    for (int32_t i = 0; i < pos->bone_count && i < kFreeWalkChannels; ++i)
        if (filled[i])
            WriteBone(pos->bones[i], acc[i]);

    if (driven_chanel == -1 || !dl || !pos->IsBone(driven_chanel))
        return;
    CZBone& root_bone = pos->bones[driven_chanel];
    root.translation = root_bone.position;
    root_scale = root_bone.scale;
    if (dl->current != P) {
        heading = H;
        heading_rotation = HeadingRotation(H);
    }
    if (dl->Pending() != -1)
        transition_heading_rotation = HeadingRotation(H);

    if (integrator_time == -1.0f)
        integrator_time = 0.0f;
    for (int n = 0; dl->time > integrator_time; ++n) {
        const float remaining = dl->time - integrator_time;
        const float step = remaining < integrator_step ? remaining : integrator_step;
        const float before = integrator_time;
        integrator_current_step = step;
        integrator_time += step;
        // A clock too large for the step to show, or a frame of hours:
        // the integrator catches up at once.
        if (integrator_time == before || n >= kMaxIntegratorSteps) {
            integrator_time = dl->time;
            break;
        }
        Integrate(*dl, step);
    }

    FreeWalkChannel s0;
    SampleState(dl->State(dl->current), driven_chanel, integrator_time + dl->current_offset, s0);
    quat_t R;
    heading_rotation.QuatMultiply(R, s0.rotation);
    if (dl->Pending() != -1 && dl->blend_start < integrator_time && integrator_time < dl->blend_end) {
        const float f = (integrator_time - dl->blend_start) / (dl->blend_end - dl->blend_start);
        FreeWalkChannel s2;
        SampleState(dl->State(dl->Pending()), driven_chanel, integrator_time + dl->pending_offset, s2);
        // The two rotations mixed with weights 1 - f and f.
        quat_t b;
        transition_heading_rotation.QuatMultiply(b, s2.rotation);
        const float wa = 1.0f - f;
        const float total = wa + f;
        R = QuatSlerp(total != 0.0f ? wa / total : 1.0f, R, b);
    }

    // Turning towards the target heading.
    if (heading != target_heading) {
        heading = WrapOnce(heading);
        for (const FreeWalkCanAddRotate& r : can_add_rotate) {
            if (r.state_id != dl->current)
                continue;
            float s = frameMs * r.max_speed * 0.001f;
            const float diff = target_heading - heading;
            float d = std::fabs(diff);
            if (d > 180.0f)
                d = 360.0f - d;
            if (d >= s) {
                if (diff < 0.0f)
                    s = -s;
                if (std::fabs(diff) >= 180.0f)
                    s = -s;
                heading += s;
            } else {
                heading = target_heading;
            }
        }
        heading_rotation = HeadingRotation(heading);
    }

    // Height: the body settles towards the target height.
    const float rootZ = s0.translation.z * root_scale.x;
    if (height == -1000000.0f) {
        height = root.translation.z - rootZ;
        target_height = height;
    }
    if (height != target_height) {
        const float a = frameMs * 0.09f;
        const float m = std::max(std::fabs(vertical_speed), a);
        if (std::fabs(height - target_height) < m) {
            height = target_height;
            vertical_speed = 0.0f;
        } else {
            vertical_speed += target_height - height < 0.0f ? -a : a;
            height += vertical_speed;
        }
    }
    root.translation.z = rootZ + height;
    root_bone.position = root.translation;

    // The up vector (the ground normal, set by controllers) and its smoothed
    // follower.
    const float g = std::min(frameMs * 0.01f, 1.0f);
    if (up.Len() > 0.0f)
        up.normalize();
    vec3_t smoothed = up * g + smoothed_up * (1.0f - g);
    if (smoothed.Len() > 0.0f)
        smoothed_up = smoothed.normalize();
    root_bone.rotation = R;

    // Slope along the heading, and the bones that lean with it.
    const float ha = (heading - 90.0f) / 180.0f * kPi;
    slope = std::cos(ha) * smoothed_up.x + std::sin(ha) * smoothed_up.y;
    if (!std::isfinite(slope))
        slope = 0.0f;
    if (bias_modifiers.empty())
        return;
    const float A = std::asin(std::clamp(slope, -1.0f, 1.0f)) * 180.0f / kPi;
    for (const FreeWalkBiasModifier& bm : bias_modifiers) {
        if (!pos->IsBone(bm.bone_id))
            continue;
        quat_t q;
        if (slope > 0.0f)
            q.QuatSetEulerDeg(-A * bm.x_up, -A * bm.y_up, -A * bm.z_up);
        else
            q.QuatSetEulerDeg(-A * bm.x_down, -A * bm.y_down, -A * bm.z_down);
        CZBone& b = pos->bones[bm.bone_id];
        quat_t r;
        b.rotation.QuatMultiply(r, q);
        b.rotation = r;
    }
}
