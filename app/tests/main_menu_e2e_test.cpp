// The start scene's main menu end to end: the cursor follows the mouse, a
// button shows its hover and pressed looks, Escape reaches "mainmenu", and
// clicking "Выход" ends the program with exit code 0.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::filesystem::path ShotPath(const char* name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name;
}

// The mean of the three channels over a rectangle.
double Brightness(const e2e::Image& image, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x, ++n) {
            const uint8_t* p = image.At(x, y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    return n ? sum / n : 0;
}

// The cursor's yellow square: pixels with much more red and green than blue.
int YellowPixels(const e2e::Image& image, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 200 && p[1] > 170 && p[2] < 120)
                ++n;
        }
    return n;
}

// Pixels of the menu's cream letters.
int CreamPixels(const e2e::Image& image, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 225 && p[1] > 210 && p[2] > 170 && p[2] < 235)
                ++n;
        }
    return n;
}

// Dark pixels (the black rings of letters).
int DarkPixels(const e2e::Image& image, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] < 90 && p[1] < 90 && p[2] < 110)
                ++n;
        }
    return n;
}

} // namespace

TEST(MainMenuE2E, ButtonLooksEscapeAndExit)
{
    e2e::Game game("main_menu");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);

    // The cursor follows the mouse.
    ASSERT_TRUE(qel.MoveMouse(200, 650));
    qel.RunFor(1500ms);
    const e2e::Image away = qel.Capture();
    away.Save(ShotPath("main_menu_away.ppm"));
    EXPECT_GT(YellowPixels(away, 195, 645, 220, 670), 10);
    EXPECT_EQ(YellowPixels(away, 400, 400, 700, 600), 0);

    // "Выход" spans (412, 500) to (612, 540): brighter under the mouse,
    // darker while pressed.
    const double normal = Brightness(away, 412, 500, 612, 540);
    ASSERT_TRUE(qel.MoveMouse(440, 530));
    qel.RunFor(1500ms);
    const e2e::Image hover = qel.Capture();
    hover.Save(ShotPath("main_menu_hover.ppm"));
    const double hovered = Brightness(hover, 412, 500, 612, 540);
    EXPECT_GT(hovered, normal + 5) << normal << " " << hovered;

    ASSERT_TRUE(qel.Keys({"Escape"}));
    EXPECT_TRUE(qel.WaitForLog("mainmenu: Escape (0)", 10s)) << qel.Log();

    ASSERT_EQ(e2e::RunCommand({"xdotool", "mousedown", "1"}, x.display()), 0);
    qel.RunFor(1500ms);
    const e2e::Image pressed = qel.Capture();
    pressed.Save(ShotPath("main_menu_pressed.ppm"));
    EXPECT_LT(Brightness(pressed, 412, 500, 612, 540), hovered - 5);
    ASSERT_EQ(e2e::RunCommand({"xdotool", "mouseup", "1"}, x.display()), 0);

    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_NE(log.find("mainmenu: exit"), std::string::npos) << log;
}

