// A profile's files that are not what they should be: a FIFO or a folder in
// place of the lessons file or a save is not waited on, and a huge (sparse)
// lessons file is not read through to learn its length.
#include "core/console.h"
#include "core/path_resolve.h"
#include "duravo/tests/script_test_fixture.h"
#include "game/state/game_state.h"
#include "game/state/lessons_file.h"
#include "game/state/save_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 4 TiB of hole: reading it through would take far longer than any test.
constexpr uint64_t kHugeSize = uint64_t(4) << 40;

class OddFilesTest : public script_test::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        base_ = folder / "base";
        profile_ = base_ / "saves" / "Default";
        fs::create_directories(profile_);
        CZConsoleVar* v = g_Console.FindVar("base_dir");
        if (!v)
            v = g_Console.AddStringVar("base_dir", "", "base game folder");
        savedBase_ = v->string;
        v->string = base_.string();
        ClearHostPathCache();
        InstallSaveGames();
        CZGameState& gs = GameState();
        std::strcpy(gs.m_profile, "Default");
        gs.m_playable_brood = 1;
        gs.ClearState();
    }
    void TearDown() override
    {
        g_Console.FindVar("base_dir")->string = savedBase_;
        ClearHostPathCache();
        ScriptTest::TearDown();
    }

    std::string Lessons() const { return (profile_ / "ini.zlf").string(); }

    fs::path base_, profile_;
    std::string savedBase_;
};

TEST_F(OddFilesTest, AFifoOrAFolderInPlaceOfTheLessonsFileIsNotWaitedOn)
{
    for (const char* what : {"fifo", "folder"}) {
        fs::remove_all(Lessons());
        if (std::strcmp(what, "fifo") == 0)
            ASSERT_EQ(::mkfifo(Lessons().c_str(), 0600), 0);
        else
            fs::create_directories(Lessons());
        ClearHostPathCache();
        for (int k = 0; k < kLessonCount; ++k)
            g_LessonStates[k] = 2;
        script_test::LogCapture log;
        LoadLessons(Lessons());
        EXPECT_NE(log.Text().find("ERROR: Can't Open Lessons File."), std::string::npos) << what;
        EXPECT_EQ(g_LessonStates[0], 0) << what;
        // A new game on the profile keeps this run's lessons.
        g_LessonStates[0] = 2;
        GameState().NewGame();
        EXPECT_EQ(g_LessonStates[0], 2) << what;
    }
}

TEST_F(OddFilesTest, AHugeLessonsFileIsMeasuredNotReadThrough)
{
    std::string head(512, '\0');
    head[4 * 3] = 2; // lesson 3 done
    std::ofstream(Lessons(), std::ios::binary) << head;
    ASSERT_EQ(::truncate(Lessons().c_str(), off_t(kHugeSize)), 0) << std::strerror(errno);
    script_test::LogCapture log;
    LoadLessons(Lessons());
    EXPECT_NE(log.Text().find("is 4398046511104 bytes, longer than 512: the bytes past them are ignored"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(g_LessonStates[3], 2);
    // And so does a new game on the profile.
    g_LessonStates[3] = 0;
    ClearHostPathCache();
    GameState().NewGame();
    EXPECT_EQ(g_LessonStates[3], 2);
}

TEST_F(OddFilesTest, AFifoInPlaceOfASaveIsNeitherASaveNorWaitedOn)
{
    const fs::path save = profile_ / "quicksave.sav";
    ASSERT_EQ(::mkfifo(save.c_str(), 0600), 0);
    ClearHostPathCache();
    SaveHeader header{};
    EXPECT_FALSE(ReadSaveHeader(save.string(), header));
    EXPECT_FALSE(SaveSlotExists(kQuickSaveSlot));
}

} // namespace
