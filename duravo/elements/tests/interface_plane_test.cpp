// Interface planes: the record in script memory and its pinned layout, the
// element's reader (clamp flags, no attributes) and exact writer, the clone,
// drawing with the noise overlay on the recording fakes, and the unload that
// frees the textures of a scene's planes.
#include "core/cp1251.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/game_object.h"
#include "duravo/scene_ports.h"
#include "duravo/scvr/src/arena.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"
#include "render/texture_manager.h"

#include <gtest/gtest.h>

#include <cstring>

using elements_test::ElementsTest;
using elements_test::Xml;
using script_test::LogCapture;

namespace {

// Returns the flags of the texture record for a GL name, or all ones when there is no record, so a
// missing texture fails the comparisons here instead of reading as 0.
uint32_t TextureFlags(uint32_t glName)
{
    const TextureRecord* r = g_TextureManager.FindTexture(glName);
    return r ? r->flags : 0xFFFFFFFFu;
}

} // namespace

TEST_F(ElementsTest, PlaneFieldsLiveInScriptMemory)
{
    CZInterfacePlane plane;
    const uint32_t address = plane.ScriptRecord();
    ASSERT_NE(address, 0u);
    // The record's address has to fall inside the arena's record range.
    EXPECT_LT(address, kScArenaRecordEnd);
    EXPECT_EQ(scArenaGet<IFPlaneRecord>(address), &plane.Fields());
    // Scripts hold the plane by its record, and both resolve to it.
    EXPECT_EQ(ScriptValueOf(&plane), address);
    // The record address and the handle both resolve to the plane; an address inside the record,
    // such as address + 4, resolves to nothing.
    EXPECT_EQ(ResolveLink(address), &plane);
    EXPECT_EQ(ResolveLink(plane.Handle()), &plane);
    EXPECT_EQ(ResolveLink(address + 4), nullptr);
    const IFPlaneRecord& r = plane.Fields();
    EXPECT_EQ(r.vptr, int32_t(plane.Handle()));
    // These are the defaults of a new record: visible, enabled, fully opaque, white, and not
    // fogged.
    EXPECT_EQ(r.visible, 1);
    EXPECT_EQ(r.enabled, 1);
    EXPECT_FLOAT_EQ(r.transparency, 1.0f);
    EXPECT_FLOAT_EQ(r.color.y, 1.0f);
    EXPECT_EQ(r.fogged, 0);
}

TEST_F(ElementsTest, DeletedPlaneGivesItsRecordBack)
{
    // Counting by difference from before keeps this check apart from the records of other live
    // objects.
    const uint32_t before = scArenaLiveRecords();
    auto* plane = new CZInterfacePlane;
    const uint32_t address = plane->ScriptRecord();
    EXPECT_EQ(scArenaLiveRecords(), before + 1);
    delete plane;
    EXPECT_EQ(scArenaLiveRecords(), before);
    // Once the plane is deleted, its old address no longer resolves.
    EXPECT_EQ(ResolveLink(address), nullptr);
}

TEST_F(ElementsTest, PlaneElementReadsWritesAndReadsBack)
{
    WriteTexture("panel");
    // "Panel" is written back lower-cased, the negative size y is kept, colour a becomes
    // transparency, and the missing g and b stay at 1.
    const std::string element = "<interface_plane parent_bone_id=\"2\" texturename=\"Panel\">"
                                "<position x=\"-10\" y=\"20\" z=\"5\"/><size x=\"300\" y=\"-200\"/>"
                                "<uvposition x=\"0.5\"/><uvsize x=\"1\" y=\"1\"/><clamp x=\"1\"/>"
                                "<color r=\"0.5\" a=\"0.25\"/></interface_plane>";
    Xml doc(element);
    CZInterfacePlane plane;
    ASSERT_TRUE(ReadInterfacePlane(&plane, doc.Root()));
    const IFPlaneRecord& r = plane.Fields();
    EXPECT_EQ(plane.owner_bone_id, 2);
    EXPECT_FLOAT_EQ(r.origin.x, -10.0f);
    EXPECT_FLOAT_EQ(r.size.y, -200.0f);
    EXPECT_FLOAT_EQ(r.uvorigin.x, 0.5f);
    EXPECT_FLOAT_EQ(r.color.x, 0.5f);
    EXPECT_FLOAT_EQ(r.transparency, 0.25f);
    ASSERT_NE(r.texture_id, 0);
    // clamp x=1 takes TEX_REPEAT_S off the texture and leaves TEX_REPEAT_T.
    EXPECT_EQ(TextureFlags(uint32_t(r.texture_id)), uint32_t(TEX_REPEAT_T)); // clamped in s

    const std::string written = plane.WriteXml();
    // Every vector is written with all three parts to four decimals, each line ends in "\n\r", and
    // an empty line comes before the closing tag.
    EXPECT_EQ(written, "<interface_plane parent_bone_id=\"2\" texturename=\"panel\" >\n\r"
                       "<position x=\"-10.0000\" y=\"20.0000\" z=\"5.0000\" />\n\r"
                       "<size x=\"300.0000\" y=\"-200.0000\" z=\"0.0000\" />\n\r"
                       "<uvposition x=\"0.5000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                       "<uvsize x=\"1.0000\" y=\"1.0000\" z=\"0.0000\" />\n\r"
                       "<clamp x=\"1.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                       "<color r=\"0.5000\" g=\"1.0000\" b=\"1.0000\" a=\"0.2500\" />\n\r"
                       "\n\r</interface_plane>\n\r");
    Xml again(written);
    CZInterfacePlane back;
    ASSERT_TRUE(ReadInterfacePlane(&back, again.Root()));
    EXPECT_EQ(back.WriteXml(), written);
}

