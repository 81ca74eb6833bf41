/*
 * Brings the GL renderer up on a Windows device context and takes it down again. InitRenderer
 * tries an extended pixel format, chosen through a short-lived probe context, then falls back to
 * the classic format. It then sets default GL state, picks the render path, loads shader setups,
 * builds the built-in textures and sky, creates the main view (retrying without multisampling)
 * and, with render-to-texture support, the shadow view. It ends by reporting the filtering
 * settings and handing the console to the GL console renderer. ShutdownRenderer restores an
 * identity gamma ramp and releases shader setups and post-processing before unbinding the context
 * and deleting the views. g_Renderer and g_RenderState hold the state the rest of the renderer
 * reads.
 */
#include "render/renderer.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "render/console_renderer.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"
#include "render/post_process.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shader_setup.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

CZRenderer g_Renderer;
CZRenderState g_RenderState;

// Restores every field to its default-constructed value.
void CZCamera::Reset()
{
    *this = CZCamera{};
}

namespace {

// The shadow target clamps to its border (any wrap value but 2).
constexpr int32_t kWrapClampToBorder = 0;

// Null when no such variable is registered.
CZConsoleVar* Var(const char* name) { return g_Console.FindVar(name); }

float VarFloat(const char* name, float fallback)
{
    const CZConsoleVar* v = Var(name);
    // The fallback is used both when the variable is missing and when it is not a float.
    return v && v->kind == CZConsoleVar::Float ? v->value : fallback;
}

std::string BaseDir()
{
    const CZConsoleVar* v = Var("base_dir");
    // An empty string when base_dir is not registered, so paths then start at the backslash.
    return v ? v->string : std::string();
}

// Truncates a float setting to an integer within [low, high]; NaN gives low.
int32_t TruncClamp(float value, int32_t low, int32_t high)
{
    // NaN fails this comparison and so gives low. Examples: (3.7, 0, 7) gives 3; (-1, 0, 64) gives
    // 0; (9, 0, 7) gives 7.
    if (!(value >= float(low)))
        return low;
    if (value >= float(high))
        return high;
    return int32_t(value);
}

void AddPath(const std::string& directory) { AddPathSource(directory.c_str()); }

void ShowError(const char* text, const char* caption)
{
    // Errors are shown only when the message-box entry point was loaded.
    if (g_GL.MessageBoxA)
        g_GL.MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}

// The classic descriptor: 32 colour bits, 24 depth, 8 stencil, double
// buffered; with or without the red, green and blue counts.
PIXELFORMATDESCRIPTOR ClassicDescriptor(bool withChannelBits)
{
    PIXELFORMATDESCRIPTOR pfd;
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    // The probe and extended paths pass true and the classic path passes false; both ask for 24
    // depth and 8 stencil bits.
    if (withChannelBits) {
        pfd.cRedBits = 8;
        pfd.cGreenBits = 8;
        pfd.cBlueBits = 8;
        pfd.cAlphaBits = 0;
    }
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

void FetchWindowExtensions(HDC dc)
{
    // A missing entry point or a null result is stored as an empty string.
    const char* text = g_GL.wglGetExtensionsStringARB ? g_GL.wglGetExtensionsStringARB(dc) : nullptr;
    g_GLExt.wglExtensions = text ? text : "";
}

// Gives up a context that was made for the window but not kept.
void DropContext(HGLRC& context)
{
    // A null context is a no-op. The context is unbound before it is deleted, and the caller's
    // handle is cleared.
    if (!context)
        return;
    g_GL.wglMakeCurrent(nullptr, nullptr);
    g_GL.wglDeleteContext(context);
    context = nullptr;
}

// The renderer's context on `dc`, made current; none when either step fails.
bool CreateCurrentContext(HDC dc)
{
    // The context goes straight into g_Renderer; if making it current fails, it is deleted and
    // left null.
    g_Renderer.context = g_GL.wglCreateContext(dc);
    if (!g_Renderer.context)
        return false;
    if (!g_GL.wglMakeCurrent(dc, g_Renderer.context)) {
        DropContext(g_Renderer.context);
        return false;
    }
    return true;
}

void SetGammaRamp(float gamma)
{
    // 768 entries: 256 each for red, green and blue, all three given the same curve.
    std::vector<uint16_t> ramp(768);
    for (int i = 0; i < 256; ++i) {
        // Example: gamma 2 and i = 64 give (64/255)^0.5 × 255 = 127.75, truncated to 127, stored
        // as 32512.
        int v = int(std::pow(double(i) / 255.0, 1.0 / double(gamma)) * 255.0);
        v = std::min(v, 255);
        ramp[size_t(i)] = ramp[size_t(256 + i)] = ramp[size_t(512 + i)] = uint16_t(v * 256);
    }
    // The ramp is applied only when the entry point exists and a device context is set.
    if (g_GL.SetDeviceGammaRamp && g_Renderer.dc)
        g_GL.SetDeviceGammaRamp(g_Renderer.dc, ramp.data());
}

} // namespace

void RenderConsoleLine(const char* format, ...)
{
    // Output longer than 1023 characters is truncated by vsnprintf.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Printed through "%s", so percent signs in the formatted text are not read as a second
    // format.
    g_Console.Print("%s", buffer);
    WriteLog(buffer);
}

void CZRenderer::MakeWindowCurrent()
{
    // Off-screen targets share this context, so rebinding it to the window is enough to return
    // drawing there.
    g_GL.wglMakeCurrent(dc, context);
    // Off-screen targets share the window's context: leave the current one.
    SwitchToWindowTarget();
    // Drawing goes to the back buffer, which the swap presents; reads come from the front buffer.
    g_GL.glDrawBuffer(GL_BACK);
    g_GL.glReadBuffer(GL_FRONT);
}

// ---- Context creation ---------------------------------------------------

bool CreateContextExtended()
{
    HDC dc = g_Renderer.dc;
    PIXELFORMATDESCRIPTOR pfd = ClassicDescriptor(true);

    // A probe context gives the window-system extension string and the
    // extended pixel-format entry points before the real format is chosen.
    HGLRC probe = nullptr;
    bool probed = false;
    // The probe uses the classic descriptor with channel bits only to obtain a context; its format
    // is not the one kept.
    const int probeFormat = g_GL.ChoosePixelFormat(dc, &pfd);
    if (probeFormat && g_GL.SetPixelFormat(dc, probeFormat, &pfd)) {
        probe = g_GL.wglCreateContext(dc);
        if (probe && g_GL.wglMakeCurrent(dc, probe) && LoadExtension(GLExt::WGL_extensions_string)) {
            FetchWindowExtensions(dc);
            const bool pixelFormat = LoadExtension(GLExt::WGL_ARB_pixel_format);
            LoadExtension(GLExt::WGL_ARB_multisample);
            probed = pixelFormat && g_GL.wglChoosePixelFormatARB;
        }
    }
    // The probe is always dropped, whether or not probing worked.
    DropContext(probe);
    if (!probed)
        return false;

    // -1 ("automatic", stored by the settings dialog) and anything else
    // below 1 ask for no multisampling.
    const int32_t samples = TruncClamp(VarFloat("r_samples", 0.0f), 0, 64);
    // Name and value pairs, ended by the 0.
    const int attributes[] = {
        WGL_RED_BITS_ARB, 8,
        WGL_GREEN_BITS_ARB, 8,
        WGL_BLUE_BITS_ARB, 8,
        WGL_ALPHA_BITS_ARB, 8,
        WGL_DEPTH_BITS_ARB, 24,
        WGL_STENCIL_BITS_ARB, 8,
        WGL_DRAW_TO_WINDOW_ARB, 1,
        WGL_SUPPORT_OPENGL_ARB, 1,
        WGL_DOUBLE_BUFFER_ARB, 1,
        WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
        WGL_SAMPLE_BUFFERS_ARB, samples != 0 ? 1 : 0,
        WGL_SAMPLES_ARB, samples,
        0,
    };
    int format = 0;
    unsigned count = 0;
    // No format at all is a failure too: there is nothing to set.
    if (!g_GL.wglChoosePixelFormatARB(dc, attributes, nullptr, 1, &format, &count) || count == 0)
        return false;
    if (!g_GL.SetPixelFormat(dc, format, &pfd))
        return false;
    // The real context is created on the chosen format and made current.
    if (!CreateCurrentContext(dc))
        return false;
    // The window extensions are loaded again on the context that is now current; a failure shows
    // an error and drops that context.
    if (!LoadExtension(GLExt::WGL_extensions_string)) {
        ShowError("WGL extensions not found", "Hardware not supported");
        DropContext(g_Renderer.context);
        return false;
    }
    FetchWindowExtensions(dc);
    if (!LoadExtension(GLExt::WGL_ARB_pixel_format)) {
        ShowError("Extended pixel format not found", "Hardware not supported");
        DropContext(g_Renderer.context);
        return false;
    }
    return true;
}

bool CreateContextClassic(HDC dc)
{
    // The classic fallback writes its format failures to the log instead of showing them.
    PIXELFORMATDESCRIPTOR pfd = ClassicDescriptor(false);
    const int format = g_GL.ChoosePixelFormat(dc, &pfd);
    if (format == 0) {
        WriteLog("ChoosePixelFormat failed");
        return false;
    }
    if (!g_GL.SetPixelFormat(dc, format, &pfd)) {
        WriteLog("SetPixelFormat failed");
        return false;
    }
    if (!CreateCurrentContext(dc))
        return false;
    if (!LoadExtension(GLExt::WGL_extensions_string))
        return false;
    FetchWindowExtensions(dc);
    return LoadExtension(GLExt::WGL_ARB_pixel_format);
}

// ---- Defaults -------------------------------------------------------------

void SetGLDefaults(int width, int height)
{
    // The window size recorded here is what BeginFrame uses for the main view when post-processing
    // is not available.
    g_Renderer.windowWidth = width;
    g_Renderer.windowHeight = height;
    g_GL.glClearDepth(1.0);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glShadeModel(GL_SMOOTH);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    // A window of no height keeps a finite aspect.
    g_GL.gluPerspective(1.0, double(width) / double(height > 0 ? height : 1), 1.0, 220000.0);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    g_GL.glEnable(GL_CULL_FACE);
    g_GL.glCullFace(GL_FRONT);
    g_GL.glFrontFace(GL_CCW);
    g_GL.glDisable(GL_COLOR_MATERIAL);
    // Ambient and diffuse material colours are white, so lit colour comes from the lights alone.
    static const GLfloat kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    g_GL.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kOne);
    g_GL.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kOne);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
}

