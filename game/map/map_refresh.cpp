/*
 * Runs the global map's per-frame refresh. It posts EM_TIME to keep itself going, reads the
 * cursor, handles the keys of whichever screen is active and shows hover hints. While no screen
 * covers the map, it advances the world in fixed steps. Each world step rebuilds the g_CellOwners
 * table from the persons' cells, then updates the world and the dolmen chains. Figures reads that
 * table to add or remove campfires and totems and calls BuildTerritoryFences, which replaces every
 * zabor object with rows along the edge of the player's land.
 */
#include "game/map/map_refresh.h"

#include "core/console.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/maths.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/global_map.h"
#include "game/map/hiring_screen.h"
#include "game/map/map_parts.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/map/person_screens.h"
#include "game/map/world_tick.h"
#include "game/state/game_state.h"
#include "game/state/queued_names.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using map_parts::EnablePlane;
using map_parts::EnableText;
using map_parts::FirstPart;

// DirectInput key codes.
constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyW = 0x11;
constexpr uint8_t kKeyE = 0x12;
constexpr uint8_t kKeyReturn = 0x1C;
constexpr uint8_t kKeyLeftCtrl = 0x1D;
constexpr uint8_t kKeyA = 0x1E;
constexpr uint8_t kKeyC = 0x2E;
constexpr uint8_t kKeySpace = 0x39;

// True only on the frame the key goes down (held in keys, not in prevkeys), so holding a key acts
// once.
bool NewlyPressed(uint8_t key) { return keys[key] && !prevkeys[key]; }

// Clamps the state's count to 0..CHARACTERS_MAX, so loops over m_pers stay inside the array even
// for a negative or oversized count.
int32_t PersonCount(const CZGameState& gs) { return std::clamp(gs.m_char_count, 0, CHARACTERS_MAX); }

// Sets the text only when the handle's first part is a text window; a gone object or another class
// is left untouched, like the map_parts switches.
void WriteText(handle_t h, const char* text)
{
    if (CZLink* l = FirstPart(h); l && l->GetObjectClass() == OBJ_TEXT_WINDOW)
        static_cast<CZTextWindow*>(l)->SetText(text);
}

// The hit point of the last figure ray.
vec3_t g_lastFigureHit;

// Casts a ray straight down from height 1000 above (x, y), skipping ignore, with range 100000;
// true on a hit. Without a scene it returns false and hit keeps what the caller put in it.
bool GroundBelow(float x, float y, vec3_t& hit, CZGameObject* ignore)
{
    if (!g_Scene)
        return false;
    int32_t bone = -1, tri = -1;
    return SceneGetRayCollision(*g_Scene, vec3_t(x, y, 1000.0f), vec3_t(0.0f, 0.0f, -1.0f), hit, bone, tri, ignore,
                                100000.0f) != nullptr;
}

// Enemy figures show only when m_showenemy is exactly 1; a missing variable or any other value
// hides them.
bool ShowEnemyFigures()
{
    const CZConsoleVar* v = g_Console.FindVar("m_showenemy");
    return v && v->value == 1.0f;
}

// Deletes the object only if the handle still resolves and a scene exists, but always nulls the
// handle.
void DeleteHandle(handle_t& h)
{
    if (CZLink* l = ResolveLink(h); l && g_Scene)
        g_Scene->DeleteObject(l);
    h = kNullHandle;
}

// Index of the first of the kFigureSlots slots whose handle no longer resolves, or -1 when every
// slot holds a live object.
int32_t FreeSlot(const handle_t* slots)
{
    for (int32_t k = 0; k < kFigureSlots; ++k)
        if (!ResolveLink(slots[k]))
            return k;
    return -1;
}

// ---- hover hints of the screens ----

struct Rect {
    int32_t x0, x1, y0, y1;
    // Strict bounds: a cursor exactly on an edge counts as outside.
    bool Holds(float x, float y) const { return x > x0 && x < x1 && y > y0 && y < y1; }
};

