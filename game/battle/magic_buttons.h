#pragma once
// The magic buttons of the arena interface: while shamans of the player are
// selected, up to six buttons in a column at the right edge of the screen,
// one per entry of the rules' magic-button table that belongs to the
// player's brood (or to every brood). A button is armed with the mouse (a
// click) or with its key MAGIC_1 .. MAGIC_6 (a press; releasing a key held
// for more than half a second disarms again); the interface then casts the
// armed magic at the next creature clicked.
//
// Robustness: a shaman whose parameter 26 is zero (or less) cannot pay any
// cost; the affordability test never divides by it.

#include "core/maths.h"
#include "duravo/handles.h"

#include <cstdint>

class CZArenaInterface;
class CZInterfacePlane;

constexpr int32_t kMagicButtonSlots = 6;
constexpr int32_t kMagicKeyHoldMs = 500; // a key held longer disarms on release
constexpr float kMagicFadeDivisor = 400.0f;
constexpr float kMagicUnaffordableTransparency = 0.5f;
extern const vec3_t kMagicArmedColour;  // (0.9, 0.2, 0.2)
extern const vec3_t kMagicNormalColour; // (1, 1, 1)

// The key held at the previous frame (0..5, -1 none) and the system time at
// which a key was pressed on an unarmed button.
extern int32_t g_prev_magic_key;
extern uint32_t g_magic_key_time;

// True when lo < x < hi on both axes (strict); a negative size spans from
// position + size to position. False for a null plane.
bool IsPointInIFPlane(const CZInterfacePlane* plane, int32_t x, int32_t y);
// Any component differs (exact comparison; Vec3Equal is its negation).
bool Vec3NotEqual(const vec3_t& a, const vec3_t& b);

// Whether a caster with that weariness and parameter 26 can pay the cost: a
// cost below 1 always, otherwise weariness - cost / parameter >= 0; never
// with a parameter of 0 or less.
bool MagicCostAffordable(int32_t cost, float weariness, float param26);

// The six button windows (invisible until a shaman is selected).
void CreateMagicButtons(CZArenaInterface& iface);
// One frame of the buttons: x, y the mouse in interface units; click 1 when
// ACTION went down this frame, 2 when it came up, else 0. `now` is the
// system time in ms, `frameMs` the real milliseconds of the frame. Returns
// g_armed_magic.
int32_t UpdateMagicButtons(CZArenaInterface& iface, int32_t x, int32_t y, int32_t click, uint32_t now,
                           int32_t frameMs);
// The same at the frame's clock.
int32_t UpdateMagicButtons(CZArenaInterface& iface, int32_t x, int32_t y, int32_t click);

// The button's plane (0..5), null when it has none.
CZInterfacePlane* MagicButtonPlane(const CZArenaInterface& iface, int32_t button);
// The table entry of button k for the brood (-1 when fewer entries match).
int32_t MagicButtonEntry(int32_t brood, int32_t button);

// Forgets the key state (tests).
void ResetMagicButtonInput();
