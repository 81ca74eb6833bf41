// The arena's frame display over fake creatures (bar geometry, colours,
// visibility, crystals, the cursor), the creature upkeep (training
// thresholds, stamina, destination reservations) and the end of a battle
// (each ending's rewards and state changes).

#include "game/tutorial/tests/tutorial_fixture.h"

#include "duravo/scene_functions.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/creature_upkeep.h"
#include "game/battle/map_ports.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/rules.h"
#include "render/renderer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace tutorial_test;

namespace {

class BattleTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        ResetCreatureTables();
        ResetArenaDisplay();
        ResetCreatureUpkeep();
        ResetBattleEnd();
        MapPorts() = BattleMapPorts();
        // The program's arena state when one exists (other tests keep it),
        // else one of this fixture's.
        if (!ArenaState())
            ownArena = std::make_unique<CZArenaState>();
        arena = ArenaState();
        arena->m_arena_pers_count = 0;
        arena->m_character_count = 0;
        arena->m_story.Reset();
        arena->m_story_read_flag = 0;
        g_ArenaPlayerLeft = 0;
        GameState().m_playable_brood = 0;
        GameState().m_char_count = 0;
        GameState().m_queue.ClearGameEventQueue();
        g_GameTime = 1000;
        g_FrameDelta = 40;
        g_armed_magic = -1;
        g_paused = 0;
        GameSpeed(1.0f);
        g_Renderer.camera.Reset();
        g_Renderer.camera.fov = 55.0f;
        for (float& e : g_Renderer.eyePosition)
            e = 0.0f;
        RegisterBattleControllers();
        for (const char* name : {"log_fon_small", "log_button_down", "menu_button", "escape_menu"})
            Pool(name, nullptr, 1, 0);
        Pool("cristall", nullptr, 1, 0);
        cursor = Cursor(512, 384);
        cursor->Attach(new CZInterfacePlane(cursor));
        iface_obj = MakeObject("arena_if", ADD_INTERFACE, 0.0f, false);
        ASSERT_TRUE(CreateController(iface_obj, "_qel_arena_interface", nullptr));
        iface = dynamic_cast<CZArenaInterface*>(iface_obj->controller);
        ASSERT_NE(iface, nullptr);
        Send(iface_obj, EM_CREATE);
        scene.DispatchMessages();
    }
    void TearDown() override
    {
        ResetCreatureTables();
        GameSpeed(1.0f);
        g_paused = 0;
        g_ArenaPlayerLeft = 0;
        g_ArenaBuiltEmpty = 0;
        ownArena.reset();
        TutorialTest::TearDown();
    }

    // Person i of a type and brood with full life 50.
    static QEL_PERS& Person(int32_t i, int32_t type, int32_t brood, float life = 50.0f)
    {
        QEL_PERS& p = GameState().m_pers[i];
        p.Reset();
        p.type = type;
        p.brood = brood;
        p.params[PARAM_LIFE] = life;
        p.params[PARAM_WOUND] = 1.0f;
        std::snprintf(p.name, sizeof p.name, "P%d", i);
        GameState().m_char_count = std::max(GameState().m_char_count, i + 1);
        return p;
    }
    // Creature i of person i, at world position `at`, seen, on the field.
    CreatureRecord& Creature(int32_t i, int32_t type, int32_t brood, vec3_t at, int32_t group = -1)
    {
        Person(i, type, brood);
        CZGameObject* obj = MakeObject(("creature_" + std::to_string(i)).c_str(), ADD_DYNAMIC, 0.0f, false);
        obj->bones[0].position = at;
        obj->bones[0].matrix.Mat4SetIdentity();
        obj->bones[0].matrix.MatrixSetTranslation(at);
        CreatureRecord& c = g_Creatures[i];
        c = CreatureRecord();
        c.object = obj;
        c.pos = at;
        c.alive = 1;
        c.visibility = VISIBILITY_SEEN;
        g_CreatureCount = std::max(g_CreatureCount, i + 1);
        while (arena->m_arena_pers_count <= i)
            arena->AddArenaPers(arena->m_arena_pers_count);
        if (group >= 0) {
            AddCreatureToGroup(group, i);
            g_CreatureGroupCount = std::max(g_CreatureGroupCount, group + 1);
        }
        return c;
    }
    static IFPlaneRecord& Rec(handle_t h) { return HudPlane(h)->Fields(); }
    static float Transparency(handle_t h) { return HudPlane(h)->Fields().transparency; }

    std::unique_ptr<CZArenaState> ownArena;
    CZArenaState* arena = nullptr;
    CZGameObject* cursor = nullptr;
    CZGameObject* iface_obj = nullptr;
    CZArenaInterface* iface = nullptr;
};

// ---- bars ----------------------------------------------------------------------

TEST_F(BattleTest, BarProjectionFollowsTheCamera)
{
    mat4_t view;
    view.Mat4SetIdentity();
    const BarProjection p = BarProjection::Make(55.0f, view);
    double x, y, z;
    ASSERT_TRUE(p.Project(vec3_t(0, 0, -1000), x, y, z));
    EXPECT_NEAR(x, 512.0, 1e-6);
    EXPECT_NEAR(y, 384.0, 1e-6);
    EXPECT_GT(z, 0.0);
    EXPECT_LT(z, 1.0);
    ASSERT_TRUE(p.Project(vec3_t(0, 0, 1000), x, y, z)); // behind the camera
    EXPECT_GT(z, 1.0);
    EXPECT_FALSE(p.Project(vec3_t(0, 0, 0), x, y, z)); // w = 0
}

TEST_F(BattleTest, BarScaleByDistance)
{
    struct Case {
        float d, s;
    } cases[] = {{0, 1.2f}, {500, 1.2f}, {1750, 0.72f}, {3000, 0.24f}, {9000, 0.24f}};
    for (const Case& c : cases)
        EXPECT_NEAR(BarScale(c.d), c.s, 1e-5) << c.d;
}

