#include "duravo/elements/wall_marks.h"

#include "core/log.h"
#include "core/random.h"
#include "core/serial_stream.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/models/meat.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/script_bindings.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Surfaces whose normal has less than this upward share take no mark.
constexpr float kSteepLimit = 0.7f;

CZWallMarks* NewMarks() { return new CZWallMarks(); }

// The point of index slot `slot` of the instance in world space: the skinned
// copy once skinned, else the mesh's point placed by the owner's bone.
bool WorldPoint(const CZLod3* lod, int32_t slot, vec3_t& out)
{
    const float* p = lod->GetIndexedVertex(slot);
    if (!p)
        return false;
    out = vec3_t(p[0], p[1], p[2]);
    if (lod->skinned.empty() || lod->needs_skin) {
        const CZPosition* owner = lod->parent ? lod->parent->AsPosition() : nullptr;
        if (owner && owner->bones && owner->bone_count > 0) {
            const int32_t b = owner->IsBone(lod->owner_bone_id) ? lod->owner_bone_id : 0;
            out = out.Transform(owner->bones[b].matrix);
        }
    }
    return true;
}

// The first model instance of an object's chain.
CZLod3* FirstLod(CZLink* object)
{
    for (CZLink* l = object; l; l = l->next)
        if (l->GetObjectClass() == OBJ_LOD3)
            return static_cast<CZLod3*>(l);
    return nullptr;
}


} // namespace

CZWallMarks& g_WallMarks = *NewMarks();

void CZWallMarks::Upload()
{
    if (buffer.name != 0)
        g_Renderer.UploadBuffer(buffer, vertices);
}

bool CZWallMarks::AddWallMark(int32_t type, const vec3_t& P, const vec3_t& v0, const vec3_t& v1, const vec3_t& v2,
                              float size, float speed)
{
    if (type != 0)
        return false;
    vec3_t n = (v1 - v0).Cross(v2 - v0);
    n.normalize();
    vec3_t d = v0 - P;
    d.normalize();
    const vec3_t e = n.Cross(d);
    const float angle = float(EngineRand()) / 100.0f;
    if (n.Dot(vec3_t(0.0f, 0.0f, 1.0f)) < kSteepLimit) {
        WriteLog("Blood lake: rejected");
        return false;
    }
    // A ring position that is no multiple of 4 or out of range never comes
    // from here or from a checked block; keep the slot inside the ring anyway.
    if (ring_position < 0 || ring_position > kWallMarkVertices - 4 || ring_position % 4 != 0)
        ring_position = 0;
    const int32_t slot = ring_position / 4;
    CZBloodLake& lake = lakes[slot];
    lake.angle = angle;
    lake.centre = P;
    lake.axis1 = d;
    lake.axis2 = e;
    lake.size = kBloodLakeStartSize;
    float b;
    if (size == -1.0f) {
        const int r = EngineRand();
        lake.scale = 1.0f;
        b = kBloodLakeStartSize * (1.0f + float(r % 1000 - 500) / 1200.0f);
    } else {
        lake.scale = size;
        b = kBloodLakeStartSize * size;
    }
    lake.speed = speed == -1.0f ? kBloodLakeDefaultSpeed : speed;

    const float c = std::cos(angle), s = std::sin(angle);
    const vec3_t K1 = P + d * (c * b) + e * (s * b);
    const vec3_t K2 = P - e * (c * b) + d * (s * b);
    const vec3_t K3 = P - d * (c * b) - e * (s * b);
    const vec3_t K4 = P + e * (c * b) - d * (s * b);
    const vec3_t corners[4] = {K4, K3, K2, K1};
    static const float kUV[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        MarkVertex& v = vertices[ring_position + k];
        v.position = corners[k];
        v.normal = n;
        v.u = kUV[k][0];
        v.v = kUV[k][1];
    }
    ring_position += 4;
    Upload();
    if (mark_count < kMaxWallMarks)
        ++mark_count;
    if (ring_position >= kWallMarkVertices)
        ring_position = 0;
    return true;
}

