#pragma once
// End-to-end harness: runs the real `qel` program on a temporary base folder
// under an X server of its own (Xvfb), waits for log lines, sends keys and
// mouse input through the X server, captures the window and collects the exit
// code. Each run is independent, so tests can run in parallel.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace e2e {

// An X server of the test's own, with key repeats off (a held key stays one
// press however long the frames take).
class Xvfb {
public:
    // `glx` false starts the server without the GLX extension (no OpenGL).
    Xvfb(int width = 1024, int height = 768, bool glx = true);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3

    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    // Writes a binary PPM; also a PNG beside it when ImageMagick is present.
    bool Save(const std::filesystem::path& path) const;
};

// Every pixel of X window `window` on an open display connection (Xlib's
// Display) of a 24-bit screen, as the harness's X servers are. An empty
// image when the window cannot be read or the screen is laid out otherwise.
Image CaptureWindow(_XDisplay* display, unsigned long window);

// A temporary base folder with a copy of the program in it: the program's
// own folder is where it reads "qel.cfg" and the default base folder.
class BaseFolder {
public:
    explicit BaseFolder(const std::string& name);
    ~BaseFolder();
    BaseFolder(const BaseFolder&) = delete;
    BaseFolder& operator=(const BaseFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path executable() const { return path_ / "qel"; }
    void Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // Copies the sample base folder (data/) in.
    void CopySampleData() const;
    // Places the profile fixture testing/fixtures/profile as the profile's
    // folder "saves/<profile>": its lessons file "ini.zlf" marks every lesson
    // done, so that a test of a later screen that loads a game of this
    // profile meets no lesson.
    void InstallProfileFixture(const std::string& profile = "Default") const;
    // Makes the first scene start a new game at once, as the menu does, with
    // the profile fixture (every lesson done, none stops the battle): the
    // program goes straight to the first battle of a new game, the tutorial
    // hunt, whose lesson window is taken out of the cave's pool (a new game's
    // first battle shows a new profile's lessons: the done ones of the
    // fixture are read only with a saved game). Needs the sample data.
    void StartAtFirstBattle() const;
    // Makes the first scene start a battle on the arena level `level` (its
    // scene file `levelFile`) at once, as the map does for a party that
    // meets an event on cell (x, y): with no story chosen the arena reads
    // "story_clear.xml", which the test writes. The level's lesson window is
    // taken out, as for the first battle. Needs the sample data.
    void StartAtBattleOnLevel(int level, const std::string& levelFile, int x = -1, int y = -1) const;
    // Keeps the folder after the test (for looking at screenshots).
    void Keep() { keep_ = true; }

private:
    void StartWith(const std::string& script, const std::string& levelFile) const;

    std::filesystem::path path_;
    bool keep_ = false;
};

// A program the harness starts runs in step with the test. Every frame
// lasts this many milliseconds of the game's frame clock (the console
// variable `n_fixedstep`), however long it takes on the machine, and the
// game takes a frame only when the harness grants it (through a socket named
// by QEL_E2E_STEP_FD): while the test sends input or looks at the window the
// game stands still, and input sent before a grant is in the game's queue
// before the granted frame runs. Only the harness's waits (WaitForLog,
// WaitForCount, WaitUntil, RunFor, NextFrames, Deadline::Passed, HoldKey,
// Console, ClickAt...) grant frames, and they count them: a run plays the
// same frames against the same input on a slow and a fast machine. Loading a
// level runs within one frame, however long it takes. Every 4 frames the game
// logs "Frame N: frame clock T ms, game time G ms".
//
// Tests about real time run on the real clock instead (GameOptions::
// fixedStep false, or the Program's third argument): the length of a sound
// recording (SoundE2E), the settings dialog shown before the game starts
// (SettingsE2E) and the runaway scripts' wall-time limits
// (RunawayScriptE2E). The shutdown watchdog is tested without the harness
// (shutdown_watchdog_test). The environment variable QEL_E2E_REAL_CLOCK puts
// every program on the real clock (to tell a fault of the step from another).
constexpr int kFrameStepMs = 50;
// The frames of one frame line: what NextFrames, WaitUntil and
// Deadline::Passed grant at a time.
constexpr int kFramesPerLine = 4;

// How long a waiting test lets the game go without finishing a granted frame
// (wall time) before it takes the game for stuck: loading a level on a
// loaded machine under the sanitizers can take minutes.
constexpr std::chrono::seconds kStallLimit{240};

// How long of the frame clock the console's overlay takes at most to slide
// fully open or shut (388 ms with the sample's `con_speed` 1), with room for
// the frame line that shows it.
constexpr std::chrono::milliseconds kConsoleSlide{1000};

// The window system tells a double click by the wall time between two
// presses of a button as the game's event pump read them (its 500 ms), not
// by the game's frames; presses at most this far apart on the screen pair.
// The game stands still between granted frames, so a test keeps two single
// presses at one place apart on the wall clock (see ClickAt).
constexpr std::chrono::milliseconds kDoubleClickTime{500};
constexpr int kDoubleClickRadius = 32;

class Program {
public:
    // `fixedStep` false: the program runs on the real clock, as fast as it
    // draws (tests of real-time behaviour, see kFrameStepMs).
    Program(const BaseFolder& base, const Xvfb& x, bool fixedStep = true);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Start(const std::vector<std::string>& args = {});
    bool Running();
    pid_t pid() const { return pid_; }

