// The arena interface: orders, the creature tables, the battle log's texts
// and layout, pause, the escape menu and the log size buttons, and the
// guards of its fixed tables.

#include "game/tutorial/tests/tutorial_fixture.h"

#include "duravo/scene_functions.h"
#include "game/battle/arena_input.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/rules/arena_state.h"
#include "game/state/rules.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tutorial_test;

TEST(CreatureOrderRecord, SetCopyAndDefaults)
{
    const CreatureOrder fresh;
    EXPECT_EQ(fresh.point.x, 0.0f);
    EXPECT_EQ(fresh.point.y, 0.0f);
    EXPECT_EQ(fresh.point.z, 0.0f);
    CreatureOrder o;
    o.Set(3, -1, -5, 7, 70.0f, vec3_t(1, 2, 3));
    CreatureOrder copy;
    copy = o;
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.mode, -1);
    EXPECT_EQ(copy.target, -5);
    EXPECT_EQ(copy.spare, 7);
    EXPECT_EQ(copy.range, 70.0f);
    EXPECT_EQ(copy.point.z, 3.0f);
    CreatureOrder& self = copy;
    copy = self;
    EXPECT_EQ(copy.target, -5);
    EXPECT_EQ(copy.point.y, 2.0f);
}

TEST(CreatureOrderRecord, EqualityByKind)
{
    CreatureOrder a, b;
    a.Set(0, 1, 4, 0, 1.0f, vec3_t(1, 0, 0));
    b.Set(0, 1, 9, 3, 5.0f, vec3_t(2, 0, 0));
    EXPECT_TRUE(OrdersEqual(a, b)); // stand: only the mode counts
    a.Set(1, 0, 4, 0, 1.0f, vec3_t(1, 0, 0));
    b.Set(1, 0, 9, 0, 9.0f, vec3_t(1, 0, 0));
    EXPECT_TRUE(OrdersEqual(a, b));
    b.point.x = 2;
    EXPECT_FALSE(OrdersEqual(a, b));
    a.Set(3, 0, 4, 0, 1.0f, vec3_t());
    b.Set(3, 0, 5, 0, 1.0f, vec3_t());
    EXPECT_FALSE(OrdersEqual(a, b));
    a.Set(5, 0, 0, 0, 0.0f, vec3_t());
    EXPECT_FALSE(OrdersEqual(a, a));
}

TEST(CreatureTables, ACreatureInNoGroupIsNeutral)
{
    ResetCreatureTables();
    g_CreatureCount = 3;
    g_CreatureGroupCount = 2;
    AddCreatureToGroup(0, 0);
    g_CreatureGroups[0].player = 1;
    AddCreatureToGroup(1, 1);
    g_GroupRelation[0][1] = -1;
    for (auto& row : g_GroupRelation)
        for (int32_t& v : row)
            if (&v != &g_GroupRelation[0][1])
                v = v ? v : 5; // anything but the pair is "other"
    LogCapture log;
    EXPECT_EQ(CreatureRelation(0, 1), -1);
    EXPECT_EQ(GetCreatureGroup(2), -1);
    EXPECT_EQ(CreatureRelation(0, 2), 0);
    EXPECT_EQ(CreatureRelation(2, 1), 0);
    EXPECT_EQ(IsPlayerGroupCreature(0), 1);
    EXPECT_EQ(IsPlayerGroupCreature(2), 0);
    EXPECT_NE(log.Text().find("Battle: creature 2 belongs to no group, taken as neutral"), std::string::npos)
        << log.Text();
    EXPECT_EQ(CreatureAt(3), nullptr);
    EXPECT_EQ(CreatureAt(-1), nullptr);
    g_CreatureCount = 1000;
    EXPECT_EQ(CreatureCount(), kCreatureCapacity);
    ResetCreatureTables();
}

