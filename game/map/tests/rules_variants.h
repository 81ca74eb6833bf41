#pragma once
// Rules a modder may write: the sample's params.xml with edits (RulesText),
// and the variants the save check's property tests read in its place
// (RulesVariants), each read by the rules reader without refusal.

#include "game/rules/params_reader.h"
#include "game/state/game_event.h"
#include "game/state/rules.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace rules_variants {

// The sample's params.xml with edits, as a modder makes them. The sample
// writes each record of the plain tables and each event on a line of its
// own ("  <weapons ...>...</weapons>"), its children on the same line.
class RulesText {
public:
    RulesText() : lines_(Lines(SampleText())) {}

    std::string Text() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

    // Keeps the first `n` records of a table (none: the table is empty).
    RulesText& Keep(const char* table, int32_t n)
    {
        int32_t k = 0;
        std::erase_if(lines_, [&](const std::string& line) { return IsRecord(line, table) && k++ >= n; });
        return *this;
    }

    // Copies of the table's records, in turn, until it holds `n`; an event's
    // copy gets a name of its own.
    RulesText& Fill(const char* table, int32_t n)
    {
        std::vector<std::string> records;
        size_t last = 0;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (IsRecord(lines_[i], table)) {
                records.push_back(lines_[i]);
                last = i;
            }
        std::vector<std::string> more;
        for (int32_t k = int32_t(records.size()); k < n; ++k) {
            std::string copy = records[size_t(k) % records.size()];
            if (std::strcmp(table, "events") == 0)
                copy = Replace(copy, [&](const std::string& attribute, const std::string& value) {
                    return attribute == "name" ? value + "_" + std::to_string(k) : value;
                });
            more.push_back(copy);
        }
        lines_.insert(lines_.begin() + std::ptrdiff_t(last) + 1, more.begin(), more.end());
        return *this;
    }

    // Every attribute of the table's records (and their children) whose
    // sample value is a number gets `value`.
    RulesText& Numbers(const char* table, const std::string& value)
    {
        static const std::regex kNumber("-?[0-9.]+");
        return Each(table, [&](const std::string&, const std::string& old) {
            return std::regex_match(old, kNumber) ? value : old;
        });
    }

    // An attribute of one record (all of the table's when `record` is -1).
    RulesText& Set(const char* table, const char* attribute, const std::string& value, int32_t record = -1)
    {
        int32_t k = 0;
        for (std::string& line : lines_)
            if (IsRecord(line, table) && (record < 0 || k++ == record))
                line = Replace(line, [&](const std::string& a, const std::string& old) {
                    return a == attribute ? value : old;
                });
        return *this;
    }

    // Every effect's factor, of the magics and of the standard sets alike
    // (an operator's sign and a number: "=3.4e38", "/0").
    RulesText& Factors(const std::string& factor)
    {
        static const std::regex kFactor("factor=\"[^\"]*\"");
        for (std::string& line : lines_)
            line = std::regex_replace(line, kFactor, "factor=\"" + factor + "\"");
        return *this;
    }

