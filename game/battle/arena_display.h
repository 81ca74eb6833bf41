#pragma once
// What the arena interface draws over the battle each frame: health bars
// above the creatures the player sees (and every living creature's screen
// position for the box selection), the portrait of a single selected
// fighter, the spinning crystals under the selected creatures, the stars
// around the cursor while a magic is armed and the cursor's colour over a
// creature; in the panel the life and mana bars of the focus fighter, the
// checker at the target of the selection's common order, the movement-mode
// icon, the weapon icons and the frame's tooltip.
//
// The interface calls CreatureDisplay (bars, portrait, crystals) and
// CursorDisplay (stars, colour) each frame; the input code calls the panel
// steps at their places in its own order.

#include "core/maths.h"
#include "game/battle/battle_types.h"
#include "game/tutorial/tooltips.h"

#include <cstdint>
#include <vector>

class CZArenaInterface;
class CZController;

constexpr float kBarScreenWidth = 1024.0f;
constexpr float kBarScreenHeight = 768.0f;

// The model-view-projection of the bars: a perspective of the field of view
// with aspect 1.3333333, near 1 and far 220000, the view matrix as
// model-view, and the 1024 x 768 viewport.
struct BarProjection {
    double modelview[16];
    double projection[16];
    // Built from the renderer's camera.
    static BarProjection FromRenderer();
    static BarProjection Make(float fovDegrees, const mat4_t& view);
    // GLU projection of a world point: window x, y (y up) and depth; false
    // when the point has no finite projection (w = 0).
    bool Project(const vec3_t& p, double& wx, double& wy, double& wz) const;
};

// The bar scale at a camera distance: 1.2 at 500 or nearer, 0.24 at 3000 or
// farther.
float BarScale(float distance);
// The bar colour of a relation: 1 green, -1 red, other yellow.
vec3_t BarRelationColour(int32_t relation);
// The cursor colour of a relation: 1 green, -1 red, other yellow.
vec3_t CursorRelationColour(int32_t relation);
// The first creature of the playable brood in table order; -1 when none.
int32_t FirstPlayerCreature();
// The creature index of a controller; -1 when it is not in the table.
int32_t CreatureIndexOf(const CZController* controller);
// Health over maximum life, within 0 .. 1 (0 for a zero or bad maximum).
float HealthFraction(int32_t person);

// Step by step (the interface runs them in this order).
void UpdateCreatureBars(CZArenaInterface& iface);
void UpdatePortrait(CZArenaInterface& iface);
void UpdateSelectionCrystals(CZArenaInterface& iface);
void UpdateCursorMarks(CZArenaInterface& iface);
// Panel steps of the input's frame.
void UpdateFocusBars(CZArenaInterface& iface, int32_t mx, int32_t my);
void UpdateOrderChecker(CZArenaInterface& iface);
void UpdateMoveModeIcon(CZArenaInterface& iface);
// Focus bars, order checker and movement-mode icon, in that order.
void UpdateFocusDisplay(CZArenaInterface& iface, int32_t mx, int32_t my);
// The weapon icons of the single focus fighter; `refresh` reloads their
// textures (with the click sound).
void UpdateWeaponIcons(CZArenaInterface& iface, int32_t mx, int32_t my, bool refresh);
// Shows the frame's tooltip, or hides it when there is none.
void ShowArenaTooltip(CZArenaInterface& iface);
// Sets the frame's tooltip: the record named `key` with its text formatted
// by the arguments.
void SetArenaTooltip(CZArenaInterface& iface, const char* key, const std::vector<TooltipArg>& args);

// The frame steps the interface calls.
void CreatureDisplay(CZArenaInterface& iface);
void CursorDisplay(CZArenaInterface& iface);

// Forgets the spin, star and pulse clocks (tests).
void ResetArenaDisplay();
