// The sample campaign played through as a player would, on the real program
// driven with the mouse and keys: the main menu, "Новая игра" with the
// profile and the five tribes, a tribe that starts the campaign in the cave,
// the tutorial hunt fought by ordering the fighters to attack the wolves
// until the battle ends (its lessons closed with "Понятно"), the global map,
// where the hunt's three hunters make a party sent north to the deer tribe's
// cave, the second battle fought there to its end and the map again, then a
// quick save (F5) and a quick load (F9) that comes back to the map. Every step is checked by its log lines
// and a screenshot (playthrough_e2e_*.png beside the build folder).
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path OutDir() { return fs::path(QEL_EXECUTABLE).parent_path().parent_path(); }

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Pixels of a rectangle close to a colour.
int CountColour(const e2e::Image& img, int r, int g, int b, int tolerance, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
            const uint8_t* p = img.At(x, y);
            n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return n;
}

// The spread of brightness over the window: a picture, not one flat colour.
double Contrast(const e2e::Image& img)
{
    if (img.width <= 0)
        return 0;
    double sum = 0, sum2 = 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3 * 7, ++n) {
        const double v = (img.rgb[i] + img.rgb[i + 1] + img.rgb[i + 2]) / 3.0;
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / double(n);
    return std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
}

struct Point {
    int x, y;
};

class Player {
public:
    Player() : base_("playthrough")
    {
        // No profile yet: the menu makes "Hunter".
        base_.CopySampleData();
    }

    e2e::Xvfb& x() { return x_; }
    e2e::BaseFolder& base() { return base_; }
    e2e::Program& qel() { return qel_; }

