// The shipped "qel.cfg" binds the game's default keys, and a key for
// CANCEL, which has no default: the arena opens its escape menu on CANCEL
// (Escape stays on HELP / MENU, the key of the global map's escape menu and
// of the arena's lesson).
#include "console_test_util.h"

#include "core/keys.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using console_test::ConsoleTest;
using console_test::WriteFile;

TEST_F(ConsoleTest, TheShippedConfigurationBindsTheDefaultKeysAndCancel)
{
    std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / "data" / "qel.cfg", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream text;
    text << in.rdbuf();
    WriteFile(folder_ / "qel.cfg", text.str());
    g_Console.LoadConfig();

    struct Binding {
        const char* key;
        const char* action;
    };
    const Binding expected[] = {
        {"MOUSE0", "ACTION"}, {"MOUSE1", "ALT_ACTION"}, {"LEFT_CTRL", "MULTIPLY_SELECTION"}, {"ENTER", "ACCEPT"},
        {"ESCAPE", "HELP"},   {"D", "FOLLOW"},          {"W", "POINT"},                      {"F", "WALK"},
        {"R", "RUN"},         {"C", "DOWN"},            {"P", "PAUSE"},                      {"SPACE", "PAUSE"},
        {"A", "SELECT_TARGET"}, {"S", "STOP"},          {"Q", "SWITCH_WEAPON"},              {"1", "MAGIC_1"},
        {"2", "MAGIC_2"},     {"3", "MAGIC_3"},         {"4", "MAGIC_4"},                    {"5", "MAGIC_5"},
        {"6", "MAGIC_6"},     {"PRINTSCR", "SCREENSHOT"}, {"F1", "RELOAD_HM"},               {"BACKSPACE", "CANCEL"},
    };
    for (const Binding& b : expected) {
        SCOPED_TRACE(b.key);
        const int32_t key = KeyIndexByName(b.key);
        const int32_t action = ActionIndexByName(b.action);
        ASSERT_GE(key, 0);
        ASSERT_GE(action, 0);
        EXPECT_EQ(g_KeyBindings[g_KeyNames[key].code], int32_t(g_KeyActions[action].code));
    }
    int32_t first = -1, second = -1;
    FindKeysByAction(29, &first, &second); // CANCEL
    EXPECT_EQ(first, 0x0E);                // BACKSPACE
    EXPECT_EQ(second, -1);
}
