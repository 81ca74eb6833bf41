/*
 * Builds a game object from an object element and files it in the scene list chosen by listKind.
 * It reads the position, then the attributes, creates the controller, reads the variables and part
 * children, and restores the saved state last. Class and superclass names become numbers through
 * fixed tables. Part tags map to PartReader pairs: make creates a child link, read fills it; by
 * default only occluder has one, and RegisterPartReader supplies the rest. Unknown tags, unread
 * tags and a scene without rooms are logged once, until ResetObjectReaderReports clears that
 * memory.
 */
#include "duravo/object_reader.h"

#include "core/log.h"
#include "core/serial_stream.h"
#include "core/xml.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

struct ClassName {
    const char* name;
    int32_t number;
};

// The search is linear and case-sensitive; the first match wins. Several names share a number.
const ClassName kClassNames[] = {
    {"exit_area", 101},      {"undestructible", 1}, {"destructible", 2},     {"notcollision", 5},
    {"occluder", 4},         {"empty", 3},          {"floor", 6},            {"ladder", 7},
    {"door", 8},             {"kill_player", 200},  {"player", 1},           {"bomj", 2},
    {"chicken", 3},          {"cyborg", 4},         {"dragon", 5},           {"flameman", 6},
    {"flyskate", 7},         {"glowworm", 8},       {"grandmom", 9},         {"jumper", 10},
    {"mantis", 11},          {"mosquito", 12},      {"neddy", 13},           {"octopus", 14},
    {"police", 15},          {"police2", 15},       {"robot", 16},           {"robogun", 17},
    {"robotes", 18},         {"screamer", 19},      {"spider", 20},          {"supamole", 21},
    {"suparat", 22},         {"swat", 23},          {"tentacle", 24},        {"boids", 25},
    {"alien", 26},           {"zombie", 27},        {"grenade", 30},         {"rocket", 31},
    {"spit", 32},            {"laser", 33},         {"explosion", 34},       {"fire", 35},
    {"steam", 36},           {"knife", 65},         {"axe", 69},             {"katana", 70},
    {"makarov", 50},         {"ak", 52},            {"thunderstorm", 53},    {"igla", 56},
    {"molotov_coctail", 60}, {"grenade_f1", 61},    {"minigun", 54},         {"brick", 62},
    {"miniatur", 58},        {"horn", 72},          {"circular_saw", 73},    {"magic_wand", 74},
    {"makarov_bullets", 41}, {"ak_bullets", 42},    {"minigun_bullets", 44}, {"health", 40},
    {"titbit", 75},          {"groza_ammo", 43},    {"mini_ammo", 48},       {"rocket_ammo", 46},
    {"key", 49},             {"bratok", 100},       {"01Shaman", 204},       {"02Shaman", 205},
    {"03Youngman", 206},     {"04Youngman", 207},   {"05Warrior", 208},      {"06Warrior", 209},
    {"07WomenYoung", 210},   {"08WomenAdult", 211}, {"01Mamont", 220},       {"02Deer", 221},
    {"03Bear", 222},         {"04Wolf", 223},       {"05Leopard", 224},
};
// This fails the build if an entry is added or dropped without updating the count.
static_assert(sizeof kClassNames / sizeof kClassNames[0] == 83, "the class table has 83 names");

struct PartTag {
    const char* tag;
    PartReader reader;
};

PartReader OccluderReader()
{
    PartReader r;
    r.make = [](CZGameObject* owner) -> CZLink* { return new CZOccluder(owner); };
    r.read = [](CZLink* part, CZXmlNode* element, int) {
        static_cast<CZOccluder*>(part)->ReadXml(element);
        return true;
    };
    return r;
}

std::vector<PartTag>& PartTags()
{
    // As a function-local static, the table exists before any RegisterPartReader call, whatever
    // the order of static initialisation. Entries with an empty reader are known tags that are
    // skipped with a log.
    static std::vector<PartTag> tags = {
        {"particle_emitter", {}}, {"sound_emitter", {}}, {"light_source", {}}, {"occluder", OccluderReader()},
        {"text_window", {}},      {"interface_plane", {}}, {"interface_lod", {}}, {"avi_plane", {}},
        {"flare", {}},            {"fotorobot", {}},      {"lod3", {}},         {"grow_place", {}},
        {"rt_box", {}},
    };
    return tags;
}

std::set<std::string>& ReportedTags()
{
    static std::set<std::string> reported;
    return reported;
}

bool g_reportedNoRooms = false;

void ReportTagOnce(const char* text, const std::string& tag)
{
    // insert's second is true only the first time a tag is seen, so each tag logs once.
    if (ReportedTags().insert(tag).second)
        WriteLogParams(text, tag.c_str());
}

// The children an object element may have besides its parts.
bool IsObjectElementTag(const CZXmlString& tag) { return tag == "position" || tag == "variables"; }

} // namespace

int32_t ObjectClassFromName(const char* name)
{
    if (!name)
        return 0;
    for (const ClassName& c : kClassNames)
        if (std::strcmp(c.name, name) == 0)
            return c.number;
    return 0;
}

