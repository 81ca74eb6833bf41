// The lifetime and spawner controllers and the tactics camera on the scene's
// game clock.

#include "scene_fixture.h"

#include "core/keys.h"
#include "core/serial_stream.h"
#include "duravo/cam_controller.h"
#include "duravo/lifetime_controller.h"
#include "duravo/native_controllers.h"
#include "duravo/ray_query.h"
#include "duravo/respawn_controller.h"
#include "duravo/script_bindings.h"
#include "duravo/tactics_camera.h"
#include "duravo/timer.h"
#include "duravo/watch_camera.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using namespace scene_test;

namespace {

// Compares each component with EXPECT_FLOAT_EQ, so values must agree to within a few ulps; `what`
// tags the failure message so a table row or a step can be told apart.
void ExpectVec(const vec3_t& a, const vec3_t& b, const char* what = "")
{
    EXPECT_FLOAT_EQ(a.x, b.x) << what;
    EXPECT_FLOAT_EQ(a.y, b.y) << what;
    EXPECT_FLOAT_EQ(a.z, b.z) << what;
}

// Fixture for native-controller tests on top of SceneTest: it registers the native controllers and
// swaps the controller services for fakes driven by the fields at the bottom, putting the saved
// services back on tear-down.
class NativeControllerTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        RegisterNativeControllers();
        // Saved before any lambda is installed so TearDown restores exactly what the scene fixture
        // had; the lambdas capture `this` and must not outlive the fixture.
        saved = ControllerServices();
        // Each call reads the field live, so a test can change activeState or the cursor between
        // frames and the next controller update sees the new value.
        ControllerServices().activeState = [this] { return activeState; };
        ControllerServices().cursorPosition = [this](int32_t& x, int32_t& y) {
            x = cursorX;
            y = cursorY;
            return true;
        };
        // An 800 x 600 screen with the cursor at its centre (400, 300) keeps the cursor off every
        // edge, so no edge scrolling happens until a test moves it to 0 or 799 (or 599 in y).
        ControllerServices().screenSize = [](int32_t& w, int32_t& h) {
            w = 800;
            h = 600;
        };
        // No walkable area by default; only the box-and-area test installs one.
        ControllerServices().walkableArea = nullptr;
        // Keys, mouse deltas and the tactics-camera flags are globals, so they are zeroed here
        // (and keys again in TearDown) to keep one test's input from leaking into the next.
        std::fill(std::begin(keys), std::end(keys), uint8_t(0));
        mousex = mousey = 0;
        g_TacticsCameraScrolled = 0;
        g_TacticsCameraMoved = 0;
    }
    void TearDown() override
    {
        std::fill(std::begin(keys), std::end(keys), uint8_t(0));
        ControllerServices() = saved;
        SceneTest::TearDown();
    }

    // A listed object with a native controller from its script name and
    // `bones` bones, sent EM_CREATE.
    CZGameObject* MakeNative(const char* name, const char* script, int bones = 1, int addAs = ADD_DYNAMIC)
    {
        auto* obj = new CZGameObject;
        obj->SetName(name);
        obj->SetBoneCount(bones);
        // Every bone after the first hangs from bone 0, which gives the two-bone camera objects a
        // bone 1 under the pivot.
        for (int i = 1; i < bones; ++i)
            obj->bones[i].parent_bone = 0;
        // CreateController picks the controller from the script name; with too few bones the
        // camera controllers leave obj->controller null, as the refusal tests check.
        CreateController(obj, script, nullptr);
        scene.Add(obj, addAs);
        // Only posted: EM_CREATE is handled in the next Frame(), so a caller can still adjust the
        // controller before then, as SpawnOne does with the spawn name.
        scene.PostMessage(obj->Handle(), EM_CREATE);
        return obj;
    }

    // A pool object with a recording controller and its bone-0 centre.
    CZGameObject* MakePool(const char* name, const vec3_t& center = vec3_t(0.0f, 0.0f, 0.0f))
    {
        CZGameObject* obj = MakeObject(name, -1);
        obj->bones[0].center = center;
        // Pool objects are the templates the spawner copies; the centre set above shows up in
        // where the spawner tests expect the copy to stand.
        scene.AddPoolObject(obj);
        return obj;
    }

    // Counts dynamic objects whose name equals `name` exactly; spawned copies keep the pool
    // object's name, so this counts live copies, each duplicate adding one.
    int Live(const char* name)
    {
        int n = 0;
        for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i)
            if (std::string(scene.dynamic_objects[i]->name) == name)
                ++n;
        return n;
    }

    // Frames until the predicate holds (at most `limit`); the game time then.
    template <class F> int32_t RunUntil(F done, int limit = 500)
    {
        // Stops when done() holds or after `limit` frames, returning the game time either way, so
        // callers re-check the condition with an EXPECT afterwards.
        for (int i = 0; i < limit && !done(); ++i)
            Frame();
        return g_GameTime;
    }

    // What the scene had before SetUp replaced the services; restored in TearDown.
    NativeControllerServices saved;
    // State 2 scrolls and uses the 400..3000 zoom limits, per the limits table further down.
    int32_t activeState = 2;
    int32_t cursorX = 400;
    int32_t cursorY = 300;
};

// Captures what the log writes while it lives.
class LogCapture {
public:
    // Turns log echo on so log lines reach stderr, then captures stderr; Take returns the captured
    // text and switches echo off again, and each test here calls Take once.
    LogCapture()
    {
        SetLogEcho(true);
        ::testing::internal::CaptureStderr();
    }
    std::string Take()
    {
        std::string s = ::testing::internal::GetCapturedStderr();
        SetLogEcho(false);
        return s;
    }
};

} // namespace

// ---- lifetime -------------------------------------------------------------------

TEST(NameNumber, ReadsTheLeadingDecimal)
{
    // Leading blanks are skipped and a sign is read, text with no digits gives 0, trailing text is
    // ignored, and values beyond the int32 range saturate to INT32_MAX or INT32_MIN.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"1500", 1500},   {"2000_smoke", 2000}, {"abc", 0},           {"", 0},
                 {"  -15x", -15},  {"+7", 7},            {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseNameNumber(c.text), c.value) << c.text;
}

TEST_F(NativeControllerTest, LifetimeObjectLeavesAfterItsGameTime)
{
    // The number after `_lifetime_` is the lifetime in ms of game time; the trailing `_smoke` does
    // not change it.
    CZGameObject* obj = MakeNative("smoke", "_lifetime_1500_smoke");
    auto* c = dynamic_cast<CZLifetimeController*>(obj->controller);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lifetime, 1500);
    const handle_t h = obj->Handle();
    Frame(); // EM_CREATE starts the timer at this frame's game time
    const int32_t created = g_GameTime;
    // The object must still resolve on every frame until 1500 ms have passed since its creation
    // frame.
    while (g_GameTime < created + 1500) {
        ASSERT_NE(ResolveGameObject(h), nullptr) << g_GameTime;
        Frame();
    }
    // Fired now; EM_TIME and then EM_DESTROY each wait one frame.
    const int32_t gone = RunUntil([&] { return ResolveGameObject(h) == nullptr; });
    EXPECT_EQ(ResolveGameObject(h), nullptr);
    // Three frames of slack, 3 x 40 = 120 ms: one for the timer to fire, one for EM_TIME and one
    // for EM_DESTROY, so created at T it must be gone by T + 1620.
    EXPECT_LE(gone, created + 1500 + 3 * 40);
}

TEST_F(NativeControllerTest, LifetimeZeroOrWithoutDigitsEndsWithinTwoFrames)
{
    // A lifetime of 0 and a name without digits both parse to 0, so the timer is due at once and
    // the object is gone after the fourth frame.
    for (const char* name : {"_lifetime_0", "_lifetime_abc"}) {
        CZGameObject* obj = MakeNative("flash", name);
        const handle_t h = obj->Handle();
        Frame(); // EM_CREATE
        Frame(); // timer fires
        Frame(); // EM_TIME: deletion posted
        Frame(); // EM_DESTROY
        EXPECT_EQ(ResolveGameObject(h), nullptr) << name;
    }
}

