// Scene elements end to end: the start scene's panel shows its Russian title
// and paragraph in the sample font, and a script's TextWindowCreateTransp,
// CreateIFPlane and SCENE.CreateIFWindow make elements that are drawn.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Pixels of a window rectangle (in pixels) whose three channels are all
// above `level`: the light glyphs on the dark panel.
int LightPixels(const e2e::Image& image, int x0, int y0, int x1, int y1, int level = 170)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > level && p[1] > level && p[2] > level)
                ++n;
        }
    return n;
}

// The mean of one channel over a rectangle.
double Mean(const e2e::Image& image, int x0, int y0, int x1, int y1, int channel)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x, ++n)
            sum += image.At(x, y)[channel];
    return n ? sum / n : 0;
}

// Where the screenshots go: QEL_E2E_SHOTS when set, else the temporary folder.
std::filesystem::path ShotPath(const char* name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name;
}

const char* const kMakerScene = R"(<scene>
  <interface_objects>
    <object name="maker" UID="9101" scriptname="maker.scv">
      <position owner_bone_id="0" bonecount="1">
        <bones>
          <bone bone_id="0" parent_bone_id="-1" radius="640">
            <position x="0" y="0" z="1"/>
            <center x="512" y="384" z="0"/>
            <bbox x="512" y="384" z="0"/>
          </bone>
        </bones>
      </position>
    </object>
  </interface_objects>
</scene>
)";

// A plane with a text on it at (100, 100), and a window object with a plane
// at (600, 400); the plane's fields are written through IFPlane.
const char* const kMakerScript = R"(#include duravo
void ON_CREATE()
{
    vec3_t pos; vec3_t size; vec3_t uvpos; vec3_t uvsize; vec3_t white;
    pos.Assign(100, 100, 0); size.Assign(400, 200, 0); uvpos.Assign(0, 0, 0); uvsize.Assign(1, 1, 0);
    white.Assign(1, 1, 1);
    LINK* plane = CreateIFPlane(pos, size, uvpos, uvsize, "panel", 1);
    self->Attach(plane);
    IFPlane* p = (IFPlane*)plane;
    p->color.x = 0.8;
    pos.Assign(120, 150, 0);
    size.Assign(360, 100, 0);
    LINK* text = TextWindowCreateTransp("Made by a script", "lettera", pos, size, 40, 0, white, 1);
    self->Attach(text);
    pos.Assign(600, 400, 0);
    size.Assign(200, 150, 0);
    scene.CreateIFWindow((GAME_OBJECT*)0, pos, size, uvpos, uvsize, "panel", "");
    WriteLogParams("maker: planes at %d and %d", (int)p->origin.x, (int)p->size.y);
}
export ON_CREATE;
)";

} // namespace

TEST(ElementsE2E, StartScenePanelShowsItsRussianText)
{
    e2e::Game game("elements");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"textures/panel.tga", "textures/lettera.tga", "textures/lettera.dat"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("interface: cursor, welcome_panel")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(3s);
    const e2e::Image shot = qel.Capture();
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);
    shot.Save(ShotPath("elements_start_panel.ppm"));

    // The panel spans (694, 330) to (1004, 590): brown, redder than blue.
    EXPECT_GT(Mean(shot, 720, 530, 980, 580, 0), Mean(shot, 720, 530, 980, 580, 2) + 10);
    // The centred title in its line from y 342: light glyphs, none at the sides.
    EXPECT_GT(LightPixels(shot, 740, 344, 960, 376), 300);
    EXPECT_EQ(LightPixels(shot, 700, 344, 736, 376), 0);
    EXPECT_EQ(LightPixels(shot, 964, 344, 998, 376), 0);
    // The paragraph: seven wrapped lines (in the bold face) 20 pixels apart
    // from y 390 on, left aligned at x 714, and nothing below them.
    for (int line = 0; line < 7; ++line) {
        const int y = 391 + line * 20;
        EXPECT_GT(LightPixels(shot, 714, y, 830, y + 18), 40) << "line " << line;
    }
    EXPECT_EQ(LightPixels(shot, 714, 391 + 7 * 20, 990, 391 + 9 * 20), 0);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
}

TEST(ElementsE2E, ScriptMadeTextWindowAndPlanesAreDrawn)
{
    e2e::Game game("elements_script");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("Start.XML", kMakerScene);
    base.Write("maker.scv", kMakerScript);

    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("maker: planes at 100 and 200")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);
    const e2e::Image shot = qel.Capture();
    shot.Save(ShotPath("elements_script.ppm"));

    // The script's plane: the panel texture, reddened less (colour 0.8, 1, 1).
    const double r = Mean(shot, 140, 270, 460, 290, 0), b = Mean(shot, 140, 270, 460, 290, 2);
    EXPECT_GT(r, 20);
    EXPECT_GT(r, b);
    // Its text: white glyphs in the first line, none below it.
    EXPECT_GT(LightPixels(shot, 120, 150, 480, 192, 200), 300);
    EXPECT_EQ(LightPixels(shot, 120, 200, 480, 280, 200), 0);
    // The window object's plane at (600, 400): brown on the blue clear colour.
    EXPECT_LT(Mean(shot, 620, 420, 780, 530, 2), Mean(shot, 20, 600, 90, 700, 2) - 80);
    EXPECT_GT(Mean(shot, 620, 420, 780, 530, 0), Mean(shot, 620, 420, 780, 530, 2));

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}
