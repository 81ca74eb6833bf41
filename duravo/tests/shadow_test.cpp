// The projected shadow on the recording fakes: which objects are grounds and
// casters, the sun's frame, the passes into the shadow target and back, and
// the cases that draw nothing. (The image itself is checked on the real GL
// in frame_gl_test.cpp.)
#include "duravo/projected_shadow.h"
#include "render/shadow.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace viewtest;

namespace {

template <typename... A>
std::string C(const char* name, A... args)
{
    return fakegl::Call(name, args...);
}

class ShadowTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        MakeShadowView();
        stone = Material("stone", "default");
        ground = Material("ground", "receiver");
        // The sun straight above.
        sun = MakeSun(vec3_t(0, 0, 1), 1, 1, 1);
        scene->AddDynamic(WithPart(MakeObject("sun", vec3_t(0, 0, 50), vec3_t(1, 1, 1)), sun));
        View().BeginFrame(2);
        ASSERT_EQ(View().globalLight.light, sun);
        gl.ClearCalls();
    }
    void TearDown() override
    {
        rendertest::SetVar("r_shadows", 1);
        ViewFixture::TearDown();
    }
    std::string ShadowFramebuffer() const
    {
        return C("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(g_Renderer.shadowView->renderTarget->framebuffer));
    }

    int32_t stone = 0;
    int32_t ground = 0;
    TestLight* sun = nullptr;
};

TEST_F(ShadowTest, CastersAreDrawnFromTheSunAndTheGroundsTakeTheShadow)
{
    TestLod* floor = QuadObject("groundfloor", LIST_STATIC, 0, ground, 50);
    floor->cast_shadow = 1;
    TestLod* rock = QuadObject("rock", LIST_DYNAMIC, 10, stone);
    rock->cast_shadow = 1;
    TestLod* bush = QuadObject("bush", LIST_STATIC, 5, stone); // casts nothing
    DrawProjectedShadow(&View());

    // Into the shadow target: cleared, the sun's box and look-at from below.
    const long into = gl.Find(ShadowFramebuffer());
    ASSERT_GE(into, 0);
    EXPECT_GT(gl.Find(C("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)), size_t(into)), into);
    EXPECT_TRUE(gl.Has(C("glOrtho", -4000.0, 4000.0, -4000.0, 4000.0, 1.0, 8000.0)));
    EXPECT_EQ(gl.Count("gluLookAt(0,0,-4000,0,0,0,-1,"), 1u);
    EXPECT_TRUE(gl.Has(C("glViewport", GLint(0), GLint(0), GLsizei(1024), GLsizei(1024))));
    EXPECT_TRUE(gl.Has(C("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f)));
    // The ground is drawn twice (its depth into the target, then under the
    // shadow); it was listed as a caster too, but grounds cast nothing by
    // then. The caster is drawn once; the bush not at all.
    EXPECT_EQ(floor->renders, 3);
    EXPECT_EQ(rock->renders, 1);
    EXPECT_EQ(bush->renders, 0);
    EXPECT_EQ(gl.Count("glDrawRangeElementsEXT("), 3u);
    // Back in the main view: eye-linear planes on unit 0, then off again.
    EXPECT_EQ(gl.Count("glTexGenfv("), 4u);
    const long genOn = gl.Find(C("glEnable", GLenum(GL_TEXTURE_GEN_Q)));
    ASSERT_GE(genOn, 0);
    EXPECT_GT(gl.Find(C("glDisable", GLenum(GL_TEXTURE_GEN_Q)), size_t(genOn)), genOn);
    EXPECT_GT(gl.Find(C("glBindFramebuffer", GLenum(GL_FRAMEBUFFER),
                        GLuint(View().renderTarget->framebuffer)), size_t(into)), into);
    EXPECT_EQ(View().passKind, VIEW_NORMAL);
    EXPECT_EQ(View().shadowLight.light, sun);
    EXPECT_EQ(CZRenderView::Current(), &View());
    EXPECT_EQ(g_Renderer.shadowView->groundPass, 0);
    // Grounds never cast afterwards.
    EXPECT_EQ(floor->cast_shadow, 0);
    EXPECT_EQ(rock->cast_shadow, 1);
}

TEST_F(ShadowTest, TheSunLooksAtTheCameraObjectsPointOfInterest)
{
    QuadObject("ground", LIST_STATIC, 0, ground, 50);
    QuadObject("rock", LIST_DYNAMIC, 10, stone)->cast_shadow = 1;
    CZGameObject* camera = MakeObject("camera", vec3_t(10, 0, 0), vec3_t(1, 1, 1));
    camera->SetBoneCount(2);
    camera->bones[0].position = vec3_t(10, 0, 0);
    camera->bones[1].parent_bone = 0;
    camera->bones[1].position = vec3_t(0, 0, 0);
    camera->bones[1].center = vec3_t(0, 20, 0);
    scene->AddDynamic(camera);
    scene->scene.SetCamObject(camera);
    UpdateLinkTree(camera, 3);
    DrawProjectedShadow(&View());
    // 0.8 of the way from bone 0's position (10, 0, 0) to bone 1's centre
    // in the world (10, 20, 0).
    EXPECT_EQ(gl.Count("gluLookAt(10,16,-4000,10,16,0,"), 1u);
}

TEST_F(ShadowTest, NothingIsDrawnWithoutGroundsCastersSunOrSetting)
{
    // No ground: the shadow target is not touched.
    TestLod* rock = QuadObject("rock", LIST_DYNAMIC, 10, stone);
    rock->cast_shadow = 1;
    QuadObject("grou", LIST_STATIC, 0, ground, 50);
    DrawProjectedShadow(&View());
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));
    EXPECT_EQ(gl.Count("glClear("), 0u);
    EXPECT_EQ(View().passKind, VIEW_NORMAL);

    // A ground outside the view does not count either.
    QuadObject("ground_far", LIST_STATIC, 0, ground, 5)->parent->AsPosition()->bones[0].position = vec3_t(5000, 0, 0);
    UpdateLinkTree(scene->scene.FindObjectByName("ground_far"), 9);
    gl.ClearCalls();
    DrawProjectedShadow(&View());
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));

    // A ground but no caster in view.
    TestLod* floor = QuadObject("ground", LIST_STATIC, 0, ground, 50);
    rock->cast_shadow = 0;
    gl.ClearCalls();
    DrawProjectedShadow(&View());
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));
    EXPECT_EQ(floor->renders, 0);

    // With a caster, but the setting off.
    rock->cast_shadow = 1;
    rendertest::SetVar("r_shadows", 0);
    DrawProjectedShadow(&View());
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));
    rendertest::SetVar("r_shadows", 1);

    // Without a sun.
    View().globalLight = LightEntry{};
    DrawProjectedShadow(&View());
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));

    // Not from the shadow view itself.
    DrawProjectedShadow(g_Renderer.shadowView);
    EXPECT_FALSE(gl.Has(ShadowFramebuffer()));
}

TEST_F(ShadowTest, AtMostSixteenGrounds)
{
    std::vector<TestLod*> grounds;
    for (int i = 0; i < 18; ++i)
        grounds.push_back(QuadObject(("ground" + std::to_string(i)).c_str(), LIST_STATIC, 0, ground, 5));
    QuadObject("rock", LIST_DYNAMIC, 10, stone)->cast_shadow = 1;
    DrawProjectedShadow(&View());
    int drawn = 0;
    for (TestLod* g : grounds)
        drawn += g->renders > 0;
    EXPECT_EQ(drawn, kMaxShadowGrounds);
}

} // namespace
