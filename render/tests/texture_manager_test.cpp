// The texture records: names, reference counts, reuse and release; loading
// TGA and DDS files through the file system into the recording fakes.
#include "core/config_file.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "render/tests/fake_gl.h"
#include "render/tests/image_files.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The manager under test is the global g_TextureManager; these tests expect it to start with no
// records.
class TextureManagerTest : public ::testing::Test {
protected:
    // Declared before the environment, so the fake exists when the environment is built and is
    // destroyed after it.
    FakeGL gl;
    rendertest::RendererEnvironment env;
};

TEST_F(TextureManagerTest, BaseNamesDropFolderAndExtension)
{
    // The base name drops everything up to the last backslash and only the last extension, folds
    // case and keeps at most 31 characters for the 32-byte buffer: a\b\c.d.dds gives "c.d", and
    // the dot in the folder "dir.x" is not taken as an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"Rock", "rock"},
        {"textures\\Rock.TGA", "rock"},
        {"a\\b\\c.d.dds", "c.d"},
        {"dir.x\\name", "name"},
        {"", ""},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (auto [in, out] : cases) {
        char base[32];
        TextureBaseName(in, base);
        EXPECT_STREQ(base, out) << in;
    }
}

TEST_F(TextureManagerTest, CreatedTexturesAreSharedByName)
{
    // A new texture gets a GL name other than 0.
    const uint32_t a = g_TextureManager.CreateTexture("Shadow_Map");
    EXPECT_NE(a, 0u);
    // Folder, extension and case fall away, so this finds the first record and adds a second
    // reference instead of making a texture.
    EXPECT_EQ(g_TextureManager.CreateTexture("folder\\shadow_map.tga"), a);
    TextureRecord* record = g_TextureManager.FindTexture(a);
    EXPECT_STREQ(record->name, "shadow_map");
    EXPECT_EQ(record->refCount, 2u);
    const uint32_t b = g_TextureManager.CreateTexture("other");
    EXPECT_NE(b, a);
    // The array grows by 10 records; record 0 is never handed out.
    EXPECT_EQ(g_TextureManager.Count(), 10);
    EXPECT_EQ(g_TextureManager.GetRecord(0), nullptr);
    EXPECT_EQ(g_TextureManager.GetRecord(1)->glName, a);
    // Of the 10 records only indices 1 to 9 can hold a texture; 10 is past the end and gives null
    // like 0.
    EXPECT_EQ(g_TextureManager.GetRecord(10), nullptr);
}

TEST_F(TextureManagerTest, ReleasingCountsDownAndForceFrees)
{
    const uint32_t a = g_TextureManager.CreateTexture("a");
    g_TextureManager.CreateTexture("a");
    // Two creates made two references; each plain release counts one down.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_EQ(g_TextureManager.FindTexture(a)->refCount, 0u);
    // Already at 0: still true, still 0, and still loaded.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_EQ(g_TextureManager.FindTexture(a)->refCount, 0u);
    EXPECT_EQ(g_TextureManager.FindTexture(a)->glName, a);

    // A GL name no record holds gives false, and so does 0 even with force.
    EXPECT_FALSE(g_TextureManager.ReleaseTexture(9999, false));
    EXPECT_FALSE(g_TextureManager.ReleaseTexture(0, true));

    const uint32_t b = g_TextureManager.CreateTexture("b");
    // Force frees the record whatever its count.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(b, true));
    EXPECT_EQ(g_TextureManager.FindTexture(b)->glName, 0u); // record 0: nobody holds it
    // b is no longer known, so a plain release now fails.
    EXPECT_FALSE(g_TextureManager.ReleaseTexture(b, false));
}

TEST_F(TextureManagerTest, UnreferencedRecordsAreReusedAndFreed)
{
    const uint32_t a = g_TextureManager.CreateTexture("a");
    const uint32_t b = g_TextureManager.CreateTexture("b");
    // a drops to 0 references while b keeps one.
    g_TextureManager.ReleaseTexture(a, false);
    // An unreferenced texture stays loaded and is found again by name.
    EXPECT_EQ(g_TextureManager.CreateTexture("a"), a);
    g_TextureManager.ReleaseTexture(a, false);
    // A new texture takes the first unreferenced record.
    const uint32_t c = g_TextureManager.CreateTexture("c");
    // Record 1, a's, was the first with no references, so it now holds c.
    EXPECT_EQ(g_TextureManager.GetRecord(1)->glName, c);
    // No record holds a's GL name any more.
    EXPECT_NE(g_TextureManager.FindTexture(a)->glName, a);

    g_TextureManager.ReleaseTexture(b, false);
    // FreeUnused clears b's unreferenced record 2 and leaves record 1, whose texture c still has
    // its reference.
    g_TextureManager.FreeUnused();
    EXPECT_EQ(g_TextureManager.GetRecord(2)->glName, 0u);
    EXPECT_EQ(g_TextureManager.GetRecord(1)->glName, c);
}

TEST_F(TextureManagerTest, FindTextureOfUnknownNamesGivesRecordZero)
{
    EXPECT_EQ(g_TextureManager.FindTexture(5)->glName, 0u); // no records at all
    g_TextureManager.CreateTexture("a");
    // With record 1 holding "a", an unknown GL name gets a record whose name and count are 0, not
    // null.
    TextureRecord* zero = g_TextureManager.FindTexture(12345);
    EXPECT_EQ(zero->glName, 0u);
    EXPECT_EQ(zero->refCount, 0u);
    // GL name 0 finds the first empty record.
    EXPECT_EQ(g_TextureManager.FindTexture(0), g_TextureManager.GetRecord(2));
}

