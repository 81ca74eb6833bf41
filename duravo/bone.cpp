/*
 * Computes a bone's world matrix and world-axis extents from its local pose, converts its
 * quaternion rotation to and from Euler angles, and reads and writes the bone as XML. UpdateMatrix
 * has to be called again after position, rotation or scale change, with the parent's matrix
 * already current, before matrix and world_extents reflect them. WriteXml stores the rotation as
 * Euler degrees through GetRotationDegrees, and ReadXml turns them back into the quaternion with
 * SetRotationDegrees.
 */
#include "duravo/bone.h"

#include "core/xml.h"
#include "core/xml_vector.h"

#include <cstdio>

void CZBone::UpdateMatrix(int flag, const mat4_t& parent)
{
    if (flag != 1)
        return;
    mat4_t local;
    rotation.QuatToMatrix(local);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Element c*4+r is row r of column c, so this scales row r of every rotation column by s[r];
    // for example, scale (2,1,1) doubles the x row of all three columns.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            local.m[c * 4 + r] *= s[r];
    local.m[12] = position.x;
    local.m[13] = position.y;
    local.m[14] = position.z;
    parent.Mat4Multiply(matrix, local);

    const float* m = matrix.m;
    // Each world half-extent is the sum of the absolute matrix entries on that row times the box
    // half-sizes, which gives the axis-aligned box enclosing the rotated box. For a 45 degree turn
    // about z with bbox (1,1,0), x is 0.707+0.707, about 1.414; the bone's center does not enter.
    world_extents.x = FloatAbs(m[0] * bbox.x) + FloatAbs(m[4] * bbox.y) + FloatAbs(m[8] * bbox.z);
    world_extents.y = FloatAbs(m[1] * bbox.x) + FloatAbs(m[5] * bbox.y) + FloatAbs(m[9] * bbox.z);
    world_extents.z = FloatAbs(m[2] * bbox.x) + FloatAbs(m[6] * bbox.y) + FloatAbs(m[10] * bbox.z);
}

bool MatrixToEuler(const mat4_t& mat, vec3_t& angles)
{
    const float* m = mat.m;
    const float halfPi = 1.5707963267948966f;
    // Near |m[2]| = 1 the pitch reaches 90 degrees and yaw and roll cannot be separated, so the
    // whole turn goes into x and z is set to 0; for example, m[2] = 1 gives y = -halfPi.
    if (m[2] >= 0.998f) {
        angles.x = -Atan2F(m[4], m[5]);
        angles.y = -halfPi;
        angles.z = 0.0f;
        return false;
    }
    if (m[2] <= -0.998f) {
        angles.x = Atan2F(m[4], m[5]);
        angles.y = halfPi;
        angles.z = 0.0f;
        return false;
    }
    angles.x = Atan2F(m[6], m[10]);
    angles.y = -AsinF(m[2]);
    angles.z = Atan2F(m[1], m[0]);
    return true;
}

vec3_t CZBone::GetRotationDegrees() const
{
    mat4_t r;
    rotation.QuatToMatrix(r);
    vec3_t a;
    // The pole flag is dropped, so near the poles the degrees come back with z at 0.
    MatrixToEuler(r, a);
    // 57.295776 is 180/pi, which turns each angle from radians into degrees.
    return vec3_t(a.x * 57.295776f, a.y * 57.295776f, a.z * 57.295776f);
}

void CZBone::SetRotationDegrees(float x, float y, float z) { rotation.QuatSetEulerDeg(x, y, z); }

void CZBone::ReadXml(CZXmlNode* node)
{
    if (!node)
        return;
    CZXmlNodeArray* attrs = node->GetAttributes();
    GetXmlAttrInt(attrs, "bone_id", &bone_id);
    GetXmlAttrInt(attrs, "parent_bone_id", &parent_bone);
    GetXmlAttrFloat(attrs, "radius", &radius);
    // The attribute array is freed only after all three reads; any field whose attribute is absent
    // keeps its previous value.
    CZXmlNodeArray::Free(attrs);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "position")
            position = ReadXmlVec3(c);
        else if (name == "center")
            center = ReadXmlVec3(c);
        else if (name == "bbox")
            bbox = ReadXmlVec3(c);
        else if (name == "rotation")
            SetRotationDegrees(ReadXmlVec3(c));
        else if (name == "scale")
            scale = ReadXmlVec3(c);
    }
}

void CZBone::WriteXml(std::string& out) const
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "<bone bone_id=\"%i\" parent_bone_id=\"%i\" radius=\"%.4f\" >\n\r", bone_id,
                  parent_bone, double(radius));
    out += buf;
    out += WriteXmlVector("position", position);
    out += WriteXmlVector("center", center);
    out += WriteXmlVector("bbox", bbox);
    out += WriteXmlVector("rotation", GetRotationDegrees());
    out += WriteXmlVector("scale", scale);
    out += "</bone>\n\r";
}
