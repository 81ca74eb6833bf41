#pragma once
// Rooms: convex regions of a level, each bounded by six planes, joined by
// portals and carrying the level's AI planes and AI zones. The scene owns one
// room set (g_Rooms), filled from the `area_objects` elements of a scene file;
// a scene without rooms gets one default room that encloses everything.
//
// Each room keeps the static objects registered in it in a fixed table of
// 4000 entries. Once a level is loaded the table becomes a linear octree: the
// entries are sorted by a 32-bit cell code (eight 4-bit levels, level 0 in
// the top nibble, each used level 8 + octant) and every entry knows how many
// following entries lie inside its cell (`run_length`), so the visibility
// walk and the queries can accept or skip a whole cell in one step.
//
// Room indices are 0-based in memory and 1-based in scene files; -1 is no
// room. Queries over the rooms live in portal_visibility.h and ray_query.h.

#include "core/maths.h"
#include "duravo/room_ai.h"

#include <cstdint>
#include <vector>
#include <functional>
#include <memory>

class CZGameObject;
class CZXmlNode;

constexpr int32_t kRoomObjectCapacity = 4000;
constexpr int32_t kRoomPortalCapacity = 20;
// Depth of the room octree (levels of the cell code).
constexpr int32_t kCellCodeLevels = 8;

// One registered object of a room, with its world-axis box and the octree
// cell that holds it.
struct RoomObjectEntry {
    uint32_t cell_code = 0;
    uint32_t run_length = 0; // entries from this one on that lie in its cell
    vec3_t box_center;
    vec3_t box_half;
    vec3_t cell_center;
    vec3_t cell_half;
    CZGameObject* object = nullptr; // not owned
};

// An opening of a room: four corners in order and the 1-based id of the
// room seen through it. Its front side (the side the walk looks through it
// from) is the one (point1 - point0) x (point2 - point1) points to.
struct CZPortal {
    vec3_t point0;
    vec3_t point1;
    vec3_t point2;
    vec3_t point3;
    int32_t linkto = 0;
};

struct CZAiPlane {
    int32_t id = 0;
    int32_t type = 0;
    int32_t link_to = 0;
    vec3_t position;
    vec3_t rotation; // as read
    float size[2] = {0.0f, 0.0f};
};

// The mask of a cell code's used levels: 0xF in every nibble whose top bit is
// set.
uint32_t CellCodeMask(uint32_t code);

class CZRoom {
public:
    CZRoom();
    ~CZRoom();
    CZRoom(const CZRoom&) = delete;
    CZRoom& operator=(const CZRoom&) = delete;

    // Empties the object table.
    void Reset()
    {
        object_count = 0;
        m_levelEnds.clear();
    }
    // Appends an unindexed entry (code 0, run 0); false when the table is
    // full or the object has no bones (logged).
    bool AddObject(CZGameObject* object);
    // Index of the first entry of the object, or -1.
    int32_t FindObject(const CZGameObject* object) const;
    // Removes the object's entry keeping the order of the others and
    // recomputes the runs; false when it is not in the table.
    bool RemoveObject(CZGameObject* object);

    // Boxes, cell codes, sort and runs of the whole table.
    void BuildObjectIndex();
    // The descent of one box through the octree from `cell` at `depth`; the
    // caller clears the code first. The cell examined last is left in
    // cell_center and cell_half.
    void ComputeCellCode(int32_t depth, const vec3_t& boxCenter, const vec3_t& boxHalf, const vec3_t& cellCenter,
                         const vec3_t& cellHalf, uint32_t& code);
    // run_length of every entry, in one pass over the table.
    void ComputeRuns();

    // True when a x + b y + c z + d > 0 for all six planes.
    bool Contains(const vec3_t& p) const;
    const plane_t& Plane(int i) const { return frustum.planes[i]; }

