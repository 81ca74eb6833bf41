// Post-processing through the recording fakes: reading "post_proc.xml"
// (setups kept per path, pass targets and their sizes, the failures), the
// choice of the chain by the effect setting, and the GL calls of the passes
// on the program paths.
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/tests/shader_setup_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using fakegl::Call;
using shadertest::Distinct;
using shadertest::Programs;

// Checks post-processing against the recording GL fakes of shadertest::MainViewFixture. SetUp
// writes the "copy", "glow" and "mix" programs, sets a 512 target side and reads an empty shader
// setup file. It also puts 77 in the sepia texture and clears the recorded calls. Load writes
// "post_proc.xml" and reloads the global g_PostProcess table. The tests then check the table, the
// chain BeginFrame selects, and the order and arguments of the GL calls Render makes, by searching
// the fake's call list.
class PostProcessTest : public shadertest::MainViewFixture {
protected:
    void SetUp() override
    {
        MainViewFixture::SetUp();
        // Pass target sizes derive from this side: "half" is 256 and "quarter" is 128.
        rendertest::SetVar("r_target_size", 512);
        WritePrograms({"copy", "glow", "mix"});
        // The shader folder is a file source once the setups are read.
        ASSERT_TRUE(LoadSetups("<shaders_setup/>"));
        // Marks the sepia texture by name, so its binding as a 1D texture can be found in the
        // calls.
        g_RenderState.sepiaTexture = 77;
        gl.ClearCalls();
    }

    bool Load(const std::string& xml)
    {
        Write("post_proc.xml", xml);
        // Boxes are cleared on each load, so a test sees only the boxes of its own load.
        gl.messageBoxes.clear();
        return g_PostProcess.Load();
    }

    // The main view's target, whose framebuffer and colour image the passes bind.
    CZRenderTarget* Main() const { return g_Renderer.mainView->renderTarget; }
};

// On the ARB path, "no_arb" has no arb block and "empty" has zero passes. The glow chain mixes
// blend names, texture sources and sizes, and lists a pass3 beyond its count of three. The other
// element is not a postprocess.
const char* const kChains = R"(<shaders_setup>
  <postprocess name="_default">
    <arb num_passes="1"><pass0 vp="copy" fp="copy" tex0="main" /></arb>
    <r200 num_passes="1"><pass0 vp="copy" fp="copy" tex0="main" /></r200>
    <nv20 num_passes="1"><pass0 vp="copy" fp="copy" tex0="main" /></nv20>
  </postprocess>
  <postprocess name="no_arb"><r200 num_passes="1"><pass0 vp="copy" fp="copy" /></r200></postprocess>
  <postprocess name="empty"><arb num_passes="0" /></postprocess>
  <postprocess name="_glow">
    <arb num_passes="3">
      <pass0 vp="glow" fp="glow" tex0="main" size="half" blend="add" />
      <pass1 vp="glow" fp="mix" tex0="prev" tex1="sepia" size="quarter" blend="decal" />
      <pass2 vp="copy" fp="mix" tex0="main" tex1="prev" size="half" blend="unknown" />
      <pass3 vp="nothing" fp="nothing" />
    </arb>
    <r200 num_passes="2">
      <pass0 vp="glow" fp="glow" tex0="main" size="half" />
      <pass1 vp="copy" fp="mix" tex0="main" tex1="prev" tex2="sepia" />
    </r200>
    <nv20 num_passes="2">
      <pass0 vp="glow" fp="glow" tex0="main" size="half" />
      <pass1 vp="copy" fp="glow" tex0="main" tex1="prev" />
    </nv20>
  </postprocess>
  <other name="ignored" />
</shaders_setup>)";

