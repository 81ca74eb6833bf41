// Battles end to end on the cave arena. A new game loads the arena, which
// is built from the story file: fences, the persons at the player's place
// and the enemies at theirs. The creatures fight on their own (the AI:
// wolves find paths to the persons, the tribes' warriors strike, archers
// and slingers shoot, shamans cast; the player's own fighters wait for
// orders), bars show over the creatures, the dead fall, the battle ends with
// its sound and the global map's scene loads. What is heard goes into a
// wave recording. Screenshots battle_e2e_*.png beside the build folder.
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::filesystem::path OutDir() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    return p;
}

size_t Count(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
        ++n;
    return n;
}

// Pixels of a rectangle whose colour is close to (r, g, b).
int CountColour(const e2e::Image& img, int r, int g, int b, int tolerance, int x0 = 0, int y0 = 0, int x1 = 100000,
                int y1 = 100000)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
            const uint8_t* p = img.At(x, y);
            n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return n;
}

// Mean absolute difference per channel of two shots.
double Difference(const e2e::Image& a, const e2e::Image& b)
{
    if (a.width != b.width || a.height != b.height || a.width <= 0)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// A battle on the cave arena: the first scene starts a new game, whose
// arena is built from "story_tutorial.xml" (the sample's, or the test's own
// when `story` is given). Sound goes into "heard.wav".
struct Battle {
    explicit Battle(const char* name, const std::string& story = {})
        : base(name)
    {
        base.CopySampleData();
        // The first scene starts a new game at once, as the menu does, with
        // the profile whose lessons are all done (none stops the battle).
        base.InstallProfileFixture("Default");
        base.Write("scripts/battle_start.scv", R"(#include duravo
void ON_CREATE()
{
    gamestate.SetCurrentProfile("Default");
    gamestate.SetPlayableBrood(2);
    self->CreateTimer(300, 1);
}
void ON_TIME(int id)
{
    if (gamestate.GetActiveState() == 1) {
        WriteLog("battle_start: back on the map");
        return;
    }
    WriteLog("battle_start: new game");
    gamestate.NewGame();
}
export ON_CREATE;
export ON_TIME;
)");
        // The sample configuration binds no keys: P becomes PAUSE.
        base.Write("qel.cfg", base.Read("qel.cfg") + "bind P PAUSE\n");
        std::string start = base.Read("start_profiles.xml");
        start.replace(start.find("profile_menu.scv"), 16, "battle_start.scv");
        base.Write("Start.XML", start);
        if (!story.empty())
            base.Write("story_tutorial.xml", story);
        // A new game's first battle shows a new profile's lessons (the done
        // ones of the fixture are read only with a saved game): without the
        // lesson window in the cave's pool none stops these battles.
        std::string cave = base.Read("level_10_cave.xml");
        const std::string window = "name=\"tutorial_obj\"";
        if (const size_t at = cave.find(window); at != std::string::npos)
            cave.replace(at, window.size(), "name=\"no_lessons\"");
        base.Write("level_10_cave.xml", cave);
        wav = base.path() / "heard.wav";
        base.Write("alsoft.conf", "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                  "[wave]\nfile = " +
                                      wav.string() + "\n");
    }

    bool Start()
    {
        e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (base.path() / "alsoft.conf").string()}};
        return qel.Start();
    }

    e2e::Image Shot(const std::string& name)
    {
        const e2e::Image img = qel.Capture();
        img.Save(OutDir() / ("battle_e2e_" + name + ".ppm"));
        return img;
    }

    void SaveLog(const std::string& name) const
    {
        std::ofstream(OutDir() / ("battle_e2e_" + name + ".log"), std::ios::binary) << qel.Log();
    }

    // The white caption "ПАУЗА" in the middle of the top of the view.
    static bool Paused(const e2e::Image& img)
    {
        return img.width > 0 && CountColour(img, 255, 255, 255, 20, 440, 195, 590, 235) >= 30;
    }

    // The game pauses itself when an enemy strikes an idle fighter of the
    // player (a wolf at each of its strikes), and at a fighter's heavy wound
    // or death (so that the player can give orders); the player goes on with
    // the pause key. True when the caption was up. The key is pressed again
    // while the caption stays up for a second after it: the next strike can
    // pause the game again at once. (Not sooner: on a busy machine a frame
    // can outlast the key's hold, and a second press in the same paused
    // frame would pause the game again.)
    bool Resume()
    {
        if (!Paused(qel.Capture()))
            return false;
        for (int press = 0; press < 8 && qel.Running(); ++press) {
            qel.HoldKey("p");
            ++resumed;
            const auto until = std::chrono::steady_clock::now() + 1s;
            while (std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(100ms);
                const e2e::Image img = qel.Capture();
                if (img.width <= 0 || !Paused(img))
                    return true;
            }
        }
        return true;
    }

    // Waits for the log line, resuming the game whenever it pauses itself.
    bool WaitFighting(const std::string& text, std::chrono::seconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (qel.WaitForLog(text, 700ms))
                return true;
            if (!qel.Running())
                return false;
            Resume();
        }
        Shot("timeout");
        return false;
    }

    e2e::Xvfb x;
    e2e::BaseFolder base;
    std::filesystem::path wav;
    e2e::Program qel{base, x};
    int resumed = 0;
};


