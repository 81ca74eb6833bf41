// Screens read as a player reads them, on the real program: the leave
// dialog's question in a paused battle stands clear of the pause caption,
// and the hiring screen of a loaded campaign shows letters and keeps nothing
// of a person once taken.
#include "app/tests/battle_e2e.h"
#include "app/tests/map_e2e.h"

#include "game/state/game_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// The player's one fighter at the south of the field, close to its edge; a
// wolf far off at the north that keeps to itself.
const char* const kNearTheEdge = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="30"/>
  <spawn_places name="enemy_place" x="0.5" y="0.9" radius="30"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

// The leave dialog's question line: the white letters between the dialog's
// edges, where the pause caption would stand too.
int QuestionLetters(const e2e::Image& img) { return int(CountColour(img, 255, 255, 255, 20, 312, 190, 712, 245)); }

} // namespace

// The question is asked once in a running battle and once in a paused one:
// it reads the same both times (no caption over it), and once the dialog is
// cancelled the paused battle shows its caption again.
TEST(ScreensReadE2E, TheLeaveQuestionOfAPausedBattleReadsWhole)
{
    Battle b("screens_leave_paused", kNearTheEdge);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();

    const size_t firstAsk = b.qel.LogSize();
    ASSERT_TRUE(AskToLeave(b)) << b.qel.LogFrom(firstAsk);
    b.qel.RunFor(1000ms);
    const e2e::Image running = b.Shot("leave_running");
    const int letters = QuestionLetters(running);
    EXPECT_GT(letters, 100) << "the question is not on the screen";
    ASSERT_TRUE(Click(b, 602, 360)); // "Нет"
    b.qel.RunFor(1000ms);

    ASSERT_TRUE(b.qel.HoldKey("p"));
    b.qel.RunFor(500ms);
    ASSERT_TRUE(Battle::Paused(b.Shot("leave_pause")));
    const size_t secondAsk = b.qel.LogSize();
    ASSERT_TRUE(AskToLeave(b)) << b.qel.LogFrom(secondAsk);
    b.qel.RunFor(1000ms);
    const e2e::Image paused = b.Shot("leave_paused");
    // The same letters as in the running battle, within a glyph's edge.
    EXPECT_LE(std::abs(QuestionLetters(paused) - letters), 30)
        << QuestionLetters(paused) << " white pixels on the question's line, " << letters << " without the pause";

    ASSERT_TRUE(Click(b, 602, 360)); // "Нет"
    b.qel.RunFor(1000ms);
    EXPECT_TRUE(Battle::Paused(b.Shot("leave_cancelled_paused")));
    b.SaveLog("leave_paused");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
}

namespace {

// A campaign on the map as the profile's quick save: the deer tribe of one
// warrior at its cave, a pool of persons for hire and stocks for them all.
void WriteHiringCampaign(const e2e::BaseFolder& base)
{
    ASSERT_TRUE(map_e2e::BeginQuietCampaign());
    CZGameState& gs = GameState();
    map_e2e::TribePerson(PERS_WARRIOR_1);
    for (int32_t k = 0; k < 7; ++k)
        gs.CreatePers(PERS_WARRIOR_1 + k % 4, -1, -1);
    for (float& stock : gs.m_stocks)
        stock = 1000.0f;
    ASSERT_TRUE(map_e2e::WriteQuickSave(base));
}

} // namespace

// The hiring screen: a click on a portrait shows the person's card with the
// gathering lines ("Охота", "Рыболовство" ...); once the person is taken by a
// double click, the card goes whole, those lines with it, and the card's
// corner looks as it did before anyone was clicked.
TEST(ScreensReadE2E, AHiredPersonsGatheringLinesGoWithTheCard)
{
    e2e::Game game("screens_hiring");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    WriteHiringCampaign(base);
    if (HasFatalFailure())
        return;
    map_e2e::OpenSavedCampaign(qel);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(qel.ClickAt(90, 70)); // "naem"
    ASSERT_TRUE(qel.WaitForLog("Hiring: 7 persons in the pool")) << qel.Log();
    const e2e::Image opened = map_e2e::Shot(qel, "screens_read_e2e_hiring_opened.ppm");
    // The screen's labels are letters, not light blocks: the box of "Разум"
    // is mostly the dark background between the strokes.
    const int light = CountColour(opened, 255, 242, 204, 60, 330, 266, 397, 288);
    EXPECT_GT(light, 20) << "no label";
    EXPECT_LT(light, 67 * 22 / 2) << "the label is a block";
    ASSERT_TRUE(qel.ClickAt(190, 60));
    const e2e::Image card = map_e2e::Shot(qel, "screens_read_e2e_hiring_card.ppm");
    // The gathering lines stand at the card's lower left.
    const int x0 = 30, y0 = 470, x1 = 260, y1 = 610;
    EXPECT_GT(e2e::ShotDifference(opened, card, x0, y0, x1, y1), 2.0) << "no gathering lines on the card";
    ASSERT_TRUE(qel.DoubleClickAt(190, 60));
    ASSERT_TRUE(qel.WaitForLog("chosen, 6 in the pool")) << qel.Log();
    const e2e::Image taken = map_e2e::Shot(qel, "screens_read_e2e_hiring_taken.ppm");
    EXPECT_LT(e2e::ShotDifference(opened, taken, x0, y0, x1, y1), 0.5) << "the gathering lines stayed";
    std::ofstream(OutDir() / "screens_read_e2e_hiring.log", std::ios::binary) << qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
