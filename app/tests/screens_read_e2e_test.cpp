// Screens read as a player reads them, on the real program: the leave
// dialog's question in a paused battle stands clear of the pause caption,
// and the hiring screen of a loaded campaign shows letters and keeps nothing
// of a person once taken.
#include "app/tests/battle_e2e.h"

#include "game/rules/params_reader.h"
#include "game/state/game_state.h"
#include "game/state/save_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;
namespace fs = std::filesystem;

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

// Waits until the log written since `from` holds the text.
bool WaitForLogSince(Battle& b, size_t from, const std::string& text, std::chrono::milliseconds timeout)
{
    return b.qel.WaitUntil([&] { return b.qel.LogFrom(from).find(text) != std::string::npos; }, timeout);
}

// Right clicks ever lower on the screen, past the fences at the south of the
// field, until one lies beyond the grid and the dialog asks.
bool AskToLeave(Battle& b)
{
    const size_t from = b.qel.LogSize();
    for (int y = 400; y <= 536; y += 8) {
        if (!Click(b, 512, y, 3))
            return false;
        if (WaitForLogSince(b, from, "lies outside the arena, leave request", 300ms))
            return WaitForLogSince(b, from, Ru("Leave dialog: Уйти с арены?"), 10s);
    }
    return false;
}

} // namespace

// The question is asked once in a running battle and once in a paused one:
// it reads the same both times (no caption over it), and once the dialog is
// cancelled the paused battle shows its caption again.
TEST(ScreensReadE2E, TheLeaveQuestionOfAPausedBattleReadsWhole)
{
    Battle b("screens_leave_paused", kNearTheEdge);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    b.qel.RunFor(1500ms);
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
    std::ifstream in(fs::path(QEL_EXECUTABLE).parent_path() / "params.xml", std::ios::binary);
    std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(!rules.empty() && LoadGameParamsFromText(rules.data()));
    CZGameState& gs = GameState();
    gs.m_playable_brood = 0;
    gs.ClearState();
    gs.m_sel_x = 12;
    gs.m_sel_y = 9;
    // Early in the morning, with nothing falling due while the test runs.
    gs.m_dates[CLOCK_NOW].hour = 3;
    for (int32_t k : {CLOCK_NEXT_EVENT, CLOCK_NEXT_MEAL, CLOCK_NEXT_RENEWAL}) {
        gs.m_dates[k] = gs.m_dates[CLOCK_NOW];
        gs.m_dates[k].AddGameDays(20);
    }
    const int32_t warrior = gs.CreatePers(PERS_WARRIOR_1, 12, 9);
    gs.m_pers[warrior].brood = 0;
    gs.m_pers[warrior].map_state = 2;
    for (int32_t k = 0; k < 7; ++k)
        gs.CreatePers(PERS_WARRIOR_1 + k % 4, -1, -1);
    for (float& stock : gs.m_stocks)
        stock = 1000.0f;
    gs.SetActiveState(STATE_GLOBAL_MAP);
    base.InstallProfileFixture(); // every lesson done: none interrupts
    const fs::path save = base.path() / "saves" / "Default" / "quicksave.sav";
    ASSERT_TRUE(WriteSaveFile(save.string(), gs, MakeSaveHeader(gs, LocalSaveTime())));
}

e2e::Image MapShot(e2e::Program& qel, const char* name)
{
    qel.RunFor(500ms);
    const e2e::Image img = qel.Capture();
    img.Save(OutDir() / (std::string("screens_read_e2e_") + name + ".ppm"));
    return img;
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
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);
    ASSERT_TRUE(qel.Console({"map game"}));
    ASSERT_TRUE(qel.WaitForLog("sample game: active state", 60s)) << qel.Log();
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 0", 60s)) << qel.Log();
    qel.RunFor(2s);

    ASSERT_TRUE(qel.ClickAt(90, 70)); // "naem"
    ASSERT_TRUE(qel.WaitForLog("Hiring: 7 persons in the pool")) << qel.Log();
    const e2e::Image opened = MapShot(qel, "hiring_opened");
    // The screen's labels are letters, not light blocks: the box of "Разум"
    // is mostly the dark background between the strokes.
    const int light = CountColour(opened, 255, 242, 204, 60, 330, 266, 397, 288);
    EXPECT_GT(light, 20) << "no label";
    EXPECT_LT(light, 67 * 22 / 2) << "the label is a block";
    ASSERT_TRUE(qel.ClickAt(190, 60));
    const e2e::Image card = MapShot(qel, "hiring_card");
    // The gathering lines stand at the card's lower left.
    const int x0 = 30, y0 = 470, x1 = 260, y1 = 610;
    EXPECT_GT(e2e::ShotDifference(opened, card, x0, y0, x1, y1), 2.0) << "no gathering lines on the card";
    ASSERT_TRUE(qel.DoubleClickAt(190, 60));
    ASSERT_TRUE(qel.WaitForLog("chosen, 6 in the pool")) << qel.Log();
    const e2e::Image taken = MapShot(qel, "hiring_taken");
    EXPECT_LT(e2e::ShotDifference(opened, taken, x0, y0, x1, y1), 0.5) << "the gathering lines stayed";
    std::ofstream(OutDir() / "screens_read_e2e_hiring.log", std::ios::binary) << qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
