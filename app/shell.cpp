#include "app/shell.h"

#include "app/frame_gate.h"
#include "app/settings.h"
#include "core/clock.h"
#include "core/config_file.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/log_limit.h"
#include "core/maths.h"
#include "core/path_resolve.h"
#include "core/random.h"
#include "core/regular_file.h"
#include "core/vfs.h"
#include "duravo/elements/elements.h"
#include "duravo/elements/sound_emitter.h"
#include "duravo/mouse_pointer.h"
#include "duravo/rt_box.h"
#include "duravo/scene.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/vcpu.h"
#include "duravo/sound_scene.h"
#include "game/path/path_grids.h"
#include "platform/input.h"
#include "platform/window_sync.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"
#include "render/startup_message.h"
#include "sound/sound_system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

uint8_t g_Active = 0;
HWND g_hWnd = nullptr;
HDC g_hDC = nullptr;
RECT g_WindowRect;
float g_SavedGameSpeed = 1.0f;
float g_SavedVolume = 1.0f;

const char* const kWindowTitle = "Qel";
const char* const kWindowClass = "OpenGL";

namespace {

// Set when this process found another copy of the game running.
bool g_AnotherCopyRuns = false;
// Set when the base folder could not serve the game: it is not written back.
bool g_BaseFolderFailed = false;

// The scene the message loop loads first: a base folder without it holds no
// game.
const char* const kStartScene = "Start.XML";

CZConsoleVar* Var(const char* name) { return g_Console.FindVar(name); }

float VarValue(const char* name)
{
    const CZConsoleVar* v = Var(name);
    return v ? v->value : 0.0f;
}

void SetVarValue(const char* name, float value)
{
    if (CZConsoleVar* v = Var(name)) {
        v->value = value;
        v->modified = true;
    }
}

// The camera starts looking along the world's X axis from 200 units back.
void InitCamera()
{
    CZCamera& camera = g_Renderer.camera;
    camera.Reset();
    mat4_t view;
    std::memcpy(view.m, camera.matrix, sizeof view.m);
    view.Mat4RotateAxisAngle(90.0f, 0, 1, 0);
    view.Mat4RotateAxisAngle(-90.0f, 1, 0, 0);
    const vec3_t back(200.0f * view.m[2], 200.0f * view.m[6], 200.0f * view.m[10]);
    view.Mat4TranslateNeg(back);
    std::memcpy(camera.matrix, view.m, sizeof view.m);
}

// Rounds of the message loop, for the shutdown watchdog.
std::atomic<uint64_t> g_LoopRounds{0};
// Set once the orderly shutdown is done: what is left is the return from
// main (static destructors, the sanitizers' leak check), which the watchdog
// must not cut short however slowly a loaded machine runs it.
std::atomic<bool> g_ShutdownDone{false};

// A termination request is answered by the message loop (WM_CLOSE, then the
// orderly shutdown). When the loop does not come round for kStuckLoopMs after
// the request (a frame that never ends: a driver that spins, a script that
// never returns), or the process still lives kShutdownMs after it, the
// watchdog writes the settings from their ready copy and ends the process
// with 128 + the signal number, as a second signal would.
constexpr uint32_t kStuckLoopMs = 15000;
constexpr uint32_t kShutdownMs = 60000;

void WatchShutdown()
{
    using namespace std::chrono;
    bool requested = false;
    uint64_t rounds = 0;
    steady_clock::time_point since, roundSeen;
    for (;;) {
        std::this_thread::sleep_for(milliseconds(200));
        if (g_ShutdownDone.load())
            return;
        int signal = 0;
        if (TerminationSignalsReceived(&signal) == 0)
            continue;
        const steady_clock::time_point now = steady_clock::now();
        const uint64_t current = g_LoopRounds.load();
        if (!requested) {
            requested = true;
            since = roundSeen = now;
            rounds = current;
            continue;
        }
        if (current != rounds) {
            rounds = current;
            roundSeen = now;
        }
        const bool stuck = now - roundSeen > milliseconds(kStuckLoopMs) && rounds != ~uint64_t(0);
        if (stuck || now - since > milliseconds(kShutdownMs)) {
            static const char kStuck[] = "qel: the program did not answer the termination request; ending it\n";
            [[maybe_unused]] const ssize_t n = write(2, kStuck, sizeof kStuck - 1);
            WriteConfigSnapshotFromSignal();
            _exit(128 + signal);
        }
    }
}

} // namespace

void CountMessageLoopRound() { g_LoopRounds.fetch_add(1); }

