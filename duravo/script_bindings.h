#pragma once
// The script host's bindings: every host function and host variable that the
// headers "duravo", "input" and "sound" import, registered with the script
// language under the header's names through typed thunks (scvr/src/native.h).
//
// Engine objects reach scripts as handles of the one handle table: links and
// game objects as their link handle, animations and timers as their animation
// handle, a serial stream as a handle that lives for one Serialize call. The
// script variables the headers import (`scene`, `camera`, `sound`,
// `gamestate`, `keys`, `prevkeys`, `mousex`, `mousey`, `save_enabled`,
// `menu_enabled`, `gameDifficulty`, `camera_box_center`, `camera_box_size`)
// live in one block of script memory (ScriptHostVariables).
//
// Engine globals that scripts see (the key states, the mouse counts and the
// quick-save switches) are copied into that block when a call into scripts
// begins, and what a script changed in it is copied back when the call ends
// (ScriptCallScope).

#include "core/maths.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/native.h"

#include <cstddef>
#include <cstdint>

class SerialStream;

// ---- handles of engine objects ----------------------------------------------

template <>
struct scHandleTraits<CZLink> {
    static constexpr bool isHandle = true;
    static CZLink* Resolve(uint32_t handle) { return ResolveLink(handle); }
    // A link with a record of script memory (an interface or face plane) is
    // held by the record's address, so that a script can read its fields.
    static uint32_t HandleOf(CZLink* link) { return ScriptValueOf(link); }
};

template <>
struct scHandleTraits<CZGameObject> {
    static constexpr bool isHandle = true;
    static CZGameObject* Resolve(uint32_t handle) { return ResolveGameObject(handle); }
    static uint32_t HandleOf(CZGameObject* object) { return object ? object->Handle() : 0; }
};

template <>
struct scHandleTraits<CZAniLink> {
    static constexpr bool isHandle = true;
    static CZAniLink* Resolve(uint32_t handle) { return ResolveAnimation(handle); }
    static uint32_t HandleOf(CZAniLink* animation) { return animation ? animation->Handle() : 0; }
};

// A serial stream handed to a script's Serialize function.
constexpr uint32_t kScriptStreamHandleKind = kScHandleFirstHostKind + 1;
template <>
struct scHandleTraits<SerialStream> : scTableHandleTraits<SerialStream, kScriptStreamHandleKind> {};

// ---- host variables -----------------------------------------------------------

// The block of script memory that holds the host variables, in this layout.
struct ScriptHostVariables {
    uint8_t keys[256];
    uint8_t prevkeys[256];
    int32_t mousex;
    int32_t mousey;
    int32_t save_enabled;
    int32_t menu_enabled;
    uint32_t gameDifficulty;
    vec3_t camera_box_center;
    vec3_t camera_box_size;
    // The objects `scene`, `camera`, `sound` and `gamestate`: their methods
    // receive the address of these words and act on the engine's one scene,
    // renderer camera, sound system and game state.
    uint32_t scene[4];
    uint32_t camera[4];
    uint32_t sound[4];
    uint32_t gamestate[4];
};
static_assert(offsetof(ScriptHostVariables, keys) == 0);
static_assert(offsetof(ScriptHostVariables, prevkeys) == 256);
static_assert(offsetof(ScriptHostVariables, mousex) == 512);
static_assert(offsetof(ScriptHostVariables, mousey) == 516);
static_assert(offsetof(ScriptHostVariables, save_enabled) == 520);
static_assert(offsetof(ScriptHostVariables, menu_enabled) == 524);
static_assert(offsetof(ScriptHostVariables, gameDifficulty) == 528);
static_assert(offsetof(ScriptHostVariables, camera_box_center) == 532);
static_assert(offsetof(ScriptHostVariables, camera_box_size) == 544);
static_assert(offsetof(ScriptHostVariables, scene) == 556);
static_assert(sizeof(ScriptHostVariables) == 620);
static_assert(sizeof(vec3_t) == 12, "scripts see vec3_t as three floats");

