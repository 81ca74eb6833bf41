/*
 * Checks CZPtrArray, an array of untyped pointers whose count, capacity, growby and data fields
 * are read directly. The tests cover sorted insertion by a float key, how SetSize grows and
 * shrinks the array, and how Add, InsertAt, SetAtGrow and RemoveAt treat their indexes. The
 * pointers that P makes from small integers are only compared, never dereferenced.
 */
#include "core/ptr_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Keyed {
    float z;
    int tag;
};

// The sort key that InsertSorted reads from each element.
float KeyOf(const void* p) { return static_cast<const Keyed*>(p)->z; }

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

} // namespace

TEST(PtrArray, InsertSortedKeepsAscendingKeysAndArrivalOrder)
{
    Keyed objs[] = {{5, 0}, {1, 1}, {5, 2}, {3, 3}};
    CZPtrArray a;
    std::vector<int> indices;
    for (Keyed& k : objs)
        indices.push_back(a.InsertSorted(&k, KeyOf));
    // Keys 5, 1, 5, 3 arrive in turn: 5 goes to 0, 1 goes to 0 ahead of it, the second 5 goes to 2
    // after the equal key, and 3 goes to 1, so equal keys keep their arrival order.
    EXPECT_EQ(indices, (std::vector<int>{0, 0, 2, 1}));
    ASSERT_EQ(a.count, 4);
    const int order[] = {1, 3, 0, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<Keyed*>(*a.ElementAt(i))->tag, order[i]) << i;
}

TEST(PtrArray, InsertSortedSkipsNullSlots)
{
    Keyed a1{1, 0}, a2{2, 1};
    CZPtrArray a;
    a.Add(nullptr);
    a.Add(&a2);
    // The null slot at 0 has no key and is passed over; key 1 goes before key 2, at index 1.
    EXPECT_EQ(a.InsertSorted(&a1, KeyOf), 1);
    EXPECT_EQ(a.count, 3);
}

TEST(PtrArray, SetSizeGrowthSteps)
{
    struct Case {
        // A step of -1 uses the default, an eighth of the size held between 4 and 1024; a request
        // larger than the capacity plus the step is allocated exactly, as 10 to 100 shows.
        int full, grow, step, expectCapacity;
    } cases[] = {
        {100, 101, -1, 112},  // 100 / 8 = 12
        {8, 9, -1, 12},       // at least 4
        {16000, 16001, -1, 17024}, // at most 1024
        {10, 11, 50, 60},     // a given step
        {10, 100, -1, 100},   // more than the step
    };
    for (const Case& k : cases) {
        CZPtrArray a;
        a.SetSize(k.full);
        EXPECT_EQ(a.capacity, k.full); // the first allocation is exact
        a.SetSize(k.grow, k.step);
        EXPECT_EQ(a.count, k.grow);
        EXPECT_EQ(a.capacity, k.expectCapacity) << k.full << " -> " << k.grow;
        for (int i = k.full; i < k.grow; ++i)
            ASSERT_EQ(*a.ElementAt(i), nullptr);
    }
}

TEST(PtrArray, SetSizeShrinkGrowAndFree)
{
    CZPtrArray a;
    a.SetSize(4);
    for (int i = 0; i < 4; ++i)
        *a.ElementAt(i) = P(i + 1);
    a.SetSize(-3); // ignored
    EXPECT_EQ(a.count, 4);
    a.SetSize(2);
    EXPECT_EQ(a.count, 2);
    // Shrinking keeps the allocation.
    EXPECT_EQ(a.capacity, 4);
    a.SetSize(4); // the slots between come back null
    EXPECT_EQ(*a.ElementAt(1), P(2));
    EXPECT_EQ(*a.ElementAt(2), nullptr);
    EXPECT_EQ(*a.ElementAt(3), nullptr);
    a.SetSize(0);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    // Size 0 frees the storage entirely.
    EXPECT_EQ(a.data, nullptr);
    a.SetSize(0, 7);
    EXPECT_EQ(a.growby, 7);
}

TEST(PtrArray, AddInsertAtSetAtGrowRemoveAt)
{
    CZPtrArray a;
    EXPECT_EQ(a.Add(P(1)), 0);
    EXPECT_EQ(a.Add(P(2)), 1);
    EXPECT_EQ(a.Add(P(3)), 2);
    a.InsertAt(5, P(9), 1); // past the end
    ASSERT_EQ(a.count, 6);
    EXPECT_EQ(*a.ElementAt(3), nullptr);
    EXPECT_EQ(*a.ElementAt(4), nullptr);
    EXPECT_EQ(*a.ElementAt(5), P(9));

    a.InsertAt(1, P(7), 2); // inside: the later slots move up
    const void* expect[] = {P(1), P(7), P(7), P(2), P(3), nullptr, nullptr, P(9)};
    ASSERT_EQ(a.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(*a.ElementAt(i), expect[i]) << i;

    // A negative index and a count of 0 are both ignored.
    a.InsertAt(-1, P(5), 1);
    a.InsertAt(0, P(5), 0);
    EXPECT_EQ(a.count, 8);

    a.SetAtGrow(10, P(4));
    EXPECT_EQ(a.count, 11);
    EXPECT_EQ(*a.ElementAt(10), P(4));
    a.SetAtGrow(0, P(8));
    EXPECT_EQ(*a.ElementAt(0), P(8));
    a.SetAtGrow(-1, P(8));
    EXPECT_EQ(a.count, 11);

    // This removes both copies of P(7), so P(2) moves down to index 1.
    a.RemoveAt(1, 2);
    EXPECT_EQ(a.count, 9);
    EXPECT_EQ(*a.ElementAt(1), P(2));
    a.RemoveAt(7, 100); // clipped at the end
    EXPECT_EQ(a.count, 7);
    // Index 7 now equals count and -1 is negative, so both removes do nothing.
    a.RemoveAt(7);
    a.RemoveAt(-1);
    EXPECT_EQ(a.count, 7);
}

TEST(PtrArray, ManyAddsKeepEveryPointer)
{
    CZPtrArray a;
    // 5000 adds force many reallocations, and every pointer must survive the moves.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(a.Add(P(i + 1)), i);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(*a.ElementAt(i), P(i + 1));
    EXPECT_GE(a.capacity, 5000);
}
