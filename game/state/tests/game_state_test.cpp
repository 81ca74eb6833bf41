/*
 * Checks the game-state block: where it lies in the script arena, what Construct and ClearState
 * put in it, how persons and weapons are drawn from the rules, which weapons a person type may
 * hold, how NewGame calls the game's services, and how parties lose members. Each test works on
 * the single shared block from GameState() and reruns ClearState where earlier tests could have
 * left records behind. The fixture keeps character type 2 of the rules and reseeds the engine's
 * random generator before each test. After each test it restores that rules entry and empties the
 * service hooks.
 */
#include "core/random.h"
#include "duravo/scvr/src/arena.h"
#include "game/state/fixed_indexes.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class GameStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests change character type 2 in the global rules; the copy is put back in
        // TearDown so that later tests see the original ranges.
        saved_ = g_GameRules.characters[2];
        // A fixed seed makes every random draw in CreatePers and GenerateWeapon repeat from run to
        // run.
        EngineRandSeed(7);
    }
    void TearDown() override
    {
        g_GameRules.characters[2] = saved_;
        // Hooks installed by the NewGame test would otherwise stay in the global services for the
        // tests after it.
        GameServices() = GameStateServices{};
    }
    CharacterType saved_;
};

} // namespace

TEST_F(GameStateTest, TheBlockLivesInTheScriptArenaAtItsPinnedOffsets)
{
    CZGameState& gs = GameState();
    const uint32_t address = GameStateAddress();
    ASSERT_NE(address, 0u);
    // The block must be the very bytes the script arena hands out at its address, and the arena's
    // allocation there must be at least the whole struct.
    uint8_t* bytes = scArenaPtr(address, uint32_t(sizeof(CZGameState)));
    ASSERT_EQ(static_cast<void*>(bytes), static_cast<void*>(&gs));
    EXPECT_GE(scArenaBlockSize(address), uint32_t(sizeof(CZGameState)));

    // A few fields seen as raw bytes at their file offsets.
    const int32_t saved = gs.m_active_state;
    // A marker value written through the field must appear at the field's fixed byte offset, which
    // pins the struct's layout to the file format.
    gs.m_active_state = 0x11223344;
    int32_t word;
    std::memcpy(&word, bytes + 9993260, 4);
    EXPECT_EQ(word, 0x11223344);
    gs.m_active_state = saved;
    // Eight bytes cover "Default" and its terminator, the profile name a constructed block holds.
    EXPECT_EQ(std::memcmp(bytes + 10037428, "Default", 8), 0);
    gs.m_pers[3].cell_y = 77;
    // The offset is built from the person array's start, a 488-byte record stride times 3, and 128
    // bytes into the record.
    std::memcpy(&word, bytes + 9484328 + 488 * 3 + 128, 4);
    EXPECT_EQ(word, 77);
    gs.m_queue.records[1].y2 = -9;
    std::memcpy(&word, bytes + 11371308 + 536 + 532, 4);
    EXPECT_EQ(word, -9);
    gs.m_queue.records[1].y2 = 0;
}

TEST_F(GameStateTest, ConstructionMakesEveryRecordNew)
{
    // Raw storage with no constructor run, so every value the test expects must come from
    // Construct itself; it is released with the matching operator delete.
    CZGameState* fresh = static_cast<CZGameState*>(::operator new(sizeof(CZGameState)));
    fresh->Construct();
    EXPECT_STREQ(fresh->m_profile, "Default");
    EXPECT_EQ(fresh->m_player_store.items[0].type, -1);
    EXPECT_EQ(fresh->m_player_store.items[0].price[3], 0);
    EXPECT_EQ(fresh->m_cells[255].count, 0);
    EXPECT_EQ(fresh->m_pers[1023].type, -1);
    EXPECT_EQ(fresh->m_pers[1023].feeding_level, 2);
    EXPECT_EQ(fresh->m_pers[0].multipliers[32], 1.0f);
    EXPECT_EQ(fresh->m_spare_weapons[255].type, -1);
    EXPECT_EQ(fresh->m_events[127].announce, 1);
    EXPECT_EQ(fresh->m_parties.m_current_party, -1);
    EXPECT_EQ(fresh->m_parties.parties[63].members[63], -1);
    // Map states in block order belong to tribes 2, 0, 1, 3, 4.
    const int32_t tribes[5] = {2, 0, 1, 3, 4};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(fresh->m_map_states[k].tribe, tribes[k]);
        EXPECT_EQ(fresh->m_map_states[k].home_x, kTribeHomeCells[tribes[k]].x);
    }
    ::operator delete(fresh);
}