// The block (allocated on first use; null only when script memory is
// exhausted) and its script address.
ScriptHostVariables* ScriptHostVars();
uint32_t ScriptHostVarsAddress();

// `camera_box_center` and `camera_box_size` have no other home than the
// block: the engine reads and writes them here.
vec3_t& ScriptCameraBoxCenter();
vec3_t& ScriptCameraBoxSize();

// Copies the engine's key states, mouse counts and quick-save switches into
// the block, and what scripts changed there back. Calls nest; only the
// outermost copies.
class ScriptCallScope {
public:
    ScriptCallScope();
    ~ScriptCallScope();
    ScriptCallScope(const ScriptCallScope&) = delete;
    ScriptCallScope& operator=(const ScriptCallScope&) = delete;
};

// ---- registration ---------------------------------------------------------------

// Registers the headers, every host function and every host variable (the
// last registration of a name wins), installs the script compiler and the
// script controller factory. Run once at start-up, after the sound system is
// made and before the first scene loads; running it again re-registers all.
void RegisterScriptBindings();

// Registrations of the libraries built above this one (models, scene
// elements, the game): every hook runs at the end of each
// RegisterScriptBindings, in the order added, so a later re-registration
// keeps their functions over the stand-ins of the same names. Adding a hook
// twice keeps one.
void AddScriptBindingsHook(void (*hook)());

// The groups RegisterScriptBindings registers, in its order.
void RegisterStandardBindings(); // WriteLog ... sqrt, vec3_t
void RegisterObjectBindings();   // AI ... ANILINK, elements, camera box
void RegisterGameBindings();     // battle, game state, materials, streams, sound
void RegisterInterfaceBindings(); // text windows, planes, objects, speed, camera
void RegisterInputBindings();    // camera and key variables, keys, console
// The methods of `sound` (part of RegisterGameBindings).
void RegisterSoundBindings();
// SerialStream.TransferData, the twin of SERIAL_STREAM.TransferData (last).
void RegisterSerialStreamTwin();

// ---- helpers shared by the bindings ----------------------------------------------

// A host function that needs a subsystem the program does not have yet: the
// first call of each name logs "<name>: not available yet"; callers return a
// neutral value.
void ScriptNotAvailable(const char* name);

// Raises a script run-time error inside a host function: the call stops the
// script that made it.
void ScriptHostError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The object of a host method call, or null after raising the script error
// "Invalid object in call of host function `<function>'!".
template <class T>
T* Need(T* object, const char* function)
{
    if (!object)
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
    return object;
}

// A copy of a host text in script memory that stays valid while the owner
// lives: one block per (owner handle, slot), refreshed on every call and
// freed once the owner's handle has gone stale. Returns its address, 0 when
// script memory is exhausted.
uint32_t ScriptTextFor(uint32_t ownerHandle, int slot, const char* text);

// The end (exclusive) of the memory a host function may write through a
// script's text destination: the data block of the running instance (or of
// its family's main instance) that holds it, else the block of script memory
// that starts there, else the end of the used arena. Texts longer than that
// are cut.
uint64_t ScriptDestinationEnd(uint32_t address);
// Copies a host text to a script destination, cut to what fits (at most
// `maxBytes` with the terminator); false when the address is bad.
bool ScriptWriteText(uint32_t address, const char* text, uint64_t maxBytes = 64 * 1024);

// printf-style formatting of a script's argument words (sprintf,
// WriteLogParams): %d %i %u %x %X %o %c take one word, %e %f %g %E %G two
// (a double), %s one (a script address; a bad one prints "(null)"), %p one,
// %% none; flags, width and precision (also "*" from a word) are honoured;
// h, l and L are accepted, ll takes two words. %n is refused: it prints
// nothing and is logged. Missing words count as 0. Writes at most
// outSize - 1 bytes and a NUL; returns the bytes written.
int ScriptFormat(char* out, size_t outSize, const char* format, const uint32_t* words, uint32_t count);
