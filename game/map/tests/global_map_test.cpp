#include "core/console.h"
#include "core/keys.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "game/map/campaign_outcome.h"
#include "game/map/game_events.h"
#include "game/map/global_map.h"
#include "game/map/map_refresh.h"
#include "game/map/map_strips.h"
#include "game/map/tests/map_test_world.h"
#include "game/map/world_tick.h"
#include "game/state/rules.h"
#include "game/state/save_game.h"
#include "game/tutorial/tests/tutorial_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tutorial_test::LogCapture;

// The map screen's controller on a "Ground_Map" object of the headless
// scene, with the pool objects the screen clones.
class GlobalMapTest : public tutorial_test::TutorialTest, public MapWorld {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        Save();
        CZGameState& gs = GameState();
        for (GameDate& d : gs.m_dates)
            d = GameDate{9, 0, 0, 0, 0}; // no timer due
        gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 0, 8, 0};
        std::memset(gs.m_stocks, 0, sizeof gs.m_stocks);
        std::memset(gs.m_dolmens, 0, sizeof gs.m_dolmens);
        std::memset(gs.m_attack_flags, 0, sizeof gs.m_attack_flags);
        for (int32_t& f : gs.m_tribe_flags)
            f = 1;
        gs.m_game_over = 0;
        gs.m_game_won = 0;
        g_ResultsShown = 0;
        MapScreenGlobals() = GlobalMapScreen{};
        MapCellStrip() = CellStrip();
        SetShowEnemy(0.0f);
        for (const char* name : {"naem", "equip", "shop", "menu", "fish", "meat", "root", "berry", "grass",
                                 "fish_dyn", "meat_dyn", "root_dyn", "berry_dyn", "Quick_Selector", "totem_0",
                                 "Campfire", "totem_small_1", "escape_menu", "final_button", "final_win",
                                 "final_lose", "great_warrior", "zabor_00", "zabor_01", "zabor_02", "zabor_03",
                                 "zabor_04"})
            Pool(name, nullptr, 1, 0);
        for (const char* name : {"fish_count", "meat_count", "berry_count", "root_count", "meat_dyn_count",
                                 "berry_dyn_count", "fish_dyn_count", "root_dyn_count"})
            Pool(name, nullptr, 0, 1);
        camera = MakeObject("camera", ADD_DYNAMIC, 0.0f, false);
        map = MakeObject("Ground_Map", ADD_STATIC, 0.0f, false);
        controller = static_cast<CZGlobalMap*>(MakeGlobalMapController(map, "_qel_global_map"));
        map->controller = controller;
        mine = Person(2, 0, 12, 9);
        theirs = Person(2, 1, 12, 5);
        light.Start();
    }
    void TearDown() override
    {
        light.Stop();
        scene.DeleteAllObjects();
        MapCellStrip() = CellStrip();
        Restore();
        // The world's records are left as new ones (not the fixture's 0xFF
        // fill) for the tests that follow.
        for (QEL_PERS& p : GameState().m_pers)
            p.Construct();
        GameState().m_char_count = 0;
        std::memset(GameState().m_dolmens, 0, sizeof GameState().m_dolmens);
        std::memset(GameState().m_tribe_flags, 0, sizeof GameState().m_tribe_flags);
        std::memset(GameState().m_attack_flags, 0, sizeof GameState().m_attack_flags);
        TutorialTest::TearDown();
    }
    static void Deliver(CZGameObject* o, int32_t code, int32_t l = 0, int32_t r = 0)
    {
        tutorial_test::TutorialTest::Send(o, code, l, r);
    }
    static void SetShowEnemy(float v)
    {
        CZConsoleVar* var = g_Console.FindVar("m_showenemy");
        if (!var)
            var = g_Console.AddFloatVar("m_showenemy", 0.0f, "");
        var->value = v;
    }
    void Create()
    {
        Cursor(10, 700);
        Deliver(map, EM_CREATE);
    }
    std::string Text(handle_t h)
    {
        CZGameObject* o = ResolveGameObject(h);
        CZLink* l = o ? o->GetChild() : nullptr;
        std::string t = l && l->GetObjectClass() == OBJ_TEXT_WINDOW ? static_cast<CZTextWindow*>(l)->text : "";
        while (!t.empty() && t.back() == ' ') // the layout keeps a space at the end
            t.pop_back();
        return t;
    }
    int32_t Clones(const char* name)
    {
        int32_t n = 0;
        for (SceneObjectList* list : {&scene.dynamic_objects, &scene.interface_objects})
            for (int32_t k = 0; k < list->Count(); ++k)
                n += std::strcmp((*list)[k]->GetName(), name) == 0;
        return n;
    }

    // What the map shows: every object of the scene's lists by name, place
    // and visibility, in name order.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (SceneObjectList* list : {&scene.dynamic_objects, &scene.interface_objects})
            for (int32_t k = 0; k < list->Count(); ++k) {
                CZGameObject* o = (*list)[k];
                vec3_t at;
                o->GetBonePosition(0, at);
                char line[200];
                std::snprintf(line, sizeof line, "%s (%.1f, %.1f, %.1f)%s", o->GetName(), at.x, at.y, at.z,
                              o->visible ? "" : " hidden");
                out.push_back(line);
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The map screen made again, as a loaded scene makes it: the map and
    // every object shown gone (the pool stays), a new map object and
    // controller.
    void Rebuild()
    {
        std::vector<CZGameObject*> gone = {map};
        for (SceneObjectList* list : {&scene.dynamic_objects, &scene.interface_objects})
            for (int32_t k = 0; k < list->Count(); ++k)
                gone.push_back((*list)[k]);
        for (CZGameObject* o : gone)
            scene.DestroySceneObject(o);
        camera = MakeObject("camera", ADD_DYNAMIC, 0.0f, false);
        map = MakeObject("Ground_Map", ADD_STATIC, 0.0f, false);
        controller = static_cast<CZGlobalMap*>(MakeGlobalMapController(map, "_qel_global_map"));
        map->controller = controller;
    }

    CZGameObject* camera = nullptr;
    CZGameObject* map = nullptr;
    CZGlobalMap* controller = nullptr;
    int32_t mine = -1, theirs = -1;
    HourWatch light;
};

