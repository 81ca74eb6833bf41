/*
 * Loads baked bone animation sequences from little-endian .eza bytes and samples them. LoadEza is
 * the loader of the global cache: it reads the whole file and hands the bytes to ParseEza.
 * ParseEza checks the header, the channel table and the key block against the size, and it writes
 * into the record only after every check passes, so a refused file leaves the record as it was.
 * Sample and GetTranslationDelta wrap a time into the cycle and locate the two adjacent keys from
 * the channel's first-float offset. They then blend those keys, lerping vectors and slerping
 * rotations.
 */
#include "duravo/animation/ani_sequence.h"

#include "core/log.h"
#include "core/vfs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The cache is named "Animation", and every miss is loaded through LoadEza.
CZResourceCache<BCZAniSequence> g_SequenceCache("Animation", LoadEza);

namespace {

uint32_t U32(const uint8_t* p)
{
    // Assembles the value in little-endian order whatever the host's order; p must have four
    // readable bytes.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32(const uint8_t* p)
{
    const uint32_t u = U32(p);
    float f;
    // The memcpy reinterprets the bit pattern as a float without breaking aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

// Always returns false, so a check can be written as a single `return Refuse(...)`.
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
    // A read may deliver fewer bytes than the reported size, so the vector is trimmed to what
    // arrived. An empty file still counts as found.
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
    // The buffer has ten zeroed bytes, so strcmp always finds a terminator. Input shorter than
    // nine bytes compares as an empty string and fails the signature check.
    char sig[10] = {};
    if (size >= 9)
        std::memcpy(sig, data, 9);
    if (std::strcmp(sig, "EZA_2.0") != 0) {
        WriteLog("ERROR: Signature EZA2.0 not found!");
        return false;
    }
    // The header takes 17 bytes: a 9-byte signature, a 4-byte count and a 4-byte length.
    if (size < 17)
        return Refuse(name, "the header is cut short");
    const uint32_t n = U32(data + 9);
    const float length = F32(data + 13);
    if (!(length > 0.0f) || !std::isfinite(length))
        return Refuse(name, "the length is not a positive number of seconds");
    const size_t available = size - 17;
    // The product is taken in 64 bits so that a huge count cannot wrap. Each table entry takes 12
    // bytes.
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
        // For example, flags 3 (translation and rotation) give 3 + 4 = 7 floats per key.
        c.floats_per_key = (c.flags & ANI_TRANSLATION ? 3 : 0) + (c.flags & ANI_ROTATION ? 4 : 0) +
                           (c.flags & ANI_SCALE ? 3 : 0);
        if (c.key_count < 2)
            return Refuse(name, "a channel has fewer than two keys");
        // The offset saturates at UINT32_MAX instead of wrapping.
        c.first = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
        total += uint64_t(c.key_count) * c.floats_per_key;
        // The running total of key floats is checked against the bytes after the table. For
        // example, two channels of 2 keys at 7 floats each give 28 floats, which need 112 bytes
        // after the 24-byte table.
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

float BCZAniSequence::WrapOutside(float t) const
{
    // A zero, negative or NaN length has no cycle, so every time maps to 0.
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
        // A negative time folds upward: with length 2, t = -0.5 gives fmod = -0.5 and then 1.5.
        // With t = -2, fmod gives -0, and adding 2 lands exactly on the length, which the check
        // below turns into 0.
        t = std::fmod(t, length) + length;
    }
    // Catches NaN input and results that rounding leaves equal to the length.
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
    // A negative dot product means the quaternions lie more than half a turn apart. Negating q2
    // gives the same rotation along the shorter arc.
    if (c < 0.0f) {
        c = -c;
        q2 = quat_t(-q2.x, -q2.y, -q2.z, -q2.w);
    }
    float w1, w2;
    // The polynomial path is taken only for s in [0, 1], where both partial angles stay within [0,
    // pi/2]. Other blend factors use the library functions.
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
        // When the quaternions are nearly equal (1 - c at most 0.001), a linear blend avoids
        // dividing by a sine near zero.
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
    // Maps the time onto the key index. For example, with length 2 and 5 keys, t = 1.3 gives f =
    // 1.3 / 2 * 4 = 2.6, so k = 2 and frac = 0.6. k is clamped to key_count - 2 so that key b
    // always exists; near the end frac can then reach 1.
    const float f = t / length * float(ch.key_count - 1);
    uint32_t k = uint32_t(f);
    if (k > ch.key_count - 2)
        k = ch.key_count - 2;
    const float frac = f - float(k);
    // Within a key the parts come in the order translation, rotation, scale. Both pointers
    // therefore advance past each part that is present.
    const float* a = keys.data() + ch.first + size_t(k) * ch.floats_per_key;
    const float* b = a + ch.floats_per_key;
    out.flags = ch.flags;
    if (ch.flags & ANI_TRANSLATION) {
        // Only a rise from key a to key b is tested. Such a jump makes the whole sample hold key
        // a, including its rotation and scale.
        if (b[0] - a[0] > 40.0f || b[1] - a[1] > 40.0f || b[2] - a[2] > 40.0f)
            interpolate = false;
        out.translation = interpolate ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
        a += 3;
        b += 3;
    }
    if (ch.flags & ANI_ROTATION) {
        // Slerp takes (s, q2, q1), so here the blend runs from key a toward key b.
        out.rotation = interpolate ? Slerp(frac, Quat(b), Quat(a)) : Quat(a);
        a += 4;
        b += 4;
    }
    if (ch.flags & ANI_SCALE)
        out.scale = interpolate ? Lerp(Vec(a), Vec(b), frac) : Vec(a);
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
    // The time has wrapped when the old time lies after the new one.
    const bool wrapped = tOld > tNew;
    auto at = [&](float t) {
        const float f = t / length * float(ch.key_count - 1);
        uint32_t k = uint32_t(f);
        if (k > ch.key_count - 2)
            k = ch.key_count - 2;
        const float* a = keys.data() + ch.first + size_t(k) * ch.floats_per_key;
        return Lerp(Vec(a), Vec(a + ch.floats_per_key), f - float(k));
    };
    // Each time is interpolated exactly as Sample does.
    const vec3_t pNew = at(tNew), pOld = at(tOld);
    if (!wrapped) {
        out = pNew - pOld;
        return;
    }
    const float* first = keys.data() + ch.first;
    const float* last = first + size_t(ch.key_count - 1) * ch.floats_per_key;
    // Across the end of the cycle, the motion is that from tOld to the last key plus that from the
    // first key to tNew.
    out = (Vec(last) - pOld) + (pNew - Vec(first));
}