// A parameter row's rectangle, where its tooltip appears, and the two parameter ids read from the
// person.
struct ParamHint {
    Rect r;
    int32_t x, y;
    int32_t effective, base;
};

// A tooltip record shown at (x, y) after delay while the cursor is inside r.
struct Hint {
    Rect r;
    int32_t record;
    int32_t x, y; // y -1: the cursor's
    uint32_t delay;
};

// Shows record 10 with the effective value and the larger of effective and base. For example,
// effective 7 and base 5 give {7, 7}, and effective 4 and base 6 give {4, 6}.
void ShowParamHint(const ParamHint& h, const QEL_PERS& p)
{
    const int32_t eff = FloatToIntSaturated(p.GetPersParam(h.effective));
    const int32_t base = FloatToIntSaturated(p.GetPersParam(h.base));
    ShowTooltipFormatted(10, h.x, h.y, 2000, {eff, std::max(eff, base)});
}

// True when one of the chain's rectangles held the cursor (its hint shown).
bool ShowFirstHint(const Hint* hints, size_t n, const MapCursor& c)
{
    // Only the first rectangle holding the cursor shows its hint, so earlier entries win where
    // rectangles overlap.
    for (size_t k = 0; k < n; ++k)
        if (hints[k].r.Holds(c.x, c.y)) {
            ShowTooltipAt(hints[k].record, hints[k].x, hints[k].y < 0 ? int32_t(c.y) : hints[k].y, hints[k].delay);
            return true;
        }
    return false;
}

// Mode 5. False when the refresh ends here (no selected person).
bool PersonInfoHints(CZGlobalMap& map, const MapCursor& c)
{
    // Life, stamina, dexterity and mind rows; their y ranges do not overlap, so at most one shows.
    static constexpr ParamHint kParams[4] = {
        {{490, 735, 145, 185}, 550, 190, PARAM_EFFECTIVE_LIFE, PARAM_LIFE},
        {{490, 735, 195, 235}, 550, 240, PARAM_EFFECTIVE_STAMINA, PARAM_STAMINA},
        {{490, 735, 245, 285}, 550, 290, PARAM_EFFECTIVE_DEXTERITY, PARAM_DEXTERITY},
        {{490, 735, 295, 335}, 550, 340, PARAM_EFFECTIVE_MIND, PARAM_MIND},
    };
    static constexpr Hint kLabels[8] = {
        {{340, 415, 148, 178}, 11, 400, 202, 2000}, {{312, 440, 206, 231}, 12, 400, 266, 2000},
        {{286, 469, 256, 283}, 13, 400, 310, 2000}, {{307, 448, 320, 342}, 14, 400, 310, 200},
        {{423, 471, 406, 458}, 15, 450, 420, 2000}, {{576, 629, 502, 552}, 16, 600, 530, 2000},
        {{690, 756, 415, 462}, 17, 630, 460, 2000}, {{546, 630, 357, 393}, 18, 600, 360, 2000},
    };
    CZGameState& gs = GameState();
    const QEL_PERS* p = gs.Person(gs.m_sel_pers);
    // No selected person, or a freed slot (type -1): the caller stops the whole refresh, skipping
    // the tooltip hide and the world.
    if (!p || p->type == -1)
        return false;
    // Every parameter rectangle holding the cursor is checked; the label chain below can show its
    // hint in the same frame and set the flag too.
    for (const ParamHint& h : kParams)
        if (h.r.Holds(c.x, c.y)) {
            ShowParamHint(h, *p);
            map.person_info_flag = 1;
        }
    if (ShowFirstHint(kLabels, 8, c))
        map.person_info_flag = 1;
    return true;
}

