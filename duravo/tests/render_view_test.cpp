// Render views on the recording fakes: the frame start (viewport and field,
// clearing, projection, the visible roots through the rooms, sorting, the
// mirror's clip plane and object list) and the passes of Render (fog, sky,
// blood decals, draw items).
#include "duravo/portal_visibility.h"
#include "duravo/scene_loader.h"
#include "render/render_view.h"
#include "duravo/rt_box.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace viewtest;

namespace {

// Shortens call-string building: the result is compared with the strings the recording fakes store
// in gl, so arguments must have the exact types the fake entry points log (GLint, GLsizei, GLenum,
// double).
template <typename... A>
std::string C(const char* name, A... args)
{
    return fakegl::Call(name, args...);
}

// The full clear; the sky cases below expect this mask, or this mask without GL_COLOR_BUFFER_BIT.
constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// A link that notes the order in which it is drawn.
class Marker : public CZLink {
public:
    // The log is borrowed, not owned: it must outlive every Render call on the marker.
    Marker(std::vector<int>* log, int id) : log_(log), id_(id) {}
    // Appends only the id, so the log records the order in which the view drew its items.
    void Render(CZRenderView*) override { log_->push_back(id_); }

private:
    std::vector<int>* log_;
    int id_;
};

// Adds cleanup of the globals and console variables these tests change, so each test starts from
// the defaults the others assume.
class RenderViewTest : public ViewFixture {
protected:
    void TearDown() override
    {
        // Zero means no cloud texture, which on its own turns off the sky's saving of the colour
        // clear.
        g_CloudTexture = 0;
        g_Renderer.fogEnabled = 0;
        // r_field and r_wireframe go back to 0.
        for (const char* v : {"r_field", "r_wireframe"})
            rendertest::SetVar(v, 0);
        // These four go back to 1.
        for (const char* v : {"r_clear_bb", "r_draw_sky", "r_grass", "r_shadows"})
            rendertest::SetVar(v, 1);
        ViewFixture::TearDown();
    }
};

TEST_F(RenderViewTest, FieldOnTheWindowWithoutPostProcessing)
{
    // Swaps the fixture's main view for one built while post-processing is unavailable. Its target
    // is then the window, 800 x 600, and not the render target.
    delete g_Renderer.mainView;
    g_RenderState.postProcessAvailable = false;
    g_Renderer.mainView = new CZRenderView("main_render_target");
    ASSERT_TRUE(g_Renderer.mainView->renderTarget->Create());
    ASSERT_TRUE(g_Renderer.mainView->renderTarget->IsWindow());
    rendertest::SetVar("r_field", 0.5f);
    // Drops the calls made while setting up, so the checks see only BeginFrame's calls.
    gl.ClearCalls();
    View().BeginFrame(2);
    const std::vector<std::string> viewports = gl.CallsOf("glViewport");
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0], C("glViewport", GLint(0), GLint(0), GLsizei(800), GLsizei(600)));
    // Field 0.5 keeps half the height, 600 * 0.5 = 300, centred at y = (600 - 300) / 2 = 150. The
    // aspect in the perspective below grows the same way, 1.3333334 / 0.5.
    EXPECT_EQ(viewports[1], C("glViewport", GLint(0), GLint(150), GLsizei(800), GLsizei(300)));
    EXPECT_TRUE(gl.Has(C("glClear", kAll)));
    EXPECT_FLOAT_EQ(View().field, 0.5f);
    EXPECT_TRUE(gl.Has(C("gluPerspective", 55.0, double(1.3333334f / 0.5f), 1.0, 220000.0)));
    EXPECT_EQ(CZRenderView::Current(), &View());
}

TEST_F(RenderViewTest, ChangingTheFieldClearsTheOldAreaOnce)
{
    rendertest::SetVar("r_field", 0.5f);
    View().renderTarget->MakeCurrent();
    gl.ClearCalls();
    View().BeginFrame(2);
    const std::vector<std::string> viewports = gl.CallsOf("glViewport");
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0], C("glViewport", GLint(0), GLint(0), GLsizei(640), GLsizei(480)));
    // On the 640 x 480 target: 480 * 0.5 = 240 high at y = (480 - 240) / 2 = 120. The first, full
    // viewport is there only for the single full clear.
    EXPECT_EQ(viewports[1], C("glViewport", GLint(0), GLint(120), GLsizei(640), GLsizei(240)));
    EXPECT_EQ(gl.Count(C("glClear", kAll)), 1u);
    // The next frame keeps the field and clears inside it.
    gl.ClearCalls();
    View().BeginFrame(3);
    // Once the field is set, a frame sets only the field's viewport and clears only once.
    EXPECT_EQ(gl.CallsOf("glViewport"), std::vector<std::string>{viewports[1]});
    EXPECT_EQ(gl.Count("glClear("), 1u);
}

