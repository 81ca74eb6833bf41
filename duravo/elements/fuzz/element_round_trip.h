#pragma once
// The driver shared by the element fuzz targets: every top-level element of
// the input named `tag` is read onto a fresh object with `boneCount` bones,
// written back, and read and written twice more; after one round trip the
// written text must be stable. `readAndWrite(owner, node)` reads one element
// onto the owner, exercises it and returns what it writes.

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "render/fuzz/null_gl.h"
#include "render/renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

template <class ReadAndWrite>
int FuzzElementRoundTrip(const uint8_t* data, size_t size, const char* tag, int boneCount,
                         ReadAndWrite readAndWrite)
{
    static bool ready = (SetLogEcho(false), nullgl::Install(), g_RenderState.contextLive = true, true);
    (void)ready;
    auto again = [&](CZGameObject& owner, const std::string& text) {
        std::string copy = text;
        CZXmlTree tree;
        tree.Parse(copy.data());
        CZXmlNode* root = tree.GetRoot();
        if (!root)
            std::abort();
        return readAndWrite(owner, root);
    };
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (!(n->GetName() == tag))
            continue;
        CZGameObject owner;
        owner.SetBoneCount(boneCount);
        const std::string first = readAndWrite(owner, n);
        const std::string second = again(owner, first);
        if (again(owner, second) != second)
            std::abort();
    }
    return 0;
}
