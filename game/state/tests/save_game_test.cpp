#include "game/state/tests/save_game_fixture.h"

#include "core/keys.h"

using namespace save_game_test;

TEST_F(SaveGameTest, ASaveIsTheHeaderAndTheWholeBlockAndLoadsBack)
{
    CZGameState& gs = GameState();
    // Handle fields hold nothing but these three (a reset fills free person
    // records with 0xFF bytes, the object word included).
    for (QEL_PERS& p : gs.m_pers)
        p.object = 0;
    gs.m_stocks[STOCK_MEAT] = 123.5f;
    gs.m_dates[CLOCK_NOW].minute = 42;
    gs.m_pers[3].object = 0x12345678; // a handle of this run
    gs.m_events[0].sign = 77;
    gs.m_parties.parties[1].totem = 99;
    g_LessonStates[5] = 2;
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&gs), reinterpret_cast<uint8_t*>(&gs) + sizeof gs);

    scene.save_slot = -1;
    ASSERT_EQ(SaveGame(scene), SaveOutcome::kWritten);
    const std::vector<uint8_t> file = ReadAll(profile / "quicksave.sav");
    ASSERT_EQ(file.size(), size_t(11388744));
    EXPECT_EQ(std::memcmp(file.data(), "QXM\0", 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 4), Ru("Медведи"));
    EXPECT_EQ(std::memcmp(file.data() + 272, before.data(), before.size()), 0);
    EXPECT_EQ(fs::file_size(profile / "ini.zlf"), 512u);
    // No temporary file is left beside them.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(profile))
        ++entries;
    EXPECT_EQ(entries, 2);

    gs.ClearState();
    gs.m_stocks[STOCK_MEAT] = 1.0f;
    g_LessonStates[5] = 0;
    LoadGame(-1);
    EXPECT_EQ(gs.m_stocks[STOCK_MEAT], 123.5f);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].minute, 42);
    EXPECT_EQ(g_LessonStates[5], 2);
    // Handles of the old run are cleared; everything else is as saved.
    EXPECT_EQ(gs.m_pers[3].object, 0u);
    EXPECT_EQ(gs.m_events[0].sign, 0u);
    EXPECT_EQ(gs.m_parties.parties[1].totem, 0u);
    gs.m_pers[3].object = 0x12345678;
    gs.m_events[0].sign = 77;
    gs.m_parties.parties[1].totem = 99;
    EXPECT_EQ(FirstDifference(gs, before), -1);
    // The global map is loaded next.
    EXPECT_STREQ(scene.scene_file, "Start_Global.xml");
    gs.m_pers[3].object = 0;
    gs.m_events[0].sign = 0;
    gs.m_parties.parties[1].totem = 0;
}

// The cell owners are no part of a save: a load starts from none, so the
// map does not judge the loaded campaign by the game it replaced (an enemy
// who had entered the home cave since the save was made would lose it at
// once).
TEST_F(SaveGameTest, ALoadForgetsTheCellOwnersOfTheGameItReplaces)
{
    CZGameState& gs = GameState();
    for (QEL_PERS& p : gs.m_pers)
        p.object = 0;
    scene.save_slot = -1;
    ASSERT_EQ(SaveGame(scene), SaveOutcome::kWritten);

    const MapCell home = kTribeHomeCells[1];
    g_CellOwners[CellIndexXY(home.x, home.y)] = CellOwner{-2, 1, 1, 0, 0};
    g_CellOwners[CellIndexXY(4, 5)] = CellOwner{1, 0, 1, 0, 0};
    LoadGame(-1);
    for (const CellOwner& c : g_CellOwners) {
        EXPECT_EQ(c.owner, -1);
        EXPECT_EQ(c.equipment, 1);
        EXPECT_EQ(c.visited, 0);
        EXPECT_EQ(c.unreported, 1);
    }
}

TEST_F(SaveGameTest, AWrongMagicOrAShortFileChangesNothing)
{
    CZGameState& gs = GameState();
    fs::create_directories(profile);
    std::vector<uint8_t> bad(kSaveFileSize, 0);
    std::memcpy(bad.data(), "QXN", 4);
    std::ofstream(profile / "savegame_004.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    std::ofstream(profile / "savegame_005.sav", std::ios::binary) << "QXM";
    ClearHostPathCache();
    g_LessonStates[9] = 3;
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&gs), reinterpret_cast<uint8_t*>(&gs) + sizeof gs);
    script_test::LogCapture log;
    LoadGame(4);
    LoadGame(5);
    LoadGame(6); // missing
    const std::string text = log.Text();
    EXPECT_EQ(FirstDifference(gs, before), -1);
    EXPECT_EQ(g_LessonStates[9], 3);
    EXPECT_EQ(scene.scene_file[0], '\0');
    EXPECT_NE(text.find("savegame_004.sav: not a saved game (wrong magic), nothing loaded"), std::string::npos) << text;
    EXPECT_NE(text.find("savegame_005.sav: shorter than its header, nothing loaded"), std::string::npos) << text;
    g_LessonStates[9] = -1;
}

