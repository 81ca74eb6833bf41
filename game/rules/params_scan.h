// The rules reader's shared pieces: the byte and tag scans, the attribute
// lists read once per tag, the text and number conversions and the record
// tables' helpers, used by the readers of params.xml's tables.
#pragma once

#include "core/cp1251.h"
#include "core/log.h"
#include "core/text.h"
#include "core/xml.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <emmintrin.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace params_detail {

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

#if defined(__SSE2__)
// The bytes among the sixteen at `at` that end a quoted value (a zero byte,
// '"', ">" or "]"), one bit each.
[[gnu::always_inline]] inline unsigned ValueEndMask(const char* at)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))))));
}
#endif

// The end of a quoted value starting at p: its first zero byte, '"', ">" or
// "]". `stop`, at or after p, is a ">" that ends the search at the latest,
// and the bytes from `floor` to stop are the tag's own. Sixteen bytes are
// looked at once: from p while they lie up to stop, else the sixteen that
// end at stop.
[[gnu::always_inline]] inline char* FindValueEnd(char* p, char* stop, const char* floor)
{
#if defined(__SSE2__)
    if (stop - p >= 15) {
        const unsigned mask = ValueEndMask(p);
        return mask ? p + __builtin_ctz(mask) : FindFirstOf<'\0', '"', '>', ']'>(p + 16, stop);
    }
    if (stop - floor >= 15) {
        // The last byte, stop's ">", is always found.
        char* const base = stop - 15;
        return p + __builtin_ctz(ValueEndMask(base) >> (p - base));
    }
#endif
    return FindFirstOf<'\0', '"', '>', ']'>(p, stop);
}

// ---------------------------------------------------------------------------
// Element names

inline bool IsElement(CZXmlNode* node) { return node && node->GetKind() == CZXmlNode::ELEMENT; }

// A child's name as CZXmlNode::GetName gives it, cut in place the same way
// (at the first "/", ">", blank, carriage return or line feed, or at a "]"
// that another "]" follows), with its length: the readers ask it of every
// child, some several times.
inline std::string_view ElementName(CZXmlNode* node)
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

// True when the element's tag begins with `prefix` (a name and the blank
// after it), all of it before the tag's end.
inline bool StartsWithName(CZXmlNode* node, std::string_view prefix)
{
    const char* const t = node->text;
    const char* const last = node->tagEnd;
    return t && last && last - t >= std::ptrdiff_t(prefix.size()) && std::memcmp(t, prefix.data(), prefix.size()) == 0;
}

// A child whose name is one of the readers' (no quote in it) ends its name
// with the zero byte ElementName leaves: the attribute scan begins there.
inline char* AfterName(CZXmlNode* node, std::string_view name) { return node->text + name.size(); }

// Eight bytes as they lie in memory.
inline uint64_t Word(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Equality of n bytes at a and b, by two overlapping words of their own
// bytes for the few bytes of a name (no library call).
inline bool SameBytes(const char* a, const char* b, size_t n)
{
    if (n - 8 <= 8)
        return Word(a) == Word(b) && Word(a + n - 8) == Word(b + n - 8);
    if (n - 4 <= 3) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return a0 == b0 && a1 == b1;
    }
    return std::memcmp(a, b, n) == 0;
}

// Equality of two short names.
inline bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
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
    if (t && t[0] != '!' && last && last >= t && size_t(last - t) >= n && SameBytes(t, name.data(), n)) {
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

// ChildIs for a child read by one reader alone, whose name's bytes no one
// looks at again: a child of another name is told so by its first bytes,
// without the cut (ElementName's name of it could not be `name`: that begins
// with the same bytes). Only a child without the usual tag (no tag end, a
// tag shorter than the name) goes through ChildIs.
inline bool ChildNamed(CZXmlNode* node, std::string_view name)
{
    const char* const t = node->text;
    const char* const last = node->tagEnd;
    const size_t n = name.size();
    if (t && t[0] != '!' && last && last >= t && size_t(last - t) >= n && !SameBytes(t, name.data(), n))
        return false;
    return ChildIs(node, name);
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
#if defined(__SSE2__)
    // Find, for a name of at most fifteen bytes with sixteen bytes readable
    // at `name`: the bytes are compared at once.
    int FindShort(const char* name, size_t length) const
    {
        if (length == 0 || length > 15)
            return Find(name, length);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
        const unsigned keep = (1u << length) - 1;
        for (unsigned h = Hash(name, length);; h = (h + 1) & kMask) {
            const int i = m_slots[h];
            if (i < 0)
                return -1;
            if (m_lengths[i] == length) {
                const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_patterns[i]));
                if ((unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & keep) == keep)
                    return i;
            }
        }
    }
