#pragma once

// A round trip to the window server: every event it generated before the
// call (input another client sent) is then in the game's event queue and is
// taken by the next PeekMessage. Nothing without a window.
void SyncWithWindowServer();
