/*
 * Controls one creature: on creation it takes the next free slot of the creature table and ties
 * that record to itself through the record's controller pointer, which both the destructor and
 * RemoveFromArena clear. Orders arrive through IssueOrder, which drops repeats, resolves range and
 * mode, and asks FindPath for a route on the arena grid before taking the order. The route is
 * stored backwards in m_path: slot 0 holds the goal, m_pathPos indexes the start of the current
 * segment, and FollowPath walks m_pathPos down towards 1. EdgeWatch, run on each time message,
 * flags creatures of the player near the grid's edge and removes leaving creatures once they are
 * off it. Also here are the category by model name, selection removal, ordering the nearest ally
 * to attack, and downward rays that pass over creatures.
 */
#include "game/battle/creature_controller.h"

#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/game_object.h"
#include "duravo/elements/wall_marks.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bone 0 of the creature's object, null without one.
CZBone* RootBone(CZGameObject* obj) { return obj && obj->bone_count > 0 ? &obj->bones[0] : nullptr; }

// The arena grid's cell under a point, -1 off the grid or without one.
int32_t CellIndexAt(vec3_t p)
{
    const CZPathGrid& grid = ArenaPathGrid();
    int32_t x = 0, y = 0;
    if (!grid.Loaded() || !grid.WorldToCell(p.x, p.y, &x, &y) || !grid.InGrid(x, y))
        return -1;
    return y * grid.Width() + x;
}

} // namespace

// Exact, case-sensitive match against the fixed model names; a null or unknown name gives
// CREATURE_OTHER.
int32_t CreatureCategoryByName(const char* name)
{
    if (!name)
        return CREATURE_OTHER;
    static const char* const kHerbivores[] = {"01Mamont", "02Deer"};
    static const char* const kPredators[] = {"03Bear", "04Wolf", "05Leopard"};
    static const char* const kHumans[] = {"01Shaman",  "02Shaman",  "03Youngman",   "04Youngman",
                                          "05Warrior", "06Warrior", "07WomenYoung", "08WomenAdult"};
    for (const char* n : kHerbivores)
        if (std::strcmp(name, n) == 0)
            return CREATURE_HERBIVORE;
    for (const char* n : kPredators)
        if (std::strcmp(name, n) == 0)
            return CREATURE_PREDATOR;
    for (const char* n : kHumans)
        if (std::strcmp(name, n) == 0)
            return CREATURE_HUMAN;
    return CREATURE_OTHER;
}

// Swap-remove of the first match only, so order is not kept: [4,7,9] without 4 becomes [9,7] with
// count 2, and 0 is returned. -1 when the index is not selected.
int32_t RemoveCreatureFromSelection(int32_t index)
{
    const int32_t n = std::clamp(g_SelectedCount, 0, kSelectionCapacity);
    for (int32_t i = 0; i < n; ++i) {
        if (g_SelectedCreatures[i] != index)
            continue;
        g_SelectedCreatures[i] = g_SelectedCreatures[n - 1];
        g_SelectedCount = n - 1;
        return i;
    }
    return -1;
}

// Null for an index outside the registered creatures or for a record whose controller has been
// cleared.
CZCreatureController* CreatureController(int32_t index)
{
    CreatureRecord* r = CreatureAt(index);
    return r ? static_cast<CZCreatureController*>(r->controller) : nullptr;
}

CZCreatureController::CZCreatureController(int32_t)
{
    // A starting countdown of 10 to 14; the argument is not used.
    m_countdown = 10 + EngineRand() % 5;
}

QEL_PERS* CZCreatureController::Person() const
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(m_person) : nullptr;
}

CreatureRecord* CZCreatureController::Record() const
{
    CreatureRecord* r = CreatureAt(m_index);
    // Null once the slot has been cleared or is held by another controller, so this controller
    // never writes into a record that is not its own.
    return r && r->controller == this ? r : nullptr;
}

