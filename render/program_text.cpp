/*
 * Each loader reads the whole file with LoadProgramText, which empties the shared message buffer,
 * then checks the GL entry points it needs and builds its object. ARB text goes to the driver,
 * which reports its own errors. ATI and NV text goes to the parsers, called between the shader's
 * begin and end calls or inside a display list, and the file name is put in front of a parser's
 * message afterwards. The scanner reads one character at a time (NextChar), groups characters into
 * tokens of at most 32 characters (NextToken, with a number mode for one token), and NextConstruct
 * moves through the block states 0..7.
 */
#include "render/program_text.h"

#include "core/c_locale.h"
#include "core/log.h"
#include "core/vfs.h"
#include "render/ati_fs.h"
#include "render/gl_dispatch.h"
#include "render/nv_ts.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Written only through SetProgramMessage, read through ProgramMessage, and sent to the log by
// CZProgramScanner::Error.
char g_Message[kProgramMessageSize];

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%s: %s" with the file name and the message in the buffer.
void PrefixMessage(const char* fileName)
{
    // Copies the message first, because SetProgramMessage rewrites the buffer that the message is
    // read from.
    const std::string message = g_Message;
    SetProgramMessage("%s: %s", fileName, message.c_str());
}

bool LoadProgramARB(const char* fileName, uint32_t* program, GLenum target)
{
    *program = 0;
    // This call has already emptied the buffer, so a success leaves it empty.
    std::unique_ptr<char[]> text = LoadProgramText(fileName);
    if (!text) {
        SetProgramMessage("%s: file not found", fileName);
        return false;
    }
    // The file is read before the entry points are checked, so a missing file reports "file not
    // found" even where programs are not supported.
    if (!g_GL.glGenProgramsARB || !g_GL.glBindProgramARB || !g_GL.glProgramStringARB) {
        SetProgramMessage("%s: programs not supported", fileName);
        return false;
    }
    GLuint name = 0;
    // The generated name reaches `*program` before the text is compiled, so a driver error gives
    // false with the name still set.
    g_GL.glGenProgramsARB(1, &name);
    *program = name;
    g_GL.glBindProgramARB(target, name);
    g_GL.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text.get())), text.get());
    GLint errorPosition = -1;
    // The driver leaves the error position at -1 when the program loaded; any other value marks a
    // failure, whose text comes from GL_PROGRAM_ERROR_STRING_ARB.
    g_GL.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition != -1) {
        const GLubyte* error = g_GL.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        SetProgramMessage("%s: %s", fileName, error ? reinterpret_cast<const char*>(error) : "");
        return false;
    }
    return true;
}

} // namespace

const char* ProgramMessage() { return g_Message; }

void SetProgramMessage(const char* format, ...)
{
    char buffer[kProgramMessageSize];
    va_list args;
    va_start(args, format);
    // Formats into a local buffer and cuts the text at 255 characters plus the terminator; the
    // whole buffer is then copied over g_Message.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::memcpy(g_Message, buffer, sizeof buffer);
}

// ---- Loaders ------------------------------------------------------------------

std::unique_ptr<char[]> LoadProgramText(const char* fileName)
{
    // Emptied even when the file then turns out to be missing.
    g_Message[0] = '\0';
    std::vector<char> bytes;
    if (!fileName || !ReadWholeFile(fileName, bytes))
        return nullptr;
    // ReadWholeFile ends the data with a zero byte.
    std::unique_ptr<char[]> text(new (std::nothrow) char[bytes.size()]);
    if (!text)
        return nullptr;
    std::memcpy(text.get(), bytes.data(), bytes.size());
    return text;
}

bool LoadVertexProgramARB(const char* fileName, uint32_t* program)
{
    return LoadProgramARB(fileName, program, GL_VERTEX_PROGRAM_ARB);
}

bool LoadFragmentProgramARB(const char* fileName, uint32_t* program)
{
    return LoadProgramARB(fileName, program, GL_FRAGMENT_PROGRAM_ARB);
}

bool LoadFragmentShaderATI(const char* fileName, uint32_t* shader)
{
    *shader = 0;
    std::unique_ptr<char[]> text = LoadProgramText(fileName);
    if (!text) {
        SetProgramMessage("%s: file not found", fileName);
        return false;
    }
    if (!g_GL.glGenFragmentShadersATI || !g_GL.glColorFragmentOp3ATI) {
        SetProgramMessage("%s: fragment shaders not supported", fileName);
        return false;
    }
    *shader = g_GL.glGenFragmentShadersATI(1);
    g_GL.glBindFragmentShaderATI(*shader);
    g_GL.glBeginFragmentShaderATI();
    // On failure the parser has written "Parse error at line ..., pos ...: ..." into the buffer,
    // and PrefixMessage turns it into "file: Parse error ...".
    const bool ok = ParseATIfs(text.get());
    g_GL.glEndFragmentShaderATI();
    if (!ok)
        PrefixMessage(fileName);
    return ok;
}

