// Class objects held in arrays and as class members are constructed and
// destroyed like the variables that hold them: elements in index order and
// back from the last, members in declaration order (before the class's own
// constructor) and in reverse (after its destructor), for locals at the end
// of their scope or at a return, for globals and static locals when the
// instance is freed.
#include <gtest/gtest.h>

#include "cc_test_util.h"

#include "duravo/scvr/src/arena.h"

#include <string>
#include <vector>

using namespace cctest;

namespace {

class CompilerLifetimes : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// The value `log` holds after the digits were appended one by one (log * 10
// + digit, wrapping like the script's int).
int Log(const std::string& digits)
{
    uint32_t v = 0;
    for (char c : digits)
        v = v * 10 + uint32_t(c - '0');
    return int(v);
}

// Every constructor and destructor appends a digit to `log`: an object of T
// takes the next id when it is made and writes it again when destroyed; H
// writes 9 in its constructor and 8 in its destructor, Q its argument.
const char* const kTracing = R"(
int log; int count;
class T { public: int id; T() { count++; id = count; log = log * 10 + id; } ~T() { log = log * 10 + id; } };
class H { public: T a; int n; T b; H() { log = log * 10 + 9; } ~H() { log = log * 10 + 8; } };
struct P { int x; T t; };
struct Q { T t; int v; Q(int x) { v = x; log = log * 10 + x; } };
struct N { P p[2]; };
T g[2]; H gh;
int start() { return log; }
void reset() { log = 0; count = 0; }

int localArray() { reset(); { T a[3]; } return log; }
int members() { reset(); { H h; } return log; }
int arrayOfStructs() { reset(); { P p[2]; } return log; }
int twoDimensions() { reset(); { T m[2][2]; } return log; }
int withArguments() { reset(); { Q q(7); } return log; }
int nested() { reset(); { N n; } return log; }
int arrayOfClassesWithMembers() { reset(); { H h[2]; } return log; }
int loop() { int i; reset(); for (i = 0; i < 2; i++) { T a[2]; } return log; }
int early(int leave) {
  reset();
  T a[2];
  if (leave) { H h; return 40 + leave; }
  return 0;
}
int staticLocal() { static T s[2]; return s[0].id * 10 + s[1].id; }
int afterwards() { return log; }
export start; export localArray; export members; export arrayOfStructs; export twoDimensions;
export withArguments; export nested; export arrayOfClassesWithMembers; export loop; export early;
export staticLocal; export afterwards;
)";

TEST_F(CompilerLifetimes, ElementsAndMembersAreConstructedAndDestroyedInOrder)
{
    Script s(kTracing);
    ASSERT_TRUE(s.Ok());
    // At start-up: g[0], g[1], gh.a, gh.b, then H's own constructor; the
    // static local array s of staticLocal is made by the start-up code too.
    EXPECT_EQ(s.Call("start"), 1234956);
    EXPECT_EQ(s.Call("staticLocal"), 56);

    const struct {
        const char* function;
        const char* log;
    } cases[] = {
        {"localArray", "123321"},                    // made 1, 2, 3; destroyed 3, 2, 1
        {"members", "129821"},                       // a, b, H(); ~H, b, a
        {"arrayOfStructs", "1221"},                  // p[0].t, p[1].t; back from p[1]
        {"twoDimensions", "12344321"},               // m[0][0] .. m[1][1] and back
        {"withArguments", "171"},                    // q.t before Q(7); only t has a destructor
        {"nested", "1221"},                          // n.p[0].t, n.p[1].t
        {"arrayOfClassesWithMembers", "129349843821"}, // h[0] (1, 2, 9), h[1] (3, 4, 9), back
        {"loop", "12213443"},                        // each pass destroys its own array
    };
    const uint32_t sp = s.SP();
    for (const auto& c : cases) {
        EXPECT_EQ(s.Call(c.function), Log(c.log)) << c.function;
        EXPECT_EQ(s.SP(), sp) << c.function;
    }

    // A return from inside nested scopes destroys both scopes' objects,
    // innermost first, and keeps the value it returns.
    EXPECT_EQ(s.Call("early", 2), 42);
    EXPECT_EQ(s.Call("afterwards"), Log("1234984321")); // a[0], a[1], h.a, h.b, H(); ~H, h.b, h.a, a[1], a[0]
    EXPECT_EQ(s.Call("early", 0), 0);
    EXPECT_EQ(s.Call("afterwards"), Log("1221"));
    EXPECT_EQ(s.SP(), sp);
}

// The standard tables in arrays and members give their arena blocks back:
// locals when their scope ends (or a return leaves it), globals and static
// locals when the instance is freed.
TEST_F(CompilerLifetimes, TablesInArraysAndMembersGiveTheirBlocksBack)
{
    const char* const text = R"(
#include stdlib
int num(void* p) { return (int)p; }
struct Bag { int n; hashStr h; hashInt k[2]; };
hashStr gtab[3]; Bag gbag;
void fillBag(Bag* b, int n) { int i; for (i = 0; i < n; i++) { b->k[0].add(i, (void*)1); b->k[1].add(i, (void*)2); } b->h.add("x", (void*)3); }
int locals(int n) {
  hashStr t[4]; Bag bags[2]; int i;
  for (i = 0; i < 4; i++) t[i].add("k", (void*)i);
  fillBag(&bags[0], n); fillBag(&bags[1], n);
  if (n > 5) return 1;
  return num(bags[1].k[1].get(0)) + num(t[3].get("k"));
}
void globals() { static Bag kept[2]; int i; for (i = 0; i < 3; i++) gtab[i].add("g", (void*)1); fillBag(&gbag, 2); fillBag(&kept[1], 3); }
export locals; export globals;
)";
    const uint32_t before = scArenaLiveBlocks();
    {
        Script s(text);
        ASSERT_TRUE(s.Ok());
        const uint32_t loaded = scArenaLiveBlocks();
        EXPECT_EQ(s.Call("locals", 3), 2 + 3);
        EXPECT_EQ(scArenaLiveBlocks(), loaded);
        EXPECT_EQ(s.Call("locals", 9), 1); // the early return
        EXPECT_EQ(scArenaLiveBlocks(), loaded);
        s.Call("globals");
        // 3 entries of gtab, gbag's 2 + 2 + 1, kept[1]'s 3 + 3 + 1.
        EXPECT_EQ(scArenaLiveBlocks(), loaded + 3 + 5 + 7);
    }
    EXPECT_EQ(scArenaLiveBlocks(), before);
}

} // namespace
