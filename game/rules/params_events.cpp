#include "game/rules/params_scan.h"

#include "core/log.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

namespace params_detail {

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
    char* cuts[32][2];
    const bool plain = ScanPlainTag(
        node, &kAttitudeRowNames, rest,
        [&](size_t k, int index, char* name, size_t nameLength, char* value, size_t length) {
            cuts[k][0] = name + nameLength;
            cuts[k][1] = value + length;
            if (index == 0 && !rowFound) {
                // The first "ATT" names the row.
                rowFound = true;
                row = AttitudeBrood(value, length);
            }
            // "+" 1, "-" -1, anything else 0 (without a branch on the sign).
            const int8_t v = int8_t(length == 1) * int8_t(int8_t(value[0] == '+') - int8_t(value[0] == '-'));
            cells[n++] = {int8_t(index > 0 ? kAttitudeRowBrood[index] : -1), v};
        },
        [&](size_t count) {
            for (size_t k = 0; k < count; ++k) {
                *cuts[k][0] = '=';
                *cuts[k][1] = '"';
            }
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
    // The bytes of the columns: ` name="v"` each, after the row's quote.
    static constexpr size_t kLength = [] {
        size_t n = 1;
        for (size_t k = 0; k < kColumns; ++k)
            n += std::char_traits<char>::length(kAttitudeRow[k + 1]) + 5;
        return n;
    }();
    alignas(16) char bytes[160] = {};
    alignas(16) char fixed[160] = {}; // 0xFF where the byte must equal, 0 at the values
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
        if (length != kLength)
            throw "the template's length";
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
// bytes, sixteen at a time, giving the cells of ReadTemplateRow. The tag's
// bytes are left as they are (the row is read only here, and nothing reads
// the text after the load), so no name or value is cut. False for any other
// child. Kept in the table's loop, which calls it for every row.
[[gnu::always_inline]] inline bool ReadTableRowFast(CZXmlNode* node, AttitudeTable& table)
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
    const unsigned found = ValueEndMask(value);
    if (!found)
        return false;
    char* const q = value + __builtin_ctz(found);
    if (*q != '"' || size_t(stop - q) < r.length)
        return false;
    // The template's fixed bytes, sixteen at a time, their differences
    // gathered and tested once.
    static_assert(RowTemplate::kLength % 16 != 0 && RowTemplate::kLength > 16);
    __m128i differ = _mm_setzero_si128();
    for (size_t at = 0; at + 16 <= RowTemplate::kLength; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(r.fixed + at));
        const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes + at));
        differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v, want), fixed));
    }
    {
        constexpr size_t at = RowTemplate::kLength - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        const __m128i fixed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.fixed + at));
        const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.bytes + at));
        differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v, want), fixed));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF)
        return false;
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
    // The brood's name lies in the sixteen bytes read above.
    const int i = kAttitudeRowNames.FindShort(value, size_t(q - value));
    const int32_t row = i < 0 ? -1 : kAttitudeRowBrood[i];
    if (row < 0 || row >= kAttitudeBroods)
        return true;
    int32_t* out = table.att[row];
    for (size_t k = 0; k < RowTemplate::kColumns; ++k)
        out[kAttitudeRowBrood[k + 1]] = kCellValue[codes[k]];
    return true;
}

// Each row's whole tag as the sample rules write it, one per row name in
// brood order: `table ATT="name"`, the columns' template after it and the
// "/" of the tag's "/>".
struct FullRows {
    static constexpr size_t kRows = RowTemplate::kColumns; // the rows are named as the columns
    static constexpr size_t kBlocks = 8;                    // the whole sixteen-byte blocks every row has
    alignas(16) char bytes[kRows][160] = {};
    alignas(16) char fixed[kRows][160] = {};
    uint8_t length[kRows] = {}; // from the element's name to the "/" before the tag's end
    uint8_t cells[kRows] = {};  // where the columns' template starts: the row name's closing quote
    constexpr FullRows()
    {
        const RowTemplate& r = kRowTemplate;
        for (size_t k = 0; k < kRows; ++k) {
            size_t n = 0;
            auto put = [&](char c) {
                bytes[k][n] = c;
                fixed[k][n] = char(0xFF);
                ++n;
            };
            for (const char* c = "table ATT=\""; *c; ++c)
                put(*c);
            for (const char* c = kAttitudeRow[k + 1]; *c; ++c)
                put(*c);
            cells[k] = uint8_t(n);
            for (size_t i = 0; i < r.length; ++i, ++n) {
                bytes[k][n] = r.bytes[i];
                fixed[k][n] = r.fixed[i];
            }
            put('/');
            length[k] = uint8_t(n);
            if (n < kBlocks * 16 + 1 || n > sizeof bytes[k])
                throw "a row's length";
        }
    }
};
constexpr FullRows kFullRows;

