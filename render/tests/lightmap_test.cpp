// The level lightmap: its TGA file through the file system, the element of
// the scene file, and bilinear sampling over the world rectangle.
#include "core/xml.h"
#include "render/lightmap.h"
#include "render/tests/image_files.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace imagefiles;

class LightmapTest : public ::testing::Test {
protected:
    // The test folder is registered as a path source, so that LoadLevelLightmap finds files
    // written into it by bare name.
    LightmapTest() { AddPathSource(env.folder().string().c_str()); }
    ~LightmapTest() override
    {
        // The image is released and the global reset so the next test starts without a lightmap.
        ReleaseLevelLightmap();
        g_LevelLightmap = LevelLightmap{};
    }

    void Write(const std::string& name, const Bytes& bytes) { WriteFile(env.folder() / name, bytes); }

    bool ReadElement(const char* xml)
    {
        // The text is copied into a writable buffer with its terminating zero, since Parse takes a
        // non-const pointer.
        std::vector<char> text(xml, xml + std::strlen(xml) + 1);
        CZXmlTree tree;
        // When parsing fails, null is passed on. ReadLightmapElement refuses null, as the last
        // test shows.
        return ReadLightmapElement(tree.Parse(text.data()) ? tree.GetRoot() : nullptr);
    }

    rendertest::RendererEnvironment env;
};

void ExpectColour(const vec3_t& got, float r, float g, float b)
{
    EXPECT_FLOAT_EQ(got.x, r);
    EXPECT_FLOAT_EQ(got.y, g);
    EXPECT_FLOAT_EQ(got.z, b);
}

// 3 x 2 texels, BGR, bottom row first: the red channel holds the column x
// 100, green the row x 100.
Bytes ThreeByTwo(uint8_t bits = 24)
{
    // Pixels are stored in BGR order: blue is always 50, green is row * 100 and red is column *
    // 100. For example, pixel 5 (row 1, column 2) is red 200, green 100.
    Bytes pixels;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            pixels.push_back(50);
            pixels.push_back(uint8_t(row * 100));
            pixels.push_back(uint8_t(column * 100));
            // In 32-bit files, an alpha byte of 7 follows each pixel.
            if (bits == 32)
                pixels.push_back(7);
        }
    return Tga(2, 3, 2, bits, pixels);
}

TEST_F(LightmapTest, LoadsTrueColourFiles)
{
    for (uint8_t bits : {uint8_t(24), uint8_t(32)}) {
        Write("level.tga", ThreeByTwo(bits));
        ASSERT_TRUE(LoadLevelLightmap("level")) << env.Log();
        ASSERT_NE(g_LevelLightmap.pixels, nullptr);
        EXPECT_EQ(g_LevelLightmap.width, 3);
        EXPECT_EQ(g_LevelLightmap.height, 2);
        // Channels are divided by 255. Pixel 0 is the first stored texel, at the bottom row and
        // left column.
        ExpectColour(g_LevelLightmap.pixels[0], 0.0f, 0.0f, 50.0f / 255.0f);
        ExpectColour(g_LevelLightmap.pixels[5], 200.0f / 255.0f, 100.0f / 255.0f, 50.0f / 255.0f);
    }
}

TEST_F(LightmapTest, RefusedFilesKeepThePreviousImage)
{
    Write("good.tga", ThreeByTwo());
    ASSERT_TRUE(LoadLevelLightmap("good"));
    // The pointer is kept to show that failed loads neither replace nor reallocate the image.
    const vec3_t* pixels = g_LevelLightmap.pixels;

    Bytes rle = ThreeByTwo();
    // Byte 2 is the image type, and 10 is not accepted.
    rle[2] = 10;
    Bytes zeroWidth = ThreeByTwo();
    // A width of 3 fits in the low byte, so clearing that byte gives width 0.
    zeroWidth[12] = 0;
    Bytes shortData = ThreeByTwo();
    shortData.resize(shortData.size() - 1);
    Bytes huge = ThreeByTwo();
    PutU16(huge, 12, 0xFFFF);
    PutU16(huge, 14, 0xFFFF);
    Write("rle.tga", rle);
    // A 16-bit file is reported as an invalid format, while the other header faults are reported
    // as an invalid header.
    Write("deep.tga", Tga(2, 2, 2, 16, Bytes(8, 0)));
    Write("grey.tga", Tga(3, 2, 2, 8, Bytes(4, 0)));
    Write("zero.tga", zeroWidth);
    Write("short.tga", shortData);
    Write("huge.tga", huge);
    // 10 bytes is shorter than the 18-byte header.
    Write("tiny.tga", Bytes(10, 0));
    struct Case {
        const char* name;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", "Level lightmap missing not found"},
        {"rle", "Level lightmap rle has invalid header"},
        {"grey", "Level lightmap grey has invalid header"},
        {"tiny", "Level lightmap tiny has invalid header"},
        {"deep", "Level lightmap deep has invalid format"},
        {"zero", "Level lightmap zero has invalid header"},
        {"short", "Level lightmap short is truncated"},
        {"huge", "Level lightmap huge is truncated"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadLevelLightmap(c.name)) << c.name;
        EXPECT_NE(env.Log().find(c.logged), std::string::npos) << c.logged << "\n" << env.Log();
        EXPECT_EQ(g_LevelLightmap.pixels, pixels);
        EXPECT_EQ(g_LevelLightmap.width, 3);
        EXPECT_EQ(g_LevelLightmap.height, 2);
    }
}

