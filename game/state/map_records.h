#pragma once
// The global map's records that the game-state block holds: the party
// (members, position, route, totem figure), the list of 64 parties, and the
// per-tribe map state. Their layouts are part of the save format. Also the
// tribes' home cells and the cell owner table (outside the block).
//
// The party operations of the global map screen build on these records;
// here are only those a campaign reset and the person code need.

#include "core/maths.h"
#include "game/state/game_date.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kMapSize = 16;
constexpr int32_t kCellCount = kMapSize * kMapSize;
constexpr int32_t kTribeCount = 5;
constexpr int32_t kPartyCapacity = 64;
constexpr int32_t kPartyMemberCapacity = 64;
constexpr int32_t kRouteCapacity = 256;

// Home cell (cave) of each tribe 0..4.
struct MapCell {
    int32_t x;
    int32_t y;
};
extern const MapCell kTribeHomeCells[kTribeCount];

struct CZParty {
    int32_t members[kPartyMemberCapacity]; // person indices; free slots -1
    int32_t member_count;
    vec3_t start;
    vec3_t position;    // world units
    vec3_t destination; // world units
    uint8_t active;
    uint8_t moving;
    uint8_t stopped;
    uint8_t spare;
    uint32_t totem; // handle of the totem figure; not meaningful after a load
    char totem_name[64];
    vec3_t route[kRouteCapacity]; // map cells, destination first
    int32_t route_count;
    int32_t reserved0[2];
    vec3_t destination_cell;
    int32_t reserved1;
    int32_t enemy_reported;

    // Vectors zero, members -1, flags 0, no route, enemy reported 1.
    void Construct();
    // The count kept within 0..64.
    int32_t ValidMemberCount() const;
};
static_assert(sizeof(CZParty) == 3472);
static_assert(offsetof(CZParty, member_count) == 256);
static_assert(offsetof(CZParty, start) == 260);
static_assert(offsetof(CZParty, position) == 272);
static_assert(offsetof(CZParty, destination) == 284);
static_assert(offsetof(CZParty, active) == 296);
static_assert(offsetof(CZParty, moving) == 297);
static_assert(offsetof(CZParty, stopped) == 298);
static_assert(offsetof(CZParty, totem) == 300);
static_assert(offsetof(CZParty, totem_name) == 304);
static_assert(offsetof(CZParty, route) == 368);
static_assert(offsetof(CZParty, route_count) == 3440);
static_assert(offsetof(CZParty, reserved0) == 3444);
static_assert(offsetof(CZParty, destination_cell) == 3452);
static_assert(offsetof(CZParty, reserved1) == 3464);
static_assert(offsetof(CZParty, enemy_reported) == 3468);

struct CZPartyList {
    CZParty parties[kPartyCapacity];
    int32_t m_current_party; // the party being assembled, -1 none

    void ConstructPartyArray();
    // Clears the active and moving flags and deletes the totem figure.
    void DisbandParty(int32_t party);
    void DisbandAllParties();
    // In every active party each slot holding the person takes the last
    // member, and the count drops (the party stays even when empty).
    void RemovePersonFromParties(int32_t person);
};
static_assert(sizeof(CZPartyList) == 222212);
static_assert(offsetof(CZPartyList, m_current_party) == 222208);

struct CZGlobalMapState {
    CZPartyList parties;
    uint8_t zeroed[16];
    int32_t tribe;
    int32_t home_x;
    int32_t home_y;
    uint8_t can_attack;
    uint8_t spare[3];
    GameDate dates[3];

    // Party list constructed, zero fields, three dates = the clock.
    void Construct(const GameDate& clock);
    // Stores the tribe; for 0..4 also its home cell.
    void SetPlayerTribe(int32_t tribe);
};
static_assert(sizeof(CZGlobalMapState) == 222304);
static_assert(offsetof(CZGlobalMapState, zeroed) == 222212);
static_assert(offsetof(CZGlobalMapState, tribe) == 222228);
static_assert(offsetof(CZGlobalMapState, home_x) == 222232);
static_assert(offsetof(CZGlobalMapState, home_y) == 222236);
static_assert(offsetof(CZGlobalMapState, can_attack) == 222240);
static_assert(offsetof(CZGlobalMapState, dates) == 222244);

// The cell owner table (8 bytes per cell, cell (x, y) at x x 16 + y; not
// saved): the owning tribe (-1 none, -2 contested) and three flags.
struct CellOwner {
    int32_t owner;
    uint8_t equipment;   // kept by the map's cell selection
    uint8_t visited;     // kept by the map screens
    uint8_t unreported;  // 1 until "see_enemy" was raised for the cell
    uint8_t spare;
};
static_assert(sizeof(CellOwner) == 8);
extern CellOwner g_CellOwners[kCellCount];
// Every entry: owner -1, flags 1, 0, 1.
void ResetCellOwners();

// Index of cell (x, y) in the tables indexed x x 16 + y; -1 off the map.
inline int32_t CellIndexXY(int32_t x, int32_t y)
{
    return (x < 0 || y < 0 || x >= kMapSize || y >= kMapSize) ? -1 : x * kMapSize + y;
}
