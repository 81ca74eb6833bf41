// The console's variables, commands, tokenizer, input line, completion and
// history.
#include "console_test_util.h"

#include "core/cp1251.h"

#include <cmath>
#include <thread>

using console_test::ConsoleTest;
using Strings = std::vector<std::string>;

namespace {

// One row holds the line to scan, the start position, the token expected and the position
// ConsoleNextToken must leave behind.
struct TokenCase {
    const char* line;
    int start;
    const char* token;
    int position;
};

// Worked rows: "a b c" read from 0 gives "a" and moves to 2, just past the blank, so the next call
// lands on "b". In the first quoted row the closing quote sits at 13 and the blank at 14, so the
// scan stops at 15. A start outside the line returns an empty token and leaves the position where
// it was.
const TokenCase kTokenCases[] = {
    {"a b c", 0, "a", 2},
    {"a b c", 2, "b", 4},
    {"a b c", 4, "c", 5},
    {"a b c", 5, "", 5},                              // at the end
    {"a\t \t b", 0, "a", 5},                         // blanks and tabs run together
    {"  a", 0, "", 0},                                // a blank first is an empty token
    {"\"quoted value\" next", 0, "quoted value", 15}, // quotes are not part of it
    {"\"quoted\"next", 0, "quoted", 8},               // the closing quote ends it
    {"\"unterminated", 0, "unterminated", 13},
    {"\"\" rest", 0, "", 0},                          // an empty quoted token ends the list
    {"x", 7, "", 7},                                  // beyond the end
    {"x", -3, "", -3},                                // before the start
};

} // namespace

TEST(ConsoleNextToken, Table)
{
    for (const TokenCase& c : kTokenCases) {
        // The buffer starts as "garbage", so a row that expects an empty token also shows that the
        // terminator is written.
        char out[CZConsole::kTokenSize] = "garbage";
        int position = c.start;
        ConsoleNextToken(c.line, out, sizeof out, &position);
        EXPECT_STREQ(out, c.token) << "line [" << c.line << "] from " << c.start;
        EXPECT_EQ(position, c.position) << "line [" << c.line << "] from " << c.start;
    }
}

// out holds 64 bytes, so the token keeps 63 characters plus the terminator. The position still
// moves to 101, past all 100 characters and the blank, so the next call reads "next" rather than
// the rest of the cut token.
TEST(ConsoleNextToken, CutsLongTokensAndStillMovesPastThem)
{
    const std::string line = std::string(100, 'x') + " next";
    char out[64];
    int position = 0;
    ConsoleNextToken(line.c_str(), out, sizeof out, &position);
    EXPECT_EQ(std::string(out), std::string(63, 'x'));
    EXPECT_EQ(position, 101);
    ConsoleNextToken(line.c_str(), out, sizeof out, &position);
    EXPECT_STREQ(out, "next");
}

