// The object table of a room and its linear octree: entry boxes, cell codes,
// the sort by code and the runs.

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/room_set.h"

#include <algorithm>
#include <cmath>

uint32_t CellCodeMask(uint32_t code)
{
    uint32_t mask = 0;
    for (int level = 0; level < kCellCodeLevels; ++level) {
        const int shift = 28 - 4 * level;
        if ((code >> shift) & 0x8u)
            mask |= 0xFu << shift;
    }
    return mask;
}

namespace {

// Number of used levels of a code (they form a prefix).
int UsedLevels(uint32_t code)
{
    int d = 0;
    while (d < kCellCodeLevels && ((code >> (28 - 4 * d)) & 0x8u))
        ++d;
    return d;
}

// Number of leading nibbles two codes share.
int CommonLevels(uint32_t a, uint32_t b)
{
    const uint32_t x = a ^ b;
    if (x == 0)
        return kCellCodeLevels;
    return __builtin_clz(x) / 4;
}

} // namespace

bool CZRoom::AddObject(CZGameObject* object)
{
    if (!object)
        return false;
    if (object->bone_count < 1 || !object->bones) {
        WriteLogParams("Room: object %s has no bones and is not added", object->name);
        return false;
    }
    if (object_count >= kRoomObjectCapacity) {
        WriteLogParams("Room: table full (%d objects), object %s is not added", kRoomObjectCapacity, object->name);
        return false;
    }
    m_levelEnds.clear();
    RoomObjectEntry& e = objects[object_count++];
    e = RoomObjectEntry();
    e.object = object;
    return true;
}

int32_t CZRoom::FindObject(const CZGameObject* object) const
{
    for (int32_t i = 0; i < object_count; ++i)
        if (objects[i].object == object)
            return i;
    return -1;
}

bool CZRoom::RemoveObject(CZGameObject* object)
{
    const int32_t i = FindObject(object);
    if (i < 0)
        return false;
    std::move(objects + i + 1, objects + object_count, objects + i);
    --object_count;
    m_levelEnds.clear();
    ComputeRuns();
    return true;
}

void CZRoom::ComputeRuns()
{
    m_levelEnds.clear();
    // An entry's run is itself plus the following entries that share its d
    // used levels. Runs are found from the end in one pass: for every depth t
    // the last index of the run that starts here is kept, and it moves to
    // this entry whenever this entry and the next share fewer than t levels
    // (sharing is transitive along the table, so the adjacent pairs decide).
    const int32_t n = object_count;
    if (n <= 0)
        return;
    int32_t last[kCellCodeLevels + 1];
    for (int32_t& l : last)
        l = n - 1;
    for (int32_t i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            const int shared = CommonLevels(objects[i].cell_code, objects[i + 1].cell_code);
            for (int t = shared + 1; t <= kCellCodeLevels; ++t)
                last[t] = i;
        }
        const int d = UsedLevels(objects[i].cell_code);
        objects[i].run_length = uint32_t(last[d] - i + 1);
    }
}

