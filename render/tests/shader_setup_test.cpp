// Shader setups read from generated "shader_setup.xml" files through the
// recording fakes: the shader and setup tables, the current path's programs
// shared by file name and deleted once, the validation messages, the table
// capacities and the day-night samples.
#include "core/cp1251.h"
#include "render/tests/shader_setup_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using shadertest::Distinct;
using shadertest::Programs;

class ShaderSetupTest : public shadertest::ShaderFixture {};

// Reads three shaders and checks what each field holds: omitted attributes take their defaults,
// given ones are stored, and name lookups work on each name's stored form.
TEST_F(ShaderSetupTest, ShadersKeepTheirFlagsAndDefaults)
{
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup>
  <shader name="plain" />
  <shader name="busy" flags="13" sort="2" two_side="1" no_light="-1" alpha_test="4" skin_type="3"
          write_z="0" poly_offset="1" shadow_cast="2" shadow_receive="1" light_scale="5" subst="plain" />
  <shader name="a_name_that_is_longer_than_thirty_one_characters" />
  <other name="ignored" />
</shaders_setup>)"));
    // Three, not four: the <other> element is skipped, because only <shader> elements become table
    // entries.
    ASSERT_EQ(g_ShaderCount, 3);
    const ShaderRecord& plain = g_Shaders[0];
    EXPECT_STREQ(plain.name, "plain");
    EXPECT_EQ(plain.flags, 0);
    // Defaults differ per field: flags stays 0, write_z and light_scale start at 1, and an absent
    // subst takes the shader's own name.
    EXPECT_EQ(plain.write_z, 1);
    EXPECT_EQ(plain.light_scale, 1);
    EXPECT_STREQ(plain.subst, "plain");
    const ShaderRecord& busy = g_Shaders[1];
    EXPECT_EQ(busy.flags, 13);
    // sort="2" and no_light="-1" both come back as 1. flags, alpha_test, skin_type and light_scale
    // keep the numbers written (13, 4, 3, 5), so only these two fields are reduced to 0 or 1.
    EXPECT_EQ(busy.sort, 1);
    EXPECT_EQ(busy.two_side, 1);
    EXPECT_EQ(busy.no_light, 1);
    EXPECT_EQ(busy.alpha_test, 4);
    EXPECT_EQ(busy.skin_type, 3);
    EXPECT_EQ(busy.write_z, 0);
    EXPECT_EQ(busy.poly_offset, 1);
    EXPECT_EQ(busy.shadow_cast, 2);
    EXPECT_EQ(busy.shadow_receive, 1);
    EXPECT_EQ(busy.light_scale, 5);
    EXPECT_STREQ(busy.subst, "plain");
    // The 49-character name is stored as its first 31 characters.
    EXPECT_EQ(std::strlen(g_Shaders[2].name), 31u);

    EXPECT_EQ(FindShader("busy"), 1);
    // Lookups compare against the stored name. The full long name therefore misses, and only its
    // 31-character prefix finds slot 2.
    EXPECT_EQ(FindShader("a_name_that_is_longer_than_thirty_one_characters"), -1);
    EXPECT_EQ(FindShader("a_name_that_is_longer_than_thir"), 2);
    EXPECT_EQ(FindShader("missing"), -1);
    // A null name gets -1 instead of being compared.
    EXPECT_EQ(FindShader(nullptr), -1);
    EXPECT_TRUE(gl.messageBoxes.empty());
    // The shader folder became a file source.
    const std::string folder = Lower1251(g_Console.FindVar("base_dir")->string) + "\\shaders\\";
    // The registered path is base_dir passed through Lower1251 plus "\\shaders\\", so the expected
    // path needs the same lowering to match.
    EXPECT_TRUE(std::any_of(rcList.begin(), rcList.end(), [&](const CZFileSource& s) { return s.path == folder; }));
}

