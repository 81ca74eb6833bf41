// Fuzz target: `interface_plane` elements from untrusted scene-file text,
// read onto an object (on a GL that does nothing), drawn with the noise
// overlay, written back and read again. Nothing may crash, and after one
// round trip the written text is stable.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/game_object.h"
#include "render/fuzz/null_gl.h"
#include "render/renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string ReadAndWrite(CZGameObject& owner, CZXmlNode* node)
{
    auto* p = new CZInterfacePlane(&owner);
    owner.Attach(p);
    ReadInterfacePlane(p, node);
    p->Fields().fogged = 1;
    p->Render(nullptr);
    std::unique_ptr<CZLink> copy(p->Clone());
    copy->Render(nullptr);
    std::string out = p->WriteXml();
    p->LinkDelete();
    return out;
}

std::string Again(CZGameObject& owner, const std::string& text)
{
    std::string copy = text;
    CZXmlTree tree;
    tree.Parse(copy.data());
    CZXmlNode* root = tree.GetRoot();
    if (!root)
        std::abort();
    return ReadAndWrite(owner, root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), nullgl::Install(), g_RenderState.contextLive = true, true);
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (!(n->GetName() == "interface_plane"))
            continue;
        CZGameObject owner;
        owner.SetBoneCount(1);
        const std::string first = ReadAndWrite(owner, n);
        const std::string second = Again(owner, first);
        if (Again(owner, second) != second)
            std::abort();
    }
    return 0;
}
