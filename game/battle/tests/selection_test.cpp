// The player's selection: the set operations and their focus, the common
// order queries, the box collection over screen positions, the stop of
// orders on unnoticed targets and the ground orders with the exit
// replacement and the leave request.

#include "game/battle/tests/selection_fixture.h"

#include "game/path/path_grids.h"

#include <climits>
#include <string>

namespace {

using namespace selection_test;

// Checks the selection list as Selection() shows it. Toggling or adding appends at the end, and a
// removal moves the last entry into the freed slot, so after removals the order is not the order
// of insertion. The indices 0, 1 and 2 are those of a, b and c, in the order they were made.
TEST_F(SelectionTest, SetOperationsAndFocus)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    TestCreature* c = Fighter(vec3_t(200, 100, 0));

    // Toggling twice restores the set (the last entry may move).
    EXPECT_EQ(ToggleCreatureSelection(0), 1);
    EXPECT_EQ(ToggleCreatureSelection(1), 1);
    EXPECT_EQ(ToggleCreatureSelection(2), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2}));
    // Toggling 0 out of {0, 1, 2} moves the last entry, 2, into slot 0, giving {2, 1}. Toggling 0
    // back in appends it, giving {2, 1, 0}. The toggle returns 1 in both directions here.
    EXPECT_EQ(ToggleCreatureSelection(0), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(ToggleCreatureSelection(0), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 1, 0}));

    // Single selection and the focus.
    EXPECT_EQ(SelectSingleCreature(b), 0);
    // SelectSingleCreature returned 0 and replaced the whole list with b alone, and b became the
    // interface focus.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1}));
    EXPECT_EQ(iface->m_focus_creature, b);
    // Adding twice gives two copies; a toggle removes one.
    EXPECT_EQ(AddCreatureToSelection(a), 0);
    EXPECT_EQ(AddCreatureToSelection(a), 0);
    EXPECT_EQ(iface->m_focus_creature, a);
    // Adding does not check for duplicates, so a appears twice after b, and the focus follows the
    // latest creature added.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 0, 0}));
    // The toggle finds the first copy of 0 in slot 1 and removes it by moving the last entry, the
    // other 0, into that slot.
    EXPECT_EQ(ToggleCreatureSelection(0), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 0}));
    // FindSelectedCreatureObject gives the slot of a controller's creature (a is in slot 1), or -1
    // when it is absent, as c is. FindSelectedCreature does the same lookup by creature index, so
    // index 1 (b) is found in slot 0.
    EXPECT_EQ(FindSelectedCreatureObject(a), 1);
    EXPECT_EQ(FindSelectedCreatureObject(c), -1);
    EXPECT_EQ(FindSelectedCreature(1), 0);

    // Removing the first makes the last the first and the focus.
    AddCreatureToSelection(c);
    // The list is {1, 0, 2} here. Removing b from slot 0 moves c, the last entry, into slot 0, and
    // the creature now in slot 0 becomes the focus. The return value is the slot that was freed.
    EXPECT_EQ(RemoveCreatureFromSelection(b), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(iface->m_focus_creature, c);
    // A second removal of b finds nothing and gives -1. Then a comes out of slot 1 and c out of
    // slot 0, and emptying the list sets the focus to null.
    EXPECT_EQ(RemoveCreatureFromSelection(b), -1);
    EXPECT_EQ(RemoveCreatureFromSelection(a), 1);
    EXPECT_EQ(RemoveCreatureFromSelection(c), 0);
    EXPECT_EQ(iface->m_focus_creature, nullptr);

    // Null controllers and controllers of no creature.
    TestCreature stray;
    // A null controller and a TestCreature built without Make both get -1 from every operation,
    // and neither adds anything to the list.
    for (CZController* none : {static_cast<CZController*>(nullptr), static_cast<CZController*>(&stray)}) {
        EXPECT_EQ(SelectSingleCreature(none), -1);
        EXPECT_EQ(AddCreatureToSelection(none), -1);
        EXPECT_EQ(RemoveCreatureFromSelection(none), -1);
        EXPECT_EQ(FindSelectedCreatureObject(none), -1);
    }
    // The list is still empty, as the removals above left it.
    EXPECT_EQ(SelectionCount(), 0);
}

