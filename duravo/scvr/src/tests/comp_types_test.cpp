// Type records: declarator texts, sizes, alignment, value-type codes,
// printing and the name test.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comp_test_util.h"
#include "duravo/scvr/src/comp_types.h"

using comptest::InCompile;

namespace {

// Builders of pool records for the cases.
scType Base(valTYPE code, const char* params = nullptr, uint32_t flags = 0)
{
    // A predefined type with the given value-type code. The declarator text, when given, is copied
    // into the pool with scStrDup, and a null params means a plain type; any extra flags are ORed
    // onto typPREDEFINED.
    scType t;
    t.flags = typPREDEFINED | flags;
    t.params = params ? scStrDup(params) : nullptr;
    t.main = code;
    return t;
}

// The symbol is built by placement new over scAlloc, so it lives as long as the compilation's pool
// and is never deleted here. A null name stays null, which the struct tag builder never passes but
// the helper allows.
scSymbol* Sym(const char* name, const scType& type, uint32_t storage = 0)
{
    scSymbol* s = new (scAlloc(sizeof(scSymbol))) scSymbol();
    s->name = name ? scStrDup(name) : nullptr;
    s->type = type;
    s->storage = storage;
    return s;
}

// A struct tag symbol whose members are given in order.
scSymbol* Struct(const char* name, std::vector<scSymbol*> members, uint32_t kind = typSTRUCT)
{
    scType t;
    t.flags = kind;
    // The members are chained through next in the given order. The last member's next is not
    // touched, so a member symbol must not be reused in two structs of the same case.
    for (size_t i = 0; i + 1 < members.size(); ++i)
        members[i]->next = members[i + 1];
    // The tag's type reaches its members through sym. An empty list leaves sym null, which is the
    // Empty struct case below.
    t.sym = members.empty() ? nullptr : members[0];
    // The tag is stored with adrTYPEDEF storage. This is also how the struct tests mark members
    // that take no room.
    return Sym(name, t, adrTYPEDEF);
}

scType Named(scSymbol* symbol, const char* params = nullptr)
{
    // A user-defined type refers to a typedef or struct tag symbol through sym. Params puts a
    // declarator on top of it, as in the typedef array case, where [2] over the int alias gives 2
    // * 4 = 8 bytes.
    scType t;
    t.flags = typUSERDEFINED;
    t.params = params ? scStrDup(params) : nullptr;
    t.sym = symbol;
    return t;
}

// A function declarator text over parameter symbols ("..." for a tail).
std::string Signature(const std::vector<scSymbol*>& params, bool tail = false, const std::string& after = "")
{
    // Each parameter is written as its symbol's handle in hex, and the handles are joined by
    // commas. This lets scsParamCount and scsParam read the symbols back from the text, which for
    // two parameters looks like (h1,h2).
    std::string text = "(";
    char buffer[32];
    for (size_t i = 0; i < params.size(); ++i) {
        if (i)
            text += ',';
        scsWriteHandle(buffer, sizeof buffer, params[i]);
        text += buffer;
    }
    // The variadic tail stands alone when there are no parameters and follows a comma otherwise.
    // The text after the closing parenthesis lets a case append a further declarator such as & or
    // *.
    if (tail)
        text += params.empty() ? "..." : ",...";
    return text + ")" + after;
}

std::string Print(const scType& t, const char* name)
{
    // 512 bytes holds every type text in these cases. How scvalTypeOfStr cuts at a short buffer is
    // checked separately at the end of TypeStrings.
    char buffer[512];
    scvalTypeOfStr(&t, name, buffer, sizeof buffer);
    return buffer;
}

} // namespace

