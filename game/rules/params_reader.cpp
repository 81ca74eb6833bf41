#include "game/rules/params_reader.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"
#include "platform/winapi.h"
#include "render/render_services.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Byte searches

// The first byte at or after p that is one of Cs. One of them must be at or
// before `last`, the last byte that may be read; with SSE2 sixteen bytes are
// tested at once while they all lie up to `last`.
template <char... Cs>
char* FindFirstOf(char* p, const char* last)
{
#if defined(__SSE2__)
    while (p + 16 <= last + 1) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i any = _mm_setzero_si128();
        ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
        const unsigned mask = unsigned(_mm_movemask_epi8(any));
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (!((*p == Cs) || ...))
        ++p;
    return p;
}

// ---------------------------------------------------------------------------
// Element names

bool IsElement(CZXmlNode* node) { return node && node->GetKind() == CZXmlNode::ELEMENT; }

// A child's name as CZXmlNode::GetName gives it, cut in place the same way
// (at the first "/", ">", blank, carriage return or line feed, or at a "]"
// that another "]" follows), with its length: the readers ask it of every
// child, some several times.
std::string_view ElementName(CZXmlNode* node)
{
    char* const text = node->text;
    if (!text || text[0] == '!')
        return {};
    // The tag's end (its ">", or a zero byte a cut left there, or the end of
    // the document) stops the search at the latest.
    const char* const last = node->tagEnd && node->tagEnd >= text ? node->tagEnd : nullptr;
    char* p = text;
    for (;;) {
        p = last ? FindFirstOf<'/', '>', ' ', '\r', '\n', '\0', ']'>(p, last)
                 : FindFirstOf<'/', '>', ' ', '\r', '\n', '\0', ']'>(p, p);
        if (*p == '\0')
            break;
        if (*p != ']' || p[1] == ']') {
            *p = '\0';
            break;
        }
        ++p;
    }
    return {text, size_t(p - text)};
}

// A child whose name is one of the readers' (no quote in it) ends its name
// with the zero byte ElementName leaves: the attribute scan begins there.
char* AfterName(CZXmlNode* node, std::string_view name) { return node->text + name.size(); }

// Eight bytes as they lie in memory.
uint64_t Word(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Equality of two short names, byte by byte (no library call for the few
// bytes they hold).
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// True when the child's name, as ElementName gives and cuts it, is `name`
// (one of the readers' names, without quotes or delimiters): its bytes are
// compared first and the name is cut there; any other child goes through
// ElementName.
inline bool ChildIs(CZXmlNode* node, std::string_view name)
{
    char* const t = node->text;
    const char* const last = node->tagEnd;
    const size_t n = name.size();
    if (t && t[0] != '!' && last && last >= t && size_t(last - t) >= n && std::memcmp(t, name.data(), n) == 0) {
        // t + n is at most the tag's end, which ends every name.
        char& end = t[n];
        switch (end) {
        case '\0': return true;
        case '/':
        case '>':
        case ' ':
        case '\r':
        case '\n': end = '\0'; return true;
        case ']':
            if (t[n + 1] == ']') {
                end = '\0';
                return true;
            }
            break;
        default: break;
        }
    }
    return SameName(ElementName(node), name);
}

// ---------------------------------------------------------------------------
// Attribute access

enum class Kind { Int, Float, Text, Converted };

struct Field {
    const char* attribute;
    Kind kind;
    size_t offset;
    size_t size; // texts: the field's capacity
};

#define QEL_INT(T, member, attr) Field{attr, Kind::Int, offsetof(T, member), 0}
#define QEL_FLOAT(T, member, attr) Field{attr, Kind::Float, offsetof(T, member), 0}
#define QEL_TEXT(T, member, attr) Field{attr, Kind::Text, offsetof(T, member), sizeof(T::member)}
#define QEL_UTF8(T, member, attr) Field{attr, Kind::Converted, offsetof(T, member), sizeof(T::member)}

// The attribute names one kind of element is asked for, each with an index
// (its place in the list). A name is found by a small open-addressed table
// over its length and first and last bytes.
class NameSet {
public:
    static constexpr int kMost = 40;

    template <size_t N>
    constexpr explicit NameSet(const char* const (&names)[N])
    {
        static_assert(N <= size_t(kMost));
        Build(names, N, [](const char* name) { return name; });
    }
    template <size_t N>
    constexpr explicit NameSet(const Field (&fields)[N])
    {
        static_assert(N <= size_t(kMost));
        Build(fields, N, [](const Field& f) { return f.attribute; });
    }

    // The index of a name of `length` bytes, -1 when the set lacks it.
    int Find(const char* name, size_t length) const
    {
        if (length == 0 || length > 255)
            return -1;
        for (unsigned h = Hash(name, length);; h = (h + 1) & kMask) {
            const int i = m_slots[h];
            if (i < 0)
                return -1;
            if (m_lengths[i] == length && std::memcmp(m_names[i], name, length) == 0)
                return i;
        }
    }
    int Count() const { return m_count; }
    const char* Name(int i) const { return m_names[i]; }
    size_t Length(int i) const { return m_lengths[i]; }
    // The name listed after name i (the first after the last), or the one
    // that follows it in the order set by GuessInOrder.
    int Next(int i) const { return m_next[i]; }
    // The name guessed first in a tag.
    int First() const { return m_first; }
    // Guesses the names in the order the data files write them, `order`
    // holding every name of the set once.
    template <size_t N>
    constexpr NameSet& GuessInOrder(const char* const (&order)[N])
    {
        if (int(N) != m_count)
            throw "the order names every attribute once";
        int at[N] = {};
        for (size_t k = 0; k < N; ++k) {
            at[k] = -1;
            for (int i = 0; i < m_count; ++i)
                if (std::string_view(m_names[i]) == std::string_view(order[k]))
                    at[k] = i;
            if (at[k] < 0)
                throw "the order names every attribute once";
        }
        m_first = int8_t(at[0]);
        for (size_t k = 0; k < N; ++k)
            m_next[at[k]] = int8_t(at[k + 1 == N ? 0 : k + 1]);
        return *this;
    }

    // True when the bytes at `text` are name i followed by '="' (the start
    // of an attribute of the plain form). Reads whole words: the caller
    // makes sure the bytes before text + Span(i) are there.
    bool Opens(const char* text, int i) const
    {
        const char* pattern = m_patterns[i];
        const size_t last = m_lastWord[i];
        for (size_t k = 0; k < last; k += 8)
            if (Word(text + k) != Word(pattern + k))
                return false;
        return ((Word(text + last) ^ Word(pattern + last)) & m_lastMask[i]) == 0;
    }
    // The bytes Opens reads.
    size_t Span(int i) const { return m_lastWord[i] + 8u; }

private:
    template <class T, class NameOf>
    constexpr void Build(const T* items, size_t n, NameOf nameOf)
    {
        for (int8_t& s : m_slots)
            s = -1;
        for (size_t i = 0; i < n; ++i) {
            m_names[i] = nameOf(items[i]);
            const size_t length = std::char_traits<char>::length(m_names[i]);
            if (length == 0 || length >= kPad)
                throw "attribute names are 1 to 31 bytes long";
            m_lengths[i] = uint8_t(length);
            for (size_t k = 0; k < length; ++k)
                m_patterns[i][k] = m_names[i][k];
            m_patterns[i][length] = '=';
            m_patterns[i][length + 1] = '"';
            // The pattern's last word and the bytes of it that belong to it.
            const size_t span = length + 2;
            m_lastWord[i] = uint8_t((span - 1) & ~size_t(7));
            const size_t tail = span - m_lastWord[i];
            const uint64_t ones = tail == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * tail)) - 1;
            m_lastMask[i] = std::endian::native == std::endian::little ? ones : ~(~uint64_t(0) >> (8 * tail));
            unsigned h = Hash(m_names[i], m_lengths[i]);
            while (m_slots[h] >= 0)
                h = (h + 1) & kMask;
            m_slots[h] = int8_t(i);
            m_next[i] = int8_t(i + 1 == n ? 0 : i + 1);
        }
        m_count = int(n);
    }

    static constexpr unsigned kMask = 127;
    static constexpr unsigned Hash(const char* name, size_t length)
    {
        return (unsigned(length) * 29u + unsigned(static_cast<unsigned char>(name[0])) * 7u +
                unsigned(static_cast<unsigned char>(name[length - 1])) * 3u +
                unsigned(static_cast<unsigned char>(name[length / 2]))) &
               kMask;
    }

    static constexpr size_t kPad = 32;
    const char* m_names[kMost] = {};
    char m_patterns[kMost][kPad + 8] = {}; // name="
    uint8_t m_lastWord[kMost] = {};
    uint64_t m_lastMask[kMost] = {};
    uint8_t m_lengths[kMost] = {};
    int8_t m_next[kMost] = {};
    int8_t m_first = 0;
    int8_t m_slots[kMask + 1] = {};
    int m_count = 0;
};