TEST_F(TextureManagerTest, LoadWithoutTheInvalidTextureGivesNothing)
{
    // Before start-up there is no "_invalid" to fall back on.
    EXPECT_EQ(g_TextureManager.LoadTexture("x", 0), 0u);
    // The missing name is still logged.
    EXPECT_NE(env.Log().find("x"), std::string::npos);
}

// ---- Loading files ------------------------------------------------------------

using fakegl::Call;
using namespace imagefiles;

// A recorded call's text up to the arguments that follow.
std::string Prefix(std::string call)
{
    // Turns "f(1,2)" into "f(1,2," so a match needs these leading arguments exactly, and 2 cannot
    // match a call whose next argument is 23.
    call.pop_back();
    return call + ",";
}

// rfind starting at position 0 only tests a match there.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The leading space separates these names from the required list they are appended to.
constexpr const char* kCompressionGL = " GL_ARB_texture_compression GL_EXT_texture_compression_s3tc";

class TextureLoadTest : public ::testing::Test {
protected:
    // Each test starts with the context flagged live, compression and automatic mipmaps reported,
    // the folder searched for files, an "_invalid" record as fallback and a LOD of 0.
    TextureLoadTest()
    {
        gl.glExtensions = std::string(fakegl::kRequiredGL) + kCompressionGL;
        // The fake and the renderer get the same extension string, so checks made from either
        // agree.
        g_GLExt.glExtensions = gl.glExtensions;
        // One test turns this off to reach the GLU path.
        g_GLExt.has.SGIS_generate_mipmap = true;
        g_RenderState.contextLive = true;
        AddPathSource(env.folder().string().c_str());
        // With the fallback set, failed loads return it with one more reference instead of the 0
        // given without it.
        invalid = g_TextureManager.CreateTexture("_invalid");
        g_RenderState.invalidTexture = invalid;
        rendertest::SetVar("r_texture_lod", 0);
        // Calls made during set-up are dropped, so counts start at zero in every test.
        gl.ClearCalls();
    }
    // The LOD variable is global and would otherwise carry into the next test.
    ~TextureLoadTest() override { rendertest::SetVar("r_texture_lod", 0); }

    void Write(const std::string& name, const Bytes& bytes) { WriteFile(env.folder() / name, bytes); }
    uint32_t InvalidCount() { return g_TextureManager.FindTexture(invalid)->refCount; }
    // Images are stored by GL name and target, so a cube face is found by its face target; null
    // means nothing went up there.
    const FakeImage* Image(uint32_t texture, GLenum target = GL_TEXTURE_2D)
    {
        auto it = gl.images.find({texture, target});
        return it == gl.images.end() ? nullptr : &it->second;
    }

    FakeGL gl;
    rendertest::RendererEnvironment env;
    uint32_t invalid = 0;
};

TEST_F(TextureLoadTest, TgaLoadsOnceAndIsSharedByBaseName)
{
    const Bytes pixels = Pattern(4 * 2 * 3);
    Write("Rock.tga", Tga(2, 4, 2, 24, pixels));
    // 4 x 2 at 24 bits with both repeat flags.
    const uint32_t rock = g_TextureManager.LoadTexture("Rock", TEX_REPEAT_S | TEX_REPEAT_T);
    ASSERT_NE(rock, invalid);
    // With a folder or another letter case it is the same texture.
    EXPECT_EQ(g_TextureManager.LoadTexture("somewhere\\ROCK.tga", 0), rock);
    const TextureRecord* record = g_TextureManager.FindTexture(rock);
    EXPECT_STREQ(record->name, "rock");
    EXPECT_EQ(record->refCount, 2u);
    EXPECT_EQ(record->bits, 24u);
    EXPECT_EQ(record->width, 4u);
    EXPECT_EQ(record->height, 2u);
    EXPECT_EQ(record->flags, uint32_t(TEX_REPEAT_S | TEX_REPEAT_T));
    EXPECT_EQ(gl.Count("glTexImage2D"), 1u);
    // 24-bit BGR goes up as GL_RGB8 from GL_BGR_EXT data, so the stored bytes equal the file's, as
    // checked below.
    EXPECT_TRUE(gl.Has(Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8, 4, 2, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                            static_cast<const void*>(&gl))));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT)));
    // Without TEX_MIPMAPS the minifying filter is plain GL_LINEAR.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
    ASSERT_NE(Image(rock), nullptr);
    EXPECT_EQ(Image(rock)->data, pixels);
    // A file that loads takes no reference on the fallback; its one reference is the set-up's.
    EXPECT_EQ(InvalidCount(), 1u);

    EXPECT_TRUE(g_TextureManager.ReleaseTexture(rock, false));
    // Two loads, two releases: the count is back to 0.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(rock, false));
    // Unreferenced but loaded: found again without reading the file.
    EXPECT_EQ(g_TextureManager.LoadTexture("rock", 0), rock);
    EXPECT_EQ(gl.Count("glTexImage2D"), 1u);
}

