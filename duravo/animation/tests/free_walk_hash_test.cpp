// The layered walking animation's results kept bit for bit: fifty creatures
// of several builds (two and three layers, some with their layers in step,
// channels in and out of the sequences' order, states of several sequences
// and of none, forced and in-place transitions, bias modifiers, layer
// weights and time scales) are steered and stepped for 3,000 frames, and
// everything they show (bones, root, heading, height, layers, channel
// records and the messages they post) is hashed. The hash was taken when a
// layer's channel ids came to index the sequences' channels directly; a
// change of it means the animation's results changed.
//
// The hash holds for the unoptimised and the optimised builds alike:
// optimised GCC builds go without the straight-line vectoriser, which
// dropped the float rounding of a quaternion's matrix entries.
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/models/tests/models_fixture.h"
#include "duravo/scene.h"
#include "eza_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBones = 20;

// A sequence of `channels` channels over `length` seconds: channel c animates
// bone bones[c] with the flags flags[c]; a walk-like root translation on bone
// 0, limbs swinging by up to 25 degrees, a scale breathing on channels with
// scale, and a jump of 50 units in channel 3's translation at key 7.
std::vector<uint8_t> Sequence(float length, uint32_t keys, float phase, const std::vector<uint32_t>& bones,
                              const std::vector<uint32_t>& flags)
{
    std::vector<EzaChannelSpec> specs;
    for (size_t c = 0; c < bones.size(); ++c) {
        EzaChannelSpec s{bones[c], keys, flags[c], {}};
        for (uint32_t k = 0; k < keys; ++k) {
            const float a = 6.2831853f * float(k) / float(keys - 1) + float(c) * 0.37f + phase;
            if (flags[c] & ANI_TRANSLATION) {
                const float jump = c == 3 && k >= 7 ? 50.0f : 0.0f;
                if (bones[c] == 0)
                    s.data.insert(s.data.end(), {std::sin(a) * 2.0f, -float(k) * 4.0f, 3.0f});
                else
                    s.data.insert(s.data.end(), {std::sin(a) * 5.0f + jump, float(c), float(c) * 0.5f});
            }
            if (flags[c] & ANI_ROTATION) {
                const float half = 25.0f * std::sin(a) * 3.1415927f / 360.0f;
                const float x = std::sin(half) * (c % 2 ? 0.6f : 1.0f), z = std::sin(half) * (c % 2 ? 0.8f : 0.0f);
                s.data.insert(s.data.end(), {x, 0.0f, z, std::cos(half)});
            }
            if (flags[c] & ANI_SCALE)
                s.data.insert(s.data.end(), {1.0f + 0.1f * std::sin(a), 1.0f, 1.0f - 0.05f * std::cos(a)});
        }
        specs.push_back(std::move(s));
    }
    return EncodeEza(length, specs);
}

