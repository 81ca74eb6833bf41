// "!!NVts1.0" programs through the recording fakes (no GL here runs texture
// shaders or register combiners): the reset, golden call sequences of whole
// programs, and every parse error.
#include "render/nv_ts.h"
#include "render/program_text.h"
#include "render/tests/program_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakegl::Call;
using programtest::Lines;
using Strings = std::vector<std::string>;

// The calls of the reset that every parse issues first.
Strings ResetCalls()
{
    // The expected reset is 62 calls. It is 4 units × 2 calls, plus 1 reselecting unit 0, plus 8
    // combiners × (4 inputs + 2 outputs), plus 5 final combiner inputs: 8 + 1 + 48 + 5.
    Strings out;
    for (GLenum unit = 0; unit < 4; ++unit) {
        out.push_back(Call("glActiveTextureARB", GL_TEXTURE0_ARB + unit));
        // The unit is selected first because glTexEnvi acts on the active unit, so each unit's
        // shader operation becomes GL_NONE.
        out.push_back(Call("glTexEnvi", GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE));
    }
    // The reset ends with unit 0 active again.
    out.push_back(Call("glActiveTextureARB", GL_TEXTURE0_ARB));
    for (GLenum i = 0; i < 8; ++i) {
        // The loop relies on GL_VARIABLE_A_NV to GL_VARIABLE_D_NV being consecutive enum values.
        // Every input is set to zero with unsigned identity mapping.
        for (GLenum v = GL_VARIABLE_A_NV; v <= GL_VARIABLE_D_NV; ++v)
            out.push_back(Call("glCombinerInputNV", GL_COMBINER0_NV + i, GL_RGB, v, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                               GL_RGB));
        // Both the RGB and alpha outputs of each combiner are discarded, with no scale, no bias
        // and all three flags 0.
        for (GLenum portion : {GLenum(GL_RGB), GLenum(GL_ALPHA)})
            out.push_back(Call("glCombinerOutputNV", GL_COMBINER0_NV + i, portion, GL_DISCARD_NV, GL_DISCARD_NV,
                               GL_DISCARD_NV, GL_NONE, GL_NONE, 0, 0, 0));
    }
    // The final combiner's A to D take zero as RGB and G takes zero as alpha; E and F are not part
    // of the reset.
    for (GLenum v = GL_VARIABLE_A_NV; v <= GL_VARIABLE_D_NV; ++v)
        out.push_back(Call("glFinalCombinerInputNV", v, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    out.push_back(Call("glFinalCombinerInputNV", GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA));
    return out;
}

std::string Floats(GLenum name, const char* values)
{
    // This builds the recorded text of a glCombinerParameterfvNV call, with the enum in decimal
    // and the vector as the fakes write it.
    return "glCombinerParameterfvNV(" + std::to_string(name) + "," + values + ")";
}

class NvTest : public programtest::ProgramTest {
protected:
    // The calls after the reset; the parse must give `ok`.
    Strings Parse(const std::string& text, bool ok = true)
    {
        // Clearing first keeps only this parse's calls, so the reset can be checked as the leading
        // prefix.
        gl.ClearCalls();
        EXPECT_EQ(ParseNVts(text.c_str()), ok) << text << "\n" << ProgramMessage();
        Strings calls = Calls();
        const Strings reset = ResetCalls();
        EXPECT_GE(calls.size(), reset.size());
        // A shorter recording would put the prefix slice past the end, so an empty list is
        // returned once the failure is logged.
        if (calls.size() < reset.size())
            return {};
        EXPECT_EQ(Strings(calls.begin(), calls.begin() + long(reset.size())), reset);
        return Strings(calls.begin() + long(reset.size()), calls.end());
    }
    // Message drops everything up to and including the first ": " in ProgramMessage, so tests
    // compare only the error text.
    std::string Message() const
    {
        const std::string message = ProgramMessage();
        const size_t at = message.find(": ");
        return at == std::string::npos ? message : message.substr(at + 2);
    }
};

TEST_F(NvTest, TheResetComesFirst)
{
    EXPECT_EQ(ResetCalls().size(), 62u);
    // Even an empty text gets the full reset and then a general combiner count of 0 before the
    // parse fails.
    EXPECT_EQ(Parse("", false), (Strings{Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 0)}));
    EXPECT_EQ(Message(), "Unexpected end of file");
}

TEST_F(NvTest, GoldenProgram)
{
    // The program covers both constant forms, every texture statement kind, two general combiner
    // sections and a final combiner with its special sources.
    const std::string text = Lines({
        "!!NVts1.0",
        "# a bump-mapped surface",
        "StartConstants;",
        "CONSTANT c0 = {1, 0.5, 0.25, 0};",
        "CONSTANT c1 = 0.75;",
        "EndConstants;",
        "StartPrelimPass;",
        "SampleMap t0, 2D;",
        "PassTexCoord t1;",
        "TexOp t2, dot_2d, t1;",
        "TexOp t3, offset_2d, t0, expand;",
        "SampleMap t1, CUBE;",
        "EndPass;",
        "StartOutputPass;",
        "Combiner;",
        "input.a = t0.expand;",
        "input.b = c0.a;",
        "input.a.a = t2.b;",
        "input.d.a = 0;",
        "out = s0, discard, discard, 2x, dec_half, true, false, false;",
        "out.a = discard, discard, s1, none, none, false, false, true;",
        "Combiner;",
        "input.c = color0.signed_negate.g;",
        "out.b = fog, t1, c1, half, none, false, true, false;",
        "FinalCombiner;",
        "input.a = s0;",
        "input.e = color1;",
        "input.f = fog.invert;",
        "input.d = ef;",
        "input.g = s0color1.a;",
        "EndPass;",
    });
    const GLenum shader = GL_TEXTURE_SHADER_NV, op = GL_SHADER_OPERATION_NV;
    // A braced constant gives its four values and a scalar is repeated four times. Each texture
    // statement selects its unit, sets the operation and then reselects unit 0. dot_2d records its
    // previous unit and identity mapping, while "expand" gives GL_EXPAND_NORMAL_NV. "input.a.a"
    // targets the alpha portion, a ".b" source mask reads blue, "2x" and "dec_half" give
    // scale-by-two and the negative-half bias, and "out.b" targets GL_BLUE. color0, color1, ef and
    // s0color1 map to primary, secondary, E times F and spare0 plus secondary. The count 2 comes
    // last.
    EXPECT_EQ(Parse(text),
              (Strings{
                  Floats(GL_CONSTANT_COLOR0_NV, "{1,0.5,0.25,0}"),
                  Floats(GL_CONSTANT_COLOR1_NV, "{0.75,0.75,0.75,0.75}"),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glTexEnvi", shader, op, GL_TEXTURE_2D),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glActiveTextureARB", GL_TEXTURE1_ARB),
                  Call("glTexEnvi", shader, op, GL_PASS_THROUGH_NV),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glActiveTextureARB", GL_TEXTURE2_ARB),
                  Call("glTexEnvi", shader, op, GL_DOT_PRODUCT_TEXTURE_2D_NV),
                  Call("glTexEnvi", shader, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE1_ARB),
                  Call("glTexEnvi", shader, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL_UNSIGNED_IDENTITY_NV),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glActiveTextureARB", GL_TEXTURE3_ARB),
                  Call("glTexEnvi", shader, op, GL_OFFSET_TEXTURE_2D_NV),
                  Call("glTexEnvi", shader, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB),
                  Call("glTexEnvi", shader, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL_EXPAND_NORMAL_NV),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glActiveTextureARB", GL_TEXTURE1_ARB),
                  Call("glTexEnvi", shader, op, GL_TEXTURE_CUBE_MAP_ARB),
                  Call("glActiveTextureARB", GL_TEXTURE0_ARB),
                  Call("glCombinerInputNV", GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                       GL_EXPAND_NORMAL_NV, GL_RGB),
                  Call("glCombinerInputNV", GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV,
                       GL_UNSIGNED_IDENTITY_NV, GL_ALPHA),
                  Call("glCombinerInputNV", GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_TEXTURE2_ARB,
                       GL_UNSIGNED_IDENTITY_NV, GL_BLUE),
                  Call("glCombinerInputNV", GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_D_NV, GL_ZERO,
                       GL_UNSIGNED_IDENTITY_NV, GL_RGB),
                  Call("glCombinerOutputNV", GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                       GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, 1, 0, 0),
                  Call("glCombinerOutputNV", GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV,
                       GL_NONE, GL_NONE, 0, 0, 1),
                  Call("glCombinerInputNV", GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_PRIMARY_COLOR_NV,
                       GL_SIGNED_NEGATE_NV, GL_GREEN),
                  Call("glCombinerOutputNV", GL_COMBINER1_NV, GL_BLUE, GL_FOG, GL_TEXTURE1_ARB, GL_CONSTANT_COLOR1_NV,
                       GL_SCALE_BY_ONE_HALF_NV, GL_NONE, 0, 1, 0),
                  Call("glFinalCombinerInputNV", GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB),
                  Call("glFinalCombinerInputNV", GL_VARIABLE_E_NV, GL_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
                       GL_RGB),
                  Call("glFinalCombinerInputNV", GL_VARIABLE_F_NV, GL_FOG, GL_UNSIGNED_INVERT_NV, GL_RGB),
                  Call("glFinalCombinerInputNV", GL_VARIABLE_D_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB),
                  Call("glFinalCombinerInputNV", GL_VARIABLE_G_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV,
                       GL_UNSIGNED_IDENTITY_NV, GL_ALPHA),
                  Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 2),
              }));
    // A successful parse leaves the message empty.
    EXPECT_STREQ(ProgramMessage(), "");
}

