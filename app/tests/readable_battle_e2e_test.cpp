// The sample's tutorial hunt as a new player first sees it at 1024 x 768:
// the creatures stand out from the ground, the bars over them have a dark
// frame, and the field lies in a landscape, not on a slab in an empty
// colour.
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

// Warm pixels: the people's skin and the animals' fur (red well above blue,
// green not far below red), which the grey floor, the blue-grey rocks, the
// green land, the sky and the bars are not.
bool Creature(const uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    return r - b > 25 && g * 2 > r && g < r && r > 40 && r < 250;
}

struct Blob {
    int pixels = 0, top = 0, bottom = 0, left = 0, right = 0;
    int Height() const { return bottom - top + 1; }
};

// The connected groups of creature pixels in the field's view.
std::vector<Blob> CreatureBlobs(const e2e::Image& img)
{
    const int w = img.width;
    std::vector<uint8_t> seen(size_t(img.width) * size_t(img.height), 0);
    std::vector<Blob> blobs;
    std::vector<std::pair<int, int>> stack;
    for (int y = kTop; y < kBottom && y < img.height; ++y)
        for (int x = kLeft; x < kRight && x < w; ++x) {
            if (seen[size_t(y) * w + x] || !Creature(img.At(x, y)))
                continue;
            Blob b{0, y, y, x, x};
            stack.push_back({x, y});
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++b.pixels;
                b.top = std::min(b.top, cy);
                b.bottom = std::max(b.bottom, cy);
                b.left = std::min(b.left, cx);
                b.right = std::max(b.right, cx);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < kLeft || nx >= std::min(kRight, w) || ny < kTop || ny >= std::min(kBottom, img.height))
                            continue;
                        if (seen[size_t(ny) * w + nx] || !Creature(img.At(nx, ny)))
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        stack.push_back({nx, ny});
                    }
            }
            if (b.pixels >= 20)
                blobs.push_back(b);
        }
    return blobs;
}

// The green bars over the player's fighters: for each, whether the rows
// just above and below it are dark (the frame's border).
struct BarCheck {
    int bars = 0, framed = 0;
};

BarCheck GreenBars(const e2e::Image& img)
{
    auto green = [&](int x, int y) {
        const uint8_t* p = img.At(x, y);
        return std::abs(p[0] - 76) <= 45 && p[1] >= 200 && std::abs(p[2] - 76) <= 45;
    };
    auto dark = [&](int x, int y) {
        const uint8_t* p = img.At(x, y);
        return p[0] + p[1] + p[2] < 3 * 80;
    };
    BarCheck out;
    std::vector<std::pair<int, int>> found;
    for (int y = kTop + 4; y < kBottom - 4; ++y)
        for (int x = 4; x < img.width - 4; ++x) {
            if (!green(x, y) || !green(x + 1, y) || !green(x + 2, y))
                continue;
            bool near = false;
            for (const auto& [fx, fy] : found)
                near = near || (std::abs(fx - x) < 40 && std::abs(fy - y) < 12);
            if (near)
                continue;
            found.push_back({x, y});
            ++out.bars;
            // The first non-green rows above and below the bar at x + 1.
            int up = y, down = y;
            while (up > kTop && green(x + 1, up - 1))
                --up;
            while (down < kBottom && green(x + 1, down + 1))
                ++down;
            bool above = false, below = false;
            for (int k = 1; k <= 3; ++k) {
                above = above || dark(x + 1, up - k);
                below = below || dark(x + 1, down + k);
            }
            if (above && below)
                ++out.framed;
        }
    return out;
}

} // namespace

TEST(ReadableBattleE2E, TheTutorialHuntIsReadableAt1024x768)
{
    Battle b("battle_readable");
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("load_story: story_tutorial.xml", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog(Ru("Поставили"), 30s)) << b.qel.Log();
    ASSERT_NE(b.qel.FindWindow(), 0u);
    b.qel.MoveMouse(1000, 700);
    // The team panel shows the fighters; once the loading screen has gone
    // the bars over them show, and the camera settles on them.
    ASSERT_TRUE(b.qel.WaitForLog("Team panel: slot 2 for", 60s)) << b.qel.Log();
    for (int i = 0; i < 300 && GreenBars(b.qel.Capture()).bars < 2; ++i)
        std::this_thread::sleep_for(200ms);
    std::this_thread::sleep_for(1500ms);
    const e2e::Image shot = b.Shot("readable_start");
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);

    // The creatures stand out from the ground: they are found as separate
    // figures, and no stretch of the floor looks like one of them.
    const std::vector<Blob> blobs = CreatureBlobs(shot);
    int largest = 0;
    for (const Blob& blob : blobs)
        largest = std::max(largest, blob.pixels);
    EXPECT_GE(blobs.size(), 2u);
    EXPECT_LT(largest, 4000) << blobs.size() << " figures";

    // The bars over the player's fighters have a dark frame above and below.
    const BarCheck bars = GreenBars(shot);
    EXPECT_GE(bars.bars, 2);
    EXPECT_GE(bars.framed, bars.bars - 1) << bars.framed << " of " << bars.bars << " bars framed";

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

    // A shot of the fight a little later, the camera wheeled in over the
    // field as a player does, kept beside the others.
    b.WaitFighting(Ru("урона"), 30s);
    b.qel.MoveMouse(512, 330);
    e2e::RunCommand({"xdotool", "click", "--repeat", "8", "--delay", "40", "4"}, b.x.display());
    b.qel.MoveMouse(1000, 720);
    std::this_thread::sleep_for(2s);
    b.Resume();
    b.Shot("readable_fight");
}
