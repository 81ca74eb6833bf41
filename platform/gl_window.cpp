/*
 * Emulates the Windows OpenGL calls (contexts, pixel formats, extension strings, gamma ramp,
 * display-device listing) on SDL windows created with the OpenGL flag. A device context is
 * resolved to its SDL window through WindowFromDC and SdlWindowOf, and most calls first check that
 * it is an OpenGL window. Each such window has a single pixel format, number 1, and every format
 * query is answered from the constant kWindowFormat. Contexts are heap-allocated PlatGLContext
 * records that serve as the HGLRC, and display devices come from a list of DRM cards read once
 * from sysfs.
 */
#include "platform/gl_window.h"

#include "core/log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sstream>
#include <vector>

// The record behind an HGLRC: the SDL context plus the window it was made for, which
// wglMakeCurrent uses when given no device context.
struct PlatGLContext {
    SDL_GLContext sdl = nullptr;
    SDL_Window* window = nullptr;
};

namespace {

SDL_Window* WindowOf(HDC dc) { return SdlWindowOf(WindowFromDC(dc)); }

bool IsGLWindow(SDL_Window* window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL); }

// The one pixel format of a window: what CreateAppWindow asks SDL for.
struct WindowFormat {
    int red = 8, green = 8, blue = 8, alpha = 8;
    int depth = 24, stencil = 8;
    int doubleBuffer = 1;
    int sampleBuffers = 0, samples = 0;
};
constexpr WindowFormat kWindowFormat;

// Value of one attribute of the window format; false for an attribute this
// layer does not know.
bool FormatAttribute(int attribute, int* value)
{
    const WindowFormat& f = kWindowFormat;
    switch (attribute) {
    case WGL_NUMBER_PIXEL_FORMATS_ARB: *value = 1; return true;
    case WGL_DRAW_TO_WINDOW_ARB: *value = 1; return true;
    case WGL_DRAW_TO_PBUFFER_ARB: *value = 0; return true;
    case WGL_ACCELERATION_ARB: *value = WGL_FULL_ACCELERATION_ARB; return true;
    case WGL_SUPPORT_OPENGL_ARB: *value = 1; return true;
    case WGL_DOUBLE_BUFFER_ARB: *value = f.doubleBuffer; return true;
    case WGL_PIXEL_TYPE_ARB: *value = WGL_TYPE_RGBA_ARB; return true;
    // Color bits add up all four channels: 8+8+8+8 = 32.
    case WGL_COLOR_BITS_ARB: *value = f.red + f.green + f.blue + f.alpha; return true;
    case WGL_RED_BITS_ARB: *value = f.red; return true;
    case WGL_GREEN_BITS_ARB: *value = f.green; return true;
    case WGL_BLUE_BITS_ARB: *value = f.blue; return true;
    case WGL_ALPHA_BITS_ARB: *value = f.alpha; return true;
    case WGL_DEPTH_BITS_ARB: *value = f.depth; return true;
    case WGL_STENCIL_BITS_ARB: *value = f.stencil; return true;
    case WGL_AUX_BUFFERS_ARB: *value = 0; return true;
    case WGL_SAMPLE_BUFFERS_ARB: *value = f.sampleBuffers; return true;
    case WGL_SAMPLES_ARB: *value = f.samples; return true;
    default: return false;
    }
}

// Whether a requested attribute value is met: counts are minimums, the rest
// must match.
bool AttributeMet(int attribute, int wanted)
{
    int have = 0;
    // An attribute unknown to FormatAttribute fails the whole request.
    if (!FormatAttribute(attribute, &have))
        return false;
    switch (attribute) {
    case WGL_COLOR_BITS_ARB:
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
    case WGL_DEPTH_BITS_ARB:
    case WGL_STENCIL_BITS_ARB:
    case WGL_AUX_BUFFERS_ARB:
    case WGL_SAMPLE_BUFFERS_ARB:
    case WGL_SAMPLES_ARB:
        // A request for 16 depth bits, for example, is met by 24, but a request for 4 samples is
        // not met by 0.
        return have >= wanted;
    default:
        return have == wanted;
    }
}

std::set<std::string> Tokens(const char* text)
{
    std::set<std::string> tokens;
    std::istringstream in(text ? text : "");
    std::string token;
    while (in >> token)
        tokens.insert(token);
    return tokens;
}

struct Adapter {
    int card = 0;
    unsigned vendor = 0, device = 0;
    bool bootVga = false;
};

bool ReadHexFile(const std::string& path, unsigned* value)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    const bool ok = std::fscanf(f, "%x", value) == 1;
    std::fclose(f);
    return ok;
}

