#include "duravo/animation/ani_sequence.h"

#include "core/log.h"
#include "core/vfs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_ANI_WIDE 1
#include <immintrin.h>
#endif
#endif

CZResourceCache<BCZAniSequence> g_SequenceCache("Animation", LoadEza);

namespace {

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32(const uint8_t* p)
{
    const uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool Refuse(const char* name, const char* why)
{
    WriteLogParams("ERROR: Animation file %s refused: %s", name, why);
    return false;
}

vec3_t Vec(const float* k) { return vec3_t(k[0], k[1], k[2]); }
quat_t Quat(const float* k) { return quat_t(k[0], k[1], k[2], k[3]); }
vec3_t Lerp(const vec3_t& a, const vec3_t& b, float f) { return a * (1.0f - f) + b * f; }

} // namespace

bool ReadWholeFile(const char* name, std::vector<uint8_t>& out)
{
    out.clear();
    CZFile file;
    if (!name || !file.FindSource(name))
        return false;
    file.Open(name);
    if (!file.IsOpen())
        return false;
    out.resize(file.GetSize());
    const size_t got = out.empty() ? 0 : file.Read(out.data(), out.size());
    out.resize(got);
    file.Close();
    return true;
}

bool LoadEza(BCZAniSequence& record, const char* name)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) {
        WriteLogParams("ERROR: Failed to find animation file %s!", name ? name : "");
        return false;
    }
    return ParseEza(record, bytes.data(), bytes.size(), name);
}

bool ParseEza(BCZAniSequence& record, const uint8_t* data, size_t size, const char* name)
{
    if (!name)
        name = "";
    char sig[10] = {};
    if (size >= 9)
        std::memcpy(sig, data, 9);
    if (std::strcmp(sig, "EZA_2.0") != 0) {
        WriteLog("ERROR: Signature EZA2.0 not found!");
        return false;
    }
    if (size < 17)
        return Refuse(name, "the header is cut short");
    const uint32_t n = U32(data + 9);
    const float length = F32(data + 13);
    if (!(length > 0.0f) || !std::isfinite(length))
        return Refuse(name, "the length is not a positive number of seconds");
    const size_t available = size - 17;
    if (uint64_t(n) * 12 > available)
        return Refuse(name, "more channels than the file holds");

    std::vector<AniChannel> channels(n);
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + 17 + size_t(i) * 12;
        AniChannel& c = channels[i];
        c.bone_id = U32(p);
        c.key_count = U32(p + 4);
        c.flags = U32(p + 8);
        c.floats_per_key = (c.flags & ANI_TRANSLATION ? 3 : 0) + (c.flags & ANI_ROTATION ? 4 : 0) +
                           (c.flags & ANI_SCALE ? 3 : 0);
        if (c.key_count < 2)
            return Refuse(name, "a channel has fewer than two keys");
        c.first = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
        total += uint64_t(c.key_count) * c.floats_per_key;
        if (total * 4 > available - size_t(n) * 12)
            return Refuse(name, "more keys than the file holds");
    }
    const uint8_t* block = data + 17 + size_t(n) * 12;
    std::vector<float> keys(static_cast<size_t>(total));
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = F32(block + i * 4);

    record.pair_last.resize(n);
    record.pair_first.resize(n);
    record.plain_before.assign(size_t(n) + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const AniChannel& c = channels[i];
        const bool plain = c.flags == (ANI_TRANSLATION | ANI_ROTATION) && c.key_count - 2 < (1u << 30);
        record.pair_last[i] = plain ? int32_t(c.key_count - 1) : -1;
        record.pair_first[i] = c.first;
        record.plain_before[i + 1] = record.plain_before[i] + (c.flags == (ANI_TRANSLATION | ANI_ROTATION) ? 1 : 0);
    }
    record.channel_count = int32_t(n);
    record.channels = std::move(channels);
    record.keys = std::move(keys);
    record.length = length;
    return true;
}

float BCZAniSequence::WrapOutside(float t) const
{
    if (!(length > 0.0f))
        return 0.0f;
    if (t >= length) {
        // One subtraction per cycle for the usual small counts, a remainder
        // for the rest (a repeated subtraction never ends once the cycle is
        // below the float's step at t).
        if (t < length * 8.0f) {
            while (t >= length)
                t -= length;
        } else {
            t = std::fmod(t, length);
        }
    } else if (t < 0.0f) {
        t = std::fmod(t, length) + length;
    }
    if (!(t >= 0.0f) || t >= length)
        t = 0.0f;
    return t;
}

namespace {

// acos on [0, 1] to within 2e-8 (a polynomial in x times sqrt(1 - x)).
float AcosUnit(float x)
{
    const float p = 1.5707963050f +
                    x * (-0.2145988016f +
                         x * (0.0889789874f +
                              x * (-0.0501743046f +
                                   x * (0.0308918810f +
                                        x * (-0.0170881256f + x * (0.0066700901f + x * -0.0012624911f))))));
    return std::sqrt(1.0f - x) * p;
}

// sin on [-pi/2, pi/2] to within 1e-7 (its series to the 13th power).
float SinHalfTurn(float x)
{
    const float x2 = x * x;
    return x * (1.0f +
                x2 * (-1.0f / 6 +
                      x2 * (1.0f / 120 +
                            x2 * (-1.0f / 5040 +
                                  x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800 + x2 * (1.0f / 6227020800.0f)))))));
}

} // namespace

namespace {

inline quat_t Slerp(float s, const quat_t& q2in, const quat_t& q1)
{
    quat_t q2 = q2in;
    float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    if (c < 0.0f) {
        c = -c;
        q2 = quat_t(-q2.x, -q2.y, -q2.z, -q2.w);
    }
    float w1, w2;
    if (1.0f - c > 0.001f && s >= 0.0f && s <= 1.0f) {
        // With the shorter arc the angle lies in [0, pi/2]: sin(a) is
        // sqrt(1 - c^2), and both partial angles stay in range of the
        // series.
        const float a = AcosUnit(std::min(c, 1.0f));
        const float inv = 1.0f / std::sqrt(std::max(1.0f - c * c, 1e-12f));
        w1 = SinHalfTurn((1.0f - s) * a) * inv;
        w2 = SinHalfTurn(s * a) * inv;
    } else if (1.0f - c > 0.001f) {
        const float a = std::acos(std::min(c, 1.0f));
        const float sa = std::sin(a);
        w1 = std::sin((1.0f - s) * a) / sa;
        w2 = std::sin(s * a) / sa;
    } else {
        w1 = 1.0f - s;
        w2 = s;
    }
    return quat_t(w1 * q1.x + w2 * q2.x, w1 * q1.y + w2 * q2.y, w1 * q1.z + w2 * q2.z, w1 * q1.w + w2 * q2.w);
}

} // namespace

