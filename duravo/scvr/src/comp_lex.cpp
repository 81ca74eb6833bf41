/*
 * Reads tokens from a unit's lines, each a NUL-ended run of text, and keeps the position as a line
 * and a column just past the last character read. scpGetChar and scpUngetChar step over line ends,
 * scpReadLexeme cuts raw words and operators, and ReadToken completes string and character
 * constants and "...". scGet_Next_Token adds two caches keyed by where reading began: in phase 1
 * it records every token of the recorded unit, and in phase 2 it replays them once
 * scpIndexTokenRecord has indexed them by line, tries a 512-slot memo, and only then reads the
 * text. scpTextChanged drops the records that changed text makes stale.
 */
#include "duravo/scvr/src/comp_lex.h"

#include <cstring>
#include <string>
#include <vector>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/scapi.h"

// The unit that errors report against when none is named; scCompile_ResetGlobals sets it back to
// null.
scUnit* g_scUnit = nullptr;
// When either flag is nonzero, control characters are skipped, over-long words and constants are
// cut instead of rejected, and scGet_Next_Token reads straight from the text, bypassing the record
// and the memo.
int g_scInComment = 0;
int g_scLexLenient = 0;

namespace {

// The operators that join two or three punctuation characters into one token:
// "<<=", ">>=", and the pairs below.
bool IsOperator3(int a, int b, int c)
{
    // Only "<<=" and ">>=" pass: the third character must be '=' and the first two equal and angle
    // brackets.
    return c == '=' && b == a && (a == '<' || a == '>');
}

constexpr int Pair(char a, char b)
{
    // Packs two bytes into one int so that a switch can match a pair, e.g. Pair('-', '>') is
    // 0x2D3E.
    return (static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b);
}

bool IsOperator2(int a, int b)
{
    switch ((a << 8) | b) {
    case Pair('.', '.'): case Pair('\\', '\\'): case Pair('#', '#'): case Pair('\\', '\''): case Pair('\\', '"'):
    case Pair('-', '>'): case Pair('|', '|'): case Pair('&', '&'): case Pair('/', '/'): case Pair('/', '*'):
    case Pair('*', '/'): case Pair('+', '='): case Pair('-', '='): case Pair('/', '='): case Pair('*', '='):
    case Pair('%', '='): case Pair('>', '>'): case Pair('<', '<'): case Pair('=', '='): case Pair('!', '='):
    case Pair('<', '='): case Pair('>', '='): case Pair('+', '+'): case Pair('-', '-'): case Pair('[', ']'):
    case Pair(':', ':'):
        return true;
    default:
        return false;
    }
}

// The classes of the 256 byte values, for the lexer's loops.
enum : uint8_t { kClassSpace = 1, kClassPunct = 2, kClassWord = 4, kClassControl = 8 };
struct ClassTable {
    uint8_t of[256];
    // Built at compile time. Byte 0 counts as space because it ends every line. Bytes 26 and 128
    // to 255 get no class, so SkipToToken treats them as the start of a token.
    constexpr ClassTable() : of()
    {
        for (int c = 0; c < 256; ++c) {
            // The ASCII punctuation ranges, with 95 ('_') left out so that it counts as a word
            // character.
            const bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
                               (c >= 123 && c <= 126);
            uint8_t k = 0;
            if (c == 9 || c == 32 || c == 13 || c == 10 || c == 0)
                k |= kClassSpace;
            if (punct)
                k |= kClassPunct;
            if (c >= 33 && c <= 126 && !punct)
                k |= kClassWord;
            if ((c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 25) || (c >= 27 && c <= 31) || c == 127)
                k |= kClassControl;
            of[c] = k;
        }
    }
};
constexpr ClassTable kClass;

// Masking with 0xFF keeps the index inside the table whatever int is passed.
inline bool IsPunctByte(int c) { return kClass.of[c & 0xFF] & kClassPunct; }

// What scpSkipSpace and the first scpGetChar of scpReadLexeme do together,
// with the position in locals: skips white space and leaves the unit past
// the next token's first character, which it returns (0 at the end of the
// text).
// The unit's line, column, line breaks and blanks are those the two calls
// leave (a token at a line's start is not stepped back over the line end and
// read again).
int SkipToToken(scUnit* unit)
{
    // Counts restart for this token. blanks counts every character consumed, including the token's
    // first, which is why blanks - 1 is stored on return.
    int32_t line = unit->line < 0 ? 0 : unit->line;
    int32_t col = unit->col;
    int32_t breaks = unit->lineBreaks == -1 ? 1 : 0;
    int32_t blanks = 0;
    char* const* const lines = unit->lines;
    const int32_t last = unit->last;
    for (;;) {
        // When the character before col is the NUL ending the line, reading moves to the next
        // line's first column, exactly as scpGetChar does.
        if (line <= last && col > 0 && lines[line][col - 1] == 0) {
            ++line;
            col = 0;
            ++breaks;
        }
        // Past the last line, the position is stored and 0 means the end of the text.
        if (line > last) {
            unit->line = line;
            unit->col = col;
            unit->lineBreaks = breaks;
            unit->blanksBefore = blanks;
            return 0;
        }
        const int c = static_cast<unsigned char>(lines[line][col]);
        ++col;
        ++blanks;
        const uint8_t k = kClass.of[c];
        if (k & kClassSpace)
            continue;
        // Outside comment and lenient mode, the position is stored and stepped back onto the
        // character so that the syntax error (code 1) points at it.
        if (k & kClassControl) {
            if (g_scLexLenient || g_scInComment)
                continue;
            unit->line = line;
            unit->col = col;
            unit->lineBreaks = breaks;
            unit->blanksBefore = blanks;
            scpUngetChar(unit);
            scCompile_Error(unit, __FILE__, __LINE__, 1, "Invalid character (code %d)", c);
        }
        unit->line = line;
        unit->col = col;
        unit->lineBreaks = breaks;
        unit->blanksBefore = blanks - 1;
        return c;
    }
}

// A short, printable form of a long text for messages.
std::string Shorten(const char* text, size_t length)
{
    // Keeps at most scMAX_WORD characters and adds "..." when the text was cut.
    std::string s(text, length > size_t(scMAX_WORD) ? size_t(scMAX_WORD) : length);
    if (length > size_t(scMAX_WORD))
        s += "...";
    return s;
}

// Column just past the NUL that ends the text run holding `col`.
int32_t EndOfRun(const scUnit* unit)
{
    const char* text = unit->lines[unit->line];
    // For example, with col 3 and "cd" left before the NUL, the result is 3 + 2 + 1 = 6, so the
    // next scpGetChar moves to the next line.
    return unit->col + static_cast<int32_t>(std::strlen(text + unit->col)) + 1;
}

} // namespace

