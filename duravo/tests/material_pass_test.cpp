// The material pass state on the recording fakes: the reset on each render
// path, the begin step of each view kind, sorted and fading materials, the
// texture units of light maps, mirrors and the specular environment with the
// combiner row of each driver, lighting, alpha testing, terrain layers, the
// environment pass, particle batches, and polygon clipping.
#include "render/material_pass.h"
#include "duravo/scene_drawing.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace viewtest;

namespace {

// Shorthand for fakegl::Call, so each expected call reads as one expression; callers cast every
// argument to its GL parameter type (GLenum, GLint, GLboolean) before it is passed on.
template <typename... A>
std::string C(const char* name, A... args)
{
    return fakegl::Call(name, args...);
}

// Expected strings for glDisable and glEnable of one capability, as used with gl.Has and gl.Count.
std::string Disable(GLenum cap) { return C("glDisable", cap); }
std::string Enable(GLenum cap) { return C("glEnable", cap); }

// Each helper sets the main view's pass indices and then clears the recorded calls, so a following
// gl.Has check sees only what that single ApplyMaterialPass call emitted.
class MaterialPassTest : public ViewFixture {
protected:
    // The begin step of `material` in the main view.
    void Begin(int32_t material)
    {
        // Both indices at -1 select the begin step, which decides the pass counts and sets up the
        // first pass.
        View().outerPass = -1;
        View().innerPass = -1;
        gl.ClearCalls();
        View().ApplyMaterialPass(material);
    }
    // A later step (outer pass 0, inner pass `inner`).
    void Step(int32_t material, int32_t inner)
    {
        // Outer pass 0 with an inner index selects a later step; the terrain layers and the
        // environment reflection are checked through it.
        View().outerPass = 0;
        View().innerPass = inner;
        gl.ClearCalls();
        View().ApplyMaterialPass(material);
    }
};

// ApplyMaterialPass(-1) is expected to reset the state left by earlier drawing on every render
// path and to zero both pass counts.
TEST_F(MaterialPassTest, ResetOnEachPath)
{
    struct Case {
        int32_t path;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Each row names the calls that must and must not appear on that path. ARB disables both
    // programs but not the cube-map target. NV20 disables the vertex program, register combiners
    // and texture shader but not an ARB fragment program. R200 disables the ATI fragment shader
    // and the cube-map target.
    const Case cases[] = {
        {kPathARB, {Disable(GL_VERTEX_PROGRAM_ARB), Disable(GL_FRAGMENT_PROGRAM_ARB)}, {Disable(GL_TEXTURE_CUBE_MAP_ARB)}},
        {kPathNV20,
         {Disable(GL_VERTEX_PROGRAM_ARB), Disable(GL_REGISTER_COMBINERS_NV), Disable(GL_TEXTURE_SHADER_NV)},
         {Disable(GL_FRAGMENT_PROGRAM_ARB)}},
        {kPathR200, {Disable(GL_FRAGMENT_SHADER_ATI), Disable(GL_TEXTURE_CUBE_MAP_ARB)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetPath(c.path);
        // The counts start at 3, so reading 0 afterwards shows that the reset cleared them rather
        // than leaving earlier values in place.
        View().outerCount = View().innerCount = 3;
        gl.ClearCalls();
        View().ApplyMaterialPass(-1);
        for (const std::string& call : c.present)
            EXPECT_TRUE(gl.Has(call)) << call;
        for (const std::string& call : c.absent)
            EXPECT_FALSE(gl.Has(call)) << call;
        EXPECT_EQ(View().outerCount, 0);
        EXPECT_EQ(View().innerCount, 0);
        // Every path also restores the shared fixed-function state: alpha test, blending, scissor
        // and lighting off, depth writes on with GL_LEQUAL, and the modelview matrix selected.
        for (const std::string& call : {Disable(GL_ALPHA_TEST), Disable(GL_BLEND), C("glDepthMask", GLboolean(1)),
                                        C("glDepthFunc", GLenum(GL_LEQUAL)), Disable(GL_SCISSOR_TEST),
                                        Disable(GL_LIGHTING), C("glMatrixMode", GLenum(GL_MODELVIEW))})
            EXPECT_TRUE(gl.Has(call)) << call;
    }
    // The R200 loop clears every fixed-function unit and stops there, even
    // when the path samples more units than the fixed pipeline has.
    SetPath(kPathR200);
    // With four fixed units the cube map is disabled exactly four times. Units 0 to 3 are selected
    // and GL_TEXTURE4 never is.
    g_Renderer.fixedTextureUnits = 4;
    gl.ClearCalls();
    View().ApplyMaterialPass(-1);
    EXPECT_EQ(gl.Count(Disable(GL_TEXTURE_CUBE_MAP_ARB)), 4u);
    EXPECT_TRUE(gl.Has(C("glActiveTextureARB", GLenum(GL_TEXTURE3_ARB))));
    EXPECT_FALSE(gl.Has(C("glActiveTextureARB", GLenum(GL_TEXTURE4_ARB))));

    // Without vertex programs: no program state, and the counts stay.
    g_GLExt.has.ARB_vertex_program = false;
    // outerCount is set to 2 and must still be 2 afterwards. This shows that, without
    // ARB_vertex_program, the counts are left alone while lighting is still disabled.
    View().outerCount = 2;
    gl.ClearCalls();
    View().ApplyMaterialPass(-1);
    EXPECT_FALSE(gl.Has(Disable(GL_VERTEX_PROGRAM_ARB)));
    EXPECT_TRUE(gl.Has(Disable(GL_LIGHTING)));
    EXPECT_EQ(View().outerCount, 2);
}

// A sorted material gets no pass outside the sorted phase and one pass inside it; an opaque
// material is the reverse. The begin step also records in View().sorted whether the material is
// sorted.
TEST_F(MaterialPassTest, SortedMaterialsTakePartInTheSortedPhaseOnly)
{
    const int32_t sorted = Material("glass", "sorted");
    const int32_t opaque = Material("stone", "default");
    Begin(sorted);
    EXPECT_EQ(View().sorted, 1);
    EXPECT_EQ(View().outerCount, 0);
    EXPECT_TRUE(gl.Has(Disable(GL_BLEND)));
    // itemsPass 1 is the sorted phase. There the material is alpha blended instead of having
    // blending disabled.
    View().itemsPass = 1;
    Begin(sorted);
    EXPECT_EQ(View().outerCount, 1);
    EXPECT_EQ(View().innerCount, 1);
    // Sorted phase: alpha blending.
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA))));
    EXPECT_FALSE(gl.Has(Disable(GL_BLEND)));
    // During the sorted phase an opaque material clears the sorted flag and gets zero passes, so
    // it is skipped.
    Begin(opaque);
    EXPECT_EQ(View().sorted, 0);
    EXPECT_EQ(View().outerCount, 0);
    View().itemsPass = 0;
    Begin(opaque);
    EXPECT_EQ(View().outerCount, 1);
}

