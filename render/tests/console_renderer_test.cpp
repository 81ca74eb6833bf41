// The console's drawing through the recording fakes: the renderer's start-up
// installs the GL console renderer; the 2D set-up, the textures and the width
// file are loaded once; the quads of known texts, notices and the overlay
// reach GL with the right texture, colour and coordinates; the state reset
// touches only the extensions the driver has.
#include "render/console_renderer.h"
#include "render/tests/fake_gl.h"
#include "render/tests/image_files.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using fakegl::Call;
using imagefiles::Bytes;

HDC const kDC = reinterpret_cast<HDC>(0x40);
const RECT kWindow{0, 0, 800, 600};

// The GL calls of one quad, counter-clockwise from the lower left corner.
std::vector<std::string> QuadCalls(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    return {Call("glTexCoord2f", u0, v0), Call("glVertex2f", x0, y0), Call("glTexCoord2f", u1, v0),
            Call("glVertex2f", x1, y0),   Call("glTexCoord2f", u1, v1), Call("glVertex2f", x1, y1),
            Call("glTexCoord2f", u0, v1), Call("glVertex2f", x0, y1)};
}

// The console keeps its textures once loaded: every test starts with a
// console built afresh (the renderer environment builds it again), and
// leaves one built afresh behind.
struct FreshConsole {
    FreshConsole() { g_Console.Destruct(false); }
    ~FreshConsole()
    {
        g_Console.Destruct(false);
        g_Console.Construct();
    }
};

class ConsoleRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakegl::SetTypicalLimits(gl);
        gl.SetExtensions(std::string(fakegl::kRequiredGL) + " GL_ARB_vertex_program GL_ARB_fragment_program",
                         fakegl::kRequiredWGL);
        // Two 16 x 16 font images and a background, as the generator writes
        // them (32-bit, bottom row first), and the proportional widths.
        Write("con_font.tga", imagefiles::Tga(2, 16, 16, 32, Bytes(16 * 16 * 4, 0xFF)));
        Write("lettera.tga", imagefiles::Tga(2, 16, 16, 32, Bytes(16 * 16 * 4, 0xFF)));
        Write("con_back.tga", imagefiles::Tga(2, 4, 4, 24, Bytes(4 * 4 * 3, 0x40)));
        Bytes widths(256, 0);
        widths['a'] = 16; // half the size
        widths['b'] = 32; // the whole size
        widths[' '] = 8;
        Write("lettera.dat", widths);
        ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow)) << env.Log();
        gl.ClearCalls();
    }
    void TearDown() override { ShutdownRenderer(&g_Renderer, kDC); }

    void Write(const std::string& name, const Bytes& bytes) const
    {
        imagefiles::WriteFile(env.folder() / name, bytes);
    }
    uint32_t TextureOf(const char* name) const
    {
        for (int32_t i = 1; i < g_TextureManager.Count(); ++i)
            if (const TextureRecord* r = g_TextureManager.GetRecord(i); r && std::string(r->name) == name)
                return r->glName;
        return 0;
    }
    // The calls from the first glBegin at or after `from` to its glEnd.
    std::vector<std::string> Batch(size_t from, size_t* end = nullptr) const
    {
        long begin = gl.Find(Call("glBegin", GL_QUADS), from);
        if (begin < 0)
            return {};
        const long stop = gl.Find("glEnd()", size_t(begin));
        if (end)
            *end = size_t(stop < 0 ? long(gl.calls.size()) : stop + 1);
        return std::vector<std::string>(gl.calls.begin() + begin + 1,
                                        stop < 0 ? gl.calls.end() : gl.calls.begin() + stop);
    }
    // The last call starting with `prefix` before index `before`.
    std::string LastBefore(const std::string& prefix, size_t before) const
    {
        for (size_t i = before; i-- > 0;)
            if (gl.calls[i].compare(0, prefix.size(), prefix) == 0)
                return gl.calls[i];
        return {};
    }

    FakeGL gl;
    FreshConsole console;
    rendertest::RendererEnvironment env;
};

TEST_F(ConsoleRendererTest, StartUpInstallsItAndShutdownRemovesIt)
{
    EXPECT_EQ(ConsoleRenderer(), &ConsoleGLRenderer());
    ShutdownRenderer(&g_Renderer, kDC);
    EXPECT_EQ(ConsoleRenderer(), nullptr);

    // Another renderer installed meanwhile (a test's recorder) stays.
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    CZConsoleGLRenderer other;
    SetConsoleRenderer(&other);
    ShutdownRenderer(&g_Renderer, kDC);
    EXPECT_EQ(ConsoleRenderer(), &other);
    SetConsoleRenderer(nullptr);
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
}