bool scpIsPunct(int c)
{
    return IsPunctByte(c);
}

bool scpIsSpace(int c)
{
    // The same bytes that kClassSpace marks, 0 among them.
    return c == 9 || c == 32 || c == 13 || c == 10 || c == 0;
}

int scpGetChar(scUnit* unit)
{
    if (unit->line < 0)
        unit->line = 0;
    // The NUL ending a line is itself returned once, as 0; the call after it moves to the next
    // line. This is why callers treat 0 as a line end.
    if (unit->line <= unit->last && unit->col > 0 && unit->lines[unit->line][unit->col - 1] == 0) {
        ++unit->line;
        unit->col = 0;
        ++unit->lineBreaks;
    }
    if (unit->line > unit->last)
        return scEOF_CHAR;
    // Returned as an unsigned byte, so values are 0 to 255.
    const unsigned char c = static_cast<unsigned char>(unit->lines[unit->line][unit->col]);
    ++unit->col;
    return c;
}

void scpUngetChar(scUnit* unit)
{
    // At a line's first character (col 1 or less), the position goes back just past the previous
    // line's NUL, so the next scpGetChar steps forward again and rereads the character; lineBreaks
    // is undone to match.
    if (unit->col <= 1 && unit->line > 0) {
        --unit->line;
        --unit->lineBreaks;
        unit->col = static_cast<int32_t>(std::strlen(unit->lines[unit->line])) + 1;
    } else if (unit->col <= 0) {
        scCompile_Error(unit, __FILE__, __LINE__, 1, "Internal parser error!");
    } else {
        --unit->col;
    }
}

bool scpAtLineEnd(const scUnit* unit)
{
    // Outside the unit's lines, the position counts as a line end; otherwise it is one when the
    // last character read was the line's NUL.
    if (unit->line > unit->last || unit->line < 0)
        return true;
    return unit->col > 0 && unit->lines[unit->line][unit->col - 1] == 0;
}

