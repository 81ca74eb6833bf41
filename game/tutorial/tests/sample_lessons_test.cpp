// The sample's lessons as the game reads them: every lesson of
// data/Tutorials.xml is known after loading, and the named ones are found by
// their names (a lesson the reader never reached is shown as its bare name).
#include "game/state/lessons_file.h"
#include "game/tutorial/tests/tutorial_fixture.h"
#include "game/tutorial/tutorials.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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

} // namespace
