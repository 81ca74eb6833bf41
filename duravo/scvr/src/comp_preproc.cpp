#include "duravo/scvr/src/comp_preproc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cp1251.h"
#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"

namespace {

char g_title[scpMAX_TITLE + 1] = "Untitled";
char g_author[scpMAX_TITLE + 1] = "Anonymous";

// A macro of the table: the body of a macro with parameters is the parameter
// list as written, ":", then the replacement.
struct Macro {
    Macro* next;
    char* name;
    int32_t paramsLength;
    int32_t hasParams;
    char* body;
};

struct Level {
    bool parentSkip;
    bool taken;
    bool skip;
};

// Text of a macro replacement still being read on the current line: its
// macro and the column where it ends.
struct Region {
    const Macro* macro;
    int32_t end;
};

// Restores the lexer's global modes however the run ends.
struct LexerModes {
    int phase = g_scPhase;
    ~LexerModes()
    {
        g_scPhase = phase;
        g_scInComment = 0;
        g_scLexLenient = 0;
    }
};

bool IsTagLine(const char* text)
{
    return text[0] == '#' && text[1] == '!' && text[2] == ' ';
}

// Include names compare as Windows names: either slash, any letter case.
std::string NameKey(const std::string& name)
{
    std::string key = Lower1251(name);
    for (char& c : key)
        if (c == '/')
            c = '\\';
    return key;
}

class Preprocessor {
public:
    explicit Preprocessor(scUnit* unit) : u(unit) {}

    void Run();

    // ---- token reading -------------------------------------------------
    bool Skipping() const { return !levels.empty() && levels.back().skip; }

    // The next token; constants are read whole unless `plain`.
    int Next(bool plain = false)
    {
        g_scLexLenient = Skipping() ? 1 : 0;
        const int saved = g_scInComment;
        if (plain)
            g_scInComment = 1;
        const int r = scGet_Next_Token(u);
        g_scInComment = saved;
        return r;
    }

    [[noreturn]] void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void NextRequired()
    {
        if (!Next())
            Error("Parse error");
    }

    void GoToNextLine()
    {
        u->line += 1;
        u->col = 0;
        u->lineBreaks = -1;
    }

    // ---- lines -----------------------------------------------------------
    // Every change of a line goes through these (or calls Changed), so the
    // tokens recorded for the compiler that were read from the old text are
    // dropped.
    void Changed(int32_t index, int32_t col) { scpTextChanged(u, index, col); }

    void SetLine(int32_t index, char* text, int32_t fromCol = 0)
    {
        Changed(index, fromCol);
        char* old = u->lines[index];
        u->lines[index] = text;
        if (scmemOwns(old))
            scFree(old);
    }

    // Line `index` becomes: its first `from` bytes, `insert`, and its rest
    // from column `to`. The bytes before `from` are kept as they are, a cut
    // (NUL) among them included, so reading positions stay valid.
    void Rebuild(int32_t index, int32_t from, int32_t to, const char* insert)
    {
        const char* source = u->lines[index];
        const char* rest = (to > 0 && source[to - 1] == 0) ? "" : source + to;
        const size_t insertLength = std::strlen(insert);
        const size_t restLength = std::strlen(rest);
        const size_t total = size_t(from) + insertLength + restLength;
        if (total > size_t(scpMAX_LINE))
            Error("Line too long (more than %d characters)", scpMAX_LINE);
        char* line = static_cast<char*>(scAlloc(total + 1));
        std::memcpy(line, source, size_t(from));
        std::memcpy(line + from, insert, insertLength);
        std::memcpy(line + from + insertLength, rest, restLength + 1);
        SetLine(index, line, from);

        if (index == regionLine) {
            const int32_t delta = int32_t(insertLength) - (to - from);
            for (Region& r : regions) {
                if (r.end >= to)
                    r.end += delta;
                else if (r.end > from)
                    r.end = from + int32_t(insertLength);
            }
        }
    }

    void EmptyLine(int32_t index)
    {
        Changed(index, 0);
        u->lines[index][0] = 0;
    }