quat_t QuatSlerp(float s, const quat_t& q2in, const quat_t& q1) { return Slerp(s, q2in, q1); }

void BCZAniSequence::Sample(int32_t c, float t, AniSample& out, bool interpolate) const
{
    if (c < 0 || c >= channel_count || size_t(c) >= channels.size()) {
        WriteLog("CZAniSequence :: chanel < 0 || chanel >= chanels_count");
        return;
    }
    const AniChannel& ch = channels[size_t(c)];
    t = Wrap(t);
    const float f = t / length * float(ch.key_count - 1);
    uint32_t k = uint32_t(f);
    if (k > ch.key_count - 2)
        k = ch.key_count - 2;
    const float frac = f - float(k);
    const float* a = keys.data() + ch.first + size_t(k) * ch.floats_per_key;
    const float* b = a + ch.floats_per_key;
    out.flags = ch.flags;
    if (ch.flags & ANI_TRANSLATION) {
        if (b[0] - a[0] > 40.0f || b[1] - a[1] > 40.0f || b[2] - a[2] > 40.0f)
            interpolate = false;
        out.translation = interpolate ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
        a += 3;
        b += 3;
    }
    if (ch.flags & ANI_ROTATION) {
        out.rotation = interpolate ? Slerp(frac, Quat(b), Quat(a)) : Quat(a);
        a += 4;
        b += 4;
    }
    if (ch.flags & ANI_SCALE)
        out.scale = interpolate ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
}

namespace {

#if defined(__SSE2__)
// Up to 32 shorter-arc blends laid out component by component, one row per
// component: rows 0 .. 3 the first rotations, 4 .. 7 the second ones, 8 the
// factors, 9 a mask of the lanes whose blend is kept (where it is used; the
// others take their first rotation).
struct ArcLanes {
    static constexpr int kLanes = 32;
    enum { kQ1 = 0, kQ2 = 4, kS = 8, kKeep = 9, kRows = 10 };
    alignas(32) float m[kRows][kLanes];

