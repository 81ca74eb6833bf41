// What the save check passes, the game's own play keeps passing. A block at
// the edges of what the check passes (every number it bounds at its bound,
// below zero where the bound allows, every party far out in the world,
// every date on the last evening of the int range's last year), under the
// sample's rules and under rules a modder may make absurd, plays a battle's
// ticks (training, the stamina of moving, every magic of the rules cast and
// run to its end, blows and the deaths they bring), a visit to the market
// (hiring, giving back, buying and selling) and a day on the map (meals,
// gathering, events, the shop and the hire pool), and is still passed:
// checked after the battle and the market, every game hour of the day, and
// written and loaded back at the day's end. And a person of a real campaign
// whose meal is below nothing eats nothing and lets the campaign save.
#include "core/random.h"
#include "game/map/tests/first_days.h"
#include "game/map/tests/play_on.h"
#include "game/map/tests/played_campaign_test.h"
#include "game/map/tests/rules_variants.h"
#include "game/state/save_check.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using first_days::kProfile;
using rules_variants::RulesText;
using rules_variants::ReadRules;
using rules_variants::RulesVariant;

// Where a block sits at the check's bounds.
struct Edge {
    const char* what;
    float param;      // every stored parameter of every person
    float multiplier; // every multiplier
    float weapon;     // damage, hit count and prices of every weapon
    float resource;   // the stores' resources and the stocks
    float probability;
};

constexpr Edge kEdges[] = {
    {"every number at the top of its bound", kLargestKeptNumber, kLargestKeptNumber, kLargestKeptNumber,
     kLargestKeptNumber, FLT_MAX},
    {"every number at the bottom of its bound", -kLargestKeptNumber, -kLargestKeptNumber, -kLargestKeptNumber,
     -kLargestKeptNumber, -FLT_MAX},
    {"parameters at the top, multipliers at the bottom", kLargestKeptNumber, -kLargestKeptNumber, kLargestKeptNumber,
     0.0f, 0.0f},
};

void WeaponAtTheEdge(WeaponItem& w, const Edge& e)
{
    if (w.IsEmpty())
        return;
    w.damage = w.hit_count = e.weapon;
    for (int32_t& price : w.price)
        price = int32_t(e.weapon);
}

void StoreAtTheEdge(ItemStore& s, const Edge& e)
{
    for (int32_t i = 0; i < s.count; ++i)
        WeaponAtTheEdge(s.items[i], e);
    s.fish = s.roots = s.berries = s.meat = e.resource;
}

// The calendar's last evening: the next day is the first of the next year,
// past the int range's end.
constexpr GameDate kLastEvening{INT_MAX, 11, 30, 23, 0};

// The block moved to the edge: every number the check bounds at `e`, every
// date on the last evening, every event lasting the longest time.
void AtTheEdge(CZGameState& b, const Edge& e)
{
    for (int32_t i = 0; i < b.m_char_count; ++i) {
        QEL_PERS& p = b.m_pers[i];
        if (p.IsFree())
            continue;
        for (int32_t k = 0; k < kPersStoredParams; ++k)
            if (k != PARAM_WOMAN && k != PARAM_WEAPON_SLOT && k != 9)
                p.params[k] = e.param;
        for (float& m : p.multipliers)
            m = e.multiplier;
        for (WeaponItem& w : p.weapons)
            WeaponAtTheEdge(w, e);
    }
    StoreAtTheEdge(b.m_player_store, e);
    for (ItemStore& c : b.m_cells)
        StoreAtTheEdge(c, e);
    for (float& s : b.m_stocks)
        s = e.resource;
    // Every party's places, far out in the world (the parties' own routes
    // and cells stay as they are: they index the map).
    auto far = [&](CZPartyList& list) {
        for (CZParty& party : list.parties)
            party.start = party.position = party.destination = vec3_t(e.resource, -e.resource, e.resource);
    };
    far(b.m_parties);
    for (CZGlobalMapState& s : b.m_map_states)
        far(s.parties);
    for (GameDate& d : b.m_dates)
        d = kLastEvening;
    for (CZGlobalMapState& s : b.m_map_states)
        for (GameDate& d : s.dates)
            d = kLastEvening;
    for (int32_t k = 0; k < b.m_event_count; ++k) {
        GameEvent& event = b.m_events[k];
        event.probability = e.probability;
        event.time = kLongestEventHours;
        event.start = event.end = kLastEvening;
    }
}

// The rules a block at the edge plays under: the sample's, then each table's
// numbers (and every table's at once) at the extremes the reader takes,
// every table empty, and every magic's factor absurd.
std::vector<RulesVariant> ClosureRules()
{
    std::vector<RulesVariant> rules{{"the sample's rules", RulesText().Text()}};
    static const char* const kTables[] = {"weapons", "materials", "assemble_skills", "arenas",
                                          "characters", "feeding", "events"};
    for (const char* value : {"-3.4e38", "3.4e38", "nan"}) {
        RulesText all;
        for (const char* table : kTables) {
            rules.push_back({std::string("every number of ") + table + " " + value,
                             RulesText().Numbers(table, value).Text()});
            all.Numbers(table, value);
        }
        rules.push_back({std::string("every number of every table ") + value, all.Text()});
    }
    RulesText none;
    for (const char* table : kTables)
        none.Keep(table, 0);
    rules.push_back({"every table empty", none.Text()});
    for (const char* factor : {"=3.4e38", "=-3.4e38", "=nan", "*3.4e38", "/0", "/-0", "+3.4e38", "-3.4e38"})
        rules.push_back({std::string("every magic's factor ") + factor, RulesText().Factors(factor).Text()});
    return rules;
}

