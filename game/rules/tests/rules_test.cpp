// Persons and weapons made from the sample rules, the name tables, the arena
// state, the arena start and the player profiles, natively and from scripts.
#include "core/console.h"
#include "core/cp1251.h"
#include "core/path_resolve.h"
#include "core/random.h"
#include "duravo/tests/script_test_fixture.h"
#include "game/rules/arena_state.h"
#include "game/rules/levels.h"
#include "game/rules/name_tables.h"
#include "game/rules/params_reader.h"
#include "game/rules/profiles.h"
#include "game/rules/rules_bindings.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void LoadSampleRules()
{
    ResetGameParams();
    // Binary mode keeps the file's bytes exactly as stored, with no newline translation on any
    // platform.
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/params.xml", std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), {});
    // The loader takes one C string, so the read bytes get a terminating zero. The ASSERT inside
    // this void helper ends only the helper, so callers carry on after a failed load.
    text.push_back('\0');
    ASSERT_TRUE(LoadGameParamsFromText(text.data()));
}

// The engine's generator, written out again for the expected values.
struct Rand {
    uint32_t seed;
    // Each call advances the seed by multiply-and-add; unsigned arithmetic wraps modulo 2^32. It
    // returns bits 16 to 30, so results run from 0 to 32767.
    int Next()
    {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    }
};

// Frees every person record.
void FreeAllPersons()
{
    CZGameState& gs = GameState();
    // A type of -1 marks a record as free, so the next CreatePers takes slot 0, as the tests below
    // assert.
    for (QEL_PERS& p : gs.m_pers)
        p.type = -1;
    // The count is cleared along with the records, so no stale count stays behind once every slot
    // is free.
    gs.m_char_count = 0;
}

} // namespace