// A save the game did not write whole is refused before anything changes:
// the running game's block, its lessons and its scene stay as they were
// (CallLoad unloads nothing and posts no load), a notice shows and the log
// names what is wrong.
TEST_F(SaveGameTest, ADamagedSaveIsRefusedAndTheGameStaysAsItWas)
{
    CZGameState& gs = GameState();
    gs.m_stocks[STOCK_MEAT] = 12.0f;
    PlaceSave(7);
    const std::vector<uint8_t> good = ReadAll(profile / "savegame_007.sav");
    auto put = [](std::vector<uint8_t>& file, size_t at, int32_t v) { std::memcpy(file.data() + 272 + at, &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* line;
    } cases[] = {
        {"a slice repeated",
         [](std::vector<uint8_t>& f) {
             const std::vector<uint8_t> slice(f.begin() + 4990000, f.begin() + 5000000);
             f.insert(f.begin() + 5000000, slice.begin(), slice.end());
         },
         "savegame_007.sav: refused, it is longer than a save (11388744 bytes)"},
        {"cut short", [](std::vector<uint8_t>& f) { f.resize(272 + 9993264); },
         "savegame_007.sav: refused, it is 9993536 bytes long, a save is 11388744"},
        {"no brood", [&](std::vector<uint8_t>& f) { put(f, offsetof(CZGameState, m_playable_brood), -1); },
         "savegame_007.sav: refused, its playable brood is -1, not in 0..4"},
        {"counts beyond their tables",
         [&](std::vector<uint8_t>& f) {
             put(f, offsetof(CZGameState, m_queue) + offsetof(GameEventQueue, count), 5000);
             put(f, offsetof(CZGameState, m_event_count), -7);
         },
         "savegame_007.sav: refused, its event count is -7, not in 0..128"},
        {"another profile's",
         [](std::vector<uint8_t>& f) { std::memcpy(f.data() + 272 + offsetof(CZGameState, m_profile), "Evil", 5); },
         "savegame_007.sav: refused, its profile is \"Evil\", not \"Default\" whose folder holds it"},
        {"another profile's, damaged",
         [&](std::vector<uint8_t>& f) {
             std::memcpy(f.data() + 272 + offsetof(CZGameState, m_profile), "Evil", 5);
             put(f, offsetof(CZGameState, m_playable_brood), 9);
         },
         "savegame_007.sav: refused, its playable brood is 9"},
        // The damage is named, wherever it lies after the profile field.
        {"another profile's, damaged after the profile",
         [&](std::vector<uint8_t>& f) {
             std::memcpy(f.data() + 272 + offsetof(CZGameState, m_profile), "Evil", 5);
             put(f, offsetof(CZGameState, m_start_x), 99);
         },
         "savegame_007.sav: refused, its player start cell x is 99"},
    };
    // The notice says what the save is: damaged, or another profile's.
    auto notice = [](const Case& c) {
        return Ru(std::strcmp(c.what, "another profile's") == 0 ? "Сохранение другого профиля, игра не загружена"
                                                                 : "Сохранение повреждено, игра не загружена");
    };
    CZGameObject* kept = MakeObject("kept");
    Frame();
    gs.m_stocks[STOCK_MEAT] = 55.0f;
    g_LessonStates[9] = 3;
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&gs), reinterpret_cast<uint8_t*>(&gs) + sizeof gs);
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        std::ofstream(profile / "savegame_007.sav", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        const int notices = g_Console.NoticeCount();
        script_test::LogCapture log;
        scene.load_slot = 7;
        CallLoad(scene);
        EXPECT_EQ(scene.QueuedCount(), 0) << c.what << ": nothing unloaded or loaded";
        LoadGame(7); // the load message itself refuses it too
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(g_Console.NoticeCount(), notices + 2) << c.what;
        EXPECT_EQ(g_Console.NoticeText(notices), notice(c)) << c.what;
        EXPECT_EQ(g_Console.NoticeText(notices + 1), notice(c)) << c.what;
        EXPECT_EQ(FirstDifference(gs, before), -1) << c.what;
        EXPECT_EQ(g_LessonStates[9], 3) << c.what;
        EXPECT_EQ(scene.scene_file[0], '\0') << c.what;
        Frame();
        EXPECT_EQ(scene.FindObjectByName("kept"), kept) << c.what;
    }
    // The file the game wrote loads.
    std::ofstream(profile / "savegame_007.sav", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    CallLoad(scene);
    EXPECT_GT(scene.QueuedCount(), 0);
    Frame();
    EXPECT_EQ(scene.FindObjectByName("kept"), nullptr);
    EXPECT_STREQ(scene.scene_file, "Start_Global.xml");
    EXPECT_EQ(gs.m_stocks[STOCK_MEAT], 12.0f);
    g_LessonStates[9] = -1;
    // The next save goes where the refused one was found, in no other
    // profile's folder.
    EXPECT_STREQ(gs.m_profile, "Default");
    scene.save_slot = kQuickSaveSlot;
    EXPECT_EQ(SaveGame(scene), SaveOutcome::kWritten);
    EXPECT_FALSE(fs::exists(base / "saves" / "Evil"));
}

// Every way the game writes a save gives a file that loads back: the quick
// save (F5), a new numbered save and the selected one (the menus' "Сохранить").
TEST_F(SaveGameTest, EverySaveTheGameWritesPassesItsOwnCheck)
{
    CampaignUnderWay();
    QuickSave(scene);
    Frame();
    scene.load_slot = kNoLoadSlot;
    CallSave(scene);
    Frame();
    scene.load_slot = 0;
    CallSave(scene);
    Frame();
    const auto block = std::make_unique<CZGameState>();
    for (const char* file : {"quicksave.sav", "savegame_000.sav"}) {
        script_test::LogCapture log;
        EXPECT_TRUE(LoadsBack(profile / file, *block)) << file << "\n" << log.Text();
    }
}

// F5 and the menus' saves write nothing while no campaign runs (before one
// is begun or loaded, once it is left for the main menu, and once it has
// ended and its final screen shows), and nothing
// of a running game that would not load back: the good quick save and the
// lessons beside it stay as they were.
TEST_F(SaveGameTest, NoSaveOverwritesAGoodOneWithACampaignThatWouldNotLoad)
{
    CZGameState& gs = GameState();
    QuickSave(scene);
    Frame();
    const std::vector<uint8_t> good = ReadAll(profile / "quicksave.sav");
    const std::vector<uint8_t> lessons = ReadAll(profile / "ini.zlf");
    ASSERT_EQ(good.size(), size_t(kSaveFileSize));
    g_LessonStates[4] = 2;

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* line;
    } const cases[] = {
        {"ended, its final screen shown",
         [&] {
             gs.m_game_over = 1;
             gs.SetActiveState(STATE_HALTED);
         },
         "Save games: the campaign has ended, nothing to save"},
        {"left for the main menu",
         [&] {
             gs.m_game_over = 0;
             gs.SetActiveState(0);
         },
         "Save games: no campaign runs, nothing to save"},
        {"the block as the program starts with it", [&] { gs.Construct(); },
         "Save games: no campaign runs, nothing to save"},
    };
    for (const Case& c : cases) {
        c.make();
        script_test::LogCapture log;
        QuickSave(scene);
        EXPECT_EQ(scene.need_save, 0) << c.what;
        scene.load_slot = kNoLoadSlot;
        CallSave(scene);
        EXPECT_EQ(scene.need_save, 0) << c.what;
        Frame();
        EXPECT_EQ(script_test::LogCapture::Count(log.Text(), c.line), 2u) << c.what << "\n" << log.Text();
        EXPECT_EQ(ReadAll(profile / "quicksave.sav"), good) << c.what;
    }

    // A running game whose block would not load back.
    gs.m_playable_brood = 1;
    gs.ClearState();
    gs.m_stocks[STOCK_MEAT] = std::numeric_limits<float>::quiet_NaN();
    script_test::LogCapture log;
    scene.save_slot = kQuickSaveSlot;
    EXPECT_EQ(SaveGame(scene), SaveOutcome::kFailed);
    EXPECT_NE(log.Text().find("Save games: slot -1 not written, the game would not load back: its "),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(ReadAll(profile / "quicksave.sav"), good);
    EXPECT_EQ(ReadAll(profile / "ini.zlf"), lessons);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(profile))
        ++entries;
    EXPECT_EQ(entries, 2);
    g_LessonStates[4] = -1;
}