TEST_F(GlobalMapTest, ABorderSelectedCellIsReplacedByTheHomeCell)
{
    struct Case {
        int32_t x, y, ex, ey;
    } cases[] = {{0, 5, 12, 9}, {7, 0, 12, 9}, {7, 6, 7, 6}};
    for (const Case& c : cases) {
        GameState().m_sel_x = c.x;
        GameState().m_sel_y = c.y;
        Create();
        EXPECT_EQ(GameState().m_sel_x, c.ex) << c.x << ", " << c.y;
        EXPECT_EQ(GameState().m_sel_y, c.ey) << c.x << ", " << c.y;
        vec3_t at;
        camera->GetBonePosition(0, at);
        EXPECT_FLOAT_EQ(at.x, MapCellCentre(c.ex, c.ey).x);
        EXPECT_FLOAT_EQ(at.z, 1000.0f);
    }
}

TEST_F(GlobalMapTest, TheScreenIsBuiltAndKeepsItselfGoing)
{
    CZGameState& gs = GameState();
    gs.m_stocks[STOCK_FISH] = 41.9f;
    gs.m_stocks[STOCK_MEAT] = 7.0f;
    gs.m_events[0].state = 2; // no battle queued for it
    gs.m_event_count = 1;
    gs.m_attack_flags[2] = 1; // the bears were met
    gs.SetActiveState(0);
    Create();
    EXPECT_EQ(gs.GetActiveState(), STATE_GLOBAL_MAP);
    EXPECT_EQ(gs.m_events[0].state, 0);
    EXPECT_EQ(gs.m_dolmens[0], 1);
    EXPECT_EQ(light.Settings(), 1u);
    EXPECT_FLOAT_EQ(light.Hour(), 8.0f);
    EXPECT_EQ(Text(controller->counts[0]), "41");
    EXPECT_EQ(Text(controller->counts[1]), "7");
    EXPECT_NE(ResolveGameObject(controller->totem), nullptr);
    EXPECT_NE(ResolveGameObject(controller->naem), nullptr);
    for (const CZGlobalMapState& s : gs.m_map_states)
        EXPECT_EQ(s.can_attack, s.tribe == 1 ? 1 : 0) << s.tribe;
    bool timePosted = false;
    for (int32_t k = 0; k < scene.QueuedCount(); ++k) {
        const message m = scene.QueuedAt(k);
        timePosted |= m.p_target == map->Handle() && m.message_id == EM_TIME;
    }
    EXPECT_TRUE(timePosted);
    // Closing the interface takes every object of it away.
    controller->CloseMapInterface();
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(controller->naem), nullptr);
    EXPECT_EQ(ResolveGameObject(controller->counts[0]), nullptr);
}