TEST_F(NvTest, EveryTextureOperationAndTarget)
{
    // The expected operation values are written as raw enum numbers.
    const std::pair<const char*, GLenum> operations[] = {
        {"offset_2d", 0x86E8},
        {"offset_2d_scale", 0x86E2},
        {"offset_rect", 0x864C},
        {"offset_rect_scale", 0x864D},
        {"dependent_ar_2d", 0x86E9},
        {"dependent_gb_2d", 0x86EA},
        {"dot", 0x86EC},
        {"dot_2d", 0x86EE},
        {"dot_rect", 0x864E},
        {"dot_cube", 0x86F0},
        {"dot_3d", 0x86EF},
        {"dot_reflect_cube", 0x86F2},
        {"dot_const_eye_reflect_cube", 0x86F3},
        {"dot_diffuse_cube", 0x86F1},
        {"dot_depth_replace", 0x86ED},
        {"offset_proj_2d", 0x8850},
        {"offset_proj_2d_scale", 0x8851},
        {"offset_proj_rect", 0x8852},
        {"offset_proj_rect_scale", 0x8853},
        {"offset_hilo_2d", 0x8854},
        {"offset_hilo_rect", 0x8855},
        {"offset_proj_hilo_2d", 0x8856},
        {"offset_proj_hilo_rect", 0x8857},
        {"dependent_hilo_2d", 0x8858},
        {"dependent_rgb_3d", 0x8859},
        {"dependent_rgb_cube", 0x885A},
        {"dot_1d", 0x885C},
        {"dot_pass", 0x885B},
        {"dot_affine_depth_replace", 0x885D},
    };
    for (const auto& [name, value] : operations) {
        const std::string statement = std::string("TexOp t1, ") + name + ", t0;";
        // These short programs are expected to fail, yet the recording still starts with unit 1
        // being selected; calls[1] is the operation being set.
        const Strings calls = Parse(Lines({"!!NVts1.0", "StartPrelimPass;", statement.c_str(), "EndPass;"}), false);
        ASSERT_GE(calls.size(), 2u) << name;
        EXPECT_EQ(calls[1], Call("glTexEnvi", GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, value)) << name;
    }
    const std::pair<const char*, GLenum> targets[] = {
        {"1D", GL_TEXTURE_1D}, {"2D", GL_TEXTURE_2D}, {"3D", GL_TEXTURE_3D}, {"CUBE", GL_TEXTURE_CUBE_MAP_ARB},
        {"RECT", GL_TEXTURE_RECTANGLE_NV}};
    for (const auto& [name, value] : targets) {
        const std::string statement = std::string("SampleMap t3, ") + name + ";";
        const Strings calls = Parse(Lines({"!!NVts1.0", "StartPrelimPass;", statement.c_str(), "EndPass;"}), false);
        ASSERT_GE(calls.size(), 2u) << name;
        // Selecting unit 3 comes first, then the target becomes the unit's operation.
        EXPECT_EQ(calls[0], Call("glActiveTextureARB", GL_TEXTURE3_ARB));
        EXPECT_EQ(calls[1], Call("glTexEnvi", GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, value)) << name;
    }
}

