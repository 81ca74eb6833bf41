/*
 * Moves parties of persons across the global map and keeps the person records in step with them. A
 * party is assembled as the list's current party (create, add members, set a destination);
 * SendCurrentParty then builds its route from the path grid, places its totem figure, marks it
 * moving and ends its time as current party. On each call UpdatePartyOnMap moves every moving
 * party one unit toward its next route point, queues walking events, sightings, battles and
 * arrivals through the game state's queue, and disbands parties that stop. Cell helpers convert
 * between world coordinates, route points in cell units, and the cell owner and event tables.
 */
#include "game/map/parties.h"

#include "core/log.h"
#include "core/random.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/global_map.h"
#include "game/path/path_grids.h"
#include "game/state/queued_names.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- map geometry and cells ----------------------------------------------------

vec3_t MapCellCentre(int32_t x, int32_t y)
{
    // The x and y offsets both differ from MapCellOfPoint's by 195 units: the centre of cell x
    // lies 195 units past the point where (wx + 3173) / kMapCellSize equals x.
    return vec3_t(kMapCellSize * float(x) - 2978.0f, kMapCellSize * float(y) - 2992.0f, 0.0f);
}

MapCell MapCellOfPoint(float wx, float wy)
{
    const float fx = (wx + 3173.0f) / kMapCellSize;
    const float fy = (wy + 3187.0f) / kMapCellSize;
    // A non-finite result, for example from a NaN coordinate, maps to (-1, -1), which is off the
    // map.
    if (!std::isfinite(fx) || !std::isfinite(fy))
        return MapCell{-1, -1};
    return MapCell{FloatToIntSaturated(fx), FloatToIntSaturated(fy)};
}

// Route points are already in cell units (MakePartyRoute divides by the cell size), so only the
// conversion to int is left.
MapCell MapCellOfRoutePoint(const vec3_t& p) { return MapCell{FloatToIntSaturated(p.x), FloatToIntSaturated(p.y)}; }

bool MapCellOnMap(int32_t x, int32_t y) { return CellIndexXY(x, y) >= 0; }

int32_t MapCellLevel(int32_t x, int32_t y)
{
    CZGameState* gs = GameStatePtr();
    // Gives -1 when there is no game state or the cell has no resource store.
    const ItemStore* s = gs ? gs->CellResources(x, y) : nullptr;
    return s ? s->level_id : -1;
}

bool MapCellPassable(int32_t x, int32_t y)
{
    if (!MapCellOnMap(x, y))
        return false;
    return RuleArena(MapCellLevel(x, y)).pass != 0;
}

CellOwner* MapCellOwnerEntry(int32_t x, int32_t y)
{
    const int32_t i = CellIndexXY(x, y);
    // g_CellOwners uses the same cell index as the other cell tables; an off-map cell gives null.
    return i < 0 ? nullptr : &g_CellOwners[i];
}

int32_t MapCellOwner(int32_t x, int32_t y)
{
    const CellOwner* c = MapCellOwnerEntry(x, y);
    return c ? c->owner : -1;
}

int32_t MapCellEvent(int32_t x, int32_t y)
{
    const int32_t i = CellIndexXY(x, y);
    CZGameState* gs = GameStatePtr();
    return i < 0 || !gs ? -1 : gs->m_cell_events[i];
}

// ---- helpers ---------------------------------------------------------------------

