/*
 * Implements the lod3 model part: reading and writing its scene-file element, setting up its
 * skinned copy, its own vertex buffer and its bone palette, and, each frame, rebuilding the
 * palette and skinning on the processor. ReadXml loads the mesh from g_MeatCache, then calls
 * InitBuffers, which branches on skin_mode, so the mode must be set before reading. Update builds
 * the palette from the owner's bones. Skin blends the palette into the copy and uploads it to the
 * part's own buffer or, when the part has none, to the mesh's. Clone's AddRef and the destructor's
 * Release keep the mesh cache's reference count balanced. The triangle queries read the skinned
 * copy when one exists.
 */
#include "duravo/models/lod3.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/object_reader.h"
#include "duravo/position.h"
#include "render/material_library.h"
#include "render/renderer.h"
#include "render/shader_setup.h"

#include <cstdio>
#include <cstring>

CZLod3::CZLod3(CZLink* owner)
{
    parent = owner;
    vertex_buffer = VertexBufferDesc{0, 1, 1, 0};
}

CZLod3::CZLod3() : CZLod3(nullptr) {}

CZLod3::~CZLod3()
{
    // The buffer is deleted only when meat buffers exist, the same condition under which
    // InitBuffers creates it.
    if (MeatBuffersAvailable())
        g_Renderer.DeleteBuffer(vertex_buffer);
    g_MeatCache.Release(meat);
}

CZMeat* CZLod3::Mesh() const { return g_MeatCache.Get(meat); }

// ---- scene file -------------------------------------------------------------------

bool CZLod3::ReadXml(CZXmlNode* node)
{
    CZXmlAttributes attrs(node);
    // Both distances are reset before reading, so a missing attribute falls back to the default
    // range [0, 10000) rather than keeping an earlier value.
    fardistance = 10000.0f;
    GetXmlAttrFloat(attrs.get(), "fardistance", &fardistance);
    neardistance = 0.0f;
    GetXmlAttrFloat(attrs.get(), "neardistance", &neardistance);
    int value = 0;
    // Without the attribute, or with a value of 0 or less, cast_shadow becomes 0. InitBuffers may
    // still raise it to 1 from a material's shader.
    cast_shadow = GetXmlAttrInt(attrs.get(), "cast_shadow", &value) && value > 0 ? 1 : 0;
    GetXmlAttrString(attrs.get(), "rt_box", rt_box);
    // precache and visible change only when their attribute is present.
    if (GetXmlAttrInt(attrs.get(), "precache", &value))
        precache = value > 0 ? 1 : 0;
    if (GetXmlAttrInt(attrs.get(), "visible", &value))
        visible = value;

    std::string meatname;
    if (!GetXmlAttrString(attrs.get(), "meatname", meatname)) {
        CZPosition* owner = parent ? parent->AsPosition() : nullptr;
        WriteLogParams(Ru("Объект без мяса: %s"), owner ? owner->name : "");
        return false;
    }
    // A second reading gives the first mesh back.
    g_MeatCache.Release(meat);
    meat = g_MeatCache.GetOrLoad(meatname.c_str(), -1);
    if (meat < 0) {
        WriteLogParams(Ru("Объект не найден: %s"), meatname.c_str());
        return false;
    }
    // Builds the copy, buffer and palette for the skin_mode already set by the caller.
    InitBuffers();
    return true;
}

