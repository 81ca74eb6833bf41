// The scene's lists, lookup, pool, deletion and unload.

#include "scene_fixture.h"

#include "duravo/timer.h"

#include <string>

using namespace scene_test;

namespace {

// Collects the name of each entry in index order, so a list's order can be compared with one
// vector literal; an empty list gives an empty vector.
std::vector<std::string> Names(const SceneObjectList& list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list[i]->name);
    return names;
}

// An animation that only reports its class.
class ClassAnimation : public CZAniLink {
public:
    // An animation whose only behaviour is its class number, used to follow which animations a
    // pool clone carries and in what order.
    explicit ClassAnimation(int cls) : m_class(cls) {}
    int32_t GetAnimationClass() const override { return m_class; }
    // Clone keeps the class, so a copied animation can be told apart from a timer turned inert,
    // which reports class 0 further down.
    CZAniLink* Clone() const override { return new ClassAnimation(m_class); }

private:
    int m_class;
};

} // namespace

// The add code decides the lists: the test expects the static, pool and unknown code 7 adds all in
// the static list in call order, only the dynamic add in the dynamic list, and only the pool add
// counted by PoolCount.
TEST_F(SceneTest, AddPutsObjectsInTheirLists)
{
    MakeObject("s", ADD_STATIC);
    MakeObject("d", ADD_DYNAMIC);
    MakeObject("p", ADD_POOL);
    MakeObject("x", 7);
    // A null object is ignored; if it were listed, the counts below would be off by one.
    scene.Add(nullptr, ADD_DYNAMIC);
    EXPECT_EQ(Names(scene.static_objects), (std::vector<std::string>{"s", "p", "x"}));
    EXPECT_EQ(Names(scene.dynamic_objects), (std::vector<std::string>{"d"}));
    EXPECT_EQ(scene.PoolCount(), 1);
    // IsValidDynamicObject answers 1 only for a member of the dynamic list, so the static "s"
    // gives 0.
    EXPECT_EQ(scene.IsValidDynamicObject(scene.FindObjectByName("d")), 1);
    EXPECT_EQ(scene.IsValidDynamicObject(scene.FindObjectByName("s")), 0);
}

// Interface objects are kept ordered by z, and equal z keeps insertion order: a5 was added before
// c5 and d3 before f3, so both pairs stay in that order.
TEST_F(SceneTest, InterfaceListIsSortedByZWithStableTies)
{
    const struct {
        const char* name;
        float z;
    } cases[] = {{"a5", 5}, {"b1", 1}, {"c5", 5}, {"d3", 3}, {"e-2", -2}, {"f3", 3}};
    for (const auto& c : cases)
        MakeObject(c.name, ADD_INTERFACE, c.z);
    EXPECT_EQ(Names(scene.interface_objects), (std::vector<std::string>{"e-2", "b1", "d3", "f3", "a5", "c5"}));
    // Objects without bones sort as z 0.
    auto* bare = new CZGameObject;
    bare->SetName("bare");
    scene.Add(bare, ADD_INTERFACE);
    EXPECT_EQ(scene.interface_objects[1]->name, std::string("bare"));
}

