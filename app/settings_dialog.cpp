/*
 * Shows the settings dialog in a borderless SDL2 window of its own, drawn with Dear ImGui over
 * OpenGL 2. RunSettingsWindow opens a SettingsWindow and runs it until the CSettingsDlg has a
 * result. Open sets up ImGui, loads a font and sizes the window from that font's dialog units. Run
 * pumps SDL events into HandleEvent and draws frames through DrawFrame, which places each entry of
 * SettingsLayout by its dialog-unit rectangle. Input reaches the model only through UserClick,
 * UserSelect and OnCancel. The model holds all state, so this window only reads and forwards.
 */
#include "app/settings_dialog.h"

#include "app/settings_model.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "platform/display_modes.h"
#include "platform/winapi.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sans-serif faces with Cyrillic letters, best first.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
// The size in pixels at which the TTF face is rasterised; it also fixes the dialog units, and so
// the size of the window.
constexpr float kFontPixels = 13.0f;

// Returns an empty vector for a file that is missing or unreadable, and LoadFont takes that as a
// sign to try the next path.
std::vector<char> ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Dialog units to pixels, from the font as the classic dialogs do: a
// horizontal unit is a quarter of the average letter width, a vertical one an
// eighth of the line height.
struct DialogUnits {
    // Fallback scale, used only until MeasureUnits has run on the built font.
    float x = 1.5f;
    float y = 1.625f;

    // For example, with x = 1.5 a control at 85 units across starts 127.5 pixels from the window's
    // left edge.
    ImVec2 Point(int dx, int dy) const { return ImVec2(float(dx) * x, float(dy) * y); }
};

// Needs a built font atlas, since CalcTextSizeA reads glyph advances. If the 52 letters measure
// 312 pixels, the average is 6 and x is 1.5. A 13-pixel font gives y = 13 × 1.25 / 8 ≈ 2.03.
DialogUnits MeasureUnits(ImFont* font)
{
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    DialogUnits units;
    const float average = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, letters).x / 52.0f;
    units.x = average / 4.0f;
    units.y = font->FontSize * 1.25f / 8.0f;
    return units;
}

// Each flag and handle below records one step of Open that succeeded. Close undoes only those
// steps, so a failed Open leaves nothing behind once the destructor runs.
class SettingsWindow {
public:
    SettingsWindow(CSettingsDlg& dialog, const char* title) : m_dialog(dialog), m_title(Win1251ToUtf8(title ? title : "")) {}
    ~SettingsWindow() { Close(); }

    bool Open();
    int Run();

private:
    void Close();
    void LoadFont();
    void HandleEvent(const SDL_Event& event);
    void DrawFrame();
    void DrawControl(const SettingsControlLayout& control);
    void DrawBanner(ImVec2 min, ImVec2 max);
    void DrawList(const SettingsControlLayout& control, ImVec2 pos, float width);

    CSettingsDlg& m_dialog;
    std::string m_title;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    bool m_imgui = false;
    bool m_sdlBackend = false;
    bool m_glBackend = false;
    // Must outlive the font atlas, because the atlas is told that it does not own these bytes.
    std::vector<char> m_fontData;
    DialogUnits m_units;
    // Set at the end of each frame and read by HandleEvent for the next batch of events, so keys
    // go to an open drop-down list instead of the dialog.
    bool m_popupOpen = false;
    // The value the click-through hint had at Open. Close puts it back, or resets the hint when
    // there was none.
    std::string m_clickThroughHint;
    bool m_hadClickThroughHint = false;
};