// Mode 3.
void HiringHints(CZGlobalMap& map, const MapCursor& c)
{
    // Price hints use y -1, so each appears at the cursor's height.
    static constexpr Hint kPrices[4] = {
        {{768, 853, 233, 276}, 7, 750, -1, 2000},
        {{778, 848, 258, 332}, 6, 750, -1, 2000},
        {{794, 839, 340, 400}, 8, 750, -1, 2000},
        {{797, 858, 410, 465}, 9, 750, -1, 2000},
    };
    // The hiring screen lists mind, life, dexterity and stamina in that order; the labels below
    // share these rows' y ranges, and the tooltip positions match the person info screen's.
    static constexpr ParamHint kParams[4] = {
        {{485, 710, 260, 286}, 550, 190, PARAM_EFFECTIVE_MIND, PARAM_MIND},
        {{485, 710, 316, 345}, 550, 240, PARAM_EFFECTIVE_LIFE, PARAM_LIFE},
        {{485, 710, 370, 395}, 550, 290, PARAM_EFFECTIVE_DEXTERITY, PARAM_DEXTERITY},
        {{485, 710, 425, 460}, 550, 340, PARAM_EFFECTIVE_STAMINA, PARAM_STAMINA},
    };
    static constexpr Hint kLabels[4] = {
        {{285, 485, 260, 286}, 14, 400, 202, 2000},
        {{285, 485, 316, 345}, 11, 400, 266, 2000},
        {{285, 485, 370, 395}, 12, 400, 310, 2000},
        {{285, 485, 425, 460}, 13, 400, 310, 2000},
    };
    // Prices are hinted even with no selected person; the parameter rows need one.
    if (ShowFirstHint(kPrices, 4, c))
        map.person_info_flag = 1;
    CZGameState& gs = GameState();
    if (const QEL_PERS* p = gs.Person(gs.m_sel_pers); p && p->type != -1)
        for (const ParamHint& h : kParams)
            if (h.r.Holds(c.x, c.y)) {
                ShowParamHint(h, *p);
                map.person_info_flag = 1;
            }
    if (ShowFirstHint(kLabels, 4, c))
        map.person_info_flag = 1;
}

// ---- shortcuts ----

void SelectWholeCell(CZGlobalMap&)
{
    CZGameState& gs = GameState();
    // Any party being formed is cancelled first, so the whole cell starts a fresh one.
    CancelCurrentParty(gs.m_parties);
    CellStrip& strip = MapCellStrip();
    // Posts EM_COMMAND (5, 1) to each shown strip button that still resolves.
    for (int32_t k = 0; k < kCellStripShown; ++k)
        if (CZGameObject* b = ResolveGameObject(strip.buttons[k]); b && g_Scene)
            g_Scene->PostMessage(b->Handle(), EM_COMMAND, 5, 1);
    // Marks every entry of the selection array, shown or not.
    std::memset(strip.selected, 1, sizeof strip.selected);
    int32_t taken = 0;
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        // Only the player's own persons who stay there can join a party.
        if (p.type == -1 || p.cell_x != gs.m_sel_x || p.cell_y != gs.m_sel_y || p.brood != gs.m_playable_brood ||
            p.map_state == 1)
            continue;
        // The first eligible person creates the party on the selected cell and becomes the
        // selected person; each later one joins it.
        if (!HasCurrentParty(gs.m_parties)) {
            CreateParty(gs.m_parties, i, gs.m_sel_x, gs.m_sel_y);
            gs.m_sel_pers = i;
        } else {
            AddPartyMember(gs.m_parties, i);
        }
        ++taken;
    }
    WriteLogParams("Global map: %d persons of cell (%d, %d) make the party", taken, gs.m_sel_x, gs.m_sel_y);
}