// Byte classes of the attribute scan.
struct ByteClasses {
    bool nameByte[256] = {};  // what an attribute name of the plain form may hold
    bool valueStop[256] = {}; // where a quoted value's scan stops: zero, '"', ">", "]"
    // A one-byte attitude cell: kPlus for "+", kMinus for "-", kStop for the
    // bytes that end a value, 0 for others (see kCellValue).
    static constexpr uint8_t kPlus = 1, kMinus = 2, kStop = 4;
    uint8_t cell[256] = {};
    constexpr ByteClasses()
    {
        cell[static_cast<unsigned char>('+')] = kPlus;
        cell[static_cast<unsigned char>('-')] = kMinus;
        for (unsigned char c : {'\0', '"', '>', ']'})
            cell[c] = kStop;
        for (int c = 0; c < 256; ++c)
            nameByte[c] = true;
        for (unsigned char c : {'\0', ' ', '\r', '\n', '"', '\'', '>', '=', '[', ']'})
            nameByte[c] = false;
        for (unsigned char c : {'\0', '"', '>', ']'})
            valueStop[c] = true;
    }
};
constexpr ByteClasses kBytes;
// The value of a cell's code (1, -1 or 0).
constexpr int8_t kCellValue[4] = {0, 1, -1, 0};

bool IsBlankOrCut(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

// True when nothing has read the tag through the XML reader's attribute
// lists (its list is empty; in the reader's own fresh tree no list is ever
// filled), so that its bytes are as the parse left them or as this reader
// cut them.
bool Unlisted(const CZXmlNode* node) { return CZXmlNodeArray::GetCount(node->attributes) == 0; }

// The start tags nearly every file has, in one pass: name="value" pairs
// apart by blanks, the tag's ">" in place, at most 32 attributes. They give
// the names, values and cuts ReadXmlAttributes gives (`rest`, when not null,
// is where the element's name ends, see AfterName); found(index, name,
// nameLength, value, valueLength) is called for each, in order, after its
// cuts, with the index of its name in `names` (-1 when absent or without a
// set). A tag of any other form gets its bytes back and false is returned
// (after calls for the attributes before the one that did not fit). A name
// is first compared with the one the set lists after the last name found.
template <class Found>
bool ScanPlainTag(CZXmlNode* node, const NameSet* names, char* rest, Found&& found)
{
    constexpr size_t kMost = 32;
    char* const stop = node->tagEnd;
    if (!stop || *stop != '>')
        return false;
    char* cuts[kMost][2];
    size_t n = 0;
    int guess = names ? names->First() : 0;
    auto fail = [&] {
        for (size_t k = 0; k < n; ++k) {
            *cuts[k][0] = '=';
            *cuts[k][1] = '"';
        }
        return false;
    };
    char* p = rest ? rest : FindFirstOf<'\0', ' ', '\r', '\n', '"', '\'', '>'>(node->text, stop);
    for (;;) {
        if (*p == '>')
            break;
        if (*p == ' ' && !IsBlankOrCut(p[1])) {
            ++p; // the usual single blank
        } else {
            if (!IsBlankOrCut(*p))
                return fail();
            do {
                if (p[0] == '\0' && p[1] == '\0')
                    return fail();
                ++p;
            } while (IsBlankOrCut(*p));
            if (*p == '>')
                break;
        }
        char* const start = p;
        int index = -1;
        if (names && start + names->Span(guess) <= stop && names->Opens(start, guess)) {
            index = guess;
            p = start + names->Length(guess);
        } else {
            while (kBytes.nameByte[static_cast<unsigned char>(*p)])
                ++p;
            if (p == start || p[0] != '=' || p[1] != '"')
                return fail();
            if (names)
                index = names->Find(start, size_t(p - start));
        }
        char* const eq = p;
        char* const value = p + 2;
        // Most values are short: their bytes are looked up one by one.
        p = value;
        for (int k = 0; k < 8 && !kBytes.valueStop[static_cast<unsigned char>(*p)]; ++k)
            ++p;
        if (!kBytes.valueStop[static_cast<unsigned char>(*p)])
            p = FindFirstOf<'\0', '"', '>', ']'>(p, stop);
        if (*p != '"' || n == kMost)
            return fail();
        *eq = '\0';
        *p = '\0';
        cuts[n][0] = eq;
        cuts[n][1] = p;
        ++n;
        if (index >= 0)
            guess = names->Next(index);
        found(index, start, size_t(eq - start), value, size_t(p - value));
        ++p;
        if (*p == '/' && p[1] == '>')
            ++p;
    }
    return true;
}

// A start tag's attributes, read once, each told by its index in the
// element's NameSet. Get(i) gives what a search of the list for name i
// gives: the value of the one attribute of that name. When a name the
// element is asked for appears twice, the searches are made as before the
// names were indexed: each starts after the attribute the last one found.
class Attrs {
public:
    static constexpr size_t kCapacity = 64;

    // One attribute: its name and value (cut in place) and the index of its
    // name in the set in use, -1 for a name the set lacks.
    struct Item {
        const char* name;
        const char* value;
        uint32_t nameLength;
        uint32_t valueLength;
        int index;
    };

    // Reads the tag's attributes; Use then tells them by a set's names.
    explicit Attrs(CZXmlNode* node) { Read(node, nullptr); }
    // Reads the tag's attributes and tells them by the set's names; `rest`
    // (optional) is where the element's name ends (see AfterName).
    Attrs(CZXmlNode* node, const NameSet& names, char* rest = nullptr) : m_names(&names)
    {
        for (int i = 0; i < names.Count(); ++i)
            m_slot[i] = -1;
        if (!Read(node, rest))
            Use(names);
    }

    void Use(const NameSet& names)
    {
        m_names = &names;
        for (int i = 0; i < names.Count(); ++i)
            m_slot[i] = -1;
        m_duplicates = false;
        for (size_t k = 0; k < m_count; ++k) {
            const int i = names.Find(m_items[k].name, m_items[k].nameLength);
            m_items[k].index = i;
            Slot(i, k);
        }
    }

    // The value of attribute `i` of the set, null when absent.
    const char* Get(int i)
    {
        const Item* item = GetItem(i);
        return item ? item->value : nullptr;
    }
    const Item* GetItem(int i)
    {
        if (!m_duplicates) {
            const int k = m_slot[i];
            return k < 0 ? nullptr : &m_items[k];
        }
        const char* name = m_names->Name(i);
        for (size_t k = 0; k < m_count; ++k) {
            size_t j = m_next + k;
            if (j >= m_count)
                j -= m_count;
            if (XmlTextsEqual(m_items[j].name, name)) {
                m_next = j + 1 == m_count ? 0 : j + 1;
                return &m_items[j];
            }
        }
        return nullptr;
    }
    size_t Count() const { return m_count; }
    // The index in the set of attribute k of the tag, -1 for other names.
    int IndexAt(size_t k) const { return m_items[k].index; }
    const Item& At(size_t k) const { return m_items[k]; }

private:
    void Slot(int i, size_t k)
    {
        if (i < 0)
            return;
        if (m_slot[i] >= 0)
            m_duplicates = true;
        else
            m_slot[i] = int8_t(k);
    }

    // True when the plain scan read the tag (with the indices of the set in
    // use, if any).
    bool Read(CZXmlNode* node, char* rest)
    {
        if (!node || !node->text || node->text[0] == '!' || node->GetKind() != CZXmlNode::ELEMENT)
            return false;
        if (Unlisted(node) && ReadPlain(node, rest))
            return true;
        // The reader's general path (a tag it scanned before, or one of
        // another form).
        CZXmlAttr read[kCapacity];
        const size_t total = ReadXmlAttributes(node, read, kCapacity);
        if (total > kCapacity)
            WriteLogParams("params.xml: <%s> has %d attributes, the first %d are read",
                           CZXmlNode::GetName(node).c_str(), int(total), int(kCapacity));
        m_count = std::min(total, kCapacity);
        for (size_t i = 0; i < m_count; ++i) {
            Item& item = m_items[i];
            item.name = read[i].name;
            item.value = read[i].value;
            item.nameLength = uint32_t(std::strlen(item.name));
            item.valueLength = uint32_t(std::strlen(item.value));
            item.index = -1;
        }
        return false;
    }

    bool ReadPlain(CZXmlNode* node, char* rest)
    {
        size_t n = 0;
        const bool plain = ScanPlainTag(node, m_names, rest, [&](int index, char* name, size_t nameLength, char* value,
                                                           size_t valueLength) {
            Item& item = m_items[n];
            item.name = name;
            item.value = value;
            item.nameLength = uint32_t(nameLength);
            item.valueLength = uint32_t(valueLength);
            item.index = index;
            Slot(index, n);
            ++n;
        });
        if (plain)
            m_count = n;
        return plain;
    }

    const NameSet* m_names = nullptr;
    Item m_items[kCapacity];
    int8_t m_slot[NameSet::kMost];
    size_t m_count = 0;
    size_t m_next = 0;
    bool m_duplicates = false;
};

// Logs a text of `length` bytes cut to a field of `size` bytes.
void LogCut(size_t length, size_t size, const char* element, const char* attribute)
{
    WriteLogParams("params.xml: <%s %s> is %d bytes long, cut to %d", element, attribute, int(length),
                   int(size - 1));
}

// Copies a text of `length` bytes into a field of `size` bytes; a longer
// text is cut (logged).
void CopyText(char* field, size_t size, const char* text, size_t length, const char* element, const char* attribute)
{
    const size_t n = std::min(length, size - 1);
    if (length > n)
        LogCut(length, size, element, attribute);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// The data files' UTF-8 in Windows-1251 (the conversion of Utf8ToCp1251)
// written straight into a field of `size` bytes and cut there like CopyText
// (logged with the converted length). The converted text ends at its first
// zero byte, as a copy of the converted string would.
void ConvertText(char* field, size_t size, const char* text, size_t n, const char* element, const char* attribute)
{
    const size_t room = size - 1;
    size_t out = 0;
    auto put = [&](char c) {
        if (c == '\0')
            return false;
        if (out < room)
            field[out] = c;
        ++out;
        return true;
    };
    size_t i = 0;
    // The converted text is never longer than the bytes converted, so while
    // those fit the field the usual bytes (ASCII and the two-byte Cyrillic
    // letters) are written without checks of the room.
    if (n <= room) {
        while (i + 1 < n) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                field[out++] = char(c);
                ++i;
            } else if (c == 0xD0 || c == 0xD1) {
                const unsigned char b = static_cast<unsigned char>(text[i + 1]);
                const char o = c == 0xD0 ? char(b == 0x81 ? 0xA8 : (b + 0x30) & 0xFF)
                                         : char(b == 0x91 ? 0xB8 : (b + 0x70) & 0xFF);
                if (o == '\0')
                    break;
                field[out++] = o;
                i += 2;
            } else {
                break;
            }
        }
    }
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (!put(char(c)))
                break;
            ++i;
            continue;
        }
        if (c == 0xD0 || c == 0xD1 || c == 0xC2) {
            if (i + 1 >= n)
                break;
            const unsigned char b = static_cast<unsigned char>(text[i + 1]);
            char o;
            if (c == 0xD0)
                o = char(b == 0x81 ? 0xA8 : (b + 0x30) & 0xFF);
            else if (c == 0xD1)
                o = char(b == 0x91 ? 0xB8 : (b + 0x70) & 0xFF);
            else if (b == 0xAB || b == 0xBB)
                o = '"';
            else
                o = char(b);
            if (!put(o))
                break;
            i += 2;
        } else if (c == 0xE2) {
            if (i + 1 >= n)
                break;
            const unsigned char b = static_cast<unsigned char>(text[i + 1]);
            if (b != 0x80) {
                // One of the two bytes is written; the byte after b starts
                // the next sequence.
                if (!put(char(b)))
                    break;
                i += 2;
                continue;
            }
            if (i + 2 >= n)
                break;
            bool more;
            switch (static_cast<unsigned char>(text[i + 2])) {
            case 0xA6: more = put('.') && put('.') && put('.'); break;
            case 0x9C: more = put(char(0x93)); break;
            case 0x9D: more = put(char(0x94)); break;
            default: more = put('-'); break;
            }
            if (!more)
                break;
            i += 3;
        } else {
            put(char(c));
            ++i;
        }
    }
    if (out > room)
        LogCut(out, size, element, attribute);
    field[std::min(out, room)] = '\0';
}