TEST_F(RenderViewTest, TheSkySparesTheColourClear)
{
    // One row per combination of r_clear_bb, r_draw_sky and r_wireframe, the cloud texture, and
    // the clear mask that should follow.
    struct Case {
        float clearBB, drawSky, wireframe;
        uint32_t sky;
        GLbitfield bits;
    };
    // Only the first row leaves out the colour bit. Changing any one of its four inputs brings
    // back the full clear.
    const Case cases[] = {
        {0, 1, 0, 9, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT},
        {1, 1, 0, 9, kAll},
        {0, 0, 0, 9, kAll},
        {0, 1, 1, 9, kAll},
        {0, 1, 0, 0, kAll},
    };
    for (const Case& c : cases) {
        rendertest::SetVar("r_clear_bb", c.clearBB);
        rendertest::SetVar("r_draw_sky", c.drawSky);
        rendertest::SetVar("r_wireframe", c.wireframe);
        g_CloudTexture = c.sky;
        gl.ClearCalls();
        View().BeginFrame(2);
        // The streamed values tell which row failed.
        EXPECT_EQ(gl.CallsOf("glClear("), std::vector<std::string>{C("glClear", c.bits)})
            << c.clearBB << c.drawSky << c.wireframe << c.sky;
    }
    // A shadow-kind view always clears its colour.
    rendertest::SetVar("r_clear_bb", 0);
    rendertest::SetVar("r_wireframe", 0);
    // A 1024 x 1024 target, so the viewport check below also shows that the view uses its own
    // target's size.
    CZRenderView& shadow = MakeShadowView();
    gl.ClearCalls();
    shadow.BeginFrame(2);
    EXPECT_EQ(gl.CallsOf("glClear("), std::vector<std::string>{C("glClear", kAll)});
    EXPECT_TRUE(gl.Has(C("glViewport", GLint(0), GLint(0), GLsizei(1024), GLsizei(1024))));
}

TEST_F(RenderViewTest, OwnFieldOfViewIsSquare)
{
    // An own field of view replaces 55 and forces the aspect to 1.
    View().ownFov = 90.0f;
    rendertest::SetVar("r_field", 0.0f);
    View().BeginFrame(2);
    EXPECT_TRUE(gl.Has(C("gluPerspective", 90.0, 1.0, 1.0, 220000.0)));
    View().ownFov = 0.0f;
    gl.ClearCalls();
    View().BeginFrame(3);
    // With ownFov back at 0 and no field, the default 55 degrees at 4:3 returns.
    EXPECT_TRUE(gl.Has(C("gluPerspective", 55.0, double(1.3333334f), 1.0, 220000.0)));
    // The fixed state of every frame.
    for (const std::string& call :
         {C("glCullFace", GLenum(GL_FRONT)), C("glFrontFace", GLenum(GL_CCW)), C("glAlphaFunc", GLenum(GL_GREATER), 0.5f),
          C("glPolygonOffset", 0.0f, 10.0f), C("glDisable", GLenum(GL_CLIP_PLANE0)),
          C("glLoadMatrixf", static_cast<const GLfloat*>(View().modelView))})
        EXPECT_TRUE(gl.Has(call)) << call;
}

TEST_F(RenderViewTest, RootsComeThroughTheRoomsNearestFirst)
{
    // The camera is at z = 100 looking down -z. near (z 50) is at distance 50, mover (-10, 0, 30)
    // at about 70.7 and far (z 0) at 100. behind (z 500) lies behind the camera and must not show.
    CZGameObject* far = scene->AddStatic(MakeObject("far", vec3_t(0, 0, 0), vec3_t(5, 5, 5)));
    CZGameObject* near = scene->AddStatic(MakeObject("near", vec3_t(10, 0, 50), vec3_t(5, 5, 5)));
    CZGameObject* mover = scene->AddDynamic(MakeObject("mover", vec3_t(-10, 0, 30), vec3_t(5, 5, 5)));
    scene->AddStatic(MakeObject("behind", vec3_t(0, 0, 500), vec3_t(5, 5, 5)));
    // An object without bones: the test checks that it is neither a root nor stamped.
    auto* boneless = new CZGameObject;
    boneless->SetName("boneless");
    scene->AddDynamic(boneless);

    View().BeginFrame(7);
    ASSERT_EQ(View().RootCount(), 3);
    // Roots are sorted nearest first, and static and dynamic objects are mixed in one order.
    EXPECT_EQ(ResolveGameObject(View().RootHandle(0)), near);
    EXPECT_EQ(ResolveGameObject(View().RootHandle(1)), mover);
    EXPECT_EQ(ResolveGameObject(View().RootHandle(2)), far);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(IsCollected(ResolveGameObject(View().RootHandle(i))));
        // Each root gets the frame number passed to BeginFrame as its update stamp.
        EXPECT_EQ(ResolveGameObject(View().RootHandle(i))->update_stamp, 7u);
    }
    EXPECT_EQ(boneless->update_stamp, 0u);

    // Without rooms nothing is visible.
    g_Rooms.Clear();
    // With no rooms left, the portal walk reaches nothing.
    View().BeginFrame(8);
    EXPECT_EQ(View().RootCount(), 0);
    // The dynamic objects are still brought up to date.
    EXPECT_EQ(mover->update_stamp, 8u);
}

