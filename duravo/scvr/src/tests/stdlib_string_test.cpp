// The natives of the standard classes string and vector, called directly on
// objects in the script arena and through their registered host functions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/stdlib_natives.h"

namespace {

class StdLib : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arena comes first, then the stdlib registration hook, then scInit. The block count
        // taken after that is the baseline TearDown compares against.
        scArenaInit();
        scSet_StdLib(&scRegisterStdLib);
        scInit();
        blocksBefore = scArenaLiveBlocks();
    }
    void TearDown() override
    {
        // Every object and plain text the helpers allocated is freed here, so any block still live
        // afterwards is a text that no string destructor released.
        for (uint32_t a : objects)
            scArenaFree(a);
        // Every text the natives made has been freed by the strings' owners.
        EXPECT_EQ(scArenaLiveBlocks(), blocksBefore);
    }

    // A string object in the arena (and its text, or none for null).
    scStringObj* Str(const char* text)
    {
        // cstr starts at 0, meaning no text. With a text, an arena copy from plain is handed to
        // scStr_ConstructText, and plain records that copy for freeing at teardown.
        const uint32_t a = scArenaAlloc(sizeof(scStringObj));
        objects.push_back(a);
        scStringObj* s = scArenaGet<scStringObj>(a);
        s->cstr = 0;
        if (text) {
            const uint32_t t = plain(text);
            scStr_ConstructText(s, scAddr{t});
        }
        // Only objects in owned are destructed by DestroyAll; objects made by Vec never enter it.
        owned.push_back(s);
        return s;
    }
    // A plain text in the arena, freed at the end.
    uint32_t plain(const char* text)
    {
        const uint32_t t = scArenaStrDup(text);
        objects.push_back(t);
        return t;
    }
    scVectorObj* Vec(double x, double y, double z)
    {
        const uint32_t a = scArenaAlloc(sizeof(scVectorObj));
        objects.push_back(a);
        scVectorObj* v = scArenaGet<scVectorObj>(a);
        scVec_ConstructXYZ(v, x, y, z);
        return v;
    }
    // The text of a string; "<null>" when it has none.
    static std::string T(scStringObj* s)
    {
        const char* text = scStr_Text(s);
        return text ? std::string(text) : std::string("<null>");
    }
    // A string value returned by a native becomes owned by the test.
    scStringObj* Keep(scStringObj value)
    {
        // The returned value's text address is copied into a fresh owned object, so DestroyAll
        // destructs it and frees the text the native made.
        scStringObj* s = Str(nullptr);
        *s = value;
        return s;
    }
    void DestroyAll()
    {
        // This must run before TearDown, hence END_STRINGS at the end of each string test;
        // otherwise the leak check would count the strings' texts.
        for (scStringObj* s : owned)
            scStr_Destruct(s);
        owned.clear();
    }
    // Every arena block allocated by the helpers and the call lambda, freed at teardown.
    std::vector<uint32_t> objects;
    // String objects whose texts DestroyAll destructs.
    std::vector<scStringObj*> owned;
    uint32_t blocksBefore = 0;
};

// Strings are destroyed before the leak check of TearDown.
#define END_STRINGS() DestroyAll()

} // namespace

TEST_F(StdLib, ConstructionAndAssignment)
{
    scStringObj* a = Str(nullptr);
    // A default-constructed string has no text and length 0, and appending to it gives it one.
    scStr_Construct(a);
    EXPECT_EQ(a->cstr, 0u);
    EXPECT_EQ(scStr_Length(a), 0);
    scStr_AppendText(a, scAddr{plain("ab")});
    EXPECT_EQ(T(a), "ab");

    scStringObj* b = Str(nullptr);
    scStr_ConstructText(b, scAddr{0}); // NULL stays NULL
    EXPECT_EQ(b->cstr, 0u);
    // b is constructed again from an int over its null text; INT_MIN is then assigned and printed
    // in full.
    scStr_ConstructInt(b, -5);
    EXPECT_EQ(T(b), "-5");
    scStr_AssignInt(b, INT_MIN);
    EXPECT_EQ(T(b), "-2147483648");

    scStringObj* c = Str(nullptr);
    scStr_ConstructCopy(c, *a);
    EXPECT_EQ(T(c), "ab");
    EXPECT_NE(c->cstr, a->cstr); // its own text
    scStringObj* none = Str(nullptr);
    scStringObj* d = Str(nullptr);
    // Copying a string without text gives a string without text.
    scStr_ConstructCopy(d, *none);
    EXPECT_EQ(d->cstr, 0u);

    // Assignments free the old text and take a copy; NULL gives no text.
    EXPECT_EQ(&scStr_Assign(c, *b), c);
    EXPECT_EQ(T(c), "-2147483648");
    scStr_Assign(c, *none);
    EXPECT_EQ(c->cstr, 0u);
    scStr_AssignText(c, scAddr{plain("xyz")});
    EXPECT_EQ(T(c), "xyz");
    scStr_AssignText(c, scAddr{0});
    EXPECT_EQ(c->cstr, 0u);
    // An empty text is kept as an allocated text, unlike a null one, so cstr is nonzero.
    scStr_AssignText(c, scAddr{plain("")});
    EXPECT_EQ(T(c), "");
    EXPECT_NE(c->cstr, 0u);

    // Self-assignment leaves the text as it is.
    const uint32_t before = a->cstr;
    scStr_Assign(a, *a);
    EXPECT_EQ(a->cstr, before);
    EXPECT_EQ(T(a), "ab");
    // Assigning a text that lies inside the string's own text.
    scStr_AssignText(a, scAddr{a->cstr + 1});
    EXPECT_EQ(T(a), "b");
    END_STRINGS();
}