TEST_F(GameStateTest, ClearStateGivesEveryOtherTribeSixPersonsAndSetsTheClocks)
{
    CZGameState& gs = GameState();
    // With brood 3 playable, the player's own tribe gets no persons, and each of the other four
    // tribes gets six, which makes 24.
    gs.m_playable_brood = 3;
    // A stale cell item and a queued event are left in the block so that the test can see
    // ClearState wipe them.
    gs.m_cells[17].AddItem(WeaponItem{1, 1, 1, 1.0f, 1.0f, {1, 2, 3, 4}});
    gs.m_queue.PushGameEventText("old", 0, 0);
    gs.ClearState();

    EXPECT_EQ(gs.m_active_state, STATE_GLOBAL_MAP);
    EXPECT_EQ(gs.m_char_count, 24);
    int perTribe[16] = {};
    int taken = 0;
    for (const QEL_PERS& p : gs.m_pers)
        if (!p.IsFree()) {
            ++taken;
            ASSERT_GE(p.brood, 0);
            ++perTribe[p.brood];
            EXPECT_EQ(p.cell_x, kTribeHomeCells[p.brood].x);
            EXPECT_EQ(p.cell_y, kTribeHomeCells[p.brood].y);
        }
    EXPECT_EQ(taken, 24);
    EXPECT_EQ(perTribe[0], 6);
    EXPECT_EQ(perTribe[1], 6);
    EXPECT_EQ(perTribe[2], 6);
    EXPECT_EQ(perTribe[3], 0);
    EXPECT_EQ(perTribe[4], 6);
    // Tribes in the order 0, 1, 2, 4, 3; the bears' shaman comes third.
    const int32_t deers[6] = {2, 2, 6, 0, 6, 0};
    const int32_t bears[6] = {2, 2, 0, 6, 6, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(gs.m_pers[k].type, deers[k]);
        EXPECT_EQ(gs.m_pers[k].brood, 0);
        EXPECT_EQ(gs.m_pers[6 + k].type, bears[k]);
        EXPECT_EQ(gs.m_pers[18 + k].brood, 4);
        // Each person's index field equals its position in the array.
        EXPECT_EQ(gs.m_pers[k].index, k);
    }
    EXPECT_EQ(gs.m_pers[24].type, -1);

    EXPECT_EQ(gs.m_dates[CLOCK_NOW].hour, 8);
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_EVENT].hour, 11);
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_MEAL].hour, 20);
    EXPECT_EQ(gs.m_dates[CLOCK_NEXT_RENEWAL].hour, 7);
    EXPECT_EQ(gs.m_sel_pers, -1);
    EXPECT_EQ(gs.m_sel_x, 2);
    EXPECT_EQ(gs.m_sel_y, 8);
    // The player's home cell follows the playable brood and matches the selected cell's x.
    EXPECT_EQ(g_PlayerHomeCell.x, 2);
    EXPECT_EQ(gs.m_start_x, -1);
    // Only the playable brood's dolmen entry is set.
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(gs.m_dolmens[b], b == 3 ? 1 : 0);
    for (const ItemStore& s : gs.m_cells)
        EXPECT_EQ(s.count, 0);
    EXPECT_EQ(gs.m_player_store.count, 0);
    EXPECT_EQ(gs.m_queue.count, 0);
    for (int32_t e : gs.m_cell_events)
        EXPECT_EQ(e, -1);
    // Cell owners are reset to no owner and marked as not yet reported.
    EXPECT_EQ(g_CellOwners[CellIndexXY(4, 4)].owner, -1);
    EXPECT_EQ(g_CellOwners[CellIndexXY(4, 4)].unreported, 1);
}

