/*
 * Implements the script host functions of the SCENE type and the native helpers behind them:
 * window objects, groups, the cursor, game speed and the ray query. Each S_ wrapper gets the
 * global scene through TheScene, which logs an error and yields null when there is none, then
 * forwards to a Scene* helper or a CZScene method. RegisterSceneScriptFunctions binds the wrappers
 * to their script names. Window parts and save games go through two replaceable ports held in
 * file-level pointers; when no port is installed, default instances only report the feature as
 * unavailable. A window object is always built in the same order: bone and box, name, part,
 * placement, controller, then the EM_CREATE message.
 */
#include "duravo/scene_functions.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/ray_query.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/script_bindings.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

CZLink* CZSceneWindowParts::MakeTextWindow(CZGameObject*, const SceneTextWindowFields&)
{
    // The default port builds no part, so FinishWindowObject makes the object without one; the
    // interface and video plane defaults behave the same way.
    ScriptNotAvailable("Text window part");
    return nullptr;
}

CZLink* CZSceneWindowParts::MakeInterfacePlane(CZGameObject*, const ScenePlaneFields&)
{
    ScriptNotAvailable("Interface plane part");
    return nullptr;
}

CZLink* CZSceneWindowParts::MakeVideoPlane(CZGameObject*, const SceneVideoFields&)
{
    ScriptNotAvailable("Video plane part");
    return nullptr;
}

int32_t CZSceneSavePort::GetSlotCount(CZScene&)
{
    ScriptNotAvailable("SCENE.GetSlotCount");
    return 0;
}

void CZSceneSavePort::SetActiveSlot(CZScene&, int32_t, bool) { ScriptNotAvailable("SCENE.SetActiveSlot"); }

void CZSceneSavePort::GetSaveText(CZScene&, char* out, size_t size)
{
    ScriptNotAvailable("SCENE.GetSaveText");
    // Leaves the caller's buffer as an empty, terminated string, so S_GetSaveText still has valid
    // text to copy out; a null buffer or zero size is left untouched.
    if (out && size)
        out[0] = '\0';
}

void CZSceneSavePort::CallLoad(CZScene&) { ScriptNotAvailable("SCENE.CallLoad"); }

void CZSceneSavePort::CallSave(CZScene&) { ScriptNotAvailable("SCENE.CallSave"); }

namespace {

CZSceneWindowParts g_defaultWindowParts;
// Null means the default maker. The installed pointer is only stored and never deleted here, so
// the installed object must stay alive for as long as it is installed.
CZSceneWindowParts* g_windowParts = nullptr;
CZSceneSavePort g_defaultSavePort;
// Same rule as g_windowParts, for the save port.
CZSceneSavePort* g_savePort = nullptr;

} // namespace

void SetSceneWindowParts(CZSceneWindowParts* parts) { g_windowParts = parts; }
// Resolved on every call, so installing or clearing a port takes effect from the next window or
// save call.
CZSceneWindowParts& SceneWindowParts() { return g_windowParts ? *g_windowParts : g_defaultWindowParts; }
void SetSceneSavePort(CZSceneSavePort* port) { g_savePort = port; }
CZSceneSavePort& SceneSavePort() { return g_savePort ? *g_savePort : g_defaultSavePort; }

// ---------------------------------------------------------------------------
// Window objects
// ---------------------------------------------------------------------------