TEST_F(TextureLoadTest, DdsIsPreferredAndAnExtensionIsPartOfTheFileName)
{
    Write("stone.dds", Dds(DdsFormat::BGRA, 2, 2, 0, false, [](int, int, uint32_t w, uint32_t h) {
              return Bytes(w * h * 4, 7);
          }));
    Write("stone.tga", Tga(2, 2, 2, 24, Pattern(12)));
    Write("brick.tga.tga", Tga(2, 2, 2, 32, Pattern(16)));
    const uint32_t stone = g_TextureManager.LoadTexture("stone", 0);
    // 32 bits shows the BGRA DDS was read rather than the 24-bit TGA of the same name.
    EXPECT_EQ(g_TextureManager.FindTexture(stone)->bits, 32u);
    EXPECT_TRUE(gl.Has(Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                            static_cast<const void*>(&gl))));
    // "brick.tga" is searched as "brick.tga.dds", then "brick.tga.tga".
    const uint32_t brick = g_TextureManager.LoadTexture("brick.tga", 0);
    EXPECT_NE(brick, invalid);
    // The stored name drops ".tga".
    EXPECT_STREQ(g_TextureManager.FindTexture(brick)->name, "brick");
}

TEST_F(TextureLoadTest, MissingAndRejectedFilesGiveTheInvalidTexture)
{
    // Type 10 is a run-length encoded TGA, which is refused.
    Write("rle.tga", Tga(10, 2, 2, 24, Pattern(12)));
    Write("id.tga", Tga(2, 2, 2, 24, Pattern(12), 4));
    // 16-bit pixels are refused.
    Write("deep.tga", Tga(2, 2, 2, 16, Pattern(8)));
    // 4 x 4 at 32 bits needs 64 bytes; 60 are given.
    Write("short.tga", Tga(2, 4, 4, 32, Pattern(60)));
    Bytes badDxt = Dds(DdsFormat::DXT1, 8, 8, 0, false, [](int, int, uint32_t w, uint32_t h) {
        return Bytes(LevelBytes(DdsFormat::DXT1, w, h), 0);
    });
    // Byte 20 of a DDS file is the header's pitch-or-linear-size word, after the 4-byte magic and
    // the size, flags, height and width words; 8 falls short of the 32 bytes an 8 x 8 DXT1 top
    // level takes, four blocks of 8.
    PutU32(badDxt, 20, 8);
    Write("baddxt.dds", badDxt);

    struct Case {
        const char* name;
        std::string logged;
    };
    // Names are lowercased in the log: "Nothing" and "RLE" appear as nothing and rle. baddxt is
    // loaded twice, once for each message it logs.
    const Case cases[] = {
        {"Nothing", Ru("Текстура не найдена: nothing")},
        {"RLE", "Error loading TGA rle"},
        {"id", "Error loading TGA id"},
        {"deep", "Error loading TGA deep"},
        {"short", "Error loading TGA short"},
        {"baddxt", "invalid dds compressed image size"},
        {"baddxt", "Error loading DDS baddxt"},
    };
    uint32_t expected = InvalidCount();
    for (const Case& c : cases) {
        EXPECT_EQ(g_TextureManager.LoadTexture(c.name, 0), invalid) << c.name;
        // Each failure adds one reference to the fallback.
        EXPECT_EQ(InvalidCount(), ++expected) << c.name;
        EXPECT_NE(env.Log().find(c.logged), std::string::npos) << c.logged << "\n" << env.Log();
    }
    // Every GL name made for a failed load was given back, and no record
    // keeps a failed name.
    EXPECT_EQ(gl.Count("glGenTextures"), gl.Count("glDeleteTextures"));
    // Record 0 is never handed out, so the check starts at 1.
    for (int32_t i = 1; i < g_TextureManager.Count(); ++i)
        EXPECT_TRUE(g_TextureManager.GetRecord(i)->glName == 0 || g_TextureManager.GetRecord(i)->glName == invalid);
    // Releasing the fallback balances the count.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(invalid, false));
    EXPECT_EQ(InvalidCount(), expected - 1);
}

TEST_F(TextureLoadTest, FlagsChooseWrapsFiltersAndMipmaps)
{
    Write("a.tga", Tga(2, 2, 2, 24, Pattern(12)));
    Write("b.tga", Tga(2, 2, 2, 24, Pattern(12)));
    Write("c.tga", Tga(2, 2, 2, 24, Pattern(12)));
    // With trilinear off, filtered mipmaps use GL_LINEAR_MIPMAP_NEAREST.
    rendertest::SetVar("r_trilinear", 0);
    // The anisotropy level is passed on as a float, 4.0.
    g_RenderState.anisotropyLevel = 4;
    g_TextureManager.LoadTexture("a", TEX_MIPMAPS | TEX_MIRROR_S | TEX_REPEAT_T | TEX_FILTERED);
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT_ARB)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST)));
    EXPECT_TRUE(gl.Has(Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f)));
    // Automatic mipmap generation is switched on for the texture.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE)));
    gl.ClearCalls();

    // Trilinear on turns the filter to GL_LINEAR_MIPMAP_LINEAR.
    rendertest::SetVar("r_trilinear", 1);
    g_TextureManager.LoadTexture("b", TEX_MIPMAPS | TEX_FILTERED | TEX_MIRROR_T);
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)));
    // With no S flag, S clamps to the edge.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT_ARB)));
    gl.ClearCalls();

    // Without automatic mipmaps GLU builds the chain.
    g_GLExt.has.SGIS_generate_mipmap = false;
    g_TextureManager.LoadTexture("c", TEX_MIPMAPS);
    // gluBuild2DMipmaps makes every level, so glTexImage2D is not called.
    EXPECT_EQ(gl.Count("glTexImage2D"), 0u);
    EXPECT_EQ(gl.Count("gluBuild2DMipmaps"), 1u);
    // Without TEX_FILTERED the filter stays GL_LINEAR_MIPMAP_NEAREST though trilinear is still on.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST)));
}

