// Classes, operators, overloads, defaults, variable argument lists, structs
// by value, and the standard classes string and vector, run on the virtual
// CPU.
#include <gtest/gtest.h>

#include "cc_test_util.h"

using namespace cctest;

namespace {

// Each test below gets a fresh instance of this fixture, so InitCompiler runs before every script
// in the file is compiled.
class CompilerClasses : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// The sizes and offsets below come out of the layout rules the compiler applies, read back with
// sizeof and address differences.
TEST_F(CompilerClasses, StructLayouts)
{
    // Members reach int offsets through padding: in A, c sits at 0, i at 4 and d at 8, so A is 16.
    // In D, the 9 used bytes are padded to 12. E gets no padding, so it is 5. In class G, the
    // private y still takes space between x and z.
    Script s("struct A { char c; int i; double d; };\n"
             "struct B { int i; char c; };\n"
             "struct C { char a; char b; short s; };\n"
             "struct D { double d; char c; };\n"
             "struct E { char c; fixed f; };\n"
             "struct F { char c; A inner; int after; };\n"
             "class G { int x; private: int y; public: int z; int off() { int a = &z; int b = &x; return a - b; } };\n"
             "int a() { return sizeof(A); } int b() { return sizeof(B); } int c() { return sizeof(C); }\n"
             "int d() { return sizeof(D); } int e() { return sizeof(E); } int f() { return sizeof(F); }\n"
             "int offs() { A v; int d = &v.d; int i = &v.i; int b = &v; return (d - b) * 100 + i - b; }\n"
             "int g() { G v; return v.off(); }\n"
             "export a; export b; export c; export d; export e; export f; export offs; export g;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("a"), 16);
    EXPECT_EQ(s.Call("b"), 8);
    EXPECT_EQ(s.Call("c"), 4);
    EXPECT_EQ(s.Call("d"), 12);
    EXPECT_EQ(s.Call("e"), 5);
    // F is c, 3 bytes of padding so the nested A starts at offset 4, then A's 16 bytes, then the
    // int `after`.
    EXPECT_EQ(s.Call("f"), 1 + 3 + 16 + 4);
    // offs returns (offset of d) * 100 + (offset of i), so 8 * 100 + 4 = 804.
    EXPECT_EQ(s.Call("offs"), 804);
    // z sits at 8 because the private y between x and z keeps its slot.
    EXPECT_EQ(s.Call("g"), 8);
}

TEST_F(CompilerClasses, MembersConstructorsDestructorsAndThis)
{
    // Each destructor folds its counter into log as one decimal digit (log * 10 + n). This makes
    // the order in which destructors run visible in the result.
    Script s("int log;\n"
             "class Counter {\n"
             "public:\n"
             "  int n; int step;\n"
             "  Counter() { n = 0; step = 1; }\n"
             "  Counter(int s) { n = 0; step = s; }\n"
             "  ~Counter() { log = log * 10 + n; }\n"
             "  void tick() { n = n + step; }\n"
             "  int twice();\n"
             "  Counter* self() { return this; }\n"
             "};\n"
             "int Counter::twice() { tick(); this->tick(); return n; }\n"
             "int f() { log = 0; { Counter a; Counter b(3); a.tick(); b.twice(); b.self()->tick(); } return log; }\n"
             "int g() { log = 0; Counter c(2); c.tick(); return c.twice(); }\n"
             "int afterG() { return log; }\n"
             "export f; export g; export afterG;");
    ASSERT_TRUE(s.Ok());
    // In f, a ends with n = 1. b has step 3: twice() brings it to 6, and self()->tick() brings it
    // to 9. At the block end, b is destroyed first (log = 9), then a (log = 9 * 10 + 1 = 91).
    EXPECT_EQ(s.Call("f"), 91); // b (9) is destroyed first, then a (1)
    // c has step 2: tick gives 2, and twice gives 4 then 6. That 6 is the return value.
    EXPECT_EQ(s.Call("g"), 6);
    // log was reset to 0 inside g, and c's destructor then set it to 0 * 10 + 6.
    EXPECT_EQ(s.Call("afterG"), 6); // the destructor ran at the return
}

TEST_F(CompilerClasses, OperatorMembersAndOverloads)
{
    // V defines operators as members. The free functions pick, pd and pf test overload choice by
    // argument type: int against char*, int against float, and a float parameter given a double
    // literal.
    Script s("struct V { int x; int y;\n"
             "  V() { x = 0; y = 0; }\n"
             "  V(int a, int b) { x = a; y = b; }\n"
             "  V(V& o) { x = o.x; y = o.y; }\n"
             "  V operator+(V& o) { V r(x + o.x, y + o.y); return r; }\n"
             "  V operator-() { V r(-x, -y); return r; }\n"
             "  int operator==(V& o) { return x == o.x && y == o.y; }\n"
             "  void operator+=(int k) { x = x + k; y = y + k; }\n"
             "  int operator[](int i) { if (i) return y; return x; }\n"
             "  int operator()(int a, int b) { return x * a + y * b; }\n"
             "  int operator!() { return x == 0 && y == 0; }\n"
             "  V& operator++() { x++; return *this; }\n"
             "};\n"
             "int pick(int a) { return 1; } int pick(char* s) { return 3; }\n"
             "int pd(int a) { return 1; } int pd(float a) { return 2; }\n"
             "int pf(float f) { return (int)(f * 2); }\n"
             "int f() { V a(1, 2); V b(10, 20); V c = a + b; c += 1; return c[0] * 100 + c[1]; }\n"
             "int g() { V a(3, 4); V n = -a; return n(10, 1); }\n"
             "int h() { V a(1, 2); V b(1, 2); V z; return (a == b) * 100 + !z * 10 + !a; }\n"
             "int inc() { V a(1, 1); ++a; ++a; return a.x; }\n"
             "int over() { return pick(1) * 100 + pd(2.5) * 10 + pick(\"x\"); }\n"
             "int flt() { return pf(1.5); }\n"
             "export f; export g; export h; export inc; export over; export flt;");
    ASSERT_TRUE(s.Ok());
    // (1,2) + (10,20) is (11,22). After += 1 it is (12,23), and indexing gives 12 * 100 + 23.
    EXPECT_EQ(s.Call("f"), 12 * 100 + 23);
    // The negation is (-3,-4). Then operator()(10, 1) gives -3 * 10 + -4 * 1 = -34.
    EXPECT_EQ(s.Call("g"), -34);
    // a == b adds 100, and !z on the default (0,0) adds 10. !a is 0 because a is (1,2).
    EXPECT_EQ(s.Call("h"), 110);
    EXPECT_EQ(s.Call("inc"), 3);
    // pick(1) picks the int version (1), pd(2.5) picks the float version (2), and pick("x") picks
    // the char* version (3), giving 123.
    EXPECT_EQ(s.Call("over"), 123);
    // 1.5 * 2 is 3.0, and the cast truncates it to 3.
    EXPECT_EQ(s.Call("flt"), 3);
}

TEST_F(CompilerClasses, DefaultsVarargsAndStructsByValue)
{
    // sum reads its variable arguments by indexing upward from the address of n. p[1] to p[n] are
    // the values after n, so sum(3, 10, 20, 30) adds 10 + 20 + 30.
    Script s("int g(int a, int b = 2, int c = 30) { return a * 100 + b * 10 + c; }\n"
             "int sum(int n, ...) { int* p = &n; int t = 0; int i; for (i = 1; i <= n; i++) t = t + p[i]; return t; }\n"
             "struct Big { int a; int b; int c; };\n"
             "int take(Big v, int k) { v.a = 0; return v.b * k + v.c; }\n"
             "Big make(int x) { Big r; r.a = x; r.b = x + 1; r.c = x + 2; return r; }\n"
             "int f() { return g(1) + g(1, 5) + g(1, 5, 7); }\n"
             "int h() { return sum(3, 10, 20, 30); }\n"
             "int k() { Big v; v.a = 1; v.b = 2; v.c = 3; int r = take(v, 10); return r * 10 + v.a; }\n"
             "int m() { Big v = make(5); return v.a * 100 + v.b * 10 + v.c + make(1).c; }\n"
             "export f; export h; export k; export m;");
    ASSERT_TRUE(s.Ok());
    // The missing arguments take the defaults b = 2 and c = 30: 150, then 180 with b = 5, then 157
    // with all three given.
    EXPECT_EQ(s.Call("f"), 150 + 180 + 157);
    EXPECT_EQ(s.Call("h"), 60);
    // take changes only its copy, so it returns 2 * 10 + 3 = 23 while the caller's v.a stays 1,
    // giving 231.
    EXPECT_EQ(s.Call("k"), 231);
    // make(5) gives (5,6,7), read as 5 * 100 + 6 * 10 + 7. A member of a temporary result is also
    // readable: make(1).c is 3.
    EXPECT_EQ(s.Call("m"), 500 + 60 + 7 + 3);
}

TEST_F(CompilerClasses, StandardString)
{
    // Each function exercises one part of the standard string: concatenation with text and ints,
    // sub, comparisons, copies on return and by value, replace, find, toInt and +=.
    Script s("#include stdlib\n"
             "string global = \"glob\";\n"
             "string make(int n) { string r = \"x\"; r = r + n; return r; }\n"
             "string copyOfLocal() { string local = \"local text\"; return local; }\n"
             "int len(string& t) { return t.length(); }\n"
             "int byValue(string t) { t += \"!\"; return t.length(); }\n"
             "int f() { string a = \"hello\"; string b(\" world\"); string c = a + b; return c.length(); }\n"
             "int g() { string a = \"abcdef\"; string s = a.sub(2, 10); return s.length() * 100 + s[0]; }\n"
             "int h() { string a = \"abc\"; string b = \"abc\"; string c = \"abd\"; return (a == b) * 100 + (a < c) * 10 + (a == \"abc\"); }\n"
             "int i() { string t = copyOfLocal(); return t.length() + len(t) + len(\"four\"); }\n"
             "int j() { string t = \"aXbXc\"; int n = t.replace(\"X\", \"-\", true); return n * 100 + t.find(\"c\"); }\n"
             "int k() { string t = \"0x1F\"; return t.toInt() + global.length(); }\n"
             "int l() { string t = \"ab\"; int r = byValue(t); return r * 10 + t.length(); }\n"
             "int m() { string t = make(42); return t.toInt() + t.length(); }\n"
             "int n() { string a = \"a\"; int k; for (k = 0; k < 5; k++) a += a; return a.length(); }\n"
             "int o() { string t = 5; t = t + \"5\"; return t.toInt(); }\n"
             "export f; export g; export h; export i; export j; export k; export l; export m; export n; export o;");
    ASSERT_TRUE(s.Ok());
    // This counts arena bytes before the calls. The check at the end proves every string built and
    // copied by the calls was released exactly once.
    const uint64_t liveBefore = scArenaLiveBytes();
    EXPECT_EQ(s.Call("f"), 11);
    // sub(2, 10) on "abcdef" stops at the end, giving "cdef": length 4, and its first char is 'c'.
    EXPECT_EQ(s.Call("g"), 400 + 'c');
    EXPECT_EQ(s.Call("h"), 111);
    // Both the returned copy and the literal "four" bind to the string& parameter of len. "local
    // text" is 10 characters.
    EXPECT_EQ(s.Call("i"), 10 + 10 + 4);
    // replace with true changes both X's and returns 2. "a-b-c" has 'c' at index 4.
    EXPECT_EQ(s.Call("j"), 204);
    // "0x1F" reads as 31, and the global "glob" adds its length of 4.
    EXPECT_EQ(s.Call("k"), 31 + 4);
    // byValue appends to a copy (length 3), while the caller's "ab" keeps length 2: 3 * 10 + 2 =
    // 32.
    EXPECT_EQ(s.Call("l"), 32);
    EXPECT_EQ(s.Call("m"), 0 + 3); // "x42" reads as no number
    // Doubling a one-character string five times gives 2, 4, 8, 16, then 32.
    EXPECT_EQ(s.Call("n"), 32);
    // Initialising from the int 5 gives "5", and appending "5" gives "55".
    EXPECT_EQ(s.Call("o"), 55);
    // Every text made by those calls was freed again (no double free, no
    // leak): the arena holds what it held before.
    EXPECT_EQ(scArenaLiveBytes(), liveBefore);
}

TEST_F(CompilerClasses, TemporariesOnOnePathOnly)
{
    // Temporaries made in a conditional arm or in the right operand of &&
    // and || are destroyed on their own path, and every text made is freed.
    Script s("#include stdlib\n"
             "int cond(int c) { string s = \"abc\"; return c ? s.length() : (s + s).length(); }\n"
             "int logic(int c) { string s = \"abc\"; return c && (s + \"x\").length() == 4; }\n"
             "int either(int c) { string s = \"ab\"; return c || (s + s + s).length() == 6; }\n"
             "int loop() { string acc; int i; for (i = 0; i < 5; i++) { string p = \"ab\"; acc += p + \"\"; } return acc.length(); }\n"
             "int inIf(int c) { string s = \"abc\"; if ((s + s).length() == 6 && c) return 1; return 2; }\n"
             "export cond; export logic; export either; export loop; export inIf;");
    ASSERT_TRUE(s.Ok());
    const uint64_t live = scArenaLiveBytes();
    // With c = 1 only s.length() runs (3); with c = 0 the temporary s + s is built (6) and must be
    // destroyed on that arm alone.
    EXPECT_EQ(s.Call("cond", 1), 3);
    EXPECT_EQ(s.Call("cond", 0), 6);
    EXPECT_EQ(s.Call("logic", 1), 1);
    // With c = 0, && stops before the right operand, so the temporary "abcx" is never built and
    // must not be destroyed.
    EXPECT_EQ(s.Call("logic", 0), 0);
    EXPECT_EQ(s.Call("either", 0), 1);
    // With c = 1, || skips the right operand; with c = 0 the three-part temporary is built and has
    // length 6.
    EXPECT_EQ(s.Call("either", 1), 1);
    // Each of the 5 passes appends "ab", giving 10. The loop-local p and the temporary p + "" are
    // released on every pass.
    EXPECT_EQ(s.Call("loop"), 10);
    EXPECT_EQ(s.Call("inIf", 1), 1);
    EXPECT_EQ(s.Call("inIf", 0), 2);
    // All the temporaries above, whichever path built them, leave the arena at its starting byte
    // count.
    EXPECT_EQ(scArenaLiveBytes(), live);
}

TEST_F(CompilerClasses, StandardVector)
{
    // up returns a vector built from a double parameter, so the test also covers returning a class
    // value made from constructor arguments.
    Script s("#include stdlib\n"
             "vector up(double z) { vector v(0, 0, z); return v; }\n"
             "int f() { vector a(1, 0, 0); vector b(0, 1, 0); vector c = a * b; return (int)(c.z * 10); }\n"
             "int g() { vector a(1, 2, 3); vector b(2, 3, 4); return (a < b) * 10 + (b > a); }\n"
             "int h() { vector a(3, 4, 0); a.normalize(); return (int)(a.x * 100 + 0.5); }\n"
             "int i() { vector a(1, 1, 1); vector b = a + up(2.0); b += a; return (int)(b.length() * b.length() + 0.5); }\n"
             "double len() { vector v(2, 3, 6); return v.length(); }\n"
             "export f; export g; export h; export i; export len;");
    ASSERT_TRUE(s.Ok());
    // The product of (1,0,0) and (0,1,0) has z = 1, as a cross product would, so c.z * 10 is 10.
    EXPECT_EQ(s.Call("f"), 10);
    EXPECT_EQ(s.Call("g"), 11);
    // (3,4,0) has length 5, so after normalize x is 0.6. Adding 0.5 before the cast rounds 60.0 to
    // 60.
    EXPECT_EQ(s.Call("h"), 60);
    // (1,1,1) + (0,0,2) is (1,1,3), and adding a again gives (2,2,4). Its squared length is 4 + 4
    // + 16 = 24.
    EXPECT_EQ(s.Call("i"), 4 + 4 + 16);
    // The length of (2,3,6) is sqrt(4 + 9 + 36) = 7, returned as a double.
    EXPECT_DOUBLE_EQ(s.CallDouble("len"), 7.0);
}

TEST_F(CompilerClasses, StaticLocalsKeepTheirValue)
{
    // g's initialiser applies once, and h's static starts at zero. Each function has its own n
    // even though the names match.
    Script s("int g() { static int n = 10; n = n + 1; return n; }\n"
             "int h() { static int n; n = n + 5; return n; }\n"
             "export g; export h;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("g"), 11);
    EXPECT_EQ(s.Call("g"), 12);
    EXPECT_EQ(s.Call("h"), 5);
    EXPECT_EQ(s.Call("h"), 10);
    // g resumes at 12 after the calls to h, so the two statics do not share storage.
    EXPECT_EQ(s.Call("g"), 13);
}

TEST_F(CompilerClasses, PrototypesAndCallChains)
{
    // a and later are used before their bodies appear. a and b recurse into each other and end at
    // a(0) = 100 or b(0) = 0.
    Script s("int a(int x);\n"
             "int later();\n"
             "int b(int x) { if (x <= 0) return 0; return a(x - 1) + 1; }\n"
             "int c() { return a(5) + a(6) + later(); }\n"
             "int a(int y) { if (y <= 0) return 100; return b(y - 1) + 1; }\n"
             "int later() { return 1000; }\n"
             "export c;");
    ASSERT_TRUE(s.Ok());
    // Even arguments reach b(0), so a(5) = 5. Odd ones reach a(0): b(1) = 101, and four more steps
    // give a(6) = 106. Adding later() gives 1111.
    EXPECT_EQ(s.Call("c"), 5 + 106 + 1000);
}

TEST_F(CompilerClasses, InitialisersOfGlobalsAndLocals)
{
    // The globals cover an int, a char array from text, a trailing comma in a brace list, a
    // pointer to text, a struct brace list, an int stored into a double, and a global initialised
    // from another global.
    Script s("int gi = 5;\n"
             "char gs[8] = \"abc\";\n"
             "int ga[3] = {1, 2, 3,};\n"
             "char* gp = \"hi\";\n"
             "struct S { char c; int i; };\n"
             "S gstruct = {7, 9};\n"
             "double gd = 2;\n"
             "int gcopy = gi;\n"
             "int f() { return gi + gs[2] + ga[0] + ga[2] + gp[1] + gstruct.c + gstruct.i + (int)gd + gcopy; }\n"
             "int g(int k) { int v[3] = {1, k, 3}; char t[8] = \"xyz\"; char* u = \"uv\"; S s2 = {1, k};\n"
             "  return v[0] + v[1] * 10 + v[2] * 100 + t[1] + u[1] + s2.i * 1000; }\n"
             "int h() { int i = gi + 1; int& r = i; r = r * 2; return i; }\n"
             "export f; export g; export h;");
    ASSERT_TRUE(s.Ok());
    // gp[1] is 'i', gd reads back as 2, and gcopy got gi's value 5.
    EXPECT_EQ(s.Call("f"), 5 + 'c' + 1 + 3 + 'i' + 7 + 9 + 2 + 5);
    // With k = 4: v is {1,4,3}, giving 1 + 40 + 300. Then t[1] is 'y', u[1] is 'v', and s2.i is 4,
    // adding 4000.
    EXPECT_EQ(s.Call("g", 4), 1 + 40 + 300 + 'y' + 'v' + 4000);
    // r is bound to i, so doubling r turns i's 6 into 12.
    EXPECT_EQ(s.Call("h"), 12);
}

} // namespace
