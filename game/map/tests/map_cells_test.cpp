/*
 * Tests the global map's strip of cell portraits, the map's click and hover handlers, the
 * person-list helpers, the cell information text and the campaign's outcome and titles.
 * MapScreenTest is both the elements' headless scene and a MapWorld, so persons, cell levels and
 * owners are set directly. SetUp saves the world, clears the shared strip and the key arrays,
 * pools the objects the strip and clicks look up by name, adds a "Ground_Map" controller and
 * points every host field at a fixture member. Tests then call ShowCellPersons,
 * HandleCellStripCommand or the Map*Click/MapMouseOver handlers through the host and read back the
 * strip, those members and the scene's queued messages. TearDown clears the strip before Restore,
 * so no handle from this scene reaches the next test.
 */
#include "core/console.h"
#include "core/cp1251.h"
#include "core/keys.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "game/map/campaign_outcome.h"
#include "game/map/map_cells.h"
#include "game/map/map_strips.h"
#include "game/map/tests/map_test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using elements_test::LogCapture;

// Because the host's pointers aim at members of this fixture, whatever a handler writes through
// the host is read back from those members after the call.
class MapScreenTest : public elements_test::ElementsTest, public MapWorld {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // Save comes before any change, so that Restore in TearDown puts back everything the test
        // alters.
        Save();
        MapCellStrip() = CellStrip();
        // The key arrays are global: zeroing both keeps a press or release from an earlier test
        // out of the handlers; the hover test sets its own prevkeys entry.
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        // The pool holds five photo frames, two arrows, one fotorobot face per sex and the equip
        // object, which the map's handlers find by name.
        for (int i = 1; i <= 5; ++i)
            Pool(("fotoplane" + std::to_string(i)).c_str());
        Pool("l_arrow");
        Pool("r_arrow");
        Face("fotorobot_male");
        Face("fotorobot_female");
        Pool("equip");
        // Strip widgets report to this object's handle, and Click sends its commands from it.
        controller = new CZGameObject;
        controller->SetName("Ground_Map");
        controller->SetBoneCount(1);
        scene.Add(controller, ADD_STATIC);
        // Each handler result lands in a fixture field: marker, totem, equip, the two flags,
        // lastClick and the highlight pair.
        host.owner = controller;
        host.hoverMarker = &marker;
        host.totem = &totem;
        host.equip = &equip;
        host.personInfoFlag = &personInfo;
        host.mapHoverFlag = &mapHover;
        host.lastClick = &lastClick;
        host.stripShown = &stripShown;
        host.highlightKind = &highlightKind;
        host.highlightedRow = &highlightedRow;
        // (12, 9) is the selected cell and also the cell Stay fills by default, so
        // ShowCellPersons(12, 9) finds those persons.
        GameState().m_sel_x = 12;
        GameState().m_sel_y = 9;
        // With m_showenemy 0, a left click on another tribe's cell builds no strip.
        ShowEnemy(0);
    }
    void TearDown() override
    {
        MapCellStrip() = CellStrip();
        Restore();
        ElementsTest::TearDown();
    }
    // A one-bone pool object with bone 0 at `at`; the raw pointer is returned so Face can attach a
    // fotorobot to it.
    CZGameObject* Pool(const char* name, vec3_t at = vec3_t(0, 0, 5))
    {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        o->bones[0].position = at;
        scene.Add(o, ADD_POOL);
        return o;
    }
    void Face(const char* name)
    {
        CZGameObject* o = Pool(name);
        o->Attach(new CZFotorobot(o));
    }
    static void ShowEnemy(float v)
    {
        // The variable is created if it is missing, so the value can be set even when nothing
        // registered it first.
        CZConsoleVar* var = g_Console.FindVar("m_showenemy");
        if (!var)
            var = g_Console.AddFloatVar("m_showenemy", 0.0f, "");
        var->value = v;
    }
    // n persons of the player staying in the selected cell.
    void Stay(int32_t n, int32_t x = 12, int32_t y = 9)
    {
        for (int32_t i = 0; i < n; ++i)
            Person(2, 0, x, y);
    }
    static vec3_t At(handle_t h)
    {
        // (-1, -1, -1) is returned for a handle that no longer resolves; no expected position
        // equals it.
        vec3_t p(-1, -1, -1);
        if (CZGameObject* o = ResolveGameObject(h))
            o->GetBonePosition(0, p);
        return p;
    }
    // A click (EM_COMMAND 2) of a widget of the strip.
    bool Click(handle_t widget)
    {
        // lparam 2 marks a click and rparam carries the widget's handle; the result tells whether
        // the strip claimed the widget.
        message m = MakeMessage(controller->Handle(), EM_COMMAND, 2, int32_t(widget));
        return HandleCellStripCommand(host, m);
    }
    // The last enable flag posted to a widget (-1 none).
    int32_t LastEnable(handle_t widget)
    {
        int32_t flag = -1;
        // Every queued message is scanned and the last one with lparam 17 for the widget wins, so
        // a later enable or disable overrides an earlier one.
        for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
            const message m = scene.QueuedAt(i);
            if (m.p_target == widget && m.message_id == EM_COMMAND && m.lparam == 17)
                flag = m.rparam;
        }
        return flag;
    }

    CZGameObject* controller = nullptr;
    MapCellsHost host;
    handle_t marker = kNullHandle, totem = kNullHandle, equip = kNullHandle;
    // stripShown starts at 1, so a handler that hides the strip is seen when it drops to 0.
    uint8_t personInfo = 0, mapHover = 0, stripShown = 1;
    // (-1, -1) means no click recorded yet.
    MapCell lastClick{-1, -1};
    // -1 in both means nothing highlighted.
    int32_t highlightKind = -1, highlightedRow = -1;
};

} // namespace

