// Video planes and face planes end to end: a keyed video over a backdrop shows
// its two colours at two game times with the keyed blue transparent, holds
// still at game speed 0, and a script's FRPlane.SetFaceCode changes the face;
// the sample main menu plays its video and shows a composed face that a click
// changes.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace {

std::filesystem::path ShotPath(const char* name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb Mean(const e2e::Image& image, int x0, int y0, int x1, int y1)
{
    Rgb c;
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x, ++n) {
            const uint8_t* p = image.At(x, y);
            c.r += p[0], c.g += p[1], c.b += p[2];
        }
    if (n)
        c.r /= n, c.g /= n, c.b /= n;
    return c;
}

bool Near(const Rgb& c, int r, int g, int b, int tolerance)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Pixels of a rectangle that differ by more than 24 in a channel.
int Changed(const e2e::Image& a, const e2e::Image& b, int x0, int y0, int x1, int y1)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (int y = y0; y < y1 && y < a.height; ++y)
        for (int x = x0; x < x1 && x < a.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24)
                ++n;
        }
    return n;
}

// The two colours of the sample videos (tools/videogen).
constexpr int kA[3] = {220, 120, 40};
constexpr int kB[3] = {60, 170, 90};

// A 2 x 2 magenta 32-bit TGA: the backdrop behind the video.
std::string Backdrop()
{
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 8;
    for (int i = 0; i < 4; ++i)
        tga += std::string("\xC0\x20\xC0\xFF", 4); // B, G, R, A
    return tga;
}

// The backdrop over the whole screen (drawn first), the uncompressed sample
// video over the left half, a face on the right, and a script that changes
// the face after 2.5 s of game time and stops the game after 4 s.
const char* const kScene = R"(<scene>
  <interface_objects>
    <object name="backdrop" UID="9201">
      <position owner_bone_id="0" bonecount="1"><bones>
        <bone bone_id="0" parent_bone_id="-1" radius="640"><position x="512" y="384" z="60"/><bbox x="512" y="384" z="0"/></bone>
      </bones></position>
      <interface_plane parent_bone_id="0" texturename="backdrop">
        <position x="-512" y="-384" z="0"/><size x="1024" y="768" z="0"/><uvsize x="1" y="1" z="0"/><clamp x="1" y="1" z="0"/>
        <color r="1" g="1" b="1" a="1"/>
      </interface_plane>
    </object>
    <object name="video" UID="9202">
      <position owner_bone_id="0" bonecount="1"><bones>
        <bone bone_id="0" parent_bone_id="-1" radius="460"><position x="256" y="384" z="50"/><bbox x="256" y="384" z="0"/></bone>
      </bones></position>
      <avi_plane aviname="videos\TEST.avi" keying="1" repeat="-1">
        <position x="-256" y="-384" z="0"/><size x="512" y="768" z="0"/><uvsize x="1" y="-1" z="0"/>
      </avi_plane>
    </object>
    <object name="face" UID="9203" scriptname="face_test.scv">
      <position owner_bone_id="0" bonecount="1"><bones>
        <bone bone_id="0" parent_bone_id="-1" radius="150"><position x="800" y="200" z="10"/><bbox x="100" y="100" z="0"/></bone>
      </bones></position>
      <fotorobot parent_bone_id="0" texture_name="face">
        <position x="-100" y="-100" z="0"/><size x="200" y="200" z="0"/><uvsize x="1" y="1" z="0"/>
      </fotorobot>
    </object>
  </interface_objects>
</scene>
)";

const char* const kFaceScript = R"(#include duravo
int code[9];
int changed = 0;
void Face(int v)
{
    int i;
    for (i = 0; i < 9; i++) code[i] = v;
    code[8] = -1;
    ((FRPlane*)((LINK*)self)->GetChild())->SetFaceCode(code);
}
void ON_CREATE()
{
    Face(0);
    self->CreateTimer(250, -1);
    WriteLog("video test: ready");
}
void ON_TIME(int id)
{
    int t = scene.GetTime();
    if (t >= 2500 && changed == 0) {
        Face(2);
        changed = 1;
        WriteLog("video test: face changed");
    }
    if (t >= 4000 && changed == 1) {
        changed = 2;
        GameSpeed(0);
        WriteLogParams("video test: paused at %d", t);
    }
}
export ON_CREATE; export ON_TIME;
)";

// Screenshots until the rectangle has shown both video colours (the video
// alternates every second of game time); the two shots are returned.
bool SeeBothColours(e2e::Program& qel, int x0, int y0, int x1, int y1, int tolerance, e2e::Image& a,
                    e2e::Image& b)
{
    bool seenA = false, seenB = false;
    e2e::Deadline until(qel, 40s);
    while (!(seenA && seenB) && !until.Passed()) {
        e2e::Image shot = qel.Capture();
        const Rgb c = Mean(shot, x0, y0, x1, y1);
        if (!seenA && Near(c, kA[0], kA[1], kA[2], tolerance)) {
            a = shot;
            seenA = true;
        } else if (!seenB && Near(c, kB[0], kB[1], kB[2], tolerance)) {
            b = shot;
            seenB = true;
        }
    }
    return seenA && seenB;
}

} // namespace

