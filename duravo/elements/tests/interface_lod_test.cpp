// Interface models: the element read into a lod3 instance and written back,
// the clone, the part reader, and drawing the first material range skinned.
#include "duravo/elements/interface_lod.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/game_object.h"
#include "duravo/models/meat_file.h"
#include "duravo/models/models.h"
#include "duravo/models/tests/models_fixture.h"
#include "duravo/scvr/src/scapi.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

class InterfaceLodTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // Clearing the cache before and after each test makes the reference count checked in the
        // element test come only from this test's own reads.
        g_MeatCache.Clear();
        const std::vector<uint8_t> mesh = EncodeMeatFile(TwoBoneMesh());
        Write("twobone.meat3", std::string(mesh.begin(), mesh.end()));
        // The fake extension string names the three extensions that the loads below look for, so
        // each ASSERT fails if its name is dropped from the string.
        g_GLExt.glExtensions = "GL_ARB_vertex_buffer_object GL_ARB_multitexture GL_EXT_draw_range_elements";
        ASSERT_TRUE(LoadExtension(GLExt::ARB_vertex_buffer_object));
        ASSERT_TRUE(LoadExtension(GLExt::ARB_multitexture));
        ASSERT_TRUE(LoadExtension(GLExt::EXT_draw_range_elements));
        owner = std::make_unique<CZGameObject>();
        owner->SetName("button");
        // Two bones, so the element's parent_bone_id 1 and the two bone matrices set in the draw
        // test both exist on the owner.
        owner->SetBoneCount(2);
    }
    void TearDown() override
    {
        // The owner goes first, together with every lod attached to it, and only after that is the
        // meat cache cleared.
        owner.reset();
        g_MeatCache.Clear();
        ElementsTest::TearDown();
    }
    // Attaches a new lod to the owner before reading it, so the owner holds it either way. On a
    // failed read the lod is removed with LinkDelete and nullptr is returned, so callers only ever
    // get lods that read in full.
    CZInterfaceLod* Read(const std::string& element)
    {
        auto* lod = new CZInterfaceLod(owner.get());
        // A new lod starts unlinked; the Attach below is what links it to the owner.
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
    // The name is given as TwoBone.meat3 but the file on disk is twobone.meat3; the written text
    // shows that the name is kept in lower case.
    CZInterfaceLod* lod =
        Read(R"(<interface_lod parent_bone_id="1"><lod3 meatname="TwoBone.meat3" fardistance="50"/></interface_lod>)");
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->GetObjectClass(), OBJ_INTERFACE_LOD);
    EXPECT_EQ(lod->owner_bone_id, 1);
    EXPECT_EQ(lod->skin_mode, SKIN_INTERFACE);
    // The writer adds neardistance at its default of 0 and prints every float with four decimals;
    // reading that text again must give the same text back.
    const std::string written = lod->WriteXml();
    EXPECT_EQ(written, "<interface_lod parent_bone_id=\"1\"><lod3 meatname=\"twobone.meat3\" "
                       "neardistance=\"0.0000\" fardistance=\"50.0000\" />\n\r</interface_lod>");
    CZInterfaceLod* again = Read(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->WriteXml(), written);
    // Without a lod3 child, or with a bad one, the reading fails.
    EXPECT_EQ(Read("<interface_lod parent_bone_id=\"0\"/>"), nullptr);
    // No file none.meat3 was written, so the lod3 child fails and the whole element fails with it.
    EXPECT_EQ(Read(R"(<interface_lod><lod3 meatname="none.meat3"/></interface_lod>)"), nullptr);

    std::unique_ptr<CZLink> copy(lod->Clone());
    auto* c = static_cast<CZInterfaceLod*>(copy.get());
    EXPECT_EQ(c->GetObjectClass(), OBJ_INTERFACE_LOD);
    EXPECT_EQ(c->meat, lod->meat);
    EXPECT_FLOAT_EQ(c->fardistance, 50.0f);
    EXPECT_EQ(c->skin_mode, SKIN_INTERFACE);
    // Three holders of the mesh: the first lod, the lod read back from its own written text, and
    // the clone.
    EXPECT_EQ(g_MeatCache.Get(lod->meat)->refcount, 3u);
}

