// Model instances: skinning against hand-computed points, the view range,
// the scene-file element, the bone-count correction, buffers per skin mode
// and the triangle queries.
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "models_fixture.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"
#include "render/tests/fake_gl.h"

#include <cmath>
#include <memory>

namespace {

std::string Logged(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class Lod3Test : public MeshFolder {
protected:
    void SetUp() override
    {
        MeshFolder::SetUp();
        Write("twobone.meat3", EncodeMeatFile(TwoBoneMesh()));
        owner = std::make_unique<CZGameObject>();
        owner->SetName("hero");
        owner->SetBoneCount(2);
    }
    void TearDown() override
    {
        owner.reset();
        MeshFolder::TearDown();
    }

    // A lod read from an element's text, attached to the owner.
    CZLod3* Read(const std::string& element, int mode = SKIN_DYNAMIC, CZGameObject* on = nullptr)
    {
        CZGameObject* o = on ? on : owner.get();
        auto* lod = new CZLod3(o);
        o->Attach(lod);
        lod->skin_mode = mode;
        text.assign(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        if (!lod->ReadXml(tree.GetRoot())) {
            lod->LinkDelete();
            return nullptr;
        }
        return lod;
    }

    std::unique_ptr<CZGameObject> owner;
    std::vector<char> text;
};

mat4_t Translation(float x, float y, float z)
{
    mat4_t m;
    m.Mat4Translate(x, y, z);
    return m;
}

void ExpectPoint(const float* p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p[0], x, 1e-4f) << what;
    EXPECT_NEAR(p[1], y, 1e-4f) << what;
    EXPECT_NEAR(p[2], z, 1e-4f) << what;
}

} // namespace

TEST_F(Lod3Test, TwoBoneSkinningMatchesHandComputedPoints)
{
    CZLod3* lod = Read(R"(<lod3 meatname="twobone.meat3"/>)");
    ASSERT_NE(lod, nullptr);
    // Bone 0 moved by 100 in x; bone 1 turned 90 degrees about z at x = 10.
    owner->bones[0].matrix = Translation(100, 0, 0);
    mat4_t b1 = Translation(10, 0, 0);
    b1.Mat4RotateAxisAngle(90.0f, 0, 0, 1);
    owner->bones[1].matrix = b1;
    lod->Update(1);
    ASSERT_EQ(lod->needs_skin, 1);
    lod->Skin(false);
    EXPECT_EQ(lod->needs_skin, 0);
    const float* p = lod->skinned.data();
    ExpectPoint(p, 100, 0, 0, "point 0 follows bone 0");
    ExpectPoint(p + 3, 0, 0, 1, "normal 0 is only moved");
    ExpectPoint(p + 8, 10, 0, 0, "point 1 sits on bone 1's pivot");
    // Point 2: half (105, 2, 0), half (8, -5, 0); its normal half x, half y.
    ExpectPoint(p + 16, 56.5f, -1.5f, 0, "point 2 between the bones");
    ExpectPoint(p + 19, 0.5f, 0.5f, 0, "normal 2 is not renormalised");
    EXPECT_EQ(p[22], 0.5f); // texture coordinates are kept
    EXPECT_EQ(p[23], 1.0f);

    // Positions only: the normals keep what the last full skin gave.
    owner->bones[0].matrix = Translation(0, 50, 0);
    lod->Update(2);
    lod->Skin(true);
    ExpectPoint(p, 0, 50, 0, "point 0 moved again");
    ExpectPoint(p + 19, 0.5f, 0.5f, 0, "normal 2 untouched");
}

TEST_F(Lod3Test, AZeroWeightEndsTheSumButTheFirstPairAlwaysCounts)
{
    MeatFileData d = TwoBoneMesh();
    // Point 0: weights (1, 0, 0.5, 0): only bone 0. Point 1: weights all 0:
    // the origin.
    d.skin = {0, 1, 1, 0, 1, 0, 0.5f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0, 0};
    Write("weights.meat3", EncodeMeatFile(d));
    CZLod3* lod = Read(R"(<lod3 meatname="weights.meat3"/>)");
    ASSERT_NE(lod, nullptr);
    owner->bones[0].matrix = Translation(1, 2, 3);
    owner->bones[1].matrix = Translation(50, 50, 50);
    lod->Update(1);
    lod->Skin(false);
    ExpectPoint(lod->skinned.data(), 1, 2, 3, "bone 0 only");
    ExpectPoint(lod->skinned.data() + 8, 0, 0, 0, "no weight at all");
}

TEST_F(Lod3Test, ViewRangeBoundaries)
{
    CZLod3 lod;
    lod.neardistance = 1000.0f;
    lod.fardistance = 2500.0f;
    EXPECT_FALSE(lod.InViewRange(2500.0f));
    EXPECT_TRUE(lod.InViewRange(2499.9f));
    EXPECT_TRUE(lod.InViewRange(1000.0f));
    EXPECT_FALSE(lod.InViewRange(999.9f));
}

TEST_F(Lod3Test, WrittenElementReadsBackTheSame)
{
    const std::string cases[] = {
        R"(<lod3 meatname="TwoBone.meat3" neardistance="12.5" fardistance="900" visible="0" precache="3" cast_shadow="1" rt_box="mirror" />)",
        R"(<lod3 meatname="twobone.meat3"/>)",
    };
    const std::string expected[] = {
        "<lod3 meatname=\"twobone.meat3\" neardistance=\"12.5000\" fardistance=\"900.0000\" visible=\"0\" "
        "precache=\"1\" cast_shadow=\"1\" rt_box=\"mirror\" />\n\r",
        "<lod3 meatname=\"twobone.meat3\" neardistance=\"0.0000\" fardistance=\"10000.0000\" />\n\r",
    };
    for (int i = 0; i < 2; ++i) {
        CZLod3* lod = Read(cases[i]);
        ASSERT_NE(lod, nullptr);
        const std::string written = lod->WriteXml();
        EXPECT_EQ(written, expected[i]);
        CZLod3* again = Read(written);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->WriteXml(), written);
        EXPECT_EQ(again->neardistance, lod->neardistance);
        EXPECT_EQ(again->fardistance, lod->fardistance);
        EXPECT_EQ(again->meat, lod->meat);
    }
    EXPECT_EQ(g_MeatCache.Get(g_MeatCache.Find("twobone"))->refcount, 4u);
}