TEST_F(TextureLoadTest, GreyTgaIsAlphaOrAnOffsetMap)
{
    // 3 x 2 heights; the offset map wraps around at every edge.
    const Bytes heights = {10, 20, 40, 100, 0, 255};
    Write("grey.tga", Tga(3, 3, 2, 8, heights));
    // Same heights under another name, so the offset map is not shared with the alpha texture by
    // name.
    Write("bump.tga", Tga(3, 3, 2, 8, heights));
    const uint32_t grey = g_TextureManager.LoadTexture("grey", 0);
    EXPECT_EQ(g_TextureManager.FindTexture(grey)->bits, 8u);
    // Type 3 at 8 bits goes up as a 3 x 2 alpha texture.
    EXPECT_TRUE(gl.Has(Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_ALPHA8, 3, 2, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                            static_cast<const void*>(&gl))));

    // The offset map's format depends on the render path set here.
    g_Renderer.renderPath = kPathARB;
    const uint32_t bump = g_TextureManager.LoadTexture("bump", TEX_OFFSET_MAP);
    ASSERT_NE(Image(bump), nullptr);
    EXPECT_EQ(Image(bump)->format, GLenum(GL_LUMINANCE_ALPHA));
    const Bytes& o = Image(bump)->data;
    // Two signed bytes per texel: 6 texels give 12.
    ASSERT_EQ(o.size(), 12u);
    auto s = [](uint8_t b) { return int(int8_t(b)); };
    // Pixel (0, 0): left is (2, 0) = 40, right 20, above (row 1) 100, below 100.
    EXPECT_EQ(s(o[0]), (40 - 20) / 2);
    // On two rows both vertical neighbours of row 0 are row 1, so the vertical slope is 0.
    EXPECT_EQ(s(o[1]), 0);
    // Pixel (2, 1): left 0, right (0, 1) = 100; above 40, below 40.
    EXPECT_EQ(s(o[10]), (0 - 100) / 2);
    // Pixel (1, 0): left 10, right 40; above and below (1, 1) = 0.
    EXPECT_EQ(s(o[2]), (10 - 40) / 2);
    EXPECT_EQ(s(o[3]), 0);

    // Force-released so the NV20 load reads the file again.
    g_TextureManager.ReleaseTexture(bump, true);
    g_Renderer.renderPath = kPathNV20;
    const uint32_t nvBump = g_TextureManager.LoadTexture("bump", TEX_OFFSET_MAP);
    EXPECT_EQ(Image(nvBump)->format, GLenum(GL_DSDT_NV));
    // On NV20 the map goes up as GL_DSDT_NV in both format and internal format.
    EXPECT_EQ(Image(nvBump)->internalFormat, GL_DSDT_NV);
}

TEST_F(TextureLoadTest, CubeFaceTgaFillsTheOtherFacesWithZeros)
{
    const Bytes pixels = Pattern(2 * 2 * 4);
    Write("sky.tga", Tga(2, 2, 2, 32, pixels));
    const uint32_t sky = g_TextureManager.LoadTexture("sky", TEX_CUBE_FACE | TEX_MIPMAPS | TEX_REPEAT_S);
    ASSERT_NE(sky, invalid);
    // One upload per face.
    EXPECT_EQ(gl.Count("glTexImage2D"), 6u);
    for (int face = 0; face < 6; ++face) {
        const FakeImage* image = Image(sky, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(face));
        ASSERT_NE(image, nullptr) << face;
        // The image goes to face index 2, +Y counting from +X; the others get 16 zero bytes, the
        // same size.
        EXPECT_EQ(image->data, face == 2 ? pixels : Bytes(16, 0)) << face;
    }
    // The repeat flag is not applied to a cube: S, and R too, clamp to the edge.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE)));
    // Automatic mipmaps are not set on the cube though TEX_MIPMAPS was given.
    EXPECT_FALSE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_GENERATE_MIPMAP_SGIS, GL_TRUE)));
    // The last upload is face 2.
    EXPECT_TRUE(StartsWith(gl.CallsOf("glTexImage2D").back(),
                           "glTexImage2D(" + std::to_string(GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB) + ",0,"));
}

// A BGRA DDS of 256 x 1 with its 9 levels, each filled with its index.
Bytes NineLevels()
{
    // 256 >> 8 is 1, so the nine levels run from 256 to 1 wide; a level w wide is w * 4 bytes, all
    // its index.
    return Dds(DdsFormat::BGRA, 256, 1, 9, false, [](int, int level, uint32_t w, uint32_t h) {
        return Bytes(w * h * 4, uint8_t(level));
    });
}

