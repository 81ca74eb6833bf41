/*
 * Provides a desktop-style window and message API over SDL2, for one application window. Names map
 * to window procedures in a registry, and creating a window starts SDL video once, installing the
 * signal handlers. The first window created becomes the main window. PeekMessage pumps first: it
 * renews the settings snapshot, turns pending SIGINT/SIGTERM into WM_CLOSE for the main window,
 * and appends translated SDL events to one global FIFO queue. DispatchMessage and SendMessage call
 * the window's procedure directly, and DestroyWindow sends WM_DESTROY before removing the window's
 * queued messages.
 */
#include "platform/winapi.h"

#include "core/clock.h"
#include "core/config_file.h"
#include "core/log.h"
#include "platform/event_translate.h"
#include "platform/window_sync.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>

// The drawing surface lives inside its window, so it is valid exactly as long as that window.
struct PlatDC {
    PlatWindow* window = nullptr;
};

struct PlatWindow {
    SDL_Window* sdl = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    // Turns SDL events into messages and keeps the window's focus state, which SetFocus reads and
    // sets.
    EventTranslator events;
    PlatDC dc;
};

namespace {

// A function-local static, so registration works even before other globals are set up.
std::map<std::string, WNDPROC>& Classes()
{
    static std::map<std::string, WNDPROC> classes;
    return classes;
}

std::deque<MSG> g_Queue;
PlatWindow* g_MainWindow = nullptr;
bool g_SdlVideo = false;
// Signals not yet turned into WM_CLOSE. The handler adds to it and the pump empties it.
std::atomic<int> g_PendingSignals{0};
// Never decremented, unlike the pending count.
std::atomic<int> g_ReceivedSignals{0};
std::atomic<int> g_LastSignal{0};

void OnTerminationSignal(int signal)
{
    g_LastSignal.store(signal);
    g_ReceivedSignals.fetch_add(1);
    // The first request becomes WM_CLOSE at the next pump of the message
    // loop. A second one before that means the loop does not answer (a
    // script that never ends, a hung driver): write the settings from their
    // ready copy and end at once, with async-signal-safe calls only.
    if (g_PendingSignals.fetch_add(1) > 0) {
        WriteConfigSnapshotFromSignal();
        _exit(128 + signal);
    }
}

// The copy of "qel.cfg" that a second signal writes, renewed once a second.
void RenewConfigSnapshot()
{
    static uint32_t last = 0;
    static bool first = true;
    const uint32_t now = timeGetTime();
    // Unsigned subtraction keeps the interval right when the millisecond clock wraps. The first
    // call always renews.
    if (!first && now - last < 1000)
        return;
    first = false;
    last = now;
    UpdateConfigSnapshot();
}

bool StartVideo()
{
    if (g_SdlVideo)
        return true;
    // The engine answers SIGINT and SIGTERM itself, with WM_CLOSE.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        WriteLogParams("SDL video start failed: %s", SDL_GetError());
        return false;
    }
    // The snapshot is taken before the handlers are installed, so a handler always has a copy to
    // write.
    UpdateConfigSnapshot();
    InstallTerminationHandlers();
    g_SdlVideo = true;
    return true;
}

void SetX11ClassHint(SDL_Window* window, const char* className)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XClassHint hint;
    // Only the class part comes from the caller. The name part is fixed.
    hint.res_name = const_cast<char*>("qel");
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    XFlush(info.info.x11.display);
}

void PumpSystemEvents()
{
    RenewConfigSnapshot();
    // Signals post their WM_CLOSE even when SDL video never started.
    for (int n = g_PendingSignals.exchange(0); n > 0; --n)
        if (g_MainWindow)
            PostMessage(g_MainWindow, WM_CLOSE, 0, 0);
    if (!g_SdlVideo)
        return;
    SDL_Event event;
    std::vector<MSG> translated;
    while (SDL_PollEvent(&event)) {
        // The game has one window; every event belongs to it.
        PlatWindow* window = g_MainWindow;
        // Events are still polled without a main window, so SDL's queue empties, but they are
        // dropped.
        if (!window)
            continue;
        translated.clear();
        // One SDL event can become zero or more messages.
        window->events.Translate(event, window, timeGetTime(), translated);
        g_Queue.insert(g_Queue.end(), translated.begin(), translated.end());
    }
}

} // namespace

void InstallTerminationHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Either signal holds the other off while its handler runs, so the count
    // sees them one at a time.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // System calls interrupted by the signal are restarted instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int TakePendingTerminationSignals() { return g_PendingSignals.exchange(0); }

int TerminationSignalsReceived(int* lastSignal)
{
    if (lastSignal)
        *lastSignal = g_LastSignal.load();
    return g_ReceivedSignals.load();
}

bool RegisterWindowClass(const char* className, WNDPROC proc)
{
    // A class name can be registered only once. A second registration fails and leaves the first
    // procedure in place.
    if (!className || !proc || Classes().count(className))
        return false;
    Classes()[className] = proc;
    return true;
}

