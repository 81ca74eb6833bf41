#pragma once
// Small TGA and DDS files made in memory for the texture, lightmap and
// decoder tests (and the texture benchmark).

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace imagefiles {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An uncompressed TGA: type 2 (true colour) or 3 (grey); `pixels` as stored.
inline Bytes Tga(uint8_t type, uint32_t width, uint32_t height, uint8_t bits, const Bytes& pixels, uint8_t idLength = 0)
{
    Bytes b(18, 0);
    b[0] = idLength;
    b[2] = type;
    PutU16(b, 12, width);
    PutU16(b, 14, height);
    b[16] = bits;
    b.insert(b.end(), idLength, uint8_t('i'));
    Append(b, pixels);
    return b;
}

// A pattern of `count` bytes.
inline Bytes Pattern(size_t count, uint32_t seed = 1)
{
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

enum class DdsFormat { DXT1, DXT3, DXT5, BGRA, BGR, Pal8 };

inline uint32_t BlockBytes(DdsFormat f)
{
    switch (f) {
    case DdsFormat::DXT1: return 8;
    case DdsFormat::DXT3:
    case DdsFormat::DXT5: return 16;
    case DdsFormat::BGRA: return 4;
    case DdsFormat::BGR: return 3;
    default: return 1;
    }
}

inline bool Compressed(DdsFormat f) { return f == DdsFormat::DXT1 || f == DdsFormat::DXT3 || f == DdsFormat::DXT5; }

// Bytes of one level, whole blocks for compressed data.
inline uint32_t LevelBytes(DdsFormat f, uint32_t w, uint32_t h)
{
    if (Compressed(f))
        return ((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(f);
    return w * h * BlockBytes(f);
}

// A 128-byte DDS header with consistent flags: linear size for compressed
// files, pitch for the others, MIPMAPCOUNT when `levels` is above 0.
inline Bytes DdsHeader(DdsFormat f, uint32_t width, uint32_t height, uint32_t levels = 0, bool cube = false)
{
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    PutU32(b, 4, 124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (levels > 0)
        flags |= 0x20000;
    PutU32(b, 12, height);
    PutU32(b, 16, width);
    if (Compressed(f)) {
        flags |= 0x80000;
        PutU32(b, 20, LevelBytes(f, width, height));
    } else {
        flags |= 0x8;
        PutU32(b, 20, width * (f == DdsFormat::Pal8 ? 1 : BlockBytes(f)));
    }
    PutU32(b, 8, flags);
    PutU32(b, 28, levels);
    PutU32(b, 76, 32);
    switch (f) {
    case DdsFormat::DXT1:
    case DdsFormat::DXT3:
    case DdsFormat::DXT5: {
        PutU32(b, 80, 0x4);
        const char* cc = f == DdsFormat::DXT1 ? "DXT1" : f == DdsFormat::DXT3 ? "DXT3" : "DXT5";
        std::memcpy(&b[84], cc, 4);
        break;
    }
    case DdsFormat::BGRA:
        PutU32(b, 80, 0x41);
        PutU32(b, 88, 32);
        PutU32(b, 92, 0xFF0000);
        PutU32(b, 96, 0xFF00);
        PutU32(b, 100, 0xFF);
        PutU32(b, 104, 0xFF000000);
        break;
    case DdsFormat::BGR:
        PutU32(b, 80, 0x40);
        PutU32(b, 88, 24);
        PutU32(b, 92, 0xFF0000);
        PutU32(b, 96, 0xFF00);
        PutU32(b, 100, 0xFF);
        break;
    case DdsFormat::Pal8:
        PutU32(b, 80, 0x20);
        PutU32(b, 88, 8);
        break;
    }
    PutU32(b, 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    if (cube)
        PutU32(b, 112, 0x200 | 0xFC00);
    return b;
}

// A whole DDS: header, the palette for Pal8, then every level of every face
// from `level(face, index, width, height)`.
template <typename LevelFn>
Bytes Dds(DdsFormat f, uint32_t width, uint32_t height, uint32_t levels, bool cube, LevelFn level,
          const Bytes& palette = Bytes(1024, 0))
{
    Bytes b = DdsHeader(f, width, height, levels, cube);
    if (f == DdsFormat::Pal8)
        Append(b, palette);
    const uint32_t count = levels > 0 ? levels : 1;
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
        uint32_t w = width, h = height;
        for (uint32_t i = 0; i < count; ++i) {
            const Bytes data = level(face, int(i), w, h);
            Append(b, data);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    return b;
}

// DXT colour block of one RGB565 colour: c0 is the colour, c1 black, every
// index 0 (so every texel is c0 exactly).
inline Bytes Dxt1Solid(uint16_t c0)
{
    Bytes b(8, 0);
    PutU16(b, 0, c0);
    return b;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace imagefiles
