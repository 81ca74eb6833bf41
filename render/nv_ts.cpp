// "!!NVts1.0" programs: texture-shader operations for four texture units in
// a preliminary pass, register-combiner stages and the final combiner in an
// output pass. The parser issues GL_NV_texture_shader and
// GL_NV_register_combiners calls while the loader compiles a display list.
#include "render/nv_ts.h"

#include "render/gl_dispatch.h"
#include "render/program_text.h"

#include <cstring>

namespace {

// Words a TexOp statement may name, each with the shader operation it sets on the destination
// unit; LookupProgramName matches them against the token.
const ProgramNamedValue kTextureOperations[] = {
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

// Words after SampleMap. The texture target itself becomes the unit's shader operation, so
// "SampleMap t0, CUBE;" makes unit 0 sample its cube map.
const ProgramNamedValue kSampleTargets[] = {
    {"1D", GL_TEXTURE_1D},
    {"2D", GL_TEXTURE_2D},
    {"3D", GL_TEXTURE_3D},
    {"CUBE", GL_TEXTURE_CUBE_MAP_ARB},
    {"RECT", GL_TEXTURE_RECTANGLE_NV},
};

// Mapping words, shared by TexOp, which accepts only unsigned and expand, and by combiner inputs,
// which accept any of the eight after the source.
const ProgramNamedValue kMappings[] = {
    {"unsigned", GL_UNSIGNED_IDENTITY_NV}, {"invert", GL_UNSIGNED_INVERT_NV},
    {"expand", GL_EXPAND_NORMAL_NV},       {"expand_negate", GL_EXPAND_NEGATE_NV},
    {"bias", GL_HALF_BIAS_NORMAL_NV},      {"bias_negate", GL_HALF_BIAS_NEGATE_NV},
    {"signed", GL_SIGNED_IDENTITY_NV},     {"signed_negate", GL_SIGNED_NEGATE_NV},
};

// Scale words of an out statement; "none" gives GL_NONE, which glCombinerOutputNV takes as no
// scaling.
const ProgramNamedValue kScales[] = {
    {"4x", GL_SCALE_BY_FOUR_NV}, {"2x", GL_SCALE_BY_TWO_NV}, {"half", GL_SCALE_BY_ONE_HALF_NV}, {"none", GL_NONE}};
// Bias words of an out statement; "none" gives no bias.
const ProgramNamedValue kBiases[] = {{"dec_half", GL_BIAS_BY_NEGATIVE_ONE_HALF_NV}, {"none", GL_NONE}};
// The three booleans of an out statement fill the AB dot-product, CD dot-product and mux-sum flags
// of glCombinerOutputNV, in that order.
const ProgramNamedValue kBooleans[] = {{"false", GL_FALSE}, {"true", GL_TRUE}};
// Mask words, read as destination portions, source usages and output portions; Input also lets "a"
// and "b" name variables.
const ProgramNamedValue kComponents[] = {{"r", GL_RED}, {"g", GL_GREEN}, {"b", GL_BLUE}, {"a", GL_ALPHA}};

// Parse state across statements. combiner counts Combiner statements from -1, so it is the
// zero-based index of the stage being filled. finalCombiner stays true from FinalCombiner to the
// end, which widens input letters to a..g and bars further stages and outputs.
struct Parser {
    CZProgramScanner& s;
    int combiner = -1;  // the current general combiner
    bool finalCombiner = false;

    // Turns a "tN" token into GL_TEXTURE0_ARB + N, so "t3" gives GL_TEXTURE3_ARB; any other token
    // gives false and leaves *value untouched.
    bool Texture(const char* name, GLenum* value) const
    {
        int index = 0;
        if (!CZProgramScanner::NameIndex(name, 't', &index))
            return false;
        *value = GL_TEXTURE0_ARB + GLenum(index);
        return true;
    }

    // A register of a combiner: tN, sN, cN, fog, color0, color1; as a source
    // also 0, and in the final combiner ef and s0color1.
    bool Register(const char* name, bool source, GLenum* value) const
    {
        int index = 0;
        // Destinations (source false) stop before "0" and the final-only names, so an out
        // statement can never write to zero, ef or s0color1.
        if (Texture(name, value))
            return true;
        // "s1" gives GL_SPARE0_NV + 1; "c0" below gives constant colour 0, as set by Constant.
        if (CZProgramScanner::NameIndex(name, 's', &index)) {
            *value = GL_SPARE0_NV + GLenum(index);
            return true;
        }
        if (CZProgramScanner::NameIndex(name, 'c', &index)) {
            *value = GL_CONSTANT_COLOR0_NV + GLenum(index);
            return true;
        }
        static const ProgramNamedValue kNamed[] = {
            {"fog", GL_FOG}, {"color0", GL_PRIMARY_COLOR_NV}, {"color1", GL_SECONDARY_COLOR_NV}};
        if (LookupProgramName(kNamed, name, value))
            return true;
        if (!source)
            return false;
        if (std::strcmp(name, "0") == 0) {
            *value = GL_ZERO;
            return true;
        }
        // Checked after "0", so zero stays a valid source in general combiners while ef and
        // s0color1 exist only in the final combiner.
        if (!finalCombiner)
            return false;
        static const ProgramNamedValue kFinalOnly[] = {{"ef", GL_E_TIMES_F_NV},
                                                       {"s0color1", GL_SPARE0_PLUS_SECONDARY_COLOR_NV}};
        return LookupProgramName(kFinalOnly, name, value);
    }

    // Turns a single-letter token in from..to into base plus its offset; "c" with a..d and
    // GL_VARIABLE_A_NV gives variable C. Longer tokens such as "ab" fail.
    static bool Letter(const char* name, char from, char to, GLenum base, GLenum* value)
    {
        if (name[0] < from || name[0] > to || name[1] != '\0')
            return false;
        *value = base + GLenum(name[0] - from);
        return true;
    }

    // Reads a constant's index and four floats from the scanner and sets GL_CONSTANT_COLOR0_NV +
    // index; a false from ReadConstant is passed on.
    bool Constant()
    {
        int index = 0;
        float values[4] = {};
        if (!s.ReadConstant(&index, values))
            return false;
        g_GL.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV + GLenum(index), values);
        return true;
    }

    // Forms: "SampleMap tN, TARGET;", "PassTexCoord tN;" and "TexOp tN, OPERATION, tM[,
    // unsigned|expand];". Defaults are pass-through, no previous unit and the unsigned mapping.
    bool TextureStatement()
    {
        const bool sample = s.Is("SampleMap");
        const bool pass = s.Is("PassTexCoord");
        const bool texOp = s.Is("TexOp");
        if (!sample && !pass && !texOp)
            return s.Error("Unknown texture operation");
        s.NextToken();
        GLenum unit = 0;
        if (!Texture(s.token, &unit))
            return s.Error("Destination texture name expected");
        GLenum operation = GL_PASS_THROUGH_NV;
        GLenum previous = 0;
        GLenum mapping = GL_UNSIGNED_IDENTITY_NV;
        if (sample) {
            if (!s.Expect(",", "',' expected"))
                return false;
            s.NextToken();
            if (!LookupProgramName(kSampleTargets, s.token, &operation))
                return s.Error("Sample map type expected");
        } else if (texOp) {
            if (!s.Expect(",", "',' expected"))
                return false;
            s.NextToken();
            if (!LookupProgramName(kTextureOperations, s.token, &operation))
                return s.Error("Texture operation name expected");
            if (!s.Expect(",", "',' expected"))
                return false;
            s.NextToken();
            if (!Texture(s.token, &previous))
                return s.Error("Previous texture name expected");
            // After the previous texture, either ';' ends the statement or ',' brings a mapping;
            // the first NextToken takes the comma and the second the mapping word.
            s.SkipBlanks();
            if (s.cur == ',') {
                s.NextToken();
                s.NextToken();
                if (!s.Is("unsigned") && !s.Is("expand"))
                    return s.Error("Unsigned RGBA expand mode expected");
                // Cannot fail here, because both accepted words are in kMappings.
                LookupProgramName(kMappings, s.token, &mapping);
            } else if (s.cur != ';') {
                return s.Error("',' or ';' expected");
            }
        }
        // GL calls are made only once the whole statement has parsed, so a rejected statement
        // leaves the unit as Reset or an earlier statement left it.
        if (!s.Expect(";", "';' expected"))
            return false;
        // The texture environment belongs to the active unit, so the unit is selected first and
        // unit 0 restored after, keeping unit 0 active between statements.
        g_GL.glActiveTextureARB(unit);
        g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GLint(operation));
        // Only TexOp reads a previous unit and a dot-product mapping; for SampleMap and
        // PassTexCoord the unit keeps whatever these were set to before.
        if (texOp) {
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, GLint(previous));
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GLint(mapping));
        }
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        return true;
    }

    // Form "VAR[.MASK] = SOURCE[.MAPPING|.MASK]...;", so "a.a = t0.expand.b;" sets variable A of
    // the alpha portion to read texture 0's blue, expanded.
    bool Input()
    {
        GLenum variable = 0;
        GLenum portion = 0;
        const bool destination = s.ReadSuffixes("=", "'.' or '=' expected", [&] {
            GLenum value = 0;
            // While no variable is set, a single letter a..d (a..g in the final combiner) names
            // it; afterwards the same letters are read as masks, so "a.a" is variable A with mask
            // alpha.
            if (!variable && Letter(s.token, 'a', finalCombiner ? 'g' : 'd', GL_VARIABLE_A_NV, &value)) {
                variable = value;
            } else if (LookupProgramName(kComponents, s.token, &value)) {
                if (finalCombiner)
                    return s.Error("Can't use destination mask in final combiner");
                if (portion)
                    return s.Error("Destination mask already specified");
                portion = value;
            } else {
                return s.Error("Destination register or mask expected");
            }
            return true;
        });
        if (!destination)
            return false;
        if (!variable)
            return s.Error("Destination register not specified");
        s.NextToken();
        GLenum source = 0;
        if (!Register(s.token, true, &source))
            return s.Error("Source register or constant name expected");
        GLenum mapping = 0;
        GLenum usage = 0;
        // Each source suffix may appear once; a second mapping or mask is an error rather than a
        // replacement.
        const bool sourced = s.ReadSuffixes(";", "';' expected", [&] {
            GLenum value = 0;
            if (LookupProgramName(kMappings, s.token, &value)) {
                if (mapping)
                    return s.Error("Source modificator already specified");
                mapping = value;
            } else if (LookupProgramName(kComponents, s.token, &value)) {
                if (usage)
                    return s.Error("Source color mask already specified");
                usage = value;
            } else {
                return s.Error("Source modificator or color mask expected");
            }
            return true;
        });
        if (!sourced)
            return false;
        // Defaults are the RGB portion, the unsigned identity mapping and RGB usage, so "b = t1;"
        // feeds texture 1's colour unchanged into variable B of the RGB portion.
        if (!portion)
            portion = GL_RGB;
        if (!mapping)
            mapping = GL_UNSIGNED_IDENTITY_NV;
        if (!usage)
            usage = GL_RGB;
        // The final combiner has no portion; general inputs go to stage GL_COMBINER0_NV +
        // combiner, the stage opened by the latest Combiner statement.
        if (finalCombiner)
            g_GL.glFinalCombinerInputNV(variable, source, mapping, usage);
        else
            g_GL.glCombinerInputNV(GL_COMBINER0_NV + GLenum(combiner), portion, variable, source, mapping, usage);
        return true;
    }

    // Form "out[.MASK] = AB, CD, SUM, SCALE, BIAS, ABDOT, CDDOT, MUX;", so "out = s0, discard,
    // discard, none, none, false, false, false;" writes A times B into spare 0 for the RGB
    // portion.
    bool Output()
    {
        if (finalCombiner)
            return s.Error("Can't use output in final combiner");
        GLenum portion = 0;
        const bool destination = s.ReadSuffixes("=", "'.' or '=' expected", [&] {
            GLenum value = 0;
            if (!LookupProgramName(kComponents, s.token, &value))
                return s.Error("Destination mask expected");
            if (portion)
                return s.Error("Destination mask already specified");
            portion = value;
            return true;
        });
        if (!destination)
            return false;
        static const char* const kOutputErrors[3] = {"AB destination register or constant name expected",
                                                     "CD destination register or constant name expected",
                                                     "ABCD destination register or constant name expected"};
        // Any of the three outputs may be "discard"; otherwise it must be a destination register.
        GLenum outputs[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !s.Expect(",", "',' expected"))
                return false;
            s.NextToken();
            if (s.Is("discard"))
                outputs[i] = GL_DISCARD_NV;
            else if (!Register(s.token, false, &outputs[i]))
                return s.Error(kOutputErrors[i]);
        }
        GLenum scale = 0, bias = 0;
        if (!s.Expect(",", "',' expected"))
            return false;
        s.NextToken();
        if (!LookupProgramName(kScales, s.token, &scale))
            return s.Error("Destination scale expected");
        if (!s.Expect(",", "',' expected"))
            return false;
        s.NextToken();
        if (!LookupProgramName(kBiases, s.token, &bias))
            return s.Error("Destination bias expected");
        GLenum flags[3] = {};
        for (GLenum& flag : flags) {
            if (!s.Expect(",", "',' expected"))
                return false;
            s.NextToken();
            if (!LookupProgramName(kBooleans, s.token, &flag))
                return s.Error("Boolean expected");
        }
        if (!s.Expect(";", "';' expected"))
            return false;
        g_GL.glCombinerOutputNV(GL_COMBINER0_NV + GLenum(combiner), portion ? portion : GL_RGB, outputs[0],
                                outputs[1], outputs[2], scale, bias, GLboolean(flags[0]), GLboolean(flags[1]),
                                GLboolean(flags[2]));
        return true;
    }

    // Combiner and FinalCombiner open a stage only in scanner state 6 and never after
    // FinalCombiner; input and out need an open stage. Stages are numbered in order, so the second
    // Combiner statement fills GL_COMBINER1_NV.
    bool CombinerStatement()
    {
        if (s.Is("Combiner")) {
            if (s.state != 6 || finalCombiner)
                return s.Error("Combiner unexpected");
            ++combiner;
            return s.Expect(";", "';' expected");
        }
        if (s.Is("FinalCombiner")) {
            if (s.state != 6 || finalCombiner)
                return s.Error("Final combiner unexpected");
            finalCombiner = true;
            return s.Expect(";", "';' expected");
        }
        if (combiner < 0 && !finalCombiner)
            return s.Error("Combiner expected");
        if (s.Is("input"))
            return Input();
        if (s.Is("out"))
            return Output();
        return s.Error("'input' or 'out' expected");
    }
};