void MapShortcuts(CZGlobalMap& map)
{
    // These tutorials are called every frame the map is open, in this order.
    Tutorial(12);
    Tutorial(14);
    Tutorial(15);
    Tutorial(9);
    // The menu key, or Escape where it is bound to CANCEL as in the arena.
    if ((KeyPressed(ACTION_MENU, false) && !KeyPressed(ACTION_MENU, true)) ||
        (KeyPressed(ACTION_CANCEL, false) && !KeyPressed(ACTION_CANCEL, true)))
        map.OpenEscapeMenu();
    // The letter shortcuts need left Ctrl held, and only the first newly pressed letter in the
    // order A, W, E, C acts.
    if (!keys[kKeyLeftCtrl])
        return;
    if (NewlyPressed(kKeyA)) {
        SelectWholeCell(map);
    } else if (NewlyPressed(kKeyW)) {
        // Clearing the hover flag lets the refresh hide the map's hover tooltip once the equipment
        // screen is open.
        map.map_hover_flag = 0;
        OpenEquipment();
        HideTooltip();
        Tutorial(2);
    } else if (NewlyPressed(kKeyE)) {
        OnEquipButton();
    } else if (NewlyPressed(kKeyC)) {
        OpenHiring();
        Tutorial(1);
    }
}

void BalancePanel(CZGlobalMap& map, const MapCursor& c)
{
    // All four texts and icons are hidden each frame; they come back only while the cursor is in
    // the top band, x 286..881 and y 0..64.
    for (int32_t k = 0; k < 4; ++k) {
        EnableText(map.balance_texts[k], false);
        EnablePlane(map.balance_icons[k], false);
    }
    if (!(c.x > 286.0f && c.x < 881.0f && c.y > 0.0f && c.y < 64.0f))
        return;
    CZGameState& gs = GameState();
    // m_balance is zeroed, then summed over the playable brood's living persons, so it reflects
    // only this frame.
    std::memset(gs.m_balance, 0, sizeof gs.m_balance);
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i)
        if (gs.m_pers[i].type != -1 && gs.m_pers[i].brood == gs.m_playable_brood)
            AddPersonFoodBalance(gs.m_pers[i]);
    // The texts in their order: meat, berries, fish, roots; the counters
    // are meat, fish, roots, berries.
    static constexpr int32_t kCounter[4] = {0, 3, 1, 2};
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t v = gs.m_balance[kCounter[k]];
        char text[32];
        // Positive values get a plus sign: 3 prints "+3", 0 prints "0", -2 prints "-2".
        std::snprintf(text, sizeof text, v > 0 ? "+%d" : "%d", v);
        WriteText(map.balance_texts[k], text);
        EnableText(map.balance_texts[k], true);
        EnablePlane(map.balance_icons[k], true);
    }
}