namespace {

bool ValidParty(const CZPartyList& list, int32_t party)
{
    (void)list;
    // Only the range is checked, not whether the slot is active.
    return party >= 0 && party < kPartyCapacity;
}

CZParty* CurrentParty(CZPartyList& list)
{
    return ValidParty(list, list.m_current_party) ? &list.parties[list.m_current_party] : nullptr;
}

QEL_PERS* Member(CZGameState& gs, int32_t person) { return gs.Person(person); }

CZFreeWalkAnimation* FigureWalk(CZGameObject* figure)
{
    if (!figure)
        return nullptr;
    for (CZAniLink* a = figure->GetAniLink(); a; a = a->GetChild())
        if (CZFreeWalkAnimation* f = CZFreeWalkAnimation::From(a))
            return f;
    return nullptr;
}

// The ground under (x, y) by a ray from height 1000 straight down; false when
// nothing is hit (or without a scene).
bool GroundBelow(float x, float y, CZGameObject* skip, float& z)
{
    if (!g_Scene)
        return false;
    vec3_t hit;
    int32_t bone = -1, tri = -1;
    if (!SceneGetRayCollision(*g_Scene, vec3_t(x, y, 1000.0f), vec3_t(0.0f, 0.0f, -1.0f), hit, bone, tri, skip,
                              100000.0f))
        return false;
    z = hit.z;
    return true;
}

// Clones the party's totem figure into the dynamic list at the party's
// position, on the ground, walking. Null when the scene has no such model.
CZGameObject* PlaceFigure(CZPartyList& list, int32_t index, bool logMissing)
{
    CZParty& p = list.parties[index];
    GetPartyTotemName(list, index, p.totem_name, sizeof p.totem_name);
    p.totem = kNullHandle;
    if (!g_Scene)
        return nullptr;
    // The name was just rebuilt from the current members, so the figure matches the party's
    // makeup. An unknown tribe gives an empty name and no clone, and the totem handle cleared
    // above stays null.
    CZGameObject* figure = p.totem_name[0] ? g_Scene->CloneObject(p.totem_name, ADD_DYNAMIC) : nullptr;
    if (!figure) {
        if (logMissing)
            WriteLogParams("Party %d: no totem figure \"%s\" in the scene's pool", index, p.totem_name);
        return nullptr;
    }
    p.totem = HandleOf(figure);
    vec3_t at = p.position;
    float ground = 0.0f;
    if (GroundBelow(at.x, at.y, figure, ground))
        at.z = ground + 100.0f;
    figure->SetBonePosition(0, at);
    if (CZFreeWalkAnimation* walk = FigureWalk(figure))
        walk->RequestState(0, 1);
    return figure;
}

void SetMembersArrived(CZGameState& gs, const CZParty& p)
{
    const int32_t n = p.ValidMemberCount();
    for (int32_t k = 0; k < n; ++k)
        if (QEL_PERS* m = Member(gs, p.members[k])) {
            m->SetPersMapState(2);
            // Each member's party field receives g_GameTime, the time of arrival.
            m->party = g_GameTime;
        }
}

void SetMembersCell(CZGameState& gs, const CZParty& p, MapCell c)
{
    const int32_t n = p.ValidMemberCount();
    for (int32_t k = 0; k < n; ++k)
        if (QEL_PERS* m = Member(gs, p.members[k])) {
            m->SetPersCellX(c.x);
            m->SetPersCellY(c.y);
        }
}

// The test is per axis, so a point counts as reached inside a 20-unit square around it.
bool Near(float a, float b) { return std::fabs(a - b) < 10.0f; }

void QueueText(CZGameState& gs, const char* name, MapCell c) { gs.m_queue.PushGameEventText(name, c.x, c.y); }

// The party reached its destination in cell k; g is the cell it passed
// before.
void ArriveParty(CZGameState& gs, CZPartyList& list, int32_t index, MapCell k, MapCell g, bool player)
{
    CZParty& p = list.parties[index];
    p.stopped = 1;
    SetMembersArrived(gs, p);
    const int32_t cell = CellIndexXY(k.x, k.y);
    const int32_t eventCount = std::clamp(gs.m_event_count, 0, kGameEventCapacity);
    int32_t e = cell < 0 ? -1 : gs.m_cell_events[cell];
    // The cell's event index is checked against the event count clamped to capacity; a bad entry
    // is logged and treated as no event.
    if (e >= eventCount || e < -1) {
        WriteLogParams("Party %d: cell (%d, %d) names event %d of %d, ignored", index, k.x, k.y, e, eventCount);
        e = -1;
    }
    // A player party gets the plain arrival text, or on an event cell the battle text followed by
    // this cell and the cell passed before. Another tribe's party ends the event instead and
    // clears it from the cell.
    if (e == -1) {
        if (player)
            QueueText(gs, queued_names::kArrive, k);
    } else if (player) {
        QueueText(gs, queued_names::kArriveOnBattle, k);
        gs.m_queue.PushGameEventInts(k.x, k.y, g.x, g.y);
    } else {
        gs.m_events[e].state = 0;
        gs.m_cell_events[cell] = -1;
    }
    // Any event still named by the cell gets state 2. After the clearing above, only a player
    // party's cell can still name one.
    if (cell >= 0) {
        const int32_t still = gs.m_cell_events[cell];
        if (still >= 0 && still < eventCount)
            gs.m_events[still].state = 2;
    }
    list.DisbandParty(index);
    // A party arrived in the player's land: the map refresh may act on the
    // selected cell again.
    if (!PartyStep().foreign_cell)
        MapScreenGlobals().strip_shown = 0;
}

} // namespace