bool LoadTextureShaderNV(const char* fileName, uint32_t* list)
{
    *list = 0;
    std::unique_ptr<char[]> text = LoadProgramText(fileName);
    if (!text) {
        SetProgramMessage("%s: file not found", fileName);
        return false;
    }
    if (!g_GL.glCombinerInputNV || !g_GL.glCombinerOutputNV || !g_GL.glFinalCombinerInputNV ||
        !g_GL.glCombinerParameteriNV || !g_GL.glCombinerParameterfvNV || !g_GL.glActiveTextureARB) {
        SetProgramMessage("%s: register combiners not supported", fileName);
        return false;
    }
    *list = g_GL.glGenLists(1);
    // With GL_COMPILE, the GL calls that ParseNVts makes are recorded into the list rather than
    // run. The list is closed whatever the result.
    g_GL.glNewList(*list, GL_COMPILE);
    const bool ok = ParseNVts(text.get());
    g_GL.glEndList();
    if (!ok)
        PrefixMessage(fileName);
    return ok;
}

// ---- Scanner --------------------------------------------------------------------

CZProgramScanner::CZProgramScanner(const char* programText, const char* header)
    : text(programText ? programText : ""), m_header(header ? header : "")
{
}

void CZProgramScanner::NextChar()
{
    // Once the terminator has been seen, `pos` stops advancing and `cur` stays 0.
    if (end) {
        cur = 0;
        return;
    }
    prev = cur;
    cur = text[pos++];
    ++column;
    ++count;
    // Column and count have already counted the terminator.
    if (cur == '\0') {
        end = true;
        return;
    }
    if (cur == '\n' && prev == '\r') {
        ++line;
        column = 1;
        comment = false;
    }
    // SkipBlanks passes over every character while `comment` is set. '#' is also a delimiter, so
    // it ends a word it touches.
    if (cur == '#')
        comment = true;
}

void CZProgramScanner::SkipBlanks()
{
    while (!end && (comment || cur == ' ' || cur == '\t' || cur == '\n' || cur == '\r'))
        NextChar();
}

bool CZProgramScanner::IsDelimiter(char c) const
{
    // In state 0 (before the header), '!' and '.' stay inside a word, so a header such as
    // "!!NVts1.0" forms one token that can match `m_header`.
    if (IsLetter(c) || IsDigit(c) || c == '_')
        return false;
    if (state == 0 && (c == '!' || c == '.'))
        return false;
    // In number mode a point stays in the token ("0.5"); otherwise '.' ends the word and becomes
    // its own token, as the ".name" suffixes need.
    if (numberMode && c == '.')
        return false;
    return true;
}

void CZProgramScanner::NextToken(bool readFirst)
{
    if (readFirst)
        NextChar();
    token[0] = '\0';
    kind = ProgramTokenKind::None;
    numberError = false;
    SkipBlanks();
    if (end || cur == '\0') {
        numberMode = false;
        return;
    }
    // In number mode these characters are not punctuation, so a number may begin with '.' (".5").
    if (!numberMode && std::strchr("(),.;={}", cur)) {
        token[0] = cur;
        token[1] = '\0';
        kind = ProgramTokenKind::Punct;
        NextChar();
        return;
    }
    size_t length = 0;
    bool point = false;
    token[length++] = cur;
    for (;;) {
        // `token` has room for 32 characters and the terminator.
        if (length == 32)
            break;
        // When the loop ends, `cur` is the first character after the token, which is where the
        // next NextToken starts without reading first.
        NextChar();
        if (cur == '\0' || IsDelimiter(cur))
            break;
        if (numberMode) {
            if (cur == '.') {
                // "1.2.3" stops at the second point and "1a" stops at the letter, and both set
                // numberError.
                if (point) {
                    numberError = true;
                    break;
                }
                point = true;
            } else if (!IsDigit(cur)) {
                numberError = true;
                break;
            }
        }
        token[length++] = cur;
    }
    // Number mode lasts for one token only; ReadNumber sets it again for each number.
    numberMode = false;
    token[length] = '\0';
    // The header is recognised only by an exact, whole-token match.
    kind = std::strcmp(token, m_header) == 0 ? ProgramTokenKind::Header : ProgramTokenKind::Word;
}

bool CZProgramScanner::Is(const char* what) const { return std::strcmp(token, what) == 0; }