void Figures(CZGlobalMap& map)
{
    CZGameState& gs = GameState();
    const int32_t brood = gs.m_playable_brood;
    const bool showEnemy = ShowEnemyFigures();
    GlobalMapScreen& screen = MapScreenGlobals();
    // The fence is rebuilt once, after every cell of the player had its
    // figures made: it depends on the owner table alone.
    bool fencesDue = false;
    // First pass: shows the selected cell's strip once and makes missing campfires and totems.
    for (int32_t x = 0; x < kMapSize; ++x)
        for (int32_t y = 0; y < kMapSize; ++y) {
            const CellOwner& c = g_CellOwners[x * kMapSize + y];
            // A cell of nobody (-1) or contested (-2) is never the player's,
            // whatever the playable brood holds.
            const bool mine = c.owner >= 0 && c.owner == brood;
            // The strip is shown only for the player's own selected cell while strip_shown is 0.
            // The byte then stays 1 until the clearCellStripShown hook resets it.
            if (x == gs.m_sel_x && y == gs.m_sel_y && mine && !screen.strip_shown) {
                ShowCellPersons(gs.m_sel_x, gs.m_sel_y, map.owner);
                SetWidgetEnabled(MapCellStrip().left, 0);
                screen.strip_shown = 1;
            }
            // A cell that already has a campfire, or whose equipment flag is 0, gets nothing new.
            if (map.campfire_index[x][y] != -1 || !c.equipment)
                continue;
            const bool owned = c.owner != -1;
            // Figures go on own cells, on visited cells someone holds, and with m_showenemy on any
            // held cell; a contested cell (-2) counts as held.
            if (!(mine || (c.visited && owned) || (showEnemy && owned)))
                continue;
            const int32_t fire = FreeSlot(map.campfires);
            // Foreign cells get a totem too; contested cells get only a campfire.
            const bool foreign = !mine && c.owner != -2;
            int32_t totemSlot = !mine ? FreeSlot(map.totems) : -1;
            // Nothing is cloned when every campfire slot is taken; the totem made below is then
            // deleted again.
            CZGameObject* campfire = fire >= 0 && g_Scene ? g_Scene->CloneObject("Campfire", 1) : nullptr;
            if (fire >= 0)
                map.campfires[fire] = HandleOf(campfire);
            CZGameObject* totem = nullptr;
            if (foreign && totemSlot >= 0 && g_Scene) {
                char name[32];
                std::snprintf(name, sizeof name, "totem_small_%d", c.owner);
                totem = g_Scene->CloneObject(name, 1);
                map.totems[totemSlot] = HandleOf(totem);
            }
            if (campfire) {
                map.campfire_index[x][y] = fire;
                map.last_campfire = fire;
                // Cell centre at 389 units per cell: cell (2, 3) gives x 778 - 2978 = -2200 and y
                // 1167 - 2992 = -1825.
                const float fx = float(x) * 389.0f - 2978.0f, fy = float(y) * 389.0f - 2992.0f;
                vec3_t hit(fx, fy, 0.0f);
                // The ray skips the campfire itself so it meets the ground below it.
                GroundBelow(fx, fy, hit, campfire);
                g_lastFigureHit = hit;
                campfire->SetBonePosition(0, vec3_t(fx, fy, hit.z));
                if (foreign && c.owner != -1 && totem) {
                    map.totem_index[x][y] = totemSlot;
                    map.last_totem = totemSlot;
                    // The totem stands 50 units further in y than the campfire (-2942 against
                    // -2992), at the same height.
                    totem->SetBonePosition(0, vec3_t(fx, float(y) * 389.0f - 2942.0f, hit.z));
                }
                WriteLogParams("Global map: a campfire%s on cell (%d, %d) of tribe %d", totem ? " and a totem" : "",
                               x, y, c.owner);
            } else if (totem) {
                // Without its campfire the cell is tried again next frame.
                DeleteHandle(map.totems[totemSlot]);
            }
            // Reached only by cells that got as far as figure-making, so fences are rebuilt in a
            // frame where an own cell without a campfire was handled.
            fencesDue |= mine;
        }
    if (fencesDue)
        BuildTerritoryFences();
    // Second pass: removes the figures of cells now held by nobody, or foreign, unvisited and not
    // shown.
    for (int32_t x = 0; x < kMapSize; ++x)
        for (int32_t y = 0; y < kMapSize; ++y) {
            const CellOwner& c = g_CellOwners[x * kMapSize + y];
            int32_t& fire = map.campfire_index[x][y];
            if (fire == -1)
                continue;
            // Shown enemies keep their figures (taking them away here would
            // make them again on the next frame, every frame).
            const bool gone = c.owner == -1 || (c.owner != brood && !c.visited && !showEnemy);
            if (!gone)
                continue;
            DeleteHandle(map.campfires[fire]);
            fire = -1;
            int32_t& t = map.totem_index[x][y];
            if (t != -1) {
                DeleteHandle(map.totems[t]);
                t = -1;
            }
        }
}

} // namespace

MapCursor& MapCursorPosition()
{
    // A single function-local static, written at each refresh and read by the hint code.
    static MapCursor c;
    return c;
}

// Adds the frame time, taking a negative value as 0, then takes out whole steps while the total is
// above kWorldStepMs; the remainder waits for later frames. With a step of 100, accumulator 30 and
// frame 250 make 280, which gives 2 steps and leaves 80. A total exactly equal to one step gives
// none.
int32_t TakeWorldSteps(int32_t& accumulator, int32_t frameMs)
{
    accumulator += std::max(frameMs, 0);
    int32_t steps = 0;
    while (accumulator > kWorldStepMs) {
        accumulator -= kWorldStepMs;
        ++steps;
    }
    return steps;
}