    bool WaitCount(const std::string& what, size_t n, std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (Count(qel_.Log(), what) >= n)
                return true;
            if (!qel_.Running())
                break;
            std::this_thread::sleep_for(100ms);
        }
        return Count(qel_.Log(), what) >= n;
    }

    e2e::Image Shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        e2e::Image img = qel_.Capture();
        EXPECT_TRUE(img.Save(OutDir() / ("playthrough_e2e_" + name + ".ppm"))) << name;
        return img;
    }

    void SaveLog() const { std::ofstream(OutDir() / "playthrough_e2e.log", std::ios::binary) << qel_.Log(); }

    // A click the game sees: the pointer rests, the button is held over a
    // few frames.
    void ClickAt(int mx, int my, int button = 1)
    {
        EXPECT_TRUE(qel_.MoveMouse(mx, my));
        std::this_thread::sleep_for(400ms);
        EXPECT_TRUE(qel_.MouseDown(button));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(qel_.MouseUp(button));
        std::this_thread::sleep_for(500ms);
    }

    // Holds a key until the log holds `what` for the n-th time.
    bool HoldUntil(const std::string& key, const std::string& what, size_t n, std::chrono::seconds timeout = 60s)
    {
        if (e2e::RunCommand({"xdotool", "keydown", key}, x_.display()) != 0)
            return false;
        const bool seen = WaitCount(what, n, timeout);
        e2e::RunCommand({"xdotool", "keyup", key}, x_.display());
        return seen;
    }

    // The game pauses itself when an enemy strikes an idle fighter of the
    // player; the caption "ПАУЗА" stands white in the middle. P goes on.
    bool ResumeIfPaused(const e2e::Image& img)
    {
        if (img.width <= 0 || CountColour(img, 255, 255, 255, 20, 440, 195, 590, 235) < 30)
            return false;
        qel_.HoldKey("p");
        ++resumed;
        return true;
    }

    // A frame over the whole field selects the player's fighters in it.
    void SelectAll()
    {
        qel_.MoveMouse(110, 70);
        std::this_thread::sleep_for(200ms);
        qel_.MouseDown(1);
        std::this_thread::sleep_for(300ms);
        qel_.MoveMouse(500, 300);
        std::this_thread::sleep_for(300ms);
        qel_.MoveMouse(1010, 545);
        std::this_thread::sleep_for(500ms);
        qel_.MouseUp(1);
        std::this_thread::sleep_for(400ms);
    }

    // The enemies' red bars on the field: the creature stands below its bar.
    // The pointer is moved over the places below each bar until the display
    // names an enemy under it; a right click there orders the selected
    // fighters to attack it.
    bool OrderAttack(const e2e::Image& img)
    {
        std::vector<Point> bars;
        for (int y = 60; y < 550 && y < img.height; ++y)
            for (int x = 100; x < 924 && x < img.width; ++x) {
                const uint8_t* p = img.At(x, y);
                if (p[0] < 200 || p[1] > 60 || p[2] > 60)
                    continue;
                bool near = false;
                for (const Point& b : bars)
                    near = near || (std::abs(b.x - x) < 24 && std::abs(b.y - y) < 10);
                if (!near)
                    bars.push_back({x + 6, y});
            }
        for (const Point& b : bars)
            for (int dy = 6; dy <= 42; dy += 6)
                for (int dx : {0, -8, 8}) {
                    const size_t before = Count(qel_.Log(), "(relation -1)");
                    qel_.MoveMouse(b.x + dx, b.y + dy);
                    std::this_thread::sleep_for(80ms);
                    if (Count(qel_.Log(), "(relation -1)") == before)
                        continue;
                    const size_t orders = Count(qel_.Log(), "Attack order at creature");
                    qel_.MouseDown(3);
                    std::this_thread::sleep_for(250ms);
                    qel_.MouseUp(3);
                    if (WaitCount("Attack order at creature", orders + 1, 3s)) {
                        ++attacks;
                        return true;
                    }
                }
        return false;
    }

    // A lesson's window stands in the middle, its green frame 660 pixels
    // wide from x 232 (the lessons are 560 long), its button "Понятно"
    // centred under the text: the left frame light green, the right one
    // in shade, the inside dark.
    static bool LessonShown(const e2e::Image& img)
    {
        if (img.width < 1024)
            return false;
        const int left = CountColour(img, 46, 89, 37, 16, 236, 370, 258, 400);
        const int right = CountColour(img, 30, 50, 15, 12, 866, 370, 888, 400);
        const int inside = CountColour(img, 19, 26, 13, 12, 300, 370, 330, 400);
        return left > 22 * 30 / 2 && right > 22 * 30 / 2 && inside > 30 * 30 / 2;
    }

    // Closes the lessons on screen with "Понятно", one after another, until
    // none has shown for `quiet`; returns how many were closed.
    int CloseLessons(std::chrono::seconds quiet)
    {
        int closed = 0;
        auto lastSeen = Clock::now();
        while (Clock::now() - lastSeen < quiet && closed < 12 && qel_.Running()) {
            if (!LessonShown(qel_.Capture())) {
                std::this_thread::sleep_for(300ms);
                continue;
            }
            if (lessons == 0)
                Shot("lesson");
            // The button of a text of one to three lines holds y 412.
            ClickAt(562, 412);
            ++closed;
            ++lessons;
            lastSeen = Clock::now();
            std::this_thread::sleep_for(500ms);
        }
        return closed;
    }

    // Fights the battle out: the fighters selected and sent at the enemies
    // again and again, the pause lifted, until the n-th battle's end.
    bool FightUntilTheEnd(size_t n, const std::string& shotName, std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        auto lastOrder = Clock::now();
        bool shot = false;
        const int attacksBefore = attacks;
        while (Clock::now() < end) {
            if (Count(qel_.Log(), "Arena end: ") >= n)
                return true;
            if (!qel_.Running())
                return false;
            // A new order once the last one has had its time (its wolf may
            // be dead, its fighters idle); sooner ones would break off the
            // blows under way.
            e2e::Image img = qel_.Capture();
            if (LessonShown(img)) {
                CloseLessons(1s);
                img = qel_.Capture();
            }
            if (attacks == attacksBefore || Clock::now() - lastOrder > 8s) {
                SelectAll();
                if (OrderAttack(img))
                    lastOrder = Clock::now();
            }
            ResumeIfPaused(qel_.Capture());
            for (int k = 0; k < 6 && Count(qel_.Log(), "Arena end: ") < n; ++k) {
                std::this_thread::sleep_for(500ms);
                img = qel_.Capture();
                ResumeIfPaused(img);
            }
            // The fight a few seconds after the first attack order.
            if (!shot && attacks > attacksBefore) {
                fight = Shot(shotName);
                shot = true;
            }
        }
        if (Count(qel_.Log(), "Arena end: ") >= n)
            return true;
        Shot(shotName + "_timeout");
        return false;
    }

    // Waits for the n-th line holding `what`, lifting the pause meanwhile
    // (a battle that ended while paused goes on to its end sound and the
    // map only once the game runs).
    bool WaitResuming(const std::string& what, size_t n, std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (WaitCount(what, n, 1s))
                return true;
            if (!qel_.Running())
                return false;
            ResumeIfPaused(qel_.Capture());
        }
        return false;
    }

    e2e::Image fight; // a shot taken once blows were struck
    int resumed = 0;
    int lessons = 0;
    int attacks = 0;

