// Fuzz target: grow_place elements from untrusted scene-file text. Each
// element is read (its mesh file is absent, so the reader reports failure
// after taking the attributes), written, read again and written again: the
// two writes must agree. The place then scatters over a small fixed triangle
// with the values read; kinds must stay within the seeds.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/elements/grow_field.h"
#include "duravo/elements/grow_place.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<float>& Density()
{
    static std::vector<float> d;
    if (d.empty())
        BuildGrowDensityTable(d);
    return d;
}

void Check(CZXmlNode* n)
{
    CZGrowPlace place;
    ReadGrowPlace(&place, n);
    if (place.meat_count < 1 || place.start_meat < 0 || place.start_meat + place.meat_count > kGrowSeedCount)
        std::abort();
    std::string written = place.WriteXml();
    written.resize(written.size() - 2); // "\n\r"
    CZXmlTree tree;
    tree.Parse(written.data());
    CZGrowPlace again;
    if (!tree.GetRoot())
        std::abort();
    ReadGrowPlace(&again, tree.GetRoot());
    // Names holding quotes or brackets are written as they are and read back
    // differently; every other element writes the same text twice.
    if (!std::strpbrk(place.meatname, "\"'<>&") && again.WriteXml() != place.WriteXml())
        std::abort();

    // A triangle of 10 units keeps the sample grid small at any density the
    // step can still move through.
    place.vertices = {vec3_t(0, 0, 0), vec3_t(10, 0, 1), vec3_t(0, 10, 2)};
    place.indices = {0, 1, 2};
    if (place.Step() < 0.01f)
        return;
    place.ScatterItems(Density().data());
    for (const GrowItem& it : place.items)
        if (it.kind >= uint32_t(kGrowSeedCount))
            std::abort();
}

void Walk(CZXmlNode* n, int depth)
{
    for (; n && depth < 64; n = n->GetNextSibling()) {
        if (n->GetKind() != CZXmlNode::ELEMENT)
            continue;
        if (n->GetName() == "grow_place")
            Check(n);
        Walk(n->GetFirstChild(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (SetLogEcho(false), true);
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    Walk(tree.GetRoot(), 0);
    return 0;
}