TEST_F(StdLib, JoiningAndAppending)
{
    scStringObj* a = Str("ab");
    scStringObj* b = Str("cd");
    scStringObj* none = Str(nullptr);
    // + returns a new string value, and Keep takes it so its text is freed. A missing text counts
    // as empty, so none + none gives an empty text rather than none.
    EXPECT_EQ(T(Keep(scStr_Plus(a, *b))), "abcd");
    EXPECT_EQ(T(Keep(scStr_Plus(a, *none))), "ab");
    EXPECT_EQ(T(Keep(scStr_Plus(none, *none))), "");
    EXPECT_EQ(T(Keep(scStr_PlusText(a, scAddr{plain("!")}))), "ab!");
    EXPECT_EQ(T(Keep(scStr_PlusText(a, scAddr{0}))), "ab");
    EXPECT_EQ(T(a), "ab"); // + leaves its operands alone

    scStr_Append(a, *none); // nothing to append
    EXPECT_EQ(T(a), "ab");
    scStringObj* empty = Str(nullptr);
    scStr_Append(empty, *b); // a copy when this has none
    EXPECT_EQ(T(empty), "cd");
    EXPECT_NE(empty->cstr, b->cstr);
    scStr_AppendText(a, scAddr{0});
    EXPECT_EQ(T(a), "ab");
    // Appending a string to itself.
    scStr_Append(a, *a);
    EXPECT_EQ(T(a), "abab");
    scStr_AppendText(a, scAddr{a->cstr});
    EXPECT_EQ(T(a), "abababab");
    END_STRINGS();
}