TEST_F(MaterialPassTest, AFadingObjectIsDrawnSortedAndTranslucent)
{
    const int32_t fade = Material("ghost", "fade");
    // A fade of 999 gives colour alpha 0.999, i.e. the fade divided by 1000. Any value below 1000
    // makes the object sorted and translucent.
    View().objectFade = 999.0f;
    View().objectHasColor = 1;
    View().objectColor[0] = 0.25f;
    View().objectColor[1] = 0.5f;
    View().objectColor[2] = 0.75f;
    Begin(fade);
    EXPECT_EQ(View().sorted, 1);
    EXPECT_EQ(View().outerCount, 0);
    View().itemsPass = 1;
    Begin(fade);
    ASSERT_EQ(View().outerCount, 1);
    // The translucent pass uses the object's colour with the fade as alpha, turns off depth
    // writes, and disables the alpha test instead of enabling it.
    EXPECT_TRUE(gl.Has(C("glColor4f", 0.25f, 0.5f, 0.75f, 0.999f)));
    EXPECT_TRUE(gl.Has(C("glDepthMask", GLboolean(0))));
    EXPECT_TRUE(gl.Has(Disable(GL_ALPHA_TEST)));
    EXPECT_FALSE(gl.Has(Enable(GL_ALPHA_TEST)));
    // Opaque again at 1000: unsorted, alpha tested, colour alpha 1.
    View().itemsPass = 0;
    // At 1000 the alpha is exactly 1, so the object is drawn opaque in the unsorted phase with the
    // alpha test on.
    View().objectFade = 1000.0f;
    Begin(fade);
    EXPECT_EQ(View().sorted, 0);
    EXPECT_TRUE(gl.Has(Enable(GL_ALPHA_TEST)));
    EXPECT_TRUE(gl.Has(C("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f)));
    // An object without a colour record is drawn in white, whatever colour
    // was left by earlier drawing.
    View().objectHasColor = 0;
    // With objectHasColor at 0 the begin step sets white explicitly, so colour from an earlier
    // draw cannot leak in.
    Begin(fade);
    EXPECT_TRUE(gl.Has(C("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f)));
    // The shadow target never fades.
    View().passKind = VIEW_SHADOW;
    View().objectFade = 10.0f;
    // In the shadow view even a fade of 10 keeps the object unsorted with one pass.
    Begin(fade);
    EXPECT_EQ(View().sorted, 0);
    EXPECT_EQ(View().outerCount, 1);
}

TEST_F(MaterialPassTest, FrontFacesOfAMirrorViewAreClockwise)
{
    const int32_t m = Material("stone", "default");
    Begin(m);
    // A view with no owner box keeps counter-clockwise front faces. Setting ownerBox marks a
    // mirror view, which flips front faces to clockwise.
    EXPECT_TRUE(gl.Has(C("glFrontFace", GLenum(GL_CCW))));
    CZRenderBox box;
    View().ownerBox = &box;
    Begin(m);
    EXPECT_TRUE(gl.Has(C("glFrontFace", GLenum(GL_CW))));
    // Cleared before box leaves scope, so the fixture's view keeps no pointer to it.
    View().ownerBox = nullptr;
}

TEST_F(MaterialPassTest, LightMapsAreNeverLitAndAMirrorTakesTheirUnit)
{
    g_GLExt.has.ARB_texture_env_combine = true;
    const int32_t lightMapped = Material("wall", "default");
    // A non-zero textures[1] makes the material light-mapped. The light map 555 is bound, and
    // lighting is disabled and never enabled for it.
    g_MaterialLibrary.GetMaterial(lightMapped)->textures[1] = 555;
    Begin(lightMapped);
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(555))));
    EXPECT_TRUE(gl.Has(Disable(GL_LIGHTING)));
    EXPECT_FALSE(gl.Has(Enable(GL_LIGHTING)));
    // Combine rows: texture times colour, then times the light map.
    EXPECT_TRUE(gl.Has(C("glTexEnvi", GLenum(GL_TEXTURE_ENV), GLenum(GL_COMBINE_ALPHA_ARB), GLint(GL_REPLACE))));

    const int32_t projected = Material("mirror", "projector");
    // A projector material that shows a mirror binds the mirror target's colour image 777 in place
    // of its light map 555.
    g_MaterialLibrary.GetMaterial(projected)->textures[1] = 555;
    CZRenderTarget target("box_image");
    target.colorImage = 777;
    View().mirrorTexture = &target;
    Begin(projected);
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(777))));
    EXPECT_FALSE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(555))));
    // Eye-linear generation of Q makes the mirror texture projective.
    EXPECT_TRUE(gl.Has(C("glTexGeni", GLenum(GL_Q), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_EYE_LINEAR))));
    EXPECT_TRUE(gl.Has(Enable(GL_TEXTURE_GEN_Q)));
    // The light map does not take unit 1, so the mirrored material is lit.
    EXPECT_TRUE(gl.Has(Enable(GL_LIGHTING)));
    // Cleared because target is local to this test.
    View().mirrorTexture = nullptr;
}

