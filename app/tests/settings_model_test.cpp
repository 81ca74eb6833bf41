// The settings dialog's model, driven like the window drives it, over a
// made-up list of display modes.
#include "app/settings_model.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <string>
#include <vector>

namespace {

// Takes the rate before the bit depth, unlike DisplayMode's own brace order of width, height, bits
// and rate, so that most rows can leave the depth at 32.
DisplayMode Mode(int w, int h, int rate, int bits = 32) { return DisplayMode{w, h, bits, rate}; }

// A monitor as the system enumerates it: some modes out of rate order, one
// 16-bit mode and one size the game does not use.
const std::vector<DisplayMode> kMonitor = {
    Mode(640, 480, 60),    // 0
    Mode(640, 480, 75),    // 1
    Mode(800, 600, 85),    // 2
    Mode(800, 600, 60),    // 3
    Mode(1024, 768, 60),   // 4
    Mode(1024, 768, 60, 16), // 5: 16 bits, skipped
    Mode(1024, 768, 75),   // 6
    Mode(1024, 768, 85),   // 7
    Mode(1366, 768, 60),   // 8: not one of the eight sizes
    Mode(1280, 1024, 60),  // 9
};

// Wraps the name-to-value map in a struct so that a brace list such as {{{"r_mode", 1}}} can be
// passed to Set for a few variables at once.
struct Vars {
    std::map<std::string, float> values;
};

// Holds every variable the dialog reads or writes. Here r_mode 2 is the 1024x768 size, and
// s_refreshrate 100 is a rate the monitor never offers, so the dialog falls back to that size's
// highest rate.
const Vars kDefaults = {{
    {"r_mode", 2},        {"s_refreshrate", 100}, {"r_texture_lod", 0}, {"r_shadows", 1},
    {"r_environment", 1}, {"n_drawfps", 0},       {"r_anisotropy", 1},  {"r_samples", 0},
    {"r_trilinear", 1},   {"s_showconfigonstartup", 1}, {"r_renderpath", -1}, {"r_target_size", 512},
}};

class SettingsModel : public ::testing::Test {
protected:
    // Each test starts from a freshly constructed console holding these values, with every
    // modified flag cleared.
    void SetUp() override
    {
        g_Console.Construct();
        Set(kDefaults);
    }
    // Writes the value directly and clears modified, so a later check of modified sees only what
    // the dialog itself wrote. A missing name ends this helper with a failure, but the calling
    // test goes on.
    static void Set(const Vars& vars)
    {
        for (const auto& [name, value] : vars.values) {
            CZConsoleVar* v = g_Console.FindVar(name.c_str());
            ASSERT_NE(v, nullptr) << name;
            v->value = value;
            v->modified = false;
        }
    }
    static float Get(const char* name) { return g_Console.FindVar(name)->value; }
    // Converts each item's Windows-1251 text to UTF-8 so that the expectations can be written as
    // ordinary UTF-8 literals.
    static std::vector<std::string> Texts(const SettingsList& list)
    {
        std::vector<std::string> out;
        for (const auto& item : list.items)
            out.push_back(Win1251ToUtf8(item.text));
        return out;
    }
    static std::vector<int> Values(const SettingsList& list)
    {
        std::vector<int> out;
        for (const auto& item : list.items)
            out.push_back(item.value);
        return out;
    }
};

// Is the display choice each dialog starts from. When no usable mode exists, the dialog keeps its
// 1024x768 size but reports mode number -1.
constexpr DisplayChoice kStart{0, 1024, 768};

} // namespace

TEST_F(SettingsModel, ModeListKeeps32BitModesOfTheEightSizesInAscendingRateOrder)
{
    // Takes, in order, whether "/s" forced the dialog, whether the run is interactive, and the
    // start choice.
    CSettingsDlg dlg(true, true, kStart);
    dlg.EnumDisplayModes(kMonitor);
    std::vector<std::pair<int, int>> indexAndRate;
    for (const ModeRecord& r : dlg.Modes())
        indexAndRate.emplace_back(r.systemIndex, r.mode.refreshRate);
    // Equal rates: the mode enumerated later comes first.
    const std::vector<std::pair<int, int>> expected = {{9, 60}, {4, 60}, {3, 60}, {0, 60},
                                                       {6, 75}, {1, 75}, {7, 85}, {2, 85}};
    // The 16-bit mode at index 5 and 1366x768 at index 8 are dropped, and the rest are sorted by
    // rate. The four 60 Hz modes come out as indices 9, 4, 3, 0: reverse enumeration order.
    EXPECT_EQ(indexAndRate, expected);
    // Sets bits 0, 1, 2 and 7, the positions of 640x480, 800x600, 1024x768 and 1280x1024 in the
    // eight-size table. The same numbers are the size list's item values and the values stored in
    // r_mode.
    EXPECT_EQ(dlg.SizeMask(), (1u << 0) | (1u << 1) | (1u << 2) | (1u << 7));
}