    // ---- macros ------------------------------------------------------------
    // Names of macros leave a count in a small table by their length and
    // first and last characters: most words are found to be no macro there.
    static size_t MacroKey(const char* name, size_t length)
    {
        return (length * 31 + static_cast<unsigned char>(name[0]) * 7 +
                static_cast<unsigned char>(name[length ? length - 1 : 0])) % kNameKeys;
    }

    Macro* Find(const char* name) const
    {
        const size_t length = std::strlen(name);
        if (names[MacroKey(name, length)] == 0)
            return nullptr;
        const auto it = index.find(std::string_view(name, length));
        return it == index.end() ? nullptr : it->second;
    }

    void Add(const char* name, int32_t paramsLength, int32_t hasParams, const char* body)
    {
        Macro* m = static_cast<Macro*>(scAlloc(sizeof(Macro)));
        m->name = scStrDup(name);
        m->paramsLength = paramsLength;
        m->hasParams = hasParams;
        m->body = scStrDup(body);
        m->next = macros;
        macros = m;
        index[m->name] = m;
        ++names[MacroKey(m->name, std::strlen(m->name))];
    }

    void Remove(const char* name)
    {
        for (Macro** link = &macros; *link; link = &(*link)->next) {
            if (std::strcmp((*link)->name, name) == 0) {
                Macro* m = *link;
                *link = m->next;
                index.erase(std::string(m->name));
                --names[MacroKey(m->name, std::strlen(m->name))];
                scFree(m->name);
                scFree(m->body);
                scFree(m);
                return;
            }
        }
    }

    void DestroyMacros()
    {
        index.clear();
        std::fill(std::begin(names), std::end(names), 0u);
        while (macros) {
            Macro* m = macros;
            macros = m->next;
            scFree(m->name);
            scFree(m->body);
            scFree(m);
        }
    }

    int Nesting() const { return int(includes.size()) + int(regions.size()); }

    void DropFinishedRegions()
    {
        if (u->line != regionLine) {
            regions.clear();
            regionLine = u->line;
            return;
        }
        const int32_t at = u->tokenStart;
        std::erase_if(regions, [at](const Region& r) { return r.end <= at; });
    }

    // A one-line unit over a text, read with the lexer and reporting its
    // errors as the unit being preprocessed; kept for the whole run.
    scUnit* Scratch(scUnit*& slot, const std::string& text)
    {
        if (!slot) {
            slot = scunitNew();
            slot->reportAs = u;
        }
        if (slot->last >= 0)
            scFree(slot->lines[0]);
        slot->last = -1;
        scunitAppendLine(slot, text.c_str());
        slot->line = 0;
        slot->col = 0;
        slot->lineBreaks = -1;
        return slot;
    }

    void Replace(const Macro* m);
    std::string ExpandCall(const Macro* m);

    // ---- directives ----------------------------------------------------------
    void Directive();
    void Define();
    void Include();
    void TakeTag(int32_t hashCol);
    void Comment();
    bool Defined(const char* name) const { return Find(name) != nullptr; }

    void OpenLevel(bool condition)
    {
        Level l;
        l.parentSkip = Skipping();
        l.skip = l.parentSkip || !condition;
        l.taken = !l.parentSkip && condition;
        levels.push_back(l);
    }

    void SetTitle(char* target, const char* text)
    {
        std::string value(text);
        if (!value.empty() && value[0] == '"') {
            value.erase(0, 1);
            if (!value.empty() && value.back() == '"')
                value.pop_back();
        }
        if (value.size() > size_t(scpMAX_TITLE))
            Error("Too long title %s", value.substr(0, scpMAX_TITLE).c_str());
        std::memcpy(target, value.c_str(), value.size() + 1);
    }

    // Messages name the text being read and count its own lines.
    void SetCurrentName(const std::string& name)
    {
        std::snprintf(u->name, sizeof(u->name), "%s", name.c_str());
        u->lineBase = -lineStart;
    }

    // Leaves the innermost included text: messages go back to the text that
    // included it, counting from the line after its include line.
    void PopInclude()
    {
        const OpenInclude e = includes.back();
        includes.pop_back();
        lineStart = e.returnLine - e.returnNumber + 1;
        SetCurrentName(includes.empty() ? mainName : includes.back().name);
    }

