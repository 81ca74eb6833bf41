// The team panel after a fighter's death, as the player sees it: the death
// pauses the game, and while it stands paused the fallen fighter's plate
// slides out and the next plate falls into its place with its name on it.
// Screenshot battle_e2e_panel_after_death.ppm beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;

TEST(TeamPanelE2E, AfterADeathTheNextPlateFallsIntoPlaceWithItsNameWhileThePauseStands)
{
    Battle b("panel_death", kFirstFalls);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 1 for ", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 30s)) << b.qel.Log();
    b.qel.MoveMouse(1000, 300);
    // The wolves' strikes at her pause the game: the pause key goes on from
    // those, as a player would, until her plate starts to slide out. A pause
    // is answered only when it stands a frame line later with her plate
    // still in place.
    const std::string kSlides = "Team panel: slot 0 slides out";
    e2e::Deadline deadline(b.qel, 240s);
    bool slid = false;
    while (!deadline.Passed() && b.qel.Running() && !slid) {
        if ((slid = b.qel.WaitForLog(kSlides, 700ms)))
            break;
        if (!Battle::Paused(b.qel.Capture()) || !b.qel.NextFrames())
            continue;
        if ((slid = b.qel.Log().find(kSlides) != std::string::npos))
            break;
        if (Battle::Paused(b.qel.Capture())) {
            b.qel.HoldKey("p");
            ++b.resumed;
        }
    }
    ASSERT_TRUE(slid) << "resumed " << b.resumed << " times";
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: the plate of slot 0 is gone", 60s)) << b.qel.Log();
    // The fall takes some twenty steps of 20 ms of the frames' time.
    ASSERT_TRUE(b.qel.RunFor(3s));
    const e2e::Image shot = b.Shot("panel_after_death");
    b.SaveLog("panel_death");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    ASSERT_EQ(shot.width, 1024);
    // Her death paused the game, and no key was pressed since.
    EXPECT_TRUE(Battle::Paused(shot));
    // The second plate stands where the first stood, (6, 535) to (136, 593),
    // with its name on it; nothing is left where it stood before.
    EXPECT_GT(CountColour(shot, 95, 80, 60, 4, 6, 560, 136, 593), 1500) << "no plate at the first place";
    EXPECT_GT(CountColour(shot, 255, 255, 255, 40, 10, 555, 137, 575), 40) << "no name on the plate";
    EXPECT_LT(CountColour(shot, 95, 80, 60, 4, 6, 495, 136, 530), 200) << "a plate left at the second place";
    EXPECT_EQ(CountColour(shot, 255, 255, 255, 40, 10, 512, 137, 532), 0) << "a name left at the second place";
}