namespace {

class ArenaTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        ResetCreatureTables();
        std::memset(&g_GameRules.characters[1], 0, sizeof g_GameRules.characters[1]);
        std::strcpy(g_GameRules.characters[1].name_rod, "rod1");
        std::strcpy(g_GameRules.characters[1].name_dat, "dat1");
        std::strcpy(g_GameRules.characters[2].name_rod, "rod2");
        std::strcpy(g_GameRules.characters[2].name_dat, "dat2");
        GameState().m_playable_brood = 0;
        Person(0, "Ugo", 1, 0);  // the player's
        Person(1, "Grr", 2, 11); // an enemy
        Person(2, "Ara", 1, 0);  // the player's
        GameSpeed(1.0f);
        RegisterBattleControllers();
        Pool("log_fon_small", nullptr, 1, 0);
        Pool("log_fon_big", nullptr, 1, 0);
        Pool("log_button_down", "_guiButton", 4, 0);
        Pool("log_button_up", "_guiButton", 4, 0);
        Pool("menu_button", "_guiButton", 4, 0);
        Pool("escape_menu", nullptr, 1, 0);
        Pool("cristall", nullptr, 0, 0);
        Cursor(512, 384);
        iface_obj = MakeObject("arena_if", ADD_INTERFACE, 0.0f, false);
        ASSERT_TRUE(CreateController(iface_obj, "_qel_arena_interface", nullptr));
        iface = dynamic_cast<CZArenaInterface*>(iface_obj->controller);
        ASSERT_NE(iface, nullptr);
        Send(iface_obj, EM_CREATE);
        Deliver();
    }
    void TearDown() override
    {
        GameSpeed(1.0f);
        ResetCreatureTables();
        TutorialTest::TearDown();
    }
    static void Person(int32_t i, const char* name, int32_t type, int32_t brood)
    {
        QEL_PERS& p = GameState().m_pers[i];
        std::memset(p.name, 0, sizeof p.name);
        std::strncpy(p.name, name, sizeof p.name);
        p.type = type;
        p.brood = brood;
    }
    // Delivers the queued messages (widget owners, clones' EM_CREATE) but
    // not the interface's own EM_TIME chain.
    void Deliver() { scene.DispatchMessages(); }
    void Frame() { Send(iface_obj, EM_TIME); }
    int32_t Count(const char* name)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < scene.interface_objects.Count(); ++i)
            if (std::strcmp(scene.interface_objects[i]->GetName(), name) == 0)
                ++n;
        return n;
    }
    // The newest line's text (the window keeps a blank after its text).
    std::string Newest()
    {
        std::string t = iface->LogText((iface->m_log_count + 9) % 10);
        if (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    int32_t Add(int32_t kind, int32_t a, int32_t b, float v = 0.0f) { return iface->AddBattleLogMessage(kind, a, b, v); }

    CZGameObject* iface_obj = nullptr;
    CZArenaInterface* iface = nullptr;
};

} // namespace

TEST_F(ArenaTest, EveryLogKindHasItsText)
{
    struct Case {
        int32_t kind, first, second;
        float value;
        const char* text; // UTF-8; null when dropped
    };
    const Case cases[] = {
        {1, 0, 1, 0, "Ugo упал замертво под ударом rod2"},
        {1, 1, 0, 0, "Ugo нанес смертельный удар dat2"},
        {2, 0, 1, 0, "Ugo промахнулся мимо rod2"},
        {2, 1, 0, 0, "Ugo увернулся от удара rod2"},
        {3, 0, 1, 12.4f, "Ugo нанес  12 урона dat2"},
        {3, 1, 0, 7.0f, "Ugo получил   7 урона от rod2"},
        {4, 0, 1, 0, "Ugo увидел rod2"},
        {4, 1, 0, 0, nullptr},
        {5, 2, -1, 0, "Ara услышал шорох..."},
        {6, 0, 1, 0, "Ugo заколдовал rod2"},
        {6, 1, 2, 0, "Ara поражен магией rod2"},
        {7, 0, -1, 0, "Ugo - недостаточно сил для заклинания"},
        {7, 1, -1, 0, nullptr},
        {8, 0, 1, 0, "Ugo не сумел заколдовать rod2 - слишком далеко"},
        {9, 0, -1, 0, "Ugo здоровье +1: 0"},
        {10, 0, -1, 0, "Ugo ловкость +1: 0"},
        {11, 0, -1, 0, "Ugo ум +1: 0"},
        {12, 0, -1, 0, "Ugo выносливость +1: 0"},
        {12, 1, -1, 0, nullptr},
        {3, 1, 1, 0, nullptr}, // nobody of the player's
        {99, -1, -1, 0, ""},
    };
    for (const Case& c : cases) {
        const int32_t before = iface->m_log_count;
        const int32_t r = Add(c.kind, c.first, c.second, c.value);
        if (!c.text) {
            EXPECT_EQ(r, 1) << c.kind;
            EXPECT_EQ(iface->m_log_count, before) << c.kind;
            continue;
        }
        EXPECT_EQ(r, 0) << c.kind;
        EXPECT_EQ(Newest(), Ru(c.text)) << c.kind << " " << c.first;
    }
    // The line's person: the first when it is the player's, else the second.
    Add(2, 1, 0);
    EXPECT_EQ(iface->m_log_lines[(iface->m_log_count + 9) % 10].person, 0);
    Add(0, 0, 1);
    EXPECT_EQ(iface->m_log_lines[(iface->m_log_count + 9) % 10].person, -1);
    // A sighting is about the one seen or heard, though the player's fighter
    // names the line.
    for (int32_t kind : {4, 5}) {
        ASSERT_EQ(Add(kind, 0, 1), 0) << kind;
        EXPECT_EQ(iface->m_log_lines[(iface->m_log_count + 9) % 10].person, 1) << kind;
    }
}

