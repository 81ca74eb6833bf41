// Humans and missiles on a headless scene: a missile's flight from launch to
// the damage message (and its end when it is to miss), homing on a target
// with few bones, damage with and without a critical hit, the counter-attack
// of a hit enemy, death, and the human AI's choices with a made-up
// perception.

#include "game/tutorial/tests/tutorial_fixture.h"

#include "core/random.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/human_combat.h"
#include "game/battle/human_controller.h"
#include "game/battle/magic.h"
#include "game/battle/missile_controller.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tutorial_test::LogCapture;

float FloatOf(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Keeps the damage messages its object receives.
class DamageRecorder : public CZController {
public:
    void HandleMessage(message* m) override
    {
        if (m->message_id == EM_DAMAGE)
            received.push_back(*m);
    }
    std::vector<message> received;
};

class HumanTest : public tutorial_test::TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        RegisterBattleControllers();
        ResetCreatureTables();
        // Another test may have made and dropped an arena state of its own.
        if (!ArenaState())
            m_arena = std::make_unique<CZArenaState>();
        ArenaState()->m_arena_pers_count = 0;
        g_AlertPause = 0;
        g_paused = 0;
        g_ArenaPlayerLeft = 0;
        g_GameTime = 1000;
        g_FrameDelta = 40;
        CZPathGrid& grid = ArenaPathGrid();
        ASSERT_TRUE(grid.Resize(60, 60, vec3_t(0, 0, 0), vec3_t(1200, 1200, 1), true));
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 60; ++x)
                grid.Cells()[y * 60 + x].clearance = (x == 0 || y == 0 || x == 59 || y == 59) ? 0 : 5;
        EngineRandSeed(7);
    }
    void TearDown() override
    {
        scene.DeleteAllObjects();
        GameState().ClearState();
        GameState().SetActiveState(2);
        ResetCreatureTables();
        ArenaPathGrid().FreePathArrays();
        GameSpeed(1.0f);
        g_FrameDelta = 0;
        TutorialTest::TearDown();
        m_arena.reset();
    }

    std::unique_ptr<CZArenaState> m_arena;

    static CZGameObject* Body(const char* name, vec3_t at, int32_t bones, int32_t classId)
    {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(bones);
        o->class_id = classId;
        o->bones[0].position = at;
        o->bones[0].radius = 40.0f;
        o->bones[0].bbox = vec3_t(30, 30, 90);
        o->bones[0].center = vec3_t(0, 0, 90);
        for (int32_t b = 1; b < bones; ++b) {
            o->bones[b].parent_bone = 0;
            o->bones[b].center = vec3_t(0, 0, 60.0f + 20.0f * float(b));
        }
        o->Update(1);
        return o;
    }

    // A human of the type standing at the point, in group `group`, with a
    // walking animation facing heading 0, registered by its EM_CREATE.
    CZHumanController* Human(int32_t type, const char* name, vec3_t at, int32_t group, int32_t brood = 11)
    {
        CZGameObject* o = Body(name, at, 4, 206);
        auto* walk = new CZFreeWalkAnimation(o);
        o->AttachAnimation(walk);
        auto* c = new CZHumanController;
        c->SetOwner(o);
        o->controller = c;
        const int32_t p = GameState().CreatePers(type, 0, 0);
        QEL_PERS* pers = GameState().Person(p);
        pers->brood = brood;
        pers->params[PARAM_LIFE] = 50.0f;
        pers->params[PARAM_STAMINA] = 50.0f;
        pers->params[PARAM_MIND] = 50.0f;
        pers->params[PARAM_DEXTERITY] = 50.0f;
        pers->params[PARAM_DEFENCE] = 1.0f;
        pers->params[PARAM_WOUND] = 1.0f;
        pers->params[PARAM_WEARINESS] = 1.0f;
        pers->weapons[0].type = 3;
        pers->weapons[0].material = 0;
        pers->weapons[0].damage = 10.0f;
        pers->SetParamInt(PARAM_WEAPON_SLOT, 0);
        c->m_person = p;
        ArenaState()->AddArenaPers(p);
        const int32_t index = g_CreatureCount;
        AddCreatureToGroup(group, index);
        if (group >= g_CreatureGroupCount)
            g_CreatureGroupCount = group + 1;
        scene.Add(o, ADD_DYNAMIC);
        message m = MakeMessage(o->Handle(), EM_CREATE);
        c->HandleMessage(&m);
        ArenaPathGrid().SetAgentPosition(c->m_index, at, 1);
        return c;
    }

    static void Send(CZController* c, message m) { c->HandleMessage(&m); }
    static message Damage(CZController* victim, int32_t attacker, float damage, float reach = 1000.0f)
    {
        message m = MakeMessage(victim->owner->Handle(), EM_DAMAGE, 0, attacker);
        std::memcpy(&m.i[4], &damage, 4);
        std::memcpy(&m.i[5], &reach, 4);
        return m;
    }
    // Runs the scene's messages for n frames of 40 ms.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_GameTime += 40;
            g_FrameDelta = 40;
            scene.DispatchMessages();
        }
    }

    // A shooter creature record and a target object in the table.
    DamageRecorder* Range(int32_t targetBones, vec3_t targetAt, int32_t targetClass = 206)
    {
        g_CreatureCount = 2;
        CZGameObject* shooter = Body("shooter", vec3_t(100, 600, 0), 1, 206);
        scene.Add(shooter, ADD_DYNAMIC);
        g_Creatures[0].object = shooter;
        g_Creatures[0].pos = vec3_t(100, 600, 100);
        g_Creatures[0].alive = 1;
        CZGameObject* target = Body("target", targetAt, targetBones, targetClass);
        auto* rec = new DamageRecorder;
        rec->SetOwner(target);
        target->controller = rec;
        scene.Add(target, ADD_DYNAMIC);
        g_Creatures[1].object = target;
        g_Creatures[1].pos = targetAt + vec3_t(0, 0, 100);
        g_Creatures[1].alive = 1;
        Pool("08arrow_fly", "_qel_arrow", 0, 0);
        Pool("particles_blood", nullptr, 0, 0);
        Pool("particles_sand", nullptr, 0, 0);
        Pool("08arrow_static_lifetime", nullptr, 0, 0);
        return rec;
    }
    CZArrowController* Shoot(bool willHit)
    {
        CZGameObject* arrow = scene.CloneObject("08arrow_fly", ADD_DYNAMIC);
        EXPECT_NE(arrow, nullptr);
        auto* c = arrow ? dynamic_cast<CZArrowController*>(arrow->controller) : nullptr;
        EXPECT_NE(c, nullptr);
        if (c) {
            c->m_kind = MISSILE_ARROW;
            c->m_willHit = willHit ? 1 : 0;
            c->m_target = 1;
            c->m_shooter = 0;
            c->m_damage = 7.5f;
            c->m_maxDist = 1500.0f;
        }
        return c;
    }
    int32_t CountNamed(const char* name)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i)
            n += std::strcmp(scene.dynamic_objects[i]->GetName(), name) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(HumanTest, AnArrowThatIsToHitFliesItsArcHomesInAndDamagesTheTarget)
{
    DamageRecorder* target = Range(4, vec3_t(700, 600, 0));
    LogCapture log;
    CZArrowController* arrow = Shoot(true);
    ASSERT_NE(arrow, nullptr);
    const handle_t h = arrow->owner->Handle();
    float highest = 0.0f;
    for (int i = 0; i < 100 && target->received.empty(); ++i) {
        Frames(1);
        if (CZGameObject* a = ResolveGameObject(h))
            highest = std::max(highest, a->bones[0].position.z);
    }
    ASSERT_EQ(target->received.size(), 1u) << log.Text();
    const message& m = target->received[0];
    EXPECT_EQ(m.rparam, 0);
    EXPECT_EQ(FloatOf(m.i[4]), 7.5f);
    EXPECT_EQ(FloatOf(m.i[5]), 100000.0f);
    EXPECT_EQ(ResolveGameObject(h), nullptr); // the missile is gone
    EXPECT_GT(highest, 150.0f);                 // it rose above the line
    EXPECT_EQ(CountNamed("particles_blood"), 1); // a person bleeds
    EXPECT_EQ(CountNamed("08arrow_static_lifetime"), 0);
    EXPECT_NE(log.Text().find("Arrow create!"), std::string::npos);
}