TEST_F(TextureLoadTest, DdsLevelsAreSkippedByTextureLod)
{
    Write("nine.dds", NineLevels());
    struct Case {
        float lod;
        int first; // the file level that becomes level 0
    };
    // Fractions are cut (2.7 keeps level 2), values past the last level stop at 8, and negative
    // values act as 0.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{2.7f, 2}, Case{8, 8}, Case{9, 8}, Case{20, 8}, Case{-3, 0}}) {
        SCOPED_TRACE(c.lod);
        rendertest::SetVar("r_texture_lod", c.lod);
        gl.ClearCalls();
        // Both the calls and the stored images are cleared so each case sees only its own load.
        gl.images.clear();
        const uint32_t nine = g_TextureManager.LoadTexture("nine", 0);
        ASSERT_NE(nine, invalid);
        const auto uploads = gl.CallsOf("glTexImage2D");
        ASSERT_EQ(uploads.size(), size_t(9 - c.first));
        // File level L goes up as level L - first at the file's width 256 >> L: with a LOD of 2
        // the first upload is level 0, 64 wide.
        for (int level = c.first; level < 9; ++level)
            EXPECT_EQ(uploads[size_t(level - c.first)],
                      Call("glTexImage2D", GL_TEXTURE_2D, level - c.first, GL_RGBA8, 256 >> level, 1, 0, GL_BGRA_EXT,
                           GL_UNSIGNED_BYTE, static_cast<const void*>(&gl)));
        // Level 0's first byte is the index of the file level it came from.
        EXPECT_EQ(Image(nine)->data[0], c.first);
        // The record keeps the size stored in the file.
        EXPECT_EQ(g_TextureManager.FindTexture(nine)->width, 256u);
        // Levels after the first end with a mipmap filter; a chain down to
        // 1 x 1 needs no maximum level.
        if (c.first < 8) {
            // back() takes the last minifying filter set, the one left in force.
            EXPECT_EQ(gl.CallsOf(Prefix(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER))).back(),
                      Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST));
        }
        EXPECT_EQ(gl.Count(Prefix(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL))), 0u);
        // Force-released so the next case reads the file again.
        g_TextureManager.ReleaseTexture(nine, true);
    }
}

// The value the player wrote in "qel.cfg" reaches the loader as it stands,
// however far beyond the file's levels: 20 keeps only the last level.
TEST_F(TextureLoadTest, TextureLodReadFromTheConfigurationKeepsOnlyTheLastLevel)
{
    Write("nine.dds", NineLevels());
    // The LOD is set only through the configuration file here, not with SetVar.
    env.WriteFile("qel.cfg", "r_texture_lod 20\n");
    // A console whose program folder is the test's, put back afterwards
    // with the working folder that reading the file moves away from.
    struct ConsoleOfTheFolder {
        // Rebuilds the global console on the test's folder so LoadConfig reads the file written
        // there.
        explicit ConsoleOfTheFolder(const std::filesystem::path& folder)
        {
            g_Console.Destruct(false);
            g_Console.Construct(folder.string());
        }
        // The working folder is put back before the console is rebuilt by Construct with no
        // folder.
        ~ConsoleOfTheFolder()
        {
            std::filesystem::current_path(workingFolder);
            g_Console.Destruct(false);
            g_Console.Construct();
        }
        // A member initialiser runs before the constructor body, so this holds the working folder
        // from before the console was rebuilt.
        std::filesystem::path workingFolder = std::filesystem::current_path();
    } console(env.folder());
    g_Console.LoadConfig();
    // Reading the file is expected to leave no notes.
    EXPECT_TRUE(TakeConfigNotes().empty());

    const uint32_t nine = g_TextureManager.LoadTexture("nine", 0);
    ASSERT_NE(nine, invalid);
    EXPECT_EQ(gl.CallsOf("glTexImage2D"),
              std::vector<std::string>{Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA_EXT,
                                            GL_UNSIGNED_BYTE, static_cast<const void*>(&gl))});
    EXPECT_EQ(Image(nine)->data[0], 8); // the file's last level
    g_TextureManager.ReleaseTexture(nine, true);
}

TEST_F(TextureLoadTest, PartialDdsChainsEndAtTheirLastLevel)
{
    // 16 x 16 with 3 levels: 16, 8 and 4 wide.
    Write("part.dds", Dds(DdsFormat::BGR, 16, 16, 3, false, [](int, int level, uint32_t w, uint32_t h) {
              return Bytes(w * h * 3, uint8_t(level));
          }));
    rendertest::SetVar("r_texture_lod", 1);
    // A LOD of 1 skips level 0, leaving 8 and 4.
    g_TextureManager.LoadTexture("part", 0);
    EXPECT_EQ(gl.Count("glTexImage2D"), 2u);
    // The chain stops at 4 x 4, not 1 x 1, so the maximum level is set to 1, the last one
    // uploaded.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1)));
}

