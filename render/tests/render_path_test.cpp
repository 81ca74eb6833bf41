// The render-path choice against the extension sets of several kinds of
// hardware, through the recording fakes.
#include "core/cp1251.h"
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

namespace {

using fakegl::Call;

class RenderPathTest : public ::testing::Test {
protected:
    // The fake starts every test with the same typical limits.
    void SetUp() override { fakegl::SetTypicalLimits(gl); }

    // Runs the choice on the given extra extensions (beside the required ones).
    bool Choose(const std::string& extraGL, const std::string& extraWGL = "")
    {
        // The extra names are appended after the required ones, separated by a space.
        g_GLExt.glExtensions = std::string(fakegl::kRequiredGL) + " " + extraGL;
        g_GLExt.wglExtensions = std::string(fakegl::kRequiredWGL) + " " + extraWGL;
        return ChooseRenderPath(g_Renderer);
    }

    FakeGL gl;
    rendertest::RendererEnvironment env;
};

// The trailing spaces keep the names apart when these strings are concatenated.
const std::string kVP = "GL_ARB_vertex_program ";
const std::string kNV20 = "GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader ";
// NV_fragment_program_option extends ARB fragment programs, which such boards have.
const std::string kNV30 = "GL_ARB_fragment_program GL_NV_fragment_program_option GL_NV_texture_expand_normal ";

struct PathCase {
    const char* label;
    std::string extensions;
    uint32_t vendor, device; // 0: no display adapter
    int path;
    int textureUnits;
    int bones;
    uint8_t fragmentPrograms;
    bool slowLine;
};

TEST_F(RenderPathTest, ChoosesThePathAndItsLimitsForEachKindOfHardware)
{
    // NV20 alone gives path 0 with 4 units and 26 bones. The NV30 set on NVIDIA devices 0x0322 and
    // 0x034F gives path 2 with 4 units and the slow-board line. The same set on another device or
    // vendor gives path 1. GL_NV_fragment_program2 gives path 5 even on a slow board. ARB fragment
    // programs win over ATI and NV20 (path 4), and NV20 wins over ATI.
    const PathCase cases[] = {
        {"NV20 only", kVP + kNV20, 0, 0, 0, 4, 26, 0, false},
        {"NV30, slow NVIDIA board", kVP + kNV30, 0x10DE, 0x0322, 2, 4, 78, 0, true},
        {"NV30, slow NVIDIA board, second range", kVP + kNV30, 0x10DE, 0x034F, 2, 4, 78, 0, true},
        {"NV30, other NVIDIA board", kVP + kNV30, 0x10DE, 0x0330, 1, 16, 78, 1, false},
        {"NV30, other vendor", kVP + kNV30, 0x1002, 0x0322, 1, 16, 78, 1, false},
        {"NV40", kVP + kNV30 + "GL_NV_fragment_program2", 0x10DE, 0x0322, 5, 16, 78, 1, false},
        {"ATI only", kVP + "GL_ATI_fragment_shader", 0, 0, 3, 6, 58, 0, false},
        {"ARB only", kVP + "GL_ARB_fragment_program", 0, 0, 4, 16, 78, 1, false},
        {"ARB and ATI", kVP + "GL_ARB_fragment_program GL_ATI_fragment_shader", 0, 0, 4, 16, 78, 1, false},
        {"ARB and NV20", kVP + "GL_ARB_fragment_program " + kNV20, 0, 0, 4, 16, 78, 1, false},
        {"NV20 and ATI", kVP + kNV20 + "GL_ATI_fragment_shader", 0, 0, 0, 4, 26, 0, false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        rendertest::ResetRendererGlobals();
        gl.devices.clear();
        if (c.vendor) {
            char id[64];
            // This builds a PCI id such as "PCI\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1" from the
            // case's vendor and device.
            std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_A1", c.vendor, c.device);
            // An empty, non-primary adapter comes first, so the reader must pass it over to reach
            // the primary one.
            gl.devices.push_back({"", 0});
            gl.devices.push_back({id, DISPLAY_DEVICE_PRIMARY_DEVICE});
        }
        gl.programLimits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB}] = 256;
        const size_t logBefore = env.Log().size();

        ASSERT_TRUE(Choose(c.extensions));
        EXPECT_EQ(g_Renderer.renderPath, c.path);
        EXPECT_EQ(g_Renderer.textureUnits, c.textureUnits);
        EXPECT_EQ(g_Renderer.maxHWBones, c.bones);
        EXPECT_EQ(g_Renderer.fragmentPrograms, c.fragmentPrograms);
        // The fixed-function units are the path's texture units capped at 8.
        EXPECT_EQ(g_Renderer.fixedTextureUnits, std::min(c.textureUnits, 8));
        EXPECT_TRUE(g_RenderState.postProcessAvailable);

        const std::string log = env.Log().substr(logBefore);
        char line[128];
        std::snprintf(line, sizeof line, "Render: set path %d (%s), max HW bones %d", c.path,
                      RenderPathName(c.path), c.bones);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The slow-board line must appear exactly in the cases marked slowLine.
        EXPECT_EQ(log.find("Slow nVidia card detected, switching to ts1.3") != std::string::npos, c.slowLine)
            << log;
        // A successful choice shows no message box.
        EXPECT_TRUE(gl.messageBoxes.empty());
    }
}

