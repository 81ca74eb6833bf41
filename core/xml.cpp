#include "core/xml.h"

#include "core/log.h"
#include "core/maths.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

namespace {

// Delimiter sets of the in-place cuts, as byte tables: 1 a delimiter, 2 a
// "]" (a cut when another "]" follows), 3 the zero byte (the scan stops).
struct Delims {
    uint8_t table[256] = {};
    constexpr explicit Delims(const char* chars)
    {
        table[static_cast<unsigned char>(']')] = 2;
        for (; *chars; ++chars)
            table[static_cast<unsigned char>(*chars)] = 1;
        table[0] = 3;
    }
    uint8_t operator[](char c) const { return table[static_cast<unsigned char>(c)]; }
};

constexpr Delims kElementNameEnd("/> \r\n");
constexpr Delims kAttributeNameEnd("=");
constexpr Delims kAttributeKeyEnd("= \r\n");
constexpr Delims kDoubleQuote("\"");
constexpr Delims kSingleQuote("'");
constexpr Delims kNothing("");

// Writes a zero at the first delimiter, or at the first "]" that another "]"
// follows; stops without writing at a zero byte (at the latest the
// document's terminator).
void Cut(char* p, const Delims& delims)
{
    for (;; ++p) {
        const uint8_t k = delims[*p];
        if (k == 0)
            continue;
        if (k == 3)
            return;
        if (k == 1 || p[1] == ']') {
            *p = '\0';
            return;
        }
    }
}

// A set of bytes a search stops at, as a byte table; the zero byte is always
// one of them (so a search ends at the latest at the document's terminator).
struct StopSet {
    bool table[256] = {};
    constexpr explicit StopSet(const char* stops)
    {
        table[0] = true;
        for (; *stops; ++stops)
            table[static_cast<unsigned char>(*stops)] = true;
    }
};

constexpr StopSet kParseStops("<>\""); // the parse loop's stops
constexpr StopSet kDoubleQuotedEnd("\">");
constexpr StopSet kSingleQuotedEnd("'>");
constexpr StopSet kPlainValueEnd("\">]");

// The first byte at or after p that is one of `stops`.
char* FindFirstOf(char* p, const StopSet& stops)
{
    while (!stops.table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// The number of "<" in [p, end).
size_t CountOpens(const char* p, const char* const end) { return size_t(std::count(p, end, '<')); }

// Separators of the attribute scan: zero bytes left by cuts, blank, CR, LF.
bool IsAttributeSeparator(char c)
{
    return c == '\0' || c == ' ' || c == '\r' || c == '\n';
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the build step of one nesting level stands.
struct Level {
    int32_t parent; // the node whose first child this level links, or -1
    int32_t last;   // the last node made at this level, or -1
    bool quoted;
};

// Bytes with a meaning to the attribute scan outside quotes.
struct TagStops {
    bool table[256] = {};
    constexpr TagStops()
    {
        for (unsigned char c : {'\0', ' ', '\r', '\n', '"', '\'', '>'})
            table[c] = true;
    }
};
constexpr TagStops kTagStops;

// Scans a start tag for where its attributes begin, calling found(position)
// for each. The bytes skipped in bulk are those the scan would pass over one
// by one without acting on them.
template <typename Sink>
void ScanTag(char* p, char* const stop, Sink&& found)
{
    bool inQuote = false;
    char quote = '"';
    // The byte at `stop` is a ">" or a zero, where both skips end anyway.
    while (p < stop) {
        if (!inQuote) {
            while (!kTagStops.table[static_cast<unsigned char>(*p)])
                ++p;
        } else {
            p = quote == '"' ? FindFirstOf(p, kDoubleQuotedEnd) : FindFirstOf(p, kSingleQuotedEnd);
        }
        if (p >= stop)
            break;
        // p < stop <= the terminator, so p[1] is inside the buffer.
        if (p[0] == '\0' && p[1] == '\0')
            break;
        if (!inQuote && IsAttributeSeparator(*p)) {
            while (p < stop && IsAttributeSeparator(*p))
                ++p;
            if (p >= stop || *p == '>')
                break;
            found(p);
        }
        if (!inQuote) {
            if (*p == '"' || *p == '\'') {
                inQuote = true;
                quote = *p;
            }
        } else if (*p == quote) {
            inQuote = false;
        }
        if (*p == '>')
            break;
        ++p;
    }
}

// Bytes an attribute name of the plain form may hold: anything the scan,
// the name cut and the value search pass over alike.
struct PlainNameBytes {
    bool table[256] = {};
    constexpr PlainNameBytes()
    {
        for (int c = 0; c < 256; ++c)
            table[c] = true;
        for (unsigned char c : {'\0', ' ', '\r', '\n', '"', '\'', '>', '=', '[', ']'})
            table[c] = false;
    }
};
constexpr PlainNameBytes kPlainNameBytes;

bool IsBlankOrCut(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

// Scans a start tag of the form nearly every file has: name="value" pairs
// apart by blanks, no byte a cut of the general path would treat
// differently (see the tables above), the tag's ">" still in place. Calls
// attribute(start, equals sign, closing quote) for each in order, the scan
// of ScanTag would find the same starts; false (after calling it for some,
// or when it returned false) for a tag of any other form.
template <typename Sink>
bool ScanPlainTag(CZXmlNode* node, Sink&& attribute)
{
    char* const stop = node->tagEnd;
    if (!stop || *stop != '>')
        return false;
    char* p = node->text;
    while (!kTagStops.table[static_cast<unsigned char>(*p)])
        ++p;
    for (;;) {
        if (*p == '>')
            return true;
        if (!IsBlankOrCut(*p))
            return false;
        while (IsBlankOrCut(*p)) {
            if (p[0] == '\0' && p[1] == '\0')
                return false;
            ++p;
        }
        if (*p == '>')
            return true;
        char* const start = p;
        while (kPlainNameBytes.table[static_cast<unsigned char>(*p)])
            ++p;
        if (p == start || p[0] != '=' || p[1] != '"')
            return false;
        char* const eq = p;
        p = FindFirstOf(p + 2, kPlainValueEnd);
        if (*p != '"')
            return false;
        if (!attribute(start, eq, p))
            return false;
        ++p;
        // After the value: a blank, the tag's end, or "/>".
        if (*p == '/' && p[1] == '>')
            ++p;
    }
}

// ReadXmlAttributes in one pass for the plain form of ScanPlainTag. Such a
// tag gives exactly the names, values and cuts of the general path; any
// other tag is left untouched and false returned.
bool ReadPlainAttributes(CZXmlNode* node, CZXmlAttr* out, size_t capacity, size_t& total)
{
    constexpr size_t kMost = 32;
    char* ends[kMost][2]; // the "=" and the closing quote of each attribute
    size_t n = 0;
    const bool plain = ScanPlainTag(node, [&](char* start, char* eq, char* close) {
        if (n < capacity) {
            if (n == kMost)
                return false;
            out[n].name = start;
            ends[n][0] = eq;
            ends[n][1] = close;
        }
        ++n;
        return true;
    });
    if (!plain)
        return false;
    const size_t kept = std::min(n, capacity);
    for (size_t i = 0; i < kept; ++i) {
        *ends[i][0] = '\0';
        *ends[i][1] = '\0';
        out[i].value = ends[i][0] + 2;
    }
    total = n;
    return true;
}

} // namespace

// Fills attribute lists; a friend of CZXmlNodeArray.
struct CZXmlAttributeFill {
    // Appends the attributes of the node's start tag to its list; the list,
    // or null when it is empty. The tag is scanned until it has shown an
    // attribute; from then on the positions found first are reused. (A tag
    // without attributes keeps no list and is simply scanned again.)
    static CZXmlNodeArray* Fill(CZXmlNode* node)
    {
        const bool scanned = HasScan(node);
        CZXmlNodeArray* list = Scanned(node);
        if (!list)
            return nullptr;
        if (!scanned) {
            // The scan has just stored the nodes the fill would store.
            list->m_count = list->m_found;
            return list;
        }
        for (uint32_t i = 0; i < list->m_found; ++i) {
            list->Put(list->m_count, list->Slot(i).text, node->tagEnd);
            ++list->m_count;
        }
        return list->m_count ? list : nullptr;
    }

    // The node's list after the first scan that found attributes.
    static CZXmlNodeArray* Scanned(CZXmlNode* node)
    {
        if (node->attributes && node->attributes->m_found)
            return node->attributes;
        // Most tags have a handful of attributes: gather them on the stack
        // and size the storage once.
        char* found[16];
        size_t count = 0;
        std::vector<char*> more;
        auto collect = [&](char* start) {
            if (count < std::size(found)) {
                found[count++] = start;
            } else {
                if (more.empty())
                    more.assign(found, found + count);
                more.push_back(start);
            }
        };
        // The plain form in one pass, else the general scan from the start.
        if (!ScanPlainTag(node, [&](char* start, char*, char*) {
                collect(start);
                return true;
            })) {
            count = 0;
            more.clear();
            ScanTag(node->text, node->tagEnd, collect);
        }
        const size_t total = more.empty() ? count : more.size();
        if (total == 0)
            return nullptr;
        // A list made earlier without a scan of its own is replaced.
        CZXmlNodeArray* const old = node->attributes;
        CZXmlPool* const pool = old ? old->m_pool : nullptr;
        node->attributes = CZXmlNodeArray::Make(uint32_t(total), pool);
        if (old && !pool)
            delete old;
        CZXmlNodeArray& list = *node->attributes;
        for (size_t i = 0; i < total; ++i)
            list.Put(uint32_t(i), more.empty() ? found[i] : more[i], node->tagEnd);
        list.m_found = uint32_t(total);
        return &list;
    }

    // An earlier scan found attributes (their positions are kept).
    static bool HasScan(const CZXmlNode* node) { return node->attributes && node->attributes->m_found; }

    // The start of each attribute of the tag: the positions of an earlier
    // scan when there was one (the tag may have been cut since), else a scan.
    template <class Sink>
    static void Starts(CZXmlNode* node, Sink&& found)
    {
        if (node->attributes && node->attributes->m_found) {
            CZXmlNodeArray& list = *node->attributes;
            for (uint32_t i = 0; i < list.m_found; ++i)
                found(list.Slot(i).text);
            return;
        }
        ScanTag(node->text, node->tagEnd, found);
    }
};

namespace {

// Elements follow their "<", which no cut ever overwrites; attributes follow
// a separator.
bool IsElementText(const char* text)
{
    return text[-1] == '<';
}

} // namespace


// ---------------------------------------------------------------------------
// Attribute lists

const size_t CZXmlNodeArray::kHeader =
    (sizeof(CZXmlNodeArray) + alignof(CZXmlNode) - 1) / alignof(CZXmlNode) * alignof(CZXmlNode);

CZXmlNodeArray* CZXmlNodeArray::Make(uint32_t capacity, CZXmlPool* pool)
{
    const size_t bytes = kHeader + size_t(capacity) * sizeof(CZXmlNode);
    void* block = pool ? pool->Take(bytes) : ::operator new(bytes);
    return new (block) CZXmlNodeArray(capacity, pool);
}

CZXmlNodeArray* CZXmlNodeArray::EmptyOfPool() const
{
    return m_pool ? m_pool->Empty() : nullptr;
}

// Runs only for lists of the heap (and a pool's empty list): a pool's lists
// and every node in them go with the pool, which holds nothing else.
CZXmlNodeArray::~CZXmlNodeArray()
{
    const uint32_t built = std::min(m_used, m_capacity);
    for (uint32_t i = 0; i < built; ++i)
        Block()[i].~CZXmlNode();
    for (uint32_t i = m_capacity; i < m_used; ++i)
        m_more[i - m_capacity].~CZXmlNode();
    if (!m_pool)
        ::operator delete(m_more);
}

void CZXmlNodeArray::Put(uint32_t i, char* text, char* tagEnd)
{
    if (i < m_used) {
        CZXmlNode& slot = Slot(i);
        slot.text = text;
        slot.tagEnd = tagEnd;
        slot.firstChild = slot.nextSibling = 0;
        if (slot.attributes && !slot.attributes->m_pool)
            delete slot.attributes;
        slot.attributes = EmptyOfPool();
        return;
    }
    if (i < m_capacity) {
        new (&Block()[i]) CZXmlNode(text, tagEnd, EmptyOfPool());
    } else {
        const uint32_t k = i - m_capacity;
        if (k == m_moreCapacity) {
            // The overflow moves to storage twice the size; the nodes keep
            // their lists.
            const uint32_t grown = m_moreCapacity ? 2 * m_moreCapacity : 4;
            const size_t bytes = size_t(grown) * sizeof(CZXmlNode);
            CZXmlNode* more = static_cast<CZXmlNode*>(m_pool ? m_pool->Take(bytes) : ::operator new(bytes));
            for (uint32_t j = 0; j < k; ++j) {
                new (&more[j]) CZXmlNode(std::move(m_more[j]));
                m_more[j].~CZXmlNode();
            }
            if (!m_pool)
                ::operator delete(m_more);
            m_more = more;
            m_moreCapacity = grown;
        }
        new (&m_more[k]) CZXmlNode(text, tagEnd, EmptyOfPool());
    }
    m_used = i + 1;
}

CZXmlNode::~CZXmlNode()
{
    if (attributes && !attributes->m_pool)
        delete attributes;
}

CZXmlNode& CZXmlNode::operator=(CZXmlNode&& other) noexcept
{
    if (this != &other) {
        if (attributes && !attributes->m_pool)
            delete attributes;
        text = other.text;
        tagEnd = other.tagEnd;
        firstChild = other.firstChild;
        nextSibling = other.nextSibling;
        attributes = other.attributes;
        other.attributes = nullptr;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// The pool

namespace {

constexpr size_t kFullChunk = 64 << 10;

// Full-size chunks given back by pools of this thread, kept for the next
// trees (up to 4 MB): freeing them to the heap would hand their pages back
// to the system after every large document, to be faulted in again. The
// cache itself has no destructor, so a tree that goes after it at the
// thread's end (a static one) still finds it, closed.
struct ChunkCache {
    struct Free {
        Free* next;
    };
    Free* head;
    int count;
    bool closed;
    static constexpr int kMost = 64;
};
thread_local ChunkCache t_chunkCache;

// Frees the cached chunks at the thread's end and closes the cache.
struct ChunkCacheCloser {
    void Arm() {}
    ~ChunkCacheCloser()
    {
        ChunkCache& cache = t_chunkCache;
        while (cache.head) {
            ChunkCache::Free* next = cache.head->next;
            ::operator delete(cache.head);
            cache.head = next;
        }
        cache.count = 0;
        cache.closed = true;
    }
};
thread_local ChunkCacheCloser t_chunkCacheCloser;

} // namespace

void* CZXmlPool::TakeFromNewChunk(size_t bytes)
{
    // Chunks double from 4 KB to 64 KB, so a small document takes little
    // and a large one few chunks; a block larger than a quarter of that
    // gets a chunk of its own and leaves the current one as it is.
    constexpr size_t kHead = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
    const size_t next = m_chunkSize ? std::min<size_t>(m_chunkSize * 2, kFullChunk) : 4 << 10;
    const bool alone = bytes > next / 4;
    const size_t size = alone ? kHead + bytes : next;
    void* memory;
    ChunkCache& cache = t_chunkCache;
    if (size == kFullChunk && cache.head) {
        memory = cache.head;
        cache.head = cache.head->next;
        --cache.count;
    } else {
        memory = ::operator new(size);
    }
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = m_chunks;
    chunk->size = size;
    m_chunks = chunk;
    char* const start = reinterpret_cast<char*>(chunk) + kHead;
    if (alone)
        return start;
    m_chunkSize = size;
    m_next = start + bytes;
    m_end = reinterpret_cast<char*>(chunk) + size;
    return start;
}

void CZXmlPool::Release()
{
    ChunkCache& cache = t_chunkCache;
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        if (m_chunks->size == kFullChunk && cache.count < ChunkCache::kMost && !cache.closed) {
            t_chunkCacheCloser.Arm(); // made with the first chunk kept
            ChunkCache::Free* free = reinterpret_cast<ChunkCache::Free*>(m_chunks);
            free->next = cache.head;
            cache.head = free;
            ++cache.count;
        } else {
            ::operator delete(m_chunks);
        }
        m_chunks = next;
    }
    m_next = m_end = nullptr;
    m_chunkSize = 0;
}

CZXmlNode* CZXmlNodeArray::FindAttribute(const char* name)
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        CZXmlNode& attribute = Slot(i);
        if (!attribute.text)
            continue;
        Cut(attribute.text, kAttributeKeyEnd);
        if (std::strcmp(attribute.text, name) == 0)
            return &attribute;
    }
    return nullptr;
}

CZXmlNode* CZXmlNodeArray::FindAttribute(CZXmlNodeArray* list, const char* name)
{
    return list ? list->FindAttribute(name) : nullptr;
}

void CZXmlNodeArray::Free(CZXmlNodeArray* list)
{
    if (list)
        list->Free();
}

// ---------------------------------------------------------------------------
// Nodes

CZXmlString CZXmlNode::GetName(CZXmlNode* node)
{
    if (!node || !node->text || node->text[0] == '!')
        return CZXmlString();
    Cut(node->text, GetKind(node) == ATTRIBUTE ? kAttributeNameEnd : kElementNameEnd);
    return CZXmlString(node->text);
}

CZXmlString CZXmlNode::GetName()
{
    return GetName(this);
}

CZXmlString CZXmlNode::GetValue(CZXmlNode* node)
{
    if (!node || !node->text)
        return CZXmlString();
    // An element's value is its first attribute's: find where its attributes
    // begin before the value's closing quote is cut.
    if (IsElementText(node->text) && node->text[0] != '!')
        CZXmlAttributeFill::Scanned(node);
    // Zero bytes left by earlier cuts are passed over; the end of the start
    // tag (even when a cut has zeroed its ">") ends the search.
    for (char* p = node->text; p < node->tagEnd; ++p) {
        switch (*p) {
        case '"':
            Cut(p + 1, kDoubleQuote);
            return CZXmlString(p + 1);
        case '\'':
            Cut(p + 1, kSingleQuote);
            return CZXmlString(p + 1);
        case '[':
            if (p[-1] == 'A') {
                Cut(p + 1, kNothing);
                return CZXmlString(p + 1);
            }
            break;
        case '>':
            return CZXmlString();
        default:
            break;
        }
    }
    return CZXmlString();
}

CZXmlString CZXmlNode::GetValue()
{
    return GetValue(this);
}

CZXmlNodeArray* CZXmlNode::GetAttributes(CZXmlNode* node)
{
    if (!node || !node->text)
        return nullptr;
    return CZXmlAttributeFill::Fill(node);
}

CZXmlNodeArray* CZXmlNode::GetAttributes()
{
    return GetAttributes(this);
}

// ---------------------------------------------------------------------------
// The tree

// Aligned to a cache line so that the byte loop at its heart lands in the
// same place in every build: where other code shifted it across a line, the
// parse of a text full of short quoted values ran a third slower.
__attribute__((aligned(64))) CZXmlTree* CZXmlTree::Parse(char* text)
{
    Free();
    cursor = text;
    if (!text)
        return this;
    const size_t length = std::strlen(text);
    if (length >= size_t(INT32_MAX)) {
        WriteLog("XML text too large");
        return this;
    }
    char* const end = text + length;
    // Every node starts at a "<": the count of them bounds the array.
    nodes.reserve(CountOpens(text, end));

    // Every node's tag ends at the first ">" at or after its text; the nodes
    // made since the last ">" are exactly those from `pending` on.
    size_t pending = 0;
    auto closeTags = [&](char* gt) {
        for (size_t i = pending; i < nodes.size(); ++i)
            nodes[i].tagEnd = gt;
        pending = nodes.size();
    };

    // One level per open element, as the build step would recurse.
    std::vector<Level> levels;
    levels.push_back({-1, -1, false});
    char* p = text;
    for (;;) {
        p = FindFirstOf(p, kParseStops);
        if (!*p)
            break;
        Level& level = levels.back();
        const char c = *p;
        if (c == '>')
            closeTags(p);
        if (c == '<' && !level.quoted) {
            ++p;
            if (p[0] == '!' && p[1] != '[') {
                // Comment, DOCTYPE or another declaration: skipped up to the
                // next ">".
                while (*p && *p != '>')
                    ++p;
                if (*p)
                    closeTags(p);
            } else if (p[0] == '/') {
                // An end tag closes this level; the level above then steps
                // past its ">". At the top level it ends the parse.
                while (*p && *p != '>')
                    ++p;
                if (*p)
                    closeTags(p);
                if (levels.size() == 1)
                    break;
                levels.pop_back();
            } else {
                const int32_t index = static_cast<int32_t>(nodes.size());
                nodes.emplace_back(p, nullptr, pool.Empty());
                if (*p == '>')
                    closeTags(p);
                if (level.parent != -1) {
                    nodes[size_t(level.parent)].firstChild = index - level.parent;
                    level.parent = -1;
                }
                if (level.last != -1)
                    nodes[size_t(level.last)].nextSibling = index - level.last;
                level.last = index;
            }
        } else if (c == '>' && !level.quoted) {
            // A start tag ended: unless it was "/>" or "]]>", what follows
            // are its children.
            const char before = p > text ? p[-1] : '\0';
            if (before != '/' && before != ']') {
                const int32_t parent = level.last;
                ++p;
                levels.push_back({parent, -1, false});
                continue;
            }
        } else if (c == '"') {
            level.quoted = !level.quoted;
        }
        if (*p)
            ++p;
    }
    // Still inside a start tag (nodes without their ">"), inside a quoted
    // value, or inside an element that was never closed.
    endedEarly = !*p && (pending < nodes.size() || levels.size() > 1 || levels.back().quoted);
    closeTags(end);
    cursor = p;
    return this;
}

CZXmlNode* CZXmlTree::GetRoot()
{
    return nodes.empty() ? nullptr : &nodes[0];
}

void CZXmlTree::Free()
{
    endedEarly = false;
    nodes.clear();
    nodes.shrink_to_fit();
    pool.Release();
}

// ---------------------------------------------------------------------------
// Typed attribute access

int XmlTextToInt(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace {

// The plain decimals the data files are made of ("-12.5", "0.06", "120"):
// an optional sign, at most 15 digits with an optional point, then no
// exponent and no hex prefix. Their digits make an integer below 2^53 and
// the power of ten dividing it is exact, so the one division is the
// correctly rounded double, the same number the C library's conversion
// gives. False for anything else (the library then converts it).
bool PlainDecimal(const char* p, double* out)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    static constexpr double kTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    int64_t digits = 0;
    int count = 0, fraction = 0;
    // Sixteen digits or more are the library's (the sum stays far from overflow).
    for (; *p >= '0' && *p <= '9'; ++p, ++count) {
        if (count == 15)
            return false;
        digits = digits * 10 + (*p - '0');
    }
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p, ++count, ++fraction) {
            if (count == 15)
                return false;
            digits = digits * 10 + (*p - '0');
        }
    if (count == 0 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')
        return false;
    const double value = double(digits) / kTens[fraction];
    *out = negative ? -value : value;
    return true;
}

} // namespace

float XmlTextToFloat(const char* text)
{
    if (!text)
        return 0.0f;
    double plain;
    if (PlainDecimal(text, &plain))
        return static_cast<float>(plain);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double d = cLocale ? strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
    if (d > double(FLT_MAX))
        return HUGE_VALF;
    if (d < -double(FLT_MAX))
        return -HUGE_VALF;
    return static_cast<float>(d);
}

namespace {

} // namespace

size_t ReadXmlAttributes(CZXmlNode* node, CZXmlAttr* out, size_t capacity)
{
    if (!node || !node->text || node->text[0] == '!' || CZXmlNode::GetKind(node) != CZXmlNode::ELEMENT)
        return 0;
    size_t plain = 0;
    if (!CZXmlAttributeFill::HasScan(node) && ReadPlainAttributes(node, out, capacity, plain))
        return plain;
    // Every start first: the cuts below must not meet the scan.
    size_t total = 0;
    CZXmlAttributeFill::Starts(node, [&](char* start) {
        if (total < capacity)
            out[total].name = start;
        ++total;
    });
    const size_t n = std::min(total, capacity);
    for (size_t i = 0; i < n; ++i) {
        char* start = const_cast<char*>(out[i].name);
        // The name ends as FindAttribute cuts it; the value is GetValue's.
        Cut(start, kAttributeKeyEnd);
        CZXmlNode attribute(start, node->tagEnd);
        out[i].value = CZXmlNode::GetValue(&attribute).c_str();
    }
    return total;
}

size_t xml_detail::GeneralAttributeStarts(CZXmlNode* node, char** out, size_t capacity)
{
    size_t total = 0;
    ScanTag(node->text, node->tagEnd, [&](char* start) {
        if (total < capacity)
            out[total] = start;
        ++total;
    });
    return total;
}

const char* FindXmlAttrValue(CZXmlNodeArray* attributes, const char* name)
{
    CZXmlNode* attribute = CZXmlNodeArray::FindAttribute(attributes, name);
    if (!attribute)
        return nullptr;
    return attribute->GetValue().c_str();
}

bool GetXmlAttrString(CZXmlNodeArray* attributes, const char* name, char* out, size_t outSize)
{
    const char* value = FindXmlAttrValue(attributes, name);
    if (!value || !out || outSize == 0)
        return false;
    const size_t n = std::min(std::strlen(value), outSize - 1);
    std::memcpy(out, value, n);
    out[n] = '\0';
    return true;
}

bool GetXmlAttrString(CZXmlNodeArray* attributes, const char* name, std::string& out)
{
    const char* value = FindXmlAttrValue(attributes, name);
    if (!value)
        return false;
    out = value;
    return true;
}

bool GetXmlAttrInt(CZXmlNodeArray* attributes, const char* name, int* out)
{
    const char* value = FindXmlAttrValue(attributes, name);
    if (!value)
        return false;
    if (out)
        *out = XmlTextToInt(value);
    return true;
}

bool GetXmlAttrFloat(CZXmlNodeArray* attributes, const char* name, float* out)
{
    const char* value = FindXmlAttrValue(attributes, name);
    if (!value)
        return false;
    if (out)
        *out = XmlTextToFloat(value);
    return true;
}

vec3_t ReadXmlVec3(CZXmlNode* node)
{
    vec3_t v;
    CZXmlNodeArray* attributes = CZXmlNode::GetAttributes(node);
    GetXmlAttrFloat(attributes, "x", &v.x);
    GetXmlAttrFloat(attributes, "y", &v.y);
    GetXmlAttrFloat(attributes, "z", &v.z);
    CZXmlNodeArray::Free(attributes);
    return v;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string XmlUnescape(std::string_view text)
{
    static constexpr struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&')
            for (const auto& e : kEntities)
                if (text.substr(i, e.entity.size()) == e.entity) {
                    out += e.c;
                    i += e.entity.size();
                    matched = true;
                    break;
                }
        if (!matched)
            out += text[i++];
    }
    return out;
}