TEST_F(TextureLoadTest, CompressedLevelsGoToGLAsBlocks)
{
    // 6 x 6 DXT5: 2 x 2 blocks, then a 3 x 3 and a 1 x 1 level of one block.
    Write("glass.dds", Dds(DdsFormat::DXT5, 6, 6, 3, false, [](int, int, uint32_t w, uint32_t h) {
              return Bytes(LevelBytes(DdsFormat::DXT5, w, h), 0);
          }));
    const uint32_t glass = g_TextureManager.LoadTexture("glass", 0);
    ASSERT_NE(glass, invalid);
    // DXT5 is recorded as 32 bits.
    EXPECT_EQ(g_TextureManager.FindTexture(glass)->bits, 32u);
    const auto uploads = gl.CallsOf("glCompressedTexImage2DARB");
    const void* p = &gl;
    ASSERT_EQ(uploads.size(), 3u);
    // 16 bytes a block: 6 x 6 has 4 blocks, 64 bytes; 3 x 3 and 1 x 1 have one block, 16 bytes.
    EXPECT_EQ(uploads[0], Call("glCompressedTexImage2DARB", GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 6, 6,
                               0, 64, p));
    EXPECT_EQ(uploads[1], Call("glCompressedTexImage2DARB", GL_TEXTURE_2D, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 3, 3,
                               0, 16, p));
    EXPECT_EQ(uploads[2], Call("glCompressedTexImage2DARB", GL_TEXTURE_2D, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 1,
                               0, 16, p));

    // Without S3TC the upload fails and the load falls back.
    ClearGLExtensionEntries(g_GL);
    g_GLExt.glExtensions = fakegl::kRequiredGL;
    // Force-released so the load reads the file again.
    g_TextureManager.ReleaseTexture(glass, true);
    EXPECT_EQ(g_TextureManager.LoadTexture("glass", 0), invalid);
    EXPECT_NE(env.Log().find("Error loading DDS glass"), std::string::npos) << env.Log();
}

TEST_F(TextureLoadTest, DdsCubeMapsUploadOneLevelPerFace)
{
    Write("env.dds", Dds(DdsFormat::DXT1, 8, 8, 4, true, [](int face, int level, uint32_t w, uint32_t h) {
              return Bytes(LevelBytes(DdsFormat::DXT1, w, h), uint8_t(face * 16 + level));
          }));
    // A LOD of 1 starts each face at its 4 x 4 level.
    rendertest::SetVar("r_texture_lod", 1);
    const uint32_t env = g_TextureManager.LoadTexture("env", TEX_REPEAT_S | TEX_MIPMAPS);
    ASSERT_NE(env, invalid);
    const auto uploads = gl.CallsOf("glCompressedTexImage2DARB");
    // Six uploads, one per face: only the first kept level goes up, 4 x 4 in one 8-byte DXT1
    // block.
    ASSERT_EQ(uploads.size(), 6u);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(uploads[size_t(face)], Call("glCompressedTexImage2DARB", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0,
                                              GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, 8,
                                              static_cast<const void*>(&gl)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    // The repeat flag gives way to clamping on the cube, and a plain GL_LINEAR minifying filter is
    // set despite TEX_MIPMAPS.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
}

TEST_F(TextureLoadTest, CubeFaceDdsPutsTheFirstKeptLevelOnFaceTwo)
{
    for (DdsFormat format : {DdsFormat::DXT1, DdsFormat::BGR}) {
        // Each level is filled with its own index, in the size LevelBytes gives for the format.
        Write("face.dds", Dds(format, 8, 8, 4, false, [format](int, int level, uint32_t w, uint32_t h) {
                  return Bytes(LevelBytes(format, w, h), uint8_t(level));
              }));
        // A LOD of 2 keeps level 2, the 2 x 2 one.
        rendertest::SetVar("r_texture_lod", 2);
        gl.ClearCalls();
        const uint32_t face = g_TextureManager.LoadTexture("face", TEX_CUBE_FACE);
        ASSERT_NE(face, invalid);
        const auto uploads = gl.CallsOf(format == DdsFormat::BGR ? "glTexImage2D" : "glCompressedTexImage2DARB");
        ASSERT_EQ(uploads.size(), 1u);
        // Whatever the call's name, its first arguments must be the +Y face target and level 0.
        EXPECT_TRUE(StartsWith(uploads[0], uploads[0].substr(0, uploads[0].find('(')) + "(" +
                                               std::to_string(GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB) + ",0,"))
            << uploads[0];
        if (format == DdsFormat::BGR) {
            // 2 x 2 texels of 3 bytes, all the level index 2.
            EXPECT_EQ(Image(face, GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB)->data, Bytes(2 * 2 * 3, 2));
        }
        // Force-released so the loop's second format reads the rewritten file.
        g_TextureManager.ReleaseTexture(face, true);
    }
}

TEST_F(TextureLoadTest, PalettedDdsIsExpandedToOpaqueColours)
{
    Bytes palette(1024, 0);
    const uint8_t entry1[4] = {200, 100, 50, 0};
    // Entry 1 is 200, 100, 50 with a fourth byte of 0; entry 255 starts at byte 255 * 4 = 1020
    // with a fourth byte of 9.
    std::copy(entry1, entry1 + 4, palette.begin() + 4);
    const uint8_t entry255[4] = {1, 2, 3, 9};
    std::copy(entry255, entry255 + 4, palette.begin() + 255 * 4);
    Write("pal.dds", Dds(DdsFormat::Pal8, 2, 2, 0, false, [](int, int, uint32_t, uint32_t) {
              return Bytes{0, 1, 255, 1};
          }, palette));
    const uint32_t pal = g_TextureManager.LoadTexture("pal", 0);
    ASSERT_NE(pal, invalid);
    // Recorded as 24 bits though it goes up as RGBA.
    EXPECT_EQ(g_TextureManager.FindTexture(pal)->bits, 24u);
    const FakeImage* image = Image(pal);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, GLenum(GL_RGBA));
    // Indices 0, 1, 255, 1: entry 0 gives black, and each texel's alpha is 255 whatever the
    // entry's fourth byte.
    EXPECT_EQ(image->data, (Bytes{0, 0, 0, 255, 200, 100, 50, 255, 1, 2, 3, 255, 200, 100, 50, 255}));
}

TEST_F(TextureLoadTest, SignedUploadsMoveColourBytesDown)
{
    Write("n3.tga", Tga(2, 1, 1, 24, Bytes{0, 128, 255}));
    Write("n4.tga", Tga(2, 1, 1, 32, Bytes{0, 128, 255, 255}));
    Write("a8.tga", Tga(3, 2, 1, 8, Bytes{0, 255}));
    const uint32_t n3 = g_TextureManager.LoadTexture("n3", TEX_SIGNED);
    EXPECT_EQ(Image(n3)->internalFormat, GL_SIGNED_RGB8_NV);
    EXPECT_EQ(Image(n3)->format, GLenum(GL_RGB));
    // Each colour byte loses 128 and is stored as a signed byte: 0 becomes 0x80 (-128), 128
    // becomes 0 and 255 becomes 0x7F.
    EXPECT_EQ(Image(n3)->data, (Bytes{0x80, 0x00, 0x7F}));
    EXPECT_TRUE(gl.Has(Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_SIGNED_RGB8_NV, 1, 1, 0, GL_RGB, GL_BYTE,
                            static_cast<const void*>(&gl))));
    const uint32_t n4 = g_TextureManager.LoadTexture("n4", TEX_SIGNED);
    EXPECT_EQ(Image(n4)->internalFormat, GL_SIGNED_RGBA8_NV);
    // The alpha byte of 255 is moved down the same way.
    EXPECT_EQ(Image(n4)->data, (Bytes{0x80, 0x00, 0x7F, 0x7F}));
    // One-byte images are not colour: they stay as they are.
    const uint32_t a8 = g_TextureManager.LoadTexture("a8", TEX_SIGNED);
    EXPECT_EQ(Image(a8)->format, GLenum(GL_ALPHA));
    EXPECT_EQ(Image(a8)->data, (Bytes{0, 255}));
}

