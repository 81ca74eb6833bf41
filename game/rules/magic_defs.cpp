/*
 * Owns the global magic definition and button tables, resets them to their empty markers and looks
 * definitions up by name within the clamped count.
 */
#include "game/rules/magic_defs.h"

#include <algorithm>
#include <cstring>

MagicDef g_MagicDefs[kMagicDefCapacity];
int32_t g_MagicDefCount = 0;
MagicButton g_MagicButtons[kMagicButtonCapacity];
int32_t g_MagicButtonCount = 0;

void MagicDef::Reset()
{
    // Zeroes every field first, then sets the -1 markers that zero would not give: unused effects,
    // unmatched tolerances and no follow-up magic.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (MagicEffect& e : effects)
        e.param = -1;
    for (MagicTolerance& t : tolerance)
        t.magic = -1;
    after = -1;
}

void MagicButton::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::strcpy(game_name, "no_game_name");
    std::strcpy(description, "no_description");
    brood = -1;
}

void ResetMagicTables()
{
    for (MagicDef& d : g_MagicDefs)
        d.Reset();
    for (MagicButton& b : g_MagicButtons)
        b.Reset();
    g_MagicDefCount = 0;
    g_MagicButtonCount = 0;
}

int32_t MagicDefCount() { return std::clamp(g_MagicDefCount, 0, kMagicDefCapacity); }
int32_t MagicButtonCount() { return std::clamp(g_MagicButtonCount, 0, kMagicButtonCapacity); }

int32_t FindMagicDef(const char* name)
{
    if (!name)
        return -1;
    const int32_t n = MagicDefCount();
    for (int32_t i = 0; i < n; ++i)
        if (std::strcmp(g_MagicDefs[i].name, name) == 0)
            return i;
    return -1;
}
