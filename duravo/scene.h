#pragma once
// The scene: every live scene object in three lists (static, dynamic,
// interface), the pool of template objects, the message queue and its
// dispatch, object lookup and deletion, the unload by class mask, the string
// table, the scene file's camera, and the per-frame tick. The shell drives it
// through ConstructScene, SceneTick, SceneLoadLevel and SceneDelete.
//
// Threads: everything runs on the window's thread, except that the sound
// watchdog may post messages by handle (PostMessage with p_target set). The
// queue is guarded by the engine lock; posting by name walks the object
// lists and is for the window's thread only.

#include "core/maths.h"
#include "core/ptr_array.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/string_table.h"
#include "render/renderer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Game time in milliseconds, advanced once per frame; every timer, animation
// and AI reads it.
extern int32_t g_GameTime;
// Game milliseconds added in the current frame.
extern int32_t g_FrameDelta;
// Frames since the last scene load; the shell swaps only after 5.
extern int32_t g_FrameCounter;
// 0 at start and after SCENE.Delete; 1 once a load has finished.
extern uint8_t g_InitialLoad;
// Milliseconds of game time not yet simulated by physics.
extern int32_t g_PhysicsAccumulator;
extern float g_Gravity;
// timeGetTime of the previous and the current frame.
extern uint32_t g_LastFrameTime;
extern uint32_t g_FrameTime;
// Script variables that enable the quick-save and quick-load keys.
extern int32_t save_enabled;
extern int32_t menu_enabled;

// Phase timings of the tick, in milliseconds since the last frame-rate update.
enum ScenePhase : int { PHASE_PHYS = 0, PHASE_AI, PHASE_PLAYER, PHASE_CALC, PHASE_RENDER, PHASE_LOGIC, PHASE_COUNT };
extern int32_t g_PhaseTimes[PHASE_COUNT];
// Frames since the last frame-rate update, its time and its text.
extern int32_t g_FpsFrames;
extern uint32_t g_FpsTime;
extern char g_FpsText[64];
// A screenshot at the end of this frame ("screenshot" and its key).
extern uint8_t g_TakeScreenshot;
// Every frame is captured and the game advances 40 ms x speed per frame.
extern uint8_t g_RecordVideo;
// The number in the next capture's file name.
extern int32_t g_VideoFrameNumber;

// The game milliseconds of a frame of dt real milliseconds: dt x speed, cut
// down in proportion below 20 frames a second (so about 50 ms x speed at
// most); 40 x speed while video is recorded.
int32_t FrameGameDelta(uint32_t dt, float gameSpeed, bool recordingVideo);
// The physics steps of 33 ms due for an accumulator: adds the frame's game
// milliseconds (unless they are 1000 or more), returns the number of steps
// and takes their time (1000 / 30 each) off; the accumulator never stays
// negative.
int32_t TakePhysicsSteps(int32_t& accumulator, int32_t frameDelta);

enum SceneListKind : int { LIST_STATIC = 0, LIST_DYNAMIC = 1, LIST_INTERFACE = 2 };

// SCENE.Add and SCENE.CloneObject list codes.
enum : int {
    ADD_STATIC = 0,
    ADD_DYNAMIC = 1,
    ADD_INTERFACE = 2,
    ADD_POOL = 5,
    ADD_INTERFACE_ALT = 100,
};

// Cursor codes of SCENE.SetCursorType.
enum : int32_t { CUR_DISABLE = -1, CUR_ARROW = 0 };

constexpr int kSceneGroupCount = 32;
constexpr int kSceneGroupNameSize = 64;
constexpr int kSceneFileNameSize = 256;

// One of the scene's object lists: pointers to game objects, not owned.
class SceneObjectList {
public:
    explicit SceneObjectList(SceneListKind kind) : m_kind(kind) {}

