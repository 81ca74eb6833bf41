#pragma once
// The indexes of the rules' tables (weapon types, materials, assemble
// skills, person types, feeding levels) that the game writes into the block
// from ranges of its own, whatever the loaded rules hold. The code that
// writes them takes them from here, and the rules reader names those of
// them the rules lack (and gives the materials, skills and feeding levels
// among them records of factors 1). An index beyond the rules' count reads
// a zero record through the checked access of rules.h.

#include "game/state/pers.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fixed_indexes {

// The shop's restock (RestockWeapons, game/map/world_tick.cpp) draws weapon
// types, materials and assemble skills below these.
constexpr int32_t kShopWeaponTypes = 9;
constexpr int32_t kShopMaterials = 7;
constexpr int32_t kShopSkills = 4;

// The hire pool (RefreshHirePool, game/map/world_tick.cpp) is made of the
// human types below this.
constexpr int32_t kHireTypes = 8;

// A new animal's natural weapon (CreatePers, game/state/game_state.cpp):
// its type by animal (deer, leopard, bear, wolf, mamont), of one material
// and skill.
constexpr int32_t kAnimalWeaponTypes[PERS_MAMONT - PERS_DEER + 1] = {10, 13, 12, 9, 11};
constexpr int32_t kAnimalWeaponMaterial = 3;
constexpr int32_t kAnimalWeaponSkill = 3;

// A new human's start weapons (the table in CreatePers): types up to 7,
// materials up to 6, all of one skill.
constexpr int32_t kLargestStartWeaponType = 7;
constexpr int32_t kLargestStartMaterial = 6;
constexpr int32_t kStartWeaponSkill = 0;

// The club of a fighter who enters an arena without a weapon he may hold
// (CZHumanController, game/battle/human_controller.cpp).
constexpr int32_t kClubType = 2;
constexpr int32_t kClubMaterial = 6;
constexpr int32_t kClubSkill = 0;

// The feeding level of a new person record (QEL_PERS::Reset,
// game/state/pers.cpp); a meal then sets a level of the rules, or of the
// reader's stand-ins when the rules hold none.
constexpr int32_t kNewPersonFeedingLevel = 2;

// The largest index of each table that the game writes whatever the rules.
// (Story persons' weapons are found by name among the rules' records, or
// are material and skill 0.)
constexpr int32_t kLargestWeaponType =
    std::max({kShopWeaponTypes - 1, *std::max_element(std::begin(kAnimalWeaponTypes), std::end(kAnimalWeaponTypes)),
              kLargestStartWeaponType, kClubType});
constexpr int32_t kLargestMaterial =
    std::max({kShopMaterials - 1, kAnimalWeaponMaterial, kLargestStartMaterial, kClubMaterial});
constexpr int32_t kLargestSkill = std::max({kShopSkills - 1, kAnimalWeaponSkill, kStartWeaponSkill, kClubSkill});
// Persons are made of the hire pool's types, the new campaign's tribes'
// (ClearState: 0, 2, 6), the animals' and those a story or its rewards name
// (PersTypeByName, game/rules/name_tables.cpp): every type up to the
// mammoth.
constexpr int32_t kLargestPersonType = PERS_MAMONT;
constexpr int32_t kLargestFeedingLevel = kNewPersonFeedingLevel;

static_assert(kLargestWeaponType < kRuleTableCapacity && kLargestMaterial < kRuleTableCapacity &&
              kLargestSkill < kRuleTableCapacity);
static_assert(kHireTypes - 1 <= kLargestPersonType && kLargestPersonType < PERS_TYPE_COUNT);
static_assert(kLargestFeedingLevel < kFeedingLevelCapacity);

} // namespace fixed_indexes
