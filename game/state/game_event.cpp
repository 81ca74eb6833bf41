/*
 * Builds event records and runs the event queue, a fixed array of 32 records whose front is always
 * record 0. Every queue operation first clamps the stored count through ValidCount, because the
 * count sits raw in the block and in save games. Pushes write at the slot the count names; pops
 * shift records down.
 */
#include "game/state/game_event.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

void GameEvent::Construct()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    start = GameDate{};
    end = GameDate{};
    for (int32_t& t : territory)
        t = -1;
    announce = 1;
}

bool EventNameLeavesBaseFolder(std::string_view name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return true;
    // Checks each segment between slashes, the last one too, because the loop runs while at <=
    // size; in "a/../b" the second segment is "..". The loop stops once at passes the end.
    for (size_t at = 0; at <= name.size();) {
        const size_t end = std::min(name.find_first_of("/\\", at), name.size());
        if (name.substr(at, end - at) == "..")
            return true;
        at = end + 1;
    }
    return false;
}

int32_t GameEventQueue::ValidCount() const { return std::clamp(count, 0, kEventQueueCapacity); }

void GameEventQueue::PopGameEvent()
{
    const int32_t n = ValidCount();
    if (n == 0) {
        count = 0;
        return;
    }
    // Moves all 31 records after the front, not only the n - 1 in use, so the last slot keeps a
    // copy; only the count tells which records are live.
    std::memmove(&records[0], &records[1], sizeof(GameEventRecord) * (kEventQueueCapacity - 1));
    count = n - 1;
}

bool GameEventQueue::PushGameEventText(const char* name, int32_t x, int32_t y)
{
    const int32_t n = ValidCount();
    if (n >= kEventQueueCapacity) {
        WriteLogParams("Event queue: full, \"%s\" not queued", name ? name : "");
        return false;
    }
    GameEventRecord& r = records[n];
    r.kind = GAME_EVENT_NAMED;
    // A null name counts as empty. A 600-byte name copies 511 bytes, so the terminator fits in the
    // 512-byte field, and the cut is logged.
    const size_t length = std::min(std::strlen(name ? name : ""), sizeof r.name - 1);
    if (name && length < std::strlen(name))
        WriteLogParams("Event queue: name cut to %d bytes", int(length));
    std::memcpy(r.name, name ? name : "", length);
    r.name[length] = '\0';
    r.x = x;
    r.y = y;
    count = n + 1;
    return true;
}

bool GameEventQueue::PushGameEventInts(int32_t x, int32_t y, int32_t x2, int32_t y2)
{
    const int32_t n = ValidCount();
    if (n >= kEventQueueCapacity) {
        WriteLogParams("Event queue: full, battle at (%d, %d) not queued", x, y);
        return false;
    }
    GameEventRecord& r = records[n];
    r.kind = GAME_EVENT_BATTLE;
    r.x = x;
    r.y = y;
    r.x2 = x2;
    r.y2 = y2;
    count = n + 1;
    return true;
}

void GameEventQueue::ClearGameEventQueue()
{
    // Each pop lowers the count by one, so the loop runs ValidCount times; the final store also
    // clears a negative count.
    while (ValidCount() > 0)
        PopGameEvent();
    count = 0;
}

GameEventRecord* GameEventQueue::Front() { return ValidCount() > 0 ? &records[0] : nullptr; }