// The current path's block here is <arb>. "other_path" has only an <nv20> block, "no_passes" has
// an <arb> block with num_passes 0, and "also_no_block" has no block. Each is dropped without a
// message box rather than failing the load.
TEST_F(ShaderSetupTest, SetupsAreKeptOnlyWithPassesOnTheCurrentPath)
{
    WritePrograms({"p"});
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup>
  <setup name="other_path"><nv20 num_passes="1"><pass0 vp="p" fp="p" /></nv20></setup>
  <setup name="no_passes"><arb num_passes="0" /></setup>
  <setup name="kept"><nv20 num_passes="1"><pass0 vp="p" fp="p" /></nv20>
    <arb num_passes="3"><pass0 vp="p" fp="p" /><pass2 vp="p" fp="p" blend="add" /><pass5 vp="x" fp="x" /></arb>
  </setup>
  <setup name="also_no_block" />
</shaders_setup>)"));
    EXPECT_EQ(g_ShaderSetupCount, 1);
    EXPECT_EQ(FindShaderSetup("kept"), 0);
    EXPECT_EQ(FindShaderSetup("other_path"), -1);
    EXPECT_EQ(FindShaderSetup("no_passes"), -1);
    EXPECT_EQ(FindShaderSetup("also_no_block"), -1);
    // Dropped setups take no slot: the entry after "kept" still has an empty name.
    EXPECT_EQ(g_ShaderSetups[1].name[0], '\0');
    const ShaderSetup& kept = g_ShaderSetups[0];
    // The pass count comes from the <arb> block (3), not from the <nv20> block's 1.
    EXPECT_EQ(kept.num_passes, 3);
    // Pass 1 has no element and stays empty; pass 5 is beyond the count.
    EXPECT_EQ(kept.passes[1].vertex_program, 0u);
    EXPECT_EQ(kept.passes[1].vp_name[0], '\0');
    // blend="add" is read as 1.
    EXPECT_EQ(kept.passes[2].blend, 1);
    EXPECT_STREQ(kept.passes[2].vp_name, "p");
    // pass5 lies past num_passes 3, so its element is never read. The "x" programs, which were
    // never written, cause no failure.
    EXPECT_EQ(kept.passes[5].vp_name[0], '\0');
    // Only the ARB block's programs were loaded, and "x" never was.
    EXPECT_EQ(gl.Count("glGenProgramsARB"), 2u); // p.vp and p.fp, shared by the passes
    EXPECT_TRUE(gl.messageBoxes.empty());
}

// Blend names map to numbers: none 0, modulate 2, decal 3, decal_add 4, env 5, dst_alpha 6,
// modulate_add 7, and add 1 in the test above. "Add" matches none of them and leaves 0. Parameter
// and texture suffixes are one character counted from '0': ':' is '0' + 10 and '?' is '0' + 15.
// That is why vp_param: lands in slot 10 and fp_param? in slot 15.
TEST_F(ShaderSetupTest, PassAttributesAreReadAndChecked)
{
    WritePrograms({"p"});
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup><setup name="s"><arb num_passes="8">
  <pass0 vp="p" fp="p" blend="none" write_alpha="1" write_color="0" />
  <pass1 vp="p" fp="p" blend="modulate" />
  <pass2 vp="p" fp="p" blend="decal" vp_param0="ambient_color" vp_param:="glow_intensity" />
  <pass3 vp="p" fp="p" blend="decal_add" fp_param1="light_matrix" fp_param?="bump_lights_vector" />
  <pass4 vp="p" fp="p" blend="env" tex0="diffuse" tex15="noise" tex3="global_light" />
  <pass5 vp="p" fp="p" blend="dst_alpha" fp_param0_stage="1,2" />
  <pass6 vp="p" fp="p" blend="modulate_add" write_alpha="0" write_color="2" />
  <pass7 vp="p" fp="p" blend="Add" />
</arb></setup></shaders_setup>)"));
    const ShaderSetup& s = g_ShaderSetups[0];
    const int32_t blends[8] = {0, 2, 3, 4, 5, 6, 7, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.passes[i].blend, blends[i]) << i;
    EXPECT_EQ(s.passes[0].write_alpha, 1);
    EXPECT_EQ(s.passes[0].write_color, 0);
    // Pass 1 sets neither write flag: write_alpha defaults to 0 and write_color to 1.
    EXPECT_EQ(s.passes[1].write_alpha, 0);
    EXPECT_EQ(s.passes[1].write_color, 1);
    // write_color="2" is stored as 1, not 2.
    EXPECT_EQ(s.passes[6].write_color, 1);
    EXPECT_EQ(s.passes[2].vp_param[0], PP_AMBIENT_COLOR);
    EXPECT_EQ(s.passes[2].vp_param[10], PP_GLOW_INTENSITY);
    EXPECT_EQ(s.passes[3].fp_param[1], PP_LIGHT_MATRIX);
    EXPECT_EQ(s.passes[3].fp_param[15], PP_BUMP_LIGHTS_VECTOR);
    EXPECT_EQ(s.passes[4].tex[0], TS_DIFFUSE);
    EXPECT_EQ(s.passes[4].tex[3], TS_GLOBAL_LIGHT);
    EXPECT_EQ(s.passes[4].tex[15], TS_NOISE);
    // Stages are read on the texture-shader paths only.
    EXPECT_EQ(s.passes[5].fp_param_stage[0], 0);
    EXPECT_EQ(s.passes[5].fp_param_stage2[0], 0);
}