TEST_F(ConsoleRendererTest, BeginDrawSetsUpTheWindowIn2DAndLoadsTheTexturesOnce)
{
    g_Console.BeginDraw();
    const uint32_t font = TextureOf("con_font");
    ASSERT_NE(font, 0u);
    EXPECT_NE(font, g_RenderState.invalidTexture);
    EXPECT_NE(TextureOf("con_back"), 0u);
    EXPECT_NE(TextureOf("lettera"), 0u);
    EXPECT_EQ(gl.Count("glTexImage2D"), 3u);
    EXPECT_EQ(g_Console.GlyphWidths()['a'], 16);
    EXPECT_EQ(g_Console.GlyphWidths()['b'], 32);

    const std::vector<std::string> order = {
        Call("wglMakeCurrent", kDC, g_Renderer.context),
        Call("glDrawBuffer", GL_BACK),
        Call("glReadBuffer", GL_FRONT),
        Call("glDisable", GL_VERTEX_PROGRAM_ARB),
        Call("glDisable", GL_FRAGMENT_PROGRAM_ARB),
        Call("glActiveTextureARB", GL_TEXTURE0_ARB),
        Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE),
        Call("glDisable", GL_LIGHTING),
        Call("glPolygonMode", GL_FRONT_AND_BACK, GL_FILL),
        Call("glMatrixMode", GL_PROJECTION),
        Call("glLoadIdentity"),
        Call("glOrtho", 0.0, 1024.0, 0.0, 768.0, -1.0, 1.0),
        Call("glMatrixMode", GL_MODELVIEW),
        Call("glLoadIdentity"),
        Call("glEnable", GL_TEXTURE_2D),
        Call("glDisable", GL_DEPTH_TEST),
        Call("glDepthMask", GL_FALSE),
        Call("glDisable", GL_ALPHA_TEST),
        Call("glDisable", GL_CULL_FACE),
        Call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
        Call("glBindTexture", GL_TEXTURE_2D, font),
        Call("glEnable", GL_BLEND),
        Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
    };
    size_t at = 0;
    for (const std::string& call : order) {
        const long i = gl.Find(call, at);
        ASSERT_GE(i, 0) << call << " not found after call " << at;
        at = size_t(i) + 1;
    }

    // The next frame sets up again without loading anything.
    gl.ClearCalls();
    g_Console.BeginDraw();
    EXPECT_EQ(gl.Count("glTexImage2D"), 0u);
    EXPECT_EQ(gl.Count("glGenTextures"), 0u);
    EXPECT_TRUE(gl.Has(Call("glOrtho", 0.0, 1024.0, 0.0, 768.0, -1.0, 1.0)));
    EXPECT_TRUE(gl.Has(Call("glBindTexture", GL_TEXTURE_2D, font)));
}

TEST_F(ConsoleRendererTest, FixedPitchTextIsOneBatchOfFontQuads)
{
    g_Console.BeginDraw();
    const uint32_t font = TextureOf("con_font");
    gl.ClearCalls();
    // Size 16: column x, cell y; each cell 8 wide and 16 high, 4 units in.
    // 'A' is glyph column 1, row 4 from the top; 'B' column 2.
    g_Console.DrawText(10.0f, 20.0f, 16.0f, "AB");
    size_t end = 0;
    const std::vector<std::string> batch = Batch(0, &end);
    std::vector<std::string> expected = QuadCalls(84, 308, 92, 324, 0.0625f, 0.6875f, 0.125f, 0.75f);
    const std::vector<std::string> b = QuadCalls(92, 308, 100, 324, 0.125f, 0.6875f, 0.1875f, 0.75f);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(batch, expected);
    EXPECT_EQ(LastBefore("glBindTexture", end), Call("glBindTexture", GL_TEXTURE_2D, font));
    EXPECT_EQ(gl.Count("glBegin"), 1u);
    EXPECT_EQ(gl.Count("glEnd"), 1u);

    // The frame-rate line's size: 22 units per character, moved left by the
    // widening; "9" is glyph column 9, row 3.
    gl.ClearCalls();
    g_Console.DrawText(0.0f, 22.0f, 22.0f, "9");
    const float x0 = (16.0f * 0.0f / 22.0f - 1.0f * 6.0f / 22.0f) * 11.0f + 4.0f;
    const float y1 = 16.0f * 22.0f / 22.0f * 22.0f + 4.0f;
    EXPECT_EQ(Batch(0), QuadCalls(x0, y1 - 22.0f, x0 + 11.0f, y1, 0.5625f, 0.75f, 0.625f, 0.8125f));
}