void WorldStep()
{
    // Owners are rebuilt before the world update, so the update sees this step's ownership.
    UpdateCellOwners();
    UpdateGameWorld();
    const CZGameState& gs = GameState();
    // Each dolmen chain follows its own m_dolmens entry: 0 deers, 1 bears, 2 wolfs, 3 mamonts, 4
    // leopards.
    SetObjectChainVisible("dolmen_bears", gs.m_dolmens[1]);
    SetObjectChainVisible("dolmen_deers", gs.m_dolmens[0]);
    SetObjectChainVisible("dolmen_wolfs", gs.m_dolmens[2]);
    SetObjectChainVisible("dolmen_leopards", gs.m_dolmens[4]);
    SetObjectChainVisible("dolmen_mamonts", gs.m_dolmens[3]);
}

void UpdateCellOwners()
{
    CZGameState& gs = GameState();
    for (CellOwner& c : g_CellOwners) {
        // A cell not visited in the last rebuild gets its unreported byte set; then every cell is
        // cleared to owner -1, equipment 1, not visited.
        if (!c.unreported && !c.visited)
            c.unreported = 1;
        c.owner = -1;
        c.equipment = 1;
        c.visited = 0;
    }
    static constexpr int32_t kMetByte[5] = {0, 2, 1, 4, 3}; // by brood
    const int32_t brood = gs.m_playable_brood;
    const int32_t n = PersonCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        if (p.type == -1)
            continue;
        const int32_t x = p.cell_x, y = p.cell_y;
        if (!MapCellOnMap(x, y))
            continue;
        // The playable brood's persons mark their cell and the eight around it as visited. Persons
        // are walked in order, so the meeting check below sees only marks made so far.
        if (p.brood == brood)
            for (int32_t dx = -1; dx <= 1; ++dx)
                for (int32_t dy = -1; dy <= 1; ++dy)
                    if (MapCellOnMap(x + dx, y + dy))
                        g_CellOwners[(x + dx) * kMapSize + y + dy].visited = 1;
        CellOwner& c = g_CellOwners[x * kMapSize + y];
        // The first person on an unclaimed cell claims it unless its map_state is 1. A person in
        // state 1 leaves owner -1 and equipment 0, so a later person can still claim the cell.
        if (c.owner == -1) {
            c.equipment = p.map_state != 1 ? 1 : 0;
            if (c.equipment)
                c.owner = p.brood;
            // A foreign tribe claiming a cell the player sees counts as met: its map states may
            // attack and its attack flag is set through kMetByte.
            if (c.visited && c.owner >= 0 && c.owner < kTribeCount && c.owner != brood) {
                for (CZGlobalMapState& s : gs.m_map_states)
                    if (s.tribe == c.owner)
                        SetTribeCanAttack(s);
                gs.m_attack_flags[kMetByte[c.owner]] = 1;
            }
        }
        // A second brood on a held cell makes it contested (-2), and the cell stays -2 for the
        // rest of this rebuild.
        if (c.owner != -1 && c.owner != p.brood)
            c.owner = -2;
    }
    // Deers, wolfs, bears, leopards, mamonts.
    static constexpr int32_t kBaseOrder[5] = {0, 2, 1, 4, 3};
    // A tribe's home cave held by the player and not yet flagged queues the take-base text, flags
    // the tribe once and retires every person of that brood (type -1).
    for (const int32_t tribe : kBaseOrder) {
        if (tribe == brood)
            continue;
        const MapCell cave = kTribeHomeCells[tribe];
        if (g_CellOwners[cave.x * kMapSize + cave.y].owner != brood || gs.m_tribe_flags[tribe] != 0)
            continue;
        gs.m_queue.PushGameEventText(queued_names::kTakeBase[tribe], cave.x, cave.y);
        gs.m_tribe_flags[tribe] = 1;
        int32_t retired = 0;
        for (int32_t i = 0; i < n; ++i)
            if (gs.m_pers[i].type != -1 && gs.m_pers[i].brood == tribe) {
                gs.m_pers[i].type = -1;
                ++retired;
            }
        WriteLogParams("Global map: the cave of tribe %d taken, %d of its persons gone", tribe, retired);
    }
}

