// The third-person player controller: the state it asks of the walking
// animation for each key combination, turning by the frame's milliseconds,
// blocking and pushing off, following the ground on a slope, footsteps that
// fall back, and the refusal of an object without a walking animation.

#include "duravo/tests/scene_fixture.h"

#include "core/keys.h"
#include "core/random.h"
#include "core/xml.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/physics/physics_world.h"
#include "duravo/player/tps_player.h"
#include "render/material_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace scene_test;

namespace {

// Key codes bound to the player's actions for the tests.
constexpr int kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD, kUseKey = 0x20, kShift = 0x2A;

// A walking animation with the player's seventeen states on layer 0 (no
// sequences: each lasts a frame) and a short transition between any two.
std::string PlayerWalkElement()
{
    std::string out = R"(<FreeWalkAnimation driven_layer="0" driven_chanel="0" integrator_step="0.03">)";
    for (int s : {0, 1, 2, 3, 4, 5, 15, 16})
        out += "<can_add_rotate state_id=\"" + std::to_string(s) + "\" max_speed=\"10000\"/>";
    out += R"(<layer activestate="0" name="body"><chanel id="1"/>)";
    for (int s = 0; s < 17; ++s)
        out += "<state id=\"" + std::to_string(s) + "\"/>";
    out += R"(<transaction from_id="-1" to_id="-1" duration="1"><allowed_frames from="-1" to="0"/></transaction>)";
    return out + "</layer></FreeWalkAnimation>";
}

class LogCapture {
public:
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

class TpsPlayerTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        InstallTpsPlayer();
        std::copy(std::begin(g_KeyBindings), std::end(g_KeyBindings), savedBindings);
        std::fill(std::begin(g_KeyBindings), std::end(g_KeyBindings), -1);
        SetKeyBinding(kUp, 0);
        SetKeyBinding(kDown, 1);
        SetKeyBinding(kLeft, 2);
        SetKeyBinding(kRight, 3);
        SetKeyBinding(kUseKey, 7);
        SetKeyBinding(kShift, 9);
        ClearKeys();
        for (const char* v : {"m_yaw", "m_mouse_only"})
            if (!g_Console.FindVar(v))
                g_Console.AddFloatVar(v, 0.0f, nullptr);
        g_Console.SetFloat("m_yaw", 0.2f);
        g_Console.SetFloat("m_mouse_only", 0.0f);
        ThePlayerWorld().look = [this](CZGameObject*, const vec3_t& start, const vec3_t& dir, float) {
            lookDirection = dir;
            PlayerRayHit h;
            if (obstacle) {
                h.object = obstacle;
                h.point = start + dir * obstacleDistance;
            }
            return h;
        };
        ThePlayerWorld().ground = [this](CZGameObject*, const vec3_t& from, float) {
            groundFrom = from;
            PlayerRayHit h;
            if (slope) {
                h.object = slope;
                h.point = vec3_t(from.x, from.y, 0.5f * from.x);
                h.triangle = 3;
            }
            return h;
        };
        ThePlayerWorld().surfaceKind = [this](CZGameObject*, int32_t) { return groundKind; };

        hero = MakeObject("hero", ADD_DYNAMIC, 0.0f, false);
        hero->SetBoneCount(2);
        hero->bones[1].parent_bone = 0;
        // Bone 0's box is made round the other bones: the body above the feet.
    hero->bones[1].position = vec3_t(0.0f, 0.0f, 80.0f);
    hero->bones[1].radius = 10.0f;
        text = PlayerWalkElement();
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        walk = ReadFreeWalkAnimation(hero, tree.GetRoot());
        ASSERT_NE(walk, nullptr);
        hero->AttachAnimation(walk);
        ASSERT_TRUE(CreateController(hero, "_tps_player", nullptr));
        player = dynamic_cast<CZTpsPlayerController*>(hero->controller);
        ASSERT_NE(player, nullptr);
        message create = MakeMessage(hero->Handle(), EM_CREATE);
        player->HandleMessage(&create);
        player->FrameUpdate(); // the first frame only notes that the player may move
    }
    void TearDown() override
    {
        ClearKeys();
        std::copy(std::begin(savedBindings), std::end(savedBindings), g_KeyBindings);
        ResetPlayerWorld();
        SceneTest::TearDown();
    }
    static void ClearKeys()
    {
        std::fill(std::begin(keys), std::end(keys), uint8_t(0));
        std::fill(std::begin(prevkeys), std::end(prevkeys), uint8_t(0));
        mousex = mousey = 0;
    }
    // The player and its animation stand in state s.
    void StandIn(int32_t s)
    {
        player->state = s;
        player->pending_state = -1;
        walk->layers[0].current = s;
        walk->layers[0].running.to_id = -1;
    }
    // One update of `ms` game milliseconds with the walking animation's step.
    void Update(int32_t ms = 40)
    {
        g_FrameDelta = ms;
        g_GameTime += ms;
        player->FrameUpdate();
        walk->Step(float(ms));
        g_FrameDelta = 0;
    }

