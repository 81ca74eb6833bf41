#pragma once

// What the global map's end-to-end tests share: a quiet campaign written as
// the profile's quick save and opened on the map with F9, the sample's own
// campaign saved quickly with F5, and where their shots go.
#include "app/tests/save_file.h"
#include "testing/e2e_harness.h"

#include "core/random.h"
#include "game/rules/params_reader.h"
#include "game/state/game_state.h"
#include "game/state/save_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace map_e2e {

using namespace std::chrono_literals;

constexpr int32_t kHomeX = 12, kHomeY = 9; // the deer tribe's cave

// Shots and logs beside the build's programs.
inline std::filesystem::path OutDir() { return std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path(); }

// Shots in the folder QEL_E2E_SHOTS names, else the temporary folder.
inline std::filesystem::path ShotPath(const std::string& name)
{
    const char* dir = std::getenv("QEL_E2E_SHOTS");
    return std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name;
}

// Half a second of the game's frames, then the window, saved beside the
// build's programs.
inline e2e::Image Shot(e2e::Program& qel, const std::string& name)
{
    qel.RunFor(500ms);
    e2e::Image image = qel.Capture();
    EXPECT_TRUE(image.Save(OutDir() / name)) << name;
    return image;
}

inline std::filesystem::path QuickSavePath(const e2e::BaseFolder& base)
{
    return base.path() / "saves" / "Default" / "quicksave.sav";
}

// ---- a campaign the test writes -------------------------------------------------

// The sample's rules (beside the program) in the game's tables.
inline bool LoadRules()
{
    std::ifstream in(std::filesystem::path(QEL_EXECUTABLE).parent_path() / "params.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && LoadGameParamsFromText(text.data());
}

// The common part of a campaign the test writes into GameState(): the
// sample's rules loaded, a campaign of the deer tribe begun with its cave
// selected, the clock early in the morning (the map is lit while the test
// runs) and nothing falling due meanwhile: no event, meal or renewal for
// 20 game days. The test adds its persons, stores and stocks. False (and
// nothing begun) when the rules did not load.
inline bool BeginQuietCampaign()
{
    if (!LoadRules())
        return false;
    CZGameState& gs = GameState();
    // The game state seeds the generator from the clock when it is made: the
    // campaign draws the same persons, names and prices on every run.
    EngineRandSeed(1);
    gs.m_playable_brood = 0;
    gs.ClearState();
    gs.m_sel_x = kHomeX;
    gs.m_sel_y = kHomeY;
    gs.m_dates[CLOCK_NOW].hour = 3;
    for (int32_t k : {CLOCK_NEXT_EVENT, CLOCK_NEXT_MEAL, CLOCK_NEXT_RENEWAL}) {
        gs.m_dates[k] = gs.m_dates[CLOCK_NOW];
        gs.m_dates[k].AddGameDays(20);
    }
    return true;
}

// A person of the player's tribe staying in the cave; its index.
inline int32_t TribePerson(int32_t type)
{
    CZGameState& gs = GameState();
    const int32_t p = gs.CreatePers(type, kHomeX, kHomeY);
    gs.m_pers[p].brood = gs.m_playable_brood;
    gs.m_pers[p].map_state = 2;
    return p;
}

// The campaign as the test made it, on the map, written as the profile's
// quick save beside the profile's lessons, every one of them done (none
// interrupts). False when the save was not written.
inline bool WriteQuickSave(const e2e::BaseFolder& base)
{
    CZGameState& gs = GameState();
    gs.SetActiveState(STATE_GLOBAL_MAP);
    base.InstallProfileFixture();
    return WriteSaveFile(QuickSavePath(base).string(), gs, MakeSaveHeader(gs, LocalSaveTime()));
}

// ---- the sample's campaign scene ----------------------------------------------

// The program started on the sample, and its campaign scene ("map game")
// open once the log holds `state`, the scene's line of its active state and
// the saved games it found.
inline void OpenTheSampleCampaign(e2e::Program& qel, const std::string& state)
{
    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Start.XML")) << qel.Stderr();
    ASSERT_NE(qel.FindWindow(), 0u);
    ASSERT_TRUE(qel.Console({"map game"}));
    ASSERT_TRUE(qel.WaitForLog(state, 60s)) << qel.Log();
}

// The sample's campaign scene, then F9: the quick save's campaign on the
// map, two seconds on.
inline void OpenSavedCampaign(e2e::Program& qel)
{
    OpenTheSampleCampaign(qel, "sample game: active state");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood 0", 60s)) << qel.Log();
    qel.RunFor(2s);
}

// The sample's new campaign saved quickly with F5: `save` holds the quick
// save once it is written whole.
inline void StartAndQuickSave(e2e::Program& qel, const e2e::BaseFolder& base, std::vector<uint8_t>& save)
{
    OpenTheSampleCampaign(qel, "sample game: active state 1, 0 saved games");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(qel.HoldKeyUntil("F5", "need save")) << qel.Log();
    qel.WaitUntil([&] {
        save = save_file::ReadBytes(QuickSavePath(base));
        return save.size() == save_file::kSaveSize;
    });
    ASSERT_EQ(save.size(), save_file::kSaveSize);
}

} // namespace map_e2e
