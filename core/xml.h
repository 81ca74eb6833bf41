#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's XML reader. It parses a document in place: the caller reads
// the file whole into a writable, zero-terminated buffer, parses it and walks
// the nodes by first child and next sibling. Names and values are pointers
// into the buffer, cut off where they end by writing zero bytes into it, so
// the buffer must outlive the tree. Only the subset of XML the data files use
// is understood and nothing is reported: malformed text gives a partial tree.
//
// What the data files rely on:
// - Element and CDATA nodes only; text between tags is not kept. A leading
//   comment or DOCTYPE is skipped, a leading "<?xml ...?>" becomes an element
//   that encloses the rest. An end tag at the top level ends the parse.
// - A double quote anywhere outside a tag's "<" toggles a quoted state in
//   which "<" and ">" are not seen; single quotes are not tracked there.
// - An element's value is the first quoted value of its start tag; a CDATA
//   node's value is its content; entities and whitespace are left as written.
// - Attributes are separated by blanks, carriage returns and line feeds (not
//   tabs); the attribute scan ends at the first ">" of the start tag, even
//   inside quotes.
//
// Every scan stops at the end of the buffer, and nesting depth is limited
// only by memory (the parse keeps its own stack).

struct vec3_t;
class CZXmlNodeArray;
class CZXmlPool;