#endif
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
    // of an attribute of the plain form). Reads just those bytes, by words
    // (the last one overlapping the one before): the caller makes sure the
    // Span(i) bytes from text are there.
    bool Opens(const char* text, int i) const
    {
        const char* pattern = m_patterns[i];
        const size_t span = m_spans[i];
        if (span >= 8) {
            for (size_t k = 0; k + 8 < span; k += 8)
                if (Word(text + k) != Word(pattern + k))
                    return false;
            return Word(text + span - 8) == Word(pattern + span - 8);
        }
        if (span >= 4) {
            uint32_t a0, a1, b0, b1;
            std::memcpy(&a0, text, 4);
            std::memcpy(&a1, text + span - 4, 4);
            std::memcpy(&b0, pattern, 4);
            std::memcpy(&b1, pattern + span - 4, 4);
            return a0 == b0 && a1 == b1;
        }
        // A one-byte name.
        return text[0] == pattern[0] && text[1] == '=' && text[2] == '"';
    }
    // The bytes Opens reads: the name and '="'.
    size_t Span(int i) const { return m_spans[i]; }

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
            m_spans[i] = uint8_t(length + 2);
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
    uint8_t m_spans[kMost] = {};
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
    bool blankOrCut[256] = {}; // blank, carriage return, line feed, zero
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
        for (unsigned char c : {' ', '\r', '\n', '\0'})
            blankOrCut[c] = true;
    }
};
inline constexpr ByteClasses kBytes;
// The value of a cell's code (1, -1 or 0).
inline constexpr int8_t kCellValue[4] = {0, 1, -1, 0};

inline bool IsBlankOrCut(char c) { return kBytes.blankOrCut[static_cast<unsigned char>(c)]; }

// True when nothing has read the tag through the XML reader's attribute
// lists (its list is empty; in the reader's own fresh tree no list is ever
// filled), so that its bytes are as the parse left them or as this reader
// cut them.
inline bool Unlisted(const CZXmlNode* node) { return CZXmlNodeArray::GetCount(node->attributes) == 0; }