TEST_F(NativeControllerTest, LifetimeHeldByGameSpeedZeroAndEndedEarlyByAnyTimer)
{
    CZGameObject* obj = MakeNative("debris", "_lifetime_200");
    const handle_t h = obj->Handle();
    Frame();
    // Game speed 0 stops game time, so 30 frames pass without the 200 ms timer coming due.
    SetGameSpeed(0.0f);
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_NE(ResolveGameObject(h), nullptr);
    SetGameSpeed(1.0f);
    RunUntil([&] { return ResolveGameObject(h) == nullptr; });
    EXPECT_EQ(ResolveGameObject(h), nullptr);

    CZGameObject* other = MakeNative("debris2", "_lifetime_100000");
    const handle_t h2 = other->Handle();
    Frame();
    // Any timer on the object ends it: a 40 ms script timer removes an object whose own lifetime
    // is 100000 ms within five frames.
    other->CreateTimer(40, 1); // a script's own timer
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(ResolveGameObject(h2), nullptr);
}

TEST_F(NativeControllerTest, ClonedLifetimeKeepsItsTimeButNotTheTimer)
{
    CZGameObject* obj = MakeNative("spark", "_lifetime_700");
    Frame();
    // The copy is never added to the scene, so the test owns it and deletes it at the end.
    CZLink* copy = obj->Clone();
    auto* c = dynamic_cast<CZLifetimeController*>(static_cast<CZGameObject*>(copy)->controller);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lifetime, 700);
    int timers = 0;
    // Counts CZTimer animations on the copy; the timer EM_CREATE started on the original must not
    // come along, though the lifetime value does.
    for (CZAniLink* a = copy->animations; a; a = a->next)
        timers += dynamic_cast<CZTimer*>(a) != nullptr;
    EXPECT_EQ(timers, 0);
    delete copy;
}

// ---- spawner --------------------------------------------------------------------

TEST_F(NativeControllerTest, SpawnerNameGrammar)
{
    // After `_respawn_` comes the pool name, then optionally `_` and a count: no count means 1, a
    // count without digits means 0, and text from `#` on leaves the count as read.
    const struct {
        const char* script;
        const char* name;
        int32_t count;
    } cases[] = {{"_respawn_wolf_3", "wolf", 3},
                 {"_respawn_wolf", "wolf", 1},
                 {"_respawn_wolf_2#10#20", "wolf", 2},
                 {"_respawn_bear_x", "bear", 0},
                 {"_respawn_", "", 1}};
    for (const auto& c : cases) {
        // A stack owner is enough because the controller never enters a scene here;
        // MakeRespawnController also sets the owner's class_id to 5.
        CZGameObject owner;
        CZController* made = MakeRespawnController(&owner, c.script);
        auto* r = dynamic_cast<CZRespawnController*>(made);
        ASSERT_NE(r, nullptr) << c.script;
        EXPECT_STREQ(r->spawn_name, c.name) << c.script;
        EXPECT_EQ(r->spawn_count, c.count) << c.script;
        EXPECT_EQ(owner.class_id, 5);
        // Spawner controllers do not copy themselves: Clone returns null.
        EXPECT_EQ(r->Clone(), nullptr);
        delete made;
    }
}

TEST_F(NativeControllerTest, SpawnerKeepsOneCloneAliveUntilItsCountIsUsed)
{
    // The pool wolf's centre is 10 above its origin; the copy is expected at the spawner's x and y
    // with z at 0 - 10 = -10.
    MakePool("wolf", vec3_t(0.0f, 0.0f, 10.0f));
    MakeObject("hero");
    CZGameObject* sp = MakeNative("spawner", "_respawn_wolf_2");
    sp->bones[0].position = vec3_t(100.0f, 200.0f, 0.0f);
    const handle_t sh = sp->Handle();
    Frame(); // EM_CREATE: timer of 40..59 ms
    const int32_t created = g_GameTime;
    const int32_t first = RunUntil([&] { return Live("wolf") == 1; });
    EXPECT_EQ(Live("wolf"), 1);
    // Timer due within 59 ms, its EM_TIME dispatched a frame later.
    EXPECT_LE(first - created, 59 + 2 * 40);
    CZGameObject* wolf = scene.FindObjectByName("wolf");
    ASSERT_NE(wolf, nullptr);
    ExpectVec(wolf->bones[0].position, vec3_t(100.0f, 200.0f, -10.0f));

    // While it lives no second one comes.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(Live("wolf"), 1);

    // Gone: the next check brings back one more.
    scene.DestroySceneObject(wolf);
    // A count of 2 allows this one replacement, and the spawner must still exist after it.
    RunUntil([&] { return Live("wolf") == 1; });
    EXPECT_EQ(Live("wolf"), 1);
    ASSERT_NE(ResolveGameObject(sh), nullptr);

    // The count is used up: after the second has gone the spawner ends.
    scene.DestroySceneObject(scene.FindObjectByName("wolf"));
    // With both spawns used, the check after the second wolf is gone deletes the spawner itself
    // and spawns nothing.
    RunUntil([&] { return ResolveGameObject(sh) == nullptr; });
    EXPECT_EQ(ResolveGameObject(sh), nullptr);
    EXPECT_EQ(Live("wolf"), 0);
}

TEST_F(NativeControllerTest, SpawnerFarFromTheHeroChecksLessOften)
{
    MakePool("wolf");
    CZGameObject* hero = MakeObject("hero");
    // The hero stands 3000 from the spawner at the origin, so the delay is 3000 / 30 = 100 ms.
    hero->bones[0].position = vec3_t(3000.0f, 0.0f, 0.0f);
    CZGameObject* sp = MakeNative("spawner", "_respawn_wolf_5");
    Frame();
    RunUntil([&] { return Live("wolf") == 1; });
    // The check held its timer back by d / 30 = 100 ms of game time.
    ASSERT_NE(sp->animations, nullptr);
    const int32_t checkedAt = g_GameTime - 40; // dispatched the frame after it fired
    // The next timer's stamp must lie at least 100 ms after the check, less one 40 ms frame of
    // slack for when the check ran, and no later than 100 ms past now; int64 keeps the sums from
    // overflowing.
    EXPECT_GE(int64_t(sp->animations->stamp), int64_t(checkedAt) + 100 - 40);
    EXPECT_LE(int64_t(sp->animations->stamp), int64_t(g_GameTime) + 100);
}

TEST_F(NativeControllerTest, SpawnerSurvivesTheDeletionOfHeroCloneAndItself)
{
    MakePool("wolf");
    CZGameObject* hero = MakeObject("hero");
    CZGameObject* sp = MakeNative("spawner", "_respawn_wolf_3");
    Frame();
    RunUntil([&] { return Live("wolf") == 1; });
    // The hero goes: the spawner holds only its handle and keeps working.
    scene.DestroySceneObject(hero);
    scene.DestroySceneObject(scene.FindObjectByName("wolf"));
    RunUntil([&] { return Live("wolf") == 1; });
    EXPECT_EQ(Live("wolf"), 1);
    // The spawner itself goes with its timer: nothing fires afterwards.
    const handle_t sh = sp->Handle();
    // Destroying the spawner removes it at once together with its timer, so the wolf destroyed
    // next is never replaced.
    scene.DestroySceneObject(sp);
    EXPECT_EQ(ResolveGameObject(sh), nullptr);
    scene.DestroySceneObject(scene.FindObjectByName("wolf"));
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(Live("wolf"), 0);
}