// The player's one fighter stands back at the south of the field (it has
// no orders: the player's fighters wait for them); allies of its tribe that
// act on their own hunt a wolf inside the ring. The wolf starts within a
// few steps of the allies, so it falls on them at once: farther off it
// would run from them, and might come upon the player's fighter alone and
// kill her (the hunt lost).
const char* const kAlliesHunt = R"(<root>
  <main att_table="hunt" win_event="wolf_pack" win_event_start="2" win_event_wait="24"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="40"/>
  <spawn_places name="allies" x="0.47" y="0.44" radius="120"/>
  <spawn_places name="enemy_place" x="0.50" y="0.52" radius="40"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="warrior_4" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Тяжёлое копьё" skill="fine" material="obsidian"/>
  </characters>
  <characters name="warrior_3" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Топор" skill="fine" material="obsidian"/>
  </characters>
  <characters name="woman_1" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Лук" skill="fine" material="wood"/>
    <weapons name="Нож" material="flint"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead"/>
  <reward name="meat" count="20"/>
</root>
)";

// Two tribes at war on the cave arena, with wolves against both: allies of
// the player's tribe (warriors, an archer and a shaman) against a warrior
// with darts, one with an axe, a slinger and a shaman of the bear tribe. The
// player's own fighter stands back.
const char* const kRaid = R"(<root>
  <main att_table="raid" win_event="wolf_pack" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="40"/>
  <spawn_places name="allies" x="0.47" y="0.42" radius="140"/>
  <spawn_places name="enemy_place" x="0.52" y="0.62" radius="140"/>
  <spawn_places name="wolf_place" x="0.36" y="0.52" radius="80"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="warrior_3" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Дубина" skill="good" material="wood"/>
  </characters>
  <characters name="warrior_4" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Тяжёлое копьё" skill="good" material="flint"/>
  </characters>
  <characters name="woman_1" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Лук" material="wood"/>
    <weapons name="Нож" material="flint"/>
  </characters>
  <characters name="shaman_1" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Посох" material="wood"/>
  </characters>
  <characters name="warrior_2" brood="b_bears" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Дротики" material="flint"/>
    <weapons name="Нож" material="flint"/>
  </characters>
  <characters name="warrior_1" brood="b_bears" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Топор" material="flint"/>
  </characters>
  <characters name="woman_2" brood="b_bears" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Праща" material="sinew"/>
    <weapons name="Нож" material="flint"/>
  </characters>
  <characters name="shaman_2" brood="b_bears" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Посох" material="wood"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="wolf_place" mood="attack" condition_to_win="dead"/>
  <characters name="wolf" brood="wolfs" place="wolf_place" mood="attack" condition_to_win="dead"/>
</root>
)";

// One girl without a weapon against three wolves.
const char* const kLost = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack" lose_event_start="1" lose_event_wait="5"/>
  <spawn_places name="player_place" x="0.5" y="0.46" radius="60"/>
  <spawn_places name="enemy_place" x="0.5" y="0.56" radius="120"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
</root>
)";

} // namespace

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
    std::this_thread::sleep_for(1500ms);
    const e2e::Image placed = b.Shot("hunt_placed");

    // The cursor over the field: somewhere over a wolf it turns red.
    bool overEnemy = false;
    for (int y = 200; y <= 600 && !overEnemy; y += 25)
        for (int x = 250; x <= 800 && !overEnemy; x += 25) {
            b.qel.MoveMouse(x, y);
            std::this_thread::sleep_for(60ms);
            overEnemy = b.qel.Log().find("(relation -1)") != std::string::npos;
        }
    EXPECT_TRUE(overEnemy) << "the cursor never went over an enemy";
    std::this_thread::sleep_for(200ms);
    const e2e::Image hovered = b.Shot("hunt_cursor");
    b.qel.MoveMouse(1000, 700);

    ASSERT_TRUE(b.WaitFighting("PF: DYNAMIC PATH FOUND!", 60s)) << b.qel.Log();
    // The creatures move off (slowly when the machine is busy: the game's
    // clock takes at most a frame's step per frame).
    e2e::Image fighting;
    const auto until = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(1000ms);
        b.Resume();
        fighting = b.Shot("hunt_fight");
    } while (Difference(placed, fighting) <= 0.05 && std::chrono::steady_clock::now() < until);
    b.SaveLog("hunt");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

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
    std::this_thread::sleep_for(1500ms);
    b.Shot("won_map");
    b.SaveLog("won");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    const size_t won = Pos(log, "Arena end: won");
    const size_t sound = Pos(log, "Arena end: the end sound plays");
    const size_t loading = Pos(log, "Arena end: loading Start_Global.xml");
    EXPECT_LT(won, sound);
    EXPECT_LT(sound, loading);
    EXPECT_LT(loading, Pos(log, "Loading: Start_Global.xml"));
    Pos(log, "PF: DYNAMIC PATH FOUND!");
    EXPECT_EQ(log.find("Arena end: lost"), std::string::npos);

    // The battle was heard: blows and cries where the creatures fight, far
    // below the camera, and the end's sound loud.
    const std::vector<int> steps = e2e::WaveLoudness(b.wav);
    ASSERT_GT(steps.size(), 50u) << "no recording";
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
    std::this_thread::sleep_for(1000ms);
    b.Shot("raid_fight");
    ASSERT_TRUE(b.WaitFighting("Magic: \"", 120s)) << b.qel.Log();
    std::this_thread::sleep_for(600ms);
    b.Shot("raid_magic");
    ASSERT_TRUE(b.WaitFighting("Arrow create!", 120s)) << b.qel.Log();
    // A shaman's cast is paid from its strength: one that lacks it casts
    // again later.
    ASSERT_TRUE(b.WaitFighting(" bewitches ", 120s)) << b.qel.Log();
    // Its flying effect comes once the cast's preparing is over.
    ASSERT_TRUE(b.WaitFighting("Magic: the effect of \"fly_", 30s)) << b.qel.Log();
    b.SaveLog("raid");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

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
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();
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

