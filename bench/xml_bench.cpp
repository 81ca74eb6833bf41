// XML reader speed on a generated 2 MB scene file, beside pugixml's in-place
// parse of the same bytes and a memchr pass over them (the floor). Every
// variant first copies the document into a work buffer (in-place parsers
// change their input), so the copy is part of every figure including the
// floor. The ratios to the floor and to pugixml are printed at the end.

#include "bench/bench_util.h"
#include "core/xml.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if __has_include(<pugixml.hpp>)
#include <pugixml.hpp>
#define QEL_HAVE_PUGIXML 1
#endif

namespace {

// A scene file much like the level files: objects with transforms, bones,
// controllers, a few CDATA blocks and comments; lines end with "\n\r".
std::string MakeScene(size_t targetBytes)
{
    std::mt19937 rng(7);
    auto num = [&] { return std::to_string(int(rng() % 20000) - 10000) + "." + std::to_string(rng() % 1000); };
    std::string s = "<!-- generated scene -->\n\r<scene screen=\"1\">\n\r\t<resources>\n\r";
    for (int i = 0; i < 8; ++i)
        s += "\t\t<PATH path=\".\\textures\\set" + std::to_string(i) + "\\\"/>\n\r";
    s += "\t</resources>\n\r\t<dynamic_objects>\n\r";
    for (int id = 0; s.size() < targetBytes; ++id) {
        s += "\t\t<object name=\"obj_" + std::to_string(id) + "\" class=\"" + std::to_string(rng() % 40) +
             "\" superclass=\"1\" selectable=\"" + std::to_string(rng() % 2) + "\" group=\"0\">\n\r";
        s += "\t\t\t<position x=\"" + num() + "\" y=\"" + num() + "\" z=\"" + num() + "\"/>\n\r";
        s += "\t\t\t<rotation x=\"" + num() + "\" y=\"" + num() + "\" z=\"" + num() + "\"/>\n\r";
        s += "\t\t\t<controller script=\"_qel_animal\" state=\"idle\"/>\n\r";
        const int bones = int(rng() % 4);
        for (int b = 0; b < bones; ++b) {
            s += "\t\t\t<bone bone_id=\"" + std::to_string(b) + "\" parent_bone_id=\"" + std::to_string(b - 1) +
                 "\" radius=\"" + num() + "\">\n\r";
            s += "\t\t\t\t<center x=\"" + num() + "\" y=\"" + num() + "\" z=\"" + num() + "\"/>\n\r";
            s += "\t\t\t\t<bbox x=\"" + num() + "\" y=\"" + num() + "\" z=\"" + num() + "\"/>\n\r";
            s += "\t\t\t</bone>\n\r";
        }
        if (id % 16 == 0)
            s += "\t\t\t<variables><![CDATA[00a1b2c3d4e5f60718293a4b5c6d7e8f]]></variables>\n\r";
        s += "\t\t</object>\n\r";
    }
    s += "\t</dynamic_objects>\n\r</scene>\n\r";
    return s;
}

const std::string& Scene()
{
    static const std::string scene = MakeScene(2 << 20);
    return scene;
}

// A fresh copy of the document for each run, zero-terminated.
char* Fresh(std::vector<char>& work)
{
    const std::string& scene = Scene();
    work.resize(scene.size() + 1);
    std::memcpy(work.data(), scene.data(), scene.size() + 1);
    return work.data();
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Scene().size()));
}

void BM_MemchrFloor(benchmark::State& state)
{
    std::vector<char> work;
    for (auto _ : state) {
        char* p = Fresh(work);
        char* const end = p + Scene().size();
        size_t tags = 0;
        while ((p = static_cast<char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
            ++tags;
            ++p;
        }
        benchmark::DoNotOptimize(tags);
    }
    SetBytes(state);
}
BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMicrosecond);

