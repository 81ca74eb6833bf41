// The settings dialog of the real program under an X server of its own: "/s"
// shows it even in an unattended run; Escape ends the program with exit code 1
// before the log is opened, Enter starts the game.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string ClassOf(Display* d, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return {};
    std::string cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return cls;
}

std::string NameOf(Display* d, Window w)
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// The dialog: a mapped top-level window with the game's title that is not the
// game window (class "OpenGL").
Window FindDialog(Display* d, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attrs;
                if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
                    NameOf(d, children[i]) == "Qel" && ClassOf(d, children[i]) != "OpenGL")
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

// Dark text on the light dialog: enough of both to say it has been drawn.
bool LooksDrawn(const e2e::Image& image)
{
    size_t dark = 0, light = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const int sum = image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2];
        if (sum < 150)
            ++dark;
        else if (sum > 600)
            ++light;
    }
    const size_t pixels = image.rgb.size() / 3;
    return pixels > 0 && dark > pixels / 100 && light > pixels / 4;
}

struct Dialog {
    Display* display = nullptr;
    Window window = 0;
    ~Dialog()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Starts the program with "/s" and waits for its dialog to be drawn.
void OpenDialog(e2e::Program& qel, const e2e::Xvfb& x, Dialog& dialog, e2e::Image* shot)
{
    ASSERT_TRUE(qel.Start({"/s"}));
    dialog.display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(dialog.display, nullptr);
    dialog.window = FindDialog(dialog.display, 20s);
    ASSERT_NE(dialog.window, 0u) << "no settings dialog\n" << qel.Stderr();
    e2e::Image image;
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
        image = e2e::CaptureWindow(dialog.display, dialog.window);
        if (LooksDrawn(image))
            break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(LooksDrawn(image)) << "the dialog was never drawn";
    if (shot)
        *shot = image;
}

} // namespace

TEST(SettingsE2E, ForcedDialogShowsAndEscapeEndsWithCode1AndNoLog)
{
    e2e::Game game("settings-cancel", {.fixedStep = false});
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    Dialog dialog;
    e2e::Image shot;
    ASSERT_NO_FATAL_FAILURE(OpenDialog(qel, x, dialog, &shot));

    // The window is the template's 363 x 193 dialog units, wider than tall.
    EXPECT_GT(shot.width, 363);
    EXPECT_GT(shot.height, 193);
    EXPECT_GT(shot.width, shot.height);
    const std::filesystem::path saved = std::filesystem::path(QEL_BINARY_DIR) / "settings-dialog.ppm";
    EXPECT_TRUE(shot.Save(saved));
    // Only the dialog so far: no game window, no log.
    EXPECT_FALSE(base.Exists("log.out"));

    ASSERT_TRUE(qel.Keys({"Escape"}));
    EXPECT_EQ(qel.Wait(), 1) << qel.Stderr();
    EXPECT_FALSE(base.Exists("log.out"));
    // The console writes "qel.cfg" back at every exit; a cancelled dialog
    // changed none of the values it holds.
    const std::string config = base.Read("qel.cfg");
    EXPECT_NE(config.find("s_showconfigonstartup 0.0000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("r_mode 2.0000\n"), std::string::npos) << config;
}

TEST(SettingsE2E, EnterStartsTheGame)
{
    e2e::Game game("settings-ok", {.fixedStep = false});
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    Dialog dialog;
    ASSERT_NO_FATAL_FAILURE(OpenDialog(qel, x, dialog, nullptr));

    ASSERT_TRUE(qel.Keys({"Return"}));
    ASSERT_TRUE(qel.WaitForLog("Program started.")) << qel.Stderr();
    EXPECT_NE(qel.FindWindow(), 0u) << "no game window";
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
