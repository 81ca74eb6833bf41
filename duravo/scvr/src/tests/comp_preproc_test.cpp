// The preprocessor: directives, macros, comments, includes and line tags.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comp_test_util.h"
#include "duravo/scvr/src/stdlib_natives.h"

using comptest::Preprocess;
using comptest::PreprocessError;
using Strings = std::vector<std::string>;

namespace {

// Source files the tests include, by name.
std::map<std::string, std::string>& Files()
{
    // A function-local static, so every test in the fixture shares one map; SetUp and TearDown
    // both clear it, and each test sees only the files it registers itself.
    static std::map<std::string, std::string> files;
    return files;
}

// Installed as the preprocessor's file reader in SetUp. The lookup is by exact, case-sensitive
// name, and an unknown name returns false with out untouched, which the preprocessor reports as
// "Unable to include file".
bool ReadTestFile(const char* name, std::string& out)
{
    auto it = Files().find(name);
    if (it == Files().end())
        return false;
    out = it->second;
    return true;
}

class Preproc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stdlib is registered before scInit runs, and the reader is installed only after
        // that; the map is then emptied so no file from an earlier test can be included.
        scSet_StdLib(&scRegisterStdLib);
        scInit();
        scSetFileReader(&ReadTestFile);
        Files().clear();
    }
    void TearDown() override
    {
        // Clearing the reader here keeps later tests from reading through this fixture's map.
        scSetFileReader(nullptr);
        Files().clear();
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    // Error checks match only a part of the message, so the file and line prefix in front of it
    // need not be spelled out.
    return text.find(part) != std::string::npos;
}

} // namespace

// Replaces whole words of a line (the predefined macros inside stdlib).
std::string ReplaceWords(std::string line)
{
    // Each pair maps a word to its replacement, applied in this order. A match counts only when no
    // letter, digit or underscore touches it on either side: "bool b = false;" becomes "int b =
    // 0;", while "boolean" and "falsey" stay as they are.
    const std::pair<const char*, const char*> words[] = {{"c_import", "import(1)"}, {"bool", "int"}, {"false", "0"}};
    for (const auto& w : words) {
        const std::string from = w.first;
        size_t at = 0;
        while ((at = line.find(from, at)) != std::string::npos) {
            // The cast to unsigned char keeps isalnum defined for bytes above 127.
            const bool startOk = at == 0 || !(isalnum((unsigned char)line[at - 1]) || line[at - 1] == '_');
            const size_t end = at + from.size();
            const bool endOk = end >= line.size() || !(isalnum((unsigned char)line[end]) || line[end] == '_');
            if (startOk && endOk) {
                line.replace(at, from.size(), w.second);
                // Skipping past the inserted text keeps the scan from matching inside it, such as
                // "int" or the "(1)" of "import(1)".
                at += std::strlen(w.second);
            } else {
                // A match inside a longer word is skipped as a whole, so the search resumes after
                // it.
                at = end;
            }
        }
    }
    return line;
}

// The lines of a header after preprocessing, when it only holds the guard,
// an include and declarations: directive lines become empty.
Strings HeaderLines(const char* header)
{
    // Splits the text at each '\n'. A line that starts with '#' becomes an empty string, and any
    // other line goes through ReplaceWords, so "#ifndef H\nbool f;\n" gives {"", "int f;"}. No
    // empty entry follows the final newline, because start then equals the size.
    Strings out;
    std::string text = header;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        out.push_back(line.empty() || line[0] != '#' ? ReplaceWords(line) : std::string());
        start = end + 1;
    }
    return out;
}

