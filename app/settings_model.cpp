/*
 * Keeps the settings dialog's state apart from any drawing. The working copy is read from console
 * variables, and the lists and check boxes are filled from it and from the system's display modes.
 * UserClick and UserSelect carry the person's input and OnApply writes the choices back. Display
 * modes go through two indexes. m_modes holds the 32-bit modes of the known sizes in ascending
 * refresh rate, and each keeps its place in the system enumeration. The refresh list's item values
 * are positions in m_modes, and TakeChosenMode turns the chosen one into a DisplayChoice.
 * PlanDisplayMode then decides whether the chosen mode needs a full-screen switch.
 */
#include "app/settings_model.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "platform/winapi.h"

#include <cstdio>

namespace {

// Missing variables, and variables that are not Float, read as 0.
float VarValue(const char* name)
{
    const CZConsoleVar* v = g_Console.FindVar(name);
    return v && v->kind == CZConsoleVar::Float ? v->value : 0.0f;
}

void SetVar(const char* name, float value)
{
    // Variables that are missing or not Float are left untouched. A change sets `modified`.
    CZConsoleVar* v = g_Console.FindVar(name);
    if (v && v->kind == CZConsoleVar::Float) {
        v->value = value;
        v->modified = true;
    }
}

// The variable takes the list's selected item value. A list without a
// selection (its saved value matched no item) stores -1, which every reader
// of these settings takes as "automatic" (or its default).
void SetVarFromList(const char* name, const SettingsList& list)
{
    // For example, an r_anisotropy list with its "2x" item selected stores 2.0, and one with
    // nothing selected stores -1.0.
    SetVar(name, float(list.HasSelection() ? list.SelectedValue() : -1));
}

// A setting as the dialog's integer working copy: any float may come from
// "qel.cfg", so the value is clamped before it is made an integer.
int IntVarValue(const char* name) { return SettingToInt(VarValue(name)); }

// Searches only the first 8 entries of kScreenSizes. A size not among them gives -1, and such
// modes are dropped from the dialog.
int SizeIndexOf(const DisplayMode& mode)
{
    for (int i = 0; i < 8; ++i)
        if (kScreenSizes[i].width == mode.width && kScreenSizes[i].height == mode.height)
            return i;
    return -1;
}

// The controls of the advanced group, enabled by check box 1030.
constexpr int kAdvancedControls[] = {IDC_RENDERPATH,       IDC_RENDERPATH_LABEL,  IDC_TEXTURES,
                                     IDC_POSTPROCESS,      IDC_POSTPROCESS_LABEL, IDC_TEXTURES_LABEL,
                                     IDC_ANTIALIAS_LABEL,  IDC_ANISOTROPY_LABEL,  IDC_TRILINEAR,
                                     IDC_ANTIALIAS,        IDC_ANISOTROPY};

// Each ID here gets a list, or below a check box, in the constructor. List and Check use `at`, so
// any other ID throws std::out_of_range.
constexpr int kListIds[] = {IDC_SIZE,      IDC_RENDERPATH, IDC_POSTPROCESS, IDC_TEXTURES,
                            IDC_REFRESH,   IDC_ANTIALIAS,  IDC_ANISOTROPY};
constexpr int kCheckIds[] = {IDC_ADVANCED, IDC_SHADOWS, IDC_ENVIRONMENT, IDC_SHOWFPS, IDC_TRILINEAR, IDC_SHOWONSTART};

} // namespace

