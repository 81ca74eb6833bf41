// Bindings of the interface and input: text windows and planes, object
// creation, the game speed, the camera, the key state variables, keys and
// bindings, console variables and the configuration file.
#include "duravo/script_bindings.h"

#include "core/console.h"
#include "core/keys.h"
#include "core/log.h"
#include "duravo/camera.h"
#include "duravo/scene_functions.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/day_night.h"
#include "render/renderer.h"

#include <cstddef>
#include <map>

namespace {

// ---- objects and speed ---------------------------------------------------------------

CZGameObject* S_CreateGameObject(int32_t bonecount, const char* scriptname, vec3_t pos, vec3_t size)
{
    // More bones than an object may have would leave it without bones.
    if (bonecount > kMaxBones) {
        // A count above kMaxBones is logged and the script gets a null object. Every other count
        // goes straight to CreateGameObject.
        WriteLogParams("CreateGameObject: %d bones refused (at most %d)", bonecount, kMaxBones);
        return nullptr;
    }
    return CreateGameObject(bonecount, scriptname, pos, size);
}

void S_GameSpeed(float speed) { GameSpeed(speed); }
// The speed is widened to double on the way back, as the float getters below do.
double S_GetGameSpeed() { return double(GetGameSpeed()); }

// ---- CAMERA (the object is the `camera` variable; it acts on the renderer's camera) --

void CAM_RotateAD(scAddr, vec3_t axis, vec3_t point, float angle) { CAMERA_RotateAD(&g_Renderer, axis, point, angle); }
// Each CAMERA method ignores its object argument and acts on the renderer's camera, so every
// script object of that type drives the same camera.
void CAM_MoveFVD(scAddr, float d) { CAMERA_MoveFVD(&g_Renderer, d); }
void CAM_SetCamera(scAddr, CZGameObject* obj)
{
    // A null object is ignored, and the camera is left as it was.
    if (obj)
        CAMERA_SetCamera(&g_Renderer, obj);
}
void CAM_PlaceCamera(scAddr, float fov, vec3_t position, vec3_t angles)
{
    CAMERA_PlaceCamera(&g_Renderer, fov, position, angles);
}
double CAM_GetCamera(scAddr, vec3_t& position, vec3_t& angles)
{
    // position and angles are output references filled by the renderer's camera, and its double
    // result is passed through as is.
    return CAMERA_GetCamera(&g_Renderer, position, angles);
}
void CAM_SetHour(scAddr, float hour) { CAMERA_SetHour(&g_Renderer, hour); }

// ---- keys -----------------------------------------------------------------------------

bool S_KeyPressed(int32_t action, bool previous) { return KeyPressed(action, previous); }

// An action holds at most two keys: binding a third replaces both.
void S_KeyBind(int32_t key, int32_t action)
{
    // Both start at -1, so an action with no key, or only one, keeps -1 in its empty places. Only
    // when both places are filled are the two old keys unbound. Otherwise the old key is left as
    // it is and the new one is simply bound.
    int32_t first = -1, second = -1;
    FindKeysByAction(action, &first, &second);
    if (first != -1 && second != -1) {
        SetKeyBinding(first, -1);
        SetKeyBinding(second, -1);
    }
    SetKeyBinding(key, action);
}

void S_FindKeysByAction(int32_t action, int32_t* key1, int32_t* key2)
{
    // Either output pointer may be null and is then skipped. A missing key reads -1.
    int32_t first = -1, second = -1;
    FindKeysByAction(action, &first, &second);
    if (key1)
        *key1 = first;
    if (key2)
        *key2 = second;
}

// Key names are copied into script memory once each.
scAddr S_GetKeyName(int32_t key)
{
    const char* name = GetKeyName(key);
    if (!name)
        return {};
    // operator[] inserts a zero for a new key code, and zero means no copy yet. The name is
    // therefore duplicated on the first request, and the same script address is returned
    // afterwards. A key without a name returns an empty address and adds no entry.
    static std::map<int32_t, uint32_t> copies;
    uint32_t& copy = copies[key];
    if (!copy)
        copy = scArenaStrDup(name);
    return scAddr{copy};
}

// ---- console variables ------------------------------------------------------------------

CZConsoleVar* FloatVar(const char* name)
{
    CZConsoleVar* v = g_Console.FindVar(name);
    // Only a Float variable is returned. A missing name or a String variable gives null.
    return v && v->kind == CZConsoleVar::Float ? v : nullptr;
}

double S_GetVarFloat(const char* name)
{
    const CZConsoleVar* v = FloatVar(name);
    // A missing or non-float variable reads as 0.0, the same as one holding zero.
    return v ? double(v->value) : 0.0;
}

void S_SetVarFloat(const char* name, float value)
{
    // Unknown names and other kinds are ignored without a log line. A change sets modified.
    if (CZConsoleVar* v = FloatVar(name)) {
        v->value = value;
        v->modified = true;
    }
}

void S_SetVarString(const char* name, const char* value)
{
    CZConsoleVar* v = g_Console.FindVar(name);
    // Only a String variable takes the text. Other kinds are left untouched.
    if (v && v->kind == CZConsoleVar::String) {
        v->string = value;
        v->modified = true;
    }
}

double S_ToggleVarFloat(const char* name)
{
    CZConsoleVar* v = FloatVar(name);
    if (!v)
        return 0.0;
    // Any non-zero value turns to 0 and zero turns to 1, so 0.5 becomes 0 and then 1.
    v->value = v->value == 0.0f ? 1.0f : 0.0f;
    v->modified = true;
    return double(v->value);
}

double S_vecdist(vec3_t a, vec3_t b) { return double((a - b).Len()); }

void S_SaveConfig()
{
    // A failed write is only logged, and the script gets no result.
    if (!g_Console.SaveConfig())
        WriteLog("SaveConfig: qel.cfg could not be written");
}

} // namespace