TEST_F(NativeControllerTest, SpawnerWithZeroCountWaitsForActivation)
{
    MakePool("wolf");
    MakeObject("hero");
    // Capture starts before MakeNative so every line logged from EM_CREATE on is included.
    LogCapture log;
    CZGameObject* sp = MakeNative("sleeper", "_respawn_wolf_0");
    const handle_t sh = sp->Handle();
    // With a count of 0 ten frames bring no spawn: the spawner went inactive at creation.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Live("wolf"), 0);
    // RESPAWN_ENABLE grants one spawn, which comes at the next check.
    scene.PostMessage(sh, EM_NOTIFY, RESPAWN_ENABLE);
    RunUntil([&] { return Live("wolf") == 1; });
    EXPECT_EQ(Live("wolf"), 1);
    // Its one held-back spawn is used: the next check ends it.
    scene.DestroySceneObject(scene.FindObjectByName("wolf"));
    RunUntil([&] { return ResolveGameObject(sh) == nullptr; });
    EXPECT_EQ(ResolveGameObject(sh), nullptr);
    const std::string text = log.Take();
    EXPECT_NE(text.find("sleeper goes inactive"), std::string::npos) << text;
    EXPECT_NE(text.find("sleeper has no activators"), std::string::npos) << text;
    // The spawn line gives the spawner's position, here the default origin, to two decimals.
    EXPECT_NE(text.find("sleeper spawn wolf at 0.00,0.00,0.00"), std::string::npos) << text;
}

// A creature's AI controller that pool clones copy, and an animation that
// stands for a walking one (class 2) or any other, as creatures carry them.
class CopiedAI : public CZMonsterAIController {
public:
    // Copies only the AI record into a new controller, so a copy of a Creature starts with the
    // pool's record, which the spawner then rewrites.
    CZController* Clone() const override
    {
        auto* c = new CopiedAI;
        c->ai = ai;
        return c;
    }
};
// An animation whose class is fixed at construction and kept by Clone, so a creature's animation
// chain is copied with the same classes.
class ClassedAnimation : public CZAniLink {
public:
    explicit ClassedAnimation(int32_t cls) : cls_(cls) {}
    CZAniLink* Clone() const override { return new ClassedAnimation(cls_); }
    int32_t GetAnimationClass() const override { return cls_; }

private:
    int32_t cls_;
};

// What the spawner asked of the walking animations.
struct Turn {
    // The walking animation the request was made for.
    CZAniLink* walk;
    bool heading; // else a direction
    // Filled by walkForward requests; zero for heading requests.
    vec3_t forward;
    // Filled by walkHeading requests; 0 for direction requests.
    float degrees;
};

// Spawner tests that record, in call order, each walkForward and walkHeading request made while a
// copy is set up.
class SpawnerSetUpTest : public NativeControllerTest {
protected:
    void SetUp() override
    {
        NativeControllerTest::SetUp();
        ControllerServices().walkForward = [this](CZAniLink* w, const vec3_t& f) {
            turns.push_back({w, false, f, 0.0f});
        };
        ControllerServices().walkHeading = [this](CZAniLink* w, float d) { turns.push_back({w, true, {}, d}); };
    }
    // A pool creature: an AI whose record holds other values, and
    // animations of the given classes in order.
    CZGameObject* Creature(const char* name, bool ai, std::initializer_list<int32_t> classes)
    {
        // Drops the recording controller MakePool gave the object and puts in a CopiedAI or
        // nothing, so whether the copy has an AI follows `ai`.
        CZGameObject* o = MakePool(name, vec3_t(0.0f, 0.0f, 10.0f));
        delete o->controller;
        o->controller = nullptr;
        if (ai) {
            auto* c = new CopiedAI;
            // Values unlike the spawn place (radius 5, position and home at 1, 2, 3) show which
            // record fields the spawner rewrites.
            c->ai.walk_radius = 5.0f;
            c->ai.position = c->ai.home = vec3_t(1.0f, 2.0f, 3.0f);
            c->SetOwner(o);
            o->controller = c;
        }
        for (int32_t cls : classes)
            o->AttachAnimation(new ClassedAnimation(cls));
        return o;
    }
    // A spawner of one `name` at (100, 200, 0) turned `z` degrees, after its
    // first spawn; the clone.
    CZGameObject* SpawnOne(const char* name, float z = 0.0f)
    {
        // Made as `_respawn_x_1` and renamed before its EM_CREATE runs, so any pool name can be
        // spawned with a count of 1.
        CZGameObject* sp = MakeNative("spawner", "_respawn_x_1");
        sp->bones[0].position = vec3_t(100.0f, 200.0f, 0.0f);
        // Bone 0's z rotation is the spawner's heading; sitters are expected to receive exactly
        // this value.
        sp->SetBoneRotation(0, vec3_t(0.0f, 0.0f, z));
        auto* r = static_cast<CZRespawnController*>(sp->controller);
        // snprintf with the field's size truncates a too-long name and always terminates it.
        std::snprintf(r->spawn_name, sizeof r->spawn_name, "%s", name);
        RunUntil([&] { return Live(name) == 1; });
        return scene.FindObjectByName(name);
    }
    std::vector<Turn> turns;
};

TEST_F(SpawnerSetUpTest, TheCloneAIStartsWhereItStandsAndTheLastWalkTurnsToTheHero)
{
    // Classes 2, 0, 2, 0: the walking ones are the first and third, so the third is the last
    // walking animation.
    Creature("wolf", true, {2, 0, 2, 0});
    CZGameObject* hero = MakeObject("hero");
    hero->bones[0].position = vec3_t(400.0f, 600.0f, 0.0f);
    hero->bones[0].center = vec3_t(0.0f, 0.0f, 50.0f); // taken through the bone's matrix
    CZGameObject* wolf = SpawnOne("wolf");
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(wolf->GetAI(), nullptr);
    const MonsterAIRecord& r = *wolf->GetAI()->AiRecord();
    // The copy's AI is switched on, its position and home both become the spawn place instead of
    // 1, 2, 3, and walk_radius becomes 400 instead of 5.
    EXPECT_EQ(r.ai_switch, 1);
    ExpectVec(r.position, vec3_t(100.0f, 200.0f, -10.0f), "position");
    ExpectVec(r.home, vec3_t(100.0f, 200.0f, -10.0f), "home");
    EXPECT_FLOAT_EQ(r.walk_radius, 400.0f);
    // The third animation is the last walking one.
    CZAniLink* last = wolf->GetAniLink()->GetChild()->GetChild();
    // Only one request, for the last walking animation, and a direction rather than a heading.
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].walk, last);
    EXPECT_FALSE(turns[0].heading);
    // The hero's centre (0, 0, 50) on a bone at (400, 600, 0) gives the target (400, 600, 50);
    // less the spawner's (100, 200, 0) that is (300, 400, 50).
    ExpectVec(turns[0].forward, vec3_t(300.0f, 400.0f, 50.0f), "to the hero");
}

TEST_F(SpawnerSetUpTest, SittersKeepTheSpawnersHeadingAndOthersNeedAHeroAndAWalk)
{
    // Each row gives a pool name, whether a hero exists, whether the one animation is walking
    // (class 2) or not (class 1), and which request is expected.
    const struct {
        const char* name;
        bool hero, walk;
        int turns; // 0 none, 1 heading, 2 direction
    } cases[] = {
        {"grandmom_sit", true, true, 1},  {"sleeping_bomj", false, true, 1}, {"grandmom_sit", true, false, 0},
        {"wolf", false, true, 0},         {"wolf", true, false, 0},          {"grandmom", true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hero ? " with hero" : "") + (c.walk ? " walking" : ""));
        // The scene is emptied and a frame run between rows, so the previous row's pool, hero and
        // spawner are gone before the next Creature is made.
        scene.DeleteAllObjects();
        Frame();
        turns.clear();
        Creature(c.name, false, c.walk ? std::initializer_list<int32_t>{2} : std::initializer_list<int32_t>{1});
        if (c.hero)
            MakeObject("hero");
        CZGameObject* clone = SpawnOne(c.name, 35.0f);
        ASSERT_NE(clone, nullptr);
        // Creatures here have no AI, so the copy has none either.
        EXPECT_EQ(clone->GetAI(), nullptr);
        ASSERT_EQ(turns.size(), c.turns ? 1u : 0u);
        if (c.turns) {
            EXPECT_EQ(turns[0].walk, clone->GetAniLink());
            EXPECT_EQ(turns[0].heading, c.turns == 1);
        }
        if (c.turns == 1) {
            // A heading request carries the spawner's z rotation of 35 degrees.
            EXPECT_NEAR(turns[0].degrees, 35.0f, 1e-3f);
        }
    }
}

