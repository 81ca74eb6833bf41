// The global map's hiring, equipment and person-info screens on a headless
// scene: the objects they clone, the texts they write and what their
// widgets' events do to the game state.

#include "game/tutorial/tests/tutorial_fixture.h"

#include "duravo/elements/fotorobot.h"
#include "game/map/global_map.h"
#include "game/map/hiring.h"
#include "game/map/hiring_screen.h"
#include "game/map/map_strips.h"
#include "game/map/person_screens.h"
#include "game/map/world_tick.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tutorial_test;

namespace {

class MapScreensTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        saved_rules_ = g_GameRules.characters[PERS_WARRIOR_1];
        saved_home_ = g_PlayerHomeCell;
        g_GameRules.characters[PERS_WARRIOR_1].base_price = 43;
        gs_ = &GameState();
        for (QEL_PERS& p : gs_->m_pers)
            p.Reset();
        for (float& s : saved_stocks_)
            s = 0;
        std::memcpy(saved_stocks_, gs_->m_stocks, sizeof saved_stocks_);
        gs_->m_playable_brood = 3;
        gs_->m_counters[0] = 0;
        gs_->m_sel_pers = -1;
        gs_->m_sel_x = 5;
        gs_->m_sel_y = 6;
        g_PlayerHomeCell = {2, 8};
        gs_->m_player_store.Empty();
        gs_->CellWeapons(2, 8)->Empty();
        SetStocks(1000, 1000, 1000, 1000);
        saved_char_count_ = gs_->m_char_count;
        gs_->m_char_count = std::max(gs_->m_char_count, kTribeFirst + kTribeMax);
        // The map's controller on its object: the screens' widgets report to
        // it and the screens take its interface down and build it again.
        owner_ = MakeObject("Ground_Map", ADD_DYNAMIC, 0.0f, false);
        map_ = static_cast<CZGlobalMap*>(MakeGlobalMapController(owner_, "_qel_global_map"));
        owner_->controller = map_;
        MapCellStrip() = CellStrip();
        ForgetMapScreens();
        MakePool();
    }
    void TearDown() override
    {
        ForgetMapScreens();
        MapCellStrip() = CellStrip();
        gs_->m_char_count = saved_char_count_;
        g_GameRules.characters[PERS_WARRIOR_1] = saved_rules_;
        g_PlayerHomeCell = saved_home_;
        std::memcpy(gs_->m_stocks, saved_stocks_, sizeof saved_stocks_);
        for (QEL_PERS& p : gs_->m_pers)
            p.Reset();
        gs_->m_player_store.Empty();
        gs_->CellWeapons(2, 8)->Empty();
        TutorialTest::TearDown();
    }

    void MakePool()
    {
        Pool("naem", nullptr, 1, 0); // a button of the map interface
        for (const char* n : {"naem_fone", "info_fone", "equip_fone", "menu_flower1", "menu_flower2", "red_line"})
            Pool(n, nullptr, 2, 0, 200, 10);
        for (const char* n : {"power", "dexterity", "stamina", "mind", "power_info", "dexterity_info", "stamina_info",
                              "mind_info", "hunting", "fishing", "berrying", "rooting", "feed", "pers_name",
                              "fish_count_naem", "meat_count_naem", "berry_count_naem", "root_count_naem",
                              "weapon_name"})
            Pool(n, nullptr, 0, 1);
        for (const char* n : {"naem_yes", "naem_no", "equip_yes", "equip_no", "info_ok", "weapon1", "weapon2", "weapon3",
                              "l_arrow_big", "r_arrow_big", "l_arrow", "r_arrow"})
            Pool(n, "_guiButton", 4, 0, 100, 40);
        for (const char* n : {"left_krest", "right_krest", "top_krest", "bottom_krest"})
            Pool(n, "_guiSlider", 3, 0, 150, 16);
        char name[64];
        for (int r = 1; r <= 5; ++r)
            for (const char* f : {"fotoplane%d_big_button", "fotoplane%d_button"}) {
                std::snprintf(name, sizeof name, f, r);
                Pool(name, "_guiButton", 4, 0, 120, 120);
            }
        for (const char* n : {"fotorobot_male", "fotorobot_female"}) {
            CZGameObject* o = Pool(n, nullptr, 0, 0);
            o->Attach(new CZFotorobot(o));
        }
    }
    // `n` living members of the player's tribe away in another cell: the
    // tribe strength that the hire prices add is n.
    void Tribe(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            QEL_PERS& p = gs_->m_pers[kTribeFirst + i];
            p.Reset();
            p.type = PERS_WARRIOR_1;
            p.brood = gs_->m_playable_brood;
            p.cell_x = 11;
            p.cell_y = 12;
            p.map_state = 2;
            p.params[PARAM_LIFE] = 50.0f;
            p.params[PARAM_WOUND] = 1.0f;
        }
        ASSERT_FLOAT_EQ(GetTribeStrength(), float(n));
    }
    void SetStocks(float meat, float fish, float berries, float roots)
    {
        gs_->m_stocks[STOCK_MEAT] = meat;
        gs_->m_stocks[STOCK_FISH] = fish;
        gs_->m_stocks[STOCK_BERRIES] = berries;
        gs_->m_stocks[STOCK_ROOTS] = roots;
    }
    // A warrior of the pool (or of a cell) whose meat price parameter is
    // `life`.
    int32_t Person(int32_t index, float life, int32_t x = -1, int32_t y = -1)
    {
        QEL_PERS& p = gs_->m_pers[index];
        p.Reset();
        p.type = PERS_WARRIOR_1;
        p.cell_x = x;
        p.cell_y = y;
        p.map_state = 2;
        p.params[PARAM_LIFE] = life;
        p.params[PARAM_WOUND] = 1.0f;
        p.SetPersName("Urr");
        return index;
    }
    static WeaponItem Weapon(int32_t type, int32_t material, int32_t meat, int32_t fish, int32_t roots, int32_t berries)
    {
        WeaponItem w;
        w.Reset();
        w.type = type;
        w.material = material;
        w.skill = 0;
        w.damage = 9.0f;
        w.hit_count = 40.0f;
        w.price[0] = meat;
        w.price[1] = fish;
        w.price[2] = roots;
        w.price[3] = berries;
        return w;
    }

    // The clones of the interface list with that name.
    std::vector<CZGameObject*> Clones(const char* name)
    {
        std::vector<CZGameObject*> out;
        for (int32_t i = 0; i < scene.interface_objects.Count(); ++i) {
            CZGameObject* o = scene.interface_objects[i];
            if (o && o->GetObjectName() && std::strcmp(o->GetObjectName(), name) == 0)
                out.push_back(o);
        }
        return out;
    }
    // The interface object whose bone 0 stands at (x, y).
    CZGameObject* At(float x, float y)
    {
        for (int32_t i = 0; i < scene.interface_objects.Count(); ++i) {
            CZGameObject* o = scene.interface_objects[i];
            if (o && o->bone_count > 0 && std::fabs(o->bones[0].position.x - x) < 0.01f &&
                std::fabs(o->bones[0].position.y - y) < 0.01f)
                return o;
        }
        return nullptr;
    }
    static CZTextWindow* Text(CZGameObject* o)
    {
        for (CZLink* l = o ? o->GetChild() : nullptr; l; l = l->GetChild())
            if (l->GetObjectClass() == OBJ_TEXT_WINDOW)
                return static_cast<CZTextWindow*>(l);
        return nullptr;
    }
    // A text window's text without the space the window keeps at its end.
    static std::string Str(CZGameObject* o)
    {
        CZTextWindow* t = Text(o);
        if (!t)
            return "<none>";
        std::string s = t->text;
        if (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    std::string TextOf(const char* name, size_t k = 0)
    {
        auto c = Clones(name);
        return k < c.size() ? Str(c[k]) : std::string("<none>");
    }
    // A widget event to the screens, as the controller forwards it.
    bool Event(CZGameObject* widget, int32_t ev)
    {
        message m = MakeMessage(owner_->Handle(), EM_COMMAND, ev, widget ? int32_t(widget->Handle()) : 0);
        return HandleMapScreenCommand(m);
    }
    // Runs the deferred deletions.
    void Frame() { scene.DispatchMessages(); }

    CZGameState* gs_ = nullptr;
    CZGameObject* owner_ = nullptr;
    CharacterType saved_rules_;
    MapCell saved_home_;
    float saved_stocks_[4];
    CZGlobalMap* map_ = nullptr;
    int32_t saved_char_count_ = 0;
    static constexpr int32_t kTribeFirst = 40, kTribeMax = 4;
};

TEST_F(MapScreensTest, HiringShowsPoolAndPricesRedWhenShort)
{
    Person(3, 12.0f);
    Person(8, 12.0f);
    SetStocks(40, 1000, 1000, 1000);
    map_->OpenMapInterface();
    ASSERT_EQ(Clones("naem").size(), 1u);
    OnNaemButton();
    EXPECT_EQ(gs_->GetActiveState(), STATE_HIRING);
    // The map interface went.
    EXPECT_EQ(map_->naem, kNullHandle);
    Frame();
    EXPECT_TRUE(Clones("naem").empty());
    EXPECT_EQ(OpenMapScreen(), STATE_HIRING);
    EXPECT_EQ(Clones("naem_fone").size(), 1u);
    EXPECT_EQ(TextOf("meat_count_naem"), "40");
    EXPECT_EQ(TextOf("fish_count_naem"), "1000");
    // Two portraits of the pool in their frames, none in the chosen strip.
    EXPECT_NE(At(142, 6), nullptr);
    EXPECT_NE(At(270, 6), nullptr);
    CZGameObject* row0 = At(128, 0);
    ASSERT_NE(row0, nullptr);
    EXPECT_TRUE(Event(row0, 2));
    EXPECT_EQ(gs_->m_sel_pers, 3);
    // Meat: 43 + 12 = 55 against 40, red; the others white.
    EXPECT_EQ(TextOf("meat_count_naem"), "40 - 55");
    CZTextWindow* meat = Text(Clones("meat_count_naem")[0]);
    EXPECT_FLOAT_EQ(meat->colour.y, 0.0f);
    EXPECT_FLOAT_EQ(meat->colour.x, 1.0f);
    CZTextWindow* fish = Text(Clones("fish_count_naem")[0]);
    EXPECT_FLOAT_EQ(fish->colour.y, 1.0f);
    EXPECT_EQ(TextOf("pers_name"), "Urr");
    EXPECT_EQ(Clones("red_line").size(), 4u);
    // A double click cannot hire: nothing changes.
    EXPECT_TRUE(Event(row0, 7));
    EXPECT_EQ(gs_->m_pers[3].cell_y, -1);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 40.0f);
    // An empty row is refused before any price is read.
    LogCapture log;
    EXPECT_TRUE(Event(At(128 + 128 * 4, 0), 7));
    EXPECT_NE(log.Text().find("Hiring: row 4 of the pool holds no person"), std::string::npos);
}

