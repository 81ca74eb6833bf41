// Models end to end: the sample landscape of the real program under its own X
// server: the ground, the sky dome, the rocks, trees, crate and the two
// creatures are drawn and lit, every mesh and material is found, and leaving
// the scene gives every mesh back.
#include "testing/e2e_harness.h"

#include "core/cp1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

using namespace std::chrono_literals;

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

// The mean colour of a rectangle given in fractions of the window.
Colour Mean(const e2e::Image& image, double x0, double y0, double x1, double y1)
{
    Colour c;
    int n = 0;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x) {
            const uint8_t* p = image.At(x, y);
            c.r += p[0];
            c.g += p[1];
            c.b += p[2];
            ++n;
        }
    if (n > 0)
        c.r /= n, c.g /= n, c.b /= n;
    return c;
}

// The ground fills the bottom of the frame: green above red and blue.
bool GroundSeen(const e2e::Image& image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    const Colour c = Mean(image, 0.1, 0.8, 0.9, 0.95);
    return c.g > c.r + 5 && c.g > c.b + 5;
}

// Distinct colours (to 1/8 per channel) in a rectangle: a lit scene of
// several models has many, one flat colour has one.
size_t Colours(const e2e::Image& image, double x0, double y0, double x1, double y1)
{
    std::set<int> seen;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x) {
            const uint8_t* p = image.At(x, y);
            seen.insert((p[0] >> 5) << 6 | (p[1] >> 5) << 3 | p[2] >> 5);
        }
    return seen.size();
}

} // namespace

TEST(ModelsE2E, TheSampleLandscapeIsDrawnLitAndGivesItsMeshesBack)
{
    e2e::Game game("models");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"meshes/ground.meat3", "meshes/human.meat3", "meshes/animal.meat3", "sky/sky.meat3",
                          "models_creatures.xml", "models_demo.xml"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera")) << qel.Log();

    e2e::Deadline until(qel, 20s);
    e2e::Image frame;
    do {
        frame = qel.Capture();
        if (GroundSeen(frame))
            break;
    } while (!until.Passed());
    qel.RunFor(500ms);
    frame = qel.Capture();
    EXPECT_TRUE(frame.Save(std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path() / "models_e2e.ppm"));
    ASSERT_TRUE(GroundSeen(frame)) << qel.Log();
    // The sky dome with its clouds above the hills: bright, bluish white.
    const Colour sky = Mean(frame, 0.0, 0.0, 1.0, 0.15);
    EXPECT_GT(sky.b, 150);
    EXPECT_GE(sky.b, sky.r);
    // The middle holds the creatures, the crate, rocks and trees, lit and
    // textured: many colours, not one.
    EXPECT_GT(Colours(frame, 0.2, 0.15, 0.8, 0.65), 12u);
    // The human (left of the middle) and the crate (below it) are not ground.
    const Colour crate = Mean(frame, 0.49, 0.53, 0.56, 0.6);
    EXPECT_GT(crate.r, crate.g) << crate.r << " " << crate.g << " " << crate.b;

    const std::string log = qel.Log();
    EXPECT_EQ(log.find(Ru("Объект не найден")), std::string::npos) << log;
    EXPECT_EQ(log.find(Ru("Материал не найден")), std::string::npos) << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;

    // Leaving the scene: every model is deleted before the meshes are
    // collected, so only the meshes the engine keeps for itself are left in
    // use, and listed: the renderer's sky and the grass field's seeds.
    ASSERT_TRUE(qel.Console({"map cave"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_cave.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Used meats left")) << qel.Log();
    {
        const std::string text = qel.Log();
        const size_t from = text.rfind("Can`t free meats:\n");
        ASSERT_NE(from, std::string::npos) << text;
        std::istringstream lines(text.substr(from + 18));
        std::string line;
        int listed = 0;
        bool sky = false;
        // Each line after its time stamp ("1234:").
        auto next = [&] {
            if (!std::getline(lines, line))
                return false;
            const size_t colon = line.find(':');
            if (colon != std::string::npos && line.find_first_not_of("0123456789") == colon)
                line.erase(0, colon + 1);
            return true;
        };
        while (next() && line.rfind("Used meats left", 0) != 0) {
            sky |= line == "sky, usage - 1";
            EXPECT_TRUE(line == "sky, usage - 1" || line.rfind("game_seed_", 0) == 0) << line;
            ++listed;
        }
        EXPECT_TRUE(sky) << text.substr(from);
        EXPECT_EQ(line, "Used meats left " + std::to_string(listed));
    }
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera, menu_music, wind, torch")) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
