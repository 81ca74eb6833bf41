/*
 * Writes "none" first, so a tribe outside 0..4 leaves that text, then overwrites it with the
 * tribe's entry of a five-name table passed through Ru.
 */
#include "game/state/brood_names.h"

#include "core/cp1251.h"

#include <cstdio>

int32_t GetBroodDisplayName(int32_t brood, char* out, size_t size)
{
    static const char* const kNames[5] = {"Олени", "Медведи", "Волки", "Мамонты", "Леопарды"};
    if (!out || size == 0)
        return 0;
    std::snprintf(out, size, "%s", "none");
    if (brood < 0 || brood > 4)
        return 0;
    std::snprintf(out, size, "%s", Ru(kNames[brood]));
    return 1;
}
