#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "duravo/scvr/src/scapi.h" // g_scPhase

// Source units and the lexer of the script compiler.
//
// A source unit holds the script text as an array of lines (without their
// line ends). The same lexer serves both passes over a unit: the preprocessor
// reads tokens and rewrites the lines in place, then the compiler reads the
// rewritten lines from the start. A token is a short text, the lexeme, held
// in the unit; callers compare it with plain string comparison. There are no
// token codes.

struct scUnit;

// A reading position: unit, line index, column.
struct scPosition {
    scUnit* unit = nullptr;
    int32_t line = 0;
    int32_t col = 0;
};

// Longest word token (identifier, number, operator run) in characters.
constexpr int scMAX_WORD = 127;
// Longest string or character constant, delimiters included.
constexpr int scMAX_CONSTANT = 9999;
// Longest text scpReadRestOfLine returns.
constexpr int scMAX_RESTOFLINE = 9999;

struct scUnit {
    char** lines = nullptr;   // pool texts, NUL-terminated, no line ends
    int32_t line = 0;         // index of the line being read
    int32_t col = 0;          // index in that line of the next character
    int32_t last = -1;        // index of the last line (-1: empty)
    int32_t capacity = 0;     // slots of `lines`
    int32_t flag = 0;         // 1 once made
    char name[256] = "";      // name in error messages
    int32_t lineBase = 0;     // added to line + 1 in error messages
    char lexeme[scMAX_CONSTANT + 1] = "";  // current token
    int32_t tokenStart = 0;   // column of the current token's first character
    int32_t blanksBefore = 0; // characters skipped before the current token
    int32_t lineBreaks = -1;  // line ends crossed before it; -1: at a line start
    scPosition tokenOrigin;   // where the current token was read from
    int32_t originLineBreaks = -1;  // lineBreaks before that token (for unget)
    scUnit* reportAs = nullptr;     // a scratch unit reports errors as this unit
};

// The unit being compiled; set while a block comment is skipped. The phase
// g_scPhase (scapi.h) is 1 while the preprocessor runs, 2 while the compiler
// runs, 0 otherwise.
extern scUnit* g_scUnit;
extern int g_scInComment;
// While set, the lexer never reports: control characters count as white
// space and over-long words are cut (used for comments and skipped regions).
extern int g_scLexLenient;

// Character 26 ends the text: the reader returns it when `line` passes `last`.
constexpr int scEOF_CHAR = 26;

// Character classes (bytes as unsigned values).
bool scpIsPunct(int c);     // 33-47, 58-64, 91-94, 96, 123-126
bool scpIsSpace(int c);     // tab, blank, CR, LF, NUL

// ---- units ---------------------------------------------------------------

// A new zeroed unit from the pool: line 0, col 0, flag 1, last -1.
scUnit* scunitNew();
// A unit holding the text's lines (LF, CR, CR LF end a line), then the
// closing line " /**/ ". A NUL or a byte 26 ends the text. NULL for NULL.
scUnit* scunitFromText(const char* text);
// The same for a file, read through the file hook below; NULL when the file
// cannot be read. Lines end at LF (a CR before it is dropped); a NUL or a byte
// 26 ends the text.
scUnit* scunitFromFile(const char* path);
// Appends a pool copy of a text as the unit's next line.
void scunitAppendLine(scUnit* unit, const char* text);

// How source files are read: the hook gets a Windows-style name and fills
// `out` with the file's bytes, returning false when there is no such file.
// The default reads through the engine's file resolution (backslashes as
// folder separators, components matched case-insensitively).
using scFileReader = bool (*)(const char* name, std::string& out);
void scSetFileReader(scFileReader reader);
scFileReader scGetFileReader();
bool scDefaultFileReader(const char* name, std::string& out);

// ---- text helpers ----------------------------------------------------------

// Removes trailing CR and LF characters in place.
void scpTrimLineEnd(char* text);
// dest = first `from` characters of source + insert + rest of source from
// index `to` (left out when `to` lies past the source's end).
void scpSplice(char* dest, const char* source, const char* insert, int from, int to);
// In place: drops leading and trailing blanks and puts a back-slash before
// each double quote.
void scpQuoteArgument(char* text);

// ---- lexer -----------------------------------------------------------------