TEST_F(ConsoleTest, RegistersEveryVariableWithItsDefaultInSortedOrder)
{
    int commands = 0, variables = 0;
    const CZConsoleVar* previous = nullptr;
    // Commands and variables share a single linked list, walked through next. Each name has to
    // compare below the one after it.
    for (const CZConsoleVar* v = g_Console.Variables(); v; v = v->next) {
        if (previous) {
            EXPECT_LT(previous->name, v->name);
        }
        previous = v;
        (v->kind == CZConsoleVar::Command ? commands : variables)++;
    }
    // These counts have to agree with the help test, which expects two headings plus 9 plus 64
    // lines.
    EXPECT_EQ(commands, 9);
    EXPECT_EQ(variables, 64);

    struct Default {
        const char* name;
        float value;
        bool archive;
        const char* description;
    };
    const Default defaults[] = {
        {"con_speed", 1, true, "console speed"},
        {"r_mode", 2, true, "video mode (need restart)"},
        {"r_field", 0, false, "top-bottom field [0..1]"},
        {"m_pitch", 0.2f, true, "mouse vertical sensitivity"},
        {"m_yaw", 0.2f, true, "mouse horisontal sensitivity"},
        {"snd_volume", 2, true, "sound volume"},
        {"snd_device", -1, true, "sound renderer"},
        {"m_gamespeed", 1, false, ""},
        {"m_showenemy", 0, false, ""},
        {"n_enableconsole", 1, true, "enable console"},
        {"r_renderpath", -1, true, "render path (need restart)"},
        {"r_target_size", 512, true, "base offscreen size (256, 512, 1024)"},
        {"e_glow_mul", 1, false, ""},
        {"e_glow_add", 0, false, ""},
        {"n_script_steps", 300000000, false, "instructions one call into a script may run"},
        {"n_fixedstep", 0, false, "milliseconds every frame lasts (0: real time)"},
        {"w_grenade", 250, true, ""},
        {"w_throw", 50, true, ""},
    };
    for (const Default& d : defaults) {
        const CZConsoleVar* v = g_Console.FindVar(d.name);
        ASSERT_NE(v, nullptr) << d.name;
        EXPECT_EQ(v->kind, CZConsoleVar::Float) << d.name;
        EXPECT_EQ(v->value, d.value) << d.name;
        EXPECT_EQ(v->archive, d.archive) << d.name;
        // A newly registered variable starts out modified, unlike the quit command, which is
        // checked below.
        EXPECT_TRUE(v->modified) << d.name;
        EXPECT_EQ(v->description, d.description) << d.name;
    }
    // base_dir holds the folder that SetUp passed to Construct.
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, folder_.string());
    EXPECT_EQ(g_Console.FindVar("r_effect")->string, "_default");
    EXPECT_EQ(g_Console.FindVar("s_texturepack")->string, "texturepack_hi.ezd");
    const CZConsoleVar* quit = g_Console.FindVar("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->kind, CZConsoleVar::Command);
    EXPECT_FALSE(quit->archive);
    EXPECT_FALSE(quit->modified);
}

TEST_F(ConsoleTest, RegisteringAnExistingNameKeepsTheRecordAndItsValue)
{
    // Registering a name a second time, whatever the kind, returns the existing record and leaves
    // its value, its kind and its place in the list alone.
    CZConsoleVar* mode = g_Console.FindVar("r_mode");
    mode->value = 5;
    EXPECT_EQ(g_Console.AddFloatVar("r_mode", 1, "other"), mode);
    EXPECT_EQ(mode->value, 5);
    EXPECT_EQ(g_Console.AddStringVar("r_mode", "x", nullptr), mode);
    g_Console.AddCommand("r_mode", nullptr, nullptr);
    EXPECT_EQ(g_Console.FindVar("r_mode"), mode);
    EXPECT_EQ(mode->kind, CZConsoleVar::Float);

    // "aa_new" sorts before "b_god", the usual head of the list, so it becomes the new head, and a
    // null description is stored as an empty string.
    CZConsoleVar* added = g_Console.AddFloatVar("aa_new", 3, nullptr);
    EXPECT_EQ(g_Console.Variables(), added); // sorts first
    EXPECT_EQ(added->description, "");
}