TEST_F(MapScreenTest, NinePersonsShowEightPortraitsCentredWithBothArrows)
{
    Stay(9);
    ShowCellPersons(12, 9, controller);
    const CellStrip& s = MapCellStrip();
    EXPECT_EQ(s.count, 9);
    EXPECT_EQ(s.shown, 8);
    // With eight frames the strip starts at x 128, and each frame is 96 wide: frame i sits at 128
    // + 96i, e.g. frame 7 at 800.
    EXPECT_EQ(CellStripLeft(8), 128);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(At(s.buttons[i]).x, 128.0f + 96.0f * i);
        EXPECT_FLOAT_EQ(At(s.buttons[i]).y, 668.0f);
        // A face sits 7 + 4 right of its frame and 6 lower: frame 0's face is at (139, 674).
        EXPECT_FLOAT_EQ(At(s.faces[i]).x, 128.0f + 7.0f + 96.0f * i + 4.0f);
        EXPECT_FLOAT_EQ(At(s.faces[i]).y, 674.0f);
        CZGameObject* face = ResolveGameObject(s.faces[i]);
        ASSERT_NE(face, nullptr);
        auto* fr = static_cast<CZFotorobot*>(face->GetChild());
        EXPECT_FLOAT_EQ(fr->Fields().size.x, 75.0f);
        EXPECT_EQ(fr->face_code[0], GameState().m_pers[s.persons[i]].face_codes[0]);
    }
    // The left arrow is one frame width before the first frame (128 - 96 = 32), and the right
    // arrow is just past the eighth (128 + 672 + 96 = 896).
    EXPECT_FLOAT_EQ(At(s.left).x, 32.0f);
    EXPECT_FLOAT_EQ(At(s.right).x, 128.0f + 7 * 96.0f + 96.0f);
    // Every frame and arrow reports to the controller.
    int32_t owned = 0;
    for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
        const message m = scene.QueuedAt(i);
        if (m.message_id == EM_COMMAND && m.lparam == 1 && m.rparam == int32_t(controller->Handle()))
            ++owned;
    }
    // Eight frames plus two arrows make 10 messages with lparam 1 carrying the controller's
    // handle.
    EXPECT_EQ(owned, 10);
}