// The specular environment row picks a combiner by extension. With none it uses GL_ADD mode. With
// all three, combine3's GL_MODULATE_ADD_ATI wins over combine4. With combine4 but not combine3 it
// uses GL_COMBINE4_NV. With ARB combine only it uses GL_INTERPOLATE_ARB.
TEST_F(MaterialPassTest, SpecularEnvironmentRowFollowsTheDriver)
{
    const int32_t m = Material("metal", "default");
    g_MaterialLibrary.GetMaterial(m)->specularColor[0] = 0.5f;
    // envMapTexture differs from invalidTexture here; later setting both to 9 shows that an
    // environment map equal to invalidTexture counts as absent.
    g_RenderState.envMapTexture = 42;
    g_RenderState.invalidTexture = 9;
    const std::string combine = C("glTexEnvi", GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_MODE), GLint(GL_COMBINE_ARB));
    const std::string combine4 =
        C("glTexEnvi", GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_MODE), GLint(GL_COMBINE4_NV));
    auto function = [](GLenum f) { return C("glTexEnvi", GLenum(GL_TEXTURE_ENV), GLenum(GL_COMBINE_RGB_ARB), GLint(f)); };
    struct Case {
        bool combine, combine3, combine4;
        std::string expected;
    };
    const Case cases[] = {
        {false, false, false, C("glTexEnvi", GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_MODE), GLint(GL_ADD))},
        {true, true, true, function(GL_MODULATE_ADD_ATI)},
        {true, false, true, combine4},
        {true, false, false, function(GL_INTERPOLATE_ARB)},
    };
    for (const Case& c : cases) {
        g_GLExt.has.ARB_texture_env_combine = c.combine;
        g_GLExt.has.ATI_texture_env_combine3 = c.combine3;
        g_GLExt.has.NV_texture_env_combine4 = c.combine4;
        Begin(m);
        EXPECT_TRUE(gl.Has(c.expected)) << c.expected;
        EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(42))));
        EXPECT_TRUE(gl.Has(C("glTexGeni", GLenum(GL_S), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_SPHERE_MAP))));
        // The specular colour reaches GL_TEXTURE_ENV_COLOR exactly when ARB combine is present,
        // and not on the plain GL_ADD row.
        EXPECT_EQ(gl.Has(C("glTexEnvfv", GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_COLOR),
                           g_MaterialLibrary.GetMaterial(m)->specularColor)),
                  c.combine);
        EXPECT_TRUE(gl.Has(Enable(GL_LIGHTING)));
    }
    // No environment map (the failed load's invalid texture), no sphere.
    g_RenderState.envMapTexture = 9;
    Begin(m);
    EXPECT_FALSE(gl.Has(C("glTexGeni", GLenum(GL_S), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_SPHERE_MAP))));
    // Nor without specular colour.
    g_RenderState.envMapTexture = 42;
    // With specularColor[0] back at 0, the sphere-map unit is not set up even though a valid
    // environment map is present.
    g_MaterialLibrary.GetMaterial(m)->specularColor[0] = 0.0f;
    Begin(m);
    EXPECT_FALSE(gl.Has(C("glTexGeni", GLenum(GL_S), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_SPHERE_MAP))));
}

