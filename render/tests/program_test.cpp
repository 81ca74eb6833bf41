// The program scanner (characters, comments, lines, tokens, numbers, the
// block structure) and the four program loaders.
#include "render/ati_fs.h"
#include "render/nv_ts.h"
#include "render/program_text.h"
#include "render/tests/program_fakes.h"
#include "render/tests/texture_gl_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakegl::Call;
using programtest::Lines;

// Every token of a text, read with the block state given.
std::vector<std::string> Tokens(const char* text, int state, const char* header = "!!NVts1.0")
{
    // The second argument is the text the scanner treats as a header; the default is the NV
    // texture shader header, so tests that pass state 0 can see a Header token.
    CZProgramScanner s(text, header);
    // Setting state directly skips the header stage; with state 1 a header-like text splits into
    // ordinary tokens, as TheHeaderIsOneWordOnlyBeforeIt shows.
    s.state = state;
    std::vector<std::string> out;
    // NextChar is called once before the first NextToken to load the first character; every
    // scanner built by hand in these tests does the same.
    s.NextChar();
    // The guard stops after 100 tokens, so a scanner that stops advancing cannot hang the test.
    for (int guard = 0; guard < 100; ++guard) {
        s.NextToken();
        // AtEnd is tested after NextToken, so whatever was read when the end was reached is not
        // pushed.
        if (s.AtEnd())
            break;
        out.push_back(s.token);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(ProgramScanner, CommentsEndOnlyAtCarriageReturnLineFeeds)
{
    // The comment runs from "#" up to the carriage-return line feed, so only "a" and "d" remain.
    EXPECT_EQ(Tokens("a # b c\r\nd", 1), (Strings{"a", "d"}));
    // With a bare line feed the comment never ends, so "d e" is swallowed with it.
    EXPECT_EQ(Tokens("a # b c\nd e", 1), (Strings{"a"}));
    // A "#" right after a word starts a comment too, a line holding only a comment yields nothing,
    // and the spaces before "d" are skipped.
    EXPECT_EQ(Tokens("a#b\r\n#c\r\n  d", 1), (Strings{"a", "d"}));

    // The header text is empty here, so no token can be taken as a header.
    CZProgramScanner crlf("a\r\nb\r\n\r\nc", "");
    crlf.state = 1;
    crlf.NextChar();
    for (int i = 0; i < 3; ++i)
        crlf.NextToken();
    EXPECT_STREQ(crlf.token, "c");
    EXPECT_EQ(crlf.line, 4);
    CZProgramScanner lf("a\nb\n\nc", "");
    lf.state = 1;
    lf.NextChar();
    for (int i = 0; i < 3; ++i)
        lf.NextToken();
    EXPECT_STREQ(lf.token, "c");
    EXPECT_EQ(lf.line, 1);
}

TEST(ProgramScanner, WordsPunctuationAndLongWords)
{
    // Each of ".", ",", ";", the braces, the parentheses and "=" is a one-character token, so
    // "r0.rgb" becomes three tokens.
    EXPECT_EQ(Tokens("MOV r0.rgb, c1 ;{}()=", 1),
              (Strings{"MOV", "r0", ".", "rgb", ",", "c1", ";", "{", "}", "(", ")", "="}));
    // Any other character begins a word, which goes on while letters,
    // digits and "_" follow.
    EXPECT_EQ(Tokens("a-b+c", 1), (Strings{"a", "-b", "+c"}));
    // 40 characters: 1 to 32, then 32 to 40.
    const std::string word = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const Strings two = Tokens(word.c_str(), 1);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], word.substr(0, 32));
    // The second token starts at index 31, so it is 9 characters long and repeats the last
    // character of the first token.
    EXPECT_EQ(two[1], word.substr(31));
}

