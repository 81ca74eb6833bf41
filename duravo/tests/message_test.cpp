// The message queue and its dispatch.

#include "scene_fixture.h"

#include "duravo/message.h"

#include <cstring>
#include <thread>

using namespace scene_test;

namespace {

// Builds a message addressed only by name: the handle stays kNullHandle, so PostMessage has to
// resolve targetname itself. strncpy copies at most sizeof targetname bytes and pads a shorter
// name with zeros.
message Named(const char* name, int32_t code, int32_t lparam = 0, int32_t rparam = 0)
{
    message m = MakeMessage(kNullHandle, code, lparam, rparam);
    std::strncpy(m.targetname, name, sizeof m.targetname);
    return m;
}

} // namespace

TEST(MessageQueue, GrowsByItsStepAndShiftsOnRemove)
{
    // Initial capacity 2 with step 0, which selects the automatic growth step.
    CZMessageQueue q(2, 0);
    EXPECT_EQ(q.Capacity(), 2);
    // The third Add overflows the two slots and causes the single growth checked below, 2 + 4 = 6.
    for (int i = 0; i < 3; ++i)
        q.Add(MakeMessage(kNullHandle, i + 1));
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Capacity(), 6); // automatic step: at least 4
    // Removing slot 0 shifts the later records down, so ids 2 and 3 move to slots 0 and 1.
    q.RemoveAt(0);
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q[0].message_id, 2);
    EXPECT_EQ(q[1].message_id, 3);
    // Grows the count from 2 to 4 within the existing capacity of 6.
    q.SetSize(4);
    EXPECT_EQ(q[3].message_id, 0); // new records are zero-filled
    q.RemoveAt(10); // out of range: nothing
    EXPECT_EQ(q.Count(), 4);
    // Setting the size to zero also releases the storage, which is why the capacity drops to 0 as
    // well.
    q.SetSize(0);
    EXPECT_EQ(q.Capacity(), 0);

    // With an explicit step of 1000, the 1001st Add grows the queue by exactly one step: 1000 +
    // 1000 = 2000.
    CZMessageQueue big(1000, 1000);
    for (int i = 0; i < 1001; ++i)
        big.Add(MakeMessage(kNullHandle, 1));
    EXPECT_EQ(big.Capacity(), 2000);
}

TEST_F(SceneTest, PostedMessageArrivesOnTheNextFrameAndNotBefore)
{
    CZGameObject* door = MakeObject("door");
    message m = Named("door", EM_NOTIFY, 7, 9);
    ASSERT_TRUE(scene.PostMessage(m));
    EXPECT_EQ(m.p_target, door->Handle()); // the caller's record is resolved
    // Posting only queues the message. Handlers run inside Frame, so nothing is delivered yet.
    EXPECT_TRUE(Deliveries().empty());
    Frame();
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].code, EM_NOTIFY);
    EXPECT_EQ(Deliveries()[0].lparam, 7);
    EXPECT_EQ(Deliveries()[0].rparam, 9);
    EXPECT_EQ(Deliveries()[0].object, "door");
    // The second frame shows that dispatch removed the message rather than replaying it.
    Frame();
    EXPECT_EQ(Deliveries().size(), 1u); // delivered once
    EXPECT_EQ(scene.QueuedCount(), 0);
}

TEST_F(SceneTest, UnknownNameIsNeverQueued)
{
    MakeObject("door");
    message m = Named("window", EM_NOTIFY);
    // The failed lookup leaves p_target untouched and adds nothing to the queue.
    EXPECT_FALSE(scene.PostMessage(m));
    EXPECT_EQ(m.p_target, kNullHandle);
    EXPECT_EQ(scene.QueuedCount(), 0);
    // A name filling all 32 bytes without a terminator matches nothing.
    message full{};
    // Every byte is 'a', so the name lookup must limit its comparison to the field's size.
    std::memset(full.targetname, 'a', sizeof full.targetname);
    EXPECT_FALSE(scene.PostMessage(full));
}

TEST_F(SceneTest, MessagePostedDuringDispatchWaitsAFrame)
{
    CZGameObject* a = MakeObject("a");
    MakeObject("b");
    Recorder(a)->onMessage = [&](const message& m) {
        if (m.message_id == EM_NOTIFY) {
            message again = Named("b", EM_COMMAND, 1);
            // This post happens during the first frame's dispatch. It must stay queued for the
            // next frame instead of joining the current one.
            scene.PostMessage(again);
        }
    };
    scene.PostMessage(a->Handle(), EM_NOTIFY);
    Frame();
    EXPECT_EQ(CountDelivered("a", EM_NOTIFY), 1);
    EXPECT_EQ(CountDelivered("b", EM_COMMAND), 0);
    // The one queued record is b's EM_COMMAND.
    EXPECT_EQ(scene.QueuedCount(), 1);
    Frame();
    ASSERT_EQ(CountDelivered("b", EM_COMMAND), 1);
    // The command reaches b on the second Frame call, not during the first.
    EXPECT_EQ(Deliveries().back().frame, 2);
}

