/*
 * Reads a scene's rooms and keeps the room set used at run time. ReadSceneRooms passes each
 * area_objects element to CZRoomSet::ReadXml. ReadXml allocates one CZRoom per room element (at
 * most 256), places it by its 1-based id, and reads its frustum planes, portals and ai_area
 * through ReadChildren and ReadAiArea; it then links AI zones across rooms. If no rooms result, a
 * single default room covering a large cube stands in. At run time FindRoomAtPoint and
 * UpdateCameraRoom track the camera's room and sound environment, RegisterObject files objects
 * into the rooms their list names, and a scene port forwards removals and clears to g_Rooms.
 */
#include "duravo/room_set.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/scene_ports.h"

#include <algorithm>
#include <cstring>

CZRoomSet g_Rooms;
// This is 1 once an area_objects element produced real rooms, and 0 when only the default room
// stands in.
uint8_t g_RoomsDefined = 0;

namespace {

// More `room` elements than this in one `area_objects` are not read (each
// room carries a table of 4000 entries).
constexpr int32_t kMaxRooms = 256;

bool IsElement(CZXmlNode* n, const char* name) { return n && n->GetName() == name; }

int32_t AttrInt(CZXmlNode* n, const char* name)
{
    int32_t v = 0;
    CZXmlNodeArray* attrs = n->GetAttributes();
    GetXmlAttrInt(attrs, name, &v);
    CZXmlNodeArray::Free(attrs);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// One room

CZRoom::CZRoom() : objects(new RoomObjectEntry[kRoomObjectCapacity]) {}

CZRoom::~CZRoom()
{
    delete[] objects;
    delete[] ai_planes;
    // Each zone frees its own point array (ClearAiPointSet) as it is destroyed.
    delete[] ai_zones;
}

// A point counts as inside only when it lies strictly on the positive side of all six planes.
// Because the test is written as a negation, a NaN result also counts as outside.
bool CZRoom::Contains(const vec3_t& p) const
{
    for (const plane_t& pl : frustum.planes)
        if (!(pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d > 0.0f))
            return false;
    return true;
}

void CZRoom::ReadChildren(CZXmlNode* room, int32_t roomCount, int32_t selfIndex)
{
    object_count = 0;
    for (CZXmlNode* c = room->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "frustum") {
            // Planes are matched by name, so their order in the file does not matter, and a plane
            // that is missing keeps the value it already had.
            static const char* const kPlanes[6] = {"plane1", "plane2", "plane3", "plane4", "plane5", "plane6"};
            for (CZXmlNode* p = c->GetFirstChild(); p; p = p->GetNextSibling()) {
                const CZXmlString pn = p->GetName();
                for (int i = 0; i < 6; ++i) {
                    if (!(pn == kPlanes[i]))
                        continue;
                    plane_t pl{0.0f, 0.0f, 0.0f, 0.0f};
                    CZXmlNodeArray* attrs = p->GetAttributes();
                    GetXmlAttrFloat(attrs, "a", &pl.a);
                    GetXmlAttrFloat(attrs, "b", &pl.b);
                    GetXmlAttrFloat(attrs, "c", &pl.c);
                    GetXmlAttrFloat(attrs, "d", &pl.d);
                    CZXmlNodeArray::Free(attrs);
                    frustum.planes[i] = pl;
                }
            }
        } else if (name == "portals") {
            portal_count = 0;
            int32_t dropped = 0;
            for (CZXmlNode* p = c->GetFirstChild(); p; p = p->GetNextSibling()) {
                if (!IsElement(p, "portal"))
                    continue;
                // Portals beyond the capacity are only counted for the log; no slot is written for
                // them.
                if (portal_count >= kRoomPortalCapacity) {
                    ++dropped;
                    continue;
                }
                // The next slot is filled before it is validated. A rejected portal is simply
                // overwritten by the next one, because portal_count is not advanced for it.
                CZPortal& portal = portals[portal_count];
                portal.linkto = AttrInt(p, "linkto");
                for (CZXmlNode* q = p->GetFirstChild(); q; q = q->GetNextSibling()) {
                    const CZXmlString qn = q->GetName();
                    if (qn == "point0")
                        portal.point0 = ReadXmlVec3(q);
                    else if (qn == "point1")
                        portal.point1 = ReadXmlVec3(q);
                    else if (qn == "point2")
                        portal.point2 = ReadXmlVec3(q);
                    else if (qn == "point3")
                        portal.point3 = ReadXmlVec3(q);
                }
                // linkto is 1-based: with 3 rooms, values 1..3 are accepted and anything else is
                // rejected.
                if (portal.linkto < 1 || portal.linkto > roomCount) {
                    WriteLogParams("Room %d: portal to room %d, which does not exist, is ignored", selfIndex + 1,
                                   portal.linkto);
                    continue;
                }
                // selfIndex is 0-based, so room id 2 (index 1) refuses a portal with linkto 2.
                if (portal.linkto - 1 == selfIndex) {
                    WriteLogParams("Room %d: portal to its own room is ignored", selfIndex + 1);
                    continue;
                }
                ++portal_count;
            }
            if (dropped > 0)
                WriteLogParams("Room %d: %d portals beyond the %d a room holds are ignored", selfIndex + 1, dropped,
                               kRoomPortalCapacity);
        } else if (name == "ai_area") {
            ReadAiArea(c);
        }
    }
}

void CZRoom::ReadAiArea(CZXmlNode* area)
{
    // Two passes are made: the first counts planes and zones so that each array is allocated once
    // at its exact size.
    int32_t planes = 0;
    int32_t zones = 0;
    for (CZXmlNode* c = area->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (IsElement(c, "ai_plane"))
            ++planes;
        else if (IsElement(c, "ai_zone"))
            ++zones;
    }
    // A second ai_area of the room replaces the first.
    delete[] ai_planes;
    delete[] ai_zones;
    ai_planes = planes > 0 ? new CZAiPlane[planes] : nullptr;
    ai_zones = zones > 0 ? new AiPointSet[zones] : nullptr;
    ai_plane_count = planes;
    ai_zone_count = zones;
    int32_t pi = 0;
    int32_t zi = 0;
    // The second pass never fills past what the first counted (the reader
    // cuts names into malformed text as it goes).
    for (CZXmlNode* c = area->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (IsElement(c, "ai_plane") && pi < planes) {
            CZAiPlane& p = ai_planes[pi++];
            CZXmlNodeArray* attrs = c->GetAttributes();
            GetXmlAttrInt(attrs, "id", &p.id);
            GetXmlAttrInt(attrs, "link_to", &p.link_to);
            GetXmlAttrInt(attrs, "type", &p.type);
            CZXmlNodeArray::Free(attrs);
            for (CZXmlNode* q = c->GetFirstChild(); q; q = q->GetNextSibling()) {
                const CZXmlString qn = q->GetName();
                if (qn == "position")
                    p.position = ReadXmlVec3(q);
                else if (qn == "rotation")
                    p.rotation = ReadXmlVec3(q);
                else if (qn == "size") {
                    // Only x and y of the size element are kept.
                    const vec3_t s = ReadXmlVec3(q);
                    p.size[0] = s.x;
                    p.size[1] = s.y;
                }
            }
        } else if (IsElement(c, "ai_zone") && zi < zones) {
            // LoadAiPoints also measures the zone's links, so every zone is complete before
            // LinkAiZones compares them.
            LoadAiPoints(ai_zones[zi++], c);
        }
    }
}

// ---------------------------------------------------------------------------
// The set

CZRoomSet::~CZRoomSet() { Clear(); }

// Resetting the array destroys every room along with its object table, portals and AI data. Room 0
// becomes current again, which UpdateCameraRoom relies on.
void CZRoomSet::Clear()
{
    rooms.reset();
    count = 0;
    current_room = 0;
    m_defaultRoom = false;
}

bool CZRoomSet::ReadXml(CZXmlNode* areaObjects)
{
    if (!areaObjects)
        return false;
    int32_t n = 0;
    for (CZXmlNode* c = areaObjects->GetFirstChild(); c; c = c->GetNextSibling())
        if (IsElement(c, "room"))
            ++n;
    // An area_objects element without rooms changes nothing and returns false; ReadSceneRooms then
    // looks at count to decide whether the default room is needed.
    if (n == 0)
        return false;
    if (n > kMaxRooms) {
        WriteLogParams("area_objects: %d rooms, only %d are read", n, kMaxRooms);
        n = kMaxRooms;
    }
    // When the set already holds the same number of rooms, the existing rooms are kept and this
    // element is not read at all. A later area_objects of equal size therefore cannot change
    // frusta, portals or zones.
    if (n == count)
        return true;

    // From here every earlier room, including a default room, is dropped and rebuilt.
    Clear();
    rooms.reset(new CZRoom[n]);
    count = n;
    for (CZXmlNode* c = areaObjects->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c, "room"))
            continue;
        int32_t id = 0;
        int32_t env = 0;
        CZXmlNodeArray* attrs = c->GetAttributes();
        GetXmlAttrInt(attrs, "id", &id);
        GetXmlAttrInt(attrs, "snd_env", &env);
        CZXmlNodeArray::Free(attrs);
        // Rooms are placed by their id, not by their order in the file. A room whose id is out of
        // range is skipped and its slot stays as constructed, and a duplicate id reads into the
        // same slot again.
        if (id < 1 || id > count) {
            WriteLogParams("Room id %d is outside 1..%d, the room is ignored", id, count);
            continue;
        }
        CZRoom& room = rooms[id - 1];
        room.ReadChildren(c, count, id - 1);
        room.sound_environment = env;
    }
    // Zones are linked only after all rooms are read, since each zone is compared against the
    // zones of every other room.
    LinkAiZones();
    return true;
}

