// Compilation units and code images: the empty unit byte for byte, the
// header and tables, the initialisation and clean-up routines, exports and
// imports, error texts and line numbers, line tags, the progress callback.
#include <gtest/gtest.h>

#include "cc_test_util.h"

using namespace cctest;

namespace {

class CompilerUnit : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

void Put(std::vector<uint8_t>& v, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(w >> (8 * i)));
}

void PutText(std::vector<uint8_t>& v, const char* text, size_t padded)
{
    const size_t start = v.size();
    for (const char* p = text; *p; ++p)
        v.push_back(uint8_t(*p));
    while (v.size() - start < padded)
        v.push_back(0);
}

TEST_F(CompilerUnit, EmptyTextGivesTheMinimalImageByteForByte)
{
    std::vector<uint8_t> want;
    Put(want, 0x72766353); // "Scvr"
    Put(want, 0x55504356); // "VCPU"
    Put(want, 94);
    Put(want, 140);  // total size
    Put(want, 72);   // chunks
    Put(want, 116);  // exports
    Put(want, 124);  // code
    Put(want, 0);    // data extra
    Put(want, 140);  // string pool
    Put(want, 132);  // initial data
    Put(want, 8);    // code size
    Put(want, 0);    // global data size
    Put(want, 0);    // pool size
    Put(want, 4000); // stack
    Put(want, 120);  // imports
    Put(want, 0);    // initialisation code
    Put(want, 4);    // clean-up code
    Put(want, 0x21484F45); // "EOH!"
    PutText(want, "TITL", 4);
    Put(want, 12);
    PutText(want, "Untitled", 12);
    PutText(want, "AUTH", 4);
    Put(want, 12);
    PutText(want, "Anonymous", 12);
    PutText(want, "END!", 4);
    Put(want, 0); // empty export table
    Put(want, 0); // empty import table
    // RET NOP NOP NOP | ENTER LEAVE RET NOP
    want.insert(want.end(), {vcpu_RET, vcpu_NOP, vcpu_NOP, vcpu_NOP, vcpu_ENTER, vcpu_LEAVE, vcpu_RET, vcpu_NOP});
    Put(want, 0);
    Put(want, 0);
    EXPECT_EQ(Bytes(""), want);

    // The image loads and runs: both routines return at once.
    scScript* s = scCompile_Text("");
    ASSERT_NE(s, nullptr);
    scInstance* i = scCreate_Instance(s, "");
    ASSERT_NE(i, nullptr);
    scFree_Instance(i);
    scFree_Script(s);
}

TEST_F(CompilerUnit, GlobalsTakeOffsetsFromFourAndSizeTheData)
{
    const auto image = Bytes("int a, b; char c; double d;\nexport a; export b; export c; export d;");
    EXPECT_EQ(Word(image, 11), 24u); // d at 16, 8 bytes
    Script s("int a, b; char c; double d; export a; export b; export c; export d;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Entry("a"), 4);
    EXPECT_EQ(s.Entry("b"), 8);
    EXPECT_EQ(s.Entry("c"), 12);
    EXPECT_EQ(s.Entry("d"), 16);
}

TEST_F(CompilerUnit, TitleAuthorAndStackSize)
{
    Script s("#title \"Seven77\"\n#author Me\nint f() { int big[2000]; big[0] = 1; return big[0]; }\nexport f;");
    ASSERT_TRUE(s.Ok());
    EXPECT_STREQ(scGet_Title(s.script), "Seven77");
    EXPECT_EQ(s.script->header[scHW_StackSize], 32000u); // four times the local
    EXPECT_EQ(g_scStackSize, 4000);                        // the setting is untouched
    EXPECT_EQ(s.Call("f"), 1);
}

TEST_F(CompilerUnit, TopLevelCodeRunsWhereverItStands)
{
    // Constructors before, between and after function bodies, and in a unit
    // without function bodies, all run when the instance is created.
    Script a("int total;\n"
             "struct C { int k; C(int v) { total = total + v; } };\n"
             "C one(1);\n"
             "int f() { return total; }\n"
             "C two(10);\n"
             "int h() { return 0; }\n"
             "C three(100);\n"
             "export f;");
    ASSERT_TRUE(a.Ok());
    EXPECT_EQ(a.Call("f"), 111);

    Script b("#include stdlib\nstring only = \"four\";\nint n = 0;\nexport only;");
    ASSERT_TRUE(b.Ok());
    const int32_t text = b.Global("only");
    EXPECT_NE(text, 0);
    EXPECT_STREQ(scArenaStr(uint32_t(text)), "four");
}

TEST_F(CompilerUnit, GlobalObjectsAreDestroyedByTheCleanUpRoutine)
{
    // The destructor of a global object runs when the instance is freed: it
    // writes into a host variable.
    static int32_t* counter = nullptr;
    const uint32_t address = scArenaAlloc(4);
    counter = reinterpret_cast<int32_t*>(scArenaPtr(address, 4));
    *counter = 0;
    scAdd_External_Variable("cc_counter", address);
    {
        Script s("import int cc_counter;\n"
                 "struct D { int k; D() { k = 1; } ~D() { cc_counter = cc_counter + 10; } };\n"
                 "D one; D two;\n");
        ASSERT_TRUE(s.Ok());
        EXPECT_EQ(*counter, 0);
    }
    EXPECT_EQ(*counter, 20);
    scRemove_External_Symbol("cc_counter");
    scArenaFree(address);
}

TEST_F(CompilerUnit, ExportsAndImportsAreWritten)
{
    const auto image = Bytes("import int hostvar;\nimport(3)(HostFn) int fn(int, double);\n"
                             "int g; int use() { return fn(hostvar, 1.0); }\nexport use; export g;");
    // Exports: use (a function: parameter bytes 0), g (a variable: -1).
    uint32_t at = Word(image, 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + at), "use");
    EXPECT_EQ(Word(image, (at + 4) / 4 + 1), 0u);
    at += 12;
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + at), "g");
    EXPECT_EQ(Word(image, (at + 4) / 4), 4u);
    EXPECT_EQ(Word(image, (at + 4) / 4 + 1), 0xFFFFFFFFu);
    // Imports in order of first use: the function (12 bytes) and the variable.
    at = Word(image, 14);
    const std::string first = reinterpret_cast<const char*>(image.data() + at);
    EXPECT_TRUE(first == "HostFn" || first == "hostvar");
    const std::string code = CodeOf(image);
    EXPECT_NE(code.find("CALLEX"), std::string::npos);
    // Dispatcher 3 sets bits 28 and 29; 12 bytes of arguments; an int result
    // sets neither bit 21 nor 26.
    EXPECT_NE(code.find(", 805306380"), std::string::npos) << code;
}