// ---- party list operations -------------------------------------------------------

int32_t PartyTribe(const CZParty& party)
{
    // The first member's brood stands for the whole party; an empty party or a missing record
    // gives -1.
    if (party.ValidMemberCount() < 1)
        return -1;
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* m = gs ? gs->Person(party.members[0]) : nullptr;
    return m ? m->brood : -1;
}

void CreateParty(CZPartyList& list, int32_t person, int32_t x, int32_t y)
{
    // Takes the first inactive slot. When every slot is active nothing happens and the current
    // party stays as it was.
    for (int32_t i = 0; i < kPartyCapacity; ++i) {
        CZParty& p = list.parties[i];
        if (p.active)
            continue;
        p.Construct();
        p.members[0] = person;
        p.member_count = 1;
        p.start = MapCellCentre(x, y);
        p.position = p.start;
        p.destination = p.start;
        p.active = 1;
        list.m_current_party = i;
        return;
    }
}

bool AddPartyMember(CZPartyList& list, int32_t person)
{
    CZParty* p = CurrentParty(list);
    if (!p)
        return false;
    const int32_t n = p->ValidMemberCount();
    // A full party logs the person it refused and leaves its member list unchanged.
    if (n >= kPartyMemberCapacity) {
        WriteLogParams("Party %d is full (%d members): person %d not added", list.m_current_party, n, person);
        return false;
    }
    p->members[n] = person;
    p->member_count = n + 1;
    return true;
}

bool RemovePartyMember(CZPartyList& list, int32_t person)
{
    CZParty* p = CurrentParty(list);
    if (!p)
        return false;
    const int32_t n = p->ValidMemberCount();
    int32_t at = -1;
    // Only the first entry matching the person is removed.
    for (int32_t k = 0; k < n && at < 0; ++k)
        if (p->members[k] == person)
            at = k;
    if (at < 0)
        return false;
    for (int32_t k = at; k + 1 < n; ++k)
        p->members[k] = p->members[k + 1];
    p->members[n - 1] = -1;
    p->member_count = n - 1;
    // Removing the last member cancels the party, which also deletes its figure.
    if (p->member_count == 0)
        CancelCurrentParty(list);
    return true;
}

void CancelCurrentParty(CZPartyList& list)
{
    CZParty* p = CurrentParty(list);
    // Even without a valid party, the current index is reset to -1.
    if (!p) {
        list.m_current_party = -1;
        return;
    }
    p->active = 0;
    if (p->totem && g_Scene)
        g_Scene->DeleteObject(ResolveLink(p->totem));
    p->totem = kNullHandle;
    list.m_current_party = -1;
}

bool HasCurrentParty(const CZPartyList& list) { return list.m_current_party != -1; }

void SetPartyDestination(CZPartyList& list, const vec3_t& point)
{
    CZParty* p = CurrentParty(list);
    if (!p) {
        WriteLog("Error: m_current_party not set");
        return;
    }
    p->destination = point;
    const MapCell c = MapCellOfPoint(point.x, point.y);
    // The destination cell is stored as float copies of the cell indices.
    p->destination_cell = vec3_t(float(c.x), float(c.y), 0.0f);
}

