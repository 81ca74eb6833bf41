// Key names, actions, bindings and the bind commands.
#include "console_test_util.h"

using console_test::ConsoleTest;
using Strings = std::vector<std::string>;

TEST(KeyTables, NamesAreInAscendingCodeOrderAndActionsAsListed)
{
    // g_KeyNames must run in strictly ascending code order, which also rules out any code
    // appearing twice. It must start at ESCAPE and end at code 0xFF, and every action row needs a
    // name.
    for (int i = 0; i < kKeyNameCount; ++i) {
        ASSERT_NE(g_KeyNames[i].name, nullptr) << i;
        if (i > 0) {
            EXPECT_LT(g_KeyNames[i - 1].code, g_KeyNames[i].code) << g_KeyNames[i].name;
        }
    }
    EXPECT_STREQ(g_KeyNames[0].name, "ESCAPE");
    EXPECT_EQ(g_KeyNames[kKeyNameCount - 1].code, 0xFFu);
    EXPECT_STREQ(g_KeyNames[kKeyNameCount - 1].name, "CONTROLLER6");
    for (int i = 0; i < kKeyActionCount; ++i)
        ASSERT_NE(g_KeyActions[i].name, nullptr) << i;
    EXPECT_STREQ(g_KeyActions[24].name, "MENU");

    // GetKeyName returns null both for a code in range that has no row, such as 0x3A, and for
    // codes outside 0 to 255.
    EXPECT_STREQ(GetKeyName(0x29), "`");
    EXPECT_STREQ(GetKeyName(0x2B), "\\");
    EXPECT_STREQ(GetKeyName(0x60), "CONTROLLER_UP");
    EXPECT_EQ(GetKeyName(0x3A), nullptr);
    EXPECT_EQ(GetKeyName(-1), nullptr);
    EXPECT_EQ(GetKeyName(256), nullptr);

    // Name lookups ignore case, as "escape" and "MwHeelUp" show, and they return -1 for unknown
    // names and for null.
    EXPECT_EQ(KeyIndexByName("escape"), 0);
    EXPECT_EQ(KeyIndexByName("MwHeelUp"), KeyIndexByCode(0xF3));
    EXPECT_EQ(KeyIndexByName("NOPE"), -1);
    EXPECT_EQ(KeyIndexByName(nullptr), -1);
    // Several action rows can share a code, and ActionIndexByCode returns the first of them.
    EXPECT_EQ(ActionIndexByCode(14), 13); // HELP, the first row with code 14
    EXPECT_EQ(ActionIndexByName("menu"), 24);
    EXPECT_EQ(ActionIndexByCode(31), -1);
}

