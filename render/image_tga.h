#pragma once
// The TGA reader of the texture manager and the level lightmap, without any
// GL: it checks a file held in memory and says where its pixels are. Only
// uncompressed images without an ID field or colour map are accepted: true
// colour of 24 or 32 bits (BGR, BGRA) and grey of 8 bits. Rows stay in file
// order; the image descriptor byte is not looked at.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TgaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;          // 8, 24 or 32
    bool grey = false;          // image type 3
    const uint8_t* pixels = nullptr; // width x height x bits / 8 bytes inside the file
    size_t size = 0;            // bytes of pixel data
};

// Byte length of the fixed TGA header.
constexpr size_t kTgaHeaderSize = 18;

// The 12 bytes every accepted file starts with (image type at index 2).
bool TgaSignatureIs(const uint8_t* header, uint8_t imageType);

// Checks the file and fills `out` (pointing into `data`). False for any other
// kind of TGA, a size of 0, a bit depth that does not fit the image type, or
// pixel data shorter than the header promises.
bool DecodeTga(const uint8_t* data, size_t size, TgaImage& out);

// An uncompressed 32-bit true-colour TGA (BGRA pixels, bottom row first)
// with a descriptor byte of 0: the screenshot format.
std::vector<uint8_t> EncodeTgaBgra(uint32_t width, uint32_t height, const uint8_t* bgra);
