/*
 * Turns mouse work on the global map into map actions and keeps the cell strip (the persons of the
 * selected cell) in step. MapMouseOver moves the hover marker and sets the refresh flags on each
 * call. On a released right button it calls MapRightClick, which sends the current party to the
 * cell and rebuilds the strip; on a released left button it calls MapLeftClick, which shows the
 * cell tooltip, manages the equip button and selects the cell. HandleCellStripCommand turns strip
 * row clicks into changes of the current party and scrolls the strip with its arrows. The host's
 * pointers reach the controller's handles and flags and are checked before use.
 */
#include "game/map/map_cells.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/keys.h"
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/map_strips.h"
#include "game/map/map_refresh.h"
#include "game/map/parties.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kMouseLeft = 0xF0;
constexpr uint8_t kMouseRight = 0xF1;

// True only in the frame in which the key goes from held to free, so a click acts once, on
// release.
bool Released(uint8_t key) { return prevkeys[key] && !keys[key]; }

// A null pointer and a handle whose object is gone both give null.
CZGameObject* Held(const handle_t* h) { return h ? ResolveGameObject(*h) : nullptr; }

// Shows or hides a child object of `parent` with the links below it.
void SetChildShown(CZLink* child, int32_t flag)
{
    // Walks the link chain from `child` onward and stops at the first link that is not below
    // `child`, found by climbing that link's parents. Only child's subtree changes visibility.
    for (CZLink* l = child; l; l = l->GetChild()) {
        bool below = l == child;
        for (CZLink* up = l->parent; up && !below; up = up->parent)
            below = up == child;
        if (!below)
            break;
        l->LinkSetVisible(flag);
    }
}

// The first two objects that hang directly under `marker`.
void ShowMarkerChild(CZGameObject* marker, bool passable)
{
    if (!marker)
        return;
    CZLink* children[2] = {};
    int32_t found = 0;
    // Counts only links whose direct parent is the marker and which are game objects, up to two of
    // them. The first is shown on a passable cell, the second on an impassable one.
    for (CZLink* l = marker->GetChild(); l && found < 2; l = l->GetChild())
        if (l->parent == marker && l->AsGameObject())
            children[found++] = l;
    if (children[0])
        SetChildShown(children[0], passable ? 1 : 0);
    if (children[1])
        SetChildShown(children[1], passable ? 0 : 1);
}

bool GroundPoint(float x, float y, float z, vec3_t& out)
{
    if (!g_Scene)
        return false;
    int32_t bone = -1, tri = -1;
    // Casts a ray straight down from (x, y, z), reaching up to 100000 units. Returns false when
    // there is no scene or nothing is hit.
    return SceneGetRayCollision(*g_Scene, vec3_t(x, y, z), vec3_t(0.0f, 0.0f, -1.0f), out, bone, tri, nullptr,
                                100000.0f) != nullptr;
}

void SetFlag(uint8_t* flag, uint8_t v)
{
    if (flag)
        *flag = v;
}

bool ShowEnemy()
{
    // Enemy persons are shown only while the console variable m_showenemy exists and is nonzero.
    const CZConsoleVar* v = g_Console.FindVar("m_showenemy");
    return v && v->value != 0.0f;
}

void DeleteHandle(handle_t* h)
{
    if (!h)
        return;
    // Deletes the object only if its handle still resolves, but nulls the handle either way, so a
    // handle left behind by a scene unload is simply cleared.
    if (CZLink* l = ResolveLink(*h); l && g_Scene)
        g_Scene->DeleteObject(l);
    *h = kNullHandle;
}

void DeleteStrip(CellStrip& s)
{
    DeleteObjectList(kCellStripShown, s.faces);
    DeleteStripWithArrows(kCellStripShown, s.buttons, &s.left, &s.right);
}

} // namespace

// MapLeftClick and MapMouseOver do nothing for a point outside this box.
bool MapPointInBounds(float x, float y) { return x >= -3173.0f && x <= 3189.0f && y >= -3187.0f && y <= 3174.0f; }

int32_t ExpectedCatch(int32_t x, int32_t y, int32_t resource)
{
    CZGameState& gs = GameState();
    const ItemStore* cell = gs.CellResources(x, y);
    if (!cell || resource < 0 || resource > 3)
        return 0;
    int32_t sum = 0;
    for (const QEL_PERS& p : gs.m_pers) {
        if (p.type == -1 || p.brood != gs.m_playable_brood || p.cell_x != x || p.cell_y != y || p.map_state == 1)
            continue;
        const CharacterType& t = RuleCharacter(p.type);
        float share = 0.0f;
        switch (resource) {
        case 0: share = GatheredShare(cell->fish, t.fish_gathering); break;
        case 1: share = GatheredShare(cell->meat, t.meat_gathering); break;
        case 2: share = GatheredShare(cell->berries, t.berry_gathering); break;
        default: share = GatheredShare(cell->roots, t.root_gathering); break;
        }
        sum += int32_t(share);
    }
    return sum;
}