TEST_F(MaterialPassTest, AlphaTestingAndCulling)
{
    struct Case {
        const char* shader;
        int32_t bits;
        bool alphaTest, cull;
        bool additive;
    };
    // alpha2 is alpha tested only at 32 bits, and then culling is off. fade alpha tests at 24
    // bits. two_side never culls. additive blends GL_ONE, GL_ONE with culling on. default at 32
    // bits neither tests nor blends.
    const Case cases[] = {
        {"alpha2", 24, false, true, false},
        {"alpha2", 32, true, false, false},
        {"fade", 24, true, false, false}, // alpha_test 1
        {"two_side", 24, false, false, false},
        {"additive", 24, false, true, true},
        {"default", 32, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + " " + std::to_string(c.bits));
        // Each row gets its own name, m0 to m5, so every case creates its own material.
        const int32_t m = Material(("m" + std::to_string(n++)).c_str(), c.shader, c.bits);
        Begin(m);
        EXPECT_EQ(gl.Has(Enable(GL_ALPHA_TEST)), c.alphaTest);
        EXPECT_EQ(gl.Has(Enable(GL_CULL_FACE)), c.cull);
        EXPECT_EQ(gl.Has(C("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE))), c.additive);
    }
    // Polygon offset, and blending without depth writes.
    const int32_t offset = Material("decal", "offset");
    Begin(offset);
    // The offset shader pulls depth toward the viewer with offset (-2, -1), turns off depth writes
    // and blends by source alpha.
    EXPECT_TRUE(gl.Has(C("glPolygonOffset", -2.0f, -1.0f)));
    EXPECT_TRUE(gl.Has(C("glDepthMask", GLboolean(0))));
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA))));
}

