// The magic buttons: hidden without a shaman, arming and disarming by click
// and by key (short and long holds), affordability and its zero guard, the
// entries of other broods and the sixth-button limit, the tooltip key.

#include "game/battle/tests/selection_fixture.h"

#include "game/rules/magic_defs.h"

#include <cstdio>
#include <string>

namespace {

using namespace selection_test;

class MagicButtonsTest : public SelectionTest {
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        ResetMagicTables();
        // Entries: 0 brood 0 cost 0; 1 another brood; 2..8 every brood, cost 30.
        for (int32_t e = 0; e < 9; ++e) {
            MagicButton& b = g_MagicButtons[e];
            std::snprintf(b.name, sizeof b.name, "magic_%d", e);
            b.brood = e == 0 ? 0 : e == 1 ? 3 : kMagicButtonAllBroods;
            b.cost = e == 0 ? 0 : 30;
            b.position = vec3_t(64.0f * float(e), 512.0f, 0.0f);
        }
        g_MagicButtonCount = 9;
        CreateMagicButtons(*iface);
        shaman = Fighter(vec3_t(100, 100, 0), 0, PERS_SHAMAN_1);
        warrior = Fighter(vec3_t(150, 100, 0), 0, PERS_WOLF);
    }
    void TearDown() override
    {
        ResetMagicTables();
        SelectionTest::TearDown();
    }
    CZInterfacePlane* Button(int32_t k) { return MagicButtonPlane(*iface, k); }
    // Mouse inside button k.
    static int32_t X() { return 980; }
    static int32_t Y(int32_t k) { return 556 - 64 * k + 30; }
    int32_t Frame(int32_t x, int32_t y, int32_t click, uint32_t now, int32_t ms = 20)
    {
        return UpdateMagicButtons(*iface, x, y, click, now, ms);
    }
    TestCreature* shaman = nullptr;
    TestCreature* warrior = nullptr;
};

TEST_F(MagicButtonsTest, LayoutAndNothingWithoutAShaman)
{
    for (int32_t k = 0; k < kMagicButtonSlots; ++k) {
        ASSERT_NE(Button(k), nullptr);
        EXPECT_EQ(Button(k)->Fields().origin.x, 955.0f);
        EXPECT_EQ(Button(k)->Fields().origin.y, 556.0f - 64.0f * float(k));
        EXPECT_EQ(Button(k)->Fields().transparency, 0.0f);
    }
    SelectSingleCreature(warrior);
    g_armed_magic = 4;
    EXPECT_EQ(Frame(X(), Y(0), 1, 1000), -1);
    for (int32_t k = 0; k < kMagicButtonSlots; ++k) {
        EXPECT_EQ(Button(k)->Fields().transparency, 0.0f);
        EXPECT_TRUE(Vec3Equal(Button(k)->Fields().color, kMagicNormalColour));
    }
}

TEST_F(MagicButtonsTest, EntriesOfTheBroodTakeTheButtonsInOrder)
{
    SelectSingleCreature(shaman);
    Frame(0, 0, 0, 1000);
    // Button 0: entry 0, then entries 2..6 (entry 1 is another brood's; 7 and 8 find no button).
    const int32_t expected[6] = {0, 2, 3, 4, 5, 6};
    for (int32_t k = 0; k < kMagicButtonSlots; ++k) {
        EXPECT_EQ(MagicButtonEntry(0, k), expected[k]);
        EXPECT_EQ(Button(k)->Fields().uvorigin.x, 64.0f * float(expected[k]) / 1024.0f) << k;
        EXPECT_EQ(Button(k)->Fields().uvorigin.y, 0.5f);
    }
    EXPECT_EQ(MagicButtonEntry(3, 0), 1); // another brood: its own entry first
    EXPECT_EQ(MagicButtonEntry(3, 1), 2);
    // The tooltip key of entry 3 (button 2).
    Frame(X(), Y(2), 0, 1020);
    EXPECT_STREQ(iface->m_tooltip_name, "b_magic_03");
}