// The mouse buttons as the player's (the sample configuration binds none).
void BindMouse(Battle& b)
{
    b.base.Write("qel.cfg", b.base.Read("qel.cfg") + "bind MOUSE0 ACTION\nbind MOUSE1 ALT_ACTION\n");
}

// A click the game sees: held over a few frames.
bool Click(Battle& b, int x, int y, int button = 1)
{
    bool ok = b.qel.MoveMouse(x, y);
    std::this_thread::sleep_for(250ms);
    ok = b.qel.MouseDown(button) && ok;
    std::this_thread::sleep_for(250ms);
    ok = b.qel.MouseUp(button) && ok;
    std::this_thread::sleep_for(250ms);
    return ok;
}

// A frame dragged over the field selects the player's fighters in it.
bool SelectAll(Battle& b)
{
    b.qel.MoveMouse(8, 8);
    std::this_thread::sleep_for(200ms);
    b.qel.MouseDown(1);
    std::this_thread::sleep_for(300ms);
    b.qel.MoveMouse(500, 200);
    std::this_thread::sleep_for(300ms);
    b.qel.MoveMouse(1016, 440);
    std::this_thread::sleep_for(500ms);
    b.qel.MouseUp(1);
    return b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): ", 5s);
}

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
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    std::this_thread::sleep_for(1500ms);
    b.Shot("escape_placed");
    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    b.SaveLog("escape");
    EXPECT_TRUE(b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): 1 creatures", 1s));

    // Right clicks ever lower on the screen, past the fences at the south
    // of the field, until one lies beyond the grid.
    bool outside = false;
    for (int y = 400; y <= 536 && !outside; y += 8) {
        ASSERT_TRUE(Click(b, 512, y, 3));
        outside = b.qel.WaitForLog("lies outside the arena, leave request", 300ms);
    }
    b.SaveLog("escape");
    ASSERT_TRUE(outside);
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Leave dialog: Уйти с арены?"), 10s)) << b.qel.Log();
    std::this_thread::sleep_for(1000ms);
    const e2e::Image asked = b.Shot("escape_dialog");
    ASSERT_TRUE(Click(b, 422, 360));
    ASSERT_TRUE(b.WaitFighting("left the arena", 120s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Arena end: ", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Loading: Start_Global.xml", 60s)) << b.qel.Stderr();
    ASSERT_TRUE(b.qel.WaitForLog("Scene Start_Global.xml:", 60s)) << b.qel.Log();
    std::this_thread::sleep_for(1500ms);
    b.Shot("escape_map");
    b.SaveLog("escape");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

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
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(SelectAll(b)) << b.qel.Log();
    EXPECT_TRUE(b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): 1 creatures", 1s)) << b.qel.Log();
    // Armed, then the cursor over the field until it is over the wolf, and
    // a click there. The wolf wanders: on a busy machine it can have left
    // the spot by the click, so the whole aim is tried again a few times.
    e2e::Image aimed;
    bool clicked = false;
    for (int attempt = 0; attempt < 4 && !clicked; ++attempt) {
        const size_t armed = Count(b.qel.Log(), "armed (entry");
        ASSERT_TRUE(Click(b, 985, 524));
        for (int i = 0; i < 50 && Count(b.qel.Log(), "armed (entry") == armed; ++i)
            std::this_thread::sleep_for(100ms);
        ASSERT_GT(Count(b.qel.Log(), "armed (entry"), armed) << b.qel.Log();
        const size_t before = Count(b.qel.Log(), "(relation -1)");
        int wx = -1, wy = -1;
        for (int y = 120; y <= 440 && wx < 0; y += 16)
            for (int x = 200; x <= 824 && wx < 0; x += 16) {
                b.qel.MoveMouse(x, y);
                std::this_thread::sleep_for(50ms);
                if (Count(b.qel.Log(), "(relation -1)") > before)
                    wx = x, wy = y;
            }
        b.SaveLog("magic");
        ASSERT_GE(wx, 0) << "the cursor never went over the wolf";
        std::this_thread::sleep_for(300ms);
        aimed = b.Shot("magic_aimed");
        ASSERT_TRUE(b.qel.MoveMouse(wx, wy));
        ASSERT_TRUE(b.qel.MouseDown(1));
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(b.qel.MouseUp(1));
        clicked = b.qel.WaitForLog("\" cast by creature ", 5s);
    }
    ASSERT_TRUE(clicked) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("Magic: the effect of \"", 20s)) << b.qel.Log();
    std::this_thread::sleep_for(600ms);
    const e2e::Image cast = b.Shot("magic_cast");
    b.SaveLog("magic");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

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