TEST_F(ElementsTest, PlaneElementClampFlagsAndNoAttributes)
{
    WriteTexture("a");
    WriteTexture("b");
    WriteTexture("c");
    const struct {
        const char* xml;
        uint32_t flags;
    } cases[] = {
        {"<interface_plane texturename=\"a\"/>", TEX_REPEAT_S | TEX_REPEAT_T},
        {"<interface_plane texturename=\"b\"><clamp y=\"1\"/></interface_plane>", TEX_REPEAT_S},
        {"<interface_plane texturename=\"c\"><clamp x=\"1\" y=\"1\"/></interface_plane>", 0},
    };
    // No clamp keeps both repeat flags, clamp y drops T, and clamp in both drops both. Each case
    // has its own texture, so the flags of one case cannot carry over to the next.
    for (const auto& c : cases) {
        Xml doc(c.xml);
        CZInterfacePlane plane;
        // The return value is not checked; only the resulting texture flags matter here.
        ReadInterfacePlane(&plane, doc.Root());
        EXPECT_EQ(TextureFlags(uint32_t(plane.Fields().texture_id)), c.flags) << c.xml;
    }
    // Without a texturename attribute the read still succeeds, yet the size and colour children
    // leave the defaults: size x 0, transparency 1 and no texture.
    Xml bare("<interface_plane><size x=\"10\" y=\"10\"/><color a=\"0\"/></interface_plane>");
    CZInterfacePlane plane;
    ASSERT_TRUE(ReadInterfacePlane(&plane, bare.Root()));
    EXPECT_FLOAT_EQ(plane.Fields().size.x, 0.0f);
    EXPECT_FLOAT_EQ(plane.Fields().transparency, 1.0f);
    EXPECT_EQ(plane.Fields().texture_id, 0);
}

// A plane made without a texture name (the arena's selection frame) is a
// plane of plain colour: no texture file is looked up for it.
TEST_F(ElementsTest, PlaneMadeWithoutATextureNameLooksNothingUp)
{
    LogCapture log;
    // Both an empty name and a null name are tried.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        std::unique_ptr<CZInterfacePlane> plane(
            CreateIFPlane(vec3_t(0, 0, 0), vec3_t(10, 10, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0), name, 1.0f));
        EXPECT_EQ(plane->Fields().texture_id, 0);
    }
    EXPECT_EQ(log.Text().find(Ru("Текстура не найдена")), std::string::npos) << log.Text();
}