TEST_F(ArenaTest, LongNamesAreCutToTheLine)
{
    // A person name filling its field without a terminator, and type names
    // filling theirs: the text stops at the fields and at the line buffer.
    std::memset(GameState().m_pers[0].name, 'N', sizeof GameState().m_pers[0].name);
    std::memset(g_GameRules.characters[2].name_rod, 'R', sizeof g_GameRules.characters[2].name_rod);
    EXPECT_EQ(Add(8, 0, 1), 0);
    std::string line = Newest();
    EXPECT_EQ(line.substr(0, 68), std::string(67, 'N') + " ");
    EXPECT_EQ(line.find("RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR"), std::string::npos);
    EXPECT_LT(line.size(), size_t(kBattleLogTextSize));
}

TEST_F(ArenaTest, SmallAndBigLayout)
{
    Add(9, 0, -1);
    Add(10, 0, -1);
    Add(11, 0, -1);
    auto yOf = [&](int back) { return iface->m_log_lines[(iface->m_log_count + 10 - back) % 10].text->y; };
    EXPECT_FLOAT_EQ(yOf(1), 40.0f);
    EXPECT_FLOAT_EQ(yOf(2), 25.0f);
    EXPECT_FLOAT_EQ(yOf(3), 10.0f);
    EXPECT_FLOAT_EQ(yOf(4), -1000.0f);
    iface->SetBattleLogOffset(0.0f);
    EXPECT_FLOAT_EQ(yOf(1), 145.0f);
    EXPECT_FLOAT_EQ(yOf(10), 10.0f);
}

TEST_F(ArenaTest, ClickOnALineWithoutACreatureIsIgnored)
{
    Add(9, 0, -1);
    BattleLogLine& line = iface->m_log_lines[(iface->m_log_count + 9) % 10];
    iface->SetBattleLogOffset(0.0f);
    const float y = line.text->y + 1.0f;
    LogCapture log;
    EXPECT_FALSE(iface->BattleLogMouseOver(10, int32_t(y), true));
    EXPECT_EQ(line.text->colour.y, 0.0f); // hovered: red
    EXPECT_NE(log.Text().find("Battle log: person 0 has no creature in this arena"), std::string::npos) << log.Text();
    // An empty line keeps its colour.
    BattleLogLine& empty = iface->m_log_lines[(iface->m_log_count + 8) % 10];
    empty.text->colour = vec3_t(0.5f, 0.5f, 0.5f);
    iface->BattleLogMouseOver(10, int32_t(empty.text->y + 1.0f), false);
    EXPECT_EQ(empty.text->colour.x, 0.5f);
}

