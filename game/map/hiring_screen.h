#pragma once
// The hiring screen of the global map: the hire pool (persons in cell
// (-1, -1)) and the chosen list (cell (-1, 0)), each shown six at a time,
// the person card with prices against the four stocks, and the buttons
// `naem_yes` and `naem_no`. Its widget events come through
// HandleMapScreenCommand (person_screens.h); the hire arithmetic lives in
// hiring.h.

#include <cstdint>

// The `naem` button: the hiring screen, then lesson 1.
void OnNaemButton();
// Builds the hiring screen (Ctrl+C opens it alone); active state 3.
void OpenHiring();
// Escape on the hiring screen: the chosen persons go back to the pool with
// the refund, the screen closes and the map interface returns.
void CancelHiring();
// Return or Space on the hiring screen: the chosen persons join the tribe
// in its home cell, the screen closes and the map interface returns.
void ConfirmHiring();
// True while the hiring screen is built.
bool HiringOpen();

struct message;
// An EM_COMMAND of the hiring screen's widgets; false when the widget is
// not one of them.
bool HandleHiringCommand(const message& m);
// Forgets the screen's objects (the scene unloads).
void ForgetHiring();
