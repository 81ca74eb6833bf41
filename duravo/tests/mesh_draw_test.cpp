// Mesh drawing on the recording fakes: buffers and vertex arrays of a mesh,
// the draw of each material range, sorted ranges left to the draw items,
// the parts a view of each kind skips, the camera's own meshes, skinning,
// render-target boxes (mirrors) and the terrain's third unit.
#include "render/material_pass.h"
#include "duravo/mesh_draw.h"
#include "duravo/rt_box.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace viewtest;

namespace {

template <typename... A>
std::string C(const char* name, A... args)
{
    return fakegl::Call(name, args...);
}

// Array pointers and draws with their byte offsets.
struct ArrayLog {
    std::vector<std::string> entries;
};
ArrayLog& Arrays()
{
    static ArrayLog log;
    return log;
}
std::string Offset(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p)
{
    Arrays().entries.push_back("texcoord " + std::to_string(size) + " " + std::to_string(stride) + " " + Offset(p));
}
void NormalPointer(GLenum type, GLsizei stride, const GLvoid* p)
{
    Arrays().entries.push_back("normal " + std::to_string(stride) + " " + Offset(p));
}
void ClientActiveTexture(GLenum unit) { Arrays().entries.push_back("unit " + std::to_string(unit - GL_TEXTURE0_ARB)); }
void DrawRange(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices)
{
    Arrays().entries.push_back("draw " + std::to_string(start) + " " + std::to_string(end) + " " +
                               std::to_string(count) + " " + Offset(indices));
}
size_t CountOf(const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& e : Arrays().entries)
        n += e.rfind(prefix, 0) == 0;
    return n;
}

// A render-target box that counts its updates.
class TestBox : public CZRenderTargetBox {
public:
    TestBox() : CZRenderTargetBox(nullptr) {}
    void Update(uint32_t stamp) override { ++updates; }
    int updates = 0;
};

class MeshDrawTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        g_GL.glTexCoordPointer = &TexCoordPointer;
        g_GL.glNormalPointer = &NormalPointer;
        g_GL.glClientActiveTextureARB = &ClientActiveTexture;
        g_GL.glDrawRangeElementsEXT = &DrawRange;
        Arrays() = ArrayLog{};
        View().stamp = 5;
        CZRenderView::SetCurrent(&View());
    }
    void Draw(CZRenderLod* lod, CZRenderView* view = nullptr)
    {
        Arrays() = ArrayLog{};
        gl.ClearCalls();
        RenderLod3Mesh(view ? view : &View(), lod);
    }
    // A two-range mesh: 4 points with a normal and two coordinate sets.
    TestLod* TwoRangeLod(int32_t first, int32_t second)
    {
        std::vector<float> p;
        for (int i = 0; i < 4; ++i)
            p.insert(p.end(), {float(i), 0, 0, 0, 0, 1, 0, 0, 1, 1});
        meshes.push_back(std::make_unique<TestMesh>(p, 1, 2, std::vector<uint16_t>{0, 1, 2, 1, 2, 3},
                                                    std::vector<std::pair<int32_t, int32_t>>{{first, 3}, {second, 3}}));
        auto* lod = new TestLod(meshes.back().get());
        scene->AddDynamic(WithPart(MakeObject("two", vec3_t(), vec3_t(5, 5, 5)), lod));
        return lod;
    }
};

