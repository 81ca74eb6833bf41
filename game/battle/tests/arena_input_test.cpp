// The arena input: the order kinds, modes and ranges of every input that
// gives one (stop button and key, follow and attack by ALT_ACTION and by the
// armed modes), the movement modes of the keys and the walk and down
// buttons, the selection frame with its thresholds, clicks on creatures, the
// group keys, the mode keys and the magic casts.

#include "game/battle/tests/selection_fixture.h"

#include "core/cp1251.h"
#include "game/rules/magic_defs.h"

#include <cstdio>
#include <string>

namespace {

using namespace selection_test;

class ArenaInputTest : public SelectionTest {
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        // The order panel's planes as the interface makes them.
        ArenaHud& hud = Hud();
        auto plane = [](vec3_t pos, vec3_t size) {
            auto* p = new CZInterfacePlane();
            p->Fields().origin = pos;
            p->Fields().size = size;
            planes.push_back(p);
            return p->Handle();
        };
        hud.point_button = plane({835, 720, 4}, {50, 42, 0});
        hud.follow_button = plane({835, 670, 4}, {45, 42, 0});
        hud.attack_button = plane({888, 670, 4}, {35, 42, 0});
        hud.stop_button = plane({888, 720, 4}, {35, 42, 0});
        hud.down_button = plane({480, 670, 4}, {45, 45, 0});
        hud.walk_button = plane({550, 670, 4}, {45, 45, 0});
        CreateFramePlanes(*iface);
    }
    void TearDown() override
    {
        ArenaHud& hud = Hud();
        for (handle_t* h : {&hud.point_button, &hud.follow_button, &hud.attack_button, &hud.stop_button,
                            &hud.down_button, &hud.walk_button})
            *h = kNullHandle;
        for (CZInterfacePlane* p : planes)
            delete p;
        planes.clear();
        ResetMagicTables();
        SelectionTest::TearDown();
    }

    // One frame of input with ACTION's edges from the previous call.
    void Frame(int32_t mx, int32_t my, bool down)
    {
        const bool pressed = down && !action;
        const bool released = !down && action;
        action = down;
        Hold(ACTION_ACTION, down);
        ArenaOrderInput(*iface, mx, my, down, pressed, released);
        NextFrame();
    }
    void Click(int32_t mx, int32_t my)
    {
        Frame(mx, my, true);
        Frame(mx, my, false);
    }
    void Move(TestCreature* c, float x)
    {
        CreatureOrder o;
        o.Set(ORDER_MOVE, 0, 0, 0, 100.0f, vec3_t(x, 200, 0));
        c->IssueOrder(o);
        ASSERT_EQ(c->m_order.kind, ORDER_MOVE);
    }

    bool action = false;
    static inline std::vector<CZInterfacePlane*> planes;
};

TEST_F(ArenaInputTest, OrderBuildersHaveRange70)
{
    const struct {
        CreatureOrder order;
        int32_t kind, mode, target;
    } cases[] = {
        {StopOrder(), ORDER_NONE, -1, 0},
        {FollowOrder(4), ORDER_FOLLOW, 2, 4},
        {AttackOrder(5), ORDER_ATTACK, -1, 5},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.order.kind, k.kind);
        EXPECT_EQ(k.order.mode, k.mode);
        EXPECT_EQ(k.order.target, k.target);
        EXPECT_EQ(k.order.range, kInputOrderRange);
    }
    const int32_t walk[][3] = {{0, 1, 3}, {1, 1, 0}, {2, 0, 0}, {3, 0, 3}, {7, 0, 0}, {-1, 0, 0}, {5, 0, 0}};
    for (const auto& w : walk) {
        EXPECT_EQ(WalkButtonMode(w[0]), w[1]) << w[0];
        EXPECT_EQ(DownButtonMode(w[0]), w[2]) << w[0];
    }
}

TEST_F(ArenaInputTest, StopButtonAndStopKeyStopTheSelection)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    SelectSingleCreature(a);
    AddCreatureToSelection(b);
    Move(a, 300);
    Move(b, 310);
    g_mode_attack = 1;
    Frame(900, 740, true); // pressed on the stop button: modes cleared, no order yet
    EXPECT_EQ(g_mode_attack, 0);
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE);
    LogCapture log;
    Frame(900, 740, false); // released inside: the stop order
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    EXPECT_EQ(a->m_order.range, kInputOrderRange);
    EXPECT_EQ(b->m_order.kind, ORDER_NONE);
    EXPECT_NE(log.Text().find("Stop order to 2 creatures"), std::string::npos);

    Move(a, 300);
    Hold(ACTION_STOP, true);
    Frame(500, 300, false);
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE); // held: not yet
    Hold(ACTION_STOP, false);
    Frame(500, 300, false);
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
}