TEST_F(CompilerUnit, ErrorTextsNameTheUnitAndTheLine)
{
    EXPECT_EQ(CompileError("int x;\nint y;\n\nint z z;"), "script(  4) Error :Parse error at z");
    EXPECT_EQ(g_scErrorNo, 1);
    EXPECT_STREQ(g_scErrorLine, "int z z;");
    std::string text;
    for (int i = 0; i < 122; ++i)
        text += "int v" + std::to_string(i) + ";\n";
    text += "int v0;\n";
    EXPECT_EQ(CompileError(text), "script(123) Error :Symbol `v0' already defined");
    EXPECT_EQ(g_scErrorNo, 2);
    // The text ends inside a body: two blanks before "end".
    EXPECT_EQ(Message(CompileError("int f() { return 1;")), "Parse error at  end of file");
    EXPECT_STREQ(g_scErrorLine, "<unknown line>");
}

TEST_F(CompilerUnit, LineTagsRenameTheUnitAndRenumberLines)
{
    // An error inside an included header names the header and its line.
    scAdd_Internal_Header("cc_bad", "int ok;\nint bad bad;\n");
    EXPECT_EQ(CompileError("int a;\n#include cc_bad\n"), "\"cc_bad\"(  2) Error :Parse error at bad");
    // Back in the main text after the header: the script title and the line
    // of the main text.
    scAdd_Internal_Header("cc_good", "int ok;\n");
    EXPECT_EQ(CompileError("int a;\n#include cc_good\nint b;\nint b;\n"), "Untitled(  4) Error :Symbol `b' already defined");
    // A tag on the first line whose third token is no number is skipped; the
    // same further down is an error.
    EXPECT_EQ(CompileError("#! !x\nint a;"), "");
    EXPECT_EQ(Message(CompileError("int a;\n#! !x\n")), "Parse error at !");
}

TEST_F(CompilerUnit, ProgressCallbackSeesChangingPercentages)
{
    static std::vector<int> seen;
    seen.clear();
    scSet_Option(1005, static_cast<scProgressCallback>([](int p) { seen.push_back(p); }));
    g_scProgressLast = -1;
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "int v" + std::to_string(i) + ";\n";
    EXPECT_EQ(CompileError(text), "");
    scSet_Option(1005, static_cast<scProgressCallback>(nullptr));
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.front(), 0);
}

TEST_F(CompilerUnit, StatementSentinelsFollowStatementsThatMadeCode)
{
    g_scStatementSentinels = 1;
    const auto image = Bytes("int f() { int a; a = 1; ; return a; }");
    g_scStatementSentinels = 0;
    const std::string code = CodeOf(image);
    size_t n = 0;
    for (size_t at = code.find(".sentinel"); at != std::string::npos; at = code.find(".sentinel", at + 1))
        ++n;
    // "int a;" reserves its slot (code), "a = 1;" and "return" make code, and
    // so does the definition of f at the top level; the empty statement
    // does not.
    EXPECT_EQ(n, 4u) << code;
}

TEST_F(CompilerUnit, NoCompilerMemoryIsLeftAfterErrorsOrSuccess)
{
    EXPECT_NE(CompileError("struct A { int x; }; int f( { }"), "");
    EXPECT_EQ(CompileError("#include stdlib\nstring s = \"x\"; int f() { return s.length(); }"), "");
    EXPECT_EQ(scmemCount(), 0u);
}

} // namespace
