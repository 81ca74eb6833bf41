#include "game/rules/params_scan.h"

#include "core/log.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"

namespace params_detail {

// ---------------------------------------------------------------------------
// Magic


struct NameCode {
    const char* name;
    int32_t code;
};

template <size_t N>
int32_t CodeOf(const NameCode (&table)[N], const char* name, int32_t fallback)
{
    if (name)
        for (const NameCode& e : table)
            if (XmlTextsEqual(e.name, name))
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

// The attributes of a `state` element: "begin" (the standard sets') and
// those of its effect.
enum StateAttr { S_BEGIN, S_NAME, S_TARGET, S_PERMANENT, S_RADIUS, S_FACTOR };
constexpr const char* kState[] = {"begin", "name", "target", "permanent", "radius", "factor"};
constexpr NameSet kStateNames(kState);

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
    if (const char* v = list.Get(S_NAME))
        e.param = CodeOf(params, v, -1);
    if (const char* v = list.Get(S_TARGET))
        e.target = CodeOf(kTargets, v, 0);
    e.permanent = AttrInt(list, S_PERMANENT, e.permanent);
    if (const char* v = list.Get(S_RADIUS))
        e.radius = XmlTextToFloat(v);
    if (const char* v = list.Get(S_FACTOR))
        ReadFactor(v, e);
}

void SetName(char (&field)[64], const char* text, size_t length)
{
    CopyText(field, sizeof field, text, length, "magic", "name");
}

// A standard magic set: the base, "fly_", "action_" and "after_" records.
void ReadMagicSet(CZXmlNode* node)
{
    enum { A_NAME, A_COST, A_USEFUL, A_BROOD };
    static constexpr const char* kSet[] = {"name", "cost", "useful", "brood"};
    static constexpr NameSet kSetNames(kSet);
    static constexpr const char* kTime[] = {"prepare", "action"};
    static constexpr NameSet kTimeNames(kTime);
    static constexpr const char* kFx[] = {"prepare", "prepare_sound", "fly", "fly_sound", "action", "action_sound",
                                          "loop"};
    static constexpr NameSet kFxNames(kFx);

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

    Attrs a(node, kSetNames, AfterName(node, "standart_magic_set"));
    const Attrs::Item* baseItem = a.GetItem(A_NAME);
    const char* base = baseItem ? baseItem->value : "";
    const size_t baseLength = baseItem ? baseItem->valueLength : 0;
    static const std::string_view kPrefixes[4] = {"", "fly_", "action_", "after_"};
    for (int k = 0; k < 4; ++k) {
        // The prefixed name, cut to the field like any other text.
        char name[7 + 256];
        const size_t prefix = kPrefixes[k].size();
        if (baseLength < sizeof name - prefix) {
            std::memcpy(name, kPrefixes[k].data(), prefix);
            std::memcpy(name + prefix, base, baseLength);
            SetName(d[k]->name, name, prefix + baseLength);
        } else {
            const std::string whole = std::string(kPrefixes[k]) + base;
            SetName(d[k]->name, whole.c_str(), whole.size());
        }
        d[k]->fly = k == 1 ? 1 : 0;
        d[k]->after = k < 3 ? first + k + 1 : -1;
        d[k]->cost = 0;
        d[k]->useful = 0;
    }
    d[0]->cost = AttrInt(a, A_COST, d[0]->cost);
    d[0]->useful = AttrInt(a, A_USEFUL, d[0]->useful);
    if (const char* v = a.Get(A_BROOD))
        d[0]->brood = CodeOf(kSetBroodMasks, v, 0);
    for (int k = 1; k < 4; ++k)
        d[k]->brood = d[0]->brood;
    d[0]->loop = 0;
    d[1]->loop = 1;
    d[2]->loop = 1;

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        // The attributes are read before the name is cut, as always; a child
        // whose name and blank begin its tag is read with its names at once.
        const NameSet* names = nullptr;
        size_t nameLength = 0;
        if (StartsWithName(c, "time "))
            names = &kTimeNames, nameLength = 4;
        else if (StartsWithName(c, "state "))
            names = &kStateNames, nameLength = 5;
        else if (StartsWithName(c, "fx_name "))
            names = &kFxNames, nameLength = 7;
        Attrs ca = names ? Attrs(c, *names, c->text + nameLength) : Attrs(c);
        const std::string_view kind = ElementName(c);
        if (SameName(kind, "time")) {
            if (!names)
                ca.Use(kTimeNames);
            const int32_t prepare = AttrInt(ca, 0, 0);
            const int32_t action = AttrInt(ca, 1, 0);
            d[0]->delay = 0;
            d[0]->time = prepare;
            d[1]->delay = prepare;
            d[1]->time = 100000;
            d[2]->delay = 0;
            d[2]->time = action;
            d[3]->delay = action;
            d[3]->time = d[3]->delay;
        } else if (SameName(kind, "state")) {
            if (!names)
                ca.Use(kStateNames);
            const int32_t begin = AttrInt(ca, S_BEGIN, 0);
            ReadEffect(ca, begin == 1 ? *d[2] : *d[3], kSetParams);
        } else if (SameName(kind, "fx_name")) {
            if (!names)
                ca.Use(kFxNames);
            for (int k = 0; k < 3; ++k) {
                if (const Attrs::Item* v = ca.GetItem(2 * k))
                    CopyText(d[k]->fx_name, sizeof d[k]->fx_name, v->value, v->valueLength, "fx_name", kFx[2 * k]);
                if (const Attrs::Item* v = ca.GetItem(2 * k + 1))
                    CopyText(d[k]->sound, sizeof d[k]->sound, v->value, v->valueLength, "fx_name", kFx[2 * k + 1]);
            }
            d[3]->fx_name[0] = '\0';
            const char* loop = ca.Get(6);
            d[2]->loop = (loop && XmlTextToInt(loop) == 0 && loop[0] == '0') ? 0 : 1;
        }
    }
}