void StartShutdownWatchdog()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    std::thread(WatchShutdown).detach();
}

namespace {

void RunMessageLoop()
{
    // Under a driver that hands out frames (see FrameGate) a frame runs only
    // when granted; the loop still comes round while it waits.
    FrameGate gate = FrameGate::FromEnvironment(SyncWithWindowServer);
    bool done = false;
    bool started = false;
    MSG msg;
    while (!done) {
        CountMessageLoopRound();
        if (!PeekMessage(&msg)) {
            bool ran = false;
            if (!g_Active) {
                Sleep(10); // nothing to draw while inactive: do not spin
            } else if (gate.Ready()) {
                RunFrame();
                gate.Done();
                ran = true;
            }
            if (!started && (ran || !g_Active)) {
                // The first idle pass loads the start scene whether or not the
                // window is active, after that pass's frame.
                started = true;
                SceneLoadLevel(kStartScene);
            }
        } else if (msg.message == WM_QUIT) {
            WriteLogClosing("Shutdown: deleting scene objects");
            SceneDelete(65535);
            done = true;
            // The loop is over: from here only the whole shutdown's time
            // limit holds.
            g_LoopRounds.store(~uint64_t(0));
        } else {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

} // namespace

void RunFrame()
{
    const int width = g_WindowRect.right - g_WindowRect.left;
    const int height = g_WindowRect.bottom - g_WindowRect.top;
    g_GL.glViewport(g_WindowRect.left, g_WindowRect.top, width, height);
    g_Renderer.windowWidth = width;
    g_Renderer.windowHeight = height;
    UpdateMousePointer();
    SceneTick();
    if (g_FrameCounter > 5)
        SwapBuffers(g_hDC);
}

bool CreateGLWindow(const char* title, int width, int height)
{
    // With a fixed frame step every run also draws the same random numbers.
    EngineRandSeed(VarValue("n_fixedstep") >= 1.0f ? 1u : timeGetTime());
    if (!RegisterWindowClass(kWindowClass, MainWndProc)) {
        MessageBox(nullptr, "Failed To Register The Window Class.", "ERROR", MB_ICONEXCLAMATION);
        return false;
    }
    ShowCursor(false);
    g_hWnd = CreateAppWindow(kWindowClass, title, width, height);
    if (!g_hWnd) {
        KillGLWindow();
        MessageBox(nullptr, "Window Creation Error.", "ERROR", MB_ICONEXCLAMATION);
        return false;
    }
    g_WindowRect = RECT{0, 0, width, height};
    g_MousePointer.extent = g_WindowRect;
    g_MousePointer.window = g_hWnd;

    g_hDC = GetDC(g_hWnd);
    if (!g_hDC) {
        KillGLWindow();
        MessageBox(nullptr, "Can't Create A GL Device Context.", "ERROR", MB_ICONEXCLAMATION);
        return false;
    }
    ShowWindow(g_hWnd, SW_SHOW);
    SetForegroundWindow(g_hWnd);
    SetFocus(g_hWnd);

    if (!InitRenderer(&g_Renderer, g_hDC, g_WindowRect))
        return false;
    g_GL.glViewport(g_WindowRect.left, g_WindowRect.top, g_WindowRect.right - g_WindowRect.left,
                    g_WindowRect.bottom - g_WindowRect.top);
    ShowCursor(false);
    return true;
}

void KillGLWindow()
{
    if (g_hDC) {
        ShutdownRenderer(&g_Renderer, g_hDC);
        WriteLogClosing("Shutdown: renderer released");
    }
    if (g_hDC && !ReleaseDC(g_hWnd, g_hDC))
        MessageBox(nullptr, "Release Device Context Failed.", "SHUTDOWN ERROR", MB_ICONINFORMATION);
    g_hDC = nullptr;
    if (g_hWnd && !DestroyWindow(g_hWnd)) {
        MessageBox(nullptr, "Could Not Release hWnd.", "SHUTDOWN ERROR", MB_ICONINFORMATION);
    }
    if (g_hWnd)
        WriteLogClosing("Shutdown: window destroyed");
    g_hWnd = nullptr;
    if (!UnregisterWindowClass(kWindowClass)) {
        // Also reached when the class was never registered: the classic code
        // reports it the same way.
        MessageBox(nullptr, "Could Not Unregister Class.", "SHUTDOWN ERROR", MB_ICONINFORMATION);
    }
}

void MuteSoundForFocusLoss()
{
    // The gain in force is kept, not `snd_volume`: the update applies that
    // variable doubled (and clamped), so restoring its raw value would change
    // the loudness after every focus round trip.
    if (g_SoundSystem) {
        g_SavedVolume = g_SoundSystem->masterVolume;
        g_SoundSystem->MasterVolume(0.0f);
    } else {
        g_SavedVolume = VarValue("snd_volume");
    }
}

void RestoreSoundAfterFocus()
{
    if (g_SoundSystem)
        g_SoundSystem->MasterVolume(g_SavedVolume);
}

LRESULT MainWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        return 0;
    case WM_ACTIVATE:
        if (LoWord(wParam) == WA_INACTIVE)
            g_Active = 0;
        else
            SetFocus(window);
        return 0;
    case WM_SETFOCUS:
        g_Active = 1;
        ApplyDisplayMode();
        ShowWindow(window, SW_MAXIMIZE);
        MoveWindow(window, 0, 0, int(g_ScreenWidth), int(g_ScreenHeight), true);
        SetVarValue("m_gamespeed", g_SavedGameSpeed);
        RestoreSoundAfterFocus();
        InitDirectInput(window);
        return 0;
    case WM_KILLFOCUS:
        g_Active = 0;
        RestoreDisplayMode();
        ShowWindow(window, SW_SHOWMINIMIZED);
        g_SavedGameSpeed = VarValue("m_gamespeed");
        SetVarValue("m_gamespeed", 0.0f);
        MuteSoundForFocusLoss();
        ShutdownDirectInput();
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        g_Console.OnKey(wParam, true);
        OnPointerKey(wParam);
        return 0;
    case WM_KEYUP:
        return 0;
    case WM_CHAR:
        // Only printable characters up to '}' reach the console's input line.
        if (wParam >= 32 && wParam <= 125)
            g_Console.OnKey(wParam, false);
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        return DefWindowProc(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
        g_MousePointer.x = LoWord(uint32_t(lParam));
        g_MousePointer.y = (g_WindowRect.bottom - g_WindowRect.top) - HiWord(uint32_t(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        SendPointerEvent(8);
        return 0;
    case WM_LBUTTONUP:
        SendPointerEvent(9);
        return 0;
    case WM_LBUTTONDBLCLK:
        SendPointerEvent(20);
        return 0;
    case WM_RBUTTONDOWN:
        SendPointerEvent(17);
        return 0;
    case WM_RBUTTONUP:
        SendPointerEvent(18);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void CloseApp()
{
    if (g_hWnd)
        PostMessage(g_hWnd, WM_CLOSE, 0, 0);
}

void ShellExecute(const char* target) { ShellOpen(target); }

namespace {

// Why the base folder cannot serve the game, or "" when it can: it must be a
// folder that can be listed and entered, in which the file system finds the
// start scene.
std::string BaseFolderFault()
{
    const CZConsoleVar* v = Var("base_dir");
    const std::string folder = v ? v->string : std::string(".");
    if (::access(folder.c_str(), R_OK | X_OK) != 0)
        return "base_dir " + folder + ": the folder cannot be read (" + std::strerror(errno) + ")";
    CZFile start;
    if (start.FindSource(kStartScene))
        return {};
    // A start scene that is there but cannot be opened is named with what
    // stands in the way (a folder, a FIFO, a link to nothing ...).
    std::string path;
    if (ResolveHostPath(folder + "/" + kStartScene, path)) {
        const RegularFile file(path);
        if (!file) {
            struct stat st {};
            const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            const std::string cause = file.Error() == ENOENT && link ? "it is a link to a file that does not exist"
                                                                     : DescribeOpenError(file.Error());
            const std::string name = path.substr(path.find_last_of('/') + 1);
            return "base_dir " + folder + ": its " + name + " cannot be read (" + cause + ")";
        }
    }
    return "base_dir " + folder + " holds no game data (no " + kStartScene + " in it)";
}

} // namespace

int WinMain(const char* commandLine)
{
    // A copy of the game that already runs is brought up instead. This one
    // leaves the log and "qel.cfg" to it: it opens no log (that would empty
    // the other's) and writes no settings at its end.
    if (FindAndShowExistingWindow(kWindowClass, kWindowTitle)) {
        g_AnotherCopyRuns = true;
        WriteLog("Another copy of the game runs on this display: it is brought up and this one ends");
        return kExitOk;
    }
    // Two copies started at the same moment find no window of each other:
    // the lock on the program's folder lets one of them go on.
    std::string lockNote;
    if (!LockProgramFolder(g_Console.ProgramFolder().c_str(), lockNote)) {
        g_AnotherCopyRuns = true;
        FindAndShowExistingWindow(kWindowClass, kWindowTitle);
        WriteLog("Another copy of the game runs in this folder: this one ends");
        return kExitOk;
    }
    // Without the lock another copy may be writing beside this one: the
    // temporaries of unfinished writes found here may be its writes under
    // way, so this copy removes none but its own.
    if (!lockNote.empty())
        SetRemovesLeftovers(false);

    const bool forceDialog = commandLine && std::strcmp(commandLine, "/s") == 0;
    if (RunSettingsDialog(kWindowTitle, forceDialog) != IDOK)
        return kExitSettingsCancelled;
    if (!ApplyDisplayMode())
        return kExitSettingsCancelled;

    OpenLog();
    // What reading "qel.cfg" had to put right, now that the log is open.
    for (const std::string& note : TakeConfigNotes())
        WriteLog(note.c_str());
    // A copy that runs without the folder's lock says why.
    if (!lockNote.empty()) {
        WriteLog(lockNote.c_str());
        WriteLog("Files: without the folder's lock the temporaries of unfinished writes are left alone: they may be "
                 "another copy's");
    }
    // With the lock no other copy runs (see above), so a temporary of
    // "qel.cfg" (named "qel.cfg.qel-writing-" and six letters or digits) is
    // what a killed process left behind.
    RemoveStaleTemporaryFiles(ConfigFilePath());
    g_SavedGameSpeed = VarValue("m_gamespeed");
    g_SavedVolume = VarValue("snd_volume");

    // A base folder that cannot serve the game is named before anything
    // fails on it (the renderer's message would blame the video card).
    const std::string baseFault = BaseFolderFault();
    if (!baseFault.empty()) {
        g_BaseFolderFailed = true;
        MessageBox(nullptr, baseFault.c_str(), Ru("Ошибка инициализации!"), MB_ICONHAND);
    }

    if (!CreateGLWindow(kWindowTitle, int(g_ScreenWidth), int(g_ScreenHeight))) {
        // The renderer's own message says why (a file of the base folder
        // it could not read, a GL feature missing): the box names it too.
        std::string text = Ru("Видеокарта не поддерживается приложением или установлена старая версия драйвера.");
        const std::string cause = TakeRendererMessage();
        if (!cause.empty()) {
            const CZConsoleVar* baseDir = Var("base_dir");
            text += "\n\n" + cause + "\nbase_dir \"" + (baseDir ? baseDir->string : std::string()) + "\"";
        }
        MessageBox(nullptr, text.c_str(), Ru("Ошибка инициализации!"), MB_ICONHAND);
        // A failed window creation has torn everything down already; only a
        // window whose renderer failed is still there to be released.
        if (g_hWnd)
            KillGLWindow();
        return kExitNoWindow;
    }

    InitDirectInput(g_hWnd);

    g_SoundSystem = new CZSoundSystem;
    g_SoundSystem->SetSceneHooks(SceneSoundHooks());
    if (!g_SoundSystem->Init())
        MessageBox(nullptr, Ru("В системе не найдено звуковой карты! Вывод звука невозможен."), Ru("Ошибка"), 0);
    g_SoundSystem->SetListenerPosition(0, 0, 0);
    g_SoundSystem->SetDefaultEnvironment(16);

    // The script host with every host function and header, then the game
    // layer's script functions and the shell's own two.
    RegisterScriptBindings();
    RegisterPathScriptBindings();
    scAdd_External_Symbol("CloseApp", &CloseApp);
    scAdd_External_Symbol("ShellExecute", &ShellExecute);
    // The scene files' rt_box elements (mirrors).
    RegisterRenderTargetBoxReader();
    // Text windows, interface planes and their script functions.
    RegisterSceneElements();
    // The scene files' sound_emitter elements.
    RegisterSoundEmitterReader();

    InitCamera();

    StartShutdownWatchdog();
    RunMessageLoop();

    KillGLWindow();
    return kExitOk;
}

bool ShouldWriteConfigAtExit() { return !g_AnotherCopyRuns; }

void ForgetFailedBaseFolder()
{
    if (!g_BaseFolderFailed)
        return;
    if (CZConsoleVar* v = Var("base_dir")) {
        WriteLogParams("base_dir %s is not kept: the program's own folder is written to qel.cfg", v->string.c_str());
        v->string = g_Console.ProgramFolder();
    }
}

void FinishShutdown()
{
    WriteLogClosing("Shutdown: done");
    g_ShutdownDone.store(true);
}