    int32_t object_count = 0;
    int32_t sound_environment = 0;
    RoomObjectEntry* objects = nullptr; // owned, kRoomObjectCapacity entries
    CZPortal portals[kRoomPortalCapacity];
    int32_t portal_count = 0;
    CZFrustum frustum; // the six bounding planes, normals inwards
    CZAiPlane* ai_planes = nullptr; // owned
    int32_t ai_plane_count = 0;
    AiPointSet* ai_zones = nullptr; // owned
    int32_t ai_zone_count = 0;
    vec3_t box_center; // the root cell: encloses every indexed entry's box
    vec3_t box_half;
    vec3_t cell_center; // working cell of ComputeCellCode
    vec3_t cell_half;
    int32_t start_depth = 0;

private:
    friend class CZRoomSet;
    // Reads the children of a `room` element (frustum, portals, ai_area);
    // `roomCount` bounds the portal targets, `selfIndex` is this room.
    void ReadChildren(CZXmlNode* room, int32_t roomCount, int32_t selfIndex);
    void ReadAiArea(CZXmlNode* area);

    // Walk guards: set while the room is on the current path of a walk.
    uint8_t m_onVisiblePath = 0;
    uint8_t m_onRayPath = 0;

    // Kept by BuildObjectIndex for the visibility walk: for entry i and each
    // level t (0 the room's box), the last entry that shares t levels of
    // its code, so that a cell of any level is taken or skipped in one step.
    // Empty when the table changed since the build.
    struct LevelEnds {
        uint16_t last[kCellCodeLevels + 1];
    };
    std::vector<LevelEnds> m_levelEnds;
    // The table's count when the ends were made.
    int32_t m_levelEndsCount = -1;
    bool LevelEndsValid() const { return !m_levelEnds.empty() && m_levelEndsCount == object_count; }
    // Static entries of the visibility walk through the whole octree.
    template <class Append>
    void VisitIndexedObjects(const CZFrustum& f, Append&& append, const bool& full);
};

class CZRoomSet {
public:
    CZRoomSet() = default;
    ~CZRoomSet();
    CZRoomSet(const CZRoomSet&) = delete;
    CZRoomSet& operator=(const CZRoomSet&) = delete;

    // The rooms of one `area_objects` element: false (nothing changed) when it
    // holds no `room`; true without reading when the set already has exactly
    // that many rooms.
    bool ReadXml(CZXmlNode* areaObjects);
    // One room, the cube of half-size 1000000 about the origin.
    void MakeDefaultRoom();
    // True while the set holds only that default room.
    bool IsDefaultRoom() const { return m_defaultRoom; }
    // Destroys every room; count and current_room become 0.
    void Clear();
    // Builds the object index of one room, or of every room for -1.
    void BuildObjectIndices(int32_t room);

    // The room that holds the point: 0 with one room, else the first room
    // whose planes all have it strictly in front, else current_room; -1
    // while the set is empty.
    int32_t FindRoomAtPoint(const vec3_t& p) const;

    bool IsRoom(int32_t i) const { return i >= 0 && i < count; }
    CZRoom* GetRoom(int32_t i) const { return IsRoom(i) ? &rooms[i] : nullptr; }

    // The scene tick's room step for the camera position: when the room
    // differs from current_room (0 once the set is built), logs "Перешли в
    // комнату %d"; when the sound environment changes with it, logs
    // "Звуковое окружение: %d" and calls setEnvironment with it. Returns the
    // current room; -1 (and nothing done) while the set is empty.
    int32_t UpdateCameraRoom(const vec3_t& camera, const std::function<void(int32_t)>& setEnvironment);

    // The object reader's registration of a static object: `roomList` is the
    // `room` attribute (comma-separated 1-based numbers) or null when the
    // attribute is absent (then room 0). Fills the object's room slots (at
    // most 16 numbers; numbers naming no room are skipped with a log line)
    // and adds it to each room. Objects without bones are refused. An object
    // registered before leaves its old rooms first. Only objects of the
    // scene's static list may be registered: the scene takes those out of
    // their rooms when they die.
    void RegisterObject(CZGameObject* object, const char* roomList);
    // Removes the object from room `room`'s table. Ignored for an index that
    // names no room (silently while the set is empty, as during an unload).
    bool RemoveObject(int32_t room, CZGameObject* object);