VideoMode VideoModeOf(float rMode)
{
    // r_mode is truncated and clamped to 0..7. Examples: 2.9 gives 2, which is 1024×768; 12 gives
    // 7, which is 1280×1024; NaN gives 0, which is 640×480.
    static const int32_t kModes[8][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                         {1280, 960},  {1600, 1200}, {1920, 1440}, {1280, 1024}};
    VideoMode m;
    m.mode = TruncClamp(rMode, 0, 7);
    m.width = kModes[m.mode][0];
    m.height = kModes[m.mode][1];
    return m;
}

// ---- Built-in textures and the sky ----------------------------------------

namespace {

void MakeNormalizationCube()
{
    const uint32_t name = g_TextureManager.CreateTexture("normalization");
    g_RenderState.normalizationTexture = name;
    // One 64×64 RGB buffer is refilled and uploaded for each of the six faces.
    std::vector<uint8_t> face(64 * 64 * 3);
    for (int f = 0; f < 6; ++f) {
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c) {
                // Texel centres run from -31.5 to 31.5 across the face.
                const float s = float(c) + 0.5f - 32.0f;
                const float t = float(r) + 0.5f - 32.0f;
                float v[3];
                // Each case points the vector through the texel on a cube face at distance 32; the
                // cases take the +X, -X, +Y, -Y, +Z and -Z faces in turn.
                switch (f) {
                case 0: v[0] = 32.0f; v[1] = -t; v[2] = -s; break;
                case 1: v[0] = -32.0f; v[1] = -t; v[2] = s; break;
                case 2: v[0] = s; v[1] = 32.0f; v[2] = t; break;
                case 3: v[0] = s; v[1] = -32.0f; v[2] = -t; break;
                case 4: v[0] = s; v[1] = -t; v[2] = 32.0f; break;
                default: v[0] = -s; v[1] = -t; v[2] = -32.0f; break;
                }
                const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                uint8_t* texel = &face[size_t(r * 64 + c) * 3];
                for (int k = 0; k < 3; ++k)
                    texel[k] = uint8_t(int((v[k] / len + 1.0f) * 0.5f * 255.0f));
            }
        TextureUpload upload;
        upload.target = 3;
        upload.face = f;
        upload.glName = name;
        upload.wrapS = upload.wrapT = 2;
        upload.width = upload.height = 64;
        upload.format = TEXFMT_RGB;
        upload.dataSize = int32_t(face.size());
        upload.data = face.data();
        g_Renderer.UploadTexture(&upload);
    }
    // On these two render paths the cube's unsigned texels are set to expand back to signed
    // normals when sampled.
    if (g_Renderer.renderPath == kPathNV30 || g_Renderer.renderPath == kPathNV40) {
        g_GL.glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
        g_GL.glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_UNSIGNED_REMAP_MODE_NV, GL_EXPAND_NORMAL_NV);
    }
}