CZCreatureController::~CZCreatureController()
{
    // However the object goes, its record keeps no pointer to it.
    if (CreatureRecord* r = Record()) {
        r->object = nullptr;
        r->controller = nullptr;
    }
}

float CZCreatureController::PersParam(int32_t id) const
{
    const QEL_PERS* p = Person();
    return p ? p->GetPersParam(id) : 0.0f;
}

PathPoint& CZCreatureController::PathSlot(int32_t i)
{
    // Grows the store to reach i, so a reference taken into m_path before a call may no longer be
    // valid after it.
    if (size_t(i) >= m_path.size())
        m_path.resize(size_t(i) + 1);
    return m_path[size_t(i)];
}

void CZCreatureController::HandleEvent(message* m)
{
    if (!m)
        return;
    switch (m->message_id) {
    case EM_MOUSEOVER:
        g_HoveredCreature = this;
        break;
    case EM_CREATE:
        Register();
        break;
    case EM_TIME:
        EdgeWatch();
        break;
    default:
        break;
    }
}

void CZCreatureController::Register()
{
    CZGameObject* obj = owner;
    CZBone* bone = RootBone(obj);
    m_createTime = g_GameTime;
    // Awareness comes 60000 to 119999 game-time units after creation; the timers are reset on
    // every create message, even when the creature is already registered.
    m_awareTime = g_GameTime + 60000 + EngineRand() % 60000;
    m_humanByte = 0;
    m_center = bone ? bone->center : vec3_t();
    m_nearEdge = 0;
    m_pathFound = 0;

    if (m_index >= 0)
        return; // registered once per object
    // With the table full the controller keeps m_index -1 and no record, so Record returns null
    // and it takes no part in the table.
    if (g_CreatureCount >= kCreatureCapacity || g_CreatureCount < 0) {
        WriteLogParams("Creature table full (%d): %s stays inert", kCreatureCapacity, obj ? obj->GetName() : "?");
        return;
    }
    m_index = g_CreatureCount;
    CreatureRecord& r = g_Creatures[m_index];
    // A group may name the index before its creature comes.
    const int32_t group = r.group;
    // The fresh record keeps only the group noted before the creature arrived.
    r = CreatureRecord();
    r.group = group;
    r.object = obj;
    r.controller = this;
    r.flags = 0;
    r.visibility = r.visibility_prev = r.visibility_prev2 = 0;
    r.pos = bone ? bone->position : vec3_t();
    r.radius = bone ? bone->radius : 0.0f;
    const QEL_PERS* p = Person();
    // The raw size parameter is converted with saturation, so an out-of-range float cannot
    // overflow the clearance.
    r.size = p ? FloatToIntSaturated(p->GetPersParamRaw(PARAM_SIZE)) : 0;
    // The table counts this creature from here on, so the first order's
    // checks find it.
    g_CreatureCount = m_index + 1;

    // The idle order is issued before the alive byte is set and before the path is ended at the
    // spawn point.
    CreatureOrder idle;
    idle.Set(ORDER_NONE, 0, 0, 0, 0.0f, vec3_t());
    IssueOrder(idle);

    r.alive = 1;
    m_leaving = 0;
    r.category = CreatureCategoryByName(obj ? obj->GetName() : nullptr);
    m_aheadPoint = r.pos;
    // The first path is the spawn point twice, so FollowPath has a valid segment from the start.
    EndPathAt(r.pos);
}

void CZCreatureController::EndPathAt(vec3_t point)
{
    // The goal is the point; element 1, the start of the segment a later
    // search continues from, is the same point.
    const PathPoint here{point, CellIndexAt(point)};
    m_path.clear();
    PathSlot(0) = here;
    PathSlot(1) = here;
    m_pathPos = 1;
}