// The menu's check box at (412, 620) - (444, 652) shows its mark after a click
// and hides it after the next; the slider's bar from (462, 628) is full at
// start and follows the mouse dragged to the left with the button held.
TEST(MainMenuE2E, CheckBoxTogglesAndSliderDrags)
{
    e2e::Game game("main_menu_widgets");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);

    auto click = [&] {
        EXPECT_EQ(e2e::RunCommand({"xdotool", "mousedown", "1"}, x.display()), 0);
        qel.RunFor(400ms);
        EXPECT_EQ(e2e::RunCommand({"xdotool", "mouseup", "1"}, x.display()), 0);
        qel.RunFor(1500ms);
    };
    // The mark's square, away from where the cursor sits.
    auto mark = [](const e2e::Image& image) { return Brightness(image, 420, 640, 436, 646); };

    ASSERT_TRUE(qel.MoveMouse(414, 622));
    qel.RunFor(1500ms);
    const e2e::Image before = qel.Capture();
    before.Save(ShotPath("main_menu_check_off.ppm"));
    click();
    const e2e::Image checked = qel.Capture();
    checked.Save(ShotPath("main_menu_check_on.ppm"));
    EXPECT_GT(mark(checked), mark(before) + 30) << mark(before) << " " << mark(checked);
    // The frame counter at the top right, over the white sky: its white
    // letters are ringed with black, so they read there.
    EXPECT_GT(DarkPixels(checked, 880, 0, 1024, 32), 40) << DarkPixels(before, 880, 0, 1024, 32);
    EXPECT_LT(DarkPixels(before, 880, 0, 1024, 32), 10);
    click();
    const e2e::Image unchecked = qel.Capture();
    EXPECT_LT(mark(unchecked), mark(checked) - 30) << mark(checked) << " " << mark(unchecked);

    // The bar's right part, below the thumb's reach.
    auto bar = [](const e2e::Image& image) { return Brightness(image, 540, 631, 590, 641); };
    ASSERT_TRUE(qel.MoveMouse(600, 636));
    qel.RunFor(1500ms);
    const e2e::Image full = qel.Capture();
    full.Save(ShotPath("main_menu_slider_full.ppm"));
    ASSERT_EQ(e2e::RunCommand({"xdotool", "mousedown", "1"}, x.display()), 0);
    qel.RunFor(500ms);
    for (int mx : {580, 550, 520, 490}) {
        ASSERT_TRUE(qel.MoveMouse(mx, 636));
        qel.RunFor(300ms);
    }
    qel.RunFor(1000ms);
    ASSERT_EQ(e2e::RunCommand({"xdotool", "mouseup", "1"}, x.display()), 0);
    qel.RunFor(1000ms);
    const e2e::Image dragged = qel.Capture();
    dragged.Save(ShotPath("main_menu_slider_dragged.ppm"));
    EXPECT_LT(bar(dragged), bar(full) - 30) << bar(full) << " " << bar(dragged);
}

// "Новая игра" opens the new game's page with the profile ("Hunter", made
// when there is none) and the five tribes; Escape comes back, "Загрузить"
// finds no save yet, and a tribe starts the campaign in the cave. The main
// buttons moved off the screen no longer catch clicks where they were.
TEST(MainMenuE2E, NewGamePageMakesAProfileAndATribeStartsTheCampaign)
{
    e2e::Game game("main_menu_new_game");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);

    auto clickAt = [&](int mx, int my) {
        EXPECT_TRUE(qel.MoveMouse(mx, my));
        qel.RunFor(600ms);
        EXPECT_TRUE(qel.Click());
        qel.RunFor(1200ms);
    };
    const e2e::Image menu = qel.Capture();
    clickAt(512, 400); // "Загрузить"
    ASSERT_TRUE(qel.WaitForLog("mainmenu: profile Hunter has no saved game", 10s)) << qel.Log();
    EXPECT_TRUE(base.Exists("saves/Hunter"));

    clickAt(512, 460); // "Новая игра"
    ASSERT_TRUE(qel.WaitForLog("mainmenu: new game", 10s)) << qel.Log();
    const e2e::Image page = qel.Capture();
    page.Save(ShotPath("main_menu_new_game_page.ppm"));
    // "Сменить профиль" stays on one line inside its button (412, 180) to
    // (612, 220): nothing of it below; "Профиль: Hunter" beside (412, 250)
    // is written in the menu's cream letters.
    EXPECT_GT(CreamPixels(page, 412, 180, 612, 220), 100);
    EXPECT_LT(CreamPixels(page, 412, 222, 612, 247), 10) << "the button's text runs below it";
    EXPECT_GT(CreamPixels(page, 412, 250, 732, 290), 100) << "the profile's name is not in cream letters";
    // The tribe buttons stand where the sky and the trees were; the main
    // buttons have gone.
    EXPECT_GT(std::abs(Brightness(page, 412, 300, 612, 340) - Brightness(menu, 412, 300, 612, 340)), 10);
    EXPECT_GT(std::abs(Brightness(page, 412, 180, 612, 220) - Brightness(menu, 412, 180, 612, 220)), 10);

    ASSERT_TRUE(qel.Keys({"Escape"}));
    ASSERT_TRUE(qel.WaitForLog("mainmenu: Escape (0)", 10s)) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image back = qel.Capture();
    EXPECT_LT(std::abs(Brightness(back, 412, 500, 612, 540) - Brightness(menu, 412, 500, 612, 540)), 8);

    clickAt(512, 460);
    clickAt(512, 380); // "Медведи", where "Загрузить" was on the main page
    ASSERT_TRUE(qel.WaitForLog("mainmenu: tribe 1, profile Hunter", 10s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Loading: level_10_cave.xml", 30s)) << qel.Log();
    EXPECT_EQ(qel.Log().find("mainmenu: load, profile"), std::string::npos);
}
