// What guards a start: two copies started at the same moment in one folder
// (one runs, the other ends at once with its message and writes nothing), a
// base folder that exists but holds no game (its cause is named before the
// renderer's message, and it is not written back to "qel.cfg", so the next
// start runs on the program's own folder), a start scene that is there but
// cannot be read (named with what stands in the way), a folder in the lock
// file's place (the copy runs without the lock and its log says so), and
// what a player puts in the log's place: a FIFO nothing reads (said once,
// and the game starts without the file), a link to /dev/null or to
// /dev/stdout piped on (the log goes there).
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The line of "qel.cfg" that names the base folder.
std::string BaseDirLine(const std::string& config)
{
    const size_t at = config.find("\nbase_dir ");
    if (at == std::string::npos)
        return {};
    return config.substr(at + 1, config.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(StartGuardE2E, TwoCopiesStartedAtOnceInOneFolderRunAsOne)
{
    e2e::Game game("two_at_once");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, first] = game;
    base.CopySampleData();
    // A line no run writes back: it stays until the one copy that runs ends.
    base.Write("qel.cfg", base.Read("qel.cfg") + "// kept until the end\n");
    e2e::Program second(base, x);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());

    // One of them ends at once, before any frame; the other waits at its
    // first frame for the test's grant, then goes on to the menu. The end
    // of a process runs no frames: it is waited for as Wait does, in wall
    // time generous for a loaded machine.
    const auto oneEnded = [&] { return !first.Running() || !second.Running(); };
    for (int i = 0; i < 1200 && !oneEnded(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(oneEnded()) << first.Stderr();
    const bool firstRuns = first.Running();
    e2e::Program& runs = firstRuns ? first : second;
    e2e::Program& ended = firstRuns ? second : first;
    EXPECT_EQ(ended.Wait(), 0);
    EXPECT_NE(ended.Stderr().find("Another copy of the game runs"), std::string::npos) << ended.Stderr();
    ASSERT_TRUE(runs.WaitForLog("mainmenu: ready", 120s)) << runs.Stderr() << runs.Log();
    EXPECT_TRUE(runs.Running());
    EXPECT_NE(base.Read("qel.cfg").find("// kept until the end\n"), std::string::npos);

    runs.Signal(SIGTERM);
    EXPECT_EQ(runs.Wait(), 0) << runs.Stderr();
    // One log, of the copy that ran, and the settings written once, by it.
    const std::string log = runs.Log();
    EXPECT_EQ(e2e::Count(log, "Program started."), 1u) << log.substr(0, 2000);
    EXPECT_EQ(e2e::Count(log, "Shutdown: done"), 1u);
    EXPECT_EQ(base.Read("qel.cfg").find("// kept until the end\n"), std::string::npos);
    EXPECT_EQ(BaseDirLine(base.Read("qel.cfg")), "base_dir \".\"");
}

TEST(StartGuardE2E, ACopyThatCannotHaveTheFolderLockSaysSoInItsLog)
{
    // A folder in the lock file's place: the game runs on the window check
    // alone, and its log says so.
    e2e::Game game("lock_folder");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    fs::create_directories(base.path() / "qel.lock");
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Stderr() << qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
    const std::string line = "/qel.lock cannot be used (it is a folder): this copy runs without the lock that keeps "
                             "a second copy out of the folder";
    EXPECT_EQ(e2e::Count(qel.Log(), line), 1u) << qel.Log().substr(0, 3000);
}

TEST(StartGuardE2E, ABaseFolderWithoutTheGameIsNamedAndNotWrittenBack)
{
    e2e::Game game("empty_base");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    const fs::path empty = base.path() / "empty";
    fs::create_directories(empty);
    base.Write("qel.cfg", base.Read("qel.cfg") + "base_dir \"" + empty.string() + "\"\n");

    ASSERT_TRUE(qel.Start());
    EXPECT_EQ(qel.Wait(), 2) << qel.Stderr();
    // The cause comes first, then the renderer's own message as before.
    const std::string cause = "base_dir " + empty.string() + " holds no game data (no Start.XML in it)";
    const std::string err = qel.Stderr();
    const size_t named = err.find(cause);
    const size_t renderer = err.find("Видеокарта не поддерживается");
    ASSERT_NE(named, std::string::npos) << err;
    ASSERT_NE(renderer, std::string::npos) << err;
    EXPECT_LT(named, renderer) << err;
    // The run's log lies in the folder it was given.
    const std::string log = base.Read("empty/log.out");
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_EQ(BaseDirLine(base.Read("qel.cfg")), "base_dir \".\"");

    // So the next start runs on the program's own folder.
    fs::remove(base.path() / "stderr.txt");
    e2e::Program again(base, x);
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.WaitForLog("mainmenu: ready", 120s)) << again.Stderr() << again.Log();
    EXPECT_EQ(again.Stderr().find("holds no game data"), std::string::npos) << again.Stderr();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}

TEST(StartGuardE2E, AStartSceneThatCannotBeReadIsNamedWithWhatStandsInTheWay)
{
    e2e::Game game("unreadable_start");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    const std::string config = base.Read("qel.cfg");
    enum Kind { Folder, Fifo, DanglingLink };
    const struct {
        const char* name;
        Kind kind;
        const char* cause;
    } cases[] = {
        {"folder", Folder, "it is a folder"},
        {"fifo", Fifo, "it is not a regular file"},
        {"dangling", DanglingLink, "it is a link to a file that does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name in another letter case: the file the game would have
        // taken is the one named.
        const fs::path folder = base.path() / c.name;
        const fs::path start = folder / "start.xml";
        fs::create_directories(folder);
        switch (c.kind) {
        case Folder:
            fs::create_directories(start);
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(start.c_str(), 0600), 0);
            break;
        case DanglingLink:
            fs::create_symlink("moved_away.xml", start);
            break;
        }
        base.Write("qel.cfg", config + "base_dir \"" + folder.string() + "\"\n");
        fs::remove(base.path() / "stderr.txt");
        e2e::Program run(base, x);
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(run.Wait(), 2) << run.Stderr();
        const std::string err = run.Stderr();
        const std::string cause = "base_dir " + folder.string() + ": its start.xml cannot be read (" + c.cause + ")";
        EXPECT_NE(err.find(cause), std::string::npos) << err;
        EXPECT_EQ(err.find("holds no game data"), std::string::npos) << err;
    }
}

TEST(StartGuardE2E, AFifoInPlaceOfTheLogIsSaidOnceALinkToDevNullSilentlyAndTheGameStarts)
{
    // What a player may put in the log's place, and the game starts at once
    // either way: a FIFO that nothing reads cannot take the log without
    // waiting (said once, and the game goes on without it); a link to
    // /dev/null takes it, and nothing is said.
    e2e::Game game("fifo_log");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    const fs::path log = base.path() / "log.out";
    enum Kind { Fifo, LinkToNull };
    const struct {
        const char* name;
        Kind kind;
        size_t said; // how often "Cannot create the log " is on stderr
    } cases[] = {
        {"fifo", Fifo, 1},
        {"dev_null", LinkToNull, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        fs::remove(base.path() / "stderr.txt");
        if (c.kind == Fifo)
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/null", log);
        e2e::Program run(base, x);
        ASSERT_TRUE(run.Start());
        // The log's lines still reach stderr, where the menu is awaited (the
        // log itself is never read here: a FIFO would wait for a writer).
        const auto said = [&](const std::string& text) { return run.Stderr().find(text) != std::string::npos; };
        ASSERT_TRUE(run.WaitUntil([&] { return said("mainmenu: ready"); }, 120s)) << run.Stderr();
        EXPECT_NE(run.FindWindow(), 0u);
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(), 0) << run.Stderr();

        const std::string err = run.Stderr();
        EXPECT_EQ(e2e::Count(err, "Cannot create the log "), c.said) << err.substr(0, 4000);
        if (c.kind == Fifo) {
            EXPECT_NE(err.find("log.out: nothing reads from it\n"), std::string::npos) << err.substr(0, 4000);
        }
        EXPECT_NE(err.find("Shutdown: done"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.kind == Fifo) << "what was there is left as it was";
        EXPECT_EQ(S_ISLNK(st.st_mode), c.kind == LinkToNull);
    }
}

TEST(StartGuardE2E, ALogLinkedToStdoutComesOutOfThePipeAndAReaderThatGoesAwayEndsNothing)
{
    // "log.out" a link to /dev/stdout, and the game's output piped on
    // (`qel 2>&1 | reader`): the log's own lines, "Program started." and
    // the ones with the time prefix, come out of the pipe beside the stderr
    // echo. When the reader goes away the game plays on and ends as asked.
    e2e::Game game("stdout_log");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    fs::create_symlink("/dev/stdout", base.path() / "log.out");
    qel.PipeOutput();
    ASSERT_TRUE(qel.Start());
    const std::regex ready("(^|\n)-?\\d+:mainmenu: ready\n");
    ASSERT_TRUE(qel.WaitUntil([&] { return std::regex_search(qel.Output(), ready); }, 120s))
        << qel.Output().substr(0, 4000);
    const std::string out = qel.Output();
    EXPECT_EQ(e2e::Count(out, "Program started.\n"), 1u) << out.substr(0, 4000);
    EXPECT_EQ(out.find("Cannot create the log"), std::string::npos) << out.substr(0, 4000);

    // The reader goes away; the game goes on logging (a frame line every
    // few frames, to the log and the echo) into a pipe nobody reads.
    qel.CloseOutput();
    EXPECT_TRUE(qel.RunFor(2s));
    EXPECT_TRUE(qel.Running());
    EXPECT_EQ(game.Stop(), 0);
}
