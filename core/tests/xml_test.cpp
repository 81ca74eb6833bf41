#include "core/maths.h"
#include "core/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<pugixml.hpp>)
#include <pugixml.hpp>
#define QEL_HAVE_PUGIXML 1
#endif

namespace {

// A document and its tree. The buffer is exactly the text plus its zero, so
// a read past the end is caught by the address sanitizer.
struct Doc {
    explicit Doc(std::string_view text) : buffer(text.begin(), text.end())
    {
        buffer.push_back('\0');
        tree.SetFeature("namespaces", 0);
        tree.SetFeature("white-space-in-element-content", 1);
        tree.Parse(buffer.data());
    }
    CZXmlNode* Node(size_t i) { return i < tree.nodes.size() ? &tree.nodes[i] : nullptr; }
    size_t Count() const { return tree.nodes.size(); }

    std::vector<char> buffer;
    CZXmlTree tree;
};

std::string Name(CZXmlNode* node)
{
    return CZXmlNode::GetName(node).c_str();
}

std::string Value(CZXmlNode* node)
{
    return CZXmlNode::GetValue(node).c_str();
}

// The value of attribute `name` of `node`, "<none>" when absent.
std::string Attr(CZXmlNode* node, const char* name)
{
    CZXmlNodeArray* list = CZXmlNode::GetAttributes(node);
    CZXmlNode* a = CZXmlNodeArray::FindAttribute(list, name);
    std::string v = a ? Value(a) : "<none>";
    CZXmlNodeArray::Free(list);
    return v;
}

// The shape of a tree as text: name(children) siblings, CDATA as [value].
std::string Shape(CZXmlNode* node)
{
    std::string out;
    for (; node; node = node->GetNextSibling()) {
        if (!out.empty())
            out += ' ';
        if (node->GetKind() == CZXmlNode::CDATA)
            out += "[" + Value(node) + "]";
        else
            out += Name(node);
        if (CZXmlNode* child = node->GetFirstChild())
            out += "(" + Shape(child) + ")";
    }
    return out;
}

} // namespace

TEST(XmlTest, ElementsAttributesAndLinks)
{
    Doc d("<a x=\"1\"><b/><c y='two'/></a>");
    ASSERT_EQ(d.Count(), 3u);
    CZXmlNode* a = d.tree.GetRoot();
    CZXmlNode *b = d.Node(1), *c = d.Node(2);
    EXPECT_EQ(a->GetFirstChild(), b);
    EXPECT_EQ(b->GetNextSibling(), c);
    EXPECT_EQ(c->GetNextSibling(), nullptr);
    EXPECT_EQ(a->GetNextSibling(), nullptr);
    EXPECT_EQ(b->GetFirstChild(), nullptr);
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(b->GetName(), "b");
    EXPECT_EQ(b->GetAttributes(), nullptr);
    CZXmlNodeArray* list = a->GetAttributes();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_NE(list->FindAttribute("x"), nullptr);
    EXPECT_EQ(Value(list->FindAttribute("x")), "1");
    EXPECT_EQ(list->FindAttribute("y"), nullptr);
    list->Free();
    EXPECT_EQ(Attr(c, "y"), "two");
    EXPECT_EQ(a->GetKind(), CZXmlNode::ELEMENT);
    EXPECT_EQ(CZXmlNode::GetKind(nullptr), CZXmlNode::NONE);
    EXPECT_EQ(Name(nullptr), "");
    EXPECT_EQ(CZXmlNode::GetFirstChild(nullptr), nullptr);
    EXPECT_EQ(CZXmlNodeArray::GetCount(nullptr), 0);
    EXPECT_EQ(CZXmlNodeArray::GetAt(nullptr, 0), nullptr);

    d.tree.Free();
    EXPECT_EQ(d.tree.GetRoot(), nullptr);
}