const std::vector<SettingsControlLayout>& SettingsLayout()
{
    using K = SettingsControlKind;
    // Built once and shared by the model and the window. Each row is the control's ID, kind, text
    // (Windows-1251), then x, y, width and height in dialog units. For a drop-down the height is
    // that of the dropped list. The order is also the drawing order.
    static const std::vector<SettingsControlLayout> layout = {
        {IDC_BANNER, K::Picture, "", 3, 3, 356, 41},
        {IDC_STATIC, K::Label, Ru("Разрешение экрана:"), 3, 57, 78, 9},
        {IDC_SIZE, K::DropDown, "", 85, 55, 83, 73},
        {IDC_STATIC, K::Label, Ru("Частота обновления:"), 177, 58, 76, 9},
        {IDC_REFRESH, K::DropDown, "", 257, 55, 31, 73},
        {IDC_APPLY, K::DefaultButton, Ru("Применить"), 310, 55, 50, 16},
        {IDC_CANCEL, K::Button, Ru("Отменить"), 310, 75, 50, 16},
        {IDC_SHADOWS, K::CheckBox, Ru("Динамические тени"), 12, 77, 84, 10},
        {IDC_ENVIRONMENT, K::CheckBox, Ru("Использовать карты окружения"), 103, 77, 126, 10},
        {IDC_SHOWFPS, K::CheckBox, Ru("Показать fps"), 237, 77, 60, 10},
        {IDC_STATIC, K::GroupFrame, "", 3, 95, 358, 96},
        {IDC_ADVANCED, K::CheckBox, Ru("Дополнительные настройки"), 10, 95, 108, 10},
        {IDC_RENDERPATH_LABEL, K::Label, Ru("Режим рендера:"), 39, 107, 62, 9},
        {IDC_RENDERPATH, K::DropDown, "", 103, 106, 257, 131},
        {IDC_POSTPROCESS_LABEL, K::Label, Ru("Качество постобработки:"), 14, 124, 87, 9},
        {IDC_POSTPROCESS, K::DropDown, "", 103, 121, 257, 78},
        {IDC_TEXTURES_LABEL, K::Label, Ru("Качество текстур:"), 16, 140, 84, 9},
        {IDC_TEXTURES, K::DropDown, "", 103, 138, 257, 105},
        {IDC_ANTIALIAS_LABEL, K::Label, Ru("Режим сглаживания:"), 15, 159, 85, 9},
        {IDC_ANTIALIAS, K::DropDown, "", 103, 156, 84, 76},
        {IDC_ANISOTROPY_LABEL, K::Label, Ru("Анизотропная фильтрация:"), 199, 159, 95, 10},
        {IDC_ANISOTROPY, K::DropDown, "", 295, 157, 66, 76},
        {IDC_TRILINEAR, K::CheckBox, Ru("Трилинейная фильтрация"), 22, 175, 103, 10},
        {IDC_SHOWONSTART, K::CheckBox, Ru("Показывать настройки при каждом старте игры"), 177, 175, 181, 10},
    };
    // The window relies on this vector staying put, because it finds a static control's index by
    // pointer difference.
    return layout;
}

// ---- Lists -----------------------------------------------------------------

int SettingsList::Add(const std::string& text, int value)
{
    // Items keep the order they were added in. The returned position is what Select takes.
    items.push_back(Item{text, value});
    return int(items.size()) - 1;
}

void SettingsList::Clear()
{
    // Emptying the list always drops the selection as well, so no stale position stays behind.
    items.clear();
    selection = -1;
}

void SettingsList::Select(int position)
{
    // A position out of range clears the selection instead of keeping the old one.
    selection = position >= 0 && position < int(items.size()) ? position : -1;
}

bool SettingsList::SelectValue(float value)
{
    // An exact float comparison: r_target_size 512.0 selects the second post-processing item,
    // while 500.0 matches nothing and clears the selection.
    for (size_t i = 0; i < items.size(); ++i)
        if (float(items[i].value) == value) {
            selection = int(i);
            return true;
        }
    selection = -1;
    return false;
}

// ---- The dialog ------------------------------------------------------------

CSettingsDlg::CSettingsDlg(bool forceShow, bool interactive, DisplayChoice display)
    : m_forceShow(forceShow), m_interactive(interactive), m_display(display)
{
    // Taking the map entry default-constructs an empty list for each ID.
    for (int id : kListIds)
        m_lists[id];
    for (int id : kCheckIds)
        m_checks[id];
}

SettingsList& CSettingsDlg::List(int id) { return m_lists.at(id); }
SettingsCheck& CSettingsDlg::Check(int id) { return m_checks.at(id); }

bool CSettingsDlg::IsEnabled(int id) const
{
    // Controls that were never switched count as enabled.
    const auto it = m_enabled.find(id);
    return it == m_enabled.end() || it->second;
}

void CSettingsDlg::Enable(int id, bool enabled) { m_enabled[id] = enabled; }

