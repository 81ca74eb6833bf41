#pragma once
// The arena state: the one description of the arena battle being prepared or
// fought. It names the story file the next arena reads, lists the persons of
// the game state that take part (each under a local id, its position in the
// list), keeps what the story said (messages, follow-up events, spawn places,
// placed characters, rewards) and the attitude tables of the rules, and the
// arena's level id and start point. One global object, reached through
// ArenaState() (null before it is built and after it is gone).

#include "core/maths.h"
#include "game/state/weapon_item.h"

#include <cstdint>

constexpr int32_t kArenaPersCapacity = 1024;
constexpr int32_t kSpawnPlaceCapacity = 32;
constexpr int32_t kStoryCharacterCapacity = 64;
constexpr int32_t kStoryRewardCapacity = 32;
constexpr int32_t kAttitudeTableCapacity = 128;
constexpr int32_t kAttitudeBroods = 20;

struct StoryInfo {
    char entrance_message[1024]; // Windows-1251
    char win_message[1024];
    char lose_message[1024];
    char esc_message[1024];
    char win_event[64];
    int32_t win_event_start;
    int32_t win_event_wait;
    char lose_event[64];
    int32_t lose_event_start;
    int32_t lose_event_wait;
    int32_t drop_factor; // percent

    // Texts empty, numbers 0, drop factor 100.
    void Reset();
};

struct StorySpawnPlace {
    char name[32];
    vec3_t position; // world units, z 0
    float radius;
};

struct StoryWeapon {
    int32_t type; // -1 empty slot
    int32_t skill;
    int32_t material;
};

struct StoryCharacter {
    char name[32]; // person type, totem animal, "random_animals" or a pool object
    int32_t brood;
    int32_t place;  // index into the spawn places
    float radius;   // side of the square it is placed in
    int32_t att_player;
    int32_t mood;             // 1 attack, 2 protection, 3 patrol
    int32_t condition_to_win; // 0 none, 1 must be dead, 2 must stay alive
    int32_t person;           // filled by the arena build
    int32_t npc;
    StoryWeapon weapons[3];

    // Name empty, the weapon slots empty (-1), the rest zero.
    void Reset();
};

struct StoryReward {
    char name[32]; // a person type name, "roots", "berries", "fish" or "meat"
    int32_t count;
};

struct AttitudeTable {
    char name[32];
    int32_t att[kAttitudeBroods][kAttitudeBroods]; // [one's brood][the other's]
};

class CZArenaState {
public:
    CZArenaState();
    ~CZArenaState();
    CZArenaState(const CZArenaState&) = delete;
    CZArenaState& operator=(const CZArenaState&) = delete;

    // The person index of a local id; -1 (logged) outside 0..count-1.
    int32_t GetPers(int32_t localId) const;
    // The first local id of a person; -1 when it is not in the arena.
    int32_t FindLocalId(int32_t person) const;
    // Appends a person; false (logged) when the list is full.
    bool AddArenaPers(int32_t person);
    void SetStartPoint(int32_t x, int32_t y);
    // Copies the name, cut to the field (logged); null empties it.
    void SetStoryFile(const char* name);
    // Index of the first attitude table with exactly this name; -1 when
    // absent or null.
    int32_t FindAttTable(const char* name) const;
    // The counts kept within their capacities.
    int32_t ArenaPersCount() const;
    int32_t AttTableCount() const;

    WeaponItem m_items[kStoreCapacity];
    int32_t m_item_count = 0;
    char m_story_file[128] = {};
    int32_t m_arena_pers[kArenaPersCapacity] = {};
    int32_t m_arena_pers_count = 0;
    StoryInfo m_story;
    StorySpawnPlace* m_player_place = nullptr;
    StorySpawnPlace* m_enemy_place = nullptr;
    StorySpawnPlace m_spawn_places[kSpawnPlaceCapacity] = {};
    int32_t m_spawn_place_count = 0;
    StoryCharacter m_characters[kStoryCharacterCapacity];
    int32_t m_character_count = 0;
    StoryReward m_rewards[kStoryRewardCapacity] = {};
    int32_t m_reward_count = 0;
    StoryReward m_esc_rewards[kStoryRewardCapacity] = {};
    int32_t m_esc_reward_count = 0;
    vec3_t m_start_point;
    int32_t m_story_read_flag = 0; // set to 0 by every story reading
    AttitudeTable m_att_tables[kAttitudeTableCapacity] = {};
    int32_t m_att_table_count = 0;
    int32_t m_arena_id = 0; // the params.xml arenas record
    int32_t m_enemy_brood = 0;
    int32_t m_player_brood = 0;
    // The two leave permissions of the arena: a negative value forbids the
    // player's fighters to leave it. Nothing lowers them, so they start at 0
    // and the leave dialog lets the fighters go.
    int32_t m_leave_permission[2] = {0, 0};
    int32_t m_current_att_table = -1;
};

// The global arena state; null when none exists.
CZArenaState* ArenaState();

// GetPers and FindLocalId of the global arena state (-1 without one).
int32_t GetArenaPers(int32_t localId);
int32_t GetArenaLocalId(int32_t person);
