// The global map's screens end to end, on the real program: a campaign is
// written as the profile's quick save (the deer tribe at its cave with three
// persons, a hire pool, weapons in the shop and the home store, a bear in the
// cell east of the cave), the sample's campaign scene loads it with F9, and
// the mouse works the map as a player would: the hiring screen with its
// portraits and prices (red when short), a hire and "naem_yes" putting the
// person in the home cave; the person card with a weapon moved between a slot
// and the home store; the shop buying and selling with the stock texts
// changing; portraits of the cell strip forming a party that a right click
// sends walking into the bear's cell, where the battle loads; and a finished
// campaign's final screen with its titles, then the credits.
#include "app/tests/map_e2e.h"

#include "game/map/hiring.h"
#include "game/state/game_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace map_e2e;

namespace {

// ---- the campaign written as the quick save -------------------------------------

constexpr int32_t kPoolSize = 7;

struct Campaign {
    bool finished = false; // every other tribe gone: the campaign is won
    // The meat stock is the first pool person's meat price and the shop's
    // first weapon's, not a piece more (otherwise 1000, like the other three
    // stocks).
    bool tightMeat = false;
    // The home store's first weapon is followed by one of no material
    // (material -1, as a save may hold it) and then by the second.
    bool weaponWithoutMaterial = false;
};

// The hire price in meat of the k-th person of the pool, at the strength
// the written campaign has.
float PoolMeatPrice(int32_t k)
{
    const CZGameState& gs = GameState();
    float strength = 0.0f;
    int32_t found = -1;
    for (int32_t i = 0; i < gs.m_char_count; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        if (p.type == -1)
            continue;
        if (p.brood == gs.m_playable_brood) {
            strength += 1.0f;
            for (const WeaponItem& w : p.weapons)
                if (w.type != -1)
                    strength += 0.05f;
        }
        if (found < 0 && p.cell_x == -1 && p.cell_y == -1 && k-- == 0)
            found = i;
    }
    return found < 0 ? 0.0f : HirePrice(gs.m_pers[found], strength).v[STOCK_MEAT];
}

// Writes the campaign into "saves/Default/quicksave.sav" of the base folder;
// returns the meat stock.
float WriteCampaign(const e2e::BaseFolder& base, const Campaign& c)
{
    EXPECT_TRUE(BeginQuietCampaign());
    CZGameState& gs = GameState();
    if (c.finished)
        for (int32_t i = 0; i < gs.m_char_count; ++i)
            if (gs.m_pers[i].brood != gs.m_playable_brood)
                gs.m_pers[i].Reset();
    // The tribe: a warrior, a woman and a shaman at the cave.
    for (int32_t type : {PERS_WARRIOR_1, PERS_WOMAN_1, PERS_SHAMAN_1})
        TribePerson(type);
    if (!c.finished) {
        // A bear in the cell east of the cave.
        const int32_t bear = gs.CreatePers(PERS_WARRIOR_1, kHomeX + 1, kHomeY);
        gs.m_pers[bear].brood = 1;
        gs.m_pers[bear].map_state = 2;
        // The hire pool.
        for (int32_t k = 0; k < kPoolSize; ++k)
            gs.CreatePers(PERS_WARRIOR_1 + k % 4, -1, -1);
        // Weapons: three in the shop, two in the home store.
        ItemStore& shop = gs.m_player_store;
        ItemStore& home = *gs.CellWeapons(kHomeX, kHomeY);
        shop.Empty();
        home.Empty();
        WeaponItem w;
        for (int32_t k = 0; k < 3; ++k)
            if (gs.GenerateWeapon(&w, 0, 0, k % 4))
                shop.AddItem(w);
        for (int32_t k = 0; k < 2; ++k)
            if (gs.GenerateWeapon(&w, 3, 1, 0)) {
                home.AddItem(w);
                if (k == 0 && c.weaponWithoutMaterial) {
                    WeaponItem bare = w;
                    bare.material = -1;
                    home.AddItem(bare);
                }
            }
    }
    gs.m_stocks[STOCK_MEAT] = 1000.0f;
    if (c.tightMeat) {
        const float weapon = float(gs.m_player_store.items[0].price[0]);
        gs.m_stocks[STOCK_MEAT] = PoolMeatPrice(0) + weapon;
        // Once the first is hired, the second is too dear.
        EXPECT_GT(PoolMeatPrice(1), weapon);
    }
    gs.m_stocks[STOCK_FISH] = 1000.0f;
    gs.m_stocks[STOCK_BERRIES] = 1000.0f;
    gs.m_stocks[STOCK_ROOTS] = 1000.0f;
    if (c.finished) {
        // Sixty deer and two mammoths hunted.
        gs.m_counters[3] = 60;
        gs.m_counters[7] = 2;
    }
    EXPECT_TRUE(WriteQuickSave(base));
    return gs.m_stocks[STOCK_MEAT];
}

// ---- the program ------------------------------------------------------------------

// A widget click: the pointer rests there over a frame line (the widget
// under it is found), and the button is held over the frames of a frame
// line (the map reads its buttons once a frame; the widgets take the press
// and the release as messages).
void ClickAt(e2e::Program& qel, int x, int y, int button = 1) { ASSERT_TRUE(qel.ClickAt(x, y, button)); }

// Both presses in one burst: the double click is told by the wall time
// between the presses as the game reads them, which a slow frame between
// them could stretch past its limit.
void DoubleClickAt(e2e::Program& qel, int x, int y) { ASSERT_TRUE(qel.DoubleClickAt(x, y)); }

// Pixels of a rectangle that are clearly red (a short price's text).
int RedPixels(const e2e::Image& a, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < std::min(y1, a.height); ++y)
        for (int x = x0; x < std::min(x1, a.width); ++x) {
            const uint8_t* p = a.At(x, y);
            if (p[0] > 150 && p[1] < 80 && p[2] < 80)
                ++n;
        }
    return n;
}

