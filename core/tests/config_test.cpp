// "qel.cfg": defaults, the exact text written, reading back, line ends and
// the atomic write.
#include "console_test_util.h"

#include "core/config_file.h"
#include "core/cp1251.h"

#include <cstdio>
#include <sys/stat.h>

using console_test::ConsoleTest;
using console_test::ReadFile;
using console_test::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// The program's own folder is written as "." (the copy of a game folder
// uses its own data).
std::string DefaultConfig()
{
    // The exact text SaveConfig writes with no qel.cfg present. Bindings come first. Then every
    // archived variable follows in byte order of its name ("b_god" before "base_dir",
    // "s_texturepack" before "snd_device"), numbers with four decimals and strings in quotes.
    return "bind ESCAPE HELP\n"
           "bind 1 MAGIC_1\n"
           "bind 2 MAGIC_2\n"
           "bind 3 MAGIC_3\n"
           "bind 4 MAGIC_4\n"
           "bind 5 MAGIC_5\n"
           "bind 6 MAGIC_6\n"
           "bind Q SWITCH_WEAPON\n"
           "bind W POINT\n"
           "bind R RUN\n"
           "bind P PAUSE\n"
           "bind ENTER ACCEPT\n"
           "bind LEFT_CTRL MULTIPLY_SELECTION\n"
           "bind A SELECT_TARGET\n"
           "bind S STOP\n"
           "bind D FOLLOW\n"
           "bind F WALK\n"
           "bind C DOWN\n"
           "bind SPACE PAUSE\n"
           "bind F1 RELOAD_HM\n"
           "bind PRINTSCR SCREENSHOT\n"
           "bind MOUSE0 ACTION\n"
           "bind MOUSE1 ALT_ACTION\n"
           "b_god 0.0000\n"
           "b_noclip 0.0000\n"
           "base_dir \".\"\n"
           "con_speed 1.0000\n"
           "m_filter 1.0000\n"
           "m_mouse_only 0.0000\n"
           "m_pitch 0.2000\n"
           "m_yaw 0.2000\n"
           "n_drawcounters 0.0000\n"
           "n_drawfps 0.0000\n"
           "n_drawsounds 0.0000\n"
           "n_enableconsole 1.0000\n"
           "n_ingame 0.0000\n"
           "p_player_speed 8.0000\n"
           "r_anisotropy 1.0000\n"
           "r_clear_bb 1.0000\n"
           "r_draw_sky 1.0000\n"
           "r_effect \"_default\"\n"
           "r_environment 1.0000\n"
           "r_flares 1.0000\n"
           "r_gamma 1.0000\n"
           "r_grass 1.0000\n"
           "r_lod_bias 0.0000\n"
           "r_mode 2.0000\n"
           "r_physdraw 0.0000\n"
           "r_redactor 1.0000\n"
           "r_renderpath -1.0000\n"
           "r_samples 0.0000\n"
           "r_scissor 1.0000\n"
           "r_shadows 1.0000\n"
           "r_target_size 512.0000\n"
           "r_texture_lod 0.0000\n"
           "r_trilinear 1.0000\n"
           "r_wireframe 0.0000\n"
           "s_refreshrate 100.0000\n"
           "s_showconfigonstartup 1.0000\n"
           "s_texturepack \"texturepack_hi.ezd\"\n"
           "snd_device -1.0000\n"
           "snd_music 0.8000\n"
           "snd_sound 0.8000\n"
           "snd_volume 2.0000\n"
           "w_ak 20.0000\n"
           "w_axe 35.0000\n"
           "w_brick 25.0000\n"
           "w_fists 20.0000\n"
           "w_grenade 250.0000\n"
           "w_groza 25.0000\n"
           "w_horn 20.0000\n"
           "w_katana 50.0000\n"
           "w_knife 25.0000\n"
           "w_makarov 20.0000\n"
           "w_minigun 30.0000\n"
           "w_saw 10.0000\n"
           "w_throw 50.0000\n";
}

// A copy of the whole binding table, so the bindings before and after a reload can be compared by
// value.
std::vector<int32_t> Bindings() { return std::vector<int32_t>(g_KeyBindings, g_KeyBindings + kKeyBindingCount); }