// The start tags nearly every file has, in one pass: name="value" pairs
// apart by blanks, the tag's ">" in place, at most 32 attributes. They give
// the names, values and cuts ReadXmlAttributes gives (`rest`, when not null,
// is where the element's name ends, see AfterName); found(k, index, name,
// nameLength, value, valueLength) is called for each, in order, after its
// cuts, with its place k among them and the index of its name in `names`
// (-1 when absent or without a set). A tag of any other form gets its bytes
// back from undo(count), which puts back the "=" and closing quote of the
// first `count` attributes found, and false is returned
// (after calls for the attributes before the one that did not fit). A name
// is first compared with the one the set lists after the last name found.
template <class Found, class Undo>
[[gnu::always_inline]] inline bool ScanPlainTag(CZXmlNode* node, const NameSet* names, char* rest, Found&& found, Undo&& undo)
{
    constexpr size_t kMost = 32;
    char* const stop = node->tagEnd;
    if (!stop || *stop != '>')
        return false;
    size_t n = 0;
    int guess = names ? names->First() : 0;
    auto fail = [&] {
        undo(n);
        return false;
    };
    char* p = rest ? rest : FindFirstOf<'\0', ' ', '\r', '\n', '"', '\'', '>'>(node->text, stop);
    for (;;) {
        char* start;
        int index = -1;
        if (names && *p == ' ' && p + 1 + names->Span(guess) <= stop && names->Opens(p + 1, guess)) {
            // The usual single blank and the name guessed (a name's first
            // byte is no blank).
            start = p + 1;
            index = guess;
            p = start + names->Length(guess);
        } else {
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
            start = p;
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
        }
        char* const eq = p;
        char* const value = p + 2;
        // Most values are short: sixteen bytes are looked at once while they
        // lie up to stop.
        p = value;
#if defined(__SSE2__)
        if (stop - value >= 15) {
            const unsigned mask = ValueEndMask(value);
            p = mask ? value + __builtin_ctz(mask) : FindFirstOf<'\0', '"', '>', ']'>(value + 16, stop);
        } else
#endif
        {
            for (int k = 0; k < 8 && !kBytes.valueStop[static_cast<unsigned char>(*p)]; ++k)
                ++p;
            if (!kBytes.valueStop[static_cast<unsigned char>(*p)])
                p = FindFirstOf<'\0', '"', '>', ']'>(p, stop);
        }
        if (*p != '"' || n == kMost)
            return fail();
        *eq = '\0';
        *p = '\0';
        ++n;
        if (index >= 0)
            guess = names->Next(index);
        found(n - 1, index, start, size_t(eq - start), value, size_t(p - value));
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
        const bool plain = ScanPlainTag(node, m_names, rest, [&](size_t k, int index, char* name, size_t nameLength,
                                                           char* value, size_t valueLength) {
            Item& item = m_items[k];
            item.name = name;
            item.value = value;
            item.nameLength = uint32_t(nameLength);
            item.valueLength = uint32_t(valueLength);
            item.index = index;
            Slot(index, k);
            n = k + 1;
        }, [&](size_t count) {
            // The names and values lie in the caller's writable text.
            for (size_t k = 0; k < count; ++k) {
                const_cast<char*>(m_items[k].name)[m_items[k].nameLength] = '=';
                const_cast<char*>(m_items[k].value)[m_items[k].valueLength] = '"';
            }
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
inline void LogCut(size_t length, size_t size, const char* element, const char* attribute)
{
    WriteLogParams("params.xml: <%s %s> is %d bytes long, cut to %d", element, attribute, int(length),
                   int(size - 1));
}

// Copies a text of `length` bytes into a field of `size` bytes; a longer
// text is cut (logged).
inline void CopyText(char* field, size_t size, const char* text, size_t length, const char* element, const char* attribute)
{
    const size_t n = std::min(length, size - 1);
    if (length > n)
        LogCut(length, size, element, attribute);
    // Short texts by two overlapping moves of their own bytes, without the
    // library call.
    if (n - 8 <= 8) {
        const uint64_t head = Word(text), tail = Word(text + n - 8);
        std::memcpy(field, &head, 8);
        std::memcpy(field + n - 8, &tail, 8);
    } else if (n - 4 <= 3) {
        uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + n - 4, 4);
        std::memcpy(field, &head, 4);
        std::memcpy(field + n - 4, &tail, 4);
    } else {
        std::memcpy(field, text, n);
    }
    field[n] = '\0';
}

// The Windows-1251 byte of the two-byte sequences led by 0xD0 (the first 256
// entries) and 0xD1 (the next 256), by the second byte, as ConvertText
// converts them.
struct CyrillicLetters {
    char letter[512] = {};
    constexpr CyrillicLetters()
    {
        for (unsigned b = 0; b < 256; ++b) {
            letter[b] = char(b == 0x81 ? 0xA8 : (b + 0x30) & 0xFF);
            letter[256 + b] = char(b == 0x91 ? 0xB8 : (b + 0x70) & 0xFF);
        }
    }
};
inline constexpr CyrillicLetters kCyrillic;

#if defined(__SSE2__)
// Four two-byte Cyrillic letters (each led by 0xD0 or 0xD1) at `text`
// converted as by kCyrillic into four bytes at `out`; false, with nothing
// written, when the eight bytes are not four such letters or one of them
// converts to a zero byte.
inline bool ConvertFourLetters(const char* text, char* out)
{
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text));
    // Each 16-bit lane: the lead byte low, the second byte high.
    const __m128i lead = _mm_and_si128(v, _mm_set1_epi16(0x00FE));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(lead, _mm_set1_epi16(0x00D0))) & 0xFF) != 0xFF)
        return false;
    // 0xD0: the second byte + 0x30, 0xD1: + 0x70, both modulo 256.
    const __m128i add = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(1)), 6), _mm_set1_epi16(0x30));
    __m128i o = _mm_and_si128(_mm_add_epi16(_mm_srli_epi16(v, 8), add), _mm_set1_epi16(0x00FF));
    // "Ё" and "ё".
    const __m128i yo = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(0x81D0)));
    const __m128i yoSmall = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(0x91D1)));
    o = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(yo, yoSmall), o),
                     _mm_or_si128(_mm_and_si128(yo, _mm_set1_epi16(0xA8)), _mm_and_si128(yoSmall, _mm_set1_epi16(0xB8))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(o, _mm_setzero_si128())) & 0xFF)
        return false;
    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(o, o));
    std::memcpy(out, &four, 4);
    return true;
}
#endif

