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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

using namespace free_walk_detail;

namespace {

static_assert(offsetof(FreeWalkChannel, rotation) == offsetof(FreeWalkChannel, translation) + sizeof(vec3_t) &&
                  offsetof(CZBone, rotation) == offsetof(CZBone, position) + sizeof(vec3_t),
              "a translation and the rotation after it are copied as one");

constexpr float kPi = 3.1415927f;
constexpr float kFrame = 1.0f / kFreeWalkFrameRate;
// Root motion sub-steps one frame may take; beyond them the integrator
// catches up with the layer at once.
constexpr int kMaxIntegratorSteps = 10000;
// Cycles one event scan may cover.
constexpr float kMaxScanCycles = 1000.0f;

// The channel index of bone `id` in a sequence (channel i usually animates
// bone i), -1 when it has none.
int32_t ChannelOf(const BCZAniSequence& seq, int32_t id)
{
    if (id >= 0 && id < seq.channel_count && seq.channels[size_t(id)].bone_id == uint32_t(id))
        return id;
    for (int32_t c = 0; c < seq.channel_count; ++c)
        if (seq.channels[size_t(c)].bone_id == uint32_t(id))
            return c;
    return -1;
}

// Bitwise equality (a cache of a function of x serves x itself only: -0
// and 0 give other results, NaN none).
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// t reduced into the cycle of a sequence, as its Wrap does. Past a few
// cycles Wrap takes a remainder, which is slow; instead the reduction follows
// from the last one made for the same use (its times move a frame at a time):
// with t0 = r0 + n * length exactly and t within a factor of two of t0,
// t - t0 is exact (both lie in one binade or next to it), and when
// r0 + (t - t0) falls within (0, length) it is t's remainder, which a float
// holds exactly, so the sum is not rounded either. Else Wrap reduces t.
inline __attribute__((always_inline)) float Reduced(const BCZAniSequence& seq, float t, FreeWalkWrapMemo& memo)
{
    if (!(t >= seq.length * 8.0f))
        return seq.Wrap(t);
    uint32_t length, at;
    std::memcpy(&length, &seq.length, 4);
    std::memcpy(&at, &t, 4);
    if (memo.length == length) {
        if (memo.time == at)
            return memo.reduced;
        float t0;
        std::memcpy(&t0, &memo.time, 4);
        // (A kept time is at least 8 lengths: positive; the bound keeps its
        // half exact.)
        if (t0 >= 1e-30f && t >= t0 * 0.5f && t <= t0 * 2.0f) {
            const float r = memo.reduced + (t - t0);
            if (r > 0.0f && r < seq.length) {
                memo.time = at;
                memo.reduced = r;
                return r;
            }
        }
    }
    const float r = seq.Wrap(t);
    memo.length = length;
    memo.time = at;
    memo.reduced = r;
    return r;
}

// The sequence of a state when that alone takes part: one animation, or
// further ones all without weight (null otherwise).
const BCZAniSequence* SoleSequence(const FreeWalkState* s)
{
    if (!s || s->animations.empty())
        return nullptr;
    for (size_t i = 1; i < s->animations.size(); ++i)
        if (s->animations[i].weight > 0.0f)
            return nullptr;
    return g_SequenceCache.Get(s->animations.front().sequence);
}

// Samples the sole sequence of state `s` for all of `chs` into out when they
// are consecutive channels of it (false, and nothing sampled, otherwise);
// only the parts the flags name are written.
// Where they lie is found once per sequence record and kept in the state.
// Each update of any animation on this thread has a number of its own: a
// place found for a state within the update serves the rest of it (the
// records and the layer's channels stay as they are within one update).
thread_local uint64_t t_update = 0;

int32_t RunFirst(const FreeWalkState* s, const BCZAniSequence* seq, const std::vector<FreeWalkChannel>& chs)
{
    if (!seq || chs.empty())
        return -1;
    if (s->run_checked == t_update && s->run_sequence == seq && s->run_channels == chs.data())
        return s->run_first;
    const int32_t n = int32_t(chs.size());
    const int32_t held = int32_t(std::min<size_t>(size_t(std::max(seq->channel_count, 0)), seq->channels.size()));
    int32_t c0 = s->run_first;
    // The kept place holds while the record is the same and its ends still
    // animate the layer's first and last bones.
    if (s->run_sequence != seq ||
        (c0 >= 0 && (c0 + n > held || seq->channels[size_t(c0)].bone_id != uint32_t(chs.front().id) ||
                     seq->channels[size_t(c0 + n - 1)].bone_id != uint32_t(chs.back().id)))) {
        c0 = ChannelOf(*seq, chs[0].id);
        for (int32_t i = 1; c0 >= 0 && i < n; ++i)
            if (ChannelOf(*seq, chs[size_t(i)].id) != c0 + i)
                c0 = -1;
        s->run_sequence = seq;
        s->run_first = c0;
    }
    s->run_checked = t_update;
    s->run_channels = chs.data();
    return c0;
}

// With `root` a bone outside the layer: when the sequence animates it just
// before or after the layer's channels, it is sampled in the same call
// (flags and the parts they name), *rootOut points at its sample and
// rootDone is set. `plain` tells
// that every sample of the layer's channels got a translation and a rotation
// only (false also when not known).
bool SampleRun(const FreeWalkState* s, const std::vector<FreeWalkChannel>& chs, float t, AniSample* out, bool& plain,
               int32_t root = -1, const AniSample** rootOut = nullptr, bool* rootDone = nullptr)
{
    plain = false;
    const BCZAniSequence* seq = SoleSequence(s);
    const int32_t c0 = RunFirst(s, seq, chs);
    if (c0 < 0)
        return false;
    // Every channel lies in the sequence: each record gets its flags and
    // the parts they name (the rest is left as it was).
    const int32_t n = int32_t(chs.size());
    plain = seq->AllPlain(c0, n);
    const int32_t held = int32_t(std::min<size_t>(size_t(std::max(seq->channel_count, 0)), seq->channels.size()));
    if (root >= 0 && c0 > 0 && seq->channels[size_t(c0 - 1)].bone_id == uint32_t(root)) {
        // out[-1] is the caller's spare record in front.
        seq->SampleRange(c0 - 1, n + 1, t, out - 1, true);
        *rootOut = out - 1;
        *rootDone = true;
    } else if (root >= 0 && c0 + n < held && seq->channels[size_t(c0 + n)].bone_id == uint32_t(root)) {
        seq->SampleRange(c0, n + 1, t, out, true);
        *rootOut = out + n;
        *rootDone = true;
    } else {
        seq->SampleRange(c0, n, t, out, true);
    }
    return true;
}

// Where the channels of `inner` lie among those of `outer` as a run of the
// same bones in the same order (-1 when they do not).
int32_t SubRun(const std::vector<FreeWalkChannel>& inner, const std::vector<FreeWalkChannel>& outer)
{
    if (inner.empty() || inner.size() > outer.size())
        return -1;
    for (size_t o = 0; o + inner.size() <= outer.size(); ++o) {
        if (outer[o].id != inner[0].id)
            continue;
        size_t i = 1;
        while (i < inner.size() && outer[o + i].id == inner[i].id)
            ++i;
        if (i == inner.size())
            return int32_t(o);
    }
    return -1;
}

// A float that halves exactly: zero, or finite with its half normal (then
// v * 0.5 + v * 0.5 is v, sign and all).
bool Halves(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u &= 0x7fffffffu;
    return u == 0 || (u >= 0x01000000u && u < 0x7f800000u);
}

// True when FreeWalkMix(a, b) leaves a's parts as they are: b holds exactly
// a's flags and the parts they name, the factor is exactly one half, each
// part halves exactly and the rotation blends on the straight path (its
// cosine with itself, taken as the blend takes it, within 0.001 of 1).
bool MixesToItself(const FreeWalkChannel& a, const FreeWalkChannel& b)
{
    if (a.flags != b.flags)
        return false;
    const float total = a.weight + b.weight;
    if (!(total != 0.0f) || a.weight / total != 0.5f)
        return false;
#if defined(__SSE2__)
    if (a.flags == 3) {
        // The usual record: the translation and the rotation, seven floats
        // from byte 4, looked at four at a time (the rotation's x twice).
        const auto at = [](const FreeWalkChannel& c, size_t offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(&c) + offset));
        };
        const __m128i a0 = at(a, offsetof(FreeWalkChannel, translation));
        const __m128i a1 = at(a, offsetof(FreeWalkChannel, rotation));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(a0, at(b, offsetof(FreeWalkChannel, translation))),
                                           _mm_cmpeq_epi32(a1, at(b, offsetof(FreeWalkChannel, rotation))));
        const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
        const auto halves = [&](__m128i v) {
            const __m128i u = _mm_and_si128(v, magnitude);
            return _mm_or_si128(_mm_cmpeq_epi32(u, _mm_setzero_si128()),
                                _mm_and_si128(_mm_cmpgt_epi32(u, _mm_set1_epi32(0x00ffffff)),
                                              _mm_cmplt_epi32(u, _mm_set1_epi32(0x7f800000))));
        };
        if (_mm_movemask_epi8(_mm_and_si128(same, _mm_and_si128(halves(a0), halves(a1)))) != 0xFFFF)
            return false;
        const quat_t& q = a.rotation;
        const float c = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        return !(1.0f - c > 0.001f);
    }
