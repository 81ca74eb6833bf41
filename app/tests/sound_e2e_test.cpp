// Sound end to end: the real program on the sample data, with OpenAL Soft
// writing what it plays into a wave file. The start scene's music and wind
// are heard, the game falls silent while it has lost the focus and is heard
// again at the gain it had, and the menu button's click stands out once the
// music and ambient groups are turned down. The emitters' debug spheres are
// drawn with `n_drawsounds 1`; without a sound device the game runs silent.
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Sets environment variables for the program started next, and takes them
// away again.
// Moves the X input focus to the window (0: away from every window).
void FocusWindow(const std::string& display, unsigned long window)
{
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XSetInputFocus(d, window ? window : PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// Runs of loud and quiet steps; steps in between belong to no run.
struct LoudRun {
    bool loud;
    size_t start;
    int length;
};
std::vector<LoudRun> Runs(const std::vector<int>& steps, int loud, int quiet)
{
    std::vector<LoudRun> runs;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int v = steps[i];
        if (v > quiet && v < loud)
            continue;
        const bool isLoud = v >= loud;
        if (!runs.empty() && runs.back().loud == isLoud)
            ++runs.back().length;
        else
            runs.push_back({isLoud, i, 1});
    }
    return runs;
}

int Median(const std::vector<int>& steps, const LoudRun& run)
{
    std::vector<int> v(steps.begin() + long(run.start), steps.begin() + long(run.start) + run.length);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Describe(const std::vector<int>& steps)
{
    std::string s;
    for (int v : steps)
        s += std::to_string(v) + " ";
    return s;
}

void Console(e2e::Program& qel, const std::string& line) { ASSERT_TRUE(qel.Console({line})); }

} // namespace

TEST(SoundE2E, MusicClickAndFocusAreHeardInTheRecording)
{
    e2e::Game game("sound", {.fixedStep = false});
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("sounds/music.ogg"));
    ASSERT_TRUE(base.Exists("sounds/button_down.ogg"));
    const std::filesystem::path wav = base.path() / "heard.wav";
    base.Write("alsoft.conf", "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                              "[wave]\nfile = " + wav.string() + "\n");
    e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (base.path() / "alsoft.conf").string()}};

    ASSERT_TRUE(qel.Start());
    // On the real clock (the recording's length is wall time): the limits
    // are wall time too, loading included.
    ASSERT_TRUE(qel.WaitForLog("Start sound music", 180s)) << qel.Stderr();
    ASSERT_TRUE(qel.WaitForLog("Start sound ambient_wind", 60s)) << qel.Log();
    const unsigned long window = qel.FindWindow();
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(2500ms); // music and wind

    FocusWindow(x.display(), 0); // the focus goes away: silence
    std::this_thread::sleep_for(3500ms);
    FocusWindow(x.display(), window); // back: heard again
    std::this_thread::sleep_for(2500ms);

    // Music and wind down, then the button. The screenshot asked for last
    // shows when the game has taken the lines (it may lag behind the input
    // on a busy machine).
    Console(qel, "snd_music 0");
    Console(qel, "snd_sound 0");
    Console(qel, "screenshot");
    bool shot = false;
    qel.WaitUntil([&] {
        for (const auto& e : std::filesystem::directory_iterator(base.path()))
            shot = shot || e.path().filename().string().rfind("screen__", 0) == 0;
        return shot;
    });
    ASSERT_TRUE(shot) << qel.Log();
    std::this_thread::sleep_for(3000ms);
    ASSERT_TRUE(qel.HoldKeyUntil("KP_Enter", "menu_button: pressed")) << qel.Log();
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();

    const std::vector<int> steps = e2e::WaveLoudness(wav);
    ASSERT_GT(steps.size(), 100u) << "no recording";
    // Loud: the music (and the click); quiet: nothing but dither.
    std::vector<LoudRun> r = Runs(steps, 3000, 300);
    // Expected: [quiet before the device plays], loud (music), quiet (focus
    // lost), loud (focus back), quiet (groups down), loud (click, short),
    // quiet (to the end).
    if (!r.empty() && !r.front().loud)
        r.erase(r.begin());
    ASSERT_GE(r.size(), 6u) << Describe(steps);
    EXPECT_TRUE(r[0].loud && r[0].length >= 15) << Describe(steps);  // >= 1.5 s of music
    EXPECT_TRUE(!r[1].loud && r[1].length >= 20) << Describe(steps); // >= 2 s silent without focus
    EXPECT_TRUE(r[2].loud && r[2].length >= 15) << Describe(steps);  // heard again
    EXPECT_TRUE(!r[3].loud && r[3].length >= 15) << Describe(steps); // groups turned down
    EXPECT_TRUE(r[4].loud && r[4].length <= 4) << Describe(steps);   // the click, short
    EXPECT_FALSE(r[5].loud) << Describe(steps);
    EXPECT_EQ(r.size(), 6u) << Describe(steps);
    // After the focus came back the game is as loud as before it left.
    const int before = Median(steps, r[0]), after = Median(steps, r[2]);
    EXPECT_NEAR(double(after), double(before), 0.3 * before) << Describe(steps);
}

TEST(SoundE2E, DrawSoundsShowsTheEmittersSpheres)
{
    e2e::Game game("sound-draw");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "null"}};
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start sound ambient_wind")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(500ms);
    auto white = [](const e2e::Image& img) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.At(x, y);
                n += p[0] > 240 && p[1] > 240 && p[2] > 240;
            }
        return n;
    };
    const e2e::Image plain = qel.Capture();
    ASSERT_GT(plain.width, 0);
    Console(qel, "n_drawsounds 1");
    // The wire lines are white and many: far more white pixels than before
    // (looked for until the frames show them, on a busy machine too).
    e2e::Image spheres;
    for (int i = 0; i < 40; ++i) {
        qel.RunFor(250ms);
        spheres = qel.Capture();
        if (white(spheres) > white(plain) + 2000)
            break;
    }
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    ASSERT_EQ(plain.width, spheres.width);
    spheres.Save(std::filesystem::path(QEL_BINARY_DIR) / "sound_e2e_spheres.ppm");
    EXPECT_GT(white(spheres), white(plain) + 2000) << white(plain) << " " << white(spheres);
}

TEST(SoundE2E, WithoutADeviceTheGameRunsSilent)
{
    e2e::Game game("sound-none");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "no_such_driver"}};
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog(Utf8ToWin1251("В системе не найдено звуковой карты! Вывод звука невозможен.")))
        << qel.Log();
    // The scene still loads and its emitters go on, silently.
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera, menu_music, wind")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(1000ms);
    EXPECT_TRUE(qel.Running());
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