TEST_F(ArenaInputTest, AltActionFollowsFriendsAndAttacksOthers)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* friendOf = Fighter(vec3_t(250, 250, 0));
    TestCreature* enemy = Fighter(vec3_t(300, 200, 0), 3);
    a->m_attackRange = 90.0f;
    SelectSingleCreature(a);
    g_HoveredCreature = enemy;
    Hold(ACTION_ALT_ACTION, true);
    Frame(500, 300, false);
    EXPECT_EQ(a->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(a->m_order.target, enemy->m_index);
    EXPECT_EQ(a->m_order.range, 90.0f + 12.0f); // the reach plus the target's radius
    Frame(500, 300, false); // held: nothing new
    Hold(ACTION_ALT_ACTION, false);
    Frame(500, 300, false);
    g_HoveredCreature = friendOf;
    Hold(ACTION_ALT_ACTION, true);
    Frame(500, 300, false);
    EXPECT_EQ(a->m_order.kind, ORDER_FOLLOW);
    EXPECT_EQ(a->m_order.mode, 2);
    EXPECT_EQ(a->m_order.range, kInputOrderRange + 12.0f);
    g_HoveredCreature = nullptr;
}

TEST_F(ArenaInputTest, ArmedModesOrderAtTheClickedCreature)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* enemy = Fighter(vec3_t(300, 200, 0), 3);
    SelectSingleCreature(a);
    // The follow button arms the follow mode.
    Click(850, 690);
    EXPECT_EQ(g_mode_follow, 1);
    g_HoveredCreature = enemy;
    Click(400, 300);
    EXPECT_EQ(a->m_order.kind, ORDER_FOLLOW);
    EXPECT_EQ(g_mode_follow, 0);
    // The attack key arms while held and clears on release.
    Hold(ACTION_SELECT_TARGET, true);
    Frame(400, 300, false);
    EXPECT_EQ(g_mode_attack, 1);
    Click(400, 300);
    EXPECT_EQ(a->m_order.kind, ORDER_ATTACK);
    Hold(ACTION_SELECT_TARGET, false);
    g_mode_attack = 1;
    Frame(400, 300, false);
    EXPECT_EQ(g_mode_attack, 0);
    // With Ctrl held the key does not count.
    keys[kKeyLeftCtrl] = 1;
    Hold(ACTION_FOLLOW, true);
    Frame(400, 300, false);
    EXPECT_EQ(g_mode_follow, 0);
    keys[kKeyLeftCtrl] = 0;
    Frame(400, 300, false);
    EXPECT_EQ(g_mode_follow, 1);
    Hold(ACTION_FOLLOW, false);
    Frame(400, 300, false);
    EXPECT_EQ(g_mode_follow, 0);
    g_HoveredCreature = nullptr;
}

TEST_F(ArenaInputTest, MovementKeysAndButtonsSetTheMode)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    SelectSingleCreature(a);
    AddCreatureToSelection(b);
    Hold(ACTION_RUN, true);
    Frame(400, 300, false);
    EXPECT_EQ(a->m_order.mode, 1);
    EXPECT_EQ(b->m_order.mode, 1);
    Hold(ACTION_DOWN, true); // the last held one wins
    Frame(400, 300, false);
    EXPECT_EQ(a->m_order.mode, 3);
    Hold(ACTION_RUN, false);
    Hold(ACTION_DOWN, false);
    Frame(400, 300, false);
    EXPECT_EQ(a->m_order.mode, 3); // none held: unchanged
    Click(570, 690); // walk button with common mode 3: 0
    EXPECT_EQ(a->m_order.mode, 0);
    Click(570, 690); // 0: 1
    EXPECT_EQ(b->m_order.mode, 1);
    Click(500, 690); // down button with 1: 0
    EXPECT_EQ(a->m_order.mode, 0);
    Click(500, 690); // 0: 3
    EXPECT_EQ(a->m_order.mode, 3);
}

