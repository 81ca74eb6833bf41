#pragma once
// GL and window-system extensions: presence flags, the limits queried when an
// extension is loaded, the extension test on the two extension strings, the
// loaders that fill the dispatch table's extension entries, and the choice of
// the render path with its texture-unit and bone limits.

#include <cstdint>
#include <string>

class CZRenderer;

// Presence flags, false until their loader ran. Written only by the loaders.
struct GLExtensions {
    // GL
    bool ARB_fragment_program = false;
    bool ARB_multisample = false;
    bool ARB_multitexture = false;
    bool ARB_texture_cube_map = false;      // or the EXT name
    bool ARB_texture_env_combine = false;   // or the EXT name
    bool ARB_texture_rectangle = false;     // or the EXT or NV name
    bool ARB_vertex_buffer_object = false;
    bool ARB_vertex_program = false;
    bool ATI_fragment_shader = false;
    bool ATI_texture_env_combine3 = false;  // or the ATIX name
    bool EXT_draw_range_elements = false;
    bool EXT_texture3D = false;
    bool NV_fragment_program_option = false;
    bool NV_fragment_program2 = false;
    bool NV_register_combiners = false;
    bool NV_register_combiners2 = false;
    bool NV_texture_env_combine4 = false;
    bool NV_texture_expand_normal = false;
    bool NV_texture_shader = false;
    bool NV_vertex_program2_option = false;
    bool NV_vertex_program3 = false;
    bool SGIS_generate_mipmap = false;
    // Window system
    bool WGL_extensions_string = false; // wglGetExtensionsStringARB was found
    bool WGL_ARB_multisample = false;
    bool WGL_ARB_pbuffer = false;       // off-screen targets (framebuffer objects)
    bool WGL_ARB_pixel_format = false;
    bool WGL_ARB_render_texture = false;
    bool WGL_ATI_render_texture_rectangle = false;
    bool WGL_NV_render_texture_rectangle = false;
    // The framebuffer-object entry points were loaded (with WGL_ARB_pbuffer);
    // multisampled targets also need the multisample and blit entries.
    bool framebufferObject = false;
    bool framebufferMultisample = false;
};

// Limits queried by the loaders (0 until queried).
struct GLLimits {
    int32_t maxTextureUnits = 0;      // GL_MAX_TEXTURE_UNITS_ARB: fixed-function units
    int32_t maxTextureImageUnits = 0; // GL_MAX_TEXTURE_IMAGE_UNITS_ARB
    // GL_FRAGMENT_PROGRAM_ARB
    int32_t fpNativeInstructions = 0;
    int32_t fpAluInstructions = 0;
    int32_t fpTexInstructions = 0;
    int32_t fpTexIndirections = 0;
    int32_t fpNativeAttribs = 0;
    int32_t fpNativeParameters = 0;
    int32_t fpNativeTemporaries = 0;
    // GL_VERTEX_PROGRAM_ARB; the native parameter count is lowered by the path
    // choice.
    int32_t vpNativeInstructions = 0;
    int32_t vpNativeAttribs = 0;
    int32_t vpNativeParameters = 0;
    int32_t vpNativeTemporaries = 0;
    int32_t vpNativeAddressRegisters = 0;
};

struct GLExtensionState {
    std::string glExtensions;  // glGetString(GL_EXTENSIONS) of the window's context
    std::string wglExtensions; // wglGetExtensionsStringARB of the window's DC
    GLExtensions has;
    GLLimits limits;
    bool pathCapable[6] = {};
};

extern GLExtensionState g_GLExt;

enum class ExtensionString { GL, WGL };

// True when the first occurrence of `name` in the chosen string ends the
// string or is followed by a blank.
bool HasExtension(const char* name, ExtensionString which);

// The extensions with loaders.
enum class GLExt {
    ARB_fragment_program,
    ARB_multisample,
    ARB_multitexture,
    ARB_texture_cube_map,
    ARB_texture_env_combine,
    ARB_texture_rectangle,
    ARB_vertex_buffer_object,
    ARB_vertex_program,
    ATI_fragment_shader,
    ATI_texture_env_combine3,
    EXT_draw_range_elements,
    EXT_texture3D,
    NV_fragment_program_option,
    NV_fragment_program2,
    NV_register_combiners,
    NV_register_combiners2,
    NV_texture_env_combine4,
    NV_texture_expand_normal,
    NV_texture_shader,
    NV_vertex_program2_option,
    NV_vertex_program3,
    SGIS_generate_mipmap,
    WGL_extensions_string,
    WGL_ARB_multisample,
    WGL_ARB_pbuffer,
    WGL_ARB_pixel_format,
    WGL_ARB_render_texture,
    WGL_ATI_render_texture_rectangle,
    WGL_NV_render_texture_rectangle,
};

// Tests the extension, sets its presence flag and, when present, loads its
// entry points through wglGetProcAddress and queries its limits. Returns the
// presence.
bool LoadExtension(GLExt extension);

// Render paths.
enum RenderPath : int32_t {
    kPathNV20 = 0,
    kPathNV30 = 1,
    kPathNV30x = 2,
    kPathR200 = 3,
    kPathARB = 4,
    kPathNV40 = 5,
};
// "NV20", "NV30", "NV30x", "R200", "ARB", "NV40"; "" for other numbers.
const char* RenderPathName(int32_t path);

// Loads the extensions, refuses hardware without the required ones (message
// box, false), works out the capable paths, chooses one from `r_renderpath` or
// automatically and sets the renderer's path, texture units, fragment-program
// flag and hardware bone count. Clears post-processing when the hardware
// cannot run it.
bool ChooseRenderPath(CZRenderer& renderer);

// The primary display adapter's PCI ids; false (and nothing written) when
// there is none.
bool ReadDisplayDeviceId(uint32_t* vendor, uint32_t* device);
// Hexadecimal digits, most significant first; 0 when any other character
// occurs.
uint32_t ParseHex(const char* text);
