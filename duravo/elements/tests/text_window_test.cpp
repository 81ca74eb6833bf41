// Text windows: the layout (wrap, over-long words, alignment, line breaks),
// glyph corners and texture coordinates, the element's reader and exact
// writer, the clone, and drawing on the recording fakes.
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "render/texture_manager.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

// A window over a font whose every width is 16 (advance 0.5 at charsize 1).
class TextLayoutTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        WriteFont("half", 16);
    }
    // Builds a window with charsize 1 over the "half" font, so each character advances 0.5. The
    // test expects Rebuild to leave a trailing blank on the stored text, turning "AB" into "AB ".
    std::unique_ptr<CZTextWindow> Window(const char* text, float length, int32_t align)
    {
        auto w = std::make_unique<CZTextWindow>();
        w->SetFont("half", 1);
        w->charsize = 1.0f;
        w->length = length;
        w->align = align;
        w->text = text;
        w->Rebuild();
        return w;
    }
};

struct Placed {
    float x, y; // bottom-left corner
};

// Collects each laid-out glyph's bottom-left corner in glyph order. A blank inside a line has a
// glyph, but a blank where a line wraps and the trailing blank do not.
std::vector<Placed> Corners(const CZTextWindow& w)
{
    std::vector<Placed> out;
    for (int32_t i = 0; i < w.GlyphCount(); ++i)
        out.push_back({w.Glyphs()[size_t(i)].bottomLeft.x, w.Glyphs()[size_t(i)].bottomLeft.y});
    return out;
}

} // namespace

TEST_F(TextLayoutTest, LayoutTable)
{
    const struct {
        const char* text;
        float length;
        int32_t align;
        std::vector<Placed> glyphs;
        int32_t lines; // line count after the rebuild
        const char* what;
    } cases[] = {
        // "A B": each word with its blank is 1.0, together exactly the box.
        {"A B", 2, TEXT_CENTER, {{0.25f, 0}, {0.75f, 0}, {1.25f, 0}}, 1, "exact fit stays on one line"},
        {"AB", 3, TEXT_LEFT, {{0, 0}, {0.5f, 0}}, 1, "left"},
        {"AB", 3, TEXT_RIGHT, {{2, 0}, {2.5f, 0}}, 1, "right"},
        {"AB", 3, TEXT_CENTER, {{1, 0}, {1.5f, 0}}, 1, "centre"},
        {"AA BB", 2, TEXT_LEFT, {{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 1}}, 2, "wrap at the length"},
        {"AA BB", 2, TEXT_RIGHT, {{1, 0}, {1.5f, 0}, {1, 1}, {1.5f, 1}}, 2, "wrapped lines aligned"},
        {"A\nB", 10, TEXT_LEFT, {{0, 0}, {0, 1}}, 2, "a line break"},
        {"A\n\nB", 10, TEXT_LEFT, {{0, 0}, {0, 2}}, 3, "an empty line"},
        {"AAAAA", 2, TEXT_LEFT, {}, 1, "a first word wider than the box"},
        {"A AAAAA B", 2, TEXT_LEFT, {{0, 0}}, 2, "a long word after another"},
        {"A B ", 2, TEXT_CENTER, {{0.25f, 0}, {0.75f, 0}, {1.25f, 0}}, 1, "a text ending in a blank"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto w = Window(c.text, c.length, c.align);
        const std::vector<Placed> got = Corners(*w);
        ASSERT_EQ(got.size(), c.glyphs.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.glyphs[i].x) << c.what << " glyph " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.glyphs[i].y) << c.what << " glyph " << i;
        }
        EXPECT_EQ(w->line_count, c.lines) << c.what;
        // Which cases should log depends on their descriptions: only the two over-long cases
        // expect the "does not fit" message.
        const bool tooLong = std::string(c.what).find("wider") != std::string::npos ||
                             std::string(c.what).find("long word") != std::string::npos;
        const std::string text = log.Text();
        EXPECT_EQ(text.find("does not fit text window") != std::string::npos, tooLong) << c.what << text;
    }
}

