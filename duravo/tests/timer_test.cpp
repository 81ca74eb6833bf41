// Object timers posting EM_TIME through the queue.

#include "scene_fixture.h"

#include "duravo/timer.h"

using namespace scene_test;

namespace {

int TimerCount(CZGameObject* obj)
{
    int n = 0;
    for (CZAniLink* a = obj->animations; a; a = a->next)
        if (dynamic_cast<CZTimer*>(a))
            ++n;
    return n;
}

} // namespace

TEST_F(SceneTest, TimerFiresOnDueGameTime)
{
    CZGameObject* obj = MakeObject("obj");
    g_GameTime = 5000;
    const int32_t id = obj->CreateTimer(1000);
    EXPECT_EQ(ResolveAnimation(handle_t(id)), obj->animations);
    // Frames of 40 ms: due at 6000.
    while (g_GameTime < 6000) {
        Frame();
        EXPECT_EQ(CountDelivered("obj", EM_TIME), 0) << g_GameTime;
    }
    const int32_t firedAt = g_GameTime;
    Frame(); // the message is delivered on the frame after the one that fired
    ASSERT_EQ(CountDelivered("obj", EM_TIME), 1);
    EXPECT_EQ(Deliveries().back().rparam, id);
    EXPECT_EQ(Deliveries().back().lparam, 0);
    EXPECT_EQ(TimerCount(obj), 1);
    // The timer removes itself when next due, without posting again.
    while (g_GameTime <= firedAt + 1000)
        Frame();
    Frame();
    EXPECT_EQ(TimerCount(obj), 0);
    EXPECT_EQ(CountDelivered("obj", EM_TIME), 1);
    EXPECT_EQ(ResolveAnimation(handle_t(id)), nullptr);
}

TEST_F(SceneTest, EveryFrameTimerStopsWhenGameSpeedIsZero)
{
    CZGameObject* obj = MakeObject("obj");
    obj->CreateTimer(0, -1);
    for (int i = 0; i < 5; ++i)
        Frame();
    // Fired in frames 1..5, delivered in frames 2..5 (the fifth waits).
    EXPECT_EQ(CountDelivered("obj", EM_TIME), 4);
    SetGameSpeed(0.0f);
    Frame(); // delivers the last firing of frame 5
    const int before = CountDelivered("obj", EM_TIME);
    const int32_t frozen = g_GameTime;
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(g_GameTime, frozen);
    EXPECT_EQ(CountDelivered("obj", EM_TIME), before);
    SetGameSpeed(1.0f);
    Frame();
    Frame();
    EXPECT_EQ(CountDelivered("obj", EM_TIME), before + 1);
}

TEST_F(SceneTest, TwoTimersDifferOnlyInTheirId)
{
    CZGameObject* obj = MakeObject("obj");
    const int32_t a = obj->CreateTimer(0, 1);
    const int32_t b = obj->CreateTimer(0, 1);
    EXPECT_NE(a, b);
    Frame();
    Frame();
    ASSERT_EQ(CountDelivered("obj", EM_TIME), 2);
    EXPECT_EQ(Deliveries()[0].rparam, a);
    EXPECT_EQ(Deliveries()[1].rparam, b);
}

TEST_F(SceneTest, LateFrameFiresOnceAndReschedulesFromThatFrame)
{
    CZGameObject* obj = MakeObject("obj");
    const int32_t id = obj->CreateTimer(100, -1);
    auto* timer = dynamic_cast<CZTimer*>(ResolveAnimation(handle_t(id)));
    ASSERT_NE(timer, nullptr);
    // A 300 ms frame at speed 1 advances the game by 50 ms only (slow frame
    // rule); set the game time by hand to model a delayed frame.
    g_GameTime = 400;
    Frame(0);
    EXPECT_EQ(timer->due_time, 500);
    Frame(0);
    EXPECT_EQ(CountDelivered("obj", EM_TIME), 1);
}

TEST_F(SceneTest, ZeroRepeatTimerRemovesItselfSilently)
{
    CZGameObject* obj = MakeObject("obj");
    obj->CreateTimer(0, 0);
    Frame();
    Frame();
    EXPECT_EQ(TimerCount(obj), 0);
    EXPECT_EQ(CountDelivered("obj", EM_TIME), 0);
}

TEST_F(SceneTest, ClonedObjectDoesNotInheritTheTimer)
{
    CZGameObject* tmpl = MakeObject("wolf", ADD_POOL);
    tmpl->CreateTimer(0, -1);
    scene.static_objects.Remove(tmpl); // only in the pool: never updated
    CZGameObject* clone = scene.CloneObject("wolf", ADD_DYNAMIC);
    ASSERT_NE(clone, nullptr);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(CountDelivered("wolf", EM_TIME), 0);
    EXPECT_EQ(CountDelivered("wolf", EM_CREATE), 1);
    EXPECT_EQ(TimerCount(clone), 0);
    ASSERT_NE(clone->animations, nullptr); // an inert animation in its place
}

TEST_F(SceneTest, TimerOfADeletedObjectPostsNothing)
{
    CZGameObject* obj = MakeObject("obj");
    const int32_t id = obj->CreateTimer(0, -1);
    Frame();
    scene.DestroySceneObject(obj);
    EXPECT_EQ(ResolveAnimation(handle_t(id)), nullptr);
    Frame();
    Frame();
    EXPECT_EQ(CountDelivered("obj", EM_TIME), 0);
}