bool SettingsWindow::Open()
{
    if (!StartDisplayVideo())
        return false;
    if (const char* hint = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH)) {
        m_clickThroughHint = hint;
        m_hadClickThroughHint = true;
    }

    // ImGui is set up before the window exists, because the window's size depends on the measured
    // font.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    m_imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing of the dialog is saved
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.FrameRounding = 0.0f;
    style.FrameBorderSize = 1.0f;
    style.WindowPadding = ImVec2(0, 0);
    style.FramePadding = ImVec2(4, 2);
    LoadFont();

    // The font decides the size of a dialog unit, hence of the window.
    io.Fonts->Build();
    m_units = MeasureUnits(io.Fonts->Fonts[0]);
    const ImVec2 size = m_units.Point(kSettingsDialogWidth, kSettingsDialogHeight);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Created hidden, and shown only once both backends have started, so a failure never leaves an
    // empty window on screen.
    m_window = SDL_CreateWindow(m_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(size.x + 0.5f),
                                int(size.y + 0.5f), SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!m_window) {
        WriteLogParams("Settings dialog: window creation failed: %s", SDL_GetError());
        return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context) {
        WriteLogParams("Settings dialog: no GL context: %s", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(m_window, m_context);
    // A swap interval of 1 waits for vertical sync, which limits the busy loop in Run to the
    // display rate.
    SDL_GL_SetSwapInterval(1);

    m_sdlBackend = ImGui_ImplSDL2_InitForOpenGL(m_window, m_context);
    // The OpenGL backend is started only after the SDL backend. If either fails, Close shuts down
    // whichever one did start.
    m_glBackend = m_sdlBackend && ImGui_ImplOpenGL2_Init();
    if (!m_glBackend) {
        WriteLog("Settings dialog: the interface could not start");
        return false;
    }
    // Raising the window and giving it input focus lets Enter and Escape work at once, without a
    // first click.
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    SDL_SetWindowInputFocus(m_window);
    return true;
}

void SettingsWindow::LoadFont()
{
    ImGuiIO& io = ImGui::GetIO();
    // The fonts are tried in kFontFiles order. m_fontData is reused, so after a success it holds
    // the bytes of the face the atlas uses.
    for (const char* path : kFontFiles) {
        m_fontData = ReadWholeFile(path);
        if (m_fontData.empty())
            continue;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false; // the buffer stays ours
        // Only the Cyrillic glyph ranges are baked, so the labels converted from Windows-1251 have
        // their letters.
        if (io.Fonts->AddFontFromMemoryTTF(m_fontData.data(), int(m_fontData.size()), kFontPixels, &config,
                                           io.Fonts->GetGlyphRangesCyrillic()))
            return;
    }
    WriteLog("Settings dialog: no font with Cyrillic letters found (fonts-dejavu-core); using the built-in font");
    m_fontData.clear();
    io.Fonts->AddFontDefault();
}

void SettingsWindow::Close()
{
    // Teardown runs in reverse order: the backends go before the ImGui context, and the GL context
    // is released and deleted before its window is destroyed.
    if (m_glBackend)
        ImGui_ImplOpenGL2_Shutdown();
    if (m_sdlBackend)
        ImGui_ImplSDL2_Shutdown();
    if (m_imgui)
        ImGui::DestroyContext();
    m_glBackend = m_sdlBackend = m_imgui = false;
    if (m_context) {
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        // Nothing of the dialog's input or focus changes may reach the game
        // window that comes next.
        SDL_PumpEvents();
        // Pumping first moves the events SDL still holds into the queue, so that the flush removes
        // them too.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    if (m_hadClickThroughHint)
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, m_clickThroughHint.c_str());
    else
        SDL_ResetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
    m_hadClickThroughHint = false;
}

void SettingsWindow::HandleEvent(const SDL_Event& event)
{
    // Every event goes to ImGui first, so widgets see clicks and keys. The lines below add the
    // dialog-wide shortcuts.
    ImGui_ImplSDL2_ProcessEvent(&event);
    switch (event.type) {
    case SDL_QUIT:
        m_dialog.OnCancel();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            m_dialog.OnCancel();
        break;
    case SDL_KEYDOWN:
        // An open list takes its own keys (Escape closes it).
        if (m_popupOpen || event.key.repeat)
            break;
        // Enter acts as the default Apply button and Escape as Cancel. Auto-repeated key presses
        // are ignored.
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            m_dialog.UserClick(IDC_APPLY);
        else if (event.key.keysym.sym == SDLK_ESCAPE)
            m_dialog.UserClick(IDC_CANCEL);
        break;
    default:
        break;
    }
}

int SettingsWindow::Run()
{
    // Frames are drawn while something happens, otherwise a few times a
    // second, so an idle dialog costs next to nothing.
    int busyFrames = 3;
    // The loop ends as soon as the model has a result, whether from a button, a shortcut or
    // closing the window.
    while (!m_dialog.Result()) {
        SDL_Event event;
        // While busy, the loop polls without blocking. Once three frames pass with no event, it
        // waits up to 250 ms, so an idle dialog redraws about four times a second.
        const bool got = busyFrames > 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, 250);
        if (got) {
            busyFrames = 3;
            do {
                // All queued events are handled before the next frame, but a result stops the
                // batch so no further input reaches a finished dialog.
                HandleEvent(event);
            } while (!m_dialog.Result() && SDL_PollEvent(&event));
        } else if (busyFrames > 0) {
            --busyFrames;
        }
        if (m_dialog.Result())
            break;
        DrawFrame();
        // The 15 ms pause keeps the busy frames from spinning the processor when vertical sync
        // does not hold them back.
        if (busyFrames > 0)
            SDL_Delay(15);
    }
    return m_dialog.Result();
}

void SettingsWindow::DrawFrame()
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // One invisible ImGui window covers the whole SDL window; the controls are placed in it by
    // absolute cursor positions.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##settings", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    for (const SettingsControlLayout& control : SettingsLayout())
        DrawControl(control);
    // This is measured after every control is drawn, so it reflects a list dropped open during
    // this frame.
    m_popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::End();

    ImGui::Render();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    glViewport(0, 0, width, height);
    // The clear colour matches the ImGui window background, so no seam shows at the edges.
    const ImVec4 back = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(back.x, back.y, back.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(m_window);
}

