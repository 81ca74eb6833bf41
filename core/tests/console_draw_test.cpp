// The console's drawing through a recording renderer: textures and glyph
// widths, glyph geometry, wrapped and aligned text, notices, the slide and
// the overlay's rows.
#include "console_test_util.h"

#include "core/clock.h"

using console_test::ConsoleTest;
using console_test::RecordingRenderer;

namespace {

class ConsoleDrawTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        SetConsoleRenderer(&renderer_);
    }

    // Every glyph of the proportional font is `w` / 32 of the size wide.
    void UniformWidths(uint8_t w)
    {
        uint8_t widths[256];
        std::memset(widths, w, sizeof widths);
        g_Console.SetGlyphWidths(widths);
    }

    RecordingRenderer renderer_;
};

void ExpectQuad(const ConsoleQuad& q, float x0, float y0, float x1, float y1)
{
    EXPECT_FLOAT_EQ(q.x0, x0);
    EXPECT_FLOAT_EQ(q.y0, y0);
    EXPECT_FLOAT_EQ(q.x1, x1);
    EXPECT_FLOAT_EQ(q.y1, y1);
}

} // namespace

TEST(ConsoleGlyphs, CellOfACodeCountsRowsFromTheTopOfTheTexture)
{
    float u0, v0, u1, v1;
    ConsoleGlyphCell('A', &u0, &v0, &u1, &v1); // 65: column 1, row 4
    EXPECT_FLOAT_EQ(u0, 1.0f / 16);
    EXPECT_FLOAT_EQ(u1, 2.0f / 16);
    EXPECT_FLOAT_EQ(v0, 11.0f / 16);
    EXPECT_FLOAT_EQ(v1, 12.0f / 16);
    ConsoleGlyphCell(0xFF, &u0, &v0, &u1, &v1);
    EXPECT_FLOAT_EQ(u0, 15.0f / 16);
    EXPECT_FLOAT_EQ(v0, 0.0f);

    const ConsoleQuad q = ConsoleCharQuad(2, 3, 'A', 16);
    ExpectQuad(q, 20, 36, 28, 52);
    EXPECT_FLOAT_EQ(q.v1, 12.0f / 16); // the glyph's upper edge at the top
}

TEST_F(ConsoleDrawTest, BeginDrawLoadsTexturesAndWidthsOnce)
{
    std::string widths(256, '\0');
    widths['a'] = 20;
    renderer_.files["lettera.dat"] = widths;
    g_Console.BeginDraw();
    g_Console.BeginDraw();
    EXPECT_EQ(renderer_.begins, 2);
    EXPECT_EQ(renderer_.loaded, (std::vector<std::string>{"con_back", "con_font", "lettera"}));
    EXPECT_EQ(renderer_.reads, std::vector<std::string>{"lettera.dat"});
    EXPECT_EQ(g_Console.GlyphWidths()['a'], 20);
    EXPECT_EQ(renderer_.bound, 102u); // con_font
    EXPECT_TRUE(renderer_.blending);
}

TEST_F(ConsoleDrawTest, MissingOrShortWidthFileLeavesWidthsZero)
{
    g_Console.BeginDraw();
    EXPECT_EQ(g_Console.TextWidth("abc", 32), 0.0f);

    g_Console.Destruct(false);
    g_Console.Construct(folder_.string());
    renderer_.files["lettera.dat"] = std::string(100, '\x10');
    g_Console.BeginDraw();
    EXPECT_EQ(g_Console.GlyphWidths()[0x10], 0);
}

