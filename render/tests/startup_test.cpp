// Renderer start-up and shutdown through the recording fakes: the order of
// the steps, context creation and its failures, GL defaults, the built-in
// textures, the views, the console lines and the gamma ramp.
#include "core/cp1251.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

using fakegl::Call;

// An arbitrary non-null device context handle. Like kPointer, it appears as "p" in the recorded
// calls, as in "wglMakeCurrent(p,p)".
HDC const kDC = reinterpret_cast<HDC>(0x40);
// Any non-null pointer argument is recorded as "p".
const float* const kPointer = reinterpret_cast<const float*>(0x40);
// An 800 x 600 client area. Its aspect goes into gluPerspective and its size into windowWidth and
// windowHeight. It becomes the main target's size only when post-processing is unavailable.
const RECT kWindow{0, 0, 800, 600};

// Writes a "hook:" entry into the active fake's call list, so service calls can be ordered among
// GL calls by ExpectInOrder. With no active fake it records nothing.
void Hook(const std::string& text)
{
    if (FakeGL::active)
        FakeGL::active->calls.push_back("hook:" + text);
}

class StartupTest : public ::testing::Test {
protected:
    // Offers ARB vertex and fragment programs, so the log later names path 4 (ARB), and an
    // anisotropy limit of 16, which r_anisotropy -1 resolves to. The render services become hooks:
    // loadSkyMesh answers -1 so no sky mesh is set, and createGrowField returns a static address
    // so g_GrowField is non-null.
    void SetUp() override
    {
        fakegl::SetTypicalLimits(gl);
        gl.floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = 16.0f;
        gl.SetExtensions(std::string(fakegl::kRequiredGL) + " GL_ARB_vertex_program GL_ARB_fragment_program",
                         std::string(fakegl::kRequiredWGL) + " WGL_NV_render_texture_rectangle");
        g_RenderServices.loadGameParams = [] { Hook("loadGameParams"); };
        g_RenderServices.loadSkyMesh = [](const char* file) {
            Hook(std::string("loadSkyMesh(") + file + ")");
            return int32_t(-1);
        };
        g_RenderServices.createGrowField = []() -> void* {
            Hook("createGrowField");
            static int field;
            return &field;
        };
        g_RenderServices.deleteGrowField = [](void*) { Hook("deleteGrowField"); };
        g_RenderServices.initMarks = [] { Hook("initMarks"); };
        g_RenderServices.freeMarks = [] { Hook("freeMarks"); };
    }

    // Each text is found (as the start of a call) after the previous one.
    void ExpectInOrder(std::initializer_list<std::string> texts)
    {
        // Matching is by prefix (compare on the first text.size() characters), and each search
        // starts one past the previous match. For example, calls {"a(1)", "b", "a(2)"} with texts
        // {"a", "a"} match at 0 and then 2. The first text not found adds a single failure and
        // ends the check.
        size_t at = 0;
        for (const std::string& text : texts) {
            size_t i = at;
            while (i < gl.calls.size() && gl.calls[i].compare(0, text.size(), text) != 0)
                ++i;
            if (i == gl.calls.size()) {
                ADD_FAILURE() << "\"" << text << "\" not found after call " << at;
                return;
            }
            at = i + 1;
        }
    }

    // The base_dir console variable as set, before any lowering.
    std::string Base() const { return g_Console.FindVar("base_dir")->string; }

    // The recording fake the renderer calls into. Calls, message boxes, images, contexts and the
    // gamma ramp are read back from it.
    FakeGL gl;
    // Its Log() holds the console lines the tests search.
    rendertest::RendererEnvironment env;
};