// The values given to glLightfv, by light and parameter.
std::map<std::pair<GLenum, GLenum>, std::vector<float>>& LightValues()
{
    // This is a function-local static because CaptureLightfv is installed as a plain function
    // pointer and cannot capture test state.
    static std::map<std::pair<GLenum, GLenum>, std::vector<float>> values;
    return values;
}

// operator[] inserts an empty vector for a pair never written, so a parameter never set compares
// as empty instead of failing the lookup.
std::vector<float> Light(GLenum light, GLenum name) { return LightValues()[{light, name}]; }

void CaptureLightfv(GLenum light, GLenum name, const GLfloat* v)
{
    // GL_POSITION and GL_DIFFUSE carry four floats; every other name is stored as one float, so
    // the attenuation checks compare one-element vectors.
    const size_t n = name == GL_POSITION || name == GL_DIFFUSE ? 4 : 1;
    LightValues()[{light, name}] = std::vector<float>(v, v + n);
    // The call is still appended to the active fake's list, so gl.Has works as usual alongside the
    // captured values.
    if (FakeGL::active)
        FakeGL::active->calls.push_back(fakegl::Call("glLightfv", light, name, v));
}

TEST_F(MaterialPassTest, LightsOfTheObject)
{
    // The map is static, so values from an earlier run are cleared before anything is captured.
    g_GL.glLightfv = &CaptureLightfv;
    LightValues().clear();
    const int32_t m = Material("stone", "default");
    View().globalLightColor = vec3_t(0.5f, 0.25f, 1.0f);
    View().globalLight.position = vec3_t(0, 0, 1);
    TestLight lamp;
    lamp.color[0] = 0.1f;
    lamp.color[1] = 0.2f;
    lamp.color[2] = 0.3f;
    LightEntry point;
    point.light = &lamp;
    point.position = vec3_t(1, 2, 3);
    point.inverseRadius = 0.5f;
    // Two selected lights, the global light then the point light, map to GL_LIGHT0 and GL_LIGHT1.
    // GL_LIGHT2 to GL_LIGHT7 are disabled.
    View().selected[0] = &View().globalLight;
    View().selected[1] = &point;
    View().selectedCount = 2;
    Begin(m);
    EXPECT_TRUE(gl.Has(Enable(GL_LIGHTING)));
    EXPECT_TRUE(gl.Has(Enable(GL_LIGHT0)));
    EXPECT_TRUE(gl.Has(Enable(GL_LIGHT1)));
    for (GLenum l = GL_LIGHT2; l <= GL_LIGHT7; ++l)
        EXPECT_TRUE(gl.Has(Disable(l))) << l;
    using V = std::vector<float>;
    // The sun: directional, its colour times the level light map (white).
    EXPECT_EQ(Light(GL_LIGHT0, GL_POSITION), (V{0, 0, 1, 0}));
    // With a white level light map the diffuse is globalLightColor unchanged, 0.5, 0.25, 1, with
    // alpha 1.
    EXPECT_EQ(Light(GL_LIGHT0, GL_DIFFUSE), (V{0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(Light(GL_LIGHT0, GL_CONSTANT_ATTENUATION), (V{1.0f}));
    EXPECT_EQ(Light(GL_LIGHT0, GL_QUADRATIC_ATTENUATION), (V{0.0f}));
    // The point light: positional, quadratic attenuation 5 k squared.
    EXPECT_EQ(Light(GL_LIGHT1, GL_POSITION), (V{1, 2, 3, 1}));
    EXPECT_EQ(Light(GL_LIGHT1, GL_DIFFUSE), (V{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(Light(GL_LIGHT1, GL_CONSTANT_ATTENUATION), (V{0.0f}));
    // With inverseRadius k = 0.5, quadratic attenuation is 5 × 0.25 = 1.25. Constant and linear
    // attenuation are 0.
    EXPECT_EQ(Light(GL_LIGHT1, GL_QUADRATIC_ATTENUATION), (V{1.25f}));
    EXPECT_EQ(Light(GL_LIGHT1, GL_LINEAR_ATTENUATION), (V{0.0f}));

    // Without lighting (a light-mapped material) no light is touched.
    g_MaterialLibrary.GetMaterial(m)->textures[1] = 5;
    Begin(m);
    EXPECT_FALSE(gl.Has(Enable(GL_LIGHT0)));
    EXPECT_TRUE(gl.Has(Disable(GL_LIGHTING)));
    // Reset so the view keeps no pointers to the local lamp and point entries.
    View().selectedCount = 0;
}

TEST_F(MaterialPassTest, ShadowTargetAndShadowReceivers)
{
    const int32_t caster = Material("caster", "default");
    const int32_t alpha = Material("leaves", "alpha2", 32);
    const int32_t receiver = Material("ground", "receiver");
    // In the shadow view's ground pass (groundPass 1) a caster writes no colour. It draws with
    // depth GL_ALWAYS, additive blending and culling off.
    MakeShadowView();
    View().passKind = VIEW_SHADOW;
    View().groundPass = 1;
    Begin(caster);
    EXPECT_EQ(View().outerCount, 1);
    EXPECT_TRUE(gl.Has(C("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0))));
    EXPECT_TRUE(gl.Has(C("glDepthFunc", GLenum(GL_ALWAYS))));
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE))));
    EXPECT_TRUE(gl.Has(Disable(GL_CULL_FACE)));
    View().groundPass = 0;
    Begin(caster);
    // Outside the ground pass a caster is drawn in black with depth GL_GREATER, and opaque casters
    // skip the alpha test.
    EXPECT_TRUE(gl.Has(C("glDepthFunc", GLenum(GL_GREATER))));
    EXPECT_TRUE(gl.Has(C("glColor4f", 0.0f, 0.0f, 0.0f, 1.0f)));
    EXPECT_FALSE(gl.Has(Enable(GL_ALPHA_TEST)));
    // An alpha-tested caster binds its first texture and enables the alpha test, so cut-out parts
    // cast no shadow.
    Begin(alpha);
    EXPECT_TRUE(gl.Has(Enable(GL_ALPHA_TEST)));
    EXPECT_TRUE(gl.Has(
        C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(g_MaterialLibrary.GetMaterial(alpha)->textures[0]))));

    View().passKind = VIEW_SHADOW_RECEIVERS;
    // In the receiver view only a material with the receiver shader gets a pass. It is drawn in
    // the scene's ambient colour with alpha scaled by 0.3 and offset (0, -10), with the shadow
    // target's colour image bound.
    Begin(caster);
    EXPECT_EQ(View().outerCount, 0);
    Begin(receiver);
    EXPECT_EQ(View().outerCount, 1);
    const float* a = g_Scene->ambient_color;
    EXPECT_TRUE(gl.Has(C("glColor4f", a[0], a[1], a[2], a[3] * 0.3f)));
    EXPECT_TRUE(gl.Has(C("glPolygonOffset", 0.0f, -10.0f)));
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D),
                         GLuint(g_Renderer.shadowView->renderTarget->colorImage))));
    // Restored so later code sees the normal view again.
    View().passKind = VIEW_NORMAL;
}

