// Expressions: evaluation tables run on the virtual CPU, folded at compile
// time and computed at run time alike (grouping, shifts, character escapes,
// casts, fixed point), identity operands that emit nothing, member access,
// indexing and dereference.
#include <gtest/gtest.h>

#include "cc_test_util.h"

using namespace cctest;

namespace {

// Each test here starts with a call to InitCompiler, so every Script it builds follows the same
// compiler set-up.
class CompilerExpressions : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// One row is checked twice: as a constant expression the compiler can fold, and, when given, as
// the same expression over parameters, which must be computed at run time.
struct IntCase {
    const char* folded;  // with constants only
    const char* runtime; // the same over the parameters a, b, c ("" none)
    // Arguments passed to the run-time form; parameters it does not use are given as 0.
    int a, b, c;
    // Both forms must return this same value.
    int expect;
};

TEST_F(CompilerExpressions, IntegerTableFoldedAndRun)
{
    // The rows pin down grouping: 8 / 4 / 2 gives 4, so it is 8 / (4 / 2), and 2 << 1 << 2 gives
    // 32, which is 2 << 4, while 8 - 4 - 2 gives 2, so minus groups to the left. 1 << 33 gives 2,
    // as 1 << 1. (fixed)-1.5 converts to -2 but (int)-2.9 gives -2, so fixed rounds down where
    // double drops the fraction. '\q' yields q itself. (int)(0 ? 1 : 2.5) * 10 gives 20 because
    // the cast takes 2.5 to 2 before the multiply.
    const IntCase cases[] = {
        {"8 / 4 / 2", "a / b / c", 8, 4, 2, 4},
        {"8 - 4 - 2", "a - b - c", 8, 4, 2, 2},
        {"2 << 1 << 2", "a << b << c", 2, 1, 2, 32},
        {"-7 / 2", "a / b", -7, 2, 0, -3},
        {"-7 % 2", "a % b", -7, 2, 0, -1},
        {"7 & 3 | 8 ^ 1", "a & b | c ^ 1", 7, 3, 8, 11},
        {"1 + 2 * 3", "a + b * c", 1, 2, 3, 7},
        {"1 < 2 == 1", "(a < b) == 1", 1, 2, 0, 1},
        {"0x1F + 010", "", 0, 0, 0, 39},
        {"4294967295", "", 0, 0, 0, -1},
        {"0xFFFFFFFF", "", 0, 0, 0, -1},
        {"99999999999", "", 0, 0, 0, -1},
        {"1 << 33", "a << b", 1, 33, 0, 2},
        {"-1 >> 28", "a >> b", -1, 28, 0, -1},
        {"(unsigned)-1 >> 28", "(unsigned)a >> b", -1, 28, 0, 15},
        {"(unsigned)-1 / 2", "(unsigned)a / b", -1, 2, 0, 0x7FFFFFFF},
        {"(unsigned)0x80000000 == -2147483648", "(unsigned)a == b", int(0x80000000u), int(0x80000000u), 0, 1},
        {"0x80000000 > 1", "a > b", int(0x80000000u), 1, 0, 0},
        {"-1 < 0", "a < b", -1, 0, 0, 1},
        {"2147483647 + 1", "a + b", 2147483647, 1, 0, int(0x80000000u)},
        {"!0 + !5", "!a + !b", 0, 5, 0, 1},
        {"~0", "~a", 0, 0, 0, -1},
        {"-(3)", "-a", 3, 0, 0, -3},
        {"3 > 2 && 2 > 1", "a > b && b > c", 3, 2, 1, 1},
        {"0 || 0", "a || b", 0, 0, 0, 0},
        {"0 || 7", "a || b", 0, 7, 0, 1},
        {"5 && 0", "a && b", 5, 0, 0, 0},
        {"(5, 6)", "(a, b)", 5, 6, 0, 6},
        {"1 ? 2 : 3", "a ? b : c", 1, 2, 3, 2},
        {"0 ? 2 : 3", "a ? b : c", 0, 2, 3, 3},
        {"'a'", "", 0, 0, 0, 97},
        {"'\\n'", "", 0, 0, 0, 10},
        {"'\\t'", "", 0, 0, 0, 9},
        {"'\\\\'", "", 0, 0, 0, 92},
        {"'\\101'", "", 0, 0, 0, 65},
        {"'\\377'", "", 0, 0, 0, -1},
        {"'\\q'", "", 0, 0, 0, 'q'},
        {"sizeof(double) + sizeof(int*) + sizeof(char)", "", 0, 0, 0, 13},
        {"(int)2.9", "(int)(a + 0.9)", 2, 0, 0, 2},
        {"(int)-2.9", "(int)(a - 0.9)", -2, 0, 0, -2},
        {"(int)(fixed)1.5", "(int)((fixed)a / (fixed)2)", 3, 0, 0, 1},
        {"(int)(fixed)-1.5", "(int)((fixed)a / (fixed)2)", -3, 0, 0, -2},
        {"(int)((fixed)1.5 * (fixed)2)", "(int)(((fixed)a / (fixed)2) * (fixed)b)", 3, 2, 0, 3},
        {"(int)(((fixed)7 / (fixed)2) * 10.0)", "", 0, 0, 0, 35},
        {"(int)((fixed)3 / (fixed)2 * (fixed)2)", "(int)((fixed)a / (fixed)b * (fixed)b)", 3, 2, 0, 0},
        {"(int)(1.5 * 4)", "(int)(1.5 * a)", 4, 0, 0, 6},
        // * / % group to the right: 7.0 / 2 * 2 is 7.0 / (2 * 2).
        {"(int)(7.0 / 2 * 2)", "(int)(a / 2.0 * 2)", 7, 0, 0, 1},
        {"3.0 == 3.0", "a == 3.0", 3, 0, 0, 1},
        {"2 > 1.5", "a > 1.5", 2, 0, 0, 1},
        {"(int)(0 ? 1 : 2.5) * 10", "", 0, 0, 0, 20},
    };
    // For every row, f holds the constant form, and r holds the run-time form when one is given.
    for (const IntCase& c : cases) {
        std::string text = std::string("int f() { return ") + c.folded + "; }\nexport f;\n";
        // An empty runtime string leaves r out, so only the folded result is checked.
        if (c.runtime[0])
            text += std::string("int r(int a, int b, int c) { return ") + c.runtime + "; }\nexport r;\n";
        Script s(text);
        // A row that fails to compile stops the test, and the message names its expression.
        ASSERT_TRUE(s.Ok()) << c.folded;
        EXPECT_EQ(s.Call("f"), c.expect) << c.folded;
        if (c.runtime[0]) {
            // r gets its operands as arguments, so nothing can be folded and the virtual CPU's own
            // arithmetic is checked.
            EXPECT_EQ(s.Call("r", c.a, c.b, c.c), c.expect) << c.runtime;
        }
    }
}

// Constant comparisons fold signed even with an unsigned operand; the same
// comparison on variables runs unsigned.
TEST_F(CompilerExpressions, ConstantComparisonsFoldSignedVariablesRunUnsigned)
{
    // folds is what the constant form returns and runs is what the variable form returns; the
    // table requires them to differ.
    struct Case {
        const char* folded;
        const char* runtime;
        int a, b;
        int folds, runs;
    };
    // (unsigned)0x80000000 > 1 folds as -2147483648 > 1, giving 0, but runs as 2147483648 > 1,
    // giving 1.
    const Case cases[] = {
        {"(unsigned)0x80000000 > 1", "(unsigned)a > b", int(0x80000000u), 1, 0, 1},
        {"(unsigned)0x80000000 >= 1", "(unsigned)a >= b", int(0x80000000u), 1, 0, 1},
        {"(unsigned)0x80000000 < 1", "(unsigned)a < b", int(0x80000000u), 1, 1, 0},
        {"(unsigned)0x80000000 <= 1", "(unsigned)a <= b", int(0x80000000u), 1, 1, 0},
        {"1 < (unsigned)0x80000000", "b < (unsigned)a", int(0x80000000u), 1, 0, 1},
        {"(unsigned)-1 > 1", "(unsigned)a > b", -1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("int f() { return ") + c.folded + "; }\nexport f;\n" +
                                 "int r(int a, int b) { return " + c.runtime + "; }\nexport r;\n";
        // f and r come from one source, so both are compiled together.
        Script s(text);
        ASSERT_TRUE(s.Ok()) << c.folded;
        EXPECT_EQ(s.Call("f"), c.folds) << c.folded;
        EXPECT_EQ(s.Call("r", c.a, c.b), c.runs) << c.runtime;
    }
}

// g(0) gives 25 only if 2.5 survives the conditional, and h(0) gives 0.5 * 4 = 2 only if the int
// arm meets the fixed arm as fixed.
TEST_F(CompilerExpressions, ConditionalArmsMeetInOneType)
{
    // c ? 1 : 2.5 is a double on both paths.
    Script s("double f(int c) { return c ? 1 : 2.5; }\n"
             "int g(int c) { double d = c ? 1 : 2.5; return (int)(d * 10); }\n"
             "int h(int c) { fixed x = c ? 2 : (fixed)0.5; return (int)(x * 4); }\n"
             "export f; export g; export h;");
    ASSERT_TRUE(s.Ok());
    EXPECT_DOUBLE_EQ(s.CallDouble("f", 1), 1.0);
    EXPECT_DOUBLE_EQ(s.CallDouble("f", 0), 2.5);
    EXPECT_EQ(s.Call("g", 1), 10);
    EXPECT_EQ(s.Call("g", 0), 25);
    EXPECT_EQ(s.Call("h", 1), 8);
    EXPECT_EQ(s.Call("h", 0), 2);
}

TEST_F(CompilerExpressions, FloatingAndFixedArithmetic)
{
    // fl(3) is 3 / 4 = 0.75 kept through float and double, times 1000, giving 750. mix stores 2.5
    // * 3 = 7.5 as 7, then 7 + 0.5 as 7 again. chars stores 70000 in a short as 70000 - 65536 =
    // 4464.
    Script s("double d(double x, int n) { return x * n + 0.25; }\n"
             "int fx(int a) { fixed f = a; f = f * 1.5; f = f / 2; f += 1; return (int)(f * 100); }\n"
             "int fl(int a) { float f = a; f = f / 4; double d = f; return (int)(d * 1000); }\n"
             "int mix() { int i = 10; double x = 2.5; i = x * 3; i += 0.5; return i; }\n"
             "int chars() { char c = 200; short s = 70000; int t = c + s; return t; }\n"
             "export d; export fx; export fl; export mix; export chars;");
    ASSERT_TRUE(s.Ok());
    EXPECT_DOUBLE_EQ(s.CallDouble("d", 1.5, 3), 4.75);
    EXPECT_EQ(s.Call("fx", 4), 400);  // 4 * 1.5 / 2 + 1 = 4
    EXPECT_EQ(s.Call("fl", 3), 750);
    EXPECT_EQ(s.Call("mix"), 7);      // an int destination takes converted values
    EXPECT_EQ(s.Call("chars"), 200 + 4464); // bytes and 16-bit words widen unsigned
}

TEST_F(CompilerExpressions, PointersArraysAndMembers)
{
    // In ptr, p + 2 moves from g[1] to g[3], one int per step, so the result is 7 * 10 + 9 = 79.
    // incs gives x = 7, y = 5 and z = 7.
    Script s("int g[5];\n"
             "struct Pt { char tag; int x; int y; };\n"
             "Pt pts[3];\n"
             "int arr(int i) { int a[4]; a[0] = 10; a[1] = 20; a[2] = 30; a[3] = 40; return a[i] + a[2]; }\n"
             "int glob(int i) { g[i] = i * 3; g[4] = 1; return g[i] + g[4]; }\n"
             "int ptr() { int* p = &g[1]; *p = 7; p = p + 2; *p = 9; return g[1] * 10 + g[3]; }\n"
             "int member(int i) { Pt* p = &pts[i]; p->x = 5; pts[i].y = 6; return pts[i].x * 10 + p->y; }\n"
             "int chars() { char s[8] = \"abc\"; s[1] = 'z'; return s[0] * 1000 + s[1]; }\n"
             "int str() { char* t = \"hello\"; return t[1]; }\n"
             "int twod(int i, int j) { int m[3][4]; m[i][j] = 42; m[2][3] = 1; return m[i][j] + m[2][3]; }\n"
             "int incs() { int x = 5; int y = x++; int z = ++x; return x * 100 + y * 10 + z - 7; }\n"
             "export arr; export glob; export ptr; export member; export chars; export str; export twod; export incs;");
    ASSERT_TRUE(s.Ok());
    // a[1] + a[2] is 20 + 30.
    EXPECT_EQ(s.Call("arr", 1), 50);
    EXPECT_EQ(s.Call("arr", 3), 70);
    EXPECT_EQ(s.Call("glob", 2), 7);
    EXPECT_EQ(s.Call("ptr"), 79);
    // 5 * 10 + 6 = 56.
    EXPECT_EQ(s.Call("member", 2), 56);
    EXPECT_EQ(s.Call("chars"), 97 * 1000 + 'z');
    EXPECT_EQ(s.Call("str"), 'e');
    EXPECT_EQ(s.Call("twod", 1, 2), 43);
    EXPECT_EQ(s.Call("incs"), 700 + 50 + 7 - 7);
}

TEST_F(CompilerExpressions, IdentityOperandsEmitNothing)
{
    // The baseline keeps the empty statement, so a dropped identity statement leaves code
    // identical to it.
    const std::string plain = CodeOf(Bytes("int f() { int x; x = 3; ; return x; }"));
    // (The lexer has no "|=", "^=" or "&=" tokens.)
    for (const char* stmt : {"x += 0", "x -= 0", "x *= 1", "x /= 1", "x <<= 0", "x >>= 0"}) {
        const std::string code = CodeOf(Bytes(std::string("int f() { int x; x = 3; ") + stmt + "; return x; }"));
        EXPECT_EQ(code, plain) << stmt;
    }
    // x %= 1 makes x 0 and x -= 1 changes it, so neither may be dropped.
    for (const char* stmt : {"x %= 1", "x -= 1"}) {
        const std::string code = CodeOf(Bytes(std::string("int f() { int x; x = 3; ") + stmt + "; return x; }"));
        EXPECT_NE(code, plain) << stmt;
    }
    const std::string copy = CodeOf(Bytes("int f(int x) { int y; y = x; return y; }"));
    // Each expression is checked by searching its listing for arithmetic opcode text; finding none
    // means the operator was dropped.
    for (const char* e : {"x & -1", "x | 0", "x % 2147483647", "x * 1", "x + 0", "x - 0", "x / 1"}) {
        const std::string code = CodeOf(Bytes(std::string("int f(int x) { int y; y = ") + e + "; return y; }"));
        // Only the load of x into a register differs from a plain copy.
        EXPECT_EQ(code.find("ADD r2") == std::string::npos && code.find("MUL") == std::string::npos &&
                      code.find("AND") == std::string::npos && code.find("OR r") == std::string::npos &&
                      code.find("MOD") == std::string::npos && code.find("DIV") == std::string::npos &&
                      code.find("SUB r2") == std::string::npos,
                  true)
            << e << "\n"
            << code;
    }
    // A comparison with zero must still emit its compare; it is not an identity.
    EXPECT_NE(CodeOf(Bytes("int f(int x) { return x == 0; }")).find("CMPE"), std::string::npos);
}

TEST_F(CompilerExpressions, FoldingGivesOneAdd)
{
    // 1 + 2 folds to 3 and + 0 drops out, leaving 3 + x + y.
    const std::string code = CodeOf(Bytes("int f(int x, int y) { return 1 + 2 + x + 0 + y; }"));
    size_t adds = 0;
    // Every search resumes one character past the previous match, so each ADD is counted once.
    for (size_t at = code.find("ADD r"); at != std::string::npos; at = code.find("ADD r", at + 1))
        ++adds;
    EXPECT_EQ(adds, 2u) << code; // 3 + x, then + y
}

TEST_F(CompilerExpressions, TypeofAndSizeofOfExpressions)
{
    // sizeof(bump()) is 4 and calls ends at 1, so f returns 41.
    Script s("int calls;\nint bump() { calls = calls + 1; return 4; }\n"
             "int f() { calls = 0; int n = sizeof(bump()); return n * 10 + calls; }\n"
             "int g() { char* t = typeof(int*[3]); return t[0]; }\n"
             "int h() { double d; char* t = typeof(d); return t[0]; }\n"
             "export f; export g; export h;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f"), 41); // the operand's code runs
    // typeof gives a string; only its first character is checked.
    EXPECT_EQ(s.Call("g"), 'i');
    EXPECT_EQ(s.Call("h"), 'd');
}

TEST_F(CompilerExpressions, FunctionResultsSurviveNestedCalls)
{
    Script s("int sq(int x) { return x * x; }\n"
             "int f(int a) { return a + sq(a + 1) * 2 + sq(sq(2)); }\n"
             "double dd(double x) { return x / 2; }\n"
             "double g(double x) { return x + dd(x) + dd(dd(x)); }\n"
             "export f; export g;");
    ASSERT_TRUE(s.Ok());
    // sq(4) * 2 = 32 and sq(sq(2)) = sq(4) = 16.
    EXPECT_EQ(s.Call("f", 3), 3 + 32 + 16);
    // dd(8) = 4 and dd(dd(8)) = 2.
    EXPECT_DOUBLE_EQ(s.CallDouble("g", 8.0), 8 + 4 + 2);
}

// A cast binds to its operand, and a cast to int gives a plain int whatever
// the source (a pointer too): what follows the cast is integer arithmetic.
// Each case runs on both forms of the virtual CPU.
TEST_F(CompilerExpressions, CastsThenOperators)
{
    struct Case {
        const char* expr;
        int expect;
    };
    // setup maps key 1 to 7 and sets p = q = 12, f = 2.75, d = -1.5, c = 'a', i = 7, k = 1, n = 3.
    // (int)(q + 1) is 16 because q + 1 moves one int, while (char*)q + 1 is 13. (int)f is 2, so
    // (int)f - 3 is -1. (float)i / 2 is 3.5, which is above 3.4.
    const Case cases[] = {
        {"(int)h.get(k) * n", 21},     {"(int)h.get(k) / 2", 3},    {"(int)h.get(k) % 4", 3},
        {"(int)h.get(k) - n", 4},      {"(int)h.get(k) + n", 10},   {"(int)h.get(k) == 7", 1},
        {"(int)p * 2", 24},            {"(int)p / 5", 2},           {"(int)p - 2", 10},
        {"(int)q + 1", 13},            {"(int)q - 1", 11},          {"(int)q > 11", 1},
        {"(int)(q + 1)", 16},          {"(int)((char*)q + 1)", 13}, {"(unsigned)q / 4", 3},
        {"(int)arr - (int)&arr[0]", 0}, {"((int)&arr[3] - (int)arr) / 4", 3},
        {"(int)f * 2", 4},             {"(int)f / 2", 1},           {"(int)f - 3", -1},
        {"(int)f + n", 5},             {"(int)f == 2", 1},          {"(int)-f", -2},
        {"(int)d * n", -3},            {"(int)c * 3", 291},         {"(int)i * n", 21},
        {"(int)(((float)i / 2) * 10)", 35}, {"(int)(((double)i / 4) * 100)", 175},
        {"(float)i / 2 > 3.4", 1},     {"(double)n * 0.5 < 1.5", 0},
    };
    // The cases read globals that only setup assigns, so none of them can be folded.
    std::string text = "#include stdlib\n"
                       "hashInt h; void* p; int* q; int arr[4]; float f; double d; char c; int i; int k; int n;\n"
                       "int setup() { h.add(1, (void*)7); p = (void*)12; q = (int*)12; f = 2.75; d = -1.5; c = 'a';\n"
                       "  i = 7; k = 1; n = 3; return 0; }\nexport setup;\n";
    // Case number n becomes an exported function named c followed by n.
    for (size_t c = 0; c < std::size(cases); ++c)
        text += "int c" + std::to_string(c) + "() { return " + cases[c].expr + "; }\nexport c" + std::to_string(c) +
                ";\n";
    Script s(text);
    ASSERT_TRUE(s.Ok());
    // setup must run before any case, since every expected value depends on the globals it
    // assigns.
    s.Call("setup");
    // Every case runs once with the fast form off and once with it on.
    for (const bool fast : {false, true}) {
        // The previous setting is kept so that the restore below returns the virtual CPU to its
        // former form.
        const bool old = vcpu_SetFastForm(fast);
        for (size_t c = 0; c < std::size(cases); ++c)
            EXPECT_EQ(s.Call(("c" + std::to_string(c)).c_str()), cases[c].expect)
                << cases[c].expr << (fast ? " (decoded form)" : " (plain form)");
        // Restoring the setting keeps later tests on the form they expect.
        vcpu_SetFastForm(old);
    }
}

} // namespace