    int32_t savedBindings[kKeyBindingCount];
    CZGameObject* hero = nullptr;
    CZFreeWalkAnimation* walk = nullptr;
    CZTpsPlayerController* player = nullptr;
    CZGameObject* obstacle = nullptr;
    float obstacleDistance = 0.0f;
    CZGameObject* slope = nullptr;
    int32_t groundKind = 0;
    vec3_t lookDirection, groundFrom;
    std::string text;
    uint32_t stamp = 0;
};

bool Idle(int32_t s) { return s >= 0 && s <= 2; }

} // namespace

TEST_F(TpsPlayerTest, StateForEachKeyCombination)
{
    constexpr int32_t IDLE = -1; // any of the idle variants
    const struct {
        int32_t from;
        bool forward, back, run, blocked;
        int32_t expected;
        bool walkToRun;
    } cases[] = {
        {0, false, false, false, false, IDLE, false},
        {0, true, false, false, false, PLAYER_WALK, false},
        {0, true, false, true, false, PLAYER_RUN, false},
        {1, false, true, false, false, PLAYER_WALK_BACK, false},
        {2, false, true, true, false, PLAYER_WALK_BACK, false},
        {0, true, true, false, false, PLAYER_WALK, false},
        {PLAYER_REST, true, false, false, false, PLAYER_WALK, false},
        // The free state needs something in front of the player.
        {PLAYER_FREE, false, false, false, false, IDLE, false},
        {PLAYER_WALK, false, false, false, false, IDLE, false},
        {PLAYER_WALK, true, false, false, false, PLAYER_WALK, false},
        {PLAYER_WALK, true, false, true, false, PLAYER_RUN, true},
        {PLAYER_RUN, true, false, false, false, PLAYER_WALK, false},
        {PLAYER_RUN, true, false, true, false, PLAYER_RUN, false},
        {PLAYER_RUN, false, true, false, false, PLAYER_WALK_BACK, false},
        {PLAYER_WALK_BACK, false, true, false, false, PLAYER_WALK_BACK, false},
        {PLAYER_WALK_BACK, false, false, false, false, IDLE, false},
        // Forward again while backing up: walking forward, not backing on.
        {PLAYER_WALK_BACK, true, false, false, false, PLAYER_WALK, false},
        // Something in the way ahead stops the walk and keeps it from starting.
        {0, true, false, false, true, IDLE, false},
        {PLAYER_WALK, true, false, true, true, IDLE, false},
        // Backing away from it is free.
        {0, false, true, false, true, PLAYER_WALK_BACK, false},
    };
    auto* rock = MakeObject("rock", ADD_DYNAMIC, 0.0f, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " forward " << c.forward << " back " << c.back
                                          << " run " << c.run << " blocked " << c.blocked);
        StandIn(c.from);
        ClearKeys();
        keys[kUp] = c.forward ? 0x80 : 0;
        keys[kDown] = c.back ? 0x80 : 0;
        keys[kShift] = c.run ? 0x80 : 0;
        // Backing up looks behind: the rock ahead is not met then.
        obstacle = c.blocked && !c.back ? rock : nullptr;
        obstacleDistance = 40.0f;
        player->hold = 1; // no push-off here
        LogCapture log;
        Update();
        const std::string lines = log.Take();
        if (c.expected == IDLE)
            EXPECT_TRUE(Idle(player->state)) << player->state;
        else
            EXPECT_EQ(player->state, c.expected);
        EXPECT_EQ(lines.find("Walk 2 run") != std::string::npos, c.walkToRun) << lines;
        // The animation was asked for it (it is current or on its way).
        const FreeWalkLayer& l = walk->layers[0];
        EXPECT_TRUE(l.current == player->state || l.Pending() == player->state) << l.current << " " << l.Pending();
    }
}

