#include "game/rules/params_reader.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/fixed_indexes.h"
#include "game/state/rules.h"
#include "platform/winapi.h"
#include "render/render_services.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Attribute access

bool IsElement(CZXmlNode* node) { return node && node->GetKind() == CZXmlNode::ELEMENT; }

// Copies a text into a field of `size` bytes; a longer text is cut (logged).
void CopyText(char* field, size_t size, const char* text, const char* element, const char* attribute)
{
    const size_t length = std::strlen(text);
    const size_t n = std::min(length, size - 1);
    if (length > n)
        WriteLogParams("params.xml: <%s %s> is %d bytes long, cut to %d", element, attribute, int(length), int(n));
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// A word of the file and the number it stands for (broods, targets,
// effect parameters, tolerance actions).
struct NameCode {
    const char* name;
    int32_t code;
};

template <size_t N>
int32_t CodeOf(const NameCode (&table)[N], const char* name, int32_t fallback)
{
    if (name)
        for (const NameCode& e : table)
            if (std::strcmp(e.name, name) == 0)
                return e.code;
    return fallback;
}

// Int, Float: the number the value begins with. Text: copied as it stands;
// Converted: from UTF-8 to Windows-1251. Flag: a byte, 1 when the value is 1
// and 0 otherwise. Code: the value's code in a NameCode table; a word the
// table lacks gives the field's `unknown` value, or leaves the field when
// that is kKeep.
enum class Kind { Int, Float, Text, Converted, Flag, Code };
constexpr int32_t kKeep = INT32_MIN;

struct Field {
    const char* attribute;
    Kind kind;
    size_t offset;
    size_t size = 0; // texts: the field's capacity
    const NameCode* codes = nullptr;
    size_t code_count = 0;
    int32_t unknown = 0;
    // Numbers: what the game can carry. A value beyond it is logged and
    // the nearest carried one taken; a float that is not a number, or is
    // beyond the float's range, is logged and taken as 0 (within these).
    double lo = -double(FLT_MAX);
    double hi = double(FLT_MAX);
};

#define QEL_INT(T, member, attr) Field{attr, Kind::Int, offsetof(T, member), 0, nullptr, 0, 0, INT32_MIN, INT32_MAX}
#define QEL_FLOAT(T, member, attr) Field{attr, Kind::Float, offsetof(T, member)}
#define QEL_INT_IN(T, member, attr, lo, hi) Field{attr, Kind::Int, offsetof(T, member), 0, nullptr, 0, 0, lo, hi}
#define QEL_FLOAT_IN(T, member, attr, lo, hi) Field{attr, Kind::Float, offsetof(T, member), 0, nullptr, 0, 0, lo, hi}
#define QEL_TEXT(T, member, attr) Field{attr, Kind::Text, offsetof(T, member), sizeof(T::member)}
#define QEL_UTF8(T, member, attr) Field{attr, Kind::Converted, offsetof(T, member), sizeof(T::member)}
#define QEL_FLAG(T, member, attr) Field{attr, Kind::Flag, offsetof(T, member)}
#define QEL_CODE(T, member, attr, table, unknownValue) \
    Field{attr, Kind::Code, offsetof(T, member), 0, table, std::size(table), unknownValue}

// The number a field takes of `value` read as `read`: within what the game
// carries (logged, with the record and the attribute, when it is not).
double Carried(double read, const Field& f, const char* value, CZXmlNodeArray* list, const char* element)
{
    const double taken = std::isfinite(read) ? std::clamp(read, f.lo, f.hi) : std::clamp(0.0, f.lo, f.hi);
    if (taken != read) {
        const char* name = FindXmlAttrValue(list, "name");
        WriteLogParams("params.xml: <%s%s%s%s> %s=\"%s\" is beyond what the game carries (%.10g..%.10g), %.10g taken",
                       element, name ? " name=\"" : "", name ? name : "", name ? "\"" : "", f.attribute, value,
                       f.lo, f.hi, taken);
    }
    return taken;
}

// Reads the attributes a record's fields name; a missing one leaves its field.
template <size_t N>
void ReadFields(CZXmlNodeArray* list, void* record, const Field (&fields)[N], const char* element)
{
    if (!list)
        return;
    auto* base = static_cast<char*>(record);
    for (const Field& f : fields) {
        const char* value = FindXmlAttrValue(list, f.attribute);
        if (!value)
            continue;
        char* at = base + f.offset;
        switch (f.kind) {
        case Kind::Int: {
            const auto v = int32_t(Carried(XmlTextToInt(value), f, value, list, element));
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Float: {
            const auto v = float(Carried(XmlTextToFloat(value), f, value, list, element));
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Text:
            CopyText(at, f.size, value, element, f.attribute);
            break;
        case Kind::Converted:
            CopyText(at, f.size, Utf8ToCp1251(value).c_str(), element, f.attribute);
            break;
        case Kind::Flag:
            *reinterpret_cast<uint8_t*>(at) = XmlTextToInt(value) == 1 ? 1 : 0;
            break;
        case Kind::Code: {
            int32_t v = f.unknown;
            for (size_t i = 0; i < f.code_count; ++i)
                if (std::strcmp(f.codes[i].name, value) == 0) {
                    v = f.codes[i].code;
                    break;
                }
            if (v != kKeep)
                std::memcpy(at, &v, sizeof v);
            break;
        }
        }
    }
}

int32_t AttrInt(CZXmlNodeArray* list, const char* name, int32_t fallback)
{
    const char* v = FindXmlAttrValue(list, name);
    return v ? XmlTextToInt(v) : fallback;
}

// The names of a record's child elements of one kind (sounds, cries), at most
// five; the list is the record's children alone.
void ReadNameList(CZXmlNode* node, const char* child, RuleSoundList& list, const char* element)
{
    list.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == child))
            continue;
        if (list.count >= int32_t(std::size(list.names))) {
            WriteLogParams("params.xml: <%s> has more than %d <%s>, the rest are skipped", element,
                           int(std::size(list.names)), child);
            break;
        }
        CZXmlAttributes a(c);
        const char* name = FindXmlAttrValue(a.get(), "name");
        CopyText(list.names[list.count], sizeof list.names[0], name ? name : "", child, "name");
        ++list.count;
    }
}

