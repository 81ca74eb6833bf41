#pragma once
// The object reader: one `object` element of a scene file's object list into
// a game object with its bones and animations, attributes, controller, parts
// and the saved state of its controller; the object goes into the scene list
// of its kind and is announced with EM_CREATE (pool objects excepted).
//
// Parts are made by the subsystems that own them: each registers a reader for
// its element tag. The reader makes the part with the object as its owner;
// the object reader attaches it and only then hands it the element.

#include <cstdint>
#include <functional>

class CZGameObject;
class CZLink;
class CZScene;
class CZXmlNode;

// Object list kinds of scene files.
enum ObjectListKind : int {
    OBJLIST_STATIC = 0,
    OBJLIST_DYNAMIC = 1,
    OBJLIST_INTERFACE = 2,
    OBJLIST_POOL = 5,
};

// The number of a `class` attribute's text (83 names; equal numbers mean
// different classes under different superclasses); 0 for any other text.
int32_t ObjectClassFromName(const char* name);
// "geometry" 1, "monster" 2, "weapons" 3, "ITEMS" 4; 0 for any other text.
int32_t SuperclassFromName(const char* name);

// A part element's reader. `make` builds the part with the object as owner
// (null: nothing is made); `read` gets the attached part, the element and the
// list kind, and reports whether the part is good. A model or interface level
// of detail (lod3, interface_lod) that reports failure is removed again;
// other parts stay whatever they report.
struct PartReader {
    std::function<CZLink*(CZGameObject* owner)> make;
    std::function<bool(CZLink* part, CZXmlNode* element, int listKind)> read;
};

// Registers the reader of a part tag: particle_emitter, sound_emitter,
// light_source, occluder, text_window, interface_plane, interface_lod,
// avi_plane, flare, fotorobot, lod3, grow_place, rt_box. A later
// registration replaces an earlier one; an empty reader removes it. False
// (and a log line) for any other tag. The occluder reader is built in.
bool RegisterPartReader(const char* tag, PartReader reader);

// Reads one object element. Returns the new object, or null when the node is
// not an `object` element or has no `position` child.
CZGameObject* ReadObject(CZScene& scene, CZXmlNode* node, int listKind);

// Element tags the reader does not know (or knows but has no reader for)
// are logged once each until this is called (every fresh load calls it).
void ResetObjectReaderReports();
