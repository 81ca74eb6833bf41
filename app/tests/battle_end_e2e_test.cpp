// How a battle ends, as the player meets it: a decided hunt, won or lost,
// goes on to the global map by itself (the blow that decides it pauses the
// game, and the end lifts that pause), and a battle with nobody on one side
// (a damaged rules file that keeps the wolves off the field, a story that
// places nobody) ends and loads the map instead of standing for ever, and
// a story that wants one of the player's own people dead stays open until
// the player leaves the field.
// Screenshots battle_e2e_end_*.ppm beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

constexpr const char* kEndFound = "Arena end: ";

// Fights until the end is found, answering the game's own pauses (a strike
// at an idle fighter of the player) with the pause key as a player would.
// A pause is answered only when it still stands a frame line later with no
// end in the log: the pause of the deciding blow is lifted by the end on
// the next frame, and a key pressed then would pause the game again.
bool FightUntilTheEnd(Battle& b, std::chrono::seconds timeout)
{
    e2e::Deadline deadline(b.qel, timeout);
    while (!deadline.Passed() && b.qel.Running()) {
        if (b.qel.WaitForLog(kEndFound, 700ms))
            return true;
        if (!Battle::Paused(b.qel.Capture()))
            continue;
        if (!b.qel.NextFrames())
            return false;
        if (b.qel.Log().find(kEndFound) != std::string::npos)
            return true;
        if (!Battle::Paused(b.qel.Capture()))
            continue;
        b.qel.HoldKey("p");
        ++b.resumed;
    }
    b.Shot("end_timeout");
    return false;
}

// From the end found to the map with no key pressed: the pause of the last
// blow was lifted, the view goes on with the outcome over it and without
// the pause caption, and the map's scene loads.
void GoesOnToTheMap(Battle& b, const std::string& name, const char* outcome)
{
    ASSERT_TRUE(b.qel.NextFrames());
    const e2e::Image end = b.Shot("end_" + name);
    EXPECT_FALSE(Battle::Paused(end)) << "the end stands paused";
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: loading Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1500ms);
    b.Shot("end_" + name + "_map");
    b.SaveLog("end_" + name);
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    const std::string log = b.qel.Log();
    const size_t found = Pos(log, outcome);
    EXPECT_LT(found, Pos(log, "Arena end: the pause is lifted, the end goes on"));
    EXPECT_LT(found, Pos(log, "Arena end: the end sound plays"));
    EXPECT_EQ(Count(log, kEndFound + std::string("won at ")) + Count(log, kEndFound + std::string("lost at ")) +
                  Count(log, kEndFound + std::string("escaped at ")),
              1u);
}

} // namespace

// Allies of the player's tribe kill the wolf: their last blow pauses the
// game, the end lifts the pause and the map comes with no key pressed.
TEST(BattleEndE2E, AWonHuntGoesOnToTheMapWithNoKeyPressed)
{
    Battle b("end_won", kAlliesHunt);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(FightUntilTheEnd(b, 240s)) << "resumed " << b.resumed << " times";
    GoesOnToTheMap(b, "won", "Arena end: won at ");
}

// The wolves kill the player's only fighter: her death pauses the game, the
// end lifts the pause and the map comes with no key pressed.
TEST(BattleEndE2E, ALostHuntGoesOnToTheMapWithNoKeyPressed)
{
    Battle b("end_lost", kLost);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(FightUntilTheEnd(b, 240s)) << "resumed " << b.resumed << " times";
    GoesOnToTheMap(b, "lost", "Arena end: lost at ");
}

// The sample's rules cut at half: the hunt is built with the fighters whose
// models could be made and no wolf. The battle has no enemy on the field and
// is won at once; the map follows.
TEST(BattleEndE2E, AHuntWhoseWolvesCouldNotBeMadeIsWonAndTheMapLoads)
{
    Battle b("end_no_wolves");
    ASSERT_TRUE(b.x.ok());
    const std::string params = b.base.Read("params.xml");
    ASSERT_GT(params.size(), 1000u);
    b.base.Write("params.xml", params.substr(0, params.size() / 2));
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: won at ", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: loading Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1000ms);
    b.Shot("end_no_wolves_map");
    b.SaveLog("end_no_wolves");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    const std::string log = b.qel.Log();
    // The damage this test stands on: a model that could not be made.
    Pos(log, Ru("Ошибка: Не могу склонировать модель"));
    EXPECT_LT(Pos(log, Ru("Поставили")), Pos(log, "Arena end: won at "));
}

// A story file with no root element places nobody: the arena stands empty,
// with no fighter of the player on it, and the battle ends as one the
// player's side left; the map follows.
TEST(BattleEndE2E, AnArenaWithNobodyOnItEndsAndTheMapLoads)
{
    Battle b("end_empty", "<story/>\n");
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: escaped at ", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: loading Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1000ms);
    b.Shot("end_empty_map");
    b.SaveLog("end_empty");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    const std::string log = b.qel.Log();
    EXPECT_LT(Pos(log, "holds no <root> element"), Pos(log, "Arena: nobody was placed on the field"));
    EXPECT_LT(Pos(log, "Arena: nobody was placed on the field"), Pos(log, "Arena end: escaped at "));
}

namespace {

// Two fighters of the player near the south edge of the field and no enemy;
// the story wants the second of them dead.
const char* const kOneOfTheirOwnToKill = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="30"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="warrior_3" brood="playable" place="player_place" mood="protection" condition_to_win="dead"/>
</root>
)";

} // namespace

// A story that wants one of the player's own people dead: with no enemy on
// the field the battle stays open while that person lives, and ends when
// the player leads both fighters off the field, as an escape; the map
// follows.
TEST(BattleEndE2E, AStoryThatWantsOneOfThePlayersOwnDeadRunsUntilThePlayerLeaves)
{
    Battle b("end_own_to_kill", kOneOfTheirOwnToKill);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    ASSERT_TRUE(b.qel.RunFor(3s));
    b.Shot("end_own_to_kill_running");
    EXPECT_EQ(b.qel.Log().find(kEndFound), std::string::npos) << "the battle ended with the story's person living";

    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    EXPECT_TRUE(b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): 2 creatures", 1s)) << b.qel.Log();
    ASSERT_TRUE(AskToLeave(b)) << b.qel.Log();
    ASSERT_TRUE(Click(b, 422, 360)); // "Да"
    ASSERT_TRUE(b.WaitFighting("Arena end: ", 180s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: loading Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1000ms);
    b.Shot("end_own_to_kill_map");
    b.SaveLog("end_own_to_kill");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    const std::string log = b.qel.Log();
    EXPECT_EQ(Count(log, "left the arena"), 2u) << log;
    EXPECT_LT(Pos(log, "left the arena"), Pos(log, "Arena end: escaped at "));
    Pos(log, "Arena end: the caption says the battle was left");
    EXPECT_EQ(log.find("Arena end: won"), std::string::npos);
}