TEST_F(SaveGameTest, AFailedWriteLeavesTheEarlierSaveWhole)
{
    PlaceSave(1);
    const std::vector<uint8_t> earlier = ReadAll(profile / "savegame_001.sav");
    // Memory that cannot be read makes the write fail part-way.
    void* hole = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(hole, MAP_FAILED);
    const SaveHeader h = MakeSaveHeader(GameState(), LocalSaveTime());
    EXPECT_FALSE(WriteFileSafely((profile / "savegame_001.sav").string(), {{&h, sizeof h}, {hole, 1 << 20}}));
    munmap(hole, 1 << 20);
    EXPECT_EQ(ReadAll(profile / "savegame_001.sav"), earlier);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(profile))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// A save and a load each clear the profile's folder of what unfinished
// writes of the game's own files there left (the lessons file and every
// slot's save, also a slot not written again), and never the player's own
// files beside them, whatever their names; a lessons write clears its own.
TEST_F(SaveGameTest, ASaveOrALoadClearsWhatUnfinishedSavesLeftBehindAndNothingElse)
{
    fs::create_directories(profile);
    struct Entry {
        const char* name;
        bool removed;
    };
    const Entry entries[] = {
        {"savegame_001.sav.qel-writing-Ab3xYz", true}, // what killed saves left
        {"savegame_002.sav.qel-writing-Ab3xYz", true}, // a slot not written now
        {"quicksave.sav.qel-writing-Zz9yX8", true},
        {"savegame_099.sav.qel-writing-S0a9zx", true},
        {"ini.zlf.qel-writing-Q1w2E3", true},
        {"savegame_001.sav.mine01", false}, // the player's
        {"savegame_001.sav.keep", false},
        {"quicksave.sav.bak", false},
        {"my copy.sav", false},
        {"ini.zlf.backup", false},
        {"ini.zlf.before", false},
        {"savegame_100.sav.qel-writing-Ab3xYz", false}, // no slot's
        {"savegame_1.sav.qel-writing-Ab3xYz", false},
    };
    const auto place = [&] {
        for (const Entry& e : entries)
            std::ofstream(profile / e.name) << "a file";
    };
    const auto swept = [&](const char* by) {
        for (const Entry& e : entries)
            EXPECT_EQ(fs::exists(profile / e.name), !e.removed) << e.name << " after " << by;
    };
    place();
    {
        script_test::LogCapture log;
        scene.save_slot = 1;
        ASSERT_EQ(SaveGame(scene), SaveOutcome::kWritten);
        swept("a save");
        const std::string text = log.Text();
        EXPECT_NE(text.find("Files: removed savegame_002.sav.qel-writing-Ab3xYz left by an unfinished write"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("copy"), std::string::npos) << text;
    }
    EXPECT_EQ(fs::file_size(profile / "savegame_001.sav"), 11388744u);
    EXPECT_EQ(fs::file_size(profile / "ini.zlf"), 512u);

    place();
    LoadGame(1);
    swept("a load");

    // A copy of the game without the program folder's lock leaves them.
    place();
    SetRemovesLeftovers(false);
    const SaveOutcome saved = SaveGame(scene);
    LoadGame(1);
    SetRemovesLeftovers(true);
    EXPECT_EQ(saved, SaveOutcome::kWritten);
    for (const Entry& e : entries)
        EXPECT_TRUE(fs::exists(profile / e.name)) << e.name << " without the lock";

    // The lessons written alone clear their own leftovers.
    std::ofstream(profile / "ini.zlf.qel-writing-Q1w2E4") << "a file";
    SaveProfileLessons();
    EXPECT_FALSE(fs::exists(profile / "ini.zlf.qel-writing-Q1w2E4"));
    EXPECT_TRUE(fs::exists(profile / "savegame_002.sav.qel-writing-Ab3xYz"));
}

// A save writes the lessons beside it first, then its slot's file: a save
// that cannot take its slot leaves the earlier save whole and the new
// lessons in place, and lessons that cannot be written do not stop the save.
TEST_F(SaveGameTest, TheLessonsAreWrittenFirstWhateverTheSaveDoes)
{
    const std::vector<int32_t> states(g_LessonStates, g_LessonStates + kLessonCount);
    const std::string earlierLessons(512, '\x01'); // every lesson's state 0x01010101
    enum Fault { SlotIsAFolder, DiskFull, LessonsAreAFolder };
    for (const Fault fault : {SlotIsAFolder, DiskFull, LessonsAreAFolder}) {
        SCOPED_TRACE(fault);
        fs::remove_all(profile);
        fs::create_directories(profile);
        std::ofstream(profile / "ini.zlf", std::ios::binary) << earlierLessons;
        if (fault != SlotIsAFolder)
            PlaceSave(1);
        const std::vector<uint8_t> earlierSave = ReadAll(profile / "savegame_001.sav");
        for (int k = 0; k < kLessonCount; ++k)
            g_LessonStates[k] = 2;
        if (fault == SlotIsAFolder)
            fs::create_directories(profile / "savegame_001.sav" / "inner");
        if (fault == LessonsAreAFolder) {
            fs::remove(profile / "ini.zlf");
            fs::create_directories(profile / "ini.zlf" / "inner");
        }
        // A file may grow to a mebibyte: the lessons fit, a save does not.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        if (fault == DiskFull) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{1 << 20, before.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        script_test::LogCapture log;
        scene.save_slot = 1;
        const SaveOutcome saved = SaveGame(scene);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
        const std::string text = log.Text();

        if (fault == LessonsAreAFolder) {
            EXPECT_EQ(saved, SaveOutcome::kWritten);
            EXPECT_NE(text.find("ERROR: Can't Open Lessons File."), std::string::npos) << text;
            EXPECT_TRUE(fs::is_directory(profile / "ini.zlf" / "inner"));
            EXPECT_EQ(fs::file_size(profile / "savegame_001.sav"), 11388744u);
            EXPECT_NE(ReadAll(profile / "savegame_001.sav"), earlierSave);
        } else {
            // The save fails, its slot keeps what it had, and the lessons
            // written before it stay.
            EXPECT_EQ(saved, SaveOutcome::kFailed);
            EXPECT_NE(text.find("failed to open file " + (profile / "savegame_001.sav").string()), std::string::npos)
                << text;
            EXPECT_EQ(text.find("Can't Open Lessons File"), std::string::npos) << text;
            const std::vector<uint8_t> lessons = ReadAll(profile / "ini.zlf");
            ASSERT_EQ(lessons.size(), 512u);
            for (int k = 0; k < kLessonCount; ++k)
                ASSERT_EQ(lessons[size_t(4 * k)], 2) << "lesson " << k;
            if (fault == SlotIsAFolder)
                EXPECT_TRUE(fs::is_directory(profile / "savegame_001.sav" / "inner"));
            else
                EXPECT_EQ(ReadAll(profile / "savegame_001.sav"), earlierSave);
        }
        // No temporary is left beside them.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(profile))
            ++entries;
        EXPECT_EQ(entries, 2);
    }
    std::copy(states.begin(), states.end(), g_LessonStates);
}

TEST_F(SaveGameTest, InvalidSlotsAndProfilesAreRefused)
{
    script_test::LogCapture log;
    scene.save_slot = -5;
    EXPECT_EQ(SaveGame(scene), SaveOutcome::kFailed);
    std::strcpy(GameState().m_profile, "../../x");
    scene.save_slot = 0;
    EXPECT_EQ(SaveGame(scene), SaveOutcome::kFailed);
    const std::string text = log.Text();
    std::strcpy(GameState().m_profile, "Default");
    EXPECT_NE(text.find("invalid save slot -5"), std::string::npos) << text;
    EXPECT_NE(text.find("names no folder"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(base / "saves"));
}

TEST_F(SaveGameTest, TheLessonsFileHoldsTheStates)
{
    fs::create_directories(profile);
    for (int k = 0; k < kLessonCount; ++k)
        g_LessonStates[k] = k % 4;
    ASSERT_TRUE(SaveLessons((profile / "ini.zlf").string()));
    const std::vector<uint8_t> bytes = ReadAll(profile / "ini.zlf");
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[4 * 7], 3);
    ResetLessons();
    LoadLessons((profile / "ini.zlf").string());
    EXPECT_EQ(g_LessonStates[6], 2);
    // A lesson saved while on screen comes back available.
    EXPECT_EQ(g_LessonStates[7], 1);
    EXPECT_EQ(g_LessonStates[127], 1);
    script_test::LogCapture log;
    LoadLessons((profile / "missing.zlf").string());
    EXPECT_NE(log.Text().find("ERROR: Can't Open Lessons File."), std::string::npos);
    EXPECT_EQ(g_LessonStates[7], 0);
}

TEST_F(SaveGameTest, AShortLessonsFileLocksWhatItLacks)
{
    fs::create_directories(profile);
    // Lessons 0 and 1 done, then half of lesson 2's state.
    const std::string bytes("\x02\0\0\0\x02\0\0\0\x02\0", 10);
    std::ofstream(profile / "ini.zlf", std::ios::binary) << bytes;
    for (int k = 0; k < kLessonCount; ++k)
        g_LessonStates[k] = 3;
    g_LessonsFileLoaded = 0;
    script_test::LogCapture log;
    LoadLessons((profile / "ini.zlf").string());
    EXPECT_NE(log.Text().find("is short (10 bytes): lessons 2 to 127 are locked"), std::string::npos) << log.Text();
    EXPECT_EQ(g_LessonStates[0], 2);
    EXPECT_EQ(g_LessonStates[1], 2);
    EXPECT_EQ(g_LessonStates[2], 0);
    EXPECT_EQ(g_LessonStates[127], 0);
    EXPECT_EQ(g_LessonsFileLoaded, 1);
}

TEST_F(SaveGameTest, ADamagedLessonsFileIsSaidInTheLog)
{
    fs::create_directories(profile);
    std::string good(512, '\0');
    good[4 * 5] = 2; // lesson 5 done
    struct Case {
        const char* what;
        std::string bytes;
        const char* line; // a part of the log line ("" none)
        int32_t lesson9;
    };
    std::string longer = good + std::string(188, '\x07');
    std::string garbage = good;
    garbage[4 * 9] = '\x2A'; // lesson 9: 42
    garbage[4 * 20 + 3] = '\x80'; // lesson 20: a large negative number
    std::string minusOne = good;
    for (int i = 0; i < 4; ++i)
        minusOne[4 * 9 + i] = '\xFF';
    const Case cases[] = {
        {"whole", good, "", 0},
        {"-1 is a state the game has", minusOne, "", -1},
        {"longer", longer, "is 700 bytes, longer than 512: the bytes past them are ignored", 0},
        {"states no game writes", garbage, "holds 2 states that no game writes (lesson 9: 42): those lessons are locked",
         0},
    };
    for (const Case& c : cases) {
        std::ofstream(profile / "ini.zlf", std::ios::binary | std::ios::trunc) << c.bytes;
        for (int k = 0; k < kLessonCount; ++k)
            g_LessonStates[k] = 1;
        script_test::LogCapture log;
        LoadLessons((profile / "ini.zlf").string());
        if (*c.line)
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.what << ": " << log.Text();
        else
            EXPECT_EQ(log.Text(), "") << c.what;
        EXPECT_EQ(g_LessonStates[5], 2) << c.what;
        EXPECT_EQ(g_LessonStates[9], c.lesson9) << c.what;
        EXPECT_EQ(g_LessonStates[20], 0) << c.what;
    }
}

// A new game goes on from the lessons the profile has seen: its lessons file
// is read when the profile has one; a new profile's empty file makes every
// lesson new; a profile with no file leaves the states of this run.
TEST_F(SaveGameTest, ANewGameReadsTheProfilesLessons)
{
    for (int k = 0; k < kLessonCount; ++k)
        g_LessonStates[k] = 1;
    GameState().NewGame(); // no folder for the profile: nothing read
    EXPECT_EQ(g_LessonStates[0], 1);

    fs::create_directories(profile);
    std::ofstream(profile / "ini.zlf", std::ios::binary) << std::string("\x02\0\0\0\x03\0\0\0", 8);
    ClearHostPathCache();
    GameState().NewGame();
    EXPECT_EQ(g_LessonStates[0], 2);
    EXPECT_EQ(g_LessonStates[1], 1); // on screen when stored: available again
    EXPECT_EQ(g_LessonStates[2], 0);

    std::ofstream(profile / "ini.zlf", std::ios::binary | std::ios::trunc).flush();
    g_LessonStates[0] = 2;
    GameState().NewGame();
    EXPECT_EQ(g_LessonStates[0], 0);
}

// What the profile has seen is written to its folder at once; a profile
// with no folder gets none made for it.
TEST_F(SaveGameTest, TheProfilesLessonsAreWrittenIntoItsOwnFolderOnly)
{
    for (int k = 0; k < kLessonCount; ++k)
        g_LessonStates[k] = k == 5 ? 2 : 0;
    SaveProfileLessons();
    EXPECT_FALSE(fs::exists(profile));
    fs::create_directories(profile);
    SaveProfileLessons();
    const std::vector<uint8_t> bytes = ReadAll(profile / "ini.zlf");
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[4 * 5], 2);
    EXPECT_EQ(bytes[4 * 4], 0);
}

