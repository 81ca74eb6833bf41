// Rooms against the plain loops they replace: the portal walk against a
// frustum test of every object (on a floor whose walls are all openings, and
// on a larger one whose rooms are joined by doorways, so that walls hide
// most of the level), the ray walk against testing every object and
// triangle, the octree index build against a bare sort plus one pass, and the
// full unload of a level's static objects with the rooms emptied first
// against removing each object from its room's table.
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/portal_visibility.h"
#include "duravo/ray_query.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kObjects = 4000;
constexpr int kGrid = 4;          // rooms per side (kGrid x kGrid x 1)
constexpr float kCell = 500.0f;   // room size

// A model part with a small mesh of its own (world points).
class BenchMesh : public CZLink {
public:
    int32_t GetObjectClass() const override { return OBJ_LOD3; }
    std::vector<float> points;
    std::vector<uint16_t> indices;
};

class BenchMeshPort : public CZRayMeshPort {
public:
    bool GetRayMesh(const CZLink* part, RayMesh& out) override
    {
        const auto* m = static_cast<const BenchMesh*>(part);
        out.points = m->points.data();
        out.point_count = int32_t(m->points.size() / 3);
        out.indices = m->indices.data();
        out.index_count = int32_t(m->indices.size());
        return true;
    }
};

void SetPlane(plane_t& p, float a, float b, float c, float d) { p = plane_t{a, b, c, d}; }

// The corners of the face at `x` (normal -x when `towardsLow`), spanning y
// and z of the given room.
void Face(CZPortal& portal, int axis, float at, float lo0, float hi0, float lo1, float hi1, bool facesLow)
{
    vec3_t c[4];
    if (axis == 0) {
        c[0] = vec3_t(at, lo0, lo1);
        c[1] = vec3_t(at, hi0, lo1);
        c[2] = vec3_t(at, hi0, hi1);
        c[3] = vec3_t(at, lo0, hi1);
    } else {
        c[0] = vec3_t(lo0, at, lo1);
        c[1] = vec3_t(lo0, at, hi1);
        c[2] = vec3_t(hi0, at, hi1);
        c[3] = vec3_t(hi0, at, lo1);
    }
    // (p1 - p0) x (p2 - p1) must point into the room the portal belongs to.
    const vec3_t n = (c[1] - c[0]).Cross(c[2] - c[1]);
    const float along = axis == 0 ? n.x : n.y;
    if ((along < 0) != facesLow)
        std::swap(c[1], c[3]);
    portal.point0 = c[0];
    portal.point1 = c[1];
    portal.point2 = c[2];
    portal.point3 = c[3];
}

// A kGrid x kGrid floor of rooms, each joined to its four neighbours by
// portals the size of the shared walls.
void MakeGrid(CZRoomSet& set)
{
    set.Clear();
    set.rooms.reset(new CZRoom[kGrid * kGrid]);
    set.count = kGrid * kGrid;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            CZRoom& r = set.rooms[i + kGrid * j];
            const float x0 = i * kCell, x1 = x0 + kCell, y0 = j * kCell, y1 = y0 + kCell;
            SetPlane(r.frustum.planes[0], 1, 0, 0, -x0);
            SetPlane(r.frustum.planes[1], -1, 0, 0, x1);
            SetPlane(r.frustum.planes[2], 0, 1, 0, -y0);
            SetPlane(r.frustum.planes[3], 0, -1, 0, y1);
            SetPlane(r.frustum.planes[4], 0, 0, 1, 0);
            SetPlane(r.frustum.planes[5], 0, 0, -1, 300);
            auto add = [&](int ni, int nj, int axis, float at, bool facesLow) {
                if (ni < 0 || nj < 0 || ni >= kGrid || nj >= kGrid)
                    return;
                CZPortal& p = r.portals[r.portal_count++];
                p.linkto = ni + kGrid * nj + 1;
                if (axis == 0)
                    Face(p, 0, at, y0, y1, 0, 300, facesLow);
                else
                    Face(p, 1, at, x0, x1, 0, 300, facesLow);
            };
            add(i + 1, j, 0, x1, true);
            add(i - 1, j, 0, x0, false);
            add(i, j + 1, 1, y1, true);
            add(i, j - 1, 1, y0, false);
        }
}

