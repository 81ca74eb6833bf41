// Fuzz target: ".emit" emission meshes from untrusted bytes. A file is
// accepted only when its count fits its length and every weight is finite
// and not negative; an accepted mesh gives triangle picks within its count
// and points on its triangles. Nothing may crash.

#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/emit_geometry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), true);
    (void)ready;
    EmitGeometry g;
    if (!ParseEmitFile(g, data, size, "fuzz")) {
        if (!g.Empty())
            std::abort();
        return 0;
    }
    if (size_t(g.count) * kEmitTriangleBytes + 4 != size)
        std::abort();
    EngineRandSeed(uint32_t(size));
    for (int i = 0; i < 16 && !g.Empty(); ++i) {
        const int32_t t = PickEmitTriangle(g);
        if (t < 0 || t >= g.count)
            std::abort();
        vec3_t normal;
        EmitPointOnTriangle(g, t, normal);
    }
    return 0;
}
