// Every error message of the declaration, statement, expression, call,
// class and initialiser layers, with its code; and the symbol lists.
#include <gtest/gtest.h>

#include "cc_test_util.h"
#include "comp_test_util.h"

using namespace cctest;

namespace {

// Every test here starts from InitCompiler, so the error number and message a case reads come from
// that case's compile alone.
class CompilerErrors : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// One table row: the source to compile, the message expected from it, and the value g_scErrorNo
// must hold afterwards.
struct ErrorCase {
    const char* text;
    const char* message; // the whole message, or its start when `prefix`
    int code;
    // When set, only the first strlen(message) characters are compared. This is for messages
    // followed by candidate lists or internal detail.
    bool prefix = false;
};

// The codes in the table follow the layers: most syntax faults carry 1, most declaration faults 2,
// expression, call and overload faults 4, and internal errors 255. Each source holds one fault, so
// the message is the first one met in reading order.
const ErrorCase kCases[] = {
    // Units.
    {"int f() { return 1;", "Parse error at  end of file", 1},
    {"}", "`}' without `{'", 1},
    {"struct A { int f(); };", "Function `A.f' declared and not defined!", 2},
    {"int f();", "Function `f' declared and not defined!", 2},
    {"import(1)(same) int a(); import(1)(same) int b(); int f() { return a() + b(); }",
     "Duplicate import name 'same' for symbol 'b'", 2},
    // Definitions.
    {"int;", "Declaration of anonymous variable", 2},
    {"int f() { struct L { int x; }; return 0; }", "Declaration of anonymous variable", 2},
    {"struct A { int f(int); }; int A::f() { return 0; }", "Function f is not a member of A", 2},
    {"int x, f();", "Forbidden function declaration", 2},
    {"int f() { return 1; } int f() { return 2; }", "Symbol `f' already defined", 2},
    {"int x; int x;", "Symbol `x' already defined", 2},
    {"int f() { int a; int a; return 0; }", "Symbol `a' already defined", 2},
    {"int f(int a) { int a; return 0; }", "Symbol `a' already defined", 2},
    {"static int x;", "Global symbol `x' declared as static", 2},
    {"int f() { int& r; return 0; }", "reference without initializer", 2},
    {"struct A { A(int x) { } }; int f() { A a(\"s\", 2); return 0; }",
     "Constructor `A(char*,int)' couldn't be found.\nPossible candidates:\nvoid A(int)", 4},
    {"int x { }", "Invalid variable `x' initialization!", 2},
    {"int f() { int g() { return 1; } return 0; }", "Function 'g'in function definition", 2},
    {"int f(int) { return 0; }", "Parameter 1 to function 'f' is anonymous", 4},
    {"struct A { int x; }; int f() { A a 5; return 0; }", "Parse error at 5", 1},
    {"struct A { int x; }; A a = ;", "Invalid expression separator `;'", 1},
    // Declarators.
    {"int a[];", "[] is illegal in Scvr. Sorry :-(", 1},
    {"int n; int a[n];", "Constant integer array size expected", 2},
    {"int a[3;", "`]' expected instead of `;'", 2},
    {"int (*)(*) x;", "Parse error at `('", 1},
    {"int (*a;", "Parse error at `)'", 1},
    {"int B::f() { return 0; }", "Structure `B' does not exist", 2},
    {"typedef int T; int T::f() { return 0; }", "`T' is not a structure", 2},
    {"struct A { int x; }; int A::g() { return 1; }", "`g' is not a member of A", 2},
    {"struct A; int A::f() { return 0; }", "Structure `A' was not fully specified", 2},
    {"int &*p;", "invalid reference", 2},
    {"int (&f)();", "invalid reference", 2},
    {"int f(int a, int a) { return 0; }", "Parameters 1 and 2 has the same name 'a'", 2},
    {"int f(int a, 5) { return 0; }", "Parameter declaration expected at 5", 2},
    {"int g(); int f(int a = g()) { return a; } int g() { return 1; }", "Invalid default initializer", 2},
    // Statements.
    {"int f() {\n# define X 1\nreturn 0; }", "Internal compiler error", 255},
    {"int f() { fork (5) f(); return 0; }", "Invalid lvalue in assignment", 4},
    {"double d; int f() { fork (d) f(); return 0; }", "int variable required in fork", 4},
    {"return 1;", "return in not a function", 1},
    {"int f() { if 1) return 0; return 1; }", "`1' instead of `(' required after if", 1},
    {"int f() { for 1) return 0; return 1; }", "`1' instead of `(' required after for", 1},
    {"int f() { while 1) return 0; return 1; }", "`1' instead of `(' required after while", 1},
    {"int f() { do return 0; while 1); }", "`1' instead of `(' required after while", 1},
    {"int f() { if (1; return 1; }", "`)' missing", 1},
    {"int f() { do f(); until (1); return 0; }", "while expected instead of 'until'", 1},
    {"int f() { for (;; return 0; }", "`)' missing", 1},
    {"if (1) x = 2;", "Parse error at if", 1},
    {"int f() { break; return 0; }", "Parse error at break", 1},
    {"int f(int a) { switch (a) { case 1: if (a) break; } return 0; }", "Parse error at break", 1},
    {"{", "Parse error at {", 1},
    // Switch.
    {"switch (1) { }", "Parse error at switch", 1},
    {"int f() { switch 1) { } return 0; }", "`1' instead of `(' required after switch", 1},
    {"int f() { switch (1; ) { } return 0; }", "`)' missing", 1},
    {"int f() { switch (1 { } return 0; }", "Invalid expression separator :`{'", 1},
    {"int f() { switch (1) case 1: ; return 0; }", "`{' missing", 1},
    {"int f() { switch (1) { case 1; } return 0; }", "`:' missing", 1},
    {"int f() { switch (1) { default; } return 0; }", "`:' missing", 1},
    {"int f() { switch (1) { case 1: break } return 0; }", "`;' missing", 1},
    {"int f() { switch (1) { default: f(); case 2: f(); } return 0; }", "default expected to be last in switch", 1},
    {"int f() { switch (1) { default: break; case 2: f(); } return 0; }", "default expected to be last in switch", 1},
    {"int f() { switch (1) { default: break; default: f(); } return 0; }", "default expected to be last in switch", 1},
    {"int f() { switch (1) { case 1: f(); break; f(); } return 0; }", "Parse error at f", 1},
    {"int f() { switch (1) { f(); case 1: break; } return 0; }", "Parse error at f", 1},
    {"int f() { switch (1) { case 1: int y; break; } return 0; }", "Symbol `y' already defined", 2},
    // The first fault in reading order is the one reported, whether it is in
    // a section or in a later label.
    {"int f(int a) { switch (a) { case 1: a = ; break; case q: break; } return 0; }",
     "Invalid expression separator `;'", 1},
    {"int f(int a) { switch (a) { case 1: a = 2; break; case q: a = ; } return 0; }", "`q' undeclared", 4},
    {"int f(int a) { switch (a) { case 1: for (int i = 0; i < 2; i++) a++; break; } return 0; }",
     "Parse error at int", 1},
    {"int f(int a) { switch (a) { case 1: { static int s; } break; case 2: static int t; } return 0; }",
     "Symbol `t' already defined", 2},
    {"int f() { switch (1.5) { } return 0; }", "Invalid operand to switch", 4},
    {"int f(int a) { switch (a) { case 1.5: break; } return 0; }", "Invalid operand to case", 4},
    // Type declarations.
    {"union U { int a; };", "Sorry.Unions not implemented yet", 2},
    {"enum E { A };", "Sorry.Enums not implemented yet", 2},
    {"signed unsigned int x;", "Declare both signed and unsigned?", 2},
    {"long x;", "Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int instead)", 2},
    {"unsigned float x;", "Only char,short and int can be unsigned", 2},
    {"typedef int T; T::x y;", "`T' is not a structure", 2},
    {"struct A { int x; }; A::B v;", "`B' is not a member of A", 2},
    {"script S { script T; };", "script cannot be a member of script", 2},
    {"script { };", "Identifier required in script declaration", 2},
    {"script 5x;", "Invalid identifier `5x' in script declaration", 2},
    {"struct A { int x; }; script A;", "`A' already defined as non-script", 2},
    {"struct A { int x; }; struct A y;", "duplicate definition of `A'", 2},
    {"struct { int x; };", "Identifier required in struct declaration", 2},
    {"class 5x { };", "Invalid identifier `5x' in struct declaration", 2},
    {"script S; struct S { int x; };", "`S' already defined as non-structure", 2},
    {"struct A { 5; };", "not a type in type definition", 2},
    {"struct A { int x; public: };", "not a type in type definition", 2},
    {"struct A { int f() { return 1; }; };", "not a type in type definition", 2},
    {"script S { import int f(); };", "not a type in type definition", 2},
    {"struct A { int; };", "member name not specified in struct declaration", 2},
    {"struct B { int y; }; struct A { B; };", "member name not specified in struct declaration", 2},
    {"struct A { A a; };", "recursive declaration (struct 'A' inside itself)", 2},
    {"struct A { const A a; };", "recursive declaration (struct 'A' inside itself)", 2},
    {"script S { S s; };", "recursive declaration (script 'S' inside itself)", 2},
    {"struct B; struct A { B b; };", "struct 'B' not fully specified", 2},
    {"struct E { }; struct A { E e; };", "struct 'E' not fully specified", 2},
    {"struct A { int while; };", "Invalid identifier `while' in declaration", 2},
    {"script S { int a; int a; };", "member `a' already in script", 2},
    {"struct A { int x; int x; };", "member `x' already in structure", 2},
    {"struct A { int f(int); char f(int); };", "member `f' already in structure", 2},
    {"struct A { int x, f(); };", "function can be declared one at a time!", 2},
    {"struct A { int f(), x; };", "function can be declared one at a time!", 2},
    {"struct A { int x, *; };", "type name not specified in type definition", 2},
    {"script S { int f() { return 1; } };", "What? You want to define function `f'? It'll come in the script!", 2},
    {"struct A { import int f() { return 1; } };", "What? You want to define function `f'? It's already imported!", 2},
    {"struct A { import int x; };", "A member variable (x) cannot be imported", 2},
    {"struct A { import struct B { int y; }; };", "Member variables cannot be imported.", 2},
    {"struct A : B { };", "Parse error at :", 1},
    {"struct A { public int x; };", "Parse error at int", 1},
    {"static struct A { int x; } a;", "Parse error at static", 1},
    // Operator functions.
    {"struct A { int operator&&(A& a); };", "invalid operator function", 2},
    {"struct A { int operator ( float ) (); };", "invalid operator function", 2},
    {"struct A { int operator ( int double ) (); };", "invalid operator function", 2},
    {"struct A { int operator->(); };", "invalid operator function", 2},
    {"struct A { int operator,(A& a); };", "invalid operator function", 2},
    // Expressions.
    {"int f() { return (1; }", "`)' expected", 1},
    {"int a[3]; int f() { return a[1; }", "`]' expected", 1},
    {"int f(int c) { return c ? 1 ; }", "`:' expected", 1},
    {"int f(int c) { return c ? 1 : c ? 2 : 3; }", "Invalid expression separator :`?'", 1},
    {"int f() { return sizeof(int; }", "`;' instead of `)'", 1},
    {"int f() { return 'ab'; }", "too long character constant", 1},
    {"int f() { return 1e5; }", "nondigits in number and not hexadecimal", 1},
    {"int f() { return 12x; }", "nondigits in number and not hexadecimal", 1},
    {"int f() { return nothing; }", "`nothing' undeclared", 4},
    {"int x; int f() { return x(); }", "`x' is not a function", 4},
    {"int g() { return 1; } int f() { int p = g; return p; }",
     "At the moment getting the address of a function is not implemented!", 4},
    {"#include stdlib\nint f() { string s; return 1 || s; }", "Invalid argument to operator ||", 4},
    {"#include stdlib\nint f() { string s; return 1 && s; }", "Invalid argument to operator &&", 4},
    {"#include stdlib\nint f() { string s; return 1 + s; }", "Invalid argument to operator +", 4},
    {"#include stdlib\nint f() { string s; return 1 == s; }", "Invalid argument to operator ==", 4},
    {"#include stdlib\nint f() { string s; return 1 % s; }", "Invalid argument to operator %", 4},
    {"int* p; int f() { p = p + 1.5; return 0; }", "Invalid 2nd argument to operator+", 4},
    {"int* p; int f() { return p - 1; }", "Invalid pointer operation", 4},
    {"int f() { return 7 / 0; }", "Division by zero", 4},
    {"int f() { return 7 % 0; }", "Division by zero", 4},
    {"int f() { return 7.0 / 0.0; }", "Division by zero", 4},
    {"int f() { 5 = 3; return 0; }", "Invalid lvalue in assignment", 4},
    {"int f() { ++5; return 0; }", "const value cannot change", 4},
    {"int a; int f() { ++(a + 1); return 0; }", "Invalid lvalue in increment", 4},
    {"int a; int f() { (a + 1)--; return 0; }", "Invalid lvalue in decrement", 4},
    {"struct A { int x; }; struct B { int x; int y; }; A a; B b; int f() { a = b; return 0; }",
     "Incompatible struct in copy.", 4},
    {"int f() { return 1.5 | 2; }", "Invalid operands to binary |", 4},
    {"int f() { return 1.5 % 2; }", "Invalid operands to binary %%", 4},
    {"int f() { return !1.5; }", "Invalid operand to unary !", 4},
    {"int f() { double d; return ~d; }", "Invalid operand to unary ~", 4},
    {"struct A { int x; }; A a; int f() { return a + 1; }", "Invalid operands to +", 4},
    {"struct A { int x; }; A a; int f() { return -a; }", "Invalid operand to -", 4},
    {"struct A { int x; }; A a; int f() { a += 1; return 0; }", "Invalid operands to +=", 4},
    {"struct A { int x; }; A a; int f() { return a[0]; }", "Invalid operands to []", 4},
    {"const int c = 1; int f() { c = 2; return 0; }", "const value cannot change", 4},
    {"struct A { int x; }; const A ca; int f() { ca.x = 2; return 0; }", "const value cannot change", 4},
    {"int x; int f() { return *x; }", "Not a pointer or table", 4},
    {"int** p; int f() { return ***p; }", "Not a pointer or table", 4},
    {"struct A { int x; }; A a; int f() { return a->x; }", "Not a pointer in `->'", 4},
    {"int* p; int f() { return p->x; }", "not a struct or script in binary `->'", 4},
    {"int s; int f() { return s.x; }", "not a struct or script in binary `.'", 4},
    {"struct A { int x; }; A a; int f() { return a.y; }", "`y' is not a member of `a'", 4},
    {"int x; int f() { return x[1]; }", "Indexing not table or pointer", 4},
    {"int f(int x) { return (char)x; }", "Illegal cast ", 4},
    {"int f() { return (int*)3.0; }", "Illegal cast from floating to pointer", 4},
    // Calls, classes and overloads.
    {"int f(int a, int b, int c) { return 0; } int g() { return f(1, 2); }",
     "`f(int,int)' could not be found.\nPossible candidates:\nint f(int,int,int)", 4},
    {"int f(int a) { return 1; } int f(double a) { return 2; } int g() { return f(1); }",
     "Unable to decide which of 2 candidates for function 'f(int)' to use:\nint f(double)\nint f(int)", 4},
    {"int f(int a) { return 1; } int f(fixed a) { return 2; } int g() { return f(1); }",
     "Unable to decide which of 2 candidates for function 'f(int)' to use:", 4, true},
    {"#include stdlib\nint f() { string s; s = 1.5; return 0; }", "Suitable `operator=(double)' could not be found.", 4,
     true},
    {"struct A { int x; }; A a; int f() { return a(1); }", "Proper `operator()(int)' could not be found.", 4, true},
    {"struct A { int x; int g() { return 1; } }; A a; int f() { return a.h(); }",
     "h() is not a function member of `a'.", 4, true},
    // Initialisers.
    {"int f() = 0;", "Declaring function `f' with `='", 2},
    {"int f() { double d; int& r = d; return 0; }", "types do not match for initialization of reference `r'", 2},
    {"int g; int& r = g;", "invalid initialization of reference `r'", 2},
    {"struct A { int x; }; struct B { int y; int z; }; B b; int f() { A a = b; return 0; }",
     "invalid initializer for `a'", 2},
    {"int a[4] = \"abc\";", "Illegal array initialization with string", 2},
    {"int* p = \"abc\";", "Illegal array initialization with string", 2},
    {"int* p = {1};", "Don't use {} in initialization of pointer.", 2},
    {"int a[3] = {1, 2};", "Parse error at }", 1},
    {"int a[3] = 5;", "Parse error at 5", 1},
    {"struct S { int a; int b; }; S s = {1 2};", "`,' expected instead of `2'", 2},
    {"struct S { int a; int b; }; S s = {1, 2, 3};", "`}' expected instead of `3'", 2},
    {"int g() { return 1; } int x = g();", "Illegal initializer", 2},
    {"int* p = 5;", "Illegal initializer", 2},
    {"char s[2] = \"abc\";", "Internal compiler error <sciReadInitialization:size==type_size>", 255, true},
};

TEST_F(CompilerErrors, EveryMessageWithItsCode)
{
    for (const ErrorCase& c : kCases) {
        // CompileError returns the whole error text, and Message takes from it the part compared
        // against the table.
        const std::string error = CompileError(c.text);
        const std::string message = Message(error);
        // If the real message is shorter than the expected prefix, substr returns the whole
        // message and the comparison fails as it should.
        const std::string got = c.prefix ? message.substr(0, std::strlen(c.message)) : message;
        // The source and the full error text are streamed out, so a failing row can be found among
        // more than a hundred.
        EXPECT_EQ(got, c.message) << c.text << "\n -> " << error;
        // A matching message with the wrong code still fails. The code is checked for every row,
        // prefix rows too.
        EXPECT_EQ(g_scErrorNo, c.code) << c.text << "\n -> " << error;
    }
}

TEST_F(CompilerErrors, ErrorBuffersStayBounded)
{
    // A long identifier in a message, many times over: the text is cut, never
    // written past its buffer.
    std::string name(120, 'q');
    // The call passes 200 arguments to a three-parameter f, and each argument is a 120-character
    // identifier that is never declared.
    std::string text = "int f(int a, int b, int c) { return 0; }\nint g() { return f(";
    for (int i = 0; i < 200; ++i)
        text += (i ? ", " : "") + name;
    std::string decls;
    // These globals have names of 100, 101 and 102 'q's. They are prefixes of the argument name,
    // not the name itself, so the long name still reaches an error message.
    for (int i = 0; i < 3; ++i)
        decls += "int " + name.substr(0, 100 + i) + ";\n";
    const std::string error = CompileError(decls + text + "); }");
    EXPECT_FALSE(error.empty());
    // The message must end inside its buffer: its length stays below kScErrorMsgSize however long
    // the quoted names are.
    EXPECT_LT(std::strlen(g_scErrorMsg), size_t(kScErrorMsgSize));
}

TEST_F(CompilerErrors, SymbolLists)
{
    // The symbol-list calls and the scAlloc counts below run inside comptest::InCompile.
    comptest::InCompile([] {
        scSymList* list = scdicNew();
        scSymbol* first = scdicAdd(list, "x", 1, 0, nullptr);
        scSymbol* second = scdicAdd(list, "x", 2, 0, nullptr);
        // Adding a name that is already present does not replace the entry. The newer entry is the
        // one scdicFind returns.
        EXPECT_EQ(scdicFind(list->first, "x"), second);
        scdicRemove(list, "x");
        // scdicRemove takes off only the newest "x", and the older entry is found again.
        EXPECT_EQ(scdicFind(list->first, "x"), first);
        // Removing a name that is not in the list is tolerated.
        scdicRemove(list, "none");
        scSymbol* top = scdicTop(list);
        scdicPopTo(list, top, nullptr);
        // Popping back to the current top removes nothing, so first is still the head.
        EXPECT_EQ(list->first, first);
        scSymbol* tail = scdicAdd(scdicNew(), "tail", 3, 0, nullptr);
        scdicAppend(list, tail);
        // The symbol from the second list is linked directly after first.
        EXPECT_EQ(first->next, tail);

        // A function record with two parameters, the second with a default,
        // and a variable tail: freeing it frees both parameters and the
        // default value with it.
        const size_t before = scmemCount();
        // Every record is placed into scAlloc memory, so scmemCount sees it. That makes eight
        // allocations: three symbols, three names, one default value and one parameter text.
        scSymbol* p1 = new (scAlloc(sizeof(scSymbol))) scSymbol();
        p1->name = scStrDup("a");
        scSymbol* p2 = new (scAlloc(sizeof(scSymbol))) scSymbol();
        p2->name = scStrDup("b");
        scValue* def = new (scAlloc(sizeof(scValue))) scValue();
        char text[128], h1[32], h2[32], h3[32];
        scsWriteHandle(h1, sizeof h1, p1);
        scsWriteHandle(h2, sizeof h2, p2);
        scsWriteHandle(h3, sizeof h3, def);
        // The parameter text refers to the two parameter symbols and the default value by the
        // handles written with scsWriteHandle, in the form "(a,b=default,...)".
        std::snprintf(text, sizeof text, "(%s,%s=%s,...)", h1, h2, h3);
        scSymbol* fn = new (scAlloc(sizeof(scSymbol))) scSymbol();
        fn->name = scStrDup("fn");
        fn->type.params = scStrDup(text);
        EXPECT_EQ(scmemCount(), before + 8);
        scdicFreeSymbol(fn);
        // Freeing fn must also free the symbols and the value named by the handles in its
        // parameter text, bringing the count back exactly.
        EXPECT_EQ(scmemCount(), before);
    });
    // After InCompile returns, no scAlloc memory is still counted.
    EXPECT_EQ(scmemCount(), 0u);
}

// The declarator text is read from the name outward. "int *a[10]" gives "[10]*" (an array of
// pointers), while "int (*p)[4]" gives "*[4]" (a pointer to an array). Operator names come back
// with their spaces removed.
TEST_F(CompilerErrors, DeclaratorTextsAndOperatorNames)
{
    struct Case {
        const char* text;
        const char* name;
        const char* declarator;
    };
    const Case cases[] = {
        {"int *a[10];", "a", "[10]*"},
        {"int a[2][3];", "a", "[2][3]"},
        {"int **p;", "p", "**"},
        {"int &r;", "r", "&"},
        {"int *&r;", "r", "&*"},
        {"int (*p)[4];", "p", "*[4]"},
        {"int f();", "f", "()"},
        {"int *f();", "f", "()*"},
        {"int &f();", "f", "()&"},
        {"int operator+();", "operator+", "()"},
        {"int operator+=();", "operator+=", "()"},
        {"int operator<<=();", "operator<<=", "()"},
        {"int operator!();", "operator!", "()"},
        {"int operator ( int ) ();", "operator(int)", "()"},
        {"int operator(int)();", "operator(int)", "()"},
        {"int operator ( char * ) ();", "operator(char*)", "()"},
        {"int operator(double)();", "operator(double)", "()"},
        {"int operator [ ] ();", "operator[]", "()"},
        {"int operator[]();", "operator[]", "()"},
        {"int operator()();", "operator()", "()"},
    };
    for (const Case& c : cases) {
        std::string name, declarator;
        // A minimal compile state is built by hand so that scdicReadSymbol can read one
        // declaration. This covers the unit, phase, reading position, dictionaries, a `this`
        // symbol, code and value streams, and the constant reader.
        const bool ok = comptest::InCompile([&] {
            scUnit* unit = scunitFromText(c.text);
            g_scUnit = unit;
            g_scPhase = 2;
            scPreprocess_Unit(unit);
            unit->line = 0;
            unit->col = 0;
            // The position is reset after preprocessing, so reading starts at the beginning of the
            // unit.
            unit->lineBreaks = -1;
            std::unordered_map<const scSymbol*, scSymbol*> tags;
            ccNameIndex index;
            g_cc = ccState{};
            // tags and index are locals of this lambda. g_cc holds their addresses only until the
            // reset at the end of the lambda.
            g_cc.tagOfMembers = &tags;
            g_cc.globalIndex = &index;
            g_cc.types = scdicNew();
            g_cc.globals = scdicNew();
            g_cc.temps = scdicNew();
            g_cc.thisSym = new (scAlloc(sizeof(scSymbol))) scSymbol();
            // The `this` symbol's declarator is "*", a pointer, in the same notation the cases
            // expect.
            g_cc.thisSym->type.params = scStrDup("*");
            vcpu_ResetCode();
            scvalStartStreams();
            g_scReadConstant = &ccReadConstant;
            scSymbol* s = scdicReadSymbol();
            // An ASSERT inside the lambda leaves only the lambda. In that case name and declarator
            // stay empty and the checks below fail.
            ASSERT_NE(s, nullptr);
            // A symbol without a name is compared as the empty string.
            name = s->name ? s->name : "";
            // Parameter handles are replaced by their count for the test.
            std::string text = s->type.params ? s->type.params : "";
            declarator = text;
            // Resetting g_cc and the constant reader here keeps later cases from seeing pointers
            // to this lambda's destroyed locals.
            g_cc = ccState{};
            g_scReadConstant = nullptr;
        });
        // A false result from InCompile means the compile reported an error, and that error's text
        // is printed with the case.
        ASSERT_TRUE(ok) << c.text << ": " << g_scErrorMsg;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(declarator, c.declarator) << c.text;
    }
}

} // namespace
