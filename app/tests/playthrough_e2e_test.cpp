// The sample campaign played through as a player would, on the real program
// driven with the mouse and keys: the main menu, "Новая игра" with the
// profile and the five tribes, a tribe that starts the campaign in the cave,
// the tutorial hunt fought by ordering the fighters at the nearest wolf until
// the battle ends (its lessons closed with "Понятно"), the global map, where
// two of the three hunters the hunt brought make a party sent north to the
// deer tribe's cave, a second battle (at the cave, or a wolf pack that
// falls on the party on its way) fought while blows fall and left through
// the field's edge when they stop, and the map again, then a
// quick save (F5) and a quick load (F9) that comes back to the map, and at
// last, through the main menu, a new game of another tribe whose map opens
// on the first morning, as in a program just started. Every
// step is checked by its log lines and a screenshot (playthrough_e2e_*.ppm
// beside the build folder), and the whole play's log names nothing the
// sample lacks.
#include "app/tests/battle_e2e.h"
#include "app/tests/save_file.h"
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The play's times are on the game's frame clock (the game logs it every
// 4 frames): how long the game has run, whatever the machine's speed.
// Loading a level runs no frames and takes no time of it.
struct Clock {
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static inline const e2e::Program* program = nullptr;
    static time_point now() { return time_point(duration(program ? std::max(0L, program->FrameClock()) : 0L)); }
};

fs::path OutDir() { return fs::path(QEL_EXECUTABLE).parent_path().parent_path(); }

using e2e::Count;
using e2e::CountColour;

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

using battle_e2e::Point;

// Whether the log, from `from` on, tells of a world event run on a cell
// ("World: event \"name\" at cell (x, y)"): the camera flies to that cell.
bool CameraFlightSince(const std::string& log, size_t from)
{
    const std::string mark = "World: event \"";
    for (size_t p = log.find(mark, std::min(from, log.size())); p != std::string::npos; p = log.find(mark, p + 1)) {
        const size_t eol = log.find('\n', p);
        const size_t at = log.find("\" at cell (", p);
        if (at != std::string::npos && (eol == std::string::npos || at < eol))
            return true;
    }
    return false;
}

class Player {
public:
    // `name` names the run's base folder and prefixes its shots and log.
    explicit Player(const std::string& name = "playthrough")
        : name_(name), game_(name)
    {
        Clock::program = &qel_;
        // No profile yet: the menu makes "Hunter".
        base_.CopySampleData();
        // Sound goes into a wave file: the machine has no sound card.
        base_.Write("alsoft.conf", "[general]\nchannels = stereo\n[wave]\nfile = " +
                                       (base_.path() / "heard.wav").string() + "\n");
    }

    ~Player() { Clock::program = nullptr; }

    bool Start()
    {
        e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (base_.path() / "alsoft.conf").string()}};
        return qel_.Start();
    }

    e2e::Xvfb& x() { return x_; }
    e2e::BaseFolder& base() { return base_; }
    e2e::Program& qel() { return qel_; }
    int Stop() { return game_.Stop(); }

    bool WaitCount(const std::string& what, size_t n, std::chrono::seconds timeout)
    {
        return qel_.WaitForCount(what, n, timeout);
    }

    e2e::Image Shot(const std::string& name)
    {
        qel_.RunFor(300ms);
        e2e::Image img = qel_.Capture();
        EXPECT_TRUE(img.Save(OutDir() / (name_ + "_e2e_" + name + ".ppm"))) << name;
        return img;
    }

    void SaveLog() const { std::ofstream(OutDir() / (name_ + "_e2e.log"), std::ios::binary) << qel_.Log(); }

    // A click the game sees: the pointer rests, the button is held over a
    // few frames.
    void ClickAt(int mx, int my, int button = 1) { EXPECT_TRUE(qel_.ClickAt(mx, my, button)); }

    // A paused game shows the caption "ПАУЗА" white in the middle.
    static bool Paused(const e2e::Image& img)
    {
        return img.width > 0 && CountColour(img, 255, 255, 255, 20, 440, 195, 590, 235) >= 30;
    }

    // The game pauses itself when an enemy strikes an idle fighter of the
    // player. P goes on.
    bool ResumeIfPaused(const e2e::Image& img)
    {
        if (!Paused(img))
            return false;
        qel_.HoldKey("p");
        ++resumed;
        return true;
    }

    // P pauses the game, as a player does to give orders at leisure.
    void Pause()
    {
        if (Paused(qel_.Capture()))
            return;
        qel_.HoldKey("p");
        qel_.WaitUntil([&] { return Paused(qel_.Capture()); }, 1s);
    }

    // A frame over the whole field selects the player's fighters in it.
    void SelectAll()
    {
        qel_.MoveMouse(110, 70);
        qel_.NextFrames();
        qel_.MouseDown(1);
        qel_.NextFrames();
        qel_.MoveMouse(500, 300);
        qel_.NextFrames();
        qel_.MoveMouse(1010, 545);
        qel_.NextFrames();
        qel_.MouseUp(1);
        qel_.NextFrames();
    }

    // The bars over the creatures on the field, one point per bar: red over
    // the enemies, green over the player's fighters.
    static std::vector<Point> Bars(const e2e::Image& img, bool red)
    {
        return battle_e2e::BarsIn(img, red, 100, 60, 924, 550);
    }

    // The enemies' red bars, the nearest to the player's fighters first: the
    // creature stands below its bar. The pointer is moved over the places
    // below each bar until the display names an enemy under it; a right
    // click there orders the selected fighters to attack it.
    bool OrderAttack(const e2e::Image& img, size_t skip = 0)
    {
        std::vector<Point> bars = Bars(img, true);
        battle_e2e::NearestFirst(bars, Bars(img, false));
        // After a stall the next wolf in turn comes first.
        if (!bars.empty())
            std::rotate(bars.begin(), bars.begin() + long(skip % bars.size()), bars.end());
        for (const Point& b : bars)
            for (int dy = 6; dy <= 42; dy += 6)
                for (int dx : {0, -8, 8}) {
                    const size_t before = Count(qel_.Log(), "(relation -1)");
                    qel_.MoveMouse(b.x + dx, b.y + dy);
                    qel_.NextFrames();
                    if (Count(qel_.Log(), "(relation -1)") == before)
                        continue;
                    const size_t orders = Count(qel_.Log(), "Attack order at creature");
                    qel_.MouseDown(3);
                    qel_.NextFrames();
                    qel_.MouseUp(3);
                    if (WaitCount("Attack order at creature", orders + 1, 3s)) {
                        ++attacks;
                        return true;
                    }
                }
        return false;
    }

    // The selected fighters sent a few steps away from the enemy nearest
    // to them when it stands among them (a right click on the ground): a
    // fighter and its wolf standing on one spot may strike no blows at all.
    bool StepAside(const e2e::Image& img)
    {
        const std::vector<Point> ours = Bars(img, false), theirs = Bars(img, true);
        if (ours.empty() || theirs.empty())
            return false;
        double cx = 0, cy = 0;
        for (const Point& g : ours)
            cx += g.x, cy += g.y;
        cx /= double(ours.size());
        cy /= double(ours.size());
        Point wolf = theirs.front();
        for (const Point& w : theirs)
            if (std::hypot(w.x - cx, w.y - cy) < std::hypot(wolf.x - cx, wolf.y - cy))
                wolf = w;
        double dx = cx - wolf.x, dy = cy - wolf.y;
        const double len = std::hypot(dx, dy);
        // A wolf farther off is chased, not stepped away from.
        if (len > 45.0)
            return false;
        if (len < 1.0)
            dx = 0, dy = 1;
        else
            dx /= len, dy /= len;
        // The creatures stand some 20 pixels below their bars.
        const int tx = std::clamp(int(cx + 100 * dx), 150, 874);
        const int ty = std::clamp(int(cy + 20 + 100 * dy), 100, 530);
        const size_t before = Count(qel_.Log(), "Ground order: ");
        qel_.MoveMouse(tx, ty);
        qel_.NextFrames();
        qel_.MouseDown(3);
        qel_.NextFrames();
        qel_.MouseUp(3);
        if (!WaitCount("Ground order: ", before + 1, 2s))
            return false;
        ++steps;
        // The steps taken with the game going on, the next order in a pause
        // again.
        const bool paused = ResumeIfPaused(qel_.Capture());
        qel_.RunFor(2000ms);
        if (paused)
            Pause();
        return true;
    }

    // A lesson's window stands in the middle, 100 pixels wider than its
    // text (480 to 560 long, 500 for a text without a lesson of its own):
    // the left frame light green, the right one in shade, the inside dark
    // (looked at in the margin left of the text, which a long text's lines
    // do not reach).
    static bool LessonShown(const e2e::Image& img)
    {
        if (img.width < 1024)
            return false;
        for (int length : {480, 500, 520, 560}) {
            const int l = (1024 - length) / 2, r = l + length + 100;
            const int left = CountColour(img, 46, 89, 37, 16, l + 4, 370, l + 26, 400);
            const int right = CountColour(img, 30, 50, 15, 12, r - 26, 370, r - 4, 400);
            const int inside = CountColour(img, 19, 26, 13, 12, l + 34, 370, l + 48, 400);
            if (left > 22 * 30 / 2 && right > 22 * 30 / 2 && inside > 14 * 30 / 2)
                return true;
        }
        return false;
    }

    // The middle of the lesson's button "Понятно", centred under its text:
    // its left edge (x 485) brown, or orange under the pointer, inside the
    // window.
    static int LessonButtonY(const e2e::Image& img)
    {
        int first = -1, last = -1;
        for (int y = 280; y < 620 && y < img.height; ++y) {
            const uint8_t* p = img.At(485, y);
            const uint8_t* q = img.At(470, y); // the window's dark inside beside it
            const bool inside = std::abs(q[0] - 19) <= 14 && std::abs(q[1] - 26) <= 14 && std::abs(q[2] - 13) <= 14;
            const bool brown = std::abs(p[0] - 129) <= 14 && std::abs(p[1] - 90) <= 12 && std::abs(p[2] - 52) <= 12;
            const bool orange = std::abs(p[0] - 222) <= 20 && std::abs(p[1] - 160) <= 16 && std::abs(p[2] - 75) <= 16;
            if (inside && (brown || orange)) {
                if (first < 0)
                    first = y;
                last = y;
            } else if (first >= 0 && y - last > 3) {
                break;
            }
        }
        return first >= 0 && last - first >= 20 ? (first + last) / 2 : 412;
    }

    // Closes the lesson on screen, if one shows, with "Понятно"; returns
    // whether one was closed.
    bool CloseShownLesson()
    {
        const e2e::Image img = qel_.Capture();
        if (!LessonShown(img))
            return false;
        if (lessons == 0)
            Shot("lesson");
        ClickAt(562, LessonButtonY(img));
        ++lessons;
        qel_.RunFor(500ms);
        return true;
    }

    // Closes the lessons on screen one after another, until none has shown
    // for `quiet` (with no wait, those shown now); returns how many were
    // closed.
    int CloseLessons(std::chrono::seconds quiet)
    {
        int closed = 0;
        auto lastSeen = Clock::now();
        while (closed < 12 && qel_.Running()) {
            if (CloseShownLesson()) {
                ++closed;
                lastSeen = Clock::now();
                continue;
            }
            if (Clock::now() - lastSeen >= quiet)
                break;
            qel_.RunFor(300ms);
        }
        return closed;
    }

    // The battles ended so far: won, lost or escaped.
    size_t BattlesEnded()
    {
        const std::string log = qel_.Log();
        return Count(log, "Arena end: won at ") + Count(log, "Arena end: lost at ") +
               Count(log, "Arena end: escaped at ");
    }

    // The enemies' health on the field: the red pixels of their bars.
    static int EnemyHealth(const e2e::Image& img)
    {
        int n = 0;
        for (int y = 60; y < 550 && y < img.height; ++y)
            for (int x = 100; x < 924 && x < img.width; ++x) {
                const uint8_t* p = img.At(x, y);
                n += p[0] >= 200 && p[1] <= 60 && p[2] <= 60;
            }
        return n;
    }

    // The blows struck so far that the log tells: a person's wound, an
    // animal's bite (a hit or a miss).
    size_t Blows()
    {
        const std::string log = qel_.Log();
        return Count(log, " Get Damage (") + Count(log, " strikes creature ");
    }

    // Fights the battle out: the fighters selected and sent at the enemy
    // nearest to them, again once a wolf fell or when the wolves' health has
    // not fallen for a while (then a few steps aside first), the pause
    // lifted, until the n-th battle's end. With `quiet` given, it gives up
    // (false, no shot) once no blow has been struck for that long (by the
    // log, or the enemies' bars shrinking): the enemies keep away, or the
    // fighters cannot reach them.
    bool FightUntilTheEnd(size_t n, const std::string& shotName, std::chrono::seconds timeout,
                          std::chrono::seconds quiet = std::chrono::seconds::max())
    {
        const auto end = Clock::now() + timeout;
        auto lastProgress = Clock::now(), lastOrder = Clock::now(), lastBlow = Clock::now();
        bool shot = false;
        const int attacksBefore = attacks;
        size_t enemiesAtOrder = 0, stalls = 0, blows = Blows();
        int health = 0;
        while (Clock::now() < end) {
            if (BattlesEnded() >= n)
                return true;
            if (!qel_.Running())
                return false;
            if (const size_t now = Blows(); now != blows) {
                blows = now;
                lastBlow = Clock::now();
            }
            if (quiet != std::chrono::seconds::max() && Clock::now() - lastBlow > quiet) {
                quietEnd = true;
                return false;
            }
            e2e::Image img = qel_.Capture();
            if (LessonShown(img)) {
                CloseLessons(1s);
                img = qel_.Capture();
            }
            const size_t enemies = Bars(img, true).size();
            // Health lost: the red under the lowest seen since the order
            // by more than bars hidden behind others make.
            const int now = EnemyHealth(img);
            if (now < health - 10) {
                // A blow on an animal has no line of the log of its own.
                lastProgress = lastBlow = Clock::now();
                health = now;
            }
            const bool fell = enemies < enemiesAtOrder;
            const bool stale = attacks > attacksBefore &&
                               (Clock::now() - lastProgress > 8s || Clock::now() - lastOrder > 16s);
            if (attacks == attacksBefore || stale || fell) {
                // The orders are given in a pause: the wolves neither bite
                // the idle fighters meanwhile nor run from under the pointer.
                Pause();
                SelectAll();
                if (stale && !fell) {
                    StepAside(qel_.Capture());
                    ++stalls;
                }
                if (OrderAttack(qel_.Capture(), stale && !fell ? stalls : 0)) {
                    // The pointer off the field: its frame turns red over
                    // an enemy, like a bar.
                    qel_.MoveMouse(700, 620);
                    qel_.NextFrames();
                    const e2e::Image after = qel_.Capture();
                    enemiesAtOrder = Bars(after, true).size();
                    health = EnemyHealth(after);
                    lastProgress = lastOrder = Clock::now();
                }
            }
            // The game pauses itself when a wolf strikes an idle fighter:
            // it goes on once the fighters have their orders.
            ResumeIfPaused(qel_.Capture());
            qel_.RunFor(500ms);
            // The fight a few seconds after the first attack order.
            if (!shot && attacks > attacksBefore) {
                qel_.RunFor(1500ms);
                fight = Shot(shotName);
                shot = true;
            }
        }
        if (BattlesEnded() >= n)
            return true;
        if (quiet == std::chrono::seconds::max())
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

    // Waits for the n-th battle's end, lifting the pause meanwhile.
    bool WaitEnded(size_t n, std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end && BattlesEnded() < n && qel_.Running()) {
            ResumeIfPaused(qel_.Capture());
            qel_.RunFor(500ms);
        }
        return BattlesEnded() >= n;
    }

    // The party selected by its plates on the team panel (at the left, the
    // first at the bottom, each later one 43 pixels higher), the first
    // plate clicked, the others with Ctrl held: fighters out of sight are
    // selected as well. Returns how many are selected.
    int SelectByPlates(int plates)
    {
        int selected = 0;
        const std::string mark = "Team panel: creature ";
        for (int k = 0; k < plates; ++k) {
            const size_t before = Count(qel_.Log(), mark);
            if (k > 0)
                e2e::RunCommand({"xdotool", "keydown", "Control_L"}, x_.display());
            ClickAt(66, 558 - 43 * k);
            if (k > 0)
                e2e::RunCommand({"xdotool", "keyup", "Control_L"}, x_.display());
            if (!WaitCount(mark, before + 1, 3s))
                continue;
            const std::string log = qel_.Log();
            const size_t at = log.rfind(mark);
            int creature = -1, n = 0;
            if (std::sscanf(log.c_str() + at + mark.size(), "%d clicked, %d selected", &creature, &n) == 2)
                selected = n;
        }
        return selected;
    }

    // A right click at a screen point, with the game going on; returns what
    // the log says of it: 2 an order to the field's nearest exit (the point
    // lies beyond the field), 1 an order to walk there, 0 nothing (the sky
    // beyond the floor, or the interface).
    int GroundClick(Point at)
    {
        ResumeIfPaused(qel_.Capture());
        const std::string log = qel_.Log();
        const size_t orders = Count(log, "Ground order: creature "), exits = Count(log, ", the nearest exit");
        qel_.MoveMouse(at.x, at.y);
        qel_.NextFrames();
        qel_.MouseDown(3);
        qel_.NextFrames();
        qel_.MouseUp(3);
        if (!WaitCount("Ground order: creature ", orders + 1, 1s))
            return 0;
        return Count(qel_.Log(), ", the nearest exit") > exits ? 2 : 1;
    }

    // Leaves the arena as a player does once the fight goes nowhere: the
    // party selected by its plates and the camera brought to it (a click on
    // the portrait), then walked towards the camera, to the south (the
    // cave's ring of rock opens there), by right clicks on the bottom of the
    // field, until such a click lands beyond the field's edge with the
    // fighters near it: the game asks "Уйти с арены?", and "Да" sends them
    // off the field. (A click beyond the edge before that sends each to the
    // field's nearest exit, which may lie behind the rock.) When the bottom
    // of the window shows no floor, right clicks along a row from a side of
    // the window inwards find it. The enemies may cut the walk short:
    // whatever end the battle comes to counts.
    bool LeaveTheArena(size_t n, int plates, Clock::time_point end)
    {
        for (int round = 0; Clock::now() < end; ++round) {
            if (BattlesEnded() >= n)
                return true;
            if (!qel_.Running())
                return false;
            CloseLessons(0s);
            ResumeIfPaused(qel_.Capture());
            if (round % 4 == 0 && SelectByPlates(plates) == 0) {
                // Nobody to select: the fighters fell or left meanwhile.
                leaveLog += "round " + std::to_string(round) + ": nobody selected\n";
                WaitEnded(n, 5s);
                continue;
            }
            // The camera to the selection.
            ResumeIfPaused(qel_.Capture());
            ClickAt(110, 680);
            qel_.RunFor(1000ms);
            const size_t requests = Count(qel_.Log(), "lies outside the arena, leave request");
            Point at{512, 530};
            int landed = GroundClick(at);
            const int y = std::array{300, 380, 220, 440}[size_t(round % 4)];
            const bool left = round % 2 == 0;
            for (int inwards = 20; inwards <= 380 && landed == 0; inwards += 30) {
                at = {left ? inwards : 1023 - inwards, y};
                landed = GroundClick(at);
            }
            std::string where;
            const std::string log = qel_.Log();
            if (const size_t p = log.rfind("Ground order: creature "); landed > 0 && p != std::string::npos)
                where = ": " + log.substr(p, log.find('\n', p) - p);
            leaveLog += "round " + std::to_string(round) + ": right click (" + std::to_string(at.x) + ", " +
                        std::to_string(at.y) + ") " +
                        (landed == 2 ? "beyond the field" : landed == 1 ? "on the field" : "on no floor") + where +
                        "\n";
            exitOrders += landed == 2;
            if (Count(qel_.Log(), "lies outside the arena, leave request") > requests) {
                if (!qel_.WaitForLog("Leave dialog: ", 10s))
                    continue;
                qel_.RunFor(1000ms);
                if (!leaveShot) {
                    Shot("battle2_leave");
                    leaveShot = true;
                }
                // "Да", the dialog's left button; the fighters near the
                // edge leave at once. (The dialog's question stands where
                // the pause's caption does: the pause is lifted only once
                // someone has left.)
                const size_t gone = Count(qel_.Log(), "left the arena");
                for (int k = 0; k < 3 && Count(qel_.Log(), "left the arena") == gone; ++k) {
                    ClickAt(422, 360);
                    ++leaveAnswers;
                    WaitCount("left the arena", gone + 1, 10s);
                }
                leaveLog += "round " + std::to_string(round) + ": " + std::to_string(leaveAnswers) +
                            " answers so far, " + std::to_string(Count(qel_.Log(), "left the arena") - gone) +
                            " left\n";
                WaitEnded(n, 10s);
                continue;
            }
            // On their way: a few seconds of the walk.
            if (landed > 0)
                WaitEnded(n, 6s);
        }
        return BattlesEnded() >= n;
    }

    // The map cell a click at a screen point selected, as the map reports
    // it; {-1, -1} when it reports none (the cell selected already, or one
    // that cannot be entered).
    Point ClickCell(Point at)
    {
        CloseLessons(0s);
        const size_t from = qel_.Log().size();
        ClickAt(at.x, at.y);
        const std::string mark = "Map: cell (";
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            const std::string log = qel_.Log();
            const size_t p = log.find(mark, std::min(from, log.size()));
            int x = -1, y = -1;
            if (p != std::string::npos && std::sscanf(log.c_str() + p + mark.size(), "%d, %d", &x, &y) == 2)
                return {x, y};
            qel_.RunFor(100ms);
        }
        return {-1, -1};
    }

    // A world event turns the camera to its cell in a flight of a few dozen
    // frames (lessons halt the game, not the flight): a cell found on the
    // screen during the flight is elsewhere when it is clicked again. After
    // an event the search waits until the flight has surely ended.
    void SettleCamera()
    {
        const std::string log = qel_.Log();
        if (!CameraFlightSince(log, settledAt_))
            return;
        qel_.RunFor(5s);
        settledAt_ = log.size();
    }

    // Where the map shows cell (cx, cy): clicked from a guess, moved by the
    // cells between the one selected and the one sought (x grows to the
    // right, y up the screen); {-1, -1} when not found.
    Point FindCell(int cx, int cy, Point guess)
    {
        SettleCamera();
        Point at = guess;
        int stepX = 60, stepY = 50, lastX = 0, lastY = 0;
        for (int i = 0; i < 12; ++i) {
            const Point cell = ClickCell(at);
            probes += "click (" + std::to_string(at.x) + ", " + std::to_string(at.y) + "): cell (" +
                      std::to_string(cell.x) + ", " + std::to_string(cell.y) + ")\n";
            if (cell.x == cx && cell.y == cy)
                return at;
            if (cell.x < 0) {
                at.y += 23; // a little aside
            } else {
                // Past the cell and back: the cells are smaller here.
                const int dirX = (cx > cell.x) - (cx < cell.x), dirY = (cy > cell.y) - (cy < cell.y);
                if (dirX != 0 && dirX == -lastX)
                    stepX = std::max(8, stepX * 2 / 3);
                if (dirY != 0 && dirY == -lastY)
                    stepY = std::max(8, stepY * 2 / 3);
                lastX = dirX, lastY = dirY;
                at.x += (cx - cell.x) * stepX;
                at.y -= (cy - cell.y) * stepY;
            }
            at.x = std::clamp(at.x, 200, 860);
            at.y = std::clamp(at.y, 110, 640);
        }
        return {-1, -1};
    }

    // Persons staying in map cell (fx, fy) sent as a party to the deer
    // tribe's cave (12, 9): both cells found on the screen from guesses,
    // the deer's first; the party's cell selected, the first `take` of its
    // persons' portraits clicked (or, for all of them, Ctrl+A) make the
    // party, a right click on the deer's cell sends it.
    bool SendParty(int fx, int fy, Point fromGuess, Point deerGuess, int take, std::string* why)
    {
        SettleCamera();
        const size_t searched = qel_.Log().size();
        const Point deer = FindCell(12, 9, deerGuess);
        if (deer.x < 0)
            return *why = "the deer's cell (12, 9) not found on the map", false;
        if (FindCell(fx, fy, fromGuess).x < 0)
            return *why = "cell (" + std::to_string(fx) + ", " + std::to_string(fy) + ") not found on the map", false;
        const std::string log = qel_.Log();
        const std::string line =
            "Map: cell (" + std::to_string(fx) + ", " + std::to_string(fy) + ") selected, owner 1, ";
        const size_t at = log.rfind(line);
        const int persons = at == std::string::npos ? 0 : std::atoi(log.c_str() + at + line.size());
        if (persons < 1 || persons > 3)
            return *why = "cell (" + std::to_string(fx) + ", " + std::to_string(fy) + ") holds " +
                          std::to_string(persons) + " persons",
                   false;
        CloseLessons(0s);
        if (take > 0 && take < persons) {
            // The persons' portraits along the bottom: a click takes one
            // into the party.
            for (int k = 0; k < take; ++k) {
                const size_t before = Count(qel_.Log(), "Map: person ");
                ClickAt(415 + 95 * k, 713);
                if (!WaitCount("Map: person ", before + 1, 5s))
                    return *why = "portrait " + std::to_string(k) + " took no one", false;
            }
            const std::string members = "with " + std::to_string(take) + " members";
            const std::string now = qel_.Log();
            if (now.rfind(members) == std::string::npos || now.rfind(members) < now.rfind("Map: person "))
                return *why = "the party is not of " + std::to_string(take), false;
        } else {
            e2e::RunCommand({"xdotool", "keydown", "Control_L"}, x_.display());
            qel_.NextFrames();
            qel_.HoldKey("a");
            e2e::RunCommand({"xdotool", "keyup", "Control_L"}, x_.display());
            const std::string party = "Global map: " + std::to_string(persons) + " persons of cell (" +
                                      std::to_string(fx) + ", " + std::to_string(fy) + ") make the party";
            if (!WaitCount(party, Count(log, party) + 1, 20s))
                return *why = "no party: " + party, false;
        }
        // An event's lesson meanwhile may turn the camera: the caller tries
        // again from the start (another cell selected, the party is gone).
        const std::string sent = " sent from (" + std::to_string(fx) + ", " + std::to_string(fy) + ") to (12, 9)";
        const size_t before = Count(qel_.Log(), sent);
        const int seen = lessons;
        CloseLessons(0s);
        if (CameraFlightSince(qel_.Log(), searched))
            return *why = "an event turned the camera away from the cells found", false;
        if (lessons == seen) {
            ClickAt(deer.x, deer.y, 3);
            if (WaitCount(sent, before + 1, 5s))
                return true;
        }
        return *why = "the party was not sent:" + sent, false;
    }

    std::string probes; // the clicks of the cell searches and what they selected
    std::string leaveLog; // the clicks of the way off the field
    bool quietEnd = false; // the fight gave up: no blow struck for a while
    bool leaveShot = false;
    int exitOrders = 0;
    int leaveAnswers = 0;
    e2e::Image fight; // a shot taken once blows were struck
    int resumed = 0;
    int lessons = 0;
    int attacks = 0;
    int steps = 0;