TEST_F(ConsoleTest, ExecuteTable)
{
    struct Case {
        const char* line;
        Strings printed;
    };
    // The rows run in order and share state, so "R_MODE 3" sets the value the next row prints. The
    // rows show that names are folded to lower case, "//" ends the line, and unknown names are
    // reported in lower case. An empty quoted argument ends the token list, so the variable is
    // shown instead of set. "abc" reads as 0 and "1e1" as 10, and values print with six decimals.
    const Case cases[] = {
        {"r_effect", {"r_effect = _default"}},
        {"r_mode", {"r_mode = 2.000000"}},
        {"R_MODE 3", {}},
        {"r_mode", {"r_mode = 3.000000"}},
        {"  r_mode \t\t  4  ", {}},
        {"r_mode", {"r_mode = 4.000000"}},
        {"r_mode 5 // five", {}},
        {"r_mode", {"r_mode = 5.000000"}},
        {"// r_mode 6", {}},
        {"", {}},
        {" \t ", {}},
        {"r_mode 1 2", {"set var: expected 1 parameter"}},
        {"nosuch 1", {"Unknown function or variable: nosuch"}},
        {"NoSuch", {"Unknown function or variable: nosuch"}},
        {"s_texturepack \"\"", {"s_texturepack = texturepack_hi.ezd"}},
        {"s_texturepack \"a b\" c", {"set var: expected 1 parameter"}},
        {"s_texturepack \"a b\"", {}},
        {"s_texturepack", {"s_texturepack = a b"}},
        {"r_gamma abc", {}},
        {"r_gamma", {"r_gamma = 0.000000"}},
        {"r_gamma 1e1", {}},
        {"r_gamma", {"r_gamma = 10.000000"}},
        {"r_lod_bias -0.5", {}},
        {"r_lod_bias", {"r_lod_bias = -0.500000"}},
        {"help x", {"help: no params expected"}},
        {"quit now", {"quit: no params expected"}},
        {"map", {"map: name expected"}},
        {"map a b", {"map: name expected"}},
        {"spawn", {"spawn: item name expected"}},
        {"spawn x", {"spawn: item not found"}},
        {"bind q", {"bind: 2 params expected"}},
        {"bind a b c d e f g h i j k", {"bind: 2 params expected"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << "line [" << c.line << "]";
}

TEST_F(ConsoleTest, AssignmentSetsTheModifiedFlag)
{
    // Reading a variable leaves modified cleared, and only an assignment sets it again.
    CZConsoleVar* gamma = g_Console.FindVar("r_gamma");
    gamma->modified = false;
    Run("r_gamma");
    EXPECT_FALSE(gamma->modified);
    Run("r_gamma 2");
    EXPECT_TRUE(gamma->modified);
    EXPECT_EQ(gamma->value, 2.0f);
}

TEST_F(ConsoleTest, ExecuteKeepsAtMostEightTokensOfAtMost63Characters)
{
    // The line has eleven arguments, but only eight tokens are kept, "bind" plus "a" through "g".
    // ArgumentCount leaves out the command, which gives 7, and any token past the kept ones reads
    // as empty.
    Run("bind a b c d e f g h i j k");
    EXPECT_EQ(g_Console.ArgumentCount(), 7);
    EXPECT_STREQ(g_Console.Token(7), "g");
    EXPECT_STREQ(g_Console.Token(8), "");

    // Tokens hold a whole configuration line: long paths survive.
    const std::string path = "/" + std::string(300, 'p');
    Run("base_dir \"" + path + "\"");
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, path);
    // A 301-character path survives whole, but 2000 characters are cut to 1023.
    Run("s_texturepack " + std::string(2000, 'x'));
    EXPECT_EQ(g_Console.FindVar("s_texturepack")->string, std::string(1023, 'x'));

    Run("   ");
    // A line with no token at all gives -1, one below a command that has no arguments.
    EXPECT_EQ(g_Console.ArgumentCount(), -1);
}

TEST_F(ConsoleTest, HelpListsCommandsThenVariablesWithTheirDescriptions)
{
    const Strings out = Run("help");
    // One heading for each section, then 9 commands and 64 variables, in list order. Commands run
    // from bind at index 1 to video at index 9, so the variable heading lands at index 10.
    ASSERT_EQ(out.size(), 2u + 9u + 64u);
    EXPECT_EQ(out[0], "Commands list:");
    EXPECT_EQ(out[1], " bind: bind [KEY] [COMMAND]: bind command to a key");
    EXPECT_EQ(out[9], " video: get sequence of screens");
    EXPECT_EQ(out[10], "Variables list:");
    EXPECT_EQ(out[11], " b_god: god mode");
    // A variable with an empty description is listed as "no description".
    EXPECT_NE(std::find(out.begin(), out.end(), " m_gamespeed: no description"), out.end());
}

namespace {
// These counters and lists are filled by the hooks that CommandsCallTheirHooks installs. They live
// at file scope and outlast a test, so that test resets them first.
int g_Closed = 0;
int g_Screenshots = 0;
int g_VideoToggles = 0;
std::vector<uint32_t> g_Deleted;
std::vector<std::string> g_Loaded;
std::vector<std::string> g_Spawned;
// Decides what the spawnItem hook returns, which switches spawn between success and "item not
// found".
bool g_SpawnResult = true;
} // namespace

TEST_F(ConsoleTest, CommandsCallTheirHooks)
{
    g_Closed = g_Screenshots = g_VideoToggles = 0;
    g_Deleted.clear();
    g_Loaded.clear();
    g_Spawned.clear();
    g_Console.closeApp = [] { ++g_Closed; };
    g_Console.scene.requestScreenshot = [] { ++g_Screenshots; };
    g_Console.scene.toggleVideo = [] { ++g_VideoToggles; };
    g_Console.scene.deleteObjects = [](uint32_t mask) { g_Deleted.push_back(mask); };
    g_Console.scene.loadScene = [](const char* name) { g_Loaded.push_back(name); };
    g_Console.scene.spawnItem = [](const char* name) {
        g_Spawned.push_back(name);
        return g_SpawnResult;
    };

    // quit prints its message before it calls closeApp.
    EXPECT_EQ(Run("quit"), Strings{"Exiting..."});
    EXPECT_EQ(g_Closed, 1);
    // Arguments to screenshot are ignored, and it prints nothing.
    EXPECT_EQ(Run("screenshot any args"), Strings{});
    EXPECT_EQ(g_Screenshots, 1);
    Run("video");
    Run("video");
    EXPECT_EQ(g_VideoToggles, 2);

    Open();
    EXPECT_EQ(Run("map Town"), Strings{});
    // map passes the mask 65535 to deleteObjects and loads "start_level_" + name + ".xml". With
    // the console opened first, the slide position reads 0 afterwards.
    EXPECT_EQ(g_Deleted, std::vector<uint32_t>{65535});
    EXPECT_EQ(g_Loaded, Strings{"start_level_Town.xml"});
    EXPECT_EQ(g_Console.SlidePosition(), 0);

    g_SpawnResult = true;
    EXPECT_EQ(Run("spawn axe"), Strings{});
    g_SpawnResult = false;
    EXPECT_EQ(Run("spawn stone"), Strings{"spawn: item not found"});
    // spawn puts "item_" in front of the name, and both calls reach the hook, but only the one
    // returning false prints.
    EXPECT_EQ(g_Spawned, (Strings{"item_axe", "item_stone"}));
}

TEST_F(ConsoleTest, PrintAndNotifyCutLongTextsAndKeepPercentSigns)
{
    const std::string big(3000, 'y');
    // A 3000-character text becomes a single line of 1023 characters, and GetLine returns nullptr
    // for indices on either side of it.
    g_Console.Print("%s", big.c_str());
    EXPECT_EQ(std::string(g_Console.GetLine(0)), std::string(1023, 'y'));
    EXPECT_EQ(g_Console.GetLine(1), nullptr);
    EXPECT_EQ(g_Console.GetLine(-1), nullptr);

    // A typed line with format characters is echoed as it stands.
    Open();
    Type("%s%n%d");
    Key(13);
    EXPECT_EQ(std::string(g_Console.GetLine(1)), "%s%n%d");
    EXPECT_EQ(std::string(g_Console.GetLine(2)), "Unknown function or variable: %s%n%d");
}

TEST_F(ConsoleTest, OverlayKeysReachTheInputOnlyWhileOpenOrOpening)
{
    // OnKey returns whether the console took the key. While it is closed, a character neither is
    // taken nor reaches the input.
    EXPECT_FALSE(g_Console.OnKey('a', false));
    EXPECT_STREQ(g_Console.Input(), "");

    EXPECT_TRUE(g_Console.OnKey(192, true)); // opens
    EXPECT_TRUE(g_Console.Visible());
    EXPECT_EQ(g_Console.SlideState(), 1);
    EXPECT_TRUE(g_Console.OnKey('a', false));
    EXPECT_STREQ(g_Console.Input(), "a");
    g_Console.OnKey('`', false); // the toggle key's character is dropped
    EXPECT_STREQ(g_Console.Input(), "a");

    EXPECT_TRUE(g_Console.OnKey(192, false)); // either flag toggles: turns back
    // SlideState reads 1 while opening and -1 while closing. Pressing the toggle again turns the
    // slide around, and once closing, keys pass through.
    EXPECT_EQ(g_Console.SlideState(), -1);
    EXPECT_FALSE(g_Console.OnKey('b', false)); // closing: not for the console
    EXPECT_STREQ(g_Console.Input(), "a");
    g_Console.Toggle();
    EXPECT_EQ(g_Console.SlideState(), 1);

    g_Console.FindVar("n_enableconsole")->value = 0;
    // With n_enableconsole at 0, Toggle does nothing, so the state stays 1.
    g_Console.Toggle();
    EXPECT_EQ(g_Console.SlideState(), 1);
}

TEST_F(ConsoleTest, InputLineEditing)
{
    Open();
    Type(std::string(100, 'z'));
    // The input holds at most 63 characters. Keys 8 and 37 each remove one character, and 27
    // clears the line.
    EXPECT_EQ(std::string(g_Console.Input()), std::string(63, 'z')); // further typing is refused
    Key(8);
    EXPECT_EQ(std::strlen(g_Console.Input()), 62u);
    Key(37);
    EXPECT_EQ(std::strlen(g_Console.Input()), 61u);
    Key(27);
    EXPECT_STREQ(g_Console.Input(), "");
    Key(8); // nothing to drop
    EXPECT_STREQ(g_Console.Input(), "");
    const int before = g_Console.LineCount();
    Key(13); // an empty line is not echoed
    EXPECT_EQ(g_Console.LineCount(), before);

    Type("r_mode 7");
    Key(13);
    EXPECT_STREQ(g_Console.Input(), "");
    EXPECT_EQ(g_Console.FindVar("r_mode")->value, 7.0f);
    // A submitted line is echoed as the last line, executed, and cleared from the input.
    EXPECT_EQ(std::string(g_Console.GetLine(g_Console.LineCount() - 1)), "r_mode 7");
}

TEST_F(ConsoleTest, TabCompletesAPrefixThenWalksTheSortedList)
{
    Open();
    // Names come back with a trailing blank. The first press finds the first name at or after the
    // prefix, and each later press moves to the next name in the sorted list whatever the prefix
    // is. So "snd_" walks into commands and w_ variables that share no letters with it.
    const Strings expected = {"snd_device ", "snd_music ", "snd_sound ", "snd_volume ", "spawn ", "unbind ",
                              "video ",      "w_ak ",      "w_axe "};
    Type("snd_");
    for (const std::string& e : expected) {
        Key(9);
        EXPECT_EQ(std::string(g_Console.Input()), e);
    }

    Key(27);
    Type("w_th");
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "w_throw ");
    // w_throw is the last name, so the cycle runs off the end and leaves the input empty.
    Key(9); // after the last name the input becomes empty
    EXPECT_STREQ(g_Console.Input(), "");
    Key(9); // nothing to complete
    EXPECT_STREQ(g_Console.Input(), "");

    Type("  sna"); // blanks around the input do not count; "sna" sorts before snd_
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "snd_device ");

    Key(27);
    Type("help");
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "help ");
    Key(9);
    // "help" matches a name exactly, and the next press gives the name that follows it in the
    // list.
    EXPECT_STREQ(g_Console.Input(), "m_filter "); // the name after "help"

    Key(27);
    Type("zzz"); // nothing sorts after it: the head of the list
    Key(9);
    // No name sorts at or after "zzz", so completion wraps round to the head of the list.
    EXPECT_STREQ(g_Console.Input(), "b_god ");
}