TEST_F(MapScreenTest, EightPersonsHaveNoArrowsAndAnEmptyCellNoStrip)
{
    // Eight persons fill the strip exactly, so neither arrow is made.
    Stay(8);
    ShowCellPersons(12, 9, controller);
    EXPECT_EQ(MapCellStrip().shown, 8);
    EXPECT_EQ(MapCellStrip().left, kNullHandle);
    EXPECT_EQ(MapCellStrip().right, kNullHandle);

    GameState().m_sel_x = 3;
    // Showing an empty cell leaves count 0 and removes every earlier button, so none of their
    // handles resolves.
    ShowCellPersons(3, 9, controller);
    EXPECT_EQ(MapCellStrip().count, 0);
    for (handle_t h : MapCellStrip().buttons)
        EXPECT_EQ(ResolveGameObject(h), nullptr);
}

TEST_F(MapScreenTest, PersonListsByMode)
{
    // a and b stand in the selected cell (12, 9), and c stands elsewhere; pool has no cell, and
    // chosen has only a y of 0.
    const int32_t a = Person(2, 0, 12, 9), b = Person(6, 0, 12, 9), c = Person(0, 3, 2, 8);
    const int32_t pool = Person(2, -1, -1, -1), chosen = Person(2, -1, -1, 0);
    GameState().m_pers[b].map_state = 1; // travelling: not listed in the cell
    int32_t list[32];
    std::fill(std::begin(list), std::end(list), -1);
    // The fourth argument picks the list: 0 gives the cell without travelling b, 2 gives chosen, 3
    // gives two entries with b second; with the third argument 1, pool comes second of two.
    EXPECT_EQ(CollectPersons(list, 32, 0, 0), 1);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(CountPersonsInCell(12, 9), 1);
    EXPECT_EQ(CollectPersons(list, 32, 1, 1), 2);
    EXPECT_EQ(list[1], pool);
    EXPECT_EQ(CollectPersons(list, 32, 0, 2), 1);
    EXPECT_EQ(list[0], chosen);
    EXPECT_EQ(CollectPersons(list, 32, 0, 3), 2);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(CountHirePool(), 1);
    (void)c;

    int32_t entries[4] = {5, 6, 7, 8};
    // Later entries shift down one and the freed last slot gets -1: {5, 6, 7, 8} without index 1
    // becomes {5, 7, 8, -1}.
    RemoveListEntry(entries, 4, 1);
    EXPECT_EQ(entries[1], 7);
    EXPECT_EQ(entries[3], -1);
    RemoveListEntry(entries, 4, 9); // out of range: nothing
    EXPECT_EQ(entries[2], 8);
    WeaponItem items[2];
    items[0].Reset();
    items[1].Reset();
    items[1].type = 4;
    // The same shift applies to items: the type-4 item moves to slot 0 and the last slot ends with
    // type and price -1.
    RemoveItemEntry(items, 2, 0);
    EXPECT_EQ(items[0].type, 4);
    EXPECT_EQ(items[1].type, -1);
    EXPECT_EQ(items[1].price[3], -1);
}

TEST_F(MapScreenTest, PhotoButtonsFormAParty)
{
    Stay(3);
    ShowCellPersons(12, 9, controller);
    CellStrip& s = MapCellStrip();
    CZPartyList& parties = GameState().m_parties;
    // A click on frame 1 highlights row 1 of kind 0, selects that frame's person and opens a
    // current party holding only that person.
    ASSERT_TRUE(Click(s.buttons[1]));
    EXPECT_EQ(highlightedRow, 1);
    EXPECT_EQ(highlightKind, 0);
    EXPECT_EQ(GameState().m_sel_pers, s.persons[1]);
    ASSERT_TRUE(HasCurrentParty(parties));
    const CZParty& p = parties.parties[parties.m_current_party];
    EXPECT_EQ(p.member_count, 1);
    EXPECT_EQ(p.members[0], s.persons[1]);
    // A second frame adds its person to the same party instead of starting a new one.
    ASSERT_TRUE(Click(s.buttons[2]));
    EXPECT_EQ(p.member_count, 2);
    ASSERT_TRUE(Click(s.buttons[1])); // deselected: out of the party
    EXPECT_EQ(p.member_count, 1);
    EXPECT_EQ(p.members[0], s.persons[2]);
    ASSERT_TRUE(Click(s.buttons[2])); // the last one out cancels the party
    EXPECT_FALSE(HasCurrentParty(parties));
    EXPECT_FALSE(Click(controller->Handle())); // not a widget of the strip
}