#endif
    if ((a.flags & 1) && (std::memcmp(&a.translation, &b.translation, sizeof(vec3_t)) != 0 ||
                          !Halves(a.translation.x) || !Halves(a.translation.y) || !Halves(a.translation.z)))
        return false;
    if (a.flags & 2) {
        const quat_t& q = a.rotation;
        if (std::memcmp(&q, &b.rotation, sizeof(quat_t)) != 0 || !Halves(q.x) || !Halves(q.y) || !Halves(q.z) ||
            !Halves(q.w))
            return false;
        const float c = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        if (1.0f - c > 0.001f)
            return false;
    }
    if ((a.flags & 4) && (std::memcmp(&a.scale, &b.scale, sizeof(vec3_t)) != 0 || !Halves(a.scale.x) ||
                          !Halves(a.scale.y) || !Halves(a.scale.z)))
        return false;
    return true;
}

// The parts of a record its flags name, into its bone.
inline void WriteBone(CZBone& b, const FreeWalkChannel& c)
{
    if (c.flags == 3) {
        // The usual record: the translation and the rotation lie side by
        // side in both, copied as one.
        std::memcpy(static_cast<void*>(&b.position), &c.translation, sizeof(vec3_t) + sizeof(quat_t));
        return;
    }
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
    if (!s || s->animations.empty())
        return;
    if (s->animations.size() == 1) {
        // The usual state: one sequence, sampled straight into the record.
        const BCZAniSequence* seq = g_SequenceCache.Get(s->animations.front().sequence);
        const int32_t c = seq ? ChannelOf(*seq, id) : -1;
        if (c < 0)
            return;
        AniSample sample;
        seq->Sample(c, t, sample, true);
        out.flags = sample.flags;
        out.translation = sample.translation;
        out.rotation = sample.rotation;
        out.scale = sample.scale;
        out.weight = s->animations.front().weight;
        return;
    }
    bool first = true;
    for (const FreeWalkStateAnimation& a : s->animations) {
        // Further animations of a state take part by their weight (0 as
        // read); the first always does.
        if (!first && !(a.weight > 0.0f))
            continue;
        const BCZAniSequence* seq = g_SequenceCache.Get(a.sequence);
        const int32_t c = seq ? ChannelOf(*seq, id) : -1;
        if (c < 0) {
            first = false;
            continue;
        }
        AniSample sample;
        seq->Sample(c, t, sample, true);
        if (first) {
            out.flags = sample.flags;
            out.translation = sample.translation;
            out.rotation = sample.rotation;
            out.scale = sample.scale;
            out.weight = a.weight;
            first = false;
        } else {
            FreeWalkChannel b;
            b.flags = sample.flags;
            b.translation = sample.translation;
            b.rotation = sample.rotation;
            b.scale = sample.scale;
            b.weight = a.weight;
            FreeWalkMix(out, b);
        }
    }
}