void CZRoomSet::LinkAiZones()
{
    for (int32_t i = 0; i < count; ++i) {
        CZRoom& ri = rooms[i];
        for (int32_t z = 0; z < ri.ai_zone_count; ++z) {
            AiPointSet& Z = ri.ai_zones[z];
            // Only zones of type 0 or 1 look for a partner; zones of other types keep their
            // linked_room.
            if (Z.type != 0 && Z.type != 1)
                continue;
            for (int32_t k = 0; k < count; ++k) {
                if (k == i)
                    continue;
                const CZRoom& rk = rooms[k];
                for (int32_t w = 0; w < rk.ai_zone_count; ++w) {
                    const AiPointSet& W = rk.ai_zones[w];
                    // A type-1 zone accepts a zone of any type in another room, while a type-0
                    // zone accepts only type-0 zones.
                    if (!(W.type == 0 || Z.type == 1))
                        continue;
                    // Positions within 1 unit count as the same spot. With several matches, the
                    // highest room index wins because later k overwrite earlier ones; for example,
                    // matches in rooms 1 and 4 leave linked_room 4.
                    if ((Z.position - W.position).Len() <= 1.0f)
                        Z.linked_room = k;
                }
            }
        }
    }
}

// The six planes bound a cube reaching 1000000 units from the origin along each axis. For example,
// plane (0,0,1,1000000) passes a point only when z > -1000000.
void CZRoomSet::MakeDefaultRoom()
{
    Clear();
    rooms.reset(new CZRoom[1]);
    count = 1;
    static const plane_t kPlanes[6] = {
        {0.0f, 0.0f, 1.0f, 1000000.0f},  {0.0f, 0.0f, -1.0f, 1000000.0f}, {-1.0f, 0.0f, 0.0f, 1000000.0f},
        {1.0f, 0.0f, 0.0f, 1000000.0f},  {0.0f, 1.0f, 0.0f, 1000000.0f},  {0.0f, -1.0f, 0.0f, 1000000.0f},
    };
    for (int i = 0; i < 6; ++i)
        rooms[0].frustum.planes[i] = kPlanes[i];
    m_defaultRoom = true;
}