int scpSkipSpace(scUnit* unit)
{
    // Returns 0 at the end of the text, or 1 with the unit stepped back so that the token's first
    // character is read next.
    if (SkipToToken(unit) == 0)
        return 0;
    scpUngetChar(unit);
    return 1;
}

int scpReadLexeme(scUnit* unit)
{
    // Cleared first, so a return of 0 leaves an empty lexeme.
    unit->lexeme[0] = 0;
    const int c = SkipToToken(unit);
    if (c == 0 || c == scEOF_CHAR)
        return 0;
    // The column of the token's first character, since col has already moved past it.
    unit->tokenStart = unit->col - 1;
    // These characters and every byte above 127 are lexemes of one character; ReadToken completes
    // quotes into whole constants.
    if (c == ';' || c == '"' || c == '\'' || c == '(' || c == ')' || c >= 128) {
        unit->lexeme[0] = static_cast<char>(c);
        unit->lexeme[1] = 0;
        return 1;
    }
    if (!scpIsPunct(c)) {
        // A word: its characters never end a line, so it is read from the
        // line's text directly (the first character is `c`, just read).
        const bool number = c >= '0' && c <= '9';
        const char* const text = unit->lines[unit->line];
        int32_t col = unit->col;
        char* const lexeme = unit->lexeme;
        lexeme[0] = static_cast<char>(c);
        int n = 1;
        for (;;) {
            const int d = static_cast<unsigned char>(text[col]);
            ++col;
            // Anything outside the word class ends the word, the line's NUL included.
            if (!((kClass.of[d] & kClassWord) || (d == '.' && number)))
                break;
            // In comment or lenient mode the extra characters are dropped but still consumed;
            // otherwise the error is raised with col just past the offending character.
            if (n >= scMAX_WORD) {
                if (g_scLexLenient || g_scInComment)
                    continue; // cut, but keep reading the word
                lexeme[n] = 0;
                unit->col = col;
                scCompile_Error(unit, __FILE__, __LINE__, 1, "Too long lexema %s", lexeme);
            }
            lexeme[n++] = static_cast<char>(d);
        }
        lexeme[n] = 0;
        // The loop consumed the character that ended the word, so col goes back one to leave it
        // for the next read.
        unit->col = col - 1; // the character after the word is read again
        return n;
    }
    // Punctuation: the characters after `c` lie on its line (`c` is no line
    // end), so they are looked at in the line's text.
    const char* const text = unit->lines[unit->line] + unit->col;
    // c2 may be the line's NUL, which is not punctuation, so c then stands alone.
    const int c2 = static_cast<unsigned char>(text[0]);
    if (!IsPunctByte(c2)) {
        unit->lexeme[0] = static_cast<char>(c);
        unit->lexeme[1] = 0;
        return 1;
    }
    const int c3 = static_cast<unsigned char>(text[1]);
    // The longest match wins: three characters, then two, then one. col grows by the characters
    // taken beyond c, e.g. 2 for "<<=" and 1 for "->".
    if (IsPunctByte(c3) && IsOperator3(c, c2, c3)) {
        unit->lexeme[0] = static_cast<char>(c);
        unit->lexeme[1] = static_cast<char>(c2);
        unit->lexeme[2] = static_cast<char>(c3);
        unit->lexeme[3] = 0;
        unit->col += 2;
        return 3;
    }
    if (IsOperator2(c, c2)) {
        unit->lexeme[0] = static_cast<char>(c);
        unit->lexeme[1] = static_cast<char>(c2);
        unit->lexeme[2] = 0;
        unit->col += 1;
        return 2;
    }
    unit->lexeme[0] = static_cast<char>(c);
    unit->lexeme[1] = 0;
    return 1;
}

