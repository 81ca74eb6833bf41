/*
 * Builds the scene-file text of a game object in the grammar the object reader reads. Attribute
 * and IntAttribute append name="value" pairs, each ending with a blank. GeometryClassName and
 * MonsterClassName turn a class number back into the class text for its superclass.
 * CZGameObject::WriteXml writes the attributes, the controller's stored state as a `variables`
 * element and then the position element. WriteObjectElement wraps that with the name, the parts
 * whose parent is the object, and the closing tag.
 */
#include "duravo/object_writer.h"

#include "core/serial_stream.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"

#include <cstdio>

namespace {

void Attribute(std::string& out, const char* name, const char* value)
{
    out += name;
    out += "=\"";
    out += value;
    out += "\" ";
}

// Formats in decimal into 32 bytes, enough for any long long with its sign and terminator.
void IntAttribute(std::string& out, const char* name, long long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", value);
    Attribute(out, name, buf);
}

} // namespace

const char* GeometryClassName(int32_t classId)
{
    switch (classId) {
    case 1:
        return "undestructible";
    case 2:
        return "destructible";
    case 3:
        return "empty";
    case 4:
        return "occluder";
    case 5:
        return "notcollision";
    case 6:
        return "floor";
    case 7:
        return "ladder";
    case 8:
        return "door";
    case 9:
        return "door_auto";
    case 200:
        return "kill_player";
    default:
        return nullptr;
    }
}

const char* MonsterClassName(int32_t classId)
{
    static const char* const kNames[27] = {
        "player",   "bomj",     "chicken",  "cyborg", "dragon",   "flameman", "flyskate", "glowworm", "grandmom",
        "jumper",   "mantis",   "mosquito", "neddy",  "octopus",  "police",   "robot",    "robogun",  "robotes",
        "screamer", "spider",   "supamole", "suparat", "swat",    "tentacle", "boids",    "alien",    "zombie",
    };
    // 1 gives "player" (index 0) and 27 gives "zombie"; 0, negatives and anything above 27 give
    // null.
    return classId >= 1 && classId <= 27 ? kNames[classId - 1] : nullptr;
}

std::string CZGameObject::WriteXml() const
{
    std::string out;
    if (controller)
        Attribute(out, "scriptname", controller->name);
    if (selectable)
        Attribute(out, "selectable", "1");
    // The name is written only when group indexes a name of the current scene; -1 or an
    // out-of-range group leaves the attribute out.
    if (group != -1 && g_Scene && group >= 0 && group < g_Scene->group_count)
        Attribute(out, "group", g_Scene->group_names[group]);
    IntAttribute(out, "UID", int32_t(object_id));
    if (superclass_id != 0) {
        // Every value the reader cannot name is written empty, and every
        // attribute ends with a blank, so that the next one reads back.
        switch (superclass_id) {
        case 1:
            Attribute(out, "superclass", "geometry");
            if (class_id != 0) {
                const char* n = GeometryClassName(class_id);
                Attribute(out, "class", n ? n : "");
            }
            break;
        case 2:
            Attribute(out, "superclass", "monster");
            if (class_id != 0) {
                const char* n = MonsterClassName(class_id);
                Attribute(out, "class", n ? n : "");
            }
            break;
        case 3:
            Attribute(out, "superclass", "weapons");
            break;
        case 4:
            Attribute(out, "superclass", "ITEMS");
            break;
        default:
            Attribute(out, "superclass", "");
            break;
        }
    }
    // The rooms in use, in slot order. An object in no room says so with an
    // empty value: without the attribute the reader would put it in room 1.
    std::string rooms;
    char buf[16];
    for (int32_t room : room_ids) {
        if (room == -1)
            continue;
        // Rooms are held from 0 and written from 1: room_ids {0, -1, 4} gives "1,5".
        std::snprintf(buf, sizeof buf, rooms.empty() ? "%i" : ",%i", room + 1);
        rooms += buf;
    }
    Attribute(out, "room", rooms.c_str());
    out += ">\n\r";
    if (controller) {
        SerialStream stream; // store direction
        // Setting the global flag to 1 selects the store direction, so Serialize writes the
        // controller's state into the stream.
        g_SerialStoring = 1;
        controller->Serialize(&stream);
        // A controller that stored nothing gets no `variables` element.
        if (stream.size > 0) {
            out += "<variables >";
            out += stream.ToCData();
            out += "</variables>";
        }
    }
    out += CZPosition::WriteXml();
    return out;
}

std::string WriteObjectElement(const CZGameObject& object)
{
    std::string out = "<object name=\"";
    out += object.name;
    out += "\" ";
    out += object.WriteXml();
    // Walks the whole chain after the object but writes only links whose parent is this object, so
    // parts hung on other links are skipped.
    for (const CZLink* l = object.next; l; l = l->next)
        if (l->parent == &object)
            out += l->WriteXml();
    out += "</object>\n\r";
    return out;
}