// On the R200 path tex5 is read and tex6 is not. An unknown source name on tex6 therefore neither
// fails the load nor is stored.
TEST_F(ShaderSetupTest, UnitsBeyondThePathAreNotRead)
{
    SetPath(kPathR200);
    WritePrograms({"p"});
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup><setup name="s"><r200 num_passes="1">
  <pass0 vp="p" fp="p" tex5="normal" tex6="no_such_source" />
</r200></setup></shaders_setup>)"));
    EXPECT_EQ(g_ShaderSetups[0].passes[0].tex[5], TS_NORMAL);
    EXPECT_EQ(g_ShaderSetups[0].passes[0].tex[6], 0);
    // One ATI fragment shader is made for p.fp by the R200 path.
    EXPECT_EQ(gl.Count("glGenFragmentShadersATI"), 1u);
}

// Each case loads a file whose only child is the case's body. The load must fail with exactly one
// error box whose text matches character for character, spelling included.
TEST_F(ShaderSetupTest, MalformedFilesStopWithTheirMessage)
{
    WritePrograms({"p"});
    struct Case {
        const char* body;
        const char* message;
        const char* caption;
    };
    // The cases step through the checks one at a time: an element with no attributes, one without
    // a name, a block with no attributes, a missing or out-of-range num_passes (absent, -1, or 9
    // against the limit of 8), a pass with no attributes, no vp, no fp, an unknown or empty
    // parameter, an unknown texture source, and program files that cannot be read.
    const Case cases[] = {
        {"<shader/>", "No params for shader!", "Shaders parsing error"},
        {"<shader flags=\"1\" />", "Unnamed shader!", "Shaders parsing error"},
        {"<setup></setup>", "Shader setup have no atttribs!", "Shaders parsing error"},
        {"<setup id=\"1\" />", "Unnamed shader setup!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb/></setup>", "Shader setup s have no attribs!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb passes=\"1\" /></setup>", "Shader setup s have no passes!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"-1\" /></setup>", "Shader setup s have no passes!",
         "Shaders parsing error"},
        {"<setup name=\"big\"><arb num_passes=\"9\" /></setup>", "Shader setup big more than 8 passes!",
         "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0/></arb></setup>", "Shader setup s pass 0 have no attribs!",
         "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"2\"><pass1 fp=\"p\" /></arb></setup>",
         "Shader setup s pass 1 have no vertex program!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"p\" /></arb></setup>",
         "Shader setup s pass 0 have no fragment program!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"p\" fp=\"p\" vp_param3=\"sun\" /></arb></setup>",
         "Shader setup s pass 0 have invalid vertex param!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"p\" fp=\"p\" fp_param3=\"\" /></arb></setup>",
         "Shader setup s pass 0 have invalid fragment param!", "Shaders parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"p\" fp=\"p\" tex0=\"bump\" /></arb></setup>",
         "Shader setup s pass 0 have invalid texture binding!", "Shaders parsing error"},
        // A program its loader cannot read has no message of its own.
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"missing\" fp=\"p\" /></arb></setup>",
         "Invalid shader setup file", "XML parsing error"},
        {"<setup name=\"s\"><arb num_passes=\"1\"><pass0 vp=\"p\" fp=\"missing\" /></arb></setup>",
         "Invalid shader setup file", "XML parsing error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Cleared per case, so the size check below counts only this case's box.
        gl.messageBoxes.clear();
        EXPECT_FALSE(LoadSetups(std::string("<shaders_setup>") + c.body + "</shaders_setup>"));
        ASSERT_EQ(gl.messageBoxes.size(), 1u);
        EXPECT_EQ(LastBox().text, c.message);
        EXPECT_EQ(LastBox().caption, c.caption);
        EXPECT_EQ(LastBox().flags, uint32_t(MB_ICONERROR));
    }
    // What was read before the failure stays.
    EXPECT_FALSE(LoadSetups(R"(<shaders_setup><shader name="first" /><shader /></shaders_setup>)"));
    EXPECT_EQ(FindShader("first"), 0);
    // The missing program's message went to the log.
    EXPECT_NE(env.Log().find("missing.vp: file not found"), std::string::npos) << env.Log();
}