// The next record of a table, or null (logged once per element) when full.
template <class T, size_t N>
T* NextRecord(T (&table)[N], int32_t& count, const char* element)
{
    if (count < 0)
        count = 0;
    if (count >= int32_t(N)) {
        WriteLogParams("params.xml: more than %d <%s> records, the rest are skipped", int(N), element);
        return nullptr;
    }
    return &table[count++];
}

// ---------------------------------------------------------------------------
// The plain tables

void ReadWeapon(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(WeaponKind, name, "name"),
        QEL_TEXT(WeaponKind, texture, "texture"),
        QEL_TEXT(WeaponKind, model, "model"),
        QEL_FLOAT(WeaponKind, max_damage, "max_damage"),
        QEL_FLOAT(WeaponKind, protection_factor, "protection_factor"),
        QEL_FLOAT(WeaponKind, opt_dist, "opt_dist"),
        QEL_FLOAT(WeaponKind, max_dist, "max_dist"),
        QEL_FLOAT(WeaponKind, price, "price"),
        QEL_INT(WeaponKind, sex, "sex"),
        QEL_FLOAT(WeaponKind, hit_cost, "hit_cost"),
    };
    WeaponKind* w = NextRecord(g_GameRules.weapons, g_GameRules.weapon_count, "weapons");
    if (!w)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), w, kFields, "weapons");
    ReadNameList(node, "strike_sound", w->strike_sounds, "weapons");
}

void ReadMaterial(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(MaterialKind, name, "name"),
        QEL_TEXT(MaterialKind, texture, "texture"),
        QEL_FLOAT(MaterialKind, damage_factor, "damage_factor"),
        QEL_FLOAT(MaterialKind, hit_count, "hit_count"),
        QEL_FLOAT(MaterialKind, price_factor, "price_factor"),
        QEL_UTF8(MaterialKind, text, "text"),
    };
    MaterialKind* m = NextRecord(g_GameRules.materials, g_GameRules.material_count, "materials");
    if (!m)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), m, kFields, "materials");
    ReadNameList(node, "hit_flash_sound", m->hit_flash_sounds, "materials");
}

void ReadSkill(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(AssembleSkill, name, "name"),
        QEL_FLOAT(AssembleSkill, hit_count_factor, "hit_count_factor"),
        QEL_FLOAT(AssembleSkill, damage_factor, "damage_factor"),
        QEL_FLOAT(AssembleSkill, price_factor, "price_factor"),
        QEL_UTF8(AssembleSkill, text1, "text1"),
        QEL_UTF8(AssembleSkill, text2, "text2"),
        QEL_UTF8(AssembleSkill, text3, "text3"),
    };
    AssembleSkill* s = NextRecord(g_GameRules.skills, g_GameRules.skill_count, "assemble_skills");
    if (!s)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), s, kFields, "assemble_skills");
}