    int32_t Count() const { return m_array.count; }
    CZGameObject* operator[](int32_t i) const { return static_cast<CZGameObject*>(m_array.data[i]); }
    // Appends (static and dynamic lists: arrival order).
    void Append(CZGameObject* obj);
    // Inserts before the first object whose bone-0 z is greater (the
    // interface list: equal keys keep their arrival order).
    void InsertSorted(CZGameObject* obj);
    // Removes the first occurrence; false when absent.
    bool Remove(CZGameObject* obj);
    bool Contains(const CZGameObject* obj) const;
    void Clear();

private:
    CZPtrArray m_array;
    SceneListKind m_kind;
};

// The interface pass can hand the elements of an object to a batcher (the
// scene elements install one): it draws runs of planes and text windows
// with one texture in one call, without changing what covers what.
class CZInterfaceBatcher {
public:
    virtual ~CZInterfaceBatcher() = default;
    // Before the links of an interface object are drawn: the batch is
    // flushed first unless every link of the object can join it.
    virtual void BeginObject(const CZGameObject* object) = 0;
    // Draws what the batch holds and ends batching (the end of the pass).
    virtual void Flush() = 0;
};
extern CZInterfaceBatcher* g_InterfaceBatcher;

class CZScene {
public:
    CZScene();
    // Frees the lists and the queue; the objects themselves are deleted by
    // DeleteAllObjects first (DestructScene does).
    ~CZScene();
    CZScene(const CZScene&) = delete;
    CZScene& operator=(const CZScene&) = delete;

    // --- lists, lookup --------------------------------------------------

    // SCENE.Add: 1 dynamic, 2 interface (sorted), 5 pool and static, any
    // other value static. Null is ignored.
    void Add(CZGameObject* obj, int objclass);

    // SCENE.FindObjectByName: the first class-0 link with exactly this name
    // in the chains of the static, then dynamic, then interface objects.
    CZGameObject* FindObjectByName(const char* name);
    // SCENE.FindSubObjectByName: the same over one chain.
    static CZGameObject* FindSubObjectByName(CZLink* chain, const char* name);
    // The same three-list walk by object id.
    CZGameObject* FindObjectById(uint32_t id);
    // Top-level dynamic objects of the class and superclass whose bone-0
    // sphere (grown by radius) holds the point, stored at out[count..max).
    // Returns the new count.
    int FindDynamicObjectsInSphere(const vec3_t& point, float radius, CZGameObject** out, int superclass,
                                   int objClass, int count, int max);
    // True for a top-level member of any list, or a class-0 link in the
    // chain of a dynamic or interface object.
    bool IsSceneObject(const CZLink* p);
    // SCENE.IsValidDynamicObject: 1 for a top-level member of the dynamic list.
    int IsValidDynamicObject(const CZLink* obj) const;

    // --- deletion -------------------------------------------------------

    // SCENE.DeleteObject: posts EM_DESTROY to the link (null ignored).
    void DeleteObject(CZLink* link);
    // Immediate deletion: detach, leave the lists and rooms, forget the hover
    // object, delete the sound sources it owns, delete it.
    void DestroySceneObject(CZLink* obj);
    // SCENE.Delete: a black screen from the pool's "black_quad", EM_DESTROY to
    // the objects of the lists in the mask (2 static, 1 dynamic, 4
    // interface), then the unload message 2049 with the mask.
    void Delete(int cl_type = 0xFF);
    // Message 2049: the unload by mode (low byte 8: pool objects; 255: all).
    void UnloadScene(int mode);
    // Deletes every object of the lists and the pool at once (the scene's
    // end).
    void DeleteAllObjects();

    // --- pool -----------------------------------------------------------

    bool AddPoolObject(CZGameObject* obj);
    // A clone of the whole chain of the first pool object of that name.
    CZGameObject* ClonePoolObject(const char* name);
    // The clone of the model part (class 11) whose mesh name equals meat
    // (any case) in the chain of a pool object of that name.
    CZLink* ClonePoolObjectPart(const char* name, const char* meat);
    // SCENE.CloneObject: 1 dynamic, 2 or 100 interface, other unlisted.
    CZGameObject* CloneObject(const char* name, int add_dynamic = ADD_DYNAMIC);
    int32_t PoolCount() const { return pool.count; }
    CZGameObject* PoolAt(int32_t i) const { return static_cast<CZGameObject*>(pool.data[i]); }

