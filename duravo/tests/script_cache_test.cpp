// The script cache: keys, shared entries, reference counts, slot reuse and
// the loading and compiling of ".scv" files through the file system.

#include "duravo/tests/script_test_fixture.h"

#include "core/cp1251.h"

#include <cstring>
#include <filesystem>

using namespace script_test;

TEST_F(ScriptTest, NamesOfOneKeyShareAnEntryAndTheFileIsReadOnce)
{
    REQUIRE_SCRIPT_COMPILER();
    std::filesystem::create_directories(folder / "a" / "b");
    std::ofstream(folder / "a" / "b" / "Door.scv") << "int x;\n";
    const int32_t first = g_ScriptCache.Acquire("a\\b\\Door.scv", -1);
    ASSERT_GE(first, 0);
    // The file may go: the second name finds the entry by its key.
    std::filesystem::remove(folder / "a" / "b" / "Door.scv");
    EXPECT_EQ(g_ScriptCache.Acquire("DOOR.SCV", -1), first);
    CZScriptResource* e = g_ScriptCache.GetEntry(first);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "door");
    EXPECT_EQ(e->refcount, 2);
    EXPECT_EQ(e->age, -1);

    // Released more often than acquired: never below 0, and the compiled
    // script stays.
    for (int i = 0; i < 4; ++i)
        g_ScriptCache.Release(first);
    EXPECT_EQ(e->refcount, 0);
    EXPECT_NE(e->script, nullptr);
    EXPECT_EQ(g_ScriptCache.Acquire("door.scv", -1), first);
    EXPECT_EQ(e->refcount, 1);

    // Bad indices are ignored.
    g_ScriptCache.Release(-1);
    g_ScriptCache.Release(g_ScriptCache.Count());
    EXPECT_EQ(g_ScriptCache.GetEntry(-1), nullptr);
    EXPECT_EQ(g_ScriptCache.GetEntry(g_ScriptCache.Count()), nullptr);
}

TEST_F(ScriptTest, TheProgramsEndEmptiesTheCache)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("door.scv", "int x;\n");
    Write("gate.scv", "int y;\n");
    const int32_t door = g_ScriptCache.Acquire("door.scv", -1);
    ASSERT_GE(g_ScriptCache.Acquire("gate.scv", -1), 0);
    g_ScriptCache.Release(door); // one without users, one with
    ASSERT_GT(g_ScriptCache.Count(), 0);

    // The program's scene goes at its end: every compiled script goes with
    // it, so that a leak check at exit finds the cache empty.
    CZScene* const fixtureScene = g_Scene;
    const CZConsoleSceneHooks hooks = g_Console.scene;
    g_Scene = new CZScene;
    DestructScene();
    EXPECT_EQ(g_Scene, nullptr);
    EXPECT_EQ(g_ScriptCache.Count(), 0);
    EXPECT_EQ(g_ScriptCache.GetEntry(0), nullptr);
    g_Scene = fixtureScene;
    g_Console.scene = hooks;
}

TEST_F(ScriptTest, SlotsAreChosenAndReusedInTheirOrder)
{
    REQUIRE_SCRIPT_COMPILER();
    for (const char* n : {"a", "b", "c", "d", "e", "f"})
        Write(std::string(n) + ".scv", "int x;\n");
    EXPECT_EQ(g_ScriptCache.Count(), 0);
    // The first script grows the empty cache by 5 and takes entry 0.
    EXPECT_EQ(g_ScriptCache.Acquire("a.scv", -1), 0);
    EXPECT_EQ(g_ScriptCache.Count(), 5);
    // Then the last free entry of 1..3 each time.
    EXPECT_EQ(g_ScriptCache.Acquire("b.scv", -1), 3);
    EXPECT_EQ(g_ScriptCache.Acquire("c.scv", -1), 2);
    EXPECT_EQ(g_ScriptCache.Acquire("d.scv", -1), 1);
    // Entry 2 released while entry 1 is in use: the next script takes entry
    // 2 although entry 4 is free (the last entry is never examined).
    g_ScriptCache.Release(2);
    EXPECT_EQ(g_ScriptCache.Acquire("e.scv", -1), 2);
    EXPECT_STREQ(g_ScriptCache.GetEntry(2)->name, "e");
    EXPECT_EQ(g_ScriptCache.Count(), 5);
    // Nothing reusable among 1..3: the cache grows and the slot is the old
    // count.
    EXPECT_EQ(g_ScriptCache.Acquire("f.scv", -1), 5);
    EXPECT_EQ(g_ScriptCache.Count(), 10);
    // The replaced script "c" is compiled again when asked for.
    const int32_t again = g_ScriptCache.Acquire("c.scv", -1);
    EXPECT_GE(again, 0);
    EXPECT_STREQ(g_ScriptCache.GetEntry(again)->name, "c");
}

TEST_F(ScriptTest, OldEntriesAreNeverReused)
{
    REQUIRE_SCRIPT_COMPILER();
    for (const char* n : {"a", "b", "c"})
        Write(std::string(n) + ".scv", "int x;\n");
    EXPECT_EQ(g_ScriptCache.Acquire("a.scv", -1), 0);
    EXPECT_EQ(g_ScriptCache.Acquire("b.scv", 1000), 3);
    g_ScriptCache.Release(3);
    // Entry 3 has no users but its age keeps it; 2 is the last free one.
    EXPECT_EQ(g_ScriptCache.Acquire("c.scv", -1), 2);
    EXPECT_STREQ(g_ScriptCache.GetEntry(3)->name, "b");
}

TEST_F(ScriptTest, SyntaxErrorsAreLoggedAndCompiledAgainNextTime)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("broken.scv", "int x;\nint y y;\n");
    LogCapture log;
    EXPECT_EQ(g_ScriptCache.Acquire("broken.scv", -1), -1);
    std::string text = log.Text();
    // The compiler's message, a line break, "> " and the source line.
    EXPECT_NE(text.find("Error :Parse error at y\n> int y y;\n"), std::string::npos) << text;
    for (int32_t i = 0; i < g_ScriptCache.Count(); ++i)
        EXPECT_STREQ(g_ScriptCache.GetEntry(i)->name, "");

    LogCapture again;
    EXPECT_EQ(g_ScriptCache.Acquire("broken.scv", -1), -1);
    text = again.Text();
    EXPECT_EQ(LogCapture::Count(text, "> int y y;"), 1u) << text;
    // The failed slot is taken again.
    EXPECT_EQ(g_ScriptCache.Count(), 5);
}

TEST_F(ScriptTest, MissingEmptyAndOverlongNames)
{
    Write("empty.scv", "");
    LogCapture log;
    EXPECT_EQ(g_ScriptCache.Acquire("nothere.scv", -1), -1);
    EXPECT_EQ(g_ScriptCache.Acquire("empty.scv", -1), -1);
    std::string text = log.Text();
    // Missing or empty files are reported by the controller factory, not here.
    EXPECT_EQ(text.find("nothere"), std::string::npos) << text;
    EXPECT_EQ(text.find("empty"), std::string::npos) << text;

    LogCapture refused;
    EXPECT_EQ(g_ScriptCache.Acquire((std::string(40, 'x') + ".scv").c_str(), -1), -1);
    EXPECT_EQ(g_ScriptCache.Acquire(nullptr, -1), -1);
    EXPECT_NE(refused.Text().find("Script name refused"), std::string::npos);

    g_ScriptCache.Resize(3);
    EXPECT_EQ(g_ScriptCache.Count(), 3);
    g_ScriptCache.Clear();
    EXPECT_EQ(g_ScriptCache.Count(), 0);
}
