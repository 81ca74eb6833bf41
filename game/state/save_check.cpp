#include "game/state/save_check.h"

#include "game/state/game_state.h"
#include "game/state/map_records.h"
#include "game/state/rules.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The bound every number the game keeps stays within (KeptNumber).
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

    // A date of the calendar: its month, day, hour and minute index the
    // calendar's tables and carry as the clock moves on. Any year is one
    // (the calendar's day counts hold for every year, and a clock or an
    // event's end that runs past the int range goes on from its other end),
    // so the clock moving on never leaves a date the check refuses.
    void Date(const GameDate& d, const char* what, int32_t k)
    {
        Range(d.month, 0, 11, "%s %d month", what, k) &&
            Range(d.day, 0, GameMonthLength(d.month, d.year) - 1, "%s %d day", what, k) &&
            Range(d.hour, 0, 23, "%s %d hour", what, k) && Range(d.minute, 0, 59, "%s %d minute", what, k);
    }

    // A weapon slot or store item (`what` names it): empty, or indexes of
    // the rules' weapons, materials and assemble skills within the tables'
    // capacity (records the loaded rules lack read as empty ones), with
    // numbers within the kept bound (the prices, which trade adds to the
    // stocks, too).
    void Weapon(const WeaponItem& w, const std::string& what)
    {
        if (w.IsEmpty())
            return;
        const char* name = what.c_str();
        constexpr int32_t last = kRuleTableCapacity - 1;
        Range(w.type, 0, last, "weapon type of %s", name) && Range(w.material, -1, last, "material of %s", name) &&
            Range(w.skill, -1, last, "skill of %s", name) &&
            Real(w.damage, -kLargest, kLargest, "damage of %s", name) &&
            Real(w.hit_count, -kLargest, kLargest, "hit count of %s", name);
        for (int32_t k = 0; k < 4 && !Bad(); ++k)
            Range(w.price[k], -int32_t(kLargest), int32_t(kLargest), "price %d of %s", k, name);
    }

    // A store: its count within the items it holds (an index of them), its
    // resources in numbers the screens can show.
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

    // Record i of the person table: free, or a person whose indexes stay
    // within the tables they index and whose numbers the screens can show.
    void Person(const QEL_PERS& p, int32_t i, int32_t taken)
    {
        // The type indexes the character types and the weapon permissions,
        // whose rows end at the mammoth (a type the loaded rules lack reads
        // an empty record).
        if (!Range(p.type, -1, PERS_TYPE_COUNT - 1, "type of person %d", i) || p.IsFree())
            return;
        // The world walks the table up to the count of records taken: a
        // person beyond it would be in the block and out of the game.
        if (i >= taken) {
            Fail("person %d is taken, but only %d records were ever taken", i, taken);
            return;
        }
        // Scripts and the screens find a person's record by its own index.
        Range(p.index, i, i, "own index of person %d", i);
        // A brood indexes the tribes and the herds of the attitude tables.
        if (!(p.brood >= -1 && p.brood < kTribeCount) && !(p.brood >= 11 && p.brood <= 15))
            Fail("brood of person %d is %d, not a tribe 0..4, a herd 11..15 or -1", i, p.brood);
        Range(p.cell_x, -1, kMapSize - 1, "cell x of person %d", i);
        Range(p.cell_y, -1, kMapSize - 1, "cell y of person %d", i);
        // Indexes the feeding levels (one the loaded rules lack reads the
        // reader's stand-in).
        Range(p.feeding_level, 0, kFeedingLevelCapacity - 1, "feeding level of person %d", i);
        // Two parameters are indexes: the woman flag of the face and name
        // tables, the weapon slot of the three slots.
        Range(p.ParamInt(PARAM_WOMAN), 0, 1, "woman flag of person %d", i);
        Range(p.ParamInt(PARAM_WEAPON_SLOT), 0, 2, "weapon slot of person %d", i);
        for (int32_t k = 0; k < kPersStoredParams && !Bad(); ++k) {
            // 9 is read by no rule and a new person's keeps the free
            // record's bytes (a NaN).
            if (k == PARAM_WOMAN || k == PARAM_WEAPON_SLOT || k == 9)
                continue;
            Real(p.params[k], -kLargest, kLargest, "parameter %d of person %d", k, i);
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

    // Event k: a name whose story file ("<name>.xml") lies in the base
    // folder, on a cell of the map (or none), in one of the world tick's
    // states, with a finite probability (a number of arithmetic), dates of
    // the calendar, a time that keeps them so and a territory count within
    // its list. Its marker is
    // only looked up as an object's name and its territories are only
    // compared with the cells' levels: any value is safe (the load ends the
    // texts within their fields).
    void Event(const GameEvent& e, int32_t k)
    {
        const std::string_view name = FieldText(e.name, sizeof e.name);
        // The rules reader ends both texts within their fields, so the check
        // sees the name the game uses.
        if (name.size() == sizeof e.name)
            Fail("name of event %d runs past its field", k);
        else if (strnlen(e.marker, sizeof e.marker) == sizeof e.marker)
            Fail("marker of event %d runs past its field", k);
        else if (EventNameLeavesBaseFolder(name))
            Fail("name of event %d is \"%s\", a story file outside the game's folder", k, Shown(name).c_str());
        if (Bad())
            return;
        Range(e.cell_x, -1, kMapSize - 1, "cell x of event %d", k);
        Range(e.cell_y, -1, kMapSize - 1, "cell y of event %d", k);
        Range(e.state, 0, 2, "state of event %d", k);
        Real(e.probability, -FLT_MAX, FLT_MAX, "probability of event %d", k);
        Date(e.start, "start of event", k);
        Date(e.end, "end of event", k);
        // Added to the clock when the event is placed: the end stays a date
        // of the calendar (the rules reader's bound).
        Range(e.time, 0, kLongestEventHours, "time of event %d", k);
        Range(e.territory_count, 0, kEventTerritoryCapacity, "territory count of event %d", k);
    }

    // Queue record k: a named event (its name, only looked up among the
    // lessons and shown, ends within its field; on a cell or none) or a
    // battle on a cell, with a second cell or none.
    void Queued(const GameEventRecord& r, int32_t k)
    {
        if (!Range(r.kind, GAME_EVENT_NAMED, GAME_EVENT_BATTLE, "kind of queued record %d", k))
            return;
        if (r.kind == GAME_EVENT_NAMED && strnlen(r.name, sizeof r.name) == sizeof r.name)
            Fail("name of queued record %d runs past its field", k);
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

std::string OtherProfileField(std::string_view own, std::string_view folder)
{
    if (own == folder)
        return "";
    return "profile is \"" + Shown(own) + "\", not \"" + Shown(folder) + "\" whose folder holds it";
}

std::string FirstBadSaveField(const CZGameState& b, std::string_view profile)
{
    BlockCheck c;
    c.Store(b.m_player_store, "the player's store");
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k) {
        // Indexes the level table and the rules' arenas.
        c.Range(b.m_cells[k].level_id, 0, 10, "level of cell store %d", k);
        c.Store(b.m_cells[k], "cell store " + std::to_string(k));
    }
    // Bounds every walk over the person table.
    if (c.Range(b.m_char_count, 0, CHARACTERS_MAX, "person count"))
        for (int32_t i = 0; i < CHARACTERS_MAX && !c.Bad(); ++i)
            c.Person(b.m_pers[i], i, b.m_char_count);
    // The screens and the world tick switch on it; 0 is no campaign at all.
    c.Range(b.m_active_state, STATE_GLOBAL_MAP, STATE_HALTED, "active state");
    // Indexes of the map, the person table and the tribes.
    c.Range(b.m_sel_y, 0, kMapSize - 1, "selected cell y");
    c.Range(b.m_sel_x, 0, kMapSize - 1, "selected cell x");
    c.Range(b.m_sel_pers, -1, b.m_char_count - 1, "selected person");
    c.Range(b.m_playable_brood, 0, kTribeCount - 1, "playable brood");
    for (int32_t k = 0; k < 4 && !c.Bad(); ++k)
        c.Date(b.m_dates[k], "clock", k);
    // Indexes of the events (below: of those the block holds).
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k)
        c.Range(b.m_cell_events[k], -1, kGameEventCapacity - 1, "event of cell (%d, %d)", k / kMapSize, k % kMapSize);
    // Only an ended campaign is won or lost, as the game ends one: the
    // final screen and the titles read the outcome from these. (One not
    // ended may have nobody of the player's tribe: a new campaign before its
    // first battle; the map then ends it.)
    if (c.Range(b.m_game_over, 0, 1, "game-over flag") && c.Range(b.m_game_won, 0, b.m_game_over, "game-won flag") &&
        b.m_game_over == 1)
        Outcome(c, b);
    // A campaign keeps its own copy of the events it began with, whatever
    // rules are loaded now.
    if (c.Range(b.m_event_count, 0, kGameEventCapacity, "event count")) {
        for (int32_t k = 0; k < b.m_event_count && !c.Bad(); ++k)
            c.Event(b.m_events[k], k);
        for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k)
            c.Range(b.m_cell_events[k], -1, b.m_event_count - 1, "event of cell (%d, %d)", k / kMapSize,
                    k % kMapSize);
    }
    // The profile names the folder later saves go to: a save found in one
    // profile's folder never sends them to another's.
    const std::string_view own = FieldText(b.m_profile, sizeof b.m_profile);
    if (!c.Bad())
        if (const std::string other = OtherProfileField(own, profile); !other.empty())
            c.Fail("%s", other.c_str());
    for (int32_t k = 0; k < 4 && !c.Bad(); ++k)
        c.Real(b.m_stocks[k], -kLargest, kLargest, "stock of %s", kStockNames[k]);
    for (int32_t k = 0; k < kTribeCount && !c.Bad(); ++k) {
        const CZGlobalMapState& s = b.m_map_states[k];
        char owner[32];
        std::snprintf(owner, sizeof owner, "map state %d", k);
        c.Parties(s.parties, owner);
        // Indexes the tribes' home cells and names.
        c.Range(s.tribe, 0, kTribeCount - 1, "tribe of map state %d", k);
        std::snprintf(owner, sizeof owner, "map state %d date", k);
        for (int32_t d = 0; d < 3 && !c.Bad(); ++d)
            c.Date(s.dates[d], owner, d);
    }
    c.Range(b.m_start_x, -1, kMapSize - 1, "player start cell x");
    c.Range(b.m_start_y, -1, kMapSize - 1, "player start cell y");
    c.Parties(b.m_parties, "the player");
    // Bounds the walk over the queue's records.
    if (c.Range(b.m_queue.count, 0, kEventQueueCapacity, "event queue count"))
        for (int32_t k = 0; k < b.m_queue.count && !c.Bad(); ++k)
            c.Queued(b.m_queue.records[k], k);
    return c.First();
}
