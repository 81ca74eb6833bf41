#pragma once
// The arena interface's mouse and key input, once per frame: the camera jump
// to the selection, the magic buttons, the selection frame, the group keys
// (Ctrl+A, Shift+A), the order panel's buttons (walk, down, follow, point,
// attack, stop), the pause button and key, clicks on the team panel, weapon
// switching, the mode keys, the movement keys, the magic key, follow and
// attack by ALT_ACTION and the clicks on creatures (select, order, cast).
//
// Orders given here have range 70: stop (kind 0, mode -1), follow (kind 2,
// mode 2) and attack (kind 3, mode -1).
//
// Robustness: a focus creature that is no longer selected (it died or left
// the arena) is replaced by the first selected one before the frame's work;
// the selection frame collects at most kFramePrevCapacity creatures.

#include "core/maths.h"
#include "game/battle/battle_types.h"

#include <cstdint>

class CZArenaInterface;
class CZController;

constexpr float kInputOrderRange = 70.0f;
constexpr int32_t kFrameDragThreshold = 5;   // a frame up to this size each way changes nothing
constexpr int32_t kFrameBottomLimit = 665;   // the frame is drawn above this y only
// Raw key codes of the group keys.
constexpr int32_t kKeyLeftCtrl = 0x1D, kKeyA = 0x1E, kKeyLeftShift = 0x2A;

// The frame's input (the arena interface's services call it): mouse in
// interface units, ACTION held now, freshly pressed, freshly released.
void ArenaOrderInput(CZArenaInterface& iface, int32_t mx, int32_t my, bool down, bool pressed, bool released);

// With a magic armed and no magic key held: disarms it and answers -2;
// otherwise g_armed_magic.
int32_t PollMagicKeys();

// The new movement mode the walk or down button gives for the selection's
// common mode.
int32_t WalkButtonMode(int32_t common);
int32_t DownButtonMode(int32_t common);

// Order builders of the input (range 70).
CreatureOrder StopOrder();
CreatureOrder FollowOrder(int32_t target);
CreatureOrder AttackOrder(int32_t target);
// Issues the order to every selected creature; how many got it.
int32_t OrderSelection(const CreatureOrder& order);

// The selection frame: places the four edge planes around the rectangle.
void PlaceSelectionFrame(CZArenaInterface& iface, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);

// Forgets the previous-frame key states and the last focus (tests).
void ResetArenaInput();

// Registers the script function GroundMouseOver with the script bindings.
void RegisterArenaInput();
