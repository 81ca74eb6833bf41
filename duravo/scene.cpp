/*
 * Keeps the scene: three object lists (static, dynamic, interface), a template pool, name and id
 * lookup over the link chains hung from listed objects, and a locked message queue dispatched once
 * per tick. Every list change bumps a structure version, and the cached name lookups and
 * scene-membership checks compare against it. Objects leave through DestroySceneObject or
 * ForgetObject. Both take static objects out of their rooms and clear camera, cursor and hover
 * handles. While a controller runs, freeing is deferred to a graveyard. The unload paths clear
 * rooms, objects, queued messages and resource stores, and the last section wires sound, render,
 * room, loader and console hooks into the scene ports.
 */
#include "duravo/scene.h"

#include "duravo/cam_controller.h"

#include "core/clock.h"
#include "core/config_file.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/heap.h"
#include "core/log.h"
#include "core/console_draw.h"
#include "core/keys.h"
#include "core/vfs.h"
#include "duravo/cam_controller.h"
#include "duravo/camera.h"
#include "duravo/native_controllers.h"
#include "duravo/controller.h"
#include "duravo/room_set.h"
#include "duravo/scene_loader.h"
#include "duravo/scene_ports.h"
#include "duravo/script_cache.h"
#include "duravo/script_controller.h"
#include "platform/input.h"
#include "render/gl_dispatch.h"
#include "render/lightmap.h"
#include "render/post_process.h"
#include "render/screenshot.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

int32_t g_GameTime = 0;
int32_t g_FrameDelta = 0;
int32_t g_FrameCounter = 0;
uint8_t g_InitialLoad = 0;
int32_t g_PhysicsAccumulator = 0;
float g_Gravity = -9.8f;
uint32_t g_LastFrameTime = 0;
uint32_t g_FrameTime = 0;
int32_t save_enabled = 0;
int32_t menu_enabled = 0;
int32_t g_PhaseTimes[PHASE_COUNT] = {};
int32_t g_FpsFrames = 0;
uint32_t g_FpsTime = 0;
char g_FpsText[64] = "";
uint8_t g_TakeScreenshot = 0;
uint8_t g_RecordVideo = 0;
int32_t g_VideoFrameNumber = 0;

CZScene* g_Scene = nullptr;

namespace {

// Sort key of the interface list: the z of the first bone's position, or 0 for an object without
// bones.
float InterfaceKey(const void* object)
{
    const auto* obj = static_cast<const CZGameObject*>(object);
    return obj->bone_count > 0 ? obj->bones[0].position.z : 0.0f;
}

// Name of a class-0 link, or null when it has none.
const char* LinkName(const CZLink* l)
{
    if (l->GetObjectClass() != OBJ_GAME_OBJECT)
        return nullptr;
    const CZPosition* p = const_cast<CZLink*>(l)->AsPosition();
    return p ? p->name : nullptr;
}

CZGameObject* AsObject(CZLink* l) { return l ? l->AsGameObject() : nullptr; }

} // namespace

// ---------------------------------------------------------------------------
// SceneObjectList

namespace {

// Marks a first list position that is no longer known. g_listSeq counts first appends, so a
// smaller m_listSeq means an earlier standing in that list.
constexpr uint64_t kUnknownListSeq = ~uint64_t(0);
uint64_t g_listSeq = 0;

} // namespace

void SceneObjectList::Append(CZGameObject* obj)
{
    m_array.Add(obj);
    // Only an object's first membership of a static or dynamic list takes a number. Example:
    // appended twice, an object gets seq 7 and count 2; removing one copy sets seq to unknown,
    // because which copy remains first is not tracked.
    if (obj->m_listCount[m_kind]++ == 0 && m_kind != LIST_INTERFACE)
        obj->m_listSeq[m_kind] = ++g_listSeq;
    BumpSceneStructure();
}

void SceneObjectList::InsertSorted(CZGameObject* obj)
{
    // Interface members get no sequence number; the name walk orders them by their place in the
    // list instead.
    m_array.InsertSorted(obj, InterfaceKey);
    ++obj->m_listCount[m_kind];
    BumpSceneStructure();
}

bool SceneObjectList::Remove(CZGameObject* obj)
{
    // Only the first occurrence is removed, and the count is not decremented past zero.
    for (int32_t i = 0; i < m_array.count; ++i)
        if (m_array.data[i] == obj) {
            m_array.RemoveAt(i);
            if (obj->m_listCount[m_kind] > 0)
                --obj->m_listCount[m_kind];
            // The first standing left; a later one stays at a place unknown.
            if (obj->m_listCount[m_kind] > 0 && m_kind != LIST_INTERFACE)
                obj->m_listSeq[m_kind] = kUnknownListSeq;
            BumpSceneStructure();
            return true;
        }
    return false;
}