TEST(CompTypes, SizesAndLayouts)
{
    // All cases share one compilation frame, so the pool strings and symbols made by the helpers
    // stay valid. A compile error would end the frame early and skip the remaining expectations.
    InCompile([] {
        struct Case {
            const char* what;
            scType type;
            int32_t size;
            int32_t align;
        };
        // Two typedef levels: myint2 names myint, which names int. Size and alignment have to be
        // followed through both.
        scSymbol* typedefInt = Sym("myint", Base(valINT), adrTYPEDEF);
        scSymbol* typedefTypedef = Sym("myint2", Named(typedefInt), adrTYPEDEF);
        // align is the alignment a type insists on, and 0 (char, fixed, char&) means none. The
        // declarator text is read from its left end: int*[10] starts with * and takes one word,
        // while int[10]* is ten pointers, 40 bytes. Dimensions multiply, so int[3][4] is 3 * 4 * 4
        // = 48. An open array, a pointer, a reference and a function each take one word.
        const Case cases[] = {
            {"int", Base(valINT), 4, 4},
            {"char", Base(valCHAR), 1, 0},
            {"short", Base(valSHORT), 2, 2},
            {"fixed", Base(valFIXED), 4, 0},
            {"float", Base(valFLOAT), 4, 4},
            {"double", Base(valDOUBLE), 8, 4},
            {"void", Base(valVOID), 0, 0},
            {"int*", Base(valINT, "*"), 4, 4},
            {"char*", Base(valCHAR, "*"), 4, 4},
            {"int&", Base(valINT, "&"), 4, 4},
            {"char&", Base(valCHAR, "&"), 4, 0},
            {"int[3][4]", Base(valINT, "[3][4]"), 48, 4},
            {"char[5]", Base(valCHAR, "[5]"), 5, 0},
            {"short[3]", Base(valSHORT, "[3]"), 6, 2},
            {"open array", Base(valDOUBLE, "[]"), 4, 4},
            {"int*[10]", Base(valINT, "*[10]"), 4, 4},
            {"int[10]*", Base(valINT, "[10]*"), 40, 4},
            {"function", Base(valDOUBLE, "()"), 4, 4},
            {"typedef", Named(typedefInt), 4, 4},
            {"typedef of typedef", Named(typedefTypedef), 4, 4},
            {"typedef array", Named(typedefTypedef, "[2]"), 8, 4},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(sctypSizeOf(&c.type), c.size) << c.what;
            EXPECT_EQ(sctypInsistsAlignment(&c.type), c.align) << c.what;
        }

        // struct { char c; int i; }: i moves to 4; the first member's
        // alignment (char: none) decides the end.
        scSymbol* s1 = Struct("S1", {Sym("c", Base(valCHAR)), Sym("i", Base(valINT))});
        EXPECT_EQ(sctypSizeOf(&s1->type), 8);
        // struct { int i; char c; }: 5 raised to a multiple of 4.
        scSymbol* s2 = Struct("S2", {Sym("i", Base(valINT)), Sym("c", Base(valCHAR))});
        EXPECT_EQ(sctypSizeOf(&s2->type), 8);
        // char, char, short: the short lands at offset 2, and the end at 4 needs no raising.
        scSymbol* s3 = Struct("S3", {Sym("a", Base(valCHAR)), Sym("b", Base(valCHAR)), Sym("s", Base(valSHORT))});
        EXPECT_EQ(sctypSizeOf(&s3->type), 4);
        // double then char: 8 + 1 = 9, raised to a multiple of 4, the alignment the double insists
        // on, which gives 12.
        scSymbol* s4 = Struct("S4", {Sym("d", Base(valDOUBLE)), Sym("c", Base(valCHAR))});
        EXPECT_EQ(sctypSizeOf(&s4->type), 12);
        // fixed insists on no alignment, so it sits at offset 1 and the struct is 1 + 4 = 5 bytes.
        scSymbol* s5 = Struct("S5", {Sym("c", Base(valCHAR)), Sym("f", Base(valFIXED))});
        EXPECT_EQ(sctypSizeOf(&s5->type), 5);
        // struct { char c; short s; char d; }: the end is not raised (first
        // member char).
        scSymbol* s6 = Struct("S6", {Sym("c", Base(valCHAR)), Sym("s", Base(valSHORT)), Sym("d", Base(valCHAR))});
        EXPECT_EQ(sctypSizeOf(&s6->type), 5);
        // Function and typedef members take no room.
        scSymbol* s7 = Struct("S7", {Sym("i", Base(valINT)), Sym("f", Base(valINT, "()")),
                                     Sym("T", Base(valDOUBLE), adrTYPEDEF), Sym("c", Base(valCHAR))});
        // i at 0, the function and the typedef skipped, c at 4: 5 bytes, raised to 8 by the first
        // member int.
        EXPECT_EQ(sctypSizeOf(&s7->type), 8);
        // A struct used by name, as a member, as an array.
        scType byName = Named(s2);
        EXPECT_EQ(sctypSizeOf(&byName), 8);
        // A struct used by name has the size and alignment of its tag: 8 and 4 for S2.
        EXPECT_EQ(sctypInsistsAlignment(&byName), 4);
        scSymbol* outer = Struct("Outer", {Sym("c", Base(valCHAR)), Sym("in", Named(s2))});
        // c at 0; the S2 member insists on 4, so it moves to 4 and adds 8, giving 12.
        EXPECT_EQ(sctypSizeOf(&outer->type), 12);
        scType arrayOfStruct = Named(s4, "[3]");
        // Three S4 elements of 12 bytes each: 36.
        EXPECT_EQ(sctypSizeOf(&arrayOfStruct), 36);
        // A struct without data takes one word, so that two objects of it
        // never share an address (its functions take no room either).
        scSymbol* empty = Struct("Empty", {});
        EXPECT_EQ(sctypSizeOf(&empty->type), 4);
        scSymbol* onlyFunctions = Struct("Fn", {Sym("f", Base(valINT, "()")), Sym("g", Base(valVOID, "(int)"))});
        EXPECT_EQ(sctypSizeOf(&onlyFunctions->type), 4);
        scSymbol* holdsEmpty = Struct("HoldsEmpty", {Sym("e", Named(empty)), Sym("i", Base(valINT))});
        // The empty member still takes its 4 bytes, so i follows at 4 and the total is 8.
        EXPECT_EQ(sctypSizeOf(&holdsEmpty->type), 8);
        // A script: 12 plus 4 per member that is not a type.
        scSymbol* script = Struct("Sc", {Sym("a", Base(valINT)), Sym("f", Base(valINT, "()")),
                                         Sym("T", Base(valINT), adrTYPEDEF)}, typSCRIPT);
        // a and f count as members, T is a type and does not: 12 + 2 * 4 = 20.
        EXPECT_EQ(sctypSizeOf(&script->type), 20);
        EXPECT_EQ(sctypInsistsAlignment(&script->type), 4);
    });
}

