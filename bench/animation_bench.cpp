// Animation: sampling 20 channels of a key sequence one call each
// (translation and rotation, interpolated, the rotation along the shorter
// arc) against a plain linear blend of the same key arrays; and 200 simple
// animations applied to 20-bone objects against the bone-matrix update of
// the same 200 objects.
#include "bench_util.h"

#include "core/log.h"
#include "core/vfs.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/simple_ani.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 20;
constexpr int kKeys = 31;

// 20 channels of 31 keys over one second: a walk-like translation and a
// turning rotation per bone.
std::vector<uint8_t> SequenceBytes()
{
    std::vector<uint8_t> out(9, 0);
    std::memcpy(out.data(), "EZA_2.0", 7);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    };
    u32(kChannels);
    f32(1.0f);
    for (int c = 0; c < kChannels; ++c) {
        u32(uint32_t(c));
        u32(kKeys);
        u32(3);
    }
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < kKeys; ++k) {
            const float a = float(k) * 0.2f + float(c) * 0.1f;
            f32(float(k) * 3.0f);
            f32(std::sin(a) * 5.0f);
            f32(float(c));
            f32(0.0f);
            f32(std::sin(a * 0.5f) * 0.6f);
            f32(0.0f);
            f32(std::sqrt(1.0f - std::sin(a * 0.5f) * std::sin(a * 0.5f) * 0.36f));
        }
    return out;
}

const BCZAniSequence& Sequence()
{
    static const std::unique_ptr<BCZAniSequence> s = [] {
        SetLogEcho(false);
        auto p = std::make_unique<BCZAniSequence>();
        const std::vector<uint8_t> bytes = SequenceBytes();
        ParseEza(*p, bytes.data(), bytes.size(), "bench");
        return p;
    }();
    return *s;
}

// The channels sampled one call each.
void BM_SampleEachChannel(benchmark::State& state)
{
    const BCZAniSequence& s = Sequence();
    AniSample out[kChannels];
    float t = 0.0f;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            s.Sample(c, t, out[c], true);
        benchmark::DoNotOptimize(out);
        t += 0.0173f;
        if (t > 10.0f)
            t = 0.0f;
    }
}
BENCHMARK(BM_SampleEachChannel);

// The reference: the same keys found and blended linearly, component by
// component, without wrapping, checks or the arc.
void BM_LerpChannels(benchmark::State& state)
{
    const BCZAniSequence& s = Sequence();
    AniSample out[kChannels];
    float t = 0.0f;
    for (auto _ : state) {
        const float tt = t - std::floor(t);
        for (int c = 0; c < kChannels; ++c) {
            const AniChannel& ch = s.channels[size_t(c)];
            const float f = tt * float(ch.key_count - 1);
            const uint32_t k = std::min(uint32_t(f), ch.key_count - 2);
            const float fr = f - float(k);
            const float* a = s.keys.data() + ch.first + k * ch.floats_per_key;
            const float* b = a + ch.floats_per_key;
            float r[7];
            for (int i = 0; i < 7; ++i)
                r[i] = a[i] + (b[i] - a[i]) * fr;
            out[c].translation = vec3_t(r[0], r[1], r[2]);
            out[c].rotation = quat_t(r[3], r[4], r[5], r[6]);
        }
        benchmark::DoNotOptimize(out);
        t += 0.0173f;
        if (t > 10.0f)
            t = 0.0f;
    }
}
BENCHMARK(BM_LerpChannels);

// 200 objects of 20 bones, each with a simple animation of the sequence.
struct Herd {
    std::vector<std::unique_ptr<CZGameObject>> objects;
    std::vector<CZSimpleAni*> animations;
    Herd()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("qel_animation_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        AddPathSource((folder.string() + "/").c_str());
        const std::vector<uint8_t> bytes = SequenceBytes();
        std::ofstream(folder / "herd.eza", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        for (int i = 0; i < 200; ++i) {
            auto o = std::make_unique<CZGameObject>();
            o->SetBoneCount(kChannels);
            for (int b = 1; b < kChannels; ++b)
                o->bones[b].parent_bone = b - 1;
            auto* a = new CZSimpleAni(o.get());
            a->sequences[0] = g_SequenceCache.GetOrLoad("herd.eza", -1);
            o->AttachAnimation(a);
            animations.push_back(a);
            objects.push_back(std::move(o));
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Herd& TheHerd()
{
    static Herd h;
    return h;
}

void BM_SimpleAniApply200(benchmark::State& state)
{
    Herd& h = TheHerd();
    // The clock goes on from run to run: turned back, it would hand the
    // animations times before their cycles for the whole run.
    static uint32_t clock = 1000;
    for (auto _ : state) {
        clock += 16;
        g_FrameTime = clock;
        for (CZSimpleAni* a : h.animations)
            a->Apply(clock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SimpleAniApply200);

void BM_BoneMatrices200(benchmark::State& state)
{
    Herd& h = TheHerd();
    for (auto _ : state) {
        for (auto& o : h.objects)
            for (int b = 0; b < o->bone_count; ++b)
                o->UpdateBoneMatrix(b);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoneMatrices200);

class Reporter : public RatioReporter {
    void PrintRatios() override
    {
        PrintRatio("BM_SampleEachChannel", "BM_LerpChannels", 22);
        PrintRatio("BM_SimpleAniApply200", "BM_BoneMatrices200", 22);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
