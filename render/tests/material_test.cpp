// Materials from generated ".MAT.TXT" and ".MAT.XML" files: the two forms,
// surface kinds, tiling flags, sharing by content, reference counts, slot
// reuse and eviction, the textures loaded on first use and the UV shift.
#include "core/vfs.h"
#include "render/material_library.h"
#include "render/shader_setup.h"
#include "render/tests/fake_gl.h"
#include "render/tests/image_files.h"
#include "render/tests/render_test_util.h"
#include "render/texture_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The fixture gives each test an empty global material library, makes the environment folder a
// path source, marks the context live and registers an "_invalid" texture as the invalid-texture
// handle that LoadMaterialTextures hands out for maps it cannot read.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must be a path source before any LoadMaterial call, so that files made with
        // Write are found by their bare names.
        AddPathSource(env.folder().string().c_str());
        // g_MaterialLibrary is global state, so it is cleared both here and in TearDown; this
        // keeps one test's records and reference counts out of the next.
        g_MaterialLibrary.Clear();
        g_RenderState.contextLive = true;
        g_RenderState.invalidTexture = g_TextureManager.CreateTexture("_invalid");
    }
    void TearDown() override { g_MaterialLibrary.Clear(); }

    void Write(const std::string& file, const std::string& text) const { env.WriteFile(file, text); }

    // ParseMaterialText takes a non-const char buffer, so the text is copied into a local string,
    // whose data() supplies one.
    CZMaterial Text(const std::string& text, const char* name = "m")
    {
        std::string copy = text;
        CZMaterial m;
        ParseMaterialText(m, copy.data(), name);
        return m;
    }

    // Members are built in declaration order, so the fake GL exists before the renderer
    // environment and is destroyed after it.
    FakeGL gl;
    rendertest::RendererEnvironment env;
};

// SurfaceKindOf searches the name for each table string, and a later table entry overrides an
// earlier match. "crate_wood_metal" and "_metal_wood" both give 4 whatever the order in the name,
// and "pond_water_stone" gives 10. The search is case-sensitive and needs the leading underscore,
// since "_WOOD" and "wood" give 0. Empty and null names give 0.
TEST(SurfaceKind, TheLastStringOfTheTableWins)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"wall_stone", 1}, {"road_asphalt_x", 2}, {"box_wood", 3}, {"_metal", 4},  {"_glass", 5},
        {"_tin", 6},       {"_grass", 7},         {"_ground", 8},  {"_sand", 9},   {"_water", 10},
        {"_plaster", 11},  {"_concrete", 12},     {"_brick", 13},  {"_tile", 14},  {"_linoleum", 15},
        {"_rubber", 16},   {"crate_wood_metal", 4}, {"_metal_wood", 4}, {"pond_water_stone", 10},
        {"plain", 0},      {"", 0},               {"_WOOD", 0},    {"wood", 0},
    };
    for (auto [name, kind] : cases)
        EXPECT_EQ(SurfaceKindOf(name), kind) << name;
    EXPECT_EQ(SurfaceKindOf(nullptr), 0);
}

TEST_F(MaterialTest, TextFormKeysAndValues)
{
    // Each key is followed by one separator character, and the rest of the line is kept as
    // written. That is why the light map keeps its second blank and its quotes. CR LF and LF
    // endings both work. Lines that start with blanks, keys in another case and unknown keys are
    // skipped. The fifth terrain_map finds no free slot.
    const CZMaterial m = Text("diffuse_map rock_01\r\n"
                              "light_map  lm with blanks \"quoted\"\r\n"
                              "normal_map rock_n\n"
                              "terrain_map t1\nterrain_map t2\nterrain_map t3\nterrain_map t4\nterrain_map t5\n"
                              "intensity_map i1\n"
                              "shader stone_shader_with_a_name_longer_than_31\n"
                              "specular_color 0.5 0.25 \"1\"\n"
                              "glow_color 2 3\n"
                              "  diffuse_map indented_lines_are_skipped\n"
                              "\n"
                              "Diffuse_map keys_are_case_sensitive\n"
                              "unknown_key x\n",
                              "Crate_WOOD");
    EXPECT_STREQ(m.name, "crate_wood");
    EXPECT_EQ(m.surfaceKind, SURFACE_WOOD); // lower-cased before the search
    EXPECT_STREQ(m.diffuseMap, "rock_01");
    EXPECT_STREQ(m.lightMap, " lm with blanks \"quoted\"");
    EXPECT_STREQ(m.normalMap, "rock_n");
    EXPECT_STREQ(m.terrainMaps[0], "t1");
    EXPECT_STREQ(m.terrainMaps[3], "t4"); // the fifth is ignored
    EXPECT_STREQ(m.intensityMaps[0], "i1");
    EXPECT_EQ(m.intensityMaps[1][0], '\0');
    // A longer shader name is cut to 31 characters.
    EXPECT_EQ(std::strlen(m.shader), 31u);
    // specular_color reads the quoted "1" as 1.0 and leaves its missing fourth value at 0.
    // glow_color fills only red and green, keeping blue 0 and alpha 1.
    const float specular[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    const float glow[4] = {2.0f, 3.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.specularColor[i], specular[i]) << i;
        EXPECT_EQ(m.glowColor[i], glow[i]) << i;
    }
    // No tiling key was given, so the default flags stay.
    EXPECT_EQ(m.textureFlags, uint32_t(TEX_MIPMAPS | TEX_REPEAT_S | TEX_REPEAT_T)); // 7
    // The shader index stays -1 until LoadMaterialTextures looks the shader up.
    EXPECT_EQ(m.shaderIndex, -1);
}

