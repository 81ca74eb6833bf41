// The menus a player meets in the game, end to end on the real program: the
// escape menu of the global map and of the arena (opened once, the game
// standing still beneath it, no click passing through its veil, closed by
// Escape and by "Продолжить", and its rows saving, loading, leaving for the
// main menu and ending the program); the main menu's lesson each time it is
// chosen and its settings with their labels; the credits' way back to the
// main menu; the words that end a battle before the map.
#include "app/tests/battle_e2e.h"
#include "app/tests/save_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using battle_e2e::Battle;
using e2e::Count;
using e2e::CountColour;
namespace fs = std::filesystem;
using namespace save_file;

namespace {

fs::path Shot(e2e::Program& qel, const std::string& name)
{
    const fs::path path = battle_e2e::OutDir() / ("menus_e2e_" + name + ".ppm");
    qel.Capture().Save(path);
    return path;
}

// A click the game sees: the button held over a few frames.
bool ClickAt(e2e::Program& qel, int x, int y)
{
    bool ok = qel.MoveMouse(x, y);
    qel.RunFor(400ms);
    ok = qel.MouseDown() && ok;
    qel.RunFor(250ms);
    ok = qel.MouseUp() && ok;
    qel.RunFor(400ms);
    return ok;
}

// Clicks and waits until the log holds `what` n times.
bool ClickFor(e2e::Program& qel, int x, int y, const std::string& what, size_t n)
{
    ClickAt(qel, x, y);
    return qel.WaitForCount(what, n, 10s);
}

// Taps a key and waits until the log holds `what` n times.
bool TapFor(e2e::Program& qel, const std::string& key, const std::string& what, size_t n = 1)
{
    qel.HoldKey(key, 300ms);
    return qel.WaitForCount(what, n, 5s);
}

// A console command that the log answers with `what` (n times in all).
bool ConsoleUntil(e2e::Program& qel, const std::string& line, const std::string& what, size_t n)
{
    return qel.Console({line}) && qel.WaitForCount(what, n, 60s);
}

// The escape menu's rows: 300 wide from x 362, 48 high from y 220, 64
// apart.
constexpr int kRowX = 512;
int RowY(int row) { return 220 + 64 * row + 24; }
enum Row { kResume, kSave, kLoad, kMainMenu, kQuit };

// The frame counter's white letters at the top right, and none of them on
// the "Меню" button below it (its letters are cream, not white).
int FpsPixels(const e2e::Image& img) { return CountColour(img, 255, 255, 255, 8, 900, 0, 1024, 29); }
int WhiteOnButton(const e2e::Image& img, int x0, int x1) { return CountColour(img, 255, 255, 255, 8, x0, 30, x1, 70); }

// The light left edge of the menu's panel (312 to 330, 134 to 634).
int PanelPixels(const e2e::Image& img) { return CountColour(img, 180, 134, 80, 25, 312, 160, 330, 610); }

// Three persons of the player's tribe stay in its home cave, which is
// selected, with full stocks: the campaign goes on on the map.
bool GiveTheTribePeople(const fs::path& file)
{
    std::vector<uint8_t> save;
    {
        std::ifstream in(file, std::ios::binary);
        save.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!save_file::GiveTheTribePeople(save))
        return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(save.data()), std::streamsize(save.size()));
    return bool(out);
}

} // namespace