void ReadArena(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(ArenaKind, name, "name"),
        QEL_INT(ArenaKind, pass, "pass"),
        QEL_INT(ArenaKind, fish_population, "fish_population"),
        QEL_INT(ArenaKind, root_population, "root_population"),
        QEL_INT(ArenaKind, berry_population, "berry_population"),
        QEL_INT(ArenaKind, meat_population, "meat_population"),
        QEL_INT(ArenaKind, attack, "attack"),
    };
    ArenaKind* r = NextRecord(g_GameRules.arenas, g_GameRules.arena_count, "arenas");
    if (!r)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), r, kFields, "arenas");
    ArenaAnimals& animals = r->animals;
    animals.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "animals"))
            continue;
        if (animals.count >= int32_t(std::size(animals.entries))) {
            WriteLogParams("params.xml: <arenas> has more than %d <animals>, the rest are skipped",
                           int(std::size(animals.entries)));
            break;
        }
        using Entry = std::remove_reference_t<decltype(animals.entries[0])>;
        static constexpr Field kEntryFields[] = {QEL_TEXT(Entry, name, "name"), QEL_INT(Entry, count, "count")};
        CZXmlAttributes ca(c);
        ReadFields(ca.get(), &animals.entries[animals.count++], kEntryFields, "animals");
    }
}