TEST_F(StdLib, PiecesAndSearch)
{
    scStringObj* s = Str("abcdef");
    struct Sub {
        int start, length;
        const char* text;
    };
    // {2, 10} is clipped at the end. A start at or past the length, a zero or negative length, or
    // a negative start each give an empty text.
    const Sub subs[] = {{2, 10, "cdef"}, {0, 3, "abc"}, {5, 1, "f"}, {6, 1, ""}, {9, 1, ""},
                        {1, 0, ""},      {-1, 2, ""},   {2, -1, ""}};
    for (const Sub& c : subs) {
        scStringObj* r = Keep(scStr_Sub(s, c.start, c.length));
        EXPECT_EQ(T(r), c.text) << c.start << "," << c.length;
        EXPECT_NE(r->cstr, 0u); // an empty text, never none
    }
    scStringObj* none = Str(nullptr);
    EXPECT_EQ(T(Keep(scStr_Sub(none, 0, 3))), "");

    struct Del {
        const char* text;
        int start, length;
        const char* after;
    };
    // A range past the end is clipped ("abcdef" from 4 leaves "abcd"). A start at or past the
    // length, a negative start or a zero length leaves the text unchanged.
    const Del dels[] = {{"abcdef", 1, 2, "adef"}, {"abcdef", 4, 10, "abcd"}, {"abc", 5, 1, "abc"},
                        {"abc", 3, 1, "abc"},     {"abc", 0, 3, ""},         {"abc", -1, 1, "abc"},
                        {"abc", 1, 0, "abc"}};
    for (const Del& c : dels) {
        scStringObj* d = Str(c.text);
        scStr_Delete(d, c.start, c.length);
        EXPECT_EQ(T(d), c.after) << c.text << " " << c.start << "," << c.length;
    }
    scStr_Delete(none, 0, 1);
    EXPECT_EQ(none->cstr, 0u);

    scStringObj* x = Str("X");
    struct Ins {
        const char* text;
        int start;
        const char* after;
    };
    // A start beyond the end appends, and a negative start, even -4 on three letters, inserts at
    // the front.
    const Ins inss[] = {{"abc", 10, "abcX"}, {"abc", 0, "Xabc"}, {"abc", 1, "aXbc"}, {"abc", -4, "Xabc"}};
    for (const Ins& c : inss) {
        scStringObj* t = Str(c.text);
        scStr_Insert(t, c.start, *x);
        EXPECT_EQ(T(t), c.after);
    }
    scStringObj* into = Str(nullptr);
    // Inserting into a string without text gives just the inserted text, whatever the start.
    scStr_Insert(into, 3, *x);
    EXPECT_EQ(T(into), "X");
    scStringObj* self = Str("ab");
    // The inserted text is "ab" as it was before the insert: "a" + "ab" + "b".
    scStr_Insert(self, 1, *self);
    EXPECT_EQ(T(self), "aabb");
    scStr_Insert(self, 0, *none);
    EXPECT_EQ(T(self), "aabb");

    // Find gives the offset of the first match or -1. An empty pattern matches at 0, and a string
    // without text finds nothing.
    EXPECT_EQ(scStr_Find(s, *Str("cd")), 2);
    EXPECT_EQ(scStr_Find(s, *Str("zz")), -1);
    EXPECT_EQ(scStr_Find(s, *Str("")), 0);
    EXPECT_EQ(scStr_Find(none, *Str("a")), -1);
    END_STRINGS();
}

TEST_F(StdLib, Replace)
{
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        int global;
        int count;
        const char* after;
    };
    // count is the number of replacements, and global 0 stops after the first. "aa" with a -> aa
    // gives count 2 and "aaaa", so scanning resumes after each inserted text rather than inside
    // it. The same holds for "xyx" -> "xyx" + "y" + "xyx".
    const Case cases[] = {
        {"aXbXc", "X", "-", 0, 1, "a-bXc"},
        {"aXbXc", "X", "-", 1, 2, "a-b-c"},
        {"aa", "a", "aa", 1, 2, "aaaa"},
        {"abc", "z", "y", 1, 0, "abc"},
        {"abc", "", "y", 1, 0, "abc"}, // an empty pattern would never end
        {"abcabc", "abc", "", 1, 2, ""},
        {"xyx", "x", "xyx", 1, 2, "xyxyxyx"},
    };
    for (const Case& c : cases) {
        scStringObj* s = Str(c.text);
        EXPECT_EQ(scStr_Replace(s, *Str(c.what), *Str(c.with), c.global), c.count) << c.text << c.what;
        EXPECT_EQ(T(s), c.after) << c.text << c.what;
    }
    scStringObj* none = Str(nullptr);
    scStringObj* s = Str("abc");
    // A missing text in the string, the pattern or the replacement gives 0 and changes nothing.
    EXPECT_EQ(scStr_Replace(none, *Str("a"), *Str("b"), 1), 0);
    EXPECT_EQ(scStr_Replace(s, *none, *Str("b"), 1), 0);
    EXPECT_EQ(scStr_Replace(s, *Str("a"), *none, 1), 0);
    EXPECT_EQ(T(s), "abc");
    // The string itself as pattern and replacement.
    EXPECT_EQ(scStr_Replace(s, *s, *s, 1), 1);
    EXPECT_EQ(T(s), "abc");
    END_STRINGS();
}