TEST_F(NvTest, CombinerCountsAndEndings)
{
    // Two sections: two general combiners.
    Strings calls = Parse(Lines({"!!NVts1.0", "StartOutputPass;", "Combiner;", "Combiner;", "EndPass;"}));
    EXPECT_EQ(calls, (Strings{Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 2)}));
    // Only the final combiner: none.
    calls = Parse(Lines({"!!NVts1.0", "StartOutputPass;", "FinalCombiner;", "EndPass;"}));
    EXPECT_EQ(calls, (Strings{Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 0)}));
    // Whatever follows the closing EndPass is not read.
    calls = Parse(Lines({"!!NVts1.0", "StartOutputPass;", "Combiner;", "EndPass;", "Combiner;", "nonsense"}));
    EXPECT_EQ(calls, (Strings{Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1)}));
    // A text that stops inside the output pass: the count, then the error.
    calls = Parse(Lines({"!!NVts1.0", "StartOutputPass;", "Combiner;", "input.a = t0;"}), false);
    EXPECT_EQ(calls.back(), Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1));
    EXPECT_EQ(Message(), "Unexpected end of file");
    EXPECT_NE(Log().find("Unexpected end of file"), std::string::npos);
    // A parse error stops at once: no count.
    calls = Parse(Lines({"!!NVts1.0", "StartOutputPass;", "Combiner;", "input.q = t0;", "EndPass;"}), false);
    EXPECT_TRUE(calls.empty()) << calls[0];
}