// XmlTextToInt of a value: plain digits (up to nine) are added up here.
int32_t ToInt(const Attrs::Item& item)
{
    const size_t n = item.valueLength;
    if (n - 1 < 9) {
        int32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned d = unsigned(static_cast<unsigned char>(item.value[i])) - '0';
            if (d > 9)
                return XmlTextToInt(item.value);
            v = v * 10 + int32_t(d);
        }
        return v;
    }
    return XmlTextToInt(item.value);
}

// XmlTextToFloat of a value. A value that is all a plain decimal (sign,
// digits, point, digits; fifteen digits at most) is converted here the way
// XmlTextToFloat converts it: the digits as one integer, divided once by the
// power of ten, exact up to that one rounding.
float ToFloat(const Attrs::Item& item)
{
    static constexpr double kTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = item.value;
    const char* const end = p + item.valueLength;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t digits = 0;
    int count = 0, fraction = 0;
    for (; p < end && unsigned(*p - '0') <= 9; ++p, ++count)
        digits = digits * 10 + (*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && unsigned(*p - '0') <= 9; ++p, ++count, ++fraction)
            digits = digits * 10 + (*p - '0');
    if (p != end || count == 0 || count > 15)
        return XmlTextToFloat(item.value);
    const double value = double(digits) / kTens[fraction];
    return static_cast<float>(negative ? -value : value);
}

// Reads the attributes a record's fields name, in the fields' order; a
// missing one leaves its field.
template <size_t N>
void ReadFields(Attrs& list, void* record, const Field (&fields)[N], const char* element)
{
    auto* base = static_cast<char*>(record);
    for (size_t i = 0; i < N; ++i) {
        const Attrs::Item* item = list.GetItem(int(i));
        if (!item)
            continue;
        const Field& f = fields[i];
        char* at = base + f.offset;
        switch (f.kind) {
        case Kind::Int: {
            const int32_t v = ToInt(*item);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Float: {
            const float v = ToFloat(*item);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Text:
            CopyText(at, f.size, item->value, item->valueLength, element, f.attribute);
            break;
        case Kind::Converted:
            ConvertText(at, f.size, item->value, item->valueLength, element, f.attribute);
            break;
        }
    }
}

inline int32_t AttrInt(Attrs& list, int i, int32_t fallback)
{
    const Attrs::Item* item = list.GetItem(i);
    return item ? ToInt(*item) : fallback;
}

constexpr const char* kNameOnly[] = {"name"};
constexpr NameSet kNameOnlySet(kNameOnly);

// A child holding just one attribute, `attribute`, right after its name
// (`<territory type="3"/>`), read without the attribute list: the value and
// the cuts the plain scan gives. False, with the tag untouched, for a child
// of any other form. The child's name, `nameLength` bytes, is one of the
// readers' (see AfterName).
bool ReadSingleAttribute(CZXmlNode* node, size_t nameLength, std::string_view attribute, Attrs::Item& out)
{
    char* const stop = node->tagEnd;
    if (!Unlisted(node) || !stop || *stop != '>')
        return false;
    char* const start = node->text + nameLength + 1;
    const size_t n = attribute.size();
    if (start[-1] != '\0' || stop < start || size_t(stop - start) < n + 2 || !SameName({start, n}, attribute) ||
        start[n] != '=' || start[n + 1] != '"')
        return false;
    char* const value = start + n + 2;
    char* q = value;
    while (!kBytes.valueStop[static_cast<unsigned char>(*q)])
        ++q;
    if (*q != '"' || !(q + 1 == stop || (q[1] == '/' && q + 2 == stop)))
        return false;
    start[n] = '\0';
    *q = '\0';
    out = {start, value, uint32_t(n), uint32_t(q - value), 0};
    return true;
}

// A record's element children with their names, told once for the several
// name lists a character keeps. Null when the record has more children than
// it holds (the lists then tell the names themselves).
struct NamedChildren {
    static constexpr size_t kCapacity = 64;
    CZXmlNode* nodes[kCapacity];
    std::string_view names[kCapacity];
    size_t count = 0;

    // False when there are more element children than kCapacity.
    bool Read(CZXmlNode* node)
    {
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (!IsElement(c))
                continue;
            if (count == kCapacity)
                return false;
            nodes[count] = c;
            names[count++] = ElementName(c);
        }
        return true;
    }
};

// One name of a list read from child `c` named `child`.
void ReadListName(CZXmlNode* c, std::string_view child, RuleSoundList& list)
{
    Attrs::Item single;
    if (ReadSingleAttribute(c, child.size(), "name", single)) {
        CopyText(list.names[list.count], sizeof list.names[0], single.value, single.valueLength, child.data(),
                 "name");
        ++list.count;
        return;
    }
    Attrs a(c, kNameOnlySet, AfterName(c, child));
    const Attrs::Item* item = a.GetItem(0);
    if (item)
        CopyText(list.names[list.count], sizeof list.names[0], item->value, item->valueLength, child.data(), "name");
    else
        list.names[list.count][0] = '\0';
    ++list.count;
}

bool ListFull(const RuleSoundList& list, std::string_view child, const char* element)
{
    if (list.count < int32_t(std::size(list.names)))
        return false;
    WriteLogParams("params.xml: <%s> has more than %d <%s>, the rest are skipped", element,
                   int(std::size(list.names)), child.data());
    return true;
}

// The names of a record's child elements of one kind (sounds, cries), at most
// five; the list is the record's children alone.
void ReadNameList(CZXmlNode* node, std::string_view child, RuleSoundList& list, const char* element)
{
    list.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !ChildIs(c, child))
            continue;
        if (ListFull(list, child, element))
            break;
        ReadListName(c, child, list);
    }
}