bool CZWallMarks::AddWallMark(int32_t type, const vec3_t& P, const CZLod3* lod, int32_t t, float size, float speed)
{
    if (!lod || t < 0 || t > INT32_MAX / 3 - 1)
        return false;
    vec3_t v[3];
    for (int k = 0; k < 3; ++k)
        if (!WorldPoint(lod, 3 * t + k, v[k]))
            return false;
    return AddWallMark(type, P, v[0], v[1], v[2], size, speed);
}

int32_t CZWallMarks::UpdateBloodLakes(uint32_t frameMs)
{
    // size += (150 - size) x share, where a long frame or a fast lake takes
    // at most what is left (share within 0..1: a lake never grows past its
    // full size, nor shrinks at a negative speed); then the quad is
    // centre + W, - U, - W, + U with k = size x scale, c = cos x k,
    // s = sin x k, U = axis1 c + axis2 s, W = axis2 c - axis1 s.
    const float ms = float(frameMs);
    const int32_t count = std::clamp(mark_count, 0, kMaxWallMarks);
    int32_t grown = 0;
    for (int32_t i = 0; i < count; ++i) {
        CZBloodLake& lake = lakes[i];
        if (!(lake.size < kBloodLakeFullSize))
            continue;
        const float share = std::clamp(lake.speed * ms, 0.0f, 1.0f);
        lake.size = share >= 1.0f ? kBloodLakeFullSize : lake.size + (kBloodLakeFullSize - lake.size) * share;
        const float k = lake.size * lake.scale;
        const float c = std::cos(lake.angle) * k, s = std::sin(lake.angle) * k;
        const vec3_t &a = lake.axis1, &b = lake.axis2, &o = lake.centre;
        const float ux = a.x * c + b.x * s, uy = a.y * c + b.y * s, uz = a.z * c + b.z * s;
        const float wx = b.x * c - a.x * s, wy = b.y * c - a.y * s, wz = b.z * c - a.z * s;
        MarkVertex* v = &vertices[4 * i];
        v[0].position = vec3_t(o.x + wx, o.y + wy, o.z + wz);
        v[1].position = vec3_t(o.x - ux, o.y - uy, o.z - uz);
        v[2].position = vec3_t(o.x - wx, o.y - wy, o.z - wz);
        v[3].position = vec3_t(o.x + ux, o.y + uy, o.z + uz);
        ++grown;
        // Logged in the frame a lake gets there, not in every frame after.
        if (!(lake.size < kBloodLakeFullSize))
            WriteLog("Blood lake stopped");
    }
    if (grown > 0)
        Upload();
    return grown;
}

void CZWallMarks::InitMarks()
{
    mark_count = 0;
    ring_position = 0;
    buffer.vertexData = 1;
    buffer.dynamic = 1;
    buffer.size = uint32_t(kMarkVertexBytes);
    if (buffer.name == 0 && MeatBuffersAvailable())
        g_Renderer.CreateBuffer(buffer);
    if (texture == 0)
        texture = g_TextureManager.LoadTexture("alfa_blood_02", 7);
    blend_selector = 2;
}

void CZWallMarks::FreeMarks()
{
    if (texture != 0) {
        g_TextureManager.ReleaseTexture(texture, false);
        texture = 0;
    }
    if (buffer.size != 0) {
        if (MeatBuffersAvailable())
            g_Renderer.DeleteBuffer(buffer);
        buffer.name = 0;
        buffer.size = 0;
        mark_count = 0;
    }
}

void CZWallMarks::RecreateMarkBuffers()
{
    if (!MeatBuffersAvailable())
        return;
    g_Renderer.DeleteBuffer(buffer);
    buffer.size = uint32_t(kMarkVertexBytes);
    g_Renderer.CreateBuffer(buffer);
    Upload();
}

