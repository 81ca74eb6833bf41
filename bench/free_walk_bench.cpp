// The layered walking animation: 50 creatures of 20 bones built like the
// sample animal, with two layers (an upper-body layer of 4 channels over a
// body layer of 19), both in the middle of a blend between two states, and
// root motion on bone 0; against 50 simple animations playing one sequence
// on the same bones.
#include "bench_util.h"

#include "core/log.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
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

constexpr int kBones = 20;
constexpr int kKeys = 31;
constexpr int kCreatures = 50;

// 20 channels of 31 keys over `length` seconds, like the sample creatures'
// cycles: a walk-like translation and a limb swinging by 20 degrees each way
// (a few degrees from key to key).
std::vector<uint8_t> SequenceBytes(float length, float phase)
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
    u32(kBones);
    f32(length);
    for (int c = 0; c < kBones; ++c) {
        u32(uint32_t(c));
        u32(kKeys);
        u32(3);
    }
    for (int c = 0; c < kBones; ++c)
        for (int k = 0; k < kKeys; ++k) {
            const float a = 6.2831853f * float(k) / float(kKeys - 1) + float(c) * 0.3f + phase;
            const float half = 20.0f * std::sin(a) * 3.1415927f / 360.0f;
            f32(c == 0 ? 0.0f : std::sin(a) * 5.0f);
            f32(c == 0 ? -float(k) * 3.0f : float(c));
            f32(float(c));
            f32(std::sin(half));
            f32(0.0f);
            f32(0.0f);
            f32(std::cos(half));
        }
    return out;
}

std::string Element()
{
    std::string body, upper;
    for (int b = 1; b < kBones; ++b)
        body += "<chanel id=\"" + std::to_string(b) + "\"/>";
    for (int b = 2; b < 6; ++b)
        upper += "<chanel id=\"" + std::to_string(b) + "\"/>";
    const std::string states = "<state id=\"0\"><animation name=\"fw_a.eza\"/><event frame=\"5\" event_id=\"4\"/></state>"
                               "<state id=\"1\"><animation name=\"fw_b.eza\"/></state>"
                               // A blend of 10,000 seconds: the creatures stay in the middle of it
                               // through every repetition.
                               "<transaction from_id=\"-1\" to_id=\"-1\" duration=\"300000\">"
                               "<allowed_frames from=\"-1\" to=\"0\"/></transaction>";
    return "<FreeWalkAnimation driven_layer=\"1\" driven_chanel=\"0\">"
           "<can_add_rotate state_id=\"0\" max_speed=\"90\"/>"
           "<layer activestate=\"0\">" +
           upper + states + "</layer><layer activestate=\"0\">" + body + states + "</layer></FreeWalkAnimation>";
}

struct Creatures {
    std::vector<std::unique_ptr<CZGameObject>> walkers, players;
    std::vector<CZFreeWalkAnimation*> walks;
    std::vector<CZSimpleAni*> simple;
    Creatures()
    {
        SetLogEcho(false);
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("qel_free_walk_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        AddPathSource((folder.string() + "/").c_str());
        for (const auto& [name, phase] : {std::pair<const char*, float>{"fw_a.eza", 0.0f}, {"fw_b.eza", 1.3f}}) {
            const std::vector<uint8_t> bytes = SequenceBytes(1.0f, phase);
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const std::string element = Element();
        for (int i = 0; i < kCreatures; ++i) {
            auto o = std::make_unique<CZGameObject>();
            o->SetBoneCount(kBones);
            for (int b = 1; b < kBones; ++b)
                o->bones[b].parent_bone = b - 1;
            std::vector<char> text(element.begin(), element.end());
            text.push_back('\0');
            CZXmlTree tree;
            tree.Parse(text.data());
            CZFreeWalkAnimation* a = ReadFreeWalkAnimation(o.get(), tree.GetRoot());
            o->AttachAnimation(a);
            a->SetNotifyObj(kNullHandle);
            a->Step(0.0f);
            a->RequestState(0, 1);
            a->RequestState(1, 1);
            a->SetTargetHeading(float(i * 7 % 360 - 180));
            a->Step(100.0f);
            walks.push_back(a);
            walkers.push_back(std::move(o));

            auto p = std::make_unique<CZGameObject>();
            p->SetBoneCount(kBones);
            for (int b = 1; b < kBones; ++b)
                p->bones[b].parent_bone = b - 1;
            auto* s = new CZSimpleAni(p.get());
            s->sequences[0] = g_SequenceCache.GetOrLoad("fw_a.eza", -1);
            p->AttachAnimation(s);
            simple.push_back(s);
            players.push_back(std::move(p));
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Creatures& TheCreatures()
{
    static Creatures c;
    return c;
}

void BM_FreeWalkApply50(benchmark::State& state)
{
    Creatures& c = TheCreatures();
    // The frame stamp goes on from run to run (a stamp seen before is no new
    // frame).
    static uint32_t stamp = 1000;
    for (auto _ : state) {
        stamp += 16;
        g_FrameDelta = 16;
        for (CZFreeWalkAnimation* a : c.walks)
            a->Apply(stamp);
        benchmark::ClobberMemory();
    }
    // Still blending.
    if (c.walks[0]->layers[0].blend_factor >= 1.0f || c.walks[0]->layers[0].blend_factor <= 0.0f)
        state.SkipWithError("the creatures left the blend");
}
BENCHMARK(BM_FreeWalkApply50);

void BM_SimpleAniApply50(benchmark::State& state)
{
    Creatures& c = TheCreatures();
    // The clock goes on from run to run: turned back, it would hand the
    // animations times before their cycles for the whole run.
    static uint32_t clock = 1000;
    for (auto _ : state) {
        clock += 16;
        g_FrameTime = clock;
        for (CZSimpleAni* a : c.simple)
            a->Apply(clock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SimpleAniApply50);

class Reporter : public RatioReporter {
    void PrintRatios() override { PrintRatio("BM_FreeWalkApply50", "BM_SimpleAniApply50", 22); }
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
