// The TGA and DDS readers on files in memory: what they accept, what they
// refuse and with which message, and where they find every level.
#include "render/image_dds.h"
#include "render/image_tga.h"
#include "render/tests/image_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace imagefiles;

TEST(TgaDecoder, AcceptsUncompressedColourAndGrey)
{
    struct Case {
        uint8_t type, bits;
        uint32_t bytesPerPixel;
    };
    for (const Case c : {Case{2, 24, 3}, Case{2, 32, 4}, Case{3, 8, 1}}) {
        SCOPED_TRACE(int(c.bits));
        const Bytes pixels = Pattern(5 * 3 * c.bytesPerPixel);
        const Bytes file = Tga(c.type, 5, 3, c.bits, pixels);
        TgaImage image;
        ASSERT_TRUE(DecodeTga(file.data(), file.size(), image));
        EXPECT_EQ(image.width, 5u);
        EXPECT_EQ(image.height, 3u);
        EXPECT_EQ(image.bits, c.bits);
        EXPECT_EQ(image.grey, c.type == 3);
        ASSERT_EQ(image.size, pixels.size());
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.size), pixels);
    }
}

TEST(TgaDecoder, RefusesOtherKindsSizesAndShortData)
{
    const Bytes rgb = Pattern(4 * 4 * 3);
    // Each of these differs from a valid 4 x 4, 24-bit colour file in one point: a 3-byte ID
    // field, type 10, a nonzero byte 1, a nonzero byte 8 (the origin), and one byte missing from
    // the pixels.
    Bytes withId = Tga(2, 4, 4, 24, rgb, 3);
    Bytes rle = Tga(10, 4, 4, 24, rgb);
    Bytes colourMap = Tga(2, 4, 4, 24, rgb);
    colourMap[1] = 1;
    Bytes origin = Tga(2, 4, 4, 24, rgb);
    origin[8] = 1;
    Bytes shortData = Tga(2, 4, 4, 24, rgb);
    shortData.pop_back();
    const Bytes cases[] = {
        withId, rle, colourMap, origin, shortData,
        Tga(2, 4, 4, 16, Pattern(32)),       // 16-bit colour
        Tga(3, 4, 4, 24, rgb),               // grey must be 8 bits
        Tga(2, 4, 4, 8, Pattern(16)),        // colour must be 24 or 32
        Tga(2, 0, 4, 24, rgb),               // zero width
        Tga(2, 4, 0, 24, rgb),               // zero height
        Tga(2, 0xFFFF, 0xFFFF, 32, rgb),     // far more than the file holds
        Bytes(17, 0),                        // no whole header
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TgaImage image;
        EXPECT_FALSE(DecodeTga(cases[i].data(), cases[i].size(), image)) << "case " << i;
        // A refused file must leave no pixel pointer behind.
        EXPECT_EQ(image.pixels, nullptr);
    }
    TgaImage image;
    // Null data is refused even when a nonzero size is given.
    EXPECT_FALSE(DecodeTga(nullptr, 100, image));
}

TEST(TgaDecoder, EncodedScreenshotsReadBack)
{
    const Bytes bgra = Pattern(7 * 2 * 4, 9);
    const Bytes file = EncodeTgaBgra(7, 2, bgra.data());
    // The encoder writes an 18-byte header followed by the pixels unchanged, 32 bits each. The
    // decoder must give back the same bytes.
    ASSERT_EQ(file.size(), 18u + bgra.size());
    EXPECT_EQ(file[16], 32);
    EXPECT_EQ(file[17], 0); // the descriptor byte
    TgaImage image;
    ASSERT_TRUE(DecodeTga(file.data(), file.size(), image));
    EXPECT_EQ(image.bits, 32u);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.size), bgra);
}

// Level data filled with the face and level numbers.
Bytes Filled(DdsFormat f, int face, int level, uint32_t w, uint32_t h)
{
    // Every byte of a level holds face * 16 + level. For example, face 2, level 1 gives 33, so a
    // test can tell from any byte which face and level a DdsLevel points into.
    return Bytes(LevelBytes(f, w, h), uint8_t(face * 16 + level));
}

