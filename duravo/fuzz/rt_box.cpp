// Fuzz target: `rt_box` elements from untrusted scene-file text, read onto an
// object with one bone (on a GL that does nothing, so a positive size fails
// to make its target), updated, written back and read again. Nothing may
// crash, the name list never passes its capacity, and the text written reads
// back to the same element.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "render/fuzz/null_gl.h"
#include "duravo/rt_box.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ReadAndWrite(CZGameObject& owner, CZXmlNode* node, uint32_t& count)
{
    auto* box = new CZRenderTargetBox(&owner);
    owner.Attach(box);
    ReadRenderTargetBox(box, node);
    if (box->object_count > uint32_t(kMaxBoxObjects) || box->names.size() != box->object_count)
        std::abort();
    box->Update(1);
    count = box->object_count;
    std::string out = box->WriteXml();
    box->LinkDelete();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), nullgl::Install(), true);
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (!(n->GetName() == "rt_box"))
            continue;
        CZGameObject owner;
        owner.SetName("owner");
        owner.SetBoneCount(1);
        owner.bones[0].UpdateMatrix(1, mat4_t());
        uint32_t count = 0, again = 0;
        std::string written = ReadAndWrite(owner, n, count);
        std::string copy = written;
        CZXmlTree second;
        second.Parse(copy.data());
        CZXmlNode* root = second.GetRoot();
        if (!root)
            std::abort();
        const std::string rewritten = ReadAndWrite(owner, root, again);
        if (again != count || rewritten != written)
            std::abort();
    }
    return 0;
}
