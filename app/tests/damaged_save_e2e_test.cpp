// Damaged saves end to end. From the sample's campaign scene ("map game") F5
// writes a quick save and F9 loads it into the global map, the running game
// of the test (three persons are given to the tribe, so that its clock
// runs). Then the quick save is damaged as a copy may damage it: a
// slice of 10 KB repeated in its middle (the file grows), and the same file
// cut back to a save's size (the fields behind the slice slide), and the
// campaign marked won while the other tribes are on the map. F9 refuses each
// with a red notice and a log line saying what is wrong, the map stays and
// its clock goes on, and the good save loads again afterwards.
#include "app/tests/map_e2e.h"
#include "app/tests/save_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace save_file;
using map_e2e::ShotPath;

namespace {

constexpr size_t kGameOver = 9994384; // then the game-won flag

// The sample's new campaign gives the player's tribe nobody, and a tribe
// of nobody has lost at once: three persons of the others join it in its
// home cave, so the map's clock runs.
void GiveTheTribePersons(std::vector<uint8_t>& save)
{
    const int32_t brood = Get<int32_t>(save, kBrood);
    ASSERT_GE(brood, 0);
    ASSERT_LT(brood, 5);
    static const int32_t kHome[5][2] = {{12, 9}, {12, 5}, {6, 13}, {2, 8}, {4, 5}};
    int moved = 0;
    for (int32_t i = 0; i < Get<int32_t>(save, kCharCount) && moved < 3; ++i) {
        const size_t p = kPersons + size_t(i) * kPersSize;
        if (Get<int32_t>(save, p + 40) == -1)
            continue;
        Put<int32_t>(save, p + 120, brood); // brood
        Put<int32_t>(save, p + 124, kHome[brood][0]);
        Put<int32_t>(save, p + 128, kHome[brood][1]);
        Put<int32_t>(save, p + 252, 2); // staying in the cell
        ++moved;
    }
    ASSERT_EQ(moved, 3);
}

// F9 until the log holds `what`, then the notice: red text over the map
// for a few seconds, more red than the shot before.
void RefusedWithANotice(e2e::Program& qel, const std::string& what, const e2e::Image& before)
{
    ASSERT_TRUE(qel.HoldKeyUntil("F9", what)) << qel.Log();
    int red = 0;
    for (int i = 0; i < 10 && red <= 40; ++i) {
        red = e2e::CountColour(qel.Capture(), 255, 0, 0, 60) - e2e::CountColour(before, 255, 0, 0, 60);
        if (red <= 40)
            qel.RunFor(200ms);
    }
    EXPECT_GT(red, 40) << "no notice after " << what;
}

} // namespace

TEST(DamagedSaveE2E, ADamagedQuickSaveIsRefusedAndTheMapGoesOn)
{
    e2e::Game game("damaged_save");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    base.InstallProfileFixture(); // every lesson done: none opens on the map

    // A good save, and the map it loads into.
    std::vector<uint8_t> good;
    map_e2e::StartAndQuickSave(qel, base, good);
    if (HasFatalFailure())
        return;
    const fs::path file = map_e2e::QuickSavePath(base);
    GiveTheTribePersons(good);
    if (HasFatalFailure())
        return;
    WriteBytes(file, good);
    base.InstallProfileFixture();
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Global map: built for brood", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("World: 09:00 of day 0", 60s)) << qel.Log();
    qel.RunFor(300ms);
    const e2e::Image before = qel.Capture();
    before.Save(ShotPath("damaged_save_map_before.ppm"));

    // A slice of 10 KB repeated in the middle: longer than a save.
    const size_t middle = good.size() / 2, slice = 10240;
    std::vector<uint8_t> grown(good.begin(), good.begin() + long(middle + slice));
    grown.insert(grown.end(), good.begin() + long(middle), good.end());
    WriteBytes(file, grown);
    RefusedWithANotice(qel, "quicksave.sav: refused, it is longer than a save (11388744 bytes)", before);
    if (HasFatalFailure())
        return;
    qel.Capture().Save(ShotPath("damaged_save_refused.ppm"));
    // The map goes on by its clock.
    ASSERT_TRUE(qel.WaitForLog("World: 10:00 of day 0", 60s)) << qel.Log();

    // The same cut to a save's size: the fields behind the slice slide.
    grown.resize(kSaveSize);
    WriteBytes(file, grown);
    RefusedWithANotice(qel, "quicksave.sav: refused, its ", before);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(qel.WaitForLog("World: 11:00 of day 0", 60s)) << qel.Log();

    // The good save with the game-over and won flags set: a campaign under
    // way is not won.
    std::vector<uint8_t> won = good;
    Put<int32_t>(won, kGameOver, 1);
    Put<int32_t>(won, kGameOver + 4, 1);
    WriteBytes(file, won);
    RefusedWithANotice(qel, "quicksave.sav: refused, its game-won flag is 1, but person ", before);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(qel.WaitForLog("World: 12:00 of day 0", 60s)) << qel.Log();
    {
        const std::string log = qel.Log();
        EXPECT_EQ(e2e::Count(log, "Loading: Start_Global.xml"), 1u) << log;
        EXPECT_EQ(e2e::Count(log, "Global map: built for brood"), 1u) << log;
    }

    // The good save loads again.
    WriteBytes(file, good);
    ASSERT_TRUE(qel.HoldKeyUntil("F9", "Loading: Start_Global.xml", 2)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("Global map: built for brood", 2, 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("World: 09:00 of day 0", 2, 60s)) << qel.Log();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
