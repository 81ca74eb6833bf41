// Fuzz target: ".meat3" mesh files and their collision variant from untrusted
// bytes. A mesh that loads is shown by a moving model part on an owner with
// fewer bones than the mesh, updated and skinned, and its triangles queried.

#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/models/meat.h"
#include "duravo/occluder.h"
#include "fuzz_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& folder = FuzzFolder();
    OccluderMesh collision;
    ParseMeatCollision(collision, data, size, "fuzz.meat3");

    CZMeat probe;
    if (!ParseMeatFile(probe, data, size, "fuzz.meat3"))
        return 0;
    std::ofstream(folder / "fuzz.meat3", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    g_MeatCache.Clear();
    {
        CZGameObject owner;
        owner.SetBoneCount(3);
        for (int i = 0; i < 3; ++i)
            owner.bones[i].matrix.Mat4Translate(float(i), 2, 3);
        auto* lod = new CZLod3(&owner);
        owner.Attach(lod);
        lod->skin_mode = SKIN_DYNAMIC;
        lod->meat = g_MeatCache.GetOrLoad("fuzz.meat3", -1);
        if (lod->meat >= 0) {
            lod->InitBuffers();
            lod->Update(1);
            lod->Skin(false);
            lod->Skin(true);
            vec3_t n;
            for (int32_t t = -1; t < 4; ++t) {
                lod->GetTriangleNormal(n, t);
                lod->GetTriangleSurfaceKind(t);
            }
            (void)lod->WriteXml();
        }
    }
    g_MeatCache.Clear();
    return 0;
}
