// Fuzz target: the in-place XML reader. The input becomes a zero-terminated
// buffer of exactly its size (plus the zero); the tree is walked the way the
// loaders walk it, reading every name, value and attribute, twice.
#include "core/maths.h"
#include "core/xml.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

volatile uint32_t g_Sink;

void Use(CZXmlString s)
{
    g_Sink = g_Sink + uint32_t(std::strlen(s.c_str()));
}

void Visit(CZXmlNode* node)
{
    Use(node->GetName());
    g_Sink = g_Sink + uint32_t(node->GetKind());
    CZXmlNodeArray* list = node->GetAttributes();
    for (int i = 0; i < CZXmlNodeArray::GetCount(list); ++i) {
        CZXmlNode* a = list->GetAt(i);
        g_Sink = g_Sink + uint32_t(a->GetKind());
        Use(a->GetValue());
        Use(a->GetName());
        if (i == 1)
            Use(CZXmlNode::GetName(CZXmlNodeArray::FindAttribute(list, a->text)));
    }
    int n = 0;
    float f = 0;
    char small[8];
    std::string text;
    GetXmlAttrInt(list, "x", &n);
    GetXmlAttrFloat(list, "y", &f);
    GetXmlAttrString(list, "name", small);
    GetXmlAttrString(list, "name", text);
    CZXmlNodeArray::Free(list);
    Use(node->GetValue());
    const vec3_t v = ReadXmlVec3(node);
    g_Sink = g_Sink + uint32_t(n) + uint32_t(v.x == f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> buffer(data, data + size);
    buffer.push_back('\0');
    CZXmlTree tree;
    tree.SetFeature("namespaces", 0);
    tree.Parse(buffer.data());

    // Links point forward inside the array, so the walk below ends.
    const int64_t count = int64_t(tree.nodes.size());
    for (int64_t i = 0; i < count; ++i) {
        const CZXmlNode& node = tree.nodes[size_t(i)];
        if (node.firstChild < 0 || node.nextSibling < 0 || i + node.firstChild >= count ||
            i + node.nextSibling >= count)
            __builtin_trap();
    }
    // The loaders' walk: first child and next sibling, with an explicit stack.
    std::vector<CZXmlNode*> stack;
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling())
        stack.push_back(n);
    size_t visited = 0;
    while (!stack.empty()) {
        CZXmlNode* node = stack.back();
        stack.pop_back();
        if (++visited > size_t(count))
            __builtin_trap(); // a node reached twice
        Visit(node);
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
            stack.push_back(c);
    }
    // Every node once more, after the cuts of the first pass.
    for (CZXmlNode& node : tree.nodes)
        Visit(&node);
    tree.Free();
    return 0;
}