namespace {

} // namespace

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
    std::this_thread::sleep_for(2000ms);
    const e2e::Image still0 = b.Shot("crystal_still");
    std::this_thread::sleep_for(700ms);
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
    std::this_thread::sleep_for(1000ms);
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
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(bluish(b.Shot("crystal_selected2")), 2);

    b.SaveLog("crystal");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();
}

// The cursor's frame turns red over an enemy: the pointer is led over the
// field until the display names the wolf under it (it wanders, so a few
// sweeps).
TEST(BattleE2E, TheCursorTurnsRedOverAnEnemy)
{
    Battle b("battle_cursor", kCrystal);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    std::this_thread::sleep_for(1500ms);
    int reds = 0, before = 0;
    for (int sweep = 0; sweep < 3 && reds <= before + 8; ++sweep) {
        const size_t seen = Count(b.qel.Log(), "(relation -1)");
        int wx = -1, wy = -1;
        // The first sweeps cover the ring of rock it keeps to, the last
        // the whole field.
        const bool ring = sweep < 2;
        for (int y = 60; y <= (ring ? 320 : 440) && wx < 0; y += 12)
            for (int x = ring ? 300 : 200; x <= (ring ? 730 : 824) && wx < 0; x += 12) {
                b.qel.MoveMouse(x, y);
                std::this_thread::sleep_for(50ms);
                if (Count(b.qel.Log(), "(relation -1)") > seen)
                    wx = x, wy = y;
            }
        if (wx < 0)
            continue;
        std::this_thread::sleep_for(150ms);
        const e2e::Image over = b.Shot("cursor_red");
        b.qel.MoveMouse(600, 500);
        std::this_thread::sleep_for(150ms);
        const e2e::Image away = b.Shot("cursor_away");
        // The frame hangs from the pointer down and to the right.
        reds = CountColour(over, 255, 40, 40, 90, wx - 2, wy - 2, wx + 16, wy + 16);
        before = CountColour(away, 255, 40, 40, 90, wx - 2, wy - 2, wx + 16, wy + 16);
    }
    b.SaveLog("cursor");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();
    EXPECT_GT(reds, before + 8) << "the cursor over the wolf was not red";
}

namespace {

// A fighter of the player without a weapon at the middle of the field, the
// first of the story so that the camera looks at her; three wolves close
// enough to go for her at once (farther off, seeing two enemies, they would
// run). The player's other fighter stands far off at the south-west, so the
// battle goes on after the first one falls.
const char* const kDeath = R"(<root>
  <main att_table="hunt" lose_event="wolf_pack"/>
  <spawn_places name="victim_place" x="0.5" y="0.40" radius="10"/>
  <spawn_places name="player_place" x="0.15" y="0.06" radius="10"/>
  <spawn_places name="enemy_place" x="0.5" y="0.48" radius="60"/>
  <characters name="woman_2" brood="playable" place="victim_place" mood="protection"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки волка"/>
  </characters>
</root>
)";

// The bounding box of the skin-coloured pixels inside a box of the shot: the
// fighter's body (the ground is darker and greyer, the wolves darker and
// redder, blood far redder).
struct Figure {
    int pixels = 0, x0 = 100000, y0 = 100000, x1 = -1, y1 = -1;
    double cy = 0;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
    // Wider boxes are no body alone (a fading bar's flash over her head).
    bool Body() const { return pixels >= 60 && Width() <= 45; }
    bool Standing() const { return Body() && Width() <= 30 && Height() * 10 >= Width() * 14; }
    // Fallen from where she stood: her top far lower and her figure
    // shorter (fallen sideways), or her body's middle lower by a fifth of her
    // height (fallen towards or away from the camera, which looks down at
    // her: her body lying along the view shows longer than it stood).
    bool FallenFrom(const Figure& stood) const
    {
        return Body() && (((y0 - stood.y0) * 4 >= stood.Height() && Height() * 20 <= stood.Height() * 17) ||
                          cy - stood.cy >= stood.Height() / 5.0);
    }
    // Still down: her body's middle lower by an eighth of her height.
    bool DownFrom(const Figure& stood) const { return Body() && cy - stood.cy >= stood.Height() / 8.0; }
};

