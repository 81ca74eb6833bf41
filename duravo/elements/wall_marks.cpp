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
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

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


// Grows `count` lakes held in groups of eight by `ms` milliseconds: size +=
// (150 - size) x share, where a long frame or a fast lake takes at most what
// is left (share within 0..1: a lake never grows past its full size, nor
// shrinks at a negative speed); the size goes back to the lake's record;
// then its quad is centre + W, - U, - W, + U with k = size x scale,
// c = cos x k, s = sin x k, U = axis1 c + axis2 s, W = axis2 c - axis1 s.
// The lanes of the lakes that reached their full size go to `stopped`, in
// rising order; returns how many. Lanes past `count` repeat a lake: they
// write what it writes and are never reported.
#if defined(__SSE2__)
constexpr int32_t kVertexFloats = int32_t(sizeof(MarkVertex) / sizeof(float));

// The sizes of four lanes back to their records.
__attribute__((always_inline)) inline void SizesBack(char* lbase, const int32_t* at, __m128 four)
{
    _mm_store_ss(reinterpret_cast<float*>(lbase + at[0]), four);
    _mm_store_ss(reinterpret_cast<float*>(lbase + at[1]), _mm_shuffle_ps(four, four, 1));
    _mm_store_ss(reinterpret_cast<float*>(lbase + at[2]), _mm_movehl_ps(four, four));
    _mm_store_ss(reinterpret_cast<float*>(lbase + at[3]), _mm_shuffle_ps(four, four, 3));
}

// Corner position v (in floats from each lake's first vertex) of four lanes:
// x and y in pairs (lo: lanes 0 and 1, hi: lanes 2 and 3), z alone; the
// normals beside them stay untouched.
__attribute__((always_inline)) inline void PutFour(char* vbase, const int32_t* at, int32_t v, __m128 lo,
                                                   __m128 hi, __m128 z)
{
    float* const p0 = reinterpret_cast<float*>(vbase + at[0]) + v;
    float* const p1 = reinterpret_cast<float*>(vbase + at[1]) + v;
    float* const p2 = reinterpret_cast<float*>(vbase + at[2]) + v;
    float* const p3 = reinterpret_cast<float*>(vbase + at[3]) + v;
    _mm_storel_pi(reinterpret_cast<__m64*>(p0), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p1), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(p2), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p3), hi);
    _mm_store_ss(p0 + 2, z);
    _mm_store_ss(p1 + 2, _mm_shuffle_ps(z, z, 1));
    _mm_store_ss(p2 + 2, _mm_movehl_ps(z, z));
    _mm_store_ss(p3 + 2, _mm_shuffle_ps(z, z, 3));
}

