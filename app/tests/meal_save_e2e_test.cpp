// A meal below nothing, end to end on the real program: the sample's quick
// save with one person of the player's tribe whose fish meal is -1e8 (a
// number within what a save keeps) and its meal due at once is loaded from
// the main menu, the tribe eats, and F5 then saves: the meal took no fish
// (it used to "take" -1.25e9, lifting the stock past what a save keeps, so
// that this and every later save was refused), and the quick save written
// holds the stocks as the meal left them.
#include "app/tests/sample_save.h"
#include "app/tests/save_file.h"
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace save_file;
using namespace sample_save;

namespace {

// A person's stored parameters, and the fish meal among them.
constexpr size_t kParams = 256, kFishMeal = 13;

} // namespace

TEST(MealSaveE2E, AMealBelowNothingTakesNothingAndTheNextSaveIsWritten)
{
    e2e::Game game("meal_save");
    ASSERT_TRUE(game.x.ok());
    std::vector<uint8_t> save = SaveAndEnd(game);
    ASSERT_EQ(save.size(), kSaveSize) << game.qel.Log();
    const int32_t brood = Get<int32_t>(save, kBrood);
    int32_t eater = -1;
    for (int32_t i = 0; i < Get<int32_t>(save, kCharCount) && eater < 0; ++i) {
        const size_t p = kPersons + size_t(i) * kPersSize;
        if (Get<int32_t>(save, p + 40) != -1 && Get<int32_t>(save, p + 120) == brood)
            eater = i;
    }
    ASSERT_GE(eater, 0);
    Put<float>(save, kPersons + size_t(eater) * kPersSize + kParams + 4 * kFishMeal, -1e8f);
    MealDueAtOnce(save);
    const fs::path quick = Profile(game.base) / "quicksave.sav";
    WriteBytes(quick, save);
    game.base.InstallProfileFixture();

    e2e::Program again(game.base, game.x);
    ASSERT_TRUE(LoadsFromTheMainMenu(again)) << e2e::RecentLines(again.Log(), 40);
    // The meal, due at once, is eaten at the map's first world step.
    ASSERT_TRUE(again.WaitForLog("World: half day at day", 120s)) << e2e::RecentLines(again.Log(), 40);
    const auto written = fs::last_write_time(quick);
    ASSERT_TRUE(again.HoldKeyUntil("F5", "need save")) << e2e::RecentLines(again.Log(), 40);
    std::vector<uint8_t> after;
    again.WaitUntil([&] {
        if (fs::last_write_time(quick) == written)
            return false;
        after = ReadBytes(quick);
        return after.size() == kSaveSize;
    }, 60s);
    const std::string log = again.Log();
    EXPECT_EQ(log.find("not written"), std::string::npos) << e2e::RecentLines(log, 40);
    ASSERT_EQ(after.size(), kSaveSize) << "the quick save was not written again\n" << e2e::RecentLines(log, 40);
    // The meal took no fish: the stock is no larger than the loaded one and
    // its gathering since.
    const float fishBefore = Get<float>(save, kStocks + 4);
    const float fishAfter = Get<float>(after, kStocks + 4);
    EXPECT_LE(fishAfter, fishBefore + 1000.0f);
    EXPECT_EQ(Get<float>(after, kPersons + size_t(eater) * kPersSize + kParams + 4 * kFishMeal), -1e8f);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
}
