#include "platform/input.h"

#include "core/console.h"
#include "platform/input_devices.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

uint8_t g_MouseDoubleClick[3];
uint8_t g_MouseButtonDown[3];

namespace {

std::unique_ptr<InputDevices> g_Devices;
bool g_Ready = false;
bool g_HasController = false;
uint32_t g_Caps = 0;
uint32_t g_DoubleClickTime = 500;
// Time of the last relevant event per button (left: the last press that
// did not complete a pair; right and middle: the button's last event).
uint32_t g_LastClickTime[3];

// Mouse filter: the last four motions per axis, newest last.
int32_t g_FilterX[4];
int32_t g_FilterY[4];
bool g_FilterPrimed = false;

InputDevices& Devices()
{
    if (!g_Devices)
        g_Devices = CreateSdlInputDevices();
    return *g_Devices;
}

// Stick deflection as a level 0, 1, 2 or 4 with the sign of the deflection.
int StickLevel(int32_t value)
{
    const int32_t d = value - kAxisCentre;
    const int32_t a = std::abs(d);
    const int level = a > 24573 ? 4 : a > 16382 ? 2 : a > 8191 ? 1 : 0;
    return d < 0 ? -level : level;
}

int32_t Filtered(const int32_t h[4])
{
    return int32_t((float(h[3]) + 0.5f * float(h[2]) + 0.25f * float(h[1]) + 0.125f * float(h[0])) / 2.0f);
}

void Filter(int32_t h[4], int32_t value)
{
    h[0] = h[1];
    h[1] = h[2];
    h[2] = h[3];
    h[3] = value;
}

} // namespace

void SetInputDevices(std::unique_ptr<InputDevices> devices)
{
    ShutdownDirectInput();
    g_Devices = std::move(devices);
}

bool InputReady() { return g_Ready; }

bool InitDirectInput(HWND window)
{
    // The first focus gain arrives while the window is being created, before
    // the start-up's own call: release what an earlier call holds first.
    ShutdownDirectInput();
    InputDevices& devices = Devices();
    if (!window || !devices.Open(window)) {
        devices.Close();
        return false;
    }
    uint32_t caps = 0;
    g_HasController = devices.OpenController(&caps);
    if (g_HasController)
        g_Caps |= caps;
    g_Ready = true;
    g_DoubleClickTime = devices.DoubleClickTime();
    return true;
}

void ShutdownDirectInput()
{
    g_Ready = false;
    g_HasController = false;
    if (g_Devices)
        g_Devices->Close();
}

void ReacquireInput()
{
    if (g_Ready && g_Devices)
        g_Devices->Acquire();
}

