#include "core/console.h"
#include "core/cp1251.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"
#include "duravo/tests/script_test_fixture.h"
#include "game/state/game_state.h"
#include "game/state/game_state_bindings.h"
#include "game/state/lessons_file.h"
#include "game/state/map_records.h"
#include "game/state/rules.h"
#include "game/state/save_check.h"
#include "game/state/save_game.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Offset of the first byte where the block differs from a copy, -1 when none.
long FirstDifference(const CZGameState& gs, const std::vector<uint8_t>& copy)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&gs);
    for (size_t i = 0; i < copy.size(); ++i)
        if (bytes[i] != copy[i])
            return long(i);
    return -1;
}

class SaveGameTest : public script_test::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        base = folder / "base";
        fs::create_directories(base);
        CZConsoleVar* v = g_Console.FindVar("base_dir");
        if (!v)
            v = g_Console.AddStringVar("base_dir", "", "base game folder");
        savedBase = v->string;
        v->string = base.string();
        ClearHostPathCache();
        InstallSaveGames();
        RegisterGameStateBindings();
        RegisterSaveGameBindings();
        savedRules = std::make_unique<GameRules>(g_GameRules);
        SampleRules();
        CZGameState& gs = GameState();
        std::strcpy(gs.m_profile, "Default");
        gs.m_playable_brood = 1;
        gs.ClearState();
        // The player's tribe as its first battle leaves it.
        for (const int32_t type : {PERS_WARRIOR_1, PERS_WOMAN_1, PERS_SHAMAN_1})
            gs.m_pers[gs.CreatePers(type, 12, 5)].brood = 1;
        profile = base / "saves" / "Default";
    }
    void TearDown() override
    {
        g_GameRules = *savedRules;
        g_Console.FindVar("base_dir")->string = savedBase;
        SetSceneSavePort(nullptr);
        ScriptTest::TearDown();
    }

    // A save file of a slot with a given time and description.
    void PlaceSave(int32_t slot, const SaveTime& time = SaveTime{2007, 3, 1, 5, 14, 7, 0, 0})
    {
        fs::create_directories(profile);
        const SaveHeader h = MakeSaveHeader(GameState(), time);
        ASSERT_TRUE(WriteSaveFile(SaveSlotPath(slot), GameState(), h));
        ClearHostPathCache();
    }

    // Character types whose persons have real numbers, the sample's
    // numbers of weapons, materials, assemble skills and feeding levels,
    // and two events.
    static void SampleRules()
    {
        g_GameRules.weapon_count = 15;
        g_GameRules.material_count = 7;
        g_GameRules.skill_count = 4;
        g_GameRules.feeding_count = 5;
        for (int32_t t = 0; t < PERS_TYPE_COUNT; ++t) {
            CharacterType& c = g_GameRules.characters[t];
            c.base_life_min = 40, c.base_life_max = 50;
            c.base_stamina_min = 30, c.base_stamina_max = 40;
            c.base_mind_min = 10, c.base_mind_max = 20;
            c.base_dexterity_min = 20, c.base_dexterity_max = 30;
            c.size = 1;
        }
        g_GameRules.character_count = PERS_TYPE_COUNT;
        const char* const names[2][2] = {{"wolf_pack", "sign_wolves"}, {"berry_season", "sign_berries"}};
        for (int32_t k = 0; k < 2; ++k) {
            GameEvent& e = g_GameRules.events[k];
            e.Construct();
            std::strcpy(e.name, names[k][0]);
            std::strcpy(e.marker, names[k][1]);
            e.probability = 0.1f;
            e.territory[0] = 3 + k;
            e.territory_count = 1;
        }
        g_GameRules.event_count = 2;
    }

    // A campaign under way: two of the player's persons in a party on its
    // way, an event placed on a cell, a lesson and a battle queued, food
    // gathered.
    static void CampaignUnderWay()
    {
        CZGameState& gs = GameState();
        CZParty& party = gs.m_parties.parties[0];
        int32_t members = 0;
        for (int32_t i = 0; i < gs.m_char_count; ++i)
            if (gs.m_pers[i].brood == 1 && members < 2)
                party.members[members++] = i;
        party.member_count = members;
        party.active = 1;
        party.moving = 1;
        party.start = vec3_t(1690.0f, -1047.0f, 0.0f);
        party.position = vec3_t(1500.0f, -1047.0f, 0.0f);
        party.destination = vec3_t(1301.0f, -1047.0f, 0.0f);
        party.route[0] = vec3_t(11.0f, 5.0f, 0.0f);
        party.route_count = 1;
        std::strcpy(party.totem_name, "bears_totem_warrior");
        gs.m_parties.m_current_party = 0;
        GameEvent& e = gs.m_events[1];
        e.state = 1;
        e.cell_x = 5;
        e.cell_y = 6;
        e.end = GameDate{0, 0, 3, 8, 0};
        gs.m_cell_events[CellIndexXY(5, 6)] = 1;
        gs.m_queue.PushGameEventText("berry_season", 5, 6);
        gs.m_queue.PushGameEventInts(12, 5, 11, 5);
        gs.m_stocks[STOCK_MEAT] = 12.5f;
        gs.m_stocks[STOCK_BERRIES] = 240.0f;
        gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 1, 19, 0};
    }

    // Reads a save file through the load's checks.
    static bool LoadsBack(const fs::path& file, CZGameState& block)
    {
        FILE* f = std::fopen(file.string().c_str(), "rb");
        if (!f)
            return false;
        const bool ok = ReadCheckedSave(f, block, file.filename().string().c_str());
        std::fclose(f);
        return ok;
    }

    fs::path base;
    fs::path profile;
    std::string savedBase;
    std::unique_ptr<GameRules> savedRules;
};

} // namespace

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
    ASSERT_TRUE(SaveGame(scene));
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
    ASSERT_TRUE(SaveGame(scene));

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
    EXPECT_TRUE(SaveGame(scene));
    EXPECT_FALSE(fs::exists(base / "saves" / "Evil"));
}

