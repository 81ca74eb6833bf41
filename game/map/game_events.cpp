/*
 * Keeps the global map's game events in step with the clock, places them on cells, runs the front
 * record of the event queue and builds the campaign's final screen. UpdateEventSigns runs on each
 * world tick: it clones a marker for every placed event inside its time window and takes the
 * marker away once the window closes. SpawnRandomGameEvent rolls for an event, FindEventCell picks
 * a free cell near the player's land, and PlaceGameEvent binds the event to that cell through
 * gs.m_cell_events. RunGameEvent either shows a lesson or fills the arena and starts a battle,
 * which takes the story of any event in state 2. All of it reads and writes the shared GameState,
 * and events are indexed by their slot in gs.m_events.
 */
#include "game/map/game_events.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/rules/arena_state.h"
#include "game/rules/levels.h"
#include "game/state/game_state.h"
#include "game/state/queued_names.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

namespace {

// Stays kNullHandle until ShowFinalScreen runs, and is null again there when the "final_button"
// clone fails, so FinalScreenButton never matches a real widget before the final screen exists.
handle_t g_finalButton = kNullHandle;
// Events whose missing marker was reported since they were placed (the
// clone is tried on every tick; the line is written once).
std::bitset<kGameEventCapacity> g_markerReported;

// Every loop over events is bounded by this count, so a negative or oversized m_event_count can
// never index past gs.m_events.
int32_t EventCount(const CZGameState& gs) { return std::clamp(gs.m_event_count, 0, kGameEventCapacity); }

// A person counts as living only when its slot is in use (type other than -1) and its effective
// life is above zero; a slot with life exactly 0 is not counted.
bool Living(const QEL_PERS& p) { return p.type != -1 && p.GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f; }

bool GroundBelow(float x, float y, float z, vec3_t& hit)
{
    if (!g_Scene)
        return false;
    int32_t bone = -1, tri = -1;
    // Casts a ray straight down from (x, y, z) up to 100000 units long. The result is true only
    // when the scene reports a hit, and hit is written only by that call.
    return SceneGetRayCollision(*g_Scene, vec3_t(x, y, z), vec3_t(0.0f, 0.0f, -1.0f), hit, bone, tri, nullptr,
                                100000.0f) != nullptr;
}

void SetCellEvent(CZGameState& gs, int32_t x, int32_t y, int32_t value)
{
    // CellIndexXY gives a negative index for a cell off the map; such writes are dropped, so
    // callers may pass -1 coordinates.
    const int32_t k = CellIndexXY(x, y);
    if (k >= 0)
        gs.m_cell_events[k] = value;
}

// The tribe whose cave is cell (x, y), -1 for another cell.
int32_t CaveTribe(int32_t x, int32_t y)
{
    // Checks the home cell of every tribe, so the result is the first tribe whose cave lies on (x,
    // y).
    for (int32_t t = 0; t < kTribeCount; ++t)
        if (kTribeHomeCells[t].x == x && kTribeHomeCells[t].y == y)
            return t;
    return -1;
}

// A clone of the pool object into the interface list, its first part given
// the text (Windows-1251).
void CloneText(const char* name, const char* text)
{
    // List 2 is the list the final screen's clones go into; a missing pool object is logged and
    // skipped so the rest of the screen is still built.
    CZGameObject* o = g_Scene ? g_Scene->CloneObject(name, 2) : nullptr;
    if (!o) {
        WriteLogParams("Final screen: no pool object \"%s\"", name);
        return;
    }
    // Only the first child gets the text, and only when it is a text window; any other layout
    // leaves the clone without text.
    CZLink* first = o->GetChild();
    if (first && first->GetObjectClass() == OBJ_TEXT_WINDOW)
        static_cast<CZTextWindow*>(first)->SetText(text);
}

void CloneFormatted(const char* name, const char* utf8Format, int32_t value)
{
    char text[128];
    // Ru converts the UTF-8 format into the encoding the text window shows. The result goes into a
    // 128-byte buffer, and snprintf cuts off anything longer.
    std::snprintf(text, sizeof text, Ru(utf8Format), value);
    CloneText(name, text);
}

} // namespace

handle_t FinalScreenButton() { return g_finalButton; }

