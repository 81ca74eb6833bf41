// Every battle the sample campaign can start comes to its end by itself,
// won or lost, when the player does no more than a player who just sends
// the fighters in: all of them selected on the team panel, one attack order
// at the enemy nearest to them, and the next enemy only once their target
// has fallen (the game's own pauses lifted). Each battle ends within a
// bound of game time worked out from the rules beside its case, and both
// sides land blows on the way: a battle where the fighters stand beside
// their target and no blow lands, or where the enemy cannot reach them,
// never ends.
//
// The battles: the tutorial hunt as it is (the cave), and the map's battles
// with the party a new player has after the first hunt (its three hunters
// and their kit) brought by the test as the story's playable characters:
// the wolf pack on the hills, the mammoth herd on the meadow (two of the
// hunters, as a player may send), the berry season in the deciduous forest
// and a fight with another tribe's party on the savannah (the story the
// arena reads when the map names none, with three of the other tribe's six:
// a youth, a girl and a shaman with the kit a tribe gives them). A last case
// has two fighters with clubs placed right beside a mammoth.
//
// A summoned herd is no case of its own: the sample's "call_mamont" makes no
// creature, it orders the nearest mammoth of a wild herd already on the
// field at an enemy, so a battle with a summoned mammoth is a battle with a
// herd's mammoth, as on the meadow.
//
// Shots of each battle under way and at its end are left beside the build
// folder (every_battle_*.ppm), with its log.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// The tutorial's hunters with their kit: the party a new player has on the
// map after the first hunt.
const char* const kWarrior3 = R"(  <characters name="warrior_3" brood="playable" place="party_place" mood="attack">
    <weapons name="Топор" skill="fine" material="obsidian"/>
  </characters>
)";
const char* const kWarrior1 = R"(  <characters name="warrior_1" brood="playable" place="party_place" mood="attack">
    <weapons name="Копьё" skill="fine" material="obsidian"/>
  </characters>
)";
const char* const kWoman1 = R"(  <characters name="woman_1" brood="playable" place="party_place" mood="attack">
    <weapons name="Лук" skill="good" material="wood"/>
    <weapons name="Нож" skill="good" material="flint"/>
  </characters>
)";

// Three of another tribe's six (a tribe's persons are youths, girls and
// shamans), each with the weapon a tribe gives its new persons (none named:
// the game's own start kit).
const char* const kOtherTribe = R"(  <characters name="warrior_1" brood="not_playable_0" place="enemy_place" radius="120" mood="attack" condition_to_win="dead"/>
  <characters name="woman_1" brood="not_playable_0" place="enemy_place" radius="120" mood="attack" condition_to_win="dead"/>
  <characters name="shaman_1" brood="not_playable_0" place="enemy_place" radius="120" mood="attack" condition_to_win="dead"/>
)";

// Two women of the tribe with clubs (a woman's weapon) standing right
// beside a mammoth: too weak to fell it before they tire, they must rest
// between blows and strike on, and the mammoth must reach them.
const char* const kBesideTheMammoth = R"(<root>
  <main att_table="hunt" win_message="" lose_message="" esc_message=""/>
  <spawn_places name="player_place" x="0.5" y="0.47" radius="10"/>
  <spawn_places name="enemy_place" x="0.5" y="0.5" radius="10"/>
  <spawn_places name="party_place" x="0.5" y="0.47" radius="10"/>
  <characters name="mamont" brood="mamonts" place="enemy_place" radius="10" mood="protection" condition_to_win="dead">
    <weapons name="Бивни мамонта"/>
  </characters>
  <characters name="woman_2" brood="playable" place="party_place" radius="10" mood="attack">
    <weapons name="Дубина" material="wood"/>
  </characters>
  <characters name="woman_2" brood="playable" place="party_place" radius="10" mood="attack">
    <weapons name="Дубина" material="wood"/>
  </characters>
</root>
)";

struct Case {
    const char* name;
    // The arena level (game/rules/levels.cpp); -1 for the tutorial hunt, the
    // first battle of a new game (the cave, with the sample's own story).
    int level;
    // The sample story the battle plays ("" for the tutorial; the map's
    // battles add the party), or the story of the test's own.
    const char* sampleStory;
    const char* ownStory;
    // The party brought from the map, and where it stands (a few steps
    // from the enemy: the walk is part of the bound, kept short).
    std::vector<const char*> party;
    const char* partyPlace;
    // Extra characters of the story (another tribe's party).
    const char* extra;
    // The bound on the battle's game time, from the first attack order to
    // its end (worked out below).
    std::chrono::seconds bound;
};

