// The sample's lessons as the game reads them: every lesson of
// data/Tutorials.xml is known after loading, and the named ones are found by
// their names (a lesson the reader never reached is shown as its bare name).
#include "game/state/lessons_file.h"
#include "game/tutorial/tests/tutorial_fixture.h"
#include "game/tutorial/tutorials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tutorial_test::TutorialTest;

TEST_F(TutorialTest, EveryLessonOfTheSampleIsReadAndFoundByName)
{
    std::ifstream in(QEL_SOURCE_DIR "/data/Tutorials.xml", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    Write("Tutorials.xml", text.str());
    EnsureTutorialsLoaded();

    const std::string xml = text.str();
    const std::regex lesson(R"re(<tutorial id="(\d+)"[^>]*name="([^"]*)")re");
    int lessons = 0;
    for (std::sregex_iterator it(xml.begin(), xml.end(), lesson), end; it != end; ++it, ++lessons) {
        const int id = std::stoi((*it)[1]);
        const std::string name = (*it)[2];
        EXPECT_NE(g_LessonStates[id], -1) << "lesson " << id << " (" << name << ") not read";
        EXPECT_EQ(FindLessonByName(name.c_str()), id) << name;
    }
    EXPECT_GT(lessons, 30);
}

// Every name the campaign queues on the map opens a lesson of its own, never
// a window that shows the bare name: the game events of params.xml and their
// "_lost" ends, and the names the parties, the world tick and the cell
// owners queue.
TEST_F(TutorialTest, EveryNameTheMapQueuesHasALessonOfTheSample)
{
    std::ifstream in(QEL_SOURCE_DIR "/data/Tutorials.xml", std::ios::binary);
    std::ifstream params(QEL_SOURCE_DIR "/data/params.xml", std::ios::binary);
    ASSERT_TRUE(in && params);
    std::stringstream text, events;
    text << in.rdbuf();
    events << params.rdbuf();
    Write("Tutorials.xml", text.str());
    EnsureTutorialsLoaded();

    std::vector<std::string> names = {
        "arrive",        "arrive_on_battle", "see_enemy",       "enemy",           "under_attack",
        "hungry",        "hungry_dead",      "meat_less_100",   "meat_less_zero",  "fish_less_100",
        "fish_less_zero", "root_less_100",   "root_less_zero",  "berry_less_100",  "berry_less_zero",
        "take_bears_base", "take_deers_base", "take_leo_base",  "take_mam_base",   "take_wolfs_base",
        "see_cave_bears", "see_cave_deers",  "see_cave_leopards", "see_cave_mamonts", "see_cave_wolfs",
        "loser",         "congrat"};
    const std::string xml = events.str();
    const std::regex event(R"re(<events name="([^"]+)")re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), event), end; it != end; ++it) {
        names.push_back((*it)[1]);
        names.push_back(std::string((*it)[1]) + "_lost");
    }
    for (const std::string& name : names)
        EXPECT_NE(FindLessonByName(name.c_str()), -1) << "\"" << name << "\" has no lesson";
}

// The buttons and labels a lesson of a map screen names in guillemets are
// there on that screen: the texts of the screen's objects in
// data/map_screens.xml.
TEST(SampleLessons, ALessonOfAMapScreenNamesOnlyWhatTheScreenShows)
{
    auto read = [](const char* file) {
        std::ifstream in(std::string(QEL_SOURCE_DIR "/data/") + file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string lessons = read("Tutorials.xml");
    const std::string screens = read("map_screens.xml");
    ASSERT_FALSE(lessons.empty());
    ASSERT_FALSE(screens.empty());

    // The texts of one pool object.
    auto texts = [&](const std::string& object) {
        std::vector<std::string> out;
        const size_t at = screens.find("<object name=\"" + object + "\"");
        if (at == std::string::npos)
            return out;
        const std::string body = screens.substr(at, screens.find("</object>", at) - at);
        const std::regex text(R"re(<text_window[^>]*\btext="([^"]*)")re");
        for (std::sregex_iterator it(body.begin(), body.end(), text), end; it != end; ++it)
            out.push_back((*it)[1]);
        return out;
    };
    struct Screen {
        const char* lesson;
        std::vector<std::string> objects;
    };
    const Screen kScreens[] = {
        {"lesson_01", {"naem_fone", "naem_yes", "naem_no"}},
        {"lesson_02", {"equip_fone", "equip_yes", "equip_no"}},
        {"lesson_08", {"info_fone", "info_ok"}},
    };
    for (const Screen& screen : kScreens) {
        std::vector<std::string> shown;
        for (const std::string& o : screen.objects) {
            const std::vector<std::string> t = texts(o);
            EXPECT_FALSE(t.empty()) << o;
            shown.insert(shown.end(), t.begin(), t.end());
        }
        const std::regex lesson(std::string("name=\"") + screen.lesson + "\" text=\"([^\"]*)\"");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lessons, m, lesson)) << screen.lesson;
        const std::string text = m[1];
        const std::string open = "\xC2\xAB", close = "\xC2\xBB"; // the guillemets
        int named = 0;
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const size_t end = text.find(close, at);
            ASSERT_NE(end, std::string::npos) << screen.lesson;
            const std::string name = text.substr(at + open.size(), end - at - open.size());
            ++named;
            EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end())
                << screen.lesson << " names \"" << name << "\", which its screen does not show";
        }
        EXPECT_GE(named, 2) << screen.lesson << " names none of its buttons";
    }
}

// The battle's lesson tells where the team panel's plates stand: at the
// left edge of the screen, one above the other (the first at x 5, 130 wide),
// not in the bottom panel with the portrait and the buttons.
TEST(SampleLessons, TheBattleLessonPutsTheTeamPlatesAtTheLeft)
{
    std::ifstream in(QEL_SOURCE_DIR "/data/Tutorials.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string lessons = text.str();
    ASSERT_TRUE(std::regex_search(lessons, m, std::regex("name=\"lesson_10\" text=\"([^\"]*)\"")));
    const std::string lesson = m[1];
    // The sentence that names the team ("отряда") begins with "Слева".
    const size_t team = lesson.find("отряда");
    ASSERT_NE(team, std::string::npos) << lesson;
    const size_t stop = lesson.rfind('.', team);
    const size_t start = stop == std::string::npos ? 0 : lesson.find_first_not_of(' ', stop + 1);
    EXPECT_EQ(lesson.compare(start, std::strlen("Слева"), "Слева"), 0) << lesson;
}

} // namespace