TEST_F(NativeControllerTest, SpawnerNotifications)
{
    MakePool("wolf");
    MakeObject("hero");
    CZGameObject* sp = MakeNative("spawner", "_respawn_wolf_5");
    const handle_t sh = sp->Handle();
    Frame();
    RunUntil([&] { return Live("wolf") == 1; });
    // 89 spawns at once, even while the last one lives.
    scene.PostMessage(sh, EM_NOTIFY, RESPAWN_SPAWN_NOW);
    Frame();
    // The spawn is immediate: one Frame() later two wolves live.
    EXPECT_EQ(Live("wolf"), 2);
    // 718 switches it off: gone clones are not replaced.
    LogCapture log;
    scene.PostMessage(sh, EM_NOTIFY, RESPAWN_DISABLE);
    Frame();
    EXPECT_NE(log.Take().find("Disable respawn spawner"), std::string::npos);
    // Destroys every wolf by name; with respawn off none comes back over ten frames.
    while (CZGameObject* w = scene.FindObjectByName("wolf"))
        scene.DestroySceneObject(w);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Live("wolf"), 0);
    // Enabling again brings one wolf at the next check.
    scene.PostMessage(sh, EM_NOTIFY, RESPAWN_ENABLE);
    RunUntil([&] { return Live("wolf") == 1; });
    EXPECT_EQ(Live("wolf"), 1);
}

TEST_F(NativeControllerTest, SpawnerWithoutPoolObjectEnds)
{
    MakeObject("hero");
    LogCapture log;
    CZGameObject* sp = MakeNative("spawner", "_respawn_dragon_2");
    const handle_t sh = sp->Handle();
    // At most 20 frames: without a pool object the spawner ends itself and logs the failure.
    RunUntil([&] { return ResolveGameObject(sh) == nullptr; }, 20);
    EXPECT_EQ(ResolveGameObject(sh), nullptr);
    EXPECT_NE(log.Take().find("spawner failed to spawn dragon!"), std::string::npos);
}

TEST_F(NativeControllerTest, SpawnerSerializesItsFourFields)
{
    CZRespawnController a;
    a.active = 0;
    a.spawned_id = 77;
    a.spawn_count = 4;
    a.spawn_request = 1;
    SerialStream out;
    a.Serialize(&out);
    // The four fields take 10 bytes in total.
    EXPECT_EQ(out.size, 10);
    CZRespawnController b;
    SerialStream in;
    // ToCData renders the stream as text; after its first 9 characters come 20 hex digits, the 10
    // bytes, which FromHex turns back into a stream.
    in.FromHex(out.ToCData().substr(9, 20));
    // With g_SerialStoring at 0 the same Serialize call reads instead of writing; it is set back
    // to 1 straight after so later code stores again.
    g_SerialStoring = 0;
    b.Serialize(&in);
    g_SerialStoring = 1;
    EXPECT_EQ(b.active, 0);
    EXPECT_EQ(b.spawned_id, 77u);
    EXPECT_EQ(b.spawn_count, 4);
    EXPECT_EQ(b.spawn_request, 1);
}

// ---- tactics camera -------------------------------------------------------------

TEST(TacticsCamera, LimitsAndScrollingByActiveState)
{
    // State 1 has the larger zoom range and the flatter tilt rule; states 0 and 3 to 7 do not
    // scroll; every state keeps a tilt floor of 20.
    const struct {
        int32_t state;
        bool scroll;
        float zoomMin, zoomMax, tiltBase, tiltDivisor;
    } cases[] = {
        {0, false, 400, 3000, 65, 80}, {1, true, 2000, 4500, 60, 100}, {2, true, 400, 3000, 65, 80},
        {3, false, 400, 3000, 65, 80}, {4, false, 400, 3000, 65, 80},  {5, false, 400, 3000, 65, 80},
        {6, false, 400, 3000, 65, 80}, {7, false, 400, 3000, 65, 80},  {8, true, 400, 3000, 65, 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TacticsScrollEnabled(c.state), c.scroll) << c.state;
        // Tilt is tiltBase - zoom / tiltDivisor, kept at or above tiltFloor, as the wheel test's
        // numbers show: 65 - 2900 / 80 = 28.75.
        const TacticsLimits l = TacticsCameraLimits(c.state);
        EXPECT_EQ(l.zoomMin, c.zoomMin) << c.state;
        EXPECT_EQ(l.zoomMax, c.zoomMax) << c.state;
        EXPECT_EQ(l.tiltBase, c.tiltBase) << c.state;
        EXPECT_EQ(l.tiltDivisor, c.tiltDivisor) << c.state;
        EXPECT_EQ(l.tiltFloor, 20.0f) << c.state;
    }
}

TEST(TacticsCamera, GroundFollowBlend)
{
    const struct {
        float pivot, ground, eye, expected;
    } cases[] = {
        {1000, 0, 2000, 850},    // high above: 0.85 p + 0.15 g
        {0, 1000, 2000, 150},    // eye above the ground: a plain blend even below it
        {0, 1000, 500, 1000},    // eye below the ground and the blend too: lifted to it
        {2000, 1000, 500, 1850}, // eye below but the blend above: kept
    };
    // Blend = 0.85 x pivot + 0.15 x ground, lifted to the ground only when both the eye and the
    // blend lie below it: 0.15 x 1000 = 150 with eye 500 gives 1000, while 0.85 x 2000 + 150 =
    // 1850 stays.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(TacticsGroundHeight(c.pivot, c.ground, c.eye), c.expected)
            << c.pivot << " " << c.ground << " " << c.eye;
}

TEST_F(NativeControllerTest, CameraControllerRefusesObjectWithoutItsBones)
{
    LogCapture log;
    // One bone is too few: the tactics camera needs bones 0 and 1, so no controller is made and
    // nothing becomes the scene camera.
    CZGameObject* obj = MakeNative("flat", "_tactics_camera", 1);
    EXPECT_EQ(obj->controller, nullptr);
    Frame();
    EXPECT_EQ(scene.CamObject(), nullptr);
    EXPECT_NE(log.Take().find("flat: camera controller _tactics_camera needs an object with bones 0 and 1, refused"),
              std::string::npos);
}

TEST_F(NativeControllerTest, TacticsCameraBecomesTheCameraAndLoopsOnceAFrame)
{
    // Seeded small so the check below shows that creating the tactics camera widens the script
    // camera box to 100000 on each axis.
    ScriptCameraBoxSize() = vec3_t(1.0f, 1.0f, 1.0f);
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    ASSERT_NE(dynamic_cast<CZTacticsCameraController*>(cam->controller), nullptr);
    ExpectVec(ScriptCameraBoxSize(), vec3_t(100000.0f, 100000.0f, 100000.0f));
    Frame();
    EXPECT_EQ(scene.CamObject(), cam);
    for (int i = 0; i < 5; ++i)
        Frame();
    int own = 0;
    // Counts queued EM_TIME messages carrying the loop id; exactly one after several frames means
    // each update queues a single loop message rather than piling them up.
    for (int32_t i = 0; i < scene.QueuedCount(); ++i)
        own += scene.QueuedAt(i).message_id == EM_TIME && scene.QueuedAt(i).rparam == kTacticsLoopId;
    EXPECT_EQ(own, 1);
    // The eye sits behind and above the pivot at the zoom distance.
    vec3_t eye;
    cam->GetBonePosition(1, eye);
    // At the starting zoom of 3000 the eye is 3000 above the pivot and 200 behind it in y.
    ExpectVec(eye, vec3_t(0.0f, -200.0f, 3000.0f));
    // Destroying the camera object also clears the scene camera.
    scene.DestroySceneObject(cam);
    EXPECT_EQ(scene.CamObject(), nullptr);
}

