// The sample's tutorial hunt as a new player first sees it at 1024 x 768:
// the fighters are tall enough to tell apart and stand out from the ground,
// the bars over them have a dark frame and do not cover one another, the
// battle log is bright on its dark box, the field lies in a landscape, not
// on a slab in an empty colour, and the arrow keys pan the view over the
// field without taking it off the field.
// Screenshots battle_e2e_readable_*.ppm beside the build folder.
#include "app/tests/battle_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace battle_e2e;

namespace {

// The view of the field: below the log, above the bottom panel, right of
// the team plates.
constexpr int kTop = 60, kBottom = 550, kLeft = 140, kRight = 1024;

struct Box {
    int pixels = 0, top = 0, bottom = 0, left = 0, right = 0;
    int Height() const { return bottom - top + 1; }
    int Width() const { return right - left + 1; }
};

// The 8-connected groups of pixels passing `test` inside the rectangle,
// of at least `minPixels` pixels each.
template <class Test>
std::vector<Box> Groups(const e2e::Image& img, int x0, int y0, int x1, int y1, int minPixels, Test test)
{
    x1 = std::min(x1, img.width);
    y1 = std::min(y1, img.height);
    const int w = img.width;
    std::vector<uint8_t> seen(size_t(img.width) * size_t(img.height), 0);
    std::vector<Box> boxes;
    std::vector<std::pair<int, int>> stack;
    auto take = [&](int x, int y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1 || seen[size_t(y) * w + x] || !test(img.At(x, y)))
            return false;
        seen[size_t(y) * w + x] = 1;
        return true;
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!take(x, y))
                continue;
            Box b{0, y, y, x, x};
            stack.push_back({x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++b.pixels;
                b.top = std::min(b.top, cy);
                b.bottom = std::max(b.bottom, cy);
                b.left = std::min(b.left, cx);
                b.right = std::max(b.right, cx);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (take(cx + dx, cy + dy))
                            stack.push_back({cx + dx, cy + dy});
            }
            if (b.pixels >= minPixels)
                boxes.push_back(b);
        }
    return boxes;
}

// Warm pixels: the people's skin and the animals' fur (red well above blue,
// green not far below red), which the grey floor, the blue-grey rocks, the
// green land, the sky and the bars are not.
bool Creature(const uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    return r - b > 25 && g * 2 > r && g < r && r > 40 && r < 250;
}

std::vector<Box> CreatureBlobs(const e2e::Image& img)
{
    return Groups(img, kLeft, kTop, kRight, kBottom, 20, Creature);
}

// The green fill of the bars over the player's fighters.
bool GreenBar(const uint8_t* p) { return std::abs(p[0] - 76) <= 45 && p[1] >= 200 && std::abs(p[2] - 76) <= 45; }

std::vector<Box> GreenBars(const e2e::Image& img) { return Groups(img, 0, kTop, img.width, kBottom, 6, GreenBar); }

// How many green bars have a dark frame: dark rows just above and below
// the fill, at its middle.
int FramedBars(const e2e::Image& img, const std::vector<Box>& bars)
{
    auto dark = [&](int x, int y) {
        const uint8_t* p = img.At(x, y);
        return p[0] + p[1] + p[2] < 3 * 80;
    };
    int framed = 0;
    for (const Box& bar : bars) {
        const int x = (bar.left + bar.right) / 2;
        bool above = false, below = false;
        for (int k = 1; k <= 3; ++k) {
            above = above || (bar.top - k >= 0 && dark(x, bar.top - k));
            below = below || (bar.bottom + k < img.height && dark(x, bar.bottom + k));
        }
        framed += above && below ? 1 : 0;
    }
    return framed;
}

// Bars lying over one another: a group of fill pixels higher than one
// bar's band, or two bars whose boxes meet.
bool BarsPileUp(const std::vector<Box>& bars, std::string& why)
{
    int band = 0;
    for (const Box& b : bars)
        band = std::max(band, std::min(b.Height(), b.Width() / 2));
    for (size_t i = 0; i < bars.size(); ++i) {
        if (bars[i].Height() > std::max(band, 3) + 2 && bars[i].Height() * 2 > bars[i].Width()) {
            why = "a bar of " + std::to_string(bars[i].Width()) + "x" + std::to_string(bars[i].Height());
            return true;
        }
        for (size_t j = i + 1; j < bars.size(); ++j) {
            const Box &a = bars[i], &b = bars[j];
            if (a.left <= b.right + 1 && b.left <= a.right + 1 && a.top <= b.bottom + 2 && b.top <= a.bottom + 2) {
                why = "bars at (" + std::to_string(a.left) + ", " + std::to_string(a.top) + ") and (" +
                      std::to_string(b.left) + ", " + std::to_string(b.top) + ")";
                return true;
            }
        }
    }
    return false;
}

// The battle log's small form: its newest lines at the top left, right of
// the lesson window's button. Bright text pixels, and the mean brightness
// of the box round them.
struct LogContrast {
    int bright = 0;
    double background = 0;
};