TEST_F(ArenaTest, PauseStopsAndResumesGameTime)
{
    GameSpeed(1.5f);
    keys[0x19] = 1; // P
    SetKeyBinding(0x19, ACTION_PAUSE);
    Frame();
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(GetGameSpeed(), 0.0f);
    EXPECT_EQ(iface->m_pause_text->visible, 1);
    Frame(); // held: no second toggle
    EXPECT_EQ(g_paused, 1);
    keys[0x19] = 0;
    Frame();
    keys[0x19] = 1;
    Frame();
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(GetGameSpeed(), 1.5f);
    EXPECT_EQ(iface->m_pause_text->visible, 0);
    // Pausing at speed 0 resumes at 1.
    keys[0x19] = 0;
    GameSpeed(0.0f);
    LogCapture log;
    iface->TogglePause();
    iface->TogglePause();
    EXPECT_EQ(GetGameSpeed(), 1.0f);
    EXPECT_NE(log.Text().find("Неверная скорость!!"), std::string::npos) << log.Text(); // echoed as UTF-8
    // Going on after an alert pause lets the next alert pause again.
    iface->TogglePause();
    g_AlertPause = 1;
    iface->TogglePause();
    EXPECT_EQ(g_AlertPause, 0);
}

TEST_F(ArenaTest, ThePauseIsTakenAfterTheOrderButtons)
{
    // A button under the pointer gives its hint; of two, the later in the
    // frame is the one shown. The pause button's hint has the id of
    // "b_button_pause_resume" and the text of the press to come.
    Write("Tooltips.xml", R"(<tooltips>
  <tooltip id="3" length="100" name="b_button_follow" text="follow"/>
  <tooltip id="4" length="100" name="b_button_pause_resume" text="go on"/>
  <tooltip id="5" length="100" name="b_button_pause_stop" text="stop"/>
</tooltips>)");
    ResetTooltipService();
    TooltipPool();
    // A selected fighter: the order buttons answer only with a focus.
    CZCreatureController fighter;
    g_Creatures[0].controller = &fighter;
    g_CreatureCount = 1;
    g_SelectedCreatures[0] = 0;
    g_SelectedCount = 1;
    iface->m_focus_creature = &fighter;
    CZInterfacePlane* follow = HudPlane(Hud().follow_button);
    CZInterfacePlane* pause = HudPlane(Hud().pause_button);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(pause, nullptr);
    const IFPlaneRecord kept = pause->Fields();
    const int32_t mx = int32_t(follow->Fields().origin.x) + 10, my = int32_t(follow->Fields().origin.y) + 10;
    // The pointer over the follow button alone, then over the pause button
    // alone, then over both: the pause button laid over the follow button.
    ArenaOrderInput(*iface, mx, my, false, false, false);
    EXPECT_EQ(iface->m_tooltip_id, 3);
    EXPECT_STREQ(iface->m_tooltip_text, "follow");
    iface->m_tooltip_id = -1;
    iface->m_tooltip_text[0] = 0;
    const int32_t px = int32_t(kept.origin.x) + 10, py = int32_t(kept.origin.y) + 10;
    ArenaOrderInput(*iface, px, py, false, false, false);
    EXPECT_EQ(iface->m_tooltip_id, 4);
    EXPECT_STREQ(iface->m_tooltip_text, "stop");
    pause->Fields().origin = follow->Fields().origin;
    pause->Fields().size = follow->Fields().size;
    ArenaOrderInput(*iface, mx, my, false, false, false);
    EXPECT_EQ(iface->m_tooltip_id, 4);
    EXPECT_STREQ(iface->m_tooltip_text, "stop");

    // The pause key in a frame of the order input toggles once: a single
    // press pauses (a second toggle would undo it).
    pause->Fields() = kept;
    keys[0x19] = 1; // P
    SetKeyBinding(0x19, ACTION_PAUSE);
    ArenaOrderInput(*iface, 512, 300, false, false, false);
    keys[0x19] = 0;
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(iface->m_pause_text->visible, 1);
    ArenaOrderInput(*iface, px, py, false, false, false);
    EXPECT_EQ(iface->m_tooltip_id, 4);
    EXPECT_STREQ(iface->m_tooltip_text, "go on");
    iface->TogglePause();
    g_Creatures[0].controller = nullptr;
    g_CreatureCount = 0;
    g_SelectedCount = 0;
}

