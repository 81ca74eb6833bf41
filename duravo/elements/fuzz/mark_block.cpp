// Fuzz target: the `wallmarks` block of a scene file from untrusted bytes.
// A block the marks refuse leaves them as they were; a block they take is
// grown for a few frames and must write back to a block of the same length.
#include "core/log.h"
#include "core/serial_stream.h"
#include "duravo/elements/wall_marks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), true);
    (void)ready;
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    auto marks = std::make_unique<CZWallMarks>();
    marks->buffer.name = 0;
    marks->mark_count = 3;
    marks->ring_position = 12;
    SerialStream in;
    g_SerialStoring = 0;
    in.FromHex(hex);
    const bool taken = marks->TransferMarks(in);
    g_SerialStoring = 1;
    if (!taken) {
        if (marks->mark_count != 3 || marks->ring_position != 12)
            std::abort();
        return 0;
    }
    if (marks->mark_count < 0 || marks->mark_count > kMaxWallMarks || marks->ring_position % 4 != 0 ||
        marks->ring_position < 0 || marks->ring_position >= kWallMarkVertices)
        std::abort();
    for (int frame = 0; frame < 3; ++frame)
        marks->UpdateBloodLakes(16);
    // A mark laid after the load goes into the ring.
    marks->AddWallMark(0, vec3_t(), vec3_t(-1, -1, 0), vec3_t(1, -1, 0), vec3_t(0, 1, 0), -1.0f, -1.0f);
    SerialStream out;
    marks->TransferMarks(out);
    if (out.size != kMarkBlockBytes)
        std::abort();
    return 0;
}
