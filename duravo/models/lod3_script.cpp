// The LOD script methods of model parts (object classes 11 and 10).
#include "duravo/models/lod3.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "render/material_library.h"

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
    scAdd_External_Symbol("LOD.GetMatID", &LOD_GetMatID);
    scAdd_External_Symbol("LOD.SetMatID", &LOD_SetMatID);
    scAdd_External_Symbol("LOD.CreateMaterial", &LOD_CreateMaterial);
    scAdd_External_Symbol("LOD.FreeMaterial", &LOD_FreeMaterial);
}
