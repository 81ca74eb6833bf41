#pragma once
// Recording fakes for the GL dispatch table. Installing a FakeGL fills g_GL
// with functions that record every call as text ("glBlendFunc(1,1)") and
// answer queries from the fake's configuration: GL strings, integer limits,
// program limits, the window-system extension string, display adapters,
// entry points the "driver" lacks, failing context calls. Texture images and
// buffer data uploaded through the fakes are kept for inspection.

#include "render/gl_dispatch.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fakegl {

// Formats a value the way the recorder does.
template <typename T>
std::string Arg(T value)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return value ? "\"" + std::string(value) + "\"" : "0";
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        return value ? "p" : "0";
    } else if constexpr (std::is_same_v<U, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_floating_point_v<U>) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", double(value));
        return buffer;
    } else if constexpr (std::is_signed_v<U>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        return std::to_string(static_cast<unsigned long long>(value));
    }
}

template <typename... A>
std::string Call(const char* name, A... args)
{
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += (first ? "" : ","), text += Arg(args), first = false), ...);
    return text + ")";
}

} // namespace fakegl

struct FakeImage {
    GLenum target = 0;
    GLint level = 0;
    GLint internalFormat = 0;
    GLsizei width = 0, height = 0;
    GLenum format = 0;
    std::vector<uint8_t> data;
};

class FakeGL {
public:
    FakeGL();  // installs itself into g_GL
    ~FakeGL(); // empties g_GL
    FakeGL(const FakeGL&) = delete;
    FakeGL& operator=(const FakeGL&) = delete;

    // ---- Configuration
    std::string vendor = "Fake Vendor";
    std::string renderer = "Fake Renderer";
    std::string version = "1.5";
    std::string glExtensions;
    std::string wglExtensions;
    std::map<GLenum, GLint> integers;                          // glGetIntegerv
    std::map<GLenum, GLfloat> floats;                          // glGetFloatv
    std::map<std::pair<GLenum, GLenum>, GLint> programLimits;  // glGetProgramivARB
    std::set<std::string> missingEntries;                      // wglGetProcAddress gives null
    std::map<std::string, int> missingFromLookup; // null from the n-th lookup (1-based) of the name on
    std::map<std::string, int> lookups;           // lookups so far, by name
    struct Device {
        std::string id;
        uint32_t flags = 0;
    };
    std::vector<Device> devices;
    bool choosePixelFormatFails = false;
    bool setPixelFormatFails = false;
    bool extendedFormatMissing = false; // wglChoosePixelFormatARB finds no format
    int createContextFailuresLeft = 0;  // the next n wglCreateContext calls fail
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE; // what glCheckFramebufferStatus answers

    // ---- Results
    std::vector<std::string> calls;
    struct Box {
        std::string text, caption;
        uint32_t flags;
    };
    std::vector<Box> messageBoxes;
    std::vector<uint16_t> gammaRamp; // the last ramp set (768 entries)
    int gammaRampsSet = 0;
    std::map<std::pair<GLuint, GLenum>, FakeImage> images; // (texture, image target) -> level 0
    std::map<GLuint, std::vector<uint8_t>> bufferData;     // buffer name -> store
    std::vector<HGLRC> liveContexts;
    std::vector<int> pixelFormatAttributes; // of the last wglChoosePixelFormatARB

    // Sets the extension strings and limits of a driver (see the presets).
    void SetExtensions(const std::string& gl, const std::string& wgl) { glExtensions = gl, wglExtensions = wgl; }

    // Calls whose text starts with `prefix` ("glBlendFunc", "glBlendFunc(").
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    size_t Count(const std::string& prefix) const { return CallsOf(prefix).size(); }
    // Index of the first call equal to `text` at or after `from`; -1 when none.
    long Find(const std::string& text, size_t from = 0) const;
    bool Has(const std::string& text) const { return Find(text) >= 0; }
    // Calls that are not queries or entry-point lookups.
    std::vector<std::string> StateCalls() const;
    void ClearCalls() { calls.clear(); }

    // Internal: the active fake.
    static FakeGL* active;
    GLuint nextTexture = 1;
    GLuint nextBuffer = 1;
    GLuint nextFramebuffer = 1;  // framebuffer and renderbuffer names
    std::map<GLenum, GLuint> boundTexture;
    std::map<GLenum, GLuint> boundBuffer;
    std::vector<uint8_t> mapped;
};

// Presets: extension strings of a few kinds of hardware. Each has what the
// renderer requires (draw range elements, multitexture, buffer objects,
// off-screen targets with render-to-texture, cube maps, rectangles).
namespace fakegl {
extern const char* const kRequiredGL;
extern const char* const kRequiredWGL;
// Sets the limits of a typical driver: 8 fixed-function units, 16 image units,
// 256 vertex-program parameters.
void SetTypicalLimits(FakeGL& gl);
} // namespace fakegl
