#include "game/state/save_check.h"

#include "game/state/game_state.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Remembers the first field found out of its range.
class BlockCheck {
public:
    bool Bad() const { return !first_.empty(); }
    const std::string& First() const { return first_; }

    // Whether `value` lies in lo..hi; the field is named by a format.
    __attribute__((format(printf, 5, 6))) bool Range(int32_t value, int32_t lo, int32_t hi, const char* format, ...)
    {
        if (Bad())
            return false;
        if (value >= lo && value <= hi)
            return true;
        char name[96];
        va_list args;
        va_start(args, format);
        std::vsnprintf(name, sizeof name, format, args);
        va_end(args);
        char text[192];
        std::snprintf(text, sizeof text, "%s is %d, not in %d..%d", name, value, lo, hi);
        first_ = text;
        return false;
    }

    void Date(const GameDate& d, const char* what, int32_t k)
    {
        // Years start at 0; no campaign runs for ten thousand of them.
        Range(d.year, 0, 9999, "%s %d year", what, k) && Range(d.month, 0, 11, "%s %d month", what, k) &&
            Range(d.day, 0, GameMonthLength(d.month, d.year) - 1, "%s %d day", what, k) &&
            Range(d.hour, 0, 23, "%s %d hour", what, k) && Range(d.minute, 0, 59, "%s %d minute", what, k);
    }

    void Parties(const CZPartyList& list, const char* owner)
    {
        Range(list.m_current_party, -1, kPartyCapacity - 1, "current party of %s", owner);
        for (int32_t p = 0; p < kPartyCapacity && !Bad(); ++p) {
            const CZParty& party = list.parties[p];
            Range(party.member_count, 0, kPartyMemberCapacity, "member count of party %d of %s", p, owner);
            Range(party.route_count, 0, kRouteCapacity, "route length of party %d of %s", p, owner);
        }
    }

private:
    std::string first_;
};

} // namespace

std::string FirstBadSaveField(const CZGameState& b)
{
    BlockCheck c;
    c.Range(b.m_player_store.count, 0, kStoreCapacity, "item count of the player's store");
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k) {
        c.Range(b.m_cells[k].level_id, 0, 10, "level of cell store %d", k);
        c.Range(b.m_cells[k].count, 0, kStoreCapacity, "item count of cell store %d", k);
    }
    c.Range(b.m_char_count, 0, CHARACTERS_MAX, "person count");
    c.Range(b.m_active_state, STATE_GLOBAL_MAP, STATE_HALTED, "active state");
    c.Range(b.m_sel_y, 0, kMapSize - 1, "selected cell y");
    c.Range(b.m_sel_x, 0, kMapSize - 1, "selected cell x");
    c.Range(b.m_sel_pers, -1, CHARACTERS_MAX - 1, "selected person");
    c.Range(b.m_playable_brood, 0, kTribeCount - 1, "playable brood");
    for (int32_t k = 0; k < 4 && !c.Bad(); ++k)
        c.Date(b.m_dates[k], "clock", k);
    for (int32_t k = 0; k < kCellCount && !c.Bad(); ++k)
        c.Range(b.m_cell_events[k], -1, kGameEventCapacity - 1, "event of cell (%d, %d)", k / kMapSize, k % kMapSize);
    c.Range(b.m_event_count, 0, kGameEventCapacity, "event count");
    for (int32_t k = 0; k < b.m_event_count && !c.Bad(); ++k)
        c.Range(b.m_events[k].territory_count, 0, kEventTerritoryCapacity, "territory count of event %d", k);
    for (int32_t k = 0; k < kTribeCount && !c.Bad(); ++k) {
        const CZGlobalMapState& s = b.m_map_states[k];
        char owner[32];
        std::snprintf(owner, sizeof owner, "map state %d", k);
        c.Parties(s.parties, owner);
        c.Range(s.tribe, 0, kTribeCount - 1, "tribe of map state %d", k);
    }
    c.Range(b.m_start_x, -1, kMapSize - 1, "player start cell x");
    c.Range(b.m_start_y, -1, kMapSize - 1, "player start cell y");
    c.Parties(b.m_parties, "the player");
    c.Range(b.m_queue.count, 0, kEventQueueCapacity, "event queue count");
    return c.First();
}
