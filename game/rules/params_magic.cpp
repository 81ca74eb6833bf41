#include "game/rules/params_scan.h"

#include "core/log.h"
#include "game/rules/arena_state.h"
#include "game/rules/magic_defs.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace params_detail {

// ---------------------------------------------------------------------------
// Magic


struct NameCode {
    std::string_view name;
    int32_t code;
};

template <size_t N>
int32_t CodeOf(const NameCode (&table)[N], const char* name, int32_t fallback)
{
    if (name)
        for (const NameCode& e : table)
            if (XmlTextsEqual(e.name.data(), name))
                return e.code;
    return fallback;
}

// The same for a value read (cut at its length, so a name is equal when its
// length and bytes are).
template <size_t N>
int32_t CodeOf(const NameCode (&table)[N], const Attrs::Item& value, int32_t fallback)
{
    for (const NameCode& e : table)
        if (SameName(e.name, {value.value, value.valueLength}))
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

// ---------------------------------------------------------------------------
// Tags of the usual layout

// Attribute K of `Order` at `p`, its one separator before it (a blank, or
// for the first the cut after the element's name): its item, the bytes its
// name and value are cut at in `cuts`, and `p` moved past its closing quote.
// False for anything else.
template <const auto& Order, size_t K>
[[gnu::always_inline]] inline bool ReadUsualAttribute(char*& p, char* stop, const char* floor, Attrs::Item* items,
                                                      char** cuts)
{
    using Open = AttributeOpening<Order, K>;
    // The name and its `="` by their own bytes, then at least the value's
    // closing quote before the tag's end.
    if (!(*p == ' ' || (K == 0 && *p == '\0')) || size_t(stop - p) < Open::kName + 4 || !Open::At(p + 1))
        return false;
    char* const value = p + 3 + Open::kName;
    char* const q = FindValueEnd(value, stop, floor);
    if (*q != '"')
        return false;
    items[K] = {p + 1, value, uint32_t(Open::kName), uint32_t(q - value), int(K)};
    cuts[2 * K] = p + 1 + Open::kName;
    cuts[2 * K + 1] = q;
    p = q + 1;
    return true;
}

template <const auto& Order, size_t... K>
[[gnu::always_inline]] inline bool ReadUsualAttributes(char*& p, char* stop, const char* floor, Attrs::Item* items,
                                                       char** cuts, std::index_sequence<K...>)
{
    return (ReadUsualAttribute<Order, K>(p, stop, floor, items, cuts) && ...);
}

// A tag of the layout our data tools write: each attribute of `Order` once,
// in that order, one blank before each (the first may follow the name's cut
// instead), closed by ">" or "/>" (`rest` is where the element's name
// ends). ScanPlainTag reads such a tag to the same values with the same cuts,
// and the attribute list then has no duplicate name: each value is the one
// its index gives. Here the values are found in one pass. False, with the
// tag untouched, for any other tag.
template <const auto& Order>
bool ReadUsualTag(CZXmlNode* node, char* rest, Attrs::Item* items)
{
    constexpr size_t N = std::size(Order);
    char* const stop = node->tagEnd;
    if (!stop || *stop != '>' || stop < rest || !Unlisted(node))
        return false;
    char* cuts[2 * N];
    char* p = rest;
    if (!ReadUsualAttributes<Order>(p, stop, node->text, items, cuts, std::make_index_sequence<N>{}))
        return false;
    if (!(p == stop || (*p == '/' && p + 1 == stop)))
        return false;
    for (char* c : cuts)
        *c = '\0';
    return true;
}

// The attributes of a tag of any other form, through the attribute list
// (`rest` as for ReadUsualTag), asked for in the order of their indices (the
// search of a list with duplicate names depends on it). Each item found is
// copied to `items`, `got` pointing at it or null.
[[gnu::noinline]] inline void ReadTagInFull(CZXmlNode* node, const NameSet& names, char* rest, Attrs::Item* items,
                                            const Attrs::Item** got)
{
    Attrs a(node, names, rest);
    for (int i = 0; i < names.Count(); ++i) {
        const Attrs::Item* item = a.GetItem(i);
        if (item)
            items[i] = *item;
        got[i] = item ? &items[i] : nullptr;
    }
}

// A record's tag: by ReadUsualTag, else in full.
template <const auto& Order>
void ReadTag(CZXmlNode* node, const NameSet& names, char* rest, Attrs::Item* items, const Attrs::Item** got)
{
    if (ReadUsualTag<Order>(node, rest, items)) {
        for (size_t i = 0; i < std::size(Order); ++i)
            got[i] = &items[i];
    } else {
        ReadTagInFull(node, names, rest, items, got);
    }
}

// A child whose name and blank begin its tag, of the usual layout, read at
// once; its name is cut as ElementName cuts it. False, with the tag
// untouched, for any other child.
template <const auto& Order>
bool ReadUsualChild(CZXmlNode* c, std::string_view nameAndBlank, Attrs::Item* items)
{
    const size_t n = nameAndBlank.size() - 1;
    if (!StartsWithName(c, nameAndBlank) || !ReadUsualTag<Order>(c, c->text + n, items))
        return false;
    c->text[n] = '\0';
    return true;
}

// ---------------------------------------------------------------------------
// Magic definitions

// The attributes of a `state` element: "begin" (the standard sets') and
// those of its effect.
enum StateAttr { S_BEGIN, S_NAME, S_TARGET, S_PERMANENT, S_RADIUS, S_FACTOR, S_COUNT };
constexpr const char* kState[] = {"begin", "name", "target", "permanent", "radius", "factor"};
constexpr NameSet kStateNames(kState);

// The operator is the factor's first character, the value the number after it.
void ReadFactor(const Attrs::Item& text, MagicEffect& e)
{
    if (text.valueLength == 0) {
        e.op = MAGIC_OP_NONE;
        e.value = 0.0f;
        return;
    }
    switch (text.value[0]) {
    case '*': e.op = MAGIC_OP_MUL; break;
    case '/': e.op = MAGIC_OP_DIV; break;
    case '+': e.op = MAGIC_OP_ADD; break;
    case '-': e.op = MAGIC_OP_SUB; break;
    case '=': e.op = MAGIC_OP_SET; break;
    default: e.op = MAGIC_OP_NONE; break;
    }
    Attrs::Item number = text;
    ++number.value;
    --number.valueLength;
    e.value = ToFloat(number);
}

// One effect entry of a `state` element, from its attributes by StateAttr.
template <size_t N>
void ReadEffect(const Attrs::Item* const* v, MagicDef& d, const NameCode (&params)[N])
{
    if (d.effect_count < 0)
        d.effect_count = 0;
    if (d.effect_count >= kMagicEffectCapacity) {
        WriteLogParams("params.xml: magic \"%s\" has more than %d states, the rest are skipped", d.name,
                       kMagicEffectCapacity);
        return;
    }
    MagicEffect& e = d.effects[d.effect_count++];
    if (v[S_NAME])
        e.param = CodeOf(params, *v[S_NAME], -1);
    if (v[S_TARGET])
        e.target = CodeOf(kTargets, *v[S_TARGET], 0);
    if (v[S_PERMANENT])
        e.permanent = ToInt(*v[S_PERMANENT]);
    if (v[S_RADIUS])
        e.radius = ToFloat(*v[S_RADIUS]);
    if (v[S_FACTOR])
        ReadFactor(*v[S_FACTOR], e);
}

void SetName(char (&field)[64], const char* text, size_t length)
{
    CopyText(field, sizeof field, text, length, "magic", "name");
}

// A standard set's record name: the prefix and the set's name, cut to the
// field like any other text. The prefix is written straight into the field
// and the name after it when the two fit.
[[gnu::always_inline]] inline void SetPrefixedName(char (&field)[64], std::string_view prefix, const char* base,
                                                   size_t baseLength)
{
    if (prefix.size() + baseLength < sizeof field) {
        std::memcpy(field, prefix.data(), prefix.size());
        CopyText(field + prefix.size(), sizeof field - prefix.size(), base, baseLength, "magic", "name");
        return;
    }
    const std::string whole = std::string(prefix) + std::string(base, baseLength);
    SetName(field, whole.c_str(), whole.size());
}

// The standard set's tag and its children.
enum SetAttr { SET_NAME, SET_COST, SET_USEFUL, SET_BROOD };
constexpr const char* kSet[] = {"name", "cost", "useful", "brood"};
constexpr NameSet kSetNames(kSet);
constexpr const char* kTime[] = {"prepare", "action"};
constexpr NameSet kTimeNames(kTime);
constexpr const char* kFx[] = {"prepare", "prepare_sound", "fly", "fly_sound", "action", "action_sound", "loop"};
constexpr NameSet kFxNames(kFx);

using SetRecords = MagicDef* const (&)[4];

// The children of a standard set, from their attributes by index.
void ReadSetTime(const Attrs::Item* const* v, SetRecords d)
{
    const int32_t prepare = v[0] ? ToInt(*v[0]) : 0;
    const int32_t action = v[1] ? ToInt(*v[1]) : 0;
    d[0]->delay = 0;
    d[0]->time = prepare;
    d[1]->delay = prepare;
    d[1]->time = 100000;
    d[2]->delay = 0;
    d[2]->time = action;
    d[3]->delay = action;
    d[3]->time = d[3]->delay;
}

void ReadSetState(const Attrs::Item* const* v, SetRecords d)
{
    const int32_t begin = v[S_BEGIN] ? ToInt(*v[S_BEGIN]) : 0;
    ReadEffect(v, begin == 1 ? *d[2] : *d[3], kSetParams);
}

void ReadSetFx(const Attrs::Item* const* v, SetRecords d)
{
    for (int k = 0; k < 3; ++k) {
        if (const Attrs::Item* f = v[2 * k])
            CopyText(d[k]->fx_name, sizeof d[k]->fx_name, f->value, f->valueLength, "fx_name", kFx[2 * k]);
        if (const Attrs::Item* f = v[2 * k + 1])
            CopyText(d[k]->sound, sizeof d[k]->sound, f->value, f->valueLength, "fx_name", kFx[2 * k + 1]);
    }
    d[3]->fx_name[0] = '\0';
    const char* loop = v[6] ? v[6]->value : nullptr;
    d[2]->loop = (loop && XmlTextToInt(loop) == 0 && loop[0] == '0') ? 0 : 1;
}

// A child of a standard set of any other form, told by its name and read
// through the attribute list.
[[gnu::noinline]] void ReadSetChildInFull(CZXmlNode* c, SetRecords d)
{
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
    // The values asked for in the order of their indices (see ReadTagInFull).
    const Attrs::Item* v[std::size(kFx)] = {};
    auto ask = [&](const NameSet& set) {
        if (!names)
            ca.Use(set);
        for (int i = 0; i < set.Count(); ++i)
            v[i] = ca.GetItem(i);
        return v;
    };
    if (SameName(kind, "time"))
        ReadSetTime(ask(kTimeNames), d);
    else if (SameName(kind, "state"))
        ReadSetState(ask(kStateNames), d);
    else if (SameName(kind, "fx_name"))
        ReadSetFx(ask(kFxNames), d);
}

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
    MagicDef* const d[4] = {&g_MagicDefs[first], &g_MagicDefs[first + 1], &g_MagicDefs[first + 2],
                            &g_MagicDefs[first + 3]};

    Attrs::Item items[std::size(kFx)];
    const Attrs::Item* a[std::size(kSet)];
    ReadTag<kSet>(node, kSetNames, AfterName(node, "standart_magic_set"), items, a);
    const char* base = a[SET_NAME] ? a[SET_NAME]->value : "";
    const size_t baseLength = a[SET_NAME] ? a[SET_NAME]->valueLength : 0;
    SetPrefixedName(d[0]->name, "", base, baseLength);
    SetPrefixedName(d[1]->name, "fly_", base, baseLength);
    SetPrefixedName(d[2]->name, "action_", base, baseLength);
    SetPrefixedName(d[3]->name, "after_", base, baseLength);
    for (int k = 0; k < 4; ++k) {
        d[k]->fly = k == 1 ? 1 : 0;
        d[k]->after = k < 3 ? first + k + 1 : -1;
        d[k]->cost = 0;
        d[k]->useful = 0;
    }
    if (a[SET_COST])
        d[0]->cost = ToInt(*a[SET_COST]);
    if (a[SET_USEFUL])
        d[0]->useful = ToInt(*a[SET_USEFUL]);
    if (a[SET_BROOD])
        d[0]->brood = CodeOf(kSetBroodMasks, *a[SET_BROOD], 0);
    for (int k = 1; k < 4; ++k)
        d[k]->brood = d[0]->brood;
    d[0]->loop = 0;
    d[1]->loop = 1;
    d[2]->loop = 1;

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        // The children as our data tools write them, else in full.
        const Attrs::Item* v[std::size(kFx)] = {&items[0], &items[1], &items[2], &items[3],
                                                &items[4], &items[5], &items[6]};
        if (ReadUsualChild<kState>(c, "state ", items))
            ReadSetState(v, d);
        else if (ReadUsualChild<kTime>(c, "time ", items))
            ReadSetTime(v, d);
        else if (ReadUsualChild<kFx>(c, "fx_name ", items))
            ReadSetFx(v, d);
        else
            ReadSetChildInFull(c, d);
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
            // Asked for in the order of their indices (see ReadTagInFull).
            const Attrs::Item* v[S_COUNT] = {};
            for (int i = S_NAME; i < S_COUNT; ++i)
                v[i] = ca.GetItem(i);
            ReadEffect(v, *d, kMagicParams);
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

// A button's tag and its position.
enum ButtonAttr { B_NAME, B_GAME_NAME, B_DESC, B_COST, B_BROOD };
constexpr const char* kButton[] = {"name", "game_name", "desc", "cost", "brood"};
constexpr NameSet kButtonNames(kButton);
constexpr const char* kPosition[] = {"x", "y"};
constexpr NameSet kPositionNames(kPosition);

void ReadPosition(const Attrs::Item* x, const Attrs::Item* y, MagicButton& b)
{
    if (x)
        b.position.x = ToFloat(*x);
    if (y)
        b.position.y = ToFloat(*y);
    b.position.z = 0.0f;
}

// A button's child of any other form than ReadUsualChild's.
[[gnu::noinline]] void ReadButtonChildInFull(CZXmlNode* c, MagicButton& b)
{
    if (!ChildIs(c, "position"))
        return;
    Attrs ca(c, kPositionNames, AfterName(c, "position"));
    const Attrs::Item* x = ca.GetItem(0);
    ReadPosition(x, ca.GetItem(1), b);
}

void ReadMagicButton(CZXmlNode* node)
{
    MagicButton* b = NextRecord(g_MagicButtons, g_MagicButtonCount, "magic_buttons");
    if (!b)
        return;
    Attrs::Item items[std::size(kButton)];
    const Attrs::Item* a[std::size(kButton)];
    ReadTag<kButton>(node, kButtonNames, AfterName(node, "magic_buttons"), items, a);
    if (const Attrs::Item* v = a[B_NAME])
        CopyText(b->name, sizeof b->name, v->value, v->valueLength, "magic_buttons", "name");
    if (const Attrs::Item* v = a[B_GAME_NAME])
        CopyText(b->game_name, sizeof b->game_name, v->value, v->valueLength, "magic_buttons", "game_name");
    if (const Attrs::Item* v = a[B_DESC])
        ConvertText(b->description, sizeof b->description, v->value, v->valueLength, "magic_buttons", "desc");
    if (a[B_COST])
        b->cost = ToInt(*a[B_COST]);
    if (a[B_BROOD])
        b->brood = CodeOf(kButtonBroods, *a[B_BROOD], b->brood);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        Attrs::Item position[std::size(kPosition)];
        if (ReadUsualChild<kPosition>(c, "position ", position))
            ReadPosition(&position[0], &position[1], *b);
        else
            ReadButtonChildInFull(c, *b);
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
    // Only the single definitions have tolerances (in the order of their
    // indices, as taken).
    for (const auto& [index, name] : afters) {
        MagicDef& d = g_MagicDefs[index];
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
