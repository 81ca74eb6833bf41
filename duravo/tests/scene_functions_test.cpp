// The SCENE functions beyond the scene's own lists: window objects, groups,
// the cursor, the ray query, player move, game time and speed.

#include "duravo/scene_functions.h"
#include "duravo/default_controller.h"
#include "duravo/script_bindings.h"
#include "duravo/tests/loader_fixture.h"

#include <cmath>
#include <string>
#include <vector>

using namespace scene_test;

namespace {

// Makes bare links as window parts and records what each was asked for.
class RecordingParts : public CZSceneWindowParts {
public:
    CZLink* MakeTextWindow(CZGameObject* owner, const SceneTextWindowFields& fields) override
    {
        owners.push_back(owner);
        texts.push_back(fields.text);
        fonts.push_back(fields.font);
        charsize = fields.charsize;
        length = fields.length;
        align = fields.align;
        return new CZLink;
    }
    CZLink* MakeInterfacePlane(CZGameObject* owner, const ScenePlaneFields& fields) override
    {
        owners.push_back(owner);
        texts.push_back(fields.texture);
        uvsize = fields.uvsize;
        return new CZLink;
    }
    CZLink* MakeVideoPlane(CZGameObject* owner, const SceneVideoFields& fields) override
    {
        owners.push_back(owner);
        texts.push_back(fields.aviname);
        keying = fields.keying;
        return new CZLink;
    }

    std::vector<CZGameObject*> owners;
    std::vector<std::string> texts;
    std::vector<std::string> fonts;
    float charsize = 0, length = 0;
    int32_t align = -1;
    vec3_t uvsize;
    bool keying = false;
};

class SceneFunctionsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        SetSceneWindowParts(&parts);
    }
    void TearDown() override
    {
        SetSceneWindowParts(nullptr);
        SceneTest::TearDown();
    }

    // The codes and targets of the queued messages.
    std::vector<std::pair<handle_t, int32_t>> Queued()
    {
        std::vector<std::pair<handle_t, int32_t>> out;
        for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
            const message m = scene.QueuedAt(i);
            out.push_back({m.p_target, m.message_id});
        }
        return out;
    }

    RecordingParts parts;
};

} // namespace

TEST_F(SceneFunctionsTest, TextWindowObjects)
{
    scene.string_table.AddEntry("new_game", "New game");
    CZGameObject* w =
        SceneCreateTextWindow(scene, nullptr, "new_game", 100, 200, 300, 40, 22, 2, "");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(parts.texts.back(), "New game");
    EXPECT_EQ(parts.fonts.back(), "lettera");
    EXPECT_EQ(parts.charsize, 22.0f);
    EXPECT_EQ(parts.length, 300.0f);
    EXPECT_EQ(parts.align, 2);
    EXPECT_EQ(parts.owners.back(), w);
    // One bone at (x, y, -30) with the box of the window.
    ASSERT_EQ(w->bone_count, 1);
    EXPECT_EQ(w->bones[0].position.x, 100.0f);
    EXPECT_EQ(w->bones[0].position.z, -30.0f);
    EXPECT_EQ(w->bones[0].center.x, 150.0f);
    EXPECT_EQ(w->bones[0].bbox.y, 20.0f);
    EXPECT_FLOAT_EQ(w->bones[0].radius, std::sqrt(150.0f * 150.0f + 20.0f * 20.0f));
    // The part hangs under the object; the object is an interface object.
    ASSERT_NE(w->next, nullptr);
    EXPECT_EQ(w->next->parent, w);
    EXPECT_TRUE(scene.interface_objects.Contains(w));
    // An empty script name: not selectable, the default controller, no name.
    EXPECT_EQ(w->selectable, 0);
    EXPECT_NE(dynamic_cast<CZDefaultController*>(w->controller), nullptr);
    EXPECT_STREQ(w->name, "");
    EXPECT_EQ(Queued().back(), std::make_pair(w->Handle(), int32_t(EM_CREATE)));

    // A key the string table does not have shows itself; a script name
    // names the object and makes it selectable (the script itself is
    // missing here, so it has no controller).
    CZGameObject* parent = MakeObject("panel", ADD_INTERFACE);
    CZGameObject* v = SceneCreateTextWindow(scene, parent, "no_such_key", 0, 0, 10, 10, 16, 0, "menu.scv");
    EXPECT_EQ(parts.texts.back(), "no_such_key");
    EXPECT_STREQ(v->name, "menu");
    EXPECT_EQ(v->selectable, 1);
    EXPECT_EQ(v->controller, nullptr);
    // With a parent it is attached, not listed.
    EXPECT_EQ(v->parent, parent);
    EXPECT_FALSE(scene.interface_objects.Contains(v));

    EXPECT_EQ(SceneCreateTextWindowi(scene, 1, 0, 0, 10, 10, 16, 0, ""), nullptr);
}

