// The animals' decisions (attack, flee, wander, turning neutral creatures
// hostile) with creatures placed at chosen distances, and the _qel_animal
// controller's damage, death and kill count.

#include "game/battle/tests/creature_fixture.h"

#include "core/random.h"
#include "duravo/scene_functions.h"
#include "game/battle/animal_controller.h"
#include "game/state/fixed_indexes.h"
#include "game/state/rules.h"

#include <cstring>
#include <string>

namespace {

using namespace creature_test;

// An animal whose view range is fixed (the rules are not read here).
class TestAnimal : public CZAnimalControllerBase {
public:
    float view = 1000.0f;

protected:
    float ViewRange() const override { return view; }
};

class AnimalTest : public CreatureTest {
protected:
    // Puts creatures 0..n-1 into groups: group[i] for creature i.
    void Groups(std::initializer_list<int32_t> groupOf)
    {
        int32_t i = 0;
        for (int32_t g : groupOf) {
            AddCreatureToGroup(g, i++);
            g_CreatureGroupCount = std::max(g_CreatureGroupCount, g + 1);
        }
    }
};

TEST_F(AnimalTest, ChoiceTable)
{
    struct Other {
        const char* name;
        float x; // the animal stands at (200, 200); others at (x, 200)
        int32_t group;
    };
    struct Case {
        const char* what;
        const char* animal;
        float timer;
        std::vector<Other> others;
        int32_t relation; // of group 0 toward every other group
        int32_t kind, mode, target;
        float timerAfter;
    };
    const Case cases[] = {
        {"alone: wanders", "02Deer", 0.0f, {}, 0, ORDER_MOVE, 0, 0, 8.0f},
        {"two predators: no flight, wanders", "02Deer", 0.0f, {{"04Wolf", 320, 1}, {"04Wolf", 330, 1}}, 0,
         ORDER_MOVE, 0, 0, 8.0f},
        {"three predators: walks away", "02Deer", 0.0f,
         {{"04Wolf", 320, 1}, {"04Wolf", 330, 1}, {"04Wolf", 340, 1}}, 0, ORDER_MOVE, 0, 0, 10.0f},
        {"one hostile: walks away", "04Wolf", 0.0f, {{"05Warrior", 600, 1}}, -1, ORDER_MOVE, 0, 0, 6.0f},
        {"one hostile, timer 5: stays", "04Wolf", 5.0f, {{"05Warrior", 600, 1}}, -1, ORDER_NONE, 0, 0, 4.995f},
        {"two hostile: runs", "04Wolf", 0.0f, {{"05Warrior", 600, 1}, {"05Warrior", 620, 1}}, -1, ORDER_MOVE, 1,
         0, 20.0f},
        {"hostile within 300: attacks the first in table order", "04Wolf", 0.0f,
         {{"05Warrior", 560, 1}, {"05Warrior", 380, 1}, {"05Warrior", 250, 1}}, -1, ORDER_ATTACK, 1, 2, 11.0f},
        {"out of view: wanders", "04Wolf", 0.0f, {{"05Warrior", 1250, 1}}, -1, ORDER_MOVE, 0, 0, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCreatureTables();
        ArenaPathGrid().Resize(40, 40, vec3_t(0, 0, 0), vec3_t(400, 400, 1), true);
        // Open everywhere, so every drawn point has a path.
        for (int32_t k = 0; k < 40 * 40; ++k)
            ArenaPathGrid().Cells()[k].clearance = 5;
        EngineRandSeed(7);
        TestAnimal* a = Make<TestAnimal>(c.animal, vec3_t(200, 200, 0));
        a->m_aiTimer = c.timer;
        std::vector<int32_t> groupOf = {0};
        for (const Other& o : c.others) {
            Make(o.name, vec3_t(o.x, 200, 0));
            groupOf.push_back(o.group);
        }
        // Every creature of the table; group 1 holds the others.
        g_CreatureGroups[0].count = 0;
        AddCreatureToGroup(0, 0);
        g_CreatureGroupCount = 2;
        for (size_t i = 1; i < groupOf.size(); ++i)
            AddCreatureToGroup(1, int32_t(i));
        g_GroupRelation[0][1] = c.relation;
        // The radius counts against the 300: the third warrior (at 50) is
        // nearer, but the second (at 180, minus 12) is the first below 300;
        // the first (at 360) is only a threat.
        LogCapture log;
        a->Decide();
        EXPECT_EQ(a->m_order.kind, c.kind) << log.Text();
        EXPECT_EQ(a->m_order.mode, c.mode);
        if (c.kind == ORDER_ATTACK) {
            EXPECT_EQ(a->m_order.target, c.target);
        }
        EXPECT_FLOAT_EQ(a->m_aiTimer, c.timerAfter);
    }
}

TEST_F(AnimalTest, ANeutralCreatureTooCloseTurnsTheGroupHostile)
{
    for (const float percent : {4.0f, 6.0f}) {
        ResetCreatureTables();
        TestAnimal* a = Make<TestAnimal>("04Wolf", vec3_t(200, 200, 0));
        a->m_aiTimer = 5.0f; // no wandering in the way
        Make("05Warrior", vec3_t(200.0f + percent * 10.0f, 200, 0));
        Make("05Warrior", vec3_t(200, 380, 0));
        Groups({0, 1, 1});
        a->Decide();
        EXPECT_EQ(g_GroupRelation[0][1], percent < 5.0f ? -1 : 0) << percent;
    }
}

TEST_F(AnimalTest, WithoutAGridNothingIsDrawn)
{
    TestAnimal* a = Make<TestAnimal>("04Wolf", vec3_t(200, 200, 0));
    Make("05Warrior", vec3_t(360, 200, 0));
    Groups({0, 1});
    g_GroupRelation[0][1] = -1;
    ArenaPathGrid().FreePathArrays();
    a->Decide(); // neither a flee point nor a wander point: no modulo by 0
    EXPECT_EQ(a->m_order.kind, ORDER_NONE);
}

TEST_F(AnimalTest, AKillIsCountedOnceAndBlowsFromNobodyAreIgnored)
{
    GameState().m_playable_brood = 2;
    auto* wolf = Make<CZAnimalController>("04Wolf", vec3_t(200, 200, 0), 1, PERS_WOLF, 14);
    Make("05Warrior", vec3_t(260, 200, 0), 1, PERS_WARRIOR_3, 2);
    Groups({0, 1});
    const int32_t before = GameState().m_counters[3 + PERS_WOLF - PERS_DEER];
    auto blow = [&](int32_t striker, float damage) {
        message m = MakeMessage(wolf->Object()->Handle(), EM_DAMAGE, 0, striker);
        std::memcpy(&m.i[4], &damage, 4);
        wolf->HandleMessage(&m);
    };
    LogCapture log;
    blow(7, 10.0f);
    blow(-1, 10.0f);
    EXPECT_NE(log.Text().find("a blow from no creature (7) ignored"), std::string::npos) << log.Text();
    // A light blow: the wolf turns on the warrior, the groups fall out.
    LogCapture landed;
    blow(1, 0.01f);
    EXPECT_EQ(wolf->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(wolf->m_order.target, 1);
    EXPECT_EQ(g_GroupRelation[0][1], -1);
    for (int k = 0; k < 5; ++k)
        blow(1, 1000.0f);
    // Every blow that lands has its line.
    EXPECT_EQ(LogCapture::Count(landed.Text(), "Animal (0) Get Damage ("), 6u) << landed.Text();
    EXPECT_LE(wolf->PersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
    EXPECT_EQ(GameState().m_counters[3 + PERS_WOLF - PERS_DEER], before + 1);
    g_paused = 0;
    GameSpeed(1.0f);
}

// The animals-killed counter stops at the int range's end.
TEST_F(AnimalTest, AKillLeavesAFullCounterFull)
{
    GameState().m_playable_brood = 2;
    auto* wolf = Make<CZAnimalController>("04Wolf", vec3_t(200, 200, 0), 1, PERS_WOLF, 14);
    Make("05Warrior", vec3_t(260, 200, 0), 1, PERS_WARRIOR_3, 2);
    Groups({0, 1});
    int32_t& counter = GameState().m_counters[3 + PERS_WOLF - PERS_DEER];
    const int32_t before = counter;
    counter = INT32_MAX;
    message m = MakeMessage(wolf->Object()->Handle(), EM_DAMAGE, 0, 1);
    const float damage = 100000.0f;
    std::memcpy(&m.i[4], &damage, 4);
    wolf->HandleMessage(&m);
    EXPECT_LE(wolf->PersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
    EXPECT_EQ(counter, INT32_MAX);
    counter = before;
    g_paused = 0;
    GameSpeed(1.0f);
}

TEST_F(AnimalTest, ABearNextToItsPreyStrikesWhenTheSearchFindsThePreyInItsOwnCell)
{
    // A bear (clearance 2) in cell (20, 20) attacks a warrior in cell
    // (26, 20): the warrior's square with the bear's clearance covers
    // columns 23 to 29, so the path leads to cell (22, 20) next to it.
    auto* bear = Make<CZAnimalController>("03Bear", vec3_t(205, 205, 0), 2, PERS_BEAR, 14);
    Make("05Warrior", vec3_t(265, 205, 0), 1, PERS_WARRIOR_3, 2);
    Groups({0, 1});
    g_GroupRelation[0][1] = g_GroupRelation[1][0] = -1;
    CreatureOrder o;
    o.Set(ORDER_ATTACK, 1, 1, 0, 1000.0f, vec3_t());
    bear->IssueOrder(o);
    ASSERT_EQ(bear->m_order.kind, ORDER_ATTACK);
    ASSERT_GE(bear->m_pathPos, 2);
    EXPECT_EQ(bear->PathAt(0).cell, 20 * 40 + 22);
    ASSERT_GT(bear->m_order.range, 60.0f);

    // The bear's agent takes its path's end; searched again from there, the
    // nearest free cell to the warrior is that very cell.
    ArenaPathGrid().SetAgentPosition(bear->m_index, bear->PathAt(0).point, -1);
    LogCapture log;
    EXPECT_TRUE(bear->FindPath(CreatureAt(1)->pos, 2));
    EXPECT_NE(log.Text().find("PF: TARGET POINT IS CURRENT POSITION!"), std::string::npos) << log.Text();
    EXPECT_EQ(bear->m_pathPos, 2);

    // Held where it stands by a creature in the way, 60 units from the
    // warrior and so within reach, it strikes (actions 7 to 9 read as 7)
    // instead of standing for ever. Its own decisions wait meanwhile.
    bear->m_aiTimer = 9.0f;
    for (int tick = 0; tick < 3; ++tick) {
        CreatureAt(0)->flags = CREATURE_HOLD;
        message m = MakeMessage(bear->Object()->Handle(), EM_TIME, 0, -12345);
        bear->HandleMessage(&m);
        EXPECT_EQ(CreatureAt(0)->action, 7) << "tick " << tick;
    }
    EXPECT_EQ(bear->m_order.kind, ORDER_ATTACK);
}

// A blow's reach is judged on the ground: an animal's record holds its body
// centre (a mammoth's some 400 units up) and a person's its root bone, so
// the height between them is no distance. A target beyond the reach on the
// ground is missed.
TEST_F(AnimalTest, ABlowReachesATargetBesideTheAnimalWhateverTheirHeights)
{
    struct Case {
        const char* what;
        float ground, height; // of the target from the animal
        bool lands;
    };
    const Case cases[] = {
        {"beside, the body centre 400 up", 120.0f, -400.0f, true},
        {"beside, level", 120.0f, 0.0f, true},
        {"beyond the reach on the ground", 300.0f, 0.0f, false},
    };
    // Both are nimble enough to hit and be hit (the rules are not read
    // here: the new person's feeding level gives them their dexterity).
    const FeedingLevel saved = g_GameRules.feeding[fixed_indexes::kNewPersonFeedingLevel];
    g_GameRules.feeding[fixed_indexes::kNewPersonFeedingLevel].dexterity = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCreatureTables();
        auto* mammoth = Make<CZAnimalController>("01Mamont", vec3_t(100, 100, 0), 3, PERS_MAMONT, 15);
        Make("05Warrior", vec3_t(100 + c.ground, 100, 0), 1, PERS_WARRIOR_3, 2);
        Groups({0, 1});
        for (int32_t i = 0; i < 2; ++i)
            CreatureController(i)->Person()->SetPersParam(PARAM_DEXTERITY, 50.0f);
        CreatureAt(0)->pos = vec3_t(100, 100, 400);
        CreatureAt(1)->pos = vec3_t(100 + c.ground, 100, 400 + c.height);
        mammoth->m_order.Set(ORDER_ATTACK, 1, 1, 0, 280.0f, vec3_t());
        EngineRandSeed(3);
        LogCapture log;
        for (int blow = 0; blow < 10; ++blow) {
            message m = MakeMessage(mammoth->Object()->Handle(), EN_ANIMATION, 10, 7);
            mammoth->HandleMessage(&m);
        }
        const size_t hits = LogCapture::Count(log.Text(), "Animal 0 strikes creature 1: a hit");
        if (c.lands)
            EXPECT_GE(hits, 5u) << log.Text();
        else
            EXPECT_EQ(hits, 0u) << log.Text();
        GameState().ClearState();
        GameState().SetActiveState(2);
    }
    g_GameRules.feeding[fixed_indexes::kNewPersonFeedingLevel] = saved;
}

} // namespace