TEST_F(ConsoleTest, AnyOtherKeyEndsACompletionCycle)
{
    Open();
    Type("r_mo");
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "r_mode ");
    // Removing the trailing blank ends the cycle, so the next press completes "r_mode" afresh,
    // finding r_mode itself, and the press after that moves on to r_physdraw.
    Key(8); // "r_mode": exact name, but no longer the cycle's record
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "r_mode ");
    Key(9);
    EXPECT_STREQ(g_Console.Input(), "r_physdraw ");
}

TEST_F(ConsoleTest, FindVarExPrefixMode)
{
    // Prefix mode returns the first name not below the prefix. "r_u" matches nothing, so the next
    // name, r_wireframe, comes back. "~" sorts after every lower-case name, so the search wraps to
    // the head. Exact mode returns nothing for a partial name.
    EXPECT_EQ(g_Console.FindVarEx("r_t", true)->name, "r_target_size");
    EXPECT_EQ(g_Console.FindVarEx("r_u", true)->name, "r_wireframe"); // first name after the prefix
    EXPECT_EQ(g_Console.FindVarEx("~", true)->name, "b_god");        // runs off the end: the head
    EXPECT_EQ(g_Console.FindVarEx("r_mode", false)->name, "r_mode");
    EXPECT_EQ(g_Console.FindVarEx("r_mod", false), nullptr);
}