// Returns false as soon as an event in state 2 is reached; events after it are not updated on that
// tick.
bool UpdateEventSigns()
{
    CZGameState& gs = GameState();
    const GameDate& clock = gs.m_dates[CLOCK_NOW];
    const int32_t n = EventCount(gs);
    for (int32_t i = 0; i < n; ++i) {
        GameEvent& e = gs.m_events[i];
        // The window is open only strictly between start and end: on the exact start date nothing
        // is shown, and the event only passes once end is strictly earlier than the clock.
        if (e.state == 1 && e.start.GameDateLess(clock) && clock.GameDateLess(e.end)) {
            // A sign handle that no longer resolves is cleared, and a new sign is cloned on every
            // tick until one succeeds; this also covers signs lost with a scene change.
            if (!ResolveLink(e.sign)) {
                e.sign = 0;
                // The marker field need not end in a zero, so it is copied into a buffer one byte
                // longer whose last byte stays zero.
                char marker[sizeof e.marker + 1] = {};
                std::memcpy(marker, e.marker, strnlen(e.marker, sizeof e.marker));
                CZGameObject* sign = g_Scene ? g_Scene->CloneObject(marker, 1) : nullptr;
                // When the marker cannot be cloned, the log line is written once per placement
                // through g_markerReported, while the clone is retried on each tick.
                if (!sign) {
                    if (!g_markerReported[i]) {
                        WriteLog(Ru("Нет маркера для события!"));
                        g_markerReported[i] = true;
                    }
                } else {
                    g_markerReported[i] = false;
                    const vec3_t c = MapCellCentre(e.cell_x, e.cell_y);
                    vec3_t hit(c.x, c.y, 0.0f);
                    // The ray starts at height 1000 above the cell centre. When it hits nothing,
                    // hit keeps its seeded height of zero and the sign stands at ground level
                    // zero.
                    GroundBelow(c.x, c.y, 1000.0f, hit);
                    sign->SetBonePosition(0, hit);
                    e.sign = sign->Handle();
                    WriteLogParams("World: event \"%.32s\" shows its sign \"%.32s\" on cell (%d, %d)", e.name,
                                   marker, e.cell_x, e.cell_y);
                }
            }
            // announce is set when an event passes. The next time the event is inside a window its
            // name is queued once and the flag is cleared, so each showing is announced once.
            if (e.announce) {
                char name[sizeof e.name + 1] = {};
                std::memcpy(name, e.name, strnlen(e.name, sizeof e.name));
                gs.m_queue.PushGameEventText(name, e.cell_x, e.cell_y);
                e.announce = 0;
            }
        } else if (e.state == 1 && e.end.GameDateLess(clock)) {
            if (CZLink* sign = ResolveLink(e.sign); sign && g_Scene)
                g_Scene->DeleteObject(sign);
            // Passing frees the event for placing again (state 0), clears its cell binding and
            // rearms the announcement and the marker log for its next placement.
            e.state = 0;
            e.sign = 0;
            SetCellEvent(gs, e.cell_x, e.cell_y, -1);
            char lost[sizeof e.name + 8];
            // The name field may lack a terminating zero, so %.32s limits how much of it is read;
            // the buffer leaves room for the suffix.
            std::snprintf(lost, sizeof lost, "%.32s%s", e.name, queued_names::kPassedSuffix);
            gs.m_queue.PushGameEventText(lost, e.cell_x, e.cell_y);
            e.announce = 1;
            g_markerReported[i] = false;
            WriteLogParams("World: event \"%s\" passed", lost);
        } else if (e.state == 2) {
            return false;
        }
    }
    return true;
}