// The bounds, worked out from data/params.xml and the person's formulas
// (game/state/pers.cpp), for persons fed as new ones are (force, stamina and
// dexterity factors 1):
// - a blow deals force / 50 x the weapon's damage, the force being the
//   striker's life at full health, the weapon's damage its max_damage x the
//   skill's x the material's factor (an animal's: flint, 1.5 and natural,
//   1); a creature falls once the blows on it add up to its life;
// - a blow lands with the chance d / (d + d' x p'), d the striker's
//   dexterity / 100, d' the victim's and p' the protection_factor of the
//   victim's weapon: at least 0.8 for a hunter on a wolf or a mammoth, 0.7
//   on a person, 0.62 for a mammoth on a hunter;
// - a fighter strikes about once a second (the strike's animation); a blow
//   spends hit_cost / stamina of the energy bar and rest gives back
//   20 x cost_static (0.4) / stamina a second, so a tired fighter rests
//   hit_cost / 8 seconds a blow (the axe's 0.9 s, the club's 0.6 s): with
//   the turn to its target, 3 s a blow is taken as the slowest;
// - a fighter runs some 400 units a second to an enemy a few hundred units
//   off: 10 s are allowed for the walk, 5 s more for each later target.
// A side's damage a second is the sum over its fighters of a blow's damage
// x its chance / 3 s; the battle ends once one side has dealt the other's
// life, so the bound is the longer of the two, taking the player's side at
// its weakest (the youth's spear alone, 14 x 1.25 x 1.8 x 50 / 50 = 31 a
// blow) and rounded up with room to spare:
// - the tutorial: three young wolves of life <= 60 (180): 180 / (31 x 0.8
//   / 3 s) = 22 s, + 10 s + 2 x 5 s = 42 s; their bites (2 x 1.5 = 3) are
//   too weak to fell the hunters first. Bound 90 s.
// - the wolf pack: two wolves of life <= 60 (120): 15 s + 15 s; their bites
//   (10 x 1.5 x 60 / 50 = 18) fell the party (life <= 90 + 70 + 55) even
//   sooner. Bound 90 s.
// - the mammoth herd: life <= 160: 20 s + 10 s; its tusks (7 x 1.5 x
//   160 / 50 = 34, 27 at the least) fell the two hunters (<= 160) in
//   160 / (27 x 0.62 / 3 s) = 29 s. Bound 60 s.
// - the berry season: a hunter, a youth and a woman of life <= 75, 70, 60
//   (205): 205 / (31 x 0.7 / 3 s) = 29 s + 10 s + 2 x 5 s = 49 s; their
//   spear and club fell the party in about as long. Bound 90 s.
// - another tribe's youth, girl and shaman (<= 70 + 55 + 60 = 185): 26 s +
//   20 s when they stand and fight. But a person who loses sight of its
//   enemies wanders off, and the fighters' order ends when their target
//   drops out of their sight (a player would send them again; this one
//   waits for a fall): the battle then goes on when the enemy knows where
//   every foe is, two minutes into the battle at the latest, runs to them
//   across the field (3,600 units at some 100 a second, 36 s) and fells
//   the idle party (<= 215) with blows of 14 at 0.6 a second: 120 s + 36 s
//   + 26 s = 182 s. Bound 240 s.
// - beside the mammoth: two women's clubs (11 x 40 / 50 = 8.8 at the least)
//   fell it in 160 / (2 x 8.8 x 0.8 / 3 s) = 34 s, no walk; its tusks fell
//   both (<= 120) in 22 s. Bound 60 s.
const Case kCases[] = {
    {"TutorialHunt", -1, "", nullptr, {}, nullptr, nullptr, 90s},
    {"WolfPack", 1, "wolf_pack.xml", nullptr, {kWarrior3, kWarrior1, kWoman1},
     R"(<spawn_places name="party_place" x="0.48" y="0.43" radius="70"/>)", nullptr, 90s},
    {"MammothHerd", 9, "mamont_herd.xml", nullptr, {kWarrior3, kWarrior1},
     R"(<spawn_places name="party_place" x="0.50" y="0.52" radius="60"/>)", nullptr, 60s},
    {"BerrySeason", 2, "berry_season.xml", nullptr, {kWarrior3, kWarrior1, kWoman1},
     R"(<spawn_places name="party_place" x="0.50" y="0.52" radius="60"/>)", nullptr, 90s},
    {"OtherTribe", 0, "story_clear.xml", nullptr, {kWarrior3, kWarrior1, kWoman1},
     R"(<spawn_places name="party_place" x="0.50" y="0.52" radius="60"/>)", kOtherTribe, 240s},
    {"BesideTheMammoth", 9, nullptr, kBesideTheMammoth, {}, nullptr, nullptr, 60s},
};