TEST_F(TextLayoutTest, EmptyTextAndManyLines)
{
    // Empty text still counts one line, and the pen ends one line step (charsize 1) down.
    auto empty = Window("", 2, TEXT_LEFT);
    EXPECT_EQ(empty->GlyphCount(), 0);
    EXPECT_EQ(empty->line_count, 1);
    EXPECT_FLOAT_EQ(empty->pen_y, 1.0f);

    // A positive line step lays every line out, whatever the height.
    auto many = Window("A A A A A A A A", 1, TEXT_LEFT);
    many->height = 0.5f;
    many->Rebuild();
    EXPECT_EQ(many->GlyphCount(), 8);
    EXPECT_EQ(many->line_count, 8);
    EXPECT_FLOAT_EQ(many->Glyphs()[7].bottomLeft.y, 7.0f);
    EXPECT_FLOAT_EQ(many->pen_y, 8.0f);
}

TEST_F(TextLayoutTest, GlyphCornersAndTextureCoordinates)
{
    // Texture cells are 1/16 of the texture wide and high. 65 is column 1 and row 4, giving s from
    // 0.0625 to 0.125 and a top t of 1 - 4/16 = 0.75. 192 is column 0 and row 12, giving a top t
    // of 0.25. Each cell's lower t is 0.0605 below its top.
    auto w = Window("A\xC0", 10, TEXT_LEFT); // 'A' 65 and Cyrillic A 192
    w->ymul = 2.0f;
    w->Rebuild();
    ASSERT_EQ(w->GlyphCount(), 2);
    const TextGlyph& a = w->Glyphs()[0];
    EXPECT_FLOAT_EQ(a.topLeft.y, 2.0f);   // cells are charsize x ymul high
    EXPECT_FLOAT_EQ(a.topRight.x, 1.0f);  // and charsize wide
    EXPECT_FLOAT_EQ(a.bottomRight.y, 0.0f);
    const float wantA[6][2] = {{0.0625f, 0.6895f}, {0.125f, 0.6895f}, {0.0625f, 0.75f},
                               {0.125f, 0.6895f},  {0.0625f, 0.75f},  {0.125f, 0.75f}};
    const TextGlyph& c0 = w->Glyphs()[1];
    // The second glyph starts after one advance of 0.5.
    EXPECT_FLOAT_EQ(c0.bottomLeft.x, 0.5f);
    const float wantC0[6][2] = {{0.0f, 0.1895f},    {0.0625f, 0.1895f}, {0.0f, 0.25f},
                                {0.0625f, 0.1895f}, {0.0f, 0.25f},      {0.0625f, 0.25f}};
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(a.st[v][k], wantA[v][k]) << v << "," << k;
            EXPECT_FLOAT_EQ(c0.st[v][k], wantC0[v][k]) << v << "," << k;
        }
}

TEST_F(TextLayoutTest, SetTextRebuildsOnlyOnAChange)
{
    auto w = Window("AB", 3, TEXT_LEFT);
    EXPECT_EQ(w->text, "AB ");
    // SetText compares against the stored text with its trailing blank, so "AB " is no change.
    // nullptr is expected to leave no glyphs.
    w->SetText("AB "); // the stored text: nothing happens
    EXPECT_EQ(w->GlyphCount(), 2);
    w->SetText("ABC");
    EXPECT_EQ(w->text, "ABC ");
    EXPECT_EQ(w->GlyphCount(), 3);
    w->SetText(nullptr);
    EXPECT_EQ(w->GlyphCount(), 0);
}