TEST_F(MapScreenTest, StripArrowsScrollWithinTheList)
{
    // With ten persons and eight frames, the offset can range from 0 to 2.
    Stay(10);
    ShowCellPersons(12, 9, controller);
    CellStrip& s = MapCellStrip();
    const handle_t left = s.left, right = s.right;
    const int32_t first = s.persons[0];
    // The highlight is set by hand to row 3; a right step moves it to row 2, so it stays on the
    // same person as the list shifts.
    highlightKind = 0;
    highlightedRow = 3;
    ASSERT_TRUE(Click(right));
    EXPECT_EQ(s.offset, 1);
    EXPECT_EQ(highlightedRow, 2);
    EXPECT_EQ(LastEnable(left), 1);
    // The right arrow has no enable message queued yet, so LastEnable reports -1.
    EXPECT_EQ(LastEnable(right), -1);
    ASSERT_TRUE(Click(right)); // offset 1 >= 10 - 9: disabled, but steps on
    EXPECT_EQ(s.offset, 2);
    EXPECT_EQ(LastEnable(right), 0);
    ASSERT_TRUE(Click(right)); // at count - n: stays
    EXPECT_EQ(s.offset, 2);
    // The faces follow the offset.
    CZGameObject* face = ResolveGameObject(s.faces[0]);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(static_cast<CZFotorobot*>(face->GetChild())->face_code[0],
              GameState().m_pers[s.persons[2]].face_codes[0]);
    // Two left steps bring the offset back to 0, where the left arrow is disabled; a third step
    // changes nothing and the first person is in front again.
    ASSERT_TRUE(Click(left));
    ASSERT_TRUE(Click(left));
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(LastEnable(left), 0);
    ASSERT_TRUE(Click(left));
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.persons[0], first);
}

TEST_F(MapScreenTest, RightClickSendsTheCurrentPartyAndMarksTheEmptiedCell)
{
    GameState().m_sel_x = 5;
    GameState().m_sel_y = 3;
    // A cell's entry is x * 16 + y, so (5, 3) is entry 83 and (3, 5) is entry 53.
    g_CellOwners[5 * 16 + 3].owner = 0;
    g_CellOwners[5 * 16 + 3].equipment = 0;
    // A party on its way through cell (3, 5): the owners' recount leaves
    // that cell without its equipment flag.
    GameState().m_pers[Person(2, 0, 3, 5)].map_state = 1;
    const int32_t a = Person(2, 0, 5, 3);
    ShowCellPersons(5, 3, controller);
    ASSERT_TRUE(Click(MapCellStrip().buttons[0]));
    // A mark no recount leaves: it shows whether the owners were counted.
    g_CellOwners[0].owner = 99;
    // owners() returns 1 once a recount has overwritten the mark in entry 0.
    const auto owners = [] { return g_CellOwners[0].owner == 99 ? 0 : 1; };

    // The selected cell and an impassable one change nothing.
    MapRightClick(host, 5, 3);
    SetLevel(9, 3, 7);
    MapRightClick(host, 9, 3);
    EXPECT_TRUE(HasCurrentParty(GameState().m_parties));
    EXPECT_EQ(owners(), 0);

    LogCapture log;
    MapRightClick(host, 7, 3);
    const std::string text = log.Text();
    EXPECT_FALSE(HasCurrentParty(GameState().m_parties));
    // After the move the party is no longer current, its member is travelling, the selection and
    // the strip's highlight are cleared, and the strip empties because the cell holds nobody
    // staying.
    EXPECT_EQ(GameState().m_parties.parties[0].moving, 1);
    EXPECT_EQ(GameState().m_pers[a].map_state, 1);
    EXPECT_EQ(GameState().m_sel_pers, -1);
    EXPECT_EQ(MapCellStrip().selected[0], 0);
    EXPECT_EQ(owners(), 1);
    EXPECT_EQ(MapCellStrip().count, 0);
    // The flag lands on the entry every reader uses (x x 16 + y).
    EXPECT_EQ(g_CellOwners[5 * 16 + 3].equipment, 1);
    EXPECT_EQ(g_CellOwners[3 * 16 + 5].equipment, 0);
    EXPECT_NE(text.find("Cell (5, 3) left empty: its equipment flag set (entry 83)"), std::string::npos);
}