TEST_F(HumanTest, AnArrowIntoAnythingElseThrowsSandAndLies)
{
    DamageRecorder* target = Range(4, vec3_t(700, 600, 0), 0);
    Shoot(true);
    Frames(100);
    ASSERT_EQ(target->received.size(), 1u);
    EXPECT_EQ(CountNamed("particles_sand"), 1);
    EXPECT_EQ(CountNamed("08arrow_static_lifetime"), 1);
}

TEST_F(HumanTest, AnArrowThatIsToMissFliesThroughAndEndsAfterItsTravel)
{
    DamageRecorder* target = Range(4, vec3_t(700, 600, 0));
    CZArrowController* arrow = Shoot(false);
    ASSERT_NE(arrow, nullptr);
    const handle_t h = arrow->owner->Handle();
    Frames(160); // 6,400 ms: 9,600 units
    EXPECT_NE(ResolveGameObject(h), nullptr);
    Frames(10);
    EXPECT_EQ(ResolveGameObject(h), nullptr);
    EXPECT_TRUE(target->received.empty());
}

TEST_F(HumanTest, HomingAimsOnlyAtBonesTheTargetHas)
{
    DamageRecorder* target = Range(2, vec3_t(700, 600, 0));
    LogCapture log;
    Shoot(true);
    Frames(100);
    EXPECT_EQ(target->received.size(), 1u);
    EXPECT_NE(log.Text().find("Missile: the target has no bone"), std::string::npos) << log.Text();
}