TEST_F(GlobalMapTest, FrameTimeIsSpentInEighteenMillisecondSteps)
{
    Create();
    CZGameState& gs = GameState();
    g_FrameDelta = 37;
    Deliver(map, EM_TIME);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW], (GameDate{0, 0, 0, 8, 2}));
    EXPECT_EQ(controller->step_accumulator, 1);
    g_FrameDelta = 17;
    Deliver(map, EM_TIME);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 2) << "18 accumulated wait";
    g_FrameDelta = 1;
    Deliver(map, EM_TIME);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 3);
    // An open screen stops the world.
    gs.SetActiveState(STATE_HIRING);
    g_FrameDelta = 100;
    Deliver(map, EM_TIME);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 3);
    g_FrameDelta = 0;
}

TEST_F(GlobalMapTest, OwnedCellsGetCampfiresAndForeignOnesTotems)
{
    Person(2, 0, 11, 5); // sees the bears' cave
    Person(2, 2, 3, 3);  // unseen wolves
    Person(2, 1, 7, 7);  // bears and deers in one cell
    Person(2, 0, 7, 7);
    Create();
    g_FrameDelta = 19;
    Deliver(map, EM_TIME);
    g_FrameDelta = 0;
    EXPECT_NE(controller->campfire_index[12][9], -1) << "home";
    EXPECT_EQ(controller->totem_index[12][9], -1);
    EXPECT_NE(controller->campfire_index[12][5], -1) << "the bears' cave, seen";
    EXPECT_NE(controller->totem_index[12][5], -1);
    EXPECT_NE(controller->campfire_index[7][7], -1) << "contested: a campfire only";
    EXPECT_EQ(controller->totem_index[7][7], -1);
    EXPECT_EQ(controller->campfire_index[3][3], -1) << "not seen";
    EXPECT_EQ(Clones("totem_small_1"), 1);
    EXPECT_GT(Clones("zabor_00"), 0) << "the player's land is fenced";
    // With the enemy shown, the wolves' camp comes and stays.
    SetShowEnemy(1.0f);
    Deliver(map, EM_TIME);
    Deliver(map, EM_TIME);
    EXPECT_NE(controller->campfire_index[3][3], -1);
    const int32_t fires = Clones("Campfire");
    Deliver(map, EM_TIME);
    EXPECT_EQ(Clones("Campfire"), fires);
}