// A second layout, where walls hide most of the level: a kDoorGrid x
// kDoorGrid floor of rooms joined by doorways of kDoorWidth x kDoorHeight in
// the middle of each shared wall, with kDoorObjects objects spread over it.
constexpr int kDoorGrid = 8;
constexpr int kDoorObjects = 16000;
constexpr float kDoorWidth = 80.0f;
constexpr float kDoorHeight = 200.0f;

void MakeDoorGrid(CZRoomSet& set)
{
    set.Clear();
    set.rooms.reset(new CZRoom[kDoorGrid * kDoorGrid]);
    set.count = kDoorGrid * kDoorGrid;
    for (int j = 0; j < kDoorGrid; ++j)
        for (int i = 0; i < kDoorGrid; ++i) {
            CZRoom& r = set.rooms[i + kDoorGrid * j];
            const float x0 = i * kCell, x1 = x0 + kCell, y0 = j * kCell, y1 = y0 + kCell;
            SetPlane(r.frustum.planes[0], 1, 0, 0, -x0);
            SetPlane(r.frustum.planes[1], -1, 0, 0, x1);
            SetPlane(r.frustum.planes[2], 0, 1, 0, -y0);
            SetPlane(r.frustum.planes[3], 0, -1, 0, y1);
            SetPlane(r.frustum.planes[4], 0, 0, 1, 0);
            SetPlane(r.frustum.planes[5], 0, 0, -1, 300);
            const float mx = x0 + kCell / 2, my = y0 + kCell / 2, h = kDoorWidth / 2;
            auto add = [&](int ni, int nj, int axis, float at, bool facesLow) {
                if (ni < 0 || nj < 0 || ni >= kDoorGrid || nj >= kDoorGrid)
                    return;
                CZPortal& p = r.portals[r.portal_count++];
                p.linkto = ni + kDoorGrid * nj + 1;
                if (axis == 0)
                    Face(p, 0, at, my - h, my + h, 0, kDoorHeight, facesLow);
                else
                    Face(p, 1, at, mx - h, mx + h, 0, kDoorHeight, facesLow);
            };
            add(i + 1, j, 0, x1, true);
            add(i - 1, j, 0, x0, false);
            add(i, j + 1, 1, y1, true);
            add(i, j - 1, 1, y0, false);
        }
}

// The grid level keeps a room set of its own: the unload benchmarks empty
// the engine's rooms, and they may run before or between the walks.
struct Level {
    CZRoomSet set;
    std::vector<CZGameObject*> objects;
    BenchMeshPort port;

    Level()
    {
        SetLogEcho(false);
        MakeGrid(set);
        std::mt19937 gen(42);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), angle(-180.0f, 180.0f);
        for (int k = 0; k < kObjects; ++k) {
            const int room = int(unit(gen) * kGrid * kGrid) % (kGrid * kGrid);
            const float x = (room % kGrid) * kCell + 30 + unit(gen) * (kCell - 60);
            const float y = (room / kGrid) * kCell + 30 + unit(gen) * (kCell - 60);
            const float z = 30 + unit(gen) * 240;
            auto* o = new CZGameObject;
            o->SetBoneCount(1);
            CZBone& b = o->bones[0];
            b.position = vec3_t(x, y, z);
            b.bbox = vec3_t(2 + unit(gen) * 8, 2 + unit(gen) * 8, 2 + unit(gen) * 8);
            b.SetRotationDegrees(vec3_t(0, 0, angle(gen)));
            b.UpdateMatrix(1, mat4_t());
            b.radius = b.world_extents.Len();
            // Twelve triangles inside the box.
            auto* mesh = new BenchMesh;
            for (int t = 0; t < 36; ++t) {
                const vec3_t local((unit(gen) * 2 - 1) * b.bbox.x, (unit(gen) * 2 - 1) * b.bbox.y,
                                   (unit(gen) * 2 - 1) * b.bbox.z);
                const vec3_t w = local.Transform(b.matrix);
                mesh->indices.push_back(uint16_t(mesh->points.size() / 3));
                mesh->points.insert(mesh->points.end(), {w.x, w.y, w.z});
            }
            o->Attach(mesh);
            char list[8];
            std::snprintf(list, sizeof list, "%d", room + 1);
            set.RegisterObject(o, list);
            objects.push_back(o);
        }
        set.BuildObjectIndices(-1);
    }
    ~Level()
    {
        SetRayMeshPort(nullptr);
        set.Clear();
        for (CZGameObject* o : objects)
            delete o;
    }
};