// The story of a case: the sample's with the party (and any extra
// characters) put before its rewards, or the test's own.
std::string StoryOf(const Case& c, const std::string& sample)
{
    if (c.ownStory)
        return c.ownStory;
    std::string story = sample;
    const size_t places = story.find("<characters");
    const size_t end = story.find("</root>");
    std::string insert;
    for (const char* p : c.party)
        insert += p;
    if (c.extra)
        insert += c.extra;
    // The party's place after the story's places, the characters after the
    // story's own (before its rewards, or at the end).
    size_t at = story.find("<reward");
    if (at == std::string::npos)
        at = end;
    story.insert(at, insert);
    const size_t afterPlaces = places == std::string::npos ? story.find("<characters") : places;
    story.insert(afterPlaces == std::string::npos ? story.find("</root>") : afterPlaces,
                 std::string(c.partyPlace ? c.partyPlace : "") + "\n  ");
    return story;
}

// The game time of the log's last frame line (ms), -1 before the first.
long GameTime(const std::string& log)
{
    const std::string mark = ", game time ";
    const size_t at = log.rfind(mark);
    return at == std::string::npos ? -1 : std::atol(log.c_str() + at + mark.size());
}

// The numbers after each occurrence of `mark` in the log.
std::vector<int> NumbersAfter(const std::string& log, const std::string& mark)
{
    std::vector<int> out;
    for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p + 1))
        out.push_back(std::atoi(log.c_str() + p + mark.size()));
    return out;
}

// The player's fighters: the creatures of the team panel's plates.
std::vector<int> PlayerCreatures(const std::string& log)
{
    std::vector<int> out;
    const std::string mark = "Team panel: slot ";
    for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p + 1)) {
        const size_t eol = log.find('\n', p);
        const size_t c = log.find(", creature ", p);
        if (c != std::string::npos && c < eol)
            out.push_back(std::atoi(log.c_str() + c + 11));
    }
    return out;
}

// The bars over the creatures in the view above the panel.
std::vector<Point> Bars(const e2e::Image& img, bool red) { return BarsIn(img, red, 60, 30, 964, 560); }

class EveryBattleEndsE2E : public ::testing::TestWithParam<Case> {
protected:
    // The fighters selected by their plates on the team panel (at the left,
    // the first at the bottom, each later one 43 pixels higher): the first
    // clicked, the others with Ctrl held. Returns how many are selected.
    int SelectByPlates(Battle& b, int plates)
    {
        int selected = 0;
        const std::string mark = "Team panel: creature ";
        for (int k = 0; k < plates; ++k) {
            const size_t before = Count(b.qel.Log(), mark);
            if (k > 0)
                e2e::RunCommand({"xdotool", "keydown", "Control_L"}, b.x.display());
            Click(b, 66, 558 - 43 * k);
            if (k > 0)
                e2e::RunCommand({"xdotool", "keyup", "Control_L"}, b.x.display());
            if (!b.qel.WaitForCount(mark, before + 1, 3s))
                continue;
            const std::string log = b.qel.Log();
            int creature = -1, n = 0;
            if (std::sscanf(log.c_str() + log.rfind(mark) + mark.size(), "%d clicked, %d selected", &creature, &n) == 2)
                selected = n;
        }
        return selected;
    }

    // P pauses the game, as a player does to look for an enemy under the
    // pointer at leisure (Battle::Resume lifts it again).
    void Pause(Battle& b)
    {
        if (Battle::Paused(b.qel.Capture()))
            return;
        b.qel.HoldKey("p");
        b.qel.WaitUntil([&] { return Battle::Paused(b.qel.Capture()); }, 2s);
    }