TEST_F(SceneFunctionsTest, PlaneAndVideoObjects)
{
    const vec3_t pos(10, 20, 5), size(64, 32, 0), uvpos(0, 0, 0), uvsize(0.5f, 0.25f, 0);
    CZGameObject* plane = SceneCreateIFWindow(scene, nullptr, pos, size, uvpos, uvsize, "button", "ok.scv");
    EXPECT_EQ(parts.texts.back(), "button");
    EXPECT_EQ(parts.uvsize.y, 0.25f);
    EXPECT_STREQ(plane->name, "ok");
    EXPECT_EQ(plane->selectable, 1);
    EXPECT_EQ(plane->bones[0].position.z, 5.0f);
    EXPECT_EQ(plane->bones[0].bbox.x, 32.0f);
    EXPECT_TRUE(scene.interface_objects.Contains(plane));

    CZGameObject* video = SceneCreateAviWindow(scene, pos, size, uvpos, uvsize, true, "intro.avi", "");
    EXPECT_EQ(parts.texts.back(), "intro.avi");
    EXPECT_TRUE(parts.keying);
    EXPECT_STREQ(video->name, "");
    EXPECT_EQ(video->selectable, 1);
    EXPECT_TRUE(scene.interface_objects.Contains(video));

    // Without a maker of parts the objects are still made, without a part.
    SetSceneWindowParts(nullptr);
    CZGameObject* bare = SceneCreateIFWindow(scene, nullptr, pos, size, uvpos, uvsize, "button", "");
    EXPECT_EQ(bare->next, nullptr);
    EXPECT_TRUE(scene.interface_objects.Contains(bare));
}

TEST_F(SceneFunctionsTest, CursorTypeAndPosition)
{
    SceneSetCursorType(scene, 3); // no cursor object: only stored
    EXPECT_EQ(SceneGetCursorType(scene), 3);
    EXPECT_EQ(scene.QueuedCount(), 0);

    CZGameObject* cursor = MakeObject("cursor", ADD_INTERFACE);
    scene.SetCursorObject(cursor);
    SceneSetCursorPosition(scene, 40.0f, 50.0f);
    EXPECT_EQ(cursor->bones[0].position.x, 40.0f);
    cursor->update_stamp = 99;
    SceneSetCursorPosition(scene, 41.0f, 51.0f);
    EXPECT_EQ(cursor->update_stamp, 0u);

    // Hidden: moved off every screen, and "cursor" still hears of it.
    SceneSetCursorType(scene, CUR_DISABLE);
    EXPECT_EQ(cursor->bones[0].position.x, -1000000.0f);
    EXPECT_EQ(cursor->bones[0].position.y, -1000000.0f);
    SceneSetCursorPosition(scene, 5.0f, 5.0f);
    EXPECT_EQ(cursor->bones[0].position.x, -1000000.0f);
    Frame();
    ASSERT_EQ(CountDelivered("cursor", EM_NOTIFY), 1);
    EXPECT_EQ(Deliveries().back().lparam, -1);
    EXPECT_EQ(SceneGetCursorType(scene), -1);
}