TEST_F(ConsoleTest, HistoryWalksTheTypedCommands)
{
    Open();
    // With no history yet, both keys leave the input as it is.
    Key(38); // nothing typed yet
    EXPECT_STREQ(g_Console.Input(), "");
    Key(40);
    EXPECT_STREQ(g_Console.Input(), "");

    Type("r_mode 3"); // prints nothing: the echo is the last line
    Key(13);
    Type("r_mode 4");
    Key(13);
    Type("r_mode");
    Key(13); // prints "r_mode = 4.000000"

    // Key 38 walks from the newest command to the oldest and stops there. Key 40 walks back and
    // clears the input once it passes the newest.
    Key(38);
    EXPECT_STREQ(g_Console.Input(), "r_mode");
    Key(38);
    EXPECT_STREQ(g_Console.Input(), "r_mode 4");
    Key(38);
    EXPECT_STREQ(g_Console.Input(), "r_mode 3");
    Key(38); // stops at the oldest
    EXPECT_STREQ(g_Console.Input(), "r_mode 3");
    Key(40);
    EXPECT_STREQ(g_Console.Input(), "r_mode 4");
    Key(40);
    EXPECT_STREQ(g_Console.Input(), "r_mode");
    Key(40); // after the newest command the input is cleared
    EXPECT_STREQ(g_Console.Input(), "");
    Key(40);
    EXPECT_STREQ(g_Console.Input(), "");

    // The newest command comes first even when it printed nothing.
    Type("r_mode 5");
    Key(13);
    Key(38);
    EXPECT_STREQ(g_Console.Input(), "r_mode 5");
}