    scUnit* u;
    Macro* macros = nullptr;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Macro*, NameHash, std::equal_to<>> index; // macros by name
    static constexpr size_t kNameKeys = 1021;
    uint32_t names[kNameKeys] = {};                // macros by MacroKey
    scUnit* listUnit = nullptr;                    // scratch units of macro calls
    scUnit* bodyUnit = nullptr;
    std::vector<Level> levels;
    std::vector<Region> regions;
    int32_t regionLine = -1;
    // The included texts being read, innermost last. Only includes made here
    // open and close them; tags written in the text never do.
    struct OpenInclude {
        std::string name;     // as in the tags, with its quotes
        int32_t openLine;     // index of its opening tag
        int32_t returnLine;   // index of its return tag
        int32_t returnNumber; // the include line's number in the including text
    };
    std::vector<OpenInclude> includes;
    int32_t lineStart = 0; // index where the current text's line 1 stands
    std::string mainName = "script";
};

void Preprocessor::Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    scCompile_Error(u, __FILE__, __LINE__, 1, "%s", text);
}

void Preprocessor::Run()
{
    for (;;) {
        const bool skipping = Skipping();
        if (!Next(skipping))
            break;
        // An included text whose return tag was read as part of something
        // else (a string constant running over it) has ended all the same.
        while (!includes.empty() && u->line > includes.back().returnLine)
            PopInclude();
        const char* token = u->lexeme;
        if (skipping) {
            // Lines crossed on the way (blank ones, or ones holding only
            // characters a skipped region ignores) are emptied as well.
            const int32_t first = u->tokenOrigin.col == 0 ? u->tokenOrigin.line : u->tokenOrigin.line + 1;
            for (int32_t i = first; i < u->line; ++i)
                EmptyLine(i);
        }
        if (std::strcmp(token, "#") == 0) {
            Directive();
            continue;
        }
        if (skipping) {
            EmptyLine(u->line);
            GoToNextLine();
            continue;
        }
        if (std::strcmp(token, "//") == 0) {
            Changed(u->line, u->tokenStart);
            u->lines[u->line][u->tokenStart] = 0;
            GoToNextLine();
            continue;
        }
        if (std::strcmp(token, "/*") == 0) {
            Comment();
            continue;
        }
        if (!scpIsPunct(static_cast<unsigned char>(token[0]))) {
            DropFinishedRegions();
            if (const Macro* m = Find(token))
                Replace(m);
        }
    }
    if (!levels.empty())
        Error("#endif missing after #if");
}

void Preprocessor::Directive()
{
    if (u->lineBreaks == 0)
        Error("Parse error at %s", "# directive");
    const int32_t hashCol = u->tokenStart;
    const int32_t hashLine = u->line;
    if (!Next(true))
        Error("Parse error");
    if (u->line != hashLine || u->tokenStart < 1)
        Error("Parse error at %s", "# directive");
    // The directive never reaches the compiler: the line ends before its name.
    Changed(u->line, u->tokenStart - 1);
    u->lines[u->line][u->tokenStart - 1] = 0;

    const std::string name = u->lexeme;
    const bool skipping = Skipping();

    if (name == "define") {
        if (skipping) {
            NextRequired();
            return;
        }
        Define();
    } else if (name == "undef") {
        if (skipping)
            return;
        NextRequired();
        if (!Find(u->lexeme))
            Error("Undefining not defined macro");
        Remove(u->lexeme);
    } else if (name == "ifdef" || name == "ifndef") {
        NextRequired();
        const bool defined = Defined(u->lexeme);
        OpenLevel(name == "ifdef" ? defined : !defined);
    } else if (name == "if") {
        NextRequired();
        bool negate = false;
        if (std::strcmp(u->lexeme, "!") == 0) {
            negate = true;
            NextRequired();
        }
        if (std::strcmp(u->lexeme, "defined") != 0)
            Error("Unknown #%s directive", u->lexeme);
        NextRequired();
        const bool defined = Defined(u->lexeme);
        OpenLevel(negate ? !defined : defined);
    } else if (name == "elif") {
        if (levels.empty())
            Error("#elif without #if");
        NextRequired();
        Level& l = levels.back();
        if (l.parentSkip || l.taken) {
            l.skip = true;
        } else {
            const bool defined = Defined(u->lexeme);
            l.skip = !defined;
            l.taken = defined;
        }
    } else if (name == "else") {
        if (levels.empty())
            Error("#else without #if");
        Level& l = levels.back();
        l.skip = l.parentSkip || l.taken;
        l.taken = true;
    } else if (name == "endif") {
        if (levels.empty())
            Error("#endif without #if");
        levels.pop_back();
    } else if (name == "include") {
        if (!skipping)
            Include();
    } else if (name == "title") {
        NextRequired();
        SetTitle(g_title, u->lexeme);
        mainName = g_title;
        std::snprintf(u->name, sizeof(u->name), "%s", g_title);
    } else if (name == "author") {
        NextRequired();
        SetTitle(g_author, u->lexeme);
    } else if (name == "!") {
        Changed(hashLine, hashCol);
        u->lines[hashLine][hashCol] = '#';
        TakeTag(hashCol);
    } else if (!skipping) {
        Error("Undefined or invalid # directive");
    }
}