bool CZWallMarks::TransferMarks(SerialStream& stream)
{
    if (g_SerialStoring) {
        stream.TransferDword(&mark_count);
        stream.TransferDword(&ring_position);
        stream.TransferData(vertices, kMarkVertexBytes);
        stream.TransferData(lakes, kMarkLakeBytes);
        stream.TransferData(spare, kMarkLakeBytes);
        return true;
    }

    // Loading: the whole block is checked before anything changes.
    const int64_t left = int64_t(stream.size) - int64_t(stream.readpos);
    if (stream.readpos < 0 || left < kMarkBlockBytes) {
        WriteLogParams("Wall marks refused: the block holds %lld bytes, %d expected", (long long)std::max<int64_t>(left, 0),
                       kMarkBlockBytes);
        return false;
    }
    int32_t count = 0, ring = 0;
    std::memcpy(&count, stream.data + stream.readpos, 4);
    std::memcpy(&ring, stream.data + stream.readpos + 4, 4);
    if (count < 0 || count > kMaxWallMarks || ring < 0 || ring >= kWallMarkVertices || ring % 4 != 0) {
        WriteLogParams("Wall marks refused: mark count %d, ring position %d", count, ring);
        return false;
    }
    stream.TransferDword(&mark_count);
    stream.TransferDword(&ring_position);
    stream.TransferData(vertices, kMarkVertexBytes);
    stream.TransferData(lakes, kMarkLakeBytes);
    stream.TransferData(spare, kMarkLakeBytes);
    // The vertex array is the source of every later upload: it and the
    // buffer hold the loaded marks.
    Upload();
    return true;
}

std::string WallMarksElement()
{
    SerialStream stream; // storing
    g_WallMarks.TransferMarks(stream);
    return "<wallmarks>" + stream.ToCData() + "</wallmarks>\n\r";
}

void PutMarkAtDirection(vec3_t initialposition, vec3_t direction, int32_t wallmark_id, float dist, float size,
                        float speed)
{
    if (!g_Scene || wallmark_id == -1)
        return;
    vec3_t point;
    int32_t bone = 0, triangle = -1;
    CZGameObject* hit =
        SceneGetRayCollision(*g_Scene, initialposition, direction, point, bone, triangle, nullptr, dist);
    if (!hit || hit->superclass_id == 2)
        return;
    if (!((point - initialposition).Len() < dist))
        return;
    CZLod3* lod = FirstLod(hit);
    if (!lod || triangle == -1)
        return;
    // A mesh not yet skinned is tested in its owner's frame, and the hit
    // point comes back in that frame: place it in the world.
    if (lod->skinned.empty() || lod->needs_skin) {
        const CZPosition* owner = lod->parent ? lod->parent->AsPosition() : nullptr;
        if (owner && owner->bones && owner->bone_count > 0)
            point = point.Transform(owner->bones[0].matrix);
    }
    g_WallMarks.AddWallMark(wallmark_id, point, lod, triangle, size, speed);
}

CZGameObject* SpawnObjectAtBone(CZGameObject* owner, const vec3_t& P, const char* name, int32_t bone, int32_t t,
                                int32_t wallmarkId)
{
    if (!g_Scene || !owner || !name)
        return nullptr;
    vec3_t at = P;
    CZGameObject* obj = nullptr;
    // On a triangle the surface comes from the owner's first model: without
    // one nothing is cloned (a clone would stay in the scene unplaced).
    CZLod3* lod = t != -1 ? FirstLod(owner) : nullptr;
    if (t != -1 && !lod)
        return nullptr;
    if (t != -1) {
        obj = g_Scene->CloneObject(name, ADD_DYNAMIC);
    } else {
        if (!owner->IsBone(bone) || !owner->bones)
            return nullptr;
        obj = g_Scene->CloneObject(name, 0);
        at = owner->bones[bone].matrix.Mat4InverseTransformPoint(P);
    }
    if (!obj)
        return nullptr;
    if (t == -1) {
        owner->Attach(obj);
        obj->owner_bone_id = bone;
    }
    if (obj->bones && obj->bone_count > 0)
        obj->bones[0].position = at;

    vec3_t normal;
    if (t == -1) {
        normal = owner->bones[bone].position - owner->bones[bone].center;
        normal.normalize();
    } else {
        lod->GetTriangleNormal(normal, t);
    }
    if (obj->bones && obj->bone_count > 0)
        obj->bones[0].rotation.QuatRotationArc(vec3_t(0.0f, 0.0f, 1.0f), normal);
    if (t != -1 && wallmarkId != -1)
        g_WallMarks.AddWallMark(wallmarkId, P, lod, t, -1.0f, -1.0f);
    return obj;
}

void RegisterWallMarkScriptFunctions()
{
    scAdd_External_Symbol("PutMarkAtDirection", &PutMarkAtDirection);
}
