// Fuzz target: material files (".MAT.TXT" and ".MAT.XML", files a player may
// edit). The same bytes are read as both forms; every string field must stay
// terminated within its size and the surface kind within its table.
#include "core/log.h"
#include "render/material_library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(const CZMaterial& m)
{
    if (!std::memchr(m.name, 0, sizeof m.name) || !std::memchr(m.diffuseMap, 0, sizeof m.diffuseMap) ||
        !std::memchr(m.lightMap, 0, sizeof m.lightMap) || !std::memchr(m.normalMap, 0, sizeof m.normalMap) ||
        !std::memchr(m.shader, 0, sizeof m.shader))
        std::abort();
    for (int i = 0; i < 4; ++i)
        if (!std::memchr(m.terrainMaps[i], 0, 64) || !std::memchr(m.intensityMaps[i], 0, 64))
            std::abort();
    if (m.surfaceKind < 0 || m.surfaceKind > 16)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (SetLogEcho(false), true);
    (void)ready;
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    text.push_back('\0');
    std::vector<char> copy = text;
    CZMaterial fromText;
    ParseMaterialText(fromText, text.data(), copy.data());
    Check(fromText);
    CZMaterial fromXml;
    ParseMaterialXml(fromXml, copy.data());
    Check(fromXml);
    return 0;
}
