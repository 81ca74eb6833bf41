// A game folder moved or copied with its program after it was played: the
// program starts on its own folder's data, logs there and writes its saves
// there; a "qel.cfg" that names a folder no longer there gives way to the
// program's own folder with a log line; a start that fails says why.
#include "app/tests/map_e2e.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts the program on a folder, waits until the start scene is asked for,
// and ends it as a person would (its settings are written then).
void PlayAndEnd(const e2e::BaseFolder& base, const e2e::Xvfb& x)
{
    e2e::Program qel(base, x);
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr() << qel.Log();
    qel.Signal(SIGTERM);
    ASSERT_EQ(qel.Wait(), 0) << qel.Stderr();
}

// Copies a played folder's contents (program, data, settings) into another.
void CopyFolder(const e2e::BaseFolder& from, const e2e::BaseFolder& to)
{
    for (const auto& entry : fs::directory_iterator(from.path()))
        fs::copy(entry.path(), to.path() / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(to.path() / "log.out");
    fs::remove(to.path() / "stderr.txt");
}

// The line of "qel.cfg" that names the base folder.
std::string BaseDirLine(const e2e::BaseFolder& base)
{
    const std::string config = base.Read("qel.cfg");
    const size_t at = config.find("\nbase_dir ");
    if (at == std::string::npos)
        return {};
    return config.substr(at + 1, config.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(GameFolderE2E, AMovedFolderStartsOnItsOwnDataAndLogsThere)
{
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    auto first = std::make_unique<e2e::BaseFolder>("played_here");
    first->CopySampleData();
    PlayAndEnd(*first, x);
    if (HasFatalFailure())
        return;
    const std::string oldFolder = first->path().string();
    EXPECT_EQ(BaseDirLine(*first), "base_dir \".\"");

    // The folder moves: its contents go elsewhere and the old one is gone.
    e2e::BaseFolder moved("moved_there");
    CopyFolder(*first, moved);
    first.reset();
    ASSERT_FALSE(fs::exists(oldFolder));
    {
        e2e::Program qel(moved, x);
        ASSERT_TRUE(qel.Start());
        ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Stderr() << qel.Log();
        qel.Signal(SIGTERM);
        EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();
    }

    // A settings file written before the game kept its own folder relative
    // names the old folder: the program's own folder is used, a log line
    // says so, and the file is put right for the next start.
    std::string config = moved.Read("qel.cfg");
    const size_t at = config.find("base_dir \".\"");
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, 12, "base_dir \"" + oldFolder + "\"");
    moved.Write("qel.cfg", config);
    fs::remove(moved.path() / "log.out"); // the wait below reads the new run's log
    e2e::Program qel(moved, x);
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Stderr() << qel.Log();
    EXPECT_NE(qel.Log().find("qel.cfg: base_dir \"" + oldFolder + "\" is not a folder, the program's own folder " +
                             moved.path().string() + " is used"),
              std::string::npos)
        << qel.Log();
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();
    EXPECT_EQ(BaseDirLine(moved), "base_dir \".\"");
}

TEST(GameFolderE2E, ACopiedFolderWritesItsSavesInItsOwnFolder)
{
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    e2e::BaseFolder original("original");
    original.CopySampleData();
    PlayAndEnd(original, x);
    if (HasFatalFailure())
        return;
    e2e::BaseFolder copy("copy");
    CopyFolder(original, copy);
    fs::remove(original.path() / "log.out");

    e2e::Program qel(copy, x);
    // The sample's campaign scene saves on F5.
    map_e2e::OpenTheSampleCampaign(qel, "sample game: active state 1, 0 saved games");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(qel.HoldKeyUntil("F5", "quicksave selected")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("need save", 60s)) << qel.Log();
    const fs::path save = copy.path() / "saves" / "Default" / "quicksave.sav";
    EXPECT_TRUE(qel.WaitUntil([&] { return fs::exists(save) && fs::exists(save.parent_path() / "ini.zlf"); }))
        << qel.Log();
    qel.Signal(SIGTERM);
    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();
    // Nothing of the copy's run reached the original folder.
    EXPECT_FALSE(fs::exists(original.path() / "saves" / "Default" / "quicksave.sav"));
    EXPECT_FALSE(fs::exists(original.path() / "log.out"));
    EXPECT_EQ(qel.Log().find("not the program's own folder"), std::string::npos) << qel.Log();
}

TEST(GameFolderE2E, AStartThatFailsNamesItsCauseInTheMessageAndTheLog)
{
    // A base folder without the game's data: the renderer cannot read its
    // shader setup, and the message says so beside the usual words.
    e2e::Game game("no_data");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.Write("qel.cfg", "s_showconfigonstartup 0\n");
    ASSERT_TRUE(qel.Start());
    EXPECT_EQ(qel.Wait(), 2) << qel.Stderr();
    const std::string cause = "XML parsing error: Shader setup file not found\nbase_dir \"" + base.path().string() + "\"";
    const std::string err = qel.Stderr();
    const size_t box = err.find("Ошибка инициализации!: Видеокарта не поддерживается");
    ASSERT_NE(box, std::string::npos) << err;
    EXPECT_NE(err.find(cause, box), std::string::npos) << err;
    EXPECT_NE(qel.Log().find(cause), std::string::npos) << qel.Log();
}