TEST_F(MaterialTest, TilingCodesSetTheTextureFlags)
{
    struct Case {
        const char* text;
        uint32_t flags;
    };
    // With u 3 and v 2 the flags are 1 + 32 = 33, and with u 2 and v 3 they are 1 + 16 = 17. The
    // codes 1 and 0, a non-number and a negative value all leave the default 7.
    const Case cases[] = {
        {"", 7},
        {"tiling_u 3\ntiling_v 2\n", 1 + 32},
        {"tiling_u 2\ntiling_v 3\n", 1 + 16},
        {"tiling_u 1\ntiling_v 0\n", 7},
        {"tiling_u x\ntiling_v -5\n", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.text).textureFlags, c.flags) << c.text;
    // The XML attributes map to the same flags as the text keys: u 3 and v 2 give 33 here too.
    std::string xml = "<material tiling_u=\"3\" tiling_v=\"2\" />";
    CZMaterial m;
    ASSERT_TRUE(ParseMaterialXml(m, xml.data()));
    EXPECT_EQ(m.textureFlags, 33u);
}

TEST_F(MaterialTest, XmlFormAttributesAndSpecularElement)
{
    // Elements that are not material are skipped, and only the first material element is read. The
    // second specular_color replaces all four components: ir="255" yields 1.0 for red, g gives
    // 0.5, and the missing b and a become 1.0 rather than keeping 0.3 and 0.4.
    std::string xml = R"(<other name="no" />
<material name="Barrel_WOOD" shader="water_shader" diffuse_map="barrel" light_map="lm" normal_map="barrel_n" tiling_u="2">
  <specular_color r="0.1" g="0.2" b="0.3" a="0.4" />
  <specular_color ir="255" g="0.5" />
</material>
<material name="second" />)";
    CZMaterial m;
    ASSERT_TRUE(ParseMaterialXml(m, xml.data()));
    EXPECT_STREQ(m.name, "Barrel_WOOD");
    EXPECT_EQ(m.surfaceKind, 0); // as written: no lower-casing
    EXPECT_STREQ(m.shader, "water_shader");
    EXPECT_STREQ(m.diffuseMap, "barrel");
    EXPECT_STREQ(m.lightMap, "lm");
    EXPECT_STREQ(m.normalMap, "barrel_n");
    // tiling_u="2" with no tiling_v gives 21.
    EXPECT_EQ(m.textureFlags, uint32_t(1 + 16 + 4));
    const float specular[4] = {1.0f, 0.5f, 1.0f, 1.0f}; // the last element wins
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(m.specularColor[i], specular[i]) << i;

    // A material element without a name attribute gets the name "material".
    std::string unnamed = "<material shader=\"s\"></material>";
    CZMaterial u;
    ASSERT_TRUE(ParseMaterialXml(u, unnamed.data()));
    EXPECT_STREQ(u.name, "material");
    // Each of these fails: an empty string, a differently named root, a material nested inside
    // another element (only top-level elements are searched) and non-XML text.
    for (const char* bad : {"", "<materials />", "<other><material name=\"nested\" /></other>", "not xml"}) {
        std::string text = bad;
        CZMaterial none;
        EXPECT_FALSE(ParseMaterialXml(none, text.data())) << bad;
    }
}