TEST_F(StdLib, ComparisonAndNumbers)
{
    scStringObj* none1 = Str(nullptr);
    scStringObj* none2 = Str(nullptr);
    scStringObj* a = Str("a");
    scStringObj* b = Str("b");
    scStringObj* empty = Str("");
    // Two strings without text compare equal.
    EXPECT_EQ(scStr_Cmp(none1, *none2), 0);
    EXPECT_TRUE(scStr_Equal(none1, *none2));
    EXPECT_FALSE(scStr_Equal(none1, *a));
    EXPECT_TRUE(scStr_NotEqual(none1, *a));
    EXPECT_NE(scStr_Cmp(none1, *empty), 0); // no text differs from an empty one
    EXPECT_LT(scStr_Cmp(a, *b), 0);
    EXPECT_GT(scStr_Cmp(b, *a), 0);
    EXPECT_TRUE(scStr_Less(a, *b));
    EXPECT_TRUE(scStr_LessEqual(a, *a));
    EXPECT_TRUE(scStr_GreaterEqual(b, *a));
    EXPECT_TRUE(scStr_Greater(b, *a));
    // Bytes compare as unsigned: a Windows-1251 letter sorts after ASCII.
    scStringObj* ya = Str("\xff");
    EXPECT_GT(scStr_Cmp(ya, *a), 0);
    // A prefix sorts before the longer text.
    EXPECT_LT(scStr_Cmp(Str("ab"), *Str("abc")), 0);

    EXPECT_TRUE(scStr_EqualText(a, scAddr{plain("a")}));
    EXPECT_FALSE(scStr_EqualText(a, scAddr{plain("ab")}));
    // EqualText treats a null text address as empty, so it matches both a string without text and
    // an empty string, unlike Cmp above.
    EXPECT_TRUE(scStr_EqualText(none1, scAddr{0}));
    EXPECT_TRUE(scStr_EqualText(empty, scAddr{0}));

    struct Num {
        const char* text;
        int value;
    };
    // The cases show leading spaces and a sign being read, 0x or 0X as hex, a leading 0 as octal
    // ("017" is 15), a stop at the first non-digit, 0 when no digit is read, and overflow clamped
    // to INT_MAX or INT_MIN.
    const Num nums[] = {{"0x1F", 31}, {"017", 15},   {"12abc", 12}, {"  -5", -5},          {"+7", 7},
                        {"", 0},      {"abc", 0},    {"0X10", 16},  {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                        {"0x", 0},    {"2147483647", INT_MAX}};
    for (const Num& n : nums)
        EXPECT_EQ(scStr_ToInt(Str(n.text)), n.value) << n.text;
    EXPECT_EQ(scStr_ToInt(none1), 0);
    END_STRINGS();
}

TEST_F(StdLib, Indexing)
{
    scStringObj* s = Str("abc");
    EXPECT_EQ(scStr_Index(s, 1), 'b');
    // Index 3 or 100, past "abc", yields the terminating NUL, the same byte both times, and -1
    // reads the first byte.
    EXPECT_EQ(scStr_Index(s, 3), 0);
    EXPECT_EQ(scStr_Index(s, 100), 0);
    EXPECT_EQ(&scStr_Index(s, 100), &scStr_Index(s, 3));
    EXPECT_EQ(scStr_Index(s, -1), 'a');
    // Index returns a writable reference into the text.
    scStr_Index(s, 0) = 'X';
    EXPECT_EQ(T(s), "Xbc");
    // The reference lies in the arena, so scripts can write through it.
    EXPECT_EQ(scArenaAddrOf(&scStr_Index(s, 2)), s->cstr + 2);
    // A string without text gets an empty one to index.
    scStringObj* none = Str(nullptr);
    EXPECT_EQ(scStr_Index(none, 5), 0);
    EXPECT_NE(none->cstr, 0u);
    EXPECT_EQ(T(none), "");
    END_STRINGS();
}

TEST_F(StdLib, DamagedTextsAreReadWithinTheirBlock)
{
    scStringObj* s = Str("abc");
    // A script overwrote the NUL and everything after it in the block.
    const uint32_t size = scArenaBlockSize(s->cstr);
    ASSERT_GE(size, 4u);
    std::memset(scArenaPtr(s->cstr, size), 'x', size);
    // Length stops at the block's end, so it equals the block size, and + copies those bytes and
    // then adds "!".
    EXPECT_EQ(scStr_Length(s), int(size));
    scStringObj* copy = Keep(scStr_Plus(s, *Str("!")));
    EXPECT_EQ(scStr_Length(copy), int(size) + 1);
    // A text address that does not translate counts as no text.
    scStringObj* bad = Str(nullptr);
    // 0xFFFFFFF0 is used as an address the arena does not translate; cstr goes back to 0 before
    // DestroyAll runs.
    bad->cstr = 0xFFFFFFF0u;
    EXPECT_EQ(scStr_Length(bad), 0);
    EXPECT_EQ(scStr_Cmp(bad, *Str(nullptr)), 0);
    bad->cstr = 0;
    // Null objects give neutral results.
    EXPECT_EQ(scStr_Length(nullptr), 0);
    scStr_Destruct(nullptr);
    scStr_Append(nullptr, *s);
    // Assign on a null object returns a reference whose arena address is 0.
    EXPECT_EQ(scArenaAddrOf(&scStr_Assign(nullptr, *s)), 0u);
    END_STRINGS();
}

TEST_F(StdLib, Vectors)
{
    scVectorObj* x = Vec(1, 0, 0);
    scVectorObj* y = Vec(0, 1, 0);
    const scVectorObj z = scVec_Cross(x, *y);
    // x cross y gives (0, 0, 1).
    EXPECT_EQ(z.X(), 0);
    EXPECT_EQ(z.Y(), 0);
    EXPECT_EQ(z.Z(), 1);
    scVectorObj* a = Vec(1, 2, 3);
    scVectorObj* b = Vec(2, 3, 4);
    scVectorObj* c = Vec(1, 5, 3);
    // The results fit a test that must hold in every component. c = (1,5,3) against b = (2,3,4) is
    // neither less nor greater-or-equal, because 5 > 3 but 1 < 2.
    EXPECT_TRUE(scVec_Less(a, *b));
    EXPECT_FALSE(scVec_Less(c, *b));
    EXPECT_FALSE(scVec_GreaterEqual(c, *b));
    EXPECT_TRUE(scVec_LessEqual(a, *a));
    EXPECT_TRUE(scVec_Greater(b, *a));
    EXPECT_TRUE(scVec_Equal(a, *a));
    EXPECT_TRUE(scVec_NotEqual(a, *b));
    const scVectorObj sum = scVec_Plus(a, *b);
    EXPECT_EQ(sum.X(), 3);
    EXPECT_EQ(sum.Z(), 7);
    const scVectorObj diff = scVec_Minus(a, *b);
    EXPECT_EQ(diff.Y(), -1);
    // a += a gives (2,4,6), and subtracting b = (2,3,4) leaves (0,1,2).
    scVec_AddTo(a, *a);
    EXPECT_EQ(a->Y(), 4);
    scVec_SubtractFrom(a, *b);
    EXPECT_EQ(a->X(), 0);
    // Crossing x with itself gives the zero vector.
    scVec_CrossWith(x, *x);
    EXPECT_EQ(x->X(), 0);
    EXPECT_EQ(x->Z(), 0);
    scVectorObj* t = Vec(3, 4, 0);
    // (3,4,0) has length 5 and normalizes to (0.6, 0.8, 0).
    EXPECT_EQ(scVec_Length(t), 5);
    scVec_Normalize(t);
    EXPECT_DOUBLE_EQ(t->X(), 0.6);
    EXPECT_DOUBLE_EQ(t->Y(), 0.8);
    scVectorObj* zero = Vec(9, 9, 9);
    // scVec_Construct overwrites the 9s, and normalizing what it leaves gives NaN rather than a
    // fallback value.
    scVec_Construct(zero);
    scVec_Normalize(zero);
    EXPECT_TRUE(std::isnan(zero->X()));
    EXPECT_EQ(&scVec_Assign(b, *c), b);
    EXPECT_EQ(b->Y(), 5);
}

TEST_F(StdLib, RegisteredHeaderAndNatives)
{
    const char* header = scFind_Internal_Header("stdlib");
    ASSERT_NE(header, nullptr);
    // The registered header is the same text as scStdLibHeader, and its newline count is pinned at
    // 87, so an edit to the header must update the count here.
    EXPECT_EQ(std::string(header), scStdLibHeader);
    int lines = 0;
    for (const char* p = header; *p; ++p)
        lines += *p == '\n';
    EXPECT_EQ(lines, 87);
    // Overloads are told apart by a suffix (_SZ, _I, CC, VOID) or a parameter type in parentheses
    // after the member name.
    const char* names[] = {"string.string",      "string.string_SZ", "string.string_I",   "string.stringCC",
                           "string.~string",     "string.length",    "string.operator=(int)",
                           "string.operator=",   "string.operator=(char*)", "string.operator+",
                           "string.operator+(char*)", "string.sub",   "string.operator()", "string.cmp",
                           "string.operator==",  "string.operator!=", "string.operator==(char*)",
                           "string.operator>",   "string.operator<", "string.operator>=", "string.operator<=",
                           "string.operator+=",  "string.operator+=(char*)", "string.del", "string.insert",
                           "string.find",        "string.replace",   "string.toInt",      "string.operator(int)",
                           "string.operator[]",  "string.reconstruct", "vector.vectorVOID", "vector.vector",
                           "vector.vectorCC",    "vector.operator=", "vector.~vector",    "vector.operator+",
                           "vector.operator-",   "vector.operator*", "vector.operator+=", "vector.operator-=",
                           "vector.operator*=",  "vector.operator==", "vector.operator!=", "vector.operator<",
                           "vector.operator>",   "vector.operator<=", "vector.operator>=", "vector.length",
                           "vector.normalize"};
    for (const char* name : names) {
        uint32_t word = 0;
        EXPECT_TRUE(scFind_External_Symbol(name, &word)) << name;
    }

    // Through the typed thunks, with argument blocks as a script passes them.
    auto call = [&](const char* name, std::vector<uint32_t> words, scNativeResult& out) {
        // Copies the words into an arena block 4 bytes larger than needed, so even an empty list
        // gets a block, and records it for teardown. The byte count passed is 4 per word, and the
        // call reports refusal by returning false.
        uint32_t function = 0;
        EXPECT_TRUE(scFind_External_Symbol(name, &function));
        const uint32_t block = scArenaAlloc(uint32_t(words.size() * 4 + 4));
        objects.push_back(block);
        if (!words.empty())
            std::memcpy(scArenaPtr(block, uint32_t(words.size() * 4)), words.data(), words.size() * 4);
        return scInvoke_Host_Function(function, block, int(words.size() * 4), out);
    };
    scStringObj* s = Str(nullptr);
    const uint32_t sAddr = scArenaAddrOf(s);
    scNativeResult r;
    // For members the first word is the object's arena address, followed by the arguments.
    ASSERT_TRUE(call("string.string_SZ", {sAddr, plain("hello")}, r));
    EXPECT_EQ(T(s), "hello");
    ASSERT_TRUE(call("string.length", {sAddr}, r));
    EXPECT_EQ(r.lo, 5u);
    ASSERT_TRUE(call("string.sub", {sAddr, 1, 3}, r)); // a string value: its text in the result word
    // Wrapping r.lo in a string object lets DestroyAll free the returned text.
    scStringObj* piece = Keep(scStringObj{r.lo});
    EXPECT_EQ(T(piece), "ell");
    ASSERT_TRUE(call("string.operator=", {sAddr, scArenaAddrOf(piece)}, r));
    EXPECT_EQ(r.lo, sAddr); // returns this
    EXPECT_EQ(T(s), "ell");
    ASSERT_TRUE(call("string.operator[]", {sAddr, 1}, r));
    // operator[] returns the arena address of the indexed byte.
    EXPECT_EQ(r.lo, s->cstr + 1);
    ASSERT_TRUE(call("string.replace", {sAddr, scArenaAddrOf(Str("l")), scArenaAddrOf(Str("L")), 1}, r));
    // A global replace of "l" with "L" in "ell" makes 2 replacements.
    EXPECT_EQ(r.lo, 2u);
    EXPECT_EQ(T(s), "eLL");
    scNativeResult bad;
    EXPECT_FALSE(call("string.length", {}, bad)); // a block of the wrong size is refused

    // A vector result is written to the hidden result address first in the block.
    scVectorObj* a = Vec(1, 2, 3);
    scVectorObj* b = Vec(10, 20, 30);
    scVectorObj* result = Vec(0, 0, 0);
    ASSERT_TRUE(call("vector.operator+", {scArenaAddrOf(result), scArenaAddrOf(a), scArenaAddrOf(b)}, r));
    // The result word echoes the hidden address, and Y is 2 + 20 = 22.
    EXPECT_EQ(r.lo, scArenaAddrOf(result));
    EXPECT_EQ(result->Y(), 22);
    double x = 4, y = 0, z = 3;
    uint32_t w[6];
    // Each double fills two words in memory order, so after this come x, y and z as six words: 4,
    // 0 and 3.
    std::memcpy(w, &x, 8);
    std::memcpy(w + 2, &y, 8);
    std::memcpy(w + 4, &z, 8);
    ASSERT_TRUE(call("vector.vector", {scArenaAddrOf(a), w[0], w[1], w[2], w[3], w[4], w[5]}, r));
    ASSERT_TRUE(call("vector.length", {scArenaAddrOf(a)}, r));
    // length reports a double, flagged by isDouble: sqrt(16 + 0 + 9) = 5.
    EXPECT_TRUE(r.isDouble);
    EXPECT_EQ(r.d, 5.0);
    END_STRINGS();
}