TEST_F(NativeControllerTest, TacticsCameraEdgeScrollingVelocityAndClamp)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    auto* c = dynamic_cast<CZTacticsCameraController*>(cam->controller);
    ASSERT_NE(c, nullptr);
    Frame();
    Frame();
    // Two frames first, so creation and the first update are done before the starting x is read.
    const float x0 = cam->bones[0].position.x;
    // Cursor at the left edge: v = (v + 1) x 0.8 each frame, the pivot
    // moving v x 15 (40 ms / 8 x 3) along its own x axis.
    cursorX = 0;
    float v = 0.0f, moved = 0.0f;
    // Mirrors the controller: velocity gains 1 and is damped by 0.8 each frame, giving 0.8, 1.44,
    // 1.952 and tending to 4, where (4 + 1) x 0.8 = 4.
    for (int i = 0; i < 12; ++i) {
        Frame();
        v = (v + 1.0f) * 0.8f;
        moved += v * 15.0f;
        EXPECT_NEAR(c->velocity.x, -v, 1e-4f) << i;
    }
    EXPECT_NEAR(cam->bones[0].position.x, x0 - moved, 0.05f);
    // Scrolling sets g_TacticsCameraMoved, which SetUp zeroed.
    EXPECT_EQ(g_TacticsCameraMoved, 1);
    // Right edge, top and bottom edges push along the other directions.
    cursorX = 799;
    for (int i = 0; i < 30; ++i)
        Frame();
    // After 30 frames v is within 4 x 0.8^30, about 0.005, of its limit 4, so it exceeds 3.9.
    EXPECT_GT(c->velocity.x, 3.9f);
    cursorX = 400;
    cursorY = 0;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_GT(c->velocity.y, 0.5f);
    cursorY = 599;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_LT(c->velocity.y, -0.5f);
    // No input: damping only. A velocity above 50 is cut to 50.
    cursorY = 300;
    c->velocity = vec3_t(100.0f, 0.0f, 0.0f);
    Frame();
    // With no input 100 is damped and cut to 50; the next frame only damps: 50 x 0.8 = 40.
    EXPECT_NEAR(c->velocity.Len(), 50.0f, 1e-3f);
    Frame();
    EXPECT_NEAR(c->velocity.Len(), 40.0f, 1e-3f);
    // States that do not scroll stop the camera at once.
    activeState = 3;
    cursorX = 0;
    Frame();
    ExpectVec(c->velocity, vec3_t(0.0f, 0.0f, 0.0f));
}

TEST_F(NativeControllerTest, TacticsCameraArrowKeysScrollLikeTheEdges)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    auto* c = dynamic_cast<CZTacticsCameraController*>(cam->controller);
    Frame();
    keys[0xCD] = 0x80; // RIGHTARROW
    Frame();
    Frame();
    // Two frames of the same +1 push the right edge gives: 0.8, then (0.8 + 1) x 0.8 = 1.44.
    EXPECT_NEAR(c->velocity.x, (0.8f + 1.0f) * 0.8f, 1e-4f);
}

TEST_F(NativeControllerTest, TacticsCameraWheelZoomAndTilt)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    auto* c = dynamic_cast<CZTacticsCameraController*>(cam->controller);
    Frame();
    // Each step holds one key for some frames in a state. One frame takes zoom from 3000 to 2900;
    // zoom stays in 400..3000, or 2000..4500 in state 1, where tilt is 60 - zoom / 100 floored at
    // 20: 60 - 45 = 15 becomes 20.
    const struct {
        int32_t state;
        int key;
        int frames;
        float zoom, tilt;
    } steps[] = {
        {2, 0xF3, 1, 2900, 65 - 2900.0f / 80},  // wheel up: nearer
        {2, 0xF3, 40, 400, 60},                 // floored at 400
        {2, 0xF4, 40, 3000, 27.5f},             // wheel down: capped at 3000
        {1, 0xF4, 40, 4500, 20},                // global map: up to 4500, tilt floor 20
        {1, 0xF3, 40, 2000, 40},                // down to 2000, tilt 40
    };
    for (const auto& s : steps) {
        activeState = s.state;
        keys[s.key] = 0x80;
        for (int i = 0; i < s.frames; ++i)
            Frame();
        // Released before the next step so only one key is held at a time.
        keys[s.key] = 0;
        EXPECT_FLOAT_EQ(c->zoom, s.zoom) << s.state << " " << s.key;
        // zoom_copy must track zoom after every step.
        EXPECT_FLOAT_EQ(c->zoom_copy, s.zoom);
        vec3_t rot;
        cam->GetBoneRotation(0, rot);
        EXPECT_NEAR(rot.x, s.tilt, 1e-3f) << s.state << " " << s.key;
        vec3_t eye;
        cam->GetBonePosition(1, eye);
        // The eye's height over the pivot equals the zoom.
        EXPECT_FLOAT_EQ(eye.z, s.zoom);
    }
}

TEST_F(NativeControllerTest, TacticsCameraTurnsWithMouse2)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    Frame();
    // The yaw console variable may not exist in the test console; it is added once, then set to
    // 0.2 so each mouse unit turns 0.2 degrees.
    if (!g_Console.FindVar("m_yaw"))
        g_Console.AddFloatVar("m_yaw", 0.2f, nullptr);
    g_Console.SetFloat("m_yaw", 0.2f);
    keys[0xF2] = 0x80;
    mousex = 10; // 2 degrees
    Frame();
    vec3_t rot;
    cam->GetBoneRotation(0, rot);
    // The turn shows negated in the bone: 2 degrees of turn gives a z rotation of -2.
    EXPECT_NEAR(rot.z, -2.0f, 1e-3f);
    mousex = 1000; // limited to 5
    Frame();
    cam->GetBoneRotation(0, rot);
    // 200 degrees asked for, 5 applied: -2 - 5 = -7.
    EXPECT_NEAR(rot.z, -7.0f, 1e-3f);
    // Not on the global map.
    activeState = 1;
    // State 1 ignores turning, so z stays at -7.
    Frame();
    cam->GetBoneRotation(0, rot);
    EXPECT_NEAR(rot.z, -7.0f, 1e-3f);
}

TEST_F(NativeControllerTest, TacticsCameraFocusJumpGlideAndTakeOver)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    Frame();
    // An x of 200000 + 500 is taken as a jump: within one frame the pivot stands at 500, 700 and
    // the focus request is cleared.
    scene.SetCameraFocusPoint(vec3_t(200000.0f + 500.0f, 700.0f, 0.0f));
    Frame();
    EXPECT_FLOAT_EQ(cam->bones[0].position.x, 500.0f);
    EXPECT_FLOAT_EQ(cam->bones[0].position.y, 700.0f);
    EXPECT_EQ(scene.camera_focus_set, 0);

    scene.SetCameraFocusPoint(vec3_t(-500.0f, 0.0f, 0.0f));
    // A plain point is approached over frames; the loop stops once the scene clears
    // camera_focus_set, within 400 frames, and the pivot ends within 10 of the target.
    for (int i = 0; i < 400 && scene.camera_focus_set; ++i)
        Frame();
    EXPECT_EQ(scene.camera_focus_set, 0);
    EXPECT_LT(std::fabs(cam->bones[0].position.x + 500.0f), 10.0f);
    EXPECT_LT(std::fabs(cam->bones[0].position.y), 10.0f);

    // Scrolling during a flight ends it.
    scene.SetCameraFocusPoint(vec3_t(3000.0f, 0.0f, 0.0f));
    Frame();
    // Moving the cursor to an edge during the flight cancels the focus.
    cursorX = 0;
    Frame();
    EXPECT_EQ(scene.camera_focus_set, 0);
}

