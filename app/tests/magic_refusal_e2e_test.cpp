// Magic refused: too far and without strength, and a caster effect that
// fades and is gone after its magic ends.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace battle_e2e;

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

// The newest line of the battle log's small form (its text is light on the
// dark wood of the box): the text pixels and the rightmost of them, in the
// rows of its letters (the line above reaches down to row 40). The start
// of the line lies under the lesson window's button, so the count starts
// right of it.
struct LogLine {
    int pixels = 0, right = -1;
};
LogLine NewestLogLine(const e2e::Image& img)
{
    LogLine l;
    for (int y = 43; y < 57 && y < img.height; ++y)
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
    // The shaman's strength comes back while she stands; in this battle's
    // rules it does not, so her casts spend it.
    std::string rules = b.base.Read("params.xml");
    const size_t shaman = rules.find("<characters name=\"shaman_1\"");
    ASSERT_NE(shaman, std::string::npos);
    for (const char* key : {"cost_static=\"", "cost_static_down=\""}) {
        const size_t at = rules.find(key, shaman);
        ASSERT_NE(at, std::string::npos);
        const size_t value = at + std::strlen(key);
        rules.replace(value, rules.find('"', value) - value, "0");
    }
    b.base.Write("params.xml", rules);
    BindMouse(b);
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    // The team plates at the left: the shaman's first at the bottom, her
    // tribeswoman's above it.
    constexpr int kPlateX = 70, kShamanY = 560, kFarY = 512;
    // A click, and the game's answer: a new line holding the text.
    auto clickFor = [&](int x, int y, const char* text) {
        const size_t seen = Count(b.qel.Log(), text);
        EXPECT_TRUE(Click(b, x, y));
        return b.qel.WaitForCount(text, seen + 1, 3s);
    };
    const e2e::Image unselected = b.qel.Capture();
    ASSERT_TRUE(clickFor(kPlateX, kShamanY, "Team panel: creature 0 clicked, 1 selected")) << b.qel.Log();
    ASSERT_TRUE(clickFor(985, 524, "armed (entry 1)")) << b.qel.Log();
    b.qel.MoveMouse(700, 300);
    b.qel.RunFor(500ms);
    const e2e::Image armedShot = b.Shot("refused_armed");
    const LogLine before = NewestLogLine(armedShot);
    // Her magic buttons show, the lowest one whole where it reaches down
    // over the bottom panel's edge.
    EXPECT_GT(e2e::ShotDifference(unselected, armedShot, 960, 562, 1014, 614), 20.0);

    // Too far.
    ASSERT_TRUE(clickFor(kPlateX, kFarY, "\" cast by creature 0 at creature 1")) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(" is too far from ", 5s)) << b.qel.Log();
    b.qel.MoveMouse(700, 300);
    b.qel.RunFor(500ms);
    // On a loaded machine the line can take a few frames more to show.
    LogLine tooFar = NewestLogLine(b.Shot("refused_far"));
    for (int i = 0; i < 8 && tooFar.right <= before.right + 50; ++i) {
        b.qel.RunFor(250ms);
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
    b.qel.RunFor(500ms);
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
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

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