// The quirks scene files written for this reader rely on, as a table: the
// document, the tree's shape, and attribute lookups "element.attribute=value"
// on nodes given by index.
TEST(XmlTest, EdgeCases)
{
    struct Case {
        const char* what;
        const char* text;
        const char* shape;
        size_t nodes;
        std::vector<std::tuple<size_t, const char*, const char*>> attrs; // node, name, value
    } cases[] = {
        {"leading comment and doctype are skipped", "<!-- hi --><!DOCTYPE scene><a/>", "a", 1, {}},
        {"a processing instruction encloses the rest", "<?xml version=\"1.0\"?>\n<a k=\"v\"><b/></a>",
         "?xml(a(b))", 3, {{1, "k", "v"}}},
        {"a comment ends at its first >", "<a><!-- x > y --><b/></a>", "a", 2, {}},
        {"CDATA child", "<a><![CDATA[0a1b]]></a>", "a([0a1b])", 2, {}},
        {"CDATA beside elements", "<a><b/><![CDATA[xyz]]><c/></a>", "a(b [xyz] c)", 4, {}},
        {"> in a value ends the attribute scan", "<a x=\"p>q\" y=\"2\"/>", "a", 1,
         {{0, "x", "p>q"}, {0, "y", "<none>"}}},
        {"< in a double-quoted value", "<a x=\"<b>\"/>", "a", 1, {{0, "x", "<b>"}}},
        {"< in a single-quoted value", "<a x='<b>'/>", "a b", 2, {}},
        {"entities and blanks kept", "<a x=\"&amp; \" y=\" v \"/>", "a", 1, {{0, "x", "&amp; "}, {0, "y", " v "}}},
        {"tab does not separate attributes", "<a\tx=\"1\"/>", "a\tx=\"1\"", 1, {{0, "x", "<none>"}}},
        {"line breaks separate attributes", "<a\nx=\"1\"\r\ny=\"2\"/>", "a", 1, {{0, "x", "1"}, {0, "y", "2"}}},
        {"odd quote in text hides tags", "<a>say \"hi<b/></a><c/>", "a", 1, {}},
        {"even quotes in text do not", "<a>say \"hi\"<b/></a>", "a(b)", 2, {}},
        {"unquoted value is not a value", "<a x=1 y=\"2\"/>", "a", 1, {{0, "x", "2"}, {0, "y", "2"}}},
        {"unquoted value at the end", "<a x=1/>", "a", 1, {{0, "x", ""}}},
        {"end tag at the top level ends the parse", "<a/></b><c/>", "a", 1, {}},
        {"unclosed elements end with the text", "<a><b><c>", "a(b(c))", 3, {}},
        {"siblings after nested children", "<r><a><b/></a><c><d/><e/></c></r>", "r(a(b) c(d e))", 6, {}},
        {"blank before /> makes an attribute", "<a />", "a", 1, {{0, "/>", ""}}},
        {"]] ends a value", "<a x=\"p]]q\"/>", "a", 1, {{0, "x", "p"}}},
        {"stray > opens a level", "<a/>><b/>", "a(b)", 2, {}},
        {"empty document", "", "", 0, {}},
        {"text only", "just text", "", 0, {}},
    };
    for (const auto& c : cases) {
        Doc d(c.text);
        EXPECT_EQ(d.Count(), c.nodes) << c.what;
        EXPECT_EQ(Shape(d.tree.GetRoot()), c.shape) << c.what;
        for (const auto& [node, name, value] : c.attrs)
            EXPECT_EQ(Attr(d.Node(node), name), value) << c.what << ": " << name;
    }
}

TEST(XmlTest, ValuesOfElementsAndCdata)
{
    Doc d("<a id=\"7\" name='n'>text \"q\"<![CDATA[0a1b]]><b>\"inner\"</b><c/></a>");
    CZXmlNode* a = d.tree.GetRoot();
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(Value(a), "7");
    EXPECT_EQ(Value(a), "7"); // a second call gives the same value
    CZXmlNode* cdata = a->GetFirstChild();
    ASSERT_NE(cdata, nullptr);
    EXPECT_EQ(cdata->GetKind(), CZXmlNode::CDATA);
    EXPECT_EQ(Name(cdata), "");
    EXPECT_EQ(Value(cdata), "0a1b");
    EXPECT_EQ(Value(cdata), "0a1b");
    // An element without quoted values has no value, even after its name was
    // cut at its ">": text between tags is never a value.
    CZXmlNode* b = cdata->GetNextSibling();
    EXPECT_EQ(Name(b), "b");
    EXPECT_EQ(Value(b), "");
    EXPECT_EQ(b->GetAttributes(), nullptr);
    CZXmlNode* c = b->GetNextSibling();
    EXPECT_EQ(Value(c), "");
}

TEST(XmlTest, NameCutDoesNotLetTheTagScanRunIntoTheContent)
{
    Doc d("<b>\n  <c x=\"1\"/></b>");
    CZXmlNode* b = d.tree.GetRoot();
    EXPECT_EQ(b->GetName(), "b"); // cuts at the tag's ">"
    EXPECT_EQ(b->GetAttributes(), nullptr);
    EXPECT_EQ(Value(b), "");
    EXPECT_EQ(Attr(b->GetFirstChild(), "x"), "1");
}

TEST(XmlTest, AttributeKindsAndNames)
{
    Doc d("<a p=\"1\"\nq=\"2\" r=\"3\"/>");
    CZXmlNodeArray* list = d.tree.GetRoot()->GetAttributes();
    ASSERT_EQ(CZXmlNodeArray::GetCount(list), 3);
    CZXmlNode* p = list->GetAt(0);
    CZXmlNode* q = list->GetAt(1);
    EXPECT_EQ(p->GetKind(), CZXmlNode::ATTRIBUTE);
    EXPECT_EQ(q->GetKind(), CZXmlNode::ELEMENT); // preceded by a line break
    EXPECT_EQ(Name(q), "q=\"2\"");
    EXPECT_EQ(Name(p), "p");
    EXPECT_EQ(list->GetAt(3), nullptr);
    EXPECT_EQ(list->GetAt(-1), nullptr);
    // The lookup still finds q; then its name ends at "=".
    EXPECT_EQ(list->FindAttribute("q"), q);
    EXPECT_EQ(Name(q), "q");
    EXPECT_EQ(Value(q), "2");
    // Each call appends again.
    d.tree.GetRoot()->GetAttributes();
    EXPECT_GT(list->GetCount(), 3);
    EXPECT_EQ(list->FindAttribute("r"), list->GetAt(2));
    list->Free();
    EXPECT_EQ(list->GetCount(), 0);
}