namespace {

// Tokens the compiler read, by where they were read from: the compiler puts
// tokens back and reads them again (a look ahead, a second pass over a
// switch), and the text does not change while it runs. Only words and short
// constants are kept; a new unit or line forgets them all.
struct TokenMemo {
    // Matched against g_tokenGeneration; scpForgetTokens bumps that, so every entry stops matching
    // without the 512 slots being cleared.
    uint64_t generation = 0;
    const scUnit* unit = nullptr;
    // Compared as a pointer, so a line whose text buffer was replaced misses the memo even at the
    // same line and column.
    const char* text = nullptr; // the line read from
    int32_t line = 0, col = 0;
    bool atLineStart = false;   // lineBreaks was -1
    // The position and counters that reading left behind, restored on a hit just as reading would
    // set them.
    int32_t outLine = 0, outCol = 0, outLineBreaks = 0, blanksBefore = 0, tokenStart = 0;
    uint32_t length = 0;
    // Large enough for any word, but longer string constants are not stored.
    char lexeme[scMAX_WORD + 1] = {}; // with its NUL
};
// One entry per slot: a token whose position maps to an occupied slot overwrites it.
constexpr uint32_t kTokenMemos = 512;
TokenMemo g_tokenMemo[kTokenMemos];
uint64_t g_tokenGeneration = 1;

uint32_t MemoSlot(int32_t line, int32_t col)
{
    return (uint32_t(line) * 131u + uint32_t(col)) % kTokenMemos;
}

// The next token with string and character constants read whole; its length
// (0 at the end of the text).
int ReadToken(scUnit* unit);

// The token record (see comp_lex.h): in reading order, which is also the
// order of the positions where reading ended and of those where it began.
// A lexeme of 16 bytes or more is in g_recordText.
using TokenRecord = scpRecordedToken;
// The records of g_recordUnit only; g_recordUnit is null when recording is switched off.
std::vector<TokenRecord> g_records;
std::string g_recordText;
scUnit* g_recordUnit = nullptr;
// For the compiler: the first record read from each line (one more entry
// past the last line), and the record after the last one taken.
std::vector<uint32_t> g_recordLines;

bool Before(int32_t lineA, int32_t colA, int32_t lineB, int32_t colB)
{
    return lineA < lineB || (lineA == lineB && colA < colB);
}

uint32_t LengthOf(const TokenRecord& r)
{
    // The scpAT_LINE_START bit shares the length field and is masked off here.
    return r.length & ~scpAT_LINE_START;
}

bool AtLineStart(const TokenRecord& r)
{
    return (r.length & scpAT_LINE_START) != 0;
}

// Where a long lexeme lies in g_recordText.
uint32_t OffsetOf(const TokenRecord& r)
{
    // memcpy reads the offset from the text bytes without any alignment requirement.
    uint32_t offset;
    std::memcpy(&offset, r.text, sizeof offset);
    return offset;
}

void Record(scUnit* unit, int32_t line, int32_t col, bool atLineStart, size_t length)
{
    const char* lexeme = unit->lexeme;
    // Phase 1 keeps escapes raw while phase 2 decodes them (see ReadToken), so a recorded constant
    // holding a backslash would replay in the wrong form; such constants are read again instead.
    if ((lexeme[0] == '"' || lexeme[0] == '\'') && std::memchr(lexeme, '\\', length))
        return;
    TokenRecord& r = g_records.emplace_back();
    r.inLine = line;
    r.inCol = col;
    r.outLine = unit->line;
    r.outCol = unit->col;
    r.outLineBreaks = unit->lineBreaks;
    r.blanksBefore = unit->blanksBefore;
    r.tokenStart = unit->tokenStart;
    r.length = uint32_t(length) | (atLineStart ? scpAT_LINE_START : 0);
    // A short lexeme is copied with the whole field, bytes after its NUL included. A longer one is
    // appended to g_recordText with its NUL, and the field holds its 4-byte offset.
    if (length < sizeof r.text) {
        std::memcpy(r.text, lexeme, sizeof r.text);
    } else {
        const uint32_t offset = uint32_t(g_recordText.size());
        std::memcpy(r.text, &offset, sizeof offset);
        g_recordText.append(lexeme, length + 1);
    }
}

// The recorded token read from (line, col), or null.
const TokenRecord* Recorded(int32_t line, int32_t col, bool atLineStart)
{
    // Mostly the one after the last taken, or that one again.
    const size_t n = g_records.size();
    // First the record just after the last one taken. Then the last one again, for a token read
    // twice, which leaves the cursor where it is. Only then the records of that line.
    const size_t c = g_scpRecordReader.cursor;
    if (c < n) {
        const TokenRecord& r = g_records[c];
        if (r.inLine == line && r.inCol == col && AtLineStart(r) == atLineStart) {
            g_scpRecordReader.cursor = c + 1;
            return &r;
        }
    }
    if (c > 0) {
        const TokenRecord& r = g_records[c - 1];
        if (r.inLine == line && r.inCol == col && AtLineStart(r) == atLineStart)
            return &r;
    }
    // Before scpIndexTokenRecord has run, or for a line past the index, nothing is found and the
    // token is read from the text.
    if (size_t(line) + 1 >= g_recordLines.size())
        return nullptr;
    for (size_t i = g_recordLines[size_t(line)], end = g_recordLines[size_t(line) + 1]; i < end; ++i) {
        const TokenRecord& r = g_records[i];
        if (r.inCol == col && AtLineStart(r) == atLineStart) {
            g_scpRecordReader.cursor = i + 1;
            return &r;
        }
        // Records of one line come in column order, so the scan stops at the first one past col.
        if (r.inCol > col)
            break;
    }
    return nullptr;
}

} // namespace