TEST_F(PostProcessTest, SetupsAreKeptPerPathWithTargetsForAllButTheLastPass)
{
    // Only "_default" and "_glow" enter the table, in file order; the chain without an ARB block
    // and the one with no passes are left out.
    ASSERT_TRUE(Load(kChains)) << env.Log();
    EXPECT_EQ(g_PostProcess.Find("_default"), 0);
    EXPECT_EQ(g_PostProcess.Find("_glow"), 1);
    EXPECT_EQ(g_PostProcess.Find("no_arb"), -1);
    EXPECT_EQ(g_PostProcess.Find("empty"), -1);
    EXPECT_EQ(g_PostProcess.Find(nullptr), -1);
    // An empty name after the second entry means only two setups were stored.
    EXPECT_EQ(g_PostProcess.setups[2].name[0], '\0');
    EXPECT_EQ(g_PostProcess.current, -1);

    const ShaderSetup& glow = g_PostProcess.setups[1];
    ASSERT_EQ(glow.num_passes, 3);
    // The test expects "add" to read as 1, "decal" as 3 and an unknown name as 0.
    EXPECT_EQ(glow.passes[0].blend, 1);
    EXPECT_EQ(glow.passes[1].blend, 3);
    EXPECT_EQ(glow.passes[2].blend, 0);
    EXPECT_EQ(glow.passes[0].tex[0], PPS_MAIN);
    EXPECT_EQ(glow.passes[1].tex[0], PPS_PREV);
    EXPECT_EQ(glow.passes[1].tex[1], PPS_SEPIA);
    EXPECT_EQ(glow.passes[3].vp_name[0], '\0'); // beyond the count
    const struct {
        int pass;
        const char* name;
        int32_t side;
    } targets[] = {{0, "_glow_0", 256}, {1, "_glow_1", 128}};
    for (const auto& t : targets) {
        ASSERT_NE(glow.passes[t.pass].view, nullptr) << t.pass;
        const CZRenderTarget* target = glow.passes[t.pass].view->renderTarget;
        EXPECT_EQ(target->name, t.name);
        EXPECT_EQ(target->width, t.side);
        EXPECT_EQ(target->height, t.side);
        EXPECT_EQ(target->textureKind, 1);
        EXPECT_TRUE(target->IsReady());
    }
    // Pass 2 asks for "half" as well, but as the last pass it gets no target.
    EXPECT_EQ(glow.passes[2].view, nullptr); // the last pass draws into the window
    EXPECT_EQ(g_PostProcess.setups[0].passes[0].view, nullptr);

    // Programs are shared between the post-processing passes by file name.
    EXPECT_EQ(glow.passes[1].vertex_program, glow.passes[0].vertex_program);
    EXPECT_EQ(glow.passes[2].vertex_program, g_PostProcess.setups[0].passes[0].vertex_program);
    EXPECT_EQ(glow.passes[2].fragment_program, glow.passes[1].fragment_program);
    // FindProgramUser gets false for vertex programs here and true for fragment programs. "copy"
    // is a vertex program of setup 0 pass 0 and of setup 1 pass 2; the expected hit is setup 1,
    // pass 2.
    int32_t setup = -1, pass = -1;
    EXPECT_TRUE(FindProgramUser(g_PostProcess.setups, kMaxPostProcessSetups, false, "copy", &setup, &pass));
    EXPECT_EQ(setup, 1);
    EXPECT_EQ(pass, 2);
    EXPECT_TRUE(FindProgramUser(g_PostProcess.setups, kMaxPostProcessSetups, true, "glow", &setup, &pass));
    EXPECT_EQ(pass, 0);
    // The only "nothing" programs sit in pass3, beyond the count, so they were never loaded.
    EXPECT_FALSE(FindProgramUser(g_PostProcess.setups, kMaxPostProcessSetups, false, "nothing", &setup, &pass));
    // The shader setups' table is a different one.
    EXPECT_FALSE(FindProgramUser(g_ShaderSetups, kMaxShaderSetups, false, "copy", &setup, &pass));

    // Releasing deletes each program once and the pass targets.
    const size_t made = gl.Count("glGenProgramsARB");
    // Five distinct files, although the passes name programs eight times more, because a second
    // use of a file reuses its program.
    EXPECT_EQ(made, 5u); // copy.vp, copy.fp, glow.vp, glow.fp, mix.fp
    g_PostProcess.Release();
    EXPECT_EQ(Programs().deletedPrograms.size(), made);
    // The counts of deleted and distinct ids must both equal the number made, so no program is
    // deleted twice.
    EXPECT_EQ(Distinct(Programs().deletedPrograms), made);
    EXPECT_EQ(g_PostProcess.Find("_glow"), -1);
    // One framebuffer each for the targets of glow passes 0 and 1.
    EXPECT_EQ(gl.Count("glDeleteFramebuffers"), 2u);
}

