// Fuzz target: ".eza" key sequences from untrusted bytes, then every channel
// sampled at awkward times (with and without interpolation) and the root
// motion taken across the wrap.
#include "core/log.h"
#include "duravo/animation/ani_sequence.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    auto s = std::make_unique<BCZAniSequence>();
    if (!ParseEza(*s, data, size, "fuzz.eza"))
        return 0;
    const float times[] = {0.0f, s->length * 0.5f, s->length, s->length * 2.5f, -1.0f, 1e30f,
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (int32_t c = -1; c <= s->channel_count && c < 64; ++c)
        for (float t : times) {
            AniSample out;
            s->Sample(c, t, out, true);
            s->Sample(c, t, out, false);
            vec3_t d;
            s->GetTranslationDelta(c, t, s->length * 0.9f, d);
        }
    return 0;
}
