// Fuzz target: face-track files from untrusted bytes, loaded over a track
// that was loaded before, then played at the edges of their length.
#include "core/log.h"
#include "duravo/animation/animation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    CZFaceTrack face;
    std::vector<uint8_t> first(17 + 36, 0);
    const float one = 1.0f;
    std::memcpy(first.data() + 5, &one, 4);
    first[9] = 1;  // one frame
    first[13] = 1; // one track
    face.ParseTrack(first.data(), first.size(), "first");
    face.ParseTrack(data, size, "fuzz");
    for (const CZFaceTrack::Track& t : face.tracks)
        if (t.values.size() != face.frame_count && &t != &face.tracks[0])
            __builtin_trap();
    for (float t : {0.0f, face.length, face.length + 1, -5.0f})
        face.Play(t);
    face.Stop();
    return 0;
}