Level& TheLevel()
{
    static Level level;
    return level;
}

// A view from `eye` looking along the floor at `yaw` radians: a perspective
// of 55 degrees, aspect 4/3, near 1 and far 3000.
CZFrustum CameraAt(const vec3_t& eye, double yaw)
{
    const double f[3] = {std::cos(yaw), std::sin(yaw), 0};
    const double r[3] = {std::sin(yaw), -std::cos(yaw), 0};
    const double u[3] = {0, 0, 1};
    mat4_t view;
    float* v = view.m;
    v[0] = float(r[0]), v[4] = float(r[1]), v[8] = float(r[2]);
    v[1] = float(u[0]), v[5] = float(u[1]), v[9] = float(u[2]);
    v[2] = float(-f[0]), v[6] = float(-f[1]), v[10] = float(-f[2]);
    v[12] = -(v[0] * eye.x + v[4] * eye.y + v[8] * eye.z);
    v[13] = -(v[1] * eye.x + v[5] * eye.y + v[9] * eye.z);
    v[14] = -(v[2] * eye.x + v[6] * eye.y + v[10] * eye.z);
    mat4_t proj;
    for (float& x : proj.m)
        x = 0;
    const float t = 1.0f / std::tan(27.5f * 3.14159265f / 180.0f), n = 1.0f, fa = 3000.0f;
    proj.m[0] = t / (4.0f / 3.0f);
    proj.m[5] = t;
    proj.m[10] = (fa + n) / (n - fa);
    proj.m[11] = -1;
    proj.m[14] = 2 * fa * n / (n - fa);
    mat4_t vp;
    proj.Mat4Multiply(vp, view);
    CZFrustum fr;
    ExtractFrustumPlanes(fr, vp);
    fr.eye = eye;
    return fr;
}

// Cameras inside the level looking along the floor in all directions.
std::vector<CZFrustum> Cameras()
{
    std::vector<CZFrustum> out;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 32; ++i) {
        const vec3_t eye(40 + unit(gen) * (kGrid * kCell - 80), 40 + unit(gen) * (kGrid * kCell - 80), 150);
        const double yaw = unit(gen) * 6.283185307;
        out.push_back(CameraAt(eye, yaw));
    }
    return out;
}

void BM_PortalWalk(benchmark::State& state)
{
    Level& level = TheLevel();
    const std::vector<CZFrustum> cams = Cameras();
    std::vector<CZGameObject*> out(4096);
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state) {
        const CZFrustum& f = cams[i++ % cams.size()];
        const int32_t n =
            level.set.VisitRoomsThroughPortals(f, out.data(), 4096, level.set.FindRoomAtPoint(f.eye), 0, nullptr);
        ClearCollectedFlags(out.data(), n);
        seen += n;
    }
    state.counters["visible"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PortalWalk);

// Every object's bone-0 sphere and box against the view, no rooms.
void BM_BruteForceCull(benchmark::State& state)
{
    Level& level = TheLevel();
    const std::vector<CZFrustum> cams = Cameras();
    std::vector<CZGameObject*> out(kObjects);
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state) {
        const CZFrustum& f = cams[i++ % cams.size()];
        int32_t n = 0;
        for (CZGameObject* o : level.objects) {
            const CZBone& b = o->bones[0];
            const vec3_t c = ObjectWorldCenter(o);
            const int32_t s = ClassifySphereFrustum(f, c, b.radius);
            if (s == 2 || (s == 1 && ClassifyBoxFrustum(f, c, b.world_extents) != 0))
                out[size_t(n++)] = o;
        }
        benchmark::DoNotOptimize(out.data());
        seen += n;
    }
    state.counters["visible"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BruteForceCull);

// The doorway level: its own room set, so that the other benchmarks keep
// theirs.
struct DoorLevel {
    CZRoomSet set;
    std::vector<CZGameObject*> objects;
    std::vector<CZFrustum> cameras;

