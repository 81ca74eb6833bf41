// The team panel in a real battle: the sample's tutorial hunt in the cave.
// Each fighter of the player has a plate at the left of the screen with the
// fighter's name written on it, the whole plate and the whole name inside
// the screen. Screenshot battle_e2e_team_panel.png beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;

TEST(TeamPanelE2E, TheFightersNamesStandOnTheirPlatesInsideTheScreen)
{
    Battle b("team_panel");
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 2 for ", 30s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 30s)) << b.qel.Log();
    ASSERT_NE(b.qel.FindWindow(), 0u);
    b.qel.MoveMouse(1000, 300);
    // The loading screen stays up for the first frames of the battle (long
    // ones on a busy machine): shots are taken until the plates' brown shows.
    e2e::Image shot;
    e2e::Deadline deadline(b.qel, 180s);
    while (!deadline.Passed() && b.qel.Running()) {
        shot = b.qel.Capture();
        if (shot.width > 0 && CountColour(shot, 95, 80, 60, 4, 10, 450, 130, 590) > 3000)
            break;
    }
    b.qel.RunFor(500ms);
    shot = b.Shot("team_panel");
    b.SaveLog("team_panel");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);

    // Three plates, slot i at (i + 5, 535 - 43 i), 130 x 58, all inside the
    // screen, each with its fighter's name in white from (10, 555 - 43 i):
    // written on the plate, not hidden under it and not running past it.
    const std::string log = b.qel.Log();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(log.find("Team panel: slot " + std::to_string(i) + " for "), std::string::npos);
        const int plate = 535 - 43 * i;
        EXPECT_GT(CountColour(shot, 95, 80, 60, 4, i + 5, plate, i + 135, plate + 58), 2000) << "no plate";
        const int top = 555 - 43 * i;
        EXPECT_GT(CountColour(shot, 255, 255, 255, 40, 10, top, 136 + i, top + 20), 40) << "no name on the plate";
        EXPECT_EQ(CountColour(shot, 255, 255, 255, 40, 137 + i, top, 200, top + 20), 0) << "a name runs past its plate";
    }
}