TEST(VideoFaceE2E, KeyedVideoTwoColoursPauseAndFaceCode)
{
    e2e::Game game("video_face");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("videos/test.avi"));
    ASSERT_TRUE(base.Exists("textures/face_06_02.tga"));
    base.Write("Start.XML", kScene);
    base.Write("face_test.scv", kFaceScript);
    base.Write("textures/backdrop.tga", Backdrop());

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("video test: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(500ms);
    const e2e::Image faceBefore = qel.Capture();
    faceBefore.Save(ShotPath("video_face_first.ppm"));

    // The video's box spans about (76, 0) to (381, 442) of the window: the
    // uncompressed frames show exactly their two colours there.
    e2e::Image a, b;
    ASSERT_TRUE(SeeBothColours(qel, 120, 60, 340, 400, 4, a, b)) << qel.Log();
    a.Save(ShotPath("video_face_colour_a.ppm"));
    b.Save(ShotPath("video_face_colour_b.ppm"));
    // Around the box the keyed blue lets the backdrop through: the same
    // magenta as where no video is drawn.
    for (const e2e::Image* shot : {&a, &b}) {
        const Rgb keyed = Mean(*shot, 420, 520, 500, 740);
        const Rgb bare = Mean(*shot, 560, 520, 640, 740);
        EXPECT_TRUE(Near(bare, 0xC0, 0x20, 0xC0, 6)) << bare.r << " " << bare.g << " " << bare.b;
        EXPECT_TRUE(Near(keyed, int(bare.r), int(bare.g), int(bare.b), 3))
            << keyed.r << " " << keyed.g << " " << keyed.b;
    }

    // The script's SetFaceCode: every layer to variant 2.
    ASSERT_TRUE(qel.WaitForLog("video test: face changed", 30s)) << qel.Log();
    qel.RunFor(500ms);
    const e2e::Image faceAfter = qel.Capture();
    faceAfter.Save(ShotPath("video_face_changed.ppm"));
    EXPECT_GT(Changed(faceBefore, faceAfter, 700, 100, 900, 300), 1500);
    // The face itself covers its square, not the backdrop.
    EXPECT_FALSE(Near(Mean(faceAfter, 780, 150, 820, 200), 0xC0, 0x20, 0xC0, 20));

    // Game speed 0: the video holds still.
    ASSERT_TRUE(qel.WaitForLog("video test: paused at", 30s)) << qel.Log();
    qel.RunFor(500ms);
    const e2e::Image still1 = qel.Capture();
    qel.RunFor(1500ms);
    const e2e::Image still2 = qel.Capture();
    still2.Save(ShotPath("video_face_paused.ppm"));
    EXPECT_EQ(Changed(still1, still2, 0, 0, 512, 768), 0);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("AVI plane"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed To Open"), std::string::npos) << log;
}

TEST(VideoFaceE2E, MainMenuPlaysItsVideoAndShowsAComposedFace)
{
    e2e::Game game("video_menu");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("videos/menu.avi"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("menu_face: face 0", 60s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(1s);

    // The video's picture in the upper left, about (42, 134) to (192, 252):
    // a tree on a hill under a pale sky, the hill's grass right of the tree
    // in both colours in turn (MPEG-4 frames: near, not exact).
    e2e::Image a, b;
    EXPECT_TRUE(SeeBothColours(qel, 105, 190, 170, 235, 30, a, b)) << qel.Log();
    // Above the hill the sky, below the crown the trunk: a picture, not a box.
    for (const e2e::Image* shot : {&a, &b}) {
        EXPECT_TRUE(Near(Mean(*shot, 120, 145, 180, 160), 205, 215, 225, 30)) << "no sky";
        EXPECT_FALSE(Near(Mean(*shot, 62, 190, 70, 210), kA[0], kA[1], kA[2], 40)) << "no trunk";
    }
    a.Save(ShotPath("video_menu_a.ppm"));
    b.Save(ShotPath("video_menu_b.ppm"));

    // A click on the face composes another.
    const e2e::Image before = qel.Capture();
    before.Save(ShotPath("video_menu_face0.ppm"));
    ASSERT_TRUE(qel.MoveMouse(110, 320));
    qel.RunFor(300ms);
    ASSERT_TRUE(qel.Click());
    ASSERT_TRUE(qel.WaitForLog("menu_face: face 1", 20s)) << qel.Log();
    qel.RunFor(800ms);
    const e2e::Image after = qel.Capture();
    after.Save(ShotPath("video_menu_face1.ppm"));
    EXPECT_GT(Changed(before, after, 60, 270, 160, 370), 300);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("Failed To Open"), std::string::npos) << log;
    EXPECT_EQ(log.find("face_0"), std::string::npos) << log; // no missing face layer
}