// Four lanes from `first` of group g.
__attribute__((always_inline)) inline int32_t GrowFourLakes(MarkLakeGroup& g, int32_t first, __m128 ms4,
                                                            char* vbase, char* lbase)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(kBloodLakeFullSize);
    const __m128 share = _mm_min_ps(one, _mm_max_ps(zero, _mm_mul_ps(_mm_load_ps(g.speed + first), ms4)));
    const __m128 old = _mm_load_ps(g.size + first);
    const __m128 more = _mm_add_ps(old, _mm_mul_ps(_mm_sub_ps(full, old), share));
    const __m128 reach = _mm_cmpge_ps(share, one);
    const __m128 size = _mm_or_ps(_mm_and_ps(reach, full), _mm_andnot_ps(reach, more));
    _mm_store_ps(g.size + first, size);
    SizesBack(lbase, g.sizeByte + first, size);
    const __m128 k = _mm_mul_ps(size, _mm_load_ps(g.scale + first));
    const __m128 c = _mm_mul_ps(_mm_load_ps(g.cosine + first), k), s = _mm_mul_ps(_mm_load_ps(g.sine + first), k);
    const __m128 ax = _mm_load_ps(g.ax + first), ay = _mm_load_ps(g.ay + first), az = _mm_load_ps(g.az + first);
    const __m128 bx = _mm_load_ps(g.bx + first), by = _mm_load_ps(g.by + first), bz = _mm_load_ps(g.bz + first);
    const __m128 ux = _mm_add_ps(_mm_mul_ps(ax, c), _mm_mul_ps(bx, s));
    const __m128 uy = _mm_add_ps(_mm_mul_ps(ay, c), _mm_mul_ps(by, s));
    const __m128 uz = _mm_add_ps(_mm_mul_ps(az, c), _mm_mul_ps(bz, s));
    const __m128 wx = _mm_sub_ps(_mm_mul_ps(bx, c), _mm_mul_ps(ax, s));
    const __m128 wy = _mm_sub_ps(_mm_mul_ps(by, c), _mm_mul_ps(ay, s));
    const __m128 wz = _mm_sub_ps(_mm_mul_ps(bz, c), _mm_mul_ps(az, s));
    const __m128 ox = _mm_load_ps(g.ox + first), oy = _mm_load_ps(g.oy + first), oz = _mm_load_ps(g.oz + first);
    const auto put = [&](int32_t n, __m128 x, __m128 y, __m128 z) {
        PutFour(vbase, g.vertexByte + first, n * kVertexFloats, _mm_unpacklo_ps(x, y), _mm_unpackhi_ps(x, y), z);
    };
    put(0, _mm_add_ps(ox, wx), _mm_add_ps(oy, wy), _mm_add_ps(oz, wz));
    put(1, _mm_sub_ps(ox, ux), _mm_sub_ps(oy, uy), _mm_sub_ps(oz, uz));
    put(2, _mm_sub_ps(ox, wx), _mm_sub_ps(oy, wy), _mm_sub_ps(oz, wz));
    put(3, _mm_add_ps(ox, ux), _mm_add_ps(oy, uy), _mm_add_ps(oz, uz));
    return _mm_movemask_ps(_mm_cmpnlt_ps(size, full));
}

// The lanes of `done` (bits) from lane `first` that hold lakes.
inline void NoteStopped(int32_t done, int32_t first, int32_t count, int32_t* stopped, int32_t& stops)
{
    for (int32_t j = 0; done != 0 && first + j < count; ++j, done >>= 1)
        if (done & 1)
            stopped[stops++] = first + j;
}

int32_t GrowLakeGroupsSse(MarkLakeGroup* groups, int32_t count, float ms, MarkVertex* vertices, CZBloodLake* lakes,
                          int32_t* stopped)
{
    char* const vbase = reinterpret_cast<char*>(vertices);
    char* const lbase = reinterpret_cast<char*>(lakes);
    const __m128 ms4 = _mm_set1_ps(ms);
    int32_t stops = 0;
    for (int32_t first = 0; first < count; first += 4) {
        const int32_t done = GrowFourLakes(groups[first / kMarkLanes], first % kMarkLanes, ms4, vbase, lbase);
        if (__builtin_expect(done != 0, 0))
            NoteStopped(done, first, count, stopped, stops);
    }
    return stops;
}

// Corner n of eight lanes (p: each lane's first vertex): each lane's
// position with the first float of its normal (nx), as it is, in one store.
__attribute__((target("avx"), always_inline)) inline void PutEight(float* const (&p)[kMarkLanes], int32_t n,
                                                                   __m256 x, __m256 y, __m256 z, const float* nx)
{
    const __m256 xy0 = _mm256_unpacklo_ps(x, y), xy1 = _mm256_unpackhi_ps(x, y);
    const __m256 normal = _mm256_load_ps(nx);
    const __m256 zn0 = _mm256_unpacklo_ps(z, normal), zn1 = _mm256_unpackhi_ps(z, normal);
    // Lanes j and j + 4 in the low and high halves.
    const __m256 r[4] = {_mm256_shuffle_ps(xy0, zn0, 0x44), _mm256_shuffle_ps(xy0, zn0, 0xEE),
                         _mm256_shuffle_ps(xy1, zn1, 0x44), _mm256_shuffle_ps(xy1, zn1, 0xEE)};
    const int32_t v = n * kVertexFloats;
    for (int32_t j = 0; j < 4; ++j) {
        _mm_storeu_ps(p[j] + v, _mm256_castps256_ps128(r[j]));
        _mm_storeu_ps(p[j + 4] + v, _mm256_extractf128_ps(r[j], 1));
    }
}