// A single magic definition; its follow-up name is resolved once every
// definition is read.
void ReadMagic(CZXmlNode* node, std::vector<std::pair<int32_t, std::string>>& afters)
{
    enum { A_NAME, A_DELAY, A_TIME, A_COST, A_FX_NAME, A_AFTER };
    static constexpr const char* kMagic[] = {"name", "delay", "time", "cost", "fx_name", "after"};
    static constexpr NameSet kMagicNames(kMagic);
    static constexpr const char* kTolerance[] = {"action", "magic_name"};
    static constexpr NameSet kToleranceNames(kTolerance);

    MagicDef* d = NextRecord(g_MagicDefs, g_MagicDefCount, "magic");
    if (!d)
        return;
    const int32_t index = int32_t(d - g_MagicDefs);
    Attrs a(node, kMagicNames, AfterName(node, "magic"));
    if (const Attrs::Item* v = a.GetItem(A_NAME))
        SetName(d->name, v->value, v->valueLength);
    d->fly = std::strncmp(d->name, "fly", 3) == 0 ? 1 : 0;
    d->delay = AttrInt(a, A_DELAY, d->delay);
    d->time = AttrInt(a, A_TIME, d->time);
    d->cost = AttrInt(a, A_COST, d->cost);
    if (const Attrs::Item* v = a.GetItem(A_FX_NAME))
        CopyText(d->fx_name, sizeof d->fx_name, v->value, v->valueLength, "magic", "fx_name");
    const char* after = a.Get(A_AFTER);
    afters.emplace_back(index, after ? after : "");

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        Attrs ca(c);
        const std::string_view kind = ElementName(c);
        if (SameName(kind, "brood")) {
            ca.Use(kNameOnlySet);
            d->brood |= CodeOf(kBroodMasks, ca.Get(0), 0);
        } else if (SameName(kind, "state")) {
            ca.Use(kStateNames);
            ReadEffect(ca, *d, kMagicParams);
        } else if (SameName(kind, "tolerance")) {
            ca.Use(kToleranceNames);
            const char* action = ca.Get(0);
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
            if (const Attrs::Item* v = ca.GetItem(1))
                CopyText(t.magic_name, sizeof t.magic_name, v->value, v->valueLength, "tolerance", "magic_name");
            t.action = code;
        }
    }
}

void ReadMagicButton(CZXmlNode* node)
{
    enum { A_NAME, A_GAME_NAME, A_DESC, A_COST, A_BROOD };
    static constexpr const char* kButton[] = {"name", "game_name", "desc", "cost", "brood"};
    static constexpr NameSet kButtonNames(kButton);
    static constexpr const char* kPosition[] = {"x", "y"};
    static constexpr NameSet kPositionNames(kPosition);

    MagicButton* b = NextRecord(g_MagicButtons, g_MagicButtonCount, "magic_buttons");
    if (!b)
        return;
    Attrs a(node, kButtonNames, AfterName(node, "magic_buttons"));
    if (const Attrs::Item* v = a.GetItem(A_NAME))
        CopyText(b->name, sizeof b->name, v->value, v->valueLength, "magic_buttons", "name");
    if (const Attrs::Item* v = a.GetItem(A_GAME_NAME))
        CopyText(b->game_name, sizeof b->game_name, v->value, v->valueLength, "magic_buttons", "game_name");
    if (const Attrs::Item* v = a.GetItem(A_DESC))
        ConvertText(b->description, sizeof b->description, v->value, v->valueLength, "magic_buttons", "desc");
    b->cost = AttrInt(a, A_COST, b->cost);
    if (const char* v = a.Get(A_BROOD))
        b->brood = CodeOf(kButtonBroods, v, b->brood);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (!ChildIs(c, "position"))
            continue;
        Attrs ca(c, kPositionNames, AfterName(c, "position"));
        if (const char* v = ca.Get(0))
            b->position.x = XmlTextToFloat(v);
        if (const char* v = ca.Get(1))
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

} // namespace params_detail
