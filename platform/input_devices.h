#pragma once
// The devices behind the input poll, in the shape the poll was designed
// around: a 256-byte keyboard state of DIK codes, a mouse with a buffer of
// button and axis events and a 20-byte state (motion, wheel, 8 buttons), and
// a game controller with axes in 0..65535 (centre 32767), a point-of-view hat
// in hundredths of degrees and buttons.

#include "platform/winapi.h"

#include <cstdint>
#include <memory>

enum class InputResult {
    Ok,
    Lost,           // the device was lost (focus, unplugged): acquire again
    BufferOverflow, // the mouse buffer overflowed; the events read are valid
    Failed,
};

// Objects a buffered mouse event concerns (byte offsets into the mouse
// state, as the classic device layer numbers them).
enum MouseObject : uint32_t {
    MOUSE_OBJECT_X = 0,
    MOUSE_OBJECT_Y = 4,
    MOUSE_OBJECT_Z = 8,
    MOUSE_OBJECT_BUTTON0 = 12, // left; BUTTON0 + i is button i (0..7)
};

struct MouseEvent {
    uint32_t object = 0;   // MouseObject
    uint32_t data = 0;     // buttons: 0x80 pressed, 0 released; axes: motion
    uint32_t time = 0;     // milliseconds on the timeGetTime clock
    uint32_t sequence = 0;
};

struct MouseState {
    int32_t x = 0, y = 0, z = 0; // motion since the last read (y downwards)
    uint8_t buttons[8] = {};     // 0x80 when down
};

constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int32_t kAxisCentre = 32767;

struct ControllerState {
    int32_t x = kAxisCentre, y = kAxisCentre, z = kAxisCentre;
    int32_t rx = kAxisCentre, ry = kAxisCentre, rz = kAxisCentre;
    int32_t slider[2] = {kAxisCentre, kAxisCentre};
    uint32_t pov[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t buttons[128] = {}; // 0x80 when down
};

constexpr uint32_t kMouseBufferSize = 64;

class InputDevices {
public:
    virtual ~InputDevices() = default;

    // Creates the keyboard and the buffered mouse (kMouseBufferSize events)
    // for the window and acquires them. False on any failure.
    virtual bool Open(HWND window) = 0;
    // Takes the first game controller that can be acquired; false when there
    // is none. `caps` gets its ControllerCaps bits.
    virtual bool OpenController(uint32_t* caps) = 0;
    // Releases every device (safe to call when nothing is open).
    virtual void Close() = 0;
    // Acquires the open devices again; results are not reported.
    virtual void Acquire() = 0;

    // Each read fills its output completely; a lost device reads as all keys
    // and buttons up, no motion and no events.
    virtual InputResult ReadKeyboard(uint8_t state[256]) = 0;
    // Up to *count events, oldest first; *count becomes the number read.
    virtual InputResult ReadMouseEvents(MouseEvent* events, uint32_t* count) = 0;
    virtual InputResult ReadMouseState(MouseState* state) = 0;
    virtual InputResult ReadController(ControllerState* state) = 0;

    // The system's double-click time in milliseconds.
    virtual uint32_t DoubleClickTime() = 0;
};

// The devices the poll uses from the next InitDirectInput on; null restores
// the SDL devices. The poll owns them.
void SetInputDevices(std::unique_ptr<InputDevices> devices);

// The SDL implementation (input_sdl.cpp).
std::unique_ptr<InputDevices> CreateSdlInputDevices();

// DIK code of an SDL scan code (0 when the key has none).
uint8_t DikFromSdlScancode(int scancode);
// Controller axis value of an SDL axis value: -32768..32767 onto 0..65535
// with the rest position exactly at the centre, 32767.
int32_t ControllerAxisFromSdl(int16_t value);
// Point-of-view value of an SDL hat position (hundredths of degrees
// clockwise from straight ahead, kPovCentred when centred).
uint32_t PovFromSdlHat(uint8_t hat);