TEST_F(ConsoleDrawTest, FixedPitchTextPlacesCharactersOnHalfWidthCells)
{
    g_Console.DrawText(10, 47.5f, 16, "ab");
    ASSERT_EQ(renderer_.batches.size(), 1u);
    const auto& quads = renderer_.batches[0].quads;
    ASSERT_EQ(quads.size(), 2u);
    // Column 10 + i, cell 47.5 at size 16: x = column * 8 + 4, y top = cell * 16 + 4.
    ExpectQuad(quads[0], 84, 748, 92, 764);
    ExpectQuad(quads[1], 92, 748, 100, 764);

    renderer_.batches.clear();
    g_Console.DrawText(0, 0, 32, "x"); // bigger characters stay right-aligned to the same end
    ASSERT_EQ(renderer_.batches[0].quads.size(), 1u);
    const float x0 = 0.0f - 1.0f * 16.0f / 32.0f; // 16x/size - n(size-16)/size
    EXPECT_FLOAT_EQ(renderer_.batches[0].quads[0].x0, x0 * 16.0f + 4.0f);

    renderer_.batches.clear();
    g_Console.DrawText(0, 0, 0, "x"); // a zero size draws nothing
    EXPECT_TRUE(renderer_.batches.empty());
}

TEST_F(ConsoleDrawTest, ProportionalTextAdvancesByGlyphWidth)
{
    uint8_t widths[256] = {};
    widths['i'] = 8;
    widths['m'] = 24;
    g_Console.SetGlyphWidths(widths);
    EXPECT_EQ(g_Console.DrawTextBox(100, 200, 32, "mim", 0, 0, 0), 1);
    const auto& quads = renderer_.batches.back().quads;
    ASSERT_EQ(quads.size(), 3u);
    ExpectQuad(quads[0], 100, 200, 132, 232);
    ExpectQuad(quads[1], 124, 200, 156, 232);
    ExpectQuad(quads[2], 132, 200, 164, 232);
    EXPECT_EQ(renderer_.batches.back().texture, 0u); // "lettera" (not loaded here)
}

TEST_F(ConsoleDrawTest, LeftAlignedTextWrapsAtWordsAndStopsAtTheLineLimit)
{
    UniformWidths(16); // 16 units per glyph at size 32
    EXPECT_EQ(g_Console.DrawTextBox(0, 500, 32, "aa bb cc", 0, 60, 0), 3);
    auto quads = renderer_.batches.back().quads;
    ASSERT_EQ(quads.size(), 8u);
    ExpectQuad(quads[3], 0, 468, 32, 500);  // first "b" on the second line
    ExpectQuad(quads[7], 16, 436, 48, 468); // second "c" on the third line

    EXPECT_EQ(g_Console.DrawTextBox(0, 500, 32, "aa bb cc", 0, 60, 2), 2);
    EXPECT_EQ(renderer_.batches.back().quads.size(), 6u); // "cc" is not drawn

    EXPECT_EQ(g_Console.DrawTextBox(0, 500, 32, "aa bb cc", 0, 0, 1), 1); // no wrap width
    EXPECT_EQ(renderer_.batches.back().quads.size(), 8u);
    EXPECT_EQ(g_Console.DrawTextBox(0, 500, 32, "", 0, 60, 0), 1);
}

TEST_F(ConsoleDrawTest, RightAlignedTextEndsAtX)
{
    UniformWidths(16);
    EXPECT_EQ(g_Console.DrawTextBox(300, 0, 32, "abc", 1, 0, 0), 1);
    EXPECT_FLOAT_EQ(renderer_.batches.back().quads[0].x0, 300 - 48);
    // With a wrap width only the first line is measured; nothing wraps.
    EXPECT_EQ(g_Console.DrawTextBox(300, 0, 32, "ab cd", 1, 40, 0), 1);
    const auto& quads = renderer_.batches.back().quads;
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_FLOAT_EQ(quads[0].x0, 300 - 32);
    EXPECT_FLOAT_EQ(quads[4].y0, 0);
}