TEST_F(MapScreensTest, DoubleClickHiresAndNaemYesPutsThePersonInTheHomeCave)
{
    Person(3, 12.0f);
    Person(8, 20.0f);
    Tribe(1);
    OnNaemButton();
    CZGameObject* row1 = At(256, 0);
    ASSERT_NE(row1, nullptr);
    EXPECT_TRUE(Event(row1, 2));
    EXPECT_TRUE(Event(row1, 7));
    EXPECT_EQ(gs_->m_pers[8].cell_y, 0);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - (43 + 20 + 15));
    EXPECT_EQ(TextOf("meat_count_naem"), "922");
    // One portrait in each strip now (the card's went with the selection,
    // and with it the stat bars: nobody's bars would be drawn full).
    Frame();
    EXPECT_TRUE(Clones("red_line").empty());
    EXPECT_NE(At(142, 656), nullptr);
    EXPECT_NE(At(142, 6), nullptr);
    EXPECT_EQ(At(270, 6), nullptr);
    // naem_yes: the person joins in the home cell and counts as joined.
    const handle_t yes = Clones("naem_yes").at(0)->Handle();
    EXPECT_TRUE(Event(ResolveGameObject(yes), 2));
    EXPECT_EQ(gs_->m_pers[8].cell_x, 2);
    EXPECT_EQ(gs_->m_pers[8].cell_y, 8);
    EXPECT_EQ(gs_->m_pers[8].brood, 3);
    EXPECT_EQ(gs_->m_counters[0], 1);
    EXPECT_EQ(gs_->m_pers[3].cell_y, -1);
    EXPECT_EQ(OpenMapScreen(), 0);
    Frame();
    // The map interface is back, once.
    EXPECT_EQ(gs_->GetActiveState(), STATE_GLOBAL_MAP);
    EXPECT_EQ(Clones("naem").size(), 1u);
    EXPECT_NE(ResolveGameObject(map_->naem), nullptr);
    EXPECT_TRUE(Clones("naem_fone").empty());
    EXPECT_EQ(At(142, 6), nullptr);
    EXPECT_EQ(At(142, 656), nullptr);
    EXPECT_TRUE(Clones("meat_count_naem").empty());
    EXPECT_EQ(ResolveGameObject(yes), nullptr);
    message m = MakeMessage(owner_->Handle(), EM_COMMAND, 2, int32_t(yes));
    EXPECT_FALSE(HandleMapScreenCommand(m)); // the screen is gone
}