void CZRoom::ComputeCellCode(int32_t depth, const vec3_t& boxCenter, const vec3_t& boxHalf, const vec3_t& cellCenter,
                             const vec3_t& cellHalf, uint32_t& code)
{
    // The descent one level at a time: at each level the cell is recorded,
    // then the first child in octant order that holds the box is entered.
    // Per axis the box fits the lower half [c - h, c], the upper half
    // [c, c + h], both (a flat box on the centre) or neither.
    static const int kUpper[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const float bLo[3] = {boxCenter.x - boxHalf.x, boxCenter.y - boxHalf.y, boxCenter.z - boxHalf.z};
    const float bHi[3] = {boxCenter.x + boxHalf.x, boxCenter.y + boxHalf.y, boxCenter.z + boxHalf.z};
    float c[3] = {cellCenter.x, cellCenter.y, cellCenter.z};
    float h[3] = {cellHalf.x, cellHalf.y, cellHalf.z};
    for (int32_t d = depth; d < kCellCodeLevels; ++d) {
        cell_center = vec3_t(c[0], c[1], c[2]);
        cell_half = vec3_t(h[0], h[1], h[2]);
        bool fits[3][2];
        for (int a = 0; a < 3; ++a) {
            fits[a][0] = !(bLo[a] < c[a] - h[a]) && !(bHi[a] > c[a]);
            fits[a][1] = !(bLo[a] < c[a]) && !(bHi[a] > c[a] + h[a]);
        }
        int oct = 0;
        while (oct < 8 && !(fits[0][kUpper[oct][0]] && fits[1][kUpper[oct][1]] && fits[2][kUpper[oct][2]]))
            ++oct;
        if (oct == 8)
            return;
        code |= uint32_t(8 + oct) << (28 - 4 * d);
        for (int a = 0; a < 3; ++a) {
            const float quarter = h[a] * 0.5f;
            c[a] = kUpper[oct][a] ? c[a] + quarter : c[a] - quarter;
            h[a] = h[a] * 0.5f;
        }
    }
}

void CZRoom::BuildObjectIndex()
{
    float lo[3] = {10000000.0f, 10000000.0f, 10000000.0f};
    float hi[3] = {-10000000.0f, -10000000.0f, -10000000.0f};
    for (int32_t i = 0; i < object_count; ++i) {
        RoomObjectEntry& e = objects[i];
        const CZGameObject* obj = e.object;
        vec3_t half, pos, scale(1.0f, 1.0f, 1.0f), offset;
        quat_t rot;
        if (obj && obj->bone_count > 0 && obj->bones) {
            const CZBone& b = obj->bones[0];
            half = b.bbox;
            pos = b.position;
            scale = b.scale;
            rot = b.rotation;
            offset = b.center;
        }
        // M = scale x rotation, with the position as translation.
        mat4_t m;
        rot.QuatToMatrix(m);
        const float s[3] = {scale.x, scale.y, scale.z};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                m.m[col * 4 + row] *= s[row];
        const float* M = m.m;
        e.box_half = vec3_t(std::fabs(M[0] * half.x) + std::fabs(M[4] * half.y) + std::fabs(M[8] * half.z),
                            std::fabs(M[1] * half.x) + std::fabs(M[5] * half.y) + std::fabs(M[9] * half.z),
                            std::fabs(M[2] * half.x) + std::fabs(M[6] * half.y) + std::fabs(M[10] * half.z));
        e.box_center = vec3_t(M[0] * offset.x + M[4] * offset.y + M[8] * offset.z + pos.x,
                              M[1] * offset.x + M[5] * offset.y + M[9] * offset.z + pos.y,
                              M[2] * offset.x + M[6] * offset.y + M[10] * offset.z + pos.z);
        const float c[3] = {e.box_center.x, e.box_center.y, e.box_center.z};
        const float h[3] = {e.box_half.x, e.box_half.y, e.box_half.z};
        for (int a = 0; a < 3; ++a) {
            if (c[a] - h[a] < lo[a])
                lo[a] = c[a] - h[a];
            if (c[a] + h[a] > hi[a])
                hi[a] = c[a] + h[a];
        }
    }
    box_half = vec3_t((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f);
    box_center = vec3_t(hi[0] - box_half.x, hi[1] - box_half.y, hi[2] - box_half.z);

    for (int32_t i = 0; i < object_count; ++i) {
        RoomObjectEntry& e = objects[i];
        start_depth = 0;
        e.cell_code = 0;
        ComputeCellCode(0, e.box_center, e.box_half, box_center, box_half, e.cell_code);
        e.cell_center = cell_center;
        e.cell_half = cell_half;
    }
    if (object_count > 1)
        std::sort(objects, objects + object_count,
                  [](const RoomObjectEntry& a, const RoomObjectEntry& b) { return a.cell_code < b.cell_code; });
    ComputeRuns();

    // The last entry of every level's run, from the end as ComputeRuns finds
    // its runs.
    const int32_t n = object_count;
    if (n <= 0)
        return;
    m_levelEnds.resize(size_t(n));
    uint16_t last[kCellCodeLevels + 1];
    for (uint16_t& l : last)
        l = uint16_t(n - 1);
    for (int32_t i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            const int shared = CommonLevels(objects[i].cell_code, objects[i + 1].cell_code);
            for (int t = shared + 1; t <= kCellCodeLevels; ++t)
                last[t] = uint16_t(i);
        }
        std::copy(std::begin(last), std::end(last), m_levelEnds[size_t(i)].last);
    }
    m_levelEndsCount = n;
}