TEST(XmlTest, TypedAttributeAccess)
{
    Doc d("<o i=\" -12abc\" j=\"abc\" k=\"99999999999\" m=\"-99999999999\" n=\"+7\" "
          "f=\"1.5e2\" g=\"  -0.25x\" h=\"nope\" big=\"1e300\" s=\"abcdefghij\"/>");
    CZXmlNodeArray* list = d.tree.GetRoot()->GetAttributes();
    int i = 42;
    EXPECT_FALSE(GetXmlAttrInt(list, "absent", &i));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(GetXmlAttrInt(nullptr, "i", &i));
    struct IntCase {
        const char* name;
        int value;
    } ints[] = {{"i", -12}, {"j", 0}, {"k", INT_MAX}, {"m", INT_MIN}, {"n", 7}};
    for (const auto& c : ints) {
        EXPECT_TRUE(GetXmlAttrInt(list, c.name, &i)) << c.name;
        EXPECT_EQ(i, c.value) << c.name;
    }
    float f = 3.0f;
    EXPECT_FALSE(GetXmlAttrFloat(list, "absent", &f));
    EXPECT_EQ(f, 3.0f);
    struct FloatCase {
        const char* name;
        float value;
    } floats[] = {{"f", 150.0f}, {"g", -0.25f}, {"h", 0.0f}, {"n", 7.0f}};
    for (const auto& c : floats) {
        EXPECT_TRUE(GetXmlAttrFloat(list, c.name, &f)) << c.name;
        EXPECT_EQ(f, c.value) << c.name;
    }
    EXPECT_TRUE(GetXmlAttrFloat(list, "big", &f));
    EXPECT_TRUE(std::isinf(f));

    char small[5] = "zzzz";
    EXPECT_FALSE(GetXmlAttrString(list, "absent", small));
    EXPECT_STREQ(small, "zzzz");
    EXPECT_TRUE(GetXmlAttrString(list, "s", small)); // cut to fit
    EXPECT_STREQ(small, "abcd");
    std::string whole;
    EXPECT_TRUE(GetXmlAttrString(list, "s", whole));
    EXPECT_EQ(whole, "abcdefghij");
    CZXmlNodeArray::Free(list);

    Doc v("<position x=\"1.5\" y=\"-2\"/>");
    const vec3_t p = ReadXmlVec3(v.tree.GetRoot());
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(CZXmlNodeArray::GetCount(v.tree.GetRoot()->attributes), 0);
    const vec3_t none = ReadXmlVec3(nullptr);
    EXPECT_EQ(none.x, 0.0f);
}

// Attribute texts written with XmlEscape read back, through the reader and
// XmlUnescape, as they were; entities the writer never makes are read too,
// and anything else after a "&" is kept as written.
TEST(XmlTest, AttributeTextsEscapedAndReadBack)
{
    const std::string russian = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80"; // UTF-8
    struct Case {
        std::string text, escaped;
    } both[] = {
        {"", ""},
        {"plain name_01.wav", "plain name_01.wav"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"it's", "it's"}, // the value is double-quoted: a single quote needs no entity
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"&amp;", "&amp;amp;"}, // an entity in the text is text, and read back once
        {russian + " <&>", russian + " &lt;&amp;&gt;"},
    };
    for (const Case& c : both) {
        EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
        EXPECT_EQ(XmlUnescape(c.escaped), c.text) << c.escaped;
        std::string doc = "<o first=\"1\" v=\"" + XmlEscape(c.text) + "\" last=\"2\"/>";
        Doc d(doc);
        CZXmlAttributes list(d.tree.GetRoot());
        const char* value = FindXmlAttrValue(list.get(), "v");
        ASSERT_NE(value, nullptr) << doc;
        EXPECT_EQ(XmlUnescape(value), c.text) << doc;
        EXPECT_STREQ(FindXmlAttrValue(list.get(), "last"), "2") << doc;
    }
    struct ReadCase {
        const char* escaped;
        const char* text;
    } reads[] = {
        {"&apos;", "'"},
        {"&nbsp;x", "&nbsp;x"}, // unknown entity
        {"&am", "&am"},         // cut off at the end
        {"&amp", "&amp"},
        {"a&", "a&"},
        {"&;&&lt;", "&;&<"},
        {"&#38;", "&#38;"}, // character references are not used by the files
        {"&AMP;", "&AMP;"},
    };
    for (const ReadCase& c : reads)
        EXPECT_EQ(XmlUnescape(c.escaped), c.text) << c.escaped;
}