// Sets the shader operation of all four texture units to GL_NONE, sets inputs A..D of all eight
// general stages to zero and discards both portions' outputs, then sets final inputs A..D to zero
// RGB and G to zero alpha, so a program only has to state what it uses.
void Reset()
{
    for (GLenum unit = 0; unit < 4; ++unit) {
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
    }
    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    for (GLenum i = 0; i < 8; ++i) {
        const GLenum stage = GL_COMBINER0_NV + i;
        for (GLenum variable = GL_VARIABLE_A_NV; variable <= GL_VARIABLE_D_NV; ++variable)
            g_GL.glCombinerInputNV(stage, GL_RGB, variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        for (GLenum portion : {GLenum(GL_RGB), GLenum(GL_ALPHA)})
            g_GL.glCombinerOutputNV(stage, portion, GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                                    GL_FALSE, GL_FALSE, GL_FALSE);
    }
    for (GLenum variable = GL_VARIABLE_A_NV; variable <= GL_VARIABLE_D_NV; ++variable)
        g_GL.glFinalCombinerInputNV(variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    g_GL.glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
}

} // namespace

// Reset runs first, so each compiled list starts with the same base state ahead of the program's
// own calls.
bool ParseNVts(const char* text)
{
    Reset();
    CZProgramScanner s(text, "!!NVts1.0");
    Parser parser{s};
    static const char* const kCombinerKeywords[] = {"Combiner", "FinalCombiner", nullptr};
    for (;;) {
        // Failed ends the parse with false, Finished leaves the loop and Continue asks for no
        // statement; any other step has a statement starting at s.token.
        const CZProgramScanner::Step step = s.NextConstruct(kCombinerKeywords);
        if (step == CZProgramScanner::Step::Failed)
            return false;
        if (step == CZProgramScanner::Step::Finished)
            break;
        if (step == CZProgramScanner::Step::Continue)
            continue;
        bool ok = false;
        // Dispatch by keyword and scanner state: combiner keywords or state 6 go to the combiner
        // parser, state 2 goes to Constant, and every other state goes to texture statements.
        if (s.Is("Combiner") || s.Is("FinalCombiner") || s.state == 6)
            ok = parser.CombinerStatement();
        else if (s.state == 2)
            ok = parser.Constant();
        else
            ok = parser.TextureStatement();
        if (!ok)
            return false;
    }
    // The count of general combiners is the last stage index plus one: no Combiner statement gives
    // 0, and three give 3.
    g_GL.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, parser.combiner + 1);
    // Text that ends in any state but 7 fails, after the combiner count has already been issued.
    if (s.state != 7)
        return s.Error("Unexpected end of file");
    return true;
}