void SendCurrentParty(CZPartyList& list)
{
    CZParty* p = CurrentParty(list);
    if (!p)
        return;
    const int32_t index = list.m_current_party;
    // Without a route the party stays current and unmoved, so the caller can set another
    // destination.
    if (!MakePartyRoute(list, index, p->position, p->destination))
        return;
    PlaceFigure(list, index, true);
    p->moving = 1;
    CZGameState& gs = GameState();
    const int32_t n = p->ValidMemberCount();
    for (int32_t k = 0; k < n; ++k)
        if (QEL_PERS* m = Member(gs, p->members[k]))
            m->SetPersMapState(1);
    // Another tribe's party is reported again the next time it is seen.
    if (PartyTribe(*p) != gs.m_playable_brood)
        p->enemy_reported = 0;
    // The party stops being current; p still points into the list and is used for the log below.
    list.m_current_party = -1;
    const MapCell from = MapCellOfPoint(p->position.x, p->position.y);
    WriteLogParams("Party %d sent from (%d, %d) to (%d, %d): %d members, %d route points, figure \"%s\"", index,
                   from.x, from.y, int32_t(p->destination_cell.x), int32_t(p->destination_cell.y), n, p->route_count,
                   p->totem_name);
}

bool MakePartyRoute(CZPartyList& list, int32_t party, const vec3_t& from, const vec3_t& to)
{
    if (!ValidParty(list, party))
        return false;
    CZPathGrid& grid = GlobalMapPathGrid();
    // FindStaticPath returns the index of the end cell of the search, or -1.
    const int32_t found = grid.FindStaticPath(from, to, 1);
    if (found == -1)
        return false;
    CZParty& p = list.parties[party];
    // The route is emptied here, so a grid with no size leaves an empty route and returns false.
    p.route_count = 0;
    const int32_t width = grid.Width();
    const int32_t height = grid.Height();
    if (width <= 0 || height <= 0)
        return false;
    const vec3_t origin = grid.Origin();
    const vec3_t extent = grid.Extent();
    // The parent links of a good search end at the start; the count bound
    // also stops a chain that would run in a circle.
    for (int32_t c = found; c != -1 && p.route_count < kRouteCapacity; c = grid.GetPathCellParent(c)) {
        // The cell index is row * width + column; for example, width 4 and c 9 give column 1, row
        // 2. Each cell's world centre is turned into cell units by the MapCellOfPoint formula
        // without truncation. Points are stored from the end of the search back toward the start,
        // so the destination side is route[0] and the start side is route[route_count - 1].
        const int32_t column = c % width;
        const int32_t row = c / width;
        const float wx = (float(column) + 0.5f) * extent.x / float(width) + origin.x;
        const float wy = (float(row) + 0.5f) * extent.y / float(height) + origin.y;
        p.route[p.route_count++] = vec3_t((wx + 3173.0f) / kMapCellSize, (wy + 3187.0f) / kMapCellSize, 0.0f);
    }
    return true;
}

void GetPartyTotemName(const CZPartyList& list, int32_t party, char* name, size_t size)
{
    if (!name || size == 0)
        return;
    name[0] = '\0';
    if (!ValidParty(list, party))
        return;
    static constexpr const char* kBase[kTribeCount] = {"deers_totem", "bears_totem", "wolfs_totem", "mamonts_totem",
                                                       "leopards_totem"};
    const CZParty& p = list.parties[party];
    const int32_t tribe = PartyTribe(p);
    if (tribe < 0 || tribe >= kTribeCount)
        return;
    int32_t shamans = 0, warriors = 0, women = 0;
    CZGameState* gs = GameStatePtr();
    const int32_t n = p.ValidMemberCount();
    for (int32_t k = 0; gs && k < n; ++k) {
        const QEL_PERS* m = gs->Person(p.members[k]);
        if (!m)
            continue;
        if (m->type == PERS_SHAMAN_1 || m->type == PERS_SHAMAN_2)
            ++shamans;
        else if (m->type >= PERS_WARRIOR_1 && m->type <= PERS_WARRIOR_4)
            ++warriors;
        else if (m->type == PERS_WOMAN_1 || m->type == PERS_WOMAN_2)
            ++women;
    }
    // Ties go to shaman, then to warrior, and women win only with a strict majority. For example,
    // tribe 0 with 1 shaman and 3 warriors gives "deers_totem_warrior", and a party with none of
    // these types gives the "_shaman" suffix.
    const char* suffix = "_women";
    if (shamans >= warriors && shamans >= women)
        suffix = "_shaman";
    else if (warriors >= shamans && warriors >= women)
        suffix = "_warrior";
    std::snprintf(name, size, "%s%s", kBase[tribe], suffix);
}