TEST_F(Preproc, GoldenTextWithEveryDirective)
{
    Files()["inc.h"] = "#define INC 1\nint inc = INC;\n";
    const char* text =
        "#title \"Golden\"\n"
        "#author Me\n"
        "#define N 10\n"
        "#define SQ(a) a*a\n"
        "#define STR(a) #a\n"
        "#define CAT(a,b) a##b\n"
        "#define LONG one \\\n"
        "  two\n"
        "#include \"inc.h\"\n"
        "#include stdlib\n"
        "#ifdef N\n"
        "int x = SQ(N); // square\n"
        "#elif M\n"
        "int never;\n"
        "#else\n"
        "int no;\n"
        "#endif\n"
        "#ifndef N\n"
        "int skipped;\n"
        "#endif\n"
        "#if defined N\n"
        "char* s = STR(hello \"w\");\n"
        "#endif\n"
        "#if ! defined N\n"
        "int skipped2;\n"
        "#endif\n"
        "#undef N\n"
        "int CAT(my,var) = LONG; /* block */ int z;\n"
        "/* multi\n"
        "line */ int after = INC + true;\n";

    Strings expected = {"", "", "", "", "", "", "", "", "#! 0 \"inc.h\"", "", "int inc = 1;", "",
                        "#! 9 \"!!_internal_Script\"", "#! 0 \"stdlib\""};
    // stdlib: its guard, then "Instances" between its tags, then the classes.
    Strings stdlib = HeaderLines(scStdLibHeader);
    // The count pins the length of the stdlib header, so this number must change whenever that
    // header gains or loses a line.
    ASSERT_EQ(stdlib.size(), 87u);
    expected.push_back(stdlib[0]);
    expected.push_back("#! 0 \"Instances\"");
    for (const std::string& line : HeaderLines(scFind_Internal_Header("Instances")))
        expected.push_back(line);
    expected.push_back("#! 2 \"stdlib\""); // the closing line of Instances
    for (size_t i = 2; i < stdlib.size(); ++i)
        expected.push_back(stdlib[i]);
    expected.push_back("#! 10 \"!!_internal_Script\"");
    // SQ(N) sets each argument off with blanks, and the line comment leaves its leading blank. The
    // quotes inside STR's argument come out escaped. CAT pastes my and var, and LONG joins its two
    // lines. INC is still defined after the include, and true becomes 1.
    const Strings rest = {"",
                          "int x =  10 * 10 ; ",
                          "", "", "", "", "", "", "", "", "",
                          "char* s = \"hello \\\"w\\\"\";",
                          "", "", "", "", "",
                          "int  myvar  = one  two;   int z;",
                          "",
                          " int after = 1 + 1;",
                          "   "};
    expected.insert(expected.end(), rest.begin(), rest.end());

    std::string title, author;
    Strings lines;
    const bool ok = comptest::InCompile([&] {
        scUnit* unit = scunitFromText(text);
        // g_scPhase is set before scPreprocess_Unit runs, as it is here; the value is used as it
        // stands.
        g_scPhase = 1;
        scPreprocess_Unit(unit);
        lines = comptest::LinesOf(unit);
        title = scGetScriptTitle();
        author = scGetScriptAuthor();
        // The #title text also becomes the unit's name.
        EXPECT_STREQ(unit->name, "Golden");
    });
    ASSERT_TRUE(ok) << g_scErrorMsg;
    EXPECT_EQ(title, "Golden");
    EXPECT_EQ(author, "Me");
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST_F(Preproc, TitleAndAuthorStartFreshForEveryText)
{
    comptest::InCompile([] {
        // The second text has no #title or #author, so both fall back to their defaults instead of
        // keeping T1 and A1.
        scPreprocess_Unit(scunitFromText("#title T1\n#author A1\n"));
        EXPECT_STREQ(scGetScriptTitle(), "T1");
        scPreprocess_Unit(scunitFromText("int x;\n"));
        EXPECT_STREQ(scGetScriptTitle(), "Untitled");
        EXPECT_STREQ(scGetScriptAuthor(), "Anonymous");
    });
}

TEST_F(Preproc, PredefinedAndSimpleMacros)
{
    struct Case {
        const char* text;
        const char* line0;
    };
    const Case cases[] = {
        {"x = MAXINT;", "x = (0x7fffffff);"},
        {"WAIT;", "__vcpu(56);"},
        {"p = NULL;", "p = (void*)0;"},
        {"c_import f();", "import(1) f();"},
        {"bool b = true || false;", "int b = 1 || 0;"},
        {"v = Scvr;", "v = 94;"},
        {"#define EMPTY\na EMPTY b", ""},
        {"#define A B\n#define B C\nA", ""},
        {"\"NULL\" NULL", "\"NULL\" (void*)0"},
        {"NULLX xNULL", "NULLX xNULL"},
    };
    for (const Case& c : cases) {
        const Strings lines = Preprocess(c.text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line0) << c.text;
    }
    // EMPTY expands to nothing, but its place keeps blanks, so three blanks separate a and b.
    EXPECT_EQ(Preprocess("#define EMPTY\na EMPTY b")[1], "a   b");
    // The replacement is scanned again, so A gives B, which then gives C.
    EXPECT_EQ(Preprocess("#define A B\n#define B C\nA")[2], "C");
}

TEST_F(Preproc, MacrosWithParameters)
{
    struct Case {
        const char* text;
        const char* line; // the last line of the text after preprocessing
    };
    // Each substituted argument is set off with blanks, so SQ(x+1) gives " x+1 * x+1 " without
    // grouping. Commas inside parentheses, braces or quotes do not split arguments, and only the
    // unspaced a##b pastes its operands.
    const Case cases[] = {
        {"#define SQ(a) a*a\nSQ(x+1)", " x+1 * x+1 "},
        {"#define S(a) #a\nS(say \"hi\")", "\"say \\\"hi\\\"\""},
        {"#define CAT(a,b) a##b\nCAT(x,y)", " xy "},
        {"#define CAT(a,b) a ## b\nCAT(x,y)", " x  y "},
        {"#define F(a,b) a+b\nF((1,2),{3,4})", " (1,2) + {3,4} "},
        {"#define F(a, b) [a|b]\nF( p , q )", "[  p |  q ]"},
        {"#define G() 42\nG()", "42"},
        {"#define H(a)\nx H(1) y", "x  y"},
        // An argument naming a later parameter is not substituted again.
        {"#define F(a,b) a b\nF(b,1)", " b   1 "},
        // The replacement is scanned again: macros inside it are replaced.
        {"#define ONE 1\n#define ID(a) a\nID(ONE)", " 1 "},
        {"#define ID(a) a\nID(ID(2))", "  2  "},
        {"#define M(a) a\nM(\"x,y\")", " \"x,y\" "},
    };
    for (const Case& c : cases) {
        const Strings lines = Preprocess(c.text);
        ASSERT_GE(lines.size(), 2u) << c.text;
        // A first line beginning with "!" is taken as an error report from Preprocess, so the case
        // fails with that text instead of being compared.
        if (lines[0].rfind("!", 0) == 0) {
            ADD_FAILURE() << c.text << " -> " << lines[0];
            continue;
        }
        // The second-to-last line is compared because the last one is the unit's closing line.
        EXPECT_EQ(lines[lines.size() - 2], c.line) << c.text;
    }
}

TEST_F(Preproc, MacroErrors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // A blank between the name and "(" means the macro is not called ("SQ (x)"). An empty argument
    // list for a one-parameter macro is a parse error. A call must close on the line where it
    // starts.
    const Case cases[] = {
        {"#define NULL 0", "Macro `NULL' redefined"},
        {"#define SQ(a) a*a\nSQ (x)", "Macro `SQ' requires parameters"},
        {"#define SQ(a) a*a\nSQ(1,2)", "Too many parameters for macro `SQ'"},
        {"#define F(a,b) a\nF(1)", "Too few parameters for macro `F'"},
        {"#define F(a) a\nF()", "Parse error at F"},
        {"#define F(a..) a\nF(1)", "Parse error at .."},
        {"#define F(,a) a\nF(1)", "Parse error at F"},
        {"#define G() 1\nG(2)", "Too many parameters for macro `G'"},
        {"#define SQ(a) a*a\nSQ(1", "Macro `SQ' call must end on the line where it begins"},
        {"#define P(a,b) a\nP(1,\n2)", "Macro `P' call must end on the line where it begins"},
        {"#define (x) 1", "Parse error at  macro definition"},
        {"#define F(a 1\n", "Parse error at  macro definition"},
        {"#undef NOPE", "Undefining not defined macro"},
        {"#define", "Parse error"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Contains(PreprocessError(c.text), c.message)) << c.text << " -> " << PreprocessError(c.text);
    // After an undef the name can be defined again.
    const Strings lines = Preprocess("#undef NULL\n#define NULL 0\np = NULL;");
    EXPECT_EQ(lines[2], "p = 0;");
}

TEST_F(Preproc, SelfReferencingMacrosAreErrors)
{
    // Recursion is caught whether it is direct or runs through another macro, for object-like and
    // function-like macros alike.
    EXPECT_TRUE(Contains(PreprocessError("#define A A\nA"), "Macro `A' expanded recursively"));
    EXPECT_TRUE(Contains(PreprocessError("#define A x A\nA"), "Macro `A' expanded recursively"));
    EXPECT_TRUE(Contains(PreprocessError("#define A B\n#define B A\nA"), "expanded recursively"));
    EXPECT_TRUE(Contains(PreprocessError("#define F(x) F(x)\nF(1)"), "Macro `F' expanded recursively"));
    EXPECT_TRUE(Contains(PreprocessError("#define F(x) G(x)\n#define G(x) F(x)\nF(1)"), "expanded recursively"));
    // Growth stops at the line's room.
    EXPECT_TRUE(Contains(PreprocessError("#define F(x) F(x x)\nF(1)"), "expanded recursively") ||
                Contains(PreprocessError("#define F(x) F(x x)\nF(1)"), "Too long"));
    // A name used again after its replacement ended is fine.
    EXPECT_EQ(Preprocess("#define A 1\nA A A")[1], "1 1 1");
    // Sixty-four levels of distinct macros stay within the limit, more do not.
    std::string chain;
    // Defines M0 to M62, each naming the next one, and leaves M63 undefined. The 63 directive
    // lines come out empty, so index 63 holds the result.
    for (int i = 0; i < 63; ++i)
        chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    EXPECT_EQ(Preprocess((chain + "M0\n").c_str())[63], "M63");
    // Adding M63 and M64 makes the nesting deeper than the limit allows, and that is reported with
    // the same message as true recursion.
    chain += "#define M63 M64\n#define M64 end\n";
    EXPECT_TRUE(Contains(PreprocessError((chain + "M0\n").c_str()), "expanded recursively"));
}

TEST_F(Preproc, BufferLimits)
{
    // A rebuilt line has room for 4095 characters.
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += "x ";
    // The body is 2000 characters. Three copies exceed the 4095 available, while two copies fit.
    std::string text = "#define X " + body + "\nX X X\n";
    EXPECT_TRUE(Contains(PreprocessError(text.c_str()), "Line too long"));
    text = "#define X " + body + "\nX X\n";
    EXPECT_EQ(PreprocessError(text.c_str()), "");
    // One argument, with its two blanks, has room for 255 characters.
    auto sum = [](size_t length) {
        // Builds an alternating "1+1+…" of exactly the given length, so sum(5) is "1+1+1".
        std::string t;
        while (t.size() < length)
            t += t.size() % 2 ? '+' : '1';
        return t;
    };
    // 253 characters plus two blanks is 255, which fits; 254 characters overflows.
    text = "#define F(a) a\nF(" + sum(253) + ")\n";
    EXPECT_EQ(PreprocessError(text.c_str()), "");
    text = "#define F(a) a\nF(" + sum(254) + ")\n";
    EXPECT_TRUE(Contains(PreprocessError(text.c_str()), "Too long argument of macro `F'"));
    // An expansion has room for 4095 characters.
    text = "#define F(a) a a a a a a a a a a a a a a a a a a\nF(" + sum(239) + ")\n";
    EXPECT_TRUE(Contains(PreprocessError(text.c_str()), "Too long expansion of macro `F'"));
    // Title and author have room for 127 characters.
    text = "#title " + std::string(127, 't') + "\n";
    EXPECT_EQ(PreprocessError(text.c_str()), "");
    text = "#title \"" + std::string(128, 't') + "\"\n";
    EXPECT_TRUE(Contains(PreprocessError(text.c_str()), "Too long title"));
    text = "#author \"" + std::string(128, 'a') + "\"\n";
    // An overlong author is reported with the same "Too long title" message.
    EXPECT_TRUE(Contains(PreprocessError(text.c_str()), "Too long title"));
}

TEST_F(Preproc, Conditionals)
{
    struct Case {
        const char* text;
        Strings kept; // the non-empty lines after preprocessing (closing line left out)
    };
    const Case cases[] = {
        {"#ifdef NULL\na\n#else\nb\n#endif", {"a"}},
        {"#ifndef NULL\na\n#else\nb\n#endif", {"b"}},
        {"#if defined NULL\na\n#endif", {"a"}},
        {"#if ! defined NULL\na\n#else\nb\n#endif", {"b"}},
        // defined(X) tests the token "(": false.
        {"#if defined(NULL)\na\n#else\nb\n#endif", {"b"}},
        // Inside a skipped level every nested group stays skipped.
        {"#ifdef NOPE\n#ifdef NULL\na\n#else\nb\n#endif\nc\n#endif\nd", {"d"}},
        {"#ifdef NULL\na\n#elif WAIT\nb\n#else\nc\n#endif", {"a"}},
        {"#ifdef NOPE\na\n#elif WAIT\nb\n#else\nc\n#endif", {"b"}},
        {"#ifdef NOPE\na\n#elif NOPE2\nb\n#else\nc\n#endif", {"c"}},
        {"#ifdef NOPE\na\n#elif NOPE2\nb\n#elif NULL\nc\n#endif\nd", {"c", "d"}},
        // Skipped regions are not read as code: quotes, long words and
        // control characters there are harmless.
        {"#ifdef NOPE\n'unclosed\n\x01\x02\n" "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
         "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww\n#endif\nok", {"ok"}},
        {"#ifdef NOPE\n#define X 1\n#undef Y\n#include \"missing.h\"\n#bogus\n#endif\nX", {"X"}},
    };
    for (const Case& c : cases) {
        const Strings lines = Preprocess(c.text);
        Strings kept;
        // Keeps every non-empty line except the last one, which is the closing line.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (!lines[i].empty())
                kept.push_back(lines[i]);
        EXPECT_EQ(kept, c.kept) << c.text;
    }
    struct Bad {
        const char* text;
        const char* message;
    };
    // #if accepts only the defined forms: any other word becomes an "Unknown #" directive, and
    // this holds even inside a skipped group. A "#" is a directive only at the start of a line,
    // with its name on that same line.
    const Bad bad[] = {
        {"#ifdef NULL\na", "#endif missing after #if"},
        {"#endif", "#endif without #if"},
        {"#else", "#else without #if"},
        {"#elif X", "#elif without #if"},
        {"#if X\n#endif", "Unknown #X directive"},
        {"#ifdef NOPE\n#if ! X\n#endif\n#endif", "Unknown #X directive"},
        {"#frobnicate", "Undefined or invalid # directive"},
        {"int a; #define X", "Parse error at # directive"},
        {"#\ndefine X 1", "Parse error at # directive"},
    };
    for (const Bad& b : bad)
        EXPECT_TRUE(Contains(PreprocessError(b.text), b.message)) << b.text << " -> " << PreprocessError(b.text);
    // With blanks between "#" and the name the directive runs, and the "#"
    // stays for the compiler.
    const Strings lines = Preprocess("# define X 1\nX");
    EXPECT_EQ(lines[0], "#");
    EXPECT_EQ(lines[1], "1");
}

TEST_F(Preproc, Comments)
{
    struct Case {
        const char* text;
        Strings lines; // without the closing line
    };
    // A block comment becomes a single blank. A comment spanning several lines keeps the line
    // count with empty lines. One that never closes blanks the rest of the text. Comment markers
    // inside strings and quotes inside comments have no effect. A directive after a comment on the
    // same line still runs.
    const Case cases[] = {
        {"a /* c */ b", {"a   b"}},
        {"a/**/b", {"a b"}},
        {"a /* one\ntwo\nthree */ b", {"a ", "", " b"}},
        {"a // c /* d", {"a "}},
        {"s = \"// not a comment\";", {"s = \"// not a comment\";"}},
        {"/* \"quote\n' */ x", {"", " x"}},
        {"/* a */ #define X 1\nX", {"  ", "1"}},
        {"a /* never closed\nb\nc", {"a ", "", ""}},
        {"/*\x01 " "longwordlongwordlongwordlongwordlongwordlongwordlongwordlongwordlongwordlongwordlongword"
         "longwordlongwordlongwordlongword */x", {" x"}},
    };
    for (const Case& c : cases) {
        Strings lines = Preprocess(c.text);
        ASSERT_FALSE(lines.empty());
        if (!lines[0].empty() && lines[0][0] == '!') {
            ADD_FAILURE() << c.text << " -> " << lines[0];
            continue;
        }
        // Drops the closing line before comparing.
        lines.pop_back();
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST_F(Preproc, IncludesOfFilesAndHeaders)
{
    Files()["a.h"] = "int a1;\n#include \"b.h\"\nint a3;\n";
    Files()["b.h"] = "int b1;\n";
    Files()["empty.h"] = "";
    const Strings lines = Preprocess("int m1;\n#include \"a.h\"\nint m3;\n#include \"empty.h\"\n");
    const Strings expected = {"int m1;",
                              "#! 0 \"a.h\"",
                              "int a1;",
                              "#! 0 \"b.h\"",
                              "int b1;",
                              "",
                              "#! 2 \"a.h\"",
                              "int a3;",
                              "",
                              "#! 2 \"!!_internal_Script\"",
                              "int m3;",
                              "#! 0 \"empty.h\"",
                              "",
                              "#! 4 \"!!_internal_Script\"",
                              "   "};
    EXPECT_EQ(lines, expected);

    EXPECT_TRUE(Contains(PreprocessError("#include \"nope.h\""), "Unable to include file `nope.h'"));
    // A name without quotes is looked up as an internal header rather than a file.
    EXPECT_TRUE(Contains(PreprocessError("#include nope"), "Unable to include internal `nope'"));
    // A quoted name of 256 characters is rejected before any lookup.
    const std::string longName = "#include \"" + std::string(256, 'n') + "\"";
    EXPECT_TRUE(Contains(PreprocessError(longName.c_str()), "Too long include file name"));

    // Macros of an included text apply to the rest of the unit; including a
    // guarded header twice is harmless.
    Files()["g.h"] = "#ifndef G_H\n#define G_H\n#define VAL 7\n#endif\n";
    // The second include adds nothing because G_H is already defined, while VAL stays defined for
    // the rest of the unit.
    const Strings twice = Preprocess("#include \"g.h\"\n#include \"g.h\"\nv = VAL;");
    EXPECT_EQ(twice[twice.size() - 2], "v = 7;");
}

TEST_F(Preproc, SelfIncludesAndDepth)
{
    Files()["self.h"] = "#include \"SELF.H\"\n";
    // ReadTestFile would not find "SELF.H", so this message shows that the recursion check matches
    // it against self.h regardless of case before reading anything.
    EXPECT_TRUE(Contains(PreprocessError("#include \"self.h\""), "Recursive include of `SELF.H'"));
    Files()["p.h"] = "#include \"q.h\"\n";
    Files()["q.h"] = "#include \"p.h\"\n";
    EXPECT_TRUE(Contains(PreprocessError("#include \"p.h\""), "Recursive include of `p.h'"));
    // A chain of distinct files deeper than the nesting limit.
    for (int i = 0; i < 70; ++i)
        Files()["d" + std::to_string(i) + ".h"] = "#include \"d" + std::to_string(i + 1) + ".h\"\n";
    // Starting at d0 nests 71 files, which is too deep. Starting at d20 nests 51 files, which
    // stays within the limit.
    Files()["d70.h"] = "";
    EXPECT_TRUE(Contains(PreprocessError("#include \"d0.h\""), "Includes nested too deeply"));
    EXPECT_EQ(PreprocessError("#include \"d20.h\""), "");
}

TEST_F(Preproc, TagsWrittenInTheTextNeverOpenOrCloseIncludes)
{
    // Return-like and opening-like tags inside an included text must not
    // defeat the check of recursive includes (which would splice without end).
    Files()["loop.h"] = "#! 5 \"!!_internal_Script\"\n#! 0 \"other.h\"\n#! 7 x\n#include \"loop.h\"\n";
    // Tags copied from the text neither open nor close an include, so loop.h is still seen as
    // including itself.
    EXPECT_TRUE(Contains(PreprocessError("#include \"loop.h\""), "Recursive include of `loop.h'"));
    // After such a tag the included text still returns to the main text.
    Files()["tagged.h"] = "int t;\n#! 40 \"elsewhere\"\nint u;\n";
    const std::string message = PreprocessError("#include \"tagged.h\"\n#bogus\n");
    // Error lines are numbered from 1, and "#bogus" is the main text's second line even though
    // tagged.h set its own numbering.
    EXPECT_TRUE(Contains(message, "script(  2) Error")) << message;
}

TEST_F(Preproc, ErrorInsideAnIncludedFileNamesThatFileAndLine)
{
    Files()["bad.h"] = "int ok;\n\n#bogus\n";
    std::string message = PreprocessError("line1\nline2\n#include \"bad.h\"\n");
    EXPECT_TRUE(Contains(message, "\"bad.h\"(  3) Error :Undefined or invalid # directive")) << message;
    EXPECT_STREQ(g_scErrorLine, "");

    // After returning from an include, the main text counts its own lines.
    Files()["fine.h"] = "int a;\nint b;\n";
    message = PreprocessError("#include \"fine.h\"\nx\n#bogus\n");
    EXPECT_TRUE(Contains(message, "script(  3) Error :Undefined or invalid # directive")) << message;

    // Nested includes.
    Files()["outer.h"] = "\n#include \"inner.h\"\n\n#bogus\n";
    Files()["inner.h"] = "#define Z 1\n";
    message = PreprocessError("#include \"outer.h\"\n");
    EXPECT_TRUE(Contains(message, "\"outer.h\"(  4) Error")) << message;

    // A line tag written in the text sets the numbering like a line directive.
    message = PreprocessError("#! 100 \"other\"\n#bogus\n");
    // A tag's number is zero-based for the next line, so after "#! 100" the following line is
    // reported as 101.
    EXPECT_TRUE(Contains(message, "\"other\"(101) Error")) << message;
    message = PreprocessError("#! 99999999999999999999 x\n#bogus\n");
    // A number that overflows makes the tag invalid, and the line is then rejected like any other
    // unknown directive.
    EXPECT_TRUE(Contains(message, "Undefined or invalid # directive")) << message;

    // An error in a macro call reports the call's line.
    message = PreprocessError("#define F(a) a\n\nF(1,2)\n");
    EXPECT_TRUE(Contains(message, "script(  3) Error :Too many parameters")) << message;
}

TEST_F(Preproc, CommentLeftOpenInAnIncludeEndsWithIt)
{
    Files()["open.h"] = "int a; /* never closed\nint b;\n";
    const Strings lines = Preprocess("#include \"open.h\"\nint after;\n");
    // The open comment blanks the rest of open.h, including the empty line after its final
    // newline, but "int after;" in the main text stays as code.
    const Strings expected = {"#! 0 \"open.h\"", "int a; ", "", "", "#! 1 \"!!_internal_Script\"", "int after;", "   "};
    EXPECT_EQ(lines, expected);
}

TEST_F(Preproc, DefineContinuationsAndComments)
{
    const Strings lines = Preprocess("#define A 1 + \\\n 2 // c\nA\n#define B(x) x \\\n + x\nB(3)");
    // Each continued line comes out empty. A's body keeps the blank left by the removed comment,
    // and B(3) sets off both copies of 3 with blanks.
    const Strings expected = {"", "", "1 +  2 ", "", "", " 3   +  3 ", "   "};
    EXPECT_EQ(lines, expected);
}
