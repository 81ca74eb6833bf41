/*
 * Checks and writes uncompressed TGA images held in memory. DecodeTga accepts a file only if its
 * first twelve bytes pass TgaSignatureIs for image type 2 (true colour) or 3 (grey). It then reads
 * the little-endian 16-bit width and height and the bit depth, and points `out` at the pixels just
 * after the 18-byte header. EncodeTgaBgra builds a 32-bit type-2 file of the same layout.
 */
#include "render/image_tga.h"

#include <cstring>

bool TgaSignatureIs(const uint8_t* header, uint8_t imageType)
{
    static const uint8_t kRest[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 0 and 1 (ID length, colour-map type) and bytes 3 to 11 (colour-map spec, origins) must
    // all be 0, so files with an ID field or palette are refused.
    return header[0] == 0 && header[1] == 0 && header[2] == imageType && std::memcmp(header + 3, kRest, 9) == 0;
}

bool DecodeTga(const uint8_t* data, size_t size, TgaImage& out)
{
    // Resetting first means a failed call never leaves a pointer into an earlier file.
    out = TgaImage{};
    if (!data || size < kTgaHeaderSize)
        return false;
    const bool colour = TgaSignatureIs(data, 2);
    const bool grey = TgaSignatureIs(data, 3);
    if (!colour && !grey)
        return false;
    const uint32_t width = uint32_t(data[12]) | uint32_t(data[13]) << 8;
    const uint32_t height = uint32_t(data[14]) | uint32_t(data[15]) << 8;
    const uint32_t bits = data[16];
    if (width == 0 || height == 0)
        return false;
    // Type 2 needs 24 or 32 bits and type 3 needs 8; a grey file declaring 24 bits is refused.
    if (colour ? bits != 24 && bits != 32 : bits != 8)
        return false;
    const size_t bytes = size_t(width) * size_t(height) * size_t(bits / 8);
    // size is at least 18 here, so the subtraction cannot wrap; a 2 x 2 image at 32 bits needs 16
    // bytes, so a 30-byte file (12 left) fails.
    if (size - kTgaHeaderSize < bytes)
        return false;
    out.width = width;
    out.height = height;
    out.bits = bits;
    out.grey = grey;
    out.pixels = data + kTgaHeaderSize;
    out.size = bytes;
    return true;
}

std::vector<uint8_t> EncodeTgaBgra(uint32_t width, uint32_t height, const uint8_t* bgra)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    std::vector<uint8_t> file(kTgaHeaderSize + bytes, 0);
    file[2] = 2;
    // Edges are written as 16-bit little-endian values; anything above 65535 keeps only its low 16
    // bits.
    file[12] = uint8_t(width);
    file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height);
    file[15] = uint8_t(height >> 8);
    file[16] = 32;
    file[17] = 0; // the descriptor stays 0: bottom-left origin, alpha bits not declared
    if (bytes)
        std::memcpy(file.data() + kTgaHeaderSize, bgra, bytes);
    return file;
}