void CSettingsDlg::EnumDisplayModes(const std::vector<DisplayMode>& systemModes)
{
    m_modes.clear();
    m_sizeMask = 0;
    // The value of i is the mode's number in the system enumeration. It is stored so that
    // ApplyDisplayMode can ask for the same mode again.
    for (size_t i = 0; i < systemModes.size(); ++i) {
        const DisplayMode& mode = systemModes[i];
        const int size = SizeIndexOf(mode);
        if (mode.bitsPerPixel != 32 || size < 0)
            continue;
        // Ascending refresh rate: after the last record with a lower rate, so
        // among equal rates the mode enumerated later comes first.
        size_t at = 0;
        // An insertion sort from the back. For rates enumerated as 60, 75, 60, the order builds as
        // [60] and then [60, 75]; the second 60 finds no lower rate, goes in at position 0 and
        // gives [60′, 60, 75].
        for (size_t j = m_modes.size(); j > 0; --j)
            if (m_modes[j - 1].mode.refreshRate < mode.refreshRate) {
                at = j;
                break;
            }
        m_modes.insert(m_modes.begin() + std::ptrdiff_t(at), ModeRecord{mode, int(i)});
        // One bit per kScreenSizes index. OnInitDialog offers only the sizes that have a bit set.
        m_sizeMask |= 1u << size;
    }
}

void CSettingsDlg::FillRefreshRates()
{
    // The refresh list is rebuilt from scratch, and m_chosenMode stays -1 if the selected size has
    // no modes.
    SettingsList& rates = List(IDC_REFRESH);
    rates.Clear();
    m_chosenMode = -1;
    const SettingsList& sizes = List(IDC_SIZE);
    if (!sizes.HasSelection())
        return;
    const int sizeIndex = sizes.SelectedValue();
    if (sizeIndex < 0 || sizeIndex >= 8)
        return;
    const ScreenSize& size = kScreenSizes[sizeIndex];
    for (size_t i = 0; i < m_modes.size(); ++i) {
        const DisplayMode& mode = m_modes[i].mode;
        if (mode.width != size.width || mode.height != size.height)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", mode.refreshRate);
        // Each item's value is a position in m_modes, not a system mode number.
        const int position = rates.Add(text, int(i));
        // When several modes share the saved rate, the last one found stays selected.
        if (float(mode.refreshRate) == m_working.refreshRate) {
            rates.Select(position);
            m_chosenMode = int(i);
        }
    }
    if (!rates.HasSelection() && !rates.items.empty()) {
        // With no match, the last item is taken. Because m_modes is sorted ascending, that is the
        // highest rate for the size.
        rates.Select(int(rates.items.size()) - 1);
        m_chosenMode = rates.items.back().value;
    }
}

void CSettingsDlg::TakeChosenMode()
{
    // m_chosenMode comes from the refresh list, so it is checked against m_modes before use.
    if (m_chosenMode >= 0 && m_chosenMode < int(m_modes.size())) {
        const ModeRecord& record = m_modes[size_t(m_chosenMode)];
        m_display.modeNumber = record.systemIndex;
        m_display.width = uint32_t(record.mode.width);
        m_display.height = uint32_t(record.mode.height);
    } else {
        // No usable mode: the desktop keeps its own.
        m_chosenMode = -1;
        // Width and height keep their previous values; only the mode number says that no mode is
        // chosen.
        m_display.modeNumber = -1;
    }
}

