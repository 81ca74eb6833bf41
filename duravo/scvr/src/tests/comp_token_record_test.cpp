// The compiler takes the tokens the preprocessor read from the record instead
// of reading the text again. Whatever the preprocessor changes on a line
// after reading from it (a macro replaced, a comment or directive cut off, an
// included text spliced in), the image, the error message and its line are
// those of a compilation that reads the whole text again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc_test_util.h"
#include "duravo/scvr/src/comp_lex.h"

namespace {

struct Result {
    bool ok;
    std::vector<uint8_t> bytes;
    std::string error;
    std::string line;
};

Result Compile(const std::string& text, bool record)
{
    scpUseTokenRecord(record);
    Result r;
    g_scErrorLine[0] = 0;
    r.ok = ccCompileToBytes(text.c_str(), r.bytes);
    scpUseTokenRecord(true);
    if (!r.ok) {
        r.error = g_scErrorMsg;
        r.line = g_scErrorLine;
    }
    return r;
}

TEST(TokenRecord, CompilesAsReadingTheTextAgain)
{
    cctest::InitCompiler();
    scAdd_Internal_Header("record_test", "int fromHeader = 5;\n#define H(x) (x + fromHeader)\n");
    const char* const kTexts[] = {
        // A macro glued to punctuation: the replacement makes new operators.
        "#define NEG -1\nint f(int a) { return a -NEG; }\nexport f;\n",
        "#define MINUS -\nint f(int a) { return a MINUS-1; }\nexport f;\n",
        "#define EQ =\nint g; int f(int a) { g EQ= a; return g; }\nexport f;\n",
        "#define PLUS +\nint f(int a) { int b = a; b PLUS= 2; return b PLUS+a; }\nexport f;\n",
        "#define ADD(a, b) ((a) + (b))\nint f(int p) { return ADD(p, true) * ADD(2,\n3); }\nexport f;\n",
        "#define ADD(a, b) ((a) + (b))\nint f(int p) { return ADD(p, NULL == 0) +ADD(1,2)-ADD(3,4); }\nexport f;\n",
        // Comments and directives cut lines after tokens were read from them.
        "int a = 1; // a comment\nint b = 2; /* on one line */ int c = a/*x*/+b;\nint f() { return c; }\nexport f;\n",
        "int a = 1; /* over\nlines */ int b = 2;\nint f() { return a + b; }\nexport f;\n",
        "int a = 3 //x\n+ 4;\nint f() { return a; }\nexport f;\n",
        "int a = 1;\n# define SP 2\n#define E\nint f() { return SP + E a; }\nexport f;\n",
        "#ifdef NOPE\nint a = \"x;\n#else\nint a = 1;\n#endif\n#if !defined NOPE\nint b = 2;\n#endif\nint f() { return a + b; }\n"
        "export f;\n",
        "#define ONE 1\nint a = ONE;\n#undef ONE\n#define ONE 11\nint f() { return a + ONE; }\nexport f;\n",
        // Included texts and line tags move and renumber the lines.
        "int a = 1;\n#include record_test\nint f() { return H(a); }\nexport f;\n",
        "#! 10 \"other.h\"\nint j = 6;\n#! 3 \"!!_internal_Script\"\nint f() { return j; }\nexport f;\n",
        // Strings whose escapes read differently in the two passes.
        "char* s = \"a\\tb\\\"c\\n\" \"more\";\nchar* t = \"multi\\\nline\";\nint f() { return 'a' + '\\n'; }\nexport f;\n",
        // Errors: the message and the line are those of before.
        "#define ADD(a, b) ((a) + (b))\nint f(int p) { return ADD(p; }\n",
        "#define M -\nint f(int a) { return a M-- 1 +; }\n",
        "int a = 1; /* never closed\nint b = 2;\n",
        "int a = 1;\n#include \"missing.h\"\n",
        "int s = \"unterminated\n;\n",
        "int a = 1;\nint b = a +* 2;\n",
        "#define X(a) a a\nint f() { return X(1 +) X(2); }\n",
    };
    for (const char* text : kTexts) {
        const Result with = Compile(text, true);
        const Result without = Compile(text, false);
        EXPECT_EQ(with.ok, without.ok) << text;
        EXPECT_EQ(with.bytes, without.bytes) << text;
        EXPECT_EQ(with.error, without.error) << text;
        EXPECT_EQ(with.line, without.line) << text;
    }
}

} // namespace
