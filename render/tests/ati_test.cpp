// "!!ATIfs1.0" programs: the calls each construct issues (recorded by the
// fakes), every parse error, and shaders that really run on the display's GL.
#include "render/ati_fs.h"
#include "render/program_text.h"
#include "render/tests/program_fakes.h"
#include "render/tests/texture_gl_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakegl::Call;
using programtest::Lines;
using Strings = std::vector<std::string>;

// An output pass holding the statements.
std::string OutputPass(std::initializer_list<const char*> statements)
{
    std::string text = Lines({"!!ATIfs1.0", "StartOutputPass;"});
    for (const char* s : statements)
        text += std::string(s) + "\r\n";
    return text + "EndPass;\r\n";
}

// Fixture for the parser tests. Checks go through the recording GL fakes of the base class and
// through its ProgramMessage and Log.
class AtiTest : public programtest::ProgramTest {
protected:
    // The parse's calls; the GL error queries are not state calls.
    Strings Parse(const std::string& text)
    {
        // Clearing first leaves only this parse's calls in the list. EXPECT rather than ASSERT
        // still returns the calls, so a failed parse also shows which calls it got.
        gl.ClearCalls();
        EXPECT_TRUE(ParseATIfs(text.c_str())) << text << "\n" << ProgramMessage();
        return Calls();
    }
};

// The colour write mask that a destination with no mask, or with ".rgb", produces.
constexpr GLuint kRGB = GL_RED_BIT_ATI | GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI;