// The list holds kSelectionCapacity entries, which the log text shows as 64. Once it is filled
// with copies of a, both a further add and a toggle-in of creature 5 return -1 and leave the count
// unchanged, and each logs its own message.
TEST_F(SelectionTest, AddAndToggleRefuseBeyondTheList)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    for (int32_t i = 0; i < kSelectionCapacity; ++i)
        ASSERT_EQ(AddCreatureToSelection(a), 0);
    LogCapture log;
    EXPECT_EQ(AddCreatureToSelection(a), -1);
    EXPECT_EQ(ToggleCreatureSelection(5), -1);
    EXPECT_EQ(SelectionCount(), kSelectionCapacity);
    EXPECT_NE(log.Text().find("Selection: full (64 creatures), creature 0 not added"), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Selection: full (64 creatures), creature 5 not toggled in"), std::string::npos);
    // A toggle of a selected creature still removes it.
    EXPECT_EQ(ToggleCreatureSelection(0), 1);
    // A full list blocks only insertions, so the toggle of creature 0 just above still removed one
    // copy and freed a slot.
    EXPECT_EQ(SelectionCount(), kSelectionCapacity - 1);
}

// SelectionHasCommonOrder gives -1 for an empty selection and 0 when the selected orders match.
// GetSelectionOrderMode gives -1 when the list is empty, otherwise the shared mode, or -1 when the
// modes differ.
TEST_F(SelectionTest, CommonOrderAndMode)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    Fighter(vec3_t(200, 100, 0));
    EXPECT_EQ(SelectionHasCommonOrder(), -1);
    EXPECT_EQ(GetSelectionOrderMode(), -1);
    SelectSingleCreature(a);
    AddCreatureToSelection(b);
    EXPECT_EQ(SelectionHasCommonOrder(), 0); // both stand
    EXPECT_EQ(GetSelectionOrderMode(), 0);

    // Each case gives the kind, target and point x of a's and b's orders, plus the expected
    // common-order result. A move must agree on the point (10 against 11 fails). Follows must
    // agree on the target but not on the point, and attacks on different targets do not match.
    // Different kinds never match, while two orders of kind 7 match although their targets and
    // points differ.
    const struct {
        int32_t kindA, targetA;
        float xA;
        int32_t kindB, targetB;
        float xB;
        int32_t common;
    } cases[] = {
        {ORDER_MOVE, 0, 10, ORDER_MOVE, 0, 10, 0},     {ORDER_MOVE, 0, 10, ORDER_MOVE, 0, 11, -1},
        {ORDER_FOLLOW, 2, 0, ORDER_FOLLOW, 2, 5, 0},   {ORDER_ATTACK, 2, 0, ORDER_ATTACK, 1, 0, -1},
        {ORDER_MOVE, 0, 10, ORDER_FOLLOW, 0, 10, -1},  {7, 1, 0, 7, 2, 3, 0},
    };
    for (const auto& k : cases) {
        a->m_order.Set(k.kindA, 0, k.targetA, 0, 1.0f, vec3_t(k.xA, 0, 0));
        b->m_order.Set(k.kindB, 0, k.targetB, 0, 1.0f, vec3_t(k.xB, 0, 0));
        EXPECT_EQ(SelectionHasCommonOrder(), k.common) << k.kindA << " " << k.kindB << " " << k.xB;
    }
    a->m_order.mode = 1;
    b->m_order.mode = 1;
    EXPECT_EQ(GetSelectionOrderMode(), 1);
    // With mode 1 on a and mode 3 on b the modes differ, so the mode query falls back to -1.
    b->m_order.mode = 3;
    EXPECT_EQ(GetSelectionOrderMode(), -1);
}

