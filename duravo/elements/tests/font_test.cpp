// The font table: slots and reference counts by bare lower-case name, the
// width file (missing, short, high bytes) and the texture.
#include "duravo/elements/tests/elements_fixture.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;

TEST_F(ElementsTest, FirstFontTakesSlotZeroAndNamesShareSlots)
{
    std::string widths(256, '\x10');
    widths[0xC0] = char(200); // above 127: no negative width
    WriteFont("sample", widths);
    const int32_t a = AcquireFont("SaMpLe", 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(FontTable().Count(), 5);
    const CZFont* f = GetFontRecord(a);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "sample");
    EXPECT_EQ(f->refcount, 1u);
    EXPECT_EQ(f->widths['A'], 16);
    EXPECT_EQ(f->widths[0xC0], 200);
    EXPECT_NE(f->texture, 0u);

    // The same font by other spellings (a folder and an extension are not
    // part of the name): one slot, the file is not read again.
    std::filesystem::remove(folder / "sample.dat");
    EXPECT_EQ(AcquireFont("sample", -1), 0);
    EXPECT_EQ(AcquireFont("Fonts\\SAMPLE.Tga", -1), 0);
    EXPECT_EQ(GetFontRecord(0)->refcount, 3u);
    EXPECT_EQ(GetFontRecord(0)->widths['A'], 16);

    // The next fonts take the highest free slot first.
    WriteFont("second", 8);
    WriteFont("third", 8);
    EXPECT_EQ(AcquireFont("second", 1), 3);
    EXPECT_EQ(AcquireFont("third", 1), 2);

    // Releasing stops at zero; the font stays loaded and findable.
    ReleaseFont(2);
    ReleaseFont(2);
    EXPECT_EQ(GetFontRecord(2)->refcount, 0u);
    EXPECT_EQ(AcquireFont("third", 1), 2);
    ReleaseFont(-1);
    ReleaseFont(99);
    EXPECT_EQ(GetFontRecord(-1), nullptr);
    EXPECT_EQ(GetFontRecord(5), nullptr);
}

TEST_F(ElementsTest, MissingOrShortWidthFilesGiveTwenty)
{
    WriteTexture("nowidths");
    LogCapture log;
    const CZFont* f = GetFontRecord(AcquireFont("nowidths", 1));
    ASSERT_NE(f, nullptr);
    for (int c : {0, 32, int('A'), 255})
        EXPECT_EQ(f->widths[c], kFontDefaultWidth) << c;

    WriteFont("short", std::string(100, '\x07'));
    const CZFont* s = GetFontRecord(AcquireFont("short", 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->widths[0], 7);
    EXPECT_EQ(s->widths[99], 7);
    EXPECT_EQ(s->widths[100], kFontDefaultWidth);
    EXPECT_EQ(s->widths[255], kFontDefaultWidth);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Font short.dat: 100 of 256 widths, the rest are 20"), std::string::npos) << text;
    EXPECT_EQ(text.find("nowidths"), std::string::npos) << text;
}

TEST_F(ElementsTest, UnusableFontNamesGiveNoSlot)
{
    WriteFont("sample", 16);
    ASSERT_EQ(AcquireFont("sample", 1), 0);
    LogCapture log;
    EXPECT_EQ(AcquireFont("", -1), -1);
    EXPECT_EQ(AcquireFont(nullptr, 1), -1);
    EXPECT_EQ(AcquireFont(std::string(40, 'f').c_str(), 1), -1);
    // The free slots of the table were not touched.
    for (int32_t i = 1; i < FontTable().Count(); ++i)
        EXPECT_EQ(GetFontRecord(i)->refcount, 0u) << i;
    EXPECT_EQ(script_test::LogCapture::Count(log.Text(), "name refused"), 3u);
}

// A scene change that frees the texture store's records takes the glyph
// texture of a font that stays in the table: the next acquire of the font
// loads it again, so the new scene's text is drawn with its glyphs, not as
// blocks.
TEST_F(ElementsTest, AFontWhoseTextureWasClearedLoadsItAgain)
{
    WriteFont("sample", 16);
    const int32_t slot = AcquireFont("sample", 1);
    ASSERT_EQ(slot, 0);
    const uint32_t before = GetFontRecord(slot)->texture;
    ASSERT_NE(before, 0u);
    g_TextureManager.Clear();
    // Another image may be given the freed GL name.
    WriteTexture("other");
    g_TextureManager.LoadTexture("other", 0);

    EXPECT_EQ(AcquireFont("sample", -1), slot);
    const uint32_t after = GetFontRecord(slot)->texture;
    const TextureRecord* held = g_TextureManager.FindTexture(after);
    EXPECT_EQ(held->glName, after);
    EXPECT_STREQ(held->name, "sample");
    // A font whose texture is held is not loaded again.
    const uint32_t refs = held->refCount;
    EXPECT_EQ(AcquireFont("sample", -1), slot);
    EXPECT_EQ(GetFontRecord(slot)->texture, after);
    EXPECT_EQ(g_TextureManager.FindTexture(after)->refCount, refs);
}