void SettingsWindow::DrawBanner(ImVec2 min, ImVec2 max)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 left = IM_COL32(52, 38, 22, 255);
    const ImU32 right = IM_COL32(150, 112, 60, 255);
    // A horizontal gradient from the dark colour on the left to the light one on the right; the
    // corner colours are given clockwise from the top left.
    draw->AddRectFilledMultiColor(min, max, left, right, right, left);
    const ImVec2 text = ImGui::CalcTextSize(m_title.c_str());
    // The title is centred vertically in the banner and indented 12 pixels from its left edge.
    const ImVec2 at(min.x + 12.0f, (min.y + max.y - text.y) * 0.5f);
    draw->AddText(at, IM_COL32(255, 244, 220, 255), m_title.c_str());
}

void SettingsWindow::DrawList(const SettingsControlLayout& control, ImVec2 pos, float width)
{
    const SettingsList& list = m_dialog.List(control.id);
    // With no selection the closed list shows an empty preview.
    const std::string preview = list.HasSelection() ? Win1251ToUtf8(list.items[size_t(list.selection)].text) : "";
    ImGui::SetCursorPos(pos);
    ImGui::SetNextItemWidth(width);
    // The template's height is that of the dropped list.
    const float dropped = float(control.height) * m_units.y;
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, dropped));
    if (ImGui::BeginCombo("##list", preview.c_str())) {
        for (size_t i = 0; i < list.items.size(); ++i) {
            ImGui::PushID(int(i));
            // Each item's ImGui ID is its index, so items with the same text do not clash.
            const bool selected = int(i) == list.selection;
            const std::string text = Win1251ToUtf8(list.items[i].text);
            if (ImGui::Selectable(text.c_str(), selected))
                m_dialog.UserSelect(control.id, int(i));
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void SettingsWindow::DrawControl(const SettingsControlLayout& control)
{
    const ImVec2 pos = m_units.Point(control.x, control.y);
    const ImVec2 size = m_units.Point(control.width, control.height);
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 min(origin.x + pos.x, origin.y + pos.y);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const std::string text = Win1251ToUtf8(control.text);
    // Static controls are never greyed. The others follow the model's enabled map, which is how
    // the advanced group is switched off.
    const bool disabled = control.id != IDC_STATIC && !m_dialog.IsEnabled(control.id);

    // IDC_STATIC is shared by several controls, so each of those is given an ID from its index in
    // the layout plus 100000, which stays clear of the real control IDs.
    ImGui::PushID(control.id == IDC_STATIC ? int(&control - SettingsLayout().data()) + 100000 : control.id);
    ImGui::BeginDisabled(disabled);
    switch (control.kind) {
    case SettingsControlKind::Picture:
        DrawBanner(min, max);
        break;
    case SettingsControlKind::Label:
        ImGui::SetCursorPos(pos);
        ImGui::TextUnformatted(text.c_str());
        break;
    case SettingsControlKind::DropDown:
        DrawList(control, pos, size.x);
        break;
    case SettingsControlKind::DefaultButton:
    case SettingsControlKind::Button: {
        const bool isDefault = control.kind == SettingsControlKind::DefaultButton;
        ImGui::SetCursorPos(pos);
        if (isDefault)
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        if (ImGui::Button(text.c_str(), size))
            m_dialog.UserClick(control.id);
        if (isDefault)
            ImGui::PopStyleVar();
        break;
    }
    case SettingsControlKind::CheckBox: {
        ImGui::SetCursorPos(pos);
        // This works only because SettingsLayout lists the group frame before this check box: the
        // fill has to paint over a line that is already drawn.
        if (control.id == IDC_ADVANCED) {
            // This check box is the caption of the group frame: clear the
            // frame's line behind it.
            const ImGuiStyle& style = ImGui::GetStyle();
            const float box = ImGui::GetFrameHeight();
            const float width = box + style.ItemInnerSpacing.x + ImGui::CalcTextSize(text.c_str()).x + 4.0f;
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x - 2.0f, min.y), ImVec2(min.x + width, min.y + box),
                                                      ImGui::GetColorU32(ImGuiCol_WindowBg));
        }
        // ImGui changes only the local copy. The model toggles its own state through UserClick, so
        // both end up in agreement.
        bool checked = m_dialog.Check(control.id).checked;
        if (ImGui::Checkbox(text.c_str(), &checked))
            m_dialog.UserClick(control.id);
        break;
    }
    case SettingsControlKind::GroupFrame: {
        // The line runs through the middle of the caption's height.
        const float middle = ImGui::GetFrameHeight() * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x, min.y + middle), max, ImGui::GetColorU32(ImGuiCol_Border));
        break;
    }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

} // namespace

int RunSettingsWindow(CSettingsDlg& dialog, const char* title)
{
    // The destructor closes everything whether Open succeeded or not.
    SettingsWindow window(dialog, title);
    if (!window.Open())
        return 0;
    return window.Run();
}
