/*
 * Translates between the names used by rules and stories and numeric codes: brood names to brood
 * indexes, brood indexes to animal and totem model names, person type names to codes, and model
 * names to file model names. Results go into caller buffers through Copy, which cuts the text to
 * fit and terminates it. Tribe indexes run deers 0, bears 1, wolfs 2, mamonts 3, leopards 4 in
 * every table here.
 */
#include "game/rules/name_tables.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/xml.h"
#include "game/state/fixed_indexes.h"
#include "game/state/pers.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct NameCode {
    const char* name;
    int32_t code;
};

// A linear scan that returns the first matching code; null or absent names give -1.
int32_t Lookup(const NameCode* table, size_t count, const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return table[i].code;
    return -1;
}

void Copy(char* out, size_t size, const char* text)
{
    // A null buffer or a size of 0 writes nothing; otherwise snprintf keeps at most size-1 bytes
    // and always terminates.
    if (out && size)
        std::snprintf(out, size, "%s", text);
}

} // namespace

int32_t BroodIndexByName(const char* name)
{
    // "b_" and an animal's plural name is a tribe, the plural alone a wild
    // herd; the attitude tables ask this for every cell, so the animal is
    // found by its first letter and then compared once.
    if (!name)
        return -1;
    // For example, "b_wolfs" is a tribe and yields 2, "wolfs" yields herd 14, and "bears" (no
    // underscore) yields herd 13; "b_" alone reaches the default case and gives -1.
    const bool tribe = name[0] == 'b' && name[1] == '_';
    const char* animal = tribe ? name + 2 : name;
    struct Animal {
        const char* name;
        int32_t tribe;
        int32_t herd;
    };
    static constexpr Animal kDeers{"deers", 0, 11}, kLeopards{"leopards", 4, 12}, kBears{"bears", 1, 13},
        kWolfs{"wolfs", 2, 14}, kMamonts{"mamonts", 3, 15};
    const Animal* a = nullptr;
    switch (animal[0]) {
    case 'd': a = &kDeers; break;
    case 'l': a = &kLeopards; break;
    case 'b': a = &kBears; break;
    case 'w': a = &kWolfs; break;
    case 'm': a = &kMamonts; break;
    default: return -1;
    }
    if (!XmlTextsEqual(animal, a->name))
        return -1;
    return tribe ? a->tribe : a->herd;
}

const char* AnimalNameByBrood(int32_t brood)
{
    static const char* const kAnimals[5] = {"deer", "bear", "wolf", "mamont", "leopard"};
    // Shared by every call: the returned text is overwritten by the next call.
    static char buffer[32];
    if (brood < 0 || brood > 4)
        return nullptr;
    Copy(buffer, sizeof buffer, kAnimals[brood]);
    return buffer;
}

int32_t PersTypeByName(const char* name)
{
    static constexpr NameCode kTypes[] = {
        {"shaman_1", 0}, {"shaman_2", 1}, {"warrior_1", 2}, {"warrior_2", 3}, {"warrior_3", 4},
        {"warrior_4", 5}, {"woman_1", 6}, {"woman_2", 7},   {"deer", 8},      {"leopard", 9},
        {"bear", 10},    {"wolf", 11},    {"mamont", 12},
    };
    // Stories and their rewards make persons of these types whatever the
    // rules hold: the rules reader names those the rules lack.
    static_assert(std::all_of(std::begin(kTypes), std::end(kTypes),
                              [](const NameCode& t) { return t.code <= fixed_indexes::kLargestPersonType; }));
    return Lookup(kTypes, std::size(kTypes), name);
}

bool IsBroodMember(const QEL_PERS* person) { return person && person->brood >= 0 && person->brood <= 4; }

int32_t GetBroodTotemModelName(const QEL_PERS* person, char* out, size_t size)
{
    static const char* const kTotems[5] = {"02_deer", "03_bear", "04_wolf", "01_mamont", "05_leopard"};
    // Writing "none" first means null persons and non-tribe broods return 0 with "none" in the
    // buffer.
    Copy(out, size, "none");
    if (!IsBroodMember(person))
        return 0;
    Copy(out, size, kTotems[person->brood]);
    return 1;
}

int32_t MapModelName(const char* model, char* out, size_t size)
{
    static const char* const kModels[][2] = {
        {"01Mamont", "01_mamont"},        {"02Deer", "02_deer"},           {"03Bear", "03_bear"},
        {"04Wolf", "04_wolf"},            {"05Leopard", "05_leopard"},     {"01Shaman", "01_Shaman"},
        {"02Shaman", "02_Shaman"},        {"03Youngman", "03_Youngman"},   {"04Youngman", "04_Youngman"},
        {"05Warrior", "05_Warrior"},      {"06Warrior", "06_Warrior"},     {"07WomenYoung", "07_WomenYoung"},
        {"08WomenAdult", "08_WomenAdult"},
    };
    // The comparison is exact and case-sensitive; on a miss or a null model the buffer is left
    // unchanged, and 0 is returned after logging.
    if (model)
        for (const auto& m : kModels)
            if (std::strcmp(m[0], model) == 0) {
                Copy(out, size, m[1]);
                return 1;
            }
    WriteLogParams(Ru("Неизвестное имя (\"%s\")"), model ? model : "");
    return 0;
}

int32_t GetPersModelName(const QEL_PERS* person, char* out, size_t size)
{
    if (!person)
        return 0;
    const CharacterType& c = RuleCharacter(person->type);
    // The rules' model field may fill its bytes with no terminator, so it is copied into a zeroed
    // buffer one byte longer before Copy reads it as a string.
    char model[sizeof c.model + 1] = {};
    std::memcpy(model, c.model, sizeof c.model);
    Copy(out, size, model);
    return 1;
}