TEST(DdsDecoder, ReadsEveryKind)
{
    struct Case {
        DdsFormat format;
        int32_t code;
        uint32_t bits;
    };
    // The expected code and bit count of each kind. DXT1 without the alpha flag counts as 24 bits,
    // and Pal8 also counts as 24.
    const Case cases[] = {
        {DdsFormat::DXT1, 16, 24}, {DdsFormat::DXT3, 17, 32}, {DdsFormat::DXT5, 18, 32},
        {DdsFormat::BGRA, 1, 32},  {DdsFormat::BGR, 0, 24},   {DdsFormat::Pal8, 32, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // With 4 levels, an 8 x 4 image halves to 4 x 2, 2 x 1 and 1 x 1.
        const Bytes file = Dds(c.format, 8, 4, 4, false, [&](int face, int level, uint32_t w, uint32_t h) {
            return Filled(c.format, face, level, w, h);
        });
        DdsImage image;
        ASSERT_EQ(DecodeDds(file.data(), file.size(), image), nullptr);
        EXPECT_EQ(image.format, c.code);
        EXPECT_EQ(image.bits, c.bits);
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 4u);
        EXPECT_FALSE(image.cube);
        ASSERT_EQ(image.levelCount, 4);
        EXPECT_EQ(image.palette != nullptr, c.format == DdsFormat::Pal8);
        const uint32_t sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
        for (int level = 0; level < 4; ++level) {
            const DdsLevel& l = image.Level(0, level);
            EXPECT_EQ(l.width, sizes[level][0]);
            EXPECT_EQ(l.height, sizes[level][1]);
            EXPECT_EQ(l.size, LevelBytes(c.format, l.width, l.height));
            // Face 0 makes the fill byte equal to the level. Checking the first and last byte
            // shows that each level starts at its own offset and ends before the next.
            EXPECT_EQ(l.data[0], level);
            EXPECT_EQ(l.data[l.size - 1], level);
        }
    }
}

TEST(DdsDecoder, DxtOneWithAlphaPixelsHas32Bits)
{
    Bytes file = Dds(DdsFormat::DXT1, 4, 4, 0, false, [](int, int, uint32_t w, uint32_t h) {
        return Bytes(LevelBytes(DdsFormat::DXT1, w, h), 0);
    });
    // This adds flag 0x1 to the pixel-format flags at offset 80, next to the four-character-code
    // flag 0x4 that DdsHeader sets. With it, the DXT1 file reports 32 bits.
    PutU32(file, 80, 0x4 | 0x1);
    DdsImage image;
    ASSERT_EQ(DecodeDds(file.data(), file.size(), image), nullptr);
    EXPECT_EQ(image.bits, 32u);
    EXPECT_EQ(image.levelCount, 1);
}

