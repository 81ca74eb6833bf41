// The frame of the first battle of a new game (the tutorial hunt on the cave
// arena) against the frame of an empty scene, on the real program with the
// same window (1024 x 768) under an X server of its own (Mesa llvmpipe).
// Both runs take the fixed frame step of the end-to-end tests, so they draw
// the same frames on a fast and a slow machine; what is measured is the wall
// time between the game's own frame lines ("Frame N: ..." every 4 frames),
// read from its log as they come. The ratio of the mean frame times is the
// figure; a shot of the hunt and both runs' logs go beside the program
// ("hunt_frame_*") to compare before and after a change of the renderer.
//
//   ./bench/bench_hunt_frame_bench [frames [setting...]]
//
// (no xvfb-run needed: every run starts its own X server; frames to measure
// of each scene after the settling ones, 240 by default). Settings
// ("r_grass 0", ...) go into both runs' configuration, to see what a part of
// the frame costs.
//
// Besides the ratio of the means it prints the median of the rounds' own
// ratios (each pair of rounds is measured back to back, so a change of the
// machine's load between rounds moves it less), and the rasteriser threads
// each game has: both must draw with the same number of threads, or the
// figure compares two machines (the run fails).
//
// The hunt is shot before and after the rounds ("hunt_frame_hunt.ppm",
// "hunt_frame_hunt_end.ppm"); a shot whose field is one plain white, the
// interface drawn over no cave, creatures or rock, fails the run: such a
// frame did not draw the scene that is measured.
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path OutDir() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

// Reads a growing log from where the last read stopped.
class LogTail {
public:
    explicit LogTail(std::filesystem::path path) : path_(std::move(path)) {}