TEST_F(LightmapTest, SamplesAreBilinearOverTheRectangle)
{
    // Over x 100..400 (three columns), y 0..100 (two rows).
    Write("map.tga", ThreeByTwo());
    // With a width of 300 over 3 columns, the texel centres sit 150 apart, at x 100, 250 and 400.
    // The 2 rows sit at y 0 and 100, so the rectangle's edges pass through texel centres.
    ASSERT_TRUE(ReadElement("<lightmap x=\"100\" y=\"0\" w=\"300\" h=\"100\" lightmap=\"map\"/>"));
    EXPECT_STREQ(g_LevelLightmap.file, "map");
    EXPECT_EQ(g_LevelLightmap.x, 100.0f);
    EXPECT_EQ(g_LevelLightmap.w, 300.0f);
    const float b = 50.0f / 255.0f;
    // The origin is the first texel; texel centres are returned unchanged.
    ExpectColour(SampleLevelLightmap(vec3_t(100, 0, 0)), 0.0f, 0.0f, b);
    // z is ignored. x 250 is column 1 exactly, so red is 100/255.
    ExpectColour(SampleLevelLightmap(vec3_t(250, 0, 5)), 100.0f / 255.0f, 0.0f, b);
    ExpectColour(SampleLevelLightmap(vec3_t(400, 100, 0)), 200.0f / 255.0f, 100.0f / 255.0f, b);
    // Outside the rectangle: the nearest point of its edge.
    ExpectColour(SampleLevelLightmap(vec3_t(-1000, -5, 0)), 0.0f, 0.0f, b);
    // x clamps to column 2. y 50 is halfway between the rows, so green is 50/255.
    ExpectColour(SampleLevelLightmap(vec3_t(9000, 50, 0)), 200.0f / 255.0f, 50.0f / 255.0f, b);
    // Between texels: bilinear.
    const vec3_t mid = SampleLevelLightmap(vec3_t(175, 50, 0));
    EXPECT_NEAR(mid.x, 50.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(mid.y, 50.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(mid.z, b, 1e-6f);
    // x 325 is halfway between 250 and 400, giving red 150/255. y 75 is three quarters of the way
    // up, giving green 75/255.
    const vec3_t quarter = SampleLevelLightmap(vec3_t(325, 75, 0));
    EXPECT_NEAR(quarter.x, 150.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(quarter.y, 75.0f / 255.0f, 1e-6f);

    // After release, the name is empty and every sample is white.
    ReleaseLevelLightmap();
    EXPECT_EQ(g_LevelLightmap.pixels, nullptr);
    EXPECT_STREQ(g_LevelLightmap.file, "");
    ExpectColour(SampleLevelLightmap(vec3_t(250, 50, 0)), 1.0f, 1.0f, 1.0f);
}

TEST_F(LightmapTest, ElementsWithoutARectangleOrAFile)
{
    Write("map.tga", ThreeByTwo());
    // Only the file: the rectangle stays empty and every sample is white.
    ASSERT_TRUE(ReadElement("<lightmap lightmap=\"map\"/>"));
    EXPECT_NE(g_LevelLightmap.pixels, nullptr);
    EXPECT_EQ(g_LevelLightmap.w, 0.0f);
    ExpectColour(SampleLevelLightmap(vec3_t(0, 0, 0)), 1.0f, 1.0f, 1.0f);

    // An element with neither a file nor a rectangle is refused.
    EXPECT_FALSE(ReadElement("<lightmap/>"));
    // This is refused for lacking a file, yet x has already been stored.
    EXPECT_FALSE(ReadElement("<lightmap x=\"1\" w=\"2\"/>"));
    EXPECT_EQ(g_LevelLightmap.x, 1.0f);
    // A file that cannot be found is refused.
    EXPECT_FALSE(ReadElement("<lightmap lightmap=\"absent\"/>"));
    EXPECT_FALSE(ReadLightmapElement(nullptr));
    // A name longer than the field is cut to 63 characters.
    const std::string longName(80, 'n');
    // The load fails because no file of that name exists, but the shortened name is kept.
    EXPECT_FALSE(ReadElement(("<lightmap lightmap=\"" + longName + "\"/>").c_str()));
    EXPECT_EQ(std::string(g_LevelLightmap.file), longName.substr(0, 63));
}

} // namespace