TEST_F(SettingsModel, ListsHoldTheirTextsAndItemValues)
{
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    EXPECT_EQ(Texts(dlg.List(IDC_SIZE)), (std::vector<std::string>{"640x480", "800x600", "1024x768", "1280x1024"}));
    EXPECT_EQ(Values(dlg.List(IDC_SIZE)), (std::vector<int>{0, 1, 2, 7}));
    // 1024x768: 60, 75, 85 Hz; item values are positions in the mode list.
    EXPECT_EQ(Texts(dlg.List(IDC_REFRESH)), (std::vector<std::string>{"60", "75", "85"}));
    // Indexes the sorted list from the previous test, where position 1 is index 4 at 60 Hz,
    // position 4 is index 6 at 75 Hz and position 6 is index 7 at 85 Hz.
    EXPECT_EQ(Values(dlg.List(IDC_REFRESH)), (std::vector<int>{1, 4, 6}));
    EXPECT_EQ(Texts(dlg.List(IDC_RENDERPATH)),
              (std::vector<std::string>{"Автоопределение", "nVidia GeForce 4 Ti, GeForce 3",
                                        "nVidia GeForce FX 5700 - 5950", "nVidia GeForce FX 5200 - 5600",
                                        "ATi Radeon 8500 - 9200", "ATi Radeon 9500 и выше, GeForce FX",
                                        "nVidia GeForce 6200 и выше"}));
    // Gives the automatic item -1, followed by render paths 0 to 5.
    EXPECT_EQ(Values(dlg.List(IDC_RENDERPATH)), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Texts(dlg.List(IDC_POSTPROCESS)), (std::vector<std::string>{"низкое", "стандартное", "высокое"}));
    EXPECT_EQ(Values(dlg.List(IDC_POSTPROCESS)), (std::vector<int>{256, 512, 1024}));
    // Has no item values to check, because this list works by position: r_texture_lod is the
    // selected index.
    EXPECT_EQ(Texts(dlg.List(IDC_TEXTURES)),
              (std::vector<std::string>{"Несжатые, высокое качество (512 МБ)", "Сжатые, высокое качество (256 МБ)",
                                        "Сжатые, среднее качество (128 МБ)", "Сжатые, низкое качество (64 МБ)",
                                        "Сжатые, минимальное качество (32 МБ)"}));
    EXPECT_EQ(Texts(dlg.List(IDC_ANTIALIAS)), (std::vector<std::string>{"нет", "2x", "4x", "6x", "8x"}));
    EXPECT_EQ(Values(dlg.List(IDC_ANTIALIAS)), (std::vector<int>{0, 2, 4, 6, 8}));
    EXPECT_EQ(Texts(dlg.List(IDC_ANISOTROPY)),
              (std::vector<std::string>{"оптимальная", "нет", "2x", "4x", "8x", "16x"}));
    EXPECT_EQ(Values(dlg.List(IDC_ANISOTROPY)), (std::vector<int>{-1, 0, 2, 4, 8, 16}));

    // The template's texts, as the window shows them.
    std::map<int, std::string> texts;
    // Skips static labels because they all share IDC_STATIC and would overwrite one another in the
    // map.
    for (const SettingsControlLayout& c : SettingsLayout())
        if (c.id != IDC_STATIC)
            texts[c.id] = Win1251ToUtf8(c.text);
    EXPECT_EQ(texts[IDC_APPLY], "Применить");
    EXPECT_EQ(texts[IDC_CANCEL], "Отменить");
    EXPECT_EQ(texts[IDC_SHOWONSTART], "Показывать настройки при каждом старте игры");
    EXPECT_EQ(texts[IDC_ADVANCED], "Дополнительные настройки");
}

