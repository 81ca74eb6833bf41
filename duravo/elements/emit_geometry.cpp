/*
 * Reads, writes and samples emission meshes. ParseEmitFile empties the caller's geometry, checks
 * the byte count against the triangle count and decodes each little-endian triangle. It fills the
 * geometry, with a prefix sum of the weights, only when every triangle is valid. PickEmitTriangle
 * searches that prefix sum for a random target, and EmitPointOnTriangle picks a point and blended
 * normal inside the chosen triangle, so a caller picks first and passes the index on.
 * WriteEmitFile produces the layout the parser reads.
 */
#include "duravo/elements/emit_geometry.h"

#include "core/log.h"
#include "core/random.h"
#include "core/vfs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

void EmitGeometry::Release()
{
    count = 0;
    positions.clear();
    normals.clear();
    cumulative.clear();
    total = 0.0f;
}

namespace {

// Assembled byte by byte, so the file reads as little-endian on any host and the pointer needs no
// alignment.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// memcpy reinterprets the bits as a float without breaking aliasing rules.
float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

vec3_t ReadVec(const uint8_t* p) { return vec3_t(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)); }

void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

} // namespace

bool ParseEmitFile(EmitGeometry& geometry, const uint8_t* data, size_t size, const char* name)
{
    // Emptied first, so every failing return below leaves the geometry empty.
    geometry.Release();
    if (!data || size < 4) {
        WriteLogParams("Emission mesh %s: the file is too short", name);
        return false;
    }
    const uint32_t count = ReadU32(data);
    // 64-bit arithmetic keeps a huge count from wrapping, and size is at least 4 here, so size - 4
    // cannot underflow. For example, 2 triangles need exactly 4 + 152 = 156 bytes.
    if (uint64_t(count) * kEmitTriangleBytes != uint64_t(size) - 4) {
        WriteLogParams("Emission mesh %s: %u triangles do not fit its %zu bytes", name, count, size);
        return false;
    }
    // The count fits the file, so it is below 2^32 / 76.
    EmitGeometry g;
    g.count = int32_t(count);
    g.positions.resize(size_t(count) * 3);
    g.normals.resize(size_t(count) * 3);
    g.cumulative.resize(size_t(count) + 1);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        // Per triangle: vertex k's position at byte 24k, its normal at 24k + 12, and the weight at
        // 72.
        const uint8_t* t = data + 4 + size_t(i) * kEmitTriangleBytes;
        for (int k = 0; k < 3; ++k) {
            g.positions[size_t(i) * 3 + size_t(k)] = ReadVec(t + 24 * k);
            g.normals[size_t(i) * 3 + size_t(k)] = ReadVec(t + 24 * k + 12);
        }
        const float w = ReadF32(t + 72);
        if (!std::isfinite(w) || w < 0.0f) {
            WriteLogParams("Emission mesh %s: triangle %u has the weight %g", name, i, double(w));
            return false;
        }
        // cumulative[i] is the weight before triangle i. Weights 1, 3 and 2 give 0, 1, 4 and
        // finally cumulative[3] = 6.
        g.cumulative[i] = sum;
        sum += w;
    }
    // Finite weights can still overflow to infinity when added up.
    if (!std::isfinite(sum)) {
        WriteLogParams("Emission mesh %s: the weights add up to %g", name, double(sum));
        return false;
    }
    g.cumulative[count] = sum;
    g.total = sum;
    // Built in a local, so the caller's geometry is filled only on success.
    geometry = std::move(g);
    return true;
}

bool LoadEmitFile(EmitGeometry& geometry, const char* name)
{
    const std::string file = std::string(name ? name : "") + ".emit";
    std::vector<char> bytes;
    // A missing file returns before the parse, so the geometry is left as it was rather than
    // emptied.
    if (!ReadWholeFile(file.c_str(), bytes))
        return false;
    // ReadWholeFile appends a zero byte.
    return ParseEmitFile(geometry, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1, file.c_str());
}

std::vector<uint8_t> WriteEmitFile(const std::vector<vec3_t>& positions, const std::vector<vec3_t>& normals,
                                   const std::vector<float>& weights)
{
    std::vector<uint8_t> out;
    // The weights set the triangle count; positions and normals are indexed at three entries per
    // weight.
    const uint32_t count = uint32_t(weights.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(count >> (8 * i)));
    for (uint32_t t = 0; t < count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const vec3_t& p = positions[size_t(t) * 3 + size_t(k)];
            const vec3_t& n = normals[size_t(t) * 3 + size_t(k)];
            PutF32(out, p.x);
            PutF32(out, p.y);
            PutF32(out, p.z);
            PutF32(out, n.x);
            PutF32(out, n.y);
            PutF32(out, n.z);
        }
        PutF32(out, weights[t]);
    }
    return out;
}

int32_t PickEmitTriangle(const EmitGeometry& g)
{
    const int32_t count = g.count;
    if (count <= 0)
        return 0;
    // The random number divided by 32767 and scaled by total gives the target position in the
    // prefix sum.
    const float target = float(EngineRand()) / 32767.0f * g.total;
    int32_t i = count / 2;
    int32_t step = count / 2;
    // The search halves its step each round, so it ends within about
    // 2 log2(count) rounds; the bound only guards the loop.
    for (int guard = 0; guard < 256; ++guard) {
        i = std::clamp(i, 0, count - 1);
        const float lo = g.cumulative[size_t(i)];
        const float hi = g.cumulative[size_t(i) + 1];
        // With both bounds below the target the search steps right; with either bound at or below
        // it, the search stops; otherwise it steps left. Example: cumulative 0, 1, 4, 6 with
        // target 3 gives count 3, so i starts at 1. There lo is 1 and hi is 4, so the search stops
        // at triangle 1.
        if (lo < target && hi < target) {
            step = std::max(step / 2, 1);
            i += step;
        } else if (lo <= target || hi <= target) {
            break;
        } else {
            step = std::max(step / 2, 1);
            i -= step;
        }
    }
    // Clamped again because the last step taken before the guard ends the loop may leave the
    // range.
    i = std::clamp(i, 0, count - 1);
    return i;
}

vec3_t EmitPointOnTriangle(const EmitGeometry& g, int32_t i, vec3_t& normal)
{
    // When a, b and c lie in 0 .. 1, u is in 0 .. 1 and w in 0 .. u, so p0 + (p1 - p0) u + (p2 -
    // p1) w stays inside the triangle. The normal is blended with the same two factors.
    const float a = float(EngineRand()) / 32767.0f;
    const float b = float(EngineRand()) / 32767.0f;
    const float u = 1.0f - a * b;
    const float c = float(EngineRand()) / 32767.0f;
    const float w = c * u;
    const vec3_t* p = &g.positions[size_t(i) * 3];
    const vec3_t* n = &g.normals[size_t(i) * 3];
    const vec3_t q = p[0] + (p[1] - p[0]) * u + (p[2] - p[1]) * w;
    auto lerp = [](const vec3_t& x, const vec3_t& y, float t) { return x + (y - x) * t; };
    normal = lerp(lerp(n[0], n[1], u), n[2], w);
    return q;
}