TEST_F(ConsoleDrawTest, CentredTextBreaksAtTheLastBlankAndCentresEachLine)
{
    UniformWidths(16);
    // "abc" (48 wide), "de" (32), "fghi" (a word without a blank is cut
    // where the width is reached), "j".
    EXPECT_EQ(g_Console.DrawTextBox(500, 300, 32, "abc de fghij", 2, 70, 0), 4);
    const auto& quads = renderer_.batches.back().quads;
    ASSERT_EQ(quads.size(), 10u);
    ExpectQuad(quads[0], 476, 300, 508, 332);
    ExpectQuad(quads[3], 484, 268, 516, 300);
    EXPECT_FLOAT_EQ(quads[5].x0, 500 - 32);
    EXPECT_FLOAT_EQ(quads[5].y0, 236);
    ExpectQuad(quads[9], 492, 204, 524, 236);
    EXPECT_EQ(g_Console.DrawTextBox(500, 300, 32, "abc de fghij", 2, 70, 2), 2);

    EXPECT_EQ(g_Console.DrawTextBox(500, 300, 32, "abcd", 2, 0, 0), 1);
    EXPECT_FLOAT_EQ(renderer_.batches.back().quads[0].x0, 500 - 32);
}

TEST_F(ConsoleDrawTest, ZeroWidthsNeverLoop)
{
    EXPECT_EQ(g_Console.DrawTextBox(0, 0, 32, "a b c d", 2, 10, 0), 1);
    EXPECT_EQ(g_Console.DrawTextBox(0, 0, 32, "a b c d", 0, 10, 0), 1);
    UniformWidths(255);
    EXPECT_EQ(g_Console.DrawTextBox(0, 0, 32, "abcd", 2, 1, 0), 4);
}

TEST_F(ConsoleDrawTest, NoticesAreDrawnTopDownInTheirColourAndExpire)
{
    g_Console.Notify(0, "white %d", 1);
    g_Console.Notify(2, "red");
    g_Console.Notify(7, "unknown colour");
    const uint32_t now = timeGetTime();
    g_Console.DrawNotices(now);
    ASSERT_EQ(renderer_.batches.size(), 3u);
    ASSERT_EQ(renderer_.batches[0].quads.size(), 7u);
    EXPECT_FLOAT_EQ(renderer_.batches[0].quads[0].y0, 748);
    EXPECT_FLOAT_EQ(renderer_.batches[1].quads[0].y0, 728);
    EXPECT_EQ(renderer_.batches[1].colour[0], 1.0f);
    EXPECT_EQ(renderer_.batches[1].colour[1], 0.0f);
    EXPECT_EQ(renderer_.batches[2].colour[1], 1.0f); // unknown colours are white
    EXPECT_EQ(g_Console.NoticeCount(), 3);

    g_Console.DrawNotices(now + 2500);
    EXPECT_EQ(g_Console.NoticeCount(), 0);

    // While the scene does not draw its interface, notices stay.
    g_Console.Notify(1, "kept");
    g_Console.Draw(1000, 990, false);
    EXPECT_EQ(g_Console.NoticeCount(), 1);
}

TEST_F(ConsoleDrawTest, AtMost48NoticesAreDrawn)
{
    for (int i = 0; i < 60; ++i)
        g_Console.Notify(0, "n%d", i);
    g_Console.DrawNotices(timeGetTime() + 5000);
    EXPECT_EQ(renderer_.batches.size(), 48u);
    EXPECT_EQ(g_Console.NoticeCount(), 12);
}

TEST_F(ConsoleDrawTest, OverlaySlidesWithConSpeedAndFrameTime)
{
    g_Console.Toggle();
    g_Console.Draw(1000, 900, false);
    EXPECT_EQ(g_Console.SlidePosition(), 100);
    EXPECT_TRUE(g_Console.Visible());
    ASSERT_FALSE(renderer_.batches.empty());
    const auto& back = renderer_.batches[0];
    EXPECT_EQ(back.translation[1], 668.0f);
    EXPECT_EQ(back.translation[2], 1.0f);
    EXPECT_FALSE(back.blending);
    ExpectQuad(back.quads[0], 0, 0, 1024, 388);
    EXPECT_EQ(renderer_.translation[1], 0.0f); // reset at the end

    g_Console.Draw(1000, 1000, false); // a zero frame time counts as 1 ms
    EXPECT_EQ(g_Console.SlidePosition(), 101);
    g_Console.Draw(2000, 1000, false);
    EXPECT_EQ(g_Console.SlidePosition(), 388);
    EXPECT_EQ(g_Console.SlideState(), 0);

    g_Console.FindVar("con_speed")->value = 0.5f;
    g_Console.Toggle();
    g_Console.Draw(2200, 2000, false);
    EXPECT_EQ(g_Console.SlidePosition(), 288);
    g_Console.Draw(4000, 2200, false);
    EXPECT_EQ(g_Console.SlidePosition(), 0);
    EXPECT_FALSE(g_Console.Visible());
    EXPECT_EQ(g_Console.SlideState(), 0);

    g_Console.FindVar("con_speed")->value = 1e30f; // no overflow, just fully open
    g_Console.Toggle();
    g_Console.Draw(5000, 4000, false);
    EXPECT_EQ(g_Console.SlidePosition(), 388);
}