TEST_F(AtiTest, MasksChooseTheColourAndAlphaCalls)
{
    // With no mask, one statement issues two calls: a colour op with all three colour bits and an
    // alpha op on the same register.
    EXPECT_EQ(Parse(OutputPass({"MOV r0, r1;"})),
              (Strings{Call("glColorFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, kRGB, 0, GL_REG_1_ATI, 0, 0),
                       Call("glAlphaFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, 0, GL_REG_1_ATI, 0, 0)}));
    // ".a" alone leaves out the colour call entirely.
    EXPECT_EQ(Parse(OutputPass({"MOV r0.a, r1;"})),
              (Strings{Call("glAlphaFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, 0, GL_REG_1_ATI, 0, 0)}));
    EXPECT_EQ(Parse(OutputPass({"MOV r0.rgb, r1;"})),
              (Strings{Call("glColorFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, kRGB, 0, GL_REG_1_ATI, 0, 0)}));
    // A colour-only mask issues just the colour call, with the bits of the named letters.
    EXPECT_EQ(Parse(OutputPass({"MOV r3.rb, r1;"})),
              (Strings{Call("glColorFragmentOp1ATI", GL_MOV_ATI, GL_REG_3_ATI, GL_RED_BIT_ATI | GL_BLUE_BIT_ATI, 0,
                            GL_REG_1_ATI, 0, 0)}));
    // A mask mixing colour letters with "a" splits into a colour call for the colour bits plus an
    // alpha call. The letters must be in r, g, b, a order and each may appear only once (see the
    // ".ar" and ".rr" errors below).
    EXPECT_EQ(Parse(OutputPass({"MOV r0.gba, r1;"})),
              (Strings{Call("glColorFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI, 0,
                            GL_REG_1_ATI, 0, 0),
                       Call("glAlphaFragmentOp1ATI", GL_MOV_ATI, GL_REG_0_ATI, 0, GL_REG_1_ATI, 0, 0)}));
}

TEST_F(AtiTest, OperationsModifiersAndSources)
{
    // Covers several mappings: destination modifiers combine into one bit mask, source modifiers
    // into another, and a source replicator becomes the argument's GL_RED/GREEN/BLUE/ALPHA. color0
    // maps to GL_PRIMARY_COLOR_ARB, color1 to GL_SECONDARY_INTERPOLATOR_ATI, and the literals 1
    // and 0 to GL_ONE and GL_ZERO. The MAD's ".rgb" mask drops its alpha call.
    const Strings calls = Parse(OutputPass({
        "ADD r1.2x.sat, c2.neg.bias, color0.b;",
        "MAD r2.half.rgb, r0.comp.2x.a, 1, 0;",
        "DOT2ADD r5, color1, c7, r4.g;",
    }));
    const GLuint sat2x = GL_2X_BIT_ATI | GL_SATURATE_BIT_ATI;
    EXPECT_EQ(calls, (Strings{
                         Call("glColorFragmentOp2ATI", GL_ADD_ATI, GL_REG_1_ATI, kRGB, sat2x, GL_CON_2_ATI, 0,
                              GL_NEGATE_BIT_ATI | GL_BIAS_BIT_ATI, GL_PRIMARY_COLOR_ARB, GL_BLUE, 0),
                         Call("glAlphaFragmentOp2ATI", GL_ADD_ATI, GL_REG_1_ATI, sat2x, GL_CON_2_ATI, 0,
                              GL_NEGATE_BIT_ATI | GL_BIAS_BIT_ATI, GL_PRIMARY_COLOR_ARB, GL_BLUE, 0),
                         Call("glColorFragmentOp3ATI", GL_MAD_ATI, GL_REG_2_ATI, kRGB, GL_HALF_BIT_ATI, GL_REG_0_ATI,
                              GL_ALPHA, GL_COMP_BIT_ATI | GL_2X_BIT_ATI, GL_ONE, 0, 0, GL_ZERO, 0, 0),
                         Call("glColorFragmentOp3ATI", GL_DOT2_ADD_ATI, GL_REG_5_ATI, kRGB, 0,
                              GL_SECONDARY_INTERPOLATOR_ATI, 0, 0, GL_CON_7_ATI, 0, 0, GL_REG_4_ATI, GL_GREEN, 0),
                         Call("glAlphaFragmentOp3ATI", GL_DOT2_ADD_ATI, GL_REG_5_ATI, 0, GL_SECONDARY_INTERPOLATOR_ATI,
                              0, 0, GL_CON_7_ATI, 0, 0, GL_REG_4_ATI, GL_GREEN, 0),
                     }));

    // Every operation with its source count.
    struct Op {
        const char* text;
        GLenum op;
        int sources;
    };
    const Op ops[] = {{"MOV", GL_MOV_ATI, 1},   {"ADD", GL_ADD_ATI, 2},   {"MUL", GL_MUL_ATI, 2},
                      {"SUB", GL_SUB_ATI, 2},   {"DOT3", GL_DOT3_ATI, 2}, {"DOT4", GL_DOT4_ATI, 2},
                      {"MAD", GL_MAD_ATI, 3},   {"LERP", GL_LERP_ATI, 3}, {"CND", GL_CND_ATI, 3},
                      {"CND0", GL_CND0_ATI, 3}, {"DOT2ADD", GL_DOT2_ADD_ATI, 3}};
    // Each operation writes to r0.a so that exactly one call, the alpha one, comes back. Its
    // sources are all r1, as many as the operation takes.
    for (const Op& op : ops) {
        std::string statement = std::string(op.text) + " r0.a, r1";
        for (int i = 1; i < op.sources; ++i)
            statement += ", r1";
        const Strings one = Parse(OutputPass({(statement + ";").c_str()}));
        ASSERT_EQ(one.size(), 1u) << op.text;
        // rfind at position 0 is a prefix test. The call's name must end in the source count, and
        // its first argument must be the operation's GL enum.
        EXPECT_EQ(one[0].rfind("glAlphaFragmentOp" + std::to_string(op.sources) + "ATI(" + std::to_string(op.op) + ",",
                               0),
                  0u)
            << one[0];
    }
}

TEST_F(AtiTest, SampleMapPassTexCoordAndConstants)
{
    // The prelim pass runs before the output pass, and a prelim result such as r0 can feed a later
    // SampleMap as its coordinate source. A "#" line is a comment. A scalar CONSTANT is replicated
    // to all four components.
    const std::string text = Lines({
        "!!ATIfs1.0",
        "# constants first",
        "StartConstants;",
        "CONSTANT c0 = {1, 0.5, 0, 1};",
        "CONSTANT c7 = 0.25;",
        "EndConstants;",
        "StartPrelimPass;",
        "SampleMap r0, t0.str;",
        "PassTexCoord r1, t3.stq_dq;",
        "EndPass;",
        "StartOutputPass;",
        "SampleMap r2, r0.str_dr;",
        "PassTexCoord r4, t1.strq_dq;",
        "SampleMap r5, t2.strq;",
        "SampleMap r3, t1.stq;",
        "EndPass;",
        "anything after the output pass is not read",
    });
    // Constants are set first, in the order written. Then every SampleMap and PassTexCoord follows
    // in text order: a texture source becomes GL_TEXTUREn_ARB, a register source GL_REG_n_ATI, and
    // the suffix its swizzle enum.
    EXPECT_EQ(Parse(text), (Strings{
                               "glSetFragmentShaderConstantATI(" + std::to_string(GL_CON_0_ATI) + ",{1,0.5,0,1})",
                               "glSetFragmentShaderConstantATI(" + std::to_string(GL_CON_7_ATI) +
                                   ",{0.25,0.25,0.25,0.25})",
                               Call("glSampleMapATI", GL_REG_0_ATI, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI),
                               Call("glPassTexCoordATI", GL_REG_1_ATI, GL_TEXTURE3_ARB, GL_SWIZZLE_STQ_DQ_ATI),
                               Call("glSampleMapATI", GL_REG_2_ATI, GL_REG_0_ATI, GL_SWIZZLE_STR_DR_ATI),
                               Call("glPassTexCoordATI", GL_REG_4_ATI, GL_TEXTURE1_ARB, GL_SWIZZLE_STRQ_DQ_ATI),
                               Call("glSampleMapATI", GL_REG_5_ATI, GL_TEXTURE2_ARB, GL_SWIZZLE_STRQ_ATI),
                               Call("glSampleMapATI", GL_REG_3_ATI, GL_TEXTURE1_ARB, GL_SWIZZLE_STQ_ATI),
                           }));
    // A successful parse leaves no message.
    EXPECT_STREQ(ProgramMessage(), "");
}

TEST_F(AtiTest, AHeaderAloneIsAnEmptyShader)
{
    // A text that ends before any pass still succeeds. The end is only noted in the log, and no GL
    // call is made.
    EXPECT_TRUE(ParseATIfs("!!ATIfs1.0\r\n"));
    EXPECT_NE(Log().find("Unexpected end of file"), std::string::npos) << Log();
    EXPECT_TRUE(Calls().empty());
    // An empty text ends at once, the same way.
    EXPECT_TRUE(ParseATIfs(""));
    // Statements issued before the end stay.
    gl.ClearCalls();
    // The text ends inside the output pass without EndPass, yet the statement already parsed keeps
    // its call.
    EXPECT_TRUE(ParseATIfs(Lines({"!!ATIfs1.0", "StartOutputPass;", "MOV r0.a, r1;"}).c_str()));
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(AtiTest, ParseErrors)
{
    struct Case {
        const char* statement;
        const char* message;
    };
    // Each statement is parsed alone inside an output pass. The messages show that "Source1..3"
    // numbers the source operands, and that a modifier or mask given twice is reported separately
    // from an unknown suffix.
    const Case cases[] = {
        {"MOV r0.sat.2x, r1;", "Destination modificator already specified"},
        {"MOV r0.2x.4x, r1;", "Destination modificator already specified"},
        {"MOV r0.sat.sat, r1;", "'sat' already specified"},
        {"MOV r0.ar, r1;", "Destination modificator or mask expected"},
        {"MOV r0.rr, r1;", "Destination modificator or mask expected"},
        {"MOV r0.r.g, r1;", "Destination mask already specified"},
        {"MOV r0 r1;", "',' expected"},
        {"MOV c0, r1;", "Destination register name expected"},
        {"MOV r0, r1.neg.neg;", "Source1 modificator already specified"},
        {"MOV r0, r1.r.g;", "Source1 replication mask already specified"},
        {"MOV r0, r1.x;", "Source1 modificator or mask expected"},
        {"MOV r0, t1;", "Source1 register or constant name expected"},
        {"MOV r0, r1, r2;", "';' expected"},
        {"ADD r0, r1;", "',' expected"},
        {"ADD r0, r1, 2;", "Source2 register or constant name expected"},
        {"ADD r0, r1, r2.comp.comp;", "Source2 modificator already specified"},
        {"MAD r0, r1, r2, color2;", "Source3 register or constant name expected"},
        {"MAD r0, r1, r2, r3.a.b;", "Source3 replication mask already specified"},
        {"MAD r0, r1, r2, r3.sat;", "Source3 modificator or mask expected"},
        {"NOP r0;", "Unknown command"},
        {"SampleMap r0,t0.str;", "Source texture or register name expected"},
        {"SampleMap c0, t0.str;", "Destination register name expected"},
        {"SampleMap r0 t0.str;", "',' expected"},
        {"SampleMap r0, t0 str;", "'.' expected"},
        {"SampleMap r0, t0.xyz;", "Swizzle name expected"},
        {"SampleMap r0, t0.str", "';' expected"},
    };
    for (const Case& c : cases) {
        gl.ClearCalls();
        // Returning false and leaving no GL call shows that a statement issues its calls only
        // after it has been fully parsed. For example, "MOV r0, r1, r2;" fails at the ';' before
        // any MOV call.
        EXPECT_FALSE(ParseATIfs(OutputPass({c.statement}).c_str())) << c.statement;
        const std::string message = ProgramMessage();
        // The message is "<location>: <text>", and only the part after ": " is compared. The whole
        // message must also appear in the log.
        EXPECT_EQ(message.substr(message.find(": ") + 2), c.message) << c.statement;
        EXPECT_NE(Log().find(message), std::string::npos) << c.statement;
        EXPECT_TRUE(Calls().empty()) << c.statement;
    }

    const Case constants[] = {
        {"CONSTANT c0 = {1, 2, 3};", "',' expected"},
        {"CONSTANT c0 = {1, 2, 3, 4;", "'}' expected"},
        {"CONSTANT c0 = {1, 2.5.1, 3, 4};", "Float number expected"},
        {"CONSTANT c0 = 1.2.3;", "Float number or '{' expected"},
        {"CONSTANT r0 = 1;", "Constant name expected"},
        {"CONSTANT c0 1;", "'=' expected"},
        {"CONSTANT c0 = 1 2;", "';' expected"},
        {"CONST c0 = 1;", "'CONSTANT' keyword expected"},
    };
    for (const Case& c : constants) {
        // Constant errors are checked inside a constants block that is properly closed, so the
        // only error is the one in the statement.
        const std::string text = Lines({"!!ATIfs1.0", "StartConstants;", c.statement, "EndConstants;"});
        EXPECT_FALSE(ParseATIfs(text.c_str())) << c.statement;
        const std::string message = ProgramMessage();
        EXPECT_EQ(message.substr(message.find(": ") + 2), c.message) << c.statement;
    }
}

// ---- On the real GL ---------------------------------------------------------------

class AtiGLTest : public rendertest::RealRendererTest {
protected:
    void SetUp() override
    {
        RealRendererTest::SetUp();
        // A base setup that skipped or failed has left no usable GL, so nothing more is set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!g_GLExt.has.ATI_fragment_shader)
            GTEST_SKIP() << "no GL_ATI_fragment_shader";
    }

    void Write(const std::string& name, const std::string& text)
    {
        // Programs are written into the test environment's folder, where LoadFragmentShaderATI
        // finds them by file name.
        imagefiles::WriteFile(env_.folder() / name, imagefiles::Bytes(text.begin(), text.end()));
    }

    // Draws a full-window quad through the shader and reads the middle.
    std::vector<int> Draw(uint32_t shader)
    {
        // The quad covers the whole viewport, so the middle pixel comes from the shader alone.
        g_GL.glViewport(0, 0, kWidth, kHeight);
        rendertest::SetClipSpaceDrawing();
        // Clearing to black means that a shader drawing nothing reads back as 0, 0, 0.
        g_GL.glClearColor(0, 0, 0, 0);
        g_GL.glClear(GL_COLOR_BUFFER_BIT);
        g_GL.glBindFragmentShaderATI(shader);
        g_GL.glEnable(GL_FRAGMENT_SHADER_ATI);
        // This is the interpolated colour the shaders read as color0: red 0, green 0.25, blue
        // 0.75.
        g_GL.glColor4f(0.0f, 0.25f, 0.75f, 1.0f);
        rendertest::DrawTexturedQuad();
        // Disabling right after the draw keeps the shader from affecting later drawing in the same
        // test.
        g_GL.glDisable(GL_FRAGMENT_SHADER_ATI);
        uint8_t rgba[4] = {};
        g_GL.glReadBuffer(GL_BACK);
        g_GL.glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Only red, green and blue are returned. Alpha is not checked.
        return {rgba[0], rgba[1], rgba[2]};
    }

    static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want)
    {
        // A tolerance of 2 allows for rounding. For example, 0.5 becomes 127.5 and may be stored
        // as 127 or 128.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 2) << "component " << i;
    }
};

TEST_F(AtiGLTest, ConstantAndColourShadersDraw)
{
    Write("constant.fs", Lines({"!!ATIfs1.0", "StartConstants;", "CONSTANT c0 = {1, 0.5, 0, 1};", "EndConstants;",
                                "StartOutputPass;", "MOV r0, c0;", "EndPass;"}));
    uint32_t shader = 0;
    ASSERT_TRUE(LoadFragmentShaderATI("constant.fs", &shader)) << ProgramMessage();
    EXPECT_NE(shader, 0u);
    EXPECT_EQ(g_GL.glGetError(), GLenum(GL_NO_ERROR));
    // c0 = {1, 0.5, 0} gives 255, 128, 0.
    ExpectNear(Draw(shader), {255, 128, 0});

    // The interpolated colour with its components replicated and modified.
    Write("colour.fs", Lines({"!!ATIfs1.0", "StartOutputPass;", "ADD r0.rgb, color0.b, color0.g.neg;",
                              "MOV r0.a, color0;", "EndPass;"}));
    ASSERT_TRUE(LoadFragmentShaderATI("colour.fs", &shader)) << ProgramMessage();
    // color0.b replicated is 0.75, minus color0.g = 0.25 gives 0.5 in every colour component,
    // which is 128.
    ExpectNear(Draw(shader), {128, 128, 128});
}

TEST_F(AtiGLTest, SampledTexturesAreScaledByAConstant)
{
    // The expected 200, 50, 50 means a texel of red 200, green 100, blue 50, scaled by c1's 1,
    // 0.5, 1. TGA stores blue first, so the bytes 50, 100, 200 read back in that order.
    imagefiles::WriteFile(env_.folder() / "tex.tga", imagefiles::Tga(2, 1, 1, 24, imagefiles::Bytes{50, 100, 200}));
    const uint32_t texture = g_TextureManager.LoadTexture("tex", 0);
    ASSERT_NE(texture, g_RenderState.invalidTexture);
    // The shader samples the target enabled on the unit.
    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);
    g_GL.glEnable(GL_TEXTURE_2D);
    Write("sample.fs", Lines({"!!ATIfs1.0", "StartConstants;", "CONSTANT c1 = {1, 0.5, 1, 1};", "EndConstants;",
                              "StartOutputPass;", "SampleMap r0, t0.str;", "MUL r0, r0, c1;", "EndPass;"}));
    uint32_t shader = 0;
    ASSERT_TRUE(LoadFragmentShaderATI("sample.fs", &shader)) << ProgramMessage();
    ExpectNear(Draw(shader), {200, 50, 50});
    // The unit's texture target is switched off again so that later drawing does not sample it.
    g_GL.glDisable(GL_TEXTURE_2D);
}

TEST_F(AtiGLTest, ShadersThatGLRefusesFailWithGlError)
{
    // Three passes are more than the extension has.
    Write("passes.fs", Lines({"!!ATIfs1.0", "StartOutputPass;", "SampleMap r0, t0.str;", "MOV r0, r0;",
                              "SampleMap r1, t0.str;", "MOV r0, r1;", "SampleMap r2, t0.str;", "MOV r0, r2;",
                              "EndPass;"}));
    uint32_t shader = 0;
    // The result is not checked. Whether this GL refuses three passes is decided from the log
    // below.
    LoadFragmentShaderATI("passes.fs", &shader);
    // Some GL implementations accept the text. In that case nothing here can be tested, so the
    // test is skipped rather than failed.
    if (env_.Log().find("gl error") == std::string::npos)
        GTEST_SKIP() << "this GL takes three passes";
    EXPECT_NE(env_.Log().find("Parse error at line 7, pos "), std::string::npos) << env_.Log();
    // Reading the GL error clears it, so it does not show up in a later glGetError check.
    g_GL.glGetError();
}

} // namespace