TEST_F(ArenaTest, TheEscapeMenuOpensOnce)
{
    SetKeyBinding(0x01, ACTION_CANCEL);
    keys[0x01] = 1;
    Frame();
    EXPECT_EQ(Count("escape_menu"), 1);
    keys[0x01] = 0;
    Frame();
    keys[0x01] = 1;
    LogCapture log;
    Frame();
    EXPECT_EQ(Count("escape_menu"), 1);
    EXPECT_NE(log.Text().find("menu->name = escape_menu"), std::string::npos) << log.Text();
    keys[0x01] = 0;
}

TEST_F(ArenaTest, TheLogButtonSwitchesTheBackgroundBothWays)
{
    EXPECT_EQ(Count("log_fon_small"), 1);
    CZGameObject* down = ResolveGameObject(iface->m_log_button_down);
    ASSERT_NE(down, nullptr);
    Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(down)));
    Deliver(); // the deletions
    EXPECT_EQ(Count("log_fon_small"), 0);
    EXPECT_EQ(Count("log_fon_big"), 1);
    EXPECT_EQ(iface->m_log_offset, 0.0f);
    EXPECT_EQ(iface->m_log_button_down, kNullHandle);
    CZGameObject* up = ResolveGameObject(iface->m_log_button_up);
    ASSERT_NE(up, nullptr);
    Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(up)));
    Deliver();
    EXPECT_EQ(Count("log_fon_small"), 1);
    EXPECT_EQ(Count("log_fon_big"), 0);
    EXPECT_EQ(iface->m_log_offset, kSmallLogOffset);
    // A command from an unknown sender changes nothing.
    Send(iface_obj, EM_COMMAND, 2, 12345);
    EXPECT_EQ(Count("log_fon_small"), 1);
}

TEST_F(ArenaTest, TheMenuButtonOpensTheEscapeMenu)
{
    CZGameObject* menu = ResolveGameObject(iface->m_menu_button);
    ASSERT_NE(menu, nullptr);
    Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(menu)));
    EXPECT_EQ(Count("escape_menu"), 1);
}

TEST_F(ArenaTest, AnEmptyBattleKeepsAnsweringInput)
{
    g_GameTime = 5000;
    SetKeyBinding(0x19, ACTION_PAUSE);
    keys[0x19] = 1;
    {
        LogCapture quiet;
        Frame();
        EXPECT_EQ(quiet.Text().find("Arena end:"), std::string::npos) << quiet.Text();
    }
    EXPECT_EQ(iface->m_end_time, 0);
    EXPECT_EQ(g_paused, 1);
    keys[0x19] = 0;
    // With creatures the end check runs: no fighter of the player is left.
    g_CreatureCount = 1;
    LogCapture log;
    Frame();
    EXPECT_EQ(iface->m_end_time, 5000);
    EXPECT_NE(log.Text().find("Arena end: escaped at 5000 ms"), std::string::npos) << log.Text();
    EXPECT_EQ(g_paused, 0); // a decided battle goes on by itself
    g_CreatureCount = 0;
}

TEST_F(ArenaTest, OutsideTheArenaOnlyTheStarsAndTooltipAreHandled)
{
    GameState().SetActiveState(1);
    SetKeyBinding(0x19, ACTION_PAUSE);
    keys[0x19] = 1;
    const int32_t queued = scene.QueuedCount();
    Frame();
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(scene.QueuedCount(), queued + 1); // the next EM_TIME
    keys[0x19] = 0;
    GameState().SetActiveState(2);
}

