/*
 * Detects GL and WGL extensions by searching the two stored extension strings, loads their entry
 * points through wglGetProcAddress into the g_GL dispatch table, and records presence flags and
 * queried limits in g_GLExt. LoadExtension drives everything from the kLoaders table: it finds the
 * row for an id, tests the row's names, loads its entry lists, then runs the row's follow-up
 * routine for limits or framebuffer entries. ChooseRenderPath calls LoadExtension in a fixed order
 * and refuses the hardware when a required extension is missing. It then works out which render
 * paths are usable, picks one from the r_renderpath console variable or by preference, and sets
 * the renderer's texture units and bone count. Nothing here fills the extension strings in
 * g_GLExt; they must hold the context's strings before the first LoadExtension call, or every test
 * fails.
 */
#include "render/gl_extensions.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"

#include <algorithm>
#include <cstring>
#include <string>

// The one shared state: the extension strings read by HasExtension, the flags and limits written
// by the loaders, and the per-path capability array written by ChooseRenderPath.
GLExtensionState g_GLExt;

namespace {

// Entry points per extension.
const char* const kProgramEntries[] = {
    "glProgramStringARB",
    "glBindProgramARB",
    "glDeleteProgramsARB",
    "glGenProgramsARB",
    "glProgramEnvParameter4dARB",
    "glProgramEnvParameter4dvARB",
    "glProgramEnvParameter4fARB",
    "glProgramEnvParameter4fvARB",
    "glProgramLocalParameter4dARB",
    "glProgramLocalParameter4dvARB",
    "glProgramLocalParameter4fARB",
    "glProgramLocalParameter4fvARB",
    "glGetProgramEnvParameterdvARB",
    "glGetProgramEnvParameterfvARB",
    "glGetProgramLocalParameterdvARB",
    "glGetProgramLocalParameterfvARB",
    "glGetProgramivARB",
    "glGetProgramStringARB",
    "glGetVertexAttribdvARB",
    "glGetVertexAttribfvARB",
    "glGetVertexAttribivARB",
    "glGetVertexAttribPointervARB",
    "glIsProgramARB",
    nullptr,
};

// The vertex-program loader loads this list and then kProgramEntries, so the shared program calls
// are present even when the fragment-program extension is absent; every list ends with nullptr,
// the stop marker for LoadEntries.
const char* const kVertexProgramEntries[] = {
    "glVertexAttrib1sARB",
    "glVertexAttrib1fARB",
    "glVertexAttrib1dARB",
    "glVertexAttrib2sARB",
    "glVertexAttrib2fARB",
    "glVertexAttrib2dARB",
    "glVertexAttrib3sARB",
    "glVertexAttrib3fARB",
    "glVertexAttrib3dARB",
    "glVertexAttrib4sARB",
    "glVertexAttrib4fARB",
    "glVertexAttrib4dARB",
    "glVertexAttrib4NubARB",
    "glVertexAttrib1svARB",
    "glVertexAttrib1fvARB",
    "glVertexAttrib1dvARB",
    "glVertexAttrib2svARB",
    "glVertexAttrib2fvARB",
    "glVertexAttrib2dvARB",
    "glVertexAttrib3svARB",
    "glVertexAttrib3fvARB",
    "glVertexAttrib3dvARB",
    "glVertexAttrib4bvARB",
    "glVertexAttrib4svARB",
    "glVertexAttrib4ivARB",
    "glVertexAttrib4ubvARB",
    "glVertexAttrib4usvARB",
    "glVertexAttrib4uivARB",
    "glVertexAttrib4fvARB",
    "glVertexAttrib4dvARB",
    "glVertexAttrib4NbvARB",
    "glVertexAttrib4NsvARB",
    "glVertexAttrib4NivARB",
    "glVertexAttrib4NubvARB",
    "glVertexAttrib4NusvARB",
    "glVertexAttrib4NuivARB",
    "glVertexAttribPointerARB",
    "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB",
    nullptr,
};

// Loaded by the multitexture loader, whose follow-up routine then reads GL_MAX_TEXTURE_UNITS_ARB.
const char* const kMultitextureEntries[] = {
    "glActiveTextureARB",    "glClientActiveTextureARB",
    "glMultiTexCoord1dARB",  "glMultiTexCoord1dvARB",  "glMultiTexCoord1fARB",  "glMultiTexCoord1fvARB",
    "glMultiTexCoord1iARB",  "glMultiTexCoord1ivARB",  "glMultiTexCoord1sARB",  "glMultiTexCoord1svARB",
    "glMultiTexCoord2dARB",  "glMultiTexCoord2dvARB",  "glMultiTexCoord2fARB",  "glMultiTexCoord2fvARB",
    "glMultiTexCoord2iARB",  "glMultiTexCoord2ivARB",  "glMultiTexCoord2sARB",  "glMultiTexCoord2svARB",
    "glMultiTexCoord3dARB",  "glMultiTexCoord3dvARB",  "glMultiTexCoord3fARB",  "glMultiTexCoord3fvARB",
    "glMultiTexCoord3iARB",  "glMultiTexCoord3ivARB",  "glMultiTexCoord3sARB",  "glMultiTexCoord3svARB",
    "glMultiTexCoord4dARB",  "glMultiTexCoord4dvARB",  "glMultiTexCoord4fARB",  "glMultiTexCoord4fvARB",
    "glMultiTexCoord4iARB",  "glMultiTexCoord4ivARB",  "glMultiTexCoord4sARB",  "glMultiTexCoord4svARB",
    nullptr,
};

const char* const kBufferEntries[] = {
    "glBindBufferARB",       "glDeleteBuffersARB",     "glIsBufferARB",          "glGenBuffersARB",
    "glBufferDataARB",       "glBufferSubDataARB",     "glGetBufferSubDataARB",  "glMapBufferARB",
    "glUnmapBufferARB",      "glGetBufferParameterivARB", "glGetBufferPointervARB", nullptr,
};

const char* const kAtiFragmentShaderEntries[] = {
    "glGenFragmentShadersATI", "glBindFragmentShaderATI", "glDeleteFragmentShaderATI", "glBeginFragmentShaderATI",
    "glEndFragmentShaderATI",  "glPassTexCoordATI",       "glSampleMapATI",            "glColorFragmentOp1ATI",
    "glColorFragmentOp2ATI",   "glColorFragmentOp3ATI",   "glAlphaFragmentOp1ATI",     "glAlphaFragmentOp2ATI",
    "glAlphaFragmentOp3ATI",   "glSetFragmentShaderConstantATI", nullptr,
};

// Single-call lists still need the nullptr terminator.
const char* const kDrawRangeEntries[] = {"glDrawRangeElementsEXT", nullptr};
const char* const kTexture3DEntries[] = {"glTexImage3DEXT", nullptr};

const char* const kCombinerEntries[] = {
    "glCombinerParameterfvNV",
    "glCombinerParameterivNV",
    "glCombinerParameterfNV",
    "glCombinerParameteriNV",
    "glCombinerInputNV",
    "glCombinerOutputNV",
    "glFinalCombinerInputNV",
    "glGetCombinerInputParameterfvNV",
    "glGetCombinerInputParameterivNV",
    "glGetCombinerOutputParameterfvNV",
    "glGetCombinerOutputParameterivNV",
    "glGetFinalCombinerInputParameterfvNV",
    "glGetFinalCombinerInputParameterivNV",
    nullptr,
};
// A separate loader row, so these two entries load only when the second combiner extension is
// listed, independently of the first.
const char* const kCombiner2Entries[] = {"glCombinerStageParameterfvNV", "glGetCombinerStageParameterfvNV", nullptr};

// Window-system entry points are found through the same wglGetProcAddress lookup as the GL ones.
const char* const kPixelFormatEntries[] = {
    "wglGetPixelFormatAttribivARB", "wglGetPixelFormatAttribfvARB", "wglChoosePixelFormatARB", nullptr};

// Framebuffer-object entry points: the table's names, which are also the
// names of GL_ARB_framebuffer_object; GL_EXT_framebuffer_object and its
// companions give the same functions with the suffix "EXT".
const char* const kFramebufferEntries[] = {
    "glGenFramebuffers",      "glDeleteFramebuffers",   "glBindFramebuffer",         "glFramebufferTexture2D",
    "glGenRenderbuffers",     "glDeleteRenderbuffers",  "glBindRenderbuffer",        "glRenderbufferStorage",
    "glFramebufferRenderbuffer", "glCheckFramebufferStatus", "glGenerateMipmap",     nullptr,
};

// Registers each name in a nullptr-terminated list with the address wglGetProcAddress returns for
// it; a null list, used by rows without entries, loads nothing.
void LoadEntries(const char* const* names)
{
    for (; names && *names; ++names)
        SetGLEntry(g_GL, *names, g_GL.wglGetProcAddress(*names));
}

// Reads one program limit; when glGetProgramivARB was never loaded the query is skipped and 0 is
// returned, the same value GLLimits holds before any query.
GLint ProgramLimit(GLenum target, GLenum name)
{
    GLint value = 0;
    if (g_GL.glGetProgramivARB)
        g_GL.glGetProgramivARB(target, name, &value);
    return value;
}

// Calls glGetIntegerv without a check, so the dispatch table must already hold it; 0 is returned
// if the call leaves the value untouched.
GLint Integer(GLenum name)
{
    GLint value = 0;
    g_GL.glGetIntegerv(name, &value);
    return value;
}

// Runs after the program entries are loaded, so ProgramLimit can reach glGetProgramivARB; the
// texture-image-unit count read here later becomes the texture-unit count of the programmable
// paths.
void FragmentProgramLimits()
{
    GLLimits& l = g_GLExt.limits;
    l.maxTextureImageUnits = Integer(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
    l.fpNativeInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    l.fpAluInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB);
    l.fpTexInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB);
    l.fpTexIndirections = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB);
    l.fpNativeAttribs = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
    l.fpNativeParameters = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    l.fpNativeTemporaries = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
}