void CZRoomSet::BuildObjectIndices(int32_t room)
{
    // -1 rebuilds the index of every room; any other value is a 0-based room index.
    if (room == -1) {
        for (int32_t i = 0; i < count; ++i)
            rooms[i].BuildObjectIndex();
        return;
    }
    if (!IsRoom(room)) {
        WriteLogParams("BuildObjectIndices: room %d does not exist", room);
        return;
    }
    rooms[room].BuildObjectIndex();
}

int32_t CZRoomSet::FindRoomAtPoint(const vec3_t& p) const
{
    if (count <= 0)
        return -1;
    // With a single room no plane test is made, so a camera outside the default cube still reports
    // room 0.
    if (count == 1)
        return 0;
    for (int32_t i = 0; i < count; ++i)
        if (rooms[i].Contains(p))
            return i;
    // A point that lies in no room keeps the current room, or falls back to 0, instead of yielding
    // -1.
    return IsRoom(current_room) ? current_room : 0;
}

int32_t CZRoomSet::UpdateCameraRoom(const vec3_t& camera, const std::function<void(int32_t)>& setEnvironment)
{
    if (count <= 0)
        return -1;
    const int32_t room = FindRoomAtPoint(camera);
    const int32_t previous = current_room;
    // A set is built with room 0 current, so a camera that starts there
    // changes nothing: the sound keeps the environment it has.
    if (room == previous)
        return current_room;
    WriteLogParams(Ru("Перешли в комнату %d"), room);
    // The environment callback fires only when the sound environment differs. For example, moving
    // between two rooms that both have snd_env 3 logs the room change but leaves the sound alone.
    // An invalid previous room forces the call.
    if (!IsRoom(previous) || rooms[previous].sound_environment != rooms[room].sound_environment) {
        const int32_t env = rooms[room].sound_environment;
        WriteLogParams(Ru("Звуковое окружение: %d"), env);
        if (setEnvironment)
            setEnvironment(env);
    }
    current_room = room;
    return current_room;
}