// An unvisited or impassable cell shows only the arena name. A visited passable cell adds its
// populations, and a cell the player owns also adds the expected catch per resource.
std::string CellInfoText(int32_t x, int32_t y)
{
    CZGameState& gs = GameState();
    const ItemStore* cell = gs.CellResources(x, y);
    if (!cell)
        return std::string();
    char text[2048];
    const char* name = RuleArena(cell->level_id).name;
    const CellOwner* owner = MapCellOwnerEntry(x, y);
    const bool known = owner && owner->visited;
    if (known && MapCellPassable(x, y)) {
        if (owner->owner == gs.m_playable_brood)
            std::snprintf(text, sizeof text,
                          Ru("%s\n Рыба(%d)\n Мясо(%d)\n Ягоды(%d)\n Коренья(%d)\n\n Добыча\n Рыба(%d)\n Мясо(%d)\n "
                             "Ягоды(%d)\n Коренья(%d)\n"),
                          name, cell->fish_population, cell->meat_population, cell->berry_population,
                          cell->root_population, ExpectedCatch(x, y, 0), ExpectedCatch(x, y, 1),
                          ExpectedCatch(x, y, 2), ExpectedCatch(x, y, 3));
        else
            std::snprintf(text, sizeof text, Ru("%s\n Рыба(%d)\n Мясо(%d)\n Ягоды(%d)\n Коренья(%d)\n"), name,
                          cell->fish_population, cell->meat_population, cell->berry_population,
                          cell->root_population);
    } else {
        std::snprintf(text, sizeof text, "%s", name);
    }
    std::string out = text;
    const int32_t e = MapCellEvent(x, y);
    // The event count is clamped to the array's capacity before it bounds the index, and the event
    // text is cut at its field size, so an unterminated text stays inside the field.
    if (e >= 0 && e < std::clamp(gs.m_event_count, 0, kGameEventCapacity)) {
        const GameEvent& ev = gs.m_events[e];
        out += "\n";
        out.append(ev.text, strnlen(ev.text, sizeof ev.text));
    }
    static const char* const kCaveLines[kTribeCount] = {
        "\n Пещера племени оленя", "\n Пещера племени медведя", "\n Пещера племени волка",
        "\n Пещера племени мамонта", "\n Пещера племени леопарда"};
    // Each tribe's home cell gets its cave line while that tribe's dolmen entry is nonzero.
    for (int32_t t = 0; t < kTribeCount; ++t)
        if (kTribeHomeCells[t].x == x && kTribeHomeCells[t].y == y && gs.m_dolmens[t])
            out += Ru(kCaveLines[t]);
    return out;
}

void RebuildStripAfterOrder(MapCellsHost& host)
{
    CZGameState& gs = GameState();
    CellStrip& s = MapCellStrip();
    std::fill(std::begin(s.persons), std::end(s.persons), -1);
    // Relists the selected cell's persons after a party was sent off. The count is capped at the
    // strip's capacity.
    s.count = std::min(CountPersonsInCell(gs.m_sel_x, gs.m_sel_y), kCellStripCapacity);
    CollectPersons(s.persons, kCellStripCapacity, 0, 0);
    // When nobody stays in the cell, its owner entry gets the equipment flag and the equip button
    // is deleted instead of the strip being rebuilt.
    if (s.count == 0) {
        if (CellOwner* c = MapCellOwnerEntry(gs.m_sel_x, gs.m_sel_y)) {
            c->equipment = 1;
            WriteLogParams("Cell (%d, %d) left empty: its equipment flag set (entry %d)", gs.m_sel_x, gs.m_sel_y,
                           CellIndexXY(gs.m_sel_x, gs.m_sel_y));
        }
    }
    DeleteStrip(s);
    s.shown = std::min(s.count, kCellStripShown);
    // The offset is clamped so the view stays inside the list. With 3 persons and an offset of 2,
    // shown is 3 and the offset becomes 0.
    s.offset = std::clamp(s.offset, 0, std::max(s.count - s.shown, 0));
    // The strip's left edge depends on how many portraits it shows.
    const float x0 = float(CellStripLeft(s.shown));
    if (s.count > 0) {
        BuildFaceStrip(s.shown, s.offset, s.faces, s.persons, false, vec3_t(x0 + 7.0f, 658.0f, 0.0f));
        BuildPhotoStrip(s.shown, s.buttons, false, false, s.count > kCellStripShown, &s.left, &s.right,
                        vec3_t(x0, 668.0f, 1.0f), host.owner);
    } else {
        DeleteHandle(host.equip);
    }
}

