/*
 * Parses an in-memory DDS file into a DdsImage that points into the caller's buffer. The header is
 * read little-endian at fixed offsets, the pixel format is matched against six accepted layouts,
 * and each level's size is checked against the remaining buffer before its pointer is recorded.
 * DdsLevelBytes gives each level's size, and DdsFullChain gives the longest mip chain DecodeDds
 * accepts. The buffer must outlive the image, since the levels and palette are pointers into it.
 */
#include "render/image_dds.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a little-endian 32-bit value byte by byte, at any alignment.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Header offsets and flags.
constexpr size_t kOffSize = 4, kOffFlags = 8, kOffHeight = 12, kOffWidth = 16, kOffPitch = 20, kOffMipCount = 28;
constexpr size_t kOffPfFlags = 80, kOffFourCC = 84, kOffBitCount = 88, kOffMaskR = 92, kOffMaskG = 96,
                 kOffMaskB = 100, kOffMaskA = 104, kOffCaps2 = 112;
constexpr uint32_t kFlagPitch = 0x8, kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfPaletteIndexed8 = 0x20, kPfRgb = 0x40;
constexpr uint32_t kCaps2CubeMap = 0x200;

// Packs four characters in the same order U32 reads them, so a tag compares directly with the
// header field.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

} // namespace

// Compressed sizes round each edge up to whole 4x4 blocks: a 5x3 DXT1 level is 2*1 blocks of 8
// bytes, 16 bytes in all; 64-bit math keeps large edges from wrapping.
uint64_t DdsLevelBytes(DdsKind kind, uint32_t width, uint32_t height, uint32_t blockBytes)
{
    if (kind == DdsKind::Compressed)
        return uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4) * blockBytes;
    return uint64_t(width) * uint64_t(height) * blockBytes;
}

// Counts the top level plus one per DdsNextEdge step until both edges reach 1.
int32_t DdsFullChain(uint32_t width, uint32_t height)
{
    int32_t levels = 1;
    while (width > 1 || height > 1) {
        width = DdsNextEdge(width);
        height = DdsNextEdge(height);
        ++levels;
    }
    return levels;
}

const char* DecodeDds(const uint8_t* data, size_t size, DdsImage& out)
{
    out = DdsImage{};
    // Fails on short input, a wrong magic, or a header size field other than 124; out is reset
    // before any check.
    if (!data || size < kDdsHeaderSize || std::memcmp(data, "DDS ", 4) != 0 || U32(data + kOffSize) != 124)
        return "invalid dds header";
    const uint32_t flags = U32(data + kOffFlags);
    const uint32_t height = U32(data + kOffHeight);
    const uint32_t width = U32(data + kOffWidth);
    if (width == 0 || height == 0 || width > kMaxDdsEdge || height > kMaxDdsEdge)
        return "invalid dds image size";

    const uint32_t pfFlags = U32(data + kOffPfFlags);
    const uint32_t fourCC = U32(data + kOffFourCC);
    const uint32_t bitCount = U32(data + kOffBitCount);
    const uint32_t maskR = U32(data + kOffMaskR), maskG = U32(data + kOffMaskG), maskB = U32(data + kOffMaskB),
                   maskA = U32(data + kOffMaskA);
    // The first matching branch wins; the uncompressed layouts are accepted only with these exact
    // channel masks, and DXT1 reports 32 bits only when the alpha flag is set.
    if ((pfFlags & kPfFourCC) && fourCC == FourCC("DXT1")) {
        out.kind = DdsKind::Compressed, out.blockBytes = 8, out.format = 16;
        out.bits = (pfFlags & kPfAlphaPixels) ? 32 : 24;
    } else if ((pfFlags & kPfFourCC) && fourCC == FourCC("DXT3")) {
        out.kind = DdsKind::Compressed, out.blockBytes = 16, out.format = 17, out.bits = 32;
    } else if ((pfFlags & kPfFourCC) && fourCC == FourCC("DXT5")) {
        out.kind = DdsKind::Compressed, out.blockBytes = 16, out.format = 18, out.bits = 32;
    } else if ((pfFlags & kPfRgb) && (pfFlags & kPfAlphaPixels) && bitCount == 32 && maskR == 0xFF0000 &&
               maskG == 0xFF00 && maskB == 0xFF && maskA == 0xFF000000) {
        out.kind = DdsKind::Plain, out.blockBytes = 4, out.format = 1, out.bits = 32;
    } else if ((pfFlags & kPfRgb) && !(pfFlags & kPfAlphaPixels) && bitCount == 24 && maskR == 0xFF0000 &&
               maskG == 0xFF00 && maskB == 0xFF) {
        out.kind = DdsKind::Plain, out.blockBytes = 3, out.format = 0, out.bits = 24;
    } else if ((pfFlags & kPfPaletteIndexed8) && bitCount == 8) {
        out.kind = DdsKind::Paletted, out.blockBytes = 1, out.format = 32, out.bits = 24;
    } else {
        return "invalid dds image type";
    }

    // A missing or zero count means the top level alone; more levels than
    // the chain has cannot be uploaded.
    int64_t levelCount = 1;
    if (flags & kFlagMipCount)
        levelCount = std::max<uint32_t>(U32(data + kOffMipCount), 1);
    if (levelCount > DdsFullChain(width, height))
        return "invalid dds mipmap count";

    const uint64_t topBytes = DdsLevelBytes(out.kind, width, height, out.blockBytes);
    size_t offset = kDdsHeaderSize;
    if (out.kind == DdsKind::Compressed) {
        // Compressed data must declare a linear size equal to the computed top level, e.g. 256x256
        // DXT5 must declare 64*64*16 = 65536.
        if (!(flags & kFlagLinearSize) || U32(data + kOffPitch) != topBytes)
            return "invalid dds compressed image size";
    } else if (out.kind == DdsKind::Paletted) {
        if (!(flags & kFlagPitch))
            return "invalid dds paletted image properties";
        // Requires the pitch to equal the width, one byte per pixel, compared after multiplying
        // both by the height.
        if (uint64_t(U32(data + kOffPitch)) * height != uint64_t(width) * height)
            return "invalid dds paletted image size";
        // A 1024-byte palette follows the header and precedes the pixels; the size was already
        // checked to hold the header, so the subtraction cannot wrap.
        if (size - offset < 1024)
            return "dds file is truncated";
        out.palette = data + offset;
        offset += 1024;
    }

    out.width = width;
    out.height = height;
    out.cube = (U32(data + kOffCaps2) & kCaps2CubeMap) != 0;
    out.levelCount = int32_t(levelCount);
    out.faceCount = out.cube ? 6 : 1;
    out.levels.reserve(size_t(out.faceCount * out.levelCount));
    // Levels are stored face by face, each face's whole chain before the next.
    for (int32_t face = 0; face < out.faceCount; ++face) {
        uint32_t w = width, h = height;
        for (int32_t level = 0; level < out.levelCount; ++level) {
            const uint64_t bytes = DdsLevelBytes(out.kind, w, h, out.blockBytes);
            // The offset never exceeds the size, so size - offset cannot wrap; the 32-bit cap is
            // needed because DdsLevel keeps the size as uint32_t, and a failure clears the partial
            // level list.
            if (bytes > size - offset || bytes > UINT32_MAX) {
                out.levels.clear();
                return "dds file is truncated";
            }
            out.levels.push_back(DdsLevel{w, h, data + offset, uint32_t(bytes)});
            offset += size_t(bytes);
            w = DdsNextEdge(w);
            h = DdsNextEdge(h);
        }
    }
    return nullptr;
}