// The hooks and GL calls must appear in this order: game params; probe context and WGL extension
// query; extended pixel format and the real context; GL defaults; vendor and extension strings;
// path choice; built-in textures; sky mesh; the window made current again; buffer setup; grow
// field; marks.
TEST_F(StartupTest, RunsItsStepsInOrder)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    ExpectInOrder({
        "hook:loadGameParams",
        "ChoosePixelFormat",            // the probe context
        "wglGetProcAddress(\"wglGetExtensionsStringARB\")",
        "wglChoosePixelFormatARB",
        "wglCreateContext",
        Call("glClearDepth", 1.0),      // defaults
        Call("glGetString", GL_VENDOR),
        Call("glGetString", GL_EXTENSIONS),
        Call("wglGetProcAddress", "glDrawRangeElementsEXT"), // path choice
        "glTexImage2D(" + std::to_string(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB), // built-in textures
        "hook:loadSkyMesh(sky.MEAT3)",
        "wglMakeCurrent(p,p)",          // the window is made current again
        Call("glDrawBuffer", GL_BACK),
        Call("glReadBuffer", GL_FRONT),
        "hook:createGrowField",
        "hook:initMarks",
    });
    EXPECT_TRUE(gl.messageBoxes.empty());
    // Non-null because the hook's static address was stored.
    EXPECT_EQ(g_GrowField != nullptr, true);

    // The file sources, in the order they were registered.
    const std::string base = Lower1251(Base());
    // Five file sources in registration order. The base-relative ones are lowered with Lower1251
    // to match the stored paths.
    const std::vector<std::string> sources = {base + "\\", ".\\textures\\", base + "\\shaders\\",
                                              base + "\\textures\\", base + "\\sky\\"};
    ASSERT_EQ(rcList.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(rcList[i].path, sources[i]) << i;

    const std::string log = env.Log();
    const size_t vendor = log.find("Render: vendor - Fake Vendor, renderer - Fake Renderer");
    // Path 4 is ARB here because SetUp offers ARB vertex and fragment programs.
    const size_t path = log.find("Render: set path 4 (ARB), max HW bones 78");
    // Mode 2 is 1024 x 768. The copy mode reads "hw" without multisampling, against "sw" with
    // r_samples 4 in the next test.
    const size_t mode = log.find("Render: set mode 2 (1024x768), copy: hw");
    const size_t filtering = log.find("Render: set filtering quality trilinear, aniso disabled, msaa none");
    ASSERT_NE(vendor, std::string::npos) << log;
    ASSERT_NE(path, std::string::npos) << log;
    ASSERT_NE(mode, std::string::npos) << log;
    ASSERT_NE(filtering, std::string::npos) << log;
    // The lines must also come in order: vendor, path, mode, filtering.
    EXPECT_LT(vendor, path);
    EXPECT_LT(path, mode);
    EXPECT_LT(mode, filtering);
    // The sky's environment map is missing and falls back to "_invalid".
    EXPECT_NE(log.find(Ru("Текстура не найдена: env_map")), std::string::npos) << log;
    EXPECT_EQ(g_RenderState.envMapTexture, g_RenderState.invalidTexture);
    // The -1 from the loadSkyMesh hook is kept as is.
    EXPECT_EQ(g_RenderState.skyMesh, -1);
}

// r_samples 4 takes effect only when WGL_ARB_multisample is offered. The attribute list then ends
// with one sample buffer and 4 samples, after 8-bit RGBA, 24-bit depth, 8-bit stencil, window
// drawing, OpenGL, double buffering and full acceleration.
TEST_F(StartupTest, ChoosesTheWindowsPixelFormatAndContext)
{
    rendertest::SetVar("r_samples", 4);
    gl.wglExtensions += " WGL_ARB_multisample";
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    const std::vector<int> expected = {
        WGL_RED_BITS_ARB,       8, WGL_GREEN_BITS_ARB,     8, WGL_BLUE_BITS_ARB,      8,
        WGL_ALPHA_BITS_ARB,     8, WGL_DEPTH_BITS_ARB,     24, WGL_STENCIL_BITS_ARB,  8,
        WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB,  1,
        WGL_ACCELERATION_ARB,   WGL_FULL_ACCELERATION_ARB, WGL_SAMPLE_BUFFERS_ARB, 1,
        WGL_SAMPLES_ARB,        4,
    };
    EXPECT_EQ(gl.pixelFormatAttributes, expected);
    // The probe context is gone; the window's context is current and kept.
    ASSERT_EQ(gl.liveContexts.size(), 1u);
    EXPECT_EQ(g_Renderer.context, gl.liveContexts[0]);
    EXPECT_EQ(g_Renderer.dc, kDC);
    // Two creations, the probe's and the window's, with one left alive.
    EXPECT_EQ(gl.Count("wglCreateContext"), 2u);
    // Multisampling: the main target copies its image.
    EXPECT_EQ(g_Renderer.mainView->renderTarget->samples, 4);
    // With multisampling the copy mode is logged as "sw", and the filtering line ends in "msaa
    // 4x".
    EXPECT_NE(env.Log().find("Render: set mode 2 (1024x768), copy: sw"), std::string::npos);
    EXPECT_NE(env.Log().find("msaa 4x"), std::string::npos);
}

