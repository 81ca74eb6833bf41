// The texture records: names, reference counts, reuse and release.
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

namespace {

class TextureManagerTest : public ::testing::Test {
protected:
    FakeGL gl;
    rendertest::RendererEnvironment env;
};

TEST_F(TextureManagerTest, BaseNamesDropFolderAndExtension)
{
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
    const uint32_t a = g_TextureManager.CreateTexture("Shadow_Map");
    EXPECT_NE(a, 0u);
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
    EXPECT_EQ(g_TextureManager.GetRecord(10), nullptr);
}

TEST_F(TextureManagerTest, ReleasingCountsDownAndForceFrees)
{
    const uint32_t a = g_TextureManager.CreateTexture("a");
    g_TextureManager.CreateTexture("a");
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_EQ(g_TextureManager.FindTexture(a)->refCount, 0u);
    // Already at 0: still true, still 0, and still loaded.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(a, false));
    EXPECT_EQ(g_TextureManager.FindTexture(a)->refCount, 0u);
    EXPECT_EQ(g_TextureManager.FindTexture(a)->glName, a);

    EXPECT_FALSE(g_TextureManager.ReleaseTexture(9999, false));
    EXPECT_FALSE(g_TextureManager.ReleaseTexture(0, true));

    const uint32_t b = g_TextureManager.CreateTexture("b");
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(b, true));
    EXPECT_EQ(g_TextureManager.FindTexture(b)->glName, 0u); // record 0: nobody holds it
    EXPECT_FALSE(g_TextureManager.ReleaseTexture(b, false));
}

TEST_F(TextureManagerTest, UnreferencedRecordsAreReusedAndFreed)
{
    const uint32_t a = g_TextureManager.CreateTexture("a");
    const uint32_t b = g_TextureManager.CreateTexture("b");
    g_TextureManager.ReleaseTexture(a, false);
    // An unreferenced texture stays loaded and is found again by name.
    EXPECT_EQ(g_TextureManager.CreateTexture("a"), a);
    g_TextureManager.ReleaseTexture(a, false);
    // A new texture takes the first unreferenced record.
    const uint32_t c = g_TextureManager.CreateTexture("c");
    EXPECT_EQ(g_TextureManager.GetRecord(1)->glName, c);
    EXPECT_NE(g_TextureManager.FindTexture(a)->glName, a);

    g_TextureManager.ReleaseTexture(b, false);
    g_TextureManager.FreeUnused();
    EXPECT_EQ(g_TextureManager.GetRecord(2)->glName, 0u);
    EXPECT_EQ(g_TextureManager.GetRecord(1)->glName, c);
}

TEST_F(TextureManagerTest, FindTextureOfUnknownNamesGivesRecordZero)
{
    EXPECT_EQ(g_TextureManager.FindTexture(5)->glName, 0u); // no records at all
    g_TextureManager.CreateTexture("a");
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
    EXPECT_NE(env.Log().find("x"), std::string::npos);
}

} // namespace
