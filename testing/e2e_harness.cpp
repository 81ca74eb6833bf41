/*
 * Runs the game end to end for tests: Xvfb starts a private X server, BaseFolder builds a
 * temporary folder holding the executable, its data and edited start scripts, and Program spawns
 * the game there and drives it through xdotool, window captures and its log.out. In fixed-step
 * mode Program grants frames as bytes over a socket pair and waits for one answer byte per frame,
 * so every wait (Deadline, WaitForCount, RunFor) counts frames instead of wall time; otherwise
 * waits poll the wall clock. Start must come before any stepping or waiting, and Wait closes the
 * step socket before it reaps the game. The free functions at the end measure logs, screenshots
 * and WAV loudness for the tests' checks.
 */
#include "testing/e2e_harness.h"

#include "core/cp1251.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's own environment, which Environment copies and edits for each spawned child.
extern char** environ;

namespace e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The tests walk the X server's window tree while the game opens and closes
// its windows: a window listed by XQueryTree may be gone by the next request.
// Xlib's default handler ends the test program on that error; here a vanished
// window is simply not found, and any other error is reported and left to the
// test's own checks.
int OnXError(Display* d, XErrorEvent* e)
{
    // Returning 0 lets Xlib carry on; the request that hit a vanished window just fails, and
    // callers such as ClassIs and FindWindow treat that failure as "not this window".
    if (e->error_code == BadWindow || e->error_code == BadDrawable)
        return 0;
    // Zeroed so the text is terminated even if XGetErrorText writes nothing.
    char text[128] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "e2e: X error %s (request %d)\n", text, int(e->request_code));
    return 0;
}

// Runs during static initialisation, so the handler is in place before any test opens a display;
// the bool exists only to make the call happen.
const bool kXErrorsTolerated = (XSetErrorHandler(OnXError), true);

// The pointers point into the strings of `args`, so `args` must outlive the result; the trailing
// nullptr is the terminator that the spawn calls require.
std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (const std::string& a : args)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The environment of this process with some variables replaced.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    // A variable counts as overridden only when an entry starts with "NAME=", so DISPLAY does not
    // catch DISPLAYX. With the override {DISPLAY, ":5"}, "DISPLAY=:0" is dropped and "DISPLAY=:5"
    // is appended after the kept entries.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            if (entry.rfind(name + "=", 0) == 0)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        env.push_back(name + "=" + value);
    return env;
}