TEST_F(MaterialPassTest, TerrainLayersAndTheEnvironmentPass)
{
    const int32_t terrain = Material("land", "terrain");
    CZMaterial* t = g_MaterialLibrary.GetMaterial(terrain);
    // Layer textures 200 to 203 and intensity textures 300 to 303 make each layer's binds
    // distinguishable.
    for (int i = 0; i < 4; ++i) {
        t->terrainTextures[i] = GLuint(200 + i);
        t->intensityTextures[i] = GLuint(300 + i);
    }
    g_RenderState.envMapTexture = 42;
    for (bool three : {false, true}) {
        SCOPED_TRACE(three);
        g_GLExt.has.ARB_texture_env_combine = true;
        g_GLExt.has.ATI_texture_env_combine3 = three;
        // Set false first, so the check below shows that the begin step sets it from
        // ATI_texture_env_combine3.
        g_TerrainInThreeUnits = false;
        Begin(terrain);
        EXPECT_EQ(View().innerCount, kTerrainPasses);
        EXPECT_EQ(g_TerrainInThreeUnits, three);
        const std::string alphaBlend = C("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
        for (int layer = 0; layer < kTerrainPasses; ++layer) {
            SCOPED_TRACE(layer);
            Step(terrain, layer);
            // Layer 0 is drawn unblended, layers 1 to 3 alpha blend over it, and layer 4
            // multiplies by the material's first texture with GL_DST_COLOR, GL_ZERO.
            EXPECT_EQ(gl.Has(Disable(GL_BLEND)), layer == 0);
            EXPECT_EQ(gl.Has(alphaBlend), layer >= 1 && layer <= 3);
            EXPECT_EQ(gl.Has(C("glBlendFunc", GLenum(GL_DST_COLOR), GLenum(GL_ZERO))), layer == 4);
            if (layer < 4) {
                EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(200 + layer))));
                EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(300 + layer))));
                // Only with three units is unit 2 selected and given the environment map 42.
                EXPECT_EQ(gl.Has(C("glActiveTextureARB", GLenum(GL_TEXTURE2_ARB))), three);
                EXPECT_EQ(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(42))), three);
            } else {
                EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(t->textures[0]))));
            }
        }
    }
    // The later steps of a normal material do nothing; the environment
    // material's second inner pass adds the reflection.
    const int32_t plain = Material("plain", "default");
    // Later steps of a plain material emit no state calls.
    Step(plain, 0);
    EXPECT_TRUE(gl.StateCalls().empty());
    const int32_t env = Material("chrome", "env");
    // The environment material has two inner passes. The first adds nothing, and the second blends
    // GL_DST_ALPHA, GL_ONE with map 42 tinted by the specular colour.
    Begin(env);
    EXPECT_EQ(View().innerCount, 2);
    Step(env, 0);
    EXPECT_TRUE(gl.StateCalls().empty());
    Step(env, 1);
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_DST_ALPHA), GLenum(GL_ONE))));
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(42))));
    EXPECT_TRUE(gl.Has(C("glColor4fv", g_MaterialLibrary.GetMaterial(env)->specularColor)));
}