TEST_F(MeshDrawTest, ArraysAndOneDrawPerRange)
{
    const int32_t stone = Material("stone", "default");
    TestLod* lod = TwoRangeLod(stone, stone);
    Draw(lod);
    const std::vector<std::string> expected = {
        "normal 40 12",          // the first three-float group
        "unit 0", "texcoord 2 40 24", // after the position and the normal
        "unit 1", "texcoord 2 40 32", // the second coordinate set
        "unit 0",
        "draw 0 2 3 0",          // range 0: points 0..2, 3 indices from 0
        "draw 1 3 3 6",          // range 1: points 1..3, from index 3 (byte 6)
    };
    EXPECT_EQ(Arrays().entries, expected);
    EXPECT_TRUE(gl.Has(C("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(40), static_cast<const void*>(nullptr))));
    const TestMesh* mesh = static_cast<TestMesh*>(lod->mesh);
    EXPECT_TRUE(gl.Has(C("glBindBufferARB", GLenum(GL_ELEMENT_ARRAY_BUFFER_ARB), GLuint(mesh->index_buffer.name))));
    EXPECT_TRUE(gl.Has(C("glBindBufferARB", GLenum(GL_ARRAY_BUFFER_ARB), GLuint(mesh->vertex_buffer.name))));
    EXPECT_TRUE(gl.Has(C("glDepthRange", 0.0, 1.0)));
    EXPECT_FALSE(gl.Has(C("glDepthRange", 0.0, 0.1)));
    EXPECT_EQ(View().currentObject, lod->parent->Handle());

    // The part's own skinned copy is drawn when it has one; skinning first.
    lod->vertex_buffer = VertexBufferDesc{321, 1, 1, 160};
    lod->needs_skin = 1;
    Draw(lod);
    EXPECT_EQ(lod->skins, 1);
    EXPECT_TRUE(gl.Has(C("glBindBufferARB", GLenum(GL_ARRAY_BUFFER_ARB), GLuint(321))));
    EXPECT_FALSE(gl.Has(C("glBindBufferARB", GLenum(GL_ARRAY_BUFFER_ARB), GLuint(mesh->vertex_buffer.name))));
}

TEST_F(MeshDrawTest, MeshesWithoutNormalsOrCoordinates)
{
    const int32_t stone = Material("stone", "default");
    meshes.push_back(std::make_unique<TestMesh>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, 0,
                                                std::vector<uint16_t>{0, 1, 2},
                                                std::vector<std::pair<int32_t, int32_t>>{{stone, 3}}));
    TestLod lod(meshes.back().get()); // without an owner
    Draw(&lod);
    EXPECT_EQ(Arrays().entries, (std::vector<std::string>{"unit 0", "unit 1", "unit 0", "draw 0 2 3 0"}));
    EXPECT_TRUE(gl.Has(C("glDisableClientState", GLenum(GL_NORMAL_ARRAY))));
    EXPECT_EQ(gl.Count(C("glDisableClientState", GLenum(GL_TEXTURE_COORD_ARRAY))), 2u);
}

TEST_F(MeshDrawTest, BadLayoutsAndRangesAreNotDrawn)
{
    const int32_t stone = Material("stone", "default");
    TestLod* lod = TwoRangeLod(stone, stone);
    // A range past the index list is skipped; the good one still draws.
    lod->mesh->ranges[1].index_count = 5;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 1u);
    // A range naming points beyond the mesh.
    lod->mesh->ranges[1].index_count = 3;
    lod->mesh->ranges[1].max_vertex = 4;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 1u);
    // A stride too short for the attributes it claims draws nothing at all.
    lod->mesh->stride = 6;
    Draw(lod);
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_TRUE(Arrays().entries.empty());
}

TEST_F(MeshDrawTest, MeshesOfTheCameraObjectAreDrawnInFront)
{
    const int32_t stone = Material("stone", "default");
    CZGameObject* camera = scene->AddDynamic(MakeObject("camera", vec3_t(), vec3_t(1, 1, 1)));
    scene->scene.SetCamObject(camera);
    meshes.push_back(MakeQuad(-1, -1, 1, 1, 0, stone));
    // The part hangs under an object that hangs under the camera object.
    CZGameObject* hand = MakeObject("hand", vec3_t(), vec3_t(1, 1, 1));
    camera->Attach(hand);
    auto* lod = new TestLod(meshes.back().get());
    hand->Attach(lod);
    Draw(lod);
    const long narrow = gl.Find(C("glDepthRange", 0.0, 0.1));
    ASSERT_GE(narrow, 0);
    EXPECT_GT(gl.Find(C("glDepthRange", 0.0, 1.0), size_t(narrow)), narrow);
}

TEST_F(MeshDrawTest, SortedRangesWaitForTheDrawItems)
{
    const int32_t glass = Material("glass", "sorted");
    const int32_t stone = Material("stone", "default");
    TestLod* lod = TwoRangeLod(glass, glass);
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 0u);
    ASSERT_EQ(View().DrawItemCount(), 1);
    EXPECT_EQ(ResolveLink(View().DrawItemHandle(0)), lod);

    TestLod* mixed = TwoRangeLod(stone, glass);
    Draw(mixed);
    EXPECT_EQ(Arrays().entries.back(), "draw 0 2 3 0");
    EXPECT_EQ(View().DrawItemCount(), 2);
    // In the draw items only the sorted range draws.
    View().itemsPass = 1;
    Draw(mixed);
    EXPECT_EQ(CountOf("draw"), 1u);
    EXPECT_EQ(Arrays().entries.back(), "draw 1 3 3 6");
    EXPECT_EQ(View().DrawItemCount(), 2);
    View().itemsPass = 0;
}