TEST_F(StartupTest, SetsTheGLDefaults)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    // The defaults in order. The aspect is 800/600 from kWindow, with near 1 and far 220000.
    ExpectInOrder({
        Call("glClearDepth", 1.0),
        Call("glDepthFunc", GL_LEQUAL),
        Call("glShadeModel", GL_SMOOTH),
        Call("glEnable", GL_DEPTH_TEST),
        Call("glMatrixMode", GL_PROJECTION),
        Call("glLoadIdentity"),
        Call("gluPerspective", 1.0, 800.0 / 600.0, 1.0, 220000.0),
        Call("glMatrixMode", GL_MODELVIEW),
        Call("glLoadIdentity"),
        Call("glHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST),
        Call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
        Call("glEnable", GL_CULL_FACE),
        Call("glCullFace", GL_FRONT),
        Call("glFrontFace", GL_CCW),
        Call("glDisable", GL_COLOR_MATERIAL),
        Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, kPointer),
        Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, kPointer),
        Call("glEnableClientState", GL_VERTEX_ARRAY),
    });
    EXPECT_EQ(g_Renderer.windowWidth, 800);
    EXPECT_EQ(g_Renderer.windowHeight, 600);

    // A window without height keeps a finite aspect.
    gl.ClearCalls();
    SetGLDefaults(640, 0);
    // 640/0 would not be finite, so the aspect comes out as 640, as if the height were 1.
    EXPECT_TRUE(gl.Has(Call("gluPerspective", 1.0, 640.0, 1.0, 220000.0)));
}

TEST_F(StartupTest, MakesTheViewsWithTheirTargets)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    ASSERT_NE(g_Renderer.mainView, nullptr);
    const CZRenderTarget* main = g_Renderer.mainView->renderTarget;
    // The main target takes mode 2's 1024 x 768 rather than the window's size. samples and
    // copyMode stay 0 without r_samples.
    EXPECT_EQ(main->name, "main_render_target");
    EXPECT_EQ(main->width, 1024);
    EXPECT_EQ(main->height, 768);
    EXPECT_EQ(main->textureKind, 4);
    EXPECT_EQ(main->samples, 0);
    EXPECT_EQ(main->copyMode, 0);
    EXPECT_FALSE(main->IsWindow());
    // These components are exact binary fractions (0.46875 is 15/32), so EXPECT_EQ can compare the
    // floats exactly.
    const float clear[4] = {0.46875f, 0.68359375f, 0.94921875f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_Renderer.mainView->clearColor[i], clear[i]);
    EXPECT_EQ(g_Renderer.mainView->passKind, 0);

    ASSERT_NE(g_Renderer.shadowView, nullptr);
    const CZRenderTarget* shadow = g_Renderer.shadowView->renderTarget;
    EXPECT_EQ(shadow->name, "main_shadow_target");
    EXPECT_EQ(shadow->width, 1024);
    EXPECT_EQ(shadow->height, 1024);
    EXPECT_NE(shadow->wrap, 2); // clamped to the border
    // Its images are made when shadows are first drawn.
    EXPECT_TRUE(shadow->Waiting());
    EXPECT_EQ(shadow->framebuffer, 0u);
    // The shadow view's pass kind is 1; the main view's is 0.
    EXPECT_EQ(g_Renderer.shadowView->passKind, 1);
    // True here because SetUp offers ARB programs. Without them the main target is the window (see
    // WithoutVertexProgramsOnlyTheInvalidTextureIsMade).
    EXPECT_TRUE(g_RenderState.postProcessAvailable);
}

