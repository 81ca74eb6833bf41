// The room object index: entry boxes, cell codes, the sort and the runs.

#include "duravo/room_set.h"
#include "room_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace room_test;

namespace {

// The runs as the definition states them: consecutive entries from i whose
// code masked by i's used levels equals i's.
std::vector<uint32_t> NaiveRuns(const CZRoom& room)
{
    std::vector<uint32_t> runs;
    for (int32_t i = 0; i < room.object_count; ++i) {
        const uint32_t m = CellCodeMask(room.objects[i].cell_code);
        uint32_t n = 0;
        for (int32_t j = i; j < room.object_count; ++j) {
            if ((room.objects[j].cell_code & m) != (room.objects[i].cell_code & m))
                break;
            ++n;
        }
        runs.push_back(n);
    }
    return runs;
}

std::vector<uint32_t> Runs(const CZRoom& room)
{
    std::vector<uint32_t> runs;
    for (int32_t i = 0; i < room.object_count; ++i)
        runs.push_back(room.objects[i].run_length);
    return runs;
}

int UsedLevels(uint32_t code)
{
    int d = 0;
    while (d < 8 && ((code >> (28 - 4 * d)) & 8u))
        ++d;
    return d;
}

bool BoxInside(const vec3_t& c, const vec3_t& h, const vec3_t& cc, const vec3_t& ch, float slack = 0.0f)
{
    return c.x - h.x >= cc.x - ch.x - slack && c.x + h.x <= cc.x + ch.x + slack && c.y - h.y >= cc.y - ch.y - slack &&
           c.y + h.y <= cc.y + ch.y + slack && c.z - h.z >= cc.z - ch.z - slack && c.z + h.z <= cc.z + ch.z + slack;
}

class RoomIndexTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogEcho(false); }
    void TearDown() override { SetLogEcho(true); }
    CZGameObject* Add(const vec3_t& center, const vec3_t& half)
    {
        CZGameObject* o = pool.Add(MakeObject(center, half));
        EXPECT_TRUE(room.AddObject(o));
        return o;
    }
    const RoomObjectEntry* EntryOf(const CZGameObject* o) const
    {
        const int32_t i = room.FindObject(o);
        return i >= 0 ? &room.objects[i] : nullptr;
    }
    CZRoom room;
    ObjectPool pool;
};

} // namespace

