// The creature controller base: registration in the creature table, orders
// and their paths on the arena grid, path following around other creatures,
// leaving the arena and the table's capacity.

#include "game/battle/tests/creature_fixture.h"

#include "duravo/scene_functions.h"
#include "game/battle/creature_upkeep.h"

#include <cstdlib>
#include <string>

namespace {

using namespace creature_test;

TEST_F(CreatureTest, RegistersInOrderWithCategoriesByExactName)
{
    const struct {
        const char* name;
        int32_t category;
    } cases[] = {
        {"01Mamont", 1}, {"02Deer", 1},    {"03Bear", 2},       {"04Wolf", 2},       {"05Leopard", 2},
        {"01Shaman", 3}, {"06Warrior", 3}, {"08WomenAdult", 3}, {"04Wolf_01", 0},    {"04wolf", 0},
        {"Stone", 0},    {"07WomenYoung", 3},
    };
    int32_t i = 0;
    for (const auto& k : cases) {
        TestCreature* c = Make(k.name, vec3_t(50.0f + float(i) * 20.0f, 100, 0));
        EXPECT_EQ(c->m_index, i) << k.name;
        const CreatureRecord* r = CreatureAt(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->category, k.category) << k.name;
        EXPECT_EQ(r->alive, 1);
        EXPECT_EQ(r->object, c->Object());
        EXPECT_EQ(r->pos.x, 50.0f + float(i) * 20.0f);
        EXPECT_EQ(r->radius, 12.0f);
        EXPECT_EQ(c->m_pathPos, 1);
        EXPECT_GE(c->m_awareTime, c->m_createTime + 60000);
        EXPECT_LT(c->m_awareTime, c->m_createTime + 120000);
        ++i;
    }
    EXPECT_EQ(g_CreatureCount, i);
}

TEST_F(CreatureTest, AFullTableLeavesTheNewcomerInert)
{
    g_CreatureCount = kCreatureCapacity;
    LogCapture log;
    TestCreature* c = Make("04Wolf", vec3_t(100, 100, 0));
    EXPECT_EQ(c->m_index, -1);
    EXPECT_EQ(g_CreatureCount, kCreatureCapacity);
    EXPECT_NE(log.Text().find("Creature table full (127): 04Wolf stays inert"), std::string::npos) << log.Text();
    CreatureOrder o;
    o.Set(ORDER_MOVE, 0, 0, 0, 100.0f, vec3_t(200, 200, 0));
    c->IssueOrder(o); // no agent, no grid slot: nothing happens
    EXPECT_EQ(c->m_order.kind, ORDER_NONE);
    c->FollowPath();
}

TEST_F(CreatureTest, OrdersModesRangesAndTargets)
{
    TestCreature* a = Make("04Wolf", vec3_t(100, 100, 0));
    TestCreature* b = Make("05Warrior", vec3_t(300, 300, 0));
    a->m_attackRange = 70.0f;

    CreatureOrder o;
    o.Set(ORDER_MOVE, 1, 0, 0, 100.0f, vec3_t(200, 105, 0));
    a->IssueOrder(o);
    EXPECT_EQ(a->m_order.kind, ORDER_MOVE);
    EXPECT_EQ(a->m_pathFound, 1);
    EXPECT_GT(a->m_pathPos, 1);
    EXPECT_EQ(a->m_goal.x, 200.0f);
    // The same order with another range only is the same order: no new plan.
    a->m_pathPos = 1;
    o.range = 5.0f;
    a->IssueOrder(o);
    EXPECT_EQ(a->m_pathPos, 1);
    EXPECT_EQ(a->m_order.range, 100.0f);

    // Attack: the range becomes the reach plus the target's radius.
    o.Set(ORDER_ATTACK, 1, b->m_index, 0, 1000.0f, vec3_t());
    a->IssueOrder(o);
    EXPECT_EQ(a->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(a->m_order.range, 82.0f);
    EXPECT_EQ(a->m_goal.x, 300.0f);

    // Follow with mode -1 keeps mode 2; a move with -1 after mode 2 walks.
    a->SetOrderMode(2);
    o.Set(ORDER_FOLLOW, -1, b->m_index, 0, 10.0f, vec3_t());
    a->IssueOrder(o);
    EXPECT_EQ(a->m_order.mode, 2);
    EXPECT_EQ(a->m_order.range, 22.0f);
    o.Set(ORDER_MOVE, -1, 0, 0, 100.0f, vec3_t(150, 150, 0));
    a->IssueOrder(o);
    EXPECT_EQ(a->m_order.mode, 0);

    // A target that is no registered creature is refused, logged.
    LogCapture log;
    for (int32_t bad : {-1, 2, 127, 100000}) {
        o.Set(ORDER_ATTACK, 1, bad, 0, 100.0f, vec3_t());
        a->IssueOrder(o);
        EXPECT_EQ(a->m_order.kind, ORDER_MOVE) << bad;
    }
    EXPECT_NE(log.Text().find("names no creature (100000), ignored"), std::string::npos);
}

TEST_F(CreatureTest, WithoutAGridNoOrderPlans)
{
    TestCreature* a = Make("04Wolf", vec3_t(100, 100, 0));
    ArenaPathGrid().FreePathArrays();
    CreatureOrder o;
    o.Set(ORDER_MOVE, 0, 0, 0, 100.0f, vec3_t(200, 200, 0));
    a->IssueOrder(o);
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
    EXPECT_EQ(a->m_pathFound, 0);
}

TEST_F(CreatureTest, APathLeadsAroundABlockingCreature)
{
    TestCreature* walker = Make("04Wolf", vec3_t(55, 205, 0));
    TestCreature* blocker = Make("03Bear", vec3_t(205, 205, 0), 3);
    (void)blocker;
    CreatureOrder o;
    o.Set(ORDER_MOVE, 0, 0, 0, 100.0f, vec3_t(355, 205, 0));
    walker->IssueOrder(o);
    ASSERT_EQ(walker->m_pathFound, 1);
    ASSERT_GT(walker->m_pathPos, 2);

    // Walk the body 4 units a step toward the steering point, held on the
    // path by FollowPath, and check it never enters the bear's square
    // (half-size 3 + 1 cells around cell (20, 20)).
    CZGameObject* obj = walker->Object();
    int steps = 0;
    float closest = 1e9f;
    while (walker->m_pathPos > 1 && steps < 2000) {
        walker->FollowPath();
        vec3_t d = walker->m_aheadPoint - walker->GetBodyCenter(1.0f);
        d.z = 0;
        if (d.Len() > 0.0f)
            d.normalize();
        obj->bones[0].position = obj->bones[0].position + d * 4.0f;
        const vec3_t p = obj->bones[0].position;
        const int32_t cx = int32_t(p.x / 10.0f), cy = int32_t(p.y / 10.0f);
        EXPECT_FALSE(cx >= 17 && cx <= 23 && cy >= 17 && cy <= 23) << "at " << p.x << " " << p.y;
        closest = std::min(closest, (p - vec3_t(205, 205, 0)).Len());
        ++steps;
    }
    walker->FollowPath();
    EXPECT_EQ(walker->m_pathPos, 1);
    const vec3_t end = obj->bones[0].position;
    EXPECT_NEAR(end.x, 355.0f, 10.0f);
    EXPECT_NEAR(end.y, 205.0f, 10.0f);
    EXPECT_GT(closest, 30.0f);
}

TEST_F(CreatureTest, ALeavingCreatureIsRemovedNearTheEdgeOnly)
{
    ArenaPathGrid().FreePathArrays();
    // A big grid so 600 and 499 inside are both inside it.
    CZPathGrid& grid = ArenaPathGrid();
    ASSERT_TRUE(grid.Resize(40, 40, vec3_t(0, 0, 0), vec3_t(4000, 4000, 1), true));
    TestCreature* c = Make("05Warrior", vec3_t(2000, 600, 0));
    GameState().Person(c->m_person)->SetPersParam(PARAM_LIFE, 50.0f);
    ASSERT_GT(c->PersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
    c->m_leaving = 1;
    message t = MakeMessage(c->Object()->Handle(), EM_TIME);
    c->HandleMessage(&t);
    EXPECT_EQ(c->Record()->alive, 1);
    CreatureRecord* record = c->Record();
    const int32_t index = c->m_index;
    record->pos = vec3_t(2000, 499, 0);
    c->HandleMessage(&t);
    EXPECT_EQ(record->alive, 0);
    // The object goes with its controller; the table keeps no pointer to
    // either, so a blow struck at it meanwhile finds no target.
    EXPECT_EQ(record->object, nullptr);
    EXPECT_EQ(record->controller, nullptr);
    EXPECT_EQ(CreatureController(index), nullptr);
    EXPECT_EQ(grid.Agent(index)->radius, 0);
}

TEST_F(CreatureTest, AnObjectDestroyedAnyWayIsForgottenByTheTable)
{
    TestCreature* c = Make("05Warrior", vec3_t(200, 200, 0));
    CreatureRecord* record = c->Record();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->object, nullptr);
    scene.DestroySceneObject(c->Object());
    EXPECT_EQ(record->object, nullptr);
    EXPECT_EQ(record->controller, nullptr);
}


// A creature stopped on its way (the player's stop, or its target lost
// from sight) stands where it is, and so does the place it holds among the
// agents: a path searched afterwards by another creature ends beside it,
// not on it.
TEST_F(CreatureTest, AStopOnTheWayEndsThePathWhereTheCreatureStands)
{
    TestCreature* walker = Make("04Wolf", vec3_t(55, 205, 0));
    CreatureOrder o;
    o.Set(ORDER_MOVE, 0, 0, 0, 100.0f, vec3_t(355, 205, 0));
    walker->IssueOrder(o);
    ASSERT_GT(walker->m_pathPos, 2);
    // A few steps on, it stops.
    walker->Object()->bones[0].position = vec3_t(125, 205, 0);
    walker->FollowPath();
    ASSERT_GT(walker->m_pathPos, 1);
    o.Set(ORDER_NONE, -1, 0, 0, 0.0f, vec3_t());
    walker->IssueOrder(o);
    EXPECT_EQ(walker->m_pathPos, 1);
    EXPECT_NEAR(walker->PathAt(0).point.x, 125.0f, 0.01f);
    EXPECT_NEAR(walker->PathAt(0).point.y, 205.0f, 0.01f);

    // The upkeep puts its agent on the path's goal: where it stands.
    GameSpeed(1.0f);
    UpdateCreatureMovement();
    const PathAgent* agent = ArenaPathGrid().Agent(walker->m_index);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(int32_t(agent->cell.x), 12);
    EXPECT_EQ(int32_t(agent->cell.y), 20);

    // A bear sent at it from the east ends its path outside the wolf's
    // square (half-size 1 + 3 cells around cell (12, 20)).
    TestCreature* bear = Make("03Bear", vec3_t(305, 205, 0), 3);
    o.Set(ORDER_ATTACK, 1, walker->m_index, 0, 100.0f, vec3_t());
    bear->IssueOrder(o);
    ASSERT_EQ(bear->m_order.kind, ORDER_ATTACK);
    const int32_t goal = bear->PathAt(0).cell;
    EXPECT_GE(std::abs(goal % 40 - 12), 5) << goal;
}

} // namespace
