// The input devices over SDL2: the keyboard state as DIK scan codes, mouse
// buttons, motion and wheel collected from the event stream (an event watch,
// so the window's own event handling is untouched), and the first joystick
// SDL can open as the game controller. Nothing is read while the window lacks
// the input focus.

#include "platform/input_devices.h"

#include "core/clock.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// One row of the scan-code table: the SDL scan code and the DIK byte it sets. Lookups walk the
// table in order, and a DIK byte may appear twice, as 0x2B does for both backslash keys.
struct ScanDik {
    SDL_Scancode scancode;
    uint8_t dik;
};

// Keyboard scan codes of the classic device layer. Codes from 0xE0 up are
// left out: that range belongs to the mouse and the controller buttons.
const ScanDik kScanToDik[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_1, 0x02},          {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},           {SDL_SCANCODE_4, 0x05},          {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},           {SDL_SCANCODE_7, 0x08},          {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},           {SDL_SCANCODE_0, 0x0B},          {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},      {SDL_SCANCODE_BACKSPACE, 0x0E},  {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},          {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},           {SDL_SCANCODE_T, 0x14},          {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},          {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},           {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},      {SDL_SCANCODE_LCTRL, 0x1D},      {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},           {SDL_SCANCODE_D, 0x20},          {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},          {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},           {SDL_SCANCODE_L, 0x26},          {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},      {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},   {SDL_SCANCODE_NONUSHASH, 0x2B},  {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},           {SDL_SCANCODE_C, 0x2E},          {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},          {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},       {SDL_SCANCODE_PERIOD, 0x34},     {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_CAPSLOCK, 0x3A},   {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},          {SDL_SCANCODE_F3, 0x3D},         {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},          {SDL_SCANCODE_F6, 0x40},         {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},          {SDL_SCANCODE_F9, 0x43},         {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_9, 0x49},       {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},        {SDL_SCANCODE_KP_5, 0x4C},       {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},     {SDL_SCANCODE_KP_1, 0x4F},       {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},        {SDL_SCANCODE_KP_0, 0x52},       {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},     {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},         {SDL_SCANCODE_F14, 0x65},        {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},   {SDL_SCANCODE_KP_ENTER, 0x9C},   {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},        {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_KP_COMMA, 0xB3},    {SDL_SCANCODE_KP_DIVIDE, 0xB5},  {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},        {SDL_SCANCODE_PAUSE, 0xC5},      {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_PAGEUP, 0xC9},     {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},       {SDL_SCANCODE_END, 0xCF},        {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},    {SDL_SCANCODE_INSERT, 0xD2},     {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},        {SDL_SCANCODE_RGUI, 0xDC},       {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},       {SDL_SCANCODE_SLEEP, 0xDF},
};

// SDL numbers mouse buttons 1 left, 2 middle, 3 right, 4.. extra; the poll
// wants 0 left, 1 right, 2 middle, 3..7 extra.
int ButtonIndexFromSdl(uint8_t button)
{
    // Maps SDL numbering onto the poll's: left 1 gives 0, right 3 gives 1, middle 2 gives 2, and
    // extras 4..8 give 3..7. Any other number gives -1, which every caller skips.
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return button >= 4 && button <= 8 ? button - 1 : -1;
    }
}

// The mouse lives on an SDL event watch. OnEvent sums motion into dx_/dy_/dz_ and queues button
// and wheel events in events_, and the read calls drain them. mutex_ guards those fields between
// the watch and the reads. acquired_ is atomic because OnEvent tests it before taking the lock.
// The keyboard, mouse buttons and joystick are instead sampled from SDL's state on each read.
class SdlInputDevices final : public InputDevices {
public:
    // The watch holds `this` as its userdata, so it must be removed before the object goes away.
    ~SdlInputDevices() override { Close(); }

    // Closing first keeps a second Open from registering the watch twice.
    bool Open(HWND window) override
    {
        Close();
        window_ = SdlWindowOf(window);
        if (!window_ || !SDL_WasInit(SDL_INIT_VIDEO))
            return false;
        {
            // Drops motion and events left from earlier use before the watch starts adding new
            // ones.
            std::lock_guard<std::mutex> guard(mutex_);
            ClearLocked();
        }
        // Close removes the watch with the same function and `this` pair, so both must match here.
        SDL_AddEventWatch(&SdlInputDevices::Watch, this);
        watching_ = true;
        // Acquired at once, but the reads still return Lost until the window has the input focus.
        acquired_ = true;
        return true;
    }