TEST_F(BattleTest, BarGeometryNearAndFar)
{
    // A friend near the camera at half life, an enemy far away in full life.
    Creature(0, 2, 0, vec3_t(0, 0, -400), 0);
    GameState().m_pers[0].params[PARAM_WOUND] = 0.5f;
    Creature(1, 11, 11, vec3_t(0, 300, -5000), 1);
    g_CreatureGroups[0].player = 1;
    g_GroupRelation[1][0] = -1;
    g_GroupRelation[0][0] = 1;
    UpdateCreatureBars(*iface);

    const CreatureBars& near = *CreatureBarsAt(0);
    EXPECT_NEAR(Rec(near.frame).size.x, 87.6f, 1e-3);
    EXPECT_NEAR(Rec(near.frame).size.y, 26.4f, 1e-3);
    EXPECT_NEAR(Rec(near.bar).size.x, 43.8f, 1e-3);                   // half life
    EXPECT_NEAR(Rec(near.bar).uvsize.x, 73.0f * 0.5f / 1024.0f, 1e-6); // half the strip
    EXPECT_NEAR(Rec(near.flash).size.x, 87.6f * 2.2f, 1e-3);
    // The bar starts at the frame's left edge; frame and flash are centred.
    EXPECT_FLOAT_EQ(Rec(near.bar).origin.x, Rec(near.frame).origin.x);
    EXPECT_NEAR(Rec(near.frame).origin.x + Rec(near.frame).size.x / 2, 512.0f, 1e-3);
    EXPECT_NEAR(Rec(near.flash).origin.x + Rec(near.flash).size.x / 2, 512.0f, 1e-3);
    EXPECT_EQ(Transparency(near.bar), 1.0f);
    EXPECT_EQ(Transparency(near.frame), 1.0f);
    EXPECT_TRUE(Vec3Equal(Rec(near.bar).color, vec3_t(0.3f, 1.0f, 0.3f)));
    EXPECT_EQ(g_Creatures[0].screen_x, 512);
    EXPECT_EQ(g_Creatures[0].screen_y, 384);

    const CreatureBars& far = *CreatureBarsAt(1);
    EXPECT_NEAR(Rec(far.frame).size.x, 17.52f, 1e-3);
    EXPECT_NEAR(Rec(far.frame).size.y, 5.28f, 1e-3);
    EXPECT_NEAR(Rec(far.bar).size.x, 17.52f, 1e-3);
    EXPECT_TRUE(Vec3Equal(Rec(far.bar).color, vec3_t(1.0f, 0.0f, 0.0f)));
    EXPECT_LT(g_Creatures[1].screen_y, 384); // above the centre: y grows downward
}

TEST_F(BattleTest, BarsHiddenForTheDeadTheUnseenAndBehind)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    Creature(1, 2, 0, vec3_t(0, 0, -1000));
    Creature(2, 2, 0, vec3_t(0, 0, 2000)); // behind the camera
    Creature(3, 2, 0, vec3_t(0, 0, -1000));
    UpdateCreatureBars(*iface);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Transparency(CreatureBarsAt(i)->frame), i == 2 ? 0.0f : 1.0f) << i;

    // A dead creature keeps its last screen position; an unheard or only
    // heard one shows no bars but still gets its position.
    g_Creatures[0].screen_x = 7;
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f;
    g_Creatures[1].visibility = VISIBILITY_HEARD;
    g_Creatures[3].alive = 0;
    g_Creatures[1].screen_x = 0;
    UpdateCreatureBars(*iface);
    EXPECT_EQ(g_Creatures[0].screen_x, 7);
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(Transparency(CreatureBarsAt(i)->bar), 0.0f) << i;
        EXPECT_EQ(Transparency(CreatureBarsAt(i)->flash), 0.0f) << i;
    }
    EXPECT_EQ(g_Creatures[1].screen_x, 512);
}

TEST_F(BattleTest, ZeroMaximumLifeShowsAnEmptyBar)
{
    QEL_PERS& p = GameState().m_pers[0];
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    p.params[PARAM_LIFE] = 0.0f;
    p.multipliers[PARAM_EFFECTIVE_LIFE] = 0.0f;
    p.extra = vec3_t();
    EXPECT_EQ(HealthFraction(0), 0.0f);
    // A life above the maximum is a full bar, a negative one an empty bar.
    p.params[PARAM_LIFE] = 10.0f;
    p.params[PARAM_WOUND] = 3.0f;
    p.multipliers[PARAM_EFFECTIVE_LIFE] = 1.0f;
    EXPECT_EQ(HealthFraction(0), 1.0f);
    p.params[PARAM_WOUND] = -1.0f;
    EXPECT_EQ(HealthFraction(0), 0.0f);
    UpdateCreatureBars(*iface);
    EXPECT_EQ(Rec(CreatureBarsAt(0)->bar).size.x, 0.0f);
    EXPECT_FALSE(std::isnan(Rec(CreatureBarsAt(0)->bar).uvsize.x));
}

TEST_F(BattleTest, FlashFadesByFrameTime)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    Rec(CreatureBarsAt(0)->flash).transparency = 1.0f;
    g_FrameDelta = 250;
    UpdateCreatureBars(*iface);
    EXPECT_NEAR(Transparency(CreatureBarsAt(0)->flash), 0.75f, 1e-6);
    g_FrameDelta = 5000;
    UpdateCreatureBars(*iface);
    EXPECT_EQ(Transparency(CreatureBarsAt(0)->flash), 0.0f);
}

TEST_F(BattleTest, AHitLightsTheFlash)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    g_CreatureHit[0] = 1.0f;
    g_FrameDelta = 100;
    UpdateCreatureBars(*iface);
    EXPECT_NEAR(Transparency(CreatureBarsAt(0)->flash), 0.9f, 1e-6);
    EXPECT_EQ(g_CreatureHit[0], 0.0f);
    UpdateCreatureBars(*iface);
    EXPECT_NEAR(Transparency(CreatureBarsAt(0)->flash), 0.8f, 1e-6);
}

TEST_F(BattleTest, RelationColourWithoutAPlayerCreatureIsNeutral)
{
    Creature(0, 11, 11, vec3_t(0, 0, -1000), 0);
    g_GroupRelation[0][0] = -1;
    EXPECT_EQ(FirstPlayerCreature(), -1);
    UpdateCreatureBars(*iface);
    EXPECT_TRUE(Vec3Equal(Rec(CreatureBarsAt(0)->bar).color, vec3_t(1.0f, 1.0f, 0.0f)));
}

// ---- crystals and the cursor ------------------------------------------------------

