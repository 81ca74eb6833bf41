// The ray test's view of model instances: the triangles of a `lod3` part as
// the room queries test them. A skinned instance is tested in the world as
// its skinned copy stands; one not yet skinned (a static model before its
// first draw) is tested in its mesh's frame placed by its owner's bone.
#include "duravo/models/lod3.h"
#include "duravo/models/models.h"
#include "duravo/position.h"
#include "duravo/ray_query.h"

namespace {

class Lod3RayMeshPort : public CZRayMeshPort {
public:
    bool GetRayMesh(const CZLink* part, RayMesh& out) override
    {
        if (!part || part->GetObjectClass() != OBJ_LOD3)
            return false;
        const auto* lod = static_cast<const CZLod3*>(part);
        const CZMeat* mesh = lod->Mesh();
        if (!mesh || mesh->point_count <= 0 || mesh->stride < 3 || mesh->indices.empty())
            return false;
        const size_t floats = size_t(mesh->point_count) * size_t(mesh->stride);
        out.point_count = mesh->point_count;
        out.index_count = int32_t(mesh->indices.size());
        out.stride = mesh->stride;
        out.indices = mesh->indices.data();
        if (!lod->skinned.empty() && !lod->needs_skin && lod->skinned.size() >= floats) {
            out.points = lod->skinned.data();
            out.in_model_frame = false;
            return true;
        }
        if (mesh->vertices.size() < floats)
            return false;
        out.points = mesh->vertices.data();
        CZLink* owner = lod->parent;
        const CZPosition* p = owner ? owner->AsPosition() : nullptr;
        out.in_model_frame = true;
        out.model_matrix = p && p->bones && p->bone_count > 0 ? p->bones[0].matrix : mat4_t();
        return true;
    }
};

} // namespace

void InstallLod3RayMeshPort()
{
    static Lod3RayMeshPort port;
    SetRayMeshPort(&port);
}
