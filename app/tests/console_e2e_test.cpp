// The console end to end: the real program under its own X server, the
// console opened with the key left of "1", a binding typed on its input line,
// "quit" typed to leave, and the binding found in the rewritten "qel.cfg".
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ConsoleE2E, TypedBindingAndQuitRewriteTheConfiguration)
{
    e2e::Game game("console");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("qel.cfg"));
    ASSERT_EQ(base.Read("qel.cfg").find("bind Q WALK"), std::string::npos);

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);

    ASSERT_TRUE(qel.Keys({"grave"}));
    ASSERT_TRUE(qel.Type("bind q walk"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    ASSERT_TRUE(qel.Type("quit"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    EXPECT_EQ(qel.Wait(), 0) << qel.Stderr();

    const std::string config = base.Read("qel.cfg");
    EXPECT_NE(config.find("bind Q WALK\n"), std::string::npos) << config;
    // The settings the file held come back, each on its own line.
    EXPECT_NE(config.find("\nr_mode 2.0000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\ns_showconfigonstartup 0.0000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nbase_dir \""), std::string::npos) << config;
    // Written through a temporary file that is gone afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(base.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("qel.cfg.", 0), std::string::npos) << entry.path();
}

TEST(ConsoleE2E, SampleDataHoldsTheGeneratedConsoleFonts)
{
    e2e::BaseFolder base("console-fonts");
    base.CopySampleData();
    for (const char* name : {"textures/con_font.tga", "textures/lettera.tga", "textures/con_back.tga"}) {
        const std::vector<uint8_t> tga = ReadBytes(base.path() / name);
        ASSERT_GE(tga.size(), 18u) << name;
        // Uncompressed true colour with no image id or colour map: the kind
        // the texture reader takes.
        const uint8_t kind[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::equal(kind, kind + 12, tga.begin())) << name;
        const int width = tga[12] | tga[13] << 8;
        const int height = tga[14] | tga[15] << 8;
        const int bits = tga[16];
        EXPECT_GT(width, 0) << name;
        EXPECT_EQ(tga.size(), 18u + size_t(width) * size_t(height) * size_t(bits / 8)) << name;
    }
    const std::vector<uint8_t> widths = ReadBytes(base.path() / "textures/lettera.dat");
    ASSERT_EQ(widths.size(), 256u);
    EXPECT_EQ(widths[0], 0);
    EXPECT_EQ(widths['\n'], 0);
    EXPECT_GT(widths[' '], 0);
    EXPECT_GT(widths['W'], widths['i']);
    EXPECT_GT(widths[0xC6], 0); // Cyrillic capital Zhe in Windows-1251
    EXPECT_GT(widths[0xFF], 0); // Cyrillic small Ya
}