// A hire or a give-back takes the whole card of the person away: with the
// portrait, the name and the bars go the four gathering lines.
TEST_F(MapScreensTest, AHireOrAGiveBackLeavesNoGatheringLinesBehind)
{
    g_GameRules.characters[PERS_WARRIOR_1].meat_gathering = 1.5f;
    Person(3, 12.0f);
    Person(8, 20.0f);
    OnNaemButton();
    const char* const lines[4] = {"hunting", "fishing", "berrying", "rooting"};
    for (bool pool : {true, false}) {
        CZGameObject* row = pool ? At(128, 0) : At(128, 645);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(Event(row, 2));
        EXPECT_EQ(TextOf("hunting"), Ru("Охота: 150"));
        EXPECT_NE(TextOf("pers_name"), "<none>");
        EXPECT_TRUE(Event(row, 7)); // hired, then given back
        Frame();
        EXPECT_EQ(TextOf("pers_name"), "<none>");
        EXPECT_TRUE(Clones("red_line").empty());
        for (const char* line : lines)
            EXPECT_EQ(TextOf(line), "") << line << (pool ? " after the hire" : " after the give-back");
    }
}

// Stocks, prices and gathering skills past the int range show the range's
// nearer end; ordinary ones are cut toward zero as they always were.
TEST_F(MapScreensTest, NumbersPastTheIntRangeShowTheRangesEnd)
{
    g_GameRules.characters[PERS_WARRIOR_1].meat_gathering = 1e9f;
    g_GameRules.characters[PERS_WARRIOR_1].fish_gathering = -1e9f;
    Person(3, 1e9f);
    gs_->m_pers[3].multipliers[PARAM_LIFE] = 1e9f; // a meat price of 43 + 1e18
    SetStocks(3e9f, 1e30f, 999.9f, 1000);
    OnNaemButton();
    EXPECT_EQ(TextOf("meat_count_naem"), "2147483647");
    EXPECT_EQ(TextOf("fish_count_naem"), "2147483647");
    EXPECT_EQ(TextOf("berry_count_naem"), "999");
    CZGameObject* row0 = At(128, 0);
    ASSERT_NE(row0, nullptr);
    EXPECT_TRUE(Event(row0, 2));
    EXPECT_EQ(TextOf("meat_count_naem"), "2147483647 - 2147483647");
    // The price is above the stock all the same: red.
    EXPECT_FLOAT_EQ(Text(Clones("meat_count_naem")[0])->colour.y, 0.0f);
    EXPECT_EQ(TextOf("hunting"), Ru("Охота: 2147483647"));
    EXPECT_EQ(TextOf("fishing"), Ru("Рыболовство: -2147483648"));
}