TEST_F(HumanTest, AMissileWhoseTargetLeftEnds)
{
    Range(4, vec3_t(700, 600, 0));
    CZArrowController* arrow = Shoot(true);
    const handle_t h = arrow->owner->Handle();
    Frames(8); // past 60 % of the way: homing
    g_Creatures[1].alive = 0;
    Frames(2);
    EXPECT_EQ(ResolveGameObject(h), nullptr);
}

TEST_F(HumanTest, AnimationReportsAreTakenFromAnyLayer)
{
    // Only layers with weight step and report; whichever layer reports a
    // strike's end (a state reached after a strike) raises the strike flag,
    // the weapon's layer or not.
    CZHumanController* h = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0);
    ASSERT_NE(h->Anima(), nullptr);
    for (int32_t layer : {h->m_weaponLayer, 0, h->m_weaponLayer + 1}) {
        h->m_strike = 0;
        message m = MakeMessage(h->owner->Handle(), EN_ANIMATION, 1, HUMAN_STAND);
        m.i[1] = layer;
        m.i[3] = HUMAN_STRIKE_1;
        Send(h, m);
        EXPECT_EQ(h->m_strike, 1) << "layer " << layer;
    }
    // A strike reached raises it too (the first draw of a bow); other
    // states reached and left do not.
    struct Reached {
        int32_t reached, left;
        uint8_t strike;
    };
    for (const Reached& c : {Reached{HUMAN_STRIKE_1, HUMAN_STAND, 1}, Reached{HUMAN_STRIKE_1 + 2, HUMAN_WALK, 1},
                             Reached{HUMAN_WALK, HUMAN_STAND, 0}}) {
        h->m_strike = 0;
        message m = MakeMessage(h->owner->Handle(), EN_ANIMATION, 1, c.reached);
        m.i[1] = h->m_weaponLayer;
        m.i[3] = c.left;
        Send(h, m);
        EXPECT_EQ(h->m_strike, c.strike) << c.reached << " after " << c.left;
    }
}

