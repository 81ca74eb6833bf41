// Fuzz target: ".ezd" packs. The input is written to a temporary file (a pack
// is always read from disk), its table read, every entry looked up and
// extracted, and a few entries read through the virtual file system with
// seeks. Nothing may crash or touch memory outside its blocks.
#include "core/log.h"
#include "core/pack.h"
#include "core/vfs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string& PackPath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("qel-fuzz-pack-" + std::to_string(::getpid()) + ".ezd"))
            .string();
    return path;
}

uint32_t Touch(const uint8_t* block, uint32_t size)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        sum += block[i];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    const std::string& path = PackPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    volatile uint32_t sink = 0;
    {
        CZPackFile pack(path.c_str());
        const int count = pack.GetCount();
        for (int i = 0; i < count && i < 32; ++i) {
            int other = -1;
            const std::string folder = pack.GetFolder(i), name = pack.GetName(i);
            const int found = pack.Find((folder + name).c_str(), &other);
            // An entry whose name has no backslash and whose folder ends with
            // one is always found by its own path.
            const bool plain = name.find('\\') == std::string::npos &&
                               name.find('\0') == std::string::npos &&
                               (folder.empty() || folder.find('\\') == folder.size() - 1);
            if (plain && found < 0)
                __builtin_trap();
            if (auto block = pack.Extract(i))
                sink = sink + Touch(block.get(), pack.GetSize(i));
        }
        pack.Extract(count);
        pack.Extract(-1);
    }

    // The same pack as a source: open entries by name, read and seek.
    rcList.clear();
    g_rcListMru[0] = g_rcListMru[1] = g_rcListMru[2] = -1;
    const int source = AddPackFileSource(path.c_str());
    AddPathSource(".\\textures\\");
    const CZPackFile* pack = rcList[size_t(source)].pack.get();
    for (int i = 0; pack && i < pack->GetCount() && i < 8; ++i) {
        CZFile file;
        const std::string name = pack->GetName(i);
        file.Open(name.c_str());
        uint8_t buffer[64];
        size_t got;
        while ((got = file.Read(buffer, sizeof buffer)) > 0)
            sink = sink + buffer[got - 1];
        file.Seek(-3, 2);
        file.Seek(5, 1);
        file.Read(buffer, sizeof buffer);
        file.Seek(0, 0);
        file.Read(buffer, 1);
        sink = sink + uint32_t(file.Tell());
    }
    rcList.clear();
    std::remove(path.c_str());
    return 0;
}