TEST_F(PostProcessTest, AnAutomaticOrUnusableTargetSizeMeansTheDefault)
{
    // -1 is what the settings dialog stores for a size none of its items
    // matched; the pass targets then get the default side of 512.
    for (float setting : {-1.0f, 0.0f, -1e38f, std::nanf("")}) {
        SCOPED_TRACE(setting);
        rendertest::SetVar("r_target_size", setting);
        ASSERT_TRUE(Load(kChains)) << env.Log();
        const ShaderSetup& glow = g_PostProcess.setups[1];
        ASSERT_NE(glow.passes[0].view, nullptr);
        EXPECT_EQ(glow.passes[0].view->renderTarget->width, 256); // half
        EXPECT_EQ(glow.passes[1].view->renderTarget->width, 128); // quarter
        // Release before the next load, so the targets of the next round are made afresh.
        g_PostProcess.Release();
    }
}

TEST_F(PostProcessTest, TheSampleShaderFilesLoadOnEveryPath)
{
    WriteSampleShaders();
    // Every path from NV20 to NV40 has to read both the shader setups and the post-processing file
    // of the sample.
    for (int32_t path = kPathNV20; path <= kPathNV40; ++path) {
        SCOPED_TRACE(path);
        SetPath(path);
        gl.messageBoxes.clear();
        ASSERT_TRUE(LoadShaderSetups()) << LastBox().text;
        EXPECT_EQ(FindShader("default"), 0);
        EXPECT_GE(g_DayNightSampleCount, 1);
        ASSERT_TRUE(g_PostProcess.Load()) << env.Log();
        EXPECT_EQ(g_PostProcess.Find("_default"), 0);
        // A non-zero id shows that the copy pass's fragment program loaded on this path.
        EXPECT_NE(g_PostProcess.setups[0].passes[0].fragment_program, 0u);
        EXPECT_TRUE(gl.messageBoxes.empty());
    }
    // The log is checked once after all paths, so a parse error on any path fails.
    EXPECT_EQ(env.Log().find("Parse error"), std::string::npos) << env.Log();
}

TEST_F(PostProcessTest, TheSecondaryColourEntryIsFetchedByTheLoad)
{
    // The entry is cleared first, so a non-null value afterwards can only come from the load.
    g_GL.glSecondaryColor3fEXT = nullptr;
    ASSERT_TRUE(Load(kChains));
    EXPECT_TRUE(gl.Has(Call("wglGetProcAddress", "glSecondaryColor3fEXT")));
    EXPECT_NE(g_GL.glSecondaryColor3fEXT, nullptr);
}

