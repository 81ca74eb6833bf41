/*
 * Connects the mesh cache and the lod3 model parts to the scene, the renderer and the script host.
 * ModelsPort names the mesh behind a lod3 part, and MeshStore gives the scene the cache's unload,
 * usage report and full clear. LoadBuiltinMesh marks the renderer's mesh with an age of 1000,
 * which Clear spares for as long as it is referenced.
 */
#include "duravo/models/models.h"

#include "duravo/models/lod3.h"
#include "duravo/models/meat.h"
#include "duravo/occluder.h"
#include "duravo/scene_ports.h"
#include "duravo/script_bindings.h"
#include "render/render_services.h"
#include "render/renderer.h"

#include <cstdint>

namespace {

// Records held by the renderer itself (the sky): kept through every full
// unload, and listed with the other meshes still in use.
constexpr int32_t kBuiltinAge = 1000;
// Both conditions are required, so a built-in mesh that nothing references any more is cleared
// like any other.
bool Builtin(const CZMeat& m) { return m.age >= kBuiltinAge && m.refcount > 0; }

class ModelsPort : public CZSceneModelsPort {
public:
    const char* Lod3MeshName(const CZLink* part) override
    {
        // Parts of any other class, and lod3 parts without a mesh, give null.
        if (!part || part->GetObjectClass() != OBJ_LOD3)
            return nullptr;
        const CZMeat* mesh = static_cast<const CZLod3*>(part)->Mesh();
        return mesh ? mesh->name : nullptr;
    }
};

class MeshStore : public CZSceneResourceStore {
public:
    void FreeUnused() override { g_MeatCache.CollectUnused(); }
    void ForEachUsed(const std::function<void(const char* name, int uses)>& visit) override
    {
        g_MeatCache.ForEachLoaded([&](int32_t, const CZMeat& m) {
            // Only referenced meshes are listed, built-in ones included.
            if (m.refcount > 0)
                visit(m.name, int(m.refcount));
        });
    }
    // A full unload: every mesh goes but the renderer's own.
    void Clear() override { g_MeatCache.ClearExcept(Builtin); }
};

} // namespace

int32_t LoadBuiltinMesh(const char* file)
{
    const int32_t id = g_MeatCache.GetOrLoad(file, -1);
    CZMeat* mesh = g_MeatCache.Get(id);
    if (!mesh)
        return -1;
    // The age is set on every call, so the mesh counts as built-in even when it was already loaded
    // through a model.
    mesh->age = kBuiltinAge;
    // Only an unbound mesh (-1) is bound. Kind 0 makes BindMaterials create an empty static
    // buffer, which is filled here only when GL gave it a name and the mesh has points.
    if (mesh->buffer_kind == -1) {
        mesh->buffer_kind = 0;
        mesh->BindMaterials();
        if (mesh->vertex_buffer.name && !mesh->vertices.empty())
            g_Renderer.UploadBuffer(mesh->vertex_buffer, mesh->vertices.data());
    }
    return id;
}

void InstallModels()
{
    // Static, so the registered ports outlive this call, and a second call registers the same
    // objects again.
    static ModelsPort port;
    static MeshStore store;
    RegisterLod3Reader();
    ScenePorts().SetModels(&port);
    ScenePorts().SetStore(STORE_MESHES, &store);
    SetOccluderMeshLoader(LoadMeatCollision);
    g_RenderServices.loadSkyMesh = LoadBuiltinMesh;
    g_MeshDrawServices.meshById = [](int32_t id) -> CZRenderMesh* { return g_MeatCache.Get(id); };
    AddScriptBindingsHook(RegisterLod3ScriptFunctions);
    InstallLod3RayMeshPort();
}