TEST_F(StartupTest, MakesTheBuiltinTextures)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));

    // Normalisation cube: 64 x 64 RGB faces in the order +X, -X, +Y, -Y, +Z, -Z.
    const uint32_t cube = g_RenderState.normalizationTexture;
    ASSERT_NE(cube, 0u);
    struct Texel {
        int face, row, col;
        uint8_t r, g, b;
    };
    // Centre texels point along the face's axis; s = t = 0.5 off the middle.
    const Texel texels[] = {
        {0, 32, 32, 254, 125, 125}, {1, 32, 32, 0, 125, 129}, {2, 32, 32, 129, 254, 129},
        {3, 32, 32, 129, 0, 125},   {4, 32, 32, 129, 125, 254}, {5, 32, 32, 125, 125, 0},
        // A corner of +X: s = t = -31.5, direction (32, 31.5, 31.5).
        {0, 0, 0, 201, 200, 200},
    };
    // For the corner, the direction (32, 31.5, 31.5) has a length of about 54.85. Its unit vector
    // is therefore about (0.583, 0.574, 0.574), the sizes behind 201 and 200, while a centre's 254
    // goes with a component near 1.
    for (const Texel& t : texels) {
        SCOPED_TRACE(::testing::Message() << "face " << t.face << " row " << t.row << " col " << t.col);
        // Images are keyed by texture name and target, so each face is found under its own
        // cube-map target.
        auto it = gl.images.find({cube, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + t.face)});
        ASSERT_NE(it, gl.images.end());
        const FakeImage& image = it->second;
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 64);
        EXPECT_EQ(image.format, GLenum(GL_RGB));
        // Rows hold 64 RGB texels of 3 bytes each.
        const uint8_t* p = &image.data[size_t(t.row * 64 + t.col) * 3];
        EXPECT_EQ(int(p[0]), t.r);
        EXPECT_EQ(int(p[1]), t.g);
        EXPECT_EQ(int(p[2]), t.b);
    }
    // The ARB path does not remap the cube to signed normals.
    EXPECT_FALSE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_UNSIGNED_REMAP_MODE_NV,
                             GL_EXPAND_NORMAL_NV)));

    // Specular ramp: pow(i / 63, 16) in 64 luminance texels.
    auto specular = gl.images.find({g_RenderState.specularTexture, GLenum(GL_TEXTURE_1D)});
    ASSERT_NE(specular, gl.images.end());
    EXPECT_EQ(specular->second.width, 64);
    EXPECT_EQ(specular->second.internalFormat, GL_LUMINANCE8);
    // Worked values: (56/63)^16 is about 0.152, and times 255 gives about 38.7, stored as 38.
    // (48/63)^16 is about 0.013, giving 3. Fractions are cut, not rounded.
    const std::pair<int, int> ramp[] = {{0, 0}, {32, 0}, {48, 3}, {56, 38}, {60, 116}, {62, 197}, {63, 255}};
    for (auto [i, v] : ramp)
        EXPECT_EQ(int(specular->second.data[size_t(i)]), v) << i;

    // Sepia ramp: 256 RGB texels with the powers 0.33, 0.61, 1.02.
    auto sepia = gl.images.find({g_RenderState.sepiaTexture, GLenum(GL_TEXTURE_1D)});
    ASSERT_NE(sepia, gl.images.end());
    EXPECT_EQ(sepia->second.width, 256);
    EXPECT_EQ(sepia->second.internalFormat, GL_RGB8);
    // Texel i holds (i/255) raised to each power, times 255 and cut. For 64, 0.251^0.33 ≈ 0.634
    // gives 161, 0.251^0.61 ≈ 0.430 gives 109, and 0.251^1.02 ≈ 0.244 gives 62.
    const int sepiaTexels[][4] = {{0, 0, 0, 0}, {1, 40, 8, 0}, {64, 161, 109, 62}, {128, 203, 167, 126},
                                  {200, 235, 219, 199}, {255, 255, 255, 255}};
    for (const auto& s : sepiaTexels)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(int(sepia->second.data[size_t(s[0] * 3 + k)]), s[k + 1]) << s[0];
    // The sepia ramp is clamped to its edge texels.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));

    // "_invalid": a 16 x 16 magenta and black checkerboard of 8 x 8 squares.
    const uint32_t invalid = g_RenderState.invalidTexture;
    auto image = gl.images.find({invalid, GLenum(GL_TEXTURE_2D)});
    ASSERT_NE(image, gl.images.end());
    EXPECT_EQ(image->second.internalFormat, GL_RGB8);
    // Rows hold 16 RGB texels.
    auto at = [&](int row, int col) {
        const uint8_t* p = &image->second.data[size_t(row * 16 + col) * 3];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    // The 8 x 8 squares alternate: row / 8 + col / 8 even gives magenta and odd gives black, which
    // puts (0,8) and (8,7) in black squares.
    EXPECT_EQ(at(0, 0), "255,0,255");
    EXPECT_EQ(at(7, 7), "255,0,255");
    EXPECT_EQ(at(0, 8), "0,0,0");
    EXPECT_EQ(at(8, 7), "0,0,0");
    EXPECT_EQ(at(15, 15), "255,0,255");
    // Mipmaps are generated and minification is trilinear.
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE)));
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)));
    // The record notes 24 bits per texel.
    EXPECT_EQ(g_TextureManager.FindTexture(invalid)->bits, 24u);
    EXPECT_STREQ(g_TextureManager.FindTexture(invalid)->name, "_invalid");

    // The material "invalid".
    const CZMaterial* material = g_MaterialLibrary.GetMaterial(g_RenderState.invalidMaterial);
    ASSERT_NE(material, nullptr);
    // The material slot is positive when made; the no-program test below shows 0 when it is not.
    EXPECT_GT(g_RenderState.invalidMaterial, 0);
    EXPECT_STREQ(material->name, "_invalid");
    EXPECT_EQ(material->userValue, 255u);
    EXPECT_EQ(material->textures[0], invalid);
    // User value 255, the checkerboard as first texture, and no shader.
    EXPECT_EQ(material->shaderIndex, -1);
}

