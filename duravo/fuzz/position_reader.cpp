// Fuzz target: a `position` element (bones and animations) from untrusted
// scene-file text, read into a game object and updated once.

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"

#include <cstddef>
#include <cstdint>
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
        if (!(n->GetName() == "position"))
            continue;
        CZGameObject obj;
        obj.ReadXml(n);
        obj.Update(1);
        (void)obj.WriteXml();
    }
    return 0;
}
