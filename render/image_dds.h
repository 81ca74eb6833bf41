#pragma once
// The DDS reader of the texture manager, without any GL: it checks a file
// held in memory against its 128-byte header and lists where every image
// level of every face lies in it. Accepted kinds: DXT1, DXT3 and DXT5 blocks,
// 32-bit BGRA, 24-bit BGR and 8-bit palette indices (with the 1024-byte
// palette after the header); 2D images and cube maps of six faces.
//
// Every size is checked: the edge of the top level (at most kMaxDdsEdge), the
// level count (at most the full chain of the top level), and the data of
// every level of every face, which must lie inside the file.

#include <cstddef>
#include <cstdint>
#include <vector>

// Upload kinds of a DDS file.
enum class DdsKind { Compressed, Plain, Paletted };

struct DdsLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* data = nullptr; // inside the file
    uint32_t size = 0;
};

struct DdsImage {
    uint32_t width = 0;  // top level, as stored in the file
    uint32_t height = 0;
    DdsKind kind = DdsKind::Plain;
    int32_t format = 0;  // upload format code: 16, 17, 18 (DXT1, 3, 5), 1 (BGRA), 0 (BGR), 32 (palette)
    uint32_t bits = 0;   // 24 or 32
    uint32_t blockBytes = 0; // bytes per 4 x 4 block, or per pixel
    bool cube = false;
    int32_t levelCount = 0;
    int32_t faceCount = 0;              // 1, or 6 for a cube map
    const uint8_t* palette = nullptr;   // 256 entries of 4 bytes, paletted files only
    std::vector<DdsLevel> levels;       // face-major: levels[face * levelCount + level]

    const DdsLevel& Level(int32_t face, int32_t level) const { return levels[size_t(face * levelCount + level)]; }
};

constexpr size_t kDdsHeaderSize = 128;
constexpr uint32_t kMaxDdsEdge = 65536;

// The size of the level below one of `edge`: half, rounded down, at least 1.
inline uint32_t DdsNextEdge(uint32_t edge) { return edge > 1 ? edge / 2 : 1; }

// Bytes of one level: whole 4 x 4 blocks for compressed data (a partial
// block at the right or bottom edge still takes a whole block), else
// width x height x bytes per pixel.
uint64_t DdsLevelBytes(DdsKind kind, uint32_t width, uint32_t height, uint32_t blockBytes);

// Levels of the full chain of a top level (a 1 x 1 level ends it).
int32_t DdsFullChain(uint32_t width, uint32_t height);

// Checks the file and fills `out` with pointers into `data`. Null on success,
// else the message to log: "invalid dds header", "invalid dds image size",
// "invalid dds image type", "invalid dds compressed image size",
// "invalid dds paletted image properties", "invalid dds paletted image size",
// "invalid dds mipmap count", "dds file is truncated".
const char* DecodeDds(const uint8_t* data, size_t size, DdsImage& out);
