// The LOD script methods of model parts (object classes 11 and 10).
#include "duravo/models/lod3.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "render/material_library.h"

// Scripts hold a material (the MATERIAL* of LOD.GetMaterial) by a handle of
// its own kind. The library keeps its records for the program's life but may
// drop them all at once (Clear) or empty one: a handle resolves only while
// the record is still one of the library's and referenced.
constexpr uint32_t kScriptMaterialHandleKind = kScHandleFirstHostKind + 2;

template <>
struct scHandleTraits<CZMaterial> {
    static constexpr bool isHandle = true;
    static CZMaterial* Resolve(uint32_t handle)
    {
        void* p = scHandleGet(handle, kScriptMaterialHandleKind);
        if (!p)
            return nullptr;
        // Compared by address first: the record is only read once it is known
        // to be alive.
        for (int32_t i = 1; i < g_MaterialLibrary.Count(); ++i)
            if (CZMaterial* m = g_MaterialLibrary.GetMaterial(i); m == p)
                return m->index != 0 && m->refCount != 0 ? m : nullptr;
        return nullptr;
    }
    static uint32_t HandleOf(CZMaterial* m) { return m ? scHandleOf(m, kScriptMaterialHandleKind) : 0; }
};

namespace {

// The drawn mesh of a model part; null (and a script error for a missing
// object) otherwise.
CZRenderMesh* MeshOf(CZLink* link, const char* function)
{
    if (!link) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
        return nullptr;
    }
    CZRenderLod* lod = AsRenderLod(link);
    return lod ? lod->RenderMesh() : nullptr;
}

MeshMaterialRange* RangeOf(CZLink* link, int32_t i, const char* function)
{
    CZRenderMesh* mesh = MeshOf(link, function);
    if (!mesh || i < 0 || i >= int32_t(mesh->ranges.size()))
        return nullptr;
    return &mesh->ranges[size_t(i)];
}

int32_t LOD_GetMaterialsCount(CZLink* l)
{
    CZRenderMesh* mesh = MeshOf(l, "LOD.GetMaterialsCount");
    return mesh ? int32_t(mesh->ranges.size()) : 0;
}

// The material record of range i; null without a mesh, out of range or for a
// range without a material.
CZMaterial* LOD_GetMaterial(CZLink* l, int32_t i)
{
    const MeshMaterialRange* r = RangeOf(l, i, "LOD.GetMaterial");
    CZMaterial* m = r && r->material > 0 ? g_MaterialLibrary.GetMaterial(r->material) : nullptr;
    return m && m->index != 0 && m->refCount != 0 ? m : nullptr;
}

// A null or dead material (its handle resolves to nothing) is a script error.
void MAT_GetUVShift(CZMaterial* m, vec3_t& out)
{
    if (Need(m, "MATERIAL.GetUVShift"))
        m->GetUVShift(out);
}
void MAT_SetUVShift(CZMaterial* m, vec3_t shift)
{
    if (Need(m, "MATERIAL.SetUVShift"))
        m->SetUVShift(shift);
}

int32_t LOD_GetMatID(CZLink* l, int32_t i)
{
    const MeshMaterialRange* r = RangeOf(l, i, "LOD.GetMatID");
    return r ? r->material : 0;
}

// Changes the shared mesh: every object that shows it changes. The mesh
// holds one reference of each range's material and gives it back when it
// goes, so the range takes a reference of the new material and gives the
// old one back (else freeing the mesh would drop a reference it never had).
void LOD_SetMatID(CZLink* l, int32_t i, int32_t id)
{
    MeshMaterialRange* r = RangeOf(l, i, "LOD.SetMatID");
    if (!r || r->material == id)
        return;
    CZMaterial* m = id > 0 ? g_MaterialLibrary.GetMaterial(id) : nullptr;
    if (m && m->index != 0)
        ++m->refCount;
    if (r->material > 0)
        g_MaterialLibrary.ReleaseMaterial(r->material);
    r->material = m && m->index != 0 ? id : 0;
}

int32_t LOD_CreateMaterial(CZLink* l, const char* name)
{
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", "LOD.CreateMaterial");
        return 0;
    }
    const int32_t id = g_MaterialLibrary.LoadMaterial(name ? name : "", 255, 0);
    if (CZMaterial* m = id > 0 ? g_MaterialLibrary.GetMaterial(id) : nullptr)
        LoadMaterialTextures(*m);
    return id;
}

void LOD_FreeMaterial(CZLink* l, int32_t id)
{
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", "LOD.FreeMaterial");
        return;
    }
    g_MaterialLibrary.ReleaseMaterial(id);
}

} // namespace

int32_t LodGetMaterialsCount(CZLink* l) { return LOD_GetMaterialsCount(l); }
int32_t LodGetMatID(CZLink* l, int32_t i) { return LOD_GetMatID(l, i); }
void LodSetMatID(CZLink* l, int32_t i, int32_t id) { LOD_SetMatID(l, i, id); }

void RegisterLod3ScriptFunctions()
{
    scAdd_External_Symbol("LOD.GetMaterialsCount", &LOD_GetMaterialsCount);
    scAdd_External_Symbol("LOD.GetMaterial", &LOD_GetMaterial);
    scAdd_External_Symbol("LOD.GetMatID", &LOD_GetMatID);
    scAdd_External_Symbol("MATERIAL.GetUVShift", &MAT_GetUVShift);
    scAdd_External_Symbol("MATERIAL.SetUVShift", &MAT_SetUVShift);
    scAdd_External_Symbol("LOD.SetMatID", &LOD_SetMatID);
    scAdd_External_Symbol("LOD.CreateMaterial", &LOD_CreateMaterial);
    scAdd_External_Symbol("LOD.FreeMaterial", &LOD_FreeMaterial);
}