// The extra extensions move the path to NV30, and there the cube gets the expand-normal remap.
TEST_F(StartupTest, NormalisationCubeIsRemappedOnTheNvidiaProgramPaths)
{
    gl.glExtensions += " GL_NV_fragment_program_option GL_NV_texture_expand_normal";
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    EXPECT_EQ(g_Renderer.renderPath, kPathNV30);
    EXPECT_TRUE(gl.Has(Call("glTexParameteri", GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_UNSIGNED_REMAP_MODE_NV,
                            GL_EXPAND_NORMAL_NV)));
}

// Each failed load returns the invalid texture and adds one reference to it. Both the mixed-case
// path and a bare name fail here.
TEST_F(StartupTest, FailedTextureLoadsGiveTheInvalidTexture)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    const uint32_t invalid = g_RenderState.invalidTexture;
    TextureRecord* record = g_TextureManager.FindTexture(invalid);
    const uint32_t before = record->refCount;
    gl.ClearCalls();

    EXPECT_EQ(g_TextureManager.LoadTexture("Textures\\Rock.TGA", TEX_MIPMAPS), invalid);
    EXPECT_EQ(g_TextureManager.LoadTexture("rock", 0), invalid);
    EXPECT_EQ(g_TextureManager.FindTexture(invalid)->refCount, before + 2);
    // The failed path is logged lower-cased, extension included.
    EXPECT_NE(env.Log().find(Ru("Текстура не найдена: textures\\rock.tga")), std::string::npos) << env.Log();
    // The GL name made for the failed load was given back.
    EXPECT_EQ(gl.Count("glDeleteTextures"), 2u);

    // Releasing once per failed load brings the count back to where it started.
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(invalid, false));
    EXPECT_TRUE(g_TextureManager.ReleaseTexture(invalid, false));
    EXPECT_EQ(g_TextureManager.FindTexture(invalid)->refCount, before);
}

