/*
 * Gives read access to the one global set of rules. Each lookup goes through a bounds check that
 * returns a shared zero record for an index outside the table's capacity, and counts are clamped
 * to their capacities.
 */
#include "game/state/rules.h"

#include <algorithm>

// Starts zero except speed_coeff, so derived parameters and lookups made before the rules are read
// see zero records.
GameRules g_GameRules = [] {
    GameRules r{};
    r.speed_coeff = 0.06f;
    return r;
}();

namespace {

template <class T, int32_t N>
const T& At(const T (&table)[N], int32_t i)
{
    // One zero record per record type, shared by every out-of-range lookup and returned read-only.
    static const T zero{};
    return (i >= 0 && i < N) ? table[i] : zero;
}

} // namespace

const WeaponKind& RuleWeapon(int32_t type) { return At(g_GameRules.weapons, type); }
const MaterialKind& RuleMaterial(int32_t material) { return At(g_GameRules.materials, material); }
const AssembleSkill& RuleSkill(int32_t skill) { return At(g_GameRules.skills, skill); }
const ArenaKind& RuleArena(int32_t level) { return At(g_GameRules.arenas, level); }
const CharacterType& RuleCharacter(int32_t type) { return At(g_GameRules.characters, type); }
const FeedingLevel& RuleFeeding(int32_t level) { return At(g_GameRules.feeding, level); }
// A negative count gives 0, and one above the capacity gives the capacity.
int32_t RuleFeedingCount() { return std::clamp(g_GameRules.feeding_count, 0, kFeedingLevelCapacity); }
int32_t RuleEventCount() { return std::clamp(g_GameRules.event_count, 0, kGameEventCapacity); }