TEST_F(Lod3Test, ReadFailuresAreLoggedAndKeepNothing)
{
    CZLod3* lod = nullptr;
    std::string log = Logged([&] { lod = Read(R"(<lod3 fardistance="5"/>)"); });
    EXPECT_EQ(lod, nullptr);
    EXPECT_NE(log.find("Объект без мяса: hero"), std::string::npos) << log;
    log = Logged([&] { lod = Read(R"(<lod3 meatname="missing.meat3"/>)"); });
    EXPECT_EQ(lod, nullptr);
    EXPECT_NE(log.find("Объект не найден: missing.meat3"), std::string::npos) << log;
    EXPECT_EQ(owner->next, nullptr);
}

TEST_F(Lod3Test, FewerOwnerBonesCutTheSharedMeshOnce)
{
    CZGameObject small;
    small.SetName("stump");
    small.SetBoneCount(1);
    CZLod3* lod = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_DYNAMIC, &small);
    ASSERT_NE(lod, nullptr);
    small.bones[0].matrix = Translation(5, 0, 0);
    std::string log = Logged([&] { lod->Update(1); });
    EXPECT_NE(log.find("MEGAERROR: Bone count (stump) is different (2 instead 1) in lod and owner! (File: "
                       "duravo/zlod3 Line: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("MEGAERROR: Bone count corrected to owner count!"), std::string::npos);
    EXPECT_EQ(lod->PaletteSize(), 1);
    // The shared mesh keeps the smaller count: the lines come once, not for
    // every frame or every instance.
    EXPECT_EQ(lod->Mesh()->bone_count, 1);
    EXPECT_EQ(Logged([&] { lod->Update(2); }), "");
    CZGameObject twin;
    twin.SetName("stump2");
    twin.SetBoneCount(1);
    CZLod3* second = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_DYNAMIC, &twin);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Logged([&] { second->Update(1); }), "");
    // The points of bone 1 have no palette entry: they are left out, never
    // read past the palette.
    log = Logged([&] { lod->Skin(false); });
    ExpectPoint(lod->skinned.data(), 5, 0, 0, "bone 0 still applies");
    // An owner with all bones now shares the cut count too, and its skin
    // still reads no entry past its palette.
    CZLod3* full = Read(R"(<lod3 meatname="twobone.meat3"/>)");
    ASSERT_NE(full, nullptr);
    full->Update(1);
    EXPECT_EQ(full->PaletteSize(), 1);
    Logged([&] { full->Skin(false); });
}

TEST_F(Lod3Test, SkinWithoutACopyIsLogged)
{
    CZLod3* pool = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_POOL);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->skin_mode, SKIN_DYNAMIC);
    EXPECT_TRUE(pool->skinned.empty());
    const std::string log = Logged([&] { pool->Skin(false); });
    EXPECT_NE(log.find("Call Skin before init vertex buffers"), std::string::npos);
    // Its clone has a copy of its own and one more mesh reference.
    std::unique_ptr<CZLink> clone(pool->Clone());
    auto* c = static_cast<CZLod3*>(clone.get());
    EXPECT_EQ(c->skinned.size(), 24u);
    EXPECT_EQ(c->Mesh()->refcount, 2u);
    clone.reset();
    EXPECT_EQ(pool->Mesh()->refcount, 1u);
}

