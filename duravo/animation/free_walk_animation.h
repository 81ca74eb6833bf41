#pragma once
// The layered walking animation: a state machine per layer whose states play
// key sequences on a set of bone channels, with blended transitions that may
// only start at listed frames of the running cycle. One channel of one layer
// (the driven channel of the driven layer) is the root: its sequence's
// translation is integrated into the owner's position in fixed sub-steps
// (root motion), and the root turns towards a target heading and settles at a
// target height.
//
// Times inside the records are seconds; scene files give frames at 30 a
// second. State ids are the states' positions in their layer.
//
// Robustness: the reader drops channels outside the accumulator (bone ids 0
// to 199) and transitions naming states the layer lacks, takes state ids as
// the states' positions, clamps an active state outside the layer to 0 and a
// driven layer or channel out of range to none, and replaces an integrator
// step of zero or less by 0.03; each with a log line. A state without a
// sequence, or with one shorter than a frame, lasts one frame. Notify and
// event objects are held by handle.

#include "core/maths.h"
#include "duravo/handles.h"
#include "duravo/link.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;
class CZFreeWalkAnimation;

// Frames of the scene files per second.
constexpr float kFreeWalkFrameRate = 30.0f;
// The accumulator covers channel ids 0 .. kFreeWalkChannels - 1.
constexpr int32_t kFreeWalkChannels = 200;

// A bone channel of a layer, and one sample of a state (flags: 1 translation,
// 2 rotation, 4 scale).
struct FreeWalkChannel {
    uint32_t flags = 0;
    vec3_t translation;
    quat_t rotation;
    vec3_t scale{1.0f, 1.0f, 1.0f};
    float weight = 0.0f;
    int32_t id = -1; // bone index; -1 marks an empty accumulator slot
};
static_assert(sizeof(FreeWalkChannel) == 52, "a channel record is 52 bytes");

// Mixes b into a by their weights (a's weight becomes the sum).
void FreeWalkMix(FreeWalkChannel& a, const FreeWalkChannel& b);

struct FreeWalkStateAnimation {
    int32_t sequence = -1; // slot of the sequence cache
    std::string name;
    float weight = 0.0f;
};

struct FreeWalkEvent {
    float time = 0.0f; // seconds into the cycle
    int32_t event_id = 0;
};

struct FreeWalkState {
    int32_t id = 0;
    std::vector<FreeWalkStateAnimation> animations;
    std::vector<FreeWalkEvent> events;
    int32_t force_transaction = -1;
    float delta_forward = 0.0f;
};

struct FreeWalkAllowedFrames {
    int32_t from = -1; // -1 at once, 10000 at the end of the cycle
    int32_t to = 0;    // frame of the target state it starts at
};

struct FreeWalkTransition {
    int32_t from_id = -1; // -1: from any state
    int32_t to_id = -1;   // -1: to any state (in the running record: the pending target)
    int32_t duration = 0; // frames
    uint8_t inplace = 0;
    std::vector<FreeWalkAllowedFrames> allowed;
};

struct FreeWalkCanAddRotate {
    int32_t state_id = 0;
    float max_speed = 0.0f; // degrees per second
};

struct FreeWalkBiasModifier {
    int32_t bone_id = 0;
    float x_up = 0, y_up = 0, z_up = 0;
    float x_down = 0, y_down = 0, z_down = 0;
};

struct FreeWalkSupport {
    int32_t bone_id = 0;
    vec3_t position;
};

struct FreeWalkLayer {
    char name[64] = {};
    int32_t index = 0;
    float weight = 1.0f;
    std::vector<FreeWalkChannel> channels;
    std::vector<FreeWalkState> states;
    std::vector<FreeWalkTransition> transitions;
    int32_t current = 0; // `activestate`
    // The running transition: from state, pending target (to_id, -1 none),
    // duration and in-place flag.
    FreeWalkTransition running;
    const FreeWalkAllowedFrames* chosen = nullptr;
    float blend_start = 0.0f;
    float blend_end = 0.0f;
    float time = -1.0f; // -1: not started
    float current_offset = 0.0f;
    float pending_offset = 0.0f;
    float time_scale = 1.0f;
    handle_t notify = kNullHandle;
    CZFreeWalkAnimation* owner = nullptr;
    handle_t event_object = kNullHandle;
    float blend_factor = 1.0f;

    int32_t Pending() const { return running.to_id; }
    const FreeWalkState* State(int32_t id) const
    {
        return id >= 0 && size_t(id) < states.size() ? &states[size_t(id)] : nullptr;
    }
};

class CZFreeWalkAnimation : public CZAniLink {
public:
    explicit CZFreeWalkAnimation(CZLink* ownerLink = nullptr);
    // Gives back every sequence its states hold.
    ~CZFreeWalkAnimation() override;