// The same from children whose names are told already.
void ReadNameList(const NamedChildren& children, std::string_view child, RuleSoundList& list, const char* element)
{
    list.count = 0;
    for (size_t k = 0; k < children.count; ++k) {
        if (!SameName(children.names[k], child))
            continue;
        if (ListFull(list, child, element))
            break;
        ReadListName(children.nodes[k], child, list);
    }
}

// The next record of a table, or null (logged once per element) when full.
template <class T, size_t N>
T* NextRecord(T (&table)[N], int32_t& count, const char* element)
{
    if (count < 0)
        count = 0;
    if (count >= int32_t(N)) {
        WriteLogParams("params.xml: more than %d <%s> records, the rest are skipped", int(N), element);
        return nullptr;
    }
    return &table[count++];
}

// ---------------------------------------------------------------------------
// The plain tables

void ReadWeapon(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(WeaponKind, name, "name"),
        QEL_TEXT(WeaponKind, texture, "texture"),
        QEL_TEXT(WeaponKind, model, "model"),
        QEL_FLOAT(WeaponKind, max_damage, "max_damage"),
        QEL_FLOAT(WeaponKind, protection_factor, "protection_factor"),
        QEL_FLOAT(WeaponKind, opt_dist, "opt_dist"),
        QEL_FLOAT(WeaponKind, max_dist, "max_dist"),
        QEL_FLOAT(WeaponKind, price, "price"),
        QEL_INT(WeaponKind, sex, "sex"),
        QEL_FLOAT(WeaponKind, hit_cost, "hit_cost"),
    };
    static constexpr NameSet kNames(kFields);
    WeaponKind* w = NextRecord(g_GameRules.weapons, g_GameRules.weapon_count, "weapons");
    if (!w)
        return;
    Attrs a(node, kNames, AfterName(node, "weapons"));
    ReadFields(a, w, kFields, "weapons");
    ReadNameList(node, "strike_sound", w->strike_sounds, "weapons");
}

void ReadMaterial(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(MaterialKind, name, "name"),
        QEL_TEXT(MaterialKind, texture, "texture"),
        QEL_FLOAT(MaterialKind, damage_factor, "damage_factor"),
        QEL_FLOAT(MaterialKind, hit_count, "hit_count"),
        QEL_FLOAT(MaterialKind, price_factor, "price_factor"),
        QEL_UTF8(MaterialKind, text, "text"),
    };
    static constexpr NameSet kNames(kFields);
    MaterialKind* m = NextRecord(g_GameRules.materials, g_GameRules.material_count, "materials");
    if (!m)
        return;
    Attrs a(node, kNames, AfterName(node, "materials"));
    ReadFields(a, m, kFields, "materials");
    ReadNameList(node, "hit_flash_sound", m->hit_flash_sounds, "materials");
}

void ReadSkill(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(AssembleSkill, name, "name"),
        QEL_FLOAT(AssembleSkill, hit_count_factor, "hit_count_factor"),
        QEL_FLOAT(AssembleSkill, damage_factor, "damage_factor"),
        QEL_FLOAT(AssembleSkill, price_factor, "price_factor"),
        QEL_UTF8(AssembleSkill, text1, "text1"),
        QEL_UTF8(AssembleSkill, text2, "text2"),
        QEL_UTF8(AssembleSkill, text3, "text3"),
    };
    static constexpr NameSet kNames(kFields);
    AssembleSkill* s = NextRecord(g_GameRules.skills, g_GameRules.skill_count, "assemble_skills");
    if (!s)
        return;
    Attrs a(node, kNames, AfterName(node, "assemble_skills"));
    ReadFields(a, s, kFields, "assemble_skills");
}

void ReadArena(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(ArenaKind, name, "name"),
        QEL_INT(ArenaKind, pass, "pass"),
        QEL_INT(ArenaKind, fish_population, "fish_population"),
        QEL_INT(ArenaKind, root_population, "root_population"),
        QEL_INT(ArenaKind, berry_population, "berry_population"),
        QEL_INT(ArenaKind, meat_population, "meat_population"),
        QEL_INT(ArenaKind, attack, "attack"),
    };
    static constexpr NameSet kNames(kFields);
    static constexpr const char* kAnimal[] = {"name", "count"};
    static constexpr NameSet kAnimalNames(kAnimal);
    ArenaKind* r = NextRecord(g_GameRules.arenas, g_GameRules.arena_count, "arenas");
    if (!r)
        return;
    Attrs a(node, kNames, AfterName(node, "arenas"));
    ReadFields(a, r, kFields, "arenas");
    ArenaAnimals& animals = r->animals;
    animals.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (!ChildIs(c, "animals"))
            continue;
        if (animals.count >= int32_t(std::size(animals.entries))) {
            WriteLogParams("params.xml: <arenas> has more than %d <animals>, the rest are skipped",
                           int(std::size(animals.entries)));
            break;
        }
        Attrs ca(c, kAnimalNames, AfterName(c, "animals"));
        auto& e = animals.entries[animals.count++];
        if (const Attrs::Item* name = ca.GetItem(0))
            CopyText(e.name, sizeof e.name, name->value, name->valueLength, "animals", "name");
        e.count = AttrInt(ca, 1, e.count);
    }
}

void ReadCharacter(CZXmlNode* node)
{
    using C = CharacterType;
    static constexpr Field kFields[] = {
        QEL_TEXT(C, name, "name"),
        QEL_TEXT(C, model, "model"),
        QEL_UTF8(C, name_im, "name_im"),
        QEL_UTF8(C, name_rod, "name_rod"),
        QEL_UTF8(C, name_dat, "name_dat"),
        QEL_INT(C, size, "size"),
        QEL_INT(C, hearing_range, "hearing_range"),
        QEL_INT(C, view_range, "view_range"),
        QEL_INT(C, base_life_min, "base_life_min"),
        QEL_INT(C, base_life_max, "base_life_max"),
        QEL_INT(C, base_stamina_min, "base_stamina_min"),
        QEL_INT(C, base_stamina_max, "base_stamina_max"),
        QEL_INT(C, base_mind_min, "base_mind_min"),
        QEL_INT(C, base_mind_max, "base_mind_max"),
        QEL_INT(C, base_dexterity_min, "base_dexterity_min"),
        QEL_INT(C, base_dexterity_max, "base_dexterity_max"),
        QEL_FLOAT(C, meat_gathering, "meat_gathering"),
        QEL_FLOAT(C, fish_gathering, "fish_gathering"),
        QEL_FLOAT(C, root_gathering, "root_gathering"),
        QEL_FLOAT(C, berry_gathering, "berry_gathering"),
        QEL_FLOAT(C, spd_up_life, "spd_up_life"),
        QEL_FLOAT(C, spd_up_stamina, "spd_up_stamina"),
        QEL_FLOAT(C, spd_up_dexterity, "spd_up_dexterity"),
        QEL_FLOAT(C, spd_up_mind, "spd_up_mind"),
        QEL_FLOAT(C, cost_run, "cost_run"),
        QEL_FLOAT(C, cost_static, "cost_static"),
        QEL_FLOAT(C, cost_static_down, "cost_static_down"),
        QEL_FLOAT(C, cost_walk, "cost_walk"),
        QEL_FLOAT(C, cost_walk_down, "cost_walk_down"),
        QEL_INT(C, base_price, "base_price"),
    };
    static constexpr NameSet kNames(kFields);
    CharacterType* c = NextRecord(g_GameRules.characters, g_GameRules.character_count, "characters");
    if (!c)
        return;
    Attrs a(node, kNames, AfterName(node, "characters"));
    ReadFields(a, c, kFields, "characters");
    // Three lists from the same children: their names are told once.
    NamedChildren children;
    if (children.Read(node)) {
        ReadNameList(children, "war_cry", c->war_cries, "characters");
        ReadNameList(children, "hit_cry", c->hit_cries, "characters");
        ReadNameList(children, "step_sound", c->step_sounds, "characters");
    } else {
        ReadNameList(node, "war_cry", c->war_cries, "characters");
        ReadNameList(node, "hit_cry", c->hit_cries, "characters");
        ReadNameList(node, "step_sound", c->step_sounds, "characters");
    }
}