bool SceneObjectList::Contains(const CZGameObject* obj) const
{
    for (int32_t i = 0; i < m_array.count; ++i)
        if (m_array.data[i] == obj)
            return true;
    return false;
}

void SceneObjectList::Clear()
{
    // Counts are zeroed but m_listSeq is left, and the next first Append gives a fresh number.
    for (int32_t i = 0; i < m_array.count; ++i)
        static_cast<CZGameObject*>(m_array.data[i])->m_listCount[m_kind] = 0;
    m_array.SetSize(0);
    BumpSceneStructure();
}

// ---------------------------------------------------------------------------
// Construction

CZScene::CZScene()
{
    g_GameTime = 0;
    g_InitialLoad = 0;
    g_PhysicsAccumulator = 0;
}

CZScene::~CZScene()
{
    // The lists are freed; objects still in them are not deleted here.
    for (SceneObjectList* l : {&static_objects, &dynamic_objects, &interface_objects})
        l->Clear();
    // Pool entries lose their m_inPool flag, so ForgetObject no longer searches a pool that is
    // gone.
    for (int32_t i = 0; i < pool.count; ++i)
        PoolAt(i)->m_inPool = false;
    pool.SetSize(0);
    if (g_Scene == this)
        g_Scene = nullptr;
}

SceneObjectList& CZScene::List(int kind)
{
    switch (kind) {
    case LIST_DYNAMIC:
        return dynamic_objects;
    case LIST_INTERFACE:
        return interface_objects;
    // Any kind other than dynamic or interface maps to the static list.
    default:
        return static_objects;
    }
}

// ---------------------------------------------------------------------------
// Lists and lookup

void CZScene::Add(CZGameObject* obj, int objclass)
{
    if (!obj)
        return;
    switch (objclass) {
    case ADD_DYNAMIC:
        dynamic_objects.Append(obj);
        break;
    case ADD_INTERFACE:
        interface_objects.InsertSorted(obj);
        break;
    // Pool objects enter both the pool and the static list; unknown classes go to the static list.
    case ADD_POOL:
        AddPoolObject(obj);
        static_objects.Append(obj);
        break;
    default:
        static_objects.Append(obj);
        break;
    }
}

