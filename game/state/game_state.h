#pragma once
// The game-state block: the one record of a running campaign (every person,
// every weapon store, the clocks, the scheduled events, the stocks, the five
// tribes' map states, the player's parties and the event queue). A save
// game is this block written whole, so its layout is a file format and
// every offset is pinned below.
//
// Scripts read and write the block through addresses into it, so it lives
// in the script arena (one block, allocated once, never moved); its script
// address is what the `gamestate` variable and the person records handed to
// scripts point at. Fields that name engine objects (a person's object, an
// event's sign, a party's totem) hold 32-bit handles and are cleared when a
// save is loaded.

#include "game/state/game_date.h"
#include "game/state/game_event.h"
#include "game/state/map_records.h"
#include "game/state/pers.h"
#include "game/state/weapon_item.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

constexpr int32_t CHARACTERS_MAX = 1024;
constexpr int32_t kSpareWeaponCount = 256;
constexpr int32_t kProfileNameSize = 32;
constexpr int32_t kWeaponTypeCount = 9;

// Active states.
enum : int32_t {
    STATE_GLOBAL_MAP = 1,
    STATE_ARENA = 2,
    STATE_HIRING = 3,
    STATE_EQUIPMENT = 4,
    STATE_PERSON_INFO = 5,
    STATE_HALTED = 6,
};

// The four clocks.
enum : int32_t { CLOCK_NOW = 0, CLOCK_NEXT_EVENT = 1, CLOCK_NEXT_MEAL = 2, CLOCK_NEXT_RENEWAL = 3 };

struct CZGameState {
    ItemStore m_player_store; // the weapons on offer to the player
    ItemStore m_cells[kCellCount]; // level and resources: (15 - y) x 16 + x; weapons: x x 16 + y
    QEL_PERS m_pers[CHARACTERS_MAX];
    WeaponItem m_spare_weapons[kSpareWeaponCount];
    int32_t m_char_count; // records taken since the last reset
    int32_t m_active_state;
    int32_t m_sel_y;
    int32_t m_sel_x;
    int32_t m_sel_pers; // -1 none
    int32_t m_playable_brood;
    GameDate m_dates[4];
    int32_t m_cell_events[kCellCount]; // x x 16 + y, -1 none
    int32_t m_game_over;
    int32_t m_game_won;
    GameEvent m_events[kGameEventCapacity];
    int32_t m_event_count;
    vec3_t m_reserved_a;
    vec3_t m_reserved_b;
    char m_profile[kProfileNameSize];
    int32_t m_balance[4];     // meat, fish, roots, berries
    int32_t m_tribe_flags[5];
    float m_stocks[4];        // meat, fish, berries, roots
    int32_t m_won_totals[4];
    int32_t m_counters[8];    // joined, living, enemies killed, animals by kind
    uint8_t m_attack_flags[5];
    uint8_t m_spare0[3];
    CZGlobalMapState m_map_states[kTribeCount]; // tribes 2, 0, 1, 3, 4
    int32_t m_start_x;
    int32_t m_start_y;
    CZPartyList m_parties;
    GameEventQueue m_queue;
    uint8_t m_dolmens[5];
    uint8_t m_spare1[3];

    // Construction (once): stores, persons, spare weapons, clocks, events,
    // vectors, map states, parties and queue made new; profile "Default".
    void Construct();

    // GAMESTATE.ClearState: starts a campaign over, from the block as it is
    // constructed: only the profile and the playable brood are kept. The
    // last campaign's party figures and event signs leave the scene.
    void ClearState();
    // GAMESTATE.NewGame: ClearState, then the tutorial's cave arena.
    bool NewGame();
    void SetActiveState(int32_t n) { m_active_state = n; }
    int32_t GetActiveState() const { return m_active_state; }

    // Person i's own index = i for every record below m_char_count.
    void RenumberPersons();
    // Takes the person out of the player's parties.
    void RemovePersonFromParties(int32_t person);
    // Index of the game event with exactly this name, -1 when none.
    int32_t FindGameEvent(const char* name) const;

    // Makes a person of a type on a cell: the lowest free record. -1 (and a
    // log line) when no record is free.
    int32_t CreatePers(int32_t type, int32_t x, int32_t y);
    // The form some callers use, with a flag before the cell; the flag has
    // no effect.
    int32_t CreatePers(int32_t type, int32_t /*unusedFlag*/, int32_t x, int32_t y) { return CreatePers(type, x, y); }
    // A priced weapon of (type, material, skill); false for a bad type or
    // material (logged), the item unchanged.
    bool GenerateWeapon(WeaponItem* item, int32_t type, int32_t material, int32_t skill);
    void GeneratePersName(int32_t person);

    // A person record, null for an index outside 0..1023.
    QEL_PERS* Person(int32_t index);
    // The store of a cell's level and resources ((15 - y) x 16 + x) and of
    // its weapons (x x 16 + y); null off the map.
    ItemStore* CellResources(int32_t x, int32_t y);
    ItemStore* CellWeapons(int32_t x, int32_t y);