// The mean difference of the colour channels between two rectangles of one
// picture, both w x h, at (ax, ay) and (bx, by).
double RectDifference(const e2e::Image& a, int ax, int ay, int bx, int by, int w, int h)
{
    double sum = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = a.At(ax + x, ay + y);
            const uint8_t* q = a.At(bx + x, by + y);
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p[c]) - int(q[c]));
        }
    return sum / (3.0 * w * h);
}

void Finish(e2e::Game& game, const char* logName)
{
    e2e::Program& qel = game.qel;
    const std::string log = qel.Log();
    std::ofstream(OutDir() / logName, std::ios::binary) << log;
    EXPECT_EQ(log.find("Map screens: the scene has no pool object"), std::string::npos) << log;
    EXPECT_EQ(log.find("Strip: object"), std::string::npos) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}

} // namespace

TEST(MapScreensE2E, HiringPersonInfoAndShop)
{
    e2e::Game game("map_screens");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    Campaign c;
    c.tightMeat = true;
    ASSERT_GT(WriteCampaign(base, c), 0.0f);

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;
    const e2e::Image map = Shot(qel, "map_screens_e2e_map.ppm");

    // "naem": the hiring screen with the pool's portraits.
    ClickAt(qel, 90, 70);
    ASSERT_TRUE(qel.WaitForLog("Hiring: 7 persons in the pool")) << qel.Log();
    const e2e::Image hiring = Shot(qel, "map_screens_e2e_hiring.ppm");
    EXPECT_GT(e2e::ShotDifference(map, hiring, 128, 0, 896, 128), 10.0);
    // The first portrait: its card, the meat price covered (white).
    ClickAt(qel, 190, 60);
    const e2e::Image card = Shot(qel, "map_screens_e2e_card.ppm");
    EXPECT_EQ(RedPixels(card, 770, 355, 970, 395), 0);
    // A double click hires it: what meat is left pays for one weapon.
    DoubleClickAt(qel, 190, 60);
    ASSERT_TRUE(qel.WaitForLog("chosen, 6 in the pool")) << qel.Log();
    // The next one's meat price is short now: red.
    ClickAt(qel, 190, 60);
    const e2e::Image shortCard = Shot(qel, "map_screens_e2e_short.ppm");
    EXPECT_GT(RedPixels(shortCard, 770, 355, 970, 395), 20);
    // "naem_yes": the chosen person joins the tribe in its cave.
    ClickAt(qel, 910, 540);
    ASSERT_TRUE(qel.WaitForLog("Hiring: 1 persons joined the tribe")) << qel.Log();
    const e2e::Image back = Shot(qel, "map_screens_e2e_hired.ppm");

    // "equip": the person card of the cave's first person; the hired one
    // stays in the cave with the three.
    ClickAt(qel, 100, 620);
    ASSERT_TRUE(qel.WaitForLog("of cell (12, 9), 4 persons there")) << qel.Log();
    const e2e::Image info = Shot(qel, "map_screens_e2e_info.ppm");
    EXPECT_GT(e2e::ShotDifference(back, info, 0, 0, 1024, 768), 10.0);
    // A double click on the home store's first weapon arms the person.
    DoubleClickAt(qel, 190, 710);
    ASSERT_TRUE(qel.WaitForLog("from the home store into slot")) << qel.Log();
    const e2e::Image armed = Shot(qel, "map_screens_e2e_armed.ppm");
    // A double click on the second slot puts it back.
    DoubleClickAt(qel, 889, 337);
    ASSERT_TRUE(qel.WaitForLog("into the home store")) << qel.Log();
    Shot(qel, "map_screens_e2e_disarmed.ppm");
    ClickAt(qel, 740, 595); // "info_ok"
    qel.RunFor(1s);

    // "shop": buying and selling change the stock texts.
    ClickAt(qel, 90, 118);
    ASSERT_TRUE(qel.WaitForLog("Equipment: the shop holds 3 weapons")) << qel.Log();
    const e2e::Image shop = Shot(qel, "map_screens_e2e_shop.ppm");
    DoubleClickAt(qel, 190, 60);
    ASSERT_TRUE(qel.WaitForLog("Equipment: a weapon bought")) << qel.Log();
    const e2e::Image bought = Shot(qel, "map_screens_e2e_bought.ppm");
    EXPECT_GT(e2e::ShotDifference(shop, bought, 770, 300, 970, 520), 1.0);
    DoubleClickAt(qel, 190, 705);
    ASSERT_TRUE(qel.WaitForLog("Equipment: a weapon sold")) << qel.Log();
    const e2e::Image sold = Shot(qel, "map_screens_e2e_sold.ppm");
    EXPECT_GT(e2e::ShotDifference(bought, sold, 770, 300, 970, 520), 1.0);
    ClickAt(qel, 910, 540); // "equip_yes"
    Finish(game, "map_screens_e2e_screens.log");
}

