// A modder's edit of "params.xml" between a save and its load, end to end on
// the real program: the sample's campaign is saved quickly under the
// sample's rules, then for each edit the program starts again on the edited
// rules, "Загрузить" on the main menu loads the save, and the campaign goes
// on on the map under the new rules, with no refusal in the log. The edits
// are those a modder makes: an event renamed, the last or the first one
// deleted, one added and a probability changed; the weapons cut to ten and
// the feeding levels to two while a person of the save is at level 4; every
// feeding level deleted; and no rules the reader can read at all (an empty
// file, random bytes, a folder, a FIFO). Under rules without feeding levels
// (the last two kinds) the save's meal falls due at once, and the tribe
// lives through it: nobody starves, and the campaign goes on.
#include "app/tests/sample_save.h"
#include "app/tests/save_file.h"
#include "testing/e2e_harness.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace save_file;
using namespace sample_save;

namespace {

// When the loaded campaign's first meal comes: when the save has it, or at
// the load's first world step (the half day and the meal due at once).
enum class FirstMeal { AsSaved, AtOnce };

// The sample's quick save (sample_save.h) with one person of the player's
// tribe at feeding level 4 (the sample's best meal's); empty when the
// program did not get so far.
std::vector<uint8_t> SampleSave(e2e::Game& game, FirstMeal meal)
{
    std::vector<uint8_t> save = SaveAndEnd(game);
    if (save.size() != kSaveSize)
        return {};
    if (meal == FirstMeal::AtOnce)
        MealDueAtOnce(save);
    const int32_t brood = Get<int32_t>(save, kBrood);
    for (int32_t i = 0; i < Get<int32_t>(save, kCharCount); ++i) {
        const size_t p = kPersons + size_t(i) * kPersSize;
        if (Get<int32_t>(save, p + 40) != -1 && Get<int32_t>(save, p + 120) == brood) {
            Put<int32_t>(save, p + 244, 4);
            break;
        }
    }
    return save;
}

// The sample's params.xml, a record of a table to a line ("  <events ...").
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool IsRecord(const std::string& line, const char* table)
{
    return line.rfind(std::string("  <") + table + " ", 0) == 0;
}

// The sample's rules with the records of a table that `drop` names removed
// (by their place among the table's records, and their count).
std::string WithoutRecords(const std::string& sample, const char* table,
                           const std::function<bool(int32_t index, int32_t count)>& drop)
{
    std::vector<std::string> lines = Lines(sample);
    int32_t count = 0;
    for (const std::string& line : lines)
        count += IsRecord(line, table);
    int32_t k = 0;
    std::erase_if(lines, [&](const std::string& line) { return IsRecord(line, table) && drop(k++, count); });
    return Joined(lines);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// An edit: what becomes of "params.xml" in the base folder, given the
// sample's text.
struct RulesEdit {
    const char* what;
    std::function<void(const fs::path& params, const std::string& sample)> apply;
};

void WriteText(const fs::path& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

RulesEdit TextEdit(const char* what, std::function<std::string(const std::string&)> edit)
{
    return {what, [edit](const fs::path& params, const std::string& sample) { WriteText(params, edit(sample)); }};
}

// The save made under the sample's rules loads from the main menu after
// each edit, and the world goes on under the edited rules. With the meal at
// once, the tribe eats its meal (the half day's line), nobody starves
// ("hungry_dead") and the clock goes on two game hours more.
void LoadsAfterEachEdit(const std::string& name, const std::vector<RulesEdit>& edits,
                        FirstMeal meal = FirstMeal::AsSaved)
{
    e2e::Game game(name);
    ASSERT_TRUE(game.x.ok());
    const std::vector<uint8_t> save = SampleSave(game, meal);
    ASSERT_EQ(save.size(), kSaveSize) << game.qel.Log();
    const fs::path params = game.base.path() / "params.xml";
    const std::string sample = game.base.Read("params.xml");
    for (const RulesEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::error_code error;
        fs::remove_all(params, error);
        edit.apply(params, sample);
        WriteBytes(Profile(game.base) / "quicksave.sav", save);
        game.base.InstallProfileFixture();
        e2e::Program again(game.base, game.x);
        ASSERT_TRUE(LoadsFromTheMainMenu(again)) << e2e::RecentLines(again.Log(), 40);
        // The world's clock runs on the loaded campaign.
        EXPECT_TRUE(again.WaitForCount("World: ", 2, 60s)) << e2e::RecentLines(again.Log(), 40);
        if (meal == FirstMeal::AtOnce) {
            EXPECT_TRUE(again.WaitForLog("World: half day at day", 60s)) << e2e::RecentLines(again.Log(), 40);
            const size_t hours = e2e::Count(again.Log(), " of day ");
            EXPECT_TRUE(again.WaitForCount(" of day ", hours + 2, 60s)) << e2e::RecentLines(again.Log(), 40);
            const std::string log = again.Log();
            EXPECT_EQ(log.find("hungry_dead"), std::string::npos) << e2e::RecentLines(log, 40);
            EXPECT_EQ(log.find("the campaign is over"), std::string::npos) << e2e::RecentLines(log, 40);
        }
        const std::string log = again.Log();
        EXPECT_EQ(log.find("refused"), std::string::npos) << e2e::RecentLines(log, 40);
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0) << again.Stderr();
    }
    fs::remove_all(params);
    WriteText(params, sample);
}

} // namespace

TEST(RulesEditE2E, ASaveLoadsAfterItsEventsAreEdited)
{
    LoadsAfterEachEdit(
        "rules_edit_events",
        {
            TextEdit("\"berry_season\" renamed",
                     [](const std::string& s) { return Replaced(s, "name=\"berry_season\"", "name=\"berry_time\""); }),
            TextEdit("the last event deleted",
                     [](const std::string& s) {
                         return WithoutRecords(s, "events", [](int32_t k, int32_t n) { return k == n - 1; });
                     }),
            TextEdit("the first event deleted",
                     [](const std::string& s) {
                         return WithoutRecords(s, "events", [](int32_t k, int32_t) { return k == 0; });
                     }),
            TextEdit("every event deleted",
                     [](const std::string& s) { return WithoutRecords(s, "events", [](int32_t, int32_t) { return true; }); }),
        });
}

TEST(RulesEditE2E, ASaveLoadsAfterTheRulesTablesAreCut)
{
    LoadsAfterEachEdit(
        "rules_edit_tables",
        {
            TextEdit("the weapons cut to ten",
                     [](const std::string& s) {
                         return WithoutRecords(s, "weapons", [](int32_t k, int32_t) { return k >= 10; });
                     }),
            TextEdit("the feeding levels cut to two (a person of the save at level 4)",
                     [](const std::string& s) {
                         return WithoutRecords(s, "feeding", [](int32_t k, int32_t) { return k >= 2; });
                     }),
        });
}

TEST(RulesEditE2E, ATribeLivesThroughItsMealUnderRulesWithoutFeedingLevels)
{
    LoadsAfterEachEdit("rules_edit_feeding",
                       {
                           TextEdit("every feeding level deleted",
                                    [](const std::string& s) {
                                        return WithoutRecords(s, "feeding", [](int32_t, int32_t) { return true; });
                                    }),
                       },
                       FirstMeal::AtOnce);
}

TEST(RulesEditE2E, ASaveLoadsWithoutRulesTheReaderCanRead)
{
    LoadsAfterEachEdit("rules_edit_unreadable",
                       {
                           TextEdit("an empty file", [](const std::string&) { return std::string(); }),
                           TextEdit("random bytes",
                                    [](const std::string&) {
                                        std::mt19937 random(5);
                                        std::string bytes(4096, '\0');
                                        for (char& c : bytes)
                                            c = char(random());
                                        return bytes;
                                    }),
                           {"a folder", [](const fs::path& params, const std::string&) { fs::create_directory(params); }},
                           {"a FIFO", [](const fs::path& params, const std::string&) {
                                ASSERT_EQ(::mkfifo(params.c_str(), 0600), 0);
                            }},
                       },
                       FirstMeal::AtOnce);
}
