#include "game/state/save_check.h"

#include "game/state/fixed_indexes.h"
#include "game/state/game_state.h"
#include "game/state/map_records.h"
#include "game/state/queued_names.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// What the screens show of the persons, weapons, stores and stocks.
constexpr float kLargest = kLargestKeptNumber;

// A name as the log may show it: bytes that are not plain ASCII as '?',
// cut to 40.
std::string Shown(std::string_view name)
{
    std::string shown;
    for (char ch : name.substr(0, 40))
        shown += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
    return shown;
}

// The text of a fixed field: up to its terminator or its end.
std::string_view FieldText(const char* field, size_t size) { return {field, strnlen(field, size)}; }

// The last index of a rules table that a block may hold: the loaded rules'
// last record or the largest index the game writes whatever the rules hold
// (fixed_indexes.h), whichever is larger, within the table's capacity.
int32_t LastIndex(int32_t count, int32_t largestFixed, int32_t capacity)
{
    return std::min(std::max(std::clamp(count, 0, capacity) - 1, largestFixed), capacity - 1);
}

// The name of event r of the rules.
std::string_view RuleEventName(int32_t r)
{
    const GameEvent& e = g_GameRules.events[r];
    return FieldText(e.name, sizeof e.name);
}

// Whether one of the rules' events has this name.
bool RulesHoldEvent(std::string_view name)
{
    for (int32_t r = 0; r < RuleEventCount(); ++r)
        if (name == RuleEventName(r))
            return true;
    return false;
}

// Whether one of the rules' events has this marker.
bool RulesHoldMarker(std::string_view marker)
{
    for (int32_t r = 0; r < RuleEventCount(); ++r) {
        const GameEvent& e = g_GameRules.events[r];
        if (marker == FieldText(e.marker, sizeof e.marker))
            return true;
    }
    return false;
}

// Whether the game queues a record of this name: one of the fixed names, the
// name of an event of the rules or that name with the suffix of an event
// whose time passed.
bool GameQueuesName(std::string_view name)
{
    if (queued_names::IsFixedName(name) || RulesHoldEvent(name))
        return true;
    const std::string_view passed = queued_names::kPassedSuffix;
    return name.size() >= passed.size() && name.substr(name.size() - passed.size()) == passed &&
           RulesHoldEvent(name.substr(0, name.size() - passed.size()));
}

// The level ids an event's territory may name: those of the map (-1 none,
// 0..10), and whatever the rules' events name, since a territory is only
// compared with the cells' level ids.
std::pair<int32_t, int32_t> TerritoryRange()
{
    std::pair<int32_t, int32_t> range(-1, 10);
    for (int32_t r = 0; r < RuleEventCount(); ++r) {
        const GameEvent& e = g_GameRules.events[r];
        for (int32_t t = 0; t < std::clamp(e.territory_count, 0, kEventTerritoryCapacity); ++t) {
            range.first = std::min(range.first, e.territory[t]);
            range.second = std::max(range.second, e.territory[t]);
        }
    }
    return range;
}

// Whether a name read from a file may become part of a path or be looked up
// by name: not empty, no path separator, no "..", no control bytes.
bool IsPlainName(std::string_view name)
{
    if (name.empty() || name.find("..") != std::string_view::npos)
        return false;
    for (char ch : name)
        if (ch == '/' || ch == '\\' || ch == ':' || (static_cast<unsigned char>(ch) < 0x20))
            return false;
    return true;
}

// Remembers the first field found out of its range.
class BlockCheck {
public:
    bool Bad() const { return !first_.empty(); }
    const std::string& First() const { return first_; }

    // Records a failure (a phrase after the field's name) unless one was
    // found before; false.
    __attribute__((format(printf, 2, 3))) bool Fail(const char* format, ...)
    {
        if (Bad())
            return false;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        first_ = text;
        return false;
    }

    // Whether `value` lies in lo..hi; the field is named by a format.
    __attribute__((format(printf, 5, 6))) bool Range(int32_t value, int32_t lo, int32_t hi, const char* format, ...)
    {
        if (Bad())
            return false;
        if (value >= lo && value <= hi)
            return true;
        va_list args;
        va_start(args, format);
        const std::string name = Name(format, args);
        va_end(args);
        return Fail("%s is %d, not in %d..%d", name.c_str(), value, lo, hi);
    }