TEST_F(BattleTest, CrystalsUnderTheSelectedOnlyAndAtMostThirtyTwo)
{
    for (int i = 0; i < 40; ++i)
        Creature(i, 2, 0, vec3_t(float(i * 10), 5, -1000));
    g_SelectedCount = 2;
    g_SelectedCreatures[0] = 3;
    g_SelectedCreatures[1] = 7;
    UpdateSelectionCrystals(*iface);
    auto crystal = [](int n) { return ResolveGameObject(CrystalAt(n)); };
    ASSERT_NE(crystal(0), nullptr);
    EXPECT_EQ(crystal(0)->bones[0].position.x, 30.0f);
    EXPECT_EQ(crystal(1)->bones[0].position.x, 70.0f);
    EXPECT_EQ(crystal(0)->GetChild()->visible, 1);
    EXPECT_EQ(crystal(2)->GetChild()->visible, 0);

    LogCapture log;
    g_SelectedCount = 40;
    for (int n = 0; n < 40; ++n)
        g_SelectedCreatures[n] = n;
    UpdateSelectionCrystals(*iface);
    EXPECT_EQ(crystal(31)->bones[0].position.x, 310.0f);
    EXPECT_EQ(crystal(31)->GetChild()->visible, 1);
    EXPECT_NE(log.Text().find("Arena display: 40 creatures selected, only 32 shown"), std::string::npos) << log.Text();
}

TEST_F(BattleTest, CrystalsSpinWithRealTime)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    g_SelectedCount = 1;
    g_SelectedCreatures[0] = 0;
    g_FrameTime = 1000;
    UpdateSelectionCrystals(*iface);
    const quat_t a = ResolveGameObject(CrystalAt(0))->bones[0].rotation;
    g_FrameTime = 2800; // 1.8 s: 90 degrees
    UpdateSelectionCrystals(*iface);
    const quat_t b = ResolveGameObject(CrystalAt(0))->bones[0].rotation;
    quat_t expected;
    expected.QuatSetEulerDeg(0.0f, 0.0f, 90.0f);
    quat_t start;
    start.QuatSetEulerDeg(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(a.w, start.w, 1e-5);
    EXPECT_NEAR(b.z, expected.z, 1e-5);
    EXPECT_NEAR(b.w, expected.w, 1e-5);
}

TEST_F(BattleTest, CursorColourByTheHoveredCreature)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000), 0);
    Creature(1, 11, 11, vec3_t(0, 0, -1000), 1);
    Creature(2, 8, 12, vec3_t(0, 0, -1000), 2);
    g_CreatureGroups[0].player = 1;
    g_GroupRelation[0][0] = 1;
    g_GroupRelation[1][0] = -1;
    g_GroupRelation[2][0] = 0;
    CZController a, b, c;
    g_Creatures[0].controller = &a;
    g_Creatures[1].controller = &b;
    g_Creatures[2].controller = &c;
    struct Case {
        CZController* hovered;
        vec3_t colour;
    } cases[] = {{nullptr, {1, 1, 1}}, {&a, {0, 1, 0}}, {&b, {1, 0, 0}}, {&c, {1, 1, 0}}};
    for (const Case& k : cases) {
        g_HoveredCreature = k.hovered;
        UpdateCursorMarks(*iface);
        EXPECT_TRUE(Vec3Equal(HudPlane(cursor->Handle())->Fields().color, k.colour));
    }
    g_HoveredCreature = nullptr;
    ResetCreatureTables();
}

TEST_F(BattleTest, StarsShowOnlyWhileAMagicIsArmed)
{
    g_LastFrameTime = 1000;
    g_FrameTime = 1100;
    g_armed_magic = 2;
    UpdateCursorMarks(*iface);
    for (handle_t s : iface->m_stars) {
        const float t = Transparency(s);
        EXPECT_GE(t, 0.2f);
        EXPECT_LE(t, 1.0f);
    }
    g_armed_magic = -1;
    g_FrameTime = 3000;
    g_LastFrameTime = 1000; // two seconds fade everything out
    UpdateCursorMarks(*iface);
    for (handle_t s : iface->m_stars)
        EXPECT_EQ(Transparency(s), 0.0f);
}

// ---- the panel --------------------------------------------------------------------

TEST_F(BattleTest, FocusBarsFollowLifeAndWeariness)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    CZController focus;
    g_Creatures[0].controller = &focus;
    GameState().m_pers[0].params[PARAM_WOUND] = 0.25f;
    GameState().m_pers[0].params[PARAM_WEARINESS] = 1.7f;
    g_SelectedCount = 1;
    g_SelectedCreatures[0] = 0;
    iface->m_focus_creature = &focus;
    UpdateFocusBars(*iface, 0, 0);
    EXPECT_NEAR(Rec(Hud().life_fill).size.y, -185.0f * 0.25f, 1e-4);
    EXPECT_NEAR(Rec(Hud().life_fill).uvsize.y, 0.180664f * 0.25f, 1e-6);
    EXPECT_EQ(Rec(Hud().life_frame).size.y, -185.0f);
    EXPECT_EQ(Rec(Hud().mana_fill).size.y, -185.0f); // weariness held to 1
    // Two selected: no focus fighter, the bars have no height.
    g_SelectedCount = 2;
    UpdateFocusBars(*iface, 0, 0);
    EXPECT_EQ(Rec(Hud().life_frame).size.y, 0.0f);
    EXPECT_EQ(Rec(Hud().mana_fill).size.y, 0.0f);
    iface->m_focus_creature = nullptr;
    ResetCreatureTables();
}