// Each field a damaged block may hold out of its range, one at a time: the
// check names it (in block order, the first one).
TEST_F(SaveGameTest, TheSaveCheckNamesTheFirstBadField)
{
    CZGameState& gs = GameState();
    gs.m_dates[CLOCK_NOW] = GameDate{3, 1, 27, 23, 59}; // 28 February
    gs.m_event_count = 2;
    gs.m_events[1].territory_count = 16;
    const auto sound = std::make_unique<CZGameState>();
    std::memcpy(static_cast<void*>(sound.get()), &gs, sizeof gs);
    ASSERT_EQ(FirstBadSaveField(*sound, "Default"), "");
    using Damage = std::function<void(CZGameState&)>;
    struct Case {
        Damage damage;
        const char* named;
    } cases[] = {
        {[](CZGameState& b) { b.m_player_store.count = 1025; }, "item count of the player's store is 1025, not in 0..1024"},
        {[](CZGameState& b) { b.m_cells[200].count = -3; }, "item count of cell store 200 is -3"},
        {[](CZGameState& b) { b.m_cells[17].level_id = 11; }, "level of cell store 17 is 11, not in 0..10"},
        {[](CZGameState& b) { b.m_char_count = 1025; }, "person count is 1025, not in 0..1024"},
        {[](CZGameState& b) { b.m_active_state = 0; }, "active state is 0, not in 1..6"},
        {[](CZGameState& b) { b.m_active_state = 7; }, "active state is 7"},
        {[](CZGameState& b) { b.m_sel_y = -1; }, "selected cell y is -1, not in 0..15"},
        {[](CZGameState& b) { b.m_sel_x = 16; }, "selected cell x is 16"},
        {[](CZGameState& b) { b.m_sel_pers = 1024; }, "selected person is 1024, not in -1..26"},
        {[](CZGameState& b) { b.m_sel_pers = 27; }, "selected person is 27, not in -1..26"},
        {[](CZGameState& b) { b.m_playable_brood = 5; }, "playable brood is 5, not in 0..4"},
        {[](CZGameState& b) { b.m_dates[0].year = -1; }, "clock 0 year is -1"},
        {[](CZGameState& b) { b.m_dates[1].month = 12; }, "clock 1 month is 12, not in 0..11"},
        {[](CZGameState& b) { b.m_dates[0].day = 28; }, "clock 0 day is 28, not in 0..27"},
        {[](CZGameState& b) { b.m_dates[2].hour = 24; }, "clock 2 hour is 24, not in 0..23"},
        {[](CZGameState& b) { b.m_dates[3].minute = 60; }, "clock 3 minute is 60"},
        {[](CZGameState& b) { b.m_cell_events[3 * 16 + 4] = 128; }, "event of cell (3, 4) is 128, not in -1..127"},
        {[](CZGameState& b) { b.m_event_count = 129; }, "event count is 129, not in 0..128"},
        {[](CZGameState& b) { b.m_event_count = -1; }, "event count is -1, not in 0..128"},
        {[](CZGameState& b) { b.m_events[1].territory_count = 17; }, "territory count of event 1 is 17, not in 0..16"},
        {[](CZGameState& b) { b.m_map_states[2].parties.parties[3].member_count = 65; },
         "member count of party 3 of map state 2 is 65, not in 0..64"},
        {[](CZGameState& b) { b.m_map_states[4].tribe = 7; }, "tribe of map state 4 is 7, not in 0..4"},
        {[](CZGameState& b) { b.m_start_x = -2; }, "player start cell x is -2, not in -1..15"},
        {[](CZGameState& b) { b.m_parties.m_current_party = 64; }, "current party of the player is 64, not in -1..63"},
        {[](CZGameState& b) { b.m_parties.parties[0].route_count = 257; },
         "route length of party 0 of the player is 257, not in 0..256"},
        {[](CZGameState& b) { b.m_queue.count = 33; }, "event queue count is 33, not in 0..32"},
        // Two at once: the first in the block is named.
        {[](CZGameState& b) {
             b.m_queue.count = -1;
             b.m_playable_brood = -1;
         },
         "playable brood is -1"},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof gs);
        c.damage(*block);
        const std::string named = FirstBadSaveField(*block, "Default");
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
    gs.ClearState();
}