    // Whether `value` is a number within lo..hi (NaN is not).
    __attribute__((format(printf, 5, 6))) bool Real(float value, float lo, float hi, const char* format, ...)
    {
        if (Bad())
            return false;
        if (std::isfinite(value) && value >= lo && value <= hi)
            return true;
        va_list args;
        va_start(args, format);
        const std::string name = Name(format, args);
        va_end(args);
        return Fail("%s is %g, not in %g..%g", name.c_str(), double(value), double(lo), double(hi));
    }

    __attribute__((format(printf, 3, 4))) bool Vector(const vec3_t& v, const char* format, ...)
    {
        if (Bad())
            return false;
        if (std::fabs(v.x) <= kLargest && std::fabs(v.y) <= kLargest && std::fabs(v.z) <= kLargest)
            return true;
        va_list args;
        va_start(args, format);
        const std::string name = Name(format, args);
        va_end(args);
        return Fail("%s is (%g, %g, %g), not a place in the world", name.c_str(), double(v.x), double(v.y),
                    double(v.z));
    }

    // Whether a fixed text field holds a plain name (empty allowed when
    // `mayBeEmpty`).
    __attribute__((format(printf, 5, 6))) bool Plain(const char* field, size_t size, bool mayBeEmpty,
                                                     const char* format, ...)
    {
        if (Bad())
            return false;
        const std::string_view text = FieldText(field, size);
        if ((mayBeEmpty && text.empty()) || IsPlainName(text))
            return true;
        va_list args;
        va_start(args, format);
        const std::string name = Name(format, args);
        va_end(args);
        return Fail("%s is \"%s\", not a plain name", name.c_str(), Shown(text).c_str());
    }

    void Date(const GameDate& d, const char* what, int32_t k)
    {
        // Years start at 0; no campaign runs for ten thousand of them.
        Range(d.year, 0, 9999, "%s %d year", what, k) && Range(d.month, 0, 11, "%s %d month", what, k) &&
            Range(d.day, 0, GameMonthLength(d.month, d.year) - 1, "%s %d day", what, k) &&
            Range(d.hour, 0, 23, "%s %d hour", what, k) && Range(d.minute, 0, 59, "%s %d minute", what, k);
    }

    // A weapon slot or store item (`what` names it): empty, or a weapon of
    // the loaded rules' weapons, materials and assemble skills or of those
    // the game makes whatever the rules (indexes of their tables), with
    // numbers the screens can show as integers.
    void Weapon(const WeaponItem& w, const std::string& what)
    {
        if (w.IsEmpty())
            return;
        const char* name = what.c_str();
        const GameRules& r = g_GameRules;
        using namespace fixed_indexes;
        Range(w.type, 0, LastIndex(r.weapon_count, kLargestWeaponType, kRuleTableCapacity), "weapon type of %s",
              name) &&
            Range(w.material, -1, LastIndex(r.material_count, kLargestMaterial, kRuleTableCapacity), "material of %s",
                  name) &&
            Range(w.skill, -1, LastIndex(r.skill_count, kLargestSkill, kRuleTableCapacity), "skill of %s", name) &&
            Real(w.damage, -kLargest, kLargest, "damage of %s", name) &&
            Real(w.hit_count, -kLargest, kLargest, "hit count of %s", name);
    }

    // A store: its count within the items it can hold, its resources in
    // numbers the screens can show.
    void Store(const ItemStore& s, const std::string& what)
    {
        const char* name = what.c_str();
        if (!Range(s.count, 0, kStoreCapacity, "item count of %s", name))
            return;
        for (int32_t i = 0; i < s.count && !Bad(); ++i)
            Weapon(s.items[i], "item " + std::to_string(i) + " of " + what);
        Real(s.fish, -kLargest, kLargest, "fish of %s", name);
        Real(s.roots, -kLargest, kLargest, "roots of %s", name);
        Real(s.berries, -kLargest, kLargest, "berries of %s", name);
        Real(s.meat, -kLargest, kLargest, "meat of %s", name);
    }