TEST_F(ArenaTest, FixedTablesRefuseIndicesPastTheirSizes)
{
    LogCapture log;
    EXPECT_NE(CreatureBarsAt(127), nullptr);
    EXPECT_EQ(CreatureBarsAt(128), nullptr);
    EXPECT_EQ(CreatureBarsAt(-1), nullptr);
    EXPECT_EQ(CrystalAt(32), kNullHandle);
    EXPECT_NE(CrystalAt(31), kNullHandle);
    iface->m_frame_prev_count = 0;
    for (int i = 0; i < kFramePrevCapacity; ++i)
        EXPECT_TRUE(iface->AddFramePrev(i));
    EXPECT_FALSE(iface->AddFramePrev(64));
    EXPECT_EQ(iface->m_frame_prev_count, kFramePrevCapacity);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Arena interface: bars index 128 out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("Arena interface: crystals index 32 out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("Arena interface: previous-frame index 64 out of range"), std::string::npos) << text;
}

TEST_F(ArenaTest, TheHudIsBuiltOnCreate)
{
    EXPECT_EQ(g_arena_interface, iface);
    CZInterfacePlane* pause = HudPlane(Hud().pause_button);
    ASSERT_NE(pause, nullptr);
    EXPECT_FLOAT_EQ(pause->Fields().origin.x, 950.0f);
    EXPECT_FLOAT_EQ(pause->Fields().uvorigin.x, 0.43457f);
    ASSERT_NE(HudPlane(Hud().life_frame), nullptr);
    // The first frame found no focus fighter: the bar frame has no height.
    EXPECT_FLOAT_EQ(HudPlane(Hud().life_frame)->Fields().size.y, 0.0f);
    ASSERT_NE(HudPlane(CreatureBarsAt(5)->flash), nullptr);
    EXPECT_EQ(HudPlane(CreatureBarsAt(5)->flash)->Fields().transparency, 0.0f);
    EXPECT_EQ(iface->m_log_count, 10); // ten empty lines
    EXPECT_EQ(iface->m_pause_text->visible, 0);
}

TEST_F(ArenaTest, HelpOpensTheStorysLessonOnItsPress)
{
    // The story's lesson is no lesson of the table: HELP asks for it as an
    // ad hoc lesson with its name as the text.
    char* asked = Lessons().records[kAdHocLesson].text;
    SetKeyBinding(0x3B, ACTION_MENU);
    // Without a lesson of the story HELP asks for nothing.
    asked[0] = 0;
    keys[0x3B] = 1;
    Frame();
    keys[0x3B] = 0;
    Frame();
    EXPECT_STREQ(asked, "");

    iface->m_story_lesson = "The story's help";
    keys[0x3B] = 1;
    Frame();
    EXPECT_STREQ(asked, "The story's help");
    asked[0] = 0;
    prevkeys[0x3B] = 1; // the input poll's previous frame
    Frame();            // held: not again
    keys[0x3B] = 0;
    Frame();
    EXPECT_STREQ(asked, "");
    iface->m_story_lesson.clear();
}

TEST_F(ArenaTest, TheLeaveDialogLetsTheSelectedFightersGoUnlessForbidden)
{
    Pool("pers_escape_fone", nullptr, 1, 0);
    Pool("pers_escape_ok_button", "_guiButton", 4, 0);
    Pool("pers_escape_cancel_button", "_guiButton", 4, 0);
    CZArenaState* arena = ArenaState();
    ASSERT_NE(arena, nullptr);
    // The selected fighter is creature 2; its controller hears the answer.
    CZCreatureController leaver;
    g_Creatures[2].controller = &leaver;
    g_SelectedCreatures[0] = 2;
    g_SelectedCount = 1;
    // Opens the dialog, reads its question and presses OK.
    auto askAndAccept = [&]() -> std::string {
        LogCapture log;
        g_leave_request = 1;
        Frame();
        Deliver();
        EXPECT_EQ(GameState().GetActiveState(), 6);
        CZGameObject* ok = ResolveGameObject(iface->m_escape_ok_button);
        EXPECT_NE(ok, nullptr);
        g_CreatureCount = 3; // for the answer only: no end check in the frames
        if (ok)
            Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(ok)));
        g_CreatureCount = 0;
        EXPECT_EQ(g_leave_request, 0);
        EXPECT_EQ(GameState().GetActiveState(), 2);
        Frame(); // the dialog closes
        Deliver();
        return log.Text();
    };

    // A new arena may be left.
    std::string text = askAndAccept();
    EXPECT_NE(text.find("Leave dialog: Уйти с арены?"), std::string::npos) << text;
    EXPECT_EQ(leaver.m_leaving, 1);

    // A negative permission forbids it: OK clears the leaving flags.
    arena->m_leave_permission[1] = -1;
    text = askAndAccept();
    EXPECT_NE(text.find("Leave dialog: Уйти нельзя!"), std::string::npos) << text;
    EXPECT_EQ(leaver.m_leaving, 0);

    arena->m_leave_permission[1] = 0;
    g_Creatures[2].controller = nullptr;
    g_SelectedCount = 0;
}

