// "Загрузить" in the menus, end to end on the real program: the escape menu
// whose load was refused stays open and answers ("Продолжить", Escape,
// Backspace, the map's "Меню") and the world's clock runs once it is
// closed; F5 on the main menu after a refused load writes nothing; both
// menus load the profile's newest save, the quick save or a numbered one,
// whichever was made last; a save that would not load (cut short anywhere,
// not a save, refused by the load's check) is passed over with a red notice
// naming it, and the newest one that loads is loaded, of 101 saves too,
// reading their headers and one whole save; F9 still refuses a damaged quick
// save. F5 on an ended campaign's final screen leaves the quick save as it
// was. "Сохранить" with every numbered slot taken says that none is free,
// writes nothing and leaves the menu open.
#include "app/tests/sample_save.h"
#include "app/tests/save_file.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using e2e::Count;
namespace fs = std::filesystem;
using namespace save_file;
using namespace sample_save;

namespace {

// The escape menu's rows: 300 wide from x 362, 48 high from y 220, 64 apart.
constexpr int kRowX = 512;
int RowY(int row) { return 220 + 64 * row + 24; }
enum Row { kResume, kSave, kLoad, kMainMenu, kQuit };
// The map's "Меню" button and the main menu's "Загрузить".
constexpr int kMapMenuX = 944, kMapMenuY = 50;
constexpr int kMainLoadX = 512, kMainLoadY = 400;

// The light left edge of the escape menu's panel.
int PanelPixels(const e2e::Image& img) { return e2e::CountColour(img, 180, 134, 80, 25, 312, 160, 330, 610); }

// The golden letters of the escape menu's notice line under its rows.
int MenuNoticePixels(const e2e::Image& img) { return e2e::CountColour(img, 255, 217, 115, 20, 312, 556, 712, 604); }

fs::path ShotPath(const std::string& name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return fs::path(dir ? dir : fs::temp_directory_path().string()) / ("load_menus_" + name + ".ppm");
}

// Clicks until the log holds `what` n times (a click on a busy machine may
// come before the pointer's new place has been seen).
bool ClickUntil(e2e::Program& qel, int x, int y, const std::string& what, size_t n = 1)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        qel.ClickAt(x, y);
        if (qel.WaitForCount(what, n, 10s))
            return true;
    }
    return false;
}

// The red of the console's notices, in their lines at the screen's top left.
int NoticeRed(const e2e::Image& img) { return e2e::CountColour(img, 255, 0, 0, 60, 0, 0, 700, 100); }

// A notice given now shows within a frame line or two (a load's frame
// draws the scene before): the lines at the top left hold more red than
// once its two seconds of the frame clock are over. The shot with it is
// saved as `shot`.
void NoticeShows(e2e::Program& qel, const std::string& shot)
{
    e2e::Image with;
    for (int line = 0; line < 5; ++line) {
        ASSERT_TRUE(qel.NextFrames());
        with = qel.Capture();
        if (NoticeRed(with) > 40)
            break;
    }
    with.Save(ShotPath(shot));
    ASSERT_TRUE(qel.RunFor(3s));
    EXPECT_GT(NoticeRed(with) - NoticeRed(qel.Capture()), 40) << "no notice on " << shot;
}

// The program started again on the test's base folder, at its main menu,
// and "Загрузить" clicked there.
bool LoadFromTheMainMenu(e2e::Program& again)
{
    return again.Start() && again.WaitForLog("mainmenu: ready") && again.FindWindow() != 0u &&
           ClickUntil(again, kMainLoadX, kMainLoadY, "mainmenu: load, profile Default");
}

// The log's lines of the save games, for a failure's message.
std::string SaveLines(const std::string& log)
{
    std::string lines;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.find("Save games: ") != std::string::npos || line.find("Saved game ") != std::string::npos ||
            line.find("menu: load") != std::string::npos)
            lines += line + "\n";
    }
    return lines;
}