TEST_F(SceneTest, FindByNameSearchesStaticThenDynamicThenInterface)
{
    CZGameObject* ui = MakeObject("twin", ADD_INTERFACE);
    CZGameObject* dyn = MakeObject("twin", ADD_DYNAMIC);
    // Although the interface twin was added first, the dynamic one wins, because the dynamic list
    // is searched before the interface list.
    EXPECT_EQ(scene.FindObjectByName("twin"), dyn);
    // Added last, the static twin still wins from now on.
    CZGameObject* st = MakeObject("twin", ADD_STATIC);
    // Ask several times so that both the walk and the index answer.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.FindObjectByName("twin"), st);
    EXPECT_EQ(scene.FindObjectByName("Twin"), nullptr); // case matters
    EXPECT_EQ(scene.FindObjectByName(""), nullptr);
    // After each removal the next list's twin answers, so neither the walk nor the index may keep
    // handing out a destroyed object.
    scene.DestroySceneObject(st);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.FindObjectByName("twin"), dyn);
    scene.DestroySceneObject(dyn);
    EXPECT_EQ(scene.FindObjectByName("twin"), ui);
    // A part of an object is found through its chain, before later objects.
    CZGameObject* holder = MakeObject("holder", ADD_STATIC);
    auto* part = new CZGameObject;
    part->SetName("twin");
    holder->Attach(part);
    // The part sits in the chain of a static object, so it is reached while the static list is
    // walked, ahead of the interface twin.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.FindObjectByName("twin"), part);
    EXPECT_EQ(CZScene::FindSubObjectByName(holder, "twin"), part);
    EXPECT_EQ(CZScene::FindSubObjectByName(holder, "none"), nullptr);
    // Renaming is seen at once.
    part->SetName("other");
    EXPECT_EQ(scene.FindObjectByName("twin"), ui);
    EXPECT_EQ(scene.FindObjectByName("other"), part);
    EXPECT_EQ(scene.FindObjectById(part->object_id), part);
    // An id that was never handed out gives null.
    EXPECT_EQ(scene.FindObjectById(12345), nullptr);
}

TEST_F(SceneTest, IsSceneObjectRules)
{
    CZGameObject* st = MakeObject("st", ADD_STATIC);
    CZGameObject* dyn = MakeObject("dyn", ADD_DYNAMIC);
    auto* stPart = new CZGameObject;
    auto* dynPart = new CZGameObject;
    auto* bare = new CZLink;
    st->Attach(stPart);
    dyn->Attach(dynPart);
    dyn->Attach(bare);
    // Code -1 puts the object in no list, which is why the test deletes it by hand at the end.
    CZGameObject* loose = MakeObject("loose", -1);
    for (int round = 0; round < 3; ++round) { // walk, then index
        EXPECT_TRUE(scene.IsSceneObject(st));
        EXPECT_TRUE(scene.IsSceneObject(dyn));
        EXPECT_TRUE(scene.IsSceneObject(dynPart));
        EXPECT_FALSE(scene.IsSceneObject(stPart)); // parts of static objects are not
        EXPECT_FALSE(scene.IsSceneObject(bare));   // only class-0 links count
        EXPECT_FALSE(scene.IsSceneObject(loose));
        EXPECT_FALSE(scene.IsSceneObject(nullptr));
    }
    // Once detached the part no longer counts, and the test owns it and deletes it.
    dynPart->LinkDetach();
    EXPECT_FALSE(scene.IsSceneObject(dynPart));
    delete dynPart;
    delete loose;
}