// Eight lakes at once on processors with the wide registers: the same
// operations lane by lane, so the same results.
__attribute__((target("avx"))) int32_t GrowLakeGroupsAvx(MarkLakeGroup* groups, int32_t count, float ms,
                                                         MarkVertex* vertices, CZBloodLake* lakes, int32_t* stopped)
{
    char* const vbase = reinterpret_cast<char*>(vertices);
    char* const lbase = reinterpret_cast<char*>(lakes);
    const __m256 ms8 = _mm256_set1_ps(ms), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
                 full = _mm256_set1_ps(kBloodLakeFullSize);
    int32_t stops = 0;
    for (int32_t first = 0; first < count; first += kMarkLanes) {
        MarkLakeGroup& g = groups[first / kMarkLanes];
        const __m256 share =
            _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_mul_ps(_mm256_load_ps(g.speed), ms8)));
        const __m256 old = _mm256_load_ps(g.size);
        const __m256 more = _mm256_add_ps(old, _mm256_mul_ps(_mm256_sub_ps(full, old), share));
        const __m256 reach = _mm256_cmp_ps(share, one, _CMP_GE_OQ);
        const __m256 size = _mm256_or_ps(_mm256_and_ps(reach, full), _mm256_andnot_ps(reach, more));
        _mm256_store_ps(g.size, size);
        SizesBack(lbase, g.sizeByte, _mm256_castps256_ps128(size));
        SizesBack(lbase, g.sizeByte + 4, _mm256_extractf128_ps(size, 1));
        const __m256 k = _mm256_mul_ps(size, _mm256_load_ps(g.scale));
        const __m256 c = _mm256_mul_ps(_mm256_load_ps(g.cosine), k);
        const __m256 s = _mm256_mul_ps(_mm256_load_ps(g.sine), k);
        const __m256 ax = _mm256_load_ps(g.ax), ay = _mm256_load_ps(g.ay), az = _mm256_load_ps(g.az);
        const __m256 bx = _mm256_load_ps(g.bx), by = _mm256_load_ps(g.by), bz = _mm256_load_ps(g.bz);
        const __m256 ux = _mm256_add_ps(_mm256_mul_ps(ax, c), _mm256_mul_ps(bx, s));
        const __m256 uy = _mm256_add_ps(_mm256_mul_ps(ay, c), _mm256_mul_ps(by, s));
        const __m256 uz = _mm256_add_ps(_mm256_mul_ps(az, c), _mm256_mul_ps(bz, s));
        const __m256 wx = _mm256_sub_ps(_mm256_mul_ps(bx, c), _mm256_mul_ps(ax, s));
        const __m256 wy = _mm256_sub_ps(_mm256_mul_ps(by, c), _mm256_mul_ps(ay, s));
        const __m256 wz = _mm256_sub_ps(_mm256_mul_ps(bz, c), _mm256_mul_ps(az, s));
        const __m256 ox = _mm256_load_ps(g.ox), oy = _mm256_load_ps(g.oy), oz = _mm256_load_ps(g.oz);
        // The lanes' first vertices, read once (the stores might otherwise
        // be taken to change them).
        float* p[kMarkLanes];
        for (int32_t j = 0; j < kMarkLanes; ++j)
            p[j] = reinterpret_cast<float*>(vbase + g.vertexByte[j]);
        PutEight(p, 0, _mm256_add_ps(ox, wx), _mm256_add_ps(oy, wy), _mm256_add_ps(oz, wz), g.nx[0]);
        PutEight(p, 1, _mm256_sub_ps(ox, ux), _mm256_sub_ps(oy, uy), _mm256_sub_ps(oz, uz), g.nx[1]);
        PutEight(p, 2, _mm256_sub_ps(ox, wx), _mm256_sub_ps(oy, wy), _mm256_sub_ps(oz, wz), g.nx[2]);
        PutEight(p, 3, _mm256_add_ps(ox, ux), _mm256_add_ps(oy, uy), _mm256_add_ps(oz, uz), g.nx[3]);
        const int32_t done = _mm256_movemask_ps(_mm256_cmp_ps(size, full, _CMP_NLT_UQ));
        if (__builtin_expect(done != 0, 0))
            NoteStopped(done, first, count, stopped, stops);
    }
    return stops;
}

