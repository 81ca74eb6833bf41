// `LoadPathMap` for scripts: registered by the game layer after the script
// host's bindings with the size the "duravo" header declares, and a level
// script's call loads the arena grid with its agent table, PRE_MAP and V_MAP.
#include "duravo/tests/script_test_fixture.h"

#include "core/path_resolve.h"
#include "duravo/scvr/src/native.h"
#include "game/path/path_grids.h"

#include <filesystem>
#include <fstream>

using namespace script_test;

namespace {

// Centre (100, -50) and size (80, 60) give the origin (20, -110) and the extent (160, 120) checked
// below. The map size 8 x 6 means 48 cells, so each file needs 48 bytes. The file name's case
// differs from the files the test writes, and the load still finds them.
const char* const kLevelScript = R"(#include duravo
void ON_CREATE()
{
    vec3_t center;
    vec3_t size;
    vec3_t mapsize;
    center.x = 100.0; center.y = -50.0; center.z = 0.0;
    size.x = 80.0; size.y = 60.0; size.z = 0.0;
    mapsize.x = 8.0; mapsize.y = 6.0; mapsize.z = 0.0;
    LoadPathMap(center, size, "Maps\\Level.map", mapsize);
    WriteLog("level: map loaded");
}
export ON_CREATE;
)";

class PathBindingsTest : public ScriptTest {
protected:
    // Bindings are registered after the base fixture's set-up. The current folder becomes the test
    // folder because map files are named relative to it. The path cache is cleared at each folder
    // change so no lookup from the other folder is reused.
    void SetUp() override
    {
        ScriptTest::SetUp();
        RegisterPathScriptBindings();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        ClearHostPathCache();
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        ClearHostPathCache();
        ScriptTest::TearDown();
    }
    std::filesystem::path previous;
};

} // namespace

TEST_F(PathBindingsTest, LoadPathMapIsRegisteredWithTheDeclaredArguments)
{
    REQUIRE_SCRIPT_COMPILER();
    scScript* image = scCompile_Text("#include duravo\nvoid f() { vec3_t v; LoadPathMap(v, v, \"x\", v); }\n");
    ASSERT_NE(image, nullptr) << g_scErrorMsg;
    bool seen = false;
    for (const scImportEntry& e : image->imports) {
        if (e.name != "LoadPathMap")
            continue;
        seen = true;
        uint32_t word = 0;
        ASSERT_TRUE(scFind_External_Symbol("LoadPathMap", &word));
        const scHostFunction* fn = scFind_Host_Function(word);
        ASSERT_NE(fn, nullptr);
        // The compiled call's argument size in bytes must match the registered host function's
        // word count, and both come to 40 bytes.
        EXPECT_EQ(e.second, fn->words * 4);
        EXPECT_EQ(e.second, 40u);
    }
    scFree_Script(image);
    EXPECT_TRUE(seen);
}

TEST_F(PathBindingsTest, ALevelScriptLoadsTheArenaGrid)
{
    REQUIRE_SCRIPT_COMPILER();
    std::filesystem::create_directories(folder / "maps");
    // No level.map_pre exists, so the load computes the clearance map and writes it at 8 bytes per
    // cell, 8 x 48 = 384 bytes.
    std::ofstream(folder / "maps" / "level.map", std::ios::binary) << std::string(48, '\1');
    std::ofstream(folder / "maps" / "level.map_v", std::ios::binary) << std::string(48, '\x40');
    Write("level.scv", kLevelScript);
    LogCapture log;
    ScriptObject("level", "level.scv");
    for (int i = 0; i < 3; ++i)
        Frame(40);
    const std::string text = log.Text();
    ASSERT_NE(text.find("level: map loaded"), std::string::npos) << text;
    const size_t map = text.find("PF: MAP...!");
    const size_t loaded = text.find("PF: MAP LOADED!");
    const size_t wrote = text.find("PF: PRE_MAP WROTE!");
    const size_t vmap = text.find("PF: V_MAP LOADED!");
    // The log order is: MAP opened and read, then PRE_MAP computed and written, then V_MAP read.
    EXPECT_LT(map, loaded) << text;
    EXPECT_LT(loaded, wrote) << text;
    EXPECT_LT(wrote, vmap) << text;
    EXPECT_NE(vmap, std::string::npos) << text;
    EXPECT_EQ(std::filesystem::file_size(folder / "maps" / "Level.map_pre"), 8u * 48u);

    const CZPathGrid& grid = ArenaPathGrid();
    EXPECT_EQ(grid.Width(), 8);
    EXPECT_EQ(grid.Height(), 6);
    EXPECT_EQ(grid.Origin().x, 20.0f);
    EXPECT_EQ(grid.Origin().y, -110.0f);
    EXPECT_EQ(grid.Extent().x, 160.0f);
    // The 256 agents come from the agent flag, and cell 0's vmap is the V_MAP byte 0x40.
    EXPECT_EQ(grid.AgentCount(), 256);
    EXPECT_EQ(grid.Cells()[0].vmap, 0x40);
}