    // Every event's territories: 16 level types each, one of them `extra`.
    RulesText& SixteenTerritories(int32_t extra)
    {
        for (std::string& line : lines_)
            if (IsRecord(line, "events")) {
                line = std::regex_replace(line, std::regex("<territory[^>]*/>"), "");
                std::string children;
                for (int32_t t = 0; t < kEventTerritoryCapacity; ++t)
                    children += "<territory type=\"" + std::to_string(t == 15 ? extra : t % 11) + "\"/>";
                line.insert(line.rfind("</events>"), children);
            }
        return *this;
    }

private:
    static std::string SampleText()
    {
        std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/params.xml", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static bool IsRecord(const std::string& line, const char* table)
    {
        return line.rfind(std::string("  <") + table + " ", 0) == 0;
    }
    // The line with each attribute's value replaced by `edit(attribute, value)`.
    template <typename Edit>
    static std::string Replace(const std::string& line, Edit edit)
    {
        static const std::regex kAttribute("([A-Za-z_0-9]+)=\"([^\"]*)\"");
        std::string out;
        size_t at = 0;
        for (auto m = std::sregex_iterator(line.begin(), line.end(), kAttribute); m != std::sregex_iterator(); ++m) {
            out += line.substr(at, size_t(m->position(0)) - at);
            out += (*m)[1].str() + "=\"" + edit((*m)[1].str(), (*m)[2].str()) + "\"";
            at = size_t(m->position(0) + m->length(0));
        }
        return out + line.substr(at);
    }
    template <typename Edit>
    RulesText& Each(const char* table, Edit edit)
    {
        for (std::string& line : lines_)
            if (IsRecord(line, table))
                line = Replace(line, edit);
        return *this;
    }

    std::vector<std::string> lines_;
};

struct RulesVariant {
    std::string what;
    std::string text;
};

// Rules a modder may write, each read by the rules reader without refusal:
// every table empty, with one record and at its capacity; every number of a
// table at an extreme, and of every table at once; a character's ranges
// upside down or below zero; and an event's name and marker with spaces,
// separators, dots, Cyrillic and at and beyond their length.
inline std::vector<RulesVariant> RulesVariants()
{
    std::vector<RulesVariant> variants;
    auto add = [&](std::string what, const RulesText& rules) { variants.push_back({std::move(what), rules.Text()}); };
    struct Table {
        const char* name;
        int32_t capacity;
    };
    static constexpr Table kTables[] = {
        {"weapons", kRuleTableCapacity},    {"materials", kRuleTableCapacity},  {"assemble_skills", kRuleTableCapacity},
        {"arenas", kRuleTableCapacity},     {"characters", kRuleTableCapacity}, {"feeding", kFeedingLevelCapacity},
        {"events", kGameEventCapacity},
    };
    // Below zero, zero, the largest int and float, not a number, beyond
    // the float's range.
    static const char* const kExtremes[] = {"-1", "0", "2147483647", "3.4e38", "nan", "1e40"};
    for (const Table& t : kTables) {
        const std::string table = t.name;
        add("no " + table, RulesText().Keep(t.name, 0));
        add("one of " + table, RulesText().Keep(t.name, 1));
        add(table + " at capacity", RulesText().Fill(t.name, t.capacity));
        for (const char* value : kExtremes)
            add("every number of " + table + " " + value, RulesText().Numbers(t.name, value));
    }
    add("128 events of 16 territories", RulesText().Fill("events", kGameEventCapacity).SixteenTerritories(11));
    add("a territory of level 11", RulesText().SixteenTerritories(11));
    add("character 0 of base life -20..-10",
        RulesText().Set("characters", "base_life_min", "-20", 0).Set("characters", "base_life_max", "-10", 0));
    add("every character's minimum above its maximum", RulesText()
                                                            .Set("characters", "base_life_min", "90")
                                                            .Set("characters", "base_life_max", "10")
                                                            .Set("characters", "base_stamina_min", "80")
                                                            .Set("characters", "base_stamina_max", "5")
                                                            .Set("characters", "base_mind_min", "70")
                                                            .Set("characters", "base_mind_max", "1")
                                                            .Set("characters", "base_dexterity_min", "60")
                                                            .Set("characters", "base_dexterity_max", "0"));
    // Extremes together: ranges upside down at what a person can hold,
    // and every number of every table at once.
    RulesText upsideDown;
    for (const char* quality : {"life", "stamina", "mind", "dexterity"})
        upsideDown.Set("characters", ("base_" + std::string(quality) + "_min").c_str(), "1000000000")
            .Set("characters", ("base_" + std::string(quality) + "_max").c_str(), "0");
    add("every character's base minimums 1000000000, maximums 0", upsideDown);
    for (const char* value : {"-2147483648", "2147483647", "-3.4e38", "nan"}) {
        RulesText all;
        for (const Table& t : kTables)
            all.Numbers(t.name, value);
        add(std::string("every number of every table ") + value, all);
    }
    RulesText none;
    for (const Table& t : kTables)
        none.Keep(t.name, 0);
    add("every table empty", none);
    static const char* const kNames[] = {
        "berry season",        "events/berry_season", "signs:berries", "..",   "../berry_season", "\\berry",
        "ягоды",               "",                    "berry_season_berry_season_berry", // 31 bytes
        "berry_season_berry_season_berry_season_berry_season",                             // cut to 31
    };
    for (const char* name : kNames)
        add(std::string("event 3 named and marked \"") + name + "\"",
            RulesText().Set("events", "name", name, 3).Set("events", "marker", name, 3));
    return variants;
}


// Reads rules as the program does at its start: empty, or why not.
inline std::string ReadRules(const std::string& text)
{
    ResetGameParams();
    std::string copy = text;
    return LoadGameParamsFromText(copy.data()) ? "" : "rules not read";
}

} // namespace rules_variants