TEST_F(BattleTest, MoveModeIconBySelectionMode)
{
    Creature(0, 2, 0, vec3_t(0, 0, -1000));
    CZCreatureController focus;
    g_Creatures[0].controller = &focus;
    iface->m_focus_creature = &focus;
    int32_t& mode = focus.m_order.mode; // the selection's common mode
    struct Case {
        int32_t mode, state;
        float v; // -1 hidden
    } cases[] = {{0, 0, 0.390625f}, {1, 0, 0.447266f}, {3, 0, 0.333984f}, {2, 7, 0.447266f},
                 {2, 6, 0.333984f}, {2, 1, 0.390625f}, {-1, 0, -1.0f},     {5, 0, -1.0f}};
    g_SelectedCount = 1;
    g_SelectedCreatures[0] = 0;
    for (const Case& c : cases) {
        mode = c.mode;
        g_Creatures[0].action = c.state;
        UpdateMoveModeIcon(*iface);
        if (c.v < 0) {
            EXPECT_EQ(Transparency(Hud().move_mode_icon), 0.0f) << c.mode;
        } else {
            EXPECT_EQ(Transparency(Hud().move_mode_icon), 1.0f) << c.mode;
            EXPECT_EQ(Rec(Hud().move_mode_icon).uvorigin.y, c.v) << c.mode << " " << c.state;
        }
    }
    g_SelectedCount = 0;
    mode = 1;
    UpdateMoveModeIcon(*iface);
    EXPECT_EQ(Transparency(Hud().move_mode_icon), 0.0f);
    g_Creatures[0].controller = nullptr;
    iface->m_focus_creature = nullptr;
    ResetCreatureTables();
}

TEST_F(BattleTest, MoveCheckerOnlyWhileNobodyHasArrived)
{
    Pool("move_checker", nullptr, 1, 0);
    Creature(0, 2, 0, vec3_t(0, 0, 0));
    Creature(1, 2, 0, vec3_t(500, 0, 0));
    // Both selected creatures move to the same point.
    CZCreatureController a, b;
    g_Creatures[0].controller = &a;
    g_Creatures[1].controller = &b;
    iface->m_focus_creature = &a;
    g_SelectedCount = 2;
    g_SelectedCreatures[0] = 0;
    g_SelectedCreatures[1] = 1;
    a.m_order.Set(ORDER_MOVE, 0, -1, 0, 100.0f, vec3_t(1000, 0, 0));
    b.m_order = a.m_order;
    UpdateOrderChecker(*iface);
    CZGameObject* checker = ResolveGameObject(Hud().checker);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->bones[0].position.x, 1000.0f);
    // One selected creature within the range: no checker, the old one goes.
    g_Creatures[1].pos = vec3_t(950, 0, 0);
    UpdateOrderChecker(*iface);
    EXPECT_EQ(Hud().checker, kNullHandle);
    // Orders to different points: no checker.
    g_Creatures[1].pos = vec3_t(500, 0, 0);
    b.m_order.point = vec3_t(0, 1000, 0);
    UpdateOrderChecker(*iface);
    EXPECT_EQ(Hud().checker, kNullHandle);
    g_Creatures[0].controller = g_Creatures[1].controller = nullptr;
    iface->m_focus_creature = nullptr;
    ResetCreatureTables();
}

TEST_F(BattleTest, TooltipShownOnlyWithIdAndText)
{
    iface->m_tooltip_id = -1;
    iface->m_tooltip_text[0] = 0;
    ShowArenaTooltip(*iface); // hides, nothing else
    SetArenaTooltip(*iface, "no_such_tooltip_key", {int32_t(3)});
    EXPECT_EQ(iface->m_tooltip_id, -1);
}

// ---- upkeep -----------------------------------------------------------------------

TEST_F(BattleTest, TrainingThresholdsAndTheLog)
{
    CharacterType& t = g_GameRules.characters[2];
    t.spd_up_dexterity = 0.5f;
    t.spd_up_stamina = 0.3f;
    t.spd_up_life = 0.25f;
    Creature(0, 2, 0, vec3_t()).action = 3; // dexterity
    Creature(1, 2, 0, vec3_t()).action = 7; // stamina
    Creature(2, 2, 0, vec3_t()).action = 3; // already at the cap
    Creature(3, 11, 11, vec3_t()).action = 3; // an animal: never trained
    Creature(4, 2, 0, vec3_t()).action = 11; // dexterity and life
    GameState().m_pers[0].params[PARAM_DEXTERITY] = 99.8f;
    GameState().m_pers[1].params[PARAM_STAMINA] = 10.0f;
    GameState().m_pers[2].params[PARAM_DEXTERITY] = 100.0f;
    GameState().m_pers[3].params[PARAM_DEXTERITY] = 10.0f;
    GameState().m_pers[4].params[PARAM_DEXTERITY] = 20.6f;
    GameState().m_pers[4].params[PARAM_LIFE] = 40.9f;
    const int32_t lines = iface->m_log_count;
    ResetCreatureUpkeep();

    g_GameTime = 5000;
    TrainArenaParams(); // the clock starts
    g_GameTime = 6000;
    TrainArenaParams(); // exactly one second: not above 1000 yet
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_DEXTERITY], 99.8f);
    g_GameTime = 6001;
    EXPECT_EQ(TrainArenaParams(), 0);
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_DEXTERITY], 100.0f);
    EXPECT_NEAR(GameState().m_pers[1].params[PARAM_STAMINA], 10.3f, 1e-5);
    EXPECT_EQ(GameState().m_pers[2].params[PARAM_DEXTERITY], 100.0f);
    EXPECT_EQ(GameState().m_pers[3].params[PARAM_DEXTERITY], 10.0f);
    EXPECT_NEAR(GameState().m_pers[4].params[PARAM_DEXTERITY], 21.1f, 1e-5);
    EXPECT_NEAR(GameState().m_pers[4].params[PARAM_LIFE], 41.15f, 1e-5);
    // 99.8 -> 100 and 20.6 -> 21.1 and 40.9 -> 41.15 grew a whole point.
    EXPECT_EQ(iface->m_log_count - lines, 3);
    EXPECT_EQ(std::string(iface->LogText((iface->m_log_count + 9) % 10)).rfind(Ru("P4 здоровье +1: "), 0), 0u);

    // Three more seconds at once train three times; the stamina of person
    // 1 passes 11 on the third.
    g_GameTime = 9002;
    TrainArenaParams();
    EXPECT_NEAR(GameState().m_pers[1].params[PARAM_STAMINA], 11.2f, 1e-4);
}

TEST_F(BattleTest, TrainingStartsAgainWithANewBattle)
{
    g_GameRules.characters[2].spd_up_dexterity = 1.0f;
    Creature(0, 2, 0, vec3_t()).action = 3;
    GameState().m_pers[0].params[PARAM_DEXTERITY] = 10.0f;
    ResetCreatureUpkeep();
    g_GameTime = 1000;
    TrainArenaParams();
    // A later battle: the time in between trains nobody.
    CZArenaInterface other;
    g_GameTime = 500000;
    TrainArenaParams();
    g_GameTime = 501500;
    TrainArenaParams();
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_DEXTERITY], 11.0f);
    g_arena_interface = iface;
}