namespace {

// Removes every occurrence of ".scv", not only a trailing one: "menu.scv" gives "menu". A null
// name gives an empty string.
std::string WithoutScv(const char* scriptname)
{
    std::string name = scriptname ? scriptname : "";
    for (size_t at; (at = name.find(".scv")) != std::string::npos;)
        name.erase(at, 4);
    return name;
}

// A new object with one bone at `position` whose box is width by height.
CZGameObject* NewWindowObject(const vec3_t& position, float width, float height)
{
    // Allocated here and handed to the scene or to the parent in FinishWindowObject; nothing in
    // this file frees it.
    auto* obj = new CZGameObject;
    obj->SetBoneCount(1);
    CZBone& bone = obj->bones[0];
    bone.position = position;
    // bbox holds half extents around center, so the box covers 0..width by 0..height in bone
    // space. For 200 by 100, center and bbox are both (100, 50, 0), and the radius is the half
    // diagonal, about 111.8.
    bone.center = vec3_t(width / 2.0f, height / 2.0f, 0.0f);
    bone.bbox = bone.center;
    bone.radius = bone.bbox.Len();
    return obj;
}

// Attaches the part, lists the object (or hangs it under the parent), makes
// its controller and announces it.
CZGameObject* FinishWindowObject(CZScene& scene, CZGameObject* obj, CZLink* part, CZGameObject* parent,
                                 const char* scriptname)
{
    // A null part, as the default ports return, leaves the object without one; the object is still
    // placed and announced.
    if (part)
        obj->Attach(part);
    // A child is attached under its parent and is not put in the interface list; only windows
    // without a parent are added with ADD_INTERFACE.
    if (parent)
        parent->Attach(obj);
    else
        scene.Add(obj, ADD_INTERFACE);
    // The controller is made from the script name (empty when there is none) before EM_CREATE is
    // posted, so the object already has its controller when the message is sent.
    CreateController(obj, scriptname ? scriptname : "", nullptr);
    scene.PostMessage(obj->Handle(), EM_CREATE);
    return obj;
}

} // namespace

int32_t SceneGetTime() { return g_GameTime; }

CZGameObject* SceneCreateTextWindow(CZScene& scene, CZGameObject* parent, const char* text, int32_t x, int32_t y,
                                    int32_t dx, int32_t dy, int32_t charsize, int32_t align, const char* scriptname)
{
    const char* script = scriptname ? scriptname : "";
    // Integer screen coordinates become the bone position at the fixed depth -30; dx and dy give
    // the size of the box.
    CZGameObject* obj = NewWindowObject(vec3_t(float(x), float(y), -30.0f), float(dx), float(dy));
    obj->SetName(WithoutScv(script).c_str());
    // Only text windows that have a script are selectable, whereas IF and video windows are always
    // selectable.
    obj->selectable = script[0] ? 1 : 0;
    // The looked-up text is held in a local string so that fields.text stays valid until
    // MakeTextWindow returns; a port that keeps the text beyond that call must copy it.
    const std::string shown = scene.string_table.GetText(text ? text : "");
    SceneTextWindowFields fields;
    fields.align = align;
    fields.charsize = float(charsize);
    fields.length = float(dx);
    fields.height = float(dy);
    fields.text = shown.c_str();
    CZLink* part = SceneWindowParts().MakeTextWindow(obj, fields);
    return FinishWindowObject(scene, obj, part, parent, script);
}

CZGameObject* SceneCreateTextWindowi(CZScene&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     const char*)
{
    return nullptr;
}

CZGameObject* SceneCreateIFWindow(CZScene& scene, CZGameObject* parent, const vec3_t& position, const vec3_t& size,
                                  const vec3_t& uvposition, const vec3_t& uvsize, const char* texture,
                                  const char* scriptname)
{
    const char* script = scriptname ? scriptname : "";
    // Unlike the text window, the position is used exactly as given, depth included.
    CZGameObject* obj = NewWindowObject(position, size.x, size.y);
    obj->SetName(WithoutScv(script).c_str());
    obj->selectable = 1;
    ScenePlaneFields fields;
    fields.texture = texture ? texture : "";
    fields.size = size;
    fields.uvposition = uvposition;
    fields.uvsize = uvsize;
    CZLink* part = SceneWindowParts().MakeInterfacePlane(obj, fields);
    return FinishWindowObject(scene, obj, part, parent, script);
}

