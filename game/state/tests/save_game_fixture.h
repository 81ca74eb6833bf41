#pragma once
// The fixture of the save-game tests: a base folder of its own with the
// profile "Default", the sample campaign's state under way, and helpers that
// read a save back through the load's checks.
#include "core/console.h"
#include "core/cp1251.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"
#include "duravo/tests/script_test_fixture.h"
#include "game/state/game_state.h"
#include "game/state/game_state_bindings.h"
#include "game/state/lessons_file.h"
#include "game/state/map_records.h"
#include "game/state/rules.h"
#include "game/state/save_check.h"
#include "game/state/save_game.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace save_game_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Offset of the first byte where the block differs from a copy, -1 when none.
inline long FirstDifference(const CZGameState& gs, const std::vector<uint8_t>& copy)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&gs);
    for (size_t i = 0; i < copy.size(); ++i)
        if (bytes[i] != copy[i])
            return long(i);
    return -1;
}

class SaveGameTest : public script_test::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        base = folder / "base";
        fs::create_directories(base);
        CZConsoleVar* v = g_Console.FindVar("base_dir");
        if (!v)
            v = g_Console.AddStringVar("base_dir", "", "base game folder");
        savedBase = v->string;
        v->string = base.string();
        ClearHostPathCache();
        InstallSaveGames();
        RegisterGameStateBindings();
        RegisterSaveGameBindings();
        savedRules = std::make_unique<GameRules>(g_GameRules);
        SampleRules();
        CZGameState& gs = GameState();
        std::strcpy(gs.m_profile, "Default");
        gs.m_playable_brood = 1;
        gs.ClearState();
        // The player's tribe as its first battle leaves it.
        for (const int32_t type : {PERS_WARRIOR_1, PERS_WOMAN_1, PERS_SHAMAN_1})
            gs.m_pers[gs.CreatePers(type, 12, 5)].brood = 1;
        profile = base / "saves" / "Default";
    }
    void TearDown() override
    {
        g_GameRules = *savedRules;
        g_Console.FindVar("base_dir")->string = savedBase;
        SetSceneSavePort(nullptr);
        ScriptTest::TearDown();
    }

    // A save file of a slot with a given time and description.
    void PlaceSave(int32_t slot, const SaveTime& time = SaveTime{2007, 3, 1, 5, 14, 7, 0, 0})
    {
        fs::create_directories(profile);
        const SaveHeader h = MakeSaveHeader(GameState(), time);
        ASSERT_TRUE(WriteSaveFile(SaveSlotPath(slot), GameState(), h));
        ClearHostPathCache();
    }

    // Character types whose persons have real numbers, the sample's
    // numbers of weapons, materials, assemble skills and feeding levels,
    // and two events.
    static void SampleRules()
    {
        g_GameRules.weapon_count = 15;
        g_GameRules.material_count = 7;
        g_GameRules.skill_count = 4;
        g_GameRules.feeding_count = 5;
        for (int32_t t = 0; t < PERS_TYPE_COUNT; ++t) {
            CharacterType& c = g_GameRules.characters[t];
            c.base_life_min = 40, c.base_life_max = 50;
            c.base_stamina_min = 30, c.base_stamina_max = 40;
            c.base_mind_min = 10, c.base_mind_max = 20;
            c.base_dexterity_min = 20, c.base_dexterity_max = 30;
            c.size = 1;
        }
        g_GameRules.character_count = PERS_TYPE_COUNT;
        const char* const names[2][2] = {{"wolf_pack", "sign_wolves"}, {"berry_season", "sign_berries"}};
        for (int32_t k = 0; k < 2; ++k) {
            GameEvent& e = g_GameRules.events[k];
            e.Construct();
            std::strcpy(e.name, names[k][0]);
            std::strcpy(e.marker, names[k][1]);
            e.probability = 0.1f;
            e.territory[0] = 3 + k;
            e.territory_count = 1;
        }
        g_GameRules.event_count = 2;
    }

    // A campaign under way: two of the player's persons in a party on its
    // way, an event placed on a cell, a lesson and a battle queued, food
    // gathered.
    static void CampaignUnderWay()
    {
        CZGameState& gs = GameState();
        CZParty& party = gs.m_parties.parties[0];
        int32_t members = 0;
        for (int32_t i = 0; i < gs.m_char_count; ++i)
            if (gs.m_pers[i].brood == 1 && members < 2)
                party.members[members++] = i;
        party.member_count = members;
        party.active = 1;
        party.moving = 1;
        party.start = vec3_t(1690.0f, -1047.0f, 0.0f);
        party.position = vec3_t(1500.0f, -1047.0f, 0.0f);
        party.destination = vec3_t(1301.0f, -1047.0f, 0.0f);
        party.route[0] = vec3_t(11.0f, 5.0f, 0.0f);
        party.route_count = 1;
        std::strcpy(party.totem_name, "bears_totem_warrior");
        gs.m_parties.m_current_party = 0;
        GameEvent& e = gs.m_events[1];
        e.state = 1;
        e.cell_x = 5;
        e.cell_y = 6;
        e.end = GameDate{0, 0, 3, 8, 0};
        gs.m_cell_events[CellIndexXY(5, 6)] = 1;
        gs.m_queue.PushGameEventText("berry_season", 5, 6);
        gs.m_queue.PushGameEventInts(12, 5, 11, 5);
        gs.m_stocks[STOCK_MEAT] = 12.5f;
        gs.m_stocks[STOCK_BERRIES] = 240.0f;
        gs.m_dates[CLOCK_NOW] = GameDate{0, 0, 1, 19, 0};
    }

    // Reads a save file through the load's checks.
    static bool LoadsBack(const fs::path& file, CZGameState& block)
    {
        FILE* f = std::fopen(file.string().c_str(), "rb");
        if (!f)
            return false;
        const bool ok = ReadCheckedSave(f, block, file.filename().string().c_str());
        std::fclose(f);
        return ok;
    }

    fs::path base;
    fs::path profile;
    std::string savedBase;
    std::unique_ptr<GameRules> savedRules;
};

} // namespace save_game_test
