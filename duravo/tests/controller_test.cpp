// The controller factory, its registration table and the default controller.

#include "scene_fixture.h"

#include "duravo/default_controller.h"

#include <cstring>
#include <memory>
#include <string>

using namespace scene_test;

namespace {

// A native controller that remembers the name it was made for.
class NamedController : public CZController {
public:
    // Keeps the literal the maker was registered under, so MadeBy can tell which maker ran.
    explicit NamedController(std::string made) : madeFor(std::move(made)) {}
    std::string madeFor;
};

// Every native name that SetUp registers a maker for. Judging by the PrefixAndWholeNameRules
// cases, "_cam_", "_watch_camera", "_tps_player", "_gui", "_lifetime_" and "_respawn_" match as
// prefixes. "_tactics_camera", "_qel_animal" and "_tutorial" must match the whole script name.
const char* const kKnown[] = {
    "_watch_camera", "_cam_", "_tps_player", "_gui", "_tactics_camera", "_qel_animal", "_qel_human", "_qel_arrow",
    "_qel_magic_fx", "_qel_arena_interface", "_qel_global_map", "_tutorial", "_tooltips", "_lifetime_", "_respawn_",
};

// Before each test a maker is registered for each name in kKnown, and all of them are cleared
// afterwards. That way a test that replaces or removes a maker cannot affect later tests.
class ControllerTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The lambda captures the literal pointer by value. Each maker builds a NamedController
        // tagged with it and checks that the whole name it was given starts with that literal, so
        // a maker asked for a name it does not match fails the test.
        for (const char* name : kKnown)
            RegisterControllerMaker(name, [name](CZGameObject*, const char* whole) {
                auto* c = new NamedController(name);
                EXPECT_EQ(std::strncmp(whole, name, std::strlen(name)), 0);
                return c;
            });
    }
    void TearDown() override
    {
        // Registering a null maker leaves the name without a maker, as
        // UnregisteredNativeNameLeavesNoController shows. This runs for every name, so any maker a
        // test swapped in is dropped too.
        for (const char* name : kKnown)
            RegisterControllerMaker(name, nullptr);
        SceneTest::TearDown();
    }

    // The literal whose maker made the object's controller, "" for none,
    // "default" for the default controller.
    static std::string MadeBy(const CZGameObject& obj)
    {
        // The checks run in order: no controller, then the default controller, then a
        // NamedController. Anything else, such as a RecordingController, reports "other".
        if (!obj.controller)
            return "";
        if (dynamic_cast<CZDefaultController*>(obj.controller))
            return "default";
        if (auto* n = dynamic_cast<NamedController*>(obj.controller))
            return n->madeFor;
        return "other";
    }
};

} // namespace

