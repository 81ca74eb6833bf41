#pragma once
// Weapons as the campaign keeps them: one WeaponItem per weapon, and the
// ItemStore of a map cell or of the player (1024 items packed from index 0
// plus the cell's level and food resources). Both are stored raw in the
// game-state block and so in save games.

#include <cstddef>
#include <cstdint>

struct WeaponItem {
    int32_t type;     // index into the rules' weapons; -1 = empty
    int32_t material; // index into the materials; -1 when empty
    int32_t skill;    // index into the assemble skills; -1 when empty
    float damage;
    float hit_count; // durability
    int32_t price[4];

    // A new item: type, material and skill -1, the rest zero.
    void Reset();
    bool IsEmpty() const { return type == -1; }
};
static_assert(sizeof(WeaponItem) == 36);
static_assert(offsetof(WeaponItem, material) == 4);
static_assert(offsetof(WeaponItem, skill) == 8);
static_assert(offsetof(WeaponItem, damage) == 12);
static_assert(offsetof(WeaponItem, hit_count) == 16);
static_assert(offsetof(WeaponItem, price) == 20);

constexpr int32_t kStoreCapacity = 1024;

struct ItemStore {
    int32_t level_id; // 0..10, the cell's level; 7 = not walkable
    WeaponItem items[kStoreCapacity];
    int32_t count;
    int32_t fish_population;
    float fish;
    int32_t root_population;
    float roots;
    int32_t berry_population;
    float berries;
    int32_t meat_population;
    float meat;

    // Construction: every item new (Reset), count 0, the rest zero.
    void Construct();
    // Every item's bytes 0xFF and the count 0 (a campaign reset).
    void Empty();
    // Appends a copy of the item. A full store (or a count that is out of
    // range) refuses it: logged, false, the store unchanged.
    bool AddItem(const WeaponItem& item);
    // The item count kept within 0..1024.
    int32_t ValidCount() const;
};
static_assert(sizeof(ItemStore) == 36904);
static_assert(offsetof(ItemStore, items) == 4);
static_assert(offsetof(ItemStore, count) == 36868);
static_assert(offsetof(ItemStore, fish_population) == 36872);
static_assert(offsetof(ItemStore, fish) == 36876);
static_assert(offsetof(ItemStore, root_population) == 36880);
static_assert(offsetof(ItemStore, roots) == 36884);
static_assert(offsetof(ItemStore, berry_population) == 36888);
static_assert(offsetof(ItemStore, berries) == 36892);
static_assert(offsetof(ItemStore, meat_population) == 36896);
static_assert(offsetof(ItemStore, meat) == 36900);