TEST_F(SceneTest, DeletedObjectGetsOnlyDestroy)
{
    CZGameObject* door = MakeObject("door");
    const handle_t h = door->Handle();
    // Deleting queues the destruction. The object stays reachable until dispatch, so both posts
    // below still find it.
    scene.DeleteObject(door);
    scene.PostMessage(h, EM_NOTIFY);
    message byName = Named("door", EM_COMMAND);
    EXPECT_TRUE(scene.PostMessage(byName)); // still alive while queued
    Frame();
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].code, EM_DESTROY);
    // After dispatch the handle resolves to nothing, and the name lookup and dynamic list no
    // longer hold it.
    EXPECT_EQ(ResolveLink(h), nullptr);
    EXPECT_EQ(scene.FindObjectByName("door"), nullptr);
    EXPECT_EQ(scene.dynamic_objects.Count(), 0);
    // The sound sources of the object were deleted while it still existed.
    ASSERT_EQ(sound.ownerDeletes.size(), 1u);
    // Posting to the dead handle later delivers nothing.
    scene.PostMessage(h, EM_NOTIFY);
    Frame();
    EXPECT_EQ(Deliveries().size(), 1u);
}

TEST_F(SceneTest, DestroyWithoutControllerStillDestroys)
{
    // The final false creates the rock without a controller, so no handler receives EM_DESTROY,
    // yet the removal still has to run.
    CZGameObject* rock = MakeObject("rock", ADD_STATIC, 0.0f, false);
    rock->room_ids[0] = 2;
    rock->room_ids[1] = 5;
    scene.DeleteObject(rock);
    Frame();
    EXPECT_EQ(scene.static_objects.Count(), 0);
    // Each nonzero room id is left in stored order, first 2 and then 5.
    ASSERT_EQ(rooms.removed.size(), 2u);
    EXPECT_EQ(rooms.removed[0].first, 2);
    EXPECT_EQ(rooms.removed[1].first, 5);
}

TEST_F(SceneTest, MessagesToUnlistedObjectsAreSkipped)
{
    // The -1 puts the object in no scene list, so its message is dropped at dispatch.
    CZGameObject* loose = MakeObject("loose", -1);
    scene.PostMessage(loose->Handle(), EM_NOTIFY);
    Frame();
    EXPECT_TRUE(Deliveries().empty());
    // A class-0 part in the chain of a dynamic object is a scene object.
    CZGameObject* owner = MakeObject("owner");
    // Attaching it under a listed dynamic object makes it reachable through its owner's chain.
    owner->Attach(loose);
    scene.PostMessage(loose->Handle(), EM_NOTIFY);
    Frame();
    EXPECT_EQ(CountDelivered("loose", EM_NOTIFY), 1);
    EXPECT_EQ(scene.FindObjectByName("loose"), loose);
}

TEST_F(SceneTest, ControllerDeletingItsOwnObjectIsSafe)
{
    CZGameObject* a = MakeObject("a");
    const handle_t h = a->Handle();
    Recorder(a)->onMessage = [&](const message& m) {
        // Deletion happens while this very object's message is being dispatched. The second queued
        // message, EM_COMMAND, must then be skipped, hence the single delivery.
        a->LinkDelete(); // the script's self.Delete() inside its own handler
        EXPECT_EQ(ResolveLink(h), nullptr);
        EXPECT_EQ(scene.dynamic_objects.Count(), 0);
    };
    scene.PostMessage(h, EM_NOTIFY);
    scene.PostMessage(h, EM_COMMAND);
    Frame();
    EXPECT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(ResolveLink(h), nullptr);
}

TEST_F(SceneTest, DeleteThenLoadRunInOneDispatch)
{
    std::vector<std::string> loads;
    ScenePorts().loadScene = [&](const char* name) {
        loads.push_back(name);
        // The loader posts EM_CREATE for what it makes.
        CZGameObject* fresh = MakeObject("fresh");
        scene.PostMessage(fresh->Handle(), EM_CREATE);
    };
    MakeObject("old1");
    MakeObject("old2", ADD_STATIC);
    MakeObject("ui", ADD_INTERFACE);
    // Mask 255 covers dynamic, static and interface objects, and all three receive EM_DESTROY
    // below.
    scene.Delete(255);
    scene.Load("level.xml");
    // Load already clears g_InitialLoad when it queues, before any frame runs.
    EXPECT_EQ(g_InitialLoad, 0);
    Frame();
    EXPECT_EQ(CountDelivered("old1", EM_DESTROY), 1);
    EXPECT_EQ(CountDelivered("old2", EM_DESTROY), 1);
    EXPECT_EQ(CountDelivered("ui", EM_DESTROY), 1);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], "level.xml");
    // Each subsystem is cleared once for the single delete and its lightmaps released once.
    EXPECT_EQ(physics.clears, 1);
    EXPECT_EQ(rooms.clears, 1);
    EXPECT_EQ(render.lightmapReleases, 1);
    // The new object is listed and its EM_CREATE comes next frame.
    EXPECT_NE(scene.FindObjectByName("fresh"), nullptr);
    EXPECT_EQ(CountDelivered("fresh", EM_CREATE), 0);
    Frame();
    EXPECT_EQ(CountDelivered("fresh", EM_CREATE), 1);
}

