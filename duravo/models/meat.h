#pragma once
// Meshes: the shared geometry of every model, loaded from ".meat3" files into
// the mesh cache (g_MeatCache) and drawn, skinned and queried through the
// model instances that show it (duravo/models/lod3.h).
//
// A mesh holds points of `stride` floats (the position, attrib3_count
// three-float directions of which the first is the normal, then
// attrib2_count texture-coordinate pairs), a 16-bit triangle index list cut
// into material ranges in order, one skin record per point (four bone
// indices stored as floats, then four weights) and one inverse bind matrix
// per bone.
//
// ".meat3" files are little-endian and packed:
//   "MEAT", u32 version 48, u32 bones B, u32 materials M, u32 points P,
//   u32 three-float attributes A3, u32 two-float attributes A2, u32 indices I,
//   M x {char[32] material name, u32 index count of its range},
//   P x (3 + 3 A3 + 2 A2) f32 points, I x u16 indices,
//   when B > 0: P x {f32 bone index x4, f32 weight x4}, B x 16 f32 matrices.
// The collision variant is "MEAT", u32 49, u32 points, u32 indices,
// points x 3 f32, indices x u16.

#include "core/maths.h"
#include "duravo/models/resource_cache.h"
#include "duravo/mesh_draw.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct OccluderMesh;

constexpr uint32_t kMeatVersion = 48;
constexpr uint32_t kMeatCollisionVersion = 49;
constexpr int32_t kMeatMaxPoints = 65536;
constexpr int32_t kMeatSkinFloats = 8; // per point: 4 bone indices, 4 weights

class CZMeat : public CZResource, public CZRenderMesh {
public:
    CZMeat() = default;
    // Frees the arrays, releases one reference of every range's material and
    // deletes the GL buffers.
    ~CZMeat() override;

    // Builds the vertex buffer by the buffer kind and loads the material
    // textures (once per mesh, by the first model instance set up on it):
    // kind 0 gets an empty static buffer that instances upload into; kind 3
    // interleaves the skin records into the points (stride + 8) and uploads
    // them; other kinds get none (each instance has its own). Kind 5 goes
    // back to -1 and loads nothing.
    void BindMaterials();
    // Re-creates both GL buffers (a lost device).
    void RecreateBuffers();

    int32_t last_skin_mode = -1;
    std::vector<float> vertices;      // point_count * stride
    std::vector<uint16_t> indices;    // index_count
    int32_t bone_count = 0;           // at least 1 once loaded
    std::vector<float> skin;          // point_count * 8
    std::vector<mat4_t> inverse_binds; // bone_count
};

// The mesh cache.
using CZMeatCache = CZResourceCache<CZMeat>;
extern CZMeatCache& g_MeatCache;

// The cache's loader: reads the named ".meat3" file (name lower-cased, with
// its folder) through the file system. Materials are looked up as the file's
// folder followed by the material name. False for a missing file, a wrong
// magic or version, and for any count or index that does not fit the file or
// the other counts (each logged, except a missing file, a wrong magic and a
// wrong version).
bool LoadMeatFile(CZMeat& record, const char* name);
// The same from bytes in memory.
bool ParseMeatFile(CZMeat& record, const uint8_t* data, size_t size, const char* name);
// Creates the index buffer and uploads the indices (nothing without GL
// buffer objects).
void CreateMeatIndexBuffer(CZMeat& record);

// The collision reader (version 49 only): points (stride 3) and indices.
bool LoadMeatCollision(OccluderMesh& mesh, const char* name);
bool ParseMeatCollision(OccluderMesh& mesh, const uint8_t* data, size_t size, const char* name);

// True when GL buffer objects can be made (a renderer with the extension).
bool MeatBuffersAvailable();
