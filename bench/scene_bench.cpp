// Scene messages: posting 500 messages a frame by name into a scene of 2,000
// objects and dispatching them with the scene-object check, against a
// reference built on plain hash tables that gives the same answers.

#include "core/log.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kObjects = 2000;
constexpr int kPostsPerFrame = 500;

class CountingController : public CZController {
public:
    void HandleMessage(message* m) override { sum += uint64_t(m->message_id) + uint64_t(m->lparam); }
    uint64_t sum = 0;
};

// A render port that draws nothing.
class NoRender : public CZSceneRenderPort {
public:
    void RenderFrame(CZScene&, uint32_t) override {}
};

// 2,000 named objects spread over the three lists, each with two parts (one
// a named class-0 part), and the names a frame posts to: mostly objects,
// some parts, some names of nothing.
struct World {
    World()
    {
        SetLogEcho(false);
        g_Scene = &scene;
        ScenePorts().SetRender(&render);
        for (int i = 0; i < kObjects; ++i) {
            auto* obj = new CZGameObject;
            obj->SetName(("obj" + std::to_string(i)).c_str());
            obj->SetBoneCount(1);
            obj->bones[0].position.z = float(i % 17);
            auto* c = new CountingController;
            c->SetOwner(obj);
            obj->controller = c;
            obj->Attach(new CZLink);
            auto* part = new CZGameObject;
            part->SetName(("part" + std::to_string(i)).c_str());
            obj->Attach(part);
            scene.Add(obj, i % 10 < 6 ? ADD_STATIC : i % 10 < 9 ? ADD_DYNAMIC : ADD_INTERFACE);
            objects.push_back(obj);
        }
        std::srand(12345);
        for (int i = 0; i < kPostsPerFrame; ++i) {
            const int r = std::rand() % 100;
            const int k = std::rand() % kObjects;
            if (r < 85)
                names.push_back("obj" + std::to_string(k));
            else if (r < 95)
                names.push_back("part" + std::to_string(k));
            else
                names.push_back("nobody" + std::to_string(k));
        }
    }
    ~World()
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
        ScenePorts().Reset();
    }

    CZScene scene;
    NoRender render;
    std::vector<CZGameObject*> objects;
    std::vector<std::string> names;
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