TEST_F(TextureLoadTest, ImagesBeyondTheGLMaximumAreRefused)
{
    // The fake reports a 2D maximum of 8 and a cube maximum of 4.
    gl.integers[GL_MAX_TEXTURE_SIZE] = 8;
    gl.integers[GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB] = 4;
    Write("big.tga", Tga(2, 16, 1, 24, Pattern(48)));
    Write("fits.tga", Tga(2, 8, 8, 24, Pattern(192)));
    Write("bigdds.dds", Dds(DdsFormat::BGR, 16, 16, 2, false, [](int, int, uint32_t w, uint32_t h) {
              return Bytes(w * h * 3, 1);
          }));
    // 16 wide is over 8.
    EXPECT_EQ(g_TextureManager.LoadTexture("big", 0), invalid);
    EXPECT_NE(g_TextureManager.LoadTexture("fits", 0), invalid);
    // A cube face has the cube maximum.
    g_TextureManager.ReleaseTexture(g_TextureManager.LoadTexture("fits", 0), true);
    g_TextureManager.FreeUnused();
    // 8 is over the cube maximum of 4.
    EXPECT_EQ(g_TextureManager.LoadTexture("fits", TEX_CUBE_FACE), invalid);
    // 16 x 16 at level 0 is over 8.
    EXPECT_EQ(g_TextureManager.LoadTexture("bigdds", 0), invalid);
    EXPECT_NE(env.Log().find("invalid dds image size"), std::string::npos);
    // With its top level skipped it fits.
    rendertest::SetVar("r_texture_lod", 1);
    // Level 1 is 8 x 8, within the maximum.
    EXPECT_NE(g_TextureManager.LoadTexture("bigdds", 0), invalid);
}

TEST_F(TextureLoadTest, NamesWithDotsAreShared)
{
    Write("wall.old.tga", Tga(2, 1, 1, 24, Pattern(3)));
    // The base name drops ".old" and folds the case.
    const uint32_t wall = g_TextureManager.LoadTexture("Wall.Old", 0);
    ASSERT_NE(wall, invalid);
    EXPECT_STREQ(g_TextureManager.FindTexture(wall)->name, "wall");
    // "folder\wall.old" has the base name "wall" too.
    EXPECT_EQ(g_TextureManager.LoadTexture("folder\\wall.old", 0), wall);
    // The loader adds ".dds" to the whole name, so "c.d.dds" is read from c.d.dds.dds.
    Write("c.d.dds.dds", Dds(DdsFormat::BGR, 1, 1, 0, false, [](int, int, uint32_t, uint32_t) { return Bytes(3, 1); }));
    const uint32_t cd = g_TextureManager.LoadTexture("c.d.dds", 0);
    ASSERT_NE(cd, invalid);
    EXPECT_STREQ(g_TextureManager.FindTexture(cd)->name, "c.d");
    EXPECT_EQ(g_TextureManager.LoadTexture("x\\C.D.tga", 0), cd);
    EXPECT_EQ(g_TextureManager.FindTexture(cd)->refCount, 2u);
    // Any extension is dropped, so this also finds "c.d", as its third reference.
    EXPECT_EQ(g_TextureManager.CreateTexture("c.d.xyz"), cd);
}