// A battle's objects are not in the block: no save is asked for while one
// runs, whatever the active state, with a line and a notice; on the map,
// and once the battle is over, it is.
TEST_F(SaveGameTest, NoSaveIsRequestedWhileABattleRuns)
{
    static bool battle = false;
    SetBattleRunningTest([] { return battle; });
    for (const bool running : {true, false}) {
        battle = running;
        GameState().SetActiveState(running ? STATE_ARENA : STATE_GLOBAL_MAP);
        scene.need_save = 0;
        script_test::LogCapture log;
        QuickSave(scene);
        EXPECT_EQ(scene.need_save, running ? 0 : 1) << running;
        scene.need_save = 0;
        scene.load_slot = -2;
        CallSave(scene);
        EXPECT_EQ(scene.need_save, running ? 0 : 1) << running;
        EXPECT_EQ(log.Text().find("Save games: no save during a battle") != std::string::npos, running) << log.Text();
    }
    SetBattleRunningTest(nullptr);
    scene.need_save = 0;
}

TEST_F(SaveGameTest, SlotsAreCountedQuickSaveFirstThenFromTheTop)
{
    EXPECT_EQ(GetSlotCount(), 0);
    PlaceSave(-1);
    PlaceSave(3);
    PlaceSave(10);
    EXPECT_EQ(GetSlotCount(), 3);
    struct Case {
        int32_t position;
        int32_t slot;
    } cases[] = {{0, -1}, {1, 10}, {2, 3}, {-1, -2}};
    for (const Case& c : cases) {
        scene.load_slot = 55;
        SetActiveSlot(scene, c.position);
        EXPECT_EQ(scene.load_slot, c.slot) << c.position;
    }
    scene.load_slot = 55;
    SetActiveSlot(scene, 3); // beyond the last file
    EXPECT_EQ(scene.load_slot, 55);
}