// CollectCreaturesInScreenRect takes only fighters that meet all of these: in group 0, playable
// (npc 0), alive in their record, with life left, and with a screen position inside the rectangle,
// edges included. Creatures 2 to 5 each fail one of these tests.
TEST_F(SelectionTest, ScreenRectangleCollectsThePlayersLivingFighters)
{
    Fighter(vec3_t(100, 100, 0));          // 0
    Fighter(vec3_t(200, 150, 0));          // 1
    Fighter(vec3_t(150, 120, 0), 3);       // 2 enemy group
    TestCreature* npc = Fighter(vec3_t(120, 110, 0)); // 3 not playable
    npc->Person()->npc = 1;
    TestCreature* dead = Fighter(vec3_t(130, 130, 0)); // 4 off the field
    dead->Record()->alive = 0;
    TestCreature* wounded = Fighter(vec3_t(140, 140, 0)); // 5 no life left
    wounded->Person()->SetPersParam(PARAM_LIFE, 0.0f);
    Fighter(vec3_t(300, 300, 0)); // 6
    TestCreature* far = Fighter(vec3_t(10, 10, 0)); // 7 far off the screen
    far->Record()->screen_x = INT32_MIN;
    // Reversed corners select nothing rather than being swapped. Creature 7, at screen_x
    // INT32_MIN, is found only when xmin is INT32_MIN itself; INT32_MIN + 1 already leaves it out.
    const struct {
        int32_t xmin, xmax, ymin, ymax;
        std::vector<int32_t> expected;
    } cases[] = {
        {0, 1024, 0, 768, {0, 1, 6}},
        {100, 200, 100, 150, {0, 1}}, // the edges count
        {101, 200, 100, 150, {1}},
        {200, 100, 100, 150, {}},     // corners in reverse
        {250, 400, 250, 400, {6}},
        {INT32_MAX, INT32_MIN, 0, 768, {}},
        {INT32_MIN, INT32_MAX, 0, 768, {0, 1, 6, 7}},
        {INT32_MIN + 1, INT32_MAX, 0, 768, {0, 1, 6}},
    };
    for (const auto& k : cases) {
        int32_t out[kCreatureCapacity];
        const int32_t n = CollectCreaturesInScreenRect(k.xmin, k.xmax, k.ymin, k.ymax, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), k.expected) << k.xmin << " " << k.xmax;
    }
    // A null output array gives 0. With a limit of 2, only two of the three matches are written,
    // and the count returned is 2.
    EXPECT_EQ(CollectCreaturesInScreenRect(0, 1024, 0, 768, nullptr), 0);
    int32_t two[2];
    EXPECT_EQ(CollectCreaturesInScreenRect(0, 1024, 0, 768, two, 2), 2);
}

// CancelOrdersOnHiddenTargets leaves orders on a seen target alone. Once target 2 is
// VISIBILITY_UNNOTICED, both the attack and the follow become ORDER_NONE.
TEST_F(SelectionTest, OrdersOnUnnoticedTargetsStop)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    Fighter(vec3_t(300, 300, 0), 3); // 2: the enemy
    a->m_order.Set(ORDER_ATTACK, 1, 2, 0, 70.0f, vec3_t());
    b->m_order.Set(ORDER_FOLLOW, 2, 2, 0, 70.0f, vec3_t());
    g_Creatures[2].visibility = VISIBILITY_SEEN;
    CancelOrdersOnHiddenTargets();
    EXPECT_EQ(a->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(b->m_order.kind, ORDER_FOLLOW);
    g_Creatures[2].visibility = VISIBILITY_UNNOTICED;
    CancelOrdersOnHiddenTargets();
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    EXPECT_EQ(a->m_order.mode, 1); // mode -1 keeps the creature's mode
    EXPECT_EQ(b->m_order.kind, ORDER_NONE);
    EXPECT_EQ(b->m_order.mode, 0); // a follow's mode 2 becomes 0
}