TEST(ProgramScanner, TheHeaderIsOneWordOnlyBeforeIt)
{
    // With the expected header passed in and the default state, all of "!!NVts1.0" is one token
    // even though it holds "!" and ".".
    CZProgramScanner s("!!NVts1.0", "!!NVts1.0");
    s.NextChar();
    s.NextToken();
    EXPECT_STREQ(s.token, "!!NVts1.0");
    EXPECT_EQ(s.kind, ProgramTokenKind::Header);
    // In state 1 the same text splits: "!" alone, then "!NVts1" as a word begun by "!", then "."
    // and "0".
    EXPECT_EQ(Tokens("!!NVts1.0", 1), (Strings{"!", "!NVts1", ".", "0"}));
    // Another format's header is a plain word.
    CZProgramScanner other("!!ATIfs1.0", "!!NVts1.0");
    other.NextChar();
    other.NextToken();
    // The text differs from the expected header, so it is scanned as a word.
    EXPECT_EQ(other.kind, ProgramTokenKind::Word);
}

TEST(ProgramScanner, NumbersAndNames)
{
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // "7." is accepted with its trailing point. "1.5.2" and "2x" fail because characters follow
    // the number. A plain name such as "x" succeeds and reads as 0. An empty text fails. Blanks
    // before "12" are skipped and the comma after it is left. "+.5" reads as 0.5.
    const Case cases[] = {
        {"0.25", true, 0.25f}, {"-1.5", true, -1.5f}, {"3", true, 3.0f},   {"7.", true, 7.0f},
        {"1.5.2", false, 0},   {"2x", false, 0},      {"x", true, 0.0f},   {"", false, 0},
        {"  12 ,", true, 12},  {"+.5", true, 0.5f},
    };
    for (const Case& c : cases) {
        CZProgramScanner s(c.text, "");
        s.state = 1;
        s.NextChar();
        // The sentinel shows that a successful read writes the value.
        float value = -99.0f;
        EXPECT_EQ(s.ReadNumber(&value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // numberMode is off after every call, whether the read succeeded or failed, so later
        // tokens scan as words again.
        EXPECT_FALSE(s.numberMode) << c.text;
    }

    int index = -1;
    // The name must start with the given letter, followed by one or two digits: "r2" gives 2 and
    // "c10" gives 10.
    EXPECT_TRUE(CZProgramScanner::NameIndex("r2", 'r', &index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(CZProgramScanner::NameIndex("c10", 'c', &index));
    EXPECT_EQ(index, 10);
    // These fail for different reasons. "r" has no digits. "r123" has three digits. "c1x" has a
    // letter after its digits. "t2" has the wrong first letter. "rr" has a letter where a digit is
    // expected.
    for (const char* bad : {"r", "r123", "c1x", "t2", "rr"})
        EXPECT_FALSE(CZProgramScanner::NameIndex(bad, 'r', &index)) << bad;
}

// ---- Block structure (through the ATI parser, whose statements are simple)

class BlockTest : public programtest::ProgramTest {};

TEST_F(BlockTest, BlockKeywordsInTheWrongPlace)
{
    struct Case {
        std::string text;
        const char* message;
    };
    // Without a header, a text that starts with StartOutputPass reports "Output pass unexpected",
    // while one that starts with MOV reports "Header expected". A second constants block or prelim
    // pass is refused, and so is a second output pass. Keywords match with their case, so
    // "endpass" is an unknown command. Inside a constants block only CONSTANT statements are
    // taken.
    const Case cases[] = {
        {Lines({"MOV r0, r1;"}), "Header expected"},
        {Lines({"StartOutputPass;"}), "Output pass unexpected"},
        {Lines({"!!ATIfs1.0", "MOV r0, r1;"}), "Start block expected"},
        {Lines({"!!ATIfs1.0", "StartConstants;", "EndConstants;", "StartConstants;"}), "Constants unexpected"},
        {Lines({"!!ATIfs1.0", "StartPrelimPass;", "EndPass;", "StartPrelimPass;"}), "Prelim pass unexpected"},
        {Lines({"!!ATIfs1.0", "StartOutputPass;", "StartOutputPass;"}), "Output pass unexpected"},
        {Lines({"!!ATIfs1.0", "EndConstants;"}), "End constants unexpected"},
        {Lines({"!!ATIfs1.0", "EndPass;"}), "End pass unexpected"},
        {Lines({"!!ATIfs1.0", "StartConstants"}), "';' expected"},
        {Lines({"!!ATIfs1.0", "StartOutputPass;", "endpass;"}), "Unknown command"},
        {Lines({"!!ATIfs1.0", "StartPrelimPass;", "EndPass;", "foo;"}), "Start block expected"},
        {Lines({"!!ATIfs1.0", "StartConstants;", "MOV r0, r1;"}), "'CONSTANT' keyword expected"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseATIfs(c.text.c_str())) << c.text;
        const std::string message = ProgramMessage();
        // Only the text after the first ": " is compared, because the prefix carries a line and
        // position that differ from case to case.
        EXPECT_EQ(message.substr(message.find(": ") + 2), c.message) << c.text;
        // An rfind at position 0 that returns 0 is a starts-with check.
        EXPECT_EQ(message.rfind("Parse error at line ", 0), 0u) << message;
    }
}

TEST_F(BlockTest, ErrorsGiveTheirLineAndPosition)
{
    EXPECT_FALSE(ParseATIfs(Lines({"!!ATIfs1.0", "StartOutputPass;", "MOV r0, x1;"}).c_str()));
    EXPECT_STREQ(ProgramMessage(), "Parse error at line 3, pos 12: Source1 register or constant name expected");
    // The same message also goes to the log.
    EXPECT_NE(Log().find("Parse error at line 3, pos 12: Source1 register or constant name expected"),
              std::string::npos);
    // With bare line feeds everything is on line 1.
    EXPECT_FALSE(ParseATIfs("!!ATIfs1.0\nStartOutputPass;\nMOV r0, x1;\n"));
    EXPECT_EQ(std::string(ProgramMessage()).rfind("Parse error at line 1, pos ", 0), 0u) << ProgramMessage();
}

TEST_F(BlockTest, ConstructsOnOneLineLoseTheNextFirstCharacter)
{
    // The character after each ";" is passed over: "XStartOutputPass" reads
    // as "StartOutputPass".
    EXPECT_TRUE(ParseATIfs("!!ATIfs1.0 StartOutputPass;XMOV r0, r1;XEndPass;"));
    // With no spare character after ";", the "M" of MOV is passed over and the rest does not match
    // any command.
    EXPECT_FALSE(ParseATIfs("!!ATIfs1.0 StartOutputPass;MOV r0, r1;"));
    EXPECT_NE(std::string(ProgramMessage()).find("Unknown command"), std::string::npos) << ProgramMessage();
}

// ---- Loaders ------------------------------------------------------------------

class LoaderTest : public programtest::ProgramTest {};

TEST_F(LoaderTest, ProgramTextsComeWholeThroughTheFileSystem)
{
    // An empty file still loads as a buffer holding an empty string, not as null.
    Write("empty.fp", "");
    Write("text.vp", "!!ARBvp1.0\r\nEND\r\n");
    std::unique_ptr<char[]> empty = LoadProgramText("empty.fp");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");
    // "TEXT.VP" finds the file written as "text.vp", so file names match without regard to case.
    std::unique_ptr<char[]> text = LoadProgramText("TEXT.VP");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "!!ARBvp1.0\r\nEND\r\n");
    EXPECT_EQ(LoadProgramText("absent.vp"), nullptr);
}

TEST_F(LoaderTest, MissingFilesMakeNoGLObject)
{
    // 77 is a sentinel: the vertex program and texture shader loaders reset the output to 0 when
    // the file is missing.
    uint32_t name = 77;
    EXPECT_FALSE(LoadVertexProgramARB("gone.vp", &name));
    EXPECT_EQ(name, 0u);
    EXPECT_STREQ(ProgramMessage(), "gone.vp: file not found");
    name = 77;
    EXPECT_FALSE(LoadFragmentProgramARB("gone.fp", &name));
    EXPECT_STREQ(ProgramMessage(), "gone.fp: file not found");
    EXPECT_FALSE(LoadFragmentShaderATI("gone.fs", &name));
    EXPECT_STREQ(ProgramMessage(), "gone.fs: file not found");
    EXPECT_FALSE(LoadTextureShaderNV("gone.ts", &name));
    EXPECT_EQ(name, 0u);
    EXPECT_STREQ(ProgramMessage(), "gone.ts: file not found");
    // No state call is recorded for any missing file, so no GL object is made before the file is
    // found.
    EXPECT_TRUE(Calls().empty()) << Calls()[0];
}

TEST_F(LoaderTest, ArbProgramsGoToTheDriverWhole)
{
    const std::string text = "!!ARBfp1.0\r\nMOV result.color, fragment.color;\r\nEND\r\n";
    Write("pass.fp", text);
    // An error position of -1 is how ARB program drivers report that the text was accepted.
    gl.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
    uint32_t name = 77;
    EXPECT_TRUE(LoadFragmentProgramARB("pass.fp", &name));
    EXPECT_STREQ(ProgramMessage(), "");
    const void* p = &gl;
    // The loader generates one name, binds it (the fake hands out 0), then passes the whole text
    // in ASCII format with its byte length.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           Call("glGenProgramsARB", 1, p),
                           Call("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, 0u),
                           Call("glProgramStringARB", GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                                int(text.size()), p),
                       }));
    gl.ClearCalls();
    // The same text loads as a vertex program, because the loader does not check the header; only
    // the target changes.
    EXPECT_TRUE(LoadVertexProgramARB("pass.fp", &name));
    EXPECT_TRUE(gl.Has(Call("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, 0u)));

    // A rejected program: the driver's message after the file name.
    gl.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 12;
    EXPECT_FALSE(LoadVertexProgramARB("pass.fp", &name));
    EXPECT_STREQ(ProgramMessage(), "pass.fp: ");
}

TEST_F(LoaderTest, ParseErrorsEndTheShaderAndTheListAndNameTheFile)
{
    Write("bad.fs", Lines({"!!ATIfs1.0", "StartOutputPass;", "FOO r0;"}));
    uint32_t shader = 77;
    EXPECT_FALSE(LoadFragmentShaderATI("bad.fs", &shader));
    EXPECT_STREQ(ProgramMessage(), "bad.fs: Parse error at line 3, pos 5: Unknown command");
    const std::vector<std::string> calls = Calls();
    // Even after the parse error, the shader is ended, so the generate, bind, begin and end calls
    // are all made.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], Call("glGenFragmentShadersATI", 1u));
    EXPECT_EQ(calls[1], Call("glBindFragmentShaderATI", 0u));
    EXPECT_EQ(calls[2], Call("glBeginFragmentShaderATI"));
    EXPECT_EQ(calls[3], Call("glEndFragmentShaderATI"));

    gl.ClearCalls();
    Write("bad.ts", Lines({"!!NVts1.0", "StartOutputPass;", "Combiner;", "input.e = t0;"}));
    uint32_t list = 77;
    EXPECT_FALSE(LoadTextureShaderNV("bad.ts", &list));
    EXPECT_STREQ(ProgramMessage(), "bad.ts: Parse error at line 4, pos 9: Destination register or mask expected");
    // The texture shader is compiled into a display list, and glEndList is still issued on a parse
    // error.
    EXPECT_EQ(Calls().front(), Call("glGenLists", 1));
    EXPECT_EQ(Calls()[1], Call("glNewList", 0u, GL_COMPILE));
    EXPECT_EQ(Calls().back(), Call("glEndList"));

    // Messages longer than the buffer are cut to fit.
    const std::string longName(300, 'n');
    // The 303-character name plus ": file not found" overflows the message buffer, so the message
    // keeps kProgramMessageSize - 1 characters plus the terminator.
    EXPECT_FALSE(LoadFragmentShaderATI((longName + ".fs").c_str(), &shader));
    EXPECT_EQ(std::string(ProgramMessage()).size(), kProgramMessageSize - 1);
}

TEST_F(LoaderTest, GoodProgramsLoad)
{
    Write("good.fs", Lines({"!!ATIfs1.0", "StartOutputPass;", "MOV r0, color0;", "EndPass;"}));
    Write("good.ts", Lines({"!!NVts1.0", "StartOutputPass;", "FinalCombiner;", "input.d = color0;", "EndPass;"}));
    uint32_t name = 0;
    EXPECT_TRUE(LoadFragmentShaderATI("good.fs", &name));
    // A successful load clears the message to an empty string.
    EXPECT_STREQ(ProgramMessage(), "");
    EXPECT_TRUE(LoadTextureShaderNV("good.ts", &name));
    EXPECT_STREQ(ProgramMessage(), "");
    // "input.d = color0" in the final combiner becomes variable D, primary colour, unsigned
    // identity mapping and RGB.
    EXPECT_TRUE(gl.Has(Call("glFinalCombinerInputNV", GL_VARIABLE_D_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
                            GL_RGB)));
}

TEST_F(LoaderTest, WithoutTheExtensionNothingIsMade)
{
    Write("good.fs", Lines({"!!ATIfs1.0", "StartOutputPass;", "MOV r0, color0;", "EndPass;"}));
    // A null generate entry point stands for a driver without ATI fragment shaders; the name is
    // reset to 0 and no shader is made.
    g_GL.glGenFragmentShadersATI = nullptr;
    uint32_t name = 77;
    EXPECT_FALSE(LoadFragmentShaderATI("good.fs", &name));
    EXPECT_EQ(name, 0u);
    EXPECT_STREQ(ProgramMessage(), "good.fs: fragment shaders not supported");
}

// ---- ARB programs on the real GL ------------------------------------------------

class ArbProgramGLTest : public rendertest::RealRendererTest {};

TEST_F(ArbProgramGLTest, TheDriverAcceptsOrExplains)
{
    // The test runs only where the real driver offers both ARB program extensions.
    if (!g_GLExt.has.ARB_fragment_program || !g_GLExt.has.ARB_vertex_program)
        GTEST_SKIP() << "no ARB programs";
    // Line-feed-only text is fine here, because ARB texts go to the driver whole and the driver
    // counts the lines.
    const std::string good = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    imagefiles::WriteFile(env_.folder() / "good.fp", imagefiles::Bytes(good.begin(), good.end()));
    const std::string bad = "!!ARBvp1.0\nMOV result.position, nothing;\nEND\n";
    imagefiles::WriteFile(env_.folder() / "bad.vp", imagefiles::Bytes(bad.begin(), bad.end()));
    uint32_t program = 0;
    EXPECT_TRUE(LoadFragmentProgramARB("good.fp", &program)) << ProgramMessage();
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(g_GL.glIsProgramARB(program));
    EXPECT_FALSE(LoadVertexProgramARB("bad.vp", &program));
    // The rejected vertex program keeps the name generated for it, so program stays nonzero.
    EXPECT_NE(program, 0u); // the object stays
    const std::string message = ProgramMessage();
    EXPECT_EQ(message.rfind("bad.vp: ", 0), 0u) << message;
    // The message must be longer than the prefix, so the driver's own explanation follows the file
    // name.
    EXPECT_GT(message.size(), std::string("bad.vp: ").size()) << message;
    // This reads and clears any GL error left by the rejected program, so it cannot show up in a
    // later test.
    g_GL.glGetError();
}

} // namespace