bool UnregisterWindowClass(const char* className)
{
    return className && Classes().erase(className) == 1;
}

HWND CreateAppWindow(const char* className, const char* title, int width, int height)
{
    // A null class name is looked up as the empty name.
    auto cls = Classes().find(className ? className : "");
    if (cls == Classes().end() || !StartVideo())
        return nullptr;

    // SDL reads these attributes when the window is created, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    SDL_Window* sdl = SDL_CreateWindow(title, 0, 0, width, height,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!sdl) {
        WriteLogParams("SDL window creation failed: %s", SDL_GetError());
        return nullptr;
    }
    SetX11ClassHint(sdl, className);

    auto* window = new PlatWindow;
    window->sdl = sdl;
    window->className = className;
    window->proc = cls->second;
    window->dc.window = window;
    if (!g_MainWindow)
        g_MainWindow = window;
    return window;
}

bool DestroyWindow(HWND window)
{
    if (!window)
        return false;
    // The procedure gets WM_DESTROY while the handle is still valid.
    SendMessage(window, WM_DESTROY, 0, 0);
    SDL_DestroyWindow(window->sdl);
    // Messages still queued for this window are removed, so none is dispatched to a freed handle.
    for (auto it = g_Queue.begin(); it != g_Queue.end();)
        it = it->hwnd == window ? g_Queue.erase(it) : it + 1;
    if (g_MainWindow == window)
        g_MainWindow = nullptr;
    delete window;
    return true;
}

HWND MainWindow() { return g_MainWindow; }

void SyncWithWindowServer()
{
    if (!g_MainWindow)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(g_MainWindow->sdl, &info) && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
}

// Returns messages in the order they were queued.
bool PeekMessage(MSG* msg)
{
    PumpSystemEvents();
    if (g_Queue.empty())
        return false;
    *msg = g_Queue.front();
    g_Queue.pop_front();
    return true;
}

void TranslateMessage(const MSG*)
{
    // Characters are produced while events are translated (text input and
    // the control keys), so there is nothing left to do here.
}

LRESULT DispatchMessage(const MSG* msg)
{
    // WM_QUIT carries no window and is never dispatched. The loop checks for it itself.
    if (!msg || !msg->hwnd || msg->message == WM_QUIT)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // The handle is not checked. SendMessage ignores a null one at dispatch.
    g_Queue.push_back(MSG{window, message, wParam, lParam, timeGetTime()});
    return true;
}

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!window || !window->proc)
        return 0;
    return window->proc(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    // The exit code travels in wParam.
    g_Queue.push_back(MSG{nullptr, WM_QUIT, WPARAM(exitCode), 0, timeGetTime()});
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM)
{
    // Closing destroys the window. Every other message returns 0 with no effect.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

bool ShowWindow(HWND window, int command)
{
    if (!window)
        return false;
    switch (command) {
    case SW_HIDE: SDL_HideWindow(window->sdl); break;
    case SW_SHOWMINIMIZED: SDL_MinimizeWindow(window->sdl); break;
    // Shows the window and restores it.
    case SW_MAXIMIZE: SDL_ShowWindow(window->sdl); SDL_RestoreWindow(window->sdl); break;
    default: SDL_ShowWindow(window->sdl); break;
    }
    return true;
}

bool SetForegroundWindow(HWND window)
{
    if (!window)
        return false;
    SDL_RaiseWindow(window->sdl);
    return true;
}

HWND SetFocus(HWND window)
{
    if (!window)
        return nullptr;
    // Returns the window itself when it already had focus, otherwise null.
    HWND previous = window->events.focused ? window : nullptr;
    SDL_SetWindowInputFocus(window->sdl);
    if (!window->events.focused) {
        window->events.focused = true;
        SendMessage(window, WM_SETFOCUS, 0, 0);
    }
    return previous;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool)
{
    if (!window)
        return false;
    SDL_SetWindowPosition(window->sdl, x, y);
    SDL_SetWindowSize(window->sdl, width, height);
    return true;
}

int ShowCursor(bool show)
{
    if (!g_SdlVideo)
        return show ? 0 : -1;
    // Returns 0 when the cursor is shown and −1 when hidden. Without video, the requested state is
    // echoed back.
    return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) == SDL_ENABLE ? 0 : -1;
}

bool WarpCursorInWindow(HWND window, int x, int y)
{
    if (!window || !window->sdl)
        return false;
    SDL_WarpMouseInWindow(window->sdl, x, y);
    return true;
}

HDC GetDC(HWND window) { return window ? &window->dc : nullptr; }

// Only checks that the surface belongs to the window, since nothing was allocated for it.
bool ReleaseDC(HWND window, HDC dc) { return window && dc == &window->dc; }

bool SwapBuffers(HDC dc)
{
    if (!dc || !dc->window)
        return false;
    SDL_GL_SwapWindow(dc->window->sdl);
    return true;
}

HWND WindowFromDC(HDC dc) { return dc ? dc->window : nullptr; }

SDL_Window* SdlWindowOf(HWND window) { return window ? window->sdl : nullptr; }