// Lists of a tree's nodes live in the tree's pool and go with it; lists that
// grow keep their first nodes in place; a node made outside a tree owns its
// list (the sanitizers see every block freed once).
TEST(XmlTest, AttributeListsLiveInTheTreeAndGoWithIt)
{
    std::string text = "<r>";
    for (int e = 0; e < 3000; ++e)
        text += "<e i=\"" + std::to_string(e) + "\" j=\"x\"/>";
    text += "<wide";
    for (int a = 0; a < 40; ++a)
        text += " a" + std::to_string(a) + "=\"" + std::to_string(a * 7) + "\"";
    text += "/></r>";
    Doc d(text);
    ASSERT_EQ(d.Count(), size_t(3002));
    // Every element's list at once, over several chunks of the pool.
    std::vector<CZXmlNodeArray*> lists;
    for (size_t i = 1; i <= 3000; ++i)
        lists.push_back(d.Node(i)->GetAttributes());
    for (size_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ(CZXmlNodeArray::GetCount(lists[i]), 2);
        EXPECT_EQ(std::string(FindXmlAttrValue(lists[i], "i")), std::to_string(i));
    }
    CZXmlNode* wide = d.Node(3001);
    CZXmlNodeArray* list = wide->GetAttributes();
    ASSERT_EQ(CZXmlNodeArray::GetCount(list), 40);
    CZXmlNode* first = list->GetAt(0);
    for (int fill = 0; fill < 3; ++fill)
        wide->GetAttributes();
    ASSERT_EQ(list->GetCount(), 160);
    EXPECT_EQ(list->GetAt(0), first);
    EXPECT_EQ(Name(list->GetAt(159)), "a39");
    EXPECT_EQ(Value(list->GetAt(159)), "273");
    EXPECT_EQ(Name(list->GetAt(80)), "a0");

    // A node outside the tree over the same tag: a list of its own, and
    // lists of its attribute nodes in turn.
    {
        CZXmlNode outside(d.Node(1)->text, d.Node(1)->tagEnd);
        CZXmlNodeArray* own = outside.GetAttributes();
        ASSERT_EQ(CZXmlNodeArray::GetCount(own), 2);
        EXPECT_NE(own, lists[0]);
        for (int fill = 0; fill < 20; ++fill)
            outside.GetAttributes();
        EXPECT_EQ(own->GetCount(), 42);
        own->GetAt(0)->GetAttributes();
        CZXmlNode moved(std::move(outside));
        EXPECT_EQ(moved.attributes, own);
        EXPECT_EQ(outside.attributes, nullptr);
        CZXmlNode other(d.Node(2)->text, d.Node(2)->tagEnd);
        other.GetAttributes();
        other = std::move(moved);
        EXPECT_EQ(other.attributes, own);
    }

    // A thread that read a large document keeps the chunks its trees gave
    // back until it ends, and frees them then (the leak check sees it).
    std::thread reader([&] {
        std::string copy(text);
        CZXmlTree tree;
        tree.Parse(copy.data());
        for (CZXmlNode& node : tree.nodes)
            node.GetAttributes();
        tree.Free();
        tree.Parse(copy.data());
        EXPECT_EQ(Attr(&tree.nodes[5], "i"), "4");
    });
    reader.join();

    // A new parse gives the pool back; the new tree's lists are made anew.
    std::vector<char> again = {'<', 'a', ' ', 'k', '=', '"', 'v', '"', '/', '>', '\0'};
    d.tree.Parse(again.data());
    EXPECT_EQ(Attr(d.tree.GetRoot(), "k"), "v");
}

// The parse reads the text in aligned blocks: wherever the text starts and
// ends in them, the tree is the same.
TEST(XmlTest, TheTreeIsTheSameWhereverTheTextLies)
{
    const std::string texts[] = {
        "<!-- c --><scene a=\"1\" b='2'\r\n c=\"3\"><![CDATA[d<a>ta]]><obj x=\"<1>\"/><p/>\"</scene>",
        "<?xml version=\"1.0\"?><r><a/><b x=\"1\"><c/></b></r>",
        "<a><b x=\"1\"",
        "<a>\"<b/>\"<c/></a></a><d/>",
    };
    for (const std::string& text : texts)
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            struct Shape {
                std::vector<std::vector<ptrdiff_t>> nodes;
                ptrdiff_t cursor;
                bool early;
                bool operator==(const Shape&) const = default;
            };
            auto shapeAt = [&](size_t offset) {
                std::vector<char> buffer(offset, 'x');
                buffer.insert(buffer.end(), text.begin(), text.begin() + ptrdiff_t(cut));
                buffer.push_back('\0');
                char* const start = buffer.data() + offset;
                CZXmlTree tree;
                tree.Parse(start);
                Shape shape{{}, tree.cursor - start, tree.endedEarly};
                for (const CZXmlNode& n : tree.nodes)
                    shape.nodes.push_back({n.text - start, n.tagEnd - start, n.firstChild, n.nextSibling});
                return shape;
            };
            const Shape first = shapeAt(0);
            for (size_t offset = 1; offset < 32; ++offset)
                ASSERT_TRUE(shapeAt(offset) == first) << text.substr(0, cut) << " at " << offset;
        }
}

