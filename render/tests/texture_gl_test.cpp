// TGA and DDS files of every kind the texture manager reads, loaded through
// the file system onto the display's real GL and read back texel by texel.
#include "render/tests/image_files.h"
#include "render/tests/texture_gl_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imagefiles;

// Adds two helpers to the real-GL fixture: writing an image into the environment's folder, which
// SetUp made a path source, and loading a texture by name with checks that it did not fall back to
// the invalid texture and raised no GL error.
class TextureGLTest : public rendertest::RealRendererTest {
protected:
    void Write(const std::string& name, const Bytes& bytes) { WriteFile(env_.folder() / name, bytes); }
    // The name is returned even when a check fails, so the read-back comparisons that follow still
    // run; a failed load prints the environment's log to show why it fell back.
    uint32_t Load(const char* name, uint32_t flags = 0)
    {
        const uint32_t texture = g_TextureManager.LoadTexture(name, flags);
        EXPECT_NE(texture, g_RenderState.invalidTexture) << name << "\n" << env_.Log();
        // Reading the error also clears it, so an error from this load is not reported against a
        // later call.
        EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR)) << name;
        return texture;
    }
};

// RGBA of a solid level.
Bytes Solid(size_t pixels, Bytes rgba)
{
    // Repeats the four bytes once per pixel: Solid(2, {1, 2, 3, 4}) gives 1, 2, 3, 4, 1, 2, 3, 4.
    Bytes out;
    for (size_t i = 0; i < pixels; ++i)
        Append(out, rgba);
    return out;
}