bool CSettingsDlg::OnInitDialog(const std::vector<DisplayMode>& systemModes)
{
    m_chosenMode = -1;
    m_result = 0;
    m_working.mode = VarValue("r_mode");
    m_working.refreshRate = VarValue("s_refreshrate");
    m_working.textureLod = IntVarValue("r_texture_lod");
    m_working.shadows = IntVarValue("r_shadows");
    m_working.environment = IntVarValue("r_environment");
    m_working.drawFps = IntVarValue("n_drawfps");
    m_working.anisotropy = VarValue("r_anisotropy");
    m_working.samples = VarValue("r_samples");
    m_working.trilinear = IntVarValue("r_trilinear");
    m_working.showConfig = IntVarValue("s_showconfigonstartup");
    m_working.renderPath = VarValue("r_renderpath");
    m_working.targetSize = VarValue("r_target_size");

    // The advanced group always starts unchecked, so its controls open disabled.
    Check(IDC_ADVANCED).checked = false;
    OnAdvancedClicked();

    EnumDisplayModes(systemModes);

    SettingsList& sizes = List(IDC_SIZE);
    sizes.Clear();
    for (int i = 0; i < 8; ++i)
        if (m_sizeMask & (1u << i))
            sizes.Add(kScreenSizes[i].text, i);
    // If the saved r_mode size is not offered, the first size offered is chosen. With no sizes at
    // all, Select(0) leaves the list without a selection.
    if (!sizes.SelectValue(m_working.mode))
        sizes.Select(0);
    // This has to come after the size list is filled, because the rates depend on the selected
    // size.
    FillRefreshRates();

    SettingsList& paths = List(IDC_RENDERPATH);
    paths.Clear();
    paths.Add(Ru("Автоопределение"), -1);
    paths.Add("nVidia GeForce 4 Ti, GeForce 3", 0);
    paths.Add("nVidia GeForce FX 5700 - 5950", 1);
    paths.Add("nVidia GeForce FX 5200 - 5600", 2);
    paths.Add("ATi Radeon 8500 - 9200", 3);
    paths.Add(Ru("ATi Radeon 9500 и выше, GeForce FX"), 4);
    paths.Add(Ru("nVidia GeForce 6200 и выше"), 5);
    paths.SelectValue(m_working.renderPath);

    SettingsList& post = List(IDC_POSTPROCESS);
    post.Clear();
    post.Add(Ru("низкое"), 256);
    post.Add(Ru("стандартное"), 512);
    post.Add(Ru("высокое"), 1024);
    post.SelectValue(m_working.targetSize);

    SettingsList& textures = List(IDC_TEXTURES);
    textures.Clear();
    textures.Add(Ru("Несжатые, высокое качество (512 МБ)"));
    textures.Add(Ru("Сжатые, высокое качество (256 МБ)"));
    textures.Add(Ru("Сжатые, среднее качество (128 МБ)"));
    textures.Add(Ru("Сжатые, низкое качество (64 МБ)"));
    textures.Add(Ru("Сжатые, минимальное качество (32 МБ)"));
    // Selected by position, because r_texture_lod is the item's index. An index out of range
    // leaves the list without a selection.
    textures.Select(m_working.textureLod);

    SettingsList& antialias = List(IDC_ANTIALIAS);
    antialias.Clear();
    antialias.Add(Ru("нет"), 0);
    antialias.Add("2x", 2);
    antialias.Add("4x", 4);
    antialias.Add("6x", 6);
    antialias.Add("8x", 8);
    antialias.SelectValue(m_working.samples);

    SettingsList& anisotropy = List(IDC_ANISOTROPY);
    anisotropy.Clear();
    anisotropy.Add(Ru("оптимальная"), -1);
    anisotropy.Add(Ru("нет"), 0);
    anisotropy.Add("2x", 2);
    anisotropy.Add("4x", 4);
    anisotropy.Add("8x", 8);
    anisotropy.Add("16x", 16);
    anisotropy.SelectValue(m_working.anisotropy);

    Check(IDC_SHADOWS).checked = m_working.shadows != 0;
    Check(IDC_ENVIRONMENT).checked = m_working.environment != 0;
    Check(IDC_SHOWFPS).checked = m_working.drawFps != 0;
    Check(IDC_TRILINEAR).checked = m_working.trilinear != 0;
    Check(IDC_SHOWONSTART).checked = m_working.showConfig != 0;

    // Runs even when the dialog is accepted unseen, so Display() still reflects the saved size and
    // rate.
    TakeChosenMode();

    // Not wanted (or nobody there to answer it): accepted unseen.
    if (!m_forceShow && (m_working.showConfig == 0 || !m_interactive)) {
        m_result = IDOK;
        return false;
    }
    return true;
}

void CSettingsDlg::OnSizeChanged()
{
    // A rate of -1 matches no mode, so FillRefreshRates falls back to the highest rate of the new
    // size.
    m_working.refreshRate = -1.0f;
    FillRefreshRates();
}

void CSettingsDlg::OnAdvancedClicked()
{
    const bool on = Check(IDC_ADVANCED).checked;
    for (int id : kAdvancedControls)
        Enable(id, on);
}