// A cell's byte: its value in the low half, a bit of the high half for the
// bytes that end a value.
struct CellWords {
    uint64_t word[256] = {};
    constexpr CellWords()
    {
        word[static_cast<unsigned char>('+')] = 1;
        word[static_cast<unsigned char>('-')] = uint32_t(-1);
        for (unsigned char c : {'\0', '"', '>', ']'})
            word[c] = uint64_t(1) << 32;
    }
};
constexpr CellWords kCellWords;

// Row `k` (the k-th brood name), guessed from the row before it, whose whole
// tag is the row's template closed by "/>": one comparison of its
// bytes gives its name and columns, the cells those of ReadTableRowFast for
// the same tag (the name's bytes end at its quote, so the search for the
// value's end finds that quote). The tag's bytes are left as they are. False
// for any other child.
[[gnu::always_inline]] inline bool ReadGuessedRow(CZXmlNode* node, size_t k, AttitudeTable& table)
{
    const FullRows& f = kFullRows;
    char* const t = node->text;
    char* const stop = node->tagEnd;
    const size_t n = f.length[k];
    if (!t || stop != t + n || *stop != '>' || !Unlisted(node))
        return false;
    __m128i differ = _mm_setzero_si128();
    for (size_t at = 0; at < FullRows::kBlocks * 16; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(f.fixed[k] + at));
        const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(f.bytes[k] + at));
        differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v, want), fixed));
    }
    {
        // The last sixteen bytes, over the last block's end.
        const size_t at = n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        const __m128i fixed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.fixed[k] + at));
        const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.bytes[k] + at));
        differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v, want), fixed));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF)
        return false;
    const char* const q = t + f.cells[k];
    uint64_t cells[RowTemplate::kColumns];
    uint64_t any = 0;
    for (size_t i = 0; i < RowTemplate::kColumns; ++i) {
        cells[i] = kCellWords.word[static_cast<unsigned char>(q[kRowTemplate.value[i]])];
        any |= cells[i];
    }
    if (any >> 32)
        return false;
    static_assert(kAttitudeBroods > 15);
    int32_t* out = table.att[kAttitudeRowBrood[k + 1]];
    for (size_t i = 0; i < RowTemplate::kColumns; ++i)
        out[kAttitudeRowBrood[i + 1]] = int32_t(uint32_t(cells[i]));
    return true;
}
#else
inline bool ReadTableRowFast(CZXmlNode*, AttitudeTable&) { return false; }
inline bool ReadGuessedRow(CZXmlNode*, size_t, AttitudeTable&) { return false; }
#endif

// The table's name of another form than `<attitude_tables name="...">`.
[[gnu::noinline]] void ReadTableNameInFull(CZXmlNode* node, AttitudeTable& table)
{
    Attrs a(node, kNameOnlySet, AfterName(node, "attitude_tables"));
    if (const Attrs::Item* v = a.GetItem(0))
        CopyText(table.name, sizeof table.name, v->value, v->valueLength, "attitude_tables", "name");
}

void ReadTableName(CZXmlNode* node, AttitudeTable& table)
{
    Attrs::Item single;
    if (ReadSingleAttribute(node, std::strlen("attitude_tables"), "name", single))
        CopyText(table.name, sizeof table.name, single.value, single.valueLength, "attitude_tables", "name");
    else
        ReadTableNameInFull(node, table);
}