TEST(XmlTest, DeepNestingNeedsNoDeepStack)
{
    constexpr int kDepth = 200000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<a>";
    Doc d(text);
    ASSERT_EQ(d.Count(), size_t(kDepth));
    int depth = 0;
    for (CZXmlNode* n = d.tree.GetRoot(); n; n = n->GetFirstChild())
        ++depth;
    EXPECT_EQ(depth, kDepth);
}

TEST(XmlTest, ATextThatEndsInsideATagOrAnOpenElementEndedEarly)
{
    const struct {
        const char* text;
        bool early;
    } cases[] = {
        {"", false},
        {"<a/>", false},
        {"<a><b/></a>", false},
        {"<a><b/></a>\n  trailing text", false},
        {"<!-- only a comment -->", false},
        {"<a/></b><c", false}, // the top-level end tag ended the parse first
        {"<a><b/></a", false}, // the last end tag cut: everything was read
        {"<a><b/>", true},      // a never closed
        {"<a><b x=\"1\"", true}, // inside b's start tag
        {"<a", true},
        {"<a x=\"1>", true},      // inside a quoted value
        {"<a><![CDATA[xy", true},
        {"<?xml version=\"1.0\"?><a/>", true}, // the declaration is an element left open
    };
    for (const auto& c : cases) {
        Doc d(c.text);
        EXPECT_EQ(d.tree.endedEarly, c.early) << c.text;
    }
    // A fresh parse starts over.
    CZXmlTree tree;
    char open[] = "<a>";
    tree.Parse(open);
    EXPECT_TRUE(tree.endedEarly);
    char whole[] = "<a/>";
    tree.Parse(whole);
    EXPECT_FALSE(tree.endedEarly);
}

TEST(XmlTest, TruncatedDocumentsStayInsideTheBuffer)
{
    const std::string full =
        "<!-- c --><scene a=\"1\" b='2'\r\n c=\"3\"><![CDATA[data]]><obj x=\"1\"/><p/>\"</scene>";
    for (size_t n = 0; n <= full.size(); ++n) {
        Doc d(full.substr(0, n));
        for (size_t i = 0; i < d.Count(); ++i) {
            CZXmlNode* node = d.Node(i);
            CZXmlNodeArray* list = node->GetAttributes();
            for (int k = 0; k < CZXmlNodeArray::GetCount(list); ++k) {
                Value(list->GetAt(k));
                Name(list->GetAt(k));
                list->GetAt(k)->GetAttributes();
            }
            Name(node);
            Value(node);
            node->GetAttributes();
            CZXmlNodeArray::FindAttribute(list, "c");
        }
    }
}

#ifdef QEL_HAVE_PUGIXML

namespace {

// Well-formed documents inside the subset the reader understands: values
// without quotes of their own kind, "<", ">", "&" or "]"; CDATA without "<",
// ">", "\"" or "]"; text without quotes or markup; no blank before "/>".
class DocGenerator {
public:
    explicit DocGenerator(uint32_t seed) : rng_(seed) {}

    std::string Make()
    {
        std::string out;
        if (Chance(4))
            out += "<!-- a comment - with words -->\n";
        Element(out, 0);
        return out;
    }

private:
    bool Chance(int oneIn) { return rng_() % uint32_t(oneIn) == 0; }
    int Below(int n) { return int(rng_() % uint32_t(n)); }

    std::string Ident()
    {
        static const char first[] = "abcdefghijklmnopqrstuvwxyz_ABCXYZ";
        static const char rest[] = "abcdefghijklmnopqrstuvwxyz0123456789_-.";
        std::string s(1, first[Below(sizeof first - 1)]);
        for (int n = Below(8); n > 0; --n)
            s += rest[Below(sizeof rest - 1)];
        return s;
    }

    std::string Chars(const char* alphabet, int maxLength)
    {
        std::string s;
        const int n = int(std::strlen(alphabet));
        for (int k = Below(maxLength + 1); k > 0; --k)
            s += alphabet[Below(n)];
        return s;
    }

    void Element(std::string& out, int depth)
    {
        const std::string name = Ident();
        out += "<" + name;
        std::vector<std::string> used;
        for (int n = Below(5); n > 0; --n) {
            std::string attr = Ident();
            if (std::find(used.begin(), used.end(), attr) != used.end())
                continue;
            used.push_back(attr);
            static const char* separators[] = {" ", "  ", "\n", "\r\n", " \n "};
            out += separators[Below(5)];
            if (Chance(3))
                out += attr + "='" + Chars("abc xyz.,;:!?/=0123", 12) + "'";
            else
                out += attr + "=\"" + Chars("abc xyz.,;:!?/='0123", 12) + "\"";
        }
        const int children = depth < 6 ? Below(5) : 0;
        if (children == 0 && Chance(2)) {
            out += "/>";
            return;
        }
        out += ">";
        for (int i = 0; i < children; ++i) {
            if (Chance(3))
                out += Chars(" \n\tabc;,.'", 10);
            if (Chance(4))
                out += "<![CDATA[" + Chars("abc 01\n&';", 16) + "]]>";
            else if (Chance(8))
                out += "<!-- note -->";
            else
                Element(out, depth + 1);
        }
        if (Chance(3))
            out += Chars(" \nxyz", 6);
        out += "</" + name + ">";
    }

