#pragma once
// Name tables between the names of story files and models and the codes of
// the game state: broods, person types, totem animals and model names. All
// compare exactly (case-sensitive). Output buffers are the caller's; each
// writer takes the buffer's size and never writes past it.

#include "game/state/brood_names.h" // GetBroodDisplayName

#include <cstddef>
#include <cstdint>

struct QEL_PERS;

// "b_deers" 0 .. "b_leopards" 4 (tribes), "deers" 11 .. "mamonts" 15 (wild
// herds); -1 for anything else.
int32_t BroodIndexByName(const char* name);
// The totem animal of a tribe ("deer", "bear", "wolf", "mamont", "leopard")
// in one static buffer (each call overwrites it); null for other values.
const char* AnimalNameByBrood(int32_t brood);
// "shaman_1" 0 .. "mamont" 12; -1 for anything else.
int32_t PersTypeByName(const char* name);
// True when the person's brood is a tribe (0..4).
bool IsBroodMember(const QEL_PERS* person);
// Writes "none", then the model name of the person's tribe totem ("02_deer"
// ...) and returns 1; other broods (or no person) leave "none" and return 0.
int32_t GetBroodTotemModelName(const QEL_PERS* person, char* out, size_t size = 64);
// The folder-style model name of a pool model ("01Mamont" -> "01_mamont" ...);
// 1 when known, otherwise logs "Неизвестное имя (\"%s\")", leaves out as it
// was and returns 0.
int32_t MapModelName(const char* model, char* out, size_t size = 64);
// The model text of the person's character type; 1 (0 without a person).
int32_t GetPersModelName(const QEL_PERS* person, char* out, size_t size = 32);