// The PCI display adapters that the kernel's DRM layer lists, by card number;
// the primary one first.
const std::vector<Adapter>& Adapters()
{
    static const std::vector<Adapter> adapters = [] {
        std::vector<Adapter> list;
        if (DIR* dir = opendir("/sys/class/drm")) {
            while (dirent* entry = readdir(dir)) {
                int card = 0;
                char rest = 0;
                // sscanf returns 1 only for a bare cardN name. Connector entries such as
                // card0-HDMI-A-1 also fill rest and return 2, and other names return 0.
                if (std::sscanf(entry->d_name, "card%d%c", &card, &rest) != 1)
                    continue; // connectors look like card0-HDMI-A-1
                const std::string base = std::string("/sys/class/drm/") + entry->d_name + "/device/";
                Adapter a;
                a.card = card;
                // An entry without readable vendor and device files is skipped. boot_vga is
                // optional and counts only when it reads 1.
                if (!ReadHexFile(base + "vendor", &a.vendor) || !ReadHexFile(base + "device", &a.device))
                    continue;
                unsigned boot = 0;
                a.bootVga = ReadHexFile(base + "boot_vga", &boot) && boot == 1;
                list.push_back(a);
            }
            closedir(dir);
        }
        // The boot VGA adapter sorts first, then the rest by ascending card number, so index 0 of
        // EnumDisplayDevicesA is that adapter whenever one is flagged.
        std::sort(list.begin(), list.end(), [](const Adapter& x, const Adapter& y) {
            if (x.bootVga != y.bootVga)
                return x.bootVga;
            return x.card < y.card;
        });
        return list;
    }();
    return adapters;
}

using GetStringFn = const unsigned char* (*)(unsigned);

} // namespace

HGLRC wglCreateContext(HDC dc)
{
    SDL_Window* window = WindowOf(dc);
    if (!IsGLWindow(window))
        return nullptr;
    // The current window and context are saved and made current again after creation; if none was
    // current, the thread ends up with no context.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        WriteLogParams("GL context creation failed: %s", SDL_GetError());
    // SDL makes a new context current; the classic call does not.
    SDL_GL_MakeCurrent(previous ? previousWindow : nullptr, previous);
    if (!context)
        return nullptr;
    return new PlatGLContext{context, window};
}

bool wglMakeCurrent(HDC dc, HGLRC context)
{
    if (!context)
        return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    // With no device context, the context's own window is used.
    SDL_Window* window = dc ? WindowOf(dc) : context->window;
    if (!IsGLWindow(window))
        return false;
    return SDL_GL_MakeCurrent(window, context->sdl) == 0;
}

bool wglDeleteContext(HGLRC context)
{
    if (!context)
        return false;
    // A current context is released first so the thread is not left bound to a deleted one.
    if (SDL_GL_GetCurrentContext() == context->sdl)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context->sdl);
    delete context;
    return true;
}

void* wglGetProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    static const struct {
        const char* name;
        void* proc;
    } kOwn[] = {
        {"wglGetExtensionsStringARB", reinterpret_cast<void*>(&wglGetExtensionsStringARB)},
        {"wglChoosePixelFormatARB", reinterpret_cast<void*>(&wglChoosePixelFormatARB)},
        {"wglGetPixelFormatAttribivARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribivARB)},
        {"wglGetPixelFormatAttribfvARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribfvARB)},
    };
    // The four pixel-format and extension-string entry points resolve to this layer's own
    // functions.
    for (const auto& own : kOwn)
        if (std::strcmp(own.name, name) == 0)
            return own.proc;
    // Other window-system names (pbuffers and the like) do not exist here.
    if (std::strncmp(name, "wgl", 3) == 0)
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!descriptor || !IsGLWindow(WindowOf(dc)))
        return 0;
    // The descriptor's contents are never read: any non-null descriptor on a GL window gets format
    // 1.
    return 1;
}

bool SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*)
{
    return format == 1 && IsGLWindow(WindowOf(dc));
}

bool wglChoosePixelFormatARB(HDC dc, const int* intAttributes, const float*, unsigned maxFormats, int* formats,
                             unsigned* count)
{
    if (!count || !IsGLWindow(WindowOf(dc)))
        return false;
    *count = 0;
    bool met = true;
    // Attributes come as name/value pairs ending at a zero name. A null list asks for nothing and
    // is therefore met.
    for (const int* a = intAttributes; a && a[0] != 0; a += 2)
        met = met && AttributeMet(a[0], a[1]);
    // An unmet request still succeeds as a call, but reports 0 formats.
    if (met && maxFormats > 0 && formats) {
        formats[0] = 1;
        *count = 1;
    }
    return true;
}

