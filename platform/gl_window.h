#pragma once
// The window-system side of OpenGL as the renderer sees it: rendering
// contexts, pixel formats, entry-point lookup, the window-system extension
// string, the display's gamma ramp and the display adapter's ids. The calls
// and records keep the shape of the classic desktop API the renderer was
// written against; underneath they are SDL2 (and sysfs for the adapter ids).
// All values below are this layer's own definitions of the well-known codes.

#include "platform/winapi.h"

#include <cstdint>
#include <string>

struct PlatGLContext;
using HGLRC = PlatGLContext*;

// The classic pixel-format descriptor (40 bytes).
struct PIXELFORMATDESCRIPTOR {
    uint16_t nSize = 0;
    uint16_t nVersion = 0;
    uint32_t dwFlags = 0;
    uint8_t iPixelType = 0;
    uint8_t cColorBits = 0;
    uint8_t cRedBits = 0, cRedShift = 0;
    uint8_t cGreenBits = 0, cGreenShift = 0;
    uint8_t cBlueBits = 0, cBlueShift = 0;
    uint8_t cAlphaBits = 0, cAlphaShift = 0;
    uint8_t cAccumBits = 0, cAccumRedBits = 0, cAccumGreenBits = 0, cAccumBlueBits = 0, cAccumAlphaBits = 0;
    uint8_t cDepthBits = 0;
    uint8_t cStencilBits = 0;
    uint8_t cAuxBuffers = 0;
    int8_t iLayerType = 0;
    uint8_t bReserved = 0;
    uint32_t dwLayerMask = 0, dwVisibleMask = 0, dwDamageMask = 0;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

enum : uint32_t {
    PFD_DOUBLEBUFFER = 0x00000001,
    PFD_DRAW_TO_WINDOW = 0x00000004,
    PFD_SUPPORT_OPENGL = 0x00000020,
};
enum : uint8_t { PFD_TYPE_RGBA = 0 };
enum : int8_t { PFD_MAIN_PLANE = 0 };

// Display adapters.
struct DISPLAY_DEVICEA {
    uint32_t cb = sizeof(DISPLAY_DEVICEA);
    char DeviceName[32] = {};
    char DeviceString[128] = {};
    uint32_t StateFlags = 0;
    char DeviceID[128] = {};
    char DeviceKey[128] = {};
};
enum : uint32_t { DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004 };

// Message box flag of error messages (the same value as the hand icon).
enum : uint32_t { MB_ICONERROR = 0x10 };

// Pixel-format attributes of the extended pixel-format interface.
enum : int {
    WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000,
    WGL_DRAW_TO_WINDOW_ARB = 0x2001,
    WGL_ACCELERATION_ARB = 0x2003,
    WGL_SUPPORT_OPENGL_ARB = 0x2010,
    WGL_DOUBLE_BUFFER_ARB = 0x2011,
    WGL_PIXEL_TYPE_ARB = 0x2013,
    WGL_COLOR_BITS_ARB = 0x2014,
    WGL_RED_BITS_ARB = 0x2015,
    WGL_GREEN_BITS_ARB = 0x2017,
    WGL_BLUE_BITS_ARB = 0x2019,
    WGL_ALPHA_BITS_ARB = 0x201B,
    WGL_DEPTH_BITS_ARB = 0x2022,
    WGL_STENCIL_BITS_ARB = 0x2023,
    WGL_AUX_BUFFERS_ARB = 0x2024,
    WGL_NO_ACCELERATION_ARB = 0x2025,
    WGL_FULL_ACCELERATION_ARB = 0x2027,
    WGL_TYPE_RGBA_ARB = 0x202B,
    WGL_DRAW_TO_PBUFFER_ARB = 0x202D,
    WGL_SAMPLE_BUFFERS_ARB = 0x2041,
    WGL_SAMPLES_ARB = 0x2042,
};

// ---- Contexts ----------------------------------------------------------

// Creates a GL context for the window behind `dc`. Unlike SDL, creating a
// context does not make it current: whatever was current stays so.
HGLRC wglCreateContext(HDC dc);
// Makes `context` current on the window behind `dc`; a null context makes no
// context current.
bool wglMakeCurrent(HDC dc, HGLRC context);
bool wglDeleteContext(HGLRC context);

// Entry points by name. The window-system functions of this layer are found
// by their names; every other name goes to SDL, which returns a non-null stub
// for names the driver does not know, so presence must be taken from the
// extension strings.
void* wglGetProcAddress(const char* name);

// ---- Pixel formats -----------------------------------------------------

// Windows of this platform have one pixel format each, number 1: the visual
// SDL gave them when they were created (RGBA 8-8-8-8, depth 24, stencil 8,
// double-buffered, no multisample buffers). Choosing returns it for any
// OpenGL window; setting accepts it, also again.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
bool SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);

// The extended choice: integer attributes (pairs ended by 0) are matched
// against the window's format (bit counts as minimums, flags exactly, the
// sample count at most what the format has). Writes format 1 and count 1 on a
// match, count 0 otherwise; false only for bad arguments.
bool wglChoosePixelFormatARB(HDC dc, const int* intAttributes, const float* floatAttributes, unsigned maxFormats,
                             int* formats, unsigned* count);
bool wglGetPixelFormatAttribivARB(HDC dc, int format, int layer, unsigned count, const int* attributes, int* values);
bool wglGetPixelFormatAttribfvARB(HDC dc, int format, int layer, unsigned count, const int* attributes,
                                  float* values);

// ---- Window-system extension string -------------------------------------

// The extension string of what this layer really provides, for the GL
// extension string of the current context: pixel-format choice always;
// multisampled off-screen targets when the GL can make multisampled
// framebuffer objects; off-screen targets and render-to-texture when it has
// framebuffer objects (they stand for pbuffers); rectangle render textures
// when it also has texture rectangles.
const char* wglGetExtensionsStringARB(HDC dc);
// The same as a pure function of a GL extension string.
std::string WindowSystemExtensions(const char* glExtensions);

// ---- Gamma and display adapter -----------------------------------------

// Sets the display's gamma ramp for the window behind `dc`: 768 entries, 256
// each for red, green and blue. An X server that refuses it is logged and
// false is returned; nothing else happens.
bool SetDeviceGammaRamp(HDC dc, const uint16_t* ramp);

// Display adapters, by index from 0: false past the last one. The device id
// reads "PCI\VEN_vvvv&DEV_dddd" for PCI adapters; the boot VGA adapter (or the
// first one) is the primary device.
bool EnumDisplayDevicesA(const char* device, uint32_t index, DISPLAY_DEVICEA* info, uint32_t flags);