void Preprocessor::Define()
{
    if (!Next())
        Error("Parse error");
    const std::string name = u->lexeme;
    if (u->lineBreaks != 0 || scpIsPunct(static_cast<unsigned char>(name[0])))
        Error("Parse error at %s", " macro definition");
    if (Find(name.c_str()))
        Error("Macro `%s' redefined", name.c_str());

    const int32_t defineLine = u->line;
    const char* text = u->lines[defineLine];
    const bool hasParams = text[u->col] == '(';
    int32_t col = u->col;
    if (!hasParams)
        while (text[col] == ' ' || text[col] == '\t' || text[col] == '\r')
            ++col;
    if (!hasParams && text[col] == 0) {
        Add(name.c_str(), 0, 0, " ");
        return;
    }
    u->col = col;
    char* rest = scpReadRestOfLine(u, 1);
    const int32_t endLine = u->line < u->last ? u->line : u->last;
    for (int32_t i = defineLine + 1; i <= endLine; ++i) {
        if (IsTagLine(u->lines[i]))
            Error("Parse error at %s", " macro definition");
        EmptyLine(i);
    }
    if (!hasParams) {
        Add(name.c_str(), 0, 0, rest);
        scFree(rest);
        return;
    }
    const char* close = std::strchr(rest, ')');
    if (!close)
        Error("Parse error at %s", " macro definition");
    const int32_t paramsLength = int32_t(close - rest) + 1;
    const char* replacement = close + 1;
    if (*replacement == ' ')
        ++replacement;
    std::string body(rest, size_t(paramsLength));
    body += ':';
    body += replacement;
    Add(name.c_str(), paramsLength, 1, body.c_str());
    scFree(rest);
}

void Preprocessor::Comment()
{
    const int32_t startLine = u->line;
    const int32_t startCol = u->tokenStart;
    const bool firstOnLine = u->lineBreaks != 0;
    bool closed = false;
    int32_t stopLine = -1;
    g_scInComment = 1;
    g_scLexLenient = 1;
    while (scGet_Next_Token(u)) {
        if (std::strcmp(u->lexeme, "*/") == 0) {
            closed = true;
            break;
        }
        // A comment never runs into a line tag: the text it belongs to ends
        // there.
        if (u->lexeme[0] == '#' && u->lexeme[1] == 0 && u->tokenStart == 0 && u->line != startLine &&
            IsTagLine(u->lines[u->line])) {
            stopLine = u->line;
            break;
        }
    }
    g_scInComment = 0;
    g_scLexLenient = 0;

    if (closed && u->line == startLine) {
        Rebuild(startLine, startCol, u->col, " ");
        u->line = startLine;
        u->col = startCol;
        u->lineBreaks = firstOnLine ? -1 : 0;
        return;
    }
    if (closed) {
        const int32_t endLine = u->line;
        const int32_t endCol = u->col;
        Changed(startLine, startCol);
        u->lines[startLine][startCol] = 0;
        for (int32_t i = startLine + 1; i < endLine; ++i)
            EmptyLine(i);
        Rebuild(endLine, 0, endCol, "");
        u->line = endLine;
        u->col = 0;
        u->lineBreaks = -1;
        return;
    }
    // Not closed: the comment runs to the end of its text.
    if (stopLine < 0)
        stopLine = u->last + 1;
    Changed(startLine, startCol);
    u->lines[startLine][startCol] = 0;
    for (int32_t i = startLine + 1; i < stopLine; ++i)
        EmptyLine(i);
    u->line = stopLine;
    u->col = 0;
    u->lineBreaks = -1;
}

