/*
 * Keeps the player's battle selection as a fixed array of creature indices with a stored count,
 * which every reader bounds through SelectionCount. Adding, single-selecting and removing also
 * move the arena interface's focus, and removal puts the last entry into the gap. The order
 * queries compare the selected creatures' current orders against the first one's.
 * CollectCreaturesInScreenRect and CancelOrdersOnHiddenTargets walk the player's groups.
 * GroundMouseOver turns key presses into move orders; it detects fresh presses against key states
 * kept from its previous call, which ResetGroundInput forgets.
 */
#include "game/battle/selection.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/scene.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_input.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/creature_controller.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <algorithm>

namespace {

// ACTION and ALT_ACTION at the previous call of GroundMouseOver.
struct GroundKeys {
    // False until the first call, which seeds both keys with their current state, so a key already
    // held at that call is not taken as a fresh press.
    bool known = false;
    bool action = false;
    bool alt = false;
};
GroundKeys g_groundKeys;

// Callers return -1 after this log line.
void ReportFull(const char* what, int32_t creature)
{
    WriteLogParams("Selection: full (%d creatures), creature %d not %s", kSelectionCapacity, creature, what);
}

const QEL_PERS* PersonOf(int32_t creature)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(CreaturePerson(creature)) : nullptr;
}

// Swap removal in constant time that reorders the list: removing position 0 from [a, b, c] leaves
// [c, b]. A position outside the list does nothing.
void RemoveAt(int32_t position)
{
    const int32_t n = SelectionCount();
    if (position < 0 || position >= n)
        return;
    g_SelectedCreatures[position] = g_SelectedCreatures[n - 1];
    g_SelectedCount = n - 1;
}

} // namespace

// Clamped so that a count stored negative or above the capacity never indexes past
// g_SelectedCreatures.
int32_t SelectionCount() { return std::clamp(g_SelectedCount, 0, kSelectionCapacity); }

// Life is read from the person's parameter, not through the controller.
bool IsCreatureLiving(int32_t creature)
{
    const CreatureRecord* r = CreatureAt(creature);
    if (!r || r->alive != 1)
        return false;
    const QEL_PERS* p = PersonOf(creature);
    return p && p->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
}

CZCreatureController* SelectedController(int32_t position)
{
    if (position < 0 || position >= SelectionCount())
        return nullptr;
    return CreatureController(g_SelectedCreatures[position]);
}

void FocusFirstSelected()
{
    if (!g_arena_interface)
        return;
    g_arena_interface->m_focus_creature = SelectionCount() > 0 ? SelectedController(0) : nullptr;
}

int32_t FindSelectedCreature(int32_t creature)
{
    const int32_t n = SelectionCount();
    for (int32_t i = 0; i < n; ++i)
        if (g_SelectedCreatures[i] == creature)
            return i;
    return -1;
}

int32_t FindSelectedCreatureObject(const CZController* creature)
{
    if (!creature)
        return -1;
    const int32_t index = CreatureIndexOf(creature);
    // A controller found in no record gives -1 here.
    return index < 0 ? -1 : FindSelectedCreature(index);
}

int32_t ToggleCreatureSelection(int32_t creature)
{
    const int32_t at = FindSelectedCreature(creature);
    // Unlike RemoveCreatureFromSelection, this removal leaves the focus unchanged.
    if (at >= 0) {
        RemoveAt(at);
        return 1;
    }
    const int32_t n = SelectionCount();
    if (n >= kSelectionCapacity) {
        ReportFull("toggled in", creature);
        return -1;
    }
    g_SelectedCreatures[n] = creature;
    g_SelectedCount = n + 1;
    return 1;
}

int32_t RemoveCreatureFromSelection(CZController* creature)
{
    if (!creature)
        return -1;
    const int32_t at = FindSelectedCreatureObject(creature);
    if (at < 0)
        return -1;
    RemoveAt(at);
    FocusFirstSelected();
    return at;
}

int32_t SelectSingleCreature(CZController* creature)
{
    if (!creature)
        return -1;
    const int32_t index = CreatureIndexOf(creature);
    if (index < 0)
        return -1;
    // Only slot 0 and the count are written; the old entries stay in the array beyond the count.
    g_SelectedCreatures[0] = index;
    g_SelectedCount = 1;
    if (g_arena_interface)
        g_arena_interface->m_focus_creature = creature;
    return 0;
}