    // --- groups ---------------------------------------------------------

    // Index of the group name, appended when new; -1 (logged) when all 32
    // entries are taken.
    int GroupIndex(const char* name);

    // --- messages -------------------------------------------------------

    // SCENE.PostMessage: a message without target is addressed by its
    // targetname (dropped, false, when nothing has that name); the caller's
    // record gets the resolved target. The copy is queued.
    bool PostMessage(message& m);
    bool PostMessage(handle_t target, int32_t code, int32_t lparam = 0, int32_t rparam = 0);
    // Delivers the messages queued before it started (after an unload, also
    // those queued since), at most kDispatchLimit of them: the rest wait for
    // the next frame, and the first frame that leaves some is logged.
    void DispatchMessages();
    static constexpr int32_t kDispatchLimit = 65536;
    // SCENE.Load: names the scene file and posts 2048. A name of 256
    // characters or more is refused.
    void Load(const char* name);
    int32_t QueuedCount();
    // A copy of queued record i (tests).
    message QueuedAt(int32_t i);

    // --- frame ----------------------------------------------------------

    // The tick after the input poll, with the clock at nowMs: quick-save and
    // quick-load keys, game time, dispatch, gravity, physics steps, camera
    // object and view, the camera's room and the sound listener, drawing
    // through the render port, a requested save, the interface, the console,
    // the frame-rate lines, a screenshot or video frame, the frame count.
    void Tick(uint32_t nowMs);
    // The same (tests and benchmarks call it so).
    void Frame(uint32_t nowMs) { Tick(nowMs); }
    // Advances g_GameTime for a frame at nowMs with the game speed.
    void AdvanceGameTime(uint32_t nowMs, float gameSpeed, bool recordingVideo = false);
    // Draws the interface list in the 1024 x 768 virtual screen: from the
    // last object to the first, each object with bones whose bone-0 box meets
    // the screen is updated and drawn.
    void DrawInterface();
    // The post-processing setup of this frame: "_glow" without the
    // interface, else the value of r_effect.
    const char* PostProcessSetup() const;
    // The stamp of the update walk: the game time, 1 while it is 0.
    static uint32_t UpdateStamp();

    // --- camera, cursor, hover --------------------------------------------

    // Kept as handles: an object that dies is forgotten.
    CZGameObject* CamObject() const { return ResolveGameObject(m_camObject); }
    void SetCamObject(CZGameObject* obj) { m_camObject = HandleOf(obj); }
    CZGameObject* CursorObject() const { return ResolveGameObject(m_cursorObject); }
    void SetCursorObject(CZGameObject* obj) { m_cursorObject = HandleOf(obj); }
    CZGameObject* HoverObject() const { return ResolveGameObject(m_hoverObject); }
    void SetHoverObject(CZGameObject* obj) { m_hoverObject = HandleOf(obj); }

    // Stores a point the tactics camera moves to, and raises its flag.
    void SetCameraFocusPoint(const vec3_t& point);

    // --- used by the link layer -----------------------------------------

    // A game object is being destroyed: it leaves every list, the pool and
    // the rooms, and the camera, cursor and hover references to it clear.
    void ForgetObject(CZGameObject* obj);
    // Deletes a detached link now, or, while a controller handles a message,
    // when that call returns (the link leaves the lists at once and its
    // handle goes stale).
    void DeleteLink(CZLink* link);
    // A link that removes itself while it is drawn: it leaves its chain (and
    // the lists) now, its handle goes stale, and its memory is freed with the
    // frame's deferred deletions.
    void DeleteLinkLater(CZLink* link);

    // --- fields -----------------------------------------------------------

