// Fuzz target: grow mesh files (the collision form of the mesh files) from
// untrusted bytes. A mesh the reader takes has every index below its point
// count and exactly the bytes its counts promise; a small one is scattered.
#include "core/log.h"
#include "duravo/elements/grow_field.h"
#include "duravo/elements/grow_place.h"
#include "duravo/models/meat.h"
#include "duravo/occluder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), true);
    (void)ready;
    static std::vector<float> density;
    if (density.empty())
        BuildGrowDensityTable(density);

    OccluderMesh mesh;
    if (!ParseMeatCollision(mesh, data, size, "fuzz.meat3"))
        return 0;
    if (mesh.point_count < 0 || mesh.vertices.size() != size_t(mesh.point_count) * 3 ||
        mesh.indices.size() != size_t(mesh.index_count) || size < 16 + mesh.vertices.size() * 4 + mesh.indices.size() * 2)
        std::abort();
    for (uint16_t i : mesh.indices)
        if (i >= mesh.point_count)
            std::abort();

    // Scatter small meshes (a grid of at most 100 steps across) at step 10.
    if (mesh.index_count > 48)
        return 0;
    CZGrowPlace place;
    for (int32_t i = 0; i < mesh.point_count; ++i) {
        const vec3_t v(mesh.vertices[size_t(i) * 3], mesh.vertices[size_t(i) * 3 + 1], mesh.vertices[size_t(i) * 3 + 2]);
        if (!(std::fabs(v.x) <= 500.0f && std::fabs(v.y) <= 500.0f && std::fabs(v.z) <= 1e6f))
            return 0;
        place.vertices.push_back(v);
    }
    place.indices = mesh.indices;
    place.grow_density = 1.5f;
    place.ScatterItems(density.data());
    for (const GrowItem& it : place.items)
        if (it.kind >= uint32_t(kGrowSeedCount))
            std::abort();
    return 0;
}
