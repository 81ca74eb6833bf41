#pragma once
// The SCENE functions that scripts (and native code of the game layer) call
// beyond the scene object's own list, lookup, message and load operations
// (scene.h): the game time, the three window-building functions, groups, the
// cursor, the ray query over rooms and dynamic objects, the save slots, the
// player-move switch and the game speed; and their registration as the
// methods of the script type SCENE.
//
// The parts the window-building functions put into their objects (a text
// window, an interface plane, a video plane) and the save games belong to
// other subsystems: they are reached through the ports below, whose defaults
// make nothing (logged once as not available).

#include "core/maths.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class CZGameObject;
class CZLink;
class CZScene;

// ---- parts of the window-building functions ----------------------------------

struct SceneTextWindowFields {
    int32_t align = 0;
    float charsize = 0.0f;
    float length = 0.0f; // dx
    float height = 0.0f; // dy
    const char* text = ""; // already looked up in the scene's string table
    const char* font = "lettera";
};

struct ScenePlaneFields {
    const char* texture = "";
    vec3_t size;
    vec3_t uvposition;
    vec3_t uvsize;
};

struct SceneVideoFields {
    const char* aviname = "";
    vec3_t size;
    vec3_t uvposition;
    vec3_t uvsize;
    bool keying = false;
};

// Makes the part of a window object with the object as its owner, set from
// the given fields (position (0, 0, 0); the text window laid out, the plane's
// texture loaded, the video opened). Null: the object is made without a part.
class CZSceneWindowParts {
public:
    virtual ~CZSceneWindowParts() = default;
    virtual CZLink* MakeTextWindow(CZGameObject* owner, const SceneTextWindowFields& fields);
    virtual CZLink* MakeInterfacePlane(CZGameObject* owner, const ScenePlaneFields& fields);
    virtual CZLink* MakeVideoPlane(CZGameObject* owner, const SceneVideoFields& fields);
};
// Installs the maker of window parts (null restores the default).
void SetSceneWindowParts(CZSceneWindowParts* parts);
CZSceneWindowParts& SceneWindowParts();

// ---- save games -----------------------------------------------------------------

// SCENE.GetSlotCount, SetActiveSlot, GetSaveText, CallLoad, CallSave belong
// to the save games of the game state. GetSaveText writes at most `size`
// bytes with the terminator.
class CZSceneSavePort {
public:
    virtual ~CZSceneSavePort() = default;
    virtual int32_t GetSlotCount(CZScene& scene);
    virtual void SetActiveSlot(CZScene& scene, int32_t slot, bool loadShot);
    virtual void GetSaveText(CZScene& scene, char* out, size_t size);
    virtual void CallLoad(CZScene& scene);
    virtual void CallSave(CZScene& scene);
};
void SetSceneSavePort(CZSceneSavePort* port);
CZSceneSavePort& SceneSavePort();

// ---- the functions ----------------------------------------------------------------

// SCENE.GetTime: the game time in milliseconds.
int32_t SceneGetTime();

// SCENE.CreateTextWindow: an interface object with one bone at (x, y, -30)
// of size dx by dy and a text window part showing the string table's text
// for `text`; named after the script name without ".scv", selectable when the
// script name is not empty; attached to `parent`, or listed in the interface
// list without one; controller from the script name; EM_CREATE posted.
CZGameObject* SceneCreateTextWindow(CZScene& scene, CZGameObject* parent, const char* text, int32_t x, int32_t y,
                                    int32_t dx, int32_t dy, int32_t charsize, int32_t align, const char* scriptname);
// SCENE.CreateTextWindowi: texts are found by key only; makes nothing.
CZGameObject* SceneCreateTextWindowi(CZScene& scene, int32_t textid, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                     int32_t charsize, int32_t align, const char* scriptname);
// SCENE.CreateIFWindow: the same with an interface plane part at `position`.
CZGameObject* SceneCreateIFWindow(CZScene& scene, CZGameObject* parent, const vec3_t& position, const vec3_t& size,
                                  const vec3_t& uvposition, const vec3_t& uvsize, const char* texture,
                                  const char* scriptname);
// SCENE.CreateAviWindow: an unnamed interface object with a video plane part.
CZGameObject* SceneCreateAviWindow(CZScene& scene, const vec3_t& position, const vec3_t& size,
                                   const vec3_t& uvposition, const vec3_t& uvsize, bool keying, const char* aviname,
                                   const char* scriptname);

// SCENE.DeleteGroup: EM_DESTROY to every top-level dynamic, then interface
// object of the group (the name is entered in the group table when new).
void SceneDeleteGroup(CZScene& scene, const char* name);
// SCENE.CloneGroup: CloneObject of every pool object of the group, in pool
// order; returns the last clone (null when none).
CZGameObject* SceneCloneGroup(CZScene& scene, const char* name, int32_t add_dynamic);

// SCENE.SetCursorType: stores the type; with a cursor object, -1 moves it off
// screen and EM_NOTIFY (lparam = type) goes to the object named "cursor".
void SceneSetCursorType(CZScene& scene, int32_t type);
int32_t SceneGetCursorType(const CZScene& scene);
// The interface pointer places the cursor object (unless the cursor is
// hidden) and has it updated again this frame.
void SceneSetCursorPosition(CZScene& scene, float x, float y);

// Filter bits of the ray query (SceneGetRayCollision's mask).
enum : uint32_t {
    RAYMASK_NO_CLASS1 = 1,     // skip dynamic objects of class 1
    RAYMASK_OCCLUDERS = 2,     // dynamic objects: occluder boxes only
    RAYMASK_SELECTABLE = 4,    // only selectable objects
    RAYMASK_NO_ROOMS = 8,      // skip the objects of the rooms
    RAYMASK_ONLY_CLASS8 = 16,  // dynamic objects of class 8 only
    RAYMASK_PUSH_OUT = 32,     // with 2: the occluder push test decides
};

// SCENE.GetRayCollision: the nearest object the segment pos .. pos + dir x
// maxdist meets, first among the rooms' objects (from the room that holds
// pos), then among the dynamic objects up to that distance. point, bone_num
// and tri_num describe the hit (tri_num -1 for a dynamic object). With
// roomsOnly the rooms' answer is returned at once. Null when nothing is hit.
CZGameObject* SceneGetRayCollision(CZScene& scene, const vec3_t& pos, const vec3_t& dir, vec3_t& point,
                                   int32_t& bone_num, int32_t& tri_num, CZGameObject* obj, float maxdist,
                                   bool roomsOnly = false, uint32_t mask = 0);

// SCENE.EnablePlayerMove.
void SceneEnablePlayerMove(CZScene& scene, bool enable);

// GameSpeed / GetGameSpeed: the console variable `m_gamespeed`.
void GameSpeed(float speed);
float GetGameSpeed();

// Registers the `scene` variable's methods (SCENE.*) with the script host.
void RegisterSceneScriptFunctions();