    SceneObjectList static_objects{LIST_STATIC};
    SceneObjectList dynamic_objects{LIST_DYNAMIC};
    SceneObjectList interface_objects{LIST_INTERFACE};
    char scene_file[kSceneFileNameSize] = {};
    uint8_t postproc_available = 0;
    uint8_t need_save = 0;
    int32_t save_slot = 0;
    int32_t load_slot = 0;
    CZMessageQueue queue{1000, 1000};
    CZPtrArray pool; // template objects (also in the static list when added by SCENE.Add)
    uint8_t draw_interface = 1;
    uint8_t player_move = 1;
    uint8_t hover_active = 0;
    int32_t cursor_type = CUR_ARROW;
    char group_names[kSceneGroupCount][kSceneGroupNameSize] = {};
    int32_t group_count = 0;
    float ambient_color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    vec3_t camera_focus;
    uint8_t camera_focus_set = 0;
    // Texts by key (every fresh load appends; never emptied).
    CZStringTable string_table;
    // The camera of the scene file's `camera` element, and whether one was read.
    CZCamera camera;
    uint8_t camera_read = 0;

private:
    SceneObjectList& List(int kind);
    CZLink* FindLinkByNameLinear(const char* name) const;
    // The first class-0 link of that name in the walk FindObjectByName
    // describes, through the index of positions by name.
    CZLink* FindLinkByName(const char* name);
    CZLink* FindLinkByNameWalk(const NamedPositions& named);
    // The position standing for the name with its lookup answer up to date.
    CZPosition* CachedLookup(CZPosition* standing, const NamedPositions& named);
    // FindObjectByName's object as a handle (kNullHandle for none).
    handle_t FindHandleByName(const char* name);
    void FlushGraveyard();
    void RemoveNonSystemMessages();
    // Steps of the tick.
    void TickPhysics();
    void TickCameraAndListener(uint32_t stamp);
    void TickFrameRate();
    void TickCapture();

    handle_t m_camObject = kNullHandle;
    handle_t m_cursorObject = kNullHandle;
    handle_t m_hoverObject = kNullHandle;

    // Scratch space of the lookup by name (several links of one name).
    struct NameCandidate {
        CZLink* link;
        CZLink* entry;
        int list;
        int distance;
    };
    std::vector<NameCandidate> m_lookupCandidates;

    // Dispatch state: the record being handled, and links whose deletion
    // waits for a controller call to return.
    int32_t m_dispatchIndex = -1;
    std::vector<message> m_dispatchCopy;
    bool m_dispatchOverrun = false; // the last dispatch left records (logged)
    int m_handlerDepth = 0;
    std::vector<CZLink*> m_graveyard;
};

// The one scene; null before ConstructScene and after DestructScene.
extern CZScene* g_Scene;

// Called by ~CZGameObject and LINK.Delete; safe without a scene.
void SceneObjectDying(CZGameObject* obj);
void SceneDeleteLink(CZLink* link);
// CZScene::DeleteLinkLater on the one scene; false (nothing done) without one.
bool SceneDeleteLinkLater(CZLink* link);

// Shell-facing functions.
// Builds the one scene (after "qel.cfg" made `base_dir` the working folder).
void ConstructScene();
// Connects the scene to its neighbours in the program: the sound system's
// listener, the renderer's lightmap and screenshot capture, the rooms, the
// scene file loader (the load hook of message 2048) and the console's scene
// commands. The program calls it after ConstructScene; tests that reset
// the ports call it again.
void InstallSceneServices();
// Deletes every object and the scene.
void DestructScene();
// One frame: the input poll, then the scene's tick at timeGetTime().
void SceneTick();
// Loads a scene file ("Start.XML" on the first idle pass of the shell)
// through the scene's load hook (ScenePorts().loadScene, the scene file
// loader); false without a hook or a scene.
bool SceneLoadLevel(const char* name);
// SCENE.Delete: deletes the objects of every class whose bit is in the mask.
void SceneDelete(uint32_t classMask);