TEST_F(GameStateTest, ClearStateLaysOutTheLevelsAndPopulations)
{
    CZGameState& gs = GameState();
    // The rules' populations are set before ClearState, since it copies them into the cell
    // resources as it lays out the levels.
    g_GameRules.arenas[2].fish_population = 77;
    g_GameRules.arenas[10].meat_population = 12;
    gs.m_playable_brood = 0;
    gs.ClearState();
    // Entry (i, j) of the level map is cell (x = j, y = 15 - i).
    EXPECT_EQ(gs.CellResources(10, 13)->level_id, 2);
    EXPECT_EQ(gs.CellResources(10, 13)->fish_population, 77);
    EXPECT_EQ(gs.CellResources(8, 9)->level_id, 10);
    EXPECT_EQ(gs.CellResources(8, 9)->meat_population, 12);
    EXPECT_EQ(gs.CellResources(13, 5)->level_id, 6);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(gs.CellResources(k, 0)->level_id, 7);
        EXPECT_EQ(gs.CellResources(0, k)->level_id, 7);
        EXPECT_EQ(gs.CellResources(15, k)->level_id, 7);
    }
    // Weapons of cell (x, y) are in record x x 16 + y.
    EXPECT_EQ(gs.CellWeapons(3, 5), &gs.m_cells[3 * 16 + 5]);
    // Coordinates outside 0..15 give null rather than a record.
    EXPECT_EQ(gs.CellWeapons(16, 0), nullptr);
    EXPECT_EQ(gs.CellResources(-1, 0), nullptr);
    // The rules are global, so the populations are set back to zero for the tests that follow.
    g_GameRules.arenas[2].fish_population = 0;
    g_GameRules.arenas[10].meat_population = 0;
}

TEST_F(GameStateTest, ClearStateCopiesTheRulesEventsIdle)
{
    g_GameRules.event_count = 2;
    g_GameRules.events[0].Construct();
    g_GameRules.events[1].Construct();
    std::strcpy(g_GameRules.events[1].name, "wolves");
    g_GameRules.events[1].state = 2;
    CZGameState& gs = GameState();
    gs.ClearState();
    EXPECT_EQ(gs.m_event_count, 2);
    EXPECT_EQ(gs.FindGameEvent("wolves"), 1);
    // The event is copied with its name, but its state of 2 in the rules comes back as 0.
    EXPECT_EQ(gs.m_events[1].state, 0);
    g_GameRules.event_count = 0;
    gs.ClearState();
    EXPECT_EQ(gs.m_event_count, 0);
}

TEST_F(GameStateTest, CreatePersDrawsWithinTheTypesRanges)
{
    CharacterType& ch = g_GameRules.characters[2];
    // Equal minimum and maximum must give exactly 50; the stamina draw must fall in [10, 20).
    ch.base_life_min = 50;
    ch.base_life_max = 50;
    ch.base_stamina_min = 10;
    ch.base_stamina_max = 20;
    ch.size = 3;
    CZGameState& gs = GameState();
    gs.ClearState();
    const int32_t p = gs.CreatePers(2, 5, 6);
    ASSERT_GE(p, 0);
    const QEL_PERS& pers = gs.m_pers[p];
    EXPECT_EQ(pers.params[PARAM_LIFE], 50.0f);
    EXPECT_GE(pers.params[PARAM_STAMINA], 10.0f);
    EXPECT_LT(pers.params[PARAM_STAMINA], 20.0f);
    EXPECT_EQ(pers.params[PARAM_SIZE], 3.0f);
    EXPECT_EQ(pers.brood, -1);
    EXPECT_EQ(pers.map_state, 2);
    EXPECT_EQ(pers.index, p);
    EXPECT_EQ(pers.weapons[0].type, 3);
    EXPECT_EQ(pers.weapons[1].type, -1);
    EXPECT_EQ(pers.weapons[2].type, -1);
    EXPECT_EQ(pers.ParamInt(PARAM_WOMAN), 0);
    EXPECT_GT(std::strlen(pers.name), 0u);
    for (int k = 0; k < 9; ++k)
        EXPECT_GE(pers.face_codes[k], 0);

    // The mammoth type is expected to go to brood 15 with a fixed natural weapon, and it has no
    // face codes.
    const int32_t mamont = gs.CreatePers(PERS_MAMONT, 1, 1);
    ASSERT_GE(mamont, 0);
    EXPECT_EQ(gs.m_pers[mamont].brood, 15);
    EXPECT_EQ(gs.m_pers[mamont].weapons[0].type, 11);
    EXPECT_EQ(gs.m_pers[mamont].weapons[0].material, 3);
    EXPECT_EQ(gs.m_pers[mamont].weapons[0].skill, 3);
    EXPECT_EQ(gs.m_pers[mamont].face_codes[0], -1);
    const int32_t woman = gs.CreatePers(PERS_WOMAN_2, 1, 1);
    EXPECT_EQ(gs.m_pers[woman].ParamInt(PARAM_WOMAN), 1);

    // A range the rules give backwards draws within it too.
    ch.base_mind_min = 90;
    // The minimum is above the maximum here, and each of 50 draws must still land between the two
    // bounds.
    ch.base_mind_max = 10;
    for (int k = 0; k < 50; ++k) {
        const QEL_PERS* drawn = gs.Person(gs.CreatePers(2, 5, 6));
        ASSERT_NE(drawn, nullptr);
        EXPECT_GE(drawn->params[PARAM_MIND], 10.0f);
        EXPECT_LE(drawn->params[PARAM_MIND], 90.0f);
    }
}