    // Unit rotations blended by 0 and not kept in lanes [from, to), at most
    // three lanes and then one group of four.
    void Pad(int from, int to)
    {
        for (; from < to && from % 4 != 0; ++from)
            for (int row = 0; row < kRows; ++row)
                m[row][from] = row == kQ1 + 3 || row == kQ2 + 3 ? 1.0f : 0.0f;
        if (from < to) {
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            _mm_store_ps(&m[kQ1][from], zero);
            _mm_store_ps(&m[kQ1 + 1][from], zero);
            _mm_store_ps(&m[kQ1 + 2][from], zero);
            _mm_store_ps(&m[kQ1 + 3][from], one);
            _mm_store_ps(&m[kQ2][from], zero);
            _mm_store_ps(&m[kQ2 + 1][from], zero);
            _mm_store_ps(&m[kQ2 + 2][from], zero);
            _mm_store_ps(&m[kQ2 + 3][from], one);
            _mm_store_ps(&m[kS][from], zero);
            _mm_store_ps(&m[kKeep][from], zero);
        }
    }
};

// Where blended rotations go: lane i to out[i].
struct ToRotations {
    quat_t* const* out;
    void operator()(int lane, __m128 r) const { _mm_storeu_ps(&out[lane]->x, r); }
};

// Where blended rotations go: lane 4g + j to the rotation of out[g][j].
struct ToSamples {
    AniSample* const* out;
    void operator()(int lane, __m128 r) const { _mm_storeu_ps(&out[lane / 4][lane % 4].rotation.x, r); }
};

// SinHalfTurn of every lane, in place.
template <int G> inline void SinHalfTurnLanes(__m128 (&x)[G])
{
    __m128 x2[G], p[G];
    for (int g = 0; g < G; ++g) {
        x2[g] = _mm_mul_ps(x[g], x[g]);
        p[g] = _mm_mul_ps(x2[g], _mm_set1_ps(1.0f / 6227020800.0f));
    }
    for (int g = 0; g < G; ++g)
        p[g] = _mm_mul_ps(x2[g], _mm_add_ps(_mm_set1_ps(-1.0f / 39916800), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm_mul_ps(x2[g], _mm_add_ps(_mm_set1_ps(1.0f / 362880), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm_mul_ps(x2[g], _mm_add_ps(_mm_set1_ps(-1.0f / 5040), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm_mul_ps(x2[g], _mm_add_ps(_mm_set1_ps(1.0f / 120), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm_mul_ps(x2[g], _mm_add_ps(_mm_set1_ps(-1.0f / 6), p[g]));
    for (int g = 0; g < G; ++g)
        x[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(1.0f), p[g]));
}

// The shorter-arc blend of Slerp for factors within [0, 1] on lanes first ..
// first + 4 * G - 1, lane by lane the very operations of the one-at-a-time
// blend (each result is bit for bit the one-at-a-time result), G registers of
// four side by side: their long chains of dependent steps interleave instead
// of waiting for each other. Each result goes to store(lane, rotation).
//
// Turning q2 round multiplies its weight by -1 instead of each component:
// the products are the same, sign and all.
template <int G, bool Keep, class Store> inline void ArcBlend(const ArcLanes& lanes, int first, Store store)
{
    const auto at = [&](int row, int g) { return _mm_load_ps(&lanes.m[row][first + 4 * g]); };
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 c[G], s[G], sign[G], arc[G], wq1[G], wq2[G];
    int arcs = 0;
    for (int g = 0; g < G; ++g)
        c[g] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(at(0, g), at(4, g)), _mm_mul_ps(at(1, g), at(5, g))),
                                     _mm_mul_ps(at(2, g), at(6, g))),
                          _mm_mul_ps(at(3, g), at(7, g)));
    for (int g = 0; g < G; ++g) {
        // The shorter arc: a negative cosine turns q2 round.
        sign[g] = _mm_and_ps(_mm_cmplt_ps(c[g], zero), _mm_set1_ps(-0.0f));
        c[g] = _mm_xor_ps(c[g], sign[g]);
        arc[g] = _mm_cmpgt_ps(_mm_sub_ps(one, c[g]), _mm_set1_ps(0.001f));
        arcs |= _mm_movemask_ps(arc[g]);
        s[g] = at(ArcLanes::kS, g);
        wq1[g] = _mm_sub_ps(one, s[g]);
        wq2[g] = s[g];
    }
    if (arcs) {
        // AcosUnit(min(c, 1)).
        __m128 x[G], p[G], a[G], inv[G], u[G], v[G];
        for (int g = 0; g < G; ++g) {
            x[g] = _mm_min_ps(one, c[g]);
            p[g] = _mm_mul_ps(x[g], _mm_set1_ps(-0.0012624911f));
        }
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(0.0066700901f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(-0.0170881256f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(0.0308918810f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(-0.0501743046f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(0.0889789874f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm_mul_ps(x[g], _mm_add_ps(_mm_set1_ps(-0.2145988016f), p[g]));
        for (int g = 0; g < G; ++g) {
            p[g] = _mm_add_ps(_mm_set1_ps(1.5707963050f), p[g]);
            a[g] = _mm_mul_ps(_mm_sqrt_ps(_mm_sub_ps(one, x[g])), p[g]);
            inv[g] =
                _mm_div_ps(one, _mm_sqrt_ps(_mm_max_ps(_mm_set1_ps(1e-12f), _mm_sub_ps(one, _mm_mul_ps(c[g], c[g])))));
            u[g] = _mm_mul_ps(wq1[g], a[g]);
            v[g] = _mm_mul_ps(s[g], a[g]);
        }
        SinHalfTurnLanes<G>(u);
        SinHalfTurnLanes<G>(v);
        for (int g = 0; g < G; ++g) {
            wq1[g] = _mm_or_ps(_mm_and_ps(arc[g], _mm_mul_ps(u[g], inv[g])), _mm_andnot_ps(arc[g], wq1[g]));
            wq2[g] = _mm_or_ps(_mm_and_ps(arc[g], _mm_mul_ps(v[g], inv[g])), _mm_andnot_ps(arc[g], wq2[g]));
        }
    }
    for (int g = 0; g < G; ++g) {
        const __m128 w2 = _mm_xor_ps(wq2[g], sign[g]);
        __m128 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm_add_ps(_mm_mul_ps(wq1[g], at(k, g)), _mm_mul_ps(w2, at(4 + k, g)));
        if (Keep) {
            const __m128 keep = at(ArcLanes::kKeep, g);
            for (int k = 0; k < 4; ++k)
                r[k] = _mm_or_ps(_mm_and_ps(keep, r[k]), _mm_andnot_ps(keep, at(k, g)));
        }
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        for (int k = 0; k < 4; ++k)
            store(first + 4 * g + k, r[k]);
    }
}

#if defined(QEL_ANI_WIDE)
// How wide the blends may go: as wide as the processor allows unless
// QEL_ANI_LANES asks for less ("4": four-lane registers only, "8": eight-lane
// registers without eight-lane integers), so that tests run every path.
int LaneLimit()
{
    static const int limit = [] {
        const char* v = std::getenv("QEL_ANI_LANES");
        return v && v[0] == '4' ? 4 : v && v[0] == '8' ? 8 : 16;
    }();
    return limit;
}

bool WideRegisters()
{
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0 && LaneLimit() >= 8;
    }();
    return wide;
}

// Eight-lane integer operations too.
bool WideIntegers()
{
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && LaneLimit() > 8;
    }();
    return wide;
}

// The four-wide transpose on both halves at once.
__attribute__((target("avx"), always_inline)) inline void Transpose(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, 0x44);
    r1 = _mm256_shuffle_ps(t0, t1, 0xEE);
    r2 = _mm256_shuffle_ps(t2, t3, 0x44);
    r3 = _mm256_shuffle_ps(t2, t3, 0xEE);
}

template <int G> __attribute__((target("avx"), always_inline)) inline void SinHalfTurnLanes(__m256 (&x)[G])
{
    __m256 x2[G], p[G];
    for (int g = 0; g < G; ++g) {
        x2[g] = _mm256_mul_ps(x[g], x[g]);
        p[g] = _mm256_mul_ps(x2[g], _mm256_set1_ps(1.0f / 6227020800.0f));
    }
    for (int g = 0; g < G; ++g)
        p[g] = _mm256_mul_ps(x2[g], _mm256_add_ps(_mm256_set1_ps(-1.0f / 39916800), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm256_mul_ps(x2[g], _mm256_add_ps(_mm256_set1_ps(1.0f / 362880), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm256_mul_ps(x2[g], _mm256_add_ps(_mm256_set1_ps(-1.0f / 5040), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm256_mul_ps(x2[g], _mm256_add_ps(_mm256_set1_ps(1.0f / 120), p[g]));
    for (int g = 0; g < G; ++g)
        p[g] = _mm256_mul_ps(x2[g], _mm256_add_ps(_mm256_set1_ps(-1.0f / 6), p[g]));
    for (int g = 0; g < G; ++g)
        x[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(1.0f), p[g]));
}

// Lanes 8g .. 8g + 7 of a row.
__attribute__((target("avx"), always_inline)) inline __m256 Row(const ArcLanes& lanes, int row, int g)
{
    return _mm256_load_ps(&lanes.m[row][8 * g]);
}

// ArcBlend on lanes 0 .. 8 * G - 1 in eight-lane registers (the same
// operations on every lane). After the four-wide transpose on both halves,
// row k holds lane 8g + k in its low half and lane 8g + 4 + k in its high
// half.
template <int G, bool Keep, class Store>
__attribute__((target("avx"))) void ArcBlendWide(const ArcLanes& lanes, Store store)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 c[G], s[G], sign[G], arc[G], wq1[G], wq2[G];
    int arcs = 0;
    for (int g = 0; g < G; ++g)
        c[g] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Row(lanes, 0, g), Row(lanes, 4, g)),
                                                         _mm256_mul_ps(Row(lanes, 1, g), Row(lanes, 5, g))),
                                           _mm256_mul_ps(Row(lanes, 2, g), Row(lanes, 6, g))),
                             _mm256_mul_ps(Row(lanes, 3, g), Row(lanes, 7, g)));
    for (int g = 0; g < G; ++g) {
        sign[g] = _mm256_and_ps(_mm256_cmp_ps(c[g], zero, _CMP_LT_OS), _mm256_set1_ps(-0.0f));
        c[g] = _mm256_xor_ps(c[g], sign[g]);
        arc[g] = _mm256_cmp_ps(_mm256_sub_ps(one, c[g]), _mm256_set1_ps(0.001f), _CMP_GT_OS);
        arcs |= _mm256_movemask_ps(arc[g]);
        s[g] = Row(lanes, ArcLanes::kS, g);
        wq1[g] = _mm256_sub_ps(one, s[g]);
        wq2[g] = s[g];
    }
    if (arcs) {
        __m256 x[G], p[G], a[G], inv[G], u[G], v[G];
        for (int g = 0; g < G; ++g) {
            x[g] = _mm256_min_ps(one, c[g]);
            p[g] = _mm256_mul_ps(x[g], _mm256_set1_ps(-0.0012624911f));
        }
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(0.0066700901f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(-0.0170881256f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(0.0308918810f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(-0.0501743046f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(0.0889789874f), p[g]));
        for (int g = 0; g < G; ++g)
            p[g] = _mm256_mul_ps(x[g], _mm256_add_ps(_mm256_set1_ps(-0.2145988016f), p[g]));
        for (int g = 0; g < G; ++g) {
            p[g] = _mm256_add_ps(_mm256_set1_ps(1.5707963050f), p[g]);
            a[g] = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sub_ps(one, x[g])), p[g]);
            inv[g] = _mm256_div_ps(one, _mm256_sqrt_ps(_mm256_max_ps(_mm256_set1_ps(1e-12f),
                                                                     _mm256_sub_ps(one, _mm256_mul_ps(c[g], c[g])))));
            u[g] = _mm256_mul_ps(wq1[g], a[g]);
            v[g] = _mm256_mul_ps(s[g], a[g]);
        }
        SinHalfTurnLanes<G>(u);
        SinHalfTurnLanes<G>(v);
        for (int g = 0; g < G; ++g) {
            wq1[g] = _mm256_or_ps(_mm256_and_ps(arc[g], _mm256_mul_ps(u[g], inv[g])), _mm256_andnot_ps(arc[g], wq1[g]));
            wq2[g] = _mm256_or_ps(_mm256_and_ps(arc[g], _mm256_mul_ps(v[g], inv[g])), _mm256_andnot_ps(arc[g], wq2[g]));
        }
    }
    for (int g = 0; g < G; ++g) {
        const __m256 w2 = _mm256_xor_ps(wq2[g], sign[g]);
        __m256 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm256_add_ps(_mm256_mul_ps(wq1[g], Row(lanes, k, g)), _mm256_mul_ps(w2, Row(lanes, 4 + k, g)));
        if (Keep) {
            const __m256 keep = Row(lanes, ArcLanes::kKeep, g);
            for (int k = 0; k < 4; ++k)
                r[k] = _mm256_or_ps(_mm256_and_ps(keep, r[k]), _mm256_andnot_ps(keep, Row(lanes, k, g)));
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (int k = 0; k < 4; ++k) {
            store(8 * g + k, _mm256_castps256_ps128(r[k]));
            store(8 * g + 4 + k, _mm256_extractf128_ps(r[k], 1));
        }
    }
}
#endif

// The blends of lanes 0 .. n - 1 (n at most 32), each handed to
// store(lane, rotation); the lanes are padded up to the registers' width and
// `store` takes the padding lanes' results too.
template <bool Keep, class Store> void BlendLanes(ArcLanes& lanes, int n, Store store)
{
#if defined(QEL_ANI_WIDE)
    // Eight lanes to a register where the processor has them, every
    // register side by side.
    if (n > 4 && WideRegisters()) {
        const int registers = (n + 7) / 8;
        lanes.Pad(n, 8 * registers);
        switch (registers) {
        case 1: ArcBlendWide<1, Keep>(lanes, store); break;
        case 2: ArcBlendWide<2, Keep>(lanes, store); break;
        case 3: ArcBlendWide<3, Keep>(lanes, store); break;
        default: ArcBlendWide<4, Keep>(lanes, store); break;
        }
        return;
    }
#endif
    // Four otherwise, up to four registers side by side.
    lanes.Pad(n, (n + 3) / 4 * 4);
    int first = 0;
    for (; first + 12 < n; first += 16)
        ArcBlend<4, Keep>(lanes, first, store);
    switch ((n - first + 3) / 4) {
    case 1: ArcBlend<1, Keep>(lanes, first, store); break;
    case 2: ArcBlend<2, Keep>(lanes, first, store); break;
    case 3: ArcBlend<3, Keep>(lanes, first, store); break;
    default: break;
    }
}

// Shorter-arc blends gathered one by one and then made all at once (each
// result bit for bit the one-at-a-time result). Keys are kept as whole
// vectors and turned into lanes at the blend.
class SlerpBatch {
public:
    void Add(float s, const float* q2, const float* q1, quat_t* out)
    {
        const int n = m_n;
        m_lanes.m[ArcLanes::kS][n] = s;
        m_q1[n] = _mm_loadu_ps(q1);
        m_q2[n] = _mm_loadu_ps(q2);
        m_out[n] = out;
        if (++m_n == ArcLanes::kLanes)
            Flush();
    }

    void Flush()
    {
        const int n = m_n;
        if (n == 0)
            return;
        for (int i = n; i % 4 != 0; ++i)
            m_q1[i] = m_q2[i] = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < n; i += 4) {
            __m128 a0 = m_q1[i], a1 = m_q1[i + 1], a2 = m_q1[i + 2], a3 = m_q1[i + 3];
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ1][i], a0);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ1 + 1][i], a1);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ1 + 2][i], a2);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ1 + 3][i], a3);
            __m128 b0 = m_q2[i], b1 = m_q2[i + 1], b2 = m_q2[i + 2], b3 = m_q2[i + 3];
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ2][i], b0);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ2 + 1][i], b1);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ2 + 2][i], b2);
            _mm_store_ps(&m_lanes.m[ArcLanes::kQ2 + 3][i], b3);
        }
        // The padding lanes' results go to a spare rotation.
        quat_t spare;
        for (int i = n; i < ArcLanes::kLanes && i < n + 8; ++i)
            m_out[i] = &spare;
        BlendLanes<false>(m_lanes, n, ToRotations{m_out});
        m_n = 0;
    }