void ReadAttitudeTable(CZXmlNode* node)
{
    CZArenaState* arena = ArenaState();
    if (!arena)
        return;
    AttitudeTable* t = NextRecord(arena->m_att_tables, arena->m_att_table_count, "attitude_tables");
    if (!t)
        return;
    ReadTableName(node, *t);
    // The row guessed next: the sample rules write the rows in brood order.
    size_t guess = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (ReadGuessedRow(c, guess, *t)) {
            guess = guess + 1 == RowTemplate::kColumns ? 0 : guess + 1;
            continue;
        }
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
// read in one pass over its bytes: the type ReadSingleAttribute gives. The
// tag's bytes are left as they are (nothing reads them again). False for any
// other child.
bool ReadTerritoryTag(CZXmlNode* node, int32_t& type)
{
    static constexpr char kOpen[] = "territory type=\"";
    constexpr size_t kOpenLength = sizeof kOpen - 1; // 16
    char* const t = node->text;
    char* const stop = node->tagEnd;
    if (!t || !stop || stop - t < std::ptrdiff_t(kOpenLength + 2) || !Unlisted(node))
        return false;
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i open = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOpen));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open)) != 0xFFFF)
        return false;
    // The usual `territory type="d"/>`: its last four bytes at once.
    if (stop == t + kOpenLength + 3) {
        uint32_t last;
        std::memcpy(&last, t + kOpenLength, 4);
        const unsigned d = (last & 0xFFu) - '0';
        if (d <= 9 && (last >> 8) == (uint32_t('"') | uint32_t('/') << 8 | uint32_t('>') << 16) &&
            std::endian::native == std::endian::little) {
            type = int32_t(d);
            return true;
        }
    }
    if (*stop != '>')
        return false;
#else
    if (*stop != '>')
        return false;
    if (std::memcmp(t, kOpen, kOpenLength) != 0)
        return false;
#endif
    char* const value = t + kOpenLength;
    char* q = value;
    int32_t v = 0;
    // One digit, the usual type, told at once (the tag's end is at least two
    // bytes after the value's start).
    const unsigned first = unsigned(static_cast<unsigned char>(value[0])) - '0';
    if (first <= 9 && unsigned(static_cast<unsigned char>(value[1])) - '0' > 9) {
        v = int32_t(first);
        q = value + 1;
    } else {
        // At most nine digits (the plain form ToInt adds up), before the
        // tag's end.
        while (q < stop && q - value < 9) {
            const unsigned d = unsigned(static_cast<unsigned char>(*q)) - '0';
            if (d > 9)
                break;
            v = v * 10 + int32_t(d);
            ++q;
        }
    }
    if (q == value || *q != '"' || !(q + 1 == stop || (q[1] == '/' && q + 2 == stop)))
        return false;
    type = v;
    return true;
}

// The type of a territory child of another form, named "territory".
[[gnu::noinline]] int32_t ReadTerritoryInFull(CZXmlNode* c)
{
    static constexpr const char* kTerritory[] = {"type"};
    static constexpr NameSet kTerritoryNames(kTerritory);
    Attrs::Item single;
    if (ReadSingleAttribute(c, std::strlen("territory"), "type", single))
        return ToInt(single);
    Attrs ca(c, kTerritoryNames, AfterName(c, "territory"));
    return AttrInt(ca, 0, 0);
}

// The territories of an event, its <territory type="d"/> children: their
// count. A call of its own, so that its loop keeps its values in registers.
[[gnu::noinline]] int32_t ReadTerritories(CZXmlNode* node, GameEvent& e)
{
    // The count is kept here while the tags' bytes are written.
    int32_t count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
#if defined(__SSE2__)
        // The usual element `<territory type="d"/>`, or with two digits,
        // told at once: the type ReadTerritoryTag gives it.
        char* const t = c->text;
        char* const stop = c->tagEnd;
        if (t && size_t(uintptr_t(stop) - uintptr_t(t)) - 19 <= 1 && t[-1] == '<' &&
            count < kEventTerritoryCapacity && Unlisted(c)) {
            static constexpr char kUsual[] = "territory type=\"";
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
            const __m128i usual = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUsual));
            // The last digit and `"/>`: the tag's last four bytes.
            uint32_t last;
            std::memcpy(&last, stop - 3, 4);
            const unsigned d = (last & 0xFFu) - '0';
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, usual)) == 0xFFFF && d <= 9 &&
                (last >> 8) == (uint32_t('"') | uint32_t('/') << 8 | uint32_t('>') << 16) &&
                std::endian::native == std::endian::little) {
                if (stop == t + 19) {
                    e.territory[count++] = int32_t(d);
                    continue;
                }
                if (const unsigned first = unsigned(static_cast<unsigned char>(t[16])) - '0'; first <= 9) {
                    e.territory[count++] = int32_t(first * 10 + d);
                    continue;
                }
            }
        }