// A store item without a material gets an icon without a texture: the
// items after it are still shown and can be picked.
TEST_F(MapScreensTest, AStoreItemWithoutAMaterialLeavesTheLaterItemsInTheStrip)
{
    ItemStore* home = gs_->CellWeapons(2, 8);
    home->AddItem(Weapon(0, 0, 30, 30, 30, 30));
    home->AddItem(Weapon(2, -1, 30, 30, 30, 30));
    home->AddItem(Weapon(3, 2, 60, 30, 30, 30));
    OnShopButton();
    ASSERT_EQ(gs_->GetActiveState(), STATE_EQUIPMENT);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NE(At(138.0f + 128.0f * float(k), 660), nullptr) << k;
    EXPECT_EQ(At(138.0f + 128.0f * 3.0f, 660), nullptr);
    // The last item's card: a third of its meat price.
    CZGameObject* row2 = At(128 + 2 * 128, 645);
    ASSERT_NE(row2, nullptr);
    EXPECT_TRUE(Event(row2, 2));
    EXPECT_EQ(Str(At(500, 360)), "20");
}

TEST_F(MapScreensTest, AStepOfTheChosenStripBuildsItsPortraitsAtItsOwnPlace)
{
    for (int32_t i = 0; i < 8; ++i)
        Person(3 + i, 12.0f);
    SetStocks(1000, 1000, 1000, 1000);
    OpenHiring();
    for (int32_t k = 0; k < 7; ++k)
        ASSERT_TRUE(Event(At(128, 0), 7)) << k;
    Frame();
    // Seven chosen: six portraits in their frames from (138, 640).
    EXPECT_NE(At(142, 656), nullptr);
    EXPECT_NE(At(142 + 128 * 5, 656), nullptr);
    CZGameObject* right = At(128 + 128 * 6, 645);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(Event(right, 2));
    Frame();
    // After the step the strip's portraits start at (128, 650).
    EXPECT_EQ(At(142, 656), nullptr);
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_NE(At(132 + 128 * k, 666), nullptr) << k;
}