private:
    ArcLanes m_lanes;
    __m128 m_q1[ArcLanes::kLanes], m_q2[ArcLanes::kLanes];
    quat_t* m_out[ArcLanes::kLanes];
    int m_n = 0;
};

// The rotations of channels with a translation and a rotation, four
// channels to a group, waiting for their blends: kept component by
// component as the key search found them, blended all at once and written
// to the samples.
class PairedRotations {
public:
    static constexpr int kGroups = ArcLanes::kLanes / 4;

    bool Room(int groups) const { return m_groups + groups <= kGroups; }

    // The rotations of samples out[0 .. 3]: q1 and q2 component by
    // component, the factors within [0, 1], a mask of the blends kept.
    void Add(const __m128 (&q1)[4], const __m128 (&q2)[4], __m128 s, __m128 keep, AniSample* out)
    {
        const int g = m_groups++;
        float* column = &m_lanes.m[0][4 * g];
        for (int k = 0; k < 4; ++k) {
            _mm_store_ps(column + (ArcLanes::kQ1 + k) * ArcLanes::kLanes, q1[k]);
            _mm_store_ps(column + (ArcLanes::kQ2 + k) * ArcLanes::kLanes, q2[k]);
        }
        _mm_store_ps(column + ArcLanes::kS * ArcLanes::kLanes, s);
        _mm_store_ps(column + ArcLanes::kKeep * ArcLanes::kLanes, keep);
        m_out[g] = out;
        m_any |= _mm_movemask_ps(keep);
    }

#if defined(QEL_ANI_WIDE)
    // Add for samples out[0 .. 7], eight lanes to a register.
    __attribute__((target("avx"), always_inline)) void AddEight(const __m256 (&q1)[4], const __m256 (&q2)[4], __m256 s,
                                                                __m256 keep, AniSample* out)
    {
        const int g = m_groups;
        m_groups += 2;
        float* column = &m_lanes.m[0][4 * g];
        for (int k = 0; k < 4; ++k) {
            _mm256_storeu_ps(column + (ArcLanes::kQ1 + k) * ArcLanes::kLanes, q1[k]);
            _mm256_storeu_ps(column + (ArcLanes::kQ2 + k) * ArcLanes::kLanes, q2[k]);
        }
        _mm256_storeu_ps(column + ArcLanes::kS * ArcLanes::kLanes, s);
        _mm256_storeu_ps(column + ArcLanes::kKeep * ArcLanes::kLanes, keep);
        m_out[g] = out;
        m_out[g + 1] = out + 4;
        m_any |= _mm256_movemask_ps(keep);
    }
#endif