TEST_F(MapScreenTest, LeftClickSelectsTheCellAndKeepsTheEquipButton)
{
    totem = HandleOf(scene.CloneObject("equip", ADD_DYNAMIC)); // any object stands in for the totem
    g_CellOwners[4 * 16 + 9].owner = 0;
    g_CellOwners[4 * 16 + 9].equipment = 1;
    // An owned cell with equipment flag 1 and a fish population of 1000; after the click the
    // cell's fish reads 9.5.
    GameState().CellResources(4, 9)->fish_population = 1000;
    MapLeftClick(host, 4, 9, 0.0f);
    EXPECT_EQ(lastClick.x, 4);
    EXPECT_FLOAT_EQ(GameState().CellResources(4, 9)->fish, 9.5f);
    ASSERT_NE(ResolveGameObject(equip), nullptr);
    EXPECT_EQ(GameState().m_sel_x, 4);
    EXPECT_EQ(GameState().m_sel_y, 9);
    // The left click hides the strip and places the totem 100 beyond the cell centre in y.
    EXPECT_EQ(stripShown, 0);
    EXPECT_FLOAT_EQ(At(totem).y, MapCellCentre(4, 9).y + 100.0f);

    // A cell of another tribe: the button goes; with m_showenemy 0 no strip.
    g_CellOwners[5 * 16 + 9].owner = 2;
    Stay(2, 5, 9);
    MapLeftClick(host, 5, 9, 0.0f);
    // The messages are dispatched so that the removal of the equip button has run before the
    // check.
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(equip), nullptr);
    EXPECT_EQ(MapCellStrip().count, 0);
    // With m_showenemy 1 the strip shows that cell's persons.
    ShowEnemy(1);
    // (4, 9) is clicked first so that (5, 9) is clicked while it is not already selected.
    MapLeftClick(host, 4, 9, 0.0f);
    MapLeftClick(host, 5, 9, 0.0f);
    EXPECT_EQ(MapCellStrip().count, 2);
    EXPECT_EQ(MapCellStrip().shown, 2);

    // An impassable cell only shows its text.
    SetLevel(6, 6, 7);
    MapLeftClick(host, 6, 6, 0.0f);
    // The selection stays on (5, 9), but lastClick still records the impassable cell.
    EXPECT_EQ(GameState().m_sel_x, 5);
    EXPECT_EQ(lastClick.x, 6);
}

TEST_F(MapScreenTest, MouseOverTheMapFollowsButtonReleases)
{
    prevkeys[0xF0] = 1; // the left button released
    const vec3_t c = MapCellCentre(3, 4);
    // A point 10 off the centre of (3, 4) in each axis still maps to that cell.
    MapMouseOver(host, c.x + 10.0f, c.y - 10.0f, 0.0f);
    EXPECT_EQ(personInfo, 1);
    EXPECT_EQ(mapHover, 1);
    EXPECT_EQ(lastClick.x, 3);
    EXPECT_EQ(lastClick.y, 4);
    // Outside the map's bounds nothing happens.
    lastClick = MapCell{-1, -1};
    personInfo = 0;
    MapMouseOver(host, 3300.0f, 0.0f, 0.0f);
    EXPECT_EQ(personInfo, 0);
    EXPECT_EQ(lastClick.x, -1);
}