int32_t GrowLakeGroups(MarkLakeGroup* groups, int32_t count, float ms, MarkVertex* vertices, CZBloodLake* lakes,
                       int32_t* stopped)
{
    static const bool avx = __builtin_cpu_supports("avx") != 0;
    return avx ? GrowLakeGroupsAvx(groups, count, ms, vertices, lakes, stopped)
               : GrowLakeGroupsSse(groups, count, ms, vertices, lakes, stopped);
}
#else
int32_t GrowLakeGroups(MarkLakeGroup* groups, int32_t count, float ms, MarkVertex* vertices, CZBloodLake* lakes,
                       int32_t* stopped)
{
    char* const vbase = reinterpret_cast<char*>(vertices);
    char* const lbase = reinterpret_cast<char*>(lakes);
    int32_t stops = 0;
    for (int32_t gi = 0; gi < (count + kMarkLanes - 1) / kMarkLanes; ++gi) {
        MarkLakeGroup& g = groups[gi];
        for (int32_t j = 0; j < kMarkLanes; ++j) {
            const float share = std::clamp(g.speed[j] * ms, 0.0f, 1.0f);
            const float size =
                share >= 1.0f ? kBloodLakeFullSize : g.size[j] + (kBloodLakeFullSize - g.size[j]) * share;
            g.size[j] = size;
            std::memcpy(lbase + g.sizeByte[j], &size, sizeof size);
            const float k = size * g.scale[j];
            const float c = g.cosine[j] * k, s = g.sine[j] * k;
            const float ux = g.ax[j] * c + g.bx[j] * s, uy = g.ay[j] * c + g.by[j] * s, uz = g.az[j] * c + g.bz[j] * s;
            const float wx = g.bx[j] * c - g.ax[j] * s, wy = g.by[j] * c - g.ay[j] * s, wz = g.bz[j] * c - g.az[j] * s;
            const float ox = g.ox[j], oy = g.oy[j], oz = g.oz[j];
            MarkVertex* v = reinterpret_cast<MarkVertex*>(vbase + g.vertexByte[j]);
            v[0].position = vec3_t(ox + wx, oy + wy, oz + wz);
            v[1].position = vec3_t(ox - ux, oy - uy, oz - uz);
            v[2].position = vec3_t(ox - wx, oy - wy, oz - wz);
            v[3].position = vec3_t(ox + ux, oy + uy, oz + uz);
            if (!(size < kBloodLakeFullSize) && kMarkLanes * gi + j < count)
                stopped[stops++] = kMarkLanes * gi + j;
        }
    }
    return stops;
}
#endif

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
    const int32_t countBefore = mark_count;
    if (mark_count < kMaxWallMarks)
        ++mark_count;
    if (ring_position >= kWallMarkVertices)
        ring_position = 0;
    // The new lake grows; so does a loaded one whose slot the count now
    // reaches (a block may hold a ring position past its count). After a
    // count changed from outside, the growing lakes are chosen again.
    if (m_growingCount == countBefore) {
        RefreshGrowing(slot);
        if (mark_count != countBefore)
            RefreshGrowing(mark_count - 1);
        m_growingCount = mark_count;
    } else {
        RebuildGrowing();
    }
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

void CZWallMarks::WriteLane(int32_t lane, int32_t slot)
{
    MarkLakeGroup& g = m_groups[lane / kMarkLanes];
    const int32_t j = lane % kMarkLanes;
    const CZBloodLake& lake = lakes[slot];
    g.size[j] = lake.size;
    g.speed[j] = lake.speed;
    g.scale[j] = lake.scale;
    g.cosine[j] = std::cos(lake.angle);
    g.sine[j] = std::sin(lake.angle);
    g.ax[j] = lake.axis1.x;
    g.ay[j] = lake.axis1.y;
    g.az[j] = lake.axis1.z;
    g.bx[j] = lake.axis2.x;
    g.by[j] = lake.axis2.y;
    g.bz[j] = lake.axis2.z;
    g.ox[j] = lake.centre.x;
    g.oy[j] = lake.centre.y;
    g.oz[j] = lake.centre.z;
    for (int32_t k = 0; k < 4; ++k)
        g.nx[k][j] = vertices[4 * slot + k].normal.x;
    g.vertexByte[j] = slot * int32_t(4 * sizeof(MarkVertex));
    g.sizeByte[j] = slot * int32_t(sizeof(CZBloodLake)) + int32_t(offsetof(CZBloodLake, size));
}