    void Flush()
    {
        const int groups = m_groups;
        m_groups = 0;
        if (groups == 0)
            return;
        // The padding group's results go to spare samples.
        static thread_local AniSample spare[4];
        if (groups % 2 != 0)
            m_out[groups] = spare;
        const ToSamples store{m_out};
        if (m_any != 0) {
            m_any = 0;
            BlendLanes<true>(m_lanes, 4 * groups, store);
            return;
        }
        // Nothing to blend: every lane takes its first key.
        for (int g = 0; g < groups; ++g) {
            __m128 r[4];
            for (int k = 0; k < 4; ++k)
                r[k] = _mm_load_ps(&m_lanes.m[ArcLanes::kQ1 + k][4 * g]);
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            for (int k = 0; k < 4; ++k)
                store(4 * g + k, r[k]);
        }
    }

private:
    ArcLanes m_lanes;
    AniSample* m_out[kGroups + 1]; // and the padding group's
    int m_groups = 0;
    int m_any = 0;
};
#else
// Without vector registers each blend is made at once.
class SlerpBatch {
public:
    void Add(float s, const float* q2, const float* q1, quat_t* out) { *out = Slerp(s, Quat(q2), Quat(q1)); }
    void Flush() {}
};
#endif

} // namespace

#if defined(QEL_ANI_WIDE)
// Two loads of four floats side by side: lo in the low half.
__attribute__((target("avx"), always_inline)) inline __m256 Load2(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// The four-channel step of SamplePairs on eight channels at once, the same
// operations on every lane: channels c .. c + 7 into out[0 .. 7]. False,
// with nothing written, when one of them is not plain or its factor lies
// outside [0, 1].
__attribute__((target("avx2"))) bool SampleEight(const BCZAniSequence& seq, int32_t c, float unit, bool interpolate,
                                                 AniSample* out, PairedRotations& paired)
{
    // The index of each channel's last key, -1 where it is not plain.
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(seq.pair_last.data() + c));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(last, _mm256_setzero_si256()))) != 0xFF)
        return false;
    const __m256i top = _mm256_sub_epi32(last, _mm256_set1_epi32(1));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 f = _mm256_mul_ps(_mm256_set1_ps(unit), _mm256_cvtepi32_ps(last));
    __m256i k = _mm256_cvttps_epi32(f);
    const __m256i over = _mm256_cmpgt_epi32(k, top);
    k = _mm256_or_si256(_mm256_and_si256(over, top), _mm256_andnot_si256(over, k));
    const __m256 frac = _mm256_sub_ps(f, _mm256_cvtepi32_ps(k));
    if (_mm256_movemask_ps(
            _mm256_and_ps(_mm256_cmp_ps(frac, zero, _CMP_GE_OQ), _mm256_cmp_ps(frac, one, _CMP_LE_OQ))) != 0xFF)
        return false;
    // Where each channel's key k begins: first + 7k (the key data is held
    // below 2^31 floats for this path).
    const __m256i begin =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(seq.pair_first.data() + c)),
                         _mm256_sub_epi32(_mm256_slli_epi32(k, 3), k));
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), begin);
    const float* a[8];
    for (int j = 0; j < 8; ++j)
        a[j] = seq.keys.data() + uint32_t(at[j]);
    // Row j of each block: channel j in the low half, channel 4 + j in the
    // high half; the transposes make the blocks lanes.
    __m256 ta[4], tb[4], q1[4], q2[4];
    for (int j = 0; j < 4; ++j) {
        ta[j] = Load2(a[j], a[j + 4]);
        q1[j] = Load2(a[j] + 3, a[j + 4] + 3);
        tb[j] = Load2(a[j] + 7, a[j + 4] + 7);
        q2[j] = Load2(a[j] + 10, a[j + 4] + 10);
    }
    Transpose(ta[0], ta[1], ta[2], ta[3]);
    Transpose(q1[0], q1[1], q1[2], q1[3]);
    Transpose(tb[0], tb[1], tb[2], tb[3]);
    Transpose(q2[0], q2[1], q2[2], q2[3]);
    // The 40-unit jump switches the blend off for its channel.
    const __m256 limit = _mm256_set1_ps(40.0f);
    const __m256 jump = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(_mm256_sub_ps(tb[0], ta[0]), limit, _CMP_GT_OS),
                                                  _mm256_cmp_ps(_mm256_sub_ps(tb[1], ta[1]), limit, _CMP_GT_OS)),
                                     _mm256_cmp_ps(_mm256_sub_ps(tb[2], ta[2]), limit, _CMP_GT_OS));
    const __m256 keep = interpolate ? _mm256_andnot_ps(jump, _mm256_castsi256_ps(_mm256_set1_epi32(-1))) : zero;
    const __m256 rest = _mm256_sub_ps(one, frac);
    __m256 row[4];
    row[0] = _mm256_castsi256_ps(_mm256_set1_epi32(int(ANI_TRANSLATION | ANI_ROTATION)));
    for (int d = 0; d < 3; ++d) {
        const __m256 r = _mm256_add_ps(_mm256_mul_ps(ta[d], rest), _mm256_mul_ps(tb[d], frac));
        row[d + 1] = _mm256_or_ps(_mm256_and_ps(keep, r), _mm256_andnot_ps(keep, ta[d]));
    }
    // The flags and the translation of each channel as one row.
    Transpose(row[0], row[1], row[2], row[3]);
    for (int j = 0; j < 4; ++j) {
        _mm_storeu_ps(reinterpret_cast<float*>(&out[j]), _mm256_castps256_ps128(row[j]));
        _mm_storeu_ps(reinterpret_cast<float*>(&out[4 + j]), _mm256_extractf128_ps(row[j], 1));
    }
    paired.AddEight(q1, q2, frac, keep, out);
    return true;
}
#endif