TEST(PersonsTest, ASeededPersonIsTheSameEveryRunAndFollowsTheDrawOrder)
{
    LoadSampleRules();
    CZGameState& gs = GameState();
    FreeAllPersons();
    EngineRandSeed(20261212);
    const int32_t index = gs.CreatePers(PERS_WARRIOR_2, 4, 9);
    ASSERT_EQ(index, 0);
    // The whole record is copied so memcmp can compare every byte, padding included, against the
    // second run.
    const QEL_PERS first = gs.m_pers[0];
    FreeAllPersons();
    EngineRandSeed(20261212);
    // Reseeding with the same value must replay the same draws, so the four-argument call has to
    // build a byte-identical record.
    ASSERT_EQ(gs.CreatePers(PERS_WARRIOR_2, 1, 4, 9), 0); // the four-argument form
    EXPECT_EQ(std::memcmp(&first, &gs.m_pers[0], sizeof first), 0);

    // The same draws, in the rules' order.
    const CharacterType& c = g_GameRules.characters[PERS_WARRIOR_2];
    // A replay of the engine's generator from the same seed reproduces the draws CreatePers made,
    // one by one.
    Rand r{20261212};
    // Each stat is min plus draw % (max - min), so max itself is never reached. For example, min
    // 40 and max 60 give 40 to 59.
    const int life = c.base_life_min + r.Next() % (c.base_life_max - c.base_life_min);
    const int stamina = c.base_stamina_min + r.Next() % (c.base_stamina_max - c.base_stamina_min);
    const int mind = c.base_mind_min + r.Next() % (c.base_mind_max - c.base_mind_min);
    const int dexterity = c.base_dexterity_min + r.Next() % (c.base_dexterity_max - c.base_dexterity_min);
    // Face slot k draws from kMen[k] choices, so slot 0 gets 0 to 3 and slot 8 gets 0 or 1.
    static constexpr int kMen[9] = {4, 7, 5, 7, 7, 7, 6, 6, 2};
    int faces[9];
    for (int k = 0; k < 9; ++k)
        faces[k] = r.Next() % kMen[k];
    // The material band is drawn before the weapon kind, and this order must match the order in
    // which CreatePers draws them.
    const int r10 = r.Next() % 10;
    const int r2 = r.Next() % 2;
    const int type = r2 == 0 ? 7 : 6;
    // If r2 is 0, type 7 takes material 6 for r10 0 to 4, material 5 for 5 to 7, and material 2
    // otherwise. For example, r2 = 1 and r10 = 9 give type 6 with material 3.
    const int material = r2 == 0 ? (r10 < 5 ? 6 : r10 < 8 ? 5 : 2) : (r10 < 5 ? 0 : r10 < 8 ? 1 : 3);
    int prices[4];
    // Prices are drawn in slot order 0, 1, 3, 2, so slot 3 takes the third draw. Each price is the
    // weapon price times the material factor plus 0 to 29, truncated to int.
    for (int k : {0, 1, 3, 2})
        prices[k] = int(g_GameRules.weapons[type].price * g_GameRules.materials[material].price_factor +
                        float(r.Next() % 30));
    static const char* const kSyllables[15] = {"ма", "три", "фри", "си", "ту", "ли", "фа", "ра",
                                               "ха", "ла", "на", "ша", "ри", "ба", "та"};
    static const char* const kEndings[5] = {"м", "т", "к", "н", "р"};
    // The ending is drawn first, then the second syllable, then the first. The name is built in
    // the reverse of that draw order.
    const char* ending = kEndings[r.Next() % 5];
    const char* second = kSyllables[r.Next() % 15];
    const char* firstSyllable = kSyllables[r.Next() % 15];

    const QEL_PERS& p = gs.m_pers[0];
    EXPECT_FLOAT_EQ(p.params[PARAM_LIFE], float(life));
    EXPECT_FLOAT_EQ(p.params[PARAM_STAMINA], float(stamina));
    EXPECT_FLOAT_EQ(p.params[PARAM_MIND], float(mind));
    EXPECT_FLOAT_EQ(p.params[PARAM_DEXTERITY], float(dexterity));
    EXPECT_FLOAT_EQ(p.params[PARAM_SIZE], float(c.size));
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(p.face_codes[k], faces[k]) << k;
    EXPECT_EQ(p.weapons[0].type, type);
    EXPECT_EQ(p.weapons[0].material, material);
    EXPECT_EQ(p.weapons[0].skill, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(p.weapons[0].price[k], prices[k]) << k;
    // Damage is the kind's max_damage scaled by skill 0's factor and the material's factor.
    EXPECT_FLOAT_EQ(p.weapons[0].damage, g_GameRules.weapons[type].max_damage * g_GameRules.skills[0].damage_factor *
                                             g_GameRules.materials[material].damage_factor);
    // Only slot 0 is armed; the other weapon slots stay empty with type -1.
    EXPECT_EQ(p.weapons[1].type, -1);
    EXPECT_EQ(p.weapons[2].type, -1);
    EXPECT_EQ(std::string(p.name), std::string(Ru(firstSyllable)) + Ru(second) + Ru(ending));
    EXPECT_EQ(p.brood, -1);
    EXPECT_EQ(p.cell_x, 4);
    EXPECT_EQ(p.cell_y, 9);
    // The next engine draw equals the replay's next draw only if CreatePers consumed exactly the
    // draws replayed above.
    EXPECT_EQ(EngineRand(), r.Next()); // nothing else was drawn
}

TEST(PersonsTest, AnimalsGetTheirHerdAndNaturalWeapon)
{
    LoadSampleRules();
    CZGameState& gs = GameState();
    FreeAllPersons();
    struct Case {
        int32_t type, brood, weapon;
    };
    // Each case is type, expected herd and natural weapon. For example, type 8 gets brood 11 and
    // weapon kind 10, always with material 3 and skill 3.
    const Case cases[] = {{8, 11, 10}, {9, 12, 13}, {10, 13, 12}, {11, 14, 9}, {12, 15, 11}};
    for (const Case& c : cases) {
        const int32_t i = gs.CreatePers(c.type, 0, 0);
        ASSERT_GE(i, 0);
        const QEL_PERS& p = gs.m_pers[i];
        EXPECT_EQ(p.brood, c.brood) << c.type;
        EXPECT_EQ(p.weapons[0].type, c.weapon) << c.type;
        EXPECT_EQ(p.weapons[0].material, 3) << c.type;
        EXPECT_EQ(p.weapons[0].skill, 3) << c.type;
        // A face code of -1 in slot 0 shows that animals get no drawn face.
        EXPECT_EQ(p.face_codes[0], -1) << c.type;
        char model[32];
        EXPECT_EQ(GetPersModelName(&p, model, sizeof model), 1);
        EXPECT_STREQ(model, g_GameRules.characters[c.type].model);
    }
}

TEST(PersonsTest, WeaponPricesComeFromTheKindAndMaterial)
{
    LoadSampleRules();
    CZGameState& gs = GameState();
    EngineRandSeed(99);
    Rand r{99};
    WeaponItem item;
    item.Reset();
    // Prices fall in the range from base up to, but not including, base + 30. Hit count is the
    // material's hit_count times skill 2's factor.
    ASSERT_TRUE(gs.GenerateWeapon(&item, 4, 4, 2)); // an obsidian axe, fine work
    const float base = g_GameRules.weapons[4].price * g_GameRules.materials[4].price_factor;
    int expected[4];
    // This uses the same slot order as person creation, 0, 1, 3, 2, because GenerateWeapon draws
    // prices that way.
    for (int k : {0, 1, 3, 2})
        expected[k] = int(base + float(r.Next() % 30));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(item.price[k], expected[k]) << k;
        EXPECT_GE(item.price[k], int(base));
        EXPECT_LT(item.price[k], int(base) + 30);
    }
    EXPECT_FLOAT_EQ(item.hit_count, g_GameRules.materials[4].hit_count * g_GameRules.skills[2].hit_count_factor);
}