TEST_F(Lod3Test, BuffersPerSkinMode)
{
    FakeGL gl;
    g_GLExt.glExtensions = "GL_ARB_vertex_buffer_object";
    ASSERT_TRUE(LoadExtension(GLExt::ARB_vertex_buffer_object));
    CZGameObject a, b, c;
    for (CZGameObject* o : {&a, &b, &c})
        o->SetBoneCount(2);
    // A moving object sets the mesh up first; then two static ones.
    CZLod3* moving = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_DYNAMIC, &a);
    CZLod3* still1 = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_STATIC, &b);
    CZLod3* still2 = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_STATIC, &c);
    ASSERT_TRUE(moving && still1 && still2);
    EXPECT_EQ(moving->Mesh()->buffer_kind, SKIN_DYNAMIC);
    EXPECT_NE(moving->Mesh()->index_buffer.name, 0u);
    for (CZLod3* l : {moving, still1, still2})
        EXPECT_NE(l->vertex_buffer.name, 0u);
    EXPECT_EQ(moving->vertex_buffer.dynamic, 1u);
    EXPECT_EQ(still1->vertex_buffer.dynamic, 0u);
    EXPECT_NE(still1->vertex_buffer.name, still2->vertex_buffer.name);
    // Each static one keeps the pose of its own first draw.
    b.bones[0].matrix = Translation(1, 0, 0);
    c.bones[0].matrix = Translation(2, 0, 0);
    for (CZLod3* l : {still1, still2}) {
        l->Update(1);
        EXPECT_EQ(l->needs_skin, 1);
        l->Skin(false);
    }
    const auto x0 = [&](CZLod3* l) {
        float x = 0;
        std::memcpy(&x, gl.bufferData[l->vertex_buffer.name].data(), 4);
        return x;
    };
    EXPECT_EQ(x0(still1), 1.0f);
    EXPECT_EQ(x0(still2), 2.0f);
    still1->Update(2);
    EXPECT_EQ(still1->needs_skin, 0);
    // Two moving objects on one mesh keep separate copies and poses.
    CZGameObject d;
    d.SetBoneCount(2);
    CZLod3* moving2 = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_DYNAMIC, &d);
    ASSERT_NE(moving2, nullptr);
    EXPECT_NE(moving2->vertex_buffer.name, moving->vertex_buffer.name);
    a.bones[0].matrix = Translation(7, 0, 0);
    d.bones[0].matrix = Translation(-7, 0, 0);
    for (CZLod3* l : {moving, moving2}) {
        l->Update(3);
        l->Skin(false);
    }
    EXPECT_EQ(x0(moving), 7.0f);
    EXPECT_EQ(x0(moving2), -7.0f);
    d.next->LinkDelete();
    // Deleting them deletes their buffers and gives the mesh back.
    for (CZGameObject* o : {&a, &b, &c})
        o->next->LinkDelete();
    EXPECT_EQ(g_MeatCache.Get(g_MeatCache.Find("twobone"))->refcount, 0u);
}

TEST_F(Lod3Test, TriangleQueries)
{
    CZLod3* lod = Read(R"(<lod3 meatname="twobone.meat3"/>)");
    ASSERT_NE(lod, nullptr);
    vec3_t n;
    lod->GetTriangleNormal(n, 0);
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);
    for (int bad : {-1, 1, 1 << 30}) {
        lod->GetTriangleNormal(n, bad);
        EXPECT_EQ(n.Len(), 0.0f) << bad;
        EXPECT_EQ(lod->GetTriangleSurfaceKind(bad), 0) << bad;
    }
    EXPECT_EQ(lod->GetTriangleSurfaceKind(0), 0); // no material
    EXPECT_EQ(lod->GetIndexedVertex(3), nullptr);
    ASSERT_NE(lod->GetIndexedVertex(1), nullptr);
    EXPECT_EQ(lod->GetIndexedVertex(1)[0], 10.0f);
}

TEST_F(Lod3Test, ScriptMaterialIdsActOnTheSharedMesh)
{
    CZGameObject other;
    other.SetBoneCount(2);
    CZLod3* a = Read(R"(<lod3 meatname="twobone.meat3"/>)");
    CZLod3* b = Read(R"(<lod3 meatname="twobone.meat3"/>)", SKIN_DYNAMIC, &other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(LodGetMaterialsCount(a), 1);
    EXPECT_EQ(LodGetMaterialsCount(owner.get()), 0); // not a model part
    EXPECT_EQ(LodGetMatID(a, 0), 0);
    const int32_t id = g_MaterialLibrary.AddMaterial("lod_script_mat", 0);
    ASSERT_GT(id, 0);
    LodSetMatID(a, 0, id);
    EXPECT_EQ(LodGetMatID(b, 0), id); // every object on the mesh changes
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(id)->refCount, 2u); // the script's and the mesh's
    for (int bad : {-1, 1})
        EXPECT_EQ(LodGetMatID(a, bad), 0);
    LodSetMatID(a, 1, 9); // ignored
    EXPECT_EQ(LodGetMatID(a, 0), id);
    // The mesh gives its reference back when it goes; the script's stays.
    a->LinkDelete();
    b->LinkDelete();
    g_MeatCache.Clear();
    EXPECT_EQ(g_MaterialLibrary.GetMaterial(id)->refCount, 1u);
    g_MaterialLibrary.ReleaseMaterial(id);
}