// The pause caption shows exactly while the game is paused: also while the
// leave dialog asks its question (the dialog is drawn over it), and after
// the dialog closes with the battle still paused; a dialog opened in a
// running battle shows none.
TEST_F(ArenaTest, ThePauseCaptionShowsExactlyWhileTheGameIsPaused)
{
    Pool("pers_escape_fone", nullptr, 1, 0);
    Pool("pers_escape_ok_button", "_guiButton", 4, 0);
    Pool("pers_escape_cancel_button", "_guiButton", 4, 0);
    SetKeyBinding(0x19, ACTION_PAUSE);
    const auto pressPause = [&] {
        keys[0x19] = 1; // P
        Frame();
        keys[0x19] = 0;
        Frame();
    };
    const auto cancelDialog = [&] {
        CZGameObject* cancel = ResolveGameObject(iface->m_escape_cancel_button);
        ASSERT_NE(cancel, nullptr);
        Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(cancel)));
        Frame(); // the dialog closes
        Deliver();
        EXPECT_EQ(iface->m_escape_text, nullptr);
    };
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        if (paused)
            pressPause();
        ASSERT_EQ(g_paused, paused ? 1 : 0);
        EXPECT_EQ(iface->m_pause_text->visible, g_paused);

        g_leave_request = 1;
        Frame();
        Deliver();
        ASSERT_NE(iface->m_escape_text, nullptr);
        EXPECT_EQ(iface->m_escape_text->visible, 1);
        EXPECT_EQ(iface->m_pause_text->visible, g_paused);
        Frame(); // the dialog stays open
        EXPECT_EQ(iface->m_pause_text->visible, g_paused);

        cancelDialog();
        EXPECT_EQ(g_paused, paused ? 1 : 0);
        EXPECT_EQ(iface->m_pause_text->visible, g_paused);
        if (paused) {
            pressPause();
            EXPECT_EQ(g_paused, 0);
            EXPECT_EQ(iface->m_pause_text->visible, 0);
        }
    }
}

