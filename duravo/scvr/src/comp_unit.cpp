#include <cstdio>
#include <cstring>
#include <string>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"

namespace {

scFileReader g_fileReader = scDefaultFileReader;

const char kClosingLine[] = " /**/ ";

scUnit* NewUnit(int32_t capacity)
{
    scUnit* unit = scunitNew();
    if (!unit)
        return nullptr;
    unit->lines = static_cast<char**>(scAlloc(sizeof(char*) * static_cast<size_t>(capacity)));
    unit->capacity = capacity;
    return unit;
}

// Where the text ends: its first NUL or byte 26.
size_t TextLength(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (text[i] == 0 || text[i] == scEOF_CHAR)
            return i;
    return size;
}

} // namespace

scUnit* scunitNew()
{
    void* block = scAlloc(sizeof(scUnit));
    if (!block)
        return nullptr;
    scUnit* unit = new (block) scUnit();
    unit->flag = 1;
    scpForgetTokens();
    return unit;
}

namespace {

// Appends a pool copy of the first `length` bytes of a text as the unit's
// next line.
void AppendLine(scUnit* unit, const char* text, size_t length)
{
    if (unit->capacity <= unit->last + 2) {
        // At least 20 more slots; long texts grow by half, so loading stays
        // linear in the number of lines.
        const int32_t grown = unit->capacity + (unit->capacity / 2 > 20 ? unit->capacity / 2 : 20);
        unit->lines = static_cast<char**>(scRealloc(unit->lines, sizeof(char*) * static_cast<size_t>(grown)));
        unit->capacity = grown;
    }
    unit->lines[++unit->last] = scStrNDup(text, length);
    scpForgetTokens();
}

} // namespace

void scunitAppendLine(scUnit* unit, const char* text)
{
    AppendLine(unit, text, std::strlen(text));
}

scUnit* scunitFromText(const char* text)
{
    if (!text)
        return nullptr;
    scUnit* unit = NewUnit(1000);
    if (!unit)
        return nullptr;
    const size_t size = TextLength(text, std::strlen(text));
    size_t start = 0;
    // The next CR at or after `start` (size: none), found again once passed.
    size_t nextCr = 0;
    bool crKnown = false;
    while (start <= size) {
        if (!crKnown || nextCr < start) {
            const void* cr = std::memchr(text + start, '\r', size - start);
            nextCr = cr ? size_t(static_cast<const char*>(cr) - text) : size;
            crKnown = true;
        }
        const void* lf = std::memchr(text + start, '\n', nextCr - start);
        const size_t end = lf ? size_t(static_cast<const char*>(lf) - text) : nextCr;
        // No NUL lies before `size`, so the line is the bytes up to its end.
        AppendLine(unit, text + start, end - start);
        if (end >= size)
            break;
        // CR LF is one line end; LF CR is two.
        size_t after = end + 1;
        if (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
            ++after;
        start = after;
        if (start == size)
            break; // the text ends with a line end: no empty line after it
    }
    scunitAppendLine(unit, kClosingLine);
    return unit;
}

scUnit* scunitFromFile(const char* path)
{
    if (!path || !g_fileReader)
        return nullptr;
    std::string bytes;
    if (!g_fileReader(path, bytes))
        return nullptr;
    scUnit* unit = NewUnit(20);
    if (!unit)
        return nullptr;
    const size_t size = TextLength(bytes.data(), bytes.size());
    // Text mode: lines end at LF; a CR right before the LF belongs to the
    // line end. Trailing CRs are trimmed as for a text.
    size_t start = 0;
    std::string line;
    for (;;) {
        size_t end = start;
        while (end < size && bytes[end] != '\n')
            ++end;
        line.assign(bytes.data() + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        scunitAppendLine(unit, line.c_str());
        if (end >= size)
            break;
        start = end + 1;
    }
    scunitAppendLine(unit, kClosingLine);
    return unit;
}

void scSetFileReader(scFileReader reader)
{
    g_fileReader = reader ? reader : scDefaultFileReader;
}

scFileReader scGetFileReader()
{
    return g_fileReader;
}

void scpTrimLineEnd(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
}

void scpSplice(char* dest, const char* source, const char* insert, int from, int to)
{
    // The rest is copied first into a local so that dest may be source.
    std::string rest;
    if (!(to > 0 && source[to - 1] == 0))
        rest = source + to;
    std::string head(source, static_cast<size_t>(from));
    std::string ins(insert);
    std::memcpy(dest, head.data(), head.size());
    std::memcpy(dest + head.size(), ins.data(), ins.size());
    std::memcpy(dest + head.size() + ins.size(), rest.c_str(), rest.size() + 1);
}

void scpQuoteArgument(char* text)
{
    size_t n = std::strlen(text);
    size_t start = 0;
    while (start < n && text[start] == ' ')
        ++start;
    while (n > start && text[n - 1] == ' ')
        --n;
    std::string out;
    for (size_t i = start; i < n; ++i) {
        if (text[i] == '"')
            out += '\\';
        out += text[i];
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
}