    DoorLevel()
    {
        SetLogEcho(false);
        MakeDoorGrid(set);
        std::mt19937 gen(43);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), angle(-180.0f, 180.0f);
        const int rooms = kDoorGrid * kDoorGrid;
        for (int k = 0; k < kDoorObjects; ++k) {
            const int room = int(unit(gen) * rooms) % rooms;
            const float x = (room % kDoorGrid) * kCell + 30 + unit(gen) * (kCell - 60);
            const float y = (room / kDoorGrid) * kCell + 30 + unit(gen) * (kCell - 60);
            const float z = 30 + unit(gen) * 240;
            auto* o = new CZGameObject;
            o->SetBoneCount(1);
            CZBone& b = o->bones[0];
            b.position = vec3_t(x, y, z);
            b.bbox = vec3_t(2 + unit(gen) * 8, 2 + unit(gen) * 8, 2 + unit(gen) * 8);
            b.SetRotationDegrees(vec3_t(0, 0, angle(gen)));
            b.UpdateMatrix(1, mat4_t());
            b.radius = b.world_extents.Len();
            char list[8];
            std::snprintf(list, sizeof list, "%d", room + 1);
            set.RegisterObject(o, list);
            objects.push_back(o);
        }
        set.BuildObjectIndices(-1);
        // The same kind of views as the grid's, over the larger floor.
        std::mt19937 cam(8);
        for (int i = 0; i < 32; ++i) {
            const vec3_t eye(40 + unit(cam) * (kDoorGrid * kCell - 80), 40 + unit(cam) * (kDoorGrid * kCell - 80), 150);
            cameras.push_back(CameraAt(eye, unit(cam) * 6.283185307));
        }
    }
    ~DoorLevel()
    {
        set.Clear();
        for (CZGameObject* o : objects)
            delete o;
    }
};

DoorLevel& TheDoorLevel()
{
    static DoorLevel level;
    return level;
}

void BM_PortalWalkDoorways(benchmark::State& state)
{
    DoorLevel& level = TheDoorLevel();
    std::vector<CZGameObject*> out(4096);
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state) {
        const CZFrustum& f = level.cameras[i++ % level.cameras.size()];
        const int32_t n =
            level.set.VisitRoomsThroughPortals(f, out.data(), 4096, level.set.FindRoomAtPoint(f.eye), 0, nullptr);
        ClearCollectedFlags(out.data(), n);
        seen += n;
    }
    state.counters["visible"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PortalWalkDoorways);

void BM_BruteForceCullDoorways(benchmark::State& state)
{
    DoorLevel& level = TheDoorLevel();
    std::vector<CZGameObject*> out(level.objects.size());
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state) {
        const CZFrustum& f = level.cameras[i++ % level.cameras.size()];
        int32_t n = 0;
        for (CZGameObject* o : level.objects) {
            const CZBone& b = o->bones[0];
            const vec3_t c = ObjectWorldCenter(o);
            const int32_t s = ClassifySphereFrustum(f, c, b.radius);
            if (s == 2 || (s == 1 && ClassifyBoxFrustum(f, c, b.world_extents) != 0))
                out[size_t(n++)] = o;
        }
        benchmark::DoNotOptimize(out.data());
        seen += n;
    }
    state.counters["visible"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BruteForceCullDoorways);

struct Ray {
    vec3_t s, e;
};

std::vector<Ray> Rays()
{
    std::vector<Ray> out;
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 256; ++i) {
        const vec3_t s(20 + unit(gen) * (kGrid * kCell - 40), 20 + unit(gen) * (kGrid * kCell - 40),
                       20 + unit(gen) * 260);
        vec3_t d(unit(gen) * 2 - 1, unit(gen) * 2 - 1, (unit(gen) * 2 - 1) * 0.2f);
        d.normalize();
        out.push_back({s, s + d * 1500.0f});
    }
    return out;
}

void BM_RayWalk(benchmark::State& state)
{
    Level& level = TheLevel();
    SetRayMeshPort(&level.port);
    const std::vector<Ray> rays = Rays();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ % rays.size()];
        float d = 1500.0f;
        vec3_t p;
        int32_t bone = 0, tri = -1;
        hits += level.set.RayCollideRooms(r.s, r.e, &d, &p, &bone, &tri, 0) ? 1 : 0;
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RayWalk);

