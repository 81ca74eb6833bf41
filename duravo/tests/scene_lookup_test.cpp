// The lookup by name and the object check against their plain definitions
// (a walk of the lists and chains), over a long run of random changes to
// names, lists and chains.

#include "scene_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace scene_test;

namespace {

const char* const kNames[] = {"a", "b", "c", "twin", "a_very_long_name_over_16_bytes"};

// The first class-0 link of that name: static, dynamic, then interface
// objects, each chain from its head.
CZGameObject* WalkFind(const CZScene& scene, const char* name)
{
    for (const SceneObjectList* list : {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            for (CZLink* l = (*list)[i]; l; l = l->next)
                if (l->GetObjectClass() == OBJ_GAME_OBJECT)
                    if (CZPosition* p = l->AsPosition(); p && std::string(p->name) == name)
                        return l->AsGameObject();
    return nullptr;
}

// A top-level member of any list, or a class-0 link after the head of a
// dynamic or interface object's chain.
bool WalkIsSceneObject(const CZScene& scene, const CZLink* p)
{
    for (const SceneObjectList* list : {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i) {
            if ((*list)[i] == p)
                return true;
            if (list != &scene.static_objects)
                for (const CZLink* l = (*list)[i]->next; l; l = l->next)
                    if (l == p && l->GetObjectClass() == OBJ_GAME_OBJECT)
                        return true;
        }
    return false;
}

} // namespace

TEST_F(SceneTest, LookupByNameAgreesWithTheWalkUnderRandomChanges)
{
    std::mt19937 rng(2024);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::vector<CZGameObject*> all; // every object made and not deleted
    auto name = [&] { return kNames[pick(std::size(kNames))]; };
    for (int step = 0; step < 3000; ++step) {
        const int op = int(pick(10));
        if (op <= 2 || all.size() < 4) {
            // A new object in a list (sometimes none, sometimes twice).
            const int lists[] = {ADD_STATIC, ADD_DYNAMIC, ADD_INTERFACE, ADD_POOL, -7};
            const int as = lists[pick(std::size(lists))];
            CZGameObject* obj = as == -7 ? MakeObject(name(), -7) : MakeObject(name(), as, float(pick(4)));
            if (as == -7) {
                scene.static_objects.Remove(obj);
            } else if (pick(8) == 0) {
                scene.Add(obj, as == ADD_POOL ? ADD_STATIC : as);
            }
            all.push_back(obj);
        } else if (op == 3) {
            // A part, with or without a name, under an object or a part.
            auto* part = new CZGameObject;
            if (pick(3))
                part->SetName(name());
            CZGameObject* holder = all[pick(all.size())];
            holder->Attach(part);
            all.push_back(part);
        } else if (op == 4) {
            all[pick(all.size())]->SetName(name());
        } else if (op == 5) {
            all[pick(all.size())]->LinkDetach();
        } else if (op == 6) {
            // Out of one of its lists (the first standing).
            CZGameObject* obj = all[pick(all.size())];
            scene.dynamic_objects.Remove(obj) || scene.static_objects.Remove(obj) || scene.interface_objects.Remove(obj);
        } else if (op == 7) {
            CZGameObject* obj = all[pick(all.size())];
            if (!obj->ChainPrev() && scene.IsSceneObject(obj)) {
                // Destroying takes the chain with it.
                std::vector<CZLink*> chain;
                for (CZLink* l = obj; l; l = l->next)
                    chain.push_back(l);
                scene.DestroySceneObject(obj);
                std::erase_if(all, [&](CZGameObject* o) { return std::find(chain.begin(), chain.end(), o) != chain.end(); });
            }
        } else if (op == 8) {
            // A part moves to another holder.
            CZGameObject* a = all[pick(all.size())];
            CZGameObject* b = all[pick(all.size())];
            b->Attach(a);
        }
        // Twice: the second answers come from what the first kept.
        for (int pass = 0; pass < 2; ++pass) {
            for (const char* n : kNames) {
                CZGameObject* const expect = WalkFind(scene, n);
                ASSERT_EQ(scene.FindObjectByName(n), expect) << "step " << step << " op " << op << " name " << n;
                // A message by name gets the same object's handle.
                message m = MakeMessage(kNullHandle, EM_NOTIFY);
                std::strncpy(m.targetname, n, sizeof m.targetname - 1);
                ASSERT_EQ(scene.PostMessage(m), expect != nullptr) << "step " << step << " name " << n;
                ASSERT_EQ(m.p_target, expect ? expect->Handle() : kNullHandle) << "step " << step << " name " << n;
            }
            ASSERT_EQ(scene.FindObjectByName("nobody"), nullptr);
            for (CZGameObject* o : all)
                ASSERT_EQ(scene.IsSceneObject(o), WalkIsSceneObject(scene, o)) << "step " << step;
        }
        scene.queue.RemoveAll();
    }
    // Unlisted leftovers are the test's to delete (heads only: a head takes
    // its chain).
    std::vector<CZGameObject*> loose;
    for (CZGameObject* o : all)
        if (!o->ChainPrev() && !WalkIsSceneObject(scene, o))
            loose.push_back(o);
    for (CZGameObject* o : loose)
        delete o;
}