// The native parameter count read here is later capped by ChooseRenderPath and sets the hardware
// bone count.
void VertexProgramLimits()
{
    GLLimits& l = g_GLExt.limits;
    l.vpNativeInstructions = ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    l.vpNativeAttribs = ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
    l.vpNativeParameters = ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    l.vpNativeTemporaries = ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    l.vpNativeAddressRegisters = ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
}

// ChooseRenderPath uses this count as the default texture-unit count and as the cap for
// fixedTextureUnits.
void MultitextureLimits() { g_GLExt.limits.maxTextureUnits = Integer(GL_MAX_TEXTURE_UNITS_ARB); }

// Off-screen targets are framebuffer objects: the loader of the off-screen
// buffer extension loads their entry points, from the GL extension that has
// them.
void FramebufferEntries()
{
    GLExtensions& has = g_GLExt.has;
    const bool arb = HasExtension("GL_ARB_framebuffer_object", ExtensionString::GL);
    const bool ext = HasExtension("GL_EXT_framebuffer_object", ExtensionString::GL);
    // Without either extension the pbuffer flag still stays set, since LoadExtension set it before
    // calling this, but framebufferObject stays false.
    if (!arb && !ext)
        return;
    for (const char* const* name = kFramebufferEntries; *name; ++name) {
        // The ARB extension is preferred when both are listed; each entry is stored under the
        // table's unsuffixed name either way, e.g. glBindFramebuffer is looked up as
        // glBindFramebufferEXT when only the EXT extension exists.
        const std::string source = arb ? std::string(*name) : std::string(*name) + "EXT";
        SetGLEntry(g_GL, *name, g_GL.wglGetProcAddress(source.c_str()));
    }
    has.framebufferObject = true;
    // The ARB extension satisfies both tests alone; with the EXT extension, both companion
    // extensions must be listed before either entry is loaded.
    const bool multisample = arb || HasExtension("GL_EXT_framebuffer_multisample", ExtensionString::GL);
    const bool blit = arb || HasExtension("GL_EXT_framebuffer_blit", ExtensionString::GL);
    if (multisample && blit) {
        g_GL.glRenderbufferStorageMultisample = reinterpret_cast<decltype(g_GL.glRenderbufferStorageMultisample)>(
            g_GL.wglGetProcAddress(arb ? "glRenderbufferStorageMultisample" : "glRenderbufferStorageMultisampleEXT"));
        g_GL.glBlitFramebuffer = reinterpret_cast<decltype(g_GL.glBlitFramebuffer)>(
            g_GL.wglGetProcAddress(arb ? "glBlitFramebuffer" : "glBlitFramebufferEXT"));
        has.framebufferMultisample = true;
    }
}

