// Fuzz target: the video reader on untrusted files. The bytes are written to a
// temporary file (the reader opens files by name), opened, and the first
// frames, the last one and an earlier one (going back to the start) are read
// in both pixel sizes. A broken file must be refused or read without a crash.

#include "platform/video_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/qel_fuzz_video_" + std::to_string(getpid()) + ".avi";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CZVideoReader reader;
    if (reader.Open(path)) {
        // Keep the pictures small whatever the file claims.
        const int32_t w = std::clamp(reader.Width(), 1, 64), h = std::clamp(reader.Height(), 1, 64);
        reader.SetOutputSize(w, h);
        std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(w, 32)) * size_t(h));
        const uint32_t n = reader.FrameCount();
        (void)reader.MsPerFrame();
        for (uint32_t k = 0; k < n && k < 4; ++k)
            reader.ReadFrame(k, k % 2 ? 32 : 24, picture.data());
        if (n > 0) {
            reader.ReadFrame(n - 1, 32, picture.data());
            reader.ReadFrame(0, 24, picture.data());
        }
        reader.ReadFrame(n, 24, picture.data());
    }
    std::remove(path.c_str());
    return 0;
}