void CZRoomSet::RegisterObject(CZGameObject* object, const char* roomList)
{
    if (!object)
        return;
    // The object is first removed from every room it was in and all its slots go to -1. Calling
    // again with a new list therefore moves the object rather than adding it a second time.
    for (int32_t& slot : object->room_ids) {
        if (slot != -1 && IsRoom(slot))
            rooms[slot].RemoveObject(object);
        slot = -1;
    }
    if (object->bone_count < 1 || !object->bones) {
        WriteLogParams("Object %s has no bones and is not registered in any room", object->name);
        return;
    }
    // Without a list, the object goes into room 0 only.
    if (!roomList) {
        object->room_ids[0] = 0;
    } else {
        // The list holds 1-based room numbers separated by commas; for example, "2,5" fills the
        // first two slots with indices 1 and 4.
        const char* p = roomList;
        int32_t slot = 0;
        bool more = true;
        while (more) {
            const char* end = std::strchr(p, ',');
            if (!end) {
                end = p + std::strlen(p);
                more = false;
            }
            if (slot >= kObjectRoomSlots) {
                WriteLogParams("Object %s: more than %d rooms listed, the rest are ignored", object->name,
                               kObjectRoomSlots);
                break;
            }
            // Each number is read from a bounded copy of its piece.
            char piece[32];
            // A piece longer than 31 characters is cut to 31 before it is converted.
            const size_t len = std::min<size_t>(size_t(end - p), sizeof piece - 1);
            std::memcpy(piece, p, len);
            piece[len] = '\0';
            const int32_t number = XmlTextToInt(piece);
            int32_t index = number - 1;
            // A number of 0 (index -1) leaves its slot empty without a log line; any other number
            // outside the set is logged and also left empty.
            if (index != -1 && !IsRoom(index)) {
                WriteLogParams("Object %s: room %d does not exist, skipped", object->name, number);
                index = -1;
            }
            object->room_ids[slot++] = index;
            // On the last piece `more` is false, so this position past the terminator is never
            // read.
            p = end + 1;
        }
    }
    // The second pass adds the object to each listed room. When a room's table refuses it, that
    // slot returns to -1, so RemoveObject is not later called for a room that never held the
    // object.
    for (int32_t& slot : object->room_ids) {
        if (slot == -1)
            continue;
        if (!IsRoom(slot)) {
            WriteLogParams("Object %s: room %d does not exist, skipped", object->name, slot + 1);
            slot = -1;
            continue;
        }
        if (!rooms[slot].AddObject(object))
            slot = -1;
    }
}

bool CZRoomSet::RemoveObject(int32_t room, CZGameObject* object)
{
    if (count <= 0)
        return false;
    if (!IsRoom(room)) {
        WriteLogParams("RemoveObject: room %d does not exist", room);
        return false;
    }
    return rooms[room].RemoveObject(object);
}

// ---------------------------------------------------------------------------
// Scene hooks

void ReadSceneRooms(CZXmlNode* sceneElement)
{
    if (!sceneElement)
        return;
    bool seen = false;
    for (CZXmlNode* c = sceneElement->GetFirstChild(); c; c = c->GetNextSibling())
        if (IsElement(c, "area_objects")) {
            seen = true;
            // A default room made for an earlier file of the same load (an
            // include without rooms) gives way to real rooms.
            if (g_Rooms.IsDefaultRoom()) {
                int32_t rooms = 0;
                for (CZXmlNode* r = c->GetFirstChild(); r; r = r->GetNextSibling())
                    rooms += IsElement(r, "room") ? 1 : 0;
                // Only an area_objects element that actually contains rooms clears the default
                // room; an empty one leaves it in place.
                if (rooms > 0)
                    g_Rooms.Clear();
            }
            g_Rooms.ReadXml(c);
        }
    // A scene element without area_objects leaves the room set and g_RoomsDefined as they were.
    if (!seen)
        return;
    // Rooms read from an earlier file of the load are kept when this element yields none. The
    // default room appears only while the set is still empty.
    if (g_Rooms.count == 0) {
        g_Rooms.MakeDefaultRoom();
        g_RoomsDefined = 0;
    } else {
        g_RoomsDefined = 1;
    }
}

namespace {

class RoomSetPort : public CZSceneRoomsPort {
public:
    // The room index is passed through unchanged to the global set, which logs and ignores an
    // index outside it.
    void RemoveObject(int room, CZGameObject* object) override { g_Rooms.RemoveObject(room, object); }
    void Clear() override { g_Rooms.Clear(); }
};

} // namespace

void InstallRoomScenePorts()
{
    // A function-local static keeps the port alive until program exit, so the pointer handed to
    // ScenePorts stays valid; a repeated call registers the same object again.
    static RoomSetPort port;
    ScenePorts().SetRooms(&port);
}
