#include "game/rules/params_reader.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"
#include "platform/winapi.h"
#include "render/render_services.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Attribute access

bool IsElement(CZXmlNode* node) { return node && node->GetKind() == CZXmlNode::ELEMENT; }

// A start tag's attributes, read once. Lookups by name start after the last
// attribute found: records list their attributes in the order the readers
// ask for them, so a lookup usually takes one comparison.
class Attrs {
public:
    explicit Attrs(CZXmlNode* node)
    {
        const size_t total = ReadXmlAttributes(node, m_items, kCapacity);
        if (total > kCapacity)
            WriteLogParams("params.xml: <%s> has %d attributes, the first %d are read",
                           CZXmlNode::GetName(node).c_str(), int(total), int(kCapacity));
        m_count = std::min(total, kCapacity);
    }
    // The value of the attribute of that name, null when absent.
    const char* Find(const char* name)
    {
        for (size_t k = 0; k < m_count; ++k) {
            size_t i = m_next + k;
            if (i >= m_count)
                i -= m_count;
            if (XmlTextsEqual(m_items[i].name, name)) {
                m_next = i + 1 == m_count ? 0 : i + 1;
                return m_items[i].value;
            }
        }
        return nullptr;
    }
    size_t Count() const { return m_count; }
    const CZXmlAttr& At(size_t i) const { return m_items[i]; }

private:
    static constexpr size_t kCapacity = 64;
    CZXmlAttr m_items[kCapacity];
    size_t m_count = 0;
    size_t m_next = 0;
};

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

enum class Kind { Int, Float, Text, Converted };

struct Field {
    const char* attribute;
    Kind kind;
    size_t offset;
    size_t size; // texts: the field's capacity
};

#define QEL_INT(T, member, attr) Field{attr, Kind::Int, offsetof(T, member), 0}
#define QEL_FLOAT(T, member, attr) Field{attr, Kind::Float, offsetof(T, member), 0}
#define QEL_TEXT(T, member, attr) Field{attr, Kind::Text, offsetof(T, member), sizeof(T::member)}
#define QEL_UTF8(T, member, attr) Field{attr, Kind::Converted, offsetof(T, member), sizeof(T::member)}