#if defined(__SSE2__)
// Channels of a translation and a rotation four at a time: their keys found
// and their translations blended lane by lane with the operations of the
// one-channel path (the same results), their rotations kept lane by lane for
// one blend of them all. Any other four go one by one through sampleOne.
// Returns the number of channels sampled (a multiple of four).
template <bool Eight, class One>
__attribute__((always_inline)) inline int32_t SamplePairs(const BCZAniSequence& seq, int32_t first, int32_t count,
                                                          float unit, bool interpolate, AniSample* out,
                                                          PairedRotations& paired, One& sampleOne)
{
    int32_t i = 0;
    static_assert(offsetof(AniSample, translation) == 4 && offsetof(AniSample, rotation) == 16 &&
                      sizeof(vec3_t) == 12 && sizeof(quat_t) == 16,
                  "the flags and the translation are written as one vector");
    const __m128 unit4 = _mm_set1_ps(unit);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), limit = _mm_set1_ps(40.0f);
    const __m128i pairFlags = _mm_set1_epi32(int(ANI_TRANSLATION | ANI_ROTATION));
    for (; i + 4 <= count; i += 4) {
#if defined(QEL_ANI_WIDE)
        if constexpr (Eight) {
            if (i + 8 <= count) {
                if (!paired.Room(2))
                    paired.Flush();
                if (SampleEight(seq, first + i, unit, interpolate, out + i, paired)) {
                    i += 4;
                    continue;
                }
            }
        }
#endif
        const AniChannel* ch = seq.channels.data() + size_t(first + i);
        // Plain: a translation and a rotation only, and a key count below
        // 2^30 + 2 (exact in the float and the lanes' integers).
        const __m128i flags = _mm_set_epi32(int(ch[3].flags), int(ch[2].flags), int(ch[1].flags), int(ch[0].flags));
        const __m128i counts =
            _mm_set_epi32(int(ch[3].key_count), int(ch[2].key_count), int(ch[1].key_count), int(ch[0].key_count));
        const __m128i top = _mm_sub_epi32(counts, _mm_set1_epi32(2));
        const __m128i plain =
            _mm_and_si128(_mm_cmpeq_epi32(flags, pairFlags),
                          _mm_cmpeq_epi32(_mm_and_si128(top, _mm_set1_epi32(int(0xC0000000u))), _mm_setzero_si128()));
        if (_mm_movemask_epi8(plain) != 0xFFFF) {
            for (int j = 0; j < 4; ++j)
                sampleOne(i + j);
            continue;
        }
        const __m128i last = _mm_add_epi32(top, _mm_set1_epi32(1));
        const __m128 f = _mm_mul_ps(unit4, _mm_cvtepi32_ps(last));
        __m128i k = _mm_cvttps_epi32(f);
        const __m128i over = _mm_cmpgt_epi32(k, top);
        k = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, k));
        const __m128 frac = _mm_sub_ps(f, _mm_cvtepi32_ps(k));
        // A factor outside [0, 1] (rounding at very many keys) takes the
        // one-channel path.
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(frac, zero), _mm_cmple_ps(frac, one))) != 0xF) {
            for (int j = 0; j < 4; ++j)
                sampleOne(i + j);
            continue;
        }
        alignas(16) int32_t kk[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(kk), k);
        const float* a[4];
        for (int j = 0; j < 4; ++j)
            a[j] = seq.keys.data() + ch[j].first + size_t(uint32_t(kk[j])) * 7;
        __m128 ax = _mm_loadu_ps(a[0]), ay = _mm_loadu_ps(a[1]), az = _mm_loadu_ps(a[2]), aw = _mm_loadu_ps(a[3]);
        _MM_TRANSPOSE4_PS(ax, ay, az, aw);
        __m128 bx = _mm_loadu_ps(a[0] + 7), by = _mm_loadu_ps(a[1] + 7), bz = _mm_loadu_ps(a[2] + 7),
               bw = _mm_loadu_ps(a[3] + 7);
        _MM_TRANSPOSE4_PS(bx, by, bz, bw);
        __m128 q1[4] = {_mm_loadu_ps(a[0] + 3), _mm_loadu_ps(a[1] + 3), _mm_loadu_ps(a[2] + 3), _mm_loadu_ps(a[3] + 3)};
        _MM_TRANSPOSE4_PS(q1[0], q1[1], q1[2], q1[3]);
        __m128 q2[4] = {_mm_loadu_ps(a[0] + 10), _mm_loadu_ps(a[1] + 10), _mm_loadu_ps(a[2] + 10),
                        _mm_loadu_ps(a[3] + 10)};
        _MM_TRANSPOSE4_PS(q2[0], q2[1], q2[2], q2[3]);
        // The 40-unit jump switches the blend off for its channel.
        const __m128 jump =
            _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(bx, ax), limit), _mm_cmpgt_ps(_mm_sub_ps(by, ay), limit)),
                      _mm_cmpgt_ps(_mm_sub_ps(bz, az), limit));
        const __m128 keep = interpolate ? _mm_andnot_ps(jump, _mm_castsi128_ps(_mm_set1_epi32(-1))) : zero;
        const __m128 rest = _mm_sub_ps(one, frac);
        const auto lerp = [&](__m128 pa, __m128 pb) {
            const __m128 r = _mm_add_ps(_mm_mul_ps(pa, rest), _mm_mul_ps(pb, frac));
            return _mm_or_ps(_mm_and_ps(keep, r), _mm_andnot_ps(keep, pa));
        };
        // The flags and the translation of each channel as one row.
        __m128 rf = _mm_castsi128_ps(pairFlags), tx = lerp(ax, bx), ty = lerp(ay, by), tz = lerp(az, bz);
        _MM_TRANSPOSE4_PS(rf, tx, ty, tz);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[i]), rf);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[i + 1]), tx);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[i + 2]), ty);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[i + 3]), tz);
        if (!paired.Room(1))
            paired.Flush();
        paired.Add(q1, q2, frac, keep, out + i);
    }
    paired.Flush();
    return i;
}

