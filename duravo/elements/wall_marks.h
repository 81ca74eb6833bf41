#pragma once
// Blood lakes: flat textured quads laid on the ground where blood falls. Each
// starts small on a triangle of a model's mesh and grows towards a fixed size.
// All marks live in one ring of 400 with one vertex array and one GPU buffer
// of 51,200 bytes; the 401st mark overwrites the oldest.
//
// Marks come from PutMarkAtDirection (a ray from a point: scripts, gibs,
// creatures) and from SpawnObjectAtBone (a pool object put on a body, with a
// lake under it). The renderer's decal pass grows them once a frame
// (UpdateBloodLakes) and draws the buffer. A scene file keeps them in its
// `wallmarks` section: hexadecimal bytes of
//   i32 mark count, i32 ring position, 1600 mark vertices (51,200 bytes),
//   400 lake records (20,800 bytes), 400 spare records (20,800 bytes),
// written and read by TransferMarks.

#include "core/maths.h"
#include "render/renderer.h"

#include <cstdint>
#include <string>

class CZGameObject;
class CZLod3;
class SerialStream;

constexpr int32_t kMaxWallMarks = 400;
constexpr int32_t kWallMarkVertices = 4 * kMaxWallMarks;
constexpr float kBloodLakeStartSize = 20.0f;
constexpr float kBloodLakeFullSize = 150.0f;
constexpr float kBloodLakeDefaultSpeed = 0.001f;

// GPU vertex of a mark: position, normal, texture coordinates.
struct MarkVertex {
    vec3_t position;
    vec3_t normal;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(MarkVertex) == 32);

// How mark i grows: the quad is centre +- (axis1 cos + axis2 sin) x size x
// scale and its perpendicular.
struct CZBloodLake {
    float angle = 0.0f; // radians
    float size = 0.0f;  // 20 .. 150
    float speed = 0.0f; // share of the remaining size per millisecond
    float scale = 0.0f;
    vec3_t centre;
    vec3_t axis1;
    vec3_t axis2;
};
static_assert(sizeof(CZBloodLake) == 52);

constexpr int32_t kMarkVertexBytes = kWallMarkVertices * int32_t(sizeof(MarkVertex)); // 51,200
constexpr int32_t kMarkLakeBytes = kMaxWallMarks * int32_t(sizeof(CZBloodLake));       // 20,800
// The whole `wallmarks` block.
constexpr int32_t kMarkBlockBytes = 8 + kMarkVertexBytes + 2 * kMarkLakeBytes;

class CZWallMarks {
public:
    VertexBufferDesc buffer{0, 1, 1, uint32_t(kMarkVertexBytes)};
    int32_t mark_count = 0;    // marks in use, at most 400
    int32_t ring_position = 0; // next vertex slot, 0..1596 in steps of 4
    uint32_t texture = 0;      // "alfa_blood_02"
    int32_t blend_selector = 2;
    MarkVertex vertices[kWallMarkVertices];
    CZBloodLake lakes[kMaxWallMarks];
    // Kept and stored with the marks; nothing fills it.
    CZBloodLake spare[kMaxWallMarks];

    // Lays one mark of `type` (only 0, blood, is drawn) at P on the triangle
    // v0, v1, v2 (world space). size or speed -1 take the defaults. A surface
    // steeper than the limit is refused ("Blood lake: rejected"). True when a
    // mark was laid.
    bool AddWallMark(int32_t type, const vec3_t& P, const vec3_t& v0, const vec3_t& v1, const vec3_t& v2, float size,
                     float speed);
    // The same on triangle t of a model instance.
    bool AddWallMark(int32_t type, const vec3_t& P, const CZLod3* lod, int32_t t, float size, float speed);
    // Grows every lake by the frame's milliseconds and uploads the vertices
    // when one changed. "Blood lake stopped" is logged once per lake, in the
    // frame it reaches its full size. Returns the number of lakes that grew.
    int32_t UpdateBloodLakes(uint32_t frameMs);
    // Empties the set; makes the buffer and loads the texture when missing.
    void InitMarks();
    // Releases the texture and deletes the buffer.
    void FreeMarks();
    // A lost device: the buffer again, filled from the vertex array.
    void RecreateMarkBuffers();
    // One transfer of the whole block in the stream's direction. Loading
    // checks the block first (its length, the count and the ring position)
    // and refuses a bad one with a log line, leaving the marks as they were;
    // a good one fills the vertex array and the GPU buffer. False when
    // refused.
    bool TransferMarks(SerialStream& stream);

    // Uploads the vertex array when there is a buffer.
    void Upload();
};

// The one mark set.
extern CZWallMarks& g_WallMarks;

// The scene file's `wallmarks` element holding the current marks.
std::string WallMarksElement();

// PutMarkAtDirection: casts a ray from `initialposition` along `direction`
// up to `dist`; on a model's triangle (not a creature's) lays a mark.
void PutMarkAtDirection(vec3_t initialposition, vec3_t direction, int32_t wallmark_id, float dist, float size,
                        float speed);

// Clones the pool object `name` onto `owner`: at a bone (triangle -1; the
// clone is attached to the owner and P is taken into the bone's frame) or at
// a world point on triangle t of the owner's first model (a dynamic object;
// a mark of `wallmarkId` is laid under it unless the id is -1). The clone's
// bone 0 is turned so its z axis follows the surface. Null when there is no
// such pool object or no surface.
CZGameObject* SpawnObjectAtBone(CZGameObject* owner, const vec3_t& P, const char* name, int32_t bone, int32_t t,
                                int32_t wallmarkId);

// Registers PutMarkAtDirection with the script host (replacing the stand-in).
void RegisterWallMarkScriptFunctions();