TEST_F(MaterialTest, TextFileIsPreferredAndMissingFilesGiveZero)
{
    Write("both.MAT.TXT", "diffuse_map from_text\n");
    Write("both.MAT.XML", "<material name=\"both\" diffuse_map=\"from_xml\" />");
    Write("xml_only.mat.xml", "<material name=\"Xml_Only\" diffuse_map=\"x\" />");
    Write("broken.MAT.XML", "<nothing />");
    // Lookup is by name. NAME.MAT.TXT is preferred over NAME.MAT.XML, and file names match
    // regardless of case, as "Both" and "xml_only.mat.xml" show. The text form stores the name
    // lower-cased.
    const int32_t both = g_MaterialLibrary.LoadMaterial("Both");
    ASSERT_GT(both, 0);
    EXPECT_STREQ(g_MaterialLibrary.GetMaterial(both)->diffuseMap, "from_text");
    EXPECT_STREQ(g_MaterialLibrary.GetMaterial(both)->name, "both");
    const int32_t xml = g_MaterialLibrary.LoadMaterial("xml_only");
    ASSERT_GT(xml, 0);
    EXPECT_STREQ(g_MaterialLibrary.GetMaterial(xml)->name, "Xml_Only");
    // A missing file, an XML file without a material element and a null name all give index 0.
    EXPECT_EQ(g_MaterialLibrary.LoadMaterial("missing"), 0);
    EXPECT_EQ(g_MaterialLibrary.LoadMaterial("broken"), 0);
    EXPECT_EQ(g_MaterialLibrary.LoadMaterial(nullptr), 0);
    // An explicit path is read for both forms.
    CZMaterial m;
    // With an explicit path, the text parser runs first and accepts any content, so the XML file
    // gives a material with the passed name.
    EXPECT_TRUE(ReadMaterialFile(m, "both.MAT.XML", "named"));
    EXPECT_STREQ(m.name, "named"); // the text form is tried first and always gives a material
    CZMaterial n;
    EXPECT_FALSE(ReadMaterialFile(n, "nowhere.txt", "named"));
}

TEST_F(MaterialTest, EqualContentIsSharedAndCountedUntilReleased)
{
    // a and b differ only in tiling_u and glow_color, which the comparison ignores, so they share
    // one record. c differs in one specular value and gets its own. Loading with the extra
    // arguments 0, 1 also gives a separate record.
    Write("a.MAT.TXT", "diffuse_map rock\nshader s\nspecular_color 1 1 1\ntiling_u 2\n");
    Write("b.MAT.TXT", "diffuse_map rock\nshader s\nspecular_color 1 1 1\nglow_color 0 0 0\n");
    Write("c.MAT.TXT", "diffuse_map rock\nshader s\nspecular_color 1 1 0.5\n");
    const int32_t a = g_MaterialLibrary.LoadMaterial("a");
    const int32_t b = g_MaterialLibrary.LoadMaterial("b");
    const int32_t c = g_MaterialLibrary.LoadMaterial("c");
    const int32_t privateA = g_MaterialLibrary.LoadMaterial("a", 0, 1);
    // Record 0 is reserved, so the first material lands at 1.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, a); // tiling and glow do not count
    EXPECT_NE(c, a);
    EXPECT_NE(privateA, a);
    CZMaterial* shared = g_MaterialLibrary.GetMaterial(a);
    // The count is 2, from a and b. The separately loaded copy of a does not add to it.
    EXPECT_EQ(shared->refCount, 2u);
    EXPECT_STREQ(shared->name, "a"); // named after the first
    EXPECT_EQ(shared->index, uint32_t(a));
    // A newly built library holds 2048 records, while Clear leaves a count of 0, as the slot test
    // shows.
    const CZMaterialLibrary fresh;
    EXPECT_EQ(fresh.Count(), 2048); // a library starts with 2048 empty records

    // Each release takes one reference. At zero the record's content is reset while its index
    // stays.
    EXPECT_TRUE(g_MaterialLibrary.ReleaseMaterial(a));
    EXPECT_EQ(shared->refCount, 1u);
    EXPECT_STREQ(shared->diffuseMap, "rock");
    EXPECT_TRUE(g_MaterialLibrary.ReleaseMaterial(b));
    EXPECT_EQ(shared->refCount, 0u);
    EXPECT_EQ(shared->diffuseMap[0], '\0'); // reset at 0, index kept
    EXPECT_EQ(shared->index, uint32_t(a));
    // A record already at zero, the none record 0, a negative index and an index equal to Count()
    // are all refused.
    EXPECT_FALSE(g_MaterialLibrary.ReleaseMaterial(a));
    EXPECT_FALSE(g_MaterialLibrary.ReleaseMaterial(0));
    EXPECT_FALSE(g_MaterialLibrary.ReleaseMaterial(-1));
    EXPECT_FALSE(g_MaterialLibrary.ReleaseMaterial(g_MaterialLibrary.Count()));
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(g_MaterialLibrary.Count()), nullptr);
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(-1), nullptr);
}