// Reads the attributes a record's fields name; a missing one leaves its field.
template <size_t N>
void ReadFields(Attrs& list, void* record, const Field (&fields)[N], const char* element)
{
    auto* base = static_cast<char*>(record);
    for (const Field& f : fields) {
        const char* value = list.Find(f.attribute);
        if (!value)
            continue;
        char* at = base + f.offset;
        switch (f.kind) {
        case Kind::Int: {
            const int32_t v = XmlTextToInt(value);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Float: {
            const float v = XmlTextToFloat(value);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case Kind::Text:
            CopyText(at, f.size, value, element, f.attribute);
            break;
        case Kind::Converted:
            CopyText(at, f.size, Utf8ToCp1251(value).c_str(), element, f.attribute);
            break;
        }
    }
}

int32_t AttrInt(Attrs& list, const char* name, int32_t fallback)
{
    const char* v = list.Find(name);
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
        Attrs a(c);
        const char* name = a.Find("name");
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
    Attrs a(node);
    ReadFields(a, w, kFields, "weapons");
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
    Attrs a(node);
    ReadFields(a, m, kFields, "materials");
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
    Attrs a(node);
    ReadFields(a, s, kFields, "assemble_skills");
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
    Attrs a(node);
    ReadFields(a, r, kFields, "arenas");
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
        Attrs ca(c);
        auto& e = animals.entries[animals.count++];
        if (const char* name = ca.Find("name"))
            CopyText(e.name, sizeof e.name, name, "animals", "name");
        e.count = AttrInt(ca, "count", e.count);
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
        QEL_INT(C, size, "size"),
        QEL_INT(C, hearing_range, "hearing_range"),
        QEL_INT(C, view_range, "view_range"),
        QEL_INT(C, base_life_min, "base_life_min"),
        QEL_INT(C, base_life_max, "base_life_max"),
        QEL_INT(C, base_stamina_min, "base_stamina_min"),
        QEL_INT(C, base_stamina_max, "base_stamina_max"),
        QEL_INT(C, base_mind_min, "base_mind_min"),
        QEL_INT(C, base_mind_max, "base_mind_max"),
        QEL_INT(C, base_dexterity_min, "base_dexterity_min"),
        QEL_INT(C, base_dexterity_max, "base_dexterity_max"),
        QEL_FLOAT(C, meat_gathering, "meat_gathering"),
        QEL_FLOAT(C, fish_gathering, "fish_gathering"),
        QEL_FLOAT(C, root_gathering, "root_gathering"),
        QEL_FLOAT(C, berry_gathering, "berry_gathering"),
        QEL_FLOAT(C, spd_up_life, "spd_up_life"),
        QEL_FLOAT(C, spd_up_stamina, "spd_up_stamina"),
        QEL_FLOAT(C, spd_up_dexterity, "spd_up_dexterity"),
        QEL_FLOAT(C, spd_up_mind, "spd_up_mind"),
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
    Attrs a(node);
    ReadFields(a, c, kFields, "characters");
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
    Attrs a(node);
    ReadFields(a, f, kFields, "feeding");
}

void ReadConstants(CZXmlNode* node)
{
    Attrs a(node);
    if (const char* v = a.Find("speed_coeff"))
        g_GameRules.speed_coeff = XmlTextToFloat(v);
}

// ---------------------------------------------------------------------------
// Magic

// The tables a child of `root` adds to, told once by its element name.
enum Table {
    T_WEAPON,
    T_MATERIAL,
    T_SKILL,
    T_ARENA,
    T_CHARACTER,
    T_FEEDING,
    T_CONSTANTS,
    T_MAGIC,
    T_MAGIC_BUTTON,
    T_MAGIC_SET,
    T_ATTITUDE,
    T_EVENT,
    T_OTHER
};
struct Record {
    Table table;
    CZXmlNode* node;
};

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

// One effect entry of a `state` element.
template <size_t N>
void ReadEffect(Attrs& list, MagicDef& d, const NameCode (&params)[N])
{
    if (d.effect_count < 0)
        d.effect_count = 0;
    if (d.effect_count >= kMagicEffectCapacity) {
        WriteLogParams("params.xml: magic \"%s\" has more than %d states, the rest are skipped", d.name,
                       kMagicEffectCapacity);
        return;
    }
    MagicEffect& e = d.effects[d.effect_count++];
    if (const char* v = list.Find("name"))
        e.param = CodeOf(params, v, -1);
    if (const char* v = list.Find("target"))
        e.target = CodeOf(kTargets, v, 0);
    e.permanent = AttrInt(list, "permanent", e.permanent);
    if (const char* v = list.Find("radius"))
        e.radius = XmlTextToFloat(v);
    if (const char* v = list.Find("factor"))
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

    Attrs a(node);
    const char* base = a.Find("name");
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
    d[0]->cost = AttrInt(a, "cost", d[0]->cost);
    d[0]->useful = AttrInt(a, "useful", d[0]->useful);
    if (const char* v = a.Find("brood"))
        d[0]->brood = CodeOf(kSetBroodMasks, v, 0);
    for (int k = 1; k < 4; ++k)
        d[k]->brood = d[0]->brood;
    d[0]->loop = 0;
    d[1]->loop = 1;
    d[2]->loop = 1;

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        Attrs ca(c);
        const CZXmlString kind = c->GetName();
        if (kind == "time") {
            const int32_t prepare = AttrInt(ca, "prepare", 0);
            const int32_t action = AttrInt(ca, "action", 0);
            d[0]->delay = 0;
            d[0]->time = prepare;
            d[1]->delay = prepare;
            d[1]->time = 100000;
            d[2]->delay = 0;
            d[2]->time = action;
            d[3]->delay = action;
            d[3]->time = d[3]->delay;
        } else if (kind == "state") {
            const int32_t begin = AttrInt(ca, "begin", 0);
            ReadEffect(ca, begin == 1 ? *d[2] : *d[3], kSetParams);
        } else if (kind == "fx_name") {
            static const char* const kFx[3][2] = {
                {"prepare", "prepare_sound"}, {"fly", "fly_sound"}, {"action", "action_sound"}};
            for (int k = 0; k < 3; ++k) {
                if (const char* v = ca.Find(kFx[k][0]))
                    CopyText(d[k]->fx_name, sizeof d[k]->fx_name, v, "fx_name", kFx[k][0]);
                if (const char* v = ca.Find(kFx[k][1]))
                    CopyText(d[k]->sound, sizeof d[k]->sound, v, "fx_name", kFx[k][1]);
            }
            d[3]->fx_name[0] = '\0';
            const char* loop = ca.Find("loop");
            d[2]->loop = (loop && XmlTextToInt(loop) == 0 && loop[0] == '0') ? 0 : 1;
        }
    }
}

// A single magic definition; its follow-up name is resolved once every
// definition is read.
void ReadMagic(CZXmlNode* node, std::vector<std::pair<int32_t, std::string>>& afters)
{
    MagicDef* d = NextRecord(g_MagicDefs, g_MagicDefCount, "magic");
    if (!d)
        return;
    const int32_t index = int32_t(d - g_MagicDefs);
    Attrs a(node);
    if (const char* v = a.Find("name"))
        SetName(d->name, v);
    d->fly = std::strncmp(d->name, "fly", 3) == 0 ? 1 : 0;
    d->delay = AttrInt(a, "delay", d->delay);
    d->time = AttrInt(a, "time", d->time);
    d->cost = AttrInt(a, "cost", d->cost);
    if (const char* v = a.Find("fx_name"))
        CopyText(d->fx_name, sizeof d->fx_name, v, "magic", "fx_name");
    const char* after = a.Find("after");
    afters.emplace_back(index, after ? after : "");

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        Attrs ca(c);
        const CZXmlString kind = c->GetName();
        if (kind == "brood") {
            d->brood |= CodeOf(kBroodMasks, ca.Find("name"), 0);
        } else if (kind == "state") {
            ReadEffect(ca, *d, kMagicParams);
        } else if (kind == "tolerance") {
            const char* action = ca.Find("action");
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
            MagicTolerance& t = d->tolerance[d->tolerance_count++];
            if (const char* v = ca.Find("magic_name"))
                CopyText(t.magic_name, sizeof t.magic_name, v, "tolerance", "magic_name");
            t.action = code;
        }
    }
}