// GroundMouseOver orders only on a call where ALT_ACTION has gone from up to down since its
// previous call. The selected a and b get a move to the clicked point with range kGroundOrderRange
// and mode 0, and the unselected c gets no order.
TEST_F(SelectionTest, GroundClickGivesMoveOrdersOfRange100Once)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    TestCreature* b = Fighter(vec3_t(150, 100, 0));
    TestCreature* c = Fighter(vec3_t(200, 100, 0));
    SelectSingleCreature(a);
    AddCreatureToSelection(b);
    GroundMouseOver(vec3_t(250, 250, 0)); // first call: the key states are taken
    Hold(ACTION_ALT_ACTION, true);
    LogCapture log;
    GroundMouseOver(vec3_t(250, 250, 0));
    for (TestCreature* t : {a, b}) {
        EXPECT_EQ(t->m_order.kind, ORDER_MOVE);
        EXPECT_EQ(t->m_order.range, kGroundOrderRange);
        EXPECT_EQ(t->m_order.point.x, 250.0f);
        EXPECT_EQ(t->m_order.point.y, 250.0f);
        EXPECT_EQ(t->m_order.mode, 0);
    }
    EXPECT_EQ(c->m_order.kind, ORDER_NONE);
    EXPECT_NE(log.Text().find("Ground order: creature 0 moves to (250, 250)"), std::string::npos) << log.Text();
    EXPECT_EQ(g_leave_request, 0);
    // Held: no second order.
    a->m_order.kind = ORDER_NONE;
    GroundMouseOver(vec3_t(300, 300, 0));
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);

    // An armed mode is only disarmed by the next press; the one after orders.
    Hold(ACTION_ALT_ACTION, false);
    // This release call lets the next press count. With g_mode_follow armed, that press only
    // clears the mode and gives no order, so one more release and press are needed for the move to
    // 300.
    GroundMouseOver(vec3_t(300, 300, 0));
    g_mode_follow = 1;
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(300, 300, 0));
    EXPECT_EQ(g_mode_follow, 0);
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    Hold(ACTION_ALT_ACTION, false);
    GroundMouseOver(vec3_t(300, 300, 0));
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(300, 300, 0));
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE);
    EXPECT_EQ(a->m_order.point.x, 300.0f);

    // ACTION orders only in point mode, which the order clears.
    Hold(ACTION_ALT_ACTION, false);
    // ACTION alone gives no ground order, so the point stays at 300. Only with g_point_mode set
    // does its press move a to 320, and that order clears g_point_mode.
    Hold(ACTION_ACTION, true);
    GroundMouseOver(vec3_t(320, 320, 0));
    EXPECT_EQ(a->m_order.point.x, 300.0f);
    Hold(ACTION_ACTION, false);
    GroundMouseOver(vec3_t(320, 320, 0));
    g_point_mode = 1;
    Hold(ACTION_ACTION, true);
    GroundMouseOver(vec3_t(320, 320, 0));
    EXPECT_EQ(a->m_order.point.x, 320.0f);
    EXPECT_EQ(g_point_mode, 0);
}

// Without a selection, a press does nothing. With the cursor object removed, the press is not
// registered at all. So after the cursor is restored, a call with the key still held sees it as a
// fresh press and gives the move.
TEST_F(SelectionTest, GroundOrdersNeedACursorAndASelection)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    GroundMouseOver(vec3_t(250, 250, 0));
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(250, 250, 0)); // nothing selected
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    Hold(ACTION_ALT_ACTION, false);
    GroundMouseOver(vec3_t(250, 250, 0));
    SelectSingleCreature(a);
    scene.SetCursorObject(nullptr);
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(250, 250, 0)); // no cursor: the press is not even seen
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    scene.SetCursorObject(cursor);
    GroundMouseOver(vec3_t(250, 250, 0));
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE);
}