// Any entry whose name starts with "qel.cfg." counts, not only the game's temporary names. Any
// file a save leaves beside the settings therefore shows up, while "qel.cfg" itself does not.
std::vector<std::string> TempFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("qel.cfg.", 0) == 0)
            out.push_back(e.path().filename().string());
    return out;
}

} // namespace

// LoadConfig with no file gives the defaults, and saving them must give DefaultConfig exactly and
// leave no temporary behind.
TEST_F(ConsoleTest, MissingConfigGivesDefaultsWrittenByteForByte)
{
    g_Console.LoadConfig();
    ASSERT_TRUE(g_Console.SaveConfig());
    EXPECT_EQ(ReadFile(folder_ / "qel.cfg"), DefaultConfig());
    EXPECT_TRUE(TempFilesIn(folder_).empty());
    EXPECT_EQ(ConfigFilePath(), (folder_ / "qel.cfg").string());
}

TEST_F(ConsoleTest, DestructWritesTheConfiguration)
{
    // No LoadConfig ran here, so this is the only binding, and the written file begins with it,
    // key and action upper-cased.
    Run("bind q walk");
    Run("r_mode 4");
    g_Console.Destruct();
    const std::string text = ReadFile(folder_ / "qel.cfg");
    EXPECT_EQ(text.rfind("bind Q WALK\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nr_mode 4.0000\n"), std::string::npos);
    g_Console.Destruct(); // a second teardown does nothing
}

TEST_F(ConsoleTest, WrittenConfigReadsBackTheSame)
{
    g_Console.LoadConfig();
    Run("bind controller6 walk");
    Run("unbind space");
    Run("bind ` cancel");
    Run("r_gamma 1.23456");
    Run("snd_volume 0.25");
    Run("r_target_size 1024");
    Run("r_effect \"night vision\"");
    Run("s_texturepack textures_lo.ezd");
    // m_gamespeed is not archived, so it is missing from the file and comes back as 1 after the
    // reload.
    Run("m_gamespeed 3"); // not archived
    ASSERT_TRUE(g_Console.SaveConfig());
    const std::vector<int32_t> bindings = Bindings();
    const std::string written = ReadFile(folder_ / "qel.cfg");

    // The console is rebuilt so that values can only come from the file. The bindings are set to 7
    // first, so any entry the load fails to set differs from the saved table.
    g_Console.Destruct(false);
    for (int32_t& b : g_KeyBindings)
        b = 7;
    g_Console.Construct(folder_.string());
    g_Console.LoadConfig();
    EXPECT_EQ(Bindings(), bindings);
    EXPECT_EQ(g_Console.GetFloat("r_gamma"), 1.2346f); // four decimals
    EXPECT_EQ(g_Console.GetFloat("snd_volume"), 0.25f);
    EXPECT_EQ(g_Console.GetFloat("r_target_size"), 1024.0f);
    EXPECT_EQ(g_Console.GetFloat("m_gamespeed"), 1.0f);
    EXPECT_EQ(g_Console.FindVar("r_effect")->string, "night vision");
    EXPECT_EQ(g_Console.FindVar("s_texturepack")->string, "textures_lo.ezd");
    // The key names land at these table entries: controller6 at 0xFF and the unbound space at
    // 0x39.
    EXPECT_EQ(g_KeyBindings[0xFF], ACTION_WALK);
    EXPECT_EQ(g_KeyBindings[0x39], -1);
    EXPECT_EQ(Lines(), Strings{}); // every line was understood

    // A second save after the reload gives the same bytes, so writing and reading are stable over
    // a full cycle.
    ASSERT_TRUE(g_Console.SaveConfig());
    EXPECT_EQ(ReadFile(folder_ / "qel.cfg"), written);
}

