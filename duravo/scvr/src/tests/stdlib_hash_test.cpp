// The standard tables hashInt and hashStr, used from scripts as a modder
// would: a word count against the same count in a table written in the
// script language, and each member's behaviour.
#include <gtest/gtest.h>

#include "cc_test_util.h"

#include "duravo/scvr/src/arena.h"

#include <string>

using namespace cctest;

namespace {

// Each test compiles its own script after InitCompiler has run.
class StdLibHash : public ::testing::Test {
protected:
    void SetUp() override { InitCompiler(); }
};

// Counts words made from a pseudo-random sequence, in the standard table and
// in open addressing over fixed arrays, and gives distinct * 100000 + total
// and a checksum of each word's count folded in by the word's first seen
// position (so the counts themselves, not just their sum, must agree).
const char* const kWordCount = R"(
#include stdlib
int num(void* p) { return (int)p; }
char word[16];
int seen[2048]; int nseen;
void makeword(int v) { int k = 1; word[0] = 'w'; while (v) { word[k] = '0' + v % 10; v = v / 10; k++; } word[k] = 0; }
int next(int seed) { return seed * 1103515245 + 12345; }

int native(int n) {
  hashStr h; int i; int seed = 12345; int distinct = 0; int total = 0; int check = 0; char* key;
  nseen = 0;
  for (i = 0; i < n; i++) {
    seed = next(seed);
    makeword((seed >> 16) & 1023);
    if (!h.exists(word)) { seen[nseen] = (seed >> 16) & 1023; nseen++; }
    h[word] = (void*)(num(h[word]) + 1);
  }
  for (key = h.first(); key; key = h.next()) { distinct++; total = total + num(h.get(key)); }
  for (i = 0; i < nseen; i++) { makeword(seen[i]); check = check * 31 + num(h.get(word)) * (i + 1); }
  return (distinct * 100000 + total) ^ check;
}

char keys[32768]; int counts[2048]; int used[2048];
int strhash(char* s) { int h = 0; while (*s) { h = h * 31 + *s; s++; } return h & 2047; }
int streq(char* a, char* b) { while (*a && *a == *b) { a++; b++; } return *a == *b; }
int slot(char* w) { int at = strhash(w); while (used[at] && !streq(keys + at * 16, w)) at = (at + 1) & 2047; return at; }
int inscript(int n) {
  int i; int k; int at; int seed = 12345; int distinct = 0; int total = 0; int check = 0; char* key;
  for (i = 0; i < 2048; i++) used[i] = 0;
  nseen = 0;
  for (i = 0; i < n; i++) {
    seed = next(seed);
    makeword((seed >> 16) & 1023);
    at = slot(word);
    if (!used[at]) {
      used[at] = 1; counts[at] = 0; key = keys + at * 16;
      for (k = 0; word[k]; k++) key[k] = word[k];
      key[k] = 0;
      seen[nseen] = (seed >> 16) & 1023; nseen++;
    }
    counts[at]++;
  }
  for (i = 0; i < 2048; i++) if (used[i]) { distinct++; total = total + counts[i]; }
  for (i = 0; i < nseen; i++) { makeword(seen[i]); check = check * 31 + counts[slot(word)] * (i + 1); }
  return (distinct * 100000 + total) ^ check;
}
export native; export inscript;
)";

} // namespace

TEST_F(StdLibHash, WordCountMatchesATableWrittenInScript)
{
    // The live block count is taken before the script exists, so that the comparison after the
    // inner scope covers the instance and every table entry it made.
    const uint32_t blocks = scArenaLiveBlocks();
    {
        Script s(kWordCount);
        ASSERT_TRUE(s.Ok());
        // n = 0 gives (0 * 100000 + 0) ^ 0 = 0. n = 1 gives 100001 ^ 1 = 100000. 5000 words drawn
        // from 1024 values ((seed >> 16) & 1023) repeat often, so the per-word checksum also tests
        // counts above 1.
        for (int n : {0, 1, 7, 1000, 5000}) {
            // The open-addressing table written in script supplies the expected value, so the host
            // computes no count of its own.
            const int expected = s.Call("inscript", n);
            EXPECT_EQ(s.Call("native", n), expected) << n << " words";
        }
    }
    // The local table's destructor gave back every entry.
    EXPECT_EQ(scArenaLiveBlocks(), blocks);
}