    // Only the first joystick that opens is kept. Axis a sets bit 1 << a for the first seven axes,
    // so three axes give caps 7 (X, Y, Z). Any hat adds 128, the POV bit.
    bool OpenController(uint32_t* caps) override
    {
        *caps = 0;
        // Needs a successful Open, which sets window_.
        if (!window_)
            return false;
        // Recorded so Close quits the joystick subsystem once for this init, even when no stick
        // opens.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return false;
        joystickSubsystem_ = true;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_Joystick* stick = SDL_JoystickOpen(i)) {
                joystick_ = stick;
                const int axes = SDL_JoystickNumAxes(stick);
                static const uint32_t kAxisCaps[] = {1, 2, 4, 8, 16, 32, 64};
                for (int a = 0; a < axes && a < 7; ++a)
                    *caps |= kAxisCaps[a];
                if (SDL_JoystickNumHats(stick) > 0)
                    *caps |= 128;
                return true;
            }
        }
        return false;
    }

    // The watch goes first, so no callback touches the state while the joystick is closed and the
    // queues are cleared.
    void Close() override
    {
        if (watching_) {
            SDL_DelEventWatch(&SdlInputDevices::Watch, this);
            watching_ = false;
        }
        if (joystick_) {
            SDL_JoystickClose(joystick_);
            joystick_ = nullptr;
        }
        if (joystickSubsystem_) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            joystickSubsystem_ = false;
        }
        acquired_ = false;
        window_ = nullptr;
        std::lock_guard<std::mutex> guard(mutex_);
        ClearLocked();
    }

    // Only re-arms the flag; events that arrived while it was false were dropped by OnEvent and
    // are not recovered.
    void Acquire() override
    {
        if (window_)
            acquired_ = true;
    }

    // Keys missing from the table stay 0; each mapped key that SDL reports down gets 0x80.
    InputResult ReadKeyboard(uint8_t state[256]) override
    {
        std::memset(state, 0, 256);
        if (!Readable())
            return InputResult::Lost;
        int count = 0;
        // SDL's array has `count` entries; the bound check covers table codes past its end.
        const uint8_t* sdl = SDL_GetKeyboardState(&count);
        for (const ScanDik& k : kScanToDik)
            if (int(k.scancode) < count && sdl[k.scancode])
                state[k.dik] = 0x80;
        return InputResult::Ok;
    }

    // Returns at most *count events, oldest first. On Lost the queue is emptied, so clicks made
    // before focus was lost are not delivered later.
    InputResult ReadMouseEvents(MouseEvent* events, uint32_t* count) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const uint32_t capacity = *count;
        *count = 0;
        if (!Readable()) {
            ClearLocked();
            return InputResult::Lost;
        }
        const uint32_t n = uint32_t(events_.size()) < capacity ? uint32_t(events_.size()) : capacity;
        for (uint32_t i = 0; i < n; ++i)
            events[i] = events_[i];
        *count = n;
        // Events beyond the caller's capacity stay queued for the next read.
        events_.erase(events_.begin(), events_.begin() + n);
        // The overflow is reported by one read only and then forgotten.
        const bool overflow = overflow_;
        overflow_ = false;
        return overflow ? InputResult::BufferOverflow : InputResult::Ok;
    }

    // Motion is the sum since the last read and is reset here. Buttons come from SDL's current
    // mask, not from the queued events, so a press and release inside one frame leaves no mark
    // here.
    InputResult ReadMouseState(MouseState* state) override
    {
        *state = MouseState{};
        std::lock_guard<std::mutex> guard(mutex_);
        if (!Readable()) {
            ClearLocked();
            return InputResult::Lost;
        }
        state->x = dx_;
        state->y = dy_;
        state->z = dz_;
        dx_ = dy_ = dz_ = 0;
        const uint32_t mask = SDL_GetMouseState(nullptr, nullptr);
        for (uint8_t b = 1; b <= 8; ++b) {
            const int i = ButtonIndexFromSdl(b);
            if (i >= 0 && (mask & SDL_BUTTON(b)))
                state->buttons[i] = 0x80;
        }
        return InputResult::Ok;
    }

    // Failed means no joystick was opened, and Lost means it is unfocused or unplugged. Axes fill
    // x, y, z, rx, ry, rz and then the two sliders in SDL's axis order. Axes, hats and buttons the
    // stick lacks keep their centred or up defaults.
    InputResult ReadController(ControllerState* state) override
    {
        *state = ControllerState{};
        if (!joystick_)
            return InputResult::Failed;
        if (!Readable() || !SDL_JoystickGetAttached(joystick_))
            return InputResult::Lost;
        int32_t* axes[] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz, &state->slider[0],
                           &state->slider[1]};
        const int axisCount = SDL_JoystickNumAxes(joystick_);
        for (int a = 0; a < axisCount && a < 8; ++a)
            *axes[a] = ControllerAxisFromSdl(SDL_JoystickGetAxis(joystick_, a));
        const int hats = SDL_JoystickNumHats(joystick_);
        for (int h = 0; h < hats && h < 4; ++h)
            state->pov[h] = PovFromSdlHat(SDL_JoystickGetHat(joystick_, h));
        const int buttons = SDL_JoystickNumButtons(joystick_);
        for (int b = 0; b < buttons && b < 128; ++b)
            state->buttons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
        return InputResult::Ok;
    }

    // A hint of "abc", 0 or 10000 and above falls back to 500.
    uint32_t DoubleClickTime() override
    {
        // The desktop's setting when SDL was told one, else the usual 500 ms.
        if (const char* hint = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME)) {
            const long ms = std::strtol(hint, nullptr, 10);
            if (ms > 0 && ms < 10000)
                return uint32_t(ms);
        }
        return 500;
    }

