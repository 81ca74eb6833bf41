#pragma once
// Key sequences: baked bone animations read from ".eza" files.
//
// A sequence holds, for each animated bone, a channel of evenly spaced keys
// (translation, rotation, scale, as the channel's flags say) over one cycle
// of `length` seconds. Sequences live in the sequence cache and are sampled
// by the simple animation and by the layered walking animation, which also
// takes the root motion between two times from them.
//
// File layout (little-endian):
//   char[9]  "EZA_2.0", NUL-padded
//   u32      channel count N
//   f32      length in seconds
//   N x      {u32 bone id, u32 key count, u32 flags}
//   f32 keys channel after channel, key after key; within a key the
//            translation (x, y, z) if flag 1, the rotation (x, y, z, w) if
//            flag 2, the scale (x, y, z) if flag 4.
//
// Every count is checked against the file's size; a length that is not
// positive and finite and a channel of fewer than two keys refuse the file.

#include "core/maths.h"
#include "duravo/models/resource_cache.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t { ANI_TRANSLATION = 1, ANI_ROTATION = 2, ANI_SCALE = 4 };

struct AniChannel {
    uint32_t bone_id = 0;
    uint32_t key_count = 0;
    uint32_t flags = 0;
    uint32_t floats_per_key = 0;
    uint32_t first = 0; // index of the channel's first float in the key data
};

// One sampled channel: only the parts named by `flags` are written.
struct AniSample {
    uint32_t flags = 0;
    vec3_t translation;
    quat_t rotation;
    vec3_t scale{1.0f, 1.0f, 1.0f};
};

struct BCZAniSequence : CZResource {
    int32_t channel_count = 0;
    std::vector<AniChannel> channels;
    std::vector<float> keys;
    float length = 0.0f;

    // Samples channel `c` at `t` seconds (wrapped into the cycle). A step of
    // more than 40 units up in any translation component between the two keys
    // switches interpolation off for the whole sample. A channel out of range
    // is logged and leaves `out` unchanged.
    void Sample(int32_t c, float t, AniSample& out, bool interpolate) const;
    // The root motion of channel `c` from tOld to tNew: the difference of the
    // two interpolated translations, across the end of the cycle when tOld
    // lies after tNew. Nothing is written without a translation.
    void GetTranslationDelta(int32_t c, float tNew, float tOld, vec3_t& out) const;

    // The time reduced into [0, length).
    float Wrap(float t) const
    {
        // (A time within the cycle is itself, answered inline.)
        if (length > 0.0f && t >= 0.0f && t < length)
            return t;
        return WrapOutside(t);
    }
    // Wrap for any time.
    float WrapOutside(float t) const;
};

// q1 blended toward q2 by s along the shorter arc (not renormalised).
quat_t QuatSlerp(float s, const quat_t& q2, const quat_t& q1);

// Reads a sequence from the bytes of a file; `name` is for log lines.
bool ParseEza(BCZAniSequence& record, const uint8_t* data, size_t size, const char* name);
// The sequence cache's loader: the file is opened under the name as given.
bool LoadEza(BCZAniSequence& record, const char* name);

extern CZResourceCache<BCZAniSequence> g_SequenceCache;

// Reads a whole file of the search path; false when no source holds it.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& out);
