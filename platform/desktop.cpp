// Desktop services: message boxes, the single-instance test and opening files
// with the desktop's default handler.
#include "platform/winapi.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/regular_file.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

bool IsInteractiveSession()
{
    const char* unattended = std::getenv("QEL_UNATTENDED");
    if (unattended && *unattended && std::strcmp(unattended, "0") != 0)
        return false;
    if (std::getenv("CI"))
        return false;
    // A game started from a desktop launcher has no terminal, so only the
    // display decides; tests, CI and the headless demo say they are unattended.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

int MessageBox(HWND owner, const char* text, const char* caption, uint32_t flags)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    std::string line = std::string(caption) + ": " + text;
    WriteLog(line.c_str());
    if (!IsInteractiveSession())
        return IDOK;

    uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
    if ((flags & 0xF0) == MB_ICONHAND)
        kind = SDL_MESSAGEBOX_ERROR;
    else if ((flags & 0xF0) == MB_ICONEXCLAMATION)
        kind = SDL_MESSAGEBOX_WARNING;
    const std::string utf8Text = Win1251ToUtf8(text);
    const std::string utf8Caption = Win1251ToUtf8(caption);
    SDL_ShowSimpleMessageBox(kind, utf8Caption.c_str(), utf8Text.c_str(), SdlWindowOf(owner));
    return IDOK;
}

namespace {

std::string WindowTitle(Display* display, Window window)
{
    // Prefer the UTF-8 title that SDL sets; fall back to the classic name.
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

bool MatchesClass(Display* display, Window window, const char* className)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool match = hint.res_class && std::strcmp(hint.res_class, className) == 0;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

// Top-level windows sit directly under the root, or one level down under a
// window manager's frame.
Window FindWindowUnder(Display* display, Window parent, const char* className, const std::string& title, int depth)
{
    Window root, parentOut;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (MatchesClass(display, children[i], className) && WindowTitle(display, children[i]) == title)
            found = children[i];
        else if (depth > 0)
            found = FindWindowUnder(display, children[i], className, title, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool FindAndShowExistingWindow(const char* className, const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const std::string utf8Title = Win1251ToUtf8(title ? title : "");
    const Window found = FindWindowUnder(display, DefaultRootWindow(display), className, utf8Title, 1);
    if (found) {
        XMapRaised(display, found);
        XFlush(display);
    }
    XCloseDisplay(display);
    return found != 0;
}

bool LockProgramFolder(const char* folder, std::string& note)
{
    note.clear();
    const std::string path = std::string(folder && *folder ? folder : ".") + "/qel.lock";
    const char* const without = ": this copy runs without the lock that keeps a second copy out of the folder";
    // Kept open for the process's life: the lock lasts as long as the
    // descriptor. Not inherited by what the game starts (ShellOpen). A link
    // or a folder in the file's place is not used: the lock would be taken
    // on something else, or not at all.
    int error = 0;
    const int fd = OpenRegularFileDescriptor(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, error, 0644);
    if (fd < 0) {
        const std::string cause = error == ELOOP ? "it is a symbolic link" : DescribeOpenError(error);
        note = path + " cannot be used (" + cause + ")" + without;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return false;
    note = path + " cannot be locked (" + std::strerror(error) + ")" + without;
    return true;
}

bool ShellOpen(const char* target)
{
    if (!target || !*target)
        return false;
    const std::string utf8 = Win1251ToUtf8(target);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(utf8.c_str()), nullptr};
    // The handler gets SIGPIPE's default action back: the game ignores the
    // signal, and an ignored signal would stay ignored across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // xdg-open hands the target to the desktop and returns quickly; reap it in
    // the background so no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}
