// Every name the sample looks up exists: the real program builds a battle on
// each arena level of the level table other than the cave (each from a
// story of the campaign's events, with two fighters of the player's tribe
// added), then shows the global map, and its log has no line of a missing
// pool object, texture, sound, lesson or story (the lesson and hint windows
// included). The cave and the menu are played by the other end-to-end
// tests. Screenshots sample_names_<level>.ppm beside the build folder.
#include "core/cp1251.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::filesystem::path OutDir() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

using e2e::Count;

// The levels by level id, each with a story of an event that may happen
// there (the swamp, the mountains and the desert have none of their own:
// the wolves travel).
struct Level {
    int id;
    const char* file;
    const char* story;
};
const Level kLevels[] = {
    {0, "level_01_savan.xml", "mamont_herd.xml"},   {1, "level_07_hills.xml", "wolf_pack.xml"},
    {2, "level_03_list.xml", "berry_season.xml"},   {3, "level_06_smesh.xml", "wolf_pack.xml"},
    {4, "level_02_hvoyniy.xml", "berry_season.xml"}, {5, "level_05_boloto.xml", "wolf_pack.xml"},
    {6, "level_09_mount.xml", "wolf_pack.xml"},     {8, "level_08_desert.xml", "berry_season.xml"},
    {9, "level_04_lug.xml", "mamont_herd.xml"},
};

// The story with two fighters of the player's tribe before its own
// characters (an event's battle takes the player's fighters from the map
// cell; here there is none).
std::string WithFighters(std::string story)
{
    const size_t at = story.find("  <characters");
    if (at == std::string::npos)
        return story;
    story.insert(at, "  <characters name=\"warrior_3\" brood=\"playable\" place=\"player_place\" mood=\"protection\">"
                     "<weapons name=\"Топор\" skill=\"good\" material=\"flint\"/></characters>\n"
                     "  <characters name=\"woman_1\" brood=\"playable\" place=\"player_place\" mood=\"protection\">"
                     "<weapons name=\"Лук\" material=\"wood\"/></characters>\n");
    return story;
}

// Lines of the log that report a name the sample lacks.
std::vector<std::string> MissingNames(const std::string& log)
{
    const std::string marks[] = {"not found", Ru("не найден"), "not available yet", Ru("Не могу"), "Failed",
                                 "no pool object"};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        // A fleeing fighter's search for cover that comes back empty is no
        // missing name.
        if (line.find(Ru("Убежище не найдено")) != std::string::npos) {
            start = end + 1;
            continue;
        }
        for (const std::string& m : marks)
            if (line.find(m) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST(SampleNamesE2E, EveryArenaLevelAndTheMapFindEveryName)
{
    e2e::Game game("sample_names");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    // The profile whose lessons are all done: none stops a battle.
    base.InstallProfileFixture("Default");
    // The first scene starts the first level's battle on a fresh campaign;
    // the others are loaded from the console, each as a start level.
    base.Write("scripts/sample_names.scv", "#include duravo\n"
                                           "void ON_CREATE()\n{\n"
                                           "    gamestate.SetCurrentProfile(\"Default\");\n"
                                           "    gamestate.SetPlayableBrood(2);\n"
                                           "    self->CreateTimer(300, 1);\n}\n"
                                           "void ON_TIME(int id)\n{\n"
                                           "    WriteLog(\"sample_names: first level\");\n"
                                           "    gamestate.ClearState();\n"
                                           "    gamestate.StartArena(" +
                                               std::to_string(kLevels[0].id) +
                                               ", 3, 3, 2);\n}\n"
                                               "export ON_CREATE;\nexport ON_TIME;\n");
    std::string start = base.Read("start_profiles.xml");
    start.replace(start.find("profile_menu.scv"), 16, "sample_names.scv");
    base.Write("Start.XML", start);
    for (const Level& l : kLevels) {
        ASSERT_TRUE(base.Exists(l.file)) << l.file;
        ASSERT_TRUE(base.Exists(l.story)) << l.story;
    }
    base.Write("story_clear.xml", WithFighters(base.Read(kLevels[0].story)));
    // Sound goes into a wave file: the machine has no sound card.
    const std::filesystem::path wav = base.path() / "heard.wav";
    base.Write("alsoft.conf", "[general]\nchannels = stereo\n[wave]\nfile = " + wav.string() + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", (base.path() / "alsoft.conf").string().c_str(), 1);
    const bool started = qel.Start();
    unsetenv("ALSOFT_DRIVERS");
    unsetenv("ALSOFT_CONF");
    ASSERT_TRUE(started);

    auto console = [&](const std::string& command) {
        ASSERT_TRUE(qel.Keys({"grave"}));
        qel.RunFor(1s);
        ASSERT_TRUE(qel.Type(command));
        ASSERT_TRUE(qel.Keys({"Return"}));
    };
    for (size_t k = 0; k < std::size(kLevels); ++k) {
        const Level& l = kLevels[k];
        if (k > 0) {
            base.Write("start_level_names_" + std::to_string(k) + ".xml", base.Read(l.file));
            base.Write("story_clear.xml", WithFighters(base.Read(l.story)));
            console("map names_" + std::to_string(k));
        }
        // The level loads its path map (the sample ships each map's clearance
        // file, read in place of the map; the visibility map follows either
        // way) and builds the battle: the fighters and the enemies placed, the
        // sides' relations set.
        ASSERT_TRUE(qel.WaitForCount("PF: V_MAP ", k + 1, 60s)) << l.file << "\n" << qel.Log();
        ASSERT_TRUE(qel.WaitForCount("load_pers:", k + 1, 60s)) << l.file << "\n" << qel.Log();
        ASSERT_TRUE(qel.WaitForCount("m_att_tables[", k + 1, 30s)) << l.file << "\n" << qel.Log();
        qel.RunFor(2s);
        qel.Capture().Save(OutDir() / ("sample_names_" + std::string(l.file).substr(0, std::string(l.file).size() - 4) + ".ppm"));
    }
    const std::string afterLevels = qel.Log();
    EXPECT_EQ(Count(afterLevels, "load_story: story_clear.xml"), std::size(kLevels)) << afterLevels;
    EXPECT_EQ(afterLevels.find(Ru("Неопределены")), std::string::npos) << afterLevels;

    // The global map.
    base.Write("start_level_names_map.xml", base.Read("Start_Global.xml"));
    console("map names_map");
    ASSERT_TRUE(qel.WaitForLog("Scene start_level_names_map.xml:", 60s)) << qel.Log();
    qel.RunFor(4s);
    qel.Capture().Save(OutDir() / "sample_names_map.ppm");

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    std::string missing;
    for (const std::string& line : MissingNames(log))
        missing += line + "\n";
    EXPECT_TRUE(missing.empty()) << Win1251ToUtf8(missing);
}