TEST_F(MapScreenTest, CellInformationText)
{
    strcpy(g_GameRules.arenas[0].name, "Plain");
    CharacterType saved = g_GameRules.characters[2];
    // Type 2 is the type Stay gives its persons, so these rates set each person's catch.
    g_GameRules.characters[2].fish_gathering = 10.0f;
    g_GameRules.characters[2].meat_gathering = 1.0f;
    g_GameRules.characters[2].berry_gathering = 0.0f;
    g_GameRules.characters[2].root_gathering = 0.5f;
    ItemStore* cell = GameState().CellResources(12, 9);
    cell->fish_population = 400;
    cell->meat_population = 300;
    cell->berry_population = 200;
    cell->root_population = 100;
    cell->fish = 3.0f;  // 30 per person, capped at 25
    cell->meat = 2.9f;  // 2 per person
    cell->roots = 7.0f; // 3 per person
    Stay(2);
    // Two persons, fish capped at 25 each, give 50; meat at 2 each gives 4; roots at 3 each give
    // 6.
    EXPECT_EQ(ExpectedCatch(12, 9, 0), 50);
    EXPECT_EQ(ExpectedCatch(12, 9, 1), 4);
    EXPECT_EQ(ExpectedCatch(12, 9, 3), 6);

    // Unknown cell: the name alone.
    EXPECT_EQ(CellInfoText(12, 9), "Plain");
    // Once the cell is visited and owned by the player and dolmen 0 is set, the resources, the
    // catch and the cave line follow the name.
    g_CellOwners[12 * 16 + 9].visited = 1;
    g_CellOwners[12 * 16 + 9].owner = 0;
    GameState().m_dolmens[0] = 1;
    const std::string own = CellInfoText(12, 9);
    EXPECT_EQ(own, std::string("Plain") +
                       Ru("\n Рыба(400)\n Мясо(300)\n Ягоды(200)\n Коренья(100)\n\n Добыча\n Рыба(50)\n Мясо(4)\n "
                          "Ягоды(0)\n Коренья(6)\n\n Пещера племени оленя"));
    // Under another owner the catch lines go, and event 0, which the cell points at, adds its
    // text.
    g_CellOwners[12 * 16 + 9].owner = 1;
    GameState().m_dolmens[0] = 0;
    GameState().m_event_count = 1;
    GameState().m_events[0].Construct();
    strcpy(GameState().m_events[0].text, "Wolves!");
    GameState().m_cell_events[12 * 16 + 9] = 0;
    EXPECT_EQ(CellInfoText(12, 9),
              std::string("Plain") + Ru("\n Рыба(400)\n Мясо(300)\n Ягоды(200)\n Коренья(100)\n") + "\nWolves!");
    // The character type is restored by hand because these rules are global.
    g_GameRules.characters[2] = saved;
}

TEST_F(MapScreenTest, OutcomeOfTheCampaign)
{
    CZGameState& gs = GameState();
    struct Case {
        int32_t playerPersons;
        int32_t otherPersons;
        int32_t herdPersons; // of a wild herd: they count among the others
        int32_t homeOwner;
        const char* queued; // nullptr: nothing
        int32_t won;
    } cases[] = {
        {3, 0, 0, -1, "congrat", 1},
        {0, 2, 0, -1, "loser", 0},
        {3, 2, 0, -1, nullptr, 0},
        {0, 0, 0, -1, nullptr, 0},
        {3, 0, 0, 2, "loser", 0},  // the cave taken
        {3, 0, 0, -2, "loser", 0}, // contested counts as lost
        {3, 0, 0, 0, "congrat", 1},
        {3, 0, 1, -1, nullptr, 0},
        {0, 0, 1, -1, "loser", 0},
    };
    for (const Case& c : cases) {
        // Each case starts from Reset and cleared game-over flags, so persons from earlier rows do
        // not pile up.
        Reset();
        gs.m_game_over = 0;
        gs.m_game_won = 0;
        Stay(c.playerPersons);
        for (int32_t i = 0; i < c.otherPersons; ++i)
            Person(2, 3, 2, 8);
        for (int32_t i = 0; i < c.herdPersons; ++i)
            Person(8, 11, 1, 1);
        g_CellOwners[12 * 16 + 9].owner = c.homeOwner;
        // The rows show: player persons alone win; others alone lose; both, or nobody, leave the
        // game running; a home owner of 2 or -2 loses; owner 0 keeps the win; a herd member counts
        // as another person.
        CheckGameOutcome();
        if (!c.queued) {
            EXPECT_EQ(gs.m_queue.count, 0);
            EXPECT_EQ(gs.m_game_over, 0);
            continue;
        }
        ASSERT_EQ(gs.m_queue.count, 1);
        EXPECT_EQ(QueuedName(0), c.queued);
        // The queued record has an x of -1 whether the campaign was won or lost.
        EXPECT_EQ(gs.m_queue.records[0].x, -1);
        EXPECT_EQ(gs.m_game_over, 1);
        EXPECT_EQ(gs.m_game_won, c.won);
    }
}