    std::string WriteXml() const override;
    CZAniLink* Clone() const override;
    // Once per frame stamp: Step with the frame's game milliseconds.
    void Apply(uint32_t stamp) override;
    int32_t GetAnimationClass() const override { return 2; }

    // Fills the animation from a `FreeWalkAnimation` element.
    void ReadXml(CZXmlNode* node);

    // One update of `frameMs` game milliseconds (what Apply does).
    void Step(float frameMs);

    // State requests: RequestState 0 refused, 1 accepted or already pending,
    // 2 already current, 3 a blend is running; -1 for a bad layer.
    int32_t RequestState(int32_t layer, int32_t state);
    // Starts the state at `frame` with a blend of `blendFrames`, replacing
    // any running blend: 0 no such state, 1 done, 2 already current, 4 frame
    // outside the state's cycle; -1 for a bad layer.
    int32_t RequestStateAtFrame(int32_t layer, int32_t state, int32_t frame, int32_t blendFrames);
    int32_t GetCurrentState(int32_t layer) const;

    // Target heading from a direction's x and y: a direction longer than 1
    // is made unit first, a zero one keeps the target.
    void SetTargetForward(const vec3_t& dir);
    void SetTargetHeading(float degrees);
    float GetHeading() const { return heading; }
    // Target height for ground height h on the current slope; every layer's
    // event object becomes `eventObject`.
    void SetTargetHeight(float h, handle_t eventObject);
    void SetLayerTimeScale(int32_t layer, float scale);
    void SetLayerWeight(int32_t layer, float weight);
    FreeWalkLayer* GetLayer(int32_t layer);
    void SetNotifyObj(handle_t object);
    void SwitchMainLayer(int32_t layer);

    // A live animation of this kind, null for anything else.
    static CZFreeWalkAnimation* From(CZAniLink* a);

    // Length in seconds of a state's cycle (at least one frame).
    float StateLength(const FreeWalkState* s) const;

    std::vector<FreeWalkLayer> layers;
    std::vector<FreeWalkBiasModifier> bias_modifiers;
    std::vector<FreeWalkCanAddRotate> can_add_rotate;
    int32_t driven_chanel = -1;
    int32_t driven_layer = -1;
    vec3_t up{0.0f, 0.0f, 1.0f};
    vec3_t smoothed_up{0.0f, 0.0f, 1.0f};
    float slope = 0.0f;
    int32_t main_layer = 0;
    float integrator_time = -1.0f;
    float integrator_current_step = 0.0f;
    float integrator_step = 0.03f;
    // Root samples of the current and the pending state.
    vec3_t root_delta, root_delta2;
    quat_t heading_rotation, transition_heading_rotation;
    FreeWalkChannel root, previous_root;
    float heading = 0.0f;
    float target_heading = 0.0f;
    int64_t last_stamp = -1; // -1: never applied
    float height = -1000000.0f;
    float target_height = 0.0f;
    float vertical_speed = 0.0f;
    vec3_t root_scale{1.0f, 1.0f, 1.0f};
    std::vector<FreeWalkSupport> supports;
    float inplace_heading = 0.0f;

private:
    void ReadLayer(FreeWalkLayer& layer, CZXmlNode* node);
    void ReadState(FreeWalkState& state, CZXmlNode* node);
    // A layer's time, events and transitions for one update (false for a
    // layer without states, whose records stay as they are).
    bool AdvanceLayer(FreeWalkLayer& layer, float frameMs);
    // Its records sampled and blended for the time reached.
    void SampleLayer(FreeWalkLayer& layer);
    void FireEvents(FreeWalkLayer& layer, float a, float b);
    void Post(const FreeWalkLayer& layer, handle_t target, int32_t lparam, int32_t left);
    int32_t LayerRequest(FreeWalkLayer& layer, int32_t s);
    // Samples state `s` for bone `id` at t into out (flags 0 when the state's
    // sequence has no such channel).
    void SampleState(const FreeWalkState* s, int32_t id, float t, FreeWalkChannel& out) const;
    // Root motion of state `s` for the driven channel from tOld to tNew.
    vec3_t StateDelta(const FreeWalkState* s, float tNew, float tOld) const;
    void Integrate(FreeWalkLayer& driven, float step);
    // Each of these is logged once per animation (controllers call the
    // setters every tick): the slope clamp, and the directions of
    // SetTargetForward without length (1) and longer than 1 (2).
    bool m_slopeClampLogged = false;
    uint8_t m_forwardLogged = 0;
};

// Reads a FreeWalkAnimation element for `owner` (the object reader's maker).
CZFreeWalkAnimation* ReadFreeWalkAnimation(CZLink* owner, CZXmlNode* element);

// Registers the reader of `FreeWalkAnimation` elements and the FREE_ANI
// script functions. Calling it again changes nothing.
void InstallFreeWalkAnimation();