    std::mt19937 rng_;
};

struct Compared {
    int elements = 0, attributes = 0, cdata = 0;
};

// Compares one pugixml element with one of our nodes, recursively.
void Compare(Compared& seen, const pugi::xml_node& ref, CZXmlNode* node, bool nameFirst, const std::string& where)
{
    ASSERT_NE(node, nullptr) << where;
    ASSERT_EQ(node->GetKind(), CZXmlNode::ELEMENT) << where;
    ++seen.elements;
    CZXmlNodeArray* list;
    if (nameFirst) {
        ASSERT_EQ(Name(node), ref.name()) << where;
        list = node->GetAttributes();
    } else {
        list = node->GetAttributes();
        ASSERT_EQ(Name(node), ref.name()) << where;
    }
    int count = 0;
    for (const pugi::xml_attribute& a : ref.attributes()) {
        CZXmlNode* ours = CZXmlNodeArray::GetAt(list, count);
        EXPECT_EQ(CZXmlNodeArray::FindAttribute(list, a.name()), ours) << where << " @" << a.name();
        EXPECT_EQ(Value(ours), a.value()) << where << " @" << a.name();
        ++count;
        ++seen.attributes;
    }
    EXPECT_EQ(CZXmlNodeArray::GetCount(list), count) << where;
    CZXmlNodeArray::Free(list);

    CZXmlNode* child = node->GetFirstChild();
    for (const pugi::xml_node& r : ref.children()) {
        if (r.type() == pugi::node_element) {
            Compare(seen, r, child, !nameFirst, where + "/" + r.name());
        } else if (r.type() == pugi::node_cdata) {
            ASSERT_NE(child, nullptr) << where;
            EXPECT_EQ(child->GetKind(), CZXmlNode::CDATA) << where;
            EXPECT_EQ(Value(child), r.value()) << where;
            ++seen.cdata;
        } else {
            continue;
        }
        child = child ? child->GetNextSibling() : nullptr;
    }
    EXPECT_EQ(child, nullptr) << where << ": more children than the reference";
}

} // namespace

TEST(XmlTest, MatchesPugixmlOnGeneratedDocuments)
{
    Compared seen;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const std::string text = DocGenerator(seed).Make();
        std::string refText = text;
        pugi::xml_document ref;
        const pugi::xml_parse_result ok =
            ref.load_buffer_inplace(refText.data(), refText.size(), pugi::parse_minimal | pugi::parse_cdata);
        ASSERT_TRUE(ok) << ok.description() << "\n" << text;
        Doc d(text);
        const pugi::xml_node root = ref.document_element();
        Compare(seen, root, d.tree.GetRoot(), seed % 2 == 0, std::string(root.name()));
        EXPECT_EQ(d.tree.GetRoot()->GetNextSibling(), nullptr);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ":\n" << text;
            break;
        }
    }
    // The documents are not trivial.
    EXPECT_GT(seen.elements, 3000);
    EXPECT_GT(seen.attributes, 3000);
    EXPECT_GT(seen.cdata, 300);
}

#endif

TEST(XmlTest, RefillingAfterCutsGivesTheSameAttributes)
{
    // Values and names read (and cut) before the list is filled again.
    Doc d("<position ix=\"1024\" y=\"2.5\" z='3'/>");
    CZXmlNode* node = d.tree.GetRoot();
    EXPECT_EQ(Value(node), "1024"); // the element's value cuts a quote first
    int ix = 0;
    CZXmlNodeArray* list = node->GetAttributes();
    EXPECT_TRUE(GetXmlAttrInt(list, "ix", &ix));
    EXPECT_EQ(ix, 1024);
    EXPECT_EQ(Name(list->GetAt(1)), "y");
    CZXmlNodeArray::Free(list);
    const vec3_t v = ReadXmlVec3(node);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, 3.0f);
    list = node->GetAttributes();
    ASSERT_EQ(CZXmlNodeArray::GetCount(list), 3);
    EXPECT_EQ(Value(list->GetAt(2)), "3");
}

