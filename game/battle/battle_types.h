#pragma once
// The records the arena interface and the creature controllers share: the
// creature order, the creature table with its groups and relation matrix,
// the selection and the hovered creature, and the arena-state bytes of the
// interface (order modes, pause, leave request, armed magic).
//
// Everything here is plain data with one copy per program; the arena build
// empties it before a battle (ResetArenaCreatures) and the arena interface
// resets its own part when it is made.

#include "core/maths.h"

#include <cmath>
#include <cstdint>

class CZController;
class CZGameObject;

// ---- orders -------------------------------------------------------------------

enum : int32_t {
    ORDER_NONE = 0,   // stand where you are
    ORDER_MOVE = 1,   // move to a point
    ORDER_FOLLOW = 2, // follow a creature
    ORDER_ATTACK = 3, // attack a creature
};

// One order handed to a creature controller, by value.
struct CreatureOrder {
    int32_t kind = ORDER_NONE;
    // 0 walk, 1 run; 2 kept by follow orders only; -1 in an issued order:
    // keep the creature's current mode.
    int32_t mode = 0;
    int32_t target = -1; // creature index for kinds 2 and 3
    int32_t spare = 0;   // carried with the order, read by nobody
    float range = 0.0f;
    vec3_t point;

    CreatureOrder() = default;
    void Set(int32_t kind_, int32_t mode_, int32_t target_, int32_t spare_, float range_, vec3_t point_);
    CreatureOrder& operator=(const CreatureOrder& other) = default;
    CreatureOrder(const CreatureOrder& other) = default;
};

// Whether issuing `b` to a creature whose current order is `a` changes
// nothing: same kind; kind 0 the same mode; kind 1 the same mode and point;
// kinds 2 and 3 the same mode, point and target; kinds above 3 never equal.
bool OrdersEqual(const CreatureOrder& a, const CreatureOrder& b);

// ---- the creature table ---------------------------------------------------------

constexpr int32_t kCreatureCapacity = 127;
constexpr int32_t kCreatureGroupCapacity = 10;
constexpr int32_t kGroupMemberCapacity = 32;
constexpr int32_t kSelectionCapacity = 64;

// Creature categories.
enum : int32_t { CREATURE_OTHER = 0, CREATURE_HERBIVORE = 1, CREATURE_PREDATOR = 2, CREATURE_HUMAN = 3 };
// Movement flags of a record.
enum : uint32_t { CREATURE_HOLD = 1u, CREATURE_REPLAN = 2u };
// Visibility states of the perception bytes.
enum : uint8_t { VISIBILITY_UNNOTICED = 0, VISIBILITY_HEARD = 1, VISIBILITY_SEEN = 2 };

struct CreatureRecord {
    CZGameObject* object = nullptr;
    // Written through SetCreaturePosition, which the creature index follows.
    vec3_t pos;
    int32_t screen_x = 0, screen_y = 0; // on the 1024 x 768 interface screen
    float radius = 0.0f;
    int32_t action = 0; // movement / animation state
    int32_t category = CREATURE_OTHER;
    uint32_t flags = 0;
    // Perception states kept by the arena interface: this frame's and the
    // two before.
    uint8_t visibility = 0, visibility_prev = 0, visibility_prev2 = 0;
    int32_t size = 0; // the path searches' clearance
    uint8_t alive = 0;
    int32_t weapon_type = 0; // the weapon shown (human controller)
    float speed = 1.0f;      // speed factor (human controller)
    // The creature's controller (its object's).
    CZController* controller = nullptr;
    // The group it belongs to (AddCreatureToGroup), -1 for none.
    int32_t group = -1;
};

struct CreatureGroup {
    int32_t count = 0;
    int32_t members[kGroupMemberCapacity] = {};
    uint8_t player = 0; // 1 for the group of the playable brood
};

extern CreatureRecord g_Creatures[kCreatureCapacity];
extern int32_t g_CreatureCount;
extern CreatureGroup g_CreatureGroups[kCreatureGroupCapacity];
extern int32_t g_CreatureGroupCount;
// [a][b]: the attitude of group a toward group b; -1 hostile, 1 friendly,
// anything else neutral.
extern int32_t g_GroupRelation[kCreatureGroupCapacity][kCreatureGroupCapacity];
// The player's selection: creature indices.
extern int32_t g_SelectedCreatures[kSelectionCapacity];
extern int32_t g_SelectedCount;
// The creature controller under the mouse this frame, or null.
extern CZController* g_HoveredCreature;

// The length of a vector, and the distance between two creatures'
// positions, on the ground plane. A record's height means different things
// by kind (an animal's body centre, a mammoth's some 400 units up, a
// person's root bone near the ground), so reaches are judged, as paths are
// steered, in x and y only.
inline float GroundLength(const vec3_t& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
inline float GroundDistance(const vec3_t& a, const vec3_t& b) { return GroundLength(a - b); }

// A target nearer than this on the ground stands on the creature's own spot:
// no direction to it can be told, so a creature strikes it without turning.
constexpr float kPointBlank = 30.0f;

// The registered creature count kept within the table.
int32_t CreatureCount();
// The record of a registered creature; null outside 0..count-1.
CreatureRecord* CreatureAt(int32_t index);
// The first group listing the creature; -1 when none.
int32_t GetCreatureGroup(int32_t index);
// The player byte of that group; 0 when none holds it.
uint8_t IsPlayerGroupCreature(int32_t index);
// relation[group of a][group of b]; 0 (neutral) when either is in no group.
int32_t CreatureRelation(int32_t a, int32_t b);
// Appends a creature to a group's members and notes the group in its record;
// false (nothing changed) for a bad group or creature index or a full group.
bool AddCreatureToGroup(int32_t group, int32_t creature);
// Empties the table, the groups, the relations, the selection and the
// hovered creature.
void ResetCreatureTables();

// ---- arena state of the interface ------------------------------------------------

class CZArenaInterface;
extern CZArenaInterface* g_arena_interface;
extern uint8_t g_mode_attack, g_mode_follow, g_point_mode; // at most one set
extern uint8_t g_paused;
extern uint8_t g_leave_request;
extern int32_t g_armed_magic; // -1 none
extern uint8_t g_leave_dialog_open;
extern float g_saved_speed;
// The arena's player-left field: 2 once a creature of the playable brood has
// walked off the arena, 1 once one of the player's group has died.
extern int32_t g_ArenaPlayerLeft;
// Set by the arena build when it placed no creature at all (a story that
// names nobody, models that cannot be cloned): the end check then decides
// the battle on its empty table instead of waiting for creatures that never
// come. Cleared with the arena's creatures and when the map loads.
extern uint8_t g_ArenaBuiltEmpty;
// The alert pause: set (with the game paused as by the pause key, its speed
// kept by the arena interface) when a creature of the player is struck down
// or badly hurt; the arena interface clears it when the game goes on.
extern uint8_t g_AlertPause;
// Per creature: 1.0 the moment it is hit; the arena display lets it fade.
extern float g_CreatureHit[kCreatureCapacity];