void CZCreatureController::EdgeWatch()
{
    CreatureRecord* r = Record();
    if (!r || !r->alive)
        return;
    // A dead record or a person with no effective life is left alone: it neither leaves nor gets
    // an edge flag.
    if (!(PersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))
        return;
    const CZPathGrid& grid = ArenaPathGrid();
    // Without a loaded grid every creature counts as outside, so a leaving creature is removed at
    // once and a creature of the player is flagged as near the edge.
    const bool inside = grid.Loaded() && grid.IsPointNearGrid(r->pos, -500.0f);
    if (m_leaving) {
        if (!inside)
            RemoveFromArena();
        return;
    }
    // Only creatures of the player's group have m_nearEdge updated; others keep the 0 set in
    // Register.
    if (IsPlayerGroupCreature(m_index))
        m_nearEdge = inside ? 0 : 1;
}

void CZCreatureController::RemoveFromArena()
{
    CreatureRecord* r = Record();
    QEL_PERS* p = Person();
    CZGameState* gs = GameStatePtr();
    // Any creature of the playable brood walking off sets the player-left field to 2, whether or
    // not it is in the player's group.
    if (p && gs && p->brood == gs->m_playable_brood)
        g_ArenaPlayerLeft = 2;
    if (r) {
        r->alive = 0;
        // The object goes with its controller: the table keeps no pointer
        // to either (a blow already on its way finds no target).
        r->object = nullptr;
        r->controller = nullptr;
    }
    // Its agent is moved to the origin with flag 0, so it no longer holds a place among the path
    // agents.
    ArenaPathGrid().SetAgentPosition(m_index, vec3_t(0.0f, 0.0f, 0.0f), 0);
    if (p) {
        if (CZArenaState* arena = ArenaState()) {
            // The person goes back to the arena's start point on the map, its coordinates
            // truncated to whole cells.
            p->SetPersCellX(int32_t(arena->m_start_point.x));
            p->SetPersCellY(int32_t(arena->m_start_point.y));
        }
    }
    // The arena interface's current creature follows the selection on its
    // own next frame.
    RemoveCreatureFromSelection(m_index);
    if (g_HoveredCreature == this)
        g_HoveredCreature = nullptr;
    WriteLogParams("Creature %d left the arena", m_index);
    // Done last: every use of the record, the person and this controller's members comes before
    // the object is handed to the scene for deletion.
    if (g_Scene)
        g_Scene->DeleteObject(owner);
}

void CZCreatureController::IssueOrder(CreatureOrder o)
{
    // A repeated order is dropped before any check, so it does not start a new path search.
    if (OrdersEqual(m_order, o))
        return;
    if (o.kind == ORDER_FOLLOW || o.kind == ORDER_ATTACK) {
        // The target comes from an order record or a message: it must be a
        // registered creature.
        if (!CreatureAt(o.target)) {
            WriteLogParams("Creature %d: order %d names no creature (%d), ignored", m_index, o.kind, o.target);
            return;
        }
    }
    // Mode 2 belongs to follow orders only: after a follow in mode 2, a move with mode -1 becomes
    // a walk (0) instead of inheriting 2.
    if (o.kind != ORDER_FOLLOW && m_order.mode == 2 && o.mode == -1)
        o.mode = 0;
    switch (o.kind) {
    case ORDER_FOLLOW:
        // Follow adds the target's radius to the given range; attack ignores the given range and
        // uses this creature's attack range plus the target's radius.
        o.range += g_Creatures[o.target].radius;
        break;
    case ORDER_ATTACK:
        o.range = m_attackRange + g_Creatures[o.target].radius;
        break;
    default:
        break;
    }
    if (o.kind >= ORDER_MOVE && o.kind <= ORDER_ATTACK) {
        const vec3_t target = o.kind == ORDER_MOVE ? o.point : g_Creatures[o.target].pos;
        const CreatureRecord* r = Record();
        // Without a path the whole order is dropped: the old order and m_goal stay.
        if (!FindPath(target, r ? r->size : 0))
            return;
        m_goal = target;
    } else if (o.kind == ORDER_NONE && m_pathPos > 1 && Record()) {
        // A creature stopped on its way stands where it is: its path ends
        // there, and with it the place it holds among the agents, which
        // would otherwise stay on a goal it never reaches while others walk
        // into it where it stands.
        vec3_t here = GetBodyCenter(1.0f);
        here.z = 0.0f;
        EndPathAt(here);
    }
    // A mode of -1 that is still -1 here takes the previous order's mode.
    const int32_t mode = m_order.mode;
    m_order = o;
    if (m_order.mode == -1)
        m_order.mode = mode;
}

