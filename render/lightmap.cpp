/*
 * Loads the level lightmap into the shared g_LevelLightmap and samples it at ground points.
 * ReadLightmapElement sets the covered rectangle and the name, then calls LoadLevelLightmap. The
 * loader checks the TGA header through the file system, converts BGR(A) bytes to 0..1 colours, and
 * swaps the new array in only after every check has passed. SampleLevelLightmap returns white
 * while no image is loaded.
 */
#include "render/lightmap.h"

#include "core/log.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "render/image_tga.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

LevelLightmap g_LevelLightmap;

bool ReadLightmapElement(CZXmlNode* node)
{
    CZXmlNodeArray* attributes = CZXmlNode::GetAttributes(node);
    if (!attributes)
        return false;
    LevelLightmap& map = g_LevelLightmap;
    // The rectangle is overwritten even when the name is missing or the load later fails.
    map.x = map.y = map.w = map.h = 0.0f;
    GetXmlAttrFloat(attributes, "x", &map.x);
    GetXmlAttrFloat(attributes, "y", &map.y);
    GetXmlAttrFloat(attributes, "w", &map.w);
    GetXmlAttrFloat(attributes, "h", &map.h);
    // Reading into a zeroed local buffer means map.file changes only when the attribute is
    // present.
    char file[sizeof map.file] = {};
    const bool named = GetXmlAttrString(attributes, "lightmap", file);
    CZXmlNodeArray::Free(attributes);
    if (!named)
        return false;
    std::memcpy(map.file, file, sizeof map.file);
    return LoadLevelLightmap(map.file);
}

bool LoadLevelLightmap(const char* name)
{
    // A null name becomes empty, so the file asked for is then ".tga".
    if (!name)
        name = "";
    const std::string fileName = std::string(name) + ".tga";
    CZFile file;
    if (!file.FindSource(fileName.c_str())) {
        WriteLogParams("Level lightmap %s not found", name);
        return false;
    }
    file.Open(fileName.c_str());
    uint8_t header[kTgaHeaderSize] = {};
    // Only image type 2 passes the signature, so grey lightmaps are refused.
    if (file.Read(header, 12) != 12 || !TgaSignatureIs(header, 2) || file.Read(header + 12, 6) != 6) {
        WriteLogParams("Level lightmap %s has invalid header", name);
        return false;
    }
    const uint32_t width = uint32_t(header[12]) | uint32_t(header[13]) << 8;
    const uint32_t height = uint32_t(header[14]) | uint32_t(header[15]) << 8;
    // 24 bits gives 3 bytes per pixel and 32 gives 4; any other result is refused below.
    const uint32_t bytesPerPixel = header[16] / 8u;
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
        WriteLogParams("Level lightmap %s has invalid format", name);
        return false;
    }
    if (width == 0 || height == 0) {
        WriteLogParams("Level lightmap %s has invalid header", name);
        return false;
    }
    // The data must be in the file before anything is allocated for it.
    const size_t bytes = size_t(width) * height * bytesPerPixel;
    // Testing GetSize against the header first keeps the subtraction from wrapping; 512 x 512 at 3
    // bytes needs 786432 bytes after the header.
    if (file.GetSize() < kTgaHeaderSize || file.GetSize() - kTgaHeaderSize < bytes) {
        WriteLogParams("Level lightmap %s is truncated", name);
        return false;
    }
    std::vector<uint8_t> data(bytes);
    if (file.Read(data.data(), bytes) != bytes) {
        WriteLogParams("Level lightmap %s is truncated", name);
        return false;
    }

    const size_t count = size_t(width) * height;
    auto* pixels = new vec3_t[count];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &data[i * bytesPerPixel];
        // Pixels are stored blue, green, red (then alpha, ignored), so p[2] is red; the bytes 0,
        // 128, 255 give about (1.0, 0.5, 0.0).
        pixels[i] = vec3_t(float(p[2]) / 255.0f, float(p[1]) / 255.0f, float(p[0]) / 255.0f);
    }
    // The old array is freed only now, so every earlier failure keeps the previous image.
    delete[] g_LevelLightmap.pixels;
    g_LevelLightmap.pixels = pixels;
    g_LevelLightmap.width = int32_t(width);
    g_LevelLightmap.height = int32_t(height);
    return true;
}

namespace {

float Clamp01(float v)
{
    // A NaN fails the comparison and becomes 0, so it samples the first row or column.
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

} // namespace

vec3_t SampleLevelLightmap(const vec3_t& p)
{
    const LevelLightmap& map = g_LevelLightmap;
    // A zero extent would divide by zero below, so it counts as no image.
    if (!map.pixels || map.w == 0.0f || map.h == 0.0f || map.width < 1 || map.height < 1)
        return vec3_t(1.0f, 1.0f, 1.0f);
    // t and s are the point's fractions across the rectangle; clamping makes points outside it
    // read the edge texels.
    const float t = Clamp01((p.y - map.y) / map.h);
    const float s = Clamp01((p.x - map.x) / map.w);
    // Rows run along y, columns along x.
    const float a = t * float(map.height - 1);
    const float b = s * float(map.width - 1);
    const int32_t ia = int32_t(a);
    const int32_t ib = int32_t(b);
    const float fa = a - float(ia);
    const float fb = b - float(ib);
    auto texel = [](int32_t row, int32_t column) {
        const LevelLightmap& m = g_LevelLightmap;
        return m.pixels[size_t(row) * size_t(m.width) + size_t(column)];
    };
    if (fa == 0.0f && fb == 0.0f)
        return texel(ia, ib);
    // fa and fb are never negative, so the backward step happens only at a fraction of 0, where
    // that neighbour's weight is 0.
    int32_t na = fa > 0.0f ? ia + 1 : ia - 1;
    int32_t nb = fb > 0.0f ? ib + 1 : ib - 1;
    na = na < 0 ? 0 : (na > map.height - 1 ? map.height - 1 : na);
    nb = nb < 0 ? 0 : (nb > map.width - 1 ? map.width - 1 : nb);
    const vec3_t c00 = texel(ia, ib), c10 = texel(na, ib), c01 = texel(ia, nb), c11 = texel(na, nb);
    // The weights sum to 1; with fa = 0.4 and fb = 0.5 they are 0.3, 0.2, 0.3 and 0.2.
    const float w00 = (1.0f - fa) * (1.0f - fb);
    const float w10 = fa * (1.0f - fb);
    const float w01 = (1.0f - fa) * fb;
    const float w11 = fa * fb;
    return vec3_t(c00.x * w00 + c10.x * w10 + c01.x * w01 + c11.x * w11,
                  c00.y * w00 + c10.y * w10 + c01.y * w01 + c11.y * w11,
                  c00.z * w00 + c10.z * w10 + c01.z * w01 + c11.z * w11);
}

void ReleaseLevelLightmap()
{
    // Width, height and the rectangle keep their values; the null pixels alone make sampling
    // return white.
    delete[] g_LevelLightmap.pixels;
    g_LevelLightmap.pixels = nullptr;
    g_LevelLightmap.file[0] = '\0';
}