TEST_F(NativeControllerTest, TacticsCameraStaysInItsBoxAndWalkableArea)
{
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    Frame();
    Frame(); // the first update places the eye
    // A box 1000 wide at the origin; the eye's x and y, read from bone 1's matrix translation,
    // must stay within 400.5 of the centre while scrolling toward either side for 60 frames.
    ScriptCameraBoxCenter() = vec3_t(0.0f, 0.0f, 0.0f);
    ScriptCameraBoxSize() = vec3_t(1000.0f, 1000.0f, 1000.0f);
    for (int32_t edge : {0, 799}) {
        cursorX = edge;
        for (int i = 0; i < 60; ++i) {
            Frame();
            const vec3_t e(cam->bones[1].matrix.m[12], cam->bones[1].matrix.m[13], 0.0f);
            ASSERT_LE(std::fabs(e.x), 400.5f) << i;
            ASSERT_LE(std::fabs(e.y), 400.5f) << i;
        }
    }
    cursorX = 400;
    ScriptCameraBoxSize() = vec3_t(100000.0f, 100000.0f, 100000.0f);
    // The walkable area spans -1000..1000 in x and y; the jump to (-5000, 5000) is clamped to its
    // corner at (-1000, 1000).
    ControllerServices().walkableArea = [](vec3_t& origin, vec3_t& size) {
        origin = vec3_t(-1000.0f, -1000.0f, 0.0f);
        size = vec3_t(2000.0f, 2000.0f, 0.0f);
        return true;
    };
    scene.SetCameraFocusPoint(vec3_t(200000.0f - 5000.0f, 5000.0f, 0.0f));
    Frame();
    EXPECT_FLOAT_EQ(cam->bones[0].position.x, -1000.0f);
    EXPECT_FLOAT_EQ(cam->bones[0].position.y, 1000.0f);
    activeState = 8; // other states keep 120 off the low x and high y sides
    scene.SetCameraFocusPoint(vec3_t(200000.0f - 5000.0f, 5000.0f, 0.0f));
    Frame();
    // -1000 + 120 = -880 and 1000 - 120 = 880.
    EXPECT_FLOAT_EQ(cam->bones[0].position.x, -880.0f);
    EXPECT_FLOAT_EQ(cam->bones[0].position.y, 880.0f);
}

TEST_F(NativeControllerTest, TacticsCameraFollowsTheGroundUnderTheEye)
{
    // The hill's box puts its top at z = 500; the rock lies far off in x.
    CZGameObject* ground = MakeObject("ground_hill", ADD_DYNAMIC, 0.0f, false);
    ground->bones[0].bbox = vec3_t(100000.0f, 100000.0f, 500.0f); // top at z = 500
    CZGameObject* rock = MakeObject("rock", ADD_DYNAMIC, 0.0f, false);
    rock->bones[0].position = vec3_t(50000.0f, 0.0f, 0.0f);
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    Frame();
    Frame();
    // Each frame the pivot blends 15 % towards hit + 300 = 800 (the eye
    // stays high above the hill).
    float z = cam->bones[0].position.z;
    for (int i = 0; i < 5; ++i) {
        const float before = z;
        Frame();
        z = cam->bones[0].position.z;
        // Each step is checked against TacticsGroundHeight with ground 800 and an eye at 1e9, so
        // the plain 15 % blend applies.
        EXPECT_NEAR(z, TacticsGroundHeight(before, 800.0f, 1e9f), 0.5f) << i;
    }
    for (int i = 0; i < 100; ++i)
        Frame();
    // After 100 more frames the pivot has settled at 800 to within 1.
    EXPECT_NEAR(cam->bones[0].position.z, 800.0f, 1.0f);
}

// The ground ray starts at the camera's own eye: a camera object whose box
// reaches under the eye is not taken for what lies below it, or the pivot
// would stop following the ground.
TEST_F(NativeControllerTest, TacticsCameraGroundRayPassesThroughItsOwnBox)
{
    CZGameObject* ground = MakeObject("ground_hill", ADD_DYNAMIC, 0.0f, false);
    ground->bones[0].bbox = vec3_t(100000.0f, 100000.0f, 500.0f); // top at z = 500
    CZGameObject* cam = MakeNative("cam", "_tactics_camera", 2);
    // A box 20000 on each axis surrounds the eye too; after 120 frames the pivot must still reach
    // the hill top 500 + 300 = 800.
    cam->bones[0].bbox = vec3_t(20000.0f, 20000.0f, 20000.0f);
    for (int i = 0; i < 120; ++i)
        Frame();
    EXPECT_NEAR(cam->bones[0].position.z, 800.0f, 1.0f);
}

// --- camera switching and the follow camera ---------------------------------

namespace {

// Sets bone 0's position and an identity matrix with the same translation, so code reading either
// sees the object at `p` before any frame has run.
void PlaceBone0(CZGameObject* obj, const vec3_t& p)
{
    obj->bones[0].position = p;
    obj->bones[0].matrix = mat4_t();
    obj->bones[0].matrix.m[12] = p.x;
    obj->bones[0].matrix.m[13] = p.y;
    obj->bones[0].matrix.m[14] = p.z;
}

} // namespace

// Tests of `_cam_` boxes switching the `_watch_camera` rig as the hero moves; the set-up stack is
// global, so it is cleared before and after each test.
class CamSwitchTest : public NativeControllerTest {
protected:
    void SetUp() override
    {
        NativeControllerTest::SetUp();
        ClearCamStack();
        hero = MakeObject("hero");
        // At x 5000 the hero starts outside every box these tests place near the origin.
        PlaceBone0(hero, vec3_t(5000.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        ClearCamStack();
        NativeControllerTest::TearDown();
    }
    // A `_cam_` box of half size `half` at `at` with a mode and a position
    // for the rig.
    CZGameObject* Box(const char* name, const vec3_t& at, float half, int32_t mode, const vec3_t& camPos)
    {
        // One bone only: `_cam_` controllers need just bone 0.
        CZGameObject* box = MakeNative(name, "_cam_", 1);
        PlaceBone0(box, at);
        box->bones[0].bbox = vec3_t(half, half, half);
        auto* c = dynamic_cast<CZCamController*>(box->controller);
        EXPECT_NE(c, nullptr);
        if (c) {
            c->mode = mode;
            c->cam_position = camPos;
            // The fov 40 + mode lets a test tell from the renderer's fov which box's set-up is
            // active, 42 for mode 2.
            c->fov = 40.0f + float(mode);
        }
        return box;
    }
    // Null if the `camera` object has no watch controller.
    CZWatchCameraController* Watch() { return dynamic_cast<CZWatchCameraController*>(camera->controller); }
    void HeroAt(const vec3_t& p)
    {
        PlaceBone0(hero, p);
        // Two frames after moving the hero, so the stack and the rig reflect the new place before
        // the test looks.
        Frame();
        Frame();
    }
    // Names of the set-up owners, bottom of the stack first.
    std::vector<std::string> Stack()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < CamStackCount(); ++i)
            names.push_back(CamStackEntry(i)->owner->name);
        return names;
    }
    CZGameObject* hero = nullptr;
    CZGameObject* camera = nullptr;
};

TEST(CamSphereBox, ContainmentTable)
{
    // A box of half size 100 at the origin; 2 means inside, 1 crossing a face, 0 outside. The rows
    // fit a radius of 15: at 85 the sphere touches the face at 100 from inside, at 115 from
    // outside, and both give 1.
    const vec3_t c(0.0f, 0.0f, 0.0f), h(100.0f, 100.0f, 100.0f);
    struct Case {
        vec3_t q;
        int32_t want;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 2},      // centre
        {{84.9f, 0.0f, 0.0f}, 2},     // sphere just inside
        {{85.0f, 0.0f, 0.0f}, 1},     // touching the face from inside
        {{100.0f, 0.0f, 0.0f}, 1},    // straddling
        {{115.0f, 0.0f, 0.0f}, 1},    // touching from outside
        {{115.1f, 0.0f, 0.0f}, 0},    // just outside
        {{0.0f, 0.0f, -200.0f}, 0},   // outside on another axis
        {{84.0f, 84.0f, 90.0f}, 1},   // one axis too close to the face
    };
    for (const Case& k : cases)
        EXPECT_EQ(ClassifySphereInBox(k.q, kCamSwitchHeroRadius, c, h), k.want) << k.q.x << " " << k.q.y << " " << k.q.z;
}