TEST_F(MaterialTest, EmptyMaterialsAreNeverSharedWithTheNoneRecordOrFreedSlots)
{
    Write("empty.MAT.TXT", "# no known key\n");
    Write("blank.MAT.TXT", "");
    // The empty file and the one with only an unknown key parse to equal, empty content. They
    // share one record, but never record 0 even though that one is empty too.
    const int32_t first = g_MaterialLibrary.LoadMaterial("empty");
    EXPECT_EQ(first, 1); // not record 0, which is "none"
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(0)->refCount, 0u);
    const int32_t second = g_MaterialLibrary.LoadMaterial("blank");
    EXPECT_EQ(second, first); // equal content
    ASSERT_TRUE(g_MaterialLibrary.ReleaseMaterial(first));
    // The shared record holds two references, so it takes two releases to free it.
    ASSERT_TRUE(g_MaterialLibrary.ReleaseMaterial(first));
    // The freed record looks empty but is not shared: a new record is named
    // after its own file.
    const int32_t third = g_MaterialLibrary.LoadMaterial("blank");
    // A released record is not matched by content. The third load gets a live record named after
    // its own file with a single reference.
    EXPECT_NE(third, 0);
    EXPECT_STREQ(g_MaterialLibrary.GetMaterial(third)->name, "blank");
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(third)->refCount, 1u);
}

TEST_F(MaterialTest, SlotsAreReusedEmptyFirstThenLowestUserValue)
{
    // After Clear the count is 0. The first AddMaterial allocates an array of 10 and skips index
    // 0.
    g_MaterialLibrary.Clear();
    EXPECT_EQ(g_MaterialLibrary.Count(), 0);
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("m1", 7), 1); // index 1 of a fresh array of 10
    EXPECT_EQ(g_MaterialLibrary.Count(), 10);
    // m2 to m9 take indices 2 to 9, with user values 8 down to 1.
    for (int i = 2; i <= 9; ++i)
        EXPECT_EQ(g_MaterialLibrary.AddMaterial(("m" + std::to_string(i)).c_str(), uint32_t(10 - i)), i);
    // Full: the next one grows the array.
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("m10", 1), 10);
    // The array grows by 10 when full, from 10 to 20 records.
    EXPECT_EQ(g_MaterialLibrary.Count(), 20);
    // m11 to m19 fill indices 11 to 19, leaving no free slot.
    for (int i = 11; i < 20; ++i)
        g_MaterialLibrary.AddMaterial(("m" + std::to_string(i)).c_str(), 100);
    // Release m3 (user value 7) and m5 (5) and m9 (65535 is never evicted).
    g_MaterialLibrary.GetMaterial(9)->userValue = 65535;
    for (int i : {3, 5, 9})
        ASSERT_TRUE(g_MaterialLibrary.ReleaseMaterial(i));
    // Among the released slots, 5 (user value 5) is taken before 3 (user value 7). Slot 9, with
    // 65535, is passed over, so n3 grows the array and lands at 20.
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("n1", 50), 5);
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("n2", 50), 3);
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("n3", 50), 20);

    // Names compare without regard to case; an existing one gives -1.
    EXPECT_EQ(g_MaterialLibrary.AddMaterial("M1", 0), -1);
    const CZMaterial* fresh = g_MaterialLibrary.GetMaterial(20);
    EXPECT_STREQ(fresh->name, "n3");
    EXPECT_EQ(fresh->userValue, 50u);
    EXPECT_EQ(fresh->refCount, 1u);
    EXPECT_EQ(fresh->shaderIndex, -1);
    // A record made by AddMaterial has only the mipmap flag, unlike the parsed default of 7.
    EXPECT_EQ(fresh->textureFlags, uint32_t(TEX_MIPMAPS));

    // Unload: unreferenced records are reset.
    g_MaterialLibrary.GetMaterial(1)->refCount = 0;
    g_MaterialLibrary.FreeUnused();
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(1)->name[0], '\0');
    EXPECT_STREQ(g_MaterialLibrary.GetMaterial(2)->name, "m2");
}

