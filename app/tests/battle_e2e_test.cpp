// Battles end to end on the cave arena. A new game loads the arena, which
// is built from the story file: fences, the persons at the player's place
// and the enemies at theirs. The creatures fight on their own (the AI:
// wolves find paths to the persons, the tribes' warriors strike, archers
// and slingers shoot, shamans cast; the player's own fighters wait for
// orders), bars show over the creatures, the dead fall, the battle ends with
// its sound and the global map's scene loads. What is heard goes into a
// wave recording. Screenshots battle_e2e_*.png beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace battle_e2e;

// The sample's tutorial hunt: three fighters of the player against three
// wolves. The arena is built from the story (the log lines of the build,
// the fences round the field, everyone placed); the wolves find paths to
// the persons round the others; bars show over the creatures the player
// sees, and the cursor over a wolf turns red (the display names the
// creature under it, an enemy).
TEST(BattleE2E, TheTutorialHuntIsBuiltAndTheWolvesComeOn)
{
    Battle b("battle_hunt");
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.base.Exists("story_tutorial.xml"));
    ASSERT_TRUE(b.base.Exists("battle_creatures.xml"));
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 30s)) << b.qel.Log();
    ASSERT_NE(b.qel.FindWindow(), 0u);
    b.qel.RunFor(1500ms);
    const e2e::Image placed = b.Shot("hunt_placed");

    // The cursor over the field: somewhere over a wolf it turns red.
    const bool overEnemy = SweepForEnemy(b, 250, 200, 800, 600, 25).x >= 0;
    EXPECT_TRUE(overEnemy) << "the cursor never went over an enemy";
    b.qel.RunFor(200ms);
    const e2e::Image hovered = b.Shot("hunt_cursor");
    b.qel.MoveMouse(1000, 700);

    ASSERT_TRUE(b.WaitFighting("PF: DYNAMIC PATH FOUND!", 60s)) << b.qel.Log();
    // The creatures move off (slowly when the machine is busy: the game's
    // clock takes at most a frame's step per frame).
    e2e::Image fighting;
    e2e::Deadline until(b.qel, 30s);
    do {
        b.qel.RunFor(1000ms);
        b.Resume();
        fighting = b.Shot("hunt_fight");
    } while (Difference(placed, fighting) <= 0.05 && !until.Passed());
    b.SaveLog("hunt");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    // The build, in the order the arena is made.
    const size_t count = Pos(log, "SetArenaPers::m_arena_pers_count = ");
    const size_t story = Pos(log, "load_story: story_tutorial.xml");
    const size_t placedLine = Pos(log, Ru("Поставили"));
    EXPECT_LT(count, story);
    EXPECT_LT(story, placedLine);
    EXPECT_EQ(Count(log, Ru("Поставили")), 6u);
    EXPECT_EQ(Count(log, "load_object: wolf"), 3u);
    EXPECT_EQ(log.find(Ru("Ошибка: Не могу склонировать модель")), std::string::npos);
    EXPECT_EQ(log.find(Ru("ОШИБКА: Неопределены")), std::string::npos);
    EXPECT_EQ(log.find(Ru("Не найден подходящий слой")), std::string::npos);
    EXPECT_EQ(log.find(Ru("Звук не найден")), std::string::npos);

    // The field with the fences, the ring of rock and the creatures; bars
    // over the creatures: green over the player's, red over the wolves.
    ASSERT_GT(placed.width, 0);
    // The field shows the cave under the interface, not a plain white.
    for (const e2e::Image* shot : std::initializer_list<const e2e::Image*>{&placed, &hovered, &fighting})
        EXPECT_LT(CountColour(*shot, 255, 255, 255, 0, 150, 70, 940, 440), 790 * 370 / 2) << "a plain white field";
    EXPECT_GT(CountColour(fighting, 76, 255, 76, 60, 100, 60, 924, 550), 20) << "no green bars";
    EXPECT_GT(CountColour(hovered, 255, 0, 0, 60, 100, 60, 924, 550), 20) << "no red bars";
    EXPECT_GT(Difference(placed, fighting), 0.05); // the creatures moved
}