TEST_F(SaveGameTest, SaveTextShowsTheTimeAndTheBrood)
{
    std::strcpy(GameState().m_profile, "Default");
    PlaceSave(2);
    char text[512];
    scene.load_slot = 2;
    GetSaveText(scene, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("05-03-2007 (14-07)\x01") + Ru("Медведи"));
    scene.load_slot = -2;
    GetSaveText(scene, text, sizeof text);
    EXPECT_STREQ(text, Ru("Новый слот"));
    scene.load_slot = 9; // gone since it was chosen
    int notices = g_Console.NoticeCount();
    GetSaveText(scene, text, sizeof text);
    EXPECT_STREQ(text, Ru("Новый слот"));
    EXPECT_EQ(g_Console.NoticeCount(), notices);

    // Only the header is read: a save whose header is no save's has no
    // time; one cut short or refused by the load's check shows its header's
    // time and brood. Nothing is shown to the player.
    const std::vector<uint8_t> good = ReadAll(profile / "savegame_002.sav");
    std::string cut(reinterpret_cast<const char*>(good.data()), 1000);
    std::string nan(reinterpret_cast<const char*>(good.data()), good.size());
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + 272 + offsetof(CZGameState, m_stocks) + STOCK_MEAT * sizeof(float), &notANumber, 4);
    const std::string timed = std::string("05-03-2007 (14-07)\x01") + Ru("Медведи");
    struct Read {
        int32_t slot;
        std::string bytes;
        std::string text;
        uint64_t bytesRead;
    } reads[] = {
        {-1, std::string("QXM", 4), Ru("Новый слот"), 4},
        {4, std::string(300, 'Z'), Ru("Новый слот"), 272},
        {5, cut, timed, 272},
        {6, nan, timed, 272},
    };
    for (const Read& r : reads) {
        std::ofstream(SaveSlotPath(r.slot), std::ios::binary | std::ios::trunc) << r.bytes;
        ClearHostPathCache();
        notices = g_Console.NoticeCount();
        const uint64_t before = SaveBytesRead();
        scene.load_slot = r.slot;
        GetSaveText(scene, text, sizeof text);
        EXPECT_EQ(std::string(text), r.text) << r.slot;
        EXPECT_EQ(SaveBytesRead() - before, r.bytesRead) << r.slot;
        EXPECT_EQ(g_Console.NoticeCount(), notices) << r.slot;
    }

    // The description is kept byte for byte (a percent sign too).
    SaveHeader h = MakeSaveHeader(GameState(), SaveTime{2007, 3, 1, 5, 14, 7, 0, 0});
    std::strcpy(h.text, "100%s");
    ASSERT_TRUE(WriteSaveFile(SaveSlotPath(2), GameState(), h));
    scene.load_slot = 2;
    GetSaveText(scene, text, sizeof text);
    EXPECT_STREQ(text, "05-03-2007 (14-07)\x01" "100%s");
}

