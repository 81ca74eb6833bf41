#pragma once
// The start-up settings dialog without its window: every control's content
// and state, the working copies of the console variables, and the handlers.
// The window (settings_dialog.cpp) only draws this model and turns what the
// person does into UserSelect/UserClick/OnApply/OnCancel; tests drive it the
// same way with a made-up list of display modes.
//
// Texts are the program's own Windows-1251 bytes; the window converts them.

#include "platform/display_modes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Control identifiers of the settings dialog.
enum SettingsControlId : int {
    IDC_STATIC = -1,
    IDC_APPLY = 1,  // "Применить", the default button (IDOK)
    IDC_CANCEL = 2, // "Отменить" (IDCANCEL)
    IDC_SIZE = 1000,
    IDC_RENDERPATH = 1001,
    IDC_POSTPROCESS = 1002,
    IDC_TEXTURES = 1003,
    IDC_REFRESH = 1004,
    IDC_ANTIALIAS = 1006,
    IDC_ANISOTROPY = 1007,
    IDC_RENDERPATH_LABEL = 1020,
    IDC_POSTPROCESS_LABEL = 1021,
    IDC_TEXTURES_LABEL = 1022,
    IDC_ANTIALIAS_LABEL = 1023,
    IDC_BANNER = 1024,
    IDC_ANISOTROPY_LABEL = 1025,
    IDC_TRILINEAR = 1026,
    IDC_SHADOWS = 1027,
    IDC_ENVIRONMENT = 1028,
    IDC_SHOWFPS = 1029,
    IDC_ADVANCED = 1030,
    IDC_SHOWONSTART = 1031,
};

// The dialog's layout in dialog units (the template's own coordinates).
enum class SettingsControlKind { Picture, Label, DropDown, DefaultButton, Button, CheckBox, GroupFrame };
struct SettingsControlLayout {
    int id;
    SettingsControlKind kind;
    const char* text; // Windows-1251; empty for lists, the picture and the frame
    int x, y, width, height;
};
constexpr int kSettingsDialogWidth = 363;
constexpr int kSettingsDialogHeight = 193;
// Every control in template order.
const std::vector<SettingsControlLayout>& SettingsLayout();

// A drop-down list: items with a text and an integer item value, at most one
// selected. Changing it from code never runs a handler.
struct SettingsList {
    struct Item {
        std::string text;
        int value = 0;
    };
    std::vector<Item> items;
    int selection = -1; // position, -1 none

    int Add(const std::string& text, int value = 0);
    void Clear();
    // Selects a position; one outside the list leaves no selection.
    void Select(int position);
    // Selects the first item whose value equals `value`; without one, no
    // selection. True when an item was found.
    bool SelectValue(float value);
    bool HasSelection() const { return selection >= 0 && selection < int(items.size()); }
    int SelectedValue() const { return HasSelection() ? items[size_t(selection)].value : -1; }
};

struct SettingsCheck {
    bool checked = false;
};

// A display mode of the dialog's mode list with its number in the system's
// enumeration.
struct ModeRecord {
    DisplayMode mode;
    int systemIndex = 0;
};

// What the dialog decides for the shell's display-mode globals.
struct DisplayChoice {
    int32_t modeNumber = 0; // system enumeration index; -1 keeps the desktop mode
    uint32_t width = 0;
    uint32_t height = 0;
};

// Working copies of the console variables while the dialog runs.
struct SettingsWorking {
    float mode = 0;        // r_mode
    float refreshRate = 0; // s_refreshrate
    int textureLod = 0;    // r_texture_lod
    int shadows = 0;       // r_shadows
    int environment = 0;   // r_environment
    int drawFps = 0;       // n_drawfps
    float anisotropy = 0;  // r_anisotropy
    float samples = 0;     // r_samples
    int trilinear = 0;     // r_trilinear
    int showConfig = 0;    // s_showconfigonstartup
    float renderPath = 0;  // r_renderpath
    float targetSize = 0;  // r_target_size
};

// The eight screen sizes; the value of `r_mode` indexes this table.
struct ScreenSize {
    int width;
    int height;
    const char* text;
};
constexpr ScreenSize kScreenSizes[8] = {{640, 480, "640x480"},     {800, 600, "800x600"},
                                        {1024, 768, "1024x768"},   {1152, 864, "1152x864"},
                                        {1280, 960, "1280x960"},   {1600, 1200, "1600x1200"},
                                        {1920, 1440, "1920x1440"}, {1280, 1024, "1280x1024"}};

class CSettingsDlg {
public:
    // `interactive` is false in an unattended session: the dialog is then
    // shown only when forced.
    CSettingsDlg(bool forceShow, bool interactive, DisplayChoice display);

    // Fills every control from the console variables and the system's modes
    // (in enumeration order). True when the dialog must be shown; false when it
    // has ended at once with IDOK, variables untouched.
    bool OnInitDialog(const std::vector<DisplayMode>& systemModes);
    // "Применить": stores the controls into the variables, ends with IDOK.
    void OnApply();
    // "Отменить", Escape or closing: ends with IDCANCEL, changes nothing.
    void OnCancel();
    // Handlers: a new size picked in 1000, clicks on 1030 and 1031.
    void OnSizeChanged();
    void OnAdvancedClicked();
    void OnShowOnStartClicked();

    // What the person does. Disabled controls ignore it. A pick that changes
    // the selection runs the list's handler; a click toggles a check box and
    // runs its handler.
    void UserSelect(int id, int position);
    void UserClick(int id);

    SettingsList& List(int id);
    SettingsCheck& Check(int id);
    bool IsEnabled(int id) const;
    void Enable(int id, bool enabled);

    // 0 while running, else IDOK or IDCANCEL.
    int Result() const { return m_result; }
    const DisplayChoice& Display() const { return m_display; }
    const SettingsWorking& Working() const { return m_working; }
    const std::vector<ModeRecord>& Modes() const { return m_modes; }
    uint32_t SizeMask() const { return m_sizeMask; }
    int ChosenMode() const { return m_chosenMode; }

    // Builds the mode list and the size mask from the system's enumeration.
    void EnumDisplayModes(const std::vector<DisplayMode>& systemModes);

private:
    void FillRefreshRates();
    void TakeChosenMode();

    std::map<int, SettingsList> m_lists;
    std::map<int, SettingsCheck> m_checks;
    std::map<int, bool> m_enabled;
    std::vector<ModeRecord> m_modes;
    uint32_t m_sizeMask = 0;
    SettingsWorking m_working;
    bool m_forceShow = false;
    bool m_interactive = true;
    int m_chosenMode = -1;
    DisplayChoice m_display;
    int m_result = 0;
};

// How the display mode is applied: the mode to switch to, or the desktop's.
struct DisplayPlan {
    bool fullscreenSwitch = false; // false: leave the desktop in its own mode
    DisplayMode mode;              // the mode the window is sized to
    bool known = false;            // false: neither mode is known, keep the size
};
// `chosen` is null when no mode was chosen (or the chosen one is no longer
// offered); `desktop` is null when the desktop mode is unknown.
DisplayPlan PlanDisplayMode(const DisplayMode* chosen, const DisplayMode* desktop);
