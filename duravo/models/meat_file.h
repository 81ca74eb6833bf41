#pragma once
// Writing ".meat3" files: the byte layout of duravo/models/meat.h from plain
// arrays. Header-only and free of engine code, so that the sample generator
// (tools/meshgen) and the tests write the same bytes the loader reads.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct MeatFileMaterial {
    std::string name;     // at most 31 characters are kept
    uint32_t index_count = 0;
};

struct MeatFileData {
    uint32_t attrib3 = 1; // three-float attributes per point (the first is the normal)
    uint32_t attrib2 = 1; // texture-coordinate pairs per point
    std::vector<MeatFileMaterial> materials;
    std::vector<float> points;       // point count x Stride()
    std::vector<uint16_t> indices;
    uint32_t bone_count = 0;         // 0: no skin records, no matrices
    std::vector<float> skin;         // point count x 8 (bone indices x4, weights x4)
    std::vector<float> inverse_binds; // bone count x 16

    uint32_t Stride() const { return 3 + 3 * attrib3 + 2 * attrib2; }
    uint32_t PointCount() const { return uint32_t(points.size() / Stride()); }
};

namespace meatfile {

inline void Put(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) { Put(out, &v, 4); }

} // namespace meatfile

// Version 48: the mesh file.
inline std::vector<uint8_t> EncodeMeatFile(const MeatFileData& d)
{
    using namespace meatfile;
    std::vector<uint8_t> out;
    Put(out, "MEAT", 4);
    PutU32(out, 48);
    PutU32(out, d.bone_count);
    PutU32(out, uint32_t(d.materials.size()));
    PutU32(out, d.PointCount());
    PutU32(out, d.attrib3);
    PutU32(out, d.attrib2);
    PutU32(out, uint32_t(d.indices.size()));
    for (const MeatFileMaterial& m : d.materials) {
        char name[32] = {};
        std::strncpy(name, m.name.c_str(), 31);
        Put(out, name, 32);
        PutU32(out, m.index_count);
    }
    Put(out, d.points.data(), d.points.size() * 4);
    Put(out, d.indices.data(), d.indices.size() * 2);
    if (d.bone_count > 0) {
        Put(out, d.skin.data(), d.skin.size() * 4);
        Put(out, d.inverse_binds.data(), d.inverse_binds.size() * 4);
    }
    return out;
}

// Version 49: the collision file (positions only).
inline std::vector<uint8_t> EncodeMeatCollision(const std::vector<float>& positions,
                                                const std::vector<uint16_t>& indices)
{
    using namespace meatfile;
    std::vector<uint8_t> out;
    Put(out, "MEAT", 4);
    PutU32(out, 49);
    PutU32(out, uint32_t(positions.size() / 3));
    PutU32(out, uint32_t(indices.size()));
    Put(out, positions.data(), positions.size() * 4);
    Put(out, indices.data(), indices.size() * 2);
    return out;
}