TEST_F(BattleTest, StaminaCostsByStateAndWearinessBounds)
{
    CharacterType& t = g_GameRules.characters[2];
    t.cost_run = 100.0f;
    t.cost_static = -100.0f;
    g_GameRules.feeding[2].stamina = 1.0f; // the effective stamina is not 0
    QEL_PERS& runner = Person(0, 2, 0);
    Creature(0, 2, 0, vec3_t()).action = 7;
    Creature(1, 2, 0, vec3_t()).action = 0;
    Creature(2, 2, 0, vec3_t()).action = 9; // no cost
    for (int i = 0; i < 3; ++i) {
        GameState().m_pers[i].params[PARAM_STAMINA] = 10.0f;
        GameState().m_pers[i].params[PARAM_WEARINESS] = 0.5f;
    }
    (void)runner;
    g_FrameDelta = 40;
    GameSpeed(0.0f);
    ApplyMovementStaminaCosts();
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_WEARINESS], 0.5f); // speed 0: no tiring
    GameSpeed(1.0f);
    for (int k = 0; k < 200; ++k)
        ApplyMovementStaminaCosts();
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_WEARINESS], 1.0f);
    EXPECT_EQ(GameState().m_pers[1].params[PARAM_WEARINESS], 0.0f);
    EXPECT_EQ(GameState().m_pers[2].params[PARAM_WEARINESS], 0.5f);
}

TEST_F(BattleTest, DestinationsReservedAndContested)
{
    // 40 x 40 cells of 10 units; every creature is the agent of its index.
    CZPathGrid& grid = ArenaPathGrid();
    ASSERT_TRUE(grid.Resize(40, 40, vec3_t(0, 0, 0), vec3_t(400, 400, 1), true));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            grid.Cells()[y * 40 + x].clearance = 5;
    CZCreatureController runner, stander, walker;
    CreatureRecord& a = Creature(0, 2, 0, vec3_t(50, 50, 0));
    CreatureRecord& b = Creature(1, 2, 0, vec3_t(200, 200, 0));
    CreatureRecord& c = Creature(2, 2, 0, vec3_t(300, 50, 0));
    CZCreatureController* controllers[3] = {&runner, &stander, &walker};
    for (int i = 0; i < 3; ++i) {
        controllers[i]->m_index = i;
        controllers[i]->SetOwner(g_Creatures[i].object);
        g_Creatures[i].controller = controllers[i];
    }
    a.category = b.category = c.category = CREATURE_HUMAN;
    a.action = 7; // running
    b.action = 0; // standing
    c.action = 5; // walking to a free place
    // The runner plans to where the stander will stand, the walker to a
    // free place, while the stander is out of the way.
    grid.SetAgentPosition(0, a.pos, 1);
    grid.SetAgentPosition(1, vec3_t(350, 350, 0), 1);
    grid.SetAgentPosition(2, c.pos, 1);
    ASSERT_TRUE(runner.FindPath(vec3_t(200, 200, 0), 1));
    ASSERT_TRUE(walker.FindPath(vec3_t(300, 300, 0), 1));
    grid.SetAgentPosition(1, b.pos, 1);
    const vec3_t walkTo = walker.PathAt(0).point;
    // Each creature takes its smoothing step (a fifth of the offset at 40 ms).
    CZBone& standerBone = b.object->bones[0];
    const float standerX = standerBone.position.x;
    stander.m_smoothOffset = vec3_t(100, 0, 0);
    a.flags = b.flags = c.flags = 0xF0; // cleared first
    UpdateCreatureMovement();
    EXPECT_FLOAT_EQ(standerBone.position.x, standerX + 20.0f);
    EXPECT_EQ(a.flags, uint32_t(CREATURE_REPLAN));
    EXPECT_EQ(b.flags, uint32_t(CREATURE_HOLD));
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(grid.Agent(0)->world.x, 50.0f);         // back where it stands
    EXPECT_EQ(grid.Agent(2)->world.y, walkTo.y);      // the free place is reserved
    EXPECT_NEAR(walkTo.y, 300.0f, 10.0f);

    // A standing creature whose place is taken flags nobody.
    grid.SetAgentPosition(0, a.pos, 1);
    a.action = 0;
    UpdateCreatureMovement();
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(grid.Agent(0)->world.x, 50.0f);

    // While the game speed is 0 nothing moves or reserves.
    const float before = standerBone.position.x;
    a.flags = 0xF0;
    GameSpeed(0.0f);
    UpdateCreatureMovement();
    EXPECT_EQ(standerBone.position.x, before);
    EXPECT_EQ(a.flags, 0xF0u);
    GameSpeed(1.0f);
    grid.FreePathArrays();
    for (CreatureRecord* r : {&a, &b, &c})
        r->controller = nullptr;
}

// ---- the end of a battle ------------------------------------------------------------