    // Leads the pointer below each enemy's red bar, the bars nearest to the
    // fighters' green ones first, down to where the creature stands (a
    // mammoth's bar stands far above its back), and calls `at` with each
    // enemy the display names under it ("(relation -1)") while the pointer
    // rests there; stops when `at` returns true. The pointer is left off the
    // field. Returns whether `at` stopped it.
    bool SweepEnemies(Battle& b, const std::function<bool(int creature)>& at)
    {
        const e2e::Image img = b.qel.Capture();
        std::vector<Point> bars = Bars(img, true);
        NearestFirst(bars, Bars(img, false));
        const std::string over = "Arena display: the cursor is over creature ";
        // Off the field first: the next creature under the pointer has a
        // line of its own.
        b.qel.MoveMouse(700, 640);
        b.qel.NextFrames();
        bool stopped = false;
        for (size_t k = 0; k < bars.size() && !stopped; ++k)
            for (int dy = 6; dy <= 246 && !stopped; dy += 8)
                for (int dx : {0, -10, 10}) {
                    if (dx != 0 && dy > 54)
                        break;
                    const size_t from = b.qel.LogSize();
                    b.qel.MoveMouse(bars[k].x + dx, bars[k].y + dy);
                    b.qel.NextFrames();
                    const std::string tail = b.qel.LogFrom(from);
                    const size_t line = tail.rfind(over);
                    if (line == std::string::npos || tail.find("(relation -1)", line) == std::string::npos)
                        continue;
                    if (at(std::atoi(tail.c_str() + line + over.size()))) {
                        stopped = true;
                        break;
                    }
                }
        b.qel.MoveMouse(700, 640);
        b.qel.NextFrames();
        return stopped;
    }

    // Whether the display still names creature `target` under the pointer
    // below one of the red bars.
    bool OnScreen(Battle& b, int target)
    {
        return SweepEnemies(b, [&](int creature) { return creature == target; });
    }

    // An attack order at the enemy nearest to the fighters on the screen
    // (not `fallen`): a right click where the display names it. The
    // target's creature, -1 when no order was given.
    int OrderAttack(Battle& b, int fallen)
    {
        int target = -1;
        SweepEnemies(b, [&](int creature) {
            if (creature == fallen)
                return false;
            const std::string log = b.qel.Log();
            const size_t orders = Count(log, "Attack order at creature "), walks = Count(log, "Ground order: ");
            b.qel.MouseDown(3);
            b.qel.NextFrames();
            b.qel.MouseUp(3);
            b.qel.WaitUntil(
                [&] {
                    const std::string now = b.qel.Log();
                    return Count(now, "Attack order at creature ") > orders || Count(now, "Ground order: ") > walks;
                },
                3s);
            const std::string now = b.qel.Log();
            groundOrders_ += Count(now, "Ground order: ") > walks;
            if (Count(now, "Attack order at creature ") == orders)
                return false;
            ++orders_;
            target = NumbersAfter(now, "Attack order at creature ").back();
            return true;
        });
        return target;
    }

    int orders_ = 0;
    // Right clicks that missed the enemy and sent the fighters walking.
    int groundOrders_ = 0;
};

