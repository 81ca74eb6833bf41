// Fuzz target: `text_window` elements from untrusted scene-file text, read
// onto an object (laid out with the font the element names, on a GL that does
// nothing), drawn, written back and read again. Nothing may crash, the glyphs
// stay within the text, and after one round trip the written text is stable.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "render/fuzz/null_gl.h"
#include "render/renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ReadAndWrite(CZGameObject& owner, CZXmlNode* node)
{
    auto* w = new CZTextWindow(&owner);
    owner.Attach(w);
    ReadTextWindow(w, node);
    if (w->GlyphCount() < 0 || size_t(w->GlyphCount()) > w->text.size())
        std::abort();
    w->active = 1;
    w->Render(nullptr);
    std::string out = w->WriteXml();
    w->LinkDelete();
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
        if (!(n->GetName() == "text_window"))
            continue;
        CZGameObject owner;
        owner.SetBoneCount(2);
        const std::string first = ReadAndWrite(owner, n);
        const std::string second = Again(owner, first);
        if (Again(owner, second) != second)
            std::abort();
    }
    return 0;
}
