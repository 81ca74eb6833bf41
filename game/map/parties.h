#pragma once
// Parties on the global map: the geometry of the 16 x 16 map, the checked
// access to the per-cell tables, the operations the map screen calls to put
// a party together and send it, the routes over the global-map path grid,
// and the party step the world tick runs once per tick (one world unit of
// movement per party, with walking events, enemy sightings, battles and
// arrivals queued on the game state's event queue).
//
// The records themselves (CZParty, CZPartyList, CZGlobalMapState, the cell
// owner table) live with the game state in game/state/map_records.h.

#include "core/maths.h"
#include "game/state/game_state.h"
#include "game/state/map_records.h"

#include <cstddef>
#include <cstdint>

class CZGameObject;

// ---- map geometry and cells ----------------------------------------------------

constexpr float kMapCellSize = 389.0f;

// Centre of cell (x, y) in world units: (389 x - 2978, 389 y - 2992, 0).
vec3_t MapCellCentre(int32_t x, int32_t y);
// The cell of a world point, each coordinate cut toward zero (a point off
// the map gives a cell off the map; a non-finite one gives (-1, -1)).
MapCell MapCellOfPoint(float wx, float wy);
// A route point (map cell coordinates held as floats) cut to its cell.
MapCell MapCellOfRoutePoint(const vec3_t& p);
bool MapCellOnMap(int32_t x, int32_t y);
// The cell's level id from its record ((15 - y) x 16 + x); -1 off the map.
int32_t MapCellLevel(int32_t x, int32_t y);
// The level's pass flag from the rules' arenas table; false off the map.
bool MapCellPassable(int32_t x, int32_t y);
// The owner-table entry (x x 16 + y), null off the map.
CellOwner* MapCellOwnerEntry(int32_t x, int32_t y);
// The owning brood; -1 off the map.
int32_t MapCellOwner(int32_t x, int32_t y);
// The cell event table's entry (x x 16 + y); -1 off the map.
int32_t MapCellEvent(int32_t x, int32_t y);

// ---- party list operations -------------------------------------------------------

// The brood of the party's first member; -1 without one.
int32_t PartyTribe(const CZParty& party);

// A party of one person in cell (x, y), in the lowest free slot, which
// becomes current. All slots taken: nothing happens.
void CreateParty(CZPartyList& list, int32_t person, int32_t x, int32_t y);
// Appends the person to the current party. False without a current party,
// or (logged) when it already holds 64 members.
bool AddPartyMember(CZPartyList& list, int32_t person);
// Takes the person out of the current party, keeping the order; a party
// left empty is cancelled. False when the person is not a member.
bool RemovePartyMember(CZPartyList& list, int32_t person);
// Frees the current party's slot (its figure deleted); no current party.
void CancelCurrentParty(CZPartyList& list);
bool HasCurrentParty(const CZPartyList& list);
// The current party's destination point and cell; without a current party
// "Error: m_current_party not set" is logged.
void SetPartyDestination(CZPartyList& list, const vec3_t& point);
// Routes the current party to its destination, puts its totem figure on the
// map and starts it walking; its members become travelling. Without a
// route the party stays current.
void SendCurrentParty(CZPartyList& list);
// The route from `from` to `to` over the global-map grid (clearance 1),
// stored destination first in map cell coordinates; false (nothing stored)
// when the grid finds no path.
bool MakePartyRoute(CZPartyList& list, int32_t party, const vec3_t& from, const vec3_t& to);
// The party's totem model: the tribe's base name ("deers_totem" ...) and
// "_shaman", "_warrior" or "_women" by the most numerous kind of member.
// An empty name for a party of no tribe 0..4.
void GetPartyTotemName(const CZPartyList& list, int32_t party, char* name, size_t size);

// One step of every moving party of the list (the world tick calls it once
// per tick with the game state's party list).
void UpdatePartyOnMap(CZPartyList& list);
// The same on the game state's own party list.
void UpdatePartyOnMap();
// A walkable game event that stops the party on its way (random draw per
// event); true when one did.
bool TryWalkingEvent(CZPartyList& list, int32_t party, MapCell k, MapCell from);
// The second cell of a battle in the player's cell (x, y): a passable
// neighbour held by the playable brood (the last in the search order), else
// the attacked cell itself. Never (-1, -1) for a cell on the map.
MapCell FindRetreatCell(int32_t x, int32_t y);

// The values the party step keeps between ticks.
struct PartyStepState {
    int32_t height_counter = 0;
    // 1 when the last route point reached lay in a cell not held by the
    // playable brood.
    int32_t foreign_cell = 0;
};
PartyStepState& PartyStep();

// ---- the rest of the world state --------------------------------------------------

// Sets the tribe's can-attack flag, logging "Now i Can Attack You" when it
// was clear.
void SetTribeCanAttack(CZGlobalMapState& state);
// Shows (1) or hides (0) the named object and its whole chain; nothing when
// no object has that name.
void SetObjectChainVisible(const char* name, int32_t flag);
// What a gatherer brings from a cell holding `held` of a resource with the
// rules' `factor`: up to 25, nothing from an empty cell or with a factor
// below 0 (or not a number).
float GatheredShare(float held, float factor);
// Adds a person's half-day yield (when staying in its cell) and subtracts
// one meal from the game state's four balance counters.
void AddPersonFoodBalance(QEL_PERS person);

// The party's totem figure when it is a live object of the dynamic list.
CZGameObject* PartyFigure(const CZParty& party);