void ReadCharacter(CZXmlNode* node)
{
    using C = CharacterType;
    static constexpr Field kFields[] = {
        QEL_TEXT(C, name, "name"),
        QEL_TEXT(C, model, "model"),
        QEL_UTF8(C, name_im, "name_im"),
        QEL_UTF8(C, name_rod, "name_rod"),
        QEL_UTF8(C, name_dat, "name_dat"),
        // Kept as a person's number.
        QEL_INT_IN(C, size, "size", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT(C, hearing_range, "hearing_range"),
        QEL_INT(C, view_range, "view_range"),
        // A new person's life, stamina, mind and dexterity are drawn from
        // these: never beyond what the screens show of a person.
        QEL_INT_IN(C, base_life_min, "base_life_min", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_life_max, "base_life_max", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_stamina_min, "base_stamina_min", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_stamina_max, "base_stamina_max", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_mind_min, "base_mind_min", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_mind_max, "base_mind_max", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_dexterity_min, "base_dexterity_min", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_INT_IN(C, base_dexterity_max, "base_dexterity_max", -kLargestKeptNumber, kLargestKeptNumber),
        // The person screens show a hundred times these as integers.
        QEL_FLOAT_IN(C, meat_gathering, "meat_gathering", -kLargestKeptNumber / 100, kLargestKeptNumber / 100),
        QEL_FLOAT_IN(C, fish_gathering, "fish_gathering", -kLargestKeptNumber / 100, kLargestKeptNumber / 100),
        QEL_FLOAT_IN(C, root_gathering, "root_gathering", -kLargestKeptNumber / 100, kLargestKeptNumber / 100),
        QEL_FLOAT_IN(C, berry_gathering, "berry_gathering", -kLargestKeptNumber / 100, kLargestKeptNumber / 100),
        // Added to a person's life, stamina, dexterity and mind as a battle
        // trains them.
        QEL_FLOAT_IN(C, spd_up_life, "spd_up_life", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_FLOAT_IN(C, spd_up_stamina, "spd_up_stamina", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_FLOAT_IN(C, spd_up_dexterity, "spd_up_dexterity", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_FLOAT_IN(C, spd_up_mind, "spd_up_mind", -kLargestKeptNumber, kLargestKeptNumber),
        QEL_FLOAT(C, cost_run, "cost_run"),
        QEL_FLOAT(C, cost_static, "cost_static"),
        QEL_FLOAT(C, cost_static_down, "cost_static_down"),
        QEL_FLOAT(C, cost_walk, "cost_walk"),
        QEL_FLOAT(C, cost_walk_down, "cost_walk_down"),
        QEL_INT(C, base_price, "base_price"),
    };
    CharacterType* c = NextRecord(g_GameRules.characters, g_GameRules.character_count, "characters");
    if (!c)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), c, kFields, "characters");
    ReadNameList(node, "war_cry", c->war_cries, "characters");
    ReadNameList(node, "hit_cry", c->hit_cries, "characters");
    ReadNameList(node, "step_sound", c->step_sounds, "characters");
}

void ReadFeeding(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(FeedingLevel, name, "name"),
        QEL_UTF8(FeedingLevel, text, "text"),
        QEL_FLOAT(FeedingLevel, value, "value"),
        QEL_FLOAT(FeedingLevel, force, "force"),
        QEL_FLOAT(FeedingLevel, dexterity, "dexterity"),
        QEL_FLOAT(FeedingLevel, stamina, "stamina"),
        QEL_FLOAT(FeedingLevel, mind, "mind"),
    };
    FeedingLevel* f = NextRecord(g_GameRules.feeding, g_GameRules.feeding_count, "feeding");
    if (!f)
        return;
    CZXmlAttributes a(node);
    ReadFields(a.get(), f, kFields, "feeding");
}

void ReadConstants(CZXmlNode* node)
{
    static constexpr Field kFields[] = {QEL_FLOAT(GameRules, speed_coeff, "speed_coeff")};
    CZXmlAttributes a(node);
    ReadFields(a.get(), &g_GameRules, kFields, "constants");
}

// ---------------------------------------------------------------------------
// Magic

// Effect parameters a single magic may change, and those of the standard sets.
constexpr NameCode kMagicParams[] = {{"weariness", 11}, {"wound", 10}, {"life", 24}, {"speed", 20}};
constexpr NameCode kSetParams[] = {
    {"weariness", 11},     {"wound", 10},        {"life", 24},          {"speed", 20},
    {"stamina", 25},       {"damage", 23},       {"defence", 21},       {"hear_view_factor", 30},
    {"hear", 29},          {"view", 28},         {"evasion", 32},       {"clarification", 100},
    {"priziv_mamont", 110}, {"priziv_deer", 111}, {"priziv_bear", 112}, {"priziv_wolf", 113},
    {"priziv_leopard", 114},
};
constexpr NameCode kTargets[] = {{"magician", 1}, {"selected", 2}, {"all", 3}};
constexpr NameCode kBroodMasks[] = {{"deers", 1}, {"leopards", 2}, {"bears", 4}, {"wolfs", 8}, {"mamonts", 16}};
constexpr NameCode kSetBroodMasks[] = {{"deers", 1}, {"leopards", 2}, {"bears", 4},
                                       {"wolfs", 8}, {"mamonts", 16}, {"all", kMagicAllBroods}};
constexpr NameCode kButtonBroods[] = {{"deers", 0},   {"bears", 1},    {"wolfs", 2},
                                      {"mamonts", 3}, {"leopards", 4}, {"all", kMagicButtonAllBroods}};
constexpr NameCode kToleranceActions[] = {{"kill", MAGIC_TOL_KILL},
                                          {"suicide", MAGIC_TOL_SUICIDE},
                                          {"suicide_before_create", MAGIC_TOL_SUICIDE_BEFORE_CREATE}};

// The operator is the factor's first character, the value the number after it.
void ReadFactor(const char* text, MagicEffect& e)
{
    if (!text || !text[0]) {
        e.op = MAGIC_OP_NONE;
        e.value = 0.0f;
        return;
    }
    switch (text[0]) {
    case '*': e.op = MAGIC_OP_MUL; break;
    case '/': e.op = MAGIC_OP_DIV; break;
    case '+': e.op = MAGIC_OP_ADD; break;
    case '-': e.op = MAGIC_OP_SUB; break;
    case '=': e.op = MAGIC_OP_SET; break;
    default: e.op = MAGIC_OP_NONE; break;
    }
    e.value = XmlTextToFloat(text + 1);
}

// One effect entry of a `state` element, its parameter named from `kParams`.
template <const auto& kParams>
void ReadEffect(CZXmlNodeArray* list, MagicDef& d)
{
    static constexpr Field kFields[] = {
        QEL_CODE(MagicEffect, param, "name", kParams, -1),
        QEL_CODE(MagicEffect, target, "target", kTargets, 0),
        QEL_INT(MagicEffect, permanent, "permanent"),
        QEL_FLOAT(MagicEffect, radius, "radius"),
    };
    if (d.effect_count < 0)
        d.effect_count = 0;
    if (d.effect_count >= kMagicEffectCapacity) {
        WriteLogParams("params.xml: magic \"%s\" has more than %d states, the rest are skipped", d.name,
                       kMagicEffectCapacity);
        return;
    }
    MagicEffect& e = d.effects[d.effect_count++];
    ReadFields(list, &e, kFields, "state");
    if (const char* v = FindXmlAttrValue(list, "factor"))
        ReadFactor(v, e);
}

void SetName(char (&field)[64], const char* text) { CopyText(field, sizeof field, text, "magic", "name"); }

// A standard magic set: the base, "fly_", "action_" and "after_" records.
void ReadMagicSet(CZXmlNode* node)
{
    if (g_MagicDefCount < 0)
        g_MagicDefCount = 0;
    if (g_MagicDefCount + 4 > kMagicDefCapacity) {
        WriteLogParams("params.xml: no room for four more of %d magic definitions, <standart_magic_set> skipped",
                       kMagicDefCapacity);
        return;
    }
    const int32_t first = g_MagicDefCount;
    g_MagicDefCount += 4;
    MagicDef* d[4] = {&g_MagicDefs[first], &g_MagicDefs[first + 1], &g_MagicDefs[first + 2], &g_MagicDefs[first + 3]};

    CZXmlAttributes a(node);
    const char* base = FindXmlAttrValue(a.get(), "name");
    if (!base)
        base = "";
    static const char* const kPrefixes[4] = {"", "fly_", "action_", "after_"};
    for (int k = 0; k < 4; ++k) {
        const std::string name = std::string(kPrefixes[k]) + base;
        SetName(d[k]->name, name.c_str());
        d[k]->fly = k == 1 ? 1 : 0;
        d[k]->after = k < 3 ? first + k + 1 : -1;
        d[k]->cost = 0;
        d[k]->useful = 0;
    }
    static constexpr Field kBaseFields[] = {
        QEL_INT(MagicDef, cost, "cost"),
        QEL_INT(MagicDef, useful, "useful"),
        QEL_CODE(MagicDef, brood, "brood", kSetBroodMasks, 0),
    };
    ReadFields(a.get(), d[0], kBaseFields, "standart_magic_set");
    for (int k = 1; k < 4; ++k)
        d[k]->brood = d[0]->brood;
    d[0]->loop = 0;
    d[1]->loop = 1;
    d[2]->loop = 1;

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        CZXmlAttributes ca(c);
        const CZXmlString kind = c->GetName();
        if (kind == "time") {
            const int32_t prepare = AttrInt(ca.get(), "prepare", 0);
            const int32_t action = AttrInt(ca.get(), "action", 0);
            d[0]->delay = 0;
            d[0]->time = prepare;
            d[1]->delay = prepare;
            d[1]->time = 100000;
            d[2]->delay = 0;
            d[2]->time = action;
            d[3]->delay = action;
            d[3]->time = d[3]->delay;
        } else if (kind == "state") {
            const int32_t begin = AttrInt(ca.get(), "begin", 0);
            ReadEffect<kSetParams>(ca.get(), begin == 1 ? *d[2] : *d[3]);
        } else if (kind == "fx_name") {
            static const char* const kFx[3][2] = {
                {"prepare", "prepare_sound"}, {"fly", "fly_sound"}, {"action", "action_sound"}};
            for (int k = 0; k < 3; ++k) {
                if (const char* v = FindXmlAttrValue(ca.get(), kFx[k][0]))
                    CopyText(d[k]->fx_name, sizeof d[k]->fx_name, v, "fx_name", kFx[k][0]);
                if (const char* v = FindXmlAttrValue(ca.get(), kFx[k][1]))
                    CopyText(d[k]->sound, sizeof d[k]->sound, v, "fx_name", kFx[k][1]);
            }
            d[3]->fx_name[0] = '\0';
            const char* loop = FindXmlAttrValue(ca.get(), "loop");
            d[2]->loop = (loop && XmlTextToInt(loop) == 0 && loop[0] == '0') ? 0 : 1;
        }
    }
}

// Each single magic's index and the name of the magic that follows it.
using AfterNames = std::vector<std::pair<int32_t, std::string>>;

// A single magic definition; its follow-up name is resolved once every
// definition is read.
void ReadMagic(CZXmlNode* node, AfterNames& afters)
{
    MagicDef* d = NextRecord(g_MagicDefs, g_MagicDefCount, "magic");
    if (!d)
        return;
    static constexpr Field kFields[] = {
        QEL_TEXT(MagicDef, name, "name"),
        QEL_INT(MagicDef, delay, "delay"),
        QEL_INT(MagicDef, time, "time"),
        QEL_INT(MagicDef, cost, "cost"),
        QEL_TEXT(MagicDef, fx_name, "fx_name"),
    };
    const int32_t index = int32_t(d - g_MagicDefs);
    CZXmlAttributes a(node);
    ReadFields(a.get(), d, kFields, "magic");
    d->fly = std::strncmp(d->name, "fly", 3) == 0 ? 1 : 0;
    const char* after = FindXmlAttrValue(a.get(), "after");
    afters.emplace_back(index, after ? after : "");

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        CZXmlAttributes ca(c);
        const CZXmlString kind = c->GetName();
        if (kind == "brood") {
            d->brood |= CodeOf(kBroodMasks, FindXmlAttrValue(ca.get(), "name"), 0);
        } else if (kind == "state") {
            ReadEffect<kMagicParams>(ca.get(), *d);
        } else if (kind == "tolerance") {
            const char* action = FindXmlAttrValue(ca.get(), "action");
            const int32_t code = CodeOf(kToleranceActions, action, 0);
            if (!code) {
                WriteLogParams(Ru("Неизвестный тип толерантности \"%s\""), action ? action : "");
                continue;
            }
            if (d->tolerance_count < 0)
                d->tolerance_count = 0;
            if (d->tolerance_count >= kMagicToleranceCapacity) {
                WriteLogParams("params.xml: magic \"%s\" has more than %d tolerances, the rest are skipped", d->name,
                               kMagicToleranceCapacity);
                continue;
            }
            static constexpr Field kToleranceFields[] = {QEL_TEXT(MagicTolerance, magic_name, "magic_name")};
            MagicTolerance& t = d->tolerance[d->tolerance_count++];
            ReadFields(ca.get(), &t, kToleranceFields, "tolerance");
            t.action = code;
        }
    }
}