TEST_F(MapScreensTest, KeyboardAndButtonConfirmationCountJoinedAlike)
{
    Person(3, 12.0f);
    Person(4, 12.0f);
    LogCapture log;
    OpenHiring();
    EXPECT_TRUE(Event(At(128, 0), 7));
    ConfirmHiring(); // Return
    EXPECT_EQ(gs_->m_counters[0], 1);
    EXPECT_EQ(gs_->m_pers[3].cell_x, 2);
    Frame();
    OpenHiring();
    EXPECT_TRUE(Event(At(128, 0), 7));
    EXPECT_TRUE(Event(Clones("naem_yes").at(0), 2));
    EXPECT_EQ(gs_->m_counters[0], 2);
    // Both confirmations report through the same line.
    const std::string text = log.Text();
    EXPECT_NE(text.find("Hiring: 1 persons joined the tribe, 1 joined in all"), std::string::npos) << text;
    EXPECT_NE(text.find("Hiring: 1 persons joined the tribe, 2 joined in all"), std::string::npos) << text;
}

TEST_F(MapScreensTest, EscapeGivesBackThePriceWithoutTheStrengthShare)
{
    Person(3, 12.0f);
    Tribe(3);
    OpenHiring();
    EXPECT_TRUE(Event(At(128, 0), 7));
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - (55 + 45));
    CancelHiring();
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 1000.0f - 45);
    EXPECT_EQ(gs_->m_pers[3].cell_y, -1);
    EXPECT_EQ(gs_->GetActiveState(), STATE_GLOBAL_MAP);
}