// The reference: a name table and a set of deliverable links built once,
// with the same rules as the scene (first name in static, dynamic, interface
// order through each chain; parts count only in dynamic and interface
// chains).
struct Reference {
    explicit Reference(CZScene& scene)
    {
        for (const SceneObjectList* list : {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
            for (int32_t i = 0; i < list->Count(); ++i) {
                CZGameObject* obj = (*list)[i];
                deliverable.insert(obj->Handle());
                for (CZLink* l = obj; l; l = l->next) {
                    CZPosition* p = l->AsPosition();
                    if (!p)
                        continue;
                    byName.emplace(p->name, l->Handle());
                    if (l != obj && list != &scene.static_objects)
                        deliverable.insert(l->Handle());
                }
            }
    }

    bool Post(const char* name)
    {
        auto it = byName.find(name);
        if (it == byName.end())
            return false;
        message m = MakeMessage(it->second, EM_NOTIFY, 1);
        std::strncpy(m.targetname, name, sizeof m.targetname - 1);
        queue.push_back(m);
        return true;
    }

    void Dispatch()
    {
        for (message& m : queue) {
            if (!deliverable.count(m.p_target))
                continue;
            CZGameObject* obj = ResolveGameObject(m.p_target);
            if (obj && obj->controller)
                obj->controller->HandleMessage(&m);
        }
        queue.clear();
    }

    std::unordered_map<std::string, handle_t> byName;
    std::unordered_set<handle_t> deliverable;
    std::vector<message> queue;
};

Reference& TheReference()
{
    static Reference* ref = [] {
        auto* r = new Reference(TheWorld().scene);
        // Same answers: every name resolves alike and every target is
        // deliverable alike.
        World& w = TheWorld();
        for (const std::string& n : w.names) {
            CZGameObject* found = w.scene.FindObjectByName(n.c_str());
            auto it = r->byName.find(n);
            const handle_t expect = it == r->byName.end() ? kNullHandle : it->second;
            if (HandleOf(found) != expect) {
                std::fprintf(stderr, "reference disagrees on %s\n", n.c_str());
                std::abort();
            }
            if (found && w.scene.IsSceneObject(found) != (r->deliverable.count(expect) != 0)) {
                std::fprintf(stderr, "reference disagrees on the object check of %s\n", n.c_str());
                std::abort();
            }
        }
        return r;
    }();
    return *ref;
}

message Named(const std::string& name)
{
    message m = MakeMessage(kNullHandle, EM_NOTIFY, 1);
    std::strncpy(m.targetname, name.c_str(), sizeof m.targetname - 1);
    return m;
}

// A frame's posts by name, then the dispatch.
void BM_Scene_PostByNameAndDispatch(benchmark::State& state)
{
    World& w = TheWorld();
    TheReference();
    for (auto _ : state) {
        int posted = 0;
        for (const std::string& n : w.names) {
            message m = Named(n);
            posted += w.scene.PostMessage(m);
        }
        w.scene.DispatchMessages();
        benchmark::DoNotOptimize(posted);
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(BM_Scene_PostByNameAndDispatch);

void BM_Reference_PostByNameAndDispatch(benchmark::State& state)
{
    World& w = TheWorld();
    Reference& r = TheReference();
    for (auto _ : state) {
        int posted = 0;
        for (const std::string& n : w.names)
            posted += r.Post(n.c_str());
        r.Dispatch();
        benchmark::DoNotOptimize(posted);
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(BM_Reference_PostByNameAndDispatch);

// The worst case of the scene's lookup: the structure changes before every
// post (objects created and attached between posts), so each lookup walks
// the lists as the classic engine always did.
void BM_Scene_PostByNameChangingEveryPost(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        int posted = 0;
        for (const std::string& n : w.names) {
            BumpSceneStructure();
            message m = Named(n);
            posted += w.scene.PostMessage(m);
        }
        w.scene.DispatchMessages();
        benchmark::DoNotOptimize(posted);
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(BM_Scene_PostByNameChangingEveryPost);

// Dispatch alone: 500 messages posted by handle, half of them to parts in
// chains, which the object check has to find in the chains.
void BM_Scene_DispatchObjectCheck(benchmark::State& state)
{
    World& w = TheWorld();
    TheReference();
    std::vector<handle_t> targets;
    for (int i = 0; i < kPostsPerFrame; ++i) {
        CZGameObject* obj = w.objects[size_t(i * 4) % w.objects.size()];
        targets.push_back(i % 2 ? obj->Handle() : obj->next->next->Handle());
    }
    for (auto _ : state) {
        for (handle_t h : targets)
            w.scene.PostMessage(h, EM_NOTIFY, 1);
        w.scene.DispatchMessages();
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(BM_Scene_DispatchObjectCheck);

void BM_Reference_DispatchObjectCheck(benchmark::State& state)
{
    World& w = TheWorld();
    Reference& r = TheReference();
    std::vector<handle_t> targets;
    for (int i = 0; i < kPostsPerFrame; ++i) {
        CZGameObject* obj = w.objects[size_t(i * 4) % w.objects.size()];
        targets.push_back(i % 2 ? obj->Handle() : obj->next->next->Handle());
    }
    for (auto _ : state) {
        for (handle_t h : targets)
            r.queue.push_back(MakeMessage(h, EM_NOTIFY, 1));
        r.Dispatch();
    }
    state.SetItemsProcessed(state.iterations() * kPostsPerFrame);
}
BENCHMARK(BM_Reference_DispatchObjectCheck);

} // namespace

BENCHMARK_MAIN();