class BattleEndTest : public BattleTest {
protected:
    void SetUp() override
    {
        BattleTest::SetUp();
        // A won battle gives 1 meat, an escape 1 fish.
        arena->m_rewards[0] = {"meat", 1};
        arena->m_reward_count = 1;
        arena->m_esc_rewards[0] = {"fish", 1};
        arena->m_esc_reward_count = 1;
        meat = GameState().m_stocks[0];
        fish = GameState().m_stocks[1];
        MapPorts().placeGameEvent = [this](int32_t e, int32_t x, int32_t y, int32_t mode, int32_t delay,
                                                  int32_t duration, bool force) {
            placed.push_back({e, x, y, mode, delay, duration, force});
        };
        GameState().SetActiveState(STATE_ARENA);
        std::strcpy(GameState().m_events[5].name, "after_win");
        std::strcpy(GameState().m_events[6].name, "after_loss");
        GameState().m_event_count = 8;
        std::strcpy(arena->m_story.win_event, "after_win");
        arena->m_story.win_event_start = 3;
        arena->m_story.win_event_wait = 24;
        std::strcpy(arena->m_story.lose_event, "after_loss");
        arena->m_story.lose_event_start = 1;
        arena->m_story.lose_event_wait = 12;
        arena->m_story_read_flag = 1; // no closing lesson unless a test asks
        GameState().m_queue.PushGameEventInts(1, 2, 3, 4);
        GameState().m_queue.PushGameEventText("next", -1, -1);
        // The player's fighter and a wolf from no story record.
        Creature(0, 2, 0, vec3_t(0, 0, -1000), 0);
        Creature(1, 11, 11, vec3_t(0, 0, -1000), 1);
        g_CreatureGroups[0].player = 1;
        g_GroupRelation[1][0] = -1;
    }
    // Runs the end check at game time t (the interface frame's step 6).
    int32_t At(int32_t t)
    {
        g_GameTime = t;
        return CheckArenaEnd(*iface);
    }
    bool MapLoadPosted()
    {
        for (int32_t i = 0; i < scene.QueuedCount(); ++i)
            if (scene.QueuedAt(i).message_id == SM_LOAD)
                return std::strcmp(scene.scene_file, "Start_Global.xml") == 0;
        return false;
    }
    // The game paused as the creature code pauses it at a deciding blow;
    // the end check then runs frame by frame with no key pressed.
    void GoesOnFromThePauseToTheMap()
    {
        iface->m_game_speed = 1.5f;
        g_paused = 1;
        GameSpeed(0.0f);
        LogCapture log;
        EXPECT_EQ(At(2000), 0);
        EXPECT_EQ(g_paused, 0);
        EXPECT_EQ(GetGameSpeed(), 1.5f);
        EXPECT_NE(log.Text().find("Arena end: the pause is lifted, the end goes on"), std::string::npos)
            << log.Text();
        EXPECT_EQ(Count(log.Text(), "Arena end: the end sound plays"), 1u) << log.Text();
        EXPECT_EQ(At(4000), 0);
        EXPECT_EQ(At(6000), 1);
        EXPECT_EQ(Count(log.Text(), "Arena end: the end sound plays"), 1u) << log.Text();
        EXPECT_EQ(g_paused, 0);
        EXPECT_TRUE(MapLoadPosted());
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    struct Placed {
        int32_t event, x, y, mode, delay, duration;
        bool force;
    };
    // How often the rewards of a victory and of an escape were given.
    int Won() const { return int(GameState().m_stocks[0] - meat); }
    int EscapedRewards() const { return int(GameState().m_stocks[1] - fish); }
    float meat = 0.0f, fish = 0.0f;
    std::vector<Placed> placed;
};

TEST_F(BattleEndTest, RunsWhileAnEnemyOutsideTheStoryLives)
{
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_end_time, 0);
    // It leaves the field: the battle is won.
    g_Creatures[1].alive = 0;
    EXPECT_EQ(At(3000), 0);
    EXPECT_EQ(iface->m_end_time, 3000);
    EXPECT_EQ(iface->m_lost, 0);
    EXPECT_EQ(iface->m_escaped, 0);
}

TEST_F(BattleEndTest, VictoryAfterFourSecondsWithRewardsEventAndMap)
{
    LogCapture log;
    GameState().m_pers[1].params[PARAM_WOUND] = 0.0f; // the wolf dies
    g_Creatures[1].alive = 0;
    Person(7, 2, 0).from_story = 1; // a battle-only helper, not on the field
    Person(8, 2, 0);                // a fighter elsewhere on the map
    GameState().m_pers[0].params[PARAM_WEARINESS] = 0.2f;
    GameState().m_pers[0].params[PARAM_WOUND] = 0.4f;
    EXPECT_EQ(At(10000), 0);
    EXPECT_NE(log.Text().find("Arena end: won at 10000 ms"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Arena end: the end sound plays"), std::string::npos);
    EXPECT_EQ(At(13999), 0);
    EXPECT_EQ(Won(), 0);
    EXPECT_EQ(At(14000), 1);
    EXPECT_EQ(Won(), 1);
    EXPECT_EQ(EscapedRewards(), 0);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].event, 5);
    EXPECT_EQ(placed[0].mode, 0);
    EXPECT_EQ(placed[0].delay, 3);
    EXPECT_EQ(placed[0].duration, 24);
    EXPECT_TRUE(placed[0].force);
    EXPECT_GE(placed[0].x, 0);
    EXPECT_LT(placed[0].x, 16);
    // The front record went; the next one waits.
    EXPECT_EQ(GameState().m_queue.count, 1);
    EXPECT_STREQ(GameState().m_queue.records[0].name, "next");
    // The fighter rests and heals; the dead wolf and the helper are freed.
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_WEARINESS], 1.0f);
    EXPECT_EQ(GameState().m_pers[0].params[PARAM_WOUND], 1.0f);
    EXPECT_EQ(GameState().m_pers[1].type, -1);
    EXPECT_EQ(GameState().m_pers[7].type, -1);
    EXPECT_EQ(GameState().m_pers[8].type, 2);
    EXPECT_EQ(GameState().GetActiveState(), STATE_GLOBAL_MAP);
    EXPECT_EQ(arena->m_story_file[0], 0);
    EXPECT_TRUE(MapLoadPosted());
}

TEST_F(BattleEndTest, DefeatWhenTheLastFighterDies)
{
    g_Creatures[0].alive = 0;
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f;
    iface->m_end_state = 1;
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_lost, 1);
    EXPECT_EQ(iface->m_escaped, 0);
    // The death paused the game: the end waits while paused.
    g_paused = 1;
    EXPECT_EQ(At(9000), 0);
    g_paused = 0;
    EXPECT_EQ(At(9000), 1);
    EXPECT_EQ(Won() + EscapedRewards(), 0); // a defeat gives nothing
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].event, 6);
    EXPECT_EQ(placed[0].delay, 1);
    EXPECT_EQ(placed[0].duration, 12);
    EXPECT_EQ(GameState().m_pers[0].type, -1); // the fallen fighter's record is freed
    EXPECT_EQ(GameState().m_pers[1].type, 11);
    EXPECT_EQ(GameState().GetActiveState(), STATE_GLOBAL_MAP);
    EXPECT_TRUE(MapLoadPosted());
}