// Drops the start point to the ground once, then lays zabor_00..zabor_04 a step apart, all at that
// height. With a parent, the positions are made relative to its bone 0 and the pieces are
// attached; on a miss or with no scene, z is 0.
void PlaceFenceRow(const vec3_t& start, const vec3_t& step, CZGameObject* parent)
{
    vec3_t origin;
    if (parent)
        parent->GetBonePosition(0, origin);
    vec3_t point(start.x, start.y, 0.0f);
    if (g_Scene) {
        int32_t bone = -1, tri = -1;
        vec3_t hit;
        if (SceneGetRayCollision(*g_Scene, start, vec3_t(0.0f, 0.0f, -1.0f), hit, bone, tri, nullptr, 100000.0f))
            point = hit;
    }
    for (int32_t i = 0; i < 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "zabor_%02d", i);
        CZGameObject* piece = g_Scene ? g_Scene->CloneObject(name, parent ? 0 : 1) : nullptr;
        if (piece) {
            piece->SetBonePosition(0, point - origin);
            if (parent)
                parent->Attach(piece);
        }
        point += step;
    }
}

void BuildTerritoryFences()
{
    CZGameState& gs = GameState();
    // A cell is fenced when it, or a neighbour, is an own cell with its equipment flag set, so the
    // ring reaches one cell beyond the land.
    bool fenced[kMapSize][kMapSize] = {};
    for (int32_t x = 0; x < kMapSize; ++x)
        for (int32_t y = 0; y < kMapSize; ++y) {
            const CellOwner& c = g_CellOwners[x * kMapSize + y];
            if (c.owner < 0 || c.owner != gs.m_playable_brood || !c.equipment)
                continue;
            for (int32_t dx = -1; dx <= 1; ++dx)
                for (int32_t dy = -1; dy <= 1; ++dy)
                    if (MapCellOnMap(x + dx, y + dy))
                        fenced[x + dx][y + dy] = true;
        }
    // Old zabor objects are gathered first and deleted after the scan, so dynamic_objects does not
    // change while it is being indexed.
    if (g_Scene) {
        std::vector<CZGameObject*> old;
        for (int32_t k = 0; k < g_Scene->dynamic_objects.Count(); ++k) {
            CZGameObject* o = g_Scene->dynamic_objects[k];
            if (o && std::strncmp(o->GetName(), "zabor", 5) == 0)
                old.push_back(o);
        }
        for (CZGameObject* o : old)
            g_Scene->DeleteObject(o);
    }
    // Off-map counts as outside, so land on the map's edge is fenced on that side too.
    auto out = [&](int32_t x, int32_t y) { return !MapCellOnMap(x, y) || !fenced[x][y]; };
    int32_t rows = 0;
    for (int32_t x = 0; x < kMapSize; ++x)
        for (int32_t y = 0; y < kMapSize; ++y) {
            if (!fenced[x][y])
                continue;
            // A fenced cell spans 389 units from (x*389 - 3172, y*389 - 3186). Each side that
            // borders an unfenced cell gets a row of five pieces 77 apart; for cell (0, 0) the
            // west row starts at (-3172, -3186) and runs in +y.
            const float bx = float(x) * 389.0f, by = float(y) * 389.0f;
            if (out(x - 1, y)) {
                PlaceFenceRow(vec3_t(bx - 3172.0f, by - 3186.0f, 1000.0f), vec3_t(0.0f, 77.0f, 0.0f), nullptr);
                ++rows;
            }
            if (out(x, y + 1)) {
                PlaceFenceRow(vec3_t(bx - 3172.0f, by - 2798.0f, 1000.0f), vec3_t(77.0f, 0.0f, 0.0f), nullptr);
                ++rows;
            }
            if (out(x + 1, y)) {
                PlaceFenceRow(vec3_t(bx - 2784.0f, by - 3186.0f, 1000.0f), vec3_t(0.0f, 77.0f, 0.0f), nullptr);
                ++rows;
            }
            if (out(x, y - 1)) {
                PlaceFenceRow(vec3_t(bx - 3172.0f, by - 3186.0f, 1000.0f), vec3_t(77.0f, 0.0f, 0.0f), nullptr);
                ++rows;
            }
        }
    WriteLogParams("Global map: the fence around the tribe's land has %d rows", rows);
}