std::string Channels(const std::vector<int>& ids)
{
    std::string out;
    for (int id : ids)
        out += "<chanel id=\"" + std::to_string(id) + "\"/>";
    return out;
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Two layers over the same states, the root on bone 0 of the body layer.
std::string TwoLayers()
{
    const std::string states =
        "<state id=\"0\"><animation name=\"ha.eza\"/><event frame=\"5\" event_id=\"4\"/><event frame=\"20\" "
        "event_id=\"104\"/></state>"
        "<state id=\"1\" delta_forward=\"30\"><animation name=\"hb.eza\"/><event frame=\"0\" event_id=\"7\"/></state>"
        "<state id=\"2\"><animation name=\"hc.eza\"/></state>"
        "<state id=\"3\"><animation name=\"ha.eza\"/><animation name=\"hb.eza\"/></state>"
        "<transaction from_id=\"-1\" to_id=\"-1\" duration=\"8\"><allowed_frames from=\"-1\" to=\"0\"/>"
        "<allowed_frames from=\"10\" to=\"5\"/></transaction>";
    return "<FreeWalkAnimation driven_layer=\"1\" driven_chanel=\"0\" integrator_step=\"0.03\">"
           "<can_add_rotate state_id=\"0\" max_speed=\"90\"/><can_add_rotate state_id=\"1\" max_speed=\"200\"/>"
           "<layer activestate=\"0\" name=\"upper\">" +
           Channels(Range(2, 5)) + states + "</layer><layer activestate=\"0\" name=\"body\">" +
           Channels(Range(1, 19)) + states + "</layer></FreeWalkAnimation>";
}

// One layer whose channels are out of the sequences' order (one beyond the
// bones), the root among them; a state without a sequence, a forced
// transition, an in-place one and a bias modifier.
std::string Scrambled()
{
    return "<FreeWalkAnimation driven_layer=\"0\" driven_chanel=\"0\" integrator_step=\"0.02\" active_angle=\"40\">"
           "<can_add_rotate state_id=\"0\" max_speed=\"120\"/><can_add_rotate state_id=\"3\" max_speed=\"45\"/>"
           "<bias_modifier bone_id=\"3\" x_up=\"1\" y_up=\"0\" z_up=\"2\" x_down=\"-1\" y_down=\"1\" z_down=\"0\"/>"
           "<layer activestate=\"0\">" +
           Channels({0, 3, 1, 7, 2, 25, 9}) +
           "<state id=\"0\"><animation name=\"hd.eza\"/><event frame=\"3\" event_id=\"11\"/></state>"
           "<state id=\"1\"><animation name=\"hc.eza\"/><event frame=\"12\" event_id=\"120\"/></state>"
           "<state id=\"2\"/>"
           "<state id=\"3\" force_transaction=\"0\"><animation name=\"hb.eza\"/></state>"
           "<transaction from_id=\"0\" to_id=\"1\" duration=\"5\"><allowed_frames from=\"10000\" to=\"2\"/></transaction>"
           "<transaction from_id=\"1\" to_id=\"2\" duration=\"4\" inplace=\"1\"/>"
           "<transaction from_id=\"-1\" to_id=\"-1\" duration=\"3\"><allowed_frames from=\"6\" to=\"0\"/>"
           "<allowed_frames from=\"20\" to=\"1\"/></transaction>"
           "</layer></FreeWalkAnimation>";
}

// Three layers: the two above and an arms layer whose weight and time scale
// are changed while it runs.
std::string ThreeLayers()
{
    std::string e = TwoLayers();
    const std::string arms = "<layer activestate=\"1\" name=\"arms\">" + Channels({4, 5, 6, 10, 11}) +
                             "<state id=\"0\"><animation name=\"hc.eza\"/></state>"
                             "<state id=\"1\"><animation name=\"hd.eza\"/><event frame=\"1\" event_id=\"9\"/></state>"
                             "<transaction from_id=\"-1\" to_id=\"-1\" duration=\"12\"><allowed_frames from=\"-1\" "
                             "to=\"0\"/></transaction></layer>";
    e.insert(e.size() - std::strlen("</FreeWalkAnimation>"), arms);
    return e;
}

class FreeWalkHashTest : public MeshFolder {
protected:
    void SetUp() override
    {
        MeshFolder::SetUp();
        g_SequenceCache.Clear();
        g_Scene = &scene;
        const std::vector<uint32_t> all = [] {
            std::vector<uint32_t> b;
            for (uint32_t i = 0; i < kBones; ++i)
                b.push_back(i);
            return b;
        }();
        const uint32_t tr = ANI_TRANSLATION | ANI_ROTATION;
        Write("ha.eza", Sequence(1.0f, 31, 0.0f, all, std::vector<uint32_t>(kBones, tr)));
        Write("hb.eza", Sequence(0.8f, 25, 1.3f, all, std::vector<uint32_t>(kBones, tr)));
        // Twelve channels of mixed kinds.
        Write("hc.eza", Sequence(1.5f, 17, 0.4f, Range12(),
                                 {tr, ANI_ROTATION, tr | ANI_SCALE, tr, ANI_ROTATION, tr, ANI_TRANSLATION, tr,
                                  ANI_SCALE, tr, ANI_ROTATION | ANI_SCALE, tr}));
        // Bones in reverse order.
        std::vector<uint32_t> reversed;
        for (uint32_t i = 0; i < kBones; ++i)
            reversed.push_back(kBones - 1 - i);
        Write("hd.eza", Sequence(0.6f, 19, 2.1f, reversed, std::vector<uint32_t>(kBones, tr)));
    }
    void TearDown() override
    {
        walkers.clear();
        g_Scene = nullptr;
        g_SequenceCache.Clear();
        MeshFolder::TearDown();
    }
    static std::vector<uint32_t> Range12()
    {
        std::vector<uint32_t> b;
        for (uint32_t i = 0; i < 12; ++i)
            b.push_back(i);
        return b;
    }

    struct Walker {
        std::unique_ptr<CZGameObject> object;
        CZFreeWalkAnimation* animation = nullptr;
        int kind = 0;
    };

    std::unique_ptr<CZGameObject> Body()
    {
        auto o = std::make_unique<CZGameObject>();
        o->SetBoneCount(kBones);
        for (int b = 1; b < kBones; ++b)
            o->bones[b].parent_bone = b - 1;
        return o;
    }

    void Add(int kind)
    {
        const std::string element = kind == 0 || kind == 3 ? TwoLayers() : kind == 1 ? Scrambled() : ThreeLayers();
        std::vector<char> text(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        Walker w;
        w.object = Body();
        w.animation = ReadFreeWalkAnimation(w.object.get(), tree.GetRoot());
        w.object->AttachAnimation(w.animation);
        w.kind = kind;
        walkers.push_back(std::move(w));
    }

    // A copy of walker i's animation on a body of its own.
    void AddClone(size_t i)
    {
        Walker w;
        w.object = Body();
        auto* copy = static_cast<CZFreeWalkAnimation*>(walkers[i].animation->Clone());
        w.object->AttachAnimation(copy);
        w.animation = copy;
        w.kind = walkers[i].kind;
        walkers.push_back(std::move(w));
    }

    // What walker i is told before frame f.
    void Steer(size_t i, int f)
    {
        CZFreeWalkAnimation* a = walkers[i].animation;
        const int layers = int(a->layers.size());
        const int states = int(a->layers[0].states.size());
        if ((f + 7 * int(i)) % 45 == 0) {
            // Walkers of the third kind keep their layers in step.
            if (walkers[i].kind == 3)
                for (int l = 0; l < layers; ++l)
                    a->RequestState(l, (f / 45 * 3 + int(i)) % states);
            else
                a->RequestState((f / 45 + int(i)) % layers, (f / 45 * 3 + int(i)) % states);
        }
        if ((f + 11 * int(i)) % 301 == 0)
            for (int l = 0; l < (walkers[i].kind == 3 ? layers : 1); ++l)
                a->RequestStateAtFrame(l, (int(i) + f) % states, 3, 4);
        if (f % 97 == 0)
            a->SetTargetHeading(float((int(i) * 37 + f) % 360 - 180));
        if (f % 131 == 5)
            a->SetTargetForward(vec3_t(float(int(i) - 25), float(f % 50 - 25), 0.0f));
        if (f % 53 == 0) {
            a->up = vec3_t(std::sin(float(f) * 0.01f) * 0.4f, 0.2f, 1.0f);
            a->up.normalize();
        }
        if (f % 71 == 0)
            a->SetTargetHeight(float(f % 7) * 3.0f, walkers[i].object->Handle());
        if (walkers[i].kind == 2 && f % 200 == 0) {
            a->SetLayerWeight(2, float(f / 200 % 3) * 0.5f);
            a->SetLayerTimeScale(1, 1.0f + float(f / 200 % 2) * 0.5f);
        }
    }

    void Mix(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            hash ^= b[i];
            hash *= 1099511628211ull;
        }
    }
    template <class T>
    void Mix(const T& v)
    {
        Mix(&v, sizeof v);
    }
    void Mix(const vec3_t& v)
    {
        Mix(v.x);
        Mix(v.y);
        Mix(v.z);
    }
    void Mix(const quat_t& q)
    {
        Mix(q.x);
        Mix(q.y);
        Mix(q.z);
        Mix(q.w);
    }

    void HashWalker(size_t i)
    {
        const Walker& w = walkers[i];
        for (int b = 0; b < w.object->bone_count; ++b) {
            Mix(w.object->bones[b].position);
            Mix(w.object->bones[b].rotation);
            Mix(w.object->bones[b].scale);
        }
        const CZFreeWalkAnimation* a = w.animation;
        Mix(a->heading);
        Mix(a->target_heading);
        Mix(a->height);
        Mix(a->slope);
        Mix(a->integrator_time);
        Mix(a->root.translation);
        Mix(a->smoothed_up);
        for (const FreeWalkLayer& l : a->layers) {
            Mix(l.time);
            Mix(l.current);
            Mix(l.running.to_id);
            Mix(l.blend_factor);
            for (const FreeWalkChannel& c : l.channels) {
                Mix(c.flags);
                if (c.flags & 1)
                    Mix(c.translation);
                if (c.flags & 2)
                    Mix(c.rotation);
                if (c.flags & 4)
                    Mix(c.scale);
            }
        }
    }

    void HashMessages()
    {
        for (int32_t m = 0; m < scene.QueuedCount(); ++m) {
            const message msg = scene.QueuedAt(m);
            if (msg.message_id != EN_ANIMATION)
                continue;
            // Which walker, by position (handles depend on what ran before).
            int32_t who = -1;
            for (size_t i = 0; i < walkers.size(); ++i)
                if (msg.p_target == walkers[i].object->Handle())
                    who = int32_t(i);
            Mix(who);
            Mix(msg.lparam);
            Mix(msg.rparam);
            Mix(msg.i[1]);
            Mix(msg.i[3]);
        }
        scene.queue.RemoveAll();
    }

    CZScene scene;
    std::vector<Walker> walkers;
    uint64_t hash = 14695981039346656037ull;
};

TEST_F(FreeWalkHashTest, FiftyCreaturesOver3000FramesKeepTheirResults)
{
    for (int i = 0; i < 50; ++i)
        Add(i % 5 == 1 ? 1 : i % 5 == 3 ? 2 : i % 5 == 2 ? 3 : 0);
    const int deltas[] = {16, 33, 10, 40, 16, 17, 0, 16};
    uint32_t stamp = 1000;
    for (int f = 0; f < 3000; ++f) {
        if (f == 1000)
            for (size_t i = 3; i < 50; i += 10)
                AddClone(i);
        for (size_t i = 0; i < walkers.size(); ++i)
            Steer(i, f);
        g_FrameDelta = f % 500 == 499 ? 250 : deltas[f % 8];
        ++stamp;
        for (Walker& w : walkers)
            w.animation->Apply(stamp);
        for (size_t i = 0; i < walkers.size(); ++i)
            HashWalker(i);
        HashMessages();
    }
    g_FrameDelta = 0;
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(hash));
    EXPECT_STREQ(text, "0x2b47545c61454f07");
}

} // namespace