void ReadFeeding(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(FeedingLevel, name, "name"),
        QEL_UTF8(FeedingLevel, text, "text"),
        QEL_FLOAT(FeedingLevel, value, "value"),
        QEL_FLOAT(FeedingLevel, force, "force"),
        QEL_FLOAT(FeedingLevel, dexterity, "dexterity"),
        QEL_FLOAT(FeedingLevel, stamina, "stamina"),
        QEL_FLOAT(FeedingLevel, mind, "mind"),
    };
    static constexpr NameSet kNames(kFields);
    FeedingLevel* f = NextRecord(g_GameRules.feeding, g_GameRules.feeding_count, "feeding");
    if (!f)
        return;
    Attrs a(node, kNames, AfterName(node, "feeding"));
    ReadFields(a, f, kFields, "feeding");
}

void ReadConstants(CZXmlNode* node)
{
    static constexpr const char* kConstants[] = {"speed_coeff"};
    static constexpr NameSet kNames(kConstants);
    Attrs a(node, kNames, AfterName(node, "constants"));
    if (const char* v = a.Get(0))
        g_GameRules.speed_coeff = XmlTextToFloat(v);
}

// ---------------------------------------------------------------------------
// Magic

// The tables a child of `root` adds to, told once by its element name.
enum Table {
    T_WEAPON,
    T_MATERIAL,
    T_SKILL,
    T_ARENA,
    T_CHARACTER,
    T_FEEDING,
    T_CONSTANTS,
    T_MAGIC,
    T_MAGIC_BUTTON,
    T_MAGIC_SET,
    T_ATTITUDE,
    T_EVENT,
    T_OTHER
};
struct Record {
    Table table;
    CZXmlNode* node;
};

struct NameCode {
    const char* name;
    int32_t code;
};

template <size_t N>
int32_t CodeOf(const NameCode (&table)[N], const char* name, int32_t fallback)
{
    if (name)
        for (const NameCode& e : table)
            if (XmlTextsEqual(e.name, name))
                return e.code;
    return fallback;
}

// Effect parameters a single magic may change, and those of the standard sets.
constexpr NameCode kMagicParams[] = {{"weariness", 11}, {"wound", 10}, {"life", 24}, {"speed", 20}};
constexpr NameCode kSetParams[] = {
    {"weariness", 11},     {"wound", 10},        {"life", 24},          {"speed", 20},
    {"stamina", 25},       {"damage", 23},       {"defence", 21},       {"hear_view_factor", 30},
    {"hear", 29},          {"view", 28},         {"evasion", 32},       {"clarification", 100},
    {"priziv_mamont", 110}, {"priziv_deer", 111}, {"priziv_bear", 112}, {"priziv_wolf", 113},
    {"priziv_leopard", 114},
};
constexpr NameCode kTargets[] = {{"magician", 1}, {"selected", 2}, {"all", 3}};
constexpr NameCode kBroodMasks[] = {{"deers", 1}, {"leopards", 2}, {"bears", 4}, {"wolfs", 8}, {"mamonts", 16}};
constexpr NameCode kSetBroodMasks[] = {{"deers", 1}, {"leopards", 2}, {"bears", 4},
                                       {"wolfs", 8}, {"mamonts", 16}, {"all", kMagicAllBroods}};
constexpr NameCode kButtonBroods[] = {{"deers", 0},   {"bears", 1},    {"wolfs", 2},
                                      {"mamonts", 3}, {"leopards", 4}, {"all", kMagicButtonAllBroods}};
constexpr NameCode kToleranceActions[] = {{"kill", MAGIC_TOL_KILL},
                                          {"suicide", MAGIC_TOL_SUICIDE},
                                          {"suicide_before_create", MAGIC_TOL_SUICIDE_BEFORE_CREATE}};

// The attributes of a `state` element: "begin" (the standard sets') and
// those of its effect.
enum StateAttr { S_BEGIN, S_NAME, S_TARGET, S_PERMANENT, S_RADIUS, S_FACTOR };
constexpr const char* kState[] = {"begin", "name", "target", "permanent", "radius", "factor"};
constexpr NameSet kStateNames(kState);

// The operator is the factor's first character, the value the number after it.
void ReadFactor(const char* text, MagicEffect& e)
{
    if (!text || !text[0]) {
        e.op = MAGIC_OP_NONE;
        e.value = 0.0f;
        return;
    }
    switch (text[0]) {
    case '*': e.op = MAGIC_OP_MUL; break;
    case '/': e.op = MAGIC_OP_DIV; break;
    case '+': e.op = MAGIC_OP_ADD; break;
    case '-': e.op = MAGIC_OP_SUB; break;
    case '=': e.op = MAGIC_OP_SET; break;
    default: e.op = MAGIC_OP_NONE; break;
    }
    e.value = XmlTextToFloat(text + 1);
}

// One effect entry of a `state` element.
template <size_t N>
void ReadEffect(Attrs& list, MagicDef& d, const NameCode (&params)[N])
{
    if (d.effect_count < 0)
        d.effect_count = 0;
    if (d.effect_count >= kMagicEffectCapacity) {
        WriteLogParams("params.xml: magic \"%s\" has more than %d states, the rest are skipped", d.name,
                       kMagicEffectCapacity);
        return;
    }
    MagicEffect& e = d.effects[d.effect_count++];
    if (const char* v = list.Get(S_NAME))
        e.param = CodeOf(params, v, -1);
    if (const char* v = list.Get(S_TARGET))
        e.target = CodeOf(kTargets, v, 0);
    e.permanent = AttrInt(list, S_PERMANENT, e.permanent);
    if (const char* v = list.Get(S_RADIUS))
        e.radius = XmlTextToFloat(v);
    if (const char* v = list.Get(S_FACTOR))
        ReadFactor(v, e);
}

void SetName(char (&field)[64], const char* text, size_t length)
{
    CopyText(field, sizeof field, text, length, "magic", "name");
}