private:
    e2e::Xvfb x_;
    e2e::BaseFolder base_;
    e2e::Program qel_{base_, x_};
};

} // namespace

TEST(PlaythroughE2E, MenuNewGameHuntToItsEndMapQuickSaveAndLoad)
{
    // The fights' length still varies too much for an unattended run (a hunt
    // takes from one to more than three minutes): the whole play is run on
    // request.
    if (!std::getenv("QEL_E2E_PLAYTHROUGH"))
        GTEST_SKIP() << "set QEL_E2E_PLAYTHROUGH=1 to play the campaign through";
    Player pl;
    e2e::Program& qel = pl.qel();
    ASSERT_TRUE(pl.x().ok());
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    std::this_thread::sleep_for(2s);

    // The main menu, then the new game's page with the profile and tribes.
    const e2e::Image menu = pl.Shot("menu");
    EXPECT_GT(Contrast(menu), 10.0);
    pl.ClickAt(512, 460); // "Новая игра"
    ASSERT_TRUE(qel.WaitForLog("mainmenu: new game", 20s)) << qel.Log();
    EXPECT_TRUE(qel.WaitForLog("mainmenu: profile Hunter", 5s));
    const e2e::Image page = pl.Shot("new_game");
    EXPECT_GT(e2e::ShotDifference(menu, page, 412, 300, 612, 600), 5.0);

    // The bear tribe (tribe_1 at y 360..400): the campaign starts in the
    // cave with the tutorial hunt.
    pl.ClickAt(512, 380);
    ASSERT_TRUE(qel.WaitForLog("mainmenu: tribe 1, profile Hunter", 20s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Loading: level_10_cave.xml", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("load_story: story_tutorial.xml", 120s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Team panel: slot 2 for", 60s)) << qel.Log();
    // A new profile's first battle teaches how to order the fighters.
    EXPECT_GT(pl.CloseLessons(5s), 0);
    const e2e::Image arena = pl.Shot("battle_start");
    EXPECT_GT(Contrast(arena), 10.0);

    // The hunt: the fighters are ordered at the wolves until it ends.
    const bool ended = pl.FightUntilTheEnd(1, "battle_fight", 180s);
    pl.SaveLog();
    ASSERT_TRUE(ended) << "attack orders " << pl.attacks << ", resumed " << pl.resumed;
    EXPECT_GT(pl.attacks, 0);
    EXPECT_GT(Count(qel.Log(), "Selection frame ("), 0u);
    EXPECT_TRUE(qel.WaitForLog("Arena end: won", 1s)) << "the tutorial hunt was not won";
    // The fighting creatures with their bars: green over the player's.
    ASSERT_GT(pl.fight.width, 0);
    EXPECT_GT(CountColour(pl.fight, 76, 255, 76, 60, 100, 60, 924, 550), 20) << "no green bars";
    const e2e::Image end = pl.Shot("battle_end");

    // The global map, its home cell the bear tribe's cave (12, 5). (A new
    // game's map opens its lessons at once.)
    ASSERT_TRUE(pl.WaitResuming("Loading: Start_Global.xml", 1, 90s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 1", 60s)) << qel.Log();
    const int battleLessons = pl.lessons;
    EXPECT_GT(pl.CloseLessons(5s), 0);
    EXPECT_GT(pl.lessons, battleLessons);
    const e2e::Image map = pl.Shot("map");
    EXPECT_GT(Contrast(map), 10.0);
    EXPECT_GT(e2e::ShotDifference(end, map, 0, 0, 1024, 768), 10.0);

    // The hunt's three hunters stay at the cave: the home cell selected,
    // Ctrl+A makes them a party, a right click on the deer tribe's cave four
    // cells north sends it there. The map looks at the home cell right of
    // the middle and a little below it (its fenced camp); a cell near it is
    // some 75 pixels wide and 67 high, and cells shrink with the distance.
    constexpr int kHomeScreenX = 590, kHomeScreenY = 437;
    constexpr int kDeerScreenX = 575, kDeerScreenY = 205;
    pl.ClickAt(kHomeScreenX, kHomeScreenY);
    ASSERT_TRUE(qel.WaitForLog("Map: cell (12, 5) selected, owner 1, 3 persons stay there", 20s)) << qel.Log();
    ASSERT_EQ(e2e::RunCommand({"xdotool", "keydown", "Control_L"}, pl.x().display()), 0);
    std::this_thread::sleep_for(200ms);
    qel.HoldKey("a");
    e2e::RunCommand({"xdotool", "keyup", "Control_L"}, pl.x().display());
    ASSERT_TRUE(qel.WaitForLog("Global map: 3 persons of cell (12, 5) make the party", 20s)) << qel.Log();
    const size_t sent = Count(qel.Log(), " sent from (12, 5) to (12, 9)");
    pl.ClickAt(kDeerScreenX, kDeerScreenY, 3);
    ASSERT_TRUE(pl.WaitCount(" sent from (12, 5) to (12, 9)", sent + 1, 20s)) << qel.Log();
    std::this_thread::sleep_for(2s);
    pl.Shot("party");

    // Entering the deer's cell: the lesson of a battle on arrival, then the
    // battle at their cave, fought as the hunt.
    const auto toBattle = Clock::now() + 120s;
    while (Clock::now() < toBattle && Count(qel.Log(), "World: battle at cell (12, 9)") == 0 && qel.Running())
        pl.CloseLessons(1s);
    ASSERT_TRUE(qel.WaitForLog("World: battle at cell (12, 9)", 1s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Loading: level_", 2, 60s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Team panel: slot 0 for", 2, 120s)) << qel.Log();
    pl.CloseLessons(3s);
    pl.Shot("battle2_start");
    const bool ended2 = pl.FightUntilTheEnd(2, "battle2_fight", 240s);
    pl.SaveLog();
    ASSERT_TRUE(ended2) << "attack orders " << pl.attacks << ", resumed " << pl.resumed;
    pl.Shot("battle2_end");
    ASSERT_TRUE(pl.WaitResuming("Loading: Start_Global.xml", 2, 90s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", 2, 60s)) << qel.Log();
    pl.CloseLessons(4s);
    const e2e::Image map2 = pl.Shot("map_after_battle2");
    EXPECT_GT(Contrast(map2), 10.0);

    // F5 saves the campaign into the profile's quick save; F9 loads it and
    // the map comes back.
    ASSERT_TRUE(pl.HoldUntil("F5", "quicksave selected", 1)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("need save", 60s)) << qel.Log();
    const fs::path save = pl.base().path() / "saves" / "Hunter" / "quicksave.sav";
    for (int i = 0; i < 300 && (!fs::exists(save) || fs::file_size(save) < 11000000); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(save));
    EXPECT_GT(fs::file_size(save), 11000000u);
    ASSERT_TRUE(pl.HoldUntil("F9", "Loading: Start_Global.xml", 3)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", 3, 60s)) << qel.Log();
    std::this_thread::sleep_for(2s);
    const e2e::Image loaded = pl.Shot("map_loaded");
    EXPECT_GT(Contrast(loaded), 10.0);
    EXPECT_TRUE(qel.WaitForLog("selected cell (12, 5)", 1s));

    pl.SaveLog();
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(30s), 0) << qel.Stderr();
}
