#pragma once
// Magic definitions and magic buttons as the rules file gives them. The
// tables are filled by the reader of "params.xml" (the standard magic sets
// first, four definitions each, then the single definitions) and read by the
// magic of the arena, the arena interface and the creature AI.

#include "core/maths.h"

#include <cstdint>

constexpr int32_t kMagicDefCapacity = 128;
constexpr int32_t kMagicButtonCapacity = 128;
constexpr int32_t kMagicEffectCapacity = 8;
constexpr int32_t kMagicToleranceCapacity = 16;

// Effect operators (the first character of a factor).
enum : int32_t { MAGIC_OP_NONE = 0, MAGIC_OP_MUL = 1, MAGIC_OP_DIV = 2, MAGIC_OP_ADD = 3, MAGIC_OP_SUB = 4, MAGIC_OP_SET = 5 };
// Special effect parameters beside the person parameters 0..32.
enum : int32_t { MAGIC_PARAM_CANCEL = 100, MAGIC_PARAM_SUMMON_FIRST = 110, MAGIC_PARAM_SUMMON_LAST = 114 };
// Tolerance actions.
enum : int32_t { MAGIC_TOL_KILL = 1, MAGIC_TOL_SUICIDE = 2, MAGIC_TOL_SUICIDE_BEFORE_CREATE = 3 };
// Brood masks and the button brood of every tribe.
constexpr int32_t kMagicAllBroods = 31;
constexpr int32_t kMagicButtonAllBroods = -2;

struct MagicEffect {
    int32_t param;  // -1 none
    int32_t target; // 1 magician, 2 selected, 3 all
    float radius;
    float value;
    int32_t op;        // MAGIC_OP_*
    int32_t permanent; // non-zero: the base parameter, else its multiplier
};

struct MagicTolerance {
    char magic_name[64];
    int32_t magic; // -1 when no definition has that name
    int32_t action;
};

struct MagicDef {
    char name[64];
    int32_t brood; // mask: deers 1, leopards 2, bears 4, wolfs 8, mamonts 16
    char fx_name[64];
    char sound[32];
    uint8_t loop;
    int32_t delay; // ms
    int32_t time;  // ms
    int32_t cost;
    uint8_t fly;
    int32_t useful;
    MagicEffect effects[kMagicEffectCapacity];
    int32_t effect_count;
    int32_t after; // -1 none
    MagicTolerance tolerance[kMagicToleranceCapacity];
    int32_t tolerance_count;

    // Name empty, effects with parameter -1, tolerances with magic -1.
    void Reset();
};

struct MagicButton {
    char name[64]; // a definition's name
    char game_name[64];
    int32_t brood; // 0..4 a tribe, -2 all, -1 none
    int32_t cost;
    vec3_t position;
    char description[1024]; // Windows-1251

    // "no_game_name", "no_description", position zero, brood -1 (none).
    void Reset();
};

extern MagicDef g_MagicDefs[kMagicDefCapacity];
extern int32_t g_MagicDefCount;
extern MagicButton g_MagicButtons[kMagicButtonCapacity];
extern int32_t g_MagicButtonCount;

// Every definition and button reset, both counts 0.
void ResetMagicTables();
// Index of the first definition with exactly this name; -1 when absent or null.
int32_t FindMagicDef(const char* name);
// The counts kept within their capacities.
int32_t MagicDefCount();
int32_t MagicButtonCount();