PartyStepState& PartyStep()
{
    // One state is shared by all parties and kept between steps: the shared height counter and the
    // last foreign_cell flag.
    static PartyStepState state;
    return state;
}

CZGameObject* PartyFigure(const CZParty& party)
{
    if (!party.totem || !g_Scene)
        return nullptr;
    CZGameObject* figure = ResolveGameObject(party.totem);
    // A handle whose object is gone, or no longer in the dynamic list, gives null, and the step
    // then places a new figure.
    return figure && g_Scene->IsValidDynamicObject(figure) ? figure : nullptr;
}

bool TryWalkingEvent(CZPartyList& list, int32_t index, MapCell k, MapCell from)
{
    if (!ValidParty(list, index))
        return false;
    CZGameState& gs = GameState();
    const int32_t n = std::clamp(gs.m_event_count, 0, kGameEventCapacity);
    int32_t taken = -1;
    for (int32_t e = 0; e < n && taken < 0; ++e) {
        // Each event gets a fresh draw of 1..100, and the first walkable, available event whose
        // probability * 100 exceeds its draw is taken. A probability of 0.3 is taken on draws
        // 1..29.
        const int32_t r = EngineRand() % 100 + 1;
        const GameEvent& ev = gs.m_events[e];
        if (ev.walkable && ev.availible && ev.probability * 100.0f > float(r))
            taken = e;
    }
    if (taken < 0)
        return false;
    CZParty& p = list.parties[index];
    p.stopped = 1;
    SetMembersArrived(gs, p);
    list.DisbandParty(index);
    GameEvent& ev = gs.m_events[taken];
    char name[sizeof ev.name + 1] = {};
    // "%.*s" reads at most sizeof ev.name characters, so a name that fills the whole array still
    // ends in a terminator in the copy.
    std::snprintf(name, sizeof name, "%.*s", int(sizeof ev.name), ev.name);
    QueueText(gs, name, k);
    ev.state = 2;
    gs.m_queue.PushGameEventInts(k.x, k.y, from.x, from.y);
    return true;
}

MapCell FindRetreatCell(int32_t x, int32_t y)
{
    CZGameState* gs = GameStatePtr();
    const int32_t player = gs ? gs->m_playable_brood : -1;
    MapCell out{-1, -1};
    // The eight neighbours are tried row by row, and a later match replaces an earlier one, so the
    // last passable cell of the player's tribe is kept.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int32_t nx = x + dx, ny = y + dy;
            if (MapCellPassable(nx, ny) && MapCellOwner(nx, ny) == player)
                out = MapCell{nx, ny};
        }
    // An off-map cell with no such neighbour stays (-1, -1).
    if (out.x == -1 && MapCellOnMap(x, y)) {
        WriteLogParams("Retreat cell of (%d, %d): no passable cell of the tribe beside it, the cell itself", x, y);
        out = MapCell{x, y};
    }
    return out;
}

// ---- the party step ----------------------------------------------------------------

void UpdatePartyOnMap() { UpdatePartyOnMap(GameState().m_parties); }