// A save's game clock (its header's time is SetSaveTime's).
void SetClock(std::vector<uint8_t>& save, int32_t day, int32_t hour, int32_t minute)
{
    Put<int32_t>(save, kDates + 8, day);
    Put<int32_t>(save, kDates + 12, hour);
    Put<int32_t>(save, kDates + 16, minute);
}

} // namespace

// On the map, "Загрузить" of a damaged quick save is refused; each time the
// menu stays open and closes by Escape, by "Продолжить" and by Backspace,
// opens again by Escape and by the map's "Меню", and the world's clock goes
// on once it is closed.
TEST(LoadMenusE2E, TheEscapeMenuAnswersAfterARefusedLoad)
{
    e2e::Game game("refused_load_menu");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> save = StartAndSave(game);
    ASSERT_EQ(save.size(), kSaveSize) << qel.Log();
    const fs::path quick = Profile(base) / "quicksave.sav";
    WriteBytes(quick, save);
    base.InstallProfileFixture();
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: ", 2, 60s)) << qel.Log();

    // The quick save damaged: its meat is no number.
    Put<float>(save, kStocks, std::numeric_limits<float>::quiet_NaN());
    WriteBytes(quick, save);
    // Each "Загрузить" logs the refusal once: the quick save, the only one
    // there is, passed over.
    const std::string refused = "quicksave.sav: refused, its stock of meat is nan";
    struct Round {
        const char* opener; // a key, or empty for the "Меню" button
        const char* closer; // a key, or empty for "Продолжить"
        const char* closed;
    } rounds[] = {
        {"Escape", "Escape", "escape menu: closed by a key"},
        {"", "", "escape menu: closed by resume"},
        {"Escape", "BackSpace", "escape menu: closed by a key"},
    };
    ASSERT_TRUE(qel.MoveMouse(100, 700));
    size_t opened = 0, closedByKey = 0, refusals = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(std::string("opened by ") + (r.opener[0] ? r.opener : "Меню") + ", closed by " +
                     (r.closer[0] ? r.closer : "Продолжить"));
        ++opened;
        if (r.opener[0])
            ASSERT_TRUE(qel.HoldKeyUntil(r.opener, "escape menu: open (active state 1", opened)) << qel.Log();
        else
            ASSERT_TRUE(ClickUntil(qel, kMapMenuX, kMapMenuY, "escape menu: open (active state 1", opened))
                << qel.Log();
        qel.RunFor(500ms);
        ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kLoad), refused, ++refusals)) << qel.Log();
        // The menu stays over the standing map.
        qel.RunFor(1500ms);
        const e2e::Image after = qel.Capture();
        after.Save(ShotPath("refused_" + std::to_string(opened)));
        EXPECT_GT(PanelPixels(after), 3000) << "the menu's panel went";
        const size_t world = Count(qel.Log(), "World: ");
        qel.RunFor(2s);
        EXPECT_EQ(Count(qel.Log(), "World: "), world) << "the world's clock ran under the menu";
        // It closes, and the clock goes on.
        if (r.closer[0])
            ASSERT_TRUE(qel.HoldKeyUntil(r.closer, r.closed, ++closedByKey)) << e2e::RecentLines(qel.Log(), 30);
        else
            ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kResume), r.closed)) << e2e::RecentLines(qel.Log(), 30);
        ASSERT_TRUE(qel.WaitForCount("World: ", world + 1, 60s)) << "the world stays halted";
        qel.RunFor(1s);
        EXPECT_LT(PanelPixels(qel.Capture()), 300) << "the menu stays on the screen";
    }
    const std::string log = qel.Log();
    EXPECT_EQ(Count(log, "Global map: built for brood"), 1u) << log;
    EXPECT_EQ(Count(log, "escape menu: already open"), 0u) << log;
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}

