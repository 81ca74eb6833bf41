// Fuzz target: `lod3` elements from untrusted scene-file text, read in every
// skin mode onto an object with two bones (the mesh of the element must be
// one of the folder's: a small skinned mesh "fz.meat3"), written back and
// read again, cloned, updated and skinned.

#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/models/meat_file.h"
#include "fuzz_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

namespace {

void WriteMesh(const std::filesystem::path& folder)
{
    MeatFileData d;
    d.materials = {{"fz_mat", 6}};
    d.points = {0, 0, 0, 0, 0, 1, 0, 0, 10, 0, 0, 0, 0, 1, 1, 0, 0, 10, 0, 0, 0, 1, 0, 1, 10, 10, 0, 0, 0, 1, 1, 1};
    d.indices = {0, 1, 2, 1, 3, 2};
    d.bone_count = 3;
    d.skin = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 0.5f, 0.5f, 0, 0, 1, 2, 0, 0, 0.5f, 0.5f, 0, 0};
    for (int b = 0; b < 3; ++b)
        d.inverse_binds.insert(d.inverse_binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const std::vector<uint8_t> bytes = EncodeMeatFile(d);
    std::ofstream(folder / "fz.meat3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Exercise(CZLod3* lod)
{
    lod->Update(1);
    if (!lod->skinned.empty())
        lod->Skin(false);
    vec3_t n;
    lod->GetTriangleNormal(n, 1);
    lod->GetTriangleSurfaceKind(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (WriteMesh(FuzzFolder()), true);
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    int mode = 0;
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling(), ++mode) {
        if (!(n->GetName() == "lod3"))
            continue;
        CZGameObject owner;
        owner.SetName("fuzz");
        owner.SetBoneCount(2);
        auto* lod = new CZLod3(&owner);
        owner.Attach(lod);
        static const int kModes[] = {0, 1, 2, 3, 5};
        lod->skin_mode = kModes[mode % 5];
        if (!lod->ReadXml(n))
            continue;
        Exercise(lod);
        // Written back, the element reads the same.
        std::string written = lod->WriteXml();
        std::vector<char> again(written.begin(), written.end());
        again.push_back('\0');
        CZXmlTree tree2;
        tree2.Parse(again.data());
        auto* second = new CZLod3(&owner);
        owner.Attach(second);
        second->skin_mode = SKIN_DYNAMIC;
        if (second->ReadXml(tree2.GetRoot()))
            Exercise(second);
        std::unique_ptr<CZLink> copy(lod->Clone());
        Exercise(static_cast<CZLod3*>(copy.get()));
    }
    return 0;
}