CZLink* CZScene::FindLinkByNameLinear(const char* name) const
{
    // Visits static, dynamic and then interface lists, following each listed object's chain
    // through next, and returns the first class-0 link whose name matches.
    for (const SceneObjectList* list : {&static_objects, &dynamic_objects, &interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            for (CZLink* l = (*list)[i]; l; l = l->next)
                if (const char* n = LinkName(l); n && std::strcmp(n, name) == 0)
                    return l;
    return nullptr;
}

CZLink* CZScene::FindLinkByName(const char* name)
{
    if (!name)
        return nullptr;
    // Unnamed links are not indexed (nearly every part has no name).
    if (name[0] == '\0')
        return FindLinkByNameLinear(name);
    // The answer is cached on the first position carrying the name, so every name shares one cache
    // slot.
    const NamedPositions named = PositionsNamed(name);
    if (!named.first)
        return nullptr;
    return CachedLookup(named.first, named)->m_nameLookup;
}

CZPosition* CZScene::CachedLookup(CZPosition* standing, const NamedPositions& named)
{
    // The answer holds until a list, chain or name changes.
    const uint64_t version = SceneStructureVersion();
    if (standing->m_nameLookupVersion == version && standing->m_nameLookupScene == this)
        return standing;
    CZLink* const link = FindLinkByNameWalk(named);
    standing->m_nameLookup = link;
    standing->m_nameLookupHandle = HandleOf(AsObject(link));
    standing->m_nameLookupScene = this;
    standing->m_nameLookupVersion = version;
    return standing;
}

handle_t CZScene::FindHandleByName(const char* name)
{
    // The same answer as FindObjectByName, kept beside the name.
    if (!name || name[0] == '\0')
        return HandleOf(AsObject(FindLinkByName(name)));
    const NamedPositions named = PositionsNamed(name);
    if (!named.first)
        return kNullHandle;
    return CachedLookup(named.first, named)->m_nameLookupHandle;
}

CZLink* CZScene::FindLinkByNameWalk(const NamedPositions& named)
{
    const size_t others = named.more ? named.more->size() : 0;

    // The walk meets a link once for every listed link at or before it in
    // its chain. Each such meeting is a candidate: the link, the listed link
    // the walk starts from (the entry), the entry's list and the distance
    // from the entry.
    using Candidate = NameCandidate;
    // one holds the first candidate, so a single match needs no vector. The reused vector is
    // filled only from the second candidate on, starting with a copy of the first.
    Candidate one{};
    int found = 0;
    // 3 means no list yet; the lowest list index met among the candidates wins.
    int bestList = 3;
    std::vector<Candidate>& all = m_lookupCandidates;
    all.clear();
    for (size_t k = 0; k <= others; ++k) {
        CZPosition* p = k == 0 ? named.first : (*named.more)[k - 1];
        if (p->GetObjectClass() != OBJ_GAME_OBJECT)
            continue;
        int distance = 0;
        // Walks back through m_chainPrev from the named position itself (distance 0). Each link on
        // the way that sits in a list gives one candidate per list it is in.
        for (CZLink* entry = p; entry; entry = entry->m_chainPrev, ++distance)
            for (int list = 0; list < 3; ++list) {
                if (entry->m_listCount[list] == 0)
                    continue;
                const Candidate c{p, entry, list, distance};
                if (found++ == 0) {
                    one = c;
                } else {
                    if (found == 2)
                        all.push_back(one);
                    all.push_back(c);
                }
                bestList = std::min(bestList, list);
            }
    }
    if (found == 0)
        return nullptr;
    if (found == 1)
        return one.link;

    // Several: the first list wins; in it the entry that stands first; from
    // that entry the nearest link.
    CZLink* firstEntry = nullptr;
    // Static and dynamic entries are ordered by the number taken at their first append; a single
    // unknown number drops this shortcut for the positional scan below.
    bool seqKnown = bestList != LIST_INTERFACE;
    uint64_t bestSeq = kUnknownListSeq;
    for (const Candidate& c : all) {
        if (c.list != bestList || !seqKnown)
            continue;
        const uint64_t seq = c.entry->m_listSeq[bestList];
        if (seq == kUnknownListSeq)
            seqKnown = false;
        else if (seq < bestSeq) {
            bestSeq = seq;
            firstEntry = c.entry;
        }
    }
    // The fallback scans the winning list from its start and takes the first entry any candidate
    // names, at a cost of list length times candidates.
    if (!seqKnown) {
        firstEntry = nullptr;
        const SceneObjectList& list = List(bestList);
        for (int32_t i = 0; i < list.Count() && !firstEntry; ++i)
            for (const Candidate& c : all)
                if (c.list == bestList && c.entry == list[i]) {
                    firstEntry = c.entry;
                    break;
                }
    }
    // Example: positions P1 and P2 share a name, P1 one step and P2 three steps after the same
    // first entry, so P1 wins; equal distances keep the earlier candidate.
    const Candidate* best = nullptr;
    for (const Candidate& c : all)
        if (c.list == bestList && c.entry == firstEntry && (!best || c.distance < best->distance))
            best = &c;
    return best ? best->link : nullptr;
}

CZGameObject* CZScene::FindObjectByName(const char* name)
{
    return AsObject(FindLinkByName(name));
}

CZGameObject* CZScene::FindSubObjectByName(CZLink* chain, const char* name)
{
    // Searches only the given chain forward through next, not the lists.
    if (!name)
        return nullptr;
    for (CZLink* l = chain; l; l = l->next)
        if (const char* n = LinkName(l); n && std::strcmp(n, name) == 0)
            return AsObject(l);
    return nullptr;
}

CZGameObject* CZScene::FindObjectById(uint32_t id)
{
    // A linear walk over every listed object's chain; the first class-0 link with the id wins.
    for (const SceneObjectList* list : {&static_objects, &dynamic_objects, &interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            for (CZLink* l = (*list)[i]; l; l = l->next)
                if (l->GetObjectClass() == OBJ_GAME_OBJECT && l->object_id == id)
                    return AsObject(l);
    return nullptr;
}

int CZScene::FindDynamicObjectsInSphere(const vec3_t& point, float radius, CZGameObject** out, int superclass,
                                        int objClass, int count, int max)
{
    // Appends from index count, never past max, and returns the new count.
    if (!out)
        return count;
    for (int32_t i = 0; i < dynamic_objects.Count(); ++i) {
        CZGameObject* obj = dynamic_objects[i];
        if (obj->class_id != objClass || obj->superclass_id != superclass || obj->bone_count < 1)
            continue;
        const CZBone& b0 = obj->bones[0];
        // The point is brought into the first bone's frame and compared against the bone's sphere.
        // Example: bone radius 2, query radius 3, point 4 from the centre: 4 < 5, so the object is
        // taken.
        const vec3_t local = b0.matrix.Mat4InverseTransformPoint(point);
        if ((local - b0.center).Len() < radius + b0.radius && count < max)
            out[count++] = obj;
    }
    return count;
}

bool CZScene::IsSceneObject(const CZLink* p)
{
    if (!p)
        return false;
    // A link in any list counts at once. Otherwise a class-0 link counts only when a link before
    // it in its chain is a dynamic or interface object; static predecessors do not count.
    if (p->m_listCount[LIST_STATIC] || p->m_listCount[LIST_DYNAMIC] || p->m_listCount[LIST_INTERFACE])
        return true;
    if (!p->m_chainPrev)
        return false;
    // A class-0 link after a dynamic or interface object in its chain. The
    // walk's answer holds until the lists or chains change.
    const uint64_t version = SceneStructureVersion();
    if (p->m_sceneCheckVersion == version)
        return p->m_sceneCheck;
    bool found = false;
    if (p->GetObjectClass() == OBJ_GAME_OBJECT)
        for (const CZLink* l = p->m_chainPrev; l && !found; l = l->m_chainPrev)
            found = l->m_listCount[LIST_DYNAMIC] || l->m_listCount[LIST_INTERFACE];
    p->m_sceneCheck = found;
    p->m_sceneCheckVersion = version;
    return found;
}

int CZScene::IsValidDynamicObject(const CZLink* obj) const
{
    return obj && obj->m_listCount[LIST_DYNAMIC] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Deletion

void CZScene::DeleteObject(CZLink* link)
{
    // Only queues EM_DESTROY; DispatchMessages destroys the link after its controller has seen the
    // message.
    if (link)
        PostMessage(link->Handle(), EM_DESTROY);
}

void CZScene::DestroySceneObject(CZLink* link)
{
    // m_pendingDelete makes a second delete of a parked link a no-op.
    if (!link || link->m_pendingDelete)
        return;
    link->LinkDetach();
    if (CZGameObject* obj = link->AsGameObject()) {
        interface_objects.Remove(obj);
        dynamic_objects.Remove(obj);
        if (static_objects.Contains(obj)) {
            // Room entries are set to -1 as they are removed, so ForgetObject later finds no room
            // left to leave.
            for (int32_t& room : obj->room_ids)
                if (room != -1) {
                    ScenePorts().Rooms().RemoveObject(room, obj);
                    room = -1;
                }
            static_objects.Remove(obj);
        }
    }
    // Queued messages for the link and its chain: their handles go stale with
    // it, so the dispatcher drops them.
    if (m_hoverObject != kNullHandle && m_hoverObject == link->Handle()) {
        m_hoverObject = kNullHandle;
        hover_active = 0;
    }
    // The sources are deleted while the owner still exists.
    ScenePorts().Sound().DeleteOwnerSources(link);
    link->LinkDelete();
}

void CZScene::ForgetObject(CZGameObject* obj)
{
    // Takes the object out of every place the scene knows it (rooms for static objects, every list
    // copy, the pool, and the camera, cursor and hover handles) without freeing its memory.
    const handle_t h = obj->Handle();
    if (obj->m_listCount[LIST_STATIC]) {
        for (int32_t& room : obj->room_ids)
            if (room != -1) {
                ScenePorts().Rooms().RemoveObject(room, obj);
                room = -1;
            }
    }
    for (int k = LIST_STATIC; k <= LIST_INTERFACE; ++k)
        while (obj->m_listCount[k] && List(k).Remove(obj)) {
        }
    if (obj->m_inPool) {
        // Walks backwards so removals do not skip the duplicates that follow.
        for (int32_t i = pool.count - 1; i >= 0; --i)
            if (pool.data[i] == obj)
                pool.RemoveAt(i);
        obj->m_inPool = false;
    }
    if (h != kNullHandle) {
        if (m_camObject == h)
            m_camObject = kNullHandle;
        if (m_cursorObject == h)
            m_cursorObject = kNullHandle;
        if (m_hoverObject == h) {
            m_hoverObject = kNullHandle;
            hover_active = 0;
        }
    }
}

void CZScene::DeleteLink(CZLink* link)
{
    if (!link || link->m_pendingDelete)
        return;
    if (m_handlerDepth > 0) {
        // A controller is running and may be this object's: the object leaves
        // the scene now and its memory goes when the call returns.
        if (CZGameObject* obj = link->AsGameObject())
            ForgetObject(obj);
        // Releasing the handle now makes queued messages and stored handles to the link resolve to
        // null.
        Handles().Release(link->m_handle);
        link->m_handle = kNullHandle;
        link->m_pendingDelete = true;
        m_graveyard.push_back(link);
        BumpSceneStructure();
        return;
    }
    // With no handler running the link is freed at once.
    delete link;
}

void CZScene::DeleteLinkLater(CZLink* link)
{
    if (!link || link->m_pendingDelete)
        return;
    // LINK.Delete under a running handler: out of the chain and the lists
    // now, freed by FlushGraveyard.
    ++m_handlerDepth;
    link->LinkDelete();
    --m_handlerDepth;
}

void CZScene::FlushGraveyard()
{
    while (!m_graveyard.empty()) {
        std::vector<CZLink*> dead;
        // The list is swapped out before deleting, and the outer loop repeats because destructors
        // may park more links in the graveyard.
        dead.swap(m_graveyard);
        for (CZLink* l : dead)
            delete l;
    }
}

void CZScene::Delete(int cl_type)
{
    // The black_quad clone enters the interface list before the posts, so with bit 4 it is
    // destroyed along with the rest.
    CloneObject("black_quad", ADD_INTERFACE);
    g_InitialLoad = 0;
    const SceneObjectList* lists[] = {&static_objects, &dynamic_objects, &interface_objects};
    // Mask bits: 2 selects static, 1 dynamic and 4 interface objects.
    const int bits[] = {2, 1, 4};
    for (int k = 0; k < 3; ++k) {
        if (!(cl_type & bits[k]))
            continue;
        for (int32_t i = 0; i < lists[k]->Count(); ++i)
            PostMessage((*lists[k])[i]->Handle(), EM_DESTROY);
    }
    if (cl_type & 4)
        m_cursorObject = kNullHandle;
    if (cl_type == 255 && ScenePorts().releaseSkyTextures)
        ScenePorts().releaseSkyTextures();
    // SM_UNLOAD is queued behind the EM_DESTROY records, so the unload runs after those destroys
    // are dispatched.
    PostMessage(kSystemTarget, SM_UNLOAD, cl_type);
}

void CZScene::RemoveNonSystemMessages()
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // Walks backwards so removals shift no unvisited record; m_dispatchIndex drops for each record
    // removed before it, so the running dispatch stays on the same record.
    for (int32_t i = queue.Count() - 1; i >= 0; --i)
        if (!IsSystemMessage(queue[i].message_id)) {
            queue.RemoveAt(i);
            if (i < m_dispatchIndex)
                --m_dispatchIndex;
        }
}

void CZScene::UnloadScene(int mode)
{
    ScenePorts().Physics().ClearWorld();
    ClearCamStack();
    // A full unload empties the rooms before their objects die, so no
    // destroyed object leaves a room's table on its own.
    if ((mode & 0xFF) == 0xFF)
        ScenePorts().Rooms().Clear();

    // Mode 8 destroys the pool templates only.
    if ((mode & 0xFF) == 8) {
        // The templates die and the pool forgets them, so nothing clones a
        // deleted template.
        while (pool.count > 0)
            DestroySceneObject(PoolAt(pool.count - 1));
    }

    if ((mode & 0xFF) == 0xFF) {
        ScenePorts().Effects().ResetForUnload();
        ScenePorts().Render().ReleaseLevelLightmap();
        ScenePorts().Sound().DeleteAllSounds();

        // Destroyed in the order dynamic, interface, static.
        for (SceneObjectList* list : {&dynamic_objects, &interface_objects, &static_objects})
            while (list->Count() > 0) {
                const int32_t before = list->Count();
                DestroySceneObject((*list)[0]);
                if (list->Count() >= before) // never loop on an object that stays
                    list->Remove((*list)[0]);
            }
        // Templates only in the pool (read from pool_objects) are deleted too;
        // the pool used to forget them without freeing them.
        while (pool.count > 0)
            DestroySceneObject(PoolAt(pool.count - 1));
        static_objects.Clear();
        dynamic_objects.Clear();
        interface_objects.Clear();

        RemoveNonSystemMessages();

        m_cursorObject = kNullHandle;
        if (ScenePorts().truncateFileSources)
            ScenePorts().truncateFileSources(4);
        else
            TruncateFileSources(4);

        struct StoreText {
            SceneStore store;
            const char* heading;
            const char* total;
        };
        static const StoreText kStores[] = {
            {STORE_MESHES, "Can`t free meats:", "Used meats left %i"},
            {STORE_MATERIALS, "Can`t free materials:", "Used materials left %i"},
            {STORE_TEXTURES, "Can`t free textures:", "Used textures left %i"},
            {STORE_ANIMATIONS, "Can`t free animations:", "Used animations left %i"},
        };
        // For each store, unused entries are freed, then every entry still in use is logged with
        // its use count, then the total.
        for (const StoreText& s : kStores) {
            CZSceneResourceStore& store = ScenePorts().Store(s.store);
            store.FreeUnused();
            WriteLog(s.heading);
            int used = 0;
            store.ForEachUsed([&](const char* name, int uses) {
                if (uses <= 0)
                    return;
                WriteLogParams("%s, usage - %i", name ? name : "", uses);
                ++used;
            });
            WriteLogParams(s.total, used);
        }
        // A nonzero high byte of mode also clears the mesh, material and texture stores outright;
        // animations are kept.
        if ((mode >> 8) & 0xFF) {
            ScenePorts().Store(STORE_MESHES).Clear();
            ScenePorts().Store(STORE_MATERIALS).Clear();
            ScenePorts().Store(STORE_TEXTURES).Clear();
        }
        // What the scene freed goes back to the system before the next one
        // loads: left to the allocator, it stays resident among the blocks
        // that live on, and every scene played adds to it.
        ReturnFreeHeap();
    }

    // Sounds are deleted on every mode; the camera handle goes once the camera object is no longer
    // in the scene.
    ScenePorts().Sound().DeleteAllSounds();
    if (!IsSceneObject(CamObject()))
        m_camObject = kNullHandle;
}

void CZScene::DeleteAllObjects()
{
    const int saved = m_handlerDepth;
    // With the depth forced to 0, DeleteLink frees at once instead of parking; the flush then
    // frees links parked earlier, and the saved depth comes back.
    m_handlerDepth = 0;
    for (SceneObjectList* list : {&dynamic_objects, &interface_objects, &static_objects})
        while (list->Count() > 0) {
            const int32_t before = list->Count();
            DestroySceneObject((*list)[0]);
            if (list->Count() >= before)
                list->Remove((*list)[0]);
        }
    while (pool.count > 0)
        DestroySceneObject(PoolAt(pool.count - 1));
    FlushGraveyard();
    m_handlerDepth = saved;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // Every queued record is dropped, system messages included.
    queue.RemoveAll();
}

// ---------------------------------------------------------------------------
// Pool

bool CZScene::AddPoolObject(CZGameObject* obj)
{
    if (!obj)
        return false;
    // The pool does not check for duplicates.
    pool.Add(obj);
    obj->m_inPool = true;
    return true;
}

CZGameObject* CZScene::ClonePoolObject(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < pool.count; ++i) {
        CZGameObject* t = PoolAt(i);
        // The first template with exactly this name is cloned. A clone whose head is no game
        // object is freed and null returned.
        if (std::strcmp(t->name, name) == 0) {
            CZLink* copy = CloneLinkTree(t);
            if (CZGameObject* obj = AsObject(copy))
                return obj;
            delete copy;
            return nullptr;
        }
    }
    return nullptr;
}

CZLink* CZScene::ClonePoolObjectPart(const char* name, const char* meat)
{
    if (!name || !meat)
        return nullptr;
    // The mesh name match ignores case through Lower1251. Every template with the name is
    // searched, and a clone of the first matching lod3 link is returned.
    const std::string wanted = Lower1251(meat);
    for (int32_t i = 0; i < pool.count; ++i) {
        CZGameObject* t = PoolAt(i);
        if (std::strcmp(t->name, name) != 0)
            continue;
        for (CZLink* l = t; l; l = l->next) {
            if (l->GetObjectClass() != OBJ_LOD3)
                continue;
            const char* mesh = ScenePorts().Models().Lod3MeshName(l);
            if (mesh && Lower1251(mesh) == wanted)
                return l->Clone();
        }
    }
    return nullptr;
}

CZGameObject* CZScene::CloneObject(const char* name, int add_dynamic)
{
    CZGameObject* obj = ClonePoolObject(name);
    if (!obj)
        return nullptr;
    // Any other value returns the clone unlisted, for the caller to place.
    if (add_dynamic == ADD_DYNAMIC)
        dynamic_objects.Append(obj);
    else if (add_dynamic == ADD_INTERFACE || add_dynamic == ADD_INTERFACE_ALT)
        interface_objects.InsertSorted(obj);
    return obj;
}

int CZScene::GroupIndex(const char* name)
{
    if (!name)
        return -1;
    char key[kSceneGroupNameSize] = {};
    // Names are cut to kSceneGroupNameSize - 1 bytes before comparing, so names sharing that
    // prefix map to one group.
    std::strncpy(key, name, sizeof key - 1);
    for (int i = 0; i < group_count; ++i)
        if (std::strcmp(group_names[i], key) == 0)
            return i;
    // A new name takes the next slot; -1 when every slot is used.
    if (group_count >= kSceneGroupCount) {
        WriteLogParams("Too many object groups, group %s ignored", key);
        return -1;
    }
    std::memcpy(group_names[group_count], key, sizeof key);
    return group_count++;
}

void CZScene::SetCameraFocusPoint(const vec3_t& point)
{
    camera_focus = point;
    camera_focus_set = 1;
}

// ---------------------------------------------------------------------------
// Messages

bool CZScene::PostMessage(message& m)
{
    // A record without a handle is addressed by targetname, which need not be terminated. It is
    // copied into a buffer one byte longer and terminated there. An unknown name drops the record;
    // a found handle is written back into the caller's record.
    if (m.p_target == kNullHandle) {
        char name[sizeof m.targetname + 1];
        std::memcpy(name, m.targetname, sizeof m.targetname);
        name[sizeof m.targetname] = '\0';
        const handle_t h = FindHandleByName(name);
        if (h == kNullHandle)
            return false;
        m.p_target = h;
    }
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    queue.Add(m);
    return true;
}

bool CZScene::PostMessage(handle_t target, int32_t code, int32_t lparam, int32_t rparam)
{
    // A null target is refused.
    if (target == kNullHandle)
        return false;
    // Made in its place in the queue: a record built elsewhere and copied in
    // would be read back while its stores are still under way.
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    message& m = queue.AddUninitialized();
    ZeroMessage(m);
    m.p_target = target;
    m.message_id = code;
    m.lparam = lparam;
    m.rparam = rparam;
    return true;
}

void CZScene::Load(const char* name)
{
    if (!name)
        return;
    WriteLogParams("Loading: %s", name);
    // A name too long for scene_file is refused, and the previous name stays.
    if (std::strlen(name) >= sizeof scene_file) {
        WriteLogParams("Scene file name too long: %s", name);
        return;
    }
    std::strcpy(scene_file, name);
    // The dispatcher answers SM_LOAD with lparam 0 by calling SceneLoadLevel(scene_file).
    PostMessage(kSystemTarget, SM_LOAD, 0);
}

int32_t CZScene::QueuedCount()
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return queue.Count();
}

message CZScene::QueuedAt(int32_t i)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // Out of range gives an empty record.
    if (i < 0 || i >= queue.Count())
        return message{};
    return queue[i];
}

void CZScene::DispatchMessages()
{
    // The records to handle are copied out under the lock in one go; the
    // watchdog may append behind them meanwhile. Only an unload changes the
    // records already queued, and after one the copy is taken again. A
    // frame takes at most kDispatchLimit records, so handlers that keep
    // posting behind unloads cannot hold it for ever.
    int32_t n;
    int32_t budget = kDispatchLimit; // records this dispatch may still take
    int32_t left = 0;                // records queued beyond the budget
    auto snapshot = [&](int32_t from) {
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        const int32_t count = queue.Count();
        // n is the queue index past the last record taken, at most budget more from `from`.
        // Example: budget 100 with 130 queued gives n = 100 and left = 30.
        n = std::min(count, from + budget);
        left = count - n;
        m_dispatchCopy.clear();
        if (from < n)
            m_dispatchCopy.assign(&queue[from], &queue[from] + (n - from));
    };
    snapshot(0);
    int32_t base = 0; // queue index of m_dispatchCopy[0]
    for (m_dispatchIndex = 0; m_dispatchIndex < n; ++m_dispatchIndex) {
        --budget;
        // base maps the queue index to the copy, which restarts at base after an unload.
        const message& rec = m_dispatchCopy[size_t(m_dispatchIndex - base)];
        const int32_t code = rec.message_id;
        if (IsSystemMessage(code)) {
            const int32_t lparam = rec.lparam;
            if (code == SM_LOAD) {
                // lparam 1 loads the saved game at load_slot through the port; any other value
                // loads scene_file.
                if (lparam == 1) {
                    if (ScenePorts().loadGame)
                        ScenePorts().loadGame(load_slot);
                } else {
                    SceneLoadLevel(scene_file);
                }
            } else if (code == SM_UNLOAD) {
                UnloadScene(lparam);
                // A full unload dropped records: go on after this one, through
                // everything queued now.
                base = m_dispatchIndex + 1;
                snapshot(base);
            }
            continue;
        }
        message m = rec; // the controller gets a copy it may change
        CZLink* target = ResolveLink(m.p_target);
        // Records for dead links or links no longer in the scene are dropped.
        if (!target || !IsSceneObject(target))
            continue;
        if (CZGameObject* obj = target->AsGameObject(); obj && obj->controller) {
            ++m_handlerDepth;
            obj->controller->HandleMessage(&m);
            --m_handlerDepth;
            // The graveyard is flushed only when the outermost handler returns, since an outer
            // handler may still use a parked object.
            if (m_handlerDepth == 0)
                FlushGraveyard();
        }
        // The handle is resolved again because the controller may already have deleted the link.
        if (code == EM_DESTROY)
            if (CZLink* still = ResolveLink(rec.p_target))
                DestroySceneObject(still);
    }
    // The overrun line is written once per run of overrunning frames.
    if (left > 0 && !m_dispatchOverrun)
        WriteLogParams("Messages: a frame handles at most %d, %d left for the next frame", kDispatchLimit, left);
    m_dispatchOverrun = left > 0;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // Only the records taken are removed; records appended meanwhile stay for the next frame.
    queue.RemoveAt(0, std::min(n, queue.Count()));
    m_dispatchIndex = -1;
}

// ---------------------------------------------------------------------------
// Hooks of the link layer

void SceneObjectDying(CZGameObject* obj)
{
    if (g_Scene && obj)
        g_Scene->ForgetObject(obj);
}

bool SceneDeleteLinkLater(CZLink* link)
{
    // Without a scene the caller is told to handle the link itself.
    if (!g_Scene)
        return false;
    g_Scene->DeleteLinkLater(link);
    return true;
}

void SceneDeleteLink(CZLink* link)
{
    if (g_Scene)
        g_Scene->DeleteLink(link);
    else
        delete link;
}

// ---------------------------------------------------------------------------
// Shell-facing functions

namespace {

// The sound system as the tick's listener step sees it.
class SoundSystemPort : public CZSceneSoundPort {
public:
    void DeleteOwnerSources(CZLink* owner) override
    {
        if (g_SoundSystem && owner)
            g_SoundSystem->DeleteOwnerSources(owner->Handle());
    }
    void DeleteAllSounds() override
    {
        if (g_SoundSystem)
            g_SoundSystem->DeleteAllSounds();
    }
    void SetListenerOrientation(const vec3_t& forward, const vec3_t& up) override
    {
        if (g_SoundSystem)
            g_SoundSystem->SetListenerOrientation(forward, up);
    }
    void SetDefaultEnvironment(int environment) override
    {
        if (g_SoundSystem)
            g_SoundSystem->SetDefaultEnvironment(environment);
    }
    void SetListenerPosition(const vec3_t& p) override
    {
        if (g_SoundSystem)
            g_SoundSystem->SetListenerPosition(p.x, p.y, p.z);
    }
    void Update(uint32_t timeMs) override
    {
        if (g_SoundSystem)
            g_SoundSystem->Update(timeMs);
    }
};

// The renderer: the frame is the main view's frame through the
// post-processing chain the scene asks for (objects are updated as the view
// collects them); without a live renderer the default (objects updated, the
// window cleared) stands in.
class RendererPort : public CZSceneRenderPort {
public:
    void RenderFrame(CZScene& scene, uint32_t stamp) override
    {
        // Without a live context or main view, the base class's default frame stands in.
        if (!g_RenderState.contextLive || !g_Renderer.mainView) {
            CZSceneRenderPort::RenderFrame(scene, stamp);
            return;
        }
        g_PostProcess.BeginFrame(scene.PostProcessSetup(), stamp);
        g_PostProcess.Render();
    }
    void ReleaseLevelLightmap() override { ::ReleaseLevelLightmap(); }
};

// The console's scene commands.
void ConsoleRequestScreenshot() { g_TakeScreenshot = 1; }
void ConsoleToggleVideo() { g_RecordVideo = g_RecordVideo ? 0 : 1; }
void ConsoleDeleteObjects(uint32_t mask) { SceneDelete(mask); }
void ConsoleLoadScene(const char* name)
{
    if (g_Scene)
        g_Scene->Load(name);
}
bool ConsoleSpawnItem(const char* name)
{
    if (!g_Scene)
        return false;
    CZGameObject* obj = g_Scene->CloneObject(name, ADD_DYNAMIC);
    if (!obj)
        return false;
    // The item is placed 50 units below the eye on z.
    if (obj->bone_count > 0)
        obj->bones[0].position = vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1],
                                         g_Renderer.eyePosition[2] - 50.0f);
    return true;
}

} // namespace