TEST_F(ConsoleTest, ScriptOnlyActionsAreLostAndHelpIsNeverWrittenAsMenu)
{
    // QUICKSAVE and QUICKLOAD have no line in the file. ESCAPE bound to MENU is written as "bind
    // ESCAPE HELP", which starts the text.
    SetKeyBinding(0x10, ACTION_QUICKSAVE);
    SetKeyBinding(0x11, ACTION_QUICKLOAD);
    SetKeyBinding(0x01, ACTION_MENU);
    ASSERT_TRUE(g_Console.SaveConfig());
    const std::string text = ReadFile(folder_ / "qel.cfg");
    EXPECT_EQ(text.rfind("bind ESCAPE HELP\nb_god", 0), 0u) << text;
    EXPECT_EQ(text.find("MENU"), std::string::npos);
    g_Console.LoadConfig();
    // Reading back, the lost binding is empty, while the HELP line puts ACTION_MENU on ESCAPE
    // again.
    EXPECT_EQ(g_KeyBindings[0x10], -1);
    EXPECT_EQ(g_KeyBindings[0x01], ACTION_MENU);
}

TEST_F(ConsoleTest, ConfigLinesEndWithLfOrCrLfAndTheLastNeedsNoLineFeed)
{
    // These are three spellings of the same settings. The first has LF lines and no final line
    // feed, and the second has CRLF lines. The third has blank lines, a lone CR inside "bind q
    // walk", a whole-line comment and a comment after a value.
    const Strings variants = {
        "bind q walk\nr_mode 3\ns_texturepack \"x y\"",
        "bind q walk\r\nr_mode 3\r\ns_texturepack \"x y\"\r\n",
        "\r\n\nbind q\r walk\r\n  // comment\nr_mode 3 // three\n\ns_texturepack \"x y\"",
    };
    for (const std::string& text : variants) {
        WriteFile(folder_ / "qel.cfg", text);
        // The values are reset before each load, so the checks show the file set them.
        g_Console.FindVar("r_mode")->value = 0;
        g_Console.FindVar("s_texturepack")->string.clear();
        g_Console.LoadConfig();
        int bound = 0;
        for (int32_t b : g_KeyBindings)
            bound += b >= 0;
        EXPECT_EQ(bound, 1) << text; // a file present means no default bindings
        EXPECT_EQ(g_KeyBindings[0x10], ACTION_WALK) << text;
        EXPECT_EQ(g_Console.GetFloat("r_mode"), 3.0f) << text;
        EXPECT_EQ(g_Console.FindVar("s_texturepack")->string, "x y") << text;
    }
}

TEST_F(ConsoleTest, UnknownLinesAreReportedAndReadingGoesOn)
{
    // The unknown name is reported on the console and the next line still takes effect.
    WriteFile(folder_ / "qel.cfg", "frobnicate 1\nr_mode 6\n");
    g_Console.LoadConfig();
    EXPECT_EQ(Lines(), Strings{"Unknown function or variable: frobnicate"});
    EXPECT_EQ(g_Console.GetFloat("r_mode"), 6.0f);
}

TEST_F(ConsoleTest, OverlongConfigLinesAreCut)
{
    // The line is cut at 1023 characters. After the 14 characters of "s_texturepack ", 1009 of the
    // 5000 q's remain.
    const std::string line = "s_texturepack " + std::string(5000, 'q');
    // The 3000 spaces push "r_gamma 2" past the cut, so r_gamma keeps its value of 1.
    WriteFile(folder_ / "qel.cfg", line + "\nr_mode 5\n" + std::string(3000, ' ') + "r_gamma 2\n");
    g_Console.LoadConfig();
    EXPECT_EQ(g_Console.FindVar("s_texturepack")->string, std::string(1023 - 14, 'q'));
    EXPECT_EQ(g_Console.GetFloat("r_mode"), 5.0f);
    EXPECT_EQ(g_Console.GetFloat("r_gamma"), 1.0f); // the assignment was past the cut

    // Text made only of NULs, and a null pointer with length zero, must be taken without harm.
    std::string bytes(10, '\0');
    g_Console.ExecuteConfigText(bytes.data(), bytes.size()); // NULs end nothing badly
    g_Console.ExecuteConfigText(nullptr, 0);
}