// A standard magic set: the base, "fly_", "action_" and "after_" records.
void ReadMagicSet(CZXmlNode* node)
{
    enum { A_NAME, A_COST, A_USEFUL, A_BROOD };
    static constexpr const char* kSet[] = {"name", "cost", "useful", "brood"};
    static constexpr NameSet kSetNames(kSet);
    static constexpr const char* kTime[] = {"prepare", "action"};
    static constexpr NameSet kTimeNames(kTime);
    static constexpr const char* kFx[] = {"prepare", "prepare_sound", "fly", "fly_sound", "action", "action_sound",
                                          "loop"};
    static constexpr NameSet kFxNames(kFx);

    if (g_MagicDefCount < 0)
        g_MagicDefCount = 0;
    if (g_MagicDefCount + 4 > kMagicDefCapacity) {
        WriteLogParams("params.xml: no room for four more of %d magic definitions, <standart_magic_set> skipped",
                       kMagicDefCapacity);
        return;
    }
    const int32_t first = g_MagicDefCount;
    g_MagicDefCount += 4;
    MagicDef* d[4] = {&g_MagicDefs[first], &g_MagicDefs[first + 1], &g_MagicDefs[first + 2], &g_MagicDefs[first + 3]};

    Attrs a(node, kSetNames, AfterName(node, "standart_magic_set"));
    const Attrs::Item* baseItem = a.GetItem(A_NAME);
    const char* base = baseItem ? baseItem->value : "";
    const size_t baseLength = baseItem ? baseItem->valueLength : 0;
    static const std::string_view kPrefixes[4] = {"", "fly_", "action_", "after_"};
    for (int k = 0; k < 4; ++k) {
        // The prefixed name, cut to the field like any other text.
        char name[7 + 256];
        const size_t prefix = kPrefixes[k].size();
        if (baseLength < sizeof name - prefix) {
            std::memcpy(name, kPrefixes[k].data(), prefix);
            std::memcpy(name + prefix, base, baseLength);
            SetName(d[k]->name, name, prefix + baseLength);
        } else {
            const std::string whole = std::string(kPrefixes[k]) + base;
            SetName(d[k]->name, whole.c_str(), whole.size());
        }
        d[k]->fly = k == 1 ? 1 : 0;
        d[k]->after = k < 3 ? first + k + 1 : -1;
        d[k]->cost = 0;
        d[k]->useful = 0;
    }
    d[0]->cost = AttrInt(a, A_COST, d[0]->cost);
    d[0]->useful = AttrInt(a, A_USEFUL, d[0]->useful);
    if (const char* v = a.Get(A_BROOD))
        d[0]->brood = CodeOf(kSetBroodMasks, v, 0);
    for (int k = 1; k < 4; ++k)
        d[k]->brood = d[0]->brood;
    d[0]->loop = 0;
    d[1]->loop = 1;
    d[2]->loop = 1;

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        // The attributes are read before the name is cut, as always.
        Attrs ca(c);
        const std::string_view kind = ElementName(c);
        if (SameName(kind, "time")) {
            ca.Use(kTimeNames);
            const int32_t prepare = AttrInt(ca, 0, 0);
            const int32_t action = AttrInt(ca, 1, 0);
            d[0]->delay = 0;
            d[0]->time = prepare;
            d[1]->delay = prepare;
            d[1]->time = 100000;
            d[2]->delay = 0;
            d[2]->time = action;
            d[3]->delay = action;
            d[3]->time = d[3]->delay;
        } else if (SameName(kind, "state")) {
            ca.Use(kStateNames);
            const int32_t begin = AttrInt(ca, S_BEGIN, 0);
            ReadEffect(ca, begin == 1 ? *d[2] : *d[3], kSetParams);
        } else if (SameName(kind, "fx_name")) {
            ca.Use(kFxNames);
            for (int k = 0; k < 3; ++k) {
                if (const Attrs::Item* v = ca.GetItem(2 * k))
                    CopyText(d[k]->fx_name, sizeof d[k]->fx_name, v->value, v->valueLength, "fx_name", kFx[2 * k]);
                if (const Attrs::Item* v = ca.GetItem(2 * k + 1))
                    CopyText(d[k]->sound, sizeof d[k]->sound, v->value, v->valueLength, "fx_name", kFx[2 * k + 1]);
            }
            d[3]->fx_name[0] = '\0';
            const char* loop = ca.Get(6);
            d[2]->loop = (loop && XmlTextToInt(loop) == 0 && loop[0] == '0') ? 0 : 1;
        }
    }
}

// A single magic definition; its follow-up name is resolved once every
// definition is read.
void ReadMagic(CZXmlNode* node, std::vector<std::pair<int32_t, std::string>>& afters)
{
    enum { A_NAME, A_DELAY, A_TIME, A_COST, A_FX_NAME, A_AFTER };
    static constexpr const char* kMagic[] = {"name", "delay", "time", "cost", "fx_name", "after"};
    static constexpr NameSet kMagicNames(kMagic);
    static constexpr const char* kTolerance[] = {"action", "magic_name"};
    static constexpr NameSet kToleranceNames(kTolerance);

    MagicDef* d = NextRecord(g_MagicDefs, g_MagicDefCount, "magic");
    if (!d)
        return;
    const int32_t index = int32_t(d - g_MagicDefs);
    Attrs a(node, kMagicNames, AfterName(node, "magic"));
    if (const Attrs::Item* v = a.GetItem(A_NAME))
        SetName(d->name, v->value, v->valueLength);
    d->fly = std::strncmp(d->name, "fly", 3) == 0 ? 1 : 0;
    d->delay = AttrInt(a, A_DELAY, d->delay);
    d->time = AttrInt(a, A_TIME, d->time);
    d->cost = AttrInt(a, A_COST, d->cost);
    if (const Attrs::Item* v = a.GetItem(A_FX_NAME))
        CopyText(d->fx_name, sizeof d->fx_name, v->value, v->valueLength, "magic", "fx_name");
    const char* after = a.Get(A_AFTER);
    afters.emplace_back(index, after ? after : "");

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        Attrs ca(c);
        const std::string_view kind = ElementName(c);
        if (SameName(kind, "brood")) {
            ca.Use(kNameOnlySet);
            d->brood |= CodeOf(kBroodMasks, ca.Get(0), 0);
        } else if (SameName(kind, "state")) {
            ca.Use(kStateNames);
            ReadEffect(ca, *d, kMagicParams);
        } else if (SameName(kind, "tolerance")) {
            ca.Use(kToleranceNames);
            const char* action = ca.Get(0);
            const int32_t code = CodeOf(kToleranceActions, action, 0);
            if (!code) {
                WriteLogParams(Ru("Неизвестный тип толерантности \"%s\""), action ? action : "");
                continue;
            }
            if (d->tolerance_count < 0)
                d->tolerance_count = 0;
            if (d->tolerance_count >= kMagicToleranceCapacity) {
                WriteLogParams("params.xml: magic \"%s\" has more than %d tolerances, the rest are skipped", d->name,
                               kMagicToleranceCapacity);
                continue;
            }
            MagicTolerance& t = d->tolerance[d->tolerance_count++];
            if (const Attrs::Item* v = ca.GetItem(1))
                CopyText(t.magic_name, sizeof t.magic_name, v->value, v->valueLength, "tolerance", "magic_name");
            t.action = code;
        }
    }
}

void ReadMagicButton(CZXmlNode* node)
{
    enum { A_NAME, A_GAME_NAME, A_DESC, A_COST, A_BROOD };
    static constexpr const char* kButton[] = {"name", "game_name", "desc", "cost", "brood"};
    static constexpr NameSet kButtonNames(kButton);
    static constexpr const char* kPosition[] = {"x", "y"};
    static constexpr NameSet kPositionNames(kPosition);

    MagicButton* b = NextRecord(g_MagicButtons, g_MagicButtonCount, "magic_buttons");
    if (!b)
        return;
    Attrs a(node, kButtonNames, AfterName(node, "magic_buttons"));
    if (const Attrs::Item* v = a.GetItem(A_NAME))
        CopyText(b->name, sizeof b->name, v->value, v->valueLength, "magic_buttons", "name");
    if (const Attrs::Item* v = a.GetItem(A_GAME_NAME))
        CopyText(b->game_name, sizeof b->game_name, v->value, v->valueLength, "magic_buttons", "game_name");
    if (const Attrs::Item* v = a.GetItem(A_DESC))
        ConvertText(b->description, sizeof b->description, v->value, v->valueLength, "magic_buttons", "desc");
    b->cost = AttrInt(a, A_COST, b->cost);
    if (const char* v = a.Get(A_BROOD))
        b->brood = CodeOf(kButtonBroods, v, b->brood);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (!ChildIs(c, "position"))
            continue;
        Attrs ca(c, kPositionNames, AfterName(c, "position"));
        if (const char* v = ca.Get(0))
            b->position.x = XmlTextToFloat(v);
        if (const char* v = ca.Get(1))
            b->position.y = XmlTextToFloat(v);
        b->position.z = 0.0f;
    }
}

void MagicPass(const std::vector<Record>& records)
{
    ResetMagicTables();
    for (const Record& r : records)
        if (r.table == T_MAGIC_SET)
            ReadMagicSet(r.node);
    std::vector<std::pair<int32_t, std::string>> afters;
    for (const Record& r : records) {
        if (r.table == T_MAGIC)
            ReadMagic(r.node, afters);
        else if (r.table == T_MAGIC_BUTTON)
            ReadMagicButton(r.node);
    }
    for (const auto& [index, name] : afters)
        g_MagicDefs[index].after = name.empty() ? -1 : FindMagicDef(name.c_str());
    const int32_t n = MagicDefCount();
    for (int32_t i = 0; i < n; ++i) {
        MagicDef& d = g_MagicDefs[i];
        const int32_t tn = std::clamp(d.tolerance_count, 0, kMagicToleranceCapacity);
        for (int32_t k = 0; k < tn; ++k) {
            MagicTolerance& t = d.tolerance[k];
            t.magic = FindMagicDef(t.magic_name);
            if (t.magic < 0)
                WriteLogParams(Ru("Толерантная магия не найдена \"%s\""), t.magic_name);
        }
    }
}

// ---------------------------------------------------------------------------
// Attitude tables and game events

