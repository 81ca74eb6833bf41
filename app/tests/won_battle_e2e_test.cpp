// The end of a won battle as the player meets it: the end sound plays, the
// player presses Space (the pause key) to look, presses it again, and the
// game goes on to the global map; the program keeps drawing frames and ends
// at SIGTERM. Run repeatedly, this is the test of the hang at a battle's end.
#include "app/tests/battle_e2e.h"

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// How many battles one run of the test wins: QEL_E2E_WON_BATTLES, default 1.
int BattleCount()
{
    const char* v = std::getenv("QEL_E2E_WON_BATTLES");
    const int n = v ? std::atoi(v) : 1;
    return std::clamp(n, 1, 50);
}

// The frame counter the console's fps line shows is not in the log; the
// program's frames are seen through the pointer instead: the cursor is
// drawn by the game, so a frame drawn after the pointer moved shows it
// elsewhere.
bool FramesComeRound(Battle& b)
{
    b.qel.MoveMouse(300, 300);
    std::this_thread::sleep_for(1500ms);
    const e2e::Image before = b.qel.Capture();
    for (int i = 0; i < 40 && b.qel.Running(); ++i) {
        b.qel.MoveMouse(i % 2 ? 700 : 300, 500);
        std::this_thread::sleep_for(750ms);
        const e2e::Image after = b.qel.Capture();
        if (e2e::ShotDifference(before, after, 0, 0, 1024, 768) > 0.01)
            return true;
    }
    return false;
}

} // namespace

TEST(WonBattleE2E, SpaceAtTheEndOfAWonBattleLeadsToTheMapAndTheProgramEnds)
{
    const int battles = BattleCount();
    for (int round = 1; round <= battles; ++round) {
        SCOPED_TRACE("battle " + std::to_string(round));
        Battle b(("won_space_" + std::to_string(round)).c_str(), kAlliesHunt);
        ASSERT_TRUE(b.x.ok());
        ASSERT_TRUE(b.Start());
        ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
        ASSERT_TRUE(b.WaitFighting("Arena end: the end sound plays", 240s)) << "resumed " << b.resumed << " times";
        // Space pauses the game at the end, and goes on.
        b.qel.HoldKey("space");
        std::this_thread::sleep_for(1500ms);
        b.Shot("space_paused");
        b.qel.HoldKey("space");
        ASSERT_TRUE(b.WaitFighting("Arena end: loading Start_Global.xml", 120s)) << b.qel.Log();
        ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 120s)) << b.qel.Log();
        EXPECT_TRUE(FramesComeRound(b)) << "the map's frames stopped";
        b.Shot("space_map");
        b.SaveLog("won_space");
        b.qel.Signal(SIGTERM);
        EXPECT_EQ(b.qel.Wait(60s), 0) << b.qel.Stderr();
        if (HasFailure())
            return;
    }
}