// A program just started, every save damaged: the main menu's "Загрузить"
// passes over the numbered one (its event names a path) and the quick save
// (cut short), and refuses the load; F5 then writes nothing (no campaign runs), the
// saves and the lessons stay as they were, and the menu answers.
TEST(LoadMenusE2E, QuickSaveAfterARefusedLoadOnTheMainMenuWritesNothing)
{
    e2e::Game game("refused_load_main_menu");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> save = SaveAndEnd(game);
    ASSERT_EQ(save.size(), kSaveSize) << qel.Log();

    const fs::path quick = Profile(base) / "quicksave.sav";
    SetSaveTime(save, 10);
    std::vector<uint8_t> cut = save;
    cut.resize(1000);
    WriteBytes(quick, cut);
    // A later numbered save whose event names a path.
    std::vector<uint8_t> damaged = save;
    SetSaveTime(damaged, 11);
    std::memcpy(damaged.data() + kHeader + kEvents, "../../../../etc/passwd", 23);
    const fs::path numbered = Profile(base) / "savegame_005.sav";
    WriteBytes(numbered, damaged);
    base.InstallProfileFixture();
    const std::vector<uint8_t> lessons = ReadBytes(Profile(base) / "ini.zlf");

    e2e::Program again(base, x);
    ASSERT_TRUE(LoadFromTheMainMenu(again)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("savegame_005.sav: refused, its name of event 0 is \"../../../../etc/passwd\"", 20s))
        << again.Log();
    ASSERT_TRUE(again.WaitForLog("quicksave.sav: refused, it is 1000 bytes long", 20s)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("Save games: none of the profile's 2 saves loads, nothing loaded", 20s))
        << again.Log();
    ASSERT_TRUE(again.HoldKeyUntil("F5", "Save games: no campaign runs, nothing to save")) << again.Log();
    again.RunFor(1s);
    again.Capture().Save(ShotPath("main_menu_after_f5"));
    ASSERT_TRUE(ClickUntil(again, 512, 460, "mainmenu: new game")) << again.Log(); // "Новая игра"
    const std::string log = again.Log();
    EXPECT_EQ(log.find("need save"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loading: Start_Global.xml"), std::string::npos) << log;
    EXPECT_EQ(ReadBytes(quick), cut);
    EXPECT_EQ(ReadBytes(numbered), damaged);
    EXPECT_EQ(ReadBytes(Profile(base) / "ini.zlf"), lessons);
    EXPECT_FALSE(fs::exists(base.path() / "saves" / "Default" / "savegame_000.sav"));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

// The quick save made at 10:00 shows the game on day 2 at 04:55, a numbered
// save made at 11:00 on day 6 at 19:00, or the other way round: the main
// menu's and the escape menu's "Загрузить" load whichever was made last.
TEST(LoadMenusE2E, BothMenusLoadTheNewestSaveQuickOrNumbered)
{
    e2e::Game game("newest_save");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> quick = StartAndSave(game);
    ASSERT_EQ(quick.size(), kSaveSize) << qel.Log();
    std::vector<uint8_t> numbered = quick;
    SetClock(quick, 2, 4, 55);
    SetClock(numbered, 6, 19, 0);
    const std::string quickLoaded = "World: 05:00 of day 2", numberedLoaded = "World: 20:00 of day 6";
    // Writes both saves, the quick one made later or earlier.
    const auto place = [&](bool quickNewer) {
        SetSaveTime(quick, quickNewer ? 11 : 10);
        SetSaveTime(numbered, quickNewer ? 10 : 11);
        WriteBytes(Profile(base) / "quicksave.sav", quick);
        WriteBytes(Profile(base) / "savegame_003.sav", numbered);
    };
    place(true);
    base.InstallProfileFixture();
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount(quickLoaded, 1, 60s)) << qel.Log();

    struct Load {
        bool quickNewer;
        bool fromMainMenu;
    } loads[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    size_t mapsBuilt = 1, quickLoads = 1, numberedLoads = 0, escapeMenus = 0, escapeLoads = 0, mainMenus = 1;
    ASSERT_TRUE(qel.WaitForCount("Global map: built for brood", mapsBuilt, 60s)) << qel.Log();
    for (const Load& l : loads) {
        SCOPED_TRACE(std::string(l.quickNewer ? "quick save newer" : "numbered save newer") +
                     (l.fromMainMenu ? ", main menu" : ", escape menu"));
        place(l.quickNewer);
        ASSERT_TRUE(qel.MoveMouse(100, 700));
        ASSERT_TRUE(qel.HoldKeyUntil("Escape", "escape menu: open (active state 1", ++escapeMenus)) << qel.Log();
        qel.RunFor(500ms);
        if (l.fromMainMenu) {
            ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kMainMenu), "mainmenu: ready", ++mainMenus)) << qel.Log();
            ASSERT_TRUE(ClickUntil(qel, kMainLoadX, kMainLoadY, "mainmenu: load, profile Default", mainMenus - 1))
                << qel.Log();
        } else {
            ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kLoad), "escape menu: load", ++escapeLoads)) << qel.Log();
        }
        ASSERT_TRUE(qel.WaitForCount("Global map: built for brood", ++mapsBuilt, 60s)) << qel.Log();
        (l.quickNewer ? quickLoads : numberedLoads) += 1;
        ASSERT_TRUE(qel.WaitForCount(quickLoaded, quickLoads, 60s)) << e2e::RecentLines(qel.Log(), 30);
        ASSERT_TRUE(qel.WaitForCount(numberedLoaded, numberedLoads, 60s)) << e2e::RecentLines(qel.Log(), 30);
        const std::string log = qel.Log();
        EXPECT_EQ(Count(log, quickLoaded), quickLoads) << e2e::RecentLines(log, 30);
        EXPECT_EQ(Count(log, numberedLoaded), numberedLoads) << e2e::RecentLines(log, 30);
    }
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}