// The median box of figures (one frame's bar flash over her head aside).
Figure MedianFigure(std::vector<Figure> v)
{
    Figure m;
    if (v.empty())
        return m;
    const size_t h = v.size() / 2;
    auto median = [&](auto field) {
        std::nth_element(v.begin(), v.begin() + long(h), v.end(),
                         [&](const Figure& a, const Figure& b) { return field(a) < field(b); });
        return field(v[h]);
    };
    m.pixels = median([](const Figure& f) { return f.pixels; });
    m.x0 = median([](const Figure& f) { return f.x0; });
    m.x1 = median([](const Figure& f) { return f.x1; });
    m.y0 = median([](const Figure& f) { return f.y0; });
    m.y1 = median([](const Figure& f) { return f.y1; });
    m.cy = median([](const Figure& f) { return f.cy; });
    return m;
}

Figure SkinFigure(const e2e::Image& img, int bx0, int by0, int bx1, int by1)
{
    Figure f;
    double sy = 0;
    for (int y = std::max(0, by0); y < std::min(by1, img.height); ++y)
        for (int x = std::max(0, bx0); x < std::min(bx1, img.width); ++x) {
            const uint8_t* p = img.At(x, y);
            if (p[0] < 78 || p[0] >= 130 || p[1] < 50 || p[0] - p[2] < 34 || p[0] - p[1] < 20)
                continue;
            ++f.pixels;
            sy += y;
            f.x0 = std::min(f.x0, x), f.y0 = std::min(f.y0, y), f.x1 = std::max(f.x1, x), f.y1 = std::max(f.y1, y);
        }
    f.cy = f.pixels > 0 ? sy / f.pixels : 0;
    return f;
}

// Dark red: a blood pool's texture over the ground.
int BloodPixels(const e2e::Image& img, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
            const uint8_t* p = img.At(x, y);
            n += p[0] >= 12 && p[0] < 90 && p[0] > 5 * p[1] && p[0] > 5 * p[2];
        }
    return n;
}

} // namespace