// Bit 1 of the mask is the dynamic list, bit 2 the static list and bit 4 the interface list: mask
// 1 leaves static and interface, mask 2 leaves dynamic and interface, mask 4 leaves static and
// dynamic.
TEST_F(SceneTest, DeleteByClassMask)
{
    const struct {
        int mask;
        int staticLeft, dynamicLeft, interfaceLeft;
    } cases[] = {
        {1, 1, 0, 1}, {2, 0, 1, 1}, {4, 1, 1, 0}, {255, 0, 0, 0}, {65535, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Each case starts from an empty scene and no recorded messages, so counts from an earlier
        // mask cannot leak into the next.
        scene.DeleteAllObjects();
        Deliveries().clear();
        MakeObject("s", ADD_STATIC);
        MakeObject("d", ADD_DYNAMIC);
        CZGameObject* cursor = MakeObject("cursor", ADD_INTERFACE);
        scene.SetCursorObject(cursor);
        scene.Delete(c.mask);
        // The cursor reference is cleared exactly when the interface bit is set, since the cursor
        // lives in the interface list.
        EXPECT_EQ(scene.CursorObject() == nullptr, (c.mask & 4) != 0);
        // EM_DESTROY reaches an object only after a frame, once for each object the mask covered,
        // hence one minus what was left.
        Frame();
        EXPECT_EQ(CountDelivered("s", EM_DESTROY), 1 - c.staticLeft);
        EXPECT_EQ(CountDelivered("d", EM_DESTROY), 1 - c.dynamicLeft);
        EXPECT_EQ(CountDelivered("cursor", EM_DESTROY), 1 - c.interfaceLeft);
        // When the low byte is all ones, as with 255 and 65535, every list must be empty.
        if ((c.mask & 0xFF) == 0xFF) {
            EXPECT_EQ(scene.static_objects.Count() + scene.dynamic_objects.Count() +
                          scene.interface_objects.Count(),
                      0);
        } else {
            EXPECT_EQ(scene.static_objects.Count(), c.staticLeft);
            EXPECT_EQ(scene.dynamic_objects.Count(), c.dynamicLeft);
            EXPECT_EQ(scene.interface_objects.Count(), c.interfaceLeft);
        }
        // No mask may leave g_InitialLoad set.
        EXPECT_EQ(g_InitialLoad, 0);
    }
}

TEST_F(SceneTest, SkyTexturesAreReleasedOnlyByExactly255)
{
    int releases = 0;
    ScenePorts().releaseSkyTextures = [&] { ++releases; };
    // 65535 has the low byte 255 too but releases nothing: only the value 255 itself does.
    scene.Delete(65535);
    EXPECT_EQ(releases, 0);
    scene.Delete(255);
    EXPECT_EQ(releases, 1);
    // A frame lets the requested deletions finish.
    Frame();
}

TEST_F(SceneTest, DeleteShowsTheBlackQuadFromThePool)
{
    // The quad is made outside every list and handed to the pool only.
    CZGameObject* quad = MakeObject("black_quad", -1, 0.0f, false);
    scene.AddPoolObject(quad);
    MakeObject("d");
    // Deleting the dynamic list shows a copy of the pool's black_quad in the interface list; the
    // template stays in the pool, so the shown object is a different pointer.
    scene.Delete(1);
    ASSERT_EQ(scene.interface_objects.Count(), 1);
    EXPECT_STREQ(scene.interface_objects[0]->name, "black_quad");
    EXPECT_NE(scene.interface_objects[0], quad);
    Frame();
    EXPECT_EQ(scene.interface_objects.Count(), 1); // mask 1 leaves the interface
}

TEST_F(SceneTest, FullUnloadFreesResourcesAndReports)
{
    // Counts FreeUnused and Clear calls and reports two entries, rock with 2 uses and one with 0
    // uses that must not appear in the log.
    class Store : public CZSceneResourceStore {
    public:
        void FreeUnused() override { ++frees; }
        void ForEachUsed(const std::function<void(const char*, int)>& visit) override
        {
            visit("rock", 2);
            visit("unused", 0);
        }
        void Clear() override { ++clears; }
        int frees = 0, clears = 0;
    } meshes, textures;
    ScenePorts().SetStore(STORE_MESHES, &meshes);
    ScenePorts().SetStore(STORE_TEXTURES, &textures);
    int kept = -1;
    ScenePorts().truncateFileSources = [&](int n) { kept = n; };
    // Log echo is on only around the unload, so the captured text holds just its report.
    testing::internal::CaptureStderr();
    SetLogEcho(true);
    scene.UnloadScene(255);
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(meshes.frees, 1);
    EXPECT_EQ(meshes.clears, 0);
    // A full unload keeps the first 4 file sources.
    EXPECT_EQ(kept, 4);
    // Only entries with non-zero use are listed, each as name and usage, followed by the count of
    // those left.
    EXPECT_NE(log.find("Can`t free meats:\nrock, usage - 2\nUsed meats left 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Can`t free materials:\nUsed materials left 0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused"), std::string::npos);
    EXPECT_EQ(sound.deleteAll, 2);
    // A non-zero high byte also empties the stores.
    scene.UnloadScene(0x1FF);
    EXPECT_EQ(meshes.clears, 1);
    EXPECT_EQ(textures.clears, 1);
}

TEST_F(SceneTest, UnloadKeepsACameraThatIsStillListed)
{
    CZGameObject* cam = MakeObject("camera", ADD_DYNAMIC);
    scene.SetCamObject(cam);
    scene.UnloadScene(1); // no full unload: the camera stays
    EXPECT_EQ(scene.CamObject(), cam);
    // Taken out of the list without being deleted, the camera no longer belongs to the scene, so
    // the next unload drops the reference and the test must free the object.
    scene.dynamic_objects.Remove(cam);
    scene.UnloadScene(1);
    EXPECT_EQ(scene.CamObject(), nullptr);
    delete cam;
}

TEST_F(SceneTest, DeletingCameraCursorHoverOrTemplateClearsReferences)
{
    CZGameObject* cam = MakeObject("camera");
    CZGameObject* cursor = MakeObject("cursor", ADD_INTERFACE);
    CZGameObject* hover = MakeObject("hover", ADD_INTERFACE);
    CZGameObject* tmpl = MakeObject("wolf", ADD_POOL);
    scene.SetCamObject(cam);
    scene.SetCursorObject(cursor);
    scene.SetHoverObject(hover);
    // hover_active must be reset together with the hover reference.
    scene.hover_active = 1;
    // Deleted by every route: a message, LINK.Delete, the destructor of a
    // parent, DestroySceneObject.
    scene.DeleteObject(cam);
    cursor->LinkDelete();
    CZGameObject* holder = MakeObject("holder");
    // The hover object is moved under holder so that it dies with its parent rather than on its
    // own.
    scene.interface_objects.Remove(hover);
    holder->Attach(hover);
    scene.DestroySceneObject(holder);
    // Destroying a template also takes it out of the pool, so no clone of wolf can be made
    // afterwards.
    scene.DestroySceneObject(tmpl);
    // A frame carries out the deletions that were only requested.
    Frame();
    EXPECT_EQ(scene.CamObject(), nullptr);
    EXPECT_EQ(scene.CursorObject(), nullptr);
    EXPECT_EQ(scene.HoverObject(), nullptr);
    EXPECT_EQ(scene.hover_active, 0);
    EXPECT_EQ(scene.PoolCount(), 0);
    EXPECT_EQ(scene.CloneObject("wolf"), nullptr);
    EXPECT_EQ(scene.static_objects.Count() + scene.dynamic_objects.Count() + scene.interface_objects.Count(), 0);
}

TEST_F(SceneTest, PoolUnloadMode8DestroysTemplates)
{
    MakeObject("wolf", ADD_POOL);
    auto* fileTemplate = MakeObject("bear", -1);
    scene.AddPoolObject(fileTemplate);
    MakeObject("keep", ADD_DYNAMIC);
    // Mode 8 destroys every pool template, including the one added to the pool only; the static
    // list empties because the ADD_POOL template was listed there as well, while the dynamic
    // object stays.
    scene.UnloadScene(8);
    EXPECT_EQ(scene.PoolCount(), 0);
    EXPECT_EQ(scene.static_objects.Count(), 0);
    EXPECT_EQ(scene.dynamic_objects.Count(), 1);
    EXPECT_EQ(scene.CloneObject("wolf"), nullptr);
}

TEST_F(SceneTest, CloneObjectListsByCode)
{
    CZGameObject* wolf = MakeObject("wolf", ADD_POOL);
    wolf->class_id = 223;
    wolf->group = scene.GroupIndex("pack");
    const struct {
        int code;
        int dynamicCount, interfaceCount;
    } cases[] = {{1, 1, 0}, {2, 0, 1}, {100, 0, 1}, {0, 0, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int d0 = scene.dynamic_objects.Count(), i0 = scene.interface_objects.Count();
        CZGameObject* clone = scene.CloneObject("wolf", c.code);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, wolf);
        // A clone gets its own id but keeps the template's class and group.
        EXPECT_NE(clone->object_id, wolf->object_id);
        EXPECT_EQ(clone->class_id, 223);
        EXPECT_EQ(clone->group, wolf->group);
        EXPECT_EQ(scene.dynamic_objects.Count() - d0, c.dynamicCount);
        EXPECT_EQ(scene.interface_objects.Count() - i0, c.interfaceCount);
        // An unlisted clone is owned by no list, so the test deletes it.
        if (c.dynamicCount + c.interfaceCount == 0)
            delete clone;
    }
    EXPECT_EQ(scene.CloneObject("nothing"), nullptr);
}

TEST_F(SceneTest, PoolCloneKeepsPartsAndAnimations)
{
    CZGameObject* tmpl = MakeObject("wolf", ADD_POOL);
    tmpl->SetBoneCount(3);
    tmpl->bones[2].radius = 4.0f;
    auto* body = new CZGameObject;
    body->SetName("body");
    auto* leg = new CZGameObject;
    leg->SetName("leg");
    // The leg hangs on bone 2 of the template; the copy must keep that bone number.
    leg->owner_bone_id = 2;
    tmpl->Attach(body);
    body->Attach(leg); // two levels deep in the template
    tmpl->AttachAnimation(new ClassAnimation(3));
    tmpl->AttachAnimation(new ClassAnimation(2));
    leg->AttachAnimation(new ClassAnimation(5));
    tmpl->CreateTimer(100, -1); // timers clone as inert animations

    CZGameObject* clone = scene.CloneObject("wolf", ADD_DYNAMIC);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->bone_count, 3);
    EXPECT_EQ(clone->bones[2].radius, 4.0f);
    std::vector<std::string> chain;
    // The copy's parts form one flat chain under the clone, in the template's depth-first order:
    // body, then leg.
    for (CZLink* l = clone->next; l; l = l->next) {
        chain.push_back(l->AsPosition()->name);
        EXPECT_EQ(l->parent, clone); // one level deep in the copy
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"body", "leg"}));
    EXPECT_EQ(clone->next->next->owner_bone_id, 2);
    std::vector<int> classes;
    for (CZAniLink* a = clone->animations; a; a = a->next) {
        classes.push_back(a->GetAnimationClass());
        EXPECT_EQ(a->owner, clone);
    }
    // The two class animations keep their order, and the timer becomes a third animation of class
    // 0 that is not a CZTimer.
    EXPECT_EQ(classes, (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(dynamic_cast<CZTimer*>(clone->animations->next->next), nullptr);
    ASSERT_NE(clone->next->next->animations, nullptr);
    EXPECT_EQ(clone->next->next->animations->GetAnimationClass(), 5);
    // The clone's controller is a copy bound to the clone and it is announced.
    ASSERT_NE(clone->controller, nullptr);
    EXPECT_NE(clone->controller, tmpl->controller);
    EXPECT_EQ(clone->controller->owner, clone);
    Frame();
    EXPECT_EQ(CountDelivered("wolf", EM_CREATE), 1);
}

TEST_F(SceneTest, GroupTableIsBounded)
{
    EXPECT_EQ(scene.GroupIndex("a"), 0);
    EXPECT_EQ(scene.GroupIndex("b"), 1);
    // A name already seen returns its first index instead of taking a new slot.
    EXPECT_EQ(scene.GroupIndex("a"), 0);
    for (int i = 2; i < kSceneGroupCount; ++i)
        EXPECT_EQ(scene.GroupIndex(("g" + std::to_string(i)).c_str()), i);
    // Once all kSceneGroupCount slots are used, a new name gets -1 and group_count stays at the
    // limit.
    EXPECT_EQ(scene.GroupIndex("one too many"), -1);
    EXPECT_EQ(scene.group_count, kSceneGroupCount);
    EXPECT_EQ(scene.GroupIndex(nullptr), -1);
}

TEST_F(SceneTest, DynamicObjectsInSphere)
{
    // Places one dynamic object by its first bone's position and radius and sets its class and
    // superclass.
    auto place = [&](const char* name, vec3_t pos, float radius, int cls, int sup) {
        CZGameObject* o = MakeObject(name);
        o->bones[0].position = pos;
        o->bones[0].radius = radius;
        o->class_id = cls;
        o->superclass_id = sup;
        o->Update(1);
        return o;
    };
    CZGameObject* near1 = place("near1", vec3_t(1, 0, 0), 1.0f, 5, 2);
    place("far", vec3_t(10, 0, 0), 1.0f, 5, 2);
    place("otherclass", vec3_t(0, 0, 0), 1.0f, 6, 2);
    CZGameObject* near2 = place("near2", vec3_t(0, 2, 0), 0.5f, 5, 2);
    CZGameObject* out[4] = {};
    // With centre 0 and radius 2, near1 at distance 1 and near2 at distance 2 match class 5; far
    // at 10 is outside and otherclass has class 6; results come back in list order.
    EXPECT_EQ(scene.FindDynamicObjectsInSphere(vec3_t(0, 0, 0), 2.0f, out, 2, 5, 0, 4), 2);
    EXPECT_EQ(out[0], near1);
    EXPECT_EQ(out[1], near2);
    // The last argument caps the count: with 1 only near1 is written.
    EXPECT_EQ(scene.FindDynamicObjectsInSphere(vec3_t(0, 0, 0), 2.0f, out, 2, 5, 0, 1), 1);
    // The same sphere with 3 in place of 0 gives 4, as many objects as were placed.
    EXPECT_EQ(scene.FindDynamicObjectsInSphere(vec3_t(0, 0, 0), 2.0f, out, 2, 5, 3, 4), 4);
}

TEST_F(SceneTest, GameTimeStep)
{
    // Each step of frame time is capped at 50 ms before the speed scales it: 100 and 1000 ms give
    // 50, 40 ms at speed 2 gives 80 and not 50, speed 0 gives nothing, and 3000000000 ms, beyond
    // the int32 range, is capped as well.
    const struct {
        uint32_t frameMs;
        float speed;
        int32_t advance;
    } cases[] = {
        {100, 1.0f, 50}, {40, 1.0f, 40}, {1000, 1.0f, 50}, {0, 1.0f, 0}, {40, 0.0f, 0}, {40, 2.0f, 80},
        {3000000000u, 1.0f, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameMs);
        const int32_t before = g_GameTime;
        // The target is g_FrameTime plus the case's step, so each case measures one step from the
        // current frame time.
        const uint32_t t = g_FrameTime + c.frameMs;
        scene.AdvanceGameTime(t, c.speed);
        EXPECT_EQ(g_GameTime - before, c.advance);
        // g_FrameDelta records the same amount as the game time's advance.
        EXPECT_EQ(g_FrameDelta, c.advance);
    }
    g_GameTime = 0;
    // UpdateStamp is the game time, except that game time 0 gives 1.
    EXPECT_EQ(CZScene::UpdateStamp(), 1u);
    g_GameTime = 77;
    EXPECT_EQ(CZScene::UpdateStamp(), 77u);
}

TEST_F(SceneTest, FrameCountsAndDraws)
{
    g_FrameCounter = 0;
    Frame();
    Frame();
    EXPECT_EQ(g_FrameCounter, 2);
    EXPECT_EQ(render.frames, 2);
    // The renderer receives the game time as the stamp of the frame.
    EXPECT_EQ(render.lastStamp, uint32_t(g_GameTime));
}