void MapRightClick(MapCellsHost& host, int32_t x, int32_t y)
{
    // The tutorial runs on every right click; a click on the selected cell or on an impassable
    // cell does nothing further.
    Tutorial(16);
    CZGameState& gs = GameState();
    if ((x == gs.m_sel_x && y == gs.m_sel_y) || !MapCellPassable(x, y))
        return;
    gs.m_sel_pers = -1;
    CellStrip& s = MapCellStrip();
    // Row selections are cleared before the current party gets the cell centre and is sent. Then
    // cell owners, fences and the strip are refreshed in that order.
    std::memset(s.selected, 0, sizeof s.selected);
    SetPartyDestination(gs.m_parties, MapCellCentre(x, y));
    SendCurrentParty(gs.m_parties);
    UpdateCellOwners();
    BuildTerritoryFences();
    RebuildStripAfterOrder(host);
}

void MapLeftClick(MapCellsHost& host, int32_t x, int32_t y, float pz)
{
    CZGameState& gs = GameState();
    if (g_SoundSystem)
        g_SoundSystem->CreateSource(0, "button_down_2", 2, 20, 0, vec3_t(0.0f, 0.0f, 0.0f), 1.0f);
    if (host.lastClick)
        *host.lastClick = MapCell{x, y};
    ItemStore* cell = gs.CellResources(x, y);
    if (!cell)
        return;
    // Each resource amount is set to 0.0095 times its population right before the tooltip reads it
    // through ExpectedCatch; a population of 200 gives 1.9.
    cell->fish = float(cell->fish_population) * 0.0095f;
    cell->meat = float(cell->meat_population) * 0.0095f;
    cell->berries = float(cell->berry_population) * 0.0095f;
    cell->roots = float(cell->root_population) * 0.0095f;
    ShowTooltipFormatted(19, -1000, 200, 0, {CellInfoText(x, y)});
    // An impassable cell stops after the tooltip, so the selection does not move.
    if (!MapCellPassable(x, y))
        return;

    const CellOwner* owner = MapCellOwnerEntry(x, y);
    // The equip button is cloned when the player owns the cell, its equipment flag is 1 and no
    // live button exists. Any other cell deletes the button.
    if (owner && owner->owner == gs.m_playable_brood && owner->equipment == 1) {
        if (host.equip && !ResolveGameObject(*host.equip) && g_Scene) {
            CZGameObject* button = g_Scene->CloneObject("equip", ADD_INTERFACE);
            *host.equip = HandleOf(button);
            SetWidgetOwner(button, host.owner);
        }
    } else {
        DeleteHandle(host.equip);
    }

    // Clicking the selected cell again stops here, after the tooltip and the equip button were
    // refreshed.
    if (x == gs.m_sel_x && y == gs.m_sel_y)
        return;
    const vec3_t centre = MapCellCentre(x, y);
    vec3_t ground = centre;
    // The ground point comes from a ray cast from 100 above pz. Without a hit it falls back to the
    // cell centre at height 0.
    const bool hit = GroundPoint(centre.x, centre.y, pz + 100.0f, ground);
    CellStrip& s = MapCellStrip();
    s.offset = 0;
    if (!hit)
        ground = vec3_t(centre.x, centre.y, 0.0f);
    if (!MapPointInBounds(ground.x, ground.y))
        return;
    // The totem is placed 100 units past the ground point in y.
    if (CZGameObject* totem = Held(host.totem))
        totem->SetBonePosition(0, vec3_t(ground.x, ground.y + 100.0f, ground.z));
    SetFlag(host.stripShown, 0);
    gs.m_sel_x = x;
    gs.m_sel_y = y;
    WriteLogParams("Map: cell (%d, %d) selected, owner %d, %d persons stay there", x, y, owner ? owner->owner : -1,
                   CountPersonsInCell(x, y));
    // On an owned cell each strip button is enabled by whether its portrait exists. On another
    // cell the strip is emptied, unless m_showenemy is on, in which case that cell's persons are
    // shown with the left arrow off.
    if (owner && owner->owner == gs.m_playable_brood) {
        for (int32_t i = 0; i < kCellStripShown; ++i)
            SetWidgetEnabled(s.buttons[i], ResolveGameObject(s.faces[i]) ? 1 : 0);
    } else if (!ShowEnemy()) {
        DeleteStrip(s);
        std::fill(std::begin(s.persons), std::end(s.persons), -1);
        s.count = 0;
        s.shown = 0;
    } else {
        ShowCellPersons(x, y, host.owner);
        SetWidgetEnabled(s.left, 0);
    }
}