TEST_F(PostProcessTest, MalformedFilesFailWithTheMessageBox)
{
    // Each body breaks one rule: a missing name, an id instead of a name, a path block without
    // num_passes or with a misspelt attribute, too many or negative passes, a pass without
    // programs or with only one, an unknown texture source, a missing program file, or "prev" read
    // by the first pass.
    const char* const bodies[] = {
        "<postprocess><arb num_passes=\"1\"><pass0 vp=\"copy\" fp=\"copy\" /></arb></postprocess>",
        "<postprocess id=\"x\"><arb num_passes=\"1\"><pass0 vp=\"copy\" fp=\"copy\" /></arb></postprocess>",
        "<postprocess name=\"x\"><arb/></postprocess>",
        "<postprocess name=\"x\"><arb passes=\"1\" /></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"9\" /></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"-2\" /></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0/></arb></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0 fp=\"copy\" /></arb></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0 vp=\"copy\" /></arb></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0 vp=\"copy\" fp=\"copy\" tex0=\"diffuse\" /></arb>"
        "</postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0 vp=\"missing\" fp=\"copy\" /></arb></postprocess>",
        "<postprocess name=\"x\"><arb num_passes=\"1\"><pass0 vp=\"copy\" fp=\"missing\" /></arb></postprocess>",
        // The first pass has no previous pass.
        "<postprocess name=\"x\"><arb num_passes=\"2\"><pass0 vp=\"copy\" fp=\"copy\" tex3=\"prev\" />"
        "<pass1 vp=\"copy\" fp=\"copy\" tex0=\"prev\" /></arb></postprocess>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(Load(std::string("<shaders_setup>") + body + "</shaders_setup>"));
        // Each malformed body gives exactly one box, and its text and caption are the same for all
        // causes.
        ASSERT_EQ(gl.messageBoxes.size(), 1u);
        EXPECT_EQ(LastBox().text, "Invalid shader setup file");
        EXPECT_EQ(LastBox().caption, "XML parsing error");
        EXPECT_EQ(LastBox().flags, uint32_t(MB_ICONERROR));
    }
    // The failure for "prev" in the first pass names the setup and the pass in the log.
    EXPECT_NE(env.Log().find("Post process setup x: pass 0 cannot read \"prev\""), std::string::npos);

    // A missing file gives its own text under the same caption.
    std::filesystem::remove(env.folder() / "shaders" / "post_proc.xml");
    gl.messageBoxes.clear();
    EXPECT_FALSE(g_PostProcess.Load());
    ASSERT_EQ(gl.messageBoxes.size(), 1u);
    EXPECT_EQ(LastBox().text, "Shader setup file not found");
    EXPECT_EQ(LastBox().caption, "XML parsing error");
}

TEST_F(PostProcessTest, APassTargetThatCannotBeMadeFailsWithoutABox)
{
    // The fake reports every framebuffer as unsupported, so the first pass target of the glow
    // chain cannot be completed.
    gl.framebufferStatus = GL_FRAMEBUFFER_UNSUPPORTED;
    EXPECT_FALSE(Load(kChains));
    // A target failure is logged but shows no box, unlike a file error.
    EXPECT_TRUE(gl.messageBoxes.empty());
    EXPECT_NE(env.Log().find("Post process target _glow_0 not created"), std::string::npos) << env.Log();
    // What was made is released with the table.
    g_PostProcess.Release();
    // The programs loaded before the failure stay in the table, and Release frees each of them
    // once.
    EXPECT_EQ(Distinct(Programs().deletedPrograms), gl.Count("glGenProgramsARB"));
}

TEST_F(PostProcessTest, EmptyFileLoadsWithoutSetups)
{
    // An empty text, an empty root and a postprocess with no path block all load successfully and
    // leave the table empty.
    for (const char* text : {"", "<shaders_setup/>", "<shaders_setup><postprocess name=\"x\" /></shaders_setup>"}) {
        EXPECT_TRUE(Load(text)) << text;
        EXPECT_EQ(g_PostProcess.setups[0].name[0], '\0');
    }
}

TEST_F(PostProcessTest, TheTableStopsAtItsCapacityWithALogLine)
{
    std::string xml = "<shaders_setup>";
    // One setup more than the table holds, named p0 up to p32.
    for (int i = 0; i < kMaxPostProcessSetups + 1; ++i)
        xml += "<postprocess name=\"p" + std::to_string(i) +
               "\"><arb num_passes=\"1\"><pass0 vp=\"copy\" fp=\"copy\" /></arb></postprocess>";
    xml += "</shaders_setup>";
    ASSERT_TRUE(Load(xml));
    // The last slot takes p31; p32 is dropped and logged, without failing the load.
    EXPECT_EQ(g_PostProcess.Find("p31"), 31);
    EXPECT_EQ(g_PostProcess.Find("p32"), -1);
    EXPECT_NE(env.Log().find("Post process table full (32 setups)"), std::string::npos);
}