TEST_F(ConsoleRendererTest, NoticesAreProportionalTextInTheirColour)
{
    g_Console.BeginDraw();
    const uint32_t lettera = TextureOf("lettera");
    gl.ClearCalls();
    g_Console.Notify(1, "ab");
    g_Console.Draw(1000, 990, true);
    // The first notice sits at (4, 748), 20 units per glyph; the pen moves on
    // by the glyph's width: 'a' half a glyph, 'b' a whole one. 'a' is glyph
    // column 1, row 6; 'b' column 2.
    size_t end = 0;
    const std::vector<std::string> batch = Batch(0, &end);
    std::vector<std::string> expected = QuadCalls(4, 748, 24, 768, 0.0625f, 0.5625f, 0.125f, 0.625f);
    const std::vector<std::string> b = QuadCalls(14, 748, 34, 768, 0.125f, 0.5625f, 0.1875f, 0.625f);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(batch, expected);
    EXPECT_EQ(LastBefore("glColor4f", end), Call("glColor4f", 1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(LastBefore("glBindTexture", end), Call("glBindTexture", GL_TEXTURE_2D, lettera));
    EXPECT_EQ(LastBefore("glBlendFunc", end), Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    // Without the interface the notice is not drawn.
    gl.ClearCalls();
    g_Console.Draw(1001, 1000, false);
    EXPECT_EQ(gl.Count("glBegin"), 0u);
}

TEST_F(ConsoleRendererTest, OpenOverlayDrawsTheBackgroundThenTheInputLine)
{
    g_Console.BeginDraw();
    const uint32_t back = TextureOf("con_back");
    const uint32_t font = TextureOf("con_font");
    g_Console.Toggle();
    for (char c : std::string("hi"))
        EXPECT_TRUE(g_Console.OnKey(uint8_t(c), false));
    gl.ClearCalls();
    // A second of scene time slides the overlay fully open; the cursor blinks
    // on at the same time.
    g_Console.Draw(1000, 0, false);
    ASSERT_EQ(g_Console.SlidePosition(), CZConsole::kOverlayHeight);

    size_t end = 0;
    EXPECT_EQ(Batch(0, &end), QuadCalls(0, 0, 1024, 388, 0, 0, 1, 1));
    EXPECT_EQ(LastBefore("glBindTexture", end), Call("glBindTexture", GL_TEXTURE_2D, back));
    EXPECT_EQ(LastBefore("glDisable", end), Call("glDisable", GL_BLEND));
    EXPECT_EQ(LastBefore("glTranslatef", end), Call("glTranslatef", 0.0f, 380.0f, 1.0f));

    // The scroll-back holds the start-up's lines; the input line is the last
    // batch, on row 24: cell 1, from y 4 to 20. 'h' is glyph column 8, row 6,
    // 'i' column 9; glyph 4 (column 4, row 0) is the cursor.
    ASSERT_GT(g_Console.LineCount(), 0);
    EXPECT_EQ(gl.Count("glBegin"), size_t(2 + std::min(g_Console.LineCount(), 24)));
    const size_t lastBatch = size_t(gl.calls.rend() - std::find(gl.calls.rbegin(), gl.calls.rend(),
                                                                 Call("glBegin", GL_QUADS))) - 1;
    std::vector<std::string> input;
    for (const auto& q : {QuadCalls(4, 4, 12, 20, 0.5f, 0.5625f, 0.5625f, 0.625f),
                          QuadCalls(12, 4, 20, 20, 0.5625f, 0.5625f, 0.625f, 0.625f),
                          QuadCalls(20, 4, 28, 20, 0.25f, 0.9375f, 0.3125f, 1.0f)})
        input.insert(input.end(), q.begin(), q.end());
    EXPECT_EQ(Batch(lastBatch, &end), input);
    EXPECT_EQ(LastBefore("glBindTexture", end), Call("glBindTexture", GL_TEXTURE_2D, font));
    EXPECT_EQ(LastBefore("glBlendFunc", end), Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    // The model-view is back at the origin for what is drawn next.
    EXPECT_EQ(gl.CallsOf("glTranslatef").back(), Call("glTranslatef", 0.0f, 0.0f, 0.0f));
}

TEST_F(ConsoleRendererTest, MissingFilesGiveThePlaceholderAndNoWidths)
{
    std::filesystem::remove(env.folder() / "con_back.tga");
    std::filesystem::remove(env.folder() / "lettera.dat");
    g_Console.BeginDraw();
    EXPECT_EQ(TextureOf("con_back"), 0u);
    EXPECT_EQ(g_Console.GlyphWidths()['a'], 0);
    g_Console.Toggle();
    gl.ClearCalls();
    g_Console.Draw(1000, 0, false);
    size_t end = 0;
    EXPECT_EQ(Batch(0, &end).size(), 8u);
    EXPECT_EQ(LastBefore("glBindTexture", end), Call("glBindTexture", GL_TEXTURE_2D, g_RenderState.invalidTexture));
}

TEST_F(ConsoleRendererTest, ReadFileReadsThroughTheFileSystem)
{
    CZConsoleGLRenderer& r = ConsoleGLRenderer();
    uint8_t buffer[300] = {};
    EXPECT_EQ(r.ReadFile("nothing.dat", buffer, sizeof buffer), -1);
    EXPECT_EQ(r.ReadFile("LETTERA.DAT", buffer, sizeof buffer), 256);
    EXPECT_EQ(buffer['b'], 32);
    EXPECT_EQ(r.ReadFile("lettera.dat", buffer, 10), 10);
    Write("empty.dat", {});
    EXPECT_EQ(r.ReadFile("empty.dat", buffer, sizeof buffer), 0);
    EXPECT_EQ(r.ReadFile(nullptr, buffer, sizeof buffer), -1);
}

TEST_F(ConsoleRendererTest, StateResetTouchesOnlyTheExtensionsPresent)
{
    struct Case {
        const char* what;
        bool has;
        GLenum cap;
    };
    auto check = [&](std::initializer_list<Case> cases, int units) {
        gl.ClearCalls();
        ResetDrawingState();
        for (const Case& c : cases)
            EXPECT_EQ(gl.Has(Call("glDisable", c.cap)), c.has) << c.what;
        for (int u = 1; u < 8; ++u)
            EXPECT_EQ(gl.Has(Call("glActiveTextureARB", GL_TEXTURE0_ARB + GLenum(u))), u < units) << u;
        // Unit 0 ends active.
        EXPECT_EQ(gl.CallsOf("glActiveTextureARB").back(), Call("glActiveTextureARB", GL_TEXTURE0_ARB));
        for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_FOG), GLenum(GL_ALPHA_TEST), GLenum(GL_STENCIL_TEST),
                           GLenum(GL_SCISSOR_TEST), GLenum(GL_TEXTURE_GEN_S), GLenum(GL_CLIP_PLANE0)})
            EXPECT_TRUE(gl.Has(Call("glDisable", cap))) << cap;
    };
    // The start-up's ARB path: vertex and fragment programs, cube maps and
    // rectangles, and every fixed-function unit but 0 switched off.
    ASSERT_GT(g_Renderer.fixedTextureUnits, 1);
    check({{"vertex programs", true, GL_VERTEX_PROGRAM_ARB},
           {"fragment programs", true, GL_FRAGMENT_PROGRAM_ARB},
           {"cube maps", true, GL_TEXTURE_CUBE_MAP_ARB},
           {"rectangles", true, GL_TEXTURE_RECTANGLE_ARB},
           {"ATI shaders", false, GL_FRAGMENT_SHADER_ATI},
           {"combiners", false, GL_REGISTER_COMBINERS_NV},
           {"texture shaders", false, GL_TEXTURE_SHADER_NV},
           {"3D textures", false, GL_TEXTURE_3D_EXT}},
          g_Renderer.fixedTextureUnits);

    // Another driver: the NV and ATI stages, no programs.
    const GLExtensions saved = g_GLExt.has;
    g_GLExt.has = GLExtensions{};
    g_GLExt.has.ATI_fragment_shader = true;
    g_GLExt.has.NV_register_combiners = true;
    g_GLExt.has.NV_texture_shader = true;
    g_GLExt.has.EXT_texture3D = true;
    check({{"vertex programs", false, GL_VERTEX_PROGRAM_ARB},
           {"fragment programs", false, GL_FRAGMENT_PROGRAM_ARB},
           {"cube maps", false, GL_TEXTURE_CUBE_MAP_ARB},
           {"ATI shaders", true, GL_FRAGMENT_SHADER_ATI},
           {"combiners", true, GL_REGISTER_COMBINERS_NV},
           {"texture shaders", true, GL_TEXTURE_SHADER_NV},
           {"3D textures", true, GL_TEXTURE_3D_EXT}},
          g_Renderer.fixedTextureUnits);
    g_GLExt.has = saved;
}

} // namespace