// Every object's box, then its triangles when the box is entered.
void BM_RayBruteForce(benchmark::State& state)
{
    Level& level = TheLevel();
    SetRayMeshPort(&level.port);
    const std::vector<Ray> rays = Rays();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ % rays.size()];
        float best = 1500.0f;
        CZGameObject* hit = nullptr;
        for (CZGameObject* o : level.objects) {
            const CZBone& b = o->bones[0];
            vec3_t entry;
            if (!ClipSegmentToBox(b.center, b.bbox, b.matrix.Mat4InverseTransformPoint(r.s),
                                  b.matrix.Mat4InverseTransformPoint(r.e), &entry))
                continue;
            vec3_t p;
            if (RayTestRoomObjects(o, r.s, r.e, &best, &p) >= 0)
                hit = o;
        }
        hits += hit ? 1 : 0;
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RayBruteForce);

// One room of 4000 objects: boxes, cell codes, sort and runs.
void BM_BuildObjectIndex(benchmark::State& state)
{
    Level& level = TheLevel();
    CZRoom room;
    for (CZGameObject* o : level.objects)
        room.AddObject(o);
    for (auto _ : state) {
        room.BuildObjectIndex();
        benchmark::DoNotOptimize(room.objects);
    }
}
BENCHMARK(BM_BuildObjectIndex);

// The floor under the build: the same entries sorted by a code already known
// (std::sort) and one linear pass over them.
void BM_SortPlusLinearPass(benchmark::State& state)
{
    Level& level = TheLevel();
    CZRoom room;
    for (CZGameObject* o : level.objects)
        room.AddObject(o);
    room.BuildObjectIndex();
    std::vector<RoomObjectEntry> shuffled(room.objects, room.objects + room.object_count);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    std::vector<RoomObjectEntry> work(shuffled.size());
    for (auto _ : state) {
        std::copy(shuffled.begin(), shuffled.end(), work.begin());
        std::sort(work.begin(), work.end(),
                  [](const RoomObjectEntry& a, const RoomObjectEntry& b) { return a.cell_code < b.cell_code; });
        uint32_t sum = 0;
        for (const RoomObjectEntry& e : work)
            sum += e.cell_code >> 28;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SortPlusLinearPass);

// A scene with 4000 static objects registered in one room, unloaded whole.
// With the room port installed the rooms are emptied first; with a port
// whose clearing waits until after the unload every destroyed object leaves
// the room's table on its own (its entry moved out and the runs recomputed).
void Unload(benchmark::State& state, bool resetRoomsFirst)
{
    SetLogEcho(false);
    class PerObjectPort : public CZSceneRoomsPort {
    public:
        void RemoveObject(int room, CZGameObject* object) override { g_Rooms.RemoveObject(room, object); }
        void Clear() override {} // emptied below, after the timed unload
    } perObject;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<CZScene>();
        g_Scene = scene.get();
        ScenePorts().Reset();
        if (resetRoomsFirst)
            InstallRoomScenePorts();
        else
            ScenePorts().SetRooms(&perObject);
        ScenePorts().truncateFileSources = [](int) {};
        g_Rooms.MakeDefaultRoom();
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> place(-5000.0f, 5000.0f);
        for (int k = 0; k < kObjects; ++k) {
            auto* o = new CZGameObject;
            o->SetBoneCount(1);
            o->bones[0].position = vec3_t(place(gen), place(gen), place(gen));
            o->bones[0].bbox = vec3_t(5, 5, 5);
            scene->Add(o, ADD_STATIC);
            g_Rooms.RegisterObject(o, nullptr);
        }
        g_Rooms.BuildObjectIndices(-1);
        state.ResumeTiming();

        scene->UnloadScene(255);

        state.PauseTiming();
        scene->DeleteAllObjects();
        g_Scene = nullptr;
        scene.reset();
        ScenePorts().Reset();
        g_Rooms.Clear();
        state.ResumeTiming();
    }
}

void BM_UnloadRoomsResetFirst(benchmark::State& state) { Unload(state, true); }
void BM_UnloadRemovingEachObject(benchmark::State& state) { Unload(state, false); }
BENCHMARK(BM_UnloadRoomsResetFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnloadRemovingEachObject)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