TEST_F(StdLibHash, MembersOfTheStringTable)
{
    // Each function returns a number whose digits record what it saw.
    Script s(R"(
#include stdlib
int num(void* p) { return (int)p; }
char buf[8];
int basics() {
  hashStr h; int r = 0;
  r = r * 10 + h.empty();                      // 1
  h.add("a", (void*)5);
  r = r * 10 + h.empty();                      // 0
  r = r * 10 + num(h.get("a"));                // 5
  r = r * 10 + h.exists("a") + h.exists("b");  // 1
  r = r * 10 + num(h.get("b"));                // 0: absent
  r = r * 10 + h.exists("b");                  // 0: get makes nothing
  h.add("a", (void*)7);
  r = r * 10 + num(h["a"]);                    // 7: add replaces
  r = r * 10 + num(h["c"]);                    // 0: operator[] makes the entry
  r = r * 10 + h.exists("c");                  // 1
  return r;
}
int references() {
  hashStr h; void** p;
  p = &h["x"]; *p = (void*)3;
  h["y"] = (void*)4;
  buf[0] = 'x'; buf[1] = 0;
  return num(h.get(buf)) * 10 + num(h.get("y"));  // keys are texts, not addresses
}
int removing() {
  hashStr h; int r = 0;
  h.add("a", (void*)1); h.add("b", (void*)2);
  r = r * 10 + num(h.remove("a"));             // 1
  r = r * 10 + num(h.remove("a"));             // 0: gone
  r = r * 10 + h.exists("a");                  // 0
  r = r * 10 + num(h.remove("b"));             // 2
  r = r * 10 + h.empty();                      // 1
  return r;
}
int order() {
  // The walk goes in the order of adding; a key added again after its
  // removal goes to the end; the last walk step gives null.
  hashStr h; int r = 0; char* k;
  h.add("1", NULL); h.add("2", NULL); h.add("3", NULL); h.add("1", NULL);
  h.remove("2"); h.add("2", NULL); h.add("4", NULL);
  for (k = h.first(); k; k = h.next()) r = r * 10 + k[0] - '0';
  if (h.next()) r = -1;
  return r;                                    // 1324
}
int removeWhileWalking() {
  hashStr h; int i; int r = 0; char* k;
  buf[1] = 0;
  for (i = 0; i < 60; i++) { buf[0] = 'A' + i; h.add(buf, (void*)i); }
  k = h.first();
  while (k) {
    r = r + num(h.get(k));
    buf[0] = k[0]; k = h.next();
    if (buf[0] != 'A' + 59) { h.remove(buf); }
  }
  return r * 100 + h.empty() * 10 + h.exists("|");  // every entry seen once; one left
}
int twoTables() {
  // Tables with variables between them.
  hashStr a; int gap1; hashStr b; int gap2; hashInt c; int gap3; hashInt d;
  a.add("k", (void*)1); c.add(3, (void*)2);
  return b.exists("k") * 10 + d.exists(3);
}
export basics; export references; export removing; export order; export removeWhileWalking; export twoTables;
)");
    ASSERT_TRUE(s.Ok());
    // basics packs the digits 1,0,5,1,0,0,7,0,1 in order, and the leading 1 keeps every place,
    // giving 105100701.
    EXPECT_EQ(s.Call("basics"), 105100701);
    // h.get(buf) finds the entry written through &h["x"] although buf lies at another address: 3 *
    // 10 + 4 = 34.
    EXPECT_EQ(s.Call("references"), 34);
    // remove returns the stored value, or 0 once the key is gone: the digits 1,0,0,2,1 give 10021.
    EXPECT_EQ(s.Call("removing"), 10021);
    // Re-adding 1 keeps its place, 2 moves after 3 when added again after removal, and 4 comes
    // last: 1324.
    EXPECT_EQ(s.Call("order"), 1324);
    // Keys 'A' to 'A'+59 hold 0 to 59, summing to 59 * 60 / 2 = 1770, hence 177000. empty() adds 0
    // and exists("|") adds 1, since '|' is 'A'+59, the only key never removed.
    EXPECT_EQ(s.Call("removeWhileWalking"), (59 * 60 / 2) * 100 + 1);
    // b and d hold nothing although a and c were filled, so each exists gives 0.
    EXPECT_EQ(s.Call("twoTables"), 0);
}