// "Загрузить" with 101 saves, the 31 made last cut short (the quick save
// among them, at sizes from the header alone to a byte short): it reads the
// headers and the one whole save it loads, the newest of those that load
// (listed in the middle, made before the cut ones and after the other 69,
// which are as good), names each cut one, and the load's dispatch takes the
// block it read instead of reading the file again.
TEST_F(SaveGameTest, LoadingTheNewestSaveReadsTheHeadersAndOneWholeSave)
{
    CZGameState& gs = GameState();
    fs::create_directories(profile);
    const auto at = [](uint16_t hour, uint16_t minute) { return SaveTime{2026, 12, 4, 10, hour, minute, 0, 0}; };
    // One older save, linked into the place of each of the 69.
    gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 2, 4, 0};
    const fs::path older = folder / "older.sav";
    ASSERT_TRUE(WriteSaveFile(older.string(), gs, MakeSaveHeader(gs, at(9, 0))));
    constexpr int32_t kNewest = 50;
    gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 6, 19, 0};
    PlaceSave(kNewest, at(11, 0));
    const uint64_t cutSizes[] = {kSaveHeaderSize, 1000, 5000000, kSaveFileSize - 1};
    std::vector<int32_t> cut;
    for (int32_t slot = kQuickSaveSlot; slot < kSaveSlotCount; ++slot) {
        if (slot == kNewest)
            continue;
        const fs::path path = SaveSlotPath(slot);
        if (slot == kQuickSaveSlot || (slot % 3 == 1 && slot < 90)) {
            // Made after the newest good one, each a minute after the last.
            const uint16_t n = uint16_t(cut.size());
            const SaveHeader h = MakeSaveHeader(gs, at(12, n));
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&h), sizeof h);
            fs::resize_file(path, cutSizes[n % 4]);
            cut.push_back(slot);
        } else {
            fs::create_hard_link(older, path);
        }
    }
    ClearHostPathCache();
    ASSERT_EQ(cut.size(), 31u);
    ASSERT_EQ(GetSlotCount(), 101);

    gs.m_dates[CLOCK_NOW] = GameDate{};
    MakeObject("kept"); // the load unloads it
    Frame();
    const int notices = g_Console.NoticeCount();
    const uint64_t before = SaveBytesRead();
    script_test::LogCapture log;
    ASSERT_TRUE(LoadNewestSave(scene));
    const uint64_t read = SaveBytesRead() - before;
    EXPECT_GE(read, uint64_t(kSaveFileSize));
    EXPECT_LE(read, uint64_t(kSaveFileSize) + 101 * kSaveHeaderSize);
    EXPECT_EQ(scene.load_slot, kNewest);
    EXPECT_EQ(g_Console.NoticeCount(), notices + 31);
    Frame();
    EXPECT_EQ(SaveBytesRead() - before, read) << "the load read the save again";
    const std::string text = log.Text();
    EXPECT_EQ(scene.FindObjectByName("kept"), nullptr);
    EXPECT_STREQ(scene.scene_file, "Start_Global.xml");
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].day, 6);
    EXPECT_EQ(gs.m_dates[CLOCK_NOW].hour, 19);
    EXPECT_EQ(script_test::LogCapture::Count(text, " cannot be read"), 31u) << text;
    for (size_t i = 0; i < cut.size(); ++i) {
        const std::string name = fs::path(SaveSlotPath(cut[i])).filename().string();
        EXPECT_EQ(script_test::LogCapture::Count(text, "Save games: " + name + " cannot be read"), 1u) << name;
        const std::string why = cutSizes[i % 4] == kSaveHeaderSize ? ": refused, it is 272 bytes long"
                                : cutSizes[i % 4] == 1000        ? ": refused, it is 1000 bytes long"
                                : cutSizes[i % 4] == 5000000     ? ": refused, it is 5000000 bytes long"
                                                                 : ": refused, it is 11388743 bytes long";
        EXPECT_NE(text.find(name + why), std::string::npos) << name << "\n" << text;
    }
    EXPECT_NE(text.find("Save games: loading savegame_050.sav, the newest of 101 saves that loads (31 passed over)"),
              std::string::npos)
        << text;
}