// On the global map: Escape opens the menu once and the world's clock
// stands; a click on the map's buttons under the veil does nothing; Escape
// closes it and the clock goes on; "Меню" opens it again; "Сохранить" writes
// a numbered save, "Загрузить" loads the newest save onto the map again,
// "Главное меню" leaves for the start scene.
TEST(MenusE2E, TheMapsEscapeMenuPausesBlocksClicksSavesLoadsAndLeaves)
{
    e2e::Game game("menus_map");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.Write("qel.cfg", base.Read("qel.cfg") + "n_drawfps 1\n");
    base.InstallProfileFixture(); // every lesson done: none interrupts
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);

    // The sample campaign saved quickly and loaded again: the global map.
    ASSERT_TRUE(ConsoleUntil(qel, "map game", "sample game: active state 1, 0 saved games", 1)) << qel.Log();
    ASSERT_TRUE(TapFor(qel, "F5", "need save")) << qel.Log();
    const fs::path quick = base.path() / "saves" / "Default" / "quicksave.sav";
    const auto size = [&] {
        std::error_code ec;
        const uintmax_t n = fs::file_size(quick, ec);
        return ec ? uintmax_t(0) : n;
    };
    qel.WaitUntil([&] { return size() >= kHeader + kStocks + 16; }, 10s);
    ASSERT_TRUE(GiveTheTribePeople(quick));
    base.InstallProfileFixture();
    ASSERT_TRUE(TapFor(qel, "F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: ", 2, 60s)) << qel.Log();
    // The map drawn, with the frame counter and the cream letters of its
    // "Меню" button; the counter stands clear of the button.
    const auto label = [](const e2e::Image& i) { return CountColour(i, 255, 242, 204, 40, 884, 30, 1004, 70); };
    e2e::Image map = qel.Capture();
    for (e2e::Deadline drawn(qel, 30s); (FpsPixels(map) <= 20 || label(map) <= 20) && !drawn.Passed();)
        map = qel.Capture();
    map.Save(battle_e2e::OutDir() / "menus_e2e_map.ppm");
    EXPECT_GT(FpsPixels(map), 20) << "no frame counter";
    EXPECT_GT(label(map), 20) << "no menu button";
    EXPECT_EQ(WhiteOnButton(map, 884, 1004), 0) << "the frame counter covers the menu button";

    // Escape: the menu, once; the world stands.
    ASSERT_TRUE(qel.MoveMouse(100, 700));
    ASSERT_TRUE(TapFor(qel, "Escape", "escape menu: open (active state 1")) << qel.Log();
    qel.RunFor(1500ms);
    const e2e::Image open = qel.Capture();
    open.Save(battle_e2e::OutDir() / "menus_e2e_map_menu.ppm");
    EXPECT_GT(PanelPixels(open), 3000) << "the menu's panel";
    // The veil: the map around the panel is darker than before.
    EXPECT_GT(e2e::ShotDifference(map, open, 0, 100, 250, 500), 10.0) << "the veil";
    const size_t worldLines = Count(qel.Log(), "World: ");
    const size_t cellLines = Count(qel.Log(), "Map: cell (");
    // Clicks on the map's buttons ("Найм" at the top left, "Меню" at the top
    // right) and on the map reach nothing under the veil.
    ASSERT_TRUE(ClickAt(qel, 60, 70));
    ASSERT_TRUE(ClickAt(qel, 944, 50));
    ASSERT_TRUE(ClickAt(qel, 200, 400));
    qel.RunFor(2s);
    std::string log = qel.Log();
    EXPECT_EQ(Count(log, "escape menu: open"), 1u) << log;
    EXPECT_EQ(Count(log, "escape menu: already open"), 0u) << log;
    EXPECT_EQ(Count(log, "World: "), worldLines) << "the world's clock ran under the menu";
    EXPECT_EQ(log.find("Hiring:"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Map: cell ("), cellLines) << log;
    // The row under the pointer lights up.
    ASSERT_TRUE(qel.MoveMouse(kRowX, RowY(kLoad)));
    qel.RunFor(1s);
    const e2e::Image lit = qel.Capture();
    lit.Save(battle_e2e::OutDir() / "menus_e2e_map_menu_lit.ppm");
    EXPECT_GT(e2e::ShotDifference(open, lit, 370, RowY(kLoad) - 20, 650, RowY(kLoad) + 20), 15.0);

    // Escape closes it; the world goes on.
    ASSERT_TRUE(TapFor(qel, "Escape", "escape menu: closed by a key")) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: ", worldLines + 1, 60s)) << "the world stays halted";
    qel.RunFor(1s);
    EXPECT_LT(PanelPixels(qel.Capture()), 300) << "the menu stays on the screen";

    // "Меню" opens it; "Сохранить" writes a numbered save and closes it.
    ASSERT_TRUE(ClickAt(qel, 944, 50));
    ASSERT_TRUE(qel.WaitForCount("escape menu: open (active state 1", 2, 20s)) << qel.Log();
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kSave)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: save requested", 20s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("escape menu: closed by save", 20s)) << qel.Log();
    const fs::path numbered = base.path() / "saves" / "Default" / "savegame_000.sav";
    qel.WaitUntil([&] { return fs::exists(numbered); }, 10s);
    EXPECT_TRUE(fs::exists(numbered));

    // "Загрузить" loads the newest save: the map again.
    ASSERT_TRUE(TapFor(qel, "Escape", "escape menu: open (active state 1", 3)) << qel.Log();
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kLoad)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: load", 20s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("Global map: built for brood", 2, 60s)) << qel.Log();
    const size_t loadedWorld = Count(qel.Log(), "World: ");
    EXPECT_TRUE(qel.WaitForCount("World: ", loadedWorld + 1, 60s)) << "the loaded map stands still";

    // "Главное меню": the start scene.
    ASSERT_TRUE(TapFor(qel, "Escape", "escape menu: open (active state 1", 4)) << qel.Log();
    qel.RunFor(500ms);
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kMainMenu)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: to the main menu", 20s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("mainmenu: ready", 2, 60s)) << qel.Log();
    qel.RunFor(1s);
    Shot(qel, "map_to_main_menu");

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    log = qel.Log();
    EXPECT_EQ(Count(log, "escape menu: already open"), 0u) << log;
    EXPECT_EQ(log.find("no pool object"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

// In a battle: Backspace (CANCEL) opens the menu once; its "Меню" button
// under the veil opens no second one; "Сохранить" says that a battle cannot
// be saved; "Продолжить", Backspace and Escape close it (Escape without
// asking the arena for its help lesson as well); "Выход" ends the program.
TEST(MenusE2E, TheArenasEscapeMenuPausesTheBattleRefusesASaveAndQuits)
{
    Battle b("menus_arena");
    ASSERT_TRUE(b.x.ok());
    b.base.Write("qel.cfg", b.base.Read("qel.cfg") + "n_drawfps 1\n");
    ASSERT_TRUE(b.StartPlaced()) << b.qel.Log();
    e2e::Program& qel = b.qel;
    b.Resume();
    ASSERT_TRUE(qel.MoveMouse(1000, 400));
    ASSERT_TRUE(TapFor(qel, "BackSpace", "escape menu: open (active state 2")) << qel.Log();
    qel.RunFor(1500ms);
    const e2e::Image open = b.Shot("menus_arena_menu");
    EXPECT_GT(PanelPixels(open), 3000) << "the menu's panel";
    // The arena's "Меню" button at the top right lies under the veil.
    ASSERT_TRUE(ClickAt(qel, 980, 50));
    // A save is refused in a battle.
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kSave)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: no save during a battle", 20s)) << qel.Log();
    qel.RunFor(1s);
    b.Shot("menus_arena_no_save");
    std::string log = qel.Log();
    EXPECT_EQ(Count(log, "escape menu: open"), 1u) << log;
    EXPECT_EQ(log.find("need save"), std::string::npos) << log;
    // "Продолжить" closes it; Backspace opens it again and closes it (the
    // arena opens no second one); Backspace opens it, Escape closes it.
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kResume)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: closed by resume", 20s)) << qel.Log();
    ASSERT_TRUE(TapFor(qel, "BackSpace", "escape menu: open (active state 2", 2)) << qel.Log();
    qel.RunFor(500ms);
    ASSERT_TRUE(TapFor(qel, "BackSpace", "escape menu: closed by a key")) << qel.Log();
    qel.RunFor(500ms);
    ASSERT_TRUE(TapFor(qel, "BackSpace", "escape menu: open (active state 2", 3)) << qel.Log();
    qel.RunFor(500ms);
    ASSERT_TRUE(TapFor(qel, "Escape", "escape menu: closed by a key", 2)) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image closed = b.Shot("menus_arena_closed");
    // The frame counter stands clear of the arena's "Меню" button.
    EXPECT_GT(FpsPixels(closed), 20) << "no frame counter";
    EXPECT_EQ(WhiteOnButton(closed, 944, 1020), 0) << "the frame counter covers the menu button";
    EXPECT_LT(PanelPixels(closed), 300) << "the menu stays on the screen";
    // The "Меню" button opens it; "Выход" ends the program.
    b.Resume();
    ASSERT_TRUE(ClickAt(qel, 980, 50));
    ASSERT_TRUE(qel.WaitForCount("escape menu: open (active state", 4, 20s)) << qel.Log();
    ASSERT_TRUE(ClickAt(qel, kRowX, RowY(kQuit)));
    ASSERT_TRUE(qel.WaitForLog("escape menu: quit", 20s)) << qel.Log();
    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();
    log = qel.Log();
    EXPECT_EQ(Count(log, "escape menu: open"), 4u) << log;
    EXPECT_EQ(Count(log, "escape menu: already open"), 0u) << log;
}

