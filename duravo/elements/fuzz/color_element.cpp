// Fuzz target: colour and vector elements from untrusted scene-file text:
// every element is read both ways, written, and the written text read again.
// Nothing may crash, and after one round trip the written text is stable.
#include "core/log.h"
#include "core/xml.h"
#include "core/xml_vector.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

CZXmlNode* Parse(CZXmlTree& tree, std::string& text)
{
    tree.Parse(text.data());
    CZXmlNode* root = tree.GetRoot();
    if (!root)
        std::abort();
    return root;
}

void Check(CZXmlNode* n)
{
    float c[4];
    ReadColorElement(n, c);
    std::string colour = WriteColorElement("color", c);
    CZXmlTree t1;
    ReadColorElement(Parse(t1, colour), c);
    const std::string colourAgain = WriteColorElement("color", c);
    std::string copy = colourAgain;
    CZXmlTree t2;
    ReadColorElement(Parse(t2, copy), c);
    if (WriteColorElement("color", c) != colourAgain)
        std::abort();

    std::string vector = WriteXmlVector("position", ReadXmlVector(n));
    (void)ReadXmlVec3(n);
    CZXmlTree t3;
    const std::string vectorAgain = WriteXmlVector("position", ReadXmlVector(Parse(t3, vector)));
    std::string copy2 = vectorAgain;
    CZXmlTree t4;
    if (WriteXmlVector("position", ReadXmlVector(Parse(t4, copy2))) != vectorAgain)
        std::abort();
}

void Walk(CZXmlNode* n, int depth)
{
    for (; n && depth < 64; n = n->GetNextSibling()) {
        if (n->GetKind() != CZXmlNode::ELEMENT)
            continue;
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