void ReadMagicButton(CZXmlNode* node)
{
    MagicButton* b = NextRecord(g_MagicButtons, g_MagicButtonCount, "magic_buttons");
    if (!b)
        return;
    static constexpr Field kFields[] = {
        QEL_TEXT(MagicButton, name, "name"),
        QEL_TEXT(MagicButton, game_name, "game_name"),
        QEL_UTF8(MagicButton, description, "desc"),
        QEL_INT(MagicButton, cost, "cost"),
        QEL_CODE(MagicButton, brood, "brood", kButtonBroods, kKeep),
    };
    static constexpr Field kPositionFields[] = {QEL_FLOAT(vec3_t, x, "x"), QEL_FLOAT(vec3_t, y, "y")};
    CZXmlAttributes a(node);
    ReadFields(a.get(), b, kFields, "magic_buttons");
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "position"))
            continue;
        CZXmlAttributes ca(c);
        ReadFields(ca.get(), &b->position, kPositionFields, "position");
        b->position.z = 0.0f;
    }
}

// Resolves what the magic records name of each other once every one is
// read: each definition's following magic and each tolerance's magic.
void ResolveMagicNames(const AfterNames& afters)
{
    for (const auto& [index, name] : afters)
        g_MagicDefs[index].after = name.empty() ? -1 : FindMagicDef(name.c_str());
    const int32_t n = MagicDefCount();
    for (int32_t i = 0; i < n; ++i) {
        MagicDef& d = g_MagicDefs[i];
        const int32_t tn = std::clamp(d.tolerance_count, 0, kMagicToleranceCapacity);
        for (int32_t k = 0; k < tn; ++k) {
            MagicTolerance& t = d.tolerance[k];
            t.magic = FindMagicDef(t.magic_name);
            if (t.magic < 0)
                WriteLogParams(Ru("Толерантная магия не найдена \"%s\""), t.magic_name);
        }
    }
}