__attribute__((always_inline)) inline float CZFreeWalkAnimation::CycleTime(const FreeWalkState* s, float t,
                                                                         FreeWalkWrapMemo& memo) const
{
    // Reduced once here instead of once for every channel; only when the
    // first animation alone takes part (each animation wraps by its own
    // length).
    if (!s || s->animations.empty())
        return t;
    for (size_t i = 1; i < s->animations.size(); ++i)
        if (s->animations[i].weight > 0.0f)
            return t;
    const BCZAniSequence* seq = g_SequenceCache.Get(s->animations.front().sequence);
    return seq ? Reduced(*seq, t, memo) : t;
}

__attribute__((always_inline)) inline vec3_t CZFreeWalkAnimation::StateDelta(const FreeWalkState* s, float tNew,
                                                                           float tOld, FreeWalkWrapMemo* memos) const
{
    vec3_t d;
    if (!s || s->animations.empty())
        return d;
    const BCZAniSequence* seq = g_SequenceCache.Get(s->animations.front().sequence);
    const int32_t c = seq ? ChannelOf(*seq, driven_chanel) : -1;
    // Times reduced already reduce to themselves.
    if (c >= 0)
        seq->GetTranslationDelta(c, Reduced(*seq, tNew, memos[0]), Reduced(*seq, tOld, memos[1]), d);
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

int32_t CZFreeWalkAnimation::SameSamples(size_t a, size_t b) const
{
    // Both layers play the same sequences at the same times with the same
    // blend, b sampling each in one call: the records of a's bones are b's.
    const FreeWalkLayer& la = layers[a];
    const FreeWalkLayer& lb = layers[b];
    if (!Same(la.blend_factor, lb.blend_factor))
        return -1;
    const auto same = [&](int32_t sa, int32_t sb, float oa, float ob) {
        const FreeWalkState* x = la.State(sa);
        const FreeWalkState* y = lb.State(sb);
        const BCZAniSequence* seq = SoleSequence(y);
        return seq && SoleSequence(x) == seq && Same(la.time + oa, lb.time + ob) && RunFirst(y, seq, lb.channels) >= 0;
    };
    if (!same(la.current, lb.current, la.current_offset, lb.current_offset))
        return -1;
    if (la.blend_factor != 1.0f && !same(la.Pending(), lb.Pending(), la.pending_offset, lb.pending_offset))
        return -1;
    return SubRun(la.channels, lb.channels);
}

void CZFreeWalkAnimation::SampleLayer(FreeWalkLayer& l)
{
    const float w = l.blend_factor;
    const FreeWalkState* cur = l.State(l.current);
    const FreeWalkState* pend = l.State(l.Pending());
    const float t1 = CycleTime(cur, l.time + l.current_offset, l.wraps[0]),
                t2 = CycleTime(pend, l.time + l.pending_offset, l.wraps[1]);
    const size_t n = l.channels.size();
    // The samples of both states, made in one call for a state of one
    // sequence whose channels follow the layer's, channel by channel
    // otherwise.
    static thread_local std::vector<AniSample> run1, run2;
    static thread_local std::vector<quat_t> from, to, blended;
    // A spare record in front of and behind the samples (the driven root
    // sampled alongside).
    if (run1.size() < n + 2) {
        run1.resize(n + 2);
        run2.resize(n + 2);
        from.resize(n);
        to.resize(n);
        blended.resize(n);
    }
    AniSample* const s1 = run1.data() + 1;
    AniSample* const s2 = run2.data() + 1;
    // The driven layer samples the root bone alongside where it can.
    const bool driven = driven_chanel >= 0 && GetLayer(driven_layer) == &l &&
                        std::none_of(l.channels.begin(), l.channels.end(),
                                     [&](const FreeWalkChannel& c) { return c.id == driven_chanel; });
    // True when sampled in one call: then only the parts the flags name
    // are written, and the rest stand for the records' defaults.
    bool plainRun[2] = {false, false};
    const auto sampleAll = [&](const FreeWalkState* s, float t, AniSample* out, int slot)
                               __attribute__((always_inline)) {
        m_rootKept[slot] = false;
        const AniSample* sampled = nullptr;
        if (SampleRun(s, l.channels, t, out, plainRun[slot], driven ? driven_chanel : -1, &sampled,
                      &m_rootKept[slot])) {
            if (m_rootKept[slot]) {
                // As SampleState gives it.
                const AniSample& root = *sampled;
                FreeWalkChannel& r = m_rootSample[slot];
                if (root.flags == 3) {
                    // The flags, the translation and the rotation lie alike
                    // in both records.
                    static_assert(offsetof(AniSample, scale) == offsetof(FreeWalkChannel, scale) &&
                                      offsetof(AniSample, rotation) == offsetof(FreeWalkChannel, rotation),
                                  "a sample's first 32 bytes are a record's");
                    std::memcpy(static_cast<void*>(&r), &root, offsetof(AniSample, scale));
                    r.scale = vec3_t(1.0f, 1.0f, 1.0f);
                } else {
                    r.flags = root.flags;
                    r.translation = (root.flags & 1) ? root.translation : vec3_t();
                    r.rotation = (root.flags & 2) ? root.rotation : quat_t();
                    r.scale = (root.flags & 4) ? root.scale : vec3_t(1.0f, 1.0f, 1.0f);
                }
                r.weight = s->animations.front().weight;
                m_rootState[slot] = s;
                m_rootTime[slot] = t;
            }
            return true;
        }
        for (size_t i = 0; i < n; ++i) {
            FreeWalkChannel sample;
            SampleState(s, l.channels[i].id, t, sample);
            out[i].flags = sample.flags;
            out[i].translation = sample.translation;
            out[i].rotation = sample.rotation;
            out[i].scale = sample.scale;
        }
        return false;
    };
    const bool whole = sampleAll(cur, t1, s1, 0);
    const auto translation = [whole](const AniSample& a) { return whole && !(a.flags & 1) ? vec3_t() : a.translation; };
    const auto rotation = [whole](const AniSample& a) { return whole && !(a.flags & 2) ? quat_t() : a.rotation; };
    const auto scale = [whole](const AniSample& a) {
        return whole && !(a.flags & 4) ? vec3_t(1.0f, 1.0f, 1.0f) : a.scale;
    };
    FreeWalkChannel* const chs = l.channels.data();
    if (w == 1.0f) {
        for (size_t i = 0; i < n; ++i) {
            const AniSample& a = s1[i];
            FreeWalkChannel& ch = chs[i];
            ch.flags = a.flags;
            ch.translation = translation(a);
            ch.rotation = rotation(a);
            ch.scale = scale(a);
        }
        return;
    }
    // The blend toward the pending state, by FreeWalkMix's rule with the
    // current state weighing w and the pending one 1 - w: the rotations
    // both states have are blended together (one factor for the whole
    // layer), the rest channel by channel.
    sampleAll(pend, t2, s2, 1);
    const float total = w + (1.0f - w);
    const float k = total != 0.0f ? w / total : 1.0f;
    const float rest = 1.0f - k;
    quat_t* const q1 = from.data();
    quat_t* const q2 = to.data();
    quat_t* const q = blended.data();
    // The usual layer: every channel of both samples has a translation and
    // a rotation alone.
    // (Known without a look at the samples when both came from runs of
    // such channels.)
    bool plain = whole;
    if (plain && !(plainRun[0] && plainRun[1])) {
        uint32_t other = 0;
        for (size_t i = 0; i < n; ++i)
            other |= (s1[i].flags ^ 3u) | (s2[i].flags ^ 3u);
        plain = other == 0;
    }
    if (plain) {
        // The rotations are blended where the samples lie, straight into
        // the records.
        QuatSlerpStrided(k, &s1[0].rotation, sizeof(AniSample), &s2[0].rotation, sizeof(AniSample), &chs[0].rotation,
                         sizeof(FreeWalkChannel), int32_t(n));
#if defined(__SSE2__)
        // The flags and the translation as one row of four (the flags' lane
        // kept out of the arithmetic), the scale and the weight as another.
        static_assert(offsetof(AniSample, translation) == 4 && offsetof(FreeWalkChannel, translation) == 4 &&
                          offsetof(FreeWalkChannel, scale) == 32 && offsetof(FreeWalkChannel, weight) == 44,
                      "the flags and the translation, the scale and the weight lie side by side");
        const __m128 translationLanes = _mm_castsi128_ps(_mm_set_epi32(-1, -1, -1, 0));
        const __m128 flags = _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, 3));
        const __m128 k4 = _mm_set1_ps(k), rest4 = _mm_set1_ps(rest);
        const __m128 tail = _mm_set_ps(total, 1.0f, 1.0f, 1.0f);
        for (size_t i = 0; i < n; ++i) {
            const __m128 a = _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&s1[i])), translationLanes);
            const __m128 b = _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&s2[i])), translationLanes);
            const __m128 t = _mm_add_ps(_mm_mul_ps(a, k4), _mm_mul_ps(b, rest4));
            float* const row = reinterpret_cast<float*>(&chs[i]);
            _mm_storeu_ps(row, _mm_or_ps(_mm_and_ps(t, translationLanes), flags));
            _mm_storeu_ps(row + 8, tail);
        }