TEST_F(RenderPathTest, LoadsTheEntryPointsOfPresentExtensionsOnly)
{
    // The fake's entry-point lookup returns null for the names listed here.
    gl.missingEntries = {"glSampleMapATI"};
    ASSERT_TRUE(Choose(kVP + "GL_ATI_fragment_shader"));
    EXPECT_NE(g_GL.glGenFragmentShadersATI, nullptr);
    EXPECT_NE(g_GL.glSetFragmentShaderConstantATI, nullptr);
    // The entry points of the required extensions (vertex attributes, multitexture, buffers, draw
    // range, framebuffers) are loaded as well.
    EXPECT_NE(g_GL.glVertexAttrib4NuivARB, nullptr);
    EXPECT_NE(g_GL.glGetProgramivARB, nullptr);
    EXPECT_NE(g_GL.glMultiTexCoord4svARB, nullptr);
    EXPECT_NE(g_GL.glGetBufferPointervARB, nullptr);
    EXPECT_NE(g_GL.glDrawRangeElementsEXT, nullptr);
    EXPECT_NE(g_GL.glBindFramebuffer, nullptr);
    // A function the driver does not return stays empty.
    EXPECT_EQ(g_GL.glSampleMapATI, nullptr);
    // Extensions that are absent are not even looked up.
    EXPECT_EQ(g_GL.glCombinerInputNV, nullptr);
    EXPECT_EQ(g_GL.glTexImage3DEXT, nullptr);
    // The fake records every wglGetProcAddress call, so this shows the NV combiner name was never
    // looked up.
    EXPECT_FALSE(gl.Has(Call("wglGetProcAddress", "glCombinerInputNV")));
    EXPECT_TRUE(g_GLExt.has.ATI_fragment_shader);
    EXPECT_FALSE(g_GLExt.has.ARB_fragment_program);
    EXPECT_EQ(g_GLExt.limits.maxTextureUnits, 8);
    // pathCapable is indexed by path and marks each path the extensions allow.
    EXPECT_TRUE(g_GLExt.pathCapable[kPathR200]);
    EXPECT_FALSE(g_GLExt.pathCapable[kPathARB]);
}

TEST_F(RenderPathTest, QueriesTheProgramLimitsWhenTheProgramExtensionsLoad)
{
    // The program limits are keyed by program target and query.
    gl.programLimits[{GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB}] = 1024;
    gl.programLimits[{GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB}] = 4;
    gl.programLimits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB}] = 32;
    gl.programLimits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB}] = 4096;
    gl.integers[GL_MAX_TEXTURE_IMAGE_UNITS_ARB] = 32;
    ASSERT_TRUE(Choose(kVP + "GL_ARB_fragment_program"));
    EXPECT_EQ(g_GLExt.limits.fpNativeInstructions, 1024);
    EXPECT_EQ(g_GLExt.limits.fpTexIndirections, 4);
    EXPECT_EQ(g_GLExt.limits.vpNativeTemporaries, 32);
    // The parameter count is lowered to 250 and the units to 16.
    EXPECT_EQ(g_GLExt.limits.vpNativeParameters, 250);
    EXPECT_EQ(g_Renderer.textureUnits, 16);
    // With 4096 vertex parameters the bone count is still 78, the same as with 256.
    EXPECT_EQ(g_Renderer.maxHWBones, 78);
    EXPECT_EQ(g_Renderer.fixedTextureUnits, 8);
}