// The data files' UTF-8 in Windows-1251 (the conversion of Utf8ToCp1251)
// written straight into a field of `size` bytes and cut there like CopyText
// (logged with the converted length). The converted text ends at its first
// zero byte, as a copy of the converted string would.
inline void ConvertText(char* field, size_t size, const char* text, size_t n, const char* element, const char* attribute)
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
    // letters) are written without checks of the room: ASCII sixteen bytes at
    // a time while no byte has its high bit set, a letter by one look-up.
    if (n <= room) {
        while (i + 1 < n) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
#if defined(__SSE2__)
                // (A byte with its high bit set right after ends the run at once.)
                if (i + 16 <= n && static_cast<unsigned char>(text[i + 1]) < 0x80) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
                    if (_mm_movemask_epi8(v) == 0) {
                        // out <= i and i + 16 <= n <= room: the sixteen bytes fit.
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + out), v);
                        out += 16;
                        i += 16;
                        continue;
                    }
                }
#endif
                field[out++] = char(c);
                ++i;
            } else if ((c | 1u) == 0xD1) {
#if defined(__SSE2__)
                // (The fourth letter's lead byte is looked at first.)
                if (i + 8 <= n && (static_cast<unsigned char>(text[i + 6]) | 1u) == 0xD1 &&
                    ConvertFourLetters(text + i, field + out)) {
                    out += 4;
                    i += 8;
                    continue;
                }
#endif
                const char o = kCyrillic.letter[((c & 1u) << 8) | static_cast<unsigned char>(text[i + 1])];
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
inline int32_t ToInt(const Attrs::Item& item)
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
inline float ToFloat(const Attrs::Item& item)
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
// missing one leaves its field. `Fields` is a constant array of Field, so
// each field's kind and place are known where it is read.
template <const auto& Fields, size_t I>
inline void StoreField(const Attrs::Item& item, char* base, const char* element)
{
    constexpr Field f = Fields[I];
    char* const at = base + f.offset;
    if constexpr (f.kind == Kind::Int) {
        const int32_t v = ToInt(item);
        std::memcpy(at, &v, sizeof v);
    } else if constexpr (f.kind == Kind::Float) {
        const float v = ToFloat(item);
        std::memcpy(at, &v, sizeof v);
    } else if constexpr (f.kind == Kind::Text) {
        CopyText(at, f.size, item.value, item.valueLength, element, f.attribute);
    } else {
        ConvertText(at, f.size, item.value, item.valueLength, element, f.attribute);
    }
}

template <const auto& Fields, size_t I>
inline void ReadField(Attrs& list, char* base, const char* element)
{
    if (const Attrs::Item* item = list.GetItem(int(I)))
        StoreField<Fields, I>(*item, base, element);
}

template <const auto& Fields, size_t... I>
inline void ReadFieldsAt(Attrs& list, char* base, const char* element, std::index_sequence<I...>)
{
    (ReadField<Fields, I>(list, base, element), ...);
}

template <const auto& Fields>
void ReadFields(Attrs& list, void* record, const char* element)
{
    ReadFieldsAt<Fields>(list, static_cast<char*>(record), element, std::make_index_sequence<std::size(Fields)>{});
}

// An attribute's name as a list gives it: a name, or a record field's.
constexpr const char* AttributeName(const char* name) { return name; }
constexpr const char* AttributeName(const Field& field) { return field.attribute; }

// The bytes `name="` that open attribute K of a list of names (or of record
// fields), compared at once.
template <const auto& Names, size_t K>
struct AttributeOpening {
    static constexpr size_t kName = std::char_traits<char>::length(AttributeName(Names[K]));
    static constexpr size_t kSpan = kName + 2; // name="
    struct Bytes {
        char text[kSpan + 8] = {};
        constexpr Bytes()
        {
            for (size_t k = 0; k < kName; ++k)
                text[k] = AttributeName(Names[K])[k];
            text[kName] = '=';
            text[kName + 1] = '"';
        }
    };
    static constexpr Bytes kBytes{};

    // True when the kSpan bytes at p are the name and '="' (read by words,
    // the last one overlapping the one before).
    [[gnu::always_inline]] static bool At(const char* p)
    {
        if constexpr (kSpan >= 8) {
            for (size_t k = 0; k + 8 < kSpan; k += 8)
                if (Word(p + k) != Word(kBytes.text + k))
                    return false;
            return Word(p + kSpan - 8) == Word(kBytes.text + kSpan - 8);
        } else if constexpr (kSpan >= 4) {
            uint32_t a0, a1, b0, b1;
            std::memcpy(&a0, p, 4);
            std::memcpy(&a1, p + kSpan - 4, 4);
            std::memcpy(&b0, kBytes.text, 4);
            std::memcpy(&b1, kBytes.text + kSpan - 4, 4);
            return a0 == b0 && a1 == b1;
        } else {
            return p[0] == kBytes.text[0] && p[1] == '=' && p[2] == '"'; // a one-byte name
        }
    }
};

// A record's start tag in the layout the data tools write: each field's
// attribute once, in the fields' order, apart by single blanks, nothing
// else. Such a tag is read here in two passes without the attribute list:
// the first only looks (each name's bytes compared as constants, each
// value's end found), the second cuts the values and converts them in the
// fields' order, as ReadFields does (the same values, the same log lines).
// False, with the tag and the record untouched, for a tag of any other
// layout: the caller reads it through Attrs and ReadFields.
//
// The first pass for field I: `p` is the blank (or the cut) before its name.
template <const auto& Fields, size_t I>
[[gnu::always_inline]] inline bool FindInOrder(char*& p, char* stop, const char* floor, Attrs::Item* values)
{
    using O = AttributeOpening<Fields, I>;
    if (!(p[0] == ' ' || (I == 0 && p[0] == '\0')) || stop - p <= std::ptrdiff_t(O::kSpan) || !O::At(p + 1))
        return false;
    char* const value = p + 1 + O::kSpan;
    char* const end = FindValueEnd(value, stop, floor);
    if (*end != '"')
        return false;
    values[I] = {nullptr, value, 0, uint32_t(end - value), int(I)};
    p = end + 1;
    return true;
}

template <const auto& Fields, size_t... I>
bool ReadInOrderAt(CZXmlNode* node, char* rest, char* base, const char* element, std::index_sequence<I...>)
{
    char* const stop = node->tagEnd;
    if (!rest || !stop || *stop != '>' || !node->text || node->text[0] == '!' || !Unlisted(node) ||
        node->GetKind() != CZXmlNode::ELEMENT)
        return false;
    Attrs::Item values[sizeof...(I)];
    char* p = rest;
    if (!(FindInOrder<Fields, I>(p, stop, node->text, values) && ...))
        return false;
    if (*p == '/')
        ++p;
    if (p != stop)
        return false;
    // The values end where the general scan cuts them (the number
    // conversions may read them as strings).
    ((const_cast<char*>(values[I].value)[values[I].valueLength] = '\0'), ...);
    (StoreField<Fields, I>(values[I], base, element), ...);
    return true;
}

template <const auto& Fields>
bool ReadInOrder(CZXmlNode* node, void* record, const char* element, char* rest)
{
    return ReadInOrderAt<Fields>(node, rest, static_cast<char*>(record), element,
                                 std::make_index_sequence<std::size(Fields)>{});
}

inline int32_t AttrInt(Attrs& list, int i, int32_t fallback)
{
    const Attrs::Item* item = list.GetItem(i);
    return item ? ToInt(*item) : fallback;
}

inline constexpr const char* kNameOnly[] = {"name"};
inline constexpr NameSet kNameOnlySet(kNameOnly);

// A child holding just one attribute, `attribute`, right after its name
// (`<territory type="3"/>`), read without the attribute list: the value and
// the cuts the plain scan gives. False, with the tag untouched, for a child
// of any other form. The child's name, `nameLength` bytes, is one of the
// readers' (see AfterName).
inline bool ReadSingleAttribute(CZXmlNode* node, size_t nameLength, std::string_view attribute, Attrs::Item& out)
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
    char* const q = FindValueEnd(value, stop, node->text);
    if (*q != '"' || !(q + 1 == stop || (q[1] == '/' && q + 2 == stop)))
        return false;
    start[n] = '\0';
    *q = '\0';
    out = {start, value, uint32_t(n), uint32_t(q - value), 0};
    return true;
}

