// Fuzz target: `occluder` elements from untrusted scene-file text, read onto
// an object with three bones, written back, cloned, and queried by the ray
// test and the push-out.

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetLogEcho(false), true);
    (void)quiet;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (!(n->GetName() == "occluder"))
            continue;
        CZGameObject obj;
        obj.SetBoneCount(3);
        for (int i = 0; i < 3; ++i) {
            obj.bones[i].position = vec3_t(float(i * 10), 0, 0);
            obj.bones[i].scale = vec3_t(1, 1, i == 2 ? 0.0f : 1.0f);
        }
        obj.Update(1);
        CZOccluder* occ = ReadOccluderPart(&obj, n);
        (void)occ->WriteXml();
        std::unique_ptr<CZLink> copy(occ->Clone());
        (void)copy->WriteXml();
        float d = 1000;
        vec3_t p;
        int32_t id = 0;
        OccluderBoxesRayTest(&obj, vec3_t(-500, 1, 2), vec3_t(500, 3, 4), &d, &p, &id);
        PushPointOutOfOccluders(&obj, vec3_t(1, 2, 3), vec3_t(), &d, &p, &id);
    }
    return 0;
}