CZGameObject* SceneCreateAviWindow(CZScene& scene, const vec3_t& position, const vec3_t& size,
                                   const vec3_t& uvposition, const vec3_t& uvsize, bool keying, const char* aviname,
                                   const char* scriptname)
{
    // No name is set and no parent is taken, so the video object always goes into the interface
    // list.
    CZGameObject* obj = NewWindowObject(position, size.x, size.y);
    obj->selectable = 1;
    SceneVideoFields fields;
    fields.aviname = aviname ? aviname : "";
    fields.size = size;
    fields.uvposition = uvposition;
    fields.uvsize = uvsize;
    fields.keying = keying;
    CZLink* part = SceneWindowParts().MakeVideoPlane(obj, fields);
    return FinishWindowObject(scene, obj, part, nullptr, scriptname);
}

// ---------------------------------------------------------------------------
// Groups, cursor, player move, speed
// ---------------------------------------------------------------------------

void SceneDeleteGroup(CZScene& scene, const char* name)
{
    const int group = scene.GroupIndex(name);
    // A full group table gives no index: objects without a group must not
    // be taken for members.
    if (group < 0)
        return;
    // Dynamic objects are visited before interface objects; static and pool objects are never
    // deleted this way.
    for (const SceneObjectList* list : {&scene.dynamic_objects, &scene.interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            if ((*list)[i]->group == group)
                scene.DeleteObject((*list)[i]);
}

CZGameObject* SceneCloneGroup(CZScene& scene, const char* name, int32_t add_dynamic)
{
    // Same rule as in SceneDeleteGroup: with no group index, no clones are made and the result is
    // null.
    const int group = scene.GroupIndex(name);
    if (group < 0)
        return nullptr;
    // The pool may change while cloning (a clone's controller runs no code
    // yet, but be safe): collect the names first.
    std::vector<std::string> names;
    // Null pool entries are skipped.
    for (int32_t i = 0; i < scene.PoolCount(); ++i)
        if (const CZGameObject* o = scene.PoolAt(i); o && o->group == group)
            names.emplace_back(o->name);
    CZGameObject* last = nullptr;
    // A failed clone is skipped and the rest still proceed. The result is the last clone that
    // succeeded: with names a, b and c where c fails, b's clone is returned.
    for (const std::string& n : names)
        if (CZGameObject* clone = scene.CloneObject(n.c_str(), add_dynamic))
            last = clone;
    return last;
}

void SceneSetCursorType(CZScene& scene, int32_t type)
{
    // The type is stored even when the scene has no cursor object, so SceneGetCursorType still
    // reports it.
    scene.cursor_type = type;
    CZGameObject* cursor = scene.CursorObject();
    if (!cursor)
        return;
    // Disabling parks the cursor far off screen instead of hiding it. SceneSetCursorPosition then
    // refuses to move it back until the type changes.
    if (type == CUR_DISABLE && cursor->bone_count > 0) {
        cursor->bones[0].position.x = -1000000.0f;
        cursor->bones[0].position.y = -1000000.0f;
    }
    // A null handle together with a target name addresses the message by name to the object called
    // "cursor", carrying the type as its parameter.
    message m = MakeMessage(kNullHandle, EM_NOTIFY, type);
    std::strcpy(m.targetname, "cursor");
    scene.PostMessage(m);
}

int32_t SceneGetCursorType(const CZScene& scene) { return scene.cursor_type; }

void SceneSetCursorPosition(CZScene& scene, float x, float y)
{
    CZGameObject* cursor = scene.CursorObject();
    // Nothing moves without a cursor object, while the cursor is disabled, or when there is no
    // bone to hold the position.
    if (!cursor || scene.cursor_type == CUR_DISABLE || cursor->bone_count < 1)
        return;
    cursor->bones[0].position.x = x;
    cursor->bones[0].position.y = y;
    // A zero stamp marks the cursor as not yet updated, so it is updated again this frame.
    cursor->update_stamp = 0;
}

// Stored as 0 or 1; RunLoad in the scene loader sets it back to 1 at the end of every load.
void SceneEnablePlayerMove(CZScene& scene, bool enable) { scene.player_move = enable ? 1 : 0; }

void GameSpeed(float speed)
{
    // Written only when the variable exists and is a float; otherwise the call does nothing. The
    // modified flag is set along with the value.
    if (CZConsoleVar* v = g_Console.FindVar("m_gamespeed"); v && v->kind == CZConsoleVar::Float) {
        v->value = speed;
        v->modified = true;
    }
}

float GetGameSpeed()
{
    const CZConsoleVar* v = g_Console.FindVar("m_gamespeed");
    // Returns 0 when the variable is missing or is not a float.
    return v && v->kind == CZConsoleVar::Float ? v->value : 0.0f;
}

// ---------------------------------------------------------------------------
// Ray query
// ---------------------------------------------------------------------------

namespace {

float Distance(const vec3_t& a, const vec3_t& b) { return (a - b).Len(); }

// Dynamic objects the ray query never considers, by their class, superclass
// and flags and the filter mask.
bool SkippedByRay(const CZGameObject* o, const CZGameObject* ignored, uint32_t mask)
{
    // The ignored object is never hit. Objects without a bone are skipped as well, because the box
    // test reads bones[0].
    if (o == ignored || o->bone_count < 1)
        return true;
    // These fixed class and superclass pairs are always skipped, whatever the mask.
    if (o->class_id == 5 && o->superclass_id == 1)
        return true;
    if (o->class_id == 34 || o->class_id == 35)
        return true;
    if (o->superclass_id == 3 || o->superclass_id == 4)
        return true;
    // Mask bits only narrow the set further; a mask of 0 applies none of them.
    if ((mask & RAYMASK_NO_CLASS1) && o->class_id == 1)
        return true;
    if ((mask & RAYMASK_ONLY_CLASS8) && o->class_id != 8)
        return true;
    if ((mask & RAYMASK_SELECTABLE) && !o->selectable)
        return true;
    return false;
}

} // namespace

CZGameObject* SceneGetRayCollision(CZScene& scene, const vec3_t& pos, const vec3_t& dir, vec3_t& point,
                                   int32_t& bone_num, int32_t& tri_num, CZGameObject* obj, float maxdist,
                                   bool roomsOnly, uint32_t mask)
{
    // Reset first so that a miss leaves a defined bone number. tri_num is kept as input and seeds
    // the rooms' search.
    bone_num = 0;
    // dir is not normalised, so the segment length is |dir| times maxdist: dir (0, 0, 2) with
    // maxdist 50 reaches 100 units.
    const vec3_t end = pos + dir * maxdist;
    // range is the distance a dynamic hit must beat. It starts at maxdist and shrinks to the
    // distance of a room hit, so the rooms cap the dynamic search.
    float range = maxdist;

    CZGameObject* roomHit = nullptr;
    if (!(mask & RAYMASK_NO_ROOMS)) {
        float best = FLT_MAX;
        vec3_t roomPoint;
        int32_t roomTriangle = tri_num;
        // The rooms get their own flag set, built from the mask. best, roomPoint and roomTriangle
        // are locals, so point and tri_num change only on a room hit.
        roomHit = g_Rooms.RayCollideRooms(pos, end, &best, &roomPoint, &bone_num, &roomTriangle,
                                          mask & (RAY_COARSE | RAY_SELECTABLE | RAY_PUSH_OUT));
        if (roomHit) {
            point = roomPoint;
            tri_num = roomTriangle;
            // Example: with maxdist 100 and a room hit 40 away, range becomes 40; a dynamic box
            // entered at 55 is then ignored, while one entered at 30 wins.
            range = Distance(pos, point);
        }
    }
    // The room answer is returned as it stands, null included, with bone_num as the room search
    // left it.
    if (roomsOnly)
        return roomHit;

    CZGameObject* result = nullptr;
    // The push test picks the largest push, not the nearest hit. Starting below zero lets a push
    // of 0 still count.
    float pushBest = -1.0f;
    for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i) {
        CZGameObject* o = scene.dynamic_objects[i];
        if (SkippedByRay(o, obj, mask))
            continue;
        // Stays -1 until an occluder test names the box that was hit; that index becomes bone_num.
        int32_t occluder = -1;
        if (!(mask & RAYMASK_OCCLUDERS)) {
            const CZBone& b = o->bones[0];
            // The segment is moved into the bone's space so the box can be tested axis-aligned,
            // around center with half extents bbox.
            const vec3_t ls = b.matrix.Mat4InverseTransformPoint(pos);
            const vec3_t le = b.matrix.Mat4InverseTransformPoint(end);
            vec3_t entry;
            // A segment that misses the box drops the object, whether it is an occluder or not.
            if (!ClipSegmentToBox(b.center, b.bbox, ls, le, &entry))
                continue;
            if (!(o->object_flags & OBJFLAG_OCCLUDER)) {
                // The entry point is moved back to world space so its distance from pos can be
                // measured against range.
                const vec3_t world = entry.Transform(b.matrix);
                const float d = Distance(world, pos);
                if (d < range) {
                    range = d;
                    result = o;
                    bone_num = 0;
                    point = world;
                }
            } else {
                vec3_t p;
                // The occluder boxes are tested with range passed by pointer, so the test receives
                // the nearest bound found so far.
                if (OccluderBoxesRayTest(o, pos, end, &range, &p, &occluder)) {
                    result = o;
                    point = p;
                    bone_num = occluder;
                }
            }
        } else if (!(mask & RAYMASK_PUSH_OUT)) {
            vec3_t p;
            if (OccluderBoxesRayTest(o, pos, end, &range, &p, &occluder)) {
                result = o;
                point = p;
                bone_num = occluder;
            }
        } else {
            float moved = 0.0f;
            vec3_t p;
            // Reached only with both RAYMASK_OCCLUDERS and RAYMASK_PUSH_OUT set; range plays no
            // part here.
            if (PushPointOutOfOccluders(o, pos, end, &moved, &p, &occluder) && moved > pushBest) {
                pushBest = moved;
                result = o;
                point = p;
                bone_num = occluder;
            }
        }
    }
    // Any dynamic hit beats the room hit. tri_num becomes -1 because there is no room triangle.
    if (result) {
        tri_num = -1;
        return result;
    }
    // With no dynamic hit, the room result (or null) is returned with bone_num 0, and point and
    // tri_num as the room search left them.
    bone_num = 0;
    return roomHit;
}

// ---------------------------------------------------------------------------
// Script methods of SCENE (their object is the `scene` variable)
// ---------------------------------------------------------------------------

namespace {

// The scene, or null (logged as a script error) when there is none.
CZScene* TheScene(const char* function)
{
    // Each wrapper passes its own name, so the log shows which script call found no scene. Callers
    // must check for the null result.
    if (!g_Scene)
        ScriptHostError("No scene in call of host function `%s'!\n", function);
    return g_Scene;
}

CZGameObject* S_FindObjectByName(scAddr, const char* name)
{
    CZScene* s = TheScene("SCENE.FindObjectByName");
    return s ? s->FindObjectByName(name) : nullptr;
}

CZLink* S_FindSubObjectByName(scAddr, CZLink* chain, const char* name)
{
    // Needs no scene, so it never logs the missing-scene error; a null chain gives null.
    return chain ? CZScene::FindSubObjectByName(chain, name) : nullptr;
}

int32_t S_GetTime(scAddr) { return SceneGetTime(); }

CZLink* S_CreateTextWindow(scAddr, CZGameObject* parent, const char* text, int32_t x, int32_t y, int32_t dx,
                           int32_t dy, int32_t charsize, int32_t align, const char* scriptname)
{
    CZScene* s = TheScene("SCENE.CreateTextWindow");
    return s ? SceneCreateTextWindow(*s, parent, text, x, y, dx, dy, charsize, align, scriptname) : nullptr;
}

CZLink* S_CreateTextWindowi(scAddr, int32_t textid, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t charsize,
                            int32_t align, const char* scriptname)
{
    CZScene* s = TheScene("SCENE.CreateTextWindowi");
    return s ? SceneCreateTextWindowi(*s, textid, x, y, dx, dy, charsize, align, scriptname) : nullptr;
}

CZLink* S_CreateIFWindow(scAddr, CZGameObject* parent, vec3_t position, vec3_t size, vec3_t uvposition,
                         vec3_t uvsize, const char* texture, const char* scriptname)
{
    CZScene* s = TheScene("SCENE.CreateIFWindow");
    return s ? SceneCreateIFWindow(*s, parent, position, size, uvposition, uvsize, texture, scriptname) : nullptr;
}

CZLink* S_CreateAviWindow(scAddr, vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, bool keying,
                          const char* aviname, const char* scriptname)
{
    CZScene* s = TheScene("SCENE.CreateAviWindow");
    return s ? SceneCreateAviWindow(*s, position, size, uvposition, uvsize, keying, aviname, scriptname) : nullptr;
}

void S_DeleteObject(scAddr, CZLink* link)
{
    // A null link is ignored after the scene check.
    if (CZScene* s = TheScene("SCENE.DeleteObject"); s && link)
        s->DeleteObject(link);
}

void S_DeleteGroup(scAddr, const char* name)
{
    if (CZScene* s = TheScene("SCENE.DeleteGroup"))
        SceneDeleteGroup(*s, name);
}

void S_SetCamObject(scAddr, CZGameObject* obj)
{
    if (CZScene* s = TheScene("SCENE.SetCamObject"))
        s->SetCamObject(obj);
}

int32_t S_IsValidDynamicObject(scAddr, CZGameObject* obj)
{
    CZScene* s = TheScene("SCENE.IsValidDynamicObject");
    // Returns 0 without a scene or for a null object; the null object is not passed on.
    return s && obj ? s->IsValidDynamicObject(obj) : 0;
}

void S_PostMessage(scAddr, message& m)
{
    if (CZScene* s = TheScene("SCENE.PostMessage"))
        s->PostMessage(m);
}

void S_Delete(scAddr, int32_t cl_type)
{
    if (CZScene* s = TheScene("SCENE.Delete"))
        s->Delete(cl_type);
}

void S_Load(scAddr, const char* name)
{
    if (CZScene* s = TheScene("SCENE.Load"))
        s->Load(name);
}

void S_Add(scAddr, CZGameObject* obj, int32_t objclass)
{
    if (CZScene* s = TheScene("SCENE.Add"); s && obj)
        s->Add(obj, objclass);
}

void S_SetCursorType(scAddr, int32_t type)
{
    if (CZScene* s = TheScene("SCENE.SetCursorType"))
        SceneSetCursorType(*s, type);
}

int32_t S_GetCursorType(scAddr)
{
    CZScene* s = TheScene("SCENE.GetCursorType");
    return s ? SceneGetCursorType(*s) : 0;
}

CZGameObject* S_CloneObject(scAddr, const char* name, int32_t add_dynamic)
{
    CZScene* s = TheScene("SCENE.CloneObject");
    return s ? s->CloneObject(name, add_dynamic) : nullptr;
}

CZGameObject* S_CloneGroup(scAddr, const char* name, int32_t add_dynamic)
{
    CZScene* s = TheScene("SCENE.CloneGroup");
    return s ? SceneCloneGroup(*s, name, add_dynamic) : nullptr;
}

CZGameObject* S_GetRayCollision(scAddr, vec3_t pos, vec3_t dir, vec3_t& point, int32_t& bone_num, int32_t& tri_num,
                                CZGameObject* obj, float maxdist)
{
    CZScene* s = TheScene("SCENE.GetRayCollision");
    // Scripts cannot pass roomsOnly or a mask, so they always get the full query with no filter
    // bits.
    return s ? SceneGetRayCollision(*s, pos, dir, point, bone_num, tri_num, obj, maxdist) : nullptr;
}

int32_t S_GetSlotCount(scAddr)
{
    CZScene* s = TheScene("SCENE.GetSlotCount");
    return s ? SceneSavePort().GetSlotCount(*s) : 0;
}

void S_SetActiveSlot(scAddr, int32_t slot, bool loadShot)
{
    if (CZScene* s = TheScene("SCENE.SetActiveSlot"))
        SceneSavePort().SetActiveSlot(*s, slot, loadShot);
}

void S_GetSaveText(scAddr, scAddr out)
{
    CZScene* s = TheScene("SCENE.GetSaveText");
    if (!s)
        return;
    // Fixed 512-byte buffer. Under the port's rule it writes at most this many bytes, terminator
    // included.
    char text[512];
    SceneSavePort().GetSaveText(*s, text, sizeof text);
    // The text is copied into script memory at the passed address. A failed write is reported as a
    // bad first argument, and nothing else happens.
    if (!ScriptWriteText(out.address, text))
        ScriptHostError("Invalid argument 1 in call of host function `SCENE.GetSaveText'!\n");
}

void S_CallLoad(scAddr)
{
    if (CZScene* s = TheScene("SCENE.CallLoad"))
        SceneSavePort().CallLoad(*s);
}

void S_CallSave(scAddr)
{
    if (CZScene* s = TheScene("SCENE.CallSave"))
        SceneSavePort().CallSave(*s);
}

void S_EnablePlayerMove(scAddr, bool enable)
{
    if (CZScene* s = TheScene("SCENE.EnablePlayerMove"))
        SceneEnablePlayerMove(*s, enable);
}

} // namespace

// Each SCENE name is bound to the wrapper of the same name; renaming only one side breaks that
// script call.
void RegisterSceneScriptFunctions()
{
    scAdd_External_Symbol("SCENE.FindObjectByName", &S_FindObjectByName);
    scAdd_External_Symbol("SCENE.FindSubObjectByName", &S_FindSubObjectByName);
    scAdd_External_Symbol("SCENE.GetTime", &S_GetTime);
    scAdd_External_Symbol("SCENE.CreateTextWindow", &S_CreateTextWindow);
    scAdd_External_Symbol("SCENE.CreateTextWindowi", &S_CreateTextWindowi);
    scAdd_External_Symbol("SCENE.CreateIFWindow", &S_CreateIFWindow);
    scAdd_External_Symbol("SCENE.CreateAviWindow", &S_CreateAviWindow);
    scAdd_External_Symbol("SCENE.DeleteObject", &S_DeleteObject);
    scAdd_External_Symbol("SCENE.DeleteGroup", &S_DeleteGroup);
    scAdd_External_Symbol("SCENE.SetCamObject", &S_SetCamObject);
    scAdd_External_Symbol("SCENE.IsValidDynamicObject", &S_IsValidDynamicObject);
    scAdd_External_Symbol("SCENE.PostMessage", &S_PostMessage);
    scAdd_External_Symbol("SCENE.Delete", &S_Delete);
    scAdd_External_Symbol("SCENE.Load", &S_Load);
    scAdd_External_Symbol("SCENE.Add", &S_Add);
    scAdd_External_Symbol("SCENE.SetCursorType", &S_SetCursorType);
    scAdd_External_Symbol("SCENE.GetCursorType", &S_GetCursorType);
    scAdd_External_Symbol("SCENE.CloneObject", &S_CloneObject);
    scAdd_External_Symbol("SCENE.CloneGroup", &S_CloneGroup);
    scAdd_External_Symbol("SCENE.GetRayCollision", &S_GetRayCollision);
    scAdd_External_Symbol("SCENE.GetSlotCount", &S_GetSlotCount);
    scAdd_External_Symbol("SCENE.SetActiveSlot", &S_SetActiveSlot);
    scAdd_External_Symbol("SCENE.GetSaveText", &S_GetSaveText);
    scAdd_External_Symbol("SCENE.CallLoad", &S_CallLoad);
    scAdd_External_Symbol("SCENE.CallSave", &S_CallSave);
    scAdd_External_Symbol("SCENE.EnablePlayerMove", &S_EnablePlayerMove);
}