TEST(NameTablesTest, BothWays)
{
    const char* const types[13] = {"shaman_1", "shaman_2", "warrior_1", "warrior_2", "warrior_3", "warrior_4", "woman_1",
                                   "woman_2",  "deer",     "leopard",   "bear",      "wolf",      "mamont"};
    // A type's index is its position in this list. Lookup is case-sensitive, so "Deer" fails, and
    // a null name gives -1.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(PersTypeByName(types[i]), i);
    EXPECT_EQ(PersTypeByName("Deer"), -1);
    EXPECT_EQ(PersTypeByName(nullptr), -1);

    struct Brood {
        const char* name;
        int32_t code;
    };
    // There are two name families. The "b_" tribe names map to 0 to 4, and the plural herd names
    // map to 11 to 15 in a different order: "bears" is 13 while "b_bears" is 1. Singular or empty
    // names give -1.
    const Brood broods[] = {{"b_deers", 0},  {"b_bears", 1}, {"b_wolfs", 2}, {"b_mamonts", 3}, {"b_leopards", 4},
                            {"deers", 11},   {"leopards", 12}, {"bears", 13}, {"wolfs", 14},    {"mamonts", 15},
                            {"b_deer", -1},  {"", -1}};
    for (const Brood& b : broods)
        EXPECT_EQ(BroodIndexByName(b.name), b.code) << b.name;

    const char* const animals[5] = {"deer", "bear", "wolf", "mamont", "leopard"};
    const int32_t animalTypes[5] = {8, 10, 11, 12, 9};
    for (int b = 0; b < 5; ++b) {
        ASSERT_NE(AnimalNameByBrood(b), nullptr);
        EXPECT_STREQ(AnimalNameByBrood(b), animals[b]);
        // Tribe b's totem animal is the person type of that name.
        EXPECT_EQ(PersTypeByName(AnimalNameByBrood(b)), animalTypes[b]);
    }
    // Codes outside the five tribes, herd codes included, have no totem animal.
    EXPECT_EQ(AnimalNameByBrood(-1), nullptr);
    EXPECT_EQ(AnimalNameByBrood(11), nullptr);
    // Both pointers are the same buffer, and it holds the last result ("mamont" for tribe 3). Each
    // call overwrites the text an earlier call returned, so callers must copy it before calling
    // again.
    const char* one = AnimalNameByBrood(0);
    const char* two = AnimalNameByBrood(3);
    EXPECT_EQ(one, two);
    EXPECT_STREQ(one, "mamont");

    char out[64];
    // An unknown brood still fills the output with "none" and returns 0, so the buffer is never
    // left unset.
    EXPECT_EQ(GetBroodDisplayName(7, out), 0);
    EXPECT_STREQ(out, "none");
    EXPECT_EQ(GetBroodDisplayName(3, out), 1);
    EXPECT_STREQ(out, Ru("Мамонты"));

    QEL_PERS p{};
    const char* const totems[5] = {"02_deer", "03_bear", "04_wolf", "01_mamont", "05_leopard"};
    for (int b = 0; b < 5; ++b) {
        p.brood = b;
        EXPECT_TRUE(IsBroodMember(&p));
        EXPECT_EQ(GetBroodTotemModelName(&p, out), 1);
        EXPECT_STREQ(out, totems[b]);
    }
    // Herd code 12 is not a tribe, so it has no totem model and gets "none".
    p.brood = 12;
    EXPECT_FALSE(IsBroodMember(&p));
    EXPECT_EQ(GetBroodTotemModelName(&p, out), 0);
    EXPECT_STREQ(out, "none");

    // The mapping goes by table rather than a fixed rewrite: "08WomenAdult" keeps its case, while
    // "01Mamont" comes out lower-case.
    EXPECT_EQ(MapModelName("08WomenAdult", out), 1);
    EXPECT_STREQ(out, "08_WomenAdult");
    EXPECT_EQ(MapModelName("01Mamont", out), 1);
    EXPECT_STREQ(out, "01_mamont");
    std::strcpy(out, "kept");
    script_test::LogCapture log;
    // An unknown model leaves the caller's buffer untouched and logs the name once.
    EXPECT_EQ(MapModelName("09Nobody", out), 0);
    const std::string text = log.Text();
    EXPECT_STREQ(out, "kept");
    EXPECT_EQ(script_test::LogCapture::Count(text, "Неизвестное имя (\"09Nobody\")"), 1u) << text;

    // Outputs are cut to the caller's buffer.
    char small[5];
    // A 5-byte buffer holds four characters plus the terminator, so "03_Youngman" maps and is cut
    // to "03_Y".
    EXPECT_EQ(MapModelName("03Youngman", small, sizeof small), 1);
    EXPECT_STREQ(small, "03_Y");
}