// The fixture gave the ring of cells at 1 and 38 clearance 1. The click at x -50 lies off the
// grid, so each selected fighter is sent to its own exit cell: west, at (60, 200), to cell (1,
// 20), and north, at (200, 340), to cell (20, 38).
TEST_F(SelectionTest, OutsideTheGridEachGoesToItsNearestExit)
{
    TestCreature* west = Fighter(vec3_t(60, 200, 0));
    TestCreature* north = Fighter(vec3_t(200, 340, 0));
    SelectSingleCreature(west);
    AddCreatureToSelection(north);
    CZPathGrid& grid = ArenaPathGrid();
    const vec3_t westExit = grid.CellToWorld(1, 20);
    const vec3_t northExit = grid.CellToWorld(20, 38);

    GroundMouseOver(vec3_t(-50, 200, 0));
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(-50, 200, 0));
    EXPECT_EQ(west->m_order.kind, ORDER_MOVE);
    EXPECT_EQ(west->m_order.point.x, westExit.x);
    EXPECT_EQ(west->m_order.point.y, westExit.y);
    EXPECT_EQ(north->m_order.point.x, northExit.x);
    EXPECT_EQ(north->m_order.point.y, northExit.y);
    EXPECT_EQ(west->m_order.range, kGroundOrderRange);
    EXPECT_EQ(g_leave_request, 0); // not all of them stand near the edge

    // g_leave_request is set only when every selected fighter has m_nearEdge. With only west near
    // the edge, a fresh press still leaves it at 0. Once north is near the edge too, the next
    // press sets it to 1 and logs the leave request.
    west->m_nearEdge = 1;
    Hold(ACTION_ALT_ACTION, false);
    GroundMouseOver(vec3_t(-50, 200, 0));
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(-50, 200, 0));
    EXPECT_EQ(g_leave_request, 0);
    north->m_nearEdge = 1;
    Hold(ACTION_ALT_ACTION, false);
    GroundMouseOver(vec3_t(-50, 200, 0));
    Hold(ACTION_ALT_ACTION, true);
    LogCapture log;
    GroundMouseOver(vec3_t(-50, 200, 0));
    EXPECT_EQ(g_leave_request, 1);
    EXPECT_NE(log.Text().find("Ground order: (-50, 200) lies outside the arena, leave request"), std::string::npos)
        << log.Text();
}

// An armed magic (g_armed_magic not -1) is kept while hovering and on ACTION. A press of
// ALT_ACTION disarms it to -1 and uses up the press without giving a ground order.
TEST_F(SelectionTest, ArmedMagicSurvivesTheGroundUntilTheCancelClick)
{
    TestCreature* a = Fighter(vec3_t(100, 100, 0));
    SelectSingleCreature(a);
    GroundMouseOver(vec3_t(250, 250, 0));
    g_armed_magic = 2;
    GroundMouseOver(vec3_t(260, 250, 0)); // hovering keeps it
    EXPECT_EQ(g_armed_magic, 2);
    Hold(ACTION_ACTION, true);
    GroundMouseOver(vec3_t(260, 250, 0)); // so does ACTION (a click on a button over the ground)
    EXPECT_EQ(g_armed_magic, 2);
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(260, 250, 0)); // ALT_ACTION drops it and gives no order
    EXPECT_EQ(g_armed_magic, -1);
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    // With its magic key held the cancel click orders instead.
    Hold(ACTION_ALT_ACTION, false);
    GroundMouseOver(vec3_t(260, 250, 0));
    g_armed_magic = 1;
    // With g_armed_magic at 1, the key ACTION_MAGIC_1 + 1 is held. The ALT_ACTION press then keeps
    // the magic armed and gives the move order.
    Hold(ACTION_MAGIC_1 + 1, true);
    Hold(ACTION_ALT_ACTION, true);
    GroundMouseOver(vec3_t(260, 250, 0));
    EXPECT_EQ(g_armed_magic, 1);
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE);
}

} // namespace
