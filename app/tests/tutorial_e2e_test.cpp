// Lessons and hints end to end: the menu's "Обучение" opens its lesson
// centred with its button and halts game time; Enter closes it and time runs
// again; the pointer over a button fades in that button's hint after its
// delay; a quick save writes the profile's "ini.zlf" with the lesson done.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path ShotPath(const char* name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return fs::path(dir ? dir : fs::temp_directory_path().string()) / name;
}

// The lesson window's green.
bool Green(const uint8_t* p) { return p[1] > p[0] + 30 && p[1] > p[2] + 30; }
// The buttons' brown: red over green over blue.
bool Brown(const uint8_t* p) { return p[0] > 30 && p[0] > p[1] + 8 && p[1] > p[2] + 8; }

// Pixels of a rectangle that differ between two images by more than 60 over
// the three channels.
int Changed(const e2e::Image& a, const e2e::Image& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < a.height && y < b.height; ++y)
        for (int x = x0; x < x1 && x < a.width && x < b.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    return n;
}

int Count(const e2e::Image& image, bool (*is)(const uint8_t*), int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x)
            n += is(image.At(x, y)) ? 1 : 0;
    return n;
}

bool HoldUntil(const e2e::Xvfb& x, e2e::Program& qel, const std::string& key, const std::string& what)
{
    if (e2e::RunCommand({"xdotool", "keydown", key}, x.display()) != 0)
        return false;
    const bool seen = qel.WaitForLog(what, 30s);
    e2e::RunCommand({"xdotool", "keyup", key}, x.display());
    return seen;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(TutorialE2E, MenuLessonHaltsTheGameHintsFadeInAndTheLessonIsSaved)
{
    e2e::Game game("tutorial");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);

    // "Обучение" spans (412, 560) to (612, 600).
    ASSERT_TRUE(qel.MoveMouse(512, 585));
    qel.RunFor(1s);
    ASSERT_TRUE(qel.Click());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: lesson 0 shown, game speed 0", 20s)) << qel.Log();
    qel.RunFor(1500ms);
    const e2e::Image lesson = qel.Capture();
    lesson.Save(ShotPath("tutorial_lesson.ppm"));
    ASSERT_EQ(lesson.width, 1024);
    // The window's light border is green. The window lies where the lesson's
    // place puts it: x = (1024 - 560) / 2, y = (768 - height) / 2, 560 + 100
    // wide.
    int top = -1, bottom = -1;
    for (int y = 100; y < 700; ++y)
        if (Green(lesson.At(240, y))) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    int left = -1, right = -1;
    for (int xx = 0; xx < lesson.width; ++xx)
        if (Green(lesson.At(xx, top + 1))) {
            if (left < 0)
                left = xx;
            right = xx;
        }
    EXPECT_NEAR(left, 232, 2);
    EXPECT_NEAR(right, 232 + 660 - 1, 2);
    EXPECT_NEAR(top + bottom, 768, 6) << top << " " << bottom;
    // Its 160-wide button sits centred, 100 above the window's bottom edge.
    EXPECT_GT(Count(lesson, Brown, left + 250, bottom - 98, left + 410, bottom - 60), 3000);

    // Game time stands: the menu's 300 ms timer does not come.
    qel.RunFor(2s);
    EXPECT_EQ(qel.Log().find("mainmenu: game time runs again"), std::string::npos) << qel.Log();

    // Enter with the pointer over the window closes it; time runs again.
    ASSERT_TRUE(HoldUntil(x, qel, "Return", "mainmenu: game time runs again, game speed 100")) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image closed = qel.Capture();
    closed.Save(ShotPath("tutorial_closed.ppm"));
    EXPECT_LT(Count(closed, Green, left, top + 1, right, top + 2), 20);

    // The hint of "Новая игра" (412, 440 to 612, 480) fades in to its right
    // after 800 ms.
    ASSERT_TRUE(qel.MoveMouse(500, 460));
    qel.NextFrames();
    const e2e::Image early = qel.Capture();
    early.Save(ShotPath("tutorial_hint_early.ppm"));
    qel.RunFor(3s);
    const e2e::Image hint = qel.Capture();
    hint.Save(ShotPath("tutorial_hint.ppm"));
    // The hint box: from (630, 440), 200 + 100 wide; its text starts at
    // (680, 475).
    EXPECT_GT(Changed(early, hint, 640, 450, 920, 530), 5000);
    // Away from the buttons the hint goes.
    ASSERT_TRUE(qel.MoveMouse(150, 700));
    qel.RunFor(1500ms);
    const e2e::Image gone = qel.Capture();
    EXPECT_LT(Changed(early, gone, 640, 450, 920, 530), 300);

    // The lesson is done, yet the menu's lesson shows each time it is asked
    // for; Enter closes it again.
    ASSERT_TRUE(qel.MoveMouse(512, 585));
    qel.RunFor(1s);
    ASSERT_TRUE(qel.Click());
    ASSERT_TRUE(qel.WaitForCount("mainmenu: lesson 0 shown", 2)) << qel.Log();
    ASSERT_EQ(e2e::Count(qel.Log(), "mainmenu: lesson 0 shown"), 2u) << qel.Log();
    ASSERT_TRUE(qel.MoveMouse(560, 340));
    qel.NextFrames();
    ASSERT_TRUE(qel.HoldKeyUntil("Return", "mainmenu: game time runs again", 2)) << qel.Log();
    ASSERT_EQ(e2e::Count(qel.Log(), "mainmenu: game time runs again"), 2u) << qel.Log();

    // A quick save in the sample campaign writes the profile's lessons file.
    // "map" hides the console by itself.
    ASSERT_TRUE(qel.Console({"map game"}));
    ASSERT_TRUE(qel.WaitForLog("sample game: active state", 60s)) << qel.Log();
    ASSERT_TRUE(HoldUntil(x, qel, "F5", "quicksave selected")) << qel.Log();
    const fs::path lessons = base.path() / "saves" / "Default" / "ini.zlf";
    std::vector<uint8_t> bytes;
    qel.WaitUntil([&] {
        bytes = ReadBytes(lessons);
        return bytes.size() == 512;
    });
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[0], 2); // lesson 0 done
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(bytes[4], 0); // lesson 1 still locked

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Tutorial:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Tooltips:"), std::string::npos) << log;
}

TEST(TutorialE2E, TheProfileFixtureMarksEveryLessonDone)
{
    e2e::BaseFolder base("tutorial_fixture");
    base.InstallProfileFixture();
    const std::vector<uint8_t> bytes = ReadBytes(base.path() / "saves" / "Default" / "ini.zlf");
    ASSERT_EQ(bytes.size(), 512u);
    for (size_t k = 0; k < 128; ++k)
        EXPECT_EQ(bytes[4 * k] == 2 && bytes[4 * k + 1] == 0 && bytes[4 * k + 2] == 0 && bytes[4 * k + 3] == 0, true)
            << k;
}