TEST_F(ArenaInputTest, TheSelectionFrame)
{
    Fighter(vec3_t(100, 100, 0));
    Fighter(vec3_t(200, 150, 0));
    Fighter(vec3_t(400, 400, 0));
    Fighter(vec3_t(210, 140, 0), 3); // not the player's
    // A drag of 5 units or less changes nothing.
    Frame(98, 98, true);
    Frame(103, 103, true);
    EXPECT_EQ(SelectionCount(), 0);
    EXPECT_EQ(HudPlane(iface->m_frame_planes[0])->Fields().size.x, 0.0f);
    LogCapture log;
    Frame(250, 160, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    EXPECT_NE(iface->m_focus_creature, nullptr);
    EXPECT_EQ(HudPlane(iface->m_frame_planes[0])->Fields().transparency, 1.0f);
    EXPECT_EQ(HudPlane(iface->m_frame_planes[3])->Fields().origin.x, 250.0f);
    EXPECT_NE(log.Text().find("Selection frame (98, 98)-(250, 160): 2 creatures"), std::string::npos);
    // Below y 665 nothing moves while the mouse is there.
    Frame(450, 700, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    Frame(450, 450, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2}));
    Frame(450, 450, false); // released: the frame is drawn a last time
    EXPECT_EQ(HudPlane(iface->m_frame_planes[0])->Fields().transparency, 1.0f);
    Frame(450, 450, false);
    EXPECT_EQ(HudPlane(iface->m_frame_planes[0])->Fields().transparency, 0.0f);
    EXPECT_EQ(iface->m_frame_x0, -100);

    // With MULTIPLY_SELECTION a creature crossed and left again is toggled twice.
    SelectSingleCreature(CreatureController(2));
    Hold(ACTION_MULTIPLY_SELECTION, true);
    Frame(50, 50, true);
    Frame(150, 150, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 0}));
    Frame(80, 80, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
    Frame(80, 80, false);
    Hold(ACTION_MULTIPLY_SELECTION, false);
    // An armed mode keeps the frame away.
    g_point_mode = 1;
    Frame(50, 50, true);
    Frame(450, 450, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
    g_point_mode = 0;
}

TEST_F(ArenaInputTest, ClicksOnCreaturesSelectTheSelectable)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    TestCreature* enemy = Fighter(vec3_t(300, 200, 0), 3);
    for (TestCreature* c : {a, b, enemy})
        c->Object()->class_id = 206;
    g_HoveredCreature = a;
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    g_HoveredCreature = b;
    Hold(ACTION_MULTIPLY_SELECTION, true);
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(iface->m_focus_creature, a); // the release gives the focus to the first
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    Hold(ACTION_MULTIPLY_SELECTION, false);
    g_HoveredCreature = enemy; // not the player's: nothing
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    g_HoveredCreature = b;
    b->Person()->npc = 1; // acts on its own, not the player's to command
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    b->Object()->class_id = 3; // not a person
    b->Person()->npc = 0;
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    // A fighter stays in his cell on the map (placement state 2) all through
    // a battle: that takes nothing from his being clicked.
    b->Object()->class_id = 208;
    ASSERT_EQ(b->Person()->map_state, 2);
    Click(400, 300);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1}));
    g_HoveredCreature = nullptr;
}

TEST_F(ArenaInputTest, GroupKeysSelectTheEligible)
{
    Fighter(vec3_t(100, 100, 0));
    TestCreature* off = Fighter(vec3_t(2000, 100, 0)); // off the screen
    Fighter(vec3_t(300, 200, 0), 3);
    TestCreature* dead = Fighter(vec3_t(150, 100, 0));
    dead->Person()->SetPersParam(PARAM_LIFE, 0.0f);
    TestCreature* own = Fighter(vec3_t(120, 120, 0)); // an ally acting on its own
    own->Person()->npc = 1;
    (void)off;
    keys[kKeyLeftCtrl] = 1;
    keys[kKeyA] = 1;
    Frame(400, 300, false);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(iface->m_focus_creature, CreatureController(0));
    keys[kKeyLeftCtrl] = 0;
    keys[kKeyLeftShift] = 1;
    Frame(400, 300, false);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    keys[kKeyLeftShift] = 0;
    keys[kKeyA] = 0;
}

TEST_F(ArenaInputTest, ArmedMagicIsCastAtTheClickedCreature)
{
    TestCreature* shaman = Fighter(vec3_t(100, 100, 0), 0, PERS_SHAMAN_1);
    TestCreature* enemy = Fighter(vec3_t(300, 200, 0), 3);
    SelectSingleCreature(shaman);
    ResetMagicTables();
    std::snprintf(g_MagicButtons[0].name, sizeof g_MagicButtons[0].name, "no_such_magic");
    g_MagicButtonCount = 1;
    g_armed_magic = 0;
    Hold(ACTION_MAGIC_1, true); // held: the armed magic stays for the click
    g_HoveredCreature = enemy;
    LogCapture log;
    Frame(400, 300, true);
    EXPECT_NE(log.Text().find("Магия не найдена: \"no_such_magic\""), std::string::npos) << log.Text();
    Frame(400, 300, false);
    Hold(ACTION_MAGIC_1, false);
    // The magic-key poll: nothing held drops the armed magic.
    EXPECT_EQ(PollMagicKeys(), -2);
    EXPECT_EQ(g_armed_magic, -1);
    EXPECT_EQ(PollMagicKeys(), -1);
    g_HoveredCreature = nullptr;
}

TEST_F(ArenaInputTest, AFocusThatLeftTheSelectionMoves)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    SelectSingleCreature(a);
    AddCreatureToSelection(b); // focus b
    RemoveCreatureFromSelection(b->m_index); // the creature code's removal
    EXPECT_EQ(iface->m_focus_creature, b);
    Frame(400, 300, false);
    EXPECT_EQ(iface->m_focus_creature, a);
}

} // namespace