// Allies of the player's tribe hunt a wolf on their own: they find paths
// and strike; when the wolf dies the battle is won, its sound plays (the
// wave recording hears it) and the global map's scene loads.
TEST(BattleE2E, WhenTheLastWolfDiesTheBattleIsWonAndTheMapLoads)
{
    Battle b("battle_won", kAlliesHunt);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    // The hunt takes some 15 to 25 s alone, several times that on a busy
    // machine.
    ASSERT_TRUE(b.WaitFighting("Arena end: ", 180s)) << "resumed " << b.resumed << " times";
    b.Shot("won_end");
    ASSERT_TRUE(b.WaitFighting("Loading: Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1500ms);
    b.Shot("won_map");
    b.SaveLog("won");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    const size_t won = Pos(log, "Arena end: won");
    const size_t sound = Pos(log, "Arena end: the end sound plays");
    const size_t loading = Pos(log, "Arena end: loading Start_Global.xml");
    EXPECT_LT(won, sound);
    EXPECT_LT(sound, loading);
    EXPECT_LT(loading, Pos(log, "Loading: Start_Global.xml"));
    Pos(log, "PF: DYNAMIC PATH FOUND!");
    EXPECT_EQ(log.find("Arena end: lost"), std::string::npos);

    // The end was heard: its sound is loud (the blows, some 3,000 units
    // below the camera, lie beyond the sounds' reach). The recording runs on
    // the wall clock and the game on its own step, so a fast machine plays
    // the whole hunt into a short recording: what is judged is what it
    // holds, not its length.
    const std::vector<int> steps = e2e::WaveLoudness(b.wav);
    ASSERT_FALSE(steps.empty()) << "no recording";
    EXPECT_GT(*std::max_element(steps.begin(), steps.end()), 1000);
}

// Humans of two tribes and wolves fight with weapons: blows land, darts,
// sling stones and arrows fly, the shamans cast on their own (the cast, the
// effect at the caster, the flying effect to the target and the follow-up).
TEST(BattleE2E, TwoTribesAndWolvesFightWithWeaponsMissilesAndMagic)
{
    Battle b("battle_raid", kRaid);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Get Damage", 120s)) << b.qel.Log();
    b.qel.RunFor(1000ms);
    b.Shot("raid_fight");
    ASSERT_TRUE(b.WaitFighting("Magic: \"", 120s)) << b.qel.Log();
    b.qel.RunFor(600ms);
    b.Shot("raid_magic");
    ASSERT_TRUE(b.WaitFighting("Arrow create!", 120s)) << b.qel.Log();
    // A shaman's cast is paid from its strength: one that lacks it casts
    // again later.
    ASSERT_TRUE(b.WaitFighting(" bewitches ", 120s)) << b.qel.Log();
    // Its flying effect comes once the cast's preparing is over.
    ASSERT_TRUE(b.WaitFighting("Magic: the effect of \"fly_", 30s)) << b.qel.Log();
    b.SaveLog("raid");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    EXPECT_EQ(Count(log, Ru("Поставили")), 11u);
    EXPECT_GE(Count(log, "Human ("), 1u);
    // A cast (the caster bewitches its target: a line of kind 6 in the
    // battle log), the effect at the caster, the flying effect and the
    // follow-up.
    Pos(log, "Magic: \"");
    Pos(log, " bewitches ");
    Pos(log, "Magic: the effect of \"");
    Pos(log, "Magic: the effect of \"fly_");
    EXPECT_EQ(log.find(Ru("Не найден подходящий слой")), std::string::npos);
    EXPECT_EQ(log.find(Ru("Не удалось загрузить модель оружия")), std::string::npos);
    EXPECT_EQ(log.find(Ru("Не могу создать FX !!!")), std::string::npos);
}

// With the player's only fighter dead the battle is lost, not escaped: the
// defeat runs its end (sound, the lose event, the map).
TEST(BattleE2E, WithThePlayersFightersDeadTheBattleIsLost)
{
    Battle b("battle_lost", kLost);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Arena end: lost", 240s)) << "resumed " << b.resumed << " times";
    b.Shot("lost");
    ASSERT_TRUE(b.WaitFighting("Loading: Start_Global.xml", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.SaveLog("lost");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    const std::string log = b.qel.Log();
    EXPECT_LT(Pos(log, "Arena end: lost"), Pos(log, "Arena end: the end sound plays"));
    Pos(log, "Arena end: loading Start_Global.xml");
    EXPECT_EQ(log.find("Arena end: won"), std::string::npos);
    EXPECT_EQ(log.find("Arena end: escaped"), std::string::npos);
}

namespace {

// The player's one fighter near the south edge of the field, a wolf far off
// in the north; the story pays meat for an escape.
const char* const kEscape = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="30"/>
  <spawn_places name="enemy_place" x="0.5" y="0.9" radius="30"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
  <esc_reward name="meat" count="7"/>
</root>
)";

// The player's shaman and a wolf a little way off.
const char* const kMagic = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.36" radius="20"/>
  <spawn_places name="enemy_place" x="0.5" y="0.48" radius="20"/>
  <characters name="shaman_1" brood="playable" place="player_place" mood="protection">
    <weapons name="Посох" material="wood"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

} // namespace

// The player sends the fighter past the grid's edge: the leave dialog asks
// "Уйти с арены?", the player agrees, the fighter walks off the field and
// leaves the arena; with no fighter of the player left the battle ends as an
// escape, the escape's reward is paid and the global map's scene loads.
TEST(BattleE2E, AFighterSentPastTheEdgeLeavesAndTheBattleEndsAsAnEscape)
{
    Battle b("battle_escape", kEscape);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    b.Shot("escape_placed");
    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    b.SaveLog("escape");
    EXPECT_TRUE(b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): 1 creatures", 1s));

    // A right click beyond the grid: the leave dialog asks.
    const bool leaving = AskToLeave(b);
    b.SaveLog("escape");
    ASSERT_TRUE(leaving) << b.qel.Log();
    b.qel.RunFor(1000ms);
    const e2e::Image asked = b.Shot("escape_dialog");
    // The answers "Да" and "Нет" stand light on their buttons, over the
    // dialog's background, not under it.
    for (const int x0 : {352, 532})
        EXPECT_GT(CountColour(asked, 255, 242, 204, 40, x0, 340, x0 + 140, 380), 40) << "a dim answer at x " << x0;
    ASSERT_TRUE(Click(b, 422, 360));
    ASSERT_TRUE(b.WaitFighting("left the arena", 120s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Arena end: ", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Loading: Start_Global.xml", 60s)) << b.qel.Stderr();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    b.qel.RunFor(1500ms);
    b.Shot("escape_map");
    b.SaveLog("escape");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    const size_t left = Pos(log, "left the arena");
    const size_t escaped = Pos(log, "Arena end: escaped");
    EXPECT_LT(left, escaped);
    EXPECT_LT(escaped, Pos(log, "Arena end: loading Start_Global.xml"));
    EXPECT_EQ(log.find("Arena end: lost"), std::string::npos);
    EXPECT_EQ(log.find("Arena end: won"), std::string::npos);
    EXPECT_EQ(log.find("GrantEscapeRewards is not available"), std::string::npos);
}

// The player selects the shaman, arms a magic button and clicks the wolf:
// the cast is ordered and made, the effect shows on the field and the
// battle log has the line of the bewitching.
TEST(BattleE2E, TheShamanCastsAnArmedMagicAtTheClickedEnemy)
{
    Battle b("battle_magic", kMagic);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    EXPECT_TRUE(b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): 1 creatures", 1s)) << b.qel.Log();
    // Armed, then the cursor over the field until it is over the wolf, and
    // a click there at once. The wolf wanders: it can have left the spot by
    // the click, so the whole aim is tried again a few times. (A button
    // still armed from a missed aim is disarmed by its click: clicked again.)
    e2e::Image aimed;
    bool clicked = false;
    for (int attempt = 0; attempt < 8 && !clicked; ++attempt) {
        const size_t armed = Count(b.qel.Log(), "armed (entry");
        for (int press = 0; press < 2 && Count(b.qel.Log(), "armed (entry") == armed; ++press) {
            ASSERT_TRUE(Click(b, 985, 524));
            b.qel.WaitForCount("armed (entry", armed + 1, 5s);
        }
        ASSERT_GT(Count(b.qel.Log(), "armed (entry"), armed) << b.qel.Log();
        const int wx = SweepForEnemy(b, 200, 120, 824, 440, 16).x;
        ASSERT_GE(wx, 0) << "the cursor never went over the wolf";
        ASSERT_TRUE(b.qel.MouseDown(1));
        b.qel.NextFrames();
        ASSERT_TRUE(b.qel.MouseUp(1));
        aimed = b.Shot("magic_aimed");
        b.SaveLog("magic");
        clicked = b.qel.WaitForLog("\" cast by creature ", 5s);
    }
    ASSERT_TRUE(clicked) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Magic: the effect of \"", 20s)) << b.qel.Log();
    b.qel.RunFor(600ms);
    const e2e::Image cast = b.Shot("magic_cast");
    b.SaveLog("magic");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    const size_t ordered = Pos(log, "\" cast by creature ");
    const size_t made = Pos(log, "Magic: \"");
    EXPECT_LT(ordered, made);
    EXPECT_LT(made, Pos(log, " bewitches "));
    Pos(log, "Magic: the effect of \"");
    EXPECT_EQ(log.find(Ru("Магия не найдена")), std::string::npos);
    EXPECT_EQ(log.find(Ru("Не могу создать FX !!!")), std::string::npos);
    EXPECT_GT(Difference(aimed, cast), 0.05); // the effect shows
}

// The player's fighter at the south of the field and a wolf inside the
// ring of rock, in sight.
const char* const kCrystal = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="30"/>
  <spawn_places name="enemy_place" x="0.5" y="0.55" radius="30"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

// A selected fighter stands on a spinning crystal: bluish pixels show
// under her once the frame selects her, and none while she is unselected.
TEST(BattleE2E, ASelectedFighterStandsOnACrystal)
{
    Battle b("battle_crystal", kCrystal);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    b.qel.MoveMouse(600, 500);
    b.qel.RunFor(2000ms);
    const e2e::Image still0 = b.Shot("crystal_still");
    b.qel.RunFor(700ms);
    const e2e::Image still1 = b.Shot("crystal_still2");

    // The fighter's green bar; the ground under her below it.
    int bx0 = 100000, by0 = 100000, bx1 = -1, by1 = -1;
    for (int y = 60; y < 550; ++y)
        for (int x = 0; x < still1.width; ++x) {
            const uint8_t* p = still1.At(x, y);
            if (std::abs(p[0] - 76) <= 60 && p[1] >= 195 && std::abs(p[2] - 76) <= 60)
                bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
        }
    ASSERT_GE(bx1, 0) << "no green bar over the fighter";
    const int cx = (bx0 + bx1) / 2;
    const int x0 = cx - 50, x1 = cx + 50, y0 = by1 + 4, y1 = by1 + 80;

    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    b.qel.MoveMouse(600, 500);
    b.qel.RunFor(1000ms);
    const e2e::Image selected = b.Shot("crystal_selected");
    // The crystal is bluish, the ground and the fighter are not.
    auto bluish = [&](const e2e::Image& img) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x)
                n += img.At(x, y)[2] > img.At(x, y)[0] + 25;
        return n;
    };
    EXPECT_EQ(bluish(still0), 0);
    EXPECT_EQ(bluish(still1), 0);
    EXPECT_GE(bluish(selected), 2);
    // It stays while she is selected. (The grey ground under her also
    // changes with her idle steps, so only the blue is counted.)
    b.qel.RunFor(500ms);
    EXPECT_GE(bluish(b.Shot("crystal_selected2")), 2);

    b.SaveLog("crystal");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    // Her portrait is logged when she is chosen, not at each frame she stays
    // so.
    EXPECT_EQ(Count(b.qel.Log(), "SET_FOTOROBOT "), 1u);
    EXPECT_EQ(Count(b.qel.Log(), "SET_FOTOROBOT_END "), 1u);
}

