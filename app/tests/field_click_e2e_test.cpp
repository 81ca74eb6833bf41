// A left click on a fighter where he stands on the field selects him, as a
// click on his plate does: in the tutorial hunt with the game paused, the
// click replaces the fighter chosen on the plates and the next ground order
// goes to the clicked one alone; in a battle on a map level with the game
// going on, a click with Ctrl held adds him, and the order goes to both. The
// clicks are real presses and releases at the fighter's drawn place, found
// by leading the pointer over the field until the display names him.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// A point of the screen over a creature, and the creature.
struct OverCreature {
    int x = -1, y = -1, creature = -1;
};

// The creatures the display names under the pointer in a stretch of the log
// that are of the given relation to the player.
std::vector<int> NamedUnder(const std::string& tail, int relation)
{
    static const std::regex line("the cursor is over creature ([0-9]+) \\(relation (-?[0-9]+)\\)");
    std::vector<int> found;
    for (std::sregex_iterator i(tail.begin(), tail.end(), line), end; i != end; ++i)
        if (std::stoi((*i)[2].str()) == relation)
            found.push_back(std::stoi((*i)[1].str()));
    return found;
}

// Leads the pointer over the points of a rectangle, row by row with the
// step, resting at each until the next frame line, until the display names
// a creature of the relation that is not in `except`. The display names a
// creature when the pointer comes onto it: a point so found is checked by
// leading the pointer off it (onto the panel) and back, so that a line
// written for the point before does not count.
OverCreature SweepForCreature(Battle& b, int x0, int y0, int x1, int y1, int step, int relation,
                              const std::set<int>& except = {})
{
    size_t from = b.qel.LogSize();
    std::string tail;
    for (int y = y0; y <= y1; y += step)
        for (int x = x0; x <= x1; x += step) {
            if (!RestAndRead(b, x, y, from, tail))
                return {};
            for (int creature : NamedUnder(tail, relation)) {
                if (except.count(creature))
                    continue;
                b.qel.MoveMouse(700, 740);
                b.qel.NextFrames();
                b.qel.NextFrames();
                const size_t again = b.qel.LogSize();
                b.qel.MoveMouse(x, y);
                b.qel.NextFrames();
                b.qel.NextFrames();
                const std::vector<int> named = NamedUnder(b.qel.LogFrom(again), relation);
                from = b.qel.LogSize();
                if (!named.empty() && named.back() == creature)
                    return {x, y, creature};
                break;
            }
        }
    return {};
}

// The creature of each plate of the team panel (slot order), from the log.
std::vector<int> PlateCreatures(const std::string& log)
{
    static const std::regex slot("Team panel: slot ([0-9]+) for .* \\(person [0-9]+, creature ([0-9]+)\\)");
    std::vector<int> creatures;
    for (std::sregex_iterator i(log.begin(), log.end(), slot), end; i != end; ++i) {
        const size_t s = size_t(std::stoi((*i)[1].str()));
        if (creatures.size() <= s)
            creatures.resize(s + 1, -1);
        creatures[s] = std::stoi((*i)[2].str());
    }
    return creatures;
}

// Plate k of the team panel: at the left, the first at the bottom, each
// later one 43 pixels higher.
bool ClickPlate(Battle& b, size_t k, int creature)
{
    const std::string mark = "Team panel: creature " + std::to_string(creature) + " clicked, 1 selected";
    const size_t before = Count(b.qel.Log(), mark);
    Click(b, 66, 558 - 43 * int(k));
    return b.qel.WaitForCount(mark, before + 1, 5s);
}

// A right click on the ground: the points are tried in turn until one gives
// a ground order; the creatures ordered, in the order of the log.
std::vector<int> GroundOrder(Battle& b, const std::vector<Point>& points)
{
    static const std::regex order("Ground order: creature ([0-9]+) moves to");
    const std::string mark = "Ground order: creature ";
    for (const Point& p : points) {
        const size_t from = b.qel.LogSize();
        const size_t before = Count(b.qel.Log(), mark);
        Click(b, p.x, p.y, 3);
        if (!b.qel.WaitForCount(mark, before + 1, 2s))
            continue;
        b.qel.NextFrames();
        const std::string tail = b.qel.LogFrom(from);
        std::vector<int> ordered;
        for (std::sregex_iterator i(tail.begin(), tail.end(), order), end; i != end; ++i)
            ordered.push_back(std::stoi((*i)[1].str()));
        return ordered;
    }
    return {};
}

} // namespace

