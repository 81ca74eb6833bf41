/*
 * Constructs and edits the global map's party records, party lists and per-tribe map states in
 * place, and fills the tribe home cells and the cell owner table.
 */
#include "game/state/map_records.h"

#include "duravo/scene.h"

#include <algorithm>
#include <cstring>

const MapCell kTribeHomeCells[kTribeCount] = {{12, 9}, {12, 5}, {6, 13}, {2, 8}, {4, 5}};

CellOwner g_CellOwners[kCellCount];

namespace {
// Resets the owner table during static initialisation, so it holds its default entries before
// first use.
const bool kOwnersBuilt = [] {
    ResetCellOwners();
    return true;
}();
} // namespace

void ResetCellOwners()
{
    for (CellOwner& c : g_CellOwners)
        c = CellOwner{-1, 1, 0, 1, 0};
}

void CZParty::Construct()
{
    // Zeroes every field, padding and the totem handle included, before the members are set to -1.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (int32_t& m : members)
        m = -1;
    enemy_reported = 1;
}

int32_t CZParty::ValidMemberCount() const { return std::clamp(member_count, 0, kPartyMemberCapacity); }

void CZPartyList::ConstructPartyArray()
{
    for (CZParty& p : parties)
        p.Construct();
    m_current_party = -1;
}

void CZPartyList::DisbandParty(int32_t party)
{
    if (party < 0 || party >= kPartyCapacity)
        return;
    CZParty& p = parties[party];
    p.active = 0;
    p.moving = 0;
    // A zero handle means no figure; the handle itself is left as it is.
    if (p.totem && g_Scene)
        g_Scene->DeleteObject(ResolveLink(p.totem));
}

void CZPartyList::DisbandAllParties()
{
    for (int32_t i = 0; i < kPartyCapacity; ++i)
        DisbandParty(i);
}

void CZPartyList::RemovePersonFromParties(int32_t person)
{
    for (CZParty& p : parties) {
        if (!p.active)
            continue;
        int32_t n = p.ValidMemberCount();
        // k advances only when the slot did not match, so the member moved in is tested too:
        // members {5, 7, 5} without 5 end as {7, -1, -1}, count 1.
        for (int32_t k = 0; k < n;) {
            if (p.members[k] == person) {
                p.members[k] = p.members[n - 1];
                p.members[n - 1] = -1;
                --n;
            } else {
                ++k;
            }
        }
        p.member_count = n;
    }
}

void CZGlobalMapState::Construct(const GameDate& clock)
{
    parties.ConstructPartyArray();
    std::memset(zeroed, 0, sizeof zeroed);
    tribe = 0;
    home_x = 0;
    home_y = 0;
    can_attack = 0;
    std::memset(spare, 0, sizeof spare);
    for (GameDate& d : dates)
        d = clock;
}

void CZGlobalMapState::SetPlayerTribe(int32_t t)
{
    tribe = t;
    // Any other tribe value keeps the previous home cell.
    if (t >= 0 && t < kTribeCount) {
        home_x = kTribeHomeCells[t].x;
        home_y = kTribeHomeCells[t].y;
    }
}