int32_t AddCreatureToSelection(CZController* creature)
{
    if (!creature)
        return -1;
    const int32_t index = CreatureIndexOf(creature);
    if (index < 0)
        return -1;
    // There is no duplicate check, so the same creature can take two entries, and a later toggle
    // removes only the first one found.
    const int32_t n = SelectionCount();
    if (n >= kSelectionCapacity) {
        ReportFull("added", index);
        return -1;
    }
    g_SelectedCreatures[n] = index;
    g_SelectedCount = n + 1;
    if (g_arena_interface)
        g_arena_interface->m_focus_creature = creature;
    return 0;
}

int32_t GetSelectionOrderMode()
{
    const int32_t n = SelectionCount();
    if (n == 0)
        return -1;
    const CZCreatureController* first = SelectedController(0);
    // A selected entry with no controller, first or later, makes the result -1.
    if (!first)
        return -1;
    const int32_t mode = first->m_order.mode;
    for (int32_t i = 1; i < n; ++i) {
        const CZCreatureController* c = SelectedController(i);
        if (!c || c->m_order.mode != mode)
            return -1;
    }
    return mode;
}

int32_t SelectionHasCommonOrder()
{
    const int32_t n = SelectionCount();
    if (n == 0)
        return -1;
    const CZCreatureController* first = SelectedController(0);
    if (!first)
        return -1;
    // Which fields are compared depends on the first order's kind. Move points must be exactly
    // equal, and kinds other than move, follow and attack are compared by kind alone.
    const CreatureOrder& o = first->m_order;
    for (int32_t i = 1; i < n; ++i) {
        const CZCreatureController* c = SelectedController(i);
        if (!c || c->m_order.kind != o.kind)
            return -1;
        const CreatureOrder& k = c->m_order;
        if (o.kind == ORDER_MOVE && (k.point.x != o.point.x || k.point.y != o.point.y || k.point.z != o.point.z))
            return -1;
        if ((o.kind == ORDER_FOLLOW || o.kind == ORDER_ATTACK) && k.target != o.target)
            return -1;
    }
    return 0;
}

int32_t CollectCreaturesInScreenRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* out,
                                     int32_t capacity)
{
    CZGameState* gs = GameStatePtr();
    if (!out || capacity <= 0 || xmin > xmax || ymin > ymax || !gs)
        return 0;
    // The player's creatures, from the groups: one bit each.
    uint64_t players[2] = {0, 0};
    // Both bit words cover indices 0..127: index 70 sets bit 6 of word 1.
    static_assert(kCreatureCapacity <= 128);
    const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
    for (int32_t g = 0; g < groups; ++g) {
        const CreatureGroup& group = g_CreatureGroups[g];
        if (!group.player)
            continue;
        const int32_t members = std::min(std::max(group.count, 0), kGroupMemberCapacity);
        for (int32_t k = 0; k < members; ++k) {
            const uint32_t m = uint32_t(group.members[k]);
            // The unsigned cast turns a negative member into a large value, so it is skipped along
            // with any member of 128 or more.
            if (m < 128u)
                players[m >> 6] |= uint64_t(1) << (m & 63u);
        }
    }
    const CZArenaState* arena = ArenaState();
    const int32_t arenaPersons = arena ? arena->ArenaPersCount() : 0;
    int32_t count = 0;
    const int32_t n = CreatureCount();
    // xmin <= x <= xmax as one unsigned comparison (likewise y).
    const uint64_t w = uint64_t(int64_t(xmax) - xmin), h = uint64_t(int64_t(ymax) - ymin);
    for (int32_t i = 0; i < n && count < capacity; ++i) {
        const CreatureRecord& r = g_Creatures[i];
        if ((uint64_t(int64_t(r.screen_x) - xmin) > w) | (uint64_t(int64_t(r.screen_y) - ymin) > h))
            continue;
        // Only members of a player's group, found through the bit words, and creatures whose
        // record says alive pass.
        if (!((players[i >> 6] >> (i & 63)) & 1u) || r.alive != 1)
            continue;
        // The person of a creature is the arena's person of its local id.
        const QEL_PERS* p = gs->Person(i < arenaPersons ? arena->m_arena_pers[i] : CreaturePerson(i));
        // Living: current life (parameter 24, stored parameter 0 x stored
        // parameter 10, each with its multiplier) above 0.
        if (!p || p->npc != 0 ||
            !(p->params[PARAM_LIFE] * p->multipliers[PARAM_LIFE] * (p->params[PARAM_WOUND] * p->multipliers[PARAM_WOUND]) >
              0.0f))
            continue;
        out[count++] = i;
    }
    return count;
}

