// The pointer's hover test over 1,000 selectable interface objects, against
// the same 1,000 inverse-transform box tests written bare (the floor of the
// work: one point through each object's bone-0 matrix and a box compare).

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/mouse_pointer.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kObjects = 1000;

// 1,000 interface planes of 20 x 20 scattered over the 1024 x 768 screen at
// different depths; the cursor rests on the one placed at the centre, so
// the scene ray behind the planes is never needed.
class HoverScene {
public:
    HoverScene()
    {
        SetLogEcho(false);
        g_Scene = &scene;
        for (int i = 0; i < kObjects; ++i) {
            auto* obj = new CZGameObject;
            obj->SetBoneCount(1);
            CZBone& b = obj->bones[0];
            const bool centre = i == kObjects / 2;
            b.position = centre ? vec3_t(512.0f, 384.0f, 5.0f)
                                : vec3_t(float((i * 37) % 1000) + 12.0f, float((i * 53) % 740) + 14.0f,
                                         float(i % 97) + 10.0f);
            b.bbox = vec3_t(10.0f, 10.0f, 0.0f);
            b.UpdateMatrix(1, mat4_t());
            obj->selectable = 1;
            scene.Add(obj, ADD_INTERFACE);
            objects.push_back(obj);
        }
        g_MousePointer.extent = RECT{0, 0, 1024, 768};
        g_MousePointer.x = 512;
        g_MousePointer.y = 384;
    }
    ~HoverScene()
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
        ScenePorts().Reset();
    }
    CZScene scene;
    std::vector<CZGameObject*> objects;
};

HoverScene& Scene()
{
    static HoverScene s;
    return s;
}

void BM_HoverTest(benchmark::State& state)
{
    HoverScene& s = Scene();
    for (auto _ : state) {
        // A fresh search every time: no object kept from the last frame.
        s.scene.SetHoverObject(nullptr);
        HoverTest();
        benchmark::DoNotOptimize(s.scene.HoverObject());
        s.scene.DispatchMessages();
    }
    if (!s.scene.HoverObject())
        state.SkipWithError("nothing hovered");
}
BENCHMARK(BM_HoverTest);

void BM_BareInverseBoxTests(benchmark::State& state)
{
    HoverScene& s = Scene();
    const float cx = 512.0f, cy = 384.0f;
    for (auto _ : state) {
        const CZGameObject* best = nullptr;
        float bestKey = 1e30f;
        for (const CZGameObject* obj : s.objects) {
            const CZBone& b = obj->bones[0];
            const vec3_t q = b.matrix.Mat4InverseTransformPoint(cx, cy, 0.0f) - b.center;
            if (std::fabs(q.x) > b.bbox.x || std::fabs(q.y) > b.bbox.y)
                continue;
            const float key = b.position.z + b.center.z;
            if (key < bestKey) {
                bestKey = key;
                best = obj;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_BareInverseBoxTests);

} // namespace

BENCHMARK_MAIN();