TEST_F(CamSwitchTest, NestedBoxesPushAndPopInOrder)
{
    // The rig object is named `camera`; a rig named otherwise ignores the boxes, as the `eye` test
    // shows.
    camera = MakeNative("camera", "_watch_camera", 2);
    // A is 2000 wide around the origin; B, 400 wide at x 300, spans 100..500 in x and lies inside
    // A.
    CZGameObject* a = Box("_cam_A", vec3_t(0.0f, 0.0f, 0.0f), 1000.0f, 2, vec3_t(11.0f, 22.0f, 33.0f));
    Box("_cam_B", vec3_t(300.0f, 0.0f, 0.0f), 200.0f, 32, vec3_t(-5.0f, -6.0f, -7.0f));
    Frame();
    ASSERT_EQ(scene.CamObject(), camera);
    LogCapture log;

    HeroAt(vec3_t(-500.0f, 0.0f, 0.0f)); // in A only
    EXPECT_EQ(Stack(), std::vector<std::string>({"_cam_A"}));
    EXPECT_EQ(Watch()->mode, 2);
    ExpectVec(camera->bones[0].position, vec3_t(11.0f, 22.0f, 33.0f), "A's place");
    // Mode 2 gives fov 40 + 2 = 42.
    EXPECT_FLOAT_EQ(g_Renderer.camera.fov, 42.0f);

    HeroAt(vec3_t(400.0f, 0.0f, 0.0f)); // in B (and A)
    EXPECT_EQ(Stack(), std::vector<std::string>({"_cam_A", "_cam_B"}));
    EXPECT_EQ(Watch()->mode, 32);
    ExpectVec(camera->bones[0].position, vec3_t(-5.0f, -6.0f, -7.0f), "B's place");
    // In mode 32 bone 1 sits at 0, 0, 0, against 0, 0, 200 in free follow below.
    ExpectVec(camera->bones[1].position, vec3_t(0.0f, 0.0f, 0.0f), "B's eye");

    // B's face is at 300 + 200 = 500, so the sphere crosses it and B stays on the stack.
    HeroAt(vec3_t(500.0f, 0.0f, 0.0f)); // straddling B's face: nothing changes
    EXPECT_EQ(Stack(), std::vector<std::string>({"_cam_A", "_cam_B"}));

    HeroAt(vec3_t(-500.0f, 0.0f, 0.0f)); // out of B: A again
    EXPECT_EQ(Stack(), std::vector<std::string>({"_cam_A"}));
    EXPECT_EQ(Watch()->mode, 2);
    ExpectVec(camera->bones[0].position, vec3_t(11.0f, 22.0f, 33.0f), "A again");

    HeroAt(vec3_t(5000.0f, 0.0f, 0.0f)); // out of every box
    EXPECT_TRUE(Stack().empty());
    // Mode 1 is the free follow used with an empty stack.
    EXPECT_EQ(Watch()->mode, 1);
    ExpectVec(camera->bones[1].position, vec3_t(0.0f, 0.0f, 200.0f), "free follow eye");

    const std::string text = log.Take();
    const size_t p1 = text.find("Setup new cam _cam_A");
    const size_t p2 = text.find("Setup new cam _cam_B");
    const size_t p3 = text.find("Remove cam _cam_B");
    const size_t p4 = text.find("Remove cam _cam_A");
    const size_t p5 = text.find("return to no cam");
    // Each line must appear in push-then-pop order: A and B set up, B and A removed, then the
    // return to no cam.
    ASSERT_NE(p5, std::string::npos);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_LT(p3, p4);
    EXPECT_LT(p4, p5);
    (void)a;
}

TEST_F(CamSwitchTest, NotifyForcesOneEntryAndHoldsOffTheVolumes)
{
    camera = MakeNative("camera", "_watch_camera", 2);
    CZGameObject* a = Box("_cam_A", vec3_t(0.0f, 0.0f, 0.0f), 1000.0f, 16, vec3_t());
    Frame();
    LogCapture log;
    // Two set-up notifies for the same box in one frame make one stack entry and one log line, and
    // set g_CamForce.
    scene.PostMessage(a->Handle(), EM_NOTIFY, CAM_NOTIFY_SETUP);
    scene.PostMessage(a->Handle(), EM_NOTIFY, CAM_NOTIFY_SETUP);
    Frame();
    EXPECT_EQ(CamStackCount(), 1);
    EXPECT_EQ(g_CamForce, 1);
    // The hero is far outside, but the forced set-up stays.
    HeroAt(vec3_t(5000.0f, 0.0f, 0.0f));
    EXPECT_EQ(CamStackCount(), 1);
    ExpectVec(camera->bones[1].position, vec3_t(0.0f, 0.0f, 200.0f), "mode 16 eye at the set distance");
    // Removing the forced set-up empties the stack and clears g_CamForce.
    scene.PostMessage(a->Handle(), EM_NOTIFY, CAM_NOTIFY_REMOVE);
    Frame();
    EXPECT_EQ(CamStackCount(), 0);
    EXPECT_EQ(g_CamForce, 0);
    const std::string text = log.Take();
    const size_t first = text.find("Setup new cam _cam_A");
    ASSERT_NE(first, std::string::npos);
    // No second `Setup new cam _cam_A` after the first.
    EXPECT_EQ(text.find("Setup new cam _cam_A", first + 1), std::string::npos);
}

