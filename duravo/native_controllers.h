#pragma once
// The engine's own native controllers (camera switching, the watch and
// tactics cameras, the lifetime and spawner controllers) and what they need
// from the rest of the program. Game code that links above the engine fills
// the services at start-up; each has a neutral default.

#include "core/maths.h"

#include <cstdint>
#include <functional>

class CZAniLink;
class CZGameObject;

struct NativeControllerServices {
    // The game's active state (GAMESTATE.GetActiveState). Without a game:
    // 2, the state in which the tactics camera scrolls over its whole area.
    std::function<int32_t()> activeState;
    // The arena path grid's walkable area (origin and size); false when no
    // grid is loaded.
    std::function<bool(vec3_t& origin, vec3_t& size)> walkableArea;
    // The cursor in screen pixels, and the screen's size. Defaults: the
    // platform's global pointer and desktop size. Test seams: tests place
    // the cursor and size the screen.
    std::function<bool(int32_t& x, int32_t& y)> cursorPosition;
    std::function<void(int32_t& width, int32_t& height)> screenSize;
    // A walking animation (animation class 2): its heading in degrees and
    // its ground height; false while it turns in place (neither holds yet).
    // Filled by the animation library.
    std::function<bool(CZAniLink* walk, float& heading, float& groundHeight)> walkState;
    // Turns a walking animation towards a direction (its x and y) or to a
    // heading in degrees (a spawner's fresh clone). Filled by the animation
    // library; unset, nothing turns.
    std::function<void(CZAniLink* walk, const vec3_t& forward)> walkForward;
    std::function<void(CZAniLink* walk, float degrees)> walkHeading;
};

NativeControllerServices& ControllerServices();

// The active state through the service (2 without one).
int32_t ActiveGameState();

// Registers every controller of this file with the controller factory.
// Idempotent; the scene's services installation calls it.
void RegisterNativeControllers();

// The leading decimal integer of a text as the name grammars read it:
// leading blanks skipped, an optional sign, digits to the first other
// character; 0 without digits. Values beyond 32 bits are clamped.
int32_t ParseNameNumber(const char* text);