// The main menu: its check box and slider are named ("Счётчик кадров",
// "Громкость") and do what they say; "Обучение" opens its lesson each time
// it is chosen. The credits show the pointer and a button back to the main
// menu, which Escape reaches as well.
TEST(MenusE2E, TheMainMenusLessonAndSettingsAndTheCreditsWayBack)
{
    e2e::Game game("menus_main");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    // The credits as the console's "map credits" loads them.
    base.Write("start_level_credits.xml", base.Read("credits.xml"));
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready")) << qel.Log();
    ASSERT_NE(qel.FindWindow(), 0u);
    qel.RunFor(2s);
    ASSERT_TRUE(qel.MoveMouse(900, 100));
    // The labels' light letters left of the check box (412, 620) and right
    // of the slider (462 to 612, 628), once the menu is drawn.
    const auto checkLabel = [](const e2e::Image& i) { return CountColour(i, 255, 242, 204, 40, 210, 620, 405, 655); };
    const auto sliderLabel = [](const e2e::Image& i) { return CountColour(i, 255, 242, 204, 40, 625, 620, 800, 655); };
    e2e::Image menu = qel.Capture();
    for (e2e::Deadline drawn(qel, 30s); (checkLabel(menu) <= 40 || sliderLabel(menu) <= 40) && !drawn.Passed();)
        menu = qel.Capture();
    menu.Save(battle_e2e::OutDir() / "menus_e2e_main_menu.ppm");
    EXPECT_GT(checkLabel(menu), 40) << "no label of the check box";
    EXPECT_GT(sliderLabel(menu), 40) << "no label of the slider";

    // The check box shows the frame counter and hides it again.
    ASSERT_TRUE(ClickFor(qel, 428, 636, "mainmenu: frame counter 1", 1)) << qel.Log();
    ASSERT_TRUE(qel.MoveMouse(900, 100));
    qel.RunFor(2500ms);
    const e2e::Image fps = qel.Capture();
    fps.Save(battle_e2e::OutDir() / "menus_e2e_main_menu_fps.ppm");
    ASSERT_TRUE(ClickFor(qel, 428, 636, "mainmenu: frame counter 0", 1)) << qel.Log();

    // The slider dragged to its quarter sets the volume to about a quarter.
    ASSERT_TRUE(qel.MoveMouse(600, 636));
    qel.RunFor(800ms);
    ASSERT_TRUE(qel.MouseDown());
    qel.RunFor(400ms);
    for (int mx : {570, 540, 510, 500}) {
        ASSERT_TRUE(qel.MoveMouse(mx, 636));
        qel.RunFor(300ms);
    }
    qel.RunFor(500ms);
    Shot(qel, "main_menu_slider");
    ASSERT_TRUE(qel.MouseUp());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: sound volume 2", 20s)) << qel.Log();

    // "Обучение" twice: the lesson each time.
    for (size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(ClickFor(qel, 512, 585, "mainmenu: lesson 0 shown", n)) << qel.Log();
        ASSERT_TRUE(qel.MoveMouse(512, 384));
        qel.RunFor(500ms);
        ASSERT_TRUE(TapFor(qel, "Return", "mainmenu: game time runs again", n)) << qel.Log();
    }
    EXPECT_EQ(qel.Log().find("mainmenu: lesson 0 not shown"), std::string::npos) << qel.Log();

    // The credits: the pointer follows the mouse, the button leads back.
    ASSERT_TRUE(ConsoleUntil(qel, "map credits", "credits: shown", 1)) << qel.Log();
    qel.RunFor(1500ms);
    ASSERT_TRUE(qel.MoveMouse(300, 650));
    const auto pointer = [](const e2e::Image& i) { return CountColour(i, 255, 230, 51, 50, 296, 646, 320, 670); };
    const auto button = [](const e2e::Image& i) { return CountColour(i, 255, 242, 204, 40, 392, 560, 632, 604); };
    e2e::Image credits = qel.Capture();
    for (e2e::Deadline drawn(qel, 30s); (pointer(credits) <= 40 || button(credits) <= 40) && !drawn.Passed();)
        credits = qel.Capture();
    credits.Save(battle_e2e::OutDir() / "menus_e2e_credits.ppm");
    EXPECT_GT(pointer(credits), 40) << "no pointer";
    EXPECT_GT(button(credits), 40) << "no button";
    ASSERT_TRUE(ClickFor(qel, 512, 582, "credits: back to the main menu (the button)", 1)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("mainmenu: ready", 2, 60s)) << qel.Log();
    qel.RunFor(1s);
    ASSERT_TRUE(ConsoleUntil(qel, "map credits", "credits: shown", 2)) << qel.Log();
    qel.RunFor(1s);
    ASSERT_TRUE(TapFor(qel, "Escape", "credits: back to the main menu (a key)")) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("mainmenu: ready", 3, 60s)) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}