// A weapon of the home store without a material (a save may hold one)
// leaves the weapons after it in the shop's home strip: the third icon
// shows the same club as the first, where an empty place shows none.
TEST(MapScreensE2E, AHomeWeaponWithoutAMaterialLeavesTheNextOneShown)
{
    e2e::Game game("map_screens_bare");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    Campaign c;
    c.weaponWithoutMaterial = true;
    ASSERT_GT(WriteCampaign(base, c), 0.0f);

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;
    ClickAt(qel, 90, 118); // "shop"
    ASSERT_TRUE(qel.WaitForLog("Equipment: the shop holds 3 weapons")) << qel.Log();
    const e2e::Image shop = Shot(qel, "map_screens_e2e_bare_shop.ppm");
    // The home strip's icons stand 128 apart from x 138, y 660 on.
    constexpr int kY = 662, kW = 100, kH = 100;
    const double third = RectDifference(shop, 140, kY, 140 + 256, kY, kW, kH);
    const double empty = RectDifference(shop, 140, kY, 140 + 384, kY, kW, kH);
    EXPECT_LT(third, 4.0) << "the third icon is not the first's club";
    EXPECT_GT(empty, 20.0) << "an empty place looks like the club";
    ClickAt(qel, 910, 595); // "equip_no"
    Finish(game, "map_screens_e2e_bare.log");
}

// Where a cell near the cave lies in the window: the camera looks at the
// selected (home) cell from the south, slanted, so that the cave's cell is
// just below the middle and a cell is about 77 pixels wide and 69 high
// there.
struct ScreenPoint {
    int x, y;
};
ScreenPoint CellOnScreen(int32_t cx, int32_t cy)
{
    constexpr int kHomeScreenX = 510, kHomeScreenY = 444;
    return {kHomeScreenX + (cx - kHomeX) * 77, kHomeScreenY - (cy - kHomeY) * 69};
}