TEST_F(RenderPathTest, RequestedPathIsUsedWhenCapableAndReplacedOtherwise)
{
    struct Case {
        float requested;
        std::string extensions;
        int path;
        float after;
    };
    // 3 with ATI present is used and the setting is kept; 3.7 uses path 3 and keeps 3.7. 1 and 7,
    // which the extensions cannot run, are replaced by path 4, and the setting is reset to -1. 6
    // with ATI only becomes 3, and 2 with the NV30 set is kept. -1 picks the best path and stays
    // -1.
    const Case cases[] = {
        {3, kVP + "GL_ARB_fragment_program GL_ATI_fragment_shader", 3, 3},
        {3.7f, kVP + "GL_ARB_fragment_program GL_ATI_fragment_shader", 3, 3.7f},
        {1, kVP + "GL_ARB_fragment_program", 4, -1},
        {7, kVP + "GL_ARB_fragment_program", 4, -1},
        {6, kVP + "GL_ATI_fragment_shader", 3, -1},
        {2, kVP + kNV30, 2, 2},
        {-1, kVP + "GL_ATI_fragment_shader", 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        rendertest::ResetRendererGlobals();
        rendertest::SetVar("r_renderpath", c.requested);
        ASSERT_TRUE(Choose(c.extensions));
        EXPECT_EQ(g_Renderer.renderPath, c.path);
        // The setting afterwards shows whether the request was kept or reset to -1.
        EXPECT_EQ(g_Console.FindVar("r_renderpath")->value, c.after);
    }
}

TEST_F(RenderPathTest, HardwareWithoutProgramsRunsWithoutPostProcessing)
{
    // No vertex programs: nothing else is loaded, the path stays as built.
    ASSERT_TRUE(Choose("GL_ARB_fragment_program GL_ATI_fragment_shader"));
    EXPECT_FALSE(g_RenderState.postProcessAvailable);
    // Path, units and bones keep their reset value of 0, and no path line is logged.
    EXPECT_EQ(g_Renderer.renderPath, 0);
    EXPECT_EQ(g_Renderer.textureUnits, 0);
    EXPECT_EQ(g_Renderer.maxHWBones, 0);
    EXPECT_FALSE(g_GLExt.has.ATI_fragment_shader);
    EXPECT_EQ(env.Log().find("set path"), std::string::npos);

    // Vertex programs but no capable path.
    rendertest::ResetRendererGlobals();
    // NV_fragment_program_option without the rest of the NV30 set makes no path capable, and this
    // is not treated as a refusal: no message box is shown.
    ASSERT_TRUE(Choose(kVP + "GL_NV_fragment_program_option"));
    EXPECT_FALSE(g_RenderState.postProcessAvailable);
    EXPECT_EQ(g_Renderer.renderPath, 0);
    EXPECT_EQ(g_Renderer.maxHWBones, 0);
    EXPECT_EQ(env.Log().find("set path"), std::string::npos);
    EXPECT_TRUE(gl.messageBoxes.empty());
}

TEST_F(RenderPathTest, MissingRequiredExtensionIsRefusedWithItsMessage)
{
    struct Case {
        const char* gl;  // the GL string
        const char* wgl; // the window-system string
        const char* message;
    };
    const std::string all = fakegl::kRequiredGL;
    // Only the first occurrence of the name is erased.
    auto without = [](std::string text, const std::string& name) {
        const size_t at = text.find(name);
        if (at != std::string::npos)
            text.erase(at, name.size());
        return text;
    };
    // Each string lacks exactly one required extension.
    const std::string gl1 = without(all, "GL_EXT_draw_range_elements");
    const std::string gl2 = without(all, "GL_ARB_multitexture");
    const std::string gl3 = without(all, "GL_ARB_vertex_buffer_object");
    const std::string gl6 = without(all, "GL_ARB_texture_cube_map");
    const std::string gl7 = without(all, "GL_ARB_texture_rectangle");
    const std::string w4 = without(fakegl::kRequiredWGL, "WGL_ARB_pbuffer");
    const std::string w5 = without(fakegl::kRequiredWGL, "WGL_ARB_render_texture");
    const Case cases[] = {
        {gl1.c_str(), fakegl::kRequiredWGL, "Отсутствует поддержка массивов вертексов"},
        {gl2.c_str(), fakegl::kRequiredWGL, "Отсутствует поддержка мультитекстурирования"},
        {gl3.c_str(), fakegl::kRequiredWGL, "Отсутствует поддержка вертексных буферов"},
        {all.c_str(), w4.c_str(), "Отсутствует поддержка внеэкранных буферов"},
        {all.c_str(), w5.c_str(), "Отсутствует поддержка отрисовки в текстуру"},
        {gl6.c_str(), fakegl::kRequiredWGL, "Отсутствует поддержка кубических карт"},
        {gl7.c_str(), fakegl::kRequiredWGL, "Отсутствует поддержка прямоугольных текстур"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        rendertest::ResetRendererGlobals();
        gl.messageBoxes.clear();
        gl.ClearCalls();
        // Vertex and fragment programs are offered, so the refusal can only come from the missing
        // required extension.
        g_GLExt.glExtensions = std::string(c.gl) + " " + kVP + "GL_ARB_fragment_program";
        g_GLExt.wglExtensions = c.wgl;
        EXPECT_FALSE(ChooseRenderPath(g_Renderer));
        ASSERT_EQ(gl.messageBoxes.size(), 1u);
        // The expected text goes through Ru before being compared with what the message box
        // received.
        EXPECT_EQ(gl.messageBoxes[0].text, Ru(c.message));
        EXPECT_EQ(gl.messageBoxes[0].caption, Ru("Видеосистема не поддерживается"));
        EXPECT_EQ(gl.messageBoxes[0].flags, uint32_t(MB_ICONERROR));
        // Nothing past the refusal is loaded.
        EXPECT_FALSE(g_GLExt.has.ARB_vertex_program);
        EXPECT_EQ(env.Log().find("set path"), std::string::npos);
    }
}

TEST_F(RenderPathTest, RenderTextureIsTestedAfterTheOptionalLoadersRan)
{
    // The GL string holds every required extension, plus texture_env_combine4.
    g_GLExt.glExtensions = std::string(fakegl::kRequiredGL) + " GL_NV_texture_env_combine4";
    // WGL_ARB_render_texture is missing from the window-system string.
    g_GLExt.wglExtensions = "WGL_ARB_pbuffer";
    EXPECT_FALSE(ChooseRenderPath(g_Renderer));
    EXPECT_TRUE(g_GLExt.has.SGIS_generate_mipmap);
    EXPECT_TRUE(g_GLExt.has.NV_texture_env_combine4);
    // Mipmap generation and combine4 were already loaded when the render-texture check failed, but
    // cube maps, which come after it, were not.
    EXPECT_FALSE(g_GLExt.has.ARB_texture_cube_map);
}

TEST_F(RenderPathTest, AlternativeNamesCountForCubeMapsRectanglesAndCombiners)
{
    // The EXT cube map, NV rectangle, EXT combine and ATIX combine3 names stand in for the ARB and
    // ATI ones.
    g_GLExt.glExtensions = "GL_EXT_draw_range_elements GL_ARB_multitexture GL_ARB_vertex_buffer_object "
                           "GL_EXT_texture_cube_map GL_NV_texture_rectangle GL_EXT_texture_env_combine "
                           "GL_ATIX_texture_env_combine3 GL_EXT_framebuffer_object";
    g_GLExt.wglExtensions = fakegl::kRequiredWGL;
    EXPECT_TRUE(ChooseRenderPath(g_Renderer));
    EXPECT_TRUE(g_GLExt.has.ARB_texture_cube_map);
    EXPECT_TRUE(g_GLExt.has.ARB_texture_rectangle);
    EXPECT_TRUE(g_GLExt.has.ARB_texture_env_combine);
    EXPECT_TRUE(g_GLExt.has.ATI_texture_env_combine3);
    // Framebuffer objects from the EXT extension, under their EXT names.
    EXPECT_TRUE(g_GLExt.has.framebufferObject);
    // Without a multisample framebuffer extension, framebuffer multisampling stays off.
    EXPECT_FALSE(g_GLExt.has.framebufferMultisample);
    // The framebuffer entry points are looked up under their EXT names.
    EXPECT_TRUE(gl.Has(Call("wglGetProcAddress", "glGenFramebuffersEXT")));
}

TEST(RenderExtensionString, OnlyTheFirstOccurrenceCounts)
{
    FakeGL gl;
    rendertest::RendererEnvironment env;
    struct Case {
        const char* text;
        const char* name;
        bool present;
    };
    // A match needs the name followed by a space or by the end of the string. Only the first
    // occurrence is checked, so a longer name before the real one hides it. Characters before the
    // name do not matter ("XGL_..." matches). A tab is not a separator. An empty text or an empty
    // name never matches.
    const Case cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture GL_B", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_x GL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_ARB_multitextures", "GL_ARB_multitexture", false},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture\tGL_B", "GL_ARB_multitexture", false},
        {"", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture", "", false},
    };
    for (const Case& c : cases) {
        g_GLExt.glExtensions = c.text;
        g_GLExt.wglExtensions = c.text;
        EXPECT_EQ(HasExtension(c.name, ExtensionString::GL), c.present) << c.text;
        EXPECT_EQ(HasExtension(c.name, ExtensionString::WGL), c.present) << c.text;
    }
    g_GLExt.glExtensions = "GL_X";
    g_GLExt.wglExtensions = "WGL_Y";
    // Each string is searched only for its own kind of extension.
    EXPECT_FALSE(HasExtension("GL_X", ExtensionString::WGL));
    EXPECT_FALSE(HasExtension("WGL_Y", ExtensionString::GL));
}

TEST(RenderDisplayDevice, ReadsThePrimaryAdaptersIds)
{
    // Upper- and lower-case hex digits are both accepted.
    EXPECT_EQ(ParseHex("10DE"), 0x10DEu);
    EXPECT_EQ(ParseHex("03aF"), 0x03AFu);
    EXPECT_EQ(ParseHex(""), 0u);
    // Any character that is not a hex digit makes the whole result 0, not just the digits read so
    // far.
    EXPECT_EQ(ParseHex("12G4"), 0u);
    EXPECT_EQ(ParseHex("&DEV"), 0u);

    FakeGL gl;
    uint32_t vendor = 7, device = 7;
    EXPECT_FALSE(ReadDisplayDeviceId(&vendor, &device)); // no adapters at all
    gl.devices = {{"PCI\\VEN_1002&DEV_4E48", 0}};
    EXPECT_FALSE(ReadDisplayDeviceId(&vendor, &device)); // none is primary
    gl.devices = {{"", DISPLAY_DEVICE_PRIMARY_DEVICE}};
    EXPECT_FALSE(ReadDisplayDeviceId(&vendor, &device)); // empty id
    gl.devices = {{"PCI\\VEN_10DE&DEV_03", DISPLAY_DEVICE_PRIMARY_DEVICE}};
    // A failed read leaves the outputs as they were, so vendor stays 7.
    EXPECT_FALSE(ReadDisplayDeviceId(&vendor, &device)); // too short to hold the ids
    EXPECT_EQ(vendor, 7u);
    // The non-primary adapter is passed over, and lower-case hex in the id is accepted.
    gl.devices = {{"ROOT\\X", 0}, {"PCI\\VEN_10de&DEV_0322&SUBSYS_1234", DISPLAY_DEVICE_PRIMARY_DEVICE}};
    ASSERT_TRUE(ReadDisplayDeviceId(&vendor, &device));
    EXPECT_EQ(vendor, 0x10DEu);
    EXPECT_EQ(device, 0x0322u);
    gl.devices = {{"PCI\\VEN_XYZW&DEV_0322", DISPLAY_DEVICE_PRIMARY_DEVICE}};
    ASSERT_TRUE(ReadDisplayDeviceId(&vendor, &device));
    // Unreadable hex still counts as success, with the vendor read as 0 through ParseHex.
    EXPECT_EQ(vendor, 0u);
}

} // namespace