TEST_F(TextureLoadTest, LongNamesAreComparedAsStored)
{
    const std::string longName = "a_very_long_texture_name_of_forty_chars_";
    ASSERT_EQ(longName.size(), 40u);
    Write(longName + ".tga", Tga(2, 1, 1, 24, Pattern(3)));
    const uint32_t first = g_TextureManager.LoadTexture(longName.c_str(), 0);
    ASSERT_NE(first, invalid);
    // The stored name is the first 31 characters.
    EXPECT_EQ(std::string(g_TextureManager.FindTexture(first)->name), longName.substr(0, 31));
    // The second load is cut the same way, so it matches without reading the file.
    EXPECT_EQ(g_TextureManager.LoadTexture(longName.c_str(), 0), first);
    EXPECT_EQ(g_TextureManager.FindTexture(first)->refCount, 2u);
    EXPECT_EQ(gl.Count("glTexImage2D"), 1u);
}

TEST_F(TextureLoadTest, TexturesFromPixelsAreSharedByName)
{
    // 4 x 2 at 24 bits with no pixels to read.
    const uint32_t video = g_TextureManager.CreateTextureFromPixels("video_plane", 0, 4, 2, 24);
    ASSERT_NE(video, 0u);
    EXPECT_NE(video, invalid);
    const TextureRecord* record = g_TextureManager.FindTexture(video);
    EXPECT_STREQ(record->name, "video_plane");
    EXPECT_EQ(record->bits, 24u);
    EXPECT_EQ(record->width, 4u);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(Image(video)->format, GLenum(GL_RGB));
    // 4 * 2 * 3 = 24 zero bytes.
    EXPECT_EQ(Image(video)->data, Bytes(24, 0));
    // With 0 as the second argument, S clamps.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    // Folded case finds the same texture, adding a reference.
    EXPECT_EQ(g_TextureManager.CreateTextureFromPixels("Video_Plane", 0, 4, 2, 24), video);
    EXPECT_EQ(g_TextureManager.FindTexture(video)->refCount, 2u);

    // 16 and 32 bits are made as RGBA: the buffer has 4 bytes a pixel.
    const uint32_t sixteen = g_TextureManager.CreateTextureFromPixels("sixteen", 1, 3, 3, 16);
    EXPECT_EQ(Image(sixteen)->format, GLenum(GL_RGBA));
    // 3 * 3 * 4 = 36.
    EXPECT_EQ(Image(sixteen)->data, Bytes(36, 0));
    // With 1 as the second argument, automatic mipmaps are set and T repeats.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT)));

    // No size: the invalid texture with one more reference.
    const uint32_t before = InvalidCount();
    // A width of 0 falls back.
    EXPECT_EQ(g_TextureManager.CreateTextureFromPixels("empty", 0, 0, 4, 32), invalid);
    EXPECT_EQ(InvalidCount(), before + 1);
}

TEST_F(TextureLoadTest, UploadRefusesShortDataAndUnknownFormats)
{
    const Bytes data(16, 1);
    struct Case {
        const char* what;
        int32_t format, width, height, size;
    };
    // 2 x 2 BGRA needs 16 bytes and RGB 12; 8 x 4 DXT1 is two 8-byte blocks, 16; 7 is not a
    // format; 4 bytes hold only the 2 x 2 indices.
    const Case cases[] = {
        {"short BGRA", TEXFMT_BGRA, 2, 2, 15},
        {"short RGB", TEXFMT_RGB, 2, 2, 11},
        {"zero width", TEXFMT_ALPHA, 0, 2, 16},
        {"negative height", TEXFMT_ALPHA, 2, -1, 16},
        {"short DXT1", TEXFMT_DXT1, 8, 4, 15},
        {"unknown", 7, 1, 1, 16},
        {"palette without colours", TEXFMT_PALETTE8, 2, 2, 4},
    };
    for (const Case& c : cases) {
        // A fresh upload each case, so no field carries over from the last.
        TextureUpload u;
        u.glName = 5;
        u.format = c.format;
        u.width = c.width;
        u.height = c.height;
        u.dataSize = c.size;
        u.data = data.data();
        EXPECT_FALSE(g_Renderer.UploadTexture(&u)) << c.what;
    }
    EXPECT_EQ(gl.Count("glTexImage2D"), 0u);
    EXPECT_EQ(gl.Count("glCompressedTexImage2DARB"), 0u);
    EXPECT_FALSE(g_Renderer.UploadTexture(nullptr));

    // The volume counter grows by the data size, by half again with mipmaps.
    g_TextureVolume = 0;
    TextureUpload u;
    u.glName = 5;
    u.format = TEXFMT_ALPHA;
    u.width = u.height = 4;
    u.dataSize = 16;
    u.data = data.data();
    EXPECT_TRUE(g_Renderer.UploadTexture(&u));
    // With mipmaps the 16 bytes count as 16 * 1.5 = 24.
    u.mipmaps = 1;
    EXPECT_TRUE(g_Renderer.UploadTexture(&u));
    // 16 from the first upload and 24 from the second.
    EXPECT_EQ(g_TextureVolume, 16u + 24u);
}

} // namespace