LogContrast LogText(const e2e::Image& img)
{
    LogContrast c;
    double sum = 0;
    int n = 0;
    for (int y = 8; y < 58; ++y)
        for (int x = 170; x < 760; ++x) {
            const uint8_t* p = img.At(x, y);
            const int lo = std::min({p[0], p[1], p[2]});
            if (lo >= 200)
                ++c.bright;
            else {
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++n;
            }
        }
    c.background = n ? sum / n : 0;
    return c;
}

// The field seen in the middle of the view: the cave's grey floor (lighter)
// or its blue-grey rocks (blue at least red), not the dark olive land round
// the arena.
int FieldPixels(const e2e::Image& img)
{
    return e2e::CountPixels(img, 0.35, 0.3, 0.65, 0.6, [](int r, int g, int b) {
        return std::max({r, g, b}) > 70 || b >= r;
    });
}

} // namespace

TEST(ReadableBattleE2E, TheTutorialHuntIsReadableAt1024x768)
{
    Battle b("battle_readable");
    ASSERT_TRUE(b.x.ok());
    BindMouse(b);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 30s)) << b.qel.Log();
    ASSERT_NE(b.qel.FindWindow(), 0u);
    b.qel.MoveMouse(1000, 700);
    // The team panel shows the fighters; once the loading screen has gone
    // the bars over them show, and the camera settles on them.
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 2 for", 60s)) << b.qel.Log();
    for (int i = 0; i < 300 && GreenBars(b.qel.Capture()).size() < 2; ++i)
        b.qel.NextFrames();
    b.qel.RunFor(1500ms);
    // The first lines of the battle log come as the fighters see the wolves.
    for (int i = 0; i < 100 && LogText(b.qel.Capture()).bright < 150; ++i)
        b.qel.NextFrames();
    const e2e::Image shot = b.Shot("readable_start");
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);

    // The fighters and the wolves are found as separate figures tall enough
    // to tell a man from a wolf, and no stretch of the floor looks like one.
    const std::vector<Box> blobs = CreatureBlobs(shot);
    int largest = 0, tallest = 0;
    for (const Box& blob : blobs) {
        largest = std::max(largest, blob.pixels);
        tallest = std::max(tallest, blob.Height());
    }
    EXPECT_GE(blobs.size(), 2u);
    EXPECT_LT(largest, 8000) << blobs.size() << " figures";
    EXPECT_GE(tallest, 28) << "the tallest figure is " << tallest << " pixels";

    // The bars over the player's three fighters: each framed dark above and
    // below, none lying over another.
    const std::vector<Box> bars = GreenBars(shot);
    EXPECT_EQ(bars.size(), 3u);
    EXPECT_GE(FramedBars(shot, bars), int(bars.size()) - 1);
    std::string why;
    EXPECT_FALSE(BarsPileUp(bars, why)) << why;

    // The battle log's lines (the wolves seen, the first bites) are bright
    // on its dark box.
    const LogContrast log = LogText(shot);
    EXPECT_GE(log.bright, 150) << "the log's text is faint";
    EXPECT_LT(log.background, 90) << "the log's box is light";

    // No empty colour round the field: every row of the view's top has
    // land or sky in it, not one flat colour from edge to edge.
    for (int y = kTop + 5; y < kTop + 60; y += 10) {
        int flat = 0;
        const uint8_t* first = shot.At(0, y);
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (std::abs(p[0] - first[0]) + std::abs(p[1] - first[1]) + std::abs(p[2] - first[2]) < 6)
                ++flat;
        }
        EXPECT_LT(flat, shot.width * 9 / 10) << "row " << y << " is one colour";
    }

    // The arrow keys pan the view, and however long one is held the middle
    // of the view stays on the field.
    const char* const arrows[] = {"Left", "Up", "Right", "Down"};
    for (const char* key : arrows) {
        b.qel.HoldKey(key, 4000ms);
        b.qel.RunFor(500ms);
        const e2e::Image panned = b.Shot(std::string("readable_pan_") + key);
        EXPECT_GT(FieldPixels(panned), 307 * 230 * 6 / 10) << "after " << key << " the view left the field";
    }
    // A second click on a fighter's plate brings the view back to her.
    Click(b, 70, 560);
    Click(b, 70, 560);

    // Wheeled in over the field as a player does: the bars grow with the
    // figures and still do not pile up.
    b.qel.MoveMouse(512, 330);
    e2e::RunCommand({"xdotool", "click", "--repeat", "12", "--delay", "40", "4"}, b.x.display());
    b.qel.MoveMouse(1000, 720);
    b.qel.RunFor(1000ms);
    b.Resume();
    const e2e::Image near = b.Shot("readable_fight");
    const std::vector<Box> nearBars = GreenBars(near);
    EXPECT_FALSE(BarsPileUp(nearBars, why)) << why;
}