    // Record i of the person table: free, or a person of a type the game
    // makes (one of the rules' character types or of its own, up to the
    // mammoth) below the count of records taken, numbered i, of a brood, on
    // a cell (or none), at a feeding level of the rules or the one of a new
    // person, with real parameters within the bounds the game keeps them in.
    void Person(const QEL_PERS& p, int32_t i, int32_t taken)
    {
        using namespace fixed_indexes;
        const int32_t lastType = LastIndex(g_GameRules.character_count, kLargestPersonType, PERS_TYPE_COUNT);
        if (!Range(p.type, -1, lastType, "type of person %d", i) || p.IsFree())
            return;
        if (i >= taken) {
            Fail("person %d is taken, but only %d records were ever taken", i, taken);
            return;
        }
        Range(p.index, i, i, "own index of person %d", i);
        if (!(p.brood >= -1 && p.brood < kTribeCount) && !(p.brood >= 11 && p.brood <= 15))
            Fail("brood of person %d is %d, not a tribe 0..4, a herd 11..15 or -1", i, p.brood);
        Range(p.cell_x, -1, kMapSize - 1, "cell x of person %d", i);
        Range(p.cell_y, -1, kMapSize - 1, "cell y of person %d", i);
        Range(p.feeding_level, 0, LastIndex(g_GameRules.feeding_count, kLargestFeedingLevel, kFeedingLevelCapacity),
              "feeding level of person %d", i);
        Range(p.ParamInt(PARAM_WOMAN), 0, 1, "woman flag of person %d", i);
        Range(p.ParamInt(PARAM_WEAPON_SLOT), 0, 2, "weapon slot of person %d", i);
        for (int32_t k = 0; k < kPersStoredParams && !Bad(); ++k) {
            float lo = -kLargest, hi = kLargest;
            // Two hold integers; 9 is read by no rule and a new person's
            // keeps the free record's bytes (a NaN).
            if (k == PARAM_WOMAN || k == PARAM_WEAPON_SLOT || k == 9)
                continue;
            // Life, stamina, mind, dexterity, the last meal's shares (0..1)
            // and the satiety (0..100) are never below 0.
            if (k <= PARAM_ROOT_SATISFACTION || k == PARAM_SATIETY)
                lo = 0.0f;
            if (k >= PARAM_FISH_SATISFACTION && k <= PARAM_ROOT_SATISFACTION)
                hi = 1.0f;
            else if (k == PARAM_SATIETY)
                hi = 100.0f;
            Real(p.params[k], lo, hi, "parameter %d of person %d", k, i);
        }
        for (int32_t k = 0; k < kPersParamCount && !Bad(); ++k)
            Real(p.multipliers[k], -kLargest, kLargest, "multiplier %d of person %d", k, i);
        for (int32_t k = 0; k < 3 && !Bad(); ++k)
            Weapon(p.weapons[k], "weapon slot " + std::to_string(k) + " of person " + std::to_string(i));
    }

    void Parties(const CZPartyList& list, const char* owner)
    {
        Range(list.m_current_party, -1, kPartyCapacity - 1, "current party of %s", owner);
        for (int32_t p = 0; p < kPartyCapacity && !Bad(); ++p) {
            const CZParty& party = list.parties[p];
            Range(party.member_count, 0, kPartyMemberCapacity, "member count of party %d of %s", p, owner);
            for (int32_t k = 0; k < party.member_count && !Bad(); ++k)
                Range(party.members[k], 0, CHARACTERS_MAX - 1, "member %d of party %d of %s", k, p, owner);
            Range(party.active, 0, 1, "active flag of party %d of %s", p, owner);
            Range(party.moving, 0, 1, "moving flag of party %d of %s", p, owner);
            Range(party.stopped, 0, 1, "stopped flag of party %d of %s", p, owner);
            Vector(party.start, "start of party %d of %s", p, owner);
            Vector(party.position, "position of party %d of %s", p, owner);
            Vector(party.destination, "destination of party %d of %s", p, owner);
            Vector(party.destination_cell, "destination cell of party %d of %s", p, owner);
            Plain(party.totem_name, sizeof party.totem_name, true, "totem of party %d of %s", p, owner);
            Range(party.route_count, 0, kRouteCapacity, "route length of party %d of %s", p, owner);
            for (int32_t k = 0; k < party.route_count && !Bad(); ++k)
                Vector(party.route[k], "route step %d of party %d of %s", k, p, owner);
        }
    }