void Preprocessor::Replace(const Macro* m)
{
    if (!m->hasParams) {
        for (const Region& r : regions)
            if (r.macro == m)
                Error("Macro `%s' expanded recursively", m->name);
    }
    if (Nesting() >= scpMAX_NESTING)
        Error("Macro `%s' expanded recursively", m->name);

    const int32_t line = u->line;
    const int32_t nameStart = u->tokenStart;
    const int32_t nameEnd = u->col;
    std::string insert;
    int32_t to = nameEnd;
    if (!m->hasParams) {
        insert = m->body;
    } else {
        if (u->lines[line][nameEnd] != '(')
            Error("Macro `%s' requires parameters", m->name);
        insert = ExpandCall(m);
        to = u->col;
    }
    Rebuild(line, nameStart, to, insert.c_str());
    regions.push_back(Region{m, nameStart + int32_t(insert.size())});
    u->line = line;
    u->col = nameStart;
}

// Reads the call's parenthesised arguments and substitutes them into the
// replacement. Every parameter is substituted in one pass over the
// replacement, so an argument is never scanned for parameter names again.
std::string Preprocessor::ExpandCall(const Macro* m)
{
    const int32_t callLine = u->line;
    const std::string params(m->body, size_t(m->paramsLength));
    const std::string replacement(m->body + m->paramsLength + 1);

    // The parameter list is read with the lexer from a scratch unit that
    // reports its errors as the unit being preprocessed.
    scUnit* list = Scratch(listUnit, params);
    scGet_Next_Token(list); // "("

    // The "(" of the call.
    if (!Next() || u->line != callLine)
        Error("Parse error");

    std::vector<std::pair<std::string, std::string>> arguments; // name, text
    bool zeroParams = false;
    {
        scPosition p;
        scpSavePosition(list, &p);
        if (scGet_Next_Token(list) && std::strcmp(list->lexeme, ")") == 0)
            zeroParams = true;
        else
            scpSetPosition(list, p.line, p.col);
    }

    for (;;) {
        // Collect one argument: a blank, the tokens (each after a blank when
        // white space preceded it), a blank.
        std::string argument = " ";
        int depth = 0;
        std::string ending;
        for (;;) {
            if (!Next())
                Error("Parse error");
            if (u->line != callLine)
                Error("Macro `%s' call must end on the line where it begins", m->name);
            const char* t = u->lexeme;
            if (depth == 0 && (std::strcmp(t, ",") == 0 || std::strcmp(t, ")") == 0)) {
                ending = t;
                argument += ' ';
                if (argument.size() > size_t(scpMAX_ARGUMENT))
                    Error("Too long argument of macro `%s'", m->name);
                break;
            }
            if (std::strcmp(t, "(") == 0 || std::strcmp(t, "{") == 0)
                ++depth;
            else if ((std::strcmp(t, ")") == 0 || std::strcmp(t, "}") == 0) && depth > 0)
                --depth;
            if (u->blanksBefore > 0)
                argument += ' ';
            argument += t;
            if (argument.size() > size_t(scpMAX_ARGUMENT))
                Error("Too long argument of macro `%s'", m->name);
        }
        const bool blank = argument.find_first_not_of(' ') == std::string::npos;

        if (zeroParams) {
            if (ending != ")" || !blank)
                Error("Too many parameters for macro `%s'", m->name);
            break;
        }

        // The next parameter name and the one character after it.
        if (!scGet_Next_Token(list))
            Error("Parse error at %s", m->name);
        const std::string pname = list->lexeme;
        if (pname.empty() || scpIsPunct(static_cast<unsigned char>(pname[0])))
            Error("Parse error at %s", m->name);
        if (!scGet_Next_Token(list))
            Error("Parse error at %s", m->name);
        const std::string separator = list->lexeme;
        if (separator.size() != 1)
            Error("Parse error at %s", separator.c_str());
        if (separator != "," && separator != ")")
            Error("Parse error at %s", separator.c_str());
        if (blank)
            Error("Parse error at %s", m->name);
        if (ending == "," && separator == ")")
            Error("Too many parameters for macro `%s'", m->name);
        if (ending == ")" && separator == ",")
            Error("Too few parameters for macro `%s'", m->name);
        arguments.emplace_back(pname, argument);
        if (ending == ")")
            break;
    }

    // Substitution over the replacement.
    scUnit* body = Scratch(bodyUnit, replacement);
    std::string out;
    size_t pos = 0;
    size_t hashAt = std::string::npos; // where the last "#" token stands in `out`
    std::string previous;
    const int savedComment = g_scInComment;
    g_scInComment = 0;
    while (scGet_Next_Token(body)) {
        const size_t start = size_t(body->tokenStart);
        const size_t end = size_t(body->col);
        const std::string gap = replacement.substr(pos, start - pos);
        const std::string token = body->lexeme;
        pos = end;
        if (token == "##") {
            // Joins: the "##" goes, with one blank right before it.
            out += gap;
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            previous = token;
            continue;
        }
        const std::string* argument = nullptr;
        for (const auto& a : arguments)
            if (a.first == token) {
                argument = &a.second;
                break;
            }
        if (argument) {
            if (previous == "#" && hashAt != std::string::npos) {
                std::string quoted = *argument;
                const size_t first = quoted.find_first_not_of(' ');
                const size_t last = quoted.find_last_not_of(' ');
                quoted = first == std::string::npos ? std::string() : quoted.substr(first, last - first + 1);
                std::string escaped;
                for (char c : quoted) {
                    if (c == '"')
                        escaped += '\\';
                    escaped += c;
                }
                out.resize(hashAt);
                out += '"';
                out += escaped;
                out += '"';
            } else if (previous == "##") {
                out += gap;
                out += argument->substr(1);
            } else {
                out += gap;
                out += *argument;
            }
            hashAt = std::string::npos;
        } else {
            out += gap;
            out += replacement.substr(start, end - start);
            hashAt = token == "#" ? out.size() - 1 : std::string::npos;
        }
        previous = token;
        if (out.size() > size_t(scpMAX_EXPANSION))
            Error("Too long expansion of macro `%s'", m->name);
    }
    g_scInComment = savedComment;
    if (pos < replacement.size())
        out += replacement.substr(pos);
    if (out.size() > size_t(scpMAX_EXPANSION))
        Error("Too long expansion of macro `%s'", m->name);
    return out;
}