TEST_P(EveryBattleEndsE2E, EndsByItselfWithBlowsOfBothSides)
{
    const Case& c = GetParam();
    const std::string name = std::string("every_battle_") + c.name;
    Battle b(name.c_str());
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    std::string storyFile = "story_tutorial.xml";
    if (c.level >= 0) {
        // The first scene starts the battle on the level as the map does
        // for a party that meets an event there: with no story chosen the
        // arena reads "story_clear.xml", here the case's story.
        storyFile = "story_clear.xml";
        const char* const files[] = {"level_01_savan.xml", "level_07_hills.xml", "level_03_list.xml",
                                     "level_06_smesh.xml", "level_02_hvoyniy.xml", "level_05_boloto.xml",
                                     "level_09_mount.xml", "", "level_08_desert.xml", "level_04_lug.xml"};
        b.base.StartAtBattleOnLevel(c.level, files[c.level]);
        b.base.Write("story_clear.xml", StoryOf(c, c.sampleStory ? b.base.Read(c.sampleStory) : std::string()));
    }
    const size_t fighters = c.level < 0 ? 3 : (c.ownStory ? 2 : c.party.size());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: " + storyFile, 120s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForCount("Team panel: slot ", fighters, 60s)) << b.qel.Log();
    b.qel.RunFor(300ms);
    const std::vector<int> ours = PlayerCreatures(b.qel.Log());
    ASSERT_EQ(ours.size(), fighters) << b.qel.Log();
    const std::set<int> player(ours.begin(), ours.end());

    // All of them selected, and sent at the nearest enemy. (The enemy may
    // have felled one already: its plate is gone.)
    Pause(b);
    const int living = int(fighters - Count(b.qel.Log(), "Team panel: the plate of slot "));
    ASSERT_EQ(SelectByPlates(b, living), living) << b.qel.Log();
    b.Shot(std::string(c.name) + "_start");
    int target = -1;
    for (int look = 0; look < 3 && target < 0; ++look) {
        Pause(b);
        target = OrderAttack(b, -1);
        b.Resume();
    }
    ASSERT_GE(target, 0) << "no enemy found under the pointer" << e2e::RecentLines(b.qel.Log(), 40);
    const long begun = GameTime(b.qel.Log());
    size_t enemiesAtOrder = Bars(b.qel.Capture(), true).size();

    // The battle runs on; the game's own pauses are lifted, and the next
    // enemy is ordered once the target has fallen (its bar gone). The looks
    // for enemies under the pointer take frames of a paused game; a limit
    // of the frame clock far beyond them stops a game that stays paused.
    e2e::Deadline limit(b.qel, c.bound * 20);
    bool shot = false;
    long goneSince = -1;
    std::string ended;
    while (true) {
        const std::string log = b.qel.Log();
        if (log.find("Arena end: won at ") != std::string::npos)
            ended = "won";
        else if (log.find("Arena end: lost at ") != std::string::npos)
            ended = "lost";
        else if (log.find("Arena end: escaped at ") != std::string::npos)
            ended = "escaped";
        if (!ended.empty() || !b.qel.Running())
            break;
        if (GameTime(log) - begun > long(c.bound.count()) * 1000 || limit.Passed())
            break;
        b.Resume();
        if (!shot && GameTime(log) - begun > 3000) {
            b.Shot(std::string(c.name) + "_fight");
            shot = true;
        }
        const size_t enemies = Bars(b.qel.Capture(), true).size();
        const long now = GameTime(log);
        if ((goneSince < 0 && enemies < enemiesAtOrder) || (goneSince >= 0 && now - goneSince >= 1000)) {
            // A bar went: the target has fallen once the pointer finds it
            // under none of the bars left, on two looks a second of game time
            // apart (a creature behind another, or out of sight for a
            // moment, is no fallen one); then the next one.
            Pause(b);
            if (OnScreen(b, target)) {
                goneSince = -1;
            } else if (goneSince < 0) {
                goneSince = now;
            } else {
                const int next = OrderAttack(b, target);
                if (next >= 0) {
                    target = next;
                    goneSince = -1;
                }
            }
            enemiesAtOrder = Bars(b.qel.Capture(), true).size();
            b.Resume();
        } else if (goneSince < 0) {
            enemiesAtOrder = std::max(enemiesAtOrder, enemies);
        }
        b.qel.RunFor(500ms);
    }
    b.Shot(std::string(c.name) + "_end");
    const std::string log = b.qel.Log();
    b.SaveLog(c.name);

    // The blows that landed: each wound, a person's or an animal's, has its
    // "Get Damage" line with the creature's index.
    size_t onOurs = 0, onTheirs = 0;
    for (const char* kind : {"Human (", "Animal ("}) {
        const std::string wound = kind;
        for (size_t p = log.find(wound); p != std::string::npos; p = log.find(wound, p + 1)) {
            const int v = std::atoi(log.c_str() + p + wound.size());
            const size_t close = log.find(')', p);
            if (close != std::string::npos && log.compare(close, 14, ") Get Damage (") == 0)
                (player.count(v) ? onOurs : onTheirs) += 1;
        }
    }
    const long at = ended.empty() ? -1 : std::atol(log.c_str() + log.find("Arena end: " + ended + " at ") + 15 + ended.size());
    std::printf("%s: %s after %.1f s of game time (bound %ld s), %d attack orders, %d pauses lifted, %zu blows "
                "landed on the fighters, %zu on the enemy\n",
                c.name, ended.empty() ? "no end" : ended.c_str(), double((at < 0 ? GameTime(log) : at) - begun) / 1000.0,
                long(c.bound.count()), orders_, b.resumed, onOurs, onTheirs);
    std::fflush(stdout);
    ASSERT_TRUE(ended == "won" || ended == "lost")
        << "the battle did not end by itself within " << c.bound.count() << " s of game time ("
        << (ended.empty() ? "no end" : ended) << ")" << e2e::RecentLines(log, 60);
    EXPECT_LE(at - begun, long(c.bound.count()) * 1000);
    EXPECT_GT(onOurs, 0u) << "the enemy landed no blow";
    EXPECT_EQ(groundOrders_, 0) << "right clicks sent the fighters walking";
    EXPECT_GT(onTheirs, 0u) << "the fighters landed no blow";
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Sample, EveryBattleEndsE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