TEST_F(ConsoleTest, BindCommands)
{
    struct Case {
        const char* line;
        Strings printed;
    };
    // Each line is run through the console and what it prints is compared with the expected lines;
    // a valid bind prints nothing. Argument counts are checked before names, and unbind reports an
    // unknown key with the bind prefix.
    const Case cases[] = {
        {"bind q walk", {}},
        {"bind", {"bind: 2 params expected"}},
        {"bind q", {"bind: 2 params expected"}},
        {"bind nokey walk", {"bind: invalid key"}},
        {"bind q nothing", {"bind: invalid action"}},
        {"unbind", {"unbind: 1 param expected"}},
        {"unbind q w", {"unbind: 1 param expected"}},
        {"unbind nokey", {"bind: invalid key"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << c.line;
    // Only the first case binds anything, so after the loop q's slot holds the walk action.
    EXPECT_EQ(g_KeyBindings[0x10], ACTION_WALK);

    // Command, key and action names all match regardless of case.
    Run("BIND F Walk");
    EXPECT_EQ(g_KeyBindings[0x21], ACTION_WALK);
    // Bindings are kept per key, so giving a second key the same action leaves the first one
    // bound.
    EXPECT_EQ(g_KeyBindings[0x10], ACTION_WALK); // a second key keeps the first
    Run("bind q run");
    EXPECT_EQ(g_KeyBindings[0x10], ACTION_RUN); // replaces the key's action
    Run("unbind Q");
    // -1 marks a slot with no action.
    EXPECT_EQ(g_KeyBindings[0x10], -1);

    // The last controller button has a slot too.
    Run("bind controller6 pause");
    // 0xFF is the last index of g_KeyBindings, so the table must have 256 slots for this to hold.
    EXPECT_EQ(g_KeyBindings[0xFF], ACTION_PAUSE);
    Run("bind ` menu");
    EXPECT_EQ(g_KeyBindings[0x29], ACTION_MENU);
}

TEST_F(ConsoleTest, BindListPrintsKnownBindingsInKeyOrder)
{
    SetKeyBinding(0xFF, ACTION_PAUSE);
    SetKeyBinding(0x01, ACTION_MENU);
    SetKeyBinding(0x10, ACTION_QUICKSAVE); // an action without a name
    SetKeyBinding(0x3A, ACTION_RUN);       // a key without a name
    SetKeyBinding(0x1E, ACTION_CANCEL);
    // bindlist ignores its extra argument and prints, in ascending key code, only bindings whose
    // key and action both have names. The menu action on ESCAPE prints as HELP, the first action
    // row sharing its code, just as ActionIndexByCode found above.
    EXPECT_EQ(Run("bindlist whatever"), (Strings{"bind ESCAPE HELP", "bind A CANCEL", "bind CONTROLLER6 PAUSE"}));
}

TEST_F(ConsoleTest, KeyPressedLooksAtEveryKeyBoundToTheAction)
{
    // KeyPressed finds every key bound to the action in g_KeyBindings and reads its state in keys.
    // A held key that is unbound counts for nothing.
    EXPECT_FALSE(KeyPressed(ACTION_WALK));
    keys[0x21] = 0x80;
    EXPECT_FALSE(KeyPressed(ACTION_WALK)); // not bound yet

    SetKeyBinding(0x21, ACTION_WALK);
    SetKeyBinding(0xF3, ACTION_WALK);
    EXPECT_TRUE(KeyPressed(ACTION_WALK));
    // With the second argument true, prevkeys matters too. With nothing set there the answer is
    // false even though a bound key is down.
    EXPECT_FALSE(KeyPressed(ACTION_WALK, true));
    keys[0x21] = 0;
    // A state of 1 counts as down just as 0x80 does, and the second bound key alone is enough.
    keys[0xF3] = 1;
    EXPECT_TRUE(KeyPressed(ACTION_WALK));
    prevkeys[0x21] = 0x80;
    EXPECT_TRUE(KeyPressed(ACTION_WALK, true));

    // Unbound keys are never an action, whatever is asked.
    keys[0x05] = 0x80;
    // -1 is the value of an unbound slot, so asking for action -1 must not match the held, unbound
    // key 0x05.
    EXPECT_FALSE(KeyPressed(-1));
    EXPECT_FALSE(KeyPressed(-1, true));

    SetKeyBinding(0xFF, ACTION_PAUSE);
    keys[0xFF] = 1;
    EXPECT_TRUE(KeyPressed(ACTION_PAUSE));

    // SetKeyBinding ignores codes outside 0 to 255 instead of writing past the table, so the run
    // action stays unbound.
    SetKeyBinding(300, ACTION_RUN); // out of range: ignored
    SetKeyBinding(-1, ACTION_RUN);
    EXPECT_FALSE(KeyPressed(ACTION_RUN));
}

TEST_F(ConsoleTest, KeysTypedIntoTheOpenConsoleAreNoActions)
{
    SetKeyBinding(0x21, ACTION_WALK); // F
    SetKeyBinding(0xF0, ACTION_WALK); // the left mouse button
    keys[0x21] = 0x80;
    prevkeys[0x21] = 0x80;
    ASSERT_TRUE(KeyPressed(ACTION_WALK));
    g_Console.Toggle();
    ASSERT_TRUE(g_Console.Visible());
    // While the console is open to typing, a bound keyboard key counts for nothing, in either
    // mode, but a bound mouse button still acts.
    EXPECT_FALSE(KeyPressed(ACTION_WALK));
    EXPECT_FALSE(KeyPressed(ACTION_WALK, true));
    keys[0xF0] = 0x80; // the mouse still acts
    EXPECT_TRUE(KeyPressed(ACTION_WALK));
    keys[0xF0] = 0;
    EXPECT_FALSE(KeyPressed(ACTION_WALK));
    // The second Toggle leaves the console visible but sliding away. It takes no more text, so the
    // keyboard key acts again.
    g_Console.Toggle(); // sliding away: it takes no more text
    ASSERT_TRUE(g_Console.Visible());
    EXPECT_TRUE(KeyPressed(ACTION_WALK));
}

TEST_F(ConsoleTest, FindKeysByActionGivesTheTwoLowestKeys)
{
    int32_t a = 0, b = 0;
    // Both outputs are -1 when no key is found, and the second stays -1 when only one is. Keys are
    // taken in code order: after binding 0x39, 0xFF and 0x19, the two lowest, 0x19 and 0x39, are
    // reported.
    FindKeysByAction(ACTION_PAUSE, &a, &b);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    SetKeyBinding(0x39, ACTION_PAUSE);
    FindKeysByAction(ACTION_PAUSE, &a, &b);
    EXPECT_EQ(a, 0x39);
    EXPECT_EQ(b, -1);
    SetKeyBinding(0xFF, ACTION_PAUSE);
    SetKeyBinding(0x19, ACTION_PAUSE);
    FindKeysByAction(ACTION_PAUSE, &a, &b);
    EXPECT_EQ(a, 0x19);
    EXPECT_EQ(b, 0x39);
}

TEST_F(ConsoleTest, DefaultBindings)
{
    g_Console.SetDefaultBindings();
    const std::pair<int, int32_t> expected[] = {
        {0xF0, 0}, {0xF1, 5},  {0x1D, 1},  {0x1C, 9},  {0x01, 14}, {0x20, 7},  {0x11, 8},  {0x21, 2},
        {0x13, 3}, {0x2E, 4},  {0x19, 15}, {0x39, 15}, {0x1E, 11}, {0x1F, 12}, {0x10, 13}, {0x02, 21},
        {0x03, 22}, {0x04, 23}, {0x05, 24}, {0x06, 25}, {0x07, 26}, {0xB7, 30}, {0x3B, 33},
    };
    int bound = 0;
    for (int32_t b : g_KeyBindings)
        bound += b >= 0;
    // Counting every bound slot checks that no slot besides the listed pairs ends up bound.
    EXPECT_EQ(bound, int(std::size(expected)));
    for (const auto& [key, action] : expected)
        EXPECT_EQ(g_KeyBindings[key], action) << key;
    int32_t first = 0, second = 0;
    FindKeysByAction(ACTION_CANCEL, &first, &second);
    // No default binding uses the cancel action, so its first key comes back as -1.
    EXPECT_EQ(first, -1);
}
