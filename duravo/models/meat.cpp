/*
 * Loads ".meat3" meshes into CZMeat records, either straight from an open file (LoadMeatFile, the
 * cache's loader) or from bytes in memory, and loads the position-only collision variant into
 * occluder meshes. Both mesh paths run the same templated ParseMeat over a small reader. Before
 * any array is sized, the parser checks every count against the bytes left, the material ranges
 * against the index count, the indices against the point count and the skin's bone indices against
 * the bone count. Only a successful file load creates the index buffer. BindMaterials later builds
 * the vertex buffer for the record's buffer kind and loads its textures, and RecreateBuffers
 * rebuilds whichever GL buffers had been created.
 */
#include "duravo/models/meat.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "duravo/occluder.h"
#include "render/gl_dispatch.h"
#include "render/material_library.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Never destroyed: meshes hold GL buffers and materials whose owners may be
// gone while static objects are destroyed at exit; Clear() empties it while
// the program runs.
CZMeatCache& g_MeatCache = *new CZMeatCache("Mesh", LoadMeatFile);

namespace {

// Attribute counts beyond these are refused: no mesh has that many
// directions or coordinate sets per point.
constexpr uint32_t kMaxAttrib3 = 16;
// With both limits at 16, a point holds at most 3 + 48 + 32 = 83 floats, so the stride fits an
// int32_t and the 64-bit size checks in ParseMeat cannot overflow.
constexpr uint32_t kMaxAttrib2 = 16;

// Reads little-endian fields from a byte range; every read checks what is
// left.
class ByteReader {
public:
    // A null data pointer is treated as zero bytes, so every read fails instead of touching it.
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    // m_pos never passes m_size because every read checks Has first, so this subtraction never
    // wraps.
    size_t Left() const { return m_size - m_pos; }
    bool Has(uint64_t bytes) const { return bytes <= Left(); }
    bool U32(uint32_t& v)
    {
        if (!Has(4))
            return false;
        std::memcpy(&v, m_data + m_pos, 4);
        m_pos += 4;
        return true;
    }
    // A zero-length read succeeds without calling memcpy, so an empty vector's data() is never
    // handed to it.
    bool Bytes(void* out, size_t n)
    {
        if (!Has(n))
            return false;
        if (n)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The same reads straight from an open file, so that a mesh's arrays are
// filled without a copy of the whole file in between.
class FileReader {
public:
    // The budget starts at the file size and only goes down by what was actually read; ParseMeat
    // compares its count totals against it before sizing any array.
    explicit FileReader(CZFile& file) : m_file(file), m_left(file.GetSize()) {}

    uint64_t Left() const { return m_left; }
    bool Has(uint64_t bytes) const { return bytes <= m_left; }
    bool U32(uint32_t& v) { return Bytes(&v, 4); }
    bool Bytes(void* out, size_t n)
    {
        // A short read fails the whole read and leaves m_left unchanged.
        if (!Has(n) || (n && m_file.Read(out, n) != n))
            return false;
        m_left -= n;
        return true;
    }

private:
    CZFile& m_file;
    uint64_t m_left;
};

// Returns false so that callers can log and fail in one `return Damaged(...)`.
bool Damaged(const char* name, const char* what)
{
    WriteLogParams("Mesh file %s is damaged: %s", name ? name : "", what);
    return false;
}

// The folder part of a name: up to and including the last backslash.
std::string FolderOf(const char* name)
{
    // For example, "models\car\body.meat3" gives "models\car\", and a name without a backslash
    // gives an empty folder, so its materials are looked up by their bare names.
    const std::string n = name ? name : "";
    const size_t slash = n.rfind('\\');
    return slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
}

bool ReadWhole(const char* name, std::vector<uint8_t>& bytes)
{
    CZFile file;
    if (!name || !file.FindSource(name))
        return false;
    file.Open(name);
    if (!file.IsOpen())
        return false;
    // The buffer is cut to what Read returned, so a short read yields fewer bytes, and the
    // parser's count check then rejects the file as cut short.
    bytes.resize(file.GetSize());
    const size_t got = bytes.empty() ? 0 : file.Read(bytes.data(), bytes.size());
    file.Close();
    bytes.resize(got);
    return true;
}

} // namespace

bool MeatBuffersAvailable()
{
    // All four entry points are needed because buffers are created, bound, filled and deleted.
    return g_GL.glGenBuffersARB && g_GL.glBindBufferARB && g_GL.glBufferDataARB && g_GL.glDeleteBuffersARB;
}

// ---------------------------------------------------------------------------
// CZMeat
// ---------------------------------------------------------------------------

CZMeat::~CZMeat()
{
    // A range whose material lookup failed holds 0 and has nothing to release.
    for (const MeshMaterialRange& r : ranges)
        if (r.material > 0)
            g_MaterialLibrary.ReleaseMaterial(r.material);
    if (MeatBuffersAvailable()) {
        g_Renderer.DeleteBuffer(vertex_buffer);
        g_Renderer.DeleteBuffer(index_buffer);
    }
}

void CZMeat::BindMaterials()
{
    const bool gl = MeatBuffersAvailable();
    // Kind 0 only sizes and creates an empty buffer of point_count × stride × 4 bytes (100 points
    // of stride 8 give 3200); the caller uploads the points, as LoadBuiltinMesh does.
    if (buffer_kind == 0 && gl) {
        g_Renderer.DeleteBuffer(vertex_buffer);
        vertex_buffer = VertexBufferDesc{0, 1, 0, uint32_t(size_t(point_count) * size_t(stride) * 4)};
        g_Renderer.CreateBuffer(vertex_buffer);
    } else if (buffer_kind == 3 && int64_t(skin.size()) == int64_t(point_count) * kMeatSkinFloats) {
        // The skin record follows each point's floats.
        const int32_t wide = stride + kMeatSkinFloats;
        // Interleaving runs even without GL, so once kind 3 is bound the CPU-side points carry
        // their skin record. With stride 8, point p occupies floats p×16 to p×16+15: 8 point
        // floats, then 8 skin floats.
        std::vector<float> interleaved(size_t(point_count) * size_t(wide));
        for (int32_t p = 0; p < point_count; ++p) {
            float* out = interleaved.data() + size_t(p) * size_t(wide);
            std::memcpy(out, vertices.data() + size_t(p) * size_t(stride), size_t(stride) * 4);
            std::memcpy(out + stride, skin.data() + size_t(p) * kMeatSkinFloats, kMeatSkinFloats * 4);
        }
        vertices.swap(interleaved);
        stride = wide;
        if (gl) {
            g_Renderer.DeleteBuffer(vertex_buffer);
            vertex_buffer = VertexBufferDesc{0, 1, 0, uint32_t(vertices.size() * 4)};
            g_Renderer.CreateBuffer(vertex_buffer);
            g_Renderer.UploadBuffer(vertex_buffer, vertices.data());
        }
    }
    // Kind 5 is reset to -1 and loads no textures.
    if (buffer_kind == 5) {
        buffer_kind = -1;
        return;
    }
    if (last_skin_mode == 5)
        return;
    // Textures are loaded only for ranges with a material id above 0 that the library resolves.
    for (const MeshMaterialRange& r : ranges)
        if (CZMaterial* m = g_MaterialLibrary.GetMaterial(r.material); m && r.material > 0)
            LoadMaterialTextures(*m);
}

void CZMeat::RecreateBuffers()
{
    if (!MeatBuffersAvailable())
        return;
    // Only buffers that already had a GL name are rebuilt, and each rebuilt vertex buffer is made
    // static. A kind 0 buffer comes back empty and is not refilled here, kind 3 gets its
    // interleaved points uploaded again, and any other kind is only deleted.
    if (vertex_buffer.name) {
        g_Renderer.DeleteBuffer(vertex_buffer);
        if (buffer_kind == 0) {
            vertex_buffer.dynamic = 0;
            g_Renderer.CreateBuffer(vertex_buffer);
        } else if (buffer_kind == 3) {
            vertex_buffer.dynamic = 0;
            g_Renderer.CreateBuffer(vertex_buffer);
            g_Renderer.UploadBuffer(vertex_buffer, vertices.data());
        }
    }
    // The index buffer is rebuilt from the CPU-side indices, which is why the indices are kept
    // after upload.
    if (index_buffer.name) {
        g_Renderer.DeleteBuffer(index_buffer);
        CreateMeatIndexBuffer(*this);
    }
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void CreateMeatIndexBuffer(CZMeat& record)
{
    // A mesh without indices gets no index buffer; otherwise the buffer is 2 bytes per index (300
    // indices give 600 bytes).
    if (!MeatBuffersAvailable() || record.indices.empty())
        return;
    record.index_buffer = VertexBufferDesc{0, 0, 0, uint32_t(record.indices.size() * 2)};
    g_Renderer.CreateBuffer(record.index_buffer);
    g_Renderer.UploadBuffer(record.index_buffer, record.indices.data());
}

namespace {

// Every bone index the skinning will use must name a bone: the first
// always, the others while the weights before them are not zero. A NaN index
// never fits; a NaN weight counts as not zero.
bool SkinBonesFit(const float* skin, uint32_t points, float bones)
{
    // A NaN fails both comparisons, so it never fits.
    const auto fits = [bones](float f) { return f >= 0.0f && f < bones; };
    for (uint32_t p = 0; p < points; ++p, skin += kMeatSkinFloats) {
        if (!fits(skin[0]))
            return false;
        // Bone index k (k = 1 to 3) is checked only while weights 1 through k are all non-zero.
        // With 4 bones, the record {2, 7, 0, 0, 1, 0, 0, 0} passes because weight 1 is zero and
        // index 7 is never looked at; weights {0.6, 0.4, 0, 0} would reject it.
        for (int k = 1; k < 4 && skin[4 + k] != 0.0f; ++k)
            if (!fits(skin[k]))
                return false;
    }
    return true;
}

// Narrows lo and hi to the lowest and highest index of [first, last).
void IndexBounds(const uint16_t* first, const uint16_t* last, uint16_t& lo, uint16_t& hi)
{
    // This only narrows, so for an empty span lo stays 65535 and hi stays 0, the values callers
    // start from.
    for (; first < last; ++first) {
        lo = std::min(lo, *first);
        hi = std::max(hi, *first);
    }
}

// Reader is either ByteReader or FileReader; both offer Bytes, U32 and Left with the same failure
// rules.
template <class Reader>
bool ParseMeat(CZMeat& m, Reader& in, const char* name)
{
    // These are reset first so that even a failed parse leaves the record marked as not yet bound
    // (-1), the state LoadBuiltinMesh checks.
    m.buffer_kind = -1;
    m.last_skin_mode = -1;
    char magic[4] = {};
    uint32_t version = 0;
    // A wrong magic or version fails without a log entry.
    if (!in.Bytes(magic, 4) || std::memcmp(magic, "MEAT", 4) != 0)
        return false;
    if (!in.U32(version) || version != kMeatVersion)
        return false;
    uint32_t B = 0, M = 0, P = 0, A3 = 0, A2 = 0, I = 0;
    if (!in.U32(B) || !in.U32(M) || !in.U32(P) || !in.U32(A3) || !in.U32(A2) || !in.U32(I))
        return Damaged(name, "the header is cut short");
    // 65536 points are still allowed, since 16-bit indices 0 to 65535 reach all of them.
    if (P > uint32_t(kMeatMaxPoints)) {
        WriteLogParams(Ru("Более 64K точек на объекте %s"), name ? name : "");
        return false;
    }
    if (A3 > kMaxAttrib3 || A2 > kMaxAttrib2)
        return Damaged(name, "too many attributes per point");
    // With one direction and one coordinate pair (A3 = 1, A2 = 1), the stride is 3 + 3 + 2 = 8
    // floats.
    const uint64_t stride = 3 + 3 * uint64_t(A3) + 2 * uint64_t(A2);
    // Everything the counts promise must be in the file.
    const uint64_t skinBytes = B > 0 ? uint64_t(P) * 32 + uint64_t(B) * 64 : 0;
    // For M = 2, P = 100, stride 8, I = 300 and B = 0, the body must hold 72 + 3200 + 600 = 3872
    // bytes after the header; 4 bones would add 100 × 32 + 4 × 64 = 3456 more.
    const uint64_t need = uint64_t(M) * 36 + uint64_t(P) * stride * 4 + uint64_t(I) * 2 + skinBytes;
    if (need > in.Left())
        return Damaged(name, "the counts need more bytes than the file holds");

    std::string folder = FolderOf(name);
    m.point_count = int32_t(P);
    m.attrib3_count = int32_t(A3);
    m.attrib2_count = int32_t(A2);
    m.stride = int32_t(stride);
    m.index_count = int32_t(I);
    m.ranges.assign(M, MeshMaterialRange());
    uint64_t covered = 0;
    for (uint32_t r = 0; r < M; ++r) {
        MeshMaterialRange& range = m.ranges[r];
        uint32_t count = 0;
        if (!in.Bytes(range.name, 32) || !in.U32(count))
            return Damaged(name, "the file cannot be read whole");
        // Forces termination, so a name that fills all 32 bytes keeps only 31 characters.
        range.name[31] = '\0';
        const std::string full = folder + range.name;
        range.material = g_MaterialLibrary.LoadMaterial(full.c_str(), 255, 0);
        // A missing material is logged and stored as 0; the mesh still loads, and that range has
        // nothing to release later.
        if (range.material <= 0) {
            range.material = 0;
            WriteLogParams(Ru("Материал не найден: %s"), range.name);
        }
        // Ranges are laid end to end in file order: counts 120 and 180 with I = 300 give [0, 120)
        // and [120, 300), while any further non-empty range fails here.
        if (count > I || covered + count > I) {
            range.index_count = 0;
            return Damaged(name, "the material ranges cover more indices than the file has");
        }
        range.first_index = int32_t(covered);
        range.index_count = int32_t(count);
        covered += count;
    }

    // These are sized only now, after the byte check above has proved the file holds them.
    m.vertices.resize(size_t(P) * size_t(stride));
    m.indices.resize(I);
    if (!in.Bytes(m.vertices.data(), m.vertices.size() * 4) || !in.Bytes(m.indices.data(), m.indices.size() * 2))
        return Damaged(name, "the file cannot be read whole");
    // One pass per range finds its lowest and highest point; the largest
    // index of the whole list (ranges may leave a tail uncovered) is then
    // checked against the point count once.
    const uint16_t* idx = m.indices.data();
    uint32_t highest = 0;
    uint64_t done = 0;
    for (MeshMaterialRange& range : m.ranges) {
        const uint16_t* first = idx + range.first_index;
        const uint16_t* const last = first + range.index_count;
        uint16_t lo = 65535, hi = 0;
        IndexBounds(first, last, lo, hi);
        // An empty range keeps min 65535 and max 0, and its hi is not counted towards highest.
        range.min_vertex = lo;
        range.max_vertex = hi;
        if (range.index_count > 0)
            highest = std::max<uint32_t>(highest, hi);
        done = std::max<uint64_t>(done, uint64_t(range.first_index) + uint64_t(range.index_count));
    }
    {
        uint16_t lo = 65535, hi = 0;
        IndexBounds(idx + done, idx + I, lo, hi);
        highest = std::max<uint32_t>(highest, hi);
    }
    // Without indices nothing is checked, since highest stays 0 even when P is 0; with P = 100, an
    // index of 100 is rejected.
    if (I > 0 && highest >= P)
        return Damaged(name, "a triangle names a point the mesh does not have");

    if (B > 0) {
        m.bone_count = int32_t(B);
        m.skin.resize(size_t(P) * kMeatSkinFloats);
        m.inverse_binds.resize(B);
        bool read = in.Bytes(m.skin.data(), m.skin.size() * 4);
        for (mat4_t& bind : m.inverse_binds)
            read = read && in.Bytes(bind.m, 64);
        if (!read)
            return Damaged(name, "the file cannot be read whole");
        // Every bone index the skinning will use must name a bone: the first
        // always, the others while the weights before them are not zero.
        const bool bad = !SkinBonesFit(m.skin.data(), P, float(B));
        // The check runs only after both reads succeed, so it never scans a partly read skin
        // array.
        if (bad)
            return Damaged(name, "a skin record names a bone the mesh does not have");
    } else {
        // A mesh without bones gets one bone, and every point gets the record {0, 0, 0, 0, 1, 0,
        // 0, 0}: bone 0 at full weight. The skinning code can therefore treat every mesh alike.
        m.bone_count = 1;
        m.inverse_binds.assign(1, mat4_t());
        m.skin.assign(size_t(P) * kMeatSkinFloats, 0.0f);
        for (uint32_t p = 0; p < P; ++p)
            m.skin[size_t(p) * kMeatSkinFloats + 4] = 1.0f;
    }

    // The bare name, as the cache will store it.
    char bare[kResourceNameSize];
    // The name is only written when LowerBareName succeeds; otherwise it is left as it was.
    if (LowerBareName(name, bare))
        std::memcpy(m.name, bare, sizeof bare);
    return true;
}

} // namespace

// Unlike LoadMeatFile, this creates no index buffer.
bool ParseMeatFile(CZMeat& record, const uint8_t* data, size_t size, const char* name)
{
    ByteReader in(data, size);
    return ParseMeat(record, in, name);
}

bool LoadMeatFile(CZMeat& record, const char* name)
{
    // Reset before the file lookup, so a missing file also leaves the record marked as unbound.
    record.buffer_kind = -1;
    record.last_skin_mode = -1;
    CZFile file;
    if (!name || !file.FindSource(name))
        return false;
    file.Open(name);
    if (!file.IsOpen())
        return false;
    FileReader in(file);
    const bool ok = ParseMeat(record, in, name);
    file.Close();
    if (!ok)
        return false;
    // The index buffer is made only after a full successful parse, with the file already closed.
    CreateMeatIndexBuffer(record);
    return true;
}

bool ParseMeatCollision(OccluderMesh& mesh, const uint8_t* data, size_t size, const char* name)
{
    ByteReader in(data, size);
    char magic[4] = {};
    uint32_t version = 0, P = 0, I = 0;
    if (!in.Bytes(magic, 4) || std::memcmp(magic, "MEAT", 4) != 0)
        return false;
    if (!in.U32(version) || version != kMeatCollisionVersion)
        return false;
    if (!in.U32(P) || !in.U32(I))
        return Damaged(name, "the header is cut short");
    if (P > uint32_t(kMeatMaxPoints)) {
        WriteLogParams(Ru("Более 64K точек на объекте %s"), name ? name : "");
        return false;
    }
    // The two unchecked reads below cannot fail because this check proves the file holds both
    // arrays.
    if (uint64_t(P) * 12 + uint64_t(I) * 2 > in.Left())
        return Damaged(name, "the counts need more bytes than the file holds");
    std::vector<float> vertices(size_t(P) * 3);
    std::vector<uint16_t> indices(I);
    in.Bytes(vertices.data(), vertices.size() * 4);
    in.Bytes(indices.data(), indices.size() * 2);
    // There are no ranges here, so every index is checked against the point count directly.
    for (uint16_t i : indices)
        if (i >= P)
            return Damaged(name, "a triangle names a point the mesh does not have");
    // The mesh is filled only after every check, so a rejected file leaves it untouched.
    mesh.point_count = int32_t(P);
    mesh.stride = 3;
    mesh.vertices = std::move(vertices);
    mesh.index_count = int32_t(I);
    mesh.indices = std::move(indices);
    return true;
}

bool LoadMeatCollision(OccluderMesh& mesh, const char* name)
{
    std::vector<uint8_t> bytes;
    // The whole file is read into memory first; a short read is rejected by the parser's count
    // check.
    if (!ReadWhole(name, bytes))
        return false;
    return ParseMeatCollision(mesh, bytes.data(), bytes.size(), name);
}
