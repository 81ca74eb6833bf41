// The resource cache's slot rules, with a loader that counts its calls.
#include "duravo/models/resource_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Counted : CZResource {
    std::string file;
};

struct CacheFixture : ::testing::Test {
    std::map<std::string, int> reads;
    std::string failing;
    CZResourceCache<Counted> cache{"Test", [this](Counted& r, const char* name) {
                                       ++reads[name];
                                       if (failing == name)
                                           return false;
                                       r.file = name;
                                       return true;
                                   }};
};

} // namespace

TEST_F(CacheFixture, FolderCaseAndExtensionMapToOneBareLowerCaseRecord)
{
    const int32_t a = cache.GetOrLoad("Meshes\\Hero.MEAT3", -1);
    ASSERT_EQ(a, 0);
    EXPECT_STREQ(cache.Get(a)->name, "hero");
    EXPECT_EQ(cache.Get(a)->file, "meshes\\hero.meat3"); // the loader gets the lower-cased full name
    EXPECT_EQ(cache.GetOrLoad("hero.meat3", -1), a);
    EXPECT_EQ(cache.GetOrLoad("hero", -1), a);
    EXPECT_EQ(cache.Get(a)->refcount, 3u);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(cache.Find("hero"), a);
}

TEST_F(CacheFixture, TwoDotsKeepTheFirst)
{
    const int32_t a = cache.GetOrLoad("rock.big.meat3", -1);
    EXPECT_STREQ(cache.Get(a)->name, "rock.big");
}

TEST_F(CacheFixture, SlotTableOfTheFirstLoads)
{
    // Slot 0 first, then the highest free slot of 1..count-2, then growth.
    const char* names[] = {"a", "b", "c", "d", "e"};
    const int32_t expected[] = {0, 3, 2, 1, 5};
    const int32_t counts[] = {5, 5, 5, 5, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cache.GetOrLoad(names[i], -1), expected[i]) << names[i];
        EXPECT_EQ(cache.Count(), counts[i]) << names[i];
    }
    // Slot 4 (the old last slot) is now a candidate; the highest free one
    // of 1..8 wins.
    EXPECT_EQ(cache.GetOrLoad("f", -1), 8);
    EXPECT_EQ(cache.GetOrLoad("g", -1), 7);
    EXPECT_EQ(cache.GetOrLoad("h", -1), 6);
    EXPECT_EQ(cache.GetOrLoad("i", -1), 4);
    EXPECT_EQ(cache.GetOrLoad("j", -1), 10);
    EXPECT_EQ(cache.Count(), 15);
}

TEST_F(CacheFixture, AReleasedRecordIsFoundAgainUntilItsSlotIsReused)
{
    cache.GetOrLoad("a", -1);           // 0
    const int32_t b = cache.GetOrLoad("b", -1); // 3
    cache.Release(b);
    EXPECT_EQ(cache.Get(b)->refcount, 0u);
    EXPECT_EQ(cache.GetOrLoad("b", -1), b);
    EXPECT_EQ(reads["b"], 1);
    cache.Release(b);
    // A loaded slot without holders is taken at once by a new name, before
    // the free slots after it are looked at.
    EXPECT_EQ(cache.GetOrLoad("c", -1), b);
    EXPECT_EQ(cache.Find("b"), -1);
    EXPECT_EQ(cache.GetOrLoad("b", -1) >= 0, true);
    EXPECT_EQ(reads["b"], 2);
}

TEST_F(CacheFixture, AnAgedRecordIsNeverReused)
{
    cache.GetOrLoad("a", -1);
    const int32_t b = cache.GetOrLoad("b", 1000);
    cache.Release(b);
    cache.GetOrLoad("c", -1);
    EXPECT_EQ(cache.Find("b"), b);
}

TEST_F(CacheFixture, ReleaseAndGetIgnoreBadIndices)
{
    const int32_t a = cache.GetOrLoad("a", -1);
    for (int32_t bad : {-1, 5, 1000}) {
        EXPECT_EQ(cache.Get(bad), nullptr);
        cache.Release(bad);
    }
    cache.Release(a);
    cache.Release(a);
    EXPECT_EQ(cache.Get(a)->refcount, 0u);
}

TEST_F(CacheFixture, AFailedLoadLeavesNoNameAndIsTriedAgain)
{
    failing = "broken";
    EXPECT_EQ(cache.GetOrLoad("broken", -1), -1);
    ASSERT_EQ(cache.Count(), 5);
    EXPECT_EQ(cache.Get(0)->name[0], '\0');
    EXPECT_EQ(cache.Find("broken"), -1);
    EXPECT_EQ(cache.GetOrLoad("broken", -1), -1);
    EXPECT_EQ(reads["broken"], 2);
    failing.clear();
    EXPECT_GE(cache.GetOrLoad("broken", -1), 0);
}

TEST_F(CacheFixture, EmptyAndOverlongBareNamesAreRefused)
{
    for (const char* bad : std::initializer_list<const char*>{"", "folder\\", ".meat3", "folder\\.x", nullptr,
                            "abcdefghijabcdefghijabcdefghij12.meat3"}) {
        EXPECT_EQ(cache.GetOrLoad(bad, -1), -1) << (bad ? bad : "(null)");
    }
    EXPECT_TRUE(reads.empty());
    // 31 characters fit.
    EXPECT_GE(cache.GetOrLoad("abcdefghijabcdefghijabcdefghij1.meat3", -1), 0);
}

TEST_F(CacheFixture, CollectUnusedSparesHoldersSlotZeroAndTheLastSlot)
{
    for (const char* n : {"a", "b", "c", "d", "e"}) // slots 0 3 2 1 5
        cache.GetOrLoad(n, -1);
    for (int32_t i : {0, 3, 2}) // a, b, c unreferenced; d, e held
        cache.Release(i);
    EXPECT_EQ(cache.GetOrLoad("z", 1000), 2); // c's slot: the first unreferenced one met
    cache.CollectUnused();
    EXPECT_EQ(cache.Find("z"), 2);
    EXPECT_EQ(cache.Find("a"), 0);  // slot 0 is never collected
    EXPECT_EQ(cache.Find("b"), -1);
    EXPECT_EQ(cache.Find("d"), 1);
    EXPECT_EQ(cache.Find("e"), 5);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
}