// The one-pass attribute read gives, tag by tag, what the attribute list
// gives: the same names in the same order with the same values, whatever
// separates them and whichever quotes they use; it also follows a tag that
// was already cut by an earlier attribute list.
TEST(XmlTest, ReadXmlAttributesMatchesTheAttributeList)
{
    const char* const docs[] = {
        "<a x=\"1\" y='two' z=\"3\"/>",
        "<a\nx=\"1\"\r\ny=\"2\"   z=\"\"/>",
        "<a name=\"q>r\" b=\"c\">text</a>",
        "<a bare other=\"v\"/>",
        "<a/>",
        "<a x=\"1\" x=\"2\"/>",
    };
    for (const char* doc : docs) {
        std::string one(doc), two(doc);
        CZXmlTree t1, t2;
        t1.Parse(one.data());
        t2.Parse(two.data());
        CZXmlNode* n1 = t1.GetRoot();
        CZXmlNode* n2 = t2.GetRoot();
        ASSERT_NE(n1, nullptr) << doc;
        CZXmlAttr attrs[8];
        const size_t count = ReadXmlAttributes(n1, attrs, 8);
        CZXmlNodeArray* list = n2->GetAttributes();
        ASSERT_EQ(int(count), CZXmlNodeArray::GetCount(list)) << doc;
        for (size_t i = 0; i < count; ++i) {
            CZXmlNode* a = CZXmlNodeArray::GetAt(list, int(i));
            const std::string name = attrs[i].name;
            ASSERT_NE(CZXmlNodeArray::FindAttribute(list, name.c_str()), nullptr) << doc << " " << name;
            // A repeated name is found at its first place only, so the
            // list's later one is compared up to its name's end.
            EXPECT_EQ(std::string(a->text, std::strcspn(a->text, "= \r\n")), name) << doc;
            EXPECT_STREQ(a->GetValue().c_str(), attrs[i].value) << doc << " " << name;
        }
        CZXmlNodeArray::Free(list);
    }
    // A tag whose list was filled (and values cut) before.
    std::string text = "<a p=\"1\" q=\"2\"/>";
    CZXmlTree tree;
    tree.Parse(text.data());
    CZXmlNode* n = tree.GetRoot();
    EXPECT_STREQ(FindXmlAttrValue(CZXmlAttributes(n).get(), "q"), "2");
    CZXmlAttr attrs[1];
    EXPECT_EQ(ReadXmlAttributes(n, attrs, 1), 2u); // the count even past the capacity
    EXPECT_STREQ(attrs[0].name, "p");
    EXPECT_STREQ(attrs[0].value, "1");
    EXPECT_EQ(ReadXmlAttributes(nullptr, attrs, 1), 0u);
}

// Tags of the plain form are read in one pass; every tag, plain or not,
// whose element name was cut or not, must give the names, values, count and
// buffer bytes of the general read (forced here by filling the attribute
// list first, which cuts nothing).
TEST(XmlTest, OnePassAttributeReadMatchesTheGeneralRead)
{
    std::mt19937 rng(11);
    const std::string alphabet[] = {"x", "ab", "=", "\"", "'", " ", "\r\n", "\t", ">", "/", "]", "]]", "[", "A[", "v1",
                                    "\"v\"", " k=\"w\"", "=\"", "\"/"};
    std::vector<std::string> docs = {
        "<a x=\"1\" y=\"2\"/>", "<a x=\"1\"  \r\n y=\"2\">", "<a x=\"1\"/>", "<a x=\"1]\"/>", "<a x=\"1>\" y=\"2\">",
        "<a x=\"\" y=\"\"/>", "<a x='1'/>", "<a x = \"1\"/>", "<a x=\"1\"y=\"2\"/>", "<a/ x=\"1\">", "<a x=\"1\"/ y=\"2\">",
        "<a\tx=\"1\"/>", "<a x=\"1\"", "<a x=\"a b=c\" d=\"e\">",
    };
    for (int k = 0; k < 3000; ++k) {
        std::string tag = "<a";
        const int parts = int(rng() % 7);
        for (int i = 0; i < parts; ++i)
            tag += alphabet[rng() % std::size(alphabet)];
        docs.push_back(tag + (rng() % 2 ? "/>" : ">"));
        docs.push_back("<a k=\"v\"" + tag.substr(2) + ">");
    }
    for (const std::string& doc : docs)
        for (int cutName = 0; cutName < 2; ++cutName)
            for (size_t capacity : {size_t(0), size_t(1), size_t(8)}) {
                std::string one(doc), two(doc);
                CZXmlTree t1, t2;
                t1.Parse(one.data());
                t2.Parse(two.data());
                CZXmlNode* n1 = t1.GetRoot();
                CZXmlNode* n2 = t2.GetRoot();
                ASSERT_EQ(n1 == nullptr, n2 == nullptr);
                if (!n1)
                    continue;
                if (cutName) {
                    n1->GetName();
                    n2->GetName();
                }
                CZXmlNodeArray::Free(n2->GetAttributes());
                CZXmlAttr a1[8] = {}, a2[8] = {};
                const size_t c1 = ReadXmlAttributes(n1, a1, capacity);
                const size_t c2 = ReadXmlAttributes(n2, a2, capacity);
                ASSERT_EQ(c1, c2) << doc;
                // Places in the buffer, or the same text elsewhere (an empty value).
                auto place = [](const char* p, const std::string& buffer) -> std::string {
                    if (p >= buffer.data() && p <= buffer.data() + buffer.size())
                        return std::to_string(p - buffer.data());
                    return std::string("text ") + p;
                };
                for (size_t i = 0; i < std::min(c1, capacity); ++i) {
                    EXPECT_EQ(place(a1[i].name, one), place(a2[i].name, two)) << doc;
                    EXPECT_EQ(place(a1[i].value, one), place(a2[i].value, two)) << doc;
                }
                ASSERT_EQ(one, two) << doc;
            }
}

