// Meals under rules without feeding levels of their own, whatever the reader
// was given (a file without <feeding> records, an empty text, random bytes,
// a text without <root>, no file, a folder in the file's place): the meals
// go by the reader's five stand-in levels (satiety 0, 20, 40, 60, 80,
// factors 1), so a fed person stays at level 4 with nobody told of hunger,
// and a person with nothing to eat starves at his fourth meal. Rules with
// levels of their own keep them: the stand-ins beyond them are never picked.
#include "core/vfs.h"
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FeedingStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGameParams();
        CZGameState& gs = GameState();
        gs.m_playable_brood = 0;
        gs.ClearState();
    }
    void TearDown() override
    {
        ResetGameParams();
        GameState().ClearState();
        for (float& s : GameState().m_stocks)
            s = 0.0f;
    }

    // Meals of one fed warrior of the tribe from stocks of `food` of each
    // kind, until he starves or `meals` are eaten: his feeding level after
    // each meal (-1 for the meal he starved at) and whether the meal left
    // the tribe told of hunger.
    struct Meals {
        std::vector<int32_t> levels;
        std::vector<int32_t> hungry;
        std::string queued; // the front queued record's name
    };
    static Meals Eat(float food, int32_t meals)
    {
        CZGameState& gs = GameState();
        gs.ClearState();
        gs.m_queue.ClearGameEventQueue();
        for (float& s : gs.m_stocks)
            s = food;
        QEL_PERS& p = gs.m_pers[0];
        p.Construct();
        p.type = PERS_WARRIOR_1;
        p.brood = 0;
        p.index = 0;
        p.cell_x = 4;
        p.cell_y = 5;
        gs.m_char_count = 1;
        Meals m;
        for (int32_t k = 0; k < meals && p.type != -1; ++k) {
            g_HungerFlag = 0;
            p.FeedPerson();
            m.levels.push_back(p.type == -1 ? -1 : p.feeding_level);
            m.hungry.push_back(g_HungerFlag);
        }
        if (const GameEventRecord* front = gs.m_queue.Front())
            m.queued = front->name;
        return m;
    }
};

// Reads "params.xml" of a folder of its own, made by `make`, as the game
// reads it at its start; returns the log.
std::string LoadFromFolder(const std::function<void(const fs::path& params)>& make)
{
    const fs::path folder = fs::temp_directory_path() / ("qel_feeding_rules_" + std::to_string(::getpid()));
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    make(folder / "params.xml");
    std::vector<CZFileSource> saved = std::move(rcList);
    rcList.clear();
    if (fs::exists(folder / "params.xml"))
        AddPathSource(folder.string().c_str());
    script_test::LogCapture log;
    LoadGameParams();
    const std::string text = log.Text();
    rcList = std::move(saved);
    fs::remove_all(folder, error);
    return text;
}

} // namespace

TEST_F(FeedingStandInTest, WithoutFeedingLevelsInTheRulesMealsGoByFiveEvenLevels)
{
    std::mt19937 random(11);
    std::string bytes(4096, '\0');
    for (char& c : bytes)
        c = char(random() % 255 + 1);
    struct Source {
        const char* what;
        std::function<std::string()> read; // the log
        const char* said;                   // what the reader said of the text, besides the stand-ins
    } sources[] = {
        {"a file without <feeding> records",
         [] { return rules_test::LoadRulesText(R"(<root><materials name="wood" damage_factor="2"/></root>)"); }, ""},
        {"an empty text", [] { return rules_test::LoadRulesText(""); }, "params.xml: no <root> element, no rules read"},
        {"random bytes", [&] { return rules_test::LoadRulesText(bytes); }, "no <root> element"},
        {"a text without <root>",
         [] { return rules_test::LoadRulesText(R"(<rules><feeding value="50" force="2"/></rules>)"); },
         "params.xml: no <root> element, no rules read"},
        {"no params.xml", [] { return LoadFromFolder([](const fs::path&) {}); }, "Failed to find QEL constants"},
        {"a folder named params.xml",
         [] { return LoadFromFolder([](const fs::path& params) { fs::create_directory(params); }); },
         "Failed to find QEL constants"},
        {"an empty params.xml",
         [] {
             return LoadFromFolder([](const fs::path& params) { std::ofstream(params, std::ios::binary).flush(); });
         },
         "params.xml: no <root> element, no rules read"},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        ResetGameParams();
        const std::string log = source.read();
        EXPECT_NE(log.find(source.said), std::string::npos) << log;
        EXPECT_NE(log.find("feeding levels 0..4, which the rules lack"), std::string::npos) << log;
        EXPECT_NE(log.find("feeding levels get factors of 1 and satiety 0, 20, 40, 60, 80, and meals go by them, "
                           "as the rules hold none"),
                  std::string::npos)
            << log;
        const GameRules& r = g_GameRules;
        ASSERT_EQ(r.feeding_count, 0);
        for (int32_t k = 0; k < kFeedingLevelCapacity; ++k) {
            EXPECT_EQ(r.feeding[k].value, float(20 * k)) << k;
            for (float f : {r.feeding[k].force, r.feeding[k].dexterity, r.feeding[k].stamina, r.feeding[k].mind})
                EXPECT_EQ(f, 1.0f) << k;
        }
        // A fed tribe stays fed, at the top level, never told it is hungry.
        const Meals fed = Eat(1000.0f, 6);
        EXPECT_EQ(fed.levels, (std::vector<int32_t>{4, 4, 4, 4, 4, 4}));
        EXPECT_EQ(fed.hungry, (std::vector<int32_t>(6, 0)));
        EXPECT_EQ(fed.queued, "");
        // Nothing to eat: satiety 100 falls to 66.7, 44.4, 29.6 and 19.8,
        // the level that starves.
        const Meals hungry = Eat(0.0f, 6);
        EXPECT_EQ(hungry.levels, (std::vector<int32_t>{3, 2, 1, -1}));
        EXPECT_EQ(hungry.hungry, (std::vector<int32_t>(4, 1)));
        EXPECT_EQ(hungry.queued, "hungry_dead");
    }
}

// Levels of the rules' own (0 at satiety 0, 1 at 40): a fed person stands
// at level 1 and is told of hunger; the stand-ins beyond them (satiety 40,
// 60, 80) are never picked; nothing to eat starves at the third meal, where
// satiety 29.6 is below level 1.
TEST_F(FeedingStandInTest, RulesWithFeedingLevelsKeepThem)
{
    rules_test::LoadRulesText(
        R"(<root><feeding name="starving" value="0" force="0.5"/><feeding name="fed" value="40" force="1.2"/></root>)");
    const GameRules& r = g_GameRules;
    ASSERT_EQ(r.feeding_count, 2);
    EXPECT_EQ(r.feeding[1].value, 40.0f);
    EXPECT_EQ(r.feeding[1].force, 1.2f);
    EXPECT_EQ(r.feeding[4].value, 80.0f);
    EXPECT_EQ(r.feeding[4].force, 1.0f);

    const Meals fed = Eat(1000.0f, 3);
    EXPECT_EQ(fed.levels, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(fed.hungry, (std::vector<int32_t>(3, 1)));
    const Meals hungry = Eat(0.0f, 6);
    EXPECT_EQ(hungry.levels, (std::vector<int32_t>{1, 1, -1}));
    EXPECT_EQ(hungry.queued, "hungry_dead");
}
