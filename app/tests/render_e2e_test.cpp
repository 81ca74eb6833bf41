// The frame end to end: the real program under its own X server draws the
// sample scene through the main view and the post-processing copy chain, so
// the window shows the sample landscape (the ground fills the bottom of the
// frame); an effect name that no chain has falls back to the default chain
// with its log line, and the frame stays the same.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;

namespace {

// The mean colour of the window's middle (a quarter of each side around the
// centre).
struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean Middle(const e2e::Image& image)
{
    Mean m;
    int n = 0;
    for (int y = image.height * 3 / 8; y < image.height * 5 / 8; ++y)
        for (int x = image.width * 3 / 8; x < image.width * 5 / 8; ++x) {
            const uint8_t* p = image.At(x, y);
            m.r += p[0];
            m.g += p[1];
            m.b += p[2];
            ++n;
        }
    if (n > 0) {
        m.r /= n;
        m.g /= n;
        m.b /= n;
    }
    return m;
}

// The sample landscape: its ground fills the bottom of the frame, green above
// red and blue; the middle is not one flat colour.
bool IsLandscape(const e2e::Image& image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    Mean bottom;
    int n = 0;
    for (int y = image.height * 8 / 10; y < image.height * 19 / 20; ++y)
        for (int x = image.width / 10; x < image.width * 9 / 10; ++x) {
            const uint8_t* p = image.At(x, y);
            bottom.r += p[0];
            bottom.g += p[1];
            bottom.b += p[2];
            ++n;
        }
    bottom.r /= n;
    bottom.g /= n;
    bottom.b /= n;
    const Mean m = Middle(image);
    const bool flat = std::fabs(m.r - image.At(image.width / 2, image.height / 2)[0]) < 1 &&
                      std::fabs(m.g - image.At(image.width / 2, image.height / 2)[1]) < 1;
    return bottom.g > bottom.r + 5 && bottom.g > bottom.b + 5 && !flat;
}

e2e::Image CaptureUntil(e2e::Program& qel, const std::function<bool(const e2e::Image&)>& seen)
{
    e2e::Deadline until(qel, 15s);
    e2e::Image image;
    do {
        image = qel.Capture();
        if (seen(image))
            break;
    } while (!until.Passed());
    return image;
}

} // namespace

TEST(RenderE2E, TheFrameIsTheMainViewThroughThePostProcessing)
{
    e2e::Game game("render");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);

    const e2e::Image frame = CaptureUntil(qel, IsLandscape);
    EXPECT_TRUE(frame.Save(std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / "render_e2e.ppm"));
    ASSERT_GT(frame.width, 0);
    const Mean m = Middle(frame);
    EXPECT_TRUE(IsLandscape(frame)) << m.r << " " << m.g << " " << m.b;

    // An unknown effect: the default chain stays, with its log line.
    ASSERT_TRUE(qel.Console({"r_effect _nothing"}));
    EXPECT_TRUE(qel.WaitForLog("Post process shader _nothing not found, using default")) << qel.Log();
    EXPECT_TRUE(IsLandscape(CaptureUntil(qel, IsLandscape)));

    EXPECT_EQ(game.Stop(), 0);
}
