// Fuzz target: Ogg Vorbis files loaded through a sound buffer. The input is
// written as a sound file of a temporary folder that the file system knows;
// it is loaded whole and streamed, and decoded to the end (a bounded amount
// of it). Bad files must be refused with a log line, never crash.
#include "core/log.h"
#include "core/vfs.h"
#include "sound/sound_buffer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("qel-fuzz-ogg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        AddPathSource((f.string() + "\\").c_str());
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    const std::string path = (Folder() / "fuzz.ogg").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    volatile uint32_t sink = 0;
    {
        CZSoundBuffer whole;
        if (whole.Load("fuzz", false)) {
            // The whole file as an upload would decode it (bounded here).
            const uint32_t n = whole.size < (4u << 20) ? whole.size : (4u << 20);
            std::vector<uint8_t> pcm(n ? n : 1);
            sink = sink + whole.decoder->ReadPcm(pcm.data(), n);
            whole.decoder->Rewind();
        }
        whole.Unload(true);
    }
    {
        CZSoundBuffer stream;
        if (stream.Load("fuzz", true)) {
            std::vector<uint8_t> chunk(kStreamChunkBytes);
            for (int i = 0; i < 8; ++i) {
                bool error = false;
                const uint32_t got = stream.decoder->ReadPcm(chunk.data(), kStreamChunkBytes, &error);
                sink = sink + got;
                if (got == 0)
                    break;
            }
            stream.Rewind();
        }
    }
    (void)sink;
    return 0;
}