TEST_F(MeshDrawTest, WhatEachKindOfViewSkips)
{
    const int32_t stone = Material("stone", "default");
    const int32_t ground = Material("ground", "receiver");
    TestLod* lod = TwoRangeLod(stone, stone);
    CZRenderView& shadow = MakeShadowView();
    Draw(lod, &shadow);
    EXPECT_EQ(CountOf("draw"), 0u);
    lod->cast_shadow = 1;
    Draw(lod, &shadow);
    EXPECT_EQ(CountOf("draw"), 2u);

    // Shadow receivers: parts with a receiving material, or forced either way.
    View().passKind = VIEW_SHADOW_RECEIVERS;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 0u);
    lod->mesh->ranges[1].material = ground;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 1u); // only the receiving range has passes
    lod->shadow_receiver = 0;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 0u);
    View().passKind = VIEW_NORMAL;

    // A box's view draws static meshes only.
    View().staticOnly = 1;
    lod->mesh->buffer_kind = SKIN_DYNAMIC;
    Draw(lod);
    EXPECT_TRUE(gl.calls.empty());
    lod->mesh->buffer_kind = 0;
    Draw(lod);
    EXPECT_EQ(CountOf("draw"), 2u);
    View().staticOnly = 0;

    // No part, no mesh: nothing.
    Draw(nullptr);
    EXPECT_TRUE(gl.calls.empty());
    TestLod empty;
    Draw(&empty);
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(MeshDrawTest, AMirrorRendersItsBoxViewOncePerFrame)
{
    const int32_t glass = Material("mirror_glass", "projector");
    // The mirror object: a box facing up at the origin; the camera is above.
    auto* box = new TestBox;
    box->plane = plane_t{0, 0, 1, 0};
    box->sub_view = new CZRenderView("mirror_render_target");
    box->sub_view->ownerBox = box;
    box->sub_view->renderTarget->width = box->sub_view->renderTarget->height = 128;
    ASSERT_TRUE(box->sub_view->renderTarget->Create());
    g_Renderer.MakeWindowCurrent();
    scene->AddStatic(WithPart(MakeObject("mirror", vec3_t(), vec3_t(10, 10, 1)), box));
    TestLod* a = TwoRangeLod(glass, glass);
    TestLod* b = TwoRangeLod(glass, glass);
    std::snprintf(a->rt_box, sizeof a->rt_box, "mirror");
    std::snprintf(b->rt_box, sizeof b->rt_box, "mirror");
    View().renderTarget->MakeCurrent();

    // The box view's frame shows as its clear.
    const std::string boxFrame = "glClear(";
    Draw(a);
    EXPECT_EQ(gl.Count(boxFrame), 1u);
    EXPECT_GE(box->updates, 1);
    EXPECT_EQ(box->last_frame, 5u);
    EXPECT_EQ(CZRenderView::Current(), &View());
    EXPECT_EQ(CountOf("draw"), 2u);
    // Unit 1 projects the box's image with eye-linear planes.
    EXPECT_EQ(gl.Count("glTexGenfv("), 4u);
    EXPECT_TRUE(gl.Has(C("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(box->sub_view->renderTarget->colorImage))));
    EXPECT_TRUE(gl.Has(C("glDisable", GLenum(GL_TEXTURE_GEN_Q))));
    Draw(b);
    EXPECT_EQ(gl.Count(boxFrame), 0u);
    EXPECT_EQ(CountOf("draw"), 2u);
    // A new frame renders it again.
    View().stamp = 6;
    Draw(b);
    EXPECT_EQ(gl.Count(boxFrame), 1u);
    EXPECT_EQ(box->last_frame, 6u);

    // From behind the mirror nothing is drawn and the box is left alone.
    View().stamp = 7;
    LookDownFrom(-50.0f);
    Draw(a);
    EXPECT_EQ(CountOf("draw"), 0u);
    EXPECT_EQ(gl.Count(boxFrame), 0u);
    EXPECT_EQ(box->last_frame, 6u);
    LookDownFrom(100.0f);

    // Only the main view's normal pass draws a mirror.
    CZRenderView& shadow = MakeShadowView();
    a->cast_shadow = 1;
    Draw(a, &shadow);
    EXPECT_EQ(CountOf("draw"), 0u);
    // A part naming an object without a box draws as a plain mesh.
    TestLod* c = TwoRangeLod(glass, glass);
    std::snprintf(c->rt_box, sizeof c->rt_box, "nothing");
    Draw(c);
    EXPECT_EQ(CountOf("draw"), 2u);
    EXPECT_FALSE(gl.Has("glTexGenfv("));
}

TEST_F(MeshDrawTest, TerrainInThreeUnitsGivesUnitTwoTheSecondCoordinates)
{
    g_GLExt.has.ARB_texture_env_combine = true;
    g_GLExt.has.ATI_texture_env_combine3 = true;
    const int32_t terrain = Material("land", "terrain");
    TestLod* lod = TwoRangeLod(terrain, terrain);
    Draw(lod);
    // Five inner passes per range; unit 2 reads the second set once.
    EXPECT_EQ(CountOf("draw"), 10u);
    const std::vector<std::string>& e = Arrays().entries;
    auto at = std::find(e.begin(), e.end(), "unit 2");
    ASSERT_NE(at, e.end());
    EXPECT_EQ(*(at + 1), "texcoord 2 40 32");
    EXPECT_EQ(std::count(e.begin(), e.end(), "unit 2"), 2); // enabled, then disabled at the end

    // The next mesh starts without it.
    const int32_t stone = Material("stone", "default");
    TestLod* plain = TwoRangeLod(stone, stone);
    Draw(plain);
    EXPECT_FALSE(g_TerrainInThreeUnits);
    EXPECT_EQ(std::count(Arrays().entries.begin(), Arrays().entries.end(), "unit 2"), 0);
}

} // namespace