TEST_F(MaterialTest, PointersStayValidWhenTheArrayGrows)
{
    g_MaterialLibrary.Clear();
    const int32_t first = g_MaterialLibrary.AddMaterial("first", 1);
    // The pointer is taken before 50 more additions, which grow the array several times; the test
    // requires the record not to move.
    CZMaterial* pointer = g_MaterialLibrary.GetMaterial(first);
    for (int i = 0; i < 50; ++i)
        g_MaterialLibrary.AddMaterial(("more" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(first), pointer);
    EXPECT_STREQ(pointer->name, "first");
}

TEST_F(MaterialTest, TexturesAreLoadedOnceAndReleasedWithTheMaterial)
{
    // A shader table with the material's shader in it.
    std::string setups = "<shaders_setup><shader name=\"zero\" /><shader name=\"pond_water\" /></shaders_setup>";
    char message[256];
    ASSERT_TRUE(ParseShaderSetups(setups.data(), message));
    imagefiles::WriteFile(env.folder() / "rock.tga", imagefiles::Tga(2, 2, 2, 24, imagefiles::Pattern(12)));
    Write("pond.MAT.TXT", "diffuse_map rock\nnormal_map rock\nlight_map missing_lm\nterrain_map rock\n"
                          "intensity_map rock\nshader pond_water\n");
    Write("plain.MAT.TXT", "diffuse_map rock\nnormal_map rock\nshader nothing\n");
    const int32_t pond = g_MaterialLibrary.LoadMaterial("pond");
    const int32_t plain = g_MaterialLibrary.LoadMaterial("plain");
    CZMaterial* m = g_MaterialLibrary.GetMaterial(pond);
    CZMaterial* p = g_MaterialLibrary.GetMaterial(plain);
    EXPECT_EQ(m->textures[0], 0u); // nothing before the first use
    LoadMaterialTextures(*m);
    LoadMaterialTextures(*p);
    const uint32_t rock = m->textures[0];
    ASSERT_NE(rock, 0u);
    EXPECT_NE(rock, g_RenderState.invalidTexture);
    // Slot 1 holds the light map. missing_lm cannot be read, so it gets the invalid texture rather
    // than 0.
    EXPECT_EQ(m->textures[1], g_RenderState.invalidTexture); // a missing map gets the invalid texture
    // Under the water shader the normal map leaves slot 2 empty, while the plain material's slot 2
    // holds rock.
    EXPECT_EQ(m->textures[2], 0u);    // a water shader's normal map is the offset map
    EXPECT_EQ(m->textures[3], rock);
    EXPECT_EQ(m->terrainTextures[0], rock);
    EXPECT_EQ(m->intensityTextures[0], rock);
    EXPECT_EQ(m->shaderIndex, 1);
    EXPECT_EQ(p->textures[2], rock);
    EXPECT_EQ(p->shaderIndex, -1);
    // There are six references. The pond material holds four (slots 0 and 3, the terrain map and
    // the intensity map) and the plain material holds two (slots 0 and 2).
    EXPECT_EQ(g_TextureManager.FindTexture(rock)->refCount, 6u);

    // Loaded once: a second call takes no further reference.
    LoadMaterialTextures(*m);
    EXPECT_EQ(g_TextureManager.FindTexture(rock)->refCount, 6u);

    // Dropping pond to zero releases its four texture references, 6 − 4 = 2, and clears the slots
    // and the loaded flag.
    ASSERT_TRUE(g_MaterialLibrary.ReleaseMaterial(pond));
    EXPECT_EQ(g_TextureManager.FindTexture(rock)->refCount, 2u);
    EXPECT_EQ(m->textures[0], 0u);
    EXPECT_EQ(m->texturesLoaded, 0);
    // The shader table lives outside the library, so it is released here so that it does not reach
    // later tests.
    ReleaseShaderSetups();
}

TEST_F(MaterialTest, UvShiftIsReadAndWritten)
{
    const int32_t index = g_MaterialLibrary.AddMaterial("uv", 0);
    CZMaterial* m = g_MaterialLibrary.GetMaterial(index);
    // Reset zeroes the UV shift but leaves glowColor[0] at 1.0.
    m->SetUVShift(vec3_t(0.25f, -1.5f, 3.0f));
    vec3_t out;
    m->GetUVShift(out);
    EXPECT_EQ(out.x, 0.25f);
    EXPECT_EQ(out.y, -1.5f);
    EXPECT_EQ(out.z, 3.0f);
    m->Reset();
    m->GetUVShift(out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(m->glowColor[0], 1.0f); // the reset keeps the glow colour
}

} // namespace
