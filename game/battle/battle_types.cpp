/*
 * Holds the one copy of the creature table, its groups and relation matrix, the selection and the
 * interface's arena-state bytes, with the lookups that read them. The lookups clamp the stored
 * counts to the array capacities before indexing, so a bad count gives null, -1 or neutral instead
 * of an out-of-range read. A creature's group is the index written into its record by
 * AddCreatureToGroup, and relations read the matrix through the two creatures' groups.
 */
#include "game/battle/battle_types.h"

#include "core/log.h"
#include "game/battle/creature_grid.h"

#include <algorithm>
#include <bitset>

void CreatureOrder::Set(int32_t kind_, int32_t mode_, int32_t target_, int32_t spare_, float range_, vec3_t point_)
{
    kind = kind_;
    mode = mode_;
    target = target_;
    spare = spare_;
    range = range_;
    point = point_;
}

// Range and spare are never compared, so an order differing from the current one only in range is
// counted as equal and IssueOrder drops it.
bool OrdersEqual(const CreatureOrder& a, const CreatureOrder& b)
{
    if (a.kind != b.kind)
        return false;
    // Exact float comparison with no tolerance: a point moved by the smallest amount makes a new
    // order.
    const bool samePoint = a.point.x == b.point.x && a.point.y == b.point.y && a.point.z == b.point.z;
    switch (a.kind) {
    case ORDER_NONE:
        return a.mode == b.mode;
    case ORDER_MOVE:
        return a.mode == b.mode && samePoint;
    case ORDER_FOLLOW:
    case ORDER_ATTACK:
        return a.mode == b.mode && samePoint && a.target == b.target;
    default:
        return false;
    }
}

CreatureRecord g_Creatures[kCreatureCapacity];
int32_t g_CreatureCount = 0;
CreatureGroup g_CreatureGroups[kCreatureGroupCapacity];
int32_t g_CreatureGroupCount = 0;
int32_t g_GroupRelation[kCreatureGroupCapacity][kCreatureGroupCapacity] = {};
int32_t g_SelectedCreatures[kSelectionCapacity] = {};
int32_t g_SelectedCount = 0;
CZController* g_HoveredCreature = nullptr;

CZArenaInterface* g_arena_interface = nullptr;
uint8_t g_mode_attack = 0, g_mode_follow = 0, g_point_mode = 0;
uint8_t g_paused = 0;
uint8_t g_leave_request = 0;
int32_t g_armed_magic = -1;
uint8_t g_leave_dialog_open = 0;
float g_saved_speed = 1.0f;
int32_t g_ArenaPlayerLeft = 0;
uint8_t g_ArenaBuiltEmpty = 0;
uint8_t g_AlertPause = 0;
float g_CreatureHit[kCreatureCapacity] = {};

// A stored count of 200 reads as 127 and -3 as 0, so loops over CreatureCount never leave the
// array.
int32_t CreatureCount() { return std::clamp(g_CreatureCount, 0, kCreatureCapacity); }

CreatureRecord* CreatureAt(int32_t index)
{
    return index >= 0 && index < CreatureCount() ? &g_Creatures[index] : nullptr;
}

// The index is bounded by the capacity, not the count, but the group must lie below the clamped
// group count: with 3 groups, a record naming group 4 gives -1.
int32_t GetCreatureGroup(int32_t index)
{
    if (index < 0 || index >= kCreatureCapacity)
        return -1;
    const int32_t g = g_Creatures[index].group;
    return g >= 0 && g < std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity) ? g : -1;
}

bool AddCreatureToGroup(int32_t group, int32_t creature)
{
    if (group < 0 || group >= kCreatureGroupCapacity || creature < 0 || creature >= kCreatureCapacity)
        return false;
    CreatureGroup& g = g_CreatureGroups[group];
    // A full group (32 members) or a bad stored count refuses the creature; neither the group nor
    // the record changes.
    if (g.count < 0 || g.count >= kGroupMemberCapacity)
        return false;
    // Duplicates are not checked: adding a creature twice lists it twice, and its record keeps the
    // latest group.
    g.members[g.count++] = creature;
    g_Creatures[creature].group = group;
    CreatureIndexChanged();
    return true;
}

uint8_t IsPlayerGroupCreature(int32_t index)
{
    const int32_t g = GetCreatureGroup(index);
    return g < 0 ? 0 : g_CreatureGroups[g].player;
}

int32_t CreatureRelation(int32_t a, int32_t b)
{
    const int32_t ga = GetCreatureGroup(a), gb = GetCreatureGroup(b);
    if (ga < 0 || gb < 0) {
        // A creature outside every group is neutral to all (logged once per
        // creature index).
        static std::bitset<kCreatureCapacity + 1> reported;
        // The creature without a group: a when a has none, otherwise b.
        const int32_t lone = ga < 0 ? a : b;
        // Indices outside the table share the extra bit at kCreatureCapacity, so they are logged
        // once between them.
        const size_t k = lone >= 0 && lone < kCreatureCapacity ? size_t(lone) : size_t(kCreatureCapacity);
        if (!reported.test(k)) {
            reported.set(k);
            WriteLogParams("Battle: creature %d belongs to no group, taken as neutral", lone);
        }
        return 0;
    }
    return g_GroupRelation[ga][gb];
}

// Only the table, groups, relations, selection, hovered creature and hit values are cleared; the
// arena-state bytes (pause, modes, leave request, g_ArenaBuiltEmpty, g_AlertPause) keep their
// values.
void ResetCreatureTables()
{
    for (CreatureRecord& r : g_Creatures)
        r = CreatureRecord();
    g_CreatureCount = 0;
    for (CreatureGroup& g : g_CreatureGroups)
        g = CreatureGroup();
    g_CreatureGroupCount = 0;
    for (auto& row : g_GroupRelation)
        for (int32_t& v : row)
            v = 0;
    g_SelectedCount = 0;
    g_HoveredCreature = nullptr;
    for (float& h : g_CreatureHit)
        h = 0.0f;
    CreatureIndexChanged();
}