std::string CZLod3::WriteXml() const
{
    char buffer[256];
    std::string out = "<lod3 ";
    const CZMeat* mesh = Mesh();
    // The extension is appended to the mesh's name. Without a mesh, the attribute is written as
    // ".meat3".
    std::snprintf(buffer, sizeof buffer, "meatname=\"%s.meat3\" ", mesh ? mesh->name : "");
    out += buffer;
    std::snprintf(buffer, sizeof buffer, "neardistance=\"%.4f\" fardistance=\"%.4f\" ", double(neardistance),
                  double(fardistance));
    out += buffer;
    // Attributes at their default values (visible, zero precache or cast_shadow, empty rt_box) are
    // left out.
    if (!visible)
        out += "visible=\"0\" ";
    if (precache) {
        std::snprintf(buffer, sizeof buffer, "precache=\"%d\" ", int(precache));
        out += buffer;
    }
    if (cast_shadow) {
        std::snprintf(buffer, sizeof buffer, "cast_shadow=\"%d\" ", int(cast_shadow));
        out += buffer;
    }
    if (rt_box[0]) {
        // rt_box fills all 32 bytes when it has no terminator, so it is copied into a zeroed
        // 33-byte buffer before being printed with %s.
        char name[sizeof rt_box + 1] = {};
        std::memcpy(name, rt_box, sizeof rt_box);
        std::snprintf(buffer, sizeof buffer, "rt_box=\"%s\" ", name);
        out += buffer;
    }
    out += "/>\n\r";
    return out;
}

// ---- set-up -------------------------------------------------------------------------

void CZLod3::InitBuffers()
{
    // Cleared first so that a call without a mesh leaves neither a copy nor a palette from an
    // earlier set-up.
    skinned.clear();
    palette.clear();
    CZMeat* mesh = Mesh();
    if (!mesh)
        return;
    const bool gl = MeatBuffersAvailable();

    // Stops at the first material whose shader has shadow_cast 2, and sets shaderIndex only for
    // the materials up to that point. It never clears cast_shadow.
    for (const MeshMaterialRange& r : mesh->ranges) {
        CZMaterial* m = r.material > 0 ? g_MaterialLibrary.GetMaterial(r.material) : nullptr;
        if (!m)
            continue;
        m->shaderIndex = FindShader(m->shader);
        if (m->shaderIndex >= 0 && m->shaderIndex < kMaxShaders && g_Shaders[m->shaderIndex].shadow_cast == 2) {
            cast_shadow = 1;
            break;
        }
    }

    // GPU and pool modes keep no copy, so Skin logs and returns, and GetIndexedVertex reads the
    // mesh's own points.
    if (skin_mode != SKIN_GPU && skin_mode != SKIN_POOL) {
        skinned = mesh->vertices;
    }
    // The old buffer is freed first, so that a second ReadXml or InitBuffers does not leave the
    // earlier buffer behind.
    if (gl)
        g_Renderer.DeleteBuffer(vertex_buffer);
    // For example, 4 points with a stride of 8 give 32 floats, which is 128 bytes. Modes 3 and 5
    // give 0 bytes and create no buffer here.
    const uint32_t bytes = uint32_t(skinned.size() * 4);
    if ((skin_mode == SKIN_DYNAMIC || skin_mode == SKIN_INTERFACE) && gl) {
        vertex_buffer = VertexBufferDesc{0, 1, 1, bytes};
        g_Renderer.CreateBuffer(vertex_buffer);
    } else if (skin_mode == SKIN_STATIC && gl) {
        // A static instance keeps its pose in a buffer of its own: two static
        // objects on one mesh, or a static one on a mesh first set up by a
        // moving one, would otherwise share or miss the mesh's buffer.
        vertex_buffer = VertexBufferDesc{0, 1, 0, bytes};
        g_Renderer.CreateBuffer(vertex_buffer);
    }
    // At least one entry, so the first Update does not return early; Update then resizes the
    // palette to the bones it covers.
    palette.assign(size_t(std::max(mesh->bone_count, 1)), mat4_t());

    if (mesh->buffer_kind == SKIN_GPU || precache)
        for (const MeshMaterialRange& r : mesh->ranges)
            if (CZMaterial* m = r.material > 0 ? g_MaterialLibrary.GetMaterial(r.material) : nullptr)
                LoadMaterialTextures(*m);
    // A buffer_kind of -1 marks a mesh that no instance has set up yet. The first instance's mode
    // becomes the mesh's kind, and its materials are bound only that once.
    if (mesh->buffer_kind == -1) {
        mesh->buffer_kind = skin_mode;
        mesh->last_skin_mode = skin_mode;
        mesh->BindMaterials();
    }
    // After the mesh has recorded mode 5, the part becomes dynamic. A clone copies that mode and
    // is then set up with a copy and a buffer of its own.
    if (skin_mode == SKIN_POOL)
        skin_mode = SKIN_DYNAMIC;
    // Every mode except GPU starts flagged, so static parts are skinned at the first draw. After
    // that, only Update re-flags the dynamic and interface parts.
    needs_skin = skin_mode == SKIN_GPU ? 0 : 1;
    if (gl)
        g_Renderer.UnbindBuffer(1);
    mesh->last_skin_mode = skin_mode;
}