// The fence is rebuilt once a frame however many of the player's cells get
// figures; a cell of nobody is never the player's, even when the playable
// brood holds no tribe (a script may set any number): it gets no campfire
// and no fence, so no frame makes and drops figures without end.
TEST_F(GlobalMapTest, FiguresAndFencesGoOnlyToTheCellsOfATribe)
{
    Person(2, 0, 5, 5);
    Person(2, 0, 9, 12);
    Create();
    {
        LogCapture log;
        g_FrameDelta = 19;
        Deliver(map, EM_TIME);
        g_FrameDelta = 0;
        const std::string text = log.Text();
        EXPECT_EQ(LogCapture::Count(text, "Global map: the fence around the tribe's land has"), 1u) << text;
        EXPECT_EQ(LogCapture::Count(text, "Global map: a campfire on cell"), 3u) << text;
    }
    EXPECT_GT(Clones("zabor_00"), 0);

    for (const int32_t brood : {-1, 7}) {
        GameState().m_playable_brood = brood;
        LogCapture log;
        for (int frame = 0; frame < 2; ++frame) {
            g_FrameDelta = 19;
            Deliver(map, EM_TIME);
            scene.DispatchMessages();
        }
        g_FrameDelta = 0;
        const std::string text = log.Text();
        EXPECT_EQ(LogCapture::Count(text, "of tribe -1"), 0u) << brood << "\n" << text;
        EXPECT_EQ(LogCapture::Count(text, "Global map: the fence around the tribe's land has"), 0u) << text;
        EXPECT_EQ(controller->campfire_index[0][0], -1) << brood;
        EXPECT_EQ(controller->campfire_index[7][3], -1) << brood;
    }
    GameState().m_playable_brood = 0;
}

TEST_F(GlobalMapTest, TheTopPanelShowsTheBalances)
{
    Create();
    CZGameObject* cursor = scene.CursorObject();
    ASSERT_NE(cursor, nullptr);
    CZGameState& gs = GameState();
    const CharacterType saved = g_GameRules.characters[2];
    g_GameRules.characters[2].meat_gathering = 100.0f;
    ItemStore& home = *gs.CellResources(12, 9);
    home.meat = 0.2f; // a half-day yield of 20
    gs.m_pers[mine].SetPersParam(PARAM_MEAT_MEAL, 0.64f); // eats 8
    cursor->bones[0].position = vec3_t(500, 30, 0);
    Deliver(map, EM_TIME);
    g_GameRules.characters[2] = saved;
    const std::string meat = Text(controller->balance_texts[0]);
    EXPECT_EQ(meat, "+" + std::to_string(gs.m_balance[0]));
    EXPECT_GT(gs.m_balance[0], 0);
    EXPECT_EQ(Text(controller->balance_texts[2]), std::to_string(gs.m_balance[1])) << "fish: no sign";
    // Away from the panel the balances are hidden.
    cursor->bones[0].position = vec3_t(500, 300, 0);
    Deliver(map, EM_TIME);
    CZLink* l = ResolveGameObject(controller->balance_texts[0])->GetChild();
    EXPECT_EQ(static_cast<CZTextWindow*>(l)->enable, 0);
}

TEST_F(GlobalMapTest, TheFinalButtonShowsTheTitlesOnceThenTheCredits)
{
    Create();
    ShowFinalScreen();
    const handle_t button = FinalScreenButton();
    ASSERT_NE(button, kNullHandle);
    Deliver(map, EM_COMMAND, 2, int32_t(button));
    EXPECT_TRUE(ResultTitlesShown());
    EXPECT_STRNE(scene.scene_file, "credits.xml");
    Deliver(map, EM_COMMAND, 2, int32_t(button));
    EXPECT_STREQ(scene.scene_file, "credits.xml");
}

// The menu button, the menu key or CANCEL open the escape menu, and never a
// second one while it is open.
TEST_F(GlobalMapTest, TheMenuButtonAndEscapeOpenTheEscapeMenuOnce)
{
    LogCapture log;
    Create();
    controller->map_hover_flag = 1;
    Deliver(map, EM_COMMAND, 2, int32_t(controller->menu));
    EXPECT_EQ(controller->map_hover_flag, 0);
    EXPECT_EQ(Clones("escape_menu"), 1);
    for (const int32_t action : {int32_t(ACTION_MENU), int32_t(ACTION_CANCEL)}) {
        g_KeyBindings[0x01] = action;
        keys[0x01] = 1;
        Deliver(map, EM_TIME);
        std::memcpy(prevkeys, keys, sizeof keys);
        Deliver(map, EM_TIME); // held: no new press
        keys[0x01] = 0;
        std::memcpy(prevkeys, keys, sizeof keys);
        EXPECT_EQ(Clones("escape_menu"), 1);
    }
    const std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, "menu->name = escape_menu"), 2u) << text;

    // Once the menu has gone, the key opens it again.
    for (SceneObjectList* list : {&scene.interface_objects})
        for (int32_t k = 0; k < list->Count(); ++k)
            if (std::strcmp((*list)[k]->GetName(), "escape_menu") == 0)
                scene.DeleteObject((*list)[k]);
    scene.DispatchMessages();
    ASSERT_EQ(Clones("escape_menu"), 0);
    g_KeyBindings[0x01] = ACTION_CANCEL;
    keys[0x01] = 1;
    Deliver(map, EM_TIME);
    g_KeyBindings[0x01] = -1;
    keys[0x01] = 0;
    std::memcpy(prevkeys, keys, sizeof keys);
    EXPECT_EQ(Clones("escape_menu"), 1);
}