#else
        const vec3_t one(1.0f, 1.0f, 1.0f);
        for (size_t i = 0; i < n; ++i) {
            FreeWalkChannel& ch = chs[i];
            ch.flags = 3;
            ch.weight = total;
            ch.translation = s1[i].translation * k + s2[i].translation * rest;
            ch.scale = one;
        }
#endif
        return;
    }
    size_t m = 0;
    for (size_t i = 0; i < n; ++i)
        if (s1[i].flags & s2[i].flags & 2) {
            q2[m] = s1[i].rotation;
            q1[m++] = s2[i].rotation;
        }
    QuatSlerpMany(k, q2, q1, q, int32_t(m));
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        const AniSample& a = s1[i];
        const AniSample& b = s2[i];
        FreeWalkChannel& ch = chs[i];
        ch.flags = a.flags;
        ch.weight = total;
        const vec3_t at = translation(a);
        const vec3_t as = scale(a);
        // (Only the parts the pending sample's flags name are read.)
        if (b.flags & 1)
            ch.translation = (a.flags & 1) ? at * k + b.translation * rest : b.translation;
        else
            ch.translation = at;
        if (b.flags & 2)
            ch.rotation = (a.flags & 2) ? q[j++] : b.rotation;
        else
            ch.rotation = rotation(a);
        if (b.flags & 4)
            ch.scale = (a.flags & 4) ? as * k + b.scale * rest : b.scale;
        else
            ch.scale = as;
    }
}