// The quick save, made last, cut to 1,000 bytes (its header whole) beside
// three good numbered saves: the main menu's "Загрузить" of a program just
// started, and then the escape menu's, pass it over and load the newest of
// the good ones (savegame_002, day 6, 19:00), each time with a red notice
// naming the quick save; F9, which asks for the quick save itself, refuses
// it. With the numbered saves damaged as well (cut short, not a save,
// refused by the load's check), "Загрузить" names them all and is refused,
// the menu answering; a save made then with "Сохранить" loads.
TEST(LoadMenusE2E, TheNewestSaveThatLoadsIsLoadedAndTheOthersNamed)
{
    e2e::Game game("unreadable_save");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> save = SaveAndEnd(game);
    ASSERT_EQ(save.size(), kSaveSize) << qel.Log();

    struct Numbered {
        int slot;
        uint16_t madeAt; // the header's hour
        int32_t day, hour;
    } const numbered[] = {{1, 9, 3, 7}, {2, 11, 6, 19}, {3, 10, 4, 12}};
    const auto slotPath = [&](int slot) {
        return Profile(base) / ("savegame_00" + std::to_string(slot) + ".sav");
    };
    for (const Numbered& n : numbered) {
        std::vector<uint8_t> good = save;
        SetClock(good, n.day, n.hour, 0);
        SetSaveTime(good, n.madeAt);
        WriteBytes(slotPath(n.slot), good);
    }
    std::vector<uint8_t> cut = save;
    SetSaveTime(cut, 12);
    cut.resize(1000);
    WriteBytes(Profile(base) / "quicksave.sav", cut);
    base.InstallProfileFixture();
    const std::string quickUnread = "Save games: quicksave.sav cannot be read";
    const std::string quickRefused = "quicksave.sav: refused, it is 1000 bytes long, a save is 11388744";
    const std::string newestLoaded = "World: 20:00 of day 6";

    e2e::Program again(base, x);
    ASSERT_TRUE(LoadFromTheMainMenu(again)) << again.Log();
    ASSERT_TRUE(again.WaitForLog(quickUnread)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("Global map: built for brood", 60s)) << again.Log();
    NoticeShows(again, "unreadable_main_menu");
    ASSERT_TRUE(again.WaitForLog(newestLoaded, 60s)) << e2e::RecentLines(again.Log(), 30);
    EXPECT_EQ(Count(again.Log(), quickRefused), 1u) << again.Log();

    // The escape menu passes it over the same way.
    ASSERT_TRUE(again.MoveMouse(100, 700));
    ASSERT_TRUE(again.HoldKeyUntil("Escape", "escape menu: open (active state 1")) << again.Log();
    again.RunFor(500ms);
    ASSERT_TRUE(ClickUntil(again, kRowX, RowY(kLoad), "escape menu: load")) << again.Log();
    ASSERT_TRUE(again.WaitForCount(quickUnread, 2)) << again.Log();
    ASSERT_TRUE(again.WaitForCount("Global map: built for brood", 2, 60s)) << again.Log();
    NoticeShows(again, "unreadable_escape_menu");
    ASSERT_TRUE(again.WaitForCount(newestLoaded, 2, 60s)) << e2e::RecentLines(again.Log(), 30);

    // F9 asks for the quick save itself: refused, the map stays.
    ASSERT_TRUE(again.HoldKeyUntil("F9", quickRefused, 3)) << again.Log();
    NoticeShows(again, "unreadable_quick_load");
    EXPECT_EQ(Count(again.Log(), "Global map: built for brood"), 2u) << e2e::RecentLines(again.Log(), 30);

    // Every save damaged (each made when it was): all are named, the load is
    // refused and the menu stays over the map.
    std::vector<uint8_t> bad = save;
    SetSaveTime(bad, 9);
    bad.resize(5000000);
    WriteBytes(slotPath(1), bad);
    bad = save;
    std::memcpy(bad.data(), "ZIP", 4);
    WriteBytes(slotPath(2), bad);
    bad = save;
    SetSaveTime(bad, 10);
    Put<float>(bad, kStocks, std::numeric_limits<float>::quiet_NaN());
    WriteBytes(slotPath(3), bad);
    ASSERT_TRUE(again.HoldKeyUntil("Escape", "escape menu: open (active state 1", 2)) << again.Log();
    again.RunFor(500ms);
    ASSERT_TRUE(ClickUntil(again, kRowX, RowY(kLoad), "escape menu: load", 2)) << again.Log();
    // The quick save is passed over with the others, and the load refused.
    ASSERT_TRUE(again.WaitForCount(quickRefused, 4)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("Save games: none of the profile's 4 saves loads, nothing loaded")) << again.Log();
    again.RunFor(1s);
    {
        const e2e::Image shot = again.Capture();
        shot.Save(ShotPath("unreadable_all"));
        EXPECT_GT(PanelPixels(shot), 3000) << "the menu's panel went";
        EXPECT_GT(NoticeRed(shot), 40) << "no notice";
    }
    {
        const std::string log = again.Log();
        EXPECT_EQ(Count(log, "Global map: built for brood"), 2u) << e2e::RecentLines(log, 30);
        for (const char* line : {"savegame_001.sav: refused, it is 5000000 bytes long",
                                 "savegame_002.sav: not a saved game (wrong magic)",
                                 "savegame_003.sav: refused, its stock of meat is nan"})
            EXPECT_EQ(Count(log, line), 1u) << line << "\n" << e2e::RecentLines(log, 30);
    }

    // A save made now is the newest and the only one that loads: it loads at
    // once, and the damaged ones, older, are neither read nor named again,
    // but for the one whose header is no save's: it has no time to be
    // passed over by.
    ASSERT_TRUE(ClickUntil(again, kRowX, RowY(kSave), "escape menu: save requested")) << again.Log();
    const fs::path made = Profile(base) / "savegame_000.sav";
    std::vector<uint8_t> madeNow;
    ASSERT_TRUE(again.WaitUntil([&] { return (madeNow = ReadBytes(made)).size() == kSaveSize; })) << again.Log();
    // Its header's time is the wall clock's: the test's one, after the
    // others, whatever the machine's date.
    SetSaveTime(madeNow, 13);
    WriteBytes(made, madeNow);
    ASSERT_TRUE(again.HoldKeyUntil("Escape", "escape menu: open (active state 1", 3)) << again.Log();
    again.RunFor(500ms);
    ASSERT_TRUE(ClickUntil(again, kRowX, RowY(kLoad), "escape menu: load", 3)) << again.Log();
    ASSERT_TRUE(again.WaitForCount("Global map: built for brood", 3, 60s)) << again.Log();
    const std::string log = again.Log();
    EXPECT_EQ(Count(log, quickUnread), 3u) << SaveLines(log);
    EXPECT_NE(log.find("Save games: loading savegame_000.sav, the newest of 5 saves that loads"), std::string::npos)
        << SaveLines(log);
    struct Named {
        const char* name;
        size_t times;
    } const named[] = {{"savegame_001.sav", 1}, {"savegame_002.sav", 2}, {"savegame_003.sav", 1}};
    for (const Named& n : named)
        EXPECT_EQ(Count(log, std::string("Save games: ") + n.name + " cannot be read"), n.times)
            << n.name << "\n" << SaveLines(log);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

// A player who keeps 101 saves, the 31 made last cut short (a disk that
// filled up; the quick save among them): the main menu's "Загрузить" of a
// program just started loads the newest whole one (numbered 50, day 6,
// 19:00), names each cut one, reads the headers and that one save whole
// (the game's own count of what it read), and no script runs past its
// limit. The 69 older whole saves and the cut ones of a size are links of
// one file each.
TEST(LoadMenusE2E, OfManySavesTheNewestWholeOneLoadsReadingOnlyTheHeadersAndIt)
{
    e2e::Game game("many_saves");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> save = SaveAndEnd(game);
    ASSERT_EQ(save.size(), kSaveSize) << qel.Log();

    const fs::path folder = Profile(base);
    const auto slotPath = [&](int slot) {
        char name[32];
        std::snprintf(name, sizeof name, "savegame_%.3d.sav", slot);
        return slot < 0 ? folder / "quicksave.sav" : folder / name;
    };
    std::vector<uint8_t> older = save, newest = save;
    SetClock(older, 2, 4, 0);
    SetSaveTime(older, 9);
    SetClock(newest, 6, 19, 0);
    SetSaveTime(newest, 11);
    const fs::path olderFile = base.path() / "older.sav";
    WriteBytes(olderFile, older);
    // The cut ones, made at 12:00: at 1000 bytes, half way, a byte short.
    SetSaveTime(save, 12);
    const size_t cutSizes[] = {1000, kSaveSize / 2, kSaveSize - 1};
    std::vector<fs::path> cutFiles;
    for (const size_t size : cutSizes) {
        cutFiles.push_back(base.path() / ("cut_" + std::to_string(size) + ".sav"));
        WriteBytes(cutFiles.back(), std::vector<uint8_t>(save.begin(), save.begin() + std::ptrdiff_t(size)));
    }
    std::vector<std::string> cutNames;
    for (int slot = -1; slot < 100; ++slot) {
        fs::remove(slotPath(slot));
        if (slot == 50) {
            WriteBytes(slotPath(slot), newest);
        } else if (slot == -1 || (slot % 3 == 1 && slot < 90)) {
            fs::create_hard_link(cutFiles[cutNames.size() % 3], slotPath(slot));
            cutNames.push_back(slotPath(slot).filename().string());
        } else {
            fs::create_hard_link(olderFile, slotPath(slot));
        }
    }
    ASSERT_EQ(cutNames.size(), 31u);
    base.InstallProfileFixture();

    e2e::Program again(base, x);
    ASSERT_TRUE(LoadFromTheMainMenu(again)) << again.Log();
    const std::string loading = "Save games: loading savegame_050.sav, the newest of 101 saves that loads (31 passed over), ";
    ASSERT_TRUE(again.WaitForLog(loading, 60s)) << e2e::RecentLines(again.Log(), 60);
    ASSERT_TRUE(again.WaitForLog("Global map: built for brood", 60s)) << again.Log();
    NoticeShows(again, "many_saves");
    ASSERT_TRUE(again.WaitForLog("World: 20:00 of day 6", 60s)) << e2e::RecentLines(again.Log(), 30);
    const std::string log = again.Log();
    const size_t at = log.find(loading) + loading.size();
    const unsigned long long read = std::strtoull(log.c_str() + at, nullptr, 10);
    EXPECT_GE(read, kSaveSize) << log.substr(at, 80);
    EXPECT_LE(read, kSaveSize + 101 * kHeader) << log.substr(at, 80);
    for (const std::string& name : cutNames)
        EXPECT_EQ(Count(log, "Save games: " + name + " cannot be read"), 1u) << name;
    EXPECT_EQ(Count(log, " cannot be read"), 31u);
    EXPECT_EQ(log.find("Time limit"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Global map: built for brood"), 1u);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

// The player's quick save, and a later save of the same campaign whose
// tribe has nobody: "Загрузить" loads the later one, the map ends the
// campaign and shows its final screen ("Поражение"). F5 there saves
// nothing and shows nothing (the log says why): the quick save stays byte
// for byte, and F9 then loads it (its clock, day 2 at 04:55, runs on the
// map).
TEST(LoadMenusE2E, QuickSaveOnTheFinalScreenLeavesTheQuickSave)
{
    e2e::Game game("final_screen_f5");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    std::vector<uint8_t> quick = StartAndSave(game);
    ASSERT_EQ(quick.size(), kSaveSize) << qel.Log();
    // The sample's own save, as F5 wrote it: its tribe has nobody.
    std::vector<uint8_t> ended = ReadBytes(Profile(base) / "quicksave.sav");
    ASSERT_EQ(ended.size(), kSaveSize);
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    SetClock(quick, 2, 4, 55);
    SetSaveTime(quick, 10);
    SetSaveTime(ended, 11);
    const fs::path quickFile = Profile(base) / "quicksave.sav";
    WriteBytes(quickFile, quick);
    WriteBytes(Profile(base) / "savegame_004.sav", ended);
    base.InstallProfileFixture();

    e2e::Program again(base, x);
    ASSERT_TRUE(LoadFromTheMainMenu(again)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("Save games: loading savegame_004.sav", 60s)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("final screen: the tribe may begin again", 120s))
        << e2e::RecentLines(again.Log(), 40);
    again.RunFor(1s);
    ASSERT_TRUE(again.HoldKeyUntil("F5", "Save games: the campaign has ended, nothing to save")) << again.Log();
    again.RunFor(2s);
    again.Capture().Save(ShotPath("final_screen_after_f5"));
    {
        const std::string log = again.Log();
        EXPECT_EQ(log.find("need save"), std::string::npos) << e2e::RecentLines(log, 30);
        EXPECT_EQ(ReadBytes(quickFile), quick);
        EXPECT_EQ(ReadBytes(Profile(base) / "savegame_004.sav"), ended);
    }
    // The quick save made before the end is there to go back to.
    ASSERT_TRUE(again.HoldKeyUntil("F9", "Loading: Start_Global.xml", 2)) << again.Log();
    ASSERT_TRUE(again.WaitForCount("Global map: built for brood", 2, 60s)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("World: 05:00 of day 2", 60s)) << e2e::RecentLines(again.Log(), 30);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

namespace {

// What a save would change in the profile's folder: each file's name, size,
// inode and modification time.
std::string FolderStamp(const fs::path& folder)
{
    std::vector<std::string> lines;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0)
            continue;
        lines.push_back(e.path().filename().string() + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string stamp;
    for (const std::string& line : lines)
        stamp += line + "\n";
    return stamp;
}

} // namespace

// A player who kept every save: the quick save and all 100 numbered ones
// (links of one file). On the map the escape menu's "Сохранить" row is dim;
// clicked, it says that no slot is free ("Все слоты сохранений заняты"), the
// menu stays open over the standing map, no save is asked for and nothing
// in the profile's folder changes. With one numbered save gone, the same
// row writes the new save in its place and closes the menu.
TEST(LoadMenusE2E, SavingWithEveryNumberedSlotTakenSaysNoSlotIsFree)
{
    e2e::Game game("no_free_slot");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    const std::vector<uint8_t> save = StartAndSave(game);
    ASSERT_EQ(save.size(), kSaveSize) << qel.Log();
    const fs::path folder = Profile(base);
    WriteBytes(folder / "quicksave.sav", save);
    std::vector<uint8_t> older = save;
    SetSaveTime(older, 9);
    const fs::path olderFile = base.path() / "older.sav";
    WriteBytes(olderFile, older);
    for (int slot = 0; slot < 100; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "savegame_%.3d.sav", slot);
        fs::remove(folder / name);
        fs::create_hard_link(olderFile, folder / name);
    }
    base.InstallProfileFixture();
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: ", 2, 60s)) << qel.Log();
    const std::string before = FolderStamp(folder);

    ASSERT_TRUE(qel.MoveMouse(100, 700));
    ASSERT_TRUE(qel.HoldKeyUntil("Escape", "escape menu: open (active state 1")) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image open = qel.Capture();
    open.Save(ShotPath("no_free_slot_open"));
    ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kSave), "escape menu: no free save slot")) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image told = qel.Capture();
    told.Save(ShotPath("no_free_slot_told"));
    EXPECT_GT(PanelPixels(told), 3000) << "the menu's panel went";
    EXPECT_LT(MenuNoticePixels(open), 30) << "a notice before the click";
    EXPECT_GT(MenuNoticePixels(told), 150) << "no notice that no slot is free";
    const size_t world = Count(qel.Log(), "World: ");
    qel.RunFor(2s);
    EXPECT_EQ(Count(qel.Log(), "World: "), world) << "the world's clock ran under the menu";
    {
        const std::string log = qel.Log();
        EXPECT_EQ(Count(log, "escape menu: save requested"), 0u) << e2e::RecentLines(log, 30);
        EXPECT_EQ(Count(log, "escape menu: closed"), 0u) << e2e::RecentLines(log, 30);
        EXPECT_EQ(Count(log, "need save"), 1u) << e2e::RecentLines(log, 30); // the sample's own F5
        EXPECT_EQ(FolderStamp(folder), before);
    }
    ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kResume), "escape menu: closed by resume")) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: ", world + 1, 60s)) << "the world stays halted";

    // A slot freed: "Сохранить" takes it.
    fs::remove(folder / "savegame_042.sav");
    ASSERT_TRUE(qel.HoldKeyUntil("Escape", "escape menu: open (active state 1", 2)) << qel.Log();
    qel.RunFor(500ms);
    ASSERT_TRUE(ClickUntil(qel, kRowX, RowY(kSave), "escape menu: save requested")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("escape menu: closed by save")) << qel.Log();
    std::vector<uint8_t> made;
    ASSERT_TRUE(qel.WaitUntil([&] { return (made = ReadBytes(folder / "savegame_042.sav")).size() == kSaveSize; }))
        << qel.Log();
    EXPECT_EQ(Count(qel.Log(), "escape menu: no free save slot"), 1u);
    EXPECT_EQ(fs::hard_link_count(olderFile), 100u);
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