void RegisterInterfaceBindings()
{
    scAdd_External_Symbol("CreateGameObject", &S_CreateGameObject);
    scAdd_External_Symbol("GameSpeed", &S_GameSpeed);
    scAdd_External_Symbol("GetGameSpeed", &S_GetGameSpeed);

    // The CAMERA. names are the camera type's methods, and their handlers take the script object
    // first.
    scAdd_External_Symbol("CAMERA.RotateAD", &CAM_RotateAD);
    scAdd_External_Symbol("CAMERA.MoveFVD", &CAM_MoveFVD);
    scAdd_External_Symbol("CAMERA.SetCamera", &CAM_SetCamera);
    scAdd_External_Symbol("CAMERA.PlaceCamera", &CAM_PlaceCamera);
    scAdd_External_Symbol("CAMERA.GetCamera", &CAM_GetCamera);
    scAdd_External_Symbol("CAMERA.SetHour", &CAM_SetHour);
}

void RegisterInputBindings()
{
    // An address of zero means the host variable block is absent, so the variables are skipped
    // while the functions are still registered. Each variable is bound to its field's address
    // inside ScriptHostVariables, so the script reads and writes that field directly.
    const uint32_t vars = ScriptHostVarsAddress();
    if (vars) {
        scAdd_External_Variable("camera", vars + offsetof(ScriptHostVariables, camera));
        scAdd_External_Variable("keys", vars + offsetof(ScriptHostVariables, keys));
        scAdd_External_Variable("prevkeys", vars + offsetof(ScriptHostVariables, prevkeys));
        scAdd_External_Variable("mousex", vars + offsetof(ScriptHostVariables, mousex));
        scAdd_External_Variable("mousey", vars + offsetof(ScriptHostVariables, mousey));
    }

    scAdd_External_Symbol("KeyPressed", &S_KeyPressed);
    scAdd_External_Symbol("KeyBind", &S_KeyBind);
    scAdd_External_Symbol("FindKeysByAction", &S_FindKeysByAction);
    scAdd_External_Symbol("GetKeyName", &S_GetKeyName);
    scAdd_External_Symbol("GetVarFloat", &S_GetVarFloat);
    scAdd_External_Symbol("SetVarFloat", &S_SetVarFloat);
    scAdd_External_Symbol("SetVarString", &S_SetVarString);
    scAdd_External_Symbol("ToggleVarFloat", &S_ToggleVarFloat);
    scAdd_External_Symbol("vecdist", &S_vecdist);

    if (vars) {
        scAdd_External_Variable("save_enabled", vars + offsetof(ScriptHostVariables, save_enabled));
        scAdd_External_Variable("menu_enabled", vars + offsetof(ScriptHostVariables, menu_enabled));
        scAdd_External_Variable("gameDifficulty", vars + offsetof(ScriptHostVariables, gameDifficulty));
    }
    scAdd_External_Symbol("SaveConfig", &S_SaveConfig);
    RegisterSerialStreamTwin();
}