void Preprocessor::Include()
{
    NextRequired();
    const int32_t includeLine = u->line;
    const std::string operand = u->lexeme;
    std::string name;
    scUnit* included = nullptr;
    if (operand[0] == '"') {
        name = operand.substr(1);
        if (!name.empty() && name.back() == '"')
            name.pop_back();
        if (name.size() > size_t(scpMAX_INCLUDE_NAME))
            Error("Too long include file name %s", name.substr(0, scpMAX_INCLUDE_NAME).c_str());
    } else {
        name = operand;
    }
    const std::string tagName = "\"" + name + "\"";
    const std::string key = NameKey(tagName);
    for (const OpenInclude& open : includes)
        if (NameKey(open.name) == key)
            Error("Recursive include of `%s'", name.c_str());
    if (Nesting() >= scpMAX_NESTING)
        Error("Includes nested too deeply at `%s'", name.c_str());

    if (operand[0] == '"') {
        included = scunitFromFile(name.c_str());
        if (!included)
            Error("Unable to include file `%s'", name.c_str());
    } else {
        const char* text = scFind_Internal_Header(name.c_str());
        if (!text)
            Error("Unable to include internal `%s'", name.c_str());
        included = scunitFromText(text);
    }

    const int32_t count = included->last + 1;
    const int32_t needed = u->last + 1 + count;
    if (needed > u->capacity) {
        const int32_t grown = needed + (u->capacity / 2 > 10 ? u->capacity / 2 : 10);
        u->lines = static_cast<char**>(scRealloc(u->lines, sizeof(char*) * size_t(grown)));
        u->capacity = grown;
    }
    Changed(includeLine, 0); // and every line after it moves
    std::memmove(u->lines + includeLine + 1 + count, u->lines + includeLine + 1,
                 sizeof(char*) * size_t(u->last - includeLine));
    std::memcpy(u->lines + includeLine + 1, included->lines, sizeof(char*) * size_t(count));
    u->last += count;

    char tag[scpMAX_INCLUDE_NAME + 64];
    std::snprintf(tag, sizeof(tag), "#! %d %s", 0, tagName.c_str());
    SetLine(includeLine, scStrDup(tag));
    const std::string back = includes.empty() ? std::string(scpMAIN_TEXT_TAG) : includes.back().name;
    const int32_t returnNumber = includeLine + 1 - lineStart;
    std::snprintf(tag, sizeof(tag), "#! %d %s", returnNumber, back.c_str());
    SetLine(includeLine + count, scStrDup(tag));

    scFree(included->lines);
    scFree(included);

    // The texts that hold this one end further down now.
    for (OpenInclude& open : includes)
        if (open.returnLine > includeLine)
            open.returnLine += count;
    includes.push_back(OpenInclude{tagName, includeLine, includeLine + count, returnNumber});
    lineStart = includeLine + 1;
    SetCurrentName(tagName);

    regions.clear();
    regionLine = -1;
    u->line = includeLine;
    u->col = 0;
    u->lineBreaks = -1;
}