// LoadShaderSetups reads shader_setup.xml from the shaders folder under env.folder(). With that
// file removed it fails with its own text under the "XML parsing error" caption.
TEST_F(ShaderSetupTest, MissingFileIsReported)
{
    std::filesystem::remove(env.folder() / "shaders" / "shader_setup.xml");
    EXPECT_FALSE(LoadShaderSetups());
    ASSERT_EQ(gl.messageBoxes.size(), 1u);
    EXPECT_EQ(LastBox().text, "Shader setup file not found");
    EXPECT_EQ(LastBox().caption, "XML parsing error");
}

TEST_F(ShaderSetupTest, EmptyFileAndEmptyElementGiveEmptyTables)
{
    // An empty text, an empty or self-closing root, and a root of another name all load without
    // error and leave both tables empty. Shaders under the other root are not read.
    for (const char* text : {"", "<shaders_setup></shaders_setup>", "<shaders_setup/>", "<other><shader name=\"x\"/></other>"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(LoadSetups(text));
        EXPECT_EQ(g_ShaderCount, 0);
        EXPECT_EQ(g_ShaderSetupCount, 0);
        // Unused slots hold empty names, as the setup test above shows, yet an empty lookup still
        // answers -1.
        EXPECT_EQ(FindShaderSetup(""), -1);
    }
    EXPECT_TRUE(gl.messageBoxes.empty());
}

// Programs are loaded once per file name and reused by later passes and setups, but only when an
// earlier user sits in passes 0 to 3 (see FindProgramUser below). Setup b's pass 4 loads "late",
// pass 5 cannot find it there, and so loads it again.
TEST_F(ShaderSetupTest, ProgramsAreSharedByFileAndDeletedOnce)
{
    WritePrograms({"shared", "f1", "f2", "late", "own"});
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup>
  <setup name="a"><arb num_passes="2">
    <pass0 vp="shared" fp="f1" /><pass1 vp="shared" fp="f1" />
  </arb></setup>
  <setup name="b"><arb num_passes="6">
    <pass0 vp="own" fp="f2" /><pass1 vp="shared" fp="f2" /><pass2 vp="own" fp="f1" />
    <pass4 vp="late" fp="f2" /><pass5 vp="late" fp="f2" />
  </arb></setup>
</shaders_setup>)"));
    const ShaderSetup& a = g_ShaderSetups[0];
    const ShaderSetup& b = g_ShaderSetups[1];
    // Within setup a, pass 1 reuses pass 0's vertex and fragment objects.
    EXPECT_EQ(a.passes[0].vertex_program, a.passes[1].vertex_program);
    EXPECT_EQ(a.passes[0].fragment_program, a.passes[1].fragment_program);
    // Across setups, b's pass 1 reuses a's "shared" and b's pass 2 reuses a's "f1". b's pass 2
    // takes its "own" from b's pass 0.
    EXPECT_EQ(b.passes[1].vertex_program, a.passes[0].vertex_program);
    EXPECT_EQ(b.passes[2].vertex_program, b.passes[0].vertex_program);
    EXPECT_EQ(b.passes[2].fragment_program, a.passes[0].fragment_program);
    // Pass 4 lends to nobody: pass 5 loads "late" again.
    EXPECT_NE(b.passes[4].vertex_program, 0u);
    EXPECT_NE(b.passes[5].vertex_program, b.passes[4].vertex_program);
    // shared, f1, own, f2, late twice.
    EXPECT_EQ(gl.Count("glGenProgramsARB"), 6u);

    // The last setup with a match wins, with its first matching pass.
    int32_t setup = -1, pass = -1;
    // "shared" is used by a's passes 0 and 1 and by b's pass 1. The later setup b wins, at pass 1.
    EXPECT_TRUE(FindProgramUser(g_ShaderSetups, kMaxShaderSetups, false, "shared", &setup, &pass));
    EXPECT_EQ(setup, 1);
    EXPECT_EQ(pass, 1);
    // With true the fragment programs are searched. "f1" sits in a's passes 0 and 1 and in b's
    // pass 2, which gives setup 1, pass 2.
    EXPECT_TRUE(FindProgramUser(g_ShaderSetups, kMaxShaderSetups, true, "f1", &setup, &pass));
    EXPECT_EQ(setup, 1);
    EXPECT_EQ(pass, 2);
    EXPECT_FALSE(FindProgramUser(g_ShaderSetups, kMaxShaderSetups, false, "late", &setup, &pass)); // only passes 0..3 are searched
    EXPECT_FALSE(FindProgramUser(g_ShaderSetups, kMaxShaderSetups, true, "nothing", &setup, &pass));

    // Clearing the record first leaves only the release's own calls.
    gl.ClearCalls();
    ReleaseShaderSetups();
    const std::vector<GLuint>& deleted = Programs().deletedPrograms;
    // Six objects are deleted, each once, although "shared" and "f1" are each held by three passes
    // and "f2" by four.
    EXPECT_EQ(deleted.size(), 6u);
    EXPECT_EQ(Distinct(deleted), deleted.size()) << "a program was deleted twice";
    // Release also unbinds both ARB program targets by binding 0.
    EXPECT_TRUE(gl.Has(fakegl::Call("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, 0)));
    EXPECT_TRUE(gl.Has(fakegl::Call("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, 0)));
    EXPECT_EQ(g_ShaderSetupCount, 0);
    EXPECT_EQ(FindShaderSetup("a"), -1);
    // The handles are zeroed as well, so no pass keeps a deleted name.
    EXPECT_EQ(g_ShaderSetups[0].passes[0].vertex_program, 0u);
}

// Reading again first deletes the previous read's two objects (p.vp and p.fp), then loads two new
// ones. The release deletes those, for four distinct names in all.
TEST_F(ShaderSetupTest, ReadingAgainDeletesTheFirstReadsPrograms)
{
    WritePrograms({"p"});
    const std::string xml = R"(<shaders_setup><setup name="s"><arb num_passes="1"><pass0 vp="p" fp="p" /></arb></setup></shaders_setup>)";
    ASSERT_TRUE(LoadSetups(xml));
    ASSERT_TRUE(LoadSetups(xml));
    EXPECT_EQ(Programs().deletedPrograms.size(), 2u);
    ReleaseShaderSetups();
    EXPECT_EQ(Programs().deletedPrograms.size(), 4u);
    EXPECT_EQ(Distinct(Programs().deletedPrograms), 4u);
}

// Each path reads only its own block, and each path's fragment stage comes from its own generator.
// NV20 makes one list because both passes use p.fp, and NV30x makes two, for p.fp and q.fp. The
// ARB-program paths count the vertex program too, giving 2.
TEST_F(ShaderSetupTest, EachPathLoadsItsOwnFragmentStage)
{
    WritePrograms({"p", "q"});
    const std::string xml = R"(<shaders_setup><setup name="s">
  <nv20 num_passes="2"><pass0 vp="p" fp="p" fp_param0_stage="1,2" /><pass1 vp="p" fp="p" /></nv20>
  <nv30 num_passes="1"><pass0 vp="p" fp="p" /></nv30>
  <nv30x num_passes="2"><pass0 vp="p" fp="p" /><pass1 vp="p" fp="q" /></nv30x>
  <r200 num_passes="2"><pass0 vp="p" fp="p" /><pass1 vp="p" fp="p" /></r200>
  <arb num_passes="1"><pass0 vp="p" fp="p" /></arb>
  <nv40 num_passes="1"><pass0 vp="p" fp="p" /></nv40>
</setup></shaders_setup>)";
    struct Case {
        int32_t path;
        const char* loader;  // the generator of the fragment stage's objects
        const char* deleter;
        size_t objects;      // objects it makes (the vertex program's included for ARB programs)
    };
    const Case cases[] = {
        {kPathNV20, "glGenLists", "glDeleteLists", 1},
        {kPathNV30, "glGenProgramsARB", "glDeleteProgramsARB", 2},
        {kPathNV30x, "glGenLists", "glDeleteLists", 2},
        {kPathR200, "glGenFragmentShadersATI", "glDeleteFragmentShaderATI", 1},
        {kPathARB, "glGenProgramsARB", "glDeleteProgramsARB", 2},
        {kPathNV40, "glGenProgramsARB", "glDeleteProgramsARB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetPath(c.path);
        // Cleared before the load so the generator count covers only this path's load, and cleared
        // again before release for the deleter count.
        gl.ClearCalls();
        ASSERT_TRUE(LoadSetups(xml)) << LastBox().text << "\n" << env.Log();
        EXPECT_NE(g_ShaderSetups[0].passes[0].fragment_program, 0u);
        EXPECT_EQ(gl.Count(c.loader), c.objects);
        gl.ClearCalls();
        ReleaseShaderSetups();
        EXPECT_EQ(gl.Count(c.deleter), c.objects);
        // The R200 release also binds fragment shader 0.
        if (c.path == kPathR200) {
            EXPECT_TRUE(gl.Has(fakegl::Call("glBindFragmentShaderATI", 0)));
        }
    }
}

// On the NV20 path, loading a fragment program is followed by reading back the texture-shader
// state of units 0 to 3, three values each, which makes 12 glGetTexEnviv calls. The expected
// 3·unit, 3·unit+1 and 3·unit+2 follow that call order.
TEST_F(ShaderSetupTest, TextureShaderStateIsReadBackAndLent)
{
    SetPath(kPathNV20);
    WritePrograms({"p"});
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup><setup name="s"><nv20 num_passes="3">
  <pass0 vp="p" fp="p" fp_param0_stage="1,2" fp_param?_stage="0 9" />
  <pass1 vp="p" fp="p" />
  <pass2 vp="p" fp="p" fp_param2_stage="3;4" />
</nv20></setup></shaders_setup>)"))
        << LastBox().text;
    const ShaderSetup& s = g_ShaderSetups[0];
    // Units 0..3, three values each, read back once for the loaded program.
    EXPECT_EQ(gl.Count("glGetTexEnviv"), 12u);
    for (int unit = 0; unit < 4; ++unit) {
        EXPECT_EQ(s.passes[0].ts_operation[unit], 3 * unit);
        EXPECT_EQ(s.passes[0].ts_previous_input[unit], 3 * unit + 1);
        EXPECT_EQ(s.passes[0].ts_dot_mapping[unit], 3 * unit + 2);
        // Pass 1 borrows pass 0's fragment program and with it the read-back state, so that state
        // was read only once.
        EXPECT_EQ(s.passes[1].ts_operation[unit], s.passes[0].ts_operation[unit]);
        EXPECT_EQ(s.passes[1].ts_dot_mapping[unit], s.passes[0].ts_dot_mapping[unit]);
    }
    EXPECT_EQ(s.passes[1].fragment_program, s.passes[0].fragment_program);
    // A stage attribute holds two numbers. "1,2" gives stage 1 and stage2 2, "0 9" on fp_param?
    // (slot 15) gives 0 and 9, and "3;4" gives 3 and 4. Comma, space and semicolon each separate
    // the two.
    EXPECT_EQ(s.passes[0].fp_param_stage[0], 1);
    EXPECT_EQ(s.passes[0].fp_param_stage2[0], 2);
    EXPECT_EQ(s.passes[0].fp_param_stage[15], 0);
    EXPECT_EQ(s.passes[0].fp_param_stage2[15], 9);
    // A slot without a stage attribute reads -1.
    EXPECT_EQ(s.passes[0].fp_param_stage[1], -1);
    EXPECT_EQ(s.passes[2].fp_param_stage[2], 3);
    EXPECT_EQ(s.passes[2].fp_param_stage2[2], 4);
    // The borrower's own stage attributes follow the borrowed ones.
    EXPECT_EQ(s.passes[1].fp_param_stage[0], -1);
}

// NV30x reads stages, so each malformed value fails the load with the stage message. The values
// tried are: empty, a lone value, two digits with no separator, a trailing comma, a letter on
// either side, a third value, and a leading minus.
TEST_F(ShaderSetupTest, MalformedStageAttributesAreRefused)
{
    SetPath(kPathNV30x);
    WritePrograms({"p"});
    for (const char* stage : {"", "1", "12", "1,", "a,2", "1,b", "1,2,3", "-1,2"}) {
        SCOPED_TRACE(stage);
        gl.messageBoxes.clear();
        EXPECT_FALSE(LoadSetups(std::string(R"(<shaders_setup><setup name="s"><nv30x num_passes="1">)") +
                                "<pass0 vp=\"p\" fp=\"p\" fp_param4_stage=\"" + stage +
                                "\" /></nv30x></setup></shaders_setup>"));
        EXPECT_EQ(LastBox().text, "Shader setup s pass 0 have invalid fragment param stage!");
    }
}

// Each table gets items past its capacity: 32 shaders, 1024 setups and 16 day-night samples, as
// the log lines below state. The extras are skipped with a log line, and the load still succeeds.
TEST_F(ShaderSetupTest, TablesStopAtTheirCapacityWithALogLine)
{
    WritePrograms({"p"});
    std::ostringstream xml;
    xml << "<shaders_setup>\n";
    for (int i = 0; i < kMaxShaders + 2; ++i)
        xml << "<shader name=\"s" << i << "\" />\n";
    for (int i = 0; i < kMaxShaderSetups + 1; ++i)
        xml << "<setup name=\"set" << i << "\"><arb num_passes=\"1\"><pass0 vp=\"p\" fp=\"p\" /></arb></setup>\n";
    xml << "<day_night_setup>\n";
    for (int i = 0; i < kMaxDayNightSamples + 1; ++i)
        xml << "<sample time=\"" << i << "\" />\n";
    xml << "</day_night_setup>\n</shaders_setup>\n";
    ASSERT_TRUE(LoadSetups(xml.str()));
    EXPECT_EQ(g_ShaderCount, kMaxShaders);
    EXPECT_EQ(FindShader("s31"), 31);
    EXPECT_EQ(FindShader("s32"), -1);
    EXPECT_EQ(g_ShaderSetupCount, kMaxShaderSetups);
    EXPECT_EQ(FindShaderSetup("set1023"), 1023);
    EXPECT_EQ(FindShaderSetup("set1024"), -1);
    EXPECT_EQ(g_DayNightSampleCount, kMaxDayNightSamples);
    // Sample i was written with time i, so slot 15 holds 15.0.
    EXPECT_EQ(g_DayNightSamples[15].time, 15.0f);
    const std::string log = env.Log();
    EXPECT_NE(log.find("Shader table full (32 shaders): shader s32 skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("Shader setup table full (1024 setups): setup set1024 skipped"), std::string::npos);
    EXPECT_NE(log.find("Day-night table full (16 samples)"), std::string::npos);
    // The kept setups all name p.vp and p.fp, and those are made once and shared, so only two
    // objects exist.
    EXPECT_EQ(gl.Count("glGenProgramsARB"), 2u);
}

// Colour components come from r, g, b and a as fractions, or from the i forms divided by 255. When
// both are given, the i form wins: sun r 0.9 with ir 0 gives 0. Missing components default to 1.
// ia="127.5" gives 127.5 / 255 = 0.5, so the i form is read as a float. A missing sun_direction
// axis stays 0.
TEST_F(ShaderSetupTest, DayNightSamplesAreRead)
{
    ASSERT_TRUE(LoadSetups(R"(<shaders_setup>
  <day_night_setup><sample time="3" /></day_night_setup>
  <day_night_setup>
    <sample time="6.5">
      <sky_color r="0.25" g="0.5" ib="255" />
      <ambient_color />
      <sun_color r="0.9" ir="0" ia="127.5" />
      <fog_color r="0" g="0" b="0" a="0" />
      <sun_direction x="-10" z="270" />
    </sample>
    <other />
    <sample time="18" />
  </day_night_setup>
</shaders_setup>)"));
    // The first element's sample at time 3 is discarded, and <other/> inside the second element is
    // skipped, leaving 6.5 and 18.
    ASSERT_EQ(g_DayNightSampleCount, 2); // the second element starts again
    const DayNightSample& s = g_DayNightSamples[0];
    EXPECT_EQ(s.time, 6.5f);
    const float sky[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    const float ambient[4] = {1, 1, 1, 1};
    const float sun[4] = {0.0f, 1.0f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s.sky_color[i], sky[i]) << i;
        EXPECT_FLOAT_EQ(s.ambient_color[i], ambient[i]) << i;
        EXPECT_FLOAT_EQ(s.sun_color[i], sun[i]) << i;
        EXPECT_EQ(s.fog_color[i], 0.0f) << i;
    }
    EXPECT_EQ(s.sun_direction[0], -10.0f);
    EXPECT_EQ(s.sun_direction[1], 0.0f);
    EXPECT_EQ(s.sun_direction[2], 270.0f);
    EXPECT_EQ(g_DayNightSamples[1].time, 18.0f);
}

} // namespace

// The shipped shader folder gives every render path the setups its drawing
// looks up: the flares and shafts of the lights and the two grass setups,
// each with its programs (and no program text that its parser refuses).
TEST_F(ShaderSetupTest, TheSampleSetupsOfTheGlowsAndTheGrassLoadOnEveryPath)
{
    WriteSampleShaders();
    // Walks the paths by incrementing from kPathNV20 to kPathNV40, so every path tested must lie
    // in that consecutive range.
    for (int32_t path = kPathNV20; path <= kPathNV40; ++path) {
        SCOPED_TRACE(path);
        SetPath(path);
        gl.messageBoxes.clear();
        ASSERT_TRUE(LoadShaderSetups()) << LastBox().text << "\n" << env.Log();
        for (const char* name : {"_flare", "_shaft", "_grow", "_grow_shadow"}) {
            SCOPED_TRACE(name);
            const int32_t setup = FindShaderSetup(name);
            ASSERT_GE(setup, 0);
            EXPECT_NE(g_ShaderSetups[setup].passes[0].vertex_program, 0u);
            EXPECT_NE(g_ShaderSetups[setup].passes[0].fragment_program, 0u);
        }
        EXPECT_TRUE(gl.messageBoxes.empty());
        // Released each time, so the next path starts from empty tables and loads its own
        // programs.
        ReleaseShaderSetups();
    }
    // Checked once after all paths: no path's program text was refused.
    EXPECT_EQ(env.Log().find("Parse error"), std::string::npos) << env.Log();
}

// A setup that the file lacks is looked up every frame by its drawing code:
// its absence is logged once, and once more after the setups are read again.
TEST_F(ShaderSetupTest, AMissingSetupIsLoggedOnceUntilTheSetupsAreReadAgain)
{
    WritePrograms({"p"});
    const std::string xml = R"(<shaders_setup><setup name="s"><arb num_passes="1"><pass0 vp="p" fp="p" /></arb></setup></shaders_setup>)";
    ASSERT_TRUE(LoadSetups(xml));
    // Counts occurrences in the whole log, stepping one character past each hit.
    auto count = [&](const std::string& what) {
        const std::string log = env.Log();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    // Five lookups of each name, as on five frames.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(FindShaderSetupLogged("_flare", "Flare shader not found!"), -1);
        EXPECT_EQ(FindShaderSetupLogged("_shaft", "Shaft shader not found!"), -1);
        // A setup that exists is returned and logs nothing.
        EXPECT_EQ(FindShaderSetupLogged("s", "S not found!"), 0);
    }
    EXPECT_EQ(count("Flare shader not found!"), 1u);
    EXPECT_EQ(count("Shaft shader not found!"), 1u);
    EXPECT_EQ(count("S not found!"), 0u);
    // Reading again resets the once-only state, so two further misses add just one line, for 2 in
    // all.
    ASSERT_TRUE(LoadSetups(xml));
    FindShaderSetupLogged("_flare", "Flare shader not found!");
    FindShaderSetupLogged("_flare", "Flare shader not found!");
    EXPECT_EQ(count("Flare shader not found!"), 2u);
}