// With only the required GL extensions there are no vertex programs: no post-processing, no
// normalisation, specular or sepia texture, no invalid material and no grow field. The
// checkerboard is still made.
TEST_F(StartupTest, WithoutVertexProgramsOnlyTheInvalidTextureIsMade)
{
    gl.glExtensions = fakegl::kRequiredGL;
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    EXPECT_FALSE(g_RenderState.postProcessAvailable);
    EXPECT_EQ(g_RenderState.normalizationTexture, 0u);
    EXPECT_EQ(g_RenderState.specularTexture, 0u);
    EXPECT_EQ(g_RenderState.sepiaTexture, 0u);
    EXPECT_NE(g_RenderState.invalidTexture, 0u);
    EXPECT_EQ(g_RenderState.invalidMaterial, 0);
    EXPECT_EQ(g_GrowField, nullptr);
    EXPECT_EQ(rcList.size(), 4u); // the shaders folder, but no "textures" folder under the base folder
    // Without post-processing the scene goes straight into the window.
    const CZRenderTarget* main = g_Renderer.mainView->renderTarget;
    EXPECT_TRUE(main->IsWindow());
    // The window's 800 x 600 replaces the mode's size, and the mode line reports it.
    EXPECT_EQ(main->width, 800);
    EXPECT_EQ(main->height, 600);
    EXPECT_NE(env.Log().find("Render: set mode 2 (800x600), copy: hw"), std::string::npos) << env.Log();
    // Failed loads still get a texture.
    EXPECT_EQ(g_TextureManager.LoadTexture("missing", 0), g_RenderState.invalidTexture);
}

// Shutdown order: marks freed, gamma ramp set, grow field deleted, then the context released and
// deleted.
TEST_F(StartupTest, ShutsDownInOrder)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    HGLRC context = g_Renderer.context;
    gl.ClearCalls();
    ShutdownRenderer(&g_Renderer, kDC);
    ExpectInOrder({"hook:freeMarks", "SetDeviceGammaRamp(p,p)", "hook:deleteGrowField", "wglMakeCurrent(p,0)",
                   "wglDeleteContext(p)"});
    EXPECT_TRUE(gl.liveContexts.empty());
    EXPECT_EQ(gl.CallsOf("wglDeleteContext").size(), 1u);
    EXPECT_NE(context, nullptr);
    // 768 entries are three channels of 256. The first and third channels are checked and each
    // holds i * 256, the identity ramp.
    ASSERT_EQ(gl.gammaRamp.size(), 768u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(gl.gammaRamp[size_t(i)], i * 256);
        EXPECT_EQ(gl.gammaRamp[size_t(512 + i)], i * 256);
    }
    // Every handle and view pointer is cleared, so nothing is left pointing at freed objects.
    EXPECT_EQ(g_Renderer.context, nullptr);
    EXPECT_EQ(g_Renderer.mainView, nullptr);
    EXPECT_EQ(g_Renderer.shadowView, nullptr);
    EXPECT_EQ(g_GrowField, nullptr);
}