TEST(CellCode, MaskCoversTheUsedLevels)
{
    const struct {
        uint32_t code, mask;
    } cases[] = {
        {0x00000000u, 0x00000000u}, {0x80000000u, 0xF0000000u}, {0xE9000000u, 0xFF000000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x9ABCDEF8u, 0xFFFFFFFFu}, {0xA8000000u, 0xFF000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellCodeMask(c.code), c.mask) << std::hex << c.code;
}

TEST_F(RoomIndexTest, AddedEntriesWaitForTheNextBuild)
{
    CZGameObject* o = Add(vec3_t(1, 2, 3), vec3_t(1, 1, 1));
    EXPECT_EQ(room.object_count, 1);
    EXPECT_EQ(room.objects[0].cell_code, 0u);
    EXPECT_EQ(room.objects[0].run_length, 0u);
    EXPECT_EQ(room.objects[0].object, o);
    room.Reset();
    EXPECT_EQ(room.object_count, 0);
    EXPECT_EQ(room.FindObject(o), -1);
    EXPECT_FALSE(room.RemoveObject(o));
}

TEST_F(RoomIndexTest, OneEntryIsTheWholeRoom)
{
    Add(vec3_t(1, 2, 3), vec3_t(4, 5, 6));
    room.BuildObjectIndex();
    const RoomObjectEntry& e = room.objects[0];
    EXPECT_EQ(e.cell_code, 0u);
    EXPECT_EQ(e.run_length, 1u);
    EXPECT_FLOAT_EQ(room.box_center.x, 1.0f);
    EXPECT_FLOAT_EQ(room.box_half.z, 6.0f);
    EXPECT_FLOAT_EQ(e.cell_half.y, 5.0f);
}

TEST_F(RoomIndexTest, EntryBoxFollowsBoneRotationScaleAndOffset)
{
    CZGameObject* o = pool.Add(MakeObject(vec3_t(10, 20, 30), vec3_t(1, 2, 3), vec3_t(0, 0, 90), vec3_t(2, 1, 1),
                                          vec3_t(1, 0, 0)));
    ASSERT_TRUE(room.AddObject(o));
    room.BuildObjectIndex();
    const RoomObjectEntry& e = room.objects[0];
    // Rotated 90 degrees about z, then x scaled by 2: the box's x half (1)
    // lies along y, its y half (2) along x and is doubled.
    EXPECT_NEAR(e.box_half.x, 4.0f, 1e-5f);
    EXPECT_NEAR(e.box_half.y, 1.0f, 1e-5f);
    EXPECT_NEAR(e.box_half.z, 3.0f, 1e-5f);
    // The offset (1, 0, 0) turns to (0, 1, 0).
    EXPECT_NEAR(e.box_center.x, 10.0f, 1e-5f);
    EXPECT_NEAR(e.box_center.y, 21.0f, 1e-5f);
    EXPECT_NEAR(e.box_center.z, 30.0f, 1e-5f);
}

TEST_F(RoomIndexTest, OctantsExactFitsStraddlersAndDeepBoxes)
{
    // Room box [-10, 10]^3 from two corner boxes that fill octants 0 and 6
    // exactly (their faces touch the child cell's faces).
    CZGameObject* low = Add(vec3_t(-5, -5, -5), vec3_t(5, 5, 5));
    CZGameObject* high = Add(vec3_t(5, 5, 5), vec3_t(5, 5, 5));
    // Octant 5 is (+, -, +).
    CZGameObject* five = Add(vec3_t(5, -5, 5), vec3_t(1, 1, 1));
    // Straddles the centre on x only.
    CZGameObject* straddle = Add(vec3_t(0, 5, 5), vec3_t(1, 1, 1));
    // A tiny box deep inside octant 6.
    CZGameObject* tiny = Add(vec3_t(1, 1, 1), vec3_t(0.001f, 0.001f, 0.001f));
    room.BuildObjectIndex();
    EXPECT_FLOAT_EQ(room.box_half.x, 10.0f);
    EXPECT_FLOAT_EQ(room.box_center.y, 0.0f);

    EXPECT_EQ(EntryOf(low)->cell_code, 0x80000000u);
    EXPECT_FLOAT_EQ(EntryOf(low)->cell_center.x, -5.0f);
    EXPECT_FLOAT_EQ(EntryOf(low)->cell_half.x, 5.0f);
    EXPECT_EQ(EntryOf(high)->cell_code, 0xE0000000u);
    EXPECT_EQ(EntryOf(five)->cell_code >> 28, 0xDu);
    EXPECT_EQ(EntryOf(straddle)->cell_code, 0u);
    // Code 0 sorts first and its run covers every entry.
    EXPECT_EQ(room.objects[0].object, straddle);
    EXPECT_EQ(room.objects[0].run_length, 5u);
    const RoomObjectEntry* t = EntryOf(tiny);
    EXPECT_EQ(UsedLevels(t->cell_code), 8);
    EXPECT_EQ(t->cell_code >> 28, 0xEu);
    // The recorded cell is the level-7 cell.
    EXPECT_FLOAT_EQ(t->cell_half.x, 10.0f / 128.0f);
    EXPECT_TRUE(BoxInside(t->box_center, t->box_half, t->cell_center, t->cell_half));
    // high and tiny share octant 6: high's run covers tiny.
    EXPECT_EQ(EntryOf(high)->run_length, 2u);
    EXPECT_EQ(Runs(room), NaiveRuns(room));
}

TEST_F(RoomIndexTest, RandomTablesAreSortedNestedAndRunsMatchTheDefinition)
{
    Rng rng(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        room.Reset();
        const int n = rng.Int(1, 600);
        const float spread = rng.Uniform(10.0f, 5000.0f);
        for (int i = 0; i < n; ++i) {
            const vec3_t c(rng.Uniform(-spread, spread), rng.Uniform(-spread, spread), rng.Uniform(-spread, spread));
            const float size = rng.Chance(0.2f) ? spread * 0.3f : spread * rng.Uniform(0.0f, 0.02f);
            CZGameObject* o = pool.Add(MakeObject(c, vec3_t(rng.Uniform(0, size), rng.Uniform(0, size), rng.Uniform(0, size)),
                                                  vec3_t(rng.Uniform(-180, 180), rng.Uniform(-90, 90), rng.Uniform(-180, 180))));
            ASSERT_TRUE(room.AddObject(o));
        }
        room.BuildObjectIndex();
        for (int32_t i = 0; i < room.object_count; ++i) {
            const RoomObjectEntry& e = room.objects[i];
            if (i > 0) {
                ASSERT_LE(room.objects[i - 1].cell_code, e.cell_code);
            }
            ASSERT_EQ(e.cell_code & ~CellCodeMask(e.cell_code), 0u); // used levels form a prefix
            ASSERT_TRUE(BoxInside(e.box_center, e.box_half, room.box_center, room.box_half, spread * 1e-6f));
            // Every entry of the run lies in this entry's cell.
            for (uint32_t k = 0; k < e.run_length; ++k) {
                const RoomObjectEntry& f = room.objects[i + int32_t(k)];
                ASSERT_TRUE(BoxInside(f.box_center, f.box_half, e.cell_center, e.cell_half, spread * 1e-5f))
                    << "entry " << i << " run member " << k;
            }
        }
        ASSERT_EQ(Runs(room), NaiveRuns(room));

        // Removals keep the order and give every entry a correct run.
        for (int k = 0; k < 20 && room.object_count > 0; ++k) {
            const int32_t victim = rng.Int(0, room.object_count - 1);
            std::vector<CZGameObject*> expected;
            for (int32_t i = 0; i < room.object_count; ++i)
                if (i != victim)
                    expected.push_back(room.objects[i].object);
            ASSERT_TRUE(room.RemoveObject(room.objects[victim].object));
            std::vector<CZGameObject*> now;
            for (int32_t i = 0; i < room.object_count; ++i)
                now.push_back(room.objects[i].object);
            ASSERT_EQ(now, expected);
            ASSERT_EQ(Runs(room), NaiveRuns(room));
        }
    }
}

TEST_F(RoomIndexTest, RunsOfAnUnsortedTableFollowTheDefinition)
{
    // Runs are defined for any order (entries added after a build are
    // appended unsorted); the one-pass computation must agree.
    Rng rng(11);
    CZGameObject* o = pool.Add(MakeObject(vec3_t(), vec3_t(1, 1, 1)));
    for (int round = 0; round < 50; ++round) {
        room.Reset();
        const int n = rng.Int(1, 200);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(room.AddObject(o));
            uint32_t code = 0;
            const int levels = rng.Int(0, 8);
            for (int l = 0; l < levels; ++l)
                code |= uint32_t(8 + rng.Int(0, rng.Chance(0.5f) ? 1 : 7)) << (28 - 4 * l);
            room.objects[i].cell_code = code;
        }
        room.ComputeRuns();
        ASSERT_EQ(Runs(room), NaiveRuns(room)) << "round " << round;
    }
}