void UpdatePartyOnMap(CZPartyList& list)
{
    CZGameState& gs = GameState();
    PartyStepState& step = PartyStep();
    const int32_t playable = gs.m_playable_brood;

    for (int32_t i = 0; i < kPartyCapacity; ++i) {
        CZParty& p = list.parties[i];
        // Only parties that are moving and not stopped take part.
        if (!p.moving || p.stopped)
            continue;

        // 1. An empty party goes; nothing else is done for it.
        if (p.member_count <= 0) {
            list.DisbandParty(i);
            continue;
        }
        const int32_t tribe = PartyTribe(p);
        const bool player = tribe == playable;

        // 2. The figure, again after a load or when it was deleted.
        CZGameObject* figure = PartyFigure(p);
        // PlaceFigure logs nothing here, since this retry runs on every call while the model is
        // missing; the party still moves without a figure.
        if (!figure)
            figure = PlaceFigure(list, i, false);
        CZFreeWalkAnimation* walk = FigureWalk(figure);

        // A route of fewer than two points has no next point: the party
        // counts as arrived where it stands.
        if (p.route_count < 2 || p.route_count > kRouteCapacity) {
            WriteLogParams("Party %d: route of %d points, counted as arrived", i, p.route_count);
            const MapCell k = MapCellOfPoint(p.position.x, p.position.y);
            // With one route point, the cell passed before is that point; with none, it is the
            // party's own cell.
            const MapCell g = p.route_count == 1 ? MapCellOfRoutePoint(p.route[0]) : k;
            p.route_count = std::clamp(p.route_count, 0, kRouteCapacity);
            ArriveParty(gs, list, i, k, g, player);
            continue;
        }

        // 3. Heading for the next route point's centre.
        const MapCell t = MapCellOfRoutePoint(p.route[p.route_count - 2]);
        const vec3_t target = MapCellCentre(t.x, t.y);
        vec3_t d(target.x - p.position.x, target.y - p.position.y, 0.0f);
        d.normalize();
        if (walk)
            walk->SetTargetForward(d);

        // 4.
        ++step.height_counter;
        const MapCell f = MapCellOfRoutePoint(p.route[p.route_count - 1]);

        // 5. Now and then the figure follows the ground.
        if (step.height_counter > 5) {
            float ground = 0.0f;
            vec3_t at;
            // Only the player's figures have their target height set from the ground.
            if (player && walk && figure->GetBonePosition(0, at) && GroundBelow(at.x, at.y, figure, ground))
                walk->SetTargetHeight(ground, kNullHandle);
            step.height_counter = 0;
        }

        // 6. One world unit a tick.
        p.position.x += d.x * 1.0f;
        p.position.y += d.y * 1.0f;
        if (figure) {
            vec3_t at;
            figure->GetBonePosition(0, at);
            // The figure keeps its own z; only x and y follow the party.
            figure->SetBonePosition(0, vec3_t(p.position.x, p.position.y, at.z));
        }
        const MapCell k = MapCellOfPoint(p.position.x, p.position.y);

        // 7. A route point reached.
        if (Near(p.position.x, target.x) && Near(p.position.y, target.y)) {
            // A walking event disbands the party and ends this call, so later parties wait for the
            // next one.
            if (player && TryWalkingEvent(list, i, k, f))
                return;
            // foreign_cell records whether the point reached belongs to another tribe; ArriveParty
            // reads it.
            step.foreign_cell = MapCellOwner(k.x, k.y) != playable ? 1 : 0;
            // After this, route[route_count - 1] is the point just reached and route[route_count]
            // the one before it, which step 11 reads.
            --p.route_count;
            if (player) {
                // Each neighbouring cell held by another tribe and not yet reported is reported
                // once, and the party stops in k with its members arrived there.
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        CellOwner* c = MapCellOwnerEntry(k.x + dx, k.y + dy);
                        if (!c || c->owner == playable || c->owner == -1 || !c->unreported)
                            continue;
                        c->unreported = 0;
                        QueueText(gs, queued_names::kSeeEnemy, k);
                        const int32_t n = p.ValidMemberCount();
                        for (int32_t m = 0; m < n; ++m)
                            if (QEL_PERS* person = Member(gs, p.members[m])) {
                                person->SetPersCellX(k.x);
                                person->SetPersCellY(k.y);
                                person->SetPersMapState(2);
                            }
                        list.DisbandParty(i);
                    }
            }
        }

        // 8. Another tribe's party is seen only in visited cells.
        if (!player) {
            const CellOwner* c = MapCellOwnerEntry(k.x, k.y);
            const bool visited = c && c->visited;
            // When there is no figure, the loop does nothing and only the report below remains.
            for (CZLink* l = figure; l; l = l->GetChild())
                l->LinkSetVisible(visited ? 1 : 0);
            if (visited && p.enemy_reported == 0) {
                QueueText(gs, queued_names::kEnemy, k);
                p.enemy_reported = 1;
            }
        }

        // 9.
        SetMembersCell(gs, p, k);

        // 10. Entering a cell held by another tribe.
        const int32_t owner = MapCellOwner(k.x, k.y);
        // A party passes unowned cells and its own tribe's cells; every member's cell was already
        // set to k above.
        if (owner != tribe && owner != -1) {
            // Parties of two tribes other than the player's do not fight; this call ends, and
            // later parties wait for the next one.
            if (tribe != playable && owner != playable)
                return;
            SetMembersArrived(gs, p);
            // Every other moving party in the same cell stops there too: its members are marked
            // arrived and it is disbanded.
            for (int32_t j = 0; j < kPartyCapacity; ++j) {
                CZParty& other = list.parties[j];
                if (j == i || !other.moving || other.stopped)
                    continue;
                const MapCell oc = MapCellOfPoint(other.position.x, other.position.y);
                if (oc.x != k.x || oc.y != k.y)
                    continue;
                SetMembersArrived(gs, other);
                list.DisbandParty(j);
            }
            // The player's party falls back to f, the point being left. Another tribe's party goes
            // on past k, mirrored from f: k (5, 5) and f (4, 5) give (6, 5), unless that cell is
            // impassable or held by a third tribe.
            MapCell r = f;
            if (!player) {
                r = MapCell{2 * k.x - f.x, 2 * k.y - f.y};
                const int32_t ro = MapCellOwner(r.x, r.y);
                if (!MapCellPassable(r.x, r.y) || (ro != -1 && ro != playable))
                    r = FindRetreatCell(k.x, k.y);
            }
            list.DisbandParty(i);
            // The text is queued first, then the battle cell and the retreat cell.
            QueueText(gs, player ? queued_names::kArriveOnBattle : queued_names::kUnderAttack, k);
            gs.m_queue.PushGameEventInts(k.x, k.y, r.x, r.y);
            return;
        }

        // 11. The destination reached.
        if (Near(p.position.x, p.destination.x) && Near(p.position.y, p.destination.y)) {
            // After step 7, route[route_count] is the point passed before; a count of
            // kRouteCapacity or more falls back to k.
            const MapCell g = p.route_count >= 0 && p.route_count < kRouteCapacity
                                  ? MapCellOfRoutePoint(p.route[p.route_count])
                                  : k;
            ArriveParty(gs, list, i, k, g, player);
        }
    }
}

