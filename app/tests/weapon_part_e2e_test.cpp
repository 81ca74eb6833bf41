// The arrow on a bow's string end to end: an archer of the player's tribe
// (the tutorial hunt's girl carries the same bow) shoots at a wolf on her
// own. No arrow is on the string before her first draw; from its start the
// arrow shows until it leaves the string, is hidden while it flies, and a
// new one is on the string once the shot's motion is over. Screenshot
// battle_e2e_weapon_part_drawn.png beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// The player's own fighter stands back at the south of the field; an archer
// of the tribe who acts on her own has a young wolf before her, far enough
// for several shots before it reaches her.
const char* const kArcher = R"(<root>
  <main att_table="hunt" win_event="wolf_pack" win_event_start="2" win_event_wait="24"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="40"/>
  <spawn_places name="archer_place" x="0.47" y="0.40" radius="20"/>
  <spawn_places name="enemy_place" x="0.50" y="0.55" radius="20"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="woman_1" brood="playable" place="archer_place" npc="1" mood="attack">
    <weapons name="Лук" skill="good" material="wood"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead">
    <weapons name="Клыки молодого волка"/>
  </characters>
</root>
)";

} // namespace

TEST(WeaponPartE2E, TheArrowOnTheStringShowsWhileTheBowIsDrawnAndGoesWithTheShot)
{
    Battle b("weapon_part", kArcher);
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("the weapon's part shown", 120s)) << b.qel.Log();
    b.Shot("weapon_part_drawn");
    ASSERT_TRUE(b.WaitFighting("Arrow create!", 60s)) << b.qel.Log();
    ASSERT_TRUE(b.WaitFighting("the weapon's part hidden", 60s)) << b.qel.Log();
    b.qel.RunFor(300ms);
    b.Shot("weapon_part_shot");
    b.SaveLog("weapon_part");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

    const std::string log = b.qel.Log();
    EXPECT_EQ(log.find(Ru("Не удалось загрузить модель оружия")), std::string::npos);
    // The archer is the one human whose part shows, and the only shooter.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Human \\(([0-9]+)\\): the weapon's part shown")));
    const std::string archer = "Human (" + m[1].str() + "): the weapon's part ";
    // Her arrow is hidden from the start (the first word on it is its
    // showing, and no arrow flew before it); from each showing to the next,
    // one arrow leaves the string and the arrow there is hidden once.
    std::vector<size_t> shown;
    for (size_t at = log.find(archer + "shown"); at != std::string::npos; at = log.find(archer + "shown", at + 1))
        shown.push_back(at);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(log.find(archer + "hidden"), log.find(archer + "hidden", shown[0]));
    EXPECT_GT(log.find("Arrow create!"), shown[0]) << "a shot with no arrow on the string";
    auto countIn = [&](const std::string& what, size_t from, size_t to) {
        size_t n = 0;
        for (size_t at = log.find(what, from); at != std::string::npos && at < to; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    for (size_t k = 0; k < shown.size(); ++k) {
        const size_t to = k + 1 < shown.size() ? shown[k + 1] : log.size();
        const size_t hidden = countIn(archer + "hidden", shown[k], to);
        const bool last = k + 1 == shown.size();
        EXPECT_EQ(hidden, last ? hidden : 1u) << "draw " << k;
        EXPECT_LE(hidden, 1u) << "draw " << k;
        // A draw whose arrow was hidden again let one arrow fly.
        if (hidden == 1) {
            EXPECT_EQ(countIn("Arrow create!", shown[k], to), 1u) << "draw " << k;
        }
    }
}
