/*
 * Fakes the GL, WGL and GDI entry points the renderer calls through its dispatch table, logging
 * each call as a formatted string in the live FakeGL. Constructing a FakeGL makes it the one
 * instance the fakes write to and copies the fake table into g_GL. It then strips the extension
 * entries, so those must be looked up again through the faked wglGetProcAddress. Most entries are
 * one generic template that logs the call and returns a zero value. A few hand-written fakes keep
 * state a test can set or read: texture and buffer bindings, kept images and buffer stores,
 * contexts, pixel formats, display devices, message boxes and gamma ramps. Tests then query the
 * log through Find, CallsOf and StateCalls.
 */
#include "render/tests/fake_gl.h"

#include <algorithm>
#include <cstring>

// The instance every fake writes to. It is null when no FakeGL exists, and Record then silently
// drops calls.
FakeGL* FakeGL::active = nullptr;

namespace {

// Formats through fakegl::Call, so a test that builds its expected strings with Call and the same
// arguments gets strings that compare equal.
template <typename... A>
void Record(const char* name, A... args)
{
    if (FakeGL::active)
        FakeGL::active->calls.push_back(fakegl::Call(name, args...));
}

// The generic fake of entry I: records the call, returns a zero value.
template <int I, typename F>
struct Fake;
// The return and parameter types are deduced from the dispatch member's pointer type. R{} yields
// 0, a null pointer or false.
template <int I, typename R, typename... A>
struct Fake<I, R (*)(A...)> {
    static R Invoke(A... args)
    {
        Record(kGLEntryNames[I], args...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// There is no null check here: the stateful fakes must only run while a FakeGL is alive.
FakeGL& G() { return *FakeGL::active; }

// Texel size assumes one byte per component and ignores the type. Unknown formats count as 1, so a
// 4 x 4 GL_RGBA image is 64 bytes and a 4 x 4 GL_ALPHA image is 16.
size_t Components(GLenum format)
{
    switch (format) {
    case GL_RGB:
    case GL_BGR_EXT: return 3;
    case GL_RGBA:
    case GL_BGRA_EXT: return 4;
    case GL_LUMINANCE_ALPHA:
    case GL_DSDT_NV: return 2;
    default: return 1;
    }
}

// Cube faces are uploaded to face targets but bound under the cube-map target, so each face is
// filed under the cube-map binding. This relies on the six face enums forming one contiguous
// range.
GLenum TextureTargetOfImage(GLenum target)
{
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB)
        return GL_TEXTURE_CUBE_MAP_ARB;
    return target;
}

void KeepImage(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLenum format, const void* data)
{
    FakeImage image;
    image.target = target;
    image.level = level;
    image.internalFormat = internal;
    image.width = w;
    image.height = h;
    image.format = format;
    // For example, a 16 x 16 GL_BGRA_EXT upload copies 16 * 16 * 4 = 1024 bytes. With null data,
    // the image is kept with its size and no bytes.
    const size_t bytes = size_t(w) * size_t(h) * Components(format);
    if (data)
        image.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    // Only level 0 is kept. The key pairs the texture bound to the target with the image target,
    // so the six faces of one cube map are stored apart.
    if (level == 0)
        G().images[{G().boundTexture[TextureTargetOfImage(target)], target}] = image;
}

// Returns a pointer into FakeGL's own strings, which stays valid only while that string is left
// unchanged. Any other name returns null.
const GLubyte* GetString(GLenum name)
{
    Record("glGetString", name);
    const std::string* s = nullptr;
    switch (name) {
    case GL_VENDOR: s = &G().vendor; break;
    case GL_RENDERER: s = &G().renderer; break;
    case GL_VERSION: s = &G().version; break;
    case GL_EXTENSIONS: s = &G().glExtensions; break;
    default: return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(s->c_str());
}

// A query the test did not preset reads 0. GetFloatv and GetProgramiv below follow the same rule.
void GetIntegerv(GLenum name, GLint* out)
{
    Record("glGetIntegerv", name, out);
    auto it = G().integers.find(name);
    *out = it == G().integers.end() ? 0 : it->second;
}

void GetFloatv(GLenum name, GLfloat* out)
{
    Record("glGetFloatv", name, out);
    auto it = G().floats.find(name);
    *out = it == G().floats.end() ? 0.0f : it->second;
}

void GetProgramiv(GLenum target, GLenum name, GLint* out)
{
    Record("glGetProgramivARB", target, name, out);
    auto it = G().programLimits.find({target, name});
    *out = it == G().programLimits.end() ? 0 : it->second;
}

// Names are handed out in sequence from nextTexture and are never reused.
void GenTextures(GLsizei n, GLuint* out)
{
    Record("glGenTextures", n, out);
    for (GLsizei i = 0; i < n; ++i)
        out[i] = G().nextTexture++;
}

void BindTexture(GLenum target, GLuint name)
{
    Record("glBindTexture", target, name);
    // Remembered per target so KeepImage can tell which texture an upload belongs to.
    G().boundTexture[target] = name;
}

void TexImage1D(GLenum target, GLint level, GLint internal, GLsizei w, GLint border, GLenum format, GLenum type,
                const GLvoid* data)
{
    Record("glTexImage1D", target, level, internal, w, border, format, type, data);
    KeepImage(target, level, internal, w, 1, format, data);
}

void TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                GLenum type, const GLvoid* data)
{
    Record("glTexImage2D", target, level, internal, w, h, border, format, type, data);
    KeepImage(target, level, internal, w, h, format, data);
}

GLint Build2DMipmaps(GLenum target, GLint internal, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     const void* data)
{
    Record("gluBuild2DMipmaps", target, internal, w, h, format, type, data);
    KeepImage(target, 0, internal, w, h, format, data);
    return 0;
}

void GenBuffers(GLsizei n, GLuint* out)
{
    Record("glGenBuffersARB", n, out);
    for (GLsizei i = 0; i < n; ++i)
        out[i] = G().nextBuffer++;
}

void BindBuffer(GLenum target, GLuint name)
{
    Record("glBindBufferARB", target, name);
    G().boundBuffer[target] = name;
}

void BufferData(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)
{
    Record("glBufferDataARB", target, size, data, usage);
    // If nothing is bound to the target, the data lands in the entry for name 0.
    std::vector<uint8_t>& store = G().bufferData[G().boundBuffer[target]];
    // The store is first resized and zero-filled, so a call with null data leaves size zero bytes.
    store.assign(size_t(size), 0);
    if (data)
        std::memcpy(store.data(), data, size_t(size));
}

void* MapBuffer(GLenum target, GLenum access)
{
    Record("glMapBufferARB", target, access);
    std::vector<uint8_t>& store = G().bufferData[G().boundBuffer[target]];
    // The pointer aims into the store's vector, so writes through it change bufferData directly.
    // An empty or never-sized buffer maps to null.
    return store.empty() ? nullptr : store.data();
}

void GenFramebuffers(GLsizei n, GLuint* out)
{
    Record("glGenFramebuffers", n, out);
    for (GLsizei i = 0; i < n; ++i)
        out[i] = G().nextFramebuffer++;
}

void GenRenderbuffers(GLsizei n, GLuint* out)
{
    Record("glGenRenderbuffers", n, out);
    // Renderbuffers draw from the same counter as framebuffers, so the two kinds of name never
    // collide.
    for (GLsizei i = 0; i < n; ++i)
        out[i] = G().nextFramebuffer++;
}

GLenum CheckFramebufferStatus(GLenum target)
{
    Record("glCheckFramebufferStatus", target);
    return G().framebufferStatus;
}

// Always reports no error, whatever came before.
GLenum GetError()
{
    Record("glGetError");
    return GL_NO_ERROR;
}

// The table every lookup answers from.
const GLDispatch& FakeTable();

// A name in missingEntries always fails. A name mapped to k in missingFromLookup fails from its
// k-th lookup on: with k = 2, the first lookup succeeds and every later one returns null. Answers
// come from the fake table, not from g_GL, so entries cleared from g_GL can still be loaded.
void* GetProcAddress(const char* name)
{
    Record("wglGetProcAddress", name);
    if (!name || G().missingEntries.count(name))
        return nullptr;
    const int n = ++G().lookups[name];
    auto from = G().missingFromLookup.find(name);
    if (from != G().missingFromLookup.end() && n >= from->second)
        return nullptr;
    return GetGLEntry(FakeTable(), name);
}

const char* GetExtensionsString(HDC dc)
{
    Record("wglGetExtensionsStringARB", dc);
    return G().wglExtensions.c_str();
}

HGLRC CreateContext(HDC dc)
{
    Record("wglCreateContext", dc);
    // Each pending failure consumes one call and returns null.
    if (G().createContextFailuresLeft > 0) {
        --G().createContextFailuresLeft;
        return nullptr;
    }
    // The counter is static, so handles keep growing across every FakeGL in the process and are
    // never reused.
    static uintptr_t next = 0x1000;
    HGLRC context = reinterpret_cast<HGLRC>(next);
    next += 0x10;
    G().liveContexts.push_back(context);
    return context;
}

bool DeleteContext(HGLRC context)
{
    Record("wglDeleteContext", context);
    auto& live = G().liveContexts;
    live.erase(std::remove(live.begin(), live.end(), context), live.end());
    // Reports success for any non-null handle, even one that is not in the live list.
    return context != nullptr;
}

bool MakeCurrent(HDC dc, HGLRC context)
{
    Record("wglMakeCurrent", dc, context);
    return true;
}

int ChoosePixelFormatFake(HDC dc, const PIXELFORMATDESCRIPTOR* pfd)
{
    Record("ChoosePixelFormat", dc, pfd);
    // Returning 0 signals failure, otherwise pixel format 1 is offered.
    return G().choosePixelFormatFails ? 0 : 1;
}

bool SetPixelFormatFake(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd)
{
    Record("SetPixelFormat", dc, format, pfd);
    return !G().setPixelFormatFails;
}

bool ChoosePixelFormatARB(HDC dc, const int* ints, const float* floats, unsigned max, int* formats, unsigned* count)
{
    Record("wglChoosePixelFormatARB", dc, ints, floats, max, formats, count);
    G().pixelFormatAttributes.clear();
    // The attribute list is read as key and value pairs up to a zero key, and copied so tests can
    // inspect what was asked for.
    for (const int* a = ints; a && *a; a += 2) {
        G().pixelFormatAttributes.push_back(a[0]);
        G().pixelFormatAttributes.push_back(a[1]);
    }
    *count = 0;
    // At most one format is ever offered. The call still returns true when none is offered and the
    // count is 0.
    if (!G().extendedFormatMissing && max > 0) {
        formats[0] = 1;
        *count = 1;
    }
    return true;
}

bool EnumDisplayDevices(const char* device, uint32_t index, DISPLAY_DEVICEA* info, uint32_t flags)
{
    Record("EnumDisplayDevicesA", device, index, info, flags);
    // An index past the configured devices returns false, which ends the enumeration.
    if (index >= G().devices.size())
        return false;
    *info = DISPLAY_DEVICEA{};
    // The info is zeroed first, then the id is copied; snprintf truncates it to the field's size.
    std::snprintf(info->DeviceID, sizeof info->DeviceID, "%s", G().devices[index].id.c_str());
    info->StateFlags = G().devices[index].flags;
    return true;
}

int MessageBoxFake(HWND owner, const char* text, const char* caption, uint32_t flags)
{
    Record("MessageBoxA", owner, text, caption, flags);
    G().messageBoxes.push_back({text ? text : "", caption ? caption : "", flags});
    return 1;
}

bool SetGammaRamp(HDC dc, const uint16_t* ramp)
{
    Record("SetDeviceGammaRamp", dc, ramp);
    // Copies 768 entries, three channels of 256, from the caller's ramp.
    G().gammaRamp.assign(ramp, ramp + 768);
    ++G().gammaRampsSet;
    return true;
}

const GLDispatch& FakeTable()
{
    // Built once. The macro points every entry at the generic fake, and the assignments after it
    // override the stateful ones, so they must stay after the macro.
    static const GLDispatch table = [] {
        GLDispatch t;
#define QEL_FAKE(ret, name, params) t.name = &Fake<kGLEntry_##name, decltype(t.name)>::Invoke;
        QEL_GL_ALL_ENTRIES(QEL_FAKE)
#undef QEL_FAKE
        t.glGetString = &GetString;
        t.glGetIntegerv = &GetIntegerv;
        t.glGetFloatv = &GetFloatv;
        t.glGetProgramivARB = &GetProgramiv;
        t.glGenTextures = &GenTextures;
        t.glBindTexture = &BindTexture;
        t.glTexImage1D = &TexImage1D;
        t.glTexImage2D = &TexImage2D;
        t.gluBuild2DMipmaps = &Build2DMipmaps;
        t.glGenBuffersARB = &GenBuffers;
        t.glBindBufferARB = &BindBuffer;
        t.glBufferDataARB = &BufferData;
        t.glMapBufferARB = &MapBuffer;
        t.glGetError = &GetError;
        t.glGenFramebuffers = &GenFramebuffers;
        t.glGenRenderbuffers = &GenRenderbuffers;
        t.glCheckFramebufferStatus = &CheckFramebufferStatus;
        t.wglGetProcAddress = &GetProcAddress;
        t.wglGetExtensionsStringARB = &GetExtensionsString;
        t.wglCreateContext = &CreateContext;
        t.wglDeleteContext = &DeleteContext;
        t.wglMakeCurrent = &MakeCurrent;
        t.ChoosePixelFormat = &ChoosePixelFormatFake;
        t.SetPixelFormat = &SetPixelFormatFake;
        t.wglChoosePixelFormatARB = &ChoosePixelFormatARB;
        t.EnumDisplayDevicesA = &EnumDisplayDevices;
        t.MessageBoxA = &MessageBoxFake;
        t.SetDeviceGammaRamp = &SetGammaRamp;
        return t;
    }();
    return table;
}

} // namespace

FakeGL::FakeGL()
{
    active = this;
    g_GL = FakeTable();
    // Extension entries must be fetched again through wglGetProcAddress before use, as the blend
    // test does with LoadExtension.
    ClearGLExtensionEntries(g_GL);
}

FakeGL::~FakeGL()
{
    // Resets g_GL to a default-constructed table, so nothing dispatches into a dead fake.
    g_GL = GLDispatch{};
    active = nullptr;
}

std::vector<std::string> FakeGL::CallsOf(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Returns the first exact match at or after from, or -1 if there is none.
long FakeGL::Find(const std::string& text, size_t from) const
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i] == text)
            return long(i);
    return -1;
}

std::vector<std::string> FakeGL::StateCalls() const
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind("glGet", 0) != 0 && c.rfind("wglGetProcAddress", 0) != 0 && c.rfind("glIsEnabled", 0) != 0)
            out.push_back(c);
    return out;
}

namespace fakegl {

const char* const kRequiredGL = "GL_EXT_draw_range_elements GL_ARB_multitexture GL_ARB_vertex_buffer_object "
                                "GL_ARB_texture_cube_map GL_ARB_texture_rectangle GL_SGIS_generate_mipmap "
                                "GL_ARB_framebuffer_object";
const char* const kRequiredWGL = "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffer "
                                 "WGL_ARB_render_texture";

// Presets the queries for the fixed texture unit count, the image unit count and the vertex
// program parameter limit, which would otherwise read 0.
void SetTypicalLimits(FakeGL& gl)
{
    gl.integers[GL_MAX_TEXTURE_UNITS_ARB] = 8;
    gl.integers[GL_MAX_TEXTURE_IMAGE_UNITS_ARB] = 16;
    gl.programLimits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB}] = 256;
}

} // namespace fakegl
