// A weapon bought on the trade screen and then given to a person, end to
// end on the real program: a campaign is written as the profile's quick
// save (the deer tribe's warrior at its cave, weapons in the shop, none in
// the home store), the sample's campaign scene loads it with F9, and the
// mouse works as a player's would: "Обмен", a double click on the shop's
// first weapon, "Сделка"; then "Снаряжение", where the bought weapon waits
// in the tribe's store row and a double click puts it in the warrior's
// hands. The trade screen's shots are judged for the sell caption clear of
// the sell row, for the card cleared after a move and for the card of the
// bought weapon clicked in the buy basket.
#include "app/tests/map_e2e.h"

#include "game/state/game_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using namespace map_e2e;

namespace {

// The first row of the buy basket on the trade screen.
constexpr int kBasketX = 395, kBasketY = 175;

// The campaign as the quick save: a warrior at the cave, three weapons in
// the shop that a warrior may hold, an empty home store, stocks to spare.
void WriteCampaign(const e2e::BaseFolder& base)
{
    ASSERT_TRUE(BeginQuietCampaign());
    CZGameState& gs = GameState();
    const int32_t warrior = TribePerson(PERS_WARRIOR_1);
    for (WeaponItem& w : gs.m_pers[warrior].weapons)
        w.Reset();
    ItemStore& shop = gs.m_player_store;
    ItemStore& home = *gs.CellWeapons(kHomeX, kHomeY);
    shop.Empty();
    home.Empty();
    WeaponItem w;
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(gs.GenerateWeapon(&w, 3, 1, k));
        ASSERT_TRUE(MayHoldWeapon(PERS_WARRIOR_1, w.type));
        shop.AddItem(w);
    }
    for (float& s : gs.m_stocks)
        s = 1000.0f;
    ASSERT_TRUE(WriteQuickSave(base));
}

// The pale pixels (texts, a weapon's icon) of a rectangle of a shot.
int Pale(const e2e::Image& a, int x0, int y0, int x1, int y1)
{
    return e2e::CountPixels(a, double(x0) / a.width, double(y0) / a.height, double(x1) / a.width,
                            double(y1) / a.height, [](int r, int g, int b) { return r > 170 && g > 170 && b > 140; });
}

} // namespace

TEST(TradeEquipE2E, ABoughtWeaponIsGivenToAPerson)
{
    e2e::Game game("trade_equip");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    WriteCampaign(base);
    if (HasFatalFailure())
        return;

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;

    // "Обмен": the shop's three weapons, the home store empty.
    ASSERT_TRUE(qel.ClickAt(90, 118));
    ASSERT_TRUE(qel.WaitForLog("Equipment: the shop holds 3 weapons, the home store 0")) << qel.Log();
    const e2e::Image shop = Shot(qel, "trade_equip_e2e_shop.ppm");
    ASSERT_EQ(shop.width, 1024);
    ASSERT_EQ(shop.height, 768);
    // The caption "Продажа" stands above the sell row, whole: none of it
    // under the row's left arrow. (Its letters' strokes are counted, not a
    // block.)
    EXPECT_GT(Pale(shop, 15, 505, 150, 545), 250);
    EXPECT_EQ(Pale(shop, 0, 549, 100, 640), 0);
    // The shop's first weapon bought: the card is cleared, as when the
    // screen opened; a click on the weapon in the buy basket shows its card,
    // its damage and hit count beside "Урон" and "Прочность" and its prices
    // in place of the zeros.
    ASSERT_TRUE(qel.DoubleClickAt(190, 60));
    ASSERT_TRUE(qel.WaitForLog("Equipment: a weapon bought")) << qel.Log();
    ASSERT_TRUE(qel.NextFrames());
    const e2e::Image bought = Shot(qel, "trade_equip_e2e_bought.ppm");
    EXPECT_LT(Pale(bought, 90, 280, 240, 430), 100); // no card
    ASSERT_TRUE(qel.ClickAt(kBasketX, kBasketY));
    ASSERT_TRUE(qel.NextFrames());
    const e2e::Image card = Shot(qel, "trade_equip_e2e_card.ppm");
    EXPECT_EQ(Pale(shop, 250, 295, 400, 335), 0);
    EXPECT_GT(Pale(card, 250, 295, 400, 335), 40);
    EXPECT_EQ(Pale(shop, 250, 445, 400, 485), 0);
    EXPECT_GT(Pale(card, 250, 445, 400, 485), 40);
    EXPECT_GT(Pale(card, 90, 280, 240, 430), 5000); // its icon
    EXPECT_GT(e2e::ShotDifference(shop, card, 495, 295, 595, 510), 2.0);
    // "Сделка".
    ASSERT_TRUE(qel.ClickAt(910, 540));
    qel.RunFor(1s);

    // "Снаряжение": the warrior's card, the bought weapon in the store row.
    ASSERT_TRUE(qel.ClickAt(100, 620));
    ASSERT_TRUE(qel.WaitForLog("of cell (12, 9), 1 persons there")) << qel.Log();
    const e2e::Image info = Shot(qel, "trade_equip_e2e_info.ppm");
    EXPECT_GT(Pale(info, 140, 665, 240, 765), 5000);
    EXPECT_EQ(Pale(info, 825, 135, 953, 263), 0); // the first slot empty
    // A double click puts it in the warrior's first slot; the row empties.
    ASSERT_TRUE(qel.DoubleClickAt(190, 710));
    ASSERT_TRUE(qel.WaitForLog("from the home store into slot 0")) << qel.Log();
    const e2e::Image armed = Shot(qel, "trade_equip_e2e_armed.ppm");
    EXPECT_LT(Pale(armed, 140, 665, 240, 765), 100);
    EXPECT_GT(Pale(armed, 825, 135, 953, 263), 5000);

    const std::string log = qel.Log();
    std::ofstream(OutDir() / "trade_equip_e2e.log", std::ios::binary) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