// Each case pairs a script name with the literal MadeBy must report. An expected "" means
// CreateController still succeeded but attached nothing, and an empty script gets the default
// controller.
TEST_F(ControllerTest, PrefixAndWholeNameRules)
{
    const struct {
        const char* script;
        const char* made;
    } cases[] = {
        {"", "default"},
        {"_cam_hero", "_cam_"},
        {"_cam_", "_cam_"},
        {"_watch_camera", "_watch_camera"},
        {"_watch_camera2", "_watch_camera"},
        {"_tps_player_x", "_tps_player"},
        {"_guiButton", "_gui"},
        {"_gui", "_gui"},
        {"_lifetime_", "_lifetime_"},
        {"_lifetime_1500", "_lifetime_"},
        {"_respawn_wolf_3#a#b", "_respawn_"},
        {"_tactics_camera", "_tactics_camera"},
        {"_tactics_camera2", ""}, // whole names must match exactly
        {"_qel_animal", "_qel_animal"},
        {"_qel_animal_big", ""},
        {"_qel_human", "_qel_human"},
        {"_qel_arrow", "_qel_arrow"},
        {"_qel_magic_fx", "_qel_magic_fx"},
        {"_qel_arena_interface", "_qel_arena_interface"},
        {"_qel_global_map", "_qel_global_map"},
        {"_tutorial", "_tutorial"},
        {"_tutorials", ""},
        {"_tooltips", "_tooltips"},
        {"_unknown", ""},
        {"_", ""},
        {"_ca", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh object for each case, so a controller from one case cannot show up in the next.
        CZGameObject obj;
        // CreateController returns true in every case here, even for unknown or near-miss names;
        // the false returns appear in the script-name test.
        EXPECT_TRUE(CreateController(&obj, c.script, nullptr));
        EXPECT_EQ(MadeBy(obj), c.made);
        // Native and default controllers point back at their object and keep the script name,
        // unlike script controllers, whose owner stays null.
        if (obj.controller) {
            EXPECT_EQ(obj.controller->owner, &obj);
            EXPECT_STREQ(obj.controller->name, c.script);
        }
    }
}

TEST_F(ControllerTest, UnregisteredNativeNameLeavesNoController)
{
    // "_cam_" still matches "_cam_hero" as a prefix but has no maker now, so the call succeeds and
    // attaches nothing.
    RegisterControllerMaker("_cam_", nullptr);
    CZGameObject obj;
    EXPECT_TRUE(CreateController(&obj, "_cam_hero", nullptr));
    EXPECT_EQ(obj.controller, nullptr);
    // A maker that declines (the widget factory for an unknown widget).
    RegisterControllerMaker("_gui", [](CZGameObject*, const char*) -> CZController* { return nullptr; });
    // A maker that returns null is not a failure either: the result is true and the controller
    // stays null.
    EXPECT_TRUE(CreateController(&obj, "_guiNothing", nullptr));
    EXPECT_EQ(obj.controller, nullptr);
    // Registration returns false for a name outside the native table, so RegisterControllerMaker
    // cannot add new native names.
    EXPECT_FALSE(RegisterControllerMaker("_not_a_native", [](CZGameObject*, const char*) {
        return new CZController;
    }));
}

TEST_F(ControllerTest, MakerMayAdjustTheOwner)
{
    // The maker gets the owner and may change its fields; class_id set to 5 here is still 5 after
    // CreateController returns.
    RegisterControllerMaker("_respawn_", [](CZGameObject* owner, const char*) {
        owner->class_id = 5;
        return new NamedController("_respawn_");
    });
    CZGameObject obj;
    CreateController(&obj, "_respawn_wolf", nullptr);
    EXPECT_EQ(obj.class_id, 5);
}

TEST_F(ControllerTest, ScriptNamesGoToTheScriptMaker)
{
    CZGameObject obj;
    // stderr is captured with log echo on, so the failure message can be checked for the script
    // name.
    testing::internal::CaptureStderr();
    SetLogEcho(true);
    EXPECT_FALSE(CreateController(&obj, "door.scv", nullptr)); // no script maker yet
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("door.scv"), std::string::npos);
    EXPECT_EQ(obj.controller, nullptr);

    std::string asked;
    // The script maker receives the whole name. Returning null for "missing.scv" makes
    // CreateController return false.
    SetScriptControllerMaker([&](CZGameObject* owner, const char* name, const CZXmlNode*) -> CZController* {
        asked = name;
        if (std::strcmp(name, "missing.scv") == 0)
            return nullptr;
        return new RecordingController;
    });
    EXPECT_TRUE(CreateController(&obj, "door.scv", nullptr));
    EXPECT_EQ(asked, "door.scv");
    ASSERT_NE(obj.controller, nullptr);
    // The factory marks what the script maker returns as CONTROLLER_SCRIPT and names it. GetAI
    // gives null for this kind, whereas an AI-kind controller is returned (see
    // AiKindIsKeptByTheClone).
    EXPECT_EQ(obj.controller->kind, CONTROLLER_SCRIPT);
    EXPECT_EQ(obj.controller->owner, nullptr); // scripts see their object as `self`
    EXPECT_STREQ(obj.controller->name, "door.scv");
    EXPECT_EQ(obj.GetAI(), nullptr);
    // The failed call also drops the "door.scv" controller attached above, leaving the object with
    // none.
    EXPECT_FALSE(CreateController(&obj, "missing.scv", nullptr));
    EXPECT_EQ(obj.controller, nullptr);
}