TEST_F(GlobalMapTest, CtrlAPutsThePlayersPersonsOfTheCellIntoOneParty)
{
    CZGameState& gs = GameState();
    const int32_t second = Person(2, 0, 12, 9);
    const int32_t travelling = Person(2, 0, 12, 9);
    gs.m_pers[travelling].map_state = 1;
    Person(2, 1, 12, 9); // an enemy in the cell stays out of it
    gs.m_sel_x = 12;
    gs.m_sel_y = 9;
    Create();
    keys[0x1D] = 1; // left Ctrl
    keys[0x1E] = 1; // A
    Deliver(map, EM_TIME);
    std::memset(keys, 0, sizeof keys);
    const CZPartyList& list = gs.m_parties;
    ASSERT_GE(list.m_current_party, 0);
    const CZParty& party = list.parties[list.m_current_party];
    ASSERT_EQ(party.member_count, 2);
    EXPECT_EQ(party.members[0], mine);
    EXPECT_EQ(party.members[1], second);
    EXPECT_EQ(gs.m_sel_pers, mine);
    EXPECT_EQ(MapCellStrip().selected[0], 1);
}

// A campaign saved and loaded shows the map it was saved with: the sign of
// an event placed on it, the party on its way, the camps with their fences.
// The loaded map one world step on is the saved map one step on.
TEST_F(GlobalMapTest, ALoadedCampaignShowsTheMapItWasSavedWith)
{
    CZGameState& gs = GameState();
    for (const char* name : {"sign_berries", "deers_totem_warrior"})
        Pool(name, nullptr, 0, 0);
    const int32_t berries = gs.m_event_count++;
    GameEvent& e = gs.m_events[berries];
    e.Construct();
    std::strcpy(e.name, "berry_season");
    std::strcpy(e.marker, "sign_berries");
    e.disponsable = 1; // placed once only: lost, it never comes back
    e.announce = 0;
    // It is an event of the rules, and the persons' kinds, weapons and
    // feeding levels are the rules' too: a save names no others.
    struct RuleEvent {
        explicit RuleEvent(const GameEvent& e) : kept(std::make_unique<GameRules>(g_GameRules))
        {
            g_GameRules.events[0] = e;
            g_GameRules.event_count = 1;
            g_GameRules.weapon_count = g_GameRules.material_count = g_GameRules.skill_count = kRuleTableCapacity;
            g_GameRules.character_count = PERS_TYPE_COUNT;
            g_GameRules.feeding_count = kFeedingLevelCapacity;
        }
        ~RuleEvent() { g_GameRules = *kept; }
        const std::unique_ptr<GameRules> kept;
    } rule(e);
    const int32_t walker = Person(2, 0, 12, 9);
    Create();
    PlaceGameEvent(berries, 11, 9, 0, 0, 72, true);
    ASSERT_EQ(e.state, 1);
    MapWorld::Send({walker}, 12, 9, 12, 12);
    ASSERT_TRUE(gs.m_parties.parties[0].moving);
    g_FrameDelta = 19; // one world step a frame
    for (int32_t k = 0; k < 3; ++k)
        Deliver(map, EM_TIME);
    ASSERT_EQ(gs.m_queue.count, 0);

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qel_map_load_" + std::to_string(::getpid()) + ".sav");
    ASSERT_TRUE(WriteSaveFile(file.string(), gs, MakeSaveHeader(gs, LocalSaveTime())));
    EngineRandSeed(5);
    Deliver(map, EM_TIME);
    const std::vector<std::string> saved = Shown();
    for (const char* name : {"sign_berries (", "deers_totem_warrior (", "Campfire (", "zabor_00 ("})
        EXPECT_TRUE(std::any_of(saved.begin(), saved.end(),
                                [&](const std::string& s) { return s.rfind(name, 0) == 0; }))
            << name;

    // The load: a new map scene, the block read back, the cell owners of
    // this program's last map forgotten.
    Rebuild();
    ResetCellOwners();
    FILE* f = std::fopen(file.string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ReadSaveStream(f, gs, "map load test"));
    std::fclose(f);
    std::filesystem::remove(file);
    Create();
    EngineRandSeed(5);
    Deliver(map, EM_TIME);
    g_FrameDelta = 0;
    EXPECT_EQ(Shown(), saved);
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(gs.m_cell_events[CellIndexXY(11, 9)], berries);
}