// A record's children of the several name lists it keeps (a character's
// cries and steps), sorted in one pass, in file order: for each list the
// first children of its name, as many as its reading looks at (the names it
// keeps and the one past them that tells it is full).
template <size_t kLists>
struct ListChildren {
    static constexpr size_t kCapacity = std::size(RuleSoundList{}.names) + 1;
    CZXmlNode* nodes[kLists][kCapacity];
    size_t count[kLists] = {};

    ListChildren(CZXmlNode* node, const std::string_view (&names)[kLists])
    {
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (!IsElement(c))
                continue;
            for (size_t l = 0; l < kLists; ++l) {
                if (ChildNamed(c, names[l])) {
                    if (count[l] < kCapacity)
                        nodes[l][count[l]++] = c;
                    break;
                }
            }
        }
    }
};

// ReadListName for a child of another form than <child name="value"/>.
[[gnu::noinline]] inline void ReadListNameInFull(CZXmlNode* c, std::string_view child, RuleSoundList& list)
{
    Attrs a(c, kNameOnlySet, AfterName(c, child));
    const Attrs::Item* item = a.GetItem(0);
    if (item)
        CopyText(list.names[list.count], sizeof list.names[0], item->value, item->valueLength, child.data(), "name");
    else
        list.names[list.count][0] = '\0';
    ++list.count;
}