TEST(DdsDecoder, OddAndPartialBlockSizesAreWholeBlocks)
{
    // 6 x 6: 2 x 2 blocks, then 3 x 3 and 1 x 1 take one block each; 5 x 3
    // plain: 5 x 3, 2 x 1, 1 x 1 pixels.
    EXPECT_EQ(DdsLevelBytes(DdsKind::Compressed, 6, 6, 8), 32u);
    // A 3 x 3 level still takes one whole 4 x 4 block.
    EXPECT_EQ(DdsLevelBytes(DdsKind::Compressed, 3, 3, 8), 8u);
    EXPECT_EQ(DdsLevelBytes(DdsKind::Compressed, 1, 1, 16), 16u);
    // A 5 x 9 level needs 2 x 3 blocks of 16 bytes, so 96 bytes.
    EXPECT_EQ(DdsLevelBytes(DdsKind::Compressed, 5, 9, 16), 2u * 3u * 16u);
    // Each edge halves with rounding down, but never goes below 1.
    EXPECT_EQ(DdsNextEdge(5), 2u);
    EXPECT_EQ(DdsNextEdge(1), 1u);
    // The longer edge sets the chain. 6 gives 6, 3, 1, which is 3 levels, and 256 x 1 halves down
    // to 1 in 9 levels.
    EXPECT_EQ(DdsFullChain(6, 6), 3);
    EXPECT_EQ(DdsFullChain(5, 3), 3);
    EXPECT_EQ(DdsFullChain(1, 1), 1);
    EXPECT_EQ(DdsFullChain(256, 1), 9);

    const Bytes dxt = Dds(DdsFormat::DXT1, 6, 6, 3, false, [](int face, int level, uint32_t w, uint32_t h) {
        return Filled(DdsFormat::DXT1, face, level, w, h);
    });
    DdsImage image;
    ASSERT_EQ(DecodeDds(dxt.data(), dxt.size(), image), nullptr);
    // The size is the 128-byte header plus 32 bytes for 2 x 2 blocks, then 8 bytes each for the 3
    // x 3 and 1 x 1 levels.
    EXPECT_EQ(dxt.size(), 128u + 32u + 8u + 8u);
    EXPECT_EQ(image.Level(0, 1).width, 3u);
    EXPECT_EQ(image.Level(0, 1).size, 8u);
    EXPECT_EQ(image.Level(0, 2).data[0], 2);

    const Bytes bgr = Dds(DdsFormat::BGR, 5, 3, 3, false, [](int face, int level, uint32_t w, uint32_t h) {
        return Filled(DdsFormat::BGR, face, level, w, h);
    });
    ASSERT_EQ(DecodeDds(bgr.data(), bgr.size(), image), nullptr);
    EXPECT_EQ(image.Level(0, 1).width, 2u);
    EXPECT_EQ(image.Level(0, 1).height, 1u);
    // A 2 x 1 level of 3-byte pixels takes 6 bytes.
    EXPECT_EQ(image.Level(0, 1).size, 6u);
    EXPECT_EQ(image.Level(0, 2).size, 3u);
}

TEST(DdsDecoder, CubeMapsHoldSixFacesOfEveryLevel)
{
    // The file holds all 3 levels of face 0, then all 3 of face 1, and so on. Level(face, level)
    // must find each of the 18.
    const Bytes file = Dds(DdsFormat::BGRA, 4, 4, 3, true, [](int face, int level, uint32_t w, uint32_t h) {
        return Filled(DdsFormat::BGRA, face, level, w, h);
    });
    DdsImage image;
    ASSERT_EQ(DecodeDds(file.data(), file.size(), image), nullptr);
    EXPECT_TRUE(image.cube);
    EXPECT_EQ(image.faceCount, 6);
    ASSERT_EQ(image.levels.size(), 18u);
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level)
            EXPECT_EQ(image.Level(face, level).data[0], face * 16 + level);
}

TEST(DdsDecoder, LevelCounts)
{
    // The header is built with no levels. Then the flags are rewritten to add the pitch flag 0x8
    // and the MIPMAPCOUNT flag 0x20000, and the count is set. 340 bytes always follow the header,
    // which is 4 bytes per pixel for 64 + 16 + 4 + 1 pixels.
    auto make = [](uint32_t levels) {
        // Data for the full chain of 8 x 8 (4 levels) is always there.
        Bytes b = DdsHeader(DdsFormat::BGRA, 8, 8, 0);
        Append(b, Bytes(4 * (64 + 16 + 4 + 1), 0));
        PutU32(b, 8, 0x1007 | 0x8 | 0x20000);
        PutU32(b, 28, levels);
        return b;
    };
    DdsImage image;
    const Bytes none = make(0); // flag set, count 0: the top level alone
    ASSERT_EQ(DecodeDds(none.data(), none.size(), image), nullptr);
    EXPECT_EQ(image.levelCount, 1);
    const Bytes full = make(4);
    ASSERT_EQ(DecodeDds(full.data(), full.size(), image), nullptr);
    EXPECT_EQ(image.levelCount, 4);
    // Any count above the 4-level full chain of 8 x 8 is refused, up to the largest 32-bit value.
    for (uint32_t tooMany : {5u, 40u, 0xFFFFFFFFu}) {
        const Bytes b = make(tooMany);
        EXPECT_STREQ(DecodeDds(b.data(), b.size(), image), "invalid dds mipmap count") << tooMany;
    }
    // Without the flag the count is not read.
    Bytes noFlag = make(40);
    // Dropping 0x20000 leaves a count of 40 in the file, and the decoder must ignore it.
    PutU32(noFlag, 8, 0x1007 | 0x8);
    ASSERT_EQ(DecodeDds(noFlag.data(), noFlag.size(), image), nullptr);
    EXPECT_EQ(image.levelCount, 1);
}