void MapMouseOver(MapCellsHost& host, float px, float py, float pz)
{
    const MapCell c = MapCellOfPoint(px, py);
    const vec3_t centre = MapCellCentre(c.x, c.y);
    // If the ray misses, the marker falls back to height 0, because `ground` starts there. The
    // bounds test uses the cell centre, not the ground point.
    vec3_t ground(centre.x, centre.y, 0.0f);
    GroundPoint(centre.x, centre.y, pz + 100.0f, ground);
    if (!MapPointInBounds(centre.x, centre.y))
        return;
    if (CZGameObject* marker = Held(host.hoverMarker)) {
        ShowMarkerChild(marker, MapCellPassable(c.x, c.y));
        marker->SetBonePosition(0, ground);
    }
    // Hovering any cell other than the last left-clicked one hides the tooltip.
    if (host.lastClick && (host.lastClick->x != c.x || host.lastClick->y != c.y))
        HideTooltip();
    SetFlag(host.personInfoFlag, 1);
    SetFlag(host.mapHoverFlag, 1);
    // Released buttons are handled right before left, so a frame in which both are released sends
    // the party first and then selects.
    if (Released(kMouseRight))
        MapRightClick(host, c.x, c.y);
    if (Released(kMouseLeft))
        MapLeftClick(host, c.x, c.y, pz);
}

bool HandleCellStripCommand(MapCellsHost& host, const message& m)
{
    if (m.lparam != 2)
        return false;
    CZGameState& gs = GameState();
    CellStrip& s = MapCellStrip();
    const handle_t widget = handle_t(m.rparam);
    if (widget == kNullHandle)
        return false;
    CZGameObject* w = ResolveGameObject(widget);
    if (!w)
        return false;
    const handle_t h = w->Handle();

    for (int32_t r = 0; r < s.shown; ++r) {
        if (s.buttons[r] != h)
            continue;
        if (host.highlightedRow)
            *host.highlightedRow = r;
        if (host.highlightKind)
            *host.highlightKind = 0;
        // Row r maps to list entry offset + r (offset 2, row 1 gives entry 3), and each click
        // toggles that entry's selected byte.
        const int32_t entry = s.offset + r;
        if (entry < 0 || entry >= kCellStripCapacity)
            return true;
        const int32_t person = s.persons[entry];
        gs.m_sel_pers = person;
        s.selected[entry] = s.selected[entry] ? 0 : 1;
        // With no current party, the click creates one holding this person in the selected cell,
        // whichever way the byte toggled. Otherwise a deselect removes the person and a select
        // adds them.
        if (!HasCurrentParty(gs.m_parties))
            CreateParty(gs.m_parties, person, gs.m_sel_x, gs.m_sel_y);
        else if (!s.selected[entry])
            RemovePartyMember(gs.m_parties, person);
        else
            AddPartyMember(gs.m_parties, person);
        const int32_t cur = gs.m_parties.m_current_party;
        const CZParty* p = cur >= 0 && cur < kPartyCapacity
                               ? &gs.m_parties.parties[cur]
                               : nullptr;
        WriteLogParams("Map: person %d %s, current party %d with %d members", person,
                       s.selected[entry] ? "selected" : "deselected", gs.m_parties.m_current_party,
                       p ? p->member_count : 0);
        return true;
    }

    const bool previous = s.left && s.left == h;
    const bool next = s.right && s.right == h;
    if (!previous && !next)
        return false;
    const bool highlighted = host.highlightKind && *host.highlightKind == 0;
    bool stepped = false;
    // At offset 1 the previous arrow disables itself before stepping to 0. Any step back turns the
    // next arrow on and moves a highlighted strip row one down, so the highlight stays on its
    // person.
    if (previous) {
        if (s.offset == 1)
            SetWidgetEnabled(s.left, 0);
        if (s.offset > 0) {
            --s.offset;
            SetWidgetEnabled(s.right, 1);
            if (highlighted && host.highlightedRow)
                ++*host.highlightedRow;
            stepped = true;
        }
    } else {
        if (s.offset >= s.count - 9)
            SetWidgetEnabled(s.right, 0);
        // The next arrow steps only while the offset is below count - shown. With 10 persons and 8
        // shown, offsets run from 0 to 2. Each step turns the previous arrow on and moves the
        // highlight one row up.
        if (s.offset != s.count - s.shown && s.offset < s.count - s.shown) {
            ++s.offset;
            SetWidgetEnabled(s.left, 1);
            if (highlighted && host.highlightedRow)
                --*host.highlightedRow;
            stepped = true;
        }
    }
    // After a step the highlight is redrawn and the portraits rebuilt. An arrow click returns true
    // even when no step was possible.
    if (stepped) {
        if (highlighted && host.highlightedRow)
            HighlightStripButton(s.buttons, *host.highlightedRow, kCellStripShown);
        RebuildCellStripFaces();
    }
    return true;
}