TEST(CompTypes, OversizedObjectsAreErrors)
{
    // Builds the type inside its own compilation frame and reports whether sizing it aborted with
    // the "Object too large" message. An abort with any other text counts as not failing.
    auto fails = [](auto&& build) {
        const bool ok = InCompile([&] {
            scType t = build();
            sctypSizeOf(&t);
        });
        return !ok && std::string(g_scErrorMsg).find("Object too large") != std::string::npos;
    };
    // 536870912 ints is 2^31 bytes, one more than int32_t holds. The 536870911 case below, 4 bytes
    // less, is accepted.
    EXPECT_TRUE(fails([] { return Base(valINT, "[536870912]"); }));
    // A count with more digits than 64 bits can hold is refused as well.
    EXPECT_TRUE(fails([] { return Base(valCHAR, "[99999999999999999999]"); }));
    // Each dimension fits on its own; only the product, 65536 * 65536 * 8, is too large.
    EXPECT_TRUE(fails([] { return Base(valDOUBLE, "[65536][65536]"); }));
    EXPECT_TRUE(fails([] {
        // Each member alone fits, but their sum, 4000000000, passes INT32_MAX.
        scSymbol* s = Struct("Big", {Sym("a", Base(valCHAR, "[2000000000]")), Sym("b", Base(valCHAR, "[2000000000]"))});
        return s->type;
    }));
    // 2147483647 chars is exactly INT32_MAX, the largest size these cases accept.
    EXPECT_FALSE(fails([] { return Base(valCHAR, "[2147483647]"); }));
    EXPECT_FALSE(fails([] { return Base(valINT, "[536870911]"); }));
}

