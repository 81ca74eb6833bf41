#pragma once
// What the rules tests share: reading a rules text the way the game does and
// taking the magic tables' bytes to compare them whole.

#include "duravo/tests/script_test_fixture.h"
#include "game/rules/magic_defs.h"
#include "game/rules/params_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rules_test {

// Reads a rules text (a copy: the reader parses in place); returns its log.
inline std::string LoadRulesText(const std::string& text)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    script_test::LogCapture log;
    LoadGameParamsFromText(copy.data());
    return log.Text();
}

// The log without the note of the records the game uses and a small rules
// text lacks ("params.xml: the game uses ..."): what the reader said of the
// text itself.
inline std::string WithoutGamesOwnRecords(std::string log)
{
    const std::string note = "params.xml: the game uses ";
    for (size_t at = log.find(note); at != std::string::npos; at = log.find(note, at)) {
        const size_t end = log.find('\n', at);
        log.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return log;
}

// The magic definitions and buttons, every byte, with their counts.
struct MagicTables {
    std::vector<unsigned char> defs, buttons;
    int32_t defCount = 0, buttonCount = 0;

    static MagicTables Now()
    {
        MagicTables t;
        const auto* d = reinterpret_cast<const unsigned char*>(g_MagicDefs);
        const auto* b = reinterpret_cast<const unsigned char*>(g_MagicButtons);
        t.defs.assign(d, d + sizeof g_MagicDefs);
        t.buttons.assign(b, b + sizeof g_MagicButtons);
        t.defCount = g_MagicDefCount;
        t.buttonCount = g_MagicButtonCount;
        return t;
    }
};

} // namespace rules_test