void Preprocessor::TakeTag(int32_t hashCol)
{
    (void)hashCol;
    const int32_t tagLine = u->line;
    if (!Next())
        return;
    if (u->line != tagLine || u->blanksBefore == 0 || scpIsPunct(static_cast<unsigned char>(u->lexeme[0]))) {
        scUnget_Token(u);
        return;
    }
    // A line number beyond any text is cut, so the bookkeeping never
    // overflows.
    long number = std::strtol(u->lexeme, nullptr, 10);
    if (number < 0)
        number = 0;
    if (number > (1L << 30))
        number = 1L << 30;
    if (!Next())
        return;
    if (u->line != tagLine) {
        scUnget_Token(u);
        return;
    }
    const std::string name = u->lexeme;
    regions.clear();
    regionLine = -1;
    if (!includes.empty() && tagLine == includes.back().openLine)
        return; // the opening tag of the text just included: already taken
    if (!includes.empty() && tagLine == includes.back().returnLine) {
        PopInclude();
        return;
    }
    // A tag written in the text numbers the following lines, as a line
    // directive would, for messages; it opens or closes nothing.
    lineStart = tagLine - int32_t(number) + 1;
    SetCurrentName(name == scpMAIN_TEXT_TAG ? mainName : name);
}

} // namespace

scUnit* scPreprocess_Unit(scUnit* unit)
{
    LexerModes modes;
    g_scPhase = 1;
    g_scInComment = 0;
    g_scLexLenient = 0;
    g_scUnit = unit;
    std::strcpy(g_title, "Untitled");
    std::strcpy(g_author, "Anonymous");

    unit->lineBreaks = -1;
    unit->lineBase = 0;
    std::snprintf(unit->name, sizeof(unit->name), "%s", "script");

    Preprocessor p(unit);
    struct Cleanup {
        Preprocessor& p;
        ~Cleanup() { p.DestroyMacros(); }
    } cleanup{p};
    p.Add("Scvr", 0, 0, "94");
    p.Add("WAIT", 0, 0, "__vcpu(56)");
    p.Add("c_import", 0, 0, "import(1)");
    p.Add("NULL", 0, 0, "(void*)0");
    p.Add("MAXINT", 0, 0, "(0x7fffffff)");
    p.Add("bool", 0, 0, "int");
    p.Add("true", 0, 0, "1");
    p.Add("false", 0, 0, "0");
    p.Run();
    return unit;
}

const char* scGetScriptTitle()
{
    return g_title;
}

const char* scGetScriptAuthor()
{
    return g_author;
}
