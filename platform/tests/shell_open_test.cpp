#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(ShellOpenTest, TheHandlerDoesNotInheritTheGamesIgnoredSigpipe)
{
    // The game ignores SIGPIPE; the desktop's handler is a script that may
    // pipe into `head` and must end as usual when it does. A stand-in
    // handler first on the PATH reports the signals it ignores into a FIFO,
    // whose reading waits for it.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("qel-shell-open-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path status = folder / "status";
    ASSERT_EQ(::mkfifo(status.c_str(), 0600), 0);
    const fs::path handler = folder / "xdg-open";
    std::ofstream(handler) << "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > \"$QEL_TEST_STATUS\"\n";
    fs::permissions(handler, fs::perms::owner_all);

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
    ::setenv("QEL_TEST_STATUS", status.c_str(), 1);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const bool started = ShellOpen("readme.txt");
    std::signal(SIGPIPE, previous);
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("QEL_TEST_STATUS");
    ASSERT_TRUE(started);

    std::ifstream in(status);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove_all(folder);
    unsigned long long ignored = 0;
    ASSERT_EQ(std::sscanf(text.str().c_str(), "SigIgn: %llx", &ignored), 1) << text.str();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text.str();
}
