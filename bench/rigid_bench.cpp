// Rigid bodies: a world step with 64 sleeping boxes against one with 64
// awake boxes (sleeping should be at least 10 times cheaper), and 64 awake
// boxes against 16 (report; the cost should grow no more than 8 times).
// The boxes stand in a grid 100 units apart over a floor, awake ones falling
// onto it and kept awake.
#include "bench_util.h"

#include "core/log.h"
#include "duravo/bone.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/scene.h"

#include <memory>
#include <vector>

namespace {

struct Boxes {
    std::vector<std::unique_ptr<CZBone>> bones;
    std::vector<std::unique_ptr<CZRigidBody>> bodies;

    Boxes(int count, int awake)
    {
        SetLogEcho(false);
        g_PhysicsWorld = PhysicsWorld();
        g_Gravity = -9.8f;
        for (int i = 0; i < count; ++i) {
            auto bone = std::make_unique<CZBone>();
            bone->bbox = vec3_t(20, 20, 20);
            bone->radius = 34.6f;
            bone->position = vec3_t(float(i % 8) * 100.0f, float(i / 8) * 100.0f, 30.0f);
            bone->UpdateMatrix(1, mat4_t());
            auto body = std::make_unique<CZRigidBody>("crate", bone.get());
            body->SetOwnerBone(bone.get());
            body->registered = body->simulated = 1;
            body->asleep = i < awake ? 0 : 1;
            g_PhysicsWorld.AddRigidBody(body.get());
            bones.push_back(std::move(bone));
            bodies.push_back(std::move(body));
        }
    }
    ~Boxes() { g_PhysicsWorld = PhysicsWorld(); }

    // Awake boxes are put back in the air so that every step is a full one.
    void Refresh(int awake)
    {
        for (int i = 0; i < awake; ++i) {
            CZRigidBody& b = *bodies[size_t(i)];
            if (b.Centre().z < -2000.0f)
                b.SetOwnerBone(bones[size_t(i)].get());
            b.Wake();
        }
    }
};

void Step(benchmark::State& state, int count, int awake)
{
    Boxes boxes(count, awake);
    for (auto _ : state) {
        StepPhysicsWorld(g_PhysicsWorld, false);
        state.PauseTiming();
        boxes.Refresh(awake);
        g_PhysicsWorld.step_counter = 0;
        state.ResumeTiming();
    }
}

void BM_Step64Asleep(benchmark::State& state) { Step(state, 64, 0); }
BENCHMARK(BM_Step64Asleep);
void BM_Step64Awake(benchmark::State& state) { Step(state, 64, 64); }
BENCHMARK(BM_Step64Awake);
void BM_Step16Awake(benchmark::State& state) { Step(state, 16, 16); }
BENCHMARK(BM_Step16Awake);

class Reporter : public RatioReporter {
    void PrintRatios() override
    {
        PrintRatio("BM_Step64Awake", "BM_Step64Asleep", 26);
        PrintRatio("BM_Step64Awake", "BM_Step16Awake", 26);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
