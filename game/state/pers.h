#pragma once
// The person record: every person and animal of a campaign, in the person
// table of the game-state block (so its layout is part of the save format).
// Parameters 0..21 are stored (times a multiplier); 22..32 are derived from
// the others, from the rule tables and from the time of day.

#include "core/maths.h"
#include "game/state/weapon_item.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kPersStoredParams = 22;
constexpr int32_t kPersParamCount = 33;
constexpr int32_t kFaceCodeCount = 9;

// Person types (index into the rules' characters).
enum : int32_t {
    PERS_SHAMAN_1 = 0,
    PERS_SHAMAN_2,
    PERS_WARRIOR_1,
    PERS_WARRIOR_2,
    PERS_WARRIOR_3,
    PERS_WARRIOR_4,
    PERS_WOMAN_1,
    PERS_WOMAN_2,
    PERS_DEER,
    PERS_LEOPARD,
    PERS_BEAR,
    PERS_WOLF,
    PERS_MAMONT,
    PERS_TYPE_COUNT
};

// Parameter ids.
enum : int32_t {
    PARAM_LIFE = 0,
    PARAM_STAMINA = 1,
    PARAM_MIND = 2,
    PARAM_DEXTERITY = 3,
    PARAM_FISH_SATISFACTION = 4,
    PARAM_BERRY_SATISFACTION = 5,
    PARAM_MEAT_SATISFACTION = 6,
    PARAM_ROOT_SATISFACTION = 7,
    PARAM_WOMAN = 8, // integer
    PARAM_WOUND = 10,
    PARAM_WEARINESS = 11,
    PARAM_FISH_MEAL = 13,
    PARAM_BERRY_MEAL = 14,
    PARAM_MEAT_MEAL = 15,
    PARAM_ROOT_MEAL = 16,
    PARAM_SATIETY = 17,
    PARAM_WEAPON_SLOT = 18, // integer
    PARAM_SIZE = 19,
    PARAM_SPEED = 20,
    PARAM_DEFENCE = 21,
    PARAM_FORCE = 22,
    PARAM_DAMAGE = 23,
    PARAM_EFFECTIVE_LIFE = 24,
    PARAM_EFFECTIVE_STAMINA = 25,
    PARAM_EFFECTIVE_MIND = 26,
    PARAM_EFFECTIVE_DEXTERITY = 27,
    PARAM_VIEW = 28,
    PARAM_HEAR = 29,
    PARAM_HEAR_VIEW_FACTOR = 30,
    PARAM_DEXTERITY_SHARE = 31,
    PARAM_EVASION = 32,
};

// Food stocks of the game state (TakeFromStock).
enum : int32_t { STOCK_MEAT = 0, STOCK_FISH = 1, STOCK_BERRIES = 2, STOCK_ROOTS = 3 };

struct QEL_PERS {
    int32_t face_codes[kFaceCodeCount]; // -1 none
    uint32_t object;          // handle of the person's object in the arena; cleared on load
    int32_t type;             // -1 = free record
    uint32_t story_character; // the story's character record, 0 none
    int32_t npc;              // non-zero: not in the player's team panel
    uint8_t from_story;       // 1 when an arena story made the person
    char name[67];            // Windows-1251
    int32_t brood;            // 0..4 a tribe, 11..15 a wild herd, -1 none
    int32_t cell_x;
    int32_t cell_y;
    WeaponItem weapons[3];
    int32_t party; // the global map's party field
    int32_t feeding_level;
    int32_t index;     // own index in the person table
    int32_t map_state; // 2 = staying in its cell
    float params[kPersStoredParams];
    float multipliers[kPersParamCount];
    vec3_t extra;

    // Construction: Reset, the weapon slots empty, the vector zero.
    void Construct();
    // A record made free or new: type -1, the words at 44 and 48 and the
    // byte at 52 zero, brood -1, party 0, feeding level 2, own index -1,
    // parameters 4..7, 10..17, 20, 21 to their start values, multipliers 1.
    void Reset();

    bool IsFree() const { return type == -1; }

    float GetPersParam(int32_t id) const;
    float GetPersParamRaw(int32_t id) const;
    void SetPersParam(int32_t id, float value);
    float* HAGetParamL(int32_t id);
    float* GetMyltiplierLink(int32_t id);
    int32_t ResetPersMultipliers();

    void SetPersCellX(int32_t x) { cell_x = x; }
    void SetPersCellY(int32_t y) { cell_y = y; }
    int32_t GetPersBrood() const { return brood; }
    void SetPersBrood(int32_t b) { brood = b; }
    int32_t GetPersMapState() const { return map_state; }
    void SetPersMapState(int32_t s) { map_state = s; }
    int32_t IsPersWoman() const;
    void SetPersWomanFlag(int32_t flag);
    char* GetPersName() { return name; }
    // Copies the text, cut to the field.
    void SetPersName(const char* text);

    // Integer parameters (8 and 18) as stored.
    int32_t ParamInt(int32_t id) const;
    void SetParamInt(int32_t id, int32_t value);

    // The slot whose weapon's best distance is nearest to d (ties keep the
    // lower slot); -1 with all slots empty.
    int32_t PickWeaponForDistance(float distance) const;
    void ApplyStaminaCost(int32_t rate, float time);
    void ApplyDamage(float damage);
    void DropWeaponsOnDeath();
    void FeedPerson();
};
static_assert(sizeof(QEL_PERS) == 488);
static_assert(offsetof(QEL_PERS, object) == 36);
static_assert(offsetof(QEL_PERS, type) == 40);
static_assert(offsetof(QEL_PERS, story_character) == 44);
static_assert(offsetof(QEL_PERS, npc) == 48);
static_assert(offsetof(QEL_PERS, from_story) == 52);
static_assert(offsetof(QEL_PERS, name) == 53);
static_assert(offsetof(QEL_PERS, brood) == 120);
static_assert(offsetof(QEL_PERS, cell_x) == 124);
static_assert(offsetof(QEL_PERS, cell_y) == 128);
static_assert(offsetof(QEL_PERS, weapons) == 132);
static_assert(offsetof(QEL_PERS, party) == 240);
static_assert(offsetof(QEL_PERS, feeding_level) == 244);
static_assert(offsetof(QEL_PERS, index) == 248);
static_assert(offsetof(QEL_PERS, map_state) == 252);
static_assert(offsetof(QEL_PERS, params) == 256);
static_assert(offsetof(QEL_PERS, multipliers) == 344);
static_assert(offsetof(QEL_PERS, extra) == 476);

// Set by a meal that left a person hungry; read and cleared by the world tick.
extern uint8_t g_HungerFlag;

// Takes `amount` (none when below zero) from a food stock of the game state,
// or the whole stock when it holds less, a stock below zero too; returns
// what was taken (0 for a bad stock).
float TakeFromStock(int32_t stock, float amount);
// Hours of the game clock's day, (hour x 60 + minute) / 60.
double GetDayTimeHours();
// 0 at midnight, 1 at noon.
double GetDaylight();