void RunGameEvent(GameEventRecord& r)
{
    CZGameState& gs = GameState();
    // Only the name and the cell are copied out before the pop, because the pop removes the front
    // record, which r refers to.
    if (r.kind == GAME_EVENT_NAMED) {
        char name[kEventQueueNameSize];
        std::memcpy(name, r.name, sizeof name);
        name[sizeof name - 1] = 0;
        const int32_t x = r.x, y = r.y;
        gs.m_queue.PopGameEvent();
        HideTooltip();
        WriteLogParams("World: event \"%s\" at cell (%d, %d)", name, x, y);
        ShowTutorialByName(name);
        if (x != -1 && y != -1 && g_Scene)
            g_Scene->SetCameraFocusPoint(vec3_t(389.0f * float(x) - 2978.0f, 389.0f * float(y) - 2992.0f, 0.0f));
        return;
    }
    // Any kind other than a lesson or a battle is popped and logged, so an unknown record cannot
    // block the front of the queue.
    if (r.kind != GAME_EVENT_BATTLE) {
        WriteLogParams("World: a queued record of kind %d dropped", r.kind);
        gs.m_queue.PopGameEvent();
        return;
    }

    const int32_t x = r.x, y = r.y;
    CZArenaState* arena = ArenaState();
    // The arena's person list is rebuilt from zero for each battle.
    if (arena)
        arena->m_arena_pers_count = 0;
    const int32_t cave = CaveTribe(x, y);
    int32_t defenders = 0;
    const int32_t n = std::clamp(gs.m_char_count, 0, CHARACTERS_MAX);
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        if (!Living(p))
            continue;
        // On a cave cell that is not the player's own, up to 12 living members of the cave's tribe
        // join as defenders, wherever they stand; the 13th and later go through the cell check
        // instead. Each person joins at most once, because the two branches are exclusive.
        if (cave >= 0 && cave != gs.m_playable_brood && p.brood == cave && defenders < 12) {
            ++defenders;
            if (arena)
                arena->AddArenaPers(i);
        } else if (p.cell_x == x && p.cell_y == y) {
            if (arena) {
                arena->AddArenaPers(i);
                arena->m_player_brood = gs.m_playable_brood;
                if (p.brood != gs.m_playable_brood)
                    arena->m_enemy_brood = p.brood;
            }
        }
    }
    // The cell lets go of the event whose battle this is. An event that
    // waits on the cell for a party (a walking event stopped the party
    // there, or the party fights a tribe there) keeps its cell: without it
    // its sign would stand where no party could ever start it.
    const int32_t events = std::clamp(gs.m_event_count, 0, kGameEventCapacity);
    // bound is the event held by the battle's cell. The cell is released unless bound names a
    // valid event still in state 1: for example, an event placed on the cell and waiting there
    // keeps it.
    const int32_t bound = MapCellEvent(x, y);
    const bool release = bound < 0 || bound >= events || gs.m_events[bound].state != 1;
    // Each event in state 2 hands its "<name>.xml" story to the arena and returns to state 0, so
    // it does not keep the clock halted in UpdateEventSigns after this battle.
    for (int32_t i = 0; i < events; ++i) {
        GameEvent& e = gs.m_events[i];
        if (e.state != 2)
            continue;
        char story[sizeof e.name + 8];
        std::snprintf(story, sizeof story, "%.32s.xml", e.name);
        if (arena)
            arena->SetStoryFile(story);
        e.state = 0;
        WriteLogParams("World: the battle at (%d, %d) plays the story %s", x, y, story);
    }
    if (release)
        SetCellEvent(gs, x, y, -1);
    else
        WriteLogParams("World: event \"%.32s\" keeps waiting on cell (%d, %d)", gs.m_events[bound].name, x, y);
    // The battle's cell is recorded as the start cell in the game state before the arena starts.
    gs.m_start_x = x;
    gs.m_start_y = y;
    // A cave cell always uses kCaveLevel, whatever level the map gives that cell.
    const int32_t level = cave >= 0 ? kCaveLevel : MapCellLevel(x, y);
    WriteLogParams("World: battle at cell (%d, %d), %d persons, level %d", x, y, arena ? arena->ArenaPersCount() : 0,
                   level);
    if (!StartArena(level, r.x2, r.y2, 2)) {
        // A battle that cannot start would hold the front of the queue for
        // ever, and the map with it.
        WriteLogParams("World: the battle at cell (%d, %d) cannot start; dropped", x, y);
        gs.m_queue.PopGameEvent();
        gs.SetActiveState(STATE_GLOBAL_MAP);
        return;
    }
    // On success the record is not popped; running marks it as a battle in progress at the front
    // of the queue.
    r.running = 1;
}

bool FindEventCell(int32_t event, int32_t& x, int32_t& y)
{
    CZGameState& gs = GameState();
    // An index outside the clamped event count finds no cell and leaves x and y untouched.
    if (event < 0 || event >= EventCount(gs))
        return false;
    const GameEvent& e = gs.m_events[event];
    const int32_t types = std::clamp(e.territory_count, 0, kEventTerritoryCapacity);
    MapCell list[256];
    int32_t count = 0;
    // Only player-owned cells from 1 to 14 on each axis are centres of the search, and each one is
    // scanned in a 5x5 square around it.
    for (int32_t a = 1; a <= 14; ++a)
        for (int32_t b = 1; b <= 14; ++b) {
            if (MapCellOwner(a, b) != gs.m_playable_brood)
                continue;
            for (int32_t dx = -2; dx <= 2; ++dx)
                for (int32_t dy = -2; dy <= 2; ++dy) {
                    const int32_t cx = a + dx, cy = b + dy;
                    if (!MapCellOnMap(cx, cy))
                        continue;
                    const int32_t level = MapCellLevel(cx, cy);
                    // A candidate must be on the map, passable, hold no event and be owned by no
                    // tribe.
                    if (!MapCellPassable(cx, cy) || MapCellEvent(cx, cy) != -1 || MapCellOwner(cx, cy) != -1)
                        continue;
                    // A cell is added once per matching territory entry and once per nearby player
                    // cell, which weights the choice. A cell two steps from two owned cells, with
                    // a territory list holding its level twice, gets 4 entries. The list stops
                    // growing at 256 entries.
                    for (int32_t t = 0; t < types; ++t)
                        if (e.territory[t] == level && count < 256)
                            list[count++] = {cx, cy};
                }
        }
    if (count == 0)
        return false;
    // EngineRand() % count picks an entry uniformly; with 4 entries, a roll of 10 gives list[2].
    const MapCell c = list[EngineRand() % count];
    x = c.x;
    y = c.y;
    return true;
}