// The saves "Загрузить" passes over, each named once, in the order of their
// headers' times: a header that is no save's, a file a byte longer than a
// save (unread), a block the load's check refuses. With none that loads the
// load is refused with one notice more, and nothing changes. Of saves made
// in the same second, the one listed first (the quick save, then from the
// top) is taken; seconds count.
TEST_F(SaveGameTest, TheNewestSaveIsTakenByItsHeadersTimeAndTheOthersNamed)
{
    CZGameState& gs = GameState();
    const auto at = [](uint16_t second) { return SaveTime{2026, 12, 4, 10, 10, 0, second, 0}; };
    PlaceSave(kQuickSaveSlot, at(0));
    PlaceSave(3, at(30));
    PlaceSave(10, at(30));
    struct Pick {
        uint16_t quickSecond;
        int32_t slot;
    } const picks[] = {{0, 10}, {30, kQuickSaveSlot}, {31, kQuickSaveSlot}};
    for (const Pick& p : picks) {
        PlaceSave(kQuickSaveSlot, at(p.quickSecond));
        scene.load_slot = 55;
        ASSERT_TRUE(LoadNewestSave(scene)) << p.quickSecond;
        EXPECT_EQ(scene.load_slot, p.slot) << p.quickSecond;
        Frame();
    }

    // Every save damaged.
    const std::vector<uint8_t> good = ReadAll(profile / "savegame_003.sav");
    const auto write = [&](int32_t slot, std::vector<uint8_t> bytes) {
        std::ofstream(SaveSlotPath(slot), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    write(3, longer); // 10:00:30
    std::vector<uint8_t> nan = good;
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + 272 + offsetof(CZGameState, m_stocks) + STOCK_MEAT * sizeof(float), &notANumber, 4);
    write(10, nan); // 10:00:30, listed before 3
    std::vector<uint8_t> noSave = good;
    std::memcpy(noSave.data(), "ZIP", 4);
    write(kQuickSaveSlot, noSave);
    ClearHostPathCache();
    gs.m_stocks[STOCK_MEAT] = 77.0f;
    Frame();
    const std::vector<uint8_t> block(reinterpret_cast<uint8_t*>(&gs), reinterpret_cast<uint8_t*>(&gs) + sizeof gs);
    const int notices = g_Console.NoticeCount();
    const uint64_t before = SaveBytesRead();
    scene.load_slot = 55;
    script_test::LogCapture log;
    EXPECT_FALSE(LoadNewestSave(scene));
    const std::string text = log.Text();
    EXPECT_LE(SaveBytesRead() - before, uint64_t(kSaveFileSize) + 3 * kSaveHeaderSize);
    EXPECT_EQ(g_Console.NoticeCount(), notices + 4);
    EXPECT_EQ(scene.QueuedCount(), 0);
    EXPECT_EQ(scene.load_slot, 55);
    EXPECT_EQ(FirstDifference(gs, block), -1);
    const char* const lines[] = {
        "quicksave.sav: not a saved game (wrong magic)", "Save games: quicksave.sav cannot be read",
        "savegame_010.sav: refused, its stock of meat is nan", "Save games: savegame_010.sav cannot be read",
        "savegame_003.sav: refused, it is longer than a save (11388744 bytes)",
        "Save games: savegame_003.sav cannot be read", "Save games: none of the profile's 3 saves loads, nothing loaded"};
    size_t from = 0;
    for (const char* line : lines) {
        const size_t found = text.find(line, from);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        EXPECT_EQ(script_test::LogCapture::Count(text, line), 1u) << line;
        from = found;
    }
    // The notices say what each save is: damaged, or (sound, found in this
    // profile's folder) another profile's.
    EXPECT_EQ(g_Console.NoticeText(notices), std::string(Ru("Быстрое сохранение повреждено")) + " (quicksave.sav)");
    EXPECT_EQ(g_Console.NoticeText(notices + 1), std::string(Ru("Сохранение повреждено")) + " (savegame_010.sav)");
    EXPECT_EQ(g_Console.NoticeText(notices + 3), Ru("Сохранение повреждено, игра не загружена"));
    std::vector<uint8_t> other = good;
    std::memcpy(other.data() + 272 + offsetof(CZGameState, m_profile), "Evil", 5);
    write(10, other);
    ClearHostPathCache();
    const int later = g_Console.NoticeCount();
    EXPECT_FALSE(LoadNewestSave(scene));
    EXPECT_EQ(g_Console.NoticeText(later + 1), std::string(Ru("Сохранение другого профиля")) + " (savegame_010.sav)");
}

// A load reads its save once: CallLoad's checked block goes to the load's
// dispatch. A file written again between the two is read again there, as
// the dispatch finds it.
TEST_F(SaveGameTest, ALoadReadsItsSaveOnceUnlessTheFileChangesBeforeItsDispatch)
{
    CZGameState& gs = GameState();
    gs.m_stocks[STOCK_MEAT] = 12.0f;
    PlaceSave(7);
    scene.load_slot = 7;
    for (const bool rewritten : {false, true}) {
        gs.m_stocks[STOCK_MEAT] = 0.0f;
        const uint64_t before = SaveBytesRead();
        CallLoad(scene);
        if (rewritten) {
            gs.m_stocks[STOCK_MEAT] = 30.0f;
            PlaceSave(7);
            gs.m_stocks[STOCK_MEAT] = 0.0f;
        }
        Frame();
        EXPECT_EQ(gs.m_stocks[STOCK_MEAT], rewritten ? 30.0f : 12.0f) << rewritten;
        EXPECT_EQ(SaveBytesRead() - before, (rewritten ? 2u : 1u) * kSaveFileSize) << rewritten;
    }
}

TEST_F(SaveGameTest, CallSaveTakesTheFirstFreeNumberOrTheSelectedSlot)
{
    scene.load_slot = 0; // a fresh scene's slot
    CallSave(scene);
    EXPECT_EQ(scene.need_save, 1);
    EXPECT_EQ(scene.save_slot, 0);
    PlaceSave(0);
    PlaceSave(1);
    scene.need_save = 0;
    scene.load_slot = -2;
    CallSave(scene);
    EXPECT_EQ(scene.save_slot, 2);
    scene.load_slot = -1;
    CallSave(scene);
    EXPECT_EQ(scene.save_slot, -1);
}

TEST_F(SaveGameTest, QuickLoadWithoutAQuickSaveLoadsNothing)
{
    scene.load_slot = 4;
    QuickLoad(scene);
    EXPECT_EQ(scene.load_slot, 4);
    EXPECT_EQ(scene.QueuedCount(), 0);
    PlaceSave(-1);
    QuickLoad(scene);
    EXPECT_EQ(scene.load_slot, -1);
    ASSERT_GE(scene.QueuedCount(), 1);
    const message last = scene.QueuedAt(scene.QueuedCount() - 1);
    EXPECT_EQ(last.message_id, SM_LOAD);
    EXPECT_EQ(last.lparam, 1);
}

// When no save loads, the refusal says what the saves were: another
// profile's when every one passed over was a sound save of another profile
// (named in the log as the check names a profile, letters beyond ASCII as
// '?'), damaged when any was not, also one of another profile that is
// damaged as well.
TEST_F(SaveGameTest, TheRefusalOfTheNewestSaveSaysWhatTheSavesWere)
{
    PlaceSave(kQuickSaveSlot);
    PlaceSave(4);
    const std::vector<uint8_t> good = ReadAll(profile / "savegame_004.sav");
    const auto withProfile = [&](const char* name) {
        std::vector<uint8_t> f = good;
        std::memset(f.data() + 272 + offsetof(CZGameState, m_profile), 0, sizeof GameState().m_profile);
        std::memcpy(f.data() + 272 + offsetof(CZGameState, m_profile), name, std::strlen(name));
        return f;
    };
    const std::vector<uint8_t> evil = withProfile("Evil");
    const std::vector<uint8_t> cyrillic = withProfile(Ru("Чужой"));
    std::vector<uint8_t> nan = good;
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + 272 + offsetof(CZGameState, m_stocks) + STOCK_MEAT * sizeof(float), &notANumber, 4);
    std::vector<uint8_t> evilNan = evil;
    std::memcpy(evilNan.data() + 272 + offsetof(CZGameState, m_stocks) + STOCK_MEAT * sizeof(float), &notANumber, 4);
    std::vector<uint8_t> noSave = evil;
    std::memcpy(noSave.data(), "ZIP", 4);
    const std::string other = Ru("Сохранение другого профиля, игра не загружена");
    const std::string damaged = Ru("Сохранение повреждено, игра не загружена");
    struct Case {
        const char* what;
        const std::vector<uint8_t>& quick;
        const std::vector<uint8_t>& numbered;
        std::string notice;
        const char* line;
    } const cases[] = {
        {"both another profile's", evil, cyrillic, other,
         "savegame_004.sav: refused, its profile is \"?????\", not \"Default\" whose folder holds it"},
        {"another profile's and damaged", evil, nan, damaged, "savegame_004.sav: refused, its stock of meat is nan"},
        {"another profile's, damaged as well", evilNan, evil, damaged,
         "quicksave.sav: refused, its stock of meat is nan"},
        {"another profile's and no save", noSave, evil, damaged, "quicksave.sav: not a saved game (wrong magic)"},
    };
    const auto write = [&](int32_t slot, const std::vector<uint8_t>& bytes) {
        std::ofstream(SaveSlotPath(slot), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const Case& c : cases) {
        write(kQuickSaveSlot, c.quick);
        write(4, c.numbered);
        ClearHostPathCache();
        const int notices = g_Console.NoticeCount();
        script_test::LogCapture log;
        EXPECT_FALSE(LoadNewestSave(scene)) << c.what;
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("Save games: none of the profile's 2 saves loads, nothing loaded"), std::string::npos)
            << c.what << "\n" << text;
        ASSERT_EQ(g_Console.NoticeCount(), notices + 3) << c.what;
        EXPECT_EQ(g_Console.NoticeText(notices + 2), c.notice) << c.what;
        EXPECT_EQ(scene.QueuedCount(), 0) << c.what;
    }
}

// The first numbered slot without a file, which CallSave takes when no slot
// is selected (the quick save is none of them): with all 100 there, none,
// and CallSave asks for nothing; a selected slot is still overwritten.
TEST_F(SaveGameTest, TheFirstFreeSlotIsTheFirstNumberWithoutAFile)
{
    fs::create_directories(profile);
    const auto place = [&](int32_t slot) {
        std::ofstream(SaveSlotPath(slot), std::ios::binary) << "x";
        ClearHostPathCache();
    };
    EXPECT_EQ(FirstFreeSaveSlot(), 0);
    place(kQuickSaveSlot);
    EXPECT_EQ(FirstFreeSaveSlot(), 0);
    for (const int32_t slot : {0, 1, 3})
        place(slot);
    EXPECT_EQ(FirstFreeSaveSlot(), 2);
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
        if (slot != 57)
            place(slot);
    EXPECT_EQ(FirstFreeSaveSlot(), 57);
    scene.load_slot = kNoLoadSlot;
    CallSave(scene);
    EXPECT_EQ(scene.need_save, 1);
    EXPECT_EQ(scene.save_slot, 57);
    place(57);
    EXPECT_EQ(FirstFreeSaveSlot(), -1);
    EXPECT_EQ(GetSlotCount(), 101);
    scene.need_save = 0;
    scene.save_slot = 0;
    script_test::LogCapture log;
    CallSave(scene);
    EXPECT_EQ(scene.need_save, 0);
    EXPECT_EQ(log.Text(), "");
    scene.load_slot = 57;
    CallSave(scene);
    EXPECT_EQ(scene.need_save, 1);
    EXPECT_EQ(scene.save_slot, 57);
    scene.need_save = 0;
}