#endif
        if (!IsElement(c))
            continue;
        if (count < kEventTerritoryCapacity) {
            int32_t type;
            if (ReadTerritoryTag(c, type)) {
                e.territory[count++] = type;
                continue;
            }
        }
        if (!ChildIs(c, "territory"))
            continue;
        if (count >= kEventTerritoryCapacity) {
            WriteLogParams("params.xml: event \"%s\" has more than %d territories, the rest are skipped", e.name,
                           kEventTerritoryCapacity);
            break;
        }
        e.territory[count++] = ReadTerritoryInFull(c);
    }
    return count;
}

// The attributes of an event, by their index in kEventNames: the fields,
// then the three flags.
constexpr const char* kEvent[] = {"text",     "name",        "marker",   "probability",
                                  "time",     "walkable",    "disponsable", "availible"};
// The order our data tools write them in.
constexpr const char* kEventOrder[] = {"name",     "marker",      "text", "probability",
                                       "walkable", "disponsable", "time", "availible"};
constexpr NameSet kEventNames = NameSet(kEvent).GuessInOrder(kEventOrder);
constexpr size_t kEventAttributes = std::size(kEvent);

// The index in kEvent of the K-th attribute of the data tools' order.
template <size_t K>
constexpr int kEventIndex = [] {
    for (size_t i = 0; i < std::size(kEvent); ++i)
        if (std::string_view(kEvent[i]) == kEventOrder[K])
            return int(i);
    throw "every attribute is an event's";
}();

// FindValueEnd kept in the event's loop, with its byte patterns in
// registers: the first zero byte, '"', ">" or "]" at or after p, stop's ">"
// at the latest. The tag holds at least sixteen bytes up to stop, from
// `floor` on.
[[gnu::always_inline]] inline char* EventValueEnd(char* p, char* stop, const char* floor)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time while they lie up to stop, then the sixteen
    // that end at stop, whose ">" is always found.
    for (; stop - p >= 15; p += 16)
        if (const unsigned mask = ValueEndMask(p))
            return p + __builtin_ctz(mask);
    char* const base = stop - 15;
    return p + __builtin_ctz(ValueEndMask(base) >> (p - base));
#else
    return FindValueEnd(p, stop, floor);
#endif
}

// The K-th attribute of an event's tag in the data tools' order at `p`, its
// one separator before it (a blank, or for the first the cut after the
// element's name): its item, its value's closing quote in `ends`, and `p`
// moved past that quote. False for anything else.
template <size_t K>
[[gnu::always_inline]] inline bool ReadEventAttribute(char*& p, char* stop, const char* floor,
                                                      Attrs::Item (&items)[kEventAttributes],
                                                      char* (&ends)[kEventAttributes])
{
    using Open = AttributeOpening<kEventOrder, K>;
    // The name and its `="` by their own bytes, then at least the value's
    // closing quote before the tag's end.
    if (!(*p == ' ' || (K == 0 && *p == '\0')) || size_t(stop - p) < Open::kSpan + 2 || !Open::At(p + 1))
        return false;
    char* const value = p + 1 + Open::kSpan;
    char* const q = EventValueEnd(value, stop, floor);
    if (*q != '"')
        return false;
    // The fields read the value alone.
    items[kEventIndex<K>].value = value;
    items[kEventIndex<K>].valueLength = uint32_t(q - value);
    ends[K] = q;
    p = q + 1;
    return true;
}

template <size_t... K>
[[gnu::always_inline]] inline bool ReadEventAttributes(char*& p, char* stop, const char* floor,
                                                       Attrs::Item (&items)[kEventAttributes],
                                                       char* (&ends)[kEventAttributes], std::index_sequence<K...>)
{
    return (ReadEventAttribute<K>(p, stop, floor, items, ends) && ...);
}

