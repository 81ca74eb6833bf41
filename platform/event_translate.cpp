/*
 * Turns one SDL event at a time into the window messages that a Windows-style window procedure
 * expects, and appends them to the caller's vector with the given window handle and time. Keys go
 * through VirtualKeyFromSdl, and their lParam is packed in the classic key-message layout. The
 * translator's only state, focused, keeps a lost focus from being reported twice. Event types it
 * does not handle add no message.
 */
#include "platform/event_translate.h"

#include "core/cp1251.h"

#include <SDL2/SDL_keyboard.h>

namespace {

struct ScanVk {
    SDL_Scancode scancode;
    uint32_t vk;
};

// Left and right variants, and keypad Enter, fold onto a single virtual key. A scancode that is
// not listed here and falls outside the ranges in VirtualKeyFromSdl gets 0.
const ScanVk kScanToVk[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK},      {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_RETURN, VK_RETURN},       {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},        {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},       {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU},           {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},         {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},       {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},        {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},             {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},           {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},         {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},       {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},           {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},   {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},   {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},     {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},     {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},         {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},   {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},  {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
};

// Keys whose press also types a control character.
uint32_t ControlCharOf(uint32_t vk)
{
    // These are the ASCII control codes for backspace, tab, carriage return and escape. Translate
    // emits them as WM_CHAR after the key-down.
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
    }
}

// Keys listed here get bit 24 of the key lParam: right Ctrl and Alt, the navigation block, the
// arrows, keypad Enter and keypad divide.
bool IsExtendedKey(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_RALT: case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_KP_DIVIDE:
        return true;
    default:
        return false;
    }
}

// Builds the MK_ flags from SDL's button mask and the keyboard modifiers; either Shift key or
// either Ctrl key sets its flag.
WPARAM MouseKeyFlags(uint32_t buttons, uint16_t mod)
{
    WPARAM flags = 0;
    if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
    if (mod & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

} // namespace

uint32_t VirtualKeyFromSdl(const SDL_Keysym& key)
{
    const SDL_Scancode sc = key.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return 'A' + uint32_t(sc - SDL_SCANCODE_A);
    // SDL orders the digit scancodes 1 to 9 and then 0, so 0 is handled separately.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return '1' + uint32_t(sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0)
        return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return VK_F1 + uint32_t(sc - SDL_SCANCODE_F1);
    // The keypad follows the same order. Keypad 3, for example, gives VK_NUMPAD0 + 1 + 2, which is
    // VK_NUMPAD0 + 3.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + uint32_t(sc - SDL_SCANCODE_KP_1);
    if (sc == SDL_SCANCODE_KP_0)
        return VK_NUMPAD0;
    for (const ScanVk& e : kScanToVk)
        if (e.scancode == sc)
            return e.vk;
    return 0;
}

void EventTranslator::Translate(const SDL_Event& event, HWND window, uint32_t time, std::vector<MSG>& out)
{
    auto emit = [&](uint32_t message, WPARAM w, LPARAM l) { out.push_back(MSG{window, message, w, l, time}); };

    switch (event.type) {
    case SDL_QUIT:
        emit(WM_CLOSE, 0, 0);
        break;

    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            emit(WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The window procedure answers WM_ACTIVATE with SetFocus, which
            // sends WM_SETFOCUS when the focus really changed.
            emit(WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A loss is reported only while the window is marked focused. Clearing the flag makes
            // a second loss in a row emit nothing, and FOCUS_GAINED here does not set it again.
            if (focused) {
                focused = false;
                emit(WM_ACTIVATE, WA_INACTIVE, 0);
                emit(WM_KILLFOCUS, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            emit(WM_SIZE, 0, MakeLParam(event.window.data1, event.window.data2));
            break;
        default:
            break;
        }
        break;

    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t vk = VirtualKeyFromSdl(event.key.keysym);
        if (!vk)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        // The lParam follows the classic key layout. A released Left arrow, for example, gets
        // repeat count 1, SDL's scancode in bits 16-23, bit 24 because it is an extended key, bit
        // 30 because it was down before, and bit 31 because it is being released.
        uint32_t l = 1u;                                           // repeat count
        l |= (uint32_t(event.key.keysym.scancode) & 0xFF) << 16;   // scan code
        if (IsExtendedKey(event.key.keysym.scancode))
            l |= 1u << 24;
        if (!down || event.key.repeat)
            l |= 1u << 30;                                         // previous key state
        if (!down)
            l |= 1u << 31;                                         // transition state
        emit(down ? WM_KEYDOWN : WM_KEYUP, vk, LPARAM(l));
        // A key that has a control character also gets a WM_CHAR with the same lParam, right after
        // its WM_KEYDOWN. Auto-repeats produce one each time.
        if (down)
            if (const uint32_t ch = ControlCharOf(vk))
                emit(WM_CHAR, ch, LPARAM(l));
        break;
    }

    case SDL_TEXTINPUT: {
        // Each byte of the converted text becomes one WM_CHAR with lParam 1, so a multibyte UTF-8
        // letter arrives as its single code-page byte.
        const std::string text = Utf8ToWin1251(event.text.text);
        for (unsigned char c : text)
            emit(WM_CHAR, c, 1);
        break;
    }

    case SDL_MOUSEMOTION:
        emit(WM_MOUSEMOVE, MouseKeyFlags(event.motion.state, SDL_GetModState()),
             MakeLParam(event.motion.x, event.motion.y));
        break;

    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // clicks counts rapid presses, and even counts become double clicks. Presses 2 and 4 give
        // the DBLCLK message, while press 3 gives a plain button-down.
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // With class style CS_DBLCLKS the second press of a double click
        // arrives as a DBLCLK message in place of the button-down message.
        const bool dbl = down && event.button.clicks >= 2 && event.button.clicks % 2 == 0;
        uint32_t message = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: message = !down ? WM_LBUTTONUP : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN; break;
        case SDL_BUTTON_RIGHT: message = !down ? WM_RBUTTONUP : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN; break;
        case SDL_BUTTON_MIDDLE: message = !down ? WM_MBUTTONUP : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN; break;
        default: break;
        }
        // Button state is read at this moment rather than taken from the event. Buttons other than
        // left, right and middle produce no message.
        if (message)
            emit(message, MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr), SDL_GetModState()),
                 MakeLParam(event.button.x, event.button.y));
        break;
    }

    case SDL_MOUSEWHEEL: {
        // SDL reports whole notches and each is worth 120 here. One notch down, y = -1, gives
        // -120, which is stored as 0xFF88 in the high word of wParam.
        const int delta = event.wheel.y * 120;
        emit(WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16), 0);
        break;
    }

    default:
        break;
    }
}