// The second weapon model's own part (the arrow on a bow's string) shows
// only while a strike is drawn by a creature that is shown with its weapon
// (perception hides an unseen enemy's weapon with him); a link attached to
// the creature after a second model that has no part of its own (an order's
// checker) is the weapon's neither to show nor to hide.
TEST_F(HumanTest, TheSecondWeaponModelsPartShowsOnlyWhileAShownCreatureDraws)
{
    Pool("test_weapon_0", nullptr, 0, 0);
    Pool("test_weapon_1", nullptr, 1, 0);
    Pool("test_checker", nullptr, 1, 0);
    auto arm = [&](CZHumanController* h, const char* second) {
        CZGameObject* m0 = scene.CloneObject("test_weapon_0", 0);
        CZGameObject* m1 = scene.CloneObject(second, 0);
        h->owner->Attach(m0);
        m0->Attach(m1);
        h->m_weaponModels[0] = m0->Handle();
        h->m_weaponModels[1] = m1->Handle();
        return m1;
    };
    CZHumanController* archer = Human(PERS_WARRIOR_1, "07WomenYoung", vec3_t(300, 300, 0), 0);
    CZGameObject* bow = arm(archer, "test_weapon_1");
    CZLink* arrow = bow->GetChild();
    ASSERT_NE(arrow, nullptr);

    struct Case {
        uint8_t strike;
        int32_t creatureVisible, weaponVisible;
        int32_t shown;
    };
    const Case cases[] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}, {0, 1, 1, 0}};
    LogCapture log;
    for (const Case& c : cases) {
        archer->m_strike = c.strike;
        archer->owner->visible = c.creatureVisible;
        bow->visible = c.weaponVisible;
        arrow->visible = 1 - c.shown;
        UpdateWeaponParts();
        EXPECT_EQ(arrow->visible, c.shown) << int(c.strike) << " " << c.creatureVisible << " " << c.weaponVisible;
    }
    // Each change is told once: shown, hidden, shown, hidden.
    auto told = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.Text().find(what); at != std::string::npos; at = log.Text().find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(told("the weapon's part shown"), 2u) << log.Text();
    EXPECT_EQ(told("the weapon's part hidden"), 2u) << log.Text();

    CZHumanController* warrior = Human(PERS_WARRIOR_1, "05Warrior", vec3_t(500, 300, 0), 0);
    CZGameObject* partless = arm(warrior, "test_weapon_0");
    CZGameObject* checker = scene.CloneObject("test_checker", 0);
    warrior->owner->Attach(checker);
    ASSERT_EQ(partless->GetChild(), checker);
    warrior->m_strike = 0;
    UpdateWeaponParts();
    EXPECT_EQ(checker->visible, 1);
}

TEST_F(HumanTest, DamageWithAndWithoutACriticalHit)
{
    CZHumanController* victim = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0);
    CZHumanController* behind = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(300, 400, 0), 1);
    CZHumanController* front = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(300, 200, 0), 1);
    QEL_PERS* p = victim->Person();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(victim->Anima(), nullptr);
    const float life = p->GetPersParam(PARAM_LIFE), defence = p->GetPersParam(PARAM_DEFENCE);
    CreatureRecord* r = victim->Record();

    LogCapture log;
    r->action = 0;
    float before = p->params[PARAM_WOUND];
    Send(victim, Damage(victim, front->m_index, 2.0f));
    EXPECT_NEAR(before - p->params[PARAM_WOUND], 2.0f / life / defence, 1e-5f);
    before = p->params[PARAM_WOUND];
    Send(victim, Damage(victim, behind->m_index, 2.0f));
    EXPECT_NEAR(before - p->params[PARAM_WOUND], 6.0f / life / defence, 1e-5f);
    r->action = 5; // walking: no critical hit from behind
    before = p->params[PARAM_WOUND];
    Send(victim, Damage(victim, behind->m_index, 2.0f));
    EXPECT_NEAR(before - p->params[PARAM_WOUND], 2.0f / life / defence, 1e-5f);
    const std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, "Human (0) Get Damage (2.000000)!"), 3u) << text;
    EXPECT_EQ(LogCapture::Count(text, "Нанесено критическое повреждение!"), 1u);
    EXPECT_EQ(victim->m_lastAttacker, behind->m_index);
    EXPECT_EQ(g_CreatureHit[victim->m_index], 1.0f);
    // Group 0 turned on group 1.
    EXPECT_EQ(g_GroupRelation[0][1], -1);
    // Out of reach: nothing.
    before = p->params[PARAM_WOUND];
    Send(victim, Damage(victim, front->m_index, 2.0f, 50.0f));
    EXPECT_EQ(p->params[PARAM_WOUND], before);
    // The reach is judged on the ground: an attacker whose record stands
    // high above (an animal's body centre) but 100 away strikes home.
    g_Creatures[front->m_index].pos.z = 400.0f;
    before = p->params[PARAM_WOUND];
    Send(victim, Damage(victim, front->m_index, 2.0f, 150.0f));
    EXPECT_LT(p->params[PARAM_WOUND], before);
}

