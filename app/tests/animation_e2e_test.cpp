// Key-frame animation end to end: in the sample landscape the grazing
// animal, the pond's water, the camp fire and the circling bird move between
// two frames 300 ms apart while the ground around them stays as it was, and
// the arrow keys walk the crate on manual control (its position is logged).
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Pixels of a rectangle (fractions of the window) that differ by more than
// 24 in some channel.
int Changed(const e2e::Image& a, const e2e::Image& b, double x0, double y0, double x1, double y1)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (int y = int(a.height * y0); y < int(a.height * y1); ++y)
        for (int x = int(a.width * x0); x < int(a.width * x1); ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24)
                ++n;
        }
    return n;
}

bool GroundSeen(const e2e::Image& image)
{
    if (image.width <= 0)
        return false;
    int green = 0;
    for (int x = image.width / 10; x < image.width * 9 / 10; x += 7) {
        const uint8_t* p = image.At(x, image.height * 9 / 10);
        green += p[1] > p[0] + 5 && p[1] > p[2] + 5;
    }
    return green > 50;
}

} // namespace

TEST(AnimationE2E, AnimatedPropsMoveAndTheArrowKeysDriveTheCrate)
{
    e2e::Game game("animation");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"anims/animal_graze.eza", "anims/human_walk.eza", "splines/bird_path",
                          "textures/fire00.tga", "textures/fire07.tga", "models_animated.xml"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    // Loading the sample may be slow on a busy machine.
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera", 120s))
        << qel.Log();
    e2e::Deadline until(qel, 60s);
    e2e::Image first;
    do {
        first = qel.Capture();
        if (GroundSeen(first))
            break;
    } while (!until.Passed());
    ASSERT_TRUE(GroundSeen(first)) << qel.Log();
    qel.RunFor(1s);
    first = qel.Capture();
    qel.RunFor(300ms);
    e2e::Image second = qel.Capture();
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    first.Save(out / "animation_e2e_1.ppm");
    second.Save(out / "animation_e2e_2.ppm");

    // Where the animated things stand in the sample view (fractions of the
    // window). On a busy machine a frame may outlast 300 ms: the later
    // screenshots, 300 ms apart, are compared with the first until each
    // region has changed.
    struct Region {
        const char* what;
        double x0, y0, x1, y1;
        int least;
        int most = -1;
    } moving[] = {{"pond", 0.0, 0.5, 0.42, 0.66, 200},
                  {"camp fire", 0.57, 0.44, 0.66, 0.56, 20},
                  {"grazing animal", 0.26, 0.38, 0.4, 0.5, 3},
                  {"bird", 0.0, 0.0, 1.0, 0.32, 5}};
    for (int i = 0; i < 8; ++i) {
        bool all = true;
        for (Region& r : moving) {
            r.most = std::max(r.most, Changed(first, second, r.x0, r.y0, r.x1, r.y1));
            all = all && r.most > r.least;
        }
        if (all)
            break;
        qel.RunFor(300ms);
        second = qel.Capture();
    }
    for (const Region& r : moving)
        EXPECT_GT(r.most, r.least) << r.what;
    // Nothing else of note: the near ground (where only a few grass tufts
    // sway in the wind), the still human and the text panel stay as they
    // were.
    EXPECT_LT(Changed(first, second, 0.0, 0.7, 1.0, 1.0), 400) << "near ground";
    EXPECT_LT(Changed(first, second, 0.68, 0.43, 0.98, 0.77), 50) << "text panel";
    EXPECT_LT(Changed(first, second, 0.42, 0.33, 0.47, 0.55), 50) << "human";

    // The arrow key walks the crate on manual control; each move is logged.
    // The key is read once a frame: held till a move is seen.
    EXPECT_TRUE(qel.HoldKeyUntil("Up", "manual control: driven_crate at ")) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
