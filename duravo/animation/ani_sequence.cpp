#include "duravo/animation/ani_sequence.h"

#include "core/log.h"
#include "core/vfs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

    record.channel_count = int32_t(n);
    record.channels = std::move(channels);
    record.keys = std::move(keys);
    record.length = length;
    return true;
}

float BCZAniSequence::Wrap(float t) const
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
// Shorter-arc blends gathered and then made four at a time, lane by lane the
// very operations of Slerp for a factor within [0, 1] (each result is bit for
// bit the one-at-a-time result). Keys are kept as whole vectors and turned
// into lanes on the way in, and two groups of four run side by side.
class SlerpBatch {
public:
    void Add(float s, const float* q2, const float* q1, quat_t* out)
    {
        const int n = m_n;
        m_s[n] = _mm_set_ss(s);
        m_q1[n] = _mm_loadu_ps(q1);
        m_q2[n] = _mm_loadu_ps(q2);
        m_out[n] = out;
        if (++m_n == kCapacity)
            Flush();
    }

    void Flush()
    {
        if (m_n == 0)
            return;
        for (int i = m_n; i % 4 != 0; ++i) {
            m_s[i] = _mm_setzero_ps();
            m_q1[i] = m_q2[i] = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
        }
        // Two groups of four side by side: their long chains of dependent
        // steps interleave instead of waiting for each other. A last group
        // of four runs alone.
        int g = 0;
#if defined(QEL_ANI_WIDE)
        // Sixteen at a time in eight-lane registers where the processor has
        // them (the same operations on every lane).
        if (WideRegisters())
            for (; g + 12 < m_n; g += 16)
                GroupsWide(g);
#endif
        for (; g + 4 < m_n; g += 8)
            Groups<2>(g);
        if (g < m_n)
            Groups<1>(g);
        m_n = 0;
    }

private:
    static constexpr int kCapacity = 16;
    template <int G>
    void Groups(int first)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 x1[G], y1[G], z1[G], w1[G], x2[G], y2[G], z2[G], w2[G], s[G], c[G], wq1[G], wq2[G];
        int arcs = 0;
        __m128 arc[G];
        for (int g = 0; g < G; ++g) {
            const int i = first + 4 * g;
            x1[g] = m_q1[i];
            y1[g] = m_q1[i + 1];
            z1[g] = m_q1[i + 2];
            w1[g] = m_q1[i + 3];
            _MM_TRANSPOSE4_PS(x1[g], y1[g], z1[g], w1[g]);
            x2[g] = m_q2[i];
            y2[g] = m_q2[i + 1];
            z2[g] = m_q2[i + 2];
            w2[g] = m_q2[i + 3];
            _MM_TRANSPOSE4_PS(x2[g], y2[g], z2[g], w2[g]);
            s[g] = _mm_movelh_ps(_mm_unpacklo_ps(m_s[i], m_s[i + 1]), _mm_unpacklo_ps(m_s[i + 2], m_s[i + 3]));
        }
        for (int g = 0; g < G; ++g)
            c[g] = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(x1[g], x2[g]), _mm_mul_ps(y1[g], y2[g])), _mm_mul_ps(z1[g], z2[g])),
                _mm_mul_ps(w1[g], w2[g]));
        for (int g = 0; g < G; ++g) {
            // The shorter arc: a negative cosine turns q2 round (a sign flip).
            const __m128 sign = _mm_and_ps(_mm_cmplt_ps(c[g], zero), _mm_set1_ps(-0.0f));
            c[g] = _mm_xor_ps(c[g], sign);
            x2[g] = _mm_xor_ps(x2[g], sign);
            y2[g] = _mm_xor_ps(y2[g], sign);
            z2[g] = _mm_xor_ps(z2[g], sign);
            w2[g] = _mm_xor_ps(w2[g], sign);
            arc[g] = _mm_cmpgt_ps(_mm_sub_ps(one, c[g]), _mm_set1_ps(0.001f));
            arcs |= _mm_movemask_ps(arc[g]);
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
                inv[g] = _mm_div_ps(
                    one, _mm_sqrt_ps(_mm_max_ps(_mm_set1_ps(1e-12f), _mm_sub_ps(one, _mm_mul_ps(c[g], c[g])))));
                u[g] = _mm_mul_ps(wq1[g], a[g]);
                v[g] = _mm_mul_ps(s[g], a[g]);
            }
            SinHalfTurn<G>(u);
            SinHalfTurn<G>(v);
            for (int g = 0; g < G; ++g) {
                wq1[g] = _mm_or_ps(_mm_and_ps(arc[g], _mm_mul_ps(u[g], inv[g])), _mm_andnot_ps(arc[g], wq1[g]));
                wq2[g] = _mm_or_ps(_mm_and_ps(arc[g], _mm_mul_ps(v[g], inv[g])), _mm_andnot_ps(arc[g], wq2[g]));
            }
        }
        for (int g = 0; g < G; ++g) {
            __m128 rx = _mm_add_ps(_mm_mul_ps(wq1[g], x1[g]), _mm_mul_ps(wq2[g], x2[g]));
            __m128 ry = _mm_add_ps(_mm_mul_ps(wq1[g], y1[g]), _mm_mul_ps(wq2[g], y2[g]));
            __m128 rz = _mm_add_ps(_mm_mul_ps(wq1[g], z1[g]), _mm_mul_ps(wq2[g], z2[g]));
            __m128 rw = _mm_add_ps(_mm_mul_ps(wq1[g], w1[g]), _mm_mul_ps(wq2[g], w2[g]));
            _MM_TRANSPOSE4_PS(rx, ry, rz, rw);
            const __m128 r[4] = {rx, ry, rz, rw};
            const int base = first + 4 * g;
            const int lanes = std::min(4, m_n - base);
            for (int i = 0; i < lanes; ++i)
                _mm_storeu_ps(&m_out[base + i]->x, r[i]);
        }
    }

