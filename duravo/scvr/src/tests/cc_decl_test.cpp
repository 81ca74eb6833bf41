// Declarations seen from the image: initial data records, script slots,
// nested types, constructor and destructor members, call flag words,
// temporaries and saved registers.
#include <gtest/gtest.h>

#include <map>

#include "cc_test_util.h"

using namespace cctest;

namespace {

class CompilerDeclarations : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// The export table of an image: name -> (value, second word).
std::map<std::string, std::pair<uint32_t, uint32_t>> Exports(const std::vector<uint8_t>& image)
{
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    uint32_t at = Word(image, 5);
    while (at < image.size()) {
        const std::string name = reinterpret_cast<const char*>(image.data() + at);
        if (name.empty())
            break;
        at = (at + uint32_t(name.size()) + 1 + 3) & ~3u;
        out[name] = {Word(image, at / 4), Word(image, at / 4 + 1)};
        at += 8;
    }
    return out;
}

std::vector<uint8_t> InitData(const std::vector<uint8_t>& image)
{
    const uint32_t from = Word(image, 9), to = Word(image, 8);
    return std::vector<uint8_t>(image.begin() + from, image.begin() + to);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> v;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(w >> (8 * i)));
    return v;
}

TEST_F(CompilerDeclarations, InitialDataRecords)
{
    EXPECT_EQ(InitData(Bytes("int g = 5;")), Words({4, 4, 5, 0, 0}));
    std::vector<uint8_t> want = Words({4, 8});
    want.insert(want.end(), {'a', 'b', 'c', 0, 0, 0, 0, 0});
    const auto tail = Words({0, 0});
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(InitData(Bytes("char s[8] = \"abc\";")), want);
    // A text pointer: four placeholder bytes, then the fix-up to the pool.
    const auto image = Bytes("char* p = \"hi\";");
    EXPECT_EQ(InitData(image), Words({4, 4, 0, 4, uint32_t(-2), 0, 0, 0}));
    EXPECT_EQ(Word(image, 12), 3u); // "hi" and its zero
    // A struct: the byte, three padding bytes, the int.
    std::vector<uint8_t> s = Words({4, 8});
    s.insert(s.end(), {1, 0, 0, 0, 2, 0, 0, 0});
    s.insert(s.end(), tail.begin(), tail.end());
    EXPECT_EQ(InitData(Bytes("struct S { char c; int i; }; S v = {1, 2};")), s);
    // A value copied from another global at instance creation.
    EXPECT_EQ(InitData(Bytes("int a = 7; int b = a;")),
              Words({4, 4, 7, 8, 4, 0, 8, uint32_t(-3), 4, 4, 0, 0}));
}

TEST_F(CompilerDeclarations, ScriptSlotsAndNestedTypes)
{
    auto e = Exports(Bytes("script S { int a; int f(); };\nexport S.a; export S.f;"));
    EXPECT_EQ(e["S.a"].first, 12u);
    EXPECT_EQ(e["S.f"].first, 16u);
    e = Exports(Bytes("script S { struct A { int g(); }; int a; };\nexport S.a; export S.A.g;"));
    EXPECT_EQ(e["S.A.g"].first, 12u);
    EXPECT_EQ(e["S.a"].first, 16u);
    Script s("struct A { struct B { int v; }; B inner; int get() { B local; local.v = 3; return local.v + inner.v; } };\n"
             "A::B outside;\nA.B dotted;\n"
             "int f() { A a; a.inner.v = 4; outside.v = 1; dotted.v = 2; return a.get() * 10 + outside.v + dotted.v; }\n"
             "export f;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f"), 73);
    EXPECT_EQ(Message(CompileError("struct A { struct B { int v; }; int x; }; B b;")), "Parse error at B");
    // A struct declared with a member name declares the member, not a type
    // member of the outer struct.
    EXPECT_EQ(CompileError("struct A { struct B { int v; } b; }; int f() { A a; a.b.v = 1; return a.b.v; }"), "");
    EXPECT_EQ(Message(CompileError("struct A { struct B { int v; } b; }; A::B c;")), "`B' is not a member of A");
}

