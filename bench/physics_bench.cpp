// Physics: a world step with 32 awake ragdolls against one with 8 (the cost
// should grow linearly, a ratio near 4), and a ragdoll step that gathers the
// triangles of a 5,000-triangle level again against one that reuses its
// cache (the cached step should be at least 5 times cheaper).
#include "bench_util.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 17-bone figure: root at the feet, pelvis, spine, chest, head, arms and
// legs, as the sample human.
std::unique_ptr<CZGameObject> Figure(const vec3_t& at)
{
    struct B {
        int parent;
        vec3_t offset;
    } bones[] = {{-1, at},
                 {0, vec3_t(0, 0, 95)},   {1, vec3_t(0, 0, 18)},   {2, vec3_t(0, 0, 22)},  {3, vec3_t(0, 0, 20)},
                 {3, vec3_t(21, 0, 16)},  {5, vec3_t(0, 0, -29)},  {6, vec3_t(0, 0, -25)}, {3, vec3_t(-21, 0, 16)},
                 {8, vec3_t(0, 0, -29)},  {9, vec3_t(0, 0, -25)},  {1, vec3_t(10, 0, -4)}, {11, vec3_t(0, 0, -44)},
                 {12, vec3_t(0, 0, -43)}, {1, vec3_t(-10, 0, -4)}, {14, vec3_t(0, 0, -44)}, {15, vec3_t(0, 0, -43)}};
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(17);
    for (int i = 0; i < 17; ++i) {
        o->bones[i].parent_bone = bones[i].parent;
        o->bones[i].position = bones[i].offset;
        o->bones[i].radius = i == 0 ? 100.0f : 10.0f;
    }
    for (int i = 0; i < 17; ++i)
        o->UpdateBoneMatrix(i);
    return o;
}

// A floor of boxes (12 triangles each) around the origin, 150 units apart:
// 417 boxes make
// 5,004 triangles.
std::unique_ptr<CZGameObject> Level(int boxes)
{
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(1);
    o->UpdateBoneMatrix(0);
    std::string text = "<occluder>";
    const int side = 21;
    for (int i = 0; i < boxes; ++i) {
        char box[256];
        std::snprintf(box, sizeof box,
                      "<box bone_id=\"0\"><center x=\"%d\" y=\"%d\" z=\"-10\"/><bbox x=\"24\" y=\"24\" z=\"10\"/>"
                      "<rotation x=\"0\" y=\"0\" z=\"0\"/></box>",
                      (i % side - side / 2) * 150, (i / side - side / 2) * 150);
        text += box;
    }
    text += "</occluder>";
    CZXmlTree tree;
    tree.Parse(text.data());
    ReadOccluderPart(o.get(), tree.GetRoot());
    return o;
}

struct Ragdoll {
    std::unique_ptr<CZGameObject> owner;
    std::unique_ptr<CZPointBody> body;
};

// A ragdoll body over the figure, awake and falling, with the level's
// triangles in its cache.
Ragdoll MakeRagdoll(const vec3_t& at, CZGameObject* level)
{
    Ragdoll r;
    r.owner = Figure(at);
    r.body = std::make_unique<CZPointBody>(64, 256);
    for (int b = 1; b < 17; ++b)
        r.body->AddBoneLink(r.owner.get(), r.owner->bones[b].parent_bone, b, 4.0f);
    r.body->AddSupportSphere(r.owner.get(), 1, 15.0f);
    r.body->TakeFromBones(r.owner.get());
    r.body->RefreshRadiusAndPosition();
    r.body->gather_position = r.body->position;
    CZLink* list[] = {level};
    r.body->SetGathered(list, 1);
    r.body->GatherObjectTriangles();
    r.body->active = 1;
    r.body->applied = 1;
    r.body->asleep = 0;
    return r;
}

void Wake(std::vector<Ragdoll>& all)
{
    for (Ragdoll& r : all) {
        r.body->asleep = 0;
        r.body->still_frames = 0;
    }
}

void StepRagdolls(benchmark::State& state, int count)
{
    SetLogEcho(false);
    g_PhysicsWorld = PhysicsWorld();
    auto level = Level(417);
    std::vector<Ragdoll> all;
    for (int i = 0; i < count; ++i) {
        // Each on a box of its own, all alike.
        all.push_back(MakeRagdoll(vec3_t(float(i % 8 - 4) * 150.0f, float(i / 8 - 2) * 150.0f, 30.0f), level.get()));
        g_PhysicsWorld.AddRagdollBody(all.back().body.get());
    }
    for (auto _ : state) {
        Wake(all);
        StepPhysicsWorld(g_PhysicsWorld, false);
        benchmark::ClobberMemory();
    }
    g_PhysicsWorld = PhysicsWorld();
}

void BM_StepRagdolls8(benchmark::State& state) { StepRagdolls(state, 8); }
BENCHMARK(BM_StepRagdolls8);
void BM_StepRagdolls32(benchmark::State& state) { StepRagdolls(state, 32); }
BENCHMARK(BM_StepRagdolls32);

void StepOne(benchmark::State& state, bool regather)
{
    SetLogEcho(false);
    g_PhysicsWorld = PhysicsWorld();
    auto level = Level(417);
    std::vector<Ragdoll> one;
    one.push_back(MakeRagdoll(vec3_t(0, 0, 30), level.get()));
    g_PhysicsWorld.AddRagdollBody(one.back().body.get());
    CZLink* list[] = {level.get()};
    for (auto _ : state) {
        Wake(one);
        if (regather) {
            one[0].body->SetGathered(list, 1);
            one[0].body->GatherObjectTriangles();
        }
        StepPhysicsWorld(g_PhysicsWorld, false);
        benchmark::ClobberMemory();
    }
    g_PhysicsWorld = PhysicsWorld();
}

void BM_RagdollStepGathering(benchmark::State& state) { StepOne(state, true); }
BENCHMARK(BM_RagdollStepGathering);
void BM_RagdollStepCached(benchmark::State& state) { StepOne(state, false); }
BENCHMARK(BM_RagdollStepCached);

class Reporter : public RatioReporter {
    void PrintRatios() override
    {
        PrintRatio("BM_StepRagdolls32", "BM_StepRagdolls8", 26);
        PrintRatio("BM_RagdollStepGathering", "BM_RagdollStepCached", 26);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