// A battle says how it ended before the map comes back: the player's one
// fighter on the field without an enemy wins at once, and "Победа!" stands
// over the field until the map loads.
TEST(MenusE2E, TheEndOfABattleSaysItWasWonBeforeTheMap)
{
    Battle b("menus_battle_end", R"(<root>
  <main att_table="hunt"/>
  <spawn_places name="player_place" x="0.5" y="0.46" radius="40"/>
  <characters name="warrior_3" brood="playable" place="player_place" mood="protection"/>
</root>
)");
    ASSERT_TRUE(b.x.ok());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: won", 90s)) << b.qel.Log();
    ASSERT_TRUE(b.qel.WaitForLog("Arena end: the caption says the battle was won", 10s)) << b.qel.Log();
    // The map comes four seconds of game time after the end (at least 80
    // frames): the caption shows on a frame before it.
    int caption = 0;
    for (e2e::Deadline shown(b.qel, 60s); caption <= 150 && !shown.Passed();) {
        if (b.qel.Log().find("Loading: Start_Global.xml") != std::string::npos)
            break;
        const e2e::Image shot = b.qel.Capture();
        caption = CountColour(shot, 255, 217, 76, 50, 212, 270, 812, 350);
        if (caption > 150)
            b.Shot("menus_battle_won");
    }
    EXPECT_GT(caption, 150) << "no caption before the map";
    ASSERT_TRUE(b.WaitFighting("Loading: Start_Global.xml", 60s)) << b.qel.Log();
    const std::string log = b.qel.Log();
    EXPECT_LT(log.find("Arena end: the caption says"), log.find("Arena end: loading Start_Global.xml"));
    EXPECT_EQ(b.Stop(), 0) << b.qel.Stderr();
}