void InstallSceneServices()
{
    // The ports are static so they outlive the scene; DestructScene clears the console hooks.
    static SoundSystemPort sound;
    static RendererPort render;
    ScenePorts().SetSound(&sound);
    ScenePorts().SetRender(&render);
    InstallRenderStores();
    ScenePorts().captureScreen = ScreenshotCapture;
    InstallRoomScenePorts();
    InstallSceneLoader();
    RegisterNativeControllers();
    g_Console.scene.requestScreenshot = ConsoleRequestScreenshot;
    g_Console.scene.toggleVideo = ConsoleToggleVideo;
    g_Console.scene.deleteObjects = ConsoleDeleteObjects;
    g_Console.scene.loadScene = ConsoleLoadScene;
    g_Console.scene.spawnItem = ConsoleSpawnItem;
}

void ConstructScene()
{
    if (!g_Scene)
        g_Scene = new CZScene;
}

void DestructScene()
{
    if (!g_Scene)
        return;
    // Objects go before the scene object, and the script cache is cleared last.
    g_Scene->DeleteAllObjects();
    delete g_Scene;
    g_Scene = nullptr;
    g_Console.scene = CZConsoleSceneHooks{};
    // The program ends: with the scene went every script controller, so the
    // compiled scripts are freed now, while the script run-time still
    // stands (the cache object itself outlives the static objects).
    g_ScriptCache.Clear();
}

void SceneTick()
{
    PollInput();
    // Input is polled even when no scene exists.
    if (g_Scene)
        g_Scene->Tick(timeGetTime());
}

bool SceneLoadLevel(const char* name)
{
    if (!name || !g_Scene)
        return false;
    // Without a loader port the name is only logged.
    if (!ScenePorts().loadScene) {
        WriteLogParams("No scene loader: %s is not loaded", name);
        return false;
    }
    ScenePorts().loadScene(name);
    return true;
}

void SceneDelete(uint32_t classMask)
{
    // Without a scene the request is only logged.
    if (g_Scene)
        g_Scene->Delete(int(classMask));
    else
        WriteLogParams("Scene delete, class mask %u", classMask);
}
