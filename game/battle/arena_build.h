#pragma once
// The arena build: an arena level's script calls `SPrepare` with a story
// file; the story is read into the arena state (who fights, where they
// stand, what the player is told, the attitude table, follow-up events and
// rewards), then the level is built from it: a ring of fences at the grid's
// edge, the story's scene objects, a person with its model, level-of-detail
// and totem parts for every arena person, each placed on a free spot of the
// arena path grid and on the ground, the creature groups (one per brood)
// and their relations, and the camera's first focus.
//
// Robustness: the story's tables, the arena persons and the groups stop at
// their capacities (logged, further entries ignored); the placement search
// is bounded and falls back to the centre of its square (logged); without a
// loaded arena grid nothing is drawn from the grid's size; a missing
// "player_place" or "enemy_place" is logged and its persons are placed over
// the whole grid.

#include "core/maths.h"

#include <cstdint>

struct QEL_PERS;
struct StoryCharacter;
struct StorySpawnPlace;

// SPrepare (story file name): seeds the random generator with the game
// time, then, with an arena state, runs PrepareStory; true.
bool SPrepare(const char* story);

// Stores the name (when given and not empty), sets the sky's hour, puts up the fences and
// builds the level (SetArenaPers).
void PrepareStory(const char* story);

// Reads a story file into the arena state; false (with a message box) when
// it cannot be opened or is empty.
bool LoadStory(const char* fileName);
// The same from a text in memory (writable, zero-terminated); a text cut
// short or without a root element is read as far as it goes and logged
// under `name`.
bool LoadStoryFromText(char* text, const char* name = "");

// Builds the level from the arena state's story; true.
bool SetArenaPers();

// Creates one arena person of the type and brood (brood < 0 keeps the
// type's) for the story record (or null); the person's index, -1 when none
// was made.
int32_t AddStoryPers(int32_t type, int32_t brood, StoryCharacter* record);

// The placement search: a point around `centre` within a square of side
// `radius` whose cell value is at least `minimum` and where agent `agent`
// overlaps no other agent. Bounded: after kFindFreePlaceTries draws it gives
// the centre (logged). Always true.
constexpr int32_t kFindFreePlaceTries = 2000;
bool FindFreePlace(int32_t agent, vec3_t centre, float radius, int32_t minimum, vec3_t* out);

// Five fences from `start`, `step` apart.
void PlaceFenceRow(vec3_t start, vec3_t step);

// Empties the creature table and the groups and resets the arena interface.
void ResetArenaCreatures();

// The rewards of a won arena and of leaving it; true.
bool GrantArenaRewards();
bool GrantEscapeRewards();

// Exact-name searches of the rules' tables: weapon type (-1 when absent),
// assemble skill and material (0 when absent). Null gives the absent value.
int32_t FindWeaponType(const char* name);
int32_t FindAssembleSkill(const char* name);
int32_t FindMaterial(const char* name);

// The story character a person was made for (the person's story_character
// holds the slot + 1), or null.
StoryCharacter* PersStoryCharacter(const QEL_PERS* person);

// Registers SPrepare for scripts (replacing the stand-in).
void RegisterArenaBuildBindings();