void ReadMagicButton(CZXmlNode* node)
{
    MagicButton* b = NextRecord(g_MagicButtons, g_MagicButtonCount, "magic_buttons");
    if (!b)
        return;
    Attrs a(node);
    if (const char* v = a.Find("name"))
        CopyText(b->name, sizeof b->name, v, "magic_buttons", "name");
    if (const char* v = a.Find("game_name"))
        CopyText(b->game_name, sizeof b->game_name, v, "magic_buttons", "game_name");
    if (const char* v = a.Find("desc"))
        CopyText(b->description, sizeof b->description, Utf8ToCp1251(v).c_str(), "magic_buttons", "desc");
    b->cost = AttrInt(a, "cost", b->cost);
    if (const char* v = a.Find("brood"))
        b->brood = CodeOf(kButtonBroods, v, b->brood);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "position"))
            continue;
        Attrs ca(c);
        if (const char* v = ca.Find("x"))
            b->position.x = XmlTextToFloat(v);
        if (const char* v = ca.Find("y"))
            b->position.y = XmlTextToFloat(v);
        b->position.z = 0.0f;
    }
}

void MagicPass(const std::vector<Record>& records)
{
    ResetMagicTables();
    for (const Record& r : records)
        if (r.table == T_MAGIC_SET)
            ReadMagicSet(r.node);
    std::vector<std::pair<int32_t, std::string>> afters;
    for (const Record& r : records) {
        if (r.table == T_MAGIC)
            ReadMagic(r.node, afters);
        else if (r.table == T_MAGIC_BUTTON)
            ReadMagicButton(r.node);
    }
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
        Attrs a(node);
        if (const char* v = a.Find("name"))
            CopyText(t->name, sizeof t->name, v, "attitude_tables", "name");
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "table"))
            continue;
        Attrs ca(c);
        const int32_t row = BroodIndexByName(ca.Find("ATT"));
        if (row < 0 || row >= kAttitudeBroods)
            continue;
        for (size_t k = 0; k < ca.Count(); ++k) {
            const CZXmlAttr& attr = ca.At(k);
            // "ATT" names no brood, so it is passed over here too.
            const int32_t column = BroodIndexByName(attr.name);
            if (column < 0 || column >= kAttitudeBroods)
                continue;
            const char* v = attr.value;
            t->att[row][column] = (v[0] == '+' && !v[1]) ? 1 : ((v[0] == '-' && !v[1]) ? -1 : 0);
        }
    }
}

