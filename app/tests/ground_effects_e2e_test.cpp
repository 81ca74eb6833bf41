// Ground effects end to end, in the real program under its own X server: the
// sample landscape's meadow shows grass tufts near the camera; a script's
// PutMarkAtDirection lays a blood blot on the ground that grows from one
// screenshot to the next; and a start scene carrying the marks in its
// `wallmarks` section shows the same blot at the same place.
#include "testing/e2e_harness.h"

#include "core/serial_stream.h"
#include "duravo/elements/wall_marks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

// Where the blot is laid: the flat ground of the landscape (its surface at
// z = -500), left of the menu buttons in the start view.
constexpr float kBlotX = -150.0f, kBlotY = -420.0f, kGround = -500.0f;
// Its place on the screen (fractions of the window), from the start
// scene's camera, and a box around it.
constexpr double kBoxX0 = 0.2, kBoxY0 = 0.62, kBoxX1 = 0.48, kBoxY1 = 0.86;

// Dark red: the blot's texture multiplied into the ground.
bool Blood(const uint8_t* p) { return p[0] >= 12 && p[0] < 90 && p[0] > 5 * p[1] && p[0] > 5 * p[2]; }

int BloodPixels(const e2e::Image& image, double x0, double y0, double x1, double y1)
{
    int n = 0;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x)
            if (Blood(image.At(x, y)))
                ++n;
    return n;
}

// Grass: green blades, set apart from the ground under them by colour.
int GrassPixels(const e2e::Image& image, double x0, double y0, double x1, double y1)
{
    int n = 0;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x) {
            const uint8_t* p = image.At(x, y);
            // Bright tufts in plain ambient light, dark green ones (far
            // darker than the lit ground) under the scene's sun.
            const bool bright = p[1] > 80 && p[1] > p[0] + 35 && p[1] > p[2] + 50;
            const bool shaded = p[1] >= 24 && p[1] < 64 && p[1] >= p[0] + 8 && p[1] >= p[2] + 16;
            if (bright || shaded)
                ++n;
        }
    return n;
}

// The ground fills the bottom of the frame once the landscape is drawn.
bool GroundSeen(const e2e::Image& image)
{
    if (image.width <= 0)
        return false;
    long g = 0, r = 0;
    for (int y = image.height * 9 / 10; y < image.height; ++y)
        for (int x = 0; x < image.width; x += 4) {
            g += image.At(x, y)[1];
            r += image.At(x, y)[0];
        }
    return g > r;
}

e2e::Image WaitForGround(e2e::Program& qel)
{
    e2e::Deadline until(qel, 60s);
    e2e::Image frame;
    do {
        frame = qel.Capture();
        if (GroundSeen(frame))
            break;
    } while (!until.Passed());
    return frame;
}

std::filesystem::path OutputFolder() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

// Start.XML with `extra` before its end.
std::string StartSceneWith(const e2e::BaseFolder& base, const std::string& extra)
{
    std::string scene = base.Read("Start.XML");
    const size_t end = scene.rfind("</scene>");
    scene.insert(end == std::string::npos ? scene.size() : end, extra);
    return scene;
}

} // namespace

TEST(GroundEffectsE2E, GrassGrowsAndAScriptLaysABlotThatGrows)
{
    e2e::Game game("ground_effects");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("trash/game_seed_00.MEAT3"));
    ASSERT_TRUE(base.Exists("meshes/grow_meadow.meat3"));
    // An object whose script bleeds onto the ground below it once.
    base.Write("scripts/bleeder.scv",
               "#include duravo\n"
               "void ON_CREATE()\n{\n    vec3_t from;\n    vec3_t down;\n"
               "    from.x = " + std::to_string(kBlotX) + ";\n    from.y = " + std::to_string(kBlotY) +
                   ";\n    from.z = 0.0;\n"
               "    down.x = 0.0;\n    down.y = 0.0;\n    down.z = -1.0;\n"
               "    PutMarkAtDirection(from, down, 0, 1000.0, 2.0, 0.00015);\n}\nexport ON_CREATE;\n");
    base.Write("Start.XML", StartSceneWith(base, R"(  <dynamic_objects>
    <object name="bleeder" UID="1900" scriptname="scripts\bleeder.scv">
      <position owner_bone_id="0" bonecount="1"><bones>
        <bone bone_id="0" parent_bone_id="-1" radius="10"><position x="0" y="0" z="0"/></bone>
      </bones></position>
    </object>
  </dynamic_objects>
)"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    e2e::Image first = WaitForGround(qel);
    ASSERT_TRUE(GroundSeen(first)) << qel.Log();
    qel.RunFor(300ms);
    first = qel.Capture();
    // The blot grows (0.00015 of what is left per millisecond): a second
    // later it covers more ground.
    qel.RunFor(1500ms);
    e2e::Image second = qel.Capture();
    first.Save(OutputFolder() / "ground_effects_e2e_1.ppm");
    second.Save(OutputFolder() / "ground_effects_e2e_2.ppm");

    // Grass tufts near the camera, at the bottom of the view.
    EXPECT_GT(GrassPixels(second, 0.0, 0.75, 1.0, 1.0), 500);
    const int before = BloodPixels(first, kBoxX0, kBoxY0, kBoxX1, kBoxY1);
    const int after = BloodPixels(second, kBoxX0, kBoxY0, kBoxX1, kBoxY1);
    EXPECT_GT(before, 100);
    EXPECT_GT(after, before + before / 4) << before << " -> " << after;
    // Nowhere else: the blot stays in its box.
    EXPECT_LT(BloodPixels(second, 0.55, 0.0, 1.0, 1.0), 50);

    const std::string log = qel.Log();
    EXPECT_EQ(log.find("Blood lake: rejected"), std::string::npos) << log;
    EXPECT_EQ(log.find("Grow shader not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Grow material not found"), std::string::npos) << log;

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}

TEST(GroundEffectsE2E, MarksWrittenIntoASceneShowAgainWhenItLoads)
{
    // The marks as the game keeps them: one full-grown blot on the flat
    // ground at the same place (about the size the script's blot reaches in
    // the first test), written as the scene file's section.
    CZWallMarks& marks = g_WallMarks;
    marks.mark_count = 0;
    marks.ring_position = 0;
    const vec3_t P(kBlotX, kBlotY, kGround);
    ASSERT_TRUE(marks.AddWallMark(0, P, vec3_t(kBlotX - 400, kBlotY - 400, kGround),
                                  vec3_t(kBlotX + 400, kBlotY - 400, kGround), vec3_t(kBlotX, kBlotY + 400, kGround),
                                  0.6f, 0.01f));
    while (marks.UpdateBloodLakes(100) > 0) {
    }
    const std::string section = WallMarksElement();
    ASSERT_GT(section.size(), 2u * size_t(kMarkBlockBytes));

    e2e::Game game("ground_effects_marks");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("Start.XML", StartSceneWith(base, "  " + section));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    e2e::Image frame = WaitForGround(qel);
    ASSERT_TRUE(GroundSeen(frame)) << qel.Log();
    qel.RunFor(500ms);
    frame = qel.Capture();
    frame.Save(OutputFolder() / "ground_effects_e2e_marks.ppm");
    // The blot is there, in the box where the script laid it, and nowhere else.
    EXPECT_GT(BloodPixels(frame, kBoxX0, kBoxY0, kBoxX1, kBoxY1), 1000);
    EXPECT_LT(BloodPixels(frame, 0.55, 0.0, 1.0, 1.0), 50);
    EXPECT_EQ(qel.Log().find("Wall marks refused"), std::string::npos) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