TEST_F(PostProcessTest, BeginFrameSelectsTheRequestedChainAndAppliesGamma)
{
    ASSERT_TRUE(Load(kChains));
    // A camera translation and a non-zero pass kind, so BeginFrame's copying and resetting show.
    g_Renderer.camera.matrix[12] = 5.0f;
    g_Renderer.mainView->passKind = 1;
    // A changed gamma, so BeginFrame applies a ramp.
    rendertest::SetVar("r_gamma", 2.0f, true);
    gl.ClearCalls();
    g_PostProcess.BeginFrame("_glow");
    EXPECT_EQ(g_PostProcess.current, 1);
    EXPECT_EQ(gl.gammaRampsSet, 1);
    // The view's model-view gets the camera's translation and its pass kind is reset to 0.
    EXPECT_EQ(g_Renderer.mainView->modelView[12], 5.0f);
    EXPECT_EQ(g_Renderer.mainView->passKind, 0);
    EXPECT_EQ(CurrentRenderTarget(), Main());
    // The frame draws into the main target, whose framebuffer is bound.
    EXPECT_TRUE(gl.Has(Call("glBindFramebuffer", GL_FRAMEBUFFER, Main()->framebuffer)));

    // The scene asks for another chain: selected without any change of the
    // setting, and back again.
    g_PostProcess.BeginFrame("_default");
    EXPECT_EQ(g_PostProcess.current, 0);
    g_PostProcess.BeginFrame("_glow");
    EXPECT_EQ(g_PostProcess.current, 1);

    // An unknown name falls back to "_default", logged once.
    CZConsoleVar* effect = g_Console.FindVar("r_effect");
    // A changed setting with an unknown name: BeginFrame falls back to "_default" and clears the
    // modified flag.
    effect->string = "_missing";
    effect->modified = true;
    g_PostProcess.BeginFrame("_missing");
    g_PostProcess.BeginFrame("_missing");
    EXPECT_EQ(g_PostProcess.current, 0);
    EXPECT_FALSE(effect->modified);
    const std::string log = env.Log();
    const std::string line = "Post process shader _missing not found, using default";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    // A modified setting selects again even with the same name.
    effect->modified = true;
    g_PostProcess.BeginFrame("_glow");
    EXPECT_EQ(g_PostProcess.current, 1);
    // Gamma was not changed again, so the count stays at the ramp of the first frame.
    EXPECT_EQ(gl.gammaRampsSet, 1); // gamma is applied only when it changed
}