CZLink* CZLod3::Clone() const
{
    auto* copy = new CZLod3();
    copy->neardistance = neardistance;
    copy->fardistance = fardistance;
    copy->meat = meat;
    // Balances the Release that the clone's destructor makes on the shared cache slot.
    g_MeatCache.AddRef(meat);
    copy->skin_mode = skin_mode;
    copy->cast_shadow = cast_shadow;
    copy->InitBuffers();
    return copy;
}

// ---- each frame ------------------------------------------------------------------------

void CZLod3::Update(uint32_t stamp)
{
    if (animations)
        animations->Apply(stamp);
    CZMeat* mesh = Mesh();
    if (!mesh || palette.empty())
        return;
    CZPosition* owner = parent ? parent->AsPosition() : nullptr;
    if (owner && owner->bones && mesh->bone_count > owner->bone_count) {
        WriteLogParams("MEGAERROR: Bone count (%s) is different (%d instead %d) in lod and owner! (File: %s "
                       "Line: %d)",
                       owner->name, mesh->bone_count, owner->bone_count, "duravo/zlod3", __LINE__);
        WriteLog("MEGAERROR: Bone count corrected to owner count!");
        // The mesh is shared: every instance of it keeps the smaller count.
        mesh->bone_count = owner->bone_count;
    }
    // The palette covers the bones both have (an owner with fewer bones than
    // the shared count reads no bone past its own).
    int32_t bones = mesh->bone_count;
    if (owner && owner->bones)
        bones = std::min(bones, owner->bone_count);
    // Also capped by the number of inverse bind matrices, so that both palette[i] and
    // inverse_binds[i] are in range. Example: a mesh with 3 bones and 3 inverse binds, on an owner
    // with 2 bones, gives 2.
    bones = std::min<int32_t>(bones, int32_t(mesh->inverse_binds.size()));
    // Reassigned only when the size changes, so the palette is not reallocated every frame.
    if (int32_t(palette.size()) != bones)
        palette.assign(size_t(std::max(bones, 0)), mat4_t());
    // Without owner bones, the entries keep the mat4_t() values that assign gave them.
    if (owner && owner->bones)
        for (int32_t i = 0; i < bones; ++i)
            owner->bones[i].matrix.Mat4Multiply(palette[size_t(i)], mesh->inverse_binds[size_t(i)]);
    if (skin_mode == SKIN_DYNAMIC || skin_mode == SKIN_INTERFACE)
        needs_skin = 1;
}

void CZLod3::Render(CZRenderView* view)
{
    CZLink* top = this;
    // Walks up to the topmost object. The 4096-step limit ends the walk even if the parents form a
    // cycle.
    for (int guard = 0; top->parent && guard < 4096; ++guard)
        top = top->parent;
    const CZPosition* owner = top->AsPosition();
    // A topmost link that is not a position counts as distance 0, so the part draws only when
    // neardistance is 0 or less.
    const float distance = owner ? owner->view_distance : 0.0f;
    if (visible && InViewRange(distance))
        RenderLod3Mesh(view, this);
}