void CZCreatureController::SetOrderMode(int32_t mode)
{
    // -1 leaves the mode as it is.
    if (mode != -1)
        m_order.mode = mode;
}

bool CZCreatureController::FindPath(vec3_t target, int32_t size)
{
    CZPathGrid& grid = ArenaPathGrid();
    const PathAgent* agent = grid.Agent(m_index);
    // No grid or no agent for this index: no search, and m_pathFound reads 0.
    if (!grid.Loaded() || !agent) {
        m_pathFound = 0;
        return false;
    }
    grid.FlagAgentAreas(m_index);
    // -1 means no path. For -2 no cells are given: the path is cut to the current segment, with
    // its far end as the goal.
    const int32_t finish = grid.FindDynamicPath(agent->cell, target, size);
    m_pathFound = finish == -1 ? 0 : 1;
    if (finish == -1)
        return false;

    // No usable path yet: one is made at the creature's own position, as EndPathAt does.
    if (m_pathPos < 1 || size_t(m_pathPos) >= m_path.size()) {
        // No path yet: start from where the creature stands.
        const CreatureRecord* r = Record();
        const PathPoint here{r ? r->pos : vec3_t(), r ? CellIndexAt(r->pos) : -1};
        m_path.clear();
        PathSlot(0) = here;
        PathSlot(1) = here;
        m_pathPos = 1;
    }
    const PathPoint old = m_path[size_t(m_pathPos)];
    if (finish == -2) {
        // The segment starts and ends in one cell: the path is left as it is.
        if (m_path[size_t(m_pathPos)].cell == m_path[size_t(m_pathPos - 1)].cell)
            return true;
        const PathPoint next = m_path[size_t(m_pathPos - 1)];
        // Example: with m_pathPos 5, slot 5 (old) becomes slot 2 and slot 4 fills slots 0 and 1,
        // giving the segment old → next with next as the goal.
        PathSlot(2) = old;
        PathSlot(0) = next;
        PathSlot(1) = next;
        m_pathPos = 2;
        return true;
    }

    const int32_t width = grid.Width(), height = grid.Height();
    const vec3_t origin = grid.Origin(), extent = grid.Extent();
    int32_t index = 0, stored = 0, last = 0;
    // A parent chain never holds more cells than the grid; the bound keeps a
    // damaged chain from running for ever.
    const int64_t bound = int64_t(grid.CellCount()) + 2;
    // The goal cell is stored twice, in slots 0 and 1, because the parent is fetched only from the
    // second store onwards; the walk then goes back to the start. Past kPathCapacity the index
    // wraps to 0 and overwrites the goal end.
    for (int32_t c = finish; c != -1 && stored < bound;) {
        if (index >= kPathCapacity)
            index = 0;
        PathPoint& pt = PathSlot(index);
        pt.cell = c;
        // Cell centres: with width 100, cell 205 is column 5, row 2, giving x = 5.5 cell widths
        // and y = 2.5 cell heights from the origin, with z 0.
        pt.point = vec3_t((float(c % width) + 0.5f) * (extent.x / float(width)) + origin.x,
                          (float(c / width) + 0.5f) * (extent.y / float(height)) + origin.y, 0.0f);
        last = index;
        ++index;
        ++stored;
        if (stored >= 2)
            c = grid.GetPathCellParent(c);
    }
    // The last stored cell, the one nearest the start, begins the new path.
    m_pathPos = last;
    // When the new route does not start in the old segment's start cell, the old point is put
    // before it, so the creature first goes back to where its previous segment began.
    if (m_path[size_t(last)].cell != old.cell) {
        int32_t next = last + 1;
        if (next >= kPathCapacity)
            next = 0;
        PathSlot(next) = old; // `old` is a copy: growing the store is safe
        m_pathPos = next;
    }
    return true;
}

