/*
 * Checks the game's event queue, whose records sit in a fixed array behind a count: pushes append
 * at the back, a pop removes the front and moves the rest down, and pushes fail once the count
 * reaches kEventQueueCapacity. The later tests use the shared game state to check the whole-name
 * lookup of its event list and the defaults of a constructed event.
 */
#include "game/state/game_event.h"
#include "game/state/game_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Each queue is allocated on the heap and zeroed byte by byte, so the count and every record start
// at zero whatever the default construction leaves.
std::unique_ptr<GameEventQueue> NewQueue()
{
    auto q = std::make_unique<GameEventQueue>();
    std::memset(q.get(), 0, sizeof *q);
    return q;
}

} // namespace

TEST(EventQueue, KeepsOrderAndPopsTheFront)
{
    auto q = NewQueue();
    EXPECT_TRUE(q->PushGameEventText("arrive", 3, 4));
    EXPECT_TRUE(q->PushGameEventInts(3, 4, 5, 6));
    EXPECT_TRUE(q->PushGameEventText("hungry", -1, -1));
    ASSERT_EQ(q->count, 3);
    EXPECT_EQ(q->records[0].kind, GAME_EVENT_NAMED);
    EXPECT_STREQ(q->records[0].name, "arrive");
    EXPECT_EQ(q->records[1].kind, GAME_EVENT_BATTLE);
    EXPECT_EQ(q->records[1].x2, 5);
    EXPECT_EQ(q->records[1].y2, 6);

    // The front pops and the rest move down by one, so the battle record that was second is now
    // records[0].
    q->PopGameEvent();
    ASSERT_EQ(q->count, 2);
    EXPECT_EQ(q->records[0].kind, GAME_EVENT_BATTLE);
    EXPECT_EQ(q->records[0].x, 3);
    q->PopGameEvent();
    EXPECT_STREQ(q->Front()->name, "hungry");
    EXPECT_EQ(q->Front()->x, -1);
    // After a clear the count is zero and Front returns null rather than a stale record.
    q->ClearGameEventQueue();
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->Front(), nullptr);
}

TEST(EventQueue, RefusesThe33rdRecordAndPopsNothingWhenEmpty)
{
    auto q = NewQueue();
    // A pop from an empty queue must leave the count at zero, not make it negative.
    q->PopGameEvent();
    EXPECT_EQ(q->count, 0);
    for (int i = 0; i < kEventQueueCapacity; ++i)
        ASSERT_TRUE(q->PushGameEventInts(i, 0, 0, 0));
    EXPECT_FALSE(q->PushGameEventText("one_too_many", 0, 0));
    EXPECT_FALSE(q->PushGameEventInts(99, 0, 0, 0));
    EXPECT_EQ(q->count, kEventQueueCapacity);
    // The last accepted record still holds its own x, so neither refused push wrote over it.
    EXPECT_EQ(q->records[kEventQueueCapacity - 1].x, kEventQueueCapacity - 1);
    // A count spoiled beyond the capacity (a bad save) pushes nothing either.
    q->count = 1000;
    EXPECT_FALSE(q->PushGameEventInts(1, 1, 1, 1));
    // A pop from the spoiled count is expected to leave capacity minus one, not 999.
    q->PopGameEvent();
    EXPECT_EQ(q->count, kEventQueueCapacity - 1);
}

TEST(EventQueue, CutsNamesToTheField)
{
    auto q = NewQueue();
    const std::string longName(600, 'x');
    ASSERT_TRUE(q->PushGameEventText(longName.c_str(), 1, 2));
    // A 600-character name is cut so that the stored text plus its terminator fills the name field
    // exactly.
    EXPECT_EQ(std::strlen(q->records[0].name), size_t(kEventQueueNameSize - 1));
    EXPECT_EQ(q->records[0].running, 0);
    EXPECT_EQ(q->records[0].x, 1);
}

TEST(GameEvents, FindIsExactAndCaseSensitive)
{
    CZGameState& gs = GameState();
    gs.m_event_count = 2;
    std::strcpy(gs.m_events[0].name, "arrive");
    std::strcpy(gs.m_events[1].name, "Wolves");
    EXPECT_EQ(gs.FindGameEvent("Wolves"), 1);
    EXPECT_EQ(gs.FindGameEvent("wolves"), -1);
    EXPECT_EQ(gs.FindGameEvent("arriv"), -1);
    EXPECT_EQ(gs.FindGameEvent(nullptr), -1);
    // The game state is shared by every test, so the event count is put back to zero.
    gs.m_event_count = 0;
}

TEST(GameEvents, ConstructionDefaults)
{
    GameEvent e;
    e.Construct();
    EXPECT_EQ(e.sign, 0u);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.availible, 0);
    EXPECT_EQ(e.announce, 1);
    EXPECT_EQ(e.territory_count, 0);
    for (int32_t t : e.territory)
        EXPECT_EQ(t, -1);
}