// Whatever the rules hold, the persons the game makes of every type carry
// weapons and feeding levels within the game's own ranges, whose records
// the rules reader names when the rules lack them (start weapons by every
// draw, natural weapons).
TEST_F(GameStateTest, EveryNewPersonsIndexesLieWithinTheGamesOwnRanges)
{
    CZGameState& gs = GameState();
    gs.ClearState();
    // Each slot holds the largest value seen, in the order weapon type, material, skill, feeding
    // level.
    int32_t largest[4] = {-1, -1, -1, -1}; // weapon type, material, skill, feeding level
    // Forty persons of each type give the random start-weapon draws a chance to reach their
    // largest choices.
    for (int32_t type = 0; type < PERS_TYPE_COUNT; ++type)
        for (int32_t k = 0; k < 40; ++k) {
            const QEL_PERS* p = gs.Person(gs.CreatePers(type, 1, 1));
            ASSERT_NE(p, nullptr);
            for (const WeaponItem& w : p->weapons)
                if (!w.IsEmpty()) {
                    const int32_t fields[3] = {w.type, w.material, w.skill};
                    for (int32_t f = 0; f < 3; ++f)
                        largest[f] = std::max(largest[f], fields[f]);
                }
            largest[3] = std::max(largest[3], p->feeding_level);
        }
    EXPECT_LE(largest[0], fixed_indexes::kLargestWeaponType);
    EXPECT_LE(largest[1], fixed_indexes::kLargestMaterial);
    EXPECT_LE(largest[2], fixed_indexes::kLargestSkill);
    EXPECT_LE(largest[3], fixed_indexes::kLargestFeedingLevel);
    gs.ClearState();
}

TEST_F(GameStateTest, APersonCanBeMadeWhileAnyRecordIsFree)
{
    CZGameState& gs = GameState();
    gs.ClearState();
    for (QEL_PERS& p : gs.m_pers)
        p.type = 2;
    gs.m_char_count = CHARACTERS_MAX;
    // With every record taken and the count at CHARACTERS_MAX, CreatePers refuses.
    EXPECT_EQ(gs.CreatePers(2, 0, 0), -1);
    // A person freed in place (a starved one) leaves the count as it was,
    // yet the record can be taken again.
    gs.m_pers[500].type = -1;
    EXPECT_EQ(gs.CreatePers(6, 0, 0), 500);
    EXPECT_EQ(gs.m_char_count, CHARACTERS_MAX);
    // Once the freed record is taken again, no record is free and CreatePers refuses again.
    EXPECT_EQ(gs.CreatePers(6, 0, 0), -1);
    gs.ClearState();
}