TEST_F(ControllerTest, LongNamesAreCut)
{
    // A name of 5 + 100 = 105 characters; the stored controller name keeps 63 of them.
    const std::string longName = "_cam_" + std::string(100, 'x');
    CZGameObject obj;
    CreateController(&obj, longName.c_str(), nullptr);
    ASSERT_NE(obj.controller, nullptr);
    EXPECT_EQ(std::strlen(obj.controller->name), 63u);
}

TEST_F(ControllerTest, CreateGameObject)
{
    SetScriptControllerMaker([](CZGameObject*, const char*, const CZXmlNode*) { return new RecordingController; });
    // Zero bones and a script name: the object is named "door", is selectable, gets a script
    // controller and is not added to the scene.
    CZGameObject* door = CreateGameObject(0, "door.scv", vec3_t(1, 2, 3), vec3_t(4, 4, 4));
    EXPECT_STREQ(door->name, "door");
    EXPECT_EQ(door->bone_count, 0);
    EXPECT_EQ(door->selectable, 1);
    EXPECT_EQ(door->controller->kind, CONTROLLER_SCRIPT);
    EXPECT_FALSE(scene.IsSceneObject(door));
    // Three bones with position (1,2,3) and size (4,6,8). Bone 0 sits at the position with bbox
    // and center (2,3,4), half the size. It has no parent (-1), and bones 1 and 2 hang from bone
    // 0.
    CZGameObject* box = CreateGameObject(3, "", vec3_t(1, 2, 3), vec3_t(4, 6, 8));
    EXPECT_STREQ(box->name, "");
    EXPECT_NE(dynamic_cast<CZDefaultController*>(box->controller), nullptr);
    ASSERT_EQ(box->bone_count, 3);
    EXPECT_TRUE(Vec3Equal(box->bones[0].position, vec3_t(1, 2, 3)));
    EXPECT_TRUE(Vec3Equal(box->bones[0].bbox, vec3_t(2, 3, 4)));
    EXPECT_TRUE(Vec3Equal(box->bones[0].center, vec3_t(2, 3, 4)));
    EXPECT_EQ(box->bones[0].parent_bone, -1);
    EXPECT_EQ(box->bones[1].parent_bone, 0);
    EXPECT_EQ(box->bones[2].parent_bone, 0);
    // Both are announced; door is unlisted, so only a listed one is told.
    scene.Add(box, ADD_DYNAMIC);
    EXPECT_EQ(scene.QueuedCount(), 2);
    // door never joined the scene, so the test owns it and deletes it.
    delete door;
}

TEST_F(ControllerTest, CreateGameObjectWithTooManyBonesHasNone)
{
    // 100000 bones is refused, but an object is still made, with a bone count of 0 and a null bone
    // array.
    CZGameObject* huge = CreateGameObject(100000, "", vec3_t(1, 2, 3), vec3_t(4, 4, 4));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->bone_count, 0);
    EXPECT_EQ(huge->bones, nullptr);
    delete huge;
}