void CZCreatureController::FollowPath()
{
    // With no valid path the body is not moved.
    if (m_pathPos < 1 || size_t(m_pathPos) >= m_path.size())
        return;
    vec3_t p = GetBodyCenter(1.0f);
    while (m_pathPos > 1) {
        const vec3_t a = m_path[size_t(m_pathPos)].point;
        const vec3_t b = m_path[size_t(m_pathPos - 1)].point;
        const vec3_t ab = b - a;
        const float len = ab.Len();
        // A zero-length segment stops the walk, and the body is placed back at its own centre.
        if (len <= 0.0001f) {
            WriteLog("ERROR: LEN < 0.0001 !!!!!!!!!!");
            break;
        }
        const vec3_t dir = ab * (1.0f / len);
        // The body centre is projected onto the segment a→b, with t held at 0 or more. With
        // a=(0,0), b=(100,0): a centre at (40,8) gives t=40 and is placed at (40,0); one at
        // (130,5) gives t=130 > 100, so the next segment is tried.
        const float t = std::max(0.0f, (p - a).Dot(dir));
        if (t <= len) {
            m_segment = ab;
            // The look-ahead point is taken from the centre before it is pulled onto the segment.
            m_aheadPoint = p + m_segment;
            p = a + dir * t;
            break;
        }
        --m_pathPos;
        // With the last segment passed, the body is placed on the goal.
        if (m_pathPos == 1)
            p = m_path[0].point;
    }
    PlaceBodyCenter(p, false);
}

// Counts the later route points (slots m_pathPos-1 down to 1) whose direction from the segment
// start lies within about 8 degrees of the current segment (dot above 0.99); a point off the line
// does not stop the count. Slot 0 is never counted, and an unusable path gives 1.
int32_t CZCreatureController::CountStraightAhead() const
{
    if (m_pathPos < 1 || size_t(m_pathPos) >= m_path.size())
        return 1;
    const vec3_t a = m_path[size_t(m_pathPos)].point;
    vec3_t d0 = m_path[size_t(m_pathPos - 1)].point - a;
    d0.normalize();
    int32_t count = 0;
    for (int32_t i = m_pathPos - 1; i >= 1; --i) {
        vec3_t d = m_path[size_t(i)].point - a;
        d.normalize();
        if (d.Dot(d0) > 0.99f)
            ++count;
    }
    return count;
}

vec3_t CZCreatureController::GetBodyCenter(float scale) const
{
    const CZBone* bone = RootBone(owner);
    if (!bone)
        return vec3_t();
    // The root bone's position plus the body-centre offset turned by the bone's rotation and
    // scaled.
    return bone->position + bone->matrix.Mat4RotateVector(m_center * scale);
}

void CZCreatureController::PlaceBodyCenter(vec3_t point, bool smooth)
{
    CZBone* bone = RootBone(owner);
    if (!bone)
        return;
    const vec3_t c = bone->matrix.Mat4RotateVector(m_center);
    // The smooth form moves nothing now: it stores the ground-plane offset that ApplySmoothOffset
    // works off over the next frames.
    if (smooth) {
        m_smoothOffset = point - c - bone->position;
        m_smoothOffset.z = 0.0f;
        return;
    }
    // Only x and y are written, so the root bone's height is kept.
    bone->position.x = point.x - c.x;
    bone->position.y = point.y - c.y;
}

void CZCreatureController::ApplySmoothOffset()
{
    CZBone* bone = RootBone(owner);
    if (!bone)
        return;
    // k is the share of the offset applied this frame: a frame delta of 100 gives 0.5, and 200 or
    // more applies all that remains. The remainder shrinks by the same share each frame.
    const float k = std::clamp(float(g_FrameDelta) * 0.005f, 0.0f, 1.0f);
    bone->position = bone->position + m_smoothOffset * k;
    m_smoothOffset = m_smoothOffset * (1.0f - k);
}