scpRecordReader g_scpRecordReader;

// Bumping the generation makes every memo entry stale at once.
void scpForgetTokens() { ++g_tokenGeneration; }

bool g_useTokenRecord = true;

// With recording switched off, scpStartTokenRecord records no unit, so phase 1 and phase 2 fall
// back to reading and the memo.
void scpUseTokenRecord(bool on) { g_useTokenRecord = on; }

void scpStartTokenRecord(scUnit* unit)
{
    g_records.clear();
    g_recordText.clear();
    // Only this unit's tokens are recorded; a token from any other unit passes by the record.
    g_recordUnit = g_useTokenRecord ? unit : nullptr;
    g_scpRecordReader = scpRecordReader{};
}

void scpTextChanged(scUnit* unit, int32_t line, int32_t col)
{
    if (unit != g_recordUnit)
        return;
    // Records are in reading order, so their end positions ascend: every record from the back that
    // ended at or after the change is dropped. Long texts were appended in the same order, so
    // cutting g_recordText back to the dropped record's offset removes exactly its text.
    while (!g_records.empty() && !Before(g_records.back().outLine, g_records.back().outCol, line, col)) {
        if (LengthOf(g_records.back()) >= sizeof g_records.back().text)
            g_recordText.resize(OffsetOf(g_records.back()));
        g_records.pop_back();
    }
    // The reader's view is refreshed only once the record has been indexed, which is when its unit
    // is set.
    if (g_scpRecordReader.unit) {
        g_scpRecordReader.tokens = g_records.data();
        g_scpRecordReader.count = g_records.size();
    }
}

void scpIndexTokenRecord()
{
    g_recordLines.clear();
    g_scpRecordReader = scpRecordReader{};
    if (!g_recordUnit)
        return;
    // One index entry per line, plus a last one for the records past the last line.
    const size_t lines = size_t(g_recordUnit->last + 1);
    g_recordLines.resize(lines + 1);
    size_t i = 0;
    for (size_t line = 0; line <= lines; ++line) {
        while (i < g_records.size() && size_t(g_records[i].inLine) < line)
            ++i;
        g_recordLines[line] = uint32_t(i);
    }
    g_scpRecordReader.tokens = g_records.data();
    g_scpRecordReader.count = g_records.size();
    // Setting the unit last marks the record as ready for phase 2 lookups.
    g_scpRecordReader.unit = g_recordUnit;
}

void scpForgetTokenRecord()
{
    g_recordLines.clear();
    g_records.clear();
    g_recordText.clear();
    g_recordUnit = nullptr;
    // Resets everything to the state before any recording; scCompile_ResetGlobals calls this.
    g_scpRecordReader = scpRecordReader{};
}

