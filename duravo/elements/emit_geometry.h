#pragma once
// Emission meshes (".emit" files): weighted triangles with vertex normals on
// which a particle emitter spawns its particles. The file is little-endian:
// a u32 triangle count, then per triangle three (position, normal) pairs of
// three floats and a float weight (76 bytes). A triangle is picked with a
// probability proportional to its weight; a point inside it is pushed off
// the surface along the interpolated normal.

#include "core/maths.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CZParticle;

struct EmitGeometry {
    int32_t count = 0;                 // triangles; 0 when empty
    std::vector<vec3_t> positions;     // three per triangle
    std::vector<vec3_t> normals;       // three per triangle
    std::vector<float> cumulative;     // count + 1: entry i = sum of the weights of triangles 0 .. i-1
    float total = 0.0f;

    bool Empty() const { return count <= 0; }
    void Release();
};

constexpr size_t kEmitTriangleBytes = 76;

// Reads "<name>.emit" through the file system. A missing file leaves the
// geometry as it was (false, not logged). A file whose count does not match
// its length, or with a weight that is negative or not finite, is logged and
// leaves the geometry empty (false).
bool LoadEmitFile(EmitGeometry& geometry, const char* name);
// The same from the file's bytes; `name` names it in the log.
bool ParseEmitFile(EmitGeometry& geometry, const uint8_t* data, size_t size, const char* name);
// The bytes of an ".emit" file: per triangle three positions, three normals
// (p0, n0, p1, n1, p2, n2 order) and a weight. Used by the generator and
// the tests.
std::vector<uint8_t> WriteEmitFile(const std::vector<vec3_t>& positions, const std::vector<vec3_t>& normals,
                                   const std::vector<float>& weights);

// A triangle index chosen by weight (the engine random generator draws one
// number). Only for a geometry that is not empty.
int32_t PickEmitTriangle(const EmitGeometry& geometry);
// A point on triangle i (three random numbers) pushed off the surface by
// `offset` along the interpolated normal; `normal` receives that normal.
vec3_t EmitPointOnTriangle(const EmitGeometry& geometry, int32_t i, vec3_t& normal);