// The player's fighter and a wolf a few steps north of her, both in the
// view the camera opens on.
const char* const kCursor = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="30"/>
  <spawn_places name="enemy_place" x="0.5" y="0.25" radius="30"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

// The cursor's frame turns red over an enemy: the pointer is led over the
// field until the display names the wolf under it (it wanders, so a few
// sweeps).
TEST(BattleE2E, TheCursorTurnsRedOverAnEnemy)
{
    Battle b("battle_cursor", kCursor);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    int reds = 0, before = 0;
    for (int sweep = 0; sweep < 3 && reds <= before + 8; ++sweep) {
        // The first sweeps cover the ring of rock it keeps to, the last
        // the whole field.
        const bool ring = sweep < 2;
        const auto [wx, wy] = ring ? SweepForEnemy(b, 300, 60, 730, 320, 12) : SweepForEnemy(b, 200, 60, 824, 440, 12);
        if (wx < 0)
            continue;
        b.qel.RunFor(150ms);
        const e2e::Image over = b.Shot("cursor_red");
        b.qel.MoveMouse(600, 500);
        b.qel.RunFor(150ms);
        const e2e::Image away = b.Shot("cursor_away");
        // The frame hangs from the pointer down and to the right. The wolf's
        // own red bar may lie there too: only pixels red with the pointer
        // over it and not without count.
        auto red = [](const uint8_t* p) {
            return std::abs(p[0] - 255) <= 90 && std::abs(p[1] - 40) <= 90 && std::abs(p[2] - 40) <= 90;
        };
        reds = 0;
        before = 0;
        for (int y = std::max(0, wy - 2); y < std::min(over.height, wy + 16); ++y)
            for (int x = std::max(0, wx - 2); x < std::min(over.width, wx + 16); ++x)
                reds += red(over.At(x, y)) && !red(away.At(x, y));
    }
    b.SaveLog("cursor");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
    EXPECT_GT(reds, before + 8) << "the cursor over the wolf was not red";
}
