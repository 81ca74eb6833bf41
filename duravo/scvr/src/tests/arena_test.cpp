// The script address space and the handle table.
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(Arena, HostRecordsLieBelowEveryHandleAndEveryBlock)
{
    ASSERT_TRUE(scArenaInit());
    // No handle has a generation of 0, so none is below the record range's end.
    int object = 0;
    const uint32_t h = scHandleNew(&object, scHK_Other);
    EXPECT_GE(h, kScArenaRecordEnd);
    scHandleRelease(h);
    const uint32_t block = scArenaAlloc(8);
    EXPECT_GE(block, kScArenaRecordEnd);
    scArenaFree(block);

    const uint32_t before = scArenaLiveRecords();
    std::vector<uint32_t> taken;
    for (;;) {
        const uint32_t r = scArenaAllocRecord();
        if (!r)
            break;
        EXPECT_GE(r, kScArenaFloor);
        EXPECT_LT(r, kScArenaRecordEnd);
        EXPECT_TRUE(scArenaIsRecord(r));
        ASSERT_NE(scArenaPtr(r, kScArenaRecordSize), nullptr);
        EXPECT_EQ(scArenaPtr(r, kScArenaRecordSize)[kScArenaRecordSize - 1], 0);
        std::memset(scArenaPtr(r, kScArenaRecordSize), 0x5A, kScArenaRecordSize);
        taken.push_back(r);
    }
    // All slots taken (the ones other tests hold included).
    EXPECT_EQ(taken.size() + before, kScArenaRecordSlots);
    EXPECT_EQ(std::set<uint32_t>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_FALSE(scArenaIsRecord(taken[0] + 4));
    // A freed slot comes back zeroed; unknown frees are ignored.
    scArenaFreeRecord(taken[0]);
    EXPECT_FALSE(scArenaIsRecord(taken[0]));
    scArenaFreeRecord(taken[0]);
    scArenaFreeRecord(block);
    const uint32_t again = scArenaAllocRecord();
    EXPECT_EQ(again, taken[0]);
    EXPECT_EQ(scArenaPtr(again, 4)[0], 0);
    for (uint32_t r : taken)
        scArenaFreeRecord(r);
    EXPECT_EQ(scArenaLiveRecords(), before);
}

TEST(Arena, BlocksAreZeroedAlignedAndTranslate)
{
    ASSERT_TRUE(scArenaInit());
    const uint32_t a = scArenaAlloc(10);
    ASSERT_NE(a, 0u);
    EXPECT_GE(a, kScArenaFloor);
    EXPECT_EQ(a % 16, 0u);
    EXPECT_EQ(scArenaBlockSize(a), 16u);
    uint8_t* p = scArenaPtr(a, 10);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[i], 0);
    std::memset(p, 0xAB, 16);
    EXPECT_EQ(scArenaAddrOf(p + 3), a + 3);
    scArenaFree(a);
    const uint32_t b = scArenaAlloc(16); // reuses the block, zeroed again
    EXPECT_EQ(b, a);
    EXPECT_EQ(scArenaPtr(b, 16)[5], 0);
    scArenaFree(b);
}

TEST(Arena, TranslationChecksTheWholeRange)
{
    ASSERT_TRUE(scArenaInit());
    const uint32_t a = scArenaAlloc(64);
    EXPECT_EQ(scArenaPtr(0, 1), nullptr);
    EXPECT_EQ(scArenaPtr(kScArenaFloor - 1, 1), nullptr);
    EXPECT_EQ(scArenaPtr(scArenaTop(), 1), nullptr);
    EXPECT_EQ(scArenaPtr(scArenaTop() - 4, 8), nullptr);
    EXPECT_NE(scArenaPtr(scArenaTop() - 4, 4), nullptr);
    EXPECT_EQ(scArenaPtr(0xFFFFFFFC, 8), nullptr); // no 32-bit wrap-around
    EXPECT_EQ(scArenaPtr(a, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(scArenaAddrOf(&a), 0u); // host memory is no script address
    EXPECT_EQ(scArenaAddrOf(nullptr), 0u);
    scArenaFree(a);
}

TEST(Arena, StringsMustEndInsideTheArena)
{
    const uint32_t s = scArenaStrDup("hello");
    ASSERT_NE(s, 0u);
    EXPECT_STREQ(scArenaStr(s), "hello");
    EXPECT_EQ(scArenaStrLen(s), 5);
    EXPECT_EQ(scArenaStr(0), nullptr);
    // Fill the last bytes before the top without a NUL.
    const uint32_t top = scArenaTop();
    uint8_t* last = scArenaPtr(top - 4, 4);
    ASSERT_NE(last, nullptr);
    uint8_t saved[4];
    std::memcpy(saved, last, 4);
    std::memset(last, 'x', 4);
    EXPECT_EQ(scArenaStr(top - 4), nullptr);
    std::memcpy(last, saved, 4);
    scArenaFree(s);
}

TEST(Arena, LargeBlocksMergeAndTheTopComesDown)
{
    // The arena starts lazily: make sure its floor is in place before the
    // top is read, also when this test runs alone.
    ASSERT_TRUE(scArenaInit());
    const uint32_t before = scArenaTop();
    const uint32_t live = scArenaLiveBlocks();
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(scArenaAlloc(100000));
    std::set<uint32_t> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), 8u);
    EXPECT_EQ(scArenaLiveBlocks(), live + 8);
    bool contiguous = true;
    for (int i = 1; i < 8; ++i)
        contiguous = contiguous && blocks[i] == blocks[i - 1] + 100000;
    // Free the middle ones: they merge into one range that a block of their
    // joint size fits.
    for (int i = 1; i < 7; ++i)
        scArenaFree(blocks[i]);
    const uint32_t big = scArenaAlloc(600000);
    if (contiguous) {
        EXPECT_EQ(big, blocks[1]);
    }
    scArenaFree(big);
    scArenaFree(blocks[0]);
    scArenaFree(blocks[7]);
    EXPECT_EQ(scArenaLiveBlocks(), live);
    EXPECT_LE(scArenaTop(), before + 16);
}

