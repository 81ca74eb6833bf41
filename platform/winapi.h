#pragma once
// The engine's view of the windowing system: window messages, virtual-key
// codes and a message queue with the semantics of the classic desktop API that
// the shell was designed around, implemented over SDL2 (see window.cpp).
// All values below are this layer's own definitions of the well-known codes.

#include <cstdint>
#include <string>

struct PlatWindow;
struct PlatDC;
using HWND = PlatWindow*;
using HDC = PlatDC*;
using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

struct MSG {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
};

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Window messages.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
};

// WM_ACTIVATE states, WM_SYSCOMMAND commands, mouse-key flags.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : uint32_t { SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };
enum : uint32_t { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010 };

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOW = 5 };

// Message box flags and results.
enum : uint32_t {
    MB_OK = 0x00,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

// Virtual-key codes used by the engine (letters and digits are their ASCII
// upper-case codes).
enum : uint32_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,      // ;:
    VK_OEM_PLUS = 0xBB,   // =+
    VK_OEM_COMMA = 0xBC,  // ,<
    VK_OEM_MINUS = 0xBD,  // -_
    VK_OEM_PERIOD = 0xBE, // .>
    VK_OEM_2 = 0xBF,      // /?
    VK_OEM_3 = 0xC0,      // `~
    VK_OEM_4 = 0xDB,      // [{
    VK_OEM_5 = 0xDC,      // backslash |
    VK_OEM_6 = 0xDD,      // ]}
    VK_OEM_7 = 0xDE,      // '"
};

constexpr LPARAM MakeLParam(int lo, int hi)
{
    return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}
constexpr uint16_t LoWord(uint32_t v) { return uint16_t(v & 0xFFFF); }
constexpr uint16_t HiWord(uint32_t v) { return uint16_t(v >> 16); }

// ---- Windows and the message queue -------------------------------------

// Registers a window class: the procedure that windows of that class use.
bool RegisterWindowClass(const char* className, WNDPROC proc);
bool UnregisterWindowClass(const char* className);

// Creates a borderless window for OpenGL rendering of the given client size,
// hidden until ShowWindow. The X11 class hint is the window class name.
HWND CreateAppWindow(const char* className, const char* title, int width, int height);
bool DestroyWindow(HWND window);

// Takes the next message, pumping the system's events first. False when the
// queue is empty. SIGINT and SIGTERM arrive as WM_CLOSE to the main window.
bool PeekMessage(MSG* msg);

// The SIGINT and SIGTERM handlers (installed when video starts): each signal
// is counted and becomes WM_CLOSE at the next pump; a second one while the
// first is still counted writes "qel.cfg" from its ready copy and ends the
// process at once with 128 + the signal number.
void InstallTerminationHandlers();
// Takes the count of signals not yet turned into WM_CLOSE (what the pump does).
int TakePendingTerminationSignals();
// How many SIGINT and SIGTERM have arrived since the start (never taken
// away), and the last of them; for a watchdog on the way out.
int TerminationSignalsReceived(int* lastSignal = nullptr);
LRESULT DispatchMessage(const MSG* msg);
void TranslateMessage(const MSG* msg);
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool ShowWindow(HWND window, int command);
bool SetForegroundWindow(HWND window);
// Gives the window the keyboard focus; sends WM_SETFOCUS at once when it did
// not have it.
HWND SetFocus(HWND window);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
int ShowCursor(bool show);
// Moves the system cursor to (x, y) in the window's client pixels (y down
// from the top), never outside the window; false without a window.
bool WarpCursorInWindow(HWND window, int x, int y);

// The window's drawing surface: the renderer creates its GL context on it.
HDC GetDC(HWND window);
bool ReleaseDC(HWND window, HDC dc);
bool SwapBuffers(HDC dc);
HWND WindowFromDC(HDC dc);
// The SDL window behind a handle, for the renderer's context creation.
struct SDL_Window* SdlWindowOf(HWND window);

// The main window: the first one created; signals close it.
HWND MainWindow();

// ---- Misc ---------------------------------------------------------------

// Never blocks an unattended run: without an interactive display the text goes
// to stderr and the log and the default answer (IDOK) is returned. Texts are
// Windows-1251.
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t flags);

// True when a person can answer dialogs: a display, and neither CI nor
// QEL_UNATTENDED in the environment.
bool IsInteractiveSession();

// Looks for a top-level X11 window of the given class and title; when found it
// is raised and true is returned.
bool FindAndShowExistingWindow(const char* className, const char* title);

// Takes the lock that one copy of the game holds on its folder for as long as
// it runs: an exclusive flock() on the file "qel.lock" there, which the
// system lets go however the process ends. The file is opened as the reads
// open theirs (regular_file.h), and never through a link. False when another
// process holds it; true when taken, and when no lock can be had at all (a
// read-only folder, a link or a folder in the file's place), where the window
// check alone guards: `note` then says why, for the log; it is left empty
// otherwise.
bool LockProgramFolder(const char* folder, std::string& note);

// Opens a file or address with the desktop's default handler (xdg-open),
// without a shell, and with SIGPIPE's default action (the game ignores it).
// The result is only whether the handler could be started.
bool ShellOpen(const char* target);