bool CZProgramScanner::ReadNumber(float* value)
{
    numberMode = true;
    NextToken();
    if (AtEnd() || numberError)
        return false;
    CLocaleScope c;
    *value = float(std::strtod(token, nullptr));
    return true;
}

bool CZProgramScanner::ReadVector(float values[4])
{
    SkipBlanks();
    if (cur != '{') {
        if (!ReadNumber(&values[0]))
            return Error("Float number or '{' expected");
        // A single number stands for all four components: "0.5" gives {0.5, 0.5, 0.5, 0.5}.
        values[1] = values[2] = values[3] = values[0];
        return true;
    }
    // `cur` is at '{', so this token is the brace itself.
    NextToken(); // "{"
    for (int i = 0; i < 4; ++i) {
        if (!ReadNumber(&values[i]))
            return Error("Float number expected");
        // "{1, 2, 3, 4}" expects ',' after each of the first three numbers and '}' after the
        // fourth.
        if (!Expect(i < 3 ? "," : "}", i < 3 ? "',' expected" : "'}' expected"))
            return false;
    }
    return true;
}

bool CZProgramScanner::Expect(const char* what, const char* message)
{
    NextToken();
    return Is(what) ? true : Error(message);
}

bool CZProgramScanner::ReadConstant(int* index, float values[4])
{
    if (!Is("CONSTANT"))
        return Error("'CONSTANT' keyword expected");
    NextToken();
    if (!NameIndex(token, 'c', index))
        return Error("Constant name expected");
    if (!Expect("=", "'=' expected"))
        return false;
    if (!ReadVector(values))
        return false;
    return Expect(";", "';' expected");
}

bool CZProgramScanner::Error(const char* message)
{
    SetProgramMessage("Parse error at line %d, pos %d: %s", line, column, message);
    WriteLog(g_Message);
    return false;
}

bool CZProgramScanner::NameIndex(const char* name, char letter, int* index)
{
    const size_t length = std::strlen(name);
    // Only the letter and one or two digits are accepted: with 'c', "c7" gives 7 and "c12" gives
    // 12, while "c" and "c123" are rejected.
    if ((length != 2 && length != 3) || name[0] != letter)
        return false;
    int value = 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsDigit(name[i]))
            return false;
        value = value * 10 + (name[i] - '0');
    }
    *index = value;
    return true;
}

CZProgramScanner::Step CZProgramScanner::NextConstruct(const char* const* extra)
{
    NextChar();
    NextToken();
    if (AtEnd())
        return Step::Finished;
    // The extra tokens are checked before the header and the block keywords, so they count as
    // statements in any state.
    for (const char* const* e = extra; e && *e; ++e)
        if (Is(*e))
            return Step::Statement;

    struct Block {
        const char* keyword;
        int from[3]; // states in which it may stand (-1 unused)
        int to;
        const char* unexpected;
    };
    // States: 0 before the header, 1 after it, 2 inside the constants, 3 after them, 4 inside the
    // preliminary pass, 5 after it, 6 inside the output pass, 7 done.
    static const Block kBlocks[] = {
        {"StartConstants", {1, -1, -1}, 2, "Constants unexpected"},
        {"StartPrelimPass", {1, 3, -1}, 4, "Prelim pass unexpected"},
        {"StartOutputPass", {1, 3, 5}, 6, "Output pass unexpected"},
        {"EndConstants", {2, -1, -1}, 3, "End constants unexpected"},
        {"EndPass", {4, 6, -1}, -1, "End pass unexpected"},
    };

    if (kind == ProgramTokenKind::Header) {
        if (state != 0) {
            Error("Header unexpected");
            return Step::Failed;
        }
        state = 1;
        return Step::Continue;
    }
    for (const Block& block : kBlocks) {
        if (!Is(block.keyword))
            continue;
        if (state != block.from[0] && state != block.from[1] && state != block.from[2]) {
            Error(block.unexpected);
            return Step::Failed;
        }
        // EndPass has no fixed target: from 4 it leads to 5, and from 6 it leads to 7, which ends
        // the text as Finished.
        const int next = block.to >= 0 ? block.to : (state == 4 ? 5 : 7);
        if (!Expect(";", "';' expected"))
            return Step::Failed;
        state = next;
        return state > 6 ? Step::Finished : Step::Continue;
    }
    // A token that is not a keyword begins a statement in states 2, 4 and 6, and is an error in
    // the states between blocks.
    switch (state) {
    case 0:
        Error("Header expected");
        return Step::Failed;
    case 1:
    case 3:
    case 5:
        Error("Start block expected");
        return Step::Failed;
    default:
        return Step::Statement;
    }
}