    // Event k: one of the rules' events (the rules reader keeps its name,
    // also its lesson's and its story's, within the base folder), its marker
    // (only looked up as an object's name) a plain name or the rules', on a
    // cell of the map (or none), its territories within TerritoryRange.
    void Event(const GameEvent& e, int32_t k, std::pair<int32_t, int32_t> territories)
    {
        const std::string_view name = FieldText(e.name, sizeof e.name);
        if (!RulesHoldEvent(name)) {
            if (Plain(e.name, sizeof e.name, false, "name of event %d", k))
                Fail("name of event %d is \"%s\", no event of the rules", k, Shown(name).c_str());
            return;
        }
        if (!RulesHoldMarker(FieldText(e.marker, sizeof e.marker)))
            Plain(e.marker, sizeof e.marker, true, "marker of event %d", k);
        Range(e.cell_x, -1, kMapSize - 1, "cell x of event %d", k);
        Range(e.cell_y, -1, kMapSize - 1, "cell y of event %d", k);
        Range(e.state, 0, 2, "state of event %d", k);
        // A number of the rules, used in arithmetic only.
        Real(e.probability, -FLT_MAX, FLT_MAX, "probability of event %d", k);
        Date(e.start, "start of event", k);
        Date(e.end, "end of event", k);
        if (Range(e.territory_count, 0, kEventTerritoryCapacity, "territory count of event %d", k))
            for (int32_t t = 0; t < e.territory_count && !Bad(); ++t)
                Range(e.territory[t], territories.first, territories.second, "territory %d of event %d", t, k);
    }

    // Queue record k: a named event (a name the game queues, a cell or
    // none) or a battle on a cell, with a second cell or none.
    void Queued(const GameEventRecord& r, int32_t k)
    {
        if (!Range(r.kind, GAME_EVENT_NAMED, GAME_EVENT_BATTLE, "kind of queued record %d", k))
            return;
        if (r.kind == GAME_EVENT_NAMED && strnlen(r.name, sizeof r.name) == sizeof r.name)
            Fail("name of queued record %d runs past its field", k);
        if (r.kind == GAME_EVENT_NAMED && !GameQueuesName(FieldText(r.name, sizeof r.name)) &&
            Plain(r.name, sizeof r.name, false, "name of queued record %d", k))
            Fail("name of queued record %d is \"%s\", no name the game queues", k,
                 Shown(FieldText(r.name, sizeof r.name)).c_str());
        Range(r.running, 0, 1, "running flag of queued record %d", k);
        // A battle is fought on a cell of the map; a named record may have
        // none.
        const int32_t lo = r.kind == GAME_EVENT_BATTLE ? 0 : -1;
        Range(r.x, lo, kMapSize - 1, "cell x of queued record %d", k);
        Range(r.y, lo, kMapSize - 1, "cell y of queued record %d", k);
        Range(r.x2, -1, kMapSize - 1, "second cell x of queued record %d", k);
        Range(r.y2, -1, kMapSize - 1, "second cell y of queued record %d", k);
    }

private:
    static std::string Name(const char* format, va_list args)
    {
        char name[128];
        std::vsnprintf(name, sizeof name, format, args);
        return name;
    }

    std::string first_;
};

const char* const kStockNames[4] = {"meat", "fish", "berries", "roots"};

// An ended campaign (game-over flag 1) as the game ends one: won only once
// no person of another tribe is left; lost only once nobody of the player's
// tribe is left or its home cave is taken. The tick that ends a campaign
// goes on into the meals, so a won campaign's last persons may have starved
// since.
void Outcome(BlockCheck& c, const CZGameState& b)
{
    const int32_t player = b.m_playable_brood;
    const MapCell home = kTribeHomeCells[player];
    int32_t other = -1;      // the first person of another tribe
    bool tribeLeft = false;  // anyone of the player's tribe
    bool homeTaken = false;  // anyone not of the player's tribe in its cave
    for (int32_t i = 0; i < CHARACTERS_MAX; ++i) {
        const QEL_PERS& p = b.m_pers[i];
        if (p.IsFree())
            continue;
        if (p.brood == player) {
            tribeLeft = true;
            continue;
        }
        if (other < 0 && p.brood >= 0 && p.brood < kTribeCount)
            other = i;
        homeTaken |= p.cell_x == home.x && p.cell_y == home.y;
    }
    if (b.m_game_won == 1) {
        if (other >= 0)
            c.Fail("game-won flag is 1, but person %d of tribe %d is left", other, b.m_pers[other].brood);
        return;
    }
    // The game judges the cave by its owners as they were before the last
    // battle: one fought in the cave (the player's start cell) whose
    // attackers fell (enemies were killed) may have cleared it since. (A new
    // campaign starts in the cave, with nobody killed.)
    homeTaken |= b.m_start_x == home.x && b.m_start_y == home.y && b.m_counters[2] > 0;
    if (tribeLeft && !homeTaken)
        c.Fail("game-over flag is 1 and the game-won flag 0, but the player's tribe %d has persons left and nobody "
               "took its home cave (%d, %d)",
               player, home.x, home.y);
}

} // namespace