// ---------------------------------------------------------------------------
// Attitude tables and game events

void ReadAttitudeTable(CZXmlNode* node)
{
    CZArenaState* arena = ArenaState();
    if (!arena)
        return;
    AttitudeTable* t = NextRecord(arena->m_att_tables, arena->m_att_table_count, "attitude_tables");
    if (!t)
        return;
    {
        static constexpr Field kFields[] = {QEL_TEXT(AttitudeTable, name, "name")};
        CZXmlAttributes a(node);
        ReadFields(a.get(), t, kFields, "attitude_tables");
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "table"))
            continue;
        CZXmlAttributes ca(c);
        const int32_t row = BroodIndexByName(FindXmlAttrValue(ca.get(), "ATT"));
        if (row < 0 || row >= kAttitudeBroods)
            continue;
        const int count = CZXmlNodeArray::GetCount(ca.get());
        for (int k = 0; k < count; ++k) {
            CZXmlNode* attr = CZXmlNodeArray::GetAt(ca.get(), k);
            const CZXmlString name = CZXmlNode::GetName(attr);
            if (name == "ATT")
                continue;
            const int32_t column = BroodIndexByName(name.c_str());
            if (column < 0 || column >= kAttitudeBroods)
                continue;
            const CZXmlString value = CZXmlNode::GetValue(attr);
            t->att[row][column] = value == "+" ? 1 : (value == "-" ? -1 : 0);
        }
    }
}