// Next character, or 26 at the end of the text.
int scpGetChar(scUnit* unit);
// Steps back by one character ("Internal parser error!" before the start).
void scpUngetChar(scUnit* unit);
// Skips white space; 1 when a character follows, 0 at the end of the text.
// Sets blanksBefore and lineBreaks.
int scpSkipSpace(scUnit* unit);
// Reads one lexeme into `lexeme`; its length, 0 at the end of the text.
int scpReadLexeme(scUnit* unit);
// The next token, with string and character constants read whole; 0 at the
// end of the text. Stores the position first, for scUnget_Token.
int scGet_Next_Token(scUnit* unit);
// One token of the record (below): where reading began and ended, and the
// lexeme with its NUL when it is shorter than 16 bytes (a longer one is kept
// apart, and `text` holds its offset there).
struct scpRecordedToken {
    int32_t inLine, inCol;
    int32_t outLine, outCol, outLineBreaks, blanksBefore, tokenStart;
    uint32_t length;   // the lexeme's length; scpAT_LINE_START when read at a line start
    char text[16];
};
constexpr uint32_t scpAT_LINE_START = 0x80000000u;
// The record as the compiler takes it (scpIndexTokenRecord sets it up;
// `unit` is null while there is no record to take from).
struct scpRecordReader {
    const scpRecordedToken* tokens = nullptr;
    size_t count = 0;
    size_t cursor = 0; // the record after the last one taken
    const scUnit* unit = nullptr;
};
extern scpRecordReader g_scpRecordReader;
// What scGet_Next_Token does when the compiler reads the token after the
// last one it took from the record (or that one again) and the token is
// short; false, having done nothing, in every other case.
inline bool scpTakeRecordedToken(scUnit* unit)
{
    scpRecordReader& rr = g_scpRecordReader;
    if (unit != rr.unit || g_scPhase != 2 || g_scInComment || g_scLexLenient)
        return false;
    const int32_t line = unit->line, col = unit->col, lineBreaks = unit->lineBreaks;
    // Short lexemes read at a line start or not, as the position asks.
    const uint32_t wanted = lineBreaks == -1 ? scpAT_LINE_START : 0;
    const size_t c = rr.cursor;
    const scpRecordedToken* r = nullptr;
    if (c < rr.count) {
        const scpRecordedToken& x = rr.tokens[c];
        if (x.inLine == line && x.inCol == col && (x.length ^ wanted) < 16) {
            r = &x;
            rr.cursor = c + 1;
        }
    }
    if (!r && c > 0) {
        const scpRecordedToken& x = rr.tokens[c - 1];
        if (x.inLine == line && x.inCol == col && (x.length ^ wanted) < 16)
            r = &x;
    }
    if (!r)
        return false;
    unit->tokenOrigin.unit = unit;
    unit->tokenOrigin.line = line;
    unit->tokenOrigin.col = col;
    unit->originLineBreaks = lineBreaks;
    std::memcpy(unit->lexeme, r->text, sizeof r->text);
    unit->line = r->outLine;
    unit->col = r->outCol;
    unit->lineBreaks = r->outLineBreaks;
    unit->blanksBefore = r->blanksBefore;
    unit->tokenStart = r->tokenStart;
    return true;
}
// Forgets the tokens scGet_Next_Token keeps while the compiler runs (done for
// every new unit or line and when the compiler starts).
void scpForgetTokens();
// The tokens of one unit read while the preprocessor runs are recorded with
// where they were read from and where reading ended, and the compiler takes
// them from the record instead of reading them again, as long as the text
// they were read from is unchanged. The preprocessor reports every change of
// the unit's lines through scpTextChanged; a change at a column drops the
// recorded tokens whose reading ended at or after it (reading goes forward,
// so they are the last ones recorded). String constants holding escapes read
// differently in the two phases and are never recorded.
void scpStartTokenRecord(scUnit* unit);
// The unit's line `line` changes from column `col` on, or the lines after it
// move.
void scpTextChanged(scUnit* unit, int32_t line, int32_t col);
// Indexes the record by line for the compiler (done when the preprocessor
// has finished).
void scpIndexTokenRecord();
// Whether compilations record tokens (on by default; the tests compare
// compilations with and without the record).
void scpUseTokenRecord(bool on);
// Forgets the record (done when a compilation ends).
void scpForgetTokenRecord();
// Puts the last token back: the next scGet_Next_Token reads it again.
inline void scUnget_Token(scUnit* unit)
{
    unit->line = unit->tokenOrigin.line;
    unit->col = unit->tokenOrigin.col;
    unit->lineBreaks = unit->originLineBreaks;
}
void scpSavePosition(scUnit* unit, scPosition* position);
void scpSetPosition(scUnit* unit, int32_t line, int32_t col);
// The rest of the current line as a pool text ("" shared when the line is
// already at its end). With joinBlanks, white-space runs become one blank and
// a back-slash continues on the next line; "//" ends the text and stays to be
// read.
char* scpReadRestOfLine(scUnit* unit, int joinBlanks);
// True when reading stands at the end of the current line (the character
// before `col` is the line's NUL) or past the text.
bool scpAtLineEnd(const scUnit* unit);