    // Grants frames one by one until "log.out" holds a line containing the
    // text: the wait ends on the frame that wrote it. The limit counts the
    // frames granted in milliseconds of the frame clock (a frame that loads
    // a level is limited only by kStallLimit); with the real clock it counts
    // wall time.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the log holds `what` at least n times (the same limits).
    bool WaitForCount(const std::string& what, size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Checks `done` (a file written, a shot taken) after every frame line
    // until it holds, with WaitForLog's limits; false when the game ended or
    // the limit passed first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Lets the game run for `span` of its frame clock (wall time with the
    // real clock); false when it ended or stalled before.
    bool RunFor(std::chrono::milliseconds span);
    // Grants `frames` frames and waits until the game has run them; false
    // when it ended or stalled before (or runs on the real clock).
    bool Step(int frames);
    // The frames the game has run in step with this test.
    long Frames() const { return framesDone_; }
    // The frame clock of the log's last frame line (ms), -1 before the first.
    long FrameClock() const;
    bool FixedStep() const { return fixedStep_; }
    std::string Log() const;
    // The log's size, and the log from byte `offset` on: a long battle's log
    // read in parts.
    size_t LogSize() const;
    std::string LogFrom(size_t offset) const;
    std::string Stderr() const;

    // From the next Start on, the program's stdout and stderr go into one
    // pipe, as a player's `qel 2>&1 | reader` sends them, instead of into
    // the base folder's "stderr.txt" (Stderr() stays empty). The harness
    // reads the pipe as it fills, so the program never waits on it, until
    // CloseOutput.
    void PipeOutput();
    // What came out of the pipe so far.
    std::string Output() const;
    // The reader goes away: the harness stops reading and closes its end.
    void CloseOutput();

    // The game window (X11 window id), 0 when none is mapped yet.
    unsigned long FindWindow(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    Image Capture();

    // Input through the X server (xdotool). Keys are typed as a quick
    // press and release: right for what the game takes as key messages
    // (the console's toggle and input line); an action the game reads from
    // the key states once a frame wants HoldKey.
    bool Keys(const std::vector<std::string>& keys);
    bool Type(const std::string& text);
    bool MoveMouse(int x, int y);
    bool Click(int button = 1);
    // Presses or releases a mouse button where the pointer is (drags).
    bool MouseDown(int button = 1);
    bool MouseUp(int button = 1);
    // Holds a key down for `hold` of the frame clock, and over the frames
    // of one frame line at least (the game polls key states once a frame,
    // so a press shorter than a frame can go unseen).
    bool HoldKey(const std::string& key, std::chrono::milliseconds hold = std::chrono::milliseconds(400));
    // Holds a key down until the log holds `what` n times (an action taken
    // on the frame its key goes down, however long that frame is).
    bool HoldKeyUntil(const std::string& key, const std::string& what, size_t n = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // A click the game sees: the pointer rests at (x, y) and the button is
    // held down over the frames of a frame line each.
    // A press is kept out of the double-click time of the press before at
    // the same place: the widgets would take it for the second press of a
    // double click rather than a press.
    bool ClickAt(int x, int y, int button = 1);
    // A double click the game sees as one: the pointer rests at (x, y) for a
    // frame line (the game has found what lies under it), then both presses
    // and releases go out in one burst, so that the game's event pump reads
    // them together however long its frames take; then a frame line.
    bool DoubleClickAt(int x, int y, int button = 1);
    // The console (the key left of "1", a toggle on the key's press): opens
    // it and lets it slide fully open over the game's frames, enters the
    // lines in turn, and closes it again, waiting till it has slid shut. A
    // line "map NAME" hides the overlay by itself at the next frame, so it
    // must come last and the console is left shut (the key would open it
    // again).
    bool Console(const std::vector<std::string>& lines);
    // Runs the frames of one frame line: the input given before has been
    // seen by the game's frames (wall time of one line's frames with the
    // real clock).
    bool NextFrames();

    void Signal(int sig);
    // Waits for the exit; returns the exit code, or 128+signal when killed,
    // or -1 on timeout (the program is then killed). The program runs on by
    // itself meanwhile (no longer in step); the limit is wall time, generous
    // for a loaded machine.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    bool Xdotool(const std::vector<std::string>& args);
    // The X server has taken the input sent so far, by this harness or by
    // the test's own xdotool (a round trip on a connection of the
    // harness's own).
    void SyncInput();
    // Lets the program run by itself from now on.
    void ReleaseStep();
    // Waits until a press at the pointer's place cannot pair with the last
    // press there into a double click.
    void SpacePress();
    // A press just sent: where, and (after a frame line) by when the game
    // had read it.
    void PressSent();
    void PressRead();
    long FrameClockOfWholeLog() const;
    // Keeps the exit status; a crash's stderr goes to the test's output.
    void Ended(int status);

    const BaseFolder& base_;
    const Xvfb& x_;
    bool fixedStep_ = true;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int pointerX_ = -1000, pointerY_ = -1000;
    int pressX_ = -1000, pressY_ = -1000;
    bool pressUnread_ = false;
    std::chrono::steady_clock::time_point pressRead_{};
    int step_ = -1; // the harness's end of the step socket
    long framesGranted_ = 0, framesDone_ = 0;
    _XDisplay* display_ = nullptr;
    struct OutputReader;
    bool pipeOutput_ = false;
    std::unique_ptr<OutputReader> output_;
};

// A limit counted in the game's frames: each Passed() that finds the limit
// not yet reached runs the frames of one frame line, and Passed() holds once
// the frames run since the deadline was made reach the limit, or the program
// ended or stalled (with the real clock: once the limit of wall time is
// over). A loop `while (!check() && !deadline.Passed())` looks once a line.
class Deadline {
public:
    Deadline(Program& program, std::chrono::milliseconds limit);
    bool Passed();

private:
    Program& program_;
    long limit_;
    long start_ = 0;
    std::chrono::steady_clock::time_point end_;
};

// One end-to-end run: an X server of its own, a base folder and the program
// on it (with the fixed frame step). Start, wait for log lines, drive the
// input through `qel`, Stop. A test takes the three apart with
// `auto& [x, base, qel] = game;`.
struct GameOptions {
    bool fixedStep = true; // false: the real clock (see Program)
    int width = 1024, height = 768;
    bool glx = true; // false: an X server without OpenGL
};

struct Game {
    explicit Game(const std::string& name, GameOptions options = {});
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool Start(const std::vector<std::string>& args = {}) { return x.ok() && qel.Start(args); }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return qel.WaitForLog(text, timeout);
    }
    // Asks the program to end (SIGTERM) and returns its exit code (-1 when
    // it did not end in time).
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(120));

    Xvfb x;
    BaseFolder base;
    Program qel;
};

// Runs a command with arguments and an optional DISPLAY; returns its exit code.
int RunCommand(const std::vector<std::string>& argv, const std::string& display = {});

// Sets environment variables for its lifetime (the program started meanwhile
// inherits them) and removes them at its end.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<const char*> names_;
};

// The loudness of a 16-bit stereo 44.1 kHz wave file (the sound library's
// wave recording) in 100 ms steps, the peak of each step; empty when the
// file has no data chunk.
std::vector<int> WaveLoudness(const std::filesystem::path& wav);

// How often `what` occurs in `text` (a log): the log counter every test
// uses. Occurrences do not overlap.
size_t Count(const std::string& text, const std::string& what);

// The log's last `n` lines but the frame clock's ("Frame N: ..."), under a
// heading: put last in a failure's report, they survive a report cut to its
// start and end.
std::string RecentLines(const std::string& log, size_t n);

// The pixels inside a rectangle of a shot whose colour is within
// `tolerance` of (r, g, b) in every channel.
int CountColour(const Image& img, int r, int g, int b, int tolerance, int x0 = 0, int y0 = 0, int x1 = 100000,
                int y1 = 100000);

// The pixels inside a rectangle of a shot (fractions of its size) whose
// colour passes `test(r, g, b)`.
template <class Test>
int CountPixels(const Image& image, double x0, double y0, double x1, double y1, Test test)
{
    int n = 0;
    for (int y = int(image.height * y0); y < int(image.height * y1); ++y)
        for (int x = int(image.width * x0); x < int(image.width * x1); ++x) {
            const uint8_t* p = image.At(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    return n;
}

// The mean over a rectangle of a shot of each pixel's three channels added
// up (0 to 765).
double MeanBrightness(const Image& img, int x0, int y0, int x1, int y1);

// Mean absolute difference per channel inside a rectangle of two shots of
// one size (0 for shots of different sizes).
double ShotDifference(const Image& a, const Image& b, int x0, int y0, int x1, int y1);

// The summed channel difference per pixel of two shots of one size, over
// every second pixel of every second row (0 for shots of different sizes).
double WholeShotDifference(const Image& a, const Image& b);

// The lines of a program log (in the program's encoding) that report a name
// the sample lacks: "not found", "не найден", "not available yet", "Не могу",
// "Failed" or "no pool object". A fleeing fighter's search for cover that
// comes back empty ("Убежище не найдено") is no missing name.
std::vector<std::string> MissingNameLines(const std::string& log);

} // namespace e2e