TEST_F(MapScreenTest, EachTitlesRule)
{
    auto titles = [](const OutcomeCounters& c) {
        std::string s;
        for (const char* t : EarnedTitles(c))
            s += std::string(t) + " ";
        return s;
    };
    OutcomeCounters base;
    base.members = 9;
    base.joined = 20; // 2 x (20 - 9) = 22 enemies needed
    EXPECT_EQ(titles(base), "bad ");
    OutcomeCounters c = base;
    c.women = 5; // 5 > 4
    EXPECT_EQ(titles(c), "husband ");
    c.women = 4;
    EXPECT_EQ(titles(c), "bad ");
    c = base;
    c.enemies = 22;
    EXPECT_EQ(titles(c), "bad ");
    c.enemies = 23;
    EXPECT_EQ(titles(c), "great_warrior ");
    c = base;
    for (float& s : c.stocks)
        s = 1576.0f; // 175 x 9 = 1575
    EXPECT_EQ(titles(c), "gatherer ");
    c.stocks[2] = 1575.0f;
    EXPECT_EQ(titles(c), "bad ");
    c = base;
    // More than 10 owned cells are needed: 10 earns nothing and 11 earns zavoevat.
    c.owned_cells = 10;
    EXPECT_EQ(titles(c), "bad ");
    c.owned_cells = 11;
    EXPECT_EQ(titles(c), "zavoevat ");
    c = base;
    // animals[0] of 50 alone earns nothing, while adding one animals[1] earns great_hunter.
    c.animals[0] = 50;
    EXPECT_EQ(titles(c), "bad ");
    c.animals[1] = 1;
    EXPECT_EQ(titles(c), "great_hunter ");
    c = base;
    // With 31 members and 31 joined the title is father.
    c.members = 31;
    c.joined = 31;
    EXPECT_EQ(titles(c), "father ");
    c = base;
    // animals[4] must be at least 2 for mamont_killer.
    c.animals[4] = 1;
    EXPECT_EQ(titles(c), "bad ");
    c.animals[4] = 2;
    EXPECT_EQ(titles(c), "mamont_killer ");
    c.owned_cells = 11;
    c.women = 6;
    // In every case here, bad appears only when no other title is earned, and several earned
    // titles come out in one string in EarnedTitles' order.
    EXPECT_EQ(titles(c), "husband zavoevat mamont_killer ");
}

