#pragma once
// Helpers shared by the compiler front-end tests: run a piece of compiler
// work the way the compile entry does (fresh pool, error state cleared,
// compile errors caught) and check that the pool is empty afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/comp_preproc.h"

namespace comptest {

// Runs `work` inside a compilation frame. Returns true when it finished,
// false when a compile error ended it (the text is in g_scErrorMsg).
template <class Work>
bool InCompile(Work&& work)
{
    g_scErrorLine[0] = 0;
    return scRunCompilation(work);
}

inline std::vector<std::string> LinesOf(const scUnit* unit)
{
    std::vector<std::string> out;
    for (int i = 0; i <= unit->last; ++i)
        out.emplace_back(unit->lines[i]);
    return out;
}

// Preprocesses a text; the resulting lines, or the error text after "!".
inline std::vector<std::string> Preprocess(const char* text)
{
    std::vector<std::string> lines;
    const bool ok = InCompile([&] {
        scUnit* unit = scunitFromText(text);
        g_scUnit = unit;
        g_scPhase = 1;
        scPreprocess_Unit(unit);
        lines = LinesOf(unit);
    });
    if (!ok)
        return {std::string("!") + g_scErrorMsg};
    return lines;
}

// The error text of preprocessing `text`, "" when it succeeds.
inline std::string PreprocessError(const char* text)
{
    const auto lines = Preprocess(text);
    if (!lines.empty() && !lines[0].empty() && lines[0][0] == '!')
        return lines[0].substr(1);
    return "";
}

// The tokens of a text, read with the lexer in the given phase.
inline std::vector<std::string> Tokens(const char* text, int phase = 2)
{
    std::vector<std::string> tokens;
    const bool ok = InCompile([&] {
        scUnit* unit = scunitFromText(text);
        // Drop the closing line so it does not show up as tokens.
        unit->last -= 1;
        g_scUnit = unit;
        g_scPhase = phase;
        while (scGet_Next_Token(unit))
            tokens.emplace_back(unit->lexeme);
    });
    if (!ok)
        tokens.push_back(std::string("!") + g_scErrorMsg);
    return tokens;
}

} // namespace comptest