TEST(FieldClickE2E, AClickOnAFighterInThePausedHuntSelectsHimAloneForTheNextOrder)
{
    Battle b("field_click_hunt");
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 2 for", 60s)) << b.qel.Log();
    b.qel.RunFor(500ms);
    // Paused by the player (or by a wolf's first bite): the field stands
    // still.
    for (int k = 0; k < 8 && !Battle::Paused(b.qel.Capture()); ++k)
        b.qel.HoldKey("p");
    ASSERT_TRUE(Battle::Paused(b.qel.Capture()));

    const std::vector<int> plates = PlateCreatures(b.qel.Log());
    ASSERT_EQ(plates.size(), 3u) << b.qel.Log();
    const OverCreature fighter = SweepForCreature(b, 430, 270, 610, 430, 12, 1);
    ASSERT_GE(fighter.creature, 0) << "the pointer never came over a fighter of the player";
    b.Shot("field_click_hunt_over");
    // Another fighter chosen on his plate.
    size_t other = 0;
    while (other < plates.size() && plates[other] == fighter.creature)
        ++other;
    ASSERT_TRUE(ClickPlate(b, other, plates[other])) << b.qel.Log();

    // The click on the field: him alone.
    const std::string clicked = "Creature " + std::to_string(fighter.creature) + " clicked, 1 selected";
    Click(b, fighter.x, fighter.y);
    const bool selected = b.qel.WaitForLog(clicked, 5s);
    b.Shot("field_click_hunt_clicked");
    b.SaveLog("field_click_hunt");
    ASSERT_TRUE(selected) << "the click at (" << fighter.x << ", " << fighter.y << ") on creature "
                          << fighter.creature << " selected nobody";
    const std::vector<int> ordered = GroundOrder(b, {{fighter.x, fighter.y + 90}, {fighter.x + 120, fighter.y + 60},
                                                     {fighter.x - 120, fighter.y + 60}, {512, 400}});
    EXPECT_EQ(ordered, std::vector<int>{fighter.creature});
    b.SaveLog("field_click_hunt");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
}

namespace {

// A battle on the hills (a map level) with two fighters of the player and a
// deer at the field's corner, which comes to butt them in the end (the game
// then pauses itself, and the player goes on with the pause key).
const char* const kHills = R"(<root>
  <main att_table="hunt" win_event="wolf_pack" win_event_start="2" win_event_wait="24"/>
  <spawn_places name="player_place" x="0.48" y="0.43" radius="70"/>
  <spawn_places name="enemy_place" x="0.92" y="0.92" radius="20"/>
  <characters name="warrior_3" brood="playable" place="player_place" mood="protection">
    <weapons name="Топор" skill="good" material="flint"/>
  </characters>
  <characters name="woman_1" brood="playable" place="player_place" mood="protection">
    <weapons name="Лук" material="wood"/>
  </characters>
  <characters name="deer" brood="deers" place="enemy_place" mood="protection" condition_to_win="dead"/>
</root>
)";

} // namespace

TEST(FieldClickE2E, ACtrlClickOnAFighterInAMapBattleGoingOnAddsHimForTheNextOrder)
{
    Battle b("field_click_map", kHills);
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    // The first scene starts a battle on the hills, as the map does for a
    // party that meets an event there.
    b.base.StartAtBattleOnLevel(1, "level_07_hills.xml", 3, 3);
    b.base.Write("story_clear.xml", kHills);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_clear.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 1 for", 60s)) << b.qel.Log();
    b.qel.RunFor(500ms);

    const std::vector<int> plates = PlateCreatures(b.qel.Log());
    ASSERT_EQ(plates.size(), 2u) << b.qel.Log();
    // The first fighter on his plate, the other one on the field.
    ASSERT_TRUE(ClickPlate(b, 0, plates[0])) << b.qel.Log();
    const OverCreature fighter = SweepForCreature(b, 380, 220, 660, 460, 14, 1, {plates[0]});
    ASSERT_GE(fighter.creature, 0) << "the pointer never came over the second fighter";
    ASSERT_EQ(fighter.creature, plates[1]);
    b.Shot("field_click_map_over");

    const std::string clicked = "Creature " + std::to_string(fighter.creature) + " clicked, 2 selected";
    b.Resume();
    ASSERT_EQ(e2e::RunCommand({"xdotool", "keydown", "Control_L"}, b.x.display()), 0);
    b.qel.NextFrames();
    Click(b, fighter.x, fighter.y);
    e2e::RunCommand({"xdotool", "keyup", "Control_L"}, b.x.display());
    const bool added = b.qel.WaitForLog(clicked, 5s);
    b.Shot("field_click_map_clicked");
    b.SaveLog("field_click_map");
    ASSERT_TRUE(added) << "the click at (" << fighter.x << ", " << fighter.y << ") on creature " << fighter.creature
                       << " added nobody";
    std::vector<int> ordered = GroundOrder(b, {{fighter.x, fighter.y + 90}, {fighter.x + 120, fighter.y + 60},
                                               {fighter.x - 120, fighter.y + 60}, {512, 400}});
    std::sort(ordered.begin(), ordered.end());
    std::vector<int> both = plates;
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ordered, both);
    b.SaveLog("field_click_map");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
}