TEST_F(StdLibHash, MembersOfTheIntTable)
{
    Script s(R"(
#include stdlib
int num(void* p) { return (int)p; }
int run() {
  hashInt h; int r = 0; int k;
  r = r * 10 + h.empty();                      // 1
  r = r * 10 + h.first();                      // 0: nothing to walk
  h.add(-5, (void*)1); h.add(0, (void*)2); h[70000] = (void*)3;
  r = r * 10 + num(h.get(-5)) + num(h.get(0)); // 3
  r = r * 10 + h.exists(1) + h.exists(70000);  // 1
  r = r * 10 + num(h.remove(0));               // 2
  for (k = h.first(); k; k = h.next()) r = r * 10 + (k < 0) + 2 * (k == 70000);  // 1, 2
  r = r * 10 + num(h[-5]);                     // 1
  return r;
}
export run;
)");
    ASSERT_TRUE(s.Ok());
    // Digits 1,0,3 (1 + 2),1 (exists(1) 0 plus exists(70000) 1),2 are followed by the walk: -5
    // gives 1 and 70000 gives 2, in adding order with 0 already removed. The final h[-5] adds 1.
    EXPECT_EQ(s.Call("run"), 1031212 * 10 + 1);
}

TEST_F(StdLibHash, AGlobalTableIsEmptiedWithItsInstance)
{
    const uint32_t blocks = scArenaLiveBlocks();
    // Every round builds a new instance of the same script. count must start at 0 each time and
    // the block count must match after three rounds, so global tables start empty and give back
    // their entries with their instance.
    for (int round = 0; round < 3; ++round) {
        Script s(R"(
#include stdlib
hashStr names; int gap; hashInt ids;
int num(void* p) { return (int)p; }
int fill(int n) { int i; for (i = 1; i <= n; i++) { ids.add(i, (void*)i); } names.add("x", (void*)n); return ids.exists(n) + names.exists("x"); }
int count() { int k; int c = 0; for (k = ids.first(); k; k = ids.next()) c++; return c + num(names.get("x")) * 1000; }
export fill; export count;
)");
        ASSERT_TRUE(s.Ok());
        EXPECT_EQ(s.Call("count"), 0) << "a new instance starts with empty tables";
        // fill(50) adds ids 1 to 50 and names["x"] = 50; both exists checks succeed, giving 2. Ids
        // start at 1, so the walk never meets key 0.
        EXPECT_EQ(s.Call("fill", 50), 2);
        // count walks the 50 ids and adds names.get("x") * 1000 = 50000.
        EXPECT_EQ(s.Call("count"), 50 + 50000);
    }
    EXPECT_EQ(scArenaLiveBlocks(), blocks);
}

// The classes have no fields, yet every object takes a word of its own: tables
// declared side by side, as locals and as globals, keep apart contents.
TEST_F(StdLibHash, TablesSideBySideKeepTheirOwnEntries)
{
    const uint32_t blocks = scArenaLiveBlocks();
    {
        Script s(R"(
#include stdlib
int num(void* p) { return (int)p; }
hashStr ga; hashStr gb; hashInt gc; hashInt gd;
struct Pair { hashStr x; hashInt y; };
// Each table holds its own value under one key; the digits say what each
// table holds.
int locals() {
  hashStr a; hashStr b; hashInt c; hashInt d; int r = 0;
  a.add("k", (void*)1); b.add("k", (void*)2); c.add(7, (void*)3); d.add(7, (void*)4);
  r = num(a.get("k")) * 1000 + num(b.get("k")) * 100 + num(c.get(7)) * 10 + num(d.get(7));
  a.remove("k");
  return r * 10 + b.exists("k");
}
int globals() {
  ga["k"] = (void*)5; gb["k"] = (void*)6; gc[1] = (void*)7; gd[1] = (void*)8;
  return num(ga["k"]) * 1000 + num(gb["k"]) * 100 + num(gc[1]) * 10 + num(gd[1]);
}
int sizes() { Pair p; return sizeof(hashStr) * 100 + sizeof(hashInt) * 10 + sizeof(p) / 4; }
export locals; export globals; export sizes;
)");
        ASSERT_TRUE(s.Ok());
        // The four tables give back 1, 2, 3 and 4 under the same key, and b still holds "k" after
        // a.remove: 12341.
        EXPECT_EQ(s.Call("locals"), 12341);
        // Each global table keeps its own value under the same key: 5678.
        EXPECT_EQ(s.Call("globals"), 5678);
        // Each table class takes 4 bytes and a Pair of two tables 8, so 4 * 100 + 4 * 10 + 8 / 4 =
        // 442.
        EXPECT_EQ(s.Call("sizes"), 442);
    }
    // Every block the local, global and struct-member tables took is returned once the Script
    // leaves scope.
    EXPECT_EQ(scArenaLiveBlocks(), blocks);
}