TEST_F(PostProcessTest, WithoutADefaultChainAnUnknownEffectDrawsNothing)
{
    // No "_default" exists, so an unknown name has no fallback.
    ASSERT_TRUE(Load(R"(<shaders_setup><postprocess name="only"><arb num_passes="1">
      <pass0 vp="copy" fp="copy" tex0="main" /></arb></postprocess></shaders_setup>)"));
    g_PostProcess.BeginFrame("other");
    EXPECT_EQ(g_PostProcess.current, -1);
    gl.ClearCalls();
    g_PostProcess.Render();
    // With no chain selected, Render issues no GL calls at all.
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(PostProcessTest, PassesOnTheArbPath)
{
    ASSERT_TRUE(Load(kChains));
    g_PostProcess.BeginFrame("_glow");
    const ShaderSetup& glow = g_PostProcess.setups[1];
    CZRenderTarget* first = glow.passes[0].view->renderTarget;
    CZRenderTarget* second = glow.passes[1].view->renderTarget;
    // Glow factors and effect parameters whose values can be found in the recorded calls.
    rendertest::SetVar("e_glow_mul", 0.5f);
    rendertest::SetVar("e_glow_add", 0.25f);
    rendertest::SetVar("e_effect_param_0", 2.0f);
    rendertest::SetVar("e_effect_param_1", 3.0f);
    gl.ClearCalls();
    g_PostProcess.Render();

    // Pass by pass: its place, its textures, its programs, its quad.
    const long pass0 = gl.Find(Call("glBindFramebuffer", GL_FRAMEBUFFER, first->framebuffer));
    const long pass1 = gl.Find(Call("glBindFramebuffer", GL_FRAMEBUFFER, second->framebuffer));
    const long pass2 = gl.Find(Call("glBindFramebuffer", GL_FRAMEBUFFER, 0));
    ASSERT_GE(pass0, 0);
    ASSERT_GT(pass1, pass0);
    ASSERT_GT(pass2, pass1);
    // Pass 0 reads the main image as a rectangle texture, and pass 1 reads pass 0's image as a 2D
    // texture and sepia (77) as 1D.
    EXPECT_GT(gl.Find(Call("glBindTexture", GL_TEXTURE_RECTANGLE_NV, Main()->colorImage), size_t(pass0)), pass0);
    EXPECT_GT(gl.Find(Call("glBindTexture", GL_TEXTURE_2D, first->colorImage), size_t(pass1)), pass1);
    EXPECT_GT(gl.Find(Call("glBindTexture", GL_TEXTURE_1D, 77), size_t(pass1)), pass1);
    EXPECT_GT(gl.Find(Call("glBindTexture", GL_TEXTURE_2D, second->colorImage), size_t(pass2)), pass2);
    // Only the last pass sets the window's 800 x 600 viewport.
    EXPECT_GT(gl.Find(Call("glViewport", 0, 0, 800, 600), size_t(pass2)), pass2);
    // A program shared by two consecutive passes is bound once for each pass that uses it: glow.fp
    // only in pass 0, glow.vp in passes 0 and 1.
    EXPECT_EQ(gl.Count(Call("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, glow.passes[0].fragment_program)), 1u);
    EXPECT_EQ(gl.Count(Call("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, glow.passes[0].vertex_program)), 2u);
    // The counts of 3 mean one orthographic projection, program enable, strip and colour per pass,
    // and four vertices per strip.
    EXPECT_EQ(gl.Count(Call("glOrtho", -1.0, 1.0, -1.0, 1.0, 1.0, -1.0)), 3u);
    EXPECT_EQ(gl.Count(Call("glEnable", GL_VERTEX_PROGRAM_ARB)), 3u);
    EXPECT_EQ(gl.Count(Call("glEnable", GL_FRAGMENT_PROGRAM_ARB)), 3u);
    EXPECT_EQ(gl.Count(Call("glBegin", GL_TRIANGLE_STRIP)), 3u);
    EXPECT_EQ(gl.Count("glVertex3f"), 12u);
    // With e_glow_mul 0.5 the colour is (1, 0.5, 0.5), and e_glow_add 0.25 becomes the secondary
    // colour.
    EXPECT_EQ(gl.Count(Call("glColor3f", 1.0f, 0.5f, 0.5f)), 3u);
    EXPECT_EQ(gl.Count(Call("glSecondaryColor3fEXT", 0.25f, 0.25f, 0.25f)), 3u);
    // Local parameter 0 holds the main target's 640 x 480 size; parameter 1 holds the two effect
    // parameters followed by 1 and 0.
    EXPECT_EQ(gl.Count(Call("glProgramLocalParameter4fARB", GL_VERTEX_PROGRAM_ARB, 0, 640.0f, 480.0f, 0.0f, 0.0f)), 3u);
    EXPECT_EQ(gl.Count(Call("glProgramLocalParameter4fARB", GL_VERTEX_PROGRAM_ARB, 1, 2.0f, 3.0f, 1.0f, 0.0f)), 3u);
    // Unit 0 gets normalised coordinates up to 1 and unit 1 pixel coordinates up to 640 x 480, one
    // of each per vertex, 12 in all.
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE0_ARB, 1.0f, 1.0f)));
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE1_ARB, 640.0f, 480.0f)));
    EXPECT_EQ(gl.Count("glMultiTexCoord2fARB(" + std::to_string(GL_TEXTURE2_ARB) + ","), 0u); // e_effect_used is 0
    EXPECT_EQ(gl.Count("glMultiTexCoord2fARB(" + std::to_string(GL_TEXTURE1_ARB) + ","), 12u);
    // Only the last pass clears the depth buffer.
    EXPECT_EQ(gl.Count(Call("glClear", GL_DEPTH_BUFFER_BIT)), 1u);
    EXPECT_GT(gl.Find(Call("glClear", GL_DEPTH_BUFFER_BIT)), pass2);
    // Bindings of the main and previous images are undone; the stages are off at the end.
    EXPECT_EQ(gl.Count(Call("glBindTexture", GL_TEXTURE_RECTANGLE_NV, 0)), 2u);
    // The last disable turns off fragment programs, which ends the program stages.
    EXPECT_EQ(gl.CallsOf("glDisable").back(), Call("glDisable", GL_FRAGMENT_PROGRAM_ARB));
    EXPECT_EQ(CurrentRenderTarget(), nullptr);
}

TEST_F(PostProcessTest, EffectOffsetsGoToUnitsTwoAndThree)
{
    ASSERT_TRUE(Load(kChains));
    g_PostProcess.BeginFrame("_default");
    // With the effect enabled, units 2 and 3 get offset coordinates, and zero parameters make the
    // offsets easy to trace.
    rendertest::SetVar("e_effect_used", 1);
    rendertest::SetVar("e_effect_param_0", 0);
    rendertest::SetVar("e_effect_param_1", 0);
    gl.ClearCalls();
    g_PostProcess.Render();
    // a = b = 0: o2 = (0, 2 x 8 x 640 / 1024) = (0, 10); o3 = (0, -3 x 5) = (0, -15).
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE2_ARB, 0.0f, 10.0f)));
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE3_ARB, 0.0f, -15.0f)));
    // The corner (640, 480) plus the offsets gives (640, 490) on unit 2 and (640, 465) on unit 3.
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE2_ARB, 640.0f, 490.0f)));
    EXPECT_TRUE(gl.Has(Call("glMultiTexCoord2fARB", GL_TEXTURE3_ARB, 640.0f, 465.0f)));
}