TEST_F(ElementsTest, TextWindowElementReadsWritesAndReadsBack)
{
    WriteFont("lettera", 16);
    const std::string element =
        "<text_window parent_bone_id=\"1\" texture=\"lettera\" text=\"Привет &quot;мир&quot;\" length=\"300\" "
        "height=\"40\" charsize=\"20\" ymul=\"1.5\" align=\"left\" active=\"1\">"
        "<position x=\"10\" y=\"-5\" z=\"7\"/><color r=\"0.5\" g=\"0.25\" b=\"1\" a=\"0.75\"/></text_window>";
    Xml doc(element);
    CZTextWindow w;
    ASSERT_TRUE(ReadTextWindow(&w, doc.Root()));
    EXPECT_EQ(w.owner_bone_id, 1);
    EXPECT_EQ(w.text, std::string(Ru("Привет \"мир\" ")));
    EXPECT_EQ(w.align, TEXT_LEFT);
    EXPECT_EQ(w.active, 1);
    EXPECT_FLOAT_EQ(w.x, 10.0f);
    EXPECT_FLOAT_EQ(w.y, -5.0f);
    EXPECT_FLOAT_EQ(w.colour.y, 0.25f);
    EXPECT_FLOAT_EQ(w.transparency, 0.75f);
    // "Привет \"мир\" " has 13 characters. The appended trailing blank gets no glyph, which leaves
    // 12.
    EXPECT_EQ(w.GlyphCount(), 12);

    // The writer prints floats with four decimals, writes align in capitals and ends each line
    // with "\n\r". It writes no active attribute.
    const std::string written = w.WriteXml();
    EXPECT_EQ(written,
              "<text_window parent_bone_id=\"1\" texture=\"lettera\" text=\"Привет &quot;мир&quot; \" "
              "length=\"300.0000\" height=\"40.0000\" charsize=\"20.0000\" ymul=\"1.5000\" align=\"LEFT\" >\n\r"
              "<position x=\"10.0000\" y=\"-5.0000\" z=\"0.0000\" />\n\r"
              "<color r=\"0.5000\" g=\"0.2500\" b=\"1.0000\" a=\"0.7500\" />\n\r</text_window>\n\r");

    Xml again(written);
    CZTextWindow back;
    ASSERT_TRUE(ReadTextWindow(&back, again.Root()));
    EXPECT_EQ(back.text, w.text);
    EXPECT_EQ(back.WriteXml(), written);
    // Reading the written element loads "lettera" again, and the test expects it to reuse the
    // first window's font record, raising its count to 2.
    EXPECT_EQ(GetFontRecord(back.font), GetFontRecord(w.font));
    EXPECT_EQ(GetFontRecord(w.font)->refcount, 2u);
}

TEST_F(ElementsTest, TextWindowTextWithEveryEntityRoundTrips)
{
    // &, <, > and " are written as entities while the single quote and Cyrillic letters pass
    // through as they are. The read text gains a trailing blank, so the written attribute ends in
    // one too.
    const std::string escaped = "a&amp;b &lt;c&gt; &quot;d&quot; 'e' Привет ";
    Xml doc("<text_window text=\"" + escaped + "\"/>");
    CZTextWindow w;
    ASSERT_TRUE(ReadTextWindow(&w, doc.Root()));
    EXPECT_EQ(w.text, std::string(Ru("a&b <c> \"d\" 'e' Привет ")));
    const std::string written = w.WriteXml();
    EXPECT_NE(written.find(" text=\"" + escaped + "\" "), std::string::npos) << written;
    Xml again(written);
    CZTextWindow back;
    ASSERT_TRUE(ReadTextWindow(&back, again.Root()));
    EXPECT_EQ(back.text, w.text);
}

TEST_F(ElementsTest, TextWindowElementDefaultsAndAlignNames)
{
    const struct {
        const char* xml;
        int32_t align;
    } cases[] = {
        {"<text_window text=\"a\"/>", TEXT_CENTER},
        {"<text_window align=\"RIGHT\"/>", TEXT_RIGHT},
        {"<text_window align=\"CENTER\"/>", TEXT_CENTER},
        {"<text_window align=\"left\"/>", TEXT_LEFT},
        {"<text_window align=\"center\"/>", TEXT_LEFT},
    };
    for (const auto& c : cases) {
        Xml doc(c.xml);
        CZTextWindow w;
        ReadTextWindow(&w, doc.Root());
        EXPECT_EQ(w.align, c.align) << c.xml;
    }
    // Without attributes the children are not read either; ymul 1 is not written.
    Xml bare("<text_window><position x=\"5\" y=\"6\"/><color r=\"0\"/></text_window>");
    CZTextWindow w;
    ASSERT_TRUE(ReadTextWindow(&w, bare.Root()));
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    // Transparency defaults to 1, and empty text becomes a single blank.
    EXPECT_FLOAT_EQ(w.transparency, 1.0f);
    EXPECT_EQ(w.text, " ");
    EXPECT_EQ(w.WriteXml().find("ymul"), std::string::npos);
}