// The attribute names of an attitude row: "ATT" (the row's brood) and the
// brood names of the columns, with their brood indices (as BroodIndexByName
// gives them; "ATT" names no brood).
constexpr const char* kAttitudeRow[] = {"ATT",   "b_deers",  "b_bears", "b_wolfs", "b_mamonts", "b_leopards",
                                        "deers", "leopards", "bears",   "wolfs",   "mamonts"};
constexpr int32_t kAttitudeRowBrood[] = {-1, 0, 1, 2, 3, 4, 11, 12, 13, 14, 15};
constexpr NameSet kAttitudeRowNames(kAttitudeRow);

// The brood of a row or column name, -1 for others.
int32_t AttitudeBrood(const char* name, size_t length)
{
    const int i = kAttitudeRowNames.Find(name, length);
    return i < 0 ? -1 : kAttitudeRowBrood[i];
}

// A row of the plain form read straight into its table: the cells and cuts
// of the general way below, without the attribute list. False, with the tag
// untouched, for a row of another form.
bool ReadPlainAttitudeRow(CZXmlNode* node, char* rest, AttitudeTable& table)
{
    if (!node->text || node->text[0] == '!' || node->GetKind() != CZXmlNode::ELEMENT || !Unlisted(node))
        return false;
    struct Cell {
        int8_t column;
        int8_t value;
    };
    Cell cells[32];
    size_t n = 0;
    int32_t row = -1;
    bool rowFound = false;
    const bool plain = ScanPlainTag(node, &kAttitudeRowNames, rest, [&](int index, char*, size_t, char* value,
                                                                    size_t length) {
        if (index == 0 && !rowFound) {
            // The first "ATT" names the row.
            rowFound = true;
            row = AttitudeBrood(value, length);
        }
        // "+" 1, "-" -1, anything else 0 (without a branch on the sign).
        const int8_t v = int8_t(length == 1) * int8_t(int8_t(value[0] == '+') - int8_t(value[0] == '-'));
        cells[n++] = {int8_t(index > 0 ? kAttitudeRowBrood[index] : -1), v};
    });
    if (!plain)
        return false;
    if (row < 0 || row >= kAttitudeBroods)
        return true;
    int32_t* out = table.att[row];
    for (size_t k = 0; k < n; ++k)
        if (cells[k].column >= 0)
            out[cells[k].column] = cells[k].value;
    return true;
}

// The columns of a row in brood order, as the sample rules write them: from
// the closing quote of "ATT" on, ` b_deers="+"` and so on, each value one
// byte (a wildcard of the template).
struct RowTemplate {
    static constexpr size_t kColumns = std::size(kAttitudeRow) - 1;
    char bytes[160] = {};
    char fixed[160] = {}; // 0xFF where the byte must equal, 0 at the values
    uint8_t eq[kColumns] = {};
    uint8_t value[kColumns] = {};
    size_t length = 0;
    constexpr RowTemplate()
    {
        size_t n = 0;
        auto put = [&](char c, bool wildcard = false) {
            bytes[n] = wildcard ? '\0' : c;
            fixed[n] = wildcard ? '\0' : char(0xFF);
            ++n;
        };
        put('"');
        for (size_t k = 0; k < kColumns; ++k) {
            put(' ');
            for (const char* c = kAttitudeRow[k + 1]; *c; ++c)
                put(*c);
            eq[k] = uint8_t(n);
            put('=');
            put('"');
            value[k] = uint8_t(n);
            put('\0', true);
            put('"');
        }
        length = n;
    }
};
constexpr RowTemplate kRowTemplate;

// A row in the template's layout, closed by ">" or "/>", read in one
// comparison of its bytes: the cells and cuts the general way gives. False,
// with the tag untouched, for any other row. `nameLength` is the length of
// the element's name, cut by ElementName.
bool ReadTemplateRow(CZXmlNode* node, size_t nameLength, AttitudeTable& table)
{
    char* const stop = node->tagEnd;
    if (!Unlisted(node) || !stop || *stop != '>')
        return false;
    char* const name = node->text + nameLength;
    if (*name != '\0' || stop - name < 6 || std::memcmp(name + 1, "ATT=\"", 5) != 0)
        return false;
    char* const value = name + 6;
    char* q = value;
    while (!kBytes.valueStop[static_cast<unsigned char>(*q)])
        ++q;
    const RowTemplate& r = kRowTemplate;
    if (*q != '"' || size_t(stop - q) < r.length)
        return false;
    // Whole words, the last one ending with the template.
    for (size_t k = 0;; k += 8) {
        const size_t at = k + 8 <= r.length ? k : r.length - 8;
        if ((Word(q + at) ^ Word(r.bytes + at)) & Word(r.fixed + at))
            return false;
        if (at + 8 == r.length)
            break;
    }
    const char* end = q + r.length;
    if (!(end == stop || (end[0] == '/' && end + 1 == stop)))
        return false;
    int8_t cells[RowTemplate::kColumns];
    for (size_t k = 0; k < RowTemplate::kColumns; ++k) {
        const char c = q[r.value[k]];
        if (kBytes.valueStop[static_cast<unsigned char>(c)])
            return false;
        cells[k] = int8_t(int8_t(c == '+') - int8_t(c == '-'));
    }
    name[4] = '\0';
    *q = '\0';
    for (size_t k = 0; k < RowTemplate::kColumns; ++k) {
        q[r.eq[k]] = '\0';
        q[r.value[k] + 1] = '\0';
    }
    const int32_t row = AttitudeBrood(value, size_t(q - value));
    if (row < 0 || row >= kAttitudeBroods)
        return true;
    int32_t* out = table.att[row];
    for (size_t k = 0; k < RowTemplate::kColumns; ++k)
        out[kAttitudeRowBrood[k + 1]] = cells[k];
    return true;
}

#if defined(__SSE2__)
// A row `<table ATT="brood"` followed by the template's columns and closed by
// ">" or "/>", tried before the child's name is told: one pass over its
// bytes, sixteen at a time, giving the cells and cuts of ChildIs and
// ReadTemplateRow. False, with the tag untouched, for any other child.
bool ReadTableRowFast(CZXmlNode* node, AttitudeTable& table)
{
    static constexpr char kOpen[] = "table ATT=\"";
    constexpr size_t kOpenLength = sizeof kOpen - 1;
    const RowTemplate& r = kRowTemplate;
    char* const t = node->text;
    char* const stop = node->tagEnd;
    // The brood's value is read sixteen bytes at once: the tag holds at
    // least that much before its ">".
    if (!t || !stop || stop < t || size_t(stop - t) < kOpenLength + 16 || *stop != '>' ||
        !Unlisted(node))
        return false;
    if (Word(t) != Word(kOpen) || t[8] != 'T' || t[9] != '=' || t[10] != '"')
        return false;
    char* const value = t + kOpenLength;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value));
    const unsigned found = unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, _mm_setzero_si128()), _mm_cmpeq_epi8(v0, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v0, _mm_set1_epi8(']'))))));
    if (!found)
        return false;
    char* const q = value + __builtin_ctz(found);
    if (*q != '"' || size_t(stop - q) < r.length)
        return false;
    // The template's fixed bytes, sixteen at a time.
    for (size_t k = 0;; k += 16) {
        const size_t at = k + 16 <= r.length ? k : r.length - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        const __m128i fixed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.fixed + at));
        const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.bytes + at));
        const __m128i differ = _mm_and_si128(_mm_xor_si128(v, want), fixed);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF)
            return false;
        if (at + 16 == r.length)
            break;
    }
    const char* end = q + r.length;
    if (!(end == stop || (end[0] == '/' && end + 1 == stop)))
        return false;
    uint8_t codes[RowTemplate::kColumns];
    uint8_t any = 0;
    for (size_t k = 0; k < RowTemplate::kColumns; ++k) {
        codes[k] = kBytes.cell[static_cast<unsigned char>(q[r.value[k]])];
        any |= codes[k];
    }
    if (any & ByteClasses::kStop)
        return false;
    t[5] = '\0';
    t[9] = '\0';
    *q = '\0';
    for (size_t k = 0; k < RowTemplate::kColumns; ++k) {
        q[r.eq[k]] = '\0';
        q[r.value[k] + 1] = '\0';
    }
    const int32_t row = AttitudeBrood(value, size_t(q - value));
    if (row < 0 || row >= kAttitudeBroods)
        return true;
    int32_t* out = table.att[row];
    for (size_t k = 0; k < RowTemplate::kColumns; ++k)
        out[kAttitudeRowBrood[k + 1]] = kCellValue[codes[k]];
    return true;
}
#else
bool ReadTableRowFast(CZXmlNode*, AttitudeTable&) { return false; }
#endif