void CSettingsDlg::OnShowOnStartClicked() { m_working.showConfig = Check(IDC_SHOWONSTART).checked ? 1 : 0; }

void CSettingsDlg::UserSelect(int id, int position)
{
    // Input is ignored once the dialog has a result, for a disabled control, and for an ID that is
    // not a list.
    if (m_result || !IsEnabled(id) || !m_lists.count(id))
        return;
    SettingsList& list = List(id);
    // Choosing the item that is already selected does nothing, so a size list clicked on its
    // current item keeps its refresh rate.
    if (position < 0 || position >= int(list.items.size()) || position == list.selection)
        return;
    list.Select(position);
    if (id == IDC_SIZE)
        OnSizeChanged();
}

void CSettingsDlg::UserClick(int id)
{
    if (m_result || !IsEnabled(id))
        return;
    if (id == IDC_APPLY) {
        OnApply();
        return;
    }
    if (id == IDC_CANCEL) {
        OnCancel();
        return;
    }
    // Any other ID that is not a check box is ignored.
    if (!m_checks.count(id))
        return;
    // The model's state changes first; the handlers below then read the new value.
    Check(id).checked = !Check(id).checked;
    if (id == IDC_ADVANCED)
        OnAdvancedClicked();
    else if (id == IDC_SHOWONSTART)
        OnShowOnStartClicked();
}

void CSettingsDlg::OnApply()
{
    SetVar("r_trilinear", Check(IDC_TRILINEAR).checked ? 1.0f : 0.0f);
    SetVar("r_shadows", Check(IDC_SHADOWS).checked ? 1.0f : 0.0f);
    SetVar("r_environment", Check(IDC_ENVIRONMENT).checked ? 1.0f : 0.0f);
    SetVar("n_drawfps", Check(IDC_SHOWFPS).checked ? 1.0f : 0.0f);

    // The size list always has a selection while it has items; without any
    // (no usable display mode) the size is left as it was.
    if (List(IDC_SIZE).HasSelection())
        SetVar("r_mode", float(List(IDC_SIZE).SelectedValue()));

    const SettingsList& rates = List(IDC_REFRESH);
    // The list's value is a position in m_modes, which TakeChosenMode turns into the system mode
    // number and its size.
    m_chosenMode = rates.HasSelection() ? rates.SelectedValue() : -1;
    TakeChosenMode();
    if (m_chosenMode >= 0)
        SetVar("s_refreshrate", float(m_modes[size_t(m_chosenMode)].mode.refreshRate));

    SetVarFromList("r_renderpath", List(IDC_RENDERPATH));
    SetVarFromList("r_target_size", List(IDC_POSTPROCESS));
    SetVarFromList("r_anisotropy", List(IDC_ANISOTROPY));
    SetVarFromList("r_samples", List(IDC_ANTIALIAS));
    if (List(IDC_TEXTURES).HasSelection())
        SetVar("r_texture_lod", float(List(IDC_TEXTURES).selection));

    // This is taken from the working copy, which OnShowOnStartClicked keeps up to date with the
    // check box.
    SetVar("s_showconfigonstartup", float(m_working.showConfig));
    m_result = IDOK;
}

void CSettingsDlg::OnCancel() { m_result = IDCANCEL; }

// ---- Applying the display mode ---------------------------------------------

DisplayPlan PlanDisplayMode(const DisplayMode* chosen, const DisplayMode* desktop)
{
    DisplayPlan plan;
    if (chosen) {
        plan.known = true;
        plan.mode = *chosen;
        // A rate of 0 means the system does not tell: any rate of that size.
        const bool sameAsDesktop = desktop && desktop->width == chosen->width && desktop->height == chosen->height &&
                                   desktop->bitsPerPixel == chosen->bitsPerPixel &&
                                   (chosen->refreshRate == 0 || desktop->refreshRate == chosen->refreshRate);
        plan.fullscreenSwitch = !sameAsDesktop;
        if (sameAsDesktop)
            plan.mode = *desktop;
    } else if (desktop) {
        plan.known = true;
        plan.mode = *desktop;
    }
    // If neither mode is given, `known` stays unset and ApplyDisplayMode keeps the screen size it
    // had.
    return plan;
}