int scGet_Next_Token(scUnit* unit)
{
    // Where reading began is saved before anything else, including on a cache hit, so that the
    // caller can go back to that position.
    unit->tokenOrigin.unit = unit;
    unit->tokenOrigin.line = unit->line;
    unit->tokenOrigin.col = unit->col;
    unit->originLineBreaks = unit->lineBreaks;
    // Comments, lenient mode and positions outside the text are read directly and are never
    // cached.
    if (g_scInComment || g_scLexLenient || unit->line < 0 || unit->line > unit->last)
        return ReadToken(unit) != 0;
    const int32_t line = unit->line, col = unit->col;
    // The line-start state is part of the key because SkipToToken counts line breaks differently
    // when lineBreaks is -1.
    const bool atLineStart = unit->lineBreaks == -1;
    if (unit == g_recordUnit) {
        // Phase 1 reads every token of the recorded unit from the text and records it under the
        // position where reading began.
        if (g_scPhase == 1) {
            const int length = ReadToken(unit);
            if (!length)
                return 0;
            Record(unit, line, col, atLineStart, size_t(length));
            return 1;
        }
        // A phase 2 hit restores both the lexeme and the position, line breaks, blanks and token
        // start that reading would have left.
        if (g_scPhase == 2) {
            if (const TokenRecord* r = Recorded(line, col, atLineStart)) {
                const uint32_t length = LengthOf(*r);
                if (length < sizeof r->text)
                    std::memcpy(unit->lexeme, r->text, sizeof r->text);
                else
                    std::memcpy(unit->lexeme, g_recordText.data() + OffsetOf(*r), length + 1);
                unit->line = r->outLine;
                unit->col = r->outCol;
                unit->lineBreaks = r->outLineBreaks;
                unit->blanksBefore = r->blanksBefore;
                unit->tokenStart = r->tokenStart;
                return 1;
            }
        }
    }
    // The memo is used only in phase 2; any other phase reads from the text.
    if (g_scPhase != 2)
        return ReadToken(unit) != 0;
    const char* const text = unit->lines[line];
    TokenMemo& m = g_tokenMemo[MemoSlot(line, col)];
    if (m.generation == g_tokenGeneration && m.unit == unit && m.line == line && m.col == col && m.text == text &&
        m.atLineStart == atLineStart) {
        // A short lexeme is copied as 16 bytes, the same amount that was stored, so bytes past its
        // NUL come along.
        if (m.length < 16)
            std::memcpy(unit->lexeme, m.lexeme, 16);
        else
            std::memcpy(unit->lexeme, m.lexeme, m.length + 1);
        unit->line = m.outLine;
        unit->col = m.outCol;
        unit->lineBreaks = m.outLineBreaks;
        unit->blanksBefore = m.blanksBefore;
        unit->tokenStart = m.tokenStart;
        return 1;
    }
    const int read = ReadToken(unit);
    if (!read)
        return 0;
    const size_t length = size_t(read);
    // Tokens too long for the memo's buffer (long string constants) are read again every time.
    if (length < sizeof m.lexeme) {
        m.generation = g_tokenGeneration;
        m.unit = unit;
        m.text = text;
        m.line = line;
        m.col = col;
        m.atLineStart = atLineStart;
        m.outLine = unit->line;
        m.outCol = unit->col;
        m.outLineBreaks = unit->lineBreaks;
        m.blanksBefore = unit->blanksBefore;
        m.tokenStart = unit->tokenStart;
        m.length = uint32_t(length);
        std::memcpy(m.lexeme, unit->lexeme, length < 16 ? 16 : length + 1);
    }
    return 1;
}

namespace {

int ReadToken(scUnit* unit)
{
    int length = scpReadLexeme(unit);
    if (!length)
        return 0;

    const char first = unit->lexeme[0];
    // A lone quote starts a constant, except in a comment, where quotes are ordinary characters.
    if (!g_scInComment && (first == '"' || first == '\'') && unit->lexeme[1] == 0) {
        const char delimiter = first;
        const int32_t quoteLine = unit->line;
        // Column just past the opening quote, so that the end-of-text error points at where the
        // constant began, not where the text ran out.
        const int32_t quoteCol = unit->tokenStart + 1;
        const bool lenient = g_scLexLenient != 0;
        int n = 1;
        auto store = [&](int ch) {
            // Past scMAX_CONSTANT, lenient mode drops further characters; otherwise the error
            // shows the constant cut to scMAX_WORD characters followed by "...".
            if (n >= scMAX_CONSTANT) {
                if (lenient)
                    return;
                unit->lexeme[n] = 0;
                const std::string shown = Shorten(unit->lexeme, size_t(n));
                scCompile_Error(unit, __FILE__, __LINE__, 1, "Too long lexema %s", shown.c_str());
            }
            unit->lexeme[n++] = static_cast<char>(ch);
        };
        auto endOfText = [&]() {
            unit->line = quoteLine;
            unit->col = quoteCol;
            scCompile_Error(unit, __FILE__, __LINE__, 1, "End of file reached inside string definition");
        };
        for (;;) {
            int c = scpGetChar(unit);
            if (c == scEOF_CHAR)
                endOfText();
            if (c == '\\') {
                int d = scpGetChar(unit);
                if (d == scEOF_CHAR)
                    endOfText();
                // A backslash before a line end becomes "\" and a newline, and the constant goes
                // on from the next line.
                if (d == 0 || d == '\r' || d == '\n')
                    d = '\n';
                // Only phase 2 decodes the six escapes; other escapes, and every escape in other
                // phases, are kept as a backslash and the character.
                if (g_scPhase == 2) {
                    switch (d) {
                    case 'n': store('\n'); break;
                    case 'r': store('\r'); break;
                    case 't': store('\t'); break;
                    case '\\': store('\\'); break;
                    case '"': store('"'); break;
                    case '\'': store('\''); break;
                    default:
                        store('\\');
                        store(d);
                        break;
                    }
                } else {
                    store('\\');
                    store(d);
                }
                continue;
            }
            // The closing quote is kept, so "ab" in quotes gives a lexeme of 4 characters.
            if (c == delimiter) {
                store(c);
                break;
            }
            // A raw line end inside a constant is stored as '\n' and the constant goes on from the
            // next line.
            if (c == 0 || c == '\r' || c == '\n')
                c = '\n';
            store(c);
        }
        unit->lexeme[n] = 0;
        length = n;
    } else if (first == '.' && unit->lexeme[1] == '.' && unit->lexeme[2] == 0) {
        const int c = scpGetChar(unit);
        if (c == '.') {
            unit->lexeme[2] = '.';
            unit->lexeme[3] = 0;
            length = 3;
        } else {
            scpUngetChar(unit);
        }
    }
    return length;
}

} // namespace