void PlaceGameEvent(int32_t i, int32_t x, int32_t y, int32_t mode, int32_t delay, int32_t duration, bool force)
{
    CZGameState& gs = GameState();
    const int32_t cell = CellIndexXY(x, y);
    // Invalid event indices and off-map cells are logged and change nothing, including the final
    // cell write-back.
    if (i < 0 || i >= EventCount(gs) || cell < 0) {
        WriteLogParams("World: event %d cannot be placed on cell (%d, %d)", i, x, y);
        return;
    }
    GameEvent& e = gs.m_events[i];
    // Walkable events are bound only in mode 1 and other events only in mode 0; a call with the
    // other mode returns before anything changes.
    if (e.walkable) {
        if (mode == 0)
            return;
        // When a walkable event is available, it takes the cell, is set to wait for its battle
        // (state 2), and every other event loses availability.
        if (e.availible) {
            gs.m_cell_events[cell] = i;
            e.state = 2;
            const int32_t n = EventCount(gs);
            for (int32_t k = 0; k < n; ++k)
                if (k != i)
                    gs.m_events[k].availible = 0;
        }
    } else {
        if (mode == 1)
            return;
        // force only sets availability; the free-slot, passability and cell checks below still
        // decide whether the event is placed.
        if (force)
            e.availible = 1;
        // A cell holds one event on the map at a time: another placed on it
        // would take its cell, and its sign would stand where no party
        // could start it any more.
        const int32_t held = gs.m_cell_events[cell];
        // The cell counts as taken only when it holds a different valid event that is still active
        // (state other than 0).
        const bool taken = held >= 0 && held < EventCount(gs) && held != i && gs.m_events[held].state != 0;
        if (e.availible && e.state == 0 && MapCellPassable(x, y) && !taken) {
            e.start = gs.m_dates[CLOCK_NOW];
            // Negative delay or duration counts as zero hours: delay -5 with duration 24 opens the
            // window now and closes it 24 game hours later.
            e.start.AddGameHours(std::max(delay, 0));
            e.end = e.start;
            e.end.AddGameHours(std::max(duration, 0));
            e.state = 1;
            g_markerReported[size_t(i)] = false;
            gs.m_cell_events[cell] = i;
            // A disposable event loses availability once placed, so it can be placed again only if
            // something sets it available anew.
            if (e.disponsable)
                e.availible = 0;
            WriteLogParams("World: event \"%.32s\" placed on cell (%d, %d) from day %d %02d:00 for %d hours", e.name,
                           x, y, e.start.day, e.start.hour, duration);
        } else if (e.state != 0) {
            // Already on the map, or its battle is about to run: it and its
            // sign stay where they are.
            WriteLogParams("World: event \"%.32s\" stays on cell (%d, %d); cell (%d, %d) not taken", e.name,
                           e.cell_x, e.cell_y, x, y);
        } else if (e.availible && taken) {
            WriteLogParams("World: event \"%.32s\" not placed: cell (%d, %d) holds event \"%.32s\"", e.name, x, y,
                           gs.m_events[held].name);
        } else if (e.availible) {
            WriteLogParams("World: event \"%.32s\" not placed: cell (%d, %d) cannot be entered", e.name, x, y);
        }
    }
    // Whatever event the cell holds after the branches above gets this cell as its coordinates;
    // when nothing was placed, that is the cell's existing holder, if any.
    const int32_t bound = gs.m_cell_events[cell];
    if (bound >= 0 && bound < EventCount(gs)) {
        gs.m_events[bound].cell_x = x;
        gs.m_events[bound].cell_y = y;
    }
}