// An event's tag holding each attribute once, in the data tools' order, one
// blank before each (the first may follow the name's cut instead), closed by
// ">" or "/>": its values found in one pass and cut, as ScanPlainTag finds
// and cuts them for that tag (which then has no duplicate name, so each field
// reads its one value). False, with the tag untouched, for any other tag.
bool ReadEventTagFast(CZXmlNode* node, char* rest, Attrs::Item (&items)[kEventAttributes])
{
    char* const stop = node->tagEnd;
    if (!stop || *stop != '>' || stop < rest || stop - node->text < 15 || !Unlisted(node))
        return false;
    char* ends[kEventAttributes];
    char* p = rest;
    if (!ReadEventAttributes(p, stop, node->text, items, ends, std::make_index_sequence<kEventAttributes>{}))
        return false;
    if (!(p == stop || (*p == '/' && p + 1 == stop)))
        return false;
    for (char* q : ends)
        *q = '\0';
    return true;
}

// The attributes of an event's tag of any other form, through the attribute
// list: each item copied to `items`, `got` pointing at it or null.
[[gnu::noinline]] void ReadEventTagInFull(CZXmlNode* node, Attrs::Item (&items)[kEventAttributes],
                                          const Attrs::Item* (&got)[kEventAttributes])
{
    Attrs a(node, kEventNames, AfterName(node, "events"));
    // Asked in the order of the indices, as the search of a list with
    // duplicate names depends on it.
    for (size_t i = 0; i < kEventAttributes; ++i) {
        const Attrs::Item* item = a.GetItem(int(i));
        if (item)
            items[i] = *item;
        got[i] = item ? &items[i] : nullptr;
    }
}

// An event as GameEvent::Construct leaves it, made once.
const GameEvent& ConstructedEvent()
{
    static const GameEvent event = [] {
        GameEvent e;
        e.Construct();
        return e;
    }();
    return event;
}

// GameEvent::Construct by a copy of a constructed event, sixteen bytes at a
// time: the same bytes, without the string instruction its clearing costs
// at every record.
void ConstructEvent(GameEvent& e)
{
    const GameEvent& from = ConstructedEvent();
#if defined(__SSE2__)
    static_assert(sizeof(GameEvent) % 16 == 0 && std::is_trivially_copyable_v<GameEvent>);
#pragma GCC unroll 32
    for (size_t at = 0; at < sizeof(GameEvent); at += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(&e) + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(&from) + at)));
#else
    e = from;
#endif
}

// The fields and flags of an event from its attributes, item(i) giving
// attribute i of kEvent or null.
template <class Item>
[[gnu::always_inline]] inline void ReadEventFields(GameEvent& e, Item&& item)
{
    if (const Attrs::Item* v = item(0))
        ConvertText(e.text, sizeof e.text, v->value, v->valueLength, "events", "text");
    if (const Attrs::Item* v = item(1))
        CopyText(e.name, sizeof e.name, v->value, v->valueLength, "events", "name");
    if (const Attrs::Item* v = item(2))
        CopyText(e.marker, sizeof e.marker, v->value, v->valueLength, "events", "marker");
    if (const Attrs::Item* v = item(3))
        e.probability = ToFloat(*v);
    if (const Attrs::Item* v = item(4))
        e.time = ToInt(*v);
    auto flag = [&](int i, uint8_t& field) {
        if (const Attrs::Item* v = item(i))
            field = ToInt(*v) == 1 ? 1 : 0;
    };
    flag(5, e.walkable);
    flag(6, e.disponsable);
    flag(7, e.availible);
}

void ReadGameEvent(CZXmlNode* node)
{
    GameEvent* e = NextRecord(g_GameRules.events, g_GameRules.event_count, "events");
    if (!e)
        return;
    ConstructEvent(*e);
    Attrs::Item items[kEventAttributes];
    if (ReadEventTagFast(node, AfterName(node, "events"), items)) {
        ReadEventFields(*e, [&](int i) { return &items[i]; });
    } else {
        const Attrs::Item* got[kEventAttributes];
        ReadEventTagInFull(node, items, got);
        ReadEventFields(*e, [&](int i) { return got[i]; });
    }
    e->territory_count = ReadTerritories(node, *e);
}

} // namespace params_detail