#if defined(QEL_ANI_WIDE)
    static bool WideRegisters()
    {
        static const bool wide = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx") != 0;
        }();
        return wide;
    }

    __attribute__((target("avx"), always_inline)) static inline __m256 Pair(__m128 lo, __m128 hi)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    __attribute__((target("avx"), always_inline)) static inline void Transpose(__m256& r0, __m256& r1, __m256& r2,
                                                                               __m256& r3)
    {
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
        r0 = _mm256_shuffle_ps(t0, t1, 0x44);
        r1 = _mm256_shuffle_ps(t0, t1, 0xEE);
        r2 = _mm256_shuffle_ps(t2, t3, 0x44);
        r3 = _mm256_shuffle_ps(t2, t3, 0xEE);
    }

    // Groups<2> on lanes first .. first + 15, eight to a register: register
    // row j holds blend first + j in its low half and first + 4 + j in its
    // high half (and the next eight likewise), so the four-wide transposes
    // work on both halves at once.
    __attribute__((target("avx"))) void GroupsWide(int first)
    {
        constexpr int G = 2;
        const __m256 zero = _mm256_setzero_ps();
        const __m256 one = _mm256_set1_ps(1.0f);
        __m256 x1[G], y1[G], z1[G], w1[G], x2[G], y2[G], z2[G], w2[G], s[G], c[G], wq1[G], wq2[G];
        int arcs = 0;
        __m256 arc[G];
        for (int g = 0; g < G; ++g) {
            const int i = first + 8 * g;
            x1[g] = Pair(m_q1[i], m_q1[i + 4]);
            y1[g] = Pair(m_q1[i + 1], m_q1[i + 5]);
            z1[g] = Pair(m_q1[i + 2], m_q1[i + 6]);
            w1[g] = Pair(m_q1[i + 3], m_q1[i + 7]);
            Transpose(x1[g], y1[g], z1[g], w1[g]);
            x2[g] = Pair(m_q2[i], m_q2[i + 4]);
            y2[g] = Pair(m_q2[i + 1], m_q2[i + 5]);
            z2[g] = Pair(m_q2[i + 2], m_q2[i + 6]);
            w2[g] = Pair(m_q2[i + 3], m_q2[i + 7]);
            Transpose(x2[g], y2[g], z2[g], w2[g]);
            s[g] = Pair(_mm_movelh_ps(_mm_unpacklo_ps(m_s[i], m_s[i + 1]), _mm_unpacklo_ps(m_s[i + 2], m_s[i + 3])),
                        _mm_movelh_ps(_mm_unpacklo_ps(m_s[i + 4], m_s[i + 5]), _mm_unpacklo_ps(m_s[i + 6], m_s[i + 7])));
        }
        for (int g = 0; g < G; ++g)
            c[g] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x1[g], x2[g]), _mm256_mul_ps(y1[g], y2[g])),
                                               _mm256_mul_ps(z1[g], z2[g])),
                                 _mm256_mul_ps(w1[g], w2[g]));
        for (int g = 0; g < G; ++g) {
            const __m256 sign = _mm256_and_ps(_mm256_cmp_ps(c[g], zero, _CMP_LT_OS), _mm256_set1_ps(-0.0f));
            c[g] = _mm256_xor_ps(c[g], sign);
            x2[g] = _mm256_xor_ps(x2[g], sign);
            y2[g] = _mm256_xor_ps(y2[g], sign);
            z2[g] = _mm256_xor_ps(z2[g], sign);
            w2[g] = _mm256_xor_ps(w2[g], sign);
            arc[g] = _mm256_cmp_ps(_mm256_sub_ps(one, c[g]), _mm256_set1_ps(0.001f), _CMP_GT_OS);
            arcs |= _mm256_movemask_ps(arc[g]);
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
                inv[g] = _mm256_div_ps(
                    one, _mm256_sqrt_ps(_mm256_max_ps(_mm256_set1_ps(1e-12f), _mm256_sub_ps(one, _mm256_mul_ps(c[g], c[g])))));
                u[g] = _mm256_mul_ps(wq1[g], a[g]);
                v[g] = _mm256_mul_ps(s[g], a[g]);
            }
            SinHalfTurnWide(u);
            SinHalfTurnWide(v);
            for (int g = 0; g < G; ++g) {
                wq1[g] = _mm256_or_ps(_mm256_and_ps(arc[g], _mm256_mul_ps(u[g], inv[g])), _mm256_andnot_ps(arc[g], wq1[g]));
                wq2[g] = _mm256_or_ps(_mm256_and_ps(arc[g], _mm256_mul_ps(v[g], inv[g])), _mm256_andnot_ps(arc[g], wq2[g]));
            }
        }
        for (int g = 0; g < G; ++g) {
            __m256 rx = _mm256_add_ps(_mm256_mul_ps(wq1[g], x1[g]), _mm256_mul_ps(wq2[g], x2[g]));
            __m256 ry = _mm256_add_ps(_mm256_mul_ps(wq1[g], y1[g]), _mm256_mul_ps(wq2[g], y2[g]));
            __m256 rz = _mm256_add_ps(_mm256_mul_ps(wq1[g], z1[g]), _mm256_mul_ps(wq2[g], z2[g]));
            __m256 rw = _mm256_add_ps(_mm256_mul_ps(wq1[g], w1[g]), _mm256_mul_ps(wq2[g], w2[g]));
            Transpose(rx, ry, rz, rw);
            const __m256 r[4] = {rx, ry, rz, rw};
            const int base = first + 8 * g;
            for (int j = 0; j < 4; ++j) {
                if (base + j < m_n)
                    _mm_storeu_ps(&m_out[base + j]->x, _mm256_castps256_ps128(r[j]));
                if (base + 4 + j < m_n)
                    _mm_storeu_ps(&m_out[base + 4 + j]->x, _mm256_extractf128_ps(r[j], 1));
            }
        }
    }

    __attribute__((target("avx"))) static void SinHalfTurnWide(__m256 (&x)[2])
    {
        constexpr int G = 2;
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
#endif

    // SinHalfTurn of every lane, in place.
    template <int G>
    static void SinHalfTurn(__m128 (&x)[G])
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

    __m128 m_s[kCapacity]; // the factor in the lowest lane
    __m128 m_q1[kCapacity], m_q2[kCapacity];
    quat_t* m_out[kCapacity];
    int m_n = 0;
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
    t = Wrap(t);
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
    // Four channels of translation and rotation at a time: their keys found
    // and their translations blended lane by lane with the operations of the
    // one-channel path above (the same results), the rotations handed on to
    // the batch. Any other four go one by one.
    const __m128 unit4 = _mm_set1_ps(unit);
    const __m128 one = _mm_set1_ps(1.0f), limit = _mm_set1_ps(40.0f);
    for (; i + 4 <= count; i += 4) {
        const AniChannel* ch = channels.data() + size_t(first + i);
        bool plain = true;
        for (int j = 0; j < 4; ++j)
            plain &= ch[j].flags == (ANI_TRANSLATION | ANI_ROTATION) && ch[j].key_count - 2 < (1u << 30);
        if (!plain) {
            for (int j = 0; j < 4; ++j)
                sampleOne(i + j);
            continue;
        }
        const __m128i last = _mm_set_epi32(int(ch[3].key_count - 1), int(ch[2].key_count - 1),
                                           int(ch[1].key_count - 1), int(ch[0].key_count - 1));
        const __m128 f = _mm_mul_ps(unit4, _mm_cvtepi32_ps(last));
        __m128i k = _mm_cvttps_epi32(f);
        const __m128i top = _mm_sub_epi32(last, _mm_set1_epi32(1));
        const __m128i over = _mm_cmpgt_epi32(k, top);
        k = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, k));
        const __m128 frac = _mm_sub_ps(f, _mm_cvtepi32_ps(k));
        alignas(16) int32_t kk[4];
        alignas(16) float fr[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(kk), k);
        _mm_store_ps(fr, frac);
        const float* a[4];
        __m128 ax, ay, az, aw, bx, by, bz, bw;
        for (int j = 0; j < 4; ++j)
            a[j] = keys.data() + ch[j].first + size_t(uint32_t(kk[j])) * 7;
        ax = _mm_loadu_ps(a[0]);
        ay = _mm_loadu_ps(a[1]);
        az = _mm_loadu_ps(a[2]);
        aw = _mm_loadu_ps(a[3]);
        _MM_TRANSPOSE4_PS(ax, ay, az, aw);
        bx = _mm_loadu_ps(a[0] + 7);
        by = _mm_loadu_ps(a[1] + 7);
        bz = _mm_loadu_ps(a[2] + 7);
        bw = _mm_loadu_ps(a[3] + 7);
        _MM_TRANSPOSE4_PS(bx, by, bz, bw);
        // The 40-unit jump switches the blend off for its channel.
        const __m128 jump = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(bx, ax), limit),
                                                _mm_cmpgt_ps(_mm_sub_ps(by, ay), limit)),
                                      _mm_cmpgt_ps(_mm_sub_ps(bz, az), limit));
        const int jumps = _mm_movemask_ps(jump);
        const __m128 keep = interpolate ? _mm_andnot_ps(jump, _mm_castsi128_ps(_mm_set1_epi32(-1))) : _mm_setzero_ps();
        const __m128 rest = _mm_sub_ps(one, frac);
        const auto lerp = [&](__m128 pa, __m128 pb) {
            const __m128 r = _mm_add_ps(_mm_mul_ps(pa, rest), _mm_mul_ps(pb, frac));
            return _mm_or_ps(_mm_and_ps(keep, r), _mm_andnot_ps(keep, pa));
        };
        __m128 tx = lerp(ax, bx), ty = lerp(ay, by), tz = lerp(az, bz), tw = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(tx, ty, tz, tw);
        alignas(16) float rows[4][4];
        _mm_store_ps(rows[0], tx);
        _mm_store_ps(rows[1], ty);
        _mm_store_ps(rows[2], tz);
        _mm_store_ps(rows[3], tw);
        for (int j = 0; j < 4; ++j) {
            AniSample& o = out[i + j];
            o.flags = ch[j].flags;
            o.translation = vec3_t(rows[j][0], rows[j][1], rows[j][2]);
            const float* qa = a[j] + 3;
            const float* qb = a[j] + 10;
            if (!interpolate || (jumps >> j & 1))
                o.rotation = Quat(qa);
            else if (fr[j] >= 0.0f && fr[j] <= 1.0f)
                batch.Add(fr[j], qb, qa, &o.rotation); // written by Flush below
            else
                o.rotation = Slerp(fr[j], Quat(qb), Quat(qa));
        }
    }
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
    if (!(s >= 0.0f && s <= 1.0f)) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = Slerp(s, q2[i], q1[i]);
        return;
    }
    SlerpBatch batch;
    for (int32_t i = 0; i < n; ++i)
        batch.Add(s, &q2[i].x, &q1[i].x, &out[i]);
    batch.Flush();
}