    // --- visibility (portal_visibility.cpp) ---------------------------------

    // True when the point lies strictly in front of the portal.
    bool PortalFacesPoint(int32_t room, int32_t portal, const vec3_t& p) const;
    // Appends to out (at most `capacity` entries) the objects visible in the
    // frustum from room `room` on, looking through the portals that face the
    // eye with narrowed frusta. Dynamic objects come in as a list; a room
    // that takes one nulls its entry. Every appended object is flagged as
    // collected (the caller clears the flags afterwards). Returns the number
    // appended. Rooms already on the current path are not entered again, and
    // one walk visits at most kMaxPortalRoomVisits rooms.
    int32_t VisitRoomsThroughPortals(const CZFrustum& frustum, CZGameObject** out, int32_t capacity, int32_t room,
                                     int32_t dynamicCount, CZGameObject** dynamicList);

    // --- ray and sphere queries (ray_query.cpp) -----------------------------

    // The first object the segment S-E meets, walking from the room of S
    // through the portals the segment crosses; null when none or without
    // rooms. On a hit the distance, point and triangle are written (the bone
    // output is not touched). Flags: RAY_COARSE, RAY_SELECTABLE,
    // RAY_PUSH_OUT (ray_query.h).
    CZGameObject* RayCollideRooms(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point, int32_t* bone,
                                  int32_t* triangle, uint32_t flags);
    CZGameObject* RayCollideRoom(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point, int32_t* triangle,
                                 int32_t room, uint32_t flags);
    // Objects near a sphere from every room the sphere meets (an object in two
    // rooms may be listed twice); at most `max`.
    int32_t CollectRoomContactsInSphere(const vec3_t& c, float r, CZGameObject** out, int32_t max);
    int32_t CollectRoomObjectsInSphere(const vec3_t& c, float r, CZGameObject** out, int32_t room, int32_t max);

    int32_t count = 0;
    int32_t current_room = 0;
    std::unique_ptr<CZRoom[]> rooms;

private:
    int32_t VisitRoom(const CZFrustum& frustum, CZGameObject** out, int32_t capacity, int32_t room,
                      int32_t dynamicCount, CZGameObject** dynamicList);
    CZGameObject* RayRoom(const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point, int32_t* triangle,
                          int32_t room, uint32_t flags);
    void LinkAiZones();

    // The set holds only the room MakeDefaultRoom made.
    bool m_defaultRoom = false;
    // State of the visibility walk and the ray walk in progress.
    int32_t m_walkVisits = 0;
    bool m_walkOverflowLogged = false;
    bool m_walkBudgetLogged = false;
    bool m_walkCycleLogged = false;
    bool m_rayCycleLogged = false;
};

// One walk enters at most this many rooms (portal layouts whose openings all
// see each other would otherwise multiply the paths).
constexpr int32_t kMaxPortalRoomVisits = 4096;

// The scene's rooms, and whether the last `area_objects` read gave rooms (1)
// or the default room was made (0).
extern CZRoomSet g_Rooms;
extern uint8_t g_RoomsDefined;

// The scene loader's step for a fresh load: every `area_objects` child of the
// `scene` element in file order, then the default room when none was read;
// sets g_RoomsDefined.
void ReadSceneRooms(CZXmlNode* sceneElement);

// Connects the room set to the scene: the scene's rooms port (removal of a
// destroyed static object, and clearing at the start of a full unload, so
// that the objects destroyed after it do not each rebuild the runs of a table
// that is going away). Call once at start-up (and again after
// ScenePorts().Reset()).
void InstallRoomScenePorts();