int32_t CZWallMarks::SlotOf(int32_t lane) const
{
    return m_groups[lane / kMarkLanes].vertexByte[lane % kMarkLanes] / int32_t(4 * sizeof(MarkVertex));
}

void CZWallMarks::CopyLane(int32_t to, int32_t from)
{
    MarkLakeGroup& a = m_groups[to / kMarkLanes];
    const MarkLakeGroup& b = m_groups[from / kMarkLanes];
    const int32_t i = to % kMarkLanes, j = from % kMarkLanes;
    a.size[i] = b.size[j];
    a.speed[i] = b.speed[j];
    a.scale[i] = b.scale[j];
    a.cosine[i] = b.cosine[j];
    a.sine[i] = b.sine[j];
    a.ax[i] = b.ax[j];
    a.ay[i] = b.ay[j];
    a.az[i] = b.az[j];
    a.bx[i] = b.bx[j];
    a.by[i] = b.by[j];
    a.bz[i] = b.bz[j];
    a.ox[i] = b.ox[j];
    a.oy[i] = b.oy[j];
    a.oz[i] = b.oz[j];
    for (int32_t k = 0; k < 4; ++k)
        a.nx[k][i] = b.nx[k][j];
    a.vertexByte[i] = b.vertexByte[j];
    a.sizeByte[i] = b.sizeByte[j];
}

void CZWallMarks::PadLastGroup()
{
    const int32_t first = m_growing / kMarkLanes * kMarkLanes;
    if (m_growing == first)
        return;
    for (int32_t lane = m_growing; lane < first + kMarkLanes; ++lane)
        CopyLane(lane, first);
}

void CZWallMarks::RemoveLane(int32_t lane)
{
    m_laneOf[SlotOf(lane)] = 0;
    const int32_t last = m_growing - 1;
    if (lane != last) {
        CopyLane(lane, last);
        m_laneOf[SlotOf(lane)] = lane + 1;
    }
    m_growing = last;
    PadLastGroup();
}

void CZWallMarks::RefreshGrowing(int32_t slot)
{
    if (slot < 0 || slot >= kMaxWallMarks)
        return;
    const bool grows = slot < std::clamp(mark_count, 0, kMaxWallMarks) && lakes[slot].size < kBloodLakeFullSize;
    const int32_t lane = m_laneOf[slot] - 1;
    if (grows) {
        const int32_t at = lane >= 0 ? lane : m_growing++;
        WriteLane(at, slot);
        m_laneOf[slot] = at + 1;
        PadLastGroup();
    } else if (lane >= 0) {
        RemoveLane(lane);
    }
}

void CZWallMarks::RebuildGrowing()
{
    m_growing = 0;
    std::memset(m_laneOf, 0, sizeof m_laneOf);
    const int32_t count = std::clamp(mark_count, 0, kMaxWallMarks);
    for (int32_t i = 0; i < count; ++i)
        if (lakes[i].size < kBloodLakeFullSize) {
            WriteLane(m_growing, i);
            m_laneOf[i] = ++m_growing;
        }
    PadLastGroup();
    m_growingCount = mark_count;
}

int32_t CZWallMarks::UpdateBloodLakes(uint32_t frameMs)
{
    if (m_growingCount != mark_count)
        RebuildGrowing();
    const int32_t grown = m_growing;
    if (grown == 0)
        return 0;
    int32_t stopped[kMaxWallMarks];
    const int32_t stops = GrowLakeGroups(m_groups, grown, float(frameMs), vertices, lakes, stopped);
    // Logged in the frame a lake gets there, not in every frame after; it
    // leaves the growing lakes (the last lane first, so that the lanes still
    // to take out keep their places).
    for (int32_t i = stops - 1; i >= 0; --i) {
        WriteLog("Blood lake stopped");
        RemoveLane(stopped[i]);
    }
    Upload();
    return grown;
}

void CZWallMarks::InitMarks()
{
    mark_count = 0;
    ring_position = 0;
    RebuildGrowing();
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
        RebuildGrowing();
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
    RebuildGrowing();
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
