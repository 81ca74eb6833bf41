// Fuzz target: "SPLP" spline files from untrusted bytes, then points taken
// along the whole path and sampled as the spline animation does.
#include "core/log.h"
#include "duravo/animation/spline.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    auto sp = std::make_unique<CZSpline>();
    if (!ParseSpline(*sp, data, size, "fuzz"))
        return 0;
    for (float t : {0.0f, 0.5f, 1.25f, 3.99f, 999.5f, 5000.0f, -3.0f}) {
        (void)sp->PointAt(t);
        float position = t;
        vec3_t p, a, u;
        sp->Sample(position, 1.0f, p, a, u);
        sp->Sample(position, 1e6f, p, a, u);
    }
    return 0;
}