TEST_F(GameStateTest, GenerateWeaponRefusesBadTypesAndPricesFromTheRules)
{
    CZGameState& gs = GameState();
    g_GameRules.weapons[4].max_damage = 10.0f;
    g_GameRules.weapons[4].price = 100.0f;
    g_GameRules.materials[1].damage_factor = 2.0f;
    g_GameRules.materials[1].hit_count = 30.0f;
    g_GameRules.materials[1].price_factor = 1.5f;
    g_GameRules.skills[0].damage_factor = 0.5f;
    g_GameRules.skills[0].hit_count_factor = 2.0f;
    WeaponItem item;
    item.Reset();
    // Weapon type 32 and material -1 are refused, and the item keeps its reset type of -1.
    EXPECT_FALSE(gs.GenerateWeapon(&item, 32, 0, 0));
    EXPECT_FALSE(gs.GenerateWeapon(&item, 0, -1, 0));
    EXPECT_EQ(item.type, -1);
    ASSERT_TRUE(gs.GenerateWeapon(&item, 4, 1, 0));
    // The damage is 10 × 2.0 (material) × 0.5 (skill) = 10, and the hit count is 30 × 2.0 = 60.
    EXPECT_EQ(item.damage, 10.0f);
    EXPECT_EQ(item.hit_count, 60.0f);
    for (int32_t price : item.price) {
        // The base price is 100 × 1.5 = 150, and each price entry may be up to a fifth above it,
        // just under 180.
        EXPECT_GE(price, 150);
        EXPECT_LT(price, 180);
    }
    // Numbers of the rules whose product the screens could not show give a
    // weapon at the largest the game keeps.
    g_GameRules.weapons[4].max_damage = 3e38f;
    g_GameRules.materials[1].hit_count = -3e38f;
    ASSERT_TRUE(gs.GenerateWeapon(&item, 4, 1, 0));
    EXPECT_EQ(item.damage, kLargestKeptNumber);
    EXPECT_EQ(item.hit_count, -kLargestKeptNumber);
    // The changed rules entries go back to default-constructed values.
    g_GameRules.weapons[4] = WeaponKind{};
    g_GameRules.materials[1] = MaterialKind{};
    g_GameRules.skills[0] = AssembleSkill{};
}

TEST_F(GameStateTest, WeaponPermissions)
{
    GameState();
    struct Case {
        int32_t pers;
        int32_t weapon;
        bool may;
    } cases[] = {{0, 2, true}, {1, 5, true}, {0, 0, false}, {3, 7, true}, {2, 8, false}, {5, 8, true},
                 {6, 4, true}, {7, 5, false}, {10, 0, false}, {-1, 0, false}, {13, 0, false}, {4, 9, false}};
    // Each case is a person type, a weapon type, and whether that person type may hold it; a
    // negative person type is always refused.
    for (const Case& c : cases)
        EXPECT_EQ(MayHoldWeapon(c.pers, c.weapon), c.may) << c.pers << "/" << c.weapon;
}

TEST_F(GameStateTest, NewGameWithoutAnArenaResetsAndReportsFalse)
{
    CZGameState& gs = GameState();
    gs.m_playable_brood = 2;
    // Without a startArena hook NewGame reports false, but it has still reset the block, with
    // brood 2's start cell (6, 13) and 24 persons.
    EXPECT_FALSE(gs.NewGame());
    EXPECT_EQ(gs.m_start_x, 6);
    EXPECT_EQ(gs.m_start_y, 13);
    EXPECT_EQ(gs.m_char_count, 24);

    int32_t started[4] = {};
    bool prepared = false;
    GameServices().prepareNewGameArena = [&] { prepared = true; };
    GameServices().startArena = [&](int32_t id, int32_t x, int32_t y, int32_t e) {
        started[0] = id;
        started[1] = x;
        started[2] = y;
        started[3] = e;
        return true;
    };
    EXPECT_TRUE(gs.NewGame());
    EXPECT_TRUE(prepared);
    EXPECT_EQ(started[0], 10);
    EXPECT_EQ(started[1], -1);
    // The arena is started at level 10 with x of -1, and its last argument equals the playable
    // brood set above.
    EXPECT_EQ(started[3], 2);
}

TEST_F(GameStateTest, PartiesLoseARemovedPersonAndADisbandedPartyStopsMoving)
{
    CZGameState& gs = GameState();
    gs.m_parties.ConstructPartyArray();
    CZParty& p = gs.m_parties.parties[2];
    p.active = 1;
    p.moving = 1;
    p.members[0] = 5;
    p.members[1] = 7;
    p.members[2] = 9;
    p.member_count = 3;
    // Removing member 5 moves the last member, 9, into its slot, lowers the count to 2 and marks
    // the vacated slot -1.
    gs.RemovePersonFromParties(5);
    EXPECT_EQ(p.member_count, 2);
    EXPECT_EQ(p.members[0], 9);
    EXPECT_EQ(p.members[1], 7);
    EXPECT_EQ(p.members[2], -1);
    // Disbanding clears the active and moving flags but leaves the member list and count as they
    // were.
    gs.m_parties.DisbandAllParties();
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.moving, 0);
    EXPECT_EQ(p.member_count, 2);
}