// The file is read to its end: a line of over a mebibyte is cut like any
// long line, and the lines after it still count.
TEST_F(ConsoleTest, LinesAfterAHugeLineAreRead)
{
    const auto data = folder_ / "game data";
    std::filesystem::create_directories(data);
    // The first base_dir value is a mebibyte of x's and is cut like any long line. The second
    // names a real folder and must still be read, as must r_mode after it.
    WriteFile(folder_ / "qel.cfg", "base_dir \"" + std::string(size_t(1) << 20, 'x') + "\"\nbase_dir \"" +
                                       data.string() + "\"\nr_mode 5\n");
    g_Console.LoadConfig();
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, data.string());
    EXPECT_EQ(std::filesystem::current_path(), data);
    EXPECT_EQ(g_Console.GetFloat("r_mode"), 5.0f);
    // Neither the cut value nor the real one may produce an "is not a folder" note.
    for (const std::string& note : TakeConfigNotes())
        EXPECT_EQ(note.find("is not a folder"), std::string::npos) << note;
}

TEST_F(ConsoleTest, StringValuesAreWrittenSoThatTheyReadBackAsOneValue)
{
    // The quote, LF and CR are dropped when the value is written, so it cannot close its quotes or
    // end its line early. The "bind q walk" inside it therefore stays part of the string.
    g_Console.FindVar("r_effect")->string = "a\"b\nbind q walk\rc";
    ASSERT_TRUE(g_Console.SaveConfig());
    const std::string text = ReadFile(folder_ / "qel.cfg");
    EXPECT_NE(text.find("\nr_effect \"abbind q walkc\"\n"), std::string::npos) << text;
    g_Console.LoadConfig();
    EXPECT_EQ(g_Console.FindVar("r_effect")->string, "abbind q walkc");
    // No binding came from the embedded text.
    EXPECT_EQ(g_KeyBindings[0x10], -1);
}

TEST_F(ConsoleTest, LoadConfigMovesIntoTheBaseFolderAndRegistersIt)
{
    const auto base = folder_ / "game data";
    std::filesystem::create_directories(base);
    WriteFile(folder_ / "qel.cfg", "base_dir \"" + base.string() + "\"\n");
    // Reading base_dir moves the process into that folder. It also registers exactly one PATH
    // source: the folder lower-cased by Lower1251 with a trailing backslash.
    g_Console.LoadConfig();
    EXPECT_EQ(std::filesystem::current_path(), base);
    ASSERT_EQ(rcList.size(), 1u);
    EXPECT_EQ(rcList[0].kind, CZFileSource::PATH);
    EXPECT_EQ(rcList[0].path, Lower1251(base.string()) + "\\");

    // A base folder that does not exist (a game folder moved away) gives
    // way to the program's own folder.
    WriteFile(folder_ / "qel.cfg", "base_dir \"" + (folder_ / "missing").string() + "\"\n");
    g_Console.LoadConfig();
    EXPECT_EQ(std::filesystem::current_path(), folder_);
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, folder_.string());
}

