#pragma once
// Occluder collision shapes: oriented boxes and cylinders, each hung on one
// of the owning object's bones, and optionally one collision mesh. They stand
// in for the object's geometry in ray and movement queries: an object with an
// occluder part (object_flags bit 0) is tested against its boxes instead of
// its bone-0 box. The part draws nothing and has no per-frame work.
//
// Scene-file form:
//   <occluder>
//     <box bone_id="0" occluder_id="-1"><center x y z/><bbox x y z/><rotation x y z/></box>
//     <cylinder radius="" bone_id="" occluder_id=""><point1 .../><point2 .../><rotation .../></cylinder>
//     <meat meatname="file.meat3"/>   (collision mesh, not written back)
//     <highmap .../>                  (counted only)
//   </occluder>

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CZGameObject;
class CZXmlNode;

struct OccluderBox {
    vec3_t bbox;     // half-size along the box's own axes
    vec3_t center;   // in the bone's frame
    quat_t rotation;
    mat4_t matrix;   // the rotation with center as translation
    int32_t bone_id = 0;
    int32_t occluder_id = -1;
    uint32_t matrix_valid = 0;
};

struct OccluderCylinder {
    vec3_t point1;
    vec3_t point2;
    vec3_t rotation; // as read
    mat4_t matrix;   // identity
    float radius = 0.0f;
    int32_t bone_id = 0;
    int32_t occluder_id = -1;
};

// A collision mesh: points (stride floats each) and 16-bit indices.
struct OccluderMesh {
    std::string name;
    int32_t point_count = 0;
    int32_t stride = 0;
    std::vector<float> vertices; // point_count * stride floats
    int32_t index_count = 0;
    std::vector<uint16_t> indices;
};

// Reads a mesh file for collision only (the models subsystem installs it);
// false when the file cannot be read. Without a loader the mesh stays empty.
using OccluderMeshLoader = std::function<bool(OccluderMesh& mesh, const char* fileName)>;
void SetOccluderMeshLoader(OccluderMeshLoader loader);

class CZOccluder : public CZLink {
public:
    // With the owning object as parent (the object reader attaches it next).
    explicit CZOccluder(CZLink* owner);
    CZOccluder();
    ~CZOccluder() override;

    int32_t GetObjectClass() const override { return OBJ_OCCLUDER; }
    // "<occluder>" with every box and cylinder; lines end with "\n\r". The
    // mesh and highmap elements are not written.
    std::string WriteXml() const override;
    // Copies of both arrays and of the mesh; highmap_count is not copied.
    CZLink* Clone() const override;

    // Reads the `occluder` element. Boxes and cylinders whose bone_id names
    // no bone of the owner are dropped with a log line.
    void ReadXml(CZXmlNode* node);

    OccluderBox* boxes = nullptr;         // owned
    OccluderCylinder* cylinders = nullptr; // owned
    OccluderMesh* mesh = nullptr;         // owned
    int32_t highmap_count = 0;
    int32_t box_count = 0;
    int32_t cylinder_count = 0;

private:
    void FreeShapes();
    bool BoneAccepted(int32_t bone, const char* kind) const;

public:
    // A box skipped by a query because its bone has a zero scale has been
    // reported once.
    mutable bool m_scaleWarned = false;
};

// The object reader's step for an `occluder` child: makes the part with the
// object as owner, attaches it, reads it and sets bit 0 of the object's flags.
CZOccluder* ReadOccluderPart(CZGameObject* object, CZXmlNode* node);

// The segment S-E against every occluder box of the object (each in its own
// frame): true when a box is entered nearer than *distance, with *distance,
// *point (world) and *occluderId of the nearest such box.
bool OccluderBoxesRayTest(CZGameObject* object, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                          int32_t* occluderId);

// Moves the point S out of the object's occluder boxes (each box an obstacle
// in its own x-y plane with a margin of 40); E plays no part. True when it was
// moved; *point is where it ends, *distance how far it moved, *occluderId the
// last box that pushed it. A part whose boxes keep pushing the point into
// each other is repeated at most kMaxOccluderPushRepeats times.
bool PushPointOutOfOccluders(CZGameObject* object, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                             int32_t* occluderId);
constexpr int32_t kMaxOccluderPushRepeats = 16;