TEST_F(SceneTest, FullUnloadDropsObjectMessagesButKeepsSystemOnes)
{
    MakeObject("a");
    std::vector<int> loads;
    ScenePorts().loadScene = [&](const char*) { loads.push_back(1); };
    // A full system unload. Object messages queued after it are discarded, while the following
    // load and the second unload still run.
    scene.PostMessage(kSystemTarget, SM_UNLOAD, 255);
    CZGameObject* b = MakeObject("b");
    scene.PostMessage(b->Handle(), EM_NOTIFY); // behind the unload: dropped
    scene.Load("x.xml");
    scene.PostMessage(kSystemTarget, SM_UNLOAD, 255); // a second unload
    Frame();
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_EQ(loads.size(), 1u);
    // One physics clear per unload, so two.
    EXPECT_EQ(physics.clears, 2);
    EXPECT_EQ(scene.QueuedCount(), 0);
    EXPECT_EQ(scene.dynamic_objects.Count(), 0);
}

TEST_F(SceneTest, LoadGameMessageUsesTheLoadSlot)
{
    int slot = -100;
    ScenePorts().loadGame = [&](int s) { slot = s; };
    scene.load_slot = 7;
    // The scene's load_slot (7) reaches the load port, not this message's lparam of 1.
    scene.PostMessage(kSystemTarget, SM_LOAD, 1);
    scene.PostMessage(kSystemTarget, 0x800 | 5); // unknown system code: nothing
    Frame();
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(scene.QueuedCount(), 0);
}

TEST_F(SceneTest, LoadRefusesOverlongName)
{
    std::string name(300, 'x');
    // A 300-character name is refused before anything is queued or copied.
    scene.Load(name.c_str());
    EXPECT_EQ(scene.QueuedCount(), 0);
    scene.Load("ok.xml");
    EXPECT_EQ(scene.QueuedCount(), 1);
    EXPECT_STREQ(scene.scene_file, "ok.xml");
    // Load queues one SM_LOAD record aimed at the system target.
    EXPECT_EQ(scene.QueuedAt(0).p_target, kSystemTarget);
    EXPECT_EQ(scene.QueuedAt(0).message_id, SM_LOAD);
}

TEST_F(SceneTest, PostingFromAnotherThreadIsSerialised)
{
    CZGameObject* a = MakeObject("a");
    const handle_t h = a->Handle();
    // A second thread posts 2000 sound messages while this thread keeps running frames, so
    // queueing and dispatch overlap.
    std::thread watchdog([&] {
        for (int i = 0; i < 2000; ++i)
            scene.PostMessage(h, EM_SOUND, i);
    });
    int frames = 0;
    // The 100000-frame cap stops a stalled post from hanging the test. Yielding after 50 frames
    // gives the poster time to run.
    while (CountDelivered("a", EM_SOUND) < 2000 && frames < 100000) {
        Frame();
        ++frames;
        if (frames > 50)
            std::this_thread::yield();
    }
    watchdog.join();
    // One more frame after join delivers anything posted after the last check.
    Frame();
    ASSERT_EQ(CountDelivered("a", EM_SOUND), 2000);
    // In posting order.
    int expect = 0;
    // Sequential lparam values prove that no post was lost or reordered between threads.
    for (const Delivery& d : Deliveries()) {
        if (d.code == EM_SOUND) {
            EXPECT_EQ(d.lparam, expect++);
        }
    }
}

// A handler that posts itself again and then an unload is reached again
// after every unload within the same dispatch: the frame stops at its limit,
// the rest waits for the next frame, and the run-over is logged once.
TEST_F(SceneTest, AFrameHandlesAtMostItsLimitOfMessages)
{
    CZGameObject* a = MakeObject("a");
    constexpr int kLimit = CZScene::kDispatchLimit;
    int handled = 0;
    Recorder(a)->onMessage = [&](const message&) {
        // Without the limit one dispatch would take every one of these.
        if (++handled < 3 * kLimit) {
            scene.PostMessage(a->Handle(), EM_NOTIFY);
            scene.PostMessage(kSystemTarget, SM_UNLOAD, 0);
        }
    };
    scene.PostMessage(a->Handle(), EM_NOTIFY);
    scene.PostMessage(kSystemTarget, SM_UNLOAD, 0);
    testing::internal::CaptureStderr();
    SetLogEcho(true);
    Frame();
    const int first = handled;
    Frame();
    const int second = handled - first;
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    // Each round is the object's message and an unload: two records.
    EXPECT_EQ(first, kLimit / 2);
    EXPECT_EQ(second, kLimit / 2);
    EXPECT_GT(scene.QueuedCount(), 0);
    const std::string line = "Messages: a frame handles at most 65536, ";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // Two frames overran the limit, but the warning appears only once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged once";
    // Removing the handler stops the refilling so the loop can drain the queue.
    Recorder(a)->onMessage = nullptr;
    while (scene.QueuedCount() > 0)
        Frame();
}