TEST_F(StartupTest, FallsBackToTheClassicContextWhenTheExtendedOneFails)
{
    struct Case {
        const char* label;
        bool noExtendedFormat;
        int wglStringMissingFrom; // lookup number, 0 = never
        bool starts;
        const char* message;
        const char* caption;
    };
    // Without the extended format, the classic path starts silently. When the extension string is
    // found for the probe but lost by the second lookup, start-up fails with the hardware message.
    // When it is never found, start-up fails with the window message.
    const Case cases[] = {
        {"no extended format", true, 0, true, nullptr, nullptr},
        {"string lost after the real context", false, 2, false, "WGL extensions not found", "Hardware not supported"},
        {"no string at all", false, 1, false, "Cant create window", "Duravo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from reset globals and an empty fake record, so the counts and boxes
        // belong to this case alone.
        rendertest::ResetRendererGlobals();
        gl.calls.clear();
        gl.messageBoxes.clear();
        gl.lookups.clear();
        gl.missingFromLookup.clear();
        gl.extendedFormatMissing = c.noExtendedFormat;
        if (c.wglStringMissingFrom)
            gl.missingFromLookup["wglGetExtensionsStringARB"] = c.wglStringMissingFrom;

        EXPECT_EQ(InitRenderer(&g_Renderer, kDC, kWindow), c.starts);
        if (c.message) {
            ASSERT_FALSE(gl.messageBoxes.empty());
            EXPECT_EQ(gl.messageBoxes[0].text, c.message);
            EXPECT_EQ(gl.messageBoxes[0].caption, c.caption);
            EXPECT_EQ(gl.messageBoxes[0].flags, uint32_t(MB_ICONERROR));
        } else {
            EXPECT_TRUE(gl.messageBoxes.empty());
        }
        // The classic creation chose its own descriptor and made the context.
        EXPECT_GE(gl.Count("ChoosePixelFormat"), 2u);
        // Only the context the renderer holds is alive; shutdown ends it.
        EXPECT_LE(gl.liveContexts.size(), 1u);
        ShutdownRenderer(&g_Renderer, kDC);
        EXPECT_TRUE(gl.liveContexts.empty());
        // Emptied after shutdown so the next case starts with no textures or materials left over.
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
    }
}

// A failed ChoosePixelFormat ends start-up with the window message, a PostQuitMessage(0) and a log
// line, and leaves no context.
TEST_F(StartupTest, BothContextCreationsFailing)
{
    gl.choosePixelFormatFails = true;
    EXPECT_FALSE(InitRenderer(&g_Renderer, kDC, kWindow));
    ASSERT_EQ(gl.messageBoxes.size(), 1u);
    EXPECT_EQ(gl.messageBoxes[0].text, "Cant create window");
    EXPECT_EQ(gl.messageBoxes[0].caption, "Duravo");
    EXPECT_TRUE(gl.Has(Call("PostQuitMessage", 0)));
    EXPECT_NE(env.Log().find("ChoosePixelFormat failed"), std::string::npos);
    EXPECT_TRUE(gl.liveContexts.empty());

    // Setting the format fails instead.
    rendertest::ResetRendererGlobals();
    gl.choosePixelFormatFails = false;
    gl.setPixelFormatFails = true;
    EXPECT_FALSE(InitRenderer(&g_Renderer, kDC, kWindow));
    EXPECT_NE(env.Log().find("SetPixelFormat failed"), std::string::npos);

    // No context at all.
    rendertest::ResetRendererGlobals();
    gl.setPixelFormatFails = false;
    // The first three context creations fail, so start-up fails and no context stays alive.
    gl.createContextFailuresLeft = 3;
    EXPECT_FALSE(InitRenderer(&g_Renderer, kDC, kWindow));
    EXPECT_TRUE(gl.liveContexts.empty());
}

TEST_F(StartupTest, PrintsTheFilteringSettings)
{
    struct Case {
        float trilinear, anisotropy;
        const char* line;
        int level;
    };
    // r_anisotropy 1 and -0.5 are both logged as "disabled" but store levels 1 and 0. -1 takes the
    // limit of 16 set in SetUp, and 2.9 is cut to 2.
    const Case cases[] = {
        {1, 1, "Render: set filtering quality trilinear, aniso disabled, msaa none", 1},
        {0, 4, "Render: set filtering quality bilinear, aniso 4x, msaa none", 4},
        {1, -1, "Render: set filtering quality trilinear, aniso 16x, msaa none", 16},
        {1, 2.9f, "Render: set filtering quality trilinear, aniso 2x, msaa none", 2},
        {1, -0.5f, "Render: set filtering quality trilinear, aniso disabled, msaa none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        rendertest::ResetRendererGlobals();
        rendertest::SetVar("r_trilinear", c.trilinear, true);
        rendertest::SetVar("r_anisotropy", c.anisotropy, true);
        // Searching from the log's size before start-up keeps earlier cases' lines out.
        const size_t before = env.Log().size();
        ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
        EXPECT_NE(env.Log().find(c.line, before), std::string::npos) << env.Log().substr(before);
        EXPECT_EQ(g_RenderState.anisotropyLevel, c.level);
        // Start-up leaves both variables unmodified, even though SetVar was called with true.
        EXPECT_FALSE(g_Console.FindVar("r_trilinear")->modified);
        EXPECT_FALSE(g_Console.FindVar("r_anisotropy")->modified);
        ShutdownRenderer(&g_Renderer, kDC);
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
    }
}

// VideoModeOf cuts the value toward zero and clamps it to 0..7. -3 and NaN give 0, 2.9 gives 2,
// and 12 and 1e20 give 7, which is 1280 x 1024.
TEST(RenderVideoMode, ModeIsTruncatedAndClamped)
{
    struct Case {
        float value;
        int mode, width, height;
    };
    const Case cases[] = {
        {-3, 0, 640, 480},   {0, 0, 640, 480},     {1, 1, 800, 600},     {2, 2, 1024, 768},
        {2.9f, 2, 1024, 768}, {3, 3, 1152, 864},    {4, 4, 1280, 960},    {5, 5, 1600, 1200},
        {6, 6, 1920, 1440},  {7, 7, 1280, 1024},   {12, 7, 1280, 1024},  {NAN, 0, 640, 480},
        {1e20f, 7, 1280, 1024},
    };
    for (const Case& c : cases) {
        const VideoMode m = VideoModeOf(c.value);
        EXPECT_EQ(m.mode, c.mode) << c.value;
        EXPECT_EQ(m.width, c.width) << c.value;
        EXPECT_EQ(m.height, c.height) << c.value;
    }
}

// r_mode -1 is clamped to mode 0 (640 x 480), and in that mode the frame-rate text sits at y 22.
TEST_F(StartupTest, ModeZeroPutsTheFrameRateTextLower)
{
    rendertest::SetVar("r_mode", -1);
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    EXPECT_EQ(g_RenderState.fpsTextY, 22);
    EXPECT_NE(env.Log().find("Render: set mode 0 (640x480), copy: hw"), std::string::npos);
}

// UpdateGamma clamps r_gamma to 0.4..4.0, stores the clamped value, logs when it clamps, and sets
// one ramp per call. Entry i is int(pow(i / 255, 1 / gamma) * 255) * 256, equal in the first two
// channels. Worked: gamma 2 gives (128/255)^0.5 ≈ 0.708, times 255 ≈ 180.7, cut to 180, stored as
// 46080.
TEST_F(StartupTest, GammaFollowsTheSettingWithinItsLimits)
{
    ASSERT_TRUE(InitRenderer(&g_Renderer, kDC, kWindow));
    struct Case {
        float gamma;
        float stored;
        const char* line;
        int entry128; // ramp entry 128 (of 0..255) before the x256
    };
    // The clamped case uses double(0.4f), the float value actually stored, so the expected entry
    // matches the exponent computed from that float.
    const Case cases[] = {
        {1.0f, 1.0f, nullptr, 128},
        {0.2f, 0.4f, "Min gamma 0.4", int(std::pow(128.0 / 255.0, 1.0 / double(0.4f)) * 255.0)},
        {5.0f, 4.0f, "Max gamma 4.0", int(std::pow(128.0 / 255.0, 1.0 / 4.0) * 255.0)},
        {2.0f, 2.0f, nullptr, int(std::pow(128.0 / 255.0, 0.5) * 255.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        const size_t before = env.Log().size();
        const int set = gl.gammaRampsSet;
        rendertest::SetVar("r_gamma", c.gamma, true);
        UpdateGamma();
        EXPECT_EQ(gl.gammaRampsSet, set + 1);
        EXPECT_EQ(g_Console.FindVar("r_gamma")->value, c.stored);
        EXPECT_FALSE(g_Console.FindVar("r_gamma")->modified);
        const std::string log = env.Log().substr(before);
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            // Without clamping, nothing mentioning gamma is logged.
            EXPECT_EQ(log.find("gamma"), std::string::npos) << log;
        }
        ASSERT_EQ(gl.gammaRamp.size(), 768u);
        EXPECT_EQ(gl.gammaRamp[128], c.entry128 * 256);
        EXPECT_EQ(gl.gammaRamp[256 + 128], c.entry128 * 256);
        // The end entries are the same for every gamma: 0 maps to 0 and 255 to 255 * 256.
        EXPECT_EQ(gl.gammaRamp[255], 255 * 256);
        EXPECT_EQ(gl.gammaRamp[0], 0);
        if (c.gamma == 1.0f) {
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(gl.gammaRamp[size_t(i)], i * 256) << i;
        }
    }
    // Unchanged setting: nothing is set.
    const int set = gl.gammaRampsSet;
    // With r_gamma unmodified since the last call, UpdateGamma sets no ramp.
    UpdateGamma();
    EXPECT_EQ(gl.gammaRampsSet, set);
}

} // namespace