TEST_F(PostProcessTest, PassesOnTheAtiAndTextureShaderPaths)
{
    SetPath(kPathR200);
    ASSERT_TRUE(Load(kChains)) << env.Log();
    g_PostProcess.BeginFrame("_glow");
    // On R200 "no_arb" counts because it has an R200 block, so it takes slot 1, ahead of "_glow".
    ASSERT_EQ(g_PostProcess.Find("no_arb"), 1); // it has an R200 block
    const ShaderSetup& glow = g_PostProcess.setups[g_PostProcess.Find("_glow")];
    ASSERT_EQ(glow.num_passes, 2);
    gl.ClearCalls();
    g_PostProcess.Render();
    EXPECT_TRUE(gl.Has(Call("glEnable", GL_FRAGMENT_SHADER_ATI)));
    EXPECT_TRUE(gl.Has(Call("glBindFragmentShaderATI", glow.passes[1].fragment_program)));
    // Both passes read the main image as a rectangle; only the last pass reads pass 0's image as
    // 2D and sepia as 1D.
    EXPECT_EQ(gl.Count(Call("glEnable", GL_TEXTURE_RECTANGLE_NV)), 2u);
    EXPECT_EQ(gl.Count(Call("glEnable", GL_TEXTURE_2D)), 1u); // the previous pass's image
    EXPECT_EQ(gl.Count(Call("glEnable", GL_TEXTURE_1D)), 1u); // sepia
    EXPECT_EQ(gl.Count(Call("glDisable", GL_TEXTURE_RECTANGLE_NV)), 4u);
    EXPECT_EQ(gl.CallsOf("glDisable").back(), Call("glDisable", GL_FRAGMENT_SHADER_ATI));

    g_PostProcess.Release();
    // The table is released before the path changes, so the NV20 load starts empty.
    SetPath(kPathNV20);
    ASSERT_TRUE(Load(kChains)) << env.Log();
    g_PostProcess.BeginFrame("_glow");
    const ShaderSetup& nv = g_PostProcess.setups[g_PostProcess.Find("_glow")];
    gl.ClearCalls();
    g_PostProcess.Render();
    EXPECT_EQ(gl.Count(Call("glEnable", GL_REGISTER_COMBINERS_NV)), 2u);
    EXPECT_EQ(gl.Count(Call("glEnable", GL_TEXTURE_SHADER_NV)), 2u);
    EXPECT_EQ(gl.Count("glTexEnvi(" + std::to_string(GL_TEXTURE_SHADER_NV)), 24u);
    // Pass 1 names the same fragment program as pass 0, so both run that one list.
    EXPECT_EQ(gl.Count(Call("glCallList", nv.passes[0].fragment_program)), 2u); // both passes run glow.ts
    // The borrowing pass got all three texture-shader values of its lender.
    for (int unit = 0; unit < 4; ++unit)
        EXPECT_EQ(nv.passes[1].ts_dot_mapping[unit], nv.passes[0].ts_dot_mapping[unit]);
    EXPECT_EQ(gl.CallsOf("glDisable").back(), Call("glDisable", GL_TEXTURE_SHADER_NV));
}