TEST_F(TextureGLTest, TrueColourAndGreyTga)
{
    // 3 x 2, BGR and BGRA, rows in file order.
    const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Type 2 is an uncompressed true-colour TGA; reading back as RGBA swaps each texel's first and
    // third bytes and adds an opaque alpha, so the first texel 1, 2, 3 is expected as 3, 2, 1,
    // 255.
    Write("rgb.tga", Tga(2, 3, 2, 24, bgr));
    Bytes rgbExpected;
    for (size_t i = 0; i < bgr.size(); i += 3)
        Append(rgbExpected, {bgr[i + 2], bgr[i + 1], bgr[i], 255});
    EXPECT_EQ(Rgba(Load("rgb")), rgbExpected);

    const Bytes bgra = Pattern(3 * 2 * 4, 5);
    // At 32 bits the file's own alpha is kept, so only the blue and red bytes trade places.
    Write("rgba.tga", Tga(2, 3, 2, 32, bgra));
    Bytes rgbaExpected;
    for (size_t i = 0; i < bgra.size(); i += 4)
        Append(rgbaExpected, {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
    EXPECT_EQ(Rgba(Load("rgba")), rgbaExpected);

    const Bytes grey = {0, 50, 100, 150, 200, 250};
    // Type 3 is an uncompressed grey TGA; at 8 bits it becomes an alpha texture, so one GL_ALPHA
    // byte per texel reads back as the file's bytes.
    Write("grey.tga", Tga(3, 3, 2, 8, grey));
    const uint32_t alpha = Load("grey");
    EXPECT_EQ(TexImage(GL_TEXTURE_2D, alpha, GL_TEXTURE_2D, 0, GL_ALPHA, 1), grey);

    // On the ARB path the offset map is a luminance-alpha texture of signed
    // slopes.
    if (g_Renderer.renderPath == kPathARB) {
        // Loading a base name that is already loaded returns that texture whatever the flags, so
        // the grey texture must be force-released before the offset map is built from the file.
        const uint32_t offset = Load("grey", TEX_OFFSET_MAP);
        EXPECT_EQ(offset, alpha); // shared by name: the first load's texture
        g_TextureManager.ReleaseTexture(alpha, true);
        const uint32_t bump = Load("grey", TEX_OFFSET_MAP);
        const Bytes la = TexImage(GL_TEXTURE_2D, bump, GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 2);
        // Three by two texels of two bytes give 12. The first byte of a pair is (left - right) /
        // 2: (100 - 50) / 2 = 25, then (0 - 100) / 2 = -50 for the next pixel; the second is 0
        // because the rows above and below are equal.
        ASSERT_EQ(la.size(), 12u);
        // Pixel (0, 0): left 100, right 50, above and below 150; pixel
        // (1, 0): left 0, right 100.
        EXPECT_EQ(int(int8_t(la[0])), 25);
        EXPECT_EQ(int(int8_t(la[1])), 0);
        EXPECT_EQ(int(int8_t(la[2])), -50);
    }
}

TEST_F(TextureGLTest, TgaMipmapsAndCubeFaces)
{
    // A solid 4 x 4 image: its levels are 4, 2 and 1 wide, and every level keeps 200, with alpha
    // 255 added for the 24-bit file.
    Write("mip.tga", Tga(2, 4, 4, 24, Bytes(4 * 4 * 3, 200)));
    const uint32_t mip = Load("mip", TEX_MIPMAPS);
    // LevelWidth queries whatever is bound to the target, so the texture is bound first.
    g_GL.glBindTexture(GL_TEXTURE_2D, mip);
    EXPECT_EQ(LevelWidth(GL_TEXTURE_2D, 2), 1);
    EXPECT_EQ(Rgba(mip, 2), (Bytes{200, 200, 200, 255}));

    const Bytes bgr = Pattern(2 * 2 * 3, 3);
    Write("face.tga", Tga(2, 2, 2, 24, bgr));
    const uint32_t cube = Load("face", TEX_CUBE_FACE);
    for (int face = 0; face < 6; ++face) {
        // Reading back as BGR gives the file's own byte order; index 2 from
        // GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB is +Y, the face expected to hold the image, while the
        // other five read back as 12 zero bytes.
        const Bytes rgb = TexImage(GL_TEXTURE_CUBE_MAP_ARB, cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(face),
                                   0, GL_BGR_EXT, 3);
        EXPECT_EQ(rgb, face == 2 ? bgr : Bytes(12, 0)) << face;
    }
}

TEST_F(TextureGLTest, CompressedDdsBlocksDecodeOnTheGL)
{
    // Fails rather than skips when compression is missing, printing the driver's extension string.
    ASSERT_TRUE(TextureCompressionAvailable()) << g_GLExt.glExtensions;
    const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255}, white = {255, 255, 255, 255};

    // DXT1, 8 x 8: four blocks of four colours.
    Write("dxt1.dds", Dds(DdsFormat::DXT1, 8, 8, 0, false, [](int, int, uint32_t, uint32_t) {
              // One 8-byte block per 4 x 4 tile, in row order: on 8 x 8 the blocks cover x 0-3
              // then 4-7 of rows 0-3, then the same of rows 4-7.
              Bytes b = Dxt1Solid(0xF800);
              Append(b, Dxt1Solid(0x07E0));
              Append(b, Dxt1Solid(0x001F));
              Append(b, Dxt1Solid(0xFFFF));
              return b;
          }));
    const Bytes dxt1 = Rgba(Load("dxt1"));
    ASSERT_EQ(dxt1.size(), 8u * 8u * 4u);
    // Copies the four RGBA bytes of texel (x, y) from 8-texel rows: (7, 7) starts at byte (7 * 8 +
    // 7) * 4 = 252.
    auto at = [&dxt1](int x, int y) { return Bytes(&dxt1[size_t(y * 8 + x) * 4], &dxt1[size_t(y * 8 + x) * 4] + 4); };
    EXPECT_EQ(at(0, 0), red);
    EXPECT_EQ(at(3, 3), red);
    EXPECT_EQ(at(4, 0), green);
    EXPECT_EQ(at(0, 4), blue);
    EXPECT_EQ(at(7, 7), white);

    // DXT3: explicit alpha 8 of 15 on red.
    Write("dxt3.dds", Dds(DdsFormat::DXT3, 4, 4, 0, false, [](int, int, uint32_t, uint32_t) {
              // Sixteen 4-bit alphas, all 8; a 4-bit value widens by multiplying by 17, so each
              // texel's alpha reads back as 136.
              Bytes b(8, 0x88);
              Append(b, Dxt1Solid(0x001F));
              return b;
          }));
    EXPECT_EQ(Rgba(Load("dxt3")), Solid(16, {0, 0, 255, 136}));

    // DXT5: interpolated alpha, every index on the first end point.
    Write("dxt5.dds", Dds(DdsFormat::DXT5, 4, 4, 0, false, [](int, int, uint32_t, uint32_t) {
              // Alpha end points 200 and 100, then six zero bytes holding the 3-bit indices.
              Bytes b = {200, 100, 0, 0, 0, 0, 0, 0};
              Append(b, Dxt1Solid(0x07E0));
              return b;
          }));
    EXPECT_EQ(Rgba(Load("dxt5")), Solid(16, {0, 255, 0, 200}));
}

TEST_F(TextureGLTest, OddSizedDdsChainsReadBackLevelByLevel)
{
    ASSERT_TRUE(TextureCompressionAvailable());
    // 6 x 6 DXT1 with 3 levels: 6 x 6 (four blocks), 3 x 3 and 1 x 1.
    const uint16_t colours[3] = {0xF800, 0x07E0, 0x001F};
    Write("odd.dds", Dds(DdsFormat::DXT1, 6, 6, 3, false, [&](int, int level, uint32_t w, uint32_t h) {
              Bytes b;
              // Blocks per level round each side up to 4: 6 x 6 needs 2 x 2 = 4 blocks, while 3 x
              // 3 and 1 x 1 take one each.
              for (uint32_t i = 0; i < ((w + 3) / 4) * ((h + 3) / 4); ++i)
                  Append(b, Dxt1Solid(colours[level]));
              return b;
          }));
    const uint32_t odd = Load("odd");
    const Bytes expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Each level reads back at its own size, not the blocks' 4 x 4: 36, 9 and 1 texels.
    const size_t pixels[3] = {36, 9, 1};
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(Rgba(odd, level), Solid(pixels[level], expected[level])) << level;

    // 5 x 3 BGR with its chain 5 x 3, 2 x 1, 1 x 1.
    Write("plain.dds", Dds(DdsFormat::BGR, 5, 3, 3, false, [](int, int level, uint32_t w, uint32_t h) {
              Bytes b;
              // Texels are written B = level, G = index, R = 100 + level, so the RGBA read-back
              // starts with 100 + level.
              for (uint32_t i = 0; i < w * h; ++i)
                  Append(b, {uint8_t(level), uint8_t(i), uint8_t(100 + level)});
              return b;
          }));
    const uint32_t plain = Load("plain");
    for (int level = 0; level < 3; ++level) {
        const Bytes rgba = Rgba(plain, level);
        // Widths are 5 >> level with a floor of 1 (5, 2, 1); heights are 3 at level 0, then 1,
        // since 3 >> 1 is already 1.
        const uint32_t w = 5u >> level ? 5u >> level : 1u, h = level == 0 ? 3u : 1u;
        ASSERT_EQ(rgba.size(), size_t(w * h * 4)) << level;
        for (uint32_t i = 0; i < w * h; ++i)
            EXPECT_EQ(Bytes(&rgba[i * 4], &rgba[i * 4] + 4), (Bytes{uint8_t(100 + level), uint8_t(i), uint8_t(level), 255}))
                << level << " " << i;
    }
}

TEST_F(TextureGLTest, PlainAndPalettedDds)
{
    Write("bgra.dds", Dds(DdsFormat::BGRA, 2, 1, 0, false, [](int, int, uint32_t, uint32_t) {
              return Bytes{10, 20, 30, 40, 50, 60, 70, 80};
          }));
    // The first and third bytes of each texel swap: 10, 20, 30, 40 becomes 30, 20, 10, 40.
    EXPECT_EQ(Rgba(Load("bgra")), (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));

    Bytes palette(1024, 0);
    // Each entry takes 4 bytes, so entries 1 and 2 start at bytes 4 and 8; entry 0 stays all zero.
    palette[4] = 200, palette[5] = 100, palette[6] = 50;
    palette[8] = 1, palette[9] = 2, palette[10] = 3;
    Write("pal.dds", Dds(DdsFormat::Pal8, 2, 2, 0, false, [](int, int, uint32_t, uint32_t) {
              return Bytes{1, 2, 2, 0};
          }, palette));
    // Entries' first three bytes come back as R, G, B in the same order, and alpha reads 255
    // though each entry's fourth byte is 0.
    EXPECT_EQ(Rgba(Load("pal")), (Bytes{200, 100, 50, 255, 1, 2, 3, 255, 1, 2, 3, 255, 0, 0, 0, 255}));
}

TEST_F(TextureGLTest, CubeMapDdsHasSixFaces)
{
    Write("cube.dds", Dds(DdsFormat::BGRA, 2, 2, 2, true, [](int face, int level, uint32_t w, uint32_t h) {
              return Solid(w * h, {uint8_t(face * 40), uint8_t(level), 7, 255});
          }));
    const uint32_t cube = Load("cube");
    for (int face = 0; face < 6; ++face) {
        // Faces in the file land on GL's targets in order from +X, so face f's level 0 reads back
        // as f * 40, 0, 7, 255.
        const Bytes bgra = TexImage(GL_TEXTURE_CUBE_MAP_ARB, cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(face),
                                    0, GL_BGRA_EXT, 4);
        EXPECT_EQ(bgra, Solid(4, {uint8_t(face * 40), 0, 7, 255})) << face;
    }
}

TEST_F(TextureGLTest, TextureLodDropsTheLargestLevels)
{
    Write("lod.dds", Dds(DdsFormat::BGRA, 16, 16, 5, false, [](int, int level, uint32_t w, uint32_t h) {
              return Solid(w * h, {uint8_t(level * 50), 0, 0, 255});
          }));
    struct Case {
        float lod;
        int first;
    };
    // A LOD of 2 makes the file's 4-wide level 2 into level 0; 20 runs past the chain and stops at
    // level 4, which is 16 >> 4 = 1 wide.
    for (const Case c : {Case{2, 2}, Case{20, 4}}) {
        SCOPED_TRACE(c.lod);
        rendertest::SetVar("r_texture_lod", c.lod);
        const uint32_t lod = Load("lod");
        g_GL.glBindTexture(GL_TEXTURE_2D, lod);
        EXPECT_EQ(LevelWidth(GL_TEXTURE_2D, 0), 16 >> c.first);
        EXPECT_EQ(TexImage(GL_TEXTURE_2D, lod, GL_TEXTURE_2D, 0, GL_BGRA_EXT, 4)[0], c.first * 50);
        EXPECT_EQ(g_TextureManager.FindTexture(lod)->width, 16u);
        // Force-released so the next case reads the file under its own LOD instead of finding this
        // texture by name.
        g_TextureManager.ReleaseTexture(lod, true);
    }
    rendertest::SetVar("r_texture_lod", 0);
}

TEST_F(TextureGLTest, MissingTexturesShowTheCheckerboard)
{
    const uint32_t invalid = g_RenderState.invalidTexture;
    // The count before the miss, against which the miss and the release are measured.
    const uint32_t before = g_TextureManager.FindTexture(invalid)->refCount;
    EXPECT_EQ(g_TextureManager.LoadTexture("no_such_texture", TEX_MIPMAPS), invalid);
    EXPECT_EQ(g_TextureManager.FindTexture(invalid)->refCount, before + 1);
    const Bytes rgba = Rgba(invalid);
    ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
    // The first row starts magenta and holds black at texel 8.
    EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), (Bytes{255, 0, 255, 255}));
    EXPECT_EQ(Bytes(rgba.begin() + 8 * 4, rgba.begin() + 9 * 4), (Bytes{0, 0, 0, 255}));
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(invalid, false));
    EXPECT_EQ(g_TextureManager.FindTexture(invalid)->refCount, before);
}

TEST_F(TextureGLTest, TexturesFromPixelsAreRealTextures)
{
    // Made with no pixel data at 32 bits, the 8 x 4 texture reads back as zeros.
    const uint32_t plane = g_TextureManager.CreateTextureFromPixels("plane", 0, 8, 4, 32);
    ASSERT_TRUE(g_GL.glIsTexture(plane));
    EXPECT_EQ(Rgba(plane), Bytes(8 * 4 * 4, 0));
    EXPECT_EQ(g_TextureManager.CreateTextureFromPixels("plane", 0, 8, 4, 32), plane);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
