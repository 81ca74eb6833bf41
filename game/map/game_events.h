#pragma once
// The game events on the global map: the signs of the placed events and
// their time windows, the random placing of events near the player's land,
// binding an event to a cell, running the front record of the event queue
// (a lesson, or a battle that starts an arena with the event's story), and
// the final screen of a campaign.

#include "duravo/handles.h"

#include <cstdint>

struct GameEventRecord;

// Step 4 of the world tick: every placed event's sign shown inside its
// window and taken away after it ("%s_lost" queued). False when an event
// waits for its battle (the clock then stands still).
bool UpdateEventSigns();

// Runs one queued record: a named record shows the lesson of that name and
// is popped; a battle record fills the arena's persons, hands it the story
// of the event in battle and starts the cell's arena (the record stays in
// front, running). A battle whose arena cannot start is dropped (logged)
// so that the map does not wait for it for ever.
void RunGameEvent(GameEventRecord& record);

// May place one event that is not walkable (rand() mod 1000 per event).
void SpawnRandomGameEvent();
// A cell for the event near the player's land (weighted by its territory
// types); false when none fits.
bool FindEventCell(int32_t event, int32_t& x, int32_t& y);
// Binds event i to cell (x, y): mode 0 places a map event, 1 readies a
// walkable one; delay and duration in game hours; force makes it available.
// A map event already placed (or in battle) stays on its own cell; the log
// says so.
void PlaceGameEvent(int32_t i, int32_t x, int32_t y, int32_t mode, int32_t delay, int32_t duration, bool force);

// The final screen: button, win or lose title and picture, the totals.
void ShowFinalScreen();
// The final screen's button while it exists (the map's controller compares
// clicks with it).
handle_t FinalScreenButton();