TEST_F(CompilerDeclarations, ConstructorAndDestructorMembers)
{
    auto e = Exports(Bytes("struct A { int k; A() { k = 1; } ~A() { k = 0; } };\nexport A.A;"));
    EXPECT_EQ(e.count("A.A"), 1u);
    EXPECT_EQ(e["A.A"].second, 4u); // `this`
    EXPECT_EQ(Message(CompileError("struct A { ~A() { } }; export A.~A;")), "Invalid identifier `~' in declaration");
    Script s("struct A { int k; A(); ~A(); int get() { return k; } };\n"
             "A::A() { k = 5; }\nA::~A() { k = 0; }\n"
             "unsigned char uc = 200; unsigned short us = 65535; unsigned ux = 7;\n"
             "int f() { A a; return a.get() + uc + us + ux; }\nexport f;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f"), 5 + 200 + 65535 + 7);
}

TEST_F(CompilerDeclarations, CallFlagWords)
{
    const std::string code = CodeOf(Bytes("import double hd(int x);\nimport(3) void hv(int a, int b);\n"
                                          "#include stdlib\n"
                                          "int f() { string s; hv(1, 2); return (int)hd(s.length()); }"));
    EXPECT_NE(code.find(", " + std::to_string(0x04000004)), std::string::npos) << code; // double result
    EXPECT_NE(code.find(", " + std::to_string(0x30200008)), std::string::npos) << code; // dispatcher 3, void
    // A member of a host class: `this` among the words, dispatcher 1.
    EXPECT_NE(code.find(", " + std::to_string(0x18000004)), std::string::npos) << code; // length()
}

TEST_F(CompilerDeclarations, TemporariesAndSavedRegisters)
{
    // A 4-byte class result is reserved by PUSH 0, a 6-byte one by SUB 8.
    std::string code = CodeOf(Bytes("struct S4 { int a; }; struct S6 { short a; short b; short c; };\n"
                                    "S4 m4() { S4 s; s.a = 1; return s; } S6 m6() { S6 s; return s; }\n"
                                    "int f() { return m4().a + m6().a; }"));
    EXPECT_NE(code.find("PUSH 0\nPUSHADR [f -4]\nCALL"), std::string::npos) << code;
    // (r2, holding m4().a, is saved first, so the temporary lies below it,
    // and r2 is read back from its slot.)
    EXPECT_NE(code.find("PUSH r2\nSUB sp, 8\nPUSHADR [f -16]\nCALL"), std::string::npos) << code;
    EXPECT_NE(code.find("ADD sp, 4\nMOV r2, [f -8]\n"), std::string::npos) << code;
    // A register in use around a call is pushed before and popped after.
    code = CodeOf(Bytes("int g(int x) { return x; } int f(int a) { return a + g(a + 1); }"));
    EXPECT_NE(code.find("MOV r2, [f 8]\nPUSH r2\n"), std::string::npos) << code;
    EXPECT_NE(code.find("POP r2\nADD r2, r3"), std::string::npos) << code;
    Script s("struct S6 { short a; short b; short c; };\n"
             "S6 m6(int v) { S6 s; s.a = v; s.b = v + 1; return s; }\n"
             "int g(int x) { return x * 2; }\n"
             "int f(int a) { int b = m6(a).b; return a + g(b) + m6(a + 1).a; }\nexport f;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("f", 3), 3 + 8 + 4);
}

TEST_F(CompilerDeclarations, OverloadsOfPointers)
{
    Script s("int f(int* p) { return 1; } int f(void* p) { return 2; }\n"
             "int g() { char* c = \"x\"; int* i = (int*)0; return f(c) * 10 + f(i); }\nexport g;");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Call("g"), 21);
}

} // namespace