TEST(DdsDecoder, RefusesBadFilesWithTheirMessage)
{
    // Three valid base files: 4 x 4 BGRA with 3 levels, 8 x 8 DXT1 with one level, and 4 x 4 Pal8.
    auto plain = [] {
        return Dds(DdsFormat::BGRA, 4, 4, 3, false, [](int f, int l, uint32_t w, uint32_t h) {
            return Filled(DdsFormat::BGRA, f, l, w, h);
        });
    };
    auto dxt = [] {
        return Dds(DdsFormat::DXT1, 8, 8, 0, false, [](int f, int l, uint32_t w, uint32_t h) {
            return Filled(DdsFormat::DXT1, f, l, w, h);
        });
    };
    auto pal = [] {
        return Dds(DdsFormat::Pal8, 4, 4, 0, false, [](int f, int l, uint32_t w, uint32_t h) {
            return Filled(DdsFormat::Pal8, f, l, w, h);
        });
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, Bytes file, const char* message) { cases.push_back({what, file, message}); };

    // 127 bytes is one short of the 128-byte header.
    add("short header", Bytes(127, 0), "invalid dds header");
    Bytes b = plain();
    b[0] = 'X';
    add("magic", b, "invalid dds header");
    b = plain();
    // The header-size field is expected to hold 124.
    PutU32(b, 4, 100);
    add("header size", b, "invalid dds header");
    b = plain();
    PutU32(b, 12, 0);
    add("zero height", b, "invalid dds image size");
    b = plain();
    PutU32(b, 16, 0);
    add("zero width", b, "invalid dds image size");
    b = plain();
    // A huge width is refused as an image size before any data is looked at.
    PutU32(b, 16, 0x7FFFFFFF);
    add("huge width", b, "invalid dds image size");
    b = plain();
    PutU32(b, 88, 16);
    add("16 bits", b, "invalid dds image type");
    b = plain();
    // This sets the blue mask equal to the red mask.
    PutU32(b, 100, 0xFF0000);
    add("masks", b, "invalid dds image type");
    b = dxt();
    std::memcpy(&b[84], "DXT2", 4);
    add("DXT2", b, "invalid dds image type");
    b = dxt();
    // An 8 x 8 DXT1 level needs 4 blocks of 8, which is 32 bytes, not 8.
    PutU32(b, 20, 8);
    add("linear size", b, "invalid dds compressed image size");
    b = dxt();
    // 0x1007 keeps the basic flags but drops the linear-size flag 0x80000.
    PutU32(b, 8, 0x1007);
    add("no linear size flag", b, "invalid dds compressed image size");
    b = pal();
    // The same flags without the pitch flag 0x8.
    PutU32(b, 8, 0x1007);
    add("no pitch flag", b, "invalid dds paletted image properties");
    b = pal();
    // The pitch should be the width, 4, for one byte per pixel.
    PutU32(b, 20, 5);
    add("pitch", b, "invalid dds paletted image size");
    b = pal();
    // Only 1000 bytes follow the header, while the palette alone takes 1024.
    b.resize(128 + 1000);
    add("short palette", b, "dds file is truncated");
    b = plain();
    b.pop_back();
    add("short last level", b, "dds file is truncated");
    b = dxt();
    b.resize(128);
    add("no data", b, "dds file is truncated");
    // Each 4 x 4 BGR face is 48 bytes, so the cut removes exactly the sixth face.
    b = Dds(DdsFormat::BGR, 4, 4, 0, true, [](int f, int l, uint32_t w, uint32_t h) {
        return Filled(DdsFormat::BGR, f, l, w, h);
    });
    b.resize(b.size() - 48);
    add("cube without its last face", b, "dds file is truncated");

    for (const Case& c : cases) {
        DdsImage image;
        const char* message = DecodeDds(c.file.data(), c.file.size(), image);
        ASSERT_NE(message, nullptr) << c.what;
        EXPECT_STREQ(message, c.message) << c.what;
        // Whatever the error, no levels are kept.
        EXPECT_TRUE(image.levels.empty()) << c.what;
    }
}

} // namespace