TEST_F(ControllerTest, CloneOfScriptControlledObjectBindsSelf)
{
    // Records what SetScriptSelf receives. Clone builds a fresh instance, so the clone's self can
    // only come from a new SetScriptSelf call.
    struct SelfController : public RecordingController {
        void SetScriptSelf(CZGameObject* obj) override { self = obj; }
        CZController* Clone() const override { return new SelfController; }
        CZGameObject* self = nullptr;
    };
    SetScriptControllerMaker([](CZGameObject*, const char*, const CZXmlNode*) { return new SelfController; });
    // The template is added to the pool so that CloneObject can copy it by name.
    CZGameObject* tmpl = MakeObject("guard", ADD_POOL, 0.0f, false);
    CreateController(tmpl, "guard.scv", nullptr);
    EXPECT_EQ(static_cast<SelfController*>(tmpl->controller)->self, tmpl);
    CZGameObject* clone = scene.CloneObject("guard");
    ASSERT_NE(clone, nullptr);
    auto* c = static_cast<SelfController*>(clone->controller);
    // The clone's controller is bound to the clone, not the template, and keeps the script kind,
    // the null owner and the name.
    EXPECT_EQ(c->self, clone);
    EXPECT_EQ(c->kind, CONTROLLER_SCRIPT);
    EXPECT_EQ(c->owner, nullptr);
    EXPECT_STREQ(c->name, "guard.scv");
    Frame();
    EXPECT_EQ(CountDelivered("", EM_CREATE), 1); // the owner is `self`, not owner
}

TEST_F(ControllerTest, AiKindIsKeptByTheClone)
{
    CZGameObject obj;
    // A controller marked as AI by hand; GetAI returns it only because of this kind.
    obj.controller = new RecordingController;
    obj.controller->kind = CONTROLLER_AI;
    EXPECT_EQ(obj.GetAI(), obj.controller);
    // Clone returns a CZLink that the unique_ptr owns. The copied controller keeps its kind and
    // its owner is re-pointed to the copy.
    std::unique_ptr<CZLink> copy(obj.Clone());
    CZGameObject* c = copy->AsGameObject();
    ASSERT_NE(c->controller, nullptr);
    EXPECT_EQ(c->controller->kind, CONTROLLER_AI);
    EXPECT_EQ(c->controller->owner, c);
    EXPECT_EQ(c->GetAI(), c->controller);
    // Without a controller there is no EM_CREATE for the copy.
    CZGameObject plain;
    // A snapshot of the queue, so any message queued by cloning a plain object would show up as a
    // difference.
    const int32_t queued = scene.QueuedCount();
    std::unique_ptr<CZLink> copy2(plain.Clone());
    EXPECT_EQ(copy2->AsGameObject()->controller, nullptr);
    EXPECT_EQ(scene.QueuedCount(), queued);
}

namespace {

class PhysicsLike : public CZAniLink {
public:
    int32_t GetAnimationClass() const override { return 3; }
};

// Records every spawn request and returns null, so the default controller's reactions can be
// checked without creating objects.
class EffectsFake : public CZSceneEffectsPort {
public:
    struct Spawn {
        CZGameObject* owner;
        vec3_t pos;
        std::string pool;
        int bone, triangle, mark;
    };
    CZGameObject* SpawnObjectAtBone(CZGameObject* owner, const vec3_t& pos, const char* poolName, int bone,
                                    int triangle, int markKind) override
    {
        spawns.push_back({owner, pos, poolName, bone, triangle, markKind});
        return nullptr;
    }
    std::vector<Spawn> spawns;
};

// Ints 0–2 carry a, ints 3–5 carry b and int 6 the triangle, copied byte for byte. The tests read
// the impulse direction as b - a and the spawn position as b.
message HitMessage(int32_t code, int32_t rparam, vec3_t a, vec3_t b, int32_t triangle)
{
    message m = MakeMessage(kNullHandle, code, 0, rparam);
    std::memcpy(&m.i[0], &a, sizeof a);
    std::memcpy(&m.i[3], &b, sizeof b);
    m.i[6] = triangle;
    return m;
}

} // namespace