// One name of a list read from child `c` named `child`.
inline void ReadListName(CZXmlNode* c, std::string_view child, RuleSoundList& list)
{
    Attrs::Item single;
    if (ReadSingleAttribute(c, child.size(), "name", single)) {
        CopyText(list.names[list.count], sizeof list.names[0], single.value, single.valueLength, child.data(),
                 "name");
        ++list.count;
        return;
    }
    ReadListNameInFull(c, child, list);
}

inline bool ListFull(const RuleSoundList& list, std::string_view child, const char* element)
{
    if (list.count < int32_t(std::size(list.names)))
        return false;
    WriteLogParams("params.xml: <%s> has more than %d <%s>, the rest are skipped", element,
                   int(std::size(list.names)), child.data());
    return true;
}

// The names of a record's child elements of one kind (sounds, cries), at most
// five; the list is the record's children alone.
inline void ReadNameList(CZXmlNode* node, std::string_view child, RuleSoundList& list, const char* element)
{
    list.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !ChildNamed(c, child))
            continue;
        if (ListFull(list, child, element))
            break;
        ReadListName(c, child, list);
    }
}

// The same from list l of sorted children.
template <size_t kLists>
inline void ReadNameList(const ListChildren<kLists>& children, size_t l, std::string_view child, RuleSoundList& list,
                         const char* element)
{
    list.count = 0;
    for (size_t k = 0; k < children.count[l]; ++k) {
        if (ListFull(list, child, element))
            break;
        ReadListName(children.nodes[l][k], child, list);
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

// The readers that live in their own files.
void MagicPass(const std::vector<Record>& records);
void ReadAttitudeTable(CZXmlNode* node);
void ReadGameEvent(CZXmlNode* node);

} // namespace params_detail