TEST_F(RenderViewTest, AMirrorViewClipsAndDrawsItsOwnObjects)
{
    // other is not on the mirror's list, so only listed may become a root.
    CZGameObject* listed = scene->AddDynamic(MakeObject("listed", vec3_t(0, 0, 20), vec3_t(5, 5, 5)));
    scene->AddDynamic(MakeObject("other", vec3_t(5, 0, 20), vec3_t(5, 5, 5)));
    CZGameObject* camera = scene->AddDynamic(MakeObject("camera", vec3_t(0, 0, 30), vec3_t(5, 5, 5)));
    // camera is on the list too, but as the scene's camera object it is expected to be left out,
    // which makes the count 1.
    scene->scene.SetCamObject(camera);
    // A mirror lying in the plane z = 0, facing up, 50 x 50.
    auto* box = new CZRenderTargetBox(nullptr);
    CZGameObject* mirror = MakeObject("mirror", vec3_t(0, 0, 0), vec3_t(1, 1, 1));
    // Spreads the mirror 50 x 50 by the bone scale; the matrix must be rebuilt after the change.
    mirror->bones[0].scale = vec3_t(50, 50, 1);
    mirror->bones[0].UpdateMatrix(1, mat4_t());
    WithPart(mirror, box);
    scene->AddStatic(mirror);
    box->plane = plane_t{0, 0, 1, 0};
    box->objects[0] = listed;
    box->objects[1] = camera;
    box->object_count = 2;
    box->sub_view = new CZRenderView("mirror_render_target");
    CZRenderView& sub = *box->sub_view;
    sub.renderTarget->width = sub.renderTarget->height = 256;
    ASSERT_TRUE(sub.renderTarget->Create());
    sub.ownerBox = box;
    // Makes the sub view use the box's object list and not the room walk.
    sub.ownObjectList = 1;
    // The main camera reflected in the mirror: from below, looking up.
    mat4_t mv;
    std::copy(View().modelView, View().modelView + 16, mv.m);
    mat4_t reflect;
    reflect.m[10] = -1.0f;
    // Negating z flips the handedness of the view. That is why the mirror's Render sets
    // glFrontFace(GL_CW) where other views use GL_CCW.
    mv.Mat4MultiplyAssign(reflect);
    std::copy(mv.m, mv.m + 16, sub.modelView);

    gl.ClearCalls();
    sub.BeginFrame(4);
    EXPECT_TRUE(gl.Has(C("glEnable", GLenum(GL_CLIP_PLANE0))));
    EXPECT_TRUE(gl.Has(C("glViewport", GLint(0), GLint(0), GLsizei(256), GLsizei(256))));
    ASSERT_EQ(sub.RootCount(), 1);
    EXPECT_EQ(ResolveGameObject(sub.RootHandle(0)), listed);
    gl.ClearCalls();
    sub.Render();
    EXPECT_TRUE(gl.Has(C("glFrontFace", GLenum(GL_CW))));
}