private:
    bool Focused() const { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
    bool Readable() const { return acquired_ && Focused(); }

    // The caller must hold mutex_.
    void ClearLocked()
    {
        events_.clear();
        overflow_ = false;
        dx_ = dy_ = dz_ = 0;
    }

    // Shifts SDL's tick timestamp onto the timeGetTime clock by the event's age. For example, with
    // SDL ticks 5000, an event at 4980 and timeGetTime 123456, the time is 123436. Unsigned
    // arithmetic keeps this right across wrap. Once the queue holds kMouseBufferSize events, newer
    // ones are dropped and only the overflow flag records them.
    void Push(uint32_t object, uint32_t data, uint32_t sdlTime)
    {
        // Event times on the timeGetTime clock.
        const uint32_t time = timeGetTime() - (SDL_GetTicks() - sdlTime);
        if (events_.size() >= kMouseBufferSize) {
            overflow_ = true;
            return;
        }
        events_.push_back(MouseEvent{object, data, time, sequence_++});
    }

    // Static trampoline for SDL's C callback, passing the event on to the instance given as
    // userdata.
    static int Watch(void* self, SDL_Event* event)
    {
        static_cast<SdlInputDevices*>(self)->OnEvent(*event);
        return 0;
    }

    void OnEvent(const SDL_Event& e)
    {
        // Tested without the lock, hence the atomic flag.
        if (!acquired_)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        switch (e.type) {
        case SDL_MOUSEMOTION:
            // Motion that SDL synthesises from touch input is ignored.
            if (e.motion.which == SDL_TOUCH_MOUSEID)
                break;
            dx_ += e.motion.xrel;
            dy_ += e.motion.yrel;
            break;
        // Each wheel step counts 120, negated when SDL reports flipped direction. Two steps add
        // 240 to dz_ and queue one event with data 240; negative values are stored as wrapped
        // unsigned.
        case SDL_MOUSEWHEEL: {
            int y = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                y = -y;
            dz_ += y * 120;
            if (y)
                Push(MOUSE_OBJECT_Z, uint32_t(y * 120), e.wheel.timestamp);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int i = ButtonIndexFromSdl(e.button.button);
            if (i >= 0)
                Push(MOUSE_OBJECT_BUTTON0 + uint32_t(i), e.type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u,
                     e.button.timestamp);
            break;
        }
        default:
            break;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    bool joystickSubsystem_ = false;
    bool watching_ = false;
    // Written by Open, Acquire and Close and read by the watch outside mutex_.
    std::atomic<bool> acquired_{false};

    std::mutex mutex_;
    // Never longer than kMouseBufferSize, because Push refuses further events.
    std::vector<MouseEvent> events_;
    bool overflow_ = false;
    int32_t dx_ = 0, dy_ = 0, dz_ = 0;
    // Grows by one for each queued event and is not reset by ClearLocked or Close.
    uint32_t sequence_ = 0;
};

} // namespace

std::unique_ptr<InputDevices> CreateSdlInputDevices() { return std::make_unique<SdlInputDevices>(); }

// Linear search through the table. The first match wins, and unmapped codes give 0.
uint8_t DikFromSdlScancode(int scancode)
{
    for (const ScanDik& k : kScanToDik)
        if (int(k.scancode) == scancode)
            return k.dik;
    return 0;
}

// Integer division truncates toward zero. SDL -16384 gives 32767 - 16383 = 16384, and SDL 16384
// gives 32767 + 16384 = 49151.
int32_t ControllerAxisFromSdl(int16_t value)
{
    // Both halves are scaled on their own so that -32768 gives 0, 0 gives
    // the centre 32767 exactly and 32767 gives 65535.
    if (value <= 0)
        return kAxisCentre + int32_t((int64_t(value) * 32767) / 32768);
    return kAxisCentre + int32_t((int64_t(value) * 32768) / 32767);
}

// The eight directions are 45 degrees apart, 4500 hundredths each. Centred, or any bit combination
// not listed, gives kPovCentred.
uint32_t PovFromSdlHat(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}