TEST_F(MapScreensTest, ShopBuysAndSellsWithTheStockTextsChanging)
{
    gs_->m_player_store.AddItem(Weapon(0, 0, 40, 10, 10, 10));
    gs_->m_player_store.AddItem(Weapon(2, 1, 20, 20, 20, 20));
    gs_->CellWeapons(2, 8)->AddItem(Weapon(3, 2, 30, 30, 30, 30));
    SetStocks(100, 100, 100, 100);
    OnShopButton();
    EXPECT_EQ(gs_->GetActiveState(), STATE_EQUIPMENT);
    EXPECT_EQ(Clones("equip_fone").size(), 1u);
    // Prices at x 500 read "0"; the stocks at x 770.
    ASSERT_NE(At(500, 360), nullptr);
    EXPECT_EQ(Str(At(500, 360)), "0");
    EXPECT_EQ(Str(At(770, 360)), "100");
    // Shop icons at (138, 10) and on, the home store at (138, 660).
    EXPECT_NE(At(138, 10), nullptr);
    EXPECT_NE(At(266, 10), nullptr);
    EXPECT_NE(At(138, 660), nullptr);
    // A click shows the card with full prices.
    CZGameObject* shop0 = At(128, 0);
    ASSERT_NE(shop0, nullptr);
    EXPECT_TRUE(Event(shop0, 2));
    EXPECT_EQ(Str(At(500, 360)), "40"); // meat
    EXPECT_EQ(Clones("weapon_name").size(), 3u);
    // Buy the first: meat 100 - 40.
    EXPECT_TRUE(Event(shop0, 7));
    EXPECT_EQ(Str(At(770, 360)), "60");
    EXPECT_EQ(Str(At(770, 300)), "90"); // fish
    EXPECT_EQ(gs_->m_player_store.count, 1);
    EXPECT_NE(At(360, 138), nullptr); // the buy basket's icon
    // Sell the home store's weapon: a third of 30 each.
    CZGameObject* home0 = At(128, 645);
    ASSERT_NE(home0, nullptr);
    EXPECT_TRUE(Event(home0, 2));
    EXPECT_EQ(Str(At(500, 360)), "10"); // the home store shows a third
    EXPECT_TRUE(Event(home0, 7));
    EXPECT_EQ(Str(At(770, 360)), "70");
    EXPECT_EQ(gs_->CellWeapons(2, 8)->count, 0);
    // Discard: stores and stocks as they were.
    EXPECT_TRUE(Event(Clones("equip_no").at(0), 2));
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_MEAT], 100.0f);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_FISH], 100.0f);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_BERRIES], 100.0f);
    EXPECT_FLOAT_EQ(gs_->m_stocks[STOCK_ROOTS], 100.0f);
    EXPECT_EQ(gs_->m_player_store.count, 2);
    EXPECT_EQ(gs_->CellWeapons(2, 8)->count, 1);
    EXPECT_EQ(gs_->GetActiveState(), STATE_GLOBAL_MAP);
    Frame();
    EXPECT_TRUE(Clones("equip_fone").empty());
}