private:
    std::string name_;
    e2e::Game game_;
    e2e::Xvfb& x_ = game_.x;
    e2e::BaseFolder& base_ = game_.base;
    e2e::Program& qel_ = game_.qel;
    size_t settledAt_ = 0; // the log's length when the camera last came to rest
};

// Clicks at a point and waits until the log holds `what` for the n-th time.
bool ClickFor(Player& pl, Point at, const std::string& what, size_t n)
{
    pl.ClickAt(at.x, at.y);
    return pl.WaitCount(what, n, 10s);
}

// Opens the escape menu with Escape for the n-th time: a lesson the world
// opened meanwhile (a new event's sign, a found cave) is closed first, and
// the key pressed again when one came up between.
bool OpenEscapeMenu(Player& pl, size_t n)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        pl.CloseLessons(1s);
        pl.qel().HoldKey("Escape");
        if (pl.WaitCount("escape menu: open (", n, 5s))
            return true;
        if (!pl.qel().Running())
            return false;
    }
    return false;
}

} // namespace

TEST(PlaythroughE2E, MenuNewGameHuntToItsEndMapQuickSaveAndLoad)
{
    Player pl;
    e2e::Program& qel = pl.qel();
    ASSERT_TRUE(pl.x().ok());
    ASSERT_TRUE(pl.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);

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
    // A new profile's first battle teaches how to order the fighters. The
    // wolves fall on the hunters at once: the orders come as soon as the
    // lessons are closed.
    qel.WaitUntil([&] { return Player::LessonShown(qel.Capture()); }, 10s);
    EXPECT_GT(pl.CloseLessons(1s), 0);
    const e2e::Image arena = pl.Shot("battle_start");
    EXPECT_GT(Contrast(arena), 10.0);
    // The three hunters' plates at the left, each with its hunter's name
    // written on it in white (slot i's name from (10, 555 - 43 i)).
    for (int i = 0; i < 3; ++i) {
        const int top = 555 - 43 * i;
        EXPECT_NE(qel.Log().find("Team panel: slot " + std::to_string(i) + " for "), std::string::npos);
        EXPECT_GT(CountColour(arena, 255, 255, 255, 40, 10, top, 136 + i, top + 20), 40) << "no name on plate " << i;
    }

    // The hunt: the fighters are ordered at the wolves until it ends.
    const bool ended = pl.FightUntilTheEnd(1, "battle_fight", 240s);
    pl.SaveLog();
    ASSERT_TRUE(ended) << "attack orders " << pl.attacks << ", steps aside " << pl.steps << ", resumed " << pl.resumed;
    EXPECT_GT(pl.attacks, 0);
    EXPECT_GT(Count(qel.Log(), "Selection frame ("), 0u);
    EXPECT_TRUE(qel.WaitForLog("Arena end: won", 1s)) << "the tutorial hunt was not won";
    // The sample's wolves bit the hunters as they bite any player.
    EXPECT_GT(Count(qel.Log(), " Get Damage ("), 0u) << "no hunter was bitten";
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

    // The hunt's hunters stay at the cave: the map opens with the home
    // cell, the bear tribe's cave (12, 5), selected, right of the middle and
    // a little below it (its fenced camp); the deer tribe's cave (12, 9) is
    // four cells north. An event's lesson turns the camera to the event's
    // cell, so the cells are found as a player finds them: clicked, the map
    // names the cell it selected. The deer's cell is selected first, then
    // the home cell again with its three persons; two of them, their
    // portraits clicked, make a party, a right click on the deer's cave
    // sends it there. The third keeps the tribe alive whatever befalls the
    // party.
    EXPECT_TRUE(qel.WaitForLog("Global map: built for brood 1 (active state 1 on arrival), selected cell (12, 5)", 1s));
    std::string why;
    ASSERT_TRUE(pl.SendParty(12, 5, {592, 437}, {575, 215}, 2, &why))
        << why << "\n" << pl.probes << qel.Log() << e2e::RecentLines(qel.Log(), 80);
    qel.RunFor(2s);
    pl.Shot("party");

    // A party that comes upon a tribe's land it has not seen stops in the
    // cell before it ("see_enemy"): sent on from there, it enters the deer's
    // cell, the lesson of a battle on arrival shows, then the battle at
    // their cave starts. A wolf pack may fall on the party on its way
    // instead. Either battle is fought as the hunt.
    const auto toBattle = Clock::now() + 120s;
    bool sentOn = false;
    while (Clock::now() < toBattle && Count(qel.Log(), "World: battle at cell (") == 0 && qel.Running()) {
        pl.CloseLessons(1s);
        const std::string log = qel.Log();
        const std::string seen = "World: event \"see_enemy\" at cell (";
        const size_t at = log.find(seen);
        int sx = -1, sy = -1;
        if (!sentOn && at != std::string::npos &&
            std::sscanf(log.c_str() + at + seen.size(), "%d, %d", &sx, &sy) == 2 && (sx != 12 || sy != 9) &&
            Count(log, "World: battle at cell (") == 0) {
            // A right click that missed the deer's cell still sends the
            // party on, past or into their land: once a battle has begun,
            // the party is on its way and the map is gone.
            std::string whys;
            for (int tries = 0; tries < 3 && !sentOn; ++tries) {
                if (Count(qel.Log(), "World: battle at cell (") > 0) {
                    sentOn = true;
                    break;
                }
                sentOn = pl.SendParty(sx, sy, {512, 420}, {512, 340}, 0, &why);
                whys += why + "\n";
            }
            if (!sentOn) {
                pl.SaveLog();
                pl.Shot("party_not_sent");
            }
            ASSERT_TRUE(sentOn) << whys << pl.probes << qel.Log() << e2e::RecentLines(qel.Log(), 80);
        }
    }
    ASSERT_TRUE(qel.WaitForLog("World: battle at cell (", 1s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Loading: level_", 2, 60s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Team panel: slot 0 for", 2, 120s)) << qel.Log();
    pl.CloseLessons(3s);
    pl.Shot("battle2_start");
    // The party fights as the hunters did, given orders all along, while
    // blows are struck: against a tribe's defenders (no story of its own),
    // healed by their shamans, it is beaten in the end; wolves that run from
    // it are chased. When no blow has fallen for a minute (the defenders
    // keep away while their shamans cast, or the fighters cannot reach the
    // one in sight), or after two and a half minutes of fighting, the party
    // leaves the field as a player would have it do. On a busy machine the
    // game runs slower than the clock and stops at each blow on an idle
    // fighter, so the battle has most of what is left of the play's 600
    // seconds.
    const auto battle2 = Clock::now();
    bool ended2 = pl.FightUntilTheEnd(2, "battle2_fight", 150s, 60s);
    const auto fought = Clock::now();
    if (!ended2)
        ended2 = pl.LeaveTheArena(2, 2, battle2 + 380s);
    if (!ended2)
        pl.Shot("battle2_timeout");
    const auto seconds = [](Clock::duration d) {
        return long(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    };
    const std::string ends = qel.Log();
    size_t outcome = std::string::npos;
    for (const char* what : {"Arena end: won at ", "Arena end: lost at ", "Arena end: escaped at "}) {
        const size_t at = ends.rfind(what);
        if (at != std::string::npos && (outcome == std::string::npos || at > outcome))
            outcome = at;
    }
    const std::string outcomeLine = !ended2 || outcome == std::string::npos
                                        ? "no end"
                                        : ends.substr(outcome, ends.find('\n', outcome) - outcome);
    std::printf("Second battle: %s; %ld s of the clock (%ld s fought%s, %ld s leaving), %d attack orders, %d exit "
                "orders, %d answers to the leave dialog\n%s",
                outcomeLine.c_str(), seconds(Clock::now() - battle2), seconds(fought - battle2),
                pl.quietEnd ? " until no blow fell" : "", seconds(Clock::now() - fought), pl.attacks, pl.exitOrders,
                pl.leaveAnswers, pl.leaveLog.c_str());
    std::fflush(stdout);
    pl.SaveLog();
    ASSERT_TRUE(ended2) << "attack orders " << pl.attacks << ", steps aside " << pl.steps << ", resumed " << pl.resumed
                        << "\n" << pl.leaveLog;
    pl.Shot("battle2_end");
    ASSERT_TRUE(pl.WaitResuming("Loading: Start_Global.xml", 2, 90s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", 2, 60s)) << qel.Log();
    pl.CloseLessons(4s);
    const e2e::Image map2 = pl.Shot("map_after_battle2");
    EXPECT_GT(Contrast(map2), 10.0);

    // F5 saves the campaign into the profile's quick save; F9 loads it and
    // the map comes back.
    ASSERT_TRUE(qel.HoldKeyUntil("F5", "quicksave selected", 1)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("need save", 60s)) << qel.Log();
    const fs::path save = pl.base().path() / "saves" / "Hunter" / "quicksave.sav";
    qel.WaitUntil([&] { return fs::exists(save) && fs::file_size(save) >= 11000000; }, 60s);
    ASSERT_TRUE(fs::exists(save));
    EXPECT_GT(fs::file_size(save), 11000000u);
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml", 3)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", 3, 60s)) << qel.Log();
    qel.RunFor(2s);
    const e2e::Image loaded = pl.Shot("map_loaded");
    EXPECT_GT(Contrast(loaded), 10.0);
    // The campaign loaded is the one saved, days on, not a new one.
    const std::string log = qel.Log();
    const size_t built = log.rfind("Global map: built for brood 1");
    const std::string loadedLine = log.substr(built, log.find('\n', built) - built);
    EXPECT_EQ(loadedLine.find("day 0 08:00"), std::string::npos) << loadedLine;

    // The escape menu over the map: Escape opens it (its panel in the
    // middle, the world's clock standing), Escape closes it and the clock
    // goes on.
    pl.CloseLessons(2s);
    qel.MoveMouse(100, 700);
    qel.RunFor(1s);
    // The menu's panel: its left edge from (312, 160) down in the panel's
    // light brown.
    auto panel = [](const e2e::Image& img) { return CountColour(img, 180, 134, 80, 25, 312, 160, 330, 610); };
    ASSERT_TRUE(OpenEscapeMenu(pl, 1)) << qel.Log();
    qel.NextFrames();
    EXPECT_GT(panel(pl.Shot("escape_menu")), 3000) << "no menu on the screen";
    // (The world logs its hour every 60 frames.)
    const size_t ticks = Count(qel.Log(), "World: ");
    qel.RunFor(5s);
    EXPECT_EQ(Count(qel.Log(), "World: "), ticks) << "the world went on under the menu";
    ASSERT_TRUE(qel.HoldKeyUntil("Escape", "escape menu: closed by a key", 1, 30s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("World: ", ticks + 1, 60s)) << "the world stays halted";
    EXPECT_LT(panel(pl.Shot("escape_menu_closed")), 300) << "the menu stays on the screen";
    // Opened by its "Меню" button, its "Сохранить" (the second row of
    // three hundred by forty-eight from (362, 220), sixty-four apart)
    // writes a numbered save; opened by Escape, its "Загрузить" loads the
    // profile's newest save: the map again. (The world going on may have
    // opened a lesson meanwhile: it is closed first.)
    pl.CloseLessons(2s);
    ASSERT_TRUE(ClickFor(pl, {944, 50}, "escape menu: open (", 2)) << qel.Log();
    ASSERT_TRUE(ClickFor(pl, {512, 220 + 64 + 24}, "escape menu: save requested", 1)) << qel.Log();
    const fs::path numbered = pl.base().path() / "saves" / "Hunter" / "savegame_000.sav";
    qel.WaitUntil([&] { return fs::exists(numbered) && fs::file_size(numbered) >= 11000000; }, 60s);
    ASSERT_TRUE(fs::exists(numbered));
    // The menus take the newest save by the time its header gives, and the
    // two saves were made within a minute or two of the wall clock: the
    // quick save is dated back to an earlier day, as made by a player who
    // saved before, so that the newest is the numbered save whatever the
    // clock says on this run.
    std::vector<uint8_t> quick = save_file::ReadBytes(save);
    ASSERT_EQ(quick.size(), save_file::kSaveSize);
    save_file::SetSaveTime(quick, 0);
    save_file::WriteBytes(save, quick);
    const std::vector<uint8_t> newest = save_file::ReadBytes(numbered);
    ASSERT_EQ(newest.size(), save_file::kSaveSize);
    char savedAt[40];
    std::snprintf(savedAt, sizeof savedAt, "day %d %02d:%02d", save_file::Get<int32_t>(newest, save_file::kDates + 8),
                  save_file::Get<int32_t>(newest, save_file::kDates + 12),
                  save_file::Get<int32_t>(newest, save_file::kDates + 16));
    const size_t maps = Count(qel.Log(), "Global map: built for brood 1");
    ASSERT_TRUE(OpenEscapeMenu(pl, 3)) << qel.Log();
    ASSERT_TRUE(ClickFor(pl, {512, 220 + 2 * 64 + 24}, "escape menu: load", 1)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", maps + 1, 120s)) << qel.Log();
    const std::string menuLog = qel.Log();
    const size_t menuBuilt = menuLog.rfind("Global map: built for brood 1");
    EXPECT_NE(menuLog.substr(menuBuilt, menuLog.find('\n', menuBuilt) - menuBuilt).find(savedAt), std::string::npos)
        << "not the numbered save, made at " << savedAt;
    const size_t loadedTicks = Count(qel.Log(), "World: ");
    pl.CloseLessons(2s);
    EXPECT_TRUE(pl.WaitCount("World: ", loadedTicks + 1, 60s)) << "the loaded map stands still";
    pl.Shot("map_menu_loaded");
    EXPECT_EQ(Count(qel.Log(), "escape menu: already open"), 0u);

    // "Главное меню", then a new game of another tribe in the same run: the
    // deer tribe's first hunt, won as the bears' was, and its map on the
    // first morning, nothing of the bears' days left.
    pl.CloseLessons(2s);
    ASSERT_TRUE(OpenEscapeMenu(pl, 4)) << qel.Log();
    ASSERT_TRUE(ClickFor(pl, {512, 220 + 3 * 64 + 24}, "escape menu: to the main menu", 1)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("mainmenu: ready", 2, 120s)) << qel.Log();
    ASSERT_TRUE(ClickFor(pl, {512, 460}, "mainmenu: new game", 2)) << qel.Log(); // "Новая игра"
    const size_t plates = Count(qel.Log(), "Team panel: slot 2 for");
    const size_t maps2 = Count(qel.Log(), "Loading: Start_Global.xml");
    // The deer tribe: tribe_0 at y 300..340.
    ASSERT_TRUE(ClickFor(pl, {512, 320}, "mainmenu: tribe 0, profile Hunter", 1)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("load_story: story_tutorial.xml", 2, 120s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Team panel: slot 2 for", plates + 1, 120s)) << qel.Log();
    const bool ended3 = pl.FightUntilTheEnd(3, "hunt2_fight", 240s);
    pl.SaveLog();
    ASSERT_TRUE(ended3) << "attack orders " << pl.attacks << ", steps aside " << pl.steps << ", resumed "
                        << pl.resumed;
    ASSERT_TRUE(pl.WaitResuming("Loading: Start_Global.xml", maps2 + 1, 90s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("Global map: built for brood 0", 1, 60s)) << qel.Log();
    const std::string newLog = qel.Log();
    const size_t newMap = newLog.rfind("Global map: built for brood 0");
    const std::string newLine = newLog.substr(newMap, newLog.find('\n', newMap) - newMap);
    EXPECT_NE(newLine.find("selected cell (12, 9), day 0 08:00"), std::string::npos) << newLine;
    pl.CloseLessons(3s);
    EXPECT_GT(Contrast(pl.Shot("second_game_map")), 10.0);

    pl.SaveLog();
    EXPECT_EQ(pl.Stop(), 0) << qel.Stderr();
    // Every name the play looked up was found.
    std::string missing;
    for (const std::string& line : e2e::MissingNameLines(qel.Log()))
        missing += line + "\n";
    EXPECT_TRUE(missing.empty()) << Win1251ToUtf8(missing);
}

namespace {

// Lets the n-th hunt be lost as a new player may lose it, the hunters given
// no orders: the lessons on the screen are closed, the pause each bite on an
// idle hunter makes is lifted, until the arena loads the map. True when a
// lesson showed between the hunt's end and the map (the story's word on the
// lost hunt).
bool LoseTheHunt(Player& pl, size_t n, bool* endLesson)
{
    e2e::Program& qel = pl.qel();
    e2e::Deadline deadline(qel, 300s);
    *endLesson = false;
    while (Count(qel.Log(), "Arena end: loading Start_Global.xml") < n) {
        if (deadline.Passed() || !qel.Running())
            return false;
        const bool ended = Count(qel.Log(), "Arena end: lost at ") >= n;
        if (pl.CloseShownLesson() && ended)
            *endLesson = true;
        pl.ResumeIfPaused(qel.Capture());
    }
    return true;
}

// Waits on the map for the n-th final screen, closing the lessons before it
// ("Племя погибло").
bool WaitForTheFinalScreen(Player& pl, size_t n)
{
    e2e::Program& qel = pl.qel();
    e2e::Deadline deadline(qel, 120s);
    while (Count(qel.Log(), "final screen: the tribe may begin again") < n) {
        if (deadline.Passed() || !qel.Running())
            return false;
        pl.CloseShownLesson();
    }
    return true;
}

} // namespace

// A new player who loses the tutorial hunt: the tribe has nobody left, the
// hunt's lesson says so before the map, the map ends the campaign with its
// final screen, and its "Начать заново" begins a new game of the same tribe
// at once, the first hunt again. That one lost as well, "Далее" leads
// through the titles to the credits, and Escape leaves them for the main
// menu. (The wolves bite as grown ones here, so that idle hunters fall
// soon.)
TEST(PlaythroughE2E, LostHuntBeginsAgainAndALostCampaignEndsInTheCredits)
{
    Player pl("lost_hunt");
    e2e::Program& qel = pl.qel();
    std::string story = pl.base().Read("story_tutorial.xml");
    const std::string young = "Клыки молодого волка", grown = "Клыки волка";
    for (size_t at = story.find(young); at != std::string::npos; at = story.find(young, at))
        story.replace(at, young.size(), grown);
    ASSERT_EQ(story.find("молодого"), std::string::npos);
    pl.base().Write("story_tutorial.xml", story);
    ASSERT_TRUE(pl.x().ok());
    ASSERT_TRUE(pl.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    ASSERT_TRUE(ClickFor(pl, {512, 460}, "mainmenu: new game", 1)) << qel.Log(); // "Новая игра"
    ASSERT_TRUE(ClickFor(pl, {512, 380}, "mainmenu: tribe 1, profile Hunter", 1)) << qel.Log();

    for (size_t hunt = 1; hunt <= 2; ++hunt) {
        SCOPED_TRACE("hunt " + std::to_string(hunt));
        ASSERT_TRUE(pl.WaitCount("load_story: story_tutorial.xml", hunt, 120s)) << qel.Log();
        ASSERT_TRUE(pl.WaitCount("Team panel: slot 2 for", hunt, 120s)) << qel.Log();
        bool endLesson = false;
        const bool lost = LoseTheHunt(pl, hunt, &endLesson);
        pl.SaveLog();
        ASSERT_TRUE(lost) << "resumed " << pl.resumed << ", lessons " << pl.lessons;
        EXPECT_EQ(Count(qel.Log(), "Arena end: lost at "), hunt);
        EXPECT_EQ(Count(qel.Log(), "Arena end: won at "), 0u);
        EXPECT_TRUE(endLesson) << "no lesson on the lost hunt";
        ASSERT_TRUE(pl.WaitCount("Global map: built for brood 1", hunt, 120s)) << qel.Log();
        // Each campaign's map opens on its first morning: the one begun
        // again keeps nothing of the last one's clock.
        const std::string log = qel.Log();
        const size_t built = log.rfind("Global map: built for brood 1");
        const std::string line = log.substr(built, log.find('\n', built) - built);
        EXPECT_NE(line.find("day 0 08:00"), std::string::npos) << line;
        ASSERT_TRUE(WaitForTheFinalScreen(pl, hunt)) << qel.Log();
        EXPECT_EQ(Count(qel.Log(), "World: the campaign is over (lost)"), hunt);
        qel.RunFor(1s);
        const e2e::Image screen = pl.Shot("final_" + std::to_string(hunt));
        // The button "Начать заново" (392..632, 620..670) stands above
        // "Далее" (412..612, 690..740), both dark brown inside their frames.
        EXPECT_GT(CountColour(screen, 42, 30, 22, 14, 400, 625, 624, 665), 4000) << "no button to begin again";
        EXPECT_GT(CountColour(screen, 42, 30, 22, 14, 420, 695, 604, 735), 4000) << "no button \"Далее\"";
        if (hunt == 2)
            break;
        // The tribe begins again: a new game of the bear tribe, whose first
        // hunt loads at once.
        ASSERT_TRUE(ClickFor(pl, {512, 645}, "final screen: the tribe begins again", 1)) << qel.Log();
        ASSERT_TRUE(pl.WaitCount("Loading: level_10_cave.xml", 2, 120s)) << qel.Log();
    }

    // "Далее": the titles, then the credits; Escape leaves them.
    ASSERT_TRUE(ClickFor(pl, {512, 715}, "Result titles shown: ", 1)) << qel.Log();
    ASSERT_TRUE(ClickFor(pl, {512, 715}, "Loading: credits.xml", 1)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("credits: shown", 60s)) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image credits = pl.Shot("credits");
    EXPECT_GT(Contrast(credits), 10.0);
    ASSERT_TRUE(qel.HoldKeyUntil("Escape", "credits: back to the main menu (a key)", 1, 30s)) << qel.Log();
    ASSERT_TRUE(pl.WaitCount("mainmenu: ready", 2, 120s)) << qel.Log();
    pl.SaveLog();
    EXPECT_EQ(pl.Stop(), 0) << qel.Stderr();
}