void ReadGameEvent(CZXmlNode* node)
{
    GameEvent* e = NextRecord(g_GameRules.events, g_GameRules.event_count, "events");
    if (!e)
        return;
    // A new event record: announced when placed, unnamed territory slots empty.
    e->Construct();
    static constexpr Field kFields[] = {
        QEL_UTF8(GameEvent, text, "text"),
        QEL_TEXT(GameEvent, name, "name"),
        QEL_TEXT(GameEvent, marker, "marker"),
        QEL_FLOAT(GameEvent, probability, "probability"),
        // Hours from the placement to the end: a date the calendar holds.
        QEL_INT_IN(GameEvent, time, "time", 0, kLongestEventHours),
        QEL_FLAG(GameEvent, walkable, "walkable"),
        QEL_FLAG(GameEvent, disponsable, "disponsable"),
        QEL_FLAG(GameEvent, availible, "availible"),
    };
    CZXmlAttributes a(node);
    ReadFields(a.get(), e, kFields, "events");
    if (EventNameLeavesBaseFolder(e->name)) {
        WriteLogParams("params.xml: <events name=\"%s\"> names a story file outside the game's folder, the event "
                       "is left without a name",
                       e->name);
        e->name[0] = '\0';
    }
    e->territory_count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "territory"))
            continue;
        if (e->territory_count >= kEventTerritoryCapacity) {
            WriteLogParams("params.xml: event \"%s\" has more than %d territories, the rest are skipped", e->name,
                           kEventTerritoryCapacity);
            break;
        }
        CZXmlAttributes ca(c);
        e->territory[e->territory_count++] = AttrInt(ca.get(), "type", 0);
    }
}

// ---------------------------------------------------------------------------
// The game's own indexes

// Says once which records the game uses that the rules lack: the indexes
// the game writes whatever the rules hold (fixed_indexes.h: start, natural
// and shop weapons, the hire pool), every index from a table's count up to
// the largest of them, and the feeding levels from the rules' count up to
// the table's last. Weapon types and person types among them stay empty.
// Materials get a damage and a price factor of 1 and assemble skills all
// three factors of 1, since they make every weapon's damage. Feeding levels
// get factors of 1 (a person's strength) and the satiety value 100 k / 5
// for level k (0, 20, 40, 60, 80). Only rules without any feeding level
// have their meals walk these (QEL_PERS::FeedPerson): the five divide the
// satiety scale evenly, level 0 at 0 starving as the rules' own lowest
// level does (a tribe with nothing to eat starves at its fourth meal), and
// a fed person (95..100) stands at level 4, above the 70 below which the
// tribe is told it is hungry. Under rules with levels of their own, a meal
// picks only those, and a stand-in is read only for a person at its index
// (a new person at level 2, or one a save made under other rules left
// there) until his next meal.
void StandInForMissingRecords()
{
    using namespace fixed_indexes;
    GameRules& r = g_GameRules;
    std::string missing;
    auto lacks = [&](const char* what, int32_t count, int32_t largest) {
        const int32_t first = std::max(count, 0);
        if (first > largest)
            return false;
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %d..%d", missing.empty() ? "" : ", ", what, first, largest);
        missing += text;
        return true;
    };
    // What becomes of the records named, by kind.
    std::string fates;
    auto fate = [&](const std::string& text) {
        if (!text.empty())
            fates += (fates.empty() ? "" : "; ") + text;
    };
    auto both = [](bool a, const char* aText, bool b, const char* bText) {
        return std::string(a ? aText : "") + (a && b ? " and " : "") + (b ? bText : "");
    };
    const bool weapons = lacks("weapon types", r.weapon_count, kLargestWeaponType);
    const bool persons = lacks("person types", r.character_count, kLargestPersonType);
    const bool materials = lacks("materials", r.material_count, kLargestMaterial);
    if (materials)
        for (int32_t m = std::max(r.material_count, 0); m <= kLargestMaterial; ++m)
            r.materials[m].damage_factor = r.materials[m].price_factor = 1.0f;
    const bool skills = lacks("assemble skills", r.skill_count, kLargestSkill);
    if (skills)
        for (int32_t k = std::max(r.skill_count, 0); k <= kLargestSkill; ++k)
            r.skills[k].hit_count_factor = r.skills[k].damage_factor = r.skills[k].price_factor = 1.0f;
    const std::string empty = both(weapons, "weapon types", persons, "person types");
    fate(empty.empty() ? empty : empty + " stay empty");
    const std::string neutral = both(materials, "materials", skills, "assemble skills");
    fate(neutral.empty() ? neutral : neutral + " get factors of 1");
    const int32_t ruled = std::max(r.feeding_count, 0);
    if (lacks("feeding levels", r.feeding_count, kFeedingLevelCapacity - 1)) {
        std::string values;
        for (int32_t k = ruled; k < kFeedingLevelCapacity; ++k) {
            FeedingLevel& f = r.feeding[k];
            f.value = 100.0f * float(k) / float(kFeedingLevelCapacity);
            f.force = f.dexterity = f.stamina = f.mind = 1.0f;
            char text[32];
            std::snprintf(text, sizeof text, "%s%g", values.empty() ? "" : ", ", double(f.value));
            values += text;
        }
        const std::string meals =
            ruled == 0 ? std::string("meals go by them, as the rules hold none")
                       : "no meal picks them: meals go by the rules' " +
                             (ruled == 1 ? std::string("level 0") : "levels 0.." + std::to_string(ruled - 1));
        fate("feeding levels get factors of 1 and satiety " + values + ", and " + meals);
    }
    if (!missing.empty())
        WriteLogParams("params.xml: the game uses %s, which the rules lack: %s", missing.c_str(), fates.c_str());
}

