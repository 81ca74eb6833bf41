// Reading the game rules beside parsing the same text with the XML reader
// alone. The text fills every table to its capacity: 32 weapons, materials,
// assemble skills, arenas and character types with five names in each of
// their lists, 5 feeding levels, 32 standard magic sets (the 128 magic
// definitions), 128 magic buttons, 128 attitude tables of ten rows and 128
// events of 16 territories. Both benchmarks copy the text first (the reader
// parses in place); the ratio is printed at the end as a plain measurement:
// reading the rules once at start-up has no goal beyond not being noticed.

#include "bench/bench_util.h"
#include "core/log.h"
#include "core/xml.h"
#include "game/rules/params_reader.h"
#include "game/state/rules.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FullRules()
{
    std::ostringstream s;
    s << "<root>\n<constants speed_coeff=\"0.06\"/>\n";
    auto sounds = [&](const char* tag) {
        for (int k = 0; k < 5; ++k)
            s << "<" << tag << " name=\"" << tag << "_" << k << "\"/>";
    };
    for (int i = 0; i < 32; ++i) {
        s << "<weapons name=\"Оружие " << i << "\" texture=\"w_" << i << "\" model=\"m_" << i
          << "\" max_damage=\"14.5\" protection_factor=\"0.1\" opt_dist=\"150\" max_dist=\"220\" price=\"" << 10 + i
          << "\" sex=\"0\" hit_cost=\"6\">";
        sounds("strike_sound");
        s << "</weapons>\n";
    }
    for (int i = 0; i < 32; ++i) {
        s << "<materials name=\"mat_" << i << "\" texture=\"t_" << i
          << "\" damage_factor=\"1.5\" hit_count=\"100\" price_factor=\"2\" text=\"кремень\">";
        sounds("hit_flash_sound");
        s << "</materials>\n";
    }
    for (int i = 0; i < 32; ++i)
        s << "<assemble_skills name=\"skill_" << i
          << "\" hit_count_factor=\"1.2\" damage_factor=\"1.1\" price_factor=\"1.3\" text1=\"хорошая\" text2=\"работа\" "
             "text3=\"мастера\"/>\n";
    for (int i = 0; i < 32; ++i) {
        s << "<arenas name=\"Арена " << i
          << "\" pass=\"1\" fish_population=\"2\" root_population=\"6\" berry_population=\"4\" meat_population=\"8\" "
             "attack=\"1\">";
        for (int k = 0; k < 5; ++k)
            s << "<animals name=\"deer\" count=\"" << k << "\"/>";
        s << "</arenas>\n";
    }
    for (int i = 0; i < 32; ++i) {
        s << "<characters name=\"type_" << i << "\" model=\"01Shaman\" name_im=\"шаман\" name_rod=\"шамана\" "
          << "name_dat=\"шаману\" size=\"100\" hearing_range=\"900\" view_range=\"1400\" base_life_min=\"40\" "
          << "base_life_max=\"60\" base_stamina_min=\"40\" base_stamina_max=\"60\" base_mind_min=\"60\" "
          << "base_mind_max=\"90\" base_dexterity_min=\"30\" base_dexterity_max=\"50\" meat_gathering=\"0.5\" "
          << "fish_gathering=\"0.5\" root_gathering=\"1.5\" berry_gathering=\"1.5\" spd_up_life=\"0.1\" "
          << "spd_up_stamina=\"0.1\" spd_up_dexterity=\"0.1\" spd_up_mind=\"0.5\" cost_run=\"0.5\" "
          << "cost_static=\"-0.3\" cost_static_down=\"-0.5\" cost_walk=\"0.1\" cost_walk_down=\"-0.1\" "
          << "base_price=\"120\">";
        sounds("war_cry");
        sounds("hit_cry");
        sounds("step_sound");
        s << "</characters>\n";
    }
    for (int i = 0; i < 5; ++i)
        s << "<feeding name=\"f" << i << "\" text=\"сытость\" value=\"" << 20 * i
          << "\" force=\"1\" dexterity=\"1\" stamina=\"1\" mind=\"1\"/>\n";
    for (int i = 0; i < 32; ++i)
        s << "<standart_magic_set name=\"set_" << i << "\" cost=\"20\" useful=\"1\" brood=\"all\">"
          << "<time prepare=\"800\" action=\"3000\"/>"
          << "<state begin=\"1\" name=\"life\" target=\"selected\" permanent=\"0\" radius=\"0\" factor=\"*1.2\"/>"
          << "<state begin=\"0\" name=\"wound\" target=\"selected\" permanent=\"1\" radius=\"0\" factor=\"-5\"/>"
          << "<fx_name prepare=\"p\" prepare_sound=\"ps\" fly=\"f\" fly_sound=\"fs\" action=\"a\" action_sound=\"as\" "
             "loop=\"1\"/>"
          << "</standart_magic_set>\n";
    for (int i = 0; i < 128; ++i)
        s << "<magic_buttons name=\"set_" << i % 32 << "\" game_name=\"Button " << i
          << "\" desc=\"Шаман лечит раны соплеменника.\" cost=\"20\" brood=\"all\"><position x=\"" << i
          << "\" y=\"700\"/></magic_buttons>\n";
    static const char* const kBroods[10] = {"b_deers", "b_bears", "b_wolfs", "b_mamonts", "b_leopards",
                                            "deers",   "leopards", "bears",  "wolfs",     "mamonts"};
    for (int i = 0; i < 128; ++i) {
        s << "<attitude_tables name=\"table_" << i << "\">";
        for (const char* row : kBroods) {
            s << "<table ATT=\"" << row << "\"";
            for (const char* column : kBroods)
                s << " " << column << "=\"" << ((row[0] == column[0]) ? "+" : "-") << "\"";
            s << "/>";
        }
        s << "</attitude_tables>\n";
    }
    for (int i = 0; i < 128; ++i) {
        s << "<events name=\"event_" << i << "\" marker=\"sign\" text=\"Стая волков вышла на охоту.\" "
          << "probability=\"0.2\" walkable=\"1\" disponsable=\"0\" time=\"24\" availible=\"1\">";
        for (int k = 0; k < 16; ++k)
            s << "<territory type=\"" << k % 11 << "\"/>";
        s << "</events>\n";
    }
    s << "</root>\n";
    return s.str();
}