TEST_F(ElementsTest, PlaneCloneIsEnabledAndTakesATextureReference)
{
    WriteTexture("panel");
    std::unique_ptr<CZInterfacePlane> plane(
        CreateIFPlane(vec3_t(1, 2, 3), vec3_t(10, 20, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0), "panel", 0.5f));
    IFPlaneRecord& r = plane->Fields();
    // The original is given non-default state. The clone comes out enabled, not fogged, not
    // additive and unclamped, yet keeps the origin, the transparency and the bone id.
    r.enabled = 0;
    r.fogged = 1;
    r.additive = 1;
    r.clamp = vec3_t(1, 1, 0);
    plane->owner_bone_id = 3;
    TextureRecord* tex = g_TextureManager.FindTexture(uint32_t(r.texture_id));
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->flags, uint32_t(TEX_REPEAT_S | TEX_REPEAT_T));
    // Creating the plane took the single reference.
    EXPECT_EQ(tex->refCount, 1u);
    std::unique_ptr<CZLink> copy(plane->Clone());
    const IFPlaneRecord& c = static_cast<CZInterfacePlane*>(copy.get())->Fields();
    EXPECT_NE(&c, &r);
    // The clone takes its own reference on the texture, and destroying it gives that reference
    // back.
    EXPECT_EQ(tex->refCount, 2u);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.fogged, 0);
    EXPECT_EQ(c.additive, 0);
    EXPECT_FLOAT_EQ(c.clamp.x, 0.0f);
    EXPECT_FLOAT_EQ(c.origin.z, 3.0f);
    EXPECT_FLOAT_EQ(c.transparency, 0.5f);
    EXPECT_EQ(copy->owner_bone_id, 3);
    copy.reset();
    EXPECT_EQ(tex->refCount, 1u);
    // A texture swap gives the old one back.
    WriteTexture("other");
    const uint32_t old = uint32_t(r.texture_id);
    SetIFPlaneTexture(plane.get(), "other");
    EXPECT_EQ(g_TextureManager.FindTexture(old)->refCount, 0u);
    // A null name keeps the current texture.
    SetIFPlaneTexture(plane.get(), nullptr);
    EXPECT_NE(plane->Fields().texture_id, 0);
}