TEST_F(NvTest, SourcesAllowedByPlace)
{
    struct Case {
        const char* statement;
        bool finalCombiner;
        const char* message; // null: accepted
    };
    // e and f exist only as final combiner destinations, and ef and s0color1 only as final
    // combiner sources. Each output slot has its own check: a constant 0 is refused for AB, ef for
    // CD and color2 for the sum.
    const Case cases[] = {
        {"input.a = 0;", false, nullptr},
        {"input.e = t0;", false, "Destination register or mask expected"},
        {"input.e = t0;", true, nullptr},
        {"input.a = ef;", false, "Source register or constant name expected"},
        {"input.a = s0color1;", false, "Source register or constant name expected"},
        {"input.a = ef;", true, nullptr},
        {"input.a = s0color1;", true, nullptr},
        {"out = 0, discard, discard, none, none, false, false, false;", false,
         "AB destination register or constant name expected"},
        {"out = s0, ef, discard, none, none, false, false, false;", false,
         "CD destination register or constant name expected"},
        {"out = s0, s1, color2, none, none, false, false, false;", false,
         "ABCD destination register or constant name expected"},
        {"out = s0, s1, discard, none, none, false, false, false;", false, nullptr},
    };
    for (const Case& c : cases) {
        // Each statement is parsed inside a single section of the chosen kind.
        const std::string text = Lines({"!!NVts1.0", "StartOutputPass;", c.finalCombiner ? "FinalCombiner;" : "Combiner;",
                                        c.statement, "EndPass;"});
        gl.ClearCalls();
        const bool ok = ParseNVts(text.c_str());
        EXPECT_EQ(ok, c.message == nullptr) << c.statement << " " << ProgramMessage();
        if (c.message) {
            EXPECT_EQ(Message(), c.message) << c.statement;
        }
    }
}