TEST_F(MagicButtonsTest, AClickArmsWithTheSoundAndAnotherDisarms)
{
    SelectSingleCreature(shaman);
    Frame(X(), Y(1), 1, 1000); // press: armed, still plain
    EXPECT_EQ(g_armed_magic, 2);
    EXPECT_TRUE(Vec3Equal(Button(1)->Fields().color, kMagicNormalColour));
    LogCapture log;
    Frame(X(), Y(1), 2, 1100); // release: the armed colour
    EXPECT_EQ(g_armed_magic, 2);
    EXPECT_TRUE(Vec3Equal(Button(1)->Fields().color, kMagicArmedColour));
    EXPECT_NE(log.Text().find("Magic button 1 armed (entry 2)"), std::string::npos);
    Frame(500, 300, 0, 1200); // elsewhere: stays armed
    EXPECT_EQ(g_armed_magic, 2);
    Frame(X(), Y(1), 1, 1300);
    Frame(X(), Y(1), 2, 1400);
    EXPECT_EQ(g_armed_magic, -1);
    EXPECT_TRUE(Vec3Equal(Button(1)->Fields().color, kMagicNormalColour));
}

TEST_F(MagicButtonsTest, KeysArmOnPressAndDisarmAfterALongHold)
{
    SelectSingleCreature(shaman);
    // A tap of MAGIC_2 arms button 1 and leaves it armed.
    Hold(ACTION_MAGIC_1 + 1, true);
    Frame(500, 300, 0, 1000);
    EXPECT_EQ(g_armed_magic, 2);
    EXPECT_TRUE(Vec3Equal(Button(1)->Fields().color, kMagicArmedColour));
    Hold(ACTION_MAGIC_1 + 1, false);
    Frame(500, 300, 0, 1200);
    EXPECT_EQ(g_armed_magic, 2);
    // Pressing it again disarms.
    Hold(ACTION_MAGIC_1 + 1, true);
    Frame(500, 300, 0, 1400);
    EXPECT_EQ(g_armed_magic, -1);
    Hold(ACTION_MAGIC_1 + 1, false);
    Frame(500, 300, 0, 1500);
    // Held for more than half a second: the release disarms.
    Hold(ACTION_MAGIC_1 + 2, true);
    Frame(500, 300, 0, 2000);
    EXPECT_EQ(g_armed_magic, 3);
    Frame(500, 300, 0, 2300);
    Hold(ACTION_MAGIC_1 + 2, false);
    Frame(500, 300, 0, 2600);
    EXPECT_EQ(g_armed_magic, -1);
}

TEST_F(MagicButtonsTest, AffordabilityAndItsZeroGuard)
{
    const struct {
        int32_t cost;
        float weariness, param26;
        bool affordable;
    } cases[] = {
        {0, 0.0f, 0.0f, true},   {-3, 0.0f, 0.0f, true}, {30, 10.0f, 3.0f, true}, {30, 9.0f, 3.0f, false},
        {30, 10.0f, 0.0f, false}, {1, 1e9f, 0.0f, false}, {30, 10.0f, -2.0f, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(MagicCostAffordable(k.cost, k.weariness, k.param26), k.affordable)
            << k.cost << " " << k.weariness << " " << k.param26;

    // A shaman without mind (parameter 26 is 0): the cost-0 entry shows at
    // once, the others fade to half and no further (the paying side of the
    // test is the table above).
    shaman->Person()->SetPersParam(PARAM_MIND, 0.0f);
    SelectSingleCreature(shaman);
    for (int32_t f = 0; f < 10; ++f)
        Frame(0, 0, 0, 1000 + uint32_t(f) * 100, 100);
    EXPECT_EQ(Button(0)->Fields().transparency, 1.0f);
    EXPECT_EQ(Button(1)->Fields().transparency, kMagicUnaffordableTransparency);
}

TEST_F(MagicButtonsTest, PointInPlaneIsStrictAndTakesNegativeSizes)
{
    CZInterfacePlane plane;
    plane.Fields().origin = vec3_t(100, 200, 0);
    plane.Fields().size = vec3_t(50, -40, 0);
    EXPECT_TRUE(IsPointInIFPlane(&plane, 120, 180));
    EXPECT_FALSE(IsPointInIFPlane(&plane, 100, 180));
    EXPECT_FALSE(IsPointInIFPlane(&plane, 120, 200));
    EXPECT_FALSE(IsPointInIFPlane(&plane, 120, 210));
    EXPECT_FALSE(IsPointInIFPlane(nullptr, 120, 180));
    EXPECT_TRUE(Vec3NotEqual(vec3_t(1, 2, 3), vec3_t(1, 2, 4)));
    EXPECT_FALSE(Vec3NotEqual(vec3_t(1, 2, 3), vec3_t(1, 2, 3)));
}

} // namespace