std::string ReadFile(const fs::path& path)
{
    // A missing or unreadable file yields an empty string, which callers treat as "no content".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls every 20 ms with WNOHANG; true only once the child is reaped and its status is filled in.
// A waitpid error returns false at once; on timeout the child is left running for the caller to
// kill and reap.
bool WaitPid(pid_t pid, std::chrono::milliseconds timeout, int* status)
{
    const auto end = Clock::now() + timeout;
    while (true) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0)
            return false;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ClassIs(Display* d, Window w, const char* cls)
{
    // XGetClassHint allocates both strings; each one is freed whether or not the class matched.
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool match = hint.res_class && std::strcmp(hint.res_class, cls) == 0;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

} // namespace

int RunCommand(const std::vector<std::string>& argv, const std::string& display)
{
    // An empty display keeps the inherited DISPLAY; otherwise the child gets the given one.
    std::vector<std::string> env =
        display.empty() ? Environment({}) : Environment({{"DISPLAY", display}});
    auto envp = Argv(env);
    auto args = Argv(argv);
    pid_t pid;
    // The p variant searches PATH, so a command such as "convert" or "xdotool" works without a
    // full path.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A command that runs past 30 s is killed and reaped. Spawn failure, timeout and death by
    // signal all come back as -1; otherwise the result is the exit status.
    if (!WaitPid(pid, std::chrono::seconds(30), &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Xvfb ------------------------------------------------------------------

Xvfb::Xvfb(int width, int height, bool glx)
{
    int fds[2];
    // The pipe carries the display number that -displayfd makes Xvfb print.
    if (pipe(fds) != 0)
        return;
    // Xvfb writes the display number it chose to the given descriptor.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes its read end; the write end has no close-on-exec, so Xvfb inherits it under
    // the number passed on its command line.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    // For example, 800 by 600 gives "800x600x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::vector<std::string> command{"Xvfb", "-displayfd", fd,    "-screen",    "0",  screen,
                                           "-nolisten", "tcp",   "-noreset", glx ? "+extension" : "-extension",
                                           "GLX"};
    auto args = Argv(command);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so the read below sees end of file if Xvfb exits without
    // writing a number.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Up to 20 s, checked every 100 ms, for a line that ends in a newline.
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
    }
    close(fds[0]);
    // "5\n" becomes "5", and the display name ":5".
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    // With no number, display_ stays empty but pid_ stays set, so the destructor still ends the
    // server.
    if (number.empty())
        return;
    display_ = ":" + number;
    // No key repeats: the server would make them from the wall time a key is
    // held, which the game's frames do not follow.
    if (Display* d = XOpenDisplay(display_.c_str())) {
        XAutoRepeatOff(d);
        XCloseDisplay(d);
    }
}

Xvfb::~Xvfb()
{
    // SIGTERM first with 5 s to exit, then SIGKILL, and the server is always reaped.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        if (!WaitPid(pid_, std::chrono::seconds(5), &status)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

// ---- Images ----------------------------------------------------------------

bool Image::Save(const fs::path& path) const
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    // A binary PPM: the header, then width*height*3 RGB bytes exactly as held in rgb.
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    out.close();
    fs::path png = path;
    png.replace_extension(".png");
    // A PNG copy with the same stem is made through ImageMagick's convert; its result is ignored,
    // so the return value only reports that the PPM could be opened.
    RunCommand({"convert", path.string(), png.string()});
    return true;
}

// ---- Base folder -----------------------------------------------------------

BaseFolder::BaseFolder(const std::string& name)
{
    std::string pattern = (fs::temp_directory_path() / ("qel-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer that std::string::data
    // gives since C++17.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // The executable is always named "qel" in the folder; copy_file throws on failure, which fails
    // the constructing test.
    fs::copy_file(QEL_EXECUTABLE, path_ / "qel");
}

BaseFolder::~BaseFolder()
{
    std::error_code ec;
    // keep_ leaves the folder on disk for inspection; removal errors are swallowed through ec,
    // since a destructor must not throw.
    if (!keep_)
        fs::remove_all(path_, ec);
}

void BaseFolder::Write(const std::string& relative, const std::string& content) const
{
    const fs::path p = path_ / relative;
    // Missing parent directories are created, and an existing file is overwritten.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string BaseFolder::Read(const std::string& relative) const { return ReadFile(path_ / relative); }

bool BaseFolder::Exists(const std::string& relative) const { return fs::exists(path_ / relative); }

void BaseFolder::CopySampleData() const
{
    const fs::path staged = fs::path(QEL_EXECUTABLE).parent_path();
    for (const auto& entry : fs::directory_iterator(staged)) {
        const std::string name = entry.path().filename().string();
        // Skips the executable (already copied) and the files the game itself writes, so each test
        // starts without a previous run's log, config or lock.
        if (name == "qel" || name == "log.out" || name == "qel.cfg" || name == "qel.lock")
            continue;
        fs::copy(entry.path(), path_ / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // When the staging folder holds no qel.cfg, the source tree's data/qel.cfg is used.
    if (!fs::exists(path_ / "qel.cfg") && fs::exists(fs::path(QEL_SOURCE_DIR_E2E) / "data" / "qel.cfg"))
        fs::copy_file(fs::path(QEL_SOURCE_DIR_E2E) / "data" / "qel.cfg", path_ / "qel.cfg");
}

void BaseFolder::InstallProfileFixture(const std::string& profile) const
{
    const fs::path to = path_ / "saves" / profile;
    // The fixture tree is copied recursively into saves/<profile>, replacing any files already
    // there.
    fs::create_directories(to);
    fs::copy(fs::path(QEL_SOURCE_DIR_E2E) / "testing" / "fixtures" / "profile", to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

namespace {

// The first scene's script: the profile fixture's profile and tribe 2, then,
// a moment later, `start` (or, back on the map, a line of the log).
std::string StartScript(const std::string& start)
{
    // `start` is spliced into ON_TIME's body just before its closing brace, so it must be complete
    // statements ending in newlines, as the two callers pass. When the active state is already 1
    // the function logs and returns before `start` runs.
    return "#include duravo\n"
           "void ON_CREATE()\n{\n"
           "    gamestate.SetCurrentProfile(\"Default\");\n"
           "    gamestate.SetPlayableBrood(2);\n"
           "    self->CreateTimer(300, 1);\n}\n"
           "void ON_TIME(int id)\n{\n"
           "    if (gamestate.GetActiveState() == 1) {\n"
           "        WriteLog(\"battle_start: back on the map\");\n"
           "        return;\n"
           "    }\n" +
           start +
           "}\n"
           "export ON_CREATE;\n"
           "export ON_TIME;\n";
}

} // namespace

// The first scene runs `script` (scripts\battle_start.scv) with the profile
// fixture installed, and the level file's lesson window is taken out.
void BaseFolder::StartWith(const std::string& script, const std::string& levelFile) const
{
    // The scene file is rebuilt from start_profiles.xml with the first "profile_menu.scv" (16
    // characters) renamed; if that name is missing, find returns npos and replace throws
    // std::out_of_range.
    InstallProfileFixture("Default");
    Write("scripts/battle_start.scv", script);
    std::string start = Read("start_profiles.xml");
    start.replace(start.find("profile_menu.scv"), 16, "battle_start.scv");
    Write("Start.XML", start);
    std::string level = Read(levelFile);
    const std::string window = "name=\"tutorial_obj\"";
    // Only the first window with that name is renamed; a level without it is written back
    // unchanged.
    if (const size_t at = level.find(window); at != std::string::npos)
        level.replace(at, window.size(), "name=\"no_lessons\"");
    Write(levelFile, level);
}

void BaseFolder::StartAtFirstBattle() const
{
    // The log line is written before NewGame so a test can wait for it.
    StartWith(StartScript("    WriteLog(\"battle_start: new game\");\n"
                          "    gamestate.NewGame();\n"),
              "level_10_cave.xml");
}

void BaseFolder::StartAtBattleOnLevel(int level, const std::string& levelFile, int x, int y) const
{
    // For example, level 3 at (10, 20) adds "gamestate.StartArena(3, 10, 20, 2);" to the script.
    StartWith(StartScript("    WriteLog(\"battle_start: arena\");\n"
                          "    gamestate.ClearState();\n"
                          "    gamestate.StartArena(" +
                          std::to_string(level) + ", " + std::to_string(x) + ", " + std::to_string(y) + ", 2);\n"),
              levelFile);
}

// ---- Program ---------------------------------------------------------------

// The harness's end of a program's output pipe, read by a thread of its own
// into a text the test looks at.
struct Program::OutputReader {
    // The thread is started in the constructor and reads fd_ from then on; the reader owns the
    // descriptor from here.
    explicit OutputReader(int fd) : fd_(fd), thread_([this] { Read(); }) {}
    ~OutputReader()
    {
        // Read checks stop_ at least every 50 ms, and the descriptor is closed only after join, so
        // the thread never reads a closed descriptor.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string Text() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }

private:
    void Read()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll timeout is what lets stop_ end the loop even when the program writes
            // nothing.
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 means every copy of the write end, the child's and any of its
            // descendants', is closed.
            if (n <= 0)
                return; // every writer has gone
            // Text() copies under the same mutex, so a test never sees a half-appended buffer.
            std::lock_guard<std::mutex> guard(mutex_);
            text_.append(buffer, size_t(n));
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string text_;
    std::thread thread_; // last: it reads the members above
};

// Start looks at this flag, so it must be set before Start to take effect.
void Program::PipeOutput() { pipeOutput_ = true; }

// Empty when output goes to stderr.txt or after CloseOutput.
std::string Program::Output() const { return output_ ? output_->Text() : std::string(); }

// Destroying the reader joins its thread and closes the read end.
void Program::CloseOutput() { output_.reset(); }

Program::Program(const BaseFolder& base, const Xvfb& x, bool fixedStep)
    : base_(base), x_(x), fixedStep_(fixedStep && !std::getenv("QEL_E2E_REAL_CLOCK"))
{
}

Program::~Program()
{
    // A program still running when the harness ends is killed and reaped so no child outlives the
    // test.
    if (pid_ > 0 && exitCode_ < 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    ReleaseStep();
    if (display_)
        XCloseDisplay(display_);
}

// Safe to call repeatedly; step_ is -1 whenever no socket is open.
void Program::ReleaseStep()
{
    if (step_ >= 0)
        close(step_);
    step_ = -1;
}

bool Program::Start(const std::vector<std::string>& args)
{
    if (fixedStep_) {
        // The program writes "qel.cfg" back at its end without the step (a
        // setting of the running game only): it goes in at every start.
        std::string config = base_.Read("qel.cfg");
        // The setting is added only when no "n_fixedstep " line exists, with a newline first if
        // the file's last line lacks one.
        if (config.find("n_fixedstep ") == std::string::npos) {
            if (!config.empty() && config.back() != '\n')
                config += '\n';
            base_.Write("qel.cfg", config + "n_fixedstep " + std::to_string(kFrameStepMs) + "\n");
        }
    }
    // The child's argv[0] is the copied executable's full path, followed by the test's arguments.
    std::vector<std::string> argv{base_.executable().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> vars{{"DISPLAY", x_.display()}, {"QEL_UNATTENDED", "1"}};
    // The step socket: the game's end becomes its descriptor kGameEnd.
    constexpr int kGameEnd = 3;
    // A new run starts with no socket and zero granted and answered frames, so counts from an
    // earlier run cannot satisfy this run's waits.
    ReleaseStep();
    framesGranted_ = framesDone_ = 0;
    int game = -1;
    if (fixedStep_) {
        int ends[2];
        // Both ends are close-on-exec; only the dup2 action below gives the child a copy, since a
        // dup2'd descriptor does not keep that flag.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        step_ = ends[0];
        game = ends[1];
        if (game == kGameEnd) { // dup2 onto itself would keep close-on-exec
            // F_DUPFD_CLOEXEC takes the lowest free number from 4 up, so the dup2 onto 3 is a real
            // copy.
            game = fcntl(ends[1], F_DUPFD_CLOEXEC, kGameEnd + 1);
            close(ends[1]);
        }
        vars.emplace_back("QEL_E2E_STEP_FD", std::to_string(kGameEnd));
    }
    auto env = Environment(vars);
    auto envp = Argv(env);
    auto cargs = Argv(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (game >= 0)
        posix_spawn_file_actions_adddup2(&actions, game, kGameEnd);
    const std::string errPath = (base_.path() / "stderr.txt").string();
    // The game never waits on the test's own standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // An earlier run's reader is dropped before a new pipe is made.
    output_.reset();
    int output[2] = {-1, -1};
    if (pipeOutput_) {
        // Both pipe ends are close-on-exec; the dup2 actions give the child plain copies on 1 and
        // 2.
        if (pipe2(output, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            if (game >= 0)
                close(game);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    } else {
        // Opened for append, so stderr.txt keeps every run's output and Stderr returns all of it.
        posix_spawn_file_actions_addopen(&actions, 1, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    // The child starts in the base folder, so relative names such as log.out and qel.cfg resolve
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, base_.path().c_str());
    const int r = posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the game end closed, the game's exit leaves the step socket at end
    // of file, which Step reads as "the program ended".
    if (game >= 0)
        close(game);
    if (pipeOutput_) {
        // Without this close the reader would never see end of file, as the parent would still
        // hold a writer.
        close(output[1]);
        output_ = std::make_unique<OutputReader>(output[0]);
    }
    // exitCode_ < 0 marks the program as running for Running, Signal, Wait and the destructor.
    exitCode_ = -1;
    return r == 0;
}

bool Program::Running()
{
    if (pid_ <= 0 || exitCode_ >= 0)
        return false;
    int status;
    // WNOHANG: a running child gives 0 and counts as running; once reaped, the status is recorded
    // and later calls return false without another waitpid.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        Ended(status);
        return false;
    }
    return true;
}

void Program::Ended(int status)
{
    // Death by a signal follows the shell's convention: SIGKILL (9) becomes 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!WIFSIGNALED(status))
        return;
    // A crash or a sanitizer's abort: its report is in the program's stderr,
    // which a test prints only where it asks for it. The last lines go to
    // the test's own output so a failed run in CI tells why.
    const int sig = WTERMSIG(status);
    // Only crash-like signals print a report; SIGTERM or SIGKILL from the harness stays quiet.
    if (sig != SIGABRT && sig != SIGSEGV && sig != SIGBUS && sig != SIGFPE && sig != SIGILL)
        return;
    const std::string err = Stderr();
    size_t from = err.size();
    // Walks back over up to 60 newlines. For "a\nb\n" it stops at index 3, then at 1, then finds
    // none and starts at 0, so the whole text is printed; a longer stderr gives about its last 60
    // lines.
    for (int lines = 0; lines < 60 && from > 0; ++lines) {
        const size_t newline = err.rfind('\n', from - 1);
        from = newline == std::string::npos ? 0 : newline;
    }
    std::fprintf(stderr, "e2e: the program ended by signal %d; the end of its stderr:\n%s\n", sig,
                 err.substr(from).c_str());
}

std::string Program::Log() const { return ReadFile(base_.path() / "log.out"); }

// 0 when the log does not exist yet.
size_t Program::LogSize() const
{
    std::error_code ec;
    const auto size = fs::file_size(base_.path() / "log.out", ec);
    return ec ? 0 : size_t(size);
}

std::string Program::LogFrom(size_t offset) const
{
    // Returns the log from `offset` to its end; empty when the file is missing or already read up
    // to there.
    std::ifstream in(base_.path() / "log.out", std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (std::streamoff(offset) >= size)
        return {};
    in.seekg(std::streamoff(offset));
    std::string text(size_t(size - std::streamoff(offset)), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // The text is trimmed to what was actually read.
    text.resize(size_t(in.gcount()));
    return text;
}

std::string Program::Stderr() const { return ReadFile(base_.path() / "stderr.txt"); }

bool Program::WaitForLog(const std::string& text, std::chrono::milliseconds timeout)
{
    // Passes if the text appears anywhere in the log, including before this call.
    return WaitForCount(text, 1, timeout);
}

bool Program::WaitForCount(const std::string& what, size_t n, std::chrono::milliseconds timeout)
{
    // The log is read on from where the last look ended (a battle's log
    // grows long, and the game is looked at after every frame).
    size_t counted = 0, scanned = 0;
    const auto found = [&] {
        const size_t size = LogSize();
        // A log smaller than what was already read belongs to a new run, so counting starts again
        // from the top.
        if (size < scanned)
            counted = scanned = 0; // a new run of the program began the log again
        const std::string text = LogFrom(scanned);
        size_t at = 0;
        // Matches do not overlap ("aaaa" holds two "aa"), and an empty `what` never counts.
        for (size_t p = text.find(what); !what.empty() && p != std::string::npos;
             p = text.find(what, p + what.size())) {
            ++counted;
            at = p + what.size();
        }
        // What is left unmatched may begin a match the next lines finish.
        const size_t tail = text.size() >= what.size() ? text.size() - what.size() + 1 : 0;
        scanned += std::max(at, tail);
        return counted >= n;
    };
    if (!fixedStep_)
        return WaitUntil(found, timeout);
    // Rounds up: a timeout one millisecond over three frame steps allows four frames.
    const long limit = (long(timeout.count()) + kFrameStepMs - 1) / kFrameStepMs;
    for (long frames = 0;; ++frames) {
        if (found())
            return true;
        // One frame per look; when the frame budget runs out or a step fails (game ended or
        // stalled), one final look decides.
        if (frames >= limit || !Step(1))
            return found();
    }
}

bool Program::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Deadline.Passed either sleeps up to 50 ms or steps the game, so this loop never spins
    // freely.
    Deadline deadline(*this, timeout);
    while (true) {
        if (done())
            return true;
        // A finished program can still have logged what was awaited, so the result is one last
        // look.
        if (!Running())
            return done();
        if (deadline.Passed())
            return done();
    }
}

bool Program::RunFor(std::chrono::milliseconds span)
{
    // The span is rounded up to whole frames; the result is true only if every frame ran and the
    // game is still alive.
    if (fixedStep_)
        return Step(int((span.count() + kFrameStepMs - 1) / kFrameStepMs)) && Running();
    Deadline deadline(*this, span);
    // On the wall clock, true only if the program is still running when the span ends.
    while (Running()) {
        if (deadline.Passed())
            return Running();
    }
    return false;
}

bool Program::Step(int frames)
{
    // Fails without a socket (real-clock mode or not started) or once the program has ended.
    if (step_ < 0 || !Running())
        return false;
    // A round trip to the X server on the harness's own connection before any frame is granted.
    SyncInput();
    for (int left = frames; left > 0;) {
        char grants[256];
        // Grants go out in chunks of up to 256 bytes, one byte per frame; send may take fewer, so
        // only the bytes sent are counted. MSG_NOSIGNAL turns a closed peer into an error instead
        // of SIGPIPE.
        const int n = std::min(left, int(sizeof grants));
        std::memset(grants, 1, size_t(n));
        const ssize_t sent = send(step_, grants, size_t(n), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return false;
        }
        left -= int(sent);
        framesGranted_ += sent;
    }
    // The game answers every frame it ran with a byte.
    auto progress = Clock::now();
    // framesDone_ and framesGranted_ run across calls; each read asks for no more answers than are
    // outstanding, so it never reads ahead into a later call's frames.
    while (framesDone_ < framesGranted_) {
        pollfd p{step_, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r > 0) {
            char done[256];
            const ssize_t n = read(step_, done, size_t(std::min<long>(framesGranted_ - framesDone_, sizeof done)));
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false; // the program ended
            }
            framesDone_ += n;
            progress = Clock::now();
        } else if (!Running() || Clock::now() - progress >= kStallLimit) {
            return false;
        }
    }
    return true;
}

void Program::SyncInput()
{
    // The connection is opened lazily once and kept until the destructor.
    if (!display_)
        display_ = XOpenDisplay(x_.display().c_str());
    if (display_)
        XSync(display_, False);
}

long Program::FrameClock() const
{
    // The last frame line is among the log's last lines: a frame logs little
    // beside it. Only the log's tail is read (a battle's log grows long).
    std::ifstream in(base_.path() / "log.out", std::ios::binary);
    if (!in)
        return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // At most the last 64 KiB of the log is read.
    const std::streamoff from = std::max<std::streamoff>(0, size - 65536);
    in.seekg(from);
    std::string tail(size_t(size - from), '\0');
    in.read(tail.data(), std::streamsize(tail.size()));
    const std::string mark = ": frame clock ";
    const size_t at = tail.rfind(mark);
    if (at == std::string::npos)
        return from > 0 ? FrameClockOfWholeLog() : -1;
    // The number right after the mark is parsed: "...: frame clock 1234" gives 1234.
    return std::strtol(tail.c_str() + at + mark.size(), nullptr, 10);
}

long Program::FrameClockOfWholeLog() const
{
    const std::string log = Log();
    const std::string mark = ": frame clock ";
    const size_t at = log.rfind(mark);
    // Same search over the whole log, for a tail with no frame line.
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + mark.size(), nullptr, 10);
}

// ---- Deadline --------------------------------------------------------------

Deadline::Deadline(Program& program, std::chrono::milliseconds limit)
    : program_(program), limit_(long(limit.count())), start_(program.Frames()), end_(Clock::now() + limit)
{
}

bool Deadline::Passed()
{
    if (!program_.FixedStep()) {
        // The game runs by itself: a look every 50 ms.
        const auto now = Clock::now();
        if (now >= end_)
            return true;
        // Sleeps for 50 ms or the time left, whichever is shorter, so the deadline is not
        // overslept.
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), end_ - now));
        return false;
    }
    // Frames run in chunks of kFramesPerLine, so the limit can be passed by less than one chunk.
    if ((program_.Frames() - start_) * kFrameStepMs >= limit_)
        return true;
    // A failed step (game ended or stalled) counts as the deadline having passed.
    return !program_.Step(kFramesPerLine);
}

// ---- Game ------------------------------------------------------------------

Game::Game(const std::string& name, GameOptions options)
    : x(options.width, options.height, options.glx), base(name), qel(base, x, options.fixedStep)
{
}

int Game::Stop(std::chrono::milliseconds timeout)
{
    // SIGTERM, then Wait's timeout and its SIGKILL if the game does not exit.
    qel.Signal(SIGTERM);
    return qel.Wait(timeout);
}

unsigned long Program::FindWindow(std::chrono::milliseconds timeout)
{
    // A connection of its own, closed before returning, separate from the one Step uses.
    Display* d = XOpenDisplay(x_.display().c_str());
    if (!d)
        return 0;
    Window found = 0;
    const auto end = Clock::now() + timeout;
    // Polls the root's direct children every 50 ms for a viewable window of class "OpenGL"; 0
    // means none within the timeout or no display.
    while (!found && Clock::now() < end) {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attrs;
                if (ClassIs(d, children[i], "OpenGL") && XGetWindowAttributes(d, children[i], &attrs) &&
                    attrs.map_state == IsViewable)
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    return found;
}

Image CaptureWindow(Display* d, unsigned long window)
{
    Image image;
    XWindowAttributes attrs;
    // An unreadable window gives a default-constructed Image.
    if (!XGetWindowAttributes(d, window, &attrs))
        return image;
    XImage* xi = XGetImage(d, window, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    if (!xi)
        return image;
    // The harness's X servers are 24-bit screens: four bytes a pixel, blue
    // first.
    if (xi->bits_per_pixel != 32 || xi->byte_order != LSBFirst || xi->red_mask != 0xff0000 ||
        xi->green_mask != 0xff00 || xi->blue_mask != 0xff) {
        XDestroyImage(xi);
        return image;
    }
    image.width = attrs.width;
    image.height = attrs.height;
    // The copy is packed at three bytes a pixel with no row padding.
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    for (int y = 0; y < image.height; ++y) {
        // bytes_per_line can exceed width*4, so each row starts from its own offset.
        const auto* row = reinterpret_cast<const uint8_t*>(xi->data) + size_t(y) * size_t(xi->bytes_per_line);
        uint8_t* out = &image.rgb[size_t(y) * size_t(image.width) * 3];
        for (int x = 0; x < image.width; ++x, row += 4, out += 3) {
            // Each source pixel is blue, green, red, then an unused byte; it becomes red, green,
            // blue.
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
    }
    XDestroyImage(xi);
    return image;
}

Image Program::Capture()
{
    Image image;
    // FindWindow closes its own connection, so a second one is opened for the capture.
    const unsigned long window = FindWindow(std::chrono::seconds(5));
    Display* d = XOpenDisplay(x_.display().c_str());
    if (!d || !window) {
        if (d)
            XCloseDisplay(d);
        return image;
    }
    image = CaptureWindow(d, window);
    XCloseDisplay(d);
    return image;
}

bool Program::Xdotool(const std::vector<std::string>& args)
{
    // True only when xdotool exits with status 0 within RunCommand's 30 s.
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, x_.display()) == 0;
}

bool Program::Keys(const std::vector<std::string>& keys)
{
    // 30 ms between keys.
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdotool(args);
}

bool Program::Type(const std::string& text) { return Xdotool({"type", "--delay", "30", text}); }

bool Program::MoveMouse(int x, int y)
{
    // The pointer's position is kept for SpacePress's double-click check.
    pointerX_ = x;
    pointerY_ = y;
    return Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

bool Program::Click(int button)
{
    // The press is recorded before the event is sent, at the pointer's current position.
    PressSent();
    return Xdotool({"click", std::to_string(button)});
}

bool Program::MouseDown(int button)
{
    PressSent();
    return Xdotool({"mousedown", std::to_string(button)});
}

bool Program::MouseUp(int button) { return Xdotool({"mouseup", std::to_string(button)}); }

bool Program::NextFrames() { return RunFor(std::chrono::milliseconds(kFramesPerLine * kFrameStepMs)); }

bool Program::HoldKey(const std::string& key, std::chrono::milliseconds hold)
{
    if (!Xdotool({"keydown", key}))
        return false;
    if (fixedStep_)
        RunFor(std::max(hold, std::chrono::milliseconds(kFramesPerLine * kFrameStepMs)));
    else
        std::this_thread::sleep_for(hold);
    return Xdotool({"keyup", key});
}

void Program::PressSent()
{
    // pressUnread_ stays set until PressRead marks that the game has run frames after the press.
    pressX_ = pointerX_;
    pressY_ = pointerY_;
    pressUnread_ = true;
}

void Program::PressRead()
{
    pressRead_ = Clock::now();
    pressUnread_ = false;
}

void Program::SpacePress()
{
    // A press far enough away, in either axis, from the last one cannot pair with it, so no wait
    // is needed.
    if (std::abs(pointerX_ - pressX_) > kDoubleClickRadius || std::abs(pointerY_ - pressY_) > kDoubleClickRadius)
        return;
    // The last press was read by the game before the frame line that
    // followed it; a press sent the double-click time after that line is
    // read later still (a pause on the wall clock, which is the clock the
    // window system counts this on).
    if (pressUnread_) {
        // Runs frames so the last press is read, and stamps the time it was read.
        NextFrames();
        PressRead();
    }
    // Sleeps until the double-click time, plus 100 ms of margin, has passed since the last press
    // was read.
    std::this_thread::sleep_until(pressRead_ + kDoubleClickTime + std::chrono::milliseconds(100));
}

bool Program::HoldKeyUntil(const std::string& key, const std::string& what, size_t n,
                           std::chrono::milliseconds timeout)
{
    if (!Xdotool({"keydown", key}))
        return false;
    // The key stays held while the log is watched; keyup is sent either way, and the result is
    // only whether the text was seen.
    const bool seen = WaitForCount(what, n, timeout);
    Xdotool({"keyup", key});
    return seen;
}

bool Program::ClickAt(int x, int y, int button)
{
    // Each result is combined with `&& ok` after the call, so every step runs even after an
    // earlier one failed.
    bool ok = MoveMouse(x, y);
    NextFrames();
    // SpacePress comes before the press so it is not taken as the second half of a double click.
    SpacePress();
    ok = MouseDown(button) && ok;
    NextFrames();
    // The frames just run have read the press, so the double-click timing starts from here.
    PressRead();
    ok = MouseUp(button) && ok;
    NextFrames();
    return ok;
}

bool Program::DoubleClickAt(int x, int y, int button)
{
    bool ok = MoveMouse(x, y);
    NextFrames();
    SpacePress();
    // One command line: the four events follow each other at once, with no
    // pause of xdotool's own between them.
    const std::string b = std::to_string(button);
    PressSent();
    // The result is folded in after the call, so a failed move does not skip the clicks.
    ok = Xdotool({"mousedown", b, "mouseup", b, "mousedown", b, "mouseup", b}) && ok;
    NextFrames();
    PressRead();
    return ok;
}

bool Program::Console(const std::vector<std::string>& lines)
{
    // The grave key toggles the console; RunFor gives it kConsoleSlide to slide fully open.
    bool ok = Keys({"grave"});
    RunFor(kConsoleSlide);
    for (const std::string& line : lines) {
        ok = Type(line) && Keys({"Return"}) && ok;
        // After a "map " line the console is left open and the remaining lines are not typed.
        if (line.rfind("map ", 0) == 0)
            return ok; // the overlay goes by itself
    }
    // The same key closes the console, with the same slide time.
    ok = Keys({"grave"}) && ok;
    RunFor(kConsoleSlide);
    return ok;
}

void Program::Signal(int sig)
{
    // A program that never started or has already ended is not signalled.
    if (pid_ > 0 && exitCode_ < 0)
        kill(pid_, sig);
}

int Program::Wait(std::chrono::milliseconds timeout)
{
    if (exitCode_ >= 0)
        return exitCode_;
    if (pid_ <= 0)
        return -1;
    // Closing the harness's step end first means the game's end of the socket reads end of file
    // instead of waiting for a grant.
    ReleaseStep();
    int status = 0;
    if (!WaitPid(pid_, timeout, &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        // The exit code records the kill, but this call reports the timeout as -1.
        exitCode_ = 128 + SIGKILL;
        return -1;
    }
    Ended(status);
    return exitCode_;
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars)
{
    for (const auto& [name, value] : vars) {
        // Each variable is overwritten in this process, so every child spawned later inherits it.
        setenv(name, value.c_str(), 1);
        names_.push_back(name);
    }
}

ScopedEnv::~ScopedEnv()
{
    // The destructor unsets each name, whatever value it had before the constructor.
    for (const char* n : names_)
        unsetenv(n);
}

std::vector<int> WaveLoudness(const std::filesystem::path& wav)
{
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> steps;
    size_t data = 0;
    // Chunks are walked from offset 12, past the RIFF header and the WAVE tag; each has an 8-byte
    // header whose size is copied in host byte order, until the "data" chunk is found.
    for (size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            data = i + 8;
            break;
        }
        i += 8 + size;
    }
    // A file with no data chunk (or no file) gives no steps.
    if (data == 0)
        return steps;
    // Reads 4-byte frames of two 16-bit samples; 4410 frames is 100 ms at 44100 Hz. One second of
    // such audio (176400 bytes) gives 10 steps, and a trailing partial step is dropped.
    const size_t frame = 4, step = 4410;
    for (size_t at = data; at + step * frame <= bytes.size(); at += step * frame) {
        int peak = 0;
        // The peak is the largest absolute sample of either channel across the step.
        for (size_t k = 0; k < step * 2; ++k) {
            int16_t v;
            std::memcpy(&v, &bytes[at + k * 2], 2);
            peak = std::max(peak, std::abs(int(v)));
        }
        steps.push_back(peak);
    }
    return steps;
}

size_t Count(const std::string& text, const std::string& what)
{
    // An empty pattern counts as zero matches instead of looping forever.
    if (what.empty())
        return 0;
    size_t n = 0;
    // Non-overlapping: "aaaa" holds "aa" twice.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

std::string RecentLines(const std::string& log, size_t n)
{
    std::vector<std::string> kept;
    size_t end = log.size();
    // Walks back line by line, keeping up to n non-empty lines without ":Frame "; the trailing
    // newline's empty line is skipped.
    while (end > 0 && kept.size() < n) {
        const size_t start = log.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = log.substr(from, end - from);
        if (line.find(":Frame ") == std::string::npos && !line.empty())
            kept.push_back(line);
        if (start == std::string::npos)
            break;
        end = start;
    }
    std::string out = "the log's last lines but frames:\n";
    // Kept lines were collected newest first, so they are emitted in reverse to restore log order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        out += *it + "\n";
    return out;
}

int CountColour(const Image& img, int r, int g, int b, int tolerance, int x0, int y0, int x1, int y1)
{
    int n = 0;
    // The box is half-open, [x0, x1) by [y0, y1), clamped to the image.
    for (int y = std::max(0, y0); y < std::min(y1, img.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
            const uint8_t* p = img.At(x, y);
            // A pixel counts only when every channel is within the tolerance: with tolerance 10
            // and red 200, a red of 205 or 195 passes.
            n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return n;
}

double MeanBrightness(const Image& img, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    // Each pixel's brightness is the sum of its three channels, from 0 to 765.
    for (int y = y0; y < std::min(y1, img.height); ++y)
        for (int x = x0; x < std::min(x1, img.width); ++x, ++n) {
            const uint8_t* p = img.At(x, y);
            sum += p[0] + p[1] + p[2];
        }
    return n ? sum / n : 0;
}

double ShotDifference(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    // Images of different sizes, or empty ones, compare as 0.
    if (a.width != b.width || a.height != b.height || a.width <= 0)
        return 0;
    x1 = std::min(x1, a.width);
    y1 = std::min(y1, a.height);
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    // The mean per pixel of the summed channel differences, from 0 to 765.
    return n ? sum / n : 0;
}

double WholeShotDifference(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.width <= 0)
        return 0;
    double sum = 0;
    // Samples every second pixel in each direction: a 4 by 4 pair gives 4 samples, and the divisor
    // is 16/4 = 4.
    for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    return sum / (a.width * a.height / 4.0);
}

std::vector<std::string> MissingNameLines(const std::string& log)
{
    // A line counts as reporting a missing name when it contains any of these marks.
    const std::string marks[] = {"not found", Ru("не найден"), "not available yet", Ru("Не могу"), "Failed",
                                 "no pool object"};
    const std::string cover = Ru("Убежище не найдено");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // Lines containing this text are skipped even if they also contain a mark.
        if (line.find(cover) != std::string::npos)
            continue;
        for (const std::string& m : marks)
            if (line.find(m) != std::string::npos) {
                lines.push_back(line);
                // Stops at the first matching mark, so a line is listed once however many marks it
                // holds.
                break;
            }
    }
    return lines;
}

} // namespace e2e
