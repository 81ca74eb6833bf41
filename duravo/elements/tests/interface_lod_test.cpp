// Interface models: the element read into a lod3 instance and written back,
// the clone, the part reader, and drawing the first material range skinned.
#include "duravo/elements/interface_lod.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/game_object.h"
#include "duravo/models/meat_file.h"
#include "duravo/models/tests/models_fixture.h"
#include "render/gl_extensions.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::Xml;

namespace {

class InterfaceLodTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        g_MeatCache.Clear();
        const std::vector<uint8_t> mesh = EncodeMeatFile(TwoBoneMesh());
        Write("twobone.meat3", std::string(mesh.begin(), mesh.end()));
        g_GLExt.glExtensions = "GL_ARB_vertex_buffer_object GL_ARB_multitexture GL_EXT_draw_range_elements";
        ASSERT_TRUE(LoadExtension(GLExt::ARB_vertex_buffer_object));
        ASSERT_TRUE(LoadExtension(GLExt::ARB_multitexture));
        ASSERT_TRUE(LoadExtension(GLExt::EXT_draw_range_elements));
        owner = std::make_unique<CZGameObject>();
        owner->SetName("button");
        owner->SetBoneCount(2);
    }
    void TearDown() override
    {
        owner.reset();
        g_MeatCache.Clear();
        ElementsTest::TearDown();
    }
    CZInterfaceLod* Read(const std::string& element)
    {
        auto* lod = new CZInterfaceLod(owner.get());
        EXPECT_EQ(lod->parent, nullptr);
        owner->Attach(lod);
        Xml doc(element);
        if (!ReadInterfaceLod(lod, doc.Root(), SKIN_INTERFACE)) {
            lod->LinkDelete();
            return nullptr;
        }
        return lod;
    }
    std::unique_ptr<CZGameObject> owner;
};

} // namespace

TEST_F(InterfaceLodTest, ElementReadsWritesAndReadsBack)
{
    CZInterfaceLod* lod =
        Read(R"(<interface_lod parent_bone_id="1"><lod3 meatname="TwoBone.meat3" fardistance="50"/></interface_lod>)");
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->GetObjectClass(), OBJ_INTERFACE_LOD);
    EXPECT_EQ(lod->owner_bone_id, 1);
    EXPECT_EQ(lod->skin_mode, SKIN_INTERFACE);
    const std::string written = lod->WriteXml();
    EXPECT_EQ(written, "<interface_lod parent_bone_id=\"1\"><lod3 meatname=\"twobone.meat3\" "
                       "neardistance=\"0.0000\" fardistance=\"50.0000\" />\n\r</interface_lod>");
    CZInterfaceLod* again = Read(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->WriteXml(), written);
    // Without a lod3 child, or with a bad one, the reading fails.
    EXPECT_EQ(Read("<interface_lod parent_bone_id=\"0\"/>"), nullptr);
    EXPECT_EQ(Read(R"(<interface_lod><lod3 meatname="none.meat3"/></interface_lod>)"), nullptr);

    std::unique_ptr<CZLink> copy(lod->Clone());
    auto* c = static_cast<CZInterfaceLod*>(copy.get());
    EXPECT_EQ(c->GetObjectClass(), OBJ_INTERFACE_LOD);
    EXPECT_EQ(c->meat, lod->meat);
    EXPECT_FLOAT_EQ(c->fardistance, 50.0f);
    EXPECT_EQ(c->skin_mode, SKIN_INTERFACE);
    EXPECT_EQ(g_MeatCache.Get(lod->meat)->refcount, 3u);
}

TEST_F(InterfaceLodTest, DrawsTheFirstRangeSkinnedByTheOwnersBones)
{
    g_RenderState.contextLive = true;
    CZInterfaceLod* lod = Read(R"(<interface_lod><lod3 meatname="twobone.meat3"/></interface_lod>)");
    ASSERT_NE(lod, nullptr);
    mat4_t moved;
    moved.Mat4Translate(100, 50, 0);
    owner->bones[0].matrix = moved;
    owner->bones[1].matrix = moved;
    lod->Update(1);
    EXPECT_EQ(lod->needs_skin, 1);
    gl->ClearCalls();
    lod->Render(nullptr);
    EXPECT_EQ(lod->needs_skin, 0);
    EXPECT_EQ(gl->Count("glDrawRangeElementsEXT(4,0,2,3,"), 1u);
    EXPECT_TRUE(gl->Has("glEnable(2929)"));   // depth test
    EXPECT_TRUE(gl->Has("glDepthMask(0)"));   // depth writes off again
    float x = 0;
    std::memcpy(&x, gl->bufferData[lod->vertex_buffer.name].data(), 4);
    EXPECT_FLOAT_EQ(x, 100.0f);
}
