// The quick save during a battle: a battle lives in the arena's objects, not
// in the saved game-state block, so F5 is refused while one runs, with a
// notice the player sees, and no file is written; once the battle is over
// and the map is up, F5 saves. (The hunt brings a warrior home, as the
// tutorial's does: a tribe of nobody has lost, and an ended campaign is not
// saved.)
#include "app/tests/battle_e2e.h"

using namespace std::chrono_literals;
using namespace battle_e2e;
namespace fs = std::filesystem;

TEST(BattleSaveE2E, QuickSaveIsRefusedWithANoticeDuringABattleAndWorksOnTheMap)
{
    std::string story = kAlliesHunt;
    story.insert(story.rfind("</root>"), "  <reward name=\"warrior_1\" count=\"1\"/>\n");
    Battle b("battle_save", story);
    // The campaign's keys, as the main menu gives them to a new game.
    std::string start = b.base.Read("scripts/battle_start.scv");
    start.replace(start.find("#include duravo\n"), 16, "#include duravo\n#include input\n");
    start.replace(start.find("void ON_CREATE()\n{\n"), 19,
                  "void ON_CREATE()\n{\n    KeyBind(DIK_F5, KB_QUICKSAVE);\n    save_enabled = 1;\n");
    b.base.Write("scripts/battle_start.scv", start);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot", 120s)) << b.qel.Log();
    // The allies kill the wolf some four seconds of game time in: the key
    // comes well before.
    b.qel.RunFor(1s);
    const e2e::Image before = b.Shot("save_refused_before");

    ASSERT_TRUE(b.qel.HoldKeyUntil("F5", "Save games: no save during a battle")) << b.qel.Log();
    // The notice: red text over the view, for a few seconds.
    int red = 0;
    for (int i = 0; i < 10 && red <= 40; ++i) {
        const e2e::Image refused = b.Shot("save_refused");
        red = CountColour(refused, 255, 0, 0, 60) - CountColour(before, 255, 0, 0, 60);
        b.qel.RunFor(300ms);
    }
    EXPECT_GT(red, 40) << "no notice";
    const fs::path quick = b.base.path() / "saves" / "Default" / "quicksave.sav";
    EXPECT_FALSE(fs::exists(quick));

    // The battle goes on to its end and the map.
    ASSERT_TRUE(b.WaitFighting("Arena end: loading Start_Global.xml", 300s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 120s)) << b.qel.Log();
    b.qel.RunFor(1s);
    ASSERT_TRUE(b.qel.HoldKeyUntil("F5", "need save")) << b.qel.Log();
    b.qel.WaitUntil([&] { return fs::exists(quick) && fs::file_size(quick) > 272; }, 20s);
    EXPECT_TRUE(fs::exists(quick));
    b.SaveLog("save_refused");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    EXPECT_EQ(Count(log, "Save games: no save during a battle"), Count(log, "quicksave selected") - 1) << log;
    EXPECT_LT(Pos(log, "Save games: no save during a battle"), Pos(log, "Arena end: "));
}