int32_t SuperclassFromName(const char* name)
{
    if (!name)
        return 0;
    // The names map to 1..4 by position, case-sensitive, so "items" gives 0.
    static const char* const kNames[] = {"geometry", "monster", "weapons", "ITEMS"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return i + 1;
    return 0;
}

bool RegisterPartReader(const char* tag, PartReader reader)
{
    // This only replaces readers of tags already in the table. An unknown tag is logged and
    // refused, so no new tags can be added.
    if (tag)
        for (PartTag& t : PartTags())
            if (std::strcmp(t.tag, tag) == 0) {
                t.reader = std::move(reader);
                return true;
            }
    WriteLogParams("Unknown part element %s", tag ? tag : "(null)");
    return false;
}

void ResetObjectReaderReports()
{
    ReportedTags().clear();
    g_reportedNoRooms = false;
}

CZGameObject* ReadObject(CZScene& scene, CZXmlNode* node, int listKind)
{
    // Anything but an object element with a position child returns null before anything is
    // allocated.
    if (!node || node->GetKind() != CZXmlNode::ELEMENT || !(node->GetName() == "object"))
        return nullptr;
    CZXmlNode* position = nullptr;
    for (CZXmlNode* c = node->GetFirstChild(); c && !position; c = c->GetNextSibling())
        if (c->GetKind() == CZXmlNode::ELEMENT && c->GetName() == "position")
            position = c;
    if (!position)
        return nullptr;

    SerialStream variables;
    auto* obj = new CZGameObject;
    // These start at 0, so an absent or unknown attribute leaves 0.
    obj->class_id = 0;
    obj->superclass_id = 0;
    obj->ReadXml(position);

    // Attributes, in the order of the grammar.
    std::string name;
    std::string script;
    CZXmlNodeArray* attrs = node->GetAttributes();
    // Without attributes, the name, controller script, flags and room registration are all
    // skipped.
    if (CZXmlNodeArray::GetCount(attrs) > 0) {
        // Names are cut to the 31 characters an object name holds. Set now,
        // so that the room registration below can name the object.
        GetXmlAttrString(attrs, "name", name);
        obj->SetName(name.c_str());
        int uid = 0;
        if (GetXmlAttrInt(attrs, "UID", &uid))
            obj->object_id = uint32_t(uid);
        std::string text;
        if (GetXmlAttrString(attrs, "superclass", text))
            obj->superclass_id = SuperclassFromName(text.c_str());
        if (GetXmlAttrString(attrs, "class", text))
            obj->class_id = ObjectClassFromName(text.c_str());
        GetXmlAttrString(attrs, "scriptname", script);
        if (GetXmlAttrString(attrs, "selectable", text))
            obj->selectable = text == "1" ? 1 : 0;
        if (GetXmlAttrString(attrs, "group", text))
            obj->group = scene.GroupIndex(text.c_str());
        if (listKind == OBJLIST_STATIC) {
            std::string rooms;
            const bool listed = GetXmlAttrString(attrs, "room", rooms);
            if (g_Rooms.count > 0) {
                // An object without a room attribute is still registered, with null rooms.
                g_Rooms.RegisterObject(obj, listed ? rooms.c_str() : nullptr);
            } else if (!g_reportedNoRooms) {
                // No rooms were read: the object stands in none.
                g_reportedNoRooms = true;
                WriteLog("The scene has no rooms: static objects are registered in none");
            }
        }
    }
    // Free is called even when there were no attributes.
    CZXmlNodeArray::Free(attrs);

    if (std::strcmp(obj->name, "cursor") == 0)
        scene.SetCursorObject(obj);

    // A script that cannot be loaded leaves the object without a controller.
    CreateController(obj, script.c_str(), node);

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        const CZXmlString tag = c->GetName();
        if (tag == "variables") {
            for (CZXmlNode* d = c->GetFirstChild(); d; d = d->GetNextSibling()) {
                if (d->GetKind() != CZXmlNode::CDATA)
                    continue;
                // Each CDATA child is decoded into the same stream in turn, with g_SerialStoring
                // set to 0 first.
                g_SerialStoring = 0;
                variables.FromHex(d->GetValue().view());
            }
            continue;
        }
        if (IsObjectElementTag(tag))
            continue;
        PartTag* part = nullptr;
        for (PartTag& t : PartTags())
            if (tag == t.tag) {
                part = &t;
                break;
            }
        if (!part) {
            ReportTagOnce("Object element %s is not known, skipped", std::string(tag.view()));
            continue;
        }
        if (!part->reader.make) {
            ReportTagOnce("Object element %s is not read by this build, skipped", std::string(tag.view()));
            continue;
        }
        // A null link skips the element. The link is attached before read runs, so the reader sees
        // it in place.
        CZLink* link = part->reader.make(obj);
        if (!link)
            continue;
        obj->Attach(link);
        const bool ok = part->reader.read ? part->reader.read(link, c, listKind) : true;
        const bool lod = tag == "lod3" || tag == "interface_lod";
        // Only lod3 and interface_lod parts are deleted when read fails; other parts stay
        // attached.
        if (!ok && lod) {
            link->LinkDelete();
            continue;
        }
        if (link->GetObjectClass() == OBJ_OCCLUDER)
            obj->object_flags |= OBJFLAG_OCCLUDER;
    }

    // Static objects and any unknown listKind go to static_objects.
    switch (listKind) {
    case OBJLIST_DYNAMIC:
        scene.dynamic_objects.Append(obj);
        break;
    case OBJLIST_POOL:
        scene.AddPoolObject(obj);
        break;
    case OBJLIST_INTERFACE:
        scene.interface_objects.InsertSorted(obj);
        break;
    default:
        scene.static_objects.Append(obj);
        break;
    }

    // Pool objects get no EM_CREATE here.
    if (listKind != OBJLIST_POOL)
        scene.PostMessage(obj->Handle(), EM_CREATE);

    // The saved state, restored before the posted EM_CREATE is delivered.
    if (obj->controller && variables.size > 0) {
        g_SerialStoring = 0;
        // FromHex has filled the stream, so the read position goes back to its start. Nothing is
        // restored without a controller or without data.
        variables.readpos = 0;
        obj->controller->Serialize(&variables);
    }
    return obj;
}