TEST_F(InterfaceLodTest, DrawsTheFirstRangeSkinnedByTheOwnersBones)
{
    g_RenderState.contextLive = true;
    CZInterfaceLod* lod = Read(R"(<interface_lod><lod3 meatname="twobone.meat3"/></interface_lod>)");
    ASSERT_NE(lod, nullptr);
    mat4_t moved;
    // Both bones get the same translation by (100, 50, 0), which the check on the uploaded vertex
    // buffer looks for.
    moved.Mat4Translate(100, 50, 0);
    owner->bones[0].matrix = moved;
    owner->bones[1].matrix = moved;
    // Update sets needs_skin; Render does the skinning and clears it again.
    lod->Update(1);
    EXPECT_EQ(lod->needs_skin, 1);
    gl->ClearCalls();
    lod->Render(nullptr);
    EXPECT_EQ(lod->needs_skin, 0);
    // One glDrawRangeElementsEXT of GL_TRIANGLES (4) over vertices 0 to 2 with 3 indices, that is,
    // the first material range only.
    EXPECT_EQ(gl->Count("glDrawRangeElementsEXT(4,0,2,3,"), 1u);
    EXPECT_TRUE(gl->Has("glEnable(2929)"));   // depth test
    EXPECT_TRUE(gl->Has("glDepthMask(0)"));   // depth writes off again
    float x = 0;
    // The first float of the uploaded buffer is the first vertex's x; 100 shows that the bones'
    // translation reached the vertices.
    std::memcpy(&x, gl->bufferData[lod->vertex_buffer.name].data(), 4);
    EXPECT_FLOAT_EQ(x, 100.0f);
}

TEST_F(InterfaceLodTest, ScriptsReachTheMaterialsOfAModel)
{
    REQUIRE_SCRIPT_COMPILER();
    InstallModels(); // the LOD and MATERIAL functions
    RegisterScriptBindings();
    // On its first notify the script counts and fetches the lod's materials into r and stores m in
    // kept. On any later notify it calls through kept and sets r[0] to 99 only if that call
    // returns.
    Write("materials.scv", R"(#include duravo
int r[8];
MATERIAL* kept;
void ON_NOTIFY(int x)
{
    if (kept) {
        vec3_t u;
        kept->GetUVShift(u);
        r[0] = 99;
        return;
    }
    LOD* l = (LOD*)((LINK*)self)->GetChild();
    r[0] = l->GetMaterialsCount();
    MATERIAL* m = l->GetMaterial(0);
    if (m) r[1] = 1;
    vec3_t v; v.Assign(0.25, 0.5, 2);
    m->SetUVShift(v);
    vec3_t w;
    m->GetUVShift(w);
    r[2] = (int)(w.x * 100); r[3] = (int)(w.y * 100); r[4] = (int)w.z;
    if (l->GetMaterial(1)) r[5] = 1;
    if (l->GetMaterial(-1)) r[6] = 1;
    if (l->GetMaterial(0) == m) r[7] = 1;
    kept = m;
}
export ON_NOTIFY; export r;
)");
    CZGameObject* obj = ScriptObject("model", "materials.scv");
    obj->SetBoneCount(2);
    auto* lod = new CZInterfaceLod(obj);
    obj->Attach(lod);
    Xml doc(R"(<interface_lod><lod3 meatname="twobone.meat3"/></interface_lod>)");
    ASSERT_TRUE(ReadInterfaceLod(lod, doc.Root(), SKIN_INTERFACE));
    // AddMaterial returns an id above 0 on success; LodSetMatID then gives range 0 that material,
    // so the script's GetMaterial(0) reaches it.
    const int32_t id = g_MaterialLibrary.AddMaterial("scripted_material", 0);
    ASSERT_GT(id, 0);
    LodSetMatID(lod, 0, id);
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m{};
    m.p_target = obj->Handle();
    m.message_id = EM_NOTIFY;
    std::string text;
    {
        LogCapture log;
        ScriptOf(obj)->HandleMessage(&m);
        text = log.Text();
    }
    // "rror" catches both "Error" and "error" in the log.
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_EQ(text.find("not available yet"), std::string::npos) << text;
    // Finds r among the instance's globals; 32 bytes are its eight int32 entries.
    const int offset = scGet_Symbol(ScriptOf(obj)->instance, "r");
    const auto* r = static_cast<const int32_t*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(offset), 32));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 25);
    EXPECT_EQ(r[3], 50);
    EXPECT_EQ(r[4], 2);
    EXPECT_EQ(r[5], 0); // not a range
    EXPECT_EQ(r[6], 0);
    EXPECT_EQ(r[7], 1); // one handle per material
    const CZMaterial* mat = g_MaterialLibrary.GetMaterial(id);
    // The record in the library holds the exact values the script set.
    EXPECT_EQ(mat->uvShift.x, 0.25f);
    EXPECT_EQ(mat->uvShift.z, 2.0f);

    // A material the library has emptied no longer answers: the call through
    // the kept pointer is a script error, not a read of a dead record.
    LodSetMatID(lod, 0, 0);
    g_MaterialLibrary.ReleaseMaterial(id);
    ASSERT_EQ(g_MaterialLibrary.GetMaterial(id)->refCount, 0u);
    LogCapture second;
    ScriptOf(obj)->HandleMessage(&m);
    const std::string after = second.Text();
    EXPECT_NE(after.find("Invalid object"), std::string::npos) << after;
    EXPECT_EQ(r[0], 1); // the call did not go on
}