TEST_F(CamSwitchTest, CameraObjectOfAnotherNameSwitchesOnlyByNotify)
{
    // Named `eye`, the rig ignores the boxes: the hero at A's centre pushes nothing, yet a notify
    // still sets A up and moves the rig to A's place.
    camera = MakeNative("eye", "_watch_camera", 2);
    CZGameObject* a = Box("_cam_A", vec3_t(0.0f, 0.0f, 0.0f), 1000.0f, 2, vec3_t(1.0f, 2.0f, 3.0f));
    Frame();
    HeroAt(vec3_t(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(CamStackCount(), 0);
    scene.PostMessage(a->Handle(), EM_NOTIFY, CAM_NOTIFY_SETUP);
    Frame();
    EXPECT_EQ(CamStackCount(), 1);
    ExpectVec(camera->bones[0].position, vec3_t(1.0f, 2.0f, 3.0f));
}

TEST_F(CamSwitchTest, DeletedSetupLeavesTheStackAndUnloadEmptiesIt)
{
    camera = MakeNative("camera", "_watch_camera", 2);
    CZGameObject* a = Box("_cam_A", vec3_t(0.0f, 0.0f, 0.0f), 1000.0f, 2, vec3_t());
    CZGameObject* b = Box("_cam_B", vec3_t(0.0f, 0.0f, 0.0f), 500.0f, 2, vec3_t());
    Frame();
    HeroAt(vec3_t(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(CamStackCount(), 2);
    // Deleting B's object takes its set-up off the stack within one frame, leaving A.
    scene.DeleteObject(b);
    Frame();
    EXPECT_EQ(Stack(), std::vector<std::string>({"_cam_A"}));
    scene.PostMessage(a->Handle(), EM_NOTIFY, CAM_NOTIFY_SETUP); // forced, then the scene goes
    Frame();
    // Unloading the scene empties the stack and clears the forced flag even while a set-up is
    // forced.
    scene.UnloadScene(255);
    EXPECT_EQ(CamStackCount(), 0);
    EXPECT_EQ(g_CamForce, 0);
}

TEST_F(CamSwitchTest, EleventhSetupIsRefused)
{
    camera = MakeNative("camera", "_watch_camera", 2);
    std::vector<CZGameObject*> boxes;
    // One more box than the stack holds, each 200 wide at the origin with mode 1.
    for (int i = 0; i < kCamStackSize + 1; ++i) {
        const std::string name = "_cam_" + std::to_string(i);
        boxes.push_back(Box(name.c_str(), vec3_t(), 100.0f, 1, vec3_t()));
    }
    Frame();
    LogCapture log;
    for (CZGameObject* b : boxes)
        scene.PostMessage(b->Handle(), EM_NOTIFY, CAM_NOTIFY_SETUP);
    Frame();
    EXPECT_EQ(CamStackCount(), kCamStackSize);
    // All boxes are notified in one frame; the first kCamStackSize fit and the last, _cam_10, is
    // refused with a line naming the limit of 10.
    EXPECT_NE(log.Take().find("Camera stack full (10 set-ups): cam _cam_10 refused"), std::string::npos);
}

TEST_F(CamSwitchTest, CamControllersRefuseObjectsWithoutTheirBones)
{
    LogCapture log;
    // One bone for the watch camera and none for the box, each below what its controller needs, so
    // neither gets one.
    CZGameObject* w = MakeNative("camera", "_watch_camera", 1);
    CZGameObject* c = MakeNative("box", "_cam_x", 0);
    EXPECT_EQ(w->controller, nullptr);
    EXPECT_EQ(c->controller, nullptr);
    Frame();
    EXPECT_EQ(scene.CamObject(), nullptr);
    const std::string text = log.Take();
    EXPECT_NE(text.find("camera: camera controller _watch_camera needs an object with bones 0 and 1, refused"),
              std::string::npos);
    EXPECT_NE(text.find("box: camera controller _cam_x needs an object with bone 0, refused"), std::string::npos);
}

TEST_F(CamSwitchTest, SerializeTransfersTheSetupAndCloneKeepsIt)
{
    CZCamController c;
    c.cam_position = vec3_t(1.0f, 2.0f, 3.0f);
    c.cam_rotation = vec3_t(4.0f, 5.0f, 6.0f);
    c.mode = 32;
    c.fov = 70.0f;
    c.distance = 333.0f;
    SerialStream out;
    c.Serialize(&out);
    CZCamController d;
    EXPECT_FLOAT_EQ(d.fov, 55.0f); // without data: the camera record's default
    // All five fields set to non-default values must fill 36 bytes, read back from the 72 hex
    // digits after ToCData's first 9 characters.
    EXPECT_EQ(out.size, 36);
    SerialStream in;
    in.FromHex(out.ToCData().substr(9, 72));
    g_SerialStoring = 0;
    d.Serialize(&in);
    g_SerialStoring = 1;
    // A copy of the read-back controller must carry the same set-up; the loop checks both.
    std::unique_ptr<CZCamController> e(static_cast<CZCamController*>(d.Clone()));
    for (const CZCamController* k : {&d, e.get()}) {
        ExpectVec(k->cam_position, c.cam_position);
        ExpectVec(k->cam_rotation, c.cam_rotation);
        EXPECT_EQ(k->mode, 32);
        EXPECT_FLOAT_EQ(k->fov, 70.0f);
        EXPECT_FLOAT_EQ(k->distance, 333.0f);
    }
}

TEST_F(CamSwitchTest, FollowCameraWithoutHeroStaysAndFollowPointRules)
{
    // With the hero deleted, the rig placed at 7, 8, 9 must not move over two frames.
    scene.DeleteObject(hero);
    Frame();
    camera = MakeNative("camera", "_watch_camera", 2);
    PlaceBone0(camera, vec3_t(7.0f, 8.0f, 9.0f));
    Frame();
    Frame();
    ExpectVec(camera->bones[0].position, vec3_t(7.0f, 8.0f, 9.0f), "no hero: no move");

    // A free-standing controller: FollowPoint is called directly with a target and a time step in
    // ms.
    CZWatchCameraController w;
    w.FollowPoint(vec3_t(100.0f, 0.0f, 0.0f), 40.0f); // snap
    ExpectVec(w.follow_point, vec3_t(100.0f, 0.0f, 0.0f), "snap");
    w.FollowPoint(vec3_t(108.0f, 0.0f, 0.0f), 40.0f); // 10 or less: still
    ExpectVec(w.follow_point, vec3_t(100.0f, 0.0f, 0.0f), "small move");
    // The step is 0.012 of the remaining distance per ms: (200 - 100) x 0.012 x 1 = 1.2, giving
    // 101.2.
    w.FollowPoint(vec3_t(200.0f, 0.0f, 0.0f), 1.0f); // 0.012 per ms
    EXPECT_NEAR(w.follow_point.x, 101.2f, 1e-3f);
    // 1000 ms of that rate would overshoot (98.8 x 12), so the point stops at the target.
    w.FollowPoint(vec3_t(200.0f, 0.0f, 0.0f), 1000.0f); // a step beyond: there
    EXPECT_FLOAT_EQ(w.follow_point.x, 200.0f);
    w.FollowPoint(vec3_t(1300.0f, 0.0f, 0.0f), 1.0f); // over 1000 away: jump
    EXPECT_FLOAT_EQ(w.follow_point.x, 1300.0f);
}

TEST_F(CamSwitchTest, FreeFollowTiltIsClampedAndThePivotFollowsTheHero)
{
    camera = MakeNative("camera", "_watch_camera", 2);
    PlaceBone0(hero, vec3_t(100.0f, 200.0f, 0.0f));
    Frame();
    Frame();
    // Two frames put the pivot on the hero with 160 added to z.
    ExpectVec(camera->bones[0].position, vec3_t(100.0f, 200.0f, 160.0f), "snapped above the hero");
    g_Console.SetFloat("m_pitch", 1.0f);
    auto* w = dynamic_cast<CZWatchCameraController*>(camera->controller);
    ASSERT_NE(w, nullptr);
    vec3_t rot;
    for (int32_t my : {-30, -30, -30, -30}) { // tilting up stops at 95
        mousey = my;
        // FrameUpdate is called directly, so each call applies one mouse delta without a scene
        // frame.
        w->FrameUpdate();
        camera->GetBoneRotation(0, rot);
        EXPECT_LE(std::fabs(rot.x), 95.001f);
    }
    mousey = 1000; // down stops at 25
    w->FrameUpdate();
    camera->GetBoneRotation(0, rot);
    EXPECT_NEAR(rot.x, 25.0f, 1e-3f);
    mousey = 0;
    // With draw_interface 0 the rig holds still although the hero has moved 2900 in x.
    scene.draw_interface = 0;
    PlaceBone0(hero, vec3_t(3000.0f, 200.0f, 0.0f));
    Frame();
    ExpectVec(camera->bones[0].position, vec3_t(100.0f, 200.0f, 160.0f), "interface off: still");
    scene.draw_interface = 1;
    // Interface back on: one frame puts the pivot over the hero, a jump rather than a glide.
    Frame();
    ExpectVec(camera->bones[0].position, vec3_t(3000.0f, 200.0f, 160.0f), "teleport: jump");
}

TEST(LookAt, AnglesRebuildTheFrame)
{
    // Looking from (0, -100, 0) at the origin: x along world x, the eye's z
    // pointing back at the eye.
    const vec3_t a = LookAtAngles(vec3_t(0.0f, -100.0f, 0.0f), vec3_t(0.0f, 0.0f, 0.0f));
    // The bone takes the angles times -57.29578: a turn of 90 about x.
    EXPECT_NEAR(a.x * -57.29578f, 90.0f, 1e-3f);
    // Looking along +y leaves no turn about y or z.
    EXPECT_NEAR(a.y, 0.0f, 1e-5f);
    EXPECT_NEAR(a.z, 0.0f, 1e-5f);
    // Straight down: the degenerate branch.
    const vec3_t b = LookAtAngles(vec3_t(0.0f, 0.0f, 100.0f), vec3_t(0.0f, 0.0f, 0.0f));
    // Straight down the view is parallel to z; only finite angles are required there.
    EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z));
}