// One row of kLoaders: the id searched for, the presence flag as a member pointer into
// GLExtensions, up to three alternative extension names whose unused slots are null and end the
// search, two entry lists, and an optional routine run after the entries load.
struct Loader {
    GLExt id;
    bool GLExtensions::*flag;
    const char* names[3];
    const char* const* entries;
    const char* const* moreEntries;
    void (*after)();
};

// Row order does not matter because LoadExtension searches by id; the WGL_extensions_string row
// has no names and is handled as a special case.
const Loader kLoaders[] = {
    {GLExt::ARB_fragment_program, &GLExtensions::ARB_fragment_program, {"GL_ARB_fragment_program"},
     kProgramEntries, nullptr, FragmentProgramLimits},
    {GLExt::ARB_multisample, &GLExtensions::ARB_multisample, {"GL_ARB_multisample"}, nullptr, nullptr, nullptr},
    {GLExt::ARB_multitexture, &GLExtensions::ARB_multitexture, {"GL_ARB_multitexture"}, kMultitextureEntries,
     nullptr, MultitextureLimits},
    {GLExt::ARB_texture_cube_map, &GLExtensions::ARB_texture_cube_map,
     {"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}, nullptr, nullptr, nullptr},
    {GLExt::ARB_texture_env_combine, &GLExtensions::ARB_texture_env_combine,
     {"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine"}, nullptr, nullptr, nullptr},
    {GLExt::ARB_texture_rectangle, &GLExtensions::ARB_texture_rectangle,
     {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}, nullptr, nullptr, nullptr},
    {GLExt::ARB_vertex_buffer_object, &GLExtensions::ARB_vertex_buffer_object, {"GL_ARB_vertex_buffer_object"},
     kBufferEntries, nullptr, nullptr},
    {GLExt::ARB_vertex_program, &GLExtensions::ARB_vertex_program, {"GL_ARB_vertex_program"},
     kVertexProgramEntries, kProgramEntries, VertexProgramLimits},
    {GLExt::ATI_fragment_shader, &GLExtensions::ATI_fragment_shader, {"GL_ATI_fragment_shader"},
     kAtiFragmentShaderEntries, nullptr, nullptr},
    {GLExt::ATI_texture_env_combine3, &GLExtensions::ATI_texture_env_combine3,
     {"GL_ATI_texture_env_combine3", "GL_ATIX_texture_env_combine3"}, nullptr, nullptr, nullptr},
    {GLExt::EXT_draw_range_elements, &GLExtensions::EXT_draw_range_elements, {"GL_EXT_draw_range_elements"},
     kDrawRangeEntries, nullptr, nullptr},
    {GLExt::EXT_texture3D, &GLExtensions::EXT_texture3D, {"GL_EXT_texture3D"}, kTexture3DEntries, nullptr, nullptr},
    {GLExt::NV_fragment_program_option, &GLExtensions::NV_fragment_program_option, {"GL_NV_fragment_program_option"},
     nullptr, nullptr, nullptr},
    {GLExt::NV_fragment_program2, &GLExtensions::NV_fragment_program2, {"GL_NV_fragment_program2"}, nullptr,
     nullptr, nullptr},
    {GLExt::NV_register_combiners, &GLExtensions::NV_register_combiners, {"GL_NV_register_combiners"},
     kCombinerEntries, nullptr, nullptr},
    {GLExt::NV_register_combiners2, &GLExtensions::NV_register_combiners2, {"GL_NV_register_combiners2"},
     kCombiner2Entries, nullptr, nullptr},
    {GLExt::NV_texture_env_combine4, &GLExtensions::NV_texture_env_combine4, {"GL_NV_texture_env_combine4"},
     nullptr, nullptr, nullptr},
    {GLExt::NV_texture_expand_normal, &GLExtensions::NV_texture_expand_normal, {"GL_NV_texture_expand_normal"},
     nullptr, nullptr, nullptr},
    {GLExt::NV_texture_shader, &GLExtensions::NV_texture_shader, {"GL_NV_texture_shader"}, nullptr, nullptr,
     nullptr},
    {GLExt::NV_vertex_program2_option, &GLExtensions::NV_vertex_program2_option, {"GL_NV_vertex_program2_option"},
     nullptr, nullptr, nullptr},
    {GLExt::NV_vertex_program3, &GLExtensions::NV_vertex_program3, {"GL_NV_vertex_program3"}, nullptr, nullptr,
     nullptr},
    {GLExt::SGIS_generate_mipmap, &GLExtensions::SGIS_generate_mipmap, {"GL_SGIS_generate_mipmap"}, nullptr,
     nullptr, nullptr},
    {GLExt::WGL_extensions_string, &GLExtensions::WGL_extensions_string, {}, nullptr, nullptr, nullptr},
    {GLExt::WGL_ARB_multisample, &GLExtensions::WGL_ARB_multisample, {"WGL_ARB_multisample"}, nullptr, nullptr,
     nullptr},
    {GLExt::WGL_ARB_pbuffer, &GLExtensions::WGL_ARB_pbuffer, {"WGL_ARB_pbuffer"}, nullptr, nullptr,
     FramebufferEntries},
    {GLExt::WGL_ARB_pixel_format, &GLExtensions::WGL_ARB_pixel_format, {"WGL_ARB_pixel_format"},
     kPixelFormatEntries, nullptr, nullptr},
    {GLExt::WGL_ARB_render_texture, &GLExtensions::WGL_ARB_render_texture, {"WGL_ARB_render_texture"}, nullptr,
     nullptr, nullptr},
    {GLExt::WGL_ATI_render_texture_rectangle, &GLExtensions::WGL_ATI_render_texture_rectangle,
     {"WGL_ATI_render_texture_rectangle"}, nullptr, nullptr, nullptr},
    {GLExt::WGL_NV_render_texture_rectangle, &GLExtensions::WGL_NV_render_texture_rectangle,
     {"WGL_NV_render_texture_rectangle"}, nullptr, nullptr, nullptr},
};

// Indexed by the RenderPath values, so the order must match that enum.
const char* const kPathNames[6] = {"NV20", "NV30", "NV30x", "R200", "ARB", "NV40"};

// Shows an error box only when the dispatch table has MessageBoxA; otherwise the refusal is silent
// and only the false return from ChooseRenderPath reports it.
void Refuse(const char* message)
{
    if (g_GL.MessageBoxA)
        g_GL.MessageBoxA(nullptr, Ru(message), Ru("Видеосистема не поддерживается"), MB_ICONERROR);
}

} // namespace

bool HasExtension(const char* name, ExtensionString which)
{
    if (!name || !*name)
        return false;
    const std::string& text = which == ExtensionString::GL ? g_GLExt.glExtensions : g_GLExt.wglExtensions;
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return false;
    const size_t end = at + std::strlen(name);
    // The match must end at the end of the string or at a blank; e.g. in "GL_A GL_B", searching
    // for "GL_A" ends at a blank and matches, while searching for "GL_" first finds "GL_A", is
    // followed by 'A', and fails.
    return end == text.size() || text[end] == ' ';
}

bool LoadExtension(GLExt extension)
{
    const Loader* loader = nullptr;
    // The loop keeps the last row with the id, and each id has one row; an id without a row
    // returns false with no flag touched.
    for (const Loader& l : kLoaders)
        if (l.id == extension)
            loader = &l;
    if (!loader)
        return false;
    bool& flag = g_GLExt.has.*(loader->flag);

    // This row has no extension name: presence means the driver exports wglGetExtensionsStringARB,
    // and the flag records whether that lookup succeeded.
    if (extension == GLExt::WGL_extensions_string) {
        g_GL.wglGetExtensionsStringARB = reinterpret_cast<decltype(g_GL.wglGetExtensionsStringARB)>(
            g_GL.wglGetProcAddress("wglGetExtensionsStringARB"));
        flag = g_GL.wglGetExtensionsStringARB != nullptr;
        return flag;
    }

    // Cleared first so the flag reflects only this call's test.
    flag = false;
    for (const char* name : loader->names) {
        if (!name)
            break;
        // Names beginning with "WGL" are searched in the window-system string, all others in the
        // GL string.
        const ExtensionString which =
            std::strncmp(name, "WGL", 3) == 0 ? ExtensionString::WGL : ExtensionString::GL;
        if (HasExtension(name, which)) {
            flag = true;
            break;
        }
    }
    if (!flag)
        return false;
    // Entries load only after a name matched, and the follow-up runs last so its limit queries can
    // use the entries just loaded.
    LoadEntries(loader->entries);
    LoadEntries(loader->moreEntries);
    if (loader->after)
        loader->after();
    return true;
}

const char* RenderPathName(int32_t path) { return path >= 0 && path < 6 ? kPathNames[path] : ""; }

// Builds the value digit by digit, e.g. "1A" gives 1*16+10 = 26; null or empty text gives 0, as
// does any non-hex character, and more than eight digits wrap modulo 2^32.
uint32_t ParseHex(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; p && *p; ++p) {
        uint32_t digit;
        if (*p >= '0' && *p <= '9')
            digit = uint32_t(*p - '0');
        else if (*p >= 'A' && *p <= 'F')
            digit = uint32_t(*p - 'A' + 10);
        else if (*p >= 'a' && *p <= 'f')
            digit = uint32_t(*p - 'a' + 10);
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

bool ReadDisplayDeviceId(uint32_t* vendor, uint32_t* device)
{
    if (!g_GL.EnumDisplayDevicesA)
        return false;
    DISPLAY_DEVICEA info;
    // Walks adapters by index until one carries the primary flag; the struct is zeroed and its cb
    // set before each call.
    for (uint32_t i = 0;; ++i) {
        info = DISPLAY_DEVICEA{};
        info.cb = sizeof info;
        // The list ends without a primary device: there are no ids.
        if (!g_GL.EnumDisplayDevicesA(nullptr, i, &info, 0))
            return false;
        if (info.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            break;
    }
    // Forces termination so strlen cannot run past the field.
    info.DeviceID[sizeof info.DeviceID - 1] = 0;
    // "PCI\VEN_vvvv&DEV_dddd": the ids are read at fixed places, so a shorter
    // text has none.
    if (std::strlen(info.DeviceID) < 21)
        return false;
    // The four vendor digits follow "VEN_" at offset 8 and the four device digits follow "DEV_" at
    // offset 17, e.g. "PCI\VEN_1234&DEV_ABCD" gives 0x1234 and 0xABCD; non-hex text there still
    // returns true, with 0 from ParseHex.
    char digits[5] = {};
    std::memcpy(digits, info.DeviceID + 8, 4);
    *vendor = ParseHex(digits);
    std::memcpy(digits, info.DeviceID + 17, 4);
    *device = ParseHex(digits);
    return true;
}

bool ChooseRenderPath(CZRenderer& renderer)
{
    // Post-processing is assumed to work; two later exits still return true but clear it: no
    // vertex programs, or no usable path.
    g_RenderState.postProcessAvailable = true;

    // Required extensions are tested in order, and the first missing one ends the choice with a
    // message box; extensions after it are then never loaded.
    if (!LoadExtension(GLExt::EXT_draw_range_elements)) {
        Refuse("Отсутствует поддержка массивов вертексов");
        return false;
    }
    if (!LoadExtension(GLExt::ARB_multitexture)) {
        Refuse("Отсутствует поддержка мультитекстурирования");
        return false;
    }
    if (!LoadExtension(GLExt::ARB_vertex_buffer_object)) {
        Refuse("Отсутствует поддержка вертексных буферов");
        return false;
    }
    if (!LoadExtension(GLExt::WGL_ARB_pbuffer)) {
        Refuse("Отсутствует поддержка внеэкранных буферов");
        return false;
    }
    LoadExtension(GLExt::SGIS_generate_mipmap);
    // The render-texture result is kept and checked only after the optional combine extensions
    // load, so their flags are set even when the hardware is then refused.
    const bool renderTexture = LoadExtension(GLExt::WGL_ARB_render_texture);
    LoadExtension(GLExt::ARB_texture_env_combine);
    LoadExtension(GLExt::ATI_texture_env_combine3);
    LoadExtension(GLExt::NV_texture_env_combine4);
    if (!renderTexture) {
        Refuse("Отсутствует поддержка отрисовки в текстуру");
        return false;
    }
    if (!LoadExtension(GLExt::ARB_texture_cube_map)) {
        Refuse("Отсутствует поддержка кубических карт");
        return false;
    }
    if (!LoadExtension(GLExt::ARB_texture_rectangle)) {
        Refuse("Отсутствует поддержка прямоугольных текстур");
        return false;
    }

    // Without vertex programs the hardware is accepted, but the renderer's path, texture units and
    // bone count are left as they were.
    if (!LoadExtension(GLExt::ARB_vertex_program)) {
        g_RenderState.postProcessAvailable = false;
        return true;
    }
    // Optional extensions; each result lands in its flag, which the capability tests below read.
    for (GLExt e : {GLExt::EXT_texture3D, GLExt::NV_register_combiners, GLExt::NV_register_combiners2,
                    GLExt::NV_texture_shader, GLExt::ATI_fragment_shader, GLExt::ARB_fragment_program,
                    GLExt::NV_vertex_program2_option, GLExt::NV_fragment_program_option, GLExt::NV_vertex_program3,
                    GLExt::NV_fragment_program2, GLExt::ARB_multisample, GLExt::NV_texture_expand_normal,
                    GLExt::WGL_NV_render_texture_rectangle, GLExt::WGL_ATI_render_texture_rectangle})
        LoadExtension(e);

    GLLimits& limits = g_GLExt.limits;
    // Default texture-unit count, replaced per path below.
    renderer.textureUnits = limits.maxTextureUnits;

    const GLExtensions& has = g_GLExt.has;
    bool* capable = g_GLExt.pathCapable;
    // A path is usable when all its extensions are present; NV30x has the same needs as NV30, and
    // NV40 adds NV_fragment_program2 to them.
    capable[kPathNV20] = has.NV_register_combiners && has.NV_register_combiners2 && has.NV_texture_shader;
    capable[kPathNV30] = has.NV_fragment_program_option && has.NV_texture_expand_normal;
    capable[kPathNV30x] = capable[kPathNV30];
    capable[kPathR200] = has.ATI_fragment_shader;
    capable[kPathARB] = has.ARB_fragment_program;
    capable[kPathNV40] = capable[kPathNV30] && has.NV_fragment_program2;
    // No usable path: accepted without post-processing, with the renderer's path left unset.
    if (std::none_of(capable, capable + 6, [](bool c) { return c; })) {
        g_RenderState.postProcessAvailable = false;
        return true;
    }

    CZConsoleVar* requestVar = g_Console.FindVar("r_renderpath");
    // A missing variable counts as -1, meaning the automatic choice.
    float requested = requestVar ? requestVar->value : -1.0f;
    const bool known = requested >= 0.0f && requested < 6.0f;
    // A request of 6 or more, NaN (the only value unequal to itself), or a known but unusable path
    // is reset to automatic and written back to the variable, marked modified; e.g. 7, or 3
    // without ATI_fragment_shader, becomes -1. Fractions truncate later, so 4.5 selects 4.
    if (requested >= 6.0f || requested != requested || (known && !capable[int(requested)])) {
        requested = -1.0f;
        if (requestVar) {
            requestVar->value = -1.0f;
            requestVar->modified = true;
        }
    }

    uint32_t vendor = 0, device = 0;
    // The ids stay 0 when the adapter cannot be read, which fails the vendor test below.
    if (!ReadDisplayDeviceId(&vendor, &device))
        vendor = device = 0;

    int32_t path = 0;
    if (requested < 0.0f) {
        // Preference order for the automatic choice; NV30x is absent but is usable only together
        // with NV30, so after the check above some candidate is always usable and path is always
        // overwritten.
        for (int32_t candidate : {kPathNV40, kPathNV30, kPathARB, kPathNV20, kPathR200})
            if (capable[candidate]) {
                path = candidate;
                break;
            }
        // Only an automatic NV30 choice on these vendor and device ids is swapped to NV30x; a
        // requested path is never changed.
        const bool slowNvidia =
            vendor == 0x10DE && ((device >= 0x310 && device <= 0x32F) || (device >= 0x340 && device <= 0x34F));
        if (path == kPathNV30 && slowNvidia) {
            path = kPathNV30x;
            RenderConsoleLine("Slow nVidia card detected, switching to ts1.3");
        }
    } else {
        path = int32_t(requested);
    }
    renderer.renderPath = path;

    // Per-path texture units and vertex parameter caps; e.g. NV20 caps parameters at 96, giving
    // (96-16)/3 = 26 bones, and R200 caps them at 192, giving 58.
    switch (path) {
    case kPathNV20:
        limits.vpNativeParameters = std::min(limits.vpNativeParameters, 96);
        renderer.textureUnits = 4;
        break;
    case kPathNV30:
    case kPathARB:
    case kPathNV40:
        renderer.textureUnits = limits.maxTextureImageUnits;
        renderer.fragmentPrograms = 1;
        break;
    case kPathNV30x:
        renderer.textureUnits = 4;
        break;
    case kPathR200:
        renderer.textureUnits = 6;
        limits.vpNativeParameters = std::min(limits.vpNativeParameters, 192);
        break;
    default:
        break;
    }
    // Caps for every path: at most 16 units and 250 parameters, so the bone count never exceeds
    // (250-16)/3 = 78.
    renderer.textureUnits = std::min(renderer.textureUnits, 16);
    limits.vpNativeParameters = std::min(limits.vpNativeParameters, 250);
    // Fewer than 16 parameters leave no room for bones at all.
    renderer.maxHWBones = std::max((limits.vpNativeParameters - 16) / 3, 0);
    // The fixed-function count never exceeds the hardware's fixed units, even on paths that use
    // more program texture units.
    renderer.fixedTextureUnits = std::min(renderer.textureUnits, limits.maxTextureUnits);

    RenderConsoleLine("Render: set path %d (%s), max HW bones %d", path, RenderPathName(path), renderer.maxHWBones);
    return true;
}