// Initial state and the unseen path, one row per situation.
struct InitCase {
    // Is shown through SCOPED_TRACE, so a failure names its row.
    const char* name;
    // Holds values applied over the defaults for this row only.
    Vars vars;
    // Says whether "/s" was given.
    bool force;
    // False stands for an unattended run.
    bool interactive;
    std::vector<DisplayMode> modes;
    // Is OnInitDialog's return value. False means the dialog finished unseen and its result is
    // already IDOK.
    bool shown;
    int sizeSelection; // item value of 1000's selection, -1 none
    int refreshSelection; // text of 1004's selection as a number, -1 none
    DisplayChoice display;
};

TEST_F(SettingsModel, InitialisationTable)
{
    // For example, r_mode 5 is not in the size mask, so 640x480 is taken at its highest rate, 75,
    // which is system index 1. In the virtual X server row, a rate of 0 is listed as "0".
    const std::vector<InitCase> cases = {
        {"saved mode and rate", {{{"s_refreshrate", 75}}}, false, true, kMonitor, true, 2, 75, {6, 1024, 768}},
        {"saved rate no longer offered takes the highest", {{{"s_refreshrate", 100}}}, false, true, kMonitor, true, 2,
         85, {7, 1024, 768}},
        {"unseen when not wanted, display still follows r_mode",
         {{{"s_showconfigonstartup", 0}, {"r_mode", 1}, {"s_refreshrate", 60}}}, false, true, kMonitor, false, 1, 60,
         {3, 800, 600}},
        {"/s shows it even when not wanted", {{{"s_showconfigonstartup", 0}}}, true, true, kMonitor, true, 2, 85,
         {7, 1024, 768}},
        {"unattended and not forced: unseen", {}, false, false, kMonitor, false, 2, 85, {7, 1024, 768}},
        {"unattended but forced: shown", {}, true, false, kMonitor, true, 2, 85, {7, 1024, 768}},
        {"size the adapter lacks selects the first offered", {{{"r_mode", 5}}}, false, true, kMonitor, true, 0, 75,
         {1, 640, 480}},
        {"r_mode outside the table selects the first offered", {{{"r_mode", 42}}}, false, true, kMonitor, true, 0, 75,
         {1, 640, 480}},
        {"no usable mode: empty lists, the desktop is kept", {}, true, true,
         {Mode(1024, 768, 60, 16), Mode(1366, 768, 60)}, true, -1, -1, {-1, 1024, 768}},
        {"no modes at all (no video)", {{{"s_showconfigonstartup", 0}}}, false, true, {}, false, -1, -1,
         {-1, 1024, 768}},
        {"one mode with an unknown rate (virtual X server)", {}, false, false, {Mode(1024, 768, 0)}, false, 2, 0,
         {0, 1024, 768}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets to the defaults before each row, because a row's Set covers only a few names and
        // the previous row's values would otherwise leak into it.
        Set(kDefaults);
        Set(c.vars);
        CSettingsDlg dlg(c.force, c.interactive, kStart);
        EXPECT_EQ(dlg.OnInitDialog(c.modes), c.shown);
        // Reads 0 while the dialog is still open and waiting for the person.
        EXPECT_EQ(dlg.Result(), c.shown ? 0 : IDOK);
        EXPECT_EQ(dlg.List(IDC_SIZE).SelectedValue(), c.sizeSelection);
        const SettingsList& rates = dlg.List(IDC_REFRESH);
        // Parses the rate item's text rather than its value, because the value is a position in
        // the mode list.
        EXPECT_EQ(rates.HasSelection() ? std::stoi(rates.items[size_t(rates.selection)].text) : -1,
                  c.refreshSelection);
        EXPECT_EQ(dlg.Display().modeNumber, c.display.modeNumber);
        EXPECT_EQ(dlg.Display().width, c.display.width);
        EXPECT_EQ(dlg.Display().height, c.display.height);
        // Initialising never writes a variable.
        for (const auto& [name, value] : kDefaults.values)
            EXPECT_FALSE(g_Console.FindVar(name.c_str())->modified) << name;
    }
}

TEST_F(SettingsModel, ControlsStartFromTheVariablesAndTheAdvancedGroupDisabled)
{
    // r_environment 2 is nonzero and so ticks its box, n_drawfps 0.5 truncates to 0, and
    // r_texture_lod 3.7 selects position 3.
    Set({{{"r_shadows", 0}, {"r_environment", 2}, {"n_drawfps", 0.5f}, {"r_trilinear", 1}, {"r_renderpath", 4},
          {"r_target_size", 1024}, {"r_texture_lod", 3.7f}, {"r_samples", 4}, {"r_anisotropy", 16}}});
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    EXPECT_FALSE(dlg.Check(IDC_SHADOWS).checked);
    EXPECT_TRUE(dlg.Check(IDC_ENVIRONMENT).checked);
    EXPECT_FALSE(dlg.Check(IDC_SHOWFPS).checked); // truncated to 0
    EXPECT_TRUE(dlg.Check(IDC_TRILINEAR).checked);
    EXPECT_TRUE(dlg.Check(IDC_SHOWONSTART).checked);
    EXPECT_FALSE(dlg.Check(IDC_ADVANCED).checked);
    EXPECT_EQ(dlg.List(IDC_RENDERPATH).SelectedValue(), 4);
    EXPECT_EQ(dlg.List(IDC_POSTPROCESS).SelectedValue(), 1024);
    EXPECT_EQ(dlg.List(IDC_TEXTURES).selection, 3);
    EXPECT_EQ(dlg.List(IDC_ANTIALIAS).SelectedValue(), 4);
    EXPECT_EQ(dlg.List(IDC_ANISOTROPY).SelectedValue(), 16);

    // Lists the controls switched by the "Дополнительные настройки" check box, labels included.
    const int advanced[] = {IDC_RENDERPATH, IDC_RENDERPATH_LABEL, IDC_POSTPROCESS, IDC_POSTPROCESS_LABEL,
                            IDC_TEXTURES, IDC_TEXTURES_LABEL, IDC_ANTIALIAS, IDC_ANTIALIAS_LABEL,
                            IDC_ANISOTROPY, IDC_ANISOTROPY_LABEL, IDC_TRILINEAR};
    for (int id : advanced)
        EXPECT_FALSE(dlg.IsEnabled(id)) << id;
    for (int id : {IDC_SIZE, IDC_REFRESH, IDC_SHADOWS, IDC_ENVIRONMENT, IDC_SHOWFPS, IDC_ADVANCED, IDC_SHOWONSTART,
                   IDC_APPLY, IDC_CANCEL})
        EXPECT_TRUE(dlg.IsEnabled(id)) << id;

    // Disabled controls ignore the person.
    dlg.UserSelect(IDC_ANTIALIAS, 0);
    // Calls the user path on a disabled control, which must leave its state alone.
    dlg.UserClick(IDC_TRILINEAR);
    EXPECT_EQ(dlg.List(IDC_ANTIALIAS).SelectedValue(), 4);
    EXPECT_TRUE(dlg.Check(IDC_TRILINEAR).checked);

    // Enables the whole group with the first click and disables it again with the second.
    dlg.UserClick(IDC_ADVANCED);
    for (int id : advanced)
        EXPECT_TRUE(dlg.IsEnabled(id)) << id;
    dlg.UserSelect(IDC_ANTIALIAS, 0);
    EXPECT_EQ(dlg.List(IDC_ANTIALIAS).SelectedValue(), 0);
    dlg.UserClick(IDC_ADVANCED);
    for (int id : advanced)
        EXPECT_FALSE(dlg.IsEnabled(id)) << id;
}

TEST_F(SettingsModel, PickingASizePreselectsItsHighestRateButCodeChangesRunNoHandler)
{
    Set({{{"r_mode", 2}, {"s_refreshrate", 60}}});
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    // Selects 60 because it matches the saved s_refreshrate of 60.
    ASSERT_EQ(dlg.List(IDC_REFRESH).items[size_t(dlg.List(IDC_REFRESH).selection)].text, "60");

    // A selection made from code: the rate list stays as it was.
    dlg.List(IDC_SIZE).Select(0);
    // Shows that changing a control from code leaves the working values untouched: showConfig
    // stays 1 below while the box is cleared.
    dlg.Check(IDC_SHOWONSTART).checked = false;
    EXPECT_EQ(Texts(dlg.List(IDC_REFRESH)), (std::vector<std::string>{"60", "75", "85"}));
    EXPECT_EQ(dlg.Working().showConfig, 1);
    EXPECT_EQ(dlg.Working().refreshRate, 60.0f);
    dlg.List(IDC_SIZE).SelectValue(2);
    dlg.Check(IDC_SHOWONSTART).checked = true;

    // The person picks 800x600: its highest rate, 85, is preselected.
    dlg.UserSelect(IDC_SIZE, 1);
    // Forgets the saved rate once the person picks a size, marking it with -1.
    EXPECT_EQ(dlg.Working().refreshRate, -1.0f);
    // Lists only 60 and 85 for 800x600, from system indices 3 and 2.
    EXPECT_EQ(Texts(dlg.List(IDC_REFRESH)), (std::vector<std::string>{"60", "85"}));
    EXPECT_EQ(dlg.List(IDC_REFRESH).selection, 1);
    // Returns the selected rate item's value as the chosen mode, which is a position in the sorted
    // mode list.
    EXPECT_EQ(dlg.ChosenMode(), dlg.List(IDC_REFRESH).items[1].value);

    // Then 60 Hz by hand, and OK.
    dlg.UserSelect(IDC_REFRESH, 0);
    dlg.OnApply();
    EXPECT_EQ(dlg.Result(), IDOK);
    // Stores 1, the item value of 800x600, while the display gets that mode's system index, 3.
    EXPECT_EQ(Get("r_mode"), 1.0f);
    EXPECT_EQ(Get("s_refreshrate"), 60.0f);
    EXPECT_EQ(dlg.Display().modeNumber, 3);
    EXPECT_EQ(dlg.Display().width, 800u);
    EXPECT_EQ(dlg.Display().height, 600u);
}

TEST_F(SettingsModel, ApplyWritesEveryControlAsAFloat)
{
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    // Turns on the advanced group first, otherwise the advanced selections below would be ignored.
    dlg.UserClick(IDC_ADVANCED);
    dlg.UserClick(IDC_SHADOWS);     // 1 -> 0
    dlg.UserClick(IDC_SHOWFPS);     // 0 -> 1
    dlg.UserClick(IDC_TRILINEAR);   // 1 -> 0
    dlg.UserClick(IDC_SHOWONSTART); // 1 -> 0
    EXPECT_EQ(dlg.Working().showConfig, 0);
    // Picks 1280x1024, which offers only 60 Hz, from system index 9, so r_mode becomes 7 and the
    // rate 60.
    dlg.UserSelect(IDC_SIZE, 3);        // 1280x1024
    dlg.UserSelect(IDC_RENDERPATH, 5);  // 4
    dlg.UserSelect(IDC_POSTPROCESS, 0); // 256
    dlg.UserSelect(IDC_TEXTURES, 4);
    dlg.UserSelect(IDC_ANTIALIAS, 2);  // 4
    dlg.UserSelect(IDC_ANISOTROPY, 0); // -1
    dlg.UserClick(IDC_APPLY);
    EXPECT_EQ(dlg.Result(), IDOK);

    // Expects r_environment to stay 1 and yet be marked modified, because applying writes every
    // control whether it changed or not.
    const std::map<std::string, float> expected = {
        {"r_shadows", 0},     {"n_drawfps", 1},     {"r_trilinear", 0},     {"r_environment", 1},
        {"r_mode", 7},        {"s_refreshrate", 60}, {"r_renderpath", 4},   {"r_target_size", 256},
        {"r_texture_lod", 4}, {"r_samples", 4},     {"r_anisotropy", -1},   {"s_showconfigonstartup", 0},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(Get(name.c_str()), value) << name;
        EXPECT_TRUE(g_Console.FindVar(name.c_str())->modified) << name;
    }
    EXPECT_EQ(dlg.Display().modeNumber, 9);
    EXPECT_EQ(dlg.Display().width, 1280u);
    EXPECT_EQ(dlg.Display().height, 1024u);

    // The next start skips the dialog; "/s" brings it back.
    CSettingsDlg next(false, true, kStart);
    // Skips the dialog, because s_showconfigonstartup is now 0 and nothing forces it.
    EXPECT_FALSE(next.OnInitDialog(kMonitor));
    CSettingsDlg forced(true, true, kStart);
    EXPECT_TRUE(forced.OnInitDialog(kMonitor));
}

TEST_F(SettingsModel, ListsWhoseValueMatchedNoItemStoreMinusOneOnApply)
{
    // r_anisotropy's default 1 is none of the list's values: after OK it is
    // -1, the "optimal" item. The texture list is by position and keeps an
    // out-of-range value.
    Set({{{"r_anisotropy", 1}, {"r_renderpath", 9}, {"r_target_size", 300}, {"r_samples", 3}, {"r_texture_lod", 7}}});
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    // Matches none of the set values against its list; for textures, 7 is past the five positions.
    for (int id : {IDC_ANISOTROPY, IDC_RENDERPATH, IDC_POSTPROCESS, IDC_ANTIALIAS, IDC_TEXTURES})
        EXPECT_FALSE(dlg.List(id).HasSelection()) << id;
    dlg.OnApply();
    EXPECT_EQ(Get("r_anisotropy"), -1.0f);
    EXPECT_EQ(Get("r_renderpath"), -1.0f);
    EXPECT_EQ(Get("r_target_size"), -1.0f);
    EXPECT_EQ(Get("r_samples"), -1.0f);
    // Keeps 7, because the texture list has no selection to write.
    EXPECT_EQ(Get("r_texture_lod"), 7.0f);

    // The next run shows -1 where the list has it ("optimal", "automatic")
    // and no selection elsewhere; OK again changes nothing.
    CSettingsDlg again(true, true, kStart);
    ASSERT_TRUE(again.OnInitDialog(kMonitor));
    // Selects the "optimal" item, whose value is -1, on the second run; render path selects its
    // automatic item the same way.
    EXPECT_EQ(again.List(IDC_ANISOTROPY).SelectedValue(), -1);
    EXPECT_EQ(again.List(IDC_RENDERPATH).SelectedValue(), -1);
    // Finds no selection, because antialias has no item with value -1; the post-process list is in
    // the same state.
    EXPECT_FALSE(again.List(IDC_ANTIALIAS).HasSelection());
    again.OnApply();
    for (const char* name : {"r_anisotropy", "r_renderpath", "r_target_size", "r_samples"})
        EXPECT_EQ(Get(name), -1.0f) << name;
}

TEST_F(SettingsModel, WildSavedValuesAreClampedBeforeTheyBecomeIntegers)
{
    // Any float may stand in "qel.cfg": the dialog's integer copies are
    // clamped (a plain conversion of these is undefined behaviour).
    const float nan = std::nanf("");
    struct Case {
        float value;
        int asInt;
    };
    // Truncates toward zero and clamps to the int32 range, so 1e38 becomes INT32_MAX, NaN becomes
    // 0 and 2.9 becomes 2.
    const Case cases[] = {{1e38f, INT32_MAX}, {-1e38f, INT32_MIN}, {nan, 0}, {2.9f, 2}, {-2.9f, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Set({{{"r_texture_lod", c.value}, {"r_shadows", c.value}, {"r_environment", c.value}, {"n_drawfps", c.value},
              {"r_trilinear", c.value}, {"s_showconfigonstartup", c.value}, {"r_samples", c.value},
              {"r_anisotropy", c.value}, {"r_mode", c.value}}});
        CSettingsDlg dlg(true, true, kStart);
        dlg.OnInitDialog(kMonitor);
        EXPECT_EQ(dlg.Working().textureLod, c.asInt);
        EXPECT_EQ(dlg.Working().shadows, c.asInt);
        EXPECT_EQ(dlg.Working().showConfig, c.asInt);
        // Ticks the check box exactly when the clamped integer is nonzero.
        EXPECT_EQ(dlg.Check(IDC_SHADOWS).checked, c.asInt != 0);
        // Selects nothing even for 2.9, whose truncation, 2, is one of the antialias item values.
        EXPECT_FALSE(dlg.List(IDC_ANTIALIAS).HasSelection());
        EXPECT_TRUE(dlg.List(IDC_SIZE).HasSelection()); // the first size
    }
}

TEST(SettingToInt, TruncatesAndClamps)
{
    struct Case {
        float value;
        int32_t low, high, expected;
    };
    // Truncates toward zero and then clamps to the given range. NaN gives the low bound (3 for the
    // range 3 to 7), 2147483648 gives INT32_MAX, -0.5 truncates to 0, and 3.5 becomes 3 and is
    // then clamped to 2.
    const Case cases[] = {
        {1e38f, INT32_MIN, INT32_MAX, INT32_MAX}, {-1e38f, INT32_MIN, INT32_MAX, INT32_MIN},
        {std::nanf(""), 0, 7, 0},                 {std::nanf(""), 3, 7, 3},
        {INFINITY, 0, 7, 7},
        {-INFINITY, -1, 7, -1},                   {2147483648.0f, INT32_MIN, INT32_MAX, INT32_MAX},
        {-2147483648.0f, INT32_MIN, INT32_MAX, INT32_MIN}, {6.99f, 0, 7, 6},
        {-0.5f, 0, 7, 0},                         {-1.0f, -1, 16, -1},
        {3.5f, 0, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingToInt(c.value, c.low, c.high), c.expected) << c.value;
    EXPECT_EQ(SettingToInt(5.0f), 5);
}

TEST_F(SettingsModel, WithoutUsableModesApplyKeepsTheModeAndTheDesktop)
{
    Set({{{"r_mode", 3}, {"s_refreshrate", 75}}});
    CSettingsDlg dlg(true, true, kStart);
    // Offers only a size outside the eight, so both lists stay empty and no mode is chosen.
    ASSERT_TRUE(dlg.OnInitDialog({Mode(1366, 768, 60)}));
    EXPECT_TRUE(dlg.List(IDC_SIZE).items.empty());
    EXPECT_TRUE(dlg.List(IDC_REFRESH).items.empty());
    EXPECT_EQ(dlg.ChosenMode(), -1);
    dlg.OnApply();
    // Leaves the saved r_mode and rate as they were, because with no selection there is nothing to
    // write.
    EXPECT_EQ(Get("r_mode"), 3.0f);
    EXPECT_EQ(Get("s_refreshrate"), 75.0f);
    EXPECT_EQ(dlg.Display().modeNumber, -1);
}

TEST_F(SettingsModel, CancelChangesNothing)
{
    CSettingsDlg dlg(true, true, kStart);
    ASSERT_TRUE(dlg.OnInitDialog(kMonitor));
    dlg.UserClick(IDC_SHADOWS);
    dlg.UserSelect(IDC_SIZE, 0);
    dlg.UserClick(IDC_CANCEL);
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    // Requires every default to keep both its value and its cleared modified flag, even though
    // shadows and size were changed before the cancel.
    for (const auto& [name, value] : kDefaults.values) {
        EXPECT_EQ(Get(name.c_str()), value) << name;
        EXPECT_FALSE(g_Console.FindVar(name.c_str())->modified) << name;
    }
    // An ended dialog takes no more input.
    dlg.UserClick(IDC_APPLY);
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

TEST(SettingsDisplayPlan, SwitchOnlyAwayFromTheDesktopMode)
{
    const DisplayMode desktop = Mode(1280, 1024, 60);
    struct Row {
        const char* name;
        bool hasChosen;
        DisplayMode chosen;
        bool hasDesktop;
        bool known;
        bool fullscreenSwitch;
        int width, height;
    };
    // Switches only when the chosen mode differs from the desktop in size or in a known rate. A
    // rate of 0 at the desktop's size counts as the desktop, and with the desktop unknown any
    // chosen mode switches.
    const Row rows[] = {
        {"no chosen mode keeps the desktop", false, {}, true, true, false, 1280, 1024},
        {"chosen is the desktop mode", true, Mode(1280, 1024, 60), true, true, false, 1280, 1024},
        {"unknown rate of the desktop's size", true, Mode(1280, 1024, 0), true, true, false, 1280, 1024},
        {"other size", true, Mode(1024, 768, 60), true, true, true, 1024, 768},
        {"same size, other rate", true, Mode(1280, 1024, 85), true, true, true, 1280, 1024},
        {"desktop unknown", true, Mode(800, 600, 60), false, true, true, 800, 600},
        {"nothing known", false, {}, false, false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Passes null pointers to mean that there is no chosen mode or no known desktop mode.
        const DisplayPlan plan = PlanDisplayMode(r.hasChosen ? &r.chosen : nullptr, r.hasDesktop ? &desktop : nullptr);
        EXPECT_EQ(plan.known, r.known);
        EXPECT_EQ(plan.fullscreenSwitch, r.fullscreenSwitch);
        // Leaves the size unchecked when the plan is unknown, as in the row where nothing is
        // known.
        if (r.known) {
            EXPECT_EQ(plan.mode.width, r.width);
            EXPECT_EQ(plan.mode.height, r.height);
        }
    }
}