#if defined(QEL_ANI_WIDE)
// SamplePairs eight channels at a time where it can, in the instructions of
// processors with eight-lane registers (the same operations).
template <class One>
__attribute__((target("avx2"))) int32_t SamplePairsWide(const BCZAniSequence& seq, int32_t first, int32_t count,
                                                        float unit, bool interpolate, AniSample* out,
                                                        PairedRotations& paired, One& sampleOne)
{
    return SamplePairs<true>(seq, first, count, unit, interpolate, out, paired, sampleOne);
}
#endif
#endif

void BCZAniSequence::SampleRange(int32_t first, int32_t count, float t, AniSample* out, bool interpolate) const
{
    const int64_t held = std::min<int64_t>(channel_count, int64_t(channels.size()));
    if (count <= 0)
        return;
    if (first < 0 || int64_t(first) + count > held) {
        WriteLog("CZAniSequence :: chanel < 0 || chanel >= chanels_count");
        // The channels that exist are still sampled.
        const int64_t lo = std::max<int64_t>(first, 0), hi = std::min<int64_t>(int64_t(first) + count, held);
        if (lo >= hi)
            return;
        out += lo - first;
        first = int32_t(lo);
        count = int32_t(hi - lo);
    }
    // (Callers hand in times of many cycles as often as reduced ones: no
    // inline check first.)
    t = WrapOutside(t);
    const float unit = t / length;
    SlerpBatch batch;
    // One channel of any kind.
    const auto sampleOne = [&](int32_t i) {
        const AniChannel& ch = channels[size_t(first + i)];
        AniSample& o = out[i];
        const float f = unit * float(ch.key_count - 1);
        uint32_t k = uint32_t(f);
        if (k > ch.key_count - 2)
            k = ch.key_count - 2;
        const float frac = f - float(k);
        const float* a = keys.data() + ch.first + size_t(k) * ch.floats_per_key;
        const float* b = a + ch.floats_per_key;
        bool blend = interpolate;
        o.flags = ch.flags;
        if (ch.flags & ANI_TRANSLATION) {
            if (b[0] - a[0] > 40.0f || b[1] - a[1] > 40.0f || b[2] - a[2] > 40.0f)
                blend = false;
            o.translation = blend ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
            a += 3;
            b += 3;
        }
        if (ch.flags & ANI_ROTATION) {
            if (!blend)
                o.rotation = Quat(a);
            else if (frac >= 0.0f && frac <= 1.0f)
                batch.Add(frac, b, a, &o.rotation); // written by Flush below
            else
                o.rotation = Slerp(frac, Quat(b), Quat(a));
            a += 4;
            b += 4;
        }
        if (ch.flags & ANI_SCALE)
            o.scale = blend ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
    };
    int32_t i = 0;
#if defined(__SSE2__)
    PairedRotations paired;
#if defined(QEL_ANI_WIDE)
    if (WideIntegers() && pair_last.size() == channels.size() && pair_first.size() == channels.size() &&
        keys.size() < (size_t(1) << 31))
        i = SamplePairsWide(*this, first, count, unit, interpolate, out, paired, sampleOne);
    else
#endif
        i = SamplePairs<false>(*this, first, count, unit, interpolate, out, paired, sampleOne);
#endif
    for (; i < count; ++i)
        sampleOne(i);
    batch.Flush();
}