TEST_F(MapScreensTest, EquipShowsTheCardAndMovesWeaponsBetweenSlotsAndStore)
{
    Person(10, 50.0f, 5, 6);
    Person(11, 50.0f, 5, 6);
    gs_->m_pers[10].weapons[0] = Weapon(3, 0, 1, 1, 1, 1); // a club a warrior may hold
    gs_->m_pers[10].params[PARAM_MEAT_MEAL] = 1.0f;
    gs_->m_pers[10].multipliers[PARAM_MEAT_MEAL] = 1.0f;
    gs_->CellWeapons(2, 8)->AddItem(Weapon(5, 0, 1, 1, 1, 1)); // a staff he may not
    gs_->CellWeapons(2, 8)->AddItem(Weapon(0, 1, 1, 1, 1, 1)); // a spear he may
    OnEquipButton();
    EXPECT_EQ(gs_->GetActiveState(), STATE_PERSON_INFO);
    EXPECT_EQ(gs_->m_sel_pers, 10);
    EXPECT_EQ(TextOf("pers_name"), "Urr");
    EXPECT_EQ(Clones("red_line").size(), 4u);
    // The occupied slot shows its icon; the others none.
    EXPECT_NE(At(825, 135), nullptr);
    CZGameObject* slot0 = Clones("weapon1").at(0);
    CZGameObject* slot1 = Clones("weapon2").at(0);
    EXPECT_EQ(At(825, 273), nullptr); // an empty slot has no icon
    // The selectors show the meal sizes on the scale they report them in: a
    // meal size of 1 sets the slider half way, which reports 500 of 1000,
    // read back as 500 / 500 = 1.
    CZGameObject* meat = Clones("right_krest").at(0);
    Frame();
    auto* slider = static_cast<CZGuiSlider*>(meat->controller);
    EXPECT_FLOAT_EQ(slider->value, 0.5f);
    // Disarm slot 0 into the store.
    EXPECT_TRUE(Event(slot0, 7));
    EXPECT_TRUE(gs_->m_pers[10].weapons[0].IsEmpty());
    EXPECT_EQ(gs_->CellWeapons(2, 8)->count, 3);
    // The staff never enters a slot: double click leaves it in the store.
    CZGameObject* store0 = At(128, 650);
    ASSERT_NE(store0, nullptr);
    EXPECT_TRUE(Event(store0, 7));
    EXPECT_EQ(gs_->CellWeapons(2, 8)->count, 3);
    EXPECT_TRUE(gs_->m_pers[10].weapons[0].IsEmpty());
    // Nor by exchange.
    EXPECT_TRUE(Event(slot1, 2));
    EXPECT_TRUE(Event(store0, 2));
    EXPECT_TRUE(gs_->m_pers[10].weapons[1].IsEmpty());
    EXPECT_EQ(gs_->CellWeapons(2, 8)->items[0].type, 5);
    // The spear (row 1) arms the first empty slot.
    EXPECT_TRUE(Event(At(256, 650), 7));
    EXPECT_EQ(gs_->m_pers[10].weapons[0].type, 0);
    EXPECT_EQ(gs_->CellWeapons(2, 8)->count, 2);
    // The other person of the cell: card and slots follow.
    EXPECT_TRUE(Event(At(256, 0), 2));
    EXPECT_EQ(gs_->m_sel_pers, 11);
    // Meal size selector: 250 of 500 is half a meal.
    EXPECT_TRUE(HandleMealSelector(250, Clones("top_krest").at(0)->Handle()));
    EXPECT_FLOAT_EQ(gs_->m_pers[11].params[PARAM_ROOT_MEAL], 0.5f);
    EXPECT_FALSE(HandleMealSelector(250, owner_->Handle()));
    EXPECT_TRUE(Event(Clones("info_ok").at(0), 2));
    EXPECT_EQ(gs_->GetActiveState(), STATE_GLOBAL_MAP);
    EXPECT_EQ(gs_->m_sel_pers, -1);
    Frame();
    EXPECT_TRUE(Clones("info_fone").empty());
    EXPECT_TRUE(Clones("weapon1").empty());
}

// The person card's lesson comes with the card: a cell without persons opens
// neither, and the lesson still waits for the first card.
TEST_F(MapScreensTest, EquipOnACellWithoutPersonsOpensNothing)
{
    TutorialPool();
    Write("Tutorials.xml", R"(<tutorials><tutorial id="8" length="400" text="card"/></tutorials>)");
    OnEquipButton();
    EXPECT_EQ(OpenMapScreen(), 0);
    EXPECT_TRUE(Clones("info_fone").empty());
    EXPECT_TRUE(Clones("tutorial_obj").empty());
    EXPECT_NE(*LessonState(8), 3);

    Person(10, 50.0f, 5, 6);
    OnEquipButton();
    EXPECT_EQ(OpenMapScreen(), STATE_PERSON_INFO);
    EXPECT_EQ(Clones("tutorial_obj").size(), 1u);
    EXPECT_EQ(*LessonState(8), 3);
}

} // namespace
