// The layered walking animation: its element read and written, the checks of
// the reader, state requests and allowed frames, layer steps with events and
// transitions, root motion at different frame rates, turning, height, the
// setters, cloning and the script functions.
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/native_controllers.h"
#include "duravo/models/tests/models_fixture.h"
#include "duravo/scene.h"
#include "eza_writer.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

std::string Logged(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A 1 s sequence of 31 keys: bone 0 moves `stride` along -y, bone 1 turns
// about z from 0 to `turn` degrees.
std::vector<uint8_t> Sequence(float length, float stride, float turn)
{
    const uint32_t keys = 31;
    EzaChannelSpec root{0, keys, ANI_TRANSLATION | ANI_ROTATION, {}};
    EzaChannelSpec limb{1, keys, ANI_ROTATION, {}};
    for (uint32_t k = 0; k < keys; ++k) {
        const float p = float(k) / float(keys - 1);
        root.data.insert(root.data.end(), {0, -stride * p, 5, 0, 0, 0, 1});
        const float a = turn * p * 3.14159265f / 360.0f;
        limb.data.insert(limb.data.end(), {0, 0, std::sin(a), std::cos(a)});
    }
    return EncodeEza(length, {root, limb});
}

class FreeWalkTest : public MeshFolder {
protected:
    void SetUp() override
    {
        MeshFolder::SetUp();
        g_SequenceCache.Clear();
        g_Scene = &scene;
        owner = std::make_unique<CZGameObject>();
        owner->SetName("walker");
        owner->SetBoneCount(3);
        Write("walk.eza", Sequence(1.0f, 90.0f, 60.0f));
        Write("run.eza", Sequence(0.5f, 120.0f, -60.0f));
        Write("stand.eza", Sequence(2.0f, 0.0f, 10.0f));
    }
    void TearDown() override
    {
        owner.reset();
        g_Scene = nullptr;
        g_SequenceCache.Clear();
        MeshFolder::TearDown();
    }
    CZFreeWalkAnimation* Read(const std::string& element, CZLink* on = nullptr)
    {
        text.assign(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        CZLink* o = on ? on : owner.get();
        CZFreeWalkAnimation* a = ReadFreeWalkAnimation(o, tree.GetRoot());
        o->AttachAnimation(a);
        return a;
    }
    // Messages queued in the scene with code EN_ANIMATION.
    std::vector<message> Posted()
    {
        std::vector<message> out;
        for (int32_t i = 0; i < scene.QueuedCount(); ++i)
            if (scene.QueuedAt(i).message_id == EN_ANIMATION)
                out.push_back(scene.QueuedAt(i));
        return out;
    }
    // One applied frame of `ms` game milliseconds.
    void Frame(CZFreeWalkAnimation* a, int32_t ms)
    {
        g_FrameDelta = ms;
        a->Apply(++stamp);
        g_FrameDelta = 0;
    }
    void ClearQueue()
    {
        scene.queue.RemoveAll();
    }

    CZScene scene;
    uint32_t stamp = 100;
    std::unique_ptr<CZGameObject> owner;
    std::vector<char> text;
};

// Two states (stand, walk) and a run, the root on bone 0 of layer 0, bone 1
// animated; the walk is left and entered through allowed frames.
const char* const kWalker = R"(<FreeWalkAnimation driven_layer="0" driven_chanel="0" integrator_step="0.03">
  <can_add_rotate state_id="1" max_speed="90"/>
  <layer activestate="0" name="body">
    <chanel id="1"/>
    <state id="0"><animation name="stand.eza"/></state>
    <state id="1"><animation name="walk.eza"/><event frame="0" event_id="12"/><event frame="15" event_id="12"/></state>
    <state id="2"><animation name="run.eza"/><event frame="3" event_id="100"/></state>
    <transaction from_id="-1" to_id="-1" duration="6"><allowed_frames from="-1" to="0"/></transaction>
  </layer>
</FreeWalkAnimation>)";

// ---- the element ---------------------------------------------------------------------

TEST_F(FreeWalkTest, ReadsTheRecordsAsTheFileGivesThem)
{
    CZFreeWalkAnimation* a = Read(R"(<FreeWalkAnimation driven_layer="0" driven_chanel="0" active_angle="30">
      <support bone_id="2"><position x="1" y="2" z="3"/></support>
      <bias_modifier bone_id="2" x_up="0.5" y_up="2" z_up="-3" x_down="4" y_down="5.9" z_down="6"/>
      <layer activestate="1" name="club">
        <chanel id="1"/><chanel id="2"/><chanel/>
        <state id="0"><animation name="stand.eza"/><animation name="walk.eza"/><animation name="run.eza"/>
          <transaction from_id="7" to_id="1" duration="3" inplace="0"/></state>
        <state id="1" force_transaction="0" delta_forward="45.5"><animation name="walk.eza"/>
          <event frame="0" event_id="10"/><event frame="3" event_id="11"/></state>
        <transaction from_id="1" to_id="0" duration="4"><allowed_frames from="10000" to="2"/></transaction>
      </layer>
    </FreeWalkAnimation>)");
    EXPECT_EQ(a->GetAnimationClass(), 2);
    EXPECT_FLOAT_EQ(a->GetHeading(), 30.0f);
    EXPECT_FLOAT_EQ(a->target_heading, 30.0f);
    ASSERT_EQ(a->layers.size(), 1u);
    const FreeWalkLayer& l = a->layers[0];
    EXPECT_STREQ(l.name, "club");
    EXPECT_EQ(l.notify, owner->Handle());
    EXPECT_EQ(l.owner, a);
    ASSERT_EQ(l.channels.size(), 2u); // a chanel without id is skipped
    EXPECT_EQ(l.channels[1].id, 2);
    ASSERT_EQ(l.states.size(), 2u);
    // Weights 1, 0, 0.
    ASSERT_EQ(l.states[0].animations.size(), 3u);
    EXPECT_FLOAT_EQ(l.states[0].animations[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(l.states[0].animations[1].weight, 0.0f);
    EXPECT_FLOAT_EQ(l.states[0].animations[2].weight, 0.0f);
    // Frame 0 fires just after the start, frame 3 half a frame early.
    ASSERT_EQ(l.states[1].events.size(), 2u);
    EXPECT_FLOAT_EQ(l.states[1].events[0].time, 0.015f);
    EXPECT_NEAR(l.states[1].events[1].time, 0.085f, 1e-6f);
    EXPECT_FLOAT_EQ(l.states[1].delta_forward, 45.5f);
    // The transaction inside state 0 starts from state 0 whatever its
    // from_id says, and inplace="0" still sets the flag.
    ASSERT_EQ(l.transitions.size(), 2u);
    EXPECT_EQ(l.transitions[0].from_id, 0);
    EXPECT_EQ(l.transitions[0].inplace, 1);
    EXPECT_EQ(l.transitions[1].from_id, 1);
    ASSERT_EQ(l.transitions[1].allowed.size(), 1u);
    EXPECT_EQ(l.transitions[1].allowed[0].from, 10000);
    // Bias angles are whole numbers.
    ASSERT_EQ(a->bias_modifiers.size(), 1u);
    EXPECT_FLOAT_EQ(a->bias_modifiers[0].x_up, 0.0f);
    EXPECT_FLOAT_EQ(a->bias_modifiers[0].y_down, 5.0f);
    ASSERT_EQ(a->supports.size(), 1u);
    EXPECT_FLOAT_EQ(a->supports[0].position.z, 3.0f);
    // The active state 1 forces state 0: its transition starts while reading.
    EXPECT_EQ(l.current, 1);
    EXPECT_EQ(l.Pending(), 0);
}

TEST_F(FreeWalkTest, ReaderDropsOrClampsWhatIsOutOfRange)
{
    CZFreeWalkAnimation* a = nullptr;
    const std::string log = Logged([&] {
        a = Read(R"(<FreeWalkAnimation driven_layer="3" driven_chanel="500" integrator_step="0">
          <layer activestate="9">
            <chanel id="-2"/><chanel id="200"/><chanel id="199"/>
            <state id="0"><animation name="walk.eza"/></state>
            <state id="5"><animation name="run.eza"/></state>
            <transaction from_id="0" to_id="2"/>
            <transaction from_id="-3" to_id="1"/>
            <transaction from_id="0" to_id="1" duration="-4"/>
          </layer>
        </FreeWalkAnimation>)");
    });
    EXPECT_EQ(a->driven_layer, -1);
    EXPECT_EQ(a->driven_chanel, -1);
    EXPECT_FLOAT_EQ(a->integrator_step, 0.03f);
    const FreeWalkLayer& l = a->layers[0];
    ASSERT_EQ(l.channels.size(), 1u);
    EXPECT_EQ(l.channels[0].id, 199);
    EXPECT_EQ(l.states[1].id, 1);
    EXPECT_EQ(l.current, 0);
    ASSERT_EQ(l.transitions.size(), 1u);
    EXPECT_EQ(l.transitions[0].duration, 0);
    for (const char* line :
         {"integrator_step 0.000000 is not positive, 0.03 is used", "driven_chanel 500 out of range",
          "driven_layer 3 out of range", "chanel -2 of layer 0 out of range", "chanel 200 of layer 0 out of range",
          "state id 5 at position 1 of layer 0 is taken as 1", "activestate 9 of layer 0 out of range",
          "transition 0 -> 2 of layer 0 names a state the layer lacks", "transition -3 -> 1 of layer 0",
          "transition 0 -> 1 of layer 0 has duration -4"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The checked animation runs.
    a->Step(40.0f);
    a->Step(40.0f);
}

TEST_F(FreeWalkTest, WrittenElementReadsBackToTheSameText)
{
    CZFreeWalkAnimation* a = Read(R"(<FreeWalkAnimation driven_layer="0" driven_chanel="0" active_angle="-12.5" integrator_step="0.02">
      <can_add_rotate state_id="1" max_speed="120.25"/>
      <bias_modifier bone_id="1" x_up="1" y_up="0" z_up="-2" x_down="3" y_down="0" z_down="0"/>
      <layer activestate="0" name="club">
        <chanel id="1"/><chanel id="2"/>
        <state id="0"><animation name="stand.eza"/><event frame="0" event_id="12"/></state>
        <state id="1" force_transaction="0" delta_forward="90"><animation name="walk.eza"/><animation name="run.eza"/>
          <event frame="3" event_id="10"/><event frame="29" event_id="101"/>
          <transaction to_id="0" duration="5" inplace=""><allowed_frames from="10000" to="0"/></transaction></state>
        <state id="2"/>
        <transaction from_id="-1" to_id="1" duration="6"><allowed_frames from="-1" to="3"/><allowed_frames from="12" to="0"/></transaction>
      </layer>
      <layer activestate="1"><chanel id="2"/><state id="0"/><state id="1"><animation name="run.eza"/></state></layer>
    </FreeWalkAnimation>)");
    const std::string first = a->WriteXml();
    EXPECT_EQ(first.rfind("<FreeWalkAnimation driven_layer =\"0\" driven_chanel =\"0\" active_angle =\"-12.500000\" "
                          "integrator_step =\"0.020000\"> <can_add_rotate state_id =\"1\" max_speed =\"120.250000\"/>\n\r",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("<transaction from_id=\"1\" to_id=\"0\" inplace=\"1\" duration=\"5\"><allowed_frames "
                         "from=\"10000\" to=\"0\"/> \n\r</transaction>\n\r"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("<state id=\"1\" force_transaction=\"0\" \n\rdelta_forward=\"90.000000\"\n\r><event "
                         "frame=\"3\" event_id=\"10\" /><event frame=\"29\" event_id=\"101\" /><animation "
                         "name=\"walk.eza\"/>\n\r<animation name=\"run.eza\"/>\n\r</state>"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("<state id=\"2\" ></state><chanel id=\"1\"/><chanel id=\"2\"/></layer>"), std::string::npos)
        << first;
    EXPECT_EQ(first.substr(first.size() - 22), "</FreeWalkAnimation>\n\r");

    CZGameObject other;
    other.SetBoneCount(3);
    CZFreeWalkAnimation* b = Read(first, &other);
    const std::string second = b->WriteXml();
    EXPECT_EQ(first, second);
    EXPECT_EQ(b->layers[0].states[0].events[0].time, a->layers[0].states[0].events[0].time);
    EXPECT_EQ(b->layers[0].states[1].events[0].time, a->layers[0].states[1].events[0].time);
}

// ---- state requests ------------------------------------------------------------------

// Two 30-frame states; the transition's allowed frames are given.
std::string TwoStates(const std::string& allowed, int duration = 5)
{
    return "<FreeWalkAnimation><layer activestate=\"0\"><chanel id=\"1\"/>"
           "<state id=\"0\"><animation name=\"walk.eza\"/></state>"
           "<state id=\"1\"><animation name=\"walk.eza\"/></state>"
           "<transaction from_id=\"0\" to_id=\"1\" duration=\"" +
           std::to_string(duration) + "\">" + allowed + "</transaction></layer></FreeWalkAnimation>";
}

TEST_F(FreeWalkTest, AllowedFramesChooseTheShortestWait)
{
    struct Case {
        const char* allowed;
        int chosenFrom;
        float waitFrames;
    } cases[] = {
        // Frame 20 of 30: from 10 waits 20 frames, from 25 waits 5.
        {R"(<allowed_frames from="10" to="0"/>)", 10, 20},
        {R"(<allowed_frames from="25" to="0"/>)", 25, 5},
        {R"(<allowed_frames from="10" to="0"/><allowed_frames from="25" to="0"/>)", 25, 5},
        {R"(<allowed_frames from="20" to="0"/>)", 20, 30},
        // At once.
        {R"(<allowed_frames from="-1" to="0"/><allowed_frames from="21" to="0"/>)", -1, 0},
        // The blend of 5 frames ends one frame before the end of the cycle.
        {R"(<allowed_frames from="10000" to="0"/>)", 10000, 4},
    };
    for (const Case& c : cases) {
        CZGameObject o;
        o.SetBoneCount(2);
        CZFreeWalkAnimation* a = Read(TwoStates(c.allowed), &o);
        FreeWalkLayer& l = a->layers[0];
        l.time = 20.5f / 30.0f; // frame 20 (and a half)
        EXPECT_EQ(a->RequestState(0, 1), 1) << c.allowed;
        ASSERT_NE(l.chosen, nullptr) << c.allowed;
        EXPECT_EQ(l.chosen->from, c.chosenFrom) << c.allowed;
        EXPECT_NEAR(l.blend_start * 30.0f, 20.0f + c.waitFrames, 1e-3f) << c.allowed;
        EXPECT_NEAR((l.blend_end - l.blend_start) * 30.0f, 5.0f, 1e-3f) << c.allowed;
        EXPECT_EQ(l.Pending(), 1);
    }
    // The end of the cycle with a blend longer than what is left of it waits
    // for the next cycle.
    CZGameObject o;
    o.SetBoneCount(2);
    CZFreeWalkAnimation* a = Read(TwoStates(R"(<allowed_frames from="10000" to="0"/>)", 12), &o);
    a->layers[0].time = 20.0f / 30.0f;
    EXPECT_EQ(a->RequestState(0, 1), 1);
    EXPECT_NEAR(a->layers[0].blend_start * 30.0f, 20.0f + 30 - 20 - 12 - 1 + 30, 1e-3f);
}

TEST_F(FreeWalkTest, RequestResultsFollowTheLayersState)
{
    CZFreeWalkAnimation* a = Read(TwoStates(R"(<allowed_frames from="-1" to="0"/>)", 10));
    a->Step(0.0f);
    EXPECT_EQ(a->RequestState(0, 0), 2); // already current
    EXPECT_EQ(a->RequestState(0, 7), 0); // no such state
    EXPECT_EQ(a->RequestState(1, 0), -1);
    EXPECT_EQ(a->RequestState(-1, 0), -1);
    EXPECT_EQ(a->RequestState(0, 1), 1);
    EXPECT_EQ(a->RequestState(0, 1), 1); // already pending
    a->Step(100.0f);                     // inside the blend
    // No transition back from 1 to 0 exists, and none from 0 to 0 is needed;
    // a transition from any state makes the blend refuse with 3.
    CZFreeWalkAnimation* b = Read(R"(<FreeWalkAnimation><layer><chanel id="1"/>
        <state id="0"><animation name="walk.eza"/></state><state id="1"><animation name="walk.eza"/></state>
        <state id="2"><animation name="run.eza"/></state>
        <transaction from_id="-1" to_id="-1" duration="10"><allowed_frames from="-1" to="0"/></transaction>
      </layer></FreeWalkAnimation>)");
    b->Step(0.0f);
    EXPECT_EQ(b->RequestState(0, 1), 1);
    b->Step(100.0f);
    EXPECT_GT(b->layers[0].blend_factor, 0.0f);
    EXPECT_LT(b->layers[0].blend_factor, 1.0f);
    EXPECT_EQ(b->RequestState(0, 2), 3);
    // A transition without allowed frames refuses, and the next step makes
    // the change.
    CZFreeWalkAnimation* c = Read(TwoStates(""));
    c->Step(0.0f);
    EXPECT_EQ(c->RequestState(0, 1), 0);
    c->Step(40.0f);
    EXPECT_EQ(c->GetCurrentState(0), 1);
    EXPECT_EQ(c->GetCurrentState(3), -1);
}

TEST_F(FreeWalkTest, RequestAtFrameReplacesTheBlend)
{
    CZFreeWalkAnimation* a = Read(TwoStates(R"(<allowed_frames from="-1" to="0"/>)", 10));
    a->Step(0.0f);
    a->Step(500.0f);
    EXPECT_EQ(a->RequestStateAtFrame(0, 0, 0, 4), 2);
    EXPECT_EQ(a->RequestStateAtFrame(0, 5, 0, 4), 0);
    EXPECT_EQ(a->RequestStateAtFrame(0, 1, 31, 4), 4); // beyond the 30 frames
    EXPECT_EQ(a->RequestStateAtFrame(0, 1, -1, 4), 4);
    EXPECT_EQ(a->RequestStateAtFrame(2, 1, 0, 4), -1);
    EXPECT_EQ(a->RequestStateAtFrame(0, 1, 15, 4), 1);
    const FreeWalkLayer& l = a->layers[0];
    EXPECT_FLOAT_EQ(l.blend_start, 0.5f);
    EXPECT_NEAR(l.blend_end, 0.5f + 4.0f / 30.0f, 1e-6f);
    // Reached after the blend, playing from frame 15.
    a->Step(200.0f);
    EXPECT_EQ(a->GetCurrentState(0), 1);
    EXPECT_NEAR(l.time + l.current_offset, 0.5f + 0.2f, 1e-5f);
}

// ---- layer steps and events ------------------------------------------------------------

TEST_F(FreeWalkTest, EventsStateChangesAndCycleBoundariesArePosted)
{
    CZGameObject hitTarget;
    CZFreeWalkAnimation* a = Read(kWalker);
    a->Step(0.0f); // the clock starts: time 0
    ClearQueue();
    EXPECT_EQ(a->RequestState(0, 1), 1);
    a->Step(100.0f); // blending into the walk (6 frames)
    EXPECT_TRUE(Posted().empty());
    a->Step(150.0f); // t = 0.25: the walk is reached at 0.2
    std::vector<message> m = Posted();
    // The walk has played since the blend began: its frame 0 fell inside
    // the blend, when the stand's events were scanned.
    ASSERT_EQ(m.size(), 1u);
    m.insert(m.begin(), message{});
    EXPECT_EQ(m[1].lparam, 1); // state reached
    EXPECT_EQ(m[1].rparam, 1);
    EXPECT_EQ(m[1].i[1], 0);
    EXPECT_EQ(m[1].i[2], int32_t(a->Handle()));
    EXPECT_EQ(m[1].i[3], 0); // the state left
    EXPECT_EQ(m[1].p_target, owner->Handle());
    ClearQueue();
    // Frame 15 (0.485 s into the cycle) and the cycle's end; one call
    // covering three cycles fires each once per pass.
    a->Step(3000.0f);
    m = Posted();
    int steps = 0, boundaries = 0;
    for (const message& x : m) {
        steps += x.lparam == 12;
        boundaries += x.lparam == 2;
        EXPECT_EQ(x.rparam, 1);
    }
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(boundaries, 3);
    ClearQueue();

    // Ids of 100 and more go to the event object, which SetTargetHeight
    // gives; without one they go nowhere.
    EXPECT_EQ(a->RequestState(0, 2), 1);
    a->Step(400.0f);
    for (const message& x : Posted())
        EXPECT_NE(x.lparam, 100);
    ClearQueue();
    a->SetTargetHeight(0.0f, hitTarget.Handle());
    a->Step(500.0f);
    m = Posted();
    bool hit = false;
    for (const message& x : m)
        if (x.lparam == 100) {
            hit = true;
            EXPECT_EQ(x.p_target, hitTarget.Handle());
        } else {
            EXPECT_EQ(x.p_target, owner->Handle());
        }
    EXPECT_TRUE(hit);
}

TEST_F(FreeWalkTest, ForcedTransitionsChainAndWeightZeroStopsTheClock)
{
    CZFreeWalkAnimation* a = Read(R"(<FreeWalkAnimation><layer activestate="0"><chanel id="1"/>
        <state id="0"><animation name="walk.eza"/></state>
        <state id="1" force_transaction="0"><animation name="run.eza"/></state>
        <transaction from_id="-1" to_id="-1" duration="3"><allowed_frames from="-1" to="0"/></transaction>
      </layer></FreeWalkAnimation>)");
    a->Step(0.0f);
    EXPECT_EQ(a->RequestState(0, 1), 1);
    a->Step(200.0f);
    EXPECT_EQ(a->GetCurrentState(0), 1);
    EXPECT_EQ(a->layers[0].Pending(), 0); // the forced state is requested at once
    a->Step(200.0f);
    EXPECT_EQ(a->GetCurrentState(0), 0);

    a->SetLayerWeight(0, 0.0f);
    const float t = a->layers[0].time;
    owner->bones[1].rotation = quat_t(0, 0, 0, 1);
    a->Step(500.0f);
    EXPECT_FLOAT_EQ(a->layers[0].time, t);
    EXPECT_FLOAT_EQ(owner->bones[1].rotation.z, 0.0f); // nothing applied
    a->SetLayerWeight(5, 1.0f);                         // ignored
    a->SetLayerTimeScale(-1, 2.0f);                     // ignored
}

TEST_F(FreeWalkTest, ChannelsIndexTheSequenceByTheirId)
{
    // Channel 0 of the file animates bone 2 and channel 1 bone 0: a layer's
    // channel id is the sequence's channel index, whatever bone the file
    // names for it. Channel id 2 lies past the sequence's two channels.
    EzaChannelSpec first{2, 2, ANI_TRANSLATION, {7, 0, 0, 7, 0, 0}};
    EzaChannelSpec second{0, 2, ANI_TRANSLATION, {0, 9, 0, 0, 9, 0}};
    Write("swapped.eza", EncodeEza(1.0f, {first, second}));
    CZFreeWalkAnimation* a = Read(R"(<FreeWalkAnimation>
  <layer activestate="0"><chanel id="0"/><chanel id="1"/><chanel id="2"/>
    <state id="0"><animation name="swapped.eza"/></state></layer></FreeWalkAnimation>)");
    owner->bones[2].position = vec3_t(-1, -1, -1);
    const std::string log = Logged([&] { Frame(a, 16); });
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, 7.0f);
    EXPECT_FLOAT_EQ(owner->bones[1].position.y, 9.0f);
    // The channel the sequence lacks is logged and samples nothing.
    EXPECT_FLOAT_EQ(owner->bones[2].position.x, -1.0f);
    EXPECT_EQ(a->layers[0].channels[2].flags, 0u);
    EXPECT_NE(log.find("CZAniSequence :: chanel < 0 || chanel >= chanels_count"), std::string::npos) << log;
}

TEST_F(FreeWalkTest, StatesWithoutASequenceLastOneFrame)
{
    Write("tiny.eza", Sequence(0.01f, 1.0f, 1.0f));
    CZFreeWalkAnimation* a = nullptr;
    const std::string log = Logged([&] { a = Read(R"(<FreeWalkAnimation><layer activestate="0"><chanel id="1"/>
        <state id="0"/>
        <state id="1"><animation name="tiny.eza"/><event frame="0" event_id="12"/></state>
        <state id="2"><animation name="missing.eza"/></state>
        <transaction from_id="-1" to_id="-1" duration="2"><allowed_frames from="10000" to="0"/><allowed_frames from="5" to="0"/></transaction>
      </layer></FreeWalkAnimation>)"); });
    for (const char* line : {"state 0 of layer 0 has no sequence, it lasts one frame",
                             "state 1 of layer 0 is shorter than a frame, it lasts one frame",
                             "state 2 of layer 0 has no sequence, it lasts one frame"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FLOAT_EQ(a->StateLength(&a->layers[0].states[0]), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(a->StateLength(&a->layers[0].states[1]), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(a->StateLength(&a->layers[0].states[2]), 1.0f / 30.0f);
    a->Step(0.0f);
    for (int s : {1, 2, 0, 1}) {
        EXPECT_EQ(a->RequestState(0, s), 1);
        for (int i = 0; i < 5 && a->GetCurrentState(0) != s; ++i)
            a->Step(40.0f);
        EXPECT_EQ(a->GetCurrentState(0), s);
    }
    a->Step(1000.0f);
}

// ---- root motion, turning and height ------------------------------------------------------

// The walker's bone-0 path over `total` ms of frames of `frameMs`.
vec3_t Walk(CZFreeWalkAnimation* a, CZGameObject& o, float frameMs, float total)
{
    a->Step(0.0f);
    a->RequestStateAtFrame(0, 1, 0, 0);
    for (float t = 0; t < total - 1e-3f; t += frameMs)
        a->Step(frameMs);
    return o.bones[0].position;
}

TEST_F(FreeWalkTest, RootPathDoesNotDependOnTheFrameRate)
{
    CZGameObject fast, slow;
    fast.SetBoneCount(3);
    slow.SetBoneCount(3);
    fast.bones[0].position = slow.bones[0].position = vec3_t(100, 200, 5);
    CZFreeWalkAnimation* a = Read(kWalker, &fast);
    CZFreeWalkAnimation* b = Read(kWalker, &slow);
    const vec3_t p = Walk(a, fast, 10.0f, 4000.0f);
    const vec3_t q = Walk(b, slow, 40.0f, 4000.0f);
    EXPECT_NEAR(p.x, q.x, 1e-3f);
    EXPECT_NEAR(p.y, q.y, 1e-3f);
    EXPECT_NEAR(p.z, q.z, 1e-3f);
    // 90 units a second along -y.
    EXPECT_NEAR(p.y, 200.0f - 90.0f * 4.0f, 0.5f);
    EXPECT_NEAR(p.x, 100.0f, 1e-3f);
    // The root stays at the height it was found at.
    EXPECT_NEAR(p.z, 5.0f, 1e-3f);
}

TEST_F(FreeWalkTest, RootMotionFollowsTheHeading)
{
    CZFreeWalkAnimation* a = Read(kWalker);
    a->SetTargetHeading(90.0f); // before the first step: taken at once
    EXPECT_FLOAT_EQ(a->GetHeading(), 90.0f);
    const vec3_t p = Walk(a, *owner, 40.0f, 2000.0f);
    // Turned by 90 degrees, -y becomes +x.
    EXPECT_GT(p.x, 150.0f);
    EXPECT_NEAR(p.y, 0.0f, 1e-2f);
    EXPECT_NEAR(owner->bones[0].GetRotationDegrees().z, 90.0f, 1e-2f);
}

TEST_F(FreeWalkTest, HeadingTurnsTheShortWay)
{
    struct Case {
        float from, to;
        float first; // heading after one 100 ms frame at 90 degrees a second
    } cases[] = {{170, -170, 179}, {-170, 170, -179}, {10, 40, 19}, {40, 10, 31}, {0, 5, 5}};
    for (const Case& c : cases) {
        CZGameObject o;
        o.SetBoneCount(3);
        CZFreeWalkAnimation* a = Read(kWalker, &o);
        a->SetTargetHeading(c.from);
        Frame(a, 0);
        a->RequestState(0, 1);
        Frame(a, 200); // the walk (which may turn) is reached
        a->SetTargetHeading(c.to);
        const float before = a->GetHeading();
        EXPECT_FLOAT_EQ(before, c.from);
        Frame(a, 100);
        EXPECT_NEAR(a->GetHeading(), c.first, 1e-3f) << c.from << " -> " << c.to;
        for (int i = 0; i < 10; ++i)
            Frame(a, 100);
        EXPECT_NEAR(std::fmod(a->GetHeading() - c.to + 720.0f, 360.0f), 0.0f, 1e-3f) << c.from << " -> " << c.to;
    }
    // 170 to -170 passes 180 and is wrapped once on the next frame.
    CZFreeWalkAnimation* a = Read(kWalker);
    a->SetTargetHeading(170.0f);
    Frame(a, 0);
    a->RequestState(0, 1);
    Frame(a, 200);
    a->SetTargetHeading(-170.0f);
    Frame(a, 150); // 183.5
    EXPECT_NEAR(a->GetHeading(), 183.5f, 1e-3f);
    Frame(a, 10); // wrapped to -176.5, then turned on by 0.9
    EXPECT_NEAR(a->GetHeading(), -175.6f, 1e-3f);
}

TEST_F(FreeWalkTest, HeightSettlesOnTheTargetAndSlopeIsClamped)
{
    CZFreeWalkAnimation* a = Read(kWalker);
    owner->bones[0].position = vec3_t(0, 0, 5);
    a->Step(0.0f);
    EXPECT_FLOAT_EQ(a->height, 0.0f); // root z 5 minus the sequence's 5
    a->SetTargetHeight(-30.0f, kNullHandle);
    EXPECT_NEAR(a->target_height, -30.0f, 1e-4f);
    for (int i = 0; i < 40; ++i)
        a->Step(40.0f);
    EXPECT_FLOAT_EQ(a->height, -30.0f);
    EXPECT_NEAR(owner->bones[0].position.z, -25.0f, 1e-4f);

    // A slope of one would divide by zero: it is taken as 0.99, logged once.
    a->slope = 1.0f;
    const std::string log = Logged([&] {
        a->SetTargetHeight(-30.0f, kNullHandle);
        a->SetTargetHeight(-30.0f, kNullHandle);
    });
    EXPECT_TRUE(std::isfinite(a->target_height));
    const float d = std::fabs(owner->bones[0].position.z + 30.0f);
    EXPECT_NEAR(a->target_height, d / std::sqrt(1.0f - 0.99f * 0.99f) - 30.0f - d, 1e-3f);
    EXPECT_NE(log.find("slope 1.000000 taken as 0.990000"), std::string::npos) << log;
    EXPECT_EQ(log.find("slope", log.find("slope") + 5), std::string::npos) << log;
}

TEST_F(FreeWalkTest, TargetForwardFromADirection)
{
    struct Case {
        vec3_t dir;
        float heading;
    } cases[] = {
        {{0, -1, 0}, 0},        {{1, 0, 0}, 90},          {{-1, 0, 0}, -90},   {{0, 1, 0}, 180},
        {{0.5f, 0, 0}, 30},     // y = 0: not mirrored, not made unit
        {{300, -300, 0}, 45},   // a raw move vector is made unit
        {{300, 300, 0}, 135},   //
        {{0, 0, 0}, 135},       // no direction: the target stays
        {{0, 0, 50}, 135},      //
    };
    CZFreeWalkAnimation* a = Read(kWalker);
    a->Step(0.0f); // applied once: the heading turns instead of jumping
    const std::string log = Logged([&] {
        for (const Case& c : cases) {
            a->SetTargetForward(c.dir);
            EXPECT_NEAR(a->target_heading, c.heading, 1e-3f) << c.dir.x << " " << c.dir.y;
            EXPECT_TRUE(std::isfinite(a->target_heading));
        }
    });
    // Each case is logged once, however often it comes.
    EXPECT_NE(log.find("a direction of length 424.264069 is made unit"), std::string::npos) << log;
    EXPECT_EQ(log.find("is made unit", log.find("is made unit") + 1), std::string::npos) << log;
    EXPECT_NE(log.find("a direction without x and y keeps the target heading"), std::string::npos) << log;
    // Before the first application the heading is taken at once.
    CZGameObject o;
    o.SetBoneCount(3);
    CZFreeWalkAnimation* b = Read(kWalker, &o);
    b->SetTargetForward(vec3_t(-300, 0, 0));
    EXPECT_FLOAT_EQ(b->GetHeading(), -90.0f);
    b->SetTargetHeading(540.0f);
    EXPECT_FLOAT_EQ(b->target_heading, 180.0f);
}

// The engine's controllers (a spawner's fresh clone) turn a walk through
// the services the animation library fills; any other animation is left.
TEST_F(FreeWalkTest, ControllerServicesTurnAWalkOnly)
{
    InstallFreeWalkAnimation();
    const NativeControllerServices& services = ControllerServices();
    ASSERT_TRUE(services.walkForward && services.walkHeading);
    CZFreeWalkAnimation* a = Read(kWalker);
    a->Step(0.0f);
    services.walkForward(a, vec3_t(300.0f, 0.0f, 50.0f));
    EXPECT_FLOAT_EQ(a->target_heading, 90.0f);
    services.walkHeading(a, 35.0f);
    EXPECT_FLOAT_EQ(a->target_heading, 35.0f);
    CZAniLink other;
    services.walkForward(&other, vec3_t(1.0f, 0.0f, 0.0f));
    services.walkHeading(&other, 10.0f);
    services.walkHeading(nullptr, 10.0f);
    EXPECT_FLOAT_EQ(a->target_heading, 35.0f);
}

TEST_F(FreeWalkTest, BiasModifiersLeanBonesWithTheSlope)
{
    CZFreeWalkAnimation* a = Read(R"(<FreeWalkAnimation driven_layer="0" driven_chanel="0">
      <bias_modifier bone_id="2" x_up="1" y_up="0" z_up="0" x_down="2" y_down="0" z_down="0"/>
      <bias_modifier bone_id="9" x_up="1" y_up="0" z_up="0" x_down="1" y_down="0" z_down="0"/>
      <layer><chanel id="1"/><state id="0"><animation name="walk.eza"/></state></layer>
    </FreeWalkAnimation>)");
    // Ground rising towards -y, the way the walker faces at heading 0.
    a->up = vec3_t(0, -0.5f, 1);
    a->smoothed_up = a->up;
    a->smoothed_up.normalize();
    a->Step(0.0f);
    EXPECT_GT(a->slope, 0.4f);
    const float A = std::asin(a->slope) * 180.0f / 3.1415927f;
    EXPECT_NEAR(owner->bones[2].GetRotationDegrees().x, -A, 1e-2f);
}

// ---- copies and release ---------------------------------------------------------------------

TEST_F(FreeWalkTest, CloneIsDeepAndHoldsItsOwnSequences)
{
    CZFreeWalkAnimation* a = Read(kWalker);
    a->SetNotifyObj(owner->Handle());
    a->Step(0.0f);
    a->RequestState(0, 1);
    const int32_t slot = a->layers[0].states[0].animations[0].sequence;
    ASSERT_GE(slot, 0);
    const int32_t before = int32_t(g_SequenceCache.Get(slot)->refcount);
    std::unique_ptr<CZAniLink> copy(a->Clone());
    CZFreeWalkAnimation* c = CZFreeWalkAnimation::From(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(int32_t(g_SequenceCache.Get(slot)->refcount), before + 1);
    EXPECT_EQ(c->WriteXml(), a->WriteXml());
    const FreeWalkLayer& l = c->layers[0];
    EXPECT_EQ(l.Pending(), -1);
    EXPECT_EQ(l.notify, kNullHandle);
    EXPECT_EQ(l.event_object, kNullHandle);
    EXPECT_EQ(l.chosen, nullptr);
    EXPECT_EQ(l.owner, c);
    EXPECT_NE(l.states[1].events.data(), a->layers[0].states[1].events.data());
    // The first reader's slot (0 included) outlives the original.
    static_cast<CZAniLink*>(a)->Delete();
    EXPECT_EQ(int32_t(g_SequenceCache.Get(slot)->refcount), before);
    copy.reset();
    EXPECT_EQ(int32_t(g_SequenceCache.Get(slot)->refcount), before - 1);
}

TEST_F(FreeWalkTest, NotifyObjectIsHeldByHandle)
{
    auto target = std::make_unique<CZGameObject>();
    CZFreeWalkAnimation* a = Read(kWalker);
    a->SetNotifyObj(target->Handle());
    const handle_t h = target->Handle();
    target.reset(); // gone: its handle resolves to nothing
    EXPECT_EQ(ResolveLink(h), nullptr);
    a->Step(0.0f);
    a->RequestState(0, 1);
    for (int i = 0; i < 20; ++i)
        a->Step(40.0f);
    // Messages to a stale handle are dropped by the scene, never delivered.
    scene.DispatchMessages();
    EXPECT_EQ(a->GetCurrentState(0), 1);
}

TEST_F(FreeWalkTest, ElementReaderIsRegistered)
{
    InstallFreeWalkAnimation();
    text.assign(kWalker, kWalker + std::strlen(kWalker));
    text.push_back('\0');
    std::string scene_text = std::string("<position owner_bone_id=\"0\" bonecount=\"3\"><animations>") + kWalker +
                             "</animations></position>";
    std::vector<char> buffer(scene_text.begin(), scene_text.end());
    buffer.push_back('\0');
    CZXmlTree tree;
    tree.Parse(buffer.data());
    CZGameObject o;
    o.ReadXml(tree.GetRoot());
    ASSERT_NE(o.GetAniLink(), nullptr);
    EXPECT_EQ(o.GetAniLink()->GetAnimationClass(), 2);
}

} // namespace