TEST_F(ConsoleDrawTest, OverlayRowsShowTheViewAndTheInputLine)
{
    g_Console.Toggle();
    for (int i = 0; i < 30; ++i)
        g_Console.Print("%c", 'A' + i);
    ConsoleTest::Type("in");
    g_Console.Draw(5000, 4000, false);
    // Background, then rows 0..23 with lines 6..29, then the input on row 24.
    ASSERT_EQ(renderer_.batches.size(), 1u + 24u + 1u);
    EXPECT_FLOAT_EQ(renderer_.batches[1].quads[0].u0, float(('A' + 6) % 16) / 16);
    EXPECT_FLOAT_EQ(renderer_.batches[1].quads[0].y1, 25 * 16 + 4); // row 0 is cell 25
    const auto& input = renderer_.batches.back();
    EXPECT_FLOAT_EQ(input.quads[0].y1, 20); // cell 1
    EXPECT_TRUE(input.quads.size() == 2 || input.quads.size() == 3);

    // Scrolled up: the bottom text row holds 15 blue "v" marks.
    renderer_.batches.clear();
    ConsoleTest::Key(33);
    g_Console.Draw(5001, 5000, false);
    ASSERT_EQ(renderer_.batches.size(), 1u + 23u + 1u + 1u);
    const auto& marks = renderer_.batches[renderer_.batches.size() - 2];
    EXPECT_EQ(marks.quads.size(), 15u);
    EXPECT_EQ(marks.colour[2], 1.0f);
    EXPECT_EQ(marks.colour[0], 0.0f);
    EXPECT_FLOAT_EQ(marks.quads[0].y1, 2 * 16 + 4);
}

TEST_F(ConsoleDrawTest, FewLinesSitAtTheBottomAndTheCursorBlinks)
{
    g_Console.Toggle();
    g_Console.Print("only");
    g_Console.Draw(10000, 9000, false); // first blink toggle: cursor on
    ASSERT_EQ(renderer_.batches.size(), 3u);
    EXPECT_FLOAT_EQ(renderer_.batches[1].quads[0].y1, 2 * 16 + 4); // row 23
    const auto& input = renderer_.batches[2];
    ASSERT_EQ(input.quads.size(), 1u); // just the cursor, glyph 4
    EXPECT_FLOAT_EQ(input.quads[0].u0, 4.0f / 16);

    renderer_.batches.clear();
    g_Console.Draw(10100, 10000, false); // within 500 ms: unchanged
    EXPECT_EQ(renderer_.batches.back().quads.size(), 1u);
    renderer_.batches.clear();
    g_Console.Draw(10600, 10100, false); // blink off
    EXPECT_EQ(renderer_.batches.size(), 2u); // an empty input line draws nothing
}

TEST_F(ConsoleDrawTest, HeldScreenshotKeyRequestsEverySecondFrame)
{
    static int requests;
    requests = 0;
    g_Console.scene.requestScreenshot = [] { ++requests; };
    SetKeyBinding(0xB7, ACTION_SCREENSHOT);
    keys[0xB7] = 0x80;
    for (int i = 0; i < 4; ++i)
        g_Console.Draw(100 + i, 99 + i, false);
    EXPECT_EQ(requests, 2);
    keys[0xB7] = 0;
    g_Console.Draw(200, 199, false);
    EXPECT_EQ(requests, 2);
}