TEST_F(SceneFunctionsTest, GroupsAreDeletedAndClonedByName)
{
    const int stones = scene.GroupIndex("stones");
    CZGameObject* a = MakeObject("a", ADD_DYNAMIC);
    CZGameObject* b = MakeObject("b", ADD_INTERFACE);
    CZGameObject* s = MakeObject("s", ADD_STATIC);
    MakeObject("other", ADD_DYNAMIC); // not in the group
    a->group = b->group = s->group = stones;
    SceneDeleteGroup(scene, "stones");
    Frame();
    EXPECT_EQ(CountDelivered("a", EM_DESTROY), 1);
    EXPECT_EQ(CountDelivered("b", EM_DESTROY), 1);
    EXPECT_EQ(CountDelivered("s", EM_DESTROY), 0); // static objects are not in the walk
    EXPECT_EQ(CountDelivered("other", EM_DESTROY), 0);

    // A new name enters the group table; with the table full nothing is
    // deleted (objects without a group are not its members).
    SceneDeleteGroup(scene, "fresh");
    EXPECT_EQ(scene.GroupIndex("fresh"), 1);
    while (scene.group_count < kSceneGroupCount)
        scene.GroupIndex(("g" + std::to_string(scene.group_count)).c_str());
    SceneDeleteGroup(scene, "one too many");
    Frame();
    EXPECT_EQ(CountDelivered("other", EM_DESTROY), 0);

    // Pool objects of a group are cloned in pool order.
    CZGameObject* t1 = MakeObject("t1", -1);
    CZGameObject* t2 = MakeObject("t2", -1);
    CZGameObject* t3 = MakeObject("t3", -1);
    t1->group = t3->group = stones;
    scene.AddPoolObject(t1);
    scene.AddPoolObject(t2);
    scene.AddPoolObject(t3);
    const int32_t before = scene.dynamic_objects.Count();
    CZGameObject* last = SceneCloneGroup(scene, "stones", ADD_DYNAMIC);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "t3");
    EXPECT_EQ(scene.dynamic_objects.Count(), before + 2);
    EXPECT_EQ(SceneCloneGroup(scene, "g5", ADD_DYNAMIC), nullptr);
}

TEST_F(SceneFunctionsTest, PlayerMoveTimeAndSpeed)
{
    SceneEnablePlayerMove(scene, false);
    EXPECT_EQ(scene.player_move, 0);
    SceneEnablePlayerMove(scene, true);
    EXPECT_EQ(scene.player_move, 1);
    g_GameTime = 1234;
    EXPECT_EQ(SceneGetTime(), 1234);
    GameSpeed(0.25f);
    EXPECT_EQ(GetGameSpeed(), 0.25f);
    EXPECT_EQ(g_Console.GetFloat("m_gamespeed"), 0.25f);
    GameSpeed(1.0f);
}

namespace {

CZGameObject* Box(SceneTest& t, const char* name, float x, float half, int add = ADD_DYNAMIC)
{
    CZGameObject* o = new CZGameObject;
    o->SetName(name);
    o->SetBoneCount(1);
    o->bones[0].position = vec3_t(x, 0, 0);
    o->bones[0].bbox = vec3_t(half, half, half);
    o->UpdateBoneMatrix(0);
    if (g_Scene)
        g_Scene->Add(o, add);
    return o;
}

} // namespace

