#pragma once
// The bone record of bone-owning objects: a local pose relative to a parent
// bone, a bounding box and radius, and the world matrix computed from them.

#include "core/maths.h"

#include <cstdint>
#include <string>

class CZXmlNode;

struct CZBone {
    int32_t bone_id = 0;
    vec3_t position;               // local translation
    quat_t rotation;               // local rotation
    vec3_t scale{1.0f, 1.0f, 1.0f};
    vec3_t center;                 // centre of the box, bone space
    vec3_t bbox;                   // half-size of the box
    vec3_t world_extents;          // the box's half-extents along the world axes
    float radius = 0.0f;           // bounding-sphere radius
    mat4_t matrix;                 // bone to world
    int32_t parent_bone = -1;      // index in the owner's array; -1 none

    // With flag 1: world = parent x local, local = scale x rotation with the
    // position as translation (a point is rotated, scaled, then moved); then
    // the world extents. Any other flag changes nothing.
    void UpdateMatrix(int flag, const mat4_t& parent);

    // The rotation as Euler angles in degrees, and from them.
    vec3_t GetRotationDegrees() const;
    void SetRotationDegrees(float x, float y, float z);
    void SetRotationDegrees(const vec3_t& v) { SetRotationDegrees(v.x, v.y, v.z); }

    // The `bone` element: attributes bone_id, parent_bone_id and radius when
    // present; children position, center, bbox, rotation (Euler degrees) and
    // scale. Other children are ignored.
    void ReadXml(CZXmlNode* node);
    // Appends the `bone` element (lines end with "\n\r").
    void WriteXml(std::string& out) const;
};

// Euler angles in radians of the rotation part of m; false near the poles
// (|m[2]| >= 0.998), where the pitch is fixed at -+90 degrees and z is 0.
bool MatrixToEuler(const mat4_t& m, vec3_t& angles);

// True when bone `b`'s box (position plus centre, half-sizes bbox) lies wholly
// outside the 1024 x 768 interface screen: the interface pass skips such an
// object, and the pointer cannot be over it.
inline bool InterfaceBoxOffScreen(const CZBone& b)
{
    const vec3_t p = b.position + b.center;
    return p.x + b.bbox.x < 0.0f || p.x - b.bbox.x > 1024.0f || p.y + b.bbox.y < 0.0f || p.y - b.bbox.y > 768.0f;
}