void CancelOrdersOnHiddenTargets()
{
    const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
    for (int32_t g = 0; g < groups; ++g) {
        const CreatureGroup& group = g_CreatureGroups[g];
        if (!group.player)
            continue;
        const int32_t n = std::clamp(group.count, 0, kGroupMemberCapacity);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t i = group.members[k];
            if (!IsCreatureLiving(i))
                continue;
            CZCreatureController* c = CreatureController(i);
            if (!c || (c->m_order.kind != ORDER_FOLLOW && c->m_order.kind != ORDER_ATTACK))
                continue;
            const CreatureRecord* target = CreatureAt(c->m_order.target);
            // A target index with no record also counts as unnoticed, so the follower stops.
            if (target && target->visibility != VISIBILITY_UNNOTICED)
                continue;
            CreatureOrder stop;
            // The stop order has kind ORDER_NONE, target -1 and a zero point.
            stop.Set(ORDER_NONE, -1, 0, 0, 0.0f, vec3_t(0.0f, 0.0f, 0.0f));
            c->IssueOrder(stop);
        }
    }
}

void GroundMouseOver(vec3_t position)
{
    const bool action = KeyPressed(ACTION_ACTION);
    const bool alt = KeyPressed(ACTION_ALT_ACTION);
    // Returning here skips the key-state update at the end, so the states from the last call that
    // reached it stay remembered.
    if (!g_Scene || !g_Scene->CursorObject())
        return;
    if (!g_groundKeys.known) {
        g_groundKeys = {true, action, alt};
    }
    // A fresh press is a key held now that was not held at the previous remembered call.
    const bool altPressed = alt && !g_groundKeys.alt;
    const bool actionPressed = action && !g_groundKeys.action;
    const bool modes = g_mode_follow || g_mode_attack || g_point_mode;
    // An armed magic waits for its target while the cursor crosses the
    // ground (and while ACTION clicks the buttons above it); the cancel
    // click, ALT_ACTION, on the bare ground drops it when no magic key is
    // held.
    if ((altPressed && modes) || (altPressed && PollMagicKeys() == -2)) {
        WriteLog("Ground click: the armed mode or magic is dropped");
        g_mode_follow = g_mode_attack = g_point_mode = 0;
    } else if ((altPressed || (actionPressed && g_point_mode)) && SelectionCount() > 0) {
        CreatureOrder order;
        order.Set(ORDER_MOVE, -1, 0, 0, kGroundOrderRange, position);
        CZPathGrid& grid = ArenaPathGrid();
        // A margin of 0 means any point off the grid counts as outside.
        const bool outside = !grid.IsPointNearGrid(position, 0.0f);
        g_mode_follow = g_mode_attack = g_point_mode = 0;
        // The armed modes are cleared and the magic keys are polled once more; the poll's result
        // is not used.
        PollMagicKeys();
        const int32_t n = SelectionCount();
        if (outside) {
            bool allNearEdge = true;
            for (int32_t i = 0; i < n; ++i) {
                const CZCreatureController* c = SelectedController(i);
                // A selected entry with no controller prevents the leave request.
                allNearEdge = allNearEdge && c && c->m_nearEdge != 0;
            }
            if (allNearEdge) {
                g_leave_request = 1;
                WriteLogParams("Ground order: (%.0f, %.0f) lies outside the arena, leave request", double(position.x),
                               double(position.y));
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            CZCreatureController* c = SelectedController(i);
            if (!c)
                continue;
            if (outside) {
                const CreatureRecord* r = CreatureAt(g_SelectedCreatures[i]);
                // Each creature gets the exit nearest its own recorded position, or nearest the
                // clicked point when it has no record. The order object is reused, so only its
                // point changes from one creature to the next; for a click inside the grid every
                // creature gets the same point.
                order.point = grid.FindNearestExit(r ? r->pos : position);
            }
            c->IssueOrder(order);
            WriteLogParams("Ground order: creature %d moves to (%.0f, %.0f)%s", g_SelectedCreatures[i],
                           double(order.point.x), double(order.point.y), outside ? ", the nearest exit" : "");
        }
    }
    // Stored after the orders so that the next call compares against this call's key states.
    g_groundKeys.action = action;
    g_groundKeys.alt = alt;
}

void ResetGroundInput() { g_groundKeys = GroundKeys(); }