TEST_F(RenderViewTest, DrawItemsAreDrawnFarthestFirst)
{
    std::vector<int> order;
    std::vector<std::unique_ptr<CZGameObject>> owners;
    // Distances from the camera at z = 100 are 50, 120, 20 and 90. Farthest first, the draw order
    // is ids 1, 3, 0, 2.
    const float heights[] = {50, -20, 80, 10};
    for (int i = 0; i < 4; ++i) {
        owners.emplace_back(WithPart(MakeObject("item", vec3_t(0, 0, heights[i]), vec3_t(1, 1, 1)),
                                     new Marker(&order, i)));
    }
    View().BeginFrame(2);
    for (auto& o : owners)
        View().AddDrawItem(o->next->Handle());
    // Items of a dead link are dropped.
    CZGameObject* gone = WithPart(MakeObject("gone", vec3_t(), vec3_t(1, 1, 1)), new Marker(&order, 9));
    // Its handle is queued and then the object dies, so the count is still 5 but only four markers
    // draw.
    View().AddDrawItem(gone->next->Handle());
    delete gone;
    ASSERT_EQ(View().DrawItemCount(), 5);
    View().Render();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
    // After drawing, the view's pass is reset to 0 and the colour alpha to 0.
    EXPECT_EQ(View().itemsPass, 0);
    EXPECT_TRUE(gl.Has(C("glColor4f", 1.0f, 1.0f, 1.0f, 0.0f)));

    // At most 256 a frame; none in a view of another kind.
    View().BeginFrame(3);
    EXPECT_EQ(View().DrawItemCount(), 0);
    // One past the cap: the extra item is dropped and does not overwrite earlier ones.
    for (int i = 0; i < kMaxDrawItems + 1; ++i)
        View().AddDrawItem(owners[0]->next->Handle());
    EXPECT_EQ(View().DrawItemCount(), kMaxDrawItems);
    CZRenderView& shadow = MakeShadowView();
    // Only a view of the main kind accepts draw items.
    shadow.AddDrawItem(owners[0]->next->Handle());
    EXPECT_EQ(shadow.DrawItemCount(), 0);
}

TEST_F(RenderViewTest, FogSkyAndDecals)
{
    g_Renderer.fogEnabled = 1;
    g_Renderer.fogStart = 100.0f;
    g_Renderer.fogEnd = 900.0f;
    auto sky = MakeQuad(-1, -1, 1, 1, 0, 0);
    // Only id 3 resolves, matching skyMesh below, so the sky draw must look its mesh up by that
    // id.
    g_MeshDrawServices.meshById = [&sky](int32_t id) -> CZRenderMesh* { return id == 3 ? sky.get() : nullptr; };
    g_RenderState.skyMesh = 3;
    g_CloudTexture = 12;
    int updates = 0;
    g_UpdateBloodDecals = [&updates]() {
        ++updates;
        BloodDecalBatch b;
        b.count = 5;
        // 32 bytes a vertex, 4 vertices a quad, 3 quads. The batch claims 5, so the draw is capped
        // at 3 * 4 = 12 vertices.
        b.buffer = VertexBufferDesc{9, 1, 1, 32 * 4 * 3}; // room for 3
        b.texture = 44;
        // Blend kind 2 is drawn as a multiply, GL_DST_COLOR by GL_ZERO.
        b.blendKind = 2;
        return b;
    };
    View().BeginFrame(2);
    gl.ClearCalls();
    View().Render();
    EXPECT_TRUE(gl.Has(C("glEnable", GLenum(GL_FOG))));
    EXPECT_TRUE(gl.Has(C("glFogi", GLenum(GL_FOG_MODE), GLint(GL_LINEAR))));
    EXPECT_TRUE(gl.Has(C("glFogf", GLenum(GL_FOG_START), 100.0f)));
    EXPECT_TRUE(gl.Has(C("glFogf", GLenum(GL_FOG_END), 900.0f)));
    // Fog is switched on for the passes and off again before Render returns.
    EXPECT_EQ(View().fogOn, 0u);
    // The sky at the far plane, with the cloud texture, the first range's indices.
    EXPECT_TRUE(gl.Has(C("glDepthRange", 1.0, 1.0)));
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(12))));
    EXPECT_TRUE(gl.Has(C("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(6), GLenum(GL_UNSIGNED_SHORT),
                         static_cast<const void*>(nullptr))));
    // Decals: grown once, no more quads than the buffer holds, multiplied.
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(gl.Has(C("glDrawArrays", GLenum(GL_QUADS), GLint(0), GLsizei(12))));
    EXPECT_TRUE(gl.Has(C("glBlendFunc", GLenum(GL_DST_COLOR), GLenum(GL_ZERO))));
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(44))));
    EXPECT_TRUE(gl.Has(C("glPolygonOffset", 0.0f, -10.0f)));
    // The last pass resets the material state.
    EXPECT_EQ(gl.calls.back(), C("glMatrixMode", GLenum(GL_MODELVIEW)));

    // Without fog, sky setting or in another view none of it.
    g_Renderer.fogEnabled = 0;
    rendertest::SetVar("r_draw_sky", 0);
    gl.ClearCalls();
    // The same view with fog and sky both off: neither pass emits its state.
    View().Render();
    EXPECT_FALSE(gl.Has(C("glEnable", GLenum(GL_FOG))));
    EXPECT_FALSE(gl.Has(C("glDepthRange", 1.0, 1.0)));
    CZRenderView& shadow = MakeShadowView();
    updates = 0;
    // A shadow view's Render never asks for the blood decals.
    shadow.Render();
    EXPECT_EQ(updates, 0);
}

} // namespace
