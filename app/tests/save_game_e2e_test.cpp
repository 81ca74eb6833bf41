// Save games end to end: the sample's campaign scene ("map game") binds F5 to
// the quick save and F9 to the quick load; the real program writes
// "saves/Default/quicksave.sav" and "ini.zlf", a load brings the saved game
// state back (the loaded game goes to the global map, which reports the
// state it found), a program killed while it saves leaves the earlier
// save whole, and the player's own copies beside the files outlive it all.
#include "app/tests/map_e2e.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using save_file::kSaveSize;
using save_file::ReadBytes;

namespace {

// Holds a key down until the log holds `what` for the n-th time (a frame of
// the sample may take longer than a quick tap), then lets it go.
bool HoldUntil(const e2e::Xvfb& x, e2e::Program& qel, const std::string& key, const std::string& what, size_t n = 1)
{
    if (e2e::RunCommand({"xdotool", "keydown", key}, x.display()) != 0)
        return false;
    const bool seen = qel.WaitForCount(what, n, 60s);
    e2e::RunCommand({"xdotool", "keyup", key}, x.display());
    return seen;
}

} // namespace

TEST(SaveGameE2E, QuickSaveWritesTheBlockAndQuickLoadBringsItBack)
{
    e2e::Game game("savegame");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    map_e2e::OpenTheSampleCampaign(qel, "sample game: active state 1, 0 saved games");
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(HoldUntil(x, qel, "F5", "quicksave selected")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("need save", 60s)) << qel.Log();
    const fs::path profile = base.path() / "saves" / "Default";
    std::vector<uint8_t> save;
    qel.WaitUntil([&] {
        save = ReadBytes(profile / "quicksave.sav");
        return save.size() == kSaveSize;
    });
    ASSERT_EQ(save.size(), kSaveSize);
    EXPECT_EQ(std::memcmp(save.data(), "QXM\0", 4), 0);
    EXPECT_EQ(fs::file_size(profile / "ini.zlf"), 512u);
    int32_t state;
    std::memcpy(&state, save.data() + 272 + 9993260, 4);
    EXPECT_EQ(state, 1);

    // N moves the state on; F9 restores the saved one and loads the scene
    // a loaded game goes to.
    ASSERT_TRUE(HoldUntil(x, qel, "n", "sample game: active state 2")) << qel.Log();
    ASSERT_TRUE(HoldUntil(x, qel, "F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 0 (active state 1 on arrival)", 60s)) << qel.Log();
    const e2e::Image image = qel.Capture();
    ASSERT_GT(image.width, 0);
    image.Save(base.path() / "after_load.ppm");

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string log = qel.Log();
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

TEST(SaveGameE2E, AKillDuringASaveLeavesTheEarlierSaveReadable)
{
    e2e::Game game("savekill");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    map_e2e::OpenTheSampleCampaign(qel, "sample game: active state 1, 0 saved games");
    if (HasFatalFailure())
        return;
    const fs::path save = base.path() / "saves" / "Default" / "quicksave.sav";

    ASSERT_TRUE(HoldUntil(x, qel, "F5", "need save")) << qel.Log();
    qel.WaitUntil([&] { return ReadBytes(save).size() == kSaveSize; });
    const std::vector<uint8_t> earlier = ReadBytes(save);
    ASSERT_EQ(earlier.size(), kSaveSize);

    // The second save is under way when the program dies.
    ASSERT_TRUE(HoldUntil(x, qel, "n", "sample game: active state 2")) << qel.Log();
    ASSERT_TRUE(HoldUntil(x, qel, "F5", "need save", 2)) << qel.Log();
    qel.Signal(SIGKILL);
    qel.Wait();

    // The file is a whole save: the earlier one, or the new one if the
    // rename was done before the kill.
    const std::vector<uint8_t> after = ReadBytes(save);
    ASSERT_EQ(after.size(), kSaveSize);
    EXPECT_EQ(std::memcmp(after.data(), "QXM\0", 4), 0);
    int32_t state;
    std::memcpy(&state, after.data() + 272 + 9993260, 4);
    EXPECT_TRUE(state == 1 || state == 2) << state;
    if (state == 1) {
        EXPECT_EQ(std::memcmp(after.data() + 272, earlier.data() + 272, kSaveSize - 272), 0);
    }

    // A new run finds it and loads it.
    e2e::Program again(base, x);
    map_e2e::OpenTheSampleCampaign(again, "saved games");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(HoldUntil(x, again, "F9", "Loading: Start_Global.xml")) << again.Log();
    ASSERT_TRUE(again.WaitForLog(std::string("Global map: built for brood 0 (active state ") + std::to_string(state) +
                                     " on arrival)",
                                 60s))
        << again.Log();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

// The player's own copies beside the settings and the saves, whatever their
// names, outlive a start, a quick save, a quick load and the end; what
// unfinished writes of the game left there (its own temporaries) goes, the
// profile's at a save or a load whichever slot they were of, but only in a
// copy that holds the folder's lock: one that runs without it (qel.lock a
// folder) may find another copy's writes under way and leaves every
// temporary it did not make alone.
TEST(SaveGameE2E, ThePlayersCopiesBesideTheFilesOutliveSavesLoadsAndStarts)
{
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "the copy holds the folder's lock" : "qel.lock is a folder");
        e2e::Game game(locked ? "savecopies" : "savecopies_nolock");
        ASSERT_TRUE(game.x.ok());
        auto& [x, base, qel] = game;
        base.CopySampleData();
        if (!locked)
            fs::create_directories(base.path() / "qel.lock");
        const fs::path profile = base.path() / "saves" / "Default";
        fs::create_directories(profile);
        const fs::path copies[] = {base.path() / "qel.cfg.backup", base.path() / "qel.cfg.before",
                                   profile / "ini.zlf.backup", profile / "savegame_001.sav.mine01",
                                   profile / "quicksave.sav.backup", profile / "my copy.sav"};
        for (const fs::path& p : copies)
            std::ofstream(p) << "the player's copy";
        const fs::path leftovers[] = {base.path() / "qel.cfg.qel-writing-Ab3xYz",
                                      profile / "quicksave.sav.qel-writing-Ab3xYz",
                                      profile / "ini.zlf.qel-writing-S0a9zx",
                                      profile / "savegame_042.sav.qel-writing-Q1w2E3", // a slot never written
                                      profile / "savegame_007.sav.qel-writing-Zz9yX8"};
        const fs::path& leftOnLoad = leftovers[4]; // placed once the save is made: the load clears it
        for (const fs::path& p : leftovers)
            if (p != leftOnLoad)
                std::ofstream(p) << "half written";

        std::vector<uint8_t> save;
        map_e2e::StartAndQuickSave(qel, base, save);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(fs::exists(leftovers[3]), !locked);
        std::ofstream(leftOnLoad) << "half written";
        ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
        ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 0", 60s)) << qel.Log();
        EXPECT_EQ(game.Stop(), 0) << qel.Stderr();

        for (const fs::path& p : copies) {
            std::ifstream in(p);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "the player's copy") << p;
        }
        for (const fs::path& p : leftovers)
            EXPECT_EQ(fs::exists(p), !locked) << p;
        const std::string log = qel.Log();
        const size_t removedAtStart = log.find("Removed qel.cfg.qel-writing-Ab3xYz, left over from an interrupted save");
        const size_t removedBeforeSave =
            log.find("Files: removed quicksave.sav.qel-writing-Ab3xYz left by an unfinished write");
        const size_t removedBySave =
            log.find("Files: removed savegame_042.sav.qel-writing-Q1w2E3 left by an unfinished write");
        const size_t removedByLoad =
            log.find("Files: removed savegame_007.sav.qel-writing-Zz9yX8 left by an unfinished write");
        const size_t leftAlone = log.find("Files: without the folder's lock the temporaries of unfinished writes are "
                                          "left alone: they may be another copy's");
        EXPECT_EQ(removedAtStart != std::string::npos, locked) << log;
        EXPECT_EQ(removedBeforeSave != std::string::npos, locked) << log;
        EXPECT_EQ(removedBySave != std::string::npos, locked) << log;
        EXPECT_EQ(removedByLoad != std::string::npos, locked) << log;
        EXPECT_EQ(leftAlone != std::string::npos, !locked) << log;
        EXPECT_EQ(log.find("backup"), std::string::npos) << log;
        EXPECT_EQ(log.find("mine01"), std::string::npos) << log;
        EXPECT_EQ(log.find("my copy"), std::string::npos) << log;
        // The copy's own writes are whole either way, its temporaries gone.
        EXPECT_EQ(fs::file_size(profile / "quicksave.sav"), save.size());
        size_t temporaries = 0;
        for (const fs::path& folder : {base.path(), profile})
            for (const auto& e : fs::directory_iterator(folder))
                temporaries += e.path().filename().string().find(".qel-writing-") != std::string::npos;
        EXPECT_EQ(temporaries, locked ? 0u : std::size(leftovers));
    }
}