// The blow that decides a battle pauses the game (a kill by the player's
// fighter, a fallen fighter of the player). The end found while that pause
// stands lifts it, at the speed the game had, plays its sound on that frame
// and once only, and reaches the map four seconds of game time later with
// no key pressed.
TEST_F(BattleEndTest, AWonBattleGoesOnFromThePauseOfItsLastBlow)
{
    GameState().m_pers[1].params[PARAM_WOUND] = 0.0f; // the player's fighter killed the wolf
    g_Creatures[1].alive = 0;
    GoesOnFromThePauseToTheMap();
    EXPECT_EQ(Won(), 1);
}

TEST_F(BattleEndTest, ALostBattleGoesOnFromThePauseOfItsLastBlow)
{
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f; // the wolf killed the player's fighter
    g_Creatures[0].alive = 0;
    g_ArenaPlayerLeft = 1;
    GoesOnFromThePauseToTheMap();
    EXPECT_EQ(iface->m_escaped, 0);
    EXPECT_EQ(Won() + EscapedRewards(), 0);
}

TEST_F(BattleEndTest, EscapeWhenEveryFighterLeftAlive)
{
    g_Creatures[0].alive = 0; // walked off the arena
    g_ArenaPlayerLeft = 2;    // as the creature controller reports it
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_lost, 1);
    EXPECT_EQ(iface->m_escaped, 1);
    EXPECT_EQ(At(6000), 1);
    EXPECT_EQ(EscapedRewards(), 1);
    EXPECT_EQ(Won(), 0);
    EXPECT_EQ(GameState().m_pers[0].type, 2); // alive, kept
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].event, 6);
}

// The last report decides between a defeat and an escape: the fighters
// left on the field walking off after one fell is an escape ("Отряд ушёл с
// поля боя", with its rewards); the last one dying after the others left is
// a defeat.
TEST_F(BattleEndTest, TheLastReportDecidesBetweenDefeatAndEscape)
{
    Creature(2, 2, 0, vec3_t(0, 0, -1000), 0);
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f;
    g_Creatures[0].alive = 0; // fell first
    g_Creatures[2].alive = 0; // then walked off, alive
    const struct {
        int32_t report;
        uint8_t escaped;
        const char* caption;
    } cases[] = {
        {2, 1, "Arena end: the caption says the battle was left"},
        {1, 0, "Arena end: the caption says the battle was lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        ResetBattleEnd();
        iface->m_end_time = 0;
        g_ArenaPlayerLeft = c.report;
        LogCapture log;
        EXPECT_EQ(At(2000), 0);
        EXPECT_EQ(iface->m_lost, 1);
        EXPECT_EQ(iface->m_escaped, c.escaped);
        EXPECT_NE(log.Text().find(c.caption), std::string::npos) << log.Text();
    }
    // The escape's rewards are paid.
    ResetBattleEnd();
    iface->m_end_time = 0;
    g_ArenaPlayerLeft = 2;
    At(2000);
    EXPECT_EQ(At(6000), 1);
    EXPECT_EQ(EscapedRewards(), 1);
    EXPECT_EQ(GameState().m_pers[2].type, 2); // the one who left is kept
}

// A story character the build made no person for, or whose person it could
// not place on the field (its model could not be cloned), holds nothing: the
// battle is not kept running for an enemy that can never be killed, nor lost
// for one that was never there. One on the field keeps it running.
TEST_F(BattleEndTest, StoryCharactersTheBuildNeverPlacedHoldNothing)
{
    Person(3, 11, 11); // a wolf of the story, never on the field
    arena->m_character_count = 3;
    arena->m_characters[0].person = 3;
    arena->m_characters[0].condition_to_win = 1;
    arena->m_characters[1].person = -1; // nobody made for it
    arena->m_characters[1].condition_to_win = 2;
    arena->m_characters[2].person = 1; // the wolf on the field
    arena->m_characters[2].condition_to_win = 1;
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_end_time, 0);
    GameState().m_pers[1].params[PARAM_WOUND] = 0.0f;
    g_Creatures[1].alive = 0;
    EXPECT_EQ(At(3000), 0);
    EXPECT_EQ(iface->m_end_time, 3000);
    EXPECT_EQ(iface->m_lost, 0);
}

// A story that wants one of the player's own people dead keeps the battle
// open while that person lives, with no enemy of the player left on the
// field and an ally of the player's brood from no story record on it: it
// ends won when that person falls, or as an escape when the player's
// fighters leave the field. A wolf the story wants dead holds it as well
// until it falls.
TEST_F(BattleEndTest, AStoryPersonOfThePlayersOwnBroodToKillHoldsTheBattle)
{
    GameState().m_pers[1].params[PARAM_WOUND] = 0.0f; // the wolf outside the story has fallen
    g_Creatures[1].alive = 0;
    Creature(2, 2, 0, vec3_t(0, 0, -1000), 0);   // of the player's brood, the story wants it dead
    Creature(3, 2, 0, vec3_t(0, 0, -1000), 0);   // an ally of the player's brood, no story record
    Creature(4, 11, 11, vec3_t(0, 0, -1000), 1); // a wolf the story wants dead
    GameState().m_pers[3].npc = 1;
    arena->m_character_count = 2;
    arena->m_characters[0].person = 2;
    arena->m_characters[0].condition_to_win = 1;
    arena->m_characters[1].person = 4;
    arena->m_characters[1].condition_to_win = 1;
    enum class Then { Falls, PlayerLeaves };
    for (const Then then : {Then::Falls, Then::PlayerLeaves}) {
        SCOPED_TRACE(then == Then::Falls ? "the person falls" : "the player's fighters leave");
        ResetBattleEnd();
        iface->m_end_time = iface->m_end_state = 0;
        g_ArenaPlayerLeft = 0;
        for (int32_t i : {0, 2, 4}) {
            GameState().m_pers[i].params[PARAM_WOUND] = 1.0f;
            g_Creatures[i].alive = 1;
        }
        EXPECT_EQ(At(2000), 0);
        EXPECT_EQ(iface->m_end_time, 0);
        GameState().m_pers[4].params[PARAM_WOUND] = 0.0f; // the wolf falls
        g_Creatures[4].alive = 0;
        EXPECT_EQ(At(3000), 0);
        EXPECT_EQ(iface->m_end_time, 0) << "won while the story's person of the player's brood lives";
        if (then == Then::Falls) {
            GameState().m_pers[2].params[PARAM_WOUND] = 0.0f;
            g_Creatures[2].alive = 0;
        } else {
            g_Creatures[0].alive = 0; // both walk off the field alive
            g_Creatures[2].alive = 0;
            g_ArenaPlayerLeft = 2;
        }
        EXPECT_EQ(At(4000), 0);
        EXPECT_EQ(iface->m_end_time, 4000);
        EXPECT_EQ(iface->m_lost, then == Then::Falls ? 0 : 1);
        EXPECT_EQ(iface->m_escaped, then == Then::Falls ? 0 : 1);
    }
    EXPECT_EQ(At(8000), 1);
    EXPECT_EQ(EscapedRewards(), 1);
    EXPECT_TRUE(MapLoadPosted());
}