void CZLod3::Skin(bool positionsOnly)
{
    const CZMeat* mesh = Mesh();
    if (skinned.empty() || !mesh) {
        WriteLog("Call Skin before init vertex buffers");
        return;
    }
    needs_skin = 0;
    const int32_t stride = mesh->stride;
    const int32_t points = mesh->point_count;
    // Every array must hold exactly point_count records. Otherwise nothing is skinned, yet
    // needs_skin is already cleared.
    if (int64_t(skinned.size()) != int64_t(points) * stride || int64_t(mesh->vertices.size()) != int64_t(points) * stride ||
        int64_t(mesh->skin.size()) != int64_t(points) * kMeatSkinFloats)
        return;
    const int32_t a3 = mesh->attrib3_count;
    const bool normal = !positionsOnly && a3 >= 1;
    const bool frame = a3 == 3;
    // The directions skinned: the normal unless positions only; the second
    // and third only when the mesh has exactly three.
    const int firstDirection = normal ? 0 : 1;
    // Example: attrib3_count 3 skins directions 0 to 2, or only 1 and 2 when positionsOnly is set.
    // A count of 1 or 2 skins only the normal, and 0 skins none.
    const int endDirection = frame ? 3 : (normal ? 1 : 0);
    const int32_t paletteSize = int32_t(palette.size());
    const mat4_t* pal = palette.data();
    const float* source = mesh->vertices.data();
    const float* skin = mesh->skin.data();
    float* out = skinned.data();
    bool badBone = false;

    // Each point: the weighted sum of its bones' matrices (the rotation and
    // translation parts), then that one blended matrix applied to the point
    // and its directions. A zero weight after the first ends the sum; a bone
    // the palette does not hold adds nothing.
    const float limit = float(paletteSize);
    // The common case of the normal alone takes the unrolled path below and skips the general
    // direction loop.
    const bool onlyNormal = firstDirection == 0 && endDirection == 1;
    for (int32_t p = 0; p < points; ++p, source += stride, skin += kMeatSkinFloats, out += stride) {
        float b[12];
        // Each skin record holds four bone indices stored as floats, followed by their four
        // weights. An index outside [0, paletteSize) starts the blend from zero instead.
        if (const float f0 = skin[0]; f0 >= 0.0f && f0 < limit) {
            const float w = skin[4];
            const float* m = pal[int32_t(f0)].m;
            // Takes the three rotation columns (m[0..2], m[4..6], m[8..10]) and the translation
            // (m[12..14]) of a 4x4 matrix. Example: weights 0.5 and 0.5 on identity rotations
            // translated by (1,0,0) and (3,0,0) blend to a translation of (2,0,0).
            b[0] = w * m[0], b[1] = w * m[1], b[2] = w * m[2];
            b[3] = w * m[4], b[4] = w * m[5], b[5] = w * m[6];
            b[6] = w * m[8], b[7] = w * m[9], b[8] = w * m[10];
            b[9] = w * m[12], b[10] = w * m[13], b[11] = w * m[14];
        } else {
            badBone = true;
            for (float& v : b)
                v = 0.0f;
        }
        for (int k = 1; k < 4; ++k) {
            const float w = skin[4 + k];
            if (w == 0.0f)
                break;
            const float fb = skin[k];
            if (!(fb >= 0.0f && fb < limit)) {
                badBone = true;
                // A bad index is skipped, but the later weights are still added.
                continue;
            }
            const float* m = pal[int32_t(fb)].m;
            b[0] += w * m[0], b[1] += w * m[1], b[2] += w * m[2];
            b[3] += w * m[4], b[4] += w * m[5], b[5] += w * m[6];
            b[6] += w * m[8], b[7] += w * m[9], b[8] += w * m[10];
            b[9] += w * m[12], b[10] += w * m[13], b[11] += w * m[14];
        }
        const float x = source[0], y = source[1], z = source[2];
        out[0] = b[0] * x + b[3] * y + b[6] * z + b[9];
        out[1] = b[1] * x + b[4] * y + b[7] * z + b[10];
        out[2] = b[2] * x + b[5] * y + b[8] * z + b[11];
        if (onlyNormal) {
            const float nx = source[3], ny = source[4], nz = source[5];
            out[3] = b[0] * nx + b[3] * ny + b[6] * nz;
            out[4] = b[1] * nx + b[4] * ny + b[7] * nz;
            out[5] = b[2] * nx + b[5] * ny + b[8] * nz;
            continue;
        }
        for (int a = firstDirection; a < endDirection; ++a) {
            const float* d = source + 3 + 3 * a;
            float* o = out + 3 + 3 * a;
            o[0] = b[0] * d[0] + b[3] * d[1] + b[6] * d[2];
            o[1] = b[1] * d[0] + b[4] * d[1] + b[7] * d[2];
            o[2] = b[2] * d[0] + b[5] * d[1] + b[8] * d[2];
        }
    }
    // Logged at most once per part, however many frames contain the bad bones.
    if (badBone && !m_reportedBadBone) {
        m_reportedBadBone = true;
        WriteLogParams("Mesh %s: points weighted to bones its owner does not have are left out", mesh->name);
    }

    // Without meat buffers, the copy is still updated for the triangle queries but never uploaded.
    if (!MeatBuffersAvailable())
        return;
    const uint32_t bytes = uint32_t(skinned.size() * 4);
    // The part's own buffer is used when its size matches. Otherwise, only a part with no buffer
    // of its own uploads into the mesh's buffer of matching size. In every other case, nothing is
    // uploaded.
    if (vertex_buffer.name && vertex_buffer.size == bytes)
        g_Renderer.UploadBuffer(vertex_buffer, skinned.data());
    else if (!vertex_buffer.name && mesh->vertex_buffer.name && mesh->vertex_buffer.size == bytes)
        g_Renderer.UploadBuffer(mesh->vertex_buffer, skinned.data());
}