void ReadGameEvent(CZXmlNode* node)
{
    GameEvent* e = NextRecord(g_GameRules.events, g_GameRules.event_count, "events");
    if (!e)
        return;
    e->Construct();
    static constexpr Field kFields[] = {
        QEL_UTF8(GameEvent, text, "text"),
        QEL_TEXT(GameEvent, name, "name"),
        QEL_TEXT(GameEvent, marker, "marker"),
        QEL_FLOAT(GameEvent, probability, "probability"),
        QEL_INT(GameEvent, time, "time"),
    };
    Attrs a(node);
    ReadFields(a, e, kFields, "events");
    auto flag = [&](const char* name, uint8_t& field) {
        if (const char* v = a.Find(name))
            field = XmlTextToInt(v) == 1 ? 1 : 0;
    };
    flag("walkable", e->walkable);
    flag("disponsable", e->disponsable);
    flag("availible", e->availible);
    e->territory_count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c) || !(c->GetName() == "territory"))
            continue;
        if (e->territory_count >= kEventTerritoryCapacity) {
            WriteLogParams("params.xml: event \"%s\" has more than %d territories, the rest are skipped", e->name,
                           kEventTerritoryCapacity);
            break;
        }
        Attrs ca(c);
        e->territory[e->territory_count++] = AttrInt(ca, "type", 0);
    }
}

// ---------------------------------------------------------------------------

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

    static constexpr struct {
        const char* name;
        Table table;
    } kTables[] = {
        {"weapons", T_WEAPON},         {"materials", T_MATERIAL},         {"assemble_skills", T_SKILL},
        {"arenas", T_ARENA},           {"characters", T_CHARACTER},       {"feeding", T_FEEDING},
        {"constants", T_CONSTANTS},    {"magic", T_MAGIC},                {"magic_buttons", T_MAGIC_BUTTON},
        {"standart_magic_set", T_MAGIC_SET}, {"attitude_tables", T_ATTITUDE}, {"events", T_EVENT},
    };
    std::vector<Record> records;
    for (CZXmlNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        const CZXmlString name = c->GetName();
        Table table = T_OTHER;
        for (const auto& t : kTables)
            if (name == t.name) {
                table = t.table;
                break;
            }
        if (table != T_OTHER)
            records.push_back({table, c});
    }

    static void (*const kReaders[])(CZXmlNode*) = {ReadWeapon,    ReadMaterial, ReadSkill,    ReadArena,
                                                  ReadCharacter, ReadFeeding,  ReadConstants};
    for (const Record& r : records)
        if (r.table <= T_CONSTANTS)
            kReaders[r.table](r.node);
    MagicPass(records);
    for (const Record& r : records)
        if (r.table == T_ATTITUDE)
            ReadAttitudeTable(r.node);
    for (const Record& r : records)
        if (r.table == T_EVENT)
            ReadGameEvent(r.node);
}

} // namespace

bool LoadGameParamsFromText(char* text)
{
    if (!text)
        return false;
    CZXmlTree tree;
    tree.Parse(text);
    bool found = false;
    for (CZXmlNode* node = tree.GetRoot(); node; node = node->GetNextSibling())
        if (IsElement(node) && node->GetName() == "root") {
            ReadDocument(node);
            found = true;
            break;
        }
    if (!found)
        WriteLog("params.xml: no <root> element, no rules read");
    return found;
}

void LoadGameParams()
{
    std::vector<char> text;
    if (!ReadWholeFile("params.xml", text) || text.empty()) {
        MessageBox(nullptr, "Failed to find QEL constants", "Error", MB_OK);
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