TEST(ArenaStateTest, LocalIdsAndTables)
{
    CZArenaState* arena = ArenaState();
    ASSERT_NE(arena, nullptr);
    arena->m_arena_pers_count = 0;
    // Duplicates are kept: person 7 holds local ids 0 and 2. GetArenaLocalId returns the first
    // match, so it gives 0.
    for (int32_t person : {7, 3, 7, 12})
        ASSERT_TRUE(arena->AddArenaPers(person));
    EXPECT_EQ(GetArenaPers(3), 12);
    EXPECT_EQ(GetArenaPers(0), 7);
    EXPECT_EQ(GetArenaLocalId(7), 0);
    EXPECT_EQ(GetArenaLocalId(3), 1);
    EXPECT_EQ(GetArenaLocalId(99), -1);
    {
        script_test::LogCapture log;
        // Out-of-range local ids return -1 and log one error each.
        EXPECT_EQ(GetArenaPers(4), -1);
        EXPECT_EQ(GetArenaPers(-1), -1);
        EXPECT_EQ(script_test::LogCapture::Count(log.Text(), "ERROR: arena local id"), 2u);
    }
    arena->m_arena_pers_count = 5000; // a bad count reads no further than the list
    EXPECT_EQ(GetArenaLocalId(-5), -1);
    // A full list refuses the new person; the log is captured so the expected error stays out of
    // the test output.
    arena->m_arena_pers_count = kArenaPersCapacity;
    {
        script_test::LogCapture log;
        EXPECT_FALSE(arena->AddArenaPers(1));
    }
    // The list is emptied so later tests start from no arena persons.
    arena->m_arena_pers_count = 0;

    // Only x and y are set; z is zero.
    arena->SetStartPoint(3, -4);
    EXPECT_FLOAT_EQ(arena->m_start_point.x, 3.0f);
    EXPECT_FLOAT_EQ(arena->m_start_point.y, -4.0f);
    EXPECT_FLOAT_EQ(arena->m_start_point.z, 0.0f);
    arena->SetStoryFile("story_a.xml");
    EXPECT_STREQ(arena->m_story_file, "story_a.xml");
    // A null story file clears the name to empty.
    arena->SetStoryFile(nullptr);
    EXPECT_STREQ(arena->m_story_file, "");
    {
        script_test::LogCapture log;
        // A 300-character name is cut to 127 characters plus the terminator.
        arena->SetStoryFile(std::string(300, 's').c_str());
    }
    EXPECT_EQ(std::strlen(arena->m_story_file), 127u);
    // With no table name there is no match. A fresh story keeps drop_factor 100 and no current
    // table.
    EXPECT_EQ(arena->FindAttTable(nullptr), -1);
    EXPECT_EQ(arena->m_story.drop_factor, 100);
    EXPECT_EQ(arena->m_current_att_table, -1);
}