// Wolves kill a fighter of the player: she stands while they bite, then her
// body falls as a ragdoll and lies where she stood (the top of her figure
// drops by a quarter of her height or more, or her body's middle by a fifth,
// and stays down, the figure lower on the screen), and a blood pool spreads
// under it a few seconds later. The camera looks at her throughout (she is
// the first of the player's, and each alert turns it to her); the view is
// zoomed in. The alerts (each wolf's strike at her, her heavy wound, her
// death) pause the game; the test goes on with the pause key, and judges
// her fall in the shots of the game going on only. The bites are heard in
// the wave recording.
//
// Her death is told by the log: no bite wounds her after it, so the last
// "Human (0) Get Damage" line is the killing bite. The shots before it show
// her standing, the shots after it (once the game goes on) her body falling
// and lying.
TEST(BattleE2E, AFighterKilledByWolvesFallsAsARagdollAndBleeds)
{
    Battle b("battle_death", kDeath);
    ASSERT_TRUE(b.x.ok());
    // Her life: the sample's woman lives 40 to 60, which two bites from
    // behind (each three times a bite) can end within a second, before she
    // is seen standing. At 150 she stands through some fifteen bites.
    std::string params = b.base.Read("params.xml");
    const size_t woman = params.find("<characters name=\"woman_2\"");
    ASSERT_NE(woman, std::string::npos);
    const size_t womanEnd = params.find('>', woman);
    std::string tag = params.substr(woman, womanEnd - woman);
    for (const char* name : {"base_life_min", "base_life_max"}) {
        const std::regex attr(std::string(name) + "=\"[0-9]+\"");
        ASSERT_TRUE(std::regex_search(tag, attr)) << tag;
        tag = std::regex_replace(tag, attr, std::string(name) + "=\"150\"");
    }
    b.base.Write("params.xml", params.replace(woman, womanEnd - woman, tag));
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    // Closer: the wheel over the field, in one go (the wolves are quick).
    b.qel.MoveMouse(512, 300);
    e2e::RunCommand({"xdotool", "click", "--repeat", "10", "--delay", "30", "4"}, b.x.display());
    b.qel.MoveMouse(1000, 720);

    // Shots of the middle of the view (below the pause caption, above the
    // panel) while she fights and once she lies, each with the count of her
    // wounds in the log when it was taken.
    constexpr int kX0 = 262, kY0 = 240, kX1 = 762, kY1 = 520;
    struct Sample {
        Figure figure;
        size_t wounds = 0;
        bool paused = false;
    };
    const std::string kWound = "Human (0) Get Damage";
    std::vector<Sample> samples;
    std::map<size_t, e2e::Image> standingShots; // the last shot of her standing at each count
    e2e::Image afterShot, lastShot;             // the first shot going on at the last count, the last shot
    size_t afterCount = 0;
    Figure stoodLast;
    const auto start = std::chrono::steady_clock::now();
    auto woundedAt = start, pooledAt = start, pressedAt = start;
    bool pooled = false;
    while (b.qel.Running()) {
        const auto now = std::chrono::steady_clock::now();
        const std::string log = b.qel.Log();
        const size_t wounds = Count(log, kWound);
        // Ends: the pool has grown for a few seconds (it comes some 36 ticks
        // of her controller after the death, later on a loaded machine, whose
        // frames the game time follows), or has grown to its full size, or
        // no bite for long, or no bite at all.
        if ((pooled && now - pooledAt > 4s) || log.find("Blood lake stopped") != std::string::npos ||
            (wounds > 0 && now - woundedAt > 45s) || (wounds == 0 && now - start > 90s) || now - start > 180s)
            break;
        if (samples.empty() || wounds != samples.back().wounds)
            woundedAt = now;
        e2e::Image img = b.qel.Capture();
        if (img.width <= 0)
            break;
        Sample s;
        s.wounds = wounds;
        s.paused = Battle::Paused(img);
        s.figure = SkinFigure(img, kX0, kY0, kX1, kY1);
        if (!s.paused) {
            if (s.figure.Standing()) {
                standingShots[wounds] = img;
                stoodLast = s.figure;
            }
            if (wounds != afterCount || afterShot.width <= 0) {
                afterShot = img;
                afterCount = wounds;
            }
            if (wounds > 0 && !pooled && stoodLast.pixels > 0 &&
                BloodPixels(img, stoodLast.x0 - 80, stoodLast.y0 - 40, stoodLast.x1 + 80, stoodLast.y1 + 80) > 150) {
                pooled = true;
                pooledAt = now;
            }
        }
        samples.push_back(s);
        lastShot = std::move(img);
        // Each wolf's strike pauses the game again: the key is pressed
        // briefly, and the shots go on at once, so that some show the game
        // going on between the strikes. Pressed again after a while only (a
        // shot just after a press can still be of the paused frame).
        if (!s.paused) {
            std::this_thread::sleep_for(100ms);
        } else if (now - pressedAt > 700ms) {
            b.qel.HoldKey("p", 200ms);
            ++b.resumed;
            pressedAt = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    b.SaveLog("death");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

    // The killing bite: the last wound in the log; the first shot taken
    // after it.
    const size_t killing = Count(b.qel.Log(), kWound);
    size_t death = samples.size();
    for (size_t i = 0; i < samples.size() && death == samples.size(); ++i)
        if (samples[i].wounds >= killing)
            death = i;
    // The figures (pixels:size@left,top~middle, paused with P, wounds) of the
    // shots around her death, or the last ones.
    auto describe = [&] {
        std::string s;
        const size_t from = std::min(death, samples.size()) > 12 ? std::min(death, samples.size()) - 12 : 0;
        for (size_t i = from; i < std::min(samples.size(), from + 30); ++i) {
            const Figure& f = samples[i].figure;
            s += std::to_string(f.pixels) + ":" + std::to_string(f.Width()) + "x" + std::to_string(f.Height()) + "@" +
                 std::to_string(f.x0) + "," + std::to_string(f.y0) + "~" + std::to_string(int(f.cy)) +
                 (samples[i].paused ? "P" : "") + "/" +
                 std::to_string(samples[i].wounds) + (i == death ? " | " : " ");
        }
        return s + "(resumed " + std::to_string(b.resumed) + " times)";
    };
    std::printf("her figures around the killing bite: %s\n", describe().c_str());
    // The shots: her standing before the killing bite, the game going on
    // after it, the last one (the pool).
    const e2e::Image* standingShot = nullptr;
    for (const auto& [count, shot] : standingShots)
        if (count < killing)
            standingShot = &shot;
    if (standingShot)
        standingShot->Save(OutDir() / "battle_e2e_death_standing.ppm");
    afterShot.Save(OutDir() / "battle_e2e_death_fallen.ppm");
    lastShot.Save(OutDir() / "battle_e2e_death_pool.ppm");
    ASSERT_GT(killing, 0u) << "no wolf wounded her: " << describe();
    ASSERT_LT(death, samples.size()) << "no shot after the last bite: " << describe();

    // She stood while they bit: shots of her standing before the killing
    // bite, one at least after the first bite (paused at a strike or going
    // on); where she stood is the median of the last few (the camera turns
    // to her at each alert, and the view zooms in at the start).
    std::vector<Figure> standing;
    bool stoodBitten = false;
    for (size_t i = 0; i < death; ++i)
        if (samples[i].figure.Standing()) {
            standing.push_back(samples[i].figure);
            stoodBitten = stoodBitten || samples[i].wounds > 0;
        }
    ASSERT_GE(standing.size(), 3u) << "she never stood in view: " << describe();
    EXPECT_TRUE(stoodBitten) << "she never stood once bitten: " << describe();
    const Figure stood =
        MedianFigure(std::vector<Figure>(standing.end() - long(std::min<size_t>(standing.size(), 5)), standing.end()));

    // After it, once the game goes on: her body falls (see FallenFrom) and
    // stays down, lying where she stood (within her own width), lower on the
    // screen.
    size_t fallen = samples.size();
    for (size_t i = death; i < samples.size() && fallen == samples.size(); ++i)
        if (!samples[i].paused && samples[i].figure.FallenFrom(stood))
            fallen = i;
    ASSERT_LT(fallen, samples.size()) << "she never fell from " << stood.Width() << "x" << stood.Height() << "@"
                                      << stood.x0 << "," << stood.y0 << ": " << describe();
    int upAgain = 0, lying = 0;
    for (size_t i = fallen; i < samples.size(); ++i) {
        if (samples[i].paused)
            continue;
        const Figure& f = samples[i].figure;
        upAgain += !f.DownFrom(stood);
        ++lying;
    }
    EXPECT_EQ(upAgain, 0) << describe();
    EXPECT_GE(lying, 3) << describe();
    const Figure& lay = samples.back().figure;
    ASSERT_TRUE(lay.Body()) << describe();
    EXPECT_LT(std::abs((lay.x0 + lay.x1) - (stood.x0 + stood.x1)) / 2, stood.Width() + 10) << describe();
    EXPECT_GT(lay.cy, stood.cy + stood.Height() / 8.0) << describe();

    // The pool: dark red under her body, none when she fell.
    ASSERT_EQ(afterCount, killing) << describe();
    const int px0 = stood.x0 - 80, py0 = stood.y0 - 40, px1 = stood.x1 + 80, py1 = stood.y1 + 80;
    const int poolBefore = BloodPixels(afterShot, px0, py0, px1, py1);
    const int poolAfter = BloodPixels(lastShot, px0, py0, px1, py1);
    EXPECT_GT(poolAfter, poolBefore + 200) << poolBefore << " -> " << poolAfter;

    // The bites are heard, some 2000 units below the camera (at the
    // farthest zoom, beyond 2500, the battle's sounds would not start): the
    // recording is silent but for them and the clicks of the pause key,
    // which are heard at the listener at full loudness and fade from about
    // 2000 within half a second. Heard are the steps outside a click's
    // fading, and those between a click's fading and a click's loudness (the
    // alerts at her wounds come with the bites, so the clicks that go on
    // from them often cover the bites).
    const std::vector<int> steps = e2e::WaveLoudness(b.wav);
    ASSERT_GT(steps.size(), 50u) << "no recording";
    // Silent: the steps a second or more after a click (its faint tail
    // lasts that long; a wolf's strike pauses the game, so the clicks come
    // every second or two while they bite).
    std::vector<int> quiet;
    int heard = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        bool click = false, tail = false;
        for (size_t k = i >= 10 ? i - 10 : 0; k <= i; ++k) {
            tail = tail || steps[k] >= 15000;
            click = click || (steps[k] >= 15000 && k + 6 >= i);
        }
        heard += (!click && steps[i] > 100) || (steps[i] > 2500 && steps[i] < 15000);
        if (!tail)
            quiet.push_back(steps[i]);
    }
    std::string wave;
    for (int v : steps)
        wave += std::to_string(v) + " ";
    ASSERT_GT(quiet.size(), 20u) << wave;
    std::sort(quiet.begin(), quiet.end());
    EXPECT_LE(quiet[quiet.size() / 2], 10) << wave;
    // Whether a bite falls outside the clicks depends on when the alerts
    // come: reported, not required.
    RecordProperty("bites_heard", heard);
    std::printf("bites heard in %d steps: %s\n", heard, wave.c_str());
    const std::string log = b.qel.Log();
    Pos(log, "Human (0) Get Damage");
    EXPECT_EQ(log.find("Blood lake: rejected"), std::string::npos);
    EXPECT_EQ(log.find("Arena end: "), std::string::npos); // the other fighter still stands
}

namespace {

// The player's shaman in the south of the field, her tribeswoman far off in
// the north-east (farther than a spell reaches), a wolf that minds its own
// business (the war table knows no herds) in the north-west corner.
const char* const kMagicRange = R"(<root>
  <main att_table="war" lose_event="wolf_pack"/>
  <spawn_places name="player_place" x="0.5" y="0.2" radius="10"/>
  <spawn_places name="far_place" x="0.85" y="0.88" radius="10"/>
  <spawn_places name="enemy_place" x="0.12" y="0.9" radius="10"/>
  <characters name="shaman_1" brood="playable" place="player_place" mood="protection">
    <weapons name="Посох" material="wood"/>
  </characters>
  <characters name="woman_2" brood="playable" place="far_place" mood="protection"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

// The newest line of the battle log's small form (its text is pale grey on
// the dark wood of the box): the text pixels and the rightmost of them. The
// start of the line lies under the lesson window's button, so the count
// starts right of it.
struct LogLine {
    int pixels = 0, right = -1;
};
LogLine NewestLogLine(const e2e::Image& img)
{
    LogLine l;
    for (int y = 40; y < 55 && y < img.height; ++y)
        for (int x = 160; x < 800 && x < img.width; ++x) {
            const uint8_t* p = img.At(x, y);
            if (p[0] >= 90 && p[1] >= 80 && p[2] >= 75 && p[0] - p[2] < 40) {
                ++l.pixels;
                l.right = std::max(l.right, x);
            }
        }
    return l;
}

} // namespace

// The player's shaman casts through the team plates: "fear" at her
// tribeswoman far off, too far for a spell (the battle log's line of kind 8
// "... не сумел заколдовать ... - слишком далеко"), then at herself until her
// strength is spent (kind 7 "... - недостаточно сил для заклинания"); then
// "rest", which costs nothing: its effect at the caster ends with the magic
// and fades, and is gone 10 s after it ended.
TEST(BattleE2E, CastsTooFarAndWithoutStrengthAreRefusedAndEffectsFadeAway)
{
    Battle b("battle_refused", kMagicRange);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 90s)) << b.qel.Log();
    std::this_thread::sleep_for(1500ms);
    // The team plates at the left: the shaman's first at the bottom, her
    // tribeswoman's above it.
    constexpr int kPlateX = 70, kShamanY = 560, kFarY = 512;
    // A click until the game answers with a new line holding the text (on
    // a loaded machine a frame can take longer than a click).
    auto clickFor = [&](int x, int y, const char* text) {
        const size_t seen = Count(b.qel.Log(), text);
        for (int tries = 0; tries < 3; ++tries) {
            EXPECT_TRUE(Click(b, x, y));
            for (int k = 0; k < 30; ++k) {
                if (Count(b.qel.Log(), text) > seen)
                    return true;
                std::this_thread::sleep_for(100ms);
            }
        }
        return false;
    };
    ASSERT_TRUE(clickFor(kPlateX, kShamanY, "Team panel: creature 0 clicked, 1 selected")) << b.qel.Log();
    ASSERT_TRUE(clickFor(985, 524, "armed (entry 1)")) << b.qel.Log();
    b.qel.MoveMouse(700, 300);
    std::this_thread::sleep_for(500ms);
    const LogLine before = NewestLogLine(b.Shot("refused_armed"));

    // Too far.
    ASSERT_TRUE(clickFor(kPlateX, kFarY, "\" cast by creature 0 at creature 1")) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(" is too far from ", 5s)) << b.qel.Log();
    b.qel.MoveMouse(700, 300);
    std::this_thread::sleep_for(500ms);
    // On a loaded machine the line can take a few frames more to show.
    LogLine tooFar = NewestLogLine(b.Shot("refused_far"));
    for (int i = 0; i < 8 && tooFar.right <= before.right + 50; ++i) {
        std::this_thread::sleep_for(250ms);
        tooFar = NewestLogLine(b.Shot("refused_far"));
    }
    b.SaveLog("refused");

    // "fear" at herself, until her strength is spent; a cast disarms the
    // button, so it is armed again for each.
    bool spent = false;
    for (int i = 0; i < 12 && !spent; ++i) {
        ASSERT_TRUE(clickFor(985, 524, "armed (entry 1)")) << b.qel.Log();
        ASSERT_TRUE(clickFor(kPlateX, kShamanY, "\" cast by creature 0 at creature 0")) << b.qel.Log();
        spent = b.qel.WaitForLog(" lacks the strength for ", 1500ms);
    }
    b.qel.MoveMouse(700, 300);
    std::this_thread::sleep_for(500ms);
    const LogLine noStrength = NewestLogLine(b.Shot("refused_spent"));
    b.SaveLog("refused");
    ASSERT_TRUE(spent) << b.qel.Log();

    // "rest" at herself: its effect shows at her, ends with the magic after
    // 5 s, fades and is gone.
    ASSERT_TRUE(clickFor(985, 460, "armed (entry 4)")) << b.qel.Log();
    ASSERT_TRUE(clickFor(kPlateX, kShamanY, "Magic \"rest\" cast by creature 0 at creature 0")) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Magic: the effect of \"rest\"", 5s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("\" fades", 15s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("\" is gone ", 20s)) << b.qel.Log();
    b.SaveLog("refused");
    b.qel.Signal(SIGTERM);
    EXPECT_EQ(b.qel.Wait(30s), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    EXPECT_LT(Pos(log, " is too far from "), Pos(log, " lacks the strength for "));
    // The battle log shows each as its newest line. "... не сумел
    // заколдовать женщины - слишком далеко" runs some 100 pixels farther than
    // the line before it (empty, or a rustle heard: "... услышал шорох...")
    // and than "... - недостаточно сил для заклинания" after it (or a rustle
    // heard since, which is shorter still, or none yet on a busy machine).
    EXPECT_GT(tooFar.right, before.right + 50) << tooFar.right << " " << before.right;
    EXPECT_GT(tooFar.pixels, 60);
    EXPECT_GT(tooFar.right, noStrength.right + 50) << tooFar.right << " " << noStrength.right;
    // Faded and gone 10 s after it ended.
    const size_t fades = Pos(log, "\" fades");
    const size_t gone = Pos(log, "\" is gone ");
    EXPECT_LT(fades, gone);
    if (gone != std::string::npos) {
        const int ms = std::atoi(log.c_str() + gone + std::strlen("\" is gone "));
        EXPECT_GE(ms, 10000);
        EXPECT_LT(ms, 10500);
    }
}