void CZFreeWalkAnimation::Apply(uint32_t stamp)
{
    if (int64_t(stamp) == last_stamp)
        return;
    last_stamp = int64_t(stamp);
    Step(float(g_FrameDelta));
}

const FreeWalkChannel& CZFreeWalkAnimation::RootSample(const FreeWalkState* s, float t, int slot,
                                                       FreeWalkChannel& spare) const
{
    // The driven layer sampled the root at this very time of this state.
    if (!m_rootKept[slot] || m_rootState[slot] != s || !Same(m_rootTime[slot], t)) {
        SampleState(s, driven_chanel, t, spare);
        return spare;
    }
    return m_rootSample[slot];
}

const mat4_t& CZFreeWalkAnimation::RotationMatrix(const quat_t& q, int slot)
{
    if (!m_matrixKept[slot] || std::memcmp(&m_matrixOf[slot], &q, sizeof q) != 0) {
        q.QuatToMatrix(m_matrix[slot]);
        m_matrixOf[slot] = q;
        m_matrixKept[slot] = true;
    }
    return m_matrix[slot];
}

void CZFreeWalkAnimation::Integrate(FreeWalkLayer& dl, float step)
{
    previous_root = root;
    const float now = integrator_time + dl.current_offset;
    vec3_t d = StateDelta(dl.State(dl.current), now, now - step, m_rootWraps);
    root_delta = d;
    d = RotationMatrix(heading_rotation, 0).Mat4RotateVector(d);
    if (dl.Pending() != -1 && dl.blend_start < integrator_time && integrator_time < dl.blend_end) {
        const float pnow = integrator_time + dl.pending_offset;
        vec3_t d2 = StateDelta(dl.State(dl.Pending()), pnow, pnow - step, m_rootWraps + 2);
        root_delta2 = d2;
        d2 = RotationMatrix(transition_heading_rotation, 1).Mat4RotateVector(d2);
        const float f = (dl.blend_end - integrator_time) / (dl.blend_end - dl.blend_start);
        d = d2 * (1.0f - f) + d * f;
    }
    // A wrap of the sequence is no motion. (A length whose square is well
    // below 1000^2 needs no root.)
    const float square = float(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (!(square < 999000.0f) && !(d.Len() <= 1000.0f))
        d = vec3_t();
    root.translation += vec3_t(d.x * root_scale.x, d.y * root_scale.y, d.z * root_scale.z);
}

void CZFreeWalkAnimation::Step(float frameMs)
{
    ++t_update;
    FreeWalkLayer* dl = GetLayer(driven_layer);
    int32_t P = -1;
    float H = heading;
    if (dl) {
        P = dl->current;
        const FreeWalkState* ps = dl->State(P);
        H = dl->running.inplace == 0 ? heading + (ps ? ps->delta_forward : 0.0f) : inplace_heading;
    }

    // The accumulator: a bone one layer alone animates is taken from that
    // layer's record, one that several layers animate from a record mixed
    // here (in layer order, by FreeWalkMix's rule). Which bones this call
    // filled is kept a byte a bone (a bit set would make each bone wait for
    // the previous one's store).
    static thread_local FreeWalkChannel acc[kFreeWalkChannels];
    const FreeWalkChannel* from[kFreeWalkChannels];
    uint8_t filled[kFreeWalkChannels];
    std::memset(filled, 0, sizeof filled);
    static thread_local std::vector<int32_t> mixed;
    static thread_local std::vector<quat_t> q1, q2, q;
    static thread_local std::vector<float> factors;
    // Layers step first (times, events, transitions), then sample: a layer
    // whose bones another layer of more bones (or an earlier one of as
    // many) samples alike takes its records from that layer.
    const size_t count = layers.size();
    m_rootKept[0] = m_rootKept[1] = false;
    // (On the stack for the usual few layers.)
    constexpr size_t kFewLayers = 16;
    uint8_t stepBuffer[kFewLayers];
    int32_t hostBuffer[kFewLayers], atBuffer[kFewLayers];
    static thread_local std::vector<uint8_t> manySteps;
    static thread_local std::vector<int32_t> manyHosts, manyAts;
    uint8_t* stepped = stepBuffer;
    int32_t* host = hostBuffer;
    int32_t* at = atBuffer;
    if (count > kFewLayers) {
        manySteps.resize(count);
        manyHosts.resize(count);
        manyAts.resize(count);
        stepped = manySteps.data();
        host = manyHosts.data();
        at = manyAts.data();
    }
    std::fill_n(stepped, count, uint8_t(0));
    std::fill_n(host, count, -1);
    std::fill_n(at, count, -1);
    for (size_t i = 0; i < count; ++i)
        if (layers[i].weight != 0.0f)
            stepped[i] = AdvanceLayer(layers[i], frameMs) ? 2 : 1;
    for (size_t i = 0; i < count; ++i) {
        if (stepped[i] != 2)
            continue;
        for (size_t h = 0; h < count && host[i] < 0; ++h) {
            if (h == i || stepped[h] != 2)
                continue;
            const size_t ni = layers[i].channels.size(), nh = layers[h].channels.size();
            if (nh < ni || (nh == ni && h > i))
                continue;
            if (const int32_t o = SameSamples(i, h); o >= 0) {
                host[i] = int32_t(h);
                at[i] = o;
            }
        }
    }
    // A host hosted in turn hands on its own host (the bones run inside it
    // too).
    for (size_t i = 0; i < count; ++i)
        for (int guard = 0; host[i] >= 0 && host[size_t(host[i])] >= 0 && guard < 64; ++guard) {
            at[i] += at[size_t(host[i])];
            host[i] = host[size_t(host[i])];
        }
    for (size_t i = 0; i < count; ++i)
        if (stepped[i] == 2 && host[i] < 0)
            SampleLayer(layers[i]);
    for (size_t i = 0; i < count; ++i)
        if (host[i] >= 0) {
            const FreeWalkChannel* src = layers[size_t(host[i])].channels.data() + at[i];
            std::copy(src, src + layers[i].channels.size(), layers[i].channels.data());
        }

    // A bone is written from the first record that fills it, and once more
    // from its mix at the end when a later layer mixes into it otherwise
    // than to the same record.
    CZPosition* const pos = owner ? owner->AsPosition() : nullptr;
    const int32_t bones = pos ? std::min(pos->bone_count, kFreeWalkChannels) : 0;
    CZBone* const boneArray = pos ? pos->bones : nullptr;
    int32_t remixed[kFreeWalkChannels];
    int32_t remixes = 0;
    for (size_t li = 0; li < count; ++li) {
        if (!stepped[li])
            continue;
        FreeWalkLayer& l = layers[li];
        mixed.clear();
        uint64_t waiting[(kFreeWalkChannels + 63) / 64] = {};
        const float weight = l.weight;
        FreeWalkChannel* const end = l.channels.data() + l.channels.size();
        for (FreeWalkChannel* c = l.channels.data(); c != end; ++c) {
            FreeWalkChannel& ch = *c;
            ch.weight = weight;
            const int32_t id = ch.id;
            if (!filled[id]) {
                from[id] = &ch;
                filled[id] = 1;
                if (id < bones)
                    WriteBone(boneArray[id], ch);
                continue;
            }
            // A record mixed with its own copy by half (the usual case: a
            // layer whose samples another layer of the same weight made)
            // stays as it is; only its weight grows. A bone this layer
            // already waits to mix into goes in order below. (The record
            // is looked at where it lies, before its copy into the
            // accumulator: read back at once, the copy would stall.)
            const uint64_t bit = uint64_t(1) << (id & 63);
            const bool itself = !(waiting[id >> 6] & bit) && MixesToItself(*from[id], ch);
            if (from[id] != &acc[id]) {
                acc[id] = *from[id];
                from[id] = &acc[id];
            }
            if (itself) {
                acc[id].weight += ch.weight;
                continue;
            }
            waiting[id >> 6] |= bit;
            mixed.push_back(int32_t(&ch - l.channels.data()));
            if (filled[id] == 1) {
                filled[id] = 2;
                remixed[remixes++] = id;
            }
        }
        if (mixed.empty())
            continue;
        // The rotations both records have are blended together when they
        // share one factor (the usual case: every bone so far from one
        // layer), each as FreeWalkMix would.
        const size_t n = mixed.size();
        if (q.size() < n) {
            q1.resize(n);
            q2.resize(n);
            q.resize(n);
            factors.resize(n);
        }
        float* const factor = factors.data();
        bool shared = true;
        float k0 = 0.0f;
        size_t m = 0;
        // A bone twice in the layer mixes into its own mix: one by one.
        uint64_t seen[(kFreeWalkChannels + 63) / 64] = {};
        for (size_t i = 0; i < n; ++i) {
            const FreeWalkChannel& b = l.channels[size_t(mixed[i])];
            if ((seen[b.id >> 6] >> (b.id & 63)) & 1u)
                shared = false;
            seen[b.id >> 6] |= uint64_t(1) << (b.id & 63);
            const FreeWalkChannel& a = acc[b.id];
            const float total = a.weight + b.weight;
            const float k = total != 0.0f ? a.weight / total : 1.0f;
            factor[i] = k;
            if (i == 0)
                k0 = k;
            shared &= Same(k, k0);
            if ((a.flags & 2) && (b.flags & 2)) {
                q2[m] = a.rotation;
                q1[m++] = b.rotation;
            }
        }
        if (shared)
            QuatSlerpMany(k0, q2.data(), q1.data(), q.data(), int32_t(m));
        size_t j = 0;
        for (size_t i = 0; i < n; ++i) {
            const FreeWalkChannel& b = l.channels[size_t(mixed[i])];
            FreeWalkChannel& a = acc[b.id];
            if (!shared) {
                FreeWalkMix(a, b);
                continue;
            }
            // FreeWalkMix with the rotation blended above (and the factor
            // found there).
            const float k = factor[i];
            a.weight = a.weight + b.weight;
            if (b.flags & 1)
                a.translation = (a.flags & 1) ? a.translation * k + b.translation * (1.0f - k) : b.translation;
            if (b.flags & 2)
                a.rotation = (a.flags & 2) ? q[j++] : b.rotation;
            if (b.flags & 4)
                a.scale = (a.flags & 4) ? a.scale * k + b.scale * (1.0f - k) : b.scale;
        }
    }

    if (!pos)
        return;
    for (int32_t r = 0; r < remixes; ++r)
        if (remixed[r] < bones)
            WriteBone(boneArray[remixed[r]], acc[remixed[r]]);

    if (driven_chanel == -1 || !dl || !pos->IsBone(driven_chanel))
        return;
    CZBone& root_bone = pos->bones[driven_chanel];
    root.translation = root_bone.position;
    root_scale = root_bone.scale;
    if (dl->current != P) {
        heading = H;
        heading_rotation = HeadingRotation(H);
    }
    if (dl->Pending() != -1 && !Same(H, m_transitionHeading)) {
        transition_heading_rotation = HeadingRotation(H);
        m_transitionHeading = H;
    }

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

    FreeWalkChannel spare0;
    const FreeWalkState* cs = dl->State(dl->current);
    // Caught up with the layer (the usual case: the last sub-step ends at
    // its time), the root's cycle time is the one the layer sampled it at.
    const bool caughtUp = Same(integrator_time, dl->time);
    const auto cycleTime = [&](const FreeWalkState* s, float offset, int slot, FreeWalkWrapMemo& memo) {
        if (caughtUp && m_rootKept[slot] && m_rootState[slot] == s)
            return m_rootTime[slot];
        return CycleTime(s, integrator_time + offset, memo);
    };
    const FreeWalkChannel& s0 = RootSample(cs, cycleTime(cs, dl->current_offset, 0, m_rootWraps[0]), 0, spare0);
    quat_t R;
    heading_rotation.QuatMultiply(R, s0.rotation);
    if (dl->Pending() != -1 && dl->blend_start < integrator_time && integrator_time < dl->blend_end) {
        const float f = (integrator_time - dl->blend_start) / (dl->blend_end - dl->blend_start);
        const FreeWalkState* ps = dl->State(dl->Pending());
        FreeWalkChannel spare2;
        const FreeWalkChannel& s2 = RootSample(ps, cycleTime(ps, dl->pending_offset, 1, m_rootWraps[2]), 1, spare2);
        // FreeWalkMix of two rotations weighing 1 - f and f.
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
    // Both settle within a few frames; once they have, the same inputs give
    // the results kept from the last frame.
    const float g = std::min(frameMs * 0.01f, 1.0f);
    const float upIn[7] = {up.x, up.y, up.z, smoothed_up.x, smoothed_up.y, smoothed_up.z, g};
    if (m_upKept && std::memcmp(upIn, m_upIn, sizeof upIn) == 0) {
        up = m_upOut[0];
        smoothed_up = m_upOut[1];
    } else {
        if (up.Len() > 0.0f)
            up.normalize();
        vec3_t smoothed = up * g + smoothed_up * (1.0f - g);
        if (smoothed.Len() > 0.0f)
            smoothed_up = smoothed.normalize();
        std::memcpy(m_upIn, upIn, sizeof upIn);
        m_upOut[0] = up;
        m_upOut[1] = smoothed_up;
        m_upKept = true;
    }
    root_bone.rotation = R;

    // Slope along the heading, and the bones that lean with it.
    if (!Same(heading, m_slopeHeading)) {
        const float ha = (heading - 90.0f) / 180.0f * kPi;
        m_slopeCos = std::cos(ha);
        m_slopeSin = std::sin(ha);
        m_slopeHeading = heading;
    }
    slope = m_slopeCos * smoothed_up.x + m_slopeSin * smoothed_up.y;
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