// The tribe's totem marks the selected cell, not where a party went: a party
// sent from the selected cave arrives one cell east (its figure is gone
// with it), and the map built again, as after a battle or a load, puts the
// totem back on the cave, still the selected cell, while the persons'
// campfire stands on their new cell.
TEST_F(GlobalMapTest, TheMapBuiltAgainPutsTheTotemOnTheSelectedCell)
{
    CZGameState& gs = GameState();
    Pool("deers_totem_warrior", nullptr, 0, 0);
    gs.m_sel_x = 12;
    gs.m_sel_y = 9;
    Create();
    const int32_t party = MapWorld::Send({mine}, 12, 9, 13, 9);
    ASSERT_GT(RunUntilQueued(party), 0);
    ASSERT_EQ(QueuedName(0), "arrive");
    gs.m_queue.ClearGameEventQueue();
    ASSERT_EQ(gs.m_pers[mine].cell_x, 13);
    scene.DispatchMessages();
    EXPECT_EQ(Clones("deers_totem_warrior"), 0);

    Rebuild();
    Create();
    g_FrameDelta = 19;
    Deliver(map, EM_TIME);
    g_FrameDelta = 0;
    EXPECT_EQ(gs.m_sel_x, 12);
    EXPECT_EQ(gs.m_sel_y, 9);
    CZGameObject* totem = ResolveGameObject(controller->totem);
    ASSERT_NE(totem, nullptr);
    vec3_t at;
    totem->GetBonePosition(0, at);
    EXPECT_FLOAT_EQ(at.x, MapCellCentre(12, 9).x);
    EXPECT_FLOAT_EQ(at.y, MapCellCentre(12, 9).y + 100.0f);
    EXPECT_NE(controller->campfire_index[13][9], -1);
    EXPECT_EQ(controller->campfire_index[12][9], -1);
}

// The map built again (after a battle or a load) keeps the events placed on
// it and the one whose battle is queued; any other is idle. No sign stands.
TEST_F(GlobalMapTest, TheMapBuiltAgainKeepsThePlacedEvents)
{
    struct Case {
        int32_t state;
        bool battle;
        int32_t kept;
    } cases[] = {{1, false, 1}, {1, true, 1}, {2, true, 2}, {2, false, 0}, {0, true, 0}, {7, false, 0}};
    CZGameState& gs = GameState();
    for (const Case& c : cases) {
        gs.m_queue.ClearGameEventQueue();
        gs.m_queue.PushGameEventText("arrive_on_battle", 3, 3);
        if (c.battle)
            gs.m_queue.PushGameEventInts(3, 3, 3, 2);
        gs.m_event_count = 1;
        gs.m_events[0].state = c.state;
        gs.m_events[0].sign = 77;
        Create();
        EXPECT_EQ(gs.m_events[0].state, c.kept) << c.state << (c.battle ? " with its battle" : "");
        EXPECT_EQ(gs.m_events[0].sign, 0u);
    }
    gs.m_queue.ClearGameEventQueue();
}

} // namespace