void Make1DRamp(const char* textureName, uint32_t* out, GLint internalFormat, GLenum format, int width,
                const std::vector<uint8_t>& texels)
{
    // The texture name is written to *out before the image is loaded.
    const uint32_t name = g_TextureManager.CreateTexture(textureName);
    *out = name;
    g_GL.glBindTexture(GL_TEXTURE_1D, name);
    g_GL.glTexImage1D(GL_TEXTURE_1D, 0, internalFormat, width, 0, format, GL_UNSIGNED_BYTE, texels.data());
    g_GL.glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps lookups at either end of the ramp from wrapping to the other end.
    g_GL.glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_GL.glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void MakeSpecularRamp()
{
    std::vector<uint8_t> texels(64);
    for (int i = 0; i < 64; ++i)
        texels[size_t(i)] = uint8_t(int(std::pow(double(i) / 63.0, 16.0) * 255.0));
    Make1DRamp("specular", &g_RenderState.specularTexture, GL_LUMINANCE8, GL_LUMINANCE, 64, texels);
}

void MakeSepiaRamp()
{
    std::vector<uint8_t> texels(256 * 3);
    // One exponent per channel; a smaller exponent lifts mid-tones more. Example: i = 128 gives
    // red 203 and blue 126.
    static const double kPowers[3] = {0.33, 0.61, 1.02};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            texels[size_t(i * 3 + k)] = uint8_t(int(std::pow(double(i) / 255.0, kPowers[k]) * 255.0));
    Make1DRamp("sepia", &g_RenderState.sepiaTexture, GL_RGB8, GL_RGB, 256, texels);
}

void MakeInvalidTexture()
{
    const uint32_t name = g_TextureManager.CreateTexture("_invalid");
    g_RenderState.invalidTexture = name;
    std::vector<uint8_t> texels(16 * 16 * 3);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            // An 8×8-quadrant checker: magenta where the row and column fall in the same half,
            // black elsewhere.
            const bool magenta = (r < 8) == (c < 8);
            uint8_t* texel = &texels[size_t(r * 16 + c) * 3];
            texel[0] = magenta ? 255 : 0;
            texel[1] = 0;
            texel[2] = magenta ? 255 : 0;
        }
    g_GL.glBindTexture(GL_TEXTURE_2D, name);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The generate flag must be set before glTexImage2D so the upload builds the mipmap chain.
    if (g_GLExt.has.SGIS_generate_mipmap) {
        g_GL.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        g_GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    } else {
        // Without automatic mipmaps the chain is built here, so that the
        // mipmapped filter has a complete texture.
        g_GL.gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB8, 16, 16, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    }
    // Bits are recorded only when the manager's record belongs to this GL name.
    if (TextureRecord* record = g_TextureManager.FindTexture(name); record && record->glName == name)
        record->bits = 24;
}