const std::string& Text()
{
    static const std::string text = FullRules();
    return text;
}

void BM_LoadGameParams(benchmark::State& state)
{
    SetLogEcho(false);
    const std::string& text = Text();
    std::vector<char> copy(text.size() + 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), text.c_str(), text.size() + 1);
        LoadGameParamsFromText(copy.data());
        benchmark::DoNotOptimize(g_GameRules.event_count);
    }
    if (g_GameRules.weapon_count != 32 || g_GameRules.event_count != 128)
        state.SkipWithError("the rules were not read whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadGameParams)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The shipped rules file, read as the game reads it once at start-up: its
// time beside the whole start to the main menu (measured on the program) is
// the share of the start-up the rules take.
void BM_LoadShippedParams(benchmark::State& state)
{
    SetLogEcho(false);
    // The staged base folder beside the benchmarks' folder.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    std::ifstream in(folder / ".." / "base" / "params.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        state.SkipWithError("no params.xml in the staged base folder");
        return;
    }
    std::vector<char> copy(text.size() + 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), text.c_str(), text.size() + 1);
        LoadGameParamsFromText(copy.data());
        benchmark::DoNotOptimize(g_GameRules.event_count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadShippedParams)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ParseOnly(benchmark::State& state)
{
    const std::string& text = Text();
    std::vector<char> copy(text.size() + 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), text.c_str(), text.size() + 1);
        CZXmlTree tree;
        tree.Parse(copy.data());
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        // Single runs are named with their minimum time, repeated runs' medians without it.
        PrintRatio("BM_LoadGameParams/min_time:1.000", "BM_ParseOnly/min_time:1.000", 34);
        PrintRatio("BM_LoadGameParams", "BM_ParseOnly", 34);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