bool wglGetPixelFormatAttribivARB(HDC dc, int format, int, unsigned count, const int* attributes, int* values)
{
    // A non-zero count needs both arrays; count 0 succeeds without writing anything. The layer
    // argument is not used.
    if (format != 1 || !IsGLWindow(WindowOf(dc)) || (count && (!attributes || !values)))
        return false;
    // Stops at the first unknown attribute, leaving the values already written in place.
    for (unsigned i = 0; i < count; ++i)
        if (!FormatAttribute(attributes[i], &values[i]))
            return false;
    return true;
}

bool wglGetPixelFormatAttribfvARB(HDC dc, int format, int layer, unsigned count, const int* attributes,
                                  float* values)
{
    if (count && !values)
        return false;
    // Values are fetched as integers and converted, so every float is a whole number.
    std::vector<int> ints(count);
    if (!wglGetPixelFormatAttribivARB(dc, format, layer, count, attributes, ints.data()))
        return false;
    for (unsigned i = 0; i < count; ++i)
        values[i] = float(ints[i]);
    return true;
}

std::string WindowSystemExtensions(const char* glExtensions)
{
    const std::set<std::string> gl = Tokens(glExtensions);
    auto has = [&gl](const char* name) { return gl.count(name) != 0; };
    const bool fbo = has("GL_ARB_framebuffer_object") || has("GL_EXT_framebuffer_object");
    // ARB_framebuffer_object includes multisampling, and EXT_framebuffer_multisample provides it
    // separately; with either present, multisample formats are advertised only when
    // GL_ARB_multisample is also listed.
    const bool fboMultisample = has("GL_ARB_framebuffer_object") || has("GL_EXT_framebuffer_multisample");
    const bool rectangle =
        has("GL_ARB_texture_rectangle") || has("GL_EXT_texture_rectangle") || has("GL_NV_texture_rectangle");

    // The two base names are always listed. GL text holding GL_ARB_framebuffer_object,
    // GL_ARB_multisample and GL_ARB_texture_rectangle adds the multisample, pbuffer,
    // render-texture and NV rectangle names.
    std::string text = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
    if (has("GL_ARB_multisample") && fboMultisample)
        text += " WGL_ARB_multisample";
    if (fbo)
        text += " WGL_ARB_pbuffer WGL_ARB_render_texture";
    if (fbo && rectangle)
        text += " WGL_NV_render_texture_rectangle";
    return text;
}

const char* wglGetExtensionsStringARB(HDC)
{
    // The returned pointer refers to this static string, and its text is rebuilt on the next call.
    static std::string text;
    static GetStringFn getString = nullptr;
    // glGetString is looked up again until a lookup succeeds and is then kept. With no current
    // context, only the base names are returned.
    if (!getString)
        getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kExtensions = 0x1F03;
    const unsigned char* gl = SDL_GL_GetCurrentContext() && getString ? getString(kExtensions) : nullptr;
    text = WindowSystemExtensions(reinterpret_cast<const char*>(gl));
    return text.c_str();
}

bool SetDeviceGammaRamp(HDC dc, const uint16_t* ramp)
{
    SDL_Window* window = WindowOf(dc);
    if (!window || !ramp)
        return false;
    // The ramp holds three consecutive 256-entry tables, red, green and then blue, for 768 values
    // in all.
    if (SDL_SetWindowGammaRamp(window, ramp, ramp + 256, ramp + 512) != 0) {
        WriteLogParams("Gamma ramp refused: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool EnumDisplayDevicesA(const char*, uint32_t index, DISPLAY_DEVICEA* info, uint32_t)
{
    const std::vector<Adapter>& adapters = Adapters();
    if (!info || index >= adapters.size())
        return false;
    const Adapter& a = adapters[index];
    *info = DISPLAY_DEVICEA{};
    // Device names count from 1, so index 0 becomes \\.\DISPLAY1.
    std::snprintf(info->DeviceName, sizeof info->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
    std::snprintf(info->DeviceString, sizeof info->DeviceString, "card%d", a.card);
    // Ids are cut to four hex digits, so vendor 0x1234 and device 0xABCD give
    // PCI\VEN_1234&DEV_ABCD.
    std::snprintf(info->DeviceID, sizeof info->DeviceID, "PCI\\VEN_%04X&DEV_%04X", a.vendor & 0xFFFF,
                  a.device & 0xFFFF);
    // Only the first listed adapter is flagged primary, whatever its boot_vga file held.
    if (index == 0)
        info->StateFlags = DISPLAY_DEVICE_PRIMARY_DEVICE;
    return true;
}