// ---- queries -------------------------------------------------------------------------

const float* CZLod3::GetIndexedVertex(int32_t indexSlot) const
{
    const CZMeat* mesh = Mesh();
    if (!mesh || indexSlot < 0 || indexSlot >= int32_t(mesh->indices.size()))
        return nullptr;
    const size_t point = mesh->indices[size_t(indexSlot)];
    const std::vector<float>& points = skinned.empty() ? mesh->vertices : skinned;
    const size_t at = point * size_t(mesh->stride);
    // Needs the three position floats of the point; an index past the points gives null.
    return at + 3 <= points.size() ? points.data() + at : nullptr;
}

vec3_t& CZLod3::GetTriangleNormal(vec3_t& out, int32_t triangle) const
{
    out = vec3_t();
    // The bound keeps 3 * triangle + 2 within int32_t: 715827881 * 3 + 2 = 2147483645.
    if (triangle < 0 || triangle > INT32_MAX / 3 - 1)
        return out;
    const float* p0 = GetIndexedVertex(3 * triangle);
    const float* p1 = GetIndexedVertex(3 * triangle + 1);
    const float* p2 = GetIndexedVertex(3 * triangle + 2);
    if (!p0 || !p1 || !p2)
        return out;
    const vec3_t a(p0[0], p0[1], p0[2]), b(p1[0], p1[1], p1[2]), c(p2[0], p2[1], p2[2]);
    out = (b - a).Cross(c - a);
    out.normalize();
    return out;
}

int32_t CZLod3::GetTriangleSurfaceKind(int32_t triangle) const
{
    const CZMeat* mesh = Mesh();
    if (!mesh || triangle < 0 || triangle > INT32_MAX / 3)
        return 0;
    int32_t n = 3 * triangle;
    // The ranges cover consecutive runs of indices. Example: ranges of 6 and 12 indices and
    // triangle 3 give n = 9, which passes the first range and lands at 3 in the second.
    for (const MeshMaterialRange& r : mesh->ranges) {
        if (n >= r.index_count) {
            n -= r.index_count;
            continue;
        }
        const CZMaterial* m = r.material > 0 ? g_MaterialLibrary.GetMaterial(r.material) : nullptr;
        // A material id of 0 or less, or an id the library does not hold, gives surface kind 0.
        return m ? m->surfaceKind : 0;
    }
    return 0;
}

// ---- registration ----------------------------------------------------------------------

void RegisterLod3Reader()
{
    PartReader reader;
    reader.make = [](CZGameObject* owner) -> CZLink* { return new CZLod3(owner); };
    reader.read = [](CZLink* part, CZXmlNode* element, int listKind) {
        auto* lod = static_cast<CZLod3*>(part);
        // The list kind becomes the skin mode before ReadXml, because InitBuffers branches on it.
        lod->skin_mode = listKind;
        return lod->ReadXml(element);
    };
    RegisterPartReader("lod3", std::move(reader));
}