// A save the game wrote of a campaign under way, then each field a damaged
// file may hold with a value no game writes, one at a time: the check
// refuses it and names the field.
TEST_F(SaveGameTest, TheSaveCheckRefusesWhatNoGameWritesInAnyField)
{
    CampaignUnderWay();
    scene.save_slot = 4;
    ASSERT_TRUE(SaveGame(scene));
    const auto sound = std::make_unique<CZGameState>();
    ASSERT_TRUE(LoadsBack(profile / "savegame_004.sav", *sound));
    ASSERT_EQ(FirstBadSaveField(*sound, "Default"), "");
    const int32_t taken = sound->m_char_count;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Damage = std::function<void(CZGameState&)>;
    struct Case {
        Damage damage;
        std::string named;
    } cases[] = {
        // Persons.
        {[](CZGameState& b) { std::memset(static_cast<void*>(b.m_pers), 0, sizeof b.m_pers); },
         "own index of person 1 is 0, not in 1..1"},
        {[](CZGameState& b) { b.m_pers[4].params[PARAM_LIFE] = -2e9f; },
         "parameter 0 of person 4 is -2e+09, not in -1e+09..1e+09"},
        {[](CZGameState& b) { b.m_pers[2].type = 13; }, "type of person 2 is 13, not in -1..12"},
        {[&](CZGameState& b) { b.m_pers[900] = b.m_pers[0]; },
         "person 900 is taken, but only " + std::to_string(taken) + " records were ever taken"},
        {[](CZGameState& b) { b.m_pers[5].index = 7; }, "own index of person 5 is 7, not in 5..5"},
        {[](CZGameState& b) { b.m_pers[5].brood = 7; }, "brood of person 5 is 7, not a tribe 0..4"},
        {[](CZGameState& b) { b.m_pers[5].cell_x = 16; }, "cell x of person 5 is 16, not in -1..15"},
        {[](CZGameState& b) { b.m_pers[5].cell_y = -1073741824; }, "cell y of person 5 is -1073741824"},
        {[](CZGameState& b) { b.m_pers[5].feeding_level = 9; }, "feeding level of person 5 is 9, not in 0..4"},
        {[](CZGameState& b) { b.m_pers[5].SetParamInt(PARAM_WEAPON_SLOT, 3); },
         "weapon slot of person 5 is 3, not in 0..2"},
        {[&](CZGameState& b) { b.m_pers[5].params[PARAM_WOUND] = nan; }, "parameter 10 of person 5 is nan"},
        {[](CZGameState& b) { b.m_pers[5].params[PARAM_SATIETY] = 3e9f; },
         "parameter 17 of person 5 is 3e+09, not in -1e+09..1e+09"},
        {[&](CZGameState& b) { b.m_pers[5].params[PARAM_MEAT_SATISFACTION] = -inf; },
         "parameter 6 of person 5 is -inf"},
        {[&](CZGameState& b) { b.m_pers[5].multipliers[3] = inf; }, "multiplier 3 of person 5 is inf"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].type = 40; },
         "weapon type of weapon slot 0 of person 5 is 40, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].type = 32; },
         "weapon type of weapon slot 0 of person 5 is 32, not in 0..31"},
        {[](CZGameState& b) { b.m_pers[5].weapons[0].skill = 32; },
         "skill of weapon slot 0 of person 5 is 32, not in -1..31"},
        // Stores.
        {[](CZGameState& b) {
             b.m_cells[30].items[0].type = 1;
             b.m_cells[30].items[0].material = 99;
             b.m_cells[30].count = 1;
         },
         "material of item 0 of cell store 30 is 99, not in -1..31"},
        {[&](CZGameState& b) { b.m_cells[31].fish = nan; }, "fish of cell store 31 is nan"},
        // The end of the campaign against the persons left: won with other
        // tribes on the map, lost with the tribe at home in its cave.
        {[](CZGameState& b) {
             b.m_game_over = 1;
             b.m_game_won = 1;
         },
         "game-won flag is 1, but person 0 of tribe 0 is left"},
        {[](CZGameState& b) {
             for (QEL_PERS& p : b.m_pers)
                 if (p.brood != 1 && p.brood != 3)
                     p.type = -1;
             b.m_game_over = 1;
             b.m_game_won = 1;
         },
         "game-won flag is 1, but person 18 of tribe 3 is left"},
        {[](CZGameState& b) { b.m_game_over = 1; },
         "game-over flag is 1 and the game-won flag 0, but the player's tribe 1 has persons left and nobody took its "
         "home cave (12, 5)"},
        {[](CZGameState& b) {
             b.m_start_x = 12, b.m_start_y = 5; // as a new game starts
             b.m_game_over = 1;
         },
         "game-over flag is 1 and the game-won flag 0"},
        {[](CZGameState& b) { b.m_game_won = 1; }, "game-won flag is 1, not in 0..0"},
        {[](CZGameState& b) { b.m_game_over = 2; }, "game-over flag is 2, not in 0..1"},
        // Events.
        {[](CZGameState& b) {
             b.m_events[1].cell_x = 1073741824;
             b.m_events[1].cell_y = -1073741824;
         },
         "cell x of event 1 is 1073741824, not in -1..15"},
        {[](CZGameState& b) { std::strcpy(b.m_events[1].name, "../../../../../../etc/passwd"); },
         "name of event 1 is \"../../../../../../etc/passwd\", a story file outside the game's folder"},
        {[](CZGameState& b) { std::strcpy(b.m_events[0].name, "/etc/passwd"); },
         "name of event 0 is \"/etc/passwd\", a story file outside"},
        {[](CZGameState& b) { std::strcpy(b.m_events[0].name, "stories\\..\\..\\x"); },
         "name of event 0 is \"stories\\..\\..\\x\", a story file outside"},
        {[](CZGameState& b) { std::memset(b.m_events[0].name, 'w', sizeof b.m_events[0].name); },
         "name of event 0 runs past its field"},
        {[](CZGameState& b) { std::memset(b.m_events[1].marker, 's', sizeof b.m_events[1].marker); },
         "marker of event 1 runs past its field"},
        {[](CZGameState& b) { b.m_events[1].state = 5; }, "state of event 1 is 5, not in 0..2"},
        {[](CZGameState& b) { b.m_events[0].time = -1; }, "time of event 0 is -1, not in 0..8784000"},
        {[](CZGameState& b) {
             b.m_pers[5].weapons[0].price[2] = 2147483647;
         },
         "price 2 of weapon slot 0 of person 5 is 2147483647, not in -1000000000..1000000000"},
        {[&](CZGameState& b) { b.m_events[1].probability = nan; }, "probability of event 1 is nan"},
        {[](CZGameState& b) { b.m_events[1].end.month = 12; }, "end of event 1 month is 12"},
        {[](CZGameState& b) { b.m_cell_events[3 * 16 + 4] = 2; }, "event of cell (3, 4) is 2, not in -1..1"},
        // The profile the save was found in.
        {[](CZGameState& b) { std::strcpy(b.m_profile, "Evil"); },
         "profile is \"Evil\", not \"Default\" whose folder holds it"},
        {[](CZGameState& b) { std::strcpy(b.m_profile, "../../x"); }, "profile is \"../../x\""},
        // Stocks.
        {[&](CZGameState& b) { b.m_stocks[STOCK_MEAT] = nan; }, "stock of meat is nan, not in -1e+09..1e+09"},
        {[](CZGameState& b) { b.m_stocks[STOCK_FISH] = -5e9f; }, "stock of fish is -5e+09"},
        {[](CZGameState& b) { b.m_stocks[STOCK_ROOTS] = 3e9f; }, "stock of roots is 3e+09"},
        // Parties.
        {[](CZGameState& b) { b.m_parties.parties[0].members[1] = 5000; },
         "member 1 of party 0 of the player is 5000, not in 0..1023"},
        {[](CZGameState& b) {
             b.m_map_states[3].parties.parties[2].member_count = 1;
             b.m_map_states[3].parties.parties[2].members[0] = -3;
         },
         "member 0 of party 2 of map state 3 is -3"},
        {[](CZGameState& b) { b.m_parties.parties[0].active = 7; }, "active flag of party 0 of the player is 7"},
        {[&](CZGameState& b) { b.m_parties.parties[0].position.y = nan; },
         "position of party 0 of the player is (1500, nan, 0), not a place in the world"},
        {[&](CZGameState& b) { b.m_parties.parties[0].route[0].x = -inf; },
         "route step 0 of party 0 of the player is (-inf, 5, 0)"},
        {[](CZGameState& b) { std::strcpy(b.m_parties.parties[0].totem_name, "../totem"); },
         "totem of party 0 of the player is \"../totem\", not a plain name"},
        {[](CZGameState& b) { b.m_map_states[1].dates[2].hour = 30; }, "map state 1 date 2 hour is 30"},
        // The queue.
        {[](CZGameState& b) { b.m_queue.records[0].kind = 9; }, "kind of queued record 0 is 9, not in 1..2"},
        {[](CZGameState& b) { std::memset(b.m_queue.records[0].name, 'a', kEventQueueNameSize); },
         "name of queued record 0 runs past its field"},
        {[](CZGameState& b) { b.m_queue.records[1].x = -1; }, "cell x of queued record 1 is -1, not in 0..15"},
        {[](CZGameState& b) { b.m_queue.records[1].x2 = 99; }, "second cell x of queued record 1 is 99"},
        {[](CZGameState& b) { b.m_queue.records[1].running = 2; }, "running flag of queued record 1 is 2"},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.damage(*block);
        const std::string named = FirstBadSaveField(*block, "Default");
        EXPECT_EQ(named.rfind(c.named, 0), 0u) << named << "\n  expected: " << c.named;
    }
}

