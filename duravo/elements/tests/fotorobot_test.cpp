// Face planes: the naming scheme's layers, `element` overrides (releasing the
// texture they replace), the face code and its clearing, drawing the layers
// in order, the exact writer and reading it back, the clone, and the FRPlane
// functions from a script with checked addresses.
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/game_object.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

// Reference count of the texture store's record for an id, or 0 when the store holds no such
// record, so a fully released texture reads 0.
uint32_t Refs(int32_t texture)
{
    const TextureRecord* r = g_TextureManager.FindTexture(uint32_t(texture));
    return r ? r->refCount : 0;
}

// Name of the store's record for an id, or an empty string when it has none.
std::string NameOf(int32_t texture)
{
    const TextureRecord* r = g_TextureManager.FindTexture(uint32_t(texture));
    return r ? r->name : "";
}

} // namespace

TEST_F(ElementsTest, FaceLayersFollowTheNamingScheme)
{
    for (const char* f : {"face_02_00", "face_02_01", "face_02_02", "face_02_03", "face_02_05", "other"})
        WriteTexture(f);
    // With texture_name "face", names are face_LL_VV, layer and variant in two digits each. Of the
    // four overrides, layer 9 and id 10 fall outside the table. The one without an id is dropped
    // with no log line, since layer 1 stays all -1.
    Xml doc("<fotorobot parent_bone_id=\"1\" texture_name=\"face\">"
            "<position x=\"-32\" y=\"-32\"/><size x=\"64\" y=\"64\"/><uvsize x=\"1\" y=\"1\"/>"
            "<element layer=\"5\" id=\"7\" texturename=\"other\"/>"
            "<element layer=\"9\" id=\"0\" texturename=\"other\"/>"
            "<element layer=\"1\" id=\"10\" texturename=\"other\"/>"
            "<element layer=\"1\" texturename=\"other\"/>"
            "<facecode layer0=\"1\" layer2=\"3\"/></fotorobot>");
    // Captured before reading, so the loader's lines are counted.
    LogCapture log;
    CZFotorobot plane;
    ASSERT_TRUE(ReadFotorobot(&plane, doc.Root()));
    EXPECT_EQ(plane.owner_bone_id, 1);
    // Layer 2 has variants 00 to 03 (05 is not reached); every other layer
    // stops at its missing variant 00.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(NameOf(plane.textures[2][v]), "face_02_0" + std::to_string(v));
    for (int v = 4; v < kFaceVariantCount; ++v)
        EXPECT_EQ(plane.textures[2][v], -1);
    for (int layer : {0, 1, 3, 4, 6, 7, 8})
        for (int v = 0; v < kFaceVariantCount; ++v)
            EXPECT_EQ(plane.textures[layer][v], -1) << layer;
    // The one override in range.
    EXPECT_EQ(NameOf(plane.textures[5][7]), "other");
    // The override holds exactly one reference, the plane's own.
    EXPECT_EQ(Refs(plane.textures[5][7]), 1u);
    // The facecode child has no lasting effect: the reader clears the code.
    for (int32_t v : plane.face_code)
        EXPECT_EQ(v, -1);
    // Position fills origin. Colour and transparency default to 1 when the element gives none.
    EXPECT_FLOAT_EQ(plane.Fields().origin.x, -32.0f);
    EXPECT_FLOAT_EQ(plane.Fields().size.y, 64.0f);
    EXPECT_FLOAT_EQ(plane.Fields().color.x, 1.0f);
    EXPECT_FLOAT_EQ(plane.Fields().transparency, 1.0f);
    const std::string text = log.Text();
    // The two lines come from layer 9 and id 10.
    EXPECT_EQ(LogCapture::Count(text, "out of range, ignored"), 2u) << text;
    // Probing the scheme's missing variants is not a missing texture.
    EXPECT_EQ(text.find("face_00_00"), std::string::npos) << text;
}

TEST_F(ElementsTest, AnOverrideReleasesTheTextureItReplaces)
{
    WriteTexture("face_00_00");
    WriteTexture("face_00_01");
    WriteTexture("beard");
    Xml doc("<fotorobot texture_name=\"face\"><element layer=\"0\" id=\"1\" texturename=\"beard\"/></fotorobot>");
    LogCapture log;
    // The test holds its own reference, so the record survives the plane's release and its count
    // can be checked.
    const uint32_t before = g_TextureManager.LoadTexture("face_00_01", 0);
    CZFotorobot plane;
    ASSERT_TRUE(ReadFotorobot(&plane, doc.Root()));
    EXPECT_EQ(NameOf(plane.textures[0][1]), "beard");
    EXPECT_EQ(NameOf(plane.textures[0][0]), "face_00_00"); // the rest of the scheme kept
    // The scheme loaded face_00_01 for slot [0][1], and the override released it again.
    EXPECT_EQ(Refs(int32_t(before)), 1u);                    // only our own reference is left
    EXPECT_NE(log.Text().find("Face plane: layer 0 variant 1: face_00_01 replaced by a new texture"),
              std::string::npos)
        << log.Text();
    // Drops the test's own reference taken before reading.
    g_TextureManager.ReleaseTexture(before, false);
}