void PollInput()
{
    if (!g_Ready || !g_Devices)
        return;
    InputDevices& devices = *g_Devices;

    std::memcpy(prevkeys, keys, sizeof keys);

    if (devices.ReadKeyboard(keys) == InputResult::Lost)
        ReacquireInput();

    MouseEvent events[kMouseBufferSize];
    uint32_t eventCount = kMouseBufferSize;
    if (devices.ReadMouseEvents(events, &eventCount) != InputResult::Ok)
        ReacquireInput();
    if (eventCount > kMouseBufferSize)
        eventCount = kMouseBufferSize;

    MouseState mouse;
    if (devices.ReadMouseState(&mouse) == InputResult::Lost)
        ReacquireInput();
    int32_t dx = mouse.x;
    int32_t dy = mouse.y;

    if (g_HasController) {
        ControllerState pad;
        if (devices.ReadController(&pad) == InputResult::Lost)
            ReacquireInput();

        for (int i = 0; i < 6; ++i)
            keys[250 + i] = pad.buttons[i] ? 1 : 0;

        // The hat moves the view like the mouse: 0 is straight ahead.
        if ((g_Caps & CAPS_POV) && pad.pov[0] != kPovCentred) {
            const float a = float(pad.pov[0]) / 100.0f * 0.017453292f;
            const float s = std::sin(a);
            const float c = std::cos(a);
            if (s > 0.1f)
                dx = 20;
            else if (s < -0.1f)
                dx = -20;
            if (c > 0.1f)
                dy = 20;
            else if (c < -0.1f)
                dy = -20;
        }

        int xLevel = 0;
        int yLevel = 0;
        if ((g_Caps & CAPS_X_AXIS) && pad.x != kAxisCentre)
            xLevel = StickLevel(pad.x);
        if ((g_Caps & CAPS_Y_AXIS) && pad.y != kAxisCentre)
            yLevel = -StickLevel(pad.y); // positive for the stick pushed up

        if ((g_Caps & CAPS_Z_AXIS) && pad.z != kAxisCentre)
            dx = (pad.z - kAxisCentre) / 1024;
        if ((g_Caps & CAPS_Z_ROTATION) && pad.rz != kAxisCentre)
            dy = (pad.rz - kAxisCentre) / 1024;

        keys[98] = uint8_t(xLevel < 0 ? -xLevel : 0);
        keys[99] = uint8_t(xLevel > 0 ? xLevel : 0);
        keys[96] = uint8_t(yLevel > 0 ? yLevel : 0);
        keys[97] = uint8_t(yLevel < 0 ? -yLevel : 0);
    }

    // Mouse motion, optionally smoothed over the last four frames.
    const CZConsoleVar* filter = g_Console.FindVar("m_filter");
    if (!filter || filter->value == 0.0f) {
        mousex = dx;
        mousey = dy;
        g_FilterPrimed = false;
    } else {
        if (!g_FilterPrimed) {
            for (int i = 0; i < 4; ++i) {
                g_FilterX[i] = dx;
                g_FilterY[i] = dy;
            }
            g_FilterPrimed = true;
        } else {
            Filter(g_FilterX, dx);
            Filter(g_FilterY, dy);
        }
        mousex = Filtered(g_FilterX);
        mousey = Filtered(g_FilterY);
    }

    // Mouse buttons and the wheel.
    keys[240] = mouse.buttons[0] ? 1 : 0;
    keys[241] = mouse.buttons[1] ? 1 : 0;
    keys[242] = mouse.buttons[2] ? 1 : 0;
    keys[243] = mouse.z > 0 ? 1 : 0;
    keys[244] = mouse.z < 0 ? 1 : 0;
    for (int i = 3; i < 8; ++i)
        keys[245 + i - 3] = mouse.buttons[i] ? 1 : 0;

    // Double clicks from the buffered button events.
    std::memset(g_MouseDoubleClick, 0, sizeof g_MouseDoubleClick);
    g_MouseButtonDown[MOUSE_MIDDLE] = keys[242];
    g_MouseButtonDown[MOUSE_LEFT] = keys[240];
    g_MouseButtonDown[MOUSE_RIGHT] = keys[241];
    for (uint32_t i = 0; i < eventCount; ++i) {
        const MouseEvent& e = events[i];
        int button;
        if (e.object == MOUSE_OBJECT_BUTTON0)
            button = MOUSE_LEFT;
        else if (e.object == MOUSE_OBJECT_BUTTON0 + 1)
            button = MOUSE_RIGHT;
        else if (e.object == MOUSE_OBJECT_BUTTON0 + 2)
            button = MOUSE_MIDDLE;
        else
            continue;
        const bool pressed = (e.data & 0x80) != 0;
        g_MouseButtonDown[button] = pressed ? 1 : 0;
        uint8_t& flag = g_MouseDoubleClick[button];
        uint32_t& last = g_LastClickTime[button];
        if (button == MOUSE_LEFT) {
            // The interval counts from the previous press; a completed pair
            // starts afresh, so a third quick click is no double click.
            if (pressed) {
                if (e.time - last > g_DoubleClickTime || flag) {
                    flag = 0;
                    last = e.time;
                } else {
                    flag = 1;
                    last = 0;
                }
            }
        } else {
            // The interval counts from the button's previous event.
            if (pressed)
                flag = (e.time - last > g_DoubleClickTime || flag) ? 0 : 1;
            last = e.time;
        }
    }
}

void ResetMouseDoubleClicks()
{
    std::memset(g_MouseDoubleClick, 0, sizeof g_MouseDoubleClick);
    for (uint32_t& t : g_LastClickTime)
        t = 10000;
}