TEST(MapScreensE2E, CellStripPartyAndBattle)
{
    e2e::Game game("map_party");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    WriteCampaign(base, Campaign{});
    // The lesson of a battle on arrival (67) is still to be seen.
    std::string lessons = base.Read("saves/Default/ini.zlf");
    ASSERT_EQ(lessons.size(), 512u);
    lessons[4 * 67] = 1;
    base.Write("saves/Default/ini.zlf", lessons);

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;
    const e2e::Image home = Shot(qel, "map_party_e2e_home.ppm");

    // A left click on the bear's cell: its information, no strip.
    const ScreenPoint east = CellOnScreen(kHomeX + 1, kHomeY);
    ClickAt(qel, east.x, east.y);
    ASSERT_TRUE(qel.WaitForLog("Map: cell (13, 9) selected, owner 1, 1 persons stay there")) << qel.Log();
    const e2e::Image bear = Shot(qel, "map_party_e2e_bear_cell.ppm");
    // The cell's text (its level's name and populations) beside the pointer.
    EXPECT_GT(e2e::ShotDifference(home, bear, east.x + 30, east.y + 30, east.x + 330, east.y + 150), 10.0);
    // Back on the cave: its information and the strip of its three persons.
    const ScreenPoint cave = CellOnScreen(kHomeX, kHomeY);
    ClickAt(qel, cave.x, cave.y);
    ASSERT_TRUE(qel.WaitForLog("Map: cell (12, 9) selected, owner 0, 3 persons stay there")) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image strip = Shot(qel, "map_party_e2e_strip.ppm");
    // Three small frames from x0 = (1024 - 3 x 96) / 2 = 368 at y 668.
    EXPECT_GT(e2e::ShotDifference(bear, strip, 368, 668, 656, 758), 10.0);

    // Two portraits make a party.
    ClickAt(qel, 368 + 47, 668 + 45);
    ASSERT_TRUE(qel.WaitForLog("selected, current party 0 with 1 members")) << qel.Log();
    ClickAt(qel, 368 + 96 + 47, 668 + 45);
    ASSERT_TRUE(qel.WaitForLog("selected, current party 0 with 2 members")) << qel.Log();

    // A right click on the bear's cell sends it: the totem walks east.
    ClickAt(qel, east.x, east.y, 3);
    ASSERT_TRUE(qel.WaitForLog("Party 0 sent from (12, 9) to (13, 9)")) << qel.Log();
    // Two shots on its way (saved afterwards: a save takes a while): one
    // world unit a step, 55 steps a second, so the cell's edge 194 units
    // east is reached after some 3.5 s.
    qel.RunFor(800ms);
    const e2e::Image walk1 = qel.Capture();
    qel.RunFor(1700ms);
    const e2e::Image walk2 = qel.Capture();
    EXPECT_TRUE(walk1.Save(OutDir() / "map_party_e2e_walk1.ppm"));
    EXPECT_TRUE(walk2.Save(OutDir() / "map_party_e2e_walk2.ppm"));
    // The figure between the cave's campfire and the bear's totem.
    EXPECT_GT(e2e::ShotDifference(walk1, walk2, cave.x, cave.y - 60, east.x, cave.y + 30), 0.3);

    // Entering the bear's cell: the lesson of a battle on arrival, then the
    // battle's arena loads.
    ASSERT_TRUE(qel.WaitForLog("World: event \"arrive_on_battle\" at cell (13, 9)", 60s)) << qel.Log();
    qel.RunFor(1s);
    Shot(qel, "map_party_e2e_lesson.ppm");
    ClickAt(qel, 562, 401); // "Понятно"
    ASSERT_TRUE(qel.WaitForLog("World: battle at cell (13, 9)", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Loading: level_", 60s)) << qel.Log();
    qel.RunFor(3s);
    Shot(qel, "map_party_e2e_battle.ppm");
    Finish(game, "map_party_e2e.log");
}

TEST(MapScreensE2E, FinalScreenTitlesThenCredits)
{
    e2e::Game game("map_final");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    Campaign c;
    c.finished = true;
    WriteCampaign(base, c);

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;
    // Every other tribe is gone: the campaign is won. Its lesson first.
    ASSERT_TRUE(qel.WaitForLog("World: event \"congrat\" at cell (-1, -1)", 60s)) << qel.Log();
    qel.RunFor(1s);
    Shot(qel, "map_final_e2e_lesson.ppm");
    ClickAt(qel, 562, 401); // "Понятно"
    ASSERT_TRUE(qel.WaitForLog("World: the campaign is over (won)", 60s)) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image counters = Shot(qel, "map_final_e2e_counters.ppm");
    // The button under the counters: the titles replace them.
    ClickAt(qel, 512, 715);
    ASSERT_TRUE(qel.WaitForLog("Result titles shown: 3 members, 1 women")) << qel.Log();
    const e2e::Image titles = Shot(qel, "map_final_e2e_titles.ppm");
    EXPECT_GT(e2e::ShotDifference(counters, titles, 100, 120, 924, 600), 2.0);
    // Then the credits.
    ClickAt(qel, 512, 715);
    ASSERT_TRUE(qel.WaitForLog("Loading: credits.xml")) << qel.Log();
    qel.RunFor(2s);
    Shot(qel, "map_final_e2e_credits.ppm");
    Finish(game, "map_final_e2e.log");
}