void SpawnRandomGameEvent()
{
    CZGameState& gs = GameState();
    const int32_t n = EventCount(gs);
    int32_t taken = -1;
    // Events are tried in slot order and the first one whose roll succeeds is taken, so earlier
    // slots win ties; walkable events are never rolled.
    for (int32_t i = 0; i < n && taken < 0; ++i) {
        const GameEvent& e = gs.m_events[i];
        if (e.walkable)
            continue;
        // r runs from 1 to 1000. With probability 0.25 the test is 250 > r, which succeeds for r
        // from 1 to 249.
        const int32_t r = EngineRand() % 1000 + 1;
        if (e.probability * 1000.0f > float(r))
            taken = i;
    }
    if (taken < 0)
        return;
    int32_t x = -1, y = -1;
    // When no cell fits, nothing is placed and the tutorial is not shown.
    if (!FindEventCell(taken, x, y))
        return;
    Tutorial(13);
    // Placed in mode 0 with no delay, for the event's own duration in hours and without forcing
    // availability.
    PlaceGameEvent(taken, x, y, 0, 0, gs.m_events[taken].time, false);
}

void ShowFinalScreen()
{
    CZGameState& gs = GameState();
    if (!g_Scene)
        return;
    WriteLogParams("World: the campaign is over (%s)", gs.m_game_won ? "won" : "lost");
    // The button is owned by the "Ground_Map" object, and its handle is kept so FinalScreenButton
    // can recognise its clicks.
    CZGameObject* button = g_Scene->CloneObject("final_button", 2);
    g_finalButton = HandleOf(button);
    if (button)
        SetWidgetOwner(button, g_Scene->FindObjectByName("Ground_Map"));
    else
        WriteLog("Final screen: no pool object \"final_button\"");
    const bool won = gs.m_game_won != 0;
    if (!g_Scene->CloneObject(won ? "final_win" : "final_lose", 2))
        WriteLogParams("Final screen: no pool object \"%s\"", won ? "final_win" : "final_lose");
    // The window picture depends on the outcome: "interface_08" when won, "interface_09" when
    // lost.
    SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(0.0f, 0.0f, -20.0f), vec3_t(1024.0f, 1024.0f, 0.0f),
                        vec3_t(0.0f, 1.0f, 0.0f), vec3_t(1.0f, -1.0f, 0.0f), won ? "interface_08" : "interface_09",
                        nullptr);
    for (const char* name : {"resursi", "dobito", "ost", "pers"})
        if (!g_Scene->CloneObject(name, 2))
            WriteLogParams("Final screen: no pool object \"%s\"", name);

    // Stocks are floats; FloatToIntSaturated converts them so the %d formats get an integer.
    auto stock = [&](int32_t s) { return FloatToIntSaturated(gs.m_stocks[s]); };
    // The first four lines show gs.m_won_totals in the order meat, fish, berries, roots; the next
    // four show what is left in each stock.
    CloneFormatted("total_meat", "Мяса - %d", gs.m_won_totals[0]);
    CloneFormatted("total_fish", "Рыбы - %d", gs.m_won_totals[1]);
    CloneFormatted("total_berry", "Ягод - %d", gs.m_won_totals[2]);
    CloneFormatted("total_root", "Кореньев - %d", gs.m_won_totals[3]);
    CloneFormatted("ost_meat", "Мяса - %d", stock(STOCK_MEAT));
    CloneFormatted("ost_fish", "Рыбы - %d", stock(STOCK_FISH));
    CloneFormatted("ost_berry", "Ягод - %d", stock(STOCK_BERRIES));
    CloneFormatted("ost_root", "Кореньев - %d", stock(STOCK_ROOTS));
    // Only living persons of the player's brood are counted.
    int32_t living = 0;
    const int32_t n = std::clamp(gs.m_char_count, 0, CHARACTERS_MAX);
    for (int32_t i = 0; i < n; ++i)
        if (gs.m_pers[i].brood == gs.m_playable_brood && Living(gs.m_pers[i]))
            ++living;
    CloneFormatted("total_pers", "Осталось - %d", living);
    CloneFormatted("live_pers", "Нанято - %d", gs.m_counters[0]);
    CloneFormatted("pers_killed", "Врагов - %d", gs.m_counters[2]);
    CloneFormatted("wolfs_killed", "Волков - %d", gs.m_counters[6]);
    CloneFormatted("deers_killed", "Оленей - %d", gs.m_counters[3]);
    CloneFormatted("mamonts_killed", "Мамонтов - %d", gs.m_counters[7]);
    CloneFormatted("leopards_killed", "Леопардов - %d", gs.m_counters[4]);
    CloneFormatted("bears_killed", "Медведей - %d", gs.m_counters[5]);
    // Each missing pool object is logged and the rest of the screen is still built.
    if (!g_Scene->CloneObject("killed", 2))
        WriteLog("Final screen: no pool object \"killed\"");
}