TEST_F(ConsoleTest, TheBaseFolderIsReadRelativeToTheProgramFolder)
{
    const auto data = folder_ / "data";
    std::filesystem::create_directories(data);
    struct Case {
        std::string line;         // in qel.cfg
        std::filesystem::path is; // base_dir after reading
        std::string note;         // a part of the line said about it ("" none)
        std::string written;      // the base_dir line written back
    };
    // "." and "" mean the program folder and are written back as ".". A relative "data/" is
    // resolved against the program folder, noted, and written back in full. A path that leads back
    // to the program folder through ".." is written as ".". A missing folder and a file each fall
    // back to the program folder with a note.
    const Case cases[] = {
        {"base_dir \".\"", folder_, "", "base_dir \".\""},
        {"base_dir \"\"", folder_, "", "base_dir \".\""},
        {"base_dir \"data/\"", data, "base_dir is " + data.string() + ", not the program's own folder",
         "base_dir \"" + data.string() + "\""},
        {"base_dir \"" + data.string() + "/..\"", folder_, "", "base_dir \".\""},
        {"base_dir \"/no/such/folder\"", folder_,
         "qel.cfg: base_dir \"/no/such/folder\" is not a folder, the program's own folder " + folder_.string() +
             " is used",
         "base_dir \".\""},
        {"base_dir \"" + (folder_ / "qel.cfg").string() + "\"", folder_, "is not a folder", "base_dir \".\""},
    };
    // Each case loads the line, checks the folder used and the notes, then saves and checks the
    // base_dir line written back.
    for (const Case& c : cases) {
        WriteFile(folder_ / "qel.cfg", c.line + "\n");
        g_Console.LoadConfig();
        EXPECT_EQ(g_Console.FindVar("base_dir")->string, c.is.string()) << c.line;
        EXPECT_EQ(std::filesystem::current_path(), c.is) << c.line;
        const std::vector<std::string> notes = TakeConfigNotes();
        if (c.note.empty()) {
            EXPECT_TRUE(notes.empty()) << c.line << ": " << (notes.empty() ? "" : notes[0]);
        } else {
            ASSERT_EQ(notes.size(), 1u) << c.line;
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        }
        ASSERT_TRUE(g_Console.SaveConfig());
        EXPECT_NE(ReadFile(folder_ / "qel.cfg").find("\n" + c.written + "\n"), std::string::npos) << c.line;
    }
}

TEST_F(ConsoleTest, ACopiedGameFolderUsesItsOwnFolder)
{
    // A game played in one folder, then copied (or moved) with its program:
    // the copy's base folder is its own.
    const auto first = folder_ / "first";
    // Settings saved in "first" name its base folder as ".". A copy of that file read in "copy"
    // must therefore resolve to "copy" without a note.
    const auto copy = folder_ / "copy";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(copy);
    g_Console.Destruct(false);
    g_Console.Construct(first.string());
    g_Console.LoadConfig();
    g_Console.Destruct(); // writes first/qel.cfg
    std::filesystem::copy_file(first / "qel.cfg", copy / "qel.cfg");
    g_Console.Construct(copy.string());
    g_Console.LoadConfig();
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, copy.string());
    EXPECT_EQ(std::filesystem::current_path(), copy);
    EXPECT_TRUE(TakeConfigNotes().empty());
}