TEST_F(ElementsTest, CloneCopiesTheWindowAndTakesAFontReference)
{
    WriteFont("lettera", 16);
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(2);
    auto* w = new CZTextWindow(owner.get());
    owner->Attach(w);
    w->owner_bone_id = 1;
    w->SetFont("lettera", 1);
    w->text = "AB";
    w->charsize = 2.0f;
    w->length = 10.0f;
    w->enable = 0;
    w->colour = vec3_t(1, 0, 0);
    w->Rebuild();
    // The clone has no parent and bone id 0, but copies text, enable and colour and lays out its
    // own two glyphs. It takes a font reference that it gives back when destroyed.
    std::unique_ptr<CZLink> copy(w->Clone());
    auto* c = static_cast<CZTextWindow*>(copy.get());
    EXPECT_EQ(c->GetObjectClass(), OBJ_TEXT_WINDOW);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->owner_bone_id, 0);
    EXPECT_EQ(c->text, w->text);
    EXPECT_EQ(c->enable, 0);
    EXPECT_FLOAT_EQ(c->colour.x, 1.0f);
    EXPECT_EQ(c->GlyphCount(), 2);
    EXPECT_EQ(GetFontRecord(w->font)->refcount, 2u);
    copy.reset();
    EXPECT_EQ(GetFontRecord(w->font)->refcount, 1u);
}

TEST_F(ElementsTest, DrawingCopiesTheGlyphsIntoOneBatch)
{
    WriteFont("lettera", 16);
    // Render issues its GL calls only while the context is marked live; here they go to the
    // recording fake.
    g_RenderState.contextLive = true;
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(1);
    auto* w = new CZTextWindow(owner.get());
    owner->Attach(w);
    w->SetFont("lettera", 1);
    w->charsize = 1.0f;
    w->length = 10.0f;
    w->text = "AB";
    w->Rebuild();
    gl->ClearCalls();
    w->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays("), 1u);
    EXPECT_TRUE(gl->Has("glDrawArrays(4,0,12)")); // GL_TRIANGLES
    // 3553 is GL_TEXTURE_2D. The colour call shows the default black colour with transparency 1 as
    // alpha.
    EXPECT_TRUE(gl->Has("glBindTexture(3553," + std::to_string(w->texture) + ")"));
    EXPECT_TRUE(gl->Has("glColor4f(0,0,0,1)"));
    // The batch: six vertices a glyph, the fifth and sixth pairs swapped.
    std::vector<TextVertex> batch;
    w->FillBatch(batch);
    ASSERT_EQ(batch.size(), 12u);
    const TextGlyph& a = w->Glyphs()[0];
    EXPECT_FLOAT_EQ(batch[0].x, a.topLeft.x);
    EXPECT_FLOAT_EQ(batch[0].y, a.topLeft.y);
    EXPECT_FLOAT_EQ(batch[4].x, a.bottomRight.x);
    EXPECT_FLOAT_EQ(batch[4].t, a.st[5][1]);
    EXPECT_FLOAT_EQ(batch[5].x, a.bottomLeft.x);
    EXPECT_FLOAT_EQ(batch[5].s, a.st[4][0]);
    // An active window moves every corner of a glyph by its wobble.
    w->active = 1;
    g_LastFrameTime = 1000;
    g_FrameTime = 1200;
    w->Render(nullptr);
    w->FillBatch(batch);
    const float dx = batch[0].x - a.topLeft.x, dy = batch[0].y - a.topLeft.y;
    EXPECT_GT(dx * dx + dy * dy, 0.0f);
    EXPECT_LE(dx * dx + dy * dy, (1.0f / 32) * (1.0f / 32) * 3.01f);
    EXPECT_FLOAT_EQ(batch[1].x - a.topRight.x, dx);
    EXPECT_EQ(w->wobble_time, 1200u);

    // Hidden or transparent windows draw nothing and do not wobble.
    for (int k = 0; k < 2; ++k) {
        w->enable = k ? 1 : 0;
        w->transparency = k ? 0.0f : 1.0f;
        w->active = 1;
        w->wobble_time = 0;
        gl->ClearCalls();
        w->Render(nullptr);
        EXPECT_EQ(gl->Count("glDrawArrays("), 0u);
        EXPECT_EQ(w->wobble_time, 0u);
    }
}
