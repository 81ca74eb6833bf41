#pragma once
#include <cstdint>

// The frame clock of a frame that starts at nowMs (timeGetTime) after one at
// lastFrame: nowMs itself, or with a fixed step (the console variable
// `n_fixedstep`, 1 to 1000 ms) lastFrame plus the step, however long the
// frame took. The step makes the frame clock, and with it the game time, the
// animations and the physics, advance by frames: a battle then plays the
// same on a slow and a fast machine (the end-to-end tests run so). With the
// step the scene logs "Frame N: frame clock T ms, game time G ms" every 4
// frames.
uint32_t FrameClock(uint32_t nowMs, uint32_t lastFrame, float fixedStep);

// Frames the scene has run since the program started (never reset).
extern uint32_t g_FramesRun;