void ReadAttitudeTable(CZXmlNode* node)
{
    CZArenaState* arena = ArenaState();
    if (!arena)
        return;
    AttitudeTable* t = NextRecord(arena->m_att_tables, arena->m_att_table_count, "attitude_tables");
    if (!t)
        return;
    {
        Attrs a(node, kNameOnlySet, AfterName(node, "attitude_tables"));
        if (const Attrs::Item* v = a.GetItem(0))
            CopyText(t->name, sizeof t->name, v->value, v->valueLength, "attitude_tables", "name");
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (ReadTableRowFast(c, *t))
            continue;
        if (!ChildIs(c, "table"))
            continue;
        if (ReadTemplateRow(c, std::strlen("table"), *t) || ReadPlainAttitudeRow(c, AfterName(c, "table"), *t))
            continue;
        Attrs ca(c, kAttitudeRowNames, AfterName(c, "table"));
        const Attrs::Item* att = ca.GetItem(0);
        if (!att)
            continue;
        const int i = kAttitudeRowNames.Find(att->value, att->valueLength);
        const int32_t row = i < 0 ? -1 : kAttitudeRowBrood[i];
        if (row < 0 || row >= kAttitudeBroods)
            continue;
        int32_t* cells = t->att[row];
        for (size_t k = 0; k < ca.Count(); ++k) {
            const int index = ca.IndexAt(k);
            if (index <= 0)
                continue;
            const int32_t column = kAttitudeRowBrood[index];
            const char* v = ca.At(k).value;
            cells[column] = (v[0] == '+' && !v[1]) ? 1 : ((v[0] == '-' && !v[1]) ? -1 : 0);
        }
    }
}

// An element `<territory type="digits"/>` (or with ">"), one to nine digits,
// read in one pass over its bytes: the type and the cuts of ChildIs and
// ReadSingleAttribute. False, with the tag untouched, for any other child.
bool ReadTerritoryTag(CZXmlNode* node, int32_t& type)
{
    static constexpr char kOpen[] = "territory type=\"";
    constexpr size_t kOpenLength = sizeof kOpen - 1; // 16
    char* const t = node->text;
    char* const stop = node->tagEnd;
    if (!t || !stop || stop < t || size_t(stop - t) < kOpenLength + 2 || *stop != '>' || !Unlisted(node))
        return false;
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i open = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOpen));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open)) != 0xFFFF)
        return false;
#else
    if (std::memcmp(t, kOpen, kOpenLength) != 0)
        return false;
#endif
    char* const value = t + kOpenLength;
    char* q = value;
    int32_t v = 0;
    // At most nine digits (the plain form ToInt adds up), before the tag's end.
    while (q < stop && q - value < 9) {
        const unsigned d = unsigned(static_cast<unsigned char>(*q)) - '0';
        if (d > 9)
            break;
        v = v * 10 + int32_t(d);
        ++q;
    }
    if (q == value || *q != '"' || !(q + 1 == stop || (q[1] == '/' && q + 2 == stop)))
        return false;
    t[9] = '\0';
    t[14] = '\0';
    *q = '\0';
    type = v;
    return true;
}

void ReadGameEvent(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(GameEvent, text, "text"),
        QEL_TEXT(GameEvent, name, "name"),
        QEL_TEXT(GameEvent, marker, "marker"),
        QEL_FLOAT(GameEvent, probability, "probability"),
        QEL_INT(GameEvent, time, "time"),
    };
    // The fields, then the three flags.
    static constexpr const char* kEvent[] = {"text",     "name",        "marker",   "probability",
                                             "time",     "walkable",    "disponsable", "availible"};
    // The order of the sample rules.
    static constexpr const char* kEventOrder[] = {"name",     "marker",      "text", "probability",
                                                  "walkable", "disponsable", "time", "availible"};
    static constexpr NameSet kEventNames = NameSet(kEvent).GuessInOrder(kEventOrder);
    static constexpr const char* kTerritory[] = {"type"};
    static constexpr NameSet kTerritoryNames(kTerritory);

    GameEvent* e = NextRecord(g_GameRules.events, g_GameRules.event_count, "events");
    if (!e)
        return;
    e->Construct();
    Attrs a(node, kEventNames, AfterName(node, "events"));
    ReadFields(a, e, kFields, "events");
    auto flag = [&](int i, uint8_t& field) {
        if (const Attrs::Item* v = a.GetItem(i))
            field = ToInt(*v) == 1 ? 1 : 0;
    };
    flag(5, e->walkable);
    flag(6, e->disponsable);
    flag(7, e->availible);
    e->territory_count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (e->territory_count < kEventTerritoryCapacity) {
            int32_t type;
            if (ReadTerritoryTag(c, type)) {
                e->territory[e->territory_count++] = type;
                continue;
            }
        }
        if (!ChildIs(c, "territory"))
            continue;
        if (e->territory_count >= kEventTerritoryCapacity) {
            WriteLogParams("params.xml: event \"%s\" has more than %d territories, the rest are skipped", e->name,
                           kEventTerritoryCapacity);
            break;
        }
        Attrs::Item single;
        if (ReadSingleAttribute(c, std::strlen("territory"), "type", single)) {
            e->territory[e->territory_count++] = ToInt(single);
            continue;
        }
        Attrs ca(c, kTerritoryNames, AfterName(c, "territory"));
        e->territory[e->territory_count++] = AttrInt(ca, 0, 0);
    }
}

// ---------------------------------------------------------------------------

void ReadDocument(CZXmlNode* root)
{
    g_GameRules.weapon_count = 0;
    g_GameRules.material_count = 0;
    g_GameRules.skill_count = 0;
    g_GameRules.arena_count = 0;
    g_GameRules.character_count = 0;
    g_GameRules.feeding_count = 0;
    g_GameRules.event_count = 0;
    if (CZArenaState* arena = ArenaState())
        arena->m_att_table_count = 0;

    static constexpr const char* kTableNames[] = {
        "weapons",  "materials", "assemble_skills", "arenas",             "characters",      "feeding",
        "constants", "magic",    "magic_buttons",   "standart_magic_set", "attitude_tables", "events",
    };
    static constexpr NameSet kTables(kTableNames);
    std::vector<Record> records;
    // Records come in runs of one table: the last table's name is tried first.
    int last = -1;
    for (CZXmlNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        int table;
        if (last >= 0 && ChildIs(c, kTableNames[last])) {
            table = last;
        } else {
            const std::string_view name = ElementName(c);
            table = kTables.Find(name.data(), name.size());
        }
        if (table >= 0) {
            records.push_back({Table(table), c});
            last = table;
        }
    }

    static void (*const kReaders[])(CZXmlNode*) = {ReadWeapon,    ReadMaterial, ReadSkill,    ReadArena,
                                                  ReadCharacter, ReadFeeding,  ReadConstants};
    for (const Record& r : records)
        if (r.table <= T_CONSTANTS)
            kReaders[r.table](r.node);
    MagicPass(records);
    for (const Record& r : records)
        if (r.table == T_ATTITUDE)
            ReadAttitudeTable(r.node);
    for (const Record& r : records)
        if (r.table == T_EVENT)
            ReadGameEvent(r.node);
}

} // namespace

bool LoadGameParamsFromText(char* text)
{
    if (!text)
        return false;
    CZXmlTree tree;
    tree.Parse(text);
    bool found = false;
    for (CZXmlNode* node = tree.GetRoot(); node; node = node->GetNextSibling())
        if (IsElement(node) && node->GetName() == "root") {
            ReadDocument(node);
            found = true;
            break;
        }
    if (!found)
        WriteLog("params.xml: no <root> element, no rules read");
    return found;
}

void LoadGameParams()
{
    std::vector<char> text;
    if (!ReadWholeFile("params.xml", text) || text.empty()) {
        MessageBox(nullptr, "Failed to find QEL constants", "Error", MB_OK);
        return;
    }
    LoadGameParamsFromText(text.data());
}

void ResetGameParams()
{
    std::memset(static_cast<void*>(&g_GameRules), 0, sizeof g_GameRules);
    g_GameRules.speed_coeff = 0.06f;
    ResetMagicTables();
    if (CZArenaState* arena = ArenaState()) {
        std::memset(static_cast<void*>(arena->m_att_tables), 0, sizeof arena->m_att_tables);
        arena->m_att_table_count = 0;
    }
}

void InstallGameParamsReader() { g_RenderServices.loadGameParams = &LoadGameParams; }