// The warrior's rule holds for counters anywhere in the int range (the
// difference and its double are taken in 64 bits).
TEST_F(MapScreenTest, TheWarriorsRuleAtTheCountersEnds)
{
    const struct {
        int32_t enemies, joined, members;
        bool warrior;
    } kCases[] = {
        {INT32_MAX, INT32_MAX, 0, false},             // more than 2^32 needed
        {INT32_MAX, INT32_MAX, (1 << 30) - 1, false}, // 2^31 needed
        {INT32_MAX, INT32_MAX, 1 << 30, true},        // 2^31 - 2 needed
        {0, INT32_MIN, 1, true},                      // far fewer joined than members
        {INT32_MIN, INT32_MIN, INT32_MAX, true},
        {INT32_MIN, 0, 0, false},
    };
    // The rule is enemies > 2 x (joined - members). For example, in the fifth row 2 x (-2^31 -
    // (2^31 - 1)) = -2^33 + 2, which is below -2^31, so the title is earned.
    for (const auto& k : kCases) {
        OutcomeCounters c;
        c.enemies = k.enemies;
        c.joined = k.joined;
        c.members = k.members;
        const std::vector<const char*> titles = EarnedTitles(c);
        const bool warrior = std::find_if(titles.begin(), titles.end(), [](const char* t) {
                                 return std::strcmp(t, "great_warrior") == 0;
                             }) != titles.end();
        EXPECT_EQ(warrior, k.warrior) << k.enemies << " " << k.joined << " " << k.members;
    }
}

TEST_F(MapScreenTest, ResultTitlesReplaceTheCountersOnceAndANewCampaignShowsThemAgain)
{
    CZGameState& gs = GameState();
    // The great_warrior pool object carries a text window; the plate that is shown is its first
    // clone.
    CZGameObject* plate = Pool("great_warrior", vec3_t(300, 400, 2));
    auto* text = new CZTextWindow(plate);
    plate->Attach(text);
    Pool("husband", vec3_t(200, 0, 2));
    Pool("bad", vec3_t(200, 0, 2));
    // These two interface objects must be gone once the titles are shown.
    for (const char* name : {"resursi", "total_meat"}) {
        CZGameObject* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        scene.Add(o, ADD_INTERFACE);
    }
    std::strcpy(gs.m_profile, "Hunter");
    // ShowResultTitles sets counter 1 to the count of the three persons added below.
    gs.m_counters[1] = 0;
    g_ResultsShown = 0;
    Person(6, 0, 12, 9);
    Person(6, 0, 12, 9);
    Person(2, 0, 12, 9);
    EXPECT_FALSE(ResultTitlesShown());
    ShowResultTitles();
    EXPECT_TRUE(ResultTitlesShown());
    EXPECT_EQ(gs.m_counters[1], 3);
    // Dispatching runs the removal of resursi and total_meat before the lookups.
    scene.DispatchMessages();
    EXPECT_EQ(scene.FindObjectByName("resursi"), nullptr);
    EXPECT_EQ(scene.FindObjectByName("total_meat"), nullptr);
    // The plate is the first clone; "husband" (2 women of 3) comes next,
    // then "great_warrior" (0 enemies > 2 x (0 joined - 3 members)).
    CZGameObject* shownPlate = nullptr;
    CZGameObject* husband = nullptr;
    for (int32_t i = 0; i < scene.interface_objects.Count(); ++i) {
        CZGameObject* o = scene.interface_objects[i];
        if (std::strcmp(o->name, "great_warrior") == 0 && !shownPlate)
            shownPlate = o;
        if (std::strcmp(o->name, "husband") == 0)
            husband = o;
    }
    ASSERT_NE(shownPlate, nullptr);
    ASSERT_NE(husband, nullptr);
    vec3_t at;
    shownPlate->GetBonePosition(0, at);
    // The plate stands at (350, 130) and the husband title lower, at y 250.
    EXPECT_FLOAT_EQ(at.x, 350.0f);
    EXPECT_FLOAT_EQ(at.y, 130.0f);
    husband->GetBonePosition(0, at);
    EXPECT_FLOAT_EQ(at.y, 250.0f);
    // The plate's text begins with the profile name.
    EXPECT_EQ(static_cast<CZTextWindow*>(shownPlate->GetChild())->text.rfind("Hunter", 0), 0u);

    // A new campaign starts both over.
    LogCapture log;
    // ClearState resets both the shown flag and counter 1, and logs that it did.
    gs.ClearState();
    EXPECT_NE(log.Text().find("result titles and living counter cleared"), std::string::npos);
    EXPECT_FALSE(ResultTitlesShown());
    EXPECT_EQ(gs.m_counters[1], 0);
}