    // The highest frame number of the frame lines read so far (-1 before the
    // first); `text` is searched in the new lines too.
    long Poll(const std::string& text = {}, bool* found = nullptr)
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return frame_;
        in.seekg(std::streamoff(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only whole lines.
        const size_t end = chunk.rfind('\n');
        if (end == std::string::npos)
            return frame_;
        chunk.resize(end + 1);
        offset_ += chunk.size();
        size_t at = 0;
        while ((at = chunk.find("Frame ", at)) != std::string::npos) {
            at += 6;
            const long n = std::strtol(chunk.c_str() + at, nullptr, 10);
            if (n > frame_)
                frame_ = n;
        }
        if (found && !text.empty() && chunk.find(text) != std::string::npos)
            *found = true;
        return frame_;
    }

private:
    std::filesystem::path path_;
    size_t offset_ = 0;
    long frame_ = -1;
};

// Waits (wall time) for a log line holding `text`.
bool WaitText(e2e::Program& qel, LogTail& log, const std::string& text, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    bool found = false;
    while (Clock::now() < end && qel.Running()) {
        log.Poll(text, &found);
        if (found)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Waits for the frame line of frame `n` or a later one; the wall time it was
// seen at and the frame it names.
bool WaitFrame(e2e::Program& qel, LogTail& log, long n, Clock::time_point& seen, long* frame = nullptr)
{
    const auto end = Clock::now() + 600s;
    while (Clock::now() < end && qel.Running()) {
        if (const long f = log.Poll(); f >= n) {
            seen = Clock::now();
            if (frame)
                *frame = f;
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// One game under measurement: its log, and the frames and wall time
// measured so far.
struct Run {
    explicit Run(const char* name) : game(name), log(game.base.path() / "log.out") {}
    e2e::Game game;
    LogTail log;
    long frames = 0;
    double ms = 0.0;
    std::vector<double> rounds; // milliseconds a frame of each round
    double MsPerFrame() const { return frames > 0 ? ms / double(frames) : 0.0; }
};

// The threads of a running program whose name starts with `prefix` (Mesa's
// rasteriser names its threads "llvmpipe-N").
int ThreadsNamed(pid_t pid, const std::string& prefix)
{
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        n += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// The processors a running program may use ("Cpus_allowed_list").
std::string AllowedCpus(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            const size_t at = line.find_first_not_of(" \t", 18);
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    return "?";
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Goes on with a stopped game for `frames` frames and stops it again: the
// wall time from the first frame line after it goes on (its first frame may
// still be the stopped one) to the frame line `frames` frames later.
bool Round(Run& run, long frames)
{
    run.game.qel.Signal(SIGCONT);
    Clock::time_point t0, t1;
    long first = run.log.Poll() + 4, last = 0;
    const bool ok = WaitFrame(run.game.qel, run.log, first, t0, &first) &&
                    WaitFrame(run.game.qel, run.log, first + frames, t1, &last);
    run.game.qel.Signal(SIGSTOP);
    if (!ok)
        return false;
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    run.frames += last - first;
    run.ms += ms;
    if (last > first)
        run.rounds.push_back(ms / double(last - first));
    return true;
}

// Lets a game that has started run `settle` frames, and stops it.
bool Settle(Run& run, long settle)
{
    Clock::time_point seen;
    const long at = run.log.Poll() < 0 ? 0 : run.log.Poll();
    const bool ok = WaitFrame(run.game.qel, run.log, at + settle, seen);
    run.game.qel.Signal(SIGSTOP);
    return ok;
}

// The share of pure white pixels in the middle of the field, between the
// log box, the team plates and the bottom panel; -1 for a shot that is
// not the window's whole 1024 x 768.
double WhiteFieldShare(const e2e::Image& shot)
{
    if (shot.width != 1024 || shot.height != 768)
        return -1.0;
    long white = 0, all = 0;
    for (int y = 70; y < 440; y += 2)
        for (int x = 150; x < 940; x += 2) {
            const uint8_t* p = shot.At(x, y);
            white += p[0] == 255 && p[1] == 255 && p[2] == 255 ? 1 : 0;
            ++all;
        }
    return double(white) / double(all);
}

// Shoots the hunt (going on with it for the shot) into `file`; false, with
// the reason, when the shot is missing or its field is plain white.
bool ShootHunt(Run& hunt, const char* file)
{
    hunt.game.qel.Signal(SIGCONT);
    const e2e::Image shot = hunt.game.qel.Capture();
    hunt.game.qel.Signal(SIGSTOP);
    shot.Save(OutDir() / file);
    const double white = WhiteFieldShare(shot);
    if (white < 0.0) {
        std::fprintf(stderr, "%s: no shot of the window\n", file);
        return false;
    }
    if (white > 0.5) {
        std::fprintf(stderr, "%s: the field is plain white (%.0f%% of it): the scene was not drawn\n", file,
                     white * 100.0);
        return false;
    }
    return true;
}

std::string g_Settings;

// The first battle of a new game: the first scene starts a new game at once
// with the profile whose lessons are all done, and the cave's lesson window
// is taken out (as the battle end-to-end tests do).
bool StartHunt(Run& run)
{
    auto& base = run.game.base;
    base.CopySampleData();
    base.StartAtFirstBattle();
    base.Write("qel.cfg", base.Read("qel.cfg") + g_Settings);
    e2e::ScopedEnv quiet{{"ALSOFT_DRIVERS", "null"}};
    if (!run.game.Start() || !WaitText(run.game.qel, run.log, Ru("Поставили"), 600s) || !Settle(run, 40)) {
        std::fprintf(stderr, "the hunt did not start\n");
        return false;
    }
    return true;
}

// A scene with nothing in it: the frame is the clear, the copy to the window,
// the empty interface and the swap.
bool StartEmpty(Run& run)
{
    auto& base = run.game.base;
    base.CopySampleData();
    base.Write("Start.XML", "<scene>\n</scene>\n");
    base.Write("qel.cfg", base.Read("qel.cfg") + g_Settings);
    e2e::ScopedEnv quiet{{"ALSOFT_DRIVERS", "null"}};
    if (!run.game.Start() || !WaitText(run.game.qel, run.log, "Scene Start.XML:", 600s) || !Settle(run, 40)) {
        std::fprintf(stderr, "the empty scene did not start\n");
        return false;
    }
    return true;
}

void Finish(Run& run, const char* name)
{
    run.game.qel.Signal(SIGCONT);
    run.game.Stop();
    std::ofstream(OutDir() / (std::string("hunt_frame_") + name + ".log"), std::ios::binary) << run.game.qel.Log();
}

} // namespace

int main(int argc, char** argv)
{
    long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 240;
    if (frames < 40)
        frames = 40;
    for (int i = 2; i < argc; ++i)
        g_Settings += std::string(argv[i]) + "\n";
    // Both games stay up and take turns, one stopped while the other is
    // measured, in rounds of 20 frames: a machine whose load changes meets
    // both alike.
    Run empty("hunt_frame_empty"), hunt("hunt_frame_hunt");
    bool ok = StartEmpty(empty) && StartHunt(hunt);
    if (ok)
        ok = ShootHunt(hunt, "hunt_frame_hunt.ppm");
    // Both games have drawn frames by now, so their rasteriser threads are up.
    int threadsEmpty = 0, threadsHunt = 0;
    if (ok) {
        threadsEmpty = ThreadsNamed(empty.game.qel.pid(), "llvmpipe-");
        threadsHunt = ThreadsNamed(hunt.game.qel.pid(), "llvmpipe-");
        std::printf("rasteriser threads: empty scene %d (processors %s), tutorial hunt %d (processors %s)\n",
                    threadsEmpty, AllowedCpus(empty.game.qel.pid()).c_str(), threadsHunt,
                    AllowedCpus(hunt.game.qel.pid()).c_str());
        if (threadsEmpty != threadsHunt) {
            std::fprintf(stderr, "the two games draw with different numbers of rasteriser threads\n");
            ok = false;
        }
    }
    constexpr long kRound = 20;
    for (long done = 0; ok && done < frames; done += kRound)
        ok = Round(empty, kRound) && Round(hunt, kRound);
    if (ok)
        ok = ShootHunt(hunt, "hunt_frame_hunt_end.ppm");
    Finish(empty, "empty");
    Finish(hunt, "hunt");
    if (!ok) {
        std::fprintf(stderr, "no measurement\n");
        return 1;
    }
    std::printf("empty scene  %8.2f ms a frame (%ld frames)\n", empty.MsPerFrame(), empty.frames);
    std::printf("tutorial hunt %7.2f ms a frame (%ld frames)\n", hunt.MsPerFrame(), hunt.frames);
    std::printf("ratio        %8.2f\n", hunt.MsPerFrame() / empty.MsPerFrame());
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(empty.rounds.size(), hunt.rounds.size()); ++i)
        if (empty.rounds[i] > 0.0)
            ratios.push_back(hunt.rounds[i] / empty.rounds[i]);
    std::printf("round ratio  %8.2f (median of %zu rounds; lowest %.2f, highest %.2f)\n", Median(ratios),
                ratios.size(), ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end()),
                ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