TEST_F(NvTest, ParseErrors)
{
    struct Case {
        std::vector<const char*> lines; // after the header
        const char* message;
    };
    // Each case fails at its own lines. For example, "{1, 2, 3}" stops at the brace after the
    // third value, where a fourth is still needed, giving "',' expected". "1..5" is not a float,
    // and "Combiner;" in a prelim pass is rejected.
    const Case cases[] = {
        // Texture statements.
        {{"StartPrelimPass;", "Foo t0;"}, "Unknown texture operation"},
        {{"StartPrelimPass;", "SampleMap x0, 2D;"}, "Destination texture name expected"},
        {{"StartPrelimPass;", "SampleMap t0 2D;"}, "',' expected"},
        {{"StartPrelimPass;", "SampleMap t0, 4D;"}, "Sample map type expected"},
        {{"StartPrelimPass;", "TexOp t1, nothing, t0;"}, "Texture operation name expected"},
        {{"StartPrelimPass;", "TexOp t1, dot t0;"}, "',' expected"},
        {{"StartPrelimPass;", "TexOp t1, dot, x0;"}, "Previous texture name expected"},
        {{"StartPrelimPass;", "TexOp t1, dot, t0 x;"}, "',' or ';' expected"},
        {{"StartPrelimPass;", "TexOp t1, dot, t0, invert;"}, "Unsigned RGBA expand mode expected"},
        {{"StartPrelimPass;", "PassTexCoord t0"}, "';' expected"},
        {{"StartPrelimPass;", "Combiner;"}, "Combiner unexpected"},
        // Combiner sections.
        {{"StartOutputPass;", "input.a = t0;"}, "Combiner expected"},
        {{"StartOutputPass;", "FinalCombiner;", "FinalCombiner;"}, "Final combiner unexpected"},
        {{"StartOutputPass;", "FinalCombiner;", "Combiner;"}, "Combiner unexpected"},
        {{"StartOutputPass;", "Combiner;", "output = s0;"}, "'input' or 'out' expected"},
        // input statements.
        {{"StartOutputPass;", "Combiner;", "input.a.r.g = t0;"}, "Destination mask already specified"},
        {{"StartOutputPass;", "Combiner;", "input.r = t0;"}, "Destination register not specified"},
        {{"StartOutputPass;", "Combiner;", "input = t0;"}, "Destination register not specified"},
        {{"StartOutputPass;", "Combiner;", "input.a t0;"}, "'.' or '=' expected"},
        {{"StartOutputPass;", "Combiner;", "input.a = t0.expand.bias;"}, "Source modificator already specified"},
        {{"StartOutputPass;", "Combiner;", "input.a = t0.r.g;"}, "Source color mask already specified"},
        {{"StartOutputPass;", "Combiner;", "input.a = t0.foo;"}, "Source modificator or color mask expected"},
        {{"StartOutputPass;", "Combiner;", "input.a = t0 x;"}, "';' expected"},
        {{"StartOutputPass;", "FinalCombiner;", "input.a.a = t0;"}, "Can't use destination mask in final combiner"},
        // out statements.
        {{"StartOutputPass;", "FinalCombiner;", "out = s0, s1, discard, none, none, false, false, false;"},
         "Can't use output in final combiner"},
        {{"StartOutputPass;", "Combiner;", "out.x = s0, s1, discard, none, none, false, false, false;"},
         "Destination mask expected"},
        {{"StartOutputPass;", "Combiner;", "out.a.b = s0, s1, discard, none, none, false, false, false;"},
         "Destination mask already specified"},
        {{"StartOutputPass;", "Combiner;", "out s0, s1, discard, none, none, false, false, false;"},
         "'.' or '=' expected"},
        {{"StartOutputPass;", "Combiner;", "out = s0, s1, discard, 3x, none, false, false, false;"},
         "Destination scale expected"},
        {{"StartOutputPass;", "Combiner;", "out = s0, s1, discard, none, inc_half, false, false, false;"},
         "Destination bias expected"},
        {{"StartOutputPass;", "Combiner;", "out = s0, s1, discard, none, none, yes, false, false;"},
         "Boolean expected"},
        {{"StartOutputPass;", "Combiner;", "out = s0, s1 discard, none, none, false, false, false;"},
         "',' expected"},
        {{"StartOutputPass;", "Combiner;", "out = s0, s1, discard, none, none, false, false, false"},
         "';' expected"},
        // Constants.
        {{"StartConstants;", "CONSTANT c0 = {1, 2, 3};"}, "',' expected"},
        {{"StartConstants;", "CONSTANT t0 = 1;"}, "Constant name expected"},
        {{"StartConstants;", "CONSTANT c0 = 1..5;"}, "Float number or '{' expected"},
        {{"StartConstants;", "c0 = 1;"}, "'CONSTANT' keyword expected"},
    };
    for (const Case& c : cases) {
        // These texts end lines with CR LF, which the parser must accept like the other line
        // endings.
        std::string text = "!!NVts1.0\r\n";
        for (const char* line : c.lines)
            text += std::string(line) + "\r\n";
        // Every text is closed with EndPass, so the reported error comes from the case's own
        // lines.
        text += "EndPass;\r\n";
        gl.ClearCalls();
        EXPECT_FALSE(ParseNVts(text.c_str())) << text;
        EXPECT_EQ(Message(), c.message) << text;
        // The full message, prefix included, also appears in the log.
        EXPECT_NE(Log().find(ProgramMessage()), std::string::npos) << text;
    }
}

} // namespace
