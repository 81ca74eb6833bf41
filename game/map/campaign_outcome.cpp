/*
 * Decides how a campaign ends and builds the honorary-title screen. CheckGameOutcome reads the
 * person table and the owner of the player's home cell; on an ending it queues a won or lost event
 * text and sets the game-over and won flags in the shared game state. ShowResultTitles gathers
 * counters from that state, EarnedTitles turns them into pool object names, and each title is
 * cloned into the interface below the profile plate.
 */
#include "game/map/campaign_outcome.h"

#include "core/log.h"
#include "core/maths.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "game/state/game_state.h"
#include "game/state/map_records.h"
#include "game/state/queued_names.h"

#include <cstring>

void CheckGameOutcome()
{
    CZGameState& gs = GameState();
    const int32_t player = gs.m_playable_brood;
    // Others are every brood but the player's: the other tribes and any wild
    // herd left on the map (a battle's animals are gone when it ends).
    bool othersGone = true;
    bool playerGone = true;
    // Free slots are skipped, and brood -1 counts for neither side, so persons without a brood
    // never hold back a victory.
    for (const QEL_PERS& p : gs.m_pers) {
        if (p.IsFree())
            continue;
        if (p.brood == player)
            playerGone = false;
        else if (p.brood != -1)
            othersGone = false;
    }
    // Without a valid tribe index, the global player home cell is used.
    MapCell home = g_PlayerHomeCell;
    if (player >= 0 && player < kTribeCount)
        home = kTribeHomeCells[player];
    const int32_t cell = CellIndexXY(home.x, home.y);
    // A negative cell index reads as unowned instead of indexing the owner table.
    const int32_t owner = cell < 0 ? -1 : g_CellOwners[cell].owner;
    // A home held by anyone else ends the game as lost before the head counts are looked at.
    if (owner != -1 && owner != player) {
        gs.m_queue.PushGameEventText(queued_names::kLost, -1, -1);
        gs.m_game_over = 1;
        gs.m_game_won = 0;
        return;
    }
    // When both sides are gone, or both remain, nothing is queued and the flags stay as they were.
    if (othersGone && !playerGone) {
        gs.m_queue.PushGameEventText(queued_names::kWon, -1, -1);
        gs.m_game_over = 1;
        gs.m_game_won = 1;
    } else if (playerGone && !othersGone) {
        gs.m_queue.PushGameEventText(queued_names::kLost, -1, -1);
        gs.m_game_over = 1;
        gs.m_game_won = 0;
    }
}

std::vector<const char*> EarnedTitles(const OutcomeCounters& c)
{
    std::vector<const char*> titles;
    // Integer halving: with 5 members, at least 3 women are needed.
    if (c.women > c.members / 2)
        titles.push_back("husband");
    // In 64 bits: the counters may be anywhere in the int32 range.
    if (int64_t(c.enemies) > 2 * (int64_t(c.joined) - c.members))
        titles.push_back("great_warrior");
    // With 4 members, each of the four stocks must exceed 700.
    const float need = 175.0f * float(c.members);
    if (c.stocks[0] > need && c.stocks[1] > need && c.stocks[2] > need && c.stocks[3] > need)
        titles.push_back("gatherer");
    if (c.owned_cells > 10)
        titles.push_back("zavoevat");
    // Summed in 64 bits, so five large kill counts cannot overflow.
    int64_t animals = 0;
    for (int32_t a : c.animals)
        animals += a;
    if (animals > 50)
        titles.push_back("great_hunter");
    if (c.members > 30)
        titles.push_back("father");
    if (c.animals[4] > 1)
        titles.push_back("mamont_killer");
    if (titles.empty())
        titles.push_back("bad");
    return titles;
}

namespace {

CZGameObject* CloneToInterface(const char* name)
{
    CZGameObject* o = g_Scene ? g_Scene->CloneObject(name, ADD_INTERFACE) : nullptr;
    if (!o)
        WriteLogParams("Result titles: object \"%s\" not found in the pool", name);
    return o;
}

CZTextWindow* FirstTextPart(CZGameObject* o)
{
    // Follows only the first-child chain downward and returns the first text window met.
    for (CZLink* l = o ? o->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_TEXT_WINDOW)
            return static_cast<CZTextWindow*>(l);
    return nullptr;
}

} // namespace

void ShowResultTitles()
{
    CZGameState& gs = GameState();
    static const char* const kCounterTexts[] = {
        "resursi",     "dobito",       "ost",          "pers",           "total_meat",      "total_fish",
        "total_berry", "total_root",   "ost_fish",     "ost_meat",       "ost_berry",       "ost_root",
        "total_pers",  "live_pers",    "pers_killed",  "wolfs_killed",   "deers_killed",    "mamonts_killed",
        "leopards_killed", "bears_killed", "killed"};
    if (g_Scene)
        for (const char* name : kCounterTexts)
            if (CZGameObject* o = g_Scene->FindObjectByName(name))
                g_Scene->DeleteObject(o);

    // The name plate: the profile name, 50 units right of the pool's place.
    if (CZGameObject* plate = CloneToInterface("great_warrior")) {
        vec3_t at;
        plate->GetBonePosition(0, at);
        plate->SetBonePosition(0, vec3_t(at.x + 50.0f, 130.0f, at.z));
        // The buffer is one byte longer than the copied field and zero-filled, so the text ends
        // even when the profile fills its whole field.
        char profile[kProfileNameSize + 1] = {};
        std::memcpy(profile, gs.m_profile, kProfileNameSize);
        if (CZTextWindow* t = FirstTextPart(plate))
            t->SetText(profile);
    }

    OutcomeCounters c;
    for (const QEL_PERS& p : gs.m_pers) {
        if (p.IsFree() || p.brood != gs.m_playable_brood)
            continue;
        // The living counter is raised once per member, saturating, and members is then read back
        // from it, so it also holds what the counter had before.
        AddSaturated(gs.m_counters[1], 1);
        if (p.type == PERS_WOMAN_1 || p.type == PERS_WOMAN_2)
            ++c.women;
    }
    c.members = gs.m_counters[1];
    c.joined = gs.m_counters[0];
    c.enemies = gs.m_counters[2];
    for (int32_t k = 0; k < 5; ++k)
        c.animals[k] = gs.m_counters[3 + k];
    for (int32_t k = 0; k < 4; ++k)
        c.stocks[k] = gs.m_stocks[k];
    for (const CellOwner& o : g_CellOwners)
        if (o.owner == gs.m_playable_brood)
            ++c.owned_cells;

    float y = 250.0f;
    for (const char* title : EarnedTitles(c)) {
        if (CZGameObject* o = CloneToInterface(title)) {
            vec3_t at;
            o->GetBonePosition(0, at);
            o->SetBonePosition(0, vec3_t(at.x, y, at.z));
        }
        // The step is taken even when a clone fails, so later titles keep their rows: the third
        // title sits at y 350 either way.
        y += 50.0f;
    }
    g_ResultsShown = 1;
    WriteLogParams("Result titles shown: %d members, %d women, %d cells", c.members, c.women, c.owned_cells);
}

bool ResultTitlesShown() { return g_ResultsShown != 0; }