TEST_F(TpsPlayerTest, TheIdleVariantComesFromTheEngineGenerator)
{
    // Stopping a walk draws one of the three idle variants. With the engine's
    // generator seeded alike the same variant follows, so a run with the
    // fixed step repeats.
    for (uint32_t seed : {1u, 2u, 7u, 100u, 12345u, 99999u}) {
        SCOPED_TRACE(seed);
        EngineRandSeed(seed);
        const int32_t expected = EngineRand() % 3;
        EngineRandSeed(seed);
        StandIn(PLAYER_WALK);
        ClearKeys();
        Update();
        EXPECT_EQ(player->state, expected);
    }
}

TEST_F(TpsPlayerTest, LooksAlongTheWayItGoes)
{
    // Heading 0 faces -y; the look ray rises at 45 degrees.
    Update();
    EXPECT_NEAR(lookDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(lookDirection.y, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(lookDirection.z, std::sqrt(0.5f), 1e-5f);
    keys[kDown] = 0x80;
    Update();
    EXPECT_NEAR(lookDirection.y, std::sqrt(0.5f), 1e-5f);
}

TEST_F(TpsPlayerTest, TurnsByTheFrameMilliseconds)
{
    const struct {
        bool left, right;
        int32_t mouse;
        int32_t ms;
        float change; // of the heading in degrees
    } cases[] = {
        {true, false, 0, 40, 6.0f},   {true, false, 0, 20, 3.0f},  {false, true, 0, 40, -6.0f},
        {true, true, 0, 40, 0.0f},    {false, false, 10, 40, -2.0f}, {true, false, -10, 100, 17.0f},
        {false, false, 0, 40, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "left " << c.left << " right " << c.right << " mouse " << c.mouse
                                          << " ms " << c.ms);
        ClearKeys();
        keys[kLeft] = c.left ? 0x80 : 0;
        keys[kRight] = c.right ? 0x80 : 0;
        mousex = c.mouse;
        const float before = player->heading;
        Update(c.ms);
        EXPECT_NEAR(player->heading - before, c.change, 1e-4f);
        EXPECT_NEAR(walk->target_heading, player->heading, 1e-4f);
    }
    // No turning while a use animation holds the player.
    ClearKeys();
    player->can_turn = 0;
    StandIn(8);
    keys[kLeft] = 0x80;
    const float before = player->heading;
    Update(40);
    EXPECT_FLOAT_EQ(player->heading, before);
}

TEST_F(TpsPlayerTest, FollowsTheGroundUpASlope)
{
    slope = MakeObject("hill", ADD_STATIC, 0.0f, false);
    groundKind = SURFACE_GROUND;
    // Bone 0's box is made round the other bones: the body above the feet.
    hero->bones[1].position = vec3_t(0.0f, 0.0f, 80.0f);
    hero->bones[1].radius = 10.0f;
    for (float x : {100.0f, 240.0f, 60.0f}) {
        hero->bones[0].position.x = x;
        for (int i = 0; i < 100; ++i) {
            UpdateLinkTree(hero, ++stamp);
            Update();
        }
        // The ray starts in the middle of the body, above the feet.
        EXPECT_NEAR(groundFrom.x, x, 1e-3f);
        EXPECT_GT(groundFrom.z, hero->bones[0].position.z);
        EXPECT_NEAR(player->height, 0.5f * x, 1e-3f);
        EXPECT_NEAR(hero->bones[0].position.z, 0.5f * x, 0.5f) << x;
    }
    EXPECT_EQ(player->surface, SURFACE_GROUND);
    // A kind outside the table is taken as the plain surface.
    groundKind = 40;
    Update();
    EXPECT_EQ(player->surface, 0);
}

TEST_F(TpsPlayerTest, AnObjectInTheWayPushesThePlayerBackToWhereItWasFree)
{
    auto* rock = MakeObject("rock", ADD_DYNAMIC, 0.0f, false);
    hero->bones[0].position = vec3_t(10.0f, 20.0f, 0.0f);
    Update(); // a free frame: the place to return to
    EXPECT_EQ(player->hold, 0);
    hero->bones[0].position = vec3_t(10.0f, 0.0f, 0.0f);
    obstacle = rock;
    obstacleDistance = 10.0f;
    keys[kUp] = 0x80;
    LogCapture log;
    Update();
    EXPECT_NE(log.Take().find("Get off the object"), std::string::npos);
    EXPECT_NEAR(hero->bones[0].position.y, 16.0f, 1e-4f); // 0.2 x 0 + 0.8 x 20
    EXPECT_TRUE(Idle(player->state));
}

TEST_F(TpsPlayerTest, UsesASelectableObjectOnceAPress)
{
    auto* chest = MakeObject("chest", ADD_DYNAMIC, 0.0f, true);
    chest->selectable = 1;
    obstacle = chest;
    obstacleDistance = 30.0f;
    g_GameTime = 10000;
    LogCapture log;
    keys[kUseKey] = 0x80;
    Update();
    std::copy(std::begin(keys), std::end(keys), prevkeys);
    Update(); // still held: seen, not used again
    const std::string lines = log.Take();
    Frame();
    EXPECT_NE(lines.find("Notify!!!!!!!!!!!!!!!!! state="), std::string::npos) << lines;
    int used = 0, seen = 0;
    for (const Delivery& d : Deliveries())
        if (d.object == "chest" && d.code == EM_NOTIFY) {
            used += d.lparam == NOTIFY_USE;
            seen += d.lparam == NOTIFY_SEE;
        }
    EXPECT_EQ(used, 1);
    EXPECT_GE(seen, 1);
    // A selectable object does not block the way.
    EXPECT_EQ(player->hold, 0);
}

TEST_F(TpsPlayerTest, TheEndOfAUseAnimationReturnsToRest)
{
    StandIn(9);
    player->can_turn = 0;
    LogCapture log;
    message m = MakeMessage(hero->Handle(), EN_ANIMATION, 1, 2);
    player->HandleMessage(&m);
    EXPECT_NE(log.Take().find("Return to static"), std::string::npos);
    EXPECT_EQ(player->pending_state, 0);
    EXPECT_EQ(player->can_turn, 1);
}

TEST(TpsPlayerFootsteps, FallBackWithinTheSurfaceThenToThePlainOne)
{
    struct Row {
        int32_t v[5];
    };
    const Row full{{11, 12, 13, 14, 15}}, twoOnly{{21, 22, 0, 0, 0}}, none{}, plain{{1, 2, 3, 0, 0}};
    const struct {
        Row row, plainRow;
        std::vector<int> draws;
        int32_t expected;
    } cases[] = {
        {full, plain, {2}, 13},
        {full, plain, {4}, 12},         // rand() mod 3
        {twoOnly, plain, {2, 3}, 22},   // variant 3 missing: rand() mod 2
        {twoOnly, plain, {1}, 22},
        {none, plain, {0, 0, 2}, 3},    // the surface has none: the plain ones
        {none, none, {0, 0, 0, 0}, 0},  // nothing to play
    };
    for (const auto& c : cases) {
        size_t next = 0;
        auto random = [&] { return next < c.draws.size() ? c.draws[next++] : 0; };
        EXPECT_EQ(ChooseFootstep(c.row.v, c.plainRow.v, random), c.expected);
    }
    EXPECT_STREQ(PlayerSurfaceSuffix(0), "");
    EXPECT_STREQ(PlayerSurfaceSuffix(1), "_stone");
    EXPECT_STREQ(PlayerSurfaceSuffix(16), "_rubber");
    EXPECT_STREQ(PlayerSurfaceSuffix(17), "");
}

TEST_F(SceneTest, APlayerWithoutAWalkingAnimationIsRefused)
{
    InstallTpsPlayer();
    CZGameObject* plain = MakeObject("statue", ADD_DYNAMIC, 0.0f, false);
    SetLogEcho(true);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(CreateController(plain, "_tps_player", nullptr));
    const std::string lines = ::testing::internal::GetCapturedStderr();
    SetLogEcho(false);
    EXPECT_EQ(plain->controller, nullptr);
    EXPECT_NE(lines.find("TpsPlayer: \"statue\" (_tps_player) has no FreeWalkAnimation"), std::string::npos)
        << lines;

    // One that loses it before its creation stays still.
    auto* player = new CZTpsPlayerController;
    player->SetOwner(plain);
    plain->controller = player;
    ::testing::internal::CaptureStderr();
    SetLogEcho(true);
    message create = MakeMessage(plain->Handle(), EM_CREATE);
    player->HandleMessage(&create);
    const std::string later = ::testing::internal::GetCapturedStderr();
    SetLogEcho(false);
    EXPECT_NE(later.find("has no FreeWalkAnimation as its first animation: it is not moved"), std::string::npos);
    for (int32_t i = 0; i < scene.QueuedCount(); ++i)
        EXPECT_NE(scene.QueuedAt(i).message_id, EM_TIME);
}

TEST_F(TpsPlayerTest, MouseOnlyWalksOrRunsToThePickedPoint)
{
    g_Console.SetFloat("m_mouse_only", 1.0f);
    auto* ground = MakeObject("ground", ADD_STATIC, 0.0f, false);
    vec3_t picked;
    bool hit = true;
    ThePlayerWorld().pick = [&](CZGameObject*) {
        PlayerRayHit h;
        if (hit) {
            h.object = ground;
            h.point = picked;
        }
        return h;
    };
    const struct {
        bool hit, use;
        vec3_t point;
        int32_t from, expected; // -1: any idle variant
    } cases[] = {
        {true, true, vec3_t(100.0f, 0.0f, 0.0f), 0, PLAYER_WALK},   // near: walk
        {true, true, vec3_t(0.0f, 400.0f, 0.0f), 0, PLAYER_RUN},    // far: run
        {true, true, vec3_t(0.0f, 400.0f, 0.0f), PLAYER_WALK, PLAYER_RUN},
        {true, false, vec3_t(100.0f, 0.0f, 0.0f), PLAYER_WALK, -1}, // no button: idle
        {false, true, vec3_t(), PLAYER_RUN, PLAYER_RUN},            // nothing under the cursor: no change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hit " << c.hit << " use " << c.use << " from " << c.from);
        StandIn(c.from);
        ClearKeys();
        keys[kUseKey] = c.use ? 0x80 : 0;
        hit = c.hit;
        picked = c.point;
        Update();
        if (c.expected == -1)
            EXPECT_TRUE(Idle(player->state)) << player->state;
        else
            EXPECT_EQ(player->state, c.expected);
    }
    // The player turns towards the point: +y is heading 180.
    EXPECT_NEAR(std::fabs(walk->target_heading), 180.0f, 1e-3f);
    g_Console.SetFloat("m_mouse_only", 0.0f);
}

TEST_F(TpsPlayerTest, MovesWithItsCharacterBodyWhileTheBodyIsClearOfTheGround)
{
    constexpr int kSpace = 0x39, kControl = 0x1D;
    SetKeyBinding(kSpace, 4);
    SetKeyBinding(kControl, 5);
    slope = MakeObject("hill", ADD_STATIC, 0.0f, false);
    Update();
    CZCharacterBody* body = g_PhysicsWorld.character;
    ASSERT_NE(body, nullptr); // made at the player's feet
    EXPECT_NEAR(body->point.position.z, hero->bones[0].position.z, 1e-4f);
    // Falling 100 units up: the player's height is the body's.
    body->point.position.z = body->point.previous.z = 100.0f;
    body->RefreshInterpolated();
    body->grounded = body->floor_contact = 0;
    Update();
    EXPECT_NEAR(player->height, 100.0f, 1e-3f);
    // Less than 20 units clear, or on a floor: the ground's height.
    body->point.position.z = body->point.previous.z = 15.0f;
    body->RefreshInterpolated();
    Update();
    EXPECT_NEAR(player->height, 0.0f, 1e-3f);
    body->point.position.z = body->point.previous.z = 100.0f;
    body->RefreshInterpolated();
    body->floor_contact = 1;
    Update();
    EXPECT_NEAR(player->height, 0.0f, 1e-3f);
    // A fresh press of the jump action asks the body to jump, once; the duck
    // action crouches it while held.
    keys[kSpace] = 0x80;
    keys[kControl] = 0x80;
    Update();
    EXPECT_EQ(body->jump_requested, 1);
    EXPECT_EQ(body->crouched, 1);
    body->jump_requested = 0;
    std::copy(std::begin(keys), std::end(keys), prevkeys);
    keys[kControl] = 0;
    Update();
    EXPECT_EQ(body->jump_requested, 0);
    EXPECT_EQ(body->crouched, 0);
    // A rigid body's push moves the player back.
    const float x = hero->bones[0].position.x;
    body->point.position.x += 4.0f;
    Update();
    EXPECT_NEAR(hero->bones[0].position.x, x + 4.0f, 1e-3f);
    // The body goes with the player's controller.
    scene.DeleteAllObjects();
    EXPECT_EQ(g_PhysicsWorld.character, nullptr);
}
