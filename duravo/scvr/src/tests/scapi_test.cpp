// The run-time's shell: options, dispatchers, registries and error texts.
#include "duravo/scvr/src/tests/vcpu_test_util.h"

#include <cstring>
#include <string>

namespace {

using namespace vcputest;

// Adds nothing to VcpuTest; every test below runs with that fixture's setup.
class Api : public VcpuTest {};

// CustomDispatcher writes these three on each call, so a test can check what the run-time handed
// it: the function word, the argument byte count and the flags.
uint32_t g_seenFunction = 0;
uint32_t g_seenFlags = 0;
int g_seenBytes = 0;
void CustomDispatcher(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags)
{
    g_seenFunction = function;
    g_seenFlags = flags;
    g_seenBytes = bytes;
    // Reads the first argument word through the arena and returns ten times it, or 0 when
    // scArenaGet gives null; a pushed 3 therefore comes back as 30.
    const uint32_t* first = scArenaGet<uint32_t>(args);
    *result = first ? *first * 10 : 0;
}

TEST_F(Api, Options)
{
    // Slots 16 and -1 are refused with 0 and slot 15 is accepted, so the last slot is 15; slot 16
    // also reads back as null at the end.
    EXPECT_EQ(scSet_Option(1004, 16, &CustomDispatcher), 0);
    EXPECT_EQ(scSet_Option(1004, -1, &CustomDispatcher), 0);
    EXPECT_EQ(scSet_Option(1004, 15, &CustomDispatcher), 1);
    EXPECT_EQ(scGet_Dispatcher(15), &CustomDispatcher);
    // Options 1050, 1000 and 1102 answer 0, while 1001, 1002, 1003 and 1100 answer 1.
    EXPECT_EQ(scSet_Option(1050), 0);
    EXPECT_EQ(scSet_Option(1000), 0);
    EXPECT_EQ(scSet_Option(1102), 0);
    EXPECT_EQ(scSet_Option(1001), 1);
    EXPECT_EQ(scSet_Option(1002, 7), 1);
    EXPECT_EQ(scSet_Option(1003), 1);
    // Option 1100 stores any nonzero value as 1 and 0 as 0: 5 becomes 1 in g_scStatementSentinels.
    EXPECT_EQ(scSet_Option(1100, 5), 1);
    EXPECT_EQ(g_scStatementSentinels, 1);
    EXPECT_EQ(scSet_Option(1100, 0), 1);
    EXPECT_EQ(g_scStatementSentinels, 0);
    EXPECT_EQ(scSet_Option(1101, 8000), 1);
    EXPECT_EQ(g_scStackSize, 8000);
    // A negative stack size is refused and the earlier 8000 stays; 4000 is then set for the tests
    // that follow.
    EXPECT_EQ(scSet_Option(1101, -4), 0);
    EXPECT_EQ(g_scStackSize, 8000);
    EXPECT_EQ(scSet_Option(1101, 4000), 1);
    auto progress = [](int) {};
    // The captureless lambda converts to the callback type; a null callback clears g_scProgress
    // again.
    EXPECT_EQ(scSet_Option(1005, static_cast<scProgressCallback>(progress)), 1);
    EXPECT_NE(g_scProgress, nullptr);
    EXPECT_EQ(scSet_Option(1005, static_cast<scProgressCallback>(nullptr)), 1);
    EXPECT_EQ(g_scProgress, nullptr);
    // Slots 0 and 1 hold the run-time's own dispatchers without any setup.
    EXPECT_EQ(scGet_Dispatcher(0), &scCallDispatcher);
    EXPECT_EQ(scGet_Dispatcher(1), &scCallDispatcherPlain);
    EXPECT_EQ(scGet_Dispatcher(16), nullptr);
}

TEST_F(Api, DispatcherSlotsReachTheirDispatcher)
{
    scSet_Option(1004, 15, &CustomDispatcher);
    scAdd_External_Word("t_word", 0xABC);
    // The flags word 0xF0000004 carries 0xF in its top four bits, matching slot 15, and the
    // function word 0xABC comes from the external word just added; the dispatcher sees 4 argument
    // bytes and the pushed 3.
    Program p(".import t_word, 4\n.export f, f, 0\nf:\n PUSH 3\n CALLEX [imp t_word], 0xF0000004\n RET\n");
    ASSERT_NE(p.inst, nullptr) << g_scErrorMsg;
    EXPECT_EQ(p.Call("f"), 30);
    EXPECT_EQ(g_seenFunction, 0xABCu);
    EXPECT_EQ(g_seenBytes, 4);
    EXPECT_EQ(g_seenFlags, 0xF0000004u);
    // With slot 15 cleared, the same call raises a runtime error that names the slot.
    scSet_Option(1004, 15, static_cast<scDispatcher>(nullptr));
    ResetErrors();
    p.Call("f");
    EXPECT_STREQ(g_scErrorMsg, InScript("Undefined dispatcher (15) used!\n").c_str());
    // The symbol is removed so that t_word does not remain in the registry.
    scRemove_External_Symbol("t_word");
}

int t_minus(int a, int b) { return a - b; }

TEST_F(Api, PlainDispatcherIgnoresTheThisBit)
{
    scAdd_External_Symbol("t_minus", &t_minus);
    // Flags 0x18000008 have 1 in the top four bits, the plain dispatcher's slot, plus the
    // 0x08000000 bit. 10 - 3 = 7 shows that the last pushed word, 10, becomes t_minus's first
    // argument and that no word is taken as an object.
    Program p(".import t_minus, 8\n.export f, f, 0\nf:\n PUSH 3\n PUSH 10\n CALLEX [imp t_minus], 0x18000008\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    EXPECT_EQ(p.Call("f"), 7);
}

TEST_F(Api, RegistriesAndKernelFunctions)
{
    // The Instances header is there without setup and declares the forked-instance functions,
    // which are also registered as external symbols.
    EXPECT_STREQ(scFind_Internal_Header("Instances"), kScInstancesHeader);
    EXPECT_NE(std::string(kScInstancesHeader).find("import int scGet_Forked_Status(int);\n"), std::string::npos);
    for (const char* name : {"scKill_My_Forked_Instances", "scKill_Forked", "scGet_Forked_Status",
                             "scGet_Actual_Priority"})
        EXPECT_TRUE(scFind_External_Symbol(name, nullptr)) << name;
    // Adding under an existing name replaces the entry, so a lookup returns the later text or
    // word.
    scAdd_Internal_Header("t_header", "one");
    scAdd_Internal_Header("t_header", "two");
    EXPECT_STREQ(scFind_Internal_Header("t_header"), "two");
    EXPECT_EQ(scFind_Internal_Header("none"), nullptr);
    scAdd_External_Variable("t_var", 0x10000);
    scAdd_External_Variable("t_var", 0x20000);
    uint32_t w = 0;
    EXPECT_TRUE(scFind_External_Symbol("t_var", &w));
    EXPECT_EQ(w, 0x20000u);
    scRemove_External_Symbol("t_var");
    EXPECT_FALSE(scFind_External_Symbol("t_var", &w));
}

TEST_F(Api, RuntimeErrorTexts)
{
    // Each runtime error sets scERR_Runtime and appends its formatted text to g_scErrorMsg after a
    // comma and newline; the fields after "in" stay empty when no fork is running.
    scRuntime_Error("first");
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    scRuntime_Error("second %d", 2);
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :first,\nRuntime error  in :second 2");
    // Code 102 stands.
    ResetErrors();
    // A code already set to scERR_Priority is kept rather than replaced by scERR_Runtime.
    g_scErrorNo = scERR_Priority;
    scRuntime_Error("x");
    EXPECT_EQ(g_scErrorNo, scERR_Priority);
    // Long texts are cut at the buffer's end.
    ResetErrors();
    // Two 3000-character texts overflow the buffer, and the message is cut to kScErrorMsgSize - 1
    // characters.
    const std::string longText(3000, 'y');
    scRuntime_Error("%s", longText.c_str());
    scRuntime_Error("%s", longText.c_str());
    EXPECT_EQ(std::strlen(g_scErrorMsg), size_t(kScErrorMsgSize - 1));
}

TEST_F(Api, RuntimeErrorNamesTheRunningFork)
{
    // f starts a fork and then divides r2 by zero. The error is raised while scRun_Task_List runs,
    // so the message names the running fork as `Untitled'(1) instead of leaving the fields empty.
    Program p(".data 8\n.export f, f, 0\nf:\n FORK [d 0], @a\n MOV r2, 0\n DIV r2, 0\n FORK -1, -1\na:\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    p.Call("f");
    ResetErrors();
    scRun_Task_List();
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in `Untitled'(1):Division by zero in the script at 24!\n");
    // Forked instances are killed so no task outlives p.
    scKill_Forked_Instances(p.inst);
}

TEST_F(Api, CompileErrorTexts)
{
    // The message takes the form unit(line) Error :text, and the source line goes to g_scErrorLine
    // on its own.
    scReport_Compile_Error("menu", 123, "int x = ;", scERR_Syntax, "Parse error at %s", ";");
    EXPECT_STREQ(g_scErrorMsg, "menu(123) Error :Parse error at ;");
    EXPECT_STREQ(g_scErrorLine, "int x = ;");
    EXPECT_EQ(g_scErrorNo, scERR_Syntax);
    // A second report is appended after a comma and newline, with the line number padded to three
    // places. A null source line shows as <unknown line>, and the newer code replaces the older
    // one.
    scReport_Compile_Error("menu", 5, nullptr, scERR_Semantic, "again");
    EXPECT_STREQ(g_scErrorMsg, "menu(123) Error :Parse error at ;,\nmenu(  5) Error :again");
    EXPECT_STREQ(g_scErrorLine, "<unknown line>");
    EXPECT_EQ(g_scErrorNo, scERR_Semantic);
    ResetErrors();
    // A 600-character source line is cut to kScErrorLineSize - 1 characters.
    const std::string longLine(600, 'z');
    scReport_Compile_Error("u", 1, longLine.c_str(), 1, "x");
    EXPECT_EQ(std::strlen(g_scErrorLine), size_t(kScErrorLineSize - 1));
}

TEST_F(Api, CompileFailWithoutAndWithAHook)
{
    // The hook is global, so it is saved here and restored at the end.
    const scCompileErrorHook saved = g_scCompileErrorHook;
    g_scCompileErrorHook = nullptr;
    EXPECT_THROW(scCompile_Fail(3, "Code generation error %s", "for more than 2 opcodes"), scCompileAbort);
    EXPECT_STREQ(g_scErrorMsg, "<code>(  0) Error :Code generation error for more than 2 opcodes");
    EXPECT_EQ(g_scErrorNo, 3);
    static std::string seen;
    // The hook receives the code and the formatted text; this one throws so that control leaves
    // scCompile_Fail as it does without a hook.
    g_scCompileErrorHook = [](int code, const char* message) {
        seen = std::to_string(code) + ":" + message;
        throw scCompileAbort{};
    };
    EXPECT_THROW(scCompile_Fail(4, "bad %s", "thing"), scCompileAbort);
    EXPECT_EQ(seen, "4:bad thing");
    g_scCompileErrorHook = saved;
}

// Only the pointer's identity is compared, so any non-null value serves and it is never
// dereferenced.
scScript* g_fakeImage = reinterpret_cast<scScript*>(0x1);
scScript* FakeCompiler(const char*) { return g_fakeImage; }

TEST_F(Api, CompileTextUsesTheInstalledCompiler)
{
    // scSet_Compiler returns the compiler it replaced, which is put back at the end.
    const scCompilerFn previous = scSet_Compiler(&FakeCompiler);
    // A successful compile resets the stale code 7 to 0.
    g_scErrorNo = 7;
    EXPECT_EQ(scCompile_Text("int x;"), g_fakeImage);
    EXPECT_EQ(g_scErrorNo, 0);
    // With no compiler installed, scCompile_Text returns null and records scERR_Internal with a
    // message naming the missing compiler.
    scSet_Compiler(nullptr);
    EXPECT_EQ(scCompile_Text("int x;"), nullptr);
    EXPECT_EQ(g_scErrorNo, scERR_Internal);
    EXPECT_STREQ(g_scErrorMsg, "Internal compiler error: no script compiler is installed (255)");
    scSet_Compiler(previous);
}

} // namespace