void BCZAniSequence::GetTranslationDelta(int32_t c, float tNew, float tOld, vec3_t& out) const
{
    if (c < 0 || c >= channel_count || size_t(c) >= channels.size())
        return;
    const AniChannel& ch = channels[size_t(c)];
    if (!(ch.flags & ANI_TRANSLATION))
        return;
    tNew = Wrap(tNew);
    tOld = Wrap(tOld);
    const bool wrapped = tOld > tNew;
    auto at = [&](float t) {
        const float f = t / length * float(ch.key_count - 1);
        uint32_t k = uint32_t(f);
        if (k > ch.key_count - 2)
            k = ch.key_count - 2;
        const float* a = keys.data() + ch.first + size_t(k) * ch.floats_per_key;
        return Lerp(Vec(a), Vec(a + ch.floats_per_key), f - float(k));
    };
    const vec3_t pNew = at(tNew), pOld = at(tOld);
    if (!wrapped) {
        out = pNew - pOld;
        return;
    }
    const float* first = keys.data() + ch.first;
    const float* last = first + size_t(ch.key_count - 1) * ch.floats_per_key;
    out = (Vec(last) - pOld) + (pNew - Vec(first));
}

void QuatSlerpMany(float s, const quat_t* q2, const quat_t* q1, quat_t* out, int32_t n)
{
    QuatSlerpStrided(s, q2, sizeof(quat_t), q1, sizeof(quat_t), out, sizeof(quat_t), n);
}

namespace {

// The rotation `i` strides of `step` bytes after `q`.
template <class Q> Q* At(Q* q, size_t step, int32_t i)
{
    using Byte = std::conditional_t<std::is_const_v<Q>, const char, char>;
    return reinterpret_cast<Q*>(reinterpret_cast<Byte*>(q) + step * size_t(i));
}

#if defined(QEL_ANI_WIDE)
// Pairs of rotations `step` bytes apart into lanes 0 .. 8k - 1 of `lanes`,
// eight at a time (k as many as m allows), with the factor s; p1 and p2
// move past them. Returns 8k.
__attribute__((target("avx"))) int FillEight(ArcLanes& lanes, const char*& p1, size_t step1, const char*& p2,
                                             size_t step2, int m, float s)
{
    const __m256 factor = _mm256_set1_ps(s);
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        // Rotation j in the low half of row j, rotation 4 + j in its high
        // half; the transposes make rows of components in lane order.
        __m256 a[4], b[4];
        for (int j = 0; j < 4; ++j) {
            a[j] = Load2(reinterpret_cast<const float*>(p1 + step1 * size_t(j)),
                         reinterpret_cast<const float*>(p1 + step1 * size_t(j + 4)));
            b[j] = Load2(reinterpret_cast<const float*>(p2 + step2 * size_t(j)),
                         reinterpret_cast<const float*>(p2 + step2 * size_t(j + 4)));
        }
        p1 += 8 * step1;
        p2 += 8 * step2;
        Transpose(a[0], a[1], a[2], a[3]);
        Transpose(b[0], b[1], b[2], b[3]);
        for (int k = 0; k < 4; ++k) {
            _mm256_store_ps(&lanes.m[ArcLanes::kQ1 + k][i], a[k]);
            _mm256_store_ps(&lanes.m[ArcLanes::kQ2 + k][i], b[k]);
        }
        _mm256_store_ps(&lanes.m[ArcLanes::kS][i], factor);
    }
    return i;
}
#endif

#if defined(__SSE2__)
// Where blended rotations go: lane i < n to the rotation `i` strides after
// out.
struct ToStrided {
    quat_t* out;
    size_t step;
    int n;
    void operator()(int lane, __m128 r) const
    {
        if (lane < n)
            _mm_storeu_ps(&At(out, step, lane)->x, r);
    }
};
#endif

} // namespace

void QuatSlerpStrided(float s, const quat_t* q2, size_t step2, const quat_t* q1, size_t step1, quat_t* out,
                      size_t stepOut, int32_t n)
{
    if (!(s >= 0.0f && s <= 1.0f)) {
        for (int32_t i = 0; i < n; ++i)
            *At(out, stepOut, i) = Slerp(s, *At(q2, step2, i), *At(q1, step1, i));
        return;
    }
#if defined(__SSE2__)
    // Up to 32 pairs at a time, turned into lanes four by four (unit
    // rotations after the last).
    ArcLanes lanes;
    const __m128 unit = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f), factor = _mm_set1_ps(s);
    const char* p1 = reinterpret_cast<const char*>(q1);
    const char* p2 = reinterpret_cast<const char*>(q2);
    for (int32_t base = 0; base < n; base += ArcLanes::kLanes) {
        const int m = int(std::min<int32_t>(ArcLanes::kLanes, n - base));
        int i = 0;
#if defined(QEL_ANI_WIDE)
        // Eight to a register where the blend takes them so.
        if (m > 4 && WideRegisters())
            i = FillEight(lanes, p1, step1, p2, step2, m, s);
#endif
        for (; i < m; i += 4) {
            __m128 a[4], b[4];
            if (i + 4 <= m) {
                for (int j = 0; j < 4; ++j) {
                    a[j] = _mm_loadu_ps(reinterpret_cast<const float*>(p1));
                    b[j] = _mm_loadu_ps(reinterpret_cast<const float*>(p2));
                    p1 += step1;
                    p2 += step2;
                }
            } else {
                for (int j = 0; j < 4; ++j) {
                    a[j] = i + j < m ? _mm_loadu_ps(reinterpret_cast<const float*>(p1)) : unit;
                    b[j] = i + j < m ? _mm_loadu_ps(reinterpret_cast<const float*>(p2)) : unit;
                    if (i + j < m) {
                        p1 += step1;
                        p2 += step2;
                    }
                }
            }
            _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
            _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
            for (int k = 0; k < 4; ++k) {
                _mm_store_ps(&lanes.m[ArcLanes::kQ1 + k][i], a[k]);
                _mm_store_ps(&lanes.m[ArcLanes::kQ2 + k][i], b[k]);
            }
            _mm_store_ps(&lanes.m[ArcLanes::kS][i], factor);
        }
        BlendLanes<false>(lanes, m, ToStrided{At(out, stepOut, base), stepOut, m});
    }
#else
    for (int32_t i = 0; i < n; ++i)
        *At(out, stepOut, i) = Slerp(s, *At(q2, step2, i), *At(q1, step1, i));
#endif
}
