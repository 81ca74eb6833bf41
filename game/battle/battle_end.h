#pragma once
// The end of an arena battle. Each frame the arena interface asks
// CheckArenaEnd whether the battle is decided: won (every character the
// story wants dead that came onto the field has fallen, whatever its brood,
// and no living enemy of the player outside the story is left on it), lost
// (a character that had to stay alive died) or, with no fighter of the
// player left on the field, lost or escaped. Once decided, FinishArena waits four seconds of
// game time (the end sound plays on the frame the end is found), shows the
// story's closing lesson, hands out the rewards, frees the dead and the
// battle-only persons, places the story's follow-up event on the global map,
// drops the front record of the event queue and loads "Start_Global.xml".

#include <cstdint>

class CZArenaInterface;

// The arena-state person of a creature index (-1 when there is none), quietly.
int32_t CreaturePerson(int32_t creature);
// Whether a person record exists and its effective life is above 0.
bool IsPersonLiving(int32_t person);

// The living fighters of a brood on the field (alive byte set, person living,
// of the brood, not a non-player character); the dead of the brood (alive
// byte clear) through `dead` when it is not null.
int32_t CountTribeFighters(int32_t brood, int32_t* dead);

// 1 when the battle is over and its end sequence completed on this call.
// With an empty creature table: 1 at once and nothing else, unless the
// arena was built with nobody on it (g_ArenaBuiltEmpty): that battle is
// decided as one with no fighter of the player on the field. Once the end
// is found a pause standing then is lifted: the end goes on by itself.
int32_t CheckArenaEnd(CZArenaInterface& iface);
// The end sequence; 1 once the global map is being loaded.
int32_t FinishArena(CZArenaInterface& iface);

// Clears the end sequence's own progress (a new battle).
void ResetBattleEnd();