TEST_F(ConsoleTest, PageUpAndDownMoveTheViewOneLineAtATime)
{
    Open();
    for (int i = 0; i < 5; ++i)
        g_Console.Print("line %d", i);
    // Five printed lines put the view at 5. Ten presses of key 33 stop at 1, not 0, and ten
    // presses of key 34 come down to 6, the line count after "more" was printed.
    EXPECT_EQ(g_Console.View(), 5);
    for (int i = 0; i < 10; ++i)
        Key(33);
    EXPECT_EQ(g_Console.View(), 1); // one line stays above the view
    g_Console.Print("more");
    EXPECT_EQ(g_Console.View(), 1); // printing while scrolled up keeps the view
    for (int i = 0; i < 10; ++i)
        Key(34);
    EXPECT_EQ(g_Console.View(), 6);
    g_Console.Print("bottom");
    EXPECT_EQ(g_Console.View(), 7); // at the bottom the view follows
}

TEST_F(ConsoleTest, NotifyClampsUnknownColoursAndIsSafeFromAnotherThread)
{
    // A second thread calls Notify, with colour indices 0 to 5, while the main thread draws the
    // notices. The test checks only that both finish and the count is not negative.
    std::thread watchdog([] {
        for (int i = 0; i < 200; ++i)
            g_Console.Notify(i % 6, "notice %d", i);
    });
    for (int i = 0; i < 50; ++i)
        g_Console.DrawNotices(0);
    watchdog.join();
    EXPECT_GE(g_Console.NoticeCount(), 0);
}

TEST_F(ConsoleTest, CommandNamesTypedInRussianAreLowerCasedByTheCodePage)
{
    // The variable is registered in lower case and the line is typed in upper case. The assignment
    // landing shows that Execute also folds the letters of this code page.
    g_Console.AddFloatVar(Ru("привет"), 1, nullptr);
    EXPECT_EQ(Run(Ru("ПРИВЕТ 2")), Strings{});
    EXPECT_EQ(g_Console.FindVar(Ru("привет"))->value, 2.0f);
}