// Byte-wise equality of two zero-terminated texts, inline: names compared
// are a few bytes long, shorter than the call to strcmp.
inline bool XmlTextsEqual(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

// A name or value: a pointer into the document (or to an empty text).
class CZXmlString {
public:
    CZXmlString() = default;
    explicit CZXmlString(const char* text) : m_text(text ? text : "") {}
    const char* c_str() const { return m_text; }
    std::string_view view() const { return m_text; }
    // Byte-wise, case-sensitive.
    bool operator==(const char* text) const { return text && XmlTextsEqual(m_text, text); }
    bool operator==(std::string_view text) const { return view() == text; }
    bool operator==(const std::string& text) const { return view() == text; }

private:
    const char* m_text = "";
};

class CZXmlNode {
public:
    enum Kind { NONE = 0, ELEMENT = 1, ATTRIBUTE = 2, CDATA = 4, DECLARATION = 8 };

    CZXmlNode() = default;
    CZXmlNode(char* text, char* tagEnd, CZXmlNodeArray* attributes = nullptr)
        : text(text), tagEnd(tagEnd), attributes(attributes)
    {
    }
    ~CZXmlNode();
    CZXmlNode(const CZXmlNode&) = delete;
    CZXmlNode& operator=(const CZXmlNode&) = delete;
    CZXmlNode(CZXmlNode&& other) noexcept
        : text(other.text), tagEnd(other.tagEnd), firstChild(other.firstChild), nextSibling(other.nextSibling),
          attributes(other.attributes)
    {
        other.attributes = nullptr;
    }
    CZXmlNode& operator=(CZXmlNode&&) noexcept;

    // The name (empty for a CDATA node). An attribute's name ends at "=", an
    // element's at "/", ">", blank, carriage return or line feed.
    CZXmlString GetName();
    // The first quoted value from the start of the node (double or single
    // quotes), the content of a CDATA node, or empty when the tag's ">" comes
    // first. The same value on every call.
    CZXmlString GetValue();
    CZXmlNode* GetFirstChild() { return firstChild ? this + firstChild : nullptr; }
    CZXmlNode* GetNextSibling() { return nextSibling ? this + nextSibling : nullptr; }
    // Appends the attributes of the start tag to the node's list (again on
    // every call: fill once, Free after use). Null when the list is empty.
    CZXmlNodeArray* GetAttributes();
    // 2 when the character before the text is a blank or a zero byte, else 1
    // unless the text starts with "!": 4 for "![", 8 otherwise.
    int GetKind() const { return GetKind(this); }

    // Forms that accept a null node: empty strings, null nodes, kind 0.
    static CZXmlString GetName(CZXmlNode* node);
    static CZXmlString GetValue(CZXmlNode* node);
    static CZXmlNode* GetFirstChild(CZXmlNode* node) { return node ? node->GetFirstChild() : nullptr; }
    static CZXmlNodeArray* GetAttributes(CZXmlNode* node);
    static int GetKind(const CZXmlNode* node)
    {
        if (!node || !node->text)
            return NONE;
        const char before = node->text[-1];
        if (before == ' ' || before == '\0')
            return ATTRIBUTE;
        if (node->text[0] != '!')
            return ELEMENT;
        return node->text[1] == '[' ? CDATA : DECLARATION;
    }

    // Element: the character after its "<". CDATA: the "!" of "<![CDATA[".
    // Attribute: the first character of its name.
    char* text = nullptr;
    // The first ">" at or after `text` (the end of an element's start tag), or
    // the end of the document. Scans of the tag stop here even after a cut
    // has turned that ">" into a zero byte.
    char* tagEnd = nullptr;
    // Distances in nodes; 0 for none. They always point forward.
    int32_t firstChild = 0;
    int32_t nextSibling = 0;
    // The list the attributes are read into. A node of a tree points at its
    // tree's empty list until a scan of its tag finds attributes; its list
    // then lives in the tree's pool and goes with the tree. A node made
    // outside a tree starts with none and owns the list it is given.
    CZXmlNodeArray* attributes = nullptr;
};

// A node's attribute list. The static forms accept a null list (as returned
// by CZXmlNode::GetAttributes for a tag without attributes).
class CZXmlNodeArray {
public:
    ~CZXmlNodeArray();
    CZXmlNodeArray(const CZXmlNodeArray&) = delete;
    CZXmlNodeArray& operator=(const CZXmlNodeArray&) = delete;
    // Lists of nodes outside a tree are made with their slots in the same
    // block (see Make) and deleted by their node.
    static void operator delete(void* p) { ::operator delete(p); }

    // The first attribute of that name, or null. Cuts each attribute's text
    // at its name's end ("=", blank, carriage return or line feed).
    CZXmlNode* FindAttribute(const char* name);
    int GetCount() const { return int(m_count); }
    // Attribute i, or null outside 0..count-1.
    CZXmlNode* GetAt(int i) { return i < 0 || uint32_t(i) >= m_count ? nullptr : &Slot(uint32_t(i)); }
    // Empties the list (its storage is kept for the next fill).
    void Free() { m_count = 0; }

    static CZXmlNode* FindAttribute(CZXmlNodeArray* list, const char* name);
    static int GetCount(const CZXmlNodeArray* list) { return list ? list->GetCount() : 0; }
    static CZXmlNode* GetAt(CZXmlNodeArray* list, int i) { return list ? list->GetAt(i) : nullptr; }
    static void Free(CZXmlNodeArray* list);

private:
    friend class CZXmlNode;
    friend class CZXmlPool;
    friend struct CZXmlAttributeFill;

    CZXmlNodeArray(uint32_t capacity, CZXmlPool* pool) : m_pool(pool), m_capacity(capacity) {}
    // A list whose first `capacity` slots follow it in one block, left
    // unbuilt until stored (every element that is read gets a list of the
    // size it needs, nothing cleared twice): taken from the pool, or from
    // the heap when there is none.
    static CZXmlNodeArray* Make(uint32_t capacity, CZXmlPool* pool);
    // The empty list of the pool's nodes, or null (nodes outside a tree).
    CZXmlNodeArray* EmptyOfPool() const;

    // Storage: the first m_capacity nodes in the block after the list, the
    // rest in m_more; the list is the first m_count of them. The first
    // m_found nodes ever stored are the attributes the first scan of the
    // start tag found, in order. Later cuts (values, names) change the tag's
    // bytes, so every later fill copies their positions instead of scanning
    // the cut text again.
    CZXmlNode* Block() { return reinterpret_cast<CZXmlNode*>(reinterpret_cast<char*>(this) + kHeader); }
    CZXmlNode& Slot(uint32_t i) { return i < m_capacity ? Block()[i] : m_more[i - m_capacity]; }
    // Stores an attribute node at index i, at most one past the storage used.
    void Put(uint32_t i, char* text, char* tagEnd);

    static const size_t kHeader;
    // The pool the list and its overflow live in (null: the heap).
    CZXmlPool* m_pool;
    // Slots past the block; their storage grows by doubling (the block's
    // slots never move).
    CZXmlNode* m_more = nullptr;
    uint32_t m_moreCapacity = 0;
    uint32_t m_capacity;
    uint32_t m_used = 0; // slots ever stored
    uint32_t m_count = 0;
    uint32_t m_found = 0;
};

// The memory of a tree's attribute lists: blocks taken in order from chunks
// and given back all at once with the tree, never one by one. Its empty list
// is the one every node of the tree starts with.
class CZXmlPool {
public:
    CZXmlPool() : m_empty(0, this) {}
    ~CZXmlPool() { Release(); }
    CZXmlPool(const CZXmlPool&) = delete;
    CZXmlPool& operator=(const CZXmlPool&) = delete;

    CZXmlNodeArray* Empty() { return &m_empty; }
    // `bytes` of memory aligned for nodes, valid until Release.
    void* Take(size_t bytes)
    {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (size_t(m_end - m_next) < bytes)
            return TakeFromNewChunk(bytes);
        void* p = m_next;
        m_next += bytes;
        return p;
    }
    // Frees every chunk; what was taken is gone (nothing in it is destroyed).
    void Release();

private:
    static constexpr size_t kAlign = alignof(CZXmlNode) > 8 ? alignof(CZXmlNode) : 8;
    void* TakeFromNewChunk(size_t bytes);

    struct Chunk {
        Chunk* next;
        size_t size;
    };
    CZXmlNodeArray m_empty;
    Chunk* m_chunks = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_chunkSize = 0; // of the last chunk made for the run of small blocks
};

class CZXmlTree {
public:
    CZXmlTree() = default;
    ~CZXmlTree() { Free(); }
    CZXmlTree(const CZXmlTree&) = delete;
    CZXmlTree& operator=(const CZXmlTree&) = delete;

    // Accepted for the loaders' sake; changes nothing.
    void SetFeature(const char* name, int value) {}
    // Builds the nodes from a writable, zero-terminated text (an earlier tree
    // is freed first). The text stays the caller's and must outlive the tree.
    CZXmlTree* Parse(char* text);
    // Node 0, or null when the text held no element.
    CZXmlNode* GetRoot();
    void Free();

    // The attribute lists of the nodes (declared first: it outlives them).
    CZXmlPool pool;
    std::vector<CZXmlNode> nodes;
    char* cursor = nullptr; // where the parse stopped
    // The text ended inside a start tag or with elements still open: a
    // truncated document, of which only the first part is in the tree.
    bool endedEarly = false;
};

// A node's attribute list, filled on construction and freed when the object
// goes out of scope. Null for a null node or a tag without attributes.
class CZXmlAttributes {
public:
    explicit CZXmlAttributes(CZXmlNode* node) : m_list(node ? node->GetAttributes() : nullptr) {}
    ~CZXmlAttributes() { CZXmlNodeArray::Free(m_list); }
    CZXmlAttributes(const CZXmlAttributes&) = delete;
    CZXmlAttributes& operator=(const CZXmlAttributes&) = delete;
    CZXmlNodeArray* get() const { return m_list; }
    explicit operator bool() const { return m_list != nullptr; }

private:
    CZXmlNodeArray* m_list;
};

// Parses `text` (as CZXmlTree::Parse does) and hands `each` every element
// named `element` that is a child of a top-level element named `top`, in
// document order.
template <class Each>
void ForEachXmlElement(char* text, const char* top, const char* element, Each each)
{
    CZXmlTree tree;
    tree.Parse(text);
    for (CZXmlNode* t = tree.GetRoot(); t; t = t->GetNextSibling()) {
        if (!(t->GetName() == top))
            continue;
        for (CZXmlNode* n = t->GetFirstChild(); n; n = n->GetNextSibling())
            if (n->GetName() == element)
                each(n);
    }
}

// The value of attribute `name`, null when the list is null or the attribute
// is absent.
const char* FindXmlAttrValue(CZXmlNodeArray* attributes, const char* name);

// Typed attribute access. False, with the output untouched, when the list is
// null or the attribute is absent.
// Copies the value, cut to outSize - 1 bytes when longer.
bool GetXmlAttrString(CZXmlNodeArray* attributes, const char* name, char* out, size_t outSize);
template <size_t N>
bool GetXmlAttrString(CZXmlNodeArray* attributes, const char* name, char (&out)[N])
{
    return GetXmlAttrString(attributes, name, out, N);
}
bool GetXmlAttrString(CZXmlNodeArray* attributes, const char* name, std::string& out);
// Decimal integer: leading whitespace, optional sign, digits; anything else
// ends the number, none gives 0; values past the int range saturate.
bool GetXmlAttrInt(CZXmlNodeArray* attributes, const char* name, int* out);
// Decimal floating point (the C locale's conversion) stored as a float.
bool GetXmlAttrFloat(CZXmlNodeArray* attributes, const char* name, float* out);

// The conversions GetXmlAttrInt and GetXmlAttrFloat use.
int XmlTextToInt(const char* text);
float XmlTextToFloat(const char* text);

// One attribute of a start tag as ReadXmlAttributes hands it over.
struct CZXmlAttr {
    const char* name;
    const char* value;
};

// The attributes of an element's start tag in order, read in one pass without
// building the node's attribute list (for readers that visit each attribute
// once). Names and values are the texts GetName and GetValue of the attribute
// nodes give, cut in place the same way. At most `capacity` are stored in
// `out`; the return value is the number the tag holds. Null nodes and CDATA
// give 0.
size_t ReadXmlAttributes(CZXmlNode* node, CZXmlAttr* out, size_t capacity);

namespace xml_detail {
// The attribute starts the general scan of the node's start tag finds, at
// most `capacity` of them stored; the count. The reference that the one-pass
// scan of plain tags is tested against.
size_t GeneralAttributeStarts(CZXmlNode* node, char** out, size_t capacity);
} // namespace xml_detail

// Text for a double-quoted attribute value: "&", "<", ">" and '"' written
// as entities (the reader ends a tag at any ">", even inside quotes). Other
// bytes, UTF-8 sequences among them, are kept as they are.
std::string XmlEscape(std::string_view text);
// The reverse for a value as the reader hands it over (entities as written):
// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" become their characters;
// any other "&", an unknown or cut-off entity included, stays as it is.
std::string XmlUnescape(std::string_view text);

// x, y and z attributes of a node (a missing one stays 0). Fills and frees
// the node's attribute list itself.
vec3_t ReadXmlVec3(CZXmlNode* node);
