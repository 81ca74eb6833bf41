// SIGINT and SIGTERM: the first becomes WM_CLOSE at the next pump; a second
// one before that ends the process at once, after writing "qel.cfg" from its
// ready copy. Each case runs in a forked child of its own (death tests), as
// the handlers and the copy are the process's.
#include "core/config_file.h"
#include "core/console.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class TerminationSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-signal-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string Config() const
    {
        std::ifstream in(folder_ / "qel.cfg", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // In the child: a console of the folder with r_samples at `value`, its
    // ready copy taken, then r_samples changed (a change the copy misses).
    void PrepareChild(float value) const
    {
        g_Console.Destruct(false);
        g_Console.Construct(folder_.string());
        g_Console.SetFloat("r_samples", value);
        UpdateConfigSnapshot();
        g_Console.SetFloat("r_samples", value + 1.0f);
        InstallTerminationHandlers();
    }

    std::filesystem::path folder_;
};

TEST_F(TerminationSignalTest, ASecondSignalBeforeTheFirstIsHandledEndsAtOnceAndWritesTheSettings)
{
    struct Case {
        int first, second;
    };
    for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGTERM, SIGINT}, Case{SIGINT, SIGTERM}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        std::filesystem::remove(folder_ / "qel.cfg");
        EXPECT_EXIT(
            {
                PrepareChild(6.0f);
                std::raise(c.first);  // counted: the loop would see it at its next pump
                std::raise(c.second); // nobody took the first: the end
                std::_Exit(99);       // never reached
            },
            ::testing::ExitedWithCode(128 + c.second), "");
        const std::string config = Config();
        EXPECT_NE(config.find("r_samples 6.0000\n"), std::string::npos) << config;
        EXPECT_NE(config.find("r_effect \"_default\"\n"), std::string::npos) << config;
        // Nothing half-written is left beside it.
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            EXPECT_EQ(e.path().filename().string(), "qel.cfg");
    }
}

TEST_F(TerminationSignalTest, ASignalAfterTheFirstWasHandledIsAnOrdinaryRequest)
{
    EXPECT_EXIT(
        {
            PrepareChild(2.0f);
            std::raise(SIGTERM);
            if (TakePendingTerminationSignals() != 1) // the pump turns it into WM_CLOSE
                std::_Exit(3);
            std::raise(SIGINT); // a fresh request, not a second one
            std::_Exit(TakePendingTerminationSignals() == 1 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    // The normal way out writes the settings itself; the handler wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "qel.cfg"));
}

TEST_F(TerminationSignalTest, WithoutAReadyCopyTheSecondSignalStillEnds)
{
    // Nothing to write (no copy was ever taken in this child): the end all
    // the same, and the old file stays as it was.
    std::ofstream(folder_ / "qel.cfg") << "r_samples 4.0000\n";
    EXPECT_EXIT(
        {
            InstallTerminationHandlers();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EQ(Config(), "r_samples 4.0000\n");
}

} // namespace
