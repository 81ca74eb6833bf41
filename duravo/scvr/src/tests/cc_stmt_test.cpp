// Statements: the shapes of if, loops and switch after back-patching, their
// behaviour on the virtual CPU, fork, __vcpu, secured, return, import,
// export and typedef.
#include <gtest/gtest.h>

#include "cc_test_util.h"

using namespace cctest;

namespace {

// Each test starts from a freshly initialised compiler. InitCompiler also resets the global
// stack-size setting to 4000 and turns statement sentinels off, so a test that changes either does
// not affect the next one.
class CompilerStatements : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// The code of the function whose body is the first after the entry stretch:
// everything from its ENTER to the end, as text.
std::string Code(const std::string& text)
{
    // Bytes records a test failure if the text does not compile. CodeOf then returns the whole
    // code section, one instruction per line with the offset prefixes removed, so tests can match
    // instruction sequences as plain substrings.
    return CodeOf(Bytes(text));
}

TEST_F(CompilerStatements, IfElseJumpsLandOnExactPositions)
{
    // The calls to a() and b() stand as statements, so their results are dropped and only the
    // jumps around them matter.
    const std::string code = Code("int a() { return 1; } int b() { return 2; }\n"
                                  "int f(int x) { if (x) a(); else b(); return 0; }");
    // JFALSE to the else part, the then part, a JMP over the else part.
    const size_t jf = code.find("MOV r2, [f 8]\nJFALSE r2, @");
    // The search requires the load of x from frame offset 8 into r2 to be followed directly by the
    // JFALSE that tests it. The JMP over the else part below is only required to appear somewhere.
    ASSERT_NE(jf, std::string::npos) << code;
    EXPECT_NE(code.find("JMP @"), std::string::npos);
    // The branches are also run. f returns the result of whichever callee ran. g has no else, so a
    // false condition leaves r at its initial value: g(4) gives 4 > 3, so 7; g(3) keeps 5.
    Script s("int a() { return 1; } int b() { return 2; }\n"
             "int f(int x) { int r; if (x) r = a(); else r = b(); return r; }\n"
             "int g(int x) { int r = 5; if (x > 3) r = 7; return r; }\nexport f; export g;");
    // The test stops here if compilation or instance creation failed, since every Call below would
    // go into a null instance.
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f", 1), 1);
    EXPECT_EQ(s.Call("f", 0), 2);
    EXPECT_EQ(s.Call("g", 4), 7);
    EXPECT_EQ(s.Call("g", 3), 5);
}

TEST_F(CompilerStatements, LoopsRunAsWritten)
{
    // w sums 0..n-1, so n = 5 gives 0+1+2+3+4 = 10. d is a do-while, so its body runs once even
    // for n = 0. f's increment calls later(), which is declared before f but defined after it; six
    // passes add 2 each, giving 12. forever has no loop condition and leaves only through its
    // return at i = 9.
    Script s("int count;\n"
             "int bump() { count = count + 1; return 1; }\n"
             "int w(int n) { int i = 0; int t = 0; while (i < n) { t = t + i; i++; } return t; }\n"
             "int d(int n) { int k = 0; do { k = k + 1; } while (k < n); return k; }\n"
             "int later();\nint f(int n) { int i; int t = 0; for (i = 0; i < n; i = i + later()) t += 2; return t; }\n"
             "int later() { return 1; }\n"
             "int forever() { int i = 0; for (;;) { i++; if (i == 9) return i; } }\n"
             "int incr(int n) { int i; count = 0; for (i = 0; i < n; i = i + bump()) ; return count; }\n"
             "export w; export d; export f; export forever; export incr;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("w", 5), 10);
    EXPECT_EQ(s.Call("w", 0), 0);
    EXPECT_EQ(s.Call("d", 0), 1);
    EXPECT_EQ(s.Call("d", 4), 4);
    EXPECT_EQ(s.Call("f", 6), 12);
    EXPECT_EQ(s.Call("forever"), 9);
    // incr has an empty loop body, so count only counts increments. n = 5 gives exactly 5
    // increments; a duplicated increment would give 10.
    EXPECT_EQ(s.Call("incr", 5), 5); // the increment runs once per pass, compiled once for real
}

TEST_F(CompilerStatements, SwitchCompareChainShape)
{
    // Case 2 has no break and falls into default, which adds no comparison of its own. The
    // expected counts are one CMPE and one JTRUE per case label.
    const std::string code = Code("int a() { return 1; } int b() { return 2; } int c() { return 3; }\n"
                                  "int f(int x) { switch (x) { case 1: a(); break; case 2: b(); default: c(); } return 0; }");
    // Two comparisons, two conditional jumps, then the jump for no match.
    size_t cmpe = 0, jtrue = 0;
    // Each search restarts one character past the previous hit, so every occurrence in the
    // disassembly is counted.
    for (size_t at = code.find("CMPE"); at != std::string::npos; at = code.find("CMPE", at + 1))
        ++cmpe;
    for (size_t at = code.find("JTRUE"); at != std::string::npos; at = code.find("JTRUE", at + 1))
        ++jtrue;
    EXPECT_EQ(cmpe, 2u) << code;
    EXPECT_EQ(jtrue, 2u) << code;
    // Each case constant is loaded into r3 and compared with the switch value held in r2, and the
    // result in r3 feeds JTRUE. The second search starts at the first match, so case 2's test must
    // come after case 1's.
    const size_t chain = code.find("MOV r3, 1\nCMPE r3, r2\nJTRUE r3, @");
    EXPECT_NE(chain, std::string::npos) << code;
    EXPECT_NE(code.find("MOV r3, 2\nCMPE r3, r2\nJTRUE r3, @", chain), std::string::npos) << code;
}

TEST_F(CompilerStatements, SwitchBehaviour)
{
    // In f, case 1 appears twice. Comparisons run in order and the first match wins, so f(1) gives
    // 10 and never 99. Cases 2 and 3 share a body and fall through into case 4: 0 + 20 + 1 = 21.
    Script s("int trace;\n"
             "int f(int x) { trace = 0; switch (x) { case 1: trace = 10; break; case 2: case 3: trace = trace + 20;\n"
             "  case 4: trace = trace + 1; break; case 1: trace = 99; break; default: trace = trace + 500; }\n"
             "  return trace; }\n"
             "int nodef(int x) { int r = 7; switch (x) { case 1: r = 1; break; } return r; }\n"
             "int calls;\n"
             "int later(int v) { calls = calls + 1; return v; }\n"
             "int viaCall(int x) { calls = 0; switch (x) { case later(1): return 100 + calls; case later(2): return 200 + calls; } return calls; }\n"
             "int empty(int x) { int r = 3; switch (later(x)) { } return r; }\n"
             "int nested(int x, int y) { switch (x) { case 1: switch (y) { case 1: return 11; default: return 12; } case 2: return 20; } return 0; }\n"
             "int block(int x) { switch (x) { case 1: { int y = 5; return y; } case 2: { int y = 6; return y; } } return 0; }\n"
             "int labels(int x) { int r = 0; switch (x) { case -1: r = (int)'m'; break; case 'a': r = sizeof(int) + later(3);\n"
             "  case 0x10: r = r + 1; default: { int v[2] = {40, 2}; r = r + v[0] + v[1]; } } return r; }\n"
             "export f; export nodef; export viaCall; export empty; export nested; export block; export labels;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f", 1), 10);
    EXPECT_EQ(s.Call("f", 2), 21);
    EXPECT_EQ(s.Call("f", 3), 21);
    EXPECT_EQ(s.Call("f", 4), 1);
    EXPECT_EQ(s.Call("f", 7), 500);
    // With no matching case and no default, the switch changes nothing and r keeps 7.
    EXPECT_EQ(s.Call("nodef", 5), 7);
    EXPECT_EQ(s.Call("nodef", 1), 1);
    // A case value calling a function defined later: called at run time, once
    // per comparison reached, and the values after a match are not evaluated.
    EXPECT_EQ(s.Call("viaCall", 1), 101);
    // Case values are evaluated in order until one matches. For x = 2, later(1) runs (calls = 1,
    // no match) and then later(2) runs (calls = 2, match), giving 200 + 2. For x = 3 both run and
    // neither matches, so the result is 2.
    EXPECT_EQ(s.Call("viaCall", 2), 202);
    EXPECT_EQ(s.Call("viaCall", 3), 2);
    // A switch with no cases compiles and leaves r at 3.
    EXPECT_EQ(s.Call("empty", 1), 3);
    EXPECT_EQ(s.Call("nested", 1, 1), 11);
    EXPECT_EQ(s.Call("nested", 1, 5), 12);
    EXPECT_EQ(s.Call("nested", 2, 0), 20);
    EXPECT_EQ(s.Call("block", 2), 6);
    // Case labels may be negative, character constants or hexadecimal (0x10 is 16). For 'a', r =
    // sizeof(int) + later(3) = 4 + 3; then case 0x10 adds 1 and default adds 40 + 2, for 50 in
    // all.
    EXPECT_EQ(s.Call("labels", -1), 'm');
    EXPECT_EQ(s.Call("labels", 'a'), 4 + 3 + 1 + 42);
    EXPECT_EQ(s.Call("labels", 16), 1 + 42);
    EXPECT_EQ(s.Call("labels", 5), 42);
}

// Cases 0..998 make 999 labels, which compile.
TEST_F(CompilerStatements, SwitchCaseLimit)
{
    std::string body;
    for (int i = 0; i < 999; ++i)
        body += "case " + std::to_string(i) + ": return " + std::to_string(i * 2) + ";\n";
    Script s("int f(int x) { switch (x) {\n" + body + "} return -1; }\nexport f;");
    ASSERT_TRUE(s.Ok());
    // f(998) returns 998 * 2 = 1996, and f(999) matches nothing and returns -1.
    EXPECT_EQ(s.Call("f", 998), 1996);
    EXPECT_EQ(s.Call("f", 999), -1);
    // Appending case 999 makes 1000 labels. The compiler refuses that with error number 255.
    body += "case 999: return 0;\n";
    EXPECT_EQ(Message(CompileError("int f(int x) { switch (x) {\n" + body + "} return -1; }")),
              "Too many cases in switch (max:1000)");
    EXPECT_EQ(g_scErrorNo, 255);
}

// The forked statement does not run during the call. f returns the id the fork stored (1 here),
// and done stays 0 until scRun_Task_List runs the pending task. g forks without an id variable.
TEST_F(CompilerStatements, ForkRunsTheStatementInAForkedInstance)
{
    Script s("int done; int id;\n"
             "int f() { done = 0; fork (id) done = 5; return id; }\n"
             "int g() { fork done = 9; return 1; }\n"
             "export f; export g; export done;");
    ASSERT_TRUE(s.Ok());
    const int forkId = s.Call("f");
    EXPECT_EQ(forkId, 1);
    EXPECT_EQ(s.Global("done"), 0);
    scRun_Task_List();
    EXPECT_EQ(s.Global("done"), 5);
    EXPECT_EQ(s.Call("g"), 1);
    scRun_Task_List();
    EXPECT_EQ(s.Global("done"), 9);
    // With an id variable, the FORK instruction names d's global slot at offset 4. The disassembly
    // must also hold a FORK with operands -1, @-1. When no id is given, the first FORK's operand
    // is r0.
    const std::string code = Code("int d; int f() { fork (d) d = 1; return 0; }");
    EXPECT_NE(code.find("FORK [d 4], @"), std::string::npos) << code;
    EXPECT_NE(code.find("FORK -1, @-1"), std::string::npos) << code;
    EXPECT_NE(Code("int f() { fork f(); return 0; }").find("FORK r0, @"), std::string::npos);
}

// Each endless recursion must end in a runtime error whose message starts with the stack-overflow
// text. g_scErrorNo is cleared before each call so the check sees only that call's error. ok()
// afterwards shows the instance can still be called.
TEST_F(CompilerStatements, EndlessRecursionIsAStackOverflow)
{
    // With and without a frame of locals: the frame is made by arithmetic
    // on the stack pointer, the call by a push.
    Script s("int r(int n) { int a[4]; a[0] = n; return r(n + 1) + a[0]; }\n"
             "int q(int n) { return q(n + 1); }\n"
             "int ok() { return 7; }\n"
             "export r; export q; export ok;\n");
    ASSERT_TRUE(s.Ok());
    for (const char* name : {"r", "q"}) {
        g_scErrorNo = 0;
        scCall_Instance(s.inst, s.Entry(name), 1);
        EXPECT_EQ(g_scErrorNo, scERR_Runtime) << name;
        EXPECT_NE(std::string(g_scErrorMsg).find("Stack overflow in the script at"), std::string::npos)
            << name << ": " << g_scErrorMsg;
    }
    EXPECT_EQ(s.Call("ok"), 7);
}

TEST_F(CompilerStatements, EndlessLoopsEndAtTheInstructionLimit)
{
    // vcpu_SetCallBudget returns the previous budget, which is restored at the end. The limit of
    // 100000 appears in the error message.
    const uint64_t old = vcpu_SetCallBudget(100000);
    Script s("int after;\n"
             "void ON_CREATE() { while (1) {} }\n"
             "void spin() { fork { while (1) {} } after = 1; }\n"
             "int ok() { return 7; }\n"
             "export ON_CREATE; export spin; export ok; export after;\n");
    ASSERT_TRUE(s.Ok());
    g_scErrorNo = 0;
    scCall_Instance(s.inst, s.Entry("ON_CREATE"));
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    EXPECT_NE(std::string(g_scErrorMsg).find("Instruction limit (100000) exceeded in the script at"),
              std::string::npos)
        << g_scErrorMsg;
    // The instance goes on.
    EXPECT_EQ(s.Call("ok"), 7);
    // A forked endless loop ends the same way and leaves the task list.
    s.Call("spin");
    // spin returns after setting after = 1, which shows the forked loop has not run yet and is
    // waiting as a task at the head of the list.
    EXPECT_EQ(s.Global("after"), 1);
    ASSERT_NE(scGet_Task_List()->head, nullptr);
    g_scErrorNo = 0;
    // Running the task list makes the forked loop hit the same limit. Here scRun_Task_List returns
    // 0 and records a runtime error.
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    EXPECT_NE(std::string(g_scErrorMsg).find("Instruction limit (100000) exceeded"), std::string::npos)
        << g_scErrorMsg;
    EXPECT_EQ(s.Call("ok"), 7);
    vcpu_SetCallBudget(old);
}

TEST_F(CompilerStatements, VcpuSecuredAndWait)
{
    // The disassembly joins the instructions of one code word with " | ". The bytes given to
    // __vcpu are expected in the word after ENTER, padded with NOPs. secured f(); must contribute
    // CLI and STI, with the WAIT statement in the same word as STI.
    const std::string code = Code("int f() { __vcpu(56); secured f(); WAIT; return 0; }");
    EXPECT_NE(code.find("ENTER | WAIT | NOP | NOP"), std::string::npos) << code; // packed after ENTER
    EXPECT_NE(code.find("STI | WAIT"), std::string::npos) << code;
    EXPECT_NE(code.find("CLI"), std::string::npos);
    EXPECT_NE(code.find("STI"), std::string::npos);
    EXPECT_EQ(Message(CompileError("int f() { int x; __vcpu(x); return 0; }")),
              "__vcpu requires constants as parameters");
}

TEST_F(CompilerStatements, ReturnsConvertToTheResultType)
{
    // Return values are converted to the declared result type. half(5) is 5 / 2.0 = 2.5.
    // trunc(7.9) gives the int 7. viaFloat widens float 1.5 * 2 to the double 3.0. ufx turns 3
    // into fixed and back to 3.
    Script s("double half(int x) { return x / 2.0; }\n"
             "int trunc(double d) { return d; }\n"
             "float f3() { return 1.5; }\n"
             "double viaFloat() { return f3() * 2; }\n"
             "char c(int x) { return x; }\n"
             "fixed fx(int x) { return x; }\n"
             "int ufx() { return fx(3); }\n"
             "void nothing() { return; }\n"
             "int afterVoid() { nothing(); return 4; }\n"
             "export half; export trunc; export viaFloat; export c; export ufx; export afterVoid;");
    ASSERT_TRUE(s.Ok());
    EXPECT_DOUBLE_EQ(s.CallDouble("half", 5), 2.5);
    EXPECT_EQ(s.Call("trunc", 7.9), 7);
    EXPECT_DOUBLE_EQ(s.CallDouble("viaFloat"), 3.0);
    EXPECT_EQ(s.Call("ufx"), 3);
    EXPECT_EQ(s.Call("afterVoid"), 4);
    // Returning a value from a void function fails, and so does a bare return in an int function,
    // which fails at the ';'.
    EXPECT_EQ(Message(CompileError("void f() { return 1; }")), "Parse error at 1");
    EXPECT_EQ(Message(CompileError("int f() { return; }")), "Invalid expression separator `;'");
}

// The loops run thousands of passes against the 4000-byte stack set by InitCompiler.
TEST_F(CompilerStatements, StackIsBalancedAfterLoopsWithTemporaries)
{
    // Temporaries made in every pass of a loop give their stack back, so a
    // long loop does not run out of stack.
    Script s("#include stdlib\n"
             "int f(int n) { string s = \"\"; int i; for (i = 0; i < n; i++) s = s + \"x\"; return s.length(); }\n"
             "int g(int n) { int i = 0; int t = 0; while (i < n) { string a = \"ab\"; t = t + (a + a).length(); i++; } return t; }\n"
             "int h(int n) { int i = 0; while (i < n) int k = i++; return i; }\n"
             "int k(int n) { int i; for (i = 0; i < n; i++) string t = \"x\"; return i; }\n"
             "export f; export g; export h; export k;");
    ASSERT_TRUE(s.Ok());
    // A declaration standing as a loop's statement is a scope of its own.
    EXPECT_EQ(s.Call("h", 3000), 3000);
    // k's string from each pass must be freed by the time k returns: the arena's live byte count
    // is the same before and after.
    const uint64_t live = scArenaLiveBytes();
    EXPECT_EQ(s.Call("k", 3000), 3000);
    EXPECT_EQ(scArenaLiveBytes(), live);
    // 3000 passes of four bytes each would not fit the 4000-byte stack.
    EXPECT_EQ(s.Call("f", 3000), 3000);
    // g adds (a + a).length(), which is 4, on each pass, so 2000 passes give 8000.
    EXPECT_EQ(s.Call("g", 2000), 8000);
}

TEST_F(CompilerStatements, ImportExportTypedef)
{
    // pint is a pointer to myint, which is int, so f raises g from 3 to 4 through p. A struct
    // method may be exported both as A::get and as A.get.
    Script s("typedef int myint;\ntypedef myint* pint;\n"
             "myint g = 3;\nint f() { pint p = &g; *p = *p + 1; return g; }\n"
             "struct A { int v; int get() { return v + 1; } };\n"
             "export f; export A::get; export A.get;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f"), 4);
    EXPECT_GE(s.Entry("A.get"), 0);
    // Message strips the "unit(line) Error :" prefix, so each of these checks compares only the
    // message text.
    EXPECT_EQ(Message(CompileError("int f() { import int x; return 0; }")),
              "Illegal import declaration inside a function");
    EXPECT_EQ(Message(CompileError("import 5;")), "Invalid import declaration at `5'");
    EXPECT_EQ(Message(CompileError("import int x")), "Parse error");
    EXPECT_EQ(Message(CompileError("import int x = 5;")), "`;' expected after import declaration");
    EXPECT_EQ(Message(CompileError("import int f(); import int f();")), "Function `f' previously declared as imported");
    EXPECT_EQ(Message(CompileError("int f() { return 0; } import int f();")), "Symbol `f' already defined");
    EXPECT_EQ(Message(CompileError("export 5x;")), "Invalid identifier `5x' in declaration");
    EXPECT_EQ(Message(CompileError("export nothing;")), "Unable to export nothing!");
    EXPECT_EQ(Message(CompileError("int g; export g.x;")), "Structure g does not exist!");
    EXPECT_EQ(Message(CompileError("typedef int q; export q.x;")), "q.x is not a structure!");
    EXPECT_EQ(Message(CompileError("typedef 5;")), "not a type in type definition");
    EXPECT_EQ(Message(CompileError("typedef int;")), "type name not specified in type definition");
    EXPECT_EQ(Message(CompileError("typedef int while;")), "invalid identifier `while' in declaration");
    EXPECT_EQ(Message(CompileError("typedef int t; typedef int t;")), "duplicate definition `t'");
}

} // namespace