TEST(Arena, BadRequestsAndFrees)
{
    EXPECT_EQ(scArenaAlloc(0), 0u);
    EXPECT_EQ(scArenaAlloc(kScArenaMaxBlock + 1), 0u);
    const uint32_t live = scArenaLiveBlocks();
    scArenaFree(12345); // not a block: ignored
    const uint32_t a = scArenaAlloc(32);
    scArenaFree(a + 16); // not the start of a block
    EXPECT_EQ(scArenaLiveBlocks(), live + 1);
    scArenaFree(a);
    scArenaFree(a); // twice
    EXPECT_EQ(scArenaLiveBlocks(), live);
}

TEST(Handles, StaleHandlesResolveToNothing)
{
    int object = 0, other = 0;
    const uint32_t h = scHandleNew(&object, scHK_Link);
    ASSERT_NE(h, 0u);
    EXPECT_GT(h, 0xFFFFu);
    EXPECT_EQ(scHandleGet(h, scHK_Link), &object);
    EXPECT_EQ(scHandleGet(h, scHK_SoundSource), nullptr); // another kind
    EXPECT_EQ(scHandleKindOf(h), uint32_t(scHK_Link));
    scHandleRelease(h);
    EXPECT_EQ(scHandleGet(h, scHK_Link), nullptr);
    EXPECT_EQ(scHandleKindOf(h), uint32_t(scHK_None));
    scHandleRelease(h); // a stale handle is ignored
    // Slots come back only after many releases, with a new generation.
    const uint32_t h2 = scHandleNew(&other, scHK_Link);
    EXPECT_NE(h2, h);
    EXPECT_EQ(scHandleGet(h, scHK_Link), nullptr);
    scHandleRelease(h2);
    EXPECT_EQ(scHandleNew(nullptr, scHK_Link), 0u);
    EXPECT_EQ(scHandleGet(0, scHK_Link), nullptr);
}

TEST(Handles, OneHandlePerObjectAndKind)
{
    int object = 0;
    const uint32_t a = scHandleOf(&object, scHK_Timer);
    EXPECT_EQ(scHandleOf(&object, scHK_Timer), a);
    const uint32_t b = scHandleOf(&object, scHK_Link);
    EXPECT_NE(a, b);
    scHandleDrop(&object, scHK_Timer);
    EXPECT_EQ(scHandleGet(a, scHK_Timer), nullptr);
    EXPECT_EQ(scHandleGet(b, scHK_Link), &object);
    const uint32_t c = scHandleOf(&object, scHK_Timer);
    EXPECT_NE(c, a);
    scHandleDrop(&object, scHK_Timer);
    scHandleDrop(&object, scHK_Link);
}

TEST(Handles, ReusedSlotsNeverRevive)
{
    int object = 0;
    std::vector<uint32_t> old;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t h = scHandleNew(&object, scHK_Link);
        old.push_back(h);
        scHandleRelease(h);
    }
    const uint32_t fresh = scHandleNew(&object, scHK_Link);
    for (uint32_t h : old)
        ASSERT_EQ(scHandleGet(h, scHK_Link), nullptr);
    EXPECT_EQ(scHandleGet(fresh, scHK_Link), &object);
    scHandleRelease(fresh);
}

} // namespace