TEST_F(ConsoleTest, ValuesOutOfTheirRangeAreSetRightWhenRead)
{
    struct Case {
        const char* line;
        const char* name;
        float is;
        const char* note; // the line said about it ("" for none)
    };
    // Each case gives the line, the variable, the value expected after reading and the note
    // expected ("" for none).
    const Case cases[] = {
        // No number: the value before the file, whatever the setting.
        {"snd_volume nan", "snd_volume", 2.0f, "qel.cfg: snd_volume nan is no number, 2 is used"},
        {"snd_volume -inf", "snd_volume", 2.0f, "qel.cfg: snd_volume -inf is no number, 2 is used"},
        {"r_gamma inf", "r_gamma", 1.0f, "qel.cfg: r_gamma inf is no number, 1 is used"},
        {"r_mode nan", "r_mode", 2.0f, "qel.cfg: r_mode nan is no number, 2 is used"},
        {"m_pitch nan", "m_pitch", 0.2f, "qel.cfg: m_pitch nan is no number, 0.2 is used"},
        // Levels and sizes are clamped or must be one of their set.
        {"snd_volume 7", "snd_volume", 2.0f, "qel.cfg: snd_volume 7 is out of its range, 2 is used"},
        {"snd_volume 0.5", "snd_volume", 0.5f, ""},
        {"snd_music -1", "snd_music", 0.0f, "qel.cfg: snd_music -1 is out of its range, 0 is used"},
        {"r_target_size 1e30", "r_target_size", 512.0f,
         "qel.cfg: r_target_size 1e+30 is out of its range, 512 is used"},
        {"r_target_size 300", "r_target_size", 512.0f, "qel.cfg: r_target_size 300 is out of its range, 512 is used"},
        {"r_target_size 1024", "r_target_size", 1024.0f, ""},
        {"r_anisotropy 1e9", "r_anisotropy", 16.0f, "qel.cfg: r_anisotropy 1e+09 is out of its range, 16 is used"},
        {"r_anisotropy -1", "r_anisotropy", -1.0f, ""},
        {"r_samples 99", "r_samples", 16.0f, "qel.cfg: r_samples 99 is out of its range, 16 is used"},
        {"r_lod_bias 100", "r_lod_bias", 8.0f, "qel.cfg: r_lod_bias 100 is out of its range, 8 is used"},
        // The renderer bounds these itself as it uses them (and says so):
        // the file's value stands.
        {"r_mode 9", "r_mode", 9.0f, ""},
        {"r_mode -3", "r_mode", -3.0f, ""},
        {"r_mode 2.9", "r_mode", 2.9f, ""},
        {"r_texture_lod 2.7", "r_texture_lod", 2.7f, ""},
        {"r_texture_lod 20", "r_texture_lod", 20.0f, ""},
        {"r_gamma 0.2", "r_gamma", 0.2f, ""},
        {"r_gamma 5", "r_gamma", 5.0f, ""},
        {"r_renderpath 6", "r_renderpath", 6.0f, ""},
        {"r_renderpath 2.5", "r_renderpath", 2.5f, ""},
        // Beyond any sensible value: the value before the file.
        {"con_speed -1e30", "con_speed", 1.0f, "qel.cfg: con_speed -1e+30 is out of its range, 1 is used"},
        {"con_speed 1e30", "con_speed", 1.0f, "qel.cfg: con_speed 1e+30 is out of its range, 1 is used"},
        {"con_speed 0", "con_speed", 0.0f, ""}, // a frozen slide, as asked
        {"con_speed 100", "con_speed", 100.0f, ""},
        {"m_yaw 1e30", "m_yaw", 0.2f, "qel.cfg: m_yaw 1e+30 is out of its range, 0.2 is used"},
        {"m_yaw -0.3", "m_yaw", -0.3f, ""}, // a turned axis
        {"m_pitch -10.5", "m_pitch", 0.2f, "qel.cfg: m_pitch -10.5 is out of its range, 0.2 is used"},
        {"m_pitch 10", "m_pitch", 10.0f, ""},
        {"m_gamespeed -3", "m_gamespeed", 1.0f, "qel.cfg: m_gamespeed -3 is out of its range, 1 is used"},
        {"m_gamespeed 1e30", "m_gamespeed", 1.0f, "qel.cfg: m_gamespeed 1e+30 is out of its range, 1 is used"},
        {"m_gamespeed 0", "m_gamespeed", 0.0f, ""}, // paused, as asked
        {"m_gamespeed 10", "m_gamespeed", 10.0f, ""},
        {"w_saw 1e30", "w_saw", 1e30f, ""}, // no range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh console for each case, so "the value before the file" is the value the console
        // is constructed with.
        g_Console.Destruct(false);
        g_Console.Construct(folder_.string());
        WriteFile(folder_ / "qel.cfg", std::string(c.line) + "\n");
        g_Console.LoadConfig();
        EXPECT_EQ(g_Console.GetFloat(c.name), c.is);
        const std::vector<std::string> notes = TakeConfigNotes();
        // Each line yields at most one note.
        EXPECT_EQ(notes, *c.note ? Strings{c.note} : Strings{});
        // What is written back is the value used, and reads as a number.
        ASSERT_TRUE(g_Console.SaveConfig());
        const std::string text = ReadFile(folder_ / "qel.cfg");
        // A value refused as no number must never reach the file as "nan" or "inf".
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
        // Only archived variables are written, so the m_gamespeed cases check no line. For
        // snd_volume 0.5 the line looked for is "\nsnd_volume 0.5000\n".
        if (g_Console.FindVar(c.name)->archive) {
            char line[96];
            std::snprintf(line, sizeof line, "\n%s %.4f\n", c.name, double(c.is));
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
}

TEST_F(ConsoleTest, SavingTheSettingsReplacesTheFileOrSaysWhyNot)
{
    const auto path = folder_ / "qel.cfg";
    WriteFile(path, "old");
    // The file being replaced is 0600, and the save must keep that mode rather than use the 0644
    // given to a new file.
    chmod(path.c_str(), 0600);
    g_Console.LoadConfig();
    ASSERT_TRUE(g_Console.SaveConfig());
    EXPECT_EQ(ReadFile(path), FormatConfig());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(TempFilesIn(folder_).empty());

    // SaveConfig into a program folder that has gone reports failure, on
    // stderr too (the log may be in the same folder).
    g_Console.Destruct(false);
    // The program folder "gone" does not exist, so the save fails and reports the system's reason
    // on stderr.
    g_Console.Construct((folder_ / "gone").string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_Console.SaveConfig());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save the settings to " + (folder_ / "gone" / "qel.cfg").string() +
                  ": No such file or directory\n");
}

// What the start-up clears beside "qel.cfg": the temporaries of the game's
// own name that a killed write left (the settings' write, or the one from
// the signal handler), never the player's copies of the file.
TEST_F(ConsoleTest, TheStartUpClearsOnlyTheSettingsOwnLeftovers)
{
    const auto path = folder_ / "qel.cfg";
    WriteFile(path, "kept");
    struct Entry {
        const char* name;
        bool removed;
    };
    // Only a name made of the target's name, ".qel-writing-" and exactly six letters or digits is
    // a leftover. Names of other lengths, with other characters, or belonging to another target
    // are kept.
    const Entry entries[] = {
        {"qel.cfg.qel-writing-AbC123", true}, // what mkstemp makes
        {"qel.cfg.qel-writing-S0a9zx", true}, // what the signal handler writes
        {"qel.cfg.backup", false},            // the player's copies
        {"qel.cfg.before", false},
        {"qel.cfg.AbC123", false},
        {"qel.cfg.qel-writing-abc12", false},   // too short
        {"qel.cfg.qel-writing-abc1234", false}, // too long
        {"qel.cfg.qel-writing-ab-123", false},  // not a letter or digit
        {"ini.zlf.qel-writing-abc123", false},  // another file's
    };
    for (const Entry& e : entries)
        WriteFile(folder_ / e.name, "half written");
    // A folder with a well-formed name stays, because only regular files are taken for leftovers.
    std::filesystem::create_directories(folder_ / "qel.cfg.qel-writing-dir123"); // not a file
    testing::internal::CaptureStderr();
    // Echo is switched on so that the removal's log line reaches the captured stderr.
    SetLogEcho(true);
    EXPECT_EQ(RemoveStaleTemporaryFiles(path.string()), 2);
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Removed qel.cfg.qel-writing-AbC123, left over from an interrupted save"), std::string::npos)
        << log;
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists(folder_ / e.name), !e.removed) << e.name;
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "qel.cfg.qel-writing-dir123"));
    EXPECT_EQ(ReadFile(path), "kept");
    // A second pass finds nothing, and a target in a missing folder gives 0 rather than an error.
    EXPECT_EQ(RemoveStaleTemporaryFiles(path.string()), 0);
    EXPECT_EQ(RemoveStaleTemporaryFiles((folder_ / "no such folder" / "qel.cfg").string()), 0);

    // Saving the settings leaves the player's copies too.
    ASSERT_TRUE(g_Console.SaveConfig());
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists(folder_ / e.name), !e.removed) << e.name;
}

TEST_F(ConsoleTest, ADeepProgramFolderSurvivesTheRoundTrip)
{
    // The program folder is the default base folder and goes into the file.
    const auto deep = folder_ / std::string(120, 'd') / std::string(120, 'e');
    std::filesystem::create_directories(deep);
    g_Console.Destruct(false);
    g_Console.Construct(deep.string());
    g_Console.Destruct(); // writes qel.cfg into the deep folder
    g_Console.Construct(deep.string());
    // base_dir is spoiled before loading, so the deep folder can only come back from the "." the
    // file holds.
    g_Console.FindVar("base_dir")->string = "changed";
    g_Console.LoadConfig();
    EXPECT_EQ(g_Console.FindVar("base_dir")->string, deep.string());
    EXPECT_EQ(std::filesystem::current_path(), deep);
}