TEST_F(HumanTest, AHitEnemyTurnsOnItsAttackerAndTheDeadFall)
{
    GameState().m_playable_brood = 0;
    CZHumanController* victim = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0, 12);
    CZHumanController* attacker = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(300, 500, 0), 1, 0);
    Send(victim, Damage(victim, attacker->m_index, 0.5f));
    EXPECT_EQ(victim->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(victim->m_order.target, attacker->m_index);
    EXPECT_EQ(victim->m_order.mode, 1);
    EXPECT_EQ(victim->m_mode, HUMAN_MODE_FIGHT);
    EXPECT_FLOAT_EQ(victim->m_aiTimer, 1.2f);

    const int32_t kills = GameState().m_counters[2];
    Send(victim, Damage(victim, attacker->m_index, 100000.0f));
    EXPECT_LE(victim->Person()->GetPersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
    EXPECT_EQ(GameState().m_counters[2], kills + 1);
    EXPECT_EQ(g_AlertPause, 1); // the player's fighter struck an enemy down
    EXPECT_EQ(GetGameSpeed(), 0.0f);
    EXPECT_EQ(g_paused, 1); // shown as paused: the pause key goes on
    // The next tick lays the body down; the 36th lays the blood pool.
    Send(victim, MakeMessage(victim->owner->Handle(), EM_TIME));
    EXPECT_EQ(victim->m_dead, 1);
    EXPECT_EQ(victim->Anima(), nullptr);
    EXPECT_EQ(victim->m_countdown, 35);
    for (int i = 0; i < 35; ++i)
        Send(victim, MakeMessage(victim->owner->Handle(), EM_TIME));
    EXPECT_EQ(victim->m_countdown, 0);
    // A dead body takes no more damage.
    const float wound = victim->Person()->params[PARAM_WOUND];
    Send(victim, Damage(victim, attacker->m_index, 5.0f));
    EXPECT_EQ(victim->Person()->params[PARAM_WOUND], wound);
}

// The enemies-killed counter stops at the int range's end.
TEST_F(HumanTest, AKillLeavesAFullCounterFull)
{
    GameState().m_playable_brood = 0;
    CZHumanController* victim = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0, 12);
    CZHumanController* attacker = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(300, 500, 0), 1, 0);
    const int32_t kills = GameState().m_counters[2];
    GameState().m_counters[2] = INT32_MAX;
    Send(victim, Damage(victim, attacker->m_index, 100000.0f));
    EXPECT_LE(victim->Person()->GetPersParam(PARAM_EFFECTIVE_LIFE), 0.0f);
    EXPECT_EQ(GameState().m_counters[2], INT32_MAX);
    GameState().m_counters[2] = kills;
}

TEST_F(HumanTest, AiFindsThePerceivedEnemyAndAttacks)
{
    CZHumanController* me = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0);
    CZHumanController* far = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(900, 900, 0), 1);
    CZHumanController* near = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(500, 300, 0), 1);
    g_GroupRelation[0][1] = -1;
    me->m_awareTime = g_GameTime + 100000;
    // Only the far one is perceived: blind, `me` hears it walk; the near one
    // stands still.
    GameState().m_playable_brood = 0;
    const int32_t hearing = g_GameRules.characters[PERS_WARRIOR_1].hearing_range;
    g_GameRules.characters[PERS_WARRIOR_1].hearing_range = 2000;
    me->Person()->multipliers[PARAM_VIEW] = 0.0f;
    g_Creatures[far->m_index].action = 5;
    g_Creatures[near->m_index].action = 0;
    float d = 0.0f;
    EXPECT_EQ(me->FindNearestEnemy(&d), far->m_index);
    g_GameRules.characters[PERS_WARRIOR_1].hearing_range = hearing;
    EXPECT_NEAR(d, (vec3_t(900, 900, 0) - vec3_t(300, 300, 0)).Len(), 1e-2f);
    // Once aware, everyone hostile counts.
    me->m_awareTime = g_GameTime - 1;
    EXPECT_EQ(me->FindNearestEnemy(&d), near->m_index);
    // Friends only through perception.
    EXPECT_EQ(me->FindNearestFriend(&d), -1);
    EXPECT_EQ(d, 10000.0f);

    // A bow and a club: at 200 the club goes in hand.
    const float bowBest = g_GameRules.weapons[8].opt_dist, clubBest = g_GameRules.weapons[3].opt_dist;
    g_GameRules.weapons[8].opt_dist = 900.0f;
    g_GameRules.weapons[3].opt_dist = 90.0f;
    QEL_PERS* p = me->Person();
    p->weapons[0].type = 8;
    p->weapons[1].type = 3;
    me->m_aiTimer = 0.0f;
    me->AiTick();
    g_GameRules.weapons[8].opt_dist = bowBest;
    g_GameRules.weapons[3].opt_dist = clubBest;
    EXPECT_EQ(p->weapons[0].type, 3);
    EXPECT_EQ(me->m_mode, HUMAN_MODE_FIGHT);
    EXPECT_EQ(me->m_order.kind, ORDER_ATTACK);
    EXPECT_EQ(me->m_order.target, near->m_index);
    EXPECT_FLOAT_EQ(me->m_aiTimer, 1.2f);
}