std::string FirstBadSaveField(const CZGameState& b, std::string_view profile)
{
    BlockCheck c;
    c.Store(b.m_player_store, "the player's store");
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k) {
        c.Range(b.m_cells[k].level_id, 0, 10, "level of cell store %d", k);
        c.Store(b.m_cells[k], "cell store " + std::to_string(k));
    }
    if (c.Range(b.m_char_count, 0, CHARACTERS_MAX, "person count"))
        for (int32_t i = 0; i < CHARACTERS_MAX && !c.Bad(); ++i)
            c.Person(b.m_pers[i], i, b.m_char_count);
    c.Range(b.m_active_state, STATE_GLOBAL_MAP, STATE_HALTED, "active state");
    c.Range(b.m_sel_y, 0, kMapSize - 1, "selected cell y");
    c.Range(b.m_sel_x, 0, kMapSize - 1, "selected cell x");
    c.Range(b.m_sel_pers, -1, b.m_char_count - 1, "selected person");
    c.Range(b.m_playable_brood, 0, kTribeCount - 1, "playable brood");
    for (int32_t k = 0; k < 4 && !c.Bad(); ++k)
        c.Date(b.m_dates[k], "clock", k);
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k)
        c.Range(b.m_cell_events[k], -1, kGameEventCapacity - 1, "event of cell (%d, %d)", k / kMapSize, k % kMapSize);
    // Only an ended campaign is won or lost, as the game ends one. (One not
    // ended may have nobody of the player's tribe: a new campaign before its
    // first battle; the map then ends it.)
    if (c.Range(b.m_game_over, 0, 1, "game-over flag") && c.Range(b.m_game_won, 0, b.m_game_over, "game-won flag") &&
        b.m_game_over == 1)
        Outcome(c, b);
    // A campaign holds the rules' events.
    if (c.Range(b.m_event_count, 0, RuleEventCount(), "event count")) {
        const std::pair<int32_t, int32_t> territories = TerritoryRange();
        for (int32_t k = 0; k < b.m_event_count && !c.Bad(); ++k)
            c.Event(b.m_events[k], k, territories);
        for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k)
            c.Range(b.m_cell_events[k], -1, b.m_event_count - 1, "event of cell (%d, %d)", k / kMapSize,
                    k % kMapSize);
    }
    const std::string_view own = FieldText(b.m_profile, sizeof b.m_profile);
    if (!c.Bad() && own != profile)
        c.Fail("profile is \"%s\", not \"%s\" whose folder holds it", Shown(own).c_str(), Shown(profile).c_str());
    for (int32_t k = 0; k < 4 && !c.Bad(); ++k)
        c.Real(b.m_stocks[k], 0.0f, kLargest, "stock of %s", kStockNames[k]);
    for (int32_t k = 0; k < kTribeCount && !c.Bad(); ++k) {
        const CZGlobalMapState& s = b.m_map_states[k];
        char owner[32];
        std::snprintf(owner, sizeof owner, "map state %d", k);
        c.Parties(s.parties, owner);
        c.Range(s.tribe, 0, kTribeCount - 1, "tribe of map state %d", k);
        std::snprintf(owner, sizeof owner, "map state %d date", k);
        for (int32_t d = 0; d < 3 && !c.Bad(); ++d)
            c.Date(s.dates[d], owner, d);
    }
    c.Range(b.m_start_x, -1, kMapSize - 1, "player start cell x");
    c.Range(b.m_start_y, -1, kMapSize - 1, "player start cell y");
    c.Parties(b.m_parties, "the player");
    if (c.Range(b.m_queue.count, 0, kEventQueueCapacity, "event queue count"))
        for (int32_t k = 0; k < b.m_queue.count && !c.Bad(); ++k)
            c.Queued(b.m_queue.records[k], k);
    return c.First();
}