void scpSavePosition(scUnit* unit, scPosition* position)
{
    position->unit = unit;
    position->line = unit->line;
    position->col = unit->col;
}

void scpSetPosition(scUnit* unit, int32_t line, int32_t col)
{
    // Only line and column are set; lineBreaks, blanksBefore and tokenStart keep their values.
    unit->line = line;
    unit->col = col;
}

char* scpReadRestOfLine(scUnit* unit, int joinBlanks)
{
    // Always returns a scStrDup copy; the copy is empty when reading is already at a line end.
    if (scpAtLineEnd(unit))
        return scStrDup("");
    std::string buffer;
    bool inBlankRun = false;
    auto store = [&](int ch) {
        // More than scMAX_RESTOFLINE characters is a syntax error (code 1).
        if (buffer.size() >= size_t(scMAX_RESTOFLINE))
            scCompile_Error(unit, __FILE__, __LINE__, 1, "Line too long (more than %d characters)", scMAX_RESTOFLINE);
        buffer += static_cast<char>(ch);
    };
    for (;;) {
        const int c = scpGetChar(unit);
        if (c == '\n' || c == 0 || c == '\r' || c == scEOF_CHAR)
            break;
        if (c == '\\') {
            // A back-slash drops the rest of the physical line.
            const bool blankBefore = unit->col < 2 || scpIsSpace(static_cast<unsigned char>(unit->lines[unit->line][unit->col - 2]));
            // col is set just past the line's NUL, so the next scpGetChar moves to the next
            // physical line.
            unit->col = EndOfRun(unit);
            if (joinBlanks) {
                if (!blankBefore)
                    store(' ');
                inBlankRun = false;
                continue;
            }
            // Without joinBlanks the line ends here with '\n', and reading resumes on the next
            // line.
            store('\n');
            break;
        }
        // A quoted run is copied as it stands, escapes included, up to its closing quote; at a
        // line end the NUL is given back so that the outer loop stops.
        if (c == '"' || c == '\'') {
            inBlankRun = false;
            store(c);
            for (;;) {
                const int d = scpGetChar(unit);
                if (d == 0 || d == scEOF_CHAR) {
                    scpUngetChar(unit);
                    break;
                }
                store(d);
                if (d == c)
                    break;
                if (d == '\\') {
                    const int e = scpGetChar(unit);
                    if (e == 0 || e == scEOF_CHAR) {
                        scpUngetChar(unit);
                        break;
                    }
                    store(e);
                }
            }
            continue;
        }
        // A peek: the character after '/' is read and given back. At "//" both slashes are given
        // back, so the comment stays unread.
        if (c == '/') {
            const int d = scpGetChar(unit);
            scpUngetChar(unit);
            if (d == '/') {
                scpUngetChar(unit);
                break;
            }
        }
        // With joinBlanks, each run of spaces and tabs becomes one space.
        if (joinBlanks && (c == ' ' || c == '\t')) {
            if (!inBlankRun)
                store(' ');
            inBlankRun = true;
            continue;
        }
        inBlankRun = false;
        store(c);
    }
    return scStrDup(buffer.c_str());
}
