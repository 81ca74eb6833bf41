// A party of the tribe sent to a mammoth herd is met on the herd's cell by
// the wolf pack, end to end on the real program: a campaign written as the
// profile's quick save (two hunters one cell west of the herd, the herd
// placed, the pack sure to fall on a party) is loaded with F9, the mouse
// makes the two hunters a party and sends it to the herd, the pack's
// battle (a story of the test's own, without wolves, so it is won as soon
// as it is built) plays and the map comes back: the herd's sign still
// stands on its cell, which still holds the herd, the arena end's
// follow-up (the herd itself) leaves it there, and the tribe's totem stands
// on the selected cell, the one the party left.
// Shots event_cell_e2e_*.ppm beside the build folder.
#include "app/tests/map_e2e.h"

#include "game/map/game_events.h"
#include "game/map/parties.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using namespace map_e2e;

namespace {

constexpr int32_t kFromX = 12, kFromY = 3; // the hunters' cell
constexpr int32_t kHerdX = 13, kHerdY = 3;

// The screen point of a cell's centre while the camera stands above the
// hunters' cell, near the map's southern edge (77 pixels a cell across, 69
// up the screen; the hunters' campfire stands at (437, 440)).
struct ScreenPoint {
    int x, y;
};
ScreenPoint CellOnScreen(int32_t cx, int32_t cy) { return {437 + (cx - kFromX) * 77, 440 - (cy - kFromY) * 69}; }

// The wolves' story without wolves: the persons of the cell stand at the
// player's place, nobody stands against them, and the battle is won.
constexpr const char* kNoWolves = R"(<root>
  <main att_table="hunt" win_event="mamont_herd" win_event_start="12" win_event_wait="48" lose_event="berry_season" lose_event_start="24" lose_event_wait="72" drop_factor="100" win_message="" lose_message="" esc_message=""/>
  <spawn_places name="player_place" x="0.48" y="0.43" radius="70"/>
</root>
)";

} // namespace

TEST(EventCellE2E, AHerdOnTheCellOfAWolfBattleStaysThereToBeHunted)
{
    e2e::Game game("event_cell");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("wolf_pack.xml", kNoWolves);

    ASSERT_TRUE(BeginQuietCampaign());
    CZGameState& gs = GameState();
    const int32_t herd = gs.FindGameEvent("mamont_herd");
    const int32_t wolves = gs.FindGameEvent("wolf_pack");
    ASSERT_GE(herd, 0);
    ASSERT_GE(wolves, 0);
    gs.m_events[wolves].probability = 1.0f; // falls on the first party on its way
    for (int32_t type : {PERS_WARRIOR_1, PERS_WARRIOR_2}) {
        QEL_PERS& p = gs.m_pers[TribePerson(type)];
        p.cell_x = kFromX;
        p.cell_y = kFromY;
    }
    gs.m_sel_x = kFromX;
    gs.m_sel_y = kFromY;
    PlaceGameEvent(herd, kHerdX, kHerdY, 0, 0, 48, true);
    ASSERT_EQ(gs.m_events[herd].state, 1);
    gs.m_stocks[STOCK_MEAT] = 1000.0f;
    ASSERT_TRUE(WriteQuickSave(base));

    OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(qel.WaitForLog("World: event \"mamont_herd\" shows its sign \"sign_mamonts\" on cell (13, 3)", 60s))
        << qel.Log();
    Shot(qel, "event_cell_e2e_before.ppm");

    // The hunters' cell is the selected one, with its strip: both
    // portraits, and a right click on the herd's cell.
    const ScreenPoint to = CellOnScreen(kHerdX, kHerdY);
    // Two small frames from x0 = (1024 - 2 x 96) / 2 = 416 at y 668.
    ASSERT_TRUE(qel.ClickAt(416 + 47, 668 + 45));
    ASSERT_TRUE(qel.WaitForLog("selected, current party 0 with 1 members")) << qel.Log();
    ASSERT_TRUE(qel.ClickAt(416 + 96 + 47, 668 + 45));
    ASSERT_TRUE(qel.WaitForLog("selected, current party 0 with 2 members")) << qel.Log();
    ASSERT_TRUE(qel.ClickAt(to.x, to.y, 3));
    ASSERT_TRUE(qel.WaitForLog("Party 0 sent from (12, 3) to (13, 3)")) << qel.Log();

    // The pack on the herd's cell; its battle keeps the herd on the cell.
    ASSERT_TRUE(qel.WaitForLog("World: battle at cell (13, 3)", 120s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Arena end: won at ", 120s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Arena end: loading Start_Global.xml", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 0 (active state 1 on arrival), selected cell (12, 3)", 60s))
        << qel.Log();
    const size_t back = qel.Log().rfind("Global map: built for brood 0");
    ASSERT_TRUE(qel.WaitUntil([&] {
        return qel.Log().find("World: event \"mamont_herd\" shows its sign \"sign_mamonts\" on cell (13, 3)", back) !=
               std::string::npos;
    })) << qel.Log();
    Shot(qel, "event_cell_e2e_after.ppm");

    const std::string log = qel.Log();
    std::ofstream(OutDir() / "event_cell_e2e.log", std::ios::binary) << log;
    EXPECT_NE(log.find("World: the battle at (13, 3) plays the story wolf_pack.xml"), std::string::npos) << log;
    EXPECT_NE(log.find("World: event \"mamont_herd\" keeps waiting on cell (13, 3)"), std::string::npos) << log;
    EXPECT_NE(log.find("World: event \"mamont_herd\" stays on cell (13, 3)"), std::string::npos) << log;
    EXPECT_EQ(log.find("World: event \"mamont_herd_lost\""), std::string::npos) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