TEST_F(MaterialPassTest, MissingShaderOrMaterialDrawsNothing)
{
    const int32_t m = Material("lost", "no_such_shader");
    // An unknown shader gives zero passes. Both the begin step and the later step log the missing
    // shader, so the message appears twice.
    Begin(m);
    EXPECT_EQ(View().outerCount, 0);
    Step(m, 0);
    const std::string log = env.Log();
    size_t count = 0;
    // Searching again from at + 1 counts each occurrence once.
    for (size_t at = log.find("Shader no_such_shader not found"); at != std::string::npos;
         at = log.find("Shader no_such_shader not found", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    // An id past the library's materials gives no pass and leaves currentMaterial null.
    Begin(100000);
    EXPECT_EQ(View().outerCount, 0);
    EXPECT_EQ(View().currentMaterial, nullptr);
}

TEST_F(MaterialPassTest, UVMatrixTurnsAboutTheCentreAndShifts)
{
    CZMaterial m;
    m.uvShift = vec3_t(0.25f, 0.5f, 0.0f);
    m.uvAnimA = vec3_t(0.0f, 0.0f, 90.0f);
    m.uvAnimB = vec3_t(0.5f, 0.5f, 0.0f);
    // uvAnimA's 90 gives a quarter turn about the centre uvAnimB (0.5, 0.5), then uvShift moves by
    // (0.25, 0.5). For (1, 0.5) the offset (0.5, 0) turns to (0, 0.5), giving (0.5, 1), then
    // (0.75, 1.5).
    const mat4_t uv = MaterialUVMatrix(m);
    // The centre stays (then moves by the shift); (1, 0.5) turns to (0.5, 1).
    const vec3_t c = vec3_t(0.5f, 0.5f, 0.0f).Transform(uv);
    EXPECT_NEAR(c.x, 0.75f, 1e-5f);
    EXPECT_NEAR(c.y, 1.0f, 1e-5f);
    const vec3_t p = vec3_t(1.0f, 0.5f, 0.0f).Transform(uv);
    EXPECT_NEAR(p.x, 0.75f, 1e-5f);
    EXPECT_NEAR(p.y, 1.5f, 1e-5f);
}

TEST_F(MaterialPassTest, ParticleBatches)
{
    // The 48-byte stride matches the pointer calls below. 48 × 4 × 10 bytes holds ten quads, which
    // is why 50 particles draw only 40 vertices.
    VertexBufferDesc buffer{5, 1, 1, 48 * 4 * 10};
    ParticleBatch batch;
    batch.buffer = buffer;
    batch.count = 3;
    batch.texture = 66;
    static const uint16_t kIndices[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    batch.indices = kIndices;
    gl.ClearCalls();
    View().DrawParticleBatch(batch);
    // Three particles of four vertices draw 12 indices from the range 0 to 12.
    EXPECT_TRUE(gl.Has(C("glDrawRangeElementsEXT", GLenum(GL_QUADS), GLuint(0), GLuint(12), GLsizei(12),
                         GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(kIndices))));
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA))));
    // The colour mask leaves destination alpha unwritten, and front faces are culled.
    EXPECT_TRUE(gl.Has(C("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(0))));
    EXPECT_TRUE(gl.Has("glColorPointer(4,5126,48,p)"));
    EXPECT_TRUE(gl.Has("glTexCoordPointer(2,5126,48,p)"));
    // A batch away from the camera keeps the full depth range.
    EXPECT_FALSE(gl.Has(C("glDepthRange", 0.0, 0.1)));
    EXPECT_TRUE(gl.Has(C("glCullFace", GLenum(GL_FRONT))));

    // Additive, owned (through its chain) by the camera object, more
    // particles than the buffer holds.
    CZGameObject* camera = scene->AddDynamic(MakeObject("camera", vec3_t(), vec3_t(1, 1, 1)));
    scene->scene.SetCamObject(camera);
    auto* emitter = new CZLink;
    camera->Attach(emitter);
    // flags 1 switches to additive GL_SRC_ALPHA, GL_ONE.
    batch.flags = 1;
    // The emitter is attached to the camera object, so UnderCameraObject finds it under the
    // camera.
    batch.nearCamera = UnderCameraObject(emitter) ? 1 : 0;
    ASSERT_EQ(batch.nearCamera, 1);
    batch.count = 50;
    gl.ClearCalls();
    View().DrawParticleBatch(batch);
    EXPECT_TRUE(gl.Has(C("glDrawArrays", GLenum(GL_QUADS), GLint(0), GLsizei(40))));
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE))));
    // A batch near the camera narrows the depth range to 0 to 0.1 and then restores 0 to 1.
    EXPECT_TRUE(gl.Has(C("glDepthRange", 0.0, 0.1)));
    EXPECT_TRUE(gl.Has(C("glDepthRange", 0.0, 1.0)));

    // Nothing in other views or without particles.
    View().passKind = VIEW_SHADOW;
    gl.ClearCalls();
    // The shadow view draws no particles. With count 0 nothing is added either, so the list
    // cleared before the shadow call is still empty.
    View().DrawParticleBatch(batch);
    EXPECT_TRUE(gl.calls.empty());
    View().passKind = VIEW_NORMAL;
    batch.count = 0;
    View().DrawParticleBatch(batch);
    EXPECT_TRUE(gl.calls.empty());
}

} // namespace
