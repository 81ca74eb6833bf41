#pragma once
// The sample skeletons, shared by the mesh writer (meshes, inverse bind
// matrices, bone blocks of the scene file) and the key-sequence writer
// (channel i animates bone i).
#include <cmath>
#include <vector>

namespace meshgen {

inline constexpr float kPi = 3.14159265f;

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline V3 Unit(V3 a)
{
    const float l = Len(a);
    return l > 0 ? a * (1.0f / l) : V3{0, 0, 1};
}

// ---- skeletons -------------------------------------------------------------------

struct BoneDef {
    const char* name;
    int parent;  // below the bone's own index; -1 for the root
    V3 offset;   // from the parent's joint, rest pose (no rotation)
    float radius; // thickness of the limb that starts at this joint
};

struct Skeleton {
    const char* name;
    std::vector<BoneDef> bones;
    // Joint positions in the object's space (sum of the offsets).
    std::vector<V3> Joints() const
    {
        std::vector<V3> j(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            j[i] = (bones[i].parent >= 0 ? j[size_t(bones[i].parent)] : V3{}) + bones[i].offset;
        return j;
    }
};

// The sample skeletons. Later key sequences and walking or ragdoll elements
// for these creatures name the bones by these indices.
inline const std::vector<Skeleton>& Skeletons()
{
    static const std::vector<Skeleton> s = {
        {"human",
         {
             {"root", -1, {0, 0, 0}, 0},
             {"pelvis", 0, {0, 0, 95}, 15},
             {"spine", 1, {0, 0, 18}, 14},
             {"chest", 2, {0, 0, 22}, 16},
             {"head", 3, {0, 0, 20}, 11},
             {"l_upperarm", 3, {21, 0, 16}, 5.5f},
             {"l_forearm", 5, {0, 0, -29}, 4.5f},
             {"l_hand", 6, {0, 0, -25}, 4},
             {"r_upperarm", 3, {-21, 0, 16}, 5.5f},
             {"r_forearm", 8, {0, 0, -29}, 4.5f},
             {"r_hand", 9, {0, 0, -25}, 4},
             {"l_thigh", 1, {10, 0, -4}, 8},
             {"l_shin", 11, {0, 0, -44}, 6},
             {"l_foot", 12, {0, 0, -43}, 4.5f},
             {"r_thigh", 1, {-10, 0, -4}, 8},
             {"r_shin", 14, {0, 0, -44}, 6},
             {"r_foot", 15, {0, 0, -43}, 4.5f},
         }},
        {"animal",
         {
             {"root", -1, {0, 0, 0}, 0},
             {"pelvis", 0, {0, 40, 78}, 17},
             {"spine", 1, {0, -35, 3}, 19},
             {"chest", 2, {0, -35, 0}, 20},
             {"neck", 3, {0, -18, 14}, 10},
             {"head", 4, {0, -14, 16}, 10},
             {"tail", 1, {0, 14, 4}, 4},
             {"tail_tip", 6, {0, 22, -10}, 3},
             {"fl_upper", 3, {11, -4, -10}, 7},
             {"fl_lower", 8, {0, 0, -34}, 5},
             {"fl_foot", 9, {0, 0, -32}, 4},
             {"fr_upper", 3, {-11, -4, -10}, 7},
             {"fr_lower", 11, {0, 0, -34}, 5},
             {"fr_foot", 12, {0, 0, -32}, 4},
             {"bl_upper", 1, {11, 4, -8}, 8},
             {"bl_lower", 14, {0, 0, -36}, 5},
             {"bl_foot", 15, {0, 0, -32}, 4},
             {"br_upper", 1, {-11, 4, -8}, 8},
             {"br_lower", 17, {0, 0, -36}, 5},
             {"br_foot", 18, {0, 0, -32}, 4},
         }},
    };
    return s;
}

} // namespace meshgen
