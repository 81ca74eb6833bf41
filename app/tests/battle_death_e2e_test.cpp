// A fighter of the player killed by wolves: she stands while they bite,
// falls as a ragdoll where she stood, stays down and bleeds.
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

// The bounding box of the skin-coloured pixels inside a box of the shot: the
// fighter's body (the ground is darker and greyer, the wolves darker and
// redder, blood far redder).
struct Figure {
    int pixels = 0, x0 = 100000, y0 = 100000, x1 = -1, y1 = -1;
    double cy = 0;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
    // Wider boxes are no body alone (a fading bar's flash over her head).
    bool Body() const { return pixels >= 60 && Width() <= 90; }
    // Standing: clearly taller than wide, at whatever size the zoom shows
    // her (the wheel's ten steps reach the game in as many frames as the
    // machine gives them: one frame takes several steps as one, so the view
    // comes closer on some runs than on others).
    bool Standing() const { return Body() && Height() * 10 >= Width() * 14; }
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
    Battle b("battle_death", kFirstFalls);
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

    // Shots of the middle of the view (below the battle log, above the
    // panel; the white pause caption has no skin colour) while she fights
    // and once she lies, each with the count of her wounds in the log when
    // it was taken.
    constexpr int kX0 = 262, kY0 = 100, kX1 = 762, kY1 = 540;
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
    // Times on the game's frame clock.
    const auto clock = [&b] { return std::chrono::milliseconds(std::max(0L, b.qel.FrameClock())); };
    const auto start = clock();
    auto woundedAt = start, pooledAt = start, pressedAt = start;
    bool pooled = false;
    e2e::Deadline stalled(b.qel, 180s);
    while (b.qel.Running() && !stalled.Passed()) {
        const auto now = clock();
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
        // briefly, and the shots go on (a frame line apart, as the deadline
        // runs the frames), so that some show the game going on between the
        // strikes. Pressed again after a while only.
        if (s.paused && now - pressedAt > 700ms) {
            b.qel.HoldKey("p", 200ms);
            ++b.resumed;
            pressedAt = clock();
        }
    }
    // The recording runs on the wall clock, the battle on the game's frames.
    // The game is paused (it stays so, and the battle stays undecided) and
    // three seconds of recording after that press hold quiet steps for the
    // check below, however fast the battle went.
    if (!Battle::Paused(b.qel.Capture()))
        b.qel.HoldKey("p", 200ms);
    std::this_thread::sleep_for(3s);
    b.SaveLog("death");
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();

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
    // screen. She is down once her body's middle is lower too (a shot in
    // the middle of the fall can show her top lower and her middle not yet).
    size_t fallen = samples.size();
    for (size_t i = death; i < samples.size() && fallen == samples.size(); ++i)
        if (!samples[i].paused && samples[i].figure.FallenFrom(stood) && samples[i].figure.DownFrom(stood))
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
    ASSERT_FALSE(steps.empty()) << "no recording";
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
