#pragma once
// The rule tables of the game: weapon kinds, materials, assemble skills,
// arena levels, character types, feeding levels, the speed constant and the
// game events. They are filled once at start-up by the reader of
// "params.xml" and only read afterwards. Every table has a fixed capacity
// and a count; records beyond the count are zero.

#include "game/state/game_event.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr int32_t kRuleTableCapacity = 32;
constexpr int32_t kFeedingLevelCapacity = 5;

// The largest number the game keeps of a person, a weapon or a store. No
// campaign's numbers come near it; it keeps each number the screens show
// meaningful, and gives a write a finite end to saturate at (a sum or a
// product of finite numbers can be infinite). The rules reader keeps what
// becomes such a number within it, and the save check refuses a block
// holding one beyond it.
constexpr float kLargestKeptNumber = 1e9f;

// A number as the game keeps it: within +-kLargestKeptNumber, and 0 for one
// that is not a number. Each step of the game that writes such a number
// from a sum, a product or a rules' value (meals, gathering, trade, hiring,
// rewards, training, magic, strikes and wounds) writes it through this, so
// a block the save check passes stays one it passes, however absurd the
// rules' numbers.
inline float KeptNumber(float v)
{
    return std::isnan(v) ? 0.0f : std::clamp(v, -kLargestKeptNumber, kLargestKeptNumber);
}

// An amount to take from the stocks (a meal, a price) as the game takes it:
// one below zero, or one that is not a number (of absurd rules or a
// person's absurd parameters), is none, so taking it never adds to a stock.
inline float NoneBelowZero(float amount) { return amount > 0.0f ? amount : 0.0f; }

// Up to five sound (or animal) names of a record.
struct RuleSoundList {
    int32_t count;
    char names[5][32];
};

struct WeaponKind {
    char name[64]; // Windows-1251
    char texture[64];
    char model[64];
    float max_damage;
    float protection_factor;
    float opt_dist; // best fighting distance
    float max_dist;
    float price;
    int32_t sex;
    float hit_cost;
    RuleSoundList strike_sounds;
};

struct MaterialKind {
    char name[64];
    char texture[64];
    float hit_count;
    float damage_factor;
    float price_factor;
    char text[32];
    RuleSoundList hit_flash_sounds;
};

struct AssembleSkill {
    char name[64];
    float hit_count_factor;
    float damage_factor;
    float price_factor;
    char text1[32];
    char text2[32];
    char text3[32];
};

struct ArenaAnimals {
    int32_t count;
    struct {
        char name[32];
        int32_t count;
    } entries[5];
};

struct ArenaKind {
    char name[64];
    int32_t attack;
    int32_t pass;
    int32_t fish_population;
    int32_t root_population;
    int32_t berry_population;
    int32_t meat_population;
    ArenaAnimals animals;
};

struct CharacterType {
    char name[32];
    char model[32];
    char name_im[64];
    char name_rod[64];
    char name_dat[64];
    RuleSoundList hit_cries;
    RuleSoundList war_cries;
    RuleSoundList step_sounds;
    int32_t size;
    int32_t hearing_range;
    int32_t view_range;
    int32_t base_life_min, base_life_max;
    int32_t base_mind_min, base_mind_max;
    int32_t base_stamina_min, base_stamina_max;
    int32_t base_dexterity_min, base_dexterity_max;
    float meat_gathering, fish_gathering, berry_gathering, root_gathering;
    float spd_up_life, spd_up_stamina, spd_up_dexterity, spd_up_mind;
    float cost_run, cost_walk, cost_walk_down, cost_static_down, cost_static;
    int32_t base_price;
};

struct FeedingLevel {
    char name[32];
    char text[32];
    float value; // the satiety from which this level holds
    float force;
    float dexterity;
    float stamina;
    float mind;
};

struct GameRules {
    WeaponKind weapons[kRuleTableCapacity];
    int32_t weapon_count;
    MaterialKind materials[kRuleTableCapacity];
    int32_t material_count;
    AssembleSkill skills[kRuleTableCapacity];
    int32_t skill_count;
    ArenaKind arenas[kRuleTableCapacity];
    int32_t arena_count;
    CharacterType characters[kRuleTableCapacity];
    int32_t character_count;
    FeedingLevel feeding[kFeedingLevelCapacity];
    int32_t feeding_count;
    float speed_coeff;
    GameEvent events[kGameEventCapacity];
    int32_t event_count;
};

// The one set of rules (zero but for speed_coeff 0.06 until read).
extern GameRules g_GameRules;

// Checked access: a zero record for an index outside the table's capacity,
// so a bad index read from a save or a script never reads past a table.
const WeaponKind& RuleWeapon(int32_t type);
const MaterialKind& RuleMaterial(int32_t material);
const AssembleSkill& RuleSkill(int32_t skill);
const ArenaKind& RuleArena(int32_t level);
const CharacterType& RuleCharacter(int32_t type);
const FeedingLevel& RuleFeeding(int32_t level);
// The counts kept within their capacities.
int32_t RuleFeedingCount();
int32_t RuleEventCount();