void RefreshGlobalMap(CZGlobalMap& map)
{
    // 1. The next refresh.
    if (g_Scene && map.owner)
        g_Scene->PostMessage(map.owner->Handle(), EM_TIME);
    // 2. The cursor.
    CZGameObject* cursor = g_Scene ? g_Scene->CursorObject() : nullptr;
    // The scene's cursor object is preferred, with the map's own handle as fallback. Without
    // either, the frame ends, but the next EM_TIME is already posted.
    if (!cursor)
        cursor = ResolveGameObject(map.cursor);
    if (!cursor)
        return;
    vec3_t at;
    cursor->GetBonePosition(0, at);
    MapCursor& c = MapCursorPosition();
    c.x = at.x;
    c.y = at.y;

    CZGameState& gs = GameState();
    // The active state picks which screen's keys are read.
    int32_t mode = gs.GetActiveState();
    // 3 to 6. Shortcuts of the map and of its screens.
    if (mode == STATE_GLOBAL_MAP) {
        MapShortcuts(map);
    } else if (mode == STATE_HIRING) {
        if (NewlyPressed(kKeyEscape))
            CancelHiring();
        else if (NewlyPressed(kKeyReturn) || NewlyPressed(kKeySpace))
            ConfirmHiring();
    } else if (mode == STATE_EQUIPMENT) {
        const bool cancel = NewlyPressed(kKeyEscape);
        if (cancel || NewlyPressed(kKeyReturn) || NewlyPressed(kKeySpace)) {
            CloseEquipment(!cancel);
            map.OpenMapInterface();
            HideTooltip();
        }
    } else if (mode == STATE_PERSON_INFO) {
        if (NewlyPressed(kKeyEscape) || NewlyPressed(kKeyReturn) || NewlyPressed(kKeySpace)) {
            ClosePersonInfo();
            map.OpenMapInterface();
            HideTooltip();
        }
    }
    // Read again, since a shortcut above may have opened or closed a screen this frame.
    mode = gs.GetActiveState();
    // 7 to 10. Hover hints.
    map.person_info_flag = 0;
    if (mode == STATE_GLOBAL_MAP)
        BalancePanel(map, c);
    if (mode == STATE_PERSON_INFO && !PersonInfoHints(map, c))
        return;
    if (mode == STATE_HIRING)
        HiringHints(map, c);
    // 11.
    if (!map.person_info_flag && !map.tooltip_flag && !map.selector_flag && !map.map_hover_flag)
        HideTooltip();
    // 12. The world, unless a screen is open.
    if (mode == STATE_HIRING || mode == STATE_EQUIPMENT || mode == STATE_PERSON_INFO)
        return;
    // A long frame runs several world steps back to back; a short one may run none.
    const int32_t steps = TakeWorldSteps(map.step_accumulator, g_FrameDelta);
    for (int32_t k = 0; k < steps; ++k)
        WorldStep();
    // The counters show the fish, meat, berries and roots stocks in that order, converted to int
    // with saturation.
    static constexpr int32_t kCountStocks[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
    for (int32_t k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", FloatToIntSaturated(gs.m_stocks[kCountStocks[k]]));
        WriteText(map.counts[k], text);
    }
    // Figures runs after the steps, so it sees the owner table from the latest rebuild.
    Figures(map);
}
