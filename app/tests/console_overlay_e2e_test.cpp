// The console seen on screen, end to end: the real program under its own X
// server with the frame-rate line switched on; the window captured closed
// (the scene, the frame-rate text in the upper right corner), then with
// the console opened by the key left of "1" and a line typed (the stone
// background over the upper half, the typed text on its input line), then
// closed again after a command that leaves a notice (its text in the upper
// left corner). The captures are kept as pictures in the build folder.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

fs::path BuildFolder() { return fs::path(QEL_EXECUTABLE).parent_path().parent_path(); }

// A rectangle of the window given in the virtual 1024 x 768 screen with y
// downwards (the window is scaled to it).
struct Area {
    int x0, y0, x1, y1;
};

struct Stats {
    double r = 0, g = 0, b = 0; // mean of each channel
    int bright = 0;             // pixels with every channel above 150
    int pixels = 0;
};

Stats Measure(const e2e::Image& image, Area a)
{
    Stats s;
    if (image.width <= 0 || image.height <= 0)
        return s;
    const int x0 = a.x0 * image.width / 1024, x1 = a.x1 * image.width / 1024;
    const int y0 = a.y0 * image.height / 768, y1 = a.y1 * image.height / 768;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.At(x, y);
            s.r += p[0];
            s.g += p[1];
            s.b += p[2];
            if (p[0] > 150 && p[1] > 150 && p[2] > 150)
                ++s.bright;
            ++s.pixels;
        }
    if (s.pixels > 0) {
        s.r /= s.pixels;
        s.g /= s.pixels;
        s.b /= s.pixels;
    }
    return s;
}

// Captures until `seen` holds for a capture (which is returned) or the time
// runs out (the last capture is returned).
e2e::Image CaptureUntil(e2e::Program& qel, const std::function<bool(const e2e::Image&)>& seen,
                        std::chrono::milliseconds timeout = 15s)
{
    e2e::Deadline until(qel, timeout);
    e2e::Image image;
    do {
        image = qel.Capture();
        if (seen(image))
            break;
    } while (!until.Passed());
    return image;
}

// The parts of the screen the checks look at.
const Area kUpperHalf{0, 40, 1024, 340};   // under the notices, above the input line
const Area kLowerPart{0, 460, 1024, 768};  // below the overlay
const Area kFpsText{900, 0, 1024, 30};     // the frame-rate line
const Area kNoticeLine{0, 0, 600, 22};     // the first notice
const Area kInputText{4, 368, 116, 384};   // "hello overlay" on the input row
const Area kInputRest{140, 368, 1024, 384}; // the same row after the text and cursor

// Sum of the channel differences of two areas' mean colours.
double ColourDistance(const Stats& a, const Stats& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The scene behind the console is the main view's clear colour, whatever it
// is: the console is seen as the upper part differing from the lower part.
bool ConsoleOpen(const e2e::Image& image)
{
    return ColourDistance(Measure(image, kUpperHalf), Measure(image, kLowerPart)) > 30.0 &&
           Measure(image, kInputText).bright > 40;
}

bool ConsoleClosed(const e2e::Image& image)
{
    const Stats upper = Measure(image, kUpperHalf);
    return upper.pixels > 0 && ColourDistance(upper, Measure(image, kLowerPart)) < 12.0;
}

void Keep(const e2e::Image& image, const std::string& name)
{
    const fs::path path = BuildFolder() / name;
    EXPECT_TRUE(image.Save(path)) << path;
}

} // namespace

TEST(ConsoleOverlayE2E, OverlayTypedTextNoticeAndFrameRateAreSeen)
{
    e2e::Game game("overlay");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("textures/con_font.tga"));
    // The frame-rate line on; a quick slide leaves most of a notice's two
    // seconds to see it after the console closes.
    base.Write("qel.cfg", base.Read("qel.cfg") + "n_drawfps 1\ncon_speed 4\n");
    // An empty scene: the window behind the console is the main view's clear
    // colour, one colour from top to bottom (the sample landscape is not).
    base.Write("Start.XML", "<scene>\n</scene>\n");

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);

    // Closed: the scene fills the window; the frame-rate line appears once
    // the first second has been counted.
    const e2e::Image closed = CaptureUntil(qel, [](const e2e::Image& image) {
        return ConsoleClosed(image) && Measure(image, kFpsText).bright > 20;
    });
    Keep(closed, "console_overlay_closed.ppm");
    ASSERT_GT(closed.width, 0);
    EXPECT_TRUE(ConsoleClosed(closed));
    EXPECT_GT(Measure(closed, kFpsText).bright, 20) << "frame-rate text not seen";
    EXPECT_EQ(Measure(closed, kInputText).bright, 0);

    // Open with a typed line: the background covers the upper part of the
    // window down to the overlay's height, and the text sits on the input row.
    ASSERT_TRUE(qel.Keys({"grave"}));
    ASSERT_TRUE(qel.Type("hello overlay"));
    const e2e::Image open = CaptureUntil(qel, ConsoleOpen);
    Keep(open, "console_overlay_open.ppm");
    ASSERT_TRUE(ConsoleOpen(open));
    const Stats upper = Measure(open, kUpperHalf);
    const Stats lower = Measure(open, kLowerPart);
    // Stone brown over the scene: red above green above blue, and the part
    // below the overlay still shows the scene as it was.
    EXPECT_GT(ColourDistance(upper, lower), 30.0);
    EXPECT_GT(upper.r, upper.g);
    EXPECT_GT(upper.g, upper.b);
    EXPECT_LT(ColourDistance(lower, Measure(closed, kLowerPart)), 12.0);
    // The text is on the input row, and only where it was typed.
    EXPECT_GT(Measure(open, kInputText).bright, 40);
    EXPECT_LT(Measure(open, kInputRest).bright, 5);

    // A command that leaves a notice ("Writing <file>"), then the console
    // closed: the notice shows in the upper left corner for two seconds.
    ASSERT_TRUE(qel.Keys({"Escape"})); // clears the input line
    ASSERT_TRUE(qel.Type("screenshot"));
    ASSERT_TRUE(qel.Keys({"Return", "grave"}));
    const e2e::Image notice = CaptureUntil(
        qel,
        [](const e2e::Image& image) { return ConsoleClosed(image) && Measure(image, kNoticeLine).bright > 40; },
        10s);
    Keep(notice, "console_overlay_notice.ppm");
    EXPECT_TRUE(ConsoleClosed(notice));
    EXPECT_GT(Measure(notice, kNoticeLine).bright, 40) << "notice not seen";
    bool written = false;
    for (const auto& entry : fs::directory_iterator(base.path()))
        written = written || entry.path().filename().string().rfind("screen__", 0) == 0;
    EXPECT_TRUE(written);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