TEST_F(SceneFunctionsTest, RayFindsTheNearestDynamicObject)
{
    g_Rooms.Clear();
    CZGameObject* far = Box(*this, "far", 300.0f, 10.0f);
    CZGameObject* near = Box(*this, "near", 100.0f, 10.0f);
    vec3_t point;
    int32_t bone = 7, tri = 7;
    const vec3_t origin(0, 0, 0), dir(1, 0, 0);
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f), near);
    EXPECT_FLOAT_EQ(point.x, 90.0f);
    EXPECT_EQ(bone, 0);
    EXPECT_EQ(tri, -1);
    // The object passed in is skipped; so are classes 34 and 35 and the
    // superclasses 3 and 4.
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, near, 1000.0f), far);
    near->class_id = 34;
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f), far);
    near->class_id = 0;
    near->superclass_id = 4;
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f), far);
    near->superclass_id = 0;
    // Filter bits: selectable only, class 1 skipped, class 8 only.
    far->selectable = 1;
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f, false, 4), far);
    near->class_id = 1;
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f, false, 1), far);
    far->class_id = 8;
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f, false, 16), far);
    // Too short a segment, and a zero one, find nothing.
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 50.0f), nullptr);
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 0.0f), nullptr);
    EXPECT_EQ(bone, 0);
}

namespace {

class RayRoomsTest : public LoaderTest {};

std::string RoomBox()
{
    return "<area_objects><room id=\"1\" snd_env=\"0\"><frustum>"
           "<plane1 a=\"-1\" b=\"0\" c=\"0\" d=\"1000\"/><plane2 a=\"1\" b=\"0\" c=\"0\" d=\"1000\"/>"
           "<plane3 a=\"0\" b=\"-1\" c=\"0\" d=\"1000\"/><plane4 a=\"0\" b=\"1\" c=\"0\" d=\"1000\"/>"
           "<plane5 a=\"0\" b=\"0\" c=\"-1\" d=\"1000\"/><plane6 a=\"0\" b=\"0\" c=\"1\" d=\"1000\"/>"
           "</frustum></room></area_objects>";
}

} // namespace

TEST_F(RayRoomsTest, ADynamicObjectBehindAWallIsNotFound)
{
    // Occluder boxes on both, so the coarse test (filter bit 2) decides
    // without meshes: a wall in the room at x 45..55, an object behind it at
    // x 90..110.
    auto object = [](const char* name, float x, float half, const char* attrs) {
        const std::string h = std::to_string(half);
        return "<object name=\"" + std::string(name) + "\" " + attrs +
               "><position bonecount=\"1\"><bones><bone bone_id=\"0\"><position x=\"" + std::to_string(x) +
               "\" y=\"0\" z=\"0\"/><bbox x=\"" + h + "\" y=\"100\" z=\"100\"/></bone></bones></position>"
               "<occluder><box bone_id=\"0\" occluder_id=\"2\"><center x=\"0\" y=\"0\" z=\"0\"/><bbox x=\"" +
               h + "\" y=\"100\" z=\"100\"/><rotation x=\"0\" y=\"0\" z=\"0\"/></box></occluder></object>";
    };
    Write("wall.xml", Scene(RoomBox() + "<static_objects>" + object("wall", 50, 5, "room=\"1\"") +
                            "</static_objects><dynamic_objects>" + object("behind", 100, 10, "") +
                            "</dynamic_objects>"));
    FreshLoad("wall.xml");
    CZGameObject* wall = scene.FindObjectByName("wall");
    CZGameObject* behind = scene.FindObjectByName("behind");
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(behind, nullptr);
    behind->UpdateBoneMatrix(0);
    vec3_t point;
    int32_t bone = 0, tri = 0;
    const vec3_t origin(0, 0, 0), dir(1, 0, 0);
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f, false, 2), wall);
    EXPECT_NEAR(point.x, 45.0f, 1e-3f);
    EXPECT_EQ(bone, 0);
    // Without the rooms the object behind the wall is the answer, with its
    // occluder's id as the bone; the rooms-only form answers with the wall.
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, nullptr, 1000.0f, false, 2 | 8), behind);
    EXPECT_NEAR(point.x, 90.0f, 1e-3f);
    EXPECT_EQ(bone, 2);
    EXPECT_EQ(tri, -1);
    EXPECT_EQ(SceneGetRayCollision(scene, origin, dir, point, bone, tri, behind, 1000.0f, true, 2), wall);
}