// ---------------------------------------------------------------------------

// The records of `root`, read table by table in the order the tables need:
// the plain tables, the standard magic sets (their four definitions each
// come first), the single magics and the buttons, then the attitude tables
// and the events. Each table fills in file order.
void ReadDocument(CZXmlNode* root)
{
    g_GameRules.weapon_count = 0;
    g_GameRules.material_count = 0;
    g_GameRules.skill_count = 0;
    g_GameRules.arena_count = 0;
    g_GameRules.character_count = 0;
    g_GameRules.feeding_count = 0;
    g_GameRules.event_count = 0;
    if (CZArenaState* arena = ArenaState())
        arena->m_att_table_count = 0;
    ResetMagicTables();

    AfterNames afters;
    struct Reader {
        const char* name;
        int pass;
        void (*read)(CZXmlNode*, AfterNames& afters);
    };
    static constexpr Reader kReaders[] = {
        {"weapons", 0, [](CZXmlNode* n, auto&) { ReadWeapon(n); }},
        {"materials", 0, [](CZXmlNode* n, auto&) { ReadMaterial(n); }},
        {"assemble_skills", 0, [](CZXmlNode* n, auto&) { ReadSkill(n); }},
        {"arenas", 0, [](CZXmlNode* n, auto&) { ReadArena(n); }},
        {"characters", 0, [](CZXmlNode* n, auto&) { ReadCharacter(n); }},
        {"feeding", 0, [](CZXmlNode* n, auto&) { ReadFeeding(n); }},
        {"constants", 0, [](CZXmlNode* n, auto&) { ReadConstants(n); }},
        {"standart_magic_set", 1, [](CZXmlNode* n, auto&) { ReadMagicSet(n); }},
        {"magic", 2, ReadMagic},
        {"magic_buttons", 2, [](CZXmlNode* n, auto&) { ReadMagicButton(n); }},
        {"attitude_tables", 3, [](CZXmlNode* n, auto&) { ReadAttitudeTable(n); }},
        {"events", 4, [](CZXmlNode* n, auto&) { ReadGameEvent(n); }},
    };
    constexpr int kPasses = 5;
    std::vector<std::pair<const Reader*, CZXmlNode*>> records[kPasses];
    for (CZXmlNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        const CZXmlString name = c->GetName();
        for (const Reader& r : kReaders)
            if (name == r.name) {
                records[r.pass].emplace_back(&r, c);
                break;
            }
    }
    for (int pass = 0; pass < kPasses; ++pass) {
        if (pass == 3)
            ResolveMagicNames(afters);
        for (const auto& [reader, node] : records[pass])
            reader->read(node, afters);
        if (pass == 0)
            StandInForMissingRecords();
    }
}

} // namespace

bool LoadGameParamsFromText(char* text)
{
    if (!text)
        return false;
    CZXmlTree tree;
    tree.Parse(text);
    if (tree.endedEarly)
        WriteLog("params.xml ended early: only its first part is read");
    bool found = false;
    for (CZXmlNode* node = tree.GetRoot(); node; node = node->GetNextSibling())
        if (IsElement(node) && node->GetName() == "root") {
            ReadDocument(node);
            found = true;
            break;
        }
    if (!found) {
        WriteLog("params.xml: no <root> element, no rules read");
        // The tables stay as they were (empty at the game's start); the
        // game's own records get their stand-ins as for a file without them.
        StandInForMissingRecords();
    }
    return found;
}

void LoadGameParams()
{
    std::vector<char> text;
    if (!ReadWholeFile("params.xml", text) || text.empty()) {
        MessageBox(nullptr, "Failed to find QEL constants", "Error", MB_OK);
        // No rules to read (no file, a folder, a FIFO): as for a text
        // without a root.
        StandInForMissingRecords();
        return;
    }
    LoadGameParamsFromText(text.data());
}

void ResetGameParams()
{
    std::memset(static_cast<void*>(&g_GameRules), 0, sizeof g_GameRules);
    g_GameRules.speed_coeff = 0.06f;
    ResetMagicTables();
    if (CZArenaState* arena = ArenaState()) {
        std::memset(static_cast<void*>(arena->m_att_tables), 0, sizeof arena->m_att_tables);
        arena->m_att_table_count = 0;
    }
}

void InstallGameParamsReader() { g_RenderServices.loadGameParams = &LoadGameParams; }