    // After a load: every handle field cleared, every count that indexes a
    // table brought into its range (logged), texts terminated.
    void AfterLoad();
};
static_assert(std::is_standard_layout_v<CZGameState>);
static_assert(sizeof(CZGameState) == 11388472);
static_assert(offsetof(CZGameState, m_player_store) == 0);
static_assert(offsetof(CZGameState, m_cells) == 36904);
static_assert(offsetof(CZGameState, m_pers) == 9484328);
static_assert(offsetof(CZGameState, m_spare_weapons) == 9984040);
static_assert(offsetof(CZGameState, m_char_count) == 9993256);
static_assert(offsetof(CZGameState, m_active_state) == 9993260);
static_assert(offsetof(CZGameState, m_sel_y) == 9993264);
static_assert(offsetof(CZGameState, m_sel_x) == 9993268);
static_assert(offsetof(CZGameState, m_sel_pers) == 9993272);
static_assert(offsetof(CZGameState, m_playable_brood) == 9993276);
static_assert(offsetof(CZGameState, m_dates) == 9993280);
static_assert(offsetof(CZGameState, m_cell_events) == 9993360);
static_assert(offsetof(CZGameState, m_game_over) == 9994384);
static_assert(offsetof(CZGameState, m_game_won) == 9994388);
static_assert(offsetof(CZGameState, m_events) == 9994392);
static_assert(offsetof(CZGameState, m_event_count) == 10037400);
static_assert(offsetof(CZGameState, m_reserved_a) == 10037404);
static_assert(offsetof(CZGameState, m_reserved_b) == 10037416);
static_assert(offsetof(CZGameState, m_profile) == 10037428);
static_assert(offsetof(CZGameState, m_balance) == 10037460);
static_assert(offsetof(CZGameState, m_tribe_flags) == 10037476);
static_assert(offsetof(CZGameState, m_stocks) == 10037496);
static_assert(offsetof(CZGameState, m_won_totals) == 10037512);
static_assert(offsetof(CZGameState, m_counters) == 10037528);
static_assert(offsetof(CZGameState, m_attack_flags) == 10037560);
static_assert(offsetof(CZGameState, m_spare0) == 10037565);
static_assert(offsetof(CZGameState, m_map_states) == 10037568);
static_assert(offsetof(CZGameState, m_start_x) == 11149088);
static_assert(offsetof(CZGameState, m_start_y) == 11149092);
static_assert(offsetof(CZGameState, m_parties) == 11149096);
static_assert(offsetof(CZGameState, m_queue) == 11371308);
static_assert(offsetof(CZGameState, m_dolmens) == 11388464);
static_assert(offsetof(CZGameState, m_spare1) == 11388469);

// The block, built on first use (ConstructGameState); null only when the
// script arena cannot hold it.
CZGameState* GameStatePtr();
// The block; a program that cannot make it cannot run, so this aborts then.
CZGameState& GameState();
// Its script address.
uint32_t GameStateAddress();
// Builds the block (once): allocates it in the script arena, constructs it,
// fills the permission table, seeds the random generator and loads the
// global map's path grid (through the services below). Called in main
// after the scene has moved into `base_dir`.
void ConstructGameState();

// Weapon permission table: [person type 0..12][weapon type 0..8], 1 = may
// hold. Persons outside the table may hold nothing.
extern uint8_t g_WeaponPermissions[PERS_TYPE_COUNT][kWeaponTypeCount];
bool MayHoldWeapon(int32_t persType, int32_t weaponType);
// The built-in level map: entry (i, j) is cell (x = j, y = 15 - i); the level
// id is the entry minus 1.
extern const uint8_t kBuiltInLevelMap[kMapSize][kMapSize];
// Home cell of the playable brood, set by ClearState ((-1, -1) before).
extern MapCell g_PlayerHomeCell;
// 1 once the final screen's result titles were shown; kept outside the
// block (not saved) and cleared by ClearState with the living counter, so
// every campaign shows its own titles.
extern uint8_t g_ResultsShown;

// What the game state needs from subsystems built beside it. Each is
// optional: without it the call does nothing (or the neutral value below).
struct GameStateServices {
    // GAMESTATE.StartArena (level id, x, y, ignored); false without it.
    std::function<bool(int32_t, int32_t, int32_t, int32_t)> startArena;
    // NewGame's arena preparation: no arena persons, the tutorial story.
    std::function<void()> prepareNewGameArena;
    // The running arena's drop factor in percent (100 without it).
    std::function<int32_t()> arenaDropFactor;
    // The campaign outcome test after a person starved.
    std::function<void()> checkGameOutcome;
    // Clears the global map's cell-strip-shown byte.
    std::function<void()> clearCellStripShown;
    // Loads the global map's path grid ("Global_Map.raw").
    std::function<void()> loadGlobalPathGrid;
};
GameStateServices& GameServices();