// ---- the rest of the world state --------------------------------------------------

void SetTribeCanAttack(CZGlobalMapState& state)
{
    // The log line is written only on the first switch to 1.
    if (state.can_attack == 0)
        WriteLog("Now i Can Attack You");
    state.can_attack = 1;
}

void SetObjectChainVisible(const char* name, int32_t flag)
{
    if (!name || !g_Scene)
        return;
    // Follows the first-child chain from the object with that name.
    for (CZLink* l = g_Scene->FindObjectByName(name); l; l = l->GetChild())
        l->LinkSetVisible(flag);
}

float GatheredShare(float held, float factor)
{
    // The share is held * factor, capped at 25 and never below 0: held 40 with factor 0.5 gives
    // 20, held 100 gives 25.
    const float g = std::min(held * factor, 25.0f);
    return g > 0.0f ? g : 0.0f;
}

void AddPersonFoodBalance(QEL_PERS person)
{
    CZGameState& gs = GameState();
    // The order is meat, fish, roots, berries, which is why berries use index 3 and roots index 2
    // below.
    int32_t* balance = gs.m_balance; // meat, fish, roots, berries
    const ItemStore* cell = gs.CellResources(person.cell_x, person.cell_y);
    // Only a person in map state 2 on a cell with a resource store gathers; the meals below are
    // taken on every call.
    if (person.GetPersMapState() == 2 && cell) {
        const CharacterType& t = RuleCharacter(person.type);
        auto add = [](int32_t& b, float rate, float factor) {
            // The capped share is added and the sum is saturated to int.
            b = FloatToIntSaturated(float(b) + GatheredShare(rate, factor));
        };
        add(balance[0], cell->meat, t.meat_gathering);
        add(balance[1], cell->fish, t.fish_gathering);
        add(balance[3], cell->berries, t.berry_gathering);
        add(balance[2], cell->roots, t.root_gathering);
    }
    auto meal = [&person](int32_t& b, int32_t param) {
        // Each unit of the meal parameter costs 12.5, so a parameter of 2 takes 25.
        b = FloatToIntSaturated(float(b) - 12.5f * person.GetPersParam(param));
    };
    meal(balance[0], PARAM_MEAT_MEAL);
    meal(balance[1], PARAM_FISH_MEAL);
    meal(balance[3], PARAM_BERRY_MEAL);
    meal(balance[2], PARAM_ROOT_MEAL);
}