// ---------------------------------------------------------------------------
// The arena start and the profiles, with a scene and a base folder

namespace {

class ProfileTest : public script_test::ScriptTest {
protected:
    // SetUp points base_dir at a temporary base with an empty saves folder. The trailing slash
    // makes the setting a folder prefix, and the old value is kept for TearDown.
    void SetUp() override
    {
        ScriptTest::SetUp();
        base = folder / "base";
        fs::create_directories(base / "saves");
        CZConsoleVar* v = g_Console.FindVar("base_dir");
        // The variable is created if the console does not have it yet, so the FindVar in TearDown
        // always finds it.
        if (!v)
            v = g_Console.AddStringVar("base_dir", "", "base game folder");
        savedBase = v->string;
        v->string = base.string() + "/";
        // The path cache is dropped so paths resolved under an earlier base_dir are not reused.
        // The profile listing restarts from its beginning.
        ClearHostPathCache();
        ResetProfileListing();
        RegisterGameRulesBindings();
        std::strcpy(GameState().m_profile, "Default");
    }
    void TearDown() override
    {
        g_Console.FindVar("base_dir")->string = savedBase;
        std::strcpy(GameState().m_profile, "Default");
        ScriptTest::TearDown();
    }
    static void Put(const fs::path& p, const std::string& bytes)
    {
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before the next line reads it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::vector<std::string> Listing()
    {
        std::vector<std::string> names;
        while (const char* n = GetNextProfileName())
            names.push_back(n);
        return names;
    }

    fs::path base;
    std::string savedBase;
};

} // namespace

TEST_F(ProfileTest, CreateListFindAndDelete)
{
    ASSERT_TRUE(CreateNewProfile("Hunter"));
    const fs::path hunter = base / "saves" / "Hunter";
    ASSERT_TRUE(fs::is_directory(hunter));
    ASSERT_TRUE(fs::exists(hunter / "ini.zlf"));
    // A new profile is a folder holding an empty ini.zlf.
    EXPECT_EQ(fs::file_size(hunter / "ini.zlf"), 0u);
    EXPECT_TRUE(FindProfile("Hunter"));
    EXPECT_FALSE(FindProfile("hunter")); // names compare exactly

    // Creating it again empties its lessons file.
    Put(hunter / "ini.zlf", std::string(512, '\1'));
    EXPECT_TRUE(CreateNewProfile("Hunter"));
    EXPECT_EQ(fs::file_size(hunter / "ini.zlf"), 0u);

    // The listing: profiles in name order; files, folders without a lessons
    // file are skipped; after the end it starts again.
    ASSERT_TRUE(CreateNewProfile("Archer"));
    // A folder without ini.zlf and a plain file in saves must both be left out of the listing.
    fs::create_directories(base / "saves" / "Empty");
    Put(base / "saves" / "notes.txt", "x");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Archer", "Hunter"}));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Archer", "Hunter"}));

    // Deleting takes the files and leaves the folders.
    Put(hunter / "quicksave.sav", "QXM");
    fs::create_directories(hunter / "keep");
    // Only files go, so the profile folder remains. Without its ini.zlf the folder no longer
    // counts as a profile.
    DeleteProfile("Hunter");
    EXPECT_TRUE(fs::is_directory(hunter));
    EXPECT_TRUE(fs::is_directory(hunter / "keep"));
    EXPECT_FALSE(fs::exists(hunter / "ini.zlf"));
    EXPECT_FALSE(fs::exists(hunter / "quicksave.sav"));
    EXPECT_FALSE(FindProfile("Hunter"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Archer"}));

    SetCurrentProfile("Archer");
    EXPECT_STREQ(GameState().m_profile, "Archer");
    EXPECT_TRUE(IsCurrentProfile());
    SetCurrentProfile("Default");
    // There is no folder for "Default" under this base, and IsCurrentProfile reports false for it.
    EXPECT_FALSE(IsCurrentProfile());
}

TEST_F(ProfileTest, NamesThatAreNotOneFolderAreRefused)
{
    Put(base / "keep.txt", "base file");
    Put(base / "saves" / "keep.txt", "saves file");
    ASSERT_TRUE(CreateNewProfile("Archer"));
    SetCurrentProfile("Archer");
    const std::string tooLong(32, 'n');
    // These names are refused: empty, dot names, path separators, a control character and 32
    // bytes. The longest name accepted is 31 bytes.
    const char* const refused[] = {"", ".", "..", "a/b", "a\\b", "../saves", "tab\there", tooLong.c_str()};
    script_test::LogCapture log;
    for (const char* name : refused) {
        EXPECT_FALSE(IsProfileName(name)) << name;
        EXPECT_FALSE(CreateNewProfile(name)) << name;
        EXPECT_FALSE(FindProfile(name)) << name;
        DeleteProfile(name);
        SetCurrentProfile(name);
        // A refused name never replaces the current profile.
        EXPECT_STREQ(GameState().m_profile, "Archer") << name;
    }
    EXPECT_FALSE(CreateNewProfile(nullptr));
    const std::string text = log.Text();
    EXPECT_NE(text.find("DeleteProfile: \"..\" cannot name a profile"), std::string::npos) << text;
    // Nothing outside the profiles was touched.
    EXPECT_TRUE(fs::exists(base / "keep.txt"));
    EXPECT_TRUE(fs::exists(base / "saves" / "keep.txt"));
    EXPECT_TRUE(fs::exists(base / "saves" / "Archer" / "ini.zlf"));
    // "a/b" must not create even its first folder.
    EXPECT_FALSE(fs::exists(base / "saves" / "a"));
    EXPECT_TRUE(IsProfileName(std::string(31, 'n').c_str()));
    EXPECT_TRUE(IsProfileName(Ru("Охотник")));
}

TEST_F(ProfileTest, WithoutASavesFolderNothingIsMade)
{
    fs::remove_all(base / "saves");
    // The cache is cleared again because the saves folder was removed after SetUp.
    ClearHostPathCache();
    EXPECT_FALSE(CreateNewProfile("Hunter"));
    EXPECT_FALSE(FindProfile("Hunter"));
    EXPECT_EQ(GetNextProfileName(), nullptr);
    EXPECT_FALSE(fs::exists(base / "saves"));
}

TEST_F(ProfileTest, StartArenaChecksTheLevelBeforeAnythingChanges)
{
    CZGameState& gs = GameState();
    gs.SetActiveState(STATE_GLOBAL_MAP);
    std::strcpy(scene.scene_file, "before.xml");
    // Id 7 is the "unwalk" entry, 11 is past the table and -1 is negative. Each one is refused
    // before the state or the scene file changes.
    for (int32_t id : {7, 11, -1}) {
        script_test::LogCapture log;
        EXPECT_FALSE(StartArena(id, 1, 2, 0)) << id;
        EXPECT_NE(log.Text().find("arena_id IS NOT VALID!"), std::string::npos) << id;
        EXPECT_EQ(gs.GetActiveState(), STATE_GLOBAL_MAP) << id;
        EXPECT_STREQ(scene.scene_file, "before.xml") << id;
    }
    // Arena 10 selects the cave scene and sets start point (6, 13).
    EXPECT_TRUE(StartArena(10, 6, 13, 2));
    EXPECT_EQ(gs.GetActiveState(), STATE_ARENA);
    EXPECT_STREQ(scene.scene_file, "level_10_cave.xml");
    EXPECT_EQ(ArenaState()->m_arena_id, 10);
    EXPECT_FLOAT_EQ(ArenaState()->m_start_point.x, 6.0f);
    EXPECT_FLOAT_EQ(ArenaState()->m_start_point.y, 13.0f);
    // Ids index this table, which is not in the order of the numbers in the file names. For
    // example, id 1 is level_07.
    const char* const files[kLevelCount] = {
        "level_01_savan.xml",   "level_07_hills.xml",  "level_03_list.xml",  "level_06_smesh.xml",
        "level_02_hvoyniy.xml", "level_05_boloto.xml", "level_09_mount.xml", "unwalk",
        "level_08_desert.xml",  "level_04_lug.xml",    "level_10_cave.xml"};
    for (int32_t id = 0; id < kLevelCount; ++id) {
        EXPECT_STREQ(LevelFileName(id), files[id]);
        // Every arena's scene is in the sample base folder.
        if (IsArenaLevel(id)) {
            EXPECT_TRUE(fs::exists(fs::path(QEL_SOURCE_DIR) / "data" / files[id])) << files[id];
        }
    }
    EXPECT_EQ(LevelFileName(11), nullptr);
    // The state is restored so later tests do not start inside an arena.
    gs.SetActiveState(STATE_GLOBAL_MAP);
}

TEST_F(ProfileTest, ScriptsUseTheProfilesAndPersonRecords)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("profiles.scv", R"(#include duravo
int r[8];
char listed[32];
void ON_NOTIFY(int x)
{
    char* name;
    QEL_PERS* p;
    QEL_PERS* p0;
    int i;
    r[0] = gamestate.CreateNewProfile("Hunter");
    r[1] = gamestate.FindProfile("Hunter");
    gamestate.SetCurrentProfile("Hunter");
    r[2] = gamestate.IsCurrentProfile();
    name = gamestate.GetNextProfileName();
    i = 0;
    while (name[i] != 0 && i < 31) {
        listed[i] = name[i];
        i = i + 1;
    }
    r[3] = gamestate.GetNextProfileName() == 0;
    p = gamestate.Character(3);
    p0 = gamestate.Character(0);
    r[4] = (int)p;
    r[7] = (int)p0;
    r[5] = gamestate.Character(1024) == 0;
    gamestate.SetPlayableBrood(4);
    gamestate.DeleteProfile("Hunter");
    r[6] = gamestate.FindProfile("Hunter");
}
export ON_NOTIFY; export r; export listed;
)");
    script_test::LogCapture log;
    // The script object is compiled from the file written above. EM_NOTIFY then runs ON_NOTIFY
    // once.
    CZGameObject* obj = ScriptObject("profiles", "profiles.scv");
    ASSERT_NE(ScriptOf(obj), nullptr) << log.Text();
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const std::string text = log.Text();
    const int off = scGet_Symbol(ScriptOf(obj)->instance, "r");
    // The value r holds eight 32-bit ints, so 32 bytes are read from its global offset.
    const auto* r = static_cast<const int32_t*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(off), 32));
    ASSERT_NE(r, nullptr) << text;
    EXPECT_EQ(r[0], 1) << text;
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 1);
    // Hunter is the only profile, so the second GetNextProfileName returns null.
    EXPECT_EQ(r[3], 1);
    // Character(i) yields the address of m_pers[i], so records 0 and 3 lie three record sizes
    // apart.
    EXPECT_EQ(r[4] - r[7], 3 * int(sizeof(QEL_PERS)));
    // A script pointer equals the game state's address plus the offset of m_pers, so scripts see
    // the same records as native code.
    EXPECT_EQ(uint32_t(r[7]), GameStateAddress() + uint32_t(offsetof(CZGameState, m_pers)));
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(r[6], 0);
    const int loff = scGet_Symbol(ScriptOf(obj)->instance, "listed");
    const auto* listed = static_cast<const char*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(loff), 32));
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed, "Hunter");
    EXPECT_EQ(GameState().m_playable_brood, 4);
    // Character(1024) returns 0 and logs that no such record exists.
    EXPECT_NE(text.find("GAMESTATE.Character: no person record 1024"), std::string::npos) << text;
    // The absence of "not available" shows that every gamestate call used by the script is bound.
    EXPECT_EQ(text.find("not available"), std::string::npos) << text;
}