// The nearest search passes over friends and the fallen (alive byte still
// set) and, of two at the same distance, keeps the one made first.
TEST_F(HumanTest, TheNearestSearchSkipsTheFallenAndKeepsTheFirstOfEqualDistances)
{
    CZHumanController* me = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(600, 600, 0), 0);
    CZHumanController* fallen = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(650, 600, 0), 1);
    CZHumanController* east = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(800, 600, 0), 1);
    CZHumanController* west = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(400, 600, 0), 1);
    Human(PERS_WARRIOR_1, "03Youngman", vec3_t(610, 600, 0), 0); // a friend
    g_GroupRelation[0][1] = -1;
    g_GroupRelation[0][0] = 1;
    me->m_awareTime = 0; // knows every enemy
    fallen->Person()->params[PARAM_WOUND] = 0.0f;
    ASSERT_EQ(CreatureAt(fallen->m_index)->alive, 1);
    float d = 0.0f;
    EXPECT_EQ(me->FindNearestEnemy(&d), east->m_index);
    EXPECT_FLOAT_EQ(d, 200.0f);
    east->Person()->params[PARAM_WOUND] = 0.0f;
    EXPECT_EQ(me->FindNearestEnemy(&d), west->m_index);
    west->Person()->params[PARAM_WOUND] = 0.0f;
    EXPECT_EQ(me->FindNearestEnemy(&d), -1);
    EXPECT_EQ(d, 100000.0f);
}

TEST_F(HumanTest, AiWaitsForItsTimerAndLeavesThePlayersOwnAlone)
{
    CZHumanController* me = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(300, 300, 0), 0);
    CZHumanController* enemy = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(500, 300, 0), 1);
    g_GroupRelation[0][1] = -1;
    me->m_awareTime = 0;
    me->m_aiTimer = 1.1f;
    me->AiTick();
    EXPECT_FLOAT_EQ(me->m_aiTimer, 1.1f);
    EXPECT_NE(me->m_order.kind, ORDER_ATTACK);
    me->m_aiTimer = 5.0f;
    me->AiTick();
    EXPECT_EQ(me->m_aiTimer, 1.2f); // reacted at once
    EXPECT_EQ(me->m_order.target, enemy->m_index);

    // The player's own (npc 0): no AI at all, not even the weapon.
    g_CreatureGroups[0].player = 1;
    CZHumanController* mine = Human(PERS_WARRIOR_1, "03Youngman", vec3_t(320, 350, 0), 0);
    mine->m_awareTime = 0;
    QEL_PERS* p = mine->Person();
    p->npc = 0;
    p->weapons[0].type = 8;
    p->weapons[1].type = 3;
    mine->AiTick();
    EXPECT_EQ(p->weapons[0].type, 8);
    EXPECT_EQ(mine->m_order.kind, ORDER_NONE);
}