int32_t OrderNearestAllyAttack(vec3_t point, int32_t brood, int32_t targetPerson)
{
    // The target person's creature index, compared with group members and used as the attack
    // target.
    const int32_t t = GetArenaLocalId(targetPerson);
    CZGameState* gs = GameStatePtr();
    int32_t ally = -1;
    bool found = false;
    const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
    for (int32_t g = 0; g < groups; ++g) {
        const CreatureGroup& group = g_CreatureGroups[g];
        const int32_t n = std::clamp(group.count, 0, kGroupMemberCapacity);
        if (n < 1)
            continue;
        const CZCreatureController* first = CreatureController(group.members[0]);
        const QEL_PERS* p = first && gs ? gs->Person(first->m_person) : nullptr;
        // A group's brood is judged by its first member's person; when several groups match, the
        // last one is the ally. The target is searched for only in the other groups.
        if (p && p->brood == brood) {
            ally = g;
            continue;
        }
        for (int32_t i = 0; i < n; ++i)
            if (t >= 0 && group.members[i] == t)
                found = true;
    }
    // 1: no group of the brood, or the target is in no other group.
    if (ally < 0 || !found)
        return 1;
    const CreatureGroup& group = g_CreatureGroups[ally];
    float best = 100000.0f;
    int32_t chosen = -1;
    for (int32_t i = 0; i < std::clamp(group.count, 0, kGroupMemberCapacity); ++i) {
        const CreatureRecord* r = CreatureAt(group.members[i]);
        if (!r)
            continue;
        // Distance in three dimensions, not on the ground; members 100000 or more away are never
        // chosen.
        const float d = (r->pos - point).Len();
        if (d < best) {
            best = d;
            chosen = group.members[i];
        }
    }
    CZCreatureController* c = CreatureController(chosen);
    // 2: no member of the ally group was chosen or it has no controller.
    if (!c)
        return 2;
    CreatureOrder o;
    // The range 500 is replaced in IssueOrder by the ally's attack range plus the target's radius.
    // The order may still be dropped for want of a path, yet the timer is set and 0 is returned.
    o.Set(ORDER_ATTACK, 1, t, 0, 500.0f, vec3_t(0.0f, 0.0f, 0.0f));
    c->IssueOrder(o);
    c->m_aiTimer = 9.0f;
    return 0;
}

namespace {

// Runs `f` with the scene's creatures (superclass 2) passed over by rays, as
// weapons and items are, and gives them their superclass back.
template <class F>
void WithCreaturesPassedOver(F f)
{
    std::vector<CZGameObject*> creatures;
    for (int32_t i = 0; i < g_Scene->dynamic_objects.Count(); ++i)
        if (CZGameObject* o = g_Scene->dynamic_objects[i]; o && o->superclass_id == 2) {
            o->superclass_id = 3;
            creatures.push_back(o);
        }
    f();
    for (CZGameObject* o : creatures)
        o->superclass_id = 2;
}

} // namespace

CZGameObject* GroundUnderCreatures(const vec3_t& at, float dist, vec3_t& point)
{
    if (!g_Scene)
        return nullptr;
    CZGameObject* hit = nullptr;
    WithCreaturesPassedOver([&] {
        int32_t bone = 0, triangle = -1;
        // A ray straight down from `at`, up to dist; the bone and triangle found are not used, and
        // `point` receives the hit.
        hit = SceneGetRayCollision(*g_Scene, at, vec3_t(0.0f, 0.0f, -1.0f), point, bone, triangle, nullptr, dist);
    });
    return hit;
}

void LayBloodPoolUnder(const vec3_t& at, float dist)
{
    if (!g_Scene)
        return;
    // The blood mark is put straight down from `at`, with creatures passed over so the mark lands
    // on the ground beneath them.
    WithCreaturesPassedOver([&] { PutMarkAtDirection(at, vec3_t(0.0f, 0.0f, -1.0f), 0, dist, -1.0f, -1.0f); });
}
