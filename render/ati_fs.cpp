// "!!ATIfs1.0" programs: the text is parsed and every construct issued as a
// GL_ATI_fragment_shader call while the loader holds a shader open between
// glBeginFragmentShaderATI and glEndFragmentShaderATI.
#include "render/ati_fs.h"

#include "render/gl_dispatch.h"
#include "render/program_text.h"

#include <cstdio>
#include <cstring>

namespace {

// One table entry per arithmetic instruction: ParseStatement matches the token against name, and
// ParseAluCommand uses sources both as the number of operands it reads and to choose between the
// Op1, Op2 and Op3 entry points, with op passed through as the GL operation.
struct Operation {
    const char* name;
    int sources;
    GLenum op;
};

// Each entry fixes the operand count. For example, "MAD r0, r1, r2, r3;" reads three sources
// separated by commas and issues glColorFragmentOp3ATI and/or glAlphaFragmentOp3ATI with
// GL_MAD_ATI.
const Operation kOperations[] = {
    {"MOV", 1, GL_MOV_ATI},  {"ADD", 2, GL_ADD_ATI},   {"MUL", 2, GL_MUL_ATI},   {"SUB", 2, GL_SUB_ATI},
    {"DOT3", 2, GL_DOT3_ATI}, {"DOT4", 2, GL_DOT4_ATI}, {"MAD", 3, GL_MAD_ATI},   {"LERP", 3, GL_LERP_ATI},
    {"CND", 3, GL_CND_ATI},  {"CND0", 3, GL_CND0_ATI}, {"DOT2ADD", 3, GL_DOT2_ADD_ATI},
};

// The swizzle names accepted after the '.' of a SampleMap or PassTexCoord source.
const ProgramNamedValue kSwizzles[] = {
    {"str", GL_SWIZZLE_STR_ATI},       {"stq", GL_SWIZZLE_STQ_ATI},   {"str_dr", GL_SWIZZLE_STR_DR_ATI},
    {"stq_dq", GL_SWIZZLE_STQ_DQ_ATI}, {"strq", GL_SWIZZLE_STRQ_ATI}, {"strq_dq", GL_SWIZZLE_STRQ_DQ_ATI},
};

// The scale modifiers of a destination. ParseAluCommand accepts at most one, because a second is
// refused once destinationModifiers is non-zero.
const ProgramNamedValue kDestinationModifiers[] = {
    {"2x", GL_2X_BIT_ATI},       {"4x", GL_4X_BIT_ATI},           {"8x", GL_8X_BIT_ATI},
    {"half", GL_HALF_BIT_ATI},   {"quarter", GL_QUARTER_BIT_ATI}, {"eighth", GL_EIGHTH_BIT_ATI},
};

// Source modifiers are bits and combine: "comp" and "neg" on one source give GL_COMP_BIT_ATI |
// GL_NEGATE_BIT_ATI. Only a repeat of the same one is refused.
const ProgramNamedValue kSourceModifiers[] = {
    {"2x", GL_2X_BIT_ATI}, {"comp", GL_COMP_BIT_ATI}, {"neg", GL_NEGATE_BIT_ATI}, {"bias", GL_BIAS_BIT_ATI}};

// A one-letter suffix that makes a source use a single channel. At most one is allowed per source.
const ProgramNamedValue kReplications[] = {{"r", GL_RED}, {"g", GL_GREEN}, {"b", GL_BLUE}, {"a", GL_ALPHA}};

// Write-mask bit of the alpha part (the colour bits are GL's own).
constexpr GLuint kAlphaMask = 0x100;

// A write mask: 1 to 4 of r, g, b, a in that order, each at most once.
bool ParseMask(const char* name, GLuint* mask)
{
    // The letters must appear in rgba order. Each search starts just after the last letter
    // matched, so a repeat or a letter out of order runs i to 4 and fails. For example, "rb" gives
    // red|blue: r is found at 0, then b at 2. "br" fails: after b, next is 3 and r is not found in
    // the rest of the table.
    static const char kLetters[4] = {'r', 'g', 'b', 'a'};
    static const GLuint kBits[4] = {GL_RED_BIT_ATI, GL_GREEN_BIT_ATI, GL_BLUE_BIT_ATI, kAlphaMask};
    GLuint bits = 0;
    int next = 0;
    const char* p = name;
    for (; *p; ++p) {
        int i = next;
        while (i < 4 && kLetters[i] != *p)
            ++i;
        if (i == 4)
            return false;
        bits |= kBits[i];
        next = i + 1;
    }
    // An empty name matched nothing and is not a mask.
    if (p == name)
        return false;
    *mask = bits;
    return true;
}

// "r<n>" becomes a register by offset from GL_REG_0_ATI, e.g. r3 gives GL_REG_0_ATI + 3. The index
// range is whatever NameIndex accepts.
bool Register(const char* name, GLuint* value)
{
    int index = 0;
    if (!CZProgramScanner::NameIndex(name, 'r', &index))
        return false;
    *value = GL_REG_0_ATI + GLuint(index);
    return true;
}

// A source of an arithmetic operation: register, constant, color0, color1,
// 0 or 1.
bool Source(const char* name, GLuint* value)
{
    int index = 0;
    if (Register(name, value))
        return true;
    if (CZProgramScanner::NameIndex(name, 'c', &index)) {
        *value = GL_CON_0_ATI + GLuint(index);
        return true;
    }
    if (std::strcmp(name, "color0") == 0) {
        *value = GL_PRIMARY_COLOR_ARB;
        return true;
    }
    if (std::strcmp(name, "color1") == 0) {
        *value = GL_SECONDARY_INTERPOLATOR_ATI;
        return true;
    }
    if (std::strcmp(name, "0") == 0) {
        *value = GL_ZERO;
        return true;
    }
    if (std::strcmp(name, "1") == 0) {
        *value = GL_ONE;
        return true;
    }
    return false;
}

// The constant is set at once on the shader being defined, so it must come inside the begun shader
// like every other construct.
bool ParseConstant(CZProgramScanner& s)
{
    int index = 0;
    float values[4] = {};
    if (!s.ReadConstant(&index, values))
        return false;
    g_GL.glSetFragmentShaderConstantATI(GL_CON_0_ATI + GLuint(index), values);
    return true;
}

// SampleMap and PassTexCoord.
bool ParseTexCommand(CZProgramScanner& s, bool sample)
{
    // The grammar is "Cmd rD, tN.swizzle;" or "Cmd rD, rN.swizzle;", with a texture coordinate set
    // or a register as the source.
    s.NextToken();
    GLuint destination = 0;
    if (!Register(s.token, &destination))
        return s.Error("Destination register name expected");
    if (!s.Expect(",", "',' expected"))
        return false;
    // The character right after the comma is passed over unread.
    s.NextToken(true);
    GLuint source = 0;
    int index = 0;
    // "t<n>" selects texture unit n by offset from GL_TEXTURE0_ARB. Anything else must be a
    // register.
    if (CZProgramScanner::NameIndex(s.token, 't', &index))
        source = GL_TEXTURE0_ARB + GLuint(index);
    else if (!Register(s.token, &source))
        return s.Error("Source texture or register name expected");
    if (!s.Expect(".", "'.' expected"))
        return false;
    s.NextToken();
    GLenum swizzle = 0;
    if (!LookupProgramName(kSwizzles, s.token, &swizzle))
        return s.Error("Swizzle name expected");
    if (!s.Expect(";", "';' expected"))
        return false;
    // Any earlier pending error is cleared, so the check below sees only this call.
    g_GL.glGetError();
    if (sample)
        g_GL.glSampleMapATI(destination, source, swizzle);
    else
        g_GL.glPassTexCoordATI(destination, source, swizzle);
    // A GL error here is reported, but the statement still counts as parsed and parsing goes on.
    if (g_GL.glGetError() != GL_NO_ERROR)
        s.Error("gl error");
    return true;
}

// GL_NONE in both fields means the whole source is used unchanged. Entries beyond op.sources keep
// these zero defaults and are never passed to GL.
struct SourceArg {
    GLuint reg = 0;
    GLuint replication = GL_NONE;
    GLuint modifiers = GL_NONE;
};

// The grammar is "OP rD[.suffix...], src1[.suffix...], ...;". ReadSuffixes hands each suffix to
// the callback in s.token; when the callback returns s.Error's result, the statement fails.
bool ParseAluCommand(CZProgramScanner& s, const Operation& op)
{
    s.NextToken();
    GLuint destination = 0;
    if (!Register(s.token, &destination))
        return s.Error("Destination register name expected");

    GLuint destinationModifiers = 0;
    bool saturate = false;
    bool masked = false;
    // With no mask, all four channels are written, so both the colour and the alpha operation are
    // issued.
    GLuint mask = GL_RED_BIT_ATI | GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI | kAlphaMask;
    const bool destined = s.ReadSuffixes(",", "',' expected", [&] {
        GLenum modifier = 0;
        GLuint bits = 0;
        if (s.Is("sat")) {
            if (saturate)
                return s.Error("'sat' already specified");
            saturate = true;
            destinationModifiers |= GL_SATURATE_BIT_ATI;
        } else if (LookupProgramName(kDestinationModifiers, s.token, &modifier)) {
            if (destinationModifiers != 0)
                return s.Error("Destination modificator already specified");
            destinationModifiers |= modifier;
        } else if (ParseMask(s.token, &bits)) {
            if (masked)
                return s.Error("Destination mask already specified");
            masked = true;
            mask = bits;
        } else {
            return s.Error("Destination modificator or mask expected");
        }
        return true;
    });
    if (!destined)
        return false;

    SourceArg args[3];
    for (int i = 0; i < op.sources; ++i) {
        // Messages are built per source so that each error names its 1-based operand, e.g.
        // "Source2 modificator already specified".
        char messages[4][64];
        std::snprintf(messages[0], 64, "Source%d register or constant name expected", i + 1);
        std::snprintf(messages[1], 64, "Source%d modificator already specified", i + 1);
        std::snprintf(messages[2], 64, "Source%d replication mask already specified", i + 1);
        std::snprintf(messages[3], 64, "Source%d modificator or mask expected", i + 1);
        s.NextToken();
        if (!Source(s.token, &args[i].reg))
            return s.Error(messages[0]);
        bool replicated = false;
        // Only the last source is closed by ';'. The earlier ones end at ','.
        const bool last = i + 1 == op.sources;
        const bool sourced = s.ReadSuffixes(last ? ";" : ",", last ? "';' expected" : "',' expected", [&] {
            GLenum value = 0;
            if (LookupProgramName(kSourceModifiers, s.token, &value)) {
                if (args[i].modifiers & value)
                    return s.Error(messages[1]);
                args[i].modifiers |= value;
            } else if (LookupProgramName(kReplications, s.token, &value)) {
                if (replicated)
                    return s.Error(messages[2]);
                replicated = true;
                args[i].replication = value;
            } else {
                return s.Error(messages[3]);
            }
            return true;
        });
        if (!sourced)
            return false;
    }

    // The mask is split in two. The rgb bits go to the colour operation, and the alpha bit only
    // decides whether the alpha operation is issued. For example, mask "a" gives colourMask 0 and
    // only glAlphaFragmentOp*; "rgba" issues both with the same operands.
    const GLuint colourMask = mask & (GL_RED_BIT_ATI | GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI);
    const SourceArg& a = args[0];
    const SourceArg& b = args[1];
    const SourceArg& c = args[2];
    // Errors are cleared so that the check after both calls covers only them.
    g_GL.glGetError();
    if (colourMask) {
        // Any count other than 1 or 2 takes the three-source call, which is the count of every
        // remaining table entry.
        switch (op.sources) {
        case 1:
            g_GL.glColorFragmentOp1ATI(op.op, destination, colourMask, destinationModifiers, a.reg, a.replication,
                                       a.modifiers);
            break;
        case 2:
            g_GL.glColorFragmentOp2ATI(op.op, destination, colourMask, destinationModifiers, a.reg, a.replication,
                                       a.modifiers, b.reg, b.replication, b.modifiers);
            break;
        default:
            g_GL.glColorFragmentOp3ATI(op.op, destination, colourMask, destinationModifiers, a.reg, a.replication,
                                       a.modifiers, b.reg, b.replication, b.modifiers, c.reg, c.replication,
                                       c.modifiers);
            break;
        }
    }
    if (mask & kAlphaMask) {
        switch (op.sources) {
        case 1:
            g_GL.glAlphaFragmentOp1ATI(op.op, destination, destinationModifiers, a.reg, a.replication, a.modifiers);
            break;
        case 2:
            g_GL.glAlphaFragmentOp2ATI(op.op, destination, destinationModifiers, a.reg, a.replication, a.modifiers,
                                       b.reg, b.replication, b.modifiers);
            break;
        default:
            g_GL.glAlphaFragmentOp3ATI(op.op, destination, destinationModifiers, a.reg, a.replication, a.modifiers,
                                       b.reg, b.replication, b.modifiers, c.reg, c.replication, c.modifiers);
            break;
        }
    }
    // A GL error from either half fails the whole program.
    if (g_GL.glGetError() != GL_NO_ERROR)
        return s.Error("gl error");
    return true;
}

// Statements are told apart by their first token alone. An unknown one fails the parse.
bool ParseStatement(CZProgramScanner& s)
{
    if (s.Is("SampleMap"))
        return ParseTexCommand(s, true);
    if (s.Is("PassTexCoord"))
        return ParseTexCommand(s, false);
    for (const Operation& op : kOperations)
        if (s.Is(op.name))
            return ParseAluCommand(s, op);
    return s.Error("Unknown command");
}

} // namespace

bool ParseATIfs(const char* text)
{
    // The scanner checks the program header and walks the text one construct at a time.
    CZProgramScanner s(text, "!!ATIfs1.0");
    for (;;) {
        const CZProgramScanner::Step step = s.NextConstruct();
        if (step == CZProgramScanner::Step::Failed)
            return false;
        if (step == CZProgramScanner::Step::Finished)
            break;
        // Continue steps carry nothing to issue. Each remaining step is parsed either as a
        // constant (scanner state 2) or as a statement.
        if (step == CZProgramScanner::Step::Continue)
            continue;
        if (!(s.state == 2 ? ParseConstant(s) : ParseStatement(s)))
            return false;
    }
    // An unfinished program is reported but keeps what was issued.
    if (s.state != 7)
        s.Error("Unexpected end of file");
    // A reported early end still returns true.
    return true;
}