// A fresh attribute list finds the attributes of a plain tag in one pass:
// on every tag, plain or not, whose element name was cut or not, the list
// holds the starts the general scan finds, and the scan changes no byte.
TEST(XmlTest, OnePassListFillMatchesTheGeneralScan)
{
    std::mt19937 rng(12);
    const std::string alphabet[] = {"x", "ab", "=", "\"", "'", " ", "\r\n", "\t", ">", "/", "]", "]]", "[", "A[", "v1",
                                    "\"v\"", " k=\"w\"", "=\"", "\"/", "<"};
    std::vector<std::string> docs = {
        "<a x=\"1\" y=\"2\"/>", "<a x=\"1\"  \r\n y=\"2\">", "<a x=\"1\" />", "<a x=\"1]\"/>", "<a x=\"\" y=\"\"/>",
        "<a x='1'/>", "<a x = \"1\"/>", "<a x=\"1\"y=\"2\"/>", "<a/ x=\"1\">", "<a x=\"1\"", "<a x=\"a b=c\" d=\"e\">",
    };
    std::string many = "<a";
    for (int i = 0; i < 40; ++i)
        many += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    docs.push_back(many + "/>");
    for (int k = 0; k < 3000; ++k) {
        std::string tag = "<a";
        const int parts = int(rng() % 8);
        for (int i = 0; i < parts; ++i)
            tag += alphabet[rng() % std::size(alphabet)];
        docs.push_back(tag + (rng() % 2 ? "/>" : ">"));
        docs.push_back("<a k=\"v\"" + tag.substr(2) + ">");
    }
    for (const std::string& doc : docs)
        for (int cutName = 0; cutName < 2; ++cutName) {
            std::string one(doc), two(doc);
            CZXmlTree t1, t2;
            t1.Parse(one.data());
            t2.Parse(two.data());
            CZXmlNode* n1 = t1.GetRoot();
            CZXmlNode* n2 = t2.GetRoot();
            if (!n1)
                continue;
            if (cutName) {
                n1->GetName();
                n2->GetName();
            }
            CZXmlNodeArray* list = n1->GetAttributes();
            char* starts[64];
            const size_t count = xml_detail::GeneralAttributeStarts(n2, starts, std::size(starts));
            ASSERT_EQ(size_t(CZXmlNodeArray::GetCount(list)), count) << doc;
            for (size_t i = 0; i < std::min(count, std::size(starts)); ++i)
                EXPECT_EQ(list->GetAt(int(i))->text - one.data(), starts[i] - two.data()) << doc;
            ASSERT_EQ(one, two) << doc;
        }
}

// Decimals are converted to the very float the C library's double conversion
// gives, the plain ones the data files hold and every other form alike.
TEST(XmlTest, FloatConversionMatchesTheLibrary)
{
    // Past the float range the conversion saturates to an infinity.
    auto library = [](const char* text) {
        const double d = std::strtod(text, nullptr);
        return d > double(FLT_MAX) ? HUGE_VALF : d < -double(FLT_MAX) ? -HUGE_VALF : static_cast<float>(d);
    };
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    static const char* const kCases[] = {
        "0", "-0", "+0", "120", "-12.5", "0.06", ".5", "5.", "-.25", "1.2.3", "1,5", "007", "0.1",
        "3.4028235e38", "1e39", "-1e39", "1.5e3", "1.e5", "0x1p3", "inf", "-nan", "", "-", ".", " 2.5", "\t-7",
        "123456789012345", "1234567890123456", "0.000000000000001", "9007199254740993", "16777217", "0.3x",
        "999999999999999.9", "2.5f", "1e-50", "123456789012345678901234567890", "0.12345678901234567890123",
    };
    for (const char* text : kCases)
        EXPECT_TRUE(same(XmlTextToFloat(text), library(text)) || (std::isnan(XmlTextToFloat(text)) &&
                                                                   std::isnan(library(text))))
            << text;
    std::mt19937 gen(11);
    for (int i = 0; i < 20000; ++i) {
        char text[40];
        const int whole = int(gen() % 2000000) - 1000000;
        const unsigned fraction = gen() % 100000000u;
        std::snprintf(text, sizeof text, "%d.%0*u", whole, int(1 + gen() % 8), fraction % 100000000u);
        ASSERT_TRUE(same(XmlTextToFloat(text), library(text))) << text;
    }
}
