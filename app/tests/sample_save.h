#pragma once
// The sample campaign's quick save as the end-to-end tests of loading make
// it: the program started on the sample data in the profile "Default", the
// campaign scene ("map game") saved with F5, and persons of the player's
// tribe given to the save so that its campaign goes on on the map.

#include "app/tests/save_file.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sample_save {

inline std::filesystem::path Profile(const e2e::BaseFolder& base) { return base.path() / "saves" / "Default"; }

// The sample's campaign scene saved quickly: the file, once written whole,
// with persons of the player's tribe given to it.
inline std::vector<uint8_t> QuickSaveOfTheSample(e2e::Program& qel, const e2e::BaseFolder& base)
{
    using namespace std::chrono_literals;
    std::vector<uint8_t> save;
    if (!qel.Console({"map game"}) || !qel.WaitForLog("sample game: active state 1, 0 saved games", 60s) ||
        !qel.HoldKeyUntil("F5", "need save"))
        return save;
    qel.WaitUntil([&] {
        save = save_file::ReadBytes(Profile(base) / "quicksave.sav");
        return save.size() == save_file::kSaveSize;
    });
    if (!save_file::GiveTheTribePeople(save))
        save.clear();
    return save;
}

// The program started on the sample (every lesson done, none interrupts)
// at its main menu, and the sample's quick save made (empty when either
// failed).
inline std::vector<uint8_t> StartAndSave(e2e::Game& game)
{
    game.base.CopySampleData();
    game.base.InstallProfileFixture();
    if (!game.Start() || !game.qel.WaitForLog("mainmenu: ready") || game.qel.FindWindow() == 0u)
        return {};
    return QuickSaveOfTheSample(game.qel, game.base);
}

// StartAndSave, and the program ended: the saves a player comes back to
// are written next.
inline std::vector<uint8_t> SaveAndEnd(e2e::Game& game)
{
    std::vector<uint8_t> save = StartAndSave(game);
    EXPECT_EQ(game.Stop(), 0) << game.qel.Stderr();
    return save;
}

// The program started again on its base folder, "Загрузить" clicked on its
// main menu until the load begins, and the global map built of the newest
// save: false when it did not get so far.
inline bool LoadsFromTheMainMenu(e2e::Program& qel)
{
    using namespace std::chrono_literals;
    constexpr int kLoadX = 512, kLoadY = 400; // the main menu's "Загрузить"
    if (!qel.Start() || !qel.WaitForLog("mainmenu: ready") || qel.FindWindow() == 0u)
        return false;
    for (int attempt = 0; attempt < 4 && !qel.WaitForLog("mainmenu: load, profile Default", 10s); ++attempt)
        qel.ClickAt(kLoadX, kLoadY);
    return qel.WaitForLog("Global map: built for brood", 60s);
}

} // namespace sample_save