class SaveCheckClosure : public PlayedCampaignTest {
protected:
    void TearDown() override
    {
        play_on::EndBattle();
        PlayedCampaignTest::TearDown();
    }

    // The sample campaign through its first hunt and a day, moved to the
    // edge.
    static std::unique_ptr<CZGameState> EdgeBlock(const Edge& e)
    {
        EXPECT_EQ(ReadRules(RulesText().Text()), "");
        EXPECT_EQ(first_days::Play(first_days::TutorialStoryWithAWolf(), 1, first_days::Saves::EveryDay), "");
        auto block = std::make_unique<CZGameState>();
        std::memcpy(static_cast<void*>(block.get()), &GameState(), sizeof *block);
        AtTheEdge(*block, e);
        return block;
    }

    // The edge block under each of the rules: passed before, and after a
    // battle, the market and a day.
    void PlaysOnAtTheEdge(const Edge& e)
    {
        SCOPED_TRACE(e.what);
        const std::unique_ptr<CZGameState> edge = EdgeBlock(e);
        ASSERT_EQ(FirstBadSaveField(*edge, kProfile), "") << "the block at the edge itself";
        CZGameState& gs = GameState();
        for (const RulesVariant& r : ClosureRules()) {
            SCOPED_TRACE(r.what);
            ASSERT_EQ(ReadRules(r.text), "");
            std::memcpy(static_cast<void*>(&gs), edge.get(), sizeof gs);
            EngineRandSeed(11);
            EXPECT_GE(play_on::BattleTicks(gs, 20), 2);
            EXPECT_EQ(FirstBadSaveField(gs, kProfile), "") << "after the battle";
            play_on::Market(gs);
            EXPECT_EQ(FirstBadSaveField(gs, kProfile), "") << "after the market";
            if (!gs.m_game_over) {
                EXPECT_EQ(first_days::PlayDays(1), "") << "a day after the battle";
            }
        }
    }
};

// Suites of their own, so that the edges run side by side.
class SaveCheckClosureAtTheTop : public SaveCheckClosure {};
class SaveCheckClosureAtTheBottom : public SaveCheckClosure {};
class SaveCheckClosureOfMixedSigns : public SaveCheckClosure {};
class SaveCheckClosureOfAMeal : public SaveCheckClosure {};

} // namespace

TEST_F(SaveCheckClosureAtTheTop, ABattleAndADayUnderAnyRulesKeepTheBlockPassed) { PlaysOnAtTheEdge(kEdges[0]); }

TEST_F(SaveCheckClosureAtTheBottom, ABattleAndADayUnderAnyRulesKeepTheBlockPassed) { PlaysOnAtTheEdge(kEdges[1]); }

TEST_F(SaveCheckClosureOfMixedSigns, ABattleAndADayUnderAnyRulesKeepTheBlockPassed) { PlaysOnAtTheEdge(kEdges[2]); }

// A real save of the sample campaign, one person of the tribe with a fish
// meal of -1e8: the meal takes nothing from the fish (it used to "take"
// -1.25e9, lifting the stock past what a save keeps, so that every later
// save was refused), and the campaign saves after it as the same save
// unedited does.
TEST_F(SaveCheckClosureOfAMeal, AMealBelowNothingTakesNothingAndTheCampaignSaves)
{
    ASSERT_EQ(first_days::Play(first_days::TutorialStoryWithAWolf(), 1, first_days::Saves::EveryDay), "");
    CZGameState& gs = GameState();
    int32_t eater = 0;
    while (eater < CHARACTERS_MAX && (gs.m_pers[eater].IsFree() || gs.m_pers[eater].brood != gs.m_playable_brood))
        ++eater;
    ASSERT_LT(eater, CHARACTERS_MAX);
    gs.m_pers[eater].params[PARAM_FISH_MEAL] = -1e8f;
    const std::filesystem::path save = first_days::SaveFilePath("meal");
    ASSERT_EQ(first_days::WriteSave(gs, save), "");
    ASSERT_EQ(first_days::LoadSave(gs, save), "");
    std::filesystem::remove(save);
    const float fish = gs.m_stocks[STOCK_FISH];
    gs.m_pers[eater].FeedPerson();
    EXPECT_LE(gs.m_stocks[STOCK_FISH], fish) << "the meal added to the fish";
    EXPECT_EQ(gs.m_pers[eater].params[PARAM_FISH_SATISFACTION], 0.0f);
    EXPECT_EQ(first_days::PlayDays(1), "");
}