void MakeInvalidMaterial()
{
    // An index of 0 or less counts as a failure, and no invalid material is set.
    const int32_t index = g_MaterialLibrary.AddMaterial("invalid", 255);
    CZMaterial* material = index > 0 ? g_MaterialLibrary.GetMaterial(index) : nullptr;
    if (!material)
        return;
    // The material is added as "invalid", but its stored name becomes "_invalid", the same as the
    // texture's.
    std::snprintf(material->name, sizeof material->name, "%s", "_invalid");
    material->textures[0] = g_RenderState.invalidTexture;
    material->shaderIndex = -1;
    g_RenderState.invalidMaterial = index;
}

} // namespace

void CreateBuiltinTextures()
{
    // "_invalid" always exists: every failed texture load hands it out.
    if (!g_GLExt.has.ARB_vertex_program) {
        MakeInvalidTexture();
        return;
    }
    MakeNormalizationCube();
    MakeSpecularRamp();
    MakeSepiaRamp();
    MakeInvalidTexture();
    MakeInvalidMaterial();
    AddPath(BaseDir() + "\\textures\\");
}

void LoadSky()
{
    AddPath(BaseDir() + "\\sky\\");
    // skyMesh is -1 when no sky-mesh loader is registered.
    g_RenderState.skyMesh = g_RenderServices.loadSkyMesh ? g_RenderServices.loadSkyMesh("sky.MEAT3") : -1;
    g_RenderState.envMapTexture = g_TextureManager.LoadTexture("env_map", 0);
}