// The quick-save key is read at the start of a frame, and its save written
// after the frame's messages, whose world step may end the campaign or
// begin a battle. The write refuses what the request would have refused
// then: the quick save made before stays byte for byte, no lessons are
// written, the log says why, and only a battle's notice is shown. A frame
// whose messages change nothing writes the quick save.
TEST_F(SaveGameTest, AQuickSaveAskedForOnTheFrameTheCampaignEndsIsNotWritten)
{
    CZGameState& gs = GameState();
    static bool battle = false;
    SetBattleRunningTest([] { return battle; });
    PlaceSave(kQuickSaveSlot);
    const std::vector<uint8_t> earlier = ReadAll(profile / "quicksave.sav");
    const auto running = std::make_unique<CZGameState>();
    std::memcpy(static_cast<void*>(running.get()), &gs, sizeof gs);
    enum Step { kNothing, kCampaignEnds, kBattleBegins };
    struct Case {
        Step step;
        const char* line; // the write's own
        const char* notice;
    } const cases[] = {
        {kNothing, nullptr, "Игра сохранена успешно"},
        {kCampaignEnds, "Save games: the campaign has ended, nothing to save", nullptr},
        {kBattleBegins, "Save games: no save during a battle", "Во время боя игру сохранить нельзя"},
    };
    CZGameObject* world = MakeObject("world");
    Step step = kNothing;
    Recorder(world)->onMessage = [&](const message&) {
        if (step == kCampaignEnds) {
            // The last of the player's tribe has fallen: the campaign is lost.
            for (QEL_PERS& p : gs.m_pers)
                if (!p.IsFree() && p.brood == gs.m_playable_brood)
                    p.type = -1;
            gs.m_game_over = 1;
            gs.m_game_won = 0;
        }
        battle = step == kBattleBegins;
    };
    SetKeyBinding(0x3F, ACTION_QUICKSAVE);
    save_enabled = 1;
    // The notices stay to be counted: without the interface drawn the
    // frame does not age them away.
    scene.draw_interface = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.step));
        std::memcpy(static_cast<void*>(&gs), running.get(), sizeof gs);
        battle = false;
        fs::remove(profile / "ini.zlf");
        std::ofstream(profile / "quicksave.sav", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(earlier.data()), std::streamsize(earlier.size()));
        ClearHostPathCache();
        step = c.step;
        scene.PostMessage(world->Handle(), EM_TIME);
        keys[0x3F] = 1;
        prevkeys[0x3F] = 0;
        const int notices = g_Console.NoticeCount();
        script_test::LogCapture log;
        Frame();
        const std::string text = log.Text();
        keys[0x3F] = 0;
        EXPECT_EQ(gs.m_game_over, c.step == kCampaignEnds ? 1 : 0);
        EXPECT_EQ(scene.need_save, 0);
        // Asked for at the frame's start, tried after its messages.
        const size_t asked = text.find("quicksave selected");
        const size_t tried = text.find("need save");
        ASSERT_NE(asked, std::string::npos) << text;
        ASSERT_NE(tried, std::string::npos) << text;
        EXPECT_LT(asked, tried) << text;
        const bool written = c.line == nullptr;
        if (!written) {
            EXPECT_NE(text.find(c.line, tried), std::string::npos) << text;
        }
        const std::vector<uint8_t> now = ReadAll(profile / "quicksave.sav");
        EXPECT_EQ(now.size(), size_t(kSaveFileSize));
        EXPECT_EQ(now == earlier, !written);
        EXPECT_EQ(fs::exists(profile / "ini.zlf"), written);
        ASSERT_EQ(g_Console.NoticeCount(), notices + (c.notice ? 1 : 0));
        if (c.notice) {
            EXPECT_EQ(g_Console.NoticeText(notices), Ru(c.notice));
        }
    }
    save_enabled = 0;
    SetKeyBinding(0x3F, -1);
    SetBattleRunningTest(nullptr);
    std::memcpy(static_cast<void*>(&gs), running.get(), sizeof gs);
}

TEST_F(SaveGameTest, TheQuickSaveKeyWritesTheQuickSave)
{
    QuickSave(scene);
    EXPECT_EQ(scene.need_save, 1);
    EXPECT_EQ(scene.save_slot, -1);
    Frame();
    EXPECT_EQ(scene.need_save, 0);
    EXPECT_EQ(fs::file_size(profile / "quicksave.sav"), 11388744u);
}

TEST_F(SaveGameTest, ScriptsAskTheSaveSlots)
{
    REQUIRE_SCRIPT_COMPILER();
    PlaceSave(-1);
    PlaceSave(3);
    PlaceSave(10);
    Write("slots.scv", R"(#include duravo
import int LoadNewestSave();
int r[4];
char text[256];
void ON_NOTIFY(int x)
{
    if (x != 0) {
        r[2] = LoadNewestSave();
        return;
    }
    r[0] = scene.GetSlotCount();
    scene.SetActiveSlot(1, false);
    scene.GetSaveText(text);
    gamestate.SetActiveState(5);
    r[1] = gamestate.GetActiveState();
}
export ON_NOTIFY; export r; export text;
)");
    CZGameObject* obj = ScriptObject("slots", "slots.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const int off = scGet_Symbol(ScriptOf(obj)->instance, "r");
    const auto* r = static_cast<const int32_t*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(off), 12));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(r[1], 5);
    EXPECT_EQ(scene.load_slot, 10);
    const int toff = scGet_Symbol(ScriptOf(obj)->instance, "text");
    const auto* text = static_cast<const char*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(toff), 64));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string("05-03-2007 (14-07)\x01") + Ru("Медведи"));
    // "Загрузить": the three were made at the same time, so the one listed
    // first, the quick save, is loaded.
    m = MakeMessage(obj->Handle(), EM_NOTIFY, 1);
    ScriptOf(obj)->HandleMessage(&m);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(scene.load_slot, kQuickSaveSlot);
    EXPECT_GT(scene.QueuedCount(), 0);
    GameState().SetActiveState(1);
}