TEST_F(HumanTest, AShamanCastsOnItselfWithNoFriendNear)
{
    CZHumanController* shaman = Human(PERS_SHAMAN_1, "01Shaman", vec3_t(300, 300, 0), 0);
    CZHumanController* enemy = Human(PERS_WARRIOR_2, "04Youngman", vec3_t(500, 300, 0), 1);
    g_GroupRelation[0][1] = -1;
    shaman->m_awareTime = 0;
    // One magic for every brood, free: the only one that fits.
    const int32_t defs = g_MagicDefCount, buttons = g_MagicButtonCount;
    const MagicDef def0 = g_MagicDefs[0];
    const MagicButton button0 = g_MagicButtons[0];
    ResetMagics();
    MagicDef& def = g_MagicDefs[0];
    def.Reset();
    std::snprintf(def.name, sizeof def.name, "%s", "spark");
    def.time = 1000;
    def.brood = kMagicAllBroods;
    g_MagicDefCount = 1;
    MagicButton& button = g_MagicButtons[0];
    button.Reset();
    std::snprintf(button.name, sizeof button.name, "%s", "spark");
    button.brood = kMagicButtonAllBroods;
    button.cost = 0;
    g_MagicButtonCount = 1;
    shaman->AiTick();
    ASSERT_EQ(g_ActiveMagicCount, 1);
    EXPECT_EQ(g_ActiveMagics[0].caster, shaman->m_person);
    EXPECT_EQ(g_ActiveMagics[0].magic, 0);
    EXPECT_EQ(g_ActiveMagics[0].target, shaman->m_person);
    EXPECT_EQ(shaman->m_order.target, enemy->m_index);
    // No fitting magic (too dear): nothing cast, the attack still given.
    ResetMagics();
    button.cost = 1000000;
    shaman->m_aiTimer = 0.0f;
    shaman->AiTick();
    EXPECT_EQ(g_ActiveMagicCount, 0);
    EXPECT_EQ(shaman->m_order.kind, ORDER_ATTACK);
    ResetMagics();
    g_MagicDefs[0] = def0;
    g_MagicButtons[0] = button0;
    g_MagicDefCount = defs;
    g_MagicButtonCount = buttons;
}

} // namespace

// The blood pool under a dead body: its downward ray passes over the body
// itself and an animal standing over it (a creature takes no pool, so either
// would keep the pool from ever being laid) and meets the ground; the
// creatures keep their superclass.
TEST_F(HumanTest, TheBloodPoolsRayPassesCreaturesOver)
{
    g_Rooms.Clear();
    auto box = [&](const char* name, vec3_t at, vec3_t half, int32_t superclass) {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        o->superclass_id = superclass;
        o->bones[0].position = at;
        o->bones[0].bbox = half;
        o->UpdateBoneMatrix(0);
        scene.Add(o, ADD_DYNAMIC);
        return o;
    };
    CZGameObject* body = box("body", vec3_t(0, 0, 10), vec3_t(40, 15, 10), 2);
    CZGameObject* wolf = box("wolf", vec3_t(0, 0, 40), vec3_t(50, 15, 40), 2);
    CZGameObject* ground = box("ground", vec3_t(0, 0, -100), vec3_t(500, 500, 50), 1);
    const vec3_t down(0, 0, -1), bone1(0, 0, 30);
    vec3_t point;
    int32_t bone = 0, tri = -1;
    // Straight down from the body's bone a creature takes the ray.
    EXPECT_EQ(SceneGetRayCollision(scene, bone1, down, point, bone, tri, nullptr, 200.0f), wolf);
    EXPECT_EQ(SceneGetRayCollision(scene, bone1, down, point, bone, tri, wolf, 200.0f), body);

    EXPECT_EQ(GroundUnderCreatures(bone1, 200.0f, point), ground);
    EXPECT_NEAR(point.z, -50.0f, 1e-3f);
    EXPECT_EQ(body->superclass_id, 2);
    EXPECT_EQ(wolf->superclass_id, 2);
    // Nothing under the body within reach.
    ground->bones[0].position = vec3_t(0, 0, -400);
    ground->UpdateBoneMatrix(0);
    EXPECT_EQ(GroundUnderCreatures(bone1, 200.0f, point), nullptr);
    LayBloodPoolUnder(bone1, 200.0f); // nothing to lay it on: no harm
    EXPECT_EQ(wolf->superclass_id, 2);
}