// ---- Gamma ------------------------------------------------------------------

void UpdateGamma()
{
    // The ramp is rebuilt only after r_gamma has changed.
    CZConsoleVar* gamma = Var("r_gamma");
    if (!gamma || !gamma->modified)
        return;
    // NaN also fails this test and is set to 0.4.
    if (!(gamma->value >= 0.4f)) {
        gamma->value = 0.4f;
        RenderConsoleLine("Min gamma 0.4");
    } else if (gamma->value > 4.0f) {
        gamma->value = 4.0f;
        RenderConsoleLine("Max gamma 4.0");
    }
    // Cleared so the ramp is rebuilt only after the next change.
    gamma->modified = false;
    SetGammaRamp(gamma->value);
}

// ---- Start-up and shutdown --------------------------------------------------

bool InitRenderer(CZRenderer* renderer, HDC dc, const RECT& viewport)
{
    if (!renderer)
        return false;
    // The platform dispatch is loaded only when it has not been loaded yet.
    if (!g_GL.wglCreateContext)
        LoadPlatformGLDispatch(g_GL);
    // Extension entry points and flags from any earlier context are cleared before new ones are
    // loaded.
    ClearGLExtensionEntries(g_GL);
    g_GLExt = GLExtensionState{};

    AddPath(BaseDir());
    if (g_RenderServices.loadGameParams)
        g_RenderServices.loadGameParams();
    renderer->dc = dc;

    // The extended path is tried first and the classic one only if it fails; if both fail, an
    // error is shown and a quit message is posted.
    if (!CreateContextExtended() && !CreateContextClassic(dc)) {
        ShowError("Cant create window", "Duravo");
        g_GL.PostQuitMessage(0);
        return false;
    }
    g_RenderState.contextLive = true;

    const int width = viewport.right - viewport.left;
    const int height = viewport.bottom - viewport.top;
    SetGLDefaults(width, height);

    auto text = [](GLenum which) {
        const GLubyte* s = g_GL.glGetString(which);
        // A null string from glGetString becomes empty so the log line and extension list stay
        // valid.
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    RenderConsoleLine("Render: vendor - %s, renderer - %s", text(GL_VENDOR), text(GL_RENDERER));
    // The extension string is stored before the render path is chosen.
    g_GLExt.glExtensions = text(GL_EXTENSIONS);

    if (!ChooseRenderPath(*renderer))
        return false;
    AddPath(".\\textures\\");
    if (!LoadShaderSetups())
        return false;
    CreateBuiltinTextures();
    LoadSky();

    const VideoMode mode = VideoModeOf(VarFloat("r_mode", 2.0f));
    g_RenderState.fpsTextY = mode.mode == 0 ? 22 : 0;
    // With post-processing the main target takes the video mode's size, for example r_mode 2 gives
    // 1024×768 whatever the window is; without it, the window's size.
    const int targetWidth = g_RenderState.postProcessAvailable ? mode.width : width;
    const int targetHeight = g_RenderState.postProcessAvailable ? mode.height : height;

    renderer->mainView = new CZRenderView("main_render_target");
    CZRenderTarget* mainTarget = renderer->mainView->renderTarget;
    mainTarget->auxBuffers = 0;
    mainTarget->width = targetWidth;
    mainTarget->height = targetHeight;
    // Samples are requested only when the multisample extension loaded; otherwise 0.
    mainTarget->samples = g_GLExt.has.WGL_ARB_multisample ? TruncClamp(VarFloat("r_samples", 0.0f), 0, 64) : 0;
    mainTarget->textureKind = 4;
    bool mainCreated = mainTarget->Create();
    if (!mainCreated && mainTarget->samples > 0) {
        // A sample count the GL does not offer (a saved setting from other
        // hardware) must not keep the game from starting.
        RenderConsoleLine("Render: main target with %dx multisampling not created, using none",
                          mainTarget->samples);
        // The refused attempt's GL error is answered by the fallback.
        for (int i = 0; i < 8 && g_GL.glGetError && g_GL.glGetError() != GL_NO_ERROR; ++i) {
        }
        // The fallback retries with multisampling off.
        mainTarget->samples = 0;
        mainCreated = mainTarget->Create();
    }
    if (!mainCreated) {
        ShowError("Main pbuffer not created", "Duravo");
        return false;
    }

    // Without render-to-texture support there is no shadow view, and shadowView stays null.
    if (g_GLExt.has.WGL_ARB_render_texture) {
        renderer->shadowView = new CZRenderView("main_shadow_target");
        CZRenderTarget* shadowTarget = renderer->shadowView->renderTarget;
        shadowTarget->width = 1024;
        shadowTarget->height = 1024;
        shadowTarget->wrap = kWrapClampToBorder;
        // Its images are made when shadows are first drawn.
        if (!shadowTarget->CreateOnFirstUse()) {
            ShowError("Shadow pbuffer not created", "Duravo");
            return false;
        }
        // Kind 1 is VIEW_SHADOW, so this view collects no draw items and draws no sky.
        renderer->shadowView->passKind = 1;
    }

    RenderConsoleLine("Render: set mode %d (%dx%d), copy: %s", mode.mode, mainTarget->width, mainTarget->height,
                      mainTarget->copyMode ? "sw" : "hw");

    // A post-process setup that fails to load stops start-up.
    if (g_RenderState.postProcessAvailable && !g_PostProcess.Load()) {
        ShowError("Error loading postprocess setup", "Duravo");
        return false;
    }
    // Start-up ends with the window's context and buffers current.
    renderer->MakeWindowCurrent();

    // The grow field is created only with vertex programs and a registered factory.
    if (g_GLExt.has.ARB_vertex_program && g_RenderServices.createGrowField)
        g_GrowField = g_RenderServices.createGrowField();

    static const float kClear[4] = {0.46875f, 0.68359375f, 0.94921875f, 0.0f};
    std::copy(kClear, kClear + 4, renderer->mainView->clearColor);

    // Their values are read here at start-up, so the change flags are cleared.
    if (CZConsoleVar* v = Var("r_trilinear"))
        v->modified = false;
    if (CZConsoleVar* v = Var("r_anisotropy"))
        v->modified = false;
    const char* filtering = VarFloat("r_trilinear", 1.0f) != 0.0f ? "trilinear" : "bilinear";
    const float anisotropy = VarFloat("r_anisotropy", 1.0f);
    // A negative setting asks for the GL's maximum. Example: 8 gives 8; -1 with a maximum of 16
    // gives 16. Levels below 2 are reported as disabled.
    int32_t level = TruncClamp(anisotropy, -1, 1 << 16);
    if (level < 0) {
        GLfloat maximum = 0.0f;
        g_GL.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
        level = TruncClamp(maximum, 0, 1 << 16);
    }
    g_RenderState.anisotropyLevel = level;
    char anisoText[16] = "disabled";
    if (level >= 2)
        std::snprintf(anisoText, sizeof anisoText, "%dx", level);
    char msaaText[16] = "none";
    if (mainTarget->samples != 0)
        std::snprintf(msaaText, sizeof msaaText, "%dx", mainTarget->samples);
    RenderConsoleLine("Render: set filtering quality %s, aniso %s, msaa %s", filtering, anisoText, msaaText);

    if (g_RenderServices.initMarks)
        g_RenderServices.initMarks();
    // The console draws on the window from now on.
    SetConsoleRenderer(&ConsoleGLRenderer());
    return true;
}

void ShutdownRenderer(CZRenderer* renderer, HDC dc)
{
    if (!renderer)
        return;
    // The console is detached only if it is still using the GL console renderer.
    if (ConsoleRenderer() == &ConsoleGLRenderer())
        SetConsoleRenderer(nullptr);
    if (g_RenderServices.freeMarks)
        g_RenderServices.freeMarks();
    // The identity ramp maps i to i × 256; for example 255 gives 65280.
    if (g_GL.SetDeviceGammaRamp && renderer->dc) {
        std::vector<uint16_t> identity(768);
        for (int i = 0; i < 256; ++i)
            identity[size_t(i)] = identity[size_t(256 + i)] = identity[size_t(512 + i)] = uint16_t(i * 256);
        g_GL.SetDeviceGammaRamp(renderer->dc, identity.data());
    }
    ReleaseShaderSetups();
    g_PostProcess.Release(); // its programs and pass targets, while the context is current
    if (g_GrowField) {
        if (g_RenderServices.deleteGrowField)
            g_RenderServices.deleteGrowField(g_GrowField);
        g_GrowField = nullptr;
    }
    // The context is unbound before the views and targets are deleted.
    if (g_GL.wglMakeCurrent)
        g_GL.wglMakeCurrent(dc, nullptr);
    delete renderer->mainView;
    renderer->mainView = nullptr;
    // The shadow view is the renderer's too.
    delete renderer->shadowView;
    renderer->shadowView = nullptr;
    // The context is deleted only if one exists and the delete entry point is loaded; the handle
    // is cleared either way.
    if (renderer->context && g_GL.wglDeleteContext)
        g_GL.wglDeleteContext(renderer->context);
    renderer->context = nullptr;
    g_RenderState.contextLive = false;
}