TEST(CompTypes, ValueTypeCodesAndShapes)
{
    InCompile([] {
        scSymbol* a = Sym("a", Base(valINT));
        scSymbol* b = Sym("b", Base(valDOUBLE));
        const std::string sig = Signature({a, b});
        struct Case {
            scType type;
            valTYPE code;
            bool reference;
            bool function;
        };
        scSymbol* refTypedef = Sym("R", Base(valCHAR, "&"), adrTYPEDEF);
        scSymbol* s = Struct("S", {Sym("x", Base(valINT))});
        scSymbol* sc = Struct("Sc", {Sym("x", Base(valINT))}, typSCRIPT);
        // A reference keeps the code of what it refers to, and a pointer or an array gives
        // valPOINTER. A type is a function when the parameter list comes first: sig& is a function
        // returning int&, and sig* is one returning a pointer. *sig is a pointer to a function and
        // is no function itself. A script tag gives valSCRIPT, and any struct, by name or by its
        // own type, gives valSTRUCT.
        const Case cases[] = {
            {Base(valINT), valINT, false, false},
            {Base(valINT, "&"), valINT, true, false},
            {Base(valCHAR, "*"), valPOINTER, false, false},
            {Base(valCHAR, "[4]"), valPOINTER, false, false},
            {Base(valINT, (sig + "&").c_str()), valINT, true, true},
            {Base(valDOUBLE, sig.c_str()), valDOUBLE, false, true},
            {Base(valINT, (sig + "*").c_str()), valPOINTER, false, true},
            {Base(valINT, ("*" + sig).c_str()), valPOINTER, false, false},
            {Named(refTypedef), valCHAR, true, false},
            {Named(s), valSTRUCT, false, false},
            {s->type, valSTRUCT, false, false},
            {Named(sc), valSCRIPT, false, false},
            {Named(s, "&"), valSTRUCT, true, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(sctypGetValType(&c.type), c.code) << (c.type.params ? c.type.params : "");
            EXPECT_EQ(sctypIsReference(&c.type), c.reference) << (c.type.params ? c.type.params : "");
            EXPECT_EQ(sctypIsFunction(&c.type), c.function) << (c.type.params ? c.type.params : "");
        }
        // The parameter list is read back from the text.
        EXPECT_EQ(scsParamCount(sig.c_str()), 2);
        // The parameter symbols come back in order from their handles. An index past the end gives
        // null, and a ,... tail is not counted.
        EXPECT_EQ(scsParam(sig.c_str(), 0), a);
        EXPECT_EQ(scsParam(sig.c_str(), 1), b);
        EXPECT_EQ(scsParam(sig.c_str(), 2), nullptr);
        EXPECT_EQ(scsParamCount(Signature({a}, true).c_str()), 1);
        EXPECT_EQ(scsParamCount("()"), 0);

        // The struct tag behind a type.
        EXPECT_EQ(sctypGetStruct(&s->type), nullptr); // the struct's own type leads to its members
        // Through a named type, or through a typedef alias with a reference on top, the tag symbol
        // itself is found.
        scType byName = Named(s);
        EXPECT_EQ(sctypGetStruct(&byName), s);
        scSymbol* alias = Sym("Alias", Named(s), adrTYPEDEF);
        scType viaAlias = Named(alias, "&");
        EXPECT_EQ(sctypGetStruct(&viaAlias), s);
    });
    // A type whose value code is not valSTRUCT makes sctypGetStruct abort with a message naming
    // the condition that failed.
    const bool ok = InCompile([] {
        scType t = Base(valINT);
        sctypGetStruct(&t);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("<sctypGetStruct:sctypGetValType(typ)==valSTRUCT>"), std::string::npos);
}

TEST(CompTypes, GoingDeeper)
{
    InCompile([] {
        struct Case {
            const char* params;
            const char* after;
        };
        // Each case strips the outermost declarator: one * or &, or the first [n] dimension. For
        // [10]* the dimension goes and the element pointer remains; a lone * or & leaves null or
        // empty text.
        const Case cases[] = {{"*", nullptr}, {"**", "*"}, {"&", nullptr}, {"[10]*", "*"}, {"[2][3]", "[3]"},
                              {"*[4]", "[4]"}};
        for (const Case& c : cases) {
            // The text is kept in a separate pool string so that after the call the test can check
            // it was not altered.
            char* shared = scStrDup(c.params);
            scType t = Base(valINT);
            t.params = shared;
            scvalGoDeeper(&t);
            if (c.after)
                EXPECT_STREQ(t.params, c.after) << c.params;
            else
                EXPECT_TRUE(t.params == nullptr || !*t.params) << c.params;
            EXPECT_STREQ(shared, c.params); // the old text is left for its other users
        }
        // A function type is left alone; a typedef is resolved first.
        scType f = Base(valINT, "()*");
        scvalGoDeeper(&f);
        EXPECT_STREQ(f.params, "()*");
        // A typedef of char* is looked through, so going deeper leaves a plain char.
        scSymbol* ptr = Sym("P", Base(valCHAR, "*"), adrTYPEDEF);
        scType viaTypedef = Named(ptr);
        scvalGoDeeper(&viaTypedef);
        EXPECT_EQ(sctypGetValType(&viaTypedef), valCHAR);
    });
    // A plain int has nothing to go deeper into, and the call aborts with error number 4.
    const bool plain = InCompile([] {
        scType t = Base(valINT);
        scvalGoDeeper(&t);
    });
    EXPECT_FALSE(plain);
    EXPECT_NE(std::string(g_scErrorMsg).find("Invalid operand to unary `*' (not a pointer)"), std::string::npos);
    EXPECT_EQ(g_scErrorNo, 4);
    // An unclosed dimension gives error number 255 instead of the operand error.
    const bool broken = InCompile([] {
        scType t = Base(valINT, "[10");
        scvalGoDeeper(&t);
    });
    EXPECT_FALSE(broken);
    EXPECT_EQ(g_scErrorNo, 255);
}

TEST(CompTypes, TypeStrings)
{
    InCompile([] {
        scSymbol* pi = Sym("a", Base(valINT));
        scSymbol* pd = Sym("b", Base(valDOUBLE));
        scSymbol* pc = Sym("c", Base(valCHAR, "*"));
        const std::string sig = Signature({pi, pd});
        scSymbol* s = Struct("Point", {Sym("x", Base(valINT)), Sym("y", Base(valINT)), Sym("T", Base(valINT), adrTYPEDEF)});
        scSymbol* alias = Sym("Len", Base(valSHORT), adrTYPEDEF);
        scSymbol* sc = Struct("Sc", {Sym("m", Base(valINT))}, typSCRIPT);
        struct Case {
            scType type;
            const char* name;
            const char* text;
        };
        // The name sits where C would write it. With dimensions it comes before them; with a
        // pointer to a function it is wrapped as (*f). With a function returning a pointer, the *
        // joins the return type. A tag's own type prints its member names in braces and drops the
        // given name. valLONG prints as "union or enum".
        const Case cases[] = {
            {Base(valINT), "x", "int x"},
            {Base(valINT), nullptr, "int"},
            {Base(valINT, "*"), "p", "int* p"},
            {Base(valCHAR, "**"), "pp", "char** pp"},
            {Base(valINT, "&"), "r", "int& r"},
            {Base(valINT, "[10]"), "a", "int a[10]"},
            {Base(valINT, "[2][3]"), "m", "int m[2][3]"},
            {Base(valINT, "[3]*"), "ap", "int* ap[3]"},
            {Base(valINT, sig.c_str()), "f", "int f(int,double)"},
            {Base(valINT, ("*" + sig).c_str()), "f", "int(*f)(int,double)"},
            {Base(valINT, (sig + "*").c_str()), "g", "int* g(int,double)"},
            {Base(valVOID, Signature({pc}, true).c_str()), "v", "void v(char*,...)"},
            {Base(valVOID, "()"), "n", "void n()"},
            {Base(valINT, "*"), nullptr, "int*"},
            {Base(valFIXED), "q", "fixed q"},
            {Base(valLONG), nullptr, "union or enum"},
            {Named(s), "pt", "struct Point pt"},
            {Named(s, "*"), "pp", "struct Point* pp"},
            {Named(alias), "n", "short n"},
            {s->type, "ignored", "struct{x;y;}"},
            {sc->type, nullptr, "script{m;}"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Print(c.type, c.name), c.text) << c.text;

        // A parameter with a default value prints as its type.
        char handle[32];
        scsWriteHandle(handle, sizeof handle, pi);
        // The default is written as a second handle after =. The printed parameter list shows only
        // the type before it.
        std::string withDefault = std::string("(") + handle + "=" + handle + ")";
        EXPECT_EQ(Print(Base(valINT, withDefault.c_str()), "d"), "int d(int)");

        // Cut at the buffer.
        char small[8];
        scType longType = Base(valINT, "[123456]");
        // An 8-byte buffer holds seven characters and the terminating NUL, so "int name[123456]"
        // stops at "int nam".
        scvalTypeOfStr(&longType, "name", small, sizeof small);
        EXPECT_STREQ(small, "int nam");
    });
    // scValTypeName needs no compilation frame. Codes it does not name, such as valREGISTER and
    // 99, give "union or enum".
    EXPECT_STREQ(scValTypeName(valPOINTER), "pointer");
    EXPECT_STREQ(scValTypeName(valREGISTER), "union or enum");
    EXPECT_STREQ(scValTypeName(99), "union or enum");
}

TEST(CompTypes, NamesThatMayBeDeclared)
{
    // The refused names contain punctuation outside an operator name, start with a digit, are
    // keywords such as while, script or typeof, or are names like __vcpu and ~dtor. The two high
    // bytes in the last valid name are accepted as name characters.
    const char* valid[] = {"x", "_under", "operator+", "operator()", "a1", "camelCase", "\xc0\xc1"};
    const char* invalid[] = {"a+b", "2x", "int", "while", "x}", "a[1]", "__vcpu", "script", "a.b", "a::b",
                             "x->y", "void", "long", "typeof", "it's", "s\"", "~dtor"};
    for (const char* v : valid)
        EXPECT_TRUE(sciIsValidName(v)) << v;
    for (const char* v : invalid)
        EXPECT_FALSE(sciIsValidName(v)) << v;
}

TEST(CompTypes, DottedMemberNames)
{
    InCompile([] {
        scSymbol* inner = Struct("B", {Sym("f", Base(valINT, "()"))});
        // B is itself a member of A, so "A.B.f" has to walk two tags.
        scSymbol* outer = Struct("A", {Sym("x", Base(valINT)), inner});
        scSymbol* scope = Sym("other", Base(valINT));
        // The scope is searched by name through next: other first, then A.
        scope->next = outer;
        char name[64] = "A.B.f";
        scSymbol* in = nullptr;
        // The call returns 1, leaves the innermost tag in *in and cuts the text down to the last
        // name.
        EXPECT_EQ(getStructMemberFromName(name, &in, scope), 1);
        EXPECT_EQ(in, inner);
        EXPECT_STREQ(name, "f");
        char plain[64] = "x";
        // A name without a dot leaves *in null and the text as it was.
        EXPECT_EQ(getStructMemberFromName(plain, &in, scope), 1);
        EXPECT_EQ(in, nullptr);
        EXPECT_STREQ(plain, "x");
    });
    const bool ok = InCompile([] {
        // With a null scope the first part is not found, and the call aborts with its internal
        // check on *in_struct.
        char name[64] = "Nope.f";
        scSymbol* in = nullptr;
        getStructMemberFromName(name, &in, nullptr);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("getStructMemberFromName:*in_struct"), std::string::npos);
}

TEST(CompTypes, HandlesAreWrittenAndReadAsHexNumbers)
{
    // Handles are written as snprintf writes "%" PRIxPTR and read back; other
    // forms of hex numbers are read as strtoull reads them.
    const uintptr_t values[] = {0, 1, 0xf, 0x10, 0xabcdef, 0x7fffdeadbeef, ~uintptr_t(0)};
    for (const uintptr_t v : values) {
        for (const size_t size : {size_t(0), size_t(1), size_t(3), size_t(32)}) {
            // Size 0 must write nothing and leave "untouched" as it was, size 1 only the NUL, and
            // size 3 two digits. In every case the return value must equal snprintf's, which is
            // the full length the text would need.
            char mine[32] = "untouched", theirs[32] = "untouched";
            const void* p = reinterpret_cast<const void*>(v);
            const int n = scsWriteHandle(mine, size, p);
            const int m = std::snprintf(theirs, size, "%" PRIxPTR, v);
            EXPECT_EQ(n, m);
            EXPECT_STREQ(mine, theirs) << v << " in " << size;
        }
        char text[40];
        scsWriteHandle(text, sizeof text, reinterpret_cast<const void*>(v));
        // Reading must stop at the first character that is not a hex digit, so end points at the
        // comma.
        std::strcat(text, ",rest");
        const char* end = nullptr;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(scsReadHandle(text, &end)), v);
        EXPECT_STREQ(end, ",rest");
    }
    // These are forms scsWriteHandle never writes: a 0x prefix, a leading space, a minus sign, 17
    // digits (more than 64 bits hold), upper-case digits, no digits at all, and empty text.
    const char* forms[] = {"0x1f)", " 2a,", "-1,", "12345678901234567,", "ABC", "(", ""};
    for (const char* f : forms) {
        const char* end = nullptr;
        char* stop = nullptr;
        const unsigned long long want = std::strtoull(f, &stop, 16);
        const void* got = scsReadHandle(f, &end);
        EXPECT_EQ(end, stop) << f;
        // When strtoull reads no digits, stop stays at the start and the handle must be null.
        // Otherwise both results are compared after truncation to uintptr_t.
        if (stop != f)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(got), uintptr_t(want)) << f;
        else
            EXPECT_EQ(got, nullptr) << f;
    }
}