// What the game itself leaves in the fields the check bounds by the end of a
// campaign passes, and so does what a campaign made under other rules holds:
// every name it queues (the game's own and any event's), events, weapons,
// persons and feeding levels the loaded rules lack, and each way a campaign
// ends as the game ends one.
TEST_F(SaveGameTest, TheSaveCheckLetsThroughWhatTheGameQueuesAndEveryEndItDecides)
{
    CampaignUnderWay();
    scene.save_slot = 4;
    ASSERT_TRUE(SaveGame(scene));
    const auto sound = std::make_unique<CZGameState>();
    ASSERT_TRUE(LoadsBack(profile / "savegame_004.sav", *sound));
    auto leave = [](CZGameState& b, bool mine, bool others) {
        for (QEL_PERS& p : b.m_pers)
            if (!p.IsFree() && (p.brood == 1 ? !mine : !others))
                p.type = -1;
    };
    using Change = std::function<void(CZGameState&)>;
    struct Case {
        const char* what;
        Change change;
    } cases[] = {
        {"every name the game queues",
         [](CZGameState& b) {
             b.m_queue.ClearGameEventQueue();
             for (const char* name :
                  {"hungry_dead", "hungry", "meat_less_100", "fish_less_100", "root_less_100", "berry_less_100",
                   "meat_less_zero", "fish_less_zero", "root_less_zero", "berry_less_zero", "arrive",
                   "arrive_on_battle", "under_attack", "see_enemy", "enemy", "see_cave_deers", "see_cave_bears",
                   "see_cave_wolfs", "see_cave_mamonts", "see_cave_leopards", "take_deers_base", "take_bears_base",
                   "take_wolfs_base", "take_mam_base", "take_leo_base", "congrat", "loser", "wolf_pack",
                   "berry_season_lost"})
                 ASSERT_TRUE(b.m_queue.PushGameEventText(name, -1, -1)) << name;
             ASSERT_TRUE(b.m_queue.PushGameEventInts(0, 15, -1, -1));
         }},
        {"names other rules' events give the queue",
         [](CZGameState& b) {
             b.m_queue.ClearGameEventQueue();
             for (const char* name : {"mammoth_feast", "mammoth_feast_lost", "wolf_pack_lost_lost", "", Ru("ягоды"),
                                      "events/berry_season", "../../../../etc/passwd_lost"})
                 ASSERT_TRUE(b.m_queue.PushGameEventText(name, -1, -1)) << name;
         }},
        {"events of other rules: more of them, names, markers and territories the loaded rules lack",
         [](CZGameState& b) {
             b.m_event_count = kGameEventCapacity;
             for (int32_t k = 2; k < kGameEventCapacity; ++k)
                 b.m_events[k] = b.m_events[k % 2];
             std::strcpy(b.m_events[0].name, "mammoth_feast");
             std::strcpy(b.m_events[2].name, "events/berry_season");
             b.m_events[3].name[0] = '\0';
             std::strcpy(b.m_events[0].marker, "..\\sign");
             b.m_events[0].territory[0] = 11;
             b.m_events[1].territory[0] = -7;
             b.m_events[1].territory_count = kEventTerritoryCapacity;
             b.m_cell_events[CellIndexXY(9, 9)] = kGameEventCapacity - 1;
         }},
        {"weapons, persons and feeding levels of larger rules",
         [](CZGameState& b) {
             QEL_PERS& p = b.m_pers[5];
             p.weapons[0].type = 31;
             p.weapons[1] = p.weapons[0];
             p.weapons[1].material = 31;
             p.weapons[1].skill = 31;
             p.feeding_level = kFeedingLevelCapacity - 1;
             b.m_pers[6].type = PERS_TYPE_COUNT - 1;
             b.m_player_store.items[0] = p.weapons[1];
             b.m_player_store.count = std::max(b.m_player_store.count, 1);
         }},
        {"numbers of other rules: below zero, and as large as the screens show",
         [](CZGameState& b) {
             b.m_pers[5].params[PARAM_LIFE] = -20.0f;
             b.m_pers[5].params[PARAM_SATIETY] = 250.0f;
             b.m_pers[5].params[PARAM_MEAT_SATISFACTION] = -1.0f;
             b.m_pers[6].params[PARAM_STAMINA] = 1e9f;
             b.m_stocks[STOCK_FISH] = -5.0f;
             b.m_cells[30].meat = -1e9f;
         }},
        {"won, the other tribes gone (the hire pool and a herd are no tribe)",
         [&](CZGameState& b) {
             leave(b, true, false);
             b.m_pers[0].type = PERS_WARRIOR_1, b.m_pers[0].brood = -1, b.m_pers[0].cell_x = b.m_pers[0].cell_y = -1;
             b.m_pers[1].type = PERS_WOLF, b.m_pers[1].brood = 14;
             b.m_game_over = b.m_game_won = 1;
         }},
        {"won, and the tribe's last persons starved in the same tick",
         [&](CZGameState& b) {
             leave(b, false, false);
             b.m_game_over = b.m_game_won = 1;
         }},
        {"lost, nobody of the tribe left",
         [&](CZGameState& b) {
             leave(b, false, true);
             b.m_game_over = 1;
         }},
        {"lost, someone of another tribe in the home cave",
         [](CZGameState& b) {
             b.m_pers[7].cell_x = 12, b.m_pers[7].cell_y = 5;
             b.m_game_over = 1;
         }},
        {"lost, a battle fought in the home cave since the cave was judged, its attackers killed",
         [](CZGameState& b) {
             b.m_start_x = 12, b.m_start_y = 5;
             b.m_counters[2] = 2;
             b.m_game_over = 1;
         }},
    };
    const auto block = std::make_unique<CZGameState>();
    for (const Case& c : cases) {
        std::memcpy(static_cast<void*>(block.get()), sound.get(), sizeof *block);
        c.change(*block);
        EXPECT_EQ(FirstBadSaveField(*block, "Default"), "") << c.what;
    }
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
    EXPECT_FALSE(SaveGame(scene));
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
        ASSERT_TRUE(SaveGame(scene));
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
    const bool saved = SaveGame(scene);
    LoadGame(1);
    SetRemovesLeftovers(true);
    EXPECT_TRUE(saved);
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
        const bool saved = SaveGame(scene);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
        const std::string text = log.Text();

        if (fault == LessonsAreAFolder) {
            EXPECT_TRUE(saved);
            EXPECT_NE(text.find("ERROR: Can't Open Lessons File."), std::string::npos) << text;
            EXPECT_TRUE(fs::is_directory(profile / "ini.zlf" / "inner"));
            EXPECT_EQ(fs::file_size(profile / "savegame_001.sav"), 11388744u);
            EXPECT_NE(ReadAll(profile / "savegame_001.sav"), earlierSave);
        } else {
            // The save fails, its slot keeps what it had, and the lessons
            // written before it stay.
            EXPECT_FALSE(saved);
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
    EXPECT_FALSE(SaveGame(scene));
    std::strcpy(GameState().m_profile, "../../x");
    scene.save_slot = 0;
    EXPECT_FALSE(SaveGame(scene));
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
    CZGameObject* kept = MakeObject("kept");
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
