#pragma once
// Game events and the event queue. The campaign's 128 game events come from
// the rules' events table; the world tick places them on the map and runs
// them. The queue hands named events and battles to the world tick, which
// runs its front record. Both are stored raw in the game-state block.

#include "game/state/game_date.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int32_t kGameEventCapacity = 128;
constexpr int32_t kEventTerritoryCapacity = 16;
// The longest an event placed at random stays, in game hours: a thousand
// years, so that its end is a date of the calendar (whose years end at
// 9999) in any campaign.
constexpr int32_t kLongestEventHours = 1000 * 366 * 24;

struct GameEvent {
    char name[32];   // also its lesson's name and, with ".xml", its story file
    char marker[32]; // the model that shows the event on the map
    uint32_t sign;   // handle of the sign object while shown; 0 otherwise
    float probability;
    uint8_t walkable; // 1: happens to a travelling party
    uint8_t spare0[3];
    GameDate start;
    GameDate end;
    int32_t time; // game hours a random placement stays
    int32_t cell_x;
    int32_t cell_y;
    uint8_t disponsable; // 1: unavailable once placed
    uint8_t availible;   // 1: may happen
    uint8_t spare1[2];
    int32_t state; // 0 idle, 1 placed, 2 in battle
    char text[128];
    int32_t territory[kEventTerritoryCapacity]; // level ids, -1 none
    int32_t territory_count;
    uint8_t announce; // 1: queue the name when the sign is placed
    uint8_t spare2[3];

    // Dates zero, names and text empty, no sign, not available, idle,
    // territories -1 with count 0, announce 1.
    void Construct();
};
static_assert(sizeof(GameEvent) == 336);
// Whether an event's name, taken as a path from the base folder (its story
// file is "<name>.xml"), leads out of it: from the root, or up a folder.
// The rules reader leaves such an event without a name, and the save check
// refuses a block holding one.
bool EventNameLeavesBaseFolder(std::string_view name);
static_assert(offsetof(GameEvent, marker) == 32);
static_assert(offsetof(GameEvent, sign) == 64);
static_assert(offsetof(GameEvent, probability) == 68);
static_assert(offsetof(GameEvent, walkable) == 72);
static_assert(offsetof(GameEvent, start) == 76);
static_assert(offsetof(GameEvent, end) == 96);
static_assert(offsetof(GameEvent, time) == 116);
static_assert(offsetof(GameEvent, cell_x) == 120);
static_assert(offsetof(GameEvent, cell_y) == 124);
static_assert(offsetof(GameEvent, disponsable) == 128);
static_assert(offsetof(GameEvent, availible) == 129);
static_assert(offsetof(GameEvent, state) == 132);
static_assert(offsetof(GameEvent, text) == 136);
static_assert(offsetof(GameEvent, territory) == 264);
static_assert(offsetof(GameEvent, territory_count) == 328);
static_assert(offsetof(GameEvent, announce) == 332);

enum : int32_t { GAME_EVENT_NAMED = 1, GAME_EVENT_BATTLE = 2 };

constexpr int32_t kEventQueueCapacity = 32;
constexpr int32_t kEventQueueNameSize = 512;

struct GameEventRecord {
    int32_t kind; // 1 named event, 2 battle
    char name[kEventQueueNameSize];
    int32_t running; // 1 once a battle record has been started
    int32_t x;       // named: -1 for no cell
    int32_t y;
    int32_t x2; // battle: the second cell
    int32_t y2;
};
static_assert(sizeof(GameEventRecord) == 536);
static_assert(offsetof(GameEventRecord, name) == 4);
static_assert(offsetof(GameEventRecord, running) == 516);
static_assert(offsetof(GameEventRecord, x) == 520);
static_assert(offsetof(GameEventRecord, y) == 524);
static_assert(offsetof(GameEventRecord, x2) == 528);
static_assert(offsetof(GameEventRecord, y2) == 532);

// A plain array whose front is record 0.
struct GameEventQueue {
    GameEventRecord records[kEventQueueCapacity];
    int32_t count;

    // Removes the front record: the others move down by one. An empty
    // queue is left as it is.
    void PopGameEvent();
    // Appends a named event with its cell. A name of 512 bytes or more is
    // cut to 511; a full queue refuses the push (logged, false).
    bool PushGameEventText(const char* name, int32_t x, int32_t y);
    // Appends a battle record of two cells; a full queue refuses it.
    bool PushGameEventInts(int32_t x, int32_t y, int32_t x2, int32_t y2);
    // Pops until empty.
    void ClearGameEventQueue();
    // The count kept within 0..32.
    int32_t ValidCount() const;
    // The front record, null when the queue is empty.
    GameEventRecord* Front();
};
static_assert(sizeof(GameEventQueue) == 17156);
static_assert(offsetof(GameEventQueue, count) == 17152);