namespace {

// The leave dialog's background as a level file has it: bone 0's position,
// the plane's origin in the bone's space and its size.
struct EscapeBackLayout {
    vec3_t bone, origin, size;
};

const char* const kArenaLevels[] = {"start_level_arena.xml", "level_01_savan.xml", "level_02_hvoyniy.xml",
                                    "level_03_list.xml",     "level_04_lug.xml",   "level_05_boloto.xml",
                                    "level_06_smesh.xml",    "level_07_hills.xml", "level_08_desert.xml",
                                    "level_09_mount.xml",    "level_10_cave.xml"};

std::string ReadLevel(const std::string& file)
{
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The z of an object's bone 0 in a level file; false without the object.
bool ReadBoneZ(const std::string& all, const std::string& name, float& z)
{
    const size_t from = all.find("<object name=\"" + name + "\"");
    if (from == std::string::npos)
        return false;
    const std::string object = all.substr(from, all.find("</object>", from) - from);
    const std::regex bone("<bone [^>]*>\\s*<position x=\"[-0-9.]+\" y=\"[-0-9.]+\" z=\"([-0-9.]+)\"");
    std::smatch b;
    if (!std::regex_search(object, b, bone))
        return false;
    z = std::stof(b[1]);
    return true;
}

bool ReadEscapeBack(const std::string& file, EscapeBackLayout& out)
{
    const std::string all = ReadLevel(file);
    const size_t from = all.find("<object name=\"pers_escape_fone\"");
    if (from == std::string::npos)
        return false;
    const std::string object = all.substr(from, all.find("</object>", from) - from);
    const std::string num = "\"([-0-9.]+)\"";
    const std::regex bone("<bone [^>]*>\\s*<position x=" + num + " y=" + num + " z=" + num);
    const std::regex plane("<interface_plane [^>]*>\\s*<position x=" + num + " y=" + num + " z=" + num +
                           "/>\\s*<size x=" + num + " y=" + num);
    std::smatch b, p;
    if (!std::regex_search(object, b, bone) || !std::regex_search(object, p, plane))
        return false;
    out.bone = vec3_t(std::stof(b[1]), std::stof(b[2]), std::stof(b[3]));
    out.origin = vec3_t(std::stof(p[1]), std::stof(p[2]), std::stof(p[3]));
    out.size = vec3_t(std::stof(p[4]), std::stof(p[5]), 0.0f);
    return true;
}

} // namespace

TEST_F(ArenaTest, TheLeaveQuestionSitsOnItsBackgroundInEveryArenaLevel)
{
    CZGameObject* back = Pool("pers_escape_fone", nullptr, 0, 0);
    auto* plane = new CZInterfacePlane(back);
    plane->Fields().uvsize = vec3_t(1, 1, 0);
    back->Attach(plane);
    Pool("pers_escape_ok_button", "_guiButton", 4, 0);
    Pool("pers_escape_cancel_button", "_guiButton", 4, 0);
    for (const char* file : kArenaLevels) {
        SCOPED_TRACE(file);
        EscapeBackLayout layout;
        ASSERT_TRUE(ReadEscapeBack(file, layout));
        back->bones[0].position = layout.bone;
        plane->Fields().origin = layout.origin;
        plane->Fields().size = layout.size;

        g_leave_request = 1;
        Frame();
        Deliver();
        CZTextWindow* question = iface->m_escape_text;
        ASSERT_NE(question, nullptr);
        auto* shown = dynamic_cast<CZGameObject*>(question->parent);
        ASSERT_NE(shown, nullptr);
        auto* shownPlane = dynamic_cast<CZInterfacePlane*>(shown->GetChild());
        ASSERT_NE(shownPlane, nullptr);
        // The question is drawn in the background's bone space, as is the
        // plane: its start lies on the plane.
        const vec3_t at = shown->bones[0].position;
        const float qx = at.x + question->x, qy = at.y + question->y;
        const float left = at.x + shownPlane->Fields().origin.x, top = at.y + shownPlane->Fields().origin.y;
        EXPECT_GE(qx, left);
        EXPECT_LT(qx, left + shownPlane->Fields().size.x);
        EXPECT_GE(qy, top);
        EXPECT_LT(qy, top + shownPlane->Fields().size.y);

        CZGameObject* cancel = ResolveGameObject(iface->m_escape_cancel_button);
        ASSERT_NE(cancel, nullptr);
        Send(iface_obj, EM_COMMAND, 2, int32_t(ScriptValueOf(cancel)));
        Frame(); // the dialog closes
        Deliver();
        EXPECT_EQ(iface->m_escape_text, nullptr);
    }
}

// The interface pass draws an object of a smaller z later, over the others:
// the leave dialog's buttons stand over its background in every arena
// level, so that their answers read ("Да" and "Нет" under a background of
// 0.95 alpha were dark on dark).
TEST(LeaveDialogData, TheButtonsStandOverTheBackgroundInEveryArenaLevel)
{
    for (const char* file : kArenaLevels) {
        SCOPED_TRACE(file);
        const std::string all = ReadLevel(file);
        float back = 0.0f, ok = 0.0f, cancel = 0.0f;
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_fone", back));
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_ok_button", ok));
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_cancel_button", cancel));
        EXPECT_LT(ok, back);
        EXPECT_LT(cancel, back);
    }
}

// The pause caption belongs to the arena interface's object and shows while
// the game is paused, on the line where the leave dialog asks its question:
// the dialog, background and buttons, stands over that object in every arena
// level, so that the question reads whole in a paused battle.
TEST(LeaveDialogData, TheDialogStandsOverTheArenaInterfaceInEveryArenaLevel)
{
    for (const char* file : kArenaLevels) {
        SCOPED_TRACE(file);
        const std::string all = ReadLevel(file);
        float iface = 0.0f, back = 0.0f, ok = 0.0f, cancel = 0.0f;
        ASSERT_TRUE(ReadBoneZ(all, "arena_interface", iface));
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_fone", back));
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_ok_button", ok));
        ASSERT_TRUE(ReadBoneZ(all, "pers_escape_cancel_button", cancel));
        EXPECT_LT(back, iface);
        EXPECT_LT(ok, iface);
        EXPECT_LT(cancel, iface);
    }
}
