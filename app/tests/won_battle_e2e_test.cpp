// The end of a won battle as the player meets it: the end sound plays, the
// player presses Space (the pause key) to look, presses it again, and the
// game goes on to the global map; the program keeps drawing frames and ends
// at SIGTERM. Run repeatedly, this is the test of the hang at a battle's end.
#include "app/tests/battle_e2e.h"

#include <cstdio>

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

// The map's frames go on: the frame clock that the game logs every 4
// frames advances by the span it is given. (A frame stuck in the renderer
// logs no further line: the wait then ends at the harness's stall limit
// with the clock behind.)
bool FramesComeRound(Battle& b)
{
    const long from = b.qel.FrameClock();
    b.qel.RunFor(3s);
    return b.qel.Running() && from >= 0 && b.qel.FrameClock() >= from + 3000;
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
        b.qel.NextFrames();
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
        std::printf("Won battle %d of %d: the map came and its frames went on\n", round, battles);
        std::fflush(stdout);
    }
}