TEST_F(PostProcessTest, CopyModeTargetsHandTheirImagesOnByCopying)
{
    // Without render-to-texture, targets get their images by copying, so OpenMainView makes the
    // main target again in copy mode.
    g_GLExt.has.WGL_ARB_render_texture = false; // every target is copied
    OpenMainView();
    ASSERT_EQ(Main()->copyMode, 1);
    ASSERT_TRUE(Load(kChains));
    g_PostProcess.BeginFrame("_glow");
    gl.ClearCalls();
    g_PostProcess.Render();
    const ShaderSetup& glow = g_PostProcess.setups[1];
    EXPECT_EQ(gl.Count("glCopyTexSubImage2D"), 3u); // the main image and the two pass images
    // The main image, 640 x 480, is copied before pass 0 binds its target, so pass 0 reads the
    // finished scene.
    const long copyMain = gl.Find(Call("glCopyTexSubImage2D", GL_TEXTURE_RECTANGLE_NV, 0, 0, 0, 0, 0, 640, 480));
    const long pass0 = gl.Find(Call("glBindFramebuffer", GL_FRAMEBUFFER, glow.passes[0].view->renderTarget->framebuffer));
    ASSERT_GE(copyMain, 0);
    EXPECT_LT(copyMain, pass0);
    // Each pass target's image, 256 and 128 square, is copied out after its pass.
    EXPECT_TRUE(gl.Has(Call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256)));
    EXPECT_TRUE(gl.Has(Call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128)));
}

TEST_F(PostProcessTest, WireframeAndWithoutPostProcessing)
{
    ASSERT_TRUE(Load(kChains));
    g_PostProcess.BeginFrame("_default");
    rendertest::SetVar("r_wireframe", 1);
    gl.ClearCalls();
    g_PostProcess.Render();
    const long line = gl.Find(Call("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE));
    const long fill = gl.Find(Call("glPolygonMode", GL_FRONT_AND_BACK, GL_FILL));
    ASSERT_GE(line, 0);
    // The passes are drawn filled even in wireframe, and fill mode is restored before the window
    // is bound.
    EXPECT_GT(fill, line);
    EXPECT_LT(fill, gl.Find(Call("glBindFramebuffer", GL_FRAMEBUFFER, 0)));
    rendertest::SetVar("r_wireframe", 0);

    // Without post-processing the scene is drawn and the viewport set.
    g_RenderState.postProcessAvailable = false;
    gl.ClearCalls();
    g_PostProcess.Render();
    EXPECT_TRUE(gl.Has(Call("glViewport", 0, 0, 800, 600)));
    EXPECT_EQ(gl.Count("glBegin"), 0u);
}

} // namespace