TEST_F(ControllerTest, DefaultControllerReactions)
{
    EffectsFake effects;
    ScenePorts().SetEffects(&effects);
    CZGameObject* prop = MakeObject("prop", ADD_DYNAMIC, 0.0f, false);
    CreateController(prop, "", nullptr);
    auto* first = new PhysicsLike;
    auto* second = new PhysicsLike;
    prop->AttachAnimation(first);
    prop->AttachAnimation(new CZAniLink);
    prop->AttachAnimation(second);
    auto* dc = static_cast<CZDefaultController*>(prop->controller);

    message create = MakeMessage(prop->Handle(), EM_CREATE);
    // EM_CREATE makes the controller choose its physics animation from those attached.
    dc->HandleMessage(&create);
    EXPECT_EQ(dc->PhysicsAnimation(), second); // the last one

    const vec3_t a(1, 1, 1), b(4, 5, 6);
    // Damage 100 or -5 gives three impulses and 101 gives none. Notify 137 or 144 spawns one
    // fountain and 138 nothing; collision and animation codes do neither.
    const struct {
        int32_t code, rparam;
        size_t impulses, spawns;
    } cases[] = {
        {EM_DAMAGE, 100, 3, 0}, {EM_DAMAGE, 101, 0, 0}, {EM_DAMAGE, -5, 3, 0}, {EM_NOTIFY, 137, 0, 1},
        {EM_NOTIFY, 144, 0, 1}, {EM_NOTIFY, 138, 0, 0}, {EM_COLLISION, 0, 0, 0}, {EN_ANIMATION, 137, 0, 0},
    };
    for (const auto& c : cases) {
        // One trace value per case, e.g. EM_NOTIFY * 1000 + 137.
        SCOPED_TRACE(c.code * 1000 + c.rparam);
        physics.impulses.clear();
        effects.spawns.clear();
        message m = HitMessage(c.code, c.rparam, a, b, -1);
        dc->HandleMessage(&m);
        ASSERT_EQ(physics.impulses.size(), c.impulses);
        for (const auto& imp : physics.impulses) {
            EXPECT_EQ(imp.animation, second);
            // b - a = (4-1, 5-1, 6-1) = (3, 4, 5).
            EXPECT_TRUE(Vec3Equal(imp.direction, vec3_t(3, 4, 5)));
            EXPECT_EQ(imp.point, 0);
            EXPECT_EQ(imp.force, 1.0f);
            EXPECT_TRUE(imp.upOnly);
        }
        ASSERT_EQ(effects.spawns.size(), c.spawns);
        if (c.spawns) {
            const auto& s = effects.spawns[0];
            EXPECT_EQ(s.owner, prop);
            EXPECT_TRUE(Vec3Equal(s.pos, b));
            // rparam 137 spawns the blood fountain with mark 4, and 144 the green one with mark
            // 17.
            EXPECT_EQ(s.pool, c.rparam == 137 ? "gibs_blood_fountain" : "gibs_green_fountain");
            EXPECT_EQ(s.bone, 0);
            EXPECT_EQ(s.triangle, -1);
            EXPECT_EQ(s.mark, c.rparam == 137 ? 4 : 17);
        }
    }
    // The physics animation deleted by a script: no stale pointer is used.
    second->Delete();
    physics.impulses.clear();
    // Damage 10 with triangle 2 after the animation was deleted.
    message m = HitMessage(EM_DAMAGE, 10, a, b, 2);
    dc->HandleMessage(&m);
    EXPECT_TRUE(physics.impulses.empty());
    // The clone of a default controller starts without a physics animation.
    std::unique_ptr<CZController> copy(dc->Clone());
    EXPECT_EQ(static_cast<CZDefaultController*>(copy.get())->PhysicsAnimation(), nullptr);
}

TEST_F(ControllerTest, ObjectWithoutPhysicsIgnoresDamage)
{
    // No class-3 animation is attached, so even a posted EM_CREATE and EM_DAMAGE, delivered by
    // Frame, produce no impulse.
    CZGameObject* prop = MakeObject("prop", ADD_DYNAMIC, 0.0f, false);
    CreateController(prop, "", nullptr);
    scene.PostMessage(prop->Handle(), EM_CREATE);
    Frame();
    scene.PostMessage(prop->Handle(), EM_DAMAGE, 0, 50);
    Frame();
    EXPECT_TRUE(physics.impulses.empty());
}