// An arena built with nobody on it (a story with no characters, models
// that cannot be cloned) is decided on its empty table: no fighter of the
// player on the field and none fell, an escape; the map follows. A table
// empty only until the creatures of the build come is not decided.
TEST_F(BattleEndTest, AnArenaBuiltEmptyEndsAndLoadsTheMap)
{
    ResetCreatureTables();
    g_GameTime = 1000;
    Send(iface_obj, EM_TIME);
    EXPECT_EQ(iface->m_end_time, 0);
    g_ArenaBuiltEmpty = 1;
    LogCapture log;
    Send(iface_obj, EM_TIME); // the interface's frame runs the end check
    EXPECT_EQ(iface->m_end_time, 1000);
    EXPECT_EQ(iface->m_lost, 1);
    EXPECT_EQ(iface->m_escaped, 1);
    EXPECT_NE(log.Text().find("Arena end: escaped at 1000 ms (0 of the player's fighters on the field)"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(At(5000), 1);
    EXPECT_TRUE(MapLoadPosted());
    EXPECT_EQ(g_ArenaBuiltEmpty, 0);
}

TEST_F(BattleEndTest, AFighterWhoFellWithoutABlowMakesADefeat)
{
    // Killed by something that did not report it (a magic, a script): the
    // end is still a defeat, not an escape with its rewards.
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f;
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_end_state, 0);
    EXPECT_EQ(iface->m_lost, 1);
    EXPECT_EQ(iface->m_escaped, 0);
    EXPECT_EQ(At(6000), 1);
    EXPECT_EQ(EscapedRewards(), 0);
}

TEST_F(BattleEndTest, AStoryCharacterThatMustLiveLosesAtOnce)
{
    arena->m_character_count = 2;
    arena->m_characters[0].person = 1; // the wolf must die
    arena->m_characters[0].condition_to_win = 1;
    arena->m_characters[1].person = 0; // the fighter must live
    arena->m_characters[1].condition_to_win = 2;
    EXPECT_EQ(At(2000), 0);
    EXPECT_EQ(iface->m_end_time, 0);
    GameState().m_pers[0].params[PARAM_WOUND] = 0.0f;
    iface->m_end_state = 1;
    EXPECT_EQ(At(2100), 0);
    EXPECT_EQ(iface->m_end_time, 2100);
    EXPECT_EQ(iface->m_lost, 1);
    EXPECT_EQ(iface->m_escaped, 0);
}

TEST_F(BattleEndTest, AMissingGameEventIsNeverPlaced)
{
    LogCapture log;
    std::strcpy(arena->m_story.win_event, "no_such_event");
    g_Creatures[1].alive = 0;
    At(1000);
    EXPECT_EQ(At(5000), 1);
    EXPECT_TRUE(placed.empty());
    EXPECT_NE(log.Text().find("Arena end: no game event \"no_such_event\"; nothing placed"), std::string::npos)
        << log.Text();
}

TEST_F(BattleEndTest, AnEmptyEventNameNamesNoEvent)
{
    // Not the first unused record of the table, whose name is empty too.
    LogCapture log;
    arena->m_story.win_event[0] = 0;
    g_Creatures[1].alive = 0;
    At(6000);
    EXPECT_EQ(At(10000), 1);
    EXPECT_TRUE(placed.empty());
    EXPECT_NE(log.Text().find("Arena end: the story names no follow-up event"), std::string::npos) << log.Text();
}

TEST_F(BattleEndTest, ClosingLessonFirstThenTheRestOnce)
{
    arena->m_story_read_flag = 0;
    std::strcpy(arena->m_story.win_message, "a_lesson_text");
    g_Creatures[1].alive = 0;
    At(1000);
    GameState().SetActiveState(STATE_ARENA);
    const int32_t r = At(5000);
    EXPECT_EQ(arena->m_story_read_flag, 1);
    if (r == 0) {
        // The lesson showed: nothing handed out yet.
        EXPECT_EQ(Won(), 0);
        GameState().SetActiveState(STATE_ARENA);
        EXPECT_EQ(At(5040), 1);
    }
    EXPECT_EQ(Won(), 1);
    // Asked again (the load has not begun), nothing is handed out twice.
    GameState().SetActiveState(STATE_ARENA);
    EXPECT_EQ(At(5080), 1);
    EXPECT_EQ(Won(), 1);
    EXPECT_EQ(placed.size(), 1u);
    EXPECT_EQ(GameState().m_queue.count, 1);
}

TEST_F(BattleEndTest, WithoutALessonNameTheRewardsFollowTheSameFrame)
{
    arena->m_story_read_flag = 0;
    arena->m_story.win_message[0] = 0;
    g_Creatures[1].alive = 0;
    At(1000);
    EXPECT_EQ(At(5000), 1);
    EXPECT_EQ(Won(), 1);
}

TEST_F(BattleEndTest, CountTribeFightersSkipsNonPlayers)
{
    Creature(2, 2, 0, vec3_t()).alive = 0;
    Creature(3, 2, 0, vec3_t());
    GameState().m_pers[3].npc = 1;
    int32_t dead = -1;
    EXPECT_EQ(CountTribeFighters(0, &dead), 1);
    EXPECT_EQ(dead, 1);
    EXPECT_EQ(CountTribeFighters(11, nullptr), 1);
}

TEST_F(BattleEndTest, EmptyTableEndsAtOnce)
{
    ResetCreatureTables();
    EXPECT_EQ(At(1000), 1);
    EXPECT_EQ(iface->m_end_time, 0);
    EXPECT_EQ(Won(), 0);
}

} // namespace