TEST_F(ElementsTest, PlaneDrawsAStripAndStepsTheNoiseOncePerGameTime)
{
    WriteTexture("panel");
    WriteTexture("noise01");
    g_RenderState.contextLive = true;
    g_GLExt.glExtensions = "GL_ARB_multitexture";
    ASSERT_TRUE(LoadExtension(GLExt::ARB_multitexture));
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(1);
    CZInterfacePlane* planes[2];
    for (auto*& p : planes) {
        p = CreateIFPlane(vec3_t(0, 0, 0), vec3_t(-10, 20, 0), vec3_t(), vec3_t(1, 1, 0), "panel", 1.0f);
        owner->Attach(p);
    }
    gl->ClearCalls();
    planes[0]->Render(nullptr);
    EXPECT_TRUE(gl->Has("glDrawArrays(5,0,4)")); // GL_TRIANGLE_STRIP
    // With fogged 0 no noise layer is drawn, so unit 1's coordinates are never switched.
    EXPECT_EQ(gl->Count("glClientActiveTextureARB"), 0u);
    // A negative size mirrors the rectangle; the order stays.
    PlaneVertex v[4];
    planes[0]->Fields().uvorigin = vec3_t(0.5f, 0.25f, 0);
    // With origin 0 and size (-10, 20) the vertices are (-10,0), (0,0), (-10,20), (0,20). Texture
    // s is 1.5 at x -10 (uvorigin.x 0.5 plus uvsize 1) and 0.5 at x 0, and t runs from 0.25 to
    // 1.25. The last two columns come from the 3 and 4 passed in.
    PlaneStrip(planes[0]->Fields(), 3.0f, 4.0f, v);
    const float want[4][7] = {{-10, 0, 0, 1.5f, 0.25f, 5, 4},
                              {0, 0, 0, 0.5f, 0.25f, 3, 4},
                              {-10, 20, 0, 1.5f, 1.25f, 5, 5},
                              {0, 20, 0, 0.5f, 1.25f, 3, 5}};
    for (int i = 0; i < 4; ++i) {
        const float got[7] = {v[i].x, v[i].y, v[i].z, v[i].s, v[i].t, v[i].ns, v[i].nt};
        for (int k = 0; k < 7; ++k)
            EXPECT_FLOAT_EQ(got[k], want[i][k]) << i << "," << k;
    }

    // One noise state is shared by all planes; the game time is set 40 ahead of its last step.
    PlaneNoise& noise = SharedPlaneNoise();
    const float nu = noise.nu;
    const float nv = noise.nv;
    g_GameTime = noise.lastTime + 40;
    g_FrameDelta = 40;
    for (auto* p : planes)
        p->Fields().fogged = 1;
    // Disabled or transparent planes neither draw nor move the noise.
    planes[0]->Fields().enabled = 0;
    planes[1]->Fields().transparency = 0.0f;
    gl->ClearCalls();
    for (auto* p : planes)
        p->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays("), 0u);
    EXPECT_FLOAT_EQ(noise.nu, nu);

    planes[0]->Fields().enabled = 1;
    planes[1]->Fields().transparency = 1.0f;
    for (auto* p : planes)
        p->Render(nullptr);
    // Two planes drawn at the same game time step the noise once: 40 × 0.00005 = 0.002 on u and on
    // v, not twice that.
    EXPECT_FLOAT_EQ(noise.nu, nu + 40 * 0.00005f);
    EXPECT_FLOAT_EQ(noise.nv, nv + 40 * 0.00005f);
    EXPECT_NE(noise.texture, 0u);
    EXPECT_EQ(gl->Count("glDrawArrays(5,0,4)"), 2u);
    // Two calls for each of the two planes drawn.
    EXPECT_EQ(gl->Count("glClientActiveTextureARB(33985)"), 4u); // unit 1's coordinates, on and off
    // A script that clears the record's visible word hides the plane.
    planes[0]->Fields().visible = 0;
    gl->ClearCalls();
    planes[0]->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays("), 0u);
}

// A full unload (the load of the next scene) frees the textures and
// materials the last scene used and nothing uses any more, and lists those
// still in use.
TEST_F(ElementsTest, TheNextSceneFreesTheLastScenesUnusedTexturesAndMaterials)
{
    InstallRenderStores();
    // The port is set to do nothing in this test.
    ScenePorts().truncateFileSources = [](int) {};
    g_RenderState.contextLive = true;
    WriteTexture("first_scene_panel");
    WriteTexture("kept_panel");
    // Looks through the texture records from index 1 for one with this name; a record counts only
    // while it has a GL name.
    auto holds = [](const char* name) {
        for (int32_t i = 1; i < g_TextureManager.Count(); ++i)
            if (const TextureRecord* t = g_TextureManager.GetRecord(i); t && t->glName && std::strcmp(t->name, name) == 0)
                return true;
        return false;
    };

    // The first scene: a panel on one of its objects, and a material of it
    // that was given back. The console keeps a panel and a material of its
    // own.
    auto* obj = new CZGameObject;
    obj->SetBoneCount(1);
    scene.Add(obj, ADD_INTERFACE);
    auto* panel = new CZInterfacePlane;
    obj->Attach(panel);
    Xml first("<interface_plane texturename=\"first_scene_panel\"><size x=\"10\" y=\"10\"/></interface_plane>");
    ASSERT_TRUE(ReadInterfacePlane(panel, first.Root()));
    // kept lives on the stack, outside the scene, and keeps its texture reference through the
    // unload.
    CZInterfacePlane kept;
    Xml console("<interface_plane texturename=\"kept_panel\"><size x=\"10\" y=\"10\"/></interface_plane>");
    ASSERT_TRUE(ReadInterfacePlane(&kept, console.Root()));
    const int32_t gone = g_MaterialLibrary.AddMaterial("first_scene_stone", 0);
    const int32_t held = g_MaterialLibrary.AddMaterial("console_stone", 0);
    ASSERT_GT(gone, 0);
    ASSERT_GT(held, 0);
    // Released right after it was added, so the unload has no use left for it and never lists it.
    g_MaterialLibrary.ReleaseMaterial(gone);
    // The count is taken from the library before the unload, so the expected "Used materials left"
    // line follows whatever other materials are live instead of a fixed number.
    int usedMaterials = 0;
    for (int32_t i = 1; i < g_MaterialLibrary.Count(); ++i)
        if (const CZMaterial* m = g_MaterialLibrary.GetMaterial(i); m && m->index && m->refCount > 0)
            ++usedMaterials;
    ASSERT_TRUE(holds("first_scene_panel"));

    LogCapture log;
    scene.UnloadScene(255);
    const std::string text = log.Text();
    EXPECT_FALSE(holds("first_scene_panel")) << text;
    EXPECT_TRUE(holds("kept_panel"));
    // The console's texture still has exactly its one reference after the unload.
    EXPECT_EQ(g_TextureManager.FindTexture(uint32_t(kept.Fields().texture_id))->refCount, 1u);
    EXPECT_NE(text.find("Can`t free textures:\nkept_panel, usage - 1\nUsed textures left 1\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("console_stone, usage - 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("first_scene_stone"), std::string::npos) << text;
    EXPECT_NE(text.find("Used materials left " + std::to_string(usedMaterials) + "\n"), std::string::npos) << text;
    // Gives back the last reference to the console material.
    g_MaterialLibrary.ReleaseMaterial(held);
}