TEST_F(ElementsTest, FaceLayersAreDrawnInOrderByTheFaceCode)
{
    for (const char* f : {"face_00_00", "face_00_01", "face_03_00", "face_06_00", "face_06_01"})
        WriteTexture(f);
    // The fixture's TearDown sets this back to false.
    g_RenderState.contextLive = true;
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(1);
    // Built with its owner and attached, so the plane has a bone and an object to draw with.
    auto* plane = new CZFotorobot(owner.get());
    owner->Attach(plane);
    Xml doc("<fotorobot texture_name=\"face\"><size x=\"10\" y=\"20\"/><uvsize x=\"1\" y=\"1\"/></fotorobot>");
    ASSERT_TRUE(ReadFotorobot(plane, doc.Root()));

    // All hidden: nothing drawn.
    gl->ClearCalls();
    // The reader cleared the face code, so every layer is hidden.
    plane->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays"), 0u);

    // Body variant 1, mouth hidden by 255, hair variant 0, a variant without
    // texture and one out of range.
    const int32_t code[kFaceLayerCount] = {1, -1, 4, 255, -1, -1, 0, 12, -7};
    plane->SetFaceCode(code);
    gl->ClearCalls();
    plane->Render(nullptr);
    // Mode 5 is GL_TRIANGLE_STRIP: one four-vertex strip per drawn layer.
    EXPECT_EQ(gl->Count("glDrawArrays(5,0,4)"), 2u);
    const long body = gl->Find(fakegl::Call("glBindTexture", GL_TEXTURE_2D, uint32_t(plane->textures[0][1])));
    const long hair = gl->Find(fakegl::Call("glBindTexture", GL_TEXTURE_2D, uint32_t(plane->textures[6][0])));
    ASSERT_GE(body, 0);
    // Layers are drawn in index order, body (0) before hair (6).
    EXPECT_GT(hair, body);
    EXPECT_TRUE(gl->Has("glColor4f(1,1,1,1)"));
    float strip[4][5];
    // Each vertex is x, y, z, u, v. With size 10 x 20, uvsize 1 x 1 and a zero origin, the strip
    // runs (10,0), (0,0), (10,20), (0,20), with u and v reaching 1 at the far edges.
    FotorobotStrip(plane->Fields(), strip);
    const float want[4][5] = {{10, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {10, 20, 0, 1, 1}, {0, 20, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(strip[i][k], want[i][k]) << i << "," << k;

    // Generate sets the code back to all -1, so nothing is drawn.
    plane->Generate();
    gl->ClearCalls();
    plane->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays"), 0u);
}

TEST_F(ElementsTest, FacePlaneWritesExactlyAndReadsBack)
{
    for (const char* f : {"face_01_00", "face_01_01", "beard"})
        WriteTexture(f);
    Xml doc("<fotorobot parent_bone_id=\"2\" texture_name=\"face\"><position x=\"1\" y=\"2\" z=\"3\"/>"
            "<size x=\"64\" y=\"64\"/><uvsize x=\"1\" y=\"1\"/>"
            "<element layer=\"8\" id=\"9\" texturename=\"beard\"/></fotorobot>");
    CZFotorobot plane;
    ASSERT_TRUE(ReadFotorobot(&plane, doc.Root()));
    const int32_t code[kFaceLayerCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    plane.SetFaceCode(code);
    const std::string written = plane.WriteXml();
    // texture_name is not written. Every loaded slot becomes an element naming its file, in layer
    // then variant order, so the scheme's two textures come before the override. The face code
    // follows as named attributes, from body for layer 0 onward.
    EXPECT_EQ(written, "<fotorobot parent_bone_id=\"2\" >\n\r"
                       "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                       "<size x=\"64.0000\" y=\"64.0000\" z=\"0.0000\" />\n\r"
                       "<uvposition x=\"0.0000\" y=\"0.0000\" z=\"0.0000\" />\n\r"
                       "<uvsize x=\"1.0000\" y=\"1.0000\" z=\"0.0000\" />\n\r"
                       "\n\r"
                       "<element layer=\"1\" id=\"0\" texturename=\"face_01_00\" />"
                       "<element layer=\"1\" id=\"1\" texturename=\"face_01_01\" />"
                       "<element layer=\"8\" id=\"9\" texturename=\"beard\" />"
                       "<facecode body=\"0\" ears=\"1\" head=\"2\" mouth=\"3\" nose=\"4\" eyes=\"5\" hair=\"6\" "
                       "eyebrowes=\"7\" /></fotorobot>\n\r");

    // Read back without the naming scheme: every slot restored.
    Xml again(written);
    // Only the element children restore the slots here. Equal ids show that the second read gets
    // the records the first one loaded.
    CZFotorobot copy;
    ASSERT_TRUE(ReadFotorobot(&copy, again.Root()));
    for (int layer = 0; layer < kFaceLayerCount; ++layer)
        for (int v = 0; v < kFaceVariantCount; ++v)
            EXPECT_EQ(copy.textures[layer][v], plane.textures[layer][v]) << layer << "," << v;
    EXPECT_EQ(copy.owner_bone_id, 2);
    // Only the first 200 characters are compared, because the reader clears the face code and the
    // written facecode differs.
    EXPECT_EQ(copy.WriteXml().substr(0, 200), written.substr(0, 200));
}

TEST_F(ElementsTest, FacePlaneCloneTakesItsOwnReferences)
{
    WriteTexture("face_04_00");
    Xml doc("<fotorobot parent_bone_id=\"3\" texture_name=\"face\"><size x=\"5\" y=\"6\"/></fotorobot>");
    auto plane = std::make_unique<CZFotorobot>();
    ASSERT_TRUE(ReadFotorobot(plane.get(), doc.Root()));
    plane->Fields().color = vec3_t(0.5f, 0.25f, 1.0f);
    plane->Fields().transparency = 0.75f;
    // Only layer 4 is shown, with the variant the scheme loaded.
    const int32_t code[kFaceLayerCount] = {-1, -1, -1, -1, 0, -1, -1, -1, -1};
    plane->SetFaceCode(code);
    const int32_t t = plane->textures[4][0];
    ASSERT_NE(t, -1);
    EXPECT_EQ(Refs(t), 1u);
    // The clone copies the slots, the code and the fields, and takes one more reference per
    // texture. It does not copy owner_bone_id (3 becomes 0), and it gets its own script record.
    std::unique_ptr<CZLink> copy(plane->Clone());
    ASSERT_EQ(copy->GetObjectClass(), OBJ_FOTOROBOT);
    auto* c = static_cast<CZFotorobot*>(copy.get());
    EXPECT_EQ(Refs(t), 2u);
    EXPECT_EQ(c->textures[4][0], t);
    EXPECT_EQ(c->face_code[4], 0);
    EXPECT_EQ(c->owner_bone_id, 0);
    EXPECT_FLOAT_EQ(c->Fields().size.y, 6.0f);
    EXPECT_FLOAT_EQ(c->Fields().color.y, 0.25f);
    EXPECT_FLOAT_EQ(c->Fields().transparency, 0.75f);
    EXPECT_NE(c->ScriptRecord(), plane->ScriptRecord());
    // Each destroyed plane gives back its reference: 2, then 1, then none.
    plane.reset();
    EXPECT_EQ(Refs(t), 1u);
    copy.reset();
    EXPECT_EQ(Refs(t), 0u);
}

TEST_F(ElementsTest, ScriptsSetTheFaceCodeThroughACheckedAddress)
{
    // The test is skipped where no script compiler is available.
    REQUIRE_SCRIPT_COMPILER();
    Write("face.scv", R"(#include duravo
int code[9];
int r;
void ON_CREATE()
{
    int i;
    for (i = 0; i < 9; i++) code[i] = i % 3;
    FRPlane* f = (FRPlane*)((LINK*)self)->GetChild();
    f->SetFaceCode(code);
    f->transparency = 0.5;
    r = 1;
}
void ON_NOTIFY(int x)
{
    FRPlane* f = (FRPlane*)((LINK*)self)->GetChild();
    if (x == 1) f->Generate();
    if (x == 2) f->SetFaceCode((int*)0);
    if (x == 3) ((FRPlane*)self)->Generate();
}
export ON_CREATE; export ON_NOTIFY; export r;
)");
    auto* obj = new CZGameObject;
    obj->SetName("face");
    obj->SetBoneCount(1);
    auto* plane = new CZFotorobot(obj);
    obj->Attach(plane);
    // ON_CREATE runs only once DispatchMessages handles the posted EM_CREATE, after the log
    // capture has started.
    CreateController(obj, "face.scv", nullptr);
    scene.Add(obj, ADD_INTERFACE);
    scene.PostMessage(obj->Handle(), EM_CREATE);
    // On failure, the compiler's error text is printed.
    ASSERT_NE(ScriptOf(obj), nullptr) << g_scErrorMsg;
    LogCapture log;
    scene.DispatchMessages();
    for (int i = 0; i < kFaceLayerCount; ++i)
        EXPECT_EQ(plane->face_code[i], i % 3) << i;
    EXPECT_FLOAT_EQ(plane->Fields().transparency, 0.5f);

    // Notify messages go straight to the script, and lparam arrives as ON_NOTIFY's x.
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    m.lparam = 1;
    // Generate clears the code that ON_CREATE set.
    ScriptOf(obj)->HandleMessage(&m);
    for (int32_t v : plane->face_code)
        EXPECT_EQ(v, -1);
    // A null face code is a script error, not a crash; the code is kept.
    m.lparam = 2;
    ScriptOf(obj)->HandleMessage(&m);
    // A link of another class: logged, nothing changes.
    m.lparam = 3;
    // Casting the game object itself gives an FRPlane whose link class is 0, so Generate logs and
    // does nothing.
    ScriptOf(obj)->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_NE(text.find("FRPlane.SetFaceCode: no face code"), std::string::npos) << text;
    EXPECT_NE(text.find("FRPlane.Generate: the object is no face plane (class 0)"), std::string::npos) << text;
    // No FRPlane call was reported as not available.
    EXPECT_EQ(text.find("not available"), std::string::npos) << text;
}
