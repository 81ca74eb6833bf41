#pragma once

// What the battle end-to-end tests share: log and screen helpers, the
// battle started on the cave arena from a story of the test's own, and the
// mouse as the player's.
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
#include <vector>

namespace battle_e2e {

using namespace std::chrono_literals;


inline std::filesystem::path OutDir() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

inline size_t Pos(const std::string& log, const std::string& text)
{
    const size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << "missing \"" << text << "\" in log:\n" << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    return p;
}

using e2e::Count;
using e2e::CountColour;

// Mean absolute difference per channel of two shots.
inline double Difference(const e2e::Image& a, const e2e::Image& b)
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
struct Battle : e2e::Game {
    explicit Battle(const char* name, const std::string& story = {})
        : e2e::Game(name)
    {
        base.CopySampleData();
        // The first battle of a new game, with no lesson to stop it.
        base.StartAtFirstBattle();
        // The sample configuration binds no keys: P becomes PAUSE.
        base.Write("qel.cfg", base.Read("qel.cfg") + "bind P PAUSE\n");
        if (!story.empty())
            base.Write("story_tutorial.xml", story);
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

    // Starts the program and waits until the story's fighters are placed
    // ("Поставили"), then 1.5 s of the frame clock while the camera settles.
    bool StartPlaced()
    {
        return Start() && qel.WaitForLog(Ru("Поставили"), 90s) && qel.RunFor(1500ms);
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
    // while the caption stays up for a second of the game's frame clock
    // after it: the next strike can pause the game again at once.
    bool Resume()
    {
        if (!Paused(qel.Capture()))
            return false;
        for (int press = 0; press < 8 && qel.Running(); ++press) {
            qel.HoldKey("p");
            ++resumed;
            e2e::Deadline second(qel, 1s);
            while (!second.Passed()) {
                const e2e::Image img = qel.Capture();
                if (img.width <= 0 || !Paused(img))
                    return true;
            }
        }
        return true;
    }

    // Waits for the log line, resuming the game whenever it pauses itself;
    // the limit counts the game's frame clock.
    bool WaitFighting(const std::string& text, std::chrono::seconds timeout)
    {
        e2e::Deadline deadline(qel, timeout);
        while (!deadline.Passed()) {
            if (qel.WaitForLog(text, 700ms))
                return true;
            if (!qel.Running())
                return false;
            Resume();
        }
        Shot("timeout");
        return false;
    }

    std::filesystem::path wav;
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

// A fighter of the player without a weapon at the middle of the field, the
// first of the story so that the camera looks at her; three wolves close
// enough to go for her at once (farther off, seeing two enemies, they would
// run). The player's other fighter stands far off at the south-west, so the
// battle goes on after the first one falls.
const char* const kFirstFalls = R"(<root>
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

// The mouse buttons as the player's (the sample configuration binds none).
inline void BindMouse(Battle& b)
{
    b.base.Write("qel.cfg", b.base.Read("qel.cfg") + "bind MOUSE0 ACTION\nbind MOUSE1 ALT_ACTION\n");
}

// A click the game sees: held over a few frames.
inline bool Click(Battle& b, int x, int y, int button = 1) { return b.qel.ClickAt(x, y, button); }

// One point of a sweep: the pointer rests at (x, y) until the next frame
// line; the log written since `from` is put in `tail`, and `from` moves past
// its last whole line (a line written in part is read again in full the
// next time). False when the program has ended.
inline bool RestAndRead(Battle& b, int x, int y, size_t& from, std::string& tail)
{
    b.qel.MoveMouse(x, y);
    if (!b.qel.NextFrames())
        return false;
    tail = b.qel.LogFrom(from);
    const size_t line = tail.rfind('\n');
    if (line != std::string::npos)
        from += line + 1;
    return true;
}

// Leads the pointer over the points of a rectangle, row by row with the
// step, until the display names an enemy under it ("(relation -1)" in the
// log). Each point rests until the next frame line, so the game has looked
// under it however slowly its frames come, and no point waits on the wall
// clock. The point where the pointer rests when the line came, {-1, -1}
// when it never came. (The line can also come from the point before: the
// frame line shows that a frame began, not that it ended.)
struct Point {
    int x = -1, y = -1;
};

// The bars over the creatures on the field within the rectangle, one point
// per bar: red over the enemies, green over the player's fighters. The
// creature stands below its bar.
inline std::vector<Point> BarsIn(const e2e::Image& img, bool red, int x0, int y0, int x1, int y1)
{
    std::vector<Point> bars;
    for (int y = y0; y < y1 && y < img.height; ++y)
        for (int x = x0; x < x1 && x < img.width; ++x) {
            const uint8_t* p = img.At(x, y);
            const bool match = red ? p[0] >= 200 && p[1] <= 60 && p[2] <= 60
                                   : std::abs(p[0] - 76) <= 40 && p[1] >= 215 && std::abs(p[2] - 76) <= 40;
            if (!match)
                continue;
            bool near = false;
            for (const Point& b : bars)
                near = near || (std::abs(b.x - x) < 24 && std::abs(b.y - y) < 10);
            if (!near)
                bars.push_back({x + 6, y});
        }
    return bars;
}

// The enemies' bars ordered nearest to the player's fighters' bars first
// (a stable order among equals).
inline void NearestFirst(std::vector<Point>& bars, const std::vector<Point>& ours)
{
    auto distance = [&](const Point& p) {
        long best = 1L << 40;
        for (const Point& g : ours)
            best = std::min(best, long(p.x - g.x) * (p.x - g.x) + long(p.y - g.y) * (p.y - g.y));
        return best;
    };
    std::stable_sort(bars.begin(), bars.end(), [&](const Point& a, const Point& b) { return distance(a) < distance(b); });
}
inline Point SweepForEnemy(Battle& b, int x0, int y0, int x1, int y1, int step)
{
    size_t from = b.qel.LogSize();
    std::string tail;
    for (int y = y0; y <= y1; y += step)
        for (int x = x0; x <= x1; x += step) {
            if (!RestAndRead(b, x, y, from, tail))
                return {};
            if (tail.find("(relation -1)") != std::string::npos)
                return {x, y};
        }
    return {};
}

// Right clicks ever lower on the screen, past the fences at the south of the
// field, until one lies beyond the grid and the leave dialog asks; the
// battle may have asked before, so only new lines count.
inline bool AskToLeave(Battle& b)
{
    const std::string request = "lies outside the arena, leave request", question = Ru("Leave dialog: Уйти с арены?");
    const std::string log = b.qel.Log();
    const size_t requests = Count(log, request), questions = Count(log, question);
    for (int y = 400; y <= 536; y += 8) {
        if (!Click(b, 512, y, 3))
            return false;
        if (b.qel.WaitForCount(request, requests + 1, 300ms))
            return b.qel.WaitForCount(question, questions + 1, 10s);
    }
    return false;
}

// A frame dragged over the field selects the player's fighters in it.
inline bool SelectAll(Battle& b)
{
    b.qel.MoveMouse(8, 8);
    b.qel.NextFrames();
    b.qel.MouseDown(1);
    b.qel.NextFrames();
    b.qel.MoveMouse(500, 200);
    b.qel.NextFrames();
    b.qel.MoveMouse(1016, 440);
    b.qel.NextFrames();
    b.qel.MouseUp(1);
    return b.qel.WaitForLog("Selection frame (8, 8)-(1016, 440): ", 5s);
}

} // namespace battle_e2e