void BM_QelParse(benchmark::State& state)
{
    std::vector<char> work;
    for (auto _ : state) {
        CZXmlTree tree;
        tree.Parse(Fresh(work));
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_QelParse)->Unit(benchmark::kMicrosecond);

// The loaders' walk: every element's name, its attribute list, every
// attribute's name and value, CDATA values.
size_t WalkQel(CZXmlNode* node)
{
    size_t sum = 0;
    std::vector<CZXmlNode*> stack;
    for (; node; node = node->GetNextSibling())
        stack.push_back(node);
    while (!stack.empty()) {
        CZXmlNode* n = stack.back();
        stack.pop_back();
        if (n->GetKind() == CZXmlNode::CDATA) {
            sum += std::strlen(n->GetValue().c_str());
        } else {
            sum += std::strlen(n->GetName().c_str());
            CZXmlNodeArray* list = n->GetAttributes();
            for (int i = 0; i < CZXmlNodeArray::GetCount(list); ++i) {
                CZXmlNode* a = list->GetAt(i);
                sum += std::strlen(a->GetName().c_str()) + std::strlen(a->GetValue().c_str());
            }
            CZXmlNodeArray::Free(list);
        }
        for (CZXmlNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
            stack.push_back(c);
    }
    return sum;
}

void BM_QelParseWalk(benchmark::State& state)
{
    std::vector<char> work;
    for (auto _ : state) {
        CZXmlTree tree;
        tree.Parse(Fresh(work));
        benchmark::DoNotOptimize(WalkQel(tree.GetRoot()));
    }
    SetBytes(state);
}
BENCHMARK(BM_QelParseWalk)->Unit(benchmark::kMicrosecond);

#ifdef QEL_HAVE_PUGIXML

size_t WalkPugi(const pugi::xml_node& root)
{
    size_t sum = 0;
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        const pugi::xml_node n = stack.back();
        stack.pop_back();
        if (n.type() == pugi::node_cdata) {
            sum += std::strlen(n.value());
        } else if (n.type() == pugi::node_element) {
            sum += std::strlen(n.name());
            for (const pugi::xml_attribute& a : n.attributes())
                sum += std::strlen(a.name()) + std::strlen(a.value());
        }
        for (const pugi::xml_node& c : n.children())
            stack.push_back(c);
    }
    return sum;
}

void PugiParse(benchmark::State& state, unsigned flags, bool walk)
{
    std::vector<char> work;
    for (auto _ : state) {
        pugi::xml_document doc;
        char* text = Fresh(work);
        doc.load_buffer_inplace(text, Scene().size(), flags);
        if (walk)
            benchmark::DoNotOptimize(WalkPugi(doc.document_element()));
        benchmark::DoNotOptimize(doc.first_child());
    }
    SetBytes(state);
}

void BM_PugiParse(benchmark::State& state)
{
    PugiParse(state, pugi::parse_default, false);
}
BENCHMARK(BM_PugiParse)->Unit(benchmark::kMicrosecond);

void BM_PugiParseMinimal(benchmark::State& state)
{
    PugiParse(state, pugi::parse_minimal | pugi::parse_cdata, false);
}
BENCHMARK(BM_PugiParseMinimal)->Unit(benchmark::kMicrosecond);

void BM_PugiParseWalk(benchmark::State& state)
{
    PugiParse(state, pugi::parse_default, true);
}
BENCHMARK(BM_PugiParseWalk)->Unit(benchmark::kMicrosecond);

#endif

class XmlRatios : public RatioReporter {
    void PrintRatios() override
    {
        std::printf("\nDocument: %zu bytes\n", Scene().size());
        PrintRatio("BM_QelParse", "BM_MemchrFloor", 22);
        PrintRatio("BM_QelParseWalk", "BM_MemchrFloor", 22);
        PrintRatio("BM_PugiParse", "BM_MemchrFloor", 22);
        PrintRatio("BM_PugiParseWalk", "BM_MemchrFloor", 22);
        PrintRatio("BM_QelParse", "BM_PugiParse", 22);
        PrintRatio("BM_QelParse", "BM_PugiParseMinimal", 22);
        PrintRatio("BM_QelParseWalk", "BM_PugiParseWalk", 22);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Freed memory stays with the process, large blocks included: otherwise
    // a parser whose blocks happen to sit at the top of the heap gives its
    // pages back after each document and faults them in again, a cost of the
    // system's (and of its load) that depends on which benchmark ran before.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    XmlRatios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
